/*
 * Checks how settings and passwords are stored as text. A value gets a length prefix and padding,
 * the block is encrypted, and the stream is written as Ascii85 or hex; reading goes the same way
 * back and yields an empty value when a step fails. With an empty key the block is not encrypted,
 * which lets tests hand made-up blocks to the reader. Other tests take the steps singly: the block
 * layout under a predictable generator, the Ascii85 codec, and the unpacking of the stored key,
 * for which mixKey() builds the input.
 */
#include "common/AesLib.h"
#include "common/Crypt.h"
#include "tests/support/CountingRandom.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

using sorvane::test::CountingRandom;
using sorvane::test::ScopedRandom;

namespace {

// Runs through 26 consecutive characters and starts over, so a cut or shifted value differs from
// the expected one. Length 0 gives an empty array.
QByteArray value(int length, char first = 'a')
{
    QByteArray v;
    for (int i = 0; i < length; ++i)
        v += char(first + i % 26);
    return v;
}

// The plain block behind a stored text: decoded, then decrypted with our own stream.
QByteArray plainBlock(const QByteArray& key, const QByteArray& text, QByteArray* stream = nullptr)
{
    const auto bytes = Ascii85Decode(text);
    if (!bytes)
        return {};
    // Handed out before decrypting, so the caller has the raw stream, with the salt at its front,
    // even when decryption fails.
    if (stream)
        *stream = *bytes;
    QByteArray source = *bytes;
    // QBuffer works on the array it is given and does not copy it, so source and block have to
    // outlive their buffers.
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    QByteArray block;
    QBuffer out(&block);
    out.open(QIODevice::WriteOnly);
    TEncryption dec(key, 0, 4096);
    // A failure comes back as an empty block. The caller expects at least a prefix, so its
    // comparison fails then.
    if (dec.DecryptStreamEx(in, &out, source.size(), false) != orOk)
        return {};
    return block;
}

// Inverse of BuildStoredKey, with filler nibbles from Seed.
QByteArray mixKey(const QByteArray& key, quint32 seed)
{
    // A fixed seed gives the same filler in each run, so a failing row can be repeated.
    QRandomGenerator random(seed);
    // The length goes in front as a single byte and is mixed like the characters after it. A key
    // of n characters thus becomes 2 * (n + 1) bytes, or 4 * (n + 1) hex digits.
    const QByteArray chars = char(key.size()) + key;
    QByteArray bytes;
    for (int k = 0; k < chars.size(); ++k) {
        const quint8 c = quint8(chars[k]);
        const quint8 r0 = quint8(random.bounded(256)), r1 = quint8(random.bounded(256));
        quint8 b0, b1;
        // Each character is spread over two bytes, one nibble in each. At even positions the low
        // nibbles count, with the low half of the character first; the high nibbles are filler.
        if (k % 2 == 0) {
            b0 = quint8((r0 & 0xF0) | (c & 0x0F));
            b1 = quint8((r1 & 0xF0) | (c >> 4));
        } else {
            // At odd positions it is the other way round: the high nibbles count, with the high
            // half of the character first. 'A', 0x41, becomes 4? and 1?, where ? is filler.
            b0 = quint8((c & 0xF0) | (r0 & 0x0F));
            b1 = quint8(((c & 0x0F) << 4) | (r1 & 0x0F));
        }
        // The mask goes on last, so BuildStoredKey has to take it off before it picks the nibbles.
        bytes += char(b0 ^ StoredKeyMask);
        bytes += char(b1 ^ StoredKeyMask);
    }
    return bytes.toHex().toUpper();
}

}  // namespace

class TestCrypt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void layout_data();
    void layout();
    void textsDiffer();
    void damaged_data();
    void damaged();
    void ascii85Tails_data();
    void ascii85Tails();
    void ascii85Zero();
    void ascii85Decode_data();
    void ascii85Decode();
    void ascii85AgainstPython();
    void hexIsUpperCase();
    void storedKey_data();
    void storedKey();
    void storedPasswords_data();
    void storedPasswords();
};

