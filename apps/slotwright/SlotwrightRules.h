#pragma once

// Alternating backup schedules: one backup job rotated through numbered destination folders,
// a full backup at the start of each cycle and differential or incremental ones on its other
// steps. Here are the rules that need no window: the schedule record, its sections in the
// settings file, the checks a schedule must pass, one step of a rotation as a plain function
// of the schedule, its state and a clock (so that whole rotations can be played through in
// tests), and what the list shows and writes. Running a step and the command line are in
// SlotwrightRun.h, the planner window in SlotwrightMain.h.
//
// Day numbers count whole days since 1899-12-30 of the local date, as the settings files of
// earlier versions hold them.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TMemIniFile;
class TUnicodeIniFile;

struct TSchedTask {
    QString SName;  // unique in the list, compared ignoring case
    QString Task;  // full file name of the backup job
    int Cycles = 2;  // cycles before the rotation starts again
    int Steps = 7;  // steps per cycle; exactly 7 is the weekly mode
    int FirstDay = 1;  // weekly: ISO weekday a cycle starts on (1 Monday .. 7 Sunday)
    int NextCyc = 0;  // the next step, 1 .. Cycles x Steps; 0 = never run
    int LastFull = 0;  // weekly: NextCyc of the last full backup; 0 = none
    int LastDay = 0;  // day number of the last run; 0 = never
    bool Diff = true;  // differential steps, else incremental
    bool Silent = false;  // report to the system log instead of message boxes
    bool Active = false;  // a scheduled task exists for it (not stored)
};
using TSchedules = QList<TSchedTask>;

constexpr int WeeklySteps = 7;
constexpr int MaxSchedules = 99;
constexpr int MaxWeeklyTotalSteps = 693;
constexpr int MaxTotalSteps = 999;

// Cycles x Steps, without overflow for any values read.
qint64 TotalSteps(const TSchedTask& Schedule);
bool IsWeekly(const TSchedTask& Schedule);

// ---- The settings file

// "Sched" + Index with at least two digits.
QString ScheduleSection(int Index);

// Reads schedule Index. Settings out of range (Steps below 1 or above the maximum, Cycles
// below 1, a weekly FirstDay outside 1..7, more steps in all than allowed) are corrected and
// the state started again; a state out of range (NextCycle, LastFull beyond the rotation, a
// negative LastDay) is reset. Each correction is described in Problems.
TSchedTask ReadSchedule(const TMemIniFile& Ini, int Index, QStringList* Problems = nullptr);
// Reads the Count schedules of [Config]; a Count above MaxSchedules reads the first ones
// and says so in Problems.
TSchedules ReadSchedules(const TMemIniFile& Ini, QStringList* Problems = nullptr);
// Writes the ten keys of the schedule into section ScheduleSection(Index).
void WriteSchedule(TMemIniFile& Ini, int Index, const TSchedTask& Schedule);
// Writes [Config] Count and one section per schedule. More than MaxSchedules are refused
// with EIniFileError before anything is written, never stored in part.
void WriteSchedules(TMemIniFile& Ini, const TSchedules& Schedules);

// Appends Schedule unless the list already holds MaxSchedules; false then.
bool AddSchedule(TSchedules& Schedules, const TSchedTask& Schedule);

// The index of the schedule named Name (ignoring case), or -1.
int FindScheduleItem(const TSchedules& Schedules, const QString& Name);

// Checks Candidate before it replaces entry EditIndex (-1: a new one): 0 valid, 1 name
// missing or not unique, 2 job file missing, 3 weekly schedule out of range (first day,
// too many steps), 4 other schedule out of range (too few or too many steps or cycles).
// Message receives the text for the user.
int ValidateSchedule(const TSchedules& Schedules, int EditIndex, const TSchedTask& Candidate,
    QString* Message = nullptr);

// Reads the settings file IniName, lets Change edit it and writes it whole, all under the lock
// beside it (the file itself is replaced by rename on each save) that steps and windows take,
// waiting up to ten seconds for another writer. Returns an empty text or the error message.
QString ChangeSettingsFile(
    const QString& IniName, const std::function<void(TUnicodeIniFile&)>& Change);

// Stores NextCycle, LastFull and LastDay of Schedule into its section in IniName: the
// section whose Name matches (ignoring case), else section Index when it has no other
// name. The file is read and written under a lock beside it, so that a window saving the
// list at the same time cannot interleave. Returns an empty text or the error message.
QString StoreScheduleState(const QString& IniName, int Index, const TSchedTask& Schedule);

