/*
 * Lists the files held in zip archives, shows them as a folder tree and a file table with check
 * marks, and extracts the chosen ones. The scan fills a flat transfer list in which an archive or
 * folder entry stands before the files it governs. The tree and the table hold indexes into that
 * list and write check marks into its selection flags, which the restore later reads. The tree
 * must therefore be built after the list is finished, and built again when entries move. Mark
 * changes collect in the tree until its Qt model takes them and signals the view.
 */
#include "apps/unstow/RestoreZip.h"

#include "apps/unstow/RestoreRules.h"
#include "common/BuConsts.h"
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/MessageService.h"
#include "common/NumberUtils.h"
#include "common/PathUtils.h"
#include "common/SvUtils.h"
#include "common/TextFilter.h"
#include "engine/ArchiveFormats.h"
#include "engine/ExtFileToolsHeaders.h"
#include "engine/ExtFileToolsZipReader.h"
#include "engine/FileConsts.h"
#include "engine/FileErrors.h"
#include "platform/Translation.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

// Gives "a/b" for "a/b/c.txt" and an empty string for a name without a slash, which stands for the
// archive's root.
QString FolderPart(const QString& Name)
{
    const qsizetype slash = Name.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : Name.left(slash);
}

// Without a slash lastIndexOf gives -1, so Mid starts at 0 and the whole name comes back. A name
// that ends in a slash gives an empty string.
QString NamePart(const QString& Name)
{
    return Name.mid(Name.lastIndexOf(QLatin1Char('/')) + 1);
}

QString DotPath(const QString& Path)
{
    return QStringLiteral("./") + Path;
}

TDateTime LocalTimeOf(const QFileInfo& Info)
{
    const QDateTime time = Info.lastModified();
    // The offset valid at that moment is added to the UTC seconds, 7200 for a zone two hours
    // ahead, so that the converted value reads as local wall time.
    return UnixTimeToDateTime(time.toSecsSinceEpoch() + time.offsetFromUtc());
}

// What a listing shows for an entry: its cleaned name, or, when cleaning leaves nothing, the
// name as stored (the restore refuses such an entry).
QString ShownName(const TPkHeader& Entry)
{
    return Entry.Name.isEmpty() ? extfiletools::DecodeZipName(Entry.FName, Entry.GpFlag)
                                : Entry.Name;
}

bool EntryCompressed(const TPkHeader& Entry)
{
    // An AES entry has the AES marker in CompMethod and its real packing method in EncMeth.
    // Without this switch a stored but encrypted entry would count as compressed.
    const quint16 method = Entry.CompMethod == ZipMethodAes ? Entry.EncMeth : Entry.CompMethod;
    return method != ZipMethodStored;
}

// Index is the entry's place in its archive's directory, by which the restore finds it again. Dest
// is the path below the restore target; the shown name may differ from it.
int AddZipFile(TFileTransferList& List, const TPkHeader& Entry, int Index, const QString& Dest)
{
    const QString name = ShownName(Entry);
    return List.AddItem(NamePart(name), ftZipFile, name, Dest,
        FileDateToDateTimeSafe(Entry.TimeStamp), Entry.Attr, Index, Entry.USize, Entry.CSize,
        EntryCompressed(Entry), false, Entry.IsEncrypted(), true);
}

}  // namespace

// ---- Listing ----

TZipListing::TZipListing(TFileTransferList& List, std::unique_ptr<TPasswordCandidates>& Password,
    int KeyMode, const TZipListHooks& Hooks)
    : FList(List), FPassword(Password), FKeyMode(KeyMode), FHooks(Hooks)
{
}

// The answer latches: once the hook has said yes, FStopped stays set and the hook is not asked
// again, so that nested calls all unwind. Without a hook nothing is cancelled.
bool TZipListing::Cancelled()
{
    if (!FStopped && FHooks.Cancelled && FHooks.Cancelled())
        FStopped = true;
    return FStopped;
}

// Reads one archive's directory and passes the entries to Visit, starting over with another
// password as long as the failure is a wrong one. Undo must take back everything Visit has done,
// since a pass can fail halfway and the next one starts from the first entry. When false is
// returned, a line has been added to Errors.
bool TZipListing::ScanArchive(const QString& Path, const QString& Name,
    const std::function<void(int Index, const TPkHeader& Entry)>& Visit,
    const std::function<void()>& Undo)
{
    std::unique_ptr<TZipRead> zip;
    try {
        zip = std::make_unique<TZipRead>(Path, QByteArray(), FKeyMode, ZipListBufSize);
    } catch (const EZipError& e) {
        // Nothing has been visited yet when the archive fails to open, so Undo is not needed here.
        Errors.append(e.Text());
        return false;
    }
    zip->SetOnReadDirStatus([this](qint64 Index, const QString& Text) {
        // Every entry is reported; the line is worth showing now and then only, and the
        // window's events are let through as often.
        if (Index % 4096 != 0)
            return;
        if (FHooks.Info)
            FHooks.Info(Text);
        if (FHooks.Cancelled)
            FHooks.Cancelled();
    });
    // Counts through the known passwords. With two of them, the first failure moves it to 1 and
    // tries again; the second moves it to 2 and leads to the question below.
    int candidate = 0;
    for (;;) {
        // With no known password the first pass runs with the empty one given at construction,
        // which is enough for a directory that is not encrypted.
        if (FPassword && candidate < FPassword->Count())
            zip->InitEncryption(FPassword->Bytes(candidate), FKeyMode);
        try {
            zip->ScanDirectory(Visit);
            return true;
        } catch (const EZipError& e) {
            // Runs for every zip error, not just for a wrong password, so that an archive that
            // breaks off midway leaves no partial listing.
            Undo();
            if (CopyErrorNumber(e.Failure.Code) != WrongPasswordCode) {
                Errors.append(e.Text());
                return false;
            }
        }
        if (FPassword && ++candidate < FPassword->Count())
            continue;
        // FPassword refers to the caller's object. Dropping the failed candidates and putting the
        // new entry there means that later archives start with the password typed last.
        FPassword.reset();
        candidate = 0;
        QString password;
        const bool ok = FHooks.AskPassword
            && FHooks.AskPassword(
                Tr("The password entered for\n%1\nis invalid! Please try again!").arg(Name),
                password);
        // A missing hook, a refusal and an empty entry all end the scan the same way, with a
        // decryption error. The typed text is wiped on this path as well as on the one below.
        if (!ok || password.isEmpty()) {
            WipeString(password);
            Errors.append(TryFormat(Tr("Error reading from \"%s\""), {Path}) + QStringLiteral(": ")
                + CopyErrorMessage(cmDecrypt));
            return false;
        }
        FPassword = std::make_unique<TPasswordCandidates>(password);
        WipeString(password);
    }
}

