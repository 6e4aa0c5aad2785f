#include "common/AesLib.h"
#include "tests/support/CountingRandom.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>
#include <thread>

using sorvane::test::CountingRandom;
using sorvane::test::FailingRandom;
using sorvane::test::FaultyDevice;
using sorvane::test::ScopedRandom;

namespace {

constexpr int BigBuffer = 0x80000;

QByteArray pattern(qsizetype length, unsigned seed = 1)
{
    QByteArray data(length, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < length; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = char(x >> 24);
    }
    return data;
}

// --- the reference: the same stream built from the openssl command line ---

bool runTool(const QString& program, const QStringList& args, const QByteArray& input,
    QByteArray& output, QString& error)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(30000)) {
        error = program + QStringLiteral(": ") + process.errorString();
        return false;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        error = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')).left(200)
            + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    output = process.readAllStandardOutput();
    return true;
}

struct Reference {
    QString error;

    QByteArray pbkdf2(const QByteArray& password, const QByteArray& salt, int length)
    {
        QByteArray out;
        if (!runTool(QStringLiteral("openssl"),
                {QStringLiteral("kdf"), QStringLiteral("-keylen"), QString::number(length),
                    QStringLiteral("-kdfopt"), QStringLiteral("digest:SHA1"),
                    QStringLiteral("-kdfopt"),
                    QStringLiteral("hexpass:") + QString::fromLatin1(password.toHex()),
                    QStringLiteral("-kdfopt"),
                    QStringLiteral("hexsalt:") + QString::fromLatin1(salt.toHex()),
                    QStringLiteral("-kdfopt"), QStringLiteral("iter:1000"),
                    QStringLiteral("PBKDF2")},
                {}, out, error))
            return {};
        return QByteArray::fromHex(out.trimmed().replace(':', ""));
    }

    QByteArray keystream(const QByteArray& key, qsizetype length)
    {
        const qsizetype blocks = (length + 15) / 16;
        QByteArray counters(blocks * 16, '\0');
        for (qsizetype i = 0; i < blocks; ++i)
            qToLittleEndian<quint64>(quint64(i + 1), counters.data() + i * 16);
        QByteArray out;
        if (blocks == 0)
            return {};
        if (!runTool(QStringLiteral("openssl"),
                {QStringLiteral("enc"), QStringLiteral("-aes-%1-ecb").arg(key.size() * 8),
                    QStringLiteral("-nopad"), QStringLiteral("-K"),
                    QString::fromLatin1(key.toHex())},
                counters, out, error))
            return {};
        return out.left(length);
    }

    QByteArray hmac(const QByteArray& key, const QByteArray& data)
    {
        QByteArray out;
        if (!runTool(QStringLiteral("openssl"),
                {QStringLiteral("mac"), QStringLiteral("-digest"), QStringLiteral("SHA1"),
                    QStringLiteral("-macopt"),
                    QStringLiteral("hexkey:") + QString::fromLatin1(key.toHex()),
                    QStringLiteral("HMAC")},
                data, out, error))
            return {};
        return QByteArray::fromHex(out.trimmed());
    }

    // salt | verifier | ciphertext | first 10 bytes of the code; empty when a tool failed.
    QByteArray stream(
        const QByteArray& password, int mode, const QByteArray& salt, const QByteArray& plain)
    {
        const int k = 8 * mode + 8;
        const QByteArray derived = pbkdf2(password.left(128), salt, 2 * k + 2);
        if (derived.size() != 2 * k + 2)
            return {};
        const QByteArray ks = keystream(derived.left(k), plain.size());
        if (ks.size() != plain.size())
            return {};
        QByteArray cipher = plain;
        for (qsizetype i = 0; i < cipher.size(); ++i)
            cipher[i] = char(cipher[i] ^ ks[i]);
        const QByteArray code = hmac(derived.mid(k, k), cipher);
        if (code.size() != 20)
            return {};
        return salt + derived.mid(2 * k, 2) + cipher + code.left(10);
    }
};

