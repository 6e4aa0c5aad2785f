#include "apps/runwarden/StarterRun.h"
#include "apps/runwarden/tests/StarterTestSupport.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/SvUtils.h"
#include "platform/Process.h"
#include "tests/support/DeviceNodes.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/RecordingPowerActions.h"
#include "tests/support/SmtpTestServer.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/TestAccounts.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::test;

namespace {

// The argument list of a command line as the start splits it.
QStringList Args(const QString& CommandLine)
{
    // Comparing split arguments instead of raw text leaves the placing of quotes open, while a
    // path with a blank still has to come back as one element.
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
QString StandInJob(
    const QString& Folder, const QString& Name, const QString& Record, int Exit, int SleepMs = 0)
{
    // The job is read by another account than the one that writes it. Its mode is therefore set
    // outright after writing, as the umask or the file's former mode could deny the reading.
    const QString Path = Folder + QLatin1Char('/') + Name;
    WriteFile(Path,
        QStringLiteral("[StandIn]\nRecord=%1\nExitCode=%2\nSleepMs=%3\n")
            .arg(Record)
            .arg(Exit)
            .arg(SleepMs)
            .toUtf8());
    ::chmod(QFile::encodeName(Path).constData(), 0644);
    return Path;
}

// Fixed moments for the injected clocks, 95 seconds apart, so that start and end lines differ and
// can be compared literally. Both lie before noon, hence the "am" in the expected lines.
const QDateTime Start(QDate(2026, 3, 14), QTime(9, 26, 5));
const QDateTime End(QDate(2026, 3, 14), QTime(9, 27, 40));

}  // namespace

// Qt Test calls the private slots in the order of declaration. A slot ending in _data fills the
// table for the slot of the same name without that ending, which then runs once per row;
// initTestCase and cleanupTestCase run once around them all.
class TestStarterRules : public QObject {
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
    void programGetsAccountShell();

    // Unattended runs with nobody to answer.
    void unattendedNobodyToAsk();
    void unattendedNobodyToAskUnprivileged_data();
    void unattendedNobodyToAskUnprivileged();
    void unattendedTermOnWayland();
    void unattendedRunMakesNoWidget();
    void unattendedLogNotWritten();

private:
    // Removed with its contents when the test object goes. Tests share it, so one that depends on
    // a file's exact content deletes that file first.
    QTemporaryDir m_dir;
    // Null unless the process runs as root. The tests that switch accounts take a null pointer as
    // the sign to skip.
    std::unique_ptr<TestAccounts> m_accounts;
    // Gives a group for the target account with all passed jobs checked; a caller that wants an
    // unchecked job adds it afterwards.
    TTaskProperties RunnableGroup(const QStringList& Jobs, bool Parallel) const;
};

void TestStarterRules::initTestCase()
{
    // A failure in initTestCase keeps Qt Test from running the test functions, so none of them has
    // to check the folder again.
    QVERIFY(m_dir.isValid());
    // As the program names itself: its settings and log files are named after it.
    ProgramName = QStringLiteral("Runwarden");
    // The expected texts hold month-first dates, "am" and "12,000", all of which depend on the
    // locale, so it is pinned whatever the machine uses. This has to come before
    // InitLocaleFormats, so that formats set up there meet this locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    InitLocaleFormats();
    // Creating accounts takes root. The unprivileged child processes pass through here too, but
    // leave m_accounts null and rely on the static names of TestAccounts and on the accounts their
    // parent has made.
    if (geteuid() == 0) {
        m_accounts = std::make_unique<TestAccounts>();
        // The password must stay the same as in the rows of loginResultsUnprivileged, which log in
        // to this account from a child process.
        QVERIFY2(m_accounts->create("Pw-of-the-target", standInProgram()),
            qPrintable(m_accounts->error()));
    }
}

void TestStarterRules::cleanupTestCase()
{
    // Without root there is nothing to end, and resetting a null pointer does nothing.
    m_accounts.reset();
}

// ---- The settings file

namespace {

// Group 00 has a checked job, one unchecked by its leading "#" and one whose file is absent. Group
// 01 lacks a name and a prompt key. Section 02 lies beyond TaskCount=2 and must be ignored. The
// marks %1 and %2 take the two job paths.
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
    // These two files really exist, in contrast to the third job of the first group, which is
    // there to be found missing.
    const QString JobA = WriteFile(Dir.filePath(QStringLiteral("a.buj")), "[Global]\n");
    const QString JobB = WriteFile(Dir.filePath(QStringLiteral("b b.buj")), "[Global]\n");
    // Passing both paths in one call replaces the marks in a single pass, so a "%2" that happened
    // to occur in the first path would not be replaced in turn.
    Ini.SetText(QString::fromLatin1(FixtureIni).arg(JobA, JobB));
    // The last argument tells whether a group was named on the command line; with false the
    // LastTask key counts.
    ReadStarterSettings(Ini, S, false);
    return JobB;
}

}  // namespace

void TestStarterRules::readSettings()
{
    TMemIniFile Ini;
    TStarterSettings S;
    const QString JobB = ReadFixture(m_dir, Ini, S);
    QCOMPARE(int(S.Groups.size()), 2);  // the stale Task02 is not a group
    QCOMPARE(S.LastTask, QStringLiteral("Second"));
    // Left is the x and Top the y, so Top=40 and Left=50 give the point (50, 40), in the opposite
    // order to the file.
    QCOMPARE(*S.Pos, QPoint(50, 40));
    // Enabled without recipients cannot mail.
    QVERIFY(!S.Mail.Enabled);
    // The fixture has no Sender key, so the default applies, which equals the program name set in
    // initTestCase.
    QCOMPARE(S.Mail.Sender, QStringLiteral("Runwarden"));
    const TTaskProperties& A = *S.Groups[0];
    QCOMPARE(A.Desc, QStringLiteral("First"));
    QCOMPARE(A.User, QStringLiteral("CORP\\bob"));
    QVERIFY(!A.PwdPrompt);
    // No prompt and no Password key together are read as an empty password; reading does not turn
    // the prompt on to make up for it.
    QVERIFY(A.Pwd.isEmpty());
    QCOMPARE(A.TaskCount(), 3);
    QVERIFY(A.IsChecked(0));
    // The "#" is taken off the path and becomes the check mark: "#" followed by JobB reads as
    // JobB, unchecked, with the blank in its name kept.
    QVERIFY(!A.IsChecked(1));
    QCOMPARE(A.TaskFile(1), JobB);
    // The job on the unplugged disk is kept, and known to be missing.
    QCOMPARE(A.TaskFile(2), QStringLiteral("/media/absent-disk/job.buj"));
    QVERIFY(IsTaskFileMissing(A.TaskFile(2)));
    QVERIFY(A.PlaySound);  // key missing: true
    QCOMPARE(A.StartDelay, 10);
    // The file holds the number of the enum value, here StatusWindow=3. Renumbering the enum would
    // change the meaning of settings files already stored.
    QCOMPARE(A.Status, int(swWaitOnError));
    QVERIFY(A.ParProc);
    const TTaskProperties& B = *S.Groups[1];
    QCOMPARE(B.Desc, QStringLiteral("Task01"));  // no name: the section's
    QVERIFY(!B.PlaySound);
    // Group 01 has no PasswordPrompt key, and a missing key means that the password is asked for.
    QVERIFY(B.PwdPrompt);

    // A group named on the command line wins over LastTask.
    TStarterSettings Named;
    ReadStarterSettings(Ini, Named, true);
    // The fixture does say LastTask=Second, so an empty value can only come from the flag.
    QVERIFY(Named.LastTask.isEmpty());
}

