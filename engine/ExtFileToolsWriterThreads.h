#pragma once

// Writer threads: one file of a backup (a file on disk or a device object's stream) written as
// a plain copy, a suite gzip file, a single-entry zip file or an encrypted copy, and read back
// when verification is on.
//
// Whatever the branch, the data go to a private temporary file beside the target. It takes
// the target's name only when the whole source was read (the bytes read equal the source's
// size: a source that ends early or hands out a short block is never taken for a complete
// one), the CRC matched and the verification read what was written from the disk (the data
// are made durable and dropped from the page cache first). Times and attributes are set on
// the temporary file, so that a file with the target's name always has its final times. A
// failure or a cancel leaves the previous target as it was and nothing else.

#include "engine/ExtFileToolsCopyThreads.h"

#include <initializer_list>

enum TCopyOption : int {
    coCompress,
    coZipCompress,
    coVerify,
    coOverwrite,
    coStorage,
    coAltStreams,
    coPermissions,
    coAttributes,
    coTimeStamp,
    coCreationTime,
    coCheckTime,
    coNoCache,
    coResetArchive
};

// A set of TCopyOption, stored as 16 bits (bit = ordinal).
class TCopyOptions {
public:
    constexpr TCopyOptions() = default;
    constexpr TCopyOptions(std::initializer_list<TCopyOption> Options)
    {
        for (const TCopyOption o : Options)
            Include(o);
    }
    static constexpr TCopyOptions FromBits(quint16 Bits)
    {
        TCopyOptions o;
        o.FBits = Bits & AllBits;
        return o;
    }
    constexpr quint16 Bits() const { return FBits; }
    constexpr bool Contains(TCopyOption Option) const { return FBits & Bit(Option); }
    constexpr TCopyOptions& Include(TCopyOption Option)
    {
        FBits |= Bit(Option);
        return *this;
    }
    constexpr TCopyOptions& Exclude(TCopyOption Option)
    {
        FBits &= quint16(~Bit(Option));
        return *this;
    }
    constexpr bool operator==(const TCopyOptions&) const = default;

private:
    static constexpr quint16 AllBits = (1u << (int(coResetArchive) + 1)) - 1;
    static constexpr quint16 Bit(TCopyOption Option) { return quint16(1u << int(Option)); }
    quint16 FBits = 0;
};

// A gzip copy (.gz; .gze with an encryption object). Status flag 0x2000.
class TGZipThread : public TCopyThread {
public:
    TGZipThread(const QString& ASourceName, const QString& ADestName, TEncryption* AEncryption,
        bool ASuspend = true, int ABufSize = 0x80000,
        QThread::Priority APriority = QThread::NormalPriority);
    TGZipThread(const TFileData& ASource, const QString& ADestName, TEncryption* AEncryption,
        bool ASuspend = true, QThread::Priority APriority = QThread::NormalPriority);

    // zlib's level; Z_DEFAULT_COMPRESSION (6) unless set.
    int CompressionLevel() const { return FCompLevel; }
    void SetCompressionLevel(int V) { FCompLevel = V; }
    // The name written into the header.
    const QString& Filename() const { return FName; }
    void SetFilename(const QString& V) { FName = V; }

protected:
    void Execute() override;

    // The branches: each writes, verifies when asked and finishes the target, or leaves
    // nothing. 0 or a status without the action.
    CopyErrorCode GZipCopy();
    CopyErrorCode ZipCopy();
    CopyErrorCode EncryptCopy();
    CopyErrorCode WriterPlainCopy();

    // OpenStreams, after an existing target (with overwrite) got the archive attribute alone.
    CopyErrorCode OpenWriterStreams();
    // Reopens the temporary file for reading: up to 26 attempts, FMaxWait * 1000 / 25 ms
    // apart; then ceVerifyOpenFailed with the open error and the time waited.
    CopyErrorCode ReopenForVerify(std::unique_ptr<QIODevice>& File);
    // The one open attempt (tests make it fail).
    virtual int OpenForVerify(const QString& Path, platform::FileDescriptor& Fd);
    // Data durable and out of the page cache, so that the re-read comes from the disk.
    CopyErrorCode FlushForVerify();
    CopyErrorCode VerifyCopy();
    CopyErrorCode VerifyGzip();
    CopyErrorCode VerifyZip();
    CopyErrorCode VerifyEncrypted();
    // Raw deflate data of Length bytes from Source, inflated without output: the stream
    // must end exactly there. Crc and Count of the inflated bytes.
    CopyErrorCode InflateForVerify(QIODevice& Source, qint64 Length, quint32& Crc, qint64& Count);
    // Decrypts Length bytes (salt to code) without output; the code decides.
    CopyErrorCode DecryptForVerify(QIODevice& Source, qint64 Length);

    TWriteHooks Hooks();
    TSourceInfo SourceInfo() const;
    // After the data: durable, verified when asked, then the target's name, times, attributes.
    CopyErrorCode CompleteCopy(CopyErrorCode (TGZipThread::*Check)());
    // A branch that writes a format: the streams, Write with the summing reader of the source,
    // then CompleteCopy with Verify; the streams are released on a failure.
    CopyErrorCode FormatCopy(const std::function<CopyErrorCode(QIODevice& Source)>& Write,
        CopyErrorCode (TGZipThread::*Verify)());

    QString FName;
    int FCompLevel = Z_DEFAULT_COMPRESSION;
};

// The writer of Gadgetsave: options of TCopyOptions, branch by them (zip, gzip, encrypted,
// plain). Status flag: zip 0x4000, else gzip 0x2000, else encryption 0x5000, else 0x1000.
class TWinCopyThread : public TGZipThread {
public:
    TWinCopyThread(const QString& ASourceName, const QString& ADestName, TEncryption* AEncryption,
        TCopyOptions AOptions, bool ASuspend = true, int ABufSize = 0x80000,
        QThread::Priority APriority = QThread::NormalPriority);
    // coVerify, coStorage, coAltStreams, coPermissions, coAttributes and coResetArchive are
    // not taken from AOptions here: a device object has no streams, access list or
    // attributes, and its stream cannot be read twice. A mode, owner or time the destination
    // cannot hold is left out (MetadataRefused).
    TWinCopyThread(const TFileData& ASource, const QString& ADestName, TEncryption* AEncryption,
        TCopyOptions AOptions, bool ASuspend = true,
        QThread::Priority APriority = QThread::NormalPriority);

    bool ZipCompress() const { return FZipCompress; }
    bool Compress() const { return FCompress; }
    // For a device's file: the errno with which the destination refused the copy's mode,
    // owner or time, which it was kept without; 0 when it took them all.
    int MetadataRefused() const { return FTarget.refusedMetadata(); }

protected:
    void Execute() override;

private:
    void ApplyOptions(TCopyOptions AOptions, bool AStreamSource);

    bool FZipCompress = false;
};