// Lists one archive in the order the tree expects: root entry, archive entry, each folder followed
// by its own files, and last the empty folders. If the scan fails, the root and archive entries
// stay in the list, because undo cuts back only to the point after them.
void TZipListing::ReadZipArchive(const QString& Folder, const QString& Name)
{
    if (Cancelled())
        return;
    if (FHooks.Status)
        FHooks.Status(Tr("File: ") + Name);
    const QString path = JoinPath(Folder, Name);
    const QFileInfo archiveInfo(path);
    FList.AddItem(Name, ftRoot, Folder, QString(), LocalTimeOf(archiveInfo), 0);
    FList.AddItem(QStringLiteral("./"), ftZipName, path, QString(), LocalTimeOf(archiveInfo), 0, 0,
        0, archiveInfo.size(), false, false, false, false);
    // The files of one folder need not stand together in the directory: they are added as
    // they come and then grouped under their folder, so that each folder has one entry that
    // holds all its files. The directory itself is not kept: the list is the record.
    const int first = FList.Count();
    const int countBefore = FileCount;
    QHash<QString, int> groupOf;
    QStringList folders;
    std::vector<int> groupOfFile;
    QStringList storedFolders;
    // Folders stored in the archive are set aside until the files are known, as many of them turn
    // out to have files below and need no entry of their own kind.
    const auto visit = [&](int Index, const TPkHeader& Entry) {
        if (Entry.IsDir) {
            if (!Entry.Name.isEmpty())
                storedFolders.append(Entry.Name);
            return;
        }
        // Files in the archive's root get the empty folder name, which is a group like the others
        // and is later shown as "./".
        const QString folder = FolderPart(Entry.Name);
        auto it = groupOf.constFind(folder);
        if (it == groupOf.constEnd()) {
            it = groupOf.insert(folder, int(folders.size()));
            folders.append(folder);
        }
        // Runs parallel to the list: element k is the group of the entry at first + k. Nothing
        // else may be added to the list during the scan, or the sorting below would pair files
        // with the wrong folder.
        groupOfFile.push_back(*it);
        ++FileCount;
        AddZipFile(FList, Entry, Index, Entry.Name);
    };
    const auto undo = [&] {
        FList.Truncate(first);
        FileCount = countBefore;
        groupOf.clear();
        folders.clear();
        groupOfFile.clear();
        storedFolders.clear();
    };
    if (!ScanArchive(path, Name, visit, undo) || Cancelled())
        return;
    // The iterator and map were needed only to number the groups; from here on a group is its
    // index in folders.
    groupOf.clear();
    const int files = int(groupOfFile.size());
    for (const QString& folder : std::as_const(folders))
        FList.AddAndSelectItem(DotPath(folder), ftDir, folder, folder, 0, 0);
    // Each folder entry, then its files in directory order.
    std::vector<int> start(size_t(folders.size()) + 1, 0);
    // A counting sort that keeps directory order within a folder. Counts go one place to the right
    // so that the running sum below turns them into start positions. For three files in groups 0,
    // 1, 0 this gives 0, 2, 1.
    for (const int g : groupOfFile)
        ++start[size_t(g) + 1];
    // The extra 1 makes room for each folder's own entry. The counts 0, 2, 1 become 0, 3, 5:
    // folder 0 takes places 0 to 2, folder 1 takes places 3 and 4.
    for (size_t g = 0; g < size_t(folders.size()); ++g)
        start[g + 1] += start[g] + 1;
    std::vector<int> order(size_t(files) + size_t(folders.size()));
    std::vector<int> next(start.begin(), start.end() - 1);
    // The folder entries were appended behind the files, so folder g is now at first + files + g.
    // Placing them before the files gives each one the first place of its block.
    for (size_t g = 0; g < size_t(folders.size()); ++g)
        order[size_t(next[g]++)] = first + files + int(g);
    // For groups 0, 1, 0 the finished order, counted from first, is 3, 0, 2, 4, 1: folder 0 with
    // files 0 and 2, then folder 1 with file 1.
    for (int k = 0; k < files; ++k)
        order[size_t(next[size_t(groupOfFile[size_t(k)])]++)] = first + k;
    groupOfFile = {};
    next = {};
    FList.Reorder(first, order);
    order = {};
    // Folders stored without files below them: shown and restored as empty folders.
    QSet<QString> withFiles;
    // Each folder with files also marks the folders above it: "a/b/c" adds "a/b/c", "a/b" and "a".
    // The climb can stop at a level already present, since whoever added it has also added
    // everything above.
    for (const QString& folder : std::as_const(folders))
        for (QString f = folder; !f.isEmpty(); f = FolderPart(f))
            if (withFiles.contains(f))
                break;
            else
                withFiles.insert(f);
    QSet<QString> added;
    for (const QString& folder : std::as_const(storedFolders)) {
        // The second test drops a folder that the archive stores more than once.
        if (withFiles.contains(folder) || added.contains(folder))
            continue;
        added.insert(folder);
        FList.AddAndSelectItem(DotPath(folder), ftEmpty, folder, folder, 0, 0);
    }
    if (FHooks.Info)
        FHooks.Info(Tr("Found: ") + FileCountText(FileCount));
}

// A pattern without an extension is meant for zip files: "docs*" becomes "docs*.zip", while
// "*.zip" stays as it is.
QString ZipArchivePattern(const QString& Pattern)
{
    return FileExtNoDot(Pattern).isEmpty() ? Pattern + QStringLiteral(".zip") : Pattern;
}

