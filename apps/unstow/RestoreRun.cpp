/*
 * Restores a folder tree, a folder inside a zip archive or a list of files picked from scheduled
 * backup sets into a target folder. Each file first passes an overwrite check; then TFileRestorer
 * makes one attempt per password, through a worker or directly from the open archive. TRunLog
 * turns the resulting code into counts, log lines and the error list. For a schedule, ScanSchedule
 * collects the files first and RestoreSchedRun restores the chosen candidates. Files left out
 * after Stop or Cancel are still listed with a reason. Folder times are set last, after the files
 * are written and empty folders removed.
 */
#include "apps/unstow/RestoreRun.h"

#include "common/AesLib.h"
#include "common/FileUtils.h"
#include "common/MessageService.h"
#include "common/PathUtils.h"
#include "common/WaitLoop.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "engine/ExtFileToolsZipReader.h"
#include "engine/XlFileUtils.h"
#include "platform/FileIo.h"
#include "platform/FileNames.h"
#include "platform/Translation.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <exception>
#include <utility>

namespace {

// 512 KB for a worker on its own thread and for archives; the 64 KB below serve files that are
// restored in one block on the calling thread.
constexpr int DecryptBufSize = 0x80000;
constexpr int SmallBufSize = 0x10000;
// A source up to this size is read whole when it is opened.
constexpr qint64 SmallSourceSize = 0x20000;

// A worker that can also do its whole job on the calling thread.
class IRunsHere {
public:
    virtual ~IRunsHere() = default;
    virtual void RunHere() = 0;
};

// Adds IRunsHere to a worker class and keeps its constructors. StartWorker finds the interface by
// dynamic_cast and can then do a small job without the cost of starting a thread.
template<class TWorker> class TRestoreWorker : public TWorker, public IRunsHere {
public:
    using TWorker::TWorker;
    // this-> is required: run belongs to a base class that depends on the template parameter, and
    // a plain call would not look there.
    void RunHere() override { this->run(); }
};

// Below the target "/out", "/out/a/b" is shown as "a/b". The added slash keeps "/outer/c" from
// being taken for a path inside "/out"; a path outside the target is shown in full.
QString ShownRelative(const QString& Path, const QString& Target)
{
    if (Path == Target)
        return {};
    const QString base = Target.endsWith(QLatin1Char('/')) ? Target : Target + QLatin1Char('/');
    return Path.startsWith(base) ? Path.mid(base.size()) : Path;
}

QString NotOverwrittenLine()
{
    return QStringLiteral("   => ") + Tr("An existing file was not overwritten");
}

// The device and inode of Folder; none when it cannot be read.
std::pair<quint64, quint64> FolderId(const QString& Folder)
{
    platform::FileStatus status;
    if (Folder.isEmpty() || platform::statFile(Folder, true, status) != 0)
        return {0, 0};
    return {status.device, status.inode};
}

// Two folders that cannot be read both have the id {0, 0}. The test of the inode keeps them from
// being taken for the same folder.
bool IsFolder(const QString& Folder, const std::pair<quint64, quint64>& Id)
{
    return Id.second != 0 && FolderId(Folder) == Id;
}

// What one run counts, logs and lists.
class TRunLog {
public:
    // Hooks, Log, ErrorList and Files are held by reference and must outlive the run. FileHooks is
    // the subset that each single file needs.
    TRunLog(TFileRestorer& Files, const TRestoreRunHooks& Hooks, QStringList& Log,
        QStringList& ErrorList)
        : Files(Files), Hooks(Hooks), Log(Log), ErrorList(ErrorList)
    {
        FileHooks.AskPassword = Hooks.AskPassword;
        FileHooks.Progress = Hooks.Progress;
        FileHooks.Paused = Hooks.Paused;
        FileHooks.Stopped = Hooks.Stopped;
    }

    bool Stopped() const { return Hooks.Stopped && Hooks.Stopped(); }
    // Without a Continue hook the run goes on until Stopped says otherwise; without either hook it
    // is not interrupted.
    bool Continue() const { return Hooks.Continue ? Hooks.Continue() : !Stopped(); }

    // Counts, logs and lists a failed file: Text, else the code's text with what the last
    // worker or archive said of the failure.
    void FileFailed(const QString& Source, int Code, const QString& Text = {})
    {
        // Taken out and cleared in one step, so that the details of this failure cannot show up in
        // the text of a later file.
        TFailure failure = std::exchange(Files.LastFailure, {});
        failure.Code = Code;
        const QString text = Text.isEmpty() ? FailureText(failure) : Text;
        ListFailure(Log, ErrorList, false, Source, text);
        ++Result.Errors;
    }

    // For files that were left out rather than tried and failed. They have their own count and do
    // not raise Errors.
    void NotRestored(const QString& Source, const QString& Reason)
    {
        ListNotRestored(Log, ErrorList, Source, Reason);
        ++Result.NotRestored;
    }

    void FolderFailed(const QString& Shown, int Code)
    {
        ListFailure(Log, ErrorList, true, Shown, FailureText({Code}));
        ++Result.Errors;
    }

