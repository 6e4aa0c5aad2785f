#include "apps/taskrun/TaskRunner.h"

#include "common/ProgramStart.h"
#include "platform/Process.h"
#include "platform/ProcessSignal.h"
#include "platform/SystemError.h"
#include "schedule/TaskCalendar.h"
#include "schedule/TaskUnits.h"

#include <QDir>

#include <csignal>
#include <cstdio>

namespace {

void Report(const QString& Text)
{
    std::fprintf(stderr, "sorvane-taskrun: %s\n", Text.toLocal8Bit().constData());
    std::fflush(stderr);
}

bool HasLogonTrigger(const TWinTask& Task)
{
    for (int i = 0; i < Task.TriggerCount(); ++i)
        if (Task.GetTrigger(i)->TriggerType() == ttLogon && Task.GetTrigger(i)->Enabled())
            return true;
    return false;
}

// Takes the task's run lock as its instance policy says; RunnerRefused when the run must not go.
int LockForRun(TTaskStore& Store, const QString& Uuid, TMultipleInstances Policy, TStoreLock& Lock)
{
    const QString File = Store.LockFile(Uuid);
    int Rc = 0;
    switch (Policy) {
    case miParallel:
        Rc = AcquireFileLock(File, false, true, 10000, Lock);
        break;
    case miQueue:
        Rc = AcquireFileLock(File, true, true, -1, Lock);
        break;
    case miIgnoreNew:
        Rc = AcquireFileLock(File, true, false, 0, Lock);
        break;
    case miStopExisting:
        Rc = AcquireFileLock(File, true, false, 0, Lock);
        if (Rc == EBUSY) {
            const TTaskRunState State = Store.ReadState(Uuid);
            // only the program that run started: its pid may be another's by now
            TerminateTaskProcess(State);
            Rc = AcquireFileLock(File, true, true, 60000, Lock);
        }
        break;
    }
    if (Rc == EBUSY) {
        Report(QStringLiteral("task %1 is running already; this start is refused").arg(Uuid));
        return RunnerRefused;
    }
    if (Rc != 0) {
        Report(QStringLiteral("cannot lock task %1: %2").arg(Uuid, platform::systemErrorText(Rc)));
        return RunnerRefused;
    }
    return 0;
}

} // namespace

bool ParseRunnerArguments(const QStringList& Arguments, TRunnerMode& Mode, QString& Uuid, QString& Error)
{
    if (Arguments.size() != 2) {
        Error = QStringLiteral("usage: sorvane-taskrun --scheduled|--logon|--run <uuid>");
        return false;
    }
    const QString& Option = Arguments[0];
    if (Option == QLatin1String("--scheduled"))
        Mode = TRunnerMode::Scheduled;
    else if (Option == QLatin1String("--logon"))
        Mode = TRunnerMode::Logon;
    else if (Option == QLatin1String("--run"))
        Mode = TRunnerMode::Demand;
    else {
        Error = QStringLiteral("unknown option %1").arg(Option);
        return false;
    }
    Uuid = Arguments[1];
    if (!IsTaskUuid(Uuid)) {
        Error = QStringLiteral("%1 is no task id").arg(Uuid);
        return false;
    }
    return true;
}

TGate GateFiring(const TWinTask& Task, const TTaskRunState& State, const QDateTime& Now, QDateTime& Firing)
{
    QDateTime Since = State.LastFiring;
    if (!Since.isValid() || (State.Since.isValid() && State.Since > Since))
        Since = State.Since;
    if (!Since.isValid())
        Since = Now.addSecs(-LateFiringSeconds);
    // a timer fires at its second or just after it
    Firing = LatestRunOfTask(Task, Since, Now.addSecs(1));
    if (!Firing.isValid())
        return TGate::NotDue;
    if (Firing.secsTo(Now) > LateFiringSeconds && !Task.Settings().RunIfMissed())
        return TGate::Missed;
    return TGate::Run;
}

bool TaskCommand(TWinTask& Task, QStringList& Arguments, QString& WorkDir)
{
    const int Index = Task.IndexOfNextExecAction(0);
    if (Index < 0)
        return false;
    TWinTaskAction* Action = Task.GetAction(Index);
    const QString Program = Action->GetPath();
    if (Program.isEmpty())
        return false;
    Arguments = QStringList {Program} + platform::splitCommandLine(Action->GetArguments());
    WorkDir = DequotePath(Action->GetWorkingDirectory());
    return true;
}

quint32 RunTimeLimit(const TWinTask& Task)
{
    const QDomElement Limit = Task.Section(QStringLiteral("Settings"), false).firstChildElement(QStringLiteral("ExecutionTimeLimit"));
    if (Limit.isNull())
        return 72 * 3600;
    return DurationToSeconds(Limit.text().trimmed());
}

