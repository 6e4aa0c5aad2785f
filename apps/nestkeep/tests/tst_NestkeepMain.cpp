#include "apps/nestkeep/MailMove.h"
#include "apps/nestkeep/NestkeepMain.h"
#include "apps/nestkeep/SelectProfileDlg.h"
#include "apps/nestkeep/tests/ClientFixture.h"
#include "apps/nestkeep/tests/NestkeepFixture.h"
#include "common/IniFileUtils.h"
#include "common/JobFiles.h"
#include "common/ProgramStart.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "common/WinExecute.h"
#include "common/WinShell.h"
#include "dialogs/CheckBoxes.h"
#include "dialogs/InputString.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShowMemo.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "schedule/BuMailDlg.h"
#include "schedule/DesktopIconDlg.h"
#include "schedule/TaskSchedDlg.h"
#include "schedule/TaskStore.h"
#include "schedule/TaskUnits.h"
#include "schedule/WinTask.h"
#include "schedule/mMailer10.h"
#include "schedule/tests/FakeTaskHost.h"
#include "tests/support/Controls.h"
#include "tests/support/DeviceNodes.h"
#include "tests/support/FakeTool.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/RecordingPowerActions.h"
#include "tests/support/ScreenFit.h"
#include "tests/support/SmtpTestServer.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::test;

// Qt Test calls the private slots in the order they are declared, and a slot named like a test
// plus _data first supplies that test's rows. The helpers stand outside the slots section so that
// they are not run as tests. The fixture base brings the shared paths used throughout: the
// settings file, the job folder, the destination and the client's folder.
class TestNestkeepMain : public QObject, private NestkeepFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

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
    void shortcut();
    void declinedShortcutWritesNoJob();
    void scheduledTask();
    void backupLog();
    void failedSaveKeepsChanged();
    void passwordEntryIsCapped();
    void unticksFixedPassword();
    void mailDialogCancelled();
    void unattendedFailureIsABox();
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
    void damagedJobSaid_data();
    void damagedJobSaid();
    void testMailWithTls();
    void fitsSmallScreen();
    void startTellsOfCutMove();
    void startRemovesUnrecordedStage();

private:
    std::unique_ptr<TMainForm> OpenForm(const QStringList& Args = {});
    // The unattended run as the program makes it (option force added, its failures boxes),
    // checked to make no widget; its exit code.
    int RunUnattended(const QStringList& Args);
    // OpenForm, shown, once it is ready (or the wait ran out: check Ready()).
    std::unique_ptr<TMainForm> ShownForm(const QStringList& Args = {});
};

