// The rules of the whole-directory and scheduled-backup modes that need no window: which
// backup files of a folder are restored under which names, security copies, paths into zip
// archives, and the newest version of each file of a scheduled backup.

#include "apps/unstow/RestoreRules.h"
#include "common/AesLib.h"
#include "common/PathUtils.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "engine/ExtFileToolsHeaders.h"
#include "engine/XlFileUtils.h"
#include "platform/FileIo.h"
#include "platform/FileNames.h"
#include "platform/FileOps.h"
#include "platform/Translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

bool EndsWithZip(QStringView Name)
{
    return Name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

QString TrimSlashes(QString Text)
{
    while (Text.startsWith(QLatin1Char('/')))
        Text.remove(0, 1);
    while (Text.endsWith(QLatin1Char('/')))
        Text.chop(1);
    return Text;
}

// Ext comes without its dot and must match the whole extension, so "gz" does not cover "a.gze";
// callers test both.
bool HasExtension(const QString& Name, QLatin1String Ext)
{
    return FileExtNoDot(Name).compare(Ext, Qt::CaseInsensitive) == 0;
}

// The filter sees a name as the lists show it: a regular expression cannot read the bytes
// of a name that are no text, and a mask is written against what the user sees.
bool FilterPasses(const TTextFilter* Filter, const QString& Name)
{
    return !Filter || Filter->MatchesFilter(platform::shownName(Name));
}

}  // namespace

// ---- Security copies ----

QString SuffixBase(const QString& Pattern)
{
    // A "%" wins even when a "#" stands before it. "bak-#" holds no "%" and gives "bak-".
    qsizetype end = Pattern.indexOf(QLatin1Char('%'));
    if (end < 0)
        end = Pattern.indexOf(QLatin1Char('#'));
    return end < 0 ? Pattern : Pattern.left(end);
}

QString BakCopyMask(const QString& Pattern)
{
    const qsizetype hash = Pattern.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return Pattern;
    return QStringLiteral("*.") + Pattern.left(hash) + QLatin1Char('*');
}

QString StripBakSuffix(const QString& Name, const QString& Pattern)
{
    const QString base = SuffixBase(Pattern);
    // With the pattern "#" the base is empty and the search below would look for a bare ".":
    // "a.txt" would be cut down to "a".
    if (base.isEmpty())
        return Name;
    const qsizetype p = Name.indexOf(QLatin1Char('.') + base, 0, Qt::CaseInsensitive);
    if (p < 0)
        return Name;
    // The search for the closing dot starts behind the base. For "a.bak-1.txt" and "bak-#", p is
    // 1, the search starts at 6 and next is 7, so the six characters ".bak-1" go and "a.txt" is
    // left. Without a further dot the cut runs to the end of the name.
    const qsizetype next = Name.indexOf(QLatin1Char('.'), p + 1 + base.size());
    QString result = Name;
    result.remove(p, (next < 0 ? Name.size() : next) - p);
    return result;
}

TDateTime DayEndBound(const QDate& Day)
{
    // Day numbers are whole days, so adding 1 gives the midnight that ends Day: 2024-01-01 (45292)
    // gives 45293. The selections drop a time equal to the bound, so a file of exactly that
    // midnight belongs to the next day.
    return TDateTime(DayNumber(Day) + 1);
}

// ---- Paths into zip archives ----

bool SplitZipPathFirst(QString& Path, QString& Inner)
{
    Inner.clear();
    // This test comes before the search for ".zip/", so "a.zip/b.zip" is left whole, with Inner
    // empty.
    if (EndsWithZip(Path))
        return true;
    const qsizetype p = Path.indexOf(QLatin1String(".zip/"), 0, Qt::CaseInsensitive);
    if (p < 0)
        return false;
    // Inner has to be taken before Path is shortened. For "/b/a.zip/sub/" p is 4: the text from 9
    // on, trimmed, is "sub", and the first 8 characters are "/b/a.zip".
    Inner = TrimSlashes(Path.mid(p + 5));
    Path = Path.left(p + 4);
    return true;
}

