/*
 * Starts real programs with StartProcess and checks the single int that WaitForProcess returns for
 * them. That int carries several kinds of result: 0 for success, 0x20000000 plus a code for a
 * failed program, 258 for a time-out, or a bare errno such as EBADF for a handle that is not open.
 * The handle carries the state between calls: a wait that sees the program end closes it, while a
 * plain time-out leaves it open for another wait. Failures to start do not reach the wait, because
 * StartProcess throws EProcessError with an errno.
 */
#include "common/WinExecute.h"
#include "platform/SystemError.h"
#include "tests/support/TestEnv.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>

class TestWinExecute : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest pairs slots by name: the rows built in waitForProcess_data are fed one by one to
    // waitForProcess. Renaming one of the two without the other breaks the pairing.
    void waitForProcess_data();
    void waitForProcess();
    void timeoutKeepsHandleOpen();
    void timeoutWithExitCodeIsNeverAnExitCode();
    void missingProgram_data();
    void missingProgram();
    void waitWithoutTimeoutProcessesEvents();
    void closedHandle();
};

// The result column holds 0x20000000 plus the exit code, so exit 4 is 0x20000004 and exit 255 is
// 0x200000FF. Exit 0 carries no flag and stays plain 0.
void TestWinExecute::waitForProcess_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("exitCodeAfterTimeout");
    QTest::addColumn<int>("result");
    QTest::newRow("exit 4, no time-out") << "sh -c \"exit 4\"" << 0 << false << 0x20000004;
    QTest::newRow("exit 0, no time-out") << "sh -c \"exit 0\"" << 0 << false << 0;
    QTest::newRow("exit 4 within the time-out")
        << "sh -c \"exit 4\"" << 20000 << false << 0x20000004;
    QTest::newRow("exit 0 within the time-out") << "sh -c \"exit 0\"" << 20000 << true << 0;
    QTest::newRow("exit 3, flag by OR") << "sh -c \"exit 3\"" << 0 << false << 0x20000003;
    QTest::newRow("exit 255") << "sh -c \"exit 255\"" << 0 << false << 0x200000FF;
    QTest::newRow("unlimited single wait") << "sh -c \"exit 6\"" << -1 << false << 0x20000006;
    // A signal never reads as success: 128 + signal, as a shell reports it.
    QTest::newRow("killed by SIGKILL") << "sh -c \"kill -KILL $$\"" << 0 << false << 0x20000089;
    // SIGTERM is signal 15, so 128 + 15 = 143 = 0x8F under the flag. In the same way SIGKILL (9)
    // gives 0x89 and SIGSEGV (11) gives 0x8B.
    QTest::newRow("killed by SIGTERM") << "sh -c \"kill -TERM $$\"" << 20000 << false << 0x2000008F;
    // The core size limit of 0 keeps the deliberate crash from leaving a core file behind.
    QTest::newRow("killed by SIGSEGV")
        << "sh -c \"ulimit -c 0; kill -SEGV $$\"" << 0 << false << 0x2000008B;
    QTest::newRow("quoted program path")
        << "\"/bin/sh\" \"-c\" \"exit 2\"" << 0 << false << 0x20000002;
    QTest::newRow("time-out on sleep") << "sleep 2" << 300 << false << 258;
    QTest::newRow("time-out on sleep, exit code asked") << "sleep 2" << 300 << true << 258;
}

void TestWinExecute::waitForProcess()
{
    QFETCH(QString, commandLine);
    QFETCH(int, timeout);
    QFETCH(bool, exitCodeAfterTimeout);
    QFETCH(int, result);
    QTemporaryDir dir;
    TProcessHandle Handle = StartProcess(commandLine, dir.path());
    QVERIFY(Handle.isOpen());
    QCOMPARE(WaitForProcess(Handle, timeout, exitCodeAfterTimeout), result);
    // After a time-out the handle stays open only if no exit code was asked for. With
    // exitCodeAfterTimeout set it is closed although the program still runs, so the caller cannot
    // wait again.
    QCOMPARE(Handle.isOpen(), result == WaitTimeoutResult && !exitCodeAfterTimeout);
}

