#include "platform/AtomicFile.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The file a chain of symbolic links ends in (the link's own path when it is none); a
// dangling link gives the path it points to, so that the file is created there.
int resolveLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        std::string buffer(PATH_MAX, '\0');
        const ssize_t n = readlink(target.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return errno;
        buffer.resize(static_cast<size_t>(n));
        if (!buffer.empty() && buffer.front() == '/')
            target = buffer;
        else
            target = folderOf(target) + "/" + buffer;
    }
    return ELOOP;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int writeFileAtomically(const QString& path, const QByteArray& data, unsigned newFileMode)
{
    std::string target;
    if (const int error = resolveLinks(QFile::encodeName(path).toStdString(), target))
        return error;

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return S_ISDIR(old.st_mode) ? EISDIR : EINVAL;

    const auto slash = target.rfind('/');
    std::string pattern = folderOf(target) + "/."
                          + (slash == std::string::npos ? target : target.substr(slash + 1))
                          + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return errno;

    int error = 0;
    const mode_t mode = exists ? (old.st_mode & 07777) : static_cast<mode_t>(newFileMode & 07777);
    if (!writeAll(fd, data.constData(), static_cast<size_t>(data.size())))
        error = errno;
    if (!error && fchmod(fd, mode) != 0)
        error = errno;
    if (!error && exists && (old.st_uid != geteuid() || old.st_gid != getegid())) {
        // Only root may give the file back to its owner; others keep their own ownership.
        if (fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM)
            error = errno;
    }
    if (!error && fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(pattern.c_str(), target.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(pattern.c_str());
        return error;
    }
    // The rename itself reaches the disk with the folder's metadata.
    const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return 0;
}

}  // namespace platform