QByteArray encrypt(const QByteArray& password, int mode, const QByteArray& plain,
    int bufSize = BigBuffer, TOpResult* result = nullptr)
{
    TEncryption enc(password, mode, bufSize);
    QByteArray source = plain;
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer dest(&out);
    dest.open(QIODevice::WriteOnly);
    const TOpResult r = enc.EncryptStreamEx(in, dest, false);
    if (result)
        *result = r;
    return out;
}

TOpResult decrypt(const QByteArray& password, int mode, const QByteArray& stream, QByteArray& plain,
    int bufSize = BigBuffer)
{
    TEncryption dec(password, mode, bufSize);
    QByteArray source = stream;
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    plain.clear();
    QBuffer dest(&plain);
    dest.open(QIODevice::WriteOnly);
    return dec.DecryptStreamEx(in, &dest, stream.size(), false);
}

}  // namespace

Q_DECLARE_METATYPE(TOpResult)

class TestAesLib : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pbkdf2KnownAnswers_data();
    void pbkdf2KnownAnswers();
    void hmacKnownAnswers_data();
    void hmacKnownAnswers();
    void againstOpenSsl_data();
    void againstOpenSsl();
    void edgeCases_data();
    void edgeCases();
    void longPasswordIsCut();
    void severalStreamsOneObject();
    void cancel_data();
    void cancel();
    void faultyDevices_data();
    void faultyDevices();
    void diskFull();
    void noRandomNoStream();
    void pauseGate();
};

// RFC 6070 (the 2^24-iteration vector is left out for its running time).
void TestAesLib::pbkdf2KnownAnswers_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("1 iteration") << QByteArray("password") << QByteArray("salt") << 1
                                 << QByteArray("0c60c80f961f0e71f3a9b524af6012062fe037a6");
    QTest::newRow("2 iterations") << QByteArray("password") << QByteArray("salt") << 2
                                  << QByteArray("ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957");
    QTest::newRow("4096 iterations") << QByteArray("password") << QByteArray("salt") << 4096
                                     << QByteArray("4b007901b765489abead49d926f721d065a429c1");
    QTest::newRow("25 bytes") << QByteArray("passwordPASSWORDpassword")
                              << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096
                              << QByteArray("3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
    QTest::newRow("embedded zero bytes") << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5)
                                         << 4096 << QByteArray("56fa6aa75548099dcc37d7f03425e0c3");
}

void TestAesLib::pbkdf2KnownAnswers()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, expected);
    const QByteArray want = QByteArray::fromHex(expected);
    QByteArray out(want.size(), '\0');
    QVERIFY(Pbkdf2Sha1(
        password, salt, iterations, reinterpret_cast<unsigned char*>(out.data()), int(out.size())));
    QCOMPARE(out.toHex(), expected);
}

// RFC 2202.
void TestAesLib::hmacKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");
    QByteArray key4;
    for (int i = 1; i <= 25; ++i)
        key4 += char(i);
    QTest::newRow("1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                       << QByteArray("b617318655057264e28bc0b6fb378c8ef146be00");
    QTest::newRow("2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                       << QByteArray("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    QTest::newRow("3") << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
                       << QByteArray("125d7342b9ac11cd91a39af48aa17b4f63f175d3");
    QTest::newRow("4") << key4 << QByteArray(50, '\xcd')
                       << QByteArray("4c9007f4026250c6bc8414f9bf50c86c2d7235da");
    QTest::newRow("5") << QByteArray(20, '\x0c') << QByteArray("Test With Truncation")
                       << QByteArray("4c1a03424b55e07fe7f27be1d58bb9324a9a5a04");
    QTest::newRow("6 key longer than a block")
        << QByteArray(80, '\xaa')
        << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
        << QByteArray("aa4ae5e15272d00e95705637ce8a3b55ed402112");
    QTest::newRow("7 data longer than a block")
        << QByteArray(80, '\xaa')
        << QByteArray("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data")
        << QByteArray("e8e99d0f45237d786d6bbaa7965c7808bbff1a91");
}

void TestAesLib::hmacKnownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);
    QCOMPARE(HmacSha1(key, data).toHex(), expected);
}

