#include "apps/runwarden/StarterMain.h"

#include "apps/runwarden/AppDlg.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/ProgramStart.h"
#include "common/SvUtils.h"
#include "dialogs/InputString.h"
#include "dialogs/ShowMemo.h"
#include "common/WinShell.h"
#include "schedule/ShortcutDlg.h"
#include "tests/support/FakeTool.h"
#include "schedule/tests/FakeTaskHost.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/RecordingPowerActions.h"
#include "tests/support/SmtpTestServer.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/DeviceNodes.h"
#include "tests/support/TestAccounts.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XvfbDisplay.h"
#include "dialogs/PwdDlg.h"
#include "platform/UserProcess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::test;

namespace {

QString WriteFile(const QString& Path, const QByteArray& Bytes)
{
    QFile File(Path);
    if (File.open(QIODevice::WriteOnly | QIODevice::Truncate))
        File.write(Bytes);
    return Path;
}

QByteArray ReadFile(const QString& Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// The argument list of a command line as the start splits it.
QStringList Args(const QString& CommandLine)
{
    return platform::splitCommandLine(CommandLine);
}

QString ArgValue(const QStringList& Arguments, const QString& Option)
{
    for (const QString& A : Arguments)
        if (A.startsWith(Option + QLatin1Char(':')))
            return A.mid(Option.size() + 1);
    return QStringLiteral("<none>");
}

// A job for the stand-in: its record goes to Record, it ends with Exit.
QString StandInJob(const QString& Folder, const QString& Name, const QString& Record, int Exit,
                   int SleepMs = 0)
{
    const QString Path = Folder + QLatin1Char('/') + Name;
    WriteFile(Path, QStringLiteral("[StandIn]\nRecord=%1\nExitCode=%2\nSleepMs=%3\n")
                        .arg(Record).arg(Exit).arg(SleepMs)
                        .toUtf8());
    ::chmod(QFile::encodeName(Path).constData(), 0644);
    return Path;
}

const QDateTime Start(QDate(2026, 3, 14), QTime(9, 26, 5));
const QDateTime End(QDate(2026, 3, 14), QTime(9, 27, 40));

}  // namespace

class TestStarterMain : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void readSettings();
    void writeSettings();
    void deletedGroupLeavesNothing();
    void savedFileIsPrivate();
    void newGroupDefaults();
    void groupNames_data();
    void groupNames();
    void iniName_data();
    void iniName();
    void taskLogName_data();
    void taskLogName();

    void startCommand_data();
    void startCommand();
    void parallelSteps_data();
    void parallelSteps();
    void sequentialSteps();
    void editCommand();
    void resultTexts_data();
    void resultTexts();

    void commandLine_data();
    void commandLine();
    void logLines_data();
    void logLines();
    void mailBody_data();
    void mailBody();
    void runLogAppends();
    void runLogOfNoRegularFile_data();
    void runLogOfNoRegularFile();

    // Real runs of the stand-in as the test account (root: runuser).
    void parallelRun();
    void sequentialRun_data();
    void sequentialRun();
    void noCheckedJob();
    void loginResults();
    void loginResultsUnprivileged_data();
    void loginResultsUnprivileged();
    void unattendedRun();
    void unattendedMail();
    void unattendedWithoutMainProgram();
    void unattendedLockScreen_data();
    void unattendedLockScreen();
    void unattendedNobodyToAsk();
    void unattendedNobodyToAskUnprivileged_data();
    void unattendedNobodyToAskUnprivileged();
    void unattendedTermOnWayland();
    void unattendedBuildsNoWidget_data();
    void unattendedBuildsNoWidget();
    void unattendedRunMakesNoWidget();
    void unattendedErrorsOnStandardError_data();
    void unattendedErrorsOnStandardError();
    void unattendedLogNotWritten();
    void programGetsAccountShell();

    // The display shared with the other account only from its login to the end of the run.
    void displayAccess();
    void displayAccessUnprivileged();
    void displayShareKilledUnprivileged();
    void displayShareGroupKilledUnprivileged();

    // The window, offscreen.
    void windowShowsSettings();
    void newGroupKeepsVisibleEdits();
    void removingEveryGroupLeavesOne();
    void delayControls();
    void closingSaves();
    void showsItsLog();
    void desktopShortcut();
    void damagedSettingsKept();
    void tasksNeedAScheduler();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TestAccounts> m_accounts;
    QString m_record;
    TTaskProperties RunnableGroup(const QStringList& Jobs, bool Parallel) const;
    std::unique_ptr<TMainForm> ShownWindow(const QString& Name);
};

void TestStarterMain::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    InitLocaleFormats();
    if (geteuid() == 0) {
        m_accounts = std::make_unique<TestAccounts>();
        QVERIFY2(m_accounts->create("Pw-of-the-target", standInProgram()),
                 qPrintable(m_accounts->error()));
    }
}

void TestStarterMain::cleanupTestCase()
{
    m_accounts.reset();
}

// ---- The settings file

namespace {

const char* const FixtureIni =
    "[Config]\n"
    "Top=40\nLeft=50\n"
    "LastTask=Second\n"
    "TaskCount=2\n"
    "[Mail]\n"
    "SMTP=mail.example.org\nRecipients=\n Enabled=1\n"
    "[Task00]\n"
    "Description=First\nUsername=CORP\\bob\nPasswordPrompt=0\nCount=3\n"
    "TaskFile00=%1\nTaskFile01=#%2\nTaskFile02=/media/absent-disk/job.buj\n"
    "StartDelay=10\nStatusWindow=3\nParallel=1\n"
    "[Task01]\n"
    "Username=alice\nPlaySound=0\nCount=0\n"
    "[Task02]\n"
    "Description=Stale\nPassword=xyz\n";

// Reads FixtureIni into Ini and S, with its two job files written into Dir; returns the
// second (its name holds a blank).
QString ReadFixture(const QTemporaryDir& Dir, TMemIniFile& Ini, TStarterSettings& S)
{
    const QString JobA = WriteFile(Dir.filePath(QStringLiteral("a.buj")), "[Global]\n");
    const QString JobB = WriteFile(Dir.filePath(QStringLiteral("b b.buj")), "[Global]\n");
    Ini.SetText(QString::fromLatin1(FixtureIni).arg(JobA, JobB));
    ReadStarterSettings(Ini, S, false);
    return JobB;
}

}  // namespace

void TestStarterMain::readSettings()
{
    TMemIniFile Ini;
    TStarterSettings S;
    const QString JobB = ReadFixture(m_dir, Ini, S);
    QCOMPARE(int(S.Groups.size()), 2);  // the stale Task02 is not a group
    QCOMPARE(S.LastTask, QStringLiteral("Second"));
    QCOMPARE(*S.Pos, QPoint(50, 40));
    // Enabled without recipients cannot mail.
    QVERIFY(!S.Mail.Enabled);
    QCOMPARE(S.Mail.Sender, QStringLiteral("Runwarden"));
    const TTaskProperties& A = *S.Groups[0];
    QCOMPARE(A.Desc, QStringLiteral("First"));
    QCOMPARE(A.User, QStringLiteral("CORP\\bob"));
    QVERIFY(!A.PwdPrompt);
    QVERIFY(A.Pwd.isEmpty());
    QCOMPARE(A.TaskCount(), 3);
    QVERIFY(A.IsChecked(0));
    QVERIFY(!A.IsChecked(1));
    QCOMPARE(A.TaskFile(1), JobB);
    // The job on the unplugged disk is kept, and known to be missing.
    QCOMPARE(A.TaskFile(2), QStringLiteral("/media/absent-disk/job.buj"));
    QVERIFY(IsTaskFileMissing(A.TaskFile(2)));
    QVERIFY(A.PlaySound);  // key missing: true
    QCOMPARE(A.StartDelay, 10);
    QCOMPARE(A.Status, int(swWaitOnError));
    QVERIFY(A.ParProc);
    const TTaskProperties& B = *S.Groups[1];
    QCOMPARE(B.Desc, QStringLiteral("Task01"));  // no name: the section's
    QVERIFY(!B.PlaySound);
    QVERIFY(B.PwdPrompt);

    // A group named on the command line wins over LastTask.
    TStarterSettings Named;
    ReadStarterSettings(Ini, Named, true);
    QVERIFY(Named.LastTask.isEmpty());
}

void TestStarterMain::writeSettings()
{
    TMemIniFile Ini;
    TStarterSettings S;
    const QString JobB = ReadFixture(m_dir, Ini, S);
    S.Groups[1]->Pwd = QStringLiteral("Sesame \"open\"");
    WriteStarterSettings(Ini, S);
    QCOMPARE(Ini.ReadString("Task00", "TaskFile01", QString()), QLatin1Char('#') + JobB);
    QCOMPARE(Ini.ReadString("Task00", "TaskFile02", QString()), QStringLiteral("/media/absent-disk/job.buj"));
    QCOMPARE(Ini.ReadString("Task01", "Description", QString()), QStringLiteral("Task01"));
    QVERIFY(!Ini.SectionExists("Task02"));
    QVERIFY(!Ini.Text().contains(QStringLiteral("Sesame")));
    QVERIFY(!Ini.SectionExists("Global"));

    // Read back: the same groups, the password decrypted.
    TStarterSettings Again;
    ReadStarterSettings(Ini, Again, false);
    QCOMPARE(int(Again.Groups.size()), 2);
    QCOMPARE(Again.Groups[1]->Pwd, QStringLiteral("Sesame \"open\""));
    QCOMPARE(Again.Groups[0]->Tasks, S.Groups[0]->Tasks);
}

void TestStarterMain::deletedGroupLeavesNothing()
{
    TStarterSettings S;
    for (const char* Name : {"One", "Two", "Three"}) {
        auto G = std::make_unique<TTaskProperties>(QString::fromLatin1(Name));
        G->Pwd = QStringLiteral("secret-") + QString::fromLatin1(Name);
        S.Groups.push_back(std::move(G));
    }
    TMemIniFile Ini;
    WriteStarterSettings(Ini, S);
    const QString Stored = Ini.ReadString("Task02", "Password", QString());
    QVERIFY(!Stored.isEmpty());
    S.Groups.erase(S.Groups.begin() + 1);
    WriteStarterSettings(Ini, S);
    QCOMPARE(Ini.ReadInteger("Config", "TaskCount", 0), 2);
    QCOMPARE(Ini.ReadString("Task01", "Description", QString()), QStringLiteral("Three"));
    QVERIFY(!Ini.SectionExists("Task02"));
    QVERIFY(!Ini.Text().contains(Stored));
}

