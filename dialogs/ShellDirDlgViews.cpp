// The folder browser's views: the sorted file list (shared with the file-list dialog) and
// the folder tree.

#include "common/PathUtils.h"
#include "dialogs/ShellDirDlg.h"
#include "platform/FileOps.h"
#include "platform/Translation.h"

#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

const QString Domain = QStringLiteral("dialogs");
// PathRole holds an item's full path, and is empty for a folder that cannot be chosen. FilledRole
// is true once Fill has read the item's children. Until then it is unset, which reads as false.
constexpr int PathRole = Qt::UserRole;
constexpr int FilledRole = Qt::UserRole + 1;

QString WithoutTrailingSlash(QString Path)
{
    while (Path.size() > 1 && Path.endsWith(QLatin1Char('/')))
        Path.chop(1);
    return Path;
}

}  // namespace

// ---- Reading and ordering a folder's entries ----

int ReadShellListEntries(const QString& Folder, const QString& FolderText, const QString& FileText,
    std::vector<TShellListEntry>& Entries, const std::atomic<bool>* Cancel)
{
    Entries.clear();
    std::vector<platform::FolderEntry> raw;
    // An error does not end the method: whatever was read before it is still listed and ranked,
    // and the error goes back to the caller.
    const int error = platform::readFolderEntries(Folder, raw, Cancel);
    Entries.reserve(raw.size());
    // "TXT File" for every ".txt": one text per extension, shared by its entries.
    QHash<QString, QString> types;
    const QString fileSuffix = QLatin1Char(' ') + FileText;
    for (platform::FolderEntry& item : raw) {
        TShellListEntry entry;
        entry.Usable = item.usable;
        entry.Hidden = item.name.startsWith(QLatin1Char('.'));
        entry.Keys.Folder = item.folder;
        // All folders get size 0, so sorting by size leaves them tied and they fall back to name
        // order among themselves.
        entry.Keys.Size = item.folder ? 0 : item.size;
        entry.Keys.Modified = item.modifiedMs;
        if (item.folder) {
            entry.Keys.Type = FolderText;
        } else {
            // The suffix as QFileInfo gives it: after the last ".", none for ".name" alone.
            const qsizetype dot = item.name.lastIndexOf(QLatin1Char('.'));
            // Covers both no dot (-1) and a leading one (0), so "README" and ".bashrc" are plain
            // files. "a.tar.gz" gets "GZ" as its suffix, and "a." has an empty suffix, which the
            // insert below also turns into the plain file text.
            if (dot <= 0) {
                entry.Keys.Type = FileText;
            } else {
                const QString suffix = item.name.mid(dot + 1);
                auto found = types.constFind(suffix);
                if (found == types.cend())
                    found = types.insert(
                        suffix, suffix.isEmpty() ? FileText : suffix.toUpper() + fileSuffix);
                entry.Keys.Type = *found;
            }
        }
        // The name is moved out last, since the hidden test and the suffix above still read it.
        entry.Keys.Name = std::move(item.name);
        Entries.push_back(std::move(entry));
    }
    RankShellListEntries(Entries);
    return error;
}

