/*
 * Checks how child processes are started, fed, waited for and cut off, by running real programs
 * such as sh, ls, sleep and head. Command lines are split by platform::splitCommandLine, and
 * startProcess returns 0 or an errno value and fills a ChildProcess, whose wait() must say Ended
 * before exit code or signal are read. Many tests let the child write what it sees to a file "out"
 * in a temporary folder, which is read after the child has ended. Others read from pipes, where
 * the caller must close its own write ends first, or the reading would not finish.
 */
#include "platform/Process.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using platform::ChildProcess;

class TestProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splitCommandLine_data();
    void splitCommandLine();
    void startFails_data();
    void startFails();
    void argumentsArriveUnchanged();
    void noDescriptorInherited();
    void standardStreams();
    void givenStandardOutput();
    void extraDescriptors();
    void workingFolder();
    void relativeProgramFromCallersFolder();
    void howTheChildEnded_data();
    void howTheChildEnded();
    void timedWait();
    void runForOutput_data();
    void runForOutput();
    void ownSession_data();
    void ownSession();

private:
    // Runs Arguments in Dir and waits for the end; returns the text it wrote to Dir/out.
    QString runAndRead(const QStringList& arguments, const QString& dir);
};

// Failures come back as text, such as "start failed: 2", which matches no expected output, so the
// caller's QCOMPARE shows the reason.
QString TestProcess::runAndRead(const QStringList& arguments, const QString& dir)
{
    ChildProcess child;
    const int rc = platform::startProcess(arguments, dir, {}, child);
    if (rc != 0)
        return QStringLiteral("start failed: %1").arg(rc);
    int error = 0;
    // Before the child has ended, the file could be missing or half written.
    if (child.wait(20000, error) != ChildProcess::WaitResult::Ended)
        return QStringLiteral("did not end: %1").arg(error);
    QFile out(dir + QStringLiteral("/out"));
    if (!out.open(QIODevice::ReadOnly))
        return QStringLiteral("no output");
    return QString::fromUtf8(out.readAll());
}

void TestProcess::splitCommandLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("empty") << "" << QStringList {};
    QTest::newRow("only blanks") << "  \t " << QStringList {};
    QTest::newRow("plain words") << "sorvex -ini:a.ini -force"
                                 << QStringList {"sorvex", "-ini:a.ini", "-force"};
    QTest::newRow("runs of blanks and tabs") << "  a \t b\r\nc  " << QStringList {"a", "b", "c"};
    QTest::newRow("quoted program with blank")
        << "\"/opt/my tools/sorvex\" -force" << QStringList {"/opt/my tools/sorvex", "-force"};
    QTest::newRow("whole option quoted") << "sorvex \"-ini:/home/u/My Files/a.ini\""
                                         << QStringList {"sorvex", "-ini:/home/u/My Files/a.ini"};
    // Quotes may open in the middle of a word; they only keep blanks together and don't start a
    // new argument.
    QTest::newRow("quotes inside a word")
        << "sorvex -ini:\"/a b/c.ini\"" << QStringList {"sorvex", "-ini:/a b/c.ini"};
    // Inside quotes, two quotes in a row stand for one real quote and don't close the quoted part.
    QTest::newRow("doubled quotes inside quotes")
        << "x \"say \"\"hi\"\" now\"" << QStringList {"x", "say \"hi\" now"};
    // Four quotes: the first opens, the middle two give one real quote, the last closes.
    QTest::newRow("only a doubled quote inside quotes") << "x \"\"\"\"" << QStringList {"x", "\""};
    // A pair of quotes makes an argument even with nothing in it; dropping it would shift the ones
    // that follow.
    QTest::newRow("empty argument") << "x \"\" y" << QStringList {"x", "", "y"};
    QTest::newRow("empty argument at the end") << "x \"\"" << QStringList {"x", ""};
    // The expected list has one more element, not three: the literals without commas join to "ab
    // cd".
    QTest::newRow("quotes glue words") << "a\"b c\"d"
                                       << QStringList {"a"
                                                       "b c"
                                                       "d"};
    QTest::newRow("unclosed quote runs to the end") << "x \"a b" << QStringList {"x", "a b"};
    QTest::newRow("backslashes are plain") << "x a\\\\b\\ c" << QStringList {"x", "a\\\\b\\", "c"};
    // No shell is involved: $HOME is not expanded, and ; | > are letters like others. Blanks alone
    // decide where to split.
    QTest::newRow("shell characters are plain")
        << "x $HOME;rm *|y `z` >f" << QStringList {"x", "$HOME;rm", "*|y", "`z`", ">f"};
    QTest::newRow("non-ASCII") << "x \"Ärger – ü\" ß" << QStringList {"x", "Ärger – ü", "ß"};
}

