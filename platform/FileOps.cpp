#include "platform/FileOps.h"

#include "platform/Mounts.h"

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Path without trailing "/" (the root stays "/").
QByteArray withoutTrailingSlash(const QString& path)
{
    QByteArray bytes = encoded(path);
    while (bytes.size() > 1 && bytes.endsWith('/'))
        bytes.chop(1);
    return bytes;
}

// A descriptor closed with the object.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The names of the open folder Fd; the descriptor stays open for the caller.
int namesIn(int fd, std::vector<QByteArray>& names)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return errno;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    ::rewinddir(dir);
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return error;
}

// True when the entry Name of the folder DirFd is the root of another mount.
bool isMountRootAt(int dirFd, const char* name, dev_t parentDevice)
{
    struct statx info {};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) == 0) {
        if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT))
            return true;
        // Kernels that do not tell: a different device is another file system.
        return makedev(info.stx_dev_major, info.stx_dev_minor) != parentDevice;
    }
    return false;
}

// Empties the open folder DirFd (on Device); keeps going after a failure.
int removeContents(int dirFd, dev_t device)
{
    std::vector<QByteArray> names;
    int first = namesIn(dirFd, names);
    for (const QByteArray& name : names) {
        struct stat info {};
        if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT && first == 0)
                first = errno;
            continue;
        }
        int error = 0;
        if (S_ISDIR(info.st_mode)) {
            if (isMountRootAt(dirFd, name.constData(), device)) {
                error = EBUSY;
            } else {
                Fd sub(::openat(dirFd, name.constData(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (sub.get() < 0)
                    error = errno;
                else
                    error = removeContents(sub.get(), device);
                if (error == 0 && ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0)
                    error = errno;
            }
        } else if (::unlinkat(dirFd, name.constData(), 0) != 0) {
            error = errno;
        }
        if (error == ENOENT)
            error = 0;  // gone meanwhile
        if (error != 0 && first == 0)
            first = error;
    }
    return first;
}

}  // namespace

int renameNoReplace(const QString& from, const QString& to)
{
    if (::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(),
                    RENAME_NOREPLACE)
        == 0)
        return 0;
    return errno;
}

int removeTree(const QString& path)
{
    const QByteArray name = withoutTrailingSlash(path);
    if (name.isEmpty())
        return ENOENT;
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(name.constData()) == 0 ? 0 : errno;

    int error;
    {
        Fd dir(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.get() < 0)
            return errno;
        struct stat opened {};
        if (::fstat(dir.get(), &opened) != 0)
            return errno;
        // Swapped for something else between the two looks: leave it alone.
        if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
            return EAGAIN;
        error = removeContents(dir.get(), opened.st_dev);
    }
    if (error != 0)
        return error;
    return ::rmdir(name.constData()) == 0 ? 0 : errno;
}

bool isMountRoot(const QString& path)
{
    const QByteArray name = withoutTrailingSlash(path);
    if (name.isEmpty())
        return false;
    if (name == "/")
        return true;
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray parent = slash > 0 ? name.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    struct stat parentInfo {};
    if (::stat(parent.constData(), &parentInfo) != 0)
        return false;
    return isMountRootAt(AT_FDCWD, name.constData(), parentInfo.st_dev);
}

