#include "apps/nestkeep/NestkeepMain.h"
#include "apps/nestkeep/MailMove.h"
#include "apps/nestkeep/SelectProfileDlg.h"
#include "apps/nestkeep/tests/ClientFixture.h"

#include "common/IniFileUtils.h"
#include "common/JobFiles.h"
#include "common/ProgramStart.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "common/WinExecute.h"
#include "dialogs/CheckBoxes.h"
#include "dialogs/NewPwdDlg.h"
#include "schedule/BuMailDlg.h"
#include "schedule/mMailer10.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/RecordingPowerActions.h"
#include "tests/support/ScreenFit.h"
#include "tests/support/SmtpTestServer.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/DeviceNodes.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::test;

namespace {

// Profiles as the mail client writes them: the install section first, Profile1 before
// Profile0, the legacy default on one and the install default on the other.
const char ProfilesIni[] =
    "[Install3B6073811A6ABF12]\n"
    "Default=q8w7e6r5.default-release\n"
    "Locked=1\n"
    "\n"
    "[Profile1]\n"
    "Name=default\n"
    "IsRelative=1\n"
    "Path=k3s9x2ab.default\n"
    "Default=1\n"
    "\n"
    "[Profile0]\n"
    "Name=default-release\n"
    "IsRelative=1\n"
    "Path=q8w7e6r5.default-release\n"
    "\n"
    "[General]\n"
    "StartWithLastProfile=1\n"
    "Version=2\n";

const char InstallsIni[] = "[3B6073811A6ABF12]\nDefault=q8w7e6r5.default-release\nLocked=1\n";

bool WriteFile(const QString& Name, const QByteArray& Bytes)
{
    QDir().mkpath(QFileInfo(Name).absolutePath());
    QFile file(Name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(Bytes) == Bytes.size();
}

QByteArray ReadFile(const QString& Name)
{
    QFile file(Name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry below Folder (hidden ones too) with its kind, mode and data, and the folder's
// own mode: equal snapshots are byte-identical trees.
QStringList Snapshot(const QString& Folder)
{
    QStringList entries;
    struct stat st {};
    if (::stat(QFile::encodeName(Folder).constData(), &st) == 0)
        entries << QStringLiteral(". %1").arg(st.st_mode & 07777, 0, 8);
    QDirIterator walk(Folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        ::lstat(QFile::encodeName(path).constData(), &st);
        QString entry = QDir(Folder).relativeFilePath(path) + QStringLiteral(" %1").arg(st.st_mode, 0, 8);
        if (S_ISREG(st.st_mode))
            entry += QLatin1Char(' ') + QString::fromLatin1(ReadFile(path).toHex());
        entries << entry;
    }
    entries.sort();
    return entries;
}

// Names in the client's folder left by a restore: its new folder or the kept old one.
QStringList RestoreLeftovers(const QString& Tb)
{
    return QDir(Tb).entryList({QStringLiteral("*.restoring-*"), QStringLiteral("*.before-restore*")},
                              QDir::AllEntries | QDir::Hidden);
}

// Section of the job that the stand-in was given, as its INI reader saw it.
QJsonObject recordedSection(const QJsonObject& Record, const QString& Section)
{
    return Record.value(QStringLiteral("jobKeys")).toObject().value(Section).toObject();
}

// The fields of a parsed command line that differ from the defaults, in a fixed order.
QString Describe(const TNestkeepCommandLine& c)
{
    QStringList parts;
    if (!c.MailProfile.isEmpty())
        parts << QStringLiteral("profile=") + c.MailProfile;
    if (c.Force)
        parts << QStringLiteral("force");
    if (c.IniGiven)
        parts << QStringLiteral("ini=") + c.IniArg;
    if (!c.JobDir.isEmpty())
        parts << QStringLiteral("taskdir=") + c.JobDir;
    if (!c.BuDir.isEmpty())
        parts << QStringLiteral("backupdir=") + c.BuDir;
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
    if (c.WaitDelay != 5)
        parts << QStringLiteral("wait=%1").arg(c.WaitDelay);
    if (c.StatusPrompt != 1)
        parts << QStringLiteral("prompt=%1").arg(c.StatusPrompt);
    return parts.join(QLatin1Char(' '));
}

// The window's control Name; the run stops when the window has none of that name and kind.
template <typename T>
T* Control(const std::unique_ptr<TMainForm>& Form, const char* Name)
{
    T* control = Form->findChild<T*>(QLatin1String(Name));
    if (!control)
        qFatal("the window has no control \"%s\"", Name);
    return control;
}

}  // namespace

class TestNestkeepMain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void unattendedLogOfNoRegularFile_data();
    void unattendedLogOfNoRegularFile();

    // Rules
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
    void backupRunHooks_data();
    void backupRunHooks();
    void restoreRunHooks_data();
    void restoreRunHooks();
    void interruptedRestore_data();
    void interruptedRestore();
    void interruptedRestoreChild();
    void restoreKeepsOneCopy();
    void restoreStageMessages_data();
    void restoreStageMessages();

    // The window
    void firstStartUsesDefaults();
    void settingsRoundTrip();
    void backupRun_data();
    void backupRun();
    void destinationNotReachable_data();
    void destinationNotReachable();
    void actionsDisabledDuringRun();
    void closingWritesChangedJob();
    void profileButton();
    void moveButton();
    void failedSaveKeepsChanged();
    void passwordEntryIsCapped();
    void unticksFixedPassword();
    void mailDialogCancelled();
    void unattendedInProcess_data();
    void unattendedInProcess();
    void unattendedProcess_data();
    void unattendedProcess();
    void iniOptionNameLiesInSettingsFolder_data();
    void iniOptionNameLiesInSettingsFolder();
    void restoreResult_data();
    void restoreResult();
    void restoreClearRefused_data();
    void restoreClearRefused();
    void restoreCancelledInBrowser();
    void restoreFromChosenFolder();
    void f11ShowsTheSuitesHint();
    void restoreKeepsProfile_data();
    void restoreKeepsProfile();
    void backupWhileLocked_data();
    void backupWhileLocked();
    void recordFileErrorUnattended();
    void damagedJobSaid_data();
    void damagedJobSaid();
    void damagedJobKeptUnattended_data();
    void damagedJobKeptUnattended();
    void unattendedTakesInstallDefault();
    void unattendedRefusedProfile();
    void testMailWithTls();
    void fitsSmallScreen();
    void startTellsOfCutMove();
    void startRemovesUnrecordedStage();

private:
    std::unique_ptr<TMainForm> OpenForm(const QStringList& Args = {});
    // The unattended run as the program makes it (option force added), checked to make no
    // widget; its exit code.
    int RunUnattended(const QStringList& Args);
    // OpenForm, shown, once it is ready (or the wait ran out: check Ready()).
    std::unique_ptr<TMainForm> ShownForm(const QStringList& Args = {});
    // A backup of "default-release" in the destination with the record that names it; its
    // folder, or empty when it could not be written.
    QString WriteProfileBackup() const;
    QString JobName(const QString& Profile) const;
    // A sound job of "default-release" written to Job and damaged as Cut says; its bytes, or
    // none when it could not be written.
    QByteArray WriteDamagedJob(const QString& Job, const QByteArray& Cut);
    QList<QJsonObject> Records() const { return readStandInRecords(m_record); }

    QTemporaryDir m_dir;
    QString m_tb;
    QString m_jobs;
    QString m_dest;
    QString m_ini;
    QString m_record;
    QString m_profile0;  // folder of "default-release"
};

void TestNestkeepMain::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_tb = testRoots().home() + QStringLiteral("/.thunderbird/");
    QVERIFY(WriteFile(m_tb + QStringLiteral("profiles.ini"), ProfilesIni));
    QVERIFY(WriteFile(m_tb + QStringLiteral("installs.ini"), InstallsIni));
    m_profile0 = m_tb + QStringLiteral("q8w7e6r5.default-release");
    QVERIFY(WriteFile(m_profile0 + QStringLiteral("/prefs.js"), "user_pref(\"a\", 1);\n"));
    QVERIFY(WriteFile(m_tb + QStringLiteral("k3s9x2ab.default/prefs.js"), "user_pref(\"b\", 2);\n"));
    m_jobs = m_dir.filePath(QStringLiteral("jobs"));
    QVERIFY(QDir().mkpath(m_jobs));
    m_dest = m_dir.filePath(QStringLiteral("dest"));
    m_ini = m_dir.filePath(QStringLiteral("nk.ini"));
    m_record = m_dir.filePath(QStringLiteral("record.jsonl"));
    qputenv("PATH", QFile::encodeName(standInFolder()) + ":/usr/bin:/bin");
    qputenv(StandInRecordVar, QFile::encodeName(m_record));
    SetMailClientRunningCheck([](const QStringList&) { return false; });
}

void TestNestkeepMain::init()
{
    QFile::remove(m_record);
    QFile::remove(m_ini);
    QDir(m_jobs).removeRecursively();
    QDir().mkpath(m_jobs);
    QDir(m_dest).removeRecursively();
    qunsetenv(StandInExitVar);
    qunsetenv(StandInSleepVar);
    qunsetenv(StandInSignalVar);
    // What an earlier restore kept of the profile.
    for (const QString& left : RestoreLeftovers(m_tb))
        QDir(m_tb + left).removeRecursively();
    // A destination and nothing else, as after the first start.
    auto ini = TUnicodeIniFile::CreateForWrite(m_ini);
    ini->WriteString(QStringLiteral("Config"), QStringLiteral("BackupDirectory"), m_dest);
    ini->UpdateFile();
}

void TestNestkeepMain::cleanup()
{
    QVERIFY(WriteFile(m_tb + QStringLiteral("profiles.ini"), ProfilesIni));
    QVERIFY(WriteFile(m_tb + QStringLiteral("installs.ini"), InstallsIni));
    qunsetenv(StandInRestoreFilesVar);
}

std::unique_ptr<TMainForm> TestNestkeepMain::OpenForm(const QStringList& Args)
{
    auto form = std::make_unique<TMainForm>(
        QStringList {QStringLiteral("-ini:") + m_ini, QStringLiteral("-taskdir:") + m_jobs} + Args);
    form->Ask.BrowseFolder = [](const QString&, const QString&, QString&) { return false; };
    return form;
}

std::unique_ptr<TMainForm> TestNestkeepMain::ShownForm(const QStringList& Args)
{
    auto form = OpenForm(Args);
    form->show();
    static_cast<void>(QTest::qWaitFor([&form] { return form->Ready(); }));  // callers check Ready()
    return form;
}

int TestNestkeepMain::RunUnattended(const QStringList& Args)
{
    const qsizetype widgets = QApplication::allWidgets().size();
    TNestkeepSetup setup;
    LoadNestkeepSetup(QStringList {QStringLiteral("-ini:") + m_ini, QStringLiteral("-taskdir:") + m_jobs,
                                   QStringLiteral("-force")}
                          + Args,
                      setup);
    const int exitCode = RunNestkeepUnattended(setup, UnattendedBoxes(setup));
    if (QApplication::allWidgets().size() != widgets)
        QTest::qFail("the unattended run made a widget", __FILE__, __LINE__);
    return exitCode;
}

QString TestNestkeepMain::WriteProfileBackup() const
{
    const QString backup = ProfileBackupPlace(m_dest, DrivePrefixText(), m_profile0);
    if (!WriteFile(backup + QStringLiteral("/prefs.js"), "x")
        || !WriteProfileInfo(m_dest, QStringLiteral("default-release"), m_profile0).isEmpty())
        return QString();
    return backup;
}

QString TestNestkeepMain::JobName(const QString& Profile) const
{
    return m_jobs + QStringLiteral("/nk-") + Profile + QStringLiteral(".buj");
}

// ---- Rules ----

void TestNestkeepMain::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("exclude before end") << QStringList {"/e:x"} << "exclude=x";
    QTest::newRow("end after exclude") << QStringList {"/en:logoff"} << "end=3";
    QTest::newRow("l is logmode") << QStringList {"/l:2"} << "logmode=2";
    QTest::newRow("logd is logdir") << QStringList {"/logd:/var/log/nk"} << "logdir=/var/log/nk/";
    QTest::newRow("logmode no number") << QStringList {"-logmode:abc"} << "logmode=0";
    QTest::newRow("prompt unknown") << QStringList {"/prompt:xyz"} << "";
    QTest::newRow("prompt words") << QStringList {"-p:silent"} << "prompt=4";
    QTest::newRow("prompt wait") << QStringList {"-prompt:WAIT"} << "prompt=0";
    QTest::newRow("wait no number") << QStringList {"/wait:abc"} << "";
    QTest::newRow("wait leading number") << QStringList {"-wait:12s"} << "wait=12";
    QTest::newRow("hybrid powers off") << QStringList {"-end:hybrid"} << "end=1";
    QTest::newRow("lockdown") << QStringList {"-end:lockdown"} << "end=2 lock";
    QTest::newRow("end unknown") << QStringList {"-end:later"} << "";
    QTest::newRow("suspend") << QStringList {"-su:hibernate"} << "suspend=2";
    QTest::newRow("force any case") << QStringList {"-FO"} << "force";
    QTest::newRow("bare minus") << QStringList {"-"} << "";
    QTest::newRow("two profiles") << QStringList {"Work mail", "-f", "Other"}
                                  << "profile=Work mail force";
    QTest::newRow("absolute path is positional") << QStringList {"/home/u/x"} << "profile=/home/u/x";
    QTest::newRow("slash word") << QStringList {"/force", "/dark"} << "force dark";
    QTest::newRow("dirs") << QStringList {"-t:/jobs", "-b:/mnt/%date%", "-ini:x"}
                          << "ini=x taskdir=/jobs backupdir=/mnt/%date%";
}

