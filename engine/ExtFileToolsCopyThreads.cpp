/*
 * Copies files and streams on worker threads and puts a restored file in place under its final
 * name only when its data are complete. OpenRestoreSource opens a source on demand,
 * TSourceReadAhead does so in advance; either way it becomes a QIODevice reading from memory or
 * from an open descriptor. TCopyThread creates a temporary target in FTarget, moves the data into
 * it through sDest, and FinishCopy commits it, while ReleaseStreams discards it after a failure.
 * Data travel inside the kernel when the source has a descriptor and otherwise through FBuffer,
 * with pause and cancel looked at between blocks. TCopyStreamThread is the plainer worker, joining
 * two devices that the caller has already opened.
 */
#include "engine/ExtFileToolsCopyThreads.h"

#include "common/DeviceIo.h"
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "engine/ExtFileToolsCopyThreadsInflater.h"
#include "engine/ExtFileToolsHeaders.h"
#include "engine/FileErrors.h"
#include "platform/FileIo.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>
#include <zlib.h>

using extfiletools::ReadExact;
using extfiletools::TInflater;
using extfiletools::UnexpectedEndText;

namespace {

// What one copy inside the kernel moves at most: large enough that the calls cost nothing
// next to the data, small enough that pause and cancel still answer within milliseconds.
constexpr qint64 KernelChunk = qint64(8) << 20;

// 512 KiB, taken when the caller asks for a buffer size of zero or less.
constexpr quint32 DefaultBufSize = 0x80000;
// A source up to this size is read whole when it is opened: one read, and the file is closed
// at once; a larger one is copied from its descriptor (inside the kernel where it can).
constexpr qint64 WholeSourceSize = 0x10000;
constexpr CopyErrorCode ceRenameFailed = ceError | 35;

// Returns 0 when the device has no system error number to offer; WriteBlock then falls back on the
// device's own error text.
int DeviceErrno(const QIODevice& Device)
{
    if (const auto* stream = dynamic_cast<const TWriteFileStream*>(&Device))
        return stream->LastError();
    if (const auto* file = dynamic_cast<const QFileDevice*>(&Device))
        if (file->error() == QFileDevice::ResourceError)
            return platform::errDiskFull;
    return 0;
}

// Buffers kept from one worker for the next. A run of small files makes a worker per file,
// and a buffer handed back to the heap each time shrinks the heap and grows it again: two
// system calls per file and a flush of the address translations.
class TBufferShelf {
public:
    // Only a buffer of exactly the wanted size is reused, since callers rely on the size. The
    // content is whatever the last user left, or uninitialised memory, so it must be filled before
    // it is read.
    static QByteArray Take(qsizetype Size)
    {
        TBufferShelf& shelf = Instance();
        {
            std::lock_guard<std::mutex> lock(shelf.FLock);
            for (auto it = shelf.FFree.begin(); it != shelf.FFree.end(); ++it)
                if (it->size() == Size) {
                    QByteArray buffer = std::move(*it);
                    shelf.FFree.erase(it);
                    return buffer;
                }
        }
        // Allocated after the lock is gone, so a slow allocation holds up no other worker.
        return QByteArray(Size, Qt::Uninitialized);
    }
    // Leaves the caller's array empty in any case, whether the memory is kept or freed.
    static void Give(QByteArray& Buffer)
    {
        QByteArray buffer = std::move(Buffer);
        Buffer = QByteArray();
        // An array that still shares its data with a copy is not kept: the next writer would
        // detach from it first, which means a fresh allocation and a useless copy of the content.
        if (buffer.isEmpty() || buffer.size() > MaxSize || !buffer.isDetached())
            return;
        TBufferShelf& shelf = Instance();
        std::lock_guard<std::mutex> lock(shelf.FLock);
        // A buffer that finds the shelf full is freed on return. It is declared before the lock,
        // so it is destroyed after the lock has been released.
        if (shelf.FFree.size() < MaxKept)
            shelf.FFree.push_back(std::move(buffer));
    }

private:
    // A worker uses two; a few workers may run side by side.
    static constexpr size_t MaxKept = 6;
    // With six buffers of at most 4 MiB each, the shelf holds on to no more than 24 MiB.
    static constexpr qsizetype MaxSize = qsizetype(4) << 20;

    static TBufferShelf& Instance()
    {
        static TBufferShelf shelf;
        return shelf;
    }
    std::mutex FLock;
    std::vector<QByteArray> FFree;
};

}  // namespace

EWriteFileStreamError::EWriteFileStreamError(int ECode)
    : ESvException(FormatSystemError(ECode), ECode)
{
}