// A failure here makes Qt Test skip the test functions altogether, which is wanted: without the
// client folder they would fail for unrelated reasons. The setup returns its error as text, empty
// on success, so the reason reaches the log.
void TestNestkeepMain::initTestCase()
{
    const QString failed = SetUpClient();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

// Runs before a test function and, for a test with data, before every one of its rows, so rows do
// not inherit the client state of the row before.
void TestNestkeepMain::init()
{
    ResetClient();
}

// Runs after a failed test too. A failure to put the files back is charged to the test that has
// just run, not to the next one that would stumble over it.
void TestNestkeepMain::cleanup()
{
    QVERIFY(RestoreClientFiles());
}

// Builds the window without showing it, which leaves the caller time to replace hooks before the
// start work runs. The fixed options come first and Args after them, so a bare profile name ends
// up last on the command line. The caller owns the form.
std::unique_ptr<TMainForm> TestNestkeepMain::OpenForm(const QStringList& Args)
{
    auto form = std::make_unique<TMainForm>(
        QStringList {QStringLiteral("-ini:") + m_ini, QStringLiteral("-taskdir:") + m_jobs} + Args);
    // A test that sets no folder of its own gets a cancelled browse. A real folder dialog would be
    // modal and wait for an answer nobody gives.
    form->Ask.BrowseFolder = [](const QString&, const QString&, QString&) { return false; };
    return form;
}

// Returns the form even when it did not get ready. QVERIFY cannot be used here because it leaves
// by a plain return, which does not fit a function that returns a value.
std::unique_ptr<TMainForm> TestNestkeepMain::ShownForm(const QStringList& Args)
{
    auto form = OpenForm(Args);
    form->show();
    // The wait processes events while it polls, so whatever the form queued on being shown can
    // run. It gives up after five seconds unless told otherwise.
    static_cast<void>(QTest::qWaitFor([&form] { return form->Ready(); }));  // callers check Ready()
    return form;
}

// Loads the setup and runs it in this process, so the hooks are the real box-showing ones while
// message boxes still go to the test's recorder. The widget count is taken before the setup is
// loaded and compared after the run, which covers both steps.
int TestNestkeepMain::RunUnattended(const QStringList& Args)
{
    const qsizetype widgets = QApplication::allWidgets().size();
    TNestkeepSetup setup;
    LoadNestkeepSetup(QStringList {QStringLiteral("-ini:") + m_ini,
                          QStringLiteral("-taskdir:") + m_jobs, QStringLiteral("-force")}
            + Args,
        setup);
    const int exitCode = RunNestkeepUnattended(setup, UnattendedBoxes(setup));
    // Records the failure without leaving the function, as QVERIFY would do, so the caller still
    // gets the exit code.
    if (QApplication::allWidgets().size() != widgets)
        QTest::qFail("the unattended run made a widget", __FILE__, __LINE__);
    return exitCode;
}

// With the settings file removed, the start has no destination to read and has to ask for one. The
// test follows that answer from the browse hook into the settings file that closing writes.
void TestNestkeepMain::firstStartUsesDefaults()
{
    QFile::remove(m_ini);
    RecordingMessageService messages;
    auto form = OpenForm({QStringLiteral("default")});
    QString asked;
    // Set before show(), because the question comes during the start itself. ShownForm would show
    // the window while the refusing browser of OpenForm was still in place.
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
    // With no settings file, the wait of 5, the status entry 1 and the ticked calendar box can
    // come only from the program's own defaults.
    QCOMPARE(Control<QSpinBox>(*form, "reWait").value(), 5);
    QCOMPARE(Control<QComboBox>(*form, "cbxStatus").currentIndex(), 1);
    QVERIFY(Control<QCheckBox>(*form, "cbCalendar").isChecked());
    QCOMPARE(form->BuTaskName, JobName(QStringLiteral("default")));
    QVERIFY(Control<QLabel>(*form, "laProg")
                .text()
                .endsWith(QStringLiteral("User name: ") + GetLoginName()));
    form->close();
    // The settings file is made on closing; no job was changed, so none is written.
    auto ini = TUnicodeIniFile::CreateForRead(m_ini);
    QCOMPARE(
        ini->ReadString(QStringLiteral("Config"), QStringLiteral("BackupDirectory"), QString()),
        m_dest);
    QCOMPARE(ini->ReadString(QStringLiteral("Config"), QStringLiteral("MailProfile"), QString()),
        QStringLiteral("default"));
    QVERIFY(!QFileInfo::exists(JobName(QStringLiteral("default"))));
    QVERIFY(messages.messages.isEmpty());
}

// Changes values in one window, closes it, and reads them from a second window on the same
// settings file. The inner scope destroys the first form before the second is built, so nothing
// can be carried over in memory.
void TestNestkeepMain::settingsRoundTrip()
{
    {
        auto form = ShownForm({QStringLiteral("default-release")});
        QVERIFY(form->Ready());
        Control<QSpinBox>(*form, "reWait").setValue(42);
        Control<QComboBox>(*form, "cbxStatus").setCurrentIndex(3);
        Control<QCheckBox>(*form, "cbCalendar").setChecked(false);
        // Set on the member and not through the list widget. The second window then has to turn
        // the stored text back into list entries, and one type must give one row.
        form->ExcludedTypes = QStringLiteral("BAK");
        form->close();
    }
    auto form = ShownForm();
    QVERIFY(form->Ready());
    // The stored profile is used when it is listed and none was named.
    QCOMPARE(form->MailProfile, QStringLiteral("default-release"));
    QCOMPARE(Control<QSpinBox>(*form, "reWait").value(), 42);
    QCOMPARE(Control<QComboBox>(*form, "cbxStatus").currentIndex(), 3);
    QVERIFY(!Control<QCheckBox>(*form, "cbCalendar").isChecked());
    QCOMPARE(Control<QListWidget>(*form, "lbExcludedTypes").count(), 1);
    // isHidden() reports whether the panel itself was hidden. isVisible() would also be false when
    // a parent, such as a tab page that is not in front, is not shown. Entry 3 shows the panel and
    // entry 2 hides it.
    QVERIFY(!Control<QWidget>(*form, "paStat").isHidden());
    Control<QComboBox>(*form, "cbxStatus").setCurrentIndex(2);
    QVERIFY(Control<QWidget>(*form, "paStat").isHidden());
}

// An empty message means that no box is expected. For exit code 4 the box has to carry the text
// belonging to that code, so the code must survive the way from the started program to the window.
void TestNestkeepMain::backupRun_data()
{
    QTest::addColumn<int>("standInExit");
    QTest::addColumn<QString>("message");
    QTest::newRow("success") << 0 << "";
    QTest::newRow("errors") << 4 << "Error reported by Sorvane: " + TaskResultText(4);
}

// One click is checked from both ends: what the main program was handed, as command line and job
// content, and what the window leaves behind, as job file, profile record and message.
void TestNestkeepMain::backupRun()
{
    QFETCH(int, standInExit);
    QFETCH(QString, message);
    // Set in this process and inherited by the program the window starts, so it has to come before
    // the click.
    qputenv(StandInExitVar, QByteArray::number(standInExit));
    RecordingMessageService messages;
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    Control<QComboBox>(*form, "cbxStatus").setCurrentIndex(1);
    Control<QSpinBox>(*form, "reWait").setValue(7);
    Control<QPushButton>(*form, "bbBackup").click();
    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 1);
    const QString job = JobName(QStringLiteral("default-release"));
    // The options mirror the controls set above: the spin box at 7 becomes -wait:7 and status
    // entry 1 becomes -status:normal. The job file comes first, and the order is part of the
    // check.
    QCOMPARE(recordedArguments(records.first()),
        (QStringList {job, "-startapp:nestkeep", "-prompt:delay", "-wait:7", "-status:normal",
            "-hide", "-force"}));
    const QJsonObject global = recordedSection(records.first(), QStringLiteral("Global"));
    QCOMPARE(global.value(QStringLiteral("Destination")).toString(), m_dest);
    QCOMPARE(recordedSection(records.first(), QStringLiteral("Dir000"))
                 .value(QStringLiteral("Source"))
                 .toString(),
        m_profile0);
    // Masks out all but the read bits of group and others, which must then be empty. A job file of
    // mode 0600 passes, one of 0644 does not.
    QCOMPARE(
        QFileInfo(job).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // The record tells a later restore where the profile lived.
    QCOMPARE(ReadProfileInfo(
                 m_dest + QStringLiteral("/bu-profiles.ini"), QStringLiteral("default-release")),
        m_profile0);
    QCOMPARE(messages.messages.isEmpty(), message.isEmpty());
    if (!message.isEmpty())
        QCOMPARE(messages.messages.first().text, message);
    // The window has to be usable again after a failed run as well, so this is checked for both
    // rows.
    QVERIFY(!form->Running());
    QVERIFY(Control<QPushButton>(*form, "bbBackup").isEnabled());
}

// Neither row gives an absolute folder that exists: one names a volume by a label that is not
// mounted, the other depends on the current folder.
void TestNestkeepMain::destinationNotReachable_data()
{
    QTest::addColumn<QString>("destination");
    QTest::newRow("volume not mounted") << ":NO-SUCH-VOLUME-4711:/mail";
    QTest::newRow("relative") << "relative/mail";
}

// A destination that cannot be used must stop the backup before the main program is started, with
// one box, and must not be created by accident as a folder relative to the current one.
void TestNestkeepMain::destinationNotReachable()
{
    QFETCH(QString, destination);
    RecordingMessageService messages;
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    Control<QLineEdit>(*form, "leBackupDir").clear();
    // Typed key by key, since typing emits textEdited as well as textChanged, while setText()
    // gives only the latter. The next line checks that the form has taken the text over.
    QTest::keyClicks(&Control<QLineEdit>(*form, "leBackupDir"), destination);
    QCOMPARE(form->DestDir, destination);
    const QString cwd = QDir::currentPath();
    Control<QPushButton>(*form, "bbBackup").click();
    QVERIFY(Records().isEmpty());
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY2(messages.messages.first().text.startsWith(
                 QStringLiteral("Destination: ") + TaskResultText(2)),
        qPrintable(messages.messages.first().text));
    // Looks for the first part of the path in the current folder: "relative" for "relative/mail"
    // and ":NO-SUCH-VOLUME-4711:" for the volume row. Either would be there if the text had been
    // passed to a mkpath as it stands.
    QVERIFY(
        !QFileInfo::exists(cwd + QLatin1Char('/') + destination.section(QLatin1Char('/'), 0, 0)));
}

// The click blocks until the run ends but keeps the event loop going. A timer therefore fires in
// the middle of it and looks at the window in its running state.
void TestNestkeepMain::actionsDisabledDuringRun()
{
    // The run lasts 1500 ms and the timer fires after 300 ms, which leaves the checks more than a
    // second inside the run.
    qputenv(StandInSleepVar, "1500");
    RecordingMessageService messages;
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    bool checked = false;
    // QVERIFY inside the lambda leaves only the lambda, though it still marks the test as failed.
    // The flag proves that the checks were reached at all; it is tested once the click has
    // returned.
    QTimer::singleShot(300, form.get(), [&] {
        checked = true;
        QVERIFY(form->Running());
        QVERIFY(!Control<QPushButton>(*form, "bbBackup").isEnabled());
        QVERIFY(!Control<QPushButton>(*form, "bbRestore").isEnabled());
        // A second start and closing are refused while the first run is waited for.
        form->bbBackupClick();
        // Called as functions, like the backup above, because click() does nothing on a disabled
        // button. This way the handlers' own refusal is tested as well as the disabled state.
        form->bbRestoreClick();
        form->close();
        QVERIFY(form->isVisible());
    });
    Control<QPushButton>(*form, "bbBackup").click();
    QVERIFY(checked);
    // One record in all: neither the second backup nor the restore started a program.
    QCOMPARE(Records().size(), 1);
    QVERIFY(Control<QPushButton>(*form, "bbBackup").isEnabled());
    QVERIFY(messages.messages.isEmpty());
}

// Changed is the flag that decides whether closing has a job to write. It is clear after the
// start, set by a change and cleared again once the job is saved.
void TestNestkeepMain::closingWritesChangedJob()
{
    const QString job = JobName(QStringLiteral("default-release"));
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    QVERIFY(!form->Changed);
    // click() acts as a user does and emits clicked(); setChecked() would emit only toggled() and
    // might not reach the handler. Ticking "no compression" is stored inverted, as Compress=0.
    Control<QCheckBox>(*form, "cbNoComp").click();
    QVERIFY(form->Changed);
    // Closed by the window manager, not by the quit button.
    form->close();
    QVERIFY(!form->Changed);
    auto ini = TUnicodeIniFile::CreateForRead(job);
    QCOMPARE(ini->ReadString(QStringLiteral("Global"), QStringLiteral("Compress"), QString()),
        QStringLiteral("0"));
}

// Switching profiles replaces the job name and the mail folder in the form. An unsaved change
// therefore has to be written to the old profile's job before the switch, or it would be lost or
// land in the new profile's job.
void TestNestkeepMain::profileButton()
{
    RecordingMessageService messages;
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    Control<QCheckBox>(*form, "cbNoComp").click();
    // Registered before the click, because the click does not return until the dialog is closed.
    // The handler is what closes it.
    whenModalOpens<TSelectProfileDialog>([](TSelectProfileDialog* dialog) {
        auto* profiles = dialog->findChild<QListWidget*>(QStringLiteral("lbProfiles"));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("OKBtn"));
        QVERIFY(profiles && ok);
        // An exact match is needed: "default" is also the beginning of "default-release", and a
        // looser search would find both.
        const auto items = profiles->findItems(QStringLiteral("default"), Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        profiles->setCurrentItem(items.first());
        ok->click();
    });
    Control<QPushButton>(*form, "bbProfile").click();
    QCOMPARE(form->MailProfile, QStringLiteral("default"));
    QCOMPARE(form->BuTaskName, JobName(QStringLiteral("default")));
    QCOMPARE(form->MailDir, m_tb + QStringLiteral("k3s9x2ab.default"));
    // The change made for the profile shown before went into that profile's job.
    auto ini = TUnicodeIniFile::CreateForRead(JobName(QStringLiteral("default-release")));
    QCOMPARE(ini->ReadString(QStringLiteral("Global"), QStringLiteral("Compress"), QString()),
        QStringLiteral("0"));
    QVERIFY(messages.messages.isEmpty());
}

// Moves a profile to an empty folder and checks the three places that must agree afterwards: the
// window, the client's profiles.ini and, after closing, the job's source folder.
void TestNestkeepMain::moveButton()
{
    RecordingMessageService messages;
    const QString target = m_dir.filePath(QStringLiteral("moved-profile"));
    // Clears what an earlier run of the test may have left, so the move starts with an empty
    // target.
    QDir(target).removeRecursively();
    QVERIFY(QDir().mkpath(target));
    const QString old = m_tb + QStringLiteral("k3s9x2ab.default");
    auto form = ShownForm({QStringLiteral("default")});
    QVERIFY(form->Ready());
    form->Ask.BrowseFolder = [&](const QString&, const QString&, QString& Dir) {
        Dir = target;
        return true;
    };
    Control<QPushButton>(*form, "bbMove").click();
    QCOMPARE(form->MailDir, target);
    // The job still names the old folder at this point, so the form has to count it as changed;
    // otherwise closing would write nothing and the next backup would read the old place.
    QVERIFY(form->Changed);
    // The move's question and its note are the window's boxes.
    QCOMPARE(messages.messages.size(), 2);
    QCOMPARE(messages.messages.first().type, mtConfirmation);
    QCOMPARE(messages.messages.first().text,
        QStringLiteral("Move mail data of the selected profile to a different location?"));
    QCOMPARE(messages.messages.last().type, mtInformation);
    QVERIFY2(messages.messages.last().text.startsWith(
                 QStringLiteral("Mail data successfully moved to:")),
        qPrintable(messages.messages.last().text));
    // The file has gone over, while the old folder itself stays behind. The last step of this test
    // relies on that folder being there.
    QVERIFY(QFileInfo(target + QStringLiteral("/prefs.js")).isFile());
    QVERIFY(QFileInfo(old).isDir());
    QVERIFY(ReadFile(m_tb + QStringLiteral("profiles.ini"))
                .contains("Path=" + QFile::encodeName(target)));
    // Quitting writes the job for the new folder.
    QVERIFY(form->close());
    auto ini = TUnicodeIniFile::CreateForRead(JobName(QStringLiteral("default")));
    QCOMPARE(
        ini->ReadString(QStringLiteral("Dir000"), QStringLiteral("Source"), QString()), target);
    // Puts the profile's file back for the tests that follow. QFile::rename refuses to overwrite,
    // so its success also shows that the old folder no longer held the file.
    QVERIFY(QFile::rename(target + QStringLiteral("/prefs.js"), old + QStringLiteral("/prefs.js")));
}

// Works on a schedule context filled by hand, with no main window. The profile name holds a blank
// on purpose, as quoting is needed in the dialog's task field, in the shortcut's arguments and in
// its file name.
void TestNestkeepMain::shortcut()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    RecordingMessageService messages;
    TScheduleContext context;
    context.JobName = scratch.filePath(QStringLiteral("jobs/nk-Work mail.buj"));
    context.JobDir = scratch.filePath(QStringLiteral("jobs/"));
    context.RealDir = scratch.filePath(QStringLiteral("backup/%date%"));
    context.MailProfile = QStringLiteral("Work mail");
    context.DisplayName = QStringLiteral("Work mail");
    context.Options = QStringLiteral(" -prompt:delay -wait:5 -status:normal -hide -force");
    int jobs = 0;
    // Counts the calls in place of writing a job. The shortcut is useless without its job, so
    // exactly one write is expected.
    context.WriteJob = [&] {
        ++jobs;
        return true;
    };
    // QFAIL only leaves this lambda, but the test is marked as failed all the same: no start
    // message may appear here.
    context.ShowStartMessage = [&](const QString& text) { QFAIL(qPrintable(text)); };
    QString task;
    whenModalOpens<TDesktopIconDialog>([&task](TDesktopIconDialog* dialog) {
        task = Control<QLineEdit>(*dialog, "edTasks").text();
        Control<QPushButton>(*dialog, "OKBtn").click();
    });
    // Takes the place of the desktop's own gio command and records its calls. The instance has to
    // live until the calls are compared, so it is a named local.
    const FakeTool gio(QStringLiteral("gio"), "exit 0");
    QVERIFY(CreateBackupShortcut(context, QStringLiteral("Backup mail data")));
    // One profile, whose name holds a blank: one task, not two.
    QCOMPARE(task, QStringLiteral("\"Work mail\""));
    QCOMPARE(jobs, 1);
    const QString entry = ShortcutFileName(QStringLiteral("Backup nk-Work mail"));
    QVERIFY2(QFileInfo(entry).isFile(), qPrintable(entry));
    // The expected call is the trust command without its first element, the program name, since
    // the fake tool records arguments joined by blanks.
    QCOMPARE(
        gio.calls(), QStringList {TrustDesktopEntryCommand(entry).mid(1).join(QLatin1Char(' '))});
    // The shortcut must land under the test's own root and not on the desktop of whoever runs the
    // tests.
    QVERIFY(entry.startsWith(testRoots().root()));
    // The validator can print hints and still exit with 0, so the output has to be empty as well.
    const ToolResult valid = runTool(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY2(valid.ok() && valid.out.isEmpty(), qPrintable(valid.describe()));
    QString target, arguments, description, workDir;
    QVERIFY(ReadShortcut(entry, target, arguments, description, workDir));
    QVERIFY(arguments.startsWith(QStringLiteral("\"Work mail\" ")));
    QVERIFY(arguments.contains(QStringLiteral("force")));
    QCOMPARE(description, QStringLiteral("Thunderbird mail backup: Work mail"));
    QCOMPARE(workDir, context.JobDir);
    QVERIFY(messages.messages.isEmpty());
}

// The question about replacing an existing shortcut comes before anything is written. On No there
// must be no job, no backup folder and a false result.
void TestNestkeepMain::declinedShortcutWritesNoJob()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    RecordingMessageService messages;
    // Set before the call, because the recorder answers a question the moment it is asked.
    messages.answer = mrNo;
    TScheduleContext context;
    context.JobName = scratch.filePath(QStringLiteral("jobs/nk-x.buj"));
    context.JobDir = scratch.filePath(QStringLiteral("jobs/"));
    context.RealDir = scratch.filePath(QStringLiteral("backup"));
    context.MailProfile = QStringLiteral("x");
    context.DisplayName = QStringLiteral("x");
    int jobs = 0;
    context.WriteJob = [&] {
        ++jobs;
        return true;
    };
    context.ShowStartMessage = [&](const QString& text) { QFAIL(qPrintable(text)); };
    const QString entry = ShortcutFileName(QStringLiteral("Backup nk-x"));
    QVERIFY(QDir().mkpath(QFileInfo(entry).path()));
    // Only a file of the right name is needed to bring up the question, so its content is kept to
    // the bare group header.
    QFile existing(entry);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("[Desktop Entry]\n");
    existing.close();
    whenModalOpens<TDesktopIconDialog>(
        [](TDesktopIconDialog* dialog) { Control<QPushButton>(*dialog, "OKBtn").click(); });
    QVERIFY(!CreateBackupShortcut(context, QStringLiteral("Backup mail data")));
    QCOMPARE(jobs, 0);
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages[0].text,
        QStringLiteral("Replace existing desktop shortcut \"Backup nk-x\"?"));
    QVERIFY(!QFileInfo(scratch.filePath(QStringLiteral("backup"))).exists());
}

