#pragma once

// The rules of an Unstow restore that need no window: whether an existing file may be
// overwritten, the name a restored file gets, what kind of backup a file is, the password
// loop, which files of a folder or of a scheduled backup's sets are restored, the command
// line, the settings and the file associations (RestoreRules*.cpp). The runs over them are
// in RestoreRun.h, the zip page's in RestoreZip.h, the main window in RestoreMain.h.

#include "common/CBFunctions.h"
#include "common/DateTimeTypes.h"
#include "common/FileUtils.h"
#include "common/LangUtils.h"
#include "common/TextFilter.h"
#include "engine/ExtFileToolsHeaders.h"
#include "engine/FileErrors.h"
#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct TOpenedSource;

// One restore candidate found while scanning a backup folder.
class TFileCopyInfo {
public:
    TFileCopyInfo(const QString& ASource, TDateTime ATmSt, bool AComp, bool AZip, bool AEnc);
    TFileCopyInfo(const QString& ASource, TDateTime ATmSt, qint64 ASize);

    QString Source;  // file name or path of the backup file
    bool Compressed = false;
    bool ZipCompressed = false;
    bool Encrypted = false;
    TDateTime FTimeStamp = 0;  // local last-write time of the backup file
    qint64 FSize = 0;
};

// Results of restoring one file besides 0 (restored) and a positive file error code.
constexpr int RestoreCancelled = -2;  // the password dialog was cancelled
constexpr int RestoreLeftAlone = -3;  // refused by the overwrite rule, missing, or skipped
constexpr int RestoreSkipped = -4;  // "Skip" in the password dialog of a folder mode
// The existing file is write-protected and "Overwrite write-protected files" is off: it is
// kept as it is and listed as not restored.
constexpr int RestoreWriteProtected = -5;
// The error of an archive entry whose name would leave the destination.
constexpr CopyErrorCode ZipEntryRefused = ceActZip | ceError | 33;

// The low byte of a file error code that means a wrong password.
constexpr int WrongPasswordCode = 11;

// ---- Overwriting ----

enum TOverwriteMode { omAlways, omNever, omOnlyOlder };

struct TOverwriteRule {
    TOverwriteMode Mode = omNever;
    int DeltaTime = 2;  // tolerance in seconds
    bool DstIgnore = false;  // a difference of one hour (winter/summer time) counts as none
};

// The decision on known facts. Times in seconds since 1970 (UTC). Under "Only older" the
// backup must be newer than the destination by more than the tolerance, and with DstIgnore
// it must also not be newer by one hour within the tolerance.
bool OverwriteAllowed(
    const TOverwriteRule& Rule, bool DestExists, qint64 DestTime, qint64 SourceTime);
// The decision on the file DestName. When allowed and ClearReadOnly is set, an existing
// destination loses its read-only attribute (left alone when it cannot be read).
// Seen: what was found of DestName when it was looked up and left as it was, for the worker
// (TCopyThread::SetDestinationSeen); a lookup already in it is used instead of another.
bool CheckOverwrite(const TOverwriteRule& Rule, bool ClearReadOnly, const QString& DestName,
    qint64 SourceTime, std::optional<platform::AtomicFile::Seen>* Seen = nullptr);

// The decision on DestName with what the worker would do: 0 allowed, RestoreLeftAlone refused
// by the rule, RestoreWriteProtected a write-protected file kept (OverwriteProtected off).
// Seen as for CheckOverwrite.
int OverwriteCheck(const TOverwriteRule& Rule, bool OverwriteProtected, const QString& DestName,
    qint64 SourceTime, std::optional<platform::AtomicFile::Seen>* Seen = nullptr);

// Logs a failed file (a folder when Folder) as "  *** " + Text and lists it for the details:
// "Error restoring file: " + Name, then Detail (Text when empty).
void ListFailure(QStringList& Log, QStringList& ErrorList, bool Folder, const QString& Name,
    const QString& Text, const QString& Detail = {});