    // The outcome of one file of a folder (0, a code, RestoreLeftAlone, RestoreWriteProtected).
    void Outcome(const QString& Source, int Code)
    {
        // The named codes are tested before the sign, as they are outcomes and not errors.
        // RestoreCancelled does not belong here: the callers handle it first, because it also ends
        // their loop.
        if (Code == RestoreLeftAlone) {
            Log.append(NotOverwrittenLine());
            ++Result.Kept;
        } else if (Code == RestoreWriteProtected) {
            // The check gives no error code for this case, so the text is passed along with code
            // 0.
            FileFailed(Source, 0, WriteProtectedText());
        } else if (Code == RestoreSkipped) {
            NotRestored(Source, SkippedReason());
        } else if (Code > 0) {
            FileFailed(Source, Code);
        } else if (Code == 0) {
            ++Result.Restored;
            if (CountAsIs && IsGzName(Source))
                ++Result.AsIs;
            // The total is passed as 0, because Found still grows while further folders are
            // scanned.
            if (Hooks.ShowCount)
                Hooks.ShowCount(Result.Restored, 0);
        }
    }

    void Live() const
    {
        if (Hooks.Live)
            Hooks.Live();
    }

    void ShowFile(const QString& Name) const
    {
        if (Hooks.ShowFile)
            Hooks.ShowFile(Name);
    }

    TFileRestorer& Files;
    const TRestoreRunHooks& Hooks;
    TFileHooks FileHooks;  // the run's hooks for each file
    QStringList& Log;
    QStringList& ErrorList;
    TRestoreRunResult Result;
    bool CountAsIs = false;  // gz/gze is off: a restored .gz file stays compressed
};

}  // namespace

// ---- One file ----

TFileRestorer::TFileRestorer(std::unique_ptr<TPasswordCandidates>& Password) : FPassword(Password)
{
}

TFileRestorer::~TFileRestorer()
{
    // The worker goes before the key it uses.
    if (FWorker) {
        // The worker is both cancelled and released from a pause before the wait, since a paused
        // one might not come to its end and wait() would block for good.
        FWorker->CancelThread();
        FWorker->SetPaused(false);
        FWorker->wait();
    }
    FWorker.reset();
    FDecryption.reset();
}

// Has an effect only while an attempt is under way: FWorker is created in the attempt and
// destroyed at the end of StartWorker. The pause is lifted so that the worker can get to see the
// cancel.
void TFileRestorer::Cancel()
{
    if (FWorker && !FWorker->Done()) {
        FWorker->SetPaused(false);
        FWorker->CancelThread();
    }
}

// A pause between two files is not remembered here. StartWorker asks the Paused hook for it when
// the next worker begins.
void TFileRestorer::SetPaused(bool Paused)
{
    if (FWorker && !FWorker->Done())
        FWorker->SetPaused(Paused);
}

// FPassword refers to the caller's pointer, so the password is gone for the caller too. Not to be
// called while a worker runs, as the worker holds a plain pointer to FDecryption.
void TFileRestorer::ClearPassword()
{
    FPassword.reset();
    FDecryption.reset();
}

// Sets up the worker that the attempt has put into FWorker, runs it to its end and destroys it.
// The return value is its error code, 0 for success.
int TFileRestorer::StartWorker(const TFileHooks& Hooks)
{
    FWorker->SetCopyCreationTime(CopyCreationTime);
    // Whether an existing file may be replaced was settled by OverwriteCheck before the restore
    // began; the worker does not decide it again.
    FWorker->SetOverwrite(true);
    FWorker->SetResetArchiveBit(ResetArchiveBit);
    if (NewFileMode)
        FWorker->SetNewFileMode(*NewFileMode);
    // The lambda holds Hooks by reference. That is sound because the worker is destroyed before
    // this method returns.
    if (Hooks.Progress)
        FWorker->SetOnProgress(
            [&Hooks](TFileAction, qint64 Count, bool) { Hooks.Progress(Count); });
    const bool paused = Hooks.Paused && Hooks.Paused();
    auto* here = dynamic_cast<IRunsHere*>(FWorker.get());
    // A paused job gets a thread even when it is small, as waiting for the end of the pause here
    // would hold up the calling thread.
    if (FRunHere && here && !paused) {
        here->RunHere();
    } else {
        FWorker->SetPaused(paused);
        FWorker->Start();
        WaitForThread(*FWorker);
        FWorker->wait();
    }
    FWorker->Done();  // the last progress
    const int code = FWorker->ErrorCode();
    // Copied before the worker is destroyed. After a success it is emptied, so a failed earlier
    // attempt leaves no trace.
    LastFailure = code != 0 ? FWorker->Failure() : TFailure();
    FWorker.reset();
    return code;
}

