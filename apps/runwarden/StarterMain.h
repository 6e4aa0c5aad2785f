#pragma once

// Runwarden: backup groups run under another user account. Here are the group record and
// the settings file (StarterGroups.cpp), the start of the main program as the group's user
// and the group runs (StarterRun.cpp), the command line and the unattended run with its log
// and error mail (StarterForce.cpp), and the main window (StarterMainForm.cpp).
//
// The rules are plain functions over plain records so that tests reach them without a
// window; what varies in a run (the password prompt, message boxes, starting processes, the
// clock, the mail, the after-run action) comes in through TRunContext and TForceEnvironment.

#include "apps/runwarden/MailDlg.h"
#include "common/BuConsts.h"
#include "common/LangUtils.h"
#include "platform/UserProcess.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class QWidget;
class TMemIniFile;
class TAppDialog;

// ---- Groups

// Status window modes of a group (the main program's prompt modes).
enum TStatusMode { swNone, swAutoClose, swAlwaysWait, swWaitOnError, swShowOnError };

class TTaskProperties {
public:
    explicit TTaskProperties(const QString& ADesc = QString());
    TTaskProperties(const TTaskProperties&) = default;
    TTaskProperties& operator=(const TTaskProperties&) = default;
    ~TTaskProperties();

    // The values of a new group: prompt for the password, status "Close automatically",
    // 5 s display, no sound.
    void Reset();
    void ClearTasks() { Tasks.clear(); }
    // Appends "path|1" or "path|0"; returns its index.
    int AddTask(const QString& AFilename, bool AEnabled);
    bool IsChecked(int AIndex) const;
    void SetChecked(int AIndex, bool AEnabled);
    void RemoveTask(int AIndex);
    // The path of entry AIndex (the text before the last "|").
    QString TaskFile(int AIndex) const;
    int TaskCount() const { return int(Tasks.size()); }
    int CheckedCount() const;

    QString Desc;
    QString User;
    QString Pwd;
    QString AltLogDir;
    bool PwdPrompt = true;
    // A password was stored but cannot be read back (damaged, or from another key).
    bool PwdUnreadable = false;
    bool NoSplash = false;
    bool PlaySound = false;
    bool ParProc = false;
    bool RunAs = false;
    int Index = 0;
    int Delay = 5;
    int StartDelay = 0;
    int Status = swAutoClose;
    QStringList Tasks;  // "path|1" (checked) or "path|0"
};
using TGroupList = std::vector<std::unique_ptr<TTaskProperties>>;

// The index of the group named Name (ignoring case), or -1.
int FindGroup(const TGroupList& Groups, const QString& Name);
// Why Name cannot name a new group, for the user; empty when it can. Refused: an empty name,
// a name holding '"' or ',' (the command line quotes and lists names with them), and one
// starting with '-' or '/' (it would be read as an option).
QString GroupNameProblem(const QString& Name);
// A job file that cannot be found now (an unplugged disk): kept in its group, shown as missing.
bool IsTaskFileMissing(const QString& Path);

// The log file of job file Job: empty when Job is empty or missing. The job's LogName expanded
// as ExpandedTaskLogName does (empty: the main program's name with ".log"); a name beginning
// with "%dest%" whose volume is away is kept as it is (shown as not available). A relative
// name lies in GroupLogDir when that folder exists, else in the suite's log folder.
QString ResolveTaskLogName(const QString& Job, const QString& GroupLogDir);

// ---- The settings file

// "Task" + Index with two digits.
QString GroupSection(int Index);

struct TStarterSettings {
    std::optional<QPoint> Pos;  // Config Top, Left
    int Height = 0, Width = 0;  // written, never read
    QString LastTask;
    QString LastDir;
    TStarterMailData Mail;
    TGroupList Groups;
};