// Takes a task through its whole life with the real wizard and task store but a fake host, all
// under a scratch folder. It is created through the dialogs, its units are checked by systemd's
// own tool, and it is removed through the choice box.
void TestNestkeepMain::scheduledTask()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    TFakeTaskHost host;
    // The host claims that systemctl is there and that systemd answers, so the unit files are
    // written whatever the machine running the test offers.
    host.HasSystemctl = host.SystemdAnswers = true;
    // Names an existing, harmless program as the task runner, so that the units refer to something
    // that can be found. The setting is global and is reset at the end.
    SetTaskRunnerProgram(QStandardPaths::findExecutable(QStringLiteral("true")));
    const QString root = scratch.filePath(QStringLiteral("scheduler"));
    const QString config = root + QStringLiteral("/config");
    auto store = std::make_shared<TTaskStore>(root + QStringLiteral("/tasks"),
        root + QStringLiteral("/state"), std::make_shared<TTaskUnits>(config));
    TWinTaskScheduler scheduler(store);
    scheduler.Init();
    RecordingMessageService messages;
    TTaskScheduleDialog wizard;
    wizard.InitTaskScheduler(&scheduler);

    TScheduleContext context;
    context.JobName = scratch.filePath(QStringLiteral("jobs/nk-Work mail.buj"));
    context.JobDir = scratch.filePath(QStringLiteral("jobs/"));
    context.RealDir = scratch.filePath(QStringLiteral("backup"));
    context.MailProfile = QStringLiteral("Work mail");
    context.Options = QStringLiteral(" -prompt:delay -wait:7 -status:normal -hide -force");
    int jobs = 0;
    context.WriteJob = [&] {
        ++jobs;
        return true;
    };
    context.ShowStartMessage = [&](const QString& text) { QFAIL(qPrintable(text)); };

    // A new task through the wizard: its name, then a daily schedule.
    whenModalOpens<TInputStringDialog>([](TInputStringDialog* box) { box->accept(); });
    // The zero timer fires only once an event loop runs, that is, inside ManageProfileTask. The
    // handler for the wizard is thus registered after the one for the name box and not together
    // with it.
    QTimer::singleShot(0, &wizard, [&] {
        whenModalOpens<TTaskScheduleDialog>([](TTaskScheduleDialog* dialog) {
            Control<QButtonGroup>(*dialog, "rgCycle").button(cyDaily)->click();
            Control<QPushButton>(*dialog, "btnNext").click();
            Control<QPushButton>(*dialog, "btnNext").click();
        });
    });
    // Blocks through both dialogs. The handlers above accept the proposed name, choose the daily
    // cycle and press Next until the wizard is done.
    ManageProfileTask(wizard, context);
    QCOMPARE(jobs, 1);
    QVERIFY(QFileInfo(context.RealDir).isDir());
    QVERIFY2(messages.messages.isEmpty(),
        messages.messages.isEmpty() ? "" : qPrintable(messages.messages[0].text));
    QCOMPARE(wizard.GetUserTask(paNestkeep, QStringLiteral("Work mail")), 1);
    TWinTask* task = scheduler.TaskFolder()->GetTask(0)->Definition();
    QCOMPARE(task->UserData(), QStringLiteral("Nest-Keep-Work mail"));
    // Compared after splitting, not as text, so it is the effect of the quoting that counts: the
    // profile name with its blank must come out as one argument.
    QCOMPARE(platform::splitCommandLine(task->GetAction(0)->GetArguments()),
        (QStringList {
            "Work mail", "-prompt:delay", "-wait:7", "-status:normal", "-hide", "-force"}));
    const QString units = config + QStringLiteral("/systemd/user");
    const QStringList files =
        QDir(units).entryList({QStringLiteral("sorvane-task-*")}, QDir::Files);
    QVERIFY(!files.isEmpty());
    // The manual page check is switched off because the pages need not be installed where the test
    // runs. Everything else the tool has to say counts as a failure, even with exit code 0.
    QStringList verify {QStringLiteral("verify"), QStringLiteral("--man=no")};
    for (const QString& file : files)
        verify.append(units + QLatin1Char('/') + file);
    const ToolResult checked = runTool(QStringLiteral("systemd-analyze"), verify);
    QVERIFY2(checked.ok() && checked.err.trimmed().isEmpty(), qPrintable(checked.describe()));

    // The profile's task exists: the choice offers Run, Edit, Remove; Remove deletes it.
    whenModalOpens<TSelectDialog>([](TSelectDialog* dialog) {
        QCOMPARE(
            dialog->windowTitle(), QStringLiteral("Scheduled task for mail profile: Work mail"));
        QCOMPARE(dialog->findChildren<QPushButton*>().size(), 4);
        // The answers are numbered from 0, so number 2 is Remove, after Run and Edit. The user
        // task lookup after the call has to give 0 again.
        Control<QPushButton>(*dialog, "btAnswer2").click();
    });
    ManageProfileTask(wizard, context);
    QCOMPARE(wizard.GetUserTask(paNestkeep, QStringLiteral("Work mail")), 0);
    SetTaskRunnerProgram(QString());
}

