// Nestkeep's main window: start-up, settings, the first display, closing, and the controls
// that edit the backup settings.

#include "apps/nestkeep/NestkeepMain.h"
#include "common/DamagedSettings.h"
#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/JobFiles.h"
#include "common/LangUtils.h"
#include "common/PathUtils.h"
#include "common/ProgramStart.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "common/WinExecute.h"
#include "common/WinUtils.h"
#include "dialogs/CheckBoxes.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PhDlg.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowFilesDlg.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/BuildInfo.h"
#include "platform/Translation.h"
#include "schedule/BuMailDlg.h"
#include "schedule/TaskSchedDlg.h"
#include "schedule/WinTask.h"
#include "schedule/mMailer10.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>

namespace {

// Puts the label in column 0 and the field in column 1 of the row, leaving column 2 free for the
// caller's buttons. The buddy link lets a shortcut key in the label's text move the focus to the
// field. Both widgets belong to Parent, so the caller must not delete the returned field.
QLineEdit* LabelledEdit(
    const QString& Caption, bool ReadOnly, QWidget* Parent, QGridLayout* Grid, int Row)
{
    auto* label = new QLabel(Caption, Parent);
    auto* edit = new QLineEdit(Parent);
    edit->setReadOnly(ReadOnly);
    label->setBuddy(edit);
    Grid->addWidget(label, Row, 0);
    Grid->addWidget(edit, Row, 1);
    return edit;
}

}  // namespace

TMainForm::TMainForm(const QStringList& Args, QWidget* parent) : QMainWindow(parent)
{
    // The window asks its questions through these hooks, so they are set first. BuildForm must
    // then create the controls before LoadNestkeepSetup works on the window, and FormCreate comes
    // last because it copies the loaded Config into those controls.
    Ask.BrowseFolder = [](const QString& Title, const QString& HomeDir, QString& Dir) {
        return ShowShellDirDialog(Title, false, false, HomeDir, Dir);
    };
    Ask.SelectOption = [](const QString& Title, const QString& Text, const QStringList& Buttons,
                           const QString& Option, int PreSelection) {
        return SelectOption(
            Title, Text, mtConfirmation, TFontStyles(), Buttons, Option, 0, PreSelection);
    };
    Ask.NewPassword = [this](const QString& Title, QString& Pwd) {
        TNewPwdDialog dialog(this);
        dialog.SetLimitBytes(true);
        // The job stores at most this much; a longer text is refused at the entry, never cut.
        dialog.LimitLength(MaxCryptPasswordLength,
            TryFormat(Tr("At most %d characters"), {MaxCryptPasswordLength}));
        return dialog.Execute(DialogPos(), Title, Pwd, true, false, 8);
    };
    // The mailer is looked up when the hook is called, not when it is set: at this point mMailer
    // has not been created yet.
    Ask.EditMail = [this](TMailData& Data, int& Mode) {
        return ShowMailDialog(mMailer.get(), gbMail->title(), Data, Mode);
    };
    Ask.EditList = [this](const QString& Title, QString& CommaText) {
        // The dialog edits a list while the window keeps comma text: "a,b" is shown as two entries
        // and joined again afterwards. On cancel the function returns before the join, so the
        // caller's text stays as it was.
        QStringList items = SplitCommaText(CommaText);
        QString text;
        if (!SelectFromList(mapToGlobal(rect().topRight()), Title, Tr("Filter expressions:"),
                QString(), TSelectOptions {soEdit, soDelAll, soNoConfirm}, 1, tcNone, QString(),
                items, text))
            return false;
        CommaText = items.join(QLatin1Char(','));
        return true;
    };
    BuildForm();
    LoadNestkeepSetup(Args, *this);
    FormCreate();
}

TMainForm::~TMainForm()
{
    // The dialog may have been given a raw pointer to the scheduler, so it goes first, whatever
    // the order in which the members are declared.
    FWizard.reset();
}

// ---- The form ----

