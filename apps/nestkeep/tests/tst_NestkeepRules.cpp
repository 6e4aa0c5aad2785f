/*
 * Table-driven checks of the rules that decide what a nestkeep run does: how arguments and the ini
 * file are read, which options and command lines go to the main program, what its result means,
 * and which folders a restore may clear. Most tests come in pairs, a _data slot that fills a table
 * and a slot of the same name that Qt Test calls once for each row. The client's folders and the
 * temporary directory come from the fixture base, so initTestCase has to succeed before the tests
 * run.
 */
#include "apps/nestkeep/NestkeepRules.h"
#include "apps/nestkeep/tests/NestkeepFixture.h"
#include "common/BuConsts.h"
#include "common/IniFileUtils.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WinExecute.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace sorvane::test;

namespace {

// The fields of a parsed command line that differ from the defaults, in a fixed order.
QString Describe(const TNestkeepCommandLine& c)
{
    // A field at its default adds nothing, so an argument that was ignored shows up as an empty
    // string. The defaults are written out in the checks below; if the parser's default for one of
    // them changes, rows that do not mention that field fail as well.
    QStringList parts;
    if (!c.MailProfile.isEmpty())
        parts << QStringLiteral("profile=") + c.MailProfile;
    if (c.Force)
        parts << QStringLiteral("force");
    // The flag decides, not the text, so an ini option with an empty name would still be listed.
    if (c.IniGiven)
        parts << QStringLiteral("ini=") + c.IniArg;
    if (!c.JobDir.isEmpty())
        parts << QStringLiteral("taskdir=") + c.JobDir;
    if (!c.BuDir.isEmpty())
        parts << QStringLiteral("backupdir=") + c.BuDir;
    // -1 stands for no log mode given, which keeps a parsed 0 visible, as the row "logmode no
    // number" needs.
    if (c.LogMode != -1)
        parts << QStringLiteral("logmode=%1").arg(c.LogMode);
    if (!c.LogDir.isEmpty())
        parts << QStringLiteral("logdir=") + c.LogDir;
    if (c.UseDarkMode)
        parts << QStringLiteral("dark");
    if (!c.ExcludedDirs.isEmpty())
        parts << QStringLiteral("exclude=") + c.ExcludedDirs;
    if (c.LogOffMode != dmNone)
        parts << QStringLiteral("end=%1").arg(int(c.LogOffMode));
    if (c.LockScreen)
        parts << QStringLiteral("lock");
    if (c.SuspendMode != smNone)
        parts << QStringLiteral("suspend=%1").arg(int(c.SuspendMode));
    // A given wait of 5 cannot be told from the default here, so rows about the wait need another
    // number.
    if (c.WaitDelay != 5)
        parts << QStringLiteral("wait=%1").arg(c.WaitDelay);
    if (c.StatusPrompt != 1)
        parts << QStringLiteral("prompt=%1").arg(c.StatusPrompt);
    // The order is that of the checks above, not that of the arguments: the row "dirs" gives -ini
    // last and still expects it first.
    return parts.join(QLatin1Char(' '));
}

}  // namespace

// QObject has to stay the first base, because moc requires it. The fixture is a private base and
// supplies what the slots use, such as m_dir and m_tb.
class TestNestkeepRules : public QObject, private NestkeepFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void commandLine_data();
    void commandLine();
    void iniName_data();
    void iniName();
    void configRoundTrip();
    void configOutOfRange_data();
    void configOutOfRange();
    void runOptions_data();
    void runOptions();
    void commandLines();
    void runResult_data();
    void runResult();
    void backupFormat_data();
    void backupFormat();
    void backupPlace();
    void clearTarget_data();
    void clearTarget();
};

