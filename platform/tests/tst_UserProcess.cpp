#include "platform/UserProcess.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/TestAccounts.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <future>
#include <unistd.h>

using namespace sorvane::test;
using platform::AccountLookup;
using platform::LoginAccount;
using platform::UserProcess;

namespace {

// Holds a space, a quote, a dollar sign, a backtick and a letter outside ASCII, so a password that
// went through shell text or a wrong encoding would no longer match.
const QByteArray TargetPassword = "S3cret-pw \"$x`\xc3\xbc";

QString targetUser()
{
    return TestAccounts::target();
}
QString shared()
{
    return TestAccounts::shared();
}

// A job for the stand-in in the shared folder, readable by the target account; its record
// goes to a file of the same name with ".jsonl".
QString writeJob(const QString& name, const QString& controls)
{
    // The record path is the whole job path plus ".jsonl", so "root" gives root.buj and
    // root.buj.jsonl. Callers wait for that file or expect it to be absent, so a record left from
    // an earlier run has to go before the job is used.
    const QString job = shared() + QLatin1Char('/') + name + QStringLiteral(".buj");
    QFile file(job);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    // Both values go in through one arg call, so a percent sign in the path is not taken for a
    // place marker.
    file.write(QStringLiteral("[StandIn]\nRecord=%1.jsonl\n%2\n").arg(job, controls).toUtf8());
    file.close();
    file.setPermissions(file.permissions() | QFile::ReadOther);
    QFile::remove(job + QStringLiteral(".jsonl"));
    return job;
}

QString standInCopy()
{
    return TestAccounts::program(QStringLiteral("sorvex"));
}

// Waits until Process ends (at most a minute); false when it does not.
bool waitEnd(UserProcess& process)
{
    int error = 0;
    // A timeout and a failed wait both come out as false, and the error number is dropped.
    return process.child().wait(60000, error) == platform::ChildProcess::WaitResult::Ended;
}

}  // namespace

class TestUserProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void helperArguments_data();
    void helperArguments();
    void accountLookup_data();
    void accountLookup();

    // As root: runuser, no password.
    void runuserAsRoot();
    void heldUntilReleased();
    // The unprivileged runs, started from here.
    void startsAsUnprivileged();
    void passwordNeverVisible();
    void helpersNotFromPath_data();
    void helpersNotFromPath();

    // Run only inside the unprivileged re-run.
    void asUser_data();
    void asUser();
    void holdPasswordRun();
    void fakeSuNotCalled();

private:
    // Stays null in the unprivileged run, which uses the accounts that the root run made.
    std::unique_ptr<TestAccounts> m_accounts;
};

// The inner run returns first, since it is not root and must use the existing accounts. For anyone
// else without root, a skip at this point makes QtTest leave out all the test functions, not just
// those that need an account.
void TestUserProcess::initTestCase()
{
    if (isUnprivilegedRun())
        return;
    if (geteuid() != 0)
        QSKIP("making test accounts needs root (CI runs as root)");
    m_accounts = std::make_unique<TestAccounts>();
    QVERIFY2(m_accounts->create(TargetPassword, standInProgram()), qPrintable(m_accounts->error()));
}

void TestUserProcess::cleanupTestCase()
{
    // In the inner run the pointer is null and nothing happens, so the accounts stay in place for
    // the root run that is still waiting.
    m_accounts.reset();
}

void TestUserProcess::helperArguments_data()
{
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<QString>("helper");
    QTest::newRow("user") << false << "su";
    QTest::newRow("root") << true << "runuser";
}

