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

// The calling thread's last system error.
int lastError();

bool isFileNotFound(int code);   // ENOENT
bool isPathNotFound(int code);   // ENOTDIR (a missing parent reports ENOENT)
bool isAccessDenied(int code);   // EACCES, EPERM, EROFS
bool isSharingViolation(int code);  // EBUSY, ETXTBSY
bool isDiskFull(int code);       // ENOSPC, EDQUOT, EFBIG

// The system's text for Code ("No such file or directory"), without a trailing period.
QString systemErrorText(int code);

}  // namespace platform