void TestNestkeepMain::backupLog()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString job = scratch.filePath(QStringLiteral("jobs/nk-default.buj"));
    QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("jobs"))));
    TBackupJob settings;
    settings.Destination = scratch.filePath(QStringLiteral("backup"));
    settings.MailDir = scratch.filePath(QStringLiteral("profile"));
    settings.LogDir = scratch.filePath(QStringLiteral("logs/"));
    QString error, reason;
    // A real job has to be on disk first, because the log folder is read from it.
    QVERIFY(WriteBackupJob(job, settings, false, {}, error, reason));
    QStringList shown;
    auto show = [&](const QString& text) { shown << text; };
    ShowBackupLog(job, std::nullopt, show);
    QCOMPARE(shown,
        QStringList {QStringLiteral("Log file not found: ")
            + scratch.filePath(QStringLiteral("logs/nk-default.log"))});

    QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("logs"))));
    QFile log(scratch.filePath(QStringLiteral("logs/nk-default.log")));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("Sorvane - backup of nk-default\n  *** error 5\n");
    log.close();
    QString title;
    whenModalOpens<TShowTextDialog>([&](TShowTextDialog* viewer) {
        title = viewer->windowTitle();
        viewer->reject();
    });
    ShowBackupLog(job, std::nullopt, show);
    // Still the one message of the first call, so the second found the log and did not go through
    // the message path.
    QCOMPARE(shown.size(), 1);
    QVERIFY2(title.contains(QStringLiteral(" - Show log file")), qPrintable(title));
    // The viewer outlives its closing, so it is released explicitly before the test ends.
    FreeTextViewer();
}