// Lists the matching archives of a folder, then calls itself for each subfolder. Sub is the path
// below Root and is empty on the first call. Files from several archives stand under one folder
// entry, so the same name can occur there more than once; MarkLatestVersions chooses among them.
void TZipListing::ListZipArchives(const QString& Root, const QString& Pattern, const QString& Sub)
{
    if (Cancelled())
        return;
    const QString folder = Sub.isEmpty() ? Root : JoinPath(Root, Sub);
    const QFileInfo folderInfo(folder);
    // Linked folders are not entered, which also keeps the recursion from running in circles.
    if (folderInfo.isSymLink() || !folderInfo.isDir())
        return;
    if (Sub.isEmpty()) {
        FList.AddItem(
            AbbreviatePath(Root, 50), ftRoot, Root, QString(), LocalTimeOf(folderInfo), 0);
        FList.AddAndSelectItem(QStringLiteral("./"), ftDir, AppendPathDelim(Root), QString(),
            LocalTimeOf(folderInfo), 0);
    } else {
        if (FileCount == 0)
            FList.AddItem(AbbreviatePath(folder, 50), ftSubRoot, folder, QString(),
                LocalTimeOf(folderInfo), 0);
        FList.AddAndSelectItem(DotPath(Sub), ftDir, folder, Sub, LocalTimeOf(folderInfo), 0);
    }
    // In both branches the folder's ftDir entry was added last, so this is its index. It is
    // remembered for the test after the archives.
    const int folderEntry = FList.Count() - 1;
    if (FHooks.Status)
        FHooks.Status(Tr("Directory: ") + AbbreviatePath(folder, 75));
    TFileMask mask(ZipArchivePattern(Pattern));
    const QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (name == QLatin1String("$TimeStamp.svu") || !mask.Matches(name, false))
            continue;
        if (Cancelled())
            return;
        const int before = FList.Count();
        const int countBefore = FileCount;
        int archiveEntry = -1;
        const auto visit = [&](int Index, const TPkHeader& Entry) {
            // Only files at the top of an archive count in this mode; the folder structure comes
            // from the disk, not from inside the archives.
            if (Entry.IsDir || Entry.Name.contains(QLatin1Char('/')))
                return;
            // The archive's entry is made with its first accepted file, so an archive without any
            // leaves no trace and its folder can still be found empty.
            if (archiveEntry < 0)
                archiveEntry = FList.AddItem(file.filePath(), ftZipName, file.filePath(), QString(),
                    LocalTimeOf(file), 0, 0, 0, file.size(), false, false, false, false);
            ++FileCount;
            // The destination repeats the folder on disk: "a.txt" from an archive in "2024/may"
            // goes to "2024/may/a.txt" below the target.
            AddZipFile(FList, Entry, Index,
                Sub.isEmpty() ? ShownName(Entry) : Sub + QLatin1Char('/') + ShownName(Entry));
        };
        const auto undo = [&] {
            FList.Truncate(before);
            FileCount = countBefore;
            // Truncating has removed the archive's entry too. Without this reset a second pass
            // would add files with no archive entry before them, and the restore would take them
            // from the archive opened earlier.
            archiveEntry = -1;
        };
        // A damaged archive: the others and the subfolders are still listed.
        ScanArchive(file.filePath(), name, visit, undo);
    }
    // If the folder's entry is still the last one, no archive added anything. This must be tested
    // before the subfolders are listed, as they append entries of their own.
    if (folderEntry == FList.Count() - 1)
        FList.SetFileType(folderEntry, ftEmpty);
    if (FHooks.Info)
        FHooks.Info(Tr("Found: ") + FileCountText(FileCount));
    const QStringList subfolders = dir.entryList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks,
        QDir::Name);
    for (const QString& g : subfolders) {
        if (Cancelled())
            return;
        ListZipArchives(Root, Pattern, Sub.isEmpty() ? g : Sub + QLatin1Char('/') + g);
    }
}

// Returns the path of an archive, or an empty string when there is none. In DirMode Name is a
// pattern and the first match in name order wins, a shallower folder before a deeper one, so a hit
// shows whether the tree holds any archive at all.
QString FindZipArchive(const QString& Folder, const QString& Name, bool DirMode)
{
    if (!DirMode) {
        const QString path = JoinPath(Folder, Name);
        return QFileInfo(path).isFile() ? path : QString();
    }
    TFileMask mask(ZipArchivePattern(Name));
    // The root first, then the folders below it level by level.
    QStringList level {Folder};
    while (!level.isEmpty()) {
        QStringList next;
        for (const QString& folder : level) {
            const QDir dir(folder);
            const QFileInfoList files =
                dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
            for (const QFileInfo& file : files)
                if (file.fileName() != QLatin1String("$TimeStamp.svu")
                    && mask.Matches(file.fileName(), false))
                    return file.filePath();
            for (const QString& g : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden
                         | QDir::System | QDir::NoSymLinks,
                     QDir::Name))
                next.append(JoinPath(folder, g));
        }
        level = next;
    }
    return {};
}

// Selects, within each folder, the newest file of each name. If "a.txt" comes from archives of
// Monday and Tuesday, the Tuesday entry is selected and the Monday one is not. Earlier file
// selections are discarded.
void MarkLatestVersions(TFileTransferList& List)
{
    QHash<QString, int> newest;
    const auto settle = [&] {
        for (const int winner : std::as_const(newest))
            List.SetSelected(winner, true);
        newest.clear();
    };
    for (int i = 0; i < List.Count(); ++i) {
        const TFileType ft = List.GetFileType(i);
        if (IsDirEntry(ft, true)) {
            // A new folder entry closes the previous folder's contest, so equal names in different
            // folders do not compete. The call after the loop does the same for the last folder.
            settle();
            continue;
        }
        if (!IsFileEntry(ft))
            continue;
        List.SetSelected(i, false);
        const QString name = List.FileName(i);
        // The later time must be strictly greater to take over, so with equal times the entry
        // listed first stays.
        auto it = newest.find(name);
        if (it == newest.end())
            newest.insert(name, i);
        else if (List.Fields(i).FTimeStamp > List.Fields(*it).FTimeStamp)
            *it = i;
    }
    settle();
}

// Walks back to the nearest archive entry at or before Index, since an archive's entry precedes
// its files. Folder entries do not stop the walk. An Index past the end is cut to the last entry;
// a negative one gives -1.
int ZipArchiveOf(const TFileTransferList& List, int Index)
{
    for (int i = std::min(Index, List.Count() - 1); i >= 0; --i)
        if (List.GetFileType(i) == ftZipName)
            return i;
    return -1;
}

QString ZipSelectionText(int Count, qint64 Size)
{
    if (Count <= 0)
        return Tr("No files selected!");
    const QString count = Count == 1 ? Tr("1 file selected")
                                     : QStringLiteral("%1 ").arg(Count) + Tr("files selected");
    return count + QStringLiteral(" (") + FormatSettingByteSize(Size) + QLatin1Char(')');
}

// ---- The folder tree ----

