#pragma once

// The running processes as /proc lists them.

#include <QList>
#include <QString>

#include <sys/types.h>

namespace platform {

// The ids of all processes visible in /proc, in ascending order; empty without /proc.
QList<pid_t> processIds();

// Whether a process with the id Pid exists (also one of another user).
bool processExists(pid_t pid);
// Whether the process Pid runs as this program's real user (its /proc entry is owned by it).
bool processIsOwn(pid_t pid);

// The full path of the process's executable (the /proc/PID/exe link). Empty when the
// process is gone or the link is not readable, as for other users' processes unless we are
// root. A deleted executable reads as the kernel shows it, with " (deleted)" at the end.
QString processExecutablePath(pid_t pid);

// processExecutablePath, or, where that link cannot be read, the first word of the
// process's command line when that is an absolute path. The command line is the process's
// own text and may name anything.
QString processImagePath(pid_t pid);

// The file name of the process's executable; where the link cannot be read, the file name
// of the first word of its command line, else the kernel's short name (comm, at most 15
// characters; the only name of kernel threads). Empty when the process is gone.
QString processFileName(pid_t pid);

}  // namespace platform
