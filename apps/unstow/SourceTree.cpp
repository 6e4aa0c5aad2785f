/*
 * Supplies the data for browsing backup sources: a tree of disk folders and zip archives, and a
 * sorted table of the files in one folder. Tree nodes start unloaded; fetchMore passes them to
 * Load, which lists the disk or, for an archive, cuts the children out of the folder set that
 * ZipFolders caches per archive. Refresh marks nodes unloaded again, so the next fetch reads anew.
 * The table runs a lister function on a worker thread, and a newer request replaces a running one
 * through a generation number and a shared stop flag. Sizes and times a listing left out are read
 * row by row by Complete, when shown or needed for sorting.
 */
#include "apps/unstow/SourceTree.h"

#include "common/FileUtils.h"
#include "common/PathUtils.h"
#include "common/SvUtils.h"
#include "common/WaitLoop.h"
#include "engine/ExtFileToolsZipReader.h"
#include "platform/FileIo.h"
#include "platform/FileNames.h"
#include "platform/FileOps.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>
#include <QStyle>
#include <QThread>

#include <algorithm>
#include <exception>

namespace {

// Judges the name alone, so callers rule out a folder called "x.zip" themselves: Load asks isFile,
// ListFolderFiles skips folders first.
bool IsZipName(const QString& Name)
{
    return Name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

void SortNames(QStringList& Names)
{
    // As a file manager shows them: ignoring case first, then exactly, so the order is total.
    std::sort(Names.begin(), Names.end(), [](const QString& A, const QString& B) {
        const int c = A.compare(B, Qt::CaseInsensitive);
        // "a" and "A" are equal in the first comparison; the exact one then puts "A" before "a",
        // so the result does not depend on the input order.
        return c != 0 ? c < 0 : A < B;
    });
}

QString Join(const QString& Folder, const QString& Name)
{
    // The root "/" already ends in a slash: "/" and "home" give "/home", not "//home".
    return Folder.endsWith(QLatin1Char('/')) ? Folder + Name : Folder + QLatin1Char('/') + Name;
}

}  // namespace

// "/" comes first, then the home folder, then the mounts in the order given. Relative, empty and
// repeated paths are dropped.
QStringList SourceTreeRoots(const QString& Home, const QStringList& MountPoints)
{
    QStringList roots {QStringLiteral("/")};
    auto add = [&roots](const QString& Path) {
        QString p = Path;
        // The size test keeps "/" from shrinking to an empty string. Trimming comes before the
        // duplicate test, so "/mnt/" and "/mnt" count as one root.
        while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
            p.chop(1);
        if (!p.isEmpty() && p.startsWith(QLatin1Char('/')) && !roots.contains(p))
            roots.append(p);
    };
    add(Home);
    for (const QString& mount : MountPoints)
        add(mount);
    return roots;
}

// An archive need not hold entries for its folders, so they are also derived from the paths of its
// files. The result has full inner paths without a trailing slash, each once. Entries and IsDir
// run in parallel.
QStringList ZipFolderSet(const QStringList& Entries, const QList<bool>& IsDir)
{
    QSet<QString> folders;
    for (qsizetype i = 0; i < Entries.size(); ++i) {
        QString name = Entries[i];
        while (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        if (name.isEmpty())
            continue;
        // value() gives false beyond the end, so an entry without a flag counts as a file and adds
        // just its parents.
        if (IsDir.value(i))
            folders.insert(name);
        // Adds each parent: "a/b/c.txt" has slashes at 1 and 3 and yields "a" and "a/b". A name
        // with a leading slash stops the loop at once, so no empty folder name gets in.
        for (qsizetype slash = name.indexOf(QLatin1Char('/')); slash > 0;
             slash = name.indexOf(QLatin1Char('/'), slash + 1))
            folders.insert(name.left(slash));
    }
    QStringList list(folders.begin(), folders.end());
    // A QSet has no defined order, so the list must be sorted after it is taken from the set.
    SortNames(list);
    return list;
}

// Gives the bare names of the direct children. With "a", "a/b" and "a/b/c", Inner "a" yields "b"
// alone: "a" lacks the prefix "a/", and "b/c" still holds a slash. An empty Inner yields the top
// level, here "a".
QStringList ZipSubfolders(const QStringList& Folders, const QString& Inner)
{
    QStringList children;
    // The slash belongs to the prefix so that "ab" is not taken for something inside "a".
    const QString prefix = Inner.isEmpty() ? QString() : Inner + QLatin1Char('/');
    for (const QString& folder : Folders)
        if (folder.startsWith(prefix) && folder.size() > prefix.size()
            && !QStringView(folder).mid(prefix.size()).contains(QLatin1Char('/')))
            children.append(folder.mid(prefix.size()));
    SortNames(children);
    return children;
}

// Climbs from Path towards "/" and returns the first folder Exists accepts. Home is the answer for
// a relative or empty path and when even "/" is refused; it is returned without asking Exists.
QString NearestFolder(
    const QString& Path, const QString& Home, const std::function<bool(const QString&)>& Exists)
{
    if (!Path.startsWith(QLatin1Char('/')))
        return Home;
    QString p = Path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    while (!p.isEmpty()) {
        if (Exists(p))
            return p;
        // "/" is its own parent in the step below, so the loop would not end without this break.
        if (p == QLatin1String("/"))
            break;
        const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
        // "/mnt/x" has its last slash at 4 and becomes "/mnt"; "/mnt" has it at 0 and becomes "/",
        // not an empty string.
        p = slash <= 0 ? QStringLiteral("/") : p.left(slash);
    }
    return Home;
}

// ---- The model ----

TSourceTreeModel::TSourceTreeModel(const QStringList& Roots, QObject* Parent)
    : QAbstractItemModel(Parent)
{
    // A root shows its full path as its name. It gets no Parent, which tells IndexOfNode to look
    // for it in FRoots.
    for (const QString& root : Roots) {
        auto node = std::make_unique<TNode>();
        node->Name = root;
        node->Path = root;
        FRoots.push_back(std::move(node));
    }
}

TSourceTreeModel::~TSourceTreeModel() = default;

void TSourceTreeModel::SetShowZip(bool Value)
{
    if (FShowZip == Value)
        return;
    FShowZip = Value;
    // Folders already loaded were listed under the old setting, so the whole tree is dropped and
    // read again on demand.
    Refresh();
}

// Reads nothing itself: it drops the children and clears Loaded, and the next fetchMore lists
// again. An invalid index means the whole tree; the root nodes stay, their children and the
// archive cache go.
void TSourceTreeModel::Refresh(const QModelIndex& Index)
{
    TNode* node = NodeOf(Index);
    if (!node) {
        // Indexes carry raw node pointers, so nodes may be destroyed just between the begin and
        // end calls that tell Qt to give those indexes up.
        beginResetModel();
        for (auto& root : FRoots) {
            root->Children.clear();
            root->Loaded = false;
        }
        FZipCache.clear();
        endResetModel();
        return;
    }
    // Qt needs a real row range; without children the last row would be -1.
    if (!node->Children.empty()) {
        beginRemoveRows(Index, 0, int(node->Children.size()) - 1);
        node->Children.clear();
        endRemoveRows();
    }
    if (node->IsZip)
        FZipCache.remove(node->Path);
    node->Loaded = false;
}

QString TSourceTreeModel::PathOf(const QModelIndex& Index) const
{
    const TNode* node = NodeOf(Index);
    return node ? node->Path : QString();
}

// Walks down from a root and loads folders on the way, so a lookup can insert rows and read the
// disk or an archive. Gives an invalid index when no root holds the path or a part of it is not
// found.
QModelIndex TSourceTreeModel::IndexOf(const QString& Path)
{
    QString path = Path;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // The root that holds it most closely (the home folder before "/").
    TNode* best = nullptr;
    for (auto& root : FRoots) {
        // The added slash keeps the root "/home" from claiming "/homes/x"; "/" has its slash
        // already.
        const QString prefix =
            root->Path == QLatin1String("/") ? root->Path : root->Path + QLatin1Char('/');
        if ((path == root->Path || path.startsWith(prefix))
            && (!best || root->Path.size() > best->Path.size()))
            best = root.get();
    }
    if (!best)
        return {};
    TNode* node = best;
    QString rest = path.mid(node->Path.size());
    // Below the root "/home/user", the path "/home/user/docs" leaves "/docs", whose empty first
    // part has to be skipped. A path equal to a root leaves no parts, and the root itself is
    // returned.
    const QStringList parts = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (!node->Loaded)
            fetchMore(IndexOfNode(node));
        TNode* next = nullptr;
        for (auto& child : node->Children)
            if (child->Name == part) {
                next = child.get();
                break;
            }
        if (!next)
            return {};
        node = next;
    }
    return IndexOfNode(node);
}

// A null result stands for the invisible level above the roots, which callers answer from FRoots.
TSourceTreeModel::TNode* TSourceTreeModel::NodeOf(const QModelIndex& Index) const
{
    return Index.isValid() ? static_cast<TNode*>(Index.internalPointer()) : nullptr;
}

// The row is found by searching the siblings, so the cost grows with the size of the folder.
QModelIndex TSourceTreeModel::IndexOfNode(TNode* Node) const
{
    if (!Node)
        return {};
    const auto& siblings = Node->Parent ? Node->Parent->Children : FRoots;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == Node)
            return createIndex(int(i), 0, Node);
    return {};
}

