/*
 * Runs the main window, which shows one backup group at a time and starts backups, the job editor
 * or other programs under an account. The controls are a working copy of the group at TaskIndex:
 * ShowGroup fills them and StoreGroup copies them back, so StoreGroup has to run before another
 * group is shown, the settings are saved or a run begins. FormShow completes what the constructor
 * began: it loads the dialog histories and fills the group list. Waiting keeps the window
 * responsive, so FRunning blocks closing and further starts until the wait is over.
 */
#include "apps/runwarden/AppDlg.h"
#include "apps/runwarden/MailDlg.h"
#include "apps/runwarden/StarterMain.h"
#include "common/AfterRunAction.h"
#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/MessageService.h"
#include "common/ProgramStart.h"
#include "common/SvUtils.h"
#include "common/WaitLoop.h"
#include "common/WinApiUtils.h"
#include "common/WinShell.h"
#include "common/WinUtils.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/InputString.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/BuildInfo.h"
#include "platform/PowerActions.h"
#include "platform/Process.h"
#include "platform/Translation.h"
#include "schedule/ShortcutDlg.h"
#include "schedule/TaskSchedDlg.h"
#include "schedule/WinTask.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <syslog.h>
#include <utility>

namespace {

QPushButton* Button(const QString& Text, const QString& Hint, QWidget* Parent)
{
    auto* B = new QPushButton(Text, Parent);
    B->setToolTip(Hint);
    return B;
}

// The scheduled tasks, opened where something can fire them; nothing after the user was told
// why not.
std::unique_ptr<TWinTaskScheduler> OpenScheduler()
{
    std::unique_ptr<TWinTaskScheduler> Scheduler;
    const int Status = OpenTaskScheduler(Scheduler);
    // A negative status and a missing object both count as failure. The message has been shown by
    // the time null is returned, so callers just stop.
    if (Status < 0 || !Scheduler) {
        ErrorDialog(TaskSchedulerErrorText(Status));
        return nullptr;
    }
    return Scheduler;
}

}  // namespace

TUnattendedHooks AttendedRunHooks()
{
    TUnattendedHooks Hooks;
    Hooks.Attended = true;
    Hooks.AskChoice = [](const QString& Names) {
        return SelectOption(QStringLiteral("Sorvane"),
            Tr("Start configurated backups as different user:") + QStringLiteral("\r\n") + Names,
            mtConfirmation, TFontStyles {fsBold},
            {Tr("Only backup"), Tr("Backup + Standby"), Tr("Backup + Hibernate"),
                Tr("Backup + Logoff"), Tr("Backup + Restart"), Tr("Backup + Shutdown")},
            Tr("Terminate all running programs before starting backups"), 200, 0);
    };
    // Captured by value below, because the hooks are called after this function has returned.
    const QString Caption = Tr("Start Sorvane under different user account");
    Hooks.AskPassword = [Caption](const QString& Prompt, QString& Password) {
        return AskPassword(Caption, Prompt, false, Password) == mrOk;
    };
    return Hooks;
}

TMainForm::TMainForm(const QStringList& Args, QWidget* Parent) : QMainWindow(Parent)
{
    // Comes first because the lines below use its results: the dark mode option, the groups and
    // the remembered group name.
    LoadStarterSetup(Args, Setup, Settings);
    StartMainForm(Setup.Command.UseDarkMode);
    // A remembered group that no longer exists falls back to the first one: with groups A and B
    // and the name C, FindGroup gives -1 and the index becomes 0. Without a remembered name the
    // index stays -1.
    TaskIndex = Settings.LastTask.isEmpty() ? -1 : FindGroup(Settings.Groups, Settings.LastTask);
    if (TaskIndex < 0 && !Settings.LastTask.isEmpty() && !Settings.Groups.empty())
        TaskIndex = 0;
    // Both dialogs have the window as Qt parent and a unique_ptr as owner. The members are
    // destroyed before the QWidget base deletes its children, and a deleted dialog leaves the
    // parent's list, so neither is deleted twice.
    MailDialog = std::make_unique<TStarterMailDialog>(this);
    FAppDialog = std::make_unique<TAppDialog>(this);
    BuildForm();
    if (Settings.Pos)
        move(*Settings.Pos);
}

TMainForm::~TMainForm()
{
    // closeEvent wipes it too, but a window can be destroyed without having been closed.
    WipeString(UserPwd);
    // The programs started here keep running; the display is theirs no longer.
    FStartedApps.clear();
}

