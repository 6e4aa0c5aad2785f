/*
 * Checks that ReadFully gathers a requested number of bytes however the device splits them up, and
 * tells an early end from a failure. A table of sizes, chunk limits and failure points drives a
 * FaultyDevice, and a child process stands for a device whose data arrives late.
 */
#include "common/DeviceIo.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/TestEnv.h"

#include <QProcess>

using sorvane::test::FaultyDevice;

class TestDeviceIo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readFully_data();
    void readFully();
    void sequentialDeviceWaitedFor();
};

void TestDeviceIo::readFully_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("maxChunk");  // -1: no limit
    QTest::addColumn<int>("readLimit");  // -1: no failure
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("result");
    QTest::newRow("all at once") << 100 << -1 << -1 << 64 << 64;
    QTest::newRow("one byte per call") << 100 << 1 << -1 << 64 << 64;
    QTest::newRow("odd chunks") << 100 << 7 << -1 << 64 << 64;
    QTest::newRow("end before the count") << 40 << 7 << -1 << 64 << 40;
    QTest::newRow("nothing left") << 0 << -1 << -1 << 64 << 0;
    QTest::newRow("fails at once") << 100 << -1 << 0 << 64 << -1;
    // Bytes already read do not soften a failure: the limit of 20 lies below the 64 wanted, so the
    // result is -1 and not 20.
    QTest::newRow("fails after some bytes") << 100 << 7 << 20 << 64 << -1;
    // The failure point lies just past the 64 bytes asked for, so a loop that stops at its count
    // does not meet it.
    QTest::newRow("fails right after the count") << 100 << -1 << 64 << 64 << 64;
}

void TestDeviceIo::readFully()
{
    QFETCH(int, size);
    QFETCH(int, maxChunk);
    QFETCH(int, readLimit);
    QFETCH(int, count);
    QFETCH(int, result);
    QByteArray data(size, Qt::Uninitialized);
    // Since 7 and 256 share no factor, the 100 bytes all differ, and a chunk stored at the wrong
    // offset or twice shows in the comparison.
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 7);
    FaultyDevice device(data);
    device.setMaxChunk(maxChunk);
    device.setReadLimit(readLimit);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QByteArray buffer(count, '\0');
    QCOMPARE(ReadFully(device, buffer.data(), count), qint64(result));
    if (result > 0)
        QCOMPARE(buffer.left(result), data.left(result));
}

void TestDeviceIo::sequentialDeviceWaitedFor()
{
    // A pipe hands out what has arrived so far: the loop waits for the rest.
    QProcess process;
    process.start("sh", {"-c", "printf abc; sleep 0.3; printf def"});
    QVERIFY(process.waitForStarted());
    char buffer[6];
    // A single read could return just "abc", as "def" follows 0.3 seconds later.
    QCOMPARE(ReadFully(process, buffer, 6), qint64(6));
    QCOMPARE(QByteArray(buffer, 6), QByteArray("abcdef"));
    // Once the output is used up, the end counts as 0 bytes and not as an error.
    QCOMPARE(ReadFully(process, buffer, 6), qint64(0));
    // Lets the shell end before the QProcess is destroyed. The result is not checked, because it
    // is false if the process has finished already.
    process.waitForFinished();
}

SORVANE_TEST_MAIN(TestDeviceIo)
#include "tst_DeviceIo.moc"