void TMainForm::BuildForm()
{
    // Widgets get a parent when they are made and layouts are nested, so Qt deletes them with the
    // window and the members are plain pointers. DialogPos and ApplyConfig use these controls and
    // need this method to have run.
    setWindowTitle(Tr("Backup and restore Thunderbird mail data"));
    auto* central = new QWidget(this);
    auto* main = new QVBoxLayout(central);

    pnTop = new QWidget(central);
    auto* top = new QGridLayout(pnTop);
    top->setContentsMargins(0, 0, 0, 0);
    // The profile and the mail folder are read-only and change only through code; the backup
    // folder below can be typed in.
    leProfile = LabelledEdit(Tr("Mail profile"), true, pnTop, top, 0);
    bbProfile = new QPushButton(QStringLiteral("..."), pnTop);
    bbProfile->setToolTip(Tr("Select Thunderbird profile"));
    top->addWidget(bbProfile, 0, 2, Qt::AlignLeft);
    leMailDir = LabelledEdit(Tr("Mail directory"), true, pnTop, top, 1);
    bbShowFiles = new QPushButton(QStringLiteral("..."), pnTop);
    bbShowFiles->setToolTip(Tr("Show files"));
    top->addWidget(bbShowFiles, 1, 2, Qt::AlignLeft);
    leBackupDir = LabelledEdit(Tr("Backup directory"), false, pnTop, top, 2);
    // The three buttons share one grid cell through their own layout, so the rows above need no
    // extra columns.
    auto* destButtons = new QHBoxLayout;
    btDest = new QPushButton(QStringLiteral("..."), pnTop);
    btDest->setToolTip(Tr("Select backup directory"));
    btnVolume = new QPushButton(Tr("Volume"), pnTop);
    btnVolume->setToolTip(Tr("Use volume name instead of drive letter"));
    btnPlaceholder = new QPushButton(QStringLiteral("%"), pnTop);
    btnPlaceholder->setToolTip(Tr("Insert placeholder"));
    destButtons->addWidget(btDest);
    destButtons->addWidget(btnVolume);
    destButtons->addWidget(btnPlaceholder);
    top->addLayout(destButtons, 2, 2);
    // The fields take the width; the buttons keep theirs.
    top->setColumnStretch(1, 1);
    main->addWidget(pnTop);

    pcOptions = new QTabWidget(central);
    // Settings: encryption, log, synchronisation, compression, calendar.
    tsSettings = new QWidget(pcOptions);
    auto* settings = new QVBoxLayout(tsSettings);
    gbEncrypt = new TCheckGroupBox(Tr("Encrypt files"), tsSettings);
    auto* encrypt = new QHBoxLayout(gbEncrypt);
    cbFixPwd = new QCheckBox(Tr("Use fixed password"), gbEncrypt);
    btnCryptPassword = new QPushButton(Tr("Password"), gbEncrypt);
    btnCryptPassword->setToolTip(Tr("Enter fixed password for this task"));
    encrypt->addWidget(cbFixPwd);
    encrypt->addWidget(btnCryptPassword);
    encrypt->addStretch();
    settings->addWidget(gbEncrypt);
    rgLog = new QGroupBox(Tr("Log file"), tsSettings);
    auto* log = new QHBoxLayout(rgLog);
    // Radio buttons with the same parent exclude each other. Checking one here means the group
    // never starts without a choice, and LogIndex can derive its answer from the other button
    // alone.
    rbLogShort = new QRadioButton(Tr("Short"), rgLog);
    rbLogLong = new QRadioButton(Tr("Long"), rgLog);
    rbLogShort->setChecked(true);
    log->addWidget(rbLogShort);
    log->addWidget(rbLogLong);
    log->addStretch();
    settings->addWidget(rgLog);
    cbSync = new QCheckBox(Tr("Synchronize backup directory"), tsSettings);
    cbSyncRecycle = new QCheckBox(Tr("Use Recycle Bin"), tsSettings);
    // Matches the unchecked synchronisation box; cbSyncClick enables it when synchronisation is
    // turned on.
    cbSyncRecycle->setEnabled(false);
    cbNoComp = new QCheckBox(Tr("No compression"), tsSettings);
    cbCalendar = new QCheckBox(Tr("Include calendar data"), tsSettings);
    for (QWidget* w : {static_cast<QWidget*>(cbSync), static_cast<QWidget*>(cbSyncRecycle),
             static_cast<QWidget*>(cbNoComp), static_cast<QWidget*>(cbCalendar)})
        settings->addWidget(w);
    settings->addStretch();
    pcOptions->addTab(tsSettings, Tr("Settings"));
    // Options: the mail report.
    tsOptions = new QWidget(pcOptions);
    auto* options = new QVBoxLayout(tsOptions);
    gbMail = new QGroupBox(Tr("Backup mail data"), tsOptions);
    auto* mail = new QHBoxLayout(gbMail);
    cbMail = new QCheckBox(Tr("Send mail after backup"), gbMail);
    MailBtn = new QPushButton(Tr("Edit"), gbMail);
    MailBtn->setToolTip(Tr("Settings for automatic E-Mail delivery after backup"));
    mail->addWidget(cbMail);
    mail->addWidget(MailBtn);
    mail->addStretch();
    options->addWidget(gbMail);
    options->addStretch();
    pcOptions->addTab(tsOptions, Tr("Options"));
    // Status window.
    tsStatus = new QWidget(pcOptions);
    auto* status = new QVBoxLayout(tsStatus);
    cbxStatus = new QComboBox(tsStatus);
    // The position of an entry is its meaning: the index is stored in the config and passed to
    // StatusModeHasDelay. Reordering the items would change what a stored number selects.
    for (const QString& item : StatusWindowItems())
        cbxStatus->addItem(QLatin1Char(' ') + item);
    status->addWidget(cbxStatus);
    paStat = new QWidget(tsStatus);
    auto* stat = new QHBoxLayout(paStat);
    stat->setContentsMargins(0, 0, 0, 0);
    stat->addWidget(new QLabel(Tr("Status display time:"), paStat));
    reWait = new QSpinBox(paStat);
    // The spin box clamps values set by code as well, so a stored wait time of 0 becomes 1 and one
    // of 120 becomes 99.
    reWait->setRange(1, 99);
    reWait->setValue(5);
    stat->addWidget(reWait);
    stat->addWidget(new QLabel(Tr("s"), paStat));
    stat->addStretch();
    status->addWidget(paStat);
    cbStatusOnTop = new QCheckBox(Tr("Show always on top"), tsStatus);
    status->addWidget(cbStatusOnTop);
    status->addStretch();
    pcOptions->addTab(tsStatus, Tr("Status window"));
    // Selections: excluded files and types.
    tsSelection = new QWidget(pcOptions);
    auto* selection = new QGridLayout(tsSelection);
    auto* laFiles = new QLabel(Tr("Excluded files"), tsSelection);
    auto* laTypes = new QLabel(Tr("Excluded file types"), tsSelection);
    lbExcludedFiles = new QListWidget(tsSelection);
    lbExcludedTypes = new QListWidget(tsSelection);
    laFiles->setBuddy(lbExcludedFiles);
    laTypes->setBuddy(lbExcludedTypes);
    bbEditFiles = new QPushButton(Tr("Edit"), tsSelection);
    bbEditFiles->setToolTip(Tr("Edit list of files to be excluded"));
    bbEditTypes = new QPushButton(Tr("Edit"), tsSelection);
    bbEditTypes->setToolTip(Tr("Edit list of file types to be excluded"));
    selection->addWidget(laFiles, 0, 0);
    selection->addWidget(laTypes, 0, 1);
    selection->addWidget(lbExcludedFiles, 1, 0);
    selection->addWidget(lbExcludedTypes, 1, 1);
    selection->addWidget(bbEditFiles, 2, 0);
    selection->addWidget(bbEditTypes, 2, 1);
    pcOptions->addTab(tsSelection, Tr("Selections"));
    // The stretch factor gives the spare height to the tabs, so the fields above and the buttons
    // below keep theirs.
    main->addWidget(pcOptions, 1);

    auto* buttons = new QHBoxLayout;
    bbBackup = new QPushButton(Tr("Start backup"), central);
    bbRestore = new QPushButton(Tr("Start restore"), central);
    bbInfo = new QPushButton(Tr("Info"), central);
    bbInfo->setToolTip(Tr("Info about the program"));
    bbHelp = new QPushButton(Tr("Help"), central);
    bbHelp->setToolTip(Tr("Program help"));
    bbQuit = new QPushButton(Tr("Quit"), central);
    bbQuit->setToolTip(Tr("Quit program and save settings"));
    bbMove = new QPushButton(Tr("Move mail data"), central);
    bbMove->setToolTip(Tr("Move mail data to a different location"));
    bbShowLog = new QPushButton(Tr("Log"), central);
    bbShowLog->setToolTip(Tr("Show backup log file"));
    bbWinTask = new QPushButton(Tr("Task"), central);
    bbWinTask->setToolTip(Tr("Create Scheduled Task"));
    bbBackupShortcut = new QPushButton(Tr("Shortcut"), central);
    bbBackupShortcut->setToolTip(Tr("Create Desktop shortcut to start backup"));
    bbBackup->setDefault(true);
    // Two rows: in one the window was wider than an 800 px screen.
    for (QPushButton* b : {bbBackup, bbRestore, bbMove})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(bbQuit);
    main->addLayout(buttons);
    auto* moreButtons = new QHBoxLayout;
    for (QPushButton* b : {bbShowLog, bbWinTask, bbBackupShortcut, bbInfo, bbHelp})
        moreButtons->addWidget(b);
    moreButtons->addStretch();
    main->addLayout(moreButtons);
    laProg = new QLabel(central);
    main->addWidget(laProg);
    setCentralWidget(central);

    // Object names let findChild and style sheets reach a control. The table copies the pointers,
    // so it must come after the last control has been created; a new control needs its own row
    // here.
    const std::pair<QObject*, const char*> named[] = {
        {leMailDir, "leMailDir"},
        {leBackupDir, "leBackupDir"},
        {leProfile, "leProfile"},
        {bbProfile, "bbProfile"},
        {btDest, "btDest"},
        {btnVolume, "btnVolume"},
        {btnPlaceholder, "btnPlaceholder"},
        {pcOptions, "pcOptions"},
        {tsSettings, "tsSettings"},
        {tsOptions, "tsOptions"},
        {tsStatus, "tsStatus"},
        {tsSelection, "tsSelection"},
        {gbEncrypt, "gbEncrypt"},
        {cbFixPwd, "cbFixPwd"},
        {btnCryptPassword, "btnCryptPassword"},
        {rgLog, "rgLog"},
        {rbLogShort, "rbLogShort"},
        {rbLogLong, "rbLogLong"},
        {cbSync, "cbSync"},
        {cbSyncRecycle, "cbSyncRecycle"},
        {gbMail, "gbMail"},
        {cbMail, "cbMail"},
        {MailBtn, "MailBtn"},
        {cbNoComp, "cbNoComp"},
        {cbxStatus, "cbxStatus"},
        {paStat, "paStat"},
        {reWait, "reWait"},
        {cbStatusOnTop, "cbStatusOnTop"},
        {lbExcludedFiles, "lbExcludedFiles"},
        {bbEditFiles, "bbEditFiles"},
        {lbExcludedTypes, "lbExcludedTypes"},
        {bbEditTypes, "bbEditTypes"},
        {cbCalendar, "cbCalendar"},
        {bbBackup, "bbBackup"},
        {bbRestore, "bbRestore"},
        {bbShowFiles, "bbShowFiles"},
        {bbMove, "bbMove"},
        {bbShowLog, "bbShowLog"},
        {bbWinTask, "bbWinTask"},
        {bbBackupShortcut, "bbBackupShortcut"},
        {bbInfo, "bbInfo"},
        {bbHelp, "bbHelp"},
        {bbQuit, "bbQuit"},
        {laProg, "laProg"},
    };
    for (const auto& [control, name] : named)
        control->setObjectName(QLatin1String(name));

    // Qt emits clicked for the user's action but not for setChecked, so filling the boxes from
    // code does not run these handlers. Code that wants the same effect must call the handler
    // itself, as MailBtnClick does. With the window as context object, the connections end when it
    // is destroyed.
    connect(bbBackup, &QPushButton::clicked, this, [this] { bbBackupClick(); });
    connect(bbRestore, &QPushButton::clicked, this, [this] { bbRestoreClick(); });
    connect(bbQuit, &QPushButton::clicked, this, [this] { bbQuitClick(); });
    connect(bbHelp, &QPushButton::clicked, this, [this] { bbHelpClick(); });
    connect(bbInfo, &QPushButton::clicked, this, [this] { bbInfoClick(); });
    connect(bbMove, &QPushButton::clicked, this, [this] { bbMoveClick(); });
    connect(bbShowLog, &QPushButton::clicked, this, [this] { bbShowLogClick(); });
    connect(bbWinTask, &QPushButton::clicked, this, [this] { bbWinTaskClick(); });
    connect(bbBackupShortcut, &QPushButton::clicked, this, [this] { bbBackupShortcutClick(); });
    connect(bbProfile, &QPushButton::clicked, this, [this] { bbProfileClick(); });
    connect(bbShowFiles, &QPushButton::clicked, this, [this] { bbShowFilesClick(); });
    // textEdited is not emitted by setText. Code that sets the field that way has to update
    // DestDir and RealDir itself.
    connect(leBackupDir, &QLineEdit::textEdited, this, [this] { leBackupDirChange(); });
    connect(btDest, &QPushButton::clicked, this, [this] { btDestClick(); });
    connect(btnVolume, &QPushButton::clicked, this, [this] { btnVolumeClick(); });
    connect(btnPlaceholder, &QPushButton::clicked, this, [this] { btnPlaceholderClick(); });
    connect(gbEncrypt, &QGroupBox::clicked, this, [this] { gbEncryptClick(); });
    connect(cbFixPwd, &QCheckBox::clicked, this, [this] { cbFixPwdClick(); });
    connect(btnCryptPassword, &QPushButton::clicked, this, [this] { btnCryptPasswordClick(); });
    connect(cbMail, &QCheckBox::clicked, this, [this] { cbMailClick(); });
    connect(MailBtn, &QPushButton::clicked, this, [this] { MailBtnClick(); });
    connect(cbSync, &QCheckBox::clicked, this, [this] { cbSyncClick(); });
    // The boxes and radio buttons from here on have no dependent controls, so their click only
    // marks the job as changed.
    connect(cbSyncRecycle, &QCheckBox::clicked, this, [this] { SetChanged(); });
    connect(cbNoComp, &QCheckBox::clicked, this, [this] { SetChanged(); });
    connect(cbCalendar, &QCheckBox::clicked, this, [this] { SetChanged(); });
    connect(rbLogShort, &QRadioButton::clicked, this, [this] { SetChanged(); });
    connect(rbLogLong, &QRadioButton::clicked, this, [this] { SetChanged(); });
    // Unlike clicked, this signal also comes when code changes the index. The handler therefore
    // only shows or hides the delay and does not mark the job as changed.
    connect(cbxStatus, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        [this] { cbxStatusCloseUp(); });
    connect(bbEditFiles, &QPushButton::clicked, this, [this] { bbEditFilesClick(); });
    connect(bbEditTypes, &QPushButton::clicked, this, [this] { bbEditTypesClick(); });
}

