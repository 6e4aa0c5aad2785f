/*
 * Checks how platform::currentPowerSource and platform::isNetworkUp judge a machine, using made-up
 * sysfs class folders below the test root instead of the real ones. A data row lists the folder's
 * entries as short strings, MakeClass turns them into subfolders and small files, and the test
 * hands that folder to the function and compares the answer. The rows of one test share a single
 * folder path, so MakeClass has to empty it before filling it.
 */
#include "platform/MachineState.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// A sysfs class folder: each entry "name:file=value;file=value".
QString MakeClass(const QString& dir, const QStringList& entries)
{
    // Without this, BAT0 from a laptop row would still be there in the row with only a mouse's
    // battery and turn its answer into Battery.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    for (const QString& entry : entries) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0);
        QDir().mkpath(dir + QLatin1Char('/') + name);
        // Takes all text after the first colon. "AC:type=Mains;online=1" gives AC/type holding
        // "Mains" and AC/online holding "1", each with a line end as in sysfs.
        for (const QString& pair :
            entry.section(QLatin1Char(':'), 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            QFile file(dir + QLatin1Char('/') + name + QLatin1Char('/')
                + pair.section(QLatin1Char('='), 0, 0));
            if (file.open(QIODevice::WriteOnly))
                file.write(pair.section(QLatin1Char('='), 1).toUtf8() + "\n");
        }
    }
    return dir;
}

}  // namespace

class TestMachineState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void power_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("source");
        // The folder exists but is empty, since MakeClass creates it even for an empty list.
        QTest::newRow("nothing (desktop)") << QStringList {} << int(platform::PowerSource::Unknown);
        QTest::newRow("laptop on mains")
            << QStringList {"AC:type=Mains;online=1", "BAT0:type=Battery;status=Charging"}
            << int(platform::PowerSource::Ac);
        QTest::newRow("laptop on battery")
            << QStringList {"AC:type=Mains;online=0", "BAT0:type=Battery;status=Discharging"}
            << int(platform::PowerSource::Battery);
        QTest::newRow("USB-C charger")
            << QStringList {"ucsi-source-psy-USBC000.001:type=USB;online=1", "BAT1:type=Battery"}
            << int(platform::PowerSource::Ac);
        // scope=Device marks the battery of a peripheral, which says nothing about what powers the
        // machine.
        QTest::newRow("only a mouse's battery")
            << QStringList {"hidpp_battery_0:type=Battery;scope=Device"}
            << int(platform::PowerSource::Unknown);
        QTest::newRow("battery without mains entry") << QStringList {
            "BAT0:type=Battery;scope=System"} << int(platform::PowerSource::Battery);
    }
    void power()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, source);
        const QString dir =
            MakeClass(sorvane::test::testRoots().root() + QStringLiteral("/power_supply"), entries);
        QCOMPARE(int(platform::currentPowerSource(dir)), source);
    }

    void network_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("up");
        QTest::newRow("none") << QStringList {} << false;
        QTest::newRow("loopback only") << QStringList {"lo:operstate=unknown;carrier=1"} << false;
        QTest::newRow("cable out")
            << QStringList {"lo:operstate=unknown", "eth0:operstate=down;carrier=0"} << false;
        QTest::newRow("wifi up") << QStringList {"lo:operstate=unknown",
            "wlan0:operstate=up;carrier=1"}
                                 << true;
        // A tunnel reports the same "unknown" with carrier 1 as lo above, yet counts as up, so
        // these two values alone can't decide it.
        QTest::newRow("tunnel") << QStringList {"wg0:operstate=unknown;carrier=1"} << true;
        // Carrier 1 is not enough either: a dormant link still waits for something, such as a
        // login to the network.
        QTest::newRow("dormant") << QStringList {"wlan0:operstate=dormant;carrier=1"} << false;
    }
    void network()
    {
        QFETCH(QStringList, entries);
        QFETCH(bool, up);
        const QString dir =
            MakeClass(sorvane::test::testRoots().root() + QStringLiteral("/net"), entries);
        QCOMPARE(platform::isNetworkUp(dir), up);
    }
};

SORVANE_TEST_MAIN(TestMachineState)
#include "tst_MachineState.moc"