void TZipTree::Clear()
{
    // List and FEmptyDirs are not reset here; Build sets both right after calling this.
    FNodes.clear();
    FTopLevel.clear();
    FByPath.clear();
    FChanged.clear();
    FRootNode = -1;
    FShowCounts = false;
    FRootDir.clear();
}

// Appends a node and returns its number. A negative Parent makes it a top-level node. Row is its
// place among its siblings, which the Qt model needs to make an index. A child gets a higher
// number than its parent, and SumSubCounts depends on that.
int TZipTree::AddChild(int Parent, const QString& Name, const QString& Path)
{
    TZipNode node;
    node.Name = Name;
    node.Path = Path;
    node.Parent = Parent;
    const int n = int(FNodes.size());
    if (Parent < 0) {
        node.Row = int(FTopLevel.size());
        FTopLevel.push_back(n);
    } else {
        node.Row = int(FNodes[size_t(Parent)].Children.size());
        FNodes[size_t(Parent)].Children.push_back(n);
    }
    // This may move all nodes in memory, so a reference into FNodes must not be held across a call
    // to AddChild.
    FNodes.push_back(std::move(node));
    return n;
}

// Returns the node for a folder and makes it, with any missing levels above, when it is not there
// yet. Paths from disk are first cut to the part below the root: with root "/data/zips",
// "/data/zips/2024/" becomes "2024". Paths from inside an archive are relative already.
int TZipTree::AddFolderNode(const QString& Path)
{
    // A list that has a folder before any root entry still gets one nameless top node, so that
    // there is a parent to attach to.
    if (FRootNode < 0)
        FRootNode = AddChild(-1, QString(), QString());
    QString rel = Path;
    if (!FRootDir.isEmpty()) {
        // The delimiter keeps a neighbour such as "/data/zips2" from being taken for a folder
        // below "/data/zips".
        const QString root = AppendPathDelim(FRootDir);
        if (rel == FRootDir || rel == root)
            rel.clear();
        else if (rel.startsWith(root))
            rel = rel.mid(root.size());
    }
    while (rel.endsWith(QLatin1Char('/')))
        rel.chop(1);
    if (rel.isEmpty())
        return FRootNode;
    const auto found = FByPath.constFind(rel);
    if (found != FByPath.constEnd())
        return *found;
    // The nearest folder above that exists already, then the missing levels below it.
    QStringList missing;
    QString at = rel;
    int parent = FRootNode;
    // Climbs from the wanted folder to a known one. For "a/b/c" with "a" known, missing becomes
    // "a/b", "a/b/c" and parent becomes the node of "a"; prepending puts the upper level first, as
    // the loop below needs it.
    while (!at.isEmpty()) {
        const auto it = FByPath.constFind(at);
        if (it != FByPath.constEnd()) {
            parent = *it;
            break;
        }
        missing.prepend(at);
        at = FolderPart(at);
    }
    for (const QString& path : missing) {
        if (NamePart(path).isEmpty())
            continue;  // an empty element ("a//b") makes no level
        parent = AddChild(parent, NamePart(path), path);
        FByPath.insert(path, parent);
    }
    return parent;
}

// Turns the flat list into nodes in one pass, with each file counted for the folder entry last
// seen. Live is called every 4096 entries so that the caller can keep its window responsive.
void TZipTree::Build(
    const TFileTransferList& List, bool EmptyDirs, const std::function<void()>& Live)
{
    Clear();
    // The tree writes selection flags through this pointer although it is passed as const. The
    // list has to outlive the tree's use of it, and must not be reordered or cut while nodes hold
    // indexes into it.
    this->List = const_cast<TFileTransferList*>(&List);
    FEmptyDirs = EmptyDirs;
    int folders = 0;
    for (int i = 0; i < List.Count(); ++i)
        if (IsDirEntry(List.GetFileType(i), true))
            ++folders;
    // Beyond the limit the captions show no counts, and ToggleFolderSelection refuses folders that
    // have subfolders.
    FShowCounts = folders <= ZipCountsMaxFolders;
    int current = -1;
    for (int i = 0; i < List.Count(); ++i) {
        if (Live && i % 4096 == 0)
            Live();
        const TFileType type = List.GetFileType(i);
        switch (type) {
        case ftRoot:
            FRootDir = List.Source(i);
            // The length test keeps a root of "/" from being cut to nothing.
            while (FRootDir.size() > 1 && FRootDir.endsWith(QLatin1Char('/')))
                FRootDir.chop(1);
            FRootNode = AddChild(-1, List.Strings(i), QString());
            // A new root starts a tree of its own. Without clearing the map, a folder "a" below it
            // would be found under the previous root.
            FByPath.clear();
            current = -1;
            break;
        case ftEmpty:
            if (!EmptyDirs) {
                // With empty folders left out there is no node for this entry, and the files of an
                // earlier folder must not go on counting.
                current = -1;
                break;
            }
            [[fallthrough]];
        case ftDir:
            current = AddFolderNode(List.Source(i));
            // Data is the folder entry's index plus one: the place where its files start, and at
            // the same time a value above zero that tells a listed folder from a level made just
            // to connect others.
            FNodes[size_t(current)].Data = i + 1;
            break;
        default:
            if (IsFileEntry(type) && current >= 0)
                ++FNodes[size_t(current)].Own;
            break;
        }
    }
    SumSubCounts();
}

void TZipTree::SumSubCounts()
{
    // Children come after their parents, so one pass from the end sums every subtree.
    for (int n = int(FNodes.size()) - 1; n >= 0; --n) {
        const TZipNode& node = FNodes[size_t(n)];
        // Sub is complete when the pass reaches a node. For a chain of folders with 1, 2 and 3 own
        // files, the lowest adds 3 to the middle one, which then adds 2 + 3 to the top, shown
        // there as "(1+5)".
        if (node.Parent >= 0)
            FNodes[size_t(node.Parent)].Sub += node.Own + node.Sub;
    }
}

// Shows own files plus files in all folders below, as in "docs (4+10)"; a folder without
// subfolders shows the first number alone. The counts are of listed files, not of selected ones.
QString TZipTree::Caption(int N) const
{
    const TZipNode& node = FNodes[size_t(N)];
    if (!FShowCounts)
        return node.Name;
    if (node.Children.empty())
        return node.Name + QStringLiteral(" (%1)").arg(node.Own);
    return node.Name + QStringLiteral(" (%1+%2)").arg(node.Own).arg(node.Sub);
}