void RankShellListEntries(std::vector<TShellListEntry>& Entries)
{
    // The one sort that compares texts; names in one folder differ, so each has its own place.
    std::vector<int> order(Entries.size());
    for (int i = 0; i < int(order.size()); ++i)
        order[size_t(i)] = i;
    // Sorts positions, not entries, so that the entries stay where they are. For the names "b",
    // "a" the order becomes 1, 0, and the loop below turns it round into NameRank 1 for "b" and 0
    // for "a".
    std::sort(order.begin(), order.end(), [&Entries](int A, int B) {
        return CompareColumn(Entries[size_t(A)].Keys, Entries[size_t(B)].Keys, 0) < 0;
    });
    for (int place = 0; place < int(order.size()); ++place)
        Entries[size_t(order[size_t(place)])].NameRank = place;
    // A folder has a handful of types: equal ones (ignoring case) share a place.
    QStringList types;
    // Comparing with the last text only skips runs of equal types cheaply. removeDuplicates then
    // takes out the repeats that were not neighbours.
    for (const TShellListEntry& entry : Entries)
        if (types.isEmpty() || types.constLast() != entry.Keys.Type)
            types << entry.Keys.Type;
    types.removeDuplicates();
    std::sort(types.begin(), types.end(),
        [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    QHash<QString, int> typeRank;
    for (qsizetype i = 0; i < types.size(); ++i) {
        // Types that differ only in case stand next to each other after the sort and take the rank
        // of the one before: "File", "GZ File", "gz file" get 0, 1, 1. A following type gets 3.
        // The gap does no harm, as ranks are only compared.
        const bool same = i > 0 && types[i].compare(types[i - 1], Qt::CaseInsensitive) == 0;
        typeRank.insert(types[i], same ? typeRank.value(types[i - 1]) : int(i));
    }
    for (TShellListEntry& entry : Entries)
        entry.TypeRank = typeRank.value(entry.Keys.Type);
}

namespace {

// ShellItemLess on the ranks: the same order, without a text compared.
bool RankedLess(const TShellListEntry& A, const TShellListEntry& B, TSortState Sort)
{
    // Needs the ranks that RankShellListEntries sets: whoever changes a name or type in the
    // entries must rank them again before sorting.
    int result = 0;
    if (A.Keys.Folder != B.Keys.Folder) {
        result = A.Keys.Folder ? -1 : 1;
    } else {
        qint64 difference = 0;
        switch (Sort.Col) {
        case 1:
            difference = A.Keys.Size - B.Keys.Size;
            break;
        case 2:
            difference = A.TypeRank - B.TypeRank;
            break;
        case 3:
            difference = A.Keys.Modified - B.Keys.Modified;
            break;
        default:
            break;
        }
        // NameRank differs for every entry, so two different entries never tie and the order does
        // not depend on how the sort treats equals.
        if (difference == 0)
            difference = A.NameRank - B.NameRank;
        result = difference < 0 ? -1 : difference > 0 ? 1 : 0;
    }
    return (Sort.Reverse ? -result : result) < 0;
}

}  // namespace

std::vector<int> ShellListRows(
    const std::vector<TShellListEntry>& Entries, bool ShowFolders, bool ShowHidden, TSortState Sort)
{
    // The rows are positions in Entries, not copies, so they hold only as long as that vector is
    // neither reordered nor replaced.
    std::vector<int> rows;
    rows.reserve(Entries.size());
    for (int i = 0; i < int(Entries.size()); ++i) {
        const TShellListEntry& entry = Entries[size_t(i)];
        if ((entry.Hidden && !ShowHidden) || (entry.Keys.Folder && !ShowFolders))
            continue;
        rows.push_back(i);
    }
    std::sort(rows.begin(), rows.end(), [&Entries, Sort](int A, int B) {
        return RankedLess(Entries[size_t(A)], Entries[size_t(B)], Sort);
    });
    return rows;
}

// ---- TShellListModel ----

// One read of the folder on its own thread; the result comes back as a queued call. The model
// waits for the thread before it goes, so that the call is never posted to a freed model.
struct TShellListModel::TReader {
    std::atomic<bool> Cancel {false};
    std::unique_ptr<QThread> Thread;
};

// What a read hands to the model. The filter and sort settings travel with the rows, so that
// Arrived can tell whether the rows still fit what the list shows by then.
struct TShellListModel::TListing {
    std::vector<TShellListEntry> Entries;
    std::vector<int> Rows;
    bool ShowFolders = false;
    bool ShowHidden = false;
    TSortState Sort;
};

TShellListModel::TShellListModel(QObject* Parent)
    : QAbstractTableModel(Parent), FWatcher(new QFileSystemWatcher(this)), FReread(new QTimer(this))
{
    // Entries that come and go are read again together, once the folder has been quiet a moment.
    FReread->setSingleShot(true);
    // Each change starts the timer afresh: changes at 0, 100 and 200 ms lead to one read, at 350
    // ms.
    FReread->setInterval(150);
    connect(FReread, &QTimer::timeout, this, [this] {
        // A read on its way is not cancelled: in a folder that keeps changing it would never
        // end. The next one follows it.
        if (FReader)
            FRereadPending = true;
        else
            StartReading();
    });
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { FReread->start(); });
}

TShellListModel::~TShellListModel()
{
    // The reader's thread uses the model as the target of its queued call, so it has to be
    // finished before the model's memory goes.
    StopReading();
}

void TShellListModel::StopReading()
{
    if (!FReader)
        return;
    // The flag must be set before the wait, or the caller would sit through the whole read. The
    // wait blocks the calling thread until the reader notices the flag and leaves.
    FReader->Cancel = true;
    FReader->Thread->wait();
    FReader.reset();
}

void TShellListModel::SetFolder(const QString& Folder)
{
    // A re-read still due belongs to the old folder, so the timer and the pending mark are both
    // dropped.
    FReread->stop();
    FRereadPending = false;
    // QFileSystemWatcher prints a warning when it is given an empty list to remove.
    if (!FWatcher->directories().isEmpty())
        FWatcher->removePaths(FWatcher->directories());
    FFolder = Folder;
    // Lets Arrived emit FolderLoaded again, once for this folder. Later re-reads of the same
    // folder do not emit it.
    FLoaded = false;
    beginResetModel();
    // The old entries go at once, not when the new ones arrive: PathAt joins names to FFolder, and
    // an old name under the new folder would make a path that was never listed.
    FEntries.clear();
    FRows.clear();
    endResetModel();
    if (Folder.isEmpty()) {
        StopReading();
        return;
    }
    // The watch is set before the read begins, so that a change made during the read leads to
    // another one.
    FWatcher->addPath(Folder);
    StartReading();
}

void TShellListModel::StartReading()
{
    StopReading();
    // Gives each read its own number. A result that an earlier read had already queued when it was
    // stopped carries an older number, and Arrived drops it.
    const quint64 generation = ++FGeneration;
    auto reader = std::make_unique<TReader>();
    // Points into the reader on the heap, so it stays valid when the unique_ptr is moved into
    // FReader below. StopReading and Arrived free the reader only after its thread has ended.
    std::atomic<bool>* cancel = &reader->Cancel;
    // Everything the thread needs is copied here, texts included. The thread reads no member of
    // the model and uses it only as the target of the queued call, so no lock is needed.
    const QString folder = FFolder;
    const QString folderText = TrD(Domain, "Folder");
    const QString fileText = TrD(Domain, "File");
    const bool showFolders = FShowFolders;
    const bool showHidden = FShowHidden;
    const TSortState sort = FSort;
    reader->Thread.reset(QThread::create([=, this] {
        // Shared, so that the queued call can carry the listing to the window's thread without
        // copying its vectors.
        auto result = std::make_shared<TListing>();
        // A folder that cannot be read lists what was read of it (often nothing).
        ReadShellListEntries(folder, folderText, fileText, result->Entries, cancel);
        // A cancelled read may hold only part of the folder, so its result is thrown away and not
        // delivered.
        if (cancel->load())
            return;
        // Sorted here too, for the order the list has now: the window only takes the rows.
        result->ShowFolders = showFolders;
        result->ShowHidden = showHidden;
        result->Sort = sort;
        result->Rows = ShellListRows(result->Entries, showFolders, showHidden, sort);
        QMetaObject::invokeMethod(
            this, [this, generation, result] { Arrived(generation, *result); },
            Qt::QueuedConnection);
    }));
    reader->Thread->start();
    FReader = std::move(reader);
}

void TShellListModel::Arrived(quint64 Generation, TListing& Listing)
{
    if (Generation != FGeneration)
        return;
    if (FReader) {
        // Posting the result was the thread's last step, so this wait is short.
        FReader->Thread->wait();
        FReader.reset();
    }
    // The folder changed while it was being read. The timer is started instead of a read, so the
    // new read again waits for a quiet moment while this result is shown.
    if (FRereadPending) {
        FRereadPending = false;
        FReread->start();
    }
    beginResetModel();
    FEntries = std::move(Listing.Entries);
    // The user may have changed the filter or the sort while the thread was at work. Its rows are
    // then out of date and are made again here from the entries, which hold hidden files and
    // folders in any case.
    const bool current = Listing.ShowFolders == FShowFolders && Listing.ShowHidden == FShowHidden
        && Listing.Sort.Col == FSort.Col && Listing.Sort.Reverse == FSort.Reverse;
    FRows = current ? std::move(Listing.Rows)
                    : ShellListRows(FEntries, FShowFolders, FShowHidden, FSort);
    endResetModel();
    if (!FLoaded) {
        FLoaded = true;
        Q_EMIT FolderLoaded();
    }
}

void TShellListModel::Rebuild()
{
    // Filtering changes the number of rows, so the model is reset, which also drops the selection.
    // No folder is read: FEntries already holds what the filter hides.
    beginResetModel();
    FRows = ShellListRows(FEntries, FShowFolders, FShowHidden, FSort);
    endResetModel();
}

void TShellListModel::SetShowFolders(bool Value)
{
    if (FShowFolders == Value)
        return;
    FShowFolders = Value;
    Rebuild();
}

void TShellListModel::SetShowHidden(bool Value)
{
    if (FShowHidden == Value)
        return;
    FShowHidden = Value;
    Rebuild();
}

void TShellListModel::SetSort(TSortState Sort)
{
    FSort = Sort;
    // The same rows in another order: selections and the current row follow their entries.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes name rows, and the sort is about to move those. Each one's entry is noted
    // first, while FRows still has the old order.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> entryOf;
    entryOf.reserve(size_t(before.size()));
    for (const QModelIndex& index : before)
        entryOf.push_back(FRows[size_t(index.row())]);
    std::sort(FRows.begin(), FRows.end(), [this](int A, int B) {
        return RankedLess(FEntries[size_t(A)], FEntries[size_t(B)], FSort);
    });
    if (!before.isEmpty()) {
        // The inverse of FRows, from entry to row, with -1 for entries that are filtered out. If
        // FRows goes from 4, 2, 7 to 7, 4, 2, an index on row 1 stood for entry 2 and moves to row
        // 2.
        std::vector<int> rowOf(FEntries.size(), -1);
        for (int row = 0; row < int(FRows.size()); ++row)
            rowOf[size_t(FRows[size_t(row)])] = row;
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i)
            after << index(rowOf[size_t(entryOf[size_t(i)])], before[i].column());
        changePersistentIndexList(before, after);
    }
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

const TShellListEntry* TShellListModel::EntryAt(int Row) const
{
    // An invalid index has row -1 and ends here as null, which the callers count on instead of
    // testing the index themselves. The pointer goes stale as soon as the entries are replaced by
    // SetFolder or Arrived, so it must not be kept.
    if (Row < 0 || Row >= int(FRows.size()))
        return nullptr;
    return &FEntries[size_t(FRows[size_t(Row)])];
}

QString TShellListModel::PathAt(int Row) const
{
    const TShellListEntry* entry = EntryAt(Row);
    // Empty for an entry whose name no text can give. Callers take an empty path to mean that
    // there is nothing to open.
    if (!entry || !entry->Usable)
        return {};
    return JoinPath(FFolder, entry->Keys.Name);
}

int TShellListModel::rowCount(const QModelIndex& Parent) const
{
    // Only the invisible root has rows. Qt asks for the children of each row as well, and a flat
    // table has to answer 0.
    return Parent.isValid() ? 0 : int(FRows.size());
}

int TShellListModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : 4;
}

