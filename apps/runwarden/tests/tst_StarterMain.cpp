#include "apps/runwarden/AppDlg.h"
#include "apps/runwarden/StarterMain.h"
#include "apps/runwarden/tests/StarterTestSupport.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/ProgramStart.h"
#include "common/SvUtils.h"
#include "common/WinShell.h"
#include "dialogs/InputString.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ShowMemo.h"
#include "platform/UserProcess.h"
#include "schedule/ShortcutDlg.h"
#include "schedule/tests/FakeTaskHost.h"
#include "tests/support/FakeTool.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/TestAccounts.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XvfbDisplay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::test;

// The slots ending in Unprivileged belong to displayAccess, which starts them in child processes;
// in a run where isUnprivilegedRun is false they skip themselves.
class TestStarterMain : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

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

    // The built program, with nobody there.
    void unattendedBuildsNoWidget_data();
    void unattendedBuildsNoWidget();
    void unattendedErrorsOnStandardError_data();
    void unattendedErrorsOnStandardError();

    // The display shared with the other account only from its login to the end of the run.
    void displayAccess();
    void displayAccessUnprivileged();
    void displayShareKilledUnprivileged();
    void displayShareGroupKilledUnprivileged();

private:
    QTemporaryDir m_dir;
    // Stays null unless the tests run as root; displayAccess takes null as the sign to skip
    // itself.
    std::unique_ptr<TestAccounts> m_accounts;
    std::unique_ptr<TMainForm> ShownWindow(const QString& Name);
};

void TestStarterMain::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // As the program names itself: its settings and log files are named after it.
    ProgramName = QStringLiteral("Runwarden");
    // The locale is fixed before InitLocaleFormats runs, so that formats taken from the default do
    // not vary with the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    InitLocaleFormats();
    if (geteuid() == 0) {
        // Creating accounts needs root. The window tests and those of the built program do not use
        // them and run either way.
        m_accounts = std::make_unique<TestAccounts>();
        // The password set here is the one that TargetReachesDisplay and the password answers
        // further down use, so they have to be changed together.
        QVERIFY2(m_accounts->create("Pw-of-the-target", standInProgram()),
            qPrintable(m_accounts->error()));
    }
}

void TestStarterMain::cleanupTestCase()
{
    // Ends the accounts while the test application still exists; for a run without root the
    // pointer is empty and this does nothing.
    m_accounts.reset();
}

// ---- The window

namespace {

// A settings folder of its own for each window, named by the option "ini".
QString WindowIni(const QString& Folder, const QString& Job)
{
    QDir().mkpath(Folder);
    const QString Ini = Folder + QStringLiteral("/Runwarden.ini");
    TStarterSettings S;
    // Alpha has one job that exists and is checked, and one on a missing path that is not, so the
    // list can be tested for both cases.
    auto A = std::make_unique<TTaskProperties>(QStringLiteral("Alpha"));
    A->User = QStringLiteral("bob");
    A->AddTask(Job, true);
    A->AddTask(QStringLiteral("/media/absent-disk/job.buj"), false);
    A->StartDelay = 0;
    S.Groups.push_back(std::move(A));
    // Beta differs from Alpha in what the window shows: another user, a fixed password instead of
    // the prompt, and a status that waits. closingSaves also relies on this password to see that
    // the saved file does not show it in plain text.
    auto B = std::make_unique<TTaskProperties>(QStringLiteral("Beta"));
    B->User = QStringLiteral("carol");
    B->Pwd = QStringLiteral("fixed-pw");
    B->PwdPrompt = false;
    B->Status = swAlwaysWait;
    S.Groups.push_back(std::move(B));
    // Beta has index 1, so a window that simply starts with the first group would be noticed.
    S.LastTask = QStringLiteral("Beta");
    SaveStarterSettings(Ini, S);
    return Ini;
}

}  // namespace

// The window on the settings of WindowIni in folder Name, shown.
std::unique_ptr<TMainForm> TestStarterMain::ShownWindow(const QString& Name)
{
    // Each test passes another name, because a window that saves would otherwise change the
    // settings of the next one. The slash at the end of the option names a folder, in which the
    // program finds its own Runwarden.ini; damagedSettingsKept passes the file itself.
    const QString Folder = m_dir.filePath(Name);
    WindowIni(Folder, WriteFile(m_dir.filePath(QStringLiteral("w.buj")), "[Global]\n"));
    auto Form = std::make_unique<TMainForm>(
        QStringList {QStringLiteral("-ini:") + Folder + QLatin1Char('/')});
    Form->FormShow();
    return Form;
}

