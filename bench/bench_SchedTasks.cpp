// The scheduled-task store: a Refresh of a folder of 500 tasks (list, read and parse every task
// file, rebuild the task objects) and the task selector's once-a-second status poll over 100
// tasks (each task's file state and run lock). Ours against Python in the same run: parsing
// the same 500 files with ElementTree, and stat plus a non-blocking flock on the same 100 files.
// Goals: under 50 ms and under 2 ms.

#include "schedule/SelSchedTaskDlg.h"
#include "schedule/TaskStore.h"
#include "schedule/WinTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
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
        Action->SetArguments(QStringLiteral("-force \"Profile %1\" -log:\"%date% run.log\"").arg(i));
        TWinTaskTrigger* Trigger = Task->NewTrigger(ttWeekly);
        Trigger->SetStartTime(45000 + i);
        Trigger->SetDaysOfWeek(2 | 32);
        Trigger->SetWeeksInterval(1);
        Task->SetDescription(QStringLiteral("Weekly backup of profile %1").arg(i));
        Scheduler.TaskFolder()->RegisterTask(QStringLiteral("Nestkeep-%1").arg(i), Task.get(), QString(), QString());
    }
}

const char* const PythonScript = R"(
import fcntl, glob, os, sys, time
import xml.etree.ElementTree as ET
tasks, locks, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
lockfiles = sorted(glob.glob(os.path.join(locks, '*.lock')))
best_parse = best_poll = None
for r in range(rounds):
    t = time.perf_counter()
    roots = [ET.parse(os.path.join(tasks, n)).getroot() for n in sorted(os.listdir(tasks)) if n.endswith('.xml')]
    e = time.perf_counter() - t
    best_parse = e if best_parse is None else min(best_parse, e)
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
    e = time.perf_counter() - t
    best_poll = e if best_poll is None else min(best_poll, e)
print(len(roots), len(lockfiles), best_parse, best_poll)
)";

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir Dir;
    auto Store = std::make_shared<TTaskStore>(Dir.filePath(QStringLiteral("tasks")), Dir.filePath(QStringLiteral("state")));
    TWinTaskScheduler Scheduler(Store);
    Scheduler.Init();
    AddTasks(Scheduler, RefreshTasks);
    Scheduler.TaskFolder()->CreateFolder(QStringLiteral("Poll"));
    Scheduler.SetPath(QStringLiteral("\\Poll"));
    AddTasks(Scheduler, PollTasks);
    // the runner's lock files exist once a task has run
    for (int i = 0; i < Scheduler.TaskFolder()->TaskCount(); ++i) {
        TStoreLock Lock;
        AcquireFileLock(Store->LockFile(Scheduler.TaskFolder()->GetTask(i)->Uuid()), true, false, 0, Lock);
    }

    QList<TWinTaskStatus> Statuses;
    SchedTaskRows(*Scheduler.TaskFolder(), QStringLiteral("nestkeep"), Statuses);
    double BestPoll = 1e9;
    for (int r = 0; r < Rounds; ++r) {
        QElapsedTimer Timer;
        Timer.start();
        const bool Changed = TaskStatusesChanged(*Scheduler.TaskFolder(), Statuses);
        BestPoll = std::min(BestPoll, Timer.nsecsElapsed() / 1e9);
        if (Changed)
            std::fprintf(stderr, "poll saw a change\n");
    }

    Scheduler.SetPath(QStringLiteral("\\"));
    double BestRefresh = 1e9;
    for (int r = 0; r < Rounds; ++r) {
        QElapsedTimer Timer;
        Timer.start();
        Scheduler.TaskFolder()->Refresh();
        BestRefresh = std::min(BestRefresh, Timer.nsecsElapsed() / 1e9);
    }
    if (Scheduler.TaskFolder()->TaskCount() != RefreshTasks)
        std::fprintf(stderr, "refresh listed %d tasks\n", Scheduler.TaskFolder()->TaskCount());

    QProcess Python;
    Python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(PythonScript), Store->Root(),
                                             Store->StateRoot(), QString::number(Rounds)});
    Python.waitForFinished(120000);
    const QStringList Out = QString::fromUtf8(Python.readAllStandardOutput()).split(u' ', Qt::SkipEmptyParts);
    const double PyParse = Out.size() == 4 ? Out[2].toDouble() : 0;
    const double PyPoll = Out.size() == 4 ? Out[3].toDouble() : 0;

    std::printf("Refresh of %d tasks:   ours %.2f ms, python3 ElementTree parse only %.2f ms (ratio %.2f); goal < 50 ms\n",
                RefreshTasks, BestRefresh * 1e3, PyParse * 1e3, PyParse > 0 ? BestRefresh / PyParse : 0.0);
    std::printf("Status poll of %d tasks: ours %.3f ms, python3 stat+flock %.3f ms (ratio %.2f); goal < 2 ms\n",
                PollTasks, BestPoll * 1e3, PyPoll * 1e3, PyPoll > 0 ? BestPoll / PyPoll : 0.0);
    return 0;
}
