#pragma once

// Running a step of an alternating backup schedule without the planner window: starting the
// main program, reporting to the system log or through boxes, storing the new state, the
// command line, and the unattended run of the schedule it names. Each run takes a record of
// what it knows (TStepEnvironment) and a record of hooks (TStepHooks); the window fills both.

#include "apps/slotwright/SlotwrightRules.h"
#include "common/LangUtils.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// ---- Starting the main program and the system log

// System-log entries of the schedule planner.
enum class TEventType { Information, Error };
constexpr quint32 EvStepStarted = 0x40000017;
constexpr quint32 EvAlreadyDone = 0x40000018;
constexpr quint32 EvWaitFirstDay = 0x40000019;
constexpr quint32 EvStartError = 0xC0000015;  // also the exit code of a waited run
constexpr quint32 EvNoSorvex = 0xC0000016;
constexpr quint32 EvNoSchedule = 0xC000001A;

// Starts Program with Arguments in its own session, standard streams on /dev/null and no
// other descriptor passed on. Without Wait: 0 once started. With Wait: WaitForProcess's
// result (common/WinExecute.h) while the event loop keeps running: 0 for exit code 0, else
// ExitCodeFlag | the exit code (a signal counts as 128 + its number). A program that cannot
// be started gives its errno.
int StartSorvexProcess(const QString& Program, const QStringList& Arguments, bool Wait);

// Writes one entry to the system log ("Sorvane" + the event number + the strings).
// Returns 0, or the errno when the log cannot be reached.
int WriteEventLog(const QString& Source, TEventType Type, int Category, quint32 EventId,
    const QStringList& Strings);
// Whether the system log can be written (its socket exists).
bool EventSourceExists(const QString& Source);

// ---- One step

// What a step knows of the program around it.
struct TStepEnvironment {
    QString SvPath;  // the main program
    QString IniName;  // the settings file
    QString SettingsProblem;  // the settings file is damaged (KeepDamagedSettings): no step
    bool IsBatch = false;  // nobody present: report to the system log
    bool IntAct = false;  // started by hand: a second run of the day may be repeated
    bool EventSource = true;  // the system log can be written
    int Wait = 5;  // seconds an information box stays
};

// What a step asks of the program around it. Defaults are the real ones; a box hook left
// empty goes to the message service (common/MessageService.h), where a window puts the
// suite's own boxes.
struct TStepHooks {
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    std::function<int(const QString&, const QStringList&, bool)> Start = StartSorvexProcess;
    std::function<int(TEventType, quint32, const QStringList&)> WriteEvent =
        [](TEventType Type, quint32 Id, const QStringList& Strings) {
            return WriteEventLog(QStringLiteral("Sorvane"), Type, 2, Id, Strings);
        };
    std::function<QString(int, const TSchedTask&)> Store;  // default: StoreScheduleState
    // A notice that closes by itself after Delay seconds.
    std::function<void(const QString& Text, int Delay)> Inform;
    // An error that stays until it is closed.
    std::function<void(const QString& Text)> ShowError;
    // A question; true for Yes, No being the default.
    std::function<bool(const QString& Text)> Confirm;
};

enum class TStepResult {
    Started,
    AlreadyDone,
    Waiting,
    Declined,
    StartFailed,
    StoreFailed,
    Invalid
};

// Runs one step of schedule Index: plans it for today's local date, starts the main program
// (a catch-up run first and waited for), reports by message box or system log, and stores the
// new state only when the regular run started. Schedule is updated in memory as well.
TStepResult RunScheduleStep(TSchedTask& Schedule, int Index, const QStringList& Options,
    const TStepEnvironment& Env, const TStepHooks& Hooks);

// ---- The command line and the unattended run

struct TSlotwrightCommand {
    QString SchedName;  // the last argument that is no option
    QString IniName;  // the settings file: -ini:FILE, else empty (the default)
    bool UseAltIni = false;
    int Wait = 5;  // -delay:N
    bool IntAct = false;  // -interactive
    bool UseDarkMode = false;  // -dark
    QStringList OtherOptions;  // every other option, each argument as given
};

// Reads the command line (Args without the program). A settings file without a dot gets
// ".ini"; a relative one lies in AppPath.
TSlotwrightCommand ParseSlotwrightCommand(const QStringList& Args, const QString& AppPath);
// The words ParseSlotwrightCommand takes, in its order, with what the help says of them; every
// other option goes on to Sorvex.
extern const TOptionTable SlotwrightOptions;

// The options for the main program when none were given: -hide -logmode:1, and -ini with
// the settings file when one was chosen.
QStringList DefOptions(const TSlotwrightCommand& Command, const QString& IniName);

// Exit codes of a step run from the command line.
enum TStepExitCode {
    ecStepDone = 0,  // started, or nothing due today
    ecNoMainProgram = 1,  // the main program is missing
    ecNoSchedule = 2,  // settings file or schedule missing
    ecStartFailed = 3,  // the main program could not be started
    ecStoreFailed = 4,  // started, but its state could not be stored
};

// Runs the step named on the command line, when there is one, on Schedules as read from the
// settings file, in Env (the main program, the settings file, the session and how it
// reports). Returns true when the program ends without a window, ExitCode telling how: after
// a named step (run or not), and in an unattended run without a schedule named only when
// there is no display either.
bool CheckSchedule(const TSlotwrightCommand& Command, TSchedules& Schedules,
    const TStepEnvironment& Env, const TStepHooks& Hooks, int& ExitCode);

// What a start knows before any widget exists: the program's information, its folders, the
// command line (Args without the program), the settings file with its schedules and the
// environment of a step. An unattended step runs on this alone.
struct TSlotwrightStart {
    QString ProgVersName;
    QString ProgVersDate;
    QString AppPath;
    QString UserPath;
    QString JobDir;
    TSlotwrightCommand Command;
    TSchedules Schedules;
    TStepEnvironment Env;  // its IniName is the settings file in use
};
TSlotwrightStart ReadSlotwrightStart(const QStringList& Args);
