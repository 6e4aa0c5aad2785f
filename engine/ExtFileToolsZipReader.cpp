/*
 * Reads zip archives: lists the central directory and restores, streams or compares single
 * entries, including AES-encrypted and segmented ones. ReadEntries finds the directory through the
 * end record, hands each header to a callback in stages and checks that the entries' data do not
 * overlap; ReadDirectory keeps the result in compact records, while ScanDirectory only visits it.
 * Each extraction or comparison goes through RunEntry, which places a segment reader on the
 * entry's local header and lets a worker thread push the data through ReadZipEntryData into a
 * sink. That sink inflates, counts, sums and then writes or compares. The archive stream is shared
 * and its position moves with each of these steps, so one operation must end before the next
 * begins. Failures travel as TFailure records and leave as EZipError, with FErrorFlag telling in
 * several methods which side failed.
 */
#include "engine/ExtFileToolsZipReader.h"

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/WaitLoop.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "engine/ExtFileToolsHeaders.h"
#include "engine/FileConsts.h"
#include "engine/FileErrors.h"
#include "platform/FileIo.h"
#include "platform/FileOps.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <zlib.h>

using extfiletools::DecodeZipName;
using extfiletools::ReadAt;
using extfiletools::ReadExact;
using extfiletools::ReadZip64Field;
using extfiletools::ReadZipAesField;
using extfiletools::ReadZipEnd;
using extfiletools::TZipEnd;
using extfiletools::TZipEndStatus;
using extfiletools::ZipUnicodePath;

namespace {

constexpr int cmZipExtract = 33;  // "Could not extract file"
constexpr int cmRename = 35;  // "Could not rename temporary file"
constexpr int cmUndefinedStream = 18;  // no stream to write to or compare with
// The extra field that carries an entry's encrypted name. It is looked at only when a password was
// given and the entry's flag announces encrypted names.
constexpr quint16 ZipEncNameExtraId = 0x9909;
constexpr quint16 ZipFlagDataDescriptor = 0x0008;
constexpr quint32 ZipDescriptorSignature = ZipSpanningSignature;  // the same four bytes
constexpr quint16 ZipAttrDirectory = 0x10;
// Entries between two looks at the window's messages while a directory is read.

CopyErrorCode ZipStatus(int Number)
{
    // Keeps the low byte of Number, so a bare message number and a full status can both be passed:
    // whatever action or kind bits a status had are replaced by the zip action and the error kind.
    return ceActZip | ceError | (Number & 0xFF);
}

// Writes to a descriptor and keeps the errno of a failure.
class TFdWriter : public QIODevice {
public:
    // The descriptor is borrowed: nothing here closes it, so its owner must outlive the writer.
    // Unbuffered mode sends each write straight to the descriptor, so LastError belongs to the
    // write that has just returned and no data wait in a buffer when the writer goes.
    explicit TFdWriter(int Fd) : FFd(Fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    int LastError() const { return FError; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* Data, qint64 Count) override
    {
        qint64 done = 0;
        FError = platform::writeFully(FFd, Data, Count, done);
        // A write that fails halfway reports -1 although some bytes may have reached the file; the
        // caller has to give up the whole file, not resume it.
        return FError == 0 ? done : -1;
    }

private:
    int FFd;
    int FError = 0;
};

// The errno of a destination's last failure, where it keeps one.
int WriteErrorOf(const QIODevice& Dest)
{
    // The order goes from exact to vague: TFdWriter has the real errno, a Qt file has only an
    // error category, of which the resource one is taken as a full disk. 0 means that the cause is
    // not known, not that the write succeeded.
    if (const auto* writer = dynamic_cast<const TFdWriter*>(&Dest))
        return writer->LastError();
    if (const auto* file = dynamic_cast<const QFileDevice*>(&Dest))
        if (file->error() == QFileDevice::ResourceError)
            return ENOSPC;
    return 0;
}

// Where the entry's plain data go: inflated or as they are, counted and summed, then written to
// the destination or compared with the reference.
class TEntrySink : public QIODevice {
public:
    // Dest and Compare are borrowed and may each be null; with neither, the data are only
    // inflated, counted and summed. The output buffer has at least 16 KiB even when BufSize is
    // smaller.
    TEntrySink(bool Inflate, QIODevice* Dest, QIODevice* Compare, qint64 USize, int BufSize)
        : FInflate(Inflate), FDest(Dest), FCompare(Compare), FUSize(USize),
          FOut(std::max(BufSize, 0x4000), Qt::Uninitialized)
    {
        if (FInflate) {
            FZ.zalloc = Z_NULL;
            FZ.zfree = Z_NULL;
            FZ.opaque = Z_NULL;
            // Negative window bits select raw deflate without zlib's header and checksum, which is
            // how zip stores its data. A constructor cannot return a failure, so FZReady stays
            // false and the first write reports it.
            FZReady = inflateInit2(&FZ, -MAX_WBITS) == Z_OK;
        }
        // The reference buffer need not match the size of the blocks that arrive: Emit compares in
        // pieces of this size.
        if (FCompare)
            FRef.resize(FOut.size());
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    ~TEntrySink() override
    {
        if (FZReady)
            inflateEnd(&FZ);
    }
    bool isSequential() const override { return true; }

    CopyErrorCode Status() const { return FStatus; }
    int SysError() const { return FSysError; }
    // What went wrong, in words; empty when the code says it all.
    const QString& Cause() const { return FCause; }
    quint32 Crc() const { return FCrc; }
    qint64 Count() const { return FCount; }
    // The bytes that reached the sink, before inflating.
    qint64 Received() const { return FReceived; }

    // After the last byte: the deflate stream must have ended and the length must match.
    CopyErrorCode Finish()
    {
        // A status set by an earlier write wins, so the first failure is the one reported. The
        // check of FEnded comes before the length because a deflate stream cut at the right spot
        // can already have yielded the full length. Even an empty file deflates to a few bytes, so
        // a deflated entry without data does not pass.
        if (FStatus)
            return FStatus;
        if (FInflate && !FEnded)
            return Fail(ceActZip | ceReadFailed, Tr("Unexpected end of compressed data"));
        if (FCount != FUSize)
            return Fail(ceActZip | ceReadFailed,
                Tr("The entry holds less data than its directory entry states"));
        return 0;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* Data, qint64 Count) override
    {
        // The first failure is final: later writes are refused without touching the destination,
        // the count or the CRC.
        if (FStatus)
            return -1;
        // Counted before inflating and even if the block turns out damaged. ReadZipEntryData uses
        // this to see whether decryption let anything through at all.
        FReceived += Count;
        if (!FInflate)
            return Emit(Data, Count) ? Count : -1;
        if (!FZReady) {
            Fail(ceActZip | ceReadFailed, {});
            return -1;
        }
        // Bytes after the end of the deflate stream belong to no file.
        if (FEnded)
            return Count;
        qint64 left = Count;
        const char* in = Data;
        while (left > 0 && !FEnded) {
            // zlib counts input in 32 bits, so a block is handed over in pieces of at most 1 GiB
            // and the cast cannot cut it.
            const uInt take = uInt(std::min<qint64>(left, 0x40000000));
            FZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
            FZ.avail_in = take;
            do {
                FZ.next_out = reinterpret_cast<Bytef*>(FOut.data());
                FZ.avail_out = uInt(FOut.size());
                const int rc = inflate(&FZ, Z_NO_FLUSH);
                // Z_BUF_ERROR is no damage: it says that inflate could not move on. That happens
                // when the input ended just as the output buffer was filled: avail_out is 0, the
                // loop asks once more for pending output, and there is none.
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                    Fail(ceActZip | ceReadFailed, Tr("Damaged compressed data"));
                    return -1;
                }
                const qint64 produced = FOut.size() - qint64(FZ.avail_out);
                if (produced > 0 && !Emit(FOut.constData(), produced))
                    return -1;
                // The deflate stream knows its own end. Both loops stop here, and the bytes left
                // in the block still count as taken, so the writer does not see a short write.
                if (rc == Z_STREAM_END) {
                    FEnded = true;
                    break;
                }
                if (rc == Z_BUF_ERROR && FZ.avail_in == 0)
                    break;
            } while (FZ.avail_in > 0 || FZ.avail_out == 0);
            const qint64 used = take - FZ.avail_in;
            in += used;
            left -= used;
        }
        return Count;
    }

private:
    // The last station of the data, whether stored or inflated. The CRC and the count cover a
    // block before it is written or compared, so after a failure they may include bytes that never
    // reached the destination.
    bool Emit(const char* Data, qint64 Count)
    {
        // More data than the directory states: whatever follows is not the entry.
        if (Count > FUSize - FCount) {
            // The block is refused whole before a byte of it is written. With a stated size of 100
            // and 90 bytes counted, a block of 20 fails as 20 > 10. Since FCount never exceeds
            // FUSize the subtraction cannot go below zero, and an entry that inflates without end
            // is stopped within one output buffer.
            Fail(ceActZip | ceReadFailed,
                Tr("The entry holds more data than its directory entry states"));
            return false;
        }
        FCrc = UpdateCrc32(FCrc, Data, Count);
        FCount += Count;
        if (FDest) {
            qint64 done = 0;
            // A device may take less than it is offered, so the rest is offered again. A result of
            // 0 is treated as a failure too, because the loop would otherwise never end.
            while (done < Count) {
                const qint64 n = FDest->write(Data + done, Count - done);
                if (n <= 0) {
                    FSysError = WriteErrorOf(*FDest);
                    FStatus = ceActZip
                        | (platform::isDiskFull(FSysError) ? ceDiskFull : ceError | cmWrite);
                    return false;
                }
                done += n;
            }
        }
        if (FCompare) {
            for (qint64 done = 0; done < Count;) {
                const qint64 chunk = std::min<qint64>(Count - done, FRef.size());
                // The reference must supply as many bytes as the entry yields. One that ends early
                // gives a read failure, not a difference; ReadZipEntryData has compared the sizes
                // beforehand.
                if (!ReadExact(*FCompare, FRef.data(), chunk)) {
                    FStatus = ceActZip | ceSecondReadFailed;
                    return false;
                }
                if (std::memcmp(FRef.constData(), Data + done, size_t(chunk)) != 0) {
                    FStatus = ceActZip | ceDifferentContent;
                    return false;
                }
                done += chunk;
            }
        }
        return true;
    }