void TestStarterMain::savedFileIsPrivate()
{
    const QString Name = m_dir.filePath(QStringLiteral("Runwarden.ini"));
    TStarterSettings S;
    S.Groups.push_back(std::make_unique<TTaskProperties>(QStringLiteral("G")));
    S.Groups[0]->Pwd = QStringLiteral("pw");
    SaveStarterSettings(Name, S);
    struct stat St {};
    QCOMPARE(::stat(QFile::encodeName(Name).constData(), &St), 0);
    QCOMPARE(int(St.st_mode & 0777), 0600);
    // Made readable by hand (copied, restored): private again when the passwords are stored,
    // those of the groups and the mail's alike.
    for (const bool MailOnly : {false, true}) {
        QCOMPARE(::chmod(QFile::encodeName(Name).constData(), 0644), 0);
        S.Groups[0]->Pwd = MailOnly ? QString() : QStringLiteral("pw");
        S.Mail.Password = MailOnly ? QStringLiteral("mail pw") : QString();
        SaveStarterSettings(Name, S);
        QCOMPARE(::stat(QFile::encodeName(Name).constData(), &St), 0);
        QCOMPARE(int(St.st_mode & 0777), 0600);
    }
    // UTF-16 with its byte-order mark, read back by python as the outside reader.
    const QByteArray Bytes = ReadFile(Name);
    QVERIFY(Bytes.startsWith("\xff\xfe"));
    QProcess Python;
    Python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import configparser,sys; c=configparser.ConfigParser(); "
                                 "c.read_string(open(sys.argv[1],encoding='utf-16').read()); "
                                 "print(c['Config']['TaskCount'], c['Task00']['Description'])"),
                  Name});
    QVERIFY(Python.waitForFinished(30000));
    QCOMPARE(Python.readAllStandardOutput().trimmed(), QByteArray("1 G"));
}

void TestStarterMain::newGroupDefaults()
{
    const TTaskProperties G(QStringLiteral("New"));
    QVERIFY(!G.PlaySound);
    QVERIFY(G.PwdPrompt);
    QCOMPARE(G.Delay, 5);
    QCOMPARE(G.Status, int(swAutoClose));
    QCOMPARE(G.TaskCount(), 0);
}

void TestStarterMain::groupNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "Nightly" << true;
    QTest::newRow("blank inside") << "Night run" << true;
    QTest::newRow("empty") << "  " << false;
    QTest::newRow("quote") << "a\"b" << false;
    QTest::newRow("comma") << "a,b" << false;
    QTest::newRow("minus first") << "-force" << false;
    QTest::newRow("slash first") << "/etc" << false;
    QTest::newRow("minus inside") << "a-b" << true;
}

void TestStarterMain::groupNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QCOMPARE(GroupNameProblem(name).isEmpty(), accepted);
}

void TestStarterMain::iniName_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("iniPath");
    QTest::newRow("none") << "" << "/set/Runwarden.ini" << "/set/" << "";
    QTest::newRow("folder with slash") << "/data/rw/" << "/data/rw/Runwarden.ini" << "/data/rw/" << "/data/rw/";
    QTest::newRow("folder without extension") << "/data/rw" << "/data/rw/Runwarden.ini" << "/data/rw/" << "/data/rw/";
    QTest::newRow("full file") << "/data/x/other.ini" << "/data/x/other.ini" << "/data/x/" << "/data/x/";
    QTest::newRow("name only") << "other" << "/default/other.ini" << "/set/" << "";
    QTest::newRow("name with extension") << "o.cfg" << "/default/o.cfg" << "/set/" << "";
}

void TestStarterMain::iniName()
{
    QFETCH(QString, option);
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QFETCH(QString, iniPath);
    ProgramName = QStringLiteral("Runwarden");
    QString Settings = QStringLiteral("/set/");
    QString Path;
    QCOMPARE(StarterIniName(option, QStringLiteral("/default/"), Settings, Path), file);
    QCOMPARE(Settings, folder);
    QCOMPARE(Path, iniPath);
}

void TestStarterMain::taskLogName_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("logName");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("groupFolder");
    // GROUP: the group's log folder, SUITE: the suite's, DATE: today as the log names write it
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty name") << "my job.buj" << "" << "" << true << "GROUP/sorvex.log";
    QTest::newRow("task name") << "my job.buj" << "%TaskName%-run.log" << "" << true << "GROUP/my job-run.log";
    QTest::newRow("job named like the placeholder") << "%taskname%.buj" << "%taskname%.log" << "" << true
                                                    << "GROUP/%taskname%.log";
    QTest::newRow("date") << "my job.buj" << "%date%.log" << "" << true << "GROUP/DATE.log";
    QTest::newRow("no group folder") << "my job.buj" << "x.log" << "" << false << "SUITE/x.log";
    QTest::newRow("full path") << "my job.buj" << "/var/log/x.log" << "" << true << "/var/log/x.log";
    QTest::newRow("dest on absent volume") << "my job.buj" << "%dest%/x.log" << ":NO-SUCH-LABEL-RW:/b" << true
                                           << "%dest%/x.log";
    QTest::newRow("dest present") << "my job.buj" << "%dest%/x.log" << "/srv/backup" << true
                                  << "/srv/backup/x.log";
}

void TestStarterMain::taskLogName()
{
    QFETCH(QString, job);
    QFETCH(QString, logName);
    QFETCH(QString, destination);
    QFETCH(bool, groupFolder);
    QFETCH(QString, expected);
    const QString Group = m_dir.filePath(groupFolder ? QStringLiteral("glogs") : QStringLiteral("absent"));
    if (groupFolder)
        QDir().mkpath(Group);
    const QString Job = WriteFile(m_dir.filePath(job), QStringLiteral("[Global]\nLogName=%1\nDestination=%2\n")
                                                           .arg(logName, destination)
                                                           .toUtf8());
    QString Want = expected;
    Want.replace(QStringLiteral("GROUP"), Group);
    Want.replace(QStringLiteral("SUITE/"), GetLogFolder());
    Want.replace(QStringLiteral("DATE"), QDate::currentDate().toString(Qt::ISODate));
    QCOMPARE(ResolveTaskLogName(Job, Group), Want);
    QVERIFY(ResolveTaskLogName(m_dir.filePath(QStringLiteral("gone.buj")), Group).isEmpty());
}

// ---- Commands

void TestStarterMain::startCommand_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("logDir");
    QTest::addColumn<bool>("noSplash");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<bool>("runAs");
    QTest::addColumn<QString>("iniPath");
    QTest::addColumn<QStringList>("expected");
    const QString Sv = QStringLiteral("/opt/sorvane suite/sorvex");
    QTest::newRow("status 0") << 0 << "" << false << true << false << ""
                              << QStringList {Sv, "-startapp:runwarden", "-prompt:quiet", "-force", "-noaction"};
    QTest::newRow("status 1 waits") << 1 << "" << false << true << false << ""
                                    << QStringList {Sv, "-startapp:runwarden", "-prompt:delay", "-wait:5", "-force", "-noaction"};
    QTest::newRow("status 2") << 2 << "" << false << true << false << ""
                              << QStringList {Sv, "-startapp:runwarden", "-prompt:wait", "-force", "-noaction"};
    QTest::newRow("status 3 waits") << 3 << "" << false << true << false << ""
                                    << QStringList {Sv, "-startapp:runwarden", "-prompt:error", "-wait:5", "-force", "-noaction"};
    QTest::newRow("status 4") << 4 << "" << false << true << false << ""
                              << QStringList {Sv, "-startapp:runwarden", "-prompt:silent", "-force", "-noaction"};
    QTest::newRow("all options") << 0 << "/logs/a b" << true << false << true << "/cfg/"
                                 << QStringList {Sv, "-startapp:runwarden", "-prompt:quiet", "-ini:/cfg/",
                                                 "-logdir:/logs/a b", "-hide", "-nosound", "-elevate",
                                                 "-force", "-noaction"};
}

void TestStarterMain::startCommand()
{
    QFETCH(int, status);
    QFETCH(QString, logDir);
    QFETCH(bool, noSplash);
    QFETCH(bool, sound);
    QFETCH(bool, runAs);
    QFETCH(QString, iniPath);
    QFETCH(QStringList, expected);
    TTaskProperties G(QStringLiteral("G"));
    G.Status = status;
    G.AltLogDir = logDir;
    G.NoSplash = noSplash;
    G.PlaySound = sound;
    G.RunAs = runAs;
    const QString Line = BuildStartCommand(G, QStringLiteral("/opt/sorvane suite/sorvex"), iniPath);
    // The path with a blank is quoted in the text and whole again as an argument.
    QVERIFY(Line.startsWith(QStringLiteral("\"/opt/sorvane suite/sorvex\" ")));
    QCOMPARE(Args(Line), expected);
}

void TestStarterMain::parallelSteps_data()
{
    QTest::addColumn<QList<bool>>("checked");
    QTest::addColumn<int>("startDelay");
    QTest::addColumn<QStringList>("delays");
    QTest::addColumn<QStringList>("instances");
    QTest::newRow("three checked, delay 10") << QList<bool> {true, true, true} << 10
                                             << QStringList {"<none>", "10", "20"} << QStringList {"1", "2", "3"};
    QTest::newRow("first unchecked") << QList<bool> {false, true, true} << 10
                                     << QStringList {"10", "20"} << QStringList {"2", "3"};
    QTest::newRow("no delay") << QList<bool> {true, false, true} << 0
                              << QStringList {"<none>", "<none>"} << QStringList {"1", "3"};
}

