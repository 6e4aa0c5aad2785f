/*
 * Checks helpers for version records, process lookup, user names, library loading, tick counts and
 * file streams by comparing them with the running test binary, files made for the purpose and the
 * output of system tools. Each data function feeds the slot of the same name, and the user and
 * computer names are already read while the table is built, so that slot merely compares. The
 * process cases run a copy of sleep as a child; one of them starts this same binary again without
 * privileges and hands it the child's pid and path in two environment variables. ProgramFile and
 * ProgramInfo are shared globals, which the initProgramInfo slot overwrites.
 */
#include "common/InitProg.h"
#include "common/WinApiUtils.h"
#include "platform/Processes.h"
#include "platform/VersionNote.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

// readVersionInfo expects these three texts back as InternalName, Description and Comments, and
// the titles in initProgramInfo_data repeat the first one, so change them together.
SORVANE_VERSION_BLOCK("TestProg", "Version reader test", "Test comments")

class TestWinApiUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versionText_data();
    void versionText();
    void readVersionInfo();
    void readVersionInfoWithout_data();
    void readVersionInfoWithout();
    void readFileVersion();
    void initProgramInfo_data();
    void initProgramInfo();
    void userAndComputerNames_data();
    void userAndComputerNames();
    void ownProcess();
    void childProcess_data();
    void childProcess();
    void otherUsersProcess();
    void loadLibraryQuiet_data();
    void loadLibraryQuiet();
    void tickCount();
    void streams();
};

namespace {

const QString BuildVersion = QStringLiteral(SORVANE_VERSION_TEXT);

QString fileWithoutBlock()
{
    const QString path = sorvane::test::testRoots().root() + QStringLiteral("/plain.bin");
    QFile file(path);
    // The literal is split because a hex escape takes in every hex digit that follows: the E of
    // ELF would otherwise become part of \x7f. The file thus starts like an executable but has no
    // usable header.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("\x7f"
                   "ELF but not really an executable");
    return path;
}

// The first line of what Program prints; empty when it fails.
QString ToolOutput(const QString& Program, const QStringList& Args)
{
    QProcess process;
    process.start(Program, Args);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QString();
    // Cutting at the first newline also drops the line end, so callers can compare the result
    // directly.
    return QString::fromLocal8Bit(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
}

// A copy of sleep under a name of mixed case that no other process has.
QString ProbeProgram()
{
    // The pid in the name keeps simultaneous runs apart. With a five-digit pid the name has 17
    // characters, more than the 15 Linux keeps as a process's short name, so a lookup by file name
    // cannot rest on that short name alone.
    const QString path =
        sorvane::test::testRoots().root() + QStringLiteral("/SorvaneProbe%1").arg(::getpid());
    // The first caller in a run makes the copy and later callers reuse it; QFile::copy would not
    // overwrite an existing file anyway.
    if (!QFile::exists(path)) {
        QFile::copy(QStringLiteral("/bin/sleep"), path);
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }
    return path;
}

// Set by the root half of otherUsersProcess and read by its unprivileged half.
const char ProbePidVar[] = "SORVANE_PROBE_PID";
const char ProbePathVar[] = "SORVANE_PROBE_PATH";

}  // namespace

void TestWinApiUtils::versionText_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QString>("expected");
    QTest::newRow("2 parts") << "6.3.12.0" << 2 << "Version 6.3";
    QTest::newRow("3 parts") << "6.3.12.0" << 3 << "Version 6.3.12";
    QTest::newRow("4 parts") << "6.3.12.0" << 4 << "Version 6.3.12.0";
    // Asking for more parts than the text has returns all of it, without padding or an error.
    QTest::newRow("5 parts") << "6.3.12.0" << 5 << "Version 6.3.12.0";
    QTest::newRow("1 part") << "6.3.12.0" << 1 << "Version 6";
    QTest::newRow("fewer dots than parts") << "5.10" << 3 << "Version 5.10";
    QTest::newRow("as many dots as parts") << "5.10.1" << 2 << "Version 5.10";
    QTest::newRow("no dots") << "6" << 1 << "Version 6";
    // The prefix stays even without a version, so the result ends in a blank.
    QTest::newRow("empty") << "" << 2 << "Version ";
}

void TestWinApiUtils::versionText()
{
    QFETCH(QString, version);
    QFETCH(int, parts);
    QFETCH(QString, expected);
    QCOMPARE(VersionText(version, parts), expected);
}

