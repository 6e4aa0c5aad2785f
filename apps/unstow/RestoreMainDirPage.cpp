// The directory page of the main window: the folder tree and the file list, the mode
// buttons and their sheets, and which controls show for the mode and the folder.

#include "apps/unstow/RestoreMain.h"
#include "apps/unstow/SourceTree.h"
#include "common/FileUtils.h"
#include "common/IniFileUtils.h"
#include "common/ListUtils.h"
#include "common/PathUtils.h"
#include "common/SvUtils.h"
#include "common/WinUtils.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "engine/ExtFileToolsHeaders.h"
#include "platform/Translation.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QStorageInfo>
#include <QTreeView>
#include <QVBoxLayout>

#include <exception>

// ---- Rules ----

TDirPageView DirPageView(int Mode, bool FolderInZip, bool ZipPage)
{
    // Mode is the number SourceMode gives: 0 for selected files, 1 for a whole directory, 2 for a
    // schedule. A folder inside an archive loses the unpack boxes, the creation time and the
    // subdirectory options in any mode; only the file buttons depend on the mode. DirPageView(0,
    // true, false) thus leaves nothing but FileButtons true.
    TDirPageView view;
    view.Unpack = !FolderInZip;
    view.CreationTime = !FolderInZip && !ZipPage;
    view.FileButtons = Mode == 0;
    view.SubDirs = !FolderInZip;
    return view;
}

// Whole-directory mode shows archives as folders whatever the unpack box says, and schedule mode
// does not show them so. With selected files the box decides: ticked, an archive is a file to pick
// and unpack; unticked, it is a folder to look into.
bool TreeShowsZip(int Mode, bool ZipUnpack)
{
    return Mode == 1 || (Mode == 0 && !ZipUnpack);
}

QString FilterSummaryText(const TTextFilter& Filter)
{
    switch (Filter.Mode()) {
    case fmInclude:
        return Tr("only %1").arg(Filter.Filter());
    case fmExclude:
        return Tr("all except %1").arg(Filter.Filter());
    default:
        return Tr("All files");
    }
}

namespace {

// A device path under /dev/ tells real disks from mounts such as proc or tmpfs. Network shares,
// whose device reads like host:/path, are left out by the same test.
QStringList MountedVolumes()
{
    QStringList mounts;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady() && volume.device().startsWith("/dev/"))
            mounts.append(volume.rootPath());
    return mounts;
}

}  // namespace

// ---- The page ----