void TestNestkeepRules::initTestCase()
{
    // The setup returns its reason as text, empty on success. When this slot fails, Qt Test runs
    // none of the others.
    const QString failed = SetUpClient();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestNestkeepRules::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    // One letter is enough for exclude, so the shortest form of end has to be "en".
    QTest::newRow("exclude before end") << QStringList {"/e:x"} << "exclude=x";
    QTest::newRow("end after exclude") << QStringList {"/en:logoff"} << "end=3";
    // The same clash among the log options: "l" goes to the mode and "logd" to the folder. The
    // folder also gains a closing slash, which the task and backup folders in the row "dirs" do
    // not.
    QTest::newRow("l is logmode") << QStringList {"/l:2"} << "logmode=2";
    QTest::newRow("logd is logdir") << QStringList {"/logd:/var/log/nk"} << "logdir=/var/log/nk/";
    // Text that is no number gives mode 0 here, whereas the wait below keeps its default for the
    // same text.
    QTest::newRow("logmode no number") << QStringList {"-logmode:abc"} << "logmode=0";
    QTest::newRow("prompt unknown") << QStringList {"/prompt:xyz"} << "";
    QTest::newRow("prompt words") << QStringList {"-p:silent"} << "prompt=4";
    QTest::newRow("prompt wait") << QStringList {"-prompt:WAIT"} << "prompt=0";
    // "abc" leaves the wait at 5, while "12s" is read up to the first character that is no digit
    // and gives 12.
    QTest::newRow("wait no number") << QStringList {"/wait:abc"} << "";
    QTest::newRow("wait leading number") << QStringList {"-wait:12s"} << "wait=12";
    QTest::newRow("hybrid powers off") << QStringList {"-end:hybrid"} << "end=1";
    // One word sets two fields, the end mode and the lock flag.
    QTest::newRow("lockdown") << QStringList {"-end:lockdown"} << "end=2 lock";
    QTest::newRow("end unknown") << QStringList {"-end:later"} << "";
    QTest::newRow("suspend") << QStringList {"-su:hibernate"} << "suspend=2";
    QTest::newRow("force any case") << QStringList {"-FO"} << "force";
    QTest::newRow("bare minus") << QStringList {"-"} << "";
    // The first free word is the profile; the second is dropped, and the option between them still
    // counts.
    QTest::newRow("two profiles") << QStringList {"Work mail", "-f", "Other"}
                                  << "profile=Work mail force";
    // A leading slash can open an option or an absolute path. "/home/u/x" matches no option and
    // becomes the profile, while "/force" in the next row is an option.
    QTest::newRow("absolute path is positional")
        << QStringList {"/home/u/x"} << "profile=/home/u/x";
    QTest::newRow("slash word") << QStringList {"/force", "/dark"} << "force dark";
    // The placeholder %date% has to come through the parser unexpanded.
    QTest::newRow("dirs") << QStringList {"-t:/jobs", "-b:/mnt/%date%", "-ini:x"}
                          << "ini=x taskdir=/jobs backupdir=/mnt/%date%";
}

void TestNestkeepRules::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    // The list starts with the first argument; the program's own name is not part of it.
    QCOMPARE(Describe(ParseNestkeepCommandLine(args)), expected);
}

void TestNestkeepRules::iniName_data()
{
    QTest::addColumn<QString>("arg");
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("expected");
    // The expected names follow from the folders iniName passes in: "/s/" for the default and for
    // bare names, "/w" for relative paths.
    QTest::newRow("default") << "" << false << "/s/Nestkeep.ini";
    QTest::newRow("folder with slash") << "/etc/nk/" << true << "/etc/nk/Nestkeep.ini";
    // Without an extension an absolute path counts as a folder and gets the default file name, but
    // a bare name such as "other" counts as a file and gets ".ini".
    QTest::newRow("folder without extension") << "/etc/nk" << true << "/etc/nk/Nestkeep.ini";
    QTest::newRow("full file") << "/etc/nk.conf" << true << "/etc/nk.conf";
    QTest::newRow("bare name") << "other" << true << "/s/other.ini";
    QTest::newRow("bare name with dot") << "other.cfg" << true << "/s/other.cfg";
    // A slash inside the name switches the base from "/s/" to "/w". In the next row ".." is folded
    // away, so "/w/../x.ini" becomes "/x.ini".
    QTest::newRow("relative path") << "sub/other" << true << "/w/sub/other.ini";
    QTest::newRow("relative up") << "../x.ini" << true << "/x.ini";
}

void TestNestkeepRules::iniName()
{
    QFETCH(QString, arg);
    QFETCH(bool, given);
    QFETCH(QString, expected);
    QCOMPARE(NestkeepIniName(arg, given, QStringLiteral("/s/"), QStringLiteral("Nestkeep"),
                 QStringLiteral("/w")),
        expected);
}

