/*
 * Checks the encrypted copy format from several sides. The writer's output, made with a fixed
 * random source so that its salt is known, is compared byte by byte with a stream put together by
 * the openssl tool, and that stream then goes through the header reader and the decryptor.
 * Hand-made byte strings check how the header reader sorts long, short and unmarked files, and
 * failing devices check the writer's status codes. A file here is a 10-byte prefix, the salt, 2
 * check bytes, the ciphertext and 10 bytes of authentication code. The random generator is set
 * globally, so cleanup resets it after each row.
 */
#include "common/FileUtils.h"
#include "engine/EncryptedCopyFile.h"
#include "engine/ExtFileToolsHeaders.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>
#include <QtTest>

#include <cstring>

using namespace sorvane::test;

namespace {

// Gives 0xA0, 0xA1 and so on from the start at each call, so a test that calls Fill itself gets
// the bytes the writer took for its salt.
class FixedRandom final : public TRandomGenerator {
public:
    bool Fill(unsigned char* Buffer, std::size_t Count) override
    {
        for (std::size_t i = 0; i < Count; ++i)
            Buffer[i] = static_cast<unsigned char>(0xA0 + i);
        return true;
    }
};

QByteArray Sample(qsizetype length)
{
    QByteArray data(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        data[i] = char((i * 131 + 7) & 0xFF);
    return data;
}

// The same stream from the openssl command line: PBKDF2, AES-ECB over the counter blocks,
// HMAC-SHA1. Empty when a tool fails.
QByteArray ReferenceStream(
    const QByteArray& password, int mode, const QByteArray& salt, const QByteArray& plain)
{
    // The key length in bytes: 16, 24 or 32 for modes 1 to 3. The derivation yields 2k + 2 bytes:
    // the cipher key, the MAC key and the two check bytes, in that order.
    const int k = 8 * mode + 8;
    const ToolResult kdf = runTool("openssl",
        {"kdf", "-keylen", QString::number(2 * k + 2), "-kdfopt", "digest:SHA1", "-kdfopt",
            "hexpass:" + QString::fromLatin1(password.toHex()), "-kdfopt",
            "hexsalt:" + QString::fromLatin1(salt.toHex()), "-kdfopt", "iter:1000", "PBKDF2"});
    if (!kdf.ok())
        return {};
    // openssl prints the derived bytes as hex pairs with colons between them.
    const QByteArray derived = QByteArray::fromHex(kdf.out.trimmed().replace(':', ""));
    QByteArray cipher = plain;
    // For empty data no key stream is needed: the ciphertext stays empty, and the MAC below is
    // taken over nothing.
    if (!plain.isEmpty()) {
        // Rounded up to whole blocks: 1000 bytes need 63 counter blocks, of whose 1008 bytes of
        // key stream the last 8 go unused.
        const qsizetype blocks = (plain.size() + 15) / 16;
        QByteArray counters(blocks * 16, '\0');
        // The counter starts at 1 and stands little-endian in the first 8 of the 16 bytes; the
        // rest stay zero.
        for (qsizetype i = 0; i < blocks; ++i)
            qToLittleEndian<quint64>(quint64(i + 1), counters.data() + i * 16);
        const ToolResult ecb = runTool("openssl",
            {"enc", QStringLiteral("-aes-%1-ecb").arg(k * 8), "-nopad", "-K",
                QString::fromLatin1(derived.left(k).toHex())},
            counters);
        if (!ecb.ok())
            return {};
        for (qsizetype i = 0; i < cipher.size(); ++i)
            cipher[i] = char(cipher[i] ^ ecb.out[i]);
    }
    const ToolResult mac = runTool("openssl",
        {"mac", "-digest", "SHA1", "-macopt",
            "hexkey:" + QString::fromLatin1(derived.mid(k, k).toHex()), "HMAC"},
        cipher);
    if (!mac.ok())
        return {};
    // The MAC covers the ciphertext, not the plain text, and 10 of its 20 bytes are kept.
    return salt + derived.mid(2 * k, 2) + cipher + QByteArray::fromHex(mac.out.trimmed()).left(10);
}

}  // namespace

class TestEncryptedCopyFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { SetRandomGenerator(nullptr); }
    void matchesIndependentStream_data();
    void matchesIndependentStream();
    void readEncHeader_data();
    void readEncHeader();
    void failuresGiveTheirStatus();
};