QVariant TShellListModel::data(const QModelIndex& Index, int Role) const
{
    const TShellListEntry* entry = EntryAt(Index.row());
    if (!entry)
        return {};
    const TShellItemKeys& keys = entry->Keys;
    switch (Role) {
    case Qt::DisplayRole:
    // The editor starts with the same text the cell shows, so setData can see from an equal name
    // that nothing was changed.
    case Qt::EditRole:
        switch (Index.column()) {
        case 0:
            return keys.Name;
        case 1:
            return keys.Folder ? QString() : QLocale::system().formattedDataSize(keys.Size);
        case 2:
            return keys.Type;
        case 3:
            return QLocale::system().toString(
                QDateTime::fromMSecsSinceEpoch(keys.Modified), QLocale::ShortFormat);
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (Index.column() == 0) {
            // Made on first sight, not for every entry read: a list shows a screenful.
            static const QIcon folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
            static const QIcon fileIcon = QFileIconProvider().icon(QFileIconProvider::File);
            return keys.Folder ? folderIcon : fileIcon;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (Index.column() == 1)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole:
        if (!entry->Usable)
            return TrD(Domain, "The name of this entry is not valid UTF-8: it cannot be chosen");
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags TShellListModel::flags(const QModelIndex& Index) const
{
    const TShellListEntry* entry = EntryAt(Index.row());
    // A name that is not valid UTF-8 is shown as it is (escaped) but cannot be chosen: no
    // text names it.
    if (!entry || !entry->Usable)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Only the name column can be edited, in line with the check in setData.
    if (FRenameAllowed && Index.column() == 0)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool TShellListModel::setData(const QModelIndex& Index, const QVariant& Value, int Role)
{
    const TShellListEntry* entry = EntryAt(Index.row());
    if (Role != Qt::EditRole || Index.column() != 0 || !entry || !entry->Usable || !FRenameAllowed)
        return false;
    const QString name = Value.toString();
    // Closing the editor without a change counts as success and does not touch the disk.
    if (name == entry->Keys.Name)
        return true;
    // A slash would move the entry to another folder instead of renaming it, and "." and ".."
    // already name folders.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return false;
    if (platform::renameNoReplace(JoinPath(FFolder, entry->Keys.Name), JoinPath(FFolder, name))
        != 0)
        return false;
    // The folder changed: the watcher reads it again, in its order.
    FReread->start();
    // The entry keeps its old name in the model until the re-read arrives, so the list can show it
    // for a moment longer.
    return true;
}

QVariant TShellListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole) {
        switch (Section) {
        case 0:
            return TrD(Domain, "Name");
        case 1:
            return TrD(Domain, "Size");
        case 2:
            return TrD(Domain, "Type");
        case 3:
            return TrD(Domain, "Modified");
        default:
            break;
        }
    }
    // Right-aligned like the sizes below it in data.
    if (Orientation == Qt::Horizontal && Role == Qt::TextAlignmentRole && Section == 1)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return QAbstractTableModel::headerData(Section, Orientation, Role);
}

// ---- TShellListView ----

TShellListView::TShellListView(QWidget* Parent)
    : QTreeView(Parent), FModel(new TShellListModel(this))
{
    // The header has no sections before a model is set, so this must come before ApplyWidths
    // resizes them.
    setModel(FModel);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets the view measure one row and use its height for all, which keeps long folders quick.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAutoScroll(true);
    // The header only reports clicks. Sorting is done by the model through HeaderClicked, and the
    // arrow is drawn by ApplySort, so the view's own sorting stays off.
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    connect(header(), &QHeaderView::sectionClicked, this, &TShellListView::HeaderClicked);
    connect(FModel, &TShellListModel::FolderLoaded, this, &TShellListView::RootLoaded);
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& Index) {
        if (Index.isValid() && !PathAt(Index).isEmpty())
            Q_EMIT EntryActivated(PathAt(Index), IsFolderAt(Index));
    });
    ApplySort();
    ApplyWidths();
}

void TShellListView::SetRoot(const QString& Folder)
{
    FRoot = WithoutTrailingSlash(Folder);
    // Every new root starts in the default order. This is done before SetFolder, because the read
    // copies the sort when it starts and would otherwise deliver rows in the old order.
    FModel->SetSort(TSortState());
    ApplySort();
    FModel->SetFolder(FRoot);
}

void TShellListView::SetShowFolders(bool Value)
{
    FModel->SetShowFolders(Value);
}

void TShellListView::SetShowHidden(bool Value)
{
    FModel->SetShowHidden(Value);
}

void TShellListView::SetRenameAllowed(bool Value)
{
    FModel->SetRenameAllowed(Value);
    setEditTriggers(Value ? QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked
                          : QAbstractItemView::NoEditTriggers);
}

void TShellListView::Refresh()
{
    if (FRoot.isEmpty())
        return;
    // Goes the whole way through SetRoot, so the sort returns to its default and the list is
    // emptied first. A re-read set off by the watcher keeps both the sort and the rows until the
    // new ones arrive.
    SetRoot(FRoot);
}

void TShellListView::HeaderClicked(int Column)
{
    FModel->SetSort(SortAfterHeaderClick(FModel->Sort(), Column));
    ApplySort();
}

void TShellListView::ApplySort()
{
    // The arrow shows what the model holds, so this must follow each SetSort.
    const TSortState sort = FModel->Sort();
    header()->setSortIndicator(sort.Col, sort.Reverse ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TShellListView::SetColWidths(const QList<int>& Widths)
{
    FWidths = Widths;
    ApplyWidths();
}

void TShellListView::ApplyWidths()
{
    // Widths are counted in letters "X" and turned into pixels here: 12 letters at 8 pixels make
    // 96. Passing true always gives four widths, one for each column of the model.
    const QList<int> widths = ListColumnWidths(FWidths, true);
    const int x = XWidth();
    for (int i = 0; i < widths.size(); ++i)
        header()->resizeSection(i, widths.at(i) * x);
}

int TShellListView::XWidth() const
{
    // Never below 1, since GetWidth divides by it.
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('X')));
}

int TShellListView::GetWidth() const
{
    // The reverse of ApplyWidths, rounded down: 500 pixels at 8 per letter are 62.
    return width() / XWidth();
}

QString TShellListView::PathAt(const QModelIndex& Index) const
{
    return FModel->PathAt(Index.row());
}

bool TShellListView::IsFolderAt(const QModelIndex& Index) const
{
    const TShellListEntry* entry = FModel->EntryAt(Index.row());
    return entry && entry->Keys.Folder;
}

QStringList TShellListView::ShownNames() const
{
    // The names come in the order shown and include those that cannot be chosen, for which PathAt
    // is empty.
    QStringList names;
    const int rows = FModel->rowCount();
    names.reserve(rows);
    for (int row = 0; row < rows; ++row)
        names << FModel->EntryAt(row)->Keys.Name;
    return names;
}

// ---- TShellTree ----

TShellTree::TShellTree(QWidget* Parent) : QTreeWidget(Parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Folders are read when first opened, not when their item is made, so a deep tree costs
    // nothing until it is used. Closing and opening again does not read anew.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Item) {
        if (!Item->data(0, FilledRole).toBool())
            Fill(Item);
    });
}

