/*
 * Carries out one start of a stored task and leaves its result in the task's state. RunTaskRunner
 * reads the arguments, takes over the variables of the task's session and only then opens the
 * store that RunTask works with. RunTask decides whether this start counts, checks the power and
 * network conditions, takes the run lock and runs the programs, with retries after a failure. The
 * state in the store links separate runner processes: it tells which firing was handled and which
 * process a later start may have to stop. Clock, power, network, sleep and chance come in through
 * TRunnerHooks, though run times and deadlines use the real clock.
 */
#include "apps/taskrun/TaskRunner.h"

#include "common/ProgramSetup.h"
#include "platform/MachineState.h"
#include "platform/Process.h"
#include "platform/ProcessSignal.h"
#include "platform/SystemError.h"
#include "schedule/TaskCalendar.h"
#include "schedule/TaskUnits.h"

#include <QDir>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// The task's programs write to the same stderr, so the flush keeps this line ahead of whatever
// they print next.
void Report(const QString& Text)
{
    std::fprintf(stderr, "sorvane-taskrun: %s\n", Text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Takes the first enabled logon trigger; further ones are ignored. Null means that a logon does
// not start this task. The pointer comes out of Task and should not be used beyond it.
const TWinTaskTrigger* LogonTrigger(const TWinTask& Task)
{
    for (int i = 0; i < Task.TriggerCount(); ++i)
        if (Task.GetTrigger(i)->TriggerType() == ttLogon && Task.GetTrigger(i)->Enabled())
            return Task.GetTrigger(i);
    return nullptr;
}

// Takes the task's run lock as its instance policy says; RunnerRefused when the run must not go.
int LockForRun(TTaskStore& Store, const QString& Uuid, TMultipleInstances Policy, TStoreLock& Lock)
{
    // Every policy goes through the same file, so runs of one task in different processes meet
    // here. The lock lasts as long as the caller keeps Lock.
    const QString File = Store.LockFile(Uuid);
    int Rc = 0;
    switch (Policy) {
    case miParallel:
        // The one policy that passes false first: the lock is shared, so parallel runs hold it
        // together. They still wait up to 10 seconds for an exclusive holder.
        Rc = AcquireFileLock(File, false, true, 10000, Lock);
        break;
    case miQueue:
        // Waits without limit, so queued starts run one after another and are not lost.
        Rc = AcquireFileLock(File, true, true, -1, Lock);
        break;
    case miIgnoreNew:
        Rc = AcquireFileLock(File, true, false, 0, Lock);
        break;
    case miStopExisting:
        Rc = AcquireFileLock(File, true, false, 0, Lock);
        // The lock is held by another run. Its program is stopped, and that runner then gets up to
        // 60 seconds to finish and let go; if it does not, the code below refuses this start.
        if (Rc == EBUSY) {
            const TTaskRunState State = Store.ReadState(Uuid);
            // only the program that run started: its pid may be another's by now
            TerminateTaskProcess(State);
            Rc = AcquireFileLock(File, true, true, 60000, Lock);
        }
        break;
    }
    // Reached with EBUSY by a policy that does not wait or whose time ran out.
    if (Rc == EBUSY) {
        Report(QStringLiteral("task %1 is running already; this start is refused").arg(Uuid));
        return RunnerRefused;
    }
    // Any other error also refuses the start, since running without the lock could break the
    // task's instance policy.
    if (Rc != 0) {
        Report(QStringLiteral("cannot lock task %1: %2").arg(Uuid, platform::systemErrorText(Rc)));
        return RunnerRefused;
    }
    return 0;
}

// How one run of the task's programs ended.
struct TRunOutcome {
    // Not always the same as Exit: a program ended by SIGTERM gives SCHED_S_TASK_TERMINATED here
    // and 143 as exit status.
    int Result = 0;  // the task's last result
    int Exit = 0;  // the runner's exit status
    bool Failed = false;  // a program could not start or ended with an error: worth a retry
};

// Runs the programs of the task one after the other until Deadline (invalid: none),
// stopping them when the machine goes on battery and the task says so.
TRunOutcome RunCommands(TTaskStore& Store, const QString& Uuid, const QList<TTaskCommand>& Commands,
    const QDateTime& Deadline, bool StopOnBattery, const TRunnerHooks& Hooks)
{
    // Starts out as success, which is what remains when every program ends with 0.
    TRunOutcome Outcome;
    for (const TTaskCommand& Command : Commands) {
        platform::ChildProcess Child;
        platform::ProcessStreams Streams;
        // The programs write to the runner's own stdout and stderr.
        Streams.stdOut = 1;
        Streams.stdErr = 2;
        const QDateTime Start = QDateTime::currentDateTime();
        const int Rc = platform::startProcess(Command.Arguments, Command.WorkDir, Streams, Child);
        // Written after a failed start too, so that the pid of the previous program does not stay
        // in the state.
        Store.UpdateState(Uuid, [&](TTaskRunState& S) {
            S.StartTime = Start;
            S.Pid = Rc == 0 ? Child.pid() : 0;
            // read while the child is ours and unreaped, so that Stop can tell it from a later owner
            S.StartTicks = Rc == 0 ? platform::processStartTicks(Child.pid()) : 0;
        });
        if (Rc != 0) {
            Report(QStringLiteral("task %1: %2 cannot start: %3")
                       .arg(Uuid, Command.Arguments.first(), platform::systemErrorText(Rc)));
            // A program that cannot start ends the run at once, unlike one that ends with an
            // error, after which the next still runs.
            Outcome.Result = HResultFromErrno(Rc);
            Outcome.Exit = RunnerCannotStart;
            Outcome.Failed = true;
            return Outcome;
        }

        QString StopReason;
        int Error = 0;
        // Only makes the loop run once; no waiting has happened yet.
        platform::ChildProcess::WaitResult Wait = platform::ChildProcess::WaitResult::TimedOut;
        while (Wait == platform::ChildProcess::WaitResult::TimedOut) {
            // Length of one wait: -1 waits without limit, while a task that must stop on battery
            // wakes every WatchMs to look at the power source.
            qint64 Slice = StopOnBattery ? Hooks.WatchMs : -1;
            if (Deadline.isValid()) {
                const qint64 Left = qMax<qint64>(0, QDateTime::currentDateTime().msecsTo(Deadline));
                // The shorter of the two counts: with 5 seconds left and a watch of 60, the wait
                // is 5 seconds.
                Slice = Slice < 0 ? Left : qMin(Slice, Left);
            }
            // The cap of 1000000000 ms, about 11 days, keeps the value within an int. A longer
            // limit is no problem, because the loop then just waits again.
            Wait = Child.wait(int(qMin<qint64>(Slice, 1000000000)), Error);
            if (Wait != platform::ChildProcess::WaitResult::TimedOut)
                break;
            if (Deadline.isValid() && QDateTime::currentDateTime() >= Deadline)
                StopReason = QStringLiteral("reached the end of its time limit or repetition");
            else if (StopOnBattery && Hooks.OnBattery())
                StopReason =
                    QStringLiteral("is stopped since the computer switched to battery power");
            // The wait merely ran out, by the cap or by the watch interval, and nothing asks for a
            // stop.
            if (StopReason.isEmpty())
                continue;
            Report(QStringLiteral("task %1 %2 and is stopped").arg(Uuid, StopReason));
            // Asks the program to end and gives it 10 seconds before killing it. The last wait has
            // no limit, as it collects the killed child.
            platform::terminateProcess(Child.pid());
            Wait = Child.wait(10000, Error);
            if (Wait == platform::ChildProcess::WaitResult::TimedOut) {
                platform::killProcess(Child.pid());
                Wait = Child.wait(-1, Error);
            }
        }
        // The wait itself failed, so how the program ended is unknown. EIO stands in when no error
        // number was given.
        if (Wait != platform::ChildProcess::WaitResult::Ended) {
            Outcome.Result = HResultFromErrno(Error ? Error : EIO);
            Outcome.Exit = RunnerCannotStart;
            Outcome.Failed = true;
            return Outcome;
        }
        // A SIGTERM from elsewhere counts as a stop too, such as one from a new start that
        // replaces this run. With a StopReason even a program that answered by exiting with 0
        // counts as stopped.
        if (!StopReason.isEmpty() || Child.signalNumber() == SIGTERM) {
            Outcome.Result = SCHED_S_TASK_TERMINATED;
            // 128 plus the signal as in a shell: 143 after SIGTERM, 137 if the program had to be
            // killed.
            Outcome.Exit = 128 + (Child.signalNumber() ? Child.signalNumber() : SIGTERM);
            // a stopped run is not retried, and the programs after it do not start
            Outcome.Failed = false;
            return Outcome;
        }
        // A crash by signal 11 becomes 139; a normal end keeps its own exit code.
        const int Code = Child.signalNumber() != 0 ? 128 + Child.signalNumber() : Child.exitCode();
        // the run fails with its first failing program; the later ones still run, in order
        if (Code != 0 && !Outcome.Failed) {
            // With exit codes 0, 3 and 5 all three programs run and the run reports 3.
            Outcome.Result = Code;
            Outcome.Exit = Code;
            Outcome.Failed = true;
        }
    }
    return Outcome;
}

// Deletes the task once it has expired and the task's delay after that has passed.
void DeleteIfExpired(TTaskStore& Store, const QString& Uuid, TWinTask& Task, const QDateTime& Now)
{
    // A negative value means that the task is to be kept after it expires.
    const int Hours = Task.Settings().DeleteExpiredTaskAfter();
    if (Hours < 0)
        return;
    const QDateTime Expiry = TaskExpiry(Task);
    // All of this must hold: there is an end, the delay after it is over, and no further run is
    // due. With 24 hours and an end on 1 June at 12:00, deletion begins on 2 June at 12:00.
    if (!Expiry.isValid() || Now < Expiry.addSecs(qint64(Hours) * 3600)
        || NextRunOfTask(Task, Now).isValid())
        return;
    const QString Uri = Task.ReadText(QStringLiteral("RegistrationInfo"), QStringLiteral("URI"));
    // Splits at the last backslash: "\A\Job" gives folder "\A" and name "Job". For "\Job" the cut
    // is 0 and for a bare "Job" it is -1; both lie in the root folder.
    const qsizetype Cut = Uri.lastIndexOf(u'\\');
    const QString Folder = Cut <= 0 ? QStringLiteral("\\") : Uri.left(Cut);
    const int Rc = Store.Remove(Folder, Uri.mid(Cut + 1));
    if (Rc != 0)
        Report(QStringLiteral("task %1 has expired but cannot be deleted: %2")
                   .arg(Uuid, platform::systemErrorText(Rc)));
    else
        Report(QStringLiteral("task %1 has expired and is deleted").arg(Uuid));
}

// Gives this process (and so the task's programs) the variables the registering session
// kept; a task that runs whether the user is logged on or not gets no display.
void ApplyTaskSession(const TTaskStore& Store, const QString& Uuid, const TWinTask& Task)
{
    for (const QString& Line : Store.ReadSession(Uuid)) {
        // Cuts at the first equals sign, so a value may contain more of them: "A=b=c" sets A to
        // "b=c".
        const qsizetype Eq = Line.indexOf(u'=');
        qputenv(Line.left(Eq).toLocal8Bit().constData(), Line.mid(Eq + 1).toLocal8Bit());
    }
    // Comes after the loop on purpose, so that display variables kept with the session are removed
    // as well as inherited ones.
    if (Task.LogonType() == ltPassword)
        for (const QString& Name : TaskDisplayVariables())
            qunsetenv(Name.toLocal8Bit().constData());
}

}  // namespace

// Reads mode and task id from the first two places and the options after them in free order. On
// false, Error holds the text to show and Options may be partly filled.
bool ParseRunnerArguments(const QStringList& Arguments, TRunnerOptions& Options, QString& Error)
{
    const QString Usage = QStringLiteral("usage: sorvane-taskrun --scheduled|--logon|--run <uuid> "
                                         "[--store <folder>] [--state <folder>] [--randomize]");
    if (Arguments.size() < 2) {
        Error = Usage;
        return false;
    }
    const QString& Option = Arguments[0];
    if (Option == QLatin1String("--scheduled"))
        Options.Mode = TRunnerMode::Scheduled;
    else if (Option == QLatin1String("--logon"))
        Options.Mode = TRunnerMode::Logon;
    else if (Option == QLatin1String("--run"))
        Options.Mode = TRunnerMode::Demand;
    else {
        Error = QStringLiteral("unknown option %1").arg(Option);
        return false;
    }
    Options.Uuid = Arguments[1];
    // Checked before the id is used to find the task's files in the store.
    if (!IsTaskUuid(Options.Uuid)) {
        Error = QStringLiteral("%1 is no task id").arg(Options.Uuid);
        return false;
    }
    // A folder option needs an absolute path after it. A relative or missing one falls through to
    // the usage error, and of repeated options the last counts.
    for (qsizetype i = 2; i < Arguments.size(); ++i) {
        const QString& Word = Arguments[i];
        if (Word == QLatin1String("--randomize")) {
            Options.Randomize = true;
        } else if ((Word == QLatin1String("--store") || Word == QLatin1String("--state"))
            && i + 1 < Arguments.size() && QDir::isAbsolutePath(Arguments[i + 1])) {
            (Word == QLatin1String("--store") ? Options.StoreRoot : Options.StateRoot) =
                Arguments[++i];
        } else {
            Error = Usage;
            return false;
        }
    }
    return true;
}

// Connects the hooks to the real machine. WatchMs is not set here and keeps the default of
// TRunnerHooks.
TRunnerHooks MachineRunnerHooks()
{
    TRunnerHooks Hooks;
    Hooks.Now = [] { return QDateTime::currentDateTime(); };
    Hooks.OnBattery = [] {
        return platform::currentPowerSource() == platform::PowerSource::Battery;
    };
    Hooks.NetworkUp = [] { return platform::isNetworkUp(); };
    // A negative time is raised to 0, since converted to ulong it would become an enormous sleep.
    Hooks.Sleep = [](int Ms) { QThread::msleep(ulong(qMax(Ms, 0))); };
    Hooks.Random = [](quint32 Max) {
        // The upper bound of bounded() is excluded, so 1 is added to let Max itself occur: 30
        // gives 0 to 30. Adding in 64 bits keeps the largest Max from wrapping to 0.
        return quint32(QRandomGenerator::global()->bounded(quint64(Max) + 1));
    };
    return Hooks;
}

// Decides whether a timer's call stands for a firing not yet handled, and hands that firing back.
// It changes no state; RunTask records the firing.
TGate GateFiring(
    const TWinTask& Task, const TTaskRunState& State, const QDateTime& Now, QDateTime& Firing)
{
    // The search begins at the later of the last handled firing and State.Since, so older firings
    // are not brought up again.
    QDateTime Since = State.LastFiring;
    if (!Since.isValid() || (State.Since.isValid() && State.Since > Since))
        Since = State.Since;
    // Without any record it looks back no further than LateFiringSeconds, so a task new to the
    // store has no long past of missed runs.
    if (!Since.isValid())
        Since = Now.addSecs(-LateFiringSeconds);
    // a timer fires at its second or just after it
    Firing = LatestRunOfTask(Task, Since, Now.addSecs(1));
    // No firing lies in the span, for instance when a second call comes for one already handled.
    if (!Firing.isValid())
        return TGate::NotDue;
    // a random delay makes a firing late on purpose
    if (Firing.secsTo(Now) > LateFiringSeconds + qint64(TaskRandomDelay(Task))
        && !Task.Settings().RunIfMissed())
        return TGate::Missed;
    // A late firing gets here too if the task wants missed runs made up. With a random delay of
    // 600 seconds, a firing counts as late only once it is older than LateFiringSeconds + 600.
    return TGate::Run;
}

// Collects the actions that start a program, in the order of the task; other kinds of action are
// passed over. An empty list is for the caller to handle.
QList<TTaskCommand> TaskCommands(TWinTask& Task)
{
    QList<TTaskCommand> Commands;
    // Each search begins one past the last hit, or it would find the same action for ever; a
    // negative index ends the loop.
    for (int Index = Task.IndexOfNextExecAction(0); Index >= 0;
         Index = Task.IndexOfNextExecAction(Index + 1)) {
        TWinTaskAction* Action = Task.GetAction(Index);
        const QString Program = Action->GetPath();
        if (Program.isEmpty())
            continue;
        // The program path is put in whole, so blanks in it do no harm. Only the argument text is
        // split into words.
        Commands.append({QStringList {Program} + platform::splitCommandLine(Action->GetArguments()),
            DequotePath(Action->GetWorkingDirectory())});
    }
    return Commands;
}

quint32 RunTimeLimit(const TWinTask& Task)
{
    // Looks at the XML element itself, because a missing limit and a limit of zero mean different
    // things: missing gives 72 hours, or 259200 seconds, and RunTask takes 0 as no limit.
    const QDomElement Limit = Task.Section(QStringLiteral("Settings"), false)
                                  .firstChildElement(QStringLiteral("ExecutionTimeLimit"));
    if (Limit.isNull())
        return 72 * 3600;
    return DurationToSeconds(Limit.text().trimmed());
}

// Returns the moment after which no enabled trigger can fire, which is the latest of their ends.
// The result is invalid if one of them has no end or if none is enabled.
QDateTime TaskExpiry(const TWinTask& Task)
{
    QDateTime Expiry;
    bool Any = false;
    for (int i = 0; i < Task.TriggerCount(); ++i) {
        const TWinTaskTrigger* Trigger = Task.GetTrigger(i);
        if (!Trigger->Enabled())
            continue;
        // A logon or another event can come at any time, so such a task never expires.
        if (!IsTimeTriggerType(Trigger->TriggerType()))
            return QDateTime();
        const TTriggerSchedule Schedule = ScheduleOfTrigger(*Trigger);
        QDateTime End = Schedule.End;
        // A single start without repetition is over once it has fired, even if no end is set.
        if (!End.isValid() && Trigger->TriggerType() == ttTime && Schedule.Interval == 0)
            End = Schedule.Start;
        if (!End.isValid())
            return QDateTime();
        // The latest end counts: triggers ending on 1 March and 1 June give 1 June.
        if (!Expiry.isValid() || End > Expiry)
            Expiry = End;
        Any = true;
    }
    return Any ? Expiry : QDateTime();
}

// Finds when a run started by Firing must stop because its repetition is over. Invalid means no
// such stop.
QDateTime RepetitionEnd(const TWinTask& Task, const QDateTime& Firing)
{
    QDateTime End;
    // A logon or a start on demand has no firing, so the loop is not entered and no end is set.
    for (int i = 0; Firing.isValid() && i < Task.TriggerCount(); ++i) {
        const TWinTaskTrigger* Trigger = Task.GetTrigger(i);
        if (!Trigger->Enabled() || !Trigger->StopAtDurationEnd()
            || !IsTimeTriggerType(Trigger->TriggerType()))
            continue;
        const TTriggerSchedule Schedule = ScheduleOfTrigger(*Trigger);
        // Firing belongs to this trigger only if the trigger has an occurrence at exactly that
        // second; another trigger may have caused it.
        if (Schedule.Interval == 0 || Schedule.Duration == 0
            || LatestOccurrence(Schedule, Firing.addSecs(-1), Firing) != Firing)
            continue;
        // the start of the repetition this firing belongs to
        TTriggerSchedule Starts = Schedule;
        // Without the repetition the schedule yields just the starting points. With a start at
        // 08:00, every 15 minutes for one hour, the firing of 08:45 looks back to 07:45, finds
        // 08:00 and must stop at 09:00.
        Starts.Interval = Starts.Duration = 0;
        const QDateTime Start =
            LatestOccurrence(Starts, Firing.addSecs(-qint64(Schedule.Duration)), Firing);
        if (!Start.isValid())
            continue;
        const QDateTime Stop = Start.addSecs(qint64(Schedule.Duration));
        // If several triggers share this firing, the earliest stop holds.
        if (!End.isValid() || Stop < End)
            End = Stop;
    }
    return End;
}

// Takes the task from the start request to its recorded result and returns the runner's exit
// status. The order matters: the firing is marked before any delay, the conditions are checked
// after it, and the lock is held over all attempts.
int RunTask(TTaskStore& Store, const TRunnerOptions& Options, const TRunnerHooks& Hooks)
{
    const QString& Uuid = Options.Uuid;
    QDomDocument Definition;
    QString Problem;
    int Rc = Store.ReadTask(Uuid, Definition, Problem);
    if (Rc != 0) {
        Report(QStringLiteral("task %1 cannot be read: %2").arg(Uuid, Problem));
        return RunnerNoTask;
    }
    TWinTask Task(Definition);
    if (!Task.Settings().Enabled()) {
        Report(QStringLiteral("task %1 is disabled").arg(Uuid));
        // A timer meeting a disabled task is no error, so it ends with 0; a logon or a start on
        // demand is told of the refusal.
        return Options.Mode == TRunnerMode::Scheduled ? 0 : RunnerRefused;
    }
    const QDateTime Now = Hooks.Now();
    // Stays invalid unless the start is a scheduled one, and RepetitionEnd relies on that.
    QDateTime Firing;
    if (Options.Mode == TRunnerMode::Scheduled) {
        const TGate Gate = GateFiring(Task, Store.ReadState(Uuid), Now, Firing);
        if (Gate == TGate::NotDue) {
            // A call with nothing to run is still a chance to remove a task whose time is over.
            DeleteIfExpired(Store, Uuid, Task, Now);
            return 0;
        }
        if (Gate == TGate::Missed) {
            Store.UpdateState(Uuid, [&](TTaskRunState& S) {
                S.LastFiring = Firing;
                // Counts one per call: several firings missed in a row appear as the latest of
                // them and add 1.
                ++S.MissedRuns;
            });
            Report(QStringLiteral("task %1: the start of %2 was missed")
                       .arg(Uuid, Firing.toString(Qt::ISODate)));
            DeleteIfExpired(Store, Uuid, Task, Now);
            return 0;
        }
        // handled, whatever comes of it: the next call of this firing is no new one
        Store.UpdateState(Uuid, [&](TTaskRunState& S) { S.LastFiring = Firing; });
        // Random gives whole seconds up to the task's delay, hence the factor 1000. The firing is
        // already stored, so a second call during the sleep finds nothing due.
        if (Options.Randomize && TaskRandomDelay(Task) > 0)
            Hooks.Sleep(int(Hooks.Random(TaskRandomDelay(Task))) * 1000);
    } else if (Options.Mode == TRunnerMode::Logon) {
        const TWinTaskTrigger* Logon = LogonTrigger(Task);
        if (!Logon)
            return 0;
        if (Logon->Delay() > 0)
            Hooks.Sleep(int(Logon->Delay()) * 1000);
    } else if (!Task.Settings().AllowDemandStart()) {
        Report(QStringLiteral("task %1 does not allow a start on demand").arg(Uuid));
        return RunnerRefused;
    }

    // the conditions hold for the starts the task's triggers make; a start on demand is the
    // user's own decision
    if (Options.Mode != TRunnerMode::Demand) {
        QString Refusal;
        int Result = 0;
        // Battery comes first, and the network is not asked about once that has refused.
        if (Task.Settings().DisallowOnBatteries() && Hooks.OnBattery()) {
            Refusal = QStringLiteral("the computer runs on battery power");
            Result = TaskRefusedOnBattery;
        } else if (Task.Settings().RunOnlyIfNetwork() && !Hooks.NetworkUp()) {
            Refusal = QStringLiteral("no network connection is available");
            Result = TaskRefusedNoNetwork;
        }
        if (!Refusal.isEmpty()) {
            Report(QStringLiteral("task %1 does not start: %2").arg(Uuid, Refusal));
            // the list must not go on showing the last good run as the latest word
            Store.UpdateState(Uuid, [&](TTaskRunState& S) {
                S.LastRunTime = Now;
                S.LastResult = Result;
            });
            // A scheduled firing was marked as handled above, so a refused one is not tried again;
            // the task waits for its next firing.
            return RunnerRefused;
        }
    }

    // Held through all attempts and the pauses between them, so the instance policy also covers a
    // task waiting for its retry.
    TStoreLock RunLock;
    if (const int Refused = LockForRun(Store, Uuid, Task.Settings().MultipleInstances(), RunLock))
        return Refused;

    const QList<TTaskCommand> Commands = TaskCommands(Task);
    if (Commands.isEmpty()) {
        Report(QStringLiteral("task %1 starts no program").arg(Uuid));
        // Leaves a trace in the task's state as well, since the caller of a scheduled start may
        // see nothing of the exit status.
        Store.UpdateState(Uuid, [&](TTaskRunState& S) {
            S.LastRunTime = QDateTime::currentDateTime();
            S.LastResult = HResultFromErrno(ENOENT);
        });
        return RunnerCannotStart;
    }
    // Set on the runner itself, from which the programs inherit it. Zero and negative values leave
    // the priority alone.
    if (const int Nice = TaskNiceness(Task); Nice > 0)
        platform::setOwnNiceness(Nice);
    // A timer's or cron's firing tells the programs that nobody is known to be there, even where
    // the session's display reaches the user manager; a logon or a start on demand has a user.
    const bool Scheduled = Options.Mode == TRunnerMode::Scheduled;
    if (Scheduled)
        qputenv(ScheduledRunVariable, Uuid.toUtf8());

    const quint32 Limit = RunTimeLimit(Task);
    const int Retries = qMax(0, Task.Settings().RestartCount());
    // Minutes turned into milliseconds, with at least one minute: an interval of 0 still pauses
    // 60000 ms.
    const int RetryMs = qMax(1, Task.Settings().RestartInterval()) * 60 * 1000;
    TRunOutcome Outcome;
    // Attempt counts from 0, so 3 retries allow up to four runs.
    for (int Attempt = 0;; ++Attempt) {
        const QDateTime Start = QDateTime::currentDateTime();
        Store.UpdateState(Uuid, [&](TTaskRunState& S) { S.LastRunTime = Start; });
        // Each attempt gets the full time limit anew, while the end of the repetition stays tied
        // to the firing. A start at 08:50 with a limit of one hour and a repetition ending at
        // 09:00 is stopped at 09:00.
        QDateTime Deadline = Limit > 0 ? Start.addSecs(Limit) : QDateTime();
        const QDateTime RepetitionStop = RepetitionEnd(Task, Firing);
        if (RepetitionStop.isValid() && (!Deadline.isValid() || RepetitionStop < Deadline))
            Deadline = RepetitionStop;
        Outcome =
            RunCommands(Store, Uuid, Commands, Deadline, Task.Settings().StopOnBatteries(), Hooks);
        // Clearing pid and ticks tells other runners that there is no program left to stop, also
        // during the pause before a retry.
        Store.UpdateState(Uuid, [&](TTaskRunState& S) {
            S.LastResult = Outcome.Result;
            S.Pid = 0;
            S.StartTicks = 0;
        });
        // A run that was stopped has Failed unset and so ends the loop here, whatever retries are
        // left.
        if (!Outcome.Failed || Attempt >= Retries)
            break;
        Report(QStringLiteral("task %1 failed (%2); it starts again in %3 minutes, %4 of %5")
                   .arg(Uuid)
                   .arg(Outcome.Exit)
                   .arg(RetryMs / 60000)
                   .arg(Attempt + 1)
                   .arg(Retries));
        Hooks.Sleep(RetryMs);
    }
    if (Scheduled)
        qunsetenv(ScheduledRunVariable);
    // Gives up the lock before the task may be deleted, so this run no longer holds on to it then.
    RunLock = TStoreLock();
    // Asks the clock again, since the run may have lasted hours and the task may have expired
    // meanwhile.
    DeleteIfExpired(Store, Uuid, Task, Hooks.Now());
    // The status of the last attempt: a retry that succeeds makes the whole start a success.
    return Outcome.Exit;
}

// The order of the two stores is the point here: the first finds the session's variables, and the
// second is made once they are set.
int RunTaskRunner(const QStringList& Arguments)
{
    TRunnerOptions Options;
    QString Error;
    if (!ParseRunnerArguments(Arguments, Options, Error)) {
        Report(Error);
        return RunnerUsage;
    }
    {
        // the session's variables first: they name the folders the units lie in
        TTaskStore Probe(Options.StoreRoot, Options.StateRoot);
        QDomDocument Definition;
        // A failed read is passed over in silence, because RunTask reads the task again and
        // reports the problem.
        if (Probe.ReadTask(Options.Uuid, Definition) == 0)
            ApplyTaskSession(Probe, Options.Uuid, TWinTask(Definition));
    }
    // This store is given the task units, which the probe above did without, and is the one that
    // updates and deletes go through.
    TTaskStore Store(Options.StoreRoot, Options.StateRoot, std::make_shared<TTaskUnits>());
    return RunTask(Store, Options, MachineRunnerHooks());
}