// RestoreWithPassword drives the two hooks set up here: Attempt makes one try with a given key and
// Ask gets a further password. ADestName receives the name used by the last attempt, which can
// differ from Dest. Opened and DestSeen may be null.
int TFileRestorer::RestoreFileAs(const QString& Source, const TRestoreSource& Kind,
    qint64 SourceSize, const QString& Dest, bool Skip, QString& ADestName, const TFileHooks& Hooks,
    TOpenedSource* Opened, const platform::AtomicFile::Seen* DestSeen)
{
    const TRestoreSource& source = Kind;
    LastFailure = {};
    TPasswordLoopHooks hooks;
    hooks.Ask = [this, Skip, &Hooks](const QString& Prompt, QString& Password) {
        FDecryption.reset();  // a wrong password's key goes before another is asked for
        // Without a hook to ask with, the answer is Cancel, so an encrypted file cannot loop for a
        // password that nobody can enter.
        return Hooks.AskPassword ? Hooks.AskPassword(Prompt, Password, Skip) : int(mrCancel);
    };
    hooks.Attempt = [&](const TPasswordTry& Try) {
        // A copy that stays encrypted gets ".enc" appended: "a.txt" is then written as "a.txt.enc"
        // and does not pass for the restored file.
        const QString dest = Try.CopyAsIs ? Dest + QStringLiteral(".enc") : Dest;
        // The worker of the previous try was destroyed in StartWorker, so nothing points to the
        // old key any more when it is replaced.
        FDecryption.reset();
        if (Try.Bytes)
            FDecryption = std::make_unique<TEncryption>(*Try.Bytes, Try.KeyMode, DecryptBufSize);
        // Decides two things together: whether the worker runs on this thread and which buffer it
        // gets.
        FRunHere = RestoresInOneBlock(SourceSize, source);
        // A small file gets a buffer the heap keeps for the next one.
        const int bufSize = FRunHere ? SmallBufSize : DecryptBufSize;
        if (source.Kind == rkZip)
            FWorker = std::make_unique<TRestoreWorker<TUnZipThread>>(
                Source, dest, FDecryption.get(), true, bufSize);
        else if (source.Kind == rkGzip)
            FWorker = std::make_unique<TRestoreWorker<TGUnZipThread>>(
                Source, dest, FDecryption.get(), true, bufSize);
        else
            FWorker = std::make_unique<TRestoreWorker<TDecryptThread>>(
                Source, dest, FDecryption.get(), true, bufSize);
        // The opened source can be given away once, to the first attempt. Clearing the pointer
        // makes later attempts open Source by its path, instead of using an object that has been
        // moved from.
        if (Opened && Opened->Stream) {
            FWorker->SetOpenedSource(std::move(*Opened));
            Opened = nullptr;
        }
        // A failed try leaves the destination as it was; a copy under another name is not it.
        if (DestSeen && dest == Dest)
            FWorker->SetDestinationSeen(*DestSeen);
        const int result = StartWorker(Hooks);
        FRunHere = false;
        ADestName = dest;
        return result;
    };
    hooks.Stopped = Hooks.Stopped;
    return RestoreWithPassword(source, Source, Skip, FPassword, hooks);
}

// The archive counterpart of RestoreFileAs: it extracts on the calling thread from the archive
// already open, and turns exceptions into codes for RestoreWithPassword. LastFailure is set here
// but not cleared, so the caller empties it beforehand.
int TFileRestorer::ExtractZipEntry(TZipRead& Zip, int Index, const QString& EntryName,
    const QString& Dest, bool Skip, const TFileHooks& Hooks)
{
    const TPkHeader entry = Zip.Entry(Index);
    TRestoreSource kind;
    kind.Kind = rkZip;
    kind.Encrypted = entry.IsEncrypted();
    TPasswordLoopHooks hooks;
    hooks.Ask = [Skip, &Hooks](const QString& Prompt, QString& Password) {
        return Hooks.AskPassword ? Hooks.AskPassword(Prompt, Password, Skip) : int(mrCancel);
    };
    hooks.Attempt = [&](const TPasswordTry& Try) {
        // The key must be set before the extraction of each try; an entry without encryption
        // passes through with no bytes.
        if (Try.Bytes)
            Zip.InitEncryption(*Try.Bytes, entry.EncMode);
        int result = 0;
        try {
            Zip.ExtractToFile(Index, Dest, ResetArchiveBit);
        } catch (const EZipError& e) {
            result = e.Failure.Code;
            LastFailure = e.Failure;
        } catch (const std::exception&) {
            // Other exceptions carry no archive details, so a general read error is returned for
            // them.
            result = ceActZip | ceReadFailed;
        }
        return result;
    };
    return RestoreWithPassword(kind, EntryName, Skip, FPassword, hooks);
}

// ---- Whole directory ----

namespace {

// Rec is the record of the folder in the backup, or one made from a zip entry. Its time and
// attributes are put on Path by ApplyFolderTimes.
struct TFolderTime {
    QString Path;
    QString Shown;  // as listed in an error
    TSearchRec Rec;
};

// One run over a folder or an archive. The three restoring methods share CreatedDirs and
// FolderTimes, which RestoreFolderRun uses up at the end in a fixed order.
class TFolderRun : public TRunLog {
public:
    TFolderRun(const TFolderRunOptions& Options, TFileRestorer& Files,
        std::unique_ptr<TZipRead>& Zip, const TRestoreRunHooks& Hooks, QStringList& Log,
        QStringList& ErrorList)
        : TRunLog(Files, Hooks, Log, ErrorList), Options(Options), Zip(Zip)
    {
    }