void TestNestkeepMain::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QCOMPARE(Describe(ParseNestkeepCommandLine(args)), expected);
}

void TestNestkeepMain::iniName_data()
{
    QTest::addColumn<QString>("arg");
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default") << "" << false << "/s/Nestkeep.ini";
    QTest::newRow("folder with slash") << "/etc/nk/" << true << "/etc/nk/Nestkeep.ini";
    QTest::newRow("folder without extension") << "/etc/nk" << true << "/etc/nk/Nestkeep.ini";
    QTest::newRow("full file") << "/etc/nk.conf" << true << "/etc/nk.conf";
    QTest::newRow("bare name") << "other" << true << "/s/other.ini";
    QTest::newRow("bare name with dot") << "other.cfg" << true << "/s/other.cfg";
    QTest::newRow("relative path") << "sub/other" << true << "/w/sub/other.ini";
    QTest::newRow("relative up") << "../x.ini" << true << "/x.ini";
}

void TestNestkeepMain::iniName()
{
    QFETCH(QString, arg);
    QFETCH(bool, given);
    QFETCH(QString, expected);
    QCOMPARE(NestkeepIniName(arg, given, QStringLiteral("/s/"), QStringLiteral("Nestkeep"),
                             QStringLiteral("/w")),
             expected);
}

void TestNestkeepMain::configRoundTrip()
{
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

    TNestkeepConfig c;
    c.Top = -20;
    c.Left = 300;
    c.BackupDirectory = QStringLiteral(":BACKUP:/Mail/%date%");
    c.MailProfile = QStringLiteral("Müller");
    c.BackupCalendar = false;
    c.WaitTime = 17;
    c.StatusWindow = 4;
    c.ExcludedFiles = QStringLiteral("a,b");
    c.ExcludedTypes = QStringLiteral("X");
    const QString file = m_dir.filePath(QStringLiteral("config.ini"));
    {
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

void TestNestkeepMain::configOutOfRange_data()
{
    QTest::addColumn<int>("wait");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("expectedWait");
    QTest::addColumn<int>("expectedStatus");
    QTest::newRow("low") << 0 << -1 << 1 << 0;
    QTest::newRow("high") << 500 << 7 << 99 << 4;
}

void TestNestkeepMain::configOutOfRange()
{
    QFETCH(int, wait);
    QFETCH(int, status);
    TMemIniFile ini;
    ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("WaitTime"), wait);
    ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("StatusWindow"), status);
    const TNestkeepConfig c = ReadNestkeepConfig(ini);
    QTEST(c.WaitTime, "expectedWait");
    QTEST(c.StatusWindow, "expectedStatus");
}

void TestNestkeepMain::runOptions_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("onTop");
    QTest::addColumn<QString>("expected");
    QTest::newRow("close automatically") << 1 << 7 << false
                                         << " -prompt:delay -wait:7 -status:normal -hide -force";
    QTest::newRow("not visible except on errors")
        << 4 << 7 << false << " -prompt:silent -status:normal -hide -force";
    QTest::newRow("wait only on error") << 3 << 9 << true
                                        << " -prompt:error -wait:9 -status:ontop -hide -force";
    QTest::newRow("wait for prompt") << 0 << 9 << false << " -prompt:wait -status:normal -hide -force";
    QTest::newRow("not visible") << 2 << 9 << false << " -prompt:quiet -status:normal -hide -force";
    QTest::newRow("unknown counts as 1") << 9 << 3 << false
                                         << " -prompt:delay -wait:3 -status:normal -hide -force";
}

void TestNestkeepMain::runOptions()
{
    QFETCH(int, mode);
    QFETCH(int, seconds);
    QFETCH(bool, onTop);
    QTEST(BuildRunOptions(mode, seconds, onTop), "expected");
}

void TestNestkeepMain::commandLines()
{
    const QString options = BuildRunOptions(1, 7, false);
    QCOMPARE(BackupCommandLine(QStringLiteral("/opt/sv/sorvex"), QStringLiteral("/j/nk-a.buj"),
                               options),
             QStringLiteral("/opt/sv/sorvex /j/nk-a.buj -startapp:nestkeep") + options);
    const QString blanks = BackupCommandLine(QStringLiteral("/opt/s v/sorvex"),
                                             QStringLiteral("/j/nk-Work mail.buj"), options);
    QVERIFY(blanks.startsWith(QStringLiteral("\"/opt/s v/sorvex\" \"/j/nk-Work mail.buj\" ")));
    QCOMPARE(platform::splitCommandLine(blanks),
             (QStringList {"/opt/s v/sorvex", "/j/nk-Work mail.buj", "-startapp:nestkeep",
                           "-prompt:delay", "-wait:7", "-status:normal", "-hide", "-force"}));
    QCOMPARE(platform::splitCommandLine(
                 RestoreCommandLine(QStringLiteral("/s/sorvex"), QStringLiteral("/j/a b.rsj"))),
             (QStringList {"/s/sorvex", "/j/a b.rsj", "-hide", "-prompt:wait", "-restore"}));
}

void TestNestkeepMain::runResult_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("success") << 0 << "" << 0;
    QTest::newRow("errors during backup")
        << (ExitCodeFlag | 4) << "Error reported by Sorvane: " + TaskResultText(4) << 4;
    QTest::newRow("aborted") << (ExitCodeFlag | 5) << "Error reported by Sorvane: " + TaskResultText(5)
                             << 5;
    QTest::newRow("killed") << (ExitCodeFlag | (128 + SIGKILL))
                            << "Error reported by Sorvane: " + TaskResultText(128 + SIGKILL)
                            << 128 + SIGKILL;
    QTest::newRow("status unreadable") << ECHILD << "Error on executing Sorvane: "
                                           + platform::systemErrorText(ECHILD) << 1;
}

void TestNestkeepMain::runResult()
{
    QFETCH(int, result);
    QTEST(RunResultMessage(result), "message");
    QTEST(RunExitCode(result), "exitCode");
    // A restore's failure speaks of the restore.
    const QString restore = RunResultMessage(result, true);
    if ((result & 0xFF) == 4 && (result & ExitCodeFlag) != 0)
        QCOMPARE(restore, QStringLiteral("Error reported by Sorvane: Errors during restore!"));
    else if ((result & 0xFF) == 5 && (result & ExitCodeFlag) != 0)
        QCOMPARE(restore, QStringLiteral("Error reported by Sorvane: The restore was aborted by the user or due to an error!"));
    else
        QCOMPARE(restore, RunResultMessage(result));
}

void TestNestkeepMain::backupFormat_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("format");
    QTest::newRow("zip wins over plain") << QStringList {"prefs.js", "prefs.js.zip"} << 3;
    QTest::newRow("gzip") << QStringList {"prefs.js.gz"} << 1;
    QTest::newRow("encrypted gzip") << QStringList {"prefs.js.gze"} << 1;
    QTest::newRow("plain") << QStringList {"prefs.js"} << 0;
    QTest::newRow("none") << QStringList {"other.js"} << -1;
    QTest::newRow("folder named prefs.js") << QStringList {"prefs.js/x"} << -1;
}

void TestNestkeepMain::backupFormat()
{
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    for (const QString& file : files)
        QVERIFY(WriteFile(dir.filePath(file), "x"));
    QTEST(DetectBackupFormat(dir.path()), "format");
}

