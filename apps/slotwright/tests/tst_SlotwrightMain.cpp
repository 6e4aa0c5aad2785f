#include "apps/slotwright/SlotwrightMain.h"
#include "apps/slotwright/tests/PlannerFixtures.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/WinShell.h"
#include "platform/FileIo.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "schedule/DesktopIconDlg.h"
#include "schedule/SelSchedTaskDlg.h"
#include "schedule/TaskSchedDlg.h"
#include "schedule/TaskStore.h"
#include "schedule/TaskUnits.h"
#include "schedule/WinTask.h"
#include "schedule/tests/FakeTaskHost.h"
#include "tests/support/Controls.h"
#include "tests/support/DeviceNodes.h"
#include "tests/support/FakeTool.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace sorvane::test;

namespace {

// The planner's controls, found by their object names.
struct PlannerControls {
    // Looks each control up once and keeps its address. The struct owns nothing, so it must not be
    // used after the form is gone; the tests declare it after the form, which makes it go first.
    // Object names given here have to match those in the form, since they are the sole link
    // between the two.
    explicit PlannerControls(const QWidget& Form)
        : lvSchedules(&Control<QTreeWidget>(Form, "lvSchedules")),
          leName(&Control<QLineEdit>(Form, "leName")), leTask(&Control<QLineEdit>(Form, "leTask")),
          btnSelTask(&Control<QPushButton>(Form, "btnSelTask")),
          edCycles(&Control<QSpinBox>(Form, "edCycles")),
          edSteps(&Control<QSpinBox>(Form, "edSteps")),
          cbWeekDay(&Control<QComboBox>(Form, "cbWeekDay")),
          rbDifferential(&Control<QRadioButton>(Form, "rbDifferential")),
          rbIncremental(&Control<QRadioButton>(Form, "rbIncremental")),
          cbSilent(&Control<QCheckBox>(Form, "cbSilent")),
          btnAdd(&Control<QPushButton>(Form, "btnAdd")),
          btnReplace(&Control<QPushButton>(Form, "btnReplace")),
          btnRemove(&Control<QPushButton>(Form, "btnRemove")),
          btnCreateTask(&Control<QPushButton>(Form, "btnCreateTask")),
          btnShowTasks(&Control<QPushButton>(Form, "btnShowTasks")),
          btnShortcut(&Control<QPushButton>(Form, "btnShortcut")),
          btnStart(&Control<QPushButton>(Form, "btnStart"))
    {
    }
    QTreeWidget* const lvSchedules;
    QLineEdit* const leName;
    QLineEdit* const leTask;
    QPushButton* const btnSelTask;
    QSpinBox* const edCycles;
    QSpinBox* const edSteps;
    QComboBox* const cbWeekDay;
    QRadioButton* const rbDifferential;
    QRadioButton* const rbIncremental;
    QCheckBox* const cbSilent;
    QPushButton* const btnAdd;
    QPushButton* const btnReplace;
    QPushButton* const btnRemove;
    QPushButton* const btnCreateTask;
    QPushButton* const btnShowTasks;
    QPushButton* const btnShortcut;
    QPushButton* const btnStart;
};

}  // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase before them, and
// calls a slot ending in _data first to get the rows for the slot of the same name. Order matters
// in one place: scheduledTaskForSchedule expects an empty task store, so a test that leaves a task
// in that store must stay below it.
class TestSlotwrightMain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void stepAsProcess_data();
    void stepAsProcess();
    void damagedSettingsSaidByWindow_data();
    void damagedSettingsSaidByWindow();
    void windowOnDefaults();
    void editorFollowsList();
    void addRefused_data();
    void addRefused();
    void addReplaceRemove();
    void secondWindowLosesNothing();
    void scheduledTaskForSchedule();
    void shortcutForSchedule();
    void newScheduleFiresWhileWindowOpen();
    void tasksKeptWithoutScheduler();

private:
    QString WriteIni(const QString& Name, const TSchedules& List);
    std::unique_ptr<THauptForm> OpenForm(const QString& Ini, bool WithScheduler = false);
    // Created in initTestCase and not deleted by this class. Its flags decide which scheduler the
    // task code finds, so a test that flips them has to put them back for the tests after it.
    TFakeTaskHost* m_host = nullptr;
    // Empty until OpenForm is called with a scheduler; scheduledTaskForSchedule then reads it to
    // find the unit files, so it must not be used earlier.
    QString m_config;
    // One folder serves the whole run, which is why each test uses file names of its own. Members
    // are destroyed in reverse order, so m_events below closes its socket before this folder is
    // removed.
    QTemporaryDir m_dir;
    QString m_job;
    EventLogSocket m_events;
};

// A QVERIFY that fails here keeps Qt Test from running the test functions at all, so none of them
// checks again that the folder, the job file or the socket is there.
void TestSlotwrightMain::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The space in the name is deliberate test material: stepAsProcess and
    // secondWindowLosesNothing expect this path to reach the main program as one argument, which a
    // step that split or quoted it wrongly would fail.
    m_job = m_dir.filePath(QStringLiteral("my job.buj"));
    QVERIFY(WriteJobFile(m_job));
    // The system log of the steps is a socket of ours.
    QVERIFY(m_events.Bind(m_dir.filePath(QStringLiteral("log"))));
    // Scheduled tasks go to a store of the test; systemctl is a recording stand-in.
    m_host = new TFakeTaskHost;
    // With both flags set, systemd is there and responds. tasksKeptWithoutScheduler turns the
    // second one off and relies on this state to come back to.
    m_host->HasSystemctl = m_host->SystemdAnswers = true;
    // The program "true" exists, ignores its arguments and ends with 0, so it can be named as the
    // runner without running anything. newScheduleFiresWhileWindowOpen does not depend on it, as
    // it starts the built runner itself.
    SetTaskRunnerProgram(QStandardPaths::findExecutable(QStringLiteral("true")));
}

// Replaces a file of that name from an earlier row or test and returns its full path, so the call
// can stand directly where OpenForm wants a path.
QString TestSlotwrightMain::WriteIni(const QString& Name, const TSchedules& List)
{
    return WriteScheduleIni(m_dir.filePath(Name), List);
}

