#pragma once

// What the readers and the writers of the suite's backup files share: the fixed values of
// the .enc, gzip and single-entry zip layouts, the zip name code page, DOS date-times and the
// cleaning of stored names. Every multi-byte number of these formats is little-endian.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtEndian>
#include <QtGlobal>

// --- encrypted copy (.enc): mark "QZE", flag byte, [time (4), attributes (2)], stream ---
constexpr char EncMark[3] = {'Q', 'Z', 'E'};
constexpr int EncShortPrefixSize = 4;
constexpr int EncPrefixSize = 10;
constexpr quint8 EncFlagBase = 0x42;  // plus key mode << 3, plus 1 for the 10-byte form
constexpr quint8 EncFlagMask = 0xE6;  // bits 0, 3 and 4 are free
constexpr quint8 EncFlagLongForm = 0x01;
constexpr quint16 EncNoAttributes = 0xFFFF;

// --- suite gzip (.gz, .gze) ---
constexpr quint8 GzId1 = 0x1F;
constexpr quint8 GzId2 = 0x8B;
constexpr quint8 GzMethodDeflate = 8;
constexpr quint8 GzFlagText = 0x01;
constexpr quint8 GzFlagHeaderCrc = 0x02;
constexpr quint8 GzFlagExtra = 0x04;
constexpr quint8 GzFlagName = 0x08;
constexpr quint8 GzFlagComment = 0x10;
constexpr quint8 GzFlagEncrypted = 0x20;  // a reserved bit to other gzip readers
constexpr quint8 GzOsLatin1 = 0;
constexpr quint8 GzOsUtf8 = 11;
constexpr int GzFixedHeaderSize = 10;
constexpr quint16 GzSizesId = 0x0001;  // CSize (8), then USize (8)
constexpr quint16 GzSizesLength = 16;
constexpr quint16 GzKeyModeId = 0x5A51;  // the bytes 'Q', 'Z'
constexpr quint16 GzKeyModeLength = 2;
constexpr quint16 GzExtraLength = 20;
constexpr quint16 GzExtraLengthEncrypted = 26;
constexpr int GzSizesOffset = 16;  // CSize and USize, patched after the body
constexpr int GzTrailerSize = 8;

// --- zip ---
constexpr quint32 ZipLocalSignature = 0x04034B50;
constexpr quint32 ZipCentralSignature = 0x02014B50;
constexpr quint32 ZipEndSignature = 0x06054B50;
constexpr quint32 Zip64EndSignature = 0x06064B50;
constexpr quint32 Zip64LocatorSignature = 0x07064B50;
constexpr quint32 ZipSpanningSignature = 0x08074B50;
constexpr int ZipLocalHeaderSize = 30;
constexpr int ZipCentralHeaderSize = 46;
constexpr int ZipEndSize = 22;
constexpr int ZipMaxComment = 0xFFFF;  // the comment after the end record
constexpr int Zip64EndSize = 56;
constexpr int Zip64LocatorSize = 20;
constexpr quint16 ZipFlagEncrypted = 0x0001;
constexpr quint16 ZipFlagMaximum = 0x0002;
constexpr quint16 ZipFlagSuiteSingle = 0x0080;  // the suite's single-entry file
constexpr quint16 ZipFlagEncryptedNames = 0x0100;
constexpr quint16 ZipFlagUtf8 = 0x0800;
constexpr quint16 ZipMethodStored = 0;
constexpr quint16 ZipMethodDeflated = 8;
constexpr quint16 ZipMethodAes = 99;
constexpr quint16 ZipVersionDefault = 20;
constexpr quint16 ZipVersionZip64 = 45;
constexpr quint16 ZipVersionAes = 51;
constexpr quint16 Zip64ExtraId = 0x0001;
constexpr quint16 ZipAesExtraId = 0x9901;
constexpr quint16 ZipAesExtraLength = 7;
constexpr int ZipAesExtraSize = 11;
constexpr quint16 ZipAesVendor = 0x4541;  // the bytes 'A', 'E'
// Version (1), CRC-32 of the stored name (4), the name in UTF-8: written beside names that
// are stored without the UTF-8 flag.
constexpr quint16 ZipUnicodePathExtraId = 0x7075;
constexpr quint8 ZipUnicodePathVersion = 1;
constexpr quint32 Zip32Max = 0xFFFFFFFF;
constexpr quint16 Zip16Max = 0xFFFF;
// Sources above this size get zip64 sizes: deflate may grow incompressible data a little,
// and the 32-bit fields must still hold the result.
constexpr qint64 ZipZip64Threshold = 0xFF000000;
constexpr qint64 Zip4GiB = Q_INT64_C(0x100000000);
constexpr int ZipAesVersion1 = 1;
constexpr int ZipAesVersion2 = 2;  // no CRC: sources below 20 bytes
constexpr qint64 ZipAesVersion2Below = 20;

