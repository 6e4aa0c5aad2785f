/*
 * Offers file streams, attributes, times, searches, copies and folder removal over POSIX calls, in
 * Windows terms: attribute words, TFileTime ticks counted from 1601 and TDateTime days. The
 * platform helpers report errno codes, which most functions hand on, while the stream constructors
 * and CopyFileKeepTimes raise. Attributes are put together from the mode bits, the name and a
 * stored word. Time conversions meet in TFileTime, and the zone rules are applied in
 * LocalFieldsToUnix and UnixToLocalFields. Copies fill a temporary file that takes the target's
 * place on commit. A search starts with FindFirst, goes on with FindNext and gives up its list in
 * FindClose.
 */
#include "common/FileUtils.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "platform/Acl.h"
#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr qint64 MSecsPerDay = 86400000;
// Days from 1601-01-01 to 1899-12-30, the zero of TDateTime.
constexpr qint64 FileTimeToDateTimeDays = 109205;
// 9999-12-31 is the last day a TDateTime may hold.
constexpr qint64 MaxDateTimeDays = 2958465;
// The write permission of owner, group and others together; a file counts as read-only when none
// of the three is set.
constexpr quint32 WriteBits = 0222;
// Bits worked out from the file's status on each read. AttributeDataFromStatus drops them from the
// stored word, so an outdated copy there cannot contradict the file itself.
constexpr quint32 DerivedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY
    | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL;

// Pattern is translated by the caller, so that the texts can be extracted.
[[noreturn]] void RaiseCopyError(const QString& Pattern, const QString& FileName, int Code)
{
    // Leaves by exception in every case. The callers rely on that: they go on without a return,
    // and the switch in CopyFileKeepTimes has no break after its error cases.
    throw ECopyError(TryFormat(Pattern, {FileName}), Code);
}