void TestStarterMain::parallelSteps()
{
    QFETCH(QList<bool>, checked);
    QFETCH(int, startDelay);
    QFETCH(QStringList, delays);
    QFETCH(QStringList, instances);
    TTaskProperties G(QStringLiteral("G"));
    G.StartDelay = startDelay;
    for (int I = 0; I < checked.size(); ++I)
        G.AddTask(QStringLiteral("/jobs/job %1.buj").arg(I), checked.at(I));
    const QList<TStartStep> Steps = ParallelSteps(G, QStringLiteral("/sv/sorvex -force"));
    QCOMPARE(Steps.size(), delays.size());
    for (int I = 0; I < Steps.size(); ++I) {
        const QStringList A = Args(Steps.at(I).CommandLine);
        QCOMPARE(ArgValue(A, "-delay"), delays.at(I));
        QCOMPARE(ArgValue(A, "-xinst"), instances.at(I));
        QCOMPARE(A.filter(QStringLiteral("-delay")).size(), delays.at(I) == "<none>" ? 0 : 1);
        QCOMPARE(A.last(), Steps.at(I).Path);
    }
}

void TestStarterMain::sequentialSteps()
{
    TTaskProperties G(QStringLiteral("G"));
    G.AddTask(QStringLiteral("/jobs/a.buj"), true);
    G.AddTask(QStringLiteral("/jobs/b.buj"), false);
    G.AddTask(QStringLiteral("/jobs/c \"d\".buj"), true);
    const QList<TStartStep> Steps = SequentialSteps(G, QStringLiteral("/sv/sorvex -force"));
    QCOMPARE(Steps.size(), 1);
    QCOMPARE(Args(Steps.first().CommandLine),
             (QStringList {"/sv/sorvex", "-force", "/jobs/a.buj", "/jobs/c \"d\".buj"}));
    G.SetChecked(0, false);
    G.SetChecked(2, false);
    QVERIFY(SequentialSteps(G, QStringLiteral("/sv/sorvex")).isEmpty());
}

void TestStarterMain::editCommand()
{
    TTaskProperties G(QStringLiteral("G"));
    G.AltLogDir = QStringLiteral("/logs");
    QCOMPARE(Args(EditCommand(G, QStringLiteral("/sv/sorvex"), QStringLiteral("/jobs/my job.buj"))),
             (QStringList {"/sv/sorvex", "-startapp:runwarden", "-logdir:/logs", "/jobs/my job.buj", "-edit"}));
}

void TestStarterMain::resultTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("code 4") << ReportedErrorText(4) << "Error reported by Sorvane: Errors during backup!";
    QTest::newRow("code 1") << ReportedErrorText(1) << "Error reported by Sorvane: Task not found!";
    QTest::newRow("start") << StartErrorText("su: Authentication failure")
                           << "Error on starting Sorvane: su: Authentication failure";
    QTest::newRow("app") << AppStartErrorText("x") << "Error starting application: x";
    QTest::newRow("no tasks") << NoTasksText() << "No backup tasks specified!";
    QTest::newRow("task line") << TaskLine("/j/a.buj") << "      Backup task: /j/a.buj";
    QTest::newRow("error line") << ErrorLine("x") << "  *** x";
}

void TestStarterMain::resultTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestStarterMain::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    // force term writeLog prompt lock dark down suspend | groups | ini
    QTest::newRow("abbreviations") << QStringList {"/f", "-t", "Daily"} << "F T - - - - 0 0 |Daily|";
    QTest::newRow("l alone locks") << QStringList {"-l", "G"} << "- - - - L - 0 0 |G|";
    QTest::newRow("logmode empty") << QStringList {"-logmode:", "G"} << "- - W - - - 0 0 |G|";
    QTest::newRow("logmode 0") << QStringList {"-logmode:0", "G"} << "- - - - - - 0 0 |G|";
    QTest::newRow("logmode word") << QStringList {"-logmode", "G"} << "- - W - - - 0 0 |G|";
    QTest::newRow("lockdown") << QStringList {"-end:lockdown"} << "- - - - L - 2 0 ||";
    QTest::newRow("end words") << QStringList {"-end:logoff", "-end:bogus"} << "- - - - - - 3 0 ||";
    QTest::newRow("poweroff") << QStringList {"-END:POWEROFF"} << "- - - - - - 1 0 ||";
    QTest::newRow("suspend") << QStringList {"-suspend:hibernate", "-p", "-d"} << "- - - P - D 0 2 ||";
    QTest::newRow("groups repeat") << QStringList {"A", "B b", "A"} << "- - - - - - 0 0 |A,B b,A|";
    QTest::newRow("other options ignored") << QStringList {"-erractions:3", "-lang:de", "G"} << "- - - - - - 0 0 |G|";
    QTest::newRow("ini") << QStringList {"-ini:/x/y/", "G"} << "- - - - - - 0 0 |G|/x/y/";
    QTest::newRow("absolute path is a name") << QStringList {"/home/x"} << "- - - - - - 0 0 |/home/x|";
}

void TestStarterMain::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    const TStarterCommand C = ParseStarterCommand(args);
    const QString Seen = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 |%9|")
                             .arg(C.Force ? "F" : "-", C.TermProgs ? "T" : "-", C.WriteLog ? "W" : "-",
                                  C.ActPrompt ? "P" : "-", C.LockScreen ? "L" : "-", C.UseDarkMode ? "D" : "-")
                             .arg(int(C.LogOffMode))
                             .arg(int(C.SuspendMode))
                             .arg(ConfigListText(C.Groups))
                         + C.IniOption;
    QCOMPARE(Seen, expected);
}

void TestStarterMain::logLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("program") << ProgramLine("Runwarden", " (64 bit)", "Version 4.4.0.1")
                             << "Runwarden (64 bit) (Version 4.4.0.1)";
    QTest::newRow("start") << StartLine(Start) << "  ==> Start: 03/14/2026 09:26:05 am";
    QTest::newRow("group") << GroupInfoText("Nightly", "CORP\\bob")
                           << "  ->  Backup group: Nightly - User name: CORP\\bob";
    QTest::newRow("unknown group") << UnknownGroupLine("Weekly") << "  *** Unknown group: Weekly";
    QTest::newRow("cancelled") << CanceledLine() << "  *** Canceled by user";
    QTest::newRow("end") << EndLine(End) << "  ==> End: 03/14/2026 09:27:40 am";
    QTest::newRow("shutdown") << AnnouncementText(dmShutdown, smNone) << "The system will be shut down!";
    QTest::newRow("restart") << AnnouncementText(dmRestart, smNone) << "The system will be restarted!";
    QTest::newRow("log-off wins over standby") << AnnouncementText(dmLogOff, smStandby)
                                               << "The user will be logged off!";
    QTest::newRow("standby") << AnnouncementText(dmNone, smStandby) << "The system will enter the standby state!";
    QTest::newRow("hibernate") << AnnouncementText(dmNone, smHibernate)
                               << "The system will enter the hibernate state!";
    QTest::newRow("power off announces nothing") << AnnouncementText(dmPowerOff, smNone) << QString();
}

void TestStarterMain::logLines()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(line, expected);
}

void TestStarterMain::mailBody_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("fromName");
    QTest::addColumn<QString>("fromAddress");
    QTest::newRow("one") << 1 << "backup@example.org" << "Runwarden error report 1 error:" << "Runwarden"
                         << "backup@example.org";
    QTest::newRow("many") << 12000 << "Backup robot" << "Runwarden error report 12,000 errors:"
                          << "Backup robot" << "reply@example.org";
}

void TestStarterMain::mailBody()
{
    QFETCH(int, count);
    QFETCH(QString, sender);
    QFETCH(QString, firstLine);
    QFETCH(QString, fromName);
    QFETCH(QString, fromAddress);
    TStarterMailData M;
    M.Sender = sender;
    M.ReplyTo = QStringLiteral("reply@example.org");
    const TErrorMail Mail = BuildErrorMail(M, {QStringLiteral("line 1"), QStringLiteral("line 2")}, count);
    QCOMPARE(Mail.Subject, QStringLiteral("Runwarden error report"));
    QCOMPARE(Mail.Body, (QStringList {firstLine, QString(), "line 1", "line 2"}));
    QCOMPARE(Mail.From.Name, fromName);
    QCOMPARE(Mail.From.Address, fromAddress);
}

void TestStarterMain::runLogAppends()
{
    const QString Log = m_dir.filePath(QStringLiteral("run.log"));
    QFile::remove(Log);
    QVERIFY(AppendRunLog(Log, {"a", "ü"}, 0).isEmpty());
    QVERIFY(AppendRunLog(Log, {"b"}, 0).isEmpty());
    QCOMPARE(ReadFile(Log), QByteArray("a\r\n\xc3\xbc\r\n\r\nb\r\n\r\n"));
    struct stat St {};
    QCOMPARE(::stat(QFile::encodeName(Log).constData(), &St), 0);
    QCOMPARE(int(St.st_mode & 0777), 0600);
    // A folder in the log's place cannot be written: the reason comes back.
    QVERIFY(!AppendRunLog(m_dir.path(), {"x"}, 0).isEmpty());
}

// ---- Real runs

TTaskProperties TestStarterMain::RunnableGroup(const QStringList& Jobs, bool Parallel) const
{
    TTaskProperties G(QStringLiteral("Nightly"));
    G.User = TestAccounts::target();
    G.ParProc = Parallel;
    for (const QString& Job : Jobs)
        G.AddTask(Job, true);
    return G;
}

