#include "common/WorkerControl.h"
#include "tests/support/TestEnv.h"

#include <QThread>

#include <memory>
#include <vector>

namespace {

struct TSeen {
    TFileAction Action;
    qint64 Count;
    bool OnWindowThread;
};

}  // namespace

class TestWorkerControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportNeverWaitsForTheWindow();
    void announcementsKeptCountsCoalesced();
    void nothingDeliveredWhilePaused();
    void pauseGateAndCancel();
    void reportOnTheWindowsThreadRunsAtOnce();
};

void TestWorkerControl::reportNeverWaitsForTheWindow()
{
    // The window's thread processes no events at all while the worker runs: a worker whose
    // progress waited for the window would never end.
    TWorkerControl control;
    int delivered = 0;
    control.SetOnProgress([&](TFileAction, qint64, bool) { ++delivered; });
    std::unique_ptr<QThread> worker(QThread::create([&] {
        control.Report(acCopy, -100000, true);
        for (qint64 i = 0; i < 100000; ++i) {
            control.PauseGate().wait();
            control.Report(acCopy, i, true);
        }
        control.Finish();
    }));
    worker->start();
    QVERIFY(worker->wait(20000));
    QCOMPARE(delivered, 0);
    QVERIFY(control.Done());  // delivers what is pending
    QCOMPARE(delivered, 2);  // the announcement and the last count
}

void TestWorkerControl::announcementsKeptCountsCoalesced()
{
    TWorkerControl control;
    std::vector<TSeen> seen;
    control.SetOnProgress([&](TFileAction Action, qint64 Count, bool) {
        seen.push_back({Action, Count, QThread::currentThread() == qApp->thread()});
    });
    std::unique_ptr<QThread> worker(QThread::create([&] {
        control.Report(acDecrypt, -3000, true);
        for (qint64 i = 1; i <= 3000; ++i) {
            control.Report(acDecrypt, i, true);
            if (i % 100 == 0)
                QThread::usleep(500);
        }
        control.Report(acUnCompress, -5, false);
        for (qint64 i = 1; i <= 5; ++i)
            control.Report(acUnCompress, i, false);
        control.Finish();
    }));
    worker->start();
    QTRY_VERIFY_WITH_TIMEOUT(control.Done(), 20000);
    worker->wait();
    QVERIFY(!seen.empty());
    // Every event on the window's thread; both announcements, each before its counts; the
    // counts of a phase only grow and end with the last one.
    int announcements = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        QVERIFY(seen[i].OnWindowThread);
        if (seen[i].Count < 0) {
            ++announcements;
            continue;
        }
        QVERIFY(i > 0);
        QCOMPARE(seen[i].Action, seen[i - 1].Action);
        if (seen[i - 1].Count >= 0)
            QVERIFY(seen[i].Count > seen[i - 1].Count);
    }
    QCOMPARE(announcements, 2);
    QCOMPARE(seen.front().Count, qint64(-3000));
    QCOMPARE(seen.back().Action, acUnCompress);
    QCOMPARE(seen.back().Count, qint64(5));
    const auto lastDecrypt = std::find_if(
        seen.rbegin(), seen.rend(), [](const TSeen& s) { return s.Action == acDecrypt; });
    QCOMPARE(lastDecrypt->Count, qint64(3000));
    // Coalesced: far fewer calls than reports.
    QVERIFY2(seen.size() < 1000, qPrintable(QString::number(seen.size())));
}

void TestWorkerControl::nothingDeliveredWhilePaused()
{
    TWorkerControl control;
    std::vector<qint64> seen;
    control.SetOnProgress([&](TFileAction, qint64 Count, bool) { seen.push_back(Count); });
    control.SetPaused(true);
    std::unique_ptr<QThread> worker(QThread::create([&] {
        control.Report(acCopy, 7, false);  // the block under way when the pause came
        control.PauseGate().wait();
        control.Report(acCopy, 8, false);
        control.Finish();
    }));
    worker->start();
    QTest::qWait(200);
    QVERIFY(seen.empty());
    QVERIFY(!control.Done());
    control.SetPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(control.Done(), 10000);
    worker->wait();
    // What was reported before the pause comes after it, or coalesced into the next count.
    QVERIFY(!seen.empty() && seen.size() <= 2);
    QCOMPARE(seen.back(), qint64(8));
}

void TestWorkerControl::pauseGateAndCancel()
{
    TWorkerControl control;
    std::atomic<int> blocks {0};
    control.SetPaused(true);
    std::unique_ptr<QThread> worker(QThread::create([&] {
        while (!control.Cancelled()) {
            control.PauseGate().wait();
            ++blocks;
        }
        control.Finish();
    }));
    worker->start();
    QTest::qWait(100);
    QCOMPARE(int(blocks), 0);
    control.Cancel();
    QTest::qWait(50);
    QVERIFY(!control.Done());  // cancel acts after the pause
    control.SetPaused(false);
    QVERIFY(worker->wait(10000));
    QCOMPARE(int(blocks), 1);
    QVERIFY(control.Done());
    control.SetPaused(true);  // ignored after the end
    QVERIFY(!control.Paused());
}

void TestWorkerControl::reportOnTheWindowsThreadRunsAtOnce()
{
    TWorkerControl control;
    std::vector<qint64> seen;
    control.SetOnProgress([&](TFileAction, qint64 Count, bool) { seen.push_back(Count); });
    control.Report(acCopy, -2, false);
    control.Report(acCopy, 1, false);
    control.Report(acCopy, 2, false);
    QCOMPARE(seen, (std::vector<qint64> {-2, 1, 2}));
}

SORVANE_TEST_MAIN(TestWorkerControl)
#include "tst_WorkerControl.moc"
