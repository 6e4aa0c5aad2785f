#include "platform/DesktopTheme.h"

#include "platform/FileIo.h"
#include "platform/Process.h"

#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

// The answer is one short word; anything longer is not read further.
constexpr qsizetype maxAnswer = 4096;

// Reads Fd until end of file or until Deadline runs out; False on time-out.
bool readUntilEnd(int fd, const QElapsedTimer& clock, int timeoutMs, QByteArray& output)
{
    for (;;) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd entry {fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return true;
        if (output.size() < maxAnswer)
            output.append(buffer, got);
    }
}

}  // namespace

std::optional<bool> parseColorScheme(const QByteArray& output)
{
    QByteArray value = output.trimmed();
    if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\''))
        value = value.mid(1, value.size() - 2);
    if (value == "prefer-dark")
        return true;
    if (value == "default" || value == "prefer-light")
        return false;
    return std::nullopt;
}

std::optional<bool> desktopPrefersDark(int timeoutMs)
{
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
    if (createPipe(readEnd, writeEnd) != 0)
        return std::nullopt;

    ProcessStreams streams;
    streams.stdOut = writeEnd.get();
    ChildProcess child;
    if (startProcess(
            {QStringLiteral("gsettings"), QStringLiteral("get"),
                QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme")},
            QString(), streams, child)
        != 0)
        return std::nullopt;
    // Only the child may hold the write end now, or the read would never see its end.
    writeEnd.close();

    QElapsedTimer clock;
    clock.start();
    QByteArray output;
    const bool complete = readUntilEnd(readEnd.get(), clock, timeoutMs, output);
    int error = 0;
    const qint64 left = timeoutMs - clock.elapsed();
    if (!complete
        || child.wait(int(qMax<qint64>(left, 0)), error) != ChildProcess::WaitResult::Ended) {
        // Not yet reaped, so the pid is still this child's.
        ::kill(child.pid(), SIGKILL);
        child.wait(-1, error);
        return std::nullopt;
    }
    if (child.exitCode() != 0)
        return std::nullopt;
    return parseColorScheme(output);
}

}  // namespace platform
