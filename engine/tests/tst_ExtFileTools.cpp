#include "engine/ExtFileTools.h"
#include "engine/SingleEntryZipFile.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace sorvane::test;

namespace {

QByteArray Le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray Le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray Le64(quint64 v)
{
    QByteArray b(8, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A gzip header: flags, OS byte, then the extra field and what follows as given.
QByteArray GzHead(quint8 flags, quint8 os, const QByteArray& rest)
{
    return QByteArray("\x1f\x8b\x08", 3) + char(flags) + Le32(1000) + char(0) + char(os) + rest;
}

QByteArray Subfield(const QByteArray& id, const QByteArray& data)
{
    return id + Le16(quint16(data.size())) + data;
}

// A zip local header with the given sizes, name and extra field.
QByteArray ZipLocal(
    quint32 csize, quint32 usize, const QByteArray& name, const QByteArray& extra, quint16 flag = 0)
{
    return Le32(0x04034B50) + Le16(20) + Le16(flag) + Le16(8) + Le32(0x00210000) + Le32(0)
        + Le32(csize) + Le32(usize) + Le16(quint16(name.size())) + Le16(quint16(extra.size()))
        + name + extra;
}

QByteArray ZipEnd(quint16 entries, quint32 cdSize, quint32 cdOffset, quint16 disk = 0)
{
    return Le32(0x06054B50) + Le16(disk) + Le16(0) + Le16(entries) + Le16(entries) + Le32(cdSize)
        + Le32(cdOffset) + Le16(0);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

class TestExtFileTools : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void gzipHeadersOfOtherWriters_data();
    void gzipHeadersOfOtherWriters();
    void hostileGzipHeaders_data();
    void hostileGzipHeaders();
    void hostileZipHeaders_data();
    void hostileZipHeaders();
    void zipEntryCounts_data();
    void zipEntryCounts();
    void zipsOfOtherWriters_data();
    void zipsOfOtherWriters();
    void zipSplitBySegments();
    void zipWithManyEntries_data();
    void zipWithManyEntries();
    void segmentNames_data();
    void segmentNames();
    void extensions_data();
    void extensions();
    void openFailureRaises();

private:
    QTemporaryDir m_dir;
};

void TestExtFileTools::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("TZ", "UTC");
}

void TestExtFileTools::gzipHeadersOfOtherWriters_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("gzip -N") << "gzip" << QString::fromUtf8("d\u00e9j\u00e0 vu.txt");
    QTest::newRow("python, no name") << "python"
                                     << "";
    QTest::newRow("python, latin-1 name, OS 255")
        << "python-name" << QString::fromUtf8("na\u00efve.txt");
}

void TestExtFileTools::gzipHeadersOfOtherWriters()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    if (!hasTool("gzip") || !hasTool("python3"))
        QSKIP("gzip and python3 are needed to write the samples");
    const QByteArray data = QByteArray("sample text ").repeated(5000);
    const QString folder = m_dir.filePath(kind);
    QVERIFY(QDir().mkpath(folder));
    QString gzPath;
    if (kind == "gzip") {
        const QString source = folder + "/" + name;
        QVERIFY(WriteFile(source, data));
        QFile sourceFile(source);
        QVERIFY(sourceFile.open(QIODevice::ReadWrite));
        QVERIFY(sourceFile.setFileTime(
            QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC), QFileDevice::FileModificationTime));
        sourceFile.close();
        const ToolResult r = runTool("gzip", {"-N", source});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        gzPath = source + ".gz";
    } else {
        gzPath = folder + "/sample.gz";
        const ToolResult r = runPython(
            "import gzip,sys\n"
            "d=sys.stdin.buffer.read()\n"
            "if sys.argv[2]:\n"
            "  with open(sys.argv[1],'wb') as raw:\n"
            "    with gzip.GzipFile(filename=sys.argv[2],mode='wb',fileobj=raw,mtime=1600000000) "
            "as f: f.write(d)\n"
            "else:\n"
            "  open(sys.argv[1],'wb').write(gzip.compress(d,mtime=1600000000))\n",
            {gzPath, name}, data);
        QVERIFY2(r.ok(), qPrintable(r.describe()));
    }
    const QByteArray file = ReadFile(gzPath);
    TGzFileInfo info;
    QVERIFY(GetGzFileInfo(gzPath, info));
    QCOMPARE(info.Filename, name);
    QCOMPARE(info.UnixTime, 1600000000u);
    QCOMPARE(info.USize, qint64(data.size()));
    QCOMPARE(info.Count, 1);
    QVERIFY(!info.Encrypted);
    QCOMPARE(info.EncMode, -1);
    const qsizetype nameBytes =
        name.isEmpty() ? 0 : (kind == "gzip" ? name.toUtf8().size() : name.toLatin1().size()) + 1;
    QCOMPARE(info.CSize, qint64(file.size() - 10 - nameBytes - 8));
}

