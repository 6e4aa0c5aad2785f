#include "platform/ProcessSignal.h"

#include "platform/FileIo.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/syscall.h>
#include <unistd.h>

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

namespace {

QByteArray readProcFile(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QByteArray();
    // /proc files report no size: read until the end
    return file.readAll();
}

long long bootTimeSeconds()
{
    const QByteArray stat = readProcFile("/proc/stat");
    const qsizetype at = stat.indexOf("\nbtime ");
    if (at < 0)
        return -1;
    const qsizetype end = stat.indexOf('\n', at + 1);
    bool ok = false;
    const long long value = stat.mid(at + 7, end < 0 ? -1 : end - at - 7).trimmed().toLongLong(&ok);
    return ok ? value : -1;
}

}  // namespace

long long processStartTicks(pid_t pid)
{
    if (pid <= 0)
        return -1;
    const QByteArray stat =
        readProcFile(QByteArray("/proc/" + QByteArray::number(pid) + "/stat").constData());
    // the name in parentheses may hold blanks and parentheses: fields count after the last ')'
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // after the name: state is field 3, starttime field 22
    constexpr int startTimeField = 22 - 3;
    if (fields.size() <= startTimeField)
        return -1;
    bool ok = false;
    const long long ticks = fields[startTimeField].toLongLong(&ok);
    return ok ? ticks : -1;
}

long long processStartMsecs(pid_t pid)
{
    const long long ticks = processStartTicks(pid);
    const long long boot = bootTimeSeconds();
    const long hz = sysconf(_SC_CLK_TCK);
    if (ticks < 0 || boot < 0 || hz <= 0)
        return -1;
    return boot * 1000 + ticks * 1000 / hz;
}

namespace {

// SIGTERM to Pid when IsTheOne, asked while a process descriptor holds the pid, says so.
int terminateIf(pid_t pid, const std::function<bool()>& isTheOne)
{
    if (pid <= 0)
        return EINVAL;
    int fd = -1;
#ifdef SYS_pidfd_open
    const long opened = syscall(SYS_pidfd_open, pid, 0);
    if (opened < 0 && errno != ENOSYS && errno != EPERM)
        return errno;
    fd = opened < 0 ? -1 : static_cast<int>(opened);
#endif
    const FileDescriptor guard(fd);
    // with the descriptor held, the pid cannot pass to another process before the signal
    if (!isTheOne())
        return ESRCH;
#ifdef SYS_pidfd_send_signal
    if (guard.isValid())
        return syscall(SYS_pidfd_send_signal, guard.get(), SIGTERM, nullptr, 0) == 0 ? 0 : errno;
#endif
    // no process descriptors on this kernel: the check above narrows the window, no more
    return ::kill(pid, SIGTERM) == 0 ? 0 : errno;
}

}  // namespace

int terminateProcessStartedAt(pid_t pid, long long startedMsecs, int toleranceMs)
{
    return terminateIf(pid, [&] {
        const long long started = processStartMsecs(pid);
        return started >= 0 && std::llabs(started - startedMsecs) <= toleranceMs;
    });
}

int terminateProcessWithStartTicks(pid_t pid, long long startTicks)
{
    return terminateIf(
        pid, [&] { return startTicks >= 0 && processStartTicks(pid) == startTicks; });
}

}  // namespace platform
