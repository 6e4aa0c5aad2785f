#pragma once

// What the writers of the suite's backup files share: the description of the source, the
// pause, progress and cancel hooks, and the loop that reads a source and sends it, deflated
// or as it is, to the destination, encrypted when an encryption object is given.

#include "common/AesLib.h"
#include "common/CBFunctions.h"
#include "engine/FileErrors.h"

#include <QIODevice>
#include <QString>

#include <zlib.h>

struct TSourceInfo {
    QString FileName;  // the name stored in the header, without folder
    qint64 Size = 0;  // the size the source has; reading another number of bytes fails
    qint64 UnixTime = 0;  // last-write time, seconds since 1970 (UTC)
    quint32 Attributes = 0;  // the attribute word (FILE_ATTRIBUTE_*)
};

struct TWriteHooks {
    TFileProgressEvent OnProgress;  // announcements (negative totals) and running counts
    TStatusEvent Cancel;  // asked after every block
    Gate* Pause = nullptr;  // waited on before every block
    bool SpeedLimit = false;  // passed through to OnProgress
    int BufSize = 0x80000;
    int* SystemError = nullptr;  // receives the destination's errno on a write failure
};

enum class TPumpResult {
    Ok,
    ReadError,
    WriteError,
    DiskFull,
    EncryptError,
    DeflateError,
    Cancelled
};

// The destination of a writer's data: written as it is, or as one encrypted stream (header
// first, code last) when Crypt is given.
class TOutputSink {
public:
    TOutputSink(QIODevice& Dest, TEncryption* Crypt, const TWriteHooks& Hooks);
    TPumpResult Begin();
    // Data may be changed in place (it is encrypted there).
    TPumpResult Write(char* Data, qint64 Count);
    TPumpResult End();

private:
    TPumpResult WriteFailure();

    QIODevice& FDest;
    TEncryption* FCrypt;
    const TWriteHooks& FHooks;
};

// Reads Source to its end and writes it to Sink, raw-deflated at Level (window bits 15) when
// Deflate is set. Crc: CRC-32 of the bytes read; Count: how many were read. Progress: Action
// with the running count after each block.
TPumpResult PumpSource(QIODevice& Source, TOutputSink& Sink, bool Deflate, int Level,
    const TWriteHooks& Hooks, TFileAction Action, quint32& Crc, qint64& Count);

// A destination that keeps the errno of its last failure, where a QIODevice keeps only text.
class IDeviceErrno {
public:
    virtual int LastError() const = 0;

protected:
    ~IDeviceErrno() = default;
};

// Writes all Count bytes; False on a failure, with the errno in Hooks.SystemError.
bool WriteAll(QIODevice& Dest, const char* Data, qint64 Count, const TWriteHooks& Hooks);
// Buffered data reach the file; False on a failure.
bool FlushDest(QIODevice& Dest, const TWriteHooks& Hooks);
// The errno of the destination's last failure where the device keeps one, else 0.
int DeviceErrorCode(const QIODevice& Device);
// Whether the destination's last failure was a full disk.
bool DeviceDiskFull(const QIODevice& Device);

// A writer's status for a pump result: Action with the failure's code; a write that failed
// for another reason than a full disk gives WriteFailed, any other failure OtherFailure.
CopyErrorCode PumpStatus(TPumpResult Result, CopyErrorCode Action, CopyErrorCode WriteFailed,
    CopyErrorCode OtherFailure);
// A failed header or trailer write: a full disk, else WriteFailed, with Action.
CopyErrorCode WriteFailureStatus(const QIODevice& Dest, const TWriteHooks& Hooks,
    CopyErrorCode Action, CopyErrorCode WriteFailed);

void AppendLe16(QByteArray& Bytes, quint16 Value);
void AppendLe32(QByteArray& Bytes, quint32 Value);
void AppendLe64(QByteArray& Bytes, quint64 Value);