void TestCrypt::roundTrip_data()
{
    // Byte array cells need an explicit QByteArray: QtTest turns a bare string literal into a
    // QString, which does not fit the column.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("maxLen");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<int>("fromLength");
    QTest::addColumn<int>("toLength");
    const QByteArray key = SettingsKey();
    for (bool hex : {false, true}) {
        const char* form = hex ? "hex" : "Ascii85";
        QTest::addRow("%s, MaxLen 64, 0 to 100 bytes", form) << key << 64 << hex << 0 << 100;
        // This range crosses two borders: the prefix grows to two bytes from 223 on, and values
        // above 300 are cut.
        QTest::addRow("%s, MaxLen 300, 215 to 305 bytes", form) << key << 300 << hex << 215 << 305;
        QTest::addRow("%s, MaxLen 8191, at the limit", form) << key << 8191 << hex << 8189 << 8193;
        QTest::addRow("%s, MaxLen above the limit", form) << key << 20000 << hex << 8190 << 8192;
        QTest::addRow("%s, MaxLen 1", form) << key << 1 << hex << 0 << 3;
        QTest::addRow("%s, empty key", form) << QByteArray() << 64 << hex << 0 << 70;
        QTest::addRow("%s, other key", form)
            << QByteArray("another key of 40 bytes, so AES-192 ....") << 64 << hex << 0 << 70;
    }
}

void TestCrypt::roundTrip()
{
    QFETCH(QByteArray, key);
    QFETCH(int, maxLen);
    QFETCH(bool, hex);
    QFETCH(int, fromLength);
    QFETCH(int, toLength);
    // The same limit the writer has to apply: a MaxLen above MaxSettingLength counts as
    // MaxSettingLength, and one below 1 as 1.
    const int limit = std::clamp(maxLen, 1, MaxSettingLength);
    for (int length = fromLength; length <= toLength; ++length) {
        const QByteArray v = value(length);
        const QByteArray text = EncryptSetting(key, v, maxLen, hex);
        // Covers both forms, since the hex digits 0-9 and A-F lie between '!' and 'u' as well. No
        // blanks or control characters may appear in the text.
        QVERIFY2(std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '!' && c <= 'u') || c == 'z'; }),
            text.constData());
        // A value that is too long is cut to the limit, not refused.
        QCOMPARE(DecryptSetting(key, text, hex), v.left(limit));
        if (length == 0)
            QVERIFY(text.isEmpty());
        // The text shows only whether the value reached MaxLen.
        if (key == SettingsKey() && maxLen == 64 && length > 0) {
            // Below 64 bytes the block is filled to 64: prefix 1, value and padding 63. With 20
            // bytes added by the encryption that is 84, so 21 groups of 5 make 105 characters, or
            // 168 hex digits. From 64 on the block has 65 bytes and the stream 85: a one-byte tail
            // adds 2 characters, giving 107, or 170 in hex.
            const int chars = length < 64 ? (hex ? 168 : 105) : (hex ? 170 : 107);
            QCOMPARE(text.size(), qsizetype(chars));
        }
    }
}

void TestCrypt::layout_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("maxLen");
    QTest::addColumn<QByteArray>("prefix");
    // The one-byte prefix is the length plus 33: 1 gives 34, which is 0x22, and 63 gives 96, which
    // is 0x60.
    QTest::newRow("1 byte") << 1 << 64 << QByteArray("\x22");
    QTest::newRow("63 bytes") << 63 << 64 << QByteArray("\x60");
    QTest::newRow("64 bytes, no padding") << 64 << 64 << QByteArray("\x61");
    QTest::newRow("100 bytes cut to 64") << 100 << 64 << QByteArray("\x61");
    // 222 + 33 = 255 is the largest length one byte can hold.
    QTest::newRow("222 bytes, one-byte prefix 255") << 222 << 300 << QByteArray("\xff");
    // From 223 on the length itself is stored in two bytes, high byte first. Up to 8191, or
    // 0x1FFF, the first byte stays at 0x1F or below, while a one-byte prefix of 1 or more starts
    // at 0x22, so the first byte tells the reader which form follows.
    QTest::newRow("223 bytes, two-byte prefix") << 223 << 300 << QByteArray("\x00\xdf", 2);
    QTest::newRow("300 bytes") << 300 << 300 << QByteArray("\x01\x2c", 2);
    QTest::newRow("8191 bytes") << 8191 << 8191 << QByteArray("\x1f\xff", 2);
}