void TestStarterMain::windowShowsSettings()
{
    RecordingMessageService Boxes;
    const auto Shown = ShownWindow(QStringLiteral("win1"));
    TMainForm& Form = *Shown;
    QCOMPARE(Control<QComboBox>(Form, "cbTasks").count(), 2);
    // The last group shown comes back.
    QCOMPARE(Form.TaskIndex, 1);
    QCOMPARE(Control<QLineEdit>(Form, "edAccount").text(), QStringLiteral("carol"));
    QVERIFY(Control<QRadioButton>(Form, "rbPwdFixed").isChecked());
    // isHidden asks about the panel itself, so the answer does not depend on whether the window is
    // on the screen.
    QVERIFY(Control<QWidget>(Form, "paStat").isHidden());
    // The handler is called with the index it would get from the box: from Beta, 1, to Alpha, 0.
    // The controls must then show Alpha's values.
    Form.cbTasksCloseUp(0);
    QCOMPARE(Control<QLineEdit>(Form, "edAccount").text(), QStringLiteral("bob"));
    QVERIFY(!Control<QWidget>(Form, "paStat")
                 .isHidden());  // status 1 closes by itself after the display time
    QVERIFY(Control<QRadioButton>(Form, "rbPwdPrompt").isChecked());
    QCOMPARE(Control<QListWidget>(Form, "lbTasks").count(), 2);
    QCOMPARE(Control<QListWidget>(Form, "lbTasks").item(0)->checkState(), Qt::Checked);
    QVERIFY(!Control<QListWidget>(Form, "lbTasks")
                 .item(0)
                 ->text()
                 .contains(QStringLiteral("(not found)")));
    // The job on the absent disk is listed, marked, and stays in the group.
    QVERIFY(Control<QListWidget>(Form, "lbTasks")
                .item(1)
                ->text()
                .contains(QStringLiteral("(not found)")));
    QCOMPARE(Control<QListWidget>(Form, "lbTasks").item(1)->checkState(), Qt::Unchecked);
    // Takes the controls back into the group. The path must come out without the mark that the
    // list shows behind it, or saving would spoil the entry.
    Form.StoreGroup();
    QCOMPARE(Form.Settings.Groups[0]->TaskFile(1), QStringLiteral("/media/absent-disk/job.buj"));
    QVERIFY(!Form.Settings.Groups[0]->IsChecked(1));
}

void TestStarterMain::newGroupKeepsVisibleEdits()
{
    RecordingMessageService Boxes;
    const auto Shown = ShownWindow(QStringLiteral("win2"));
    TMainForm& Form = *Shown;
    // Typed while Beta is shown and not stored by hand: adding a group has to put it into Beta
    // before the controls change to the new one.
    Control<QLineEdit>(Form, "edAccount").setText(QStringLiteral("dave"));
    whenModalOpens<TInputStringDialog>([](TInputStringDialog* D) {
        Control<QLineEdit>(*D, "TextFeld").setText(QStringLiteral("Gamma"));
        D->accept();
    });
    Form.bbNewGroupClick();
    QCOMPARE(Control<QComboBox>(Form, "cbTasks").count(), 3);
    // The new group goes to the end, after 0 and 1, and is the one shown.
    QCOMPARE(Form.TaskIndex, 2);
    QVERIFY(Control<QLineEdit>(Form, "edAccount").text().isEmpty());
    // What was typed into the group shown before is kept.
    QCOMPARE(Form.Settings.Groups[1]->User, QStringLiteral("dave"));
    QVERIFY(!Form.Settings.Groups[2]->PlaySound);
    // A refused name adds nothing.
    whenModalOpens<TInputStringDialog>([](TInputStringDialog* D) {
        // Group names stand on the command line beside options such as this one, so a name with a
        // leading dash could not be told from an option.
        Control<QLineEdit>(*D, "TextFeld").setText(QStringLiteral("-force"));
        D->accept();
    });
    Form.bbNewGroupClick();
    QCOMPARE(Control<QComboBox>(Form, "cbTasks").count(), 3);
    // One message in all: the refusal. The group added before went through without any.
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
    // With nothing left to keep, a fresh group is made, so the window still has one to show.
    Form.ApplyGroupList({}, {});
    QCOMPARE(int(Form.Settings.Groups.size()), 1);
    QCOMPARE(Form.Settings.Groups[0]->Desc, QStringLiteral("New group"));
    QCOMPARE(Control<QComboBox>(Form, "cbTasks").count(), 1);
}