QWidget* TMainForm::BuildDirPage(QWidget* Parent)
{
    auto* page = new QWidget(Parent);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(page);
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(Tr("Directories:"), left));
    fShellTreeView = new QTreeView(left);
    // The view is the model's parent, so the model goes when the view does.
    ShellTree =
        new TSourceTreeModel(SourceTreeRoots(QDir::homePath(), MountedVolumes()), fShellTreeView);
    fShellTreeView->setModel(ShellTree);
    fShellTreeView->setHeaderHidden(true);
    fShellTreeView->setUniformRowHeights(true);
    // The names of the folders stay readable however narrow the window is made: the
    // minimum layout is what a first start on a small screen shows.
    fShellTreeView->setMinimumWidth(
        fShellTreeView->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 24);
    leftLayout->addWidget(fShellTreeView);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(Tr("Restore from"), right));
    edFolder = new QComboBox(right);
    edFolder->setEditable(true);
    // A typed folder stands as typed: inline completion would turn "/t/H" into "/t/H0".
    edFolder->setCompleter(nullptr);
    FitPathCombo(edFolder);
    folderRow->addWidget(edFolder);
    rightLayout->addLayout(folderRow);
    auto* modeRow = new QHBoxLayout;
    rbDirs = new QRadioButton(Tr("whole directory"), right);
    rbFiles = new QRadioButton(Tr("selected files"), right);
    rbSched = new QRadioButton(Tr("files from schedule"), right);
    // One group, so that a click on the checked mode never leaves none checked.
    auto* modes = new QButtonGroup(right);
    for (QRadioButton* mode : {rbDirs, rbFiles, rbSched}) {
        modes->addButton(mode);
        modeRow->addWidget(mode);
    }
    modeRow->addStretch();
    bbZipMode = new QPushButton(Tr("Zip archive"), right);
    bbZipMode->setToolTip(Tr("Switch to zip mode"));
    modeRow->addWidget(bbZipMode);
    rightLayout->addLayout(modeRow);
    // This call also creates lvShellFiles, ShellFiles, cbSubDirs and gbBakFiles. It has to come
    // after the three radio buttons, whose toggled signals it connects, and before the connections
    // below, which use the list and its model.
    pcSource = BuildSourceSheets(right);
    rightLayout->addWidget(pcSource, 1);
    auto* bottom = new QHBoxLayout;
    paUnpack = new QWidget(right);
    auto* unpack = new QHBoxLayout(paUnpack);
    unpack->setContentsMargins(0, 0, 0, 0);
    laUncompress = new QLabel(Tr("Uncompress:"), paUnpack);
    GzUnPackCB = new QCheckBox(Tr("gz/gze"), paUnpack);
    ZipUnpackCB = new QCheckBox(Tr("zip files"), paUnpack);
    unpack->addWidget(laUncompress);
    unpack->addWidget(GzUnPackCB);
    unpack->addWidget(ZipUnpackCB);
    bottom->addWidget(paUnpack);
    bottom->addStretch();
    btOptions = new QPushButton(Tr("Associations"), right);
    btOptions->setToolTip(Tr("Set file associations"));
    btOpen = new QPushButton(Tr("Open"), right);
    btNoFiles = new QPushButton(Tr("None"), right);
    btNoFiles->setToolTip(Tr("Deselect all"));
    btAllFiles = new QPushButton(Tr("All"), right);
    btAllFiles->setToolTip(Tr("Select all"));
    for (QPushButton* button : {btOptions, btOpen, btNoFiles, btAllFiles})
        bottom->addWidget(button);
    rightLayout->addLayout(bottom);
    splitter->addWidget(left);
    splitter->addWidget(right);
    // Index 1 is the right pane: it takes the extra width when the window grows.
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter);

    // The selection model exists only since setModel above, and another setModel would bring a new
    // one without this connection. currentChanged also covers moves by keyboard, not just clicks.
    connect(fShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this] { fShellTreeViewClick(); });
    connect(lvShellFiles, &QTreeView::doubleClicked, this, [this] { btOpenClick(); });
    connect(ShellFiles, &TShellFileModel::Loaded, this, [this] { ShellListLoaded(); });
    lvShellFiles->viewport()->installEventFilter(this);
    // clicked comes from the user only; setChecked in code does not send it. Code that switches
    // the mode itself must therefore call the matching click method too, as rbSchedClick and
    // edFolderCloseUp do.
    connect(rbDirs, &QRadioButton::clicked, this, [this] { rbDirsClick(); });
    connect(rbFiles, &QRadioButton::clicked, this, [this] { rbFilesClick(); });
    connect(rbSched, &QRadioButton::clicked, this, [this] { rbSchedClick(); });
    connect(ZipUnpackCB, &QCheckBox::toggled, this, [this] { ZipUnpackCBClick(); });
    // Typing only adjusts which controls show. The tree and the list move when an entry is
    // activated, so a half-typed path starts no listing.
    connect(edFolder, &QComboBox::editTextChanged, this, [this] { edFolderChange(); });
    connect(edFolder, &QComboBox::textActivated, this,
        [this](const QString& Text) { edFolderCloseUp(Text); });
    connect(btAllFiles, &QPushButton::clicked, this, [this] { SelectAllFiles(true); });
    connect(btNoFiles, &QPushButton::clicked, this, [this] { SelectAllFiles(false); });
    connect(btOptions, &QPushButton::clicked, this, [this] { btOptionsClick(); });
    connect(btOpen, &QPushButton::clicked, this, [this] { btOpenClick(); });
    return page;
}

// These numbers are what DirPageView and TreeShowsZip expect. The schedule is the remaining case,
// so 2 is also the answer while no button is checked.
int TMainForm::SourceMode() const
{
    return rbFiles->isChecked() ? 0 : rbDirs->isChecked() ? 1 : 2;
}

// To be called after the folder box holds the new folder, since the box's text decides whether the
// folder counts as inside an archive. Any page of pcMain other than the first counts as the zip
// page.
void TMainForm::ApplyDirPageView()
{
    const TDirPageView view = DirPageView(
        SourceMode(), IsInZipPath(edFolder->currentText()), pcMain->currentIndex() != 0);
    paUnpack->setVisible(view.Unpack);
    cbCreationTime->setVisible(view.CreationTime);
    for (QWidget* button : {static_cast<QWidget*>(btOpen), static_cast<QWidget*>(btAllFiles),
             static_cast<QWidget*>(btNoFiles)})
        button->setVisible(view.FileButtons);
    cbSubDirs->setVisible(view.SubDirs);
    gbBakFiles->setVisible(view.SubDirs);
}

// ---- Navigation ----

void TMainForm::ShowFolder(const QString& Folder)
{
    ShowFolder(Folder, TreeShowsZip(SourceMode(), ZipUnpackCB->isChecked()), false);
}

