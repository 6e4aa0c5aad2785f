#pragma once

// The runner of scheduled tasks (program sorvane-taskrun). Units, crontab lines and autostart
// entries call it with a task's uuid only; it reads the task from the store, decides whether
// the call is a firing that is due, runs the task's program with its option line split into
// arguments (never through a shell), and records the run in the task's state.
//
//   sorvane-taskrun --scheduled <uuid>   a timer or cron fired (possibly on a superset)
//   sorvane-taskrun --logon <uuid>       the user's session started
//   sorvane-taskrun --run <uuid>         started on demand
//
// Exit status: the program's exit code after a run; 0 when nothing was due (or a missed
// firing was counted); 64 bad usage, 66 no such task, 69 the program could not start,
// 75 refused (disabled, another instance runs, no start on demand).

#include "schedule/TaskStore.h"
#include "schedule/WinTask.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

enum class TRunnerMode { Scheduled, Logon, Demand };

constexpr int RunnerUsage = 64;
constexpr int RunnerNoTask = 66;
constexpr int RunnerCannotStart = 69;
constexpr int RunnerRefused = 75;

// A firing more than this late counts as missed (unless the task runs missed starts).
constexpr int LateFiringSeconds = 60;

bool ParseRunnerArguments(const QStringList& Arguments, TRunnerMode& Mode, QString& Uuid, QString& Error);

enum class TGate { NotDue, Run, Missed };
// Whether a scheduled call at Now is a due firing of Task: Firing gets the scheduled time.
TGate GateFiring(const TWinTask& Task, const TTaskRunState& State, const QDateTime& Now, QDateTime& Firing);

// The program and arguments of the task's first exec action; false when it has none.
bool TaskCommand(TWinTask& Task, QStringList& Arguments, QString& WorkDir);
// The time limit of a run in seconds (0: none), from the task's settings.
quint32 RunTimeLimit(const TWinTask& Task);

// One call of the runner over Store; messages go to standard error.
int RunTask(TTaskStore& Store, TRunnerMode Mode, const QString& Uuid);
// main: the arguments without the program name.
int RunTaskRunner(const QStringList& Arguments);
