/*
 * Takes the decisions of a restore for one file and words its messages, while the copying itself
 * is left to workers and hooks. DetectRestoreSource finds the kind of backup, the destination name
 * and whether it is encrypted. OverwriteCheck then weighs an existing destination, and
 * RestoreWithPassword runs the attempt, asking again while the password is wrong. The overwrite
 * checks can share one cached lookup of the destination through a Seen argument, which must be
 * emptied when the file's attributes change. The list functions write to two lists at once: a
 * running log and an error list of a heading followed by an indented reason.
 */
#include "apps/unstow/RestoreRules.h"

#include "common/FileUtils.h"
#include "common/MessageService.h"
#include "common/PathUtils.h"
#include "engine/ArchiveFormats.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "engine/ExtFileToolsHeaders.h"
#include "engine/XlFileUtils.h"
#include "platform/FileIo.h"
#include "platform/FileNames.h"
#include "platform/Iconv.h"
#include "platform/Translation.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>

TFileCopyInfo::TFileCopyInfo(
    const QString& ASource, TDateTime ATmSt, bool AComp, bool AZip, bool AEnc)
    : Source(ASource), Compressed(AComp), ZipCompressed(AZip), Encrypted(AEnc), FTimeStamp(ATmSt)
{
}

// Takes a source whose size is already known; the three flags are not set here.
TFileCopyInfo::TFileCopyInfo(const QString& ASource, TDateTime ATmSt, qint64 ASize)
    : Source(ASource), FTimeStamp(ATmSt), FSize(ASize)
{
}

// ---- Overwriting ----

bool OverwriteAllowed(
    const TOverwriteRule& Rule, bool DestExists, qint64 DestTime, qint64 SourceTime)
{
    // Tested before omNever, so that "never overwrite" still restores files that are missing at
    // the destination.
    if (Rule.Mode == omAlways || !DestExists)
        return true;
    if (Rule.Mode == omNever)
        return false;
    // 64 bits: a 32-bit difference would wrap for times far apart and turn "older" into "newer".
    const qint64 d = SourceTime - DestTime;
    // The source must be newer by more than the tolerance. With DeltaTime 2 and a destination at
    // 1000, a source at 1002 is refused and one at 1003 passes; an equal or older source is
    // refused too.
    if (d <= Rule.DeltaTime)
        return false;
    // With DstIgnore, a source one hour newer counts as the same age, since a daylight saving
    // shift looks just like that. With DeltaTime 2, differences of 3598 to 3602 seconds are
    // refused and 3603 is allowed.
    return !Rule.DstIgnore || std::llabs(d - 3600) > Rule.DeltaTime;
}

namespace {

// DestName looked up once (links followed, as the worker's temporary file looks): Seen keeps
// what was found.
const platform::AtomicFile::Seen& TargetSeen(
    const QString& DestName, std::optional<platform::AtomicFile::Seen>& Seen)
{
    // A failed lookup is kept as well, as exists = false, so a missing destination is not looked
    // up again. The returned reference points into Seen and ends with its reset.
    if (!Seen) {
        Seen.emplace();
        Seen->exists = platform::statFile(ToLongPath(DestName), true, Seen->status) == 0;
    }
    return *Seen;
}

}  // namespace

// Seen may be null. If given, it holds the lookup for later checks afterwards, but it stays as it
// was when "always" returns early, and is empty after the attribute was cleared.
bool CheckOverwrite(const TOverwriteRule& Rule, bool ClearReadOnly, const QString& DestName,
    qint64 SourceTime, std::optional<platform::AtomicFile::Seen>* Seen)
{
    // "Always" without attributes to clear needs nothing of the destination.
    if (Rule.Mode == omAlways && !ClearReadOnly)
        return true;
    std::optional<platform::AtomicFile::Seen> own;
    std::optional<platform::AtomicFile::Seen>& seen = Seen ? *Seen : own;
    const platform::AtomicFile::Seen& target = TargetSeen(DestName, seen);
    // A folder under the destination's name counts as no file here, so the rule lets the restore
    // go on.
    const bool exists = target.exists && !target.status.isDirectory();
    const qint64 destTime = exists ? qint64(target.status.writeTime.tv_sec) : 0;
    // Decided before the attribute is touched: a file that is left alone also keeps its read-only
    // flag.
    if (!OverwriteAllowed(Rule, exists, destTime, SourceTime))
        return false;
    if (exists && ClearReadOnly) {
        const int attr = XlFileGetAttr(DestName);
        // A negative result is no set of flags; -1, for one, has each bit set and would pass for
        // read-only.
        if (attr >= 0 && (attr & FILE_ATTRIBUTE_READONLY)) {
            XlChangeFileAttr(DestName, FILE_ATTRIBUTE_READONLY, true);
            // The reference target points into seen, so it must not be read after this reset.
            seen.reset();  // its mode is another now
        }
    }
    return true;
}

