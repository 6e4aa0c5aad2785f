/*
 * Reads the headers of .enc, gzip and zip files and restores their contents, on worker threads or
 * through a zip archive reader. The file copy threads open a source and a hidden temporary file,
 * pass the bytes through CopyData, InflateData or DecryptInto, and let FinishCopy give the result
 * its final name. TZipRead loads the central directory first; extraction and comparison then run
 * one entry at a time in RunEntry, where a worker calls ReadZipEntryData while the calling thread
 * waits and pumps events. A pause gate and a break flag steer the workers between blocks.
 */
#include "engine/ExtFileTools.h"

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

namespace {

// Longer than any file name a system keeps; a header that claims more is no header of ours.
constexpr qsizetype MaxStoredNameLength = 0x10000;

// Repeats short reads until Count bytes are in. A device that ends or fails first gives False,
// with the bytes read so far already in Buffer and the position moved on.
bool ReadExact(QIODevice& Stream, void* Buffer, qint64 Count)
{
    char* out = static_cast<char*>(Buffer);
    qint64 done = 0;
    while (done < Count) {
        const qint64 n = Stream.read(out + done, Count - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

quint16 Le16(const uchar* p)
{
    return qFromLittleEndian<quint16>(p);
}
quint32 Le32(const uchar* p)
{
    return qFromLittleEndian<quint32>(p);
}
quint64 Le64(const uchar* p)
{
    return qFromLittleEndian<quint64>(p);
}

// Bytes up to a zero byte, which is consumed. 0, 4 (the data ends first) or 8 (too long).
int ReadZeroTerminated(QIODevice& Stream, QByteArray& Text)
{
    Text.clear();
    if (Stream.isSequential()) {
        // Goes byte by byte here: a sequential device cannot take back bytes read past the zero,
        // and those belong to the next part of the header.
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
        // The position before the chunk lets the surplus be given back. With start 10 and the zero
        // at index 8, eight bytes are text and the seek goes to 19, just behind the zero.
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

// Text is overwritten even when the bytes are invalid, so a caller that gets False must set it
// anew, as DecodeZipName and ReadGzHeader do.
bool DecodeUtf8(const QByteArray& Bytes, QString& Text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    Text = decoder.decode(Bytes);
    return !decoder.hasError();
}

// The UTF-8 flag is not taken at its word: bytes that are no valid UTF-8 fall back to the code
// page reading. Backslashes become slashes afterwards, so a directory stored with a trailing
// backslash also passes the test for "/" in SetEntryName.
QString DecodeZipName(const QByteArray& Bytes, quint16 Flag)
{
    QString name;
    if (!(Flag & ZipFlagUtf8) || !DecodeUtf8(Bytes, name))
        name = QString::fromLatin1(OemToAnsiName(Bytes));
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name;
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
    // QFile closes the descriptor from here on (AutoCloseHandle), so fd must let go of it or it
    // would be closed twice.
    fd.release();
    return file;
}

// The low 16 bits of the attribute word, or 0 when it cannot be read: a failure here does not
// spoil the header information around it.
quint16 FileAttributes(const QString& FileName)
{
    TFileAttributeData data;
    return ReadFileAttributes(FileName, data, true) == 0 ? quint16(data.Attributes) : 0;
}

// The fields of the zip end record that the readers here use. A field with all its bits set means
// that the true value stands in the zip64 record; NeedsZip64 tests for that.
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

bool ReadAt(QIODevice& Stream, qint64 Offset, void* Buffer, qint64 Count)
{
    return Offset >= 0 && Stream.seek(Offset) && ReadExact(Stream, Buffer, Count);
}

// The end record must be the very last 22 bytes of the stream: in a file of 1000 bytes it starts
// at 978. End is changed only when the signature matches.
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
    // The locator lies directly before the end record: with a size of 1000 it starts at 1000 - 22
    // - 20 = 958. A file too short for both gives a negative position and False.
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
    // Behind the spanning mark the header starts at offset 4, where the stream now stands. Without
    // the mark the four bytes already belong to the header, so the stream goes back to 0.
    if (Le32(b) != ZipSpanningSignature && !Stream.seek(0))
        return false;
    return ReadZipLocalHeader(Stream, Info);
}

// The name after the last slash must be longer than the extension, so "a.gz" matches (4 > 3) while
// a file called just ".gz" does not (3 > 3). Without a slash lastIndexOf gives -1 and the whole
// string counts.
bool HasExtension(const QString& FileName, QLatin1String Extension)
{
    const qsizetype slash = FileName.lastIndexOf(QLatin1Char('/'));
    return FileName.size() - slash - 1 > Extension.size()
        && FileName.endsWith(Extension, Qt::CaseInsensitive);
}

}  // namespace

// Walks the gzip header in its fixed order: ten bytes, extra field, name, comment, header CRC. On
// 0 the stream stands at the first byte of the compressed or encrypted data. KeyMode is -1 for a
// file that is not encrypted. Sizes missing from the extra field are worked out from the file
// length and the trailer, which needs a stream that can seek.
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
            // A subfield may not claim more than what is left after its 4-byte head, else the
            // reads from data below would leave the array.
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
    // The sizes are stored unsigned; values above the qint64 range would turn negative in the
    // casts below.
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
        // Nothing uses the comment, but it must be read so that what follows it is found.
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
    // A size of 0 counts as not stated. The compressed size is then what lies between the header
    // and the 8-byte trailer: a file of 1000 bytes with a 30-byte header gives 1000 - 30 - 8 =
    // 962. The plain size comes from the last four bytes, which hold it modulo 2^32, and the
    // stream then returns to the data.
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

// False means that there is no readable gzip header; a file that cannot be opened raises from
// OpenForReading instead. The attributes are those of the archive file itself, since the header
// fields read here hold none.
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

// A stream without the mark is no error: the position goes back to where it was and KeyMode stays
// 0, which DecryptCopy takes as a sign to leave the key mode alone. False means that the stream
// could not be read far enough or rewound. Prefix keeps its defaults for fields that the short
// form lacks.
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
    // Flag 0x5B holds key mode 3: 0x5B >> 3 is 11, and 11 & 3 is 3. Its lowest bit is set, so time
    // and attributes follow.
    KeyMode = (b[3] >> 3) & 3;
    if (b[3] & EncFlagLongForm) {
        if (!ReadExact(Stream, b + EncShortPrefixSize, EncPrefixSize - EncShortPrefixSize))
            return false;
        Prefix.Time = Le32(b + 4);
        Prefix.Attr = Le16(b + 8);
    }
    return true;
}

// Fills Info from the local header at the current position and leaves the stream at the entry's
// data. It must stay free of seeks, because RunEntry calls it on the sequential TZipSegmentReader.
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
            // Zip64 values stand packed in the order plain size, compressed size, and just those
            // whose 32-bit field is saturated are present. When both are, USize is at byte 0 and
            // CSize at byte 8; when only csize is, its value is at byte 0.
            int used = 0;
            if (usize == Zip32Max) {
                if (length - used < 8)
                    return false;
                Info.USize = qint64(Le64(data + used));
                used += 8;
            }
            if (csize == Zip32Max && length - used >= 8)
                Info.CSize = qint64(Le64(data + used));
            // A value with the top bit set has turned negative in the cast, and the header is
            // refused.
            if (Info.USize < 0 || Info.CSize < 0)
                return false;
        } else if (id == ZipAesExtraId) {
            if (length < ZipAesExtraLength)
                return false;
            // The AES data are version (2), vendor (2), mode (1) and method (2), so byte 4 is the
            // key mode.
            Info.KeyMode = data[4];
        }
        pos += 4 + length;
    }
    return true;
}

// Gives -1 for a stream without a readable end record, and leaves the stream at offset 0 on
// success. The 16-bit count gives way to the 64-bit total at byte 32 of the zip64 record as soon
// as one of the fields tested by NeedsZip64 is saturated, not only the count itself.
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

// Returns 2 when the file is no zip archive with entries, 0 for an unsplit archive with a single
// entry and the suite's flag, and 1 for other zip files. The description is that of the first
// local entry, so in an archive with several entries the name and sizes say nothing about the
// rest.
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

// The last segment's number counted from 0, so 0 means an archive in one file; a file without a
// valid end record gives 0 too. The zip64 locator holds the number of disks, hence the minus 1,
// and the test for 0 before it keeps the subtraction from wrapping around. The cap of 0xFFFF keeps
// the result within the range of the 16-bit field.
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

