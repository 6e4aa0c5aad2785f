/*
 * Three public waits share two engines. RunLoop spins a nested event loop that a signal quits,
 * while BlockingWait repeats a bounded step until that step reports the end. Each public function
 * picks the engine by OnMainThread and supplies what differs: how the end is connected, or what
 * one blocking step does. WaitDepth is kept per thread and raised in RunLoop alone, so Refused and
 * IsWaiting concern event-loop waits, and a blocking wait neither checks nor changes it.
 */
#include "common/WaitLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <poll.h>

namespace {

thread_local int WaitDepth = 0;

// Counts the running waits of this thread, also when an event handler raises.
class TWaitMark {
public:
    TWaitMark() { ++WaitDepth; }
    ~TWaitMark() { --WaitDepth; }
    // A copy would lower WaitDepth twice for one raise, and the test for a running wait would then
    // miss one.
    TWaitMark(const TWaitMark&) = delete;
    TWaitMark& operator=(const TWaitMark&) = delete;
};

bool OnMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

// The event loop until Arm's signal quits it, the time-out or GiveUp. Arm connects the end
// to the loop's quit and answers whether it has ended already.
TWaitResult RunLoop(const TWaitOptions& Options, const std::function<bool(QEventLoop&)>& Arm)
{
    if (WaitDepth > 0)
        return TWaitResult::Refused;
    TWaitMark mark;
    QEventLoop loop;
    // Arm must report an end that came earlier, because a quit called before exec has no effect.
    if (Arm(loop))
        return TWaitResult::Ended;
    // The end's own connection just quits the loop, so this value stands unless one of the two
    // timers overwrites it.
    TWaitResult result = TWaitResult::Ended;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
        result = TWaitResult::TimedOut;
        loop.quit();
    });
    if (Options.TimeoutMs >= 0)
        timeout.start(Options.TimeoutMs);
    QTimer check;
    if (Options.GiveUp) {
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (Options.GiveUp()) {
                result = TWaitResult::GivenUp;
                loop.quit();
            }
        });
        check.start(std::max(1, Options.CheckIntervalMs));
    }
    loop.exec();
    return result;
}

// Blocks in steps of the check interval (or without steps when nothing is asked).
template<class WaitStep> TWaitResult BlockingWait(const TWaitOptions& Options, WaitStep&& Step)
{
    const QDeadlineTimer deadline = Options.TimeoutMs >= 0
        ? QDeadlineTimer(Options.TimeoutMs)
        : QDeadlineTimer(QDeadlineTimer::Forever);
    for (;;) {
        qint64 slice = deadline.isForever() ? -1 : deadline.remainingTime();
        // With a limit of 250, an interval of 100 and GiveUp set, the slices are 100, 100 and 50.
        // Without GiveUp the whole 250 is one slice, and -1 means no limit.
        if (Options.GiveUp && (slice < 0 || slice > Options.CheckIntervalMs))
            slice = std::max(1, Options.CheckIntervalMs);
        // The step comes before the deadline test, so a limit of 0 still looks once. An expired
        // deadline in turn wins over GiveUp.
        if (Step(slice))
            return TWaitResult::Ended;
        if (deadline.hasExpired())
            return TWaitResult::TimedOut;
        if (Options.GiveUp && Options.GiveUp())
            return TWaitResult::GivenUp;
    }
}

}  // namespace

TWaitResult WaitForThread(QThread& Thread, const TWaitOptions& Options)
{
    if (!OnMainThread()) {
        return BlockingWait(Options, [&Thread](qint64 Ms) {
            return Ms < 0 ? Thread.wait() : Thread.wait(QDeadlineTimer(Ms));
        });
    }
    return RunLoop(Options, [&Thread](QEventLoop& Loop) {
        // The worker emits finished while the loop belongs to the waiting thread, so quit is
        // queued and still reaches exec if it was posted before exec began.
        QObject::connect(&Thread, &QThread::finished, &Loop, &QEventLoop::quit);
        // After connecting: an end before it would be missed.
        return Thread.isFinished() || !Thread.isRunning();
    });
}

TWaitResult WaitForReadable(int Fd, const TWaitOptions& Options)
{
    const auto readable = [Fd](qint64 Ms) {
        pollfd entry {Fd, POLLIN, 0};
        int rc;
        do {
            rc = ::poll(&entry, 1, int(std::min<qint64>(Ms, 0x7FFFFFFF)));
        } while (rc < 0 && errno == EINTR);
        return rc != 0;  // an error of the descriptor ends the wait, too
    };
    if (!OnMainThread())
        return BlockingWait(Options, readable);
    QSocketNotifier notifier(qintptr(Fd), QSocketNotifier::Read);
    return RunLoop(Options, [&](QEventLoop& Loop) {
        QObject::connect(&notifier, &QSocketNotifier::activated, &Loop, &QEventLoop::quit);
        return readable(0);
    });
}

TWaitResult WaitUntil(const std::function<bool()>& Ended, const TWaitOptions& Options)
{
    TWaitOptions options = Options;
    // The condition takes the place of GiveUp, so both engines ask it at the check interval; the
    // GivenUp it causes is turned back into Ended below.
    options.GiveUp = Ended;
    const TWaitResult result = OnMainThread()
        ? RunLoop(options, [&Ended](QEventLoop&) { return Ended(); })
        : BlockingWait(options, [&Ended, &options](qint64 Ms) {
              if (Ended())
                  return true;
              QThread::msleep(quint64(Ms < 0 ? options.CheckIntervalMs : Ms));
              return false;
          });
    return result == TWaitResult::GivenUp ? TWaitResult::Ended : result;
}

bool IsWaiting()
{
    return WaitDepth > 0;
}
