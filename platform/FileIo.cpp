/*
 * Wraps Linux file system calls behind Qt types, reporting failure as an errno value and success
 * as 0, with results handed back through reference arguments. A path goes through nameBytes just
 * before the system call, and paths read back from the system go through carriedName, which keeps
 * bytes that are not valid UTF-8 in a form nameBytes can restore. Functions that open a file for
 * the caller pass it over in a FileDescriptor, which then owns it, and they do so only after
 * success. Functions taking a plain int leave ownership with the caller.
 */
#include "platform/FileIo.h"

#include "platform/FileNames.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

const char DosAttribName[] = "user.DOSATTRIB";

// The result is a temporary at many call sites: its constData() stays valid only until the end of
// the full expression, so a pointer kept longer needs a named QByteArray.
QByteArray Encoded(const QString& path)
{
    return nameBytes(path);
}

// Must wrap the system call directly, because any call in between could overwrite errno.
int Result(int rc)
{
    return rc < 0 ? errno : 0;
}

std::timespec FromStatx(const struct statx_timestamp& t)
{
    std::timespec result {};
    result.tv_sec = t.tv_sec;
    result.tv_nsec = t.tv_nsec;
    return result;
}

void FillStatus(const struct statx& sx, FileStatus& status)
{
    // Resetting first clears values left from an earlier use, so hasBirthTime cannot stay set when
    // this file system reports none.
    status = FileStatus();
    status.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    status.inode = sx.stx_ino;
    status.mode = sx.stx_mode;
    status.uid = sx.stx_uid;
    status.gid = sx.stx_gid;
    status.size = static_cast<qint64>(sx.stx_size);
    status.accessTime = FromStatx(sx.stx_atime);
    status.writeTime = FromStatx(sx.stx_mtime);
    // The kernel sets this mask bit only when the file system supplied a birth time; asking for it
    // in StatxAt is no guarantee of getting it.
    if (sx.stx_mask & STATX_BTIME) {
        status.birthTime = FromStatx(sx.stx_btime);
        status.hasBirthTime = true;
    }
}

// Leaves status untouched on failure, since it is filled only after statx succeeds.
int StatxAt(int dirFd, const char* path, int flags, FileStatus& status)
{
    struct statx sx { };
    if (statx(dirFd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) < 0)
        return errno;
    FillStatus(sx, status);
    return 0;
}

// Absent values and file systems without user xattrs are no failure.
bool IsXattrAbsent(int code)
{
    return code == ENODATA || code == ENOTSUP || code == EOPNOTSUPP;
}

QByteArray DosAttribValue(quint32 attributes)
{
    // The longest value, "0xffffffff", takes ten characters and a NUL, so sixteen bytes cannot
    // truncate it.
    char text[16];
    const int n = std::snprintf(text, sizeof text, "0x%x", attributes);
    return QByteArray(text, n);
}

// Accepts "0x<hex>" text, alone or followed by a NUL and more data.
bool ParseDosAttrib(const char* data, ssize_t size, quint32& attributes)
{
    // Cutting at the first NUL drops trailing binary data: "0x20", a NUL and more bytes still
    // parse as 0x20.
    const QByteArray text = QByteArray(data, size).split('\0').value(0).trimmed();
    if (!text.startsWith("0x") && !text.startsWith("0X"))
        return false;
    bool ok = false;
    // Text that is not hexadecimal or exceeds 32 bits clears ok, and attributes then keeps its
    // earlier value.
    const uint value = text.mid(2).toUInt(&ok, 16);
    if (ok)
        attributes = value;
    return ok;
}

}  // namespace

// An error from closing is lost here; a writer that needs to know about it must call close()
// itself beforehand.
FileDescriptor::~FileDescriptor()
{
    close();
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then go on holding nothing. The
    // old descriptor is closed before the new one is taken over.
    if (this != &other) {
        close();
        m_fd = other.release();
    }
    return *this;
}

// Gives up ownership without closing: the caller must close the returned number, and the
// destructor then finds -1 and does nothing.
int FileDescriptor::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