// Why a file was not restored though nothing failed.
QString SkippedReason();  // "Skip", or no password typed
QString DroppedReason();  // Cancel in a password dialog left it out
QString StoppedReason();  // Stop ended the run before it
QString NameTooLongNote();  // restored under the backup's own name
// Logs "   => Not restored: " + Name + " (" + Reason + ")" and lists the file for the details:
// "Not restored: " + Name, then "   " + Reason.
void ListNotRestored(
    QStringList& Log, QStringList& ErrorList, const QString& Name, const QString& Reason);
// Logs and lists a file restored under another name than the one stored with it.
void ListRenamed(QStringList& Log, QStringList& ErrorList, const QString& Name, const QString& Dest,
    const QString& Why);

// What a link in a backup folder is, when it is no file to restore.
enum TLinkProblem { lpNone, lpFolder, lpMissingTarget, lpLoop };
// Path looked at without following it, then followed.
TLinkProblem LinkProblemOf(const QString& Path);
// "a link to a folder", "the link's target is missing", "a link loop"; empty for lpNone.
QString LinkProblemText(TLinkProblem Problem);

// Whether DestName is an existing file with the read-only attribute (no write permission).
bool IsWriteProtected(
    const QString& DestName, std::optional<platform::AtomicFile::Seen>* Seen = nullptr);
// Why a RestoreWriteProtected file was not restored.
QString WriteProtectedText();

// Whether Target, or the folder it would be made in, is Source or lies inside it: compared
// by device and inode with the links of Target's path resolved, so that no second name of
// Source (a link, a bind mount) slips through. A restore there would copy its own copies.
bool TargetInsideSource(const QString& Source, const QString& Target);
// The message for a target inside the source.
QString TargetInsideSourceText(const QString& Source, const QString& Target);
// Whether A and B are two folders for sure: both read (links followed) and not one. Files
// restored from A into B then cannot change those of A still to come.
bool DistinctFolders(const QString& A, const QString& B);

// ---- Names and kinds ----

// The destination name of a backup file: without its last extension for ".gz"/".gze" when
// GzUnpack, ".zip" when ZipUnpack, and always for ".enc" (extensions compare ignoring case).
QString RestoredFileName(const QString& Name, bool GzUnpack, bool ZipUnpack);

// A name read from a header as one file name: its last element after the stored-name
// cleaning. Nothing usable (empty, ".", "..", holding NUL, longer than a file name may be)
// gives the backup's file name without its extension, or the backup's file name when that
// leaves nothing; so does a backup whose own name's bytes are no text (carried, see
// platform::carriedName), whose bytes are kept. TooLong: set when a stored name was too long
// for a file name.
QString HeaderFileName(
    const QString& StoredName, const QString& BackupName, bool* TooLong = nullptr);

enum TRestoreKind { rkPlain, rkGzip, rkZip };

struct TRestoreSource {
    TRestoreKind Kind = rkPlain;
    QString DestName;  // file name of the destination, without folder
    bool Encrypted = false;
    bool EncCopy = false;  // an ".enc" file: an empty password copies it as it is
    qint64 USize = -1;  // the restored size a gzip or zip header declares; -1: none
    // The name stored in the header does not fit the file system: DestName is the backup's
    // own name without its extension instead.
    bool NameTooLong = false;
};

// Whether Name ends in ".gz" or ".gze" (ignoring case).
bool IsGzName(const QString& Name);
// Whether Head, the first bytes of a file, is a gzip file's start or all of a file too short
// to hold one (an empty file too): gzip fails on such a file, so nothing may restore it as
// the plain file it is not.
bool StartsAsGzip(QByteArrayView Head);

// Whether a backup file is small enough to restore on the window's thread: it fits in one
// block of a worker, so a worker could neither pause nor stop within it, and a thread per
// file would cost more than the file itself.
bool RestoresInOneBlock(qint64 SourceSize, const TRestoreSource& Source);