void TestNestkeepRules::configRoundTrip()
{
    // With no key present, the reader has to supply the defaults itself.
    TMemIniFile empty;
    const TNestkeepConfig defaults = ReadNestkeepConfig(empty);
    QVERIFY(!defaults.Top);
    QCOMPARE(defaults.WaitTime, 5);
    QCOMPARE(defaults.StatusWindow, 1);
    QVERIFY(defaults.BackupCalendar);
    // The client's lock files are never backed up.
    QVERIFY(SplitCommaText(defaults.ExcludedFiles).contains(QStringLiteral(".parentlock")));
    QVERIFY(SplitCommaText(defaults.ExcludedFiles).contains(QStringLiteral("lock")));
    // The write-ahead logs can hold data the databases do not have yet.
    QCOMPARE(defaults.ExcludedTypes, QStringLiteral("SQLITE-SHM,LZ4,BAK,LOCK"));

    // The values differ from the defaults checked above, such as 17 against 5 and 4 against 1, so
    // a key that is not written or not read back fails the comparison. Both numbers also lie
    // within the limits of configOutOfRange, so clamping leaves them alone.
    TNestkeepConfig c;
    c.Top = -20;
    c.Left = 300;
    c.BackupDirectory = QStringLiteral(":BACKUP:/Mail/%date%");
    // The umlaut checks that text beyond ASCII survives the file's encoding.
    c.MailProfile = QStringLiteral("Müller");
    c.BackupCalendar = false;
    c.WaitTime = 17;
    c.StatusWindow = 4;
    c.ExcludedFiles = QStringLiteral("a,b");
    c.ExcludedTypes = QStringLiteral("X");
    const QString file = m_dir.filePath(QStringLiteral("config.ini"));
    {
        // The block ends the writer's scope before the same file is opened for reading.
        auto ini = TUnicodeIniFile::CreateForWrite(file, true);
        WriteNestkeepConfig(*ini, c);
        ini->UpdateFile();
    }
    auto read = TUnicodeIniFile::CreateForRead(file);
    const TNestkeepConfig r = ReadNestkeepConfig(*read);
    QCOMPARE(r.Top, c.Top);
    QCOMPARE(r.Left, c.Left);
    QCOMPARE(r.BackupDirectory, c.BackupDirectory);
    QCOMPARE(r.MailProfile, c.MailProfile);
    QCOMPARE(r.BackupCalendar, c.BackupCalendar);
    QCOMPARE(r.WaitTime, c.WaitTime);
    QCOMPARE(r.StatusWindow, c.StatusWindow);
    QCOMPARE(r.ExcludedFiles, c.ExcludedFiles);
    QCOMPARE(r.ExcludedTypes, c.ExcludedTypes);
}

void TestNestkeepRules::configOutOfRange_data()
{
    QTest::addColumn<int>("wait");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("expectedWait");
    QTest::addColumn<int>("expectedStatus");
    // A value out of range moves to the nearer limit and does not fall back to the default: a wait
    // of 0 becomes 1, not 5, and a status of 7 becomes 4, not 1.
    QTest::newRow("low") << 0 << -1 << 1 << 0;
    QTest::newRow("high") << 500 << 7 << 99 << 4;
}

void TestNestkeepRules::configOutOfRange()
{
    QFETCH(int, wait);
    QFETCH(int, status);
    TMemIniFile ini;
    // The keys are written directly, as a hand-edited file could hold them, without going through
    // WriteNestkeepConfig.
    ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("WaitTime"), wait);
    ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("StatusWindow"), status);
    const TNestkeepConfig c = ReadNestkeepConfig(ini);
    QTEST(c.WaitTime, "expectedWait");
    QTEST(c.StatusWindow, "expectedStatus");
}