int FileDescriptor::close()
{
    // Makes repeated calls harmless, which matters because the destructor calls this again after
    // an explicit close.
    if (m_fd < 0)
        return 0;
    // Linux frees the descriptor even when close reports EINTR: never retry.
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc < 0 && errno != EINTR ? errno : 0;
}

int createPipe(FileDescriptor& readEnd, FileDescriptor& writeEnd)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return errno;
    // Assignment closes whatever the two arguments held before. When pipe2 fails they keep their
    // old descriptors.
    readEnd = FileDescriptor(ends[0]);
    writeEnd = FileDescriptor(ends[1]);
    return 0;
}

bool FileStatus::isDirectory() const
{
    return S_ISDIR(mode);
}

bool FileStatus::isSymLink() const
{
    return S_ISLNK(mode);
}

bool FileStatus::isRegular() const
{
    return S_ISREG(mode);
}

int statFile(const QString& path, bool followLinks, FileStatus& status)
{
    if (path.isEmpty())
        return ENOENT;
    // With AT_SYMLINK_NOFOLLOW a link itself is described, which is the way isSymLink can come out
    // true; a followed link reports its target.
    return StatxAt(
        AT_FDCWD, Encoded(path).constData(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW, status);
}

int statDescriptor(int fd, FileStatus& status)
{
    // An empty path together with AT_EMPTY_PATH makes statx describe the descriptor itself, so the
    // answer holds even after the file was renamed or unlinked.
    return StatxAt(fd, "", AT_EMPTY_PATH, status);
}

int readSymLink(const QString& path, QString& target)
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(Encoded(path).constData(), buffer, sizeof buffer);
    if (n < 0)
        return errno;
    // readlink cuts long targets silently and adds no NUL. A completely filled buffer may
    // therefore hold only part of the target, and is refused rather than returned.
    if (n == static_cast<ssize_t>(sizeof buffer))
        return ENAMETOOLONG;
    target = carriedName(QByteArray(buffer, static_cast<int>(n)));
    return 0;
}

// Asks the kernel for the name through the descriptor's link in /proc. The text need not be a
// usable path: an unlinked file gets " (deleted)" appended, and a pipe yields something like
// "pipe:[123]".
int descriptorPath(int fd, QString& path)
{
    return readSymLink(QStringLiteral("/proc/self/fd/%1").arg(fd), path);
}

int openFile(
    const QString& path, FileAccess access, bool create, quint32 createMode, FileDescriptor& fd)
{
    if (path.isEmpty())
        return ENOENT;
    int flags = O_CLOEXEC;
    switch (access) {
    case FileAccess::Read:
        flags |= O_RDONLY;
        break;
    case FileAccess::Write:
        flags |= O_WRONLY;
        break;
    case FileAccess::ReadWrite:
        flags |= O_RDWR;
        break;
    }
    // Truncation takes effect inside open, before any lock can be taken on the descriptor.
    // createMode matters only when the file is new, and the umask still removes bits from it.
    if (create)
        flags |= O_CREAT | O_TRUNC;
    int handle;
    do {
        handle = ::open(Encoded(path).constData(), flags, static_cast<mode_t>(createMode));
    } while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return errno;
    // Owning the handle from here on closes it on the early returns below. The returned errno is
    // read before that destructor runs, so closing cannot change it.
    FileDescriptor opened(handle);
    struct stat st { };
    if (::fstat(handle, &st) < 0)
        return errno;
    // A folder opens for reading on Linux; a file stream has no use for it.
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    // The caller's descriptor is replaced only now, so a failed open leaves the one it held open
    // and unchanged.
    fd = std::move(opened);
    return 0;
}

// Takes an advisory flock without waiting. The lock belongs to the open file description, so it
// lasts until each duplicate of the descriptor is closed or one of them unlocks it.
int lockFile(int fd, FileLock lock)
{
    if (lock == FileLock::None)
        return 0;
    const int operation = (lock == FileLock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc < 0 && errno == EINTR);
    // A conflicting lock is reported as EBUSY, which keeps it apart from other errors.
    if (rc < 0)
        return errno == EWOULDBLOCK ? EBUSY : errno;
    return 0;
}