    // False when a password dialog was cancelled (the rest of this folder is left out).
    bool RestoreDirectory(const QString& SrcBase, const QString& DestBase, const QString& SubDir);
    // Counts and lists what the folder and, with SubDirs, its subfolders would have restored,
    // each with Reason.
    void DropDirectory(const QString& Folder, const QString& Reason);
    void RestoreZipFolder(const QString& ZipName, const QString& Inner, const QString& DestBase);
    void ApplyFolderTimes();

    const TFolderRunOptions& Options;
    std::unique_ptr<TZipRead>& Zip;
    // {0, 0} until it is set, and also for a target that does not exist yet; IsFolder matches
    // nothing then.
    std::pair<quint64, quint64> TargetId {0, 0};
    QStringList CreatedDirs;  // folders this run made, for DeleteEmptyDirs
    std::vector<TFolderTime> FolderTimes;  // set when the files inside are in place

private:
    // Ahead: the folder's read-ahead, whose next source is File.
    int RestoreCandidate(const QString& Folder, const QString& DestFolder, const TFolderFile& File,
        TSourceReadAhead* Ahead, bool& Cancelled);
};

// Works in three steps: scan the folder and select its files, restore them, then go into the
// subfolders. SubDir is the path below both bases, such as "a/b", and is empty at the top, so the
// tree is rebuilt under DestBase in the same shape.
bool TFolderRun::RestoreDirectory(
    const QString& SrcBase, const QString& DestBase, const QString& SubDir)
{
    const QString source = SubDir.isEmpty() ? SrcBase : JoinPath(SrcBase, SubDir);
    const QString dest = SubDir.isEmpty() ? DestBase : JoinPath(DestBase, SubDir);
    // The target met in the source (another name of it) would be copied into itself.
    if (IsReparsePoint(source) || IsFolder(source, TargetId))
        return true;
    // Folders made here are noted, so that DeleteEmptyDirs can later tell them from folders the
    // target had before.
    if (!XlDirectoryExists(dest, true))
        ForceDirectoriesNoted(dest, CreatedDirs);
    TFolderSelection selection(Options.Rules);
    const QList<TSearchRec> folders = ScanBackupFolder(
        source,
        [&](const TSearchRec& Rec) {
            // Listed whole also after Stop: what it leaves out is named.
            Continue();
            // Add decides by the rules whether the file counts as a further one to restore; Found
            // rises only if it says so.
            if (selection.Add(Rec.Name, Rec.TimeStamp, Rec.Size))
                ++Result.Found;
            Live();
            return true;
        },
        [&](const QString& Name, const QString& Reason) {
            // A name the scan refuses is reported only when the rules would have selected it;
            // other files are no concern of this run.
            if (!selection.Passes(Name))
                return;
            ++Result.Found;
            NotRestored(JoinPath(source, Name), Reason);
        });
    bool cancelled = false;
    const std::vector<TFolderFile>& files = selection.Files();
    std::optional<TSourceReadAhead> ahead;
    // Reading ahead needs a second file to pay off, and is left out when source and destination
    // are the same folder, where a restored file could be one of the sources still to be read.
    if (files.size() > 1 && DistinctFolders(source, dest)) {
        QStringList paths;
        paths.reserve(qsizetype(files.size()));
        // Same order as the loop below, because the read-ahead hands out its sources one after the
        // other without being asked for a name.
        for (const TFolderFile& file : files)
            paths.append(JoinPath(source, file.Info.Source));
        ahead.emplace(std::move(paths), SmallSourceSize);
    }
    bool stopped = false;
    for (const TFolderFile& file : files) {
        const QString path = JoinPath(source, file.Info.Source);
        // Once set, stopped stays set for this folder, so the hooks are not asked again and the
        // remaining files are just listed.
        if (!cancelled && !stopped && (Stopped() || !Continue()))
            stopped = true;
        if (cancelled || stopped) {
            NotRestored(path, cancelled ? DroppedReason() : StoppedReason());
            continue;
        }
        const int result =
            RestoreCandidate(source, dest, file, ahead ? &*ahead : nullptr, cancelled);
        if (cancelled)
            NotRestored(path, DroppedReason());
        else
            Outcome(path, result);
    }
    ahead.reset();  // its thread ends before the subfolders start theirs
    if (!Options.SubDirs)
        return !cancelled;
    for (const TSearchRec& folder : folders) {
        // The subfolders are still walked after a stop or cancel, so that Found and the list cover
        // their files as well.
        if (cancelled || Stopped()) {
            DropDirectory(
                JoinPath(source, folder.Name), cancelled ? DroppedReason() : StoppedReason());
            continue;
        }
        const QString sub =
            SubDir.isEmpty() ? folder.Name : SubDir + QLatin1Char('/') + folder.Name;
        // The result is not used: a cancelled password dialog leaves out the rest of that
        // subfolder, and the folders beside it go on.
        RestoreDirectory(SrcBase, DestBase, sub);
        // Noted after the subfolder is done, so deeper folders come before their parents in the
        // list.
        FolderTimes.push_back({JoinPath(DestBase, sub), sub, folder});
    }
    return !cancelled;
}

// Uses the same link test, scan and selection as RestoreDirectory, so that a file is counted alike
// whether it is restored or left out. It is reached only when subfolders are part of the run.
void TFolderRun::DropDirectory(const QString& Folder, const QString& Reason)
{
    if (IsReparsePoint(Folder) || IsFolder(Folder, TargetId))
        return;
    TFolderSelection selection(Options.Rules);
    const QList<TSearchRec> folders = ScanBackupFolder(
        Folder,
        [&](const TSearchRec& Rec) {
            if (selection.Add(Rec.Name, Rec.TimeStamp, Rec.Size))
                ++Result.Found;
            Live();
            return true;
        },
        [&](const QString& Name, const QString& Reason) {
            // This Reason is the scan's own and hides the one given to DropDirectory: a refused
            // file is listed with the cause of its refusal.
            if (!selection.Passes(Name))
                return;
            ++Result.Found;
            NotRestored(JoinPath(Folder, Name), Reason);
        });
    for (const TFolderFile& file : selection.Files())
        NotRestored(JoinPath(Folder, file.Info.Source), Reason);
    for (const TSearchRec& folder : folders)
        DropDirectory(JoinPath(Folder, folder.Name), Reason);
}

// Returns 0, an error code or one of the special codes that Outcome sorts out. Cancelled is set in
// addition when the password dialog was cancelled.
int TFolderRun::RestoreCandidate(const QString& Folder, const QString& DestFolder,
    const TFolderFile& File, TSourceReadAhead* Ahead, bool& Cancelled)
{
    const QString path = JoinPath(Folder, File.Info.Source);
    Log.append(Tr("Restore: ") + platform::shownName(ShownRelative(path, Options.Target))
        + Tr(" to ") + Options.Target);
    // Opened once, as a picked file is: the kind is read from it, its status serves the check,
    // the worker restores from it.
    TOpenedSource opened;
    // The next source must be taken for each file, before any early return; otherwise a file kept
    // by the overwrite check would shift all later files to the wrong source. A file that cannot
    // be opened goes on by its path.
    const bool isOpen =
        (Ahead ? Ahead->Next(opened) : OpenRestoreSource(path, SmallSourceSize, opened)) == 0;
    const TRestoreSource kind = FolderFileSource(path, File, isOpen ? &opened : nullptr);
    const QString dest = JoinPath(DestFolder, kind.DestName);
    const qint64 time = isOpen ? qint64(opened.Status.writeTime.tv_sec)
                               : FileTimeToUnixTime(GetFileWriteTime(path));
    std::optional<platform::AtomicFile::Seen> seen;
    // A result other than 0 means that the file is not to be written, and goes straight to
    // Outcome. What the check saw of the destination is kept in seen for the worker.
    if (const int check =
            OverwriteCheck(Options.Overwrite, Options.OverwriteProtected, dest, time, &seen))
        return check;
    ShowFile(dest);
    QString written;
    const int result = Files.RestoreFileAs(path, kind, File.Info.FSize, dest, true, written,
        FileHooks, isOpen ? &opened : nullptr, seen ? &*seen : nullptr);
    if (result == RestoreCancelled)
        Cancelled = true;
    return result;
}

// Inner is the folder inside the archive to restore. The files come first, then the entries not
// reached are listed, then the folders are made and noted for their times. Zip is the caller's
// pointer; the loops test it because code run by the hooks can reset it.
void TFolderRun::RestoreZipFolder(
    const QString& ZipName, const QString& Inner, const QString& DestBase)
{
    Log.append(Tr("Restore files from zip archive") + QStringLiteral(": ") + ZipName);
    try {
        Zip = std::make_unique<TZipRead>(ZipName, QByteArray(), 0, DecryptBufSize);
        Zip->ReadDirectory([this](qint64 Index, const QString&) {
            // A large directory takes a while to read, so the Live hook gets a turn at every
            // 1024th entry.
            if (Index % 1024 == 0)
                Live();
        });
    } catch (const EZipError& e) {
        // A damaged archive ends the mode as any failed file would: counted and listed.
        Zip.reset();
        FileFailed(ZipName, e.Failure.Code, e.Text());
        return;
    } catch (const std::exception& e) {
        Zip.reset();
        FileFailed(ZipName, ceActZip | ceOpenFailed, QString::fromLocal8Bit(e.what()));
        return;
    }
    const TTextFilter* filter = Options.Rules.Filter;
    // Shared by the loops for restored, dropped and stopped entries, so that they count the same
    // files. The filter sees the last part of the name alone: "docs/a.txt" is tested as "a.txt".
    const auto chosen = [&](const TPkHeader& Entry) {
        const QString fileName = Entry.Name.mid(Entry.Name.lastIndexOf(QLatin1Char('/')) + 1);
        return !Entry.IsDir && (!filter || filter->MatchesFilter(fileName))
            && IsInZipFolder(Entry.Name, Inner);
    };
    const int count = Zip->Count();
    // Declared outside the loop, as the loop for Stop continues from the first entry that was not
    // handled.
    int i = 0;
    for (; i < count && !Stopped(); ++i) {
        if (!Continue() || !Zip)
            break;
        const TPkHeader entry = Zip->Entry(i);
        if (!chosen(entry))
            continue;
        ++Result.Found;
        // If the entry has no decoded name, its raw bytes are shown, so that the log line is not
        // blank.
        const QString shown = entry.Name.isEmpty() ? QString::fromUtf8(entry.FName) : entry.Name;
        ShowFile(shown);
        Log.append(
            QStringLiteral("  ->  ") + Tr("Restore: ") + shown + Tr(" to ") + Options.Target);
        QString dest;
        // An entry whose name gives no destination is counted as failed, and the archive goes on
        // with the next one.
        if (!ZipEntryDestination(DestBase, entry.Name, dest)) {
            FileFailed(ZipName + QLatin1Char(':') + shown, ZipEntryRefused);
            continue;
        }
        // This call records the folders it makes for DeleteEmptyDirs. MakeEntryFolders below then
        // supplies the cause and the place if the folder still cannot be had.
        ForceDirectoriesNoted(QFileInfo(dest).absolutePath(), CreatedDirs);
        Files.LastFailure = {};
        int result = 0;
        QString failedAt;
        if (const int e = MakeEntryFolders(QFileInfo(dest).absolutePath(), failedAt)) {
            result = ceActZip | ceCreateFailed;
            Files.LastFailure = {result, e, {}, failedAt};
        } else {
            result = OverwriteCheck(Options.Overwrite, Options.OverwriteProtected, dest,
                DosTimeToUnixTime(entry.TimeStamp));
        }
        if (result == 0)
            result = Files.ExtractZipEntry(*Zip, i, entry.Name, dest, true, FileHooks);
        // Handled before Outcome, which has no case for it. The entry itself is listed first, then
        // the selected ones after it.
        if (result == RestoreCancelled) {
            // Cancel ends the archive: the entries still to come are left out.
            NotRestored(ZipName + QLatin1Char(':') + entry.Name, DroppedReason());
            for (int rest = i + 1; rest < count; ++rest) {
                const TPkHeader other = Zip->Entry(rest);
                if (!chosen(other))
                    continue;
                ++Result.Found;
                NotRestored(ZipName + QLatin1Char(':') + other.Name, DroppedReason());
            }
            // Keeps the loop for Stop from listing the same entries a second time.
            i = count;
            break;
        }
        Outcome(ZipName + QLatin1Char(':') + entry.Name, result);
    }
    // Stop: the entries the run did not come to are named too.
    for (; Zip && i < count; ++i) {
        const TPkHeader entry = Zip->Entry(i);
        if (!chosen(entry))
            continue;
        ++Result.Found;
        NotRestored(ZipName + QLatin1Char(':') + entry.Name, StoppedReason());
    }
    // Folder entries last, so that the files restored into them leave their times alone.
    for (int i = 0; i < count && !Stopped() && Zip; ++i) {
        const TPkHeader entry = Zip->Entry(i);
        // Folder entries are taken without the name filter, and Inner itself is included besides
        // what lies in it.
        if (!entry.IsDir || entry.Name.isEmpty()
            || !(entry.Name == Inner || IsInZipFolder(entry.Name, Inner)))
            continue;
        QString dest;
        int code = 0;
        if (!ZipEntryDestination(DestBase, entry.Name, dest))
            code = ZipEntryRefused;
        else if (!XlDirectoryExists(dest, true) && !ForceDirectoriesNoted(dest, CreatedDirs))
            code = ceActZip | ceError | 23;
        if (code == 0) {
            // Only time and attributes are filled in, which is what ApplyFolderTimes passes on.
            // The directory flag is added because the stored attributes may lack it.
            TSearchRec rec;
            rec.TimeStamp = FileDateToDateTimeSafe(entry.TimeStamp);
            rec.Attr = entry.Attr | FILE_ATTRIBUTE_DIRECTORY;
            FolderTimes.push_back({dest, ZipName + QLatin1Char(':') + entry.Name, rec});
            continue;
        }
        FolderFailed(ZipName + QLatin1Char(':') + entry.Name, code);
    }
    Zip.reset();
}

void TFolderRun::ApplyFolderTimes()
{
    // After the files inside are in place and empty folders are gone, so that neither
    // leaves a folder with the time of the restore.
    for (const TFolderTime& folder : FolderTimes) {
        // Folders that were removed as empty are still in the list and are passed over here, as
        // are links.
        if (!XlDirectoryExists(folder.Path, true) || IsReparsePoint(folder.Path))
            continue;
        const int result = SetFileTimeAndAttr(folder.Path, folder.Rec);
        // The sign tells what went wrong: a positive result is reported as a problem with the
        // time, a negative one as a problem with the attributes.
        if (result != 0)
            FolderFailed(folder.Shown, result > 0 ? ceTimestampWarning : ceAttrWarning);
    }
    FolderTimes.clear();
}

}  // namespace

