/*
 * Starts a program from a command line and turns the way it ends into one int. StartProcess either
 * returns an open handle or throws; the caller then hands that handle to WaitForProcess, which
 * closes it once the program has ended or its status query failed. Only Timeout 0 keeps events
 * flowing during the wait; other values block in the handle's own wait.
 */
#include "common/WinExecute.h"

#include "common/WaitLoop.h"
#include "platform/SystemError.h"

#include <cerrno>

EProcessError::EProcessError(const QString& Message, int Code) : ESvException(Message, Code) { }

TProcessHandle StartProcess(const QString& CommandLine, const QString& WorkDir)
{
    TProcessHandle Handle;
    const int Error = platform::startProcess(
        platform::splitCommandLine(CommandLine), WorkDir, platform::ProcessStreams {}, Handle);
    if (Error != 0)
        throw EProcessError(platform::systemErrorText(Error), Error);
    return Handle;
}

int WaitForProcess(TProcessHandle& Handle, int Timeout, bool ExitCodeAfterTimeout)
{
    using WaitResult = platform::ChildProcess::WaitResult;
    if (!Handle.isOpen())
        return EBADF;

    int Error = 0;
    WaitResult Result;
    if (Timeout != 0) {
        Result = Handle.wait(Timeout, Error);
    } else {
        // The window keeps working until the program ends; woken by the end itself.
        const TWaitResult Waited = Handle.descriptor() >= 0
            ? WaitForReadable(Handle.descriptor())
            : WaitUntil([&Handle] { return !Handle.isRunning(); });
        if (Waited == TWaitResult::Refused)
            return EBUSY;
        // The wait above only noticed the end; this call collects the status that exitCode and
        // signalNumber report below.
        Result = Handle.wait(-1, Error);
    }

    if (Result == WaitResult::TimedOut) {
        // A program that still runs has no exit code yet: never report one.
        if (ExitCodeAfterTimeout)
            Handle.close();
        return WaitTimeoutResult;
    }
    if (Result == WaitResult::Failed) {
        Handle.close();
        return Error;
    }
    const int ExitCode = Handle.exitCode();
    const int Signal = Handle.signalNumber();
    Handle.close();
    // Tested before the exit code, so a killed program never reads as success: signal 9 gives
    // 0x20000000 | 137, which is 0x20000089.
    if (Signal != 0)
        return ExitCodeFlag | (128 + Signal);
    if (ExitCode != 0)
        return ExitCodeFlag | ExitCode;
    return 0;
}

bool IsWaitingForProcess()
{
    return IsWaiting();
}
