#pragma once

// The runner of scheduled tasks (program sorvane-taskrun). Units, crontab lines and autostart
// entries call it with a task's uuid and the store's folders; it reads the task from the
// store, decides whether the call is a firing that is due, checks the task's conditions
// (power, network), runs the task's programs with their option lines split into arguments
// (never through a shell), one after the other, and records the run in the task's state.
//
//   sorvane-taskrun --scheduled <uuid> [options]   a timer or cron fired (possibly on a superset)
//   sorvane-taskrun --logon <uuid> [options]       the user's session started
//   sorvane-taskrun --run <uuid> [options]         started on demand
// options:
//   --store <folder>   the task store (else the user's, from the environment: the lines of an
//                      earlier version, until a program renews them)
//   --state <folder>   the run-state folder (likewise)
//   --randomize        wait for the task's random delay here (cron has none of its own)
//
// The programs get the variables the registering session kept for the task (TaskStore.h).
//
// Exit status: the first non-zero exit code of the task's programs, else 0; 0 also when
// nothing was due (or a missed firing was counted); 64 bad usage, 66 no such task, 69 a
// program could not start, 75 refused (disabled, another instance runs, no start on demand,
// on battery, no network).

#include "schedule/TaskStore.h"
#include "schedule/WinTask.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

enum class TRunnerMode { Scheduled, Logon, Demand };

constexpr int RunnerUsage = 64;
constexpr int RunnerNoTask = 66;
constexpr int RunnerCannotStart = 69;
constexpr int RunnerRefused = 75;

// A firing more than this late (beyond the task's random delay) counts as missed, unless the
// task runs missed starts.
constexpr int LateFiringSeconds = 60;

struct TRunnerOptions {
    TRunnerMode Mode = TRunnerMode::Demand;
    QString Uuid;
    QString StoreRoot;  // empty: the user's
    QString StateRoot;
    bool Randomize = false;
};

bool ParseRunnerArguments(const QStringList& Arguments, TRunnerOptions& Options, QString& Error);

// What the runner asks of the machine and the clock; tests put in their own.
struct TRunnerHooks {
    std::function<QDateTime()> Now;
    std::function<bool()> OnBattery;
    std::function<bool()> NetworkUp;
    std::function<void(int Ms)> Sleep;
    std::function<quint32(quint32 Max)> Random;  // 0 .. Max
    int WatchMs = 2000;  // how often a running program's power condition is checked
};
TRunnerHooks MachineRunnerHooks();

enum class TGate { NotDue, Run, Missed };
// Whether a scheduled call at Now is a due firing of Task: Firing gets the scheduled time.
TGate GateFiring(
    const TWinTask& Task, const TTaskRunState& State, const QDateTime& Now, QDateTime& Firing);

// One program of a task: its arguments (the program first) and working folder.
struct TTaskCommand {
    QStringList Arguments;
    QString WorkDir;
};
// The programs of the task's exec actions, in order; actions without a program are left out.
QList<TTaskCommand> TaskCommands(TWinTask& Task);
// The time limit of a run in seconds (0: none), from the task's settings.
quint32 RunTimeLimit(const TWinTask& Task);
// When Task stops firing for good (the latest end of its time triggers, or a one-time
// trigger's start); invalid when it never does (a trigger without an end, a logon trigger).
QDateTime TaskExpiry(const TWinTask& Task);

// Where a scheduled run that fired at Firing must end because a trigger that fired then stops
// its instances at the end of its repetition duration; invalid when none does.
QDateTime RepetitionEnd(const TWinTask& Task, const QDateTime& Firing);

// One call of the runner over Store; messages go to standard error.
int RunTask(TTaskStore& Store, const TRunnerOptions& Options,
    const TRunnerHooks& Hooks = MachineRunnerHooks());
// main: the arguments without the program name.
int RunTaskRunner(const QStringList& Arguments);
