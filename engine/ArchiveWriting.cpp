/*
 * Pumps a source through a CRC, optional raw deflate and optional encryption into a destination,
 * and turns whatever stops it into a suite status code. A writer calls TOutputSink::Begin, then
 * PumpSource, which calls Write for each block, then End, so the encryption header comes first and
 * its code last. WriteAll and FlushDest leave the errno in Hooks.SystemError, where WriteFailure
 * and WriteFailureStatus look to tell a full disk from other failures. The sink holds the hooks by
 * reference, so they must outlive it.
 */
#include "engine/ArchiveWriting.h"

#include "common/DeviceIo.h"
#include "common/FileUtils.h"
#include "platform/SystemError.h"

#include <QFileDevice>
#include <QtEndian>

#include <algorithm>
#include <climits>

namespace {

// Deflate state, ended whatever way the pump leaves.
struct DeflateStream {
    z_stream z {};
    bool ready = false;
    ~DeflateStream()
    {
        if (ready)
            deflateEnd(&z);
    }
};

}  // namespace

int DeviceErrorCode(const QIODevice& Device)
{
    if (const auto* stream = qobject_cast<const TExtFileStream*>(&Device))
        return stream->LastError();
    if (const auto* stream = dynamic_cast<const IDeviceErrno*>(&Device))
        return stream->LastError();
    return 0;
}

bool DeviceDiskFull(const QIODevice& Device)
{
    // A resource error counts as a full disk before any errno is looked at, since DeviceErrorCode
    // gives 0 for a plain QFile.
    if (const auto* file = qobject_cast<const QFileDevice*>(&Device))
        if (file->error() == QFileDevice::ResourceError)
            return true;
    return platform::isDiskFull(DeviceErrorCode(Device));
}

CopyErrorCode PumpStatus(
    TPumpResult Result, CopyErrorCode Action, CopyErrorCode WriteFailed, CopyErrorCode OtherFailure)
{
    switch (Result) {
    case TPumpResult::Ok:
        return 0;
    case TPumpResult::ReadError:
        return Action | ceReadFailed;
    case TPumpResult::DiskFull:
        return Action | ceDiskFull;
    case TPumpResult::WriteError:
        return Action | WriteFailed;
    case TPumpResult::Cancelled:
        return Action | ceUserBreak;
    default:
        return Action | OtherFailure;
    }
}

CopyErrorCode WriteFailureStatus(const QIODevice& Dest, const TWriteHooks& Hooks,
    CopyErrorCode Action, CopyErrorCode WriteFailed)
{
    const bool full =
        DeviceDiskFull(Dest) || (Hooks.SystemError && platform::isDiskFull(*Hooks.SystemError));
    return Action | (full ? ceDiskFull : WriteFailed);
}

bool WriteAll(QIODevice& Dest, const char* Data, qint64 Count, const TWriteHooks& Hooks)
{
    qint64 done = 0;
    while (done < Count) {
        const qint64 n = Dest.write(Data + done, Count - done);
        // A write that takes nothing would repeat forever, so it ends the loop and is recorded as
        // a full disk; a negative result takes the errno that the device keeps.
        if (n <= 0) {
            if (Hooks.SystemError)
                *Hooks.SystemError = n == 0 ? platform::errDiskFull : DeviceErrorCode(Dest);
            return false;
        }
        done += n;
    }
    return true;
}

bool FlushDest(QIODevice& Dest, const TWriteHooks& Hooks)
{
    auto* file = qobject_cast<QFileDevice*>(&Dest);
    // A device that is no QFileDevice has nothing to flush here and counts as flushed.
    if (!file || file->flush())
        return true;
    if (Hooks.SystemError)
        *Hooks.SystemError =
            file->error() == QFileDevice::ResourceError ? platform::errDiskFull : EIO;
    return false;
}

void AppendLe16(QByteArray& Bytes, quint16 Value)
{
    uchar b[2];
    qToLittleEndian(Value, b);
    Bytes.append(reinterpret_cast<const char*>(b), 2);
}

void AppendLe32(QByteArray& Bytes, quint32 Value)
{
    uchar b[4];
    qToLittleEndian(Value, b);
    Bytes.append(reinterpret_cast<const char*>(b), 4);
}

void AppendLe64(QByteArray& Bytes, quint64 Value)
{
    uchar b[8];
    qToLittleEndian(Value, b);
    Bytes.append(reinterpret_cast<const char*>(b), 8);
}

TOutputSink::TOutputSink(QIODevice& Dest, TEncryption* Crypt, const TWriteHooks& Hooks)
    : FDest(Dest), FCrypt(Crypt), FHooks(Hooks)
{
}