// Every change of folder by code ends here: the path is tidied, the tree refreshed, the best
// matching node made current, and fShellTreeViewClick then fills the box and the list from that
// node. The folder shown may therefore differ from the one asked for.
void TMainForm::ShowFolder(const QString& Path, bool ShowsZip, bool Force)
{
    // Events are still handled during a run (see KeepLive), so clicks can arrive here while files
    // are being restored.
    if (FRunning || FScanning)
        return;
    QString path = Path.trimmed();
    // The size test keeps the root: "/data/sets//" becomes "/data/sets", but "/" stays "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const bool inZip = IsInZipPath(path);
    ShellTree->SetShowZip(ShowsZip);
    // A path that is neither a directory on disk nor inside an archive gets the full refresh, as
    // does a forced call. Otherwise only the current node is handed over.
    if (Force || (!QFileInfo(path).isDir() && !inZip))
        ShellTree->Refresh();
    else
        ShellTree->Refresh(fShellTreeView->currentIndex());
    QModelIndex node;
    if (inZip && ShowsZip)
        node = ShellTree->IndexOf(path);
    // Reached for ordinary folders, and for archive folders that are not shown or not found in the
    // tree. For folder docs in /data/a.zip the split leaves /data/a.zip in archive, so the search
    // goes on from /data.
    if (!node.isValid()) {
        QString archive = path;
        QString inner;
        // A folder of an archive not shown as folders: the archive's folder.
        if (inZip && SplitZipPath(archive, inner))
            path = QFileInfo(archive).absolutePath();
        node = ShellTree->IndexOf(
            NearestFolder(path, UserPath, [](const QString& p) { return QFileInfo(p).isDir(); }));
    }
    if (!node.isValid())
        node = ShellTree->IndexOf(QStringLiteral("/"));
    {
        // Without the blocker currentChanged would run fShellTreeViewClick here and the call below
        // would run it again. The explicit call is needed because no signal comes when the node
        // was already the current one.
        const QSignalBlocker block(fShellTreeView->selectionModel());
        fShellTreeView->setCurrentIndex(node);
    }
    fShellTreeView->scrollTo(node);
    fShellTreeViewClick();
}

// Takes the current node as the truth and brings the folder box, the visible controls and the file
// list in line with it, in that order.
void TMainForm::fShellTreeViewClick()
{
    if (FRunning || FScanning)
        return;
    const QModelIndex node = fShellTreeView->currentIndex();
    if (!node.isValid())
        return;
    const QString folder = ShellTree->PathOf(node);
    {
        // Keeps edFolderChange from running for a text set by code; ApplyDirPageView below sets
        // the same controls and more.
        const QSignalBlocker block(edFolder);
        edFolder->setEditText(folder);
    }
    // "gz/gze" stays as the user set it: what one folder holds says nothing of its
    // subfolders or of the sets of a schedule.
    ApplyDirPageView();
    // The list gets the opposite of the tree's setting, so an archive appears as a folder on the
    // left or as a file on the right, not as both.
    FillShellList(folder, !ShellTree->ShowZip());
}

void TMainForm::FillShellList(const QString& Folder, bool ZipAsFiles)
{
    // A refill of the same folder keeps what was picked.
    FPicked = Folder == ShellFiles->Folder() ? SelectedShellFiles() : QStringList();
    QString archive = Folder;
    QString inner;
    TShellFileModel::TLister lister;
    // The split changes archive before isFile looks at it, so the order of the two tests matters.
    // A real directory named like an archive fails the second test and is listed from the disk.
    if (SplitZipPathFirst(archive, inner) && QFileInfo(archive).isFile())
        lister = [archive, inner](const std::function<bool()>& Stopped) {
            return ListZipFolderFiles(archive, inner, Stopped);
        };
    else
        // The list reads the size and time of the files it shows when it shows them.
        lister = [Folder, ZipAsFiles](const std::function<bool()>& Stopped) {
            return ListFolderFiles(Folder, ZipAsFiles, Stopped, false);
        };
    // FPicked has to be set before this: the comparison above needs the folder of the old list,
    // and ShellListLoaded uses the names once the new one is in. The listers hold copies of their
    // strings, so they may run after this method has returned.
    ShellFiles->Load(Folder, lister);
}

void TMainForm::ShellListLoaded()
{
    // The selection is restored by name, because files may have come or gone and rows moved since.
    // Names no longer in the list are skipped.
    if (!FPicked.isEmpty()) {
        QItemSelection picked;
        for (const QString& name : std::as_const(FPicked)) {
            const int row = ShellFiles->RowOf(name);
            if (row >= 0)
                picked.select(ShellFiles->index(row, 0),
                    ShellFiles->index(row, ShellFiles->columnCount() - 1));
        }
        // One select call for the whole set sends one change signal instead of one per file.
        // Select adds to the current selection rather than replacing it.
        lvShellFiles->selectionModel()->select(picked, QItemSelectionModel::Select);
        FPicked.clear();
    }
    AdjustColumns();
}

