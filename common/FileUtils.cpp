#include "common/FileUtils.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr qint64 MSecsPerDay = 86400000;
// Days from 1601-01-01 to 1899-12-30, the zero of TDateTime.
constexpr qint64 FileTimeToDateTimeDays = 109205;
// 9999-12-31 is the last day a TDateTime may hold.
constexpr qint64 MaxDateTimeDays = 2958465;
constexpr quint32 WriteBits = 0222;
constexpr quint32 DerivedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY
                                      | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL;

[[noreturn]] void RaiseCopyError(const char* Pattern, const QString& FileName, int Code)
{
    throw ECopyError(TryFormat(Tr(Pattern), {FileName}), Code);
}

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
    if (Attributes & FILE_ATTRIBUTE_READONLY)
        return Permissions & ~WriteBits;
    if (!(Permissions & WriteBits))
        return Permissions | 0200;
    return Permissions;
}

TFileTime CheckedWriteTime(TFileTime Time)
{
    const TFileTime now = CurrentFileTime();
    TDateTime unused;
    if (!FileTimeToDateTimeSafe(Time, unused) || Time > now + FileTimeTicksPerDay)
        return now;
    return Time;
}

// Removes the temporary copy unless it was renamed into place.
struct TempFileGuard {
    platform::FileDescriptor fd;
    QString path;
    bool committed = false;
    ~TempFileGuard()
    {
        fd.close();
        if (!committed && !path.isEmpty())
            platform::removeFile(path);
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Errors

EExtFileStreamError::EExtFileStreamError(const QString& Msg, int FError)
    : ErrorCode(FError), m_message(Msg), m_what(Msg.toUtf8())
{
}

EExtFileStreamError EExtFileStreamError::CreateResFmt(const QString& Pattern,
                                                      const QVariantList& Args, int FError)
{
    return EExtFileStreamError(TryFormat(Pattern, Args), FError);
}

// ---------------------------------------------------------------------------------------
// Stream

TExtFileStream::TExtFileStream(const QString& AFileName, quint32 Mode)
    : FFileName(AFileName)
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
    TExtFileStream::close();
}

void TExtFileStream::Open(quint32 Mode, quint32 Rights)
{
    using platform::FileAccess;
    using platform::FileLock;
    const bool create = (Mode & 0xFF00) == 0xFF00;
    const quint32 share = create && (Mode & 0xFF) == 0xFF ? fmShareExclusive : (Mode & 0xF0);
    FileAccess access = FileAccess::ReadWrite;
    if (!create) {
        if ((Mode & 3) == fmOpenRead)
            access = FileAccess::Read;
        else if ((Mode & 3) == fmOpenWrite)
            access = FileAccess::Write;
    }
    FileLock lock = FileLock::Exclusive;
    if (share == fmShareDenyNone)
        lock = FileLock::None;
    else if (share == fmShareDenyWrite && access == FileAccess::Read)
        lock = FileLock::Shared;

    int code = platform::openFile(FFileName, access, create, Rights, m_fd);
    if (code == 0) {
        code = platform::lockFile(m_fd.get(), lock);
        if (code != 0)
            m_fd.close();
    }
    if (code != 0) {
        const char* pattern = create ? "Cannot create file \"%s\". %s" : "Cannot open file \"%s\". %s";
        throw EExtFileStreamError::CreateResFmt(
            Tr(pattern), {ExpandIfRelative(FFileName), platform::systemErrorText(code)}, code);
    }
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
    qint64 position = 0;
    if (isOpen() && platform::seekFile(m_fd.get(), 0, SEEK_CUR, position) == 0)
        QIODevice::seek(position);
}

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
    m_lastError = platform::seekFile(m_fd.get(), pos, SEEK_SET, position);
    if (m_lastError != 0) {
        setErrorString(platform::systemErrorText(m_lastError));
        return false;
    }
    return QIODevice::seek(pos);
}

void TExtFileStream::close()
{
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
        return -1;
    }
    return done;
}

// ---------------------------------------------------------------------------------------
// Attributes