void TestStarterMain::parallelRun()
{
    if (!m_accounts)
        QSKIP("needs root for the test accounts");
    const QString Folder = TestAccounts::shared();
    const QString Record = Folder + QStringLiteral("/parallel.jsonl");
    QFile::remove(Record);
    TTaskProperties G = RunnableGroup({}, true);
    G.AddTask(StandInJob(Folder, "p0.buj", Record, 0), false);
    G.AddTask(StandInJob(Folder, "p 1.buj", Record, 0), true);
    G.AddTask(StandInJob(Folder, "p2.buj", Record, 4), true);
    G.StartDelay = 10;
    G.Status = swAutoClose;
    QStringList Log;
    int Errors = 0;
    TRunContext C;
    C.Interactive = false;
    C.SvPath = TestAccounts::program(QStringLiteral("sorvex"));
    C.Log = &Log;
    C.ErrCount = &Errors;
    QVERIFY(RunGroup(G, C));
    const QList<QJsonObject> Records = readStandInRecords(Record);
    QCOMPARE(Records.size(), 2);
    QMap<QString, QStringList> ByJob;
    for (const QJsonObject& R : Records) {
        QCOMPARE(R.value("user").toString(), TestAccounts::target());
        QCOMPARE(R.value("cwd").toString(), QStringLiteral("/home/") + TestAccounts::target());
        ByJob.insert(R.value("job").toString(), recordedArguments(R));
    }
    const QStringList One = ByJob.value(Folder + QStringLiteral("/p 1.buj"));
    QCOMPARE(ArgValue(One, "-delay"), QStringLiteral("10"));
    QCOMPARE(ArgValue(One, "-xinst"), QStringLiteral("2"));
    const QStringList Two = ByJob.value(Folder + QStringLiteral("/p2.buj"));
    QCOMPARE(ArgValue(Two, "-delay"), QStringLiteral("20"));
    QCOMPARE(ArgValue(Two, "-xinst"), QStringLiteral("3"));
    QCOMPARE(Errors, 1);
    QCOMPARE(Log, (QStringList {TaskLine(Folder + "/p 1.buj"), TaskLine(Folder + "/p2.buj"),
                                ErrorLine("Error reported by Sorvane: Errors during backup! - Backup task: "
                                          + Folder + "/p2.buj")}));
}

void TestStarterMain::sequentialRun_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("interactive");
    QTest::addColumn<QString>("reported");
    QTest::newRow("success") << 0 << 1 << true << "";
    QTest::newRow("code 4, status 1 shows it") << 4 << 1 << true
                                               << "Error reported by Sorvane: Errors during backup!";
    QTest::newRow("code 4, status 3 waited already") << 4 << 3 << true << "";
    QTest::newRow("code 1 is the program's") << 1 << 3 << true << "Error reported by Sorvane: Task not found!";
    QTest::newRow("unattended code 4") << 4 << 3 << false << "  *** Error reported by Sorvane: Errors during backup!";
}

void TestStarterMain::sequentialRun()
{
    if (!m_accounts)
        QSKIP("needs root for the test accounts");
    QFETCH(int, exitCode);
    QFETCH(int, status);
    QFETCH(bool, interactive);
    QFETCH(QString, reported);
    const QString Folder = TestAccounts::shared();
    const QString Record = Folder + QStringLiteral("/seq.jsonl");
    QFile::remove(Record);
    TTaskProperties G = RunnableGroup({StandInJob(Folder, "s1.buj", Record, exitCode),
                                       StandInJob(Folder, "s 2.buj", Record, 0)},
                                      false);
    G.Status = status;
    QStringList Log, Shown;
    int Errors = 0;
    TRunContext C;
    C.Interactive = interactive;
    C.SvPath = TestAccounts::program(QStringLiteral("sorvex"));
    C.Log = &Log;
    C.ErrCount = &Errors;
    C.ShowError = [&Shown](const QString& Text) { Shown << Text; };
    QVERIFY(RunGroup(G, C));
    const QList<QJsonObject> Records = readStandInRecords(Record);
    QCOMPARE(Records.size(), 1);
    const QJsonArray Positional = Records.first().value("positional").toArray();
    QCOMPARE(Positional.size(), 2);
    QCOMPARE(Positional.at(1).toString(), Folder + QStringLiteral("/s 2.buj"));
    if (interactive) {
        QCOMPARE(Shown.join(QLatin1Char('|')), reported);
    } else {
        QCOMPARE(Log.last(), reported);
        QCOMPARE(Errors, 1);
    }
}

void TestStarterMain::noCheckedJob()
{
    TTaskProperties G(QStringLiteral("Empty"));
    G.User = QStringLiteral("nobody-at-all");
    G.AddTask(QStringLiteral("/jobs/a.buj"), false);
    QStringList Shown;
    TRunContext C;
    C.SvPath = QStringLiteral("/does/not/matter");
    C.ShowError = [&Shown](const QString& Text) { Shown << Text; };
    C.AskPassword = [](const QString&, QString&) { return false; };
    for (bool Parallel : {false, true}) {
        G.ParProc = Parallel;
        Shown.clear();
        QVERIFY(RunGroup(G, C));
        QCOMPARE(Shown, QStringList {NoTasksText()});
    }
}

void TestStarterMain::loginResults()
{
    if (!m_accounts)
        QSKIP("needs root for the test accounts");
    const ChildResult Result = runSelfUnprivileged(QStringLiteral("loginResultsUnprivileged"));
    QVERIFY2(Result.exitCode == 0, qPrintable(Result.output));
    QVERIFY2(Result.output.count(QStringLiteral("PASS   : TestStarterMain::loginResultsUnprivileged(")) == 4,
             qPrintable(Result.output));
}

void TestStarterMain::loginResultsUnprivileged_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("controls");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    const QString Target = TestAccounts::target();
    QTest::newRow("wrong password is 7, not 1")
        << Target << "wrong" << "ExitCode=0" << 7 << "Error on starting Sorvane: su: Authentication failure";
    QTest::newRow("program's own 1") << Target << "Pw-of-the-target" << "ExitCode=1" << 1
                                     << "Error reported by Sorvane: Task not found!";
    QTest::newRow("signal") << Target << "Pw-of-the-target" << "Signal=15" << 143
                            << "Error reported by Sorvane: Unexpected error!";
    QTest::newRow("nologin account") << TestAccounts::noLogin() << "Other-pw1" << "ExitCode=0" << 7
                                     << "Error on starting Sorvane: The account \"" + TestAccounts::noLogin()
                                            + "\" cannot log in: its shell /usr/sbin/nologin is not listed in /etc/shells";
}

void TestStarterMain::loginResultsUnprivileged()
{
    if (!isUnprivilegedRun())
        QSKIP("runs inside loginResults");
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, controls);
    QFETCH(int, result);
    QFETCH(QString, text);
    const QString Job = TestAccounts::shared() + QStringLiteral("/login-%1.buj").arg(result);
    WriteFile(Job, QStringLiteral("[StandIn]\n%1\n").arg(controls).toUtf8());
    TRunContext C;
    QString Error;
    const QString Command = QuotePath(TestAccounts::program(QStringLiteral("sorvex"))) + QLatin1Char(' ') + QuotePath(Job);
    QCOMPARE(RunAsUserAndWait(account, password, Error, Command, C), result);
    QCOMPARE(Error, text);
    QVERIFY(password.isEmpty());
}

void TestStarterMain::unattendedRun()
{
    if (!m_accounts)
        QSKIP("needs root for the test accounts");
    const QString Folder = TestAccounts::shared();
    const QString Record = Folder + QStringLiteral("/force.jsonl");
    TGroupList Groups;
    Groups.push_back(std::make_unique<TTaskProperties>(
        RunnableGroup({StandInJob(Folder, "f1.buj", Record, 0)}, false)));
    const QString LogName = m_dir.filePath(QStringLiteral("force.log"));
    QFile::remove(LogName);
    TForceEnvironment Env;
    int Clock = 0;
    Env.Now = [&Clock] { return Clock++ == 0 ? Start : End; };
    Env.Bitness = QStringLiteral(" (64 bit)");
    Env.Version = QStringLiteral("Version 4.4.0.0");
    Env.LogName = LogName;
    Env.SvPath = TestAccounts::program(QStringLiteral("sorvex"));
    Env.Groups = &Groups;
    Env.LogRetryMs = 0;
    QStringList After;
    Env.AfterRun = [&After](TDownMode Down, TSuspendMode Suspend) {
        After << QStringLiteral("%1/%2").arg(int(Down)).arg(int(Suspend));
        return QString();
    };
    TStarterCommand Command = ParseStarterCommand({"-force", "-logmode:1", "-end:logoff", "nightly", "Missing"});
    const TForceResult R = CheckForce(Command, Env);
    QVERIFY(R.Ended);
    QCOMPARE(R.ErrCount, 1);
    QCOMPARE(R.ExitCode, 1);
    QCOMPARE(After, QStringList {"3/0"});
    const QString Expected = QStringLiteral(
        "Runwarden (64 bit) (Version 4.4.0.0)\r\n"
        "  ==> Start: 03/14/2026 09:26:05 am\r\n"
        "  ->  Backup group: Nightly - User name: %1\r\n"
        "      Backup task: %2/f1.buj\r\n"
        "  *** Unknown group: Missing\r\n"
        "  ==> End: 03/14/2026 09:27:40 am\r\n"
        "  ==> The user will be logged off!\r\n"
        "\r\n").arg(TestAccounts::target(), Folder);
    QCOMPARE(QString::fromUtf8(ReadFile(LogName)), Expected);

    // Without force nothing runs and the window opens.
    const TForceResult None = CheckForce(ParseStarterCommand({"nightly"}), Env);
    QVERIFY(!None.Ended);
}

