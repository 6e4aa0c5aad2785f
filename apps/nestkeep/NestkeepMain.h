#pragma once

// Nestkeep's main module: backing up and restoring the mail client's profiles through the
// main program. The rules need no window: the command line, the settings file and its name,
// the option line of a backup run, the texts of a run's result, the forms a profile backup
// takes and the checks of a restore target (NestkeepMain.cpp). The start-up state, which the
// unattended run works on without any widget, is read in NestkeepMainSetup.cpp. The main
// window (NestkeepMainForm.cpp) is built on it and wires the rules to its controls; the
// backup run, the unattended run and the restore are in NestkeepMainRun.cpp.

#include "apps/nestkeep/MailProfiles.h"
#include "common/BuConsts.h"
#include "common/JobFiles.h"
#include "common/LangUtils.h"

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class TMemIniFile;
struct TMailData;
struct TScheduleContext;

// ---- Command line ----

// What the command line asks for. Options are tested in the order force, ini, taskdir,
// backupdir, logmode, logdir, dark, exclude, end, suspend, wait, prompt: the first word the
// option abbreviates wins, so "-e:x" is exclude and "-en:logoff" is end. "-" always starts an
// option, "/" only for a word that abbreviates one of them, so absolute paths stay positional.
struct TNestkeepCommandLine {
    QString MailProfile;  // the first argument that is no option
    bool Force = false;
    QString IniArg;  // the value of "ini" as given
    bool IniGiven = false;
    QString JobDir;  // "taskdir"
    QString BuDir;  // "backupdir"
    int LogMode = -1;  // "logmode": the leading number, 0 when there is none; -1 not given
    QString LogDir;  // "logdir" with a trailing "/", placeholders not yet expanded
    bool UseDarkMode = false;
    QString ExcludedDirs;  // "exclude": comma list of folder masks
    TDownMode LogOffMode = dmNone;  // "end"
    bool LockScreen = false;  // "end:lockdown"
    TSuspendMode SuspendMode = smNone;  // "suspend"
    int WaitDelay = 5;  // "wait": the leading number, 5 when there is none
    int StatusPrompt = 1;  // "prompt"
};

TNestkeepCommandLine ParseNestkeepCommandLine(const QStringList& Args);
// The words ParseNestkeepCommandLine tests, in its order, with what the help says of them.
extern const TOptionTable NestkeepOptions;

// The down mode of the value of option "end" ("hybrid" powers off as "poweroff" does);
// dmNone for any other value. LockScreen is set for "lockdown".
TDownMode EndOptionMode(const QString& Value, bool& LockScreen);

// The settings file: without the "ini" option SettingsFolder + BaseName + ".ini". With it,
// folder placeholders are expanded first; an absolute value ending in "/" or without an
// extension is a folder that receives BaseName + ".ini"; an absolute value with an extension
// is taken as it is; a value without any "/" is a file in SettingsFolder (".ini" added when it
// holds no dot); any other value gets ".ini" when it has no extension and is made absolute
// against CurrentDir.
QString NestkeepIniName(const QString& IniArg, bool IniGiven, const QString& SettingsFolder,
                        const QString& BaseName, const QString& CurrentDir);

// ---- Settings file, section Config ----

// The excluded file names as the mail client's profiles need them: its lock files hold no
// mail and are locked while it runs.
extern const QString DefaultExcludedFiles;
extern const QString DefaultExcludedTypes;

struct TNestkeepConfig {
    std::optional<int> Top, Left;  // none: as designed
    QString BackupDirectory;
    QString MailProfile;
    bool BackupCalendar = true;
    int WaitTime = 5;  // 1 .. 99
    int StatusWindow = 1;  // 0 .. 4
    QString ExcludedFiles = DefaultExcludedFiles;
    QString ExcludedTypes = DefaultExcludedTypes;
};

// Missing keys give the defaults; WaitTime is brought into 1 .. 99 and StatusWindow into
// 0 .. 4, so that a hand-edited file cannot select a status mode that does not exist.
TNestkeepConfig ReadNestkeepConfig(const TMemIniFile& Ini);
void WriteNestkeepConfig(TMemIniFile& Ini, const TNestkeepConfig& Config);

// ---- The run of the main program ----