void TestStarterRules::writeSettings()
{
    TMemIniFile Ini;
    TStarterSettings S;
    const QString JobB = ReadFixture(m_dir, Ini, S);
    // The quotes and the blank must come back unchanged, so neither the encryption nor the ini
    // format may trim or unquote the value.
    S.Groups[1]->Pwd = QStringLiteral("Sesame \"open\"");
    // Writes into the same Ini that was read, stale section included. The writer has to remove
    // leftovers itself, as nothing else clears them beforehand.
    WriteStarterSettings(Ini, S);
    // On writing, the check mark goes back into the path: an unchecked job gets the "#" again.
    QCOMPARE(Ini.ReadString("Task00", "TaskFile01", QString()), QLatin1Char('#') + JobB);
    QCOMPARE(Ini.ReadString("Task00", "TaskFile02", QString()),
        QStringLiteral("/media/absent-disk/job.buj"));
    // The section had no Description. Once read, the fallback is an ordinary name and is stored as
    // one.
    QCOMPARE(Ini.ReadString("Task01", "Description", QString()), QStringLiteral("Task01"));
    QVERIFY(!Ini.SectionExists("Task02"));
    // Searching the whole text rather than one key makes sure that the plain password stands
    // nowhere in it.
    QVERIFY(!Ini.Text().contains(QStringLiteral("Sesame")));
    // This section belongs to the job files, whose content must not find its way into the
    // settings.
    QVERIFY(!Ini.SectionExists("Global"));

    // Read back: the same groups, the password decrypted.
    TStarterSettings Again;
    ReadStarterSettings(Ini, Again, false);
    QCOMPARE(int(Again.Groups.size()), 2);
    QCOMPARE(Again.Groups[1]->Pwd, QStringLiteral("Sesame \"open\""));
    QCOMPARE(Again.Groups[0]->Tasks, S.Groups[0]->Tasks);
}

void TestStarterRules::deletedGroupLeavesNothing()
{
    // Sections are numbered by position, so deleting a group in the middle moves the later ones
    // down: One, Two and Three are Task00 to Task02, and without Two the third becomes Task01. The
    // section at the end is then left over and has to go, along with the password in it.
    TStarterSettings S;
    for (const char* Name : {"One", "Two", "Three"}) {
        auto G = std::make_unique<TTaskProperties>(QString::fromLatin1(Name));
        G->Pwd = QStringLiteral("secret-") + QString::fromLatin1(Name);
        S.Groups.push_back(std::move(G));
    }
    TMemIniFile Ini;
    WriteStarterSettings(Ini, S);
    // The encrypted form is fetched before the deletion, because afterwards there is no section 02
    // to read it from.
    const QString Stored = Ini.ReadString("Task02", "Password", QString());
    QVERIFY(!Stored.isEmpty());
    S.Groups.erase(S.Groups.begin() + 1);
    WriteStarterSettings(Ini, S);
    QCOMPARE(Ini.ReadInteger("Config", "TaskCount", 0), 2);
    QCOMPARE(Ini.ReadString("Task01", "Description", QString()), QStringLiteral("Three"));
    QVERIFY(!Ini.SectionExists("Task02"));
    // Three is still there as Task01 with the same password, yet the former encrypted text must
    // not occur again. A second write therefore has to yield a different text for the same
    // password, not copy the old one along.
    QVERIFY(!Ini.Text().contains(Stored));
}

void TestStarterRules::savedFileIsPrivate()
{
    const QString Name = m_dir.filePath(QStringLiteral("Runwarden.ini"));
    TStarterSettings S;
    S.Groups.push_back(std::make_unique<TTaskProperties>(QStringLiteral("G")));
    S.Groups[0]->Pwd = QStringLiteral("pw");
    SaveStarterSettings(Name, S);
    struct stat St { };
    QCOMPARE(::stat(QFile::encodeName(Name).constData(), &St), 0);
    // The mask leaves only the permission bits; 0600 lets the owner read and write and gives
    // nobody else access.
    QCOMPARE(int(St.st_mode & 0777), 0600);
    // Made readable by hand (copied, restored): private again when the passwords are stored,
    // those of the groups and the mail's alike.
    for (const bool MailOnly : {false, true}) {
        // The file is opened up again in each round, so the 0600 found afterwards has to come from
        // this round's save and not from the one before.
        QCOMPARE(::chmod(QFile::encodeName(Name).constData(), 0644), 0);
        // The first round stores only a group's password, the second only the mail's. Each alone
        // must be enough to make the file private.
        S.Groups[0]->Pwd = MailOnly ? QString() : QStringLiteral("pw");
        S.Mail.Password = MailOnly ? QStringLiteral("mail pw") : QString();
        SaveStarterSettings(Name, S);
        QCOMPARE(::stat(QFile::encodeName(Name).constData(), &St), 0);
        QCOMPARE(int(St.st_mode & 0777), 0600);
    }
    // UTF-16 with its byte-order mark, read back by python as the outside reader.
    const QByteArray Bytes = ReadFile(Name);
    // FF FE is the byte-order mark of little-endian UTF-16. Python's utf-16 codec takes the byte
    // order from it and drops it from the text.
    QVERIFY(Bytes.startsWith("\xff\xfe"));
    QProcess Python;
    // The arguments reach python without a shell in between, so the script needs no further
    // quoting and the path arrives whole as sys.argv[1].
    Python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import configparser,sys; c=configparser.ConfigParser(); "
                           "c.read_string(open(sys.argv[1],encoding='utf-16').read()); "
                           "print(c['Config']['TaskCount'], c['Task00']['Description'])"),
            Name});
    // Waits 30 seconds at most. If python cannot be started, this is false too, so the test fails
    // instead of hanging.
    QVERIFY(Python.waitForFinished(30000));
    // The output is the group count, 1, and the name of the group in Task00; trimming removes the
    // line end that print adds.
    QCOMPARE(Python.readAllStandardOutput().trimmed(), QByteArray("1 G"));
}

void TestStarterRules::newGroupDefaults()
{
    const TTaskProperties G(QStringLiteral("New"));
    // A new group is silent, while a group read from a file without the PlaySound key plays it, as
    // readSettings checks. The two defaults differ and must not be merged into one.
    QVERIFY(!G.PlaySound);
    QVERIFY(G.PwdPrompt);
    // Groups in startCommand_data keep this default, which is where their "-wait:5" comes from.
    QCOMPARE(G.Delay, 5);
    QCOMPARE(G.Status, int(swAutoClose));
    QCOMPARE(G.TaskCount(), 0);
}

void TestStarterRules::groupNames_data()
{
    // Group names are also given on the command line, where a leading minus or slash can begin an
    // option, as "/f" does in commandLine_data. A minus further inside the name cannot be confused
    // with one and is accepted.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "Nightly" << true;
    QTest::newRow("blank inside") << "Night run" << true;
    // The name is two blanks, not an empty string: a name made of blanks alone counts as empty.
    QTest::newRow("empty") << "  " << false;
    QTest::newRow("quote") << "a\"b" << false;
    QTest::newRow("comma") << "a,b" << false;
    QTest::newRow("minus first") << "-force" << false;
    QTest::newRow("slash first") << "/etc" << false;
    QTest::newRow("minus inside") << "a-b" << true;
}

void TestStarterRules::groupNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    // GroupNameProblem gives the reason for refusing a name and nothing for a good one. The
    // wording is left open here.
    QCOMPARE(GroupNameProblem(name).isEmpty(), accepted);
}