// Calls Visit with the list index of each file directly in a folder, up to the next folder or root
// entry, until Visit returns false. Other entries between, such as archive names, are passed over.
// A node without a list entry has no files.
template<typename TVisit> void TZipTree::ForFolderFiles(int Data, TVisit&& Visit) const
{
    if (Data <= 0 || !List)
        return;
    for (int i = Data; i < List->Count(); ++i) {
        const TFileType ft = List->GetFileType(i);
        if (IsDirEntry(ft, true) || ft == ftRoot)
            break;
        if (IsFileEntry(ft) && !Visit(i))
            break;
    }
}

TZipTree::TFolderCount TZipTree::CountFolderFiles(int Data) const
{
    TFolderCount count;
    ForFolderFiles(Data, [&](int I) {
        ++count.Files;
        if (List->GetSelected(I))
            ++count.Selected;
        return true;
    });
    return count;
}

std::vector<int> TZipTree::FolderFiles(int N) const
{
    std::vector<int> files;
    if (N >= 0 && N < NodeCount())
        ForFolderFiles(FNodes[size_t(N)].Data, [&](int I) {
            files.push_back(I);
            return true;
        });
    return files;
}

// Looks at the folder's own files, not at subfolders. A folder without files counts as zmAll,
// because 0 of 0 are selected.
int TZipTree::FolderFilesState(int Data) const
{
    const TFolderCount count = CountFolderFiles(Data);
    return count.Selected == count.Files ? zmAll : count.Selected > 0 ? zmSome : zmNone;
}

void TZipTree::SetFolderFiles(int Data, bool Value)
{
    ForFolderFiles(Data, [&](int I) {
        List->SetSelected(I, Value);
        return true;
    });
}

void TZipTree::SetMark(int N, int Mark)
{
    TZipNode& node = FNodes[size_t(N)];
    // Recording real changes only keeps the list for the view short; a node changed twice before
    // TakeChanged appears in it twice.
    if (node.Mark != Mark) {
        node.Mark = Mark;
        FChanged.push_back(N);
    }
}

void TZipTree::SetFolderFlag(int N, bool Value)
{
    // The folder's own entry lies one before its first file. Levels without an entry have no flag
    // to set.
    if (List && FNodes[size_t(N)].Data > 0)
        List->SetSelected(FNodes[size_t(N)].Data - 1, Value);
}

std::vector<int> TZipTree::TakeChanged()
{
    std::vector<int> changed;
    changed.swap(FChanged);
    return changed;
}

// Works out the marks from N up to the top, from the children's marks and the folder's own
// selected files. The order matters: each folder reads its children's marks, so the lower one must
// be settled first.
void TZipTree::UpdateParentState(int N)
{
    for (int p = N; p >= 0; p = FNodes[size_t(p)].Parent) {
        const TZipNode& node = FNodes[size_t(p)];
        bool allSelected = true;
        bool noneSelected = true;
        for (const int c : node.Children) {
            if (FNodes[size_t(c)].Mark != zmAll)
                allSelected = false;
            if (FNodes[size_t(c)].Mark != zmNone)
                noneSelected = false;
        }
        int value = zmSome;
        // With mixed or partly marked children the result is zmSome whatever the files say, so the
        // walk over the files is saved.
        if (allSelected || noneSelected) {
            // One walk over the folder's own files serves both rules.
            const TFolderCount files = CountFolderFiles(node.Data);
            // With no children both flags are true and the files decide: 2 of 2 gives zmAll, 1 of
            // 2 zmSome, 0 of 2 zmNone. When empty folders are restored too, the last case stays
            // zmSome, since the folder itself is still chosen.
            if (allSelected && files.Selected == files.Files)
                value = zmAll;
            else if (noneSelected && files.Selected == 0 && !FEmptyDirs)
                value = zmNone;
        }
        SetMark(p, value);
        // A folder stays selected as long as anything in it or below it is.
        SetFolderFlag(p, value != zmNone);
    }
}

void TZipTree::ToggleFileSelection(int N, int Entry)
{
    if (!List || N < 0 || N >= NodeCount())
        return;
    List->SetSelected(Entry, !List->GetSelected(Entry));
    // The folder's own mark follows the same rule as every folder above it, so that a folder
    // with subfolders never shows "all" while some of them are not.
    UpdateParentState(N);
}

// Selects everything in and below a folder, or clears it if it was fully marked; a partly marked
// folder becomes full. Returns false, with nothing changed, for a bad node number or a refused
// folder.
bool TZipTree::ToggleFolderSelection(int N)
{
    if (N < 0 || N >= NodeCount())
        return false;
    const TZipNode& node = FNodes[size_t(N)];
    const bool value = node.Mark != zmAll;
    // In a very large tree a click on an upper folder would change a whole subtree, so just
    // folders without subfolders can be toggled there.
    if (!FShowCounts && !node.Children.empty())
        return false;
    SetFolderFiles(node.Data, value);
    SetSubtree(N, value);
    // The mark is set directly and the rule is applied from the parent upward. UpdateParentState
    // on N itself would turn a cleared folder back to zmSome when empty folders are restored.
    SetMark(N, value ? zmAll : zmNone);
    SetFolderFlag(N, value);
    if (node.Parent >= 0)
        UpdateParentState(node.Parent);
    return true;
}