void TMainForm::BuildForm()
{
    setWindowTitle(Tr("Start Sorvane under different user account"));
    auto* Central = new QWidget(this);
    setCentralWidget(Central);
    auto* Main = new QVBoxLayout(Central);

    auto* GroupRow = new QHBoxLayout;
    cbTasks = new QComboBox(Central);
    cbTasks->setToolTip(Tr("Group name"));
    bbNewGroup = Button(Tr("New"), Tr("Add new group"), Central);
    bbEditGroups = Button(Tr("Edit"), Tr("Edit group list"), Central);
    GroupRow->addWidget(new QLabel(Tr("Backup group:"), Central));
    GroupRow->addWidget(cbTasks, 1);
    GroupRow->addWidget(bbNewGroup);
    GroupRow->addWidget(bbEditGroups);
    Main->addLayout(GroupRow);

    auto* AccountRow = new QHBoxLayout;
    edAccount = new QLineEdit(Central);
    edAccount->setToolTip(Tr("User account:"));
    AccountRow->addWidget(new QLabel(Tr("User account:"), Central));
    AccountRow->addWidget(edAccount, 1);
    auto* PwdBox = new QGroupBox(Tr("Password"), Central);
    auto* PwdLayout = new QHBoxLayout(PwdBox);
    rbPwdPrompt = new QRadioButton(Tr("Prompt for password"), PwdBox);
    rbPwdFixed = new QRadioButton(Tr("Use fixed password"), PwdBox);
    btnUserPwd = Button(QStringLiteral("***"), Tr("Enter fixed password for user account"), PwdBox);
    PwdLayout->addWidget(rbPwdPrompt);
    PwdLayout->addWidget(rbPwdFixed);
    PwdLayout->addWidget(btnUserPwd);
    AccountRow->addWidget(PwdBox);
    Main->addLayout(AccountRow);

    auto* TaskRow = new QHBoxLayout;
    lbTasks = new QListWidget(Central);
    lbTasks->setToolTip(Tr("Selected backup tasks"));
    auto* TaskButtons = new QVBoxLayout;
    bbAddTask = Button(Tr("Add"), Tr("Add backup task"), Central);
    bbRemTask = Button(Tr("Remove"), Tr("Remove backup task"), Central);
    UpBtn = Button(Tr("Up"), Tr("Move up"), Central);
    DownBtn = Button(Tr("Down"), Tr("Move down"), Central);
    bbEdit = Button(Tr("Edit"), Tr("Edit backup task"), Central);
    for (QPushButton* B : {bbAddTask, bbRemTask, UpBtn, DownBtn, bbEdit})
        TaskButtons->addWidget(B);
    TaskButtons->addStretch();
    TaskRow->addWidget(lbTasks, 1);
    TaskRow->addLayout(TaskButtons);
    Main->addLayout(TaskRow, 1);

    auto* OptionsRow = new QHBoxLayout;
    rgStatus = new QGroupBox(Tr("Status window"), Central);
    auto* StatusLayout = new QVBoxLayout(rgStatus);
    rgStatusButtons = new QButtonGroup(rgStatus);
    const QStringList StatusTexts {Tr("None"), Tr("Close automatically"),
        Tr("Always wait for prompt"), Tr("Wait for prompt only on errors"),
        Tr("Show only on errors")};
    // The position of a text becomes the id of its button, and StoreGroup saves that id as the
    // group's Status. The order must therefore stay as it is, or stored groups change their
    // meaning.
    for (int I = 0; I < StatusTexts.size(); ++I) {
        auto* R = new QRadioButton(StatusTexts.at(I), rgStatus);
        rgStatusButtons->addButton(R, I);
        StatusLayout->addWidget(R);
    }
    paStat = new QWidget(rgStatus);
    auto* StatLayout = new QHBoxLayout(paStat);
    StatLayout->setContentsMargins(0, 0, 0, 0);
    reWait = new QSpinBox(paStat);
    reWait->setRange(1, 99);
    StatLayout->addWidget(new QLabel(Tr("Status display time:"), paStat));
    StatLayout->addWidget(reWait);
    StatusLayout->addWidget(paStat);
    OptionsRow->addWidget(rgStatus);

    paSettings = new QWidget(Central);
    auto* SetLayout = new QVBoxLayout(paSettings);
    cbSound = new QCheckBox(Tr("Play sound"), paSettings);
    cbSplash = new QCheckBox(Tr("No splash screen"), paSettings);
    cbParallel = new QCheckBox(Tr("Parallel processing of tasks"), paSettings);
    auto* DelayRow = new QHBoxLayout;
    cbDelay = new QCheckBox(Tr("Delay between tasks"), paSettings);
    reDelay = new QSpinBox(paSettings);
    // 0 has to stay in the range: it stands for no delay, and UpdateDelayControls takes the check
    // mark from it.
    reDelay->setRange(0, 3600);
    reDelay->setSingleStep(5);
    DelayRow->addWidget(cbDelay);
    DelayRow->addWidget(reDelay);
    cbRunAs = new QCheckBox(Tr("Run as administrator"), paSettings);
    SetLayout->addWidget(cbSound);
    SetLayout->addWidget(cbSplash);
    SetLayout->addWidget(cbParallel);
    SetLayout->addLayout(DelayRow);
    SetLayout->addWidget(cbRunAs);
    auto* LogRow = new QHBoxLayout;
    edLogDir = new QLineEdit(paSettings);
    bbLogDir = Button(QStringLiteral("..."), Tr("Select log directory"), paSettings);
    LogRow->addWidget(edLogDir, 1);
    LogRow->addWidget(bbLogDir);
    SetLayout->addWidget(new QLabel(Tr("Directory for log files:"), paSettings));
    SetLayout->addLayout(LogRow);
    auto* MailRow = new QHBoxLayout;
    cbMail = new QCheckBox(Tr("Send mail on errors"), paSettings);
    MailBtn = Button(Tr("Mail settings"), Tr("Mail settings"), paSettings);
    MailRow->addWidget(cbMail, 1);
    MailRow->addWidget(MailBtn);
    SetLayout->addLayout(MailRow);
    SetLayout->addStretch();
    OptionsRow->addWidget(paSettings, 1);
    Main->addLayout(OptionsRow);

    laDisplay = new QLabel(Central);
    laDisplay->setWordWrap(true);
    Main->addWidget(laDisplay);

    auto* Buttons = new QGridLayout;
    bbStart = Button(Tr("Start backup"), Tr("Start backup"), Central);
    bbShowSvLog = Button(Tr("Show backup log file"), Tr("Show backup log file"), Central);
    bbShowLog = Button(Tr("Show Runwarden log file"), Tr("Show Runwarden log file"), Central);
    bbStartApp = Button(
        Tr("Start application"), Tr("Start an application under different user account"), Central);
    bbNewWinTask = Button(Tr("New task"), Tr("Create Scheduled Task"), Central);
    bbEditWinTask = Button(Tr("Edit task"), Tr("Edit Scheduled Task"), Central);
    bbDesktop = Button(Tr("Shortcut"), Tr("Create Desktop shortcut"), Central);
    bbInfo = Button(Tr("Info"), Tr("Program information"), Central);
    bbHelp = Button(Tr("Help"), Tr("Help"), Central);
    bbQuit = Button(Tr("Quit"), Tr("Quit"), Central);
    const QList<QPushButton*> All {bbStart, bbShowSvLog, bbShowLog, bbStartApp, bbNewWinTask,
        bbEditWinTask, bbDesktop, bbInfo, bbHelp, bbQuit};
    // Five buttons to a row: index 7 lands in row 1, column 2.
    for (int I = 0; I < All.size(); ++I)
        Buttons->addWidget(All.at(I), I / 5, I % 5);
    Main->addLayout(Buttons);
    laVersion = new QLabel(Central);
    Main->addWidget(laVersion);

    // The controls are private: tests find them by these names.
    NameControls({{cbTasks, "cbTasks"}, {edAccount, "edAccount"}, {rbPwdPrompt, "rbPwdPrompt"},
        {rbPwdFixed, "rbPwdFixed"}, {btnUserPwd, "btnUserPwd"}, {lbTasks, "lbTasks"},
        {bbAddTask, "bbAddTask"}, {bbRemTask, "bbRemTask"}, {UpBtn, "UpBtn"}, {DownBtn, "DownBtn"},
        {bbEdit, "bbEdit"}, {rgStatus, "rgStatus"}, {rgStatusButtons, "rgStatusButtons"},
        {paStat, "paStat"}, {reWait, "reWait"}, {paSettings, "paSettings"}, {cbSound, "cbSound"},
        {cbSplash, "cbSplash"}, {cbParallel, "cbParallel"}, {cbDelay, "cbDelay"},
        {cbRunAs, "cbRunAs"}, {reDelay, "reDelay"}, {edLogDir, "edLogDir"}, {bbLogDir, "bbLogDir"},
        {cbMail, "cbMail"}, {MailBtn, "MailBtn"}, {bbStart, "bbStart"}, {bbNewGroup, "bbNewGroup"},
        {bbEditGroups, "bbEditGroups"}, {bbShowSvLog, "bbShowSvLog"}, {bbShowLog, "bbShowLog"},
        {bbStartApp, "bbStartApp"}, {bbNewWinTask, "bbNewWinTask"},
        {bbEditWinTask, "bbEditWinTask"}, {bbDesktop, "bbDesktop"}, {bbInfo, "bbInfo"},
        {bbHelp, "bbHelp"}, {bbQuit, "bbQuit"}, {laVersion, "laVersion"},
        {laDisplay, "laDisplay"}});

    // activated comes only from the user. currentIndexChanged would also fire while the list is
    // refilled or ShowGroup selects an entry, and the handler would then store half-filled
    // controls into a group.
    connect(cbTasks, qOverload<int>(&QComboBox::activated), this, &TMainForm::cbTasksCloseUp);
    connect(lbTasks, &QListWidget::itemDoubleClicked, this, [this] { lbTasksDblClick(); });
    connect(rgStatusButtons, &QButtonGroup::idClicked, this, [this] { rgStatusClick(); });
    const std::pair<QAbstractButton*, void (TMainForm::*)()> Clicks[] {
        {bbAddTask, &TMainForm::bbAddTaskClick},
        {bbRemTask, &TMainForm::bbRemTaskClick},
        {UpBtn, &TMainForm::UpBtnClick},
        {DownBtn, &TMainForm::DownBtnClick},
        {bbEdit, &TMainForm::lbTasksDblClick},
        {bbNewGroup, &TMainForm::bbNewGroupClick},
        {bbEditGroups, &TMainForm::bbEditGroupsClick},
        {btnUserPwd, &TMainForm::btnUserPwdClick},
        {rbPwdFixed, &TMainForm::rbPwdFixedClick},
        {rbPwdPrompt, &TMainForm::rbPwdPromptClick},
        {cbParallel, &TMainForm::cbParallelClick},
        {cbDelay, &TMainForm::cbDelayClick},
        {cbMail, &TMainForm::cbMailClick},
        {MailBtn, &TMainForm::MailBtnClick},
        {bbLogDir, &TMainForm::bbLogDirClick},
        {bbShowSvLog, &TMainForm::bbShowSvLogClick},
        {bbShowLog, &TMainForm::bbShowLogClick},
        {bbInfo, &TMainForm::bbInfoClick},
        {bbStart, &TMainForm::bbStartClick},
        {bbStartApp, &TMainForm::bbStartAppClick},
        {bbNewWinTask, &TMainForm::bbNewWinTaskClick},
        {bbEditWinTask, &TMainForm::bbEditWinTaskClick},
        {bbDesktop, &TMainForm::bbDesktopClick},
        {bbHelp, &TMainForm::bbHelpClick},
    };
    // clicked is not sent by setChecked, so ShowGroup and FormShow can set the boxes without
    // running handlers. For cbMail this matters, since its handler may open a dialog.
    for (const auto& [Button, Handler] : Clicks)
        connect(Button, &QAbstractButton::clicked, this, Handler);
    // Quit goes through close, so closeEvent can refuse during a run and saves the settings
    // otherwise.
    connect(bbQuit, &QPushButton::clicked, this, &QWidget::close);
}

