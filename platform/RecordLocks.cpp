/*
 * Asks the kernel, without taking a lock, whether another process's record lock covers any part of
 * a file.
 */
#include "platform/RecordLocks.h"

#include "platform/FileIo.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

int testRecordLock(const QString& path, bool& locked, pid_t& holder)
{
    locked = false;
    holder = 0;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const int fd = ::open(QFile::encodeName(path).constData(),
        O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno;
    FileDescriptor guard(fd);
    struct flock query { };
    query.l_type = F_WRLCK;  // conflicts with every lock another process holds
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 0;
    // F_GETLK overwrites the query with a conflicting lock, or sets l_type to F_UNLCK when there
    // is none.
    if (::fcntl(fd, F_GETLK, &query) != 0)
        return errno;
    locked = query.l_type != F_UNLCK;
    if (locked)
        holder = query.l_pid > 0 ? query.l_pid : 0;
    return 0;
}

}  // namespace platform