// Sets the folders below N, but not N itself, which the caller handles. Children go on the stack
// in reverse so that they come off in their own order.
void TZipTree::SetSubtree(int N, bool Value)
{
    // Deep trees of an archive are walked without recursion.
    std::vector<int> stack(FNodes[size_t(N)].Children.rbegin(), FNodes[size_t(N)].Children.rend());
    while (!stack.empty()) {
        const int c = stack.back();
        stack.pop_back();
        SetFolderFiles(FNodes[size_t(c)].Data, Value);
        SetMark(c, Value ? zmAll : zmNone);
        SetFolderFlag(c, Value);
        const std::vector<int>& children = FNodes[size_t(c)].Children;
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

// Goes through the list rather than the tree, which avoids a walk per folder. Every node is then
// marked, including levels that have no list entry.
void TZipTree::SelectAll(bool Value)
{
    if (List)
        for (int i = 0; i < List->Count(); ++i) {
            const TFileType ft = List->GetFileType(i);
            if (IsFileEntry(ft) || IsDirEntry(ft, true))
                List->SetSelected(i, Value);
        }
    for (int n = 0; n < NodeCount(); ++n)
        SetMark(n, Value ? zmAll : zmNone);
}

// ---- The file list ----

void TZipRows::Show(std::vector<int> Entries)
{
    // UFileIndex keeps the order of the list and FileIndex the order shown. Sort changes the
    // second and goes back to the first each time.
    UFileIndex.assign(Entries.begin(), Entries.end());
    FileIndex = UFileIndex;
    FColumn = 0;
    FReverse = false;
}

void TZipRows::Sort(const TFileTransferList& List, int Column, bool Reverse)
{
    FColumn = Column;
    FReverse = Reverse;
    // Starting from the list order makes equal keys come out the same whatever was sorted before.
    // Columns 1 and 2 are date and size; any other column sorts by name.
    FileIndex = UFileIndex;
    if (Column == 1 || Column == 2) {
        std::stable_sort(FileIndex.begin(), FileIndex.end(), [&](qint32 A, qint32 B) {
            const TFileTransferFields& a = List.Fields(A);
            const TFileTransferFields& b = List.Fields(B);
            return Column == 1 ? a.FTimeStamp < b.FTimeStamp : a.USize < b.USize;
        });
    } else {
        // The names are made once, not at every comparison.
        std::vector<std::pair<QString, qint32>> keyed;
        keyed.reserve(FileIndex.size());
        for (const qint32 entry : FileIndex)
            keyed.emplace_back(List.Strings(entry), entry);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& A, const auto& B) {
            return A.first.compare(B.first, Qt::CaseInsensitive) < 0;
        });
        for (size_t k = 0; k < keyed.size(); ++k)
            FileIndex[k] = keyed[k].second;
    }
    // Turning the finished order round also turns round entries with equal keys, so two files of
    // the same size swap places.
    if (Reverse)
        std::reverse(FileIndex.begin(), FileIndex.end());
}

void TZipRows::ColumnClick(const TFileTransferList& List, int Column)
{
    if (FileIndex.empty())
        return;
    // A second click on the same column flips the direction; another column starts ascending. Show
    // sets column 0 as not reversed, so a first click there sorts the names in descending order.
    Sort(List, Column, Column == FColumn ? !FReverse : false);
}

// The images come in pairs, the plain one at an even number and the selected one after it: an
// encrypted, compressed and selected file gives 8 + 1 = 9. The tests are in order of rank, so a
// link shows as a link even if it is encrypted.
int ZipRowImage(const TFileTransferFields& Info)
{
    int image = 0;
    if (Info.FType == ftLink)
        image = 2;
    else if (Info.FType == ftDir)
        image = 10;
    else if (Info.Encrypted && Info.Compressed)
        image = 8;
    else if (Info.Encrypted)
        image = 6;
    else if (Info.Compressed)
        image = 4;
    return image + (Info.IsSelected ? 1 : 0);
}

QString ZipDateText(TDateTime Time)
{
    const QDateTime time = DateTimeToQDateTime(Time, Qt::LocalTime);
    if (!time.isValid())
        return QStringLiteral("???");
    return FormatDateTime(QStringLiteral("c"), time);
}

TZipTreeModel::TZipTreeModel(TZipTree& Tree, QObject* Parent)
    : QAbstractItemModel(Parent), FTree(Tree)
{
}

void TZipTreeModel::Reset()
{
    beginResetModel();
    endResetModel();
}

// Passes the marks changed since the last call to the view. It has to run after any change made
// through the tree, also after a file was toggled in the table, as the tree itself sends no
// signals.
void TZipTreeModel::MarksChanged()
{
    const std::vector<int> changed = FTree.TakeChanged();
    if (changed.size() > 256) {
        // Select-all and large subtrees: one relayout instead of a signal per folder.
        Q_EMIT layoutAboutToBeChanged();
        Q_EMIT layoutChanged();
        return;
    }
    for (const int n : changed) {
        const QModelIndex index = IndexOfNode(n);
        Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    }
}

// The node number travels in the index as its internal id, so an index loses its meaning when the
// tree is built again.
QModelIndex TZipTreeModel::IndexOfNode(int N) const
{
    if (N < 0 || N >= FTree.NodeCount())
        return {};
    return createIndex(FTree.Node(N).Row, 0, quintptr(N));
}

// Gives -1 for an invalid index or one of another model. The callers take -1 as the invisible root
// above the top-level nodes.
int TZipTreeModel::NodeOf(const QModelIndex& Index) const
{
    return Index.isValid() && Index.model() == this ? int(Index.internalId()) : -1;
}

QModelIndex TZipTreeModel::index(int Row, int Column, const QModelIndex& Parent) const
{
    if (Column != 0 || Row < 0)
        return {};
    const int parent = NodeOf(Parent);
    const std::vector<int>& rows = parent < 0 ? FTree.TopLevel() : FTree.Node(parent).Children;
    if (size_t(Row) >= rows.size())
        return {};
    return createIndex(Row, 0, quintptr(rows[size_t(Row)]));
}

QModelIndex TZipTreeModel::parent(const QModelIndex& Child) const
{
    const int n = NodeOf(Child);
    if (n < 0)
        return {};
    // A top-level node has a negative parent, for which IndexOfNode returns the invalid index Qt
    // expects.
    return IndexOfNode(FTree.Node(n).Parent);
}

int TZipTreeModel::rowCount(const QModelIndex& Parent) const
{
    // By Qt's convention children hang on column 0 alone.
    if (Parent.column() > 0)
        return 0;
    const int parent = NodeOf(Parent);
    return int(parent < 0 ? FTree.TopLevel().size() : FTree.Node(parent).Children.size());
}

int TZipTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TZipTreeModel::data(const QModelIndex& Index, int Role) const
{
    const int n = NodeOf(Index);
    if (n < 0)
        return {};
    switch (Role) {
    case Qt::DisplayRole:
        return FTree.Caption(n);
    case Qt::CheckStateRole: {
        const int mark = FTree.Node(n).Mark;
        return mark == zmAll ? Qt::Checked : mark == zmNone ? Qt::Unchecked : Qt::PartiallyChecked;
    }
    case NameRole:
        return FTree.Node(n).Name;
    case NodeRole:
        return n;
    default:
        return {};
    }
}

// The value the view passes is ignored: the new state follows from the folder's present mark. A
// refused toggle calls OnRefused so that the owner can explain it, and returns false.
bool TZipTreeModel::setData(const QModelIndex& Index, const QVariant&, int Role)
{
    const int n = NodeOf(Index);
    if (n < 0 || Role != Qt::CheckStateRole)
        return false;
    const bool done = FTree.ToggleFolderSelection(n);
    if (!done && OnRefused)
        OnRefused(n);
    MarksChanged();
    if (done && OnToggled)
        OnToggled();
    return done;
}

