#pragma once

// Nestkeep's main window: built on the start-up state (NestkeepRun.h), it wires the rules
// and the runs to its controls (NestkeepMainForm.cpp), the backup and restore buttons
// (NestkeepMainRun.cpp), the profile choice (NestkeepMainProfiles.cpp) and the remaining
// actions (NestkeepMainActions.cpp): the move of the mail folder (MailMove.h) with its
// questions in boxes, the backup log, and the task and shortcut of a profile's backup.

#include "apps/nestkeep/NestkeepRun.h"

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QWidget;
class TCheckGroupBox;
class TmMailer;
class TTaskScheduleDialog;
class TWinTaskScheduler;

// ---- The backup log, the task and the shortcut of a profile's backup ----

// The action of "Show backup log file": the job's log by the suite's log-name rule in the text
// viewer, or the message that it is missing.
void ShowBackupLog(const QString& JobName, const std::optional<QPoint>& DialogPos,
    const std::function<void(const QString&)>& ShowStartMessage);

// What the task and shortcut actions need of the main window.
struct TScheduleContext {
    std::optional<QPoint> DialogPos;
    QString JobName;  // BuTaskName
    QString JobDir;
    QString RealDir;  // the destination, volume resolved
    int BackupCount = 0;
    QString MailProfile;
    QString DisplayName;  // the profile field's text
    QString Options;  // BuildRunOptions, attended
    int TaskSchedStatus = 0;  // the result of opening the scheduler, for its message
    std::function<void(const QString& Text)> ShowStartMessage;
    // Writes the backup job (attended); false when it failed (the writer told the user).
    std::function<bool()> WriteJob;
};

// The destination for a task or shortcut: false (after the message) when it is empty or
// cannot be created.
bool PrepareDestination(const TScheduleContext& Context);

// The action of "Create Scheduled Task": the profile's task run, edited, removed or
// made through the wizard.
void ManageProfileTask(TTaskScheduleDialog& Wizard, const TScheduleContext& Context);

// The action of "Create Desktop shortcut to start backup". True when the shortcut was made.
bool CreateBackupShortcut(const TScheduleContext& Context, const QString& Caption);

// ---- The main window ----

// The unattended run's failures as boxes that close by themselves (standard error at once
// without message windows). Setup gives the program's name and must outlive the hooks.
TUnattendedHooks UnattendedBoxes(const TNestkeepSetup& Setup);

// The dialogs the window asks the user with; tests put their own answers in.
struct TNestkeepAsk {
    // The folder browser: OK gives true with Dir the chosen folder.
    std::function<bool(const QString& Title, const QString& HomeDir, QString& Dir)> BrowseFolder;
    // The option dialog: -1 for Cancel, else the button's index + 256 when Option was ticked.
    std::function<int(const QString& Title, const QString& Text, const QStringList& Buttons,
        const QString& Option, int PreSelection)>
        SelectOption;
    // The new-password dialog (at least 8 characters): OK gives true with Pwd.
    std::function<bool(const QString& Title, QString& Pwd)> NewPassword;
    // The mail settings dialog on Data and Mode.
    std::function<bool(TMailData& Data, int& Mode)> EditMail;
    // The list editor on a comma list.
    std::function<bool(const QString& Title, QString& CommaText)> EditList;
};

