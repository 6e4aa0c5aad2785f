/*
 * Turns a short byte value into one line of printable text and back. On the way out,
 * EncryptSetting cuts and pads the value, then EncryptToText puts its length in front, encrypts
 * the block and encodes it. DecryptFromText undoes these steps in reverse order and uses the
 * length to drop the padding. The password functions wrap this pair with the key that SettingsKey
 * rebuilds on each call. A failure shows only as an empty result, so a caller can't tell a damaged
 * text from an empty value.
 */
#include "common/Crypt.h"

#include "common/AesLib.h"

#include <QBuffer>

#include <algorithm>
#include <openssl/crypto.h>

const char SettingsKeyText[] = "ECC7CC1280848F950652D5C6CE54E7652A819E819F3082B2";

namespace {

constexpr int SettingBufSize = 4096;

// Wipes a byte array that held plain text when it goes out of scope.
struct WipeOnExit {
    // A guard is declared after the array it refers to, so it runs before that array is freed.
    // Non-const data() detaches a shared buffer first, so another QByteArray that shared it keeps
    // its bytes, as stream does in EncryptToText when Key is empty.
    QByteArray& bytes;
    ~WipeOnExit()
    {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    }
};

int HexDigit(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    return -1;
}

// The first byte tells DecryptFromText which form it has: 33 to 255 is a whole length of 0 to 222,
// while 0 to 31 is the high part of a longer one. So 300 becomes the bytes 1 and 44, read back as
// 1 * 256 + 44. L must not exceed MaxSettingLength, since the mask drops higher bits.
QByteArray LengthPrefix(int L)
{
    if (L <= 222)
        return QByteArray(1, char(L + 33));
    QByteArray prefix(2, '\0');
    prefix[0] = char((L >> 8) & 0x1F);
    prefix[1] = char(L & 0xFF);
    return prefix;
}

}  // namespace

// Digits come out lowest first, so the array is filled from its end. The single byte 0x41 arrives
// as 0x41FFFFFF, whose first digits 21 and 18 give "63"; read back as "63!!!" that is 0x41FF8F2F,
// with the top byte intact.
QByteArray Ascii85EncodeGroup(quint32 Group, int Count)
{
    Count = std::clamp(Count, 1, 4);
    if (Count == 4 && Group == 0)
        return QByteArray(1, 'z');
    char digits[5];
    for (int i = 4; i >= 0; --i) {
        digits[i] = char('!' + Group % 85);
        Group /= 85;
    }
    return QByteArray(digits, Count + 1);
}

std::optional<quint32> Ascii85DecodeGroup(QByteArrayView Chars)
{
    if (Chars.size() > 5)
        return std::nullopt;
    // Five digits can reach 85^5 - 1 = 4437053124, more than 32 bits hold, so the sum needs 64
    // bits until the range check.
    quint64 value = 0;
    for (int i = 0; i < 5; ++i) {
        const char c = i < Chars.size() ? Chars[i] : '!';
        if (c < '!' || c > 'u')
            return std::nullopt;
        value = value * 85 + quint64(c - '!');
    }
    if (value > 0xFFFFFFFFu)
        return std::nullopt;
    return quint32(value);
}

QByteArray Ascii85Encode(QByteArrayView Data)
{
    QByteArray text;
    text.reserve((Data.size() + 3) / 4 * 5);
    for (qsizetype at = 0; at < Data.size(); at += 4) {
        const int count = int(std::min<qsizetype>(4, Data.size() - at));
        // Missing bytes of a last group are 0xFF, so that '!' fill on reading rounds back.
        quint32 group = 0;
        for (int i = 0; i < 4; ++i)
            group = (group << 8) | (i < count ? quint8(Data[at + i]) : 0xFFu);
        text += Ascii85EncodeGroup(group, count);
    }
    return text;
}

std::optional<QByteArray> Ascii85Decode(QByteArrayView Text)
{
    QByteArray data;
    data.reserve(Text.size() / 5 * 4 + 4);
    qsizetype at = 0;
    while (at < Text.size()) {
        if (Text[at] == 'z') {
            data.append(4, '\0');
            ++at;
            continue;
        }
        const qsizetype m = std::min<qsizetype>(5, Text.size() - at);
        // A single last character stands for no byte at all: no writer makes one.
        if (m == 1)
            return std::nullopt;
        const auto group = Ascii85DecodeGroup(Text.sliced(at, m));
        if (!group)
            return std::nullopt;
        // A short group carries one byte less than it has characters; the lower bytes come from
        // the fill and are dropped.
        const int keep = m == 5 ? 4 : int(m) - 1;
        for (int i = 0; i < keep; ++i)
            data.append(char(*group >> (24 - 8 * i)));
        at += m;
    }
    return data;
}

QByteArray HexEncode(QByteArrayView Data)
{
    return Data.toByteArray().toHex().toUpper();
}

std::optional<QByteArray> HexDecode(QByteArrayView Text)
{
    QByteArray data;
    data.reserve((Text.size() + 1) / 2);
    for (qsizetype at = 0; at < Text.size(); at += 2) {
        const int high = HexDigit(Text[at]);
        if (high < 0)
            return std::nullopt;
        if (at + 1 == Text.size()) {
            data.append(char(high));
            break;
        }
        const int low = HexDigit(Text[at + 1]);
        if (low < 0)
            return std::nullopt;
        data.append(char(high << 4 | low));
    }
    return data;
}

// Even and odd K use different halves of the two bytes: 0x12 and 0x34 give 0x42 for an even K and
// 0x13 for an odd one.
unsigned char UnmixNibbles(unsigned char B0, unsigned char B1, int K)
{
    if (K % 2 == 0)
        return static_cast<unsigned char>((B1 & 0x0F) << 4 | (B0 & 0x0F));
    return static_cast<unsigned char>((B0 & 0xF0) | (B1 >> 4));
}

