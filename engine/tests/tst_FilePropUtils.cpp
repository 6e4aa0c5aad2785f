/*
 * Checks that reading or writing a file's summary properties reports ENOTSUP for an existing file
 * and ENOENT for a missing one, using a plain file in a temporary directory.
 */
#include "engine/FilePropUtils.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

class TestFilePropUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void notSupported_data();
    void notSupported();
};

void TestFilePropUtils::notSupported_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("emptySummary");
    QTest::addColumn<int>("readCode");
    QTest::addColumn<int>("writeCode");
    QTest::newRow("existing file, sets to write") << true << false << int(ENOTSUP) << int(ENOTSUP);
    // Writing an empty summary succeeds with 0, although reading from the same file still reports
    // ENOTSUP.
    QTest::newRow("existing file, nothing to write") << true << true << int(ENOTSUP) << 0;
    QTest::newRow("missing file") << false << false << int(ENOENT) << int(ENOENT);
}

void TestFilePropUtils::notSupported()
{
    QFETCH(bool, exists);
    QFETCH(bool, emptySummary);
    QFETCH(int, readCode);
    QFETCH(int, writeCode);
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/doc.bin");
    if (exists) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The summary starts out filled, so finding it empty after the read shows that a failed read
    // clears it. The write below relies on that for its empty case.
    TFileSummary summary{TFilePropertySet{QUuid::createUuid(), {TFileProperty{2, QStringLiteral("Title")}}}};
    QCOMPARE(ReadFileSummary(name, summary), readCode);
    QVERIFY(summary.isEmpty());
    if (!emptySummary)
        summary.append(TFilePropertySet{QUuid::createUuid(), {TFileProperty{2, QStringLiteral("Title")}}});
    QCOMPARE(WriteFileSummary(name, summary), writeCode);
}

SORVANE_TEST_MAIN(TestFilePropUtils)
#include "tst_FilePropUtils.moc"
