/*
 * Checks the gzip files written by WriteSuiteGzipFile against the raw header bytes, the gzip and
 * python3 programs, and the engine's own ReadGzHeader and GetGzFileInfo. Sample makes repeatable
 * input, WriteGz runs the writer between memory buffers, and the tests take the result apart by
 * offset. Encrypted output has to be refused by gzip, yet lead back to the input through
 * TEncryption and Inflate. Files on disk go into one temporary folder shared by the tests, so
 * their names must differ.
 */
#include "engine/ExtFileToolsHeaders.h"
#include "engine/SuiteGzipFile.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

using namespace sorvane::test;

namespace {

// The odd second matters: a stamp rounded down to even seconds, as in DOS times, would come back
// as 1614834366 and fail the exact comparisons.
constexpr qint64 SampleTime = 1614834367;  // 2021-03-04 05:06:07 UTC

// The bytes depend on length and seed alone, so a failing row can be repeated. In each run of 97
// bytes the first 60 are letters that change every 7 positions (i = 59 gives 'a' + 8, an 'i') and
// the other 37 are noise.
QByteArray Sample(qsizetype length, quint32 seed)
{
    // Text-like so that deflate has work, with a random tail so it cannot be too clever.
    QByteArray data(length, Qt::Uninitialized);
    quint32 x = seed;
    for (qsizetype i = 0; i < length; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = (i % 97) < 60 ? char('a' + (i / 7) % 26) : char(x >> 24);
    }
    return data;
}

// Raw inflate of Data; empty and ok false when it is no complete deflate stream.
QByteArray Inflate(const QByteArray& Data, bool& ok)
{
    // Negative window bits make zlib expect bare deflate data, without a zlib or gzip wrapper
    // around it.
    z_stream z {};
    ok = inflateInit2(&z, -MAX_WBITS) == Z_OK;
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
    z.avail_in = uInt(Data.size());
    char buffer[65536];
    int status = Z_OK;
    // A stream that is cut short cannot loop forever: with no input left and nothing more to put
    // out, inflate returns Z_BUF_ERROR, which ends the loop.
    while (ok && status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
    }
    // Reaching the end marker is not enough: bytes left in avail_in mean that something follows
    // the stream, and that fails too.
    ok = ok && status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return out;
}

// Writes Data as a gzip file in memory, encrypted when Crypt is not null. Callers must check
// Status before they read fixed offsets in the result.
QByteArray WriteGz(
    const QByteArray& Data, const QString& Name, TEncryption* Crypt, CopyErrorCode& Status)
{
    QBuffer source;
    source.setData(Data);
    source.open(QIODevice::ReadOnly);
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    TSourceInfo info {Name, Data.size(), SampleTime, 0x20};
    TWriteHooks hooks;
    hooks.BufSize = 4096;  // several blocks even for small samples
    Status = WriteSuiteGzipFile(source, dest, info, Crypt, Z_DEFAULT_COMPRESSION, hooks);
    return dest.data();
}

}  // namespace

class TestSuiteGzipFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void plainPassesOutsideTools_data();
    void plainPassesOutsideTools();
    void encryptedIsRejectedByGzipAndDecrypts_data();
    void encryptedIsRejectedByGzipAndDecrypts();
    void shortSourceIsReported();
    void largeSourceSlow();

private:
    QTemporaryDir m_dir;
};

void TestSuiteGzipFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // gzip lists times in local time. The zone is set before a tool is run, so that the child
    // processes inherit it and the listing shows 05:06.
    qputenv("TZ", "UTC");
    // A skip here skips the whole class, including the tests that start no tool.
    if (!hasTool("gzip") || !hasTool("python3"))
        QSKIP("gzip and python3 are needed to check the format");
}

// The os column is the value expected in header byte 9, and it also tells the test how the name is
// stored: 0 for Latin-1, 11 for UTF-8. U+00E9 fits into one Latin-1 byte, U+20AC does not, so one
// such character moves the whole name to UTF-8.
void TestSuiteGzipFile::plainPassesOutsideTools_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("os");
    QTest::newRow("ascii name") << "notes.txt" << 300000 << 0;
    QTest::newRow("latin-1 name") << QString::fromUtf8("caf\u00e9 \u00e9t\u00e9.txt") << 5000 << 0;
    QTest::newRow("euro sign: utf-8") << QString::fromUtf8("price \u20ac.txt") << 5000 << 11;
    QTest::newRow("cyrillic: utf-8")
        << QString::fromUtf8("\u0444\u0430\u0439\u043b") << 70000 << 11;
    QTest::newRow("empty source") << "empty.dat" << 0 << 0;
    QTest::newRow("no name") << "" << 1234 << 0;
    // The length equals BufSize in WriteGz, so the source ends exactly where a block does.
    QTest::newRow("exactly one block") << "block.bin" << 4096 << 0;
}