void TestNestkeepMain::backupPlace()
{
    // The folder the main program keeps a source's data in, as Unstow finds it too.
    QCOMPARE(ProfileBackupPlace(QStringLiteral("/b/"), QStringLiteral("Drv?"),
                                QStringLiteral("/home/u/.thunderbird/x.default")),
             QStringLiteral("/b/") + DriveDirName(QStringLiteral("Drv?"),
                                                  QStringLiteral("/home/u/.thunderbird/x.default"))
                 .chopped(1));
}

void TestNestkeepMain::clearTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("refused");
    const QString home = testRoots().home();
    const QString tb = home + QStringLiteral("/.thunderbird");
    const QString base = m_dir.path();
    QTest::newRow("root") << "/" << true;
    QTest::newRow("home") << home << true;
    QTest::newRow("above home") << QFileInfo(home).absolutePath() << true;
    QTest::newRow("client folder") << tb << true;
    QTest::newRow("profile folder") << tb + "/q8w7e6r5.default-release" << false;
    QTest::newRow("backup itself") << base + "/bk/Root/p" << true;
    QTest::newRow("inside backup") << base + "/bk/Root/p/sub" << true;
    QTest::newRow("holds backup") << base + "/bk" << true;
    QTest::newRow("link to home") << base + "/homelink" << true;
    QTest::newRow("other folder") << base + "/elsewhere" << false;
}

void TestNestkeepMain::clearTarget()
{
    QFETCH(QString, target);
    QFETCH(bool, refused);
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("bk/Root/p/sub"))));
    QFile::link(testRoots().home(), m_dir.filePath(QStringLiteral("homelink")));
    const QString why = ClearTargetRefusal(target, m_dir.filePath(QStringLiteral("bk/Root/p")),
                                           m_tb);
    QVERIFY2(why.isEmpty() != refused, qPrintable(why));
}

void TestNestkeepMain::backupRunHooks_data()
{
    QTest::addColumn<bool>("clientUsing");
    QTest::addColumn<bool>("unattended");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("calls");
    QTest::newRow("plain run") << false << false << false << "job record start";
    QTest::newRow("profile open, declined") << true << false << false << "confirm";
    QTest::newRow("profile open, confirmed") << true << false << true << "confirm job record start";
    QTest::newRow("profile open, unattended") << true << true << false << "log job record start";
}

void TestNestkeepMain::backupRunHooks()
{
    // The run needs no window: a job record in, hooks for everything it asks, the result out.
    QFETCH(bool, clientUsing);
    QFETCH(bool, unattended);
    QFETCH(bool, confirm);
    TBackupRun run;
    run.Job.Destination = m_dest;
    run.Job.MailDir = m_profile0;
    run.JobName = QStringLiteral("/j/nk-x.buj");
    run.SvPath = QStringLiteral("/s/sorvex");
    run.DisplayName = QStringLiteral("x");
    run.Destination = m_dest + QStringLiteral("/run");
    run.Options = QStringLiteral(" -hide");
    run.Unattended = unattended;
    run.ClientUsing = clientUsing;
    QStringList calls;
    QString commandLine;
    TBackupHooks hooks;
    hooks.Confirm = [&](const QString&) { calls << QStringLiteral("confirm"); return confirm; };
    hooks.ShowMessage = [&](const QString& Text) { calls << QStringLiteral("message ") + Text; };
    hooks.Log = [&](const QString&) { calls << QStringLiteral("log"); };
    hooks.WriteJob = [&](TBackupJob& Job) { calls << QStringLiteral("job"); return Job.MailDir == m_profile0; };
    hooks.WriteProfileInfo = [&](const QString& Dest) { calls << (Dest == run.Destination ? "record" : "record?"); };
    hooks.StartSorvex = [&](const QString& Line) { calls << QStringLiteral("start"); commandLine = Line; return 0; };
    const int result = RunProfileBackup(run, hooks);
    QTEST(calls.join(QLatin1Char(' ')), "calls");
    QCOMPARE(result, calls.contains(QStringLiteral("start")) ? 0 : -1);
    if (result == 0)
        QCOMPARE(commandLine, QStringLiteral("/s/sorvex /j/nk-x.buj -startapp:nestkeep -hide"));
}

void TestNestkeepMain::restoreRunHooks_data()
{
    QTest::addColumn<int>("result");  // of the main program
    QTest::addColumn<bool>("restored");
    QTest::addColumn<bool>("writes");  // the main program writes the profile's prefs.js
    QTest::newRow("reported success") << 0 << true << true;
    QTest::newRow("stopped half-way") << int(ExitCodeFlag | 4) << false << true;
    QTest::newRow("could not start") << ENOENT << false << true;
    QTest::newRow("reported success, restored nothing") << 0 << false << false;
}

void TestNestkeepMain::restoreRunHooks()
{
    QFETCH(int, result);
    QFETCH(bool, restored);
    QFETCH(bool, writes);
    const QString target = m_dir.filePath(QStringLiteral("hooked"));
    QDir(target).removeRecursively();
    QDir(target + QStringLiteral(".before-restore")).removeRecursively();
    QVERIFY(WriteFile(target + QStringLiteral("/prefs.js"), "old"));
    const QStringList before = Snapshot(target);
    TRestoreRun run;
    run.Job.Source = m_dir.filePath(QStringLiteral("backup"));
    run.Job.DestDir = target;
    run.Job.ClearDest = true;
    run.JobName = QStringLiteral("/j/nk-x.rsj");
    run.SvPath = QStringLiteral("/s/sorvex");
    QString stage;
    QStringList shown;
    TRestoreHooks hooks;
    hooks.ShowMessage = [&](const QString& Text) { shown << Text; };
    hooks.Inform = [&](const QString& Text) { shown << Text; };
    hooks.WriteJob = [&](const TRestoreJob& Job) { stage = Job.DestDir; return true; };
    // The main program writes what it restored, also when it then fails.
    hooks.StartSorvex = [&](const QString&) {
        if (writes)
            WriteFile(stage + QStringLiteral("/prefs.js"), "new");
        else
            WriteFile(stage + QStringLiteral("/Mail/partial"), "x");
        return result;
    };
    QCOMPARE(RunProfileRestore(run, hooks), restored);
    QVERIFY(stage.startsWith(target + QStringLiteral(".restoring-")));
    QVERIFY(!QFileInfo::exists(stage));
    if (restored) {
        QCOMPARE(ReadFile(target + QStringLiteral("/prefs.js")), QByteArray("new"));
        QCOMPARE(run.Kept, target + QStringLiteral(".before-restore"));
        QCOMPARE(Snapshot(run.Kept), before);
        QCOMPARE(shown.size(), 1);
    } else {
        QCOMPARE(Snapshot(target), before);
        // The hook that starts the main program tells of its failures; a run that wrote no
        // profile is told here.
        QCOMPARE(shown.size(), writes ? 0 : 1);
        if (!writes)
            QVERIFY2(shown.first().contains(QStringLiteral("no \"prefs.js\"")), qPrintable(shown.first()));
    }
}

void TestNestkeepMain::interruptedRestore_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArray>("prefs");  // what the target holds after the next start
    QTest::newRow("staged") << int(rsStaged) << QByteArray("old");
    QTest::newRow("restored") << int(rsRestored) << QByteArray("old");
    QTest::newRow("set aside, not yet swapped") << int(rsSetAside) << QByteArray("new");
    QTest::newRow("swapped") << int(rsSwapped) << QByteArray("new");
}

// The restore of interruptedRestore, killed at the step it names (SIGKILL: nothing is tidied).
void TestNestkeepMain::interruptedRestoreChild()
{
    const QString target = qEnvironmentVariable("NK_CUT_TARGET");
    if (target.isEmpty())
        QSKIP("runs inside interruptedRestore");
    const int step = qEnvironmentVariableIntValue("NK_CUT_STEP");
    TRestoreRun run;
    run.Job.Source = m_dir.filePath(QStringLiteral("backup"));
    run.Job.DestDir = target;
    run.Job.ClearDest = false;
    run.JobName = QStringLiteral("/j/nk-x.rsj");
    run.SvPath = QStringLiteral("/s/sorvex");
    run.RecordFolder = qEnvironmentVariable("NK_CUT_RECORD");
    QString stage;
    TRestoreHooks hooks;
    hooks.ShowMessage = [](const QString&) {};
    hooks.Inform = [](const QString&) {};
    hooks.WriteJob = [&](const TRestoreJob& Job) { stage = Job.DestDir; return true; };
    hooks.StartSorvex = [&](const QString&) {
        WriteFile(stage + QStringLiteral("/prefs.js"), "new");
        return 0;
    };
    hooks.Reached = [step](TRestoreStep Reached) {
        if (Reached == step)
            ::kill(::getpid(), SIGKILL);
    };
    RunProfileRestore(run, hooks);
    QFAIL("the step was never reached");
}

void TestNestkeepMain::interruptedRestore()
{
    QFETCH(int, step);
    QFETCH(QByteArray, prefs);
    const QString folder = m_dir.filePath(QStringLiteral("cut"));
    QDir(folder).removeRecursively();
    const QString target = folder + QStringLiteral("/profile");
    const QString record = folder + QStringLiteral("/tb");
    QVERIFY(QDir().mkpath(record));
    QVERIFY(WriteFile(target + QStringLiteral("/prefs.js"), "old"));
    QVERIFY(WriteFile(target + QStringLiteral("/Mail/Inbox"), QByteArray(100000, 'm')));
    const ChildResult child = runSelf(QStringLiteral("interruptedRestoreChild"),
                                      SelfRun {{},
                                               {QStringLiteral("NK_CUT_TARGET=") + target,
                                                QStringLiteral("NK_CUT_RECORD=") + record,
                                                QStringLiteral("NK_CUT_STEP=") + QString::number(step)},
                                               {},
                                               {}});
    QVERIFY2(child.exitCode == -1, qPrintable(child.output));
    const QStringList before = QDir(folder).entryList({QStringLiteral("profile.restoring-*")}, QDir::Dirs);
    QCOMPARE(before.size(), step == rsSwapped ? 0 : 1);

    // The next start tidies up, says so, and leaves the target a whole profile.
    TNestkeepSetup start;
    start.TbApp = record + QLatin1Char('/');
    const QStringList said = start.RecoverInterruptedWork();
    QCOMPARE(said.size(), 1);
    const QString message = said.first();
    QVERIFY2(message.startsWith(QStringLiteral("A restore of the mail data to \"%1\" was interrupted.").arg(target)),
             qPrintable(message));
    if (step == rsStaged || step == rsRestored)
        QVERIFY2(message.contains(QStringLiteral("was removed")) && message.contains(before.value(0)), qPrintable(message));
    QCOMPARE(ReadFile(target + QStringLiteral("/prefs.js")), prefs);
    QCOMPARE(QDir(folder).entryList({QStringLiteral("profile.restoring-*")}, QDir::Dirs), QStringList());
    QVERIFY(!QFileInfo::exists(RestoreRecordName(record)));
    QCOMPARE(RecoverInterruptedRestore(record), QString());
}