// The status-window modes of the list "cbxStatus", in its order.
QStringList StatusWindowItems();
// "wait", "delay", "quiet", "error", "silent" for the modes 0 to 4; any other mode counts as 1.
QString PromptWord(int Mode);
// Whether the mode shows the seconds: "Close automatically" and "Wait only on error".
bool StatusModeHasDelay(int Mode);
// The options of a backup run, each preceded by a blank:
// " -prompt:WORD [-wait:N] -status:ontop|normal -hide -force" (wait for the modes 1 and 3).
QString BuildRunOptions(int Mode, int Seconds, bool OnTop);
// The main program, a blank and the job file (each in double quotes when it holds a blank),
// then "-startapp:nestkeep" and Options.
QString BackupCommandLine(const QString& SvPath, const QString& JobFile, const QString& Options);
// The main program and the restore job, then " -hide -prompt:wait -restore".
QString RestoreCommandLine(const QString& SvPath, const QString& JobFile);
// The message for a run's Result as WaitForProcess gives it; empty for 0. ExitCodeFlag with a
// code: the main program's text for its low byte; any other code: the system's text.
// Restore: the texts of the codes 4 and 5 speak of a restore.
QString RunResultMessage(int Result, bool Restore = false);
// Nestkeep's own exit code for a run's Result: 0, the main program's code (a signal gives
// 128 + its number), or 1 when no exit code could be read.
int RunExitCode(int Result);

// Why the job file FileName could not be read whole: empty when it could (or is missing);
// else what is wrong (unreadable, cut off in a character or a line, bytes that are no text,
// no section [Global]).
QString JobFileDamage(const QString& FileName);
// "The backup task ... could not be read whole:" and JobFileDamage; empty when it could.
QString JobDamageText(const QString& JobName);
// JobDamageText, and the damaged job kept as the suite's rule for damaged files says
// (KeepDamagedFile): copied to "<job>.damaged", or left alone when it is no regular file.
QString KeepDamagedJob(const QString& JobName);

// ---- The backup run ----

// What a backup run asks of its surroundings: the window shows boxes, an unattended run
// writes notes to its log and standard error, tests record.
struct TBackupHooks {
    // A question answered Yes (true) or No; asked only in an attended run.
    std::function<bool(const QString& Text)> Confirm;
    // A failure that ends the run.
    std::function<void(const QString& Text)> ShowMessage;
    // A note that needs no answer.
    std::function<void(const QString& Text)> Log;
    // Writes the job file from the record; false when it failed (after telling the user).
    std::function<bool(TBackupJob& Job)> WriteJob;
    // Records the profile in the destination's record file (a failure is told, the run goes
    // on).
    std::function<void(const QString& Destination)> WriteProfileInfo;
    // Starts the main program on the command line and waits: WaitForProcess's result, or
    // the errno when it could not be started (after telling the user).
    std::function<int(const QString& CommandLine)> StartSorvex;
};

// Starts the main program on CommandLine and waits: WaitForProcess's result, or the errno
// when it could not be started. A failure is told through ShowMessage.
int RunMainProgram(const QString& CommandLine, const std::function<void(const QString&)>& ShowMessage,
                   bool Restore = false);

// One backup run of a profile: the job's settings and what the run needs besides.
struct TBackupRun {
    TBackupJob Job;        // written before the main program starts
    QString JobName;
    QString SvPath;
    QString DisplayName;   // the profile as the user knows it
    QString Destination;   // expanded
    QString Options;       // BuildRunOptions
    bool Unattended = false;
    bool ClientUsing = false;  // the client has the profile open
};

// The backup run: checks and makes the destination, warns while the client has the profile
// open (an unattended run notes it and goes on), writes the job and the profile record and
// runs the main program. Its result, or -1 when it stopped before the main program started.
int RunProfileBackup(TBackupRun& Run, const TBackupHooks& Hooks);

// ---- Restore ----

// The form of a profile backup in Folder, from the first of its "prefs.js" files found:
// ".zip" 3, ".gz" or ".gze" 1, the plain file 0; -1 when there is none.
int DetectBackupFormat(const QString& Folder);

// Where the main program keeps the backup of the profile folder MailDir below the expanded
// destination Dest: Dest + the per-source folder of MailDir (DriveDirName), without a
// trailing "/".
QString ProfileBackupPlace(const QString& Dest, const QString& DriveId, const QString& MailDir);

// Why the main program must not restore into Target at all: empty when it may. Refused is the
// backup itself and every folder inside it.
QString RestoreTargetRefusal(const QString& Target, const QString& Source);

