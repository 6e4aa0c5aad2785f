#pragma once

// Starting a program without a shell and waiting for it. A command line stays one text with
// double-quote quoting where the suite stores it; here it becomes an argument list, and the
// program is started directly (posix_spawn), so no shell ever interprets it.
//
// Command lines are world-readable (/proc/PID/cmdline): never put a password into one; pass
// it through a pipe on a standard stream instead.

#include "platform/FileIo.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <vector>

namespace platform {

// Splits CommandLine into arguments: blanks, tabs and line breaks outside double quotes
// separate them; each double quote toggles quoting and is dropped; two double quotes inside
// quotes stand for one. This undoes the suite's quoting (the whole text in double quotes,
// inner ones doubled), so "a ""b"" c" gives a "b" c and "" gives one empty argument. An
// unclosed quote runs to the end of the text, as in the suite's token cutter.
QStringList splitCommandLine(const QString& commandLine);

// Descriptors the child gets as its standard streams; -1 means /dev/null. The descriptors
// are duplicated into the child and stay open in the caller.
struct ProcessStreams {
    int stdIn = -1;
    int stdOut = -1;
    int stdErr = -1;
    // Further descriptors the child gets as 3, 4, ... in this order (-1: /dev/null), for a
    // helper that reports on a descriptor of its own; every other one stays behind.
    std::vector<int> extra;
};

// How a child starts, beyond its streams.
struct ProcessStart {
    // The child leads a session (and process group) of its own, so that it outlives the
    // caller's terminal or service. It is made by the child itself before the program runs,
    // not by a wrapper program, so that a program that cannot run still fails the start.
    bool newSession = false;
};

// A started child. Move-only; the descriptor that refers to the process (a pidfd) is closed
// with the object. A child left running when the object goes is reaped in the background
// when it ends, so that it never stays a zombie; it is not stopped.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool isOpen() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Lets go of the child (see the class comment); the object is then closed.
    void close();

    enum class WaitResult { Ended, TimedOut, Failed };
    // Waits up to TimeoutMs milliseconds (negative: no limit) for the child to end. After
    // Ended, exitCode()/signalNumber() tell how; after Failed, error is the errno. A child
    // that has ended answers Ended at once on every further call.
    WaitResult wait(int timeoutMs, int& error);

    // True while the child runs (it has not been seen to end).
    bool isRunning();
    bool hasEnded() const { return m_ended; }
    // The exit code (0-255) of a child that ended normally, else -1.
    int exitCode() const { return m_exitCode; }
    // The signal that killed the child, else 0.
    int signalNumber() const { return m_signal; }
    // The process descriptor, which becomes readable when the child ends, so that an event
    // loop can wait for it; -1 when the system gives none.
    int descriptor() const { return m_pidFd.get(); }

private:
    friend int startProcess(const QStringList&, const QString&, const ProcessStreams&,
        ChildProcess&, const ProcessStart&);
    bool reap(bool block, int& error);

    pid_t m_pid = -1;
    FileDescriptor m_pidFd;  // invalid where the kernel has no pidfd
    bool m_ended = false;
    int m_exitCode = -1;
    int m_signal = 0;
};

// Starts Arguments[0] with Arguments as its argument list and the caller's environment. A
// program name without '/' is searched in PATH; a relative path with '/' is taken from the
// caller's current folder. WorkDir becomes the child's current folder (the caller's when
// empty). Only the three standard streams and Streams.extra are passed on; every other
// descriptor of the caller stays behind. Returns 0 and fills Child, or the errno of the failure (a missing
// program is ENOENT, an empty argument list EINVAL).
int startProcess(const QStringList& arguments, const QString& workDir,
    const ProcessStreams& streams, ChildProcess& child);

// startProcess as above, the child started as How says.
int startProcess(const QStringList& arguments, const QString& workDir,
    const ProcessStreams& streams, ChildProcess& child, const ProcessStart& how);

// Runs Arguments as startProcess does (in the caller's folder, standard input and error on
// /dev/null) and gives what it writes to standard output, at most MaxBytes of it (the rest is
// read and dropped). Waits at most TimeoutMs for the output's end and the program's end; a
// program still running then is killed, so that a tool that hangs cannot hold the caller.
// Returns 0 when it ended with exit code 0; the errno of a failed start; ETIMEDOUT when the
// time ran out; EIO when it ended otherwise (Output still holds what it wrote).
int runForOutput(
    const QStringList& arguments, int timeoutMs, qsizetype maxBytes, QByteArray& output);

// Sets the niceness of the calling process (and so of the children it starts afterwards) to
// Niceness; 0 or the errno (EACCES: a lower niceness than now needs a privilege).
int setOwnNiceness(int niceness);

}  // namespace platform