void TestStarterMain::delayControls()
{
    RecordingMessageService Boxes;
    const auto Shown = ShownWindow(QStringLiteral("win4"));
    TMainForm& Form = *Shown;
    QVERIFY(!Control<QCheckBox>(Form, "cbDelay").isEnabled());
    // setChecked does not emit clicked(), so the handler for the click is called by hand
    // afterwards; the same holds for cbDelay below.
    Control<QCheckBox>(Form, "cbParallel").setChecked(true);
    Form.cbParallelClick();
    QVERIFY(Control<QCheckBox>(Form, "cbDelay").isEnabled());
    QVERIFY(!Control<QCheckBox>(Form, "cbDelay").isChecked());
    Control<QCheckBox>(Form, "cbDelay").setChecked(true);
    Form.cbDelayClick();
    // Switching the delay on fills in 20 as the starting value.
    QCOMPARE(Control<QSpinBox>(Form, "reDelay").value(), 20);
    // Unchecking keeps the value; the next refresh checks the box again.
    Control<QCheckBox>(Form, "cbDelay").setChecked(false);
    Form.UpdateDelayControls();
    QCOMPARE(Control<QSpinBox>(Form, "reDelay").value(), 20);
    QVERIFY(Control<QCheckBox>(Form, "cbDelay").isChecked());
}

void TestStarterMain::closingSaves()
{
    RecordingMessageService Boxes;
    QString Ini;
    {
        const auto Form = ShownWindow(QStringLiteral("win5"));
        // Copied out because the form is destroyed at the end of the block, while the file is read
        // after it.
        Ini = Form->Setup.IniName;
        Form->show();
        Control<QLineEdit>(*Form, "edAccount").setText(QStringLiteral("erin"));
        Form->grab().save(m_dir.filePath(QStringLiteral("window.png")));
        // close() returns true when the window accepts it. Closing is what saves: the typed name
        // was not stored by any other call here.
        QVERIFY(Form->close());
    }
    auto Read = TUnicodeIniFile::CreateForRead(Ini);
    // Sections are numbered from 00, so Task01 is the second group, Beta, which was shown while
    // the name was typed.
    QCOMPARE(Read->ReadString("Task01", "Username", QString()), QStringLiteral("erin"));
    QCOMPARE(Read->ReadString("Config", "LastTask", QString()), QStringLiteral("Beta"));
    QVERIFY(!Read->Text().contains(QStringLiteral("fixed-pw")));
    QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("window.png"))).size() > 0);
}

void TestStarterMain::showsItsLog()
{
    RecordingMessageService Boxes;
    const auto Form = ShownWindow(QStringLiteral("win6"));
    // Removed so that the first click meets a missing log, which must give a message and open no
    // viewer.
    QFile::remove(Form->Setup.LogName);
    Form->bbShowLogClick();
    QCOMPARE(Boxes.messages.size(), 1);
    QCOMPARE(
        Boxes.messages.first().text, QStringLiteral("Log file not found: ") + Form->Setup.LogName);
    QVERIFY(!TextViewer());
    WriteFile(Form->Setup.LogName, "Runwarden (64 bit)\r\n  *** Unknown group: X\r\n");
    Form->bbShowLogClick();
    // Still the one message from before: the second click found the log and had nothing to
    // complain about.
    QCOMPARE(Boxes.messages.size(), 1);
    QVERIFY(TextViewer() && TextViewer()->isVisible());
    QVERIFY(TextViewer()->windowTitle().startsWith(Form->windowTitle()));
    QVERIFY(TextViewer()->windowTitle().contains(Form->Setup.LogName));
    // The viewer is reached through a function and not through the form, so it is freed here to
    // keep it from staying open for the tests that follow.
    FreeTextViewer();
}

