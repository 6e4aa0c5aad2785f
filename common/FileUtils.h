#pragma once

// File streams whose errors carry the system error code, file times and attributes, and a
// copy that keeps the source's time and attributes. Error codes are errno values (0 = none).
// Everything here holds no shared state and may run on worker threads.

#include "common/DateTimeTypes.h"
#include "common/SvException.h"
#include "platform/FileIo.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QVariantList>

#include <ctime>
#include <exception>

// The attribute word, with the values Windows gives its bits. On Linux: read-only = no write
// permission bits; hidden = a name starting with "."; reparse point = symbolic link; the
// whole word is also kept in the extended attribute user.DOSATTRIB where the file system
// allows, so that archive and system survive a round trip.
constexpr quint32 FILE_ATTRIBUTE_READONLY = 0x1;
constexpr quint32 FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr quint32 FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr quint32 FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr quint32 FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr quint32 FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr quint32 FILE_ATTRIBUTE_REPARSE_POINT = 0x400;

// The three times of a file, as the copy engine carries them from source to target.
struct TFileTimestamps {
    bool Valid = false;
    TFileTime CreationTime = 0;  // UTC
    TFileTime LastAccessTime = 0;
    TFileTime LastWriteTime = 0;

    void Reset();
    // Valid; the creation time from CTime, last access and last write from MTime (both
    // local date-times, converted to UTC).
    void SetTimeStamps(TDateTime CTime, TDateTime MTime);
};

// Open modes of TExtFileStream: an access mode or'ed with a share mode, or fmCreate.
constexpr quint32 fmCreate = 0xFF00;
constexpr quint32 fmOpenRead = 0x0;
constexpr quint32 fmOpenWrite = 0x1;
constexpr quint32 fmOpenReadWrite = 0x2;
constexpr quint32 fmShareCompat = 0x0;
constexpr quint32 fmShareExclusive = 0x10;
constexpr quint32 fmShareDenyWrite = 0x20;
constexpr quint32 fmShareDenyRead = 0x30;
constexpr quint32 fmShareDenyNone = 0x40;

// Error of a file operation: a message for the user and the system error code.
class EExtFileStreamError : public ESvException {
public:
    EExtFileStreamError(const QString& Msg, int FError);
    // Pattern (already translated) formatted with Args.
    static EExtFileStreamError CreateResFmt(
        const QString& Pattern, const QVariantList& Args, int FError);

    int ErrorCode = 0;  // SysCode(), as the copy routines read it
};

// Raised by CopyFileKeepTimes.
class ECopyError : public EExtFileStreamError {
public:
    using EExtFileStreamError::EExtFileStreamError;
};

// A file opened on a descriptor, read and written without buffering. Only the constructor
// throws; Read and Write return error codes; the QIODevice calls return -1/false and leave
// the code in LastError().
//
// Share modes become advisory flock locks (fmShareDenyNone: none; fmShareDenyWrite: shared
// when only reading, else exclusive; every other mode: exclusive). They bind only programs
// that lock too: Linux enforces no share modes. A lock held elsewhere fails the open with
// EBUSY.
class TExtFileStream : public QIODevice {
    Q_OBJECT
public:
    // With fmCreate the file is created or truncated with mode 0666 (less the umask), or
    // Rights; otherwise it is opened with Mode.
    TExtFileStream(const QString& AFileName, quint32 Mode);
    TExtFileStream(const QString& AFileName, quint32 Mode, quint32 Rights);
    ~TExtFileStream() override;

    // Reads until Count bytes or the end of the file; ReadCount is what was read.
    int Read(void* Buffer, qint64 Count, qint64& ReadCount);
    // Writes all Count bytes; WriteCount is what was written before a failure.
    int Write(const void* Buffer, qint64 Count, qint64& WriteCount);
    int SetSize(qint64 NewSize);
    int Handle() const { return m_fd.get(); }
    const QString& FileName() const { return FFileName; }
    int LastError() const { return m_lastError; }

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;
    void close() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    void Open(quint32 Mode, quint32 Rights);
    void SyncPosition();

