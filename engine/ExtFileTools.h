#pragma once

// Readers of the headers and end records of the suite's backup files (.gz, .gze, .enc,
// single-entry zip, zip archives). Every read is bounded by the data at hand: a truncated or
// lying header gives the reader's failure result, never a read past what it declares.
//
// The stream readers raise nothing. The readers that take a file name open the file
// themselves, and a failure to open reaches the caller as EExtFileStreamError.

#include "common/AesLib.h"
#include "common/CBFunctions.h"
#include "common/ExtFileUtils.h"
#include "common/FileUtils.h"
#include "engine/ArchiveFormats.h"
#include "engine/ArchiveWriting.h"
#include "engine/FileErrors.h"
#include "common/WorkerControl.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include <zlib.h>

struct TGzFileInfo {
    QString Filename;  // cleaned: a relative path that cannot leave the restore folder
    quint32 UnixTime = 0;
    quint16 Attr = 0;
    qint64 Count = 0;
    qint64 CSize = 0;
    qint64 USize = 0;
    bool Encrypted = false;
    int EncMode = -1;  // -1: a gzip file without encryption
};

struct TZipFileInfo {
    QString Filename;  // as stored, "\" turned into "/"; clean it before it becomes a path
    quint16 Flag = 0;
    quint16 Method = 0;
    quint32 TimeStamp = 0;  // DOS time (low half) and date (high half), local time
    quint32 Crc = 0;
    qint64 CSize = 0;
    qint64 USize = 0;
    int KeyMode = 0;  // the AES strength; 0 without AES field
    int AesVersion = 0;  // with the AES field: 1 stores a CRC, 2 does not
    quint16 AesMethod = 0;  // with the AES field: the method inside the encryption
};

// A gzip member header as read.
struct TGzHeader {
    int Status = 0;  // 0, 4 when it cannot be read whole, 8 when it is no gzip header
    QString Name;
    quint32 Time = 0;  // seconds since 1970, UTC; 0: none
    qint64 CSize = 0;
    qint64 USize = 0;
    int KeyMode = -1;  // the QZ value (0 when missing) for an encrypted body, else -1
    bool SizesStored = false;  // CSize and USize from the header, not derived
};

// The prefix of an .enc file.
struct TEncPrefix {
    char Mark[3] = {0, 0, 0};
    quint8 Flag = 0;
    quint32 Time = 0;  // 0: none
    quint16 Attr = EncNoAttributes;  // 0xFFFF: none
};

// Reads a gzip member header and leaves the stream at the first body byte. Status 8 also when
// its extra field does not hold together. Sizes missing from the header are derived from the
// file length and the trailer at the file's end (right for a file of one member).
TGzHeader ReadGzHeader(QIODevice& Stream);
// ReadGzHeader of the file, plus its attributes; False when the header reader fails.
bool GetGzFileInfo(const QString& FileName, TGzFileInfo& Info);

// Reads the .enc prefix and leaves the stream where the encrypted stream starts: after the
// 10- or 4-byte prefix, or where it was when there is no prefix (KeyMode 0). False when not
// even 4 bytes (or the 10 announced) can be read.
bool ReadEncHeader(QIODevice& Stream, int& KeyMode, TEncPrefix& Prefix);

// Reads one local header with its name and extra fields and leaves the stream at the
// entry's data. False for another signature, a truncated header, or extra fields that run
// past their declared length or lack the values their entry needs.
bool ReadZipLocalHeader(QIODevice& Stream, TZipFileInfo& Info);
// The archive's entry count from the end record (which must end the file: no comment) and,
// where it points there, the zip64 records; -1 when they are missing. Rewinds on success.
qint64 GetZipEntryCount(QIODevice& Stream);
// 0: the suite's single-entry zip (one entry, flag 0x80); 1: another zip archive (also a
// split one); 2: missing or unreadable.
int GetZipFileInfo(const QString& FileName, TGzFileInfo& Info);
// The same for the file FileName already open as Stream (FileName names the segments of a
// split archive); Attr is left 0: the caller has the file's attributes at hand.
int GetZipFileInfo(QIODevice& Stream, const QString& FileName, TGzFileInfo& Info);
// The number of the last disk of a split archive; 0 for an archive in one file.
int GetZipLastDisk(const QString& FileName);
// Segment N (from 0) of a split archive: the extension becomes ".z01", ".z02"… (".Z01" after
// an upper-case extension); an existing file whose name differs only in case is preferred.
QString GetZipSegmentName(const QString& ArchiveName, int N);
// Whether the first entry carries the mark for encrypted entry names (flag 0x100); KeyMode:
// its AES strength, -1 when no local header can be read.
bool ZipHasEncryptedNames(const QString& ArchiveName, int& KeyMode);

bool IsGzFile(const QString& FileName);
bool IsGzeFile(const QString& FileName);
bool IsEncFile(const QString& FileName);
bool IsZipFile(const QString& FileName);