void TestAesLib::againstOpenSsl_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("effectiveMode");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("bufSize");
    for (int mode = 1; mode <= 3; ++mode) {
        const QByteArray pw = "Secret-" + QByteArray::number(mode);
        for (int length : {0, 1, 15, 16, 17, 2 * BigBuffer, 2 * BigBuffer + 7})
            QTest::addRow("mode %d, %d bytes", mode, length)
                << pw << mode << mode << length << BigBuffer;
        // Buffers that are no multiple of 16 carry part-used keystream blocks between calls.
        for (int length : {2000, 2345})
            QTest::addRow("mode %d, %d bytes, buffer 1000", mode, length)
                << pw << mode << mode << length << 1000;
        QTest::addRow("mode %d, 33 bytes, buffer 1", mode) << pw << mode << mode << 33 << 1;
        // Batches of counter blocks end inside a call.
        QTest::addRow("mode %d, 100000 bytes, buffer 70001", mode)
            << pw << mode << mode << 100000 << 70001;
    }
    QTest::newRow("mode 0, short password") << QByteArray("short") << 0 << 1 << 100 << BigBuffer;
    QTest::newRow("mode 0, 40-byte password") << QByteArray(40, 'p') << 0 << 2 << 100 << BigBuffer;
    QTest::newRow("mode 0, 60-byte password") << QByteArray(60, 'p') << 0 << 3 << 100 << BigBuffer;
    QTest::newRow("UTF-8 password")
        << PasswordBytes(QStringLiteral("Pässwörd ☂")) << 2 << 2 << 40 << BigBuffer;
    QTest::newRow("empty password") << QByteArray() << 1 << 1 << 40 << BigBuffer;
    QTest::newRow("200-byte password") << pattern(200, 7) << 3 << 3 << 40 << BigBuffer;
}

void TestAesLib::againstOpenSsl()
{
    QFETCH(QByteArray, password);
    QFETCH(int, mode);
    QFETCH(int, effectiveMode);
    QFETCH(int, length);
    QFETCH(int, bufSize);
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        QSKIP("the openssl command line tool is not installed");
    const QByteArray plain = pattern(length, unsigned(length));
    const int saltLength = 4 * effectiveMode + 4;

    // Ours against the reference, with the same salt.
    QByteArray ours;
    {
        CountingRandom random(0x40);
        ScopedRandom scoped(&random);
        TOpResult result = orError;
        ours = encrypt(password, mode, plain, bufSize, &result);
        QCOMPARE(result, orOk);
    }
    Reference ref;
    const QByteArray expected = ref.stream(password, effectiveMode, ours.left(saltLength), plain);
    QVERIFY2(!expected.isEmpty(), qPrintable(ref.error));
    QCOMPARE(ours.size(), expected.size());
    QVERIFY(ours == expected);

    // A stream built by the reference alone, with a salt of its own, decrypts here.
    const QByteArray salt = pattern(saltLength, 99);
    const QByteArray theirs = ref.stream(password, effectiveMode, salt, plain);
    QVERIFY2(!theirs.isEmpty(), qPrintable(ref.error));
    QByteArray back;
    QCOMPARE(decrypt(password, mode, theirs, back, bufSize), orOk);
    QVERIFY(back == plain);
}

enum Damage { NoDamage, FlipCiphertext, FlipCode, Truncate, LengthBelowHeader, LengthTooLong };