// A save that fails must not cost the user the change: the close is refused, the flag stays set
// and the window stays open. Once the obstacle is gone, the same close succeeds without a further
// edit.
void TestNestkeepMain::failedSaveKeepsChanged()
{
    RecordingMessageService messages;
    // A folder where the job file belongs: the save cannot replace it.
    const QString job = JobName(QStringLiteral("default-release"));
    QVERIFY(QDir().mkpath(job));
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    Control<QCheckBox>(*form, "cbNoComp").click();
    // close() returns false when the window has refused its close event.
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

// Types 70 characters into both fields, 6 more than the limit. The line edits drop the surplus
// while typing, so the form receives exactly 64, and the hint has to name that number to the user.
void TestNestkeepMain::passwordEntryIsCapped()
{
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    int maxLength = 0;
    QString hint;
    whenModalOpens<TNewPwdDialog>([&](TNewPwdDialog* dialog) {
        maxLength = Control<QLineEdit>(*dialog, "edtPwd").maxLength();
        hint = Control<QLineEdit>(*dialog, "edtPwd").placeholderText();
        QTest::keyClicks(&Control<QLineEdit>(*dialog, "edtPwd"), QString(70, QLatin1Char('k')));
        QTest::keyClicks(&Control<QLineEdit>(*dialog, "edtRepPwd"), QString(70, QLatin1Char('k')));
        Control<QPushButton>(*dialog, "OKBtn").click();
    });
    Control<TCheckGroupBox>(*form, "gbEncrypt").setChecked(true);
    // setChecked() changes the box without a user's click, so the click handler is run by hand to
    // bring the dependent controls into line.
    form->gbEncryptClick();
    Control<QCheckBox>(*form, "cbFixPwd").click();
    QCOMPARE(maxLength, MaxCryptPasswordLength);
    QVERIFY2(hint.contains(QStringLiteral("64")), qPrintable(hint));
    QCOMPARE(form->CryptPwd, QString(64, QLatin1Char('k')));
    QVERIFY(Control<QPushButton>(*form, "btnCryptPassword").isEnabled());
}

// Follows the password through ticking, unticking and ticking again. The hook numbers its answers,
// which tells a fresh password from an old one that was kept.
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
    Control<TCheckGroupBox>(*form, "gbEncrypt").setChecked(true);
    form->gbEncryptClick();
    Control<QCheckBox>(*form, "cbFixPwd").click();
    QCOMPARE(form->CryptPwd, QStringLiteral("secret-1"));
    Control<QCheckBox>(*form, "cbFixPwd").click();
    // Unticking forgets the password at once, so the second tick has to ask again. The counter
    // reaching 2 and "secret-2" below prove that it did.
    QVERIFY(form->CryptPwd.isEmpty());
    QVERIFY(!Control<QPushButton>(*form, "btnCryptPassword").isEnabled());
    Control<QCheckBox>(*form, "cbFixPwd").click();
    QCOMPARE(asked, 2);
    QCOMPARE(form->CryptPwd, QStringLiteral("secret-2"));
    form->Ask.NewPassword = [](const QString&, QString&) { return false; };
    // The first of these two clicks unticks the box; the second ticks it and meets the refusing
    // hook. A refusal has to leave the box clear and the password empty, as if it had not been
    // ticked.
    Control<QCheckBox>(*form, "cbFixPwd").click();
    Control<QCheckBox>(*form, "cbFixPwd").click();
    QVERIFY(!Control<QCheckBox>(*form, "cbFixPwd").isChecked());
    QVERIFY(form->CryptPwd.isEmpty());
}

// Cancelling the mail dialog takes the tick back and leaves the mail mode at none. The job
// nevertheless counts as changed from the click on.
void TestNestkeepMain::mailDialogCancelled()
{
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    int opened = 0;
    form->Ask.EditMail = [&](TMailData&, int&) {
        ++opened;
        return false;
    };
    // The box lies on another tab page, which is brought to the front first so that the click
    // meets it as it would for a user.
    Control<QTabWidget>(*form, "pcOptions").setCurrentWidget(&Control<QWidget>(*form, "tsOptions"));
    Control<QCheckBox>(*form, "cbMail").click();
    QCOMPARE(opened, 1);
    QVERIFY(!Control<QCheckBox>(*form, "cbMail").isChecked());
    QCOMPARE(form->MailMode, int(mmNone));
    QVERIFY(form->Changed);
}

// The window side's hooks of the unattended run: a failure is a box with the program's name.
void TestNestkeepMain::unattendedFailureIsABox()
{
    // Uses the real hooks and only records the boxes. An unknown profile is the shortest way to a
    // failure, because the run ends before a backup is started.
    RecordingMessageService messages;
    TNestkeepSetup setup;
    LoadNestkeepSetup(
        QStringList {QStringLiteral("-ini:") + m_ini, QStringLiteral("-taskdir:") + m_jobs,
            QStringLiteral("nobody"), QStringLiteral("-force")},
        setup);
    QCOMPARE(RunNestkeepUnattended(setup, UnattendedBoxes(setup)), 1);
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages.first().text,
        setup.ProgVersName + QStringLiteral("\nProfile \"nobody\" not found!"));
    // Clears the log under this profile's name from the log folder, so nothing of it is left for
    // later tests.
    QFile::remove(GetLogFolder() + QStringLiteral("nk-nobody.log"));
}