// With a predictable generator the whole block is known: prefix, value, padding, and the salt
// drawn after the padding.
void TestCrypt::layout()
{
    QFETCH(int, length);
    QFETCH(int, maxLen);
    QFETCH(QByteArray, prefix);
    // Declared before the guard that points to it, so the generator is destroyed after the guard.
    CountingRandom random(0);
    ScopedRandom scoped(&random);
    const QByteArray key = SettingsKey();
    const QByteArray v = value(length);
    const QByteArray text = EncryptSetting(key, v, maxLen, false);
    const int kept = std::min(length, maxLen);
    // Padding fills prefix and value up to maxLen for the one-byte prefix. With 1 byte and maxLen
    // 64 that is 62 characters; with 63 or 64 bytes there is none left to add.
    const int padding = std::max(0, maxLen - 1 - kept);
    QByteArray expected = prefix + v.left(kept);
    // The generator counts up from 0 and each draw becomes one of 64 characters from 33 to 96.
    // Long padding wraps: the 65th character is '!' again, as in the row with 222 bytes and 77
    // characters of padding.
    for (int i = 0; i < padding; ++i)
        expected += char(33 + (i & 63));
    QByteArray stream;
    QCOMPARE(plainBlock(key, text, &stream), expected);
    // The settings key is short: AES-128 with an 8-byte salt, drawn after the padding.
    QCOMPARE(stream.size(), expected.size() + 8 + 2 + 10);
    // The salt stands at the front of the stream although it is drawn last. After 62 padding draws
    // its bytes are 62 to 69, which pins the order of the draws.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(quint8(stream[i]), quint8(padding + i));
}

// Without a fixed generator, equal values must give different texts, or stored settings would show
// which of them are the same. Both texts still have to read back.
void TestCrypt::textsDiffer()
{
    const QByteArray key = SettingsKey();
    const QByteArray a = EncryptSetting(key, "same value", 64, false);
    const QByteArray b = EncryptSetting(key, "same value", 64, false);
    QVERIFY(a != b);
    QCOMPARE(DecryptSetting(key, a, false), QByteArray("same value"));
    QCOMPARE(DecryptSetting(key, b, false), QByteArray("same value"));
}

void TestCrypt::damaged_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("hex");
    const QByteArray key = SettingsKey();
    // The value is short, so this text has 105 characters, 21 groups of 5. The positions used
    // below rely on that: index 10 and index 50 each start a group.
    const QByteArray good = EncryptSetting(key, "a password", 64, false);
    const QByteArray goodHex = EncryptSetting(key, "a password", 64, true);
    QTest::newRow("other key") << QByteArray("other") << good << false;
    // Takes off exactly one group, so the rest is still well-formed Ascii85 and the error has to
    // be found when decrypting.
    QTest::newRow("truncated text") << key << good.left(good.size() - 5) << false;
    QTest::newRow("one character more") << key << good + "!" << false;
    // The replacement is chosen so that it differs from what is there. QByteArray(good) makes a
    // copy first, because replace() changes the array it is called on.
    QTest::newRow("changed character")
        << key << QByteArray(good).replace(50, 1, good[50] == '!' ? "\"" : "!") << false;
    QTest::newRow("read as hex") << key << good << true;
    // Hex digits are valid Ascii85 characters, so this text decodes to some bytes and has to fail
    // in the later steps.
    QTest::newRow("hex read as Ascii85") << key << goodHex << false;
    QTest::newRow("bad hex pair") << key << QByteArray(goodHex).replace(10, 1, "G") << true;
    QTest::newRow("hex with a space") << key << " " + goodHex << true;
    QTest::newRow("character above 'u'") << key << QByteArray(good).replace(10, 1, "v") << false;
    QTest::newRow("character below '!'") << key << QByteArray(good).replace(10, 1, " ") << false;
    // Index 11 is the second character of a group; 'z' may only stand in place of a whole group.
    QTest::newRow("'z' inside a group") << key << QByteArray(good).replace(11, 1, "z") << false;
    QTest::newRow("group above 2^32-1") << key << QByteArray("s8W-\"") + good << false;
    QTest::newRow("largest group") << key << QByteArray("uuuuu") + good << false;
    QTest::newRow("tail above 2^32-1") << key << good + "uu" << false;
    // Without a key nothing checks the bytes: the prefix must still be held to the data.
    QTest::newRow("no key: prefix longer than data") << QByteArray()
                                                     << Ascii85Encode("\x30"
                                                                      "abc")
                                                     << false;
    // 0x05 announces the two-byte form, but the second byte is not there and must not be read.
    QTest::newRow("no key: two-byte prefix cut") << QByteArray() << Ascii85Encode("\x05") << false;
    QTest::newRow("no key: two-byte prefix longer than data") << QByteArray()
                                                              << Ascii85Encode(QByteArray("\x1f\xff"
                                                                                          "abc",
                                                                     5))
                                                              << false;
    QTest::newRow("no key: one character") << QByteArray() << QByteArray("a") << false;
    QTest::newRow("no key: zero group") << QByteArray() << QByteArray("z") << false;
    QTest::newRow("no key: bad hex") << QByteArray() << QByteArray("2G61") << true;
    // A correct stream whose prefix promises more than the block holds.
    QTest::newRow("prefix longer than the block")
        << key << EncryptToText(key, "abc", 10, false) << false;
    QTest::newRow("two-byte prefix longer than the block")
        << key << EncryptToText(key, value(300), 5000, false) << false;
}