// Repeats read until count bytes have arrived, because one read may deliver fewer. Reaching the
// end early is no error: the call returns 0 with done below count. After an error, done still
// tells how many bytes were placed in the buffer.
int readFully(int fd, void* buffer, qint64 count, qint64& done)
{
    done = 0;
    char* out = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(fd, out + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        done += n;
    }
    return 0;
}

// Repeats write until the whole buffer is out; after an error, done tells how much was already
// written.
int writeFully(int fd, const void* buffer, qint64 count, qint64& done)
{
    done = 0;
    const char* in = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(fd, in + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write that makes no progress is treated as a full disk; otherwise the loop would spin
        // forever.
        if (n == 0)
            return ENOSPC;
        done += n;
    }
    return 0;
}

// whence is passed straight to lseek, so it takes SEEK_SET, SEEK_CUR or SEEK_END. position changes
// only on success.
int seekFile(int fd, qint64 offset, int whence, qint64& position)
{
    const off_t result = ::lseek(fd, offset, whence);
    if (result < 0)
        return errno;
    position = result;
    return 0;
}

int resizeFile(int fd, qint64 size)
{
    int rc;
    do {
        rc = ::ftruncate(fd, size);
    } while (rc < 0 && errno == EINTR);
    return Result(rc);
}

int syncFile(int fd)
{
    return Result(::fsync(fd));
}

int createTempFile(const QString& folder, const QString& prefix, FileDescriptor& fd, QString& path)
{
    QByteArray name = Encoded(folder);
    if (!name.endsWith('/'))
        name += '/';
    // mkostemp needs the six X at the very end of the name and overwrites them in place, so name
    // holds the real file name after the call. The new file is readable and writable by its owner
    // only.
    name += Encoded(prefix) + "XXXXXX";
    const int handle = ::mkostemp(name.data(), O_CLOEXEC);
    if (handle < 0)
        return errno;
    fd = FileDescriptor(handle);
    path = carriedName(name);
    return 0;
}

// The access time passed as it is rather than omitted: some FUSE file systems (libfuse 2)
// drop a write time that comes without one.
int setWriteTime(const QString& path, const std::timespec& time)
{
    const QByteArray name = Encoded(path);
    struct stat st { };
    // If the access time cannot be read, UTIME_OMIT leaves it alone and the write time is still
    // attempted.
    const struct timespec access =
        ::stat(name.constData(), &st) == 0 ? st.st_atim : timespec {0, UTIME_OMIT};
    // The array order is fixed by the call: access time first, write time second.
    const struct timespec times[2] = {access, {time.tv_sec, time.tv_nsec}};
    return Result(::utimensat(AT_FDCWD, name.constData(), times, 0));
}

int setWriteTime(int fd, const std::timespec& time)
{
    struct stat st { };
    const struct timespec access = ::fstat(fd, &st) == 0 ? st.st_atim : timespec {0, UTIME_OMIT};
    const struct timespec times[2] = {access, {time.tv_sec, time.tv_nsec}};
    return Result(::futimens(fd, times));
}

int setPermissions(const QString& path, quint32 permissions)
{
    // The mask keeps the permission, set-id and sticky bits, so a full mode can be passed: 0100644
    // becomes 0644.
    return Result(::chmod(Encoded(path).constData(), permissions & 07777));
}

int setPermissions(int fd, quint32 permissions)
{
    return Result(::fchmod(fd, permissions & 07777));
}

namespace {

// The attribute word from one of the getxattr calls, which Read makes into Buffer.
template<class ReadFn> int ReadDosAttrib(ReadFn&& Read, quint32& attributes, bool& present)
{
    attributes = 0;
    present = false;
    char buffer[256];
    const ssize_t n = Read(buffer, sizeof buffer);
    if (n < 0) {
        // Larger values come from other writers; only the leading text matters to us.
        if (errno == ERANGE)
            return 0;
        return IsXattrAbsent(errno) ? 0 : errno;
    }
    present = ParseDosAttrib(buffer, n, attributes);
    return 0;
}

}  // namespace