// Checks the argument list first, then runs the script from it in a real shell. The list is the
// helper, its options, "--", the account name, the account's shell and the program with its
// arguments. A shell started with "-c script" takes the next word as $0 and the rest as "$@", so
// the shell's path lands in $0 and the program in "$@".
void TestUserProcess::helperArguments()
{
    QFETCH(bool, asRoot);
    QFETCH(QString, helper);
    // Arguments that a shell would change stay out of every shell text.
    const QStringList program {QStringLiteral("/opt/x y/sorvex"), QStringLiteral("-c"),
        QStringLiteral("a \"b\" $HOME `id` ; ü")};
    platform::LoginAccount bob;
    bob.name = QStringLiteral("bob");
    bob.shell = QStringLiteral("/bin/bash");
    const QStringList args = platform::switchUserArguments(bob, program, asRoot);
    // By its full path in the system's folders, never through PATH.
    QCOMPARE(QFileInfo(args.first()).fileName(), helper);
    QVERIFY2(QRegularExpression(QStringLiteral("^/(usr/)?s?bin/")).match(args.first()).hasMatch(),
        qPrintable(args.first()));
    QCOMPARE(args.first(), platform::systemHelper(helper));
    const qsizetype end = args.indexOf(QStringLiteral("--"));
    QVERIFY(end > 0);
    QCOMPARE(args.at(end + 1), QStringLiteral("bob"));
    QCOMPARE(args.at(end + 2), QStringLiteral("/bin/bash"));
    QCOMPARE(args.mid(end + 3), program);
    // The program's own arguments also contain "-c", but indexOf finds the first one, which
    // belongs to the helper.
    QCOMPARE(args.at(args.indexOf(QStringLiteral("-c")) + 1), platform::switchUserScript());
    QVERIFY(args.contains(QStringLiteral("-l")));

    // The real shell hands them over unchanged, with the account's shell in SHELL.
    QProcess sh;
    // Descriptors 4 and 5 are opened before the script text runs, with 5 at end of file from the
    // start. "/bin/bash" is $0, and the words after it form a small command that prints SHELL and
    // then each argument on a line of its own, so a split or expanded argument would change the
    // output.
    sh.start(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
            QStringLiteral("exec 4>&2 5</dev/null; ") + platform::switchUserScript(),
            QStringLiteral("/bin/bash"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("printf '%s\\n' \"$SHELL\" \"$@\""), QStringLiteral("sh"), program.at(0),
            program.at(1), program.at(2)});
    QVERIFY(sh.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()),
        QStringLiteral("/bin/bash\n") + program.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void TestUserProcess::accountLookup_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "root" << int(AccountLookup::Found) << "root";
    // The part up to the backslash is dropped, so "WORKGROUP\root" is looked up as "root". The
    // next row shows that nothing is cut at an "@".
    QTest::newRow("domain form") << "WORKGROUP\\root" << int(AccountLookup::Found) << "root";
    QTest::newRow("at form stays whole") << "root@WORKGROUP" << int(AccountLookup::Unknown) << "";
    QTest::newRow("unknown") << "no_such_user_rw" << int(AccountLookup::Unknown) << "";
    QTest::newRow("unknown after domain")
        << "DOM\\no_such_user_rw" << int(AccountLookup::Unknown) << "";
    QTest::newRow("empty") << "" << int(AccountLookup::Unknown) << "";
    // An account without a login shell is still identified: its name is filled in, whereas an
    // unknown account leaves the name empty.
    QTest::newRow("nologin") << "nobody" << int(AccountLookup::NoLoginShell) << "nobody";
    if (!TestAccounts::noLogin().isEmpty())
        QTest::newRow("made nologin") << TestAccounts::noLogin() << int(AccountLookup::NoLoginShell)
                                      << TestAccounts::noLogin();
}

void TestUserProcess::accountLookup()
{
    QFETCH(QString, account);
    QFETCH(int, result);
    QFETCH(QString, name);
    LoginAccount found;
    // The enum is compared as an int because the data column holds an int.
    QCOMPARE(int(platform::findLoginAccount(account, found)), result);
    QCOMPARE(found.name, name);
}

void TestUserProcess::runuserAsRoot()
{
    if (targetUser().isEmpty())
        QSKIP("no test accounts (needs root)");
    LoginAccount account;
    QCOMPARE(int(platform::findLoginAccount(targetUser(), account)), int(AccountLookup::Found));
    const QString job = writeJob(QStringLiteral("root"), QStringLiteral("ExitCode=0"));
    UserProcess process;
    QByteArray none;
    // Root needs no password, so an empty one is passed.
    QCOMPARE(platform::startAsUser(
                 account, none, {standInCopy(), QStringLiteral("-edit"), job}, process),
        0);
    QVERIFY(waitEnd(process));
    QVERIFY2(process.loginSucceeded(), qPrintable(process.helperMessage()));
    QCOMPARE(process.child().exitCode(), 0);
    const QList<QJsonObject> records = readStandInRecords(job + QStringLiteral(".jsonl"));
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().value(QStringLiteral("user")).toString(), targetUser());
}

void TestUserProcess::startsAsUnprivileged()
{
    if (targetUser().isEmpty())
        QSKIP("no test accounts (needs root)");
    const ChildResult result = runSelfUnprivileged(QStringLiteral("asUser"));
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    // Every row ran there, none was skipped.
    QVERIFY2(result.output.count(QStringLiteral("PASS   : TestUserProcess::asUser(")) == 6,
        qPrintable(result.output));
}

