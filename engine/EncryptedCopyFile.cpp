/*
 * Writes the 10-byte prefix unencrypted, then sends the source's bytes through an encrypting
 * TOutputSink. Each stage runs only while the result is Ok, so a failure skips End and leaves the
 * stream without its closing code.
 */
#include "engine/EncryptedCopyFile.h"

#include "engine/ArchiveFormats.h"

namespace {

constexpr CopyErrorCode StatusEncrypt = ceEncryptFailed;

}  // namespace

QByteArray EncPrefixBytes(int KeyMode, qint64 UnixTime, quint32 Attributes)
{
    QByteArray prefix(EncMark, 3);
    // Key mode 3 gives 0x42 | 0x01 | 0x18 = 0x5B; the mask with 3 keeps the mode inside bits 3 and
    // 4.
    prefix.append(char(EncFlagBase | EncFlagLongForm | ((KeyMode & 3) << 3)));
    AppendLe32(prefix, UnixTimeToField32(UnixTime));
    AppendLe16(prefix, quint16(Attributes & 0xFFFF));
    return prefix;
}

CopyErrorCode WriteEncryptedCopyFile(QIODevice& Source, QIODevice& Dest, const TSourceInfo& Info,
    TEncryption& Crypt, const TWriteHooks& Hooks)
{
    if (Hooks.OnProgress && Info.Size > 0)
        Hooks.OnProgress(acEncrypt, -Info.Size, Hooks.SpeedLimit);
    const QByteArray prefix = EncPrefixBytes(Crypt.KeyMode(), Info.UnixTime, Info.Attributes);
    if (!WriteAll(Dest, prefix.constData(), prefix.size(), Hooks))
        return DeviceDiskFull(Dest) ? ceActEncrypt | ceDiskFull : ceActEncrypt | StatusEncrypt;
    TOutputSink sink(Dest, &Crypt, Hooks);
    TPumpResult result = sink.Begin();
    quint32 crc = 0;
    qint64 count = 0;
    if (result == TPumpResult::Ok)
        result = PumpSource(Source, sink, false, 0, Hooks, acEncrypt, crc, count);
    if (result == TPumpResult::Ok)
        result = sink.End();
    if (result != TPumpResult::Ok)
        return PumpStatus(result, ceActEncrypt, StatusEncrypt, StatusEncrypt);
    // A source that grew or shrank during the copy is reported as a read failure.
    return count == Info.Size ? 0 : ceActEncrypt | ceReadFailed;
}
