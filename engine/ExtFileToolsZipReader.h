#pragma once

// Zip archive reader: the central directory (zip64, split segments ".z01"…, AES entries,
// encrypted entry names), and entries restored to files, to streams or compared with files.
// Restored files are written to a private temporary file beside the target and renamed over
// it only when data, check value and password all checked out.

#include "common/AesLib.h"
#include "common/CBFunctions.h"
#include "engine/ArchiveWriting.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "engine/FileErrors.h"

#include <QFile>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using TTimeOutEvent = std::function<bool()>;
using TGetNumStrProc = std::function<void(qint64 Number, const QString& Text)>;

// A failure of the zip reader. Message() says what failed and where ("Error reading "<entry>"
// from "<archive>""); Failure holds the code, always with the zip action, the errno or the
// cause in words (wrong password, damage…), and as File the entry that was refused (empty for
// a failure of the archive).
class EZipError : public EExtFileStreamError {
public:
    EZipError(const QString& Msg, TFailure AFailure);
    // The message with its cause, as FailureText says it.
    QString Text() const { return FailureText(Failure, TFailureForm::Cause, Message()); }
    TFailure Failure;
};

// One entry of the central directory, as a value of its own. The reader keeps its directory
// in a compact form and makes these when asked; EBuffer is kept only while the name is read.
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
    bool IsEmpty() const { return FDirectory.empty(); }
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
    template<class Worker> void WaitForWorker(Worker& Thread);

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
    // One entry as the directory keeps it: the fixed fields, and where its names stand in
    // FNames: the stored bytes, then the cleaned name (UTF-8, or UTF-16 where UTF-8 would not
    // give it back) unless it reads as those bytes. Archives hold hundreds of thousands of
    // entries: one array and one arena, not an object and two strings each.
    struct TDirEntry {
        qint64 Offset = 0;
        qint64 CSize = 0;
        qint64 USize = 0;
        quint64 NameAt = 0;
        quint32 TimeStamp = 0;
        quint32 CRC = 0;
        quint32 Segment = 0;
        quint32 DirLength = 0;
        quint32 CleanLength = 0;  // bytes
        quint16 StoredLength = 0;
        quint16 PkVersion = 0;
        quint16 GpFlag = 0;
        quint16 Attr = 0;
        quint16 CompMethod = 0;
        quint16 EncMeth = 0;
        quint8 EncMode = 0;
        quint8 EncVers = 0;
        quint8 Flags = 0;
    };
    enum TDirFlag : quint8 { dfIsDir = 1, dfZip64 = 2, dfCleanIsStored = 4, dfCleanWide = 8 };
    // Keeps Entry as the directory's entry Index (the next one, or one kept before).
    void KeepEntry(size_t Index, const TPkHeader& Entry);
    TPkHeader MakeEntry(const TDirEntry& Kept) const;
    QString CleanName(const TDirEntry& Kept) const;
    void ClearDirectory();
    std::vector<TDirEntry> FDirectory;
    std::vector<char> FNames;
    std::atomic<bool> FCancel {false};
};

class TZipRead : public TZip {
public:
    TZipRead(const QString& ZipName, const QByteArray& Password = {}, int AKeyMode = 0,
        int ABufSize = 0x80000);
    TZipRead(QIODevice& Source, const QByteArray& Password = {}, int AKeyMode = 0,
        int ABufSize = 0x80000);
    ~TZipRead() override;

    void ClearFileList() { ClearDirectory(); }
    // Fills the directory; raises EZipError "Error reading from" (ceActZip | ceError | number:
    // cmZipSignature no end record or central header, cmRead truncated, cmUnsupported unknown
    // method, cmNextSegment a segment is missing, cmDecrypt an encrypted name did not decrypt).
    void ReadDirectory(const TGetNumStrProc& Callback = {});
    // The directory entry by entry, in its order, without keeping it: for a listing that
    // makes its own record of each entry. Raises as ReadDirectory; the entries visited before
    // a failure stay visited. Afterwards the object's directory is empty.
    using TEntryVisit = std::function<void(int Index, const TPkHeader& Entry)>;
    void ScanDirectory(const TEntryVisit& Visit, const TGetNumStrProc& Callback = {});
    void SetOnReadDirStatus(TGetNumStrProc AOnReadDirStatus)
    {
        FOnReadDirStatus = std::move(AOnReadDirStatus);
    }
    qint64 DirectoryOffset() const { return bod; }
    int Count() const { return int(FDirectory.size()); }
    // Entry Index of the directory (an empty one outside it).
    TPkHeader Entry(int Index) const;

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
    // What ReadEntries hands on: the plausible entry count (as Index, before any entry), an
    // entry read and named, an entry whose name waits for its decryption, and such an entry
    // named once every encrypted name was decrypted.
    enum TEntryStage { esCount, esRead, esNamePending, esNamed };
    using TEntrySink = std::function<void(qint64 Index, TEntryStage Stage, const TPkHeader& Entry)>;
    // The directory's entries, in order, to Take; raises as ReadDirectory.
    void ReadEntries(const TEntrySink& Take, const TGetNumStrProc& Callback);
    // Runs the entry's data from its local header into Dest, or compares them with Compare.
    // Returns what failed (Code 0: nothing), without the zip action where the worker failed.
    TFailure RunEntry(
        const TPkHeader& Entry, QIODevice* Dest, QIODevice* Compare, TEncryption* Crypt);
    [[noreturn]] void RaiseRead(CopyErrorCode Status, const QString& SysText = {});
    // "Error reading "<entry>" from "<archive>"" with the cause (else the status's text).
    [[noreturn]] void RaiseEntry(const TPkHeader& Entry, TFailure Failure);
    // Pattern (with the file or folder Where) with the system's error: a failure on the
    // target's side, which the archive is not blamed for.
    [[noreturn]] void RaiseTarget(
        const TPkHeader& Entry, const char* Pattern, const QString& Where, TFailure Failure);
    // Where an entry starts, as its central header tells, for the check that no two entries
    // (and no entry and the directory) share bytes.
    struct TEntryPlace {
        qint64 Offset = 0;
        qint64 CSize = 0;
        quint32 Segment = 0;
        quint32 Index = 0;
        quint16 Flag = 0;
        bool Wide = false;  // sizes beyond 32 bits
    };
    // Raises "Error reading from" (cmCorrupt) when the extents of two entries, taken from
    // their local headers (header, name, extra field, data, the smallest data descriptor the
    // entry allows), overlap, or one overlaps the central directory: a zip bomb's way of
    // listing far more than it holds.
    void CheckEntryExtents(
        std::vector<TEntryPlace>& Places, quint32 DirectoryDisk, qint64 DirectoryOffset);

    TGetNumStrProc FOnReadDirStatus;
    qint64 bod = 0;
    quint64 FDirectorySize = 0;  // as the end record states it, at most the archive's size
    class TZipReadThread* ZipThread = nullptr;  // the running entry worker, during a wait
};

// Where an entry named Name (cleaned) is restored under Folder: False when no name is left
// or an existing part of the way is a symbolic link or no folder.
bool ZipEntryDestination(const QString& Folder, const QString& Name, QString& Dest);
// Creates Folder and the folders missing on the way to it. 0 or the errno of the step that
// failed, FailedAt then the folder that could not be made (or that is in the way as a file).
int MakeEntryFolders(const QString& Folder, QString& FailedAt);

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
