#include "platform/ProcessSignal.h"

#include "platform/Process.h"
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
        const long long before = QDateTime::currentMSecsSinceEpoch();
        ChildProcess child;
        QCOMPARE(platform::startProcess({QStringLiteral("sleep"), QStringLiteral("30")}, QString(), {}, child), 0);
        const long long started = platform::processStartMsecs(child.pid());
        // boot time is known to the second only
        QVERIFY2(started > before - 1500 && started < QDateTime::currentMSecsSinceEpoch() + 1500,
                 qPrintable(QString::number(started - before)));
        QCOMPARE(platform::killProcess(child.pid()), 0);
        int error = 0;
        QCOMPARE(child.wait(10000, error), ChildProcess::WaitResult::Ended);
        QCOMPARE(platform::processStartMsecs(-1), -1LL);
    }

    // A recorded pid is signalled only while it still names the process that started then.
    void terminateOnlyTheRecordedProcess_data()
    {
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("ends");
        QTest::newRow("the recorded start") << qint64(0) << 0 << true;
        QTest::newRow("recorded a second late") << qint64(1000) << 0 << true;
        QTest::newRow("another process's start") << qint64(-3600 * 1000) << int(ESRCH) << false;
        QTest::newRow("a later process's start") << qint64(600 * 1000) << int(ESRCH) << false;
    }
    void terminateOnlyTheRecordedProcess()
    {
        QFETCH(qint64, offsetMs);
        QFETCH(int, result);
        QFETCH(bool, ends);
        const long long recorded = QDateTime::currentMSecsSinceEpoch() + offsetMs;
        ChildProcess child;
        QCOMPARE(platform::startProcess({QStringLiteral("sleep"), QStringLiteral("30")}, QString(), {}, child), 0);
        QCOMPARE(platform::terminateProcessStartedAt(child.pid(), recorded, 3000), result);
        int error = 0;
        if (ends) {
            QCOMPARE(child.wait(10000, error), ChildProcess::WaitResult::Ended);
            QCOMPARE(child.signalNumber(), SIGTERM);
        } else {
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
        QCOMPARE(child.wait(10000, error), ChildProcess::WaitResult::Ended);
        QCOMPARE(platform::terminateProcessStartedAt(pid, started, 3000), ESRCH);
        QCOMPARE(platform::terminateProcessStartedAt(0, started, 3000), EINVAL);
    }
};

SORVANE_TEST_MAIN(TestProcessSignal)
#include "tst_ProcessSignal.moc"
