/*
 * Writes the suite's gzip file: a header with zero sizes, the body pumped through the sink, then
 * the trailer. Only after that are the sizes known, so the code seeks back to fill them in and
 * returns to the end of the file.
 */
#include "engine/SuiteGzipFile.h"

#include "engine/ArchiveFormats.h"

QByteArray GzHeaderBytes(const QString& Name, qint64 UnixTime, int KeyMode)
{
    // The stored name ends at a zero byte, so it is cut at the first one; without one, indexOf
    // gives -1 and left returns the whole name.
    QString name = Name.left(Name.indexOf(QChar(0)));
    bool latin1 = true;
    for (const QChar ch : name)
        latin1 = latin1 && ch.unicode() <= 0xFF;
    quint8 flags = GzFlagExtra;
    if (!name.isEmpty())
        flags |= GzFlagName;
    if (KeyMode >= 0)
        flags |= GzFlagEncrypted;
    QByteArray h;
    h.append(char(GzId1)).append(char(GzId2)).append(char(GzMethodDeflate)).append(char(flags));
    AppendLe32(h, UnixTimeToField32(UnixTime));
    h.append(char(0)).append(char(latin1 ? GzOsLatin1 : GzOsUtf8));
    AppendLe16(h, KeyMode >= 0 ? GzExtraLengthEncrypted : GzExtraLength);
    AppendLe16(h, GzSizesId);
    AppendLe16(h, GzSizesLength);
    // Placeholders at offset 16: 10 fixed bytes, 2 for the extra length, 4 for id and length. The
    // key mode comes after them, so the offset holds for both kinds of file.
    AppendLe64(h, 0);
    AppendLe64(h, 0);
    if (KeyMode >= 0) {
        AppendLe16(h, GzKeyModeId);
        AppendLe16(h, GzKeyModeLength);
        AppendLe16(h, quint16(KeyMode));
    }
    if (!name.isEmpty())
        h.append(latin1 ? name.toLatin1() : name.toUtf8()).append(char(0));
    return h;
}

CopyErrorCode WriteSuiteGzipFile(QIODevice& Source, QIODevice& Dest, const TSourceInfo& Info,
    TEncryption* Crypt, int Level, const TWriteHooks& Hooks)
{
    if (Dest.isSequential())
        return ceActGzip | ceWriteFailed;
    if (Hooks.OnProgress && Info.Size > 0)
        Hooks.OnProgress(acCompress, -Info.Size, Hooks.SpeedLimit);
    const qint64 base = Dest.pos();
    const QByteArray header =
        GzHeaderBytes(Info.FileName, Info.UnixTime, Crypt ? Crypt->KeyMode() : -1);
    if (!WriteAll(Dest, header.constData(), header.size(), Hooks))
        return WriteFailureStatus(Dest, Hooks, ceActGzip, ceWriteFailed);
    const qint64 bodyStart = Dest.pos();

    TOutputSink sink(Dest, Crypt, Hooks);
    TPumpResult result = sink.Begin();
    quint32 crc = 0;
    qint64 count = 0;
    if (result == TPumpResult::Ok)
        result = PumpSource(
            Source, sink, true, Level, Hooks, Crypt ? acEncrypt : acCompress, crc, count);
    if (result == TPumpResult::Ok)
        result = sink.End();
    if (result != TPumpResult::Ok)
        return PumpStatus(result, ceActGzip, ceWriteFailed, ceEncryptFailed);
    // Checked before the trailer, so a short or overlong source leaves the header sizes at zero.
    if (count != Info.Size)
        return ceActGzip | ceReadFailed;

    // Taken before the trailer is written, so csize covers the body alone.
    const qint64 end = Dest.pos();
    const qint64 csize = end - bodyStart;
    QByteArray trailer;
    AppendLe32(trailer, Crypt ? 0 : crc);
    // The trailer keeps the length modulo 2^32: 5 GiB is stored as 1 GiB, while the extra field
    // has it in full.
    AppendLe32(trailer, quint32(quint64(count) & 0xFFFFFFFF));
    QByteArray sizes;
    AppendLe64(sizes, quint64(csize));
    AppendLe64(sizes, quint64(count));
    // The trailer goes first, while Dest still stands at the end of the body; the last seek puts
    // Dest behind the trailer again.
    if (!WriteAll(Dest, trailer.constData(), trailer.size(), Hooks)
        || !Dest.seek(base + GzSizesOffset)
        || !WriteAll(Dest, sizes.constData(), sizes.size(), Hooks)
        || !Dest.seek(end + GzTrailerSize) || !FlushDest(Dest, Hooks))
        return WriteFailureStatus(Dest, Hooks, ceActGzip, ceWriteFailed);
    return 0;
}