void TestExtFileTools::hostileGzipHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("csize");
    QTest::addColumn<qint64>("usize");
    QTest::addColumn<int>("keyMode");
    const QByteArray body =
        QByteArray(20, 'b') + Le32(0x11111111) + Le32(77); // 20 body bytes, trailer
    const QByteArray sizes = Subfield(QByteArray("\x01\x00", 2), Le64(5) + Le64(9));
    const QByteArray qz = Subfield("QZ", Le16(2));
    QTest::newRow("suite header") << GzHead(0x0C, 0, Le16(20) + sizes + "a\xe9.txt" + '\0') + body
                                  << 0 << QString::fromUtf8("a\u00e9.txt") << qint64(5) << qint64(9)
                                  << -1;
    QTest::newRow("encrypted with QZ")
        << GzHead(0x2C, 11, Le16(26) + sizes + qz + "x" + '\0') + body << 0 << "x" << qint64(5)
        << qint64(9) << 2;
    QTest::newRow("encrypted without QZ")
        << GzHead(0x24, 0, Le16(20) + sizes) + body << 0 << "" << qint64(5) << qint64(9) << 0;
    QTest::newRow("only an unknown subfield")
        << GzHead(0x04, 3, Le16(7) + Subfield("AB", "xyz")) + body << 0 << "" << qint64(20)
        << qint64(77) << -1;
    QTest::newRow("FHCRC, FCOMMENT, unknown first")
        << GzHead(0x1E, 3,
               Le16(28) + Subfield("AB", "xyzw") + sizes + "n" + '\0' + "a comment" + '\0'
                   + "\x12\x34")
            + body
        << 0 << "n" << qint64(5) << qint64(9) << -1;
    QTest::newRow("two bytes left over") << GzHead(0x04, 0, Le16(22) + sizes + "zz") + body << 0
                                         << "" << qint64(5) << qint64(9) << -1;
    QTest::newRow("invalid utf-8 name falls back")
        << GzHead(0x08, 3, QByteArray("\xff\xfe") + '\0') + body << 0
        << QString::fromLatin1("\xff\xfe") << qint64(20) << qint64(77) << -1;
    QTest::newRow("not gzip") << QByteArray("PK\x03\x04") + QByteArray(40, 0) << 8 << ""
                              << qint64(0) << qint64(0) << -1;
    QTest::newRow("nine bytes") << QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00", 9) << 4 << ""
                                << qint64(0) << qint64(0) << -1;
    QTest::newRow("empty") << QByteArray() << 4 << "" << qint64(0) << qint64(0) << -1;
    QTest::newRow("subfield runs past XLEN")
        << GzHead(0x04, 0, Le16(8) + "AB" + Le16(200) + "wxyz") + body << 8 << "" << qint64(0)
        << qint64(0) << -1;
    QTest::newRow("sizes subfield claims 16 of 10")
        << GzHead(0x04, 0, Le16(14) + QByteArray("\x01\x00\x10\x00", 4) + QByteArray(10, 1)) + body
        << 8 << "" << qint64(0) << qint64(0) << -1;
    QTest::newRow("short sizes subfield is skipped")
        << GzHead(0x04, 0, Le16(6) + Subfield(QByteArray("\x01\x00", 2), "ab")) + body << 0 << ""
        << qint64(20) << qint64(77) << -1;
    QTest::newRow("XLEN beyond the file")
        << GzHead(0x04, 0, Le16(60000) + sizes) << 4 << "" << qint64(0) << qint64(0) << -1;
    QTest::newRow("name without end")
        << GzHead(0x08, 0, QByteArray(5000, 'n')) << 4 << "" << qint64(0) << qint64(0) << -1;
    QTest::newRow("comment without end")
        << GzHead(0x10, 0, QByteArray(100, 'c')) << 4 << "" << qint64(0) << qint64(0) << -1;
    QTest::newRow("header CRC cut")
        << GzHead(0x02, 0, "\x01") << 4 << "" << qint64(0) << qint64(0) << -1;
    QTest::newRow("no room for a trailer")
        << GzHead(0x00, 0, "abc") << 4 << "" << qint64(0) << qint64(0) << -1;
    QTest::newRow("negative sizes")
        << GzHead(
               0x04, 0, Le16(20) + Subfield(QByteArray("\x01\x00", 2), Le64(quint64(-1)) + Le64(1)))
            + body
        << 8 << "" << qint64(0) << qint64(0) << -1;
    QTest::newRow("name over 64 KiB") << GzHead(0x08, 0, QByteArray(70000, 'n') + '\0') + body << 8
                                      << "" << qint64(0) << qint64(0) << -1;
}

