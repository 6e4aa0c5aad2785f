#pragma once

// The restore runs of Unstow's directory page without its window: restoring one backup file
// or one zip entry through a worker with the password loop (TFileRestorer), the whole-
// directory run over a backup folder tree or a folder inside a zip archive, and the run over
// the sets of a scheduled backup. Each takes a record of its options and a record of hooks;
// the window fills both and shows what the hooks report. Stop and Pause reach the running
// worker through the TFileRestorer and the zip reader the caller holds.

#include "apps/unstow/RestoreRules.h"
#include "engine/FileErrors.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TCopyThread;
class TEncryption;
class TZipRead;
struct TOpenedSource;

// Asks for a password with Prompt: mrOk (Password typed), mrYes (Skip, when Skip offers it),
// else Cancel.
using TAskPasswordHook = std::function<int(const QString& Prompt, QString& Password, bool Skip)>;

// What restoring one file asks of its caller. Every hook may be empty.
struct TFileHooks {
    TAskPasswordHook AskPassword;  // none: Cancel
    std::function<void(qint64 Count)> Progress;  // a negative count announces the total
    std::function<bool()> Paused;  // whether the run is paused as the worker starts
    std::function<bool()> Stopped;  // asked before a wrong password is asked for again
};

// One worker at a time for the files of a run, and the password of the run.
class TFileRestorer {
public:
    explicit TFileRestorer(std::unique_ptr<TPasswordCandidates>& Password);
    ~TFileRestorer();
    TFileRestorer(const TFileRestorer&) = delete;
    TFileRestorer& operator=(const TFileRestorer&) = delete;

    // The password loop and the worker for Source of kind Kind, written as Dest (".enc"
    // appended for an ".enc" file copied as it is, told in ADestName). Opened: the source
    // already open, restored from by the first worker (a later one opens it anew). Skip: the
    // password dialog offers "Skip" (RestoreSkipped). DestSeen: what the overwrite check
    // found of Dest (none: the worker looks).
    int RestoreFileAs(const QString& Source, const TRestoreSource& Kind, qint64 SourceSize,
        const QString& Dest, bool Skip, QString& ADestName, const TFileHooks& Hooks,
        TOpenedSource* Opened = nullptr, const platform::AtomicFile::Seen* DestSeen = nullptr);
    // The entry Index of Zip extracted as Dest with the password loop.
    int ExtractZipEntry(TZipRead& Zip, int Index, const QString& EntryName, const QString& Dest,
        bool Skip, const TFileHooks& Hooks);

    // Stop: the running worker is told to cancel; Pause reaches it too.
    void Cancel();
    void SetPaused(bool Paused);
    // Forgets the password of the run and its key (wiped).
    void ClearPassword();

    bool CopyCreationTime = false;
    bool ResetArchiveBit = false;
    std::optional<quint32> NewFileMode;  // of new files; none: the worker's own rule
    // What the last worker or archive said of its failure; a run takes it for its log.
    TFailure LastFailure;

private:
    int StartWorker(const TFileHooks& Hooks);

    std::unique_ptr<TPasswordCandidates>& FPassword;
    std::unique_ptr<TEncryption> FDecryption;
    std::unique_ptr<TCopyThread> FWorker;
    bool FRunHere = false;  // the next worker does its job on the calling thread
};

// What a run asks of its window. Every hook may be empty.
struct TRestoreRunHooks {
    // Between files: waits while paused; False when the run was stopped.
    std::function<bool()> Continue;
    // Whether the run was stopped.
    std::function<bool()> Stopped;
    // Asks for the password of an encrypted backup (none: Cancel).
    TAskPasswordHook AskPassword;
    // The progress of the file being restored, and whether its worker starts paused.
    std::function<void(qint64 Count)> Progress;
    std::function<bool()> Paused;
    // A line of what the run does now ("Delete empty directories").
    std::function<void(const QString& Text)> Status;
    // The file being restored.
    std::function<void(const QString& Name)> ShowFile;
    // The count so far (Total 0: not known).
    std::function<void(int Restored, int Total)> ShowCount;
    // The part of the run done, in per cent.
    std::function<void(int Percent)> ShowProgress;
    // Asked now and then while a folder or an archive's directory is read (the window lets
    // its events through there).
    std::function<void()> Live;
    // A scan: the folder scanned and what was found so far; True when Cancel was pressed (the
    // window lets its events through there).
    std::function<void(const QString& Text)> ScanStatus;
    std::function<void(const QString& Text)> ScanInfo;
    std::function<bool()> ScanCancelled;
};