void TMainForm::WarnIfNoMainProgram()
{
    if (Setup.SvPath.isEmpty())
        ErrorDialog(Tr("\"%1\" not found on this system!").arg(MainProgramName));
}

void TMainForm::FormShow()
{
    // The file name is appended directly, so SettingsFolder has to end with a separator.
    MailDialog->LoadFromIni(Setup.SettingsFolder + QStringLiteral("Sorvex.ini"));
    laVersion->setText(QStringLiteral("Runwarden") + BitnessText() + QStringLiteral(" (")
        + ProgVersionText(3, QStringLiteral("4.4")) + QLatin1Char(')'));
    laDisplay->setText(DisplayNoteText());
    FAppDialog->LoadFromIni(Setup.IniName, QStringLiteral("Applications"));
    if (!Setup.SettingsProblem.isEmpty())
        ErrorDialog(Setup.SettingsProblem);
    // Opened from the user's session, the store renews the tasks an earlier version
    // registered; the task buttons open it again, and say why when they cannot.
    std::unique_ptr<TWinTaskScheduler> Scheduler;
    OpenTaskScheduler(Scheduler);
    cbTasks->clear();
    for (const auto& G : Settings.Groups)
        cbTasks->addItem(G->Desc);
    cbMail->setChecked(Settings.Mail.Enabled);
    // The window needs a group to edit, so an empty list gets one. AddGroup also shows it, which
    // is why the rest is skipped.
    if (Settings.Groups.empty()) {
        AddGroup(Tr("New group"));
        return;
    }
    // Needed for a TaskIndex of -1, when ShowGroup returns at once and leaves the controls as they
    // are.
    UpdateDelayControls();
    ShowGroup(TaskIndex);
}