// The little-endian numbers of the formats, read from p.
inline quint16 Le16(const uchar* p)
{
    return qFromLittleEndian<quint16>(p);
}
inline quint32 Le32(const uchar* p)
{
    return qFromLittleEndian<quint32>(p);
}
inline quint64 Le64(const uchar* p)
{
    return qFromLittleEndian<quint64>(p);
}

// The AES extra field of a zip entry.
struct TPKExtraEncField {
    quint16 Tag = ZipAesExtraId;
    quint16 ESize = ZipAesExtraLength;
    quint16 Version = ZipAesVersion2;
    quint16 Vendor = ZipAesVendor;
    quint8 Mode = 0;
    quint16 Method = ZipMethodDeflated;
};

// --- extra fields of zip entries and gzip headers: subfields of id (2), length (2), data ---

// Calls Visit(Id, Data) for each subfield of Extra in order; Visit returns False when a
// subfield lacks what its header needs. False when a subfield runs past the field or Visit
// refused one: the header that holds the field is malformed. Up to three bytes at the end
// hold no subfield and are passed over.
template<class VisitFn> bool WalkExtraField(QByteArrayView Extra, VisitFn&& Visit)
{
    const auto* x = reinterpret_cast<const uchar*>(Extra.data());
    const qsizetype size = Extra.size();
    for (qsizetype pos = 0; size - pos >= 4;) {
        const quint16 id = qFromLittleEndian<quint16>(x + pos);
        const qsizetype length = qFromLittleEndian<quint16>(x + pos + 2);
        if (length > size - pos - 4)
            return false;
        if (!Visit(id, Extra.sliced(pos + 4, length)))
            return false;
        pos += 4 + length;
    }
    return true;
}

// --- zip names without the UTF-8 flag (code page 437 read as Latin-1) ---

// The Latin-1 byte that the name reader makes of an 8-bit name byte.
quint8 OemToLatin1Byte(quint8 Byte);
// The code page 437 byte for Ch when Ch survives the trip there and back through
// OemToLatin1Byte and means the same character in code page 437 itself; -1 otherwise.
int Latin1ToOemByte(char16_t Ch);
// Name as code page 437 bytes when every character makes that trip; else false.
bool EncodeZipNameOem(const QString& Name, QByteArray& Bytes);
// Bytes read as code page 437, each byte the character it shows there (0x14 and 0x15 the
// pilcrow and section sign, as the name table has them).
QString DecodeCp437(QByteArrayView Bytes);

// --- DOS date-times: the time in the low 16 bits, the date in the high 16, local time ---

// Seconds since 1970 (UTC) as a local DOS date-time. Times before 1980 give 1980-01-01 00:00
// and times after 2107 the last value a DOS date-time holds; odd seconds round down.
quint32 UnixTimeToDosDateTime(qint64 UnixTime);
// The local DOS date-time as seconds since 1970 (UTC); 0 when it is no valid date-time.
qint64 DosDateTimeToUnixTime(quint32 DosDateTime);

// A 32-bit seconds field (gzip MTIME, the .enc time): times before 1970 become 0 (none) and
// times after 2106 the largest value.
quint32 UnixTimeToField32(qint64 UnixTime);

// --- stored names ---

// A name from an archive or a header as a relative path that cannot leave the folder it is
// put in: "\" and "/" both separate; a drive ("X:"), a share ("\\server\share"), leading
// separators, "." and ".." elements and empty elements are removed; "/" joins the rest.
QString CleanStoredName(const QString& Name);