void TestStarterRules::iniName_data()
{
    // The column folder is what the settings folder has become after the call, and iniPath what
    // the last out-parameter holds; the latter is filled only where the option carries a path.
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("iniPath");
    QTest::newRow("none") << ""
                          << "/set/Runwarden.ini"
                          << "/set/"
                          << "";
    QTest::newRow("folder with slash") << "/data/rw/"
                                       << "/data/rw/Runwarden.ini"
                                       << "/data/rw/"
                                       << "/data/rw/";
    // The last part has no extension, so it is taken for a folder: a slash and the default file
    // name are added, and the outcome equals the row above. With an extension, as in the next row,
    // the last part is the file itself.
    QTest::newRow("folder without extension") << "/data/rw"
                                              << "/data/rw/Runwarden.ini"
                                              << "/data/rw/"
                                              << "/data/rw/";
    QTest::newRow("full file") << "/data/x/other.ini"
                               << "/data/x/other.ini"
                               << "/data/x/"
                               << "/data/x/";
    // A bare name is placed in the default folder and gets ".ini" because it has no extension. It
    // leaves the settings folder as it was and the path empty, unlike an option with a folder in
    // it.
    QTest::newRow("name only") << "other"
                               << "/default/other.ini"
                               << "/set/"
                               << "";
    // An extension that is already there is kept, so no ".ini" is added to "o.cfg".
    QTest::newRow("name with extension") << "o.cfg"
                                         << "/default/o.cfg"
                                         << "/set/"
                                         << "";
}

void TestStarterRules::iniName()
{
    QFETCH(QString, option);
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QFETCH(QString, iniPath);
    // The default file name is made from this global. Setting it here keeps the test independent
    // of what ran before.
    ProgramName = QStringLiteral("Runwarden");
    // Both variables are passed to be changed: the folder goes in as "/set/" and must come out the
    // same where the option has no path, and Path starts empty for the same reason.
    QString Settings = QStringLiteral("/set/");
    QString Path;
    QCOMPARE(StarterIniName(option, QStringLiteral("/default/"), Settings, Path), file);
    QCOMPARE(Settings, folder);
    QCOMPARE(Path, iniPath);
}

void TestStarterRules::taskLogName_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("logName");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("groupFolder");
    // GROUP: the group's log folder, SUITE: the suite's, DATE: today as the log names write it
    QTest::addColumn<QString>("expected");
    // Without a LogName in the job the file is called "sorvex.log" and lies in the group's log
    // folder.
    QTest::newRow("empty name") << "my job.buj"
                                << ""
                                << "" << true << "GROUP/sorvex.log";
    QTest::newRow("task name") << "my job.buj"
                               << "%TaskName%-run.log"
                               << "" << true << "GROUP/my job-run.log";
    // The task's name is itself "%taskname%", so the inserted text looks like a placeholder again.
    // It must be left alone after one replacement.
    QTest::newRow("job named like the placeholder") << "%taskname%.buj"
                                                    << "%taskname%.log"
                                                    << "" << true << "GROUP/%taskname%.log";
    QTest::newRow("date") << "my job.buj"
                          << "%date%.log"
                          << "" << true << "GROUP/DATE.log";
    // With groupFolder false the group's folder does not exist, so the suite's log folder is used
    // instead.
    QTest::newRow("no group folder") << "my job.buj"
                                     << "x.log"
                                     << "" << false << "SUITE/x.log";
    QTest::newRow("full path") << "my job.buj"
                               << "/var/log/x.log"
                               << "" << true << "/var/log/x.log";
    // No volume has this label, so the destination cannot be resolved. The placeholder then stays
    // in the result as text, without a log folder put in front of it.
    QTest::newRow("dest on absent volume") << "my job.buj"
                                           << "%dest%/x.log"
                                           << ":NO-SUCH-LABEL-RW:/b" << true << "%dest%/x.log";
    // Here the destination is a plain path, and the replaced name is absolute, so the group's
    // folder is not put before it.
    QTest::newRow("dest present") << "my job.buj"
                                  << "%dest%/x.log"
                                  << "/srv/backup" << true << "/srv/backup/x.log";
}

void TestStarterRules::taskLogName()
{
    QFETCH(QString, job);
    QFETCH(QString, logName);
    QFETCH(QString, destination);
    QFETCH(bool, groupFolder);
    QFETCH(QString, expected);
    // The group folder is a path in both cases, but "absent" is not created. The resolver has to
    // notice that by itself and fall back.
    const QString Group =
        m_dir.filePath(groupFolder ? QStringLiteral("glogs") : QStringLiteral("absent"));
    if (groupFolder)
        QDir().mkpath(Group);
    const QString Job = WriteFile(m_dir.filePath(job),
        QStringLiteral("[Global]\nLogName=%1\nDestination=%2\n")
            .arg(logName, destination)
            .toUtf8());
    QString Want = expected;
    Want.replace(QStringLiteral("GROUP"), Group);
    // The slash is part of the mark because GetLogFolder is expected to end in one. The path in
    // Group has none, so "GROUP/" keeps the slash of the row.
    Want.replace(QStringLiteral("SUITE/"), GetLogFolder());
    Want.replace(QStringLiteral("DATE"), QDate::currentDate().toString(Qt::ISODate));
    QCOMPARE(ResolveTaskLogName(Job, Group), Want);
    // A job file that does not exist gives an empty name, not one guessed from its path.
    QVERIFY(ResolveTaskLogName(m_dir.filePath(QStringLiteral("gone.buj")), Group).isEmpty());
}

// ---- Commands

void TestStarterRules::startCommand_data()
{
    // The complete list is compared, so the rows fix the order of the options as well as their
    // presence.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("logDir");
    QTest::addColumn<bool>("noSplash");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<bool>("runAs");
    QTest::addColumn<QString>("iniPath");
    QTest::addColumn<QStringList>("expected");
    const QString Sv = QStringLiteral("/opt/sorvane suite/sorvex");
    QTest::newRow("status 0") << 0 << "" << false << true << false << ""
                              << QStringList {Sv, "-startapp:runwarden", "-prompt:quiet", "-force",
                                     "-noaction"};
    // Only status 1 and 3 carry "-wait", with the group's Delay as its value; 0, 2 and 4 have no
    // waiting time to pass on.
    QTest::newRow("status 1 waits") << 1 << "" << false << true << false << ""
                                    << QStringList {Sv, "-startapp:runwarden", "-prompt:delay",
                                           "-wait:5", "-force", "-noaction"};
    QTest::newRow("status 2") << 2 << "" << false << true << false << ""
                              << QStringList {Sv, "-startapp:runwarden", "-prompt:wait", "-force",
                                     "-noaction"};
    QTest::newRow("status 3 waits") << 3 << "" << false << true << false << ""
                                    << QStringList {Sv, "-startapp:runwarden", "-prompt:error",
                                           "-wait:5", "-force", "-noaction"};
    QTest::newRow("status 4") << 4 << "" << false << true << false << ""
                              << QStringList {Sv, "-startapp:runwarden", "-prompt:silent", "-force",
                                     "-noaction"};
    // Here each optional part appears: "-hide" comes from noSplash, "-nosound" from sound being
    // false and "-elevate" from runAs. "-force" and "-noaction" close the line as in the other
    // rows.
    QTest::newRow("all options") << 0 << "/logs/a b" << true << false << true << "/cfg/"
                                 << QStringList {Sv, "-startapp:runwarden", "-prompt:quiet",
                                        "-ini:/cfg/", "-logdir:/logs/a b", "-hide", "-nosound",
                                        "-elevate", "-force", "-noaction"};
}

void TestStarterRules::startCommand()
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