// Overwrites the controls without storing them first; keeping edits of the group shown before is
// up to the caller. An index outside the list is ignored.
void TMainForm::ShowGroup(int I)
{
    if (I < 0 || I >= int(Settings.Groups.size()))
        return;
    TaskIndex = I;
    TTaskProperties& G = *Settings.Groups[size_t(I)];
    Settings.LastTask = G.Desc;
    cbTasks->setCurrentIndex(I);
    edLogDir->setText(G.AltLogDir);
    // Available only when the group names a log directory of its own and that directory exists at
    // this moment.
    bbShowSvLog->setEnabled(!G.AltLogDir.isEmpty() && QFileInfo(G.AltLogDir).isDir());
    edAccount->setText(G.User);
    // The password of the group shown before is overwritten before the new one takes its place.
    WipeString(UserPwd);
    UserPwd = G.Pwd;
    // This changes the group itself, not just the display: without a stored password, prompting is
    // the only choice that can work.
    if (G.Pwd.isEmpty())
        G.PwdPrompt = true;
    rbPwdPrompt->setChecked(G.PwdPrompt);
    rbPwdFixed->setChecked(!G.PwdPrompt);
    // button returns null for a Status that has no radio button, such as a stray number from the
    // settings file.
    if (auto* B = rgStatusButtons->button(G.Status))
        B->setChecked(true);
    cbSplash->setChecked(G.NoSplash);
    cbSound->setChecked(G.PlaySound);
    cbParallel->setChecked(G.ParProc);
    cbRunAs->setChecked(G.RunAs);
    reDelay->setValue(G.StartDelay);
    reWait->setValue(G.Delay);
    lbTasks->clear();
    for (int J = 0; J < G.TaskCount(); ++J)
        AddTaskFile(G.TaskFile(J), G.IsChecked(J));
    // AddTaskFile makes each row it adds the current one, so after filling the last one would be
    // selected.
    if (lbTasks->count() > 0)
        lbTasks->setCurrentRow(0);
    paStat->setVisible(StatusUsesDisplayTime(G.Status));
    // Comes after cbParallel and reDelay are set, because it derives its states from those two.
    UpdateDelayControls();
}

void TMainForm::StoreGroup()
{
    // TaskIndex is -1 until a group has been shown; the controls belong to no group then.
    if (TaskIndex < 0 || TaskIndex >= int(Settings.Groups.size()))
        return;
    TTaskProperties& G = *Settings.Groups[size_t(TaskIndex)];
    Settings.LastTask = G.Desc;
    G.AltLogDir = edLogDir->text().trimmed();
    G.User = edAccount->text().trimmed();
    G.Pwd = UserPwd;
    // The same rule as in ShowGroup: an empty password means prompting, whatever the radio buttons
    // say.
    G.PwdPrompt = rbPwdPrompt->isChecked() || G.Pwd.isEmpty();
    // checkedId is -1 when no button is checked, which becomes 0, no status window.
    G.Status = qMax(0, rgStatusButtons->checkedId());
    G.NoSplash = cbSplash->isChecked();
    G.PlaySound = cbSound->isChecked();
    G.ParProc = cbParallel->isChecked();
    G.RunAs = cbRunAs->isChecked();
    G.StartDelay = reDelay->value();
    G.Delay = reWait->value();
    // The task list is rebuilt in row order, so moving and removing rows needs no change to the
    // group itself. Afterwards row n and task n are the same job, which the log and edit handlers
    // rely on.
    G.ClearTasks();
    for (int J = 0; J < lbTasks->count(); ++J)
        G.AddTask(lbTasks->item(J)->data(Qt::UserRole).toString(),
            lbTasks->item(J)->checkState() == Qt::Checked);
}

void TMainForm::UpdateDelayControls()
{
    // The delay can be edited only while parallel processing is on. The check mark has no stored
    // value of its own and follows the number: 0 shows it off, 20 shows it on.
    cbDelay->setEnabled(cbParallel->isChecked());
    reDelay->setEnabled(cbDelay->isEnabled());
    cbDelay->setChecked(reDelay->value() != 0);
}

bool TMainForm::SaveSettings()
{
    // Only Settings is written, so edits still in the controls are lost unless StoreGroup ran
    // before.
    Settings.Pos = pos();
    Settings.Height = centralWidget()->height();
    Settings.Width = centralWidget()->width();
    // The box can only turn mail off here. Turning it on goes through the mail dialog, which
    // insists on a server and a recipient.
    Settings.Mail.Enabled = Settings.Mail.Enabled && cbMail->isChecked();
    try {
        SaveStarterSettings(Setup.IniName, Settings);
    } catch (const EIniFileError& E) {
        ErrorDialog(E.Message());
        return false;
    }
    return true;
}