// An 8-bit zip name (code page 437) as Latin-1 bytes.
QByteArray OemToAnsiName(const QByteArray& Name);

quint32 UpdateCrc32(quint32 Crc, const void* Buffer, qint64 Length);

// Byte readers shared by the module's sources.
namespace extfiletools {
// The end of a zip archive: the end record, which must end the file (no comment), and the
// zip64 locator and record where the end record points to them.
struct TZipEnd {
    quint32 ThisDisk = 0;  // the number of the last disk
    quint32 DirectoryDisk = 0;
    quint64 Entries = 0;
    quint64 DirectorySize = 0;
    quint64 DirectoryOffset = 0;
    quint32 TotalDisks = 0;  // from the zip64 locator; 0 without one
};
enum class TZipEndStatus { Ok, NoEndRecord, NoZip64Locator, NoZip64Record };
// Reads as far as it gets: with NoZip64Record the locator's TotalDisks is set.
TZipEndStatus ReadZipEnd(QIODevice& Stream, TZipEnd& End);
// The values of a zip64 extra field that stand for the header fields holding 0xFFFFFFFF
// (0xFFFF for Disk), in the field's order; Offset and Disk only for a central header. A
// marked uncompressed size must be there, the others may be missing (the 32-bit value
// stays). False when it is missing or a value is beyond 63 bits.
bool ReadZip64Field(QByteArrayView Data, qint64& USize, qint64& CSize, qint64* Offset = nullptr,
    quint32* Disk = nullptr);
// The AES extra field: version, strength, the method inside. False when it is too short.
bool ReadZipAesField(QByteArrayView Data, int& Version, int& Strength, quint16& Method);
// The name of a Unicode path field when it belongs to Stored (its CRC matches); else empty.
QString ZipUnicodePath(QByteArrayView Data, const QByteArray& Stored);
// Exactly Count bytes; False when the data end or the device fails first.
bool ReadExact(QIODevice& Stream, void* Buffer, qint64 Count);
// ReadExact from Offset.
bool ReadAt(QIODevice& Stream, qint64 Offset, void* Buffer, qint64 Count);
inline quint16 Le16(const uchar* p)
{
    return qFromLittleEndian<quint16>(p);
}
inline quint32 Le32(const uchar* p)
{
    return qFromLittleEndian<quint32>(p);
}
inline quint64 Le64(const uchar* p)
{
    return qFromLittleEndian<quint64>(p);
}
// False when Bytes are no valid UTF-8; Text holds the decoding either way.
bool DecodeUtf8(const QByteArray& Bytes, QString& Text);
// A stored zip name as text, "\" turned into "/": with the UTF-8 flag UTF-8; else UnicodePath
// (of ZipUnicodePath) when there is one; else the bytes as UTF-8 when they hold more than
// ASCII and are valid UTF-8, as writers on systems with UTF-8 names leave them; else code
// page 437.
QString DecodeZipName(const QByteArray& Bytes, quint16 Flag, const QString& UnicodePath = {});
// Reads through to a source and keeps the CRC-32 and the count of what passed: the writers
// of the formats take any device, and the verification needs what they read.
class TSourceReader : public QIODevice {
public:
    explicit TSourceReader(QIODevice& Source) : FSource(Source)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    explicit TSourceReader(std::shared_ptr<QIODevice> Source)
        : FOwned(std::move(Source)), FSource(*FOwned)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 size() const override { return FSource.size(); }
    quint32 Crc() const { return FCrc; }
    qint64 Count() const { return FCount; }
    // True after a read of the source failed; errorString() then holds the source's text.
    bool ReadFailed() const { return FReadFailed; }

protected:
    qint64 readData(char* Data, qint64 MaxSize) override
    {
        const qint64 n = FSource.read(Data, MaxSize);
        if (n < 0) {
            FReadFailed = true;
            setErrorString(FSource.errorString());
            return -1;
        }
        FCrc = UpdateCrc32(FCrc, Data, n);
        FCount += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::shared_ptr<QIODevice> FOwned;
    QIODevice& FSource;
    quint32 FCrc = 0;
    qint64 FCount = 0;
    bool FReadFailed = false;
};
}  // namespace extfiletools

// ---------------------------------------------------------------------------------------------
// Copy threads: one worker per file that copies, verifies, decrypts or unpacks it.
//
// A restored file is written through platform::AtomicFile: a private temporary file in the
// target's folder that gets its mode, streams, access list, times and attributes and then
// takes the target's name, only when everything checked out (data, trailer, CRC or code,
// password). A failure or a cancel removes the temporary file, so an existing target stays
// as it was.
//
// Protocol of the window: create, set options, Start(); then WaitForThread (WaitLoop.h) or
// poll Done() with the event loop running; Paused and CancelThread() while it runs; read
// ErrorCode() and SysErrorMsg(); free it. Progress never holds the worker (TWorkerControl):
// it reaches the handler on the window's thread, coalesced, at most every 50 ms. A cancel
// during a pause acts only after the pause ends: the window resumes when it cancels.

enum TShellCopyMode : int { scmCopy = 1, scmQuiet = 2 };

class EWriteFileStreamError : public ESvException {
public:
    explicit EWriteFileStreamError(int ECode);
    int ErrorCode() const { return SysCode(); }
};

// A file written from start to end on its own descriptor, without buffering. The constructors
// raise EWriteFileStreamError; writes return -1 and keep the errno in LastError().
class TWriteFileStream : public QIODevice {
public:
    static constexpr quint32 WriteThroughMode = 0x80000000;
    static constexpr quint32 SequentialScanMode = 0x8000000;

