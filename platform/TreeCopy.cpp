/*
 * Copies and compares directory trees by walking them recursively through open folder descriptors.
 * Names are passed relative to those, so a deep tree needs no long path in a system call.
 * copyTree() opens both parent folders, checks that the target name is free and hands the entry to
 * Copier, which branches on its kind; compareTrees() walks both trees in step with Comparer. Each
 * level keeps its two folders open until its children are done, so depth costs descriptors. The
 * first error stops the walk and is returned as an errno.
 */
#include "platform/TreeCopy.h"

#include "platform/FileIo.h"
#include "platform/FileNames.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr size_t BufferSize = 1 << 20;

// Never 0, since callers read 0 as success: a failed call that left errno at 0 is reported as EIO.
int lastError()
{
    return errno != 0 ? errno : EIO;
}

// The names of an open folder (dirfd stays open; a duplicate is read).
int readNames(int dirfd, std::vector<QByteArray>& names)
{
    // Opening "." gives a separate read position, where dup() would share that of dirfd. Once
    // fdopendir() succeeds the stream owns fd, so only the failure branch closes it by hand.
    const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int error = lastError();
        ::close(fd);
        return error;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);
    // readdir() returns null both at the end and on an error, and only a nonzero errno tells them
    // apart. It is cleared again after each entry because storing the name may have set it.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    return errno;
}

// Attributes of other kinds, such as security.* and trusted.*, are passed over without an error
// and take no part in a comparison either.
bool keptAttribute(const char* name)
{
    return std::strncmp(name, "user.", 5) == 0 || std::strcmp(name, "system.posix_acl_access") == 0
        || std::strcmp(name, "system.posix_acl_default") == 0;
}

// The kept attributes of an open file: name and value, in the order listed.
int readAttributes(int fd, std::vector<std::pair<QByteArray, QByteArray>>& attributes)
{
    QByteArray list(1024, '\0');
    ssize_t n;
    // A file system without attributes counts as an empty list. On ERANGE the needed size is asked
    // for and the call repeated, in a loop because the list may grow in between. The extra byte
    // keeps the buffer size above 0, for which the call would return a length and no data.
    while ((n = ::flistxattr(fd, list.data(), size_t(list.size()))) < 0) {
        if (errno == ENOTSUP || errno == EOPNOTSUPP)
            return 0;
        if (errno != ERANGE)
            return lastError();
        const ssize_t needed = ::flistxattr(fd, nullptr, 0);
        if (needed < 0)
            return lastError();
        list.resize(needed + 1);
    }
    // The list is a run of null-terminated names. For "user.a" and "user.bc", n is 15 and at goes
    // 0, 7, 15.
    for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(list.constData() + at)) + 1) {
        const char* name = list.constData() + at;
        if (!keptAttribute(name))
            continue;
        QByteArray value(256, '\0');
        ssize_t size;
        while ((size = ::fgetxattr(fd, name, value.data(), size_t(value.size()))) < 0) {
            if (errno != ERANGE)
                return lastError();
            const ssize_t needed = ::fgetxattr(fd, name, nullptr, 0);
            if (needed < 0)
                return lastError();
            value.resize(needed + 1);
        }
        value.truncate(size);
        attributes.emplace_back(QByteArray(name), value);
    }
    return 0;
}

int copyAttributes(int from, int to)
{
    std::vector<std::pair<QByteArray, QByteArray>> attributes;
    int error = readAttributes(from, attributes);
    if (error != 0)
        return error;
    for (const auto& [name, value] : attributes)
        if (::fsetxattr(to, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            return lastError();
    return 0;
}

// Owner (where we may), mode and times of an open entry, in that order: a change of owner
// clears the set-id bits, and setting the mode or attributes changes no times.
int copyMetadata(int to, const struct stat& st)
{
    if (::geteuid() == 0 && ::fchown(to, st.st_uid, st.st_gid) != 0)
        return lastError();
    // The mask drops the file type and keeps the set-id and sticky bits: 0104755 becomes 04755.
    if (::fchmod(to, st.st_mode & 07777) != 0)
        return lastError();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(to, times) != 0)
        return lastError();
    return 0;
}

// Tries copyFileRange() first and goes on with read and write when that is unsupported or stops
// short. If it ends after 1 MiB of a 3 MiB file, copied starts at 1 MiB and the loop adds the
// other 2. On failure copied holds the blocks completed so far; one that was written only in part
// is not counted.
int copyData(int in, int out, qint64 size, qint64& copied)
{
    copied = 0;
    qint64 done = 0;
    int error = copyFileRange(in, out, size, done);
    copied = done;
    if (error == 0 && done == size)
        return 0;
    if (error != 0 && !isCopyRangeUnsupported(error))
        return error;
    // Read and write from the offsets as they are (also when the file grew or shrank).
    std::vector<char> buffer(BufferSize);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (n == 0)
            return 0;
        qint64 written = 0;
        if ((error = writeFully(out, buffer.data(), n, written)) != 0)
            return error;
        copied += n;
    }
}