void TestStarterRules::parallelSteps_data()
{
    QTest::addColumn<QList<bool>>("checked");
    QTest::addColumn<int>("startDelay");
    QTest::addColumn<QStringList>("delays");
    QTest::addColumn<QStringList>("instances");
    // The delay is the job's position, counted from 0, times StartDelay: 0 * 10 is left out, then
    // come 10 and 20. Instances count the positions from 1.
    QTest::newRow("three checked, delay 10")
        << QList<bool> {true, true, true} << 10 << QStringList {"<none>", "10", "20"}
        << QStringList {"1", "2", "3"};
    // An unchecked job keeps its position. The first job that really starts is at position 1, so
    // it still waits 10 and has instance 2.
    QTest::newRow("first unchecked") << QList<bool> {false, true, true} << 10
                                     << QStringList {"10", "20"} << QStringList {"2", "3"};
    // With a StartDelay of 0 the option is left out altogether rather than written as "-delay:0".
    QTest::newRow("no delay") << QList<bool> {true, false, true} << 0
                              << QStringList {"<none>", "<none>"} << QStringList {"1", "3"};
}

void TestStarterRules::parallelSteps()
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
    // QCOMPARE leaves the test when the sizes differ, so the loop cannot reach past the end of the
    // expected lists.
    QCOMPARE(Steps.size(), delays.size());
    for (int I = 0; I < Steps.size(); ++I) {
        const QStringList A = Args(Steps.at(I).CommandLine);
        QCOMPARE(ArgValue(A, "-delay"), delays.at(I));
        QCOMPARE(ArgValue(A, "-xinst"), instances.at(I));
        QCOMPARE(A.filter(QStringLiteral("-delay")).size(), delays.at(I) == "<none>" ? 0 : 1);
        // The job's path must be the last argument and come back whole, although each name here
        // contains a blank.
        QCOMPARE(A.last(), Steps.at(I).Path);
    }
}

void TestStarterRules::sequentialSteps()
{
    TTaskProperties G(QStringLiteral("G"));
    G.AddTask(QStringLiteral("/jobs/a.buj"), true);
    G.AddTask(QStringLiteral("/jobs/b.buj"), false);
    // The quotes inside the name must be escaped when the line is built, or the splitting would
    // end the argument too early.
    G.AddTask(QStringLiteral("/jobs/c \"d\".buj"), true);
    const QList<TStartStep> Steps = SequentialSteps(G, QStringLiteral("/sv/sorvex -force"));
    // Sequential running means one process that gets all checked jobs in list order, so there is
    // one step however many jobs there are.
    QCOMPARE(Steps.size(), 1);
    QCOMPARE(Args(Steps.first().CommandLine),
        (QStringList {"/sv/sorvex", "-force", "/jobs/a.buj", "/jobs/c \"d\".buj"}));
    G.SetChecked(0, false);
    G.SetChecked(2, false);
    // With nothing checked there is no step at all, as a command without jobs would start the
    // program for nothing.
    QVERIFY(SequentialSteps(G, QStringLiteral("/sv/sorvex")).isEmpty());
}

void TestStarterRules::editCommand()
{
    TTaskProperties G(QStringLiteral("G"));
    G.AltLogDir = QStringLiteral("/logs");
    // For editing, the job's path comes before "-edit", and the options for a run, such as
    // "-prompt" and "-force", are missing. The group's own log folder is still passed on.
    QCOMPARE(Args(EditCommand(G, QStringLiteral("/sv/sorvex"), QStringLiteral("/jobs/my job.buj"))),
        (QStringList {
            "/sv/sorvex", "-startapp:runwarden", "-logdir:/logs", "/jobs/my job.buj", "-edit"}));
}

void TestStarterRules::resultTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // This wording is for a program that ran and returned a code; StartErrorText is for one that
    // did not get that far. loginResultsUnprivileged tells the two cases apart by these texts.
    QTest::newRow("code 4") << ReportedErrorText(4)
                            << "Error reported by Sorvane: Errors during backup!";
    QTest::newRow("code 1") << ReportedErrorText(1) << "Error reported by Sorvane: Task not found!";
    QTest::newRow("start") << StartErrorText("su: Authentication failure")
                           << "Error on starting Sorvane: su: Authentication failure";
    QTest::newRow("app") << AppStartErrorText("x") << "Error starting application: x";
    QTest::newRow("no tasks") << NoTasksText() << "No backup tasks specified!";
    // The indent of six blanks puts a job below its group's line, while errors start with two
    // blanks and "***", the mark that unattendedTermOnWayland filters by.
    QTest::newRow("task line") << TaskLine("/j/a.buj") << "      Backup task: /j/a.buj";
    QTest::newRow("error line") << ErrorLine("x") << "  *** x";
}

void TestStarterRules::resultTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestStarterRules::commandLine_data()
{
    // Each row gives the whole result as one text, so it also shows which options must stay off.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    // force term writeLog prompt lock dark down suspend | groups | ini
    QTest::newRow("abbreviations")
        << QStringList {"/f", "-t", "Daily"} << "F T - - - - 0 0 |Daily|";
    // "-logmode" begins with the same letter, but "-l" alone means locking and not logging.
    QTest::newRow("l alone locks") << QStringList {"-l", "G"} << "- - - - L - 0 0 |G|";
    // Logging is off only for the value 0, as the next row shows; an empty value here and a
    // missing one two rows below both switch it on.
    QTest::newRow("logmode empty") << QStringList {"-logmode:", "G"} << "- - W - - - 0 0 |G|";
    QTest::newRow("logmode 0") << QStringList {"-logmode:0", "G"} << "- - - - - - 0 0 |G|";
    QTest::newRow("logmode word") << QStringList {"-logmode", "G"} << "- - W - - - 0 0 |G|";
    // One word sets two fields: the screen lock and end mode 2. No group is needed for it.
    QTest::newRow("lockdown") << QStringList {"-end:lockdown"} << "- - - - L - 2 0 ||";
    // The first option sets mode 3; the unknown word after it is ignored and does not reset the
    // mode to 0.
    QTest::newRow("end words") << QStringList {"-end:logoff", "-end:bogus"} << "- - - - - - 3 0 ||";
    // Options and their words are matched without regard to case.
    QTest::newRow("poweroff") << QStringList {"-END:POWEROFF"} << "- - - - - - 1 0 ||";
    QTest::newRow("suspend") << QStringList {"-suspend:hibernate", "-p", "-d"}
                             << "- - - P - D 0 2 ||";
    // Names are kept in the order given, repeats included, so a group named twice stays in the
    // list twice.
    QTest::newRow("groups repeat") << QStringList {"A", "B b", "A"} << "- - - - - - 0 0 |A,B b,A|";
    // Options with no meaning here are dropped. They must not end up in the list of groups.
    QTest::newRow("other options ignored")
        << QStringList {"-erractions:3", "-lang:de", "G"} << "- - - - - - 0 0 |G|";
    QTest::newRow("ini") << QStringList {"-ini:/x/y/", "G"} << "- - - - - - 0 0 |G|/x/y/";
    // A leading slash makes an option only if a known one follows, as in "/f". Anything else, such
    // as a path, is kept as a group name.
    QTest::newRow("absolute path is a name")
        << QStringList {"/home/x"} << "- - - - - - 0 0 |/home/x|";
}

void TestStarterRules::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    const TStarterCommand C = ParseStarterCommand(args);
    const QString Seen =
        QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 |%9|")
            .arg(C.Force ? "F" : "-", C.TermProgs ? "T" : "-", C.WriteLog ? "W" : "-",
                C.ActPrompt ? "P" : "-", C.LockScreen ? "L" : "-", C.UseDarkMode ? "D" : "-")
            .arg(int(C.LogOffMode))
            .arg(int(C.SuspendMode))
            .arg(ConfigListText(C.Groups))
        + C.IniOption;
    QCOMPARE(Seen, expected);
}