// The last name in a path, with trailing slashes ignored: "/a/b/" gives "b", "b" gives "b" and "/"
// gives an empty string, because the loop keeps a lone slash.
QString LastElement(const QString& Path)
{
    QString path = Path;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The permission bits that an attribute word asks for, starting from Permissions.
quint32 PermissionsForAttributes(quint32 Permissions, quint32 Attributes)
{
    // Read-only takes the write bit from everybody: 0664 becomes 0444.
    if (Attributes & FILE_ATTRIBUTE_READONLY)
        return Permissions & ~WriteBits;
    // Only a file that nobody may write gains a bit, and only for the owner: 0444 becomes 0644,
    // while 0464 stays as it is because the group may write already.
    if (!(Permissions & WriteBits))
        return Permissions | 0200;
    return Permissions;
}

// Swaps a time for the current one when it has no TDateTime form or lies more than a day ahead.
// The day of tolerance lets through times from clocks that run somewhat fast.
TFileTime CheckedWriteTime(TFileTime Time)
{
    const TFileTime now = CurrentFileTime();
    TDateTime unused;
    if (!FileTimeToDateTimeSafe(Time, unused) || Time > now + FileTimeTicksPerDay)
        return now;
    return Time;
}

// Where a copy to Dest writes: a link to a file is written through, as an open for writing
// would; a dangling link is replaced. SameFile when Dest names Source's file already.
int ResolveCopyTarget(
    const QString& Dest, const platform::FileStatus* Source, QString& Target, bool& SameFile)
{
    // Target and SameFile get their defaults first, so the early return for a Dest without a
    // status leaves a plain "write to Dest". If the path is really unusable, creating the
    // temporary file reports it.
    Target = Dest;
    SameFile = false;
    platform::FileStatus dest;
    if (platform::statFile(Dest, false, dest) != 0)
        return 0;
    platform::FileStatus final;
    // The second status call succeeds only when the link leads somewhere. Otherwise dest still
    // describes the link, Target stays Dest, and the commit replaces the link itself.
    if (dest.isSymLink() && platform::statFile(Dest, true, final) == 0) {
        Target = QFileInfo(Dest).canonicalFilePath();
        dest = final;
    }
    // The same file under another name: copying would truncate the source.
    if (Source && !dest.isSymLink() && dest.isSameFile(*Source)) {
        SameFile = true;
        return 0;
    }
    return dest.isDirectory() ? EISDIR : 0;
}

// The step CopyToTempFile was in when it stopped. A bare error code does not tell whether source
// or destination failed, and CopyFileKeepTimes needs that to choose its message.
enum class CopyStage { Create, Read, Write };

// Copies everything Input holds into a new temporary file for Target, which goes again
// unless the caller commits it.
int CopyToTempFile(
    int Input, const QString& Target, int BufSize, platform::AtomicFile& Temp, CopyStage& Stage)
{
    // Stage is set before each step, so on a failure it names the step the returned code belongs
    // to.
    Stage = CopyStage::Create;
    int code = Temp.create(
        Target, platform::AtomicFile::Links::Replace, platform::AtomicFile::Temporary::Unnamed);
    if (code != 0)
        return code;
    // Zero or a negative size asks for the default of 256 KiB; a buffer of no bytes would make the
    // first read look like the end of the input.
    if (BufSize <= 0)
        BufSize = 0x40000;
    std::vector<char> buffer(static_cast<size_t>(BufSize));
    for (;;) {
        qint64 got = 0;
        Stage = CopyStage::Read;
        // Zero bytes without an error is the end of the input and the only way to leave the loop
        // with 0. When a read fails, bytes it delivered before the error are not written, since
        // the whole copy is given up.
        code = platform::readFully(Input, buffer.data(), BufSize, got);
        if (code != 0 || got == 0)
            return code;
        qint64 put = 0;
        Stage = CopyStage::Write;
        code = platform::writeFully(Temp.fd(), buffer.data(), got, put);
        if (code != 0)
            return code;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Errors

EExtFileStreamError::EExtFileStreamError(const QString& Msg, int FError)
    : ESvException(Msg, FError), ErrorCode(FError)
{
}

// The text comes from TryFormat, which does not raise, so a faulty translated pattern spoils only
// the message and FError still reaches the handler.
EExtFileStreamError EExtFileStreamError::CreateResFmt(
    const QString& Pattern, const QVariantList& Args, int FError)
{
    return EExtFileStreamError(TryFormat(Pattern, Args), FError);
}

// ---------------------------------------------------------------------------------------
// Stream

TExtFileStream::TExtFileStream(const QString& AFileName, quint32 Mode) : FFileName(AFileName)
{
    Open(Mode, 0666);
}

TExtFileStream::TExtFileStream(const QString& AFileName, quint32 Mode, quint32 Rights)
    : FFileName(AFileName)
{
    Open(Mode, Rights);
}

TExtFileStream::~TExtFileStream()
{
    // Qualified because virtual dispatch in a destructor stops at this class anyway; an override
    // in a derived class is no longer reachable here.
    TExtFileStream::close();
}

void TExtFileStream::Open(quint32 Mode, quint32 Rights)
{
    using platform::FileAccess;
    using platform::FileLock;
    // A high byte of 0xFF asks for creation. The low byte then holds only sharing bits, or 0xFF
    // for "none given", which means exclusive: 0xFFFF creates a file that is locked exclusively. A
    // created file is opened for reading and writing whatever the low bits say.
    const bool create = (Mode & 0xFF00) == 0xFF00;
    const quint32 share = create && (Mode & 0xFF) == 0xFF ? fmShareExclusive : (Mode & 0xF0);
    FileAccess access = FileAccess::ReadWrite;
    if (!create) {
        if ((Mode & 3) == fmOpenRead)
            access = FileAccess::Read;
        else if ((Mode & 3) == fmOpenWrite)
            access = FileAccess::Write;
    }
    // Exclusive is the fallback. Denying writers becomes a shared lock only for a reader, so that
    // several readers can coexist; a writer asking for the same gets the exclusive lock.
    FileLock lock = FileLock::Exclusive;
    if (share == fmShareDenyNone)
        lock = FileLock::None;
    else if (share == fmShareDenyWrite && access == FileAccess::Read)
        lock = FileLock::Shared;

    int code = platform::openFile(FFileName, access, create, Rights, m_fd);
    if (code == 0) {
        code = platform::lockFile(m_fd.get(), lock);
        // Without the lock the descriptor must not stay usable, so it is closed before the error
        // is raised.
        if (code != 0)
            m_fd.close();
    }
    if (code != 0) {
        // Both patterns take the same two arguments in the same order, the full path and the
        // system's text; translations have to keep both specifiers.
        const QString pattern =
            create ? Tr("Cannot create file \"%s\". %s") : Tr("Cannot open file \"%s\". %s");
        throw EExtFileStreamError::CreateResFmt(
            pattern, {ExpandIfRelative(FFileName), platform::systemErrorText(code)}, code);
    }
    // Read, Write and SetSize work on the descriptor directly. A buffer inside QIODevice would
    // hold data they know nothing of, so reads and writes could come out of order.
    OpenMode openMode = QIODevice::Unbuffered;
    if (access != FileAccess::Write)
        openMode |= QIODevice::ReadOnly;
    if (access != FileAccess::Read)
        openMode |= QIODevice::WriteOnly;
    QIODevice::open(openMode);
}

int TExtFileStream::Read(void* Buffer, qint64 Count, qint64& ReadCount)
{
    const int code = platform::readFully(m_fd.get(), Buffer, Count, ReadCount);
    // Done after a failure too, because part of the data may have been transferred and the
    // descriptor moved. The same holds in Write.
    SyncPosition();
    return code;
}

int TExtFileStream::Write(const void* Buffer, qint64 Count, qint64& WriteCount)
{
    const int code = platform::writeFully(m_fd.get(), Buffer, Count, WriteCount);
    SyncPosition();
    return code;
}

int TExtFileStream::SetSize(qint64 NewSize)
{
    return platform::resizeFile(m_fd.get(), NewSize);
}

// Read and Write move the descriptor behind QIODevice's back: tell it where it stands.
void TExtFileStream::SyncPosition()
{
    // A seek by 0 from the current place only asks for the position. The base class's seek is then
    // called by name, since the override here would move the descriptor again.
    qint64 position = 0;
    if (isOpen() && platform::seekFile(m_fd.get(), 0, SEEK_CUR, position) == 0)
        QIODevice::seek(position);
}

// Asks the descriptor each time, so growth through Write or SetSize shows at once. A closed stream
// or a failed status call gives 0.
qint64 TExtFileStream::size() const
{
    platform::FileStatus status;
    if (!m_fd.isValid() || platform::statDescriptor(m_fd.get(), status) != 0)
        return 0;
    return status.size;
}

bool TExtFileStream::seek(qint64 pos)
{
    qint64 position = 0;
    // The descriptor moves first; if that fails, QIODevice keeps its old position and the two
    // still agree.
    m_lastError = platform::seekFile(m_fd.get(), pos, SEEK_SET, position);
    if (m_lastError != 0) {
        setErrorString(platform::systemErrorText(m_lastError));
        return false;
    }
    return QIODevice::seek(pos);
}

void TExtFileStream::close()
{
    // QIODevice closes first, so whatever reacts to its aboutToClose signal still finds the
    // descriptor open. The test makes a second call harmless, as when the destructor follows an
    // explicit close.
    if (isOpen())
        QIODevice::close();
    m_fd.close();
}

qint64 TExtFileStream::readData(char* data, qint64 maxSize)
{
    qint64 done = 0;
    m_lastError = platform::readFully(m_fd.get(), data, maxSize, done);
    if (m_lastError != 0) {
        setErrorString(platform::systemErrorText(m_lastError));
        // Bytes that arrived before the error are still handed over, with the error kept in
        // m_lastError; -1 is returned only when there were none.
        return done > 0 ? done : -1;
    }
    return done;
}

qint64 TExtFileStream::writeData(const char* data, qint64 maxSize)
{
    qint64 done = 0;
    m_lastError = platform::writeFully(m_fd.get(), data, maxSize, done);
    if (m_lastError != 0) {
        setErrorString(platform::systemErrorText(m_lastError));
        // Unlike in readData, a partial success is reported as a plain failure, so the caller does
        // not learn how many bytes went out.
        return -1;
    }
    return done;
}

// ---------------------------------------------------------------------------------------
// Attributes

namespace {

// A dot file counts as hidden; its name says so without a stored word.
quint32 HiddenByName(const QString& Path)
{
    const QString name = LastElement(Path);
    return name.startsWith(QLatin1Char('.')) && NotDotDir(name) ? FILE_ATTRIBUTE_HIDDEN : 0;
}

}  // namespace

int ReadFileAttributes(
    const QString& Path, TFileAttributeData& Data, bool FollowLink, bool FileWord)
{
    platform::FileStatus status;
    // The entry itself is looked at first, without following, because the link bit and the choice
    // below depend on it.
    int code = platform::statFile(Path, false, status);
    if (code != 0)
        return code;
    bool link = status.isSymLink();
    QString target;
    if (link && FollowLink && ReadReparseTarget(Path, target)) {
        // The kernel resolves a relative target against the link's folder.
        code = platform::statFile(Path, true, status);
        // A link whose target is missing ends here with the target's error, although the link
        // itself exists. Without FollowLink the same path succeeds and describes the link.
        if (code != 0)
            return code;
        link = false;
    }
    quint32 stored = 0;
    bool present = false;
    // Folders always have their stored word read; for files it costs an extra lookup and happens
    // only when FileWord asks for it. The result code is not used: stored and present start out as
    // "no word".
    if (FileWord || status.isDirectory())
        platform::readDosAttributes(Path, !link, stored, present);
    // Path is the name as given, even when a link was followed, so a link called ".x" counts as
    // hidden whatever its target is called.
    AttributeDataFromStatus(status, stored, present, Path, Data);
    return 0;
}

void AttributeDataFromStatus(const platform::FileStatus& Status, quint32 Stored, bool Present,
    const QString& Path, TFileAttributeData& Data)
{
    // For example, a stored word of hidden and read-only on a file with mode 0644 leaves only
    // hidden: the mode decides about read-only.
    quint32 attributes = Present ? Stored & ~DerivedAttributes : 0;
    if (!(Status.permissions() & WriteBits))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (Status.isDirectory())
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (Status.isSymLink())
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    attributes |= HiddenByName(Path);
    // The normal bit stands for "nothing else applies" and is therefore set only when no other bit
    // is.
    if (attributes == 0)
        attributes = FILE_ATTRIBUTE_NORMAL;

    // Clearing everything first leaves CreationTime at 0 on file systems that record no birth
    // time.
    Data = TFileAttributeData();
    Data.Attributes = attributes;
    if (Status.hasBirthTime)
        TimespecToFileTime(Status.birthTime, Data.CreationTime);
    TimespecToFileTime(Status.accessTime, Data.LastAccessTime);
    TimespecToFileTime(Status.writeTime, Data.LastWriteTime);
    Data.FileSize = Status.isDirectory() ? 0 : Status.size;
}

int WriteFileAttributes(const QString& Path, quint32 Attributes)
{
    platform::FileStatus status;
    int code = platform::statFile(Path, true, status);
    if (code != 0)
        return code;
    const quint32 permissions = PermissionsForAttributes(status.permissions(), Attributes);
    // The mode is touched only when it would change. If that fails the stored word is not written
    // either, and the code goes back to the caller.
    if (permissions != status.permissions()) {
        code = platform::setPermissions(Path, permissions);
        if (code != 0)
            return code;
    }
    return platform::writeDosAttributes(Path, Attributes);
}

int WriteNewFileAttributes(int Fd, quint32 Mode, const QString& Path, quint32 Attributes)
{
    // Mode may carry the file type bits of a status; the mask keeps the permission bits so that
    // the comparison below sees only those.
    const quint32 permissions = PermissionsForAttributes(Mode & 07777, Attributes);
    if (permissions != (Mode & 07777))
        if (const int code = platform::setPermissions(Fd, permissions))
            return code;
    // A word that the mode and the name give anyway would read back the same without it.
    if ((Attributes & ~(DerivedAttributes | HiddenByName(Path))) == 0)
        return 0;
    return platform::writeDosAttributes(Fd, Attributes);
}

bool ReadReparseTarget(const QString& Path, QString& Target)
{
    platform::FileStatus status;
    if (platform::statFile(Path, false, status) != 0 || !status.isSymLink())
        return false;
    return platform::readSymLink(Path, Target) == 0;
}

bool FinalPathFromHandle(int Handle, QString& Path)
{
    return platform::descriptorPath(Handle, Path) == 0;
}

QString DevicePathToDrivePath(const QString& DevicePath)
{
    return DevicePath;
}

// ---------------------------------------------------------------------------------------
// Times

bool TimespecToFileTime(const std::timespec& Time, TFileTime& FileTime)
{
    // Cleared first, so a caller that ignores the result gets 0 and not an old value.
    FileTime = 0;
    // Moves the count from 1970 to 1601. A time before 1601 is still negative after that and
    // cannot be held in the unsigned TFileTime.
    const qint64 seconds = static_cast<qint64>(Time.tv_sec) + FileTimeUnixEpochSeconds;
    if (seconds < 0 || Time.tv_nsec < 0)
        return false;
    // One tick is 100 ns and the remainder is cut off: 1 s and 250 ns make 10000002 ticks on top
    // of the epoch offset.
    FileTime = static_cast<TFileTime>(seconds) * FileTimeTicksPerSecond
        + static_cast<TFileTime>(Time.tv_nsec) / 100;
    return true;
}

std::timespec FileTimeToTimespec(TFileTime FileTime)
{
    std::timespec result {};
    // Dividing before the epoch is subtracted keeps tv_nsec from going negative, as a timespec
    // requires. Half a second before 1970 becomes tv_sec = -1 and tv_nsec = 500000000.
    result.tv_sec = static_cast<std::time_t>(FileTime / FileTimeTicksPerSecond)
        - static_cast<std::time_t>(FileTimeUnixEpochSeconds);
    result.tv_nsec = static_cast<long>(FileTime % FileTimeTicksPerSecond) * 100;
    return result;
}

TFileTime QDateTimeToFileTime(const QDateTime& Time)
{
    if (!Time.isValid())
        return 0;
    // Works in whole milliseconds, so finer parts are lost. An invalid time and one before 1601
    // both give 0.
    const qint64 msecs = Time.toMSecsSinceEpoch() + FileTimeUnixEpochSeconds * 1000;
    return msecs < 0 ? 0 : static_cast<TFileTime>(msecs) * 10000;
}

QDateTime FileTimeToQDateTime(TFileTime FileTime)
{
    const qint64 msecs = static_cast<qint64>(FileTime / 10000) - FileTimeUnixEpochSeconds * 1000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

// Takes date and time as Time shows them, without any zone conversion. Before the zero day the
// fraction still counts forward from midnight but is subtracted: 1899-12-29 06:00 is day -1 with
// fraction 0.25, giving -1.25.
TDateTime QDateTimeToDateTime(const QDateTime& Time)
{
    static const QDate zero(1899, 12, 30);
    const qint64 days = zero.daysTo(Time.date());
    const double fraction = Time.time().msecsSinceStartOfDay() / double(MSecsPerDay);
    return days < 0 ? days - fraction : days + fraction;
}

QDateTime DateTimeToQDateTime(TDateTime DateTime, Qt::TimeSpec Spec)
{
    if (!std::isfinite(DateTime))
        return QDateTime();
    double whole = std::trunc(DateTime);
    // The absolute value undoes the sign rule of QDateTimeToDateTime: -1.25 splits into day -1 and
    // 0.25, which is 06:00 on 1899-12-29.
    qint64 msecs = std::llround(std::fabs(DateTime - whole) * MSecsPerDay);
    qint64 days = static_cast<qint64>(whole);
    // Rounding may reach a full day: a fraction of 0.999999999999 gives 86400000 ms, which QTime
    // cannot hold, so it becomes midnight of the next day.
    if (msecs >= MSecsPerDay) {
        msecs -= MSecsPerDay;
        ++days;
    }
    const QDate date = QDate(1899, 12, 30).addDays(days);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)), Spec);
}

TFileTime CurrentFileTime()
{
    return QDateTimeToFileTime(QDateTime::currentDateTimeUtc());
}

bool FileTimeToDateTimeSafe(TFileTime FileTime, TDateTime& DateTime)
{
    const qint64 msecs = static_cast<qint64>(FileTime / 10000);
    const qint64 days = msecs / MSecsPerDay - FileTimeToDateTimeDays;
    // A value that is out of range gives the current UTC time and false. DateTime is thus always
    // filled with something usable, and callers that must refuse such a value have to check the
    // result.
    if (FileTime >= 0x8000000000000000ULL || days > MaxDateTimeDays) {
        DateTime = QDateTimeToDateTime(QDateTime::currentDateTimeUtc());
        return false;
    }
    const double fraction = (msecs % MSecsPerDay) / double(MSecsPerDay);
    // No zone is applied. Six hours after the start of 1601 gives day -109205 and fraction 0.25,
    // hence -109205.25.
    DateTime = days < 0 ? days - fraction : days + fraction;
    return true;
}

TFileTime DateTimeToFileTimeRaw(TDateTime DateTime)
{
    if (!std::isfinite(DateTime))
        return 0;
    const double whole = std::trunc(DateTime);
    // The range is checked on the double, because converting one that does not fit into qint64 is
    // undefined. The result 0 stands for "not representable" and is also the value of 1601-01-01
    // itself.
    if (whole < -FileTimeToDateTimeDays || whole > MaxDateTimeDays)
        return 0;
    qint64 days = static_cast<qint64>(whole);
    // The fraction counts forward from midnight on either side of the zero day.
    qint64 msecs = std::llround(std::fabs(DateTime - whole) * MSecsPerDay);
    if (msecs >= MSecsPerDay) {
        msecs -= MSecsPerDay;
        ++days;
    }
    const qint64 total = (days + FileTimeToDateTimeDays) * MSecsPerDay + msecs;
    return total < 0 ? 0 : static_cast<TFileTime>(total) * 10000;
}

TFileTime GetFileWriteTime(const QString& Path)
{
    TFileAttributeData data;
    // Follows links; 0 means that the time could not be read.
    if (ReadFileAttributes(Path, data, true) != 0)
        return 0;
    return data.LastWriteTime;
}

int SetFileWriteTime(const QString& Path, TFileTime Time, bool Check)
{
    if (Check)
        Time = CheckedWriteTime(Time);
    return platform::setWriteTime(Path, FileTimeToTimespec(Time));
}

bool IsDirEmpty(const QString& Folder)
{
    bool empty = false;
    // True only for a folder that was read and found empty; an error counts as not empty.
    return platform::isFolderEmpty(Folder, empty) == 0 && empty;
}

// ---------------------------------------------------------------------------------------
// Copy

void CopyFileKeepTimes(const QString& Source, const QString& Dest, int Attr, int BufSize)
{
    if (Source == Dest)
        return;
    platform::FileStatus source;
    // Only a missing source is reported at this point. After other status errors the code carries
    // on without the same-file test, and opening the source below raises with its own code.
    const int sourceCode = platform::statFile(Source, true, source);
    if (sourceCode == ENOENT || sourceCode == ENOTDIR)
        RaiseCopyError(Tr("File not found: \"%s\""), Source, ENOENT);
    if (Dest.isEmpty())
        RaiseCopyError(Tr("Error creating \"%s\""), Dest, EINVAL);

    QString target;
    bool sameFile = false;
    // Must come before anything is written: it detects that Dest is the source under another name,
    // which ends the copy quietly.
    const int targetCode =
        ResolveCopyTarget(Dest, sourceCode == 0 ? &source : nullptr, target, sameFile);
    if (sameFile)
        return;
    if (targetCode != 0)
        RaiseCopyError(Tr("Error creating \"%s\""), Dest, targetCode);

    std::unique_ptr<TExtFileStream> input;
    try {
        input = std::make_unique<TExtFileStream>(Source, fmOpenRead | fmShareDenyNone);
    } catch (const EExtFileStreamError& error) {
        RaiseCopyError(Tr("Error opening \"%s\""), Source, error.ErrorCode);
    }
    // Time and attributes of what was opened, so that a rename in between cannot mix files.
    platform::FileStatus opened;
    // If the descriptor cannot be queried, the status taken by name before the open has to do.
    if (platform::statDescriptor(input->Handle(), opened) != 0)
        opened = source;
    TFileTime sourceTime = 0;
    TimespecToFileTime(opened.writeTime, sourceTime);
    quint32 attributes = static_cast<quint32>(Attr);
    // A negative Attr means "as the source has them"; if those cannot be read the copy counts as a
    // normal file.
    if (Attr < 0) {
        TFileAttributeData data;
        attributes =
            ReadFileAttributes(Source, data, true) == 0 ? data.Attributes : FILE_ATTRIBUTE_NORMAL;
    }

    platform::AtomicFile temp;
    CopyStage stage = CopyStage::Create;
    int code = CopyToTempFile(input->Handle(), target, BufSize, temp, stage);
    if (code != 0) {
        if (stage == CopyStage::Read)
            RaiseCopyError(Tr("Error reading from \"%s\""), Source, code);
        if (stage == CopyStage::Write)
            RaiseCopyError(Tr("Error writing to \"%s\""), Dest, code);
        RaiseCopyError(Tr("Error creating \"%s\""), Dest, code);
    }
    input.reset();

    // The copy carries the source's mode, narrowed or widened by the attributes it gets.
    code = platform::writeDosAttributes(temp.fd(), attributes);
    if (code != 0)
        RaiseCopyError(Tr("Error setting attributes of \"%s\""), Dest, code);
    platform::AtomicFile::Commit commit;
    commit.mode = platform::AtomicFile::Mode::Given;
    // The mask leaves out the set-user-ID, set-group-ID and sticky bits. A source of 0755 copied
    // with the read-only attribute becomes 0555; a 0444 source copied without it becomes 0644.
    commit.givenMode = PermissionsForAttributes(opened.permissions() & 0777, attributes);
    // A source dated more than a day ahead gives a copy with the current time.
    commit.writeTime = FileTimeToTimespec(CheckedWriteTime(sourceTime));
    commit.durable = true;
    code = temp.commit(commit);
    // The step that failed selects the message, as CopyStage does for the transfer. Until the
    // rename has happened the old content of the target is still in place.
    switch (temp.failedStep()) {
    case platform::AtomicFile::Step::None:
        break;
    case platform::AtomicFile::Step::Mode:
        RaiseCopyError(Tr("Error setting attributes of \"%s\""), Dest, code);
    case platform::AtomicFile::Step::Times:
        RaiseCopyError(Tr("Error setting timestamps of \"%s\""), Dest, code);
    case platform::AtomicFile::Step::Rename:
    case platform::AtomicFile::Step::Create:
        RaiseCopyError(Tr("Error creating \"%s\""), Dest, code);
    default:
        RaiseCopyError(Tr("Error writing to \"%s\""), Dest, code);
    }
}

// ---------------------------------------------------------------------------------------
// Local time

namespace {

// Entries with one of these attributes turn up in a search only when the caller's Attr names it.
constexpr quint32 SpecialSearchAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
constexpr TDateTime DosZeroDate = 29221;  // 1980-01-01

// mktime of the fields with the given daylight-saving flag; Exact when the result shows
// exactly these fields with that flag, that is, when the local time exists that way.
bool TryMakeTime(const std::tm& Fields, int IsDst, qint64& Seconds, bool& Exact)
{
    std::tm value = Fields;
    value.tm_isdst = IsDst;
    value.tm_wday = -1;  // mktime sets it on success: -1 alone is a valid result
    const std::time_t result = std::mktime(&value);
    // The value -1 is also the valid second before 1970. The weekday preset to -1 tells them
    // apart: mktime overwrites it only when it succeeds.
    if (result == static_cast<std::time_t>(-1) && value.tm_wday < 0)
        return false;
    Seconds = static_cast<qint64>(result);
    std::tm back {};
    // mktime shifts fields that do not exist instead of failing: 02:30 in a skipped hour comes
    // back as another hour. Converting the result back and comparing field by field exposes that.
    // With a negative IsDst any flag is accepted.
    Exact = localtime_r(&result, &back) && back.tm_year == Fields.tm_year
        && back.tm_mon == Fields.tm_mon && back.tm_mday == Fields.tm_mday
        && back.tm_hour == Fields.tm_hour && back.tm_min == Fields.tm_min
        && back.tm_sec == Fields.tm_sec && (IsDst < 0 || back.tm_isdst == IsDst);
    return true;
}

// Calendar fields of a local time to seconds since 1970 (UTC), with the zone's rules for
// that date. mktime alone answers a repeated hour from state left by earlier calls, so
// both readings are tried: a repeated hour gives its earlier moment, a skipped hour is read
// in the offset before the change (the standard time in spring).
bool LocalFieldsToUnix(const QDate& Date, const QTime& Time, qint64& Seconds)
{
    if (!Date.isValid() || !Time.isValid())
        return false;
    std::tm fields {};
    fields.tm_year = Date.year() - 1900;
    fields.tm_mon = Date.month() - 1;
    fields.tm_mday = Date.day();
    fields.tm_hour = Time.hour();
    fields.tm_min = Time.minute();
    fields.tm_sec = Time.second();
    // TryMakeTime calls localtime_r, which is not required to look at TZ by itself.
    tzset();
    qint64 standard = 0;
    qint64 summer = 0;
    bool standardExact = false;
    bool summerExact = false;
    const bool standardOk = TryMakeTime(fields, 0, standard, standardExact);
    const bool summerOk = TryMakeTime(fields, 1, summer, summerExact);
    // Both readings fit only in a repeated hour. Where the clock goes back from UTC+2 to UTC+1,
    // 02:30 is 00:30 UTC in summer time and 01:30 UTC in standard time; the smaller, 00:30, is
    // taken.
    if (standardOk && standardExact && summerOk && summerExact) {
        Seconds = qMin(standard, summer);
        return true;
    }
    if (summerOk && summerExact) {
        Seconds = summer;
        return true;
    }
    // Covers ordinary standard time and also the skipped hour, so standardExact is deliberately
    // not asked for: 02:30 skipped in a UTC+1 zone becomes 01:30 UTC, which the clock shows as
    // 03:30.
    if (standardOk) {
        Seconds = standard;
        return true;
    }
    bool exact = false;
    // Last resort when neither flag gave a usable time: mktime chooses the flag itself.
    return TryMakeTime(fields, -1, Seconds, exact);
}

// The C library's zone read again only when TZ changed: with TZ unset, tzset() looks at
// /etc/localtime on every call, once per file of a folder scan.
void ZoneSetWhenChanged()
{
    static std::mutex lock;
    static QByteArray last;
    static bool set = false;
    // The "=" tells a TZ that is set but empty from one that is not set; the two select different
    // zones.
    const QByteArray zone = qEnvironmentVariableIsSet("TZ") ? "=" + qgetenv("TZ") : QByteArray();
    const std::lock_guard guard(lock);
    // The flag is needed besides the comparison: last starts out empty, which equals the value for
    // an unset TZ, so the first call would otherwise skip tzset().
    if (set && zone == last)
        return;
    tzset();
    last = zone;
    set = true;
}

// Seconds since 1970 (UTC) to local calendar fields.
bool UnixToLocalFields(qint64 Seconds, QDate& Date, QTime& Time)
{
    const std::time_t value = static_cast<std::time_t>(Seconds);
    std::tm fields {};
    ZoneSetWhenChanged();
    // Fails when the year does not fit into the fields of std::tm.
    if (!localtime_r(&value, &fields))
        return false;
    Date = QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
    // A leap second shows as second 60 in some zones; it counts as the one before.
    Time = QTime(fields.tm_hour, fields.tm_min, qMin(fields.tm_sec, 59));
    return Date.isValid() && Time.isValid();
}

// A local date-time as a UTC timespec.
bool LocalDateTimeToTimespec(TDateTime DateTime, std::timespec& Result)
{
    const TFileTime fileTime = LocalDateTimeToFileTime(DateTime);
    // LocalDateTimeToFileTime reports failure as 0, so a zero result is refused here instead of
    // being set as a date in 1601.
    if (fileTime == 0)
        return false;
    Result = FileTimeToTimespec(fileTime);
    return true;
}

bool DosFields(quint32 Dos, QDate& Date, QTime& Time)
{
    const quint32 time = Dos & 0xFFFF;
    const quint32 date = Dos >> 16;
    // The low word holds hour, minute and half seconds, the high word years since 1980, month and
    // day. 0x58215A0F is 2024-01-01 11:16:30; its second field of 15 stands for 30.
    const int second = int(time & 0x1F) * 2;
    const int minute = int((time >> 5) & 0x3F);
    const int hour = int(time >> 11);
    const int day = int(date & 0x1F);
    const int month = int((date >> 5) & 0xF);
    const int year = int(date >> 9) + 1980;
    // The bit fields can hold more than a calendar allows: a second field of 30 would mean 60, and
    // a zero date word has month 0 and day 0. Those are refused.
    if (second > 59 || minute > 59 || hour > 23 || !QDate::isValid(year, month, day))
        return false;
    Date = QDate(year, month, day);
    Time = QTime(hour, minute, second);
    return true;
}

// Sets the times; following a link whose target is gone sets the link's own times.
int SetTimesOf(
    const QString& Name, const std::timespec* Access, const std::timespec& Write, bool FollowLink)
{
    const int code = platform::setFileTimes(Name, Access, &Write, FollowLink);
    // ENOENT may also mean that Name does not exist at all; only an existing link gets the second
    // attempt.
    if (code == ENOENT && FollowLink && IsReparsePoint(Name))
        return platform::setFileTimes(Name, Access, &Write, false);
    return code;
}

// "*" any run of characters, "?" one character; case counts.
bool WildcardMatch(QStringView Pattern, QStringView Name)
{
    qsizetype p = 0;
    qsizetype n = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (n < Name.size()) {
        if (p < Pattern.size() && (Pattern[p] == QLatin1Char('?') || Pattern[p] == Name[n])) {
            ++p;
            ++n;
        } else if (p < Pattern.size() && Pattern[p] == QLatin1Char('*')) {
            star = p++;
            resume = n;
        } else if (star >= 0) {
            // On a mismatch the last star takes one character more and matching restarts behind
            // it. For "a*bc" and "abbc", the star is first empty and "c" meets the second "b";
            // then the star covers the first "b" and the rest fits.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; stars left over can stand for nothing, anything else in the pattern
    // means no match.
    while (p < Pattern.size() && Pattern[p] == QLatin1Char('*'))
        ++p;
    return p == Pattern.size();
}

int FindMatch(TSearchRec& F)
{
    while (F.FIndex < F.FNames.size()) {
        // The index advances before any test, so a skipped name is not looked at again and the
        // next call resumes behind the last hit.
        const QString name = F.FNames.at(F.FIndex++);
        if (!WildcardMatch(F.FPattern, name))
            continue;
        TFileAttributeData data;
        // Links are described as links. The stored word of a file is read also when something is
        // to be excluded, because its hidden or system bit may exist only there.
        if (ReadFileAttributes(
                JoinPath(F.FFolder, name), data, false, F.FFileWords || F.ExcludeAttr != 0)
            != 0)
            continue;  // gone meanwhile
        if (data.Attributes & F.ExcludeAttr)
            continue;
        // The result fields change only on a hit; when the list runs out they still show the
        // previous entry.
        F.Name = name;
        F.Attr = data.Attributes;
        F.Size = data.FileSize;
        F.FindData = data;
        if (!FileTimeToLocalDateTime(data.LastWriteTime, F.TimeStamp))
            F.TimeStamp = 0;
        return 0;
    }
    // The end of the list, which is how a search loop normally finishes.
    return ENOENT;
}

}  // namespace

bool FileTimeToLocalDateTime(TFileTime FileTime, TDateTime& DateTime)
{
    DateTime = 0;
    TDateTime unused;
    // Refuses values beyond the year 9999, so the conversion to signed milliseconds below cannot
    // overflow.
    if (!FileTimeToDateTimeSafe(FileTime, unused))
        return false;
    const qint64 msecs = static_cast<qint64>(FileTime / 10000) - FileTimeUnixEpochSeconds * 1000;
    // Rounds down also before 1970, where plain division would round towards zero. For -1 ms this
    // gives second -1, and rest becomes 999 ms, in the range 0 to 999 that addMSecs needs here.
    const qint64 seconds = msecs >= 0 ? msecs / 1000 : -((999 - msecs) / 1000);
    QDate date;
    QTime time;
    if (!UnixToLocalFields(seconds, date, time) || date.year() > 9999)
        return false;
    const int rest = int(msecs - seconds * 1000);
    // The fields are local already; marking them UTC keeps Qt from applying zone rules to them a
    // second time.
    DateTime = QDateTimeToDateTime(QDateTime(date, time.addMSecs(rest), Qt::UTC));
    return true;
}

TFileTime LocalDateTimeToFileTime(TDateTime DateTime)
{
    const QDateTime fields = DateTimeToQDateTime(DateTime, Qt::UTC);
    if (!fields.isValid())
        return 0;
    const QTime time = fields.time();
    qint64 seconds = 0;
    // The zone conversion works in whole seconds; the milliseconds are left out here and added to
    // the ticks afterwards.
    if (!LocalFieldsToUnix(
            fields.date(), QTime(time.hour(), time.minute(), time.second()), seconds))
        return 0;
    const qint64 ticks = (seconds + FileTimeUnixEpochSeconds) * 10000000 + time.msec() * 10000;
    return ticks < 0 ? 0 : static_cast<TFileTime>(ticks);
}

bool IsValidDosDateTime(quint32 DosDateTime)
{
    QDate date;
    QTime time;
    return DosFields(DosDateTime, date, time);
}

// The result is in the same local time as the packed value. An invalid value gives 1980-01-01, so
// a caller that must tell the difference has to ask IsValidDosDateTime first.
TDateTime FileDateToDateTimeSafe(quint32 DosDateTime)
{
    QDate date;
    QTime time;
    if (!DosFields(DosDateTime, date, time))
        return DosZeroDate;
    return QDateTimeToDateTime(QDateTime(date, time, Qt::UTC));
}

qint64 DateTimeToUnixTime(TDateTime DateTime)
{
    // Plain arithmetic without a time zone, rounded to the nearest second; UnixTimeToDateTime is
    // its counterpart.
    return std::llround((DateTime - UnixDateDelta) * 86400.0);
}

TDateTime UnixTimeToDateTime(qint64 Seconds)
{
    return Seconds / 86400.0 + UnixDateDelta;
}

qint64 DosTimeToUnixTime(quint32 DosDateTime)
{
    QDate date;
    QTime time;
    qint64 seconds = 0;
    // The packed value is local time and the result UTC. Failure gives 0, the same number as the
    // start of 1970.
    if (!DosFields(DosDateTime, date, time) || !LocalFieldsToUnix(date, time, seconds))
        return 0;
    return seconds;
}

qint64 FileTimeToUnixTime(TFileTime FileTime)
{
    // Adding half a second before the division rounds to the nearest second: 1.5 s after 1970
    // gives 2, whereas FileTimeToTimespec keeps the fraction.
    return static_cast<qint64>((FileTime + FileTimeTicksPerSecond / 2) / FileTimeTicksPerSecond)
        - FileTimeUnixEpochSeconds;
}

TFileTime UnixTimeToFileTime(qint64 Seconds)
{
    if (Seconds < -FileTimeUnixEpochSeconds)
        return 0;
    return static_cast<TFileTime>(Seconds + FileTimeUnixEpochSeconds) * FileTimeTicksPerSecond;
}

// ---------------------------------------------------------------------------------------
// Searches, times and attributes by name

int FindFirst(
    const QString& Path, quint32 Attr, TSearchRec& F, bool FileWords, bool CarryStrayNames)
{
    F = TSearchRec();
    F.FFileWords = FileWords;
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    // "*.txt" searches ".", "/etc" searches "/" for "etc", and "/a/b*" searches "/a" for "b*". A
    // path ending in a slash leaves an empty pattern, which matches no name.
    F.FFolder = slash < 0 ? QStringLiteral(".")
        : slash == 0      ? QStringLiteral("/")
                          : Path.left(slash);
    F.FPattern = Path.mid(slash + 1);
    // The special attributes the caller did not ask for: with Attr = 0, hidden and system entries
    // and folders are all left out.
    F.ExcludeAttr = ~Attr & SpecialSearchAttributes;
    // All names are read at once. Entries created later are not found, and those deleted meanwhile
    // are passed over by FindMatch when their attributes cannot be read.
    const int code = platform::listFolder(F.FFolder, F.FNames, F.Unusable, false,
        CarryStrayNames ? platform::StrayNames::Carried : platform::StrayNames::SetApart);
    if (code != 0) {
        FindClose(F);
        return code;
    }
    return FindMatch(F);
}

int FindNext(TSearchRec& F)
{
    return FindMatch(F);
}

void FindClose(TSearchRec& F)
{
    // With the list empty, a later FindNext returns ENOENT.
    F.FNames.clear();
    F.Unusable.clear();
    F.FIndex = 0;
}

TDateTime FileAgeDT(const QString& Name, bool FollowLink)
{
    TFileAttributeData data;
    TDateTime result = 0;
    if (ReadFileAttributes(Name, data, FollowLink) != 0
        || !FileTimeToLocalDateTime(data.LastWriteTime, result))
        return 0;
    return result;
}

int SetFileWriteDateTime(const QString& Name, TDateTime DateTime)
{
    std::timespec time {};
    // A date without a valid UTC equivalent is refused before the file is touched. The time is
    // then set on Name itself, even if it is a link.
    if (!LocalDateTimeToTimespec(DateTime, time))
        return EINVAL;
    return platform::setFileTimes(Name, nullptr, &time, false);
}

int SetFileTimeAndAttr(const QString& Name, const TSearchRec& SearchRec)
{
    int code = SetFileWriteDateTime(Name, SearchRec.TimeStamp);
    if (code != 0)
        return code;
    code = ChangeFileAttr(Name, SearchRec.Attr, false, true);
    // The sign tells the steps apart: a positive code comes from setting the time, a negative one
    // from the attributes, which are tried only after the time was set.
    return code != 0 ? -code : 0;
}

void TFileTimestamps::Reset()
{
    *this = TFileTimestamps();
}

void TFileTimestamps::SetTimeStamps(TDateTime CTime, TDateTime MTime)
{
    // Both arguments are local time. MTime serves as last access and last write; a date that
    // cannot be converted is stored as 0.
    Valid = true;
    CreationTime = LocalDateTimeToFileTime(CTime);
    LastAccessTime = LocalDateTimeToFileTime(MTime);
    LastWriteTime = LastAccessTime;
}

void TimestampsFromFindData(const TFileAttributeData& FindData, TFileTimestamps& Timestamps)
{
    Timestamps.Valid = true;
    Timestamps.CreationTime = FindData.CreationTime;
    Timestamps.LastAccessTime = FindData.LastAccessTime;
    Timestamps.LastWriteTime = FindData.LastWriteTime;
}

void TimestampsToSet(const TFileTimestamps& Timestamps, bool CheckTime, std::timespec& AccessTime,
    std::timespec& WriteTime)
{
    TFileTime access = Timestamps.LastAccessTime;
    TFileTime write = Timestamps.LastWriteTime;
    // Timestamps that were never filled in mean "now" for both times, whether or not CheckTime is
    // set. Creation time plays no part, since the results are only access and write time.
    if (!Timestamps.Valid) {
        access = write = CurrentFileTime();
    } else if (CheckTime) {
        access = CheckedWriteTime(access);
        write = CheckedWriteTime(write);
    }
    AccessTime = FileTimeToTimespec(access);
    WriteTime = FileTimeToTimespec(write);
}

int SetFileTimestamps(const QString& Name, const TFileTimestamps& Timestamps, bool CheckTime,
    bool FollowLink, bool SetAll)
{
    std::timespec accessTime {};
    std::timespec writeTime {};
    TimestampsToSet(Timestamps, CheckTime, accessTime, writeTime);
    return SetTimesOf(Name, SetAll ? &accessTime : nullptr, writeTime, FollowLink);
}

bool GetFolderLocalTime(const QString& Folder, TDateTime& DateTime)
{
    DateTime = 0;
    platform::FileStatus status;
    TFileTime time = 0;
    if (platform::statFile(Folder, true, status) != 0 || !status.isDirectory()
        || !TimespecToFileTime(status.writeTime, time))
        return false;
    return FileTimeToLocalDateTime(time, DateTime);
}

TDateTime DirectoryAge(const QString& Folder)
{
    TDateTime result = 0;
    return GetFolderLocalTime(Folder, result) ? result : 0;
}

int SetFileDosTime(const QString& Name, quint32 DosDateTime, bool FollowLink)
{
    // Needed before the conversion: FileDateToDateTimeSafe would turn an invalid value into
    // 1980-01-01 and the file would get that date.
    if (!IsValidDosDateTime(DosDateTime))
        return EINVAL;
    // The TFileTime passed on holds the local clock reading, not UTC; SetFileLocalTime applies the
    // zone.
    return SetFileLocalTime(
        Name, DateTimeToFileTimeRaw(FileDateToDateTimeSafe(DosDateTime)), FollowLink);
}

int SetFileLocalTime(const QString& Name, TFileTime LocalFileTime, bool FollowLink)
{
    TDateTime local = 0;
    std::timespec time {};
    // The first call only unpacks the local clock reading, the second converts it to UTC by the
    // zone's rules for that date. Its result must be checked, as on failure local holds the
    // current time.
    if (!FileTimeToDateTimeSafe(LocalFileTime, local) || !LocalDateTimeToTimespec(local, time))
        return EINVAL;
    return SetTimesOf(Name, nullptr, time, FollowLink);
}

int FileGetAttr(const QString& Name, bool FollowLink)
{
    TFileAttributeData data;
    if (ReadFileAttributes(Name, data, FollowLink) != 0)
        return -1;
    return static_cast<int>(data.Attributes);
}

int FileSetAttr(const QString& Name, quint32 Attr, bool FollowLink)
{
    // WriteFileAttributes always works on a link's target, so a request for the link itself is
    // refused instead of changing another file.
    if (!FollowLink && IsReparsePoint(Name))
        return ENOTSUP;
    return WriteFileAttributes(Name, Attr);
}

int ChangeFileAttr(const QString& Name, quint32 Bits, bool Clear, bool FollowLink)
{
    const int current = FileGetAttr(Name, FollowLink);
    // FileGetAttr has only -1 for its failures, so whatever the reason was, ENOENT is returned.
    if (current == -1)
        return ENOENT;
    const quint32 old = static_cast<quint32>(current);
    const quint32 value = Clear ? old & ~Bits : old | Bits;
    // Bits already as wanted cause no write. Clearing read-only on a 0444 file does change the
    // word, and the mode becomes 0644.
    if (value == old)
        return 0;
    return FileSetAttr(Name, value, FollowLink);
}

qint64 GetFileSize64(const QString& Name)
{
    platform::FileStatus status;
    // Follows links; 0 stands for an empty file as well as for a failed status call.
    if (platform::statFile(Name, true, status) != 0)
        return 0;
    return status.size;
}

bool IsReparsePoint(const QString& Name)
{
    platform::FileStatus status;
    return platform::statFile(Name, false, status) == 0 && status.isSymLink();
}

// ---------------------------------------------------------------------------------------
// Copies of data, streams and access control

int CopyFileBuffered(const QString& Source, const QString& Dest, int BufferSize)
{
    platform::FileStatus source;
    int code = platform::statFile(Source, true, source);
    if (code != 0)
        return code;
    if (source.isDirectory())
        return EISDIR;
    if (Dest.isEmpty())
        return ENOENT;
    QString target;
    bool sameFile = false;
    // Returns 0 without copying when Dest is the source under another name, and EISDIR when it is
    // a folder.
    code = ResolveCopyTarget(Dest, &source, target, sameFile);
    if (sameFile || code != 0)
        return code;

    platform::FileDescriptor input;
    code = platform::openFile(Source, platform::FileAccess::Read, false, 0, input);
    if (code != 0)
        return code;
    // The mode is taken from the opened file, not from the earlier status, so a rename in between
    // cannot give the copy another file's permissions.
    platform::FileStatus opened;
    code = platform::statDescriptor(input.get(), opened);
    if (code != 0)
        return code;
    platform::AtomicFile temp;
    CopyStage stage = CopyStage::Create;
    code = CopyToTempFile(input.get(), target, BufferSize, temp, stage);
    if (code != 0)
        return code;
    // No write time and no attribute word are handed over, in contrast to CopyFileKeepTimes; only
    // the permission bits of the source are.
    platform::AtomicFile::Commit commit;
    commit.mode = platform::AtomicFile::Mode::Given;
    commit.givenMode = opened.permissions() & 0777;
    commit.durable = true;
    return temp.commit(commit);
}

int CopyAlternateStreams(const QString& Source, const QString& Dest)
{
    // The attribute word is kept under this name among the user attributes. It is passed over, so
    // Dest keeps the word it has.
    static const QString AttributeWord = QStringLiteral("user.DOSATTRIB");
    QStringList names;
    int code = platform::listUserAttributes(Source, true, names);
    for (const QString& name : std::as_const(names)) {
        // Catches a failed listing as well as an error from the previous round. The first error
        // ends the copying; attributes written before it stay on Dest.
        if (code != 0)
            break;
        if (name == AttributeWord)
            continue;
        QByteArray value;
        code = platform::readAttribute(Source, name, true, value);
        if (code == ENODATA) {
            code = 0;  // removed meanwhile
            continue;
        }
        if (code == 0)
            code = platform::writeAttribute(Dest, name, value);
    }
    return code;
}

int CopyFileDacl(const QString& Source, const QString& Dest)
{
    return platform::copyAccessControl(Source, Dest);
}

bool DirHasFilesWithExt(const QString& Folder, const QString& Ext)
{
    // The extension may be given as "txt" or ".txt"; the comparison ignores case.
    QString ext = Ext;
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    QStringList names;
    QStringList unusable;
    platform::listFolder(Folder, names, unusable);
    // An escaped name keeps its extension when that is valid UTF-8: such a file counts too.
    names += unusable;
    for (const QString& name : std::as_const(names)) {
        // The test for a dot keeps names without one from matching an empty Ext. Only names are
        // compared, the type of the entry is not looked at.
        if (name.contains(QLatin1Char('.'))
            && FileExtNoDot(name).compare(ext, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool DeleteDirectory(const QString& Folder, bool DeleteRoot)
{
    // A missing folder, or a file in its place, is nothing to delete.
    platform::FileStatus status;
    // A link is let through to removeTree, since the status call does not follow it and so does
    // not show a folder.
    if (platform::statFile(Folder, false, status) != 0
        || (!status.isDirectory() && !status.isSymLink()))
        return true;
    platform::TreeRemovalOptions options;
    options.removeRoot = DeleteRoot;
    platform::TreeRemoval counts;
    const int error = platform::removeTree(Folder, options, counts);
    // ENOENT without any counted error means the folder vanished while it was being removed, which
    // is the wanted result.
    return error == 0 || (error == ENOENT && counts.errors == 0);
}
