// The folder browser's views: the sorted file list (shared with the file-list dialog) and
// the folder tree.

#include "dialogs/ShellDirDlg.h"

#include "common/PathUtils.h"
#include "platform/FileOps.h"
#include "platform/Translation.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTimer>

#include <algorithm>

namespace {

const QString Domain = QStringLiteral("dialogs");
constexpr int PathRole = Qt::UserRole;
constexpr int FilledRole = Qt::UserRole + 1;

QString WithoutTrailingSlash(QString Path)
{
    while (Path.size() > 1 && Path.endsWith(QLatin1Char('/')))
        Path.chop(1);
    return Path;
}

// The list sorts in its proxy. The file-system model would sort a folder again after every
// batch of entries it reads (and make the proxy map every row anew each time): it does not
// sort here at all.
class TUnsortedFileSystemModel : public QFileSystemModel {
public:
    using QFileSystemModel::QFileSystemModel;
    void sort(int, Qt::SortOrder) override { }
};

// Icons and type texts without a look into each file: the generic icons, and the type from
// the extension ("TXT File"), as a file manager's list shows it.
class TPlainIconProvider : public QFileIconProvider {
public:
    TPlainIconProvider()
        : FFolder(QFileIconProvider::icon(QFileIconProvider::Folder)),
          FFile(QFileIconProvider::icon(QFileIconProvider::File))
    {
    }
    QIcon icon(IconType Type) const override { return QFileIconProvider::icon(Type); }
    QIcon icon(const QFileInfo& Info) const override { return Info.isDir() ? FFolder : FFile; }
    QString type(const QFileInfo& Info) const override
    {
        if (Info.isDir())
            return TrD(Domain, "Folder");
        const QString suffix = Info.suffix();
        return suffix.isEmpty() ? TrD(Domain, "File")
                                : suffix.toUpper() + QLatin1Char(' ') + TrD(Domain, "File");
    }

private:
    QIcon FFolder;
    QIcon FFile;
};

}  // namespace

// ---- TShellSortProxy ----

TShellSortProxy::TShellSortProxy(QObject* Parent) : QSortFilterProxyModel(Parent)
{
    setDynamicSortFilter(true);
}

void TShellSortProxy::setSourceModel(QAbstractItemModel* Source)
{
    // Entries that change or go take their keys with them (a freed entry's address may
    // come back for another one); connected first, so that the keys are gone before the
    // proxy sorts the changed rows.
    connect(Source, &QAbstractItemModel::dataChanged, this, &TShellSortProxy::ForgetKeys);
    connect(Source, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TShellSortProxy::ForgetKeys);
    connect(Source, &QAbstractItemModel::modelAboutToBeReset, this, &TShellSortProxy::ForgetKeys);
    connect(Source, &QAbstractItemModel::layoutAboutToBeChanged, this, &TShellSortProxy::ForgetKeys);
    QSortFilterProxyModel::setSourceModel(Source);
}

QFileSystemModel* TShellSortProxy::Model() const
{
    return static_cast<QFileSystemModel*>(sourceModel());
}

void TShellSortProxy::SetShowFolders(bool Value)
{
    if (FShowFolders == Value)
        return;
    FShowFolders = Value;
    invalidateFilter();
}

void TShellSortProxy::SetListedFolder(const QString& Folder)
{
    FListedIndex = Folder.isEmpty() ? QModelIndex() : Model()->index(Folder);
    invalidateFilter();
}

TShellItemKeys TShellSortProxy::Keys(const QModelIndex& SourceIndex) const
{
    const QFileSystemModel* model = Model();
    TShellItemKeys keys;
    keys.Folder = model->isDir(SourceIndex);
    // The file name of any column's index (the display text is the column's own).
    keys.Name = SourceIndex.data(QFileSystemModel::FileNameRole).toString();
    keys.Size = keys.Folder ? 0 : model->size(SourceIndex);
    keys.Type = model->type(SourceIndex);
    keys.Modified = model->lastModified(SourceIndex).toMSecsSinceEpoch();
    return keys;
}

bool TShellSortProxy::lessThan(const QModelIndex& Left, const QModelIndex& Right) const
{
    // A sort compares each entry some 2 log n times; its keys are looked up once. Both are
    // in the table before either is read: an insertion may move the others.
    RememberKeys(Left);
    RememberKeys(Right);
    // The descending order negates the whole comparison, folders included.
    return ShellItemLess(*FKeys.constFind(Left.internalPointer()),
                         *FKeys.constFind(Right.internalPointer()), sortColumn(), false);
}

void TShellSortProxy::RememberKeys(const QModelIndex& SourceIndex) const
{
    const void* node = SourceIndex.internalPointer();
    if (!FKeys.contains(node))
        FKeys.insert(node, Keys(SourceIndex));
}

void TShellSortProxy::ForgetKeys()
{
    FKeys.clear();
}

bool TShellSortProxy::filterAcceptsRow(int SourceRow, const QModelIndex& SourceParent) const
{
    if (FShowFolders || !FListedIndex.isValid() || SourceParent != FListedIndex)
        return true;
    return !Model()->isDir(Model()->index(SourceRow, 0, SourceParent));
}

QVariant TShellSortProxy::headerData(int Section, Qt::Orientation Orientation, int Role) const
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
    if (Orientation == Qt::Horizontal && Role == Qt::TextAlignmentRole && Section == 1)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return QSortFilterProxyModel::headerData(Section, Orientation, Role);
}

// ---- TShellListView ----