// Each row gives its values in the order of the columns, and stepAsProcess fetches them by column
// name. "event" and "said" are matched as substrings; an empty "said" skips the check of standard
// error. The number in angle brackets is the syslog priority, facility times 8 plus severity: 14
// is 1 * 8 + 6, user and informational, and 11 is 1 * 8 + 3, user and error.
void TestSlotwrightMain::stepAsProcess_data()
{
    QTest::addColumn<QString>("schedule");
    QTest::addColumn<QString>(
        "sorvex");  // "stand-in", "none", or "no interpreter": a script that cannot run
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("said");  // on standard error, for the journal
    QTest::addColumn<QByteArray>("platform");  // QT_QPA_PLATFORM of a timer's start, "": none
    QTest::newRow("started") << "Nightly"
                             << "stand-in" << int(ecStepDone) << "<14>Sorvane["
                             << "" << QByteArray();
    // A timer fires in the user manager, which may know the session's display: the step still
    // builds no widget, so it needs no window system at all (this platform does not exist).
    QTest::newRow("started by a timer, no window system")
        << "Nightly"
        << "stand-in" << int(ecStepDone) << "<14>Sorvane["
        << "" << QByteArray("no-such-platform");
    QTest::newRow("unknown schedule")
        << "Other"
        << "stand-in" << int(ecNoSchedule) << "event 0xc000001a: Other | "
        << "Schedule \"Other\" not found!" << QByteArray();
    // The name is still passed, as an empty first argument, because stepAsProcess puts the
    // column's value there unconditionally. The expected event therefore has two spaces before the
    // bar, where the name would stand.
    QTest::newRow("no schedule named")
        << ""
        << "stand-in" << int(ecNoSchedule) << "event 0xc000001a:  | "
        << "slotwright: No schedule named on the command line!" << QByteArray();
    // Here the search path shrinks to /usr/bin:/bin, so the row holds only on a machine that has
    // no sorvex in those two folders.
    QTest::newRow("no main program")
        << "Nightly"
        << "none" << int(ecNoMainProgram)
        << "event 0xc0000016: \"sorvex\" not found on this system!"
        << "slotwright: \"sorvex\" not found on this system!" << QByteArray();
    // The script itself is found. "No such file or directory" is about the interpreter in its
    // first line, which the kernel reports with the same error as a missing program, so this row
    // reaches a different exit code than the one above.
    QTest::newRow("main program cannot run")
        << "Nightly"
        << "no interpreter" << int(ecStartFailed) << "<11>Sorvane["
        << "slotwright: Error No such file or directory on starting \"sorvex\"!" << QByteArray();
}

void TestSlotwrightMain::stepAsProcess()
{
    // The program as a timer's service starts it: no display, in a systemd unit.
    QFETCH(QString, schedule);
    QFETCH(QString, sorvex);
    QFETCH(int, exitCode);
    QFETCH(QString, event);
    QFETCH(QString, said);
    QFETCH(QByteArray, platform);
    // Drains what earlier rows or tests logged. Without it the check for exactly one entry below
    // would count theirs as well.
    m_events.Read();
    const QString ini = m_dir.filePath(QStringLiteral("process.ini"));
    QFile::remove(ini);
    {
        // The block ends the writer's life before the program opens the same file. Nightly comes
        // second on purpose: a step that took the first schedule instead of the named one would
        // leave entry 1 unchanged and fail below.
        auto file = TUnicodeIniFile::CreateForWrite(ini, true);
        WriteSchedules(*file,
            {TSchedTask {QStringLiteral("Weekly"), m_job},
                TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3}});
        file->UpdateFile();
    }
    const QString record = m_dir.filePath(QStringLiteral("process.jsonl"));
    QFile::remove(record);
    // A copy of the test's own environment is changed and handed to the child, so nothing set here
    // leaks into later rows or tests.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // systemd sets this variable for the processes of a unit; its presence is what makes the run
    // look like a service's.
    environment.insert(QStringLiteral("INVOCATION_ID"), QStringLiteral("0123456789abcdef"));
    // Only the timer row gets here. It offers a display again together with a Qt platform that
    // cannot be loaded; a QApplication would end the process at once, so reaching ecStepDone shows
    // that none was built.
    if (!platform.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
        environment.insert(QStringLiteral("SORVANE_SCHEDULED_TASK"),
            QStringLiteral("0b3c3d0e-1f2a-4b5c-8d6e-7f8091a2b3c4"));
    }
    environment.insert(QString::fromLatin1(StandInRecordVar), record);
    // Declared outside the branch because its destructor removes the folder: inside, the script
    // would be gone before the program looked for it.
    QTemporaryDir broken;
    if (sorvex == QLatin1String("no interpreter")) {
        // found and executable, but the kernel cannot run it
        QFile script(broken.filePath(QStringLiteral("sorvex")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/nonexistent/interpreter\nexit 0\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    }
    // The colon belongs to the folder, not to the fixed part of the path, so "none" yields plain
    // "/usr/bin:/bin". A leading colon would add an empty entry, which means the current
    // directory.
    const QString folder = sorvex == QLatin1String("stand-in") ? standInFolder() + QLatin1Char(':')
        : sorvex == QLatin1String("none")                      ? QString()
                                                               : broken.path() + QLatin1Char(':');
    environment.insert(QStringLiteral("PATH"), folder + QStringLiteral("/usr/bin:/bin"));
    QProcess process;
    process.setProcessEnvironment(environment);
    // The program is named by its full path, so the changed search path affects what the step
    // finds and not this start. -logdir has spaces to show that it is passed on as one argument;
    // -ini is taken by the planner and is absent from the call expected below.
    process.start(QStringLiteral(SORVANE_BUILD_DIR "/bin/slotwright"),
        {schedule, QStringLiteral("-ini:") + ini, QStringLiteral("-logdir:/l o g")});
    QVERIFY(process.waitForFinished(60000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitCode() == exitCode, qPrintable(errors));
    if (!said.isEmpty())
        QVERIFY2(errors.contains(said), qPrintable(errors));

    // No waiting is needed: a local datagram is in the socket's queue as soon as it is sent, and
    // the process has already ended. One run has to give exactly one entry.
    const QStringList events = m_events.Read();
    QCOMPARE(events.size(), 1);
    QVERIFY2(events.first().contains(event), qPrintable(events.first()));
    auto read = TUnicodeIniFile::CreateForRead(ini);
    const TSchedTask stored = ReadSchedules(*read).value(1);
    if (exitCode != ecStepDone) {
        QCOMPARE(stored.NextCyc, 0);
        QVERIFY(!QFile::exists(record));
        return;
    }
    QVERIFY(events.first().contains(
        QStringLiteral("event 0x40000017: Nightly | %1 | Full | 2").arg(m_job)));
    // A schedule that has not run yet has NextCyc 0. Its first step is the full backup into Bu01F,
    // and 2 is stored as the next one together with today's day number.
    QCOMPARE(stored.NextCyc, 2);
    QCOMPARE(stored.LastDay, DayNumber(QDate::currentDate()));
    const QList<QJsonObject> records = AwaitStandInRecords(record, 1);
    QCOMPARE(records.size(), 1);
    // Compares the whole list, so the order of the arguments counts, as does the absence of extra
    // ones. The job path and the log folder each stay one element in spite of their spaces.
    QCOMPARE(recordedArguments(records.first()),
        (QStringList {m_job, "-startapp:slotwright", "-mode:full", "-backupdir:Bu01F", "-force",
            "-logdir:/l o g"}));
}

void TestSlotwrightMain::damagedSettingsSaidByWindow_data()
{
    AddCutSettingsRows();
}

// The window says a cut settings file once it is seen; closing it writes a new list beside
// the kept copy.
void TestSlotwrightMain::damagedSettingsSaidByWindow()
{
    QFETCH(QString, cut);
    // The row's name goes into the file name, so the ".damaged" copy of one row cannot be mistaken
    // for that of the other.
    const QString ini = WriteIni(QStringLiteral("cut-") + cut + QStringLiteral(".ini"),
        {TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3, 0, 2, 0, 45000}});
    // Holds the file as it is after the cut, not before, because that is what the kept copy must
    // equal byte for byte. In the "key" row the file ends after the first two letters of the last
    // "Sil", four bytes in UTF-16.
    const QByteArray bytes = CutSettingsFile(ini, cut);
    QVERIFY(!bytes.isEmpty());

    QFile copy(ini + QStringLiteral(".damaged"));
    // Takes the place of real message boxes, which would wait for somebody to click. Texts collect
    // in messages, and answer is what a question gets back. It is declared before the form so that
    // it still stands while the form closes.
    RecordingMessageService boxes;
    {
        auto form = OpenForm(ini);
        form->show();
        // The message comes some time after show() has returned, so the check has to let events
        // run until it is there; a plain comparison could look too early.
        QTRY_COMPARE(boxes.messages.size(), 1);
        QVERIFY2(boxes.messages.first().text.contains(
                     QStringLiteral("A copy of it is kept as \"%1.damaged\"").arg(ini)),
            qPrintable(boxes.messages.first().text));
        QVERIFY(form->close());
    }
    // Still one message: closing neither repeats the warning nor adds a failure to write. Together
    // with the checks below, the damaged bytes live on in the copy while the settings file itself
    // reads without a problem again.
    QCOMPARE(boxes.messages.size(), 1);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), bytes);
    QCOMPARE(IniFileProblem(ini), QString());
}