void TestNestkeepRules::runOptions_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("onTop");
    QTest::addColumn<QString>("expected");
    // Each expected text starts with a blank, because the options are appended to a command line
    // as they are. The seconds appear just for the delay and error prompts; in the other modes
    // they are ignored.
    QTest::newRow("close automatically")
        << 1 << 7 << false << " -prompt:delay -wait:7 -status:normal -hide -force";
    QTest::newRow("not visible except on errors")
        << 4 << 7 << false << " -prompt:silent -status:normal -hide -force";
    QTest::newRow("wait only on error")
        << 3 << 9 << true << " -prompt:error -wait:9 -status:ontop -hide -force";
    QTest::newRow("wait for prompt")
        << 0 << 9 << false << " -prompt:wait -status:normal -hide -force";
    QTest::newRow("not visible") << 2 << 9 << false << " -prompt:quiet -status:normal -hide -force";
    // Mode 9 is handled as mode 1 throughout, so it also takes over the 3 seconds.
    QTest::newRow("unknown counts as 1")
        << 9 << 3 << false << " -prompt:delay -wait:3 -status:normal -hide -force";
}

void TestNestkeepRules::runOptions()
{
    QFETCH(int, mode);
    QFETCH(int, seconds);
    QFETCH(bool, onTop);
    QTEST(BuildRunOptions(mode, seconds, onTop), "expected");
}

void TestNestkeepRules::commandLines()
{
    const QString options = BuildRunOptions(1, 7, false);
    QCOMPARE(
        BackupCommandLine(QStringLiteral("/opt/sv/sorvex"), QStringLiteral("/j/nk-a.buj"), options),
        QStringLiteral("/opt/sv/sorvex /j/nk-a.buj -startapp:nestkeep") + options);
    // Both paths hold a blank, so each needs quotes of its own.
    const QString blanks = BackupCommandLine(
        QStringLiteral("/opt/s v/sorvex"), QStringLiteral("/j/nk-Work mail.buj"), options);
    QVERIFY(blanks.startsWith(QStringLiteral("\"/opt/s v/sorvex\" \"/j/nk-Work mail.buj\" ")));
    // Splitting the line again has to give these eight arguments. Without the quotes "/opt/s" and
    // "v/sorvex" would be two.
    QCOMPARE(platform::splitCommandLine(blanks),
        (QStringList {"/opt/s v/sorvex", "/j/nk-Work mail.buj", "-startapp:nestkeep",
            "-prompt:delay", "-wait:7", "-status:normal", "-hide", "-force"}));
    // A restore takes no run options: its prompt and its -hide are fixed.
    QCOMPARE(platform::splitCommandLine(
                 RestoreCommandLine(QStringLiteral("/s/sorvex"), QStringLiteral("/j/a b.rsj"))),
        (QStringList {"/s/sorvex", "/j/a b.rsj", "-hide", "-prompt:wait", "-restore"}));
}

void TestNestkeepRules::runResult_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("exitCode");
    // With ExitCodeFlag set, the rest of the number is the main program's exit code; without it, a
    // nonzero number is a system error.
    QTest::newRow("success") << 0 << "" << 0;
    QTest::newRow("errors during backup")
        << (ExitCodeFlag | 4) << "Error reported by Sorvane: " + TaskResultText(4) << 4;
    QTest::newRow("aborted") << (ExitCodeFlag | 5)
                             << "Error reported by Sorvane: " + TaskResultText(5) << 5;
    // A death by signal is coded as 128 plus the signal, so SIGKILL, which is 9, gives 137.
    QTest::newRow("killed") << (ExitCodeFlag | (128 + SIGKILL))
                            << "Error reported by Sorvane: " + TaskResultText(128 + SIGKILL)
                            << 128 + SIGKILL;
    // ECHILD carries no flag, so the message is the system's text and the exit code is a plain 1,
    // not the error number.
    QTest::newRow("status unreadable")
        << ECHILD << "Error on executing Sorvane: " + platform::systemErrorText(ECHILD) << 1;
}

void TestNestkeepRules::runResult()
{
    QFETCH(int, result);
    QTEST(RunResultMessage(result), "message");
    QTEST(RunExitCode(result), "exitCode");
    // A restore's failure speaks of the restore.
    const QString restore = RunResultMessage(result, true);
    // The flag has to be tested along with the low byte: without it a 4 would be a system error,
    // EINTR on Linux, and not the main program's code for errors.
    if ((result & 0xFF) == 4 && (result & ExitCodeFlag) != 0)
        QCOMPARE(restore, QStringLiteral("Error reported by Sorvane: Errors during restore!"));
    else if ((result & 0xFF) == 5 && (result & ExitCodeFlag) != 0)
        QCOMPARE(restore,
            QStringLiteral("Error reported by Sorvane: The restore was aborted by the user or due "
                           "to an error!"));
    else
        QCOMPARE(restore, RunResultMessage(result));
}