// Prepares the run, restores from the folder or the archive, removes empty folders and sets the
// folder times, in that order. Password, worker and archive objects belong to the caller.
TRestoreRunResult RestoreFolderRun(const TFolderRunOptions& Options, TFileRestorer& Files,
    std::unique_ptr<TZipRead>& Zip, const TRestoreRunHooks& Hooks, QStringList& Log,
    QStringList& ErrorList)
{
    TFolderRun run(Options, Files, Zip, Hooks, Log, ErrorList);
    run.CountAsIs = !Options.InZip && !Options.Rules.GzUnpack;
    // A target inside the source would be scanned along with it, and restored files would become
    // sources. The run ends with Refused before anything is written.
    if (!Options.InZip && TargetInsideSource(Options.Folder, Options.Target)) {
        run.Result.Refused = true;
        return run.Result;
    }
    // Must be known before the scan starts, since RestoreDirectory uses it to recognise the target
    // under another path.
    run.TargetId = FolderId(Options.Target);
    if (Options.InZip)
        run.RestoreZipFolder(Options.Folder, Options.Inner, Options.Target);
    else
        run.RestoreDirectory(Options.Folder, Options.Target, QString());
    if (!Options.EmptyDirs) {
        if (Hooks.Status)
            Hooks.Status(Tr("Delete empty directories"));
        // Limited by the list of folders this run made. It has to come before the times are set,
        // because removing a subfolder changes the time of its parent.
        DeleteEmptyDirs(Options.Target, run.CreatedDirs);
    }
    run.ApplyFolderTimes();
    return run.Result;
}