// Builds the form from a command line as the program would, then replaces what would touch the
// machine: the main program's path and the way the scheduler is opened. The form is returned
// hidden because the scheduler is opened when the window is shown, so a test can still put in its
// own OpenScheduler before calling show().
std::unique_ptr<THauptForm> TestSlotwrightMain::OpenForm(const QString& Ini, bool WithScheduler)
{
    auto form = std::make_unique<THauptForm>(QStringList {QStringLiteral("-ini:") + Ini});
    form->SvPath = standInProgram();
    form->IsBatch = false;  // somebody at the window
    if (WithScheduler) {
        const QString root = testRoots().root() + QStringLiteral("/planner");
        m_config = root + QStringLiteral("/config");
        // This runs later, when the window is shown, so root is captured by value. Capturing this
        // is sound because the forms are locals of the test functions and end before the test
        // object does.
        form->OpenScheduler = [root, this](std::unique_ptr<TWinTaskScheduler>& Scheduler) {
            auto store = std::make_shared<TTaskStore>(root + QStringLiteral("/tasks"),
                root + QStringLiteral("/state"), std::make_shared<TTaskUnits>(m_config));
            Scheduler = std::make_unique<TWinTaskScheduler>(store);
            return Scheduler->Init();
        };
    } else {
        // Leaves Scheduler null yet returns 0, the value for success, so the window has no tasks
        // to work with and also no error to report. Tests that count messages rely on that
        // silence.
        form->OpenScheduler = [](std::unique_ptr<TWinTaskScheduler>&) {
            return 0;
        };  // none, quietly
    }
    return form;
}

// Follows a form whose settings file does not exist from the command line to the closing of the
// window: what it says, which defaults it shows and what it writes. The order matters, as each
// part changes the same form.
void TestSlotwrightMain::windowOnDefaults()
{
    RecordingMessageService boxes;
    const QString ini = m_dir.filePath(QStringLiteral("none.ini"));
    QFile::remove(ini);
    auto form = OpenForm(ini);
    const PlannerControls ui(*form);
    QCOMPARE(form->IniName, ini);
    QCOMPARE(form->StepOptions(), (QStringList {"-hide", "-logmode:1", "-ini:" + ini}));
    // A false result means that the window is to open, and true that the step has dealt with the
    // start and exitCode holds the outcome. The -1 is a value no step is expected to set.
    int exitCode = -1;
    QVERIFY(!form->RunCommandLineStep(exitCode));  // nothing named: the window opens
    // Without the main program a named step ends after saying so; the list still opens.
    form->SvPath.clear();
    // Nothing is named yet, so the missing program is reported but the window may open. Once a
    // name is set, the same lack ends the start with true and ecNoMainProgram.
    QVERIFY(!form->RunCommandLineStep(exitCode));
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().text, QStringLiteral("\"sorvex\" not found on this system!"));
    form->Command.SchedName = QStringLiteral("Nightly");
    QVERIFY(form->RunCommandLineStep(exitCode));
    QCOMPARE(exitCode, int(ecNoMainProgram));
    boxes.messages.clear();
    // Replaces the quiet opener from OpenForm with one that fails. It has to happen before show(),
    // when the form calls it.
    form->OpenScheduler = [](std::unique_ptr<TWinTaskScheduler>&) {
        return SCHED_E_SERVICE_NOT_RUNNING;
    };
    form->show();
    QVERIFY(
        form->windowTitle().startsWith(QStringLiteral("Configure backup schedules - 64-bit (")));
    // No scheduler to fire tasks: said once the window is up, the task buttons are off, the
    // rest works.
    QTRY_COMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().type, mtError);
    QVERIFY(boxes.messages.first().text.endsWith(
        QLatin1Char('\n') + TaskSchedulerErrorText(SCHED_E_SERVICE_NOT_RUNNING)));
    QVERIFY(!ui.btnCreateTask->isEnabled());
    QVERIFY(!ui.btnShowTasks->isEnabled());
    QVERIFY(ui.btnShortcut->isEnabled());
    QVERIFY(!ui.btnStart->isVisible());
    QCOMPARE(ui.lvSchedules->topLevelItemCount(), 0);
    QCOMPARE(ui.lvSchedules->columnCount(), 7);
    QCOMPARE(ui.leName->text(), QString());
    // The editor's defaults with nothing selected: 2 cycles of 7 steps, incremental. The weekday
    // can be chosen because there are 7 steps; editorFollowsList shows it going off for other
    // numbers.
    QCOMPARE(ui.edCycles->value(), 2);
    QCOMPARE(ui.edSteps->value(), 7);
    QVERIFY(ui.cbWeekDay->isEnabled());
    QCOMPARE(ui.cbWeekDay->currentText(), QStringLiteral("Monday"));
    QVERIFY(ui.rbIncremental->isChecked());
    QVERIFY(!ui.cbSilent->isChecked());
    boxes.messages.clear();
    form->close();
    QVERIFY(boxes.messages.isEmpty());
    // Closing writes the file, empty list and all.
    auto read = TUnicodeIniFile::CreateForRead(ini);
    // The default of -1 tells a missing key from a stored count of 0; with 0 as default, a file
    // without the entry would pass too.
    QCOMPARE(read->ReadInteger(QStringLiteral("Config"), QStringLiteral("Count"), -1), 0);
    QVERIFY(read->ValueExists(QStringLiteral("Config"), QStringLiteral("JobDir")));

    // A file that cannot be written is said, not passed over.
    const QString unwritable = m_dir.filePath(QStringLiteral("no folder/slotwright.ini"));
    // The folder in this path does not exist, so the file cannot be created. This form has the
    // quiet scheduler, which leaves the failed write as the one message expected.
    auto other = OpenForm(unwritable);
    other->show();
    other->close();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().type, mtError);
    QVERIFY2(
        boxes.messages.first().text.contains(unwritable), qPrintable(boxes.messages.first().text));
    QVERIFY(!QFile::exists(unwritable));
}

