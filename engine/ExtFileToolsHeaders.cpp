#include "engine/ExtFileTools.h"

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
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    Text = decoder.decode(Bytes);
    return !decoder.hasError();
}

QString DecodeZipName(const QByteArray& Bytes, quint16 Flag)
{
    QString name;
    if (!(Flag & ZipFlagUtf8) || !DecodeUtf8(Bytes, name))
        name = QString::fromLatin1(OemToAnsiName(Bytes));
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name;
}

}  // namespace extfiletools

using extfiletools::DecodeUtf8;
using extfiletools::DecodeZipName;
using extfiletools::Le16;
using extfiletools::Le32;
using extfiletools::Le64;
using extfiletools::ReadAt;
using extfiletools::ReadExact;

namespace {

// Longer than any file name a system keeps; a header that claims more is no header of ours.
constexpr qsizetype MaxStoredNameLength = 0x10000;

// Bytes up to a zero byte, which is consumed. 0, 4 (the data ends first) or 8 (too long).
int ReadZeroTerminated(QIODevice& Stream, QByteArray& Text)
{
    Text.clear();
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
        const qint64 start = Stream.pos();
        const qint64 n = Stream.read(chunk, sizeof chunk);
        if (n <= 0)
            return ceHeaderUnreadable;
        const void* zero = std::memchr(chunk, 0, size_t(n));
        const qint64 take = zero ? static_cast<const char*>(zero) - chunk : n;
        if (Text.size() + take > MaxStoredNameLength)
            return ceHeaderIllegal;
        Text.append(chunk, take);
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
    fd.release();
    return file;
}

quint16 FileAttributes(const QString& FileName)
{
    TFileAttributeData data;
    return ReadFileAttributes(FileName, data, true) == 0 ? quint16(data.Attributes) : 0;
}

struct TZipEnd {
    quint16 ThisDisk = 0;
    quint16 Entries = 0;
    quint32 CentralSize = 0;
    quint32 CentralOffset = 0;
    bool NeedsZip64() const
    {
        return CentralOffset == Zip32Max || CentralSize == Zip32Max || Entries == Zip16Max;
    }
};

bool ReadZipEnd(QIODevice& Stream, TZipEnd& End)
{
    uchar b[ZipEndSize];
    const qint64 size = Stream.size();
    if (size < ZipEndSize || !ReadAt(Stream, size - ZipEndSize, b, ZipEndSize)
        || Le32(b) != ZipEndSignature)
        return false;
    End.ThisDisk = Le16(b + 4);
    End.Entries = Le16(b + 10);
    End.CentralSize = Le32(b + 12);
    End.CentralOffset = Le32(b + 16);
    return true;
}

// The zip64 locator in front of the end record: offset of the zip64 record, total disks.
bool ReadZip64Locator(QIODevice& Stream, quint64& RecordOffset, quint32& TotalDisks)
{
    uchar b[Zip64LocatorSize];
    const qint64 at = Stream.size() - ZipEndSize - Zip64LocatorSize;
    if (at < 0 || !ReadAt(Stream, at, b, Zip64LocatorSize) || Le32(b) != Zip64LocatorSignature)
        return false;
    RecordOffset = Le64(b + 8);
    TotalDisks = Le32(b + 16);
    return true;
}

// The first local header of a file that may begin with the spanning mark.
bool ReadFirstLocalHeader(QIODevice& Stream, TZipFileInfo& Info)
{
    uchar b[4];
    if (!ReadAt(Stream, 0, b, 4))
        return false;
    if (Le32(b) != ZipSpanningSignature && !Stream.seek(0))
        return false;
    return ReadZipLocalHeader(Stream, Info);
}

bool HasExtension(const QString& FileName, QLatin1String Extension)
{
    const qsizetype slash = FileName.lastIndexOf(QLatin1Char('/'));
    return FileName.size() - slash - 1 > Extension.size()
        && FileName.endsWith(Extension, Qt::CaseInsensitive);
}

}  // namespace