void TestCrypt::damaged()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, text);
    QFETCH(bool, hex);
    // Each kind of damage gives the same empty result, without a part of the value. The caller
    // cannot tell a damaged text from an empty setting.
    QCOMPARE(DecryptSetting(key, text, hex), QByteArray());
}

void TestCrypt::ascii85Tails_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("step");
    QTest::newRow("1 byte, all values") << 1 << 1;
    QTest::newRow("2 bytes, all values") << 2 << 1;
    QTest::newRow("3 bytes, all values") << 3 << 1;
}

// The reader fills a short last group with '!'; every tail the writer makes must survive that.
void TestCrypt::ascii85Tails()
{
    QFETCH(int, count);
    QFETCH(int, step);
    // Holds for 1 to 3 bytes only: with 4 this shift would be 32, the full width of the type.
    // Three bytes give 16,777,216 values.
    const quint32 values = 1u << (8 * count);
    const int shift = 8 * (4 - count);
    for (quint32 v = 0; v < values; v += quint32(step)) {
        // The missing low bytes are filled with ones because the reader fills up with '!', the
        // digit 0, and so rounds down. Take the single byte 1: the group 0x01FFFFFF has the
        // leading digits 0 and 54, which read back as 33162750, and the top byte is 1. Filled with
        // zeros, the digits would be 0 and 27, and the byte would come back as 0.
        const quint32 group = (v << shift) | ((1u << shift) - 1);
        const QByteArray chars = Ascii85EncodeGroup(group, count);
        // A plain check with QFAIL keeps this loop over millions of values cheap, as the message
        // is built only on failure.
        if (chars.size() != count + 1)
            QFAIL(qPrintable(QStringLiteral("value %1: %2 characters").arg(v).arg(chars.size())));
        const auto back = Ascii85DecodeGroup(chars);
        if (!back || (*back >> shift) != v)
            QFAIL(qPrintable(
                QStringLiteral("value %1 of %2 bytes does not come back").arg(v).arg(count)));
    }
    // And through the whole codec, after full groups.
    for (quint32 v : {0u, 1u, values / 2, values - 1}) {
        // An ordinary group and a zero group come first, so the tail is also tested right after a
        // 'z'. The loop below appends the bytes of v with the highest first, matching the order
        // within a group.
        QByteArray data("\x01\x02\x03\x04\0\0\0\0", 8);
        for (int i = count - 1; i >= 0; --i)
            data += char(v >> (8 * i));
        const auto back = Ascii85Decode(Ascii85Encode(data));
        QVERIFY(back);
        QCOMPARE(*back, data);
    }
}

void TestCrypt::ascii85Zero()
{
    const QByteArray data("\0\0\0\0abcd\0\0\0\0\0\0", 14);
    const QByteArray text = Ascii85Encode(data);
    QVERIFY(text.startsWith('z'));
    // Two, not three: the data has zero groups at both ends of abcd, but the last two zero bytes
    // are a short tail, and a tail is written out in full.
    QCOMPARE(text.count('z'), 2);
    const auto back = Ascii85Decode(text);
    QVERIFY(back);
    QCOMPARE(*back, data);
    // Without a key the block is the text itself: a zero group reads back through "z".
    const QByteArray block = QByteArray("\x28"
                                        "abc")
        + QByteArray(4, '\0');
    const QByteArray stored = Ascii85Encode(block);
    QVERIFY(stored.endsWith('z'));
    // The prefix 0x28 is 40, and 40 - 33 = 7 bytes: abc and the four zeros. The explicit size is
    // needed because the expected value contains zero bytes.
    QCOMPARE(DecryptSetting(QByteArray(), stored, false), QByteArray("abc\0\0\0\0", 7));
}