// An empty exitVar or signalVar means that the variable is not set at all, which differs from "0".
// The signal row expects 128 + 9 = 137, the usual shell convention for a process killed by signal
// 9. Exit code 1 appears in two ways: reported by the main program, or given by Nestkeep itself
// for an unknown profile, where no record exists.
void TestNestkeepMain::unattendedProcess_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QByteArray>("exitVar");
    QTest::addColumn<QByteArray>("signalVar");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("scheduled");
    QTest::newRow("success") << "default-release" << QByteArray("0") << QByteArray() << 0 << false;
    QTest::newRow("task not found")
        << "default-release" << QByteArray("1") << QByteArray() << 1 << false;
    QTest::newRow("errors during backup")
        << "default-release" << QByteArray("4") << QByteArray() << 4 << false;
    QTest::newRow("killed by a signal")
        << "default-release" << QByteArray() << QByteArray("9") << 128 + 9 << false;
    QTest::newRow("profile not listed")
        << "nobody" << QByteArray("0") << QByteArray() << 1 << false;
    // A timer's firing on a platform that does not exist: a run that made the window (or
    // only the application object of widgets) could not start at all.
    QTest::newRow("scheduled, no such platform")
        << "default-release" << QByteArray("0") << QByteArray() << 0 << true;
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
    // A copy: the changes reach only the process started below, and this test program keeps its
    // own display settings.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (scheduled) {
        environment.insert(
            QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("sorvane-no-such-platform"));
        environment.insert(QString::fromLatin1(ScheduledRunVariable), QStringLiteral("test-task"));
    }
    if (!exitVar.isEmpty())
        environment.insert(QString::fromLatin1(StandInExitVar), QString::fromLatin1(exitVar));
    if (!signalVar.isEmpty())
        environment.insert(QString::fromLatin1(StandInSignalVar), QString::fromLatin1(signalVar));
    QProcess process;
    process.setProcessEnvironment(environment);
    // Passed with the placeholder unexpanded, to see which parts of the run expand it.
    const QString dated = m_dest + QStringLiteral("/%date%");
    process.start(QStringLiteral(SORVANE_NESTKEEP),
        {profile, QStringLiteral("-force"), QStringLiteral("-ini:") + m_ini,
            QStringLiteral("-taskdir:") + m_jobs, QStringLiteral("-backupdir:") + dated});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray errors = process.readAllStandardError();
    // Checked before the exit code, since the code means nothing for a process that crashed. In
    // the signal row it is the main program that is killed; Nestkeep itself still ends normally.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == exitCode, errors.constData());
    const QList<QJsonObject> records = Records();
    // An unknown profile must stop the run before the main program is started, so there are no
    // records to examine and the remaining checks do not apply.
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
        (QStringList {job, "-startapp:nestkeep", "-prompt:delay", "-wait:5", "-status:normal",
            "-hide", "-force"}));
    // The override is kept in the job; the dated folder holds the profile record.
    auto ini = TUnicodeIniFile::CreateForRead(job);
    // The job keeps %date% as it was given, while the folder on disk carries the expanded date. A
    // later run from the same job can then go to a folder of its own date.
    QCOMPARE(
        ini->ReadString(QStringLiteral("Global"), QStringLiteral("Destination"), QString()), dated);
    const QString folder = ExpandDatePlaceholders(dated, 1);
    QVERIFY2(QFileInfo(folder + QStringLiteral("/bu-profiles.ini")).isFile(), qPrintable(folder));
}

void TestNestkeepMain::iniOptionNameLiesInSettingsFolder_data()
{
    QTest::addColumn<QString>("name");  // the value of "-ini"
    QTest::addColumn<QString>("file");  // made in the settings folder; empty: none
    QTest::addColumn<QString>("warned");  // the file the start warns of; empty: no warning
    // A name without an extension gets ".ini" added: nk-bare is looked up as nk-bare.ini, while
    // nk-ext.ini is used as it stands.
    QTest::newRow("bare name") << "nk-bare"
                               << "nk-bare.ini"
                               << "";
    QTest::newRow("bare name with extension") << "nk-ext.ini"
                                              << "nk-ext.ini"
                                              << "";
    QTest::newRow("bare name, no such file") << "nk-none"
                                             << ""
                                             << "nk-none.ini";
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
    // The process is started in a folder unrelated to the settings. Should the name be resolved
    // against the current folder, this path would turn up in the messages, and that is what the
    // check below looks for.
    QTemporaryDir elsewhere;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(elsewhere.path());
    // An unlisted profile ends the run early, yet after the settings check. Its error text also
    // proves that the program got past the point where the warning would have been written.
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
        QVERIFY2(errors.contains(QStringLiteral("\"%1\" does not exist").arg(settings + warned)),
            qPrintable(errors));
    // The settings folder is shared, so the file is removed to keep it from being found by another
    // row or test.
    if (!file.isEmpty())
        QVERIFY(QFile::remove(settings + file));
}

// pointed tells whether the client's profiles.ini must name the chosen folder afterwards. Exit
// codes 4 and 5 are both failures here and must leave it as it was.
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

// Restores into a folder other than the profile's own. The data go to a stage beside the target
// first; after success the stage takes the target's place and the client is pointed there, and
// after a failure nothing of the client's configuration changes.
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
    // An earlier row may have left stages or kept folders beside the target. They go first,
    // because the success case checks that no such folder exists.
    for (const QString& left :
        QDir(m_dir.path()).entryList({QStringLiteral("restored.*")}, QDir::Dirs))
        QDir(m_dir.filePath(left)).removeRecursively();
    QVERIFY(QDir().mkpath(target));
    const QByteArray before = ReadFile(m_tb + QStringLiteral("profiles.ini"));

    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    form->Ask.BrowseFolder = [&](const QString&, const QString&, QString& Dir) {
        Dir = slash ? target + QLatin1Char('/') : target;
        return true;
    };
    form->Ask.SelectOption = [](const QString&, const QString&, const QStringList&, const QString&,
                                 int) { return 0; };  // "Other directory"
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
    QVERIFY2(restore.value(QStringLiteral("DestDir"))
                 .toString()
                 .startsWith(target + QStringLiteral(".restoring-")),
        qPrintable(restore.value(QStringLiteral("DestDir")).toString()));
    // The stage is a folder of its own, so the main program has nothing to clear in it. Clearing
    // is a matter for the swap afterwards.
    QCOMPARE(restore.value(QStringLiteral("ClearDest")).toString(), QStringLiteral("0"));
    QCOMPARE(restore.value(QStringLiteral("UnCompress")).toString(), QStringLiteral("0"));
    const QByteArray after = ReadFile(m_tb + QStringLiteral("profiles.ini"));
    if (pointed) {
        // The line end is part of the match. In the row with a trailing slash, "restored/" would
        // fail here, so the form has to strip it before it writes the path.
        QVERIFY(after.contains("Path=" + QFile::encodeName(target) + "\n"));
        QCOMPARE(form->MailDir, target);
        QVERIFY(form->Changed);
        // The folder is the profile now: private, as the client makes its profiles, though
        // it was made open to all.
        struct stat st { };
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        // Compares all permission bits, including the set-id and sticky ones, so that 0700 has to
        // be met exactly.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        // It held nothing before: nothing is kept beside it, and nothing is said to be.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("restored.*")}, QDir::Dirs),
            QStringList());
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.first().text,
            QStringLiteral("Mail data restored to \"%1\".").arg(target));
        // The next restore finds the configuration as it was recorded.
        QCOMPARE(ReadProfileInfo(m_dest + QStringLiteral("/bu-profiles.ini"),
                     QStringLiteral("default-release")),
            m_profile0);
        // The restore alone has left the record at the old folder. Only this explicit call, made
        // on the form that now holds the new mail folder, moves it to the target.
        form->RecordProfileFolder(m_dest);
        QCOMPARE(ReadProfileInfo(m_dest + QStringLiteral("/bu-profiles.ini"),
                     QStringLiteral("default-release")),
            target);
    } else {
        QCOMPARE(after, before);
        QCOMPARE(form->MailDir, m_profile0);
    }
}

// These folders hold far more than one profile. "Above the backup" is the destination itself,
// which contains the backup: clearing it would delete the data to be restored from.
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

// The refusal has to come after both questions but before anything is written, so neither a
// restore job file nor a started program may exist.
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
    form->Ask.SelectOption = [&](const QString&, const QString&, const QStringList&, const QString&,
                                 int) { return asked++ == 0 ? 0 : 1 | (clear ? 0x100 : 0); };
    form->bbRestoreClick();
    QCOMPARE(asked, 2);
    QVERIFY(Records().isEmpty());
    QVERIFY(!QFileInfo::exists(RestoreJobName(JobName(QStringLiteral("default-release")))));
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY2(messages.messages.first().text.startsWith(QStringLiteral("Cannot restore to")),
        qPrintable(messages.messages.first().text));
}