TShellListView::TShellListView(QWidget* Parent)
    : QTreeView(Parent), FModel(new TUnsortedFileSystemModel(this)), FProxy(new TShellSortProxy(this))
{
    static TPlainIconProvider icons;
    FModel->setIconProvider(&icons);
    FModel->setReadOnly(true);
    FModel->setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot | QDir::System);
    FProxy->setSourceModel(FModel);
    setModel(FProxy);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAutoScroll(true);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    connect(header(), &QHeaderView::sectionClicked, this, &TShellListView::HeaderClicked);
    connect(FModel, &QFileSystemModel::directoryLoaded, this, [this](const QString& Path) {
        if (Path == FRoot)
            FinishLoading();
    });
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& Index) {
        if (Index.isValid())
            Q_EMIT EntryActivated(PathAt(Index), IsFolderAt(Index));
    });
    ApplySort();
    ApplyWidths();
}

void TShellListView::SetRoot(const QString& Folder)
{
    const QString root = WithoutTrailingSlash(Folder);
    FLoaded = false;
    FRoot = root;
    FSort = TSortState();
    // Sorting each batch of a large folder as it arrives costs a sort per batch: the rows
    // are sorted once when the folder is read.
    FProxy->setDynamicSortFilter(false);
    const QModelIndex source = FModel->setRootPath(root);
    FProxy->SetListedFolder(root);
    ApplySort();
    setRootIndex(FProxy->mapFromSource(source));
    // A folder the model has already read sends no second directoryLoaded.
    if (source.isValid() && !FModel->canFetchMore(source)) {
        QTimer::singleShot(0, this, [this, root] {
            if (FRoot == root)
                FinishLoading();
        });
    }
}

void TShellListView::FinishLoading()
{
    if (FLoaded)
        return;
    FLoaded = true;
    // One sort of the whole folder, then kept sorted as entries come and go.
    FProxy->setDynamicSortFilter(true);
    Q_EMIT RootLoaded();
}

void TShellListView::SetShowFolders(bool Value)
{
    FProxy->SetShowFolders(Value);
}

void TShellListView::SetShowHidden(bool Value)
{
    QDir::Filters filters = FModel->filter();
    filters.setFlag(QDir::Hidden, Value);
    FModel->setFilter(filters);
}

void TShellListView::SetRenameAllowed(bool Value)
{
    FModel->setReadOnly(!Value);
    setEditTriggers(Value ? QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked
                          : QAbstractItemView::NoEditTriggers);
}

void TShellListView::Refresh()
{
    if (FRoot.isEmpty())
        return;
    SetRoot(FRoot);
}

void TShellListView::HeaderClicked(int Column)
{
    FSort = SortAfterHeaderClick(FSort, Column);
    ApplySort();
}

void TShellListView::ApplySort()
{
    const Qt::SortOrder order = FSort.Reverse ? Qt::DescendingOrder : Qt::AscendingOrder;
    FProxy->sort(FSort.Col, order);
    header()->setSortIndicator(FSort.Col, order);
}

void TShellListView::SetColWidths(const QList<int>& Widths)
{
    FWidths = Widths;
    ApplyWidths();
}

void TShellListView::ApplyWidths()
{
    const QList<int> widths = ListColumnWidths(FWidths, true);
    const int x = XWidth();
    for (int i = 0; i < widths.size(); ++i)
        header()->resizeSection(i, widths.at(i) * x);
}

int TShellListView::XWidth() const
{
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('X')));
}

int TShellListView::GetWidth() const
{
    return width() / XWidth();
}

QString TShellListView::PathAt(const QModelIndex& Index) const
{
    return FModel->filePath(FProxy->mapToSource(Index.siblingAtColumn(0)));
}

bool TShellListView::IsFolderAt(const QModelIndex& Index) const
{
    return FModel->isDir(FProxy->mapToSource(Index.siblingAtColumn(0)));
}

QStringList TShellListView::ShownNames() const
{
    QStringList names;
    const QModelIndex root = rootIndex();
    const int rows = FProxy->rowCount(root);
    names.reserve(rows);
    for (int row = 0; row < rows; ++row)
        names << FProxy->index(row, 0, root).data().toString();
    return names;
}

// ---- TShellTree ----

TShellTree::TShellTree(QWidget* Parent) : QTreeWidget(Parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Item) {
        if (!Item->data(0, FilledRole).toBool())
            Fill(Item);
    });
}

QTreeWidgetItem* TShellTree::MakeItem(const QString& Path, const QString& Name)
{
    static const QIcon folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    auto* item = new QTreeWidgetItem(QStringList{Name});
    item->setData(0, PathRole, Path);
    item->setToolTip(0, Path);
    item->setIcon(0, folderIcon);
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
        const QSignalBlocker blocker(this);
        QTreeWidget::focusInEvent(Event);
        selectionModel()->clearCurrentIndex();
        selectionModel()->clearSelection();
    }
    viewport()->update();
}

void TShellTree::SetRoots(const QStringList& Folders)
{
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
    const QString selected = SelectedPath();
    SetRoots(QStringList(FRoots));
    if (!selected.isEmpty())
        SetSelectedPath(selected);
}

void TShellTree::Fill(QTreeWidgetItem* Item)
{
    const QString path = ItemPath(Item);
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
        item->setToolTip(0, TrD(Domain,
            "The name of this folder is not valid UTF-8: it cannot be chosen"));
        children << item;
    }
    Item->addChildren(children);
    Item->setData(0, FilledRole, true);
    Item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TShellTree::RefreshNode(QTreeWidgetItem* Item)
{
    if (!Item)
        return;
    const QString selected = SelectedPath();
    const bool expanded = Item->isExpanded();
    Fill(Item);
    Item->setExpanded(expanded);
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
            next = MakeItem(JoinPath(ItemPath(item), part), part);
            item->addChild(next);
        }
        item->setExpanded(true);
        item = next;
    }
    setCurrentItem(item);
    scrollToItem(item);
    return true;
}