Qt::ItemFlags TZipTreeModel::flags(const QModelIndex& Index) const
{
    if (NodeOf(Index) < 0)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

TZipFileModel::TZipFileModel(TZipTree& Tree, TZipRows& Rows, QObject* Parent)
    : QAbstractTableModel(Parent), FTree(Tree), FRows(Rows)
{
}

// FNode is kept because a later click on a file must tell the tree which folder's mark to work out
// again. A negative N shows an empty table. The rows change between the begin and end calls, as Qt
// requires.
void TZipFileModel::ShowFolder(int N)
{
    beginResetModel();
    FNode = N;
    FRows.Show(N >= 0 ? FTree.FolderFiles(N) : std::vector<int>());
    endResetModel();
}

void TZipFileModel::Reset()
{
    beginResetModel();
    // With no folder shown, ToggleFileSelection turns down the call.
    FNode = -1;
    FRows.Show({});
    endResetModel();
}

void TZipFileModel::RowsChanged()
{
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 2));
}

int TZipFileModel::rowCount(const QModelIndex& Parent) const
{
    // A table has no children, so a valid parent gets no rows or columns.
    return Parent.isValid() ? 0 : int(FRows.FileIndex.size());
}

int TZipFileModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : 3;
}

QVariant TZipFileModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || size_t(Index.row()) >= FRows.FileIndex.size() || !FTree.List)
        return {};
    // A row leads through the sorted index to a list entry, and everything shown is read from
    // there. Selection changes made through the tree thus need just a repaint, which RowsChanged
    // asks for.
    const int entry = FRows.FileIndex[size_t(Index.row())];
    const TFileTransferList& list = *FTree.List;
    const TFileTransferFields& info = list.Fields(entry);
    switch (Role) {
    case Qt::DisplayRole:
        switch (Index.column()) {
        case 0:
            return list.Strings(entry);
        case 1:
            return ZipDateText(info.FTimeStamp);
        default:
            return FormatSettingByteSize(info.USize);
        }
    case Qt::CheckStateRole:
        if (Index.column() == 0)
            return info.IsSelected ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (Index.column() == 2)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole:
        // The target is asked for each time the tip is shown, so it follows a change of the target
        // folder.
        if (IsFileEntry(info.FType) && TargetText)
            return Tr("Restore to: ") + JoinPath(TargetText(), list.Dest(entry));
        return {};
    case EntryRole:
        return entry;
    case StateImageRole:
        return ZipRowImage(info);
    default:
        return {};
    }
}

QVariant TZipFileModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return {};
    switch (Section) {
    case 0:
        return Tr("Name");
    case 1:
        return Tr("Date");
    case 2:
        return Tr("Size");
    default:
        return {};
    }
}

// As in the tree the passed value is ignored and the flag is flipped. The marks of the folders
// above change as well; the tree view learns of them when TZipTreeModel::MarksChanged is called.
bool TZipFileModel::setData(const QModelIndex& Index, const QVariant&, int Role)
{
    if (Role != Qt::CheckStateRole || !Index.isValid() || Index.column() != 0
        || size_t(Index.row()) >= FRows.FileIndex.size())
        return false;
    FTree.ToggleFileSelection(FNode, FRows.FileIndex[size_t(Index.row())]);
    // All three columns are signalled, as the state image of the row depends on the selection too.
    Q_EMIT dataChanged(index(Index.row(), 0), index(Index.row(), 2));
    if (OnToggled)
        OnToggled();
    return true;
}