void TestNestkeepRules::backupFormat_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("format");
    // The rows fix the precedence and the codes: a zip beside a plain file gives 3, and -1 means
    // that no copy of prefs.js was found.
    QTest::newRow("zip wins over plain") << QStringList {"prefs.js", "prefs.js.zip"} << 3;
    QTest::newRow("gzip") << QStringList {"prefs.js.gz"} << 1;
    QTest::newRow("encrypted gzip") << QStringList {"prefs.js.gze"} << 1;
    QTest::newRow("plain") << QStringList {"prefs.js"} << 0;
    QTest::newRow("none") << QStringList {"other.js"} << -1;
    // The file x makes prefs.js a folder, which must not pass for a plain copy.
    QTest::newRow("folder named prefs.js") << QStringList {"prefs.js/x"} << -1;
}

void TestNestkeepRules::backupFormat()
{
    QFETCH(QStringList, files);
    // Each row gets a fresh directory, so files of an earlier row cannot decide the format.
    QTemporaryDir dir;
    for (const QString& file : files)
        QVERIFY(WriteFile(dir.filePath(file), "x"));
    QTEST(DetectBackupFormat(dir.path()), "format");
}

// The expected place is built with DriveDirName, so both sides follow the same naming. Its last
// character is cut off, since the place is expected without it.
void TestNestkeepRules::backupPlace()
{
    // The folder the main program keeps a source's data in, as Unstow finds it too.
    QCOMPARE(ProfileBackupPlace(QStringLiteral("/b/"), QStringLiteral("Drv?"),
                 QStringLiteral("/home/u/.thunderbird/x.default")),
        QStringLiteral("/b/")
            + DriveDirName(QStringLiteral("Drv?"), QStringLiteral("/home/u/.thunderbird/x.default"))
                  .chopped(1));
}

void TestNestkeepRules::clearTarget_data()
{
    // The rows just name paths; clearTarget creates the backup folders and the link before it asks
    // about them.
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("refused");
    const QString home = testRoots().home();
    const QString tb = home + QStringLiteral("/.thunderbird");
    const QString base = m_dir.path();
    QTest::newRow("root") << "/" << true;
    QTest::newRow("home") << home << true;
    QTest::newRow("above home") << QFileInfo(home).absolutePath() << true;
    // The client's folder as a whole is refused, but a single profile inside it may be cleared.
    QTest::newRow("client folder") << tb << true;
    QTest::newRow("profile folder") << tb + "/q8w7e6r5.default-release" << false;
    QTest::newRow("backup itself") << base + "/bk/Root/p" << true;
    QTest::newRow("inside backup") << base + "/bk/Root/p/sub" << true;
    // Clearing a folder above the backup would delete the very files to be restored.
    QTest::newRow("holds backup") << base + "/bk" << true;
    // The path looks harmless by its text; the refusal depends on following the link to the home
    // folder.
    QTest::newRow("link to home") << base + "/homelink" << true;
    QTest::newRow("other folder") << base + "/elsewhere" << false;
}

void TestNestkeepRules::clearTarget()
{
    QFETCH(QString, target);
    QFETCH(bool, refused);
    // This runs again for each row. mkpath succeeds on folders that exist, but QFile::link fails
    // when the link is already there, so its result is not checked.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("bk/Root/p/sub"))));
    QFile::link(testRoots().home(), m_dir.filePath(QStringLiteral("homelink")));
    const QString why =
        ClearTargetRefusal(target, m_dir.filePath(QStringLiteral("bk/Root/p")), m_tb);
    // An empty reason means the target may be cleared, so emptiness and refusal have to be
    // opposites.
    QVERIFY2(why.isEmpty() != refused, qPrintable(why));
}

SORVANE_TEST_MAIN(TestNestkeepRules)
#include "tst_NestkeepRules.moc"