void TestStarterMain::unattendedMail()
{
    if (smtpPython().isEmpty())
        QFAIL("python3 with aiosmtpd is needed for the mail test (setup.sh installs it)");
    SmtpTestServer Server;
    QVERIFY2(Server.start({}), qPrintable(Server.error()));
    TGroupList Groups;
    TForceEnvironment Env;
    Env.Now = [] { return Start; };
    Env.SvPath = QStringLiteral("/usr/bin/true");
    Env.Groups = &Groups;
    Env.MailData.SMTP = QStringLiteral("127.0.0.1");
    Env.MailData.Port = Server.port();
    Env.MailData.Sender = QStringLiteral("runwarden@example.org");
    Env.MailData.Recipients = QStringLiteral("admin@example.org");
    Env.MailData.Enabled = true;
    TmMailer Mailer;
    Mailer.ContentType = ctUtf8;
    Env.SendMail = [&](const QStringList& Log, int ErrCount) {
        return SendErrorMail(Mailer, Env.MailData, Log, ErrCount, QStringLiteral("Runwarden (Version 4.4)"));
    };
    const TForceResult R = CheckForce(ParseStarterCommand({"-force", "Gone"}), Env);
    QCOMPARE(R.ErrCount, 1);
    QCOMPARE(Server.messageCount(), 1);
    const QJsonObject Mail = inspectMail(Server.messagePath(1));
    QMap<QString, QString> Headers;
    for (const QJsonValue& H : Mail.value("headers").toArray())
        Headers.insert(H.toArray().at(0).toString().toLower(), H.toArray().at(1).toString());
    QCOMPARE(Headers.value("subject"), QStringLiteral("Runwarden error report"));
    QCOMPARE(Headers.value("from"), QStringLiteral("Runwarden <runwarden@example.org>"));
    QCOMPARE(Headers.value("user-agent"), QStringLiteral("Runwarden (Version 4.4)"));
    QCOMPARE(Headers.value("to"), QStringLiteral("admin@example.org"));
    const QString Text = Mail.value("parts").toArray().at(0).toObject().value("text").toString();
    QVERIFY2(Text.startsWith(QStringLiteral("Runwarden error report 1 error:\r\n\r\n"))
                 || Text.startsWith(QStringLiteral("Runwarden error report 1 error:\n\n")),
             qPrintable(Text));
    QVERIFY(Text.contains(QStringLiteral("  *** Unknown group: Gone")));

    // A server that is not there: the failure is reported, not swallowed.
    Env.MailData.Port = 1;
    QStringList Problems;
    Env.ReportProblem = [&Problems](const QString& Text) { Problems << Text; };
    const TForceResult Failed = CheckForce(ParseStarterCommand({"-force", "Gone"}), Env);
    // the unknown group, said at once, then the mail
    QCOMPARE(Problems.size(), 2);
    QCOMPARE(Problems.first(), QStringLiteral("Unknown group: Gone"));
    QVERIFY(Problems.last().startsWith(QStringLiteral("The error mail could not be sent")));
    QVERIFY(Failed.Log.last().startsWith(QStringLiteral("  *** The error mail could not be sent")));
}

void TestStarterMain::unattendedWithoutMainProgram()
{
    TGroupList Groups;
    Groups.push_back(std::make_unique<TTaskProperties>(QStringLiteral("G")));
    TForceEnvironment Env;
    Env.Now = [] { return Start; };
    Env.Groups = &Groups;
    Env.MailData.Enabled = true;
    QStringList Mailed;
    Env.SendMail = [&Mailed](const QStringList& Log, int) {
        Mailed = Log;
        return QString();
    };
    const TForceResult R = CheckForce(ParseStarterCommand({"-force", "G"}), Env);
    QVERIFY(R.Ended);
    QCOMPARE(R.ExitCode, 1);
    QCOMPARE(R.ErrCount, 1);
    QVERIFY(Mailed.contains(QStringLiteral("  *** \"sorvex\" not found on this system!")));
}

void TestStarterMain::unattendedLockScreen_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("locked") << false;
    QTest::newRow("refused") << true;
}

// The window's unattended run locks the screen through the power layer, never by itself.
void TestStarterMain::unattendedLockScreen()
{
    QFETCH(bool, refused);
    const QString Folder = m_dir.filePath(refused ? QStringLiteral("lock-refused") : QStringLiteral("lock"));
    QVERIFY(QDir().mkpath(Folder));
    const QByteArray OldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(standInFolder()) + ":/usr/bin:/bin");
    RecordingPowerActions Power;
    if (refused)
        Power.refused << QStringLiteral("lock");
    bool Ended = false;
    int ExitCode = -1;
    QString LogName;
    {
        RecordingMessageService Boxes;
        TMainForm Form({QStringLiteral("-ini:") + Folder + QLatin1Char('/'), QStringLiteral("-force"),
                        QStringLiteral("-logmode:1"), QStringLiteral("-lockscreen"), QStringLiteral("Missing")});
        Ended = Form.CheckForce();
        ExitCode = Form.ExitCode();
        LogName = Form.Setup.LogName;
    }
    qputenv("PATH", OldPath);
    QVERIFY(Ended);
    QCOMPARE(ExitCode, 1);  // the unknown group
    QCOMPARE(Power.calls, QStringList {QStringLiteral("lock")});
    const QString Log = QString::fromUtf8(ReadFile(LogName));
    QVERIFY2(Log.contains(QStringLiteral("Unknown group: Missing")), qPrintable(Log));
    QCOMPARE(Log.contains(QStringLiteral("The screen could not be locked.")), refused);
}

// ---- The window

namespace {

// A settings folder of its own for each window, named by the option "ini".
QString WindowIni(const QString& Folder, const QString& Job)
{
    QDir().mkpath(Folder);
    const QString Ini = Folder + QStringLiteral("/Runwarden.ini");
    TStarterSettings S;
    auto A = std::make_unique<TTaskProperties>(QStringLiteral("Alpha"));
    A->User = QStringLiteral("bob");
    A->AddTask(Job, true);
    A->AddTask(QStringLiteral("/media/absent-disk/job.buj"), false);
    A->StartDelay = 0;
    S.Groups.push_back(std::move(A));
    auto B = std::make_unique<TTaskProperties>(QStringLiteral("Beta"));
    B->User = QStringLiteral("carol");
    B->Pwd = QStringLiteral("fixed-pw");
    B->PwdPrompt = false;
    B->Status = swAlwaysWait;
    S.Groups.push_back(std::move(B));
    S.LastTask = QStringLiteral("Beta");
    SaveStarterSettings(Ini, S);
    return Ini;
}

}  // namespace

// The window on the settings of WindowIni in folder Name, shown.
std::unique_ptr<TMainForm> TestStarterMain::ShownWindow(const QString& Name)
{
    const QString Folder = m_dir.filePath(Name);
    WindowIni(Folder, WriteFile(m_dir.filePath(QStringLiteral("w.buj")), "[Global]\n"));
    auto Form = std::make_unique<TMainForm>(QStringList {QStringLiteral("-ini:") + Folder + QLatin1Char('/')});
    Form->FormShow();
    return Form;
}

void TestStarterMain::windowShowsSettings()
{
    RecordingMessageService Boxes;
    const auto Shown = ShownWindow(QStringLiteral("win1"));
    TMainForm& Form = *Shown;
    QCOMPARE(Form.cbTasks->count(), 2);
    // The last group shown comes back.
    QCOMPARE(Form.TaskIndex, 1);
    QCOMPARE(Form.edAccount->text(), QStringLiteral("carol"));
    QVERIFY(Form.rbPwdFixed->isChecked());
    QVERIFY(Form.paStat->isHidden());
    Form.cbTasksCloseUp(0);
    QCOMPARE(Form.edAccount->text(), QStringLiteral("bob"));
    QVERIFY(!Form.paStat->isHidden());  // status 1 closes by itself after the display time
    QVERIFY(Form.rbPwdPrompt->isChecked());
    QCOMPARE(Form.lbTasks->count(), 2);
    QCOMPARE(Form.lbTasks->item(0)->checkState(), Qt::Checked);
    QVERIFY(!Form.lbTasks->item(0)->text().contains(QStringLiteral("(not found)")));
    // The job on the absent disk is listed, marked, and stays in the group.
    QVERIFY(Form.lbTasks->item(1)->text().contains(QStringLiteral("(not found)")));
    QCOMPARE(Form.lbTasks->item(1)->checkState(), Qt::Unchecked);
    Form.StoreGroup();
    QCOMPARE(Form.Settings.Groups[0]->TaskFile(1), QStringLiteral("/media/absent-disk/job.buj"));
    QVERIFY(!Form.Settings.Groups[0]->IsChecked(1));
}

void TestStarterMain::newGroupKeepsVisibleEdits()
{
    RecordingMessageService Boxes;
    const auto Shown = ShownWindow(QStringLiteral("win2"));
    TMainForm& Form = *Shown;
    Form.edAccount->setText(QStringLiteral("dave"));
    whenModalOpens<TInputStringDialog>([](TInputStringDialog* D) {
        D->TextFeld()->setText(QStringLiteral("Gamma"));
        D->accept();
    });
    Form.bbNewGroupClick();
    QCOMPARE(Form.cbTasks->count(), 3);
    QCOMPARE(Form.TaskIndex, 2);
    QVERIFY(Form.edAccount->text().isEmpty());
    // What was typed into the group shown before is kept.
    QCOMPARE(Form.Settings.Groups[1]->User, QStringLiteral("dave"));
    QVERIFY(!Form.Settings.Groups[2]->PlaySound);
    // A refused name adds nothing.
    whenModalOpens<TInputStringDialog>([](TInputStringDialog* D) {
        D->TextFeld()->setText(QStringLiteral("-force"));
        D->accept();
    });
    Form.bbNewGroupClick();
    QCOMPARE(Form.cbTasks->count(), 3);
    QCOMPARE(Boxes.messages.size(), 1);
}

void TestStarterMain::removingEveryGroupLeavesOne()
{
    RecordingMessageService Boxes;
    const auto Shown = ShownWindow(QStringLiteral("win3"));
    TMainForm& Form = *Shown;
    // Beta renamed and kept, Alpha gone.
    Form.ApplyGroupList({QStringLiteral("Beta 2")}, {1});
    QCOMPARE(int(Form.Settings.Groups.size()), 1);
    QCOMPARE(Form.Settings.Groups[0]->User, QStringLiteral("carol"));
    QCOMPARE(Form.Settings.Groups[0]->Desc, QStringLiteral("Beta 2"));
    Form.ApplyGroupList({}, {});
    QCOMPARE(int(Form.Settings.Groups.size()), 1);
    QCOMPARE(Form.Settings.Groups[0]->Desc, QStringLiteral("New group"));
    QCOMPARE(Form.cbTasks->count(), 1);
}

void TestStarterMain::delayControls()
{
    RecordingMessageService Boxes;
    const auto Shown = ShownWindow(QStringLiteral("win4"));
    TMainForm& Form = *Shown;
    QVERIFY(!Form.cbDelay->isEnabled());
    Form.cbParallel->setChecked(true);
    Form.cbParallelClick();
    QVERIFY(Form.cbDelay->isEnabled());
    QVERIFY(!Form.cbDelay->isChecked());
    Form.cbDelay->setChecked(true);
    Form.cbDelayClick();
    QCOMPARE(Form.reDelay->value(), 20);
    // Unchecking keeps the value; the next refresh checks the box again.
    Form.cbDelay->setChecked(false);
    Form.UpdateDelayControls();
    QCOMPARE(Form.reDelay->value(), 20);
    QVERIFY(Form.cbDelay->isChecked());
}