void TestNestkeepMain::restoreKeepsOneCopy()
{
    const QString target = m_dir.filePath(QStringLiteral("twice"));
    QDir(target).removeRecursively();
    QVERIFY(WriteFile(target + QStringLiteral("/prefs.js"), "first"));
    QVERIFY(WriteFile(target + QStringLiteral("/Mail/Inbox"), QByteArray(3000, 'm')));
    QString stage;
    QStringList shown;
    int round = 0;
    TRestoreHooks hooks;
    hooks.ShowMessage = [&](const QString& Text) { shown << Text; };
    hooks.Inform = [&](const QString& Text) { shown << Text; };
    hooks.WriteJob = [&](const TRestoreJob& Job) { stage = Job.DestDir; return true; };
    hooks.StartSorvex = [&](const QString&) {
        WriteFile(stage + QStringLiteral("/prefs.js"), QByteArray::number(++round));
        return 0;
    };
    for (int i = 0; i < 3; ++i) {
        TRestoreRun run;
        run.Job.Source = m_dir.filePath(QStringLiteral("backup"));
        run.Job.DestDir = target;
        run.JobName = QStringLiteral("/j/nk-x.rsj");
        run.SvPath = QStringLiteral("/s/sorvex");
        QVERIFY(RunProfileRestore(run, hooks));
        QCOMPARE(run.Kept, target + QStringLiteral(".before-restore"));
    }
    // One earlier copy, of the profile as the last restore found it, named with its size.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("twice.*")}, QDir::AllEntries),
             QStringList {QStringLiteral("twice.before-restore")});
    QCOMPARE(ReadFile(target + QStringLiteral(".before-restore/prefs.js")), QByteArray("2"));
    QCOMPARE(ReadFile(target + QStringLiteral("/prefs.js")), QByteArray("3"));
    QCOMPARE(shown.size(), 3);
    QVERIFY2(shown.last().contains(QStringLiteral("\"%1.before-restore\" (%2)")
                                       .arg(target, FormatSettingByteSize(3001))),
             qPrintable(shown.last()));
}

void TestNestkeepMain::restoreStageMessages_data()
{
    QTest::addColumn<QString>("where");  // "mount": the target is a mount point; "full": a
                                         // file system without room for a second copy
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QString>("message");
    QTest::newRow("an empty mount point") << "mount" << true << "it is a mount point, which a restore cannot replace";
    QTest::newRow("no room for a second copy") << "full" << false << "needs room for a second copy of it beside it: %1 more";
}

void TestNestkeepMain::restoreStageMessages()
{
    QFETCH(QString, where);
    QFETCH(bool, clear);
    QFETCH(QString, message);
    const QString mountPoint = m_dir.filePath(QStringLiteral("mnt"));
    TinyTmpfs disk(mountPoint, 256);
    QVERIFY2(disk.isMounted(), qPrintable(disk.reason()));
    QString target = mountPoint;
    const QByteArray big(150 * 1024, 'x');
    if (where == QStringLiteral("full")) {
        target = mountPoint + QStringLiteral("/profile");
        QVERIFY(WriteFile(target + QStringLiteral("/prefs.js"), "p"));
        QVERIFY(WriteFile(target + QStringLiteral("/Mail/Local Folders/Big"), big));
        message = message.arg(FormatSettingByteSize(big.size() + 1));
    }
    QStringList shown;
    TRestoreHooks hooks;
    hooks.ShowMessage = [&](const QString& Text) { shown << Text; };
    hooks.Inform = [&](const QString& Text) { shown << Text; };
    hooks.WriteJob = [](const TRestoreJob&) { return true; };
    hooks.StartSorvex = [](const QString&) { return 0; };
    TRestoreRun run;
    run.Job.Source = m_dir.filePath(QStringLiteral("backup"));
    run.Job.DestDir = target;
    run.Job.ClearDest = clear;
    QVERIFY(!RunProfileRestore(run, hooks));
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains(message), qPrintable(shown.first()));
    // Not the profile's own file, as if it were damaged.
    QVERIFY2(!shown.first().contains(QStringLiteral("Big")), qPrintable(shown.first()));
    QCOMPARE(QDir(mountPoint).entryList({QStringLiteral("*.restoring-*")}, QDir::Dirs), QStringList());
}

// ---- The window ----

void TestNestkeepMain::firstStartUsesDefaults()
{
    QFile::remove(m_ini);
    RecordingMessageService messages;
    auto form = OpenForm({QStringLiteral("default")});
    QString asked;
    form->Ask.BrowseFolder = [&](const QString& Title, const QString&, QString& Dir) {
        asked = Title;
        Dir = m_dest;
        return true;
    };
    form->show();
    QTRY_VERIFY(form->Ready());
    QCOMPARE(asked, QStringLiteral("Select destination directory"));
    QCOMPARE(form->MailProfile, QStringLiteral("default"));
    QCOMPARE(form->MailDir, m_tb + QStringLiteral("k3s9x2ab.default"));
    QCOMPARE(Control<QSpinBox>(form, "reWait")->value(), 5);
    QCOMPARE(Control<QComboBox>(form, "cbxStatus")->currentIndex(), 1);
    QVERIFY(Control<QCheckBox>(form, "cbCalendar")->isChecked());
    QCOMPARE(form->BuTaskName, JobName(QStringLiteral("default")));
    QVERIFY(Control<QLabel>(form, "laProg")->text().endsWith(QStringLiteral("User name: ") + GetLoginName()));
    form->close();
    // The settings file is made on closing; no job was changed, so none is written.
    auto ini = TUnicodeIniFile::CreateForRead(m_ini);
    QCOMPARE(ini->ReadString(QStringLiteral("Config"), QStringLiteral("BackupDirectory"), QString()),
             m_dest);
    QCOMPARE(ini->ReadString(QStringLiteral("Config"), QStringLiteral("MailProfile"), QString()),
             QStringLiteral("default"));
    QVERIFY(!QFileInfo::exists(JobName(QStringLiteral("default"))));
    QVERIFY(messages.messages.isEmpty());
}

void TestNestkeepMain::settingsRoundTrip()
{
    {
        auto form = ShownForm({QStringLiteral("default-release")});
        QVERIFY(form->Ready());
        Control<QSpinBox>(form, "reWait")->setValue(42);
        Control<QComboBox>(form, "cbxStatus")->setCurrentIndex(3);
        Control<QCheckBox>(form, "cbCalendar")->setChecked(false);
        form->ExcludedTypes = QStringLiteral("BAK");
        form->close();
    }
    auto form = ShownForm();
    QVERIFY(form->Ready());
    // The stored profile is used when it is listed and none was named.
    QCOMPARE(form->MailProfile, QStringLiteral("default-release"));
    QCOMPARE(Control<QSpinBox>(form, "reWait")->value(), 42);
    QCOMPARE(Control<QComboBox>(form, "cbxStatus")->currentIndex(), 3);
    QVERIFY(!Control<QCheckBox>(form, "cbCalendar")->isChecked());
    QCOMPARE(Control<QListWidget>(form, "lbExcludedTypes")->count(), 1);
    QVERIFY(!Control<QWidget>(form, "paStat")->isHidden());
    Control<QComboBox>(form, "cbxStatus")->setCurrentIndex(2);
    QVERIFY(Control<QWidget>(form, "paStat")->isHidden());
}

void TestNestkeepMain::backupRun_data()
{
    QTest::addColumn<int>("standInExit");
    QTest::addColumn<QString>("message");
    QTest::newRow("success") << 0 << "";
    QTest::newRow("errors") << 4 << "Error reported by Sorvane: " + TaskResultText(4);
}

void TestNestkeepMain::backupRun()
{
    QFETCH(int, standInExit);
    QFETCH(QString, message);
    qputenv(StandInExitVar, QByteArray::number(standInExit));
    RecordingMessageService messages;
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    Control<QComboBox>(form, "cbxStatus")->setCurrentIndex(1);
    Control<QSpinBox>(form, "reWait")->setValue(7);
    Control<QPushButton>(form, "bbBackup")->click();
    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 1);
    const QString job = JobName(QStringLiteral("default-release"));
    QCOMPARE(recordedArguments(records.first()),
             (QStringList {job, "-startapp:nestkeep", "-prompt:delay", "-wait:7",
                           "-status:normal", "-hide", "-force"}));
    const QJsonObject global = recordedSection(records.first(), QStringLiteral("Global"));
    QCOMPARE(global.value(QStringLiteral("Destination")).toString(), m_dest);
    QCOMPARE(recordedSection(records.first(), QStringLiteral("Dir000")).value(QStringLiteral("Source")).toString(),
             m_profile0);
    QCOMPARE(QFileInfo(job).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // The record tells a later restore where the profile lived.
    QCOMPARE(ReadProfileInfo(m_dest + QStringLiteral("/bu-profiles.ini"),
                             QStringLiteral("default-release")),
             m_profile0);
    QCOMPARE(messages.messages.isEmpty(), message.isEmpty());
    if (!message.isEmpty())
        QCOMPARE(messages.messages.first().text, message);
    QVERIFY(!form->Running());
    QVERIFY(Control<QPushButton>(form, "bbBackup")->isEnabled());
}

void TestNestkeepMain::destinationNotReachable_data()
{
    QTest::addColumn<QString>("destination");
    QTest::newRow("volume not mounted") << ":NO-SUCH-VOLUME-4711:/mail";
    QTest::newRow("relative") << "relative/mail";
}

void TestNestkeepMain::destinationNotReachable()
{
    QFETCH(QString, destination);
    RecordingMessageService messages;
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    Control<QLineEdit>(form, "leBackupDir")->clear();
    QTest::keyClicks(Control<QLineEdit>(form, "leBackupDir"), destination);
    QCOMPARE(form->DestDir, destination);
    const QString cwd = QDir::currentPath();
    Control<QPushButton>(form, "bbBackup")->click();
    QVERIFY(Records().isEmpty());
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY2(messages.messages.first().text.startsWith(
                 QStringLiteral("Destination: ") + TaskResultText(2)),
             qPrintable(messages.messages.first().text));
    QVERIFY(!QFileInfo::exists(cwd + QLatin1Char('/') + destination.section(QLatin1Char('/'), 0, 0)));
}

