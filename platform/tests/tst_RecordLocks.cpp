/*
 * Checks the query that tells whether a file carries an fcntl record lock and which process holds
 * it. A process never conflicts with its own fcntl locks, so a Python child takes the lock and its
 * lifetime is the lock's. The query runs before, during and after that lifetime, then on a missing
 * file and on a symbolic link.
 */
#include "platform/RecordLocks.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <unistd.h>

namespace {

// A process that holds an fcntl lock (shared or exclusive) on Path until it is killed.
class LockHolder {
public:
    // Returns once the script reports its lock, or with locked() false if it cannot. The lock
    // covers 5 bytes from offset 10, that is bytes 10 to 14, so a query of the first byte alone
    // would miss it. The script must flush, as its piped output would otherwise stay buffered
    // while it sleeps.
    LockHolder(const QString& path, bool exclusive)
    {
        m_process.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral("import fcntl, sys, time\n"
                               "f = open(sys.argv[1], 'r+')\n"
                               "fcntl.lockf(f, fcntl.LOCK_EX if sys.argv[2] == '1' else "
                               "fcntl.LOCK_SH, 10, 5)\n"
                               "print('locked', flush=True)\n"
                               "time.sleep(600)\n"),
                path, exclusive ? QStringLiteral("1") : QStringLiteral("0")});
        m_locked = m_process.waitForReadyRead(30000) && m_process.readLine().startsWith("locked");
    }
    ~LockHolder()
    {
        // Killing drops the lock; waiting makes sure that has happened before the next query.
        m_process.kill();
        m_process.waitForFinished();
    }
    bool locked() const { return m_locked; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    bool m_locked = false;
};

}  // namespace

class TestRecordLocks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void heldLocks_data();
    void heldLocks();
    void missingAndLinks();
};

void TestRecordLocks::heldLocks_data()
{
    QTest::addColumn<bool>("exclusive");
    QTest::newRow("write lock on a part") << true;
    // A shared lock conflicts only with a write lock, so only a query that asks for one can see
    // it.
    QTest::newRow("read lock on a part") << false;
}

void TestRecordLocks::heldLocks()
{
    QFETCH(bool, exclusive);
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/.parentlock");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(64, 'x'));
    f.close();
    // Both start values differ from the expected ones, so the call has to set them itself.
    bool locked = true;
    pid_t holder = -1;
    QCOMPARE(platform::testRecordLock(file, locked, holder), 0);
    QVERIFY(!locked);
    QCOMPARE(holder, 0);
    {
        LockHolder other(file, exclusive);
        QVERIFY(other.locked());
        QCOMPARE(platform::testRecordLock(file, locked, holder), 0);
        QVERIFY(locked);
        QCOMPARE(qint64(holder), other.pid());
    }
    // Released when its holder ends, as after a crash of the client.
    QCOMPARE(platform::testRecordLock(file, locked, holder), 0);
    QVERIFY(!locked);
}

void TestRecordLocks::missingAndLinks()
{
    QTemporaryDir dir;
    bool locked = true;
    pid_t holder = 0;
    QCOMPARE(
        platform::testRecordLock(dir.path() + QStringLiteral("/none"), locked, holder), ENOENT);
    QVERIFY(!locked);
    // A link in the lock file's place is not followed.
    QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), dir.path() + QStringLiteral("/link")));
    QCOMPARE(platform::testRecordLock(dir.path() + QStringLiteral("/link"), locked, holder), ELOOP);
}

SORVANE_TEST_MAIN(TestRecordLocks)
#include "tst_RecordLocks.moc"