void TestStarterMain::closingSaves()
{
    RecordingMessageService Boxes;
    QString Ini;
    {
        const auto Form = ShownWindow(QStringLiteral("win5"));
        Ini = Form->Setup.IniName;
        Form->show();
        Form->edAccount->setText(QStringLiteral("erin"));
        Form->grab().save(m_dir.filePath(QStringLiteral("window.png")));
        QVERIFY(Form->close());
    }
    auto Read = TUnicodeIniFile::CreateForRead(Ini);
    QCOMPARE(Read->ReadString("Task01", "Username", QString()), QStringLiteral("erin"));
    QCOMPARE(Read->ReadString("Config", "LastTask", QString()), QStringLiteral("Beta"));
    QVERIFY(!Read->Text().contains(QStringLiteral("fixed-pw")));
    QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("window.png"))).size() > 0);
}

void TestStarterMain::showsItsLog()
{
    RecordingMessageService Boxes;
    const auto Form = ShownWindow(QStringLiteral("win6"));
    QFile::remove(Form->Setup.LogName);
    Form->bbShowLogClick();
    QCOMPARE(Boxes.messages.size(), 1);
    QCOMPARE(Boxes.messages.first().text,
             QStringLiteral("Log file not found: ") + Form->Setup.LogName);
    QVERIFY(!TextViewer());
    WriteFile(Form->Setup.LogName, "Runwarden (64 bit)\r\n  *** Unknown group: X\r\n");
    Form->bbShowLogClick();
    QCOMPARE(Boxes.messages.size(), 1);
    QVERIFY(TextViewer() && TextViewer()->isVisible());
    QVERIFY(TextViewer()->windowTitle().startsWith(Form->windowTitle()));
    QVERIFY(TextViewer()->windowTitle().contains(Form->Setup.LogName));
    FreeTextViewer();
}

// The shortcut starts the groups unattended, and GNOME starts it on a double-click.
void TestStarterMain::desktopShortcut()
{
    RecordingMessageService Boxes;
    const auto Form = ShownWindow(QStringLiteral("win7"));
    const QString Entry = GetSpecialFolder(CSIDL_DESKTOPDIRECTORY) + QStringLiteral("/Nightly run.desktop");
    QVERIFY(Entry.startsWith(testRoots().root()));
    QFile::remove(Entry);
    whenModalOpens<TShortcutDialog>([](TShortcutDialog* D) {
        D->lbConfigs->item(0)->setSelected(true);
        D->edName->setText(QStringLiteral("Nightly run"));
        D->OKBtn->click();
    });
    const FakeTool Gio(QStringLiteral("gio"), "exit 0");
    Form->bbDesktopClick();
    QVERIFY2(Boxes.messages.isEmpty(), Boxes.messages.isEmpty() ? "" : qPrintable(Boxes.messages.first().text));
    QVERIFY(QFileInfo(Entry).isExecutable());
    QString Target, Arguments, Description, WorkDir;
    QVERIFY(ReadShortcut(Entry, Target, Arguments, Description, WorkDir));
    QCOMPARE(Target, ProgramFile);
    QVERIFY(Arguments.contains(QStringLiteral("force")));
    QCOMPARE(Gio.calls(), QStringList {TrustDesktopEntryCommand(Entry).mid(1).join(QLatin1Char(' '))});
}

// ---- Unattended runs with nobody to answer

void TestStarterMain::unattendedNobodyToAsk()
{
    // Root needs no password (runuser): the prompt is only reached without privileges.
    if (geteuid() != 0)
        QSKIP("runs as unattendedNobodyToAskUnprivileged itself");
    const ChildResult Result = runSelfUnprivileged(QStringLiteral("unattendedNobodyToAskUnprivileged"));
    QVERIFY2(Result.exitCode == 0, qPrintable(Result.output));
    QVERIFY2(Result.output.count(QStringLiteral("PASS   : TestStarterMain::unattendedNobodyToAskUnprivileged(")) == 2,
             qPrintable(Result.output));
}

void TestStarterMain::unattendedNobodyToAskUnprivileged_data()
{
    QTest::addColumn<QString>("passwordKeys");
    QTest::addColumn<QString>("line");
    QTest::newRow("asked each run") << "PasswordPrompt=1"
                                    << "  *** The password for user \"bob\" of group \"Nightly\" is asked for "
                                       "each run, but nobody can enter it: there is no display";
    QTest::newRow("stored, unreadable") << "PasswordPrompt=0\nPassword=not-a-stored-password"
                                        << "  *** The stored password for user \"bob\" of group \"Nightly\" "
                                           "cannot be read, and nobody can enter it: there is no display";
}

void TestStarterMain::unattendedNobodyToAskUnprivileged()
{
    if (geteuid() == 0)
        QSKIP("runs inside unattendedNobodyToAsk");
    QFETCH(QString, passwordKeys);
    QFETCH(QString, line);
    TMemIniFile Ini;
    Ini.SetText(QStringLiteral("[Config]\nTaskCount=1\n[Task00]\nDescription=Nightly\nUsername=bob\n%1\n"
                               "Count=1\nTaskFile00=/jobs/a.buj\n")
                    .arg(passwordKeys));
    TStarterSettings S;
    ReadStarterSettings(Ini, S, true);
    QCOMPARE(int(S.Groups.size()), 1);
    TForceEnvironment Env;
    Env.Now = [] { return Start; };
    Env.SvPath = QStringLiteral("/bin/true");
    Env.Groups = &S.Groups;
    Env.MailData.Enabled = true;
    QStringList Mailed;
    Env.SendMail = [&Mailed](const QStringList& Log, int) {
        Mailed = Log;
        return QString();
    };
    // No AskPassword: nobody is there.
    const TForceResult R = CheckForce(ParseStarterCommand({"-force", "Nightly"}), Env);
    QVERIFY(R.Ended);
    QVERIFY2(R.Log.contains(line), qPrintable(R.Log.join(QLatin1Char('\n'))));
    QVERIFY(!R.Log.contains(CanceledLine()));
    QCOMPARE(R.ErrCount, 1);
    QCOMPARE(R.ExitCode, 1);
    QVERIFY(Mailed.contains(line));
}

void TestStarterMain::unattendedTermOnWayland()
{
    const QByteArray OldW = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-test");
    TGroupList Groups;
    TForceEnvironment Env;
    Env.Now = [] { return Start; };
    Env.SvPath = QStringLiteral("/bin/true");
    Env.Groups = &Groups;
    Env.MailData.Enabled = true;
    int Mails = 0;
    Env.SendMail = [&Mails](const QStringList&, int) {
        ++Mails;
        return QString();
    };
    // The real TerminateAllPrograms, which cannot list windows on Wayland.
    const TForceResult R = CheckForce(ParseStarterCommand({"-force", "-term"}), Env);
    OldW.isEmpty() ? qunsetenv("WAYLAND_DISPLAY") : qputenv("WAYLAND_DISPLAY", OldW);
    QCOMPARE(R.ErrCount, 0);
    QCOMPARE(R.ExitCode, 0);
    QCOMPARE(Mails, 0);
    QCOMPARE(R.Log.filter(QStringLiteral("  *** ")), QStringList());
    QCOMPARE(R.Log.filter(QStringLiteral("Wayland")),
             QStringList {"  ==> Warning: Ending the other programs is not supported on Wayland: they keep running."});
}

void TestStarterMain::unattendedBuildsNoWidget_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("scheduled");
    // Without a display the program would take the offscreen platform.
    QTest::newRow("no display") << QString() << false;
    // A timer's firing on a platform that does not exist: an unattended run that made any
    // widget (or even the application object of widgets) could not start at all.
    QTest::newRow("scheduled, no such platform") << "no-such-platform" << true;
}

// The built program.
void TestStarterMain::unattendedBuildsNoWidget()
{
    QFETCH(QString, platform);
    QFETCH(bool, scheduled);
    const QString Program = QStringLiteral(SORVANE_BUILD_DIR "/bin/runwarden");
    QVERIFY2(QFileInfo(Program).isExecutable(), qPrintable(Program + " is not built"));
    const QString Folder = m_dir.filePath(QStringLiteral("no-widget-") + QTest::currentDataTag());
    QVERIFY(QDir().mkpath(Folder));
    TStarterSettings S;
    auto G = std::make_unique<TTaskProperties>(QStringLiteral("Nightly"));
    G->User = QStringLiteral("bob");
    S.Groups.push_back(std::move(G));
    SaveStarterSettings(Folder + QStringLiteral("/Runwarden.ini"), S);
    QProcess Run;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.remove(QStringLiteral("DISPLAY"));
    Environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (scheduled)
        Environment.insert(QString::fromLatin1(ScheduledRunVariable), QStringLiteral("test-task"));
    Environment.insert(QStringLiteral("PATH"), standInFolder() + QStringLiteral(":/usr/bin:/bin"));
    Run.setProcessEnvironment(Environment);
    Run.setProcessChannelMode(QProcess::MergedChannels);
    Run.start(Program, {QStringLiteral("-force"), QStringLiteral("-logmode:1"),
                        QStringLiteral("-ini:") + Folder + QLatin1Char('/'), QStringLiteral("Missing")});
    QVERIFY(Run.waitForFinished(60000));
    const QString Output = QString::fromLocal8Bit(Run.readAll());
    QCOMPARE(Run.exitStatus(), QProcess::NormalExit);
    QVERIFY2(Run.exitCode() == 1, qPrintable(Output));  // the unknown group
    const QString Log = QString::fromUtf8(ReadFile(Folder + QStringLiteral("/Runwarden.log")));
    QVERIFY2(Log.contains(QStringLiteral("  *** Unknown group: Missing")), qPrintable(Log + Output));
}