// What RestoreOneFile does with SourceName: a ".gz"/".gze" file whose gzip header reads
// (when GzUnpack), a suite single-entry ".zip" (when ZipUnpack), otherwise a plain copy,
// decrypted when the name ends in ".enc". A header that cannot be read gives a plain copy
// under the file's own name.
TRestoreSource DetectRestoreSource(const QString& SourceName, bool GzUnpack, bool ZipUnpack);
// The same, reading the headers from Source, the file SourceName already open. Header: the
// gzip header read, for the worker (with the position after it in BodyStart).
TRestoreSource DetectRestoreSource(QIODevice& Source, const QString& SourceName, bool GzUnpack,
    bool ZipUnpack, std::optional<TGzHeader>* Header = nullptr, qint64* BodyStart = nullptr);

// ---- Passwords ----

// The AES key mode of a password typed at restore time: 0 empty, 1 up to 15 characters,
// 3 for longer ones.
int PasswordKeyMode(const QString& Password);

// The byte forms a typed password is tried in: UTF-8, then, for a password with non-ASCII
// characters that Windows-1252 can hold, its Windows-1252 bytes (older backups were keyed
// with those). The bytes are zeroed when the object goes.
class TPasswordCandidates {
public:
    explicit TPasswordCandidates(const QString& Password);
    ~TPasswordCandidates();
    TPasswordCandidates(const TPasswordCandidates&) = delete;
    TPasswordCandidates& operator=(const TPasswordCandidates&) = delete;

    int Count() const { return int(FBytes.size()); }
    const QByteArray& Bytes(int Index) const { return FBytes[Index]; }
    int KeyMode() const { return FKeyMode; }

private:
    QList<QByteArray> FBytes;
    int FKeyMode = 0;
};

enum TPasswordAction {
    paNoDecryption,  // not encrypted: copy or unpack without a password
    paUseStored,  // decrypt with the password of the run
    paAsk,  // ask with the password dialog
    paDecrypt,  // decrypt with the password just typed
    paCopyAsIs,  // an ".enc" file copied unchanged, ".enc" appended to the destination
    paSkip,  // leave the file alone (RestoreLeftAlone)
    paCancel,  // end with RestoreCancelled
    paTryNext,  // try the next byte form of the same password
    paAskAgain,  // forget the password and ask with the "is invalid" prompt
    paDone  // the attempt's result stands
};

// Before an attempt.
TPasswordAction PasswordStart(bool Encrypted, bool HaveStoredPassword);
// After the dialog: OK or Cancel, and what was typed.
TPasswordAction PasswordAnswer(const TRestoreSource& Source, bool Ok, const QString& Password);
// After a worker's Result for byte form Candidate (from 0) of CandidateCount.
TPasswordAction PasswordAfterAttempt(bool Encrypted, int Result, int Candidate, int CandidateCount);

// One try of the password loop.
struct TPasswordTry {
    const QByteArray* Bytes = nullptr;  // the byte form to decrypt with; none: no decryption
    int KeyMode = 0;  // of the password typed
    bool CopyAsIs = false;  // an ".enc" file copied unchanged: ".enc" goes on its name
};

// What the password loop of one file asks of its caller.
struct TPasswordLoopHooks {
    // Asks with Prompt: mrOk (Password typed), mrYes (Skip, when offered), else Cancel.
    std::function<int(const QString& Prompt, QString& Password)> Ask;
    // Restores the file once: 0 or a file error code.
    std::function<int(const TPasswordTry& Try)> Attempt;
    // Asked before a wrong password is asked for again: True ends with RestoreCancelled.
    std::function<bool()> Stopped;
};

