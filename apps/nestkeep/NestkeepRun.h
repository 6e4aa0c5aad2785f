#pragma once

// Nestkeep's runs without a window: the backup run and the restore run of a profile, each
// over a record and a record of hooks (NestkeepRun.cpp); the start-up state that the
// unattended run works on and the main window is built on (NestkeepRunSetup.cpp,
// NestkeepRunMail.cpp); and the unattended run itself.

#include "apps/nestkeep/MailProfiles.h"
#include "apps/nestkeep/NestkeepRules.h"
#include "common/JobFiles.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct TMailData;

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
int RunMainProgram(const QString& CommandLine,
    const std::function<void(const QString&)>& ShowMessage, bool Restore = false);

// One backup run of a profile: the job's settings and what the run needs besides.
struct TBackupRun {
    TBackupJob Job;  // written before the main program starts
    QString JobName;
    QString SvPath;
    QString DisplayName;  // the profile as the user knows it
    QString Destination;  // expanded
    QString Options;  // BuildRunOptions
    bool Unattended = false;
    bool ClientUsing = false;  // the client has the profile open
};

// The backup run: checks and makes the destination, warns while the client has the profile
// open (an unattended run notes it and goes on), writes the job and the profile record and
// runs the main program. Its result, or -1 when it stopped before the main program started.
int RunProfileBackup(TBackupRun& Run, const TBackupHooks& Hooks);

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
    bool ReadProfileList();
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
    // Fresh mail report settings: none sent.
    void ResetMailSettings();
    // Reads the job file JobName into Job and the mail report settings; false, with the mail
    // settings as they were, when it could not be read.
    bool LoadBackupJob(const QString& JobName, TBackupJob& Job);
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
};

// The job file's mail section read into and written from Data.
TJobMailSection MailSectionOf(TMailData& Data);

// The job's settings that the settings file and the command line give, without the window;
// the job file, or the window's controls, add the rest.
TBackupJob JobFromSettings(const TNestkeepSetup& Setup);

// Program information, settings folder and file, the main program, the job folder, the
// client's profiles and the current profile.
void LoadNestkeepSetup(const QStringList& Args, TNestkeepSetup& Setup);

// What an unattended run asks of its surroundings.
struct TUnattendedHooks {
    // A failure, said where nobody may be there to answer (the run's log has it already):
    // a box that closes by itself. None: a line on standard error.
    std::function<void(const QString& Text)> ShowMessage;
};

// The unattended run (option force): the backup of the current profile with the job's own
// options, then the after-run action. Its exit code. No widget is made; failures go to the
// run's log and to Hooks, notes to the log and standard error.
int RunNestkeepUnattended(TNestkeepSetup& Setup, const TUnattendedHooks& Hooks);