int listFolder(const QString& folder, QStringList& names)
{
    names.clear();
    Fd dir(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return errno;
    std::vector<QByteArray> raw;
    const int error = namesIn(dir.get(), raw);
    for (const QByteArray& name : raw)
        names << QFile::decodeName(name);
    return error;
}

int makeFolder(const QString& path, quint32 mode)
{
    return ::mkdir(encoded(path).constData(), mode) == 0 ? 0 : errno;
}

int createTempFolder(const QString& parent, const QString& prefix, QString& path)
{
    QByteArray pattern = encoded(parent + QLatin1Char('/') + prefix) + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return errno;
    path = QFile::decodeName(pattern);
    return 0;
}

int makeSymLink(const QString& target, const QString& linkPath)
{
    return ::symlink(encoded(target).constData(), encoded(linkPath).constData()) == 0 ? 0 : errno;
}

namespace {

// Folder Path as a usable trash part: created 0700 when missing; never a link.
int ensureTrashFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// The trash folder for a file on Device below the mount at TopDir; empty when none can be
// used. relative tells whether the info file names the path relative to TopDir.
QByteArray trashFolderFor(dev_t device, const QByteArray& topDir, bool& relative)
{
    relative = false;
    QByteArray dataHome = QFile::encodeName(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (!dataHome.isEmpty() && ::mkdir(dataHome.constData(), 0700) != 0 && errno != EEXIST)
        dataHome.clear();
    struct stat home {};
    if (!dataHome.isEmpty() && ::stat(dataHome.constData(), &home) == 0 && home.st_dev == device) {
        const QByteArray trash = dataHome + "/Trash";
        if (ensureTrashFolder(trash) == 0)
            return trash;
    }
    if (topDir.isEmpty())
        return {};
    relative = true;
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray shared = (topDir == "/" ? QByteArray() : topDir) + "/.Trash";
    struct stat info {};
    // A shared .Trash counts only when it is a real folder with the sticky bit.
    if (::lstat(shared.constData(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
        const QByteArray own = shared + '/' + uid;
        if (ensureTrashFolder(own) == 0)
            return own;
    }
    const QByteArray own = (topDir == "/" ? QByteArray() : topDir) + "/.Trash-" + uid;
    return ensureTrashFolder(own) == 0 ? own : QByteArray();
}

}  // namespace

int moveToTrash(const QString& path, QString& trashedPath)
{
    trashedPath.clear();
    const QByteArray name = withoutTrailingSlash(path);
    struct stat info {};
    if (name.isEmpty() || ::lstat(name.constData(), &info) != 0)
        return name.isEmpty() ? ENOENT : errno;
    QByteArray absolute = name;
    if (!absolute.startsWith('/')) {
        char* cwd = ::getcwd(nullptr, 0);
        if (!cwd)
            return errno;
        absolute = QByteArray(cwd) + '/' + name;
        std::free(cwd);
    }
    const auto mount = mountOf(QFile::decodeName(absolute.left(absolute.lastIndexOf('/') + 1)));
    const QByteArray topDir = mount ? QFile::encodeName(mount->mountPoint) : QByteArray();
    bool relative = false;
    const QByteArray trash = trashFolderFor(info.st_dev, topDir, relative);
    if (trash.isEmpty())
        return EXDEV;
    int error = ensureTrashFolder(trash + "/files");
    if (error == 0)
        error = ensureTrashFolder(trash + "/info");
    if (error != 0)
        return error;

    QByteArray stored = absolute;
    if (relative && topDir != "/" && stored.startsWith(topDir + '/'))
        stored = stored.mid(topDir.size() + 1);
    const QByteArray entry = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(QString::fromLocal8Bit(stored), "/")
        + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toLatin1() + '\n';

    // The info file, created exclusively, reserves the name.
    const QByteArray base = absolute.mid(absolute.lastIndexOf('/') + 1);
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QByteArray trashName = attempt == 1 ? base : base + '.' + QByteArray::number(attempt);
        const QByteArray infoPath = trash + "/info/" + trashName + ".trashinfo";
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        const ssize_t written = ::write(fd, entry.constData(), size_t(entry.size()));
        error = written == entry.size() ? 0 : (written < 0 ? errno : ENOSPC);
        if (::close(fd) != 0 && error == 0)
            error = errno;
        const QByteArray filesPath = trash + "/files/" + trashName;
        if (error == 0 && ::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, filesPath.constData(),
                                      RENAME_NOREPLACE) != 0)
            error = errno;
        if (error == EEXIST) {
            ::unlink(infoPath.constData());
            continue;
        }
        if (error != 0) {
            ::unlink(infoPath.constData());
            return error;
        }
        trashedPath = QFile::decodeName(filesPath);
        return 0;
    }
    return EEXIST;
}

}  // namespace platform