void TestWinExecute::timeoutKeepsHandleOpen()
{
    TProcessHandle Handle = StartProcess("sleep 1", QString());
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(WaitForProcess(Handle, 200, false), WaitTimeoutResult);
    // The 10 ms below the requested 200 leave room for timer rounding; the check is against a wait
    // that returns at once.
    QVERIFY(timer.elapsed() >= 190);
    QVERIFY(Handle.isOpen());
    QVERIFY(Handle.isRunning());
    // The same handle can be waited for again until the program ends.
    QCOMPARE(WaitForProcess(Handle, 0, false), 0);
    QVERIFY(!Handle.isOpen());
}

void TestWinExecute::timeoutWithExitCodeIsNeverAnExitCode()
{
    // A program that still runs must not turn into "exit code 3" (0x20000103 & 0xFF).
    TProcessHandle Handle = StartProcess("sh -c \"sleep 1; exit 3\"", QString());
    const int Result = WaitForProcess(Handle, 100, true);
    QCOMPARE(Result, WaitTimeoutResult);
    QVERIFY((Result & ExitCodeFlag) == 0);
}

void TestWinExecute::missingProgram_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("workDir");
    QTest::addColumn<int>("code");
    QTest::newRow("not in PATH") << "sorvane-missing-program -force" << QString() << ENOENT;
    // The quotes keep the blank inside the program path. Split at the blank, the program would be
    // "/no" instead.
    QTest::newRow("missing path") << "\"/no such/folder/sorvex\" -force" << QString() << ENOENT;
    QTest::newRow("empty command line") << "   " << QString() << EINVAL;
    // The program itself can be found, so ENOENT here has to come from the working folder.
    QTest::newRow("missing working folder") << "true"
                                            << "/no such/folder" << ENOENT;
}

void TestWinExecute::missingProgram()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, workDir);
    QFETCH(int, code);
    try {
        StartProcess(commandLine, workDir);
        QFAIL("no EProcessError raised");
    } catch (const EProcessError& E) {
        QCOMPARE(E.Code(), code);
        QCOMPARE(E.Message(), platform::systemErrorText(code));
        QVERIFY(!E.Message().isEmpty());
        // fromStdString decodes UTF-8, so what() must hold the same text as Message() in that
        // encoding, non-ASCII letters included.
        QCOMPARE(QString::fromStdString(E.what()), E.Message());
    }
}

void TestWinExecute::waitWithoutTimeoutProcessesEvents()
{
    int Ticks = 0;
    bool WaitingSeen = false;
    QTimer Timer;
    Timer.setInterval(50);
    // Runs inside WaitForProcess, from its event loop. The lambda holds references to locals;
    // Timer is declared after them and so is destroyed first, which ends the connection in time.
    connect(&Timer, &QTimer::timeout, this, [&] {
        ++Ticks;
        WaitingSeen = WaitingSeen || IsWaitingForProcess();
    });
    Timer.start();
    QVERIFY(!IsWaitingForProcess());
    // 600 ms at about one tick per 100 ms step gives roughly 6 ticks, so the limit of 3 below
    // leaves slack for a busy machine.
    TProcessHandle Handle = StartProcess("sleep 0.6", QString());
    QCOMPARE(WaitForProcess(Handle, 0, false), 0);
    Timer.stop();
    // About one tick per 100 ms step; any at all shows the loop ran during the wait.
    QVERIFY2(Ticks >= 3, qPrintable(QString::number(Ticks)));
    QVERIFY(WaitingSeen);
    QVERIFY(!IsWaitingForProcess());
}

// A handle that was never opened and one closed by an earlier wait give the same EBADF. It comes
// without the exit code flag, so it cannot be taken for a program that ended with that number.
void TestWinExecute::closedHandle()
{
    TProcessHandle Handle;
    QCOMPARE(WaitForProcess(Handle, 0, false), EBADF);
    TProcessHandle Ended = StartProcess("true", QString());
    QCOMPARE(WaitForProcess(Ended, 0, false), 0);
    QCOMPARE(WaitForProcess(Ended, 0, false), EBADF);
}

// Q_OBJECT in a .cpp file needs the generated .moc file included after the class is complete, so
// the include has to stay below it.
SORVANE_TEST_MAIN(TestWinExecute)
#include "tst_WinExecute.moc"