void TestStarterRules::logLines_data()
{
    // The builders return lines without a line end. Their indents and arrows are the format that
    // unattendedRun later expects, byte for byte, in the log file.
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
    QTest::newRow("shutdown") << AnnouncementText(dmShutdown, smNone)
                              << "The system will be shut down!";
    QTest::newRow("restart") << AnnouncementText(dmRestart, smNone)
                             << "The system will be restarted!";
    // Both modes are given here, and the one that ends the session is announced. The suspend mode
    // gets its text only where the other is dmNone.
    QTest::newRow("log-off wins over standby")
        << AnnouncementText(dmLogOff, smStandby) << "The user will be logged off!";
    QTest::newRow("standby") << AnnouncementText(dmNone, smStandby)
                             << "The system will enter the standby state!";
    QTest::newRow("hibernate") << AnnouncementText(dmNone, smHibernate)
                               << "The system will enter the hibernate state!";
    // An empty text means that no announcement is made for this mode.
    QTest::newRow("power off announces nothing")
        << AnnouncementText(dmPowerOff, smNone) << QString();
}

void TestStarterRules::logLines()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(line, expected);
}

void TestStarterRules::mailBody_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("fromName");
    QTest::addColumn<QString>("fromAddress");
    // A sender that is itself a mail address becomes the address of the mail, and the program's
    // name is shown with it.
    QTest::newRow("one") << 1 << "backup@example.org"
                         << "Runwarden error report 1 error:"
                         << "Runwarden"
                         << "backup@example.org";
    // A sender that is no address can only be the shown name, so the address comes from ReplyTo.
    // The count takes the plural and, through the pinned locale, the separator: 12000 becomes
    // "12,000 errors".
    QTest::newRow("many") << 12000 << "Backup robot"
                          << "Runwarden error report 12,000 errors:"
                          << "Backup robot"
                          << "reply@example.org";
}

void TestStarterRules::mailBody()
{
    QFETCH(int, count);
    QFETCH(QString, sender);
    QFETCH(QString, firstLine);
    QFETCH(QString, fromName);
    QFETCH(QString, fromAddress);
    TStarterMailData M;
    M.Sender = sender;
    M.ReplyTo = QStringLiteral("reply@example.org");
    // The count is independent of the number of lines: two lines go with 1 as well as with 12000,
    // and the body lists just these lines.
    const TErrorMail Mail =
        BuildErrorMail(M, {QStringLiteral("line 1"), QStringLiteral("line 2")}, count);
    QCOMPARE(Mail.Subject, QStringLiteral("Runwarden error report"));
    // An empty line separates the heading from the log lines.
    QCOMPARE(Mail.Body, (QStringList {firstLine, QString(), "line 1", "line 2"}));
    QCOMPARE(Mail.From.Name, fromName);
    QCOMPARE(Mail.From.Address, fromAddress);
}

void TestStarterRules::runLogAppends()
{
    const QString Log = m_dir.filePath(QStringLiteral("run.log"));
    // The exact bytes of an appending function are compared below, so it has to start without a
    // file.
    QFile::remove(Log);
    // The result is the error text, so an empty one means that the lines were written.
    QVERIFY(AppendRunLog(Log, {"a", "ü"}, 0).isEmpty());
    QVERIFY(AppendRunLog(Log, {"b"}, 0).isEmpty());
    // Each call ends its lines with CR LF and adds an empty line as a separator. The first gives
    // "a", then the umlaut as the UTF-8 bytes C3 BC, then the empty line; the second puts "b" and
    // another empty line behind that.
    QCOMPARE(ReadFile(Log), QByteArray("a\r\n\xc3\xbc\r\n\r\nb\r\n\r\n"));
    struct stat St { };
    QCOMPARE(::stat(QFile::encodeName(Log).constData(), &St), 0);
    QCOMPARE(int(St.st_mode & 0777), 0600);
    // A folder in the log's place cannot be written: the reason comes back.
    QVERIFY(!AppendRunLog(m_dir.path(), {"x"}, 0).isEmpty());
}

// What stands in the log's place: a device takes the lines, a FIFO nobody reads is said at
// once instead of holding the run, and a link is not followed (the log may hold private
// data); none of them is replaced.
void TestStarterRules::runLogOfNoRegularFile_data()
{
    QTest::addColumn<QString>("node");  // "null" (a twin of /dev/null), "fifo", "link"
    QTest::addColumn<QString>("failure");  // part of the message; empty: written
    QTest::newRow("a device") << "null"
                              << "";
    QTest::newRow("a FIFO nobody reads") << "fifo"
                                         << "A FIFO that nobody reads";
    QTest::newRow("a link to a file") << "link"
                                      << "Too many levels of symbolic links";
}

void TestStarterRules::runLogOfNoRegularFile()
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
    // lstat describes the node itself and does not follow a link, so the comparison below is about
    // what stands at the log's path.
    struct stat before { };
    QCOMPARE(::lstat(QFile::encodeName(log).constData(), &before), 0);
    const QString result = AppendRunLog(log, {QStringLiteral("a")}, 0);
    // A failure has to name the path as well as the reason, or the reader would not know which log
    // is meant.
    if (failure.isEmpty())
        QVERIFY2(result.isEmpty(), qPrintable(result));
    else
        QVERIFY2(result.contains(log) && result.contains(failure), qPrintable(result));
    struct stat after { };
    QCOMPARE(::lstat(QFile::encodeName(log).constData(), &after), 0);
    // Type and mode, inode and device number taken together show that it is still the same node
    // and not a new file under the old name.
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_rdev, before.st_rdev);
    // For the link the target is looked at as well: nothing may have been written through it.
    if (node == QLatin1String("link"))
        QCOMPARE(ReadFile(file), QByteArray("keep"));
}

// ---- Real runs

TTaskProperties TestStarterRules::RunnableGroup(const QStringList& Jobs, bool Parallel) const
{
    // unattendedRun asks for this group as "nightly", so the name also serves to check that case
    // does not matter.
    TTaskProperties G(QStringLiteral("Nightly"));
    // No password is set, because the tests that run this group do so as root, where none is
    // needed to switch accounts.
    G.User = TestAccounts::target();
    G.ParProc = Parallel;
    for (const QString& Job : Jobs)
        G.AddTask(Job, true);
    return G;
}