TWriteFileStream::TWriteFileStream(
    const QString& AFileName, bool Overwrite, quint32 WriteMode, quint16 /*ShareMode*/)
    : FFileName(AFileName)
{
    // Share modes have no counterpart here: nothing else is kept from the file.
    if (const int e = platform::createFile(AFileName, !Overwrite, FFd))
        throw EWriteFileStreamError(e);
    // FFd owns the descriptor; FHandle is only the number that the other methods work with.
    FHandle = FFd.get();
    Prepare(WriteMode);
}

// Borrows the descriptor of Target. FFd stays empty, so closing this stream leaves the descriptor
// open for the commit, and Target must outlive the writes.
TWriteFileStream::TWriteFileStream(platform::AtomicFile& Target, quint32 WriteMode)
    : FFileName(Target.path()), FHandle(Target.fd())
{
    if (FHandle < 0)
        throw EWriteFileStreamError(EBADF);
    Prepare(WriteMode);
}

TWriteFileStream::~TWriteFileStream()
{
    CloseFile();
}

void TWriteFileStream::Prepare(quint32 WriteMode)
{
    FWriteThrough = (WriteMode & WriteThroughMode) != 0;
    // A file written in one block (most restored files) has no use for the advice.
    FAdvise = (WriteMode & SequentialScanMode) != 0;
    // Unbuffered, so that write() reaches writeData at once and an error belongs to the block just
    // handed over, not to an earlier one.
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

void TWriteFileStream::Advance(qint64 Count)
{
    FOffset += Count;
    FSize = std::max(FSize, FOffset);
    // True from the second block on. A first block of 100 bytes gives offset 100, which is not
    // above 100; a second of 50 gives 150, which is above 50, and the advice goes out once.
    if (FAdvise && FOffset > Count) {
        FAdvise = false;
        platform::adviseSequential(FHandle);
    }
}

// The descriptor moves first, and the position kept by QIODevice follows only if that worked, so
// the two cannot part when the seek fails.
bool TWriteFileStream::seek(qint64 pos)
{
    qint64 position = 0;
    if (FHandle < 0 || platform::seekFile(FHandle, pos, 0, position) != 0)
        return false;
    FOffset = position;
    return QIODevice::seek(pos);
}

qint64 TWriteFileStream::writeData(const char* data, qint64 maxSize)
{
    qint64 done = 0;
    const int e = platform::writeFully(FHandle, data, maxSize, done);
    // Bytes written before an error still count, so the offset stays in step with the file.
    Advance(done);
    if (e) {
        FLastError = e;
        setErrorString(FormatSystemError(e));
        // A partly written block is returned as a short count. If 60 of 100 bytes went out,
        // WriteBlock asks for the other 40, and an error that persists comes back then as -1.
        return done > 0 ? done : -1;
    }
    if (FWriteThrough && platform::syncData(FHandle) != 0) {
        FLastError = errno;
        setErrorString(FormatSystemError(FLastError));
        return -1;
    }
    return done;
}

// Returns an error number and puts the bytes moved into Done, which can be above zero even on an
// error. FLastError is set only by a failed flush; CopyFromHandle relies on that to tell it from a
// failed copy.
int TWriteFileStream::CopyFrom(int SourceFd, qint64 Count, qint64& Done)
{
    const int e = platform::copyFileRange(SourceFd, FHandle, Count, Done);
    Advance(Done);
    if (e == 0 && FWriteThrough && Done > 0 && platform::syncData(FHandle) != 0) {
        // A failed flush is told once only: it is no case for trying again through write().
        FLastError = errno;
        setErrorString(FormatSystemError(FLastError));
        return FLastError;
    }
    return e;
}

int TWriteFileStream::SyncData()
{
    return FHandle >= 0 ? platform::syncData(FHandle) : 0;
}

// Closes the descriptor only when this stream owns it. For a borrowed one it returns 0 and merely
// forgets the number.
int TWriteFileStream::CloseFile()
{
    if (isOpen())
        QIODevice::close();
    FHandle = -1;
    return FFd.isValid() ? FFd.close() : 0;
}

// Touches no member, so the reading thread and OpenRestoreSource can both use it. Failures are
// stored in Into.Error and reach the caller through Open.
void TSourceReadAhead::Read(const QString& Path, qint64 WholeUpTo, TRead& Into)
{
    platform::FileStatus& status = Into.Status;
    if ((Into.Error = platform::openRegularFile(Path, Into.Fd, status)) != 0)
        return;
    quint32 stored = 0;
    bool present = false;
    platform::readDosAttributes(Into.Fd.get(), stored, present);
    TFileAttributeData attributes;
    AttributeDataFromStatus(status, stored, present, Path, attributes);
    TFileData& data = Into.Data;
    // A path without a slash gives index -1, so the cut starts at 0 and the whole path is the
    // name.
    data.FileName = Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
    data.FileSize = attributes.FileSize;
    data.FileAttr = attributes.Attributes;
    TimestampsFromFindData(attributes, data.TimeStamps);
    // A size equal to the limit is still read whole; one byte more leaves the descriptor open for
    // the copy.
    if (status.size > WholeUpTo) {
        platform::adviseSequential(Into.Fd.get());
        return;
    }
    Into.Whole = QByteArray(qsizetype(status.size), Qt::Uninitialized);
    qint64 done = 0;
    Into.Error = platform::readFully(Into.Fd.get(), Into.Whole.data(), Into.Whole.size(), done);
    // A file that shrank meanwhile is found short by the worker, as it would be on disk.
    Into.Whole.truncate(qsizetype(done));
    // Closed after a failed read too. Open looks at Error first, so the missing descriptor is not
    // mistaken for content in memory.
    Into.Fd.close();
}

// Turns a finished read into a stream. Status and Data are handed over even when an error is
// returned, but Stream is then empty.
int TSourceReadAhead::Open(TRead&& From, TOpenedSource& Source)
{
    Source = TOpenedSource();
    Source.Status = From.Status;
    Source.Data = std::move(From.Data);
    if (From.Error != 0)
        return From.Error;
    // No descriptor and no error means that Read has taken the whole content into memory.
    if (!From.Fd.isValid()) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(std::exchange(From.Whole, QByteArray()));
        buffer->open(QIODevice::ReadOnly);
        Source.Stream = std::move(buffer);
        return 0;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(From.Fd.get(), QIODevice::ReadOnly | QIODevice::Unbuffered,
            QFileDevice::AutoCloseHandle))
        return EIO;
    // Given up only once QFile has taken the descriptor over. Earlier, a failed open would leak
    // it; without this line it would be closed twice.
    From.Fd.release();
    Source.Stream = std::move(file);
    return 0;
}