void TMainForm::closeEvent(QCloseEvent* Event)
{
    // A run is waited for inside a handler of this window. Closing now could end the program with
    // that call still on the stack.
    if (FRunning || IsWaiting()) {
        Event->ignore();
        return;
    }
    StoreGroup();
    // The result is not needed: a failed save has shown its message, and the window closes either
    // way.
    SaveSettings();
    WipeString(UserPwd);
    Event->accept();
}

void TMainForm::keyPressEvent(QKeyEvent* Event)
{
    if (Event->key() == Qt::Key_F11) {
        QWidget* Focus = focusWidget();
        // The focus is on a radio button or the time field, not on the box itself, so the parents
        // are followed upwards until rgStatus turns up. With the focus elsewhere, F11 goes on to
        // HandleHintKey.
        for (QWidget* W = Focus; W; W = W->parentWidget())
            if (W == rgStatus) {
                InfoDialog(rgStatus->title());
                return;
            }
    }
    if (HandleHintKey(Event))
        return;
    QMainWindow::keyPressEvent(Event);
}

// ---- Groups

void TMainForm::cbTasksCloseUp(int Index)
{
    // The order matters: StoreGroup writes to the group at TaskIndex, and ShowGroup moves
    // TaskIndex. Swapped, the edits of the group being left would be lost.
    StoreGroup();
    ShowGroup(Index);
}

QString TMainForm::AddGroup(const QString& Name)
{
    // Showing the new group overwrites the controls, so a caller has to run StoreGroup first.
    // FormShow and ApplyGroupList need not, since they come here only with an empty list.
    const QString Problem = GroupNameProblem(Name);
    if (!Problem.isEmpty())
        return Problem;
    if (FindGroup(Settings.Groups, Name) >= 0)
        return Tr("Group \"%1\" already exists - Edit?").arg(Name);
    auto G = std::make_unique<TTaskProperties>(Name.trimmed());
    // Taken before the group is appended, so the size is its coming position: the third group gets
    // 2.
    G->Index = int(Settings.Groups.size());
    Settings.Groups.push_back(std::move(G));
    cbTasks->addItem(Name.trimmed());
    ShowGroup(int(Settings.Groups.size()) - 1);
    return QString();
}

void TMainForm::bbNewGroupClick()
{
    // What was typed into the visible group is kept before another one is shown.
    StoreGroup();
    QString Name;
    if (!EditString(TopLeftPoint(bbNewGroup), Tr("Add new group"), Tr("Name:"), Name))
        return;
    Name = Name.trimmed();
    const int Existing = FindGroup(Settings.Groups, Name);
    // A known name is no error here; the user is offered that group instead.
    if (Existing >= 0) {
        if (ConfirmDialogAt(
                TopLeftPoint(bbNewGroup), Tr("Group \"%1\" already exists - Edit?").arg(Name)))
            ShowGroup(Existing);
        return;
    }
    const QString Problem = AddGroup(Name);
    if (!Problem.isEmpty())
        ErrorDialogAt(TopLeftPoint(bbNewGroup), Problem);
}

void TMainForm::ApplyGroupList(const QStringList& Names, const QList<int>& Kept)
{
    // The groups are moved over from the old list. If A, B, C is edited to C, X with Kept 2 and
    // -1, C is taken from position 2, X is made new, and A and B stay behind in Old.
    TGroupList Old;
    Old.swap(Settings.Groups);
    for (int I = 0; I < Names.size(); ++I) {
        const int From = I < Kept.size() ? Kept.at(I) : -1;
        std::unique_ptr<TTaskProperties> G;
        // The last test covers an index that occurs twice: the first use leaves a null pointer, so
        // the second gets a new group instead of a crash.
        if (From >= 0 && From < int(Old.size()) && Old[size_t(From)])
            G = std::move(Old[size_t(From)]);
        else
            G = std::make_unique<TTaskProperties>();
        G->Desc = Names.at(I);
        G->Index = I;
        Settings.Groups.push_back(std::move(G));
    }
    // Removed groups take their passwords with them; the next save erases their sections.
    Old.clear();
    cbTasks->clear();
    for (const auto& G : Settings.Groups)
        cbTasks->addItem(G->Desc);
    if (Settings.Groups.empty()) {
        TaskIndex = -1;
        AddGroup(Tr("New group"));
        return;
    }
    // The list may have become shorter than the index chosen before.
    if (TaskIndex < 0 || TaskIndex >= int(Settings.Groups.size()))
        TaskIndex = 0;
    ShowGroup(TaskIndex);
}

void TMainForm::bbEditGroupsClick()
{
    StoreGroup();
    // Each entry carries its old index as an object, so a renamed or moved group keeps its
    // settings. An entry added in the editor has no object and becomes -1 below.
    TListEntries Entries;
    for (size_t I = 0; I < Settings.Groups.size(); ++I)
        Entries.append(TListEntry {Settings.Groups[I]->Desc, std::make_shared<int>(int(I))});
    // The editor gets a copy, so a cancel leaves TaskIndex on the group being shown.
    int Index = TaskIndex;
    if (!ShowEditHistList(BottomRightPoint(bbEditGroups), Tr("Edit group list"),
            Tr("Backup groups"), Entries, true, true, Index))
        return;
    QStringList Names;
    QList<int> Kept;
    for (const TListEntry& E : Entries) {
        const QString Problem = GroupNameProblem(E.Text);
        // A name that breaks the rules is replaced and not dropped: Names and Kept have to stay
        // equally long, and the group keeps its settings.
        Names << (Problem.isEmpty() ? E.Text.trimmed() : QStringLiteral("Group"));
        Kept << (E.Object ? *std::static_pointer_cast<int>(E.Object) : -1);
    }
    TaskIndex = Index;
    ApplyGroupList(Names, Kept);
}

// ---- Password

