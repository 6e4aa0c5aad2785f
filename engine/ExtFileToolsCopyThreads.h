#pragma once

// Copy threads: one worker per file that copies, verifies, decrypts or unpacks it.
//
// A restored file is written through platform::AtomicFile: a private temporary file in the
// target's folder (unnamed where the file system allows and no step needs its name) that gets
// its mode, streams, access list, times and attributes and then takes the target's name,
// only when everything checked out (data, trailer, CRC or code, password). A failure or a
// cancel removes the temporary file, so an existing target stays as it was.
//
// Protocol of the window: create, set options, Start(); then WaitForThread (WaitLoop.h) or
// poll Done() with the event loop running; Paused and CancelThread() while it runs; read
// Failure(); free it. Progress never holds the worker (TWorkerControl):
// it reaches the handler on the window's thread, coalesced, at most every 50 ms. A cancel
// during a pause acts only after the pause ends: the window resumes when it cancels.
//
// The readers are parts of this module, one format each: ExtFileToolsCopyThreadsGzip.cpp (gzip
// and .gze), ExtFileToolsCopyThreadsEnc.cpp (.enc and the encrypted stream the others hold),
// ExtFileToolsCopyThreadsUnzip.cpp (a single zip entry); the zip archive's reader is
// ExtFileToolsZipReader.

#include "common/AesLib.h"
#include "common/CBFunctions.h"
#include "common/ExtFileUtils.h"
#include "common/FileUtils.h"
#include "common/WorkerControl.h"
#include "engine/ArchiveWriting.h"
#include "engine/ExtFileToolsHeaders.h"
#include "engine/FileErrors.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <zlib.h>

enum TShellCopyMode : int { scmCopy = 1, scmQuiet = 2 };

class EWriteFileStreamError : public ESvException {
public:
    explicit EWriteFileStreamError(int ECode);
    int ErrorCode() const { return SysCode(); }
};

// A file written from start to end on its own descriptor, without buffering. The constructors
// raise EWriteFileStreamError; writes return -1 and keep the errno in LastError().
class TWriteFileStream : public QIODevice, public IDeviceErrno {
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
    int LastError() const override { return FLastError; }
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
    // The gzip header the kind detection read from Stream, and where the body after it
    // starts: a gunzip worker goes on from there instead of reading the header again.
    std::optional<TGzHeader> GzHeader;
    qint64 GzBodyStart = 0;
};

// Opens the regular file Path (links followed). A file of at most WholeUpTo bytes is read in
// one go and closed at once. 0 or the errno: ENOENT for a missing file, EISDIR or EINVAL for
// a folder or anything else that is no regular file (refused without waiting).
int OpenRestoreSource(const QString& Path, qint64 WholeUpTo, TOpenedSource& Source);

// The sources of a run opened ahead of their restore, in their order, on a thread of its own:
// with many small files the run waits on the file system for every source and every target,
// and this way the two overlap. At most MaxFilesAhead files and MaxBytesAhead bytes are held
// ahead; the thread stops and whatever it holds is closed when the object goes. Only for runs
// whose writes cannot change a source still to come (the target is not the folder read).
class TSourceReadAhead {
public:
    TSourceReadAhead(QStringList Paths, qint64 WholeUpTo);
    ~TSourceReadAhead();
    TSourceReadAhead(const TSourceReadAhead&) = delete;
    TSourceReadAhead& operator=(const TSourceReadAhead&) = delete;

    // What OpenRestoreSource gives for the next path of the list; each is taken once, in
    // order (EINVAL past the end).
    int Next(TOpenedSource& Source);

    static constexpr int MaxFilesAhead = 64;
    static constexpr qint64 MaxBytesAhead = 0x400000;

private:
    friend int OpenRestoreSource(const QString& Path, qint64 WholeUpTo, TOpenedSource& Source);

    // A source as read on the thread: the stream objects are made on the caller's.
    struct TRead {
        int Error = 0;
        platform::FileStatus Status;
        TFileData Data;
        platform::FileDescriptor Fd;  // a larger file, open; none for a small one
        QByteArray Whole;  // a small file, read whole
    };
    static void Read(const QString& Path, qint64 WholeUpTo, TRead& Into);
    static int Open(TRead&& From, TOpenedSource& Source);
    void Run();

