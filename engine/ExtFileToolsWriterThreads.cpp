// The writer threads of the copy engine: TGZipThread and TWinCopyThread, and the stream
// source of TCopyThread.

#include "engine/ExtFileToolsWriterThreads.h"

#include "common/DeviceIo.h"
#include "engine/EncryptedCopyFile.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "engine/ExtFileToolsHeaders.h"
#include "engine/SingleEntryZipFile.h"
#include "engine/SuiteGzipFile.h"
#include "platform/DeviceBackend.h"
#include "platform/FileIo.h"
#include "platform/Translation.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// The first try goes without a wait, so 26 tries mean 25 pauses of FMaxWait * 1000 / 25 ms: with
// FMaxWait 10, 400 ms each and 10 seconds in all.
constexpr int VerifyAttempts = 26;

}  // namespace

// --- TCopyThread: the stream source ---

TCopyThread::TCopyThread(
    const TFileData& ASource, const QString& ADestName, bool ASuspend, QThread::Priority APriority)
    : TCopyThread(ASource.FullPath, ADestName, ASuspend,
        ASource.StreamData.BufferSize > 0 ? int(ASource.StreamData.BufferSize) : 0x80000, APriority)
{
    FIStreamSource = true;
    iSource = ASource.StreamData.FileStream;
    SourceFileData = ASource;
}

// --- TGZipThread ---

TGZipThread::TGZipThread(const QString& ASourceName, const QString& ADestName,
    TEncryption* AEncryption, bool ASuspend, int ABufSize, QThread::Priority APriority)
    : TCopyThread(ASourceName, ADestName, ASuspend, ABufSize, APriority),
      FName(QFileInfo(ASourceName).fileName())
{
    FCompress = true;
    SetEncryption(AEncryption);
    FErrFlag = ceActGzip;
}

TGZipThread::TGZipThread(const TFileData& ASource, const QString& ADestName,
    TEncryption* AEncryption, bool ASuspend, QThread::Priority APriority)
    : TCopyThread(ASource, ADestName, ASuspend, APriority), FName(ASource.FileName)
{
    FCompress = true;
    SetEncryption(AEncryption);
    FErrFlag = ceActGzip;
}

void TGZipThread::Execute()
{
    TerminateWithCode(GZipCopy());
}

TWriteHooks TGZipThread::Hooks()
{
    TWriteHooks hooks;
    // The lambdas hold this and the pointers lead into the thread object, so the hooks must not
    // outlive it. The count comes second in the hook but last in ReportProgress.
    hooks.OnProgress = [this](TFileAction AAction, qint64 ACount, bool ASpeedLimit) {
        ReportProgress(AAction, ASpeedLimit, ACount);
    };
    hooks.Cancel = [this] { return IsUserBreak(); };
    hooks.Pause = &FControl.PauseGate();
    hooks.SpeedLimit = true;
    hooks.BufSize = int(FBufSize);
    hooks.SystemError = &FSysError;
    return hooks;
}

TSourceInfo TGZipThread::SourceInfo() const
{
    // SrcSize must be set before this is called; FormatCopy does so ahead of the writer. A source
    // without valid time stamps gets time 0.
    TSourceInfo info;
    info.FileName = FName;
    info.Size = SrcSize;
    info.UnixTime = SourceFileData.TimeStamps.Valid
        ? FileTimeToUnixTime(SourceFileData.TimeStamps.LastWriteTime)
        : 0;
    info.Attributes = SourceFileData.FileAttr;
    return info;
}

CopyErrorCode TGZipThread::OpenWriterStreams()
{
    // A read-only backup from an earlier run is replaced, and its replacement is writable.
    platform::FileStatus status;
    // A target that is absent or no regular file is left to OpenStreams. When the attributes
    // cannot be changed, this method has not opened the streams yet.
    if (FOverwrite && platform::statFile(DestNameXL, false, status) == 0 && status.isRegular()
        && CheckSysError(FileSetAttr(DestNameXL, FILE_ATTRIBUTE_ARCHIVE, false)))
        return ceAttrFailed;
    return OpenStreams();
}