// The password loop of one file of kind Source, named Shown in the prompt: the password of
// the run (Password) is used, or asked for; each byte form is tried; a wrong password is
// forgotten and asked for again with the "is invalid" prompt. The attempt's result, or
// RestoreCancelled, or for no password typed where one is needed RestoreSkipped (Skip: the
// dialog offers "Skip") or RestoreLeftAlone.
int RestoreWithPassword(const TRestoreSource& Source, const QString& Shown, bool Skip,
    std::unique_ptr<TPasswordCandidates>& Password, const TPasswordLoopHooks& Hooks);

// ---- Command line ----

// What the command line asks for. Switches: "dir" (whole directory), "sched" (files from a
// schedule), "zip" (start on the zip page), "path:folder" (base of relative file arguments,
// or the folder to open), "dark"; tested in this order, so "-d" means "dir". Every other
// argument names a backup file, or the folder to restore from. "-" always starts an option; "/" only for a word that
// abbreviates a switch, so absolute paths are files.
struct TUnstowCommandLine {
    bool HasArgs = false;  // at least one argument: the mode becomes "selected files"
    int RMode = -1;  // 0 selected files, 1 whole directory, 2 files from schedule; -1: as set
    bool ZipMode = false;
    bool Dark = false;
    QString PathOption;
    QString ZipArchive;  // the archive to open on the zip page
    QString Source;  // the folder to show on the directory page
    QStringList FileList;  // names to preselect in Source
    QStringList Ignored;  // further files from another folder than the first: reported
    QStringList Unknown;  // options not understood: reported
};

// Relative names (and a relative "path:") are taken from CurrentDir, the folder the program
// was started in, unless "path:" names another.
TUnstowCommandLine ParseUnstowCommandLine(
    const QStringList& Args, const QString& CurrentDir = QString());
// The words ParseUnstowCommandLine tests, in its order, with what the help says of them.
extern const TOptionTable UnstowOptions;
// Base empty: Name; else Name made absolute against Base with "." and ".." resolved.
QString ExpandPath(const QString& Base, const QString& Name);

// ---- Settings ----

// Bits of the INI value "Unpack".
constexpr int UnpackGz = 1;
constexpr int UnpackZip = 2;
constexpr int UnpackCreationTime = 4;
// Bit of "FilterMode" for regular expressions; bits 0 to 2 hold the mode.
constexpr int FilterModeRegular = 8;

// Section "Config" of Unstow's INI file.
struct TUnstowConfig {
    std::optional<int> Top, Left, Height, Width;  // none: as designed
    int PixelsPerInch = 0;  // 0: not stored
    QString Split;
    QString Source;
    QString Target;
    int Mode = 1;
    bool ReadProtected = true;
    bool ArchiveBit = false;
    int Unpack = 0;
    bool SubDirs = true;
    bool EmptyDirs = false;
    int Timespan = 2;
    bool IgnoreDst = false;
    int BakCopies = 0;
    QString BakSuffix = QStringLiteral("bak-#");
    int BakDate = 0;  // day number (days since 1899-12-30)
    int RestoreDate = 0;
    QString SubDirMask = QStringLiteral("*.*");
    QString DriveID;
    int FilterMode = 0;
    QString Filter;
    bool ZipDir = false;
    QString LastZipArchive;
};

class TMemIniFile;

// Days since 1899-12-30 (2024-01-01 is 45292), and back.
int DayNumber(const QDate& Date);
QDate DateOfDayNumber(int Days);

// Missing keys give the defaults: Target UserPath, the dates Today; Timespan is limited to
// 0 .. 7200 seconds.
TUnstowConfig ReadUnstowConfig(const TMemIniFile& Ini, const QString& UserPath, int Today);
void WriteUnstowConfig(TMemIniFile& Ini, const TUnstowConfig& Config);

// The filter of FilterMode and Filter: an empty text or "*.*" is the match-all text, a text
// the filter refuses leaves its previous one, and a mask filter matching everything is off.
void ApplyConfigFilter(TTextFilter& Filter, int FilterMode, const QString& Text);
// FilterMode and Filter as stored for Filter.
void StoreConfigFilter(const TTextFilter& Filter, int& FilterMode, QString& Text);