// A failed reading is cached as well, so an unreadable archive is not opened again until Refresh
// drops its entry. The reference points into the cache: use it before the cache changes, as Load
// does.
const QStringList& TSourceTreeModel::ZipFolders(const QString& Archive)
{
    auto known = FZipCache.find(Archive);
    if (known != FZipCache.end())
        return *known;
    QStringList names;
    QList<bool> dirs;
    try {
        TZipRead zip(Archive, QByteArray(), 0, 0x10000);
        zip.ReadDirectory();
        for (int i = 0; i < zip.Count(); ++i) {
            const TPkHeader entry = zip.Entry(i);
            names.append(entry.Name);
            dirs.append(entry.IsDir);
        }
    } catch (const std::exception&) {
        // An archive that cannot be read shows as an empty folder.
    }
    return *FZipCache.insert(Archive, ZipFolderSet(names, dirs));
}

void TSourceTreeModel::Load(TNode* Node)
{
    // Set before any rows go in: a view that reacts to the insertion and asks canFetchMore is told
    // no, and the children are not added twice. It also stays set for an empty folder, so
    // hasChildren then answers false.
    Node->Loaded = true;
    QStringList names;
    QStringList zips;
    // IsZip marks the archive's own node, a non-empty Archive a folder inside one. Below
    // "/d/x.zip" the child "a" gets Archive "/d/x.zip" and Inner "a", and its child "b" gets Inner
    // "a/b".
    if (Node->IsZip || !Node->Archive.isEmpty()) {
        const QString archive = Node->IsZip ? Node->Path : Node->Archive;
        const QString inner = Node->IsZip ? QString() : Node->Inner;
        names = ZipSubfolders(ZipFolders(archive), inner);
    } else {
        QStringList unusable;
        platform::listFolder(Node->Path, names, unusable, true);
        SortNames(names);
        if (FShowZip) {
            QStringList all;
            platform::listFolder(Node->Path, all, unusable, false);
            for (const QString& name : all)
                if (IsZipName(name) && QFileInfo(Join(Node->Path, name)).isFile())
                    zips.append(name);
        }
        names += zips;
        // Sorts again so that archives stand among the folders by name instead of after them.
        SortNames(names);
    }
    if (names.isEmpty())
        return;
    const QModelIndex parent = IndexOfNode(Node);
    // Announces exactly as many rows as the loop adds. Starting at 0 is right because an unloaded
    // node has no children.
    beginInsertRows(parent, 0, int(names.size()) - 1);
    for (const QString& name : names) {
        auto child = std::make_unique<TNode>();
        child->Name = name;
        // Inside an archive this is no disk path: "/d/x.zip/a" serves as a key and a tool tip,
        // while Archive and Inner say where to read.
        child->Path = Join(Node->Path, name);
        child->Parent = Node;
        if (Node->IsZip || !Node->Archive.isEmpty()) {
            child->Archive = Node->IsZip ? Node->Path : Node->Archive;
            child->Inner = Node->IsZip ? name : Node->Inner + QLatin1Char('/') + name;
        } else {
            child->IsZip = zips.contains(name);
        }
        Node->Children.push_back(std::move(child));
    }
    endInsertRows();
}

