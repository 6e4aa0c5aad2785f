#pragma once

// Alternating backup schedules: one backup job rotated through numbered destination folders,
// a full backup at the start of each cycle and differential or incremental ones on its other
// steps. Here are the schedule record, its sections in the settings file, the checks a
// schedule must pass, and one step of a rotation as a plain function of the schedule, its
// state and a clock, so that whole rotations can be played through in tests.
//
// Day numbers count whole days since 1899-12-30 of the local date, as the settings files of
// earlier versions hold them.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TMemIniFile;

struct TSchedTask {
    QString SName;         // unique in the list, compared ignoring case
    QString Task;          // full file name of the backup job
    int Cycles = 2;        // cycles before the rotation starts again
    int Steps = 7;         // steps per cycle; exactly 7 is the weekly mode
    int FirstDay = 1;      // weekly: ISO weekday a cycle starts on (1 Monday .. 7 Sunday)
    int NextCyc = 0;       // the next step, 1 .. Cycles x Steps; 0 = never run
    int LastFull = 0;      // weekly: NextCyc of the last full backup; 0 = none
    int LastDay = 0;       // day number of the last run; 0 = never
    bool Diff = true;      // differential steps, else incremental
    bool Silent = false;   // report to the system log instead of message boxes
    bool Active = false;   // a scheduled task exists for it (not stored)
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
    AlreadyDone,    // run today already
    WaitFirstDay,   // weekly, never run, today is not its first weekday
    Due,            // a backup runs
    Invalid,        // steps or cycles below 1: nothing can run
};

// What one step does, decided from the schedule's state and today's date alone.
struct TStepPlan {
    TStepOutcome Outcome = TStepOutcome::Due;
    bool CatchUp = false;    // a full backup of the cycle is missing: it runs first, waited for
    TStepRun CatchUpRun;
    int CatchUpStep = 0;     // step number reported for it
    TStepRun Run;
    int ReportStep = 0;      // step number reported for the regular run (after the advance)
    // The state to store once the regular run has started.
    int NextCyc = 0;
    int LastFull = 0;
    int LastDay = 0;
};

// Plans the step of Schedule on Today; Repeat (asked for after "already done") runs the
// previous step number again.
TStepPlan PlanScheduleStep(const TSchedTask& Schedule, const QDate& Today, bool Repeat);

// The main program's arguments for Run of Schedule, Options appended as they are.
QStringList StepArguments(const TSchedTask& Schedule, const TStepRun& Run,
                          const QStringList& Options);

// ---- Running a step

// System-log entries of the schedule planner.
enum class TEventType { Information, Error };
constexpr quint32 EvStepStarted = 0x40000017;
constexpr quint32 EvAlreadyDone = 0x40000018;
constexpr quint32 EvWaitFirstDay = 0x40000019;
constexpr quint32 EvStartError = 0xC0000015;   // also the exit code of a waited run
constexpr quint32 EvNoSorvex = 0xC0000016;
constexpr quint32 EvNoSchedule = 0xC000001A;

// Flag added to the exit code of a waited program.
constexpr int WaitedExitFlag = 0x20000000;

// Starts Program with Arguments in its own session, standard streams on /dev/null and no
// other descriptor passed on. Without Wait: 0 once started. With Wait: 0 for exit code 0,
// else the exit code + WaitedExitFlag (a signal counts as 128 + its number), while the
// event loop keeps running. A program that cannot be started gives its errno.
int StartProgram(const QString& Program, const QStringList& Arguments, bool Wait);

// Writes one entry to the system log ("Sorvane" + the event number + the strings).
// Returns 0, or the errno when the log cannot be reached.
int WriteEventLog(const QString& Source, TEventType Type, int Category, quint32 EventId,
                  const QStringList& Strings);
// Whether the system log can be written (its socket exists).
bool EventSourceExists(const QString& Source);

// Stores NextCycle, LastFull and LastDay of Schedule into its section in IniName: the
// section whose Name matches (ignoring case), else section Index when it has no other
// name. The file is read and written under a lock beside it, so that a window saving the
// list at the same time cannot interleave. Returns an empty text or the error message.
QString StoreScheduleState(const QString& IniName, int Index, const TSchedTask& Schedule);

// What a step needs from the program around it. Defaults are the real ones.
struct TStepEnvironment {
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    QString SvPath;              // the main program
    QString IniName;             // the settings file
    bool IsBatch = false;        // nobody present: report to the system log
    bool IntAct = false;         // started by hand: a second run of the day may be repeated
    bool EventSource = true;     // the system log can be written
    std::function<int(const QString&, const QStringList&, bool)> Start = StartProgram;
    std::function<int(TEventType, quint32, const QStringList&)> WriteEvent =
        [](TEventType Type, quint32 Id, const QStringList& Strings) {
            return WriteEventLog(QStringLiteral("Sorvane"), Type, 2, Id, Strings);
        };
    std::function<QString(int, const TSchedTask&)> Store;  // default: StoreScheduleState
};

enum class TStepResult { Started, AlreadyDone, Waiting, Declined, StartFailed, StoreFailed, Invalid };

// Runs one step of schedule Index: plans it for today's local date, starts the main program
// (a catch-up run first and waited for), reports by message box or system log, and stores the
// new state only when the regular run started. Schedule is updated in memory as well.
TStepResult RunScheduleStep(TSchedTask& Schedule, int Index, const QStringList& Options,
                            const TStepEnvironment& Env);

// ---- The command line and the unattended run

struct TSlotwrightCommand {
    QString SchedName;           // the last argument that is no option
    QString IniName;             // the settings file: -ini:FILE, else empty (the default)
    bool UseAltIni = false;
    int Wait = 5;                // -delay:N
    bool IntAct = false;         // -interactive
    bool UseDarkMode = false;    // -dark
    QStringList OtherOptions;    // every other option, each argument as given
};

// Reads the command line (Args without the program). A settings file without a dot gets
// ".ini"; a relative one lies in AppPath.
TSlotwrightCommand ParseSlotwrightCommand(const QStringList& Args, const QString& AppPath);

// The options for the main program when none were given: -hide -logmode:1, and -ini with
// the settings file when one was chosen.
QStringList DefOptions(const TSlotwrightCommand& Command, const QString& IniName);

// Nobody is there to answer: no display, a systemd unit (INVOCATION_ID), or no login session.
bool IsUnattendedRun();

// Exit codes of a step run from the command line.
enum TStepExitCode {
    ecStepDone = 0,         // started, or nothing due today
    ecNoMainProgram = 1,    // the main program is missing
    ecNoSchedule = 2,       // settings file or schedule missing
    ecStartFailed = 3,      // the main program could not be started
    ecStoreFailed = 4,      // started, but its state could not be stored
};

// Runs the step named on the command line, when there is one. Returns true when the program
// ends without a window, ExitCode telling how.
bool CheckSchedule(const TSlotwrightCommand& Command, const QString& IniName,
                   const QString& SvPath, bool IsBatch, int& ExitCode);