void TestProcess::splitCommandLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, arguments);
    QCOMPARE(platform::splitCommandLine(line), arguments);
}

void TestProcess::startFails_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("workDir");
    QTest::addColumn<int>("error");
    QTest::newRow("no arguments") << QStringList {} << QString() << EINVAL;
    QTest::newRow("missing program in PATH")
        << QStringList {"sorvane-no-such-program-x"} << QString() << ENOENT;
    QTest::newRow("missing program by path")
        << QStringList {"/nonexistent/folder/prog"} << QString() << ENOENT;
    QTest::newRow("empty program name") << QStringList {""} << QString() << ENOENT;
    // The program exists here, so the error comes from entering the folder and must still reach
    // the caller as a failed start.
    QTest::newRow("missing working folder")
        << QStringList {"true"} << QStringLiteral("/nonexistent/folder") << ENOENT;
    QTest::newRow("working folder is a file") << QStringList {"true"} << "/etc/hostname" << ENOTDIR;
    // As a C string the argument would end at the NUL and arrive as "a", so the start is refused
    // instead.
    QTest::newRow("NUL inside an argument")
        << QStringList {"echo", QStringLiteral("a") + QChar(0) + QStringLiteral("b")} << QString()
        << EINVAL;
    // Even root cannot run a file without any execute bit.
    const QString plain = sorvane::test::testRoots().root() + QStringLiteral("/plain-file");
    QFile file(plain);
    if (file.open(QIODevice::WriteOnly))
        file.write("#!/bin/sh\n");
    file.close();
    // Leaves no execute bit for anyone. The file has a valid first line, so the permissions are
    // the only reason to fail.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QTest::newRow("not executable") << QStringList {plain} << QString() << EACCES;
}

void TestProcess::startFails()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, workDir);
    QFETCH(int, error);
    ChildProcess child;
    QCOMPARE(platform::startProcess(arguments, workDir, {}, child), error);
    // A failed start must not leave the caller with a child to wait for.
    QVERIFY(!child.isOpen());
}

void TestProcess::argumentsArriveUnchanged()
{
    QTemporaryDir dir;
    // After splitting, the script is printf '[%s]\n' "$@" > out, because each doubled quote
    // becomes one. The next "sh" fills $0, and the other six arguments are printed in brackets on
    // a line each, so a lost, joined or expanded one shows up.
    const QStringList arguments = platform::splitCommandLine(
        "sh -c \"printf '[%s]\\n' \"\"$@\"\" > out\" sh \"a  b\" \"c\"\"d\" \"\" "
        "$HOME 'q' \"Ärger ß\"");
    QCOMPARE(runAndRead(arguments, dir.path()),
        QStringLiteral("[a  b]\n[c\"d]\n[]\n[$HOME]\n['q']\n[Ärger ß]\n"));
}

