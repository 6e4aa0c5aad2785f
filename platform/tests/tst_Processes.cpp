/*
 * Checks whether a pid names an existing process, using fixed numbers, the test's own pid, a child
 * that has ended and processes of another user. That last case needs a run without root rights, so
 * the test runs itself again unprivileged and judges by the exit code.
 */
#include "platform/Processes.h"
#include "tests/support/TestEnv.h"

#include <QProcess>

#include <unistd.h>

using sorvane::test::isUnprivilegedRun;
using sorvane::test::runSelfUnprivileged;

class TestProcesses : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void processExists_data();
    void processExists();
    void processOfAnotherUser();
};

void TestProcesses::processExists_data()
{
    QTest::addColumn<QString>("which");  // "self", "ended" or a number
    QTest::addColumn<bool>("exists");
    QTest::newRow("this process") << "self" << true;
    QTest::newRow("init") << "1" << true;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("negative") << "-5" << false;
    QTest::newRow("beyond any process id") << "999999999" << false;
    QTest::newRow("a child that has ended") << "ended" << false;
}

void TestProcesses::processExists()
{
    QFETCH(QString, which);
    QFETCH(bool, exists);
    pid_t pid = 0;
    if (which == QLatin1String("self")) {
        pid = ::getpid();
    } else if (which == QLatin1String("ended")) {
        QProcess done;
        done.start(QStringLiteral("true"));
        QVERIFY(done.waitForStarted());
        // Read while the child is known to have started, because QProcess reports 0 once it has
        // finished. The wait that follows also reaps the child, which frees the pid.
        pid = pid_t(done.processId());
        QVERIFY(done.waitForFinished());
    } else {
        pid = pid_t(which.toInt());
    }
    QCOMPARE(platform::processExists(pid), exists);
}

// A process we may not signal (EPERM) still exists.
void TestProcesses::processOfAnotherUser()
{
    // Root may signal every process and would never meet EPERM, so the checks sit in the
    // unprivileged rerun.
    if (isUnprivilegedRun()) {
        QVERIFY(::geteuid() != 0);
        QVERIFY(platform::processExists(1));
        QVERIFY(platform::processExists(::getppid()));
        return;
    }
    const auto result = runSelfUnprivileged(QStringLiteral("processOfAnotherUser"));
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
}

SORVANE_TEST_MAIN(TestProcesses)
#include "tst_Processes.moc"