// The width of the zip file list for the stored Split on a panel Panel pixels wide: per mille
// with "‰", pixels without; outside half to four fifths of the panel 800 per mille.
int SplitWidth(const QString& Split, int Panel);
// What is stored for a list ListWidth pixels wide: per mille followed by "‰".
QString SplitText(int ListWidth, int Panel);

// ---- Window texts ----

// "Restore files from zip archive" or "... from backup", the bitness and the version.
QString UnstowCaption(bool ZipPage);
// "No files restored", "1 file restored", "%u files restored" for Total <= 0, else
// "%u of %u files restored".
QString RestoreCountText(int Count, int Total);
// The last log line: "%u of %u files restored (No errors|1 error|%u errors)", with
// ", %u not restored" inside the brackets when files were skipped or left out.
QString RestoreSummaryLine(int Restored, int Found, int Errors, int NotRestored = 0);
// The details box's summary of a run with errors: "1 file copied - 1 error", "%u files
// copied - %u errors".
QString ErrorSummaryText(int Restored, int Errors);
// "1 file not restored" / "%u files not restored"; empty for 0.
QString NotRestoredText(int Count);
// "1 compressed file restored as it is" / "%u compressed files restored as they are" (the
// gz/gze box was off); empty for 0.
QString CompressedAsIsText(int Count);
// A preview's hint with what it found and will not restore (Refused, listed under "All")
// and the compressed files it will restore as they are.
QString PreviewNotesText(const QString& Hint, int Refused, int AsIs);
// Text followed by each non-empty line of Lines.
QString WithLines(QString Text, const QStringList& Lines);
// Whether files named on the command line tick gz/gze: a saved choice stands; with none
// saved, a .gz or .gze file among them does.
bool GzUnpackAtStart(std::optional<bool> Saved, const QStringList& Files);
// "No files", "1 file", "%u files".
QString FileCountText(int Count);
// Count followed by a line "1 existing file kept" / "%u existing files kept" when Kept > 0.
QString WithKeptText(const QString& Text, int Kept);

// The size the window opens at when none is stored for the screen: as designed (1000 x 700),
// within the screen's Available size less room for the window's frame, never below the
// window's Minimum. The minimum layout alone would leave the folder tree and the lists
// their least.
QSize DefaultWindowSize(const QSize& Available, const QSize& Minimum);

// ---- Whole folders, security copies and paths into zip archives ----

// The suffix pattern of security copies the backup program appends, by default.
inline const QString DefaultBakSuffix = QStringLiteral("bak-#");

// The text of Pattern before its first "%", else before its first "#", else all of it.
QString SuffixBase(const QString& Pattern);
// The mask a security copy's name matches: "*." + the text before the first "#" + "*" when
// Pattern holds a "#" ("bak-#" gives "*.bak-*"), else Pattern itself.
QString BakCopyMask(const QString& Pattern);
// Name without the suffix of a security copy: from "." + SuffixBase (found ignoring case)
// up to the next "." after it or the end ("a.bak-1.txt" and "a.txt.bak-2" give "a.txt").
QString StripBakSuffix(const QString& Name, const QString& Pattern);
// The start of the day after Day (local date-time): versions before it are restored.
TDateTime DayEndBound(const QDate& Day);

// Whether Path is a zip archive (ending in ".zip", Inner empty) or lies in one: the first
// ".zip/" (ignoring case) ends the archive, Path becomes the archive and Inner the rest.
bool SplitZipPathFirst(QString& Path, QString& Inner);
// Walks up from Path to the first element ending in ".zip": Path becomes that archive and
// Inner the path below it (no separators at its ends). False (Inner empty) when none does.
bool SplitZipPath(QString& Path, QString& Inner);
bool IsInZipPath(const QString& Path);
// Whether the archive entry Entry lies below the archive's folder Inner (everything lies
// below an empty Inner). "sub" holds "sub/x" but not "subway/x"; names compare exactly.
bool IsInZipFolder(const QString& Entry, const QString& Inner);