void TestAesLib::edgeCases_data()
{
    QTest::addColumn<QByteArray>("encPassword");
    QTest::addColumn<int>("encMode");
    QTest::addColumn<QByteArray>("decPassword");
    QTest::addColumn<int>("decMode");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("damage");
    QTest::addColumn<bool>("toDest");
    QTest::addColumn<int>("expectedMode");
    QTest::addColumn<TOpResult>("expected");
    const QByteArray pw("correct horse");
    const QByteArray long200 = pattern(200, 3);
    QTest::newRow("empty source") << pw << 1 << pw << 1 << 0 << int(NoDamage) << true << 1 << orOk;
    QTest::newRow("empty source, mode 3")
        << pw << 3 << pw << 3 << 0 << int(NoDamage) << true << 3 << orOk;
    QTest::newRow("31-byte password, mode 0") << QByteArray(31, 'a') << 0 << QByteArray(31, 'a')
                                              << 0 << 50 << int(NoDamage) << true << 1 << orOk;
    QTest::newRow("32-byte password, mode 0") << QByteArray(32, 'a') << 0 << QByteArray(32, 'a')
                                              << 0 << 50 << int(NoDamage) << true << 2 << orOk;
    QTest::newRow("47-byte password, mode 0") << QByteArray(47, 'a') << 0 << QByteArray(47, 'a')
                                              << 0 << 50 << int(NoDamage) << true << 2 << orOk;
    QTest::newRow("48-byte password, mode 0") << QByteArray(48, 'a') << 0 << QByteArray(48, 'a')
                                              << 0 << 50 << int(NoDamage) << true << 3 << orOk;
    QTest::newRow("mode out of range chooses by length")
        << QByteArray(40, 'a') << 7 << QByteArray(40, 'a') << -1 << 50 << int(NoDamage) << true << 2
        << orOk;
    QTest::newRow("200-byte password, read with its first 128")
        << long200 << 0 << long200.left(128) << 0 << 1000 << int(NoDamage) << true << 3 << orOk;
    QTest::newRow("128-byte password, read with 200 bytes")
        << long200.left(128) << 0 << long200 << 0 << 1000 << int(NoDamage) << true << 3 << orOk;
    QTest::newRow("first 127 bytes do not open it")
        << long200 << 3 << long200.left(127) << 3 << 10 << int(NoDamage) << true << 3 << orError;
    QTest::newRow("wrong password")
        << pw << 1 << QByteArray("wrong") << 1 << 1000 << int(NoDamage) << true << 1 << orError;
    QTest::newRow("wrong key mode")
        << pw << 1 << pw << 3 << 1000 << int(NoDamage) << true << 1 << orError;
    QTest::newRow("verify only, intact")
        << pw << 2 << pw << 2 << 1000 << int(NoDamage) << false << 2 << orOk;
    QTest::newRow("verify only, changed ciphertext byte")
        << pw << 2 << pw << 2 << 1000 << int(FlipCiphertext) << false << 2 << orError;
    QTest::newRow("changed ciphertext byte")
        << pw << 2 << pw << 2 << 1000 << int(FlipCiphertext) << true << 2 << orError;
    QTest::newRow("changed code byte")
        << pw << 1 << pw << 1 << 1000 << int(FlipCode) << true << 1 << orError;
    QTest::newRow("truncated stream")
        << pw << 1 << pw << 1 << 1000 << int(Truncate) << true << 1 << orError;
    QTest::newRow("truncated empty stream")
        << pw << 1 << pw << 1 << 0 << int(Truncate) << true << 1 << orError;
    QTest::newRow("stated length longer than the source")
        << pw << 1 << pw << 1 << 1000 << int(LengthTooLong) << true << 1 << orError;
    QTest::newRow("stated length below header and trailer")
        << pw << 1 << pw << 1 << 0 << int(LengthBelowHeader) << true << 1 << orError;
    QTest::newRow("empty password")
        << QByteArray() << 0 << QByteArray() << 0 << 20 << int(NoDamage) << true << 1 << orOk;
}

