#pragma once

// Starting a program (usually Sorvex) with a command line and waiting for it while the
// program's own window stays responsive.

#include "common/SvException.h"
#include "platform/Process.h"

#include <QString>

// A program that could not be started: the system's message and its errno.
class EProcessError : public ESvException {
public:
    explicit EProcessError(const QString& Message, int Code = 0);
    int Code() const { return SysCode(); }
};

using TProcessHandle = platform::ChildProcess;

// Result codes of WaitForProcess that are no exit codes.
constexpr int WaitTimeoutResult = 258;
// Set in a result that carries the program's exit code in its low bits.
constexpr int ExitCodeFlag = 0x20000000;

// Starts the program of CommandLine (one text, double-quote quoting, no shell) in WorkDir
// (the caller's current folder when empty), with the standard streams on /dev/null and no
// other descriptor passed on. Raises EProcessError when it cannot be started.
TProcessHandle StartProcess(const QString& CommandLine, const QString& WorkDir);

// Waits for the program of Handle.
// Timeout > 0: one wait of Timeout ms; Timeout < 0: one wait without limit; Timeout 0: waits
// until it ends while the window stays responsive (WaitForReadable of WaitLoop: events are
// processed and the end itself wakes the wait). The result:
//   WaitTimeoutResult when the time ran out (the handle stays open unless ExitCodeAfterTimeout);
//   0 when the program ended with exit code 0;
//   ExitCodeFlag | code for any other exit code, ExitCodeFlag | (128 + signal) when a signal
//   ended it (never read as success);
//   the errno of a failed status query;
//   EBUSY, with the handle open, for Timeout 0 asked from a handler during another wait
//   (see WaitLoop.h): nothing was waited for.
// A program that still runs never yields an exit code: with ExitCodeAfterTimeout the result
// stays WaitTimeoutResult and the handle is closed (the program goes on running).
int WaitForProcess(TProcessHandle& Handle, int Timeout, bool ExitCodeAfterTimeout);

// True while some wait processes events (IsWaiting of WaitLoop): windows use it to refuse
// closing and to keep a second run from starting meanwhile.
bool IsWaitingForProcess();