void TestNestkeepMain::actionsDisabledDuringRun()
{
    qputenv(StandInSleepVar, "1500");
    RecordingMessageService messages;
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    bool checked = false;
    QTimer::singleShot(300, form.get(), [&] {
        checked = true;
        QVERIFY(form->Running());
        QVERIFY(!Control<QPushButton>(form, "bbBackup")->isEnabled());
        QVERIFY(!Control<QPushButton>(form, "bbRestore")->isEnabled());
        // A second start and closing are refused while the first run is waited for.
        form->bbBackupClick();
        form->bbRestoreClick();
        form->close();
        QVERIFY(form->isVisible());
    });
    Control<QPushButton>(form, "bbBackup")->click();
    QVERIFY(checked);
    QCOMPARE(Records().size(), 1);
    QVERIFY(Control<QPushButton>(form, "bbBackup")->isEnabled());
    QVERIFY(messages.messages.isEmpty());
}

void TestNestkeepMain::closingWritesChangedJob()
{
    const QString job = JobName(QStringLiteral("default-release"));
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    QVERIFY(!form->Changed);
    Control<QCheckBox>(form, "cbNoComp")->click();
    QVERIFY(form->Changed);
    // Closed by the window manager, not by the quit button.
    form->close();
    QVERIFY(!form->Changed);
    auto ini = TUnicodeIniFile::CreateForRead(job);
    QCOMPARE(ini->ReadString(QStringLiteral("Global"), QStringLiteral("Compress"), QString()),
             QStringLiteral("0"));
}

void TestNestkeepMain::profileButton()
{
    RecordingMessageService messages;
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    Control<QCheckBox>(form, "cbNoComp")->click();
    whenModalOpens<TSelectProfileDialog>([](TSelectProfileDialog* dialog) {
        const auto items = dialog->lbProfiles->findItems(QStringLiteral("default"), Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        dialog->lbProfiles->setCurrentItem(items.first());
        dialog->OKBtn->click();
    });
    Control<QPushButton>(form, "bbProfile")->click();
    QCOMPARE(form->MailProfile, QStringLiteral("default"));
    QCOMPARE(form->BuTaskName, JobName(QStringLiteral("default")));
    QCOMPARE(form->MailDir, m_tb + QStringLiteral("k3s9x2ab.default"));
    // The change made for the profile shown before went into that profile's job.
    auto ini = TUnicodeIniFile::CreateForRead(JobName(QStringLiteral("default-release")));
    QCOMPARE(ini->ReadString(QStringLiteral("Global"), QStringLiteral("Compress"), QString()),
             QStringLiteral("0"));
    QVERIFY(messages.messages.isEmpty());
}

void TestNestkeepMain::moveButton()
{
    RecordingMessageService messages;
    const QString target = m_dir.filePath(QStringLiteral("moved-profile"));
    QDir(target).removeRecursively();
    QVERIFY(QDir().mkpath(target));
    const QString old = m_tb + QStringLiteral("k3s9x2ab.default");
    auto form = ShownForm({QStringLiteral("default")});
    QVERIFY(form->Ready());
    form->Ask.BrowseFolder = [&](const QString&, const QString&, QString& Dir) {
        Dir = target;
        return true;
    };
    Control<QPushButton>(form, "bbMove")->click();
    QCOMPARE(form->MailDir, target);
    QVERIFY(form->Changed);
    QVERIFY(QFileInfo(target + QStringLiteral("/prefs.js")).isFile());
    QVERIFY(QFileInfo(old).isDir());
    QVERIFY(ReadFile(m_tb + QStringLiteral("profiles.ini")).contains("Path=" + QFile::encodeName(target)));
    // Quitting writes the job for the new folder.
    QVERIFY(form->close());
    auto ini = TUnicodeIniFile::CreateForRead(JobName(QStringLiteral("default")));
    QCOMPARE(ini->ReadString(QStringLiteral("Dir000"), QStringLiteral("Source"), QString()), target);
    QVERIFY(QFile::rename(target + QStringLiteral("/prefs.js"), old + QStringLiteral("/prefs.js")));
}

void TestNestkeepMain::failedSaveKeepsChanged()
{
    RecordingMessageService messages;
    // A folder where the job file belongs: the save cannot replace it.
    const QString job = JobName(QStringLiteral("default-release"));
    QVERIFY(QDir().mkpath(job));
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    Control<QCheckBox>(form, "cbNoComp")->click();
    QVERIFY(!form->close());
    QVERIFY(form->Changed);
    QVERIFY(form->isVisible());
    QCOMPARE(messages.messages.size(), 2);
    QVERIFY(messages.messages.first().text.startsWith(
        QStringLiteral("Error saving task \"%1\"!").arg(job)));
    // Once the place is free the next close saves the job and closes.
    QVERIFY(QDir(job).removeRecursively());
    QVERIFY(form->close());
    QVERIFY(!form->Changed);
    QVERIFY(QFileInfo(job).isFile());
}

void TestNestkeepMain::passwordEntryIsCapped()
{
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    int maxLength = 0;
    QString hint;
    whenModalOpens<TNewPwdDialog>([&](TNewPwdDialog* dialog) {
        maxLength = dialog->edtPwd->maxLength();
        hint = dialog->edtPwd->placeholderText();
        QTest::keyClicks(dialog->edtPwd, QString(70, QLatin1Char('k')));
        QTest::keyClicks(dialog->edtRepPwd, QString(70, QLatin1Char('k')));
        dialog->OKBtn->click();
    });
    Control<TCheckGroupBox>(form, "gbEncrypt")->setChecked(true);
    form->gbEncryptClick();
    Control<QCheckBox>(form, "cbFixPwd")->click();
    QCOMPARE(maxLength, MaxCryptPasswordLength);
    QVERIFY2(hint.contains(QStringLiteral("64")), qPrintable(hint));
    QCOMPARE(form->CryptPwd, QString(64, QLatin1Char('k')));
    QVERIFY(Control<QPushButton>(form, "btnCryptPassword")->isEnabled());
}

void TestNestkeepMain::unticksFixedPassword()
{
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    int asked = 0;
    form->Ask.NewPassword = [&](const QString&, QString& Pwd) {
        ++asked;
        Pwd = QStringLiteral("secret-%1").arg(asked);
        return true;
    };
    Control<TCheckGroupBox>(form, "gbEncrypt")->setChecked(true);
    form->gbEncryptClick();
    Control<QCheckBox>(form, "cbFixPwd")->click();
    QCOMPARE(form->CryptPwd, QStringLiteral("secret-1"));
    Control<QCheckBox>(form, "cbFixPwd")->click();
    QVERIFY(form->CryptPwd.isEmpty());
    QVERIFY(!Control<QPushButton>(form, "btnCryptPassword")->isEnabled());
    Control<QCheckBox>(form, "cbFixPwd")->click();
    QCOMPARE(asked, 2);
    QCOMPARE(form->CryptPwd, QStringLiteral("secret-2"));
    form->Ask.NewPassword = [](const QString&, QString&) { return false; };
    Control<QCheckBox>(form, "cbFixPwd")->click();
    Control<QCheckBox>(form, "cbFixPwd")->click();
    QVERIFY(!Control<QCheckBox>(form, "cbFixPwd")->isChecked());
    QVERIFY(form->CryptPwd.isEmpty());
}

void TestNestkeepMain::mailDialogCancelled()
{
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    int opened = 0;
    form->Ask.EditMail = [&](TMailData&, int&) {
        ++opened;
        return false;
    };
    Control<QTabWidget>(form, "pcOptions")->setCurrentWidget(Control<QWidget>(form, "tsOptions"));
    Control<QCheckBox>(form, "cbMail")->click();
    QCOMPARE(opened, 1);
    QVERIFY(!Control<QCheckBox>(form, "cbMail")->isChecked());
    QCOMPARE(form->MailMode, int(mmNone));
    QVERIFY(form->Changed);
}

void TestNestkeepMain::unattendedInProcess_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("withSorvex");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("power");
    QTest::newRow("hybrid powers off")
        << QStringList {"default", "-force", "-end:hybrid"} << true << 0 << 1 << ""
        << QStringList {"release", "poweroff"};
    QTest::newRow("profile not listed: no action")
        << QStringList {"nobody", "-force", "-end:shutdown"} << true << 1 << 0
        << "Profile \"nobody\" not found!" << QStringList();
    QTest::newRow("no main program: message, then shut down")
        << QStringList {"default", "-force", "-end:shutdown"} << false << 1 << 0
        << "\"sorvex\" not found on this system!" << QStringList {"release", "poweroff"};
    QTest::newRow("lockdown locks first, then shuts down")
        << QStringList {"default", "-force", "-end:lockdown"} << true << 0 << 1 << ""
        << QStringList {"lock", "release", "poweroff"};
    QTest::newRow("default profile, suspend")
        << QStringList {"-force", "-suspend:standby"} << true << 0 << 1 << ""
        << QStringList {"release", "suspend"};
}

void TestNestkeepMain::unattendedInProcess()
{
    QFETCH(QStringList, args);
    QFETCH(bool, withSorvex);
    QFETCH(QString, message);
    RecordingMessageService messages;
    RecordingPowerActions power;
    const QByteArray path = qgetenv("PATH");
    if (!withSorvex)
        qputenv("PATH", "/usr/bin:/bin");
    // The main program is looked for at the start.
    TNestkeepSetup setup;
    LoadNestkeepSetup(QStringList {QStringLiteral("-ini:") + m_ini, QStringLiteral("-taskdir:") + m_jobs} + args,
                      setup);
    qputenv("PATH", path);
    const qsizetype widgets = QApplication::allWidgets().size();
    QTEST(RunNestkeepUnattended(setup, UnattendedBoxes(setup)), "exitCode");
    QCOMPARE(QApplication::allWidgets().size(), widgets);
    QTEST(int(Records().size()), "runs");
    QTEST(power.calls, "power");
    if (message.isEmpty()) {
        QVERIFY(messages.messages.isEmpty());
    } else {
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY2(messages.messages.first().text.endsWith(message),
                 qPrintable(messages.messages.first().text));
        // Also in the log the run's results are looked for in, as the job's log would be.
        const QString profile = args.first().startsWith(QLatin1Char('-')) ? QStringLiteral("default-release")
                                                                          : args.first();
        const QString log = GetLogFolder() + QStringLiteral("nk-") + profile + QStringLiteral(".log");
        QVERIFY2(QString::fromUtf8(ReadFile(log)).contains(QStringLiteral("  *** ") + message), qPrintable(log));
        QFile::remove(log);
    }
}