void TestExtFileTools::hostileGzipHeaders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(QString, name);
    QFETCH(qint64, csize);
    QFETCH(qint64, usize);
    QFETCH(int, keyMode);
    QBuffer in;
    in.setData(bytes);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QString readName;
    quint32 time = 0;
    qint64 cs = -1;
    qint64 us = -1;
    int mode = 99;
    QCOMPARE(ReadGzHeader(in, readName, time, cs, us, mode), status);
    if (status != 0)
        return;
    QCOMPARE(readName, name);
    QCOMPARE(time, 1000u);
    QCOMPARE(cs, csize);
    QCOMPARE(us, usize);
    QCOMPARE(mode, keyMode);
    QCOMPARE(in.pos(), qint64(bytes.size() - 28));
}

void TestExtFileTools::hostileZipHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("csize");
    QTest::addColumn<qint64>("usize");
    QTest::addColumn<int>("keyMode");
    const QByteArray aes = Subfield(QByteArray("\x01\x99", 2), Le16(2) + "AE" + char(3) + Le16(8));
    const QByteArray data("DATA");
    QTest::newRow("plain") << ZipLocal(4, 4, "a/b/c.txt", {}) + data << true << "a/b/c.txt"
                           << qint64(4) << qint64(4) << 0;
    QTest::newRow("backslashes become slashes") << ZipLocal(4, 4, "a\\b.txt", {}) + data << true
                                                << "a/b.txt" << qint64(4) << qint64(4) << 0;
    QTest::newRow("OEM byte 0x81 is u umlaut")
        << ZipLocal(4, 4, "\x81.txt", {}) + data << true << QString::fromUtf8("\u00fc.txt")
        << qint64(4) << qint64(4) << 0;
    QTest::newRow("utf-8 flag") << ZipLocal(4, 4, "\xe2\x82\xac", {}, 0x800) + data << true
                                << QString::fromUtf8("\u20ac") << qint64(4) << qint64(4) << 0;
    QTest::newRow("zip64 both sizes")
        << ZipLocal(0xFFFFFFFF, 0xFFFFFFFF, "z",
               Subfield(QByteArray("\x01\x00", 2), Le64(0x123456789) + Le64(0x100000000)))
            + data
        << true << "z" << qint64(0x100000000) << qint64(0x123456789) << 0;
    QTest::newRow("zip64 only usize")
        << ZipLocal(7, 0xFFFFFFFF, "z", Subfield(QByteArray("\x01\x00", 2), Le64(0x123456789)))
            + data
        << true << "z" << qint64(7) << qint64(0x123456789) << 0;
    QTest::newRow("AES field") << ZipLocal(4, 4, "e", aes) + data << true << "e" << qint64(4)
                               << qint64(4) << 3;
    QTest::newRow("three bytes of padding")
        << ZipLocal(4, 4, "p", aes + "\0\0\0") + data << true << "p" << qint64(4) << qint64(4) << 3;
    QTest::newRow("dot dot name is read as stored")
        << ZipLocal(4, 4, "../../evil", {}) + data << true << "../../evil" << qint64(4) << qint64(4)
        << 0;
    QTest::newRow("wrong signature") << QByteArray("PK\x01\x02") + ZipLocal(4, 4, "a", {}).mid(4)
                                     << false << "" << qint64(0) << qint64(0) << 0;
    QTest::newRow("29 bytes") << ZipLocal(4, 4, "", {}).left(29) << false << "" << qint64(0)
                              << qint64(0) << 0;
    QTest::newRow("name past the end")
        << ZipLocal(4, 4, "abcdef", {}).left(33) << false << "" << qint64(0) << qint64(0) << 0;
    QTest::newRow("extra past the end")
        << ZipLocal(4, 4, "a", aes).left(36) << false << "" << qint64(0) << qint64(0) << 0;
    QTest::newRow("subfield runs past the extra field")
        << ZipLocal(4, 4, "a", QByteArray("\x01\x99\x40\x00", 4) + "AEAEAE") + data << false << ""
        << qint64(0) << qint64(0) << 0;
    QTest::newRow("zip64 field too short")
        << ZipLocal(0xFFFFFFFF, 0xFFFFFFFF, "z", Subfield(QByteArray("\x01\x00", 2), "1234")) + data
        << false << "" << qint64(0) << qint64(0) << 0;
    QTest::newRow("zip64 size beyond int64")
        << ZipLocal(4, 0xFFFFFFFF, "z", Subfield(QByteArray("\x01\x00", 2), Le64(quint64(-2))))
            + data
        << false << "" << qint64(0) << qint64(0) << 0;
    QTest::newRow("AES field too short")
        << ZipLocal(4, 4, "z", Subfield(QByteArray("\x01\x99", 2), "AE")) + data << false << ""
        << qint64(0) << qint64(0) << 0;
}