int readDosAttributes(const QString& path, bool followLinks, quint32& attributes, bool& present)
{
    const QByteArray name = Encoded(path);
    return ReadDosAttrib(
        [&](char* buffer, size_t size) {
            return followLinks ? ::getxattr(name.constData(), DosAttribName, buffer, size)
                               : ::lgetxattr(name.constData(), DosAttribName, buffer, size);
        },
        attributes, present);
}

int readDosAttributes(int fd, quint32& attributes, bool& present)
{
    return ReadDosAttrib(
        [fd](char* buffer, size_t size) { return ::fgetxattr(fd, DosAttribName, buffer, size); },
        attributes, present);
}

// Returns 0 even where the file system has no user attributes, so success does not prove that the
// value was stored. A symbolic link is followed.
int writeDosAttributes(const QString& path, quint32 attributes)
{
    const QByteArray value = DosAttribValue(attributes);
    if (::setxattr(Encoded(path).constData(), DosAttribName, value.constData(),
            static_cast<size_t>(value.size()), 0)
        < 0)
        return IsXattrAbsent(errno) ? 0 : errno;
    return 0;
}

int writeDosAttributes(int fd, quint32 attributes)
{
    const QByteArray value = DosAttribValue(attributes);
    if (::fsetxattr(fd, DosAttribName, value.constData(), static_cast<size_t>(value.size()), 0) < 0)
        return IsXattrAbsent(errno) ? 0 : errno;
    return 0;
}

// An existing file at the target is replaced in one step; moving to another file system fails with
// EXDEV.
int renameFile(const QString& from, const QString& to)
{
    return Result(::rename(Encoded(from).constData(), Encoded(to).constData()));
}

int removeFile(const QString& path)
{
    return Result(::unlink(Encoded(path).constData()));
}