void TestNestkeepMain::unattendedProcess_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QByteArray>("exitVar");
    QTest::addColumn<QByteArray>("signalVar");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("scheduled");
    QTest::newRow("success") << "default-release" << QByteArray("0") << QByteArray() << 0 << false;
    QTest::newRow("task not found") << "default-release" << QByteArray("1") << QByteArray() << 1 << false;
    QTest::newRow("errors during backup") << "default-release" << QByteArray("4") << QByteArray() << 4 << false;
    QTest::newRow("killed by a signal") << "default-release" << QByteArray() << QByteArray("9")
                                        << 128 + 9 << false;
    QTest::newRow("profile not listed") << "nobody" << QByteArray("0") << QByteArray() << 1 << false;
    // A timer's firing on a platform that does not exist: a run that made the window (or
    // only the application object of widgets) could not start at all.
    QTest::newRow("scheduled, no such platform") << "default-release" << QByteArray("0") << QByteArray() << 0
                                                 << true;
    QTest::newRow("scheduled, no such platform, failed")
        << "default-release" << QByteArray("4") << QByteArray() << 4 << true;
}

void TestNestkeepMain::unattendedProcess()
{
    // As a scheduled task starts it: no display, nobody to answer.
    QFETCH(QString, profile);
    QFETCH(QByteArray, exitVar);
    QFETCH(QByteArray, signalVar);
    QFETCH(int, exitCode);
    QFETCH(bool, scheduled);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (scheduled) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("sorvane-no-such-platform"));
        environment.insert(QString::fromLatin1(ScheduledRunVariable), QStringLiteral("test-task"));
    }
    if (!exitVar.isEmpty())
        environment.insert(QString::fromLatin1(StandInExitVar), QString::fromLatin1(exitVar));
    if (!signalVar.isEmpty())
        environment.insert(QString::fromLatin1(StandInSignalVar), QString::fromLatin1(signalVar));
    QProcess process;
    process.setProcessEnvironment(environment);
    const QString dated = m_dest + QStringLiteral("/%date%");
    process.start(QStringLiteral(SORVANE_NESTKEEP),
                  {profile, QStringLiteral("-force"), QStringLiteral("-ini:") + m_ini,
                   QStringLiteral("-taskdir:") + m_jobs, QStringLiteral("-backupdir:") + dated});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray errors = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == exitCode, errors.constData());
    const QList<QJsonObject> records = Records();
    if (profile == QLatin1String("nobody")) {
        QVERIFY(records.isEmpty());
        QVERIFY2(errors.contains("Profile \"nobody\" not found!"), errors.constData());
        return;
    }
    QCOMPARE(records.size(), 1);
    // Nobody is there: the failure is said on standard error at once.
    if (exitCode != 0)
        QVERIFY2(errors.contains("Error reported by Sorvane: "), errors.constData());
    const QString job = JobName(profile);
    QCOMPARE(recordedArguments(records.first()),
             (QStringList {job, "-startapp:nestkeep", "-prompt:delay", "-wait:5",
                           "-status:normal", "-hide", "-force"}));
    // The override is kept in the job; the dated folder holds the profile record.
    auto ini = TUnicodeIniFile::CreateForRead(job);
    QCOMPARE(ini->ReadString(QStringLiteral("Global"), QStringLiteral("Destination"), QString()),
             dated);
    const QString folder = ExpandDatePlaceholders(dated, 1);
    QVERIFY2(QFileInfo(folder + QStringLiteral("/bu-profiles.ini")).isFile(), qPrintable(folder));
}

void TestNestkeepMain::iniOptionNameLiesInSettingsFolder_data()
{
    QTest::addColumn<QString>("name");  // the value of "-ini"
    QTest::addColumn<QString>("file");  // made in the settings folder; empty: none
    QTest::addColumn<QString>("warned");  // the file the start warns of; empty: no warning
    QTest::newRow("bare name") << "nk-bare" << "nk-bare.ini" << "";
    QTest::newRow("bare name with extension") << "nk-ext.ini" << "nk-ext.ini" << "";
    QTest::newRow("bare name, no such file") << "nk-none" << "" << "nk-none.ini";
}

// A bare "-ini" name is a file in the settings folder, and the start's check of it looks there,
// not in the current folder.
void TestNestkeepMain::iniOptionNameLiesInSettingsFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(QString, warned);
    const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Sorvex6/");
    QVERIFY(QDir().mkpath(settings));
    if (!file.isEmpty()) {
        QFile ini(settings + file);
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Config]\r\nWaitTime=5\r\n");
    }
    QTemporaryDir elsewhere;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(elsewhere.path());
    process.start(QStringLiteral(SORVANE_NESTKEEP),
                  {QStringLiteral("nobody"), QStringLiteral("-force"), QStringLiteral("-ini:") + name});
    QVERIFY(process.waitForFinished(60000));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(errors.contains(QStringLiteral("Profile \"nobody\" not found!")), qPrintable(errors));
    QVERIFY2(!errors.contains(elsewhere.path()), qPrintable(errors));
    if (warned.isEmpty())
        QVERIFY2(!errors.contains(QStringLiteral("does not exist")), qPrintable(errors));
    else
        QVERIFY2(errors.contains(QStringLiteral("\"%1\" does not exist").arg(settings + warned)), qPrintable(errors));
    if (!file.isEmpty())
        QVERIFY(QFile::remove(settings + file));
}

void TestNestkeepMain::restoreResult_data()
{
    QTest::addColumn<int>("standInExit");
    QTest::addColumn<bool>("pointed");
    QTest::addColumn<bool>("slash");  // the browser gives the folder with a trailing "/"
    QTest::newRow("success points the client at the target") << 0 << true << false;
    QTest::newRow("folder chosen with a trailing slash") << 0 << true << true;
    QTest::newRow("failure leaves profiles.ini alone") << 4 << false << false;
    QTest::newRow("aborted leaves profiles.ini alone") << 5 << false << false;
}

void TestNestkeepMain::restoreResult()
{
    QFETCH(int, standInExit);
    QFETCH(bool, pointed);
    QFETCH(bool, slash);
    RecordingMessageService messages;
    const QString backup = WriteProfileBackup();
    QVERIFY(!backup.isEmpty());
    const QString target = m_dir.filePath(QStringLiteral("restored"));
    QDir(target).removeRecursively();
    for (const QString& left : QDir(m_dir.path()).entryList({QStringLiteral("restored.*")}, QDir::Dirs))
        QDir(m_dir.filePath(left)).removeRecursively();
    QVERIFY(QDir().mkpath(target));
    const QByteArray before = ReadFile(m_tb + QStringLiteral("profiles.ini"));

    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    form->Ask.BrowseFolder = [&](const QString&, const QString&, QString& Dir) {
        Dir = slash ? target + QLatin1Char('/') : target;
        return true;
    };
    form->Ask.SelectOption = [](const QString&, const QString&, const QStringList&,
                                const QString&, int) { return 0; };  // "Other directory"
    qputenv(StandInExitVar, QByteArray::number(standInExit));
    qputenv(StandInRestoreFilesVar, "-1");
    form->bbRestoreClick();
    qunsetenv(StandInRestoreFilesVar);
    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 1);
    const QString rsj = RestoreJobName(JobName(QStringLiteral("default-release")));
    QCOMPARE(recordedArguments(records.first()),
             (QStringList {rsj, "-hide", "-prompt:wait", "-restore"}));
    const QJsonObject restore = recordedSection(records.first(), QStringLiteral("Restore"));
    QCOMPARE(restore.value(QStringLiteral("Source")).toString(), backup);
    // Restored beside the target, which is replaced only after success.
    QVERIFY2(restore.value(QStringLiteral("DestDir")).toString().startsWith(target + QStringLiteral(".restoring-")),
             qPrintable(restore.value(QStringLiteral("DestDir")).toString()));
    QCOMPARE(restore.value(QStringLiteral("ClearDest")).toString(), QStringLiteral("0"));
    QCOMPARE(restore.value(QStringLiteral("UnCompress")).toString(), QStringLiteral("0"));
    const QByteArray after = ReadFile(m_tb + QStringLiteral("profiles.ini"));
    if (pointed) {
        QVERIFY(after.contains("Path=" + QFile::encodeName(target) + "\n"));
        QCOMPARE(form->MailDir, target);
        QVERIFY(form->Changed);
        // The folder is the profile now: private, as the client makes its profiles, though
        // it was made open to all.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        // It held nothing before: nothing is kept beside it, and nothing is said to be.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("restored.*")}, QDir::Dirs), QStringList());
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.first().text, QStringLiteral("Mail data restored to \"%1\".").arg(target));
        // The next restore finds the configuration as it was recorded.
        QCOMPARE(ReadProfileInfo(m_dest + QStringLiteral("/bu-profiles.ini"), QStringLiteral("default-release")),
                 m_profile0);
        form->RecordProfileFolder(m_dest);
        QCOMPARE(ReadProfileInfo(m_dest + QStringLiteral("/bu-profiles.ini"), QStringLiteral("default-release")),
                 target);
    } else {
        QCOMPARE(after, before);
        QCOMPARE(form->MailDir, m_profile0);
    }
}

void TestNestkeepMain::restoreClearRefused_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("clear");
    QTest::newRow("home") << testRoots().home() << true;
    QTest::newRow("client folder") << m_tb << true;
    QTest::newRow("above the backup") << m_dest << true;
    // Without clearing the folder would still be set aside whole for the swap.
    QTest::newRow("home, not cleared") << testRoots().home() << false;
}

void TestNestkeepMain::restoreClearRefused()
{
    QFETCH(QString, target);
    QFETCH(bool, clear);
    RecordingMessageService messages;
    const QString backup = WriteProfileBackup();
    QVERIFY(!backup.isEmpty());
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    form->Ask.BrowseFolder = [&](const QString&, const QString&, QString& Dir) {
        Dir = target;
        return true;
    };
    int asked = 0;
    // "Other directory", then "Continue" with "Clear directory completely" ticked or not.
    form->Ask.SelectOption = [&](const QString&, const QString&, const QStringList&,
                                 const QString&, int) { return asked++ == 0 ? 0 : 1 | (clear ? 0x100 : 0); };
    form->bbRestoreClick();
    QCOMPARE(asked, 2);
    QVERIFY(Records().isEmpty());
    QVERIFY(!QFileInfo::exists(RestoreJobName(JobName(QStringLiteral("default-release")))));
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY2(messages.messages.first().text.startsWith(QStringLiteral("Cannot restore to")),
             qPrintable(messages.messages.first().text));
}