// Why Target must not be cleared before a restore from Source: empty when it may be. Refused
// are "/", the home folder and every folder above it, the mail client's folder TbApp and the
// folders above it, and every folder that holds Source or lies inside it (paths compared
// resolved), since clearing it would delete the backup before it is restored.
QString ClearTargetRefusal(const QString& Target, const QString& Source, const QString& TbApp);

// A restore replaces its target folder only after the main program reported success: the
// main program restores into a new folder beside the target (on the same file system, so
// that the swap is two renames). The new folder starts empty, or, for a restore that does
// not clear the target, as a copy of it. Until the swap the target is not touched.
struct TRestoreStage {
    QString Target;  // the folder replaced, links resolved
    QString Stage;   // the folder the main program restores into
    QString Kept;    // after the swap: where the target's old content lies
};

// Makes the stage for the existing folder Target: 0, or the errno with Failed naming the
// entry (nothing is left behind then). A mount root cannot be swapped (EBUSY); "/", the home
// folder and the folders above it are never set aside (EPERM).
int PrepareRestoreStage(const QString& Target, bool Clear, TRestoreStage& Stage,
                        QString& Failed);
// The steps of a restore, in their order.
enum TRestoreStep {
    rsStaged,    // the stage is made (a copy of the target when it is not cleared)
    rsRestored,  // the main program reported success
    rsSetAside,  // the target was renamed to Kept; the stage is not yet in its place
    rsSwapped,   // the stage is the target
};

// Puts the stage in Target's place with Target's mode; the old folder stays beside it as
// Kept (Target + ".before-restore"), which replaces the copy an earlier restore kept there.
// 0, or the errno with Target as it was. SetAside is told once the target has been renamed.
int CommitRestoreStage(TRestoreStage& Stage, const std::function<void()>& SetAside = {});
// Why the stage for Target could not be made, for the user: a mount point cannot be replaced;
// a restore that keeps the profile's data needs room for a second copy (and how much); else
// the system's text and the entry that failed.
QString RestoreStageFailureText(const QString& Target, int Error, const QString& Failed, bool Clear);
// Removes the stage of a restore that did not succeed.
void DiscardRestoreStage(const TRestoreStage& Stage);

// A restore in progress is recorded in Folder (the client's folder) before its stage is
// made, so that the next start can tidy up after one that was cut short.
QString RestoreRecordName(const QString& Folder);
// After a restore cut short: its stages beside the target go, and a target caught in the
// middle of the swap is completed (the restored stage takes its place) or, without a stage,
// put back. Stages beside the folders Profiles go too (a restore may have been cut before it
// was recorded). The message for the user; empty when there was nothing to do.
QString RecoverInterruptedRestore(const QString& Folder, const QStringList& Profiles = {});
// The bytes of the files below Folder (links not followed).
qint64 FolderBytes(const QString& Folder);

// What a restore run asks of its surroundings.
struct TRestoreHooks {
    // A failure that ends the run.
    std::function<void(const QString& Text)> ShowMessage;
    // Where the target's old data were kept, after a restore that succeeded.
    std::function<void(const QString& Text)> Inform;
    // Writes the restore job from the record; false when it failed (after telling the user).
    std::function<bool(const TRestoreJob& Job)> WriteJob;
    // Starts the main program on the command line and waits, as for a backup.
    std::function<int(const QString& CommandLine)> StartSorvex;
    // Told each step as it is reached (tests stop the program there).
    std::function<void(TRestoreStep Step)> Reached;
};

// One restore run: the job's settings (DestDir the folder to restore into) and the rest.
struct TRestoreRun {
    TRestoreJob Job;
    QString JobName;
    QString SvPath;
    // The target becomes the profile (a restore into another folder): it is made private to
    // its owner, as the client makes its profiles.
    bool NewProfile = false;
    QString Kept;  // out: where the target's old data lie after a restore that succeeded;
                   // empty when it held none
    // Where the restore is recorded while it runs (RestoreRecordName); empty: nowhere.
    QString RecordFolder;
};

// The restore run: the main program restores into a stage beside the target
// (PrepareRestoreStage), which takes the target's place only when it reported success; on
// any failure the stage goes and the target stays as it was. True when the target holds
// the restored data.
bool RunProfileRestore(TRestoreRun& Run, const TRestoreHooks& Hooks);

// ---- Start-up without a window ----