    const QStringList FPaths;
    const qint64 FWholeUpTo;
    qsizetype FTaken = 0;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TRead> FReady;
    qint64 FBytesAhead = 0;
    bool FStop = false;
    bool FReaderWaits = false;
    bool FTakerWaits = false;
    std::thread FThread;
};

// After a failed decryption of the encrypted stream of Length bytes that started at Start in
// Source: whether the data are damaged rather than the password wrong. The stream is too short
// to hold its salt, verifier and code, or the password's verifier matches and the code did not.
// Start -1 or a source that cannot seek back: only the length is judged. Moves Source.
bool EncryptedStreamDamaged(TEncryption& Crypt, QIODevice& Source, qint64 Start, qint64 Length);
// What the user is told of such data.
QString DamagedEncryptedText();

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
    // What the caller found of the destination just before the start (an overwrite check):
    // the temporary file is made without looking the destination up again.
    void SetDestinationSeen(const platform::AtomicFile::Seen& Seen) { FDestSeen = Seen; }
    // The mode a new destination gets instead of 0666 less the umask read for each file: for
    // a run of many files that reads the umask once (platform::defaultFileMode).
    void SetNewFileMode(quint32 Mode) { FTarget.setDefaultMode(Mode); }

    bool Paused() const { return FControl.Paused(); }
    void SetPaused(bool V) { FControl.SetPaused(V); }
    // On the window's thread it first delivers the progress still pending.
    bool Done() const { return FControl.Done(); }
    int ErrorType() const { return FErrFlag; }
    // What failed and why (Code 0: nothing did); File is the source.
    TFailure Failure() const { return {FError, FSysError, FSysErrMsg, SourceName}; }
    CopyErrorCode ErrorCode() const { return FError; }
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
    CopyErrorCode InflateData(
        QIODevice& Source, QIODevice* Dest, bool SpeedLimit, qint64 SourceLength);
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

    // FInBuffer FBufSize bytes large, from the buffers earlier workers left.
    void TakeInBuffer();
    // Writes Count bytes: 0, ceWriteFailed or ceDiskFull.
    CopyErrorCode WriteBlock(QIODevice& Dest, const char* Data, qint64 Count);

    bool FCheckTime = true;
    int FShellCopy = 0;
    bool FCompress = false;
    int FSysError = 0;  // the errno of the step that failed
    bool FEnableSpLimit = false;
    TWorkerControl FControl;  // pause gate, cancel, end and progress
    CopyErrorCode FError = 0;
    int FErrFlag = ceActCopy;
    QString FSysErrMsg;  // the cause in words, where no errno says it
    QString SourceName, DestName, SourceNameXL, DestNameXL;
    QString fTmpDir;
    TFileData SourceFileData;
    // Not zero-filled, and passed on to the next worker: a run of small files makes a thread
    // per file.
    QByteArray FBuffer;
    QByteArray FInBuffer;
    std::unique_ptr<QIODevice> sSource;
    std::unique_ptr<QIODevice> FOpenedSource;  // SetOpenedSource's, until the source opens
    std::optional<TGzHeader> FOpenedGzHeader;  // read from it already, with its body's start
    qint64 FOpenedGzBodyStart = 0;
    std::unique_ptr<TWriteFileStream> sDest;
    platform::AtomicFile FTarget;  // the temporary destination until it takes the name
    std::optional<platform::AtomicFile::Seen> FDestSeen;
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

// Why a gzip header could not be read (Status 4 or 8 of ReadGzHeader) from a file of
// FileSize bytes: the file is empty, its header is cut short, or it is no gzip file.
QString GzHeaderFailureText(int Status, qint64 FileSize);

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
    CopyErrorCode UnzipDevice(QIODevice& Source, QIODevice& Dest)
    {
        return UnzipData(Source, Dest);
    }

protected:
    void Execute() override;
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
    TFailure Failure() const { return {FError, 0, FSysErrMsg, {}}; }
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