// Adds to the caller's counters without resetting them, so totals can run over several calls.
// Files, folders and pipes are created with owner-only permission and get their final mode once
// their contents are in.
class Copier {
public:
    Copier(TreeCopyStats& stats, QByteArray& failed) : m_stats(stats), m_failed(failed) { }

    // Copies Name of the folder From into the folder To; Path is the name for messages.
    int entry(int from, int to, const QByteArray& name, const QByteArray& path, dev_t device)
    {
        struct stat st { };
        if (::fstatat(from, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(path);
        if (S_ISDIR(st.st_mode))
            return folder(from, to, name, path, st, device);
        if (S_ISREG(st.st_mode))
            return file(from, to, name, path, st);
        if (S_ISLNK(st.st_mode))
            return link(from, to, name, path, st);
        if (S_ISFIFO(st.st_mode)) {
            if (::mkfifoat(to, name.constData(), 0600) != 0)
                return fail(path);
            // copyMetadata() needs an open descriptor. O_NONBLOCK lets the read end of the pipe
            // open at once; without it the open would wait for a writer.
            const int fd =
                ::openat(to, name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                return fail(path);
            FileDescriptor guard(fd);
            ++m_stats.files;
            return setError(copyMetadata(fd, st), path);
        }
        m_failed = path;
        return EOPNOTSUPP;
    }

    int folder(int from, int to, const QByteArray& name, const QByteArray& path,
        const struct stat& st, dev_t device)
    {
        if (st.st_dev != device) {
            m_failed = path;
            return EBUSY;  // another file system mounted inside
        }
        // O_DIRECTORY and O_NOFOLLOW make the open fail if the entry was swapped for a file or a
        // link after fstatat().
        const int in =
            ::openat(from, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0)
            return fail(path);
        FileDescriptor inGuard(in);
        // 0700 for now, so that children can be created even when the source folder is read-only,
        // as with 0555.
        if (::mkdirat(to, name.constData(), 0700) != 0)
            return fail(path);
        const int out =
            ::openat(to, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (out < 0)
            return fail(path);
        FileDescriptor outGuard(out);
        ++m_stats.folders;
        std::vector<QByteArray> names;
        int error = readNames(in, names);
        if (error != 0)
            return setError(error, path);
        for (const QByteArray& child : names)
            if ((error = entry(in, out, child, path + '/' + child, device)) != 0)
                return error;
        // Only after the children: a default access control list set earlier would be inherited by
        // them, creating them changes the folder's write time, and a read-only mode would block
        // them.
        if ((error = copyAttributes(in, out)) != 0)
            return setError(error, path);
        return setError(copyMetadata(out, st), path);
    }

    int file(
        int from, int to, const QByteArray& name, const QByteArray& path, const struct stat& st)
    {
        const int in =
            ::openat(from, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (in < 0)
            return fail(path);
        FileDescriptor inGuard(in);
        const int out = ::openat(
            to, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0)
            return fail(path);
        FileDescriptor outGuard(out);
        qint64 copied = 0;
        int error = copyData(in, out, st.st_size, copied);
        m_stats.bytes += copied;
        // Attributes come before the mode: setting a "user." attribute needs write permission,
        // which 0600 still grants the owner and a final 0444 would not.
        if (error == 0)
            error = copyAttributes(in, out);
        if (error == 0)
            error = copyMetadata(out, st);
        // Closed by hand, since some file systems report a failed write only at close, and a
        // destructor could not return that error.
        if (error == 0)
            error = outGuard.close();
        ++m_stats.files;
        return setError(error, path);
    }

    int link(
        int from, int to, const QByteArray& name, const QByteArray& path, const struct stat& st)
    {
        // Some file systems report a size of 0 for links, so the buffer has at least 256 bytes:
        // st_size 10 gives 256, 300 gives 301. readlinkat() writes no terminator; truncate()
        // leaves one for symlinkat().
        QByteArray target(std::max<qint64>(st.st_size, 255) + 1, '\0');
        const ssize_t n =
            ::readlinkat(from, name.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return fail(path);
        target.truncate(n);
        if (::symlinkat(target.constData(), to, name.constData()) != 0)
            return fail(path);
        // AT_SYMLINK_NOFOLLOW makes the owner and the times apply to the link; without it they
        // would change whatever the link points to.
        if (::geteuid() == 0
            && ::fchownat(to, name.constData(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(path);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::utimensat(to, name.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(path);
        ++m_stats.files;
        return 0;
    }

private:
    int fail(const QByteArray& path)
    {
        // errno is read first, before anything else can overwrite it.
        const int error = lastError();
        m_failed = path;
        return error;
    }
    int setError(int error, const QByteArray& path)
    {
        if (error != 0)
            m_failed = path;
        return error;
    }

    TreeCopyStats& m_stats;
    QByteArray& m_failed;
};

// The folder of Path and its last element, as bytes.
void splitPath(const QString& path, QByteArray& folder, QByteArray& name)
{
    // "/a/b/" gives "/a" and "b", "/b" gives "/" and "b", and a bare "b" gives "." and "b". For
    // "/" the name is empty.
    QByteArray bytes = nameBytes(path);
    while (bytes.size() > 1 && bytes.endsWith('/'))
        bytes.chop(1);
    const qsizetype slash = bytes.lastIndexOf('/');
    folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : bytes.left(slash);
    name = bytes.mid(slash + 1);
}

// No O_NOFOLLOW here: the parent folder itself may be reached through a link.
int openFolder(const QByteArray& path, int& fd)
{
    fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? lastError() : 0;
}

// Walks by the names found on the first side and looks each up on the second. One pair of buffers
// serves the whole walk, since data() finishes one file before the next begins.
class Comparer {
public:
    explicit Comparer(QByteArray& difference)
        : m_difference(difference), m_a(BufferSize), m_b(BufferSize)
    {
    }

    int entry(int a, int b, const QByteArray& name, const QByteArray& path)
    {
        struct stat sa { };
        struct stat sb { };
        if (::fstatat(a, name.constData(), &sa, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(lastError(), path);
        // An entry missing on the second side is a difference, hence EIO; one missing on the first
        // side is a failure to read the source and keeps its own code.
        if (::fstatat(b, name.constData(), &sb, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? fail(EIO, path) : fail(lastError(), path);
        if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT))
            return fail(EIO, path);
        if (S_ISLNK(sa.st_mode))
            return links(a, b, name, path, sa);
        // Access times are left out, because reading the source to copy it may itself have changed
        // them.
        if ((sa.st_mode & 07777) != (sb.st_mode & 07777) || sa.st_mtim.tv_sec != sb.st_mtim.tv_sec
            || sa.st_mtim.tv_nsec != sb.st_mtim.tv_nsec)
            return fail(EIO, path);
        if (S_ISFIFO(sa.st_mode))
            return 0;
        // Folder sizes are not compared, since they depend on how a file system stores names.
        if (S_ISREG(sa.st_mode) && sa.st_size != sb.st_size)
            return fail(EIO, path);
        const int flags =
            O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (S_ISDIR(sa.st_mode) ? O_DIRECTORY : 0);
        const int fa = ::openat(a, name.constData(), flags);
        if (fa < 0)
            return fail(lastError(), path);
        FileDescriptor ga(fa);
        const int fb = ::openat(b, name.constData(), flags);
        if (fb < 0)
            return fail(lastError(), path);
        FileDescriptor gb(fb);
        int error = attributes(fa, fb, path);
        if (error != 0)
            return error;
        if (S_ISREG(sa.st_mode))
            return data(fa, fb, path);
        std::vector<QByteArray> names;
        if ((error = readNames(fa, names)) != 0)
            return fail(error, path);
        for (const QByteArray& child : names)
            if ((error = entry(fa, fb, child, path + '/' + child)) != 0)
                return error;
        return 0;
    }

private:
    int fail(int error, const QByteArray& path)
    {
        m_difference = path;
        return error;
    }

    int links(int a, int b, const QByteArray& name, const QByteArray& path, const struct stat& st)
    {
        QByteArray ta(std::max<qint64>(st.st_size, 255) + 1, '\0');
        // One byte more than ta, so that a longer second link shows in the count: with ta at 256,
        // targets of 255 and 300 bytes give 255 and 257.
        QByteArray tb(ta.size() + 1, '\0');
        const ssize_t na = ::readlinkat(a, name.constData(), ta.data(), size_t(ta.size()));
        const ssize_t nb = ::readlinkat(b, name.constData(), tb.data(), size_t(tb.size()));
        if (na < 0 || nb < 0)
            return fail(lastError(), path);
        return na == nb && std::memcmp(ta.constData(), tb.constData(), size_t(na)) == 0
            ? 0
            : fail(EIO, path);
    }

    int attributes(int fa, int fb, const QByteArray& path)
    {
        std::vector<std::pair<QByteArray, QByteArray>> xa;
        std::vector<std::pair<QByteArray, QByteArray>> xb;
        int error = readAttributes(fa, xa);
        if (error == 0)
            error = readAttributes(fb, xb);
        if (error != 0)
            return fail(error, path);
        // File systems may list the same attributes in different orders.
        std::sort(xa.begin(), xa.end());
        std::sort(xb.begin(), xb.end());
        return xa == xb ? 0 : fail(EIO, path);
    }

    int data(int fa, int fb, const QByteArray& path)
    {
        ::posix_fadvise(fa, 0, 0, POSIX_FADV_SEQUENTIAL);
        ::posix_fadvise(fb, 0, 0, POSIX_FADV_SEQUENTIAL);
        // A block shorter than the buffer ends the comparison. Two equal files of 2.5 MiB take
        // three rounds, the last with half a block; at exactly 2 MiB the third round reads 0
        // bytes.
        for (;;) {
            qint64 na = 0;
            qint64 nb = 0;
            int error = readFully(fa, m_a.data(), qint64(m_a.size()), na);
            if (error == 0)
                error = readFully(fb, m_b.data(), qint64(m_b.size()), nb);
            if (error != 0)
                return fail(error, path);
            if (na != nb || std::memcmp(m_a.data(), m_b.data(), size_t(na)) != 0)
                return fail(EIO, path);
            if (na < qint64(m_a.size()))
                return 0;
        }
    }

    QByteArray& m_difference;
    std::vector<char> m_a;
    std::vector<char> m_b;
};

}  // namespace

int copyTree(
    const QString& source, const QString& target, TreeCopyStats& stats, QString& failedPath)
{
    failedPath.clear();
    QByteArray sourceFolder, sourceName, targetFolder, targetName;
    splitPath(source, sourceFolder, sourceName);
    splitPath(target, targetFolder, targetName);
    int from = -1;
    int to = -1;
    int error = openFolder(sourceFolder, from);
    if (error != 0) {
        failedPath = source;
        return error;
    }
    FileDescriptor fromGuard(from);
    if ((error = openFolder(targetFolder, to)) != 0) {
        failedPath = target;
        return error;
    }
    FileDescriptor toGuard(to);
    struct stat st { };
    if (::fstatat(from, sourceName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        failedPath = source;
        return lastError();
    }
    struct stat existing { };
    // This gives an early, clear answer. If the name appears later, the creating calls refuse it
    // themselves, so nothing is overwritten.
    if (::fstatat(to, targetName.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        failedPath = target;
        return EEXIST;
    }
    QByteArray failed;
    Copier copier(stats, failed);
    if (sourceName != targetName)
        return EINVAL;  // the copy keeps the entry's name
    // The device is that of the source entry and not of its parent, so a source that is itself a
    // mount point can be copied, and only mounts deeper down give EBUSY.
    error = copier.entry(from, to, sourceName, nameBytes(source), st.st_dev);
    if (error != 0)
        failedPath = escapedName(failed);
    return error;
}

int compareTrees(const QString& source, const QString& target, QString& difference)
{
    difference.clear();
    QByteArray sourceFolder, sourceName, targetFolder, targetName;
    splitPath(source, sourceFolder, sourceName);
    splitPath(target, targetFolder, targetName);
    // Comparer looks up one name on both sides, so entries with different last names cannot be
    // compared.
    if (sourceName != targetName)
        return EINVAL;
    int a = -1;
    int b = -1;
    int error = openFolder(sourceFolder, a);
    if (error != 0)
        return error;
    FileDescriptor ga(a);
    if ((error = openFolder(targetFolder, b)) != 0)
        return error;
    FileDescriptor gb(b);
    QByteArray different;
    Comparer comparer(different);
    error = comparer.entry(a, b, sourceName, nameBytes(source));
    if (error != 0)
        difference = escapedName(different);
    return error;
}

int syncFileSystem(const QString& path)
{
    const int fd = ::open(nameBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return lastError();
    FileDescriptor guard(fd);
    return ::syncfs(fd) == 0 ? 0 : lastError();
}

// same is false after an error too, so the returned code must be looked at first.
int sameFileSystem(const QString& a, const QString& b, bool& same)
{
    same = false;
    FileStatus sa;
    FileStatus sb;
    int error = statFile(a, false, sa);
    if (error == 0)
        error = statFile(b, false, sb);
    if (error == 0)
        same = sa.device == sb.device;
    return error;
}

}  // namespace platform