int ReadFileAttributes(const QString& Path, TFileAttributeData& Data, bool FollowLink)
{
    platform::FileStatus status;
    int code = platform::statFile(Path, false, status);
    if (code != 0)
        return code;
    bool link = status.isSymLink();
    QString target;
    if (link && FollowLink && ReadReparseTarget(Path, target)) {
        // The kernel resolves a relative target against the link's folder.
        code = platform::statFile(Path, true, status);
        if (code != 0)
            return code;
        link = false;
    }
    quint32 stored = 0;
    bool present = false;
    platform::readDosAttributes(Path, !link, stored, present);
    quint32 attributes = present ? stored & ~DerivedAttributes : 0;
    if (!(status.permissions() & WriteBits))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (status.isDirectory())
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (link)
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    const QString name = LastElement(Path);
    if (name.startsWith(QLatin1Char('.')) && NotDotDir(name))
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (attributes == 0)
        attributes = FILE_ATTRIBUTE_NORMAL;

    Data = TFileAttributeData();
    Data.Attributes = attributes;
    if (status.hasBirthTime)
        TimespecToFileTime(status.birthTime, Data.CreationTime);
    TimespecToFileTime(status.accessTime, Data.LastAccessTime);
    TimespecToFileTime(status.writeTime, Data.LastWriteTime);
    Data.FileSize = status.isDirectory() ? 0 : status.size;
    return 0;
}

int WriteFileAttributes(const QString& Path, quint32 Attributes)
{
    platform::FileStatus status;
    int code = platform::statFile(Path, true, status);
    if (code != 0)
        return code;
    const quint32 permissions = PermissionsForAttributes(status.permissions(), Attributes);
    if (permissions != status.permissions()) {
        code = platform::setPermissions(Path, permissions);
        if (code != 0)
            return code;
    }
    return platform::writeDosAttributes(Path, Attributes);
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
    FileTime = 0;
    const qint64 seconds = static_cast<qint64>(Time.tv_sec) + FileTimeUnixEpochSeconds;
    if (seconds < 0 || Time.tv_nsec < 0)
        return false;
    FileTime = static_cast<TFileTime>(seconds) * FileTimeTicksPerSecond
               + static_cast<TFileTime>(Time.tv_nsec) / 100;
    return true;
}

std::timespec FileTimeToTimespec(TFileTime FileTime)
{
    std::timespec result{};
    result.tv_sec = static_cast<std::time_t>(FileTime / FileTimeTicksPerSecond)
                    - static_cast<std::time_t>(FileTimeUnixEpochSeconds);
    result.tv_nsec = static_cast<long>(FileTime % FileTimeTicksPerSecond) * 100;
    return result;
}

TFileTime QDateTimeToFileTime(const QDateTime& Time)
{
    if (!Time.isValid())
        return 0;
    const qint64 msecs = Time.toMSecsSinceEpoch() + FileTimeUnixEpochSeconds * 1000;
    return msecs < 0 ? 0 : static_cast<TFileTime>(msecs) * 10000;
}

QDateTime FileTimeToQDateTime(TFileTime FileTime)
{
    const qint64 msecs = static_cast<qint64>(FileTime / 10000) - FileTimeUnixEpochSeconds * 1000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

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
    qint64 msecs = std::llround(std::fabs(DateTime - whole) * MSecsPerDay);
    qint64 days = static_cast<qint64>(whole);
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
    if (FileTime >= 0x8000000000000000ULL || days > MaxDateTimeDays) {
        DateTime = QDateTimeToDateTime(QDateTime::currentDateTimeUtc());
        return false;
    }
    const double fraction = (msecs % MSecsPerDay) / double(MSecsPerDay);
    DateTime = days < 0 ? days - fraction : days + fraction;
    return true;
}

TFileTime DateTimeToFileTimeRaw(TDateTime DateTime)
{
    if (!std::isfinite(DateTime))
        return 0;
    const double whole = std::trunc(DateTime);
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
    return platform::isFolderEmpty(Folder, empty) == 0 && empty;
}

// ---------------------------------------------------------------------------------------
// Copy