    QString FFileName;
    platform::FileDescriptor m_fd;
    int m_lastError = 0;
};

// What ReadFileAttributes finds.
struct TFileAttributeData {
    quint32 Attributes = 0;
    TFileTime CreationTime = 0;  // 0 when the file system does not keep it
    TFileTime LastAccessTime = 0;
    TFileTime LastWriteTime = 0;
    qint64 FileSize = 0;
};

// Attributes, times and size of Path. A symbolic link gives its own data, or with
// FollowLink its target's. Without FileWord the stored attribute word of anything but a
// folder is not read: its attributes are what its status tells. Returns 0 or the error code.
int ReadFileAttributes(
    const QString& Path, TFileAttributeData& Data, bool FollowLink, bool FileWord = true);
// What ReadFileAttributes gives for an entry of that Status (a symbolic link: the link's
// own), stored word Stored (Present: one is stored) and path Path, for a caller that has the
// status at hand already.
void AttributeDataFromStatus(const platform::FileStatus& Status, quint32 Stored, bool Present,
    const QString& Path, TFileAttributeData& Data);
// Sets Attributes on Path (following links): read-only clears every write permission bit,
// its absence gives the owner write permission back; the word is kept in user.DOSATTRIB.
// Hidden, directory and reparse point cannot be set by it. Returns 0 or the error code.
int WriteFileAttributes(const QString& Path, quint32 Attributes);
// The same for a new file Fd of mode Mode, not yet named Path (a temporary file that will
// take that name), without looking it up: the permissions change only where the word asks
// for it, and the word is stored only where Mode and the name would not give it anyway.
int WriteNewFileAttributes(int Fd, quint32 Mode, const QString& Path, quint32 Attributes);

// The stored target of the symbolic link Path (a relative target stays relative).
bool ReadReparseTarget(const QString& Path, QString& Target);
// The path of an open descriptor as the kernel knows it.
bool FinalPathFromHandle(int Handle, QString& Path);
// Paths here carry no device part: the path is returned as it is.
QString DevicePathToDrivePath(const QString& DevicePath);

// Conversions. File times hold UTC; TDateTime values made from them hold UTC calendar fields.
constexpr qint64 FileTimeUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
constexpr TFileTime FileTimeTicksPerSecond = 10000000;
constexpr TFileTime FileTimeTicksPerDay = FileTimeTicksPerSecond * 86400;

// False (and FileTime 0) for a time before 1601.
bool TimespecToFileTime(const std::timespec& Time, TFileTime& FileTime);
std::timespec FileTimeToTimespec(TFileTime FileTime);
// 0 for an invalid time or one before 1601; milliseconds are kept.
TFileTime QDateTimeToFileTime(const QDateTime& Time);
QDateTime FileTimeToQDateTime(TFileTime FileTime);  // in UTC
// The calendar fields of Time, as they stand in its own time zone.
TDateTime QDateTimeToDateTime(const QDateTime& Time);
// The calendar fields of DateTime in the zone Spec; invalid when out of range.
QDateTime DateTimeToQDateTime(TDateTime DateTime, Qt::TimeSpec Spec = Qt::UTC);
TFileTime CurrentFileTime();

// The file time as TDateTime, to the millisecond; False and the current (UTC) time when it
// lies beyond 9999. Neither this nor the next converts between zones.
bool FileTimeToDateTimeSafe(TFileTime FileTime, TDateTime& DateTime);
// The calendar fields of DateTime as a file time; 0 when it lies before 1601 or after 9999.
TFileTime DateTimeToFileTimeRaw(TDateTime DateTime);

// The last-write time of Path (following links); 0 on failure.
TFileTime GetFileWriteTime(const QString& Path);
// Sets only the last-write time (following links). With Check, a time that cannot be
// converted or lies more than one day ahead of now is replaced by now (both in UTC).
int SetFileWriteTime(const QString& Path, TFileTime Time, bool Check);