void TestWinApiUtils::readVersionInfo()
{
    TFileVersionInfo info;
    QVERIFY(ReadVersionInfo(QCoreApplication::applicationFilePath(), info));
    QCOMPARE(info.InternalName, QStringLiteral("TestProg"));
    QCOMPARE(info.Description, QStringLiteral("Version reader test"));
    QCOMPARE(info.Comments, QStringLiteral("Test comments"));
    QCOMPARE(info.Version, BuildVersion);
    QVERIFY(!info.Company.isEmpty());
    QVERIFY(!info.Copyright.isEmpty());
}

void TestWinApiUtils::readVersionInfoWithout_data()
{
    QTest::addColumn<QString>("file");
    // The rows fail for different reasons: a readable file that only starts like an executable, a
    // real program without the block, a path that does not exist and a folder.
    QTest::newRow("file without block") << fileWithoutBlock();
    QTest::newRow("system program") << "/bin/sh";
    QTest::newRow("missing file") << "/nonexistent/prog";
    QTest::newRow("folder") << "/tmp";
}

void TestWinApiUtils::readVersionInfoWithout()
{
    QFETCH(QString, file);
    // Every field starts with text, so one that a failed read leaves untouched shows up in the
    // check below.
    TFileVersionInfo info {"c", "d", "v", "i", "r", "m"};
    QVERIFY(!ReadVersionInfo(file, info));
    QVERIFY2(info.Company.isEmpty() && info.Version.isEmpty() && info.Comments.isEmpty(),
        "the record is cleared");
    QCOMPARE(ReadFileVersion(file, "1.2"), QStringLiteral("1.2"));
}

void TestWinApiUtils::readFileVersion()
{
    QCOMPARE(ReadFileVersion(QCoreApplication::applicationFilePath(), "x"),
        BuildVersion.section('.', 0, 2));
}

void TestWinApiUtils::initProgramInfo_data()
{
    QTest::addColumn<bool>("withBlock");
    QTest::addColumn<QString>("defVersion");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("copyright");  // empty: the block's

    const QString version2 = BuildVersion.section('.', 0, 1);
    // With a block present, name and version come from it, and neither "Unstow" nor the default
    // version shows in the title.
    QTest::newRow("block, 2 parts")
        << true << " - Vers. 5.10" << 2 << "TestProg (Version " + version2 + ")"
        << "";
    QTest::newRow("block, 4 parts") << true << "" << 4 << "TestProg (Version " + BuildVersion + ")"
                                    << "";
    // A caption fragment as default version must not read "Version  - Vers. 5.10".
    QTest::newRow("no block, caption default")
        << false << " - Vers. 5.10" << 3 << "Unstow (Version 5.10)"
        << "(c) def";
    QTest::newRow("no block, number default") << false << "5.10.2.0" << 2 << "Unstow (Version 5.10)"
                                              << "(c) def";
    // With neither a block nor a default, the version reads 0.0.
    QTest::newRow("no block, no default") << false << "" << 2 << "Unstow (Version 0.0)"
                                          << "(c) def";
}

void TestWinApiUtils::initProgramInfo()
{
    QFETCH(bool, withBlock);
    QFETCH(QString, defVersion);
    QFETCH(int, parts);
    QFETCH(QString, title);
    QFETCH(QString, copyright);

    // The global is put back before the first comparison, because a failing QCOMPARE returns from
    // the slot at once and would leave the wrong program file for later tests.
    const QString savedFile = ProgramFile;
    ProgramFile = withBlock ? QCoreApplication::applicationFilePath() : fileWithoutBlock();
    // Emptied so that values left from the previous row cannot satisfy this one.
    ProgramInfo = TFileVersionInfo();
    QString dateText, titleVersion;
    InitProgramInfo("Unstow", defVersion, "(c) def", dateText, titleVersion, parts);
    const QString file = ProgramFile;
    ProgramFile = savedFile;

    QCOMPARE(titleVersion, title);
    // Comments must hold the text between the brackets: "Unstow (Version 5.10)" is cut to "Version
    // 5.10)" by section, and chopped drops the last bracket.
    QCOMPARE(ProgramInfo.Comments, title.section('(', 1).chopped(1));
    if (!copyright.isEmpty())
        QCOMPARE(ProgramInfo.Copyright, copyright);
    QCOMPARE(
        dateText, QLocale().toString(QFileInfo(file).lastModified().date(), QLocale::ShortFormat));
    QVERIFY(!dateText.isEmpty());
}