CopyErrorCode TGZipThread::FlushForVerify()
{
    if (!sDest)
        return ceWriteFailed;
    // The data must be on the device before the cache is dropped, since unwritten pages cannot be
    // discarded; the check would then compare memory, not what the medium holds.
    if (CheckSysError(sDest->SyncData()))
        return ceWriteFailed;
    platform::dropCachedData(sDest->Handle());
    return 0;
}

int TGZipThread::OpenForVerify(const QString& Path, platform::FileDescriptor& Fd)
{
    return platform::openFile(Path, platform::FileAccess::Read, false, 0, Fd);
}

CopyErrorCode TGZipThread::ReopenForVerify(std::unique_ptr<QIODevice>& File)
{
    const unsigned long pause = FMaxWait * 1000 / 25;
    int e = 0;
    platform::FileDescriptor fd;
    for (int attempt = 0; attempt < VerifyAttempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(pause);
        e = OpenForVerify(FTarget.path(), fd);
        if (e == 0)
            break;
    }
    if (e != 0) {
        FSysErrMsg = FormatSystemError(e) + QStringLiteral(" (") + QString::number(25 * pause)
            + QStringLiteral("ms)");
        return ceVerifyOpenFailed;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(
            fd.get(), QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        FSysErrMsg = file->errorString();
        return ceVerifyOpenFailed;
    }
    fd.release();
    File = std::move(file);
    return 0;
}

// Check runs before the copy is finished, so a copy that fails it is not completed and the caller
// releases the streams. It compares with FCrc and UTotal, which must be set by then.
CopyErrorCode TGZipThread::CompleteCopy(CopyErrorCode (TGZipThread::*Check)())
{
    CopyErrorCode status = 0;
    if (FVerify) {
        status = FlushForVerify();
        if (!status)
            status = (this->*Check)();
    }
    if (!status) {
        if (FIStreamSource)
            status =
                FinishCopy(false, false, SourceFileData.FileAttr, SourceFileData.TimeStamps, false);
        else
            status = FinishFileCopy(false, FCopyAltStreams, FCopyAcl);
    }
    return status;
}

// Reads the copy back and compares its CRC and length with FCrc and UTotal from the copying, so
// the source is not read a second time.
CopyErrorCode TGZipThread::VerifyCopy()
{
    std::unique_ptr<QIODevice> file;
    if (const CopyErrorCode status = ReopenForVerify(file))
        return status;
    ReportProgress(acVerify, true, -UTotal);
    quint32 crc = 0;
    qint64 count = 0;
    for (;;) {
        FControl.PauseGate().wait();
        // ReadFully fills the buffer unless the data ends, so a short block is the last one. A
        // copy of 1 MiB with a buffer of 0x80000 takes three rounds, the third with 0 bytes, which
        // changes neither crc nor count.
        const qint64 n = ReadFully(*file, FBuffer.data(), FBufSize);
        if (n < 0) {
            FSysErrMsg = file->errorString();
            return ceVerifyFailed;
        }
        crc = UpdateCrc32(crc, FBuffer.data(), n);
        count += n;
        ReportProgress(acVerify, true, count);
        if (IsUserBreak())
            return ceUserBreak;
        if (n < qint64(FBufSize))
            break;
    }
    if (crc != FCrc || count != UTotal) {
        FSysErrMsg = Tr("The copy differs from the source");
        return ceVerifyFailed;
    }
    return 0;
}

// Unpacks Length bytes of raw deflate data from Source and sums the output. The stream has to end
// exactly at Length; on success Source stands behind these bytes, where VerifyGzip reads the
// trailer.
CopyErrorCode TGZipThread::InflateForVerify(
    QIODevice& Source, qint64 Length, quint32& Crc, qint64& Count)
{
    z_stream z {};
    // Negative window bits mean raw deflate without a zlib or gzip wrapper, as the caller has
    // already read the header. The zeroed z gives zlib its default allocator.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return ceVerifyFailed;
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end {z};
    TakeInBuffer();
    Crc = 0;
    Count = 0;
    qint64 left = Length;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        FControl.PauseGate().wait();
        // left keeps the read from taking in the trailer or directory behind the data. If it is 0
        // before the stream has ended, n is 0 and the check fails.
        const qint64 n = ReadFully(Source, FInBuffer.data(), std::min<qint64>(FBufSize, left));
        if (n <= 0)
            return ceVerifyFailed;  // a read error, or the data end inside the stream
        left -= n;
        z.next_in = reinterpret_cast<Bytef*>(FInBuffer.data());
        z.avail_in = uInt(n);
        // One input block may unpack to many output buffers, so inflate is called until it leaves
        // room in the buffer.
        do {
            z.next_out = reinterpret_cast<Bytef*>(FBuffer.data());
            z.avail_out = uInt(FBufSize);
            rc = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR is no failure: it comes when the last round filled the buffer exactly
            // and no input is left. Nothing is produced then and the outer loop reads on.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                return ceVerifyFailed;
            const qint64 produced = qint64(FBufSize) - z.avail_out;
            Crc = UpdateCrc32(Crc, FBuffer.data(), produced);
            Count += produced;
        } while (rc != Z_STREAM_END && z.avail_out == 0);
        ReportProgress(acVerify, true, Count);
        if (IsUserBreak())
            return ceUserBreak;
        // With Length 1000 and a stream that ends after 990 bytes, 10 bytes are left over and the
        // copy is refused.
        if (rc == Z_STREAM_END && (z.avail_in != 0 || left != 0))
            return ceVerifyFailed;  // data after the end of the stream
    }
    return 0;
}

