// The single-entry zip reader: one entry read from its local header, stored, deflated or
// AES-encrypted.

#include "common/FileUtils.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "engine/ExtFileToolsCopyThreadsInflater.h"
#include "engine/ExtFileToolsHeaders.h"
#include "engine/FileErrors.h"
#include "platform/Translation.h"

#include <zlib.h>

// Extracts one zip entry, starting at its local header, and checks the result against that header.
// Encrypted entries go through decryption, with inflation where needed; others are inflated or
// copied. Each route adds to FCrc and UTotal as plain bytes go out, so both must count this entry
// alone when the checks at the end compare them. The thread finishes the file after success and
// releases its streams after any failure.
CopyErrorCode TCopyThread::UnzipData(QIODevice& Source, QIODevice& Dest)
{
    TZipFileInfo info;
    if (!ReadZipLocalHeader(Source, info))
        return ceHeaderIllegal;
    // Sizes that follow the data are not read here: an entry without them would come back
    // empty.
    if ((info.Flag & 0x08) && info.CSize == 0)
        return ceZipMethod;
    CopyErrorCode status = 0;
    if (info.Flag & 0x01) {
        if (!FCrypting)
            return ceDecryptFailed;
        // For an encrypted entry the real compression method comes from the AES fields, not from
        // info.Method.
        const quint16 method = info.AesMethod;
        const int version = info.AesVersion;
        if (info.KeyMode < 1 || info.KeyMode > 3)
            return ceZipMethod;
        if (method != 0 && method != Z_DEFLATED)
            return ceZipMethod;
        FCrypting->SetKeyMode(info.KeyMode);
        ReportProgress(acDecrypt, true, -info.CSize);
        status = DecryptInto(Source, Dest, info.CSize, method == Z_DEFLATED);
        // Version 2 entries skip the CRC comparison, leaving the authentication code to vouch for
        // the data.
        if (!status && version != ZipAesVersion2 && FCrc != info.Crc)
            status = ceReadFailed;
    } else {
        ReportProgress(acUnCompress, true, -info.USize);
        if (info.Method == Z_DEFLATED) {
            // Some writers keep an empty file as "deflated" with no data at all.
            if (info.CSize > 0 || info.USize > 0) {
                status = InflateData(Source, &Dest, true, info.CSize);
                // The deflate stream must use up exactly CSize bytes: if it ends after 90 of 100,
                // the entry is refused.
                if (!status && CTotal != info.CSize) {
                    FSysErrMsg = Tr("Data after the end of the compressed stream");
                    status = ceReadFailed;
                }
            }
        } else if (info.Method == 0) {
            // Stored data has equal sizes by definition, so a mismatch fails before anything is
            // copied.
            status =
                info.CSize == info.USize ? CopyData(Source, &Dest, true, info.CSize) : ceReadFailed;
        } else {
            status = ceZipMethod;
        }
        if (!status && FCrc != info.Crc)
            status = ceReadFailed;
    }
    // This covers encrypted entries too, including those whose CRC was not compared.
    if (!status && UTotal != info.USize)
        status = ceReadFailed;
    return status;
}

TUnZipThread::TUnZipThread(const QString& ASourceName, const QString& ADestName,
    TEncryption* AEncryption, bool ASuspend, int ABufSize, QThread::Priority APriority)
    : TCopyThread(ASourceName, ADestName, ASuspend, ABufSize, APriority)
{
    SetEncryption(AEncryption);
    FErrFlag = ceActGunzip;
}

void TUnZipThread::Execute()
{
    TerminateWithCode(UnzipFile());
}

CopyErrorCode TUnZipThread::UnzipFile()
{
    CopyErrorCode status = OpenStreams();
    if (!status)
        status = UnzipData(*sSource, *sDest);
    if (!status)
        status = FinishFileCopy(false, false, FCopyAcl);
    if (status)
        ReleaseStreams();
    return status;
}