void TestExtFileTools::hostileZipHeaders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, name);
    QFETCH(qint64, csize);
    QFETCH(qint64, usize);
    QFETCH(int, keyMode);
    QBuffer in;
    in.setData(bytes);
    QVERIFY(in.open(QIODevice::ReadOnly));
    TZipFileInfo info;
    QCOMPARE(ReadZipLocalHeader(in, info), ok);
    if (!ok)
        return;
    QCOMPARE(info.Filename, name);
    QCOMPARE(info.CSize, csize);
    QCOMPARE(info.USize, usize);
    QCOMPARE(info.KeyMode, keyMode);
    QCOMPARE(in.read(4), QByteArray("DATA"));
    QCOMPARE(CleanStoredName(info.Filename).contains(".."), false);
    QCOMPARE(CleanStoredName(info.Filename).startsWith('/'), false);
}

void TestExtFileTools::zipEntryCounts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("count");
    const QByteArray front(100, 'x');
    const QByteArray zip64Record = Le32(0x06064B50) + Le64(44) + Le16(45) + Le16(45) + Le32(0)
        + Le32(0) + Le64(70000) + Le64(70000) + Le64(10) + Le64(90);
    const QByteArray locator = Le32(0x07064B50) + Le32(0) + Le64(100) + Le32(1);
    QTest::newRow("plain end record") << front + ZipEnd(3, 10, 90) << qint64(3);
    QTest::newRow("zip64 records")
        << front + zip64Record + locator + ZipEnd(0xFFFF, 10, 90) << qint64(70000);
    QTest::newRow("zip64 marker without locator") << front + ZipEnd(0xFFFF, 10, 90) << qint64(-1);
    QTest::newRow("locator points past the end") << front + zip64Record + Le32(0x07064B50) + Le32(0)
            + Le64(quint64(1) << 62) + Le32(1)
            + ZipEnd(1, 0xFFFFFFFF, 90) << qint64(-1);
    QTest::newRow("locator points at garbage") << front + zip64Record + Le32(0x07064B50) + Le32(0)
            + Le64(3) + Le32(1)
            + ZipEnd(1, 10, 0xFFFFFFFF) << qint64(-1);
    QTest::newRow("zip64 count beyond int64") << front + Le32(0x06064B50) + Le64(44) + Le16(45)
            + Le16(45) + Le32(0) + Le32(0) + Le64(1) + Le64(quint64(-1)) + Le64(10) + Le64(90)
            + locator + ZipEnd(0xFFFF, 10, 90) << qint64(-1);
    QTest::newRow("archive comment")
        << front + ZipEnd(3, 10, 90).chopped(2) + Le16(2) + "hi" << qint64(-1);
    QTest::newRow("21 bytes") << ZipEnd(3, 10, 90).mid(1) << qint64(-1);
    QTest::newRow("end record only, zip64 marker") << ZipEnd(0xFFFF, 0, 0) << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
}