CopyErrorCode TGZipThread::DecryptForVerify(QIODevice& Source, qint64 Length)
{
    if (!FCrypting)
        return ceVerifyFailed;
    // No output device is given: the decryption runs for its verdict, so the CRC and count of the
    // source are not compared on this path.
    const TOpResult result =
        FCrypting->DecryptStreamEx(Source, nullptr, Length, true, [this] { return IsUserBreak(); });
    if (result == orUserBreak)
        return ceUserBreak;
    return result == orOk ? 0 : ceVerifyFailed;
}

CopyErrorCode TGZipThread::VerifyGzip()
{
    std::unique_ptr<QIODevice> file;
    if (const CopyErrorCode status = ReopenForVerify(file))
        return status;
    ReportProgress(acVerify, true, -UTotal);
    const TGzHeader header = ReadGzHeader(*file);
    if (header.Status)
        return header.Status;
    if (header.KeyMode >= 0) {
        FCrypting->SetKeyMode(header.KeyMode);
        return DecryptForVerify(*file, header.CSize);
    }
    // Counted from the file, not taken from header.CSize: what lies between the header and the
    // trailer must be one whole stream.
    const qint64 length = file->size() - file->pos() - GzTrailerSize;
    quint32 crc = 0;
    qint64 count = 0;
    if (const CopyErrorCode status = InflateForVerify(*file, length, crc, count))
        return status;
    uchar trailer[GzTrailerSize];
    // ReadExact stands first so that trailer is filled before it is used. The trailer has just the
    // low 32 bits of the size: 5368709120 bytes leave 1073741824 there, while header.USize is
    // compared in full.
    if (!extfiletools::ReadExact(*file, trailer, GzTrailerSize) || crc != FCrc || count != UTotal
        || Le32(trailer) != crc || Le32(trailer + 4) != quint32(quint64(count) & 0xFFFFFFFF)
        || header.USize != count) {
        FSysErrMsg = Tr("The copy differs from the source");
        return ceVerifyFailed;
    }
    return 0;
}