int RunTask(TTaskStore& Store, TRunnerMode Mode, const QString& Uuid)
{
    QDomDocument Definition;
    int Rc = Store.ReadTask(Uuid, Definition);
    if (Rc != 0) {
        Report(QStringLiteral("task %1 cannot be read: %2").arg(Uuid, platform::systemErrorText(Rc)));
        return RunnerNoTask;
    }
    TWinTask Task(Definition);
    if (!Task.Settings().Enabled()) {
        Report(QStringLiteral("task %1 is disabled").arg(Uuid));
        return Mode == TRunnerMode::Scheduled ? 0 : RunnerRefused;
    }
    QDateTime Firing;
    if (Mode == TRunnerMode::Scheduled) {
        const TGate Gate = GateFiring(Task, Store.ReadState(Uuid), QDateTime::currentDateTime(), Firing);
        if (Gate == TGate::NotDue)
            return 0;
        if (Gate == TGate::Missed) {
            Store.UpdateState(Uuid, [&](TTaskRunState& S) {
                S.LastFiring = Firing;
                ++S.MissedRuns;
            });
            Report(QStringLiteral("task %1: the start of %2 was missed").arg(Uuid, Firing.toString(Qt::ISODate)));
            return 0;
        }
    } else if (Mode == TRunnerMode::Logon && !HasLogonTrigger(Task)) {
        return 0;
    } else if (Mode == TRunnerMode::Demand && !Task.Settings().AllowDemandStart()) {
        Report(QStringLiteral("task %1 does not allow a start on demand").arg(Uuid));
        return RunnerRefused;
    }

    TStoreLock RunLock;
    if (const int Refused = LockForRun(Store, Uuid, Task.Settings().MultipleInstances(), RunLock))
        return Refused;

    QStringList Arguments;
    QString WorkDir;
    if (!TaskCommand(Task, Arguments, WorkDir)) {
        Report(QStringLiteral("task %1 starts no program").arg(Uuid));
        Store.UpdateState(Uuid, [&](TTaskRunState& S) {
            if (Firing.isValid())
                S.LastFiring = Firing;
            S.LastRunTime = QDateTime::currentDateTime();
            S.LastResult = HResultFromErrno(ENOENT);
        });
        return RunnerCannotStart;
    }
    platform::ChildProcess Child;
    platform::ProcessStreams Streams;
    Streams.stdOut = 1;
    Streams.stdErr = 2;
    const QDateTime Start = QDateTime::currentDateTime();
    // A timer's or cron's firing tells the program that nobody is known to be there, even where
    // the session's display reaches the user manager; a logon or a start on demand has a user.
    const bool Scheduled = Mode == TRunnerMode::Scheduled;
    if (Scheduled)
        qputenv(ScheduledRunVariable, Uuid.toUtf8());
    Rc = platform::startProcess(Arguments, WorkDir, Streams, Child);
    if (Scheduled)
        qunsetenv(ScheduledRunVariable);
    Store.UpdateState(Uuid, [&](TTaskRunState& S) {
        if (Firing.isValid())
            S.LastFiring = Firing;
        S.LastRunTime = Start;
        S.StartTime = Start;
        S.Pid = Rc == 0 ? Child.pid() : 0;
        // read while the child is ours and unreaped, so that Stop can tell it from a later owner
        S.StartTicks = Rc == 0 ? platform::processStartTicks(Child.pid()) : 0;
        if (Rc != 0)
            S.LastResult = HResultFromErrno(Rc);
    });
    if (Rc != 0) {
        Report(QStringLiteral("task %1: %2 cannot start: %3").arg(Uuid, Arguments.first(), platform::systemErrorText(Rc)));
        return RunnerCannotStart;
    }

    const quint32 Limit = RunTimeLimit(Task);
    int Error = 0;
    platform::ChildProcess::WaitResult Wait = Child.wait(Limit > 0 ? int(qMin<quint32>(Limit, 2000000u)) * 1000 : -1, Error);
    bool Stopped = false;
    if (Wait == platform::ChildProcess::WaitResult::TimedOut) {
        Report(QStringLiteral("task %1 ran longer than its time limit and is stopped").arg(Uuid));
        Stopped = true;
        platform::terminateProcess(Child.pid());
        Wait = Child.wait(10000, Error);
        if (Wait == platform::ChildProcess::WaitResult::TimedOut) {
            platform::killProcess(Child.pid());
            Wait = Child.wait(-1, Error);
        }
    }
    int Result;
    int Exit;
    if (Wait != platform::ChildProcess::WaitResult::Ended) {
        Result = HResultFromErrno(Error ? Error : EIO);
        Exit = RunnerCannotStart;
    } else if (Stopped || Child.signalNumber() == SIGTERM) {
        Result = SCHED_S_TASK_TERMINATED;
        Exit = 128 + (Child.signalNumber() ? Child.signalNumber() : SIGTERM);
    } else if (Child.signalNumber() != 0) {
        Result = 128 + Child.signalNumber();
        Exit = Result;
    } else {
        Result = Child.exitCode();
        Exit = Result;
    }
    Store.UpdateState(Uuid, [&](TTaskRunState& S) {
        S.LastResult = Result;
        S.Pid = 0;
        S.StartTicks = 0;
    });
    return Exit;
}

int RunTaskRunner(const QStringList& Arguments)
{
    TRunnerMode Mode;
    QString Uuid, Error;
    if (!ParseRunnerArguments(Arguments, Mode, Uuid, Error)) {
        Report(Error);
        return RunnerUsage;
    }
    TTaskStore Store;
    return RunTask(Store, Mode, Uuid);
}