void CopyFileKeepTimes(const QString& Source, const QString& Dest, int Attr, int BufSize)
{
    if (Source == Dest)
        return;
    platform::FileStatus source;
    const int sourceCode = platform::statFile(Source, true, source);
    if (sourceCode == ENOENT || sourceCode == ENOTDIR)
        RaiseCopyError("File not found: \"%s\"", Source, ENOENT);
    if (Dest.isEmpty())
        RaiseCopyError("Error creating \"%s\"", Dest, EINVAL);

    // The copy replaces what Dest names: a link to a file is written through, as an open
    // for writing would; a dangling link is replaced.
    QString target = Dest;
    platform::FileStatus dest;
    if (platform::statFile(Dest, false, dest) == 0) {
        platform::FileStatus final;
        if (dest.isSymLink() && platform::statFile(Dest, true, final) == 0) {
            target = QFileInfo(Dest).canonicalFilePath();
            dest = final;
        }
        // The same file under another name: copying would truncate the source.
        if (sourceCode == 0 && !dest.isSymLink() && dest.isSameFile(source))
            return;
        if (dest.isDirectory())
            RaiseCopyError("Error creating \"%s\"", Dest, EISDIR);
    }
    if (BufSize <= 0)
        BufSize = 0x40000;

    std::unique_ptr<TExtFileStream> input;
    try {
        input = std::make_unique<TExtFileStream>(Source, fmOpenRead | fmShareDenyNone);
    } catch (const EExtFileStreamError& error) {
        RaiseCopyError("Error opening \"%s\"", Source, error.ErrorCode);
    }
    // Time and attributes of what was opened, so that a rename in between cannot mix files.
    platform::FileStatus opened;
    if (platform::statDescriptor(input->Handle(), opened) != 0)
        opened = source;
    TFileTime sourceTime = 0;
    TimespecToFileTime(opened.writeTime, sourceTime);
    quint32 attributes = static_cast<quint32>(Attr);
    if (Attr < 0) {
        TFileAttributeData data;
        attributes = ReadFileAttributes(Source, data, true) == 0 ? data.Attributes
                                                                 : FILE_ATTRIBUTE_NORMAL;
    }

    TempFileGuard temp;
    const QFileInfo targetInfo(target);
    int code = platform::createTempFile(targetInfo.absolutePath(),
                                        QLatin1Char('.') + targetInfo.fileName() + QLatin1Char('.'),
                                        temp.fd, temp.path);
    if (code != 0)
        RaiseCopyError("Error creating \"%s\"", Dest, code);

    std::vector<char> buffer(static_cast<size_t>(BufSize));
    for (;;) {
        qint64 got = 0;
        code = input->Read(buffer.data(), BufSize, got);
        if (code != 0)
            RaiseCopyError("Error reading from \"%s\"", Source, code);
        if (got == 0)
            break;
        qint64 put = 0;
        code = platform::writeFully(temp.fd.get(), buffer.data(), got, put);
        if (code != 0)
            RaiseCopyError("Error writing to \"%s\"", Dest, code);
    }
    input.reset();

    code = platform::setWriteTime(temp.fd.get(), FileTimeToTimespec(CheckedWriteTime(sourceTime)));
    if (code != 0)
        RaiseCopyError("Error setting timestamps of \"%s\"", Dest, code);
    code = platform::setPermissions(temp.fd.get(),
                                    PermissionsForAttributes(opened.permissions() & 0777, attributes));
    if (code == 0)
        code = platform::writeDosAttributes(temp.fd.get(), attributes);
    if (code != 0)
        RaiseCopyError("Error setting attributes of \"%s\"", Dest, code);

    code = platform::syncFile(temp.fd.get());
    if (code == 0)
        code = temp.fd.close();
    if (code != 0)
        RaiseCopyError("Error writing to \"%s\"", Dest, code);
    code = platform::renameFile(temp.path, target);
    if (code != 0)
        RaiseCopyError("Error creating \"%s\"", Dest, code);
    temp.committed = true;
    platform::syncFolder(targetInfo.absolutePath());
}