// Reads the groups, Config and Mail. LastTask is read only when no group was named on the
// command line (GroupNamed). Job files are kept whether or not they exist now.
void ReadStarterSettings(const TMemIniFile& Ini, TStarterSettings& Settings, bool GroupNamed);
// Writes Config, Mail and one section per group; sections of groups beyond the count, left
// by an earlier save with more groups, are erased with their stored passwords. Throws
// EIniFileError for a value that cannot be stored.
void WriteStarterSettings(TMemIniFile& Ini, const TStarterSettings& Settings);
// Reads IniName, writes the settings into it and saves it (mode 0600, replaced only when
// complete). Throws EWriteError on failure; the old file then stays as it was.
void SaveStarterSettings(const QString& IniName, const TStarterSettings& Settings);

// The program's base name, which names its settings and log files ("Runwarden" until the
// program information is set).
QString StarterBaseName();
// The settings file for the option "ini" (IniOption; empty: not given). DefaultFolder is
// the suite's default settings folder. A full path (placeholders expanded) names the file,
// or a folder when it ends with "/" or has no extension, and its folder becomes the
// settings folder (SettingsFolder, and AIniPath for the main program); any other value is a
// file name in DefaultFolder, ".ini" added when it has no extension.
QString StarterIniName(const QString& IniOption, const QString& DefaultFolder,
                       QString& SettingsFolder, QString& AIniPath);

// ---- Starting the main program as the group's user

// Result codes of a run step.
constexpr int rsSuccess = 0;
constexpr int rsStartFailed = 7;
constexpr int rsWaitFailed = 8;
constexpr int rsRunning = -1;

// "quiet", "delay", "wait", "error", "silent" for status 0 to 4, else "delay".
QString StatusPromptWord(int Status);
// Whether the status window of Status closes by itself after the display time (status 1 and
// 3): only then the main program gets the option "wait" and the window shows the time.
bool StatusUsesDisplayTime(int Status);
// A path in double quotes (inner ones doubled) when it holds a blank or a quote.
QString QuotePath(const QString& Path);

// The group's base command line: the main program, -startapp:runwarden, -prompt, -ini with
// AIniPath when set, -logdir, -hide, -nosound, -elevate, -wait for status 1 and 3, -force,
// -noaction.
QString BuildStartCommand(const TTaskProperties& Group, const QString& SvPath,
                          const QString& AIniPath);

// One start of a group run: the job's list position, its path and the command line.
struct TStartStep {
    int Position = 0;
    QString Path;
    QString CommandLine;
};
// Parallel: one step per checked job, with -delay (position x StartDelay, when both are
// above 0) and -xinst (position + 1), then the job path.
QList<TStartStep> ParallelSteps(const TTaskProperties& Group, const QString& BaseCommand);
// Sequential: one step with every checked job path; Position -1. Nothing when none is checked.
QList<TStartStep> SequentialSteps(const TTaskProperties& Group, const QString& BaseCommand);
// The command that opens Job in the main program's editor.
QString EditCommand(const TTaskProperties& Group, const QString& SvPath, const QString& Job);

// A started process and how it ended. The display is shared with the account from its
// login until the process ends (ProcessResult), when the run asks for it.
struct TStartedProcess {
    platform::UserProcess Process;
    bool Running = false;
    // Set before the start: hold the program after the login until the display is shared.
    bool ShareDisplay = false;
    QString Account;  // the login name, once started
    std::shared_ptr<platform::DisplayGrant> Display;
    QString DisplayProblem;  // why the display could not be shared
};

// Starting processes as another user; tests may replace it. The default is the real one.
class IUserStarter {
public:
    virtual ~IUserStarter() = default;
    // Starts the command line (one text, double-quote quoting) as Account with Password
    // (wiped here). False with Error (the message for "Error on starting ...") on failure.
    virtual bool Start(const QString& Account, QString& Password, const QString& CommandLine,
                       TStartedProcess& Started, QString& Error);
};
IUserStarter& DefaultUserStarter();