// Runs holdPasswordRun in a second process and, while that one keeps a started program alive,
// searches the arguments and environment of all processes for the password. The two sides meet
// through the file "holding" in the shared folder. It is removed before the child starts, because
// an old one would let the search begin too early.
void TestUserProcess::passwordNeverVisible()
{
    if (targetUser().isEmpty())
        QSKIP("no test accounts (needs root)");
    const QString started = shared() + QStringLiteral("/holding");
    QFile::remove(started);
    // The run blocks its caller, so it gets a thread of its own. If a check below returns early,
    // the future's destructor still waits for that run to end.
    auto child = std::async(
        std::launch::async, [] { return runSelfUnprivileged(QStringLiteral("holdPasswordRun")); });
    QElapsedTimer timer;
    timer.start();
    // Ends when the file appears, after a minute, or as soon as the inner run is over, so a run
    // that fails early is not waited for in vain.
    while (!QFile::exists(started) && timer.elapsed() < 60000
        && child.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QThread::msleep(20);
    QVERIFY(QFile::exists(started));
    // As root every process's arguments and environment can be read.
    QStringList seen;
    int scanned = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        // Names that are not numbers, such as "self" or "sys", convert to 0 and are passed over.
        if (pid.toInt() <= 0)
            continue;
        for (const char* part : {"cmdline", "environ"}) {
            QFile file(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(part)));
            // A process may have ended since the folder was listed, so a file that cannot be
            // opened is no failure.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            ++scanned;
            if (file.readAll().contains(TargetPassword))
                seen << file.fileName();
        }
    }
    const ChildResult result = child.get();
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    QVERIFY2(result.output.contains(QStringLiteral("PASS   : TestUserProcess::holdPasswordRun()")),
        qPrintable(result.output));
    // Guards against an empty success: if hardly any files could be read, finding no password
    // would prove nothing. Each process counts up to twice, once for each of the two files.
    QVERIFY(scanned > 10);
    QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char(' '))));
}

void TestUserProcess::asUser_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("controls");
    QTest::addColumn<bool>("login");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("right password") << targetUser() << TargetPassword << "ExitCode=0" << true << 0;
    QTest::newRow("exit code 4") << targetUser() << TargetPassword << "ExitCode=4" << true << 4;
    // The same exit code as in the "wrong password" row. The two are told apart by loginSucceeded,
    // not by the code.
    QTest::newRow("exit code 1 is the program's")
        << targetUser() << TargetPassword << "ExitCode=1" << true << 1;
    // A program ended by a signal is reported the way a shell does it, as 128 plus the signal
    // number, here 143.
    QTest::newRow("signal") << targetUser() << TargetPassword << "Signal=15" << true << 128 + 15;
    QTest::newRow("domain form") << QStringLiteral("CORP\\") + targetUser() << TargetPassword
                                 << "ExitCode=0" << true << 0;
    // One wrong password only: each costs the login's failure delay.
    QTest::newRow("wrong password")
        << targetUser() << QByteArray("wrong") << "ExitCode=0" << false << 1;
}

void TestUserProcess::asUser()
{
    if (!isUnprivilegedRun())
        QSKIP("runs inside startsAsUnprivileged");
    QFETCH(QString, account);
    QFETCH(QByteArray, password);
    QFETCH(QString, controls);
    QFETCH(bool, login);
    QFETCH(int, exitCode);

    LoginAccount found;
    QCOMPARE(int(platform::findLoginAccount(account, found)), int(AccountLookup::Found));
    // The row's name becomes the file name with underscores for spaces, so "exit code 4" uses
    // exit_code_4.buj and rows do not share a record.
    const QString job = writeJob(
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')),
        controls);
    QVERIFY(!job.isEmpty());
    // Arguments a shell would change arrive unchanged.
    const QStringList args {standInCopy(), QStringLiteral("-startapp:runwarden"),
        QStringLiteral("-logdir:/tmp/a b/$HOME/`id`/\"q\"/ü"), job};
    UserProcess process;
    QCOMPARE(platform::startAsUser(found, password, args, process), 0);
    // startAsUser empties the caller's buffer, so a caller that wants to try again has to supply
    // the password anew.
    QVERIFY(password.isEmpty());
    QVERIFY(waitEnd(process));
    QCOMPARE(process.loginSucceeded(), login);
    QCOMPARE(process.child().exitCode(), exitCode);
    const QList<QJsonObject> records = readStandInRecords(job + QStringLiteral(".jsonl"));
    // After a refused login the helper's message must say why, and the missing record shows that
    // the program never ran.
    if (!login) {
        QVERIFY2(process.helperMessage().contains(QStringLiteral("Authentication failure")),
            qPrintable(process.helperMessage()));
        QVERIFY(records.isEmpty());
        return;
    }
    QCOMPARE(records.size(), 1);
    const QJsonObject record = records.first();
    const QString home = QStringLiteral("/home/") + targetUser();
    QCOMPARE(record.value(QStringLiteral("user")).toString(), targetUser());
    QCOMPARE(record.value(QStringLiteral("home")).toString(), home);
    // A login starts in the account's home folder, not in the folder of the caller.
    QCOMPARE(record.value(QStringLiteral("cwd")).toString(), home);
    // The record leaves out the program itself, hence the comparison from the second element on.
    QCOMPARE(recordedArguments(record), args.mid(1));
}