// Checks that the editor shows the schedule selected in the list, and that the weekday box depends
// on the number of steps. The two schedules differ in just that: Nightly has 3 steps, Weekly has 7
// and starts on day 3.
void TestSlotwrightMain::editorFollowsList()
{
    RecordingMessageService boxes;
    TSchedTask weekly {QStringLiteral("Weekly"), m_job, 4, 7, 3};
    weekly.Silent = true;
    const QString ini = WriteIni(QStringLiteral("follow.ini"),
        {TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3, 0}, weekly});
    auto form = OpenForm(ini);
    const PlannerControls ui(*form);
    // A schedule the settings do not hold, named at the window: said, then the window opens.
    form->Command.SchedName = QStringLiteral("Unknown");
    int exitCode = -1;
    // Unlike the missing main program in windowOnDefaults, an unknown name does not end the start
    // when somebody is at the window: the result is false and exitCode goes unread.
    QVERIFY(!form->RunCommandLineStep(exitCode));
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().text, QStringLiteral("Schedule \"Unknown\" not found!"));
    boxes.messages.clear();
    form->show();
    QCOMPARE(ui.lvSchedules->topLevelItemCount(), 2);
    QCOMPARE(form->SelectedIndex(), 0);
    QCOMPARE(ui.leName->text(), QStringLiteral("Nightly"));
    // With 3 steps there is no week to line up with, so the box is off and shows index 0, its
    // blank item.
    QVERIFY(!ui.cbWeekDay->isEnabled());
    QCOMPARE(ui.cbWeekDay->currentIndex(), 0);
    QVERIFY(ui.rbDifferential->isChecked());
    ui.lvSchedules->setCurrentItem(ui.lvSchedules->topLevelItem(1));
    QCOMPARE(ui.leName->text(), QStringLiteral("Weekly"));
    QCOMPARE(ui.edCycles->value(), 4);
    QVERIFY(ui.cbWeekDay->isEnabled());
    QCOMPARE(ui.cbWeekDay->currentIndex(), 3);
    QVERIFY(ui.cbSilent->isChecked());
    // F11 shows the focused control's hint in the suite's hint popup, which has no button and
    // closes by itself.
    QApplication::setActiveWindow(form.get());
    ui.cbWeekDay->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ui.cbWeekDay));
    // The key goes to the form and not to the combo box, while the hint has to be that of the
    // focused control. That is why the test first waits until the focus has really arrived there.
    QTest::keyClick(form.get(), Qt::Key_F11);
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().type, mtCustom);
    QCOMPARE(boxes.messages.first().text, QStringLiteral("Select day of week"));
    QVERIFY(boxes.messages.first().buttons.IsEmpty());
    boxes.messages.clear();
    // Steps other than 7 leave the weekday; 7 brings the remembered one back.
    ui.edSteps->setValue(8);
    // Traced for Weekly: index 3 at 7 steps, 0 and disabled at 8, and 3 again on returning to 7.
    // The chosen day is therefore kept somewhere other than in the box itself.
    QVERIFY(!ui.cbWeekDay->isEnabled());
    QCOMPARE(ui.cbWeekDay->currentIndex(), 0);
    ui.edSteps->setValue(7);
    QCOMPARE(ui.cbWeekDay->currentIndex(), 3);
    // The blank item is no choice.
    ui.cbWeekDay->setCurrentIndex(0);
    // Called directly because setting the index in code opens no popup list, so none closes
    // either. Index 0 is moved to 1, the first real day.
    form->cbWeekDayCloseUp();
    QCOMPARE(ui.cbWeekDay->currentIndex(), 1);
    form->btnResetClick();
    QCOMPARE(ui.leName->text(), QString());
    QCOMPARE(ui.cbWeekDay->currentIndex(), 1);
    QVERIFY(ui.rbIncremental->isChecked());
    QVERIFY(boxes.messages.isEmpty());
}

// Each row breaks one rule and leaves the other values acceptable, so the message expected can
// come from that rule alone.
void TestSlotwrightMain::addRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("jobExists");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");  // the field to correct, or "choose" for the job dialog
    QTest::newRow("no name") << "" << true << 3 << 2 << "Please specify a name for this schedule!"
                             << "leName";
    // Differs from the stored "Nightly" in case only, so names have to be compared without regard
    // to case.
    QTest::newRow("name taken") << "NIGHTLY" << true << 3 << 2
                                << "Please select a unique name for this schedule!"
                                << "leName";
    QTest::newRow("no job") << "New" << false << 3 << 2 << "Please select a valid backup task!"
                            << "choose";
    // 7 * 100 is 700 steps, above 693, which is 99 full weeks. The steps have to stay at 7 for a
    // weekly schedule, so the cycles are the field to correct.
    QTest::newRow("weekly too long")
        << "New" << true << 7 << 100 << "The total number of steps exceeds the maximum of 693!"
        << "edCycles";
    // 10 * 100 is 1000, one step size over the general limit of 999. Here the focus goes to the
    // steps, although the cycles have the same value as in the row above.
    QTest::newRow("too many steps")
        << "New" << true << 10 << 100 << "The total number of steps exceeds the maximum of 999!"
        << "edSteps";
}

// Fills the editor from a row, clicks Add and expects three things: a list of unchanged length, a
// single error message, and either the focus on the field at fault or the job chooser opened.
void TestSlotwrightMain::addRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, jobExists);
    QFETCH(int, steps);
    QFETCH(int, cycles);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    const QString ini = WriteIni(
        QStringLiteral("refuse.ini"), {TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3}});
    auto form = OpenForm(ini);
    const PlannerControls ui(*form);
    RecordingMessageService boxes;
    form->show();
    QString chosenIn;
    // Stands in for the file dialog, which would block the test. It notes the folder it was asked
    // to start in and returns an empty name, as when nobody picks a file, so the add stays
    // refused.
    form->ChooseJobFile = [&chosenIn](const QString& Folder) {
        chosenIn = Folder;
        return QString();
    };
    form->btnResetClick();
    ui.leName->setText(name);
    ui.leTask->setText(jobExists ? m_job : QString());
    ui.edSteps->setValue(steps);
    ui.edCycles->setValue(cycles);
    boxes.messages.clear();
    ui.btnAdd->click();
    QCOMPARE(form->Schedules.size(), 1);
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().type, mtError);
    QCOMPARE(boxes.messages.first().text, message);
    if (focus == QLatin1String("choose")) {
        QCOMPARE(chosenIn, form->JobDir);  // no job yet: the job folder
    } else {
        QWidget* expected = focus == QLatin1String("leName") ? static_cast<QWidget*>(ui.leName)
            : focus == QLatin1String("edCycles")             ? static_cast<QWidget*>(ui.edCycles)
                                                             : static_cast<QWidget*>(ui.edSteps);
        // Asks the form and not the application: the form remembers which child last took the
        // focus even when its window is not the active one.
        QCOMPARE(form->focusWidget(), expected);
    }
}