    // Sets the status together with its words and returns the status, so that callers can pass it
    // on in one step. The write and compare failures in Emit set FStatus alone and leave the cause
    // empty.
    CopyErrorCode Fail(CopyErrorCode Status, const QString& Cause)
    {
        FCause = Cause;
        return FStatus = Status;
    }

    bool FInflate;
    QIODevice* FDest;
    QIODevice* FCompare;
    qint64 FUSize;
    QByteArray FOut;
    QByteArray FRef;
    z_stream FZ {};
    bool FZReady = false;
    bool FEnded = false;
    // 0 while all went well; once set, writeData and Finish give up at once.
    CopyErrorCode FStatus = 0;
    int FSysError = 0;
    QString FCause;
    quint32 FCrc = 0;
    qint64 FCount = 0;
    qint64 FReceived = 0;
};

QString ArchiveText(const char* Pattern, const QString& Name)
{
    return TryFormat(Tr(Pattern), {Name});
}

QString NoPasswordText()
{
    // One wording for the places that find a missing password, whether before the worker starts or
    // while the data are read.
    return Tr("The entry is encrypted and no password was given");
}

// An entry that names the folder it is restored into ("./", as some writers store it).
bool NamesTargetFolder(const TPkHeader& Entry)
{
    // The name is split at both kinds of slash, and what remains must be empty or a single dot:
    // "./" and ".\" match, "../" and "a/." do not. An empty name is excluded because
    // ExtractToFolder reports it as an error, while a match is skipped silently.
    if (Entry.USize != 0 || Entry.FName.isEmpty())
        return false;
    for (const QByteArray& part : Entry.FName.split('/'))
        for (const QByteArray& piece : part.split('\\'))
            if (!piece.isEmpty() && piece != ".")
                return false;
    return true;
}

}  // namespace

// Reads the segments of an archive one after the other, as one sequence of bytes.
class TZipSegmentReader : public QIODevice {
public:
    // Keeps a reference to the archive, so the reader must not outlive it. Start must succeed
    // before the first read, since the device is opened only at its end.
    explicit TZipSegmentReader(const TZip& Zip) : FZip(Zip) { }
    // 0, 36 when the segment cannot be opened, 4 when the offset cannot be reached.
    int Start(int Segment, qint64 Offset)
    {
        FSeg = Segment;
        // For the last segment this is the archive's own stream, not a private copy: the seek
        // below moves the position that other users of the stream see.
        FCur = FZip.OpenSegment(Segment, FHolder);
        if (!FCur)
            return cmNextSegment;
        // An offset equal to the segment's size is accepted: the first read then finds nothing
        // left there and goes on with the next segment.
        if (Offset < 0 || Offset > FCur->size() || !FCur->seek(Offset))
            return cmRead;
        open(QIODevice::ReadOnly);
        return 0;
    }
    bool SegmentFailed() const { return FSegmentFailed; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* Data, qint64 MaxSize) override
    {
        qint64 done = 0;
        while (done < MaxSize && FCur) {
            const qint64 n = FCur->read(Data + done, MaxSize - done);
            // Bytes already gathered are handed out before a failure is reported; the failure then
            // shows in the next read. Callers that need a fixed length see it as a short read and
            // ask SegmentFailed for the reason.
            if (n < 0)
                return done > 0 ? done : -1;
            if (n > 0) {
                done += n;
                continue;
            }
            // FNumSeg is the number of the last segment, counted from 0, so its end is the end of
            // the archive. In a single-file archive it is 0 and the reader stops at the first end.
            if (FSeg >= FZip.FNumSeg)
                break;
            // The rest is in the next segment, which is read from its start.
            FHolder.reset();
            // The previous segment was closed first, so at most one besides the archive's own
            // stream is open through this reader. When the count reaches the last segment, FHolder
            // stays empty and FCur points to the shared stream.
            FCur = FZip.OpenSegment(++FSeg, FHolder);
            if (!FCur || !FCur->seek(0)) {
                FCur = nullptr;
                FSegmentFailed = true;
                return done > 0 ? done : -1;
            }
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const TZip& FZip;
    std::unique_ptr<QIODevice> FHolder;
    QIODevice* FCur = nullptr;
    int FSeg = 0;
    bool FSegmentFailed = false;
};

// The base class is initialised before the member, so Errno is read while AFailure is still whole
// and only then is the record moved into Failure.
EZipError::EZipError(const QString& Msg, TFailure AFailure)
    : EExtFileStreamError(Msg, AFailure.Errno), Failure(std::move(AFailure))
{
}

TZipFileInfo TPkHeader::ZipFileInfo() const
{
    TZipFileInfo info;
    info.Filename = Name;
    info.Flag = GpFlag;
    info.Method = CompMethod;
    info.TimeStamp = TimeStamp;
    info.Crc = CRC;
    info.CSize = CSize;
    info.USize = USize;
    info.KeyMode = EncMode;
    return info;
}

// Returns 0 or the errno of the open. It serves for the archive, its segments and the reference
// files of a comparison alike.
int TZipStream::OpenArchive(const QString& FileName)
{
    platform::FileDescriptor fd;
    const int code = platform::openFile(FileName, platform::FileAccess::Read, false, 0, fd);
    if (code != 0)
        return code;
    // With AutoCloseHandle the Qt file closes the descriptor from here on. The guard gives it up
    // only after open succeeded: releasing it earlier would leak it on a failure, not releasing it
    // would close it twice.
    if (!open(fd.get(), QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return EIO;
    fd.release();
    return 0;
}

TZip::TZip(const QString& ZipName, const QByteArray& Password, int AKeyMode, int ABufSize)
    : FBufferSize(ABufSize > 0 ? ABufSize : 0x80000), ZName(ZipName)
{
    auto stream = std::make_unique<TZipStream>();
    // A failed open throws before anything else is set up, so a TZip made from a name has a
    // readable stream. FStream merely points at it; FOwnedStream keeps it alive.
    if (const int code = stream->OpenArchive(ZipName))
        throw EZipError(ArchiveText("Error opening \"%s\"", ZipName), {ZipStatus(cmOpen), code});
    FStream = stream.get();
    FOwnedStream = std::move(stream);
    InitEncryption(Password, AKeyMode);
}

// Source is borrowed and must outlive the object. ZName stays empty, so OpenSegment can reach
// nothing but the last segment: an archive in several segments has to be opened by its name.
TZip::TZip(QIODevice& Source, const QByteArray& Password, int AKeyMode, int ABufSize)
    : FBufferSize(ABufSize > 0 ? ABufSize : 0x80000), FStream(&Source)
{
    InitEncryption(Password, AKeyMode);
}

TZip::~TZip() = default;

void TZip::InitEncryption(const QByteArray& Password, int AKeyMode)
{
    FEncryption.reset();
    // A copy of the password is kept beside the encryption object, because the threads that
    // decrypt names each have to key an object of their own. An empty password means no
    // encryption: FEncryption stays null, which the extraction methods test for.
    FPassword = SecureBuffer(size_t(Password.size()));
    FPasswordLength = int(Password.size());
    if (!Password.isEmpty())
        std::memcpy(FPassword.data(), Password.constData(), size_t(Password.size()));
    FKeyMode = AKeyMode;
    FEncrypt = !Password.isEmpty();
    if (FEncrypt) {
        FEncryption = std::make_unique<TEncryption>(Password, AKeyMode, FBufferSize);
        FEncryption->SetOnProgress(FOnProgress);
        // The mode is asked back from the encryption object, so that the record holds the mode in
        // use and not merely the one requested.
        PkExtraCrypt.Mode = quint8(FEncryption->KeyMode());
    }
}

void TZip::SetOnProgress(TFileProgressEvent AOnProgress)
{
    FOnProgress = std::move(AOnProgress);
    if (FEncryption)
        FEncryption->SetOnProgress(FOnProgress);
}

QIODevice* TZip::OpenSegment(int N, std::unique_ptr<QIODevice>& Holder) const
{
    // The last segment is the stream the archive was opened on. Holder is left alone for it, so
    // the result is owned by Holder for the other segments and by the archive here; callers must
    // keep Holder as long as they use the pointer.
    if (N == FNumSeg)
        return FStream;
    if (N < 0 || N > FNumSeg || ZName.isEmpty())
        return nullptr;
    auto segment = std::make_unique<TZipStream>();
    // The errno is dropped: a missing segment and an unreadable one both give null, which callers
    // report as the segment's failure.
    if (segment->OpenArchive(GetZipSegmentName(ZName, N)) != 0)
        return nullptr;
    Holder = std::move(segment);
    return Holder.get();
}

template<class Worker> void TZip::WaitForWorker(Worker& Thread)
{
    TWaitOptions options;
    options.CheckIntervalMs = 10;
    options.GiveUp = [&] {
        // The two ways to stop differ. FCancel asks the worker to end and the wait goes on until
        // it has done so; a true result from FOnTimeout ends the wait itself, and the branch below
        // stops the worker. Both are looked at about every 10 ms.
        if (FCancel)
            Thread.CancelThread();
        return FOnTimeout && FOnTimeout();
    };
    // Woken by the worker's end; the window's events flow meanwhile. Asked from a handler
    // during another wait, it cannot run the event loop: the worker never waits for the
    // window, so joining it is enough.
    if (WaitForThread(Thread, options) == TWaitResult::GivenUp) {
        // Given up on: the worker is stopped and joined before what it reads goes.
        Thread.CancelThread();
        // A paused worker sits at its gate and would not get to see the cancel, so the join below
        // would hang without this.
        Thread.SetPaused(false);
    }
    // Joined whichever way the wait ended: the stream, sink and encryption object the worker uses
    // belong to the callers, who release them after this returns.
    Thread.wait();
    Thread.Done();  // the last progress
}

// Copies SLength bytes from the current position of this archive to the current position of AZip;
// placing both streams is up to the caller. A length of 0 or less is no error and does nothing.
void TZip::CopyToZip(TZip& AZip, qint64 SLength)
{
    FCancel = false;
    if (SLength <= 0)
        return;
    if (!AZip.FStream->isWritable()) {
        // Set when the target archive is to blame, cleared when this one could not be read.
        FErrorFlag = true;
        throw EZipError(
            ArchiveText("Error writing to \"%s\"", AZip.ZName), {ZipStatus(cmWrite), EBADF});
    }
    TFailure failure;
    {
        TCopyStreamThread thread(*FStream, *AZip.FStream, SLength, false, false, FBufferSize);
        thread.SetOnProgress(FOnProgress);
        thread.Start();
        WaitForWorker(thread);
        // Taken out before the thread object goes at the end of the block.
        failure = thread.Failure();
    }
    const int number = CopyErrorNumber(failure.Code);
    if (number == 0)
        return;
    // Failures of writing and a full disk name the target archive in the message; the others name
    // this archive.
    const bool writing = number == cmWrite || number == cmDiskSpace;
    FErrorFlag = writing;
    failure.Code = ZipStatus(number);
    if (failure.Cause.isEmpty())
        failure.Cause = CopyErrorMessage(number);
    throw EZipError(writing ? ArchiveText("Error writing to \"%s\"", AZip.ZName)
                            : ArchiveText("Error reading from \"%s\"", ZName),
        std::move(failure));
}

TZipRead::TZipRead(const QString& ZipName, const QByteArray& Password, int AKeyMode, int ABufSize)
    : TZip(ZipName, Password, AKeyMode, ABufSize)
{
}

TZipRead::TZipRead(QIODevice& Source, const QByteArray& Password, int AKeyMode, int ABufSize)
    : TZip(Source, Password, AKeyMode, ABufSize)
{
}

TZipRead::~TZipRead()
{
    ClearFileList();
}

void TZipRead::Cancel()
{
    // The flag reaches a copy, which has no entry in ZipThread, at the next look of its wait; an
    // entry's worker is told directly. RunEntry and CopyToZip clear the flag when they start, so a
    // cancel counts for the operation in progress and not for a later one.
    FCancel = true;
    if (ZipThread)
        ZipThread->CancelThread();
}

// Does not return. ReadEntries relies on that: the code after its checks uses the values without
// testing them again.
void TZipRead::RaiseRead(CopyErrorCode Status, const QString& SysText)
{
    throw EZipError(
        ArchiveText("Error reading from \"%s\"", ZName), {ZipStatus(Status), 0, SysText});
}

namespace {

// The failure of an entry as the zip reader raises it: the zip action on its code, the entry
// named, and the code's message as its cause where nothing else says why.
TFailure EntryFailure(const TPkHeader& Entry, TFailure Failure)
{
    // The code is brought to its zip form first, because the message is looked up from the result.
    // An errno or a cause that is already there is kept as the better explanation.
    Failure.Code = ZipStatus(Failure.Code);
    Failure.File = Entry.Name;
    if (Failure.Errno == 0 && Failure.Cause.isEmpty())
        Failure.Cause = CopyErrorMessage(CopyErrorNumber(Failure.Code));
    return Failure;
}

}  // namespace

// For failures on the disk side: the message names the path in Where, while the record's File
// still names the entry. RaiseEntry is the counterpart for failures of the archive.
void TZipRead::RaiseTarget(
    const TPkHeader& Entry, const char* Pattern, const QString& Where, TFailure Failure)
{
    throw EZipError(TryFormat(Tr(Pattern), {Where}), EntryFailure(Entry, std::move(Failure)));
}

void TZipRead::RaiseEntry(const TPkHeader& Entry, TFailure Failure)
{
    throw EZipError(TryFormat(Tr("Error reading \"%s\" from \"%s\""), {Entry.Name, ZName}),
        EntryFailure(Entry, std::move(Failure)));
}

namespace {

// Name and kind of an entry from its stored bytes (or its Unicode path field's name).
void SetEntryName(TPkHeader& Entry, const QString& UnicodePath = {})
{
    const QString stored = DecodeZipName(Entry.FName, Entry.GpFlag, UnicodePath);
    // The kind is taken from the stored name before cleaning: a trailing slash or the directory
    // bit of the attributes makes a folder, either one being enough.
    Entry.IsDir = stored.endsWith(QLatin1Char('/')) || (Entry.Attr & ZipAttrDirectory);
    Entry.Name = CleanStoredName(stored);
}

// Decrypts the encrypted name fields of Entries on all cores; each worker keys its own
// encryption object, one key derivation per name. False when any name failed.
bool DecryptEntryNames(
    std::vector<TPkHeader>& Entries, const unsigned char* Password, int PasswordLength, int KeyMode)
{
    std::atomic<size_t> next {0};
    std::atomic<bool> failed {false};
    const auto work = [&] {
        TEncryption crypt(QByteArrayView(Password, PasswordLength), KeyMode, 0x1000);
        // The shared counter gives each index to exactly one worker, so workers write to different
        // entries and need no lock. The vector must not change its size meanwhile.
        for (size_t i = next++; i < Entries.size(); i = next++) {
            TPkHeader& entry = Entries[i];
            // An entry may state its own key strength; a value outside 1 to 3 falls back to the
            // archive's mode. It is set anew for each name, as the object was last used for
            // another entry.
            crypt.SetKeyMode(entry.EncMode >= 1 && entry.EncMode <= 3 ? entry.EncMode : KeyMode);
            QBuffer in(&entry.EBuffer);
            QByteArray plain;
            QBuffer out(&plain);
            in.open(QIODevice::ReadOnly);
            out.open(QIODevice::WriteOnly);
            // The decrypted field is a 2-byte little-endian length followed by the name. With 10
            // bytes of plain data the length may be at most 8; a length of 5 takes bytes 2 to 6.
            // The size test stands before Le16, which would otherwise read past the end.
            const bool ok = crypt.DecryptStreamEx(in, &out, entry.EBuffer.size(), false) == orOk
                && plain.size() >= 2
                && Le16(reinterpret_cast<const uchar*>(plain.constData())) <= plain.size() - 2;
            if (ok)
                entry.FName = plain.mid(2, Le16(reinterpret_cast<const uchar*>(plain.constData())));
            else
                failed = true;
        }
    };
    // hardware_concurrency may answer 0 when the number is unknown, hence at least 1. There are no
    // more workers than names.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min(cores, Entries.size());
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread does the first share itself: with one name no thread
    // is created.
    for (size_t i = 1; i < workers; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    return !failed;
}

}  // namespace

// The type of Take is the class's own callback, not the data sink above. The stages come in a
// fixed order: esCount once, then esRead or esNamePending for each header, and after the overlap
// check esNamed for the pending ones under their old index. Any failure throws, possibly after
// entries have been handed out.
void TZipRead::ReadEntries(const TEntrySink& Take, const TGetNumStrProc& Callback)
{
    ClearFileList();
    bod = 0;
    const qint64 size = FStream->size();
    TZipEnd end;
    switch (ReadZipEnd(*FStream, end)) {
    case TZipEndStatus::Ok:
        break;
    case TZipEndStatus::NoEndRecord:
        RaiseRead(cmZipSignature,
            Tr("No end record of a zip archive: not a zip archive, cut short, or its records "
               "disagree"));
    default:
        RaiseRead(cmZipSignature, Tr("The zip64 end records are missing or disagree"));
    }
    const quint64 count = end.Entries;
    // Segment numbers beyond 16 bits are refused here, so the casts to int below keep their value;
    // the directory cannot begin after the segment that holds the end record.
    if (end.ThisDisk > 0xFFFF || end.DirectoryDisk > end.ThisDisk)
        RaiseRead(cmNextSegment);
    if (end.DirectoryOffset > quint64(std::numeric_limits<qint64>::max()))
        RaiseRead(cmRead);
    const quint32 directoryDisk = end.DirectoryDisk;
    const quint64 directoryOffset = end.DirectoryOffset;
    // Must be set before the reader starts: OpenSegment decides by it which number means the
    // archive's own stream.
    FNumSeg = int(end.ThisDisk);
    FCurSeg = FNumSeg;
    FEncNames = false;

    TZipSegmentReader reader(*this);
    if (const int code = reader.Start(int(directoryDisk), qint64(directoryOffset)))
        RaiseRead(code);
    bod = qint64(directoryOffset);
    // A lying count must not reserve memory: entries are at least 46 bytes each.
    const quint64 plausible = std::min<quint64>(count, quint64(size / ZipCentralHeaderSize) + 1);
    // Limited to the size of the stream, since ReadDirectory reserves memory by it.
    FDirectorySize = std::min<quint64>(end.DirectorySize, quint64(size));
    // The count travels in the index argument and serves only to reserve memory. The loop below
    // runs to the recorded count and fails at the first header that is not there.
    Take(qint64(plausible), esCount, TPkHeader());
    std::vector<TPkHeader> encryptedNames;
    std::vector<qint64> encryptedIndex;
    // A read that stopped because a segment could not be opened is told as such; otherwise the
    // directory ended too early.
    const auto fail = [&](int Number) {
        if (reader.SegmentFailed())
            RaiseRead(cmNextSegment);
        RaiseRead(Number, Tr("The central directory is cut short"));
    };
    const auto report = [&](qint64 Index, const TPkHeader& Entry) {
        if (FOnReadDirStatus)
            FOnReadDirStatus(Index, Entry.Name);
        if (Callback)
            Callback(Index, Entry.Name);
    };
    std::vector<TEntryPlace> places;
    // One more for the directory's own extent: a full array would double its memory for it.
    places.reserve(size_t(std::min<quint64>(plausible, quint64(1) << 20)) + 1);
    QByteArray extra;
    QByteArray comment;
    // One record serves every entry, so that reading the directory allocates little.
    TPkHeader entry;
    for (quint64 i = 0; i < count; ++i) {
        uchar h[ZipCentralHeaderSize];
        if (!ReadExact(reader, h, ZipCentralHeaderSize))
            fail(cmRead);
        if (Le32(h) != ZipCentralSignature)
            RaiseRead(cmZipSignature, Tr("The central directory is damaged or cut short"));
        entry.PkVersion = Le16(h + 6);
        entry.GpFlag = Le16(h + 8);
        entry.CompMethod = Le16(h + 10);
        // One entry with another method refuses the whole archive while listing, not just that
        // entry on extraction.
        if (entry.CompMethod != ZipMethodStored && entry.CompMethod != ZipMethodDeflated
            && entry.CompMethod != ZipMethodAes)
            RaiseRead(
                cmUnsupported, Tr("Compression method %1 is not supported").arg(entry.CompMethod));
        entry.TimeStamp = Le32(h + 12);
        entry.CRC = Le32(h + 16);
        const quint32 csize = Le32(h + 20);
        const quint32 usize = Le32(h + 24);
        const int nameLength = Le16(h + 28);
        const int extraLength = Le16(h + 30);
        const int commentLength = Le16(h + 32);
        quint32 disk = Le16(h + 34);
        // Only the low 16 bits of the external attributes are kept, the part that holds the DOS
        // attributes.
        entry.Attr = quint16(Le32(h + 38));
        const quint32 offset = Le32(h + 42);
        entry.CSize = csize;
        entry.USize = usize;
        entry.Offset = offset;
        // Covers the fixed header, name and extra field. The comment is read but not included.
        entry.DirLength = quint32(ZipCentralHeaderSize + nameLength + extraLength);
        // The record is reused, so what the extra field may set has to be cleared first: a plain
        // entry after an AES one would otherwise inherit its strength and version.
        entry.EncMode = 0;
        entry.EncVers = 0;
        entry.EncMeth = 0;
        entry.EBuffer.clear();
        entry.FName.resize(nameLength);
        extra.resize(extraLength);
        comment.resize(commentLength);
        // The comment is not used, but has to be consumed: the reader is sequential and the next
        // header starts right behind it.
        if (!ReadExact(reader, entry.FName.data(), nameLength)
            || !ReadExact(reader, extra.data(), extraLength)
            || !ReadExact(reader, comment.data(), commentLength))
            fail(cmRead);

        QString unicodePath;
        // The zip64 field may replace both sizes, the offset and the segment, so the values from
        // the header are final only after this walk. A field that cannot be parsed makes the whole
        // directory fail.
        const bool wellFormed = WalkExtraField(extra, [&](quint16 Id, QByteArrayView Data) {
            if (Id == Zip64ExtraId)
                return ReadZip64Field(Data, entry.USize, entry.CSize, &entry.Offset, &disk);
            if (Id == ZipAesExtraId) {
                int version = 0;
                int strength = 0;
                if (!ReadZipAesField(Data, version, strength, entry.EncMeth))
                    return false;
                entry.EncVers = quint16(version);
                entry.EncMode = quint16(strength);
            } else if (Id == ZipUnicodePathExtraId) {
                unicodePath = ZipUnicodePath(Data, entry.FName);
            } else if (Id == ZipEncNameExtraId && FEncrypt
                && (entry.GpFlag & ZipFlagEncryptedNames)) {
                // Without a password this stays empty and the entry keeps the name stored in its
                // header; FEncNames is set below all the same.
                entry.EBuffer = Data.toByteArray();
            }
            return true;
        });
        if (!wellFormed)
            fail(cmRead);
        entry.Segment = disk;
        entry.Zip64 = entry.Offset >= Zip4GiB || entry.CSize >= Zip4GiB || entry.USize >= Zip4GiB;
        // The place is noted for the overlap check. The last value tells whether the sizes need 8
        // bytes; a large offset alone does not count for that, though it does for Zip64.
        places.push_back({entry.Offset, entry.CSize, disk, quint32(i), entry.GpFlag,
            entry.CSize >= Zip4GiB || entry.USize >= Zip4GiB});
        if (entry.GpFlag & ZipFlagEncryptedNames)
            FEncNames = true;
        if (!entry.EBuffer.isEmpty()) {
            // Named once every encrypted name is decrypted, all of them side by side.
            entry.Name.clear();
            entry.IsDir = false;
            // Handed out without a name so that the index exists already; the copy kept here comes
            // back with its name as esNamed.
            Take(qint64(i), esNamePending, entry);
            encryptedIndex.push_back(qint64(i));
            encryptedNames.push_back(entry);
        } else {
            SetEntryName(entry, unicodePath);
            report(qint64(i), entry);
            Take(qint64(i), esRead, entry);
        }
    }
    // Before any entry is restored: a zip bomb is refused as a whole.
    CheckEntryExtents(places, directoryDisk, qint64(directoryOffset));
    if (encryptedNames.empty())
        return;
    const bool named =
        DecryptEntryNames(encryptedNames, FPassword.data(), FPasswordLength, FKeyMode);
    // Names that did decrypt are handed out before the failure below is raised, so a caller may
    // hold a full list when the exception arrives.
    for (size_t k = 0; k < encryptedNames.size(); ++k) {
        SetEntryName(encryptedNames[k]);
        report(encryptedIndex[k], encryptedNames[k]);
        Take(encryptedIndex[k], esNamed, encryptedNames[k]);
    }
    // One name that did not decrypt fails the whole directory, whatever the others did.
    if (!named)
        RaiseRead(cmDecrypt);
}

// Turns each place into the range its local header, data and descriptor occupy, and refuses the
// archive when two ranges overlap or one reaches into the directory. Places is used up in the
// process. Segment numbers become positions in one long sequence, so entries that cross a segment
// border need no special case.
void TZipRead::CheckEntryExtents(
    std::vector<TEntryPlace>& Places, quint32 DirectoryDisk, qint64 DirectoryOffset)
{
    if (Places.empty())
        return;
    // The segments as one sequence of bytes, as far as they can be opened: an entry may run
    // on into the next segment. Entries in a segment that cannot be opened fail on their own.
    std::vector<qint64> starts {0};
    for (int n = 0; n <= FNumSeg; ++n) {
        std::unique_ptr<QIODevice> holder;
        const QIODevice* segment = OpenSegment(n, holder);
        if (!segment)
            break;
        // Holds the start of each segment and, last, the end of the final one: sizes 100, 100 and
        // 50 give 0, 100, 200, 250 and known is 3. The loop stops at the first segment that cannot
        // be opened, since the starts after it are not known.
        starts.push_back(starts.back() + segment->size());
    }
    const size_t known = starts.size() - 1;
    std::unique_ptr<QIODevice> holder;
    QIODevice* device = nullptr;
    // known is no valid segment number here, so the first read opens its segment.
    size_t current = known;
    // The headers are read in order: a block read once serves the headers of small entries
    // that follow each other, a look per header would cost more than the directory.
    constexpr qint64 BlockSize = 8192;
    QByteArray block;
    qint64 blockAt = -1;
    // Copies from the cached block and refills it when the position lies outside. The loop lets a
    // header that straddles a segment border be put together from two blocks. False means past the
    // known end or not readable.
    const auto readAt = [&](qint64 Position, char* Data, qint64 Count) {
        while (Count > 0) {
            if (blockAt >= 0 && Position >= blockAt && Position < blockAt + block.size()) {
                const qint64 chunk = std::min(Count, blockAt + block.size() - Position);
                std::memcpy(Data, block.constData() + (Position - blockAt), size_t(chunk));
                Position += chunk;
                Data += chunk;
                Count -= chunk;
                continue;
            }
            // Finds the segment by its end: with starts 0, 100, 200, 250, position 150 gives n =
            // 2, so segment 1 at offset 50. Position 250 gives n = 4, which is above known and
            // ends the read.
            const size_t n =
                size_t(std::upper_bound(starts.begin(), starts.end(), Position) - starts.begin());
            if (n == 0 || n > known)
                return false;
            if (n - 1 != current) {
                holder.reset();
                current = n - 1;
                device = OpenSegment(int(current), holder);
            }
            // The block stops at the segment's end. Position lies before that end, so it has at
            // least one byte and the loop moves on.
            block.resize(std::min(std::max(Count, BlockSize), starts[n] - Position));
            // Marked invalid before the read, so that a failed one leaves no half-filled block
            // that a later call would take for good.
            blockAt = -1;
            if (!device || !ReadAt(*device, Position - starts[n - 1], block.data(), block.size()))
                return false;
            blockAt = Position;
        }
        return true;
    };
    // In the archive's order, so that reading the headers moves forward. Each place then
    // becomes its entry's extent, in the same array: archives hold hundreds of thousands.
    std::sort(Places.begin(), Places.end(), [](const TEntryPlace& A, const TEntryPlace& B) {
        return A.Segment != B.Segment ? A.Segment < B.Segment : A.Offset < B.Offset;
    });
    // Marks the directory's own range among the entries. As the largest value it also sorts behind
    // an entry that starts at the same position.
    constexpr quint32 DirectoryIndex = std::numeric_limits<quint32>::max();
    size_t extents = 0;
    for (const TEntryPlace& place : Places) {
        // Such places are left out of the comparison and not refused here. The offset is tested
        // against the room left, so that the sum below cannot overflow.
        if (place.Segment >= known || place.Offset < 0 || place.CSize < 0
            || place.Offset > std::numeric_limits<qint64>::max() - starts[place.Segment])
            continue;
        const qint64 start = starts[place.Segment] + place.Offset;
        uchar h[ZipLocalHeaderSize];
        // No local header there: the entry fails on its own when it is restored.
        if (!readAt(start, reinterpret_cast<char*>(h), ZipLocalHeaderSize)
            || Le32(h) != ZipLocalSignature)
            continue;
        // The lengths come from the local header: its extra field may differ from the one in the
        // directory, and the data start after the local one.
        const int nameLength = Le16(h + 26);
        const int extraLength = Le16(h + 28);
        qint64 end = start + ZipLocalHeaderSize + nameLength + extraLength;
        // Stops at the largest value instead of wrapping to a negative end, which would look like
        // an entry that overlaps nothing.
        if (place.CSize > std::numeric_limits<qint64>::max() - end)
            end = std::numeric_limits<qint64>::max();
        else
            end += place.CSize;
        if (place.Flag & ZipFlagDataDescriptor) {
            // CRC and both sizes, after a signature where the writer put one. Sizes of 8 bytes
            // are counted only where 4 cannot hold them: writers differ where a local zip64
            // field is there and the sizes are small, and a sound archive must not be refused
            // for bytes that may not be there.
            qint64 descriptor = place.Wide ? 20 : 12;
            // With the signature the descriptor takes 16 or 24 bytes instead of 12 or 20. If these
            // four bytes cannot be read, none are added.
            uchar mark[4];
            if (readAt(end, reinterpret_cast<char*>(mark), 4)
                && Le32(mark) == ZipDescriptorSignature)
                descriptor += 4;
            end = end > std::numeric_limits<qint64>::max() - descriptor
                ? std::numeric_limits<qint64>::max()
                : end + descriptor;
        }
        // extents never runs ahead of the loop, so this slot is the current place or one already
        // dealt with. From here on Offset is the start and CSize the end in the joined sequence,
        // no longer a size.
        TEntryPlace& extent = Places[extents++];
        extent.Index = place.Index;
        extent.Offset = start;
        extent.CSize = end;
    }
    Places.resize(extents);
    // The directory's range goes to the end of the known segments and so includes the end records.
    // If its segment could not be reached, the entries are compared among themselves only.
    if (DirectoryDisk < known)
        Places.push_back(
            {starts[DirectoryDisk] + DirectoryOffset, starts[known], 0, DirectoryIndex});
    std::sort(Places.begin(), Places.end(), [](const TEntryPlace& A, const TEntryPlace& B) {
        return A.Offset != B.Offset ? A.Offset < B.Offset : A.Index < B.Index;
    });
    // The extent that reaches farthest so far, against the next one's start.
    size_t reach = 0;
    for (size_t k = 1; k < Places.size(); ++k) {
        const TEntryPlace& next = Places[k];
        // Ranges may touch but not overlap: 0 to 100 followed by 100 to 150 passes, followed by 99
        // to 150 it is refused.
        if (next.Offset < Places[reach].CSize) {
            // Widened to 64 bits so that adding 1 for the message, which counts entries from 1,
            // cannot wrap. The smaller of the two is the entry when the other is the directory's
            // mark.
            const qint64 a = Places[reach].Index;
            const qint64 b = next.Index;
            RaiseRead(cmCorrupt,
                a == DirectoryIndex || b == DirectoryIndex
                    ? Tr("The data of entry %1 run into the central directory: the archive is "
                         "refused as a zip bomb")
                          .arg(std::min(a, b) + 1)
                    : Tr("Entries %1 and %2 share their data: the archive is refused as a zip "
                         "bomb")
                          .arg(std::min(a, b) + 1)
                          .arg(std::max(a, b) + 1));
        }
        if (next.CSize > Places[reach].CSize)
            reach = k;
    }
}

void TZipRead::ReadDirectory(const TGetNumStrProc& Callback)
{
    ReadEntries(
        [this](qint64 Index, TEntryStage Stage, const TPkHeader& Entry) {
            if (Stage != esCount) {
                // An encrypted entry arrives twice, first nameless and then named, and the second
                // record replaces the first under the same index.
                KeepEntry(size_t(Index), Entry);
                return;
            }
            // Pages reserved and never touched cost nothing: the names take at most what
            // the directory's headers leave, up to a bound against lying records.
            FDirectory.reserve(size_t(std::min<qint64>(Index, qint64(1) << 20)));
            // What the fixed headers do not use is at most names, extra fields and comments: a
            // directory of 10000 bytes with 100 entries leaves 10000 - 4600 = 5400 bytes to
            // reserve.
            const quint64 headers = quint64(Index) * ZipCentralHeaderSize;
            FNames.reserve(size_t(std::min<quint64>(
                FDirectorySize > headers ? FDirectorySize - headers : 0, quint64(1) << 30)));
        },
        Callback);
}

// Visits the entries in order without keeping a directory. Visits begin while the headers are
// still being read, before the overlap check, so the archive counts as accepted only when this
// returns without an exception.
void TZipRead::ScanDirectory(const TEntryVisit& Visit, const TGetNumStrProc& Callback)
{
    // After the first entry whose name waits for its decryption, the entries wait with it, so
    // that they are visited in their order.
    std::vector<std::pair<qint64, TPkHeader>> waiting;
    size_t named = 0;
    ReadEntries(
        [&](qint64 Index, TEntryStage Stage, const TPkHeader& Entry) {
            switch (Stage) {
            case esNamed:
                // The names come in ascending index order, so the cursor only moves forward and
                // the whole pass stays linear. With entry 1 encrypted out of three, entry 0 is
                // visited at once, 1 and 2 wait, and 1 is filled in here.
                while (named < waiting.size() && waiting[named].first != Index)
                    ++named;
                if (named < waiting.size())
                    waiting[named].second = Entry;
                break;
            case esCount:
                break;
            case esNamePending:
                waiting.emplace_back(Index, Entry);
                break;
            case esRead:
                if (waiting.empty())
                    Visit(int(Index), Entry);
                else
                    waiting.emplace_back(Index, Entry);
                break;
            }
        },
        Callback);
    ClearFileList();
    for (const auto& [index, entry] : waiting)
        Visit(int(index), entry);
}

void TZip::ClearDirectory()
{
    FDirectory = {};
    FNames = {};
}

// Packs an entry into a fixed record and appends its names to one shared byte store. The stored
// bytes come first, followed by the cleaned name unless both are the same; the flags tell
// CleanName which form it finds. KeepEntry and CleanName must be changed together.
void TZip::KeepEntry(size_t Index, const TPkHeader& Entry)
{
    TDirEntry kept;
    kept.Offset = Entry.Offset;
    kept.CSize = Entry.CSize;
    kept.USize = Entry.USize;
    kept.TimeStamp = Entry.TimeStamp;
    kept.CRC = Entry.CRC;
    kept.Segment = Entry.Segment;
    kept.DirLength = Entry.DirLength;
    kept.PkVersion = Entry.PkVersion;
    kept.GpFlag = Entry.GpFlag;
    kept.Attr = Entry.Attr;
    kept.CompMethod = Entry.CompMethod;
    kept.EncMeth = Entry.EncMeth;
    kept.EncMode = quint8(Entry.EncMode);
    kept.EncVers = quint8(Entry.EncVers);
    kept.Flags = (Entry.IsDir ? dfIsDir : 0) | (Entry.Zip64 ? dfZip64 : 0);
    // Names of up to 65535 bytes are stored; a decrypted one is cut there the same way.
    const qsizetype storedLength = std::min<qsizetype>(Entry.FName.size(), 0xFFFF);
    kept.StoredLength = quint16(storedLength);
    // Noted before the bytes are appended, as it is the position where they will start. The bytes
    // of a replaced record stay in the store unused.
    kept.NameAt = FNames.size();
    FNames.insert(FNames.end(), Entry.FName.constData(), Entry.FName.constData() + storedLength);
    const QByteArrayView stored(Entry.FName.constData(), storedLength);
    // A name that was cut no longer stands for the cleaned one, even if the remaining bytes look
    // alike, so both are then kept.
    const bool whole = storedLength == Entry.FName.size();
    // Most names are plain ASCII and clean already: compared without converting them.
    const bool ascii =
        std::all_of(stored.begin(), stored.end(), [](char c) { return uchar(c) < 0x80; });
    if (whole && ascii && QLatin1StringView(stored) == Entry.Name) {
        kept.Flags |= dfCleanIsStored;
    } else if (const QByteArray clean = Entry.Name.toUtf8(); whole && clean == stored) {
        kept.Flags |= dfCleanIsStored;
    } else if (QString::fromUtf8(clean) == Entry.Name) {
        // Used when the name comes back unchanged from UTF-8, which is tested by converting it
        // there and back.
        kept.CleanLength = quint32(clean.size());
        FNames.insert(FNames.end(), clean.constData(), clean.constData() + clean.size());
    } else {
        // A name with an unpaired surrogate does not survive UTF-8, so its UTF-16 units are stored
        // as they are: 5 units take 10 bytes, and CleanLength counts bytes.
        kept.Flags |= dfCleanWide;
        const auto* wide = reinterpret_cast<const char*>(Entry.Name.constData());
        kept.CleanLength = quint32(Entry.Name.size() * qsizetype(sizeof(QChar)));
        FNames.insert(FNames.end(), wide, wide + kept.CleanLength);
    }
    // An index in use is replaced, another one is appended whatever its value. New entries
    // therefore have to arrive in order and without gaps, as ReadEntries delivers them.
    if (Index < FDirectory.size())
        FDirectory[Index] = kept;
    else
        FDirectory.push_back(kept);
}

QString TZip::CleanName(const TDirEntry& Kept) const
{
    const char* stored = FNames.data() + Kept.NameAt;
    if (Kept.Flags & dfCleanIsStored)
        return QString::fromUtf8(stored, Kept.StoredLength);
    const char* clean = stored + Kept.StoredLength;
    if (Kept.Flags & dfCleanWide) {
        QString name(qsizetype(Kept.CleanLength / sizeof(QChar)), Qt::Uninitialized);
        // Copied bytewise because the units start wherever the stored name ended, which may be an
        // odd address.
        std::memcpy(name.data(), clean, Kept.CleanLength);
        return name;
    }
    return QString::fromUtf8(clean, qsizetype(Kept.CleanLength));
}

// Rebuilds the full record on request. The encrypted form of a name is not kept, so EBuffer is
// empty in the result, and FName holds at most 65535 bytes.
TPkHeader TZip::MakeEntry(const TDirEntry& Kept) const
{
    TPkHeader entry;
    entry.FName = QByteArray(FNames.data() + Kept.NameAt, Kept.StoredLength);
    entry.Name = CleanName(Kept);
    entry.TimeStamp = Kept.TimeStamp;
    entry.CRC = Kept.CRC;
    entry.PkVersion = Kept.PkVersion;
    entry.GpFlag = Kept.GpFlag;
    entry.Attr = Kept.Attr;
    entry.CompMethod = Kept.CompMethod;
    entry.DirLength = Kept.DirLength;
    entry.Segment = Kept.Segment;
    entry.EncMode = Kept.EncMode;
    entry.EncVers = Kept.EncVers;
    entry.EncMeth = Kept.EncMeth;
    entry.Offset = Kept.Offset;
    entry.CSize = Kept.CSize;
    entry.USize = Kept.USize;
    entry.IsDir = Kept.Flags & dfIsDir;
    entry.Zip64 = Kept.Flags & dfZip64;
    return entry;
}

// An index out of range gives an empty record instead of an exception; the two queries below
// likewise answer with an empty name and false.
TPkHeader TZipRead::Entry(int Index) const
{
    return Index >= 0 && Index < Count() ? MakeEntry(FDirectory[size_t(Index)]) : TPkHeader();
}

QString TZipRead::Filename(int Index) const
{
    return Index >= 0 && Index < Count() ? CleanName(FDirectory[size_t(Index)]) : QString();
}

bool TZipRead::IsEncrypted(int Index) const
{
    return Index >= 0 && Index < Count() && (FDirectory[size_t(Index)].GpFlag & ZipFlagEncrypted);
}

// Reads one entry's data from Source, which must stand right behind the local header. Sizes,
// method and CRC come from Entry. Success needs three things: the source supplies its bytes, the
// sink's Finish accepts stream end and length, and the CRC or the AES code agrees. Cause is
// written only where there is something to add to the status.
CopyErrorCode ReadZipEntryData(QIODevice& Source, QIODevice* Dest, const TPkHeader& Entry,
    TEncryption* Crypt, const TWriteHooks& Hooks, QIODevice* Compare, QString* Cause)
{
    const auto fail = [Cause](CopyErrorCode Status, const QString& Text) {
        if (Cause)
            *Cause = Text;
        return Status;
    };
    const bool encrypted = Entry.IsEncrypted();
    quint16 method = Entry.CompMethod;
    // The encryption flag and the AES method have to go together; either one without the other is
    // refused.
    if (encrypted != (method == ZipMethodAes))
        return fail(ceActZip | ceZipMethod,
            encrypted ? Tr("Encrypted with a method other than AES, which is not supported")
                      : Tr("Unsupported compression method"));
    // For an AES entry the directory's method merely says that it is encrypted; how the data were
    // packed stands in the AES extra field.
    if (encrypted)
        method = Entry.EncMeth;
    if (method != ZipMethodStored && method != ZipMethodDeflated)
        return fail(ceActZip | ceZipMethod, Tr("Unsupported compression method"));
    if (Entry.CSize < 0 || Entry.USize < 0)
        return fail(ceActZip | ceReadFailed, {});
    // Found before a byte is read: files of different length cannot be equal, and a longer
    // reference would otherwise pass once the entry's data were used up.
    if (Compare && Compare->size() != Entry.USize)
        return ceActZip | ceSizeMismatch;
    const int bufSize = Hooks.BufSize > 0 ? Hooks.BufSize : 0x80000;
    TEntrySink sink(method == ZipMethodDeflated, Dest, Compare, Entry.USize, bufSize);
    const auto progress = [&](TFileAction Action, qint64 Count) {
        if (Hooks.OnProgress)
            Hooks.OnProgress(Action, Count, Hooks.SpeedLimit);
    };
    const auto sinkFailure = [&] { return fail(sink.Status(), sink.Cause()); };
    if (!encrypted) {
        progress(acUnCompress, -Entry.USize);
        // Stored data are read by their plain size, deflated data by their packed size.
        qint64 remaining = method == ZipMethodDeflated ? Entry.CSize : Entry.USize;
        // Small entries get a buffer of their own size, and an empty one a single byte. For an
        // empty stored entry the loop does not run and the checks at the end still decide.
        QByteArray buffer(
            int(std::min<qint64>(bufSize, std::max<qint64>(remaining, 1))), Qt::Uninitialized);
        qint64 done = 0;
        while (remaining > 0) {
            // The gate is passed before each block and the cancel asked after it, so a paused run
            // has to be released before it can notice a cancel.
            if (Hooks.Pause)
                Hooks.Pause->wait();
            const qint64 chunk = std::min<qint64>(remaining, buffer.size());
            if (!ReadExact(Source, buffer.data(), chunk))
                return fail(
                    ceActZip | ceReadFailed, Tr("The archive ends inside the entry's data"));
            if (sink.write(buffer.constData(), chunk) != chunk)
                return sink.Status() ? sinkFailure() : ceActZip | ceReadFailed;
            remaining -= chunk;
            done += chunk;
            progress(acUnCompress, done);
            if (Hooks.Cancel && Hooks.Cancel())
                return ceActZip | ceUserBreak;
        }
    } else {
        if (!Crypt)
            return fail(ceActZip | ceDecryptFailed, NoPasswordText());
        progress(acDecrypt, -Entry.CSize);
        // A sequential source has no position to return to, which -1 tells the damage test below.
        // The segment reader is such a source.
        const qint64 start = Source.isSequential() ? -1 : Source.pos();
        const TOpResult result =
            Crypt->DecryptStreamEx(Source, &sink, Entry.CSize, Hooks.SpeedLimit, Hooks.Cancel);
        // Asked before the decryption's own result: when the sink refuses data the decryption
        // fails as well, and the sink knows the real reason, such as a full disk.
        if (sink.Status())
            return sinkFailure();
        if (result == orUserBreak)
            return ceActZip | ceUserBreak;
        // Nothing is decrypted when the password's verifier does not match: data that came
        // through, or a verifier that matches, mean damage, and no other password would help.
        if (result != orOk) {
            if (sink.Received() > 0 || EncryptedStreamDamaged(*Crypt, Source, start, Entry.CSize))
                return fail(ceActZip | ceCorrupt, DamagedEncryptedText());
            return fail(ceActZip | ceDecryptFailed, Tr("Wrong password"));
        }
    }
    if (sink.Finish())
        return sinkFailure();
    // AES version 2 stores no CRC: its code has vouched for the data.
    if ((!encrypted || Entry.EncVers == ZipAesVersion1) && sink.Crc() != Entry.CRC)
        return fail(ceActZip | ceReadFailed, Tr("Damaged data: the CRC does not match"));
    return 0;
}

// Runs one entry on a worker and waits for it. Exactly one use is made of the data: compared when
// Compare is given, otherwise sent to Dest. Failures come back as a record without a file name;
// the callers choose the message and throw.
TFailure TZipRead::RunEntry(
    const TPkHeader& Entry, QIODevice* Dest, QIODevice* Compare, TEncryption* Crypt)
{
    FCancel = false;
    TZipSegmentReader reader(*this);
    TZipFileInfo local;
    // The segment is limited before the cast, so that a large number cannot become a negative int;
    // numbers beyond the last segment are refused by OpenSegment.
    const int start = reader.Start(int(std::min<quint32>(Entry.Segment, 0xFFFF)), Entry.Offset);
    // Reading the local header moves the reader to the start of the data. Its values are not used
    // further: the worker gets the directory's entry, which has sizes and CRC even where the local
    // header leaves them open.
    if (start != 0 || !ReadZipLocalHeader(reader, local)) {
        const int number = start ? start : reader.SegmentFailed() ? cmNextSegment : cmRead;
        return {ZipStatus(number), 0, Tr("The entry's local header cannot be read")};
    }
    if (Crypt && Entry.EncMode >= 1 && Entry.EncMode <= 3)
        Crypt->SetKeyMode(Entry.EncMode);
    // The entry runs on a worker while this thread keeps the window's messages flowing.
    std::unique_ptr<TZipReadThread> thread;
    if (Compare)
        thread = std::make_unique<TZipCompareThread>(reader, Compare, Crypt, Entry, false, false,
            FBufferSize, QThread::NormalPriority, FOnProgress);
    else
        thread = std::make_unique<TZipReadThread>(reader, Dest, Crypt, Entry, false, false,
            FBufferSize, QThread::NormalPriority, FOnProgress);
    // Lets Cancel reach the worker while the wait below handles the window's events; cleared again
    // once the worker is gone.
    ZipThread = thread.get();
    thread->Start();
    WaitForWorker(*thread);
    TFailure failure = thread->Failure();
    failure.File.clear();
    thread.reset();
    ZipThread = nullptr;
    // The worker took the encryption object's progress and pause gate for its run.
    if (FEncryption) {
        FEncryption->SetOnProgress(FOnProgress);
        FEncryption->SetEvent(nullptr);
    }
    // To the worker a missing segment looks like data that ended early, so the code is corrected
    // here, where the reader can be asked.
    if (failure.Code && reader.SegmentFailed())
        failure.Code = ZipStatus(cmNextSegment);
    return failure;
}

void TZipRead::ExtractToFile(
    const TPkHeader& pkHeader, const QString& DestFilename, bool ResetArchiveBit)
{
    quint32 attributes = pkHeader.Attr;
    if (ResetArchiveBit)
        attributes &= ~FILE_ATTRIBUTE_ARCHIVE;
    if (pkHeader.IsDir) {
        QString failedAt;
        if (const int code = MakeEntryFolders(DestFilename, failedAt))
            RaiseTarget(pkHeader, "Error creating directory \"%s\"", failedAt, {cmCreate, code});
        // The folder exists by now, so a time that cannot be set is raised as a timestamp warning,
        // not as a failure to create it.
        if (SetFileDosTime(DestFilename, pkHeader.TimeStamp) != 0)
            throw EZipError(ArchiveText("Error setting timestamps of \"%s\"", DestFilename),
                {ceActZip | ceTimestampWarning, platform::lastError()});
        return;
    }
    // Unnamed until it is complete: a long name needs no longer one beside it, and a run
    // that is killed leaves nothing behind.
    platform::AtomicFile file;
    if (const int code = file.create(DestFilename, platform::AtomicFile::Links::Replace,
            platform::AtomicFile::Temporary::Unnamed))
        RaiseTarget(pkHeader, "Error creating \"%s\"", DestFilename, {cmCreate, code});

    TFailure failure;
    {
        TFdWriter writer(file.fd());
        failure = RunEntry(pkHeader, &writer, nullptr, FEncryption.get());
    }
    // The mode first: the attributes change it further.
    if (failure.Code == 0)
        if (const int code = file.applyMode(platform::AtomicFile::Mode::KeepOrDefault))
            failure = {ceActZip | ceWriteFailed, code};
    if (failure.Code != 0) {
        const int number = CopyErrorNumber(failure.Code);
        // Tells the caller whether the target or the archive failed. The worker's number decides,
        // as both kinds of failure come out of the same run.
        FErrorFlag = number == cmWrite || number == cmDiskSpace;
        // The target's failures are told as such, not blamed on the archive.
        if (FErrorFlag)
            RaiseTarget(pkHeader, "Error writing \"%s\"", DestFilename, std::move(failure));
        RaiseEntry(pkHeader, std::move(failure));
    }
    // Times and attributes go on before the rename, so the target never shows wrong ones.
    const bool timeValid = IsValidDosDateTime(pkHeader.TimeStamp);
    // An invalid DOS time does not stop the extraction: the file is committed without a set time,
    // and the error is kept for the end.
    const int timeError = timeValid ? 0 : EINVAL;
    const int attrError =
        WriteNewFileAttributes(file.fd(), file.appliedMode(), file.target(), attributes);
    platform::AtomicFile::Commit commit;
    if (timeValid)
        commit.writeTime = std::timespec {DosTimeToUnixTime(pkHeader.TimeStamp), 0};
    if (const int code = file.commit(commit)) {
        // A failed rename means that the data were written but could not take the target's name,
        // so it gets its own number and does not count as a write failure.
        const bool renaming = file.failedStep() == platform::AtomicFile::Step::Rename;
        FErrorFlag = !renaming;
        RaiseTarget(pkHeader, "Error writing \"%s\"", DestFilename,
            {renaming ? cmRename : (platform::isDiskFull(code) ? cmDiskSpace : cmWrite), code});
    }
    // From here on the file is complete and has its name: these exceptions are warnings about it.
    // If both went wrong, the time's is the one reported.
    if (timeError != 0)
        throw EZipError(ArchiveText("Error setting timestamps of \"%s\"", DestFilename),
            {ceActZip | ceTimestampWarning, timeError});
    if (attrError != 0)
        throw EZipError(ArchiveText("Error setting attributes of \"%s\"", DestFilename),
            {ceActZip | ceAttrWarning, attrError});
}

void TZipRead::ExtractToFile(int Index, const QString& DestFilename, bool ResetArchiveBit)
{
    // Without a directory, whether empty or not read yet, nothing happens; a wrong index into an
    // existing one raises.
    if (FDirectory.empty())
        return;
    if (Index < 0 || Index >= Count())
        RaiseRead(cmRead);
    const TPkHeader entry = Entry(Index);
    if (entry.IsEncrypted() && !FEncryption)
        RaiseEntry(entry, {cmDecrypt, 0, NoPasswordText()});
    ExtractToFile(entry, DestFilename, ResetArchiveBit);
}

bool ZipEntryDestination(const QString& Folder, const QString& Name, QString& Dest)
{
    Dest.clear();
    // The name has to be in its cleaned form already. Cleaning it here instead would restore it
    // under a name the caller did not see.
    if (Name.isEmpty() || CleanStoredName(Name) != Name)
        return false;
    QString path = Folder;
    // "/home/a//" becomes "/home/a"; a lone "/" is kept.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Checks each step on the way, without following links: for folder "/r" and name "a/b" these
    // are "/r/a" and "/r/a/b". The folder itself was chosen by the caller and may be a link. Parts
    // that do not exist yet are passed over, as they will be created.
    for (const QString& part : Name.split(QLatin1Char('/'))) {
        path += QLatin1Char('/') + part;
        platform::FileStatus status;
        if (platform::statFile(path, false, status) != 0)
            continue;
        // A link on the way could lead anywhere.
        if (status.isSymLink())
            return false;
    }
    // Set only on success; after a refusal Dest is empty.
    Dest = path;
    return true;
}

int MakeEntryFolders(const QString& Folder, QString& FailedAt)
{
    FailedAt.clear();
    // Up to the nearest folder that is there, then down again making the missing ones.
    QStringList missing;
    QString path = QDir::cleanPath(Folder);
    platform::FileStatus status;
    bool found = false;
    while (!(found = platform::statFile(path, true, status) == 0)) {
        missing.prepend(path);
        // At the root the parent is the path itself, which ends the climb. For "/r/a/b" with only
        // "/r" present, missing becomes "/r/a", "/r/a/b", in the order they have to be made.
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    // Something that is no folder stands in the way; reported with its own path, so that the
    // message names the obstacle and not the whole target.
    if (found && !status.isDirectory()) {
        FailedAt = path;
        return ENOTDIR;
    }
    for (const QString& folder : std::as_const(missing)) {
        const int code = platform::makeFolder(folder, 0777);
        // Someone else may have made the folder since the look above, for example a second
        // extraction. That is as good as having made it, provided it is a folder.
        if (code == EEXIST && platform::statFile(folder, true, status) == 0 && status.isDirectory())
            continue;
        if (code != 0) {
            FailedAt = folder;
            return code;
        }
    }
    return 0;
}

void TZipRead::ExtractToFolder(int Index, const QString& Folder, bool ResetArchiveBit)
{
    if (FDirectory.empty())
        return;
    if (Index < 0 || Index >= Count())
        RaiseRead(cmRead);
    const TPkHeader entry = Entry(Index);
    // The target folder is there already.
    if (NamesTargetFolder(entry))
        return;
    QString dest;
    if (!ZipEntryDestination(Folder, entry.Name, dest))
        RaiseEntry(entry,
            {cmZipExtract, 0,
                entry.Name.isEmpty()
                    ? Tr("No name is left that could be restored inside the target folder")
                    : Tr("A symbolic link on the way could lead outside the target folder")});
    // Tested before folders are made, so that a missing password leaves no empty ones behind.
    if (entry.IsEncrypted() && !FEncryption)
        RaiseEntry(entry, {cmDecrypt, 0, NoPasswordText()});
    QString failedAt;
    // A folder entry makes its own path in ExtractToFile, parents included; a file needs its
    // parent there before the temporary file can be created.
    if (!entry.IsDir)
        if (const int code = MakeEntryFolders(QFileInfo(dest).absolutePath(), failedAt))
            RaiseTarget(entry, "Error creating directory \"%s\"", failedAt, {cmCreate, code});
    ExtractToFile(entry, dest, ResetArchiveBit);
}

bool TZipRead::ExtractToStream(const QString& Filename, QIODevice& sDest)
{
    // Two passes, so that an exact match anywhere wins over an earlier name that differs only in
    // case. Within a pass the first match counts.
    int found = -1;
    for (int i = 0; i < Count() && found < 0; ++i)
        if (CleanName(FDirectory[size_t(i)]) == Filename)
            found = i;
    for (int i = 0; i < Count() && found < 0; ++i)
        if (CleanName(FDirectory[size_t(i)]).compare(Filename, Qt::CaseInsensitive) == 0)
            found = i;
    if (found < 0)
        return false;
    const TPkHeader entry = Entry(found);
    // No encryption object is handed over, so an encrypted entry ends in an error here.
    TFailure failure = RunEntry(entry, &sDest, nullptr, nullptr);
    // Rewound before the failure is looked at: the caller finds the stream at its start in either
    // case, after a failure with whatever was written so far.
    sDest.seek(0);
    if (failure.Code != 0)
        throw EZipError(TryFormat(Tr("Error extracting \"%s\" from \"%s\""), {entry.Name, ZName}),
            EntryFailure(entry, std::move(failure)));
    return true;
}

void TZipRead::CompareToFile(const TPkHeader& pkHeader, const QString& RefFilename)
{
    const auto raise = [&](TFailure Failure) {
        // True when the comparison itself failed, false when something kept it from being made.
        // The record's File names the reference here, not the entry.
        FErrorFlag = CopyErrorNumber(Failure.Code) == cmVerify;
        Failure.Code = ZipStatus(Failure.Code);
        Failure.File = RefFilename;
        throw EZipError(TryFormat(Tr("Error comparing file from \"%s\" to \"%s\""),
                            {ZName, QFileInfo(RefFilename).fileName()}),
            std::move(Failure));
    };
    platform::FileStatus status;
    if (const int code = platform::statFile(RefFilename, true, status))
        raise({cmNotFound, code});
    // A folder has no data to compare; that the path exists is enough.
    if (pkHeader.IsDir)
        return;
    TZipStream reference;
    if (const int code = reference.OpenArchive(RefFilename))
        raise({cmCreate, code});
    if (TFailure failure = RunEntry(pkHeader, nullptr, &reference, FEncryption.get()); failure.Code)
        raise(std::move(failure));
}

void TZipRead::CompareToFile(int Index, const QString& RefFilename)
{
    // A wrong index is passed over silently here, unlike in ExtractToFile.
    if (Index < 0 || Index >= Count())
        return;
    const TPkHeader entry = Entry(Index);
    if (entry.IsEncrypted() && !FEncryption)
        RaiseEntry(entry, {cmDecrypt, 0, NoPasswordText()});
    CompareToFile(entry, RefFilename);
}

// Restores into a named file. ZStream is borrowed and must stand at the entry's data, behind the
// local header; AZipInfo is copied, so the caller's record may go.
TZipReadThread::TZipReadThread(QIODevice& ZStream, const QString& AFileName,
    TEncryption* AEncryption, const TPkHeader& AZipInfo, bool ASuspend, bool ASpeedLimit,
    int ABufSize, QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TUnZipThread(QString(), AFileName, AEncryption, ASuspend, ABufSize, APriority),
      FZStream(ZStream), FZipInfo(AZipInfo), FSpeedLimit(ASpeedLimit)
{
    FErrFlag = ceActZip;
    SetOnProgress(std::move(AOnProgress));
    SetEncryption(AEncryption);
}

TZipReadThread::TZipReadThread(QIODevice& ZStream, QIODevice* ADest, TEncryption* AEncryption,
    const TPkHeader& AZipInfo, bool ASuspend, bool ASpeedLimit, int ABufSize,
    QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TUnZipThread(QString(), QString(), AEncryption, ASuspend, ABufSize, APriority),
      FZStream(ZStream), FDestStream(ADest), FZipInfo(AZipInfo), FSpeedLimit(ASpeedLimit)
{
    FErrFlag = ceActZip;
    SetOnProgress(std::move(AOnProgress));
    SetEncryption(AEncryption);
}

// For a stream with no directory at hand: RdLocalHeader makes RunData take the entry's values from
// the local header. There is no encryption object, so encrypted entries fail.
TZipReadThread::TZipReadThread(QIODevice& ZStream, QIODevice* ADest, bool ASuspend,
    bool ASpeedLimit, int ABufSize, QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TUnZipThread(QString(), QString(), nullptr, ASuspend, ABufSize, APriority), FZStream(ZStream),
      FDestStream(ADest), RdLocalHeader(true), FSpeedLimit(ASpeedLimit)
{
    FErrFlag = ceActZip;
    SetOnProgress(std::move(AOnProgress));
}

// Shared by extraction, which passes Dest, and comparison, which passes Reference. It ties the
// thread's progress, cancel and pause to the hooks of ReadZipEntryData and turns the result into
// the thread's own error fields.
CopyErrorCode TZipReadThread::RunData(QIODevice* Dest, QIODevice* Reference)
{
    if (RdLocalHeader) {
        TZipFileInfo local;
        if (!ReadZipLocalHeader(FZStream, local))
            return ceReadFailed;
        FZipInfo = TPkHeader();
        FZipInfo.GpFlag = local.Flag;
        FZipInfo.CompMethod = local.Method;
        FZipInfo.TimeStamp = local.TimeStamp;
        FZipInfo.CRC = local.Crc;
        FZipInfo.CSize = local.CSize;
        FZipInfo.USize = local.USize;
        // Sizes after the data cannot be known before the data.
        if (local.Flag & ZipFlagDataDescriptor)
            return ceActZip | ceZipMethod;
    }
    TWriteHooks hooks;
    if (FControl.OnProgress())
        hooks.OnProgress = [this](TFileAction AAction, qint64 ACount, bool ASpeedLimit) {
            ReportProgress(AAction, ASpeedLimit, ACount);
        };
    hooks.Cancel = [this] { return IsUserBreak(); };
    hooks.Pause = &FControl.PauseGate();
    hooks.SpeedLimit = FSpeedLimit;
    hooks.BufSize = int(FBufSize);
    QString cause;
    const CopyErrorCode status =
        ReadZipEntryData(FZStream, Dest, FZipInfo, FCrypting, hooks, Reference, &cause);
    if (status && !cause.isEmpty())
        FSysErrMsg = cause;
    // The errno is fetched while the destination still exists; the writer in Execute is gone once
    // its block ends.
    if (status && Dest)
        CheckSysError(WriteErrorOf(*Dest));
    // Drops the action bits that ReadZipEntryData put on; this class states its action in
    // FErrFlag.
    return status & 0xFFF;
}

void TZipReadThread::Execute()
{
    if (!DestName.isEmpty()) {
        if (const int code = FTarget.create(DestName, platform::AtomicFile::Links::Replace,
                platform::AtomicFile::Temporary::Unnamed)) {
            CheckSysError(code);
            TerminateWithCode(ceCreateFailed);
            return;
        }
        CopyErrorCode status = 0;
        {
            TFdWriter writer(FTarget.fd());
            status = RunData(&writer, nullptr);
        }
        if (status == 0) {
            platform::AtomicFile::Commit commit;
            // A time that is no valid DOS date is left out, and unlike in ExtractToFile no warning
            // follows.
            if (IsValidDosDateTime(FZipInfo.TimeStamp))
                commit.writeTime = std::timespec {DosTimeToUnixTime(FZipInfo.TimeStamp), 0};
            // The data are forced to the disk only when write-through was asked for, since that
            // makes each file slower.
            commit.durable = FWriteMode & TWriteFileStream::WriteThroughMode;
            if (const int code = FTarget.commit(commit)) {
                CheckSysError(code);
                if (FTarget.failedStep() == platform::AtomicFile::Step::Rename)
                    status = ceError | cmRename;
                else
                    status = platform::isDiskFull(code) ? ceDiskFull : ceWriteFailed;
            }
        }
        FTarget.discard();
        TerminateWithCode(status);
        return;
    }
    if (!FDestStream) {
        TerminateWithCode(ceError | cmUndefinedStream);
        return;
    }
    TerminateWithCode(RunData(FDestStream, nullptr));
}

// DestName or FDestStream is the reference here and is only read. A name takes precedence over a
// stream, and the file opened for it stays open until RunData has returned.
void TZipCompareThread::Execute()
{
    std::unique_ptr<TZipStream> reference;
    QIODevice* ref = FDestStream;
    if (!DestName.isEmpty()) {
        platform::FileStatus status;
        if (platform::statFile(DestName, true, status) != 0) {
            TerminateWithCode(ceSourceNotFound);
            return;
        }
        reference = std::make_unique<TZipStream>();
        if (const int code = reference->OpenArchive(DestName)) {
            CheckSysError(code);
            TerminateWithCode(ceOpenFailed);
            return;
        }
        ref = reference.get();
    }
    if (!ref) {
        TerminateWithCode(ceError | cmUndefinedStream);
        return;
    }
    TerminateWithCode(RunData(nullptr, ref));
}