void TestProcess::noDescriptorInherited()
{
    QTemporaryDir dir;
    // Descriptors without close-on-exec, as careless library code leaves them.
    const int file = ::open("/etc/hostname", O_RDONLY);
    QVERIFY(file >= 0);
    int pipeFds[2];
    QVERIFY(::pipe(pipeFds) == 0);
    // A number well above the others, with a gap before it: closing that stopped at the first
    // unused number would miss it.
    QVERIFY(::dup2(file, 57) == 57);

    // The shell sends the listing to "out" as ls's standard output, so that file takes no extra
    // number. The folder that ls opens gets 3, the lowest free one.
    const QString listing = runAndRead({"sh", "-c", "ls /proc/self/fd > out"}, dir.path());
    ::close(file);
    ::close(57);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // ls sees its three streams and the folder it is listing, nothing else.
    QCOMPARE(listing, QStringLiteral("0\n1\n2\n3\n"));
}

void TestProcess::standardStreams()
{
    QTemporaryDir dir;
    // $$ is the pid of the outer shell even inside $( ), so the links are those of the child
    // itself and not of the subshell, whose output is a pipe. They are read into a variable first,
    // and only then is echo redirected to the file.
    QCOMPARE(runAndRead(
                 {"sh", "-c",
                     "a=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$a\" > out"},
                 dir.path()),
        QStringLiteral("/dev/null\n/dev/null\n/dev/null\n"));
}

void TestProcess::extraDescriptors()
{
    // Two pipes whose write ends sit at 3 and 4 in the caller, the reverse of where the child
    // wants them: placing one must not overwrite the other.
    int a[2], b[2];
    QVERIFY(::pipe2(a, O_CLOEXEC) == 0);
    QVERIFY(::pipe2(b, O_CLOEXEC) == 0);
    // All copies carry close-on-exec, so the child can have them only because startProcess places
    // them on purpose. The high numbers also keep the sources clear of 3, 4 and 5.
    QVERIFY(::dup3(a[1], 90, O_CLOEXEC) == 90);
    QVERIFY(::dup3(b[1], 91, O_CLOEXEC) == 91);
    ::close(a[1]);
    ::close(b[1]);
    ChildProcess child;
    platform::ProcessStreams streams;
    // The first entry becomes descriptor 3 in the child, the next 4, and so on. Here pipe b (91)
    // lands on 3, pipe a (90) on 4, and -1 opens /dev/null on 5.
    streams.extra = {91, 90, -1};
    QCOMPARE(platform::startProcess({"sh", "-c",
                                        "echo three >&3; echo four >&4; "
                                        "readlink /proc/$$/fd/5 >&3; ls /proc/$$/fd | wc -l >&4"},
                 QString(), streams, child),
        0);
    ::close(90);
    ::close(91);
    // Reads until end of file, which comes only when every write end is closed: the caller's
    // copies just above, the child's when it exits. It closes the descriptor as well.
    auto readAll = [](int fd) {
        QByteArray text;
        char buffer[64];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, n);
        ::close(fd);
        return text;
    };
    // Pipe b is read to its end before a is touched. That can't block the child, as its few bytes
    // for a fit in the pipe's buffer.
    QCOMPARE(readAll(b[0]), QByteArray("three\n/dev/null\n"));
    // 0, 1, 2, 3, 4, 5 and nothing else.
    QCOMPARE(readAll(a[0]).trimmed(), QByteArray("four\n6"));
    int error = 0;
    QCOMPARE(child.wait(10000, error), ChildProcess::WaitResult::Ended);
}

void TestProcess::givenStandardOutput()
{
    int pipeFds[2];
    QVERIFY(::pipe2(pipeFds, O_CLOEXEC) == 0);
    ChildProcess child;
    platform::ProcessStreams streams;
    // Only standard output is given, so "oops" on standard error must not turn up in the pipe.
    streams.stdOut = pipeFds[1];
    QCOMPARE(platform::startProcess(
                 {"sh", "-c", "echo hello; echo oops >&2"}, QString(), streams, child),
        0);
    ::close(pipeFds[1]);
    QByteArray text;
    char buffer[64];
    ssize_t n;
    // Ends when the shell exits, because the caller has already closed its own write end.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    ::close(pipeFds[0]);
    int error = 0;
    QCOMPARE(child.wait(20000, error), ChildProcess::WaitResult::Ended);
    QCOMPARE(text, QByteArray("hello\n"));
}