// Works on a copy, so Path is unchanged when no archive is found. The walk starts at the end, so
// the deepest archive wins: "/b/a.zip/c.zip/x" gives "/b/a.zip/c.zip" and "x", where
// SplitZipPathFirst stops at "/b/a.zip".
bool SplitZipPath(QString& Path, QString& Inner)
{
    Inner.clear();
    QString p = Path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    while (!p.isEmpty() && p != QLatin1String("/")) {
        const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
        if (EndsWithZip(QStringView(p).mid(slash + 1))) {
            // p is still a prefix of Path here, so what follows its length is the inner path with
            // its leading slash, which the trimming removes. Path may be replaced after this, not
            // before.
            Inner = TrimSlashes(Path.mid(p.size()));
            Path = p;
            return true;
        }
        // The first element of a relative path has been tested and there is no parent left to go
        // to.
        if (slash < 0)
            break;
        p.truncate(slash);
    }
    return false;
}

bool IsInZipPath(const QString& Path)
{
    // SplitZipPath rewrites both arguments on success, so it gets a copy to keep the caller's path
    // intact.
    QString path = Path;
    QString inner;
    return SplitZipPath(path, inner);
}

bool IsInZipFolder(const QString& Entry, const QString& Inner)
{
    if (Inner.isEmpty())
        return true;
    // The size test keeps at() within the entry and also means that the folder's own name "sub" is
    // not below "sub". Inner must come without a slash at its end, as the split functions leave
    // it.
    return Entry.size() > Inner.size() && Entry.startsWith(Inner)
        && Entry.at(Inner.size()) == QLatin1Char('/');
}

// ---- One folder's files ----

TFolderSelection::TFolderSelection(const TFolderRules& Rules) : FRules(Rules)
{
    // With BakMode 0 the mask stays null, and Add then treats no file as a security copy.
    if (FRules.BakMode > 0) {
        try {
            FCopyMask = std::make_unique<TFileMask>(BakCopyMask(FRules.Pattern));
        } catch (const EFilterError&) {
            // A suffix that makes no mask marks no file as a security copy.
        }
    }
}

// Judges by name, time and size without opening the file; FolderFileSource reads the header later
// and may correct the kind. The result tells whether the file counts as found, so a security copy
// or a version that is too new gives true although it is not added to the list.
bool TFolderSelection::Add(const QString& Name, TDateTime Time, qint64 Size)
{
    bool compressed = false;
    bool zip = false;
    bool encrypted = false;
    QString dest = Name;
    // With GzUnpack off a ".gz" file falls through all branches and stays a plain file under its
    // full name. An ".enc" file loses its extension whatever the options say.
    if (FRules.GzUnpack
        && (HasExtension(Name, QLatin1String("gz")) || HasExtension(Name, QLatin1String("gze")))) {
        compressed = true;
        encrypted = HasExtension(Name, QLatin1String("gze"));
        dest = RemoveExt(Name);
    } else if (FRules.ZipUnpack && HasExtension(Name, QLatin1String("zip"))) {
        compressed = zip = true;
        dest = RemoveExt(Name);
    } else if (HasExtension(Name, QLatin1String("enc"))) {
        encrypted = true;
        dest = RemoveExt(Name);
    }
    if (!FilterPasses(FRules.Filter, dest))
        return false;
    const bool isCopy = FCopyMask && FCopyMask->Matches(dest, !dest.contains(QLatin1Char('.')));
    if (FRules.BakMode == 1 && isCopy)
        return true;
    if (FRules.BakMode == 2) {
        if (Time >= FRules.Bound)
            return true;
        // Removing the suffix gives all versions of a file the same key: "a.bak-1.txt" and "a.txt"
        // both become "a.txt", and the lookup below compares their times.
        if (isCopy)
            dest = StripBakSuffix(dest, FRules.Pattern);
        const auto known = FIndex.constFind(dest);
        if (known != FIndex.constEnd()) {
            TFileCopyInfo& info = FFiles[size_t(*known)].Info;
            // Equal times keep the version found first. A replacement takes over the existing
            // slot, so the order of the list and the positions in FIndex stay valid.
            if (Time > info.FTimeStamp) {
                info = TFileCopyInfo(Name, Time, compressed, zip, encrypted);
                info.FSize = Size;
            }
            return true;
        }
    }
    TFileCopyInfo info(Name, Time, compressed, zip, encrypted);
    info.FSize = Size;
    // The position is noted before the push, when the size is the index the new entry will get.
    // The other modes do not merge by name: with GzUnpack "a.txt" and "a.txt.gz" each get an entry
    // with the destination "a.txt".
    if (FRules.BakMode == 2)
        FIndex.insert(dest, int(FFiles.size()));
    FFiles.push_back({dest, info});
    return true;
}