void TestAesLib::edgeCases()
{
    QFETCH(QByteArray, encPassword);
    QFETCH(int, encMode);
    QFETCH(QByteArray, decPassword);
    QFETCH(int, decMode);
    QFETCH(int, length);
    QFETCH(int, damage);
    QFETCH(bool, toDest);
    QFETCH(int, expectedMode);
    QFETCH(TOpResult, expected);

    const int bufSize = 300;
    TEncryption enc(encPassword, encMode, bufSize);
    QCOMPARE(enc.KeyMode(), expectedMode);
    QList<qint64> counts;
    enc.SetOnProgress([&](TFileAction action, qint64 count, bool) {
        QCOMPARE(action, acEncrypt);
        counts << count;
    });
    QByteArray plain = pattern(length);
    QBuffer in(&plain);
    in.open(QIODevice::ReadOnly);
    QByteArray stream;
    QBuffer out(&stream);
    out.open(QIODevice::WriteOnly);
    QCOMPARE(enc.EncryptStreamEx(in, out, false), orOk);
    QCOMPARE(stream.size(), qsizetype(4 * expectedMode + 4 + 2 + length + 10));
    // One report per buffer, and once more with the same total after a last full buffer.
    QList<qint64> expectedCounts;
    for (qint64 done = bufSize;; done += bufSize) {
        expectedCounts << std::min<qint64>(done, length);
        if (done > length)
            break;
    }
    QCOMPARE(counts, expectedCounts);

    qint64 stated = stream.size();
    const int header = 4 * expectedMode + 6;
    switch (Damage(damage)) {
    case NoDamage:
        break;
    case FlipCiphertext:
        stream[header + length / 2] = char(stream[header + length / 2] ^ 0x01);
        break;
    case FlipCode:
        stream[stream.size() - 3] = char(stream[stream.size() - 3] ^ 0x80);
        break;
    case Truncate:
        stream.chop(5);
        stated = stream.size() + 5;
        break;
    case LengthBelowHeader:
        stated = header + 9;
        break;
    case LengthTooLong:
        stated += 1;
        break;
    }

    TEncryption dec(decPassword, decMode, bufSize);
    QList<qint64> decCounts;
    dec.SetOnProgress([&](TFileAction action, qint64 count, bool speedLimit) {
        QCOMPARE(action, acDecrypt);
        QVERIFY(speedLimit);
        decCounts << count;
    });
    QBuffer src(&stream);
    src.open(QIODevice::ReadOnly);
    QByteArray back;
    QBuffer dest(&back);
    dest.open(QIODevice::WriteOnly);
    QCOMPARE(dec.DecryptStreamEx(src, toDest ? &dest : nullptr, stated, true), expected);
    if (expected == orOk) {
        QVERIFY(!toDest || back == plain);
        QCOMPARE(src.pos(), stream.size());
        QCOMPARE(decCounts.size(), qMax(1, (length + bufSize - 1) / bufSize));
    }
    if (!toDest)
        QVERIFY(back.isEmpty());
    // A header that does not match must not let a single byte out.
    if (expected == orError && damage == NoDamage)
        QVERIFY(back.isEmpty());
}

void TestAesLib::longPasswordIsCut()
{
    const QByteArray long200 = pattern(200, 5);
    const QByteArray plain = pattern(777);
    QByteArray a, b;
    {
        CountingRandom random(1);
        ScopedRandom scoped(&random);
        a = encrypt(long200, 0, plain);
    }
    {
        CountingRandom random(1);
        ScopedRandom scoped(&random);
        b = encrypt(long200.left(128), 0, plain);
    }
    QVERIFY(!a.isEmpty());
    QVERIFY(a == b);
}