int ReadGzHeader(
    QIODevice& Stream, QString& Name, quint32& Time, qint64& CSize, qint64& USize, int& KeyMode)
{
    Name.clear();
    Time = 0;
    CSize = 0;
    USize = 0;
    KeyMode = -1;
    uchar h[GzFixedHeaderSize];
    if (!ReadExact(Stream, h, GzFixedHeaderSize))
        return ceHeaderUnreadable;
    if (h[0] != GzId1 || h[1] != GzId2)
        return ceHeaderIllegal;
    const quint8 flags = h[3];
    const quint8 os = h[9];
    Time = Le32(h + 4);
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
        const uchar* x = reinterpret_cast<const uchar*>(extra.constData());
        int pos = 0;
        // Up to three bytes left over hold no subfield and are passed over.
        while (xlen - pos >= 4) {
            const quint16 id = Le16(x + pos);
            const int length = Le16(x + pos + 2);
            if (length > xlen - pos - 4)
                return ceHeaderIllegal;
            const uchar* data = x + pos + 4;
            if (id == GzSizesId && length >= GzSizesLength) {
                csize = Le64(data);
                usize = Le64(data + 8);
            } else if (id == GzKeyModeId && length >= GzKeyModeLength) {
                mode = Le16(data);
            }
            pos += 4 + length;
        }
    }
    if (csize > quint64(std::numeric_limits<qint64>::max())
        || usize > quint64(std::numeric_limits<qint64>::max()))
        return ceHeaderIllegal;
    if (flags & GzFlagName) {
        QByteArray raw;
        if (const int status = ReadZeroTerminated(Stream, raw))
            return status;
        // Other tools write names in their own code page whatever their OS byte says.
        if (os == GzOsLatin1 || !DecodeUtf8(raw, Name))
            Name = QString::fromLatin1(raw);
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
    KeyMode = (flags & GzFlagEncrypted) ? mode : -1;
    CSize = qint64(csize);
    USize = qint64(usize);
    if (!Stream.isSequential() && (CSize == 0 || USize == 0)) {
        const qint64 position = Stream.pos();
        const qint64 rest = Stream.size() - position;
        if (rest < GzTrailerSize)
            return ceHeaderUnreadable;
        if (CSize == 0)
            CSize = rest - GzTrailerSize;
        if (USize == 0) {
            uchar isize[4];
            if (!ReadAt(Stream, Stream.size() - 4, isize, 4) || !Stream.seek(position))
                return ceHeaderUnreadable;
            USize = Le32(isize);
        }
    }
    return 0;
}

bool GetGzFileInfo(const QString& FileName, TGzFileInfo& Info)
{
    Info = TGzFileInfo();
    const std::unique_ptr<QFile> file = OpenForReading(FileName);
    QString name;
    if (ReadGzHeader(*file, name, Info.UnixTime, Info.CSize, Info.USize, Info.EncMode) != 0)
        return false;
    Info.Filename = CleanStoredName(name);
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
    if (std::memcmp(b, EncMark, 3) != 0 || (b[3] & EncFlagMask) != EncFlagBase)
        return Stream.seek(start);
    std::memcpy(Prefix.Mark, b, 3);
    Prefix.Flag = b[3];
    KeyMode = (b[3] >> 3) & 3;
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
    Info.Flag = Le16(h + 6);
    Info.Method = Le16(h + 8);
    Info.TimeStamp = Le32(h + 10);
    Info.Crc = Le32(h + 14);
    const quint32 csize = Le32(h + 18);
    const quint32 usize = Le32(h + 22);
    Info.CSize = csize;
    Info.USize = usize;
    const int nameLength = Le16(h + 26);
    const int extraLength = Le16(h + 28);
    QByteArray name(nameLength, Qt::Uninitialized);
    QByteArray extra(extraLength, Qt::Uninitialized);
    if (!ReadExact(Stream, name.data(), nameLength)
        || !ReadExact(Stream, extra.data(), extraLength))
        return false;
    Info.Filename = DecodeZipName(name, Info.Flag);

    const uchar* x = reinterpret_cast<const uchar*>(extra.constData());
    int pos = 0;
    while (extraLength - pos >= 4) {
        const quint16 id = Le16(x + pos);
        const int length = Le16(x + pos + 2);
        if (length > extraLength - pos - 4)
            return false;
        const uchar* data = x + pos + 4;
        if (id == Zip64ExtraId) {
            int used = 0;
            if (usize == Zip32Max) {
                if (length - used < 8)
                    return false;
                Info.USize = qint64(Le64(data + used));
                used += 8;
            }
            if (csize == Zip32Max && length - used >= 8)
                Info.CSize = qint64(Le64(data + used));
            if (Info.USize < 0 || Info.CSize < 0)
                return false;
        } else if (id == ZipAesExtraId) {
            if (length < ZipAesExtraLength)
                return false;
            Info.KeyMode = data[4];
        }
        pos += 4 + length;
    }
    return true;
}