    // Overwrite: an existing file is truncated; otherwise an existing entry fails (EEXIST).
    TWriteFileStream(
        const QString& AFileName, bool Overwrite, quint32 WriteMode, quint16 ShareMode);
    // Writes to the temporary file of Target, which keeps the descriptor and commits or
    // discards it.
    TWriteFileStream(platform::AtomicFile& Target, quint32 WriteMode);
    ~TWriteFileStream() override;

    const QString& FileName() const { return FFileName; }
    int LastError() const { return FLastError; }
    int Handle() const { return FHandle; }
    // Makes the data durable; 0 or the errno.
    int SyncData();
    // Appends up to Count bytes read from the offset of SourceFd, copied inside the kernel;
    // Done is what was copied (less than Count only at the end of the source or on an error).
    // Returns 0 or the errno; an errno that platform::isCopyRangeUnsupported names means
    // nothing was lost and the rest must go through write().
    int CopyFrom(int SourceFd, qint64 Count, qint64& Done);
    // Closes the descriptor; 0 or the errno of the close.
    int CloseFile();

    bool isSequential() const override { return false; }
    qint64 size() const override { return FSize; }
    // Moves the descriptor's offset too: writers patch their headers after the data.
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    void Prepare(quint32 WriteMode);
    void Advance(qint64 Count);

    QString FFileName;
    platform::FileDescriptor FFd;  // when the stream owns the file
    int FHandle = -1;
    qint64 FSize = 0;
    qint64 FOffset = 0;
    int FLastError = 0;
    bool FWriteThrough = false;
    bool FAdvise = false;  // sequential advice still owed: given with the second block
};

// A source file opened once for a restore (OpenRestoreSource): the kind detection reads its
// headers from Stream, then a worker restores from it (TCopyThread::SetOpenedSource) without
// looking the file up or opening it a second time.
struct TOpenedSource {
    platform::FileStatus Status;  // of the one status call on the file
    TFileData Data;  // name, size, attributes and times, from Status
    std::unique_ptr<QIODevice> Stream;  // the file, or all of it read at once
};

// Opens the regular file Path (links followed). A file of at most WholeUpTo bytes is read in
// one go and closed at once. 0 or the errno: ENOENT for a missing file, EISDIR or EINVAL for
// a folder or anything else that is no regular file (refused without waiting).
int OpenRestoreSource(const QString& Path, qint64 WholeUpTo, TOpenedSource& Source);

class TCopyThread : public QThread {
public:
    // ABufSize <= 0 takes 0x80000. The thread always waits for Start() (ASuspend is kept for
    // the callers' sake): starting in the constructor would run before the descendant exists.
    TCopyThread(const QString& ASourceName, const QString& ADestName, bool ASuspend = true,
        int ABufSize = 0x80000, QThread::Priority APriority = QThread::NormalPriority);
    // The source is a device object's data (ASource from GetFileData with its stream): read
    // once from its start in blocks of the device's size; SourceName is its full path.
    TCopyThread(const TFileData& ASource, const QString& ADestName, bool ASuspend = true,
        QThread::Priority APriority = QThread::NormalPriority);
    ~TCopyThread() override;
    TCopyThread(const TCopyThread&) = delete;
    TCopyThread& operator=(const TCopyThread&) = delete;

    void Start() { start(); }