bool TFolderSelection::Passes(const QString& Name) const
{
    return FilterPasses(FRules.Filter, RestoredFileName(Name, FRules.GzUnpack, FRules.ZipUnpack));
}

std::vector<TFolderFile> TFolderSelection::NewestFirst() const
{
    // Sorts a copy, since FIndex refers to positions in FFiles. The stable sort leaves files of
    // equal time in the order found.
    std::vector<TFolderFile> sorted = FFiles;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TFolderFile& A, const TFolderFile& B) {
        return A.Info.FTimeStamp > B.Info.FTimeStamp;
    });
    return sorted;
}

// ---- Scheduled backups ----

TSchedSelection::TSchedSelection(
    TDateTime Bound, const TTextFilter* Filter, bool GzUnpack, bool ZipUnpack)
    : FBound(Bound), FFilter(Filter), FGzUnpack(GzUnpack), FZipUnpack(ZipUnpack)
{
}

bool TSchedSelection::Add(
    const QString& Sub, const QString& Name, const QString& Path, TDateTime Time, qint64 Size)
{
    // The name the file is restored as decides, as in the other modes.
    if (!FilterPasses(FFilter, RestoredFileName(Name, FGzUnpack, FZipUnpack)))
        return false;
    // Unlike TFolderSelection::Add, a version that is too new gives false here, because the result
    // tells whether the file was taken.
    if (Time >= FBound)
        return false;
    // The key keeps the backup's extension, so "sub/a.txt" and "sub/a.txt.gz" are separate
    // candidates although the filter sees both as "a.txt". SchedFileSource removes the extension
    // later.
    const QString key = Sub.isEmpty() ? Name : Sub + QLatin1Char('/') + Name;
    const auto known = FIndex.constFind(key);
    if (known == FIndex.constEnd()) {
        FIndex.insert(key, int(FList.size()));
        FList.push_back({key, TFileCopyInfo(Path, Time, Size)});
        return true;
    }
    TSchedCandidate& candidate = FList[size_t(*known)];
    if (Time <= candidate.Info.FTimeStamp)
        return false;
    // The key stays and the source path changes to the newer file, so the candidates of one run
    // can come from different sets.
    candidate.Info = TFileCopyInfo(Path, Time, Size);
    return true;
}

void TSchedSelection::AddRefused(const QString& Path, const QString& Reason)
{
    // Without a slash lastIndexOf gives -1, and the whole path is taken as the name.
    const QString name = Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
    if (FilterPasses(FFilter, RestoredFileName(name, FGzUnpack, FZipUnpack)))
        FRefused.append({Path, Reason});
}