// The shortcut starts the groups unattended, and GNOME starts it on a double-click.
void TestStarterMain::desktopShortcut()
{
    RecordingMessageService Boxes;
    const auto Form = ShownWindow(QStringLiteral("win7"));
    const QString Entry =
        GetSpecialFolder(CSIDL_DESKTOPDIRECTORY) + QStringLiteral("/Nightly run.desktop");
    // Has to come before the removal in the next line: if the desktop folder lay outside the test
    // root, a file on a real desktop could be deleted.
    QVERIFY(Entry.startsWith(testRoots().root()));
    QFile::remove(Entry);
    whenModalOpens<TShortcutDialog>([](TShortcutDialog* D) {
        Control<QListWidget>(*D, "lbConfigs").item(0)->setSelected(true);
        Control<QLineEdit>(*D, "edName").setText(QStringLiteral("Nightly run"));
        Control<QPushButton>(*D, "OKBtn").click();
    });
    // Takes the place of the real gio and notes its calls, which are compared at the end.
    const FakeTool Gio(QStringLiteral("gio"), "exit 0");
    Form->bbDesktopClick();
    // The text is fetched only if there is a message, since first() needs a list that is not
    // empty.
    QVERIFY2(Boxes.messages.isEmpty(),
        Boxes.messages.isEmpty() ? "" : qPrintable(Boxes.messages.first().text));
    QVERIFY(QFileInfo(Entry).isExecutable());
    QString Target, Arguments, Description, WorkDir;
    QVERIFY(ReadShortcut(Entry, Target, Arguments, Description, WorkDir));
    QCOMPARE(Target, ProgramFile);
    QVERIFY(Arguments.contains(QStringLiteral("force")));
    // The first element of the command is the program name. mid(1) drops it, because the fake tool
    // notes the arguments alone.
    QCOMPARE(
        Gio.calls(), QStringList {TrustDesktopEntryCommand(Entry).mid(1).join(QLatin1Char(' '))});
}

void TestStarterMain::damagedSettingsKept()
{
    const QString Folder = m_dir.filePath(QStringLiteral("damaged"));
    QVERIFY(QDir().mkpath(Folder));
    const QString Ini = Folder + QStringLiteral("/Runwarden.ini");
    // UTF-16 cut in the middle of a character: the groups cannot be read.
    QByteArray Damaged("\xff\xfe", 2);
    // Each ASCII character becomes two bytes, itself and a zero, which is UTF-16 in the byte order
    // announced by the mark in front. The single byte added after the loop is half a character and
    // makes the total odd.
    for (const char C :
        QByteArray("[Config]\r\nTaskCount=1\r\n[Task00]\r\nDescription=Nightly\r\nPassword=x"))
        Damaged += QByteArray(1, C) + '\0';
    Damaged += 'y';
    WriteFile(Ini, Damaged);
    ::chmod(QFile::encodeName(Ini).constData(), 0644);
    const QString Copy = Ini + QStringLiteral(".damaged");
    {
        RecordingMessageService Boxes;
        // The copy is made while the form is constructed, as the check right after it shows; no
        // later step is needed for it.
        TMainForm Form({QStringLiteral("-ini:") + Ini});
        // Kept before anything could replace it.
        QCOMPARE(ReadFile(Copy), Damaged);
        Form.FormShow();
        QStringList Texts;
        for (const auto& M : Boxes.messages)
            Texts << M.text;
        // One message reports the failure and one names the copy. Counting them also catches a
        // message that appears twice; the joined texts are printed if the count is wrong.
        QVERIFY2(Texts.filter(QStringLiteral("could not be read")).size() == 1,
            qPrintable(Texts.join('|')));
        QVERIFY2(Texts.filter(Copy).size() == 1, qPrintable(Texts.join('|')));
        QVERIFY(Form.close());
    }
    QVERIFY(ReadFile(Ini) != Damaged);  // replaced on Quit
    QCOMPARE(ReadFile(Copy), Damaged);
    struct stat St { };
    QCOMPARE(::stat(QFile::encodeName(Copy).constData(), &St), 0);
    // The settings file was given mode 0644 above, so 0600 cannot have been taken over from it:
    // the copy, which may hold passwords, is closed to others in its own right.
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
        TStarterSetup Setup;
        TStarterSettings Settings;
        // The option -logmode:1 is needed for the last check: without it an unattended run writes
        // no log file.
        LoadStarterSetup({QStringLiteral("-ini:") + Ini, QStringLiteral("-force"),
                             QStringLiteral("-logmode:1"), QStringLiteral("Nightly")},
            Setup, Settings);
        QVERIFY(Setup.Command.Force);
        ExitCode = RunStarterUnattended(Setup, Settings);
        LogName = Setup.LogName;
    }
    qputenv("PATH", OldPath);
    // The starting value of -1 would show a run that returned nothing; 1 is the unreadable file
    // counted as an error.
    QCOMPARE(ExitCode, 1);
    QCOMPARE(ReadFile(Copy), Damaged);
    const QString Log = QString::fromUtf8(ReadFile(LogName));
    QVERIFY2(
        Log.contains(QStringLiteral("  *** The settings file \"%1\" could not be read").arg(Ini)),
        qPrintable(Log));
}