// ---- Files from schedule ----

QList<TSearchRec> MatchingFolders(const QString& Folder, const QString& Mask)
{
    const QString mask = Mask.isEmpty() ? QStringLiteral("*.*") : Mask;
    const TFileMask compiled(mask);
    // The mask "*.*" contains a dot and a folder name such as "set1" does not; Matches is told of
    // this case through its second argument.
    const bool maskHasDot = mask.contains(QLatin1Char('.'));
    QList<TSearchRec> folders;
    TSearchRec rec;
    for (int code = FindFirst(JoinPath(Folder, QStringLiteral("*")), faAnyFile, rec); code == 0;
         code = FindNext(rec))
        if ((rec.Attr & FILE_ATTRIBUTE_DIRECTORY)
            && compiled.Matches(rec.Name, maskHasDot && !rec.Name.contains(QLatin1Char('.'))))
            folders.append(rec);
    FindClose(rec);
    return folders;
}

// Compiles the masks and throws the results away. As nothing is returned, a bad mask can show
// itself only by an exception from TFileMask, here and not in the middle of a scan. An empty drive
// mask is not compiled, as it means that there is no drive level.
void CheckSchedMasks(const TSchedRunOptions& Options)
{
    TFileMask sets(Options.SetMask.isEmpty() ? QStringLiteral("*.*") : Options.SetMask);
    if (!Options.DriveMask.isEmpty())
        TFileMask drives(Options.DriveMask);
}