// The result of an ended process: 0; the program's exit code (its low byte, a signal as
// 128 + its number) with "Error reported by Sorvane: ..."; 7 with "Error on starting
// Sorvane: ..." when the login was refused; 8 with "Error on executing Sorvane: ..." when
// the end could not be learned (Error: its errno). ForApp: the texts for another program.
int ProcessResult(TStartedProcess& Started, int WaitError, QString& ErrorText, bool ForApp = false);
// Waits up to TimeoutMs for Started (0: just looks); rsRunning while it runs.
int CheckProcessResult(TStartedProcess& Started, int TimeoutMs, QString& ErrorText);
// Once the login of a held start has succeeded: shares the display with the account and lets
// the program go on. Call it while waiting; true once the login has been seen.
bool AdvanceStart(TStartedProcess& Started);

// Texts of the run.
QString ReportedErrorText(int Code);       // "Error reported by Sorvane: <text>!"
QString StartErrorText(const QString& Message);  // "Error on starting Sorvane: %s"
QString ExecuteErrorText(int Errno);      // "Error on executing Sorvane: %s"
QString AppStartErrorText(const QString& Message);  // "Error starting application: %s"
QString NoTasksText();                     // "No backup tasks specified!"
// An unattended run without a display and a group whose password must be typed, or whose
// stored password cannot be read.
QString NoPromptText(const TTaskProperties& Group);
QString UnreadablePasswordText(const TTaskProperties& Group);
QString TaskLine(const QString& Path);     // six blanks, "Backup task: ", the path
QString ErrorLine(const QString& Text);    // "  *** " + text

// What a group run needs from around it.
struct TRunContext {
    bool Interactive = true;
    QString SvPath;
    QString AIniPath;
    // The run log and the error count of an unattended run.
    QStringList* Log = nullptr;
    int* ErrCount = nullptr;
    // Interactive error box.
    std::function<void(const QString&)> ShowError;
    // Asks the password with Prompt; false on cancel.
    std::function<bool(const QString& Prompt, QString& Password)> AskPassword;
    IUserStarter* Starter = nullptr;  // nullptr: DefaultUserStarter()
    // Share the X display with the account while its programs run (the window's runs).
    bool ShareDisplay = false;
};

// Runs Group (a copy: the window may change its own meanwhile). False only when the
// password prompt was cancelled.
bool RunGroup(const TTaskProperties& Group, TRunContext& Context);

// Starts Command as Account and waits for its end: the result code with Error.
int RunAsUserAndWait(const QString& Account, QString& Password, QString& Error,
                     const QString& Command, TRunContext& Context);

// Whether a window of another account can appear on this display: on X11 while the account
// is let in (ShareDisplayWith); never on Wayland.
enum class TDisplayAccess { X11, Wayland, None };
TDisplayAccess CurrentDisplayAccess();
// Lets User's programs use the X display for as long as any holder keeps the result: one
// grant per account, taken back when the last holder lets go (or this program ends). Null,
// with Problem, when it could not.
std::shared_ptr<platform::DisplayGrant> ShareDisplayWith(const QString& User, QString& Problem);

// ---- The command line and the unattended run

struct TStarterCommand {
    bool Force = false;
    bool TermProgs = false;
    bool WriteLog = false;
    bool ActPrompt = false;
    bool LockScreen = false;
    bool UseDarkMode = false;
    TDownMode LogOffMode = dmNone;
    TSuspendMode SuspendMode = smNone;
    QStringList Groups;  // in order, repeats kept
    QString IniOption;   // value of "ini", empty when not given
    bool IniGiven = false;
};
TStarterCommand ParseStarterCommand(const QStringList& Args);
// The words ParseStarterCommand tests, in its order, with what the help says of them.
extern const TOptionTable StarterOptions;
// The names joined by "," as they go into ConfigList.
QString ConfigListText(const QStringList& Groups);