// A crontab program without a cron daemon fires nothing: no task is made where nothing runs it.
void TestStarterMain::tasksNeedAScheduler()
{
    RecordingMessageService Boxes;
    // The fake host answers for the machine's scheduler. It is given a crontab program and nothing
    // that would run the entries.
    TFakeTaskHost Host;
    Host.HasCrontab = true;
    const auto Shown = ShownWindow(QStringLiteral("win-sched"));
    // Both buttons are tried, first the one for a new task and then the one for editing.
    for (const bool Edit : {false, true}) {
        Boxes.messages.clear();
        // a dialog that opens is noted and closed; the watch ends with this pass
        bool Opened = false;
        QTimer Watch;
        // A modal dialog has its own event loop, in which this timer goes on firing. Without it a
        // dialog that opened by mistake would hold the test up until someone closed it.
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
        // The message has to come instead of the dialog, not after it.
        QVERIFY(!Opened);
        QCOMPARE(Boxes.messages.size(), 1);
        QVERIFY2(Boxes.messages[0].text.startsWith(
                     QStringLiteral("No systemd user manager or running cron daemon was found")),
            qPrintable(Boxes.messages[0].text));
    }
}

// ---- The built program, unattended

namespace {

// The environment of a run with nobody there: no display, and the stand-in first in PATH.
QProcessEnvironment NobodyThere()
{
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.remove(QStringLiteral("DISPLAY"));
    Environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A platform inherited from the test run would hide which one the program takes by itself.
    Environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // PATH is replaced, not extended, so the caller's own folders play no part in finding
    // programs.
    Environment.insert(QStringLiteral("PATH"), standInFolder() + QStringLiteral(":/usr/bin:/bin"));
    return Environment;
}

// Settings in Folder with one group, "Nightly" of user bob.
void SaveNightlyOfBob(const QString& Folder)
{
    TStarterSettings S;
    auto G = std::make_unique<TTaskProperties>(QStringLiteral("Nightly"));
    G->User = QStringLiteral("bob");
    S.Groups.push_back(std::move(G));
    SaveStarterSettings(Folder + QStringLiteral("/Runwarden.ini"), S);
}

}  // namespace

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
    // A program that was not built makes the test fail instead of being skipped.
    QVERIFY2(QFileInfo(Program).isExecutable(), qPrintable(Program + " is not built"));
    // The row's name is part of the folder, so one row cannot find the log of the other.
    const QString Folder = m_dir.filePath(QStringLiteral("no-widget-") + QTest::currentDataTag());
    QVERIFY(QDir().mkpath(Folder));
    SaveNightlyOfBob(Folder);
    QProcess Run;
    QProcessEnvironment Environment = NobodyThere();
    // Comes after NobodyThere has removed the variable, so it is set just for the row that names a
    // platform.
    if (!platform.isEmpty())
        Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // The variable marks the run as one started by a scheduler.
    if (scheduled)
        Environment.insert(QString::fromLatin1(ScheduledRunVariable), QStringLiteral("test-task"));
    Run.setProcessEnvironment(Environment);
    // Both channels go into one text, which is printed with a failed check.
    Run.setProcessChannelMode(QProcess::MergedChannels);
    // The settings know the group Nightly alone. Asking for Missing makes the run end with one
    // error before any job is started.
    Run.start(Program,
        {QStringLiteral("-force"), QStringLiteral("-logmode:1"),
            QStringLiteral("-ini:") + Folder + QLatin1Char('/'), QStringLiteral("Missing")});
    QVERIFY(Run.waitForFinished(60000));
    const QString Output = QString::fromLocal8Bit(Run.readAll());
    // Qt aborts a program that cannot load its platform plugin, and an abort counts as a crash
    // exit. In the second row this is where a widget, or the application object of widgets, would
    // show.
    QCOMPARE(Run.exitStatus(), QProcess::NormalExit);
    QVERIFY2(Run.exitCode() == 1, qPrintable(Output));  // the unknown group
    const QString Log = QString::fromUtf8(ReadFile(Folder + QStringLiteral("/Runwarden.log")));
    QVERIFY2(
        Log.contains(QStringLiteral("  *** Unknown group: Missing")), qPrintable(Log + Output));
}