namespace {

// Length of the valid UTF-8 sequence at Data[0] (overlong forms, surrogates and values past
// U+10FFFF are not valid); 0 when there is none.
qsizetype Utf8SequenceLength(const unsigned char* data, qsizetype available)
{
    const unsigned char lead = data[0];
    if (lead < 0x80)
        return 1;
    qsizetype length;
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // Must precede the loop, which would otherwise read past the end on a sequence cut short.
    if (available < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((data[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (data[i] & 0x3F);
    }
    // The minimum rejects overlong forms: C0 AF decodes to 0x2F, below 0x80. The upper limit is
    // needed because the lead test also lets F5 to F7 through.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

bool isUtf8Name(const QByteArray& name)
{
    const auto* data = reinterpret_cast<const unsigned char*>(name.constData());
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype length = Utf8SequenceLength(data + i, name.size() - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

namespace {

// Name decoded as UTF-8, each byte that starts no valid sequence given to Stray as it is met.
template<typename StrayByte> QString decodeWithStrays(const QByteArray& name, StrayByte stray)
{
    const auto* data = reinterpret_cast<const unsigned char*>(name.constData());
    QString result;
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < name.size()) {
        const qsizetype length = Utf8SequenceLength(data + i, name.size() - i);
        if (length > 0) {
            i += length;
            continue;
        }
        // Valid bytes are gathered into a run and decoded together when a stray byte ends it. Only
        // the one stray byte is then skipped, so decoding resumes at the very next byte.
        result += QString::fromUtf8(name.constData() + runStart, i - runStart);
        stray(result, data[i]);
        ++i;
        runStart = i;
    }
    // A stray byte moves runStart to at least 1, so zero means there was none and the whole name
    // can be decoded at once.
    if (runStart == 0)
        return QString::fromUtf8(name);
    result += QString::fromUtf8(name.constData() + runStart, name.size() - runStart);
    return result;
}

}  // namespace

// Writes a stray byte E9 as \xE9. Backslashes already in the name are not escaped, so the text is
// for display and cannot be turned back into bytes; carriedName serves that purpose.
QString escapedName(const QByteArray& name)
{
    return decodeWithStrays(name, [](QString& text, unsigned char byte) {
        text += QStringLiteral("\\x")
            + QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    });
}

// A stray byte is carried as this base plus its value, so E9 becomes the lone low surrogate
// 0xDCE9. Valid UTF-8 never decodes to a lone surrogate, which keeps the two apart.
constexpr char16_t StrayBase = 0xDC00;

bool IsStray(char16_t unit)
{
    // Bytes below 0x80 are valid on their own and are never carried, hence the range 0xDC80 to
    // 0xDCFF.
    return unit >= StrayBase + 0x80 && unit <= StrayBase + 0xFF;
}

QString carriedName(const QByteArray& name)
{
    return decodeWithStrays(
        name, [](QString& text, unsigned char byte) { text += QChar(char16_t(StrayBase + byte)); });
}

bool carriesStrayBytes(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
        // A low surrogate after a high one is half of a real character.
        if (IsStray(unit) && !(i > 0 && QChar::isHighSurrogate(name.at(i - 1).unicode())))
            return true;
    }
    return false;
}

// Reverses carriedName: ordinary runs are encoded as UTF-8, and each carried unit becomes its
// single original byte again. Its test for a stray must match the one in carriesStrayBytes.
QByteArray nameBytes(const QString& name)
{
    if (!carriesStrayBytes(name))
        return name.toUtf8();
    QByteArray result;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
        if (!IsStray(unit) || (i > 0 && QChar::isHighSurrogate(name.at(i - 1).unicode())))
            continue;
        result += QStringView(name).mid(runStart, i - runStart).toUtf8();
        result += char(unit - StrayBase);
        runStart = i + 1;
    }
    result += QStringView(name).mid(runStart).toUtf8();
    return result;
}

QString shownName(const QString& name)
{
    return carriesStrayBytes(name) ? escapedName(nameBytes(name)) : name;
}

// Opens first and examines the descriptor afterwards, so the type check concerns the very file
// that will be read, even if the path is replaced meanwhile. status may be filled although an
// error is returned, but fd changes only on success.
int openRegularFile(const QString& path, FileDescriptor& fd, FileStatus& status)
{
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer. Reads of a regular file
    // do not heed the flag, so it stays.
    const int handle =
        ::open(Encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0)
        return errno;
    FileDescriptor file(handle);
    if (const int code = statDescriptor(handle, status))
        return code;
    if (status.isDirectory())
        return EISDIR;
    if (!status.isRegular())
        return EINVAL;
    fd = std::move(file);
    return 0;
}

// Reads until the real end instead of relying on the reported size, which may be 0 for files that
// do have content, such as those in /proc.
int readRegularFile(const QString& path, qint64 maxSize, QByteArray& data)
{
    data.clear();
    FileDescriptor file;
    FileStatus status;
    if (const int code = openRegularFile(path, file, status))
        return code;
    if (status.size > maxSize)
        return EFBIG;
    const int handle = file.get();
    // One byte more than allowed tells a file that grew meanwhile.
    data.resize(qsizetype(status.size) + 1);
    qint64 done = 0;
    for (;;) {
        qint64 got = 0;
        if (const int code = readFully(handle, data.data() + done, data.size() - done, got);
            code != 0) {
            data.clear();
            return code;
        }
        done += got;
        // readFully stops short only at the end of the file, so unused room in the buffer means
        // everything was read.
        if (done < data.size())
            break;  // the end
        if (done > maxSize) {
            data.clear();
            return EFBIG;
        }
        // Doubling is capped at one byte past the limit. With maxSize 10 the buffer grows to at
        // most 11, and filling it makes done 11, which the test above answers with EFBIG.
        data.resize(qMin<qint64>(data.size() * 2, maxSize + 1));
    }
    data.truncate(qsizetype(done));
    return 0;
}

// Syncing the folder makes changes to its entries durable, such as a new or renamed file; syncing
// the file alone does not ensure that.
int syncFolder(const QString& path)
{
    const int handle = ::open(Encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return errno;
    FileDescriptor folder(handle);
    return Result(::fsync(handle));
}

int isFolderEmpty(const QString& path, bool& empty)
{
    empty = false;
    DIR* dir = ::opendir(Encoded(path).constData());
    if (!dir)
        return errno;
    int code = 0;
    bool found = false;
    for (;;) {
        // readdir returns null both at the end and on failure, so errno has to be cleared before
        // each call to tell them apart.
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (!entry) {
            code = errno;
            break;
        }
        const char* n = entry->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        found = true;
        break;
    }
    ::closedir(dir);
    // An error never counts as empty, which matters to a caller that removes empty folders.
    empty = code == 0 && !found;
    return code;
}

int setFileTimes(const QString& path, const std::timespec* accessTime,
    const std::timespec* writeTime, bool followLinks)
{
    if (path.isEmpty())
        return ENOENT;
    // A null pointer for either time leaves that entry at UTIME_OMIT, so the file keeps its
    // current value.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (accessTime)
        times[0] = {accessTime->tv_sec, accessTime->tv_nsec};
    if (writeTime)
        times[1] = {writeTime->tv_sec, writeTime->tv_nsec};
    return Result(::utimensat(
        AT_FDCWD, Encoded(path).constData(), times, followLinks ? 0 : AT_SYMLINK_NOFOLLOW));
}

int removeFolder(const QString& path)
{
    if (path.isEmpty())
        return ENOENT;
    return Result(::rmdir(Encoded(path).constData()));
}

// Asks for the needed size first, then fetches, starting over if the list grew in between. A file
// system without such attributes gives 0 and an empty list. The names keep their "user." prefix,
// so they can be handed to readAttribute as they are.
int listUserAttributes(const QString& path, bool followLinks, QStringList& names)
{
    names.clear();
    const QByteArray file = Encoded(path);
    QByteArray buffer;
    for (;;) {
        const ssize_t size = followLinks ? ::listxattr(file.constData(), nullptr, 0)
                                         : ::llistxattr(file.constData(), nullptr, 0);
        if (size < 0)
            return IsXattrAbsent(errno) ? 0 : errno;
        if (size == 0)
            return 0;
        buffer.resize(size);
        const ssize_t n = followLinks
            ? ::listxattr(file.constData(), buffer.data(), static_cast<size_t>(size))
            : ::llistxattr(file.constData(), buffer.data(), static_cast<size_t>(size));
        if (n < 0 && errno == ERANGE)
            continue;  // grew meanwhile
        if (n < 0)
            return IsXattrAbsent(errno) ? 0 : errno;
        buffer.truncate(n);
        break;
    }
    // The list is a row of NUL-terminated names; the empty piece after the last NUL fails the
    // prefix test and is dropped.
    for (const QByteArray& name : buffer.split('\0')) {
        if (name.startsWith("user."))
            names.append(QString::fromUtf8(name));
    }
    return 0;
}

// Unlike listUserAttributes, a missing attribute is an error here (ENODATA), so an empty value
// with 0 means the attribute exists and is empty.
int readAttribute(const QString& path, const QString& name, bool followLinks, QByteArray& value)
{
    value.clear();
    const QByteArray file = Encoded(path);
    const QByteArray key = name.toUtf8();
    for (;;) {
        const ssize_t size = followLinks
            ? ::getxattr(file.constData(), key.constData(), nullptr, 0)
            : ::lgetxattr(file.constData(), key.constData(), nullptr, 0);
        if (size < 0)
            return errno;
        value.resize(size);
        if (size == 0)
            return 0;
        const ssize_t n = followLinks
            ? ::getxattr(file.constData(), key.constData(), value.data(), size_t(size))
            : ::lgetxattr(file.constData(), key.constData(), value.data(), size_t(size));
        if (n < 0 && errno == ERANGE)
            continue;
        if (n < 0)
            return errno;
        // The value may have shrunk between the two calls, so the buffer is cut to what was really
        // read.
        value.truncate(n);
        return 0;
    }
}

int writeAttribute(const QString& path, const QString& name, const QByteArray& value)
{
    const QByteArray key = name.toUtf8();
    // Flags of 0 create the attribute or replace an existing one.
    if (::setxattr(Encoded(path).constData(), key.constData(), value.constData(),
            static_cast<size_t>(value.size()), 0)
        < 0)
        return errno == EOPNOTSUPP ? ENOTSUP : errno;
    return 0;
}

int createFile(const QString& path, bool exclusive, FileDescriptor& fd)
{
    // O_EXCL makes an existing file fail with EEXIST, while the other choice empties it.
    // O_NOFOLLOW refuses a symbolic link as the last path component.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC);
    const int handle = ::open(Encoded(path).constData(), flags, 0666);
    if (handle < 0)
        return errno;
    fd = FileDescriptor(handle);
    return 0;
}

int adviseSequential(int fd)
{
    // posix_fadvise returns its error number directly and does not set errno, so Result must not
    // wrap it. Offset and length 0 cover the whole file.
    return ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

// Pages not yet written to disk stay cached, so a writer should call syncData first for this to
// have its full effect.
int dropCachedData(int fd)
{
    return ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

int syncData(int fd)
{
    return Result(::fdatasync(fd));
}

// Null offsets make both calls use and advance the descriptors' own positions. The switch to
// sendfile therefore continues exactly where copying stopped, with done still right. A return of 0
// with done below count means the input ended.
int copyFileRange(int in, int out, qint64 count, qint64& done)
{
    done = 0;
    bool between = false;  // between file systems: sendfile, still inside the kernel
    while (done < count) {
        const size_t wanted = static_cast<size_t>(count - done);
        const ssize_t n = between ? ::sendfile(out, in, nullptr, wanted)
                                  : ::copy_file_range(in, nullptr, out, nullptr, wanted, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (!between && (errno == EXDEV || errno == EOPNOTSUPP || errno == ENOSYS)) {
                between = true;
                continue;
            }
            return errno;
        }
        if (n == 0)
            break;
        done += n;
    }
    return 0;
}

bool isCopyRangeUnsupported(int error)
{
    // Older kernels, copies between file systems before 5.3 or of special files, and file
    // systems that refuse the call.
    return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP
        || error == EBADF;
}

// Fails with EEXIST when the target exists, where renameFile would replace it.
int linkFile(const QString& from, const QString& to)
{
    return Result(::link(Encoded(from).constData(), Encoded(to).constData()));
}

// Works out the mode a new file would get, reading the umask from /proc because umask() can only
// report it by changing it for the whole process. Falls back to 0644 when the value cannot be
// found.
quint32 defaultFileMode()
{
    // Called for every restored file: three plain calls and no allocation, since the umask
    // can change between two calls and so cannot be kept.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0644;
    char text[4096];
    size_t used = 0;
    for (;;) {
        const ssize_t n = ::read(fd, text + used, sizeof text - 1 - used);
        // One byte stays reserved for the NUL that strstr needs; reading ends when the rest is
        // full, at the end of the file, or on an error other than EINTR.
        if (n > 0 && used + size_t(n) < sizeof text - 1) {
            used += size_t(n);
            continue;
        }
        if (n > 0)
            used += size_t(n);
        if (n >= 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    text[used] = '\0';
    // The leading newline ties the match to the start of a line.
    static const char key[] = "\nUmask:";
    const char* line = std::strstr(text, key);
    if (!line)
        return 0644;
    char* end = nullptr;
    // The number is octal: a umask of 0022 gives 0666 & ~022 = 0644, and 0077 gives 0600. If no
    // digit follows, end stays at the start and the fallback applies.
    const unsigned long mask = std::strtoul(line + sizeof key - 1, &end, 8);
    if (end == line + sizeof key - 1)
        return 0644;
    return 0666 & ~quint32(mask);
}

}  // namespace platform