// Takes one list through adding, replacing and removing, each question answered No before Yes, and
// reads the saved file at the end. Every part starts from the list the part before it left.
void TestSlotwrightMain::addReplaceRemove()
{
    // The stored state is deliberately not zero, NextCyc 2 among it. From an untouched schedule,
    // the reset that Replace brings could not be told from no reset at all.
    const QString ini = WriteIni(QStringLiteral("edit.ini"),
        {TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3, 0, 2, 0, 45000}});
    auto form = OpenForm(ini);
    const PlannerControls ui(*form);
    RecordingMessageService boxes;
    form->show();
    // Add: appended, selected and shown.
    form->btnResetClick();
    ui.leName->setText(QStringLiteral("  Weekly  "));
    form->ChooseJobFile = [this](const QString&) { return m_job; };
    ui.btnSelTask->click();
    QCOMPARE(ui.leTask->text(), m_job);
    // The steps are not set here. They are 7 after the reset above, which the check of the added
    // entry confirms and which makes the weekday chosen next count.
    ui.edCycles->setValue(3);
    ui.cbWeekDay->setCurrentIndex(5);
    ui.rbDifferential->setChecked(true);
    ui.btnAdd->click();
    QCOMPARE(form->Schedules.size(), 2);
    // A reference into the form's list, good only until the list changes. It is read before the
    // Replace and Remove parts below and must not be used after them.
    const TSchedTask& added = form->Schedules.at(1);
    QCOMPARE(added.SName, QStringLiteral("Weekly"));
    QCOMPARE((QList<int> {added.Cycles, added.Steps, added.FirstDay, added.NextCyc}),
        (QList<int> {3, 7, 5, 0}));
    QVERIFY(added.Diff);
    QCOMPARE(form->SelectedIndex(), 1);
    // Column 5 shows the first day. QLocale counts from Monday as 1, so 5 is Friday, in the short
    // form of the system's language.
    QCOMPARE(ui.lvSchedules->topLevelItem(1)->text(5),
        QLocale::system().dayName(5, QLocale::ShortFormat));

    // Replace answered No: schedule and state stay.
    ui.lvSchedules->setCurrentItem(ui.lvSchedules->topLevelItem(0));
    ui.edSteps->setValue(4);
    boxes.messages.clear();
    boxes.answer = mrNo;
    ui.btnReplace->click();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().text,
        QStringLiteral("Replace and reset selected backup schedule \"Nightly\"?"));
    QCOMPARE(form->Schedules.at(0).Steps, 3);
    QCOMPARE(form->Schedules.at(0).NextCyc, 2);
    // Yes: replaced, state reset, same place in the list.
    boxes.answer = mrYes;
    ui.btnReplace->click();
    QCOMPARE(form->Schedules.at(0).Steps, 4);
    QCOMPARE((QList<int> {form->Schedules.at(0).NextCyc, form->Schedules.at(0).LastDay}),
        (QList<int> {0, 0}));
    QCOMPARE(form->SelectedIndex(), 0);

    // Remove answered No, then Yes: later ones move up.
    boxes.messages.clear();
    boxes.answer = mrNo;
    ui.btnRemove->click();
    QCOMPARE(form->Schedules.size(), 2);
    QCOMPARE(boxes.messages.first().text,
        QStringLiteral("Remove selected backup schedule \"Nightly\" from list?"));
    boxes.answer = mrYes;
    ui.btnRemove->click();
    QCOMPARE(form->Schedules.size(), 1);
    QCOMPARE(ui.leName->text(), QStringLiteral("Weekly"));
    form->close();
    const TSchedules saved = ReadSchedules(*TUnicodeIniFile::CreateForRead(ini));
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.at(0).SName, QStringLiteral("Weekly"));

    // A hundredth schedule is refused in the window too.
    TSchedules full;
    // Fills the file exactly to the limit, so that opening it is still in order and the one
    // schedule added afterwards is the first too many.
    for (int i = 0; i < MaxSchedules; ++i)
        full.append(TSchedTask {QStringLiteral("S%1").arg(i), m_job, 2, 3});
    auto crowded = OpenForm(WriteIni(QStringLiteral("full.ini"), full));
    const PlannerControls crowdedUi(*crowded);
    crowded->show();
    crowded->btnResetClick();
    crowdedUi.leName->setText(QStringLiteral("One more"));
    crowdedUi.leTask->setText(m_job);
    boxes.messages.clear();
    crowdedUi.btnAdd->click();
    QCOMPARE(crowded->Schedules.size(), MaxSchedules);
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(
        boxes.messages.first().text, QStringLiteral("No more than 99 schedules can be stored!"));
}

void TestSlotwrightMain::secondWindowLosesNothing()
{
    // Two windows on one settings file: the second runs a step (its state goes to the file
    // at once) and closes; the first, which did not touch that schedule, adds another and
    // closes last. The step's state survives.
    const QString record = m_dir.filePath(QStringLiteral("windows.jsonl"));
    // The step in this test is started from the window and inherits the test's own environment, so
    // the variable has to be set here. It is taken out again after the record has arrived, so
    // later tests do not write to this file.
    qputenv(StandInRecordVar, QFile::encodeName(record));
    const QString ini = WriteIni(
        QStringLiteral("windows.ini"), {TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3}});
    RecordingMessageService boxes;
    // Opened before the step runs, so this window holds NextCyc 0 in memory. Writing its list back
    // as it stands would undo the step, which is what the test guards against.
    auto first = OpenForm(ini);
    const PlannerControls firstUi(*first);
    first->show();
    auto second = OpenForm(ini);
    const PlannerControls secondUi(*second);
    second->show();
    secondUi.btnStart->click();
    QCOMPARE(second->Schedules.at(0).NextCyc, 2);
    QVERIFY(boxes.messages.last().text.startsWith(
        QStringLiteral("Backup started for schedule: Nightly")));
    second->close();
    first->btnResetClick();
    firstUi.leName->setText(QStringLiteral("Added"));
    firstUi.leTask->setText(m_job);
    firstUi.btnAdd->click();
    // saved at once, the list takes the step's state the file holds
    QCOMPARE(first->Schedules.at(0).NextCyc, 2);
    first->close();
    const TSchedules saved = ReadSchedules(*TUnicodeIniFile::CreateForRead(ini));
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.at(0).NextCyc, 2);
    QCOMPARE(saved.at(0).LastDay, DayNumber(QDate::currentDate()));
    QCOMPARE(saved.at(1).SName, QStringLiteral("Added"));
    const QList<QJsonObject> records = AwaitStandInRecords(record, 1);
    qunsetenv(StandInRecordVar);
    // The last three arguments are the form's StepOptions, so a step from the window passes on its
    // settings file, unlike the one stepAsProcess starts from a command line.
    QCOMPARE(recordedArguments(records.value(0)),
        (QStringList {m_job, "-startapp:slotwright", "-mode:full", "-backupdir:Bu01F", "-force",
            "-hide", "-logmode:1", "-ini:" + ini}));
}

