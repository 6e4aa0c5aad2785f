/*
 * Writes a one-entry zip in a forward pass with one step back. The layout is settled first from
 * Info and Crypt, then a local header with placeholder CRC and sizes goes out, and the source is
 * pumped through the sink while its CRC and length are taken. The positions before and after the
 * data give the compressed size, which is patched into the local header before the central header
 * and end records follow. A failure returns at once and leaves in Dest what was already written.
 */
#include "engine/SingleEntryZipFile.h"

#include "engine/ArchiveFormats.h"

namespace {

// Goes into both the local and the central header with the same values. Method is the real
// compression of the data, because the header's own method field only says AES.
void AppendAesField(QByteArray& Bytes, int Version, int KeyMode, quint16 Method)
{
    AppendLe16(Bytes, ZipAesExtraId);
    AppendLe16(Bytes, ZipAesExtraLength);
    AppendLe16(Bytes, quint16(Version));
    AppendLe16(Bytes, ZipAesVendor);
    Bytes.append(char(KeyMode));
    AppendLe16(Bytes, Method);
}

// From 4 GiB on the field holds the zip64 marker, and the real value must then stand in the zip64
// extra field.
quint32 Field32(qint64 Value)
{
    return Value >= Zip4GiB ? Zip32Max : quint32(Value);
}

}  // namespace

QByteArray ZipNameBytes(const QString& Name, bool& Utf8)
{
    QByteArray bytes;
    Utf8 = !EncodeZipNameOem(Name, bytes);
    return Utf8 ? Name.toUtf8() : bytes;
}