// How one folder's backup files are chosen in the whole-directory mode and its preview.
struct TFolderRules {
    bool GzUnpack = false;
    bool ZipUnpack = false;
    int BakMode = 0;  // 0 every file, 1 without security copies, 2 the latest version
    QString Pattern = DefaultBakSuffix;
    TDateTime Bound = 0;  // BakMode 2: only versions before it
    const TTextFilter* Filter = nullptr;  // on the restored name; none: every file
};

// A file of a folder chosen for restore.
struct TFolderFile {
    QString Dest;  // the restored name (R)
    TFileCopyInfo Info;  // the backup file's name in its folder, time, size and kind
};

// The choice among the files of one folder: one entry per restored name, in the order
// first found; with BakMode 2 a strictly newer version replaces the chosen one.
class TFolderSelection {
public:
    explicit TFolderSelection(const TFolderRules& Rules);
    // Offers the backup file Name; true when it passed the filter (it counts as found).
    bool Add(const QString& Name, TDateTime Time, qint64 Size);
    // Whether the filter lets Name through (by the name it would be restored as).
    bool Passes(const QString& Name) const;
    const std::vector<TFolderFile>& Files() const { return FFiles; }
    // BakMode 2 lists the newest first in the preview.
    std::vector<TFolderFile> NewestFirst() const;

private:
    TFolderRules FRules;
    std::unique_ptr<TFileMask> FCopyMask;
    std::vector<TFolderFile> FFiles;
    QHash<QString, int> FIndex;
};

// Creates Folder with its parents and appends every folder it created to Created; true when
// Folder is a folder afterwards.
bool ForceDirectoriesNoted(const QString& Folder, QStringList& Created);
// Removes, deepest first, each folder of Created that lies below Base, is no link and is
// empty: folders a run made and left empty go, whatever else is there stays (Base too).
// Stopped is asked between folders. Returns the folders removed.
int DeleteEmptyDirs(
    const QString& Base, const QStringList& Created, const std::function<bool()>& Stopped = {});

// Lists Folder once, in directory order: each file goes to File, whose False ends the
// listing, and the subfolders are returned. A link to a folder is neither: never entered.
// A file's Attr is what its status tells, without its stored attribute word. A name whose
// bytes are no text is found as platform::carriedName gives it. What is there and cannot be
// restored (a link to a folder, a dangling link, a link loop) goes to Refused with its name
// and the reason.
using TRefusedEntry = std::function<void(const QString& Name, const QString& Reason)>;
QList<TSearchRec> ScanBackupFolder(const QString& Folder,
    const std::function<bool(const TSearchRec&)>& File, const TRefusedEntry& Refused = {});

// ---- Scheduled backups ----

// The newest version of every path below the sets of a scheduled backup.
struct TSchedCandidate {
    QString Key;  // the path relative to the set (or drive) folder, as found
    TFileCopyInfo Info;  // full source path, time, size
};

class TSchedSelection {
public:
    // Versions from Bound on are left out; Filter matches the restored name.
    TSchedSelection(TDateTime Bound, const TTextFilter* Filter, bool GzUnpack, bool ZipUnpack);
    // Offers the file Sub/Name (Sub empty at the top) at Path; true when it was taken.
    bool Add(
        const QString& Sub, const QString& Name, const QString& Path, TDateTime Time, qint64 Size);
    const std::vector<TSchedCandidate>& Candidates() const { return FList; }
    int Count() const { return int(FList.size()); }
    // What the sets hold and cannot be restored: its path and why.
    // Only what the filter lets through is told.
    void AddRefused(const QString& Path, const QString& Reason);
    const QList<std::pair<QString, QString>>& Refused() const { return FRefused; }

private:
    TDateTime FBound;
    const TTextFilter* FFilter;
    bool FGzUnpack, FZipUnpack;
    std::vector<TSchedCandidate> FList;
    QHash<QString, int> FIndex;
    QList<std::pair<QString, QString>> FRefused;
};