void TestSuiteGzipFile::plainPassesOutsideTools()
{
    QFETCH(QString, name);
    QFETCH(int, length);
    QFETCH(int, os);
    const QByteArray data = Sample(length, quint32(length) + 7);
    CopyErrorCode status = -1;
    const QByteArray gz = WriteGz(data, name, nullptr, status);
    QCOMPARE(status, 0);

    // The fixed header, byte by byte.
    const uchar* h = reinterpret_cast<const uchar*>(gz.constData());
    QCOMPARE(h[0], uchar(0x1F));
    QCOMPARE(h[1], uchar(0x8B));
    QCOMPARE(h[2], uchar(8));
    // 0x04 announces an extra field and 0x08 a name; 0x0C is both.
    QCOMPARE(h[3], uchar(name.isEmpty() ? 0x04 : 0x0C));
    QCOMPARE(qFromLittleEndian<quint32>(h + 4), quint32(SampleTime));
    QCOMPARE(h[8], uchar(0));
    QCOMPARE(int(h[9]), os);
    // The 20 bytes are an id of 1, a length of 16, and then the compressed and the plain size as
    // 64-bit numbers at 16 and 24. The field starts at 12, so it ends at 32, where the name
    // begins.
    QCOMPARE(qFromLittleEndian<quint16>(h + 10), quint16(20));
    QCOMPARE(qFromLittleEndian<quint16>(h + 12), quint16(1));
    QCOMPARE(qFromLittleEndian<quint16>(h + 14), quint16(16));
    const QByteArray storedName = os == 0 ? name.toLatin1() : name.toUtf8();
    // A stored name ends in a zero byte: notes.txt takes 9 + 1 bytes, so its deflate data starts
    // at 42. Without a name not even the zero is written.
    const qsizetype bodyStart = 32 + (name.isEmpty() ? 0 : storedName.size() + 1);
    QCOMPARE(gz.mid(32, bodyStart - 32), name.isEmpty() ? QByteArray() : storedName + '\0');
    // The 8 bytes taken off are the trailer, which holds the CRC-32 and the plain length modulo
    // 2^32.
    QCOMPARE(qFromLittleEndian<quint64>(h + 16), quint64(gz.size() - bodyStart - 8));
    QCOMPARE(qFromLittleEndian<quint64>(h + 24), quint64(length));
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
    QCOMPARE(qFromLittleEndian<quint32>(h + gz.size() - 8), crc);
    QCOMPARE(qFromLittleEndian<quint32>(h + gz.size() - 4), quint32(length));

    const QString path =
        m_dir.filePath(QStringLiteral("plain%1.gz").arg(QTest::currentDataTag()).remove(' '));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(gz);
    // Closing flushes the data, which must happen before another process reads the file.
    file.close();

    const ToolResult test = runTool("gzip", {"-t", path});
    QVERIFY2(test.ok(), qPrintable(test.describe()));
    const ToolResult unpacked = runTool("gzip", {"-dc", path});
    QVERIFY2(unpacked.ok(), qPrintable(unpacked.describe()));
    QCOMPARE(unpacked.out, data);
    // With -N gzip shows the name and time stored in the header, not those of the file on disk.
    const ToolResult listing = runTool("gzip", {"-lvN", path});
    QVERIFY2(listing.ok(), qPrintable(listing.describe()));
    QVERIFY2(listing.out.contains("Mar  4 05:06"), listing.out.constData());
    if (!name.isEmpty())
        QVERIFY2(listing.out.contains(storedName), listing.out.constData());
    const ToolResult python = runPython("import gzip,sys\n"
                                        "d=gzip.decompress(open(sys.argv[1],'rb').read())\n"
                                        "sys.stdout.buffer.write(d)",
        {path});
    QVERIFY2(python.ok(), qPrintable(python.describe()));
    QCOMPARE(python.out, data);

    // Our reader gives back what the writer stored.
    QBuffer in;
    in.setData(gz);
    in.open(QIODevice::ReadOnly);
    const TGzHeader header = ReadGzHeader(in);
    QCOMPARE(header.Status, 0);
    QCOMPARE(header.Name, name);
    QCOMPARE(header.Time, quint32(SampleTime));
    QCOMPARE(header.CSize, qint64(gz.size() - bodyStart - 8));
    QCOMPARE(header.USize, qint64(length));
    QCOMPARE(header.KeyMode, -1);
    // The reader has to stop on the first byte of the body, since decryption in the encrypted test
    // starts from that position.
    QCOMPARE(in.pos(), qint64(bodyStart));
}

void TestSuiteGzipFile::encryptedIsRejectedByGzipAndDecrypts_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("length");
    QTest::newRow("mode 1") << 1 << 20000;
    QTest::newRow("mode 2") << 2 << 1;
    QTest::newRow("mode 3") << 3 << 100000;
    // Even an empty source deflates to a few bytes, so there is still something to encrypt.
    QTest::newRow("mode 1 empty") << 1 << 0;
}

