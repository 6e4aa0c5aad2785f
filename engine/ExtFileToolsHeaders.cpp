/*
 * Parses the headers and end records of gzip, .enc and zip files from a QIODevice and builds
 * answers about named files on top of the parsers. ReadExact and ReadAt sit at the bottom and turn
 * a short read into failure; the field readers work on bytes already in memory. The gzip, .enc and
 * local header parsers start at the stream's current position, so the caller must place it first,
 * while ReadZipEnd seeks for itself. Nothing is kept between calls except the stream position.
 */
#include "engine/ExtFileToolsHeaders.h"

#include "common/DeviceIo.h"
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "engine/FileErrors.h"
#include "platform/FileIo.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <zlib.h>

namespace extfiletools {

bool ReadExact(QIODevice& Stream, void* Buffer, qint64 Count)
{
    return ReadFully(Stream, static_cast<char*>(Buffer), Count) == Count;
}

bool ReadAt(QIODevice& Stream, qint64 Offset, void* Buffer, qint64 Count)
{
    return Offset >= 0 && Stream.seek(Offset) && ReadExact(Stream, Buffer, Count);
}

bool DecodeUtf8(const QByteArray& Bytes, QString& Text)
{
    // Stateless makes a sequence cut off at the end of Bytes an error. decode gives a lazy result
    // that is converted by the assignment to Text, so hasError must be asked after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    Text = decoder.decode(Bytes);
    return !decoder.hasError();
}

QString DecodeZipName(const QByteArray& Bytes, quint16 Flag, const QString& UnicodePath)
{
    QString name;
    if (Flag & ZipFlagUtf8) {
        if (!DecodeUtf8(Bytes, name))
            name = DecodeCp437(Bytes);
    } else if (!UnicodePath.isEmpty()) {
        name = UnicodePath;
    } else {
        // Pure ASCII skips the trial. The bytes C3 A9 pass as UTF-8 and give one letter, while a
        // lone 82 is invalid and goes to the code page table.
        const bool ascii =
            std::all_of(Bytes.begin(), Bytes.end(), [](char c) { return uchar(c) < 0x80; });
        if (ascii || !DecodeUtf8(Bytes, name))
            name = DecodeCp437(Bytes);
    }
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name;
}

namespace {

// In an archive of one file the directory lies before the record that points to it; records
// that disagree (a comment holding a record of its own) are refused.
bool DirectoryFits(const TZipEnd& End, quint64 RecordAt)
{
    // In a split archive the directory offset counts from the start of the disk that holds the
    // directory, so it cannot be compared with a position in this file.
    if (End.ThisDisk != 0 || End.DirectoryDisk != 0)
        return true;
    // The offset is tested first, which keeps the unsigned subtraction from wrapping. With the
    // record at 1000 and the directory at 900, a size of 100 fits and 101 does not.
    return End.DirectoryOffset <= RecordAt && End.DirectorySize <= RecordAt - End.DirectoryOffset;
}

}  // namespace

// Works in two stages: the end record gives 16- and 32-bit values, and if one of the three tested
// below is at its limit, the zip64 locator leads to the record with the wide values.
TZipEndStatus ReadZipEnd(QIODevice& Stream, TZipEnd& End)
{
    End = TZipEnd();
    const qint64 size = Stream.size();
    if (size < ZipEndSize)
        return TZipEndStatus::NoEndRecord;
    // The end record is followed by its comment only: the nearest record from the end whose
    // comment length reaches exactly to the end of the file, within the longest comment.
    const qint64 tailStart = std::max<qint64>(0, size - ZipEndSize - ZipMaxComment);
    QByteArray tail(int(size - tailStart), Qt::Uninitialized);
    if (!ReadAt(Stream, tailStart, tail.data(), tail.size()))
        return TZipEndStatus::NoEndRecord;
    const auto* t = reinterpret_cast<const uchar*>(tail.constData());
    qint64 found = -1;
    // Starts at the last place where a whole record fits and moves towards the front. With a tail
    // of 122 bytes and a 22-byte record, a signature at 60 counts if its comment length is 40.
    for (qint64 i = tail.size() - ZipEndSize; i >= 0; --i) {
        if (Le32(t + i) == ZipEndSignature
            && Le16(t + i + 20) == quint64(tail.size() - i - ZipEndSize)) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return TZipEndStatus::NoEndRecord;
    const uchar* e = t + found;
    const qint64 endAt = tailStart + found;
    End.EndOffset = quint64(endAt);
    End.ThisDisk = Le16(e + 4);
    End.DirectoryDisk = Le16(e + 6);
    End.Entries = Le16(e + 10);
    End.DirectorySize = Le32(e + 12);
    End.DirectoryOffset = Le32(e + 16);
    if (End.DirectoryOffset != Zip32Max && End.DirectorySize != Zip32Max && End.Entries != Zip16Max)
        return DirectoryFits(End, quint64(endAt)) ? TZipEndStatus::Ok : TZipEndStatus::NoEndRecord;
    uchar l[Zip64LocatorSize];
    const qint64 at = endAt - Zip64LocatorSize;
    if (at < 0 || !ReadAt(Stream, at, l, Zip64LocatorSize) || Le32(l) != Zip64LocatorSignature)
        return TZipEndStatus::NoZip64Locator;
    // Set before the zip64 record is looked at, because GetZipLastDisk uses it even when that
    // record cannot be read.
    End.TotalDisks = Le32(l + 16);
    // The zip64 record stands in front of its locator.
    const quint64 record = Le64(l + 8);
    uchar r[Zip64EndSize];
    // The first test keeps the subtraction in the second from wrapping and bounds record by a
    // position in the file, so the cast to qint64 keeps its value.
    if (record > quint64(at) || quint64(at) - record < quint64(Zip64EndSize)
        || !ReadAt(Stream, qint64(record), r, Zip64EndSize) || Le32(r) != Zip64EndSignature)
        return TZipEndStatus::NoZip64Record;
    End.ThisDisk = Le32(r + 16);
    End.DirectoryDisk = Le32(r + 20);
    End.Entries = Le64(r + 32);
    End.DirectorySize = Le64(r + 40);
    End.DirectoryOffset = Le64(r + 48);
    return DirectoryFits(End, record) ? TZipEndStatus::Ok : TZipEndStatus::NoZip64Record;
}

bool ReadZip64Field(
    QByteArrayView Data, qint64& USize, qint64& CSize, qint64* Offset, quint32* Disk)
{
    const auto* d = reinterpret_cast<const uchar*>(Data.data());
    qsizetype used = 0;
    // False when a marked value is there but too large; Required: it must be there.
    const auto take = [&](qint64& Value, bool Required) {
        // used moves on when a value is taken, so the next marked field reads the following 8
        // bytes. Once the data has run out, just a required value is an error.
        if (Data.size() - used < 8)
            return !Required;
        const quint64 v = Le64(d + used);
        used += 8;
        if (v > quint64(std::numeric_limits<qint64>::max()))
            return false;
        Value = qint64(v);
        return true;
    };
    // A field that is not marked takes no bytes from Data. With USize 0xFFFFFFFF and CSize 500, an
    // 8-byte field goes to USize; with both marked, bytes 8 to 15 are CSize.
    if (USize == Zip32Max && !take(USize, true))
        return false;
    if (CSize == Zip32Max && !take(CSize, false))
        return false;
    if (Offset && *Offset == Zip32Max && !take(*Offset, false))
        return false;
    if (Disk && *Disk == Zip16Max && Data.size() - used >= 4)
        *Disk = Le32(d + used);
    return true;
}

bool ReadZipAesField(QByteArrayView Data, int& Version, int& Strength, quint16& Method)
{
    if (Data.size() < ZipAesExtraLength)
        return false;
    const auto* d = reinterpret_cast<const uchar*>(Data.data());
    Version = Le16(d);
    Strength = d[4];
    Method = Le16(d + 5);
    return true;
}

QString ZipUnicodePath(QByteArrayView Data, const QByteArray& Stored)
{
    // The field is a version byte, the CRC-32 of the stored name in 4 bytes and the UTF-8 name
    // from offset 5. The size test below stands first because the other tests read those bytes. An
    // empty result sends DecodeZipName back to the stored bytes.
    const auto* d = reinterpret_cast<const uchar*>(Data.data());
    QString name;
    // A field left from before the name was changed no longer matches it and is passed over.
    if (Data.size() <= 5 || d[0] != ZipUnicodePathVersion
        || Le32(d + 1) != UpdateCrc32(0, Stored.constData(), Stored.size())
        || !DecodeUtf8(Data.sliced(5).toByteArray(), name))
        return {};
    return name;
}

}  // namespace extfiletools

using extfiletools::DecodeUtf8;
using extfiletools::DecodeZipName;
using extfiletools::ReadAt;
using extfiletools::ReadExact;
using extfiletools::ReadZip64Field;
using extfiletools::ReadZipAesField;
using extfiletools::ReadZipEnd;
using extfiletools::TZipEnd;
using extfiletools::TZipEndStatus;
using extfiletools::ZipUnicodePath;

namespace {

// Longer than any file name a system keeps; a header that claims more is no header of ours.
constexpr qsizetype MaxStoredNameLength = 0x10000;

// Bytes up to a zero byte, which is consumed. 0, 4 (the data ends first) or 8 (too long).
int ReadZeroTerminated(QIODevice& Stream, QByteArray& Text)
{
    Text.clear();
    // Bytes read ahead cannot be given back to a sequential device, so it is read one at a time up
    // to the zero.
    if (Stream.isSequential()) {
        char ch = 0;
        for (;;) {
            if (!ReadExact(Stream, &ch, 1))
                return ceHeaderUnreadable;
            if (ch == 0)
                return 0;
            if (Text.size() >= MaxStoredNameLength)
                return ceHeaderIllegal;
            Text.append(ch);
        }
    }
    char chunk[512];
    for (;;) {
        // A seekable device is read in chunks, which may run past the zero into the data behind
        // it; start is kept to return from there.
        const qint64 start = Stream.pos();
        const qint64 n = Stream.read(chunk, sizeof chunk);
        if (n <= 0)
            return ceHeaderUnreadable;
        const void* zero = std::memchr(chunk, 0, size_t(n));
        const qint64 take = zero ? static_cast<const char*>(zero) - chunk : n;
        if (Text.size() + take > MaxStoredNameLength)
            return ceHeaderIllegal;
        Text.append(chunk, take);
        // Puts the stream on the byte behind the zero: a chunk begun at 10 with the zero at index
        // 5 leads to 16.
        if (zero)
            return Stream.seek(start + take + 1) ? 0 : ceHeaderUnreadable;
    }
}

// The file opened for reading, whoever else has it open; raises when it cannot be opened.
std::unique_ptr<QFile> OpenForReading(const QString& FileName)
{
    platform::FileDescriptor fd;
    const int code = platform::openFile(FileName, platform::FileAccess::Read, false, 0, fd);
    auto file = std::make_unique<QFile>();
    if (code != 0 || !file->open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const int error = code != 0 ? code : EIO;
        throw EExtFileStreamError(TryFormat(Tr("Cannot open file \"%s\". %s"),
                                      {FileName, platform::systemErrorText(error)}),
            error);
    }
    // With AutoCloseHandle the QFile closes the descriptor from here on, so fd must let go of it
    // or it would be closed twice.
    fd.release();
    return file;
}

quint16 FileAttributes(const QString& FileName)
{
    TFileAttributeData data;
    return ReadFileAttributes(FileName, data, true) == 0 ? quint16(data.Attributes) : 0;
}

// The first local header of a file that may begin with the spanning mark.
bool ReadFirstLocalHeader(QIODevice& Stream, TZipFileInfo& Info)
{
    uchar b[4];
    if (!ReadAt(Stream, 0, b, 4))
        return false;
    // After the mark the header follows at offset 4, where the stream already stands. Without it
    // the 4 bytes belong to the header itself.
    if (Le32(b) != ZipSpanningSignature && !Stream.seek(0))
        return false;
    return ReadZipLocalHeader(Stream, Info);
}

bool HasExtension(const QString& FileName, QLatin1String Extension)
{
    // lastIndexOf gives -1 without a slash, so the length counts from the start. The strict
    // comparison demands a character before the extension: "/a/x.gz" has 4 characters against 3
    // and passes, "/a/.gz" has 3 and does not.
    const qsizetype slash = FileName.lastIndexOf(QLatin1Char('/'));
    return FileName.size() - slash - 1 > Extension.size()
        && FileName.endsWith(Extension, Qt::CaseInsensitive);
}

}  // namespace

namespace {

// Reads the fixed part and then the optional parts in the order gzip lays them down. Each one must
// be consumed even when its content is not used, or the stream would not end up at the body.
int ReadGzHeaderInto(QIODevice& Stream, TGzHeader& Header)
{
    uchar h[GzFixedHeaderSize];
    if (!ReadExact(Stream, h, GzFixedHeaderSize))
        return ceHeaderUnreadable;
    if (h[0] != GzId1 || h[1] != GzId2)
        return ceHeaderIllegal;
    const quint8 flags = h[3];
    const quint8 os = h[9];
    Header.Time = Le32(h + 4);
    quint64 csize = 0;
    quint64 usize = 0;
    int mode = 0;
    if (flags & GzFlagExtra) {
        uchar xl[2];
        if (!ReadExact(Stream, xl, 2))
            return ceHeaderUnreadable;
        const int xlen = Le16(xl);
        QByteArray extra(xlen, Qt::Uninitialized);
        if (!ReadExact(Stream, extra.data(), xlen))
            return ceHeaderUnreadable;
        const bool wellFormed = WalkExtraField(extra, [&](quint16 Id, QByteArrayView Data) {
            const auto* d = reinterpret_cast<const uchar*>(Data.data());
            if (Id == GzSizesId) {
                if (Data.size() < GzSizesLength)
                    return false;
                csize = Le64(d);
                usize = Le64(d + 8);
                // Tells the caller that the sizes come from the header. A stored size of 0 is
                // still worked out again from the file below when the stream can seek.
                Header.SizesStored = true;
            } else if (Id == GzKeyModeId) {
                if (Data.size() < GzKeyModeLength)
                    return false;
                mode = Le16(d);
            }
            return true;
        });
        if (!wellFormed)
            return ceHeaderIllegal;
    }
    if (csize > quint64(std::numeric_limits<qint64>::max())
        || usize > quint64(std::numeric_limits<qint64>::max()))
        return ceHeaderIllegal;
    if (flags & GzFlagName) {
        QByteArray raw;
        if (const int status = ReadZeroTerminated(Stream, raw))
            return status;
        // Other tools write names in their own code page whatever their OS byte says.
        if (os == GzOsLatin1 || !DecodeUtf8(raw, Header.Name))
            Header.Name = QString::fromLatin1(raw);
    }
    if (flags & GzFlagComment) {
        QByteArray comment;
        if (const int status = ReadZeroTerminated(Stream, comment))
            return status;
    }
    if (flags & GzFlagHeaderCrc) {
        uchar crc[2];
        if (!ReadExact(Stream, crc, 2))
            return ceHeaderUnreadable;
    }
    // An encrypted member without the mode entry gets 0, not -1, so that KeyMode >= 0 remains the
    // test for encryption.
    Header.KeyMode = (flags & GzFlagEncrypted) ? mode : -1;
    Header.CSize = qint64(csize);
    Header.USize = qint64(usize);
    if (!Stream.isSequential() && (Header.CSize == 0 || Header.USize == 0)) {
        const qint64 position = Stream.pos();
        const qint64 rest = Stream.size() - position;
        if (rest < GzTrailerSize)
            return ceHeaderUnreadable;
        // In a file of 1000 bytes whose body starts at 30, the 8-byte trailer leaves 1000 - 30 - 8
        // = 962 bytes of body.
        if (Header.CSize == 0)
            Header.CSize = rest - GzTrailerSize;
        if (Header.USize == 0) {
            uchar isize[4];
            if (!ReadAt(Stream, Stream.size() - 4, isize, 4) || !Stream.seek(position))
                return ceHeaderUnreadable;
            // The trailer holds the size modulo 2^32: a source of 5 GiB shows up as 1 GiB here.
            Header.USize = Le32(isize);
        }
    }
    return 0;
}

}  // namespace

TGzHeader ReadGzHeader(QIODevice& Stream)
{
    TGzHeader header;
    header.Status = ReadGzHeaderInto(Stream, header);
    if (header.Status != 0) {
        // Nothing half read is taken for a value.
        const int status = header.Status;
        header = TGzHeader();
        header.Status = status;
    }
    return header;
}

bool GetGzFileInfo(const QString& FileName, TGzFileInfo& Info)
{
    Info = TGzFileInfo();
    const std::unique_ptr<QFile> file = OpenForReading(FileName);
    const TGzHeader header = ReadGzHeader(*file);
    if (header.Status != 0)
        return false;
    Info.UnixTime = header.Time;
    Info.CSize = header.CSize;
    Info.USize = header.USize;
    Info.EncMode = header.KeyMode;
    Info.Filename = CleanStoredName(header.Name);
    Info.Count = 1;
    Info.Encrypted = Info.EncMode >= 0;
    Info.Attr = FileAttributes(FileName);
    return true;
}

bool ReadEncHeader(QIODevice& Stream, int& KeyMode, TEncPrefix& Prefix)
{
    Prefix = TEncPrefix();
    KeyMode = 0;
    const qint64 start = Stream.pos();
    uchar b[EncPrefixSize];
    if (!ReadExact(Stream, b, EncShortPrefixSize))
        return false;
    // A missing prefix is not an error: the stream goes back to start and the result is true
    // unless that seek fails.
    if (std::memcmp(b, EncMark, 3) != 0 || (b[3] & EncFlagMask) != EncFlagBase)
        return Stream.seek(start);
    std::memcpy(Prefix.Mark, b, 3);
    Prefix.Flag = b[3];
    // The mode sits in bits 3 and 4 of the flag byte: a byte with 0x10 set and 0x08 clear gives 2.
    KeyMode = (b[3] >> 3) & 3;
    // The rest is read behind the bytes already in b, so the offsets below count from the start of
    // the prefix.
    if (b[3] & EncFlagLongForm) {
        if (!ReadExact(Stream, b + EncShortPrefixSize, EncPrefixSize - EncShortPrefixSize))
            return false;
        Prefix.Time = Le32(b + 4);
        Prefix.Attr = Le16(b + 8);
    }
    return true;
}

bool ReadZipLocalHeader(QIODevice& Stream, TZipFileInfo& Info)
{
    Info = TZipFileInfo();
    uchar h[ZipLocalHeaderSize];
    if (!ReadExact(Stream, h, ZipLocalHeaderSize) || Le32(h) != ZipLocalSignature)
        return false;
    const quint16 flag = Le16(h + 6);
    qint64 csize = Le32(h + 18);
    qint64 usize = Le32(h + 22);
    const int nameLength = Le16(h + 26);
    const int extraLength = Le16(h + 28);
    QByteArray name(nameLength, Qt::Uninitialized);
    QByteArray extra(extraLength, Qt::Uninitialized);
    if (!ReadExact(Stream, name.data(), nameLength)
        || !ReadExact(Stream, extra.data(), extraLength))
        return false;
    int keyMode = 0;
    int aesVersion = 0;
    quint16 aesMethod = 0;
    QString unicodePath;
    const bool wellFormed = WalkExtraField(extra, [&](quint16 Id, QByteArrayView Data) {
        if (Id == Zip64ExtraId)
            return ReadZip64Field(Data, usize, csize);
        if (Id == ZipAesExtraId)
            return ReadZipAesField(Data, aesVersion, keyMode, aesMethod);
        if (Id == ZipUnicodePathExtraId)
            unicodePath = ZipUnicodePath(Data, name);
        return true;
    });
    if (!wellFormed)
        return false;
    Info.Filename = DecodeZipName(name, flag, unicodePath);
    Info.Flag = flag;
    Info.Method = Le16(h + 8);
    Info.TimeStamp = Le32(h + 10);
    Info.Crc = Le32(h + 14);
    Info.CSize = csize;
    Info.USize = usize;
    Info.KeyMode = keyMode;
    Info.AesVersion = aesVersion;
    Info.AesMethod = aesMethod;
    return true;
}

qint64 GetZipEntryCount(QIODevice& Stream)
{
    TZipEnd end;
    if (ReadZipEnd(Stream, end) != TZipEndStatus::Ok
        || end.Entries > quint64(std::numeric_limits<qint64>::max()))
        return -1;
    return Stream.seek(0) ? qint64(end.Entries) : -1;
}

int GetZipFileInfo(const QString& FileName, TGzFileInfo& Info)
{
    Info = TGzFileInfo();
    platform::FileStatus status;
    if (platform::statFile(FileName, true, status) != 0 || status.isDirectory())
        return 2;
    const std::unique_ptr<QFile> file = OpenForReading(FileName);
    const int result = GetZipFileInfo(*file, FileName, Info);
    if (result != 2)
        Info.Attr = FileAttributes(FileName);
    return result;
}

int GetZipFileInfo(QIODevice& Stream, const QString& FileName, TGzFileInfo& Info)
{
    Info = TGzFileInfo();
    extfiletools::TZipEnd end;
    if (extfiletools::ReadZipEnd(Stream, end) != extfiletools::TZipEndStatus::Ok
        || end.Entries > quint64(std::numeric_limits<qint64>::max()) || !Stream.seek(0)) {
        // -1 marks an unreadable end, while an archive without entries leaves 0; both return 2.
        Info.Count = -1;
        return 2;
    }
    Info.Count = qint64(end.Entries);
    if (Info.Count <= 0)
        return 2;
    // A split archive's first entry is in its first segment; the archive file is the last.
    const bool split = (end.TotalDisks > 0 ? end.TotalDisks - 1 : end.ThisDisk) > 0;
    // Stays empty for an archive in one file, where Stream itself holds the first entry. Opening a
    // segment can raise even though Stream is already open.
    std::unique_ptr<QFile> segment;
    if (split)
        segment = OpenForReading(GetZipSegmentName(FileName, 0));
    TZipFileInfo zip;
    if (!ReadFirstLocalHeader(segment ? *segment : Stream, zip))
        return 2;
    Info.Filename = CleanStoredName(zip.Filename);
    Info.UnixTime = UnixTimeToField32(DosDateTimeToUnixTime(zip.TimeStamp));
    Info.Encrypted = zip.Flag & ZipFlagEncrypted;
    Info.CSize = zip.CSize;
    Info.USize = zip.USize;
    Info.EncMode = zip.KeyMode;
    // A split archive or one with several entries gives 1 even if its first entry bears the
    // suite's flag.
    return !split && Info.Count == 1 && (zip.Flag & ZipFlagSuiteSingle) ? 0 : 1;
}

int GetZipLastDisk(const QString& FileName)
{
    const std::unique_ptr<QFile> file = OpenForReading(FileName);
    TZipEnd end;
    switch (ReadZipEnd(*file, end)) {
    case TZipEndStatus::Ok:
    case TZipEndStatus::NoZip64Record:
        // TotalDisks is a count and ThisDisk a number from 0: a count of 3 means that the last
        // disk is 2. NoZip64Record shares this branch because the locator was read by then.
        if (end.TotalDisks > 0)
            return int(std::min<quint32>(end.TotalDisks - 1, 0xFFFF));
        return int(std::min<quint32>(end.ThisDisk, 0xFFFF));
    case TZipEndStatus::NoEndRecord:
    case TZipEndStatus::NoZip64Locator:
        break;
    }
    return 0;
}

QString GetZipSegmentName(const QString& ArchiveName, int N)
{
    const qsizetype slash = ArchiveName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = ArchiveName.lastIndexOf(QLatin1Char('.'));
    // The dot must lie in the file name and not be its first character, so "/a.b/x" and "/a/.zip"
    // count as having no extension.
    const bool hasExtension = dot > slash + 1;
    const QString base = hasExtension ? ArchiveName.left(dot) : ArchiveName;
    const QString extension = hasExtension ? ArchiveName.mid(dot + 1) : QString();
    // The second comparison demands a letter: "001" equals both its forms and gets the lower-case
    // z.
    const bool upper = !extension.isEmpty() && extension == extension.toUpper()
        && extension != extension.toLower();
    // Segment numbers start at 1 in the name: "b.zip" with N 0 gives "b.z01", and "B.ZIP" gives
    // "B.Z01".
    const QString name = base + (upper ? QStringLiteral(".Z") : QStringLiteral(".z"))
        + TryFormat(QStringLiteral("%.2d"), {N + 1});
    if (QFile::exists(name))
        return name;
    const QString folder = slash >= 0 ? ArchiveName.left(slash + 1) : QString();
    const QString wanted = name.mid(slash + 1);
    // The exact name was not found, so the folder is searched for one that differs in case.
    const QStringList entries =
        QDir(folder.isEmpty() ? QStringLiteral(".") : folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& entry : entries)
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return folder + entry;
    // Returned although no such file was found, so that opening it fails with the expected name in
    // the message.
    return name;
}

bool ZipHasEncryptedNames(const QString& ArchiveName, int& KeyMode)
{
    KeyMode = -1;
    const int lastDisk = GetZipLastDisk(ArchiveName);
    const std::unique_ptr<QFile> file =
        OpenForReading(lastDisk > 0 ? GetZipSegmentName(ArchiveName, 0) : ArchiveName);
    TZipFileInfo info;
    if (!ReadFirstLocalHeader(*file, info))
        return false;
    KeyMode = info.KeyMode;
    return info.Flag & ZipFlagEncryptedNames;
}

bool IsGzFile(const QString& FileName)
{
    return HasExtension(FileName, QLatin1String(".gz"));
}

bool IsGzeFile(const QString& FileName)
{
    return HasExtension(FileName, QLatin1String(".gze"));
}

bool IsEncFile(const QString& FileName)
{
    return HasExtension(FileName, QLatin1String(".enc"));
}

bool IsZipFile(const QString& FileName)
{
    return HasExtension(FileName, QLatin1String(".zip"));
}

QByteArray OemToAnsiName(const QByteArray& Name)
{
    QByteArray out(Name.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < Name.size(); ++i)
        out[i] = char(OemToLatin1Byte(quint8(Name.at(i))));
    return out;
}

quint32 UpdateCrc32(quint32 Crc, const void* Buffer, qint64 Length)
{
    // Crc is the result of the previous call, 0 at the start, so blocks can be summed one after
    // another. crc32_z takes the length as size_t; a negative length counts as empty.
    return quint32(
        crc32_z(Crc, static_cast<const Bytef*>(Buffer), size_t(std::max<qint64>(Length, 0))));
}