// A held start logs in and waits: the program runs only once the caller lets it go.
void TestUserProcess::heldUntilReleased()
{
    if (!m_accounts)
        QSKIP("needs root for the test accounts");
    LoginAccount found;
    QCOMPARE(int(platform::findLoginAccount(targetUser(), found)), int(AccountLookup::Found));
    const QString job = writeJob(QStringLiteral("held"), QStringLiteral("ExitCode=0"));
    QByteArray none;
    UserProcess process;
    // The last argument asks for the held start.
    QCOMPARE(platform::startAsUser(found, none, {standInCopy(), job}, process, true), 0);
    QVERIFY(process.isHeld());
    QElapsedTimer timer;
    timer.start();
    while (!process.loginSucceeded() && timer.elapsed() < 30000)
        QThread::msleep(20);
    QVERIFY(process.loginSucceeded());
    // Gives a program that was started too early time to write its record; without the pause the
    // check for a missing record could pass by chance.
    QThread::msleep(500);
    QVERIFY(process.child().isRunning());
    QVERIFY(!QFile::exists(job + QStringLiteral(".jsonl")));
    process.release();
    QVERIFY(!process.isHeld());
    QVERIFY(waitEnd(process));
    QCOMPARE(process.child().exitCode(), 0);
    QCOMPARE(readStandInRecords(job + QStringLiteral(".jsonl")).size(), 1);
}

void TestUserProcess::holdPasswordRun()
{
    if (!isUnprivilegedRun())
        QSKIP("runs inside passwordNeverVisible");
    LoginAccount found;
    QCOMPARE(int(platform::findLoginAccount(targetUser(), found)), int(AccountLookup::Found));
    // The program stays alive for three seconds, which is the time the root run has for its
    // search.
    const QString job = writeJob(QStringLiteral("hold"), QStringLiteral("SleepMs=3000"));
    QByteArray password = TargetPassword;
    UserProcess process;
    QCOMPARE(platform::startAsUser(found, password, {standInCopy(), job}, process), 0);
    // Logged in and running: now the parent looks.
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(job + QStringLiteral(".jsonl")) && timer.elapsed() < 30000)
        QThread::msleep(20);
    // The file is empty; its existence is the whole message to passwordNeverVisible.
    QFile mark(shared() + QStringLiteral("/holding"));
    QVERIFY(mark.open(QIODevice::WriteOnly));
    mark.close();
    QVERIFY(waitEnd(process));
    QVERIFY(process.loginSucceeded());
    QCOMPARE(process.child().exitCode(), 0);
}

namespace {

// A folder every account can read, first on PATH, with programs named like the helpers that
// note that they were called; the marker file they write.
QString fakeHelpers(QString& marker)
{
    const QString folder = shared() + QStringLiteral("/fake-bin");
    marker = shared() + QStringLiteral("/fake-called");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ReadOther | QFile::ExeOther);
    for (const char* name : {"su", "runuser", "xhost"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        // Each fake adds its name to the marker file, swallows its input, writes "ok" to
        // descriptor 3 and exits with 0. A start that picked one up could therefore look like a
        // success, and the marker is what gives it away.
        file.write(
            QStringLiteral("#!/bin/sh\necho %1 >> %2\ncat > /dev/null\necho ok >&3\nexit 0\n")
                .arg(QLatin1String(name), marker)
                .toUtf8());
        // Must come before anything runs the script, since Linux refuses to execute a file that is
        // open for writing. The rights for others are needed because the unprivileged account has
        // to be able to run it.
        file.close();
        file.setPermissions(
            file.permissions() | QFile::ExeOwner | QFile::ExeOther | QFile::ReadOther);
    }
    // Every row calls this function, so a marker left by an earlier row is cleared here.
    QFile::remove(marker);
    return folder;
}

}  // namespace