QTreeWidgetItem* TShellTree::MakeItem(const QString& Path, const QString& Name)
{
    static const QIcon folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    auto* item = new QTreeWidgetItem(QStringList {Name});
    item->setData(0, PathRole, Path);
    item->setToolTip(0, Path);
    item->setIcon(0, folderIcon);
    // An unread folder always shows the expander, as nobody knows yet whether it has children.
    // Fill changes this once it does know. The item has no parent here, so the caller must add it
    // to the tree, which then owns it.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

void TShellTree::focusInEvent(QFocusEvent* Event)
{
    if (currentIndex().isValid()) {
        QTreeWidget::focusInEvent(Event);
        return;
    }
    // Focus alone selects nothing: "no folder selected" is a state of its own here.
    {
        // With no current item, the base class makes one current when focus arrives. The tree's
        // signals are blocked while that is undone, so that listeners never hear of a folder being
        // chosen.
        const QSignalBlocker blocker(this);
        QTreeWidget::focusInEvent(Event);
        selectionModel()->clearCurrentIndex();
        selectionModel()->clearSelection();
    }
    // Repaints the tree in case the brief change above left a trace on the screen.
    viewport()->update();
}

void TShellTree::SetRoots(const QStringList& Folders)
{
    // FRoots and the top-level items are filled side by side, and SetSelectedPath uses a position
    // in one for the other. The list is cleared before Folders is read, so FRoots itself must not
    // be passed in.
    FRoots.clear();
    clear();
    for (const QString& folder : Folders) {
        const QString path = WithoutTrailingSlash(QDir::cleanPath(folder));
        FRoots << path;
        addTopLevelItem(MakeItem(path, path));
    }
}

void TShellTree::SetShowHidden(bool Value)
{
    if (FShowHidden == Value)
        return;
    FShowHidden = Value;
    // Taken before SetRoots, which deletes every item. Open branches are closed by this, except
    // those on the way to the selected folder.
    const QString selected = SelectedPath();
    // The copy is needed: SetRoots clears FRoots first and would then find its own argument empty.
    SetRoots(QStringList(FRoots));
    if (!selected.isEmpty())
        SetSelectedPath(selected);
}

void TShellTree::Fill(QTreeWidgetItem* Item)
{
    const QString path = ItemPath(Item);
    // The old children are deleted with all that hangs below them, so no item pointer from under
    // this node may be used after Fill.
    const QList<QTreeWidgetItem*> old = Item->takeChildren();
    qDeleteAll(old);
    QStringList names;
    QStringList unusable;
    platform::listFolder(path, names, unusable, true);
    if (!FShowHidden) {
        const auto hidden = [](const QString& Name) { return Name.startsWith(QLatin1Char('.')); };
        names.removeIf(hidden);
        unusable.removeIf(hidden);
    }
    const auto byName = [](const QString& A, const QString& B) {
        const int c = A.compare(B, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : A < B;
    };
    std::sort(names.begin(), names.end(), byName);
    std::sort(unusable.begin(), unusable.end(), byName);
    QList<QTreeWidgetItem*> children;
    children.reserve(names.size() + unusable.size());
    for (const QString& name : std::as_const(names))
        children << MakeItem(JoinPath(path, name), name);
    // A folder whose name is not valid UTF-8 is shown as it is (escaped) but cannot be chosen:
    // no text names it, so nothing could be saved to or restored from it.
    for (const QString& name : std::as_const(unusable)) {
        QTreeWidgetItem* item = MakeItem(QString(), name);
        item->setFlags(Qt::NoItemFlags);
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
        item->setToolTip(
            0, TrD(Domain, "The name of this folder is not valid UTF-8: it cannot be chosen"));
        children << item;
    }
    Item->addChildren(children);
    // Set even when nothing was listed, so an empty or unreadable folder is not read again each
    // time it is opened.
    Item->setData(0, FilledRole, true);
    Item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TShellTree::RefreshNode(QTreeWidgetItem* Item)
{
    if (!Item)
        return;
    // Remembered as a path, because the selected item may be one of those that Fill deletes.
    const QString selected = SelectedPath();
    const bool expanded = Item->isExpanded();
    Fill(Item);
    // Fill has already set FilledRole, so expanding here does not set off a second read.
    Item->setExpanded(expanded);
    // The selection is restored only if the refill left no current item. SetSelectedPath searches
    // from the roots again.
    if (!selected.isEmpty() && !currentItem())
        SetSelectedPath(selected);
}

void TShellTree::RefreshSelected()
{
    RefreshNode(currentItem());
}

QString TShellTree::ItemPath(const QTreeWidgetItem* Item)
{
    return Item ? Item->data(0, PathRole).toString() : QString();
}

QString TShellTree::SelectedPath() const
{
    return ItemPath(currentItem());
}

bool TShellTree::SelectedIsRoot() const
{
    const QTreeWidgetItem* item = currentItem();
    return item && !item->parent();
}

bool TShellTree::SetSelectedPath(const QString& Path)
{
    if (Path.isEmpty())
        return false;
    const QString path = WithoutTrailingSlash(QDir::cleanPath(Path));
    int best = -1;
    for (int i = 0; i < FRoots.size(); ++i) {
        // The longest root that holds the path wins: with the roots "/" and "/mnt/usb", the path
        // "/mnt/usb/x" is looked up under the second. Of two equal roots the first is taken.
        if (IsInsideDir(FRoots.at(i), path)
            && (best < 0 || FRoots.at(i).size() > FRoots.at(best).size()))
            best = i;
    }
    if (best < 0)
        return false;
    QTreeWidgetItem* item = topLevelItem(best);
    const QString rest = MakeRelPath(FRoots.at(best), path);
    const QStringList parts = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (!item->data(0, FilledRole).toBool())
            Fill(item);
        QTreeWidgetItem* next = nullptr;
        // The first pass looks through the children as they are. If the name is missing, the node
        // is read again and the second pass looks once more. Refilling is possible only while next
        // is null, so no pointer to a deleted child is left over.
        for (int pass = 0; pass < 2 && !next; ++pass) {
            for (int i = 0; i < item->childCount() && !next; ++i) {
                if (item->child(i)->text(0) == part)
                    next = item->child(i);
            }
            if (!next && pass == 0)
                Fill(item);  // made since the node was filled
        }
        if (!next) {
            // A hidden folder named outright is still shown.
            if (!QFileInfo(JoinPath(ItemPath(item), part)).isDir())
                return false;
            // Added at the end and not in name order, and it goes again at the next Fill of this
            // node if hidden folders are still left out.
            next = MakeItem(JoinPath(ItemPath(item), part), part);
            item->addChild(next);
        }
        // This emits itemExpanded. The node is already marked as filled, so the handler leaves it
        // alone. A Fill at this point would delete next.
        item->setExpanded(true);
        item = next;
    }
    // Reached only when every part was found. After a false return the folders passed on the way
    // stay expanded.
    setCurrentItem(item);
    scrollToItem(item);
    return true;
}
