#include "platform/AtomicFile.h"

#include "platform/FileIo.h"
#include "platform/FileOps.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr mode_t PrivateMode = 0600;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A hidden name beside Path, ".<name>.<random>", for a file or link that takes Path's name
// by a rename; the caller tries again when it exists.
std::string hiddenNameBeside(const std::string& path)
{
    // Cut so that the longest name a folder takes still gets a hidden one beside it.
    const std::string random =
        QByteArray::number(QRandomGenerator::global()->generate(), 36).toStdString();
    return folderOf(path) + "/." + nameOf(path).substr(0, NAME_MAX - 2 - random.size()) + "."
        + random;
}

// Whether an unnamed file could get its name later: through its /proc entry (by its
// descriptor alone only with a capability that not every process has).
bool unnamedFilesLinkable()
{
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    return linkable;
}

// Gives the unnamed file of Fd the name To; EEXIST when To exists, which is never replaced.
int linkDescriptor(int fd, const char* to)
{
    // Linking by the descriptor alone is refused (ENOENT) without the capability; then the
    // /proc entry serves, for the rest of the run too.
    static std::atomic<bool> throughProc {false};
    if (!throughProc.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM)
            return errno;
    }
    char entry[32];
    std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, entry, AT_FDCWD, to, AT_SYMLINK_FOLLOW) != 0)
        return errno;
    throughProc.store(true, std::memory_order_relaxed);
    return 0;
}

// The file a chain of symbolic links ends in (the path itself when it is no link); a
// dangling link gives the path it points to, so that the file is created there.
int resolveLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        std::string buffer(PATH_MAX, '\0');
        const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return errno;
        buffer.resize(static_cast<size_t>(n));
        target = !buffer.empty() && buffer.front() == '/' ? buffer
                                                           : folderOf(target) + "/" + buffer;
    }
    return ELOOP;
}

int syncFolderOf(const std::string& path)
{
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    const int error = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    return error;
}

// The folder of a file that holds a secret: group and others lose their access when the
// folder is the writer's own (another's folder, such as a shared one, is left alone).
void keepFolderPrivate(const std::string& path)
{
    const std::string folder = folderOf(path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) != 0)
        ::chmod(folder.c_str(), st.st_mode & 07700);
}

}  // namespace

AtomicFile::~AtomicFile()
{
    discard();
}

int AtomicFile::create(const QString& target, Links links, Temporary temporary, const Seen* seen)
{
    discard();
    // A run of small files creates one after another: the names are converted only where
    // they are needed.
    QByteArray final = encoded(target);
    if (links == Links::Follow) {
        std::string resolved;
        if (const int error = resolveLinks(final.toStdString(), resolved))
            return fail(Step::Create, error);
        final = QByteArray::fromStdString(resolved);
    }
    std::optional<TargetStatus> existing;
    if (seen) {
        if (seen->exists && seen->status.isDirectory())
            return fail(Step::Create, EISDIR);
        if (seen->exists && seen->status.isRegular())
            existing = TargetStatus {seen->status.permissions(), seen->status.uid, seen->status.gid};
    } else {
        struct stat st {};
        const bool found = ::stat(final.constData(), &st) == 0;
        if (found && S_ISDIR(st.st_mode))
            return fail(Step::Create, EISDIR);
        if (found && S_ISREG(st.st_mode))
            existing = TargetStatus {quint32(st.st_mode & 07777), quint32(st.st_uid), quint32(st.st_gid)};
    }
    const qsizetype slash = final.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : final.left(slash);
    FileDescriptor fd;
    QString path;
    if (temporary == Temporary::Unnamed && unnamedFilesLinkable()) {
        // Where the file system cannot (EOPNOTSUPP, EINVAL) or the kernel does not know the
        // flag (EISDIR), the file gets a name after all. Any other refusal is the folder's
        // (access, space, a read-only mount), which a named file would meet as well.
        const int handle = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, PrivateMode);
        if (handle >= 0)
            fd = FileDescriptor(handle);
        else if (errno != EOPNOTSUPP && errno != EINVAL && errno != EISDIR)
            return fail(Step::Create, errno);
    }
    if (!fd.isValid()) {
        const QString prefix = QLatin1Char('.') + QFile::decodeName(final.mid(slash + 1)) + QLatin1Char('.');
        if (const int error = createTempFile(QFile::decodeName(folder), prefix, fd, path))
            return fail(Step::Create, error);
    }
    m_target = links == Links::Follow ? QFile::decodeName(final) : target;
    m_targetName = final;
    m_path = path;
    m_fd = fd.release();
    m_modeApplied = false;
    m_existing = existing;
    return fail(Step::Create, 0);
}