// What Nestkeep learns from its command line, its settings, the main program's settings and
// the mail client's profile list before it knows whether it shows a window. Nothing here
// makes a widget: the unattended run works on this alone, and the main window is built on it.
struct TNestkeepSetup {
    TNestkeepSetup();
    ~TNestkeepSetup();
    TNestkeepSetup(const TNestkeepSetup&) = delete;
    TNestkeepSetup& operator=(const TNestkeepSetup&) = delete;

    TNestkeepCommandLine CommandLine;
    TNestkeepConfig Config;
    QString ProgVersName;
    QString ProgVersDate;
    QString AppPath;
    QString UserPath;
    QString SvPath;
    QString IniName;
    QString SvIniName;  // the main program's settings file
    QString SettingsProblem;  // IniName is damaged (KeepDamagedSettings): said, nothing runs
    QString JobDir;
    QString BuDir;
    QString LogDir;
    int LogMode = -1;
    QString ExcludedDirs;
    QString ExcludedFiles;
    QString ExcludedTypes;
    QString DestDir;
    QString RealDir;
    QString MailProfile;
    QString MailDir;
    QString BuTaskName;
    QString ReTaskName;
    bool Force = false;
    TDownMode LogOffMode = dmNone;
    TSuspendMode SuspendMode = smNone;
    bool FLockScreen = false;
    int StatusPrompt = 1;
    int WaitDelay = 5;
    bool UseDarkMode = false;
    // The mail report's settings; the mode is a TMailMode (none, always, on error). Held
    // apart so that this header does not bring the mail dialog's names to every includer.
    std::unique_ptr<TMailData> MailData;
    int MailMode = 0;
    int CryptMode = 0;
    QString CryptPwd;  // wiped when replaced and when the setup goes
    int SyncMode = 0;
    QString TaskNote;
    QString DriveId;
    int BackupCount = 0;
    bool Changed = false;
    bool ProfFound = false;
    QString TbApp;  // the mail client's folder, with a trailing "/"
    TProfileList ProfileList;
    TProfilesIniInfo ProfilesInfo;

    // Reads the client's profile list; true when a profile was found.
    bool LoadProfileList();
    // Finishes or undoes what a move or a restore cut short left behind (the profile list is
    // read again when it changed): the messages for the user, empty when there was nothing.
    QStringList RecoverInterruptedWork();
    bool ProfileListed(const QString& Name) const;
    // "No Thunderbird profiles found!", and the client's profiles that were refused, why.
    QString NoProfilesText() const;
    // The profile to use when none is chosen (it becomes the default).
    QString DefaultProfileName();
    QString ProfileFolder(const QString& Name) const;
    // Why the program cannot work (no profile, no main program, no job folder); empty when
    // it can.
    QString StartConditionFailure() const;
    // The destination of a run with placeholders expanded (empty when none is set).
    QString ExpandedDestination(bool Unattended) const;
    // Replaces CryptPwd, wiping the old text.
    void SetCryptPwd(const QString& Pwd);
    // Writes Job to JobName: empty, or what went wrong. On success the job's note is taken
    // and Changed cleared; a failed save stays marked, so that quitting tries it again.
    QString SaveBackupJob(const QString& JobName, TBackupJob& Job, bool Unattended);

    // ---- Messages of an unattended run
    // The log an unattended run writes its messages to: the backup job's log file, or, before
    // there is a job, where it would be.
    QString UnattendedLogName() const;
    void WriteUnattendedLog(const QString& Text) const;
    // A note that needs no box: the run's log and standard error.
    void ReportUnattended(const QString& Text) const;
    // A failure: the run's log, and a box that closes by itself (standard error at once
    // without a screen).
    void ShowUnattendedMessage(const QString& Text) const;
};

// The job file's mail section read into and written from Data.
TJobMailSection MailSectionOf(TMailData& Data);

// The job's settings that the settings file and the command line give, without the window;
// the job file, or the window's controls, add the rest.
TBackupJob JobFromSettings(const TNestkeepSetup& Setup);

// Program information, settings folder and file, the main program, the job folder, the
// client's profiles and the current profile.
void LoadNestkeepSetup(const QStringList& Args, TNestkeepSetup& Setup);

// The unattended run (option force): the backup of the current profile with the job's own
// options, then the after-run action. Its exit code. No widget is made; messages are boxes
// that close by themselves when message windows are installed, else lines on standard error,
// and always lines of the run's log.
int RunNestkeepUnattended(TNestkeepSetup& Setup);