void TestEncryptedCopyFile::matchesIndependentStream_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("length");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<quint32>("attributes");
    QTest::addColumn<QByteArray>("prefix");
    // The prefix is QZE, a flag byte, four bytes of time and two of attributes, both
    // little-endian. The flag byte grows by 8 with the mode: 0x4B, 0x53, 0x5B.
    QTest::newRow("empty, mode 1: 30 bytes") << 1 << 0 << qint64(0x5F000001) << 0x20u
                                             << QByteArray("QZE\x4B\x01\x00\x00\x5F\x20\x00", 10);
    QTest::newRow("mode 2, read-only")
        << 2 << 1000 << qint64(1) << 0x21u << QByteArray("QZE\x53\x01\x00\x00\x00\x21\x00", 10);
    QTest::newRow("mode 3, no attributes") << 3 << 70000 << qint64(0x12345678) << 0xFFFFu
                                           << QByteArray("QZE\x5B\x78\x56\x34\x12\xFF\xFF", 10);
    // A time before 1970 does not fit the unsigned field and is written as 0, the value for no
    // time.
    QTest::newRow("before 1970: no time")
        << 1 << 5 << qint64(-100) << 0x20u << QByteArray("QZE\x4B\x00\x00\x00\x00\x20\x00", 10);
    QTest::newRow("after 2106: largest time") << 1 << 5 << Q_INT64_C(0x100000005) << 0x20u
                                              << QByteArray("QZE\x4B\xFF\xFF\xFF\xFF\x20\x00", 10);
}

void TestEncryptedCopyFile::matchesIndependentStream()
{
    QFETCH(int, mode);
    QFETCH(int, length);
    QFETCH(qint64, time);
    QFETCH(quint32, attributes);
    QFETCH(QByteArray, prefix);
    FixedRandom random;
    SetRandomGenerator(&random);
    const QByteArray plain = Sample(length);
    QBuffer source;
    source.setData(plain);
    source.open(QIODevice::ReadOnly);
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    TEncryption crypt("p\xC3\xA4ss", mode, 4096);
    QCOMPARE(WriteEncryptedCopyFile(source, dest, {"x", length, time, attributes}, crypt), 0);
    const QByteArray file = dest.data();
    QCOMPARE(file.left(10), prefix);
    const int salt = 4 * mode + 4;
    // The salt has 8, 12 or 16 bytes. The empty file of mode 1 is 10 + 8 + 2 + 0 + 10 = 30 bytes.
    QCOMPARE(file.size(), 10 + salt + 2 + length + 10);

    // The checks above need no outside tool, so the skip comes here and not at the start.
    if (!hasTool("openssl"))
        QSKIP("the openssl command line tool is needed for the independent stream");
    QByteArray saltBytes(salt, '\0');
    random.Fill(reinterpret_cast<unsigned char*>(saltBytes.data()), size_t(salt));
    const QByteArray reference = ReferenceStream("p\xC3\xA4ss", mode, saltBytes, plain);
    QVERIFY(!reference.isEmpty());
    QCOMPARE(file.mid(10), reference);

    // The independent stream behind our prefix restores through the reader.
    QBuffer in;
    in.setData(prefix + reference);
    in.open(QIODevice::ReadOnly);
    int keyMode = -1;
    TEncPrefix read;
    QVERIFY(ReadEncHeader(in, keyMode, read));
    QCOMPARE(keyMode, mode);
    // The reader must stop right behind the prefix, since the length handed to the decryptor below
    // is computed from this position.
    QCOMPARE(in.pos(), qint64(10));
    TEncryption decrypt("p\xC3\xA4ss", keyMode, 4096);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QCOMPARE(decrypt.DecryptStreamEx(in, &out, in.size() - in.pos(), false), orOk);
    QCOMPARE(out.data(), plain);
}

