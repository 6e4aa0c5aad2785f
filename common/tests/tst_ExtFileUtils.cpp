/*
 * Checks the file record TFileData and its time stamps: that resetting restores the defaults, that
 * local date-times become UTC file times, and that a lookup by name fills the record from disk.
 * Expected times are written as Unix seconds and turned into file times by FromUnix, so they do
 * not depend on the zone of the machine.
 */
#include "common/ExtFileUtils.h"
#include "common/FileUtils.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ctime>

namespace {

using sorvane::test::ScopedTimeZone;

TFileTime FromUnix(qint64 seconds)
{
    return UnixTimeToFileTime(seconds);
}

}  // namespace

class TestExtFileUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resets();
    void setTimeStamps_data();
    void setTimeStamps();
    void fileDataByName_data();
    void fileDataByName();
};

void TestExtFileUtils::resets()
{
    TFileData data;
    data.FileName = QStringLiteral("a");
    data.FullPath = QStringLiteral("/x/a");
    data.FileSize = 5;
    data.FileAttr = 0x1;
    data.TimeStamps.Valid = true;
    data.TimeStamps.LastWriteTime = 7;
    auto stream = std::make_shared<QBuffer>();
    std::weak_ptr<QBuffer> watch = stream;
    // Moved, not copied, so the record holds the only strong reference. A copy left in the local
    // variable would keep the buffer alive and the last check would fail.
    data.StreamData.FileStream = std::move(stream);
    data.StreamData.BufferSize = 4096;
    data.Reset();
    QVERIFY(data.FileName.isEmpty());
    QVERIFY(data.FullPath.isEmpty());
    QCOMPARE(data.FileSize, qint64(0));
    // The default is 0x20 and not 0; a lookup that finds nothing is expected to leave the same
    // value.
    QCOMPARE(data.FileAttr, quint32(0x20));
    QVERIFY(!data.TimeStamps.Valid);
    QCOMPARE(data.TimeStamps.LastWriteTime, TFileTime(0));
    QCOMPARE(data.StreamData.BufferSize, quint32(0));
    QVERIFY(watch.expired());  // the stream was let go
}

void TestExtFileUtils::setTimeStamps_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("offset");  // UTC minus local, in seconds, for both dates
    QTest::newRow("UTC") << QByteArray("UTC") << qint64(0);
    // Berlin is two hours ahead of UTC in July, so the UTC value is 7200 seconds smaller than the
    // local reading. New York is four hours behind, hence the positive offset.
    QTest::newRow("Berlin summer") << QByteArray("Europe/Berlin") << qint64(-7200);
    QTest::newRow("New York summer") << QByteArray("America/New_York") << qint64(4 * 3600);
}

void TestExtFileUtils::setTimeStamps()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, offset);
    // Has to be in place before SetTimeStamps runs, since the conversion depends on the local
    // zone.
    ScopedTimeZone tz(zone);
    // 2020-07-01 12:00 and 2021-07-02 06:30 as local date-times.
    const TDateTime created = 44013.5;
    const TDateTime modified = 44379.0 + 6.5 / 24;
    TFileTimestamps stamps;
    stamps.SetTimeStamps(created, modified);
    QVERIFY(stamps.Valid);
    // Day 44013 is 18444 days after 1970-01-01, and 18444 * 86400 + 43200 gives 1593604800. In
    // Berlin, 12:00 local is thus expected as 1593597600, which is 10:00 UTC.
    QCOMPARE(stamps.CreationTime, FromUnix(1593604800 + offset));
    QCOMPARE(stamps.LastWriteTime, FromUnix(1625207400 + offset));
    // SetTimeStamps takes no access time, so the write time serves for both.
    QCOMPARE(stamps.LastAccessTime, stamps.LastWriteTime);
    stamps.Reset();
    QVERIFY(!stamps.Valid);
    QCOMPARE(stamps.CreationTime, TFileTime(0));
}

void TestExtFileUtils::fileDataByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<quint32>("attrMask");
    // attrMask names bits that must be set; others are not looked at, and 0 demands nothing.
    QTest::newRow("file") << "file.txt" << true << qint64(11) << quint32(0);
    QTest::newRow("trailing slash of a folder")
        << "folder/" << true << qint64(0) << quint32(FILE_ATTRIBUTE_DIRECTORY);
    // The size of 0, where the target has 11 bytes, shows that the link is not followed.
    QTest::newRow("link itself") << "link" << true << qint64(0)
                                 << quint32(FILE_ATTRIBUTE_REPARSE_POINT);
    QTest::newRow("missing") << "missing.txt" << false << qint64(0) << quint32(0);
}

void TestExtFileUtils::fileDataByName()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    QFETCH(qint64, size);
    QFETCH(quint32, attrMask);
    QTemporaryDir dir;
    QFile file(dir.path() + QStringLiteral("/file.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("hello world");
    file.close();
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(QFile::link(
        dir.path() + QStringLiteral("/file.txt"), dir.path() + QStringLiteral("/link")));
    // A fixed time in 2001 cannot be mistaken for the moment the file was made. A result of 0
    // means success.
    QCOMPARE(
        SetFileWriteTime(dir.path() + QStringLiteral("/file.txt"), FromUnix(981173106), false), 0);

    TFileData data;
    // Left-over content, to show that the lookup clears the record whether or not it finds the
    // file.
    data.FullPath = QStringLiteral("stale");
    QCOMPARE(GetFileDataByName(dir.path() + QLatin1Char('/') + name, data), found);
    QString last = name;
    if (last.endsWith(QLatin1Char('/')))
        last.chop(1);
    // The name is filled in even for a missing file, and "folder/" comes back as "folder".
    QCOMPARE(data.FileName, last);
    QVERIFY(data.FullPath.isEmpty());
    QCOMPARE(data.TimeStamps.Valid, found);
    if (!found) {
        QCOMPARE(data.FileAttr, quint32(0x20));
        return;
    }
    QCOMPARE(data.FileSize, size);
    QCOMPARE(data.FileAttr & attrMask, attrMask);
    if (name == QLatin1String("file.txt"))
        QCOMPARE(data.TimeStamps.LastWriteTime, FromUnix(981173106));
    // Only checked for being set, as the access time depends on the system and not on the test.
    QVERIFY(data.TimeStamps.LastAccessTime != 0);
}

SORVANE_TEST_MAIN(TestExtFileUtils)
#include "tst_ExtFileUtils.moc"
