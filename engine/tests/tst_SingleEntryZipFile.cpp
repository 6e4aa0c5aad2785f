/*
 * Writes zip files that hold one entry and checks them with outside readers as well as with the
 * engine's own GetZipFileInfo. The Write helper turns sample bytes into an archive in a shared
 * temporary directory and hands back its path. The slots then compare header fields, names, times
 * and contents with what unzip, zipinfo, Python or 7z report, or read the header bytes directly.
 * Plain, AES, very old and very large entries each have their own slot, and the large ones run
 * only when an environment variable asks for them.
 */
#include "engine/ExtFileToolsHeaders.h"
#include "engine/SingleEntryZipFile.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace sorvane::test;

namespace {

constexpr qint64 SampleTime = 1614834367;  // 2021-03-04 05:06:07 UTC

// Gives the same bytes on each run. In every 89 bytes the first 50 are letters in runs of five,
// which compress well, and the other 39 come from a generator and hardly compress. Byte 0 is 'A',
// byte 5 is 'B', and byte 89 is 'R' because 89 / 5 is 17.
QByteArray Sample(qsizetype length)
{
    QByteArray data(length, Qt::Uninitialized);
    quint32 x = 12345;
    for (qsizetype i = 0; i < length; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = (i % 89) < 50 ? char('A' + (i / 5) % 26) : char(x >> 24);
    }
    return data;
}

}  // namespace

class TestSingleEntryZipFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void plainEntries_data();
    void plainEntries();
    void aesEntries_data();
    void aesEntries();
    void preEpochTimeIsClamped();
    void zip64Slow();

private:
    QString Write(const QString& fileName, const QByteArray& data, const QString& name,
        TEncryption* crypt, bool compress, qint64 time = SampleTime);
    // All slots share this directory, so their archives need different file names. It is deleted
    // with the test object.
    QTemporaryDir m_dir;
};

void TestSingleEntryZipFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Zip entries carry a DOS date and time without a time zone, so the zone is fixed to keep the
    // expected clock times the same on every machine.
    qputenv("TZ", "UTC");
    if (!hasTool("unzip") || !hasTool("zipinfo") || !hasTool("python3"))
        QSKIP("unzip, zipinfo and python3 are needed to check the format");
}

// Returns the archive's path, or an empty string when the file can't be opened or the writer gives
// a nonzero code, so callers test for empty first. The destination closes as the function returns,
// which flushes it before another program reads it.
QString TestSingleEntryZipFile::Write(const QString& fileName, const QByteArray& data,
    const QString& name, TEncryption* crypt, bool compress, qint64 time)
{
    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    const QString path = m_dir.filePath(fileName);
    QFile dest(path);
    if (!dest.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return {};
    TWriteHooks hooks;
    hooks.BufSize = 8192;
    // 0x21 is the DOS attribute pair read-only and archive; it comes back as "rdo arc" in zipinfo
    // and as 33 in Python.
    const CopyErrorCode status = WriteSingleEntryZipFile(
        source, dest, {name, data.size(), time, 0x21}, crypt, compress, hooks);
    return status == 0 ? path : QString();
}

void TestSingleEntryZipFile::plainEntries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("compress");
    QTest::addColumn<int>("flag");
    QTest::addColumn<int>("method");
    QTest::newRow("deflated") << "report.txt" << 200000 << true << 0x82 << 8;
    QTest::newRow("stored on request") << "raw.bin" << 5000 << false << 0x80 << 0;
    // An empty source is stored, method 0, even though compression was asked for, and the 0x02
    // flag goes with it.
    QTest::newRow("empty source is stored") << "empty.txt" << 0 << true << 0x80 << 0;
    // This letter exists in code page 437, so the name needs no UTF-8 flag. The names below add
    // 0x800 to the flags, which marks them as UTF-8: 0x82 becomes 0x882.
    QTest::newRow("e acute: code page 437")
        << QString::fromUtf8("r\u00e9sum\u00e9.txt") << 100 << true << 0x82 << 8;
    QTest::newRow("euro: utf-8") << QString::fromUtf8("\u20ac.txt") << 100 << true << 0x882 << 8;
    // Code page 437 has this character, and a glyph for the pilcrow below, yet both names are
    // expected in UTF-8. Being in the code page is therefore not enough to avoid the flag.
    QTest::newRow("feminine ordinal: utf-8")
        << QString::fromUtf8("n\u00aa1.txt") << 100 << true << 0x882 << 8;
    QTest::newRow("pilcrow: utf-8") << QString::fromUtf8("\u00b6.txt") << 100 << true << 0x882 << 8;
    QTest::newRow("empty utf-8") << QString::fromUtf8("\u65e5\u672c.txt") << 0 << true << 0x880
                                 << 0;
}