// Log lines.
QString ProgramLine(const QString& Title, const QString& Bitness, const QString& Version);
QString StartLine(const QDateTime& Now);
QString GroupInfoText(const QString& Group, const QString& Account);
QString UnknownGroupLine(const QString& Name);
QString CanceledLine();
QString EndLine(const QDateTime& Now);
// The announcement of the after-run action; empty for none and for power off.
QString AnnouncementText(TDownMode DownMode, TSuspendMode SuspendMode);
// The date-time text of the log lines.
QString LogDateTime(const QDateTime& Value);

// Appends Lines and an empty line to LogName, CR LF after each, in one write; tries once
// more after RetryMs. Empty on success, else the reason.
QString AppendRunLog(const QString& LogName, const QStringList& Lines, int RetryMs = 2000);

// The error mail: subject, sender and body of the run.
struct TErrorMail {
    QString Subject;
    TEmailAddress From;
    QStringList Body;
};
TErrorMail BuildErrorMail(const TStarterMailData& MailData, const QStringList& Log, int ErrCount);
// Sends it with Mailer; empty on success, else the errors as one text.
QString SendErrorMail(TmMailer& Mailer, const TStarterMailData& MailData,
                      const QStringList& Log, int ErrCount, const QString& UserAgent);

// Ending other programs (X11: the client windows of the window manager, same user only).
struct TTerminateReport {
    bool Supported = true;
    QStringList Errors;  // "Terminating of "x" failed:" and the reason, one pair per entry
    QString Warning;     // why nothing could be ended (Wayland, no display): no run error
};
TTerminateReport TerminateAllPrograms();

struct TForceEnvironment {
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    QString ProgramTitle = QStringLiteral("Runwarden");
    QString Bitness;
    QString Version;
    QString LogName;
    QString SvPath;
    QString AIniPath;
    TStarterMailData MailData;
    const TGroupList* Groups = nullptr;
    IUserStarter* Starter = nullptr;
    // The choice dialog of "prompt": -1 cancel, else choice + 256 with the terminate box.
    std::function<int(const QString& Groups)> AskChoice;
    // Null when nobody can answer: a group that needs a password is then an error.
    std::function<bool(const QString& Prompt, QString& Password)> AskPassword;
    std::function<TTerminateReport()> Terminate = TerminateAllPrograms;
    std::function<bool()> LockScreen;
    // Sends the error mail; empty or the failure.
    std::function<QString(const QStringList& Log, int ErrCount)> SendMail;
    // The after-run action; empty or the failure.
    std::function<QString(TDownMode, TSuspendMode)> AfterRun;
    std::function<void(const QString&)> ReportProblem;  // standard error and the journal
    int LogRetryMs = 2000;
    QString SettingsProblem;  // the settings file could not be read (KeepDamagedSettings)
};

struct TForceResult {
    bool Ended = false;    // the program ends without its window
    int ExitCode = 0;      // 0, or 1 when errors were counted or the main program is missing
    QStringList Log;
    int ErrCount = 0;
};

// The unattended run (option "force"), or nothing without it.
TForceResult CheckForce(const TStarterCommand& Command, TForceEnvironment& Env);
// A log line that warns and is no error.
QString WarningLine(const QString& Text);

// What the program learns from its command line and settings before it knows whether it
// shows a window: no widget is made here.
struct TStarterSetup {
    TStarterCommand Command;
    QString ProgVersName;
    QString ProgVersDate;
    QString IniName;
    QString SettingsFolder;
    QString AIniPath;
    QString JobDir;
    QString SvPath;
    QString LogName;
    QString SettingsProblem;  // KeepDamagedSettings
};
// Program information, settings folder and file, the main program, and the groups read
// into Settings.
void LoadStarterSetup(const QStringList& Args, TStarterSetup& Setup, TStarterSettings& Settings);
// The unattended run with the program's real services; the exit code. Attended: someone can
// answer (a display): the choice and password dialogs may then be shown; otherwise nothing
// asks and no widget is made.
int RunStarterUnattended(const TStarterSetup& Setup, const TStarterSettings& Settings,
                         bool Attended);

