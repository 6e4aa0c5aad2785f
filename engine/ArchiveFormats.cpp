/*
 * Builds two lookup tables at compile time from one code page list, converts zip names through
 * them, and turns Unix times into the limited fields that archive headers hold. MakeOemTable gives
 * the direction from byte to Latin-1. MakeLatin1ToOem inverts it and keeps just the bytes whose
 * meaning agrees with the code page, so the two directions cannot drift apart. The name encoder
 * goes through the inverse table, while DecodeCp437 takes high bytes from the full code page.
 */
#include "engine/ArchiveFormats.h"

#include "common/FileUtils.h"
#include "common/PathUtils.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>

#include <array>

namespace {

// Code page 437, bytes 0x80 to 0xFF.
constexpr char16_t Cp437High[128] = {
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00A2,
    0x00A3,
    0x00A5,
    0x20A7,
    0x0192,
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x2310,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    0x03B1,
    0x00DF,
    0x0393,
    0x03C0,
    0x03A3,
    0x03C3,
    0x00B5,
    0x03C4,
    0x03A6,
    0x0398,
    0x03A9,
    0x03B4,
    0x221E,
    0x03C6,
    0x03B5,
    0x2229,
    0x2261,
    0x00B1,
    0x2265,
    0x2264,
    0x2320,
    0x2321,
    0x00F7,
    0x2248,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x207F,
    0x00B2,
    0x25A0,
    0x00A0,
};

constexpr quint8 NotInLatin1 = 0xD7;

constexpr std::array<quint8, 256> MakeOemTable()
{
    std::array<quint8, 256> table {};
    for (int b = 0; b < 0x80; ++b)
        table[b] = quint8(b);
    // The pilcrow and section sign stand in the control range in code page 437.
    table[0x14] = 0xB6;
    table[0x15] = 0xA7;
    for (int b = 0x80; b < 0x100; ++b) {
        const char16_t ch = Cp437High[b - 0x80];
        table[b] = ch <= 0xFF ? quint8(ch) : NotInLatin1;
    }
    // Bytes 0xA6 and 0xA7 are the ordinals U+00AA and U+00BA in Cp437High, but the name table
    // gives the placeholder for them, so MakeLatin1ToOem leaves both characters without a byte.
    table[0xA6] = NotInLatin1;
    table[0xA7] = NotInLatin1;
    table[0xB3] = 0xA6;
    table[0xF4] = 0xB6;
    table[0xF5] = 0xA7;
    return table;
}

constexpr std::array<quint8, 256> OemTable = MakeOemTable();

constexpr std::array<qint16, 256> MakeLatin1ToOem()
{
    std::array<qint16, 256> table {};
    for (int c = 0; c < 256; ++c)
        table[c] = -1;
    for (int c = 0; c < 0x80; ++c)
        if (OemTable[c] == c)
            table[c] = qint16(c);
    // A high byte is entered only when both tables agree. 0x82 is U+00E9 in each, so table[0xE9]
    // becomes 0x82; 0xB3 reads as 0xA6 but is U+2502 in the code page, so table[0xA6] stays -1.
    for (int b = 0x80; b < 0x100; ++b) {
        const char16_t ch = Cp437High[b - 0x80];
        if (ch <= 0xFF && OemTable[b] == ch)
            table[ch] = qint16(b);
    }
    return table;
}

constexpr std::array<qint16, 256> Latin1ToOem = MakeLatin1ToOem();

constexpr quint32 DosFirstValue = 0x00210000;  // 1980-01-01 00:00
// 2107-12-31 23:59:58: year 127 after 1980, and 29 steps of two seconds.
constexpr quint32 DosLastValue =
    (quint32((127 << 9) | (12 << 5) | 31) << 16) | quint32((23 << 11) | (59 << 5) | 29);

}  // namespace

quint8 OemToLatin1Byte(quint8 Byte)
{
    return OemTable[Byte];
}

int Latin1ToOemByte(char16_t Ch)
{
    return Ch <= 0xFF ? Latin1ToOem[Ch] : -1;
}

bool EncodeZipNameOem(const QString& Name, QByteArray& Bytes)
{
    // Built apart from Bytes, so a character without a code page byte leaves the caller's array as
    // it was.
    QByteArray bytes;
    bytes.reserve(Name.size());
    for (const QChar ch : Name) {
        const int b = Latin1ToOemByte(ch.unicode());
        if (b < 0)
            return false;
        bytes.append(char(b));
    }
    Bytes = bytes;
    return true;
}

QString DecodeCp437(QByteArrayView Bytes)
{
    QString text(Bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < Bytes.size(); ++i) {
        const quint8 b = quint8(Bytes[i]);
        text[i] = QChar(b >= 0x80 ? Cp437High[b - 0x80] : char16_t(OemTable[b]));
    }
    return text;
}

quint32 UnixTimeToDosDateTime(qint64 UnixTime)
{
    const QDateTime time = QDateTime::fromSecsSinceEpoch(UnixTime, Qt::LocalTime);
    // Outside the range that Qt can represent, the sign tells which end to clamp to.
    if (!time.isValid())
        return UnixTime < 0 ? DosFirstValue : DosLastValue;
    const QDate date = time.date();
    const QTime clock = time.time();
    if (date.year() < 1980)
        return DosFirstValue;
    if (date.year() > 2107)
        return DosLastValue;
    // For 2024-05-17 13:45:31 the date is 44 << 9 | 5 << 5 | 17 = 0x58B1 and the time 13 << 11 |
    // 45 << 5 | 15 = 0x6DAF, together 0x58B16DAF.
    const quint32 dosDate = quint32(((date.year() - 1980) << 9) | (date.month() << 5) | date.day());
    const quint32 dosTime =
        quint32((clock.hour() << 11) | (clock.minute() << 5) | (clock.second() / 2));
    return (dosDate << 16) | dosTime;
}

qint64 DosDateTimeToUnixTime(quint32 DosDateTime)
{
    // The file-system layer's reading, so that an hour that occurs twice is read alike.
    return DosTimeToUnixTime(DosDateTime);
}

quint32 UnixTimeToField32(qint64 UnixTime)
{
    if (UnixTime < 0)
        return 0;
    if (UnixTime > qint64(0xFFFFFFFF))
        return 0xFFFFFFFF;
    return quint32(UnixTime);
}

QString CleanStoredName(const QString& Name)
{
    // One cleaning rule for every stored name of the suite.
    return StripDrive(Name);
}
