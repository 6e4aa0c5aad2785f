/*
 * Starts child processes with posix_spawn, waits for them and collects their exit status.
 * startProcess turns arguments, streams and options into spawn actions and fills a ChildProcess;
 * its wait, isRunning and close methods learn through reap that the child has ended. runForOutput
 * joins these with a pipe and a deadline. Failures travel as errno values, with 0 for success.
 */
#include "platform/Process.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r')
        || c == QLatin1Char('\n');
}

// Owns the spawn file actions and attributes for the duration of one start.
class SpawnSetup {
public:
    SpawnSetup()
    {
        // Each result is remembered on its own, because only an object whose init succeeded may be
        // destroyed.
        m_actionsOk = posix_spawn_file_actions_init(&m_actions) == 0;
        m_attrOk = posix_spawnattr_init(&m_attr) == 0;
    }
    ~SpawnSetup()
    {
        if (m_actionsOk)
            posix_spawn_file_actions_destroy(&m_actions);
        if (m_attrOk)
            posix_spawnattr_destroy(&m_attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ok() const { return m_actionsOk && m_attrOk; }
    posix_spawn_file_actions_t* actions() { return &m_actions; }
    posix_spawnattr_t* attr() { return &m_attr; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;
    bool m_actionsOk = false;
    bool m_attrOk = false;
};

// A negative descriptor stands for /dev/null, opened for reading as stdin and for writing as
// stdout or stderr. Returns 0 or an errno value, as the spawn functions do.
int addStream(posix_spawn_file_actions_t* actions, int given, int target)
{
    if (given >= 0)
        return posix_spawn_file_actions_adddup2(actions, given, target);
    return posix_spawn_file_actions_addopen(
        actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
}

// A pidfd becomes readable when its process ends, which lets wait() sleep in poll; -1 makes it
// fall back to short sleeps.
int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

}  // namespace

// Splits at blanks outside quotes. A doubled quote inside quotes gives one literal quote, and a
// backslash is an ordinary character: a "b ""c""" d becomes the three arguments a, b "c" and d.
QStringList splitCommandLine(const QString& commandLine)
{
    QStringList arguments;
    QString current;
    // Tells an empty quoted argument from no argument at all: "" sets this without adding text, so
    // an empty string still reaches the list, while a run of blanks adds nothing.
    bool started = false;
    bool inQuotes = false;
    const qsizetype length = commandLine.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = commandLine.at(i);
        if (c == QLatin1Char('"')) {
            if (inQuotes && i + 1 < length && commandLine.at(i + 1) == QLatin1Char('"')) {
                current += c;
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            started = true;
        } else if (!inQuotes && isSeparator(c)) {
            if (started) {
                arguments << current;
                current.clear();
                started = false;
            }
        } else {
            current += c;
            started = true;
        }
    }
    // The last argument has no blank after it to end it. An unclosed quote also ends here, with
    // the blanks it took in.
    if (started)
        arguments << current;
    return arguments;
}

ChildProcess::~ChildProcess()
{
    close();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid), m_pidFd(std::move(other.m_pidFd)), m_ended(other.m_ended),
      m_exitCode(other.m_exitCode), m_signal(other.m_signal)
{
    // Two objects must not hold the same pid, or the destructor of the emptied one would try to
    // collect the child as well.
    other.m_pid = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        // The child held so far must be let go before its pid is overwritten, or nobody could
        // collect its status.
        close();
        m_pid = other.m_pid;
        m_pidFd = std::move(other.m_pidFd);
        m_ended = other.m_ended;
        m_exitCode = other.m_exitCode;
        m_signal = other.m_signal;
        other.m_pid = -1;
    }
    return *this;
}

// Lets go of the child without killing it. One that has already ended is reaped on the spot, and a
// running one is left to a waiting thread. Afterwards the object holds no child, and its exit code
// and signal are reset, so they must be read before.
void ChildProcess::close()
{
    m_pidFd.close();
    if (m_pid > 0 && !m_ended) {
        int error = 0;
        if (!reap(false, error) && error == 0 && !m_ended) {
            // Still running: someone must collect its status when it ends, or it stays a
            // zombie for the rest of our life.
            const pid_t pid = m_pid;
            // The pid is captured by value, since this object may be gone or hold another child by
            // the time the wait returns.
            std::thread([pid] {
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
            }).detach();
        }
    }
    m_pid = -1;
    m_ended = false;
    m_exitCode = -1;
    m_signal = 0;
}

// Collects the child's status when it has ended (waiting for it when Block). True when it
// has ended; False with Error 0 while it runs, or with the errno of a failed query.
bool ChildProcess::reap(bool block, int& error)
{
    error = 0;
    if (m_ended)
        return true;
    if (m_pid <= 0) {
        error = EBADF;
        return false;
    }
    // Zeroed because waitid with WNOHANG also succeeds when the child is still running; si_pid
    // staying 0 is what tells that case apart below.
    siginfo_t info {};
    int rc;
    do {
        rc = waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | (block ? 0 : WNOHANG));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        error = errno;
        return false;
    }
    if (info.si_pid == 0)
        return false;
    // The pid is free for reuse once the status is collected, so this flag keeps later calls from
    // asking about a process that may be a stranger.
    m_ended = true;
    if (info.si_code == CLD_EXITED) {
        m_exitCode = info.si_status & 0xFF;
        m_signal = 0;
    } else {
        // An exit code of -1 marks an end by signal; a normal exit gives 0 to 255 and signal 0.
        m_exitCode = -1;
        m_signal = info.si_status;
    }
    m_pidFd.close();
    return true;
}

// A negative timeout waits without limit, and 0 looks once. The child is checked before the time,
// so one that has already ended is reported as Ended even when no time is left.
ChildProcess::WaitResult ChildProcess::wait(int timeoutMs, int& error)
{
    error = 0;
    if (m_ended)
        return WaitResult::Ended;
    if (m_pid <= 0) {
        error = EBADF;
        return WaitResult::Failed;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    auto remainingMs = [&]() -> int {
        if (timeoutMs < 0)
            return -1;
        // Cut to whole milliseconds, so a remainder of 0.4 ms counts as 0 and ends the wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    };

    for (;;) {
        if (reap(false, error))
            return WaitResult::Ended;
        if (error != 0)
            return WaitResult::Failed;
        const int left = remainingMs();
        if (left == 0)
            return WaitResult::TimedOut;
        if (m_pidFd.isValid()) {
            // The poll only wakes the loop; the status is collected by reap in the next round. An
            // interrupted poll goes round too, with the remaining time worked out anew from the
            // fixed deadline.
            pollfd p {m_pidFd.get(), POLLIN, 0};
            const int rc = poll(&p, 1, left);
            if (rc < 0 && errno != EINTR) {
                error = errno;
                return WaitResult::Failed;
            }
        } else {
            // No pidfd (an old kernel or a filter that forbids it): look again in short steps.
            const int step = left < 0 || left > 10 ? 10 : left;
            std::this_thread::sleep_for(std::chrono::milliseconds(step));
        }
    }
}

// More than a query: a child found to have ended is reaped here, and its exit code can be read
// afterwards. A failed query counts as not running.
bool ChildProcess::isRunning()
{
    int error = 0;
    return m_pid > 0 && !reap(false, error) && error == 0;
}

int startProcess(const QStringList& arguments, const QString& workDir,
    const ProcessStreams& streams, ChildProcess& child)
{
    return startProcess(arguments, workDir, streams, child, ProcessStart {});
}

int startProcess(const QStringList& arguments, const QString& workDir,
    const ProcessStreams& streams, ChildProcess& child, const ProcessStart& how)
{
    // Any earlier child is let go before the first check, so the object holds no child after a
    // failure.
    child.close();
    if (arguments.isEmpty())
        return EINVAL;

    QString program = arguments.first();
    // A name without a slash is searched in PATH. A relative path is made absolute now, because
    // the child changes to workDir before the program is executed: started from /home, "bin/tool"
    // means /home/bin/tool even with workDir /tmp.
    const bool searchPath = !program.contains(QLatin1Char('/'));
    if (!searchPath && !program.startsWith(QLatin1Char('/')))
        program = QDir::current().absoluteFilePath(program);

    std::vector<QByteArray> encoded;
    encoded.reserve(static_cast<size_t>(arguments.size()));
    for (const QString& argument : arguments) {
        // A NUL would silently cut the argument short.
        if (argument.contains(QChar(0)))
            return EINVAL;
        encoded.push_back(QFile::encodeName(argument));
    }
    const QByteArray programPath = QFile::encodeName(program);
    // The pointers lead into encoded, which must be complete by now and live until the spawn. The
    // first one keeps the program name as the caller wrote it, even where programPath was made
    // absolute.
    std::vector<char*> argv;
    for (QByteArray& bytes : encoded)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.ok())
        return ENOMEM;
    // The child carries out these actions in the order they are added: standard streams, extra
    // descriptors, folder, and last the closing of everything from firstFree up, where the copies
    // lie. The first error stays in rc and skips the remaining steps.
    int rc = addStream(setup.actions(), streams.stdIn, 0);
    if (rc == 0)
        rc = addStream(setup.actions(), streams.stdOut, 1);
    if (rc == 0)
        rc = addStream(setup.actions(), streams.stdErr, 2);
    // The extra descriptors are first copied above every target number, so that placing
    // one never overwrites the source of another; the copies close with this call.
    const int firstFree = 3 + static_cast<int>(streams.extra.size());
    // With extras {4, 3} the targets are 3 and 4, and the copies start at 5. Without them, placing
    // 4 on 3 would destroy the source of the second. The vector keeps the copies open until the
    // spawn is done.
    std::vector<FileDescriptor> copies;
    for (size_t i = 0; rc == 0 && i < streams.extra.size(); ++i) {
        const int target = 3 + static_cast<int>(i);
        if (streams.extra[i] < 0) {
            rc = posix_spawn_file_actions_addopen(setup.actions(), target, "/dev/null", O_RDWR, 0);
            continue;
        }
        FileDescriptor copy(fcntl(streams.extra[i], F_DUPFD_CLOEXEC, firstFree));
        if (!copy.isValid())
            return errno;
        rc = posix_spawn_file_actions_adddup2(setup.actions(), copy.get(), target);
        copies.push_back(std::move(copy));
    }
    const QByteArray dir = QFile::encodeName(workDir);
    if (rc == 0 && !workDir.isEmpty())
        rc = posix_spawn_file_actions_addchdir_np(setup.actions(), dir.constData());
    // Descriptors opened without close-on-exec anywhere in the program must not leak.
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(setup.actions(), firstFree);
    if (rc != 0)
        return rc;

    // The child starts with default signal handling and nothing blocked, whatever we use.
    sigset_t defaults;
    sigfillset(&defaults);
    // The handling of these two signals cannot be changed, so they are left out of the set to be
    // reset.
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigdefault(setup.attr(), &defaults);
    posix_spawnattr_setsigmask(setup.attr(), &noMask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // A new session takes the child out of our process group and away from our controlling
    // terminal.
    if (how.newSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(setup.attr(), flags);

    pid_t pid = -1;
    rc = searchPath ? posix_spawnp(
             &pid, programPath.constData(), setup.actions(), setup.attr(), argv.data(), environ)
                    : posix_spawn(&pid, programPath.constData(), setup.actions(), setup.attr(),
                        argv.data(), environ);
    if (rc != 0)
        return rc;
    child.m_pid = pid;
    // The child is ours and not yet reaped, so its pid cannot have been reused here.
    child.m_pidFd = FileDescriptor(openPidFd(pid));
    return 0;
}

// Gives 0 only when the output ended and the child exited with 0 in time, EIO for another exit
// code or a signal, and ETIMEDOUT after the child was killed. Output keeps what was read in these
// cases too. A negative timeout counts as 0 here, unlike in wait().
int runForOutput(
    const QStringList& arguments, int timeoutMs, qsizetype maxBytes, QByteArray& output)
{
    output.clear();
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
    if (const int rc = createPipe(readEnd, writeEnd); rc != 0)
        return rc;
    ProcessStreams streams;
    streams.stdOut = writeEnd.get();
    ChildProcess child;
    if (const int rc = startProcess(arguments, QString(), streams, child); rc != 0)
        return rc;
    // Only the child may hold the write end now, or the read would never see its end.
    writeEnd.close();

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    auto leftMs = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    };
    bool complete = false;
    while (!complete) {
        const int left = leftMs();
        if (left == 0)
            break;
        pollfd entry {readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            complete = true;
        } else if (output.size() < maxBytes) {
            // Bytes over the limit are read and dropped, so that a full pipe does not stall the
            // child: with maxBytes 5000, a first read of 4096 is kept whole and a second one adds
            // 904.
            output.append(buffer, qMin<qsizetype>(got, maxBytes - output.size()));
        }
    }
    int error = 0;
    if (complete) {
        // The end of the output is not the end of the child, which may close stdout and run on;
        // the wait gets what is left of the same deadline.
        const ChildProcess::WaitResult result = child.wait(leftMs(), error);
        if (result == ChildProcess::WaitResult::Ended)
            return child.exitCode() == 0 ? 0 : EIO;
        if (result == ChildProcess::WaitResult::Failed)
            return error;
    }
    // Not yet reaped, so the pid is still this child's.
    ::kill(child.pid(), SIGKILL);
    // SIGKILL cannot be caught, so this wait needs no limit; it collects the status here, which
    // spares the destructor its waiting thread.
    child.wait(-1, error);
    return ETIMEDOUT;
}

// Returns 0 or the errno, such as EACCES when the process may not raise its own priority.
int setOwnNiceness(int niceness)
{
    // absolute, unlike nice(): a second call with the same value changes nothing
    return ::setpriority(PRIO_PROCESS, 0, niceness) == 0 ? 0 : errno;
}

}  // namespace platform
