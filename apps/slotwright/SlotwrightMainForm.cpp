/*
 * Drives the planner window, from building its controls to running steps and making tasks and
 * shortcuts. Schedules is the shared state: the list shows it, the editor below holds a copy of
 * one entry as text and values, and Add or Replace checks that copy before it goes back. Each such
 * change refreshes the list and writes the settings file at once, because tasks and shortcuts find
 * a schedule there by name. The constructor loads the settings, while the task scheduler is opened
 * only at the first show, so a step from the command line can run without it.
 */
#include "apps/slotwright/SlotwrightMain.h"
#include "common/DamagedSettings.h"
#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/MessageService.h"
#include "common/ProgramStart.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "common/WinExecute.h"
#include "common/WinShell.h"
#include "common/WinUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/BuildInfo.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"
#include "schedule/DesktopIconDlg.h"
#include "schedule/TaskSchedDlg.h"
#include "schedule/WinTask.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

TStepHooks StepBoxHooks()
{
    TStepHooks hooks;
    hooks.Inform = [](const QString& Text, int Delay) { InfoDialog(Text, Delay); };
    hooks.ShowError = [](const QString& Text) { ErrorDialog(Text); };
    return hooks;
}

// Both hooks are set here but called later, at the first show and on a button click, so a test can
// replace them after construction. The controls must exist before FormCreate runs, which moves the
// window and sets tab stops on it.
THauptForm::THauptForm(const QStringList& Args, QWidget* parent) : QMainWindow(parent)
{
    OpenScheduler = [](std::unique_ptr<TWinTaskScheduler>& Scheduler) {
        return OpenTaskScheduler(Scheduler);
    };
    ChooseJobFile = [this](const QString& Folder) {
        return QFileDialog::getOpenFileName(this, Tr("Select backup task"), Folder,
            Tr("Backup tasks") + QStringLiteral(" (*.buj);;") + Tr("all") + QStringLiteral(" (*)"));
    };
    BuildForm();
    FormCreate(Args);
}

THauptForm::~THauptForm()
{
    // The wizard holds the connection: it goes first.
    delete TaskDialog;
    TaskDialog = nullptr;
    TaskScheduler.reset();
}

// ---- The form ----