void TestWinApiUtils::userAndComputerNames_data()
{
    const QString user = ToolOutput(QStringLiteral("id"), {QStringLiteral("-un")});
    const QString entry = ToolOutput(QStringLiteral("getent"), {QStringLiteral("passwd"), user});
    const QString host = ToolOutput(QStringLiteral("hostname"), {QStringLiteral("-s")});
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("login name") << GetLoginName() << user;
    QTest::newRow("full user name: no domain") << GetFullUserName() << user;
    // "stale" shows whether the call writes its result; a refused call puts "failed" in the table,
    // so the comparison reports it.
    QString sam = QStringLiteral("stale");
    QTest::newRow("compatible name")
        << (GetUserNameExText(NameSamCompatible, sam) ? sam : "failed") << user;
    QString display;
    // The fifth colon-separated field of a passwd entry holds the user's details, and its first
    // comma-separated part is the full name: "u:x:1000:1000:Test User,,,:/home/u:/bin/sh" gives
    // "Test User".
    const QString gecos = entry.section(QLatin1Char(':'), 4, 4).section(QLatin1Char(','), 0, 0);
    const bool haveDisplay = GetUserNameExText(NameDisplay, display);
    // A failed query counts as an empty name, which is right for an account whose entry has no
    // full name.
    QTest::newRow("display name") << (haveDisplay ? display : QString()) << gecos;
    QString other = QStringLiteral("stale");
    // A refused format must also empty the text: a remaining "stale" would not equal the expected
    // empty string.
    QTest::newRow("format without meaning")
        << (GetUserNameExText(1, other) ? "found" : other) << "";
    QTest::newRow("computer name") << GetComputerNameText() << host;
}

void TestWinApiUtils::userAndComputerNames()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(name, expected);
}

void TestWinApiUtils::ownProcess()
{
    // The system reports a process's image with links resolved, so the expected path has to be
    // resolved as well.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString name = QFileInfo(self).fileName();
    QCOMPARE(GetProcessImageName(::getpid()), self);
    QCOMPARE(GetProcessImageName(0), QString());
    QVERIFY(IsProcessRunning(name, false));
    QVERIFY(IsProcessRunning(name.toUpper(), false));
    QVERIFY(IsProcessRunning(self, true));
    // A bare name never equals a full path, nor a path a bare name.
    QVERIFY(!IsProcessRunning(name, true));
    QVERIFY(!IsProcessRunning(self, false));
    QVERIFY(!IsProcessRunning(QString(), false));
    QVERIFY(!IsProcessRunning(QString(), true));
}

void TestWinApiUtils::childProcess_data()
{
    QTest::addColumn<bool>("fullPath");
    QTest::addColumn<bool>("upper");
    QTest::newRow("file name") << false << false;
    QTest::newRow("file name, other case") << false << true;
    QTest::newRow("full path") << true << false;
}

void TestWinApiUtils::childProcess()
{
    QFETCH(bool, fullPath);
    QFETCH(bool, upper);
    const QString probe = ProbeProgram();
    QString name = fullPath ? probe : QFileInfo(probe).fileName();
    if (upper)
        name = name.toUpper();
    // Nothing may match before the start; otherwise the later check could succeed because of some
    // other process.
    QVERIFY(!IsProcessRunning(name, fullPath));

    // If a check below fails and returns early, the destructor of QProcess kills the child and
    // waits for it.
    QProcess child;
    child.start(probe, {QStringLiteral("60")});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    const pid_t pid = pid_t(child.processId());
    // waitForStarted returns only once the child has executed the new program, so its image is
    // already the probe and no longer this test.
    QCOMPARE(GetProcessImageName(pid), probe);
    QVERIFY(IsProcessRunning(name, fullPath));

    child.kill();
    QVERIFY(child.waitForFinished());
    // These checks must follow waitForFinished: until the parent has collected it, a killed child
    // keeps its entry in the process table.
    QVERIFY(!IsProcessRunning(name, fullPath));
    QCOMPARE(GetProcessImageName(pid), QString());
}

// Another user's processes hide their executable link: the command line stands in.
void TestWinApiUtils::otherUsersProcess()
{
    // This slot runs twice. The run as root starts the probe and then the binary again; that
    // second run takes this branch and does the real checks.
    if (sorvane::test::isUnprivilegedRun()) {
        const pid_t pid = pid_t(qEnvironmentVariableIntValue(ProbePidVar));
        const QString probe = qEnvironmentVariable(ProbePathVar);
        QVERIFY(pid > 0);
        // An empty answer here proves that the link is really hidden, so the next check can only
        // succeed through the command line.
        QCOMPARE(platform::processExecutablePath(pid), QString());
        QCOMPARE(GetProcessImageName(pid), probe);
        QVERIFY(IsProcessRunning(QFileInfo(probe).fileName().toLower(), false));
        QVERIFY(IsProcessRunning(probe, true));
        return;
    }
    if (::geteuid() != 0)
        QSKIP("a process of another user needs root to start the check as user nobody");
    const QString probe = ProbeProgram();
    QProcess child;
    child.start(probe, {QStringLiteral("60")});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    // The variables must be set before the second run starts, because it inherits them, and the
    // probe must stay alive until that run has ended.
    qputenv(ProbePidVar, QByteArray::number(child.processId()));
    qputenv(ProbePathVar, QFile::encodeName(probe));
    const sorvane::test::ChildResult result =
        sorvane::test::runSelfUnprivileged(QStringLiteral("otherUsersProcess"));
    // Cleaning up comes before the checks, since a failing one leaves the slot.
    qunsetenv(ProbePidVar);
    qunsetenv(ProbePathVar);
    child.kill();
    child.waitForFinished();
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    // A skipped test also ends with exit code 0, so the PASS line is needed to show that the
    // checks were carried out.
    QVERIFY2(result.output.contains(QLatin1String("PASS   : TestWinApiUtils::otherUsersProcess")),
        qPrintable(result.output));
}