QString SkippedReason()
{
    return Tr("skipped: no password given");
}

QString DroppedReason()
{
    return Tr("left out: the password dialog was cancelled");
}

QString StoppedReason()
{
    return Tr("left out: the restore was stopped");
}

QString NameTooLongNote()
{
    return Tr("the name stored in the backup is too long for a file name");
}

// Adds one entry to Log but two to ErrorList, the name and then the indented reason.
void ListNotRestored(
    QStringList& Log, QStringList& ErrorList, const QString& Name, const QString& Reason)
{
    const QString name = platform::shownName(Name);
    Log.append(QStringLiteral("   => ") + Tr("Not restored: ") + name + QStringLiteral(" (")
        + Reason + QLatin1Char(')'));
    ErrorList.append(Tr("Not restored: ") + name);
    ErrorList.append(QStringLiteral("   ") + Reason);
}

void ListRenamed(QStringList& Log, QStringList& ErrorList, const QString& Name, const QString& Dest,
    const QString& Why)
{
    const QString line = Tr("Restored as \"%1\": %2").arg(platform::shownName(Dest), Why);
    Log.append(QStringLiteral("   => ") + line);
    ErrorList.append(Tr("Restored under another name: ") + platform::shownName(Name));
    ErrorList.append(QStringLiteral("   ") + line);
}

// Looks twice: at the link itself, then at what it leads to. A path that cannot be looked up, or
// is no link, gives lpNone.
TLinkProblem LinkProblemOf(const QString& Path)
{
    platform::FileStatus link;
    if (platform::statFile(Path, false, link) != 0 || !link.isSymLink())
        return lpNone;
    platform::FileStatus target;
    const int error = platform::statFile(Path, true, target);
    // ELOOP must be tested first, because the next test takes every other error as a missing
    // target.
    if (error == ELOOP)
        return lpLoop;
    if (error != 0)
        return lpMissingTarget;
    return target.isDirectory() ? lpFolder : lpNone;
}

QString LinkProblemText(TLinkProblem Problem)
{
    switch (Problem) {
    case lpFolder:
        return Tr("a link to a folder");
    case lpMissingTarget:
        return Tr("the link's target is missing");
    case lpLoop:
        return Tr("a link loop");
    case lpNone:
        break;
    }
    return {};
}

QString ErrorSummaryText(int Restored, int Errors)
{
    const QString copied =
        Restored == 1 ? Tr("1 file copied") : Tr("%1 files copied").arg(Restored);
    const QString errors = Errors == 1 ? Tr("1 error") : Tr("%1 errors").arg(Errors);
    return copied + QStringLiteral(" - ") + errors;
}

QString NotRestoredText(int Count)
{
    if (Count <= 0)
        return {};
    return Count == 1 ? Tr("1 file not restored") : Tr("%1 files not restored").arg(Count);
}

QString CompressedAsIsText(int Count)
{
    if (Count <= 0)
        return {};
    return Count == 1 ? Tr("1 compressed file restored as it is")
                      : Tr("%1 compressed files restored as they are").arg(Count);
}