// Segment 0 of "Backup.zip" is "Backup.z01", as the names count from 1; an upper-case extension as
// in "BACKUP.ZIP" gives ".Z01". When that exact name is missing, the folder is searched without
// regard to case. If nothing matches, the built name is returned and it is left to the caller to
// find that it does not open.
QString GetZipSegmentName(const QString& ArchiveName, int N)
{
    const qsizetype slash = ArchiveName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = ArchiveName.lastIndexOf(QLatin1Char('.'));
    // A dot that opens the file name starts no extension: ".zip" has its dot at slash + 1 and
    // stays whole as the base.
    const bool hasExtension = dot > slash + 1;
    const QString base = hasExtension ? ArchiveName.left(dot) : ArchiveName;
    const QString extension = hasExtension ? ArchiveName.mid(dot + 1) : QString();
    // An extension of digits alone equals both its upper and its lower form; the second comparison
    // keeps it from counting as upper case.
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

// Looks at the first local header, which is in segment 0 when the archive is split. KeyMode is
// taken from that header whether or not the names are encrypted, and stays -1 when no header can
// be read.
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

// Continues a running CRC, with 0 as the starting value, so that blocks can be summed one by one.
// A negative Length counts as 0 instead of becoming a huge size_t.
quint32 UpdateCrc32(quint32 Crc, const void* Buffer, qint64 Length)
{
    return quint32(
        crc32_z(Crc, static_cast<const Bytef*>(Buffer), size_t(std::max<qint64>(Length, 0))));
}

// ---------------------------------------------------------------------------------------------
// Copy threads

namespace {

constexpr quint32 DefaultBufSize = 0x80000;
// Temporary destinations are hidden beside their target until they take its name.
const QString TempPrefix = QStringLiteral(".sorvane-");
constexpr CopyErrorCode ceRenameFailed = ceError | 35;

// Reads until Count bytes or the end; -1 when the device fails before giving anything.
qint64 ReadBlock(QIODevice& Stream, char* Buffer, qint64 Count)
{
    // An error after some bytes shows only as a short count, which is why CopyData and
    // CompareStreams compare the result with the size they asked for.
    qint64 done = 0;
    while (done < Count) {
        const qint64 n = Stream.read(Buffer + done, Count - done);
        if (n < 0)
            return done > 0 ? done : -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// TWriteFileStream keeps the real errno; a QFileDevice has only its error class, where
// ResourceError stands for a full disk. 0 means that the cause is unknown, and WriteBlock then
// falls back to the device's own error text.
int DeviceErrno(const QIODevice& Device)
{
    if (const auto* stream = dynamic_cast<const TWriteFileStream*>(&Device))
        return stream->LastError();
    if (const auto* file = dynamic_cast<const QFileDevice*>(&Device))
        if (file->error() == QFileDevice::ResourceError)
            return platform::errDiskFull;
    return 0;
}

// Runs a progress handler on the thread of Receiver and waits for it; on that thread itself
// it runs at once.
void CallProgress(QObject* Receiver, const std::atomic<bool>& Closing,
    const TFileProgressEvent& Handler, TFileAction Action, qint64 Count, bool SpeedLimit)
{
    if (!Handler || Closing)
        return;
    // A blocking call queued to the own thread would deadlock, so there the handler is called
    // directly.
    if (!Receiver || QThread::currentThread() == Receiver->thread()) {
        Handler(Action, Count, SpeedLimit);
        return;
    }
    // The lambda captures Closing and Handler by reference; that holds because the blocking
    // connection keeps the worker in this call until the lambda has run. Closing is read again
    // inside, as the owner may have begun to go away while the call was queued.
    QMetaObject::invokeMethod(
        Receiver,
        [&Closing, &Handler, Action, Count, SpeedLimit] {
            if (!Closing && Handler)
                Handler(Action, Count, SpeedLimit);
        },
        Qt::BlockingQueuedConnection);
}

// Lets a worker that waits in a blocking progress call go on while its owner is being freed.
void JoinWorker(QThread& Thread, QObject* Receiver)
{
    // A worker inside CallProgress waits for this thread while this thread waits for the worker.
    // Delivering the posted MetaCall events about every 10 ms breaks that circle. The destructors
    // set FClosing first, so the delivered call does not reach the handler.
    while (Thread.isRunning() && !Thread.wait(10))
        if (Receiver)
            QCoreApplication::sendPostedEvents(Receiver, QEvent::MetaCall);
}

QString UnexpectedEndText()
{
    return Tr("Unexpected end of compressed data");
}

// A raw-deflate decoder fed with input blocks; output goes out in blocks of the given buffer.
class TInflater {
public:
    static constexpr int DataError = -1;

    // Negative window bits: the data are raw deflate, since the gzip or zip header around them has
    // been read already.
    TInflater() { FReady = inflateInit2(&FStream, -MAX_WBITS) == Z_OK; }
    ~TInflater() { inflateEnd(&FStream); }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    bool Ended() const { return FEnded; }
    // Input bytes after the end of the stream that the last Feed did not take.
    qint64 Leftover() const { return FEnded ? FStream.avail_in : 0; }
    QString Message() const
    {
        return FStream.msg ? QString::fromLatin1(FStream.msg) : Tr("Invalid compressed data");
    }

    // 0, DataError, or the first non-zero result of Emit(Data, Count).
    template<class EmitFn>
    int Feed(const char* In, qint64 Count, char* Out, quint32 OutSize, EmitFn&& Emit)
    {
        if (!FReady)
            return DataError;
        FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(In));
        FStream.avail_in = uInt(Count);
        // Set when the last round filled the output buffer: zlib may then hold more output
        // although the input is used up, so another round is needed.
        bool full = false;
        while (!FEnded && (FStream.avail_in > 0 || full)) {
            FStream.next_out = reinterpret_cast<Bytef*>(Out);
            FStream.avail_out = OutSize;
            // Z_BUF_ERROR without output means that no progress is possible before the next block,
            // and ends the loop without an error. Output that comes together with the end of the
            // stream is still emitted below.
            const int rc = inflate(&FStream, Z_NO_FLUSH);
            const qint64 produced = qint64(OutSize) - FStream.avail_out;
            if (rc == Z_STREAM_END)
                FEnded = true;
            else if (rc == Z_BUF_ERROR && produced == 0)
                break;
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                return DataError;
            // Output goes out before the next round reuses the buffer. A non-zero status from Emit
            // stops at once and leaves the rest of the input untaken.
            if (produced > 0)
                if (const int status = Emit(Out, produced))
                    return status;
            full = FStream.avail_out == 0;
        }
        return 0;
    }

private:
    z_stream FStream {};
    bool FReady = false;
    bool FEnded = false;
};

// The inner method and AES version of an encrypted zip entry whose local header starts at
// HeaderPos; the stream goes back where it was. False when the AES field is missing.
bool ReadZipAesField(QIODevice& Stream, qint64 HeaderPos, quint16& Method, int& Version)
{
    // The position is put back at the end whether or not the field is found, because UnzipData has
    // already read the local header and stands at the encrypted data.
    const qint64 back = Stream.pos();
    uchar h[ZipLocalHeaderSize];
    bool found = false;
    if (Stream.seek(HeaderPos) && ReadExact(Stream, h, ZipLocalHeaderSize)) {
        const int nameLength = Le16(h + 26);
        const int extraLength = Le16(h + 28);
        QByteArray extra(extraLength, Qt::Uninitialized);
        if (Stream.seek(HeaderPos + ZipLocalHeaderSize + nameLength)
            && ReadExact(Stream, extra.data(), extraLength)) {
            const uchar* x = reinterpret_cast<const uchar*>(extra.constData());
            for (int pos = 0; extraLength - pos >= 4;) {
                const int length = Le16(x + pos + 2);
                if (length > extraLength - pos - 4)
                    break;
                if (Le16(x + pos) == ZipAesExtraId && length >= ZipAesExtraLength) {
                    // Counted from the start of the subfield: id and length take 4 bytes, then
                    // come version at 4, vendor at 6, mode at 8 and method at 9.
                    Version = Le16(x + pos + 4);
                    Method = Le16(x + pos + 9);
                    found = true;
                    break;
                }
                pos += 4 + length;
            }
        }
    }
    return Stream.seek(back) && found;
}

}  // namespace

// The destination of decrypted bytes: inflated (or passed as they are) into the thread's
// destination. A damaged deflate stream is remembered but the bytes are still taken, so that
// the code at the end of the encrypted stream decides first: damage there is a wrong
// password or a changed file, not a broken archive.
class TInflateSink : public QIODevice {
public:
    TInflateSink(TCopyThread& Thread, QIODevice& Dest, bool Inflate)
        : FThread(Thread), FDest(Dest), FInflate(Inflate)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    int WriteStatus() const { return FWriteStatus; }
    // After the whole stream: 0 or the status of its data.
    int DataStatus()
    {
        // A stream that just stops shows no error in Feed; only here, with all the input in, does
        // a missing end mean truncated data.
        if (!FDataStatus && FInflate && !FInflater.Ended()) {
            FThread.FSysErrMsg = UnexpectedEndText();
            FDataStatus = ceReadFailed;
        }
        return FDataStatus;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* Data, qint64 Count) override
    {
        if (FWriteStatus)
            return -1;
        if (FDataStatus)
            return Count;
        auto sendOut = [this](const char* Out, qint64 N) {
            FThread.FCrc = UpdateCrc32(FThread.FCrc, Out, N);
            FThread.UTotal += N;
            if (const int status = FThread.WriteBlock(FDest, Out, N)) {
                FWriteStatus = status;
                return status;
            }
            return 0;
        };
        if (!FInflate) {
            // The result of sendOut is not needed here: it leaves a failure in FWriteStatus, which
            // the return below tests.
            sendOut(Data, Count);
        } else if (FInflater.Ended()) {
            FThread.FSysErrMsg = Tr("Data after the end of the compressed stream");
            FDataStatus = ceReadFailed;
        } else {
            // The thread's own block buffer takes the inflated data; no other loop of the thread
            // uses it while DecryptInto runs.
            std::vector<char>& out = FThread.FBuffer;
            const int status =
                FInflater.Feed(Data, Count, out.data(), quint32(out.size()), sendOut);
            if (status == TInflater::DataError) {
                FThread.FSysErrMsg = FInflater.Message();
                FDataStatus = ceReadFailed;
            } else if (!status && FInflater.Leftover() > 0) {
                FThread.FSysErrMsg = Tr("Data after the end of the compressed stream");
                FDataStatus = ceReadFailed;
            }
        }
        return FWriteStatus ? -1 : Count;
    }

private:
    TCopyThread& FThread;
    QIODevice& FDest;
    bool FInflate;
    TInflater FInflater;
    int FWriteStatus = 0;
    int FDataStatus = 0;
};

EWriteFileStreamError::EWriteFileStreamError(int ECode)
    : FCode(ECode), FMessage(FormatSystemError(ECode)), FWhat(FMessage.toUtf8())
{
}

TWriteFileStream::TWriteFileStream(
    const QString& AFileName, bool Overwrite, quint32 WriteMode, quint16 /*ShareMode*/)
    : FFileName(AFileName)
{
    // Share modes have no counterpart here: nothing else is kept from the file.
    if (const int e = platform::createFile(AFileName, !Overwrite, FFd))
        throw EWriteFileStreamError(e);
    Prepare(WriteMode);
}

// Creates a temporary file in Folder; FFileName receives the name it got, which CreateDestination
// keeps in FTempName for the later rename or removal.
TWriteFileStream::TWriteFileStream(const QString& Folder, const QString& Prefix, quint32 WriteMode)
{
    if (const int e = platform::createTempFile(Folder, Prefix, FFd, FFileName))
        throw EWriteFileStreamError(e);
    Prepare(WriteMode);
}

TWriteFileStream::~TWriteFileStream()
{
    CloseFile();
}

void TWriteFileStream::Prepare(quint32 WriteMode)
{
    FWriteThrough = (WriteMode & WriteThroughMode) != 0;
    if (WriteMode & SequentialScanMode)
        platform::adviseSequential(FFd.get());
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

// A partial write returns the bytes that did go out, with the errno already in FLastError; the
// caller's loop then tries the rest and gets -1 if nothing more can be written. FSize counts
// partial writes too. With write-through each call is followed by a data sync, and a failed sync
// makes the whole call fail.
qint64 TWriteFileStream::writeData(const char* data, qint64 maxSize)
{
    qint64 done = 0;
    const int e = platform::writeFully(FFd.get(), data, maxSize, done);
    FSize += done;
    if (e) {
        FLastError = e;
        setErrorString(FormatSystemError(e));
        return done > 0 ? done : -1;
    }
    if (FWriteThrough && platform::syncData(FFd.get()) != 0) {
        FLastError = errno;
        setErrorString(FormatSystemError(FLastError));
        return -1;
    }
    return done;
}

// Copies between the descriptors without passing through the QIODevice layer. An error of the copy
// itself is returned but not put in FLastError, while a failed sync is: CopyFileData tells the two
// apart by comparing with LastError().
int TWriteFileStream::CopyFrom(int SourceFd, qint64 Count, qint64& Done)
{
    const int e = platform::copyFileRange(SourceFd, FFd.get(), Count, Done);
    FSize += Done;
    if (e == 0 && FWriteThrough && Done > 0 && platform::syncData(FFd.get()) != 0) {
        // A failed flush is told once only: it is no case for trying again through write().
        FLastError = errno;
        setErrorString(FormatSystemError(FLastError));
        return FLastError;
    }
    return e;
}

int TWriteFileStream::SyncData()
{
    return FFd.isValid() ? platform::syncData(FFd.get()) : 0;
}

// The QIODevice side is closed first, then the descriptor, whose result is returned because a
// delayed write may fail only now. The destructor drops that result, so code that needs it must
// call CloseFile itself, as FinishCopy does.
int TWriteFileStream::CloseFile()
{
    if (isOpen())
        QIODevice::close();
    return FFd.isValid() ? FFd.close() : 0;
}

TCopyThread::TCopyThread(const QString& ASourceName, const QString& ADestName, bool /*ASuspend*/,
    int ABufSize, QThread::Priority /*APriority*/)
    : SourceName(ASourceName), DestName(ADestName), SourceNameXL(ASourceName),
      DestNameXL(ADestName), fTmpDir(QDir::tempPath() + QLatin1Char('/')),
      FBufSize(ABufSize > 0 ? quint32(ABufSize) : DefaultBufSize), FCrc(0),
      FReceiver(std::make_unique<QObject>())
{
    // Priorities are left to the scheduler: a restore needs no more than a fair share.
    FBuffer.resize(FBufSize);
}

TCopyThread::~TCopyThread()
{
    // The order matters: FClosing silences progress calls, FUserBreak ends the loops at their next
    // test, and the opened gate wakes a paused worker, which could otherwise not be joined. The
    // streams are released only after the join, when the worker no longer uses them.
    FClosing = true;
    FUserBreak = true;
    FEvent.open();
    JoinWorker(*this, FReceiver.get());
    ReleaseStreams();
    if (FCrypting) {
        // The encryption object must still exist here. Its callback and gate point into this
        // thread and would dangle if they stayed.
        FCrypting->SetOnProgress({});
        FCrypting->SetEvent(nullptr);
    }
}

void TCopyThread::SetTempDir(const QString& V)
{
    if (!V.isEmpty() && QDir(V).exists())
        fTmpDir = V.endsWith(QLatin1Char('/')) ? V : V + QLatin1Char('/');
    else
        fTmpDir = QDir::tempPath() + QLatin1Char('/');
}

void TCopyThread::SetNoWriteCache(bool V)
{
    FWriteMode = V ? TWriteFileStream::WriteThroughMode | TWriteFileStream::SequentialScanMode
                   : TWriteFileStream::SequentialScanMode;
}

void TCopyThread::SetOnProgress(TFileProgressEvent V)
{
    FOnProgress = std::move(V);
    // The encryption object carries a wrapper that is put in only when there is a handler; setting
    // it again keeps the two in step.
    if (FCrypting)
        SetEncryption(FCrypting);
}

// Ties the object to this thread's pause gate and routes its progress through ReportProgress, so
// decryption pauses and reports as the plain loops do. The thread does not own V.
void TCopyThread::SetEncryption(TEncryption* V)
{
    FCrypting = V;
    if (!V)
        return;
    V->SetEvent(&FEvent);
    if (FOnProgress)
        V->SetOnProgress([this](TFileAction AAction, qint64 ACount, bool ASpeedLimit) {
            ReportProgress(AAction, ASpeedLimit, ACount);
        });
    else
        V->SetOnProgress({});
}

void TCopyThread::SetPaused(bool V)
{
    if (FDone || V == FPaused)
        return;
    FPaused = V;
    if (V)
        FEvent.close();
    else
        FEvent.open();
}

void TCopyThread::ReportProgress(TFileAction AAction, bool ASpeedLimit, qint64 ACount)
{
    FEnableSpLimit = ASpeedLimit;
    CallProgress(FReceiver.get(), FClosing, FOnProgress, AAction, ACount, ASpeedLimit);
}

void TCopyThread::run()
{
    try {
        Execute();
    } catch (...) {
        // Nothing may leave a worker: whatever escaped is a failed read.
        ReleaseStreams();
        TerminateWithCode(ceReadFailed);
    }
    FDone = true;
}

void TCopyThread::Execute()
{
    TerminateWithCode((FShellCopy & scmCopy) ? ShellCopyFile() : PlainCopy());
}

// Waits at the gate first, so a paused thread does not report its end before it is resumed. The
// text of a stored system error replaces an earlier message, and FErrFlag adds the action of the
// thread's kind to a failure. FDone is set last, because RunEntry reads the error code once Done
// is true.
void TCopyThread::TerminateWithCode(int Code)
{
    FEvent.wait();
    if (FSysError != 0)
        FSysErrMsg = FormatSystemError(FSysError);
    if (Code != 0)
        FError = Code | FErrFlag;
    FDone = true;
}

bool TCopyThread::CheckSysError(int Value)
{
    return ::CheckSysError(Value, FSysError);
}

// On success sSource is open and SourceFileData filled. FileSize is taken from the open descriptor
// where that can be asked, and PlainCopy later demands exactly that many bytes.
int TCopyThread::OpenSourceFile()
{
    if (!GetFileDataByName(SourceNameXL, SourceFileData))
        return ceSourceNotFound;
    if (DestName.isEmpty())
        return ceCreateFailed;
    platform::FileDescriptor fd;
    if (const int e = platform::openFile(SourceNameXL, platform::FileAccess::Read, false, 0, fd)) {
        FSysErrMsg = FormatSystemError(e);
        return ceOpenFailed;
    }
    platform::FileStatus status;
    if (platform::statDescriptor(fd.get(), status) == 0)
        SourceFileData.FileSize = status.size;  // a link's target, not the link
    platform::adviseSequential(fd.get());
    auto file = std::make_unique<QFile>();
    if (!file->open(
            fd.get(), QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        FSysErrMsg = file->errorString();
        return ceOpenFailed;
    }
    fd.release();
    sSource = std::move(file);
    return 0;
}

// Refuses a directory, and an existing file unless FOverwrite is set, before anything is written.
// The data then go to a temporary file in the target's own folder, because FinishCopy renames or
// links it, which works only within one file system. The target itself stays untouched until then.
int TCopyThread::CreateDestination()
{
    const QFileInfo target(DestNameXL);
    platform::FileStatus status;
    if (platform::statFile(DestNameXL, false, status) == 0) {
        if (status.isDirectory() || !FOverwrite) {
            CheckSysError(status.isDirectory() ? EISDIR : EEXIST);
            return ceCreateFailed;
        }
    }
    try {
        sDest = std::make_unique<TWriteFileStream>(target.absolutePath(), TempPrefix, FWriteMode);
    } catch (const EWriteFileStreamError& e) {
        FSysErrMsg = e.Message();
        return ceCreateFailed;
    }
    FTempName = sDest->FileName();
    return 0;
}

int TCopyThread::OpenStreams()
{
    const int status = OpenSourceFile();
    return status ? status : CreateDestination();
}

// Gives up a copy: the temporary file is removed as long as FTempName is set. FinishCopy clears
// that name after the rename, so a call that follows a mere warning from its later steps leaves
// the finished target alone.
void TCopyThread::ReleaseStreams()
{
    sSource.reset();
    if (sDest) {
        sDest->CloseFile();
        sDest.reset();
    }
    if (!FTempName.isEmpty()) {
        platform::removeFile(FTempName);
        FTempName.clear();
    }
}

// Repeats partial writes until the block is out; a write of 0 bytes counts as a full disk.
// CheckSysError stores the errno, which TerminateWithCode turns into text; when there is none, the
// device's own message is kept.
int TCopyThread::WriteBlock(QIODevice& Dest, const char* Data, qint64 Count)
{
    qint64 done = 0;
    while (done < Count) {
        const qint64 n = Dest.write(Data + done, Count - done);
        if (n <= 0) {
            const int e = n == 0 ? platform::errDiskFull : DeviceErrno(Dest);
            if (e != 0 && platform::isDiskFull(e)) {
                CheckSysError(e);
                return ceDiskFull;
            }
            if (!CheckSysError(e))
                FSysErrMsg = Dest.errorString();
            return ceWriteFailed;
        }
        done += n;
    }
    return 0;
}

// Needs exactly Length bytes from Source; a shorter source is a failed read. Without Dest the data
// are only summed and counted, and progress is reported as acPrepare. The loop body runs once even
// for Length 0, so an empty file still reports progress and answers a break.
int TCopyThread::CopyData(QIODevice& Source, QIODevice* Dest, bool SpeedLimit, qint64 Length)
{
    int status = 0;
    qint64 left = Length;
    do {
        FEvent.wait();
        const qint64 chunk = std::min<qint64>(FBufSize, left);
        const qint64 n = ReadBlock(Source, FBuffer.data(), chunk);
        if (n < 0) {
            FSysErrMsg = Source.errorString();
            return ceReadFailed;
        }
        if (n < chunk) {
            FSysErrMsg = Tr("The source ended before its stated length");
            return ceReadFailed;
        }
        UTotal += n;
        ReportProgress(Dest ? acCopy : acPrepare, SpeedLimit, UTotal);
        FCrc = UpdateCrc32(FCrc, FBuffer.data(), n);
        if (Dest)
            status = WriteBlock(*Dest, FBuffer.data(), n);
        if (!status && FUserBreak)
            status = ceUserBreak;
        left -= n;
    } while (left > 0 && !status);
    CTotal = UTotal;
    return status;
}

// Inflates raw deflate data from Source into Dest, or only sums them when Dest is null.
// SourceLength limits the input; a negative value means up to the end of the source. UTotal and
// FCrc describe the output and CTotal the input that the stream really used, so callers can
// compare CTotal with the stated length.
int TCopyThread::InflateData(
    QIODevice& Source, QIODevice* Dest, bool SpeedLimit, qint64 SourceLength)
{
    if (FInBuffer.size() != FBufSize)
        FInBuffer.resize(FBufSize);
    qint64 left = SourceLength >= 0 ? SourceLength
                                    : (Source.isSequential() ? std::numeric_limits<qint64>::max()
                                                             : Source.size() - Source.pos());
    TInflater inflater;
    qint64 total = 0;
    CTotal = 0;
    auto sendOut = [&](const char* Out, qint64 N) -> int {
        FCrc = UpdateCrc32(FCrc, Out, N);
        total += N;
        ReportProgress(acUnCompress, SpeedLimit, total);
        if (Dest)
            if (const int status = WriteBlock(*Dest, Out, N))
                return status;
        UTotal += N;
        // One input block may expand into many output blocks, so a break and a pause are honoured
        // after each output block too.
        if (FUserBreak)
            return ceUserBreak;
        FEvent.wait();
        return 0;
    };
    while (!inflater.Ended()) {
        FEvent.wait();
        const qint64 n =
            left > 0 ? ReadBlock(Source, FInBuffer.data(), std::min<qint64>(FBufSize, left)) : 0;
        if (n < 0) {
            FSysErrMsg = Source.errorString();
            return ceReadFailed;
        }
        if (n == 0) {
            // The stated length or the source ended inside the deflate stream.
            FSysErrMsg = UnexpectedEndText();
            return ceReadFailed;
        }
        left -= n;
        CTotal += n;
        const int status = inflater.Feed(FInBuffer.data(), n, FBuffer.data(), FBufSize, sendOut);
        if (status == TInflater::DataError) {
            FSysErrMsg = inflater.Message();
            return ceReadFailed;
        }
        if (status)
            return status;
        if (FUserBreak)
            return ceUserBreak;
    }
    // Give back what follows the stream, so that a trailer can be read where it starts.
    if (const qint64 rest = inflater.Leftover()) {
        // If a block reaches 8 bytes past the end of the deflate stream, rest is 8: CTotal drops
        // by 8 and the source goes back 8 bytes. A sequential source cannot go back, so there the
        // surplus is an error.
        CTotal -= rest;
        if (Source.isSequential() || !Source.seek(Source.pos() - rest)) {
            FSysErrMsg = Tr("Data after the end of the compressed stream");
            return ceReadFailed;
        }
    }
    return 0;
}

int TCopyThread::GUnzipRest(QIODevice& Source, QIODevice* Dest, bool SpeedLimit)
{
    // Everything between the header and the 8-byte trailer must be one deflate stream. If the
    // stream ends early, CTotal is less than length and the remainder counts as damage.
    const qint64 length = Source.size() - Source.pos() - GzTrailerSize;
    if (length <= 0) {
        FSysErrMsg = UnexpectedEndText();
        return ceReadFailed;
    }
    const int status = InflateData(Source, Dest, SpeedLimit, length);
    if (!status && CTotal != length) {
        FSysErrMsg = Tr("Data after the end of the compressed stream");
        return ceReadFailed;
    }
    return status;
}

// Compares from offset 0 wherever the two streams stood. A block that cannot be read gives
// ceReadFailed for Reference and ceSecondReadFailed for Other, so the caller knows which side
// failed. Different sizes end the comparison before any data are read.
int TCopyThread::CompareStreams(QIODevice& Reference, QIODevice& Other, bool SpeedLimit)
{
    const qint64 size = Reference.size();
    ReportProgress(acVerify, SpeedLimit, -size);
    if (size != Other.size())
        return ceSizeMismatch;
    if (!Reference.seek(0) || !Other.seek(0))
        return ceReadFailed;
    if (FInBuffer.size() != FBufSize)
        FInBuffer.resize(FBufSize);
    qint64 left = size;
    qint64 count = 0;
    int status = 0;
    do {
        FEvent.wait();
        const qint64 chunk = std::min<qint64>(FBufSize, left);
        const qint64 n = ReadBlock(Reference, FBuffer.data(), chunk);
        if (n < 0) {
            FSysErrMsg = Reference.errorString();
            return ceReadFailed;
        }
        if (n < chunk) {
            FSysErrMsg = Tr("The source ended before its stated length");
            return ceReadFailed;
        }
        count += n;
        ReportProgress(acVerify, SpeedLimit, count);
        if (ReadBlock(Other, FInBuffer.data(), n) != n)
            return ceSecondReadFailed;
        // A break wins over a difference in the same block, since the comparison below is skipped
        // once status is set.
        if (FUserBreak)
            status = ceUserBreak;
        left -= n;
        if (!status && std::memcmp(FBuffer.data(), FInBuffer.data(), size_t(n)) != 0)
            status = ceDifferentContent;
    } while (left > 0 && !status);
    return status;
}

// Turns the temporary file into the target: sync where asked for, permissions, close, rename, then
// metadata. A failure up to the rename is an error, and the caller's ReleaseStreams then removes
// the temporary file. After the rename the data are in place, so a failure is only a warning
// status, and the first one ends the metadata steps.
int TCopyThread::FinishCopy(bool CopySummary, bool CopyStreams, quint32 Attr,
    const TFileTimestamps& TimeStamps, bool CopyAcl)
{
    Q_UNUSED(CopySummary);  // document properties have no counterpart on this system
    if (!sDest || FTempName.isEmpty())
        return ceWriteFailed;
    if ((FVerify || (FWriteMode & TWriteFileStream::WriteThroughMode))
        && CheckSysError(sDest->SyncData()))
        return ceWriteFailed;
    // The private file gets the mode a new file would have had before anyone can see it.
    if (CheckSysError(platform::setPermissions(sDest->Handle(), platform::defaultFileMode())))
        return ceWriteFailed;
    // Errors of delayed writes show at the close.
    if (CheckSysError(sDest->CloseFile()))
        return ceWriteFailed;
    sSource.reset();
    int e = 0;
    if (FOverwrite) {
        e = platform::renameFile(FTempName, DestNameXL);
    } else {
        // A target that appeared meanwhile is not replaced.
        e = platform::linkFile(FTempName, DestNameXL);
        if (e == 0)
            platform::removeFile(FTempName);
    }
    // EEXIST means that the target has appeared since CreateDestination looked, and it gives the
    // same code as there.
    if (CheckSysError(e))
        return e == EEXIST ? ceCreateFailed : ceRenameFailed;
    FTempName.clear();
    sDest.reset();

    int status = 0;
    if (CopyStreams && CheckSysError(CopyAlternateStreams(SourceNameXL, DestNameXL)))
        status = ceStreamsWarning;
    if (!status && CopyAcl && CheckSysError(CopyFileDacl(SourceNameXL, DestNameXL)))
        status = cePermissionsWarning;
    if (!status && FCopyTimeStamp
        && CheckSysError(SetFileTimestamps(DestNameXL, TimeStamps, FCheckTime, false, FCopyCrTm)))
        status = ceTimestampWarning;
    if (!status && FCopyAttr) {
        quint32 attr = Attr & 0xFFFF;
        if (FResetArchive)
            attr &= ~FILE_ATTRIBUTE_ARCHIVE;
        if (int(attr) != FileGetAttr(DestNameXL, false)
            && CheckSysError(FileSetAttr(DestNameXL, attr, false)))
            status = ceAttrWarning;
    }
    return status;
}

int TCopyThread::FinishFileCopy(bool CopySummary, bool CopyStreams, bool CopyAcl)
{
    return FinishCopy(
        CopySummary, CopyStreams, SourceFileData.FileAttr, SourceFileData.TimeStamps, CopyAcl);
}

// Copies from descriptor to descriptor where both sides have one, and through CopyData otherwise.
// Bytes copied between descriptors do not enter FCrc, so a caller that needs the CRC has to use
// CopyData.
int TCopyThread::CopyFileData(bool SpeedLimit, qint64 Length)
{
    const auto* source = dynamic_cast<const QFileDevice*>(sSource.get());
    if (!source || source->handle() < 0 || !sDest)
        return CopyData(*sSource, sDest.get(), SpeedLimit, Length);
    qint64 left = Length;
    int status = 0;
    while (left > 0 && !status) {
        FEvent.wait();
        const qint64 chunk = std::min<qint64>(FBufSize, left);
        qint64 n = 0;
        const int e = sDest->CopyFrom(source->handle(), chunk, n);
        if (n > 0) {
            UTotal += n;
            left -= n;
            ReportProgress(acCopy, SpeedLimit, UTotal);
        }
        // CopyFrom puts just a sync failure in LastError, so equality marks the error that must
        // not go on to the second attempt below.
        if (e != 0 && e == sDest->LastError()) {
            CheckSysError(e);
            return platform::isDiskFull(e) ? ceDiskFull : ceWriteFailed;
        }
        if (e != 0) {
            // Both offsets stand after what was copied. The kernel does not say which side
            // failed: the rest goes through the buffer, where a failure gets its own code.
            return CopyData(*sSource, sDest.get(), SpeedLimit, left);
        }
        if (n < chunk) {
            FSysErrMsg = Tr("The source ended before its stated length");
            return ceReadFailed;
        }
        if (FUserBreak)
            status = ceUserBreak;
    }
    CTotal = UTotal;
    return status;
}

// The pattern of the restoring threads too: open, announce the size as a negative count, move the
// data, finish, and release on a non-zero status.
int TCopyThread::PlainCopy()
{
    int status = OpenStreams();
    if (!status) {
        ReportProgress(acCopy, false, -SourceFileData.FileSize);
        status = CopyFileData(true, SourceFileData.FileSize);
    }
    if (!status)
        status = FinishFileCopy(FCopyStorage, FCopyAltStreams, FCopyAcl);
    if (status)
        ReleaseStreams();
    return status;
}

int TCopyThread::DecryptInto(QIODevice& Source, QIODevice& Dest, qint64 SLength, bool Inflate)
{
    if (!FCrypting)
        return ceDecryptFailed;
    TInflateSink sink(*this, Dest, Inflate);
    const TOpResult result =
        FCrypting->DecryptStreamEx(Source, &sink, SLength, true, [this] { return IsUserBreak(); });
    // The order of the tests ranks the causes: a break first, then a failed write, which also
    // makes the decryption fail, then the decryption itself. The sink's data status counts only
    // after the encrypted stream as a whole has been accepted.
    if (result == orUserBreak)
        return ceUserBreak;
    if (result != orOk)
        return sink.WriteStatus() ? sink.WriteStatus() : ceDecryptFailed;
    return sink.DataStatus();
}

int TCopyThread::DecryptCopy()
{
    int status = OpenStreams();
    TEncPrefix prefix;
    if (!status) {
        ReportProgress(acDecrypt, true, -SourceFileData.FileSize);
        int keyMode = 0;
        if (!ReadEncHeader(*sSource, keyMode, prefix))
            status = ceHeaderUnreadable;
        else if (keyMode != 0)
            FCrypting->SetKeyMode(keyMode);
    }
    // The length is taken after the prefix has been read: a file of 1000 bytes with the long
    // prefix leaves 990 for the encrypted stream.
    if (!status)
        status = DecryptInto(*sSource, *sDest, sSource->size() - sSource->pos(), false);
    if (!status) {
        TFileTimestamps times = SourceFileData.TimeStamps;
        // A time of 0 and attributes of 0xFFFF mean that nothing was stored; the values of the
        // .enc file itself are used instead.
        if (prefix.Time != 0)
            times.LastWriteTime = UnixTimeToFileTime(prefix.Time);
        const quint32 attr = prefix.Attr != EncNoAttributes ? prefix.Attr : SourceFileData.FileAttr;
        status = FinishCopy(false, FCopyAltStreams, attr, times, FCopyAcl);
    }
    if (status)
        ReleaseStreams();
    return status;
}

int TCopyThread::GUnzipStream(QIODevice& Source, QIODevice& Dest, quint32& Time)
{
    QString name;
    qint64 csize = 0;
    qint64 usize = 0;
    int keyMode = -1;
    if (const int status = ReadGzHeader(Source, name, Time, csize, usize, keyMode))
        return status;
    // CheckTrailer belongs to TGUnZipThread, so this method may run only on an object of that
    // class, as it does when GUnzipFile calls it.
    auto* self = static_cast<TGUnZipThread*>(this);
    if (keyMode < 0) {
        ReportProgress(acUnCompress, true, -usize);
        const int status = GUnzipRest(Source, &Dest, true);
        return status ? status : self->CheckTrailer(Source, usize);
    }
    if (!FCrypting)
        return ceDecryptFailed;
    ReportProgress(acDecrypt, true, -Source.size());
    FCrypting->SetKeyMode(keyMode);
    // The trailer is no part of the encrypted stream and is left for CheckTrailer.
    const qint64 length = Source.size() - Source.pos() - GzTrailerSize;
    const int status = DecryptInto(Source, Dest, length, true);
    // The code has checked the data; the trailer must still match what was restored.
    return status ? status : self->CheckTrailer(Source, usize, true);
}

// Restores the entry at the current position of Source and checks it against its own header: the
// plain size for each entry, the CRC except for AES version 2.
int TCopyThread::UnzipData(QIODevice& Source, QIODevice& Dest)
{
    // Kept for ReadZipAesField, which goes back to this header for the inner method and the AES
    // version that ReadZipLocalHeader passes over.
    const qint64 headerPos = Source.pos();
    TZipFileInfo info;
    if (!ReadZipLocalHeader(Source, info))
        return ceHeaderIllegal;
    // Sizes that follow the data are not read here: an entry without them would come back
    // empty.
    if ((info.Flag & 0x08) && info.CSize == 0)
        return ceZipMethod;
    int status = 0;
    if (info.Flag & 0x01) {
        if (!FCrypting)
            return ceDecryptFailed;
        quint16 method = 0;
        int version = 0;
        if (info.KeyMode < 1 || info.KeyMode > 3
            || !ReadZipAesField(Source, headerPos, method, version))
            return ceZipMethod;
        if (method != 0 && method != Z_DEFLATED)
            return ceZipMethod;
        FCrypting->SetKeyMode(info.KeyMode);
        ReportProgress(acDecrypt, true, -info.CSize);
        status = DecryptInto(Source, Dest, info.CSize, method == Z_DEFLATED);
        if (!status && version != ZipAesVersion2 && FCrc != info.Crc)
            status = ceReadFailed;
    } else {
        ReportProgress(acUnCompress, true, -info.USize);
        if (info.Method == Z_DEFLATED) {
            // Some writers keep an empty file as "deflated" with no data at all.
            if (info.CSize > 0 || info.USize > 0) {
                status = InflateData(Source, &Dest, true, info.CSize);
                // The deflate stream must use up the stated size exactly; InflateData has given
                // back any surplus, which shows as a smaller CTotal.
                if (!status && CTotal != info.CSize) {
                    FSysErrMsg = Tr("Data after the end of the compressed stream");
                    status = ceReadFailed;
                }
            }
        } else if (info.Method == 0) {
            status =
                info.CSize == info.USize ? CopyData(Source, &Dest, true, info.CSize) : ceReadFailed;
        } else {
            status = ceZipMethod;
        }
        if (!status && FCrc != info.Crc)
            status = ceReadFailed;
    }
    if (!status && UTotal != info.USize)
        status = ceReadFailed;
    return status;
}

TDecryptThread::TDecryptThread(const QString& ASourceName, const QString& ADestName,
    TEncryption* AEncryption, bool ASuspend, int ABufSize, QThread::Priority APriority)
    : TCopyThread(ASourceName, ADestName, ASuspend, ABufSize, APriority)
{
    SetEncryption(AEncryption);
    // Without an encryption object Execute makes a plain copy, and its errors then carry the copy
    // action.
    FErrFlag = AEncryption ? ceActDecrypt : ceActCopy;
}

void TDecryptThread::Execute()
{
    // Without a password an .enc file is copied as it is: the caller keeps its extension.
    TerminateWithCode(FCrypting ? DecryptCopy() : PlainCopy());
}

TGUnZipThread::TGUnZipThread(const QString& ASourceName, const QString& ADestName,
    TEncryption* AEncryption, bool ASuspend, int ABufSize, QThread::Priority APriority)
    : TCopyThread(ASourceName, ADestName, ASuspend, ABufSize, APriority)
{
    SetEncryption(AEncryption);
    FErrFlag = ceActGunzip;
}

void TGUnZipThread::Execute()
{
    TerminateWithCode(GUnzipFile());
}

int TGUnZipThread::GUnzipFile()
{
    quint32 time = 0;
    int status = OpenStreams();
    if (!status)
        status = GUnzipStream(*sSource, *sDest, time);
    if (!status) {
        TFileTimestamps times = SourceFileData.TimeStamps;
        if (time != 0)
            times.LastWriteTime = UnixTimeToFileTime(time);
        status = FinishCopy(false, false, SourceFileData.FileAttr, times, FCopyAcl);
    }
    if (status)
        ReleaseStreams();
    return status;
}

// Source must stand right at the trailer. The stored size has only 32 bits, so it is compared
// modulo 2^32: 5368709120 bytes are stored as 1073741824. The full USize is compared with UTotal
// as well. CrcOptional accepts a stored CRC of 0, for encrypted files whose data the encryption
// code has already vouched for.
int TGUnZipThread::CheckTrailer(QIODevice& Source, qint64 USize, bool CrcOptional)
{
    uchar trailer[GzTrailerSize];
    if (!ReadExact(Source, trailer, GzTrailerSize)) {
        FSysErrMsg = UnexpectedEndText();
        return ceReadFailed;
    }
    const quint32 crc = Le32(trailer);
    const quint32 size = Le32(trailer + 4);
    if ((crc != FCrc && !(CrcOptional && crc == 0)) || size != quint32(quint64(USize) & 0xFFFFFFFF)
        || UTotal != USize)
        return ceCorrupt;
    return 0;
}

TUnZipThread::TUnZipThread(const QString& ASourceName, const QString& ADestName,
    TEncryption* AEncryption, bool ASuspend, int ABufSize, QThread::Priority APriority)
    : TCopyThread(ASourceName, ADestName, ASuspend, ABufSize, APriority)
{
    SetEncryption(AEncryption);
    FErrFlag = ceActGunzip;
}

void TUnZipThread::Execute()
{
    TerminateWithCode(UnzipFile());
}

int TUnZipThread::UnzipFile()
{
    int status = OpenStreams();
    if (!status)
        status = UnzipData(*sSource, *sDest);
    if (!status)
        status = FinishFileCopy(false, false, FCopyAcl);
    if (status)
        ReleaseStreams();
    return status;
}

TCopyStreamThread::TCopyStreamThread(QIODevice& ASource, QIODevice& ADest, qint64 ALength,
    bool /*ASuspend*/, bool ASpeedLimit, int ABufSize, QThread::Priority /*APriority*/)
    : FLength(ALength), FSpeedLimit(ASpeedLimit),
      FBufSize(ABufSize > 0 ? ABufSize : int(DefaultBufSize)), sSource(ASource), sDest(ADest),
      FReceiver(std::make_unique<QObject>())
{
}

TCopyStreamThread::~TCopyStreamThread()
{
    // Same order as in the destructor of TCopyThread: silence progress, ask for a break, wake a
    // paused worker, then join. The two streams are held by reference and must live until this is
    // done.
    FClosing = true;
    FUserBreak = true;
    FEvent.open();
    JoinWorker(*this, FReceiver.get());
}

void TCopyStreamThread::SetPaused(bool V)
{
    if (FDone || V == FPaused)
        return;
    FPaused = V;
    if (V)
        FEvent.close();
    else
        FEvent.open();
}

void TCopyStreamThread::run()
{
    int status = 0;
    {
        std::vector<char> buffer(static_cast<size_t>(FBufSize));
        do {
            // FLength counts down to what is still to copy, so a block is the smaller of buffer
            // and rest: 10 bytes with a buffer of 4 go in blocks of 4, 4 and 2.
            const qint64 chunk = std::min<qint64>(FBufSize, FLength);
            FEvent.wait();
            const qint64 n = ReadBlock(sSource, buffer.data(), chunk);
            if (n < 0) {
                FSysErrMsg = sSource.errorString();
                status = cmRead;
            } else if (n < chunk) {
                FSysErrMsg = FormatLastSystemError();
                status = cmRead;
            } else {
                FTotal += n;
                CallProgress(FReceiver.get(), FClosing, FOnSProgress, acCopy, FTotal, FSpeedLimit);
                qint64 done = 0;
                while (done < n) {
                    const qint64 w = sDest.write(buffer.data() + done, n - done);
                    if (w <= 0)
                        break;
                    done += w;
                }
                // A block that went out in part counts as a full disk, one of which nothing was
                // written as a write error.
                if (done < n) {
                    FSysErrMsg = sDest.errorString();
                    status = done > 0 ? cmDiskSpace : cmWrite;
                }
                FLength -= n;
                if (!status && FUserBreak)
                    status = cmUserBreak;
            }
        } while (FLength > 0 && !status);
    }
    FEvent.wait();
    FError = status ? status | ceActCopy : 0;
    FDone = true;
}

// ---------------------------------------------------------------------------------------
// Zip archive reader

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <thread>

namespace {

constexpr int cmZipExtract = 33;  // "Could not extract file"
constexpr int cmRename = 35;  // "Could not rename temporary file"
constexpr int cmUndefinedStream = 18; // no stream to write to or compare with
constexpr quint16 ZipEncNameExtraId = 0x9909;
constexpr quint16 ZipFlagDataDescriptor = 0x0008;
constexpr quint16 ZipAttrDirectory = 0x10;
constexpr quint32 NewFileMode = 0644;
// Entries between two looks at the window's messages while a directory is read.
constexpr int EntriesPerEventCheck = 1024;

// Only the low byte of Number is kept, so callers may pass a bare message number or a complete
// status; the zip action and the error bit are set anew.
CopyErrorCode ZipStatus(int Number)
{
    return ceActZip | ceError | (Number & 0xFF);
}

// Writes to a descriptor and keeps the errno of a failure.
class TFdWriter : public QIODevice {
public:
    explicit TFdWriter(int Fd) : FFd(Fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    int LastError() const { return FError; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* Data, qint64 Count) override
    {
        qint64 done = 0;
        // Either the whole block goes out or the write fails, and the errno stays in FError for
        // WriteErrorOf. The descriptor is not owned: ExtractToFile goes on to set permissions,
        // sync and close it.
        FError = platform::writeFully(FFd, Data, Count, done);
        return FError == 0 ? done : -1;
    }

private:
    int FFd;
    int FError = 0;
};

// The errno of a destination's last failure, where it keeps one.
int WriteErrorOf(const QIODevice& Dest)
{
    if (const auto* writer = dynamic_cast<const TFdWriter*>(&Dest))
        return writer->LastError();
    if (const auto* file = dynamic_cast<const QFileDevice*>(&Dest))
        if (file->error() == QFileDevice::ResourceError)
            return ENOSPC;
    return 0;
}

// Where the entry's plain data go: inflated or as they are, counted and summed, then written to
// the destination or compared with the reference.
class TEntrySink : public QIODevice {
public:
    TEntrySink(bool Inflate, QIODevice* Dest, QIODevice* Compare, qint64 USize, int BufSize)
        : FInflate(Inflate), FDest(Dest), FCompare(Compare), FUSize(USize),
          FOut(std::max(BufSize, 0x4000), Qt::Uninitialized)
    {
        if (FInflate) {
            FZ.zalloc = Z_NULL;
            FZ.zfree = Z_NULL;
            FZ.opaque = Z_NULL;
            FZReady = inflateInit2(&FZ, -MAX_WBITS) == Z_OK;
        }
        if (FCompare)
            FRef.resize(FOut.size());
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    ~TEntrySink() override
    {
        if (FZReady)
            inflateEnd(&FZ);
    }
    bool isSequential() const override { return true; }

    CopyErrorCode Status() const { return FStatus; }
    int SysError() const { return FSysError; }
    quint32 Crc() const { return FCrc; }
    qint64 Count() const { return FCount; }

    // After the last byte: the deflate stream must have ended and the length must match.
    CopyErrorCode Finish()
    {
        if (FStatus)
            return FStatus;
        // Emit stops data that are too long, so the count test here finds data that are too short.
        if ((FInflate && !FEnded) || FCount != FUSize)
            return FStatus = ceActZip | ceReadFailed;
        return 0;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* Data, qint64 Count) override
    {
        if (FStatus)
            return -1;
        if (!FInflate)
            return Emit(Data, Count) ? Count : -1;
        if (!FZReady) {
            FStatus = ceActZip | ceReadFailed;
            return -1;
        }
        // Bytes after the end of the deflate stream belong to no file.
        if (FEnded)
            return Count;
        qint64 left = Count;
        const char* in = Data;
        while (left > 0 && !FEnded) {
            // zlib counts input in a uInt, so a very large block is fed in pieces of at most 1
            // GiB.
            const uInt take = uInt(std::min<qint64>(left, 0x40000000));
            FZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
            FZ.avail_in = take;
            do {
                FZ.next_out = reinterpret_cast<Bytef*>(FOut.data());
                FZ.avail_out = uInt(FOut.size());
                const int rc = inflate(&FZ, Z_NO_FLUSH);
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                    FStatus = ceActZip | ceReadFailed;
                    return -1;
                }
                const qint64 produced = FOut.size() - qint64(FZ.avail_out);
                if (produced > 0 && !Emit(FOut.constData(), produced))
                    return -1;
                if (rc == Z_STREAM_END) {
                    FEnded = true;
                    break;
                }
                if (rc == Z_BUF_ERROR && FZ.avail_in == 0)
                    break;
            } while (FZ.avail_in > 0 || FZ.avail_out == 0);
            // The loop moves on by what inflate has really consumed, which may be less than take
            // when the stream has ended.
            const qint64 used = take - FZ.avail_in;
            in += used;
            left -= used;
        }
        return Count;
    }

private:
    bool Emit(const char* Data, qint64 Count)
    {
        // More data than the directory states: whatever follows is not the entry.
        if (Count > FUSize - FCount) {
            FStatus = ceActZip | ceReadFailed;
            return false;
        }
        FCrc = UpdateCrc32(FCrc, Data, Count);
        FCount += Count;
        if (FDest) {
            qint64 done = 0;
            while (done < Count) {
                const qint64 n = FDest->write(Data + done, Count - done);
                if (n <= 0) {
                    FSysError = WriteErrorOf(*FDest);
                    FStatus = ceActZip
                        | (platform::isDiskFull(FSysError) ? ceDiskFull : ceError | cmWrite);
                    return false;
                }
                done += n;
            }
        }
        // The reference is read in step with the output from wherever it stands, so it must be at
        // its start when the entry begins. A short read gives ceSecondReadFailed, a difference
        // ceDifferentContent.
        if (FCompare) {
            for (qint64 done = 0; done < Count;) {
                const qint64 chunk = std::min<qint64>(Count - done, FRef.size());
                if (!ReadExact(*FCompare, FRef.data(), chunk)) {
                    FStatus = ceActZip | ceSecondReadFailed;
                    return false;
                }
                if (std::memcmp(FRef.constData(), Data + done, size_t(chunk)) != 0) {
                    FStatus = ceActZip | ceDifferentContent;
                    return false;
                }
                done += chunk;
            }
        }
        return true;
    }

    bool FInflate;
    QIODevice* FDest;
    QIODevice* FCompare;
    qint64 FUSize;
    QByteArray FOut;
    QByteArray FRef;
    z_stream FZ {};
    bool FZReady = false;
    bool FEnded = false;
    CopyErrorCode FStatus = 0;
    int FSysError = 0;
    quint32 FCrc = 0;
    qint64 FCount = 0;
};

QString ArchiveText(const char* Pattern, const QString& Name)
{
    return TryFormat(Tr(Pattern), {Name});
}

}  // namespace

// Reads the segments of an archive one after the other, as one sequence of bytes.
class TZipSegmentReader : public QIODevice {
public:
    explicit TZipSegmentReader(const TZip& Zip) : FZip(Zip) { }
    // 0, 36 when the segment cannot be opened, 4 when the offset cannot be reached.
    int Start(int Segment, qint64 Offset)
    {
        FSeg = Segment;
        FCur = FZip.OpenSegment(Segment, FHolder);
        if (!FCur)
            return cmNextSegment;
        // An offset at the very end of the segment is allowed: readData then goes on with the next
        // one.
        if (Offset < 0 || Offset > FCur->size() || !FCur->seek(Offset))
            return cmRead;
        open(QIODevice::ReadOnly);
        return 0;
    }
    bool SegmentFailed() const { return FSegmentFailed; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* Data, qint64 MaxSize) override
    {
        qint64 done = 0;
        while (done < MaxSize && FCur) {
            // A read of 0 bytes marks the end of a segment. Reading ends for good only behind
            // segment FNumSeg; before that the next one is opened at offset 0, so a header split
            // across two segments comes out whole.
            const qint64 n = FCur->read(Data + done, MaxSize - done);
            if (n < 0)
                return done > 0 ? done : -1;
            if (n > 0) {
                done += n;
                continue;
            }
            if (FSeg >= FZip.FNumSeg)
                break;
            // The rest is in the next segment, which is read from its start.
            FHolder.reset();
            FCur = FZip.OpenSegment(++FSeg, FHolder);
            if (!FCur || !FCur->seek(0)) {
                FCur = nullptr;
                // Callers see only a short read; SegmentFailed lets them tell a missing segment
                // from damaged data.
                FSegmentFailed = true;
                return done > 0 ? done : -1;
            }
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const TZip& FZip;
    std::unique_ptr<QIODevice> FHolder;
    QIODevice* FCur = nullptr;
    int FSeg = 0;
    bool FSegmentFailed = false;
};

EZipError::EZipError(const QString& Msg, CopyErrorCode AZipError, const QString& ASysErrorMsg)
    : EExtFileStreamError(Msg, 0), ZipError(AZipError), SysErrorMsg(ASysErrorMsg)
{
}

TZipFileInfo TPkHeader::ZipFileInfo() const
{
    TZipFileInfo info;
    info.Filename = Name;
    info.Flag = GpFlag;
    info.Method = CompMethod;
    info.TimeStamp = TimeStamp;
    info.Crc = CRC;
    info.CSize = CSize;
    info.USize = USize;
    info.KeyMode = EncMode;
    return info;
}

int TZipStream::OpenArchive(const QString& FileName)
{
    platform::FileDescriptor fd;
    const int code = platform::openFile(FileName, platform::FileAccess::Read, false, 0, fd);
    if (code != 0)
        return code;
    if (!open(fd.get(), QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return EIO;
    fd.release();
    return 0;
}

TZip::TZip(const QString& ZipName, const QByteArray& Password, int AKeyMode, int ABufSize)
    : FBufferSize(ABufSize > 0 ? ABufSize : 0x80000), ZName(ZipName)
{
    auto stream = std::make_unique<TZipStream>();
    if (const int code = stream->OpenArchive(ZipName))
        throw EZipError(ArchiveText("Error opening \"%s\"", ZipName), ZipStatus(cmOpen),
            FormatSystemError(code));
    // The methods read through FStream, while FOwnedStream only keeps the object alive. The
    // constructor for a QIODevice sets FStream alone and leaves the ownership with its caller.
    FStream = stream.get();
    FOwnedStream = std::move(stream);
    InitEncryption(Password, AKeyMode);
}

// ZName stays empty here, so OpenSegment can give only the last segment, which is Source itself.
TZip::TZip(QIODevice& Source, const QByteArray& Password, int AKeyMode, int ABufSize)
    : FBufferSize(ABufSize > 0 ? ABufSize : 0x80000), FStream(&Source)
{
    InitEncryption(Password, AKeyMode);
}

TZip::~TZip() = default;

// An empty password means no encryption: FEncryption stays null, and the extraction by index then
// refuses encrypted entries. The password itself is kept in a SecureBuffer because
// DecryptEntryNames has to key an encryption object for each worker.
void TZip::InitEncryption(const QByteArray& Password, int AKeyMode)
{
    FEncryption.reset();
    FPassword = SecureBuffer(size_t(Password.size()));
    FPasswordLength = int(Password.size());
    if (!Password.isEmpty())
        std::memcpy(FPassword.data(), Password.constData(), size_t(Password.size()));
    FKeyMode = AKeyMode;
    FEncrypt = !Password.isEmpty();
    if (FEncrypt) {
        FEncryption = std::make_unique<TEncryption>(Password, AKeyMode, FBufferSize);
        FEncryption->SetOnProgress(FOnProgress);
        PkExtraCrypt.Mode = quint8(FEncryption->KeyMode());
    }
}

void TZip::SetOnProgress(TFileProgressEvent AOnProgress)
{
    FOnProgress = std::move(AOnProgress);
    if (FEncryption)
        FEncryption->SetOnProgress(FOnProgress);
}

// The last segment is the archive file itself and is already open. Others are opened anew with
// Holder as their owner, so the returned pointer is valid only as long as Holder keeps the object.
// Null stands for a number out of range, an archive without a name, or a segment that does not
// open.
QIODevice* TZip::OpenSegment(int N, std::unique_ptr<QIODevice>& Holder) const
{
    if (N == FNumSeg)
        return FStream;
    if (N < 0 || N > FNumSeg || ZName.isEmpty())
        return nullptr;
    auto segment = std::make_unique<TZipStream>();
    if (segment->OpenArchive(GetZipSegmentName(ZName, N)) != 0)
        return nullptr;
    Holder = std::move(segment);
    return Holder.get();
}

TZipRead::TZipRead(const QString& ZipName, const QByteArray& Password, int AKeyMode, int ABufSize)
    : TZip(ZipName, Password, AKeyMode, ABufSize)
{
}

TZipRead::TZipRead(QIODevice& Source, const QByteArray& Password, int AKeyMode, int ABufSize)
    : TZip(Source, Password, AKeyMode, ABufSize)
{
}

TZipRead::~TZipRead()
{
    ClearFileList();
}

// Always throws, so the code after a call can rely on the condition that was tested. Status may be
// a bare number or a full status, as ZipStatus cuts it down.
void TZipRead::RaiseRead(CopyErrorCode Status, const QString& SysText)
{
    throw EZipError(ArchiveText("Error reading from \"%s\"", ZName), ZipStatus(Status), SysText);
}

namespace {

// Name and kind of an entry from its stored bytes.
void SetEntryName(TPkHeader& Entry)
{
    const QString stored = DecodeZipName(Entry.FName, Entry.GpFlag);
    // Decided from the stored name, before CleanStoredName removes the trailing separator that
    // marks a directory.
    Entry.IsDir = stored.endsWith(QLatin1Char('/')) || (Entry.Attr & ZipAttrDirectory);
    Entry.Name = CleanStoredName(stored);
}

// Decrypts the encrypted name fields of Entries on all cores; each worker keys its own
// encryption object, one key derivation per name. False when any name failed.
bool DecryptEntryNames(const std::vector<TPkHeader*>& Entries, const unsigned char* Password,
    int PasswordLength, int KeyMode)
{
    std::atomic<size_t> next {0};
    std::atomic<bool> failed {false};
    const auto work = [&] {
        TEncryption crypt(QByteArrayView(Password, PasswordLength), KeyMode, 0x1000);
        // The atomic counter hands each index to exactly one worker, so the entries need no lock,
        // and a slow worker simply takes fewer names.
        for (size_t i = next++; i < Entries.size(); i = next++) {
            TPkHeader& entry = *Entries[i];
            crypt.SetKeyMode(entry.EncMode >= 1 && entry.EncMode <= 3 ? entry.EncMode : KeyMode);
            QBuffer in(&entry.EBuffer);
            QByteArray plain;
            QBuffer out(&plain);
            in.open(QIODevice::ReadOnly);
            out.open(QIODevice::WriteOnly);
            // The decrypted field is a 16-bit length followed by the name: a length of 5 needs at
            // least 7 bytes. The size is tested before the length is read.
            const bool ok = crypt.DecryptStreamEx(in, &out, entry.EBuffer.size(), false) == orOk
                && plain.size() >= 2
                && Le16(reinterpret_cast<const uchar*>(plain.constData())) <= plain.size() - 2;
            // An entry that fails keeps the name bytes from the directory, and the workers go on
            // with the others.
            if (ok)
                entry.FName = plain.mid(2, Le16(reinterpret_cast<const uchar*>(plain.constData())));
            else
                failed = true;
        }
    };
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min(cores, Entries.size());
    std::vector<std::thread> threads;
    // Starts at 1 because this thread runs work() too; for a single name no thread is started.
    for (size_t i = 1; i < workers; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    return !failed;
}

}  // namespace

// Loads FileList from the central directory: end record, zip64 record if a field is saturated,
// then the entries through a TZipSegmentReader, since the directory may cross segments. Encrypted
// names are collected and decrypted together at the end, so their callbacks come after those of
// the plain names. A failure throws and leaves the entries read so far in FileList.
void TZipRead::ReadDirectory(const TGetNumStrProc& Callback)
{
    ClearFileList();
    bod = 0;
    const qint64 size = FStream->size();
    uchar e[ZipEndSize];
    if (size < ZipEndSize || !ReadAt(*FStream, size - ZipEndSize, e, ZipEndSize)
        || Le32(e) != ZipEndSignature)
        RaiseRead(cmZipSignature);
    quint64 thisDisk = Le16(e + 4);
    quint64 directoryDisk = Le16(e + 6);
    quint64 count = Le16(e + 10);
    quint64 directoryOffset = Le32(e + 16);
    if (Le32(e + 16) == Zip32Max || Le32(e + 12) == Zip32Max || Le16(e + 10) == Zip16Max) {
        uchar l[Zip64LocatorSize];
        uchar r[Zip64EndSize];
        const qint64 at = size - ZipEndSize - Zip64LocatorSize;
        if (at < 0 || !ReadAt(*FStream, at, l, Zip64LocatorSize)
            || Le32(l) != Zip64LocatorSignature)
            RaiseRead(cmZipSignature);
        const quint64 record = Le64(l + 8);
        // The record cannot begin behind the locator; the limit also keeps the cast to qint64 from
        // turning negative.
        if (record > quint64(at) || !ReadAt(*FStream, qint64(record), r, Zip64EndSize)
            || Le32(r) != Zip64EndSignature)
            RaiseRead(cmZipSignature);
        thisDisk = Le32(r + 16);
        directoryDisk = Le32(r + 20);
        count = Le64(r + 32);
        directoryOffset = Le64(r + 48);
    }
    // Segments are numbered from 0 to thisDisk, so the directory cannot start behind the last one.
    if (thisDisk > 0xFFFF || directoryDisk > thisDisk)
        RaiseRead(cmNextSegment);
    if (directoryOffset > quint64(std::numeric_limits<qint64>::max()))
        RaiseRead(cmRead);
    // Set before the reader is used: OpenSegment and readData compare with FNumSeg to find the
    // last segment.
    FNumSeg = int(thisDisk);
    FCurSeg = FNumSeg;
    FEncNames = false;

    TZipSegmentReader reader(*this);
    if (const int code = reader.Start(int(directoryDisk), qint64(directoryOffset)))
        RaiseRead(code);
    bod = qint64(directoryOffset);
    // A lying count must not reserve memory: entries are at least 46 bytes each.
    FileList.reserve(size_t(std::min<quint64>(count, quint64(size / ZipCentralHeaderSize) + 1)));
    std::vector<TPkHeader*> encryptedNames;
    const auto fail = [&](int Number) {
        // A short read can have two causes; a segment that did not open is named as such, whatever
        // Number says.
        RaiseRead(reader.SegmentFailed() ? cmNextSegment : Number);
    };
    QCoreApplication* app = QCoreApplication::instance();
    const bool pumpEvents = app && app->thread() == QThread::currentThread();
    QByteArray extra;
    QByteArray comment;
    for (quint64 i = 0; i < count; ++i) {
        // Events run only when this is the application's thread, at entries 0, 1024, 2048 and so
        // on. A handler that runs here is inside the loop and must not change FileList.
        if (pumpEvents && i % EntriesPerEventCheck == 0)
            QCoreApplication::processEvents();
        uchar h[ZipCentralHeaderSize];
        if (!ReadExact(reader, h, ZipCentralHeaderSize))
            fail(cmRead);
        if (Le32(h) != ZipCentralSignature)
            RaiseRead(cmZipSignature);
        auto entry = std::make_unique<TPkHeader>();
        entry->PkVersion = Le16(h + 6);
        entry->GpFlag = Le16(h + 8);
        entry->CompMethod = Le16(h + 10);
        if (entry->CompMethod != ZipMethodStored && entry->CompMethod != ZipMethodDeflated
            && entry->CompMethod != ZipMethodAes)
            RaiseRead(cmUnsupported);
        entry->TimeStamp = Le32(h + 12);
        entry->CRC = Le32(h + 16);
        const quint32 csize = Le32(h + 20);
        const quint32 usize = Le32(h + 24);
        const int nameLength = Le16(h + 28);
        const int extraLength = Le16(h + 30);
        const int commentLength = Le16(h + 32);
        quint32 disk = Le16(h + 34);
        entry->Attr = quint16(Le32(h + 38));
        const quint32 offset = Le32(h + 42);
        entry->CSize = csize;
        entry->USize = usize;
        entry->Offset = offset;
        entry->DirLength = quint32(ZipCentralHeaderSize + nameLength + extraLength);
        entry->FName.resize(nameLength);
        extra.resize(extraLength);
        comment.resize(commentLength);
        if (!ReadExact(reader, entry->FName.data(), nameLength)
            || !ReadExact(reader, extra.data(), extraLength)
            || !ReadExact(reader, comment.data(), commentLength))
            fail(cmRead);

        // A subfield that claims more than the field holds ends the walk.
        const uchar* x = reinterpret_cast<const uchar*>(extra.constData());
        for (int pos = 0; extraLength - pos >= 4;) {
            const quint16 id = Le16(x + pos);
            const int length = Le16(x + pos + 2);
            if (length > extraLength - pos - 4)
                break;
            const uchar* data = x + pos + 4;
            if (id == Zip64ExtraId) {
                int used = 0;
                // Takes the next 8 bytes of the zip64 data. The order is fixed as plain size,
                // compressed size, offset, disk, and only saturated fields are present: with just
                // the offset saturated, its value stands at byte 0.
                const auto take = [&](qint64& Value) {
                    if (length - used < 8)
                        RaiseRead(cmRead);
                    const quint64 v = Le64(data + used);
                    if (v > quint64(std::numeric_limits<qint64>::max()))
                        RaiseRead(cmRead);
                    Value = qint64(v);
                    used += 8;
                };
                if (usize == Zip32Max)
                    take(entry->USize);
                if (csize == Zip32Max && length - used >= 8)
                    take(entry->CSize);
                if (offset == Zip32Max && length - used >= 8)
                    take(entry->Offset);
                if (disk == Zip16Max && length - used >= 4)
                    disk = Le32(data + used);
            } else if (id == ZipAesExtraId && length >= ZipAesExtraLength) {
                entry->EncVers = Le16(data);
                entry->EncMode = data[4];
                // The method in the directory header is 99 for such an entry; this one says how
                // the decrypted data are packed.
                entry->EncMeth = Le16(data + 5);
            } else if (id == ZipEncNameExtraId && FEncrypt
                && (entry->GpFlag & ZipFlagEncryptedNames)) {
                // Kept only when there is a password; without one the entry gets its name from the
                // stored name bytes as they are.
                entry->EBuffer = QByteArray(reinterpret_cast<const char*>(data), length);
            }
            pos += 4 + length;
        }
        entry->Segment = disk;
        entry->Zip64 =
            entry->Offset >= Zip4GiB || entry->CSize >= Zip4GiB || entry->USize >= Zip4GiB;
        if (entry->GpFlag & ZipFlagEncryptedNames)
            FEncNames = true;
        if (!entry->EBuffer.isEmpty()) {
            encryptedNames.push_back(entry.get());
        } else {
            SetEntryName(*entry);
            if (FOnReadDirStatus)
                FOnReadDirStatus(qint64(i), entry->Name);
            if (Callback)
                Callback(qint64(i), entry->Name);
        }
        FileList.push_back(std::move(entry));
    }
    if (encryptedNames.empty())
        return;
    const bool named =
        DecryptEntryNames(encryptedNames, FPassword.data(), FPasswordLength, FKeyMode);
    for (TPkHeader* entry : encryptedNames) {
        SetEntryName(*entry);
        // Encrypted entries may lie among plain ones, so the index for the callbacks has to be
        // looked up.
        const qint64 index = std::find_if(FileList.begin(), FileList.end(), [entry](const auto& e) {
            return e.get() == entry;
        }) - FileList.begin();
        if (FOnReadDirStatus)
            FOnReadDirStatus(index, entry->Name);
        if (Callback)
            Callback(index, entry->Name);
    }
    // One name that did not decrypt fails the whole directory, whatever the others did.
    if (!named)
        RaiseRead(cmDecrypt);
}

QString TZipRead::Filename(int Index) const
{
    return Index >= 0 && Index < Count() ? FileList[size_t(Index)]->Name : QString();
}

bool TZipRead::IsEncrypted(int Index) const
{
    return Index >= 0 && Index < Count() && FileList[size_t(Index)]->IsEncrypted();
}

// Reads one entry's data from Source, which must stand right behind the local header, and passes
// them through a TEntrySink to Dest, to the comparison with Compare, or just to the checks when
// both are null. Sizes, method and CRC are those of Entry. A failure status carries the zip
// action.
CopyErrorCode ReadZipEntryData(QIODevice& Source, QIODevice* Dest, const TPkHeader& Entry,
    TEncryption* Crypt, const TWriteHooks& Hooks, QIODevice* Compare)
{
    const bool encrypted = Entry.IsEncrypted();
    quint16 method = Entry.CompMethod;
    if (encrypted != (method == ZipMethodAes))
        return ceActZip | ceZipMethod;  // the traditional zip encryption is not supported
    if (encrypted)
        method = Entry.EncMeth;
    if (method != ZipMethodStored && method != ZipMethodDeflated)
        return ceActZip | ceZipMethod;
    if (Entry.CSize < 0 || Entry.USize < 0)
        return ceActZip | ceReadFailed;
    // Different sizes decide the comparison before anything is unpacked.
    if (Compare && Compare->size() != Entry.USize)
        return ceActZip | ceSizeMismatch;
    const int bufSize = Hooks.BufSize > 0 ? Hooks.BufSize : 0x80000;
    TEntrySink sink(method == ZipMethodDeflated, Dest, Compare, Entry.USize, bufSize);
    const auto progress = [&](TFileAction Action, qint64 Count) {
        if (Hooks.OnProgress)
            Hooks.OnProgress(Action, Count, Hooks.SpeedLimit);
    };
    if (!encrypted) {
        progress(acUnCompress, -Entry.USize);
        // Stored data are read by their plain size; for deflated data the compressed size says how
        // much input there is.
        qint64 remaining = method == ZipMethodDeflated ? Entry.CSize : Entry.USize;
        QByteArray buffer(
            int(std::min<qint64>(bufSize, std::max<qint64>(remaining, 1))), Qt::Uninitialized);
        qint64 done = 0;
        while (remaining > 0) {
            if (Hooks.Pause)
                Hooks.Pause->wait();
            const qint64 chunk = std::min<qint64>(remaining, buffer.size());
            if (!ReadExact(Source, buffer.data(), chunk))
                return ceActZip | ceReadFailed;
            if (sink.write(buffer.constData(), chunk) != chunk)
                return sink.Status() ? sink.Status() : ceActZip | ceReadFailed;
            remaining -= chunk;
            done += chunk;
            progress(acUnCompress, done);
            if (Hooks.Cancel && Hooks.Cancel())
                return ceActZip | ceUserBreak;
        }
    } else {
        if (!Crypt)
            return ceActZip | ceDecryptFailed;
        progress(acDecrypt, -Entry.CSize);
        const TOpResult result =
            Crypt->DecryptStreamEx(Source, &sink, Entry.CSize, Hooks.SpeedLimit, Hooks.Cancel);
        // The sink's own failure is looked at first: a refused write also makes the decryption
        // fail, and its result would hide a full disk.
        if (sink.Status())
            return sink.Status();
        if (result == orUserBreak)
            return ceActZip | ceUserBreak;
        if (result != orOk)
            return ceActZip | ceDecryptFailed;
    }
    if (const CopyErrorCode status = sink.Finish())
        return status;
    // AES version 2 stores no CRC: its code has vouched for the data.
    if ((!encrypted || Entry.EncVers == ZipAesVersion1) && sink.Crc() != Entry.CRC)
        return ceActZip | ceReadFailed;
    return 0;
}

// Runs one entry on a worker and returns only after the worker has been joined, since it reads
// through the local reader. In between this thread wakes about every 10 ms to pass on FCancel,
// pump events and ask FOnTimeout.
CopyErrorCode TZipRead::RunEntry(const TPkHeader& Entry, QIODevice* Dest, QIODevice* Compare,
    TEncryption* Crypt, QString& SysError)
{
    SysError.clear();
    FCancel = false;
    TZipSegmentReader reader(*this);
    if (const int code = reader.Start(int(std::min<quint32>(Entry.Segment, 0xFFFF)), Entry.Offset))
        return ZipStatus(code);
    // Read to move past the local header: its name and extra field may have other lengths than
    // those in the directory, so the start of the data cannot be worked out from there. Its other
    // values are not used.
    TZipFileInfo local;
    if (!ReadZipLocalHeader(reader, local))
        return ZipStatus(reader.SegmentFailed() ? cmNextSegment : cmRead);
    if (Crypt && Entry.EncMode >= 1 && Entry.EncMode <= 3)
        Crypt->SetKeyMode(Entry.EncMode);
    // The entry runs on a worker while this thread keeps the window's messages flowing.
    std::unique_ptr<TZipReadThread> thread;
    if (Compare)
        thread = std::make_unique<TZipCompareThread>(reader, Compare, Crypt, Entry, false, false,
            FBufferSize, QThread::NormalPriority, FOnProgress);
    else
        thread = std::make_unique<TZipReadThread>(reader, Dest, Crypt, Entry, false, false,
            FBufferSize, QThread::NormalPriority, FOnProgress);
    QCoreApplication* app = QCoreApplication::instance();
    const bool pumpEvents = app && app->thread() == QThread::currentThread();
    ZipThread = thread.get();
    thread->Start();
    while (!thread->Done()) {
        if (FCancel)
            thread->CancelThread();
        if (pumpEvents)
            QCoreApplication::processEvents();
        if (thread->wait(QDeadlineTimer(10)))
            break;
        // Given up on: the worker is stopped and joined before what it reads goes.
        if (FOnTimeout && FOnTimeout()) {
            thread->CancelThread();
            thread->SetPaused(false);
            break;
        }
    }
    CopyErrorCode status = thread->ErrorCode();
    SysError = thread->SysErrorMsg();
    // The thread's destructor joins the worker and clears the hooks of the encryption object, so
    // they have to be put back afterwards.
    thread.reset();
    ZipThread = nullptr;
    // The worker took the encryption object's progress and pause gate for its run.
    if (FEncryption) {
        FEncryption->SetOnProgress(FOnProgress);
        FEncryption->SetEvent(nullptr);
    }
    if (status && reader.SegmentFailed())
        return ZipStatus(cmNextSegment);
    return status;
}

// Unpacks into a temporary file and renames it only when data, permissions, sync and close have
// succeeded, so an earlier failure leaves an existing target as it was. Failed times or attributes
// are thrown as warnings after the rename, when the file is already in place. A directory is just
// created and given its time.
void TZipRead::ExtractToFile(
    const TPkHeader& pkHeader, const QString& DestFilename, bool ResetArchiveBit)
{
    quint32 attributes = pkHeader.Attr;
    if (ResetArchiveBit)
        attributes &= ~FILE_ATTRIBUTE_ARCHIVE;
    if (pkHeader.IsDir) {
        if (!QDir().mkpath(DestFilename))
            RaiseRead(cmCreate, FormatSystemError(EEXIST));
        if (SetFileDosTime(DestFilename, pkHeader.TimeStamp) != 0)
            throw EZipError(ArchiveText("Error setting timestamps of \"%s\"", DestFilename),
                ceActZip | ceTimestampWarning, FormatLastSystemError());
        return;
    }
    const QFileInfo target(DestFilename);
    const QString folder = target.absolutePath();
    platform::FileDescriptor fd;
    QString temp;
    // Hidden and unique beside the target, so that the rename stays on one file system.
    if (const int code = platform::createTempFile(
            folder, QLatin1Char('.') + target.fileName() + QLatin1Char('.'), fd, temp))
        RaiseRead(cmCreate, FormatSystemError(code));
    // Removes the temporary file on each way out, exceptions included, unless the path has been
    // cleared after the rename.
    struct RemoveUnlessKept {
        QString Path;
        ~RemoveUnlessKept()
        {
            if (!Path.isEmpty())
                platform::removeFile(Path);
        }
    } tempFile {temp};

    int sysError = 0;
    QString sysText;
    CopyErrorCode status = 0;
    {
        TFdWriter writer(fd.get());
        status = RunEntry(pkHeader, &writer, nullptr, FEncryption.get(), sysText);
    }
    if (status == 0) {
        platform::FileStatus old;
        // An existing regular file passes its permissions on to its replacement; otherwise the
        // file gets 0644.
        const quint32 mode = platform::statFile(DestFilename, true, old) == 0 && old.isRegular()
            ? old.permissions() & 07777
            : NewFileMode;
        sysError = platform::setPermissions(fd.get(), mode);
        if (sysError == 0)
            sysError = platform::syncFile(fd.get());
        if (sysError == 0)
            sysError = fd.close();
        // Errors of delayed writes may show only at the sync or the close, so a full disk is
        // looked for here too.
        if (sysError != 0)
            status = ceActZip | (platform::isDiskFull(sysError) ? ceDiskFull : ceWriteFailed);
    }
    if (status != 0) {
        const int number = CopyErrorNumber(status);
        FErrorFlag = number == cmWrite || number == cmDiskSpace;
        RaiseRead(status, sysError ? FormatSystemError(sysError) : sysText);
    }
    // Times and attributes go on before the rename, so the target never shows wrong ones.
    const int timeError = SetFileDosTime(temp, pkHeader.TimeStamp);
    const int attrError = FileSetAttr(temp, attributes);
    if (const int code = platform::renameFile(temp, DestFilename))
        RaiseRead(cmRename, FormatSystemError(code));
    tempFile.Path.clear();
    if (timeError != 0)
        throw EZipError(ArchiveText("Error setting timestamps of \"%s\"", DestFilename),
            ceActZip | ceTimestampWarning, FormatSystemError(timeError));
    if (attrError != 0)
        throw EZipError(ArchiveText("Error setting attributes of \"%s\"", DestFilename),
            ceActZip | ceAttrWarning, FormatSystemError(attrError));
}

// An empty list is passed over in silence, while a wrong index into a filled list raises.
void TZipRead::ExtractToFile(int Index, const QString& DestFilename, bool ResetArchiveBit)
{
    if (FileList.empty())
        return;
    if (Index < 0 || Index >= Count())
        RaiseRead(cmRead);
    const TPkHeader& entry = *FileList[size_t(Index)];
    if (entry.IsEncrypted() && !FEncryption)
        RaiseRead(cmDecrypt);
    ExtractToFile(entry, DestFilename, ResetArchiveBit);
}

// Builds the path part by part below Folder and looks at each part as it is, without following a
// link. Folder "/out/" and Name "a/b.txt" test "/out/a" and "/out/a/b.txt". Parts that do not
// exist yet are accepted, as the extraction creates them. Dest is filled only when True is
// returned.
bool ZipEntryDestination(const QString& Folder, const QString& Name, QString& Dest)
{
    Dest.clear();
    // A name that the cleaning rule would change is refused rather than put somewhere else: "../a"
    // would become "a".
    if (Name.isEmpty() || CleanStoredName(Name) != Name)
        return false;
    QString path = Folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    for (const QString& part : Name.split(QLatin1Char('/'))) {
        path += QLatin1Char('/') + part;
        platform::FileStatus status;
        if (platform::statFile(path, false, status) != 0)
            continue;
        // A link on the way could lead anywhere.
        if (status.isSymLink())
            return false;
    }
    Dest = path;
    return true;
}

void TZipRead::ExtractToFolder(int Index, const QString& Folder, bool ResetArchiveBit)
{
    if (FileList.empty())
        return;
    if (Index < 0 || Index >= Count())
        RaiseRead(cmRead);
    const TPkHeader& entry = *FileList[size_t(Index)];
    QString dest;
    if (!ZipEntryDestination(Folder, entry.Name, dest))
        RaiseRead(cmZipExtract);
    if (entry.IsEncrypted() && !FEncryption)
        RaiseRead(cmDecrypt);
    // Only files need the parent made here; for a directory ExtractToFile creates the whole path.
    const QString parent = QFileInfo(dest).absolutePath();
    if (!entry.IsDir && !QDir().mkpath(parent))
        RaiseRead(cmCreate);
    ExtractToFile(entry, dest, ResetArchiveBit);
}

bool TZipRead::ExtractToStream(const QString& Filename, QIODevice& sDest)
{
    // An exact match anywhere in the list goes before one that differs only in case, so "a.txt" is
    // found even when "A.TXT" stands earlier.
    auto found = std::find_if(FileList.begin(), FileList.end(),
        [&](const auto& entry) { return entry->Name == Filename; });
    if (found == FileList.end())
        found = std::find_if(FileList.begin(), FileList.end(), [&](const auto& entry) {
            return entry->Name.compare(Filename, Qt::CaseInsensitive) == 0;
        });
    if (found == FileList.end())
        return false;
    QString sysError;
    const CopyErrorCode status = RunEntry(**found, &sDest, nullptr, nullptr, sysError);
    sDest.seek(0);
    if (status != 0)
        throw EZipError(ArchiveText("Error extracting from \"%s\"", ZName), ZipStatus(status),
            sysError);
    return true;
}

void TZipRead::CompareToFile(const TPkHeader& pkHeader, const QString& RefFilename)
{
    const auto raise = [&](CopyErrorCode Status, const QString& SysText) {
        FErrorFlag = CopyErrorNumber(Status) == cmVerify;
        throw EZipError(TryFormat(Tr("Error comparing file from \"%s\" to \"%s\""),
                            {ZName, QFileInfo(RefFilename).fileName()}),
            ZipStatus(Status), SysText);
    };
    platform::FileStatus status;
    if (const int code = platform::statFile(RefFilename, true, status))
        raise(cmNotFound, FormatSystemError(code));
    // For a directory it is enough that something exists under the name.
    if (pkHeader.IsDir)
        return;
    TZipStream reference;
    if (const int code = reference.OpenArchive(RefFilename))
        raise(cmCreate, FormatSystemError(code));
    QString sysError;
    // Without a destination the entry is unpacked only to be compared with the open file, from its
    // first byte on.
    if (const CopyErrorCode result =
            RunEntry(pkHeader, nullptr, &reference, FEncryption.get(), sysError))
        raise(result, {});
}

void TZipRead::CompareToFile(int Index, const QString& RefFilename)
{
    if (Index < 0 || Index >= Count())
        return;
    const TPkHeader& entry = *FileList[size_t(Index)];
    if (entry.IsEncrypted() && !FEncryption)
        RaiseRead(cmDecrypt);
    CompareToFile(entry, RefFilename);
}

TZipReadThread::TZipReadThread(QIODevice& ZStream, const QString& AFileName,
    TEncryption* AEncryption, const TPkHeader& AZipInfo, bool ASuspend, bool ASpeedLimit,
    int ABufSize, QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TUnZipThread(QString(), AFileName, AEncryption, ASuspend, ABufSize, APriority),
      FZStream(ZStream), FZipInfo(AZipInfo), FSpeedLimit(ASpeedLimit)
{
    // Replaces the action that the TUnZipThread constructor has set, so that failures are reported
    // as zip errors.
    FErrFlag = ceActZip;
    SetOnProgress(std::move(AOnProgress));
    SetEncryption(AEncryption);
}

TZipReadThread::TZipReadThread(QIODevice& ZStream, QIODevice* ADest, TEncryption* AEncryption,
    const TPkHeader& AZipInfo, bool ASuspend, bool ASpeedLimit, int ABufSize,
    QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TUnZipThread(QString(), QString(), AEncryption, ASuspend, ABufSize, APriority),
      FZStream(ZStream), FDestStream(ADest), FZipInfo(AZipInfo), FSpeedLimit(ASpeedLimit)
{
    FErrFlag = ceActZip;
    SetOnProgress(std::move(AOnProgress));
    SetEncryption(AEncryption);
}

// This form gets no directory entry: RdLocalHeader makes RunData read the local header from the
// stream and build FZipInfo from it.
TZipReadThread::TZipReadThread(QIODevice& ZStream, QIODevice* ADest, bool ASuspend,
    bool ASpeedLimit, int ABufSize, QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TUnZipThread(QString(), QString(), nullptr, ASuspend, ABufSize, APriority),
      FZStream(ZStream), FDestStream(ADest), RdLocalHeader(true), FSpeedLimit(ASpeedLimit)
{
    FErrFlag = ceActZip;
    SetOnProgress(std::move(AOnProgress));
}

int TZipReadThread::RunData(QIODevice* Dest, QIODevice* Reference)
{
    if (RdLocalHeader) {
        TZipFileInfo local;
        if (!ReadZipLocalHeader(FZStream, local))
            return ceReadFailed;
        FZipInfo = TPkHeader();
        FZipInfo.GpFlag = local.Flag;
        FZipInfo.CompMethod = local.Method;
        FZipInfo.TimeStamp = local.TimeStamp;
        FZipInfo.CRC = local.Crc;
        FZipInfo.CSize = local.CSize;
        FZipInfo.USize = local.USize;
        // Sizes after the data cannot be known before the data.
        if (local.Flag & ZipFlagDataDescriptor)
            return ceActZip | ceZipMethod;
    }
    // Hands the thread's break flag, pause gate and progress route to ReadZipEntryData, which
    // itself needs no thread.
    TWriteHooks hooks;
    if (FOnProgress)
        hooks.OnProgress = [this](TFileAction AAction, qint64 ACount, bool ASpeedLimit) {
            ReportProgress(AAction, ASpeedLimit, ACount);
        };
    hooks.Cancel = [this] { return FUserBreak.load(); };
    hooks.Pause = &FEvent;
    hooks.SpeedLimit = FSpeedLimit;
    hooks.BufSize = int(FBufSize);
    const CopyErrorCode status =
        ReadZipEntryData(FZStream, Dest, FZipInfo, FCrypting, hooks, Reference);
    if (status && Dest)
        CheckSysError(WriteErrorOf(*Dest));
    // Only the low twelve bits are passed on; TerminateWithCode adds the action in FErrFlag.
    return status & 0xFFF;
}

// With a DestName the entry goes through a temporary file that is renamed at the end, much as in
// TZipRead::ExtractToFile, but failures end in a status instead of an exception. Without one the
// data go straight to the given stream. Each path calls TerminateWithCode exactly once, which
// marks the thread as done.
void TZipReadThread::Execute()
{
    if (!DestName.isEmpty()) {
        const QFileInfo target(DestName);
        platform::FileDescriptor fd;
        QString temp;
        if (const int code = platform::createTempFile(target.absolutePath(),
                QLatin1Char('.') + target.fileName() + QLatin1Char('.'), fd, temp)) {
            CheckSysError(code);
            TerminateWithCode(ceCreateFailed);
            return;
        }
        int status = 0;
        {
            TFdWriter writer(fd.get());
            status = RunData(&writer, nullptr);
        }
        if (status == 0) {
            platform::FileStatus old;
            const quint32 mode = platform::statFile(DestName, true, old) == 0 && old.isRegular()
                ? old.permissions() & 07777
                : NewFileMode;
            int code = platform::setPermissions(fd.get(), mode);
            if (code == 0)
                code = platform::syncFile(fd.get());
            if (code == 0)
                code = fd.close();
            if (code != 0) {
                CheckSysError(code);
                status = platform::isDiskFull(code) ? ceDiskFull : ceWriteFailed;
            }
        }
        if (status == 0) {
            SetFileDosTime(temp, FZipInfo.TimeStamp);
            if (const int code = platform::renameFile(temp, DestName)) {
                CheckSysError(code);
                status = ceError | cmRename;
            }
        }
        if (status != 0)
            platform::removeFile(temp);
        TerminateWithCode(status);
        return;
    }
    if (!FDestStream) {
        TerminateWithCode(ceError | cmUndefinedStream);
        return;
    }
    TerminateWithCode(RunData(FDestStream, nullptr));
}

// DestName and FDestStream stand for the reference here, not for a destination: nothing is written
// to either. A given name goes before a given stream. The opened file must live until RunData is
// done, since ref only points to it.
void TZipCompareThread::Execute()
{
    std::unique_ptr<TZipStream> reference;
    QIODevice* ref = FDestStream;
    if (!DestName.isEmpty()) {
        platform::FileStatus status;
        if (platform::statFile(DestName, true, status) != 0) {
            TerminateWithCode(ceSourceNotFound);
            return;
        }
        reference = std::make_unique<TZipStream>();
        if (const int code = reference->OpenArchive(DestName)) {
            CheckSysError(code);
            TerminateWithCode(ceOpenFailed);
            return;
        }
        ref = reference.get();
    }
    if (!ref) {
        TerminateWithCode(ceError | cmUndefinedStream);
        return;
    }
    TerminateWithCode(RunData(nullptr, ref));
}