// Follows a schedule into the task store: two refusals, the wizard, the stored definition, the
// mark in the list and finally the unit files. It counts tasks from 0, so it needs a store that no
// earlier test has filled.
void TestSlotwrightMain::scheduledTaskForSchedule()
{
    const QString ini = WriteIni(QStringLiteral("tasks.ini"),
        {TSchedTask {QStringLiteral("Nightly run"), m_job, 2, 3},
            TSchedTask {QStringLiteral("Other"), m_job, 2, 3}});
    RecordingMessageService boxes;
    auto form = OpenForm(ini, true);
    const PlannerControls ui(*form);
    form->show();
    QVERIFY2(boxes.messages.isEmpty(),
        boxes.messages.isEmpty() ? "" : qPrintable(boxes.messages.first().text));
    QVERIFY(ui.btnCreateTask->isEnabled());
    QCOMPARE(ui.lvSchedules->topLevelItem(0)->text(2), QStringLiteral(" "));

    // A name the task store cannot take is refused before the wizard opens.
    ui.leName->setText(QStringLiteral("Daily:2"));
    ui.btnCreateTask->click();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().text,
        QStringLiteral("\"Daily:2\" contains invalid characters (* ? < > : \" / \\ |)!"));
    QCOMPARE(form->TaskScheduler->TaskFolder()->TaskCount(), 0);
    // A task calls its schedule from the settings file: one not in the list gets none.
    boxes.messages.clear();
    ui.leName->setText(QStringLiteral("Not listed"));
    ui.btnCreateTask->click();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().text,
        QStringLiteral("Please add the schedule \"Not listed\" to the list first!"));
    QCOMPARE(form->TaskScheduler->TaskFolder()->TaskCount(), 0);

    // Puts the selected schedule back into the editor, where the two refused names were typed. The
    // button works on the name in the editor, not on the selection.
    form->lvSchedulesClick();
    QCOMPARE(ui.leName->text(), QStringLiteral("Nightly run"));
    bool walked = false;
    // Has to be arranged before the click, as the click does not return until the dialog has
    // closed. A failed QVERIFY inside leaves just the lambda, and walked shows afterwards that the
    // dialog did open. Three clicks on Next take the wizard to its end.
    whenModalOpens<TTaskScheduleDialog>([&walked](TTaskScheduleDialog* D) {
        walked = true;
        QVERIFY(Control<QLineEdit>(*D, "edTasks").text().contains(QStringLiteral("Nightly run")));
        Control<QPushButton>(*D, "btnNext").click();
        Control<QPushButton>(*D, "btnNext").click();
        Control<QPushButton>(*D, "btnNext").click();
    });
    ui.btnCreateTask->click();
    QVERIFY(walked);
    TWinTaskFolder* folder = form->TaskScheduler->TaskFolder();
    QCOMPARE(folder->TaskCount(), 1);
    TWinRegisteredTask* task = folder->GetTask(0);
    QCOMPARE(task->TaskName(), QStringLiteral("Schedule-Nightly run"));
    TWinTask* definition = task->Definition();
    QCOMPARE(definition->UserData(), QStringLiteral("Schedule-Nightly run"));
    QCOMPARE(definition->GetAction(0)->GetPath().remove(QLatin1Char('"')), ProgramFile);
    // Splits the stored text as a command line and feeds it to the program's own parser, so the
    // test does not fix the quoting but its effect: "Nightly run" arrives as one name. "/cfg/" is
    // a folder the result must not use, as the task carries the path of its settings file.
    const QStringList arguments =
        platform::splitCommandLine(definition->GetAction(0)->GetArguments());
    QCOMPARE(arguments.value(0), QStringLiteral("Nightly run"));
    // Read as the program reads its command line, the task runs that schedule.
    const TSlotwrightCommand command = ParseSlotwrightCommand(arguments, QStringLiteral("/cfg/"));
    QCOMPARE(command.SchedName, QStringLiteral("Nightly run"));
    QCOMPARE(command.IniName, ini);
    // The list marks it.
    QVERIFY(form->Schedules.at(0).Active);
    QVERIFY(!form->Schedules.at(1).Active);
    QCOMPARE(ui.lvSchedules->topLevelItem(0)->text(2), QStringLiteral("A"));

    // The units as systemd reads them; the service leaves the started backup running.
    const QString units = m_config + QStringLiteral("/systemd/user");
    const QStringList files =
        QDir(units).entryList({QStringLiteral("sorvane-task-*")}, QDir::Files);
    // One task gives two unit files. They are verified in one call below, since systemd-analyze
    // would otherwise have to look for the one the other refers to.
    QCOMPARE(files.size(), 2);
    QVERIFY2(hasTool(QStringLiteral("systemd-analyze")), "systemd-analyze is needed");
    QStringList verify {QStringLiteral("verify"), QStringLiteral("--man=no")};
    for (const QString& file : files) {
        verify.append(units + QLatin1Char('/') + file);
        if (file.endsWith(QStringLiteral(".service"))) {
            QFile service(units + QLatin1Char('/') + file);
            QVERIFY(service.open(QIODevice::ReadOnly));
            // By default systemd kills what is left of a service's control group once its main
            // process ends. The step ends right after starting the backup, so without this line
            // the backup would be killed with it.
            QVERIFY(service.readAll().contains("\nKillMode=process\n"));
        }
    }
    const auto checked = runTool(QStringLiteral("systemd-analyze"), verify);
    QVERIFY2(checked.ok(), qPrintable(checked.describe()));
    // systemd-analyze can print warnings and still succeed, so the exit code alone would let them
    // through.
    QVERIFY2(checked.err.trimmed().isEmpty(), checked.err.constData());
    form->close();
}