    bool CheckTime() const { return FCheckTime; }
    void SetCheckTime(bool V) { FCheckTime = V; }
    bool CopyAttr() const { return FCopyAttr; }
    void SetCopyAttr(bool V) { FCopyAttr = V; }
    // Creation times cannot be set on this system: kept as an option that changes nothing
    // but which of the other times are set.
    bool CopyCreationTime() const { return FCopyCrTm; }
    void SetCopyCreationTime(bool V) { FCopyCrTm = V; }
    bool CopyPermissions() const { return FCopyAcl; }
    void SetCopyPermissions(bool V) { FCopyAcl = V; }
    bool CopyStorage() const { return FCopyStorage; }
    void SetCopyStorage(bool V) { FCopyStorage = V; }
    bool CopyAltStreams() const { return FCopyAltStreams; }
    void SetCopyAltStreams(bool V) { FCopyAltStreams = V; }
    bool CopyTimeStamp() const { return FCopyTimeStamp; }
    void SetCopyTimeStamp(bool V) { FCopyTimeStamp = V; }
    quint32 VerifyDelay() const { return FMaxWait; }
    void SetVerifyDelay(quint32 V) { FMaxWait = V; }
    bool Overwrite() const { return FOverwrite; }
    void SetOverwrite(bool V) { FOverwrite = V; }
    // The writers read back what they wrote before it takes the target's name.
    bool Verify() const { return FVerify; }
    void SetVerify(bool V) { FVerify = V; }
    bool IsStreamSource() const { return FIStreamSource; }
    bool ResetArchiveBit() const { return FResetArchive; }
    void SetResetArchiveBit(bool V) { FResetArchive = V; }
    int ShellCopy() const { return FShellCopy; }
    void SetShellCopy(int V) { FShellCopy = V; }
    QString TempDir() const;
    void SetTempDir(const QString& V);
    void SetNoWriteCache(bool V);
    bool NoWriteCache() const { return FWriteMode & TWriteFileStream::WriteThroughMode; }
    void SetOnProgress(TFileProgressEvent V);
    const TFileProgressEvent& OnProgress() const { return FControl.OnProgress(); }
    // Not owned; it shares the pause gate and reports its progress through this thread.
    void SetEncryption(TEncryption* V);
    // The source as the caller opened it, used instead of looking up and opening SourceName.
    void SetOpenedSource(TOpenedSource&& Source);
    // The mode a new destination gets instead of 0666 less the umask read for each file: for
    // a run of many files that reads the umask once (platform::defaultFileMode).
    void SetNewFileMode(quint32 Mode) { FTarget.setDefaultMode(Mode); }

    bool Paused() const { return FControl.Paused(); }
    void SetPaused(bool V) { FControl.SetPaused(V); }
    // On the window's thread it first delivers the progress still pending.
    bool Done() const { return FControl.Done(); }
    int ErrorType() const { return FErrFlag; }
    CopyErrorCode ErrorCode() const { return FError; }
    const QString& SysErrorMsg() const { return FSysErrMsg; }
    int Ratio() const { return FRatio; }
    quint32 Crc() const { return FCrc; }
    qint64 UTotalBytes() const { return UTotal; }
    qint64 CTotalBytes() const { return CTotal; }

    virtual void CancelThread() { FControl.Cancel(); }
    bool IsUserBreak() const { return FControl.Cancelled(); }

    // The loops. Each returns 0 or a status without action bits and may be called on any
    // thread (without a started thread, progress runs where it is called).
    CopyErrorCode CopyData(QIODevice& Source, QIODevice* Dest, bool SpeedLimit, qint64 Length);
    // Raw deflate data from Source: at most SourceLength bytes (< 0: to the source's end). The
    // data must end the deflate stream: a source that ends before is damaged (ceReadFailed). The source
    // is left after the last byte of the stream; CTotal counts the bytes taken.
    CopyErrorCode InflateData(QIODevice& Source, QIODevice* Dest, bool SpeedLimit, qint64 SourceLength);
    // A gzip body: everything but the 8 trailer bytes, which must follow the deflate stream.
    CopyErrorCode GUnzipRest(QIODevice& Source, QIODevice* Dest, bool SpeedLimit);
    CopyErrorCode CompareStreams(QIODevice& Reference, QIODevice& Other, bool SpeedLimit);

protected:
    void run() override;
    virtual void Execute();
    virtual void TerminateWithCode(CopyErrorCode Code);
    virtual void ReportProgress(TFileAction AAction, bool ASpeedLimit, qint64 ACount);

    // Opens the source (sSource) and a temporary file beside the destination (sDest). A
    // stream source is not opened: sSource reads it.
    CopyErrorCode OpenStreams();
    CopyErrorCode OpenStreamSource();
    // Source data and the destination's name checked; the temporary destination created.
    CopyErrorCode OpenSourceFile();
    CopyErrorCode CreateDestination();
    // The temporary file takes the destination's name; then the finishing steps.
    CopyErrorCode FinishCopy(bool CopySummary, bool CopyStreams, quint32 Attr,
        const TFileTimestamps& TimeStamps, bool CopyAcl);
    CopyErrorCode FinishFileCopy(bool CopySummary, bool CopyStreams, bool CopyAcl);
    // Closes both streams; a temporary destination that did not take the target's name goes.
    void ReleaseStreams();
    CopyErrorCode PlainCopy();
    // CopyData from the source file to the destination file inside the kernel, with the same
    // progress, pause and cancel per block; the data are not read here, so FCrc stays as it is.
    // Falls back to CopyData where the file systems cannot copy that way.
    CopyErrorCode CopyFileData(bool SpeedLimit, qint64 Length);
    // Source's data from its descriptor Handle (whose offset is Source's position) inside the
    // kernel; what the kernel cannot copy goes through the buffer.
    CopyErrorCode CopyFromHandle(QIODevice& Source, int Handle, bool SpeedLimit, qint64 Length);
    CopyErrorCode ShellCopyFile() { return PlainCopy(); }
    CopyErrorCode DecryptCopy();
    // One zip entry (local header and data) from Source's position into Dest.
    CopyErrorCode UnzipData(QIODevice& Source, QIODevice& Dest);
    // Header, body and trailer of a gzip or .gze file from Source's position into Dest;
    // Time: the header's time.
    CopyErrorCode GUnzipStream(QIODevice& Source, QIODevice& Dest, quint32& Time);
    // Sends an encrypted stream of SLength bytes through Dest, inflated when Inflate is set;
    // the plain bytes count in UTotal and the CRC.
    CopyErrorCode DecryptInto(QIODevice& Source, QIODevice& Dest, qint64 SLength, bool Inflate);
    bool CheckSysError(int Value);