// The same in this process: the run with nobody there makes no widget at all.
void TestStarterMain::unattendedRunMakesNoWidget()
{
    const QString Folder = m_dir.filePath(QStringLiteral("no-widget-here"));
    QVERIFY(QDir().mkpath(Folder));
    TStarterSetup Setup;
    Setup.Command = ParseStarterCommand({"-force", "-logmode:1", "-prompt", "Nightly", "Missing"});
    Setup.SvPath = QStringLiteral("/bin/true");
    Setup.LogName = Folder + QStringLiteral("/Runwarden.log");
    TStarterSettings Settings;
    auto G = std::make_unique<TTaskProperties>(QStringLiteral("Nightly"));
    G->User = QStringLiteral("bob");
    G->AddTask(QStringLiteral("/jobs/a.buj"), true);
    Settings.Groups.push_back(std::move(G));
    const qsizetype Widgets = QApplication::allWidgets().size();
    RecordingMessageService Boxes;
    const int ExitCode = RunStarterUnattended(Setup, Settings, false);
    QCOMPARE(QApplication::allWidgets().size(), Widgets);
    QCOMPARE(ExitCode, 1);
    QVERIFY(ReadFile(Setup.LogName).contains("Unknown group: Missing"));
}

void TestStarterMain::unattendedErrorsOnStandardError_data()
{
    QTest::addColumn<QByteArray>("settings");  // the settings file; empty: one group, Nightly
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("said");
    QTest::newRow("unknown group") << QByteArray() << "nogroup" << "Unknown group: nogroup";
    QTest::newRow("damaged settings") << QByteArray("\x93\x07\xff\x00garbage\x01\x02\x03", 12) << "Nightly"
                                      << "could not be read";
}

// Without "-logmode" the run log is written nowhere: whatever refused the run is said on
// standard error, as the exit status alone cannot say which.
void TestStarterMain::unattendedErrorsOnStandardError()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, group);
    QFETCH(QString, said);
    const QString Program = QStringLiteral(SORVANE_BUILD_DIR "/bin/runwarden");
    QVERIFY2(QFileInfo(Program).isExecutable(), qPrintable(Program + " is not built"));
    const QString Folder = m_dir.filePath(QStringLiteral("said-") + QTest::currentDataTag());
    QDir(Folder).removeRecursively();
    QVERIFY(QDir().mkpath(Folder));
    if (settings.isEmpty()) {
        TStarterSettings S;
        auto G = std::make_unique<TTaskProperties>(QStringLiteral("Nightly"));
        G->User = QStringLiteral("bob");
        S.Groups.push_back(std::move(G));
        SaveStarterSettings(Folder + QStringLiteral("/Runwarden.ini"), S);
    } else {
        WriteFile(Folder + QStringLiteral("/Runwarden.ini"), settings);
    }
    QProcess Run;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.remove(QStringLiteral("DISPLAY"));
    Environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    Environment.insert(QStringLiteral("PATH"), standInFolder() + QStringLiteral(":/usr/bin:/bin"));
    Run.setProcessEnvironment(Environment);
    Run.start(Program, {group, QStringLiteral("-force"), QStringLiteral("-ini:") + Folder + QLatin1Char('/')});
    QVERIFY(Run.waitForFinished(60000));
    const QString Errors = QString::fromLocal8Bit(Run.readAllStandardError());
    QCOMPARE(Run.exitStatus(), QProcess::NormalExit);
    QVERIFY2(Run.exitCode() == 1, qPrintable(Errors));
    QVERIFY2(Errors.contains(said), qPrintable(Errors));
    QVERIFY(!QFileInfo::exists(Folder + QStringLiteral("/Runwarden.log")));
}

// A run log that was asked for and cannot be written is a part of the run not done: the exit
// status says so, as Gadgetsave's does. A folder stands where the log would go.
void TestStarterMain::unattendedLogNotWritten()
{
    const QString LogName = m_dir.filePath(QStringLiteral("log-is-a-folder.log"));
    QVERIFY(QDir().mkpath(LogName));
    TGroupList Groups;
    TForceEnvironment Env;
    Env.Now = [] { return Start; };
    Env.SvPath = QStringLiteral("/bin/true");
    Env.Groups = &Groups;
    Env.LogName = LogName;
    Env.LogRetryMs = 0;
    QStringList Problems;
    Env.ReportProblem = [&Problems](const QString& Text) { Problems << Text; };
    const TForceResult R = CheckForce(ParseStarterCommand({"-force", "-logmode:1"}), Env);
    QCOMPARE(R.ErrCount, 0);
    QCOMPARE(R.ExitCode, 1);
    QCOMPARE(Problems.size(), 1);
    QVERIFY2(Problems.first().contains(LogName), qPrintable(Problems.first()));
    QVERIFY(QFileInfo(LogName).isDir());
}

void TestStarterMain::programGetsAccountShell()
{
    if (!m_accounts)
        QSKIP("needs root for the test accounts");
    const QString File = TestAccounts::shared() + QStringLiteral("/shell.txt");
    QFile::remove(File);
    TRunContext C;
    QString Error, Password;
    const QString Command = QStringLiteral("/bin/sh -c \"echo $SHELL > %1\"").arg(File);
    QCOMPARE(RunAsUserAndWait(TestAccounts::target(), Password, Error, Command, C), rsSuccess);
    // The account's own, not the /bin/sh that runs the start script.
    QCOMPARE(ReadFile(File), QByteArray("/bin/bash\n"));
}

// ---- The display

namespace {

// Whether Account's programs can open the display now (root: runuser, without our cookie).
bool ReachesDisplay(const QString& Account, const QString& Display)
{
    return runTool(QStringLiteral("runuser"),
                   {QStringLiteral("-u"), Account, QStringLiteral("--"), QStringLiteral("env"),
                    QStringLiteral("-u"), QStringLiteral("XAUTHORITY"), QStringLiteral("DISPLAY=") + Display,
                    QStringLiteral("xhost")},
                   {}, {}, 30000)
               .exitCode
           == 0;
}

// The same from the desktop account: the target logs in with its password (su), as the
// user's own programs of that account would.
bool TargetReachesDisplay()
{
    platform::LoginAccount Found;
    if (platform::findLoginAccount(TestAccounts::target(), Found) != platform::AccountLookup::Found)
        return false;
    QByteArray Password("Pw-of-the-target");
    platform::UserProcess Probe;
    if (platform::startAsUser(Found, Password, {QStringLiteral("xhost")}, Probe) != 0)
        return false;
    int Error = 0;
    if (Probe.child().wait(30000, Error) != platform::ChildProcess::WaitResult::Ended)
        return false;
    return Probe.loginSucceeded() && Probe.child().exitCode() == 0;
}

}  // namespace

void TestStarterMain::displayAccess()
{
    if (!m_accounts)
        QSKIP("needs root for the test accounts");
    QVERIFY2(m_accounts->createDesktopUser(), qPrintable(m_accounts->error()));
    const QString Desktop = TestAccounts::desktop();
    const passwd* Entry = ::getpwnam(Desktop.toUtf8().constData());
    QVERIFY(Entry);
    XvfbDisplay X;
    QVERIFY2(X.start(TestAccounts::shared() + QStringLiteral("/xauth-%1").arg(getpid()), Entry->pw_uid,
                     Entry->pw_gid),
             qPrintable(X.error()));
    QVERIFY2(!ReachesDisplay(TestAccounts::target(), X.display()), "the display is open to everyone");
    const QByteArray OldD = qgetenv("DISPLAY"), OldA = qgetenv("XAUTHORITY");
    qputenv("DISPLAY", X.display().toUtf8());
    qputenv("XAUTHORITY", X.authFile().toUtf8());
    const ChildResult Result = runSelfAs(QStringLiteral("displayAccessUnprivileged"), Desktop);
    // Runwarden ended by SIGKILL while the display was shared.
    const ChildResult Killed = runSelfAs(QStringLiteral("displayShareKilledUnprivileged"), Desktop);
    OldD.isEmpty() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", OldD);
    OldA.isEmpty() ? qunsetenv("XAUTHORITY") : qputenv("XAUTHORITY", OldA);
    QVERIFY2(Result.exitCode == 0, qPrintable(Result.output));
    QVERIFY2(Result.output.contains(QStringLiteral("PASS   : TestStarterMain::displayAccessUnprivileged()")),
             qPrintable(Result.output));
    QVERIFY2(Killed.output.contains(QStringLiteral("shared, then killed")), qPrintable(Killed.output));
    QVERIFY2(Killed.exitCode != 0, qPrintable(Killed.output));
    // The guard takes the access back as soon as it sees its caller gone.
    bool Reached = true;
    for (int I = 0; I < 50 && Reached; ++I) {
        Reached = ReachesDisplay(TestAccounts::target(), X.display());
        if (Reached)
            QThread::msleep(100);
    }
    QVERIFY2(!Reached, "the display stayed open after Runwarden was killed");

    // Its whole process group killed at once (kill -9 -- -PGID, a job killed in a terminal).
    qputenv("DISPLAY", X.display().toUtf8());
    qputenv("XAUTHORITY", X.authFile().toUtf8());
    const ChildResult Group = runSelfAs(QStringLiteral("displayShareGroupKilledUnprivileged"), Desktop);
    OldD.isEmpty() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", OldD);
    OldA.isEmpty() ? qunsetenv("XAUTHORITY") : qputenv("XAUTHORITY", OldA);
    QVERIFY2(Group.output.contains(QStringLiteral("shared, then the group killed")), qPrintable(Group.output));
    QVERIFY2(Group.exitCode != 0, qPrintable(Group.output));
    QElapsedTimer Clock;
    Clock.start();
    bool Open = true;
    while (Open && Clock.elapsed() < 1000) {
        Open = ReachesDisplay(TestAccounts::target(), X.display());
        if (Open)
            QThread::msleep(50);
    }
    QVERIFY2(!Open, "the display was still open a second after Runwarden's process group was killed");
}

