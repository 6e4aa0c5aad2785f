/*
 * Checks start times and signalling on real child processes: tests start a short command, ask
 * about its pid and collect its end through the child handle. The table-driven test passes a pid
 * together with a recorded start, in milliseconds or ticks, and expects either SIGTERM to end the
 * child or ESRCH with the child still running. The last test asks about a pid after its child has
 * been waited for.
 */
#include "platform/Process.h"
#include "platform/ProcessSignal.h"
#include "tests/support/TestEnv.h"

#include <QDateTime>

#include <cerrno>
#include <csignal>

using platform::ChildProcess;

class TestProcessSignal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startTimeOfAChild()
    {
        // Taken before the start, so the child's start time is bracketed by two clock readings,
        // each widened by 1500 ms.
        const long long before = QDateTime::currentMSecsSinceEpoch();
        ChildProcess child;
        QCOMPARE(platform::startProcess(
                     {QStringLiteral("sleep"), QStringLiteral("30")}, QString(), {}, child),
            0);
        const long long started = platform::processStartMsecs(child.pid());
        // boot time is known to the second only
        QVERIFY2(started > before - 1500 && started < QDateTime::currentMSecsSinceEpoch() + 1500,
            qPrintable(QString::number(started - before)));
        QCOMPARE(platform::killProcess(child.pid()), 0);
        int error = 0;
        QCOMPARE(child.wait(10000, error), ChildProcess::WaitResult::Ended);
        QCOMPARE(platform::processStartMsecs(-1), -1LL);
    }

    // A recorded pid is signalled only while it still names the process that started then,
    // told by the start time or by the kernel's start ticks.
    void terminateOnlyTheRecordedProcess_data()
    {
        QTest::addColumn<bool>("byTicks");
        QTest::addColumn<qint64>("offset");  // milliseconds, or ticks
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("ends");
        QTest::newRow("the recorded start") << false << qint64(0) << 0 << true;
        // Being 1000 ms off is inside the 3000 ms tolerance the test passes, so the child is still
        // taken as the recorded one.
        QTest::newRow("recorded a second late") << false << qint64(1000) << 0 << true;
        QTest::newRow("another process's start")
            << false << qint64(-3600 * 1000) << int(ESRCH) << false;
        QTest::newRow("a later process's start")
            << false << qint64(600 * 1000) << int(ESRCH) << false;
        QTest::newRow("the recorded ticks") << true << qint64(0) << 0 << true;
        // Ticks are compared exactly, unlike milliseconds: one tick off in either direction
        // already means another process.
        QTest::newRow("a tick earlier") << true << qint64(-1) << int(ESRCH) << false;
        QTest::newRow("a tick later") << true << qint64(1) << int(ESRCH) << false;
    }
    void terminateOnlyTheRecordedProcess()
    {
        QFETCH(bool, byTicks);
        QFETCH(qint64, offset);
        QFETCH(int, result);
        QFETCH(bool, ends);
        // Read before the child starts, so even with offset 0 it differs a little from the real
        // start; the tolerance absorbs that.
        const long long recorded = QDateTime::currentMSecsSinceEpoch() + offset;
        ChildProcess child;
        QCOMPARE(platform::startProcess(
                     {QStringLiteral("sleep"), QStringLiteral("30")}, QString(), {}, child),
            0);
        if (byTicks) {
            const long long ticks = platform::processStartTicks(child.pid());
            QVERIFY(ticks > 0);
            QCOMPARE(platform::terminateProcessWithStartTicks(child.pid(), ticks + offset), result);
        } else {
            QCOMPARE(platform::terminateProcessStartedAt(child.pid(), recorded, 3000), result);
        }
        int error = 0;
        if (ends) {
            QCOMPARE(child.wait(10000, error), ChildProcess::WaitResult::Ended);
            QCOMPARE(child.signalNumber(), SIGTERM);
        } else {
            // Still running after 300 ms shows that no signal was sent; the child must then be
            // killed here, or it would sleep on.
            QCOMPARE(child.wait(300, error), ChildProcess::WaitResult::TimedOut);
            platform::killProcess(child.pid());
            QCOMPARE(child.wait(10000, error), ChildProcess::WaitResult::Ended);
        }
    }

    void goneProcess()
    {
        ChildProcess child;
        QCOMPARE(platform::startProcess({QStringLiteral("true")}, QString(), {}, child), 0);
        const pid_t pid = child.pid();
        const long long started = QDateTime::currentMSecsSinceEpoch();
        int error = 0;
        // The wait has to come first: an ended child that nobody has waited for still occupies its
        // pid.
        QCOMPARE(child.wait(10000, error), ChildProcess::WaitResult::Ended);
        QCOMPARE(platform::terminateProcessStartedAt(pid, started, 3000), ESRCH);
        // For kill(), pid 0 means the caller's own process group, so it is refused as an invalid
        // argument.
        QCOMPARE(platform::terminateProcessStartedAt(0, started, 3000), EINVAL);
        QCOMPARE(platform::processStartTicks(pid), -1LL);
    }
};

SORVANE_TEST_MAIN(TestProcessSignal)
#include "tst_ProcessSignal.moc"