void TestExtFileTools::zipEntryCounts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, count);
    QBuffer in;
    in.setData(bytes);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(GetZipEntryCount(in), count);
    if (count >= 0)
        QCOMPARE(in.pos(), qint64(0));
}

void TestExtFileTools::zipsOfOtherWriters_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("result");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("name");
    const QString open =
        "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n";
    QTest::newRow("python, one entry: no suite flag")
        << open + "z.writestr('one.txt','x'*100)\nz.close()" << 1 << qint64(1) << "one.txt";
    QTest::newRow("python, utf-8 name")
        << open + "z.writestr('\\u65e5\\u672c.txt','x')\nz.writestr('b','y')\nz.close()" << 1
        << qint64(2) << QString::fromUtf8("\u65e5\u672c.txt");
    QTest::newRow("python, cp437 name") << open
            + "class I(zipfile.ZipInfo):\n"
              "  def _encodeFilenameFlags(self): return self.filename.encode('cp437'), "
              "self.flag_bits\n"
              "i=I('\\u00e9t\\u00e9.txt')\n"
              "z.writestr(i,'x')\nz.close()"
                                        << 1 << qint64(1) << QString::fromUtf8("\u00e9t\u00e9.txt");
    QTest::newRow("python, forced zip64")
        << open + "with z.open('big.bin','w',force_zip64=True) as f: f.write(b'x'*1000)\nz.close()"
        << 1 << qint64(1) << "big.bin";
    QTest::newRow("python, archive comment")
        << open + "z.writestr('a','x')\nz.comment=b'note'\nz.close()" << 2 << qint64(-1) << "";
    QTest::newRow("python, empty archive") << open + "z.close()" << 2 << qint64(0) << "";
    QTest::newRow("python, leading slash and dot dot")
        << open + "z.writestr('/../../etc/x','x')\nz.close()" << 1 << qint64(1) << "etc/x";
}

void TestExtFileTools::zipsOfOtherWriters()
{
    QFETCH(QString, script);
    QFETCH(int, result);
    QFETCH(qint64, count);
    QFETCH(QString, name);
    if (!hasTool("python3"))
        QSKIP("python3 is needed to write the samples");
    const QString path =
        m_dir.filePath(QString("py-%1.zip").arg(QTest::currentDataTag()).remove(' ').remove(','));
    const ToolResult r = runPython(script, {path});
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    TGzFileInfo info;
    QCOMPARE(GetZipFileInfo(path, info), result);
    QCOMPARE(info.Count, count);
    if (result != 2)
        QCOMPARE(info.Filename, name);
    QCOMPARE(GetZipLastDisk(path), 0);
}

void TestExtFileTools::zipSplitBySegments()
{
    if (!hasTool("zip"))
        QSKIP("zip is needed to write a split archive");
    const QString folder = m_dir.filePath("split");
    QVERIFY(QDir().mkpath(folder + "/in"));
    QByteArray noise(300000, Qt::Uninitialized);
    quint32 x = 5;
    for (char& c : noise) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    QVERIFY(WriteFile(folder + "/in/first.bin", noise));
    QVERIFY(WriteFile(folder + "/in/second.bin", noise.left(1000)));
    const ToolResult r =
        runTool("zip", {"-q", "-s", "100k", "-r", "../Backup.zip", "."}, {}, folder + "/in");
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    const QString archive = folder + "/Backup.zip";
    QVERIFY(QFile::exists(folder + "/Backup.z01"));
    const int lastDisk = GetZipLastDisk(archive);
    QVERIFY2(lastDisk >= 2, qPrintable(QString::number(lastDisk)));
    QVERIFY(QFile::exists(GetZipSegmentName(archive, lastDisk - 1)));
    QVERIFY(!QFile::exists(GetZipSegmentName(archive, lastDisk)));
    QCOMPARE(ReadFile(GetZipSegmentName(archive, 0)).left(4), Le32(0x08074B50));
    TGzFileInfo info;
    QCOMPARE(GetZipFileInfo(archive, info), 1);
    QCOMPARE(info.Count, 2);
    QVERIFY(info.Filename == "first.bin" || info.Filename == "second.bin");
    int keyMode = 5;
    QVERIFY(!ZipHasEncryptedNames(archive, keyMode));
    QCOMPARE(keyMode, 0);
}