// True when Folder has no entries besides "." and ".."; False when it cannot be read.
bool IsDirEmpty(const QString& Folder);

// Copies Source to Dest, giving the copy the source's last-write time and attributes
// (Attr, or the source's when Attr is negative) and its permission bits. The data goes to a
// temporary file beside Dest, which replaces Dest only when everything succeeded: a failure
// leaves Dest as it was and no partial file. Nothing happens when both name the same file
// (same text, or the same device and inode). Raises ECopyError.
void CopyFileKeepTimes(
    const QString& Source, const QString& Dest, int Attr = -1, int BufSize = 0x40000);

// ---------------------------------------------------------------------------------------
// File-system layer of the copy engine. Routines return 0 or an errno unless said
// otherwise; none throws. TDateTime values hold local time unless said otherwise; Unix times
// count seconds since 1970-01-01 UTC; DOS date-times hold local time, the time in the low 16
// bits and the date in the high 16 bits. Local time is the zone of TZ at the moment of the
// call.

constexpr TDateTime UnixDateDelta = 25569;  // 1970-01-01 as TDateTime

// A directory search: FindFirst fills it with the first entry that matches, FindNext with
// the next one. The pattern's last element may hold "*" and "?" and matches names exactly
// (case counts). Entries that are hidden, system files or folders are found only when Attr
// asks for that kind; "." and ".." are never found. No match left gives ENOENT.
struct TSearchRec {
    TDateTime TimeStamp = 0;  // last write, local
    qint64 Size = 0;
    quint32 Attr = 0;
    QString Name;
    quint32 ExcludeAttr = 0;
    TFileAttributeData FindData;  // the three times in UTC, as the entry holds them

    // The search in progress.
    QString FFolder;
    QString FPattern;
    QStringList FNames;
    qsizetype FIndex = 0;
    bool FFileWords = true;
    // The names of the folder whose bytes are not valid UTF-8, escaped (platform::escapedName):
    // a search that does not carry them does not find them; the scan reports them.
    QStringList Unusable;
};
constexpr quint32 faAnyFile = 0x1FF;
// FileWords false, for a search that excludes nothing (faAnyFile) and uses only the
// attributes of the folders it finds: the stored attribute words of files are not read.
// CarryStrayNames: names that are not valid UTF-8 are found too, as platform::carriedName
// gives them (platform turns them back into the same bytes); Unusable stays empty.
int FindFirst(const QString& Path, quint32 Attr, TSearchRec& F, bool FileWords = true,
    bool CarryStrayNames = false);
int FindNext(TSearchRec& F);
void FindClose(TSearchRec& F);

// The last-write time of Name as local date-time; 0 when it cannot be read.
TDateTime FileAgeDT(const QString& Name, bool FollowLink = true);
// Sets only the last-write time, from a local date-time; a link itself gets it.
int SetFileWriteDateTime(const QString& Name, TDateTime DateTime);
// The record's time stamp as last-write time, then its attribute bits added (links
// followed). 0; a positive value is the time stamp's error, a negative one the negated
// attribute error.
int SetFileTimeAndAttr(const QString& Name, const TSearchRec& SearchRec);
// The three times of a directory entry; Valid is set.
void TimestampsFromFindData(const TFileAttributeData& FindData, TFileTimestamps& Timestamps);

// Sets the times of Name from Timestamps. An invalid record gives all of them the current
// time; with CheckTime, a time that cannot be converted or lies more than one day ahead is
// replaced by the current time. With FollowLink a link's target gets the times, else the
// link itself. SetAll sets last-access and last-write time, otherwise only the last-write
// time. The creation time cannot be set on Linux: it is left as it is.
int SetFileTimestamps(const QString& Name, const TFileTimestamps& Timestamps, bool CheckTime,
    bool FollowLink, bool SetAll);