void TMainForm::btnUserPwdClick()
{
    if (!AskStorablePassword(
            BottomRightPoint(btnUserPwd), Tr("User name: ") + edAccount->text(), UserPwd, true, 2))
        return;
    // The radio buttons follow the result, so a fixed password is never shown as chosen while
    // there is none. The group itself gets the password in StoreGroup.
    rbPwdPrompt->setChecked(UserPwd.isEmpty());
    rbPwdFixed->setChecked(!UserPwd.isEmpty());
}

void TMainForm::rbPwdFixedClick()
{
    if (UserPwd.isEmpty())
        btnUserPwdClick();
    // Tested again because the prompt may have been cancelled. The choice then goes back to
    // prompting, since a fixed password needs one.
    if (UserPwd.isEmpty())
        rbPwdPrompt->setChecked(true);
}

void TMainForm::rbPwdPromptClick()
{
    // The fixed password is forgotten at once; returning to the fixed choice asks for it anew.
    WipeString(UserPwd);
}

void TMainForm::rgStatusClick()
{
    paStat->setVisible(StatusUsesDisplayTime(rgStatusButtons->checkedId()));
}

void TMainForm::cbParallelClick()
{
    UpdateDelayControls();
}

void TMainForm::cbDelayClick()
{
    // With 0 the check mark would vanish at the next UpdateDelayControls, so switching the delay
    // on supplies a starting value.
    if (cbDelay->isChecked() && reDelay->value() == 0)
        reDelay->setValue(20);
    reDelay->setEnabled(cbDelay->isEnabled());
}

// ---- Job files

void TMainForm::AddTaskFile(const QString& Path, bool Checked)
{
    // Giving the list to the constructor appends the item and makes the list its owner.
    auto* Item = new QListWidgetItem(Path, lbTasks);
    // The plain path is kept apart from the visible text, which may get a note below. StoreGroup
    // reads the path from here, so the note never ends up in the group.
    Item->setData(Qt::UserRole, Path);
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    Item->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
    if (IsTaskFileMissing(Path)) {
        // Kept for when its disk is back; the main program reports it meanwhile.
        Item->setText(Path + QStringLiteral("  ") + Tr("(not found)"));
        Item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    }
    lbTasks->setCurrentItem(Item);
}

void TMainForm::bbAddTaskClick()
{
    const QString Start = Settings.LastDir.isEmpty() ? Setup.JobDir : Settings.LastDir;
    // File names are case-sensitive here: both spellings of the extension are offered.
    const QStringList Files = QFileDialog::getOpenFileNames(this, Tr("Select backup task"), Start,
        Tr("Backup tasks") + QStringLiteral(" (*.buj *.BUJ);;") + Tr("all")
            + QStringLiteral(" (*)"));
    for (const QString& File : Files)
        AddTaskFile(File);
    // A cancelled dialog returns no files and leaves the remembered directory alone.
    if (!Files.isEmpty())
        Settings.LastDir = QFileInfo(Files.last()).path();
}

void TMainForm::bbRemTaskClick()
{
    const int Row = lbTasks->currentRow();
    if (Row < 0)
        return;
    // Only the entry goes, and the job file stays on disk. takeItem hands the item over, so it is
    // deleted here.
    delete lbTasks->takeItem(Row);
    if (lbTasks->count() > 0)
        lbTasks->setCurrentRow(qMin(Row, lbTasks->count() - 1));
}

void TMainForm::UpBtnClick()
{
    const int Row = lbTasks->currentRow();
    // Covers both the top row and -1 for no selection.
    if (Row <= 0)
        return;
    // The same item is put back, so its path, check mark and note move with it.
    QListWidgetItem* Item = lbTasks->takeItem(Row);
    lbTasks->insertItem(Row - 1, Item);
    lbTasks->setCurrentRow(Row - 1);
}

void TMainForm::DownBtnClick()
{
    const int Row = lbTasks->currentRow();
    if (Row < 0 || Row + 1 >= lbTasks->count())
        return;
    QListWidgetItem* Item = lbTasks->takeItem(Row);
    // Once the item is out, the one below it has moved up to Row. Taking B at index 1 from A, B, C
    // leaves A, C, and inserting at 2 gives A, C, B.
    lbTasks->insertItem(Row + 1, Item);
    lbTasks->setCurrentRow(Row + 1);
}

// ---- Logs

void TMainForm::bbLogDirClick()
{
    QString Dir = edLogDir->text();
    // Climbs to the nearest directory that exists: /data/logs/new ends at /data when only that is
    // there. A path that is its own parent becomes empty, which keeps the loop from running
    // forever.
    while (!Dir.isEmpty() && !QFileInfo(Dir).isDir())
        Dir = QFileInfo(Dir).path() == Dir ? QString() : QFileInfo(Dir).path();
    if (Dir.isEmpty())
        Dir = Setup.SettingsFolder;
    if (ShowShellDirDialog(Tr("Select log directory"), false, false, Setup.SettingsFolder, Dir))
        edLogDir->setText(Dir);
}

void TMainForm::bbShowSvLogClick()
{
    // Brings the group's tasks in line with the visible rows, because the current row is used as a
    // task index below.
    StoreGroup();
    const int Row = lbTasks->currentRow();
    if (Row < 0 || TaskIndex < 0)
        return;
    const TTaskProperties& G = *Settings.Groups[size_t(TaskIndex)];
    QString Log = ResolveTaskLogName(G.TaskFile(Row), G.AltLogDir);
    // A name still starting with %dest% is not a path that can be opened from here.
    if (Log.isEmpty() || Log.startsWith(QLatin1String("%dest%"), Qt::CaseInsensitive)) {
        ErrorDialogAt(TopLeftPoint(bbShowSvLog), Tr("Log not available"));
        return;
    }
    // When the log is not there, the user can pick another one, starting in its directory or, if
    // that is gone too, in the settings folder.
    if (!QFileInfo(Log).isFile()) {
        const QString LogDir = QFileInfo(Log).path();
        const QString Start = QFileInfo(LogDir).isDir() ? LogDir : Setup.SettingsFolder;
        Log = QFileDialog::getOpenFileName(this, Tr("Select log file"), Start,
            Tr("Log files") + QStringLiteral(" (*.log);;") + Tr("all") + QStringLiteral(" (*)"));
        if (Log.isEmpty())
            return;
    }
    ShowLogViewer({Setup.ProgVersName, Log, QStringLiteral("Sorvane -"), std::nullopt, stModeless,
        TLogView().Buttons, SuiteSettings.PrinterSettings});
}

