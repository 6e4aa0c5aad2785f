#include "platform/ProcessSignal.h"

#include <cerrno>
#include <csignal>

namespace platform {

int terminateProcess(pid_t pid)
{
    if (pid <= 0)
        return EINVAL;
    return ::kill(pid, SIGTERM) == 0 ? 0 : errno;
}

int killProcess(pid_t pid)
{
    if (pid <= 0)
        return EINVAL;
    return ::kill(pid, SIGKILL) == 0 ? 0 : errno;
}

}  // namespace platform