TPumpResult TOutputSink::WriteFailure()
{
    // WriteAll and FlushDest may have stored the cause already; the device is asked only when the
    // field is still 0.
    if (FHooks.SystemError && *FHooks.SystemError == 0)
        *FHooks.SystemError = DeviceErrorCode(FDest);
    return DeviceDiskFull(FDest)
            || (FHooks.SystemError && platform::isDiskFull(*FHooks.SystemError))
        ? TPumpResult::DiskFull
        : TPumpResult::WriteError;
}

TPumpResult TOutputSink::Begin()
{
    if (!FCrypt || FCrypt->WriteHeader(FDest))
        return TPumpResult::Ok;
    return DeviceDiskFull(FDest) ? TPumpResult::DiskFull : TPumpResult::EncryptError;
}

TPumpResult TOutputSink::Write(char* Data, qint64 Count)
{
    if (Count <= 0)
        return TPumpResult::Ok;
    // Encrypts in Data itself, so the caller must be done with the plain bytes, as PumpSource is
    // once it has summed them.
    if (FCrypt && !FCrypt->EncryptBlock(Data, Count))
        return TPumpResult::EncryptError;
    return WriteAll(FDest, Data, Count, FHooks) ? TPumpResult::Ok : WriteFailure();
}

TPumpResult TOutputSink::End()
{
    if (FCrypt && !FCrypt->WriteTrailer(FDest))
        return DeviceDiskFull(FDest) ? TPumpResult::DiskFull : TPumpResult::EncryptError;
    return FlushDest(FDest, FHooks) ? TPumpResult::Ok : WriteFailure();
}

TPumpResult PumpSource(QIODevice& Source, TOutputSink& Sink, bool Deflate, int Level,
    const TWriteHooks& Hooks, TFileAction Action, quint32& Crc, qint64& Count)
{
    Crc = quint32(crc32_z(0, nullptr, 0));
    Count = 0;
    // The upper limit keeps a block within zlib's uInt counters, and the lower one rules out zero
    // and negative sizes.
    const qint64 bufSize = std::clamp(Hooks.BufSize, 4096, INT_MAX / 2);
    // Plain data pass through these buffers: they are wiped when freed.
    SecureBuffer input {size_t(bufSize)};
    SecureBuffer output {Deflate ? size_t(bufSize) : size_t(0)};
    DeflateStream zs;
    if (Deflate) {
        // Negative window bits select raw deflate without a zlib header or trailer, as gzip and
        // zip bodies need.
        if (deflateInit2(&zs.z, Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return TPumpResult::DeflateError;
        zs.ready = true;
    }
    char* in = reinterpret_cast<char*>(input.data());
    char* out = reinterpret_cast<char*>(output.data());
    for (;;) {
        if (Hooks.Pause)
            Hooks.Pause->wait();
        const qint64 n = ReadFully(Source, in, bufSize);
        if (n < 0)
            return TPumpResult::ReadError;
        // A short block marks the end. A source of 1048576 bytes read in blocks of 524288 takes a
        // third read of 0 bytes, and that empty round finishes the deflate stream.
        const bool last = n < bufSize;
        Count += n;
        // Summed before Sink.Write, which may replace the block with its encrypted form.
        Crc = quint32(crc32_z(Crc, reinterpret_cast<const Bytef*>(in), size_t(n)));
        if (Hooks.OnProgress)
            Hooks.OnProgress(Action, Count, Hooks.SpeedLimit);
        if (!Deflate) {
            const TPumpResult written = Sink.Write(in, n);
            if (written != TPumpResult::Ok)
                return written;
        } else {
            zs.z.next_in = reinterpret_cast<Bytef*>(in);
            zs.z.avail_in = uInt(n);
            int status = Z_OK;
            do {
                zs.z.next_out = reinterpret_cast<Bytef*>(out);
                zs.z.avail_out = uInt(bufSize);
                // Repeats while the output buffer comes back full, as more may be pending, and on
                // the last block until Z_STREAM_END. Z_BUF_ERROR is let through: it only says that
                // a round had nothing left to do.
                status = deflate(&zs.z, last ? Z_FINISH : Z_NO_FLUSH);
                if (status == Z_STREAM_ERROR)
                    return TPumpResult::DeflateError;
                const TPumpResult written = Sink.Write(out, bufSize - zs.z.avail_out);
                if (written != TPumpResult::Ok)
                    return written;
            } while (zs.z.avail_out == 0 || (last && status != Z_STREAM_END));
        }
        if (Hooks.Cancel && Hooks.Cancel())
            return TPumpResult::Cancelled;
        if (last)
            return TPumpResult::Ok;
    }
}