void TMainForm::bbShowLogClick()
{
    if (!QFileInfo::exists(Setup.LogName)) {
        ErrorDialogAt(TopLeftPoint(paSettings), Tr("Log file not found: ") + Setup.LogName);
        return;
    }
    ShowLogViewer({windowTitle(), Setup.LogName, QStringLiteral("Runwarden"), std::nullopt,
        stModeless, TLogView().Buttons, SuiteSettings.PrinterSettings});
}

// ---- Starting

TRunContext TMainForm::Context()
{
    // Holds what RunGroup and RunAsUserAndWait need from this window; the group or account is
    // passed to them separately. A fresh one is made for each run.
    TRunContext C;
    C.Interactive = true;
    C.SvPath = Setup.SvPath;
    C.AIniPath = Setup.AIniPath;
    C.ShowError = [](const QString& Text) { ErrorDialog(Text); };
    C.ShareDisplay = true;
    const QString Caption = windowTitle();
    C.AskPassword = [Caption](const QString& Prompt, QString& Password) {
        return AskPassword(Caption, Prompt, false, Password) == mrOk;
    };
    return C;
}

void TMainForm::bbStartClick()
{
    // The window still handles events while a run is waited for, so this can be reached a second
    // time before the first call returns.
    if (FRunning || IsWaiting() || TaskIndex < 0)
        return;
    StoreGroup();
    SaveSettings();
    // Checked after saving, so what was entered is kept even when nothing can be started.
    if (Setup.SvPath.isEmpty()) {
        ErrorDialog(Tr("\"%1\" not found on this system!").arg(MainProgramName));
        return;
    }
    // A copy: the window stays usable while the run waits.
    const TTaskProperties Group = *Settings.Groups[size_t(TaskIndex)];
    TRunContext C = Context();
    // Set around the call alone; closeEvent and the other start handlers test it. Leaving it set
    // would block the window for good.
    FRunning = true;
    bbStart->setEnabled(false);
    RunGroup(Group, C);
    bbStart->setEnabled(true);
    FRunning = false;
}

void TMainForm::lbTasksDblClick()
{
    if (FRunning || IsWaiting() || TaskIndex < 0)
        return;
    StoreGroup();
    const TTaskProperties Group = *Settings.Groups[size_t(TaskIndex)];
    if (Group.TaskCount() == 0) {
        ErrorDialog(NoTasksText());
        return;
    }
    // The group has at least one task and the rows match the tasks, so row 0 exists.
    if (lbTasks->currentRow() < 0)
        lbTasks->setCurrentRow(0);
    const QString Job = Group.TaskFile(lbTasks->currentRow());
    QString Pwd = Group.Pwd;
    // Root can switch to another account without its password, so only other users are asked.
    if (Pwd.isEmpty() && geteuid() != 0) {
        const QString Prompt =
            Tr("Enter the password for user \"%1\"\r\nto start the backup task \"%2\"")
                .arg(Group.User, QFileInfo(Job).fileName());
        if (AskPassword(windowTitle(), Prompt, false, Pwd) != mrOk)
            return;
    }
    TRunContext C = Context();
    QString Error;
    FRunning = true;
    const int Result =
        RunAsUserAndWait(Group.User, Pwd, Error, EditCommand(Group, Setup.SvPath, Job), C);
    FRunning = false;
    // This is a copy, possibly just typed in; the group's fixed password stays in UserPwd.
    WipeString(Pwd);
    if (Result != rsSuccess)
        ErrorDialog(Error);
}

void TMainForm::bbStartAppClick()
{
    if (FRunning || IsWaiting())
        return;
    StoreGroup();
    // The dialog works on copies, so another account chosen there does not change the group.
    QString User = edAccount->text().trimmed();
    QString Pwd = UserPwd;
    QString App;
    if (!FAppDialog->Execute(User, Pwd, App)) {
        WipeString(Pwd);
        return;
    }
    // Made on the heap because the object has to outlive this handler: it moves into FStartedApps
    // once the program runs.
    auto Started = std::make_unique<TStartedProcess>();
    Started->ShareDisplay = true;
    QString Error;
    if (!DefaultUserStarter().Start(User, Pwd, App, *Started, Error)) {
        ErrorDialogAt(TopLeftPoint(bbStartApp), AppStartErrorText(Error));
        return;
    }
    // Not waited for; only the login is, so that a refused password is reported here.
    FRunning = true;
    TWaitOptions Options;
    Options.CheckIntervalMs = 50;
    Options.TimeoutMs = 30000;
    // Ends when the start has gone through or the child process is gone, looking every 50 ms.
    // After 30 seconds it gives up waiting, and a child still running is watched like any other.
    WaitUntil(
        [&] { return AdvanceStart(*Started) || !Started->Process.child().isRunning(); }, Options);
    FRunning = false;
    if (!Started->DisplayProblem.isEmpty())
        ErrorDialogAt(TopLeftPoint(bbStartApp), Started->DisplayProblem);
    // A child that is gone already may be a short program that did its work or a failed start;
    // only the failure is reported.
    if (!Started->Process.child().isRunning()) {
        QString Text;
        const int Result = ProcessResult(*Started, 0, Text, true);
        if (Result == rsStartFailed)
            ErrorDialogAt(TopLeftPoint(bbStartApp), Text);
        return;
    }
    // Watched until it ends, when the display is taken back.
    FStartedApps.push_back(std::move(Started));
    // Timer and connection are made once. Connecting again for each program would run
    // PollStartedApps several times per tick.
    if (!FAppTimer) {
        FAppTimer = new QTimer(this);
        FAppTimer->setInterval(500);
        connect(FAppTimer, &QTimer::timeout, this, &TMainForm::PollStartedApps);
    }
    FAppTimer->start();
}