struct TRestoreRunResult {
    int Found = 0;
    int Restored = 0;
    int Errors = 0;
    int Kept = 0;  // existing files the overwrite rule kept
    int NotRestored = 0;  // skipped, left out after Cancel, or no file that can be restored
    int AsIs = 0;  // .gz and .gze files restored as they are (gz/gze off)
    qint64 Size = 0;  // the restored size of the files tried (scheduled run)
    qint64 RestoredSize = 0;
    bool Refused = false;  // the target lies inside the source: nothing was written
};

// The options both folder runs share.
struct TRestoreRunOptions {
    QString Target;
    TOverwriteRule Overwrite;
    bool OverwriteProtected = true;  // "Overwrite write-protected files"
};

// ---- Whole directory ----

struct TFolderRunOptions : TRestoreRunOptions {
    QString Folder;  // the backup folder, or the archive when InZip
    QString Inner;  // the folder inside the archive
    bool InZip = false;
    TFolderRules Rules;
    bool SubDirs = true;
    bool EmptyDirs = false;  // "Restore empty subdirectories"
};

// Restores the folder tree (or the archive's folder) under Target: per folder its files
// chosen by the rules, then its subfolders, their times set at the end; folders the run
// made and left empty go unless EmptyDirs. Failed files and folders are logged, counted and
// listed; Cancel in a password dialog drops the rest of that folder (of the whole archive),
// and what it drops is counted and listed as not restored, as skipped files are.
// A target inside the source is refused before anything is written (Refused). Zip: the
// reader of an archive, held by the caller so that Stop and Pause reach it.
TRestoreRunResult RestoreFolderRun(const TFolderRunOptions& Options, TFileRestorer& Files,
    std::unique_ptr<TZipRead>& Zip, const TRestoreRunHooks& Hooks, QStringList& Log,
    QStringList& ErrorList);

// ---- Files from schedule ----

struct TSchedRunOptions : TRestoreRunOptions {
    QString Source;  // the folder that holds the sets
    QString SetMask;  // the sets scanned ("*.*" when empty)
    QString DriveMask;  // only the drive folders of this identifier (empty: none)
    QDate Date;  // the newest version up to the end of this day
    const TTextFilter* Filter = nullptr;
    bool GzUnpack = false;
    bool ZipUnpack = false;
};

// The folders of Folder whose names match Mask ("*.*" when empty). EFilterError for a mask
// that cannot be read.
QList<TSearchRec> MatchingFolders(const QString& Folder, const QString& Mask);
// Raises EFilterError when a mask of Options cannot be read.
void CheckSchedMasks(const TSchedRunOptions& Options);

// The newest version of every file of the sets, skipping the target (also under another
// name); False when ScanCancelled ended the scan.
bool ScanSchedule(
    const TSchedRunOptions& Options, TSchedSelection& Found, const TRestoreRunHooks& Hooks);

// Restores the candidates of a scan under Target. Cancel in a password dialog ends the run;
// the candidates it leaves out are counted and listed as not restored.
// Refused: what the scan found and cannot restore, listed as not restored.
TRestoreRunResult RestoreSchedRun(const TSchedRunOptions& Options,
    const std::vector<TSchedCandidate>& Candidates, TFileRestorer& Files,
    const TRestoreRunHooks& Hooks, QStringList& Log, QStringList& ErrorList,
    const QList<std::pair<QString, QString>>& Refused = {});