// [Config] of the settings file besides the schedules.
struct TPlannerConfig {
    int Top = 0;
    int Left = 0;
    QString JobDir;
};

// Takes NextCyc, LastFull and LastDay of each schedule that is not named in Changed from the
// schedule of Stored with the same name (ignoring case) and the same rotation, so that a
// step run meanwhile keeps its state.
void MergeStoredState(TSchedules& Schedules, const QStringList& Changed, const TSchedules& Stored);

// Rewrites the settings file from the window: [Unicode], [Config] and every schedule, the
// state of the schedules not in Changed read again from the file first, all under the lock
// that steps take too. Schedules receives the merged state. Returns the error message or an
// empty text.
QString SaveSchedules(const QString& IniName, TSchedules& Schedules, const QStringList& Changed,
    const TPlannerConfig& Config);

// ---- One step

enum class TBackupMode { Full, Differential, Incremental };

// "full", "differential", "incremental": the value of the main program's option mode.
QString ModeWord(TBackupMode Mode);
// "Full", "Differential", "Incremental", translated.
QString ModeText(TBackupMode Mode);
// The fixed two-letter mark of ISO weekday Day (Mo .. Su).
QString DayMark(int Day);
// The day number of Date (days since 1899-12-30).
int DayNumber(const QDate& Date);
// The locale's long name of ISO weekday Day.
QString LongDayName(int Day);

// The slot folder of a step that is not weekly: "Bu" + Step with two digits (three when
// the rotation has more than 99 steps) + F, D or I.
QString StepSlotName(const TSchedTask& Schedule, int Step, TBackupMode Mode);
// The slot folder of a weekly step: "Bu" + the day mark of Day + Cycle + F, D or I.
QString WeeklySlotName(int Day, int Cycle, TBackupMode Mode);

struct TStepRun {
    TBackupMode Mode = TBackupMode::Full;
    QString Slot;
};

enum class TStepOutcome {
    AlreadyDone,  // run today already
    WaitFirstDay,  // weekly, never run, today is not its first weekday
    Due,  // a backup runs
    Invalid,  // steps or cycles below 1: nothing can run
};

// What one step does, decided from the schedule's state and today's date alone.
struct TStepPlan {
    TStepOutcome Outcome = TStepOutcome::Due;
    bool CatchUp = false;  // a full backup of the cycle is missing: it runs first, waited for
    TStepRun CatchUpRun;
    int CatchUpStep = 0;  // step number reported for it
    TStepRun Run;
    int ReportStep = 0;  // step number reported for the regular run (after the advance)
    // The state to store once the regular run has started.
    int NextCyc = 0;
    int LastFull = 0;
    int LastDay = 0;
};

// Plans the step of Schedule on Today; Repeat (asked for after "already done") runs the
// previous step number again.
TStepPlan PlanScheduleStep(const TSchedTask& Schedule, const QDate& Today, bool Repeat);

// The main program's arguments for Run of Schedule, Options appended as they are.
QStringList StepArguments(
    const TSchedTask& Schedule, const TStepRun& Run, const QStringList& Options);

// ---- What the planner's list shows and makes

// The columns of a list entry after its name: the job's file name, "A" for a schedule with a
// scheduled task (else a blank), Cycles, Steps, the short day name of FirstDay (empty for 0),
// "Diff" or "Incr".
QStringList ScheduleColumns(const TSchedTask& Schedule);
// The schedule names in registered task names: what follows "Schedule-" in each that holds it.
QStringList ActiveScheduleNames(const QStringList& TaskNames);
// Active := the schedule's name is in ActiveTasks (ignoring case).
void SetActiveFlags(TSchedules& Schedules, const QStringList& ActiveTasks);
// Why Name cannot name a scheduled task (a control character or one of * ? < > : " / \ |),
// for the user; empty when it can.
QString ScheduleTaskNameProblem(const QString& Name);
// The proposed shortcut name: "SvSched-" + the file-name part of Name without its extension.
QString ShortcutProposal(const QString& Name);
// The arguments of a schedule's shortcut: Name in double quotes, Options, -interactive.
QString ShortcutArguments(const QString& Name, const QString& Options);
// Arguments as one option text (each in double quotes when it holds a blank or a quote),
// every one after a blank, as the wizard and the shortcut dialog take options.
QString OptionLineText(const QStringList& Arguments);
// The command line that opens Job in the main program SvPath for editing.
QString EditJobCommandLine(const QString& SvPath, const QString& Job);