void TestProcess::workingFolder()
{
    QTemporaryDir dir;
    QTemporaryDir work;
    QVERIFY(QDir().mkpath(work.path() + "/with blank"));
    const QString folder = work.path() + "/with blank";
    ChildProcess child;
    // The output path is passed as $0 and not written into the script, and it is absolute, since
    // the child's current folder is the one under test.
    QCOMPARE(platform::startProcess(
                 {"sh", "-c", "pwd > \"$0\"", dir.path() + "/out"}, folder, {}, child),
        0);
    int error = 0;
    QCOMPARE(child.wait(20000, error), ChildProcess::WaitResult::Ended);
    QFile out(dir.path() + "/out");
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(out.readAll()), folder + "\n");
}

// The script exists only in the caller's folder, and the child is told to work in another.
// "./tool.sh" must be looked up from the first, while its relative "out" must land in the second,
// where runAndRead looks for it.
void TestProcess::relativeProgramFromCallersFolder()
{
    QTemporaryDir callers;
    QTemporaryDir work;
    QFile script(callers.path() + "/tool.sh");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho ran > out\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(callers.path()));
    const QString text = runAndRead({"./tool.sh"}, work.path());
    // The current folder belongs to the whole test program. It is restored before the comparison,
    // because a failing QCOMPARE leaves the method at once.
    QDir::setCurrent(before);
    QCOMPARE(text, QStringLiteral("ran\n"));
}

void TestProcess::howTheChildEnded_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");
    QTest::newRow("exit 0") << "exit 0" << 0 << 0;
    QTest::newRow("exit 4") << "exit 4" << 4 << 0;
    QTest::newRow("exit 255") << "exit 255" << 255 << 0;
    // The shell kills itself. A death by signal gives exit code -1, which no normal exit (0 to
    // 255) can give, and the signal number tells the rest.
    QTest::newRow("killed") << "kill -KILL $$" << -1 << 9;
    QTest::newRow("terminated") << "kill -TERM $$" << -1 << 15;
    // The limit of 0 keeps the crash from writing a core file.
    QTest::newRow("segmentation fault") << "ulimit -c 0; kill -SEGV $$" << -1 << 11;
}

void TestProcess::howTheChildEnded()
{
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(int, signal);
    QTemporaryDir dir;
    ChildProcess child;
    QCOMPARE(platform::startProcess({"sh", "-c", script}, dir.path(), {}, child), 0);
    int error = 0;
    // A negative time waits without limit.
    QCOMPARE(child.wait(-1, error), ChildProcess::WaitResult::Ended);
    QVERIFY(child.hasEnded());
    QVERIFY(!child.isRunning());
    QCOMPARE(child.exitCode(), exitCode);
    QCOMPARE(child.signalNumber(), signal);
    // Asking again gives the same answer.
    QCOMPARE(child.wait(0, error), ChildProcess::WaitResult::Ended);
    QCOMPARE(child.exitCode(), exitCode);
}

void TestProcess::timedWait()
{
    ChildProcess child;
    QCOMPARE(platform::startProcess({"sleep", "1"}, QString(), {}, child), 0);
    int error = 0;
    // 0 only looks and returns at once; the child sleeps for a second, so it can't have ended yet.
    QCOMPARE(child.wait(0, error), ChildProcess::WaitResult::TimedOut);
    QCOMPARE(child.wait(100, error), ChildProcess::WaitResult::TimedOut);
    QVERIFY(child.isRunning());
    // A wait that timed out must leave the child running and open to further waits.
    QCOMPARE(child.wait(20000, error), ChildProcess::WaitResult::Ended);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY(!child.isRunning());
}