QPoint TMainForm::DialogPos() const
{
    // Takes the lower left corner of the top panel in screen coordinates, then goes 20 to the
    // right and 5 up: a corner at (100, 200) gives (120, 195). It is worked out on each call, so
    // dialogs follow a window that was moved.
    const QPoint corner = pnTop->mapToGlobal(QPoint(0, pnTop->height()));
    return corner + QPoint(20, -5);
}

int TMainForm::LogIndex() const
{
    // 0 stands for the short log and 1 for the long one, the same numbers that SetLogIndex takes.
    return rbLogLong->isChecked() ? 1 : 0;
}

// Any index other than 1 selects the short log, so an unexpected value such as 2 still leaves a
// valid choice.
void TMainForm::SetLogIndex(int Index)
{
    (Index == 1 ? rbLogLong : rbLogShort)->setChecked(true);
}

// ---- Start-up ----

void TMainForm::FormCreate()
{
    // Config must already be loaded, which the constructor sees to before it calls this method.
    ApplyConfig();
    // The log viewer prints with the suite's printer settings.
    LoadPrinterSettings(SvIniName, QStringLiteral("Printer"), SuiteSettings.PrinterSettings);
    // The build and the installation keep the TLS files in share/sorvane, not beside the
    // program.
    mMailer = std::make_unique<TmMailer>(nullptr, MailCertificateFolder(),
        QLatin1String(MailRootCertName), QLatin1String(MailCertName), QLatin1String(MailKeyName),
        QLatin1String(MailKeyPassword));
    mMailer->ContentType = ctUtf8;
    // The status is kept beside the scheduler: a negative value keeps bbWinTaskClick from passing
    // the scheduler on, and ManageProfileTask turns the status into the message for the user.
    TaskSchedStatus = OpenTaskScheduler(TaskScheduler);
    StartMainForm(UseDarkMode);
    SetStaticTabStops(this, ScreenReaderActive);
    SayDamagedSettings(SettingsProblem);
}

