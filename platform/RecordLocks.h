#pragma once

// POSIX record locks (fcntl) that other programs hold on a file: a program that keeps a lock
// file locked while it runs is told apart from one that left the file behind after a crash.
// Unlike a process list this also sees programs in another PID namespace (sandboxed ones),
// since the lock lives on the file.

#include <QString>

#include <sys/types.h>

namespace platform {

// Whether some process holds a record lock on any part of Path (a link in Path's place is not
// followed). Holder is that process's id as the kernel reports it (0 when it cannot be told,
// as for a process in another PID namespace). 0, or the errno: ENOENT when Path is missing.
int testRecordLock(const QString& path, bool& locked, pid_t& holder);

}  // namespace platform