// The restored size of an ".enc" file of FileSize bytes: without its prefix, the salt and
// verifier of its key mode and the trailer (30, 34 or 38 bytes for key modes 1 to 3).
qint64 EncRestoredSize(const QString& Path, qint64 FileSize);

// How the chosen file File of the folder at Path's folder is restored: its kind and flags
// from its header where it has one, its name R, or its own name for a zip archive that is
// not one of the suite's single-entry files (restored as it is).
// Opened: the file already open (its headers read from there and kept for the worker).
TRestoreSource FolderFileSource(
    const QString& Path, const TFolderFile& File, TOpenedSource* Opened = nullptr);

// The size the file at Path of kind Kind will have when restored: what its header declares,
// an .enc file without its encryption, else its own FileSize.
qint64 RestoredSizeOf(const QString& Path, const TRestoreSource& Kind, qint64 FileSize);

// How a scheduled backup's candidate is restored: Key is its path relative to the set, and
// becomes the path it is restored as. HeaderError: the message of a header that cannot be
// read ("Error reading gz-header: ", "Error reading zip-header: "), empty otherwise; Size:
// the restored size.
struct TSchedSource {
    TRestoreSource Source;
    QString Key;
    QString HeaderError;
    QString HeaderCause;  // what is wrong with that header
    qint64 Size = 0;
};
TSchedSource SchedFileSource(const TSchedCandidate& Candidate, bool GzUnpack, bool ZipUnpack);

// ---- The directory page ----

// What the directory page shows for Mode (0 selected files, 1 whole directory, 2 files from
// schedule) and a folder that lies in a zip archive or not.
struct TDirPageView {
    bool Unpack = true;  // "Uncompress:" with gz/gze and zip files
    bool CreationTime = true;
    bool FileButtons = false;  // open, select all, deselect all
    bool SubDirs = true;  // "Include subdirectories" and the security copies
};
TDirPageView DirPageView(int Mode, bool FolderInZip, bool ZipPage);
// Whether the tree shows zip archives as folders: always for a whole directory, for selected
// files unless "zip files" unpacks them, never for a schedule.
bool TreeShowsZip(int Mode, bool ZipUnpack);
// "only %s", "all except %s" or "All files".
QString FilterSummaryText(const TTextFilter& Filter);

// ---- File associations ----

// Where the desktop's file associations live for the user (the XDG data and config
// folders, taken from the environment).
struct TAssociationPaths {
    QString DesktopEntry;  // .../applications/unstow.desktop
    QString MimePackage;  // .../mime/packages/unstow.xml
    QString MimeApps;  // .../mimeapps.list
    QString MimeRoot;  // .../mime, for update-mime-database
};
TAssociationPaths UserAssociationPaths();

// The types Unstow opens: gzip, and the suite's .gze and .enc.
QStringList UnstowMimeTypes();
// The desktop entry for Program (Exec quoted, "%" doubled).
QByteArray UnstowDesktopEntry(const QString& Program);
// The shared-mime-info package for *.gze and *.enc.
QByteArray UnstowMimePackage();
// mimeapps.list with Unstow as the default of its types (Set), or without the defaults and
// added associations that name Unstow (not Set); other entries stay as they are.
QString UpdateMimeApps(const QString& Text, bool Set);

// Yes: writes the entry, the package and the defaults; No: removes them where they name
// Unstow. Refreshes the MIME database when the tool is there. 0 or the errno of a failed
// write.
int SetFileAssociations(const TAssociationPaths& Paths, const QString& Program, bool Set);
