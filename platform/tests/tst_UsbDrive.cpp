#include "platform/UsbDrive.h"

#include "platform/Mounts.h"
#include "tests/support/TestEnv.h"

#include <QtTest>

// A real USB disk cannot be attached here; these cases prove that every path without one
// answers False without failing on the way (no block device, no udev data, no such path).
class TestUsbDrive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void notUsb_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << "";
        QTest::newRow("missing") << "/no/such/path";
        QTest::newRow("relative missing") << "no-such-file";
        QTest::newRow("proc") << "/proc/self";
        QTest::newRow("sys") << "/sys";
        QTest::newRow("dev") << "/dev/null";
        QTest::newRow("test root") << sorvane::test::testRoots().root();
        // Anonymous devices (major 0): tmpfs and the like.
        for (const platform::MountInfo& mount : platform::readMounts()) {
            if (mount.fsType == QLatin1String("tmpfs") && QFileInfo::exists(mount.mountPoint)) {
                QTest::newRow("a tmpfs") << mount.mountPoint;
                break;
            }
        }
    }

    void notUsb()
    {
        QFETCH(QString, path);
        QVERIFY(!platform::isOnUsbDrive(path));
    }

    // The root file system of a build machine is no USB disk; the call goes the whole way
    // through mountinfo and udev for it when it sits on a block device.
    void rootFileSystem()
    {
        const auto mount = platform::mountOf(QStringLiteral("/"));
        QVERIFY(mount);
        QVERIFY(!platform::isOnUsbDrive(QStringLiteral("/")));
    }
};

SORVANE_TEST_MAIN(TestUsbDrive)
#include "tst_UsbDrive.moc"
