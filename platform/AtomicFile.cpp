#include "platform/AtomicFile.h"

#include "platform/FileIo.h"
#include "platform/FileNames.h"
#include "platform/FileOps.h"
#include "platform/SystemError.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr mode_t PrivateMode = 0600;

QByteArray encoded(const QString& path)
{
    return nameBytes(path);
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

// The hidden names of a target's temporary files: ".<name>.XXXXXX". The first few suffixes
// follow from the name (a hash of it and a slot number), so that the next write of the
// target finds what a killed writer left without reading the whole folder; further ones are
// random. A long name is cut so that the hidden one still fits the file system's limit.
constexpr int OwnSlots = 8;
constexpr size_t SuffixLength = 6;
constexpr size_t NameLimit = 255;
constexpr char SuffixChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string hiddenPrefix(const std::string& name)
{
    std::string prefix = name;
    const size_t room = NameLimit - SuffixLength - 2;
    if (prefix.size() > room) {
        size_t cut = room;
        // Never inside a character: the name stays valid UTF-8 where it was.
        while (cut > 0 && (static_cast<unsigned char>(prefix[cut]) & 0xC0) == 0x80)
            --cut;
        prefix.resize(cut);
    }
    return "." + prefix + ".";
}

std::string suffixOf(quint64 value)
{
    std::string suffix;
    for (size_t i = 0; i < SuffixLength; ++i) {
        suffix += SuffixChars[value % 62];
        value /= 62;
    }
    return suffix;
}

// FNV-1a: the same on every run and every machine, as the names must be.
std::string slotSuffix(const std::string& name, int slot)
{
    quint64 hash = 14695981039346656037ULL;
    for (const char c : name + char('0' + slot)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return suffixOf(hash);
}

// The hidden name beside Path for try Attempt: the target's own slots first, then random.
std::string hiddenNameBeside(const std::string& path, int attempt)
{
    const std::string name = nameOf(path);
    const std::string suffix = attempt < OwnSlots
        ? slotSuffix(name, attempt)
        : suffixOf(QRandomGenerator::global()->generate64());
    return folderOf(path) + "/" + hiddenPrefix(name) + suffix;
}

// Removes what a killed writer of Path left under the target's own hidden names: regular
// files of ours that no writer holds. A writer locks its temporary file (flock) as soon as
// it is made and keeps the lock until the file has its final name; one that gets the lock
// only after a cleaner finds its name gone and makes another. The names alone do not tell a
// stranger's file from ours for other targets: a leftover goes with its own target's next
// write only.
void removeOwnLeftovers(const std::string& path)
{
    const FileDescriptor folder(::open(folderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid())
        return;
    const std::string name = nameOf(path);
    const std::string prefix = hiddenPrefix(name);
    for (int slot = 0; slot < OwnSlots; ++slot) {
        const std::string hidden = prefix + slotSuffix(name, slot);
        struct stat seen { };
        if (::fstatat(folder.get(), hidden.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid())
            continue;
        const FileDescriptor file(::openat(folder.get(), hidden.c_str(),
            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened { };
        if (!file.isValid() || ::fstat(file.get(), &opened) != 0 || opened.st_ino != seen.st_ino
            || opened.st_dev != seen.st_dev)
            continue;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        ::unlinkat(folder.get(), hidden.c_str(), 0);
    }
}

// A lone writer takes the target's first own name, and a writer takes a further one only
// while the first is taken: so the first tells whether a leftover could lie there at all.
// A look at a name that does not exist searches the folder, which costs a small file more
// than its copy: the further names are looked at only when the first is there.
void removeOwnLeftoversIfAny(const std::string& path)
{
    struct stat seen { };
    if (::lstat(hiddenNameBeside(path, 0).c_str(), &seen) == 0)
        removeOwnLeftovers(path);
}

// Holds a temporary file against cleaners until the descriptor (and its duplicates) close.
void lockTemporary(int fd)
{
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
}

// Creates the hidden temporary file of Path, locked, mode 0600; EEXIST means every name
// was taken. Unless the caller has just looked for leftovers (LeftoversLookedFor), the first
// name found taken is the sign to look for them, once.
int createHiddenFile(
    const std::string& path, bool leftoversLookedFor, FileDescriptor& fd, std::string& hidden)
{
    for (int attempt = 0; attempt < OwnSlots + 100; ++attempt) {
        const std::string name = hiddenNameBeside(path, attempt);
        const int handle = ::open(name.c_str(),
            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, PrivateMode);
        if (handle < 0) {
            if (errno != EEXIST)
                return errno;
            if (attempt == 0 && !leftoversLookedFor) {
                leftoversLookedFor = true;
                removeOwnLeftovers(path);
                attempt = -1;
            }
            continue;
        }
        FileDescriptor made(handle);
        // Where the file system cannot lock (a network mount without its lock service), no
        // cleaner can either and none removes the file.
        lockTemporary(handle);
        // A cleaner that locked the file first took it for a leftover and removed it.
        struct stat own { };
        struct stat named { };
        if (::fstat(handle, &own) != 0 || ::lstat(name.c_str(), &named) != 0
            || own.st_ino != named.st_ino || own.st_dev != named.st_dev)
            continue;
        fd = std::move(made);
        hidden = name;
        return 0;
    }
    return EEXIST;
}

// What stands at a name, as a refusal to replace it with a file: 0 for a regular file.
int refusalOf(quint32 mode)
{
    if (S_ISREG(mode))
        return 0;
    if (S_ISDIR(mode))
        return EISDIR;
    if (S_ISFIFO(mode))
        return errNotRegularFifo;
    if (S_ISSOCK(mode))
        return errNotRegularSocket;
    return errNotRegularDevice;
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
        struct stat st { };
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        std::string buffer(PATH_MAX, '\0');
        const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return errno;
        buffer.resize(static_cast<size_t>(n));
        target =
            !buffer.empty() && buffer.front() == '/' ? buffer : folderOf(target) + "/" + buffer;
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
    struct stat st { };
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
        if (seen->exists && !seen->status.isRegular())
            return fail(Step::Create, refusalOf(seen->status.mode));
        if (seen->exists)
            existing =
                TargetStatus {seen->status.permissions(), seen->status.uid, seen->status.gid};
    } else {
        // Links followed even where the link itself is replaced: a link to a device is as
        // little the user's file to replace as the device.
        struct stat st { };
        if (::stat(final.constData(), &st) == 0) {
            if (const int refusal = refusalOf(st.st_mode))
                return fail(Step::Create, refusal);
            existing =
                TargetStatus {quint32(st.st_mode & 07777), quint32(st.st_uid), quint32(st.st_gid)};
        }
    }
    const qsizetype slash = final.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".")
        : slash == 0                    ? QByteArray("/")
                                        : final.left(slash);
    const std::string finalName = final.toStdString();
    FileDescriptor fd;
    QString path;
    bool leftoversLookedFor = false;
    if (temporary == Temporary::Unnamed && unnamedFilesLinkable()) {
        // An unnamed file takes no hidden name that would meet a leftover: it looks first.
        removeOwnLeftoversIfAny(finalName);
        leftoversLookedFor = true;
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
        std::string hidden;
        if (const int error = createHiddenFile(finalName, leftoversLookedFor, fd, hidden))
            return fail(Step::Create, error);
        path = carriedName(QByteArray::fromStdString(hidden));
    }
    m_target = links == Links::Follow ? carriedName(final) : target;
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
        struct stat st { };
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
    // Errors of delayed writes show at the close; a second descriptor keeps the lock until
    // the file has its name, so that no cleaner removes the finished file before.
    const FileDescriptor lock(::fcntl(m_fd, F_DUPFD_CLOEXEC, 0));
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
    // Locked before it has that name, so that no cleaner takes it for a leftover.
    lockTemporary(m_fd);
    const std::string target = to.toStdString();
    for (int attempt = 0; attempt < OwnSlots + 100; ++attempt) {
        const std::string hidden = hiddenNameBeside(target, attempt);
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
    // Removed while still locked: a cleaner never meets it unlocked.
    if (!m_path.isEmpty()) {
        ::unlink(encoded(m_path).constData());
        m_path.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int writeFileAtomically(
    const QString& path, const QByteArray& data, AtomicFile::Mode newFile, bool durable)
{
    AtomicFile file;
    if (const int error =
            file.create(path, AtomicFile::Links::Follow, AtomicFile::Temporary::Unnamed))
        return error;
    qint64 done = 0;
    if (const int error = writeFully(file.fd(), data.constData(), data.size(), done))
        return error;
    AtomicFile::Commit commit;
    commit.mode = newFile;
    commit.durable = durable;
    return file.commit(commit);
}

int openLog(const QString& path, AtomicFile::Mode newFile, FileDescriptor& fd)
{
    // A log that may hold private data is never written through a link, which could lead it
    // where others read it.
    const bool privateLog = newFile != AtomicFile::Mode::KeepOrDefault;
    std::string target = encoded(path).toStdString();
    if (!privateLog) {
        if (const int error = resolveLinks(encoded(path).toStdString(), target))
            return error;
    }
    const mode_t createMode = privateLog ? PrivateMode : 0666;
    // A name that changes kind between the look and the open is looked at again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st { };
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return errno;
            const int handle = ::open(target.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                createMode);
            if (handle >= 0) {
                fd = FileDescriptor(handle);
                return 0;
            }
            if (errno == EEXIST)
                continue;
            return errno;
        }
        if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode))
            return S_ISLNK(st.st_mode) ? ELOOP : refusalOf(st.st_mode);
        // Without waiting: a FIFO nobody reads answers ENXIO at once, and a terminal line
        // does not wait for its carrier.
        const int handle = ::open(
            target.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (handle < 0) {
            if (errno == ENOENT)
                continue;
            return errno == ENXIO && S_ISFIFO(st.st_mode) ? errFifoWithoutReader : errno;
        }
        FileDescriptor opened(handle);
        struct stat now { };
        if (::fstat(handle, &now) != 0)
            return errno;
        if (!S_ISREG(now.st_mode) && !S_ISCHR(now.st_mode) && !S_ISFIFO(now.st_mode))
            return refusalOf(now.st_mode);
        // The writes wait as a shell's would: a reader of a FIFO takes the whole log.
        const int flags = ::fcntl(handle, F_GETFL);
        if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0)
            return errno;
        fd = std::move(opened);
        return 0;
    }
    return EAGAIN;
}

int writeLog(const QString& path, const QByteArray& data, LogWrite how, AtomicFile::Mode newFile,
    bool durable)
{
    struct stat st { };
    const bool found = ::stat(encoded(path).constData(), &st) == 0;
    const bool link = newFile != AtomicFile::Mode::KeepOrDefault
        && ::lstat(encoded(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    if (how == LogWrite::Replace && !link && (!found || S_ISREG(st.st_mode)))
        return writeFileAtomically(path, data, newFile, durable);
    FileDescriptor fd;
    if (const int error = openLog(path, newFile, fd))
        return error;
    qint64 done = 0;
    if (const int error = writeFully(fd.get(), data.constData(), data.size(), done))
        return error;
    struct stat opened { };
    if (durable && ::fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode)
        && ::fsync(fd.get()) != 0)
        return errno;
    return fd.close();
}

int replaceWithSymLink(const QString& linkPath, const QString& contents)
{
    const std::string link = encoded(linkPath).toStdString();
    struct stat st { };
    if (::lstat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return EISDIR;
    const QByteArray text = encoded(contents);
    for (int attempt = OwnSlots; attempt < OwnSlots + 100; ++attempt) {
        const std::string temporary = hiddenNameBeside(link, attempt);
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