    // Writes Count bytes: 0, ceWriteFailed or ceDiskFull.
    CopyErrorCode WriteBlock(QIODevice& Dest, const char* Data, qint64 Count);

    bool FCheckTime = true;
    int FShellCopy = 0;
    bool FCompress = false;
    int FSysError = 0;
    bool FEnableSpLimit = false;
    TWorkerControl FControl;  // pause gate, cancel, end and progress
    CopyErrorCode FError = 0;
    int FErrFlag = ceActCopy;
    QString FSysErrMsg;
    QString SourceName, DestName, SourceNameXL, DestNameXL;
    QString fTmpDir;
    TFileData SourceFileData;
    // Not zero-filled: a run of small files makes a thread per file.
    QByteArray FBuffer;
    QByteArray FInBuffer;
    std::unique_ptr<QIODevice> sSource;
    std::unique_ptr<QIODevice> FOpenedSource;  // SetOpenedSource's, until the source opens
    std::unique_ptr<TWriteFileStream> sDest;
    platform::AtomicFile FTarget;  // the temporary destination until it takes the name
    quint32 FMaxWait = 5;
    quint32 FWriteMode = TWriteFileStream::SequentialScanMode;
    quint32 FBufSize = 0x80000;
    bool FCopyTimeStamp = true, FCopyAttr = true, FResetArchive = false, FCopyCrTm = false;
    bool FCopyStorage = false, FCopyAltStreams = false, FCopyAcl = false, FOverwrite = false;
    bool FVerify = false;
    quint32 FCrc = 0;
    bool FSumData = true;  // CopyData keeps FCrc; a plain copy needs none
    qint64 UTotal = 0, CTotal = 0;
    int FRatio = -1;
    TEncryption* FCrypting = nullptr;
    bool FIStreamSource = false;
    std::shared_ptr<QIODevice> iSource;  // shared with the caller's TFileData
    qint64 SrcSize = 0;

private:
    friend class TInflateSink;
};

class TDecryptThread : public TCopyThread {
public:
    TDecryptThread(const QString& ASourceName, const QString& ADestName, TEncryption* AEncryption,
        bool ASuspend = true, int ABufSize = 0x80000,
        QThread::Priority APriority = QThread::NormalPriority);

protected:
    void Execute() override;
};

class TGUnZipThread : public TCopyThread {
public:
    TGUnZipThread(const QString& ASourceName, const QString& ADestName, TEncryption* AEncryption,
        bool ASuspend = true, int ABufSize = 0x80000,
        QThread::Priority APriority = QThread::NormalPriority);
    CopyErrorCode GUnzipFile();
    // A gzip or .gze file already open (any random-access device) into Dest, without files:
    // what GUnzipFile does between opening and finishing.
    CopyErrorCode GUnzipDevice(QIODevice& Source, QIODevice& Dest)
    {
        quint32 t = 0;
        return GUnzipStream(Source, Dest, t);
    }
    // Stored CRC and size after the body against what was restored since UTotal was Start:
    // 0, ceReadFailed or ceCorrupt. StoredCrc 0 with CrcOptional (a .gze file keeps no CRC)
    // is not checked.
    CopyErrorCode CheckTrailer(
        QIODevice& Source, qint64 USize, bool CrcOptional = false, qint64 Start = 0);
    // A plain gzip body and its trailer, then every member that follows to the end of the
    // source: the file restores as the members' data one after the other, as gzip reads it,
    // and each member is checked against its own trailer (its size against its header's).
    CopyErrorCode GUnzipMembers(QIODevice& Source, QIODevice& Dest, const TGzHeader& First);

protected:
    void Execute() override;
};

class TUnZipThread : public TCopyThread {
public:
    TUnZipThread(const QString& ASourceName, const QString& ADestName, TEncryption* AEncryption,
        bool ASuspend = true, int ABufSize = 0x80000,
        QThread::Priority APriority = QThread::NormalPriority);
    CopyErrorCode UnzipFile();
    CopyErrorCode UnzipDevice(QIODevice& Source, QIODevice& Dest) { return UnzipData(Source, Dest); }

protected:
    void Execute() override;
};

// ---------------------------------------------------------------------------------------------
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
    // attributes, and its stream cannot be read twice.
    TWinCopyThread(const TFileData& ASource, const QString& ADestName, TEncryption* AEncryption,
        TCopyOptions AOptions, bool ASuspend = true,
        QThread::Priority APriority = QThread::NormalPriority);

