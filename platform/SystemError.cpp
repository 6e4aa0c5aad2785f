/*
 * Sorts errno values into a few kinds of failure and turns a code into text. The text function
 * answers some codes with its own wording before it asks strerror_r.
 */
#include "platform/SystemError.h"

#include <cstring>

namespace platform {

int lastError()
{
    // A later library or system call may overwrite errno, so call this right after the failure.
    return errno;
}

bool isFileNotFound(int code)
{
    return code == ENOENT;
}

bool isPathNotFound(int code)
{
    // A missing folder gives ENOENT and so counts as a missing file; ENOTDIR means a part of the
    // path is not a folder.
    return code == ENOTDIR;
}

bool isAccessDenied(int code)
{
    return code == EACCES || code == EPERM || code == EROFS;
}

bool isSharingViolation(int code)
{
    return code == EBUSY || code == ETXTBSY;
}

bool isDiskFull(int code)
{
    // A used-up quota and a file over the size limit count as a full disk too.
    return code == ENOSPC || code == EDQUOT || code == EFBIG;
}

QString systemErrorText(int code)
{
    switch (code) {
    case errNotRegularDevice:
        return QStringLiteral("Not a regular file but a device: it is not replaced");
    case errNotRegularFifo:
        return QStringLiteral("Not a regular file but a FIFO: it is not replaced");
    case errNotRegularSocket:
        return QStringLiteral("Not a regular file but a socket: it is not replaced");
    case errFifoWithoutReader:
        return QStringLiteral("A FIFO that nobody reads: nothing is written to it");
    default:
        break;
    }
    char buffer[256];
    // The GNU strerror_r returns a pointer that need not be the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

}  // namespace platform