void TestStarterRules::parallelRun()
{
    if (!m_accounts)
        QSKIP("needs root for the test accounts");
    const QString Folder = TestAccounts::shared();
    const QString Record = Folder + QStringLiteral("/parallel.jsonl");
    QFile::remove(Record);
    TTaskProperties G = RunnableGroup({}, true);
    // This job is unchecked but takes position 0, so the other two have delays 10 and 20 and
    // instances 2 and 3. It must leave no record.
    G.AddTask(StandInJob(Folder, "p0.buj", Record, 0), false);
    G.AddTask(StandInJob(Folder, "p 1.buj", Record, 0), true);
    G.AddTask(StandInJob(Folder, "p2.buj", Record, 4), true);
    G.StartDelay = 10;
    G.Status = swAutoClose;
    QStringList Log;
    int Errors = 0;
    TRunContext C;
    // Without a user, errors go to Log and ErrCount rather than to ShowError.
    C.Interactive = false;
    C.SvPath = TestAccounts::program(QStringLiteral("sorvex"));
    C.Log = &Log;
    C.ErrCount = &Errors;
    // The result is true although one job ends with code 4: such errors are counted, and do not
    // make the call itself fail. It must return only after both programs have ended, as their
    // records are read next.
    QVERIFY(RunGroup(G, C));
    const QList<QJsonObject> Records = readStandInRecords(Record);
    QCOMPARE(Records.size(), 2);
    // Programs running side by side write their records in no fixed order, so these are looked up
    // by job and not by position.
    QMap<QString, QStringList> ByJob;
    for (const QJsonObject& R : Records) {
        QCOMPARE(R.value("user").toString(), TestAccounts::target());
        // The program starts in the home folder of its account, not in the folder this test was
        // started from.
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
    // In contrast to the records, the log has a fixed order: first the lines of the jobs as
    // listed, then the errors. An error line names its job again, since with several running at
    // once its position would not tell.
    QCOMPARE(Log,
        (QStringList {TaskLine(Folder + "/p 1.buj"), TaskLine(Folder + "/p2.buj"),
            ErrorLine("Error reported by Sorvane: Errors during backup! - Backup task: " + Folder
                + "/p2.buj")}));
}

void TestStarterRules::sequentialRun_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("interactive");
    // Interactive rows hold what ShowError must receive; the unattended row holds the last line of
    // the log.
    QTest::addColumn<QString>("reported");
    QTest::newRow("success") << 0 << 1 << true << "";
    QTest::newRow("code 4, status 1 shows it")
        << 4 << 1 << true << "Error reported by Sorvane: Errors during backup!";
    // Status 3 already had the program wait on the error itself, so the starter must not report
    // code 4 a second time. With status 1, one row up, it does.
    QTest::newRow("code 4, status 3 waited already") << 4 << 3 << true << "";
    // Status 3 silences code 4 but not code 1, which the starter still reports.
    QTest::newRow("code 1 is the program's")
        << 1 << 3 << true << "Error reported by Sorvane: Task not found!";
    // With nobody there, status 3 does not silence code 4: the error goes to the log with its mark
    // and is counted.
    QTest::newRow("unattended code 4")
        << 4 << 3 << false << "  *** Error reported by Sorvane: Errors during backup!";
}

void TestStarterRules::sequentialRun()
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
    // The exit code stands in the first job's file and the second has 0. One process handles both,
    // so its single result is what the row expects.
    TTaskProperties G = RunnableGroup(
        {StandInJob(Folder, "s1.buj", Record, exitCode), StandInJob(Folder, "s 2.buj", Record, 0)},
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
    // Two jobs but one record, because a sequential group starts the program once; parallelRun
    // gets one record per job.
    QCOMPARE(Records.size(), 1);
    const QJsonArray Positional = Records.first().value("positional").toArray();
    QCOMPARE(Positional.size(), 2);
    QCOMPARE(Positional.at(1).toString(), Folder + QStringLiteral("/s 2.buj"));
    if (interactive) {
        // Joining turns an empty list into an empty text, so the rows that expect no message can
        // be compared in the same way.
        QCOMPARE(Shown.join(QLatin1Char('|')), reported);
    } else {
        QCOMPARE(Log.last(), reported);
        QCOMPARE(Errors, 1);
    }
}

void TestStarterRules::noCheckedJob()
{
    TTaskProperties G(QStringLiteral("Empty"));
    // Neither this account nor the program path below is usable. RunGroup must look for checked
    // jobs before anything else, or another message would come up.
    G.User = QStringLiteral("nobody-at-all");
    G.AddTask(QStringLiteral("/jobs/a.buj"), false);
    QStringList Shown;
    TRunContext C;
    C.SvPath = QStringLiteral("/does/not/matter");
    C.ShowError = [&Shown](const QString& Text) { Shown << Text; };
    // Answers like a user who cancels, so a password question asked too early would not go on to a
    // start.
    C.AskPassword = [](const QString&, QString&) { return false; };
    for (bool Parallel : {false, true}) {
        G.ParProc = Parallel;
        Shown.clear();
        // A group without checked jobs is reported but still returns true, in the sequential mode
        // as in the parallel one.
        QVERIFY(RunGroup(G, C));
        QCOMPARE(Shown, QStringList {NoTasksText()});
    }
}

void TestStarterRules::loginResults()
{
    if (!m_accounts)
        QSKIP("needs root for the test accounts");
    // Root can switch accounts without a password, so wrong and right passwords can only be told
    // apart in a child process without privileges.
    const ChildResult Result = runSelfUnprivileged(QStringLiteral("loginResultsUnprivileged"));
    QVERIFY2(Result.exitCode == 0, qPrintable(Result.output));
    // An exit code of 0 could also come from skipped rows; counting the PASS lines shows that all
    // four really ran. A new row means raising this number.
    QVERIFY2(
        Result.output.count(QStringLiteral("PASS   : TestStarterRules::loginResultsUnprivileged("))
            == 4,
        qPrintable(Result.output));
}

void TestStarterRules::loginResultsUnprivileged_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("controls");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    const QString Target = TestAccounts::target();
    // su itself answers a failed login with 1, which the started program can return as well. The
    // separate 7 keeps a failed start apart from the program's own 1 in the next row.
    QTest::newRow("wrong password is 7, not 1")
        << Target << "wrong"
        << "ExitCode=0" << 7 << "Error on starting Sorvane: su: Authentication failure";
    QTest::newRow("program's own 1")
        << Target << "Pw-of-the-target"
        << "ExitCode=1" << 1 << "Error reported by Sorvane: Task not found!";
    // A program ended by a signal counts as 128 plus the signal's number: 128 + 15 = 143. That
    // code has no text of its own, so the general one appears.
    QTest::newRow("signal") << Target << "Pw-of-the-target"
                            << "Signal=15" << 143 << "Error reported by Sorvane: Unexpected error!";
    // The password does not matter here: the account's shell rules out a login, which is again a
    // failed start with 7, but with the reason in the text.
    QTest::newRow("nologin account")
        << TestAccounts::noLogin() << "Other-pw1"
        << "ExitCode=0" << 7
        << "Error on starting Sorvane: The account \"" + TestAccounts::noLogin()
            + "\" cannot log in: its shell /usr/sbin/nologin is not listed in /etc/shells";
}

void TestStarterRules::loginResultsUnprivileged()
{
    // In the ordinary run of the whole program this slot is only skipped; the child started by
    // loginResults is where it passes or fails.
    if (!isUnprivilegedRun())
        QSKIP("runs inside loginResults");
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, controls);
    QFETCH(int, result);
    QFETCH(QString, text);
    // The file is named after the expected result, so the two rows with 7 share one file. That
    // works because their controls are the same.
    const QString Job = TestAccounts::shared() + QStringLiteral("/login-%1.buj").arg(result);
    WriteFile(Job, QStringLiteral("[StandIn]\n%1\n").arg(controls).toUtf8());
    TRunContext C;
    QString Error;
    const QString Command = QuotePath(TestAccounts::program(QStringLiteral("sorvex")))
        + QLatin1Char(' ') + QuotePath(Job);
    QCOMPARE(RunAsUserAndWait(account, password, Error, Command, C), result);
    QCOMPARE(Error, text);
    // The call clears the caller's password after use, whether the login worked or not. QFETCH
    // made a local copy, so the table itself is untouched.
    QVERIFY(password.isEmpty());
}