void TestSingleEntryZipFile::plainEntries()
{
    QFETCH(QString, name);
    QFETCH(int, length);
    QFETCH(bool, compress);
    QFETCH(int, flag);
    QFETCH(int, method);
    const QByteArray data = Sample(length);
    // The row's name becomes part of the file name, without blanks and colons, so each row writes
    // its own archive.
    const QString path =
        Write(QStringLiteral("plain%1.zip").arg(QTest::currentDataTag()).remove(' ').remove(':'),
            data, name, nullptr, compress);
    QVERIFY(!path.isEmpty());

    const ToolResult test = runTool("unzip", {"-t", path});
    QVERIFY2(test.ok(), qPrintable(test.describe()));
    const ToolResult info = runTool("zipinfo", {"-v", path});
    QVERIFY2(info.ok(), qPrintable(info.describe()));
    // zipinfo aligns its columns with varying blanks.
    const QString listing = QString::fromLocal8Bit(info.out).simplified();
    for (const char* line :
        {"file system or operating system of origin:      MS-DOS, OS/2 or NT FAT",
            "version of encoding software:                   2.0",
            "minimum software version required to extract:  2.0",
            "file security status:                           not encrypted",
            "extended local header:                          no",
            "file last modified on (DOS date/time):          2021 Mar 4 05:06:06",
            "MS-DOS file attributes (21 hex): rdo arc", "There is no file comment."})
        QVERIFY2(listing.contains(QString::fromLatin1(line).simplified()),
            qPrintable(QString::fromLatin1(line) + "\n" + listing));
    QVERIFY(listing.contains(
        method == 8 ? "compression method: deflated" : "compression method: none (stored)"));

    // Unpacking into [i] fails unless the archive has exactly one entry. The script prints a line
    // of fields, then the name, then the raw contents.
    const ToolResult python = runPython(
        "import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "[i]=z.infolist()\n"
        "print(i.flag_bits, i.compress_type, i.create_system, i.create_version, i.extract_version,"
        " i.external_attr, i.date_time, i.header_offset, i.comment, z.comment)\n"
        "sys.stdout.buffer.write(i.filename.encode('utf-8')+b'\\n'+z.read(i))",
        {path});
    QVERIFY2(python.ok(), qPrintable(python.describe()));
    // Only the first two line ends are separators. The contents may hold more of them, so
    // everything after the second is taken whole.
    const qsizetype firstEnd = python.out.indexOf('\n');
    const qsizetype secondEnd = python.out.indexOf('\n', firstEnd + 1);
    // The flags are compared in decimal, so 0x82 is expected as 130. Version 20 stands for 2.0,
    // and the 0 after the date is the header's offset.
    QCOMPARE(QString::fromUtf8(python.out.left(firstEnd)),
        QStringLiteral("%1 %2 0 20 20 33 (2021, 3, 4, 5, 6, 6) 0 b'' b''").arg(flag).arg(method));
    QCOMPARE(QString::fromUtf8(python.out.mid(firstEnd + 1, secondEnd - firstEnd - 1)), name);
    QCOMPARE(python.out.mid(secondEnd + 1), data);

    TGzFileInfo gi;
    QCOMPARE(GetZipFileInfo(path, gi), 0);
    QCOMPARE(gi.Count, 1);
    QCOMPARE(gi.Filename, name);
    // DOS times count seconds in steps of two, so 05:06:07 is stored as 05:06:06, one second less.
    QCOMPARE(gi.UnixTime, quint32(SampleTime - 1));
    QCOMPARE(gi.USize, qint64(length));
    QVERIFY(!gi.Encrypted);
}