// A count of zero or less leaves its line empty, and WithLines drops empty lines. Refused 2 and
// AsIs 0 thus add just one line to Hint.
QString PreviewNotesText(const QString& Hint, int Refused, int AsIs)
{
    QString refused;
    if (Refused > 0)
        refused = NotRestoredText(Refused) + QStringLiteral(" (") + Tr("listed under \"All\"")
            + QLatin1Char(')');
    const QString asIs = AsIs <= 0 ? QString()
        : AsIs == 1
        ? Tr("1 compressed file will be restored as it is (gz/gze is off)")
        : Tr("%1 compressed files will be restored as they are (gz/gze is off)").arg(AsIs);
    return WithLines(Hint, {refused, asIs});
}

QString WithLines(QString Text, const QStringList& Lines)
{
    for (const QString& line : Lines)
        if (!line.isEmpty())
            Text += QLatin1Char('\n') + line;
    return Text;
}

// A saved choice wins even when it is false; the file names matter only while nothing was saved.
bool GzUnpackAtStart(std::optional<bool> Saved, const QStringList& Files)
{
    if (Saved)
        return *Saved;
    return std::any_of(
        Files.begin(), Files.end(), [](const QString& File) { return IsGzName(File); });
}

// Log always gets Text; ErrorList gets Detail in its place when there is one.
void ListFailure(QStringList& Log, QStringList& ErrorList, bool Folder, const QString& Name,
    const QString& Text, const QString& Detail)
{
    Log.append(QStringLiteral("  *** ") + Text);
    ErrorList.append((Folder ? Tr("Error restoring directory: ") : Tr("Error restoring file: "))
        + platform::shownName(Name));
    ErrorList.append(QStringLiteral("   ") + (Detail.isEmpty() ? Text : Detail));
}

// Returns 0 when the restore may go on, otherwise the code of the reason. With OverwriteProtected
// set, CheckOverwrite has already cleared the read-only flag, so the second test is not needed.
int OverwriteCheck(const TOverwriteRule& Rule, bool OverwriteProtected, const QString& DestName,
    qint64 SourceTime, std::optional<platform::AtomicFile::Seen>* Seen)
{
    if (!CheckOverwrite(Rule, OverwriteProtected, DestName, SourceTime, Seen))
        return RestoreLeftAlone;
    // The worker replaces whatever is there: a write-protected file the user keeps is kept
    // here.
    if (!OverwriteProtected && IsWriteProtected(DestName, Seen))
        return RestoreWriteProtected;
    return 0;
}

bool IsWriteProtected(const QString& DestName, std::optional<platform::AtomicFile::Seen>* Seen)
{
    std::optional<platform::AtomicFile::Seen> own;
    // Uses the lookup CheckOverwrite left in Seen, or makes it now if "always" returned without
    // one.
    const platform::AtomicFile::Seen& target = TargetSeen(DestName, Seen ? *Seen : own);
    if (!target.exists || target.status.isDirectory())
        return false;
    const int attr = XlFileGetAttr(DestName);
    return attr >= 0 && (attr & FILE_ATTRIBUTE_READONLY);
}

QString WriteProtectedText()
{
    return Tr("Not overwritten: the existing file is write-protected");
}

// Compares files by identity and not by spelling, so links do not hide a match. With Source /b and
// a new Target /b/x/new, the search starts at /b/x, climbs to /b and returns true. Target equal to
// Source is true as well.
bool TargetInsideSource(const QString& Source, const QString& Target)
{
    platform::FileStatus source;
    if (Source.isEmpty() || Target.isEmpty() || platform::statFile(Source, true, source) != 0)
        return false;
    // The nearest folder of Target that exists, with its links resolved: from there on the
    // parents by name are the parents on disk.
    QString path = QFileInfo(Target).absoluteFilePath();
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        // The root is its own parent; without this test the loop would never end.
        if (parent == path)
            return false;
        path = parent;
    }
    // Must come before the climb: if /t links to /b/x, the parent by name is / but the parent on
    // disk is /b. The result is empty if the folder has vanished meanwhile, and the answer is then
    // false.
    path = QFileInfo(path).canonicalFilePath();
    while (!path.isEmpty()) {
        platform::FileStatus folder;
        if (platform::statFile(path, true, folder) == 0 && folder.isSameFile(source))
            return true;
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    return false;
}