namespace {

QString FoundText(int Count)
{
    return Tr("Found: ") + (Count == 1 ? Tr("1 file") : Tr("%1 files").arg(Count));
}

// Walks the backup sets and hands each file to Found, which makes the selection. The scan itself
// writes nothing to the disk.
class TSchedScan {
public:
    TSchedScan(TSchedSelection& Found, const TRestoreRunHooks& Hooks) : Found(Found), Hooks(Hooks)
    {
    }

    bool Cancelled() const { return Hooks.ScanCancelled && Hooks.ScanCancelled(); }

    // Used when the sets have a level of drive folders. Each matching drive folder becomes a root
    // of its own, so its name is not part of the relative path.
    void Roots(const QString& SetFolder, const QString& DriveMask)
    {
        for (const TSearchRec& drive : MatchingFolders(SetFolder, DriveMask)) {
            if (Cancelled())
                return;
            Folder(JoinPath(SetFolder, drive.Name), QString());
        }
    }

    // Sub is the path below Root. For "set1/c/docs/a.txt" with a drive mask, Root ends at "c" and
    // Sub is "docs"; without one, Sub is "c/docs". As the set is left out, versions of a file in
    // several sets arrive under the same Sub and name.
    void Folder(const QString& Root, const QString& Sub)
    {
        const QString folder = Sub.isEmpty() ? Root : JoinPath(Root, Sub);
        if (IsReparsePoint(folder) || IsFolder(folder, TargetId))
            return;
        if (Hooks.ScanInfo)
            Hooks.ScanInfo(FoundText(Found.Count()));
        const QList<TSearchRec> folders = ScanBackupFolder(
            folder,
            [&](const TSearchRec& Rec) {
                Found.Add(Sub, Rec.Name, JoinPath(folder, Rec.Name), Rec.TimeStamp, Rec.Size);
                // The file at hand is still added; false then tells the scan of this folder to
                // end.
                return !Cancelled();
            },
            [&](const QString& Name, const QString& Reason) {
                Found.AddRefused(JoinPath(folder, Name), Reason);
            });
        for (const TSearchRec& sub : folders) {
            if (Cancelled())
                return;
            Folder(Root, Sub.isEmpty() ? sub.Name : Sub + QLatin1Char('/') + sub.Name);
        }
    }