    bool ZipCompress() const { return FZipCompress; }
    bool Compress() const { return FCompress; }

protected:
    void Execute() override;

private:
    void ApplyOptions(TCopyOptions AOptions, bool AStreamSource);

    bool FZipCompress = false;
};

// Copies ALength bytes from one open stream to another (neither owned). Statuses, with
// ceActCopy: cmRead the source ends early or fails, cmWrite a write fails, cmDiskSpace a write
// takes fewer bytes, cmUserBreak a cancel.
class TCopyStreamThread : public QThread {
public:
    TCopyStreamThread(QIODevice& ASource, QIODevice& ADest, qint64 ALength, bool ASuspend = true,
        bool ASpeedLimit = false, int ABufSize = 0x80000,
        QThread::Priority APriority = QThread::NormalPriority);
    ~TCopyStreamThread() override;

    void Start() { start(); }
    bool Done() const { return FControl.Done(); }
    CopyErrorCode ErrorCode() const { return FError; }
    const QString& SysErrorMsg() const { return FSysErrMsg; }
    bool Paused() const { return FControl.Paused(); }
    void SetPaused(bool V) { FControl.SetPaused(V); }
    void SetOnProgress(TFileProgressEvent V) { FControl.SetOnProgress(std::move(V)); }
    void CancelThread() { FControl.Cancel(); }

protected:
    void run() override;

private:
    CopyErrorCode FError = 0;
    QString FSysErrMsg;
    qint64 FLength = 0;
    qint64 FTotal = 0;
    bool FSpeedLimit = false;
    TWorkerControl FControl;
    int FBufSize = 0x80000;
    QIODevice& sSource;
    QIODevice& sDest;
};

// ---------------------------------------------------------------------------------------
// Zip archive reader: the central directory (zip64, split segments ".z01"…, AES entries,
// encrypted entry names), and entries restored to files, to streams or compared with files.
// Restored files are written to a private temporary file beside the target and renamed over
// it only when data, check value and password all checked out.

#include "common/AesLib.h"
#include "common/CBFunctions.h"
#include "engine/ArchiveWriting.h"
#include "engine/FileErrors.h"

#include <QFile>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using TTimeOutEvent = std::function<bool()>;
using TGetNumStrProc = std::function<void(qint64 Number, const QString& Text)>;

// A failure of the zip reader. ZipError: the copy error code, always with the zip action.
class EZipError : public EExtFileStreamError {
public:
    EZipError(const QString& Msg, CopyErrorCode AZipError, const QString& ASysErrorMsg = {});
    CopyErrorCode ZipError = 0;
    int SysError = 0;
    QString SysErrorMsg;  // the system's text or the cause in words (wrong password, damage…)
    QString EntryName;  // the entry that was refused; empty for a failure of the archive
};

// One entry of the central directory.
class TPkHeader {
public:
    QByteArray FName;  // the name as stored (or as the encrypted name field gave it)
    QString Name;  // cleaned: a relative path with "/" that cannot leave a folder; may be empty
    QByteArray EBuffer;  // the encrypted name field, when there is one
    quint32 ErrCode = 0;
    quint32 TimeStamp = 0;  // local DOS date-time
    quint32 CRC = 0;
    quint16 PkVersion = 0;
    quint16 GpFlag = 0;
    quint16 Attr = 0;  // low 16 bits of the external attributes
    quint16 CompMethod = 0;
    quint16 Tag = 0;
    quint32 DirLength = 0;  // 46 + name length + extra length
    quint32 Segment = 0;  // the disk where the entry's local header starts
    quint16 EncMode = 0;  // AES strength (1 to 3)
    quint16 EncVers = 0;  // AES version (1 stores a CRC, 2 does not)
    quint16 EncMeth = 0;  // method of the data inside the AES layer
    qint64 Offset = 0;
    qint64 CSize = 0;
    qint64 USize = 0;
    // A folder: the stored name ends with a separator or the directory attribute is set.
    // Both sizes 0 make no folder: empty files are files.
    bool IsDir = false;
    bool IsAE2 = false;
    bool Zip64 = false;

    bool IsEncrypted() const { return GpFlag & ZipFlagEncrypted; }
    TZipFileInfo ZipFileInfo() const;
};

