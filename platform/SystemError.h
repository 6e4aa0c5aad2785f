#pragma once

// System error codes are errno values. Where the suite's logic tests a particular
// condition (file not found, disk full …) it asks these predicates, never a raw number.

#include <QString>

#include <cerrno>

namespace platform {

constexpr int errNone = 0;
constexpr int errFileNotFound = ENOENT;
constexpr int errPathNotFound = ENOTDIR;
constexpr int errAccessDenied = EACCES;
constexpr int errSharingViolation = EBUSY;
constexpr int errDiskFull = ENOSPC;
constexpr int errInvalidParameter = EINVAL;
constexpr int errAlreadyExists = EEXIST;

// Refusals of the suite's own, beyond errno's range: what a name leads to is not a regular file
// and is never replaced by one (a folder is EISDIR), or a log's FIFO has nobody reading it.
constexpr int errNotRegularDevice = 0x10001;
constexpr int errNotRegularFifo = 0x10002;
constexpr int errNotRegularSocket = 0x10003;
constexpr int errFifoWithoutReader = 0x10004;

// The calling thread's last system error.
int lastError();

bool isFileNotFound(int code);  // ENOENT
bool isPathNotFound(int code);  // ENOTDIR (a missing parent reports ENOENT)
bool isAccessDenied(int code);  // EACCES, EPERM, EROFS
bool isSharingViolation(int code);  // EBUSY, ETXTBSY
bool isDiskFull(int code);  // ENOSPC, EDQUOT, EFBIG

// The system's text for Code ("No such file or directory"), without a trailing period.
QString systemErrorText(int code);

}  // namespace platform