// Chooses "Other directory" and then cancels the browser. The restore must end there silently,
// with the browser opened once and no job written.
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
    form->Ask.SelectOption = [](const QString&, const QString&, const QStringList&, const QString&,
                                 int) { return 0; };
    form->bbRestoreClick();
    QCOMPARE(browsed, 1);
    // The recorded path matches and the backup is there: nothing was asked before.
    QVERIFY(messages.messages.isEmpty());
    QVERIFY(!QFileInfo::exists(RestoreJobName(JobName(QStringLiteral("default-release")))));
    QVERIFY(Records().isEmpty());
}

// No backup was recorded in the destination, so the user has to find one. The first folder offered
// is empty and is refused, the second is accepted, and the restore then goes to the profile's own
// folder.
void TestNestkeepMain::restoreFromChosenFolder()
{
    RecordingMessageService messages;
    const QString empty = m_dir.filePath(QStringLiteral("nothing-here"));
    const QString chosen = m_dir.filePath(QStringLiteral("old-backup"));
    QVERIFY(QDir().mkpath(empty));
    // A single compressed file is enough for the folder to count as mail data. It is also what
    // makes the restore job ask for decompression further down.
    QVERIFY(WriteFile(chosen + QStringLiteral("/prefs.js.gz"), "x"));
    const QByteArray before = ReadFile(m_tb + QStringLiteral("profiles.ini"));
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    QStringList offered {empty, chosen};
    // Hands out the folders in order and cancels once none is left, so a program that kept asking
    // would end and not loop. The list being empty afterwards proves that both were used.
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
    QVERIFY(restore.value(QStringLiteral("DestDir"))
                .toString()
                .startsWith(m_profile0 + QStringLiteral(".restoring-")));
    QCOMPARE(restore.value(QStringLiteral("UnCompress")).toString(), QStringLiteral("1"));
    // The profile was restored to the place it already had, so the client's configuration needs no
    // new path and must be byte for byte the same.
    QCOMPARE(ReadFile(m_tb + QStringLiteral("profiles.ini")), before);
}

// F11 names the focused control in the suite's hint box: a radio button by its group.
void TestNestkeepMain::f11ShowsTheSuitesHint()
{
    RecordingMessageService boxes;
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    // Qt gives keyboard focus only within the active window, so the form is activated before the
    // control is focused.
    QApplication::setActiveWindow(form.get());
    // A control on a page that is not in front cannot take the focus yet, so its page is selected
    // first.
    Control<QTabWidget>(*form, "pcOptions")
        .setCurrentWidget(&Control<QWidget>(*form, "tsSettings"));
    Control<QRadioButton>(*form, "rbLogShort").setFocus();
    // The focus change may arrive through the event loop, so it is waited for and not read once.
    QTRY_COMPARE(QApplication::focusWidget(),
        static_cast<QWidget*>(&Control<QRadioButton>(*form, "rbLogShort")));
    // Drops whatever the start may have shown, so that the one message counted below is the hint.
    boxes.messages.clear();
    QTest::keyClick(&Control<QRadioButton>(*form, "rbLogShort"), Qt::Key_F11);
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().type, mtCustom);
    QCOMPARE(boxes.messages.first().text, QStringLiteral("Log file"));
}

// A count of "1" makes the main program stop after one file, and "-1" lets it finish. Both are
// crossed with clearing and keeping, because the two choices treat files that are missing from the
// backup differently.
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

// The live profile must survive a restore in either case: untouched when the run fails half-way,
// and set aside whole as ".before-restore" when it succeeds. Snapshots taken before and after show
// it.
void TestNestkeepMain::restoreKeepsProfile()
{
    QFETCH(QByteArray, files);
    QFETCH(bool, clear);
    QFETCH(bool, succeeds);
    RecordingMessageService messages;
    const QString backup = WriteProfileBackup();
    QVERIFY(!backup.isEmpty());
    // The same mailbox has a different text in the backup and in the live profile, so the content
    // tells which one is in place afterwards.
    QVERIFY(WriteFile(backup + QStringLiteral("/Mail/Local Folders/Inbox"), "restored mail"));
    // The live profile as the client leaves it.
    QVERIFY(WriteFile(m_profile0 + QStringLiteral("/Mail/Local Folders/Inbox"), "live mail"));
    // Exists in the live profile but not in the backup. After success it is the mark that
    // separates the two choices: gone with clearing, carried over without it.
    QVERIFY(WriteFile(m_profile0 + QStringLiteral("/abook.sqlite-wal"), "address book"));
    QVERIFY(WriteFile(m_profile0 + QStringLiteral("/.parentlock"), QByteArray()));
    QCOMPARE(::chmod(QFile::encodeName(m_profile0).constData(), 0700), 0);
    const QStringList before = Snapshot(m_profile0);

    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    form->Ask.SelectOption = [clear](const QString&, const QString&, const QStringList&,
                                 const QString&, int) {
        return 1 | (clear ? 0x100 : 0);  // "Continue"
    };
    qputenv(StandInRestoreFilesVar, files);
    form->bbRestoreClick();
    qunsetenv(StandInRestoreFilesVar);
    QCOMPARE(Records().size(), 1);
    if (!succeeds) {
        // The half-finished data lay in a stage, so the profile equals its old snapshot, and the
        // stage itself has been removed from beside it.
        QCOMPARE(Snapshot(m_profile0), before);
        QCOMPARE(RestoreLeftovers(m_tb), QStringList());
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY(
            messages.messages.first().text.startsWith(QStringLiteral("Error reported by Sorvane")));
    } else {
        const QString kept = m_profile0 + QStringLiteral(".before-restore");
        QCOMPARE(Snapshot(kept), before);
        QCOMPARE(ReadFile(m_profile0 + QStringLiteral("/prefs.js")), QByteArray("x"));
        QCOMPARE(ReadFile(m_profile0 + QStringLiteral("/Mail/Local Folders/Inbox")),
            QByteArray("restored mail"));
        QCOMPARE(QFileInfo::exists(m_profile0 + QStringLiteral("/abook.sqlite-wal")), !clear);
        // The first snapshot entry is the folder itself with its mode: the restored profile must
        // have kept the 0700 set above, not the default of a newly made folder.
        QCOMPARE(Snapshot(m_profile0).first(), QStringLiteral(". 700"));
        QCOMPARE(RestoreLeftovers(m_tb), QStringList {QFileInfo(kept).fileName()});
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY2(messages.messages.first().text.contains(kept),
            qPrintable(messages.messages.first().text));
        // Removed here so that the next row finds no leftover beside the profile, since the list
        // of leftovers is compared exactly.
        QVERIFY(QDir(kept).removeRecursively());
    }
    QCOMPARE(form->MailDir, m_profile0);
    // The profile as the other tests expect it.
    QVERIFY(QDir(m_profile0).removeRecursively());
    QVERIFY(WriteFile(m_profile0 + QStringLiteral("/prefs.js"), "user_pref(\"a\", 1);\n"));
}

void TestNestkeepMain::backupWhileLocked_data()
{
    QTest::addColumn<bool>("locked");  // the client holds the profile's lock
    QTest::addColumn<bool>("unattended");
    QTest::addColumn<int>("answer");  // to the warning
    QTest::addColumn<int>("runs");
    QTest::newRow("locked, declined") << true << false << int(mrNo) << 0;
    QTest::newRow("locked, backed up anyway") << true << false << int(mrYes) << 1;
    QTest::newRow("lock file left after a crash") << false << false << int(mrNo) << 1;
    QTest::newRow("locked, unattended: a log line") << true << true << int(mrNo) << 1;
}