void TestUserProcess::helpersNotFromPath_data()
{
    QTest::addColumn<QString>("helper");
    QTest::newRow("runuser, as root") << "runuser";
    // cron's PATH lacks /usr/sbin, where runuser lives.
    QTest::newRow("runuser, as root under cron's PATH") << "runuser-cron";
    QTest::newRow("su, as a user") << "su";
    QTest::newRow("xhost") << "xhost";
}

void TestUserProcess::helpersNotFromPath()
{
    if (targetUser().isEmpty())
        QSKIP("no test accounts (needs root)");
    QFETCH(QString, helper);
    QString marker;
    const QString fakes = fakeHelpers(marker);
    QVERIFY(!fakes.isEmpty());
    const QByteArray path = qgetenv("PATH");
    // The real PATH follows the fake folder, so other programs are still found.
    const QByteArray fakePath = QFile::encodeName(fakes) + ':' + path;
    if (helper == QStringLiteral("su")) {
        // The changed PATH goes only into the environment of the new process; this process keeps
        // its own.
        const ChildResult result = runSelf(QStringLiteral("fakeSuNotCalled"),
            SelfRun {QStringLiteral("65534"),
                {QStringLiteral("PATH=") + QString::fromLocal8Bit(fakePath)}, {}, {}});
        QVERIFY2(
            result.output.contains(QStringLiteral("PASS   : TestUserProcess::fakeSuNotCalled()")),
            qPrintable(result.output));
    } else if (helper.startsWith(QStringLiteral("runuser"))) {
        LoginAccount account;
        QCOMPARE(int(platform::findLoginAccount(targetUser(), account)), int(AccountLookup::Found));
        // The cron row has no fake folder on PATH at all. It checks that the helper is found
        // although PATH does not list its folder.
        qputenv(
            "PATH", helper == QStringLiteral("runuser") ? fakePath : QByteArray("/usr/bin:/bin"));
        UserProcess process;
        QByteArray none;
        const int rc = platform::startAsUser(account, none, {QStringLiteral("/bin/true")}, process);
        // PATH is put back before the result is checked, because a failing QCOMPARE returns at
        // once and would leave the change to later tests.
        qputenv("PATH", path);
        QCOMPARE(rc, 0);
        QVERIFY(waitEnd(process));
        QVERIFY2(process.loginSucceeded(), qPrintable(process.helperMessage()));
    } else {
        // No server on that display: the real xhost is refused, the fake would answer.
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":9871");
        qputenv("PATH", fakePath);
        QString problem;
        {
            // The inner block destroys the grant while PATH and DISPLAY still have their test
            // values, so its cleanup is covered as well.
            platform::DisplayGrant grant;
            problem = grant.grant(targetUser());
        }
        qputenv("PATH", path);
        // A variable that was unset reads as empty and is unset again, rather than being left as
        // an empty string.
        display.isEmpty() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", display);
        QVERIFY(!problem.isEmpty());
    }
    QVERIFY2(!QFile::exists(marker), "a helper was taken from PATH");
}

// su with a password, from an account without privileges, while PATH starts with a fake.
void TestUserProcess::fakeSuNotCalled()
{
    if (!isUnprivilegedRun())
        QSKIP("runs inside helpersNotFromPath");
    LoginAccount found;
    QCOMPARE(int(platform::findLoginAccount(targetUser(), found)), int(AccountLookup::Found));
    QByteArray password = TargetPassword;
    UserProcess process;
    QCOMPARE(platform::startAsUser(found, password, {QStringLiteral("/bin/true")}, process), 0);
    QVERIFY(waitEnd(process));
    QVERIFY2(process.loginSucceeded(), qPrintable(process.helperMessage()));
    // The fake su would exit with 0 too, so this does not settle which su ran; helpersNotFromPath
    // does that by looking for the marker file afterwards.
    QCOMPARE(process.child().exitCode(), 0);
}

SORVANE_TEST_MAIN(TestUserProcess)
#include "tst_UserProcess.moc"