QModelIndex TSourceTreeModel::index(int Row, int Column, const QModelIndex& Parent) const
{
    if (Column != 0 || Row < 0)
        return {};
    const TNode* parent = NodeOf(Parent);
    const auto& children = parent ? parent->Children : FRoots;
    if (size_t(Row) >= children.size())
        return {};
    return createIndex(Row, 0, children[size_t(Row)].get());
}

QModelIndex TSourceTreeModel::parent(const QModelIndex& Index) const
{
    const TNode* node = NodeOf(Index);
    // A root has a null Parent, for which IndexOfNode gives the invalid index Qt expects at the
    // top level.
    return node ? IndexOfNode(node->Parent) : QModelIndex();
}

int TSourceTreeModel::rowCount(const QModelIndex& Parent) const
{
    const TNode* node = NodeOf(Parent);
    return int(node ? node->Children.size() : FRoots.size());
}

int TSourceTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TSourceTreeModel::data(const QModelIndex& Index, int Role) const
{
    const TNode* node = NodeOf(Index);
    if (!node)
        return {};
    switch (Role) {
    case Qt::DisplayRole:
        return node->Name;
    case Qt::ToolTipRole:
    case PathRole:
        return node->Path;
    case Qt::DecorationRole:
        // Without an application object there is no style to ask for icons; the other roles still
        // work.
        if (!qApp)
            return {};
        return QApplication::style()->standardIcon(node->IsZip ? QStyle::SP_DriveFDIcon
                : node->Parent                                 ? QStyle::SP_DirIcon
                                                               : QStyle::SP_DriveHDIcon);
    }
    return {};
}