// The lock file exists in every row; what differs is whether a process holds a lock on it. In the
// crash row the answer is prepared as No, so a warning shown by mistake would stop the backup and
// the expected one run would not happen.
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
    // Cleared first, so that a warning found in the log can only come from this run.
    QFile::remove(log);
    if (unattended) {
        // Nobody can answer an unattended run, so the warning goes to the log, no box appears and
        // the backup is made all the same.
        QCOMPARE(RunUnattended({QStringLiteral("default-release")}), 0);
        QVERIFY(messages.messages.isEmpty());
        QVERIFY2(QString::fromUtf8(ReadFile(log)).contains(warning), qPrintable(log));
    } else {
        auto form = ShownForm({QStringLiteral("default-release")});
        QVERIFY(form->Ready());
        form->bbBackupClick();
        QCOMPARE(messages.messages.size(), locked ? 1 : 0);
        if (locked)
            QVERIFY2(messages.messages.first().text.startsWith(warning),
                qPrintable(messages.messages.first().text));
    }
    // Puts the constant "not running" answer back for the tests that follow. It stands before the
    // record checks because a failing check leaves the function at once.
    SetMailClientRunningCheck([](const QStringList&) { return false; });
    // Lets go of the lock before the file is removed. The holder is empty in the row without a
    // lock, where the reset does nothing.
    holder.reset();
    QFile::remove(m_profile0 + QStringLiteral("/.parentlock"));
    const QList<QJsonObject> records = Records();
    QCOMPARE(int(records.size()), runs);
    // The write-ahead logs of the client's databases are backed up.
    if (runs > 0)
        QVERIFY(!recordedSection(records.first(), QStringLiteral("Dir000"))
                     .value(QStringLiteral("Exclude"))
                     .toString()
                     .contains(QStringLiteral("SQLITE-WAL"), Qt::CaseInsensitive));
}

void TestNestkeepMain::damagedJobSaid_data()
{
    AddJobDamageRows();
}

// The rows come from the fixture and describe how the job file is cut. The start must still reach
// the ready state and tell of the damage in a single box.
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
    // Removes the file of this name beside the job, so that one row does not leave it to the next.
    QFile::remove(job + QStringLiteral(".damaged"));
}

// The test mail of the window's mail settings over TLS, as an installed program sends it: the
// TLS files lie in <prefix>/share/sorvane, not beside the program in <prefix>/bin. This
// executable runs again from such a place, as the program does.
void TestNestkeepMain::testMailWithTls()
{
    static const char PortVar[] = "NESTKEEP_TEST_SMTP_PORT";
    // The variable decides which of two roles this process plays. The parent runs without it,
    // starts the server and launches the copy; the copy finds the port in it, sends one mail and
    // returns before it could start a server of its own.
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
        // Fifteen seconds, well below the two minutes the parent waits, so a connection that hangs
        // is reported by the copy itself with the mailer's errors.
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
    const QString copy = prefix + QStringLiteral("/bin/")
        + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // A copy left by an earlier call is accepted, because QFile::copy would refuse to overwrite
    // it.
    QVERIFY(QFile::exists(copy) || QFile::copy(QCoreApplication::applicationFilePath(), copy));
    // The test server's root in place of the build's, whose key is gone; the build's client
    // certificate and key as they are.
    const QString built = QStringLiteral(SORVANE_BUILD_DIR "/share/sorvane/");
    // Removed first for the same reason: copying onto an existing file fails.
    for (const char* name : {MailRootCertName, MailCertName, MailKeyName})
        QFile::remove(tls + QLatin1String(name));
    QVERIFY(QFile::copy(certificates.caPem, tls + QLatin1String(MailRootCertName)));
    QVERIFY(QFile::copy(built + QLatin1String(MailCertName), tls + QLatin1String(MailCertName)));
    QVERIFY(QFile::copy(built + QLatin1String(MailKeyName), tls + QLatin1String(MailKeyName)));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(PortVar), QString::number(server.port()));
    child.setProcessEnvironment(environment);
    // Joins both output channels, so that the copy's whole test log can be shown when it fails.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The function name as argument makes the copy run this one test and not the whole suite.
    child.start(copy, {QStringLiteral("testMailWithTls")});
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(
        child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    // The server's view settles it: one message arrived, and it came over TLS. A successful exit
    // of the copy alone would not show how the mail was sent.
    QCOMPARE(server.messageCount(), 1);
    QVERIFY(server.messageFacts(1).value(QStringLiteral("tls")).toBool());
}

// The main window on an 800 × 600 screen, every page of its options.
void TestNestkeepMain::fitsSmallScreen()
{
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    for (int page = 0; page < Control<QTabWidget>(*form, "pcOptions").count(); ++page) {
        Control<QTabWidget>(*form, "pcOptions").setCurrentIndex(page);
        // Gives the newly shown page its layout before it is measured.
        QCoreApplication::processEvents();
        const QString problem = screenFitProblem(form.get());
        // The page number goes into the message because the loop stops at the first page that does
        // not fit.
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("page %1: ").arg(page) + problem));
    }
}

// A move to another file system killed while it copied: the window's start undoes it and
// says so before it shows the profile.
void TestNestkeepMain::startTellsOfCutMove()
{
    const QString target = m_dir.filePath(QStringLiteral("moved-away"));
    QVERIFY(WriteFile(target + QStringLiteral("/prefs.js"), "half a copy"));
    // Zero means that the record was written. The record is what the next start goes by; without
    // it the half copy would be just a folder of unknown origin.
    QCOMPARE(
        WriteMoveRecord(m_tb, CutCopyRecord(QStringLiteral("default-release"), m_profile0, target)),
        0);
    RecordingMessageService messages;
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    QVERIFY(!messages.messages.isEmpty());
    QVERIFY2(messages.messages.first().text.contains(QStringLiteral("The move was undone")),
        qPrintable(messages.messages.first().text));
    // The record has to go once the move is undone, or the following start would try to undo it
    // again.
    QVERIFY(!QFileInfo::exists(MoveRecordName(m_tb)));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/prefs.js")));
    // The source is still the full original, as the move was cut while copying. Undoing it
    // therefore means removing the copy and leaving the source alone.
    QCOMPARE(
        ReadFile(m_profile0 + QStringLiteral("/prefs.js")), QByteArray("user_pref(\"a\", 1);\n"));
    QCOMPARE(form->MailDir, m_profile0);
}

// A stage that a restore killed before restores were recorded left beside the profile.
void TestNestkeepMain::startRemovesUnrecordedStage()
{
    const QString stage = m_profile0 + QStringLiteral(".restoring-Ab12Cd");
    // A file of known size, so that the message can be checked for the amount of data found: 2048
    // bytes in the program's own number format.
    QVERIFY(WriteFile(stage + QStringLiteral("/Mail/Inbox"), QByteArray(2048, 'm')));
    RecordingMessageService messages;
    auto form = ShownForm({QStringLiteral("default-release")});
    QVERIFY(form->Ready());
    QVERIFY(!messages.messages.isEmpty());
    const QString text = messages.messages.first().text;
    QVERIFY2(text.contains(QStringLiteral("was interrupted earlier")) && text.contains(stage)
            && text.contains(FormatSettingByteSize(2048)),
        qPrintable(text));
    // The stage is gone after the message, while the profile beside it still has its own content.
    QVERIFY(!QFileInfo::exists(stage));
    QCOMPARE(
        ReadFile(m_profile0 + QStringLiteral("/prefs.js")), QByteArray("user_pref(\"a\", 1);\n"));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so its .moc file has
// to be included here, after the class.
SORVANE_TEST_MAIN(TestNestkeepMain)
#include "tst_NestkeepMain.moc"