void TestWinApiUtils::loadLibraryQuiet_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("system library by soname") << "libz.so.1"
                                              << "zlibVersion" << true;
    QTest::newRow("missing library") << "libsorvane-no-such.so.9"
                                     << "" << false;
    QTest::newRow("not a library") << fileWithoutBlock() << "" << false;
    QTest::newRow("empty name") << ""
                                << "" << false;
}

void TestWinApiUtils::loadLibraryQuiet()
{
    QFETCH(QString, name);
    QFETCH(QString, symbol);
    QFETCH(bool, loaded);
    const TLibraryHandle library = LoadLibraryQuiet(name, 0x8000);
    QCOMPARE(bool(library), loaded);
    // Finding a symbol shows that the handle belongs to a usable library; the failing rows have no
    // library to ask.
    if (loaded)
        QVERIFY(library->resolve(symbol.toLatin1().constData()));
}

void TestWinApiUtils::tickCount()
{
    const std::uint64_t first = GetTickCount64();
    QThread::msleep(30);
    const std::uint64_t second = GetTickCount64();
    // Counts in whole milliseconds do not spoil the limit: adding 30 to the time adds exactly 30
    // to its rounded-down value, and the sleep lasts at least that long.
    QVERIFY(second >= first + 30);
    // The 32-bit count is the low part of the 64-bit one (a tick may pass between them).
    const std::uint32_t low = std::uint32_t(GetTickCount64());
    // Unsigned subtraction stays right when the 32-bit count wraps in between: with low at
    // 4294967295 and a new count of 2, the difference is 3.
    QVERIFY(GetTickCount() - low < 1000u);
}

void TestWinApiUtils::streams()
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/data.bin");
    {
        // The inner block closes the file, so all five bytes are written before its size is asked
        // for.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("12345");
    }
    const auto setAttr = [&](const QString& name, const QString& value) {
        return QProcess::execute(QStringLiteral("setfattr"),
            {QStringLiteral("-n"), name, QStringLiteral("-v"), value, file});
    };
    TWin32FindStream find;
    // The first call yields the unnamed stream, the file's own content; without attributes the
    // next call reports the end.
    QCOMPARE(FindFirstStreamEx(file, find), 0);
    QCOMPARE(find.StreamName, QStringLiteral("::$DATA"));
    QCOMPARE(find.StreamSize, qint64(5));
    QCOMPARE(FindNextStreamEx(find), StreamEnumerationEnd);

    // Setting up these attributes needs the setfattr tool, a file system with user attributes and,
    // for the trusted one, administrator rights.
    QCOMPARE(setAttr(QStringLiteral("user.Zone.Identifier"), QStringLiteral("abc")), 0);
    QCOMPARE(setAttr(QStringLiteral("user.DOSATTRIB"), QStringLiteral("0x20")), 0);
    QCOMPARE(setAttr(QStringLiteral("trusted.other"), QStringLiteral("x")), 0);  // not a stream
    QCOMPARE(FindFirstStreamEx(file, find), 0);
    QStringList names;
    while (FindNextStreamEx(find) == 0)
        names << QStringLiteral("%1=%2").arg(find.StreamName).arg(find.StreamSize);
    // The user. prefix is replaced by stream notation and the size is that of the value: "abc"
    // gives 3. user.DOSATTRIB is left out although it has the same prefix.
    QCOMPARE(names, QStringList {QStringLiteral(":Zone.Identifier:$DATA=3")});
    QCOMPARE(FindFirstStreamEx(dir.path() + QStringLiteral("/missing"), find), ENOENT);
}

SORVANE_TEST_MAIN(TestWinApiUtils)
#include "tst_WinApiUtils.moc"