void TestStarterRules::unattendedRun()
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
    // The first call gives the start, later ones the end, so the start time has to be asked for
    // before anything else and the number of later calls does not matter.
    Env.Now = [&Clock] { return Clock++ == 0 ? Start : End; };
    Env.Bitness = QStringLiteral(" (64 bit)");
    Env.Version = QStringLiteral("Version 4.4.0.0");
    Env.LogName = LogName;
    Env.SvPath = TestAccounts::program(QStringLiteral("sorvex"));
    Env.Groups = &Groups;
    Env.LogRetryMs = 0;
    QStringList After;
    // Only notes the action, so that "-end:logoff" does not log off the session running the test.
    // The empty return stands for success.
    Env.AfterRun = [&After](TDownMode Down, TSuspendMode Suspend) {
        After << QStringLiteral("%1/%2").arg(int(Down)).arg(int(Suspend));
        return QString();
    };
    // "nightly" must find the group "Nightly", while "Missing" has no group and is the single
    // error of this run.
    TStarterCommand Command =
        ParseStarterCommand({"-force", "-logmode:1", "-end:logoff", "nightly", "Missing"});
    const TForceResult R = CheckForce(Command, Env);
    QVERIFY(R.Ended);
    QCOMPARE(R.ErrCount, 1);
    QCOMPARE(R.ExitCode, 1);
    // Mode 3 is logging off and 0 no suspend. The action is carried out once, even though the run
    // had an error.
    QCOMPARE(After, QStringList {"3/0"});
    // The complete file is compared, so the order is fixed: the announcement of the log-off
    // follows the end line, and an empty line closes the entry.
    const QString Expected = QStringLiteral("Runwarden (64 bit) (Version 4.4.0.0)\r\n"
                                            "  ==> Start: 03/14/2026 09:26:05 am\r\n"
                                            "  ->  Backup group: Nightly - User name: %1\r\n"
                                            "      Backup task: %2/f1.buj\r\n"
                                            "  *** Unknown group: Missing\r\n"
                                            "  ==> End: 03/14/2026 09:27:40 am\r\n"
                                            "  ==> The user will be logged off!\r\n"
                                            "\r\n")
                                 .arg(TestAccounts::target(), Folder);
    QCOMPARE(QString::fromUtf8(ReadFile(LogName)), Expected);

    // Without force nothing runs and the window opens.
    const TForceResult None = CheckForce(ParseStarterCommand({"nightly"}), Env);
    QVERIFY(!None.Ended);
}

void TestStarterRules::unattendedMail()
{
    // Fails instead of skipping, so a machine set up without the mail server cannot pass
    // unnoticed.
    if (smtpPython().isEmpty())
        QFAIL("python3 with aiosmtpd is needed for the mail test (setup.sh installs it)");
    SmtpTestServer Server;
    QVERIFY2(Server.start({}), qPrintable(Server.error()));
    TGroupList Groups;
    TForceEnvironment Env;
    Env.Now = [] { return Start; };
    // No group is found, so this program is not started. A path is still needed, because leaving
    // it out is an error of its own, as unattendedWithoutMainProgram shows.
    Env.SvPath = QStringLiteral("/usr/bin/true");
    Env.Groups = &Groups;
    Env.MailData.SMTP = QStringLiteral("127.0.0.1");
    Env.MailData.Port = Server.port();
    Env.MailData.Sender = QStringLiteral("runwarden@example.org");
    Env.MailData.Recipients = QStringLiteral("admin@example.org");
    Env.MailData.Enabled = true;
    TmMailer Mailer;
    Mailer.ContentType = ctUtf8;
    // Env is captured by reference, so the port changed further down takes effect in the second
    // run without setting the callback again.
    Env.SendMail = [&](const QStringList& Log, int ErrCount) {
        return SendErrorMail(
            Mailer, Env.MailData, Log, ErrCount, QStringLiteral("Runwarden (Version 4.4)"));
    };
    // The list of groups is empty, so "Gone" is unknown, and that one error is enough for a mail
    // to be sent.
    const TForceResult R = CheckForce(ParseStarterCommand({"-force", "Gone"}), Env);
    QCOMPARE(R.ErrCount, 1);
    QCOMPARE(Server.messageCount(), 1);
    const QJsonObject Mail = inspectMail(Server.messagePath(1));
    QMap<QString, QString> Headers;
    // Each header is a pair of name and value. Names are put in lower case, as mail headers do not
    // distinguish case.
    for (const QJsonValue& H : Mail.value("headers").toArray())
        Headers.insert(H.toArray().at(0).toString().toLower(), H.toArray().at(1).toString());
    QCOMPARE(Headers.value("subject"), QStringLiteral("Runwarden error report"));
    QCOMPARE(Headers.value("from"), QStringLiteral("Runwarden <runwarden@example.org>"));
    QCOMPARE(Headers.value("user-agent"), QStringLiteral("Runwarden (Version 4.4)"));
    QCOMPARE(Headers.value("to"), QStringLiteral("admin@example.org"));
    const QString Text = Mail.value("parts").toArray().at(0).toObject().value("text").toString();
    // Both kinds of line end are accepted, since reading the mail back may turn CR LF into a plain
    // line feed.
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
    // The failure also becomes the last line of the log, which the mail itself could not carry, as
    // it had already been tried.
    QVERIFY(Failed.Log.last().startsWith(QStringLiteral("  *** The error mail could not be sent")));
}

void TestStarterRules::unattendedWithoutMainProgram()
{
    TGroupList Groups;
    Groups.push_back(std::make_unique<TTaskProperties>(QStringLiteral("G")));
    // SvPath is left unset, which stands for a main program that was not found.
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
    // The reason has to be in the mailed lines too, as nobody is watching such a run.
    QVERIFY(Mailed.contains(QStringLiteral("  *** \"sorvex\" not found on this system!")));
}

void TestStarterRules::unattendedLockScreen_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("locked") << false;
    QTest::newRow("refused") << true;
}

// The unattended run locks the screen through the power layer, never by itself.
void TestStarterRules::unattendedLockScreen()
{
    QFETCH(bool, refused);
    // Each row has a folder of its own, so the log read at the end holds only the lines of that
    // row.
    const QString Folder =
        m_dir.filePath(refused ? QStringLiteral("lock-refused") : QStringLiteral("lock"));
    QVERIFY(QDir().mkpath(Folder));
    const QByteArray OldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(standInFolder()) + ":/usr/bin:/bin");
    // Takes the calls in place of the real power actions, so the screen of the machine running the
    // test is not locked.
    RecordingPowerActions Power;
    if (refused)
        Power.refused << QStringLiteral("lock");
    // These three carry the results out of the block below, so that they can be checked once the
    // message recorder is gone and PATH is restored.
    bool Forced = false;
    int ExitCode = -1;
    QString LogName;
    {
        RecordingMessageService Boxes;
        TStarterSetup Setup;
        TStarterSettings Settings;
        // Goes through the real loading of the options. The slash at the end of the path makes it
        // a folder, so settings and log stay within the test's own directory.
        LoadStarterSetup({QStringLiteral("-ini:") + Folder + QLatin1Char('/'),
                             QStringLiteral("-force"), QStringLiteral("-logmode:1"),
                             QStringLiteral("-lockscreen"), QStringLiteral("Missing")},
            Setup, Settings);
        Forced = Setup.Command.Force;
        ExitCode = RunStarterUnattended(Setup, Settings);
        LogName = Setup.LogName;
    }
    // Restored before the first check on the results, because a failing check leaves the function
    // at once and later tests would run with the shortened PATH.
    qputenv("PATH", OldPath);
    QVERIFY(Forced);
    QCOMPARE(ExitCode, 1);  // the unknown group
    // Exactly one attempt in both rows: a refused lock is not tried again.
    QCOMPARE(Power.calls, QStringList {QStringLiteral("lock")});
    const QString Log = QString::fromUtf8(ReadFile(LogName));
    QVERIFY2(Log.contains(QStringLiteral("Unknown group: Missing")), qPrintable(Log));
    // Comparing the two booleans covers both rows: the message must be there when the lock was
    // refused and absent when it worked.
    QCOMPARE(Log.contains(QStringLiteral("The screen could not be locked.")), refused);
}