// The times SetFileTimestamps would set, for a writer that sets them itself (on a file not yet
// renamed into place).
void TimestampsToSet(const TFileTimestamps& Timestamps, bool CheckTime, std::timespec& AccessTime,
    std::timespec& WriteTime);

// UTC file time to local date-time; False when it lies beyond what a date-time can hold.
bool FileTimeToLocalDateTime(TFileTime FileTime, TDateTime& DateTime);
// Local date-time to UTC file time, with the zone's offset on that date: an hour that
// occurs twice (autumn) gives its earlier moment, an hour that is skipped (spring) is read
// with the offset before the change. 0 when it does not convert.
TFileTime LocalDateTimeToFileTime(TDateTime DateTime);
// The DOS date-time's fields as date-time (no zone change); 1980-01-01 when it is no valid
// date and time.
TDateTime FileDateToDateTimeSafe(quint32 DosDateTime);
// True when the DOS value holds a valid date and time.
bool IsValidDosDateTime(quint32 DosDateTime);
// round((DateTime - 25569) * 86400), the date-time taken as it is.
qint64 DateTimeToUnixTime(TDateTime DateTime);
TDateTime UnixTimeToDateTime(qint64 Seconds);
// The local DOS date-time as Unix time; 0 when it does not convert.
qint64 DosTimeToUnixTime(quint32 DosDateTime);
// Rounded to whole seconds.
qint64 FileTimeToUnixTime(TFileTime FileTime);
// 0 for a time before 1601.
TFileTime UnixTimeToFileTime(qint64 Seconds);

// True when Folder exists (links followed) and is a folder; DateTime is then its last-write
// time as local date-time.
bool GetFolderLocalTime(const QString& Folder, TDateTime& DateTime);
TDateTime DirectoryAge(const QString& Folder);
// Sets the last-write time from a local DOS date-time; an invalid value gives EINVAL.
int SetFileDosTime(const QString& Name, quint32 DosDateTime, bool FollowLink = true);
// Sets the last-write time from a file time that holds local time.
int SetFileLocalTime(const QString& Name, TFileTime LocalFileTime, bool FollowLink = true);

// The attribute word of Name or -1 (missing or unreadable).
int FileGetAttr(const QString& Name, bool FollowLink = true);
// Sets the attribute word (see WriteFileAttributes). A link itself has no attributes of its
// own on Linux: without FollowLink a link gives ENOTSUP.
int FileSetAttr(const QString& Name, quint32 Attr, bool FollowLink = true);
// Adds (or with Clear removes) Bits. A missing file gives ENOENT; no change needed gives 0.
int ChangeFileAttr(const QString& Name, quint32 Bits, bool Clear, bool FollowLink = true);
// The size (links followed); 0 on error.
qint64 GetFileSize64(const QString& Name);
// Name itself is a symbolic link.
bool IsReparsePoint(const QString& Name);

// Copies the data of Source to Dest through a temporary file beside Dest that replaces it
// only when complete, so that a failure leaves Dest as it was and no partial file. The copy
// gets Source's permission bits; times and attributes are the caller's. Two names of the
// same file (same device and inode) give 0 without copying.
int CopyFileBuffered(const QString& Source, const QString& Dest, int BufferSize = 0x40000);
// Copies the named data streams (the extended attributes "user.*", except the stored
// attribute word) of Source to Dest. None on Source gives 0; a Dest that cannot keep them
// gives ENOTSUP.
int CopyAlternateStreams(const QString& Source, const QString& Dest);
// Copies the permission bits and POSIX ACLs of Source to Dest (platform::copyAccessControl).
int CopyFileDacl(const QString& Source, const QString& Dest);

// True when an entry of Folder has the extension Ext (without period; compared ignoring
// case).
bool DirHasFilesWithExt(const QString& Folder, const QString& Ext);
// Deletes everything below Folder and, with DeleteRoot, Folder itself. Links are removed,
// never followed. A missing Folder is nothing to do. True when nothing failed.
bool DeleteDirectory(const QString& Folder, bool DeleteRoot);