qint64 GetZipEntryCount(QIODevice& Stream)
{
    TZipEnd end;
    if (!ReadZipEnd(Stream, end))
        return -1;
    qint64 count = end.Entries;
    if (end.NeedsZip64()) {
        quint64 recordOffset = 0;
        quint32 disks = 0;
        uchar r[Zip64EndSize];
        if (!ReadZip64Locator(Stream, recordOffset, disks)
            || recordOffset > quint64(Stream.size() - Zip64EndSize)
            || !ReadAt(Stream, qint64(recordOffset), r, Zip64EndSize)
            || Le32(r) != Zip64EndSignature)
            return -1;
        const quint64 total = Le64(r + 32);
        if (total > quint64(std::numeric_limits<qint64>::max()))
            return -1;
        count = qint64(total);
    }
    return Stream.seek(0) ? count : -1;
}

int GetZipFileInfo(const QString& FileName, TGzFileInfo& Info)
{
    Info = TGzFileInfo();
    platform::FileStatus status;
    if (platform::statFile(FileName, true, status) != 0 || status.isDirectory())
        return 2;
    std::unique_ptr<QFile> file = OpenForReading(FileName);
    Info.Count = GetZipEntryCount(*file);
    if (Info.Count <= 0)
        return 2;
    // A split archive's first entry is in its first segment; the archive file is the last.
    const bool split = GetZipLastDisk(FileName) > 0;
    if (split)
        file = OpenForReading(GetZipSegmentName(FileName, 0));
    TZipFileInfo zip;
    if (!ReadFirstLocalHeader(*file, zip))
        return 2;
    Info.Filename = CleanStoredName(zip.Filename);
    Info.UnixTime = UnixTimeToField32(DosDateTimeToUnixTime(zip.TimeStamp));
    Info.Encrypted = zip.Flag & ZipFlagEncrypted;
    Info.CSize = zip.CSize;
    Info.USize = zip.USize;
    Info.EncMode = zip.KeyMode;
    Info.Attr = FileAttributes(FileName);
    return !split && Info.Count == 1 && (zip.Flag & ZipFlagSuiteSingle) ? 0 : 1;
}

int GetZipLastDisk(const QString& FileName)
{
    const std::unique_ptr<QFile> file = OpenForReading(FileName);
    TZipEnd end;
    if (!ReadZipEnd(*file, end))
        return 0;
    if (end.NeedsZip64()) {
        quint64 recordOffset = 0;
        quint32 disks = 0;
        if (!ReadZip64Locator(*file, recordOffset, disks) || disks == 0)
            return 0;
        return int(std::min<quint32>(disks - 1, 0xFFFF));
    }
    return end.ThisDisk;
}

QString GetZipSegmentName(const QString& ArchiveName, int N)
{
    const qsizetype slash = ArchiveName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = ArchiveName.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > slash + 1;
    const QString base = hasExtension ? ArchiveName.left(dot) : ArchiveName;
    const QString extension = hasExtension ? ArchiveName.mid(dot + 1) : QString();
    const bool upper = !extension.isEmpty() && extension == extension.toUpper()
        && extension != extension.toLower();
    const QString name = base + (upper ? QStringLiteral(".Z") : QStringLiteral(".z"))
        + TryFormat(QStringLiteral("%.2d"), {N + 1});
    if (QFile::exists(name))
        return name;
    const QString folder = slash >= 0 ? ArchiveName.left(slash + 1) : QString();
    const QString wanted = name.mid(slash + 1);
    const QStringList entries =
        QDir(folder.isEmpty() ? QStringLiteral(".") : folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& entry : entries)
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return folder + entry;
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
    return quint32(
        crc32_z(Crc, static_cast<const Bytef*>(Buffer), size_t(std::max<qint64>(Length, 0))));
}