// Creates a desktop entry through the dialog, reads it back as the program would, then checks that
// an entry already there survives No and is replaced on Yes.
void TestSlotwrightMain::shortcutForSchedule()
{
    const QString ini = WriteIni(
        QStringLiteral("shortcut.ini"), {TSchedTask {QStringLiteral("My Daily"), m_job, 2, 3}});
    RecordingMessageService boxes;
    auto form = OpenForm(ini);
    const PlannerControls ui(*form);
    form->show();
    boxes.messages.clear();
    const QString desktop = GetSpecialFolder(CSIDL_DESKTOPDIRECTORY);
    // Makes sure the desktop is one inside the test's own folders before anything is removed or
    // written there, so a run cannot touch the user's real desktop.
    QVERIFY(desktop.startsWith(testRoots().root()));
    const QString entry = desktop + QStringLiteral("/SvSched-My Daily.desktop");
    QFile::remove(entry);
    bool seen = false;
    whenModalOpens<TDesktopIconDialog>([&seen](TDesktopIconDialog* D) {
        seen = true;
        QCOMPARE(
            D->windowTitle(), QStringLiteral("Create desktop shortcut for alternating backup"));
        QCOMPARE(Control<QLineEdit>(*D, "edShortcut").text(), QStringLiteral("SvSched-My Daily"));
        QCOMPARE(Control<QLineEdit>(*D, "edTasks").text(),
            QStringLiteral("\"My Daily\""));  // one task, not two
        QVERIFY(!Control<QCheckBox>(*D, "cbRunAs").isVisibleTo(D));  // no sound run-as on Linux
        Control<QPushButton>(*D, "OKBtn").click();
    });
    // Put in place before the click, because creating the entry calls gio. The check below drops
    // the first element of the expected command, since the fake records the arguments without the
    // program's name.
    const FakeTool gio(QStringLiteral("gio"), "exit 0");
    ui.btnShortcut->click();
    QVERIFY(seen);
    QCOMPARE(
        gio.calls(), QStringList {TrustDesktopEntryCommand(entry).mid(1).join(QLatin1Char(' '))});
    QVERIFY2(boxes.messages.isEmpty(),
        boxes.messages.isEmpty() ? "" : qPrintable(boxes.messages.first().text));
    QVERIFY(QFile::exists(entry));
    QVERIFY2(hasTool(QStringLiteral("desktop-file-validate")), "desktop-file-validate is needed");
    const auto validated = runTool(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY2(validated.ok() && validated.out.trimmed().isEmpty(), qPrintable(validated.describe()));
    QString target, arguments, description, workDir;
    QVERIFY(ReadShortcut(entry, target, arguments, description, workDir));
    QCOMPARE(target, ProgramFile);
    QCOMPARE(workDir, form->JobDir);
    const QStringList args = platform::splitCommandLine(arguments);
    QCOMPARE(args.first(), QStringLiteral("My Daily"));
    QCOMPARE(args.last(), QStringLiteral("-interactive"));
    const TSlotwrightCommand command = ParseSlotwrightCommand(args, QStringLiteral("/cfg/"));
    QCOMPARE(command.SchedName, QStringLiteral("My Daily"));
    QVERIFY(command.IntAct);
    QCOMPARE(command.IniName, ini);  // the schedule is read from this window's settings
    QVERIFY(command.OtherOptions.contains(QStringLiteral("/hide")));

    // An existing shortcut is replaced only on Yes.
    QFile file(entry);
    // Overwrites the entry with a foreign one whose target is /bin/true. The target read back then
    // tells which file is there: this one after No, the planner's after Yes.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=old\nExec=/bin/true\n");
    file.close();
    whenModalOpens<TDesktopIconDialog>(
        [](TDesktopIconDialog* D) { Control<QPushButton>(*D, "OKBtn").click(); });
    // The answer set here is for the replace question. The dialog itself is handled by the lambda
    // above, which has to be set up anew for each time the dialog opens.
    boxes.answer = mrNo;
    ui.btnShortcut->click();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().text,
        QStringLiteral("Replace existing desktop shortcut: %1?").arg(entry));
    QVERIFY(ReadShortcut(entry, target, arguments, description, workDir));
    QCOMPARE(target, QStringLiteral("/bin/true"));
    whenModalOpens<TDesktopIconDialog>(
        [](TDesktopIconDialog* D) { Control<QPushButton>(*D, "OKBtn").click(); });
    boxes.answer = mrYes;
    ui.btnShortcut->click();
    QVERIFY(ReadShortcut(entry, target, arguments, description, workDir));
    QCOMPARE(target, ProgramFile);
    form->close();
}

void TestSlotwrightMain::newScheduleFiresWhileWindowOpen()
{
    // A schedule added in the window gets its task at once; the task fires while the window is
    // still open, through the runner in the bare environment cron gives. The step finds its
    // schedule in the settings file, and what it stores survives the window's close.
    const QString ini =
        WriteIni(QStringLiteral("fresh.ini"), {TSchedTask {QStringLiteral("Old"), m_job, 2, 3}});
    const QString record = m_dir.filePath(QStringLiteral("fresh.jsonl"));
    QFile::remove(record);
    const QString job = m_dir.filePath(QStringLiteral("fresh job.buj"));
    {
        auto file = TUnicodeIniFile::CreateForWrite(job, true);
        file->WriteString(QStringLiteral("StandIn"), QStringLiteral("Record"), record);
        file->WriteInteger(QStringLiteral("StandIn"), QStringLiteral("ExitCode"), 0);
        file->UpdateFile();
    }
    // the main program as its installation names it: a scheduled run has no PATH of ours
    const QString suiteKey = QStringLiteral("Software\\Sorvane6");
    QVERIFY(platform::writeRegistryString(platform::RegistryHive::LocalMachine, suiteKey,
        QStringLiteral("Program"), standInProgram()));
    // the wizard registers the running program: here, the planner itself
    const QString testProgram = ProgramFile, testFolder = ProgramDir;
    ProgramFile = QStringLiteral(SORVANE_SLOTWRIGHT);
    ProgramDir = QFileInfo(ProgramFile).absolutePath() + QLatin1Char('/');
    // A failed QVERIFY returns from the function at once, so the globals and the registry value
    // are put back by a destructor. It is declared before the form and so runs after the form is
    // gone, which still sees the planner as ProgramFile while it closes.
    struct Restore {
        QString program;
        QString folder;
        QString key;
        ~Restore()
        {
            ProgramFile = program;
            ProgramDir = folder;
            platform::writeRegistryString(
                platform::RegistryHive::LocalMachine, key, QStringLiteral("Program"), QString());
        }
    } restore {testProgram, testFolder, suiteKey};

    RecordingMessageService boxes;
    auto form = OpenForm(ini, true);
    const PlannerControls ui(*form);
    form->show();
    form->btnResetClick();
    ui.leName->setText(QStringLiteral("Fresh"));
    ui.leTask->setText(job);
    // Anything other than 7 steps leaves the weekday out of it, so the result does not depend on
    // the day the test runs.
    ui.edSteps->setValue(3);
    ui.btnAdd->click();
    QCOMPARE(form->Schedules.size(), 2);
    whenModalOpens<TTaskScheduleDialog>([](TTaskScheduleDialog* D) {
        Control<QPushButton>(*D, "btnNext").click();
        Control<QPushButton>(*D, "btnNext").click();
        Control<QPushButton>(*D, "btnNext").click();
    });
    ui.btnCreateTask->click();
    QVERIFY2(boxes.messages.isEmpty(),
        boxes.messages.isEmpty() ? "" : qPrintable(boxes.messages.first().text));
    TWinTaskFolder* folder = form->TaskScheduler->TaskFolder();
    // Looked up by name and not by position, because a task from scheduledTaskForSchedule may be
    // in the same store.
    const int index = folder->IndexOfTask(QStringLiteral("Schedule-Fresh"));
    QVERIFY(index >= 0);
    const QString uuid = folder->GetTask(index)->Uuid();
    QVERIFY(form->Schedules.at(1).Active);

    TTaskStore* store = form->TaskScheduler->Store();
    QProcess run;
    // "env -i" drops the inherited environment, so the runner has just these three variables. The
    // store and state folders are passed as arguments because nothing else would lead it to the
    // test's own.
    run.start(QStringLiteral("env"),
        {QStringLiteral("-i"), QStringLiteral("HOME=") + QDir::homePath(),
            QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("SHELL=/bin/sh"),
            QStringLiteral(SORVANE_TASKRUN), QStringLiteral("--run"), uuid,
            QStringLiteral("--store"), store->Root(), QStringLiteral("--state"),
            store->StateRoot()});
    QVERIFY(run.waitForFinished(60000));
    const QByteArray said = run.readAllStandardError() + run.readAllStandardOutput();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, said.constData());
    const QList<QJsonObject> records = AwaitStandInRecords(record, 1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(ArgValue(recordedArguments(records.first()), QStringLiteral("-backupdir")),
        QStringLiteral("Bu01F"));

    // The list shows the run as it ended.
    QList<TWinTaskStatus> statuses;
    // The run was recorded by another process, so the folder has to be read again before its rows
    // can show it.
    folder->Refresh();
    bool listed = false;
    for (const TTaskRow& row :
        SchedTaskRows(*folder, QFileInfo(ProgramFile).fileName(), statuses)) {
        if (row.Uuid != uuid)
            continue;
        listed = true;
        QCOMPARE(row.LastResult, 0);
        QVERIFY(row.LastRun.isValid());
    }
    QVERIFY(listed);

    // The window still holds the list from before the run. NextCyc 2 in the file afterwards shows
    // that closing merged the step's state in and did not write the old 0 over it.
    form->close();
    const TSchedules saved = ReadSchedules(*TUnicodeIniFile::CreateForRead(ini));
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.at(1).SName, QStringLiteral("Fresh"));
    QCOMPARE(saved.at(1).NextCyc, 2);
    QCOMPARE(saved.at(1).LastDay, DayNumber(QDate::currentDate()));
}