void TMainForm::PollStartedApps()
{
    // The loop head has no increment, because erase already returns the next element; advancing as
    // well would skip one.
    for (auto It = FStartedApps.begin(); It != FStartedApps.end();) {
        QString Text;
        // Any result but rsRunning ends the watch, whether the program succeeded or failed.
        if (CheckProcessResult(**It, 0, Text) == rsRunning)
            ++It;
        else
            It = FStartedApps.erase(It);
    }
    // The timer is kept for the next program, and bbStartAppClick starts it again.
    if (FStartedApps.empty() && FAppTimer)
        FAppTimer->stop();
}

// ---- Mail

void TMainForm::cbMailClick()
{
    // Switching mail on opens the settings, since it is of no use without a server and a
    // recipient. The dialog gets a copy with Enabled set, so a cancel leaves the stored settings
    // off and unchanged.
    if (cbMail->isChecked() && !Settings.Mail.Enabled) {
        TStarterMailData Data = Settings.Mail;
        Data.Enabled = true;
        if (MailDialog->Execute(Tr("Send mail on errors"), false, Data)) {
            Settings.Mail = Data;
            // Mail can be switched off again inside the dialog, so the box follows the result.
            cbMail->setChecked(Settings.Mail.Enabled);
        } else {
            cbMail->setChecked(false);
        }
        return;
    }
    // Switching off needs no dialog and keeps the other mail settings for the next time.
    Settings.Mail.Enabled = cbMail->isChecked();
}

void TMainForm::MailBtnClick()
{
    // The settings can be passed directly, because Execute changes them only on OK.
    if (MailDialog->Execute(Tr("Send mail on errors"), false, Settings.Mail))
        cbMail->setChecked(Settings.Mail.Enabled);
}

// ---- Tasks and shortcuts

QString TMainForm::OptionLine() const
{
    QString Line;
    if (!Setup.AIniPath.isEmpty())
        Line += OptionWithValue(QStringLiteral("ini"), Setup.AIniPath);
    Line += OptionWithNumber(QStringLiteral("logmode"), 1);
    return Line.trimmed();
}

QStringList TMainForm::GroupNames() const
{
    QStringList Names;
    for (const auto& G : Settings.Groups)
        Names << QuoteIfContains(G->Desc, QStringLiteral(" "));
    return Names;
}

void TMainForm::bbNewWinTaskClick()
{
    StoreGroup();
    // The wizard gets a plain pointer to this object. Declared first, it is destroyed after the
    // wizard.
    const std::unique_ptr<TWinTaskScheduler> Scheduler = OpenScheduler();
    if (!Scheduler)
        return;
    TShortcutDialog Options(this);
    QString Name;
    QString Line = OptionLine();
    if (!Options.Execute(Tr("Create Scheduled Task"), Tr("Name of task:"), false,
            GroupNames().join(QLatin1Char(',')), Name, Line, Tr("Next")))
        return;
    TTaskScheduleDialog Wizard(this);
    Wizard.InitTaskScheduler(Scheduler.get());
    // The wizard opens again, with the same name and line, for as long as it returns mrRetry; the
    // empty body is intended.
    while (Wizard.Execute(-1, paStarter, Setup.JobDir, Name, Line, false) == mrRetry) { }
}

void TMainForm::bbEditWinTaskClick()
{
    StoreGroup();
    const std::unique_ptr<TWinTaskScheduler> Scheduler = OpenScheduler();
    if (!Scheduler)
        return;
    TTaskScheduleDialog Wizard(this);
    Wizard.InitTaskScheduler(Scheduler.get());
    const QString Groups = GroupNames().join(QLatin1Char(','));
    // The question comes only after mrNo; a cancel or a finished edit ends here. A yes goes
    // through the whole creation path, which opens the scheduler on its own.
    if (Wizard.Execute(0, paStarter, Setup.JobDir, QString(), Groups, false) == mrNo
        && ConfirmDialog(Tr("No scheduled tasks using %1 found!\r\nCreate new task?")
                             .arg(QStringLiteral("Runwarden"))))
        bbNewWinTaskClick();
}

void TMainForm::bbDesktopClick()
{
    StoreGroup();
    TShortcutDialog Options(this);
    QString Name;
    QString Line = OptionLine();
    if (!Options.Execute(Tr("Create Desktop shortcut"), Tr("Name of shortcut:"), true,
            GroupNames().join(QLatin1Char(',')), Name, Line, Tr("OK")))
        return;
    TDesktopShortcutHooks Hooks;
    // Name is captured by reference, which is sound only because the hooks are used within this
    // function. The user is asked only when the shortcut already exists.
    Hooks.Confirm = [&Name](const QString&, bool Exists) {
        return !Exists || ConfirmDialog(Tr("Replace existing desktop shortcut \"%1\"?").arg(Name));
    };
    Hooks.ShowError = [](const QString& Text) { ErrorDialog(Text); };
    CreateDesktopShortcut({Name, ProgramFile, QString(), 0, Line, ProgramDir, Name, false}, Hooks);
}

void TMainForm::bbInfoClick()
{
    InfoDialogAt(TopLeftPoint(paSettings), BuildAboutText(Setup.SvPath, QString(), 3));
}

void TMainForm::bbHelpClick()
{
    ShowHelpTopic(QStringLiteral("sv-starter.html"));
}