void TestCrypt::ascii85Decode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");
    // "s8W-!" stands for 2^32 - 1, so the next row, one digit higher, no longer fits into four
    // bytes.
    QTest::newRow("largest group") << QByteArray("s8W-!") << true << QByteArray(4, '\xff');
    QTest::newRow("one above the largest") << QByteArray("s8W-\"") << false << QByteArray();
    QTest::newRow("all 'u'") << QByteArray("uuuuu") << false << QByteArray();
    // The reader adds one '!' and gets the largest group again, then keeps its first three bytes.
    QTest::newRow("largest tail") << QByteArray("s8W-") << true << QByteArray(3, '\xff');
    // Filled up to "uu!!!" this is 4436439000, above 2^32 - 1, so the limit has to be checked for
    // tails too.
    QTest::newRow("tail above the largest") << QByteArray("uu") << false << QByteArray();
    QTest::newRow("'z' inside a group") << QByteArray("!!z!!") << false << QByteArray();
    QTest::newRow("'z' between groups") << QByteArray(
        "zs8W-!z") << true << QByteArray(4, '\0') + QByteArray(4, '\xff') + QByteArray(4, '\0');
    QTest::newRow("'v'") << QByteArray("!!v!!") << false << QByteArray();
    QTest::newRow("space") << QByteArray("!! !!") << false << QByteArray();
    // One full group and one character left over. A tail of n bytes takes n + 1 characters, so a
    // single character cannot stand for any byte.
    QTest::newRow("single last character") << QByteArray("!!!!!!") << false << QByteArray();
    // Empty text is valid and gives no bytes, which is different from the failure result without a
    // value.
    QTest::newRow("empty") << QByteArray() << true << QByteArray();
}

void TestCrypt::ascii85Decode()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);
    const auto result = Ascii85Decode(text);
    QCOMPARE(result.has_value(), valid);
    // A rejected text has no value to look at; dereferencing the empty optional would be
    // undefined.
    if (valid)
        QCOMPARE(*result, bytes);
}

// Full groups are ordinary Ascii85; Python's codec serves as the outside check for them (not
// for tails, which it fills with zeros).
void TestCrypt::ascii85AgainstPython()
{
    // An optional check: on a machine without python3 it is skipped, not failed.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    QRandomGenerator random(42);
    QList<QByteArray> samples;
    samples << QByteArray() << QByteArray(4, '\0') << QByteArray(4, '\xff') << QByteArray(12, '\0');
    for (int i = 0; i < 300; ++i) {
        // The upper bound is exclusive, so a sample has 1 to 39 whole groups, 4 to 156 bytes, and
        // no tail.
        QByteArray data(4 * qsizetype(random.bounded(1, 40)), Qt::Uninitialized);
        for (char& c : data)
            c = char(random.bounded(256));
        // Random data hardly ever holds a zero group, so each third sample gets one. It is placed
        // at a multiple of 4, as zeros across two groups would not become a 'z'.
        if (i % 3 == 0)
            data.replace(4 * random.bounded(int(data.size() / 4)), 4, QByteArray(4, '\0'));
        samples << data;
    }
    QByteArray input;
    // One sample per line in hex. The empty sample becomes an empty line, and the script answers
    // it with an empty line, so the line numbers stay in step.
    for (const QByteArray& s : samples)
        input += s.toHex() + '\n';
    QProcess process;
    process.start(python,
        {QStringLiteral("-c"),
            QStringLiteral("import sys, base64\n"
                           "for line in sys.stdin:\n"
                           "    print(base64.a85encode(bytes.fromhex(line.strip())).decode())\n")});
    QVERIFY(process.waitForStarted());
    process.write(input);
    // The script reads until its input ends; without closing the channel it would wait for more
    // and the test would run into the timeout.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    // The output ends with a newline, so split() gives one empty entry more than there are
    // samples.
    QVERIFY(lines.size() >= samples.size());
    for (int i = 0; i < samples.size(); ++i) {
        QCOMPARE(Ascii85Encode(samples[i]), lines[i]);
        const auto back = Ascii85Decode(lines[i]);
        QVERIFY(back);
        QCOMPARE(*back, samples[i]);
    }
}