class TMainForm : public QMainWindow, public TNestkeepSetup {
    Q_OBJECT
public:
    // Args: the command line without the program (ProgramArgs in the program).
    explicit TMainForm(const QStringList& Args, QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- Routines of the window
    bool CheckStartConditions();
    // The program's error message: a box at the window once it shows, before that a box
    // titled with the program's name. (An unattended run makes no window: UnattendedBoxes.)
    void ShowStartMessage(const QString& Text);
    // The backup run of JobName with the window's settings. Returns the run's result as
    // RunBackupProgram gives it, or -1 when it stopped before the start.
    int StartBackup(const QString& JobName);
    // Starts the main program and waits; shows the failure. The result of WaitForProcess, or
    // the errno when it could not be started.
    int RunBackupProgram(const QString& CommandLine);
    // The option line of a backup run as the status page sets it.
    QString FormRunOptions() const;
    // Writes the job from the controls (or Job); false after telling the user.
    bool SaveJob(const QString& JobName);
    bool SaveJob(const QString& JobName, TBackupJob& Job);
    // Reads the job into the controls.
    bool ReadJobIntoForm(const QString& JobName);
    bool SaveRestoreJob(const TRestoreJob& Job);
    TRestoreHooks RestoreHooks();

    // ---- The mail client's profiles
    // Lets the user confirm or choose a profile; Name receives it as the list spells it.
    bool PickProfile(QString& Name);
    // Reloads the list and makes MailProfile current; false (after a message) when it is gone.
    bool SelectCurrentProfile();
    // Whether the mail client runs (a profile is locked or its process exists).
    bool ClientRunning() const;
    // Points the client's profile list at MailDir for MailProfile.
    bool PointClientAtMailDir();
    // The record file of the backup destination: MailProfile lives in MailDir.
    void RecordProfileFolder(const QString& Dest);
    bool SelectRestoreSource(QString& Folder, const QString& Start);

    // ---- Handlers
    void bbBackupClick();
    void bbRestoreClick();
    void bbQuitClick();
    void bbHelpClick();
    void bbProfileClick();
    void leBackupDirChange();
    void btDestClick();
    void btnVolumeClick();
    void btnPlaceholderClick();
    void gbEncryptClick();
    void cbFixPwdClick();
    void btnCryptPasswordClick();
    void cbMailClick();
    void MailBtnClick();
    void cbSyncClick();
    void SetChanged();
    void cbxStatusCloseUp();
    void bbEditFilesClick();
    void bbEditTypesClick();
    void bbShowFilesClick();
    void bbInfoClick();
    void bbMoveClick();
    void bbShowLogClick();
    void bbWinTaskClick();
    void bbBackupShortcutClick();
    bool EditFilterList(const QString& Caption, QString& CommaList);

    // True from the start of a backup or restore until its end: the actions are disabled.
    bool Running() const { return FRunning; }
    // The first display has finished (destination, profile and job read).
    bool Ready() const { return FReady; }

    // ---- What only the window has
    std::unique_ptr<TmMailer> mMailer;
    std::unique_ptr<TWinTaskScheduler> TaskScheduler;
    int TaskSchedStatus = 0;
    TNestkeepAsk Ask;

    // The index of the log-file radio group ("Short" 0, "Long" 1).
    int LogIndex() const;
    void SetLogIndex(int Index);
    // Where message boxes appear: right of and above the bottom-left corner of the top panel.
    QPoint DialogPos() const;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    // ---- Controls, each named as its member (setObjectName): tests find them by name.
    QLineEdit* leMailDir = nullptr;
    QLineEdit* leBackupDir = nullptr;
    QLineEdit* leProfile = nullptr;
    QPushButton* bbProfile = nullptr;
    QPushButton* btDest = nullptr;
    QPushButton* btnVolume = nullptr;
    QPushButton* btnPlaceholder = nullptr;
    QTabWidget* pcOptions = nullptr;
    QWidget* tsSettings = nullptr;
    QWidget* tsOptions = nullptr;
    QWidget* tsStatus = nullptr;
    QWidget* tsSelection = nullptr;
    TCheckGroupBox* gbEncrypt = nullptr;
    QCheckBox* cbFixPwd = nullptr;
    QPushButton* btnCryptPassword = nullptr;
    QGroupBox* rgLog = nullptr;
    QRadioButton* rbLogShort = nullptr;
    QRadioButton* rbLogLong = nullptr;
    QCheckBox* cbSync = nullptr;
    QCheckBox* cbSyncRecycle = nullptr;
    QGroupBox* gbMail = nullptr;
    QCheckBox* cbMail = nullptr;
    QPushButton* MailBtn = nullptr;
    QCheckBox* cbNoComp = nullptr;
    QComboBox* cbxStatus = nullptr;
    QWidget* paStat = nullptr;
    QSpinBox* reWait = nullptr;
    QCheckBox* cbStatusOnTop = nullptr;
    QListWidget* lbExcludedFiles = nullptr;
    QPushButton* bbEditFiles = nullptr;
    QListWidget* lbExcludedTypes = nullptr;
    QPushButton* bbEditTypes = nullptr;
    QCheckBox* cbCalendar = nullptr;
    QPushButton* bbBackup = nullptr;
    QPushButton* bbRestore = nullptr;
    QPushButton* bbShowFiles = nullptr;
    QPushButton* bbMove = nullptr;
    QPushButton* bbShowLog = nullptr;
    QPushButton* bbWinTask = nullptr;
    QPushButton* bbBackupShortcut = nullptr;
    QPushButton* bbInfo = nullptr;
    QPushButton* bbHelp = nullptr;
    QPushButton* bbQuit = nullptr;
    QLabel* laProg = nullptr;

    void BuildForm();
    // Says that the job file could not be read whole, when so.
    void ReportJobDamage(const QString& JobName);
    void FormCreate();
    void FormShow();
    void FormClose();
    // Puts what the settings file says of the window into it.
    void ApplyConfig();
    void WriteConfig();
    void SetRunning(bool On);
    void ShowExcludedLists();
    void UpdateProfileFields();
    // JobFromSettings with what the controls hold.
    TBackupJob JobFromForm() const;
    TBackupHooks BackupHooks();
    void FormFromJob(const TBackupJob& Job);
    // What the task and shortcut actions need of the window.
    TScheduleContext ScheduleContext();

    bool FShown = false;
    bool FReady = false;  // the first display has read the job: closing may write it
    bool FRunning = false;
    bool FClosing = false;
    bool FLoading = false;  // the job is being read into the controls: no dialogs
    bool FFixPwdByUser = false;
    QWidget* pnTop = nullptr;
    std::unique_ptr<TTaskScheduleDialog> FWizard;  // made on first use
};