void TMainForm::ApplyConfig()
{
    const TNestkeepConfig& c = Config;
    // The position counts only if both coordinates are stored; otherwise the window is not moved.
    // It is fitted to the work area only with a single screen, so with several it stays where it
    // was stored.
    if (c.Left && c.Top) {
        move(*c.Left, *c.Top);
        if (QGuiApplication::screens().size() == 1)
            FitFormToWorkArea(this);
    }
    cbCalendar->setChecked(c.BackupCalendar);
    reWait->setValue(c.WaitTime);
    cbxStatus->setCurrentIndex(c.StatusWindow);
    // Called directly because setting an index that is already current emits no signal: with a
    // stored 0 the delay field would otherwise keep its first visibility.
    cbxStatusCloseUp();
}

bool TMainForm::CheckStartConditions()
{
    // An empty text means that the program may start; any other text is the reason shown to the
    // user.
    const QString failure = StartConditionFailure();
    if (failure.isEmpty())
        return true;
    ShowStartMessage(failure);
    return false;
}

void TMainForm::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    // Qt sends a show event each time the window is shown again after being hidden, but the
    // start-up questions must come only once.
    if (!FShown) {
        FShown = true;
        // After the window is on screen, so that the first questions have it as their parent.
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

void TMainForm::FormShow()
{
    SetShellDirIni(IniName, QStringLiteral("Directories"));
    LoginUserName = GetLoginName();
    laProg->setText(TitleWithVersion(3) + QLatin1Char('\n') + UserNameText());
    // Before the profile is shown: a move cut short may change where it is.
    for (const QString& text : RecoverInterruptedWork())
        InfoDialogAt(DialogPos(), text);
    // FReady is still false on the early exits here, so closeEvent does not try to save a job that
    // the form has not read yet. The config is still written.
    if (!CheckStartConditions()) {
        close();
        return;
    }
    // Without a stored destination the user must choose one, or the program ends. DestDir keeps
    // the path as entered, RealDir the path it resolves to; a folder picked from the dialog serves
    // as both.
    if (DestDir.isEmpty()) {
        QString dir = UserPath;
        if (!Ask.BrowseFolder(Tr("Select destination directory"), UserPath, dir)) {
            close();
            return;
        }
        DestDir = dir;
        RealDir = dir;
    }
    leBackupDir->setText(DestDir);
    // A remembered profile may no longer be in the list, so it is checked as well as an empty one.
    // Cancelling the choice closes the window, because the steps below need a profile.
    if (MailProfile.isEmpty() || !ProfileListed(MailProfile)) {
        if (!PickProfile(MailProfile)) {
            close();
            return;
        }
    }
    UpdateProfileFields();
    ShowExcludedLists();
    pcOptions->setCurrentIndex(0);
    ReadJobIntoForm(BuTaskName);
    // Set last: from here on closeEvent may save the job, since the form now holds what was read
    // from it.
    FReady = true;
}

void TMainForm::ShowExcludedLists()
{
    // Both lists are cleared first, because this also runs after each edit and addItems would
    // otherwise append to the old entries.
    lbExcludedFiles->clear();
    lbExcludedFiles->addItems(SplitCommaText(ExcludedFiles));
    lbExcludedTypes->clear();
    lbExcludedTypes->addItems(SplitCommaText(ExcludedTypes));
}

// ---- Closing ----

void TMainForm::bbQuitClick()
{
    close();
}

void TMainForm::closeEvent(QCloseEvent* Event)
{
    // A run in progress is waited for in this window's event loop: it must end first.
    if (FRunning || IsWaitingForProcess()) {
        // Ignoring the event keeps the window open; the user can close it again once the run is
        // over.
        Event->ignore();
        return;
    }
    // However the window is closed, changed job settings are written; a failed save keeps
    // them marked changed, and the user decides whether to quit without them.
    if (Changed && FReady && !SaveJob(BuTaskName)
        && !ConfirmDialogAt(
            DialogPos(), Tr("The backup task could not be saved.\r\nQuit anyway?"), mbNo)) {
        Event->ignore();
        return;
    }
    // Runs only after the checks above have let the window go, so a refused close does not set
    // FClosing or write the config.
    FormClose();
    QMainWindow::closeEvent(Event);
}

void TMainForm::FormClose()
{
    // Lets the config be written once, even if another close event arrives.
    if (FClosing)
        return;
    FClosing = true;
    WriteConfig();
}

void TMainForm::WriteConfig()
{
    TNestkeepConfig& c = Config;
    // The window's present values go into Config first and from there to the file, so both hold
    // the same state.
    c.Top = pos().y();
    c.Left = pos().x();
    // Stores the text as entered, not RealDir, so a volume name is not replaced by the drive it
    // resolves to today.
    c.BackupDirectory = DestDir;
    c.MailProfile = MailProfile;
    c.BackupCalendar = cbCalendar->isChecked();
    c.WaitTime = reWait->value();
    c.StatusWindow = cbxStatus->currentIndex();
    c.ExcludedFiles = ExcludedFiles;
    c.ExcludedTypes = ExcludedTypes;
    // Errors are shown and not passed on, so a settings file that cannot be written does not keep
    // the window from closing and no exception leaves the event handler.
    try {
        std::unique_ptr<TUnicodeIniFile> ini = TUnicodeIniFile::CreateForWrite(IniName);
        ini->WriteProgramInfo(QStringLiteral("Program"), ProgVersName);
        ini->WriteProgramInfo(
            QStringLiteral("Version"), ProgVersionText(4, QStringLiteral("0.0.0.0")));
        WriteNestkeepConfig(*ini, c);
        ini->UpdateFile();
    } catch (const EIniFileError& e) {
        ErrorDialog(e.Message());
    } catch (const std::exception& e) {
        ErrorDialog(QString::fromLocal8Bit(e.what()));
    }
}

// ---- Keys and help ----

void TMainForm::keyPressEvent(QKeyEvent* Event)
{
    // Hint keys come first, then F1; other keys must reach the base class or Qt's own handling of
    // them would be lost.
    if (HandleHintKey(Event))
        return;
    if (Event->key() == Qt::Key_F1) {
        bbHelpClick();
        return;
    }
    QMainWindow::keyPressEvent(Event);
}

void TMainForm::bbHelpClick()
{
    ShowHelpTopic(QStringLiteral("sv-nestkeep.html"));
}

// ---- Destination ----

void TMainForm::leBackupDirChange()
{
    DestDir = leBackupDir->text();
    // No retry question per typed character: a missing volume is reported when it is used.
    RealDir = ResolveVolumePath(DestDir, false);
    SetChanged();
}

void TMainForm::btDestClick()
{
    // Browsing starts from the part of the current path that CutUnresolvedPath leaves. On cancel
    // only this local copy is lost and the fields stay as they are.
    QString dir = CutUnresolvedPath(RealDir);
    if (!Ask.BrowseFolder(Tr("Select destination directory"), UserPath, dir))
        return;
    RealDir = dir;
    DestDir = dir;
    // setText does not run leBackupDirChange, so both paths are set by hand here.
    leBackupDir->setText(dir);
    SetChanged();
}

void TMainForm::btnVolumeClick()
{
    // An empty result means there is no volume form for this path, and the field stays untouched.
    // Otherwise DestDir keeps the volume form while RealDir gets the path it resolves to now.
    const QString path = MakeVolumePath(leBackupDir->text());
    if (path.isEmpty())
        return;
    leBackupDir->setText(path);
    DestDir = path;
    RealDir = ResolveVolumePath(path, false);
    SetChanged();
}

void TMainForm::btnPlaceholderClick()
{
    const QString choice = InsertPlaceholder(
        btnPlaceholder->mapToGlobal(QPoint(btnPlaceholder->width(), btnPlaceholder->height())),
        ptTime, QString());
    // The volume name is taken from the drive of the mail folder, so the placeholder is refused
    // when that drive gives no label. The comparison ignores case.
    if (choice.compare(QLatin1String("%volume%"), Qt::CaseInsensitive) == 0
        && VolumeLabelOfPath(MailDir).isEmpty()) {
        ShowStartMessage(Tr("Placeholder for volume name is only available for source "
                            "directories on same drive!"));
        return;
    }
    // The focus returns to the field even if nothing was chosen, so the user can go on typing.
    leBackupDir->setFocus();
    if (choice.isEmpty())
        return;
    // The choice goes in at the cursor and replaces any selected text. The change handler then
    // takes the whole new text over into DestDir and RealDir.
    leBackupDir->insert(choice);
    leBackupDirChange();
}

// ---- Encryption ----

void TMainForm::gbEncryptClick()
{
    // While a job is being read the form is set from code, and that must not count as a change by
    // the user.
    if (FLoading)
        return;
    const bool on = gbEncrypt->isChecked();
    cbFixPwd->setEnabled(on);
    // Only mode 0 is raised to 1; a mode that is already set, such as 2, is kept. Switching
    // encryption off leaves CryptMode alone here.
    if (on && CryptMode == 0)
        CryptMode = 1;
    // The password button needs both boxes: encryption on and a fixed password wanted.
    btnCryptPassword->setEnabled(on && cbFixPwd->isChecked());
    SetChanged();
}

void TMainForm::cbFixPwdClick()
{
    if (FLoading)
        return;
    QString pwd;
    if (cbFixPwd->isChecked()) {
        // Cancelling takes the check mark back, so the box is never left on without a password
        // having been entered. The text is then empty, just as when the user unchecks the box, and
        // SetCryptPwd replaces the former password with it.
        if (!Ask.NewPassword(Tr("File encryption"), pwd)) {
            const QSignalBlocker block(cbFixPwd);
            cbFixPwd->setChecked(false);
            pwd.clear();
        }
    }
    SetCryptPwd(pwd);
    // The local copy is overwritten as soon as it has been handed over, so the plain password does
    // not linger in this string.
    WipeString(pwd);
    btnCryptPassword->setEnabled(cbFixPwd->isChecked() && gbEncrypt->isChecked());
    SetChanged();
}

void TMainForm::btnCryptPasswordClick()
{
    QString pwd;
    // Cancelling here keeps the former password, unlike in cbFixPwdClick, where it is dropped.
    if (Ask.NewPassword(Tr("File encryption"), pwd)) {
        SetCryptPwd(pwd);
        SetChanged();
    }
    WipeString(pwd);
}

// ---- Mail report ----

void TMainForm::cbMailClick()
{
    // Only the user's click: reading a job sets the box without opening a dialog.
    if (FLoading)
        return;
    // The report is turned on only if the box has just been checked while the mode is still
    // mmNone. In the other cases it is turned off and the box cleared to match.
    if (!cbMail->isChecked() || MailMode != mmNone) {
        MailMode = mmNone;
        const QSignalBlocker block(cbMail);
        cbMail->setChecked(false);
    } else {
        // The dialog starts with mmAlways. If it is cancelled the mode is mmNone, and the box is
        // cleared again below, so box and mode agree.
        int mode = mmAlways;
        if (Ask.EditMail(*MailData, mode))
            MailMode = mode;
        else
            MailMode = mmNone;
        const QSignalBlocker block(cbMail);
        cbMail->setChecked(MailMode != mmNone);
    }
    SetChanged();
}

void TMainForm::MailBtnClick()
{
    if (!cbMail->isChecked()) {
        // setChecked emits no clicked signal, so the handler is called directly. It opens the same
        // dialog and sets mode and box, which leaves nothing more to do here.
        cbMail->setChecked(true);
        cbMailClick();
        return;
    }
    // The dialog gets a copy of the mode, so cancelling leaves MailMode unchanged and the job
    // unmarked. If it returns mmNone, the box is cleared too.
    int mode = MailMode;
    if (Ask.EditMail(*MailData, mode)) {
        MailMode = mode;
        const QSignalBlocker block(cbMail);
        cbMail->setChecked(MailMode != mmNone);
        SetChanged();
    }
}

// ---- Synchronisation and status ----

void TMainForm::cbSyncClick()
{
    SyncMode = cbSync->isChecked() ? 1 : 0;
    // The Recycle Bin option only makes sense with synchronisation. Turning that off also clears
    // the option, so a disabled box does not keep a hidden check mark.
    cbSyncRecycle->setEnabled(SyncMode == 1);
    if (SyncMode == 0)
        cbSyncRecycle->setChecked(false);
    SetChanged();
}

void TMainForm::SetChanged()
{
    // Reading a job may set controls whose handlers end up here; without this test, loading alone
    // would make closeEvent save the job.
    if (!FLoading)
        Changed = true;
}

void TMainForm::cbxStatusCloseUp()
{
    paStat->setVisible(StatusModeHasDelay(cbxStatus->currentIndex()));
}

// ---- Excluded lists and tools ----

bool TMainForm::EditFilterList(const QString& Caption, QString& CommaList)
{
    // The dialog edits a copy, so cancelling leaves the list as it was.
    QString list = CommaList;
    if (!Ask.EditList(Caption, list))
        return false;
    // CommaList refers to ExcludedFiles or ExcludedTypes itself. It must be assigned before the
    // refresh, because ShowExcludedLists reads those members.
    CommaList = list;
    ShowExcludedLists();
    return true;
}

void TMainForm::bbEditFilesClick()
{
    EditFilterList(Tr("Excluded files"), ExcludedFiles);
}

void TMainForm::bbEditTypesClick()
{
    EditFilterList(Tr("Excluded file types"), ExcludedTypes);
}

void TMainForm::bbShowFilesClick()
{
    if (!MailDir.isEmpty())
        ShowDirectoryFiles(Tr("Mail profile") + QStringLiteral(": ") + leProfile->text(), MailDir);
}

void TMainForm::bbInfoClick()
{
    InfoDialogAt(bbInfo->mapToGlobal(QPoint(30, 0)), BuildAboutText(SvPath, ProgVersDate, 3));
}

// ---- The backup job and the window ----

void TMainForm::SetRunning(bool On)
{
    // The flag is needed besides the disabled buttons: the window can still be closed from its
    // title bar, and closeEvent refuses that while FRunning is set.
    FRunning = On;
    // Disabling the tabs and the top panel also blocks the controls inside them. When they are
    // enabled again, Qt keeps those disabled that were switched off on their own, such as the
    // password button. Log, Info and Help are left out and stay usable during a run.
    for (QWidget* w : std::initializer_list<QWidget*> {bbBackup, bbRestore, bbMove, bbWinTask,
             bbBackupShortcut, bbProfile, bbQuit, pcOptions, pnTop})
        w->setEnabled(!On);
}
