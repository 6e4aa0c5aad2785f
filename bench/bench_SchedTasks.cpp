// The scheduled-task store: a Refresh of a folder of 500 tasks (list, read and parse every task
// file, rebuild the task objects) and the task selector's once-a-second status poll over 100
// tasks (each task's file state and run lock). Goals: under 50 ms and under 2 ms (medians).
// Beside them, in paired rounds that alternate the two sides, Python timed inside its process:
// parsing the same 500 files with ElementTree, and stat plus a non-blocking flock on the same
// 100 files.

#include "bench/BenchSupport.h"
#include "schedule/SelSchedTaskDlg.h"
#include "schedule/TaskStore.h"
#include "schedule/WinTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr int RefreshTasks = 500;
constexpr int PollTasks = 100;
constexpr int Rounds = 20;

void AddTasks(TWinTaskScheduler& Scheduler, int Count)
{
    for (int i = 0; i < Count; ++i) {
        std::unique_ptr<TWinTask> Task(Scheduler.NewTask());
        TWinTaskAction* Action = Task->NewAction(taExec);
        Action->SetPath(QStringLiteral("/usr/bin/nestkeep"));
        Action->SetArguments(
            QStringLiteral("-force \"Profile %1\" -log:\"%date% run.log\"").arg(i));
        TWinTaskTrigger* Trigger = Task->NewTrigger(ttWeekly);
        Trigger->SetStartTime(45000 + i);
        Trigger->SetDaysOfWeek(2 | 32);
        Trigger->SetWeeksInterval(1);
        Task->SetDescription(QStringLiteral("Weekly backup of profile %1").arg(i));
        Scheduler.TaskFolder()->RegisterTask(
            QStringLiteral("Nestkeep-%1").arg(i), Task.get(), QString(), QString());
    }
}

// One round; prints the counts and the seconds of the parse and of the poll.
const char* const PythonScript = R"(
import fcntl, glob, os, sys, time
import xml.etree.ElementTree as ET
tasks, locks = sys.argv[1], sys.argv[2]
lockfiles = sorted(glob.glob(os.path.join(locks, '*.lock')))
t = time.perf_counter()
roots = [ET.parse(os.path.join(tasks, n)).getroot() for n in sorted(os.listdir(tasks)) if n.endswith('.xml')]
parse = time.perf_counter() - t
t = time.perf_counter()
busy = 0
for f in lockfiles:
    os.stat(f)
    fd = os.open(f, os.O_RDWR)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        busy += 1
    os.close(fd)
poll = time.perf_counter() - t
print(len(roots), len(lockfiles), parse, poll)
)";

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir Dir;
    auto Store = std::make_shared<TTaskStore>(
        Dir.filePath(QStringLiteral("tasks")), Dir.filePath(QStringLiteral("state")));
    TWinTaskScheduler Scheduler(Store);
    Scheduler.Init();
    AddTasks(Scheduler, RefreshTasks);
    Scheduler.TaskFolder()->CreateFolder(QStringLiteral("Poll"));
    Scheduler.SetPath(QStringLiteral("\\Poll"));
    AddTasks(Scheduler, PollTasks);
    // the runner's lock files exist once a task has run
    for (int i = 0; i < Scheduler.TaskFolder()->TaskCount(); ++i) {
        TStoreLock Lock;
        AcquireFileLock(
            Store->LockFile(Scheduler.TaskFolder()->GetTask(i)->Uuid()), true, false, 0, Lock);
    }

    QList<TWinTaskStatus> Statuses;
    SchedTaskRows(*Scheduler.TaskFolder(), QStringLiteral("nestkeep"), Statuses);
    std::vector<double> OurPolls, PyPolls;
    const auto Ours = [&] {
        Scheduler.SetPath(QStringLiteral("\\Poll"));
        QElapsedTimer Timer;
        Timer.start();
        const bool Changed = TaskStatusesChanged(*Scheduler.TaskFolder(), Statuses);
        OurPolls.push_back(Timer.nsecsElapsed() / 1e9);
        if (Changed)
            std::fprintf(stderr, "poll saw a change\n");
        Scheduler.SetPath(QStringLiteral("\\"));
        Timer.restart();
        Scheduler.TaskFolder()->Refresh();
        const double Seconds = Timer.nsecsElapsed() / 1e9;
        if (Scheduler.TaskFolder()->TaskCount() != RefreshTasks) {
            std::fprintf(stderr, "refresh listed %d tasks\n", Scheduler.TaskFolder()->TaskCount());
            return -1.0;
        }
        return Seconds;
    };
    const auto Python = [&] {
        QProcess Process;
        Process.start(QStringLiteral("python3"),
            {QStringLiteral("-c"), QString::fromUtf8(PythonScript), Store->Root(),
                Store->StateRoot()});
        Process.waitForFinished(120000);
        const QStringList Out =
            QString::fromUtf8(Process.readAllStandardOutput()).split(u' ', Qt::SkipEmptyParts);
        if (Out.size() != 4)
            return -1.0;
        PyPolls.push_back(Out[3].toDouble());
        return Out[2].toDouble();
    };
    const bench::Paired Refresh = bench::RunPairedTimes(Rounds, Ours, Python);
    const bench::Paired Poll = bench::PairedOf(OurPolls, PyPolls);
    bench::PrintSeconds(
        QStringLiteral("Refresh of %1 tasks").arg(RefreshTasks), Refresh.ours, 0.050);
    bench::PrintPaired(
        QStringLiteral("  Refresh"), QStringLiteral("python3 ElementTree parse only"), Refresh, 0);
    bench::PrintSeconds(QStringLiteral("Status poll of %1 tasks").arg(PollTasks), Poll.ours, 0.002);
    bench::PrintPaired(
        QStringLiteral("  Status poll"), QStringLiteral("python3 stat+flock"), Poll, 0);
    return Refresh.failed ? 1 : 0;
}