bool TSourceTreeModel::hasChildren(const QModelIndex& Parent) const
{
    const TNode* node = NodeOf(Parent);
    if (!node)
        return !FRoots.empty();
    // Unloaded folders offer to open; loading tells.
    return !node->Loaded || !node->Children.empty();
}

// False for the invalid index, since the roots exist from the constructor on.
bool TSourceTreeModel::canFetchMore(const QModelIndex& Parent) const
{
    const TNode* node = NodeOf(Parent);
    return node && !node->Loaded;
}

void TSourceTreeModel::fetchMore(const QModelIndex& Parent)
{
    TNode* node = NodeOf(Parent);
    if (node && !node->Loaded)
        Load(node);
}

// ---- The file list ----

namespace {

// Must give the same order as byName in TShellFileModel::SortFiles, which relies on it to skip its
// sort for a fresh listing.
void SortFiles(QList<TShellFile>& Files)
{
    std::sort(Files.begin(), Files.end(), [](const TShellFile& A, const TShellFile& B) {
        const int c = A.Name.compare(B.Name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : A.Name < B.Name;
    });
}

}  // namespace

QList<TShellFile> ListFolderFiles(
    const QString& Folder, bool ZipAsFiles, const std::function<bool()>& Stopped, bool Status)
{
    QList<TShellFile> files;
    if (Folder.isEmpty())
        return files;
    // The folder read in large blocks and one status call per entry (none for plain files
    // without Status), with no local-time conversion per file: a folder of many small files
    // lists at once.
    std::vector<platform::FolderEntry> entries;
    platform::readFolderEntries(Folder, entries, nullptr, Status);
    files.reserve(qsizetype(entries.size()));
    for (const platform::FolderEntry& entry : entries) {
        // A stopped listing gives back nothing rather than a part, which could pass for the whole
        // folder.
        if (Stopped && Stopped())
            return {};
        if (entry.folder || (!ZipAsFiles && IsZipName(entry.name)))
            continue;
        // Milliseconds become whole seconds, the unit data() reads: 1500 becomes 1.
        files.append({entry.carried, entry.size, entry.modifiedMs / 1000, entry.status});
    }
    SortFiles(files);
    return files;
}

QList<TShellFile> ListZipFolderFiles(
    const QString& Archive, const QString& Inner, const std::function<bool()>& Stopped)
{
    QList<TShellFile> files;
    try {
        TZipRead zip(Archive, QByteArray(), 0, 0x10000);
        zip.ReadDirectory();
        for (int i = 0; i < zip.Count(); ++i) {
            if (Stopped && Stopped())
                return {};
            const TPkHeader entry = zip.Entry(i);
            if (entry.IsDir || entry.Name.isEmpty())
                continue;
            const qsizetype slash = entry.Name.lastIndexOf(QLatin1Char('/'));
            // "a/b/c.txt" belongs to Inner "a/b" and is listed as "c.txt"; a name without a slash
            // belongs to the empty Inner. Files in deeper folders do not match.
            if ((slash < 0 ? QString() : entry.Name.left(slash)) == Inner)
                files.append(
                    {entry.Name.mid(slash + 1), entry.USize, DosTimeToUnixTime(entry.TimeStamp)});
        }
    } catch (const std::exception&) {
        // An archive that cannot be read shows no files; restoring from it says why.
    }
    SortFiles(files);
    return files;
}

TShellFileModel::TShellFileModel(QObject* Parent) : QAbstractTableModel(Parent) { }

TShellFileModel::~TShellFileModel()
{
    // Null before the first Load. The worker's function shares ownership of the flag, so reading
    // it does not depend on the model.
    if (FStop)
        *FStop = true;
}

// Returns when the files are in place, but the wait may run event handlers that call Load again.
// Such an inner call just records its wish, stops the running lister and returns before its files
// are there; the outer call then lists for it and emits Loaded once.
void TShellFileModel::Load(const QString& Folder, const TLister& Lister)
{
    FWantFolder = Folder;
    FWantLister = Lister;
    ++FGeneration;
    if (FLoading) {
        // A handler during the wait below: the running listing is dropped, the loop takes
        // this one.
        *FStop = true;
        return;
    }
    FLoading = true;
    // Reloading the same folder keeps the old rows until the new ones arrive.
    if (Folder != FFolder)
        SetFiles(Folder, {});  // no files of another folder meanwhile
    for (;;) {
        // Local copies, because an inner Load can overwrite the members during the wait. If this
        // round took generation 1 and an inner call raised it to 2, the result is dropped and the
        // loop starts over with the new folder.
        const int generation = FGeneration;
        const QString folder = FWantFolder;
        const TLister lister = FWantLister;
        // A fresh flag per round: the previous one may be set already and would stop the new
        // listing at once.
        FStop = std::make_shared<std::atomic<bool>>(false);
        auto result = std::make_shared<QList<TShellFile>>();
        std::unique_ptr<QThread> worker(QThread::create(
            [lister, result, stop = FStop] { *result = lister([stop] { return stop->load(); }); }));
        worker->start();
        // Waiting inside another wait is refused: then this thread simply blocks.
        if (WaitForThread(*worker) == TWaitResult::Refused)
            worker->wait();
        // The result may be read, and the QThread destroyed, just after the thread has ended; for
        // a finished thread this returns at once.
        worker->wait();
        if (generation == FGeneration) {
            SetFiles(folder, std::move(*result));
            break;
        }
    }
    // Cleared before the signal, so that a handler of Loaded can start a new Load or sort.
    FLoading = false;
    Q_EMIT Loaded();
}

void TShellFileModel::SetFiles(const QString& Folder, QList<TShellFile> Files)
{
    beginResetModel();
    // Has to precede SortFiles: sorting by size or time calls Complete, which builds its paths
    // from FFolder. The sort keeps the column and order chosen earlier.
    FFolder = Folder;
    FFiles = std::move(Files);
    SortFiles();
    endResetModel();
}

QString TShellFileModel::TypeOf(const QString& Name) const
{
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the first character starts an extension: "a.tar.gz" gives "gz", ".profile"
    // none. The lower-case extension is the cache key, so "A.TXT" and "b.txt" share one entry.
    const QString ext = dot > 0 ? Name.mid(dot + 1).toLower() : QString();
    const auto known = FTypes.constFind(ext);
    if (known != FTypes.constEnd())
        return *known;
    // MatchExtension goes by the name and does not open the file.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(Name, QMimeDatabase::MatchExtension);
    // Without an extension the text is "File"; an extension the database does not know, such as
    // "qqq", gives "QQQ file".
    const QString text = type.isDefault() || ext.isEmpty()
        ? (ext.isEmpty() ? Tr("File") : Tr("%1 file").arg(ext.toUpper()))
        : type.comment();
    FTypes.insert(ext, text);
    return text;
}

void TShellFileModel::Complete(int Row) const
{
    TShellFile& file = FFiles[Row];
    if (file.Known)
        return;
    // Set before the status call, so a file that fails is not asked again at each repaint.
    file.Known = true;
    platform::FileStatus status;
    if (platform::statFile(JoinPath(FFolder, file.Name), true, status) != 0) {
        file.Size = -1;  // gone since the listing: no size or time to show
        return;
    }
    file.Size = status.size;
    // Divides milliseconds by 1000 as ListFolderFiles does: 5 s and 700000000 ns make 5700 ms and
    // then 5.
    file.Modified =
        (qint64(status.writeTime.tv_sec) * 1000 + status.writeTime.tv_nsec / 1000000) / 1000;
}

// Completes all rows first, which can cost one status call per file not yet known.
const QList<TShellFile>& TShellFileModel::Files() const
{
    for (int row = 0; row < FFiles.size(); ++row)
        Complete(row);
    return FFiles;
}

void TShellFileModel::SortFiles()
{
    // Sizes and times are needed for a sort by them.
    if (FSortColumn == 1 || FSortColumn == 2)
        Files();
    // Breaks ties in the other columns, so files of equal size, time or type still have a fixed
    // order.
    const auto byName = [](const TShellFile& A, const TShellFile& B) {
        const int c = A.Name.compare(B.Name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : A.Name < B.Name;
    };
    const auto less = [&](const TShellFile& A, const TShellFile& B) {
        switch (FSortColumn) {
        case 1:
            return A.Size != B.Size ? A.Size < B.Size : byName(A, B);
        case 2:
            return A.Modified != B.Modified ? A.Modified < B.Modified : byName(A, B);
        case 3: {
            const int c = TypeOf(A.Name).compare(TypeOf(B.Name), Qt::CaseInsensitive);
            return c != 0 ? c < 0 : byName(A, B);
        }
        default:
            return byName(A, B);
        }
    };
    const auto inOrder = [&](const TShellFile& A, const TShellFile& B) {
        // Descending swaps the arguments. Negating less() would call equal elements smaller than
        // each other, which the standard sorts do not allow.
        return FSortOrder == Qt::AscendingOrder ? less(A, B) : less(B, A);
    };
    // A listing comes sorted by name already: one pass tells, and the sort is left out.
    if (!std::is_sorted(FFiles.begin(), FFiles.end(), inOrder))
        std::stable_sort(FFiles.begin(), FFiles.end(), inOrder);
    // Each reordering makes the old row numbers wrong, so the map from name to row is rebuilt
    // here.
    FRows.clear();
    FRows.reserve(FFiles.size());
    for (int i = 0; i < FFiles.size(); ++i)
        FRows.insert(FFiles[i].Name, i);
}

void TShellFileModel::sort(int Column, Qt::SortOrder Order)
{
    if (FLoading)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after layoutAboutToBeChanged, because views may create persistent indexes in answer to
    // that signal. Names carry them across the sort: with a, b, c turned to descending, an index
    // on "a" moves from row 0 to row 2.
    const QModelIndexList before = persistentIndexList();
    QStringList names;
    names.reserve(before.size());
    for (const QModelIndex& index : before)
        names.append(NameAt(index.row()));
    FSortColumn = Column;
    FSortOrder = Order;
    SortFiles();
    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i)
        after.append(index(RowOf(names[i]), before[i].column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString TShellFileModel::NameAt(int Row) const
{
    // A row outside the list gives an empty name instead of failing.
    return Row >= 0 && Row < FFiles.size() ? FFiles[Row].Name : QString();
}

int TShellFileModel::rowCount(const QModelIndex& Parent) const
{
    // A table has no rows below its cells, so a valid parent gets 0.
    return Parent.isValid() ? 0 : int(FFiles.size());
}

int TShellFileModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : 4;
}

QVariant TShellFileModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= FFiles.size())
        return {};
    // Fills in the row just before its size or time is shown, so rows not displayed cost no status
    // call. It must come before the size test below.
    if (Role == Qt::DisplayRole && (Index.column() == 1 || Index.column() == 2))
        Complete(Index.row());
    const TShellFile& file = FFiles[Index.row()];
    // A negative size marks a file whose status could not be read; its time is left blank too.
    if (file.Size < 0 && (Index.column() == 1 || Index.column() == 2))
        return {};
    if (Role == Qt::DisplayRole) {
        switch (Index.column()) {
        case 0:
            // The shown form is for display; lookups and paths use Name itself.
            return platform::shownName(file.Name);
        case 1:
            return FormatSettingByteSize(file.Size);
        case 2:
            return QLocale().toString(
                QDateTime::fromSecsSinceEpoch(file.Modified), QLocale::ShortFormat);
        default:
            return TypeOf(file.Name);
        }
    }
    if (Role == Qt::TextAlignmentRole && Index.column() == 1)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TShellFileModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return {};
    // The sections follow the column numbers used in data() and SortFiles.
    switch (Section) {
    case 0:
        return Tr("Name");
    case 1:
        return Tr("Size");
    case 2:
        return Tr("Modified");
    default:
        return Tr("Type");
    }
}