void TestSlotwrightMain::tasksKeptWithoutScheduler()
{
    // cron installed but its daemon stopped, no user manager: the stored task stays listed and
    // marked, can be looked at and deleted; a new one is refused with the reason.
    const QString ini = WriteIni(QStringLiteral("stopped.ini"),
        {TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3},
            TSchedTask {QStringLiteral("Other"), m_job, 2, 3}});
    {
        // Registers the task while systemd still answers, as the host's flags are changed only
        // after this block. The task calls Nightly with this test's settings file, which is how
        // the window can match it to its schedule.
        TWinTaskScheduler registering;
        QVERIFY(registering.Init() >= 0);
        std::unique_ptr<TWinTask> task(registering.NewTask());
        task->NewAction(taExec)->SetPath(ProgramFile);
        task->GetAction(0)->SetArguments(QStringLiteral("Nightly -ini:") + ini);
        task->SetUserData(QStringLiteral("Schedule-Nightly"));
        task->NewTrigger(ttDaily)->SetDaysInterval(1);
        QVERIFY(registering.TaskFolder()->RegisterTask(
                    QStringLiteral("Schedule-Nightly"), task.get(), QString(), QString())
            >= 0);
    }
    m_host->SystemdAnswers = false;
    m_host->HasCrontab = true;
    m_host->CronRuns = false;
    // Runs on an early return as well, so a failed check here does not leave the host without a
    // scheduler for other tests.
    struct Restore {
        TFakeTaskHost* host;
        ~Restore()
        {
            host->SystemdAnswers = true;
            host->HasCrontab = false;
        }
    } restore {m_host};

    RecordingMessageService boxes;
    // Built directly and not by OpenForm, because that would replace OpenScheduler, and the form's
    // own way of opening the store is what is tested here.
    auto form = std::make_unique<THauptForm>(QStringList {QStringLiteral("-ini:") + ini});
    const PlannerControls ui(*form);
    form->SvPath = standInProgram();
    form->IsBatch = false;
    form->show();  // the machine's own opening of the task store
    QTRY_COMPARE(boxes.messages.size(), 1);
    const QString reason = TaskSchedulerErrorText(SCHED_E_SERVICE_NOT_RUNNING);
    // the words of every program, true where cron is installed but does not run
    QVERIFY2(reason.contains(QStringLiteral("running cron daemon"))
            && !reason.contains(QStringLiteral("Neither")),
        qPrintable(reason));
    QVERIFY(boxes.messages.first().text.endsWith(QLatin1Char('\n') + reason));
    // In windowOnDefaults the same error turned these buttons off, since no scheduler was handed
    // over. Here the store could be opened, so its tasks can still be managed although none will
    // fire.
    QVERIFY(ui.btnCreateTask->isEnabled());
    QVERIFY(ui.btnShowTasks->isEnabled());
    QVERIFY(form->Schedules.at(0).Active);
    QCOMPARE(ui.lvSchedules->topLevelItem(0)->text(2), QStringLiteral("A"));

    // A new task says why it cannot fire, and nothing is stored.
    ui.lvSchedules->setCurrentItem(ui.lvSchedules->topLevelItem(1));
    form->lvSchedulesClick();
    QCOMPARE(ui.leName->text(), QStringLiteral("Other"));
    boxes.messages.clear();
    ui.btnCreateTask->click();
    QCOMPARE(boxes.messages.size(), 1);
    // The text is the bare reason, without the lead-in that the message at the window's start puts
    // before it. The count of 1 below is the task registered earlier.
    QCOMPARE(boxes.messages.first().text, reason);
    QCOMPARE(form->TaskScheduler->TaskFolder()->TaskCount(), 1);

    // The stored one is listed and deleted.
    bool listed = false;
    whenModalOpens<TSelectSchedTaskDialog>([&listed](TSelectSchedTaskDialog* D) {
        // Worked out before the delete click, as the row is gone afterwards. The result is checked
        // outside the lambda, where a failure ends the test.
        listed = Control<QTreeWidget>(*D, "lvTasks").topLevelItemCount() == 1
            && Control<QTreeWidget>(*D, "lvTasks").topLevelItem(0)->text(0)
                == QStringLiteral("Schedule-Nightly");
        Control<QPushButton>(*D, "btnDelete").click();  // the last one: the dialog closes
    });
    boxes.messages.clear();
    boxes.answer = mrYes;
    ui.btnShowTasks->click();
    QVERIFY(listed);
    // Reads the store again, so the count of 0 is what is stored and not a list the form kept. The
    // schedule loses its mark with the task.
    form->TaskScheduler->Refresh();
    QCOMPARE(form->TaskScheduler->TaskFolder()->TaskCount(), 0);
    QVERIFY(!form->Schedules.at(0).Active);
    form->close();
}

// The include after this line is needed because the Q_OBJECT class is defined in a .cpp file: its
// meta-object code has to be compiled together with the definition.
SORVANE_TEST_MAIN(TestSlotwrightMain)
#include "tst_SlotwrightMain.moc"