void TestSuiteGzipFile::encryptedIsRejectedByGzipAndDecrypts()
{
    QFETCH(int, mode);
    QFETCH(int, length);
    const QByteArray data = Sample(length, 99);
    TEncryption crypt("secret words", mode, 4096);
    CopyErrorCode status = -1;
    const QByteArray gze = WriteGz(data, "doc.txt", &crypt, status);
    QCOMPARE(status, 0);
    const uchar* h = reinterpret_cast<const uchar*>(gze.constData());
    // This is the 0x0C of a named plain file plus 0x20, a bit that the gzip format reserves.
    QCOMPARE(h[3], uchar(0x2C));
    // Six bytes more than in a plain file: the id QZ, a length of 2, and the mode at 36.
    QCOMPARE(qFromLittleEndian<quint16>(h + 10), quint16(26));
    QCOMPARE(gze.mid(32, 4), QByteArray("QZ\x02\x00", 4));
    QCOMPARE(qFromLittleEndian<quint16>(h + 36), quint16(mode));
    // The CRC field holds 0 here, so only the decryption below shows that the content is right.
    QCOMPARE(qFromLittleEndian<quint32>(h + gze.size() - 8), quint32(0));

    const QString path = m_dir.filePath(QStringLiteral("enc%1.gze").arg(mode * 1000000 + length));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(gze);
    file.close();
    QVERIFY(!runTool("gzip", {"-t", path}).ok());

    TGzFileInfo info;
    QVERIFY(GetGzFileInfo(path, info));
    QVERIFY(info.Encrypted);
    QCOMPARE(info.EncMode, mode);
    QCOMPARE(info.USize, qint64(length));
    QCOMPARE(info.Filename, QStringLiteral("doc.txt"));

    QBuffer in;
    in.setData(gze);
    in.open(QIODevice::ReadOnly);
    const TGzHeader header = ReadGzHeader(in);
    QCOMPARE(header.Status, 0);
    // Whatever encryption adds to the body must be counted in CSize, or the three parts would not
    // add up to the file size.
    QCOMPARE(in.pos() + header.CSize + 8, qint64(gze.size()));
    TEncryption reader("secret words", header.KeyMode, 4096);
    QBuffer plain;
    plain.open(QIODevice::WriteOnly);
    QCOMPARE(reader.DecryptStreamEx(in, &plain, header.CSize, false), orOk);
    bool ok = false;
    // The writer compresses first and encrypts second, so decryption yields deflate data that
    // still has to be inflated.
    QCOMPARE(Inflate(plain.data(), ok), data);
    QVERIFY(ok);
}

void TestSuiteGzipFile::shortSourceIsReported()
{
    QBuffer source;
    source.setData(Sample(1000, 1));
    source.open(QIODevice::ReadOnly);
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    TSourceInfo info {"short.txt", 2000, SampleTime, 0x20};
    // The source ends after 1000 of the 2000 bytes that info promises, and the writer must return
    // this code, not 0.
    QCOMPARE(WriteSuiteGzipFile(source, dest, info, nullptr), 0x2104);
}

void TestSuiteGzipFile::largeSourceSlow()
{
    if (qEnvironmentVariableIsEmpty("SORVANE_SLOW_TESTS"))
        QSKIP("set SORVANE_SLOW_TESTS=1 to write a 5 GiB sparse source through gzip");
    const QString sourcePath = m_dir.filePath("sparse.bin");
    // This is 5368709120, more than 32 bits can hold. The gzip trailer keeps only the remainder
    // 1073741824, so the USize checked below cannot come from the trailer alone.
    const qint64 size = Q_INT64_C(5) << 30;
    {
        // Growing an empty file leaves a hole that reads as zeros and takes hardly any space where
        // the file system supports it.
        QFile sparse(sourcePath);
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.resize(size));
    }
    QFile source(sourcePath);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString gzPath = m_dir.filePath("sparse.bin.gz");
    QFile dest(gzPath);
    QVERIFY(dest.open(QIODevice::ReadWrite | QIODevice::Truncate));
    QCOMPARE(WriteSuiteGzipFile(source, dest, {"sparse.bin", size, SampleTime, 0x20}, nullptr), 0);
    dest.close();
    TGzFileInfo info;
    QVERIFY(GetGzFileInfo(gzPath, info));
    QCOMPARE(info.USize, size);
    // Python counts in pieces of 16 MiB, so the 5 GiB are never in memory at once.
    const ToolResult python = runPython("import gzip,sys\n"
                                        "n=0\n"
                                        "with gzip.open(sys.argv[1],'rb') as f:\n"
                                        "  while True:\n"
                                        "    b=f.read(1<<24)\n"
                                        "    if not b: break\n"
                                        "    n+=len(b)\n"
                                        "print(n)",
        {gzPath});
    QVERIFY2(python.ok(), qPrintable(python.describe()));
    QCOMPARE(python.out.trimmed().toLongLong(), size);
}

SORVANE_TEST_MAIN(TestSuiteGzipFile)
#include "tst_SuiteGzipFile.moc"
