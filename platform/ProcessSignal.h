#pragma once

// Asking a process to end, and making it end.

#include <sys/types.h>

namespace platform {

// Sends SIGTERM to the process Pid; 0 or the errno (ESRCH when it is gone).
int terminateProcess(pid_t pid);
// Sends SIGKILL.
int killProcess(pid_t pid);

// Sends SIGTERM to the process Pid only while it is the process that started at
// StartedMsecs (milliseconds since the epoch, within ToleranceMs): a recorded pid may have
// been reused since. The check and the signal go through one process descriptor (pidfd),
// so that no other process can take the pid in between. 0; ESRCH when the process is gone
// or the pid now belongs to another one; else an errno.
int terminateProcessStartedAt(pid_t pid, long long startedMsecs, int toleranceMs);
// The same for a process whose start the caller read with processStartTicks: the kernel's
// own count, so that a changed clock cannot mislead the check.
int terminateProcessWithStartTicks(pid_t pid, long long startTicks);
// When the process Pid started, in milliseconds since the epoch (to the kernel's tick, the
// boot time being known to the second); -1 when it cannot be read.
long long processStartMsecs(pid_t pid);
// When the process Pid started, in clock ticks since boot; -1 when it cannot be read.
long long processStartTicks(pid_t pid);

}  // namespace platform
