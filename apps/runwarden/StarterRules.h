#pragma once

// Runwarden's rules, with no window and no run: the backup groups and the settings file
// (StarterRulesGroups.cpp), the main program's command lines and the texts and log lines of a run
// (StarterRulesCommands.cpp), and the program's own command line (StarterRunForce.cpp, beside the
// run it asks for). The runs over them are in StarterRun.h, the main window in StarterMain.h.

#include "apps/runwarden/StarterMail.h"
#include "common/BuConsts.h"
#include "common/LangUtils.h"

#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class TMemIniFile;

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

// ---- The main program's command lines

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
QString BuildStartCommand(
    const TTaskProperties& Group, const QString& SvPath, const QString& AIniPath);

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

// Texts of the run.
QString BackupTaskText(const QString& Path);  // "Backup task: " + path
QString ReportedErrorText(int Code);  // "Error reported by Sorvane: <text>!"
QString StartErrorText(const QString& Message);  // "Error on starting Sorvane: %s"
QString ExecuteErrorText(int Errno);  // "Error on executing Sorvane: %s"
QString AppStartErrorText(const QString& Message);  // "Error starting application: %s"
QString NoTasksText();  // "No backup tasks specified!"
// An unattended run without a display and a group whose password must be typed, or whose
// stored password cannot be read.
QString NoPromptText(const TTaskProperties& Group);
QString UnreadablePasswordText(const TTaskProperties& Group);
QString TaskLine(const QString& Path);  // six blanks, "Backup task: ", the path
QString ErrorLine(const QString& Text);  // "  *** " + text

// ---- The command line and the log lines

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
    QString IniOption;  // value of "ini", empty when not given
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

// A log line that warns and is no error.
QString WarningLine(const QString& Text);

// The error mail: subject, sender and body of the run.
struct TErrorMail {
    QString Subject;
    TEmailAddress From;
    QStringList Body;
};
TErrorMail BuildErrorMail(const TStarterMailData& MailData, const QStringList& Log, int ErrCount);