CopyErrorCode WriteSingleEntryZipFile(QIODevice& Source, QIODevice& Dest, const TSourceInfo& Info,
    TEncryption* Crypt, bool Compress, const TWriteHooks& Hooks)
{
    // The result is 0x4000 | 5 = 0x4005, with severity 0, which sets it apart from the data error
    // 0x4105.
    if (Dest.isSequential())
        return ceActZip | cmWrite;
    const bool encrypted = Crypt != nullptr;
    // Decided from Info.Size because it fixes the length of the local header, which is written
    // before the compressed size is known.
    const bool zip64 = Info.Size > ZipZip64Threshold;
    const bool deflated = Info.Size > 0 && (Compress || encrypted);
    const quint16 dataMethod = deflated ? ZipMethodDeflated : ZipMethodStored;
    // Version 2 leaves the CRC at zero, since the CRC of a very short plain text could give its
    // content away; larger sources keep theirs.
    const int aesVersion = Info.Size < ZipAesVersion2Below ? ZipAesVersion2 : ZipAesVersion1;
    const bool storeCrc = !(encrypted && aesVersion == ZipAesVersion2);
    bool utf8 = false;
    const QByteArray name = ZipNameBytes(Info.FileName, utf8);
    // The name length is a 16-bit field in both headers, so a longer name would be cut there and
    // shift everything after it.
    if (name.size() > Zip16Max)
        return ceActZip | cmWrite;
    const quint16 version = encrypted ? ZipVersionAes : zip64 ? ZipVersionZip64 : ZipVersionDefault;
    quint16 flag = ZipFlagSuiteSingle;
    if (utf8)
        flag |= ZipFlagUtf8;
    if (encrypted)
        flag |= ZipFlagEncrypted;
    else if (deflated)
        flag |= ZipFlagMaximum;
    const quint16 method = encrypted ? ZipMethodAes : dataMethod;
    const quint32 dosTime = UnixTimeToDosDateTime(Info.UnixTime);
    const int keyMode = encrypted ? Crypt->KeyMode() : 0;
    const TFileAction action = encrypted ? acEncrypt : deflated ? acCompress : acCopy;
    if (Hooks.OnProgress && Info.Size > 0)
        Hooks.OnProgress(action, -Info.Size, Hooks.SpeedLimit);

    // Local header, name, extra fields; CRC and sizes follow the data.
    const qint64 base = Dest.pos();
    QByteArray local;
    AppendLe32(local, ZipLocalSignature);
    AppendLe16(local, version);
    AppendLe16(local, flag);
    AppendLe16(local, method);
    AppendLe32(local, dosTime);
    AppendLe32(local, 0);
    AppendLe32(local, zip64 ? Zip32Max : 0);
    AppendLe32(local, zip64 ? Zip32Max : 0);
    AppendLe16(local, quint16(name.size()));
    // The zip64 part takes 20 bytes: id 2, length 2 and two sizes of 8 each.
    AppendLe16(local, quint16((zip64 ? 20 : 0) + (encrypted ? ZipAesExtraSize : 0)));
    local.append(name);
    if (zip64) {
        AppendLe16(local, Zip64ExtraId);
        AppendLe16(local, 16);
        AppendLe64(local, 0);
        AppendLe64(local, 0);
    }
    if (encrypted)
        AppendAesField(local, aesVersion, keyMode, dataMethod);
    if (!WriteAll(Dest, local.constData(), local.size(), Hooks))
        return WriteFailureStatus(Dest, Hooks, ceActZip, cmWrite);

    const qint64 dataStart = Dest.pos();
    TOutputSink sink(Dest, Crypt, Hooks);
    TPumpResult result = sink.Begin();
    quint32 crc = 0;
    qint64 count = 0;
    if (result == TPumpResult::Ok)
        result =
            PumpSource(Source, sink, deflated, Z_DEFAULT_COMPRESSION, Hooks, action, crc, count);
    // End must come before the position is read as dataEnd, so that whatever it writes counts as
    // compressed size.
    if (result == TPumpResult::Ok)
        result = sink.End();
    if (result != TPumpResult::Ok)
        return PumpStatus(result, ceActZip, ceWriteFailed, ceEncryptFailed);
    // The zip64 and AES version choices rest on Info.Size, so a source that grew or shrank
    // meanwhile no longer fits the header already written.
    if (count != Info.Size)
        return ceActZip | ceReadFailed;
    const qint64 dataEnd = Dest.pos();
    const qint64 csize = dataEnd - dataStart;
    const quint32 storedCrc = storeCrc ? crc : 0;

    // Patch CRC and sizes in the local header.
    QByteArray patch;
    if (storeCrc)
        AppendLe32(patch, storedCrc);
    // The fields before the CRC take 4 + 2 + 2 + 2 + 4 = 14 bytes. Without a stored CRC the patch
    // starts 4 bytes later, at the sizes.
    qint64 patchAt = base + (storeCrc ? 14 : 18);
    bool patched;
    if (zip64) {
        // The zip64 field holds the uncompressed size first, the reverse of the 32-bit fields
        // below. The extra 4 in the seek skips its id and length.
        QByteArray sizes;
        AppendLe64(sizes, quint64(count));
        AppendLe64(sizes, quint64(csize));
        patched =
            (patch.isEmpty()
                || (Dest.seek(patchAt) && WriteAll(Dest, patch.constData(), patch.size(), Hooks)))
            && Dest.seek(base + ZipLocalHeaderSize + name.size() + 4)
            && WriteAll(Dest, sizes.constData(), sizes.size(), Hooks);
    } else {
        AppendLe32(patch, quint32(csize));
        AppendLe32(patch, quint32(count));
        patched = Dest.seek(patchAt) && WriteAll(Dest, patch.constData(), patch.size(), Hooks);
    }
    // Back to the end of the data, or the central header would overwrite it.
    if (!patched || !Dest.seek(dataEnd))
        return WriteFailureStatus(Dest, Hooks, ceActZip, cmWrite);

    // Central header.
    QByteArray zip64Central;
    if (zip64) {
        QByteArray values;
        // Only a size whose 32-bit field holds the marker is listed: with count at 5 GiB and csize
        // at 1 GiB, the field has 8 bytes of values.
        if (count >= Zip4GiB)
            AppendLe64(values, quint64(count));
        if (csize >= Zip4GiB)
            AppendLe64(values, quint64(csize));
        AppendLe16(zip64Central, Zip64ExtraId);
        AppendLe16(zip64Central, quint16(values.size()));
        zip64Central.append(values);
    }
    QByteArray central;
    AppendLe32(central, ZipCentralSignature);
    AppendLe16(central, version);  // host 0
    AppendLe16(central, version);
    AppendLe16(central, flag);
    AppendLe16(central, method);
    AppendLe32(central, dosTime);
    AppendLe32(central, storedCrc);
    AppendLe32(central, zip64 ? Field32(csize) : quint32(csize));
    AppendLe32(central, zip64 ? Field32(count) : quint32(count));
    AppendLe16(central, quint16(name.size()));
    AppendLe16(central, quint16(zip64Central.size() + (encrypted ? ZipAesExtraSize : 0)));
    AppendLe16(central, 0);
    AppendLe16(central, 0);
    AppendLe16(central, 0);
    // Only the low 16 bits are kept; with host 0 above they read as DOS attributes.
    AppendLe32(central, Info.Attributes & 0xFFFF);
    AppendLe32(central, quint32(base));
    central.append(name);
    central.append(zip64Central);
    if (encrypted)
        AppendAesField(central, aesVersion, keyMode, dataMethod);

    const qint64 centralOffset = dataEnd;
    const qint64 centralEnd = centralOffset + central.size();
    // Tested on the end of the directory, so the zip64 records can appear even when its start is
    // still below 4 GiB.
    const bool zip64End = centralEnd >= Zip4GiB;
    QByteArray tail = central;
    if (zip64End) {
        AppendLe32(tail, Zip64EndSignature);
        // The record's size does not count its first 12 bytes, the signature and this field.
        AppendLe64(tail, Zip64EndSize - 12);
        AppendLe16(tail, ZipVersionZip64);
        AppendLe16(tail, ZipVersionZip64);
        AppendLe32(tail, 0);
        AppendLe32(tail, 0);
        AppendLe64(tail, 1);
        AppendLe64(tail, 1);
        AppendLe64(tail, quint64(central.size()));
        AppendLe64(tail, quint64(centralOffset));
        AppendLe32(tail, Zip64LocatorSignature);
        AppendLe32(tail, 0);
        // The zip64 end record starts right behind the central header, hence centralEnd.
        AppendLe64(tail, quint64(centralEnd));
        AppendLe32(tail, 1);
    }
    AppendLe32(tail, ZipEndSignature);
    AppendLe16(tail, 0);
    AppendLe16(tail, 0);
    AppendLe16(tail, 1);
    AppendLe16(tail, 1);
    AppendLe32(tail, quint32(central.size()));
    AppendLe32(tail, zip64End ? Zip32Max : quint32(centralOffset));
    AppendLe16(tail, 0);
    if (!WriteAll(Dest, tail.constData(), tail.size(), Hooks) || !FlushDest(Dest, Hooks))
        return WriteFailureStatus(Dest, Hooks, ceActZip, cmWrite);
    return 0;
}
