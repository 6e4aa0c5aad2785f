#pragma once

// Asking a process to end, and making it end.

#include <sys/types.h>

namespace platform {

// Sends SIGTERM to the process Pid; 0 or the errno (ESRCH when it is gone).
int terminateProcess(pid_t pid);
// Sends SIGKILL.
int killProcess(pid_t pid);

}  // namespace platform
