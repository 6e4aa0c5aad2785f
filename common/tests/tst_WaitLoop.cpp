#include "common/WaitLoop.h"
#include "tests/support/TestEnv.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <unistd.h>

namespace {

// A thread that sleeps Ms and notes when it ended on Clock.
std::unique_ptr<QThread> SleepingThread(
    int Ms, const QElapsedTimer& Clock, std::atomic<qint64>& EndedAt)
{
    return std::unique_ptr<QThread>(QThread::create([Ms, &Clock, &EndedAt] {
        QThread::msleep(quint64(Ms));
        EndedAt = Clock.elapsed();
    }));
}

}  // namespace

class TestWaitLoop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void returnsOnTheThreadsEnd();
    void outcomes_data();
    void outcomes();
    void secondWaitRefused();
    void readableDescriptor();
    void untilCondition();
    void otherThreadsBlock();
};

void TestWaitLoop::returnsOnTheThreadsEnd()
{
    // Woken by the end itself, not by the next slice of a fixed sleep, and the window's
    // events keep coming meanwhile.
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> endedAt {-1};
    auto thread = SleepingThread(330, clock, endedAt);
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(20);
    thread->start();
    QVERIFY(!IsWaiting());
    QCOMPARE(WaitForThread(*thread), TWaitResult::Ended);
    const qint64 returnedAt = clock.elapsed();
    QVERIFY(!IsWaiting());
    QVERIFY(thread->wait(5000));
    QVERIFY(endedAt >= 0);
    // Generous for a loaded machine; a wait that polls in fixed slices shows as their length.
    QVERIFY2(returnedAt - endedAt < 1000,
        qPrintable(QString("returned %1 ms after the end").arg(returnedAt - endedAt)));
    QVERIFY2(ticks >= 5, qPrintable(QString("%1 timer events while waiting").arg(ticks)));
}

void TestWaitLoop::outcomes_data()
{
    QTest::addColumn<int>("threadMs");  // -1: never started
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("giveUpAfterChecks");  // 0: no GiveUp
    QTest::addColumn<int>("result");
    QTest::newRow("ends within the time-out") << 50 << 5000 << 0 << int(TWaitResult::Ended);
    QTest::newRow("time-out first") << 600 << 100 << 0 << int(TWaitResult::TimedOut);
    QTest::newRow("given up") << 600 << -1 << 3 << int(TWaitResult::GivenUp);
    QTest::newRow("never started") << -1 << -1 << 0 << int(TWaitResult::Ended);
    QTest::newRow("already ended") << 0 << -1 << 0 << int(TWaitResult::Ended);
}

void TestWaitLoop::outcomes()
{
    QFETCH(int, threadMs);
    QFETCH(int, timeoutMs);
    QFETCH(int, giveUpAfterChecks);
    QFETCH(int, result);
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> endedAt {-1};
    auto thread = SleepingThread(std::max(threadMs, 0), clock, endedAt);
    if (threadMs >= 0)
        thread->start();
    if (threadMs == 0)
        QVERIFY(thread->wait(5000));
    TWaitOptions options;
    options.TimeoutMs = timeoutMs;
    int checks = 0;
    if (giveUpAfterChecks > 0) {
        options.CheckIntervalMs = 20;
        options.GiveUp = [&] { return ++checks >= giveUpAfterChecks; };
    }
    QCOMPARE(int(WaitForThread(*thread, options)), result);
    if (giveUpAfterChecks > 0)
        QCOMPARE(checks, giveUpAfterChecks);
    thread->wait();
}

void TestWaitLoop::secondWaitRefused()
{
    // A handler that runs during a wait cannot start a second one: it is refused at once and
    // the first wait ends with its own thread.
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> endedAt {-1};
    auto outer = SleepingThread(300, clock, endedAt);
    std::atomic<qint64> innerEnded {-1};
    auto inner = SleepingThread(3000, clock, innerEnded);
    int inside = -1;
    bool waitingInside = false;
    QTimer::singleShot(50, [&] {
        waitingInside = IsWaiting();
        inner->start();
        inside = int(WaitForThread(*inner));
    });
    outer->start();
    QCOMPARE(WaitForThread(*outer), TWaitResult::Ended);
    QVERIFY(innerEnded < 0);  // the refused inner wait did not hold the outer one up
    QVERIFY(waitingInside);
    QCOMPARE(inside, int(TWaitResult::Refused));
    QVERIFY(!IsWaiting());
    // Outside any wait the same call works.
    QCOMPARE(WaitForThread(*inner), TWaitResult::Ended);
    outer->wait();
}

void TestWaitLoop::readableDescriptor()
{
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    QTimer::singleShot(100, [&] { QCOMPARE(::write(fds[1], "x", 1), ssize_t(1)); });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(WaitForReadable(fds[0]), TWaitResult::Ended);
    QVERIFY(clock.elapsed() >= 90);
    TWaitOptions shortWait;
    shortWait.TimeoutMs = 50;
    char c = 0;
    QCOMPARE(::read(fds[0], &c, 1), ssize_t(1));
    QCOMPARE(WaitForReadable(fds[0], shortWait), TWaitResult::TimedOut);
    ::close(fds[0]);
    ::close(fds[1]);
}

void TestWaitLoop::untilCondition()
{
    bool ended = false;
    QTimer::singleShot(80, [&] { ended = true; });
    TWaitOptions options;
    options.CheckIntervalMs = 10;
    QCOMPARE(WaitUntil([&] { return ended; }, options), TWaitResult::Ended);
    QVERIFY(ended);
    options.TimeoutMs = 50;
    QCOMPARE(WaitUntil([] { return false; }, options), TWaitResult::TimedOut);
}

void TestWaitLoop::otherThreadsBlock()
{
    // Off the main thread there is no window to keep alive: the wait blocks, and a wait
    // there is never refused because the main thread is waiting.
    int result = -1;
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> endedAt {-1};
    auto worker = SleepingThread(100, clock, endedAt);
    std::unique_ptr<QThread> waiter(QThread::create([&] {
        worker->start();
        result = int(WaitForThread(*worker));
    }));
    waiter->start();
    QCOMPARE(WaitForThread(*waiter), TWaitResult::Ended);
    waiter->wait();
    QCOMPARE(result, int(TWaitResult::Ended));
    QVERIFY(worker->isFinished());
}

SORVANE_TEST_MAIN(TestWaitLoop)
#include "tst_WaitLoop.moc"