// An archive file opened read-only; writes always fail.
class TZipStream : public QFile {
public:
    TZipStream() = default;
    // 0 or the errno of the failed open.
    int OpenArchive(const QString& FileName);

protected:
    qint64 writeData(const char*, qint64) override { return -1; }
};

class TZip {
public:
    // Opens the archive (the last segment of a split archive) read-only; raises EZipError
    // "Error opening" with ceOpenFailed when it cannot be opened. Password: the bytes the entries are
    // keyed with (PasswordBytes); empty: no encryption object.
    TZip(const QString& ZipName, const QByteArray& Password, int AKeyMode, int ABufSize);
    // An archive in one piece on Source, which must stay open while the object lives.
    TZip(QIODevice& Source, const QByteArray& Password, int AKeyMode, int ABufSize);
    virtual ~TZip();
    TZip(const TZip&) = delete;
    TZip& operator=(const TZip&) = delete;

    void InitEncryption(const QByteArray& Password, int AKeyMode);

    void SetOnProgress(TFileProgressEvent AOnProgress);
    void SetOnTimeout(TTimeOutEvent AOnTimeout) { FOnTimeout = std::move(AOnTimeout); }
    // Copies SLength bytes from this archive's stream, at its position, to AZip's stream at
    // its position, on a TCopyStreamThread while the window's messages flow. Raises EZipError
    // "Error reading from" (this archive: 4, the stream ends first) or "Error writing to"
    // (AZip: 5, 7 when the disk is full), "Terminated by user" (128) after Cancel.
    void CopyToZip(TZip& AZip, qint64 SLength);
    // Asks the running worker to stop (it ends with 128).
    virtual void Cancel() { FCancel = true; }
    bool ErrorFlag() const { return FErrorFlag; }
    bool IsEmpty() const { return FileList.empty(); }
    qint64 FilePosition() const { return FStream->pos(); }
    int NumberOfSegments() const { return FNumSeg; }
    TEncryption* Encryption() const { return FEncryption.get(); }

protected:
    // Segment N as an open device: the archive file for the last one (not owned), else the
    // segment file (owned by Holder). nullptr when it cannot be opened.
    QIODevice* OpenSegment(int N, std::unique_ptr<QIODevice>& Holder) const;
    friend class TZipSegmentReader;
    // Waits for a started worker while the window's messages flow, passing Cancel on to it;
    // OnTimeout answering True gives up: the worker is told to stop and released from a
    // pause, and its owner joins it before what it reads goes.
    template<class Worker>
    void WaitForWorker(Worker& Thread);

    int FBufferSize = 0x80000;
    bool FEncrypt = false;
    bool FEncNames = false;
    bool FErrorFlag = false;
    std::unique_ptr<TEncryption> FEncryption;
    SecureBuffer FPassword;  // kept for the workers that decrypt names side by side
    int FPasswordLength = 0;
    int FKeyMode = 0;
    TPKExtraEncField PkExtraCrypt;
    TFileProgressEvent FOnProgress;
    TTimeOutEvent FOnTimeout;
    std::unique_ptr<QIODevice> FOwnedStream;
    QIODevice* FStream = nullptr;
    QString ZName;
    int FNumSeg = 0;
    int FCurSeg = 0;
    std::vector<std::unique_ptr<TPkHeader>> FileList;
    std::atomic<bool> FCancel {false};
};

class TZipRead : public TZip {
public:
    TZipRead(const QString& ZipName, const QByteArray& Password = {}, int AKeyMode = 0,
        int ABufSize = 0x80000);
    TZipRead(QIODevice& Source, const QByteArray& Password = {}, int AKeyMode = 0,
        int ABufSize = 0x80000);
    ~TZipRead() override;

    void ClearFileList() { FileList.clear(); }
    // Fills the directory; raises EZipError "Error reading from" (ceActZip | ceError | number:
    // cmZipSignature no end record or central header, cmRead truncated, cmUnsupported unknown
    // method, cmNextSegment a segment is missing, cmDecrypt an encrypted name did not decrypt).
    void ReadDirectory(const TGetNumStrProc& Callback = {});
    void SetOnReadDirStatus(TGetNumStrProc AOnReadDirStatus)
    {
        FOnReadDirStatus = std::move(AOnReadDirStatus);
    }
    const std::vector<std::unique_ptr<TPkHeader>>& Directory() const { return FileList; }
    qint64 DirectoryOffset() const { return bod; }
    int Count() const { return int(FileList.size()); }

    QString Filename(int Index) const;
    bool IsEncrypted(int Index) const;

