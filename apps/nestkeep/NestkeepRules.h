#pragma once

// Nestkeep's rules, which need no window: the command line, the settings file and its name,
// the option line of a backup run, the texts of a run's result, the forms a profile backup
// takes, the checks of a restore target and the stage a restore swaps in
// (NestkeepRules.cpp). The runs over them are in NestkeepRun.h, the main window in
// NestkeepMain.h.

#include "common/BuConsts.h"
#include "common/LangUtils.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TMemIniFile;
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
    QString Stage;  // the folder the main program restores into
    QString Kept;  // after the swap: where the target's old content lies
};

// Makes the stage for the existing folder Target: 0, or the errno with Failed naming the
// entry (nothing is left behind then). A mount root cannot be swapped (EBUSY); "/", the home
// folder and the folders above it are never set aside (EPERM).
int PrepareRestoreStage(const QString& Target, bool Clear, TRestoreStage& Stage, QString& Failed);
// The steps of a restore, in their order.
enum TRestoreStep {
    rsStaged,  // the stage is made (a copy of the target when it is not cleared)
    rsRestored,  // the main program reported success
    rsSetAside,  // the target was renamed to Kept; the stage is not yet in its place
    rsSwapped,  // the stage is the target
};

// Puts the stage in Target's place with Target's mode; the old folder stays beside it as
// Kept (Target + ".before-restore"), which replaces the copy an earlier restore kept there.
// 0, or the errno with Target as it was. SetAside is told once the target has been renamed.
int CommitRestoreStage(TRestoreStage& Stage, const std::function<void()>& SetAside = {});
// Why the stage for Target could not be made, for the user: a mount point cannot be replaced;
// a restore that keeps the profile's data needs room for a second copy (and how much); else
// the system's text and the entry that failed.
QString RestoreStageFailureText(
    const QString& Target, int Error, const QString& Failed, bool Clear);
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

// The longest fixed password the backup job can store; longer entries are refused, never cut.
constexpr int MaxCryptPasswordLength = 64;