    TSchedSelection& Found;
    const TRestoreRunHooks& Hooks;
    std::pair<quint64, quint64> TargetId {0, 0};
};

}  // namespace

// Returns false when the scan was cancelled; Found then holds just a part of the files. The
// overlap of source and target is tested later, in RestoreSchedRun, while a target met on the way
// is skipped here.
bool ScanSchedule(
    const TSchedRunOptions& Options, TSchedSelection& Found, const TRestoreRunHooks& Hooks)
{
    TSchedScan scan(Found, Hooks);
    scan.TargetId = FolderId(Options.Target);
    for (const TSearchRec& set : MatchingFolders(Options.Source, Options.SetMask)) {
        if (scan.Cancelled())
            break;
        const QString path = JoinPath(Options.Source, set.Name);
        if (Hooks.ScanStatus)
            Hooks.ScanStatus(Tr("Scan for files in \"%1\"").arg(path));
        if (Options.DriveMask.isEmpty())
            scan.Folder(path, QString());
        else
            scan.Roots(path, Options.DriveMask);
    }
    return !scan.Cancelled();
}

// Restores the candidates in the order given. Unlike a folder run it neither removes empty folders
// nor sets folder times. Refused are the files the scan could not take, as pairs of path and
// reason.
TRestoreRunResult RestoreSchedRun(const TSchedRunOptions& Options,
    const std::vector<TSchedCandidate>& Candidates, TFileRestorer& Files,
    const TRestoreRunHooks& Hooks, QStringList& Log, QStringList& ErrorList,
    const QList<std::pair<QString, QString>>& Refused)
{
    TRunLog run(Files, Hooks, Log, ErrorList);
    run.CountAsIs = !Options.GzUnpack;
    TRestoreRunResult& result = run.Result;
    if (TargetInsideSource(Options.Source, Options.Target)) {
        result.Refused = true;
        return result;
    }
    const int count = int(Candidates.size());
    // Refused files count as found, so that the total agrees with the files restored, kept, failed
    // and left out.
    result.Found = count + int(Refused.size());
    for (const auto& [path, reason] : Refused)
        run.NotRestored(path, reason);
    int m = 0;
    for (; m < count && !run.Stopped(); ++m) {
        const TSchedCandidate& candidate = Candidates[size_t(m)];
        const QString& path = candidate.Info.Source;
        run.ShowFile(candidate.Key);
        Log.append(
            Tr("Restore: ") + platform::shownName(candidate.Key) + Tr(" to ") + Options.Target);
        const TSchedSource kind = SchedFileSource(candidate, Options.GzUnpack, Options.ZipUnpack);
        // Counts every candidate the loop comes to, also one that is kept or fails; RestoredSize
        // grows by the successful ones alone.
        result.Size += kind.Size;
        const QString dest = JoinPath(Options.Target, kind.Key);
        if (!kind.HeaderError.isEmpty()) {
            const QString text = FailureText({cmHeader, 0, kind.HeaderCause});
            ErrorList.append(kind.HeaderError + path);
            run.FileFailed(path, cmHeader, text);
        } else if (const int check = OverwriteCheck(Options.Overwrite, Options.OverwriteProtected,
                       dest, FileTimeToUnixTime(GetFileWriteTime(path)))) {
            // A write-protected file is an error, while a file left alone by the overwrite rule is
            // merely counted as kept.
            if (check == RestoreWriteProtected) {
                run.FileFailed(path, 0, WriteProtectedText());
            } else {
                Log.append(NotOverwrittenLine());
                ++result.Kept;
            }
        } else {
            if (Hooks.ShowProgress)
                Hooks.ShowProgress(std::max(0, int(std::lround(m * 100.0 / count)) - 1));
            XlForceDirectories(QFileInfo(dest).absolutePath());
            QString written;
            const int code = Files.RestoreFileAs(
                path, kind.Source, candidate.Info.FSize, dest, true, written, run.FileHooks);
            // The inner loop moves m up to count, so the loop for Stop finds nothing left to list.
            if (code == RestoreCancelled) {
                // Cancel ends the run: this file and those still to come are left out.
                for (; m < count; ++m)
                    run.NotRestored(Candidates[size_t(m)].Info.Source, DroppedReason());
                break;
            }
            if (code == 0) {
                ++result.Restored;
                result.RestoredSize += kind.Size;
                if (run.CountAsIs && IsGzName(path))
                    ++result.AsIs;
                if (Hooks.ShowCount)
                    Hooks.ShowCount(result.Restored, count);
            } else if (code == RestoreSkipped) {
                run.NotRestored(path, SkippedReason());
            } else if (code > 0) {
                run.FileFailed(path, code);
            }
        }
        if (!run.Continue()) {
            // This candidate has already been dealt with; without the step the loop below would
            // list it as not restored too.
            ++m;
            break;
        }
    }
    // Stop: what the run did not come to is named too.
    for (; m < count; ++m)
        run.NotRestored(Candidates[size_t(m)].Info.Source, StoppedReason());
    // Shown after a stop or cancel as well, so the progress display is brought to its end in
    // either case.
    if (Hooks.ShowProgress)
        Hooks.ShowProgress(100);
    return result;
}