void TestProcess::runForOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("rc");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("output") << QStringList {"sh", "-c", "printf 'a b\\n'; echo no >&2"} << 20000
                            << 100 << 0 << QByteArray("a b\n");
    // A non-zero exit becomes EIO, whatever the code was, and the output read so far is still
    // handed over.
    QTest::newRow("exit code") << QStringList {"sh", "-c", "printf x; exit 3"} << 20000 << 100
                               << EIO << QByteArray("x");
    // The program writes 100000 bytes and 10 are kept. Reaching the limit counts as success, not
    // as an error.
    QTest::newRow("output cut") << QStringList {"head", "-c", "100000", "/dev/zero"} << 20000 << 10
                                << 0 << QByteArray(10, '\0');
    // The limit of 300 ms is far below the 60 s the program would take.
    QTest::newRow("hangs") << QStringList {"sleep", "60"} << 300 << 100 << ETIMEDOUT
                           << QByteArray();
    QTest::newRow("missing") << QStringList {"/no/such/program"} << 20000 << 100 << ENOENT
                             << QByteArray();
}

void TestProcess::runForOutput()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, timeoutMs);
    QFETCH(int, maxBytes);
    QFETCH(int, rc);
    QFETCH(QByteArray, output);
    // The rows that hang or don't start expect an empty result, so old content must go even on
    // failure.
    QByteArray got("left over");
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(platform::runForOutput(arguments, timeoutMs, maxBytes, got), rc);
    QCOMPARE(got, output);
    // A program that hangs is killed at the time limit, not waited for.
    QVERIFY(clock.elapsed() < 30000);
}

void TestProcess::ownSession_data()
{
    QTest::addColumn<bool>("newSession");
    QTest::addColumn<QByteArray>("interpreter");  // of the script the child runs
    QTest::addColumn<int>("rc");
    QTest::newRow("caller's session") << false << QByteArray("/bin/sh") << 0;
    QTest::newRow("own session") << true << QByteArray("/bin/sh") << 0;
    // The start itself must fail: a wrapper that makes the session would hide it.
    QTest::newRow("own session, interpreter missing")
        << true << QByteArray("/nonexistent/sh") << ENOENT;
    QTest::newRow("caller's session, interpreter missing")
        << false << QByteArray("/nonexistent/sh") << ENOENT;
}

void TestProcess::ownSession()
{
    QFETCH(bool, newSession);
    QFETCH(QByteArray, interpreter);
    QFETCH(int, rc);
    QTemporaryDir dir;
    // The script itself always exists and is executable. In the rows with a missing interpreter,
    // ENOENT therefore comes from running it, not from looking it up.
    QFile script(dir.path() + "/tool");
    QVERIFY(script.open(QIODevice::WriteOnly));
    // its pid, then its session (the sixth field of stat; the name "tool" holds no blank)
    script.write("#!" + interpreter + "\necho $$ $(cut -d' ' -f6 /proc/$$/stat) > out\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    ChildProcess child;
    platform::ProcessStart how;
    // The only setting that differs between the rows; everything else about the start stays at its
    // default.
    how.newSession = newSession;
    QCOMPARE(platform::startProcess({script.fileName()}, dir.path(), {}, child, how), rc);
    if (rc != 0) {
        // As in startFails, there is no child to wait for, and no "out" to read.
        QVERIFY(!child.isOpen());
        return;
    }
    int error = 0;
    QCOMPARE(child.wait(20000, error), ChildProcess::WaitResult::Ended);
    QFile out(dir.path() + "/out");
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QList<QByteArray> ids = out.readAll().trimmed().split(' ');
    QCOMPARE(ids.size(), 2);
    // A process that starts a session leads it, so its pid and session id are equal. For example,
    // "812 812" is a new session and "812 640" an inherited one.
    QCOMPARE(ids.at(0) == ids.at(1), newSession);
    // The other half of the check: without newSession the child must be in this test program's
    // session, and with it in a different one.
    QCOMPARE(ids.at(1).toLongLong() == qint64(::getsid(0)), !newSession);
}

SORVANE_TEST_MAIN(TestProcess)
#include "tst_Process.moc"