void TestEncryptedCopyFile::readEncHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("keyMode");
    QTest::addColumn<qint64>("streamAt");
    QTest::addColumn<quint32>("time");
    QTest::addColumn<int>("attr");
    const QByteArray body(40, 'x');
    QTest::newRow("0x5B: mode 3, long form")
        << QByteArray("QZE\x5B\x01\x02\x03\x04\x21\x00", 10) + body << true << 3 << qint64(10)
        << 0x04030201u << 0x21;
    QTest::newRow("0x4B: mode 1") << QByteArray("QZE\x4B\x10\x00\x00\x00\xFF\xFF", 10) + body
                                  << true << 1 << qint64(10) << 0x10u << 0xFFFF;
    // Flag 0x4A is 0x4B without its lowest bit: a prefix of four bytes without time and
    // attributes. The stream starts at 4, and the attributes read as 0xFFFF.
    QTest::newRow("0x4A: short form")
        << QByteArray("QZE\x4A", 4) + body << true << 1 << qint64(4) << 0u << 0xFFFF;
    QTest::newRow("0x42: mode 0") << QByteArray("QZE\x42", 4) + body << true << 0 << qint64(4) << 0u
                                  << 0xFFFF;
    // Without the mark the file has no prefix at all, so the position goes back to 0 and the four
    // bytes read belong to the stream.
    QTest::newRow("no mark: whole file")
        << QByteArray("QZF\x4B", 4) + body << true << 0 << qint64(0) << 0u << 0xFFFF;
    QTest::newRow("flag with bit 7: no mark")
        << QByteArray("QZE\xCB", 4) + body << true << 0 << qint64(0) << 0u << 0xFFFF;
    QTest::newRow("long form cut short")
        << QByteArray("QZE\x4B\x01\x02", 6) << false << 1 << qint64(-1) << 0u << 0xFFFF;
    QTest::newRow("three bytes") << QByteArray("QZE", 3) << false << 0 << qint64(-1) << 0u
                                 << 0xFFFF;
    QTest::newRow("empty") << QByteArray() << false << 0 << qint64(-1) << 0u << 0xFFFF;
}

void TestEncryptedCopyFile::readEncHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(int, keyMode);
    QFETCH(qint64, streamAt);
    QFETCH(quint32, time);
    QFETCH(int, attr);
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    int mode = -1;
    TEncPrefix prefix;
    QCOMPARE(ReadEncHeader(in, mode, prefix), ok);
    // After a refusal nothing else is compared, so the other columns of those rows have no effect.
    if (!ok)
        return;
    QCOMPARE(mode, keyMode);
    QCOMPARE(in.pos(), streamAt);
    QCOMPARE(prefix.Time, time);
    QCOMPARE(int(prefix.Attr), attr);
}

void TestEncryptedCopyFile::failuresGiveTheirStatus()
{
    // One TEncryption serves the cases in turn, so it is also used again after a write that
    // failed.
    TEncryption crypt("pw", 1, 4096);
    {
        FaultyDevice source(Sample(20000));
        source.setReadLimit(5000);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QBuffer dest;
        dest.open(QIODevice::ReadWrite);
        QCOMPARE(WriteEncryptedCopyFile(source, dest, {"x", 20000, 0, 0x20}, crypt), 0x5104);
    }
    {
        QBuffer source;
        source.setData(Sample(100));
        source.open(QIODevice::ReadOnly);
        QBuffer dest;
        dest.open(QIODevice::ReadWrite);
        // The source holds 100 bytes where 101 are announced. An early end gives the same status
        // as a read that fails.
        QCOMPARE(WriteEncryptedCopyFile(source, dest, {"x", 101, 0, 0x20}, crypt), 0x5104);
    }
    {
        QBuffer source;
        source.setData(Sample(100000));
        source.open(QIODevice::ReadOnly);
        FaultyDevice dest;
        dest.setWriteLimit(3000);
        QVERIFY(dest.open(QIODevice::ReadWrite));
        QCOMPARE(WriteEncryptedCopyFile(source, dest, {"x", 100000, 0, 0x20}, crypt), 0x510A);
    }
    // Linux's /dev/full refuses writes with ENOSPC. A full disk has a status of its own, apart
    // from the 0x510A of other write errors, and the system's number comes out through the hooks.
    if (QFile::exists("/dev/full")) {
        QBuffer source;
        source.setData(Sample(100000));
        source.open(QIODevice::ReadOnly);
        TExtFileStream dest("/dev/full", fmOpenWrite | fmShareDenyNone);
        int systemError = 0;
        TWriteHooks hooks;
        hooks.SystemError = &systemError;
        QCOMPARE(
            WriteEncryptedCopyFile(source, dest, {"x", 100000, 0, 0x20}, crypt, hooks), 0x5107);
        QCOMPARE(systemError, ENOSPC);
    }
    {
        QBuffer source;
        source.setData(Sample(100000));
        source.open(QIODevice::ReadOnly);
        QBuffer dest;
        dest.open(QIODevice::ReadWrite);
        TWriteHooks hooks;
        hooks.BufSize = 4096;
        int blocks = 0;
        // True at the second call, so with blocks of 4096 the write is broken off long before its
        // 100000 bytes are through.
        hooks.Cancel = [&blocks] { return ++blocks == 2; };
        QCOMPARE(
            WriteEncryptedCopyFile(source, dest, {"x", 100000, 0, 0x20}, crypt, hooks), 0x5080);
    }
}

SORVANE_TEST_MAIN(TestEncryptedCopyFile)
#include "tst_EncryptedCopyFile.moc"