int OpenRestoreSource(const QString& Path, qint64 WholeUpTo, TOpenedSource& Source)
{
    TSourceReadAhead::TRead read;
    TSourceReadAhead::Read(Path, WholeUpTo, read);
    return TSourceReadAhead::Open(std::move(read), Source);
}

// The thread starts within the initialiser list, so the members that Run uses have to be declared
// before FThread in the class.
TSourceReadAhead::TSourceReadAhead(QStringList Paths, qint64 WholeUpTo)
    : FPaths(std::move(Paths)), FWholeUpTo(WholeUpTo), FThread([this] { Run(); })
{
}

TSourceReadAhead::~TSourceReadAhead()
{
    {
        // Set under the lock, so the reader cannot miss it between testing its condition and going
        // to sleep.
        const std::lock_guard lock(FLock);
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TSourceReadAhead::Run()
{
    // Each side wakes the other only when it waits: the thread goes on when half of what it
    // held has been taken, not at every file, so that the two hardly ever meet.
    for (const QString& path : FPaths) {
        {
            std::unique_lock lock(FLock);
            // Tested before a file is read, so the bytes can pass the limit by one file. Large
            // files add no bytes but each keeps a descriptor open, which is why the number of
            // files is limited as well.
            if (FReady.size() >= size_t(MaxFilesAhead) || FBytesAhead >= MaxBytesAhead) {
                FReaderWaits = true;
                // Waits for the flag, not for the counters: Next decides when enough has been
                // taken and clears it.
                FChanged.wait(lock, [this] { return FStop || !FReaderWaits; });
            }
            if (FStop)
                return;
        }
        TRead read;
        // Read without the lock, so that Next can take finished files while the disk is busy.
        Read(path, FWholeUpTo, read);
        bool wake = false;
        {
            const std::lock_guard lock(FLock);
            FBytesAhead += read.Whole.size();
            // A file that failed is queued as well. Each path yields one entry, which keeps the
            // results in the order of FPaths and lets Next wait without a test for errors.
            FReady.push_back(std::move(read));
            wake = std::exchange(FTakerWaits, false);
        }
        if (wake)
            FChanged.notify_all();
    }
}

// Hands out the sources in the order of the paths, one per call, and EINVAL after the last. FTaken
// is changed outside the lock and there is one flag for a waiting taker, so only one thread may
// call this.
int TSourceReadAhead::Next(TOpenedSource& Source)
{
    if (FTaken >= FPaths.size()) {
        Source = TOpenedSource();
        return EINVAL;
    }
    ++FTaken;
    TRead read;
    bool wake = false;
    {
        std::unique_lock lock(FLock);
        if (FReady.empty()) {
            FTakerWaits = true;
            // Cannot deadlock with a waiting reader: whoever took the last entry left both
            // counters at zero, which is below half, and so has already released the reader.
            FChanged.wait(lock, [this] { return !FReady.empty(); });
        }
        read = std::move(FReady.front());
        FReady.pop_front();
        FBytesAhead -= read.Whole.size();
        // Both counters must be down to half. Either one alone could send the reader straight back
        // to waiting.
        if (FReaderWaits && FReady.size() <= size_t(MaxFilesAhead / 2)
            && FBytesAhead <= MaxBytesAhead / 2) {
            wake = true;
            FReaderWaits = false;
        }
    }
    if (wake)
        FChanged.notify_all();
    // Done outside the lock, as the entry now belongs to this call alone.
    return Open(std::move(read), Source);
}

TCopyThread::TCopyThread(const QString& ASourceName, const QString& ADestName, bool /*ASuspend*/,
    int ABufSize, QThread::Priority /*APriority*/)
    : SourceName(ASourceName), DestName(ADestName), SourceNameXL(ASourceName),
      DestNameXL(ADestName), FBufSize(ABufSize > 0 ? quint32(ABufSize) : DefaultBufSize), FCrc(0)
{
    // Priorities are left to the scheduler: a restore needs no more than a fair share.
    FBuffer = TBufferShelf::Take(qsizetype(FBufSize));
}

// The order matters: the control is closed and the thread has ended before the streams and buffers
// that run() uses are taken away.
TCopyThread::~TCopyThread()
{
    FControl.Close();
    wait();
    ReleaseStreams();
    // FCrypting is not owned and may live on. Its progress callback holds this object and its
    // event points into FControl, so both are detached here.
    if (FCrypting) {
        FCrypting->SetOnProgress({});
        FCrypting->SetEvent(nullptr);
    }
    TBufferShelf::Give(FBuffer);
    TBufferShelf::Give(FInBuffer);
}

// The second buffer is needed only for inflating and comparing, so a plain copy never takes one.
void TCopyThread::TakeInBuffer()
{
    if (FInBuffer.size() != qsizetype(FBufSize)) {
        TBufferShelf::Give(FInBuffer);
        FInBuffer = TBufferShelf::Take(qsizetype(FBufSize));
    }
}

QString TCopyThread::TempDir() const
{
    // Looked up when asked: the system's temporary folder is a path resolved on the disk.
    return fTmpDir.isEmpty() ? QDir::tempPath() + QLatin1Char('/') : fTmpDir;
}

// An empty path or a folder that does not exist clears the setting, and TempDir falls back on the
// system's folder. The stored path ends with a slash, as users of TempDir append a name directly.
void TCopyThread::SetTempDir(const QString& V)
{
    if (!V.isEmpty() && QDir(V).exists())
        fTmpDir = V.endsWith(QLatin1Char('/')) ? V : V + QLatin1Char('/');
    else
        fTmpDir.clear();
}

void TCopyThread::SetNoWriteCache(bool V)
{
    FWriteMode = V ? TWriteFileStream::WriteThroughMode | TWriteFileStream::SequentialScanMode
                   : TWriteFileStream::SequentialScanMode;
}

void TCopyThread::SetOnProgress(TFileProgressEvent V)
{
    FControl.SetOnProgress(std::move(V));
    // SetEncryption looks at whether a handler is set, so it has to run again when the handler
    // changes.
    if (FCrypting)
        SetEncryption(FCrypting);
}

void TCopyThread::SetEncryption(TEncryption* V)
{
    FCrypting = V;
    if (!V)
        return;
    // Shares this worker's pause gate, so that pausing the copy also holds the encryption.
    V->SetEvent(&FControl.PauseGate());
    if (FControl.OnProgress())
        V->SetOnProgress([this](TFileAction AAction, qint64 ACount, bool ASpeedLimit) {
            ReportProgress(AAction, ASpeedLimit, ACount);
        });
    else
        V->SetOnProgress({});
}

void TCopyThread::ReportProgress(TFileAction AAction, bool ASpeedLimit, qint64 ACount)
{
    FEnableSpLimit = ASpeedLimit;
    FControl.Report(AAction, ACount, ASpeedLimit);
}

void TCopyThread::run()
{
    try {
        Execute();
    } catch (...) {
        // Nothing may leave a worker: whatever escaped is a failed read.
        ReleaseStreams();
        TerminateWithCode(ceReadFailed);
    }
    FControl.Finish();
}

void TCopyThread::Execute()
{
    TerminateWithCode((FShellCopy & scmCopy) ? ShellCopyFile() : PlainCopy());
}

// Waits at the gate first, so a paused worker does not announce its end before it is resumed. A
// code of 0 leaves FError untouched; others get the caller's FErrFlag added.
void TCopyThread::TerminateWithCode(CopyErrorCode Code)
{
    FControl.PauseGate().wait();
    if (Code != 0)
        FError = Code | FErrFlag;
    FControl.Finish();
}

bool TCopyThread::CheckSysError(int Value)
{
    return ::CheckSysError(Value, FSysError);
}

// Lets a caller hand over a source it has already opened; OpenSourceFile then opens nothing
// itself. It must happen before the thread starts.
void TCopyThread::SetOpenedSource(TOpenedSource&& Source)
{
    SourceFileData = std::move(Source.Data);
    FOpenedSource = std::move(Source.Stream);
    FOpenedGzHeader = std::move(Source.GzHeader);
    FOpenedGzBodyStart = Source.GzBodyStart;
}

CopyErrorCode TCopyThread::OpenSourceFile()
{
    if (!FOpenedSource) {
        // One open, one status call and the attribute word from the descriptor.
        TOpenedSource opened;
        const int e = OpenRestoreSource(SourceNameXL, WholeSourceSize, opened);
        // A missing folder in the path counts as a missing source, not as a failure to open.
        if (e == ENOENT || e == ENOTDIR)
            return ceSourceNotFound;
        if (e != 0) {
            CheckSysError(e);
            return ceOpenFailed;
        }
        SetOpenedSource(std::move(opened));
    }
    if (DestName.isEmpty())
        return ceCreateFailed;
    // The caller's kind detection may have read from it.
    if (!FOpenedSource->seek(0)) {
        FSysErrMsg = FOpenedSource->errorString();
        return ceOpenFailed;
    }
    sSource = std::move(FOpenedSource);
    return 0;
}

CopyErrorCode TCopyThread::CreateDestination()
{
    // A folder in the target's place is refused by the temporary file's creation.
    platform::FileStatus status;
    // An early refusal that saves copying the data. FinishCopy passes FOverwrite to the commit
    // again, for a target that appears during the copy.
    if (!FOverwrite && platform::statFile(DestNameXL, false, status) == 0) {
        CheckSysError(status.isDirectory() ? EISDIR : EEXIST);
        return ceCreateFailed;
    }
    // Streams, an access list and a read-back open the temporary file by its name; every
    // other step goes through its descriptor, so it needs none.
    const auto temporary = FCopyAltStreams || FCopyAcl || FVerify
        ? platform::AtomicFile::Temporary::Named
        : platform::AtomicFile::Temporary::Unnamed;
    if (const int e = FTarget.create(DestNameXL, platform::AtomicFile::Links::Replace, temporary,
            FDestSeen ? &*FDestSeen : nullptr)) {
        CheckSysError(e);
        return ceCreateFailed;
    }
    // The stream borrows the descriptor of FTarget, so it has to be closed before FTarget is
    // committed or discarded.
    sDest = std::make_unique<TWriteFileStream>(FTarget, FWriteMode);
    return 0;
}

CopyErrorCode TCopyThread::OpenStreams()
{
    if (FIStreamSource)
        return OpenStreamSource();
    // The source comes first, so that a missing one leaves no temporary file behind.
    const int status = OpenSourceFile();
    return status ? status : CreateDestination();
}

// Used when the caller supplies iSource. SourceFileData must then be filled in already, because no
// file is looked at here.
CopyErrorCode TCopyThread::OpenStreamSource()
{
    SrcSize = SourceFileData.FileSize;
    if (!iSource)
        return ceSourceNotFound;
    if (DestName.isEmpty())
        return ceCreateFailed;
    if (const CopyErrorCode status = CreateDestination())
        return status;
    sSource = std::make_unique<extfiletools::TSourceReader>(iSource);
    return 0;
}

void TCopyThread::ReleaseStreams()
{
    sSource.reset();
    if (sDest) {
        sDest->CloseFile();
        sDest.reset();
    }
    // Comes after the stream has let go of the descriptor. Before the commit this drops the
    // temporary file and leaves an existing target as it was.
    FTarget.discard();
}

// Repeats short writes until the block is out. A write that accepts nothing and reports no error
// is taken for a full disk.
CopyErrorCode TCopyThread::WriteBlock(QIODevice& Dest, const char* Data, qint64 Count)
{
    qint64 done = 0;
    while (done < Count) {
        const qint64 n = Dest.write(Data + done, Count - done);
        if (n <= 0) {
            const int e = n == 0 ? platform::errDiskFull : DeviceErrno(Dest);
            if (e != 0 && platform::isDiskFull(e)) {
                CheckSysError(e);
                return ceDiskFull;
            }
            if (!CheckSysError(e))
                FSysErrMsg = Dest.errorString();
            return ceWriteFailed;
        }
        done += n;
    }
    return 0;
}

// Copies exactly Length bytes; a source that ends sooner is a read error. With a 524288 byte
// buffer, 1200000 bytes go as 524288, 524288 and 151424. Without Dest the data are only read,
// counted and, if FSumData is set, summed. UTotal is not reset, so it runs on over several calls.
CopyErrorCode TCopyThread::CopyData(
    QIODevice& Source, QIODevice* Dest, bool SpeedLimit, qint64 Length)
{
    CopyErrorCode status = 0;
    qint64 left = Length;
    do {
        FControl.PauseGate().wait();
        const qint64 chunk = std::min<qint64>(FBufSize, left);
        const qint64 n = ReadFully(Source, FBuffer.data(), chunk);
        if (n < 0) {
            FSysErrMsg = Source.errorString();
            return ceReadFailed;
        }
        if (n < chunk) {
            FSysErrMsg = Tr("The source ended before its stated length");
            return ceReadFailed;
        }
        UTotal += n;
        ReportProgress(Dest ? acCopy : acPrepare, SpeedLimit, UTotal);
        if (FSumData)
            FCrc = UpdateCrc32(FCrc, FBuffer.data(), n);
        if (Dest)
            status = WriteBlock(*Dest, FBuffer.data(), n);
        // A write error is kept in preference to a cancel that arrives at the same time.
        if (!status && IsUserBreak())
            status = ceUserBreak;
        left -= n;
    } while (left > 0 && !status);
    CTotal = UTotal;
    return status;
}

// Inflates until the deflate stream itself ends, not until SourceLength is used up. CTotal counts
// the compressed bytes of this call; UTotal goes on from earlier calls.
CopyErrorCode TCopyThread::InflateData(
    QIODevice& Source, QIODevice* Dest, bool SpeedLimit, qint64 SourceLength)
{
    TakeInBuffer();
    // A negative length means unknown: a sequential source is then read without a limit, another
    // one up to its end.
    qint64 left = SourceLength >= 0 ? SourceLength
                                    : (Source.isSequential() ? std::numeric_limits<qint64>::max()
                                                             : Source.size() - Source.pos());
    TInflater inflater;
    qint64 total = 0;
    CTotal = 0;
    // Receives each piece of output. A nonzero result ends the inflating and becomes the result of
    // the whole method.
    auto sendOut = [&](const char* Out, qint64 N) -> int {
        FCrc = UpdateCrc32(FCrc, Out, N);
        total += N;
        ReportProgress(acUnCompress, SpeedLimit, total);
        if (Dest)
            if (const int status = WriteBlock(*Dest, Out, N))
                return status;
        UTotal += N;
        if (IsUserBreak())
            return ceUserBreak;
        FControl.PauseGate().wait();
        return 0;
    };
    while (!inflater.Ended()) {
        FControl.PauseGate().wait();
        const qint64 n =
            left > 0 ? ReadFully(Source, FInBuffer.data(), std::min<qint64>(FBufSize, left)) : 0;
        if (n < 0) {
            FSysErrMsg = Source.errorString();
            return ceReadFailed;
        }
        if (n == 0) {
            // The stated length or the source ended inside the deflate stream.
            FSysErrMsg = UnexpectedEndText();
            return ceReadFailed;
        }
        left -= n;
        CTotal += n;
        const int status = inflater.Feed(FInBuffer.data(), n, FBuffer.data(), FBufSize, sendOut);
        if (status == TInflater::DataError) {
            FSysErrMsg = inflater.Message();
            return ceReadFailed;
        }
        if (status)
            return status;
        if (IsUserBreak())
            return ceUserBreak;
    }
    // Give back what follows the stream, so that a trailer can be read where it starts.
    if (const qint64 rest = inflater.Leftover()) {
        // If the last read brought 1000 bytes and the stream ended after 992, the rest is 8:
        // CTotal drops by 8 and the source steps back 8. A sequential source cannot step back, so
        // there extra bytes are an error.
        CTotal -= rest;
        if (Source.isSequential() || !Source.seek(Source.pos() - rest)) {
            FSysErrMsg = Tr("Data after the end of the compressed stream");
            return ceReadFailed;
        }
    }
    return 0;
}

CopyErrorCode TCopyThread::CompareStreams(QIODevice& Reference, QIODevice& Other, bool SpeedLimit)
{
    const qint64 size = Reference.size();
    // The size goes out negated before the running counts, which are positive. PlainCopy announces
    // its total in the same way.
    ReportProgress(acVerify, SpeedLimit, -size);
    if (size != Other.size())
        return ceSizeMismatch;
    if (!Reference.seek(0) || !Other.seek(0))
        return ceReadFailed;
    TakeInBuffer();
    qint64 left = size;
    qint64 count = 0;
    CopyErrorCode status = 0;
    do {
        FControl.PauseGate().wait();
        const qint64 chunk = std::min<qint64>(FBufSize, left);
        const qint64 n = ReadFully(Reference, FBuffer.data(), chunk);
        if (n < 0) {
            FSysErrMsg = Reference.errorString();
            return ceReadFailed;
        }
        if (n < chunk) {
            FSysErrMsg = Tr("The source ended before its stated length");
            return ceReadFailed;
        }
        count += n;
        ReportProgress(acVerify, SpeedLimit, count);
        // A short read counts as a failure of the second stream, because both sizes were found
        // equal above.
        if (ReadFully(Other, FInBuffer.data(), n) != n)
            return ceSecondReadFailed;
        // Tested before the comparison, so a cancel is reported even if this block also differs.
        if (IsUserBreak())
            status = ceUserBreak;
        left -= n;
        if (!status && std::memcmp(FBuffer.data(), FInBuffer.data(), size_t(n)) != 0)
            status = ceDifferentContent;
    } while (left > 0 && !status);
    return status;
}

// Puts attributes, times and access rights on the temporary file and then commits it. Warnings do
// not stop the commit, so a warning code means that the data are in place but a property is not.
CopyErrorCode TCopyThread::FinishCopy(bool CopySummary, bool CopyStreams, quint32 Attr,
    const TFileTimestamps& TimeStamps, bool CopyAcl)
{
    Q_UNUSED(CopySummary);  // document properties have no counterpart on this system
    // Both are needed: a finished or discarded target has nothing left to commit.
    if (!sDest || !FTarget.isOpen())
        return ceWriteFailed;
    sDest->CloseFile();  // the stream only: the descriptor is the commit's
    sSource.reset();
    // The mode first: the access list and the attributes change it further.
    if (CheckSysError(FTarget.applyMode(platform::AtomicFile::Mode::KeepOrDefault)))
        return ceWriteFailed;
    // Everything goes on the file before it takes the target's name. A failing step skips
    // the ones after it; the data are good, so the file still replaces the target.
    const QString temp = FTarget.path();
    CopyErrorCode warning = 0;
    if (CopyStreams && CheckSysError(CopyAlternateStreams(SourceNameXL, temp)))
        warning = ceStreamsWarning;
    if (!warning && CopyAcl && CheckSysError(CopyFileDacl(SourceNameXL, temp)))
        warning = cePermissionsWarning;
    platform::AtomicFile::Commit commit;
    if (!warning && FCopyTimeStamp) {
        std::timespec access {};
        std::timespec write {};
        TimestampsToSet(TimeStamps, FCheckTime, access, write);
        // Handed to the commit instead of being set here, so that the steps in between cannot
        // disturb the times.
        commit.writeTime = write;
        if (FCopyCrTm)
            commit.accessTime = access;
    }
    if (!warning && FCopyAttr) {
        // Only the low 16 bits are used. With FResetArchive, 0x2020 becomes 0x2000, as the archive
        // bit is 0x20.
        quint32 attr = Attr & 0xFFFF;
        if (FResetArchive)
            attr &= ~FILE_ATTRIBUTE_ARCHIVE;
        // An access list may have changed the mode that was applied: look the file up then.
        const int e = CopyAcl
            ? (int(attr) != FileGetAttr(temp, false) ? FileSetAttr(temp, attr, false) : 0)
            : WriteNewFileAttributes(FTarget.fd(), FTarget.appliedMode(), FTarget.target(), attr);
        if (CheckSysError(e))
            warning = ceAttrWarning;
    }
    // A read-back is worth little if the data sit only in the cache, so verifying asks for a
    // durable commit just as write-through does.
    commit.durable = FVerify || (FWriteMode & TWriteFileStream::WriteThroughMode);
    // Overwrite off: a target that appeared meanwhile is not replaced.
    commit.replace = FOverwrite;
    const int e = FTarget.commit(commit);
    sDest.reset();
    // A failed commit outranks an earlier warning, and the step that failed selects the code.
    if (CheckSysError(e)) {
        using Step = platform::AtomicFile::Step;
        switch (FTarget.failedStep()) {
        case Step::Times:
            return ceTimestampWarning;
        case Step::Rename:
            // EEXIST means that a target turned up while overwriting was off; it gets the same
            // code as the early check in CreateDestination.
            return e == EEXIST ? ceCreateFailed : ceRenameFailed;
        default:
            return platform::isDiskFull(e) ? ceDiskFull : ceWriteFailed;
        }
    }
    return warning;
}

CopyErrorCode TCopyThread::FinishFileCopy(bool CopySummary, bool CopyStreams, bool CopyAcl)
{
    return FinishCopy(
        CopySummary, CopyStreams, SourceFileData.FileAttr, SourceFileData.TimeStamps, CopyAcl);
}

CopyErrorCode TCopyThread::CopyFileData(bool SpeedLimit, qint64 Length)
{
    const auto* source = dynamic_cast<const QFileDevice*>(sSource.get());
    // Only a file device has a descriptor. Small files held in memory and a source made from
    // iSource give -1 and go through the buffer.
    return CopyFromHandle(*sSource, source ? source->handle() : -1, SpeedLimit, Length);
}

// The kernel moves the bytes unseen, so FCrc is not updated on this way; a caller that needs the
// sum has to use CopyData. A Length of 0 does nothing here when a descriptor is given.
CopyErrorCode TCopyThread::CopyFromHandle(
    QIODevice& Source, int Handle, bool SpeedLimit, qint64 Length)
{
    if (Handle < 0 || !sDest)
        return CopyData(Source, sDest.get(), SpeedLimit, Length);
    qint64 left = Length;
    CopyErrorCode status = 0;
    while (left > 0 && !status) {
        FControl.PauseGate().wait();
        // At least 8 MiB, or the buffer size if that is larger. With the default buffer, 20 MiB go
        // as 8, 8 and 4.
        const qint64 chunk = std::min<qint64>(std::max<qint64>(FBufSize, KernelChunk), left);
        qint64 n = 0;
        const int e = sDest->CopyFrom(Handle, chunk, n);
        // Counted before the error is looked at, so that a fallback to the buffer copies only what
        // is still left.
        if (n > 0) {
            UTotal += n;
            left -= n;
            ReportProgress(acCopy, SpeedLimit, UTotal);
        }
        // Equal numbers mean that the flush failed, as CopyFrom sets LastError for nothing else.
        // The bytes were already copied, so repeating them would only hide the loss.
        if (e != 0 && e == sDest->LastError()) {
            CheckSysError(e);
            return platform::isDiskFull(e) ? ceDiskFull : ceWriteFailed;
        }
        if (e != 0) {
            // Both offsets stand after what was copied. The kernel does not say which side
            // failed: the rest goes through the buffer, where a failure gets its own code.
            return CopyData(Source, sDest.get(), SpeedLimit, left);
        }
        // Short without an error: the source has ended.
        if (n < chunk) {
            FSysErrMsg = Tr("The source ended before its stated length");
            return ceReadFailed;
        }
        if (IsUserBreak())
            status = ceUserBreak;
    }
    CTotal = UTotal;
    return status;
}

CopyErrorCode TCopyThread::PlainCopy()
{
    FSumData = false;  // nobody reads the CRC of a plain copy
    CopyErrorCode status = OpenStreams();
    if (!status) {
        ReportProgress(acCopy, false, -SourceFileData.FileSize);
        status = CopyFileData(true, SourceFileData.FileSize);
    }
    if (!status)
        status = FinishFileCopy(FCopyStorage, FCopyAltStreams, FCopyAcl);
    // Warnings from FinishFileCopy pass through here too, after the commit has taken place.
    if (status)
        ReleaseStreams();
    return status;
}

// Keeps references to both devices, so they must stay alive until this thread has ended.
TCopyStreamThread::TCopyStreamThread(QIODevice& ASource, QIODevice& ADest, qint64 ALength,
    bool /*ASuspend*/, bool ASpeedLimit, int ABufSize, QThread::Priority /*APriority*/)
    : FLength(ALength), FSpeedLimit(ASpeedLimit),
      FBufSize(ABufSize > 0 ? ABufSize : int(DefaultBufSize)), sSource(ASource), sDest(ADest)
{
}

TCopyStreamThread::~TCopyStreamThread()
{
    FControl.Close();
    wait();
}

void TCopyStreamThread::run()
{
    CopyErrorCode status = 0;
    {
        std::vector<char> buffer(static_cast<size_t>(FBufSize));
        do {
            const qint64 chunk = std::min<qint64>(FBufSize, FLength);
            FControl.PauseGate().wait();
            const qint64 n = ReadFully(sSource, buffer.data(), chunk);
            // Suppose 1000000 bytes are due, the buffer holds 524288 and the source ends at
            // 600000. The first pass leaves FTotal 524288 and FLength 475712, the second reads
            // 75712, and the message says 600000 of 1000000.
            if (n < 0) {
                FSysErrMsg = sSource.errorString();
                status = cmRead;
            } else if (n < chunk) {
                // The source has simply ended: no system error to name.
                FSysErrMsg = Tr("Unexpected end of data after %1 of %2 bytes")
                                 .arg(FTotal + n)
                                 .arg(FTotal + FLength);
                status = cmRead;
            } else {
                // Counted and reported before the block is written, so after a failed write FTotal
                // includes bytes that did not reach the target.
                FTotal += n;
                FControl.Report(acCopy, FTotal, FSpeedLimit);
                qint64 done = 0;
                while (done < n) {
                    const qint64 w = sDest.write(buffer.data() + done, n - done);
                    if (w <= 0)
                        break;
                    done += w;
                }
                if (done < n) {
                    FSysErrMsg = sDest.errorString();
                    // A block that went out in part is taken for a full disk; one of which nothing
                    // was accepted is a plain write error.
                    status = done > 0 ? cmDiskSpace : cmWrite;
                }
                FLength -= n;
                if (!status && FControl.Cancelled())
                    status = cmUserBreak;
            }
        } while (FLength > 0 && !status);
    }
    FControl.PauseGate().wait();
    // The action flag is added only to a failure, so that success stays exactly 0.
    FError = status ? status | ceActCopy : 0;
    FControl.Finish();
}