CopyErrorCode TGZipThread::VerifyZip()
{
    std::unique_ptr<QIODevice> file;
    if (const CopyErrorCode status = ReopenForVerify(file))
        return status;
    ReportProgress(acVerify, true, -UTotal);
    TZipFileInfo info;
    if (!ReadZipLocalHeader(*file, info))
        return ceHeaderIllegal;
    if (info.Flag & ZipFlagEncrypted) {
        FCrypting->SetKeyMode(info.KeyMode);
        return DecryptForVerify(*file, info.CSize);
    }
    quint32 crc = 0;
    qint64 count = 0;
    if (info.Method == ZipMethodDeflated) {
        if (const CopyErrorCode status = InflateForVerify(*file, info.CSize, crc, count))
            return status;
    } else {
        // Stored data needs no unpacking; reader sums it while ReadFully pulls it through. The
        // loop stops at CSize so that the directory behind the entry is not summed.
        extfiletools::TSourceReader reader(*file);
        while (count < info.CSize) {
            FControl.PauseGate().wait();
            const qint64 n =
                ReadFully(reader, FBuffer.data(), std::min<qint64>(FBufSize, info.CSize - count));
            if (n <= 0)
                return ceVerifyFailed;
            count += n;
            ReportProgress(acVerify, true, count);
            if (IsUserBreak())
                return ceUserBreak;
        }
        crc = reader.Crc();
    }
    // The copy's data is compared both with its own header and with the sums taken from the
    // source. The local header must therefore carry the CRC and the sizes itself.
    if (crc != info.Crc || crc != FCrc || count != info.USize || count != UTotal) {
        FSysErrMsg = Tr("The copy differs from the source");
        return ceVerifyFailed;
    }
    return 0;
}

CopyErrorCode TGZipThread::VerifyEncrypted()
{
    std::unique_ptr<QIODevice> file;
    if (const CopyErrorCode status = ReopenForVerify(file))
        return status;
    ReportProgress(acVerify, true, -UTotal);
    int keyMode = 0;
    TEncPrefix prefix;
    if (!ReadEncHeader(*file, keyMode, prefix))
        return ceHeaderUnreadable;
    // Mode 0 leaves the mode already set in FCrypting as it is; a file without a prefix also gives
    // 0.
    if (keyMode != 0)
        FCrypting->SetKeyMode(keyMode);
    return DecryptForVerify(*file, file->size() - file->pos());
}

// The branches read a device's stream itself, not sSource: that is a reader over the stream
// that sums what passes, and each format sums what it reads through a reader of its own.

CopyErrorCode TGZipThread::FormatCopy(const std::function<CopyErrorCode(QIODevice& Source)>& Write,
    CopyErrorCode (TGZipThread::*Verify)())
{
    // Shared path of the three formats: open, write, record the sums, then complete or release.
    // Write and Verify are the parts that differ.
    CopyErrorCode status = OpenWriterStreams();
    if (!status) {
        // Needed before Write, because the writers get it through SourceInfo.
        SrcSize = SourceFileData.FileSize;
        extfiletools::TSourceReader source(FIStreamSource ? *iSource : *sSource);
        status = Write(source);
        // The formats know only that a read failed: why is the source's to say, as a plain
        // copy says it.
        if ((status & 0xFFF) == ceReadFailed && source.ReadFailed() && FSysError == 0)
            FSysErrMsg = source.errorString();
        // These are the values that Verify compares with, so they are set before CompleteCopy.
        FCrc = source.Crc();
        UTotal = source.Count();
        CTotal = sDest->size();
    }
    if (!status)
        status = CompleteCopy(Verify);
    if (status)
        ReleaseStreams();
    // Callers get the low 12 bits: 0x1234 becomes 0x234.
    return status & 0xFFF;
}

CopyErrorCode TGZipThread::GZipCopy()
{
    return FormatCopy(
        [this](QIODevice& Source) {
            return WriteSuiteGzipFile(Source, *sDest, SourceInfo(), FCrypting, FCompLevel, Hooks());
        },
        &TGZipThread::VerifyGzip);
}

CopyErrorCode TGZipThread::ZipCopy()
{
    return FormatCopy(
        [this](QIODevice& Source) {
            return WriteSingleEntryZipFile(
                Source, *sDest, SourceInfo(), FCrypting, FCompress, Hooks());
        },
        &TGZipThread::VerifyZip);
}

CopyErrorCode TGZipThread::EncryptCopy()
{
    return FormatCopy(
        [this](QIODevice& Source) {
            // FCrypting is dereferenced, so it must be set; TWinCopyThread::Execute tests it
            // before taking this way.
            return WriteEncryptedCopyFile(Source, *sDest, SourceInfo(), *FCrypting, Hooks());
        },
        &TGZipThread::VerifyEncrypted);
}