Qt::ItemFlags TZipFileModel::flags(const QModelIndex& Index) const
{
    if (!Index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (Index.column() == 0)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// ---- Restore ----

QString ZipCopiedText(int Count)
{
    if (Count <= 0)
        return Tr("No files copied");
    if (Count == 1)
        return Tr("1 file copied");
    return TryFormat(Tr("%u files copied"), {Count});
}

namespace {

// A folder on the way to an entry that could not be made (or a file in its place).
QString FolderFailureText(const QString& Folder, int Code)
{
    return FailureText({ceActZip | ceCreateFailed, Code, {}, Folder}, TFailureForm::Cause,
        TryFormat(Tr("Error creating directory \"%s\""), {Folder}));
}

// Why ZipEntryDestination refused Name.
QString RefusalText(const QString& Name)
{
    return Name.isEmpty() ? Tr("No name is left that could be restored inside the target folder")
                          : Tr("A symbolic link on the way could lead outside the target folder");
}

}  // namespace

// An entry's own mode from 1 to 3 wins over the mode set for the run; any other value, such as 0,
// falls back to KeyMode.
int EntryKeyMode(const TPkHeader& Entry, int KeyMode)
{
    return Entry.EncMode >= 1 && Entry.EncMode <= 3 ? Entry.EncMode : KeyMode;
}

// Walks the list once with one archive open at a time: an archive entry opens it, and the files
// after it are taken from it. A failed file is logged and the run goes on, while a cancel, a stop
// or an unreadable archive ends it. Zip is empty on return, and Password may have been replaced
// along the way.
TZipRestoreResult RestoreZipEntries(const TFileTransferList& List, const QString& Target,
    std::unique_ptr<TZipRead>& Zip, std::unique_ptr<TPasswordCandidates>& Password, int KeyMode,
    const TZipRestoreHooks& Hooks, QStringList& Log, QStringList& ErrorList)
{
    TZipRestoreResult result;
    // The details say what the log says: what failed, where and why.
    const auto failed = [&](const QString& Name, const QString& Text, bool Folder = false) {
        ListFailure(Log, ErrorList, Folder, Name, Text);
        ++result.Errors;
    };
    const auto stopped = [&] { return Hooks.Stopped && Hooks.Stopped(); };
    // Where Cancel or a stop ended the run: from there on every chosen file is named.
    int leftFrom = -1;
    QString leftReason;
    QString archive;
    for (int i = 0; i < List.Count() && !result.Ended; ++i) {
        const TFileType type = List.GetFileType(i);
        // Tested before the selection, because the archive entry tells which archive the following
        // files come from, whether it is selected or not.
        if (type == ftZipName) {
            Zip.reset();
            archive = List.Source(i);
            if (Hooks.Continue && !Hooks.Continue()) {
                result.Ended = true;
                leftFrom = i;
                leftReason = StoppedReason();
                break;
            }
            Log.append(Tr("Restore files from zip archive") + QStringLiteral(": ") + archive);
            try {
                Zip = std::make_unique<TZipRead>(archive, QByteArray(), KeyMode, ZipListBufSize);
                // The hook gets the reader before the directory is read, so that whatever it sets
                // up there already applies to that reading.
                if (Hooks.Opened)
                    Hooks.Opened(*Zip);
                Zip->ReadDirectory();
            } catch (const EZipError& e) {
                // An archive that cannot be read ends the run, which still ends as every run
                // does: counted, listed, the archive closed.
                failed(archive, e.Text());
                Zip.reset();
                // leftFrom stays -1 here, so the files of this archive are not named one by one;
                // the archive's own failure line stands for them.
                result.Ended = true;
            }
            continue;
        }
        if (!List.GetSelected(i))
            continue;
        // The texts are made only for the entries restored.
        const TFileTransferInfo info = List.GetFileTransferInfo(i);
        // Folders need no open archive. An empty destination means the target folder itself, which
        // is then made if it is missing.
        if (IsDirEntry(info.FType, Hooks.EmptyDirs)) {
            QString folder = Target;
            if (!info.FDest.isEmpty() && !ZipEntryDestination(Target, info.FDest, folder)) {
                failed(info.FDest, RefusalText(info.FDest), true);
                continue;
            }
            QString failedAt;
            if (const int code = MakeEntryFolders(folder, failedAt))
                failed(info.FDest, FolderFailureText(failedAt, code), true);
            continue;
        }
        if (!IsFileEntry(info.FType) || !Zip)
            continue;
        if (Hooks.Continue && !Hooks.Continue()) {
            result.Ended = true;
            // The file at i has not been started, so it is the first one reported as not restored.
            leftFrom = i;
            leftReason = StoppedReason();
            break;
        }
        if (Hooks.ShowFile)
            Hooks.ShowFile(info.FSource);
        Log.append(QStringLiteral("  ->  ") + Tr("Restore: ") + info.FSource + Tr(" to ") + Target);
        QString dest;
        if (!ZipEntryDestination(Target, info.FDest, dest)) {
            failed(info.FSource, RefusalText(info.FDest));
            continue;
        }
        // The index comes from the earlier listing, and the archive on disk may have changed since
        // then, so it is checked against the directory just read.
        if (info.DirIndex < 0 || info.DirIndex >= Zip->Count()) {
            failed(info.FSource, FailureText({ceActZip | ceSourceNotFound}));
            continue;
        }
        const TPkHeader entry = Zip->Entry(info.DirIndex);
        // Zero means go ahead, which is also the answer without a hook. A write-protected file
        // counts as an error; any other answer keeps the existing file and counts it in Kept.
        if (const int check = Hooks.CheckOverwrite
                ? Hooks.CheckOverwrite(dest, DosTimeToUnixTime(entry.TimeStamp))
                : 0) {
            if (check == RestoreWriteProtected) {
                failed(info.FSource, WriteProtectedText());
            } else {
                Log.append(QStringLiteral("   => ") + Tr("An existing file was not overwritten"));
                ++result.Kept;
            }
            continue;
        }
        QString failedAt;
        // This comes after the overwrite check, so that a file that is not restored leaves no new
        // folders behind.
        if (const int code = MakeEntryFolders(QFileInfo(dest).absolutePath(), failedAt)) {
            failed(info.FSource, FolderFailureText(failedAt, code));
            continue;
        }
        TRestoreSource kind;
        kind.Kind = rkZip;
        kind.Encrypted = entry.IsEncrypted();
        CopyErrorCode code = 0;
        QString text;
        TPasswordLoopHooks loop;
        loop.Ask = Hooks.AskPassword;
        loop.Attempt = [&](const TPasswordTry& Try) {
            if (Try.Bytes)
                Zip->InitEncryption(*Try.Bytes, EntryKeyMode(entry, KeyMode));
            // The attempt can run more than once with different passwords. Clearing the code each
            // time lets the last attempt decide; text needs no clearing, as it is read when code
            // is not 0 and is set together with it.
            code = 0;
            try {
                Zip->ExtractToFile(info.DirIndex, dest, Hooks.ResetArchiveBit);
            } catch (const EZipError& e) {
                // What failed, where and why.
                code = e.Failure.Code;
                text = e.Text();
            }
            return int(code);
        };
        const int outcome = RestoreWithPassword(kind, info.FSource, true, Password, loop);
        // The stop is tested after the file as well, so a file that was finished just before still
        // counts as restored. One that failed in a stopped run is reported as not restored instead
        // of as an error.
        if (outcome == RestoreCancelled || stopped()) {
            result.Ended = true;
            const bool restored = outcome == 0 && code == 0;
            if (restored)
                ++result.Restored;
            // If the run stops at entry 5, the report starts at 6 when that file was restored or
            // skipped, and at 5 when it was not.
            leftFrom = restored || outcome == RestoreSkipped ? i + 1 : i;
            leftReason = outcome == RestoreCancelled ? DroppedReason() : StoppedReason();
            break;
        }
        // A skipped file is neither an error nor restored; it shows up in the number found alone.
        if (outcome == RestoreSkipped)
            continue;
        if (code != 0) {
            failed(info.FSource, text.isEmpty() ? FailureText({code}) : text);
            continue;
        }
        ++result.Restored;
        if (Hooks.ShowCount)
            Hooks.ShowCount(result.Restored);
    }
    Zip.reset();
    // A negative leftFrom means that no cancel or stop took place, and the loop does not run.
    for (int i = std::max(leftFrom, 0); leftFrom >= 0 && i < List.Count(); ++i) {
        if (!IsFileEntry(List.GetFileType(i)) || !List.GetSelected(i))
            continue;
        ListNotRestored(Log, ErrorList, List.GetFileTransferInfo(i).FSource, leftReason);
        ++result.NotRestored;
    }
    // The log ends as the other modes' logs do; the files not reached count as found.
    int found = 0;
    // Counts every chosen file, also the kept and skipped ones. The other numbers need not add up
    // to it, since Errors includes folders and archives as well.
    for (int i = 0; i < List.Count(); ++i)
        if (IsFileEntry(List.GetFileType(i)) && List.GetSelected(i))
            ++found;
    Log.append(RestoreSummaryLine(result.Restored, found, result.Errors, result.NotRestored));
    return result;
}