// The zip reader keeps one object for all entries: each header restarts counter and code.
void TestAesLib::severalStreamsOneObject()
{
    const QByteArray pw("several");
    const QList<int> modes {1, 3, 2, 2};
    const QList<int> lengths {1001, 5, 0, 4096};
    TEncryption enc(pw, 1, 1000);
    QByteArray all;
    QBuffer out(&all);
    out.open(QIODevice::WriteOnly);
    QList<qint64> sizes;
    for (int i = 0; i < modes.size(); ++i) {
        enc.SetKeyMode(modes[i]);
        QByteArray plain = pattern(lengths[i], unsigned(i));
        QBuffer in(&plain);
        in.open(QIODevice::ReadOnly);
        const qint64 before = out.pos();
        QCOMPARE(enc.EncryptStreamEx(in, out, false), orOk);
        sizes << out.pos() - before;
    }
    TEncryption dec(pw, 1, 777);
    QBuffer in(&all);
    in.open(QIODevice::ReadOnly);
    for (int i = 0; i < modes.size(); ++i) {
        dec.SetKeyMode(modes[i]);
        QByteArray back;
        QBuffer dest(&back);
        dest.open(QIODevice::WriteOnly);
        QCOMPARE(dec.DecryptStreamEx(in, &dest, sizes[i], false), orOk);
        QVERIFY(back == pattern(lengths[i], unsigned(i)));
    }
    QVERIFY(in.atEnd());
}

void TestAesLib::cancel_data()
{
    QTest::addColumn<bool>("decrypting");
    QTest::newRow("encryption") << false;
    QTest::newRow("decryption") << true;
}

void TestAesLib::cancel()
{
    QFETCH(bool, decrypting);
    const int bufSize = 100;
    const QByteArray pw("cancel me");
    QByteArray plain = pattern(1000);
    QByteArray stream = encrypt(pw, 1, plain, bufSize);
    QCOMPARE(stream.size(), 10 + 1000 + 10);

    TEncryption crypt(pw, 1, bufSize);
    int asked = 0;
    auto afterFirstBlock = [&] { return ++asked >= 1; };
    QByteArray source = decrypting ? stream : plain;
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    QByteArray result;
    QBuffer out(&result);
    out.open(QIODevice::WriteOnly);
    const TOpResult r = decrypting
        ? crypt.DecryptStreamEx(in, &out, stream.size(), false, afterFirstBlock)
        : crypt.EncryptStreamEx(in, out, false, afterFirstBlock);
    QCOMPARE(r, orUserBreak);
    QCOMPARE(asked, 1);
    if (decrypting) {
        QVERIFY(result == plain.left(bufSize));
    } else {
        // Header and the first block, and no code.
        QCOMPARE(result.size(), 10 + bufSize);
    }
}

void TestAesLib::faultyDevices_data()
{
    QTest::addColumn<bool>("decrypting");
    QTest::addColumn<qint64>("readLimit");
    QTest::addColumn<qint64>("writeLimit");
    QTest::addColumn<qint64>("maxChunk");
    QTest::addColumn<TOpResult>("expected");
    const qint64 none = FaultyDevice::NoLimit;
    // Plain 5000 bytes, buffer 1024, mode 1: the stream is 10 + 5000 + 10 bytes.
    QTest::newRow("encrypt: short reads and writes") << false << none << none << qint64(7) << orOk;
    QTest::newRow("decrypt: short reads and writes") << true << none << none << qint64(7) << orOk;
    QTest::newRow("encrypt: source fails at once") << false << qint64(0) << none << none << orError;
    QTest::newRow("encrypt: source fails mid-way")
        << false << qint64(3000) << none << none << orError;
    QTest::newRow("encrypt: header write fails") << false << none << qint64(4) << none << orError;
    QTest::newRow("encrypt: block write fails") << false << none << qint64(2000) << none << orError;
    QTest::newRow("encrypt: code write fails") << false << none << qint64(5012) << none << orError;
    QTest::newRow("decrypt: header read fails") << true << qint64(5) << none << none << orError;
    QTest::newRow("decrypt: source fails mid-way")
        << true << qint64(3000) << none << none << orError;
    QTest::newRow("decrypt: code read fails") << true << qint64(5015) << none << none << orError;
    QTest::newRow("decrypt: write fails") << true << none << qint64(1500) << none << orError;
}

