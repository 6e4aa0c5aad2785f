// The .enc reader: the suite's encrypted stream (also the body of .gze files and of AES zip
// entries), decrypted and, where it holds deflated data, inflated on the way out.

#include "common/FileUtils.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "engine/ExtFileToolsCopyThreadsInflater.h"
#include "engine/ExtFileToolsHeaders.h"
#include "engine/FileErrors.h"
#include "platform/Translation.h"

#include <zlib.h>

using extfiletools::TInflater;
using extfiletools::UnexpectedEndText;

// The destination of decrypted bytes: inflated (or passed as they are) into the thread's
// destination. A damaged deflate stream is remembered but the bytes are still taken, so that
// the code at the end of the encrypted stream decides first: damage there is a wrong
// password or a changed file, not a broken archive.
class TInflateSink : public QIODevice {
public:
    TInflateSink(TCopyThread& Thread, QIODevice& Dest, bool Inflate)
        : FThread(Thread), FDest(Dest), FInflate(Inflate)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    int WriteStatus() const { return FWriteStatus; }
    // After the whole stream: 0 or the status of its data.
    int DataStatus()
    {
        if (!FDataStatus && FInflate && !FInflater.Ended()) {
            FThread.FSysErrMsg = UnexpectedEndText();
            FDataStatus = ceReadFailed;
        }
        return FDataStatus;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* Data, qint64 Count) override
    {
        if (FWriteStatus)
            return -1;
        if (FDataStatus)
            return Count;
        auto sendOut = [this](const char* Out, qint64 N) {
            FThread.FCrc = UpdateCrc32(FThread.FCrc, Out, N);
            FThread.UTotal += N;
            if (const int status = FThread.WriteBlock(FDest, Out, N)) {
                FWriteStatus = status;
                return status;
            }
            return 0;
        };
        if (!FInflate) {
            sendOut(Data, Count);
        } else if (FInflater.Ended()) {
            FThread.FSysErrMsg = Tr("Data after the end of the compressed stream");
            FDataStatus = ceReadFailed;
        } else {
            QByteArray& out = FThread.FBuffer;
            const int status =
                FInflater.Feed(Data, Count, out.data(), quint32(out.size()), sendOut);
            if (status == TInflater::DataError) {
                FThread.FSysErrMsg = FInflater.Message();
                FDataStatus = ceReadFailed;
            } else if (!status && FInflater.Leftover() > 0) {
                FThread.FSysErrMsg = Tr("Data after the end of the compressed stream");
                FDataStatus = ceReadFailed;
            }
        }
        return FWriteStatus ? -1 : Count;
    }

private:
    TCopyThread& FThread;
    QIODevice& FDest;
    bool FInflate;
    TInflater FInflater;
    int FWriteStatus = 0;
    int FDataStatus = 0;
};

bool EncryptedStreamDamaged(TEncryption& Crypt, QIODevice& Source, qint64 Start, qint64 Length)
{
    // No password makes a stream too short for its salt, verifier and code whole.
    if (Length < qint64(Crypt.GetHeaderSize()) + Crypt.GetTrailerSize())
        return true;
    if (Start < 0 || Source.isSequential() || !Source.seek(Start))
        return false;
    return Crypt.ReadHeader(Source);
}

QString DamagedEncryptedText()
{
    return Tr("Damaged encrypted data: the authentication code does not match");
}

CopyErrorCode TCopyThread::DecryptInto(
    QIODevice& Source, QIODevice& Dest, qint64 SLength, bool Inflate)
{
    if (!FCrypting)
        return ceDecryptFailed;
    TInflateSink sink(*this, Dest, Inflate);
    const qint64 start = Source.isSequential() ? -1 : Source.pos();
    const TOpResult result =
        FCrypting->DecryptStreamEx(Source, &sink, SLength, true, [this] { return IsUserBreak(); });
    if (result == orUserBreak)
        return ceUserBreak;
    if (result != orOk) {
        if (sink.WriteStatus())
            return sink.WriteStatus();
        if (!EncryptedStreamDamaged(*FCrypting, Source, start, SLength))
            return ceDecryptFailed;
        FSysErrMsg = DamagedEncryptedText();
        return ceCorrupt;
    }
    return sink.DataStatus();
}

CopyErrorCode TCopyThread::DecryptCopy()
{
    CopyErrorCode status = OpenStreams();
    TEncPrefix prefix;
    if (!status) {
        ReportProgress(acDecrypt, true, -SourceFileData.FileSize);
        int keyMode = 0;
        if (!ReadEncHeader(*sSource, keyMode, prefix))
            status = ceHeaderUnreadable;
        else if (keyMode != 0)
            FCrypting->SetKeyMode(keyMode);
    }
    if (!status)
        status = DecryptInto(*sSource, *sDest, sSource->size() - sSource->pos(), false);
    if (!status) {
        TFileTimestamps times = SourceFileData.TimeStamps;
        if (prefix.Time != 0)
            times.LastWriteTime = UnixTimeToFileTime(prefix.Time);
        const quint32 attr = prefix.Attr != EncNoAttributes ? prefix.Attr : SourceFileData.FileAttr;
        status = FinishCopy(false, FCopyAltStreams, attr, times, FCopyAcl);
    }
    if (status)
        ReleaseStreams();
    return status;
}

TDecryptThread::TDecryptThread(const QString& ASourceName, const QString& ADestName,
    TEncryption* AEncryption, bool ASuspend, int ABufSize, QThread::Priority APriority)
    : TCopyThread(ASourceName, ADestName, ASuspend, ABufSize, APriority)
{
    SetEncryption(AEncryption);
    FErrFlag = AEncryption ? ceActDecrypt : ceActCopy;
}

void TDecryptThread::Execute()
{
    // Without a password an .enc file is copied as it is: the caller keeps its extension.
    TerminateWithCode(FCrypting ? DecryptCopy() : PlainCopy());
}