QByteArray BuildStoredKey(QByteArrayView KeyText)
{
    QByteArray bytes;
    // An odd last digit is ignored and a character that is no hex digit counts as 0, so a mistyped
    // key text gives a different key instead of an error.
    for (qsizetype at = 0; at + 1 < KeyText.size(); at += 2) {
        const int high = std::max(HexDigit(KeyText[at]), 0);
        const int low = std::max(HexDigit(KeyText[at + 1]), 0);
        bytes.append(char((high << 4 | low) ^ StoredKeyMask));
    }
    QByteArray chars;
    for (qsizetype k = 0; 2 * k + 1 < bytes.size(); ++k)
        chars.append(char(UnmixNibbles(quint8(bytes[2 * k]), quint8(bytes[2 * k + 1]), int(k))));
    if (chars.isEmpty())
        return {};
    // The length byte is capped by the characters that follow it, so a wrong one can't reach past
    // the end.
    const qsizetype n = std::min<qsizetype>(quint8(chars[0]), chars.size() - 1);
    return chars.mid(1, n);
}

QByteArray SettingsKey()
{
    return BuildStoredKey(SettingsKeyText);
}

QByteArray EncryptToText(const QByteArray& Key, const QByteArray& PaddedValue, int L, bool Hex)
{
    L = std::clamp(L, 0, MaxSettingLength);
    QByteArray block = LengthPrefix(L) + PaddedValue;
    WipeOnExit wipeBlock {block};
    QByteArray stream;
    if (Key.isEmpty()) {
        stream = block;
    } else {
        TEncryption enc(Key, 0, SettingBufSize);
        QBuffer source(&block);
        source.open(QIODevice::ReadOnly);
        stream.reserve(block.size() + enc.GetHeaderSize() + enc.GetTrailerSize());
        QBuffer dest(&stream);
        dest.open(QIODevice::WriteOnly);
        if (enc.EncryptStreamEx(source, dest, false) != orOk)
            return {};
    }
    return Hex ? HexEncode(stream) : Ascii85Encode(stream);
}

QByteArray DecryptFromText(const QByteArray& Key, const QByteArray& Text, bool Hex)
{
    if (Text.isEmpty())
        return {};
    std::optional<QByteArray> bytes = Hex ? HexDecode(Text) : Ascii85Decode(Text);
    if (!bytes)
        return {};
    WipeOnExit wipeBytes {*bytes};
    QByteArray block;
    WipeOnExit wipeBlock {block};
    if (Key.isEmpty()) {
        block = *bytes;
    } else {
        TEncryption dec(Key, 0, SettingBufSize);
        QBuffer source(&*bytes);
        source.open(QIODevice::ReadOnly);
        // Reserved up front because a buffer that moves while growing would leave plain text in
        // freed memory, where wipeBlock does not reach.
        block.reserve(bytes->size());
        QBuffer dest(&block);
        dest.open(QIODevice::WriteOnly);
        if (dec.DecryptStreamEx(source, &dest, bytes->size(), false) != orOk)
            return {};
    }
    if (block.isEmpty())
        return {};
    const quint8 first = quint8(block[0]);
    qsizetype start = 1;
    qsizetype length = first - 33;
    if (first <= 32) {
        if (block.size() < 2)
            return {};
        length = qsizetype(first) * 256 + quint8(block[1]);
        start = 2;
    }
    // A wrong key or damaged text can yield any length here; one that runs past the block is
    // refused. What follows the value is padding and is ignored.
    if (length > block.size() - start)
        return {};
    return block.mid(start, length);
}

QByteArray EncryptSetting(const QByteArray& Key, const QByteArray& Value, int MaxLen, bool Hex)
{
    if (Value.isEmpty())
        return {};
    MaxLen = std::clamp(MaxLen, 1, MaxSettingLength);
    QByteArray padded = Value.left(MaxLen);
    WipeOnExit wipePadded {padded};
    const int L = int(padded.size());
    // With MaxLen 64, an 8-byte value gets 55 bytes of padding, and the one-byte prefix then makes
    // the block 64 bytes. A value of MaxLen - 1 or MaxLen bytes gets none.
    const int padding = std::max(0, MaxLen - 1 - L);
    if (padding > 0) {
        padded.reserve(MaxLen);
        QByteArray random(padding, Qt::Uninitialized);
        if (!RandomGenerator().Fill(
                reinterpret_cast<unsigned char*>(random.data()), std::size_t(padding)))
            return {};
        // Maps each random byte to one of the 64 characters from 33 to 96.
        for (char& c : random)
            c = char(33 + (quint8(c) & 63));
        padded += random;
    }
    return EncryptToText(Key, padded, L, Hex);
}

QByteArray DecryptSetting(const QByteArray& Key, const QByteArray& Text, bool Hex)
{
    return DecryptFromText(Key, Text, Hex);
}

QString StoredPasswordText(const QString& Password)
{
    if (Password.isEmpty())
        return {};
    QByteArray bytes = Password.toUtf8();
    WipeOnExit wipeBytes {bytes};
    const QByteArray text = EncryptSetting(
        SettingsKey(), bytes, std::max(StoredPasswordLength, int(bytes.size())), false);
    return QString::fromLatin1(text);
}

QString PasswordFromStoredText(const QString& Text)
{
    if (Text.isEmpty())
        return {};
    QByteArray value = DecryptSetting(SettingsKey(), Text.toLatin1(), false);
    WipeOnExit wipeValue {value};
    return QString::fromUtf8(value);
}