void TestNestkeepMain::restoreCancelledInBrowser()
{
    RecordingMessageService messages;
    const QString backup = WriteProfileBackup();
    QVERIFY(!backup.isEmpty());
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    int browsed = 0;
    form->Ask.BrowseFolder = [&](const QString&, const QString&, QString&) {
        ++browsed;
        return false;
    };
    form->Ask.SelectOption = [](const QString&, const QString&, const QStringList&,
                                const QString&, int) { return 0; };
    form->bbRestoreClick();
    QCOMPARE(browsed, 1);
    // The recorded path matches and the backup is there: nothing was asked before.
    QVERIFY(messages.messages.isEmpty());
    QVERIFY(!QFileInfo::exists(RestoreJobName(JobName(QStringLiteral("default-release")))));
    QVERIFY(Records().isEmpty());
}

void TestNestkeepMain::restoreFromChosenFolder()
{
    RecordingMessageService messages;
    const QString empty = m_dir.filePath(QStringLiteral("nothing-here"));
    const QString chosen = m_dir.filePath(QStringLiteral("old-backup"));
    QVERIFY(QDir().mkpath(empty));
    QVERIFY(WriteFile(chosen + QStringLiteral("/prefs.js.gz"), "x"));
    const QByteArray before = ReadFile(m_tb + QStringLiteral("profiles.ini"));
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    QStringList offered {empty, chosen};
    form->Ask.BrowseFolder = [&](const QString&, const QString&, QString& Dir) {
        if (offered.isEmpty())
            return false;
        Dir = offered.takeFirst();
        return true;
    };
    QString option;
    form->Ask.SelectOption = [&](const QString&, const QString&, const QStringList&,
                                 const QString& Option, int) {
        option = Option;
        return 1;  // "Continue", the box unticked
    };
    form->bbRestoreClick();
    QVERIFY(offered.isEmpty());
    QCOMPARE(option, QStringLiteral("Clear mail profile completely prior to restoring"));
    // No record in the destination: asked (Yes), then a folder without data is refused; at
    // the end where the profile's old data were kept.
    QCOMPARE(messages.messages.size(), 3);
    QVERIFY(messages.messages.at(0).text.startsWith(
        QStringLiteral("Could not find backup information for selected profile!")));
    QCOMPARE(messages.messages.at(1).text,
             QStringLiteral("No Thunderbird data found in \"%1\"!").arg(empty));
    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 1);
    const QJsonObject restore = recordedSection(records.first(), QStringLiteral("Restore"));
    QCOMPARE(restore.value(QStringLiteral("Source")).toString(), chosen);
    QVERIFY(restore.value(QStringLiteral("DestDir")).toString().startsWith(m_profile0 + QStringLiteral(".restoring-")));
    QCOMPARE(restore.value(QStringLiteral("UnCompress")).toString(), QStringLiteral("1"));
    QCOMPARE(ReadFile(m_tb + QStringLiteral("profiles.ini")), before);
}

// F11 names the focused control in the suite's hint box: a radio button by its group.
void TestNestkeepMain::f11ShowsTheSuitesHint()
{
    RecordingMessageService boxes;
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    QApplication::setActiveWindow(form.get());
    Control<QTabWidget>(form, "pcOptions")->setCurrentWidget(Control<QWidget>(form, "tsSettings"));
    Control<QRadioButton>(form, "rbLogShort")->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Control<QRadioButton>(form, "rbLogShort")));
    boxes.messages.clear();
    QTest::keyClick(Control<QRadioButton>(form, "rbLogShort"), Qt::Key_F11);
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().type, mtCustom);
    QCOMPARE(boxes.messages.first().text, QStringLiteral("Log file"));
}

void TestNestkeepMain::restoreKeepsProfile_data()
{
    QTest::addColumn<QByteArray>("files");  // how many files the main program restores
    QTest::addColumn<bool>("clear");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("fails half-way, clearing") << QByteArray("1") << true << false;
    QTest::newRow("fails half-way, keeping") << QByteArray("1") << false << false;
    QTest::newRow("completes, clearing") << QByteArray("-1") << true << true;
    QTest::newRow("completes, keeping") << QByteArray("-1") << false << true;
}

void TestNestkeepMain::restoreKeepsProfile()
{
    QFETCH(QByteArray, files);
    QFETCH(bool, clear);
    QFETCH(bool, succeeds);
    RecordingMessageService messages;
    const QString backup = WriteProfileBackup();
    QVERIFY(!backup.isEmpty());
    QVERIFY(WriteFile(backup + QStringLiteral("/Mail/Local Folders/Inbox"), "restored mail"));
    // The live profile as the client leaves it.
    QVERIFY(WriteFile(m_profile0 + QStringLiteral("/Mail/Local Folders/Inbox"), "live mail"));
    QVERIFY(WriteFile(m_profile0 + QStringLiteral("/abook.sqlite-wal"), "address book"));
    QVERIFY(WriteFile(m_profile0 + QStringLiteral("/.parentlock"), QByteArray()));
    QCOMPARE(::chmod(QFile::encodeName(m_profile0).constData(), 0700), 0);
    const QStringList before = Snapshot(m_profile0);

    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    form->Ask.SelectOption = [clear](const QString&, const QString&, const QStringList&, const QString&, int) {
        return 1 | (clear ? 0x100 : 0);  // "Continue"
    };
    qputenv(StandInRestoreFilesVar, files);
    form->bbRestoreClick();
    qunsetenv(StandInRestoreFilesVar);
    QCOMPARE(Records().size(), 1);
    if (!succeeds) {
        QCOMPARE(Snapshot(m_profile0), before);
        QCOMPARE(RestoreLeftovers(m_tb), QStringList());
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY(messages.messages.first().text.startsWith(QStringLiteral("Error reported by Sorvane")));
    } else {
        const QString kept = m_profile0 + QStringLiteral(".before-restore");
        QCOMPARE(Snapshot(kept), before);
        QCOMPARE(ReadFile(m_profile0 + QStringLiteral("/prefs.js")), QByteArray("x"));
        QCOMPARE(ReadFile(m_profile0 + QStringLiteral("/Mail/Local Folders/Inbox")), QByteArray("restored mail"));
        QCOMPARE(QFileInfo::exists(m_profile0 + QStringLiteral("/abook.sqlite-wal")), !clear);
        QCOMPARE(Snapshot(m_profile0).first(), QStringLiteral(". 700"));
        QCOMPARE(RestoreLeftovers(m_tb), QStringList {QFileInfo(kept).fileName()});
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY2(messages.messages.first().text.contains(kept), qPrintable(messages.messages.first().text));
        QVERIFY(QDir(kept).removeRecursively());
    }
    QCOMPARE(form->MailDir, m_profile0);
    // The profile as the other tests expect it.
    QVERIFY(QDir(m_profile0).removeRecursively());
    QVERIFY(WriteFile(m_profile0 + QStringLiteral("/prefs.js"), "user_pref(\"a\", 1);\n"));
}

void TestNestkeepMain::backupWhileLocked_data()
{
    QTest::addColumn<bool>("locked");      // the client holds the profile's lock
    QTest::addColumn<bool>("unattended");
    QTest::addColumn<int>("answer");       // to the warning
    QTest::addColumn<int>("runs");
    QTest::newRow("locked, declined") << true << false << int(mrNo) << 0;
    QTest::newRow("locked, backed up anyway") << true << false << int(mrYes) << 1;
    QTest::newRow("lock file left after a crash") << false << false << int(mrNo) << 1;
    QTest::newRow("locked, unattended: a log line") << true << true << int(mrNo) << 1;
}

void TestNestkeepMain::backupWhileLocked()
{
    QFETCH(bool, locked);
    QFETCH(bool, unattended);
    QFETCH(int, answer);
    QFETCH(int, runs);
    QVERIFY(WriteFile(m_profile0 + QStringLiteral("/.parentlock"), QByteArray()));
    std::unique_ptr<LockHolder> holder;
    if (locked) {
        holder = std::make_unique<LockHolder>(m_profile0 + QStringLiteral("/.parentlock"));
        QVERIFY(holder->locked());
    }
    SetMailClientRunningCheck({});  // the client's own lock decides
    RecordingMessageService messages;
    messages.answer = TModalResult(answer);
    const QString warning = QStringLiteral("Thunderbird is running with profile");
    const QString log = GetLogFolder() + QStringLiteral("nk-default-release.log");
    QFile::remove(log);
    if (unattended) {
        QCOMPARE(RunUnattended({QStringLiteral("default-release")}), 0);
        QVERIFY(messages.messages.isEmpty());
        QVERIFY2(QString::fromUtf8(ReadFile(log)).contains(warning), qPrintable(log));
    } else {
        auto form = ShownForm({QStringLiteral("default-release")});
        QVERIFY(form->Ready());
        form->bbBackupClick();
        QCOMPARE(messages.messages.size(), locked ? 1 : 0);
        if (locked)
            QVERIFY2(messages.messages.first().text.startsWith(warning), qPrintable(messages.messages.first().text));
    }
    SetMailClientRunningCheck([](const QStringList&) { return false; });
    holder.reset();
    QFile::remove(m_profile0 + QStringLiteral("/.parentlock"));
    const QList<QJsonObject> records = Records();
    QCOMPARE(int(records.size()), runs);
    // The write-ahead logs of the client's databases are backed up.
    if (runs > 0)
        QVERIFY(!recordedSection(records.first(), QStringLiteral("Dir000"))
                     .value(QStringLiteral("Exclude")).toString().contains(QStringLiteral("SQLITE-WAL"), Qt::CaseInsensitive));
}

void TestNestkeepMain::recordFileErrorUnattended()
{
    // The record file cannot be written: the backup goes on, and nobody has to close a box.
    QVERIFY(QDir().mkpath(m_dest + QStringLiteral("/bu-profiles.ini")));
    RecordingMessageService messages;
    const QString log = GetLogFolder() + QStringLiteral("nk-default-release.log");
    QFile::remove(log);
    QCOMPARE(RunUnattended({QStringLiteral("default-release")}), 0);
    QCOMPARE(Records().size(), 1);
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY(messages.messages.first().text.contains(QStringLiteral("bu-profiles.ini")));
    QVERIFY2(QString::fromUtf8(ReadFile(log)).contains(QStringLiteral("bu-profiles.ini")), qPrintable(log));
}

void TestNestkeepMain::damagedJobSaid_data()
{
    QTest::addColumn<QByteArray>("cut");   // what is done to a sound job's bytes
    QTest::newRow("cut in a character") << QByteArray("odd");
    QTest::newRow("cut in a line") << QByteArray("line");
    QTest::newRow("no Global") << QByteArray("global");
    QTest::newRow("over the size cap") << QByteArray("large");
}