int AtomicFile::applyMode(Mode mode, quint32 givenMode)
{
    if (m_fd < 0)
        return fail(Step::Mode, EBADF);
    // The target as create found it: a file written a moment ago needs no second look.
    const bool exists = mode != Mode::Given && mode != Mode::Secret && m_existing.has_value();
    mode_t bits = 0;
    if (mode == Mode::Given)
        bits = givenMode & 07777;
    else if (mode == Mode::Secret)
        bits = PrivateMode;
    else if (exists)
        bits = m_existing->mode;
    else if (mode == Mode::KeepOrPrivate)
        bits = PrivateMode;
    else
        bits = m_defaultMode ? *m_defaultMode : defaultFileMode();
    if (exists && (m_existing->uid != ::geteuid() || m_existing->gid != ::getegid())) {
        // Only root may give the file back to its owner; others keep their own ownership.
        if (::fchown(m_fd, m_existing->uid, m_existing->gid) != 0 && errno != EPERM
            && !leaveOut(errno))
            return fail(Step::Mode, errno);
    }
    // After the owner: a change of owner clears the set-id bits.
    if (::fchmod(m_fd, bits) != 0) {
        if (!leaveOut(errno))
            return fail(Step::Mode, errno);
        struct stat st {};
        bits = ::fstat(m_fd, &st) == 0 ? st.st_mode & 07777 : bits;
    }
    m_modeApplied = true;
    m_appliedMode = bits;
    return fail(Step::Mode, 0);
}

bool AtomicFile::leaveOut(int error)
{
    if (!m_bestEffort || (error != ENOSYS && error != EOPNOTSUPP && error != EPERM))
        return false;
    if (m_refused == 0)
        m_refused = error;
    return true;
}

int AtomicFile::commit(const Commit& options)
{
    if (m_fd < 0)
        return fail(Step::Close, EBADF);
    if (!m_modeApplied)
        if (const int error = applyMode(options.mode, options.givenMode))
            return error;
    if (options.writeTime || options.accessTime) {
        // Both times are given: file systems on libfuse 2 (bindfs, ntfs-3g) set none when one
        // is left out, and still succeed. A new file's access time is now anyway.
        const struct timespec now = {0, UTIME_NOW};
        const struct timespec omit = {0, UTIME_OMIT};
        const struct timespec times[2] = {
            options.accessTime ? *options.accessTime : now,
            options.writeTime ? *options.writeTime : omit,
        };
        if (::futimens(m_fd, times) != 0 && !leaveOut(errno))
            return fail(Step::Times, errno);
    }
    if (options.durable && ::fsync(m_fd) != 0)
        return fail(Step::Sync, errno);
    const QByteArray& to = m_targetName;
    if (m_path.isEmpty()) {
        // An unnamed file lives only as long as its descriptor: named first, then closed.
        // The file systems that make such files report no delayed write at the close.
        if (const int error = linkUnnamed(options.replace))
            return fail(Step::Rename, error);
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR)
            return fail(Step::Close, errno);
    } else if (const int error = commitNamed(options.replace)) {
        return error;
    }
    if (options.mode == Mode::Secret)
        keepFolderPrivate(to.toStdString());
    if (options.durable)
        syncFolderOf(to.toStdString());
    return fail(Step::Rename, 0);
}

int AtomicFile::commitNamed(bool replace)
{
    // Errors of delayed writes show at the close.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return fail(Step::Close, errno);
    const QByteArray from = encoded(m_path);
    const QByteArray& to = m_targetName;
    if (replace) {
        if (::rename(from.constData(), to.constData()) != 0)
            return fail(Step::Rename, errno);
    } else if (const int error = renameNoReplace(m_path, m_target)) {
        return fail(Step::Rename, error);
    }
    m_path.clear();
    return 0;
}

int AtomicFile::linkUnnamed(bool replace)
{
    const QByteArray& to = m_targetName;
    int error = linkDescriptor(m_fd, to.constData());
    if (error != EEXIST || !replace)
        return error;
    // No call links over an existing name: a hidden one first, then the rename replaces.
    const std::string target = to.toStdString();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string hidden = hiddenNameBeside(target);
        error = linkDescriptor(m_fd, hidden.c_str());
        if (error == EEXIST)
            continue;
        if (error != 0)
            return error;
        if (::rename(hidden.c_str(), target.c_str()) == 0)
            return 0;
        error = errno;
        ::unlink(hidden.c_str());
        return error;
    }
    return EEXIST;
}

void AtomicFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_path.isEmpty()) {
        ::unlink(encoded(m_path).constData());
        m_path.clear();
    }
}

int writeFileAtomically(
    const QString& path, const QByteArray& data, AtomicFile::Mode newFile, bool durable)
{
    AtomicFile file;
    if (const int error = file.create(path, AtomicFile::Links::Follow))
        return error;
    qint64 done = 0;
    if (const int error = writeFully(file.fd(), data.constData(), data.size(), done))
        return error;
    AtomicFile::Commit commit;
    commit.mode = newFile;
    commit.durable = durable;
    return file.commit(commit);
}

int replaceWithSymLink(const QString& linkPath, const QString& contents)
{
    const std::string link = encoded(linkPath).toStdString();
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return EISDIR;
    const QByteArray text = encoded(contents);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = hiddenNameBeside(link);
        if (::symlink(text.constData(), temporary.c_str()) != 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        if (::rename(temporary.c_str(), link.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            return error;
        }
        return 0;
    }
    return EEXIST;
}

}  // namespace platform
