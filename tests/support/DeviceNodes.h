#pragma once

// Entries that are no regular files, made in a test's own folder where a file is expected: a
// twin of a system device (the same numbers, its own node, so that no test ever touches the
// real one), a FIFO, a listening socket. Making a device node needs root.

#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace sorvane::test {

// A character device node at Path with the numbers Major, Minor (1,3 is a /dev/null twin, 1,5
// a /dev/zero twin); 0 or the errno.
inline int makeCharDevice(const QString& path, unsigned major, unsigned minor)
{
    const QByteArray name = QFile::encodeName(path);
    return ::mknod(name.constData(), S_IFCHR | 0666, ::makedev(major, minor)) == 0 ? 0 : errno;
}

inline int makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0666) == 0 ? 0 : errno;
}

// A Unix socket bound at Path for the lifetime of the object.
class BoundSocket {
public:
    explicit BoundSocket(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof address.sun_path) {
            m_error = ENAMETOOLONG;
            return;
        }
        std::copy(name.begin(), name.end(), address.sun_path);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0
            || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            m_error = errno;
    }
    ~BoundSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

    int error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

}  // namespace sorvane::test