void TestSingleEntryZipFile::aesEntries_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("vendorVersion");
    // The writer's choice between AE-1 and AE-2 depends on the length: 0 and 10 bytes give AE-2,
    // while 20 bytes and more give AE-1.
    QTest::newRow("mode 1, 10 bytes: AE-2") << 1 << 10 << 2;
    QTest::newRow("mode 3, large: AE-1") << 3 << 150000 << 1;
    QTest::newRow("mode 2, 20 bytes: AE-1") << 2 << 20 << 1;
    QTest::newRow("mode 1, empty") << 1 << 0 << 2;
}

void TestSingleEntryZipFile::aesEntries()
{
    QFETCH(int, mode);
    QFETCH(int, length);
    QFETCH(int, vendorVersion);
    // Only this slot needs 7z, so its absence skips these rows and leaves the others running.
    if (!hasTool("7z"))
        QSKIP("7z is needed to check AES entries");
    const QByteArray data = Sample(length);
    TEncryption crypt("pass phrase", mode, 8192);
    const QString path = Write(
        QStringLiteral("aes%1-%2.zip").arg(mode).arg(length), data, "secret.txt", &crypt, true);
    QVERIFY(!path.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray zip = file.readAll();
    const uchar* h = reinterpret_cast<const uchar*>(zip.constData());
    // These are fixed offsets in the local header: version needed at 4, flags at 6, method at 8
    // and CRC at 14. Flag bit 0 means encrypted, and method 99 means AES, with the real method
    // kept in the extra field.
    QCOMPARE(qFromLittleEndian<quint16>(h + 4), quint16(51));
    QCOMPARE(qFromLittleEndian<quint16>(h + 6), quint16(0x81));
    QCOMPARE(qFromLittleEndian<quint16>(h + 8), quint16(99));
    // AE-2 leaves the CRC out and relies on the authentication code alone, so the field must be
    // zero.
    if (vendorVersion == 2)
        QCOMPARE(qFromLittleEndian<quint32>(h + 14), quint32(0));
    // The extra field follows the 30 fixed bytes and the name, and "secret.txt" has 10; another
    // name length needs another offset here. Its 11 bytes are a four-byte start, the vendor
    // version at 4, "AE" at 6, the mode at 8 and the real method at 9.
    const QByteArray aes = zip.mid(30 + 10, 11);
    QCOMPARE(aes.left(4), QByteArray("\x01\x99\x07\x00", 4));
    QCOMPARE(qFromLittleEndian<quint16>(aes.constData() + 4), quint16(vendorVersion));
    QCOMPARE(aes.mid(6, 2), QByteArray("AE"));
    QCOMPARE(int(aes.at(8)), mode);
    QCOMPARE(qFromLittleEndian<quint16>(aes.constData() + 9), quint16(length ? 8 : 0));

    const ToolResult test = runTool("7z", {"t", "-ppass phrase", path});
    QVERIFY2(test.ok() && test.out.contains("Everything is Ok"), qPrintable(test.describe()));
    const ToolResult extracted = runTool("7z", {"x", "-so", "-ppass phrase", path});
    QVERIFY2(extracted.ok(), qPrintable(extracted.describe()));
    QCOMPARE(extracted.out, data);
    // A wrong password has to make 7z fail; otherwise the successful runs above would prove little
    // about the encryption.
    QVERIFY(!runTool("7z", {"t", "-pwrong", path}).ok());

    TGzFileInfo gi;
    QCOMPARE(GetZipFileInfo(path, gi), 0);
    QVERIFY(gi.Encrypted);
    QCOMPARE(gi.EncMode, mode);
    int keyMode = 0;
    // The result is false because the names are readable, but the mode of the encrypted entry is
    // still filled in.
    QVERIFY(!ZipHasEncryptedNames(path, keyMode));
    QCOMPARE(keyMode, mode);
}

void TestSingleEntryZipFile::preEpochTimeIsClamped()
{
    // 400 days before 1970 is also before 1980, where DOS dates begin, so the entry gets the
    // earliest date there is.
    const QString path = Write("old.zip", "x", "old.txt", nullptr, true, -86400 * 400);
    QVERIFY(!path.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray zip = file.readAll();
    // The time is the low half and the date the high half. 0x0021 is year 0 from 1980, month 1 (1
    // << 5) and day 1, with midnight as 0.
    QCOMPARE(qFromLittleEndian<quint32>(zip.constData() + 10), quint32(0x00210000));
    const ToolResult python = runPython(
        "import zipfile,sys\nprint(zipfile.ZipFile(sys.argv[1]).infolist()[0].date_time)", {path});
    QCOMPARE(python.out.trimmed(), QByteArray("(1980, 1, 1, 0, 0, 0)"));
}

void TestSingleEntryZipFile::zip64Slow()
{
    if (qEnvironmentVariableIsEmpty("SORVANE_SLOW_TESTS"))
        QSKIP("set SORVANE_SLOW_TESTS=1 to write zip64 entries from sparse sources");
    // The sizes are the last one written without zip64, the first one written with it, and one
    // above 4 GiB.
    for (qint64 size : {qint64(0xFF000000), qint64(0xFF000001), Q_INT64_C(0x110000000)}) {
        const QString sourcePath = m_dir.filePath("sparse.bin");
        {
            // Resizing makes a file of zero bytes that takes little disk space where sparse files
            // are supported. The inner block closes it before it is opened for reading.
            QFile sparse(sourcePath);
            QVERIFY(sparse.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(sparse.resize(size));
        }
        QFile source(sourcePath);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QString path = m_dir.filePath("big.zip");
        QFile dest(path);
        QVERIFY(dest.open(QIODevice::ReadWrite | QIODevice::Truncate));
        QCOMPARE(WriteSingleEntryZipFile(
                     source, dest, {"sparse.bin", size, SampleTime, 0x20}, nullptr, true),
            0);
        // Python opens the archive by path, so buffered data must reach the disk first.
        dest.close();
        const bool zip64 = size > 0xFF000000;
        // The entry is read in pieces of 16 MiB, so its full size is never held in memory, and the
        // CRC is built up along the way.
        const ToolResult python = runPython("import zipfile,sys,zlib\n"
                                            "z=zipfile.ZipFile(sys.argv[1])\n"
                                            "[i]=z.infolist()\n"
                                            "c=0;n=0\n"
                                            "with z.open(i) as f:\n"
                                            "  while True:\n"
                                            "    b=f.read(1<<24)\n"
                                            "    if not b: break\n"
                                            "    c=zlib.crc32(b,c);n+=len(b)\n"
                                            "print(i.extract_version, i.file_size, n, c==i.CRC)",
            {path});
        QVERIFY2(python.ok(), qPrintable(python.describe()));
        // The size is expected twice, once as the header states it and once as counted while
        // reading. Version 45 is 4.5, which zip64 needs.
        QCOMPARE(python.out.trimmed(),
            QStringLiteral("%1 %2 %2 True").arg(zip64 ? 45 : 20).arg(size).toLatin1());
        TGzFileInfo gi;
        QCOMPARE(GetZipFileInfo(path, gi), 0);
        QCOMPARE(gi.USize, size);
        QFile::remove(sourcePath);
    }
}

SORVANE_TEST_MAIN(TestSingleEntryZipFile)
#include "tst_SingleEntryZipFile.moc"