void TestStarterRules::programGetsAccountShell()
{
    if (!m_accounts)
        QSKIP("needs root for the test accounts");
    const QString File = TestAccounts::shared() + QStringLiteral("/shell.txt");
    QFile::remove(File);
    TRunContext C;
    QString Error, Password;
    // The name of the variable has to reach this inner shell unexpanded, so that the output shows
    // the environment the program was really given.
    const QString Command = QStringLiteral("/bin/sh -c \"echo $SHELL > %1\"").arg(File);
    QCOMPARE(RunAsUserAndWait(TestAccounts::target(), Password, Error, Command, C), rsSuccess);
    // The account's own, not the /bin/sh that runs the start script.
    QCOMPARE(ReadFile(File), QByteArray("/bin/bash\n"));
}

// ---- Unattended runs with nobody to answer

void TestStarterRules::unattendedNobodyToAsk()
{
    // Root needs no password (runuser): the prompt is only reached without privileges.
    if (geteuid() != 0)
        QSKIP("runs as unattendedNobodyToAskUnprivileged itself");
    const ChildResult Result =
        runSelfUnprivileged(QStringLiteral("unattendedNobodyToAskUnprivileged"));
    QVERIFY2(Result.exitCode == 0, qPrintable(Result.output));
    // As in loginResults, the count proves that both rows ran and were not skipped.
    QVERIFY2(Result.output.count(
                 QStringLiteral("PASS   : TestStarterRules::unattendedNobodyToAskUnprivileged("))
            == 2,
        qPrintable(Result.output));
}

void TestStarterRules::unattendedNobodyToAskUnprivileged_data()
{
    // The text goes as whole lines into the group's section, which is why one row can hold two
    // keys.
    QTest::addColumn<QString>("passwordKeys");
    QTest::addColumn<QString>("line");
    QTest::newRow("asked each run")
        << "PasswordPrompt=1"
        << "  *** The password for user \"bob\" of group \"Nightly\" is asked for "
           "each run, but nobody can enter it: there is no display";
    // The value cannot be decrypted. It is handled like a password that has to be entered, but
    // with a line of its own, so the reader learns that something stored is unusable.
    QTest::newRow("stored, unreadable")
        << "PasswordPrompt=0\nPassword=not-a-stored-password"
        << "  *** The stored password for user \"bob\" of group \"Nightly\" "
           "cannot be read, and nobody can enter it: there is no display";
}

void TestStarterRules::unattendedNobodyToAskUnprivileged()
{
    if (geteuid() == 0)
        QSKIP("runs inside unattendedNobodyToAsk");
    QFETCH(QString, passwordKeys);
    QFETCH(QString, line);
    TMemIniFile Ini;
    Ini.SetText(
        QStringLiteral("[Config]\nTaskCount=1\n[Task00]\nDescription=Nightly\nUsername=bob\n%1\n"
                       "Count=1\nTaskFile00=/jobs/a.buj\n")
            .arg(passwordKeys));
    TStarterSettings S;
    ReadStarterSettings(Ini, S, true);
    QCOMPARE(int(S.Groups.size()), 1);
    TForceEnvironment Env;
    Env.Now = [] { return Start; };
    // This program would end with success if it were started, so the one error counted below can
    // only come from the password.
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
    // Having nobody to ask is not the same as a user pressing cancel, so the line for a cancelled
    // run must not appear.
    QVERIFY(!R.Log.contains(CanceledLine()));
    QCOMPARE(R.ErrCount, 1);
    QCOMPARE(R.ExitCode, 1);
    QVERIFY(Mailed.contains(line));
}

void TestStarterRules::unattendedTermOnWayland()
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
    // qgetenv gives an empty array for a variable that is not set, so an empty value leads to
    // unsetting it. This happens before the checks, because a failing one would leave the variable
    // changed for later tests.
    OldW.isEmpty() ? qunsetenv("WAYLAND_DISPLAY") : qputenv("WAYLAND_DISPLAY", OldW);
    // Not being able to end the programs is a warning and no error: the count stays 0, and with it
    // the exit status and the number of mails.
    QCOMPARE(R.ErrCount, 0);
    QCOMPARE(R.ExitCode, 0);
    QCOMPARE(Mails, 0);
    // A warning carries the arrow and not the "***" of an error, which would make it look like one
    // to readers of the log.
    QCOMPARE(R.Log.filter(QStringLiteral("  *** ")), QStringList());
    QCOMPARE(R.Log.filter(QStringLiteral("Wayland")),
        QStringList {"  ==> Warning: Ending the other programs is not supported on Wayland: they "
                     "keep running."});
}

// The same in this process: the run with nobody there makes no widget at all.
void TestStarterRules::unattendedRunMakesNoWidget()
{
    const QString Folder = m_dir.filePath(QStringLiteral("no-widget-here"));
    QVERIFY(QDir().mkpath(Folder));
    TStarterSetup Setup;
    // "-prompt" is included because it must not bring up a window either when nobody is there.
    Setup.Command = ParseStarterCommand({"-force", "-logmode:1", "-prompt", "Nightly", "Missing"});
    Setup.SvPath = QStringLiteral("/bin/true");
    Setup.LogName = Folder + QStringLiteral("/Runwarden.log");
    TStarterSettings Settings;
    auto G = std::make_unique<TTaskProperties>(QStringLiteral("Nightly"));
    G->User = QStringLiteral("bob");
    G->AddTask(QStringLiteral("/jobs/a.buj"), true);
    Settings.Groups.push_back(std::move(G));
    // Earlier tests may have left widgets, so the number before the run is compared with the
    // number after it instead of with zero.
    const qsizetype Widgets = QApplication::allWidgets().size();
    RecordingMessageService Boxes;
    const int ExitCode = RunStarterUnattended(Setup, Settings);
    QCOMPARE(QApplication::allWidgets().size(), Widgets);
    // The unknown group alone makes the status 1, whatever becomes of the group for "bob".
    QCOMPARE(ExitCode, 1);
    QVERIFY(ReadFile(Setup.LogName).contains("Unknown group: Missing"));
}

// A run log that was asked for and cannot be written is a part of the run not done: the exit
// status says so, as Gadgetsave's does. A folder stands where the log would go.
void TestStarterRules::unattendedLogNotWritten()
{
    const QString LogName = m_dir.filePath(QStringLiteral("log-is-a-folder.log"));
    QVERIFY(QDir().mkpath(LogName));
    TGroupList Groups;
    TForceEnvironment Env;
    Env.Now = [] { return Start; };
    // No group is named, so nothing is started and the unwritable log remains the only thing that
    // can go wrong.
    Env.SvPath = QStringLiteral("/bin/true");
    Env.Groups = &Groups;
    Env.LogName = LogName;
    Env.LogRetryMs = 0;
    QStringList Problems;
    Env.ReportProblem = [&Problems](const QString& Text) { Problems << Text; };
    const TForceResult R = CheckForce(ParseStarterCommand({"-force", "-logmode:1"}), Env);
    // The count covers errors in the run itself, of which there were none. The lost log changes
    // only the exit status and is told through ReportProblem, since the log cannot carry it.
    QCOMPARE(R.ErrCount, 0);
    QCOMPARE(R.ExitCode, 1);
    QCOMPARE(Problems.size(), 1);
    QVERIFY2(Problems.first().contains(LogName), qPrintable(Problems.first()));
    // The folder must still be there, neither removed nor replaced by a file.
    QVERIFY(QFileInfo(LogName).isDir());
}

// Supplies the program's main function. The include after it is needed because a class with
// Q_OBJECT is defined in this source file, so the code that moc generates for it has to be
// compiled together with the class.
SORVANE_TEST_MAIN(TestStarterRules)
#include "tst_StarterRules.moc"
