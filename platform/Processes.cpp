/*
 * Reads what /proc tells about processes, afresh on each call and with no state kept in between. A
 * process may end at any moment, so a failed read gives an empty answer, not an error. The naming
 * functions fall back step by step: the exe link, then the first word of the command line and, for
 * the bare file name, the kernel's short name.
 */
#include "platform/Processes.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A command line can be long; only its first word is needed.
constexpr qint64 maxProcFileRead = 64 * 1024;

QString procPath(pid_t pid, const char* entry)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

// /proc files report size 0: read until the end, up to a limit.
QByteArray readProcFile(pid_t pid, const char* entry)
{
    QFile file(procPath(pid, entry));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QByteArray();
    return file.read(maxProcFileRead);
}

QString firstCommandWord(pid_t pid)
{
    const QByteArray cmdline = readProcFile(pid, "cmdline");
    // NUL bytes separate the arguments; without one, all the text read counts as the first word.
    const qsizetype end = cmdline.indexOf('\0');
    return QFile::decodeName(end < 0 ? cmdline : cmdline.left(end));
}

QString fileNameOf(const QString& path)
{
    // Without a '/', lastIndexOf gives -1 and the whole text stays; "/usr/bin/vi" has its last one
    // at 8, so mid(9) gives "vi".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

QList<pid_t> processIds()
{
    QList<pid_t> ids;
    const QStringList names =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const int id = name.toInt(&ok, 10);
        if (ok && id > 0)
            ids << pid_t(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

QString processExecutablePath(pid_t pid)
{
    if (pid <= 0)
        return QString();
    const QByteArray link = QFile::encodeName(procPath(pid, "exe"));
    char target[PATH_MAX];
    const ssize_t size = ::readlink(link.constData(), target, sizeof(target));
    // readlink adds no terminating NUL and cuts silently, so a full buffer counts as a failure.
    if (size <= 0 || size >= ssize_t(sizeof(target)))
        return QString();
    return QFile::decodeName(QByteArray(target, size));
}

bool processExists(pid_t pid)
{
    // kill takes 0 and negative ids as process groups, so they must not reach it.
    if (pid <= 0)
        return false;
    // Signal 0 only checks; EPERM means the process exists but may not be signalled.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool processIsOwn(pid_t pid)
{
    if (pid <= 0)
        return false;
    struct stat st { };
    return ::stat(QFile::encodeName(procPath(pid, "")).constData(), &st) == 0
        && st.st_uid == ::getuid();
}

QString processImagePath(pid_t pid)
{
    if (pid <= 0)
        return QString();
    const QString exe = processExecutablePath(pid);
    if (!exe.isEmpty())
        return exe;
    const QString first = firstCommandWord(pid);
    return first.startsWith(QLatin1Char('/')) ? first : QString();
}

QString processFileName(pid_t pid)
{
    if (pid <= 0)
        return QString();
    const QString exe = processExecutablePath(pid);
    if (!exe.isEmpty())
        return fileNameOf(exe);
    // An empty command line, or a first word ending in '/', gives no name here and leads on to
    // comm.
    const QString first = fileNameOf(firstCommandWord(pid));
    if (!first.isEmpty())
        return first;
    QByteArray comm = readProcFile(pid, "comm");
    if (comm.endsWith('\n'))
        comm.chop(1);
    return QFile::decodeName(comm);
}

}  // namespace platform