void THauptForm::BuildForm()
{
    auto* central = new QWidget(this);
    auto* main = new QVBoxLayout(central);

    lvSchedules = new QTreeWidget(central);
    lvSchedules->setHeaderLabels(
        {Tr("Name"), Tr("Task"), QString(), Tr("Cycles"), Tr("Steps"), Tr("Start"), Tr("Type")});
    lvSchedules->setRootIsDecorated(false);
    lvSchedules->setSelectionMode(QAbstractItemView::SingleSelection);
    lvSchedules->setAllColumnsShowFocus(true);
    lvSchedules->header()->setStretchLastSection(false);
    lvSchedules->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    lvSchedules->setColumnWidth(0, 160);
    lvSchedules->setColumnWidth(2, 24);
    for (int column = 3; column < 7; ++column)
        lvSchedules->setColumnWidth(column, 60);
    main->addWidget(lvSchedules, 1);

    gbSchedule = new QGroupBox(Tr("Schedule settings"), central);
    auto* grid = new QGridLayout(gbSchedule);
    grid->addWidget(new QLabel(Tr("Name:"), gbSchedule), 0, 0);
    leName = new QLineEdit(gbSchedule);
    grid->addWidget(leName, 0, 1, 1, 5);
    grid->addWidget(new QLabel(Tr("Backup task:"), gbSchedule), 1, 0);
    leTask = new QLineEdit(gbSchedule);
    grid->addWidget(leTask, 1, 1, 1, 3);
    btnSelTask = new QPushButton(QStringLiteral("..."), gbSchedule);
    btnSelTask->setToolTip(Tr("Select backup task"));
    bbEdit = new QPushButton(Tr("Edit"), gbSchedule);
    bbEdit->setToolTip(Tr("Edit backup task"));
    grid->addWidget(btnSelTask, 1, 4);
    grid->addWidget(bbEdit, 1, 5);
    grid->addWidget(new QLabel(Tr("Cycles:"), gbSchedule), 2, 0);
    edCycles = new QSpinBox(gbSchedule);
    edCycles->setRange(1, 499);
    edCycles->setValue(2);
    grid->addWidget(edCycles, 2, 1);
    grid->addWidget(new QLabel(Tr("Steps:"), gbSchedule), 2, 2);
    edSteps = new QSpinBox(gbSchedule);
    // A spin box clamps what it is given: a stored schedule with 1 step is shown with 2, and
    // Replace would then store 2.
    edSteps->setRange(2, 999);
    edSteps->setValue(WeeklySteps);
    grid->addWidget(edSteps, 2, 3);
    cbWeekDay = new QComboBox(gbSchedule);
    cbWeekDay->setToolTip(Tr("Select day of week"));
    // The blank first entry makes the index equal to the day number, 1 for Monday to 7 for Sunday,
    // which is how FirstDay counts. Index 0 means no day, so entries must not be reordered or
    // sorted.
    cbWeekDay->addItems({QStringLiteral(" "), Tr("Monday"), Tr("Tuesday"), Tr("Wednesday"),
        Tr("Thursday"), Tr("Friday"), Tr("Saturday"), Tr("Sunday")});
    grid->addWidget(cbWeekDay, 2, 4, 1, 2);
    rgMode = new QGroupBox(Tr("Full backup and"), gbSchedule);
    auto* modeLayout = new QHBoxLayout(rgMode);
    rbDifferential = new QRadioButton(Tr("differential"), rgMode);
    rbIncremental = new QRadioButton(Tr("incremental"), rgMode);
    modeLayout->addWidget(rbDifferential);
    modeLayout->addWidget(rbIncremental);
    rbIncremental->setChecked(true);
    grid->addWidget(rgMode, 3, 0, 1, 4);
    cbSilent = new QCheckBox(Tr("Silent operation"), gbSchedule);
    grid->addWidget(cbSilent, 3, 4, 1, 2);
    auto* editButtons = new QHBoxLayout;
    btnAdd = new QPushButton(Tr("Add"), gbSchedule);
    btnReplace = new QPushButton(Tr("Replace"), gbSchedule);
    btnRemove = new QPushButton(Tr("Remove"), gbSchedule);
    btnReset = new QPushButton(Tr("New"), gbSchedule);
    for (QPushButton* b : {btnAdd, btnReplace, btnRemove, btnReset})
        editButtons->addWidget(b);
    editButtons->addStretch();
    grid->addLayout(editButtons, 4, 0, 1, 6);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    main->addWidget(gbSchedule);

    auto* taskButtons = new QHBoxLayout;
    btnCreateTask = new QPushButton(Tr("Create Scheduled Task"), central);
    btnShowTasks = new QPushButton(Tr("Edit Scheduled Task"), central);
    btnShortcut = new QPushButton(Tr("Shortcut"), central);
    btnShortcut->setToolTip(Tr("Create desktop shortcut for alternating backup"));
    btnStart = new QPushButton(Tr("Start backup"), central);
    btnStart->setVisible(false);
    for (QPushButton* b : {btnCreateTask, btnShowTasks, btnShortcut, btnStart})
        taskButtons->addWidget(b);
    taskButtons->addStretch();
    main->addLayout(taskButtons);

    auto* buttons = new QHBoxLayout;
    btInfo = new QPushButton(Tr("Info"), central);
    bbHelp = new QPushButton(Tr("Help"), central);
    btnQuit = new QPushButton(Tr("Quit"), central);
    buttons->addWidget(btInfo);
    buttons->addWidget(bbHelp);
    buttons->addStretch();
    buttons->addWidget(btnQuit);
    main->addLayout(buttons);
    setCentralWidget(central);
    resize(720, 560);

    TaskDialog = new TTaskScheduleDialog(this);

    const std::pair<QWidget*, const char*> names[] = {{lvSchedules, "lvSchedules"},
        {gbSchedule, "gbSchedule"}, {leName, "leName"}, {leTask, "leTask"},
        {btnSelTask, "btnSelTask"}, {bbEdit, "bbEdit"}, {edCycles, "edCycles"},
        {edSteps, "edSteps"}, {cbWeekDay, "cbWeekDay"}, {rgMode, "rgMode"},
        {rbDifferential, "rbDifferential"}, {rbIncremental, "rbIncremental"},
        {cbSilent, "cbSilent"}, {btnAdd, "btnAdd"}, {btnReplace, "btnReplace"},
        {btnRemove, "btnRemove"}, {btnReset, "btnReset"}, {btnCreateTask, "btnCreateTask"},
        {btnShowTasks, "btnShowTasks"}, {btnShortcut, "btnShortcut"}, {btnStart, "btnStart"},
        {btInfo, "btInfo"}, {bbHelp, "bbHelp"}, {btnQuit, "btnQuit"}};
    for (const auto& [widget, name] : names)
        widget->setObjectName(QLatin1String(name));

    // The current item also changes by keyboard. The click signal is needed as well, because
    // clicking the entry that is already current changes nothing there, yet should load it into
    // the editor again.
    connect(lvSchedules, &QTreeWidget::currentItemChanged, this, [this] { lvSchedulesClick(); });
    connect(lvSchedules, &QTreeWidget::itemClicked, this, [this] { lvSchedulesClick(); });
    connect(lvSchedules, &QTreeWidget::itemDoubleClicked, this, [this] { bbEditClick(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnReplace, &QPushButton::clicked, this, [this] { btnReplaceClick(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { btnRemoveClick(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
    connect(btnSelTask, &QPushButton::clicked, this, [this] { btnSelTaskClick(); });
    connect(bbEdit, &QPushButton::clicked, this, [this] { bbEditClick(); });
    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    connect(btnCreateTask, &QPushButton::clicked, this, [this] { btnCreateTaskClick(); });
    connect(btnShowTasks, &QPushButton::clicked, this, [this] { btnShowTasksClick(); });
    connect(btnShortcut, &QPushButton::clicked, this, [this] { btnShortcutClick(); });
    connect(btInfo, &QPushButton::clicked, this, [this] { btInfoClick(); });
    connect(bbHelp, &QPushButton::clicked, this, [this] { bbHelpClick(); });
    connect(btnQuit, &QPushButton::clicked, this, [this] { close(); });
    connect(edSteps, &QSpinBox::valueChanged, this, [this] { edStepsChange(); });
    // The activated signal comes only from a choice by the user, not from setCurrentIndex. So
    // edStepsChange can blank the box without LastWd being overwritten.
    connect(cbWeekDay, &QComboBox::activated, this, [this] { cbWeekDayCloseUp(); });
}

// Takes over what ReadSlotwrightStart found out from the arguments: paths, environment, the parsed
// command and the schedules already read. ReadSettings afterwards adds only the window position.
void THauptForm::FormCreate(const QStringList& Args)
{
    const TSlotwrightStart start = ReadSlotwrightStart(Args);
    ProgVersName = start.ProgVersName;
    ProgVersDate = start.ProgVersDate;
    AppPath = start.AppPath;
    UserPath = start.UserPath;
    JobDir = start.JobDir;
    IsBatch = start.Env.IsBatch;
    EventSource = start.Env.EventSource;
    SvPath = start.Env.SvPath;
    IniName = start.Env.IniName;
    SettingsProblem = start.Env.SettingsProblem;
    setWindowTitle(Tr("Configure backup schedules") + BitnessText() + QStringLiteral(" (")
        + ProgVersionText(3, QStringLiteral("0.0.0.0")) + QLatin1Char(')'));

    Command = start.Command;
    Wait = Command.Wait;
    IntAct = Command.IntAct;
    UseDarkMode = Command.UseDarkMode;
    Schedules = start.Schedules;

    ReadSettings();
    if (QGuiApplication::screens().size() == 1)
        FitFormToWorkArea(this);
    StartMainForm(UseDarkMode);
    SetStaticTabStops(this, ScreenReaderActive);
}

// The position is used only when both values are stored; with one of them missing the window stays
// where the system puts it. SaveSchedules writes the same two keys.
void THauptForm::ReadSettings()
{
    auto ini = TUnicodeIniFile::CreateForRead(IniName);
    const QString config = QStringLiteral("Config");
    if (ini->ValueExists(config, QStringLiteral("Top"))
        && ini->ValueExists(config, QStringLiteral("Left")))
        move(ini->ReadInteger(config, QStringLiteral("Left"), 0),
            ini->ReadInteger(config, QStringLiteral("Top"), 0));
}

// Works on the schedules loaded by the constructor, so it can be called before the window is ever
// shown.
bool THauptForm::RunCommandLineStep(int& ExitCode)
{
    return CheckSchedule(Command, Schedules, StepEnvironment(), StepBoxHooks(), ExitCode);
}

QStringList THauptForm::StepOptions() const
{
    return DefOptions(Command, IniName);
}

void THauptForm::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    // Show events come again whenever the window is hidden and shown. The flag is set before
    // FormShow runs, so a show event arriving during it cannot open the scheduler a second time.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void THauptForm::FormShow()
{
    // Opened here rather than at creation: a step run from the command line needs no
    // scheduler.
    if (OpenScheduler)
        TaskSchedStatus = OpenScheduler(TaskScheduler);
    if (TaskSchedStatus < 0) {
        // Without a scheduler that runs nothing fires tasks; the list and the shortcuts still
        // work, so the window stays, and says so once it is seen. The stored tasks stay
        // listed, to be looked at and deleted; creating one says why it cannot fire.
        if (TaskSchedStatus != SCHED_E_SERVICE_NOT_RUNNING)
            TaskScheduler.reset();
        const QString reason = TaskSchedulerErrorText(TaskSchedStatus);
        // A delay of 0 puts the box off until the event loop runs again, after this show event has
        // returned. The text is captured by value because the local variable is gone by then.
        QTimer::singleShot(
            0, this, [reason] { ErrorDialog(TitleWithVersion(3) + QLatin1Char('\n') + reason); });
    }
    if (!SettingsProblem.isEmpty())
        QTimer::singleShot(0, this, [this] { SayDamagedSettings(SettingsProblem); });
    // The wizard only borrows the pointer, which is null if the scheduler was dropped above; this
    // is why the destructor deletes the wizard first. The order down to the end matters: the
    // buttons and UpdateActiveTasks ask the wizard, and ShowList draws the active marks that
    // UpdateActiveTasks sets.
    TaskDialog->InitTaskScheduler(TaskScheduler.get());
    btnCreateTask->setEnabled(TaskDialog->IsAvailable());
    btnShowTasks->setEnabled(TaskDialog->IsAvailable());
    UpdateActiveTasks();
    ShowList(0);
}

// A failed save is reported by WriteSettings and does not keep the window open.
void THauptForm::closeEvent(QCloseEvent* Event)
{
    WriteSettings();
    QMainWindow::closeEvent(Event);
}

// Returns false after showing the error, which btnCreateTaskClick uses to stop. SaveSchedules also
// updates Schedules itself with progress found in the file. After a failure Changed is kept, so
// the next attempt still treats those entries as the window's own.
bool THauptForm::WriteSettings()
{
    TPlannerConfig config;
    config.Top = pos().y();
    config.Left = pos().x();
    config.JobDir = JobDir;
    const QString error = SaveSchedules(IniName, Schedules, Changed, config);
    if (error.isEmpty()) {
        // The file holds the window's schedules now: a step's state stored after this is newer.
        Changed.clear();
        return true;
    }
    ErrorDialog(error);
    return false;
}

void THauptForm::keyPressEvent(QKeyEvent* Event)
{
    if (HandleHintKey(Event))  // F11: the suite's hint popup for the focused control
        return;
    if (Event->key() == Qt::Key_F1) {
        bbHelpClick();
    } else if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter)
        && lvSchedules->hasFocus()) {
        lvSchedulesClick();
    } else {
        // Keys not used here go to the base class and return early: accepting them below would
        // keep them from being handled further up.
        QMainWindow::keyPressEvent(Event);
        return;
    }
    Event->accept();
}

// ---- The list and the editor ----

int THauptForm::SelectedIndex() const
{
    // An item can be current without being selected, so both are asked for. The index comes from
    // the item's data, where ShowList stored it, and is checked against the list before anyone
    // uses it to access Schedules.
    const QTreeWidgetItem* item = lvSchedules->currentItem();
    if (!item || !item->isSelected())
        return -1;
    const int index = item->data(0, Qt::UserRole).toInt();
    return index >= 0 && index < Schedules.size() ? index : -1;
}

// The names are cleared first, so without a scheduler every schedule loses its mark. The wizard is
// asked for tasks that belong to this program's file name, and of those only the ones with the
// schedule prefix count. The flags change in memory only; callers follow up with ShowList to make
// them visible.
void THauptForm::UpdateActiveTasks()
{
    ActiveTasks.clear();
    if (TaskDialog->IsAvailable()) {
        QList<QPair<QString, int>> tasks;
        TaskDialog->GetActiveTasks(QFileInfo(ProgramFile).fileName(), tasks);
        QStringList names;
        for (const auto& task : tasks)
            names.append(task.first);
        ActiveTasks = ActiveScheduleNames(names);
    }
    SetActiveFlags(Schedules, ActiveTasks);
}

void THauptForm::ShowList(int Index)
{
    // Clearing and refilling would otherwise report a changed current item and load the editor
    // from a half-built list. With the signals blocked, the editor has to be filled by the direct
    // call at the end.
    const QSignalBlocker blocker(lvSchedules);
    lvSchedules->clear();
    for (int i = 0; i < Schedules.size(); ++i) {
        auto* item = new QTreeWidgetItem(
            lvSchedules, QStringList {Schedules.at(i).SName} + ScheduleColumns(Schedules.at(i)));
        item->setData(0, Qt::UserRole, i);
    }
    if (Schedules.isEmpty()) {
        btnResetClick();
        return;
    }
    // Keeps the selection valid after a removal: with the last of five entries gone, index 4 is
    // limited to 3. An index of -1, for no selection, becomes 0.
    const int index = qBound(0, Index, int(Schedules.size()) - 1);
    QTreeWidgetItem* item = lvSchedules->topLevelItem(index);
    lvSchedules->setCurrentItem(item);
    item->setSelected(true);
    lvSchedules->scrollToItem(item);
    ShowSchedule(index);
}

// Copies an entry into the editor, replacing whatever was typed there. An index outside the list,
// such as the -1 of SelectedIndex, leaves the editor as it is.
void THauptForm::ShowSchedule(int Index)
{
    if (Index < 0 || Index >= Schedules.size())
        return;
    const TSchedTask& s = Schedules.at(Index);
    leName->setText(s.SName);
    leTask->setText(s.Task);
    edCycles->setValue(s.Cycles);
    (s.Diff ? rbDifferential : rbIncremental)->setChecked(true);
    // Must be set before edStepsChange below, which copies LastWd into the day box of a weekly
    // schedule. A stored day outside 1 to 7 falls back to Monday.
    LastWd = s.FirstDay >= 1 && s.FirstDay <= 7 ? s.FirstDay : 1;
    {
        // The spin box reports only a value that differs from its old one. Blocking it and calling
        // edStepsChange directly updates the day box exactly once, even when two schedules have
        // the same number of steps but different days.
        const QSignalBlocker blocker(edSteps);
        edSteps->setValue(s.Steps);
    }
    edStepsChange();
    cbSilent->setChecked(s.Silent);
    leName->setFocus();
}

void THauptForm::lvSchedulesClick()
{
    ShowSchedule(SelectedIndex());
}

// Puts the editor back to its starting values and leaves the list and its selection alone.
// ShowList also calls it when no schedule is left.
void THauptForm::btnResetClick()
{
    leName->clear();
    leTask->clear();
    edCycles->setValue(2);
    LastWd = 1;
    {
        const QSignalBlocker blocker(edSteps);
        edSteps->setValue(WeeklySteps);
    }
    edStepsChange();
    cbSilent->setChecked(false);
    rbIncremental->setChecked(true);
    leName->setFocus();
}

// Only a schedule of WeeklySteps steps has a starting day. Any other count blanks and disables the
// box, but LastWd survives, so going from the weekly count to another and back shows the same day
// again.
void THauptForm::edStepsChange()
{
    const bool weekly = edSteps->value() == WeeklySteps;
    cbWeekDay->setEnabled(weekly);
    cbWeekDay->setCurrentIndex(weekly ? LastWd : 0);
}

void THauptForm::cbWeekDayCloseUp()
{
    // The blank entry is not a valid choice for a weekly schedule: picking it selects Monday, and
    // LastWd becomes 1.
    if (cbWeekDay->currentIndex() == 0)
        cbWeekDay->setCurrentIndex(1);
    LastWd = cbWeekDay->currentIndex();
}

TSchedTask THauptForm::EditorSchedule() const
{
    TSchedTask s;
    // The settings file trims names and values: what is kept is what reads back.
    s.SName = leName->text().trimmed();
    s.Task = leTask->text().trimmed();
    s.Cycles = edCycles->value();
    s.Steps = edSteps->value();
    // Steps that do not make a week store 0 as the day, whatever was chosen earlier.
    // MergeStoredState compares the day for weekly schedules only.
    s.FirstDay = s.Steps == WeeklySteps ? cbWeekDay->currentIndex() : 0;
    s.Diff = rbDifferential->isChecked();
    s.Silent = cbSilent->isChecked();
    return s;
}

// Result is the code from ValidateSchedule and decides where the user goes on: 1 leads to the
// name, 2 opens the file dialog for the job straight away, 3 leads to the day box while it is
// blank and otherwise to the cycles, and any other code leads to the steps.
void THauptForm::ValidationFailed(int Result, const QString& Message)
{
    ErrorDialog(Message);
    switch (Result) {
    case 1:
        leName->setFocus();
        break;
    case 2:
        btnSelTaskClick();
        break;
    case 3:
        if (cbWeekDay->currentIndex() < 1)
            cbWeekDay->setFocus();
        else
            edCycles->setFocus();
        break;
    default:
        edSteps->setFocus();
        break;
    }
}

void THauptForm::btnAddClick()
{
    const TSchedTask s = EditorSchedule();
    QString message;
    // The -1 says that no existing entry is being replaced; btnReplaceClick passes the index of
    // its entry instead.
    if (const int result = ValidateSchedule(Schedules, -1, s, &message); result != 0) {
        ValidationFailed(result, message);
        return;
    }
    if (!AddSchedule(Schedules, s)) {
        ErrorDialog(Tr("No more than %1 schedules can be stored!").arg(MaxSchedules));
        return;
    }
    // Has to be noted before WriteSettings, where the merge skips the names in Changed. The flags
    // are set again from the task names already known, since a registered task may carry the new
    // schedule's name.
    Changed.append(s.SName);
    SetActiveFlags(Schedules, ActiveTasks);
    ShowList(int(Schedules.size()) - 1);
    // A task or shortcut may call the schedule while the window is still open.
    WriteSettings();
}

void THauptForm::btnReplaceClick()
{
    const int index = SelectedIndex();
    if (index < 0)
        return;
    const TSchedTask s = EditorSchedule();
    QString message;
    if (const int result = ValidateSchedule(Schedules, index, s, &message); result != 0) {
        ValidationFailed(result, message);
        return;
    }
    if (!ConfirmDialog(TryFormat(
            Tr("Replace and reset selected backup schedule \"%s\"?"), {Schedules.at(index).SName})))
        return;
    // The editor's schedule has its state at 0, so this also restarts the rotation, as the
    // question says. Listing the name in Changed keeps the merge from restoring the old progress
    // out of the file.
    Schedules[index] = s;
    Changed.append(s.SName);
    SetActiveFlags(Schedules, ActiveTasks);
    ShowList(index);
    WriteSettings();
}

void THauptForm::btnRemoveClick()
{
    const int index = SelectedIndex();
    if (index < 0)
        return;
    if (!ConfirmDialog(TryFormat(
            Tr("Remove selected backup schedule \"%s\" from list?"), {Schedules.at(index).SName})))
        return;
    // The name need not go into Changed: the merge runs over the window's entries only, so a
    // removed one is not brought back from the file. ShowList with the same index selects the
    // entry that moved up.
    Schedules.removeAt(index);
    ShowList(index);
    WriteSettings();
}

void THauptForm::btnSelTaskClick()
{
    const QString current = leTask->text().trimmed();
    // The dialog starts in the folder of the job already entered, or in JobDir if the field is
    // blank. Cancelling gives an empty name and leaves the field unchanged.
    const QString folder = current.isEmpty() ? JobDir : QFileInfo(current).absolutePath();
    const QString file = ChooseJobFile ? ChooseJobFile(folder) : QString();
    if (!file.isEmpty())
        leTask->setText(file);
}

void THauptForm::bbEditClick()
{
    const int index = SelectedIndex();
    if (index < 0)
        return;
    if (SvPath.isEmpty()) {
        ErrorDialog(Tr("\"%1\" not found on this system!").arg(MainProgramName));
        return;
    }
    try {
        // Opens the job of the selected list entry, not the text in the editor, which may differ
        // until Replace is pressed. Closing the handle does not end the started program.
        TProcessHandle process =
            StartProcess(EditJobCommandLine(SvPath, Schedules.at(index).Task), QString());
        process.close();  // not waited for
    } catch (const EProcessError& e) {
        ErrorDialog(e.Message());
    }
}

// Shared by the command line step and the Start button, so both run under the same conditions. It
// is filled anew at each call and carries the current field values.
TStepEnvironment THauptForm::StepEnvironment() const
{
    TStepEnvironment env;
    env.SvPath = SvPath;
    env.IniName = IniName;
    env.SettingsProblem = SettingsProblem;
    env.IsBatch = IsBatch;
    env.IntAct = IntAct;
    env.EventSource = EventSource;
    env.Wait = Wait;
    return env;
}

void THauptForm::btnStartClick()
{
    const int index = SelectedIndex();
    if (index < 0)
        return;
    // The step runs on the entry in the list, so changes typed but not yet taken over do not
    // count. ShowList then loads that entry into the editor again.
    RunScheduleStep(Schedules[index], index, StepOptions(), StepEnvironment(), StepBoxHooks());
    ShowList(index);
}

// ---- Scheduled tasks and shortcuts ----

void THauptForm::btnCreateTaskClick()
{
    // The name comes from the editor, not from the selected entry. Three checks stop the task
    // before the wizard opens: invalid characters, a name not in the list, and a settings file
    // that could not be written.
    const QString name = leName->text().trimmed();
    if (const QString problem = ScheduleTaskNameProblem(name); !problem.isEmpty()) {
        ErrorDialog(problem);
        return;
    }
    // The task calls the schedule by its name from the settings file: it must be there first.
    if (FindScheduleItem(Schedules, name) < 0) {
        ErrorDialog(Tr("Please add the schedule \"%1\" to the list first!").arg(name));
        return;
    }
    if (!WriteSettings())
        return;
    TaskDialog->Execute(-1, paSchedule, JobDir, name, OptionLineText(StepOptions()), false);
    UpdateActiveTasks();
    // SelectedIndex is evaluated before ShowList clears the tree, so the selection survives the
    // refresh that shows the new active marks.
    ShowList(SelectedIndex());
}

void THauptForm::btnShowTasksClick()
{
    // The task to edit is chosen in the wizard; its user data stays that task's own.
    bool retry = false;
    // The wizard opens again for as long as it answers mrRetry. Only the first round passes false,
    // so it can tell a repeat from a fresh start.
    while (
        TaskDialog->Execute(0, paSchedule, JobDir, QString(), OptionLineText(StepOptions()), retry)
        == mrRetry)
        retry = true;
    UpdateActiveTasks();
    ShowList(SelectedIndex());
}

void THauptForm::btnShortcutClick()
{
    const QString name = leName->text().trimmed();
    if (name.isEmpty())
        return;
    QString shortcut = ShortcutProposal(name);
    QString description;
    QString options = OptionLineText(StepOptions());
    bool runAs = false;
    // The dialog cuts its task text at blanks: a name with blanks is one task in quotes.
    if (!ShowDesktopIconDialog(Tr("Create desktop shortcut for alternating backup"),
            QuoteIfContains(name, QStringLiteral(" \t\"")), shortcut, description, options, runAs))
        return;
    TDesktopShortcutHooks hooks;
    hooks.Confirm = [](const QString& File, bool Exists) {
        // A new file needs no question; only replacing an existing shortcut has to be confirmed.
        return !Exists
            || ConfirmDialog(TryFormat(Tr("Replace existing desktop shortcut: %s?"), {File}));
    };
    hooks.ShowError = [](const QString& Text) { ErrorDialog(Text); };
    // The arguments are put together only now, from the options as the dialog leaves them.
    // ShortcutArguments trims the leading blank that OptionLineText put in front.
    CreateDesktopShortcut({shortcut, ProgramFile, QString(), 0, ShortcutArguments(name, options),
                              JobDir, description, runAs},
        hooks);
}

void THauptForm::btInfoClick()
{
    InfoDialogAt(
        TopLeftPointOffset(rgMode, QPoint(30, 0)), BuildAboutText(SvPath, ProgVersDate, 3));
}

// Reached from the Help button and from F1 in keyPressEvent.
void THauptForm::bbHelpClick()
{
    ShowHelpTopic(QStringLiteral("sv-planer.html"));
}
