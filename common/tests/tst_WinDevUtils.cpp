#include "common/WinDevUtils.h"

#include "platform/Mounts.h"
#include "tests/support/TestEnv.h"

#include <QFileInfo>
#include <QtTest>

// No USB disk can be attached where the tests run: these cases prove the answers for paths
// without one, and that the descriptor is cleared whatever happens.
class TestWinDevUtils : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noDevice_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << "";
        QTest::newRow("missing") << "/no/such/path";
        QTest::newRow("proc") << "/proc/self";
        QTest::newRow("sys") << "/sys";
        for (const platform::MountInfo& mount : platform::readMounts()) {
            if (mount.fsType == QLatin1String("tmpfs") && QFileInfo::exists(mount.mountPoint)) {
                QTest::newRow("a tmpfs") << mount.mountPoint;
                break;
            }
        }
    }

    void noDevice()
    {
        QFETCH(QString, path);
        TStorageDeviceDescriptor descriptor;
        descriptor.BusType = BusTypeUsb;
        QVERIFY(!QueryStorageDescriptor(path, descriptor));
        QCOMPARE(descriptor.BusType, BusTypeUnknown);
        QVERIFY(!IsUsbDrive(path));
    }

    // The build machine's root is no USB disk, whether or not it has a block device.
    void rootFileSystem()
    {
        TStorageDeviceDescriptor descriptor;
        descriptor.BusType = BusTypeUsb;
        const bool found = QueryStorageDescriptor(QStringLiteral("/"), descriptor);
        qInfo("root file system: %s", found ? "block device found" : "no block device");
        QCOMPARE(descriptor.BusType, BusTypeUnknown);
        QVERIFY(!IsUsbDrive(QStringLiteral("/")));
        QVERIFY(!IsUsbDrive(QCoreApplication::applicationDirPath()));
    }
};

SORVANE_TEST_MAIN(TestWinDevUtils)
#include "tst_WinDevUtils.moc"