QStringList TMainForm::SelectedShellFiles() const
{
    // The selection model gives rows in the order of its ranges, which depends on how the user
    // picked them. Sorting by row returns the names in the order the list shows.
    QModelIndexList rows = lvShellFiles->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
        [](const QModelIndex& A, const QModelIndex& B) { return A.row() < B.row(); });
    QStringList names;
    names.reserve(rows.size());
    for (const QModelIndex& row : std::as_const(rows))
        names.append(ShellFiles->NameAt(row.row()));
    return names;
}

// ---- Mode buttons and the folder box ----

void TMainForm::rbDirsClick()
{
    ShowModeSheet();
    ShowFolder(edFolder->currentText(), true, false);
}

void TMainForm::rbFilesClick()
{
    ShowModeSheet();
    ShowFolder(edFolder->currentText(), !ZipUnpackCB->isChecked(), false);
}

void TMainForm::rbSchedClick()
{
    // The click has already checked the schedule button, so the mode is set back before returning.
    // setChecked sends no clicked signal, hence the direct call of rbDirsClick.
    if (IsInZipPath(edFolder->currentText())) {
        ErrorDialog(Tr("Zip archives are not supported to restore files from schedule!"));
        rbDirs->setChecked(true);
        rbDirsClick();
        return;
    }
    ShowModeSheet();
    ShowFolder(edFolder->currentText(), false, false);
}

void TMainForm::ZipUnpackCBClick()
{
    // Only the selected-files mode depends on this box, see TreeShowsZip. Until FShown is set, a
    // change of the box made by code starts no listing.
    if (rbFiles->isChecked() && FShown)
        ShowFolder(edFolder->currentText(), !ZipUnpackCB->isChecked(), false);
}

void TMainForm::edFolderChange()
{
    const bool inZip = IsInZipPath(edFolder->currentText());
    cbSubDirs->setVisible(!inZip);
    gbBakFiles->setVisible(!inZip);
}

void TMainForm::edFolderCloseUp(const QString& Entry)
{
    if (FRunning || FScanning)
        return;
    // Unlike a click on the schedule button, picking an archive folder in schedule mode changes to
    // whole-directory mode without a message.
    if (rbSched->isChecked() && IsInZipPath(Entry)) {
        rbDirs->setChecked(true);
        rbDirsClick();
        return;
    }
    ShowFolder(Entry, !ZipUnpackCB->isChecked(), false);
}

void TMainForm::btDestClick()
{
    Target = cbTarget->currentText();
    QString dir = Target;
    if (ShowShellDirDialog(Tr("Select destination directory"), true, true, false, QString(), dir)) {
        while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
            dir.chop(1);
        cbTarget->setEditText(dir);
        // Case matters in the history because /Data and /data can be two different folders.
        AddComboHistory(cbTarget, dir, Qt::CaseSensitive);
    }
}

void TMainForm::SelectAllFiles(bool Value)
{
    // The list is also invisible while another mode's sheet is on top, so a selection nobody can
    // see is not changed.
    if (pcMain->currentIndex() != 0 || !lvShellFiles->isVisible())
        return;
    if (Value)
        lvShellFiles->selectAll();
    else
        lvShellFiles->clearSelection();
}

void TMainForm::AdjustColumns()
{
    if (pcMain->currentIndex() != 0)
        AdjustZipColumns();
    else
        AdjustShellColumns();
}

void TMainForm::AdjustShellColumns()
{
    // Size and time as wide as their texts, the name takes the rest of the list's width; the
    // rows are not measured, as a folder may hold many thousands.
    const QFontMetrics metrics(lvShellFiles->font());
    // The sample texts stand for wide contents and "MM" adds a margin. The sample date below has
    // two digits for day, month, hour and minute, so that shorter dates fit as well.
    const int size = metrics.horizontalAdvance(QStringLiteral("999.9 MiBMM"));
    const int time = metrics.horizontalAdvance(
        QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat)
        + QStringLiteral("MM"));
    const int type = metrics.horizontalAdvance(QStringLiteral("Encrypted backupMM"));
    QHeaderView* header = lvShellFiles->header();
    header->resizeSection(1, size);
    header->resizeSection(2, time);
    header->resizeSection(3, type);
    // With a viewport of 600 and the other columns at 90, 130 and 140, the name gets 240. At 300
    // the rest would be -60, so the scaled minimum of 40 applies and the list scrolls sideways.
    header->resizeSection(0,
        std::max(ScaleForForm(40, this), lvShellFiles->viewport()->width() - size - time - type));
}