void TestStarterMain::displayAccessUnprivileged()
{
    if (!isUnprivilegedRun())
        QSKIP("runs inside displayAccess");
    const QString Shared = TestAccounts::shared();
    const QString Folder = Shared + QStringLiteral("/display-%1").arg(getpid());
    QVERIFY(QDir().mkpath(Folder));
    // The "main program" notes whether it reached the display while it ran.
    const QString During = Shared + QStringLiteral("/during-%1.txt").arg(getpid());
    const QString Probe = WriteFile(Folder + QStringLiteral("/probe-sorvex"),
                                    QStringLiteral("#!/bin/sh\nif xhost >/dev/null 2>&1; then r=reached; "
                                                   "else r=refused; fi\necho $r >> %1\n")
                                        .arg(During)
                                        .toUtf8());
    ::chmod(QFile::encodeName(Probe).constData(), 0755);
    QVERIFY2(!TargetReachesDisplay(), "the display is open to the account before any start");

    RecordingMessageService Boxes;
    // Settings that hold a password close their folder to others: the main program and the
    // job the account runs lie beside it, not in it.
    const QString Settings = Folder + QStringLiteral("/settings/");
    QVERIFY(QDir().mkpath(Settings));
    TMainForm Form({QStringLiteral("-ini:") + Settings});
    Form.Setup.SvPath = Probe;
    Form.FormShow();
    Form.edAccount->setText(TestAccounts::target());
    Form.rbPwdPrompt->setChecked(true);
    Form.AddTaskFile(Folder + QStringLiteral("/job.buj"));
    auto Answer = [](const QString& Password) {
        whenModalOpens<TPasswordDialog>([Password](TPasswordDialog* D) {
            if (Password.isEmpty()) {
                D->reject();
                return;
            }
            D->edtPwd->setText(Password);
            D->accept();
        });
    };

    const qsizetype Shown = Boxes.messages.size();
    Answer(QString());
    Form.bbStartClick();
    QVERIFY2(!TargetReachesDisplay(), "open after a cancelled prompt");

    Answer(QStringLiteral("wrong"));
    Form.bbStartClick();
    QCOMPARE(Boxes.messages.size(), Shown + 1);
    QVERIFY2(Boxes.messages.last().text.startsWith(QStringLiteral("Error on starting Sorvane")),
             qPrintable(Boxes.messages.last().text));
    QVERIFY2(!TargetReachesDisplay(), "open after a wrong password");
    QVERIFY(!QFileInfo::exists(During));

    Answer(QStringLiteral("Pw-of-the-target"));
    Form.bbStartClick();
    QCOMPARE(Boxes.messages.size(), Shown + 1);
    // Reached while it ran, not any more once it ended.
    QCOMPARE(ReadFile(During), QByteArray("reached\n"));
    QVERIFY2(!TargetReachesDisplay(), "open after the run ended");

    // "Start application" is not waited for: the display stays the account's while the
    // program runs and is taken back when the window sees it end.
    const QString Seen = Shared + QStringLiteral("/app-%1.txt").arg(getpid());
    const QString Stop = Shared + QStringLiteral("/app-%1.stop").arg(getpid());
    const QString App = WriteFile(Folder + QStringLiteral("/probe-app"),
                                  QStringLiteral("#!/bin/sh\nxhost >/dev/null 2>&1 && echo reached >> %1\n"
                                                 "while [ ! -e %2 ]; do sleep 0.1; done\n")
                                      .arg(Seen, Stop)
                                      .toUtf8());
    ::chmod(QFile::encodeName(App).constData(), 0755);
    Form.AppDialog->PasswordPrompt = [](const QString&, QString& Pwd) {
        Pwd = QStringLiteral("Pw-of-the-target");
        return true;
    };
    whenModalOpens<TAppDialog>([App](TAppDialog* D) {
        D->edAccount->setText(TestAccounts::target());
        D->cbApp->setCurrentText(App);
        D->bbStartApp->click();
    });
    Form.bbStartAppClick();
    QTRY_COMPARE_WITH_TIMEOUT(ReadFile(Seen), QByteArray("reached\n"), 30000);
    QVERIFY2(TargetReachesDisplay(), "not open while the application runs");
    WriteFile(Stop, "");
    QTRY_VERIFY2_WITH_TIMEOUT(!TargetReachesDisplay(), "open after the application ended", 30000);
}

void TestStarterMain::displayShareKilledUnprivileged()
{
    if (!isUnprivilegedRun())
        QSKIP("runs inside displayAccess");
    QString Problem;
    const auto Share = ShareDisplayWith(TestAccounts::target(), Problem);
    QVERIFY2(Share, qPrintable(Problem));
    QVERIFY(TargetReachesDisplay());
    std::printf("shared, then killed\n");
    std::fflush(stdout);
    ::kill(getpid(), SIGKILL);
}

void TestStarterMain::displayShareGroupKilledUnprivileged()
{
    if (!isUnprivilegedRun())
        QSKIP("runs inside displayAccess");
    // A group of its own, as a shell gives a job, so that killing it spares the test.
    QCOMPARE(::setpgid(0, 0), 0);
    QString Problem;
    const auto Share = ShareDisplayWith(TestAccounts::target(), Problem);
    QVERIFY2(Share, qPrintable(Problem));
    QVERIFY(TargetReachesDisplay());
    std::printf("shared, then the group killed\n");
    std::fflush(stdout);
    ::kill(0, SIGKILL);
}

void TestStarterMain::damagedSettingsKept()
{
    const QString Folder = m_dir.filePath(QStringLiteral("damaged"));
    QVERIFY(QDir().mkpath(Folder));
    const QString Ini = Folder + QStringLiteral("/Runwarden.ini");
    // UTF-16 cut in the middle of a character: the groups cannot be read.
    QByteArray Damaged("\xff\xfe", 2);
    for (const char C : QByteArray("[Config]\r\nTaskCount=1\r\n[Task00]\r\nDescription=Nightly\r\nPassword=x"))
        Damaged += QByteArray(1, C) + '\0';
    Damaged += 'y';
    WriteFile(Ini, Damaged);
    ::chmod(QFile::encodeName(Ini).constData(), 0644);
    const QString Copy = Ini + QStringLiteral(".damaged");
    {
        RecordingMessageService Boxes;
        TMainForm Form({QStringLiteral("-ini:") + Ini});
        // Kept before anything could replace it.
        QCOMPARE(ReadFile(Copy), Damaged);
        Form.FormShow();
        QStringList Texts;
        for (const auto& M : Boxes.messages)
            Texts << M.text;
        QVERIFY2(Texts.filter(QStringLiteral("could not be read")).size() == 1, qPrintable(Texts.join('|')));
        QVERIFY2(Texts.filter(Copy).size() == 1, qPrintable(Texts.join('|')));
        QVERIFY(Form.close());
    }
    QVERIFY(ReadFile(Ini) != Damaged);  // replaced on Quit
    QCOMPARE(ReadFile(Copy), Damaged);
    struct stat St {};
    QCOMPARE(::stat(QFile::encodeName(Copy).constData(), &St), 0);
    QCOMPARE(int(St.st_mode & 0777), 0600);

    // Unattended, the run says so, counts it and keeps the copy.
    WriteFile(Ini, Damaged);
    QFile::remove(Copy);
    const QByteArray OldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(standInFolder()) + ":/usr/bin:/bin");
    int ExitCode = -1;
    QString LogName;
    {
        RecordingMessageService Boxes;
        TMainForm Form({QStringLiteral("-ini:") + Ini, QStringLiteral("-force"),
                        QStringLiteral("-logmode:1"), QStringLiteral("Nightly")});
        QVERIFY(Form.CheckForce());
        ExitCode = Form.ExitCode();
        LogName = Form.Setup.LogName;
    }
    qputenv("PATH", OldPath);
    QCOMPARE(ExitCode, 1);
    QCOMPARE(ReadFile(Copy), Damaged);
    const QString Log = QString::fromUtf8(ReadFile(LogName));
    QVERIFY2(Log.contains(QStringLiteral("  *** The settings file \"%1\" could not be read").arg(Ini)), qPrintable(Log));
}

// A crontab program without a cron daemon fires nothing: no task is made where nothing runs it.
void TestStarterMain::tasksNeedAScheduler()
{
    RecordingMessageService Boxes;
    TFakeTaskHost Host;
    Host.HasCrontab = true;
    const auto Shown = ShownWindow(QStringLiteral("win-sched"));
    for (const bool Edit : {false, true}) {
        Boxes.messages.clear();
        // a dialog that opens is noted and closed; the watch ends with this pass
        bool Opened = false;
        QTimer Watch;
        QObject::connect(&Watch, &QTimer::timeout, &Watch, [&Opened] {
            if (auto* Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                Opened = true;
                Dialog->reject();
            }
        });
        Watch.start(10);
        if (Edit)
            Shown->bbEditWinTaskClick();
        else
            Shown->bbNewWinTaskClick();
        QVERIFY(!Opened);
        QCOMPARE(Boxes.messages.size(), 1);
        QVERIFY2(Boxes.messages[0].text.startsWith(QStringLiteral("No systemd user manager or running cron daemon was found")),
                 qPrintable(Boxes.messages[0].text));
    }
}

// What stands in the log's place: a device takes the lines, a FIFO nobody reads is said at
// once instead of holding the run, and a link is not followed (the log may hold private
// data); none of them is replaced.
void TestStarterMain::runLogOfNoRegularFile_data()
{
    QTest::addColumn<QString>("node");  // "null" (a twin of /dev/null), "fifo", "link"
    QTest::addColumn<QString>("failure");  // part of the message; empty: written
    QTest::newRow("a device") << "null" << "";
    QTest::newRow("a FIFO nobody reads") << "fifo" << "A FIFO that nobody reads";
    QTest::newRow("a link to a file") << "link" << "Too many levels of symbolic links";
}

void TestStarterMain::runLogOfNoRegularFile()
{
    QFETCH(QString, node);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("run.log"));
    const QString file = dir.filePath(QStringLiteral("file"));
    if (node == QLatin1String("null"))
        QCOMPARE(makeCharDevice(log, 1, 3), 0);
    else if (node == QLatin1String("fifo"))
        QCOMPARE(makeFifo(log), 0);
    else
        QVERIFY(QFile::link(WriteFile(file, "keep"), log));
    struct stat before {};
    QCOMPARE(::lstat(QFile::encodeName(log).constData(), &before), 0);
    const QString result = AppendRunLog(log, {QStringLiteral("a")}, 0);
    if (failure.isEmpty())
        QVERIFY2(result.isEmpty(), qPrintable(result));
    else
        QVERIFY2(result.contains(log) && result.contains(failure), qPrintable(result));
    struct stat after {};
    QCOMPARE(::lstat(QFile::encodeName(log).constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_rdev, before.st_rdev);
    if (node == QLatin1String("link"))
        QCOMPARE(ReadFile(file), QByteArray("keep"));
}

SORVANE_TEST_MAIN(TestStarterMain)
#include "tst_StarterMain.moc"