    // Restores the entry as DestFilename (a folder entry makes the folder). Raises EZipError.
    void ExtractToFile(
        const TPkHeader& pkHeader, const QString& DestFilename, bool ResetArchiveBit);
    void ExtractToFile(int Index, const QString& DestFilename, bool ResetArchiveBit);
    // Restores the entry under Folder by its cleaned name; an entry whose path would leave
    // Folder (no name left, or a link on the way) is refused with 33.
    void ExtractToFolder(int Index, const QString& Folder, bool ResetArchiveBit);
    // The entry found by name (exactly, else ignoring case) written to sDest, which is then
    // rewound. False when there is no such entry; raises EZipError "Error extracting from".
    bool ExtractToStream(const QString& Filename, QIODevice& sDest);
    void CompareToFile(const TPkHeader& pkHeader, const QString& RefFilename);
    void CompareToFile(int Index, const QString& RefFilename);
    // Asks the running extraction or comparison to stop (it ends with 128).
    void Cancel() override;
    // The running entry worker (only during an extraction or comparison): pause and resume.
    class TZipReadThread* CurrentThread() const { return ZipThread; }

private:
    // Runs the entry's data from its local header into Dest, or compares them with Compare.
    // Returns the status; SysError gets the system error of a failure.
    CopyErrorCode RunEntry(const TPkHeader& Entry, QIODevice* Dest, QIODevice* Compare,
        TEncryption* Crypt, QString& SysError);
    [[noreturn]] void RaiseRead(CopyErrorCode Status, const QString& SysText = {});
    // "Error reading "<entry>" from "<archive>"" with the cause (else the status's text).
    [[noreturn]] void RaiseEntry(
        const TPkHeader& Entry, CopyErrorCode Status, const QString& Cause);

    TGetNumStrProc FOnReadDirStatus;
    qint64 bod = 0;
    class TZipReadThread* ZipThread = nullptr; // the running entry worker, during a wait
};

// Where an entry named Name (cleaned) is restored under Folder: False when no name is left
// or an existing part of the way is a symbolic link or no folder.
bool ZipEntryDestination(const QString& Folder, const QString& Name, QString& Dest);

// The entry's data read from Source (at the first byte after its local header) and written to
// Dest: copied or inflated, decrypted first when the entry is encrypted. Checks the length,
// the end of the deflate stream and the CRC (also of AES entries that store one). Returns 0
// or a status with the zip action: ceReadFailed bad or short data, ceWriteFailed/ceDiskFull write
// failures, ceDecryptFailed no encryption object or a wrong password, ceZipMethod an unknown
// method, ceUserBreak cancel. Hooks.Cancel and Hooks.Pause are asked between blocks; with
// Compare, Dest is a reference read and compared (ceSizeMismatch other size, ceDifferentContent
// different content, ceSecondReadFailed the reference cannot be read).
// Cause: what went wrong in words, where the status alone does not say it (wrong password,
// damaged data), else left as it is.
CopyErrorCode ReadZipEntryData(QIODevice& Source, QIODevice* Dest, const TPkHeader& Entry,
    TEncryption* Crypt, const TWriteHooks& Hooks, QIODevice* Compare = nullptr,
    QString* Cause = nullptr);

// The worker that reads one zip entry: from ZStream, positioned at the entry's data (forms 1
// and 2) or at its local header (form 3), to a file (form 1: a private temporary file beside
// it, renamed over it only when everything checked out, then the entry's time), or to a
// stream (forms 2 and 3). Status with the zip action (ceActZip).
class TZipReadThread : public TUnZipThread {
public:
    TZipReadThread(QIODevice& ZStream, const QString& AFileName, TEncryption* AEncryption,
        const TPkHeader& AZipInfo, bool ASuspend, bool ASpeedLimit, int ABufSize,
        QThread::Priority APriority, TFileProgressEvent AOnProgress);
    TZipReadThread(QIODevice& ZStream, QIODevice* ADest, TEncryption* AEncryption,
        const TPkHeader& AZipInfo, bool ASuspend, bool ASpeedLimit, int ABufSize,
        QThread::Priority APriority, TFileProgressEvent AOnProgress);
    TZipReadThread(QIODevice& ZStream, QIODevice* ADest, bool ASuspend, bool ASpeedLimit,
        int ABufSize, QThread::Priority APriority, TFileProgressEvent AOnProgress);

protected:
    void Execute() override;
    // The entry data into Dest, or compared with Reference.
    CopyErrorCode RunData(QIODevice* Dest, QIODevice* Reference);

    QIODevice& FZStream;
    QIODevice* FDestStream = nullptr;
    TPkHeader FZipInfo;
    bool RdLocalHeader = false;
    bool FSpeedLimit = false;
};

// Compares one zip entry with a reference file (AFileName) or stream: ceSizeMismatch other size,
// ceDifferentContent different content, ceSecondReadFailed the reference cannot be read,
// ceSourceNotFound or ceOpenFailed a reference file that is missing or cannot be opened.
class TZipCompareThread : public TZipReadThread {
public:
    using TZipReadThread::TZipReadThread;

protected:
    void Execute() override;
};