void TestCrypt::hexIsUpperCase()
{
    QCOMPARE(HexEncode(QByteArray("\x00\xab\x7f", 3)), QByteArray("00AB7F"));
    QCOMPARE(*HexDecode("00ab7F"), QByteArray("\x00\xab\x7f", 3));
    // A lone last digit counts as a byte of its own: "ABC" gives 0xAB and 0x0C. BuildStoredKey
    // treats such a digit differently and drops it.
    QCOMPARE(*HexDecode("ABC"), QByteArray("\xab\x0c", 2));
}

void TestCrypt::storedKey_data()
{
    QTest::addColumn<QByteArray>("keyText");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // Built by hand: bytes 72 90 4F 1A 32 C4 after the mask give 2, 'A', 'B'.
    QByteArray hand;
    // Position 0 takes the low nibbles of 72 and 90, low half first: 0x02, the length. Position 1
    // takes the high nibbles of 4F and 1A: 0x41, 'A'. Position 2 takes the low ones of 32 and C4:
    // 0x42, 'B'. This row does not depend on mixKey(), so an error shared by mixKey() and
    // BuildStoredKey would still be found.
    for (quint8 b : {0x72, 0x90, 0x4F, 0x1A, 0x32, 0xC4})
        hand += char(b ^ StoredKeyMask);
    QTest::newRow("by hand") << hand.toHex() << QByteArray("AB");
    // Covers odd and even lengths, so the last character falls on both kinds of nibble layout.
    for (int length = 1; length <= 11; ++length) {
        const QByteArray key = value(length, 'K');
        QTest::addRow("%d characters", length) << mixKey(key, quint32(length)) << key;
    }
    QTest::newRow("odd digit ignored") << mixKey("xyz", 1) + "F" << QByteArray("xyz");
    // 12 of 16 digits leave 6 bytes: the length, 3, and two characters. The key ends where the
    // text ends.
    QTest::newRow("stated length beyond the text") << mixKey("abc", 2).left(12) << QByteArray("ab");
    QTest::newRow("the suite's key") << QByteArray(SettingsKeyText) << QByteArray("k7#Qv9Lm2x!");
}

void TestCrypt::storedKey()
{
    QFETCH(QByteArray, keyText);
    QFETCH(QByteArray, key);
    QCOMPARE(BuildStoredKey(keyText), key);
}

void TestCrypt::storedPasswords_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("storedLength");  // -1: the length is not checked
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("one character") << QStringLiteral("x") << 105;
    // 63 bytes and the prefix fill the 64-byte block exactly, so the text is as long as the one
    // for a single character.
    QTest::newRow("63 characters: padded like a short one") << QString(63, QLatin1Char('p')) << 105;
    // Characters beyond ASCII take more than one byte each: the text grows, nothing is cut.
    QTest::newRow("64 umlauts, 128 bytes") << QString(64, QChar(0xFC)) << -1;
    QTest::newRow("64 CJK characters, 192 bytes") << QString(64, QChar(0x4E2D)) << -1;
    QTest::newRow("blanks and quotes kept") << QStringLiteral(" a \"b\" = c ") << 105;
}

void TestCrypt::storedPasswords()
{
    QFETCH(QString, password);
    QFETCH(int, storedLength);
    // No maximum is passed in: the value may grow beyond 64 bytes, as the rows with 128 and 192
    // bytes of UTF-8 show.
    const QString text = StoredPasswordText(password);
    if (storedLength >= 0)
        QCOMPARE(text.size(), qsizetype(storedLength));
    QCOMPARE(PasswordFromStoredText(text), password);
    // The same format as a value stored by EncryptSetting.
    QCOMPARE(QString::fromUtf8(DecryptSetting(SettingsKey(), text.toLatin1(), false)), password);
    const QByteArray bytes = password.toUtf8();
    // Stands for a text written with an explicit maximum, 64 or the value's own size if that is
    // larger, so that nothing is cut. It has to read back through the password function too.
    const QByteArray older =
        EncryptSetting(SettingsKey(), bytes, std::max(64, int(bytes.size())), false);
    QCOMPARE(PasswordFromStoredText(QString::fromLatin1(older)), password);
    // A damaged text reads as empty.
    if (!text.isEmpty())
        QCOMPARE(PasswordFromStoredText(text.left(text.size() - 7)), QString());
}

SORVANE_TEST_MAIN(TestCrypt)
#include "tst_Crypt.moc"