void TestAesLib::faultyDevices()
{
    QFETCH(bool, decrypting);
    QFETCH(qint64, readLimit);
    QFETCH(qint64, writeLimit);
    QFETCH(qint64, maxChunk);
    QFETCH(TOpResult, expected);
    const QByteArray pw("faulty");
    const QByteArray plain = pattern(5000);
    const QByteArray stream = encrypt(pw, 1, plain, 1024);

    FaultyDevice source(decrypting ? stream : plain);
    source.setReadLimit(readLimit);
    source.setMaxChunk(maxChunk);
    QVERIFY(source.open(QIODevice::ReadOnly));
    FaultyDevice dest;
    dest.setWriteLimit(writeLimit);
    dest.setMaxChunk(maxChunk);
    QVERIFY(dest.open(QIODevice::WriteOnly));
    TEncryption crypt(pw, 1, 1024);
    const TOpResult r = decrypting ? crypt.DecryptStreamEx(source, &dest, stream.size(), false)
                                   : crypt.EncryptStreamEx(source, dest, false);
    QCOMPARE(r, expected);
    if (r == orOk) {
        if (decrypting) {
            QVERIFY(dest.data() == plain);
        } else {
            QByteArray back;
            QCOMPARE(decrypt(pw, 1, dest.data(), back), orOk);
            QVERIFY(back == plain);
        }
    }
}

// A full disk shows only when the file's buffer goes out; it must not pass as success.
void TestAesLib::diskFull()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("this machine has no /dev/full");
    QByteArray plain = pattern(100);
    QBuffer in(&plain);
    in.open(QIODevice::ReadOnly);
    QFile full(QStringLiteral("/dev/full"));
    QVERIFY(full.open(QIODevice::WriteOnly));
    TEncryption enc(QByteArray("x"), 1, 4096);
    QCOMPARE(enc.EncryptStreamEx(in, full, false), orError);
}

void TestAesLib::noRandomNoStream()
{
    FailingRandom random;
    ScopedRandom scoped(&random);
    TOpResult result = orOk;
    const QByteArray out = encrypt("pw", 1, pattern(10), 4096, &result);
    QCOMPARE(result, orError);
    QVERIFY(out.isEmpty());
}

void TestAesLib::pauseGate()
{
    const int bufSize = 100;
    QByteArray plain = pattern(1000);
    QBuffer in(&plain);
    in.open(QIODevice::ReadOnly);
    QByteArray stream;
    QBuffer out(&stream);
    out.open(QIODevice::WriteOnly);

    Gate gate;
    QSemaphore firstBlock;
    std::atomic<int> blocks {0};
    TEncryption enc(QByteArray("pause"), 1, bufSize);
    enc.SetEvent(&gate);
    enc.SetOnProgress([&](TFileAction, qint64, bool) {
        if (++blocks == 1) {
            gate.close();
            firstBlock.release();
        }
    });
    std::atomic<TOpResult> result {orError};
    std::atomic<bool> done {false};
    std::thread worker([&] {
        result = enc.EncryptStreamEx(in, out, false);
        done = true;
    });
    QVERIFY(firstBlock.tryAcquire(1, 30000));
    // Closed: the worker stops before its second block.
    QTest::qWait(200);
    QCOMPARE(blocks.load(), 1);
    QVERIFY(!done);
    gate.open();
    worker.join();
    QCOMPARE(result.load(), orOk);
    QCOMPARE(blocks.load(), 11);
    QByteArray back;
    QCOMPARE(decrypt("pause", 1, stream, back), orOk);
    QVERIFY(back == plain);
}

SORVANE_TEST_MAIN(TestAesLib)
#include "tst_AesLib.moc"