void TestStarterMain::unattendedErrorsOnStandardError_data()
{
    QTest::addColumn<QByteArray>("settings");  // the settings file; empty: one group, Nightly
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("said");
    QTest::newRow("unknown group") << QByteArray() << "nogroup"
                                   << "Unknown group: nogroup";
    // The length is given because the bytes contain a zero, at which a plain C string would end.
    QTest::newRow("damaged settings")
        << QByteArray("\x93\x07\xff\x00garbage\x01\x02\x03", 12) << "Nightly"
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
    // Starts from an empty folder, as the test ends by checking that no log was written there.
    QDir(Folder).removeRecursively();
    QVERIFY(QDir().mkpath(Folder));
    if (settings.isEmpty())
        SaveNightlyOfBob(Folder);
    else
        WriteFile(Folder + QStringLiteral("/Runwarden.ini"), settings);
    QProcess Run;
    // The channels are left apart here, unlike in unattendedBuildsNoWidget: a text that went to
    // standard output must not count.
    Run.setProcessEnvironment(NobodyThere());
    Run.start(Program,
        {group, QStringLiteral("-force"), QStringLiteral("-ini:") + Folder + QLatin1Char('/')});
    QVERIFY(Run.waitForFinished(60000));
    const QString Errors = QString::fromLocal8Bit(Run.readAllStandardError());
    QCOMPARE(Run.exitStatus(), QProcess::NormalExit);
    QVERIFY2(Run.exitCode() == 1, qPrintable(Errors));
    QVERIFY2(Errors.contains(said), qPrintable(Errors));
    // Shows that standard error was the one place besides the exit code where the refusal could be
    // noticed.
    QVERIFY(!QFileInfo::exists(Folder + QStringLiteral("/Runwarden.log")));
}

// ---- The display

