// The gzip reader: plain gzip files of one or more members, and the suite's .gze files.

#include "common/FileUtils.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "engine/ExtFileToolsCopyThreadsInflater.h"
#include "engine/ExtFileToolsHeaders.h"
#include "engine/FileErrors.h"
#include "platform/Translation.h"

#include <zlib.h>

using extfiletools::ReadExact;
using extfiletools::UnexpectedEndText;

// Restores gzip data: the header decides between a plain file, inflated member by member, and an
// encrypted one, decrypted and then inflated as a single stream. On both paths the inherited
// counters tie the steps together: decoding adds to FCrc and UTotal, and the trailer check
// compares them with the stored values, so it has to run straight after the data, with Source
// standing at the trailer. The thread's run opens the streams, restores the data, then finishes
// the copy or releases the streams. Where one deflate stream must fill the rest of a source,
// CTotal is compared with the expected length instead.
CopyErrorCode TCopyThread::GUnzipRest(QIODevice& Source, QIODevice* Dest, bool SpeedLimit)
{
    const qint64 length = Source.size() - Source.pos() - GzTrailerSize;
    if (length <= 0) {
        FSysErrMsg = UnexpectedEndText();
        return ceReadFailed;
    }
    const int status = InflateData(Source, Dest, SpeedLimit, length);
    if (!status && CTotal != length) {
        FSysErrMsg = Tr("Data after the end of the compressed stream");
        return ceReadFailed;
    }
    return status;
}

CopyErrorCode TCopyThread::GUnzipStream(QIODevice& Source, QIODevice& Dest, quint32& Time)
{
    // The header of the file the caller opened and read it from already.
    std::optional<TGzHeader> known;
    // The header read earlier is reused for the thread's own source at its very start, and the
    // seek skips to the body. If the seek fails, the header is parsed from Source.
    if (FOpenedGzHeader && &Source == sSource.get() && Source.pos() == 0
        && Source.seek(FOpenedGzBodyStart))
        known = std::move(FOpenedGzHeader);
    // Dropped even when not used, so a later call cannot apply it to other data.
    FOpenedGzHeader.reset();
    const TGzHeader header = known ? std::move(*known) : ReadGzHeader(Source);
    if (header.Status) {
        FSysErrMsg = GzHeaderFailureText(header.Status, Source.size());
        return header.Status;
    }
    Time = header.Time;
    // The member loop and the trailer check belong to TGUnZipThread, so this method must run on
    // such an object.
    auto* self = static_cast<TGUnZipThread*>(this);
    if (header.KeyMode < 0) {
        ReportProgress(acUnCompress, true, -header.USize);
        return self->GUnzipMembers(Source, Dest, header);
    }
    if (!FCrypting)
        return ceDecryptFailed;
    ReportProgress(acDecrypt, true, -Source.size());
    FCrypting->SetKeyMode(header.KeyMode);
    const qint64 length = Source.size() - Source.pos() - GzTrailerSize;
    const int status = DecryptInto(Source, Dest, length, true);
    // The code has checked the data; the trailer must still match what was restored.
    return status ? status : self->CheckTrailer(Source, header.USize, true);
}

QString GzHeaderFailureText(int Status, qint64 FileSize)
{
    if (FileSize == 0)
        return Tr("The file is empty");
    return Status == ceHeaderIllegal ? Tr("Not in gzip format")
                                     : Tr("The gzip header is cut short");
}

TGUnZipThread::TGUnZipThread(const QString& ASourceName, const QString& ADestName,
    TEncryption* AEncryption, bool ASuspend, int ABufSize, QThread::Priority APriority)
    : TCopyThread(ASourceName, ADestName, ASuspend, ABufSize, APriority)
{
    SetEncryption(AEncryption);
    FErrFlag = ceActGunzip;
}

void TGUnZipThread::Execute()
{
    TerminateWithCode(GUnzipFile());
}

CopyErrorCode TGUnZipThread::GUnzipFile()
{
    quint32 time = 0;
    CopyErrorCode status = OpenStreams();
    if (!status)
        status = GUnzipStream(*sSource, *sDest, time);
    if (!status) {
        TFileTimestamps times = SourceFileData.TimeStamps;
        // A zero time in the header means none was stored, and the source file's own time is kept.
        if (time != 0)
            times.LastWriteTime = UnixTimeToFileTime(time);
        status = FinishCopy(false, false, SourceFileData.FileAttr, times, FCopyAcl);
    }
    if (status)
        ReleaseStreams();
    return status;
}

CopyErrorCode TGUnZipThread::GUnzipMembers(
    QIODevice& Source, QIODevice& Dest, const TGzHeader& First)
{
    TGzHeader header = First;
    for (;;) {
        // UTotal runs on over all members while FCrc restarts: after a first member of 100 bytes,
        // a second of 50 has start 100 and written 50.
        const qint64 start = UTotal;
        FCrc = 0;
        const qint64 length = Source.size() - Source.pos() - GzTrailerSize;
        if (length <= 0) {
            FSysErrMsg = UnexpectedEndText();
            return ceReadFailed;
        }
        // The member's deflate stream may end before the file does: what follows is read back.
        if (const CopyErrorCode status = InflateData(Source, &Dest, true, length))
            return status;
        const qint64 written = UTotal - start;
        // Without a stored size the count just written stands in for it, so the trailer's own size
        // field is what tests the length.
        if (const CopyErrorCode status =
                CheckTrailer(Source, header.SizesStored ? header.USize : written, false, start))
            return status;
        if (Source.pos() >= Source.size())
            return 0;
        header = ReadGzHeader(Source);
        // Only another plain member may follow, as gzip itself reads the file.
        if (header.Status != 0 || header.KeyMode >= 0) {
            FSysErrMsg = Tr("Data after the end of the compressed stream");
            return ceReadFailed;
        }
    }
}

CopyErrorCode TGUnZipThread::CheckTrailer(
    QIODevice& Source, qint64 USize, bool CrcOptional, qint64 Start)
{
    uchar trailer[GzTrailerSize];
    if (!ReadExact(Source, trailer, GzTrailerSize)) {
        FSysErrMsg = UnexpectedEndText();
        return ceReadFailed;
    }
    const quint32 crc = Le32(trailer);
    const quint32 size = Le32(trailer + 4);
    // The trailer keeps the size modulo 2^32: for 5368709120 bytes it holds 1073741824. The full
    // count is therefore compared separately. A zero CRC passes if the caller allows it, as for
    // encrypted data.
    if ((crc != FCrc && !(CrcOptional && crc == 0)) || size != quint32(quint64(USize) & 0xFFFFFFFF)
        || UTotal - Start != USize)
        return ceCorrupt;
    return 0;
}
