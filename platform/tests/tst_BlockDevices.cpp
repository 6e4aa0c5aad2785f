/*
 * Checks how escaped device label text becomes a readable label, and what the label lookup answers
 * for mounts with no block device behind them. Each _data slot fills a table that Qt Test feeds
 * row by row to the slot of the same name, which fetches the columns by name, so both sides must
 * spell them alike.
 */
#include "platform/BlockDevices.h"
#include "tests/support/TestEnv.h"

#include <QtTest>

class TestBlockDevices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unescapeDeviceLabel_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("label");
        QTest::newRow("plain") << QByteArray("BACKUP") << "BACKUP";
        QTest::newRow("blank") << QByteArray("USB\\x20STICK") << "USB STICK";
        QTest::newRow("slash") << QByteArray("a\\x2fb") << "a/b";
        QTest::newRow("upper-case hex") << QByteArray("a\\x2Fb") << "a/b";
        // The bytes c3 and bc form one character together, so unescaped bytes have to be joined
        // before they are decoded as UTF-8.
        QTest::newRow("UTF-8 bytes") << QByteArray("Fotos\\x20f\\xc3\\xbcr") << "Fotos für";
        QTest::newRow("backslash") << QByteArray("a\\x5cb") << "a\\b";
        // An escape needs both hex digits; with only one, the text stays as it was.
        QTest::newRow("short escape at the end") << QByteArray("a\\x2") << "a\\x2";
        QTest::newRow("not hex") << QByteArray("a\\xzzb") << "a\\xzzb";
        QTest::newRow("zero byte kept as text") << QByteArray("a\\x00b") << "a\\x00b";
        QTest::newRow("empty") << QByteArray() << "";
    }

    void unescapeDeviceLabel()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, label);
        QCOMPARE(platform::unescapeDeviceLabel(text), label);
    }

    // Mounts without a block device carry no label; a device that cannot be found has none
    // that can be told.
    void volumeLabelWithoutDevice_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("known");
        QTest::newRow("tmpfs") << QByteArray("41 22 0:45 / /tmp rw - tmpfs tmpfs rw") << true;
        QTest::newRow("nfs") << QByteArray("46 22 0:48 / /net rw - nfs4 srv:/ rw") << true;
    }

    void volumeLabelWithoutDevice()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, known);
        const QList<platform::MountInfo> mounts = platform::parseMountInfo(line);
        QCOMPARE(mounts.size(), 1);
        const std::optional<QString> label =
            platform::volumeLabel(mounts[0], QStringLiteral("/nonexistent/by-label"));
        // An optional holding an empty string says there is no label, an empty optional that it
        // can't be told; both rows expect the first.
        QCOMPARE(bool(label), known);
        if (label)
            QCOMPARE(*label, QString());
        QVERIFY(!platform::blockDeviceFacts(mounts[0]));
    }
};

SORVANE_TEST_MAIN(TestBlockDevices)
#include "tst_BlockDevices.moc"