namespace {

// Opened through platform, which names the very file also when its name's bytes are no text.
bool OpenForReading(const QString& Path, QFile& File)
{
    platform::FileDescriptor fd;
    if (platform::openFile(Path, platform::FileAccess::Read, false, 0, fd) != 0
        || !File.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;
    // File now closes the descriptor (AutoCloseHandle), so fd must give it up, or both would own
    // it.
    fd.release();
    return true;
}

}  // namespace

qint64 EncRestoredSize(const QString& Path, qint64 FileSize)
{
    // These values stand when the file cannot be opened or its header cannot be read; the result
    // is then an estimate for key mode 1.
    int keyMode = 1;
    qint64 prefix = 10;
    QFile file;
    if (OpenForReading(Path, file)) {
        int mode = 0;
        TEncPrefix header;
        if (ReadEncHeader(file, mode, header)) {
            // After a successful read the position is the end of the prefix, which gives its real
            // length.
            prefix = file.pos();
            keyMode = mode >= 1 && mode <= 3 ? mode : 1;
        }
    }
    const qint64 overhead = prefix + TCrypt::SaltLength(keyMode) + 2 + TCrypt::TrailerSize;
    // In key mode 1 with a prefix of 10 bytes the overhead is 30, so 1000 bytes give 970. A file
    // shorter than its overhead gives 0 instead of a negative size.
    return std::max<qint64>(0, FileSize - overhead);
}

// ---- How a chosen file is restored ----

TRestoreSource FolderFileSource(const QString& Path, const TFolderFile& File, TOpenedSource* Opened)
{
    TRestoreSource kind;
    kind.DestName = File.Dest;
    // The open stream is used if it can be set back to its start, since the headers are read from
    // there. Otherwise the branches below read through Path.
    QIODevice* stream =
        Opened && Opened->Stream && Opened->Stream->seek(0) ? Opened->Stream.get() : nullptr;
    // Must be tested before Compressed, because TFolderSelection::Add sets both flags for a zip
    // file.
    if (File.Info.ZipCompressed) {
        TGzFileInfo info;
        // Stands for "not read": an exception leaves it at 2, which leads to the same plain copy
        // as an archive of another kind.
        int zip = 2;
        try {
            zip = stream ? GetZipFileInfo(*stream, Path, info) : GetZipFileInfo(Path, info);
        } catch (const std::exception&) {
        }
        if (zip == 0) {
            kind.Kind = rkZip;
            kind.Encrypted = info.Encrypted;
            kind.USize = info.USize;
        } else {
            // Not one of the suite's single-entry archives: the archive itself is restored.
            kind.DestName = File.Info.Source;
        }
    } else if (File.Info.Compressed && stream) {
        // Set before the header is read, so a file with an unreadable header still goes to the
        // worker as gzip, with USize left at -1.
        kind.Kind = rkGzip;
        try {
            TGzHeader header = ReadGzHeader(*stream);
            // An unreadable header is the worker's to report.
            if (header.Status == 0) {
                kind.Encrypted = header.KeyMode >= 0;
                kind.USize = header.USize;
                // The position is the start of the packed data only right after ReadGzHeader, so
                // nothing may read from the stream in between. The header is moved last, when its
                // fields are no longer needed here.
                Opened->GzBodyStart = stream->pos();
                Opened->GzHeader = std::move(header);
            }
        } catch (const std::exception&) {
        }
    } else if (File.Info.Compressed) {
        kind.Kind = rkGzip;
        TGzFileInfo info;
        bool read = false;
        try {
            read = GetGzFileInfo(Path, info);
        } catch (const std::exception&) {
        }
        // An unreadable header is the worker's to report.
        kind.Encrypted = read && info.Encrypted;
        if (read)
            kind.USize = info.USize;
    } else {
        // USize stays -1 for these files; RestoredSizeOf works out the size of an ".enc" file from
        // its length.
        kind.Encrypted = kind.EncCopy = File.Info.Encrypted;
    }
    return kind;
}

qint64 RestoredSizeOf(const QString& Path, const TRestoreSource& Kind, qint64 FileSize)
{
    if (Kind.Kind != rkPlain)
        return Kind.USize >= 0 ? Kind.USize : FileSize;
    return Kind.EncCopy ? EncRestoredSize(Path, FileSize) : FileSize;
}

TSchedSource SchedFileSource(const TSchedCandidate& Candidate, bool GzUnpack, bool ZipUnpack)
{
    TSchedSource result;
    // Key, size and name start as those of a plain copy, so each early return below leaves a
    // usable result, also when a header cannot be read.
    result.Key = Candidate.Key;
    result.Size = Candidate.Info.FSize;
    TRestoreSource& kind = result.Source;
    const QString& path = Candidate.Info.Source;
    const QString name = Candidate.Key.mid(Candidate.Key.lastIndexOf(QLatin1Char('/')) + 1);
    kind.DestName = name;
    const bool gz =
        HasExtension(path, QLatin1String("gz")) || HasExtension(path, QLatin1String("gze"));
    TGzFileInfo info;
    try {
        if (GzUnpack && gz) {
            if (!GetGzFileInfo(path, info)) {
                result.HeaderError = Tr("Error reading gz-header: ");
                // The header is read a second time to find out what is wrong with it. If the file
                // cannot be opened, HeaderCause stays empty.
                QFile file;
                if (OpenForReading(path, file))
                    result.HeaderCause =
                        GzHeaderFailureText(ReadGzHeader(file).Status, file.size());
                return result;
            }
            kind.Kind = rkGzip;
            kind.Encrypted = info.Encrypted;
            kind.USize = result.Size = info.USize;
            // Key and DestName must lose the extension together: "sub/a.txt.gz" becomes
            // "sub/a.txt" and "a.txt".
            result.Key = RemoveExt(result.Key);
            kind.DestName = RemoveExt(name);
            return result;
        }
        if (ZipUnpack && HasExtension(path, QLatin1String("zip"))) {
            const int zip = GetZipFileInfo(path, info);
            // 0 is a single-entry archive to unpack. 1 is no error: the archive is restored as it
            // is, under its own name. Other values are reported as a header error.
            if (zip == 0) {
                kind.Kind = rkZip;
                kind.Encrypted = info.Encrypted;
                kind.USize = result.Size = info.USize;
                result.Key = RemoveExt(result.Key);
                kind.DestName = RemoveExt(name);
            } else if (zip != 1) {
                result.HeaderError = Tr("Error reading zip-header: ");
            }
            return result;
        }
    } catch (const std::exception&) {
        // A path has one extension, so gz also tells which of the two branches threw.
        result.HeaderError =
            gz ? Tr("Error reading gz-header: ") : Tr("Error reading zip-header: ");
        return result;
    }
    if (HasExtension(path, QLatin1String("enc"))) {
        kind.Encrypted = kind.EncCopy = true;
        result.Key = RemoveExt(result.Key);
        kind.DestName = RemoveExt(name);
        result.Size = EncRestoredSize(path, Candidate.Info.FSize);
    }
    return result;
}

// ---- Rules on created folders ----

bool ForceDirectoriesNoted(const QString& Folder, QStringList& Created)
{
    QString path = Folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QStringList missing;
    platform::FileStatus status;
    // Climbs to the first level that exists, collecting the missing ones with parents first: if
    // only "/a" exists, "/a/b/c" gives "/a/b", then "/a/b/c". An error other than ENOENT ends the
    // climb as well.
    while (!path.isEmpty() && platform::statFile(path, true, status) == ENOENT) {
        missing.prepend(path);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        path.truncate(slash);
    }
    for (const QString& level : missing) {
        if (platform::makeFolder(level, 0777) != 0)
            break;
        // Folders that existed before are not noted, which keeps DeleteEmptyDirs away from them.
        Created.append(level);
    }
    // The disk decides, not the loop: a folder that was already there gives true with nothing
    // added to Created.
    return XlDirectoryExists(Folder, true);
}

int DeleteEmptyDirs(
    const QString& Base, const QStringList& Created, const std::function<bool()>& Stopped)
{
    QString base = Base;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The closing slash keeps "/dst2" from counting as below "/dst". The root already ends in one
    // and would otherwise become "//".
    const QString prefix = base == QLatin1String("/") ? base : base + QLatin1Char('/');
    QStringList folders;
    for (const QString& folder : Created)
        if (folder.startsWith(prefix) && folder.size() > prefix.size())
            folders.append(folder);
    // Deepest first, so that a folder emptied by its children's removal goes too.
    std::sort(folders.begin(), folders.end(),
        [](const QString& A, const QString& B) { return A.size() > B.size(); });
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    int removed = 0;
    for (const QString& folder : folders) {
        if (Stopped && Stopped())
            break;
        // Checked just before each removal, because removing the subfolders may have emptied this
        // folder in the meantime.
        if (IsReparsePoint(folder) || !IsDirEmpty(folder))
            continue;
        XlChangeFileAttr(folder, FILE_ATTRIBUTE_READONLY, true, false);
        if (XlRemoveDirectory(folder) == 0)
            ++removed;
    }
    return removed;
}

// ---- Listing a backup folder ----

QList<TSearchRec> ScanBackupFolder(const QString& Folder,
    const std::function<bool(const TSearchRec&)>& File, const TRefusedEntry& Refused)
{
    QList<TSearchRec> folders;
    TSearchRec rec;
    // The files' stored attribute words are not needed here (each restore reads its source's
    // from the file it opens); the folders' are, for the folders' attributes at the end.
    // Names that are no text are carried as they are: platform gives them back as bytes.
    int code = FindFirst(JoinPath(Folder, QStringLiteral("*")), faAnyFile, rec, false, true);
    for (; code == 0; code = FindNext(rec)) {
        if (rec.Attr & FILE_ATTRIBUTE_DIRECTORY) {
            // Subfolders are collected, not entered; going down is left to the caller. When File
            // ends the listing early, the list holds just those met so far.
            folders.append(rec);
            continue;
        }
        // A link to a folder is no file to restore, and no folder to enter; a link to nothing
        // has nothing to restore.
        if (rec.Attr & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A link whose target is a file gives lpNone and goes on to File like any other file.
            const TLinkProblem problem = LinkProblemOf(JoinPath(Folder, rec.Name));
            if (problem != lpNone) {
                if (Refused)
                    Refused(rec.Name, LinkProblemText(problem));
                continue;
            }
        }
        if (!File(rec))
            break;
    }
    // Reached after a break too, so the search is closed on both ways out of the loop; a return
    // inside it would skip this.
    FindClose(rec);
    return folders;
}