CopyErrorCode TGZipThread::WriterPlainCopy()
{
    CopyErrorCode status = OpenWriterStreams();
    if (!status) {
        SrcSize = SourceFileData.FileSize;
        ReportProgress(acCopy, false, -SrcSize);
        FCrc = 0;
        FSumData = FVerify;
        // The kernel copies a file faster, but then nobody sees the bytes for the CRC, which
        // only a verified copy needs. A device's stream goes through the kernel too when it
        // is a file underneath.
        if (FVerify)
            status = CopyData(FIStreamSource ? *iSource : *sSource, sDest.get(), true, SrcSize);
        else if (FIStreamSource)
            status =
                CopyFromHandle(*iSource, platform::deviceStreamHandle(*iSource), true, SrcSize);
        else
            status = CopyFileData(true, SrcSize);
        // A source that ends at 900 bytes when 1000 were announced is a read failure even if each
        // read succeeded.
        if (!status && UTotal != SrcSize)
            status = ceReadFailed;
    }
    if (!status)
        status = CompleteCopy(&TGZipThread::VerifyCopy);
    if (status)
        ReleaseStreams();
    return status;
}

// --- TWinCopyThread ---

TWinCopyThread::TWinCopyThread(const QString& ASourceName, const QString& ADestName,
    TEncryption* AEncryption, TCopyOptions AOptions, bool ASuspend, int ABufSize,
    QThread::Priority APriority)
    : TGZipThread(ASourceName, ADestName, AEncryption, ASuspend, ABufSize, APriority)
{
    // Runs after the base constructor, which has taken the encryption; the choice of FErrFlag
    // depends on FCrypting.
    ApplyOptions(AOptions, false);
}

TWinCopyThread::TWinCopyThread(const TFileData& ASource, const QString& ADestName,
    TEncryption* AEncryption, TCopyOptions AOptions, bool ASuspend, QThread::Priority APriority)
    : TGZipThread(ASource, ADestName, AEncryption, ASuspend, APriority)
{
    ApplyOptions(AOptions, true);
    // A device's file is backed up to whatever stick the user has: one that cannot hold a
    // mode or a time (FAT through FUSE, vfat) still gets the data.
    FTarget.setMetadataBestEffort(true);
}

void TWinCopyThread::ApplyOptions(TCopyOptions AOptions, bool AStreamSource)
{
    FCompress = AOptions.Contains(coCompress);
    FZipCompress = AOptions.Contains(coZipCompress);
    FOverwrite = AOptions.Contains(coOverwrite);
    FCopyTimeStamp = AOptions.Contains(coTimeStamp);
    FCopyCrTm = AOptions.Contains(coCreationTime);
    FCheckTime = AOptions.Contains(coCheckTime);
    SetNoWriteCache(AOptions.Contains(coNoCache));
    if (!AStreamSource) {
        FVerify = AOptions.Contains(coVerify);
        FCopyStorage = AOptions.Contains(coStorage);
        FCopyAltStreams = AOptions.Contains(coAltStreams);
        FCopyAcl = AOptions.Contains(coPermissions);
        FCopyAttr = AOptions.Contains(coAttributes);
        FResetArchive = AOptions.Contains(coResetArchive);
    }
    // Tested in the order Execute uses, so that the flag matches the format being written; a
    // change in one needs the same change in the other. scmCopy is not considered here.
    FErrFlag = FZipCompress ? ceActZip
        : FCompress         ? ceActGzip
        : FCrypting         ? ceActEncrypt
                            : ceActCopy;
}

void TWinCopyThread::Execute()
{
    CopyErrorCode status;
    // scmCopy wins over the formats and makes a plain copy. Encryption together with zip or gzip
    // is left to those formats, which get FCrypting; EncryptCopy is for encryption alone.
    if (FShellCopy & scmCopy)
        status = WriterPlainCopy();
    else if (FZipCompress)
        status = ZipCopy();
    else if (FCompress)
        status = GZipCopy();
    else if (FCrypting)
        status = EncryptCopy();
    else
        status = WriterPlainCopy();
    TerminateWithCode(status);
}