namespace {

// Whether Account's programs can open the display now (root: runuser, without our cookie).
bool ReachesDisplay(const QString& Account, const QString& Display)
{
    // Without arguments xhost just lists the access and fails if it cannot connect, so exit code 0
    // means that the display could be opened.
    return runTool(QStringLiteral("runuser"),
               {QStringLiteral("-u"), Account, QStringLiteral("--"), QStringLiteral("env"),
                   QStringLiteral("-u"), QStringLiteral("XAUTHORITY"),
                   QStringLiteral("DISPLAY=") + Display, QStringLiteral("xhost")},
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
    // The exit code says something about the display only if the login worked, so both are asked.
    return Probe.loginSucceeded() && Probe.child().exitCode() == 0;
}

}  // namespace

// Runs as root and acts as the outside observer: it sets up the accounts and a private X server,
// then starts the three Unprivileged slots as the desktop account. The two that get killed cannot
// check the result themselves, so it is checked here.
void TestStarterMain::displayAccess()
{
    if (!m_accounts)
        QSKIP("needs root for the test accounts");
    QVERIFY2(m_accounts->createDesktopUser(), qPrintable(m_accounts->error()));
    const QString Desktop = TestAccounts::desktop();
    const passwd* Entry = ::getpwnam(Desktop.toUtf8().constData());
    QVERIFY(Entry);
    XvfbDisplay X;
    QVERIFY2(X.start(TestAccounts::shared() + QStringLiteral("/xauth-%1").arg(getpid()),
                 Entry->pw_uid, Entry->pw_gid),
        qPrintable(X.error()));
    // If the display were open from the start, none of the later checks would prove that the
    // access was given and taken back by Runwarden.
    QVERIFY2(
        !ReachesDisplay(TestAccounts::target(), X.display()), "the display is open to everyone");
    // The old values are put back before the results are checked, since a failed QVERIFY2 leaves
    // the function at once.
    const QByteArray OldD = qgetenv("DISPLAY"), OldA = qgetenv("XAUTHORITY");
    qputenv("DISPLAY", X.display().toUtf8());
    qputenv("XAUTHORITY", X.authFile().toUtf8());
    const ChildResult Result = runSelfAs(QStringLiteral("displayAccessUnprivileged"), Desktop);
    // Runwarden ended by SIGKILL while the display was shared.
    const ChildResult Killed = runSelfAs(QStringLiteral("displayShareKilledUnprivileged"), Desktop);
    // An empty old value is restored by removing the variable, because it may not have been set at
    // all.
    OldD.isEmpty() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", OldD);
    OldA.isEmpty() ? qunsetenv("XAUTHORITY") : qputenv("XAUTHORITY", OldA);
    QVERIFY2(Result.exitCode == 0, qPrintable(Result.output));
    // Exit code 0 is not enough: Qt Test also returns it when the slot was skipped. The PASS line
    // shows that it ran.
    QVERIFY2(Result.output.contains(
                 QStringLiteral("PASS   : TestStarterMain::displayAccessUnprivileged()")),
        qPrintable(Result.output));
    // The child prints this after it has opened the display to the target and just before it is
    // killed, so the text proves that there was something to take back.
    QVERIFY2(
        Killed.output.contains(QStringLiteral("shared, then killed")), qPrintable(Killed.output));
    QVERIFY2(Killed.exitCode != 0, qPrintable(Killed.output));
    // The guard takes the access back as soon as it sees its caller gone.
    bool Reached = true;
    // Up to 50 tries with a pause of 100 ms give at least 5 seconds before the display counts as
    // left open; the first refusal ends the loop.
    for (int I = 0; I < 50 && Reached; ++I) {
        Reached = ReachesDisplay(TestAccounts::target(), X.display());
        if (Reached)
            QThread::msleep(100);
    }
    QVERIFY2(!Reached, "the display stayed open after Runwarden was killed");

    // Its whole process group killed at once (kill -9 -- -PGID, a job killed in a terminal).
    qputenv("DISPLAY", X.display().toUtf8());
    qputenv("XAUTHORITY", X.authFile().toUtf8());
    const ChildResult Group =
        runSelfAs(QStringLiteral("displayShareGroupKilledUnprivileged"), Desktop);
    OldD.isEmpty() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", OldD);
    OldA.isEmpty() ? qunsetenv("XAUTHORITY") : qputenv("XAUTHORITY", OldA);
    QVERIFY2(Group.output.contains(QStringLiteral("shared, then the group killed")),
        qPrintable(Group.output));
    QVERIFY2(Group.exitCode != 0, qPrintable(Group.output));
    // Time is measured here instead of tries, because each probe starts processes of its own and
    // takes a while. A probe that begins within the second still counts if it is refused.
    QElapsedTimer Clock;
    Clock.start();
    bool Open = true;
    while (Open && Clock.elapsed() < 1000) {
        Open = ReachesDisplay(TestAccounts::target(), X.display());
        if (Open)
            QThread::msleep(50);
    }
    QVERIFY2(
        !Open, "the display was still open a second after Runwarden's process group was killed");
}

void TestStarterMain::displayAccessUnprivileged()
{
    if (!isUnprivilegedRun())
        QSKIP("runs inside displayAccess");
    const QString Shared = TestAccounts::shared();
    // The process id in the names keeps apart the files of different runs, which meet in the
    // shared folder.
    const QString Folder = Shared + QStringLiteral("/display-%1").arg(getpid());
    QVERIFY(QDir().mkpath(Folder));
    // The "main program" notes whether it reached the display while it ran.
    const QString During = Shared + QStringLiteral("/during-%1.txt").arg(getpid());
    // Stands in for the main program and is run by the target account. It appends its word, so a
    // second start would leave two lines and fail the exact comparison below.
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
    Control<QLineEdit>(Form, "edAccount").setText(TestAccounts::target());
    Control<QRadioButton>(Form, "rbPwdPrompt").setChecked(true);
    // No such file is written, and none is needed: the probe script does not look at its
    // arguments.
    Form.AddTaskFile(Folder + QStringLiteral("/job.buj"));
    // Registers the answer to one password dialog and has to be called before each start. An empty
    // password stands for cancelling.
    auto Answer = [](const QString& Password) {
        whenModalOpens<TPasswordDialog>([Password](TPasswordDialog* D) {
            if (Password.isEmpty()) {
                D->reject();
                return;
            }
            Control<QLineEdit>(*D, "edtPwd").setText(Password);
            D->accept();
        });
    };

    // Messages shown while the window opened are left out of account by comparing with this
    // number.
    const qsizetype Shown = Boxes.messages.size();
    Answer(QString());
    Form.bbStartClick();
    QVERIFY2(!TargetReachesDisplay(), "open after a cancelled prompt");

    Answer(QStringLiteral("wrong"));
    Form.bbStartClick();
    // The cancelled prompt gave no message and the wrong password exactly one.
    QCOMPARE(Boxes.messages.size(), Shown + 1);
    QVERIFY2(Boxes.messages.last().text.startsWith(QStringLiteral("Error on starting Sorvane")),
        qPrintable(Boxes.messages.last().text));
    QVERIFY2(!TargetReachesDisplay(), "open after a wrong password");
    // The script leaves this file on its first run, so its absence shows that neither attempt
    // started the program.
    QVERIFY(!QFileInfo::exists(During));

    Answer(QStringLiteral("Pw-of-the-target"));
    // The click returns after the started program has ended, so the note can be read and the
    // display probed right away.
    Form.bbStartClick();
    QCOMPARE(Boxes.messages.size(), Shown + 1);
    // Reached while it ran, not any more once it ended.
    QCOMPARE(ReadFile(During), QByteArray("reached\n"));
    QVERIFY2(!TargetReachesDisplay(), "open after the run ended");

    // "Start application" is not waited for: the display stays the account's while the
    // program runs and is taken back when the window sees it end.
    const QString Seen = Shared + QStringLiteral("/app-%1.txt").arg(getpid());
    const QString Stop = Shared + QStringLiteral("/app-%1.stop").arg(getpid());
    // Notes its success and then goes on until the stop file exists, looking every tenth of a
    // second. This lets the test decide how long the application runs.
    const QString App = WriteFile(Folder + QStringLiteral("/probe-app"),
        QStringLiteral("#!/bin/sh\nxhost >/dev/null 2>&1 && echo reached >> %1\n"
                       "while [ ! -e %2 ]; do sleep 0.1; done\n")
            .arg(Seen, Stop)
            .toUtf8());
    ::chmod(QFile::encodeName(App).constData(), 0755);
    // Replaces the prompt of the application dialog, so no second modal dialog has to be answered
    // from within the first.
    Form.AppDialog().PasswordPrompt = [](const QString&, QString& Pwd) {
        Pwd = QStringLiteral("Pw-of-the-target");
        return true;
    };
    whenModalOpens<TAppDialog>([App](TAppDialog* D) {
        Control<QLineEdit>(*D, "edAccount").setText(TestAccounts::target());
        Control<QComboBox>(*D, "cbApp").setCurrentText(App);
        Control<QPushButton>(*D, "bbStartApp").click();
    });
    Form.bbStartAppClick();
    // The click does not wait for the program, so its note is waited for, up to 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(ReadFile(Seen), QByteArray("reached\n"), 30000);
    QVERIFY2(TargetReachesDisplay(), "not open while the application runs");
    // An empty file is enough, as the script tests for its existence alone.
    WriteFile(Stop, "");
    // The waiting macro keeps events running, which the window needs in order to see the program
    // end and take the access back.
    QTRY_VERIFY2_WITH_TIMEOUT(!TargetReachesDisplay(), "open after the application ended", 30000);
}

void TestStarterMain::displayShareKilledUnprivileged()
{
    if (!isUnprivilegedRun())
        QSKIP("runs inside displayAccess");
    QString Problem;
    // Share must stay alive until the kill, as it stands for the access that was given. If it is
    // null, Problem holds the reason.
    const auto Share = ShareDisplayWith(TestAccounts::target(), Problem);
    QVERIFY2(Share, qPrintable(Problem));
    QVERIFY(TargetReachesDisplay());
    std::printf("shared, then killed\n");
    // SIGKILL runs no destructors and empties no stdio buffers. Without the flush displayAccess
    // would miss the text, and taking the access back cannot depend on Share being destroyed.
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
    // Flushed for the same reason as in displayShareKilledUnprivileged. A kill with process id 0
    // reaches this process and all others in its group, so a helper that stayed in the group
    // cannot be the one to take the access back.
    std::fflush(stdout);
    ::kill(0, SIGKILL);
}

SORVANE_TEST_MAIN(TestStarterMain)
#include "tst_StarterMain.moc"
