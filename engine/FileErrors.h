#pragma once

// CopyErrorCode: how the copy engine reports a failure, as one integer (0 = success).
//   bits 0-7   message number (FileConsts)
//   bits 8-11  severity: 1 error, 2 warning, 3 error on the second stream of a comparison
//   bits 12-15 action: 1 copy, 2 gzip, 3 gunzip, 4 zip, 5 encrypt, 6 decrypt, 7 unzip
//
// Beside its code a worker keeps one system error value. On this system that value is the
// errno, kept as it is: there are no HRESULTs to tell apart, and packing an errno into a
// Windows-style "(7 << 16) | code" would make it look like a Windows code it is not.

#include <QString>

#include <utility>

using CopyErrorCode = int;

constexpr int CopyErrorNumber(CopyErrorCode Code)
{
    return Code & 0xFF;
}
constexpr int CopyErrorSeverity(CopyErrorCode Code)
{
    return (Code >> 8) & 0xF;
}
constexpr int CopyErrorAction(CopyErrorCode Code)
{
    return (Code >> 12) & 0xF;
}

// Severities.
constexpr CopyErrorCode ceError = 0x100;
constexpr CopyErrorCode ceWarning = 0x200;
constexpr CopyErrorCode ceError2 = 0x300;

// Actions.
constexpr CopyErrorCode ceActCopy = 0x1000;
constexpr CopyErrorCode ceActGzip = 0x2000;
constexpr CopyErrorCode ceActGunzip = 0x3000;
constexpr CopyErrorCode ceActZip = 0x4000;
constexpr CopyErrorCode ceActEncrypt = 0x5000;
constexpr CopyErrorCode ceActDecrypt = 0x6000;
constexpr CopyErrorCode ceActUnzip = 0x7000;

// Message numbers that the engine's logic produces.
constexpr int cmCreate = 1;
constexpr int cmOpen = 2;
constexpr int cmClose = 3;
constexpr int cmRead = 4;
constexpr int cmWrite = 5;
constexpr int cmAttributes = 6;
constexpr int cmDiskSpace = 7;
constexpr int cmHeader = 8;
constexpr int cmCorrupt = 9;
constexpr int cmEncrypt = 10;
constexpr int cmDecrypt = 11;
constexpr int cmVerify = 12;
constexpr int cmNotFound = 14;
constexpr int cmTimestamp = 15;
constexpr int cmSummary = 16;
constexpr int cmPermissions = 19;
constexpr int cmSize = 21;
constexpr int cmVerifyOpen = 22;
constexpr int cmDifferent = 30;
constexpr int cmZipSignature = 32;
constexpr int cmUnsupported = 34;
constexpr int cmNextSegment = 36;
constexpr int cmStreams = 37;
constexpr int cmUserBreak = 128;

// Full codes (severity and number) of the engine; threads add their action.
constexpr CopyErrorCode ceHeaderUnreadable = cmRead;  // 4, no severity
constexpr CopyErrorCode ceHeaderIllegal = cmHeader;  // 8, no severity
constexpr CopyErrorCode ceUserBreak = cmUserBreak;  // 128
constexpr CopyErrorCode ceCreateFailed = ceError | cmCreate;  // 0x101
constexpr CopyErrorCode ceOpenFailed = ceError | cmOpen;  // 0x102
constexpr CopyErrorCode ceCloseFailed = ceError | cmClose;  // 0x103
constexpr CopyErrorCode ceReadFailed = ceError | cmRead;  // 0x104
constexpr CopyErrorCode ceWriteFailed = ceError | cmWrite;  // 0x105
constexpr CopyErrorCode ceAttrFailed = ceError | cmAttributes;  // 0x106
constexpr CopyErrorCode ceDiskFull = ceError | cmDiskSpace;  // 0x107
constexpr CopyErrorCode ceCorrupt = ceError | cmCorrupt;  // 0x109
constexpr CopyErrorCode ceEncryptFailed = ceError | cmEncrypt;  // 0x10A
constexpr CopyErrorCode ceDecryptFailed = ceError | cmDecrypt;  // 0x10B
constexpr CopyErrorCode ceVerifyFailed = ceError | cmVerify;  // 0x10C
constexpr CopyErrorCode ceSourceNotFound = ceError | cmNotFound;  // 0x10E
constexpr CopyErrorCode ceSizeMismatch = ceError | cmSize;  // 0x115
constexpr CopyErrorCode ceVerifyOpenFailed = ceError | cmVerifyOpen;  // 0x116
constexpr CopyErrorCode ceDifferentContent = ceError | cmDifferent;  // 0x11E
constexpr CopyErrorCode ceZipSignature = ceError | cmZipSignature;  // 0x120
constexpr CopyErrorCode ceZipMethod = ceError | cmUnsupported;  // 0x122
constexpr CopyErrorCode ceNextSegment = ceError | cmNextSegment;  // 0x124
constexpr CopyErrorCode ceAttrWarning = ceWarning | cmAttributes;  // 0x206
constexpr CopyErrorCode ceTimestampWarning = ceWarning | cmTimestamp;  // 0x20F
constexpr CopyErrorCode ceSummaryWarning = ceWarning | cmSummary;  // 0x210
constexpr CopyErrorCode cePermissionsWarning = ceWarning | cmPermissions;  // 0x213
constexpr CopyErrorCode ceStreamsWarning = ceWarning | cmStreams;  // 0x225
constexpr CopyErrorCode ceSecondReadFailed = ceError2 | cmRead;  // 0x304

// "Error - Could not open file (-> Copy)": severity prefix, message, action. Number 0 reads
// as the system's text for error code 0; a number without a message as
// "Unknown error code ($%.8x)" of the whole code. Never raises.
QString CopyErrorText(CopyErrorCode Code);

// A failure as it goes from a worker or the zip reader to the window or the log: the engine's
// code (0: none), the errno of the step that failed (0: none), the cause in words where no
// errno says it (damaged data, a wrong password, a source that ended early), and the file or
// entry it concerns where the one that failed knows it.
struct TFailure {
    TFailure() = default;
    TFailure(CopyErrorCode ACode, int AErrno = 0, QString ACause = {}, QString AFile = {})
        : Code(ACode), Errno(AErrno), Cause(std::move(ACause)), File(std::move(AFile))
    {
    }

    CopyErrorCode Code = 0;
    int Errno = 0;
    QString Cause;
    QString File;
};

// How FailureText puts a failure.
enum class TFailureForm {
    // What failed and why, as a line beside the file's name: the code's text without the
    // engine's action ("-> gunzip" names the worker, not anything the user did), then the
    // system's text alone: "Could not write to file: No space left on device".
    Line,
    // Why alone, after a sentence that already says what failed and where (Heading, as the zip
    // reader's "Error writing "<file>""): the system error as FormatSystemError says it, else
    // the Cause; without either, the Heading alone, or the code's text with its action.
    Cause,
};

// The one text of a failure (why: the system's text for Errno, else Cause).
QString FailureText(
    const TFailure& Failure, TFailureForm Form = TFailureForm::Line, const QString& Heading = {});

// "System error: <the system's text for Value> (0x%.8x)"; Value is an errno.
QString FormatSystemError(int Value);
// FormatSystemError of the calling thread's last system error.
QString FormatLastSystemError();

// Keeps a non-zero system error Value in Kept (as it is) and tells whether there was one.
bool CheckSysError(int Value, int& Kept);