QByteArray TestNestkeepMain::WriteDamagedJob(const QString& Job, const QByteArray& Cut)
{
    TBackupJob settings;
    settings.Destination = m_dest;
    settings.MailDir = m_profile0;
    QString error, reason;
    if (!WriteBackupJob(Job, settings, false, {}, error, reason))
        return QByteArray();
    QByteArray bytes = ReadFile(Job);
    if (Cut == "odd")
        bytes.chop(1);
    else if (Cut == "line")
        bytes = bytes.left(bytes.indexOf(QByteArray("D\0e\0s\0t\0", 8)) + 4);
    else if (Cut == "global")
        bytes.replace(QByteArray("[\0G\0l\0o\0b\0a\0l\0]\0", 16), QByteArray("[\0G\0o\0n\0e\0]\0", 12));
    else
        bytes.append(QByteArray(MaxIniFileSize + 2 - bytes.size(), ' '));
    return WriteFile(Job, bytes) ? bytes : QByteArray();
}

void TestNestkeepMain::damagedJobSaid()
{
    QFETCH(QByteArray, cut);
    const QString job = JobName(QStringLiteral("default-release"));
    QVERIFY(!WriteDamagedJob(job, cut).isEmpty());
    RecordingMessageService messages;
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY2(messages.messages.first().text.startsWith(
                 QStringLiteral("The backup task \"%1\" could not be read whole:").arg(job)),
             qPrintable(messages.messages.first().text));
    QFile::remove(job + QStringLiteral(".damaged"));
}

void TestNestkeepMain::damagedJobKeptUnattended_data()
{
    damagedJobSaid_data();
}

// Rebuilt from the settings, the job would lose its mail settings and its password: it is
// kept beside as it was, said, and nothing runs.
void TestNestkeepMain::damagedJobKeptUnattended()
{
    QFETCH(QByteArray, cut);
    const QString job = JobName(QStringLiteral("default-release"));
    const QString copy = job + QStringLiteral(".damaged");
    QFile::remove(copy);
    const QByteArray bytes = WriteDamagedJob(job, cut);
    QVERIFY(!bytes.isEmpty());
    RecordingMessageService messages;
    QCOMPARE(RunUnattended({QStringLiteral("default-release")}), 1);
    QVERIFY(Records().isEmpty());
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY2(messages.messages.first().text.contains(
                 QStringLiteral("The backup task \"%1\" could not be read whole:").arg(job)),
             qPrintable(messages.messages.first().text));
    QVERIFY2(messages.messages.first().text.contains(copy), qPrintable(messages.messages.first().text));
    QVERIFY(ReadFile(job) == bytes);
    QVERIFY(ReadFile(copy) == bytes);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(copy).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QFile::remove(copy);
    QFile::remove(job);
}

void TestNestkeepMain::unattendedTakesInstallDefault()
{
    // The client starts the profile its install section names; installs.ini is gone.
    QVERIFY(QFile::remove(m_tb + QStringLiteral("installs.ini")));
    RecordingMessageService messages;
    QCOMPARE(RunUnattended({}), 0);
    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(recordedSection(records.first(), QStringLiteral("Dir000")).value(QStringLiteral("Source")).toString(),
             m_profile0);
}

void TestNestkeepMain::unattendedRefusedProfile()
{
    QVERIFY(WriteFile(m_tb + QStringLiteral("profiles.ini"),
                      QByteArray(ProfilesIni) + "\n[Profile2]\nName=evil\nIsRelative=1\nPath=../../../etc\n"));
    RecordingMessageService messages;
    QCOMPARE(RunUnattended({QStringLiteral("evil")}), 1);
    QVERIFY(Records().isEmpty());
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY2(messages.messages.first().text.contains(QStringLiteral("Profile \"evil\" refused: ")),
             qPrintable(messages.messages.first().text));
    QVERIFY(messages.messages.first().text.contains(QStringLiteral("../../../etc")));
}

// The test mail of the window's mail settings over TLS, as an installed program sends it: the
// TLS files lie in <prefix>/share/sorvane, not beside the program in <prefix>/bin. This
// executable runs again from such a place, as the program does.
void TestNestkeepMain::testMailWithTls()
{
    static const char PortVar[] = "NESTKEEP_TEST_SMTP_PORT";
    if (const QByteArray port = qgetenv(PortVar); !port.isEmpty()) {
        // The installed copy: the window's mailer sends.
        auto form = OpenForm();
        TmMailer& mailer = *form->mMailer;
        mailer.Host = QStringLiteral("localhost");
        mailer.Port = quint16(port.toUInt());
        mailer.SetSecureTransfer(stImplicit);
        mailer.From = {QStringLiteral("Nestkeep"), QStringLiteral("backup@example.test")};
        mailer.SetRecipientsText(QStringLiteral("ann@example.test"));
        mailer.Subject = QStringLiteral("Test");
        mailer.AddToBody(QStringLiteral("Hello"));
        mailer.SetTimeout(15000);
        const bool sent = mailer.Send();
        QStringList errors;
        for (const TSendError& error : mailer.ErrorList())
            errors << error.ErrMsg;
        QVERIFY2(sent, qPrintable(errors.join(QLatin1Char('\n'))));
        return;
    }
    QVERIFY2(!smtpPython().isEmpty(), "python3-aiosmtpd is needed (setup.sh installs it)");
    const TestCertificates& certificates = testCertificates();
    QVERIFY2(certificates.ok, qPrintable(certificates.error));
    SmtpTestServer server;
    SmtpTestServer::Options options;
    options.mode = QStringLiteral("implicit");
    QVERIFY2(server.start(options), qPrintable(server.error()));
    const QString prefix = testRoots().root() + QStringLiteral("/installed");
    const QString tls = prefix + QStringLiteral("/share/sorvane/");
    QVERIFY(QDir().mkpath(prefix + QStringLiteral("/bin")));
    QVERIFY(QDir().mkpath(tls));
    const QString copy = prefix + QStringLiteral("/bin/") + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY(QFile::exists(copy) || QFile::copy(QCoreApplication::applicationFilePath(), copy));
    // The test server's root in place of the build's, whose key is gone; the build's client
    // certificate and key as they are.
    const QString built = QStringLiteral(SORVANE_BUILD_DIR "/share/sorvane/");
    for (const char* name : {MailRootCertName, MailCertName, MailKeyName})
        QFile::remove(tls + QLatin1String(name));
    QVERIFY(QFile::copy(certificates.caPem, tls + QLatin1String(MailRootCertName)));
    QVERIFY(QFile::copy(built + QLatin1String(MailCertName), tls + QLatin1String(MailCertName)));
    QVERIFY(QFile::copy(built + QLatin1String(MailKeyName), tls + QLatin1String(MailKeyName)));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(PortVar), QString::number(server.port()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(copy, {QStringLiteral("testMailWithTls")});
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    QCOMPARE(server.messageCount(), 1);
    QVERIFY(server.messageFacts(1).value(QStringLiteral("tls")).toBool());
}

// The main window on an 800 × 600 screen, every page of its options.
void TestNestkeepMain::fitsSmallScreen()
{
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    for (int page = 0; page < Control<QTabWidget>(form, "pcOptions")->count(); ++page) {
        Control<QTabWidget>(form, "pcOptions")->setCurrentIndex(page);
        QCoreApplication::processEvents();
        const QString problem = screenFitProblem(form.get());
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("page %1: ").arg(page) + problem));
    }
}

// A move to another file system killed while it copied: the window's start undoes it and
// says so before it shows the profile.
void TestNestkeepMain::startTellsOfCutMove()
{
    const QString target = m_dir.filePath(QStringLiteral("moved-away"));
    QVERIFY(WriteFile(target + QStringLiteral("/prefs.js"), "half a copy"));
    TMoveRecord record;
    record.Profile = QStringLiteral("default-release");
    record.Source = m_profile0;
    record.Target = target;
    record.Names = {QStringLiteral("prefs.js")};
    record.Copied = true;
    QCOMPARE(WriteMoveRecord(m_tb, record), 0);
    RecordingMessageService messages;
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    QVERIFY(!messages.messages.isEmpty());
    QVERIFY2(messages.messages.first().text.contains(QStringLiteral("The move was undone")),
             qPrintable(messages.messages.first().text));
    QVERIFY(!QFileInfo::exists(MoveRecordName(m_tb)));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/prefs.js")));
    QCOMPARE(ReadFile(m_profile0 + QStringLiteral("/prefs.js")), QByteArray("user_pref(\"a\", 1);\n"));
    QCOMPARE(form->MailDir, m_profile0);
}

// A stage that a restore killed before restores were recorded left beside the profile.
void TestNestkeepMain::startRemovesUnrecordedStage()
{
    const QString stage = m_profile0 + QStringLiteral(".restoring-Ab12Cd");
    QVERIFY(WriteFile(stage + QStringLiteral("/Mail/Inbox"), QByteArray(2048, 'm')));
    RecordingMessageService messages;
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    QVERIFY(!messages.messages.isEmpty());
    const QString text = messages.messages.first().text;
    QVERIFY2(text.contains(QStringLiteral("was interrupted earlier")) && text.contains(stage)
                 && text.contains(FormatSettingByteSize(2048)),
             qPrintable(text));
    QVERIFY(!QFileInfo::exists(stage));
    QCOMPARE(ReadFile(m_profile0 + QStringLiteral("/prefs.js")), QByteArray("user_pref(\"a\", 1);\n"));
}

// The run's log linked to what is no regular file: a FIFO nobody reads neither holds the run
// nor is replaced, and a device takes the lines.
void TestNestkeepMain::unattendedLogOfNoRegularFile_data()
{
    QTest::addColumn<bool>("device");
    QTest::newRow("a FIFO nobody reads") << false;
    QTest::newRow("a device") << true;
}

void TestNestkeepMain::unattendedLogOfNoRegularFile()
{
    QFETCH(bool, device);
    QTemporaryDir dir;
    const QString node = dir.filePath(QStringLiteral("node"));
    // A twin of /dev/null.
    QCOMPARE(device ? sorvane::test::makeCharDevice(node, 1, 3) : sorvane::test::makeFifo(node), 0);
    TNestkeepSetup setup;
    setup.LogDir = dir.filePath(QStringLiteral("logs")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(setup.LogDir));
    const QString log = setup.UnattendedLogName();
    QVERIFY(QFile::link(node, log));
    struct stat before {};
    QCOMPARE(::lstat(QFile::encodeName(node).constData(), &before), 0);
    setup.WriteUnattendedLog(QStringLiteral("a note"));
    struct stat after {};
    QCOMPARE(::lstat(QFile::encodeName(node).constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_rdev, before.st_rdev);
    QVERIFY(QFileInfo(log).isSymLink());
}

SORVANE_TEST_MAIN(TestNestkeepMain)
#include "tst_NestkeepMain.moc"