// ---- The main window ----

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
class TCheckGroupBox;
class TmMailer;
class TTaskScheduleDialog;
class TWinTaskScheduler;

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

// The longest fixed password the backup job can store; longer entries are refused, never cut.
constexpr int MaxCryptPasswordLength = 64;

class TMainForm : public QMainWindow, public TNestkeepSetup {
    Q_OBJECT
public:
    // Args: the command line without the program (ProgramArgs in the program).
    explicit TMainForm(const QStringList& Args, QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- Routines of the window
    bool CheckStartConditions();
    // The program's error message; in an unattended run also a line of the run's log, and a
    // box that closes by itself (standard error at once without a screen).
    void ShowStartMessage(const QString& Text);
    // The backup run of JobName; Unattended selects the command-line overrides. Returns the
    // run's result as RunBackupProgram gives it, or -1 when it stopped before the start.
    int RunProfileBackup(const QString& JobName, bool Unattended);
    // Starts the main program and waits; shows the failure. The result of WaitForProcess, or
    // the errno when it could not be started.
    int RunBackupProgram(const QString& CommandLine);
    QString BuildRunOptions(bool Unattended) const;
    bool WriteBackupJob(const QString& JobName, bool Unattended);
    bool WriteBackupJob(const QString& JobName, TBackupJob& Job, bool Unattended);
    bool ReadBackupJob(const QString& JobName);
    bool WriteRestoreJob(const QString& Source, const QString& Target, bool Clear, int Format);
    bool WriteRestoreJob(const TRestoreJob& Job);
    TRestoreHooks RestoreHooks();

    // ---- The mail client's profiles
    // Lets the user confirm or choose a profile; Name receives it as the list spells it.
    bool ChooseProfile(QString& Name);
    // Reloads the list and makes MailProfile current; false (after a message) when it is gone.
    bool SelectCurrentProfile();
    // Whether the mail client runs (a profile is locked or its process exists).
    bool ClientRunning() const;
    // Points the client's profile list at MailDir for MailProfile.
    bool WriteProfilesIni();
    // The record file of the backup destination.
    void WriteProfileInfo(const QString& Dest);
    QString ReadProfileInfo(const QString& FileName, const QString& Profile) const;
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

    // ---- Controls
    QLineEdit* leMailDir;
    QLineEdit* leBackupDir;
    QLineEdit* leProfile;
    QPushButton* bbProfile;
    QPushButton* btDest;
    QPushButton* btnVolume;
    QPushButton* btnPlaceholder;
    QTabWidget* pcOptions;
    QWidget* tsSettings;
    QWidget* tsOptions;
    QWidget* tsStatus;
    QWidget* tsSelection;
    TCheckGroupBox* gbEncrypt;
    QCheckBox* cbFixPwd;
    QPushButton* btnCryptPassword;
    QGroupBox* rgLog;
    QRadioButton* rbLogShort;
    QRadioButton* rbLogLong;
    QCheckBox* cbSync;
    QCheckBox* cbSyncRecycle;
    QGroupBox* gbMail;
    QCheckBox* cbMail;
    QPushButton* MailBtn;
    QCheckBox* cbNoComp;
    QComboBox* cbxStatus;
    QWidget* paStat;
    QSpinBox* reWait;
    QCheckBox* cbStatusOnTop;
    QListWidget* lbExcludedFiles;
    QPushButton* bbEditFiles;
    QListWidget* lbExcludedTypes;
    QPushButton* bbEditTypes;
    QCheckBox* cbCalendar;
    QPushButton* bbBackup;
    QPushButton* bbRestore;
    QPushButton* bbShowFiles;
    QPushButton* bbMove;
    QPushButton* bbShowLog;
    QPushButton* bbWinTask;
    QPushButton* bbBackupShortcut;
    QPushButton* bbInfo;
    QPushButton* bbHelp;
    QPushButton* bbQuit;
    QLabel* laProg;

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
    TBackupHooks BackupHooks(bool Unattended);
    void FormFromJob(const TBackupJob& Job);

    bool FShown = false;
    bool FReady = false;  // the first display has read the job: closing may write it
    bool FRunning = false;
    bool FClosing = false;
    bool FLoading = false;  // the job is being read into the controls: no dialogs
    bool FFixPwdByUser = false;
    QWidget* pnTop = nullptr;
    std::unique_ptr<TTaskScheduleDialog> FWizard;  // made on first use
};
