#pragma once

// File-level system calls: descriptors, status with birth time, times, modes, the DOS
// attribute word kept in an extended attribute, advisory locks, temporary files, links.
// Every routine returns 0 or the errno of the failure; none throws.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <ctime>

namespace platform {

// An open file descriptor, closed when the object goes (close errors there are lost: call
// close() first when they matter).
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) { }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release();
    // Closes the descriptor; 0 or the errno of close(2).
    int close();

private:
    int m_fd = -1;
};

// Both ends of a new pipe, O_CLOEXEC.
int createPipe(FileDescriptor& readEnd, FileDescriptor& writeEnd);

struct FileStatus {
    quint64 device = 0;
    quint64 inode = 0;
    quint32 mode = 0;  // type and permission bits as st_mode
    quint32 uid = 0;
    quint32 gid = 0;
    qint64 size = 0;
    std::timespec accessTime {};
    std::timespec writeTime {};
    std::timespec birthTime {};  // zero when the file system does not tell
    bool hasBirthTime = false;

    bool isDirectory() const;
    bool isSymLink() const;
    bool isRegular() const;
    quint32 permissions() const { return mode & 07777; }
    bool isSameFile(const FileStatus& other) const
    {
        return device == other.device && inode == other.inode;
    }
};

// Status of Path (of the link itself unless followLinks), with the birth time where known.
int statFile(const QString& path, bool followLinks, FileStatus& status);
int statDescriptor(int fd, FileStatus& status);

// File names are bytes; the suite's texts are Unicode. A name whose bytes are not valid UTF-8
// has no faithful text form: QFile::decodeName would turn it into another name. Such names are
// shown with each stray byte written as \xHH, and the scans report them instead of using them.
bool isUtf8Name(const QByteArray& name);
QString escapedName(const QByteArray& name);

// Contents of the symbolic link Path, as stored (a relative target stays relative).
int readSymLink(const QString& path, QString& target);
// The path the kernel knows for an open descriptor (/proc/self/fd).
int descriptorPath(int fd, QString& path);

enum class FileAccess { Read, Write, ReadWrite };

// Opens Path with O_CLOEXEC. With create, the file is created or truncated with the
// creation mode createMode (the process umask applies). A folder is refused with EISDIR.
int openFile(
    const QString& path, FileAccess access, bool create, quint32 createMode, FileDescriptor& fd);

// Advisory locks (flock): honoured only by other programs that lock too; the kernel no
// longer enforces mandatory locks. A lock held elsewhere gives EBUSY at once.
enum class FileLock { None, Shared, Exclusive };
int lockFile(int fd, FileLock lock);

// Reads until count bytes are read or the end of the file; done is what was read.
int readFully(int fd, void* buffer, qint64 count, qint64& done);
// Writes all count bytes; a write that takes nothing counts as a full disk (ENOSPC).
int writeFully(int fd, const void* buffer, qint64 count, qint64& done);

// whence: SEEK_SET, SEEK_CUR or SEEK_END as 0, 1, 2.
int seekFile(int fd, qint64 offset, int whence, qint64& position);
int resizeFile(int fd, qint64 size);
int syncFile(int fd);

// Opens the regular file Path for reading, with the status of what was opened from one call
// on the descriptor: anything else is refused without waiting (a FIFO or a device in a
// file's place: EINVAL, a folder: EISDIR).
int openRegularFile(const QString& path, FileDescriptor& fd, FileStatus& status);

// Reads the whole of the regular file Path, for readers of settings, job files and
// catalogues: anything else is refused before a byte is read, without waiting (a FIFO or a
// device in a file's place: EINVAL, a folder: EISDIR), and so is a file of more than maxSize
// bytes (EFBIG), also one that grows past it while being read.
int readRegularFile(const QString& path, qint64 maxSize, QByteArray& data);

// Creates a new file with a unique name "<folder>/<prefix>XXXXXX", mode 0600, O_CLOEXEC.
int createTempFile(const QString& folder, const QString& prefix, FileDescriptor& fd, QString& path);

// Sets only the last-write time; the access time stays as it is.
int setWriteTime(const QString& path, const std::timespec& time);
int setWriteTime(int fd, const std::timespec& time);

int setPermissions(const QString& path, quint32 permissions);
int setPermissions(int fd, quint32 permissions);

// The DOS attribute word kept in the extended attribute user.DOSATTRIB. A file system
// without user extended attributes, or a file without the value, gives present = false
// and 0.
int readDosAttributes(const QString& path, bool followLinks, quint32& attributes, bool& present);
int readDosAttributes(int fd, quint32& attributes, bool& present);
// A file system that cannot keep the value is no failure.
int writeDosAttributes(const QString& path, quint32 attributes);
int writeDosAttributes(int fd, quint32 attributes);

int renameFile(const QString& from, const QString& to);
int removeFile(const QString& path);
// Makes the entries of a folder durable (after a rename into it).
int syncFolder(const QString& path);

// empty is true when the folder has no entries besides "." and "..". A folder that cannot
// be read gives its errno and empty = false.
int isFolderEmpty(const QString& path, bool& empty);

// Sets the last-access and last-write times; a null pointer leaves that time as it is.
// Without followLinks a symbolic link gets the times itself, never its target.
int setFileTimes(const QString& path, const std::timespec* accessTime,
    const std::timespec* writeTime, bool followLinks);

// Removes an empty folder (rmdir).
int removeFolder(const QString& path);

// Extended attributes in the "user." namespace, which hold a file's named data streams.
// A file system without them lists none and gives ENOTSUP on writing.
int listUserAttributes(const QString& path, bool followLinks, QStringList& names);
int readAttribute(const QString& path, const QString& name, bool followLinks, QByteArray& value);
int writeAttribute(const QString& path, const QString& name, const QByteArray& value);

// Creates Path for writing only (O_NOFOLLOW: a link in its place is refused): with exclusive
// an existing entry fails with EEXIST, otherwise an existing file is truncated. The creation
// mode is 0666 less the umask.
int createFile(const QString& path, bool exclusive, FileDescriptor& fd);
// Tells the kernel that fd is read or written from start to end (read-ahead, early drop).
int adviseSequential(int fd);
// Drops the file's clean pages from the page cache, so that the next read comes from the disk
// (sync the data first: dirty pages stay).
int dropCachedData(int fd);
// Makes the data of fd durable (fdatasync).
int syncData(int fd);
// Copies up to count bytes from the offset of in to the offset of out inside the kernel
// (copy_file_range; sendfile between file systems, where that refuses), moving both offsets; done is what was copied, less than count only at
// the end of in or on an error. An error that isCopyRangeUnsupported names means this pair of
// files cannot be copied that way: read and write instead, from the offsets as they are.
int copyFileRange(int in, int out, qint64 count, qint64& done);
bool isCopyRangeUnsupported(int error);
// A second name To for the file From; fails with EEXIST when To exists: the move that never
// replaces.
int linkFile(const QString& from, const QString& to);
// The mode a new file gets from open(…, 0666): 0666 less the process umask, read without
// changing the umask (other threads may create files meanwhile).
quint32 defaultFileMode();

}  // namespace platform