QString TargetInsideSourceText(const QString& Source, const QString& Target)
{
    return Tr("The destination directory\n\"%1\"\nlies inside the backup folder\n\"%2\"\n"
              "A restore there would copy its own copies again: choose another destination.")
        .arg(Target, Source);
}

// True needs both lookups to succeed; if either folder cannot be looked up, the answer is false.
bool DistinctFolders(const QString& A, const QString& B)
{
    platform::FileStatus a;
    platform::FileStatus b;
    return platform::statFile(A, true, a) == 0 && platform::statFile(B, true, b) == 0
        && !a.isSameFile(b);
}

// ---- Names and kinds ----

namespace {

bool HasExt(const QString& Name, const char* Ext)
{
    return FileExtNoDot(Name).compare(QLatin1String(Ext), Qt::CaseInsensitive) == 0;
}

QString LastElement(const QString& Path)
{
    // Without a slash, lastIndexOf gives -1 and the whole text is returned.
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The name must be a single path element: "." and ".." would name folders, and a slash would lead
// into another one.
bool UsableFileName(const QString& Name)
{
    return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..")
        && !Name.contains(QChar(0)) && !Name.contains(QLatin1Char('/'));
}

}  // namespace

bool IsGzName(const QString& Name)
{
    return HasExt(Name, "gz") || HasExt(Name, "gze");
}

bool StartsAsGzip(QByteArrayView Head)
{
    static const QByteArrayView Magic("\x1f\x8b", 2);
    // A Head shorter than two bytes matches if it is a beginning of the magic, so a lone 1f or an
    // empty Head is true. A file cut off that early is still treated as gzip.
    return Magic.startsWith(Head.first(std::min<qsizetype>(Head.size(), Magic.size())));
}

QString RestoredFileName(const QString& Name, bool GzUnpack, bool ZipUnpack)
{
    // The .enc extension goes whatever the two switches say, as decryption does not depend on
    // unpacking.
    if ((GzUnpack && IsGzName(Name)) || (ZipUnpack && HasExt(Name, "zip")) || HasExt(Name, "enc"))
        return RemoveExt(Name);
    return Name;
}

// Prefers the stored name and falls back to the backup's name without its extension, then to the
// whole backup name. TooLong may be null; it is set to true only when the stored name was over the
// limit.
QString HeaderFileName(const QString& StoredName, const QString& BackupName, bool* TooLong)
{
    const QString backup = LastElement(BackupName);
    if (TooLong)
        *TooLong = false;
    // The header's name is read as text, so it cannot give back bytes that are no text; the
    // backup's own name does, and names the same file the header's writer saw.
    if (platform::carriesStrayBytes(backup)) {
        const QString stem = RemoveExt(backup);
        return UsableFileName(stem) ? stem : backup;
    }
    const QString name = LastElement(CleanStoredName(StoredName));
    // A longer name cannot be created on any of the usual file systems.
    constexpr qsizetype MaxNameBytes = 255;
    // Counted in bytes, not characters: in UTF-8, 128 accented letters of two bytes each already
    // make 256.
    const bool tooLong = platform::nameBytes(name).size() > MaxNameBytes;
    if (TooLong)
        *TooLong = tooLong;
    if (UsableFileName(name) && !tooLong)
        return name;
    const QString stem = RemoveExt(backup);
    return UsableFileName(stem) ? stem : backup;
}

namespace {

TRestoreSource PlainSource(const QString& SourceName)
{
    TRestoreSource result;
    const QString fileName = LastElement(SourceName);
    result.Kind = rkPlain;
    // Marks a file whose password may be declined: PasswordAnswer then allows a copy of the bytes
    // as they are.
    result.EncCopy = HasExt(SourceName, "enc");
    result.Encrypted = result.EncCopy;
    result.DestName = result.EncCopy ? RemoveExt(fileName) : fileName;
    return result;
}

}  // namespace

TRestoreSource DetectRestoreSource(const QString& SourceName, bool GzUnpack, bool ZipUnpack)
{
    TOpenedSource opened;
    // If the source cannot be opened, the kind is judged from the name alone; reporting the
    // failure is left to the copy.
    if ((GzUnpack || ZipUnpack) && OpenRestoreSource(SourceName, 0, opened) == 0)
        return DetectRestoreSource(*opened.Stream, SourceName, GzUnpack, ZipUnpack);
    return PlainSource(SourceName);
}

// Needs a seekable Source and moves its position. Header and BodyStart are filled only together
// and only for a gzip header that was read well, so the caller can go on at the body without
// reading the header again.
TRestoreSource DetectRestoreSource(QIODevice& Source, const QString& SourceName, bool GzUnpack,
    bool ZipUnpack, std::optional<TGzHeader>* Header, qint64* BodyStart)
{
    TRestoreSource result;
    const QString fileName = LastElement(SourceName);
    try {
        if (GzUnpack && IsGzName(SourceName) && Source.seek(0)) {
            TGzHeader header = ReadGzHeader(Source);
            if (header.Status == 0) {
                result.Kind = rkGzip;
                result.DestName =
                    HeaderFileName(CleanStoredName(header.Name), fileName, &result.NameTooLong);
                result.Encrypted = header.KeyMode >= 0;
                result.USize = header.USize;
                // Comes last because the move empties header, whose fields are needed above.
                if (Header && BodyStart) {
                    *BodyStart = Source.pos();
                    *Header = std::move(header);
                }
                return result;
            }
            // A damaged gzip file: the worker reads the header again and says what is wrong.
            if (Source.seek(0) && StartsAsGzip(Source.read(2))) {
                Source.seek(0);
                result.Kind = rkGzip;
                result.DestName = HeaderFileName(QString(), fileName);
                return result;
            }
        }
        // A .gz name whose content does not start as gzip gets down here and ends as a plain copy
        // under its full name.
        TGzFileInfo info;
        if (ZipUnpack && HasExt(SourceName, "zip")
            && GetZipFileInfo(Source, SourceName, info) == 0) {
            result.Kind = rkZip;
            result.DestName = HeaderFileName(info.Filename, fileName);
            result.Encrypted = info.Encrypted;
            result.USize = info.USize;
            return result;
        }
    } catch (const std::exception&) {
        // An unreadable header: the file is copied as it is.
    }
    return PlainSource(SourceName);
}

bool RestoresInOneBlock(qint64 SourceSize, const TRestoreSource& Source)
{
    // A quarter of the workers' buffer read, and what a header declares within a few times
    // that, so that a lying header cannot hold the window for long.
    constexpr qint64 MaxSource = 0x20000;
    // The limits are 128 KiB of source and 1 MiB restored. A 100 KiB gzip file declaring 5 MiB is
    // refused, as is a negative size; a plain source is judged by its own size alone.
    constexpr qint64 MaxRestored = 0x100000;
    return SourceSize >= 0 && SourceSize <= MaxSource
        && (Source.Kind == rkPlain || (Source.USize >= 0 && Source.USize <= MaxRestored));
}

// ---- Passwords ----

int PasswordKeyMode(const QString& Password)
{
    // Counts code points: an emoji takes two QChars but is one character here.
    const qsizetype characters = Password.toUcs4().size();
    // Empty gives 0, 1 to 15 characters give 1, and 16 or more give 3.
    return characters == 0 ? 0 : characters > 15 ? 3 : 1;
}

// Collects the byte forms a password may have had when the backup was made, UTF-8 first. "é" gives
// C3 A9 and then E9, hence two attempts; the key mode comes from the text and is the same for
// both.
TPasswordCandidates::TPasswordCandidates(const QString& Password)
    : FKeyMode(PasswordKeyMode(Password))
{
    FBytes.append(Password.toUtf8());
    bool ascii = true;
    for (const QChar c : Password)
        ascii = ascii && c.unicode() < 0x80;
    // Plain ASCII has the same bytes in both encodings, so a second candidate would only repeat
    // the first.
    if (!ascii) {
        std::optional<QByteArray> cp1252 = platform::iconvConvert("UTF-8", "CP1252", FBytes[0]);
        if (cp1252) {
            FBytes.append(*cp1252);
            cp1252->fill('\0');
        }
    }
}

TPasswordCandidates::~TPasswordCandidates()
{
    for (QByteArray& bytes : FBytes)
        bytes.fill('\0');
}

TPasswordAction PasswordStart(bool Encrypted, bool HaveStoredPassword)
{
    if (!Encrypted)
        return paNoDecryption;
    return HaveStoredPassword ? paUseStored : paAsk;
}

TPasswordAction PasswordAnswer(const TRestoreSource& Source, bool Ok, const QString& Password)
{
    if (!Ok)
        return paCancel;
    if (!Password.isEmpty())
        return paDecrypt;
    // Only an .enc file has a meaning without decryption: its bytes as they are. A .gze file
    // or an encrypted zip cannot be unpacked without a password.
    return Source.EncCopy ? paCopyAsIs : paSkip;
}

TPasswordAction PasswordAfterAttempt(bool Encrypted, int Result, int Candidate, int CandidateCount)
{
    // Zero and negative results are sorted out before the mask, as the low byte of a negative
    // number could equal the code by chance. Higher bits of a positive result are ignored.
    if (!Encrypted || Result <= 0 || (Result & 0xFF) != WrongPasswordCode)
        return paDone;
    // With two candidates, a failure of number 0 leads to number 1, and a failure of that one
    // leads back to the user.
    return Candidate + 1 < CandidateCount ? paTryNext : paAskAgain;
}

// Password goes in and out: a password typed here stays in it for the caller's next file, and it
// is emptied once all its candidates have proved wrong. Hooks.Attempt must be set, while Ask and
// Stopped may be empty.
int RestoreWithPassword(const TRestoreSource& Source, const QString& Shown, bool Skip,
    std::unique_ptr<TPasswordCandidates>& Password, const TPasswordLoopHooks& Hooks)
{
    QString prompt = Tr("To restore encrypted file:\n%1\nrequires a password!");
    for (;;) {
        TPasswordTry attempt;
        bool decrypt = Source.Encrypted;
        TPasswordAction action = PasswordStart(Source.Encrypted, Password != nullptr);
        if (action == paAsk) {
            QString typed;
            // Without an Ask hook nobody can answer, which counts as a cancel.
            const int answer =
                Hooks.Ask ? Hooks.Ask(prompt.arg(AbbreviatePath(Shown, 50)), typed) : int(mrCancel);
            // "Yes" means skip only where Skip offers it; otherwise it is not mrOk and ends as a
            // cancel.
            if (Skip && answer == mrYes) {
                WipeString(typed);
                return RestoreSkipped;
            }
            action = PasswordAnswer(Source, answer == mrOk, typed);
            if (action == paDecrypt)
                Password = std::make_unique<TPasswordCandidates>(typed);
            WipeString(typed);
        }
        switch (action) {
        case paCancel:
            return RestoreCancelled;
        case paSkip:
            return RestoreSkipped;
        case paCopyAsIs:
            attempt.CopyAsIs = true;
            decrypt = false;
            break;
        default:
            break;
        }
        // Password is not null when decrypt is true: it was either stored before or has just been
        // typed. Every other case makes a single attempt without a key.
        const int candidates = decrypt ? Password->Count() : 1;
        for (int candidate = 0; candidate < candidates; ++candidate) {
            if (decrypt) {
                // Points into Password, so the bytes must not be used after the attempt returns; a
                // wrong password destroys them.
                attempt.Bytes = &Password->Bytes(candidate);
                attempt.KeyMode = Password->KeyMode();
            }
            const int result = Hooks.Attempt(attempt);
            // Gets decrypt and not Source.Encrypted, so an .enc file copied as it is ends after
            // one attempt whatever the result.
            switch (PasswordAfterAttempt(decrypt, result, candidate, candidates)) {
            case paTryNext:
                continue;
            case paAskAgain:
                Password.reset();
                prompt = Tr("The password entered for\n%1\nis invalid! Please try again!");
                break;
            default:
                return result;
            }
            // The break above only leaves the switch; this one leaves the candidate loop so that
            // the user is asked again.
            break;
        }
        // Reached only after a wrong password, so that a stopped restore does not open the dialog
        // once more.
        if (Hooks.Stopped && Hooks.Stopped())
            return RestoreCancelled;
    }
}