void TestExtFileTools::zipWithManyEntries_data()
{
    QTest::addColumn<QString>("tool");
    QTest::newRow("zip") << "zip";
    QTest::newRow("python") << "python";
}

void TestExtFileTools::zipWithManyEntries()
{
    QFETCH(QString, tool);
    if (!hasTool("python3") || !hasTool(tool == "zip" ? "zip" : "python3"))
        QSKIP("zip and python3 are needed to write the samples");
    const int entries = 65600;
    const QString folder = m_dir.filePath("many-" + tool);
    QVERIFY(QDir().mkpath(folder + "/in"));
    const QString archive = folder + "/many.zip";
    ToolResult r;
    if (tool == "zip") {
        r = runPython("import os,sys\nfor i in range(int(sys.argv[2])): "
                      "open(os.path.join(sys.argv[1],'f%05d'%i),'wb').close()",
            {folder + "/in", QString::number(entries)});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        r = runTool("zip", {"-q", "-r", "../many.zip", "."}, {}, folder + "/in");
    } else {
        r = runPython("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                      "for i in range(int(sys.argv[2])): z.writestr('f%05d'%i,b'')\nz.close()",
            {archive, QString::number(entries)});
    }
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    const QByteArray tail = ReadFile(archive).right(22);
    QCOMPARE(qFromLittleEndian<quint16>(tail.constData() + 10), quint16(0xFFFF));
    TGzFileInfo info;
    QCOMPARE(GetZipFileInfo(archive, info), 1);
    QCOMPARE(info.Count, qint64(entries));
    QCOMPARE(GetZipLastDisk(archive), 0);
}

void TestExtFileTools::segmentNames_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("segment");
    QTest::newRow("first") << "/b/x.zip" << 0 << "/b/x.z01";
    QTest::newRow("second") << "/b/x.zip" << 1 << "/b/x.z02";
    QTest::newRow("hundredth") << "/b/x.zip" << 99 << "/b/x.z100";
    QTest::newRow("upper case") << "/b/X.ZIP" << 0 << "/b/X.Z01";
    QTest::newRow("dots in folder") << "/b.c/x" << 2 << "/b.c/x.z03";
    QTest::newRow("two extensions") << "/b/x.tar.zip" << 0 << "/b/x.tar.z01";
}

void TestExtFileTools::segmentNames()
{
    QFETCH(QString, archive);
    QFETCH(int, n);
    QFETCH(QString, segment);
    QCOMPARE(GetZipSegmentName(archive, n), segment);
}

void TestExtFileTools::extensions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::newRow("gz") << "/a/b.txt.gz"
                        << "gz";
    QTest::newRow("GZ") << "/a/b.txt.GZ"
                        << "gz";
    QTest::newRow("gze") << "/a/b.txt.Gze"
                         << "gze";
    QTest::newRow("enc") << "b.ENC"
                         << "enc";
    QTest::newRow("zip") << "b.zip"
                         << "zip";
    QTest::newRow("tgz is none") << "b.tgz"
                                 << "";
    QTest::newRow("folder extension is none") << "/a.zip/b"
                                              << "";
    QTest::newRow("bare extension is none") << "/a/.gz"
                                            << "";
}

void TestExtFileTools::extensions()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QCOMPARE(IsGzFile(name), kind == "gz");
    QCOMPARE(IsGzeFile(name), kind == "gze");
    QCOMPARE(IsEncFile(name), kind == "enc");
    QCOMPARE(IsZipFile(name), kind == "zip");
}

void TestExtFileTools::openFailureRaises()
{
    TGzFileInfo info;
    const QString missing = m_dir.filePath("missing.gz");
    QCOMPARE(GetZipFileInfo(missing, info), 2);
    bool raised = false;
    try {
        GetGzFileInfo(missing, info);
    } catch (const EExtFileStreamError& error) {
        raised = error.ErrorCode == ENOENT;
    }
    QVERIFY(raised);
    QVERIFY_THROWS_EXCEPTION(EExtFileStreamError, GetZipLastDisk(missing));
}

SORVANE_TEST_MAIN(TestExtFileTools)
#include "tst_ExtFileTools.moc"