// ---- The main window

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Args: the command line without the program.
    explicit TMainForm(const QStringList& Args, QWidget* Parent = nullptr);
    ~TMainForm() override;

    // The unattended run; true when the program ends without showing the window.
    bool CheckForce();
    int ExitCode() const { return FExitCode; }

    void FormShow();
    void ShowGroup(int I);
    void StoreGroup();
    void UpdateDelayControls();
    bool SaveSettings();

    // Handlers.
    void cbTasksCloseUp(int Index);
    void bbAddTaskClick();
    void bbRemTaskClick();
    void UpBtnClick();
    void DownBtnClick();
    void bbNewGroupClick();
    void bbEditGroupsClick();
    void btnUserPwdClick();
    void rbPwdFixedClick();
    void rbPwdPromptClick();
    void rgStatusClick();
    void cbParallelClick();
    void cbDelayClick();
    void cbMailClick();
    void MailBtnClick();
    void bbLogDirClick();
    void bbShowSvLogClick();
    void bbShowLogClick();
    void bbInfoClick();
    void bbStartClick();
    void bbStartAppClick();
    void bbNewWinTaskClick();
    void bbEditWinTaskClick();
    void bbDesktopClick();
    void bbHelpClick();
    void lbTasksDblClick();

    // Adds a job file to the visible group's list (checked), marked when it cannot be found now.
    void AddTaskFile(const QString& Path, bool Checked = true);
    // Adds a group named Name and shows it; empty or the reason it was refused.
    QString AddGroup(const QString& Name);
    // Renames and removes groups as the list editor left them (Names in their new order,
    // Kept: the old index of each, -1 for a new one).
    void ApplyGroupList(const QStringList& Names, const QList<int>& Kept);

    // What the command line and the settings gave; the unattended run takes them as they are.
    TStarterSetup Setup;
    TStarterSettings Settings;
    QString UserPwd;
    int TaskIndex = -1;

    QComboBox* cbTasks;
    QLineEdit* edAccount;
    QRadioButton *rbPwdPrompt, *rbPwdFixed;
    QPushButton* btnUserPwd;
    QListWidget* lbTasks;
    QPushButton *bbAddTask, *bbRemTask, *UpBtn, *DownBtn, *bbEdit;
    QGroupBox* rgStatus;
    QButtonGroup* rgStatusButtons;
    QWidget* paStat;
    QSpinBox* reWait;
    QWidget* paSettings;
    QCheckBox *cbSound, *cbSplash, *cbParallel, *cbDelay, *cbRunAs;
    QSpinBox* reDelay;
    QLineEdit* edLogDir;
    QPushButton* bbLogDir;
    QCheckBox* cbMail;
    QPushButton* MailBtn;
    QPushButton *bbStart, *bbNewGroup, *bbEditGroups, *bbShowSvLog, *bbShowLog, *bbStartApp,
        *bbNewWinTask, *bbEditWinTask, *bbDesktop, *bbInfo, *bbHelp, *bbQuit;
    QLabel* laVersion;
    QLabel* laDisplay;  // what the display allows for programs of other accounts

    std::unique_ptr<TStarterMailDialog> MailDialog;
    std::unique_ptr<TAppDialog> AppDialog;
    TmMailer* Mailer = nullptr;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void BuildForm();
    QString OptionLine() const;
    QStringList GroupNames() const;
    TRunContext Context();
    // Programs started with "Start application": the display stays shared until they end.
    void PollStartedApps();
    std::vector<std::unique_ptr<TStartedProcess>> FStartedApps;
    QTimer* FAppTimer = nullptr;
    int FExitCode = 0;
    bool FRunning = false;
};
