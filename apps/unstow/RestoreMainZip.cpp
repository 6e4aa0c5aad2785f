// The zip page of Unstow's main window: its controls, the listing with the status window,
// the restore of the selected entries and opening one entry. The rules are in RestoreZip.

#include "apps/unstow/RestoreMain.h"
#include "common/BuConsts.h"
#include "common/ListUtils.h"
#include "common/MessageService.h"
#include "common/PathUtils.h"
#include "common/WaitLoop.h"
#include "common/WinUtils.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StatWind.h"
#include "engine/ExtFileToolsHeaders.h"
#include "engine/ExtFileToolsZipReader.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Builds the zip page and carries out its actions. OpenZip reads one archive or a folder of them
// into ZipFileList; from that come the tree and the rows that the two models show. Marks made in
// either view are counted from the list by UpdateSelectionCount and lead RestoreFromZip to its
// entries. CryptPwd and KeyMode, set while listing, are used again for restoring and for viewing
// one entry. Since a listing lets events through, actions first ask ZipBusy whether something else
// is under way.
constexpr int ViewBufSize = 0x80000;
// How often a listing lets the window repaint and take Cancel.
constexpr int ZipLiveIntervalMs = 50;

QPushButton* ToolButton(const QString& Text, const QString& Hint, QWidget* Parent)
{
    auto* button = new QPushButton(Text, Parent);
    button->setToolTip(Hint);
    return button;
}

}  // namespace

// The order matters: the models are set before the signals are connected, and the count label
// exists before UpdateSelectionCount writes to it at the end.
QWidget* TMainForm::BuildZipPage(QWidget* Parent)
{
    auto* page = new QWidget(Parent);
    auto* layout = new QVBoxLayout(page);
    auto* archiveRow = new QHBoxLayout;
    archiveRow->addWidget(new QLabel(Tr("Zip archive:"), page));
    edZipArchive = new QComboBox(page);
    edZipArchive->setEditable(true);
    edZipArchive->setCompleter(nullptr);  // a typed archive stands as typed
    FitPathCombo(edZipArchive);
    bbArchive = ToolButton(QStringLiteral("..."), Tr("Select zip archive for restore"), page);
    archiveRow->addWidget(edZipArchive);
    archiveRow->addWidget(bbArchive);
    layout->addLayout(archiveRow);

    auto* modeRow = new QHBoxLayout;
    // The two buttons share a parent, so Qt keeps them exclusive: checking one unchecks the other,
    // and the rest of the code only ever sets one.
    rbZipFile = new QRadioButton(Tr("Single zip archive"), page);
    rbZipDir = new QRadioButton(Tr("Zip archives per directory"), page);
    rbZipFile->setChecked(true);
    modeRow->addWidget(rbZipFile);
    modeRow->addWidget(rbZipDir);
    modeRow->addStretch();
    bbDirMode = ToolButton(Tr("Backup folder"), Tr("Switch to directory mode"), page);
    modeRow->addWidget(bbDirMode);
    layout->addLayout(modeRow);

    VSplitter = new QSplitter(Qt::Horizontal, page);
    tvFiles = new QTreeView(VSplitter);
    tvFiles->setHeaderHidden(true);
    // Equal heights let the view skip measuring each row, which matters for folders with many
    // thousands of files. Rows of different heights would be drawn wrongly.
    tvFiles->setUniformRowHeights(true);
    // Folder names stay readable at the stored split on a small screen too.
    tvFiles->setMinimumWidth(tvFiles->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 24);
    tvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Captions are shown whole (an archive's name with its counts): the tree scrolls sideways
    // rather than cut them.
    tvFiles->header()->setStretchLastSection(false);
    tvFiles->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tvFiles->setTextElideMode(Qt::ElideNone);
    lvFiles = new QTreeView(VSplitter);
    lvFiles->setRootIsDecorated(false);
    lvFiles->setUniformRowHeights(true);
    lvFiles->setItemsExpandable(false);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->header()->setSectionsClickable(true);
    // The view's own sorting stays off; the header only shows the arrow, and ZipColumnClick does
    // the sorting.
    lvFiles->header()->setSortIndicatorShown(true);
    // The name takes what the date and size columns leave.
    lvFiles->header()->setStretchLastSection(false);
    // The tree must be first and the list second: the stretch factors here and the sizes set in
    // AdjustZipColumns go by that position.
    VSplitter->addWidget(tvFiles);
    VSplitter->addWidget(lvFiles);
    VSplitter->setStretchFactor(0, 1);
    VSplitter->setStretchFactor(1, 4);
    layout->addWidget(VSplitter, 1);

    auto* buttons = new QHBoxLayout;
    bbExpand = ToolButton(QStringLiteral("+"), Tr("Show all directories"), page);
    bbCollaps = ToolButton(QStringLiteral("-"), Tr("Show only root directories"), page);
    btSelNone = ToolButton(Tr("None"), Tr("Deselect all"), page);
    btSelAll = ToolButton(Tr("All"), Tr("Select all"), page);
    btReload = ToolButton(Tr("Reload"), Tr("Reload zip archive(s)"), page);
    btZipOpen = ToolButton(Tr("Open"), Tr("Open selected file"), page);
    lbCount = new QLabel(page);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    // The two tree buttons hold one sign each: square, so that they fit below a narrow tree.
    for (QPushButton* sign : {bbExpand, bbCollaps}) {
        sign->setFixedWidth(sign->sizeHint().height());
        buttons->addWidget(sign);
    }
    // Below the tree: the rest of the row starts where the file list does (AdjustColumns).
    FZipButtonLead = new QWidget(page);
    // Without width until AdjustZipColumns knows where the file list begins.
    FZipButtonLead->setFixedWidth(0);
    buttons->addWidget(FZipButtonLead);
    for (QWidget* w : {static_cast<QWidget*>(btSelNone), static_cast<QWidget*>(btSelAll),
             static_cast<QWidget*>(btReload), static_cast<QWidget*>(btZipOpen)})
        buttons->addWidget(w);
    buttons->addWidget(lbCount, 1);
    layout->addLayout(buttons);

    ZipTreeModel = new TZipTreeModel(ZipTree, this);
    ZipFileModel = new TZipFileModel(ZipTree, ZipRows, this);
    tvFiles->setModel(ZipTreeModel);
    lvFiles->setModel(ZipFileModel);
    // The combo box is read at each call, so a target changed later is seen without telling the
    // model.
    ZipFileModel->TargetText = [this] { return cbTarget->currentText(); };
    ZipTreeModel->OnRefused = [this](int) { ToggleFolderRefused(); };
    // A mark on a folder changes the files shown beside it, so the list is filled again. The other
    // way round, below, only the tree's marks are refreshed and the list keeps its rows and their
    // order.
    ZipTreeModel->OnToggled = [this] {
        ShowFolderFiles();
        UpdateSelectionCount();
    };
    ZipFileModel->OnToggled = [this] {
        ZipTreeModel->MarksChanged();
        UpdateSelectionCount();
    };
    // The splitter and the list are watched for resizing, the tree and the list for the F11 key;
    // both are handled in eventFilter.
    tvFiles->installEventFilter(this);
    VSplitter->installEventFilter(this);
    lvFiles->installEventFilter(this);

    // Setting a model gives a view a new selection model, so this connection has to come after
    // setModel. Another setModel later would lose it.
    connect(tvFiles->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        ShowFolderFiles();
        UpdateSelectionCount();
    });
    connect(lvFiles->header(), &QHeaderView::sectionClicked, this,
        [this](int Column) { ZipColumnClick(Column); });
    connect(bbArchive, &QPushButton::clicked, this, [this] {
        if (!ZipBusy())
            SelectZipArchive(rbZipDir->isChecked());
    });
    connect(VSplitter, &QSplitter::splitterMoved, this, [this] { AdjustColumns(); });
    connect(btReload, &QPushButton::clicked, this, [this] { btReloadClick(); });
    connect(btZipOpen, &QPushButton::clicked, this, [this] { btZipOpenClick(); });
    connect(lvFiles, &QTreeView::doubleClicked, this, [this] { btZipOpenClick(); });
    // This signal comes only from the user's choice, so text set by code, as in SelectZipArchive,
    // does not start a second listing.
    connect(edZipArchive, &QComboBox::textActivated, this, [this] { btReloadClick(); });
    for (QRadioButton* rb : {rbZipFile, rbZipDir}) {
        // The press arrives before the button changes, so this keeps the mode that rbZipModeClick
        // returns to if nothing is chosen.
        connect(
            rb, &QRadioButton::pressed, this, [this] { FZipModeAtPress = rbZipDir->isChecked(); });
        connect(rb, &QRadioButton::clicked, this, [this] { rbZipModeClick(); });
    }
    connect(btSelAll, &QPushButton::clicked, this, [this] { SelectAllZip(true); });
    connect(btSelNone, &QPushButton::clicked, this, [this] { SelectAllZip(false); });
    connect(bbExpand, &QPushButton::clicked, this, [this] { tvFiles->expandAll(); });
    connect(bbCollaps, &QPushButton::clicked, this, [this] {
        tvFiles->collapseAll();
        // Collapsing everything would also hide the top directories below the root, so the root is
        // opened again.
        tvFiles->expand(ZipTreeModel->IndexOfNode(ZipTree.RootNode()));
    });
    UpdateSelectionCount();
    return page;
}

// Work on this window lets events through, so a click can arrive in the middle of it. Callers
// return at once when this is true, since they would otherwise change a listing in use.
bool TMainForm::ZipBusy() const
{
    return FRunning || FListing || FScanning || IsWaiting();
}

// Cheap enough to call very often: 30 ms after the last round it only reads the flags, from 50 ms
// on it handles events first. The timer restarts after the events, so time spent in them does not
// count. A window that was closed counts as cancelled.
bool TMainForm::ZipListCancelled()
{
    if (!FZipLive.isValid() || FZipLive.elapsed() >= ZipLiveIntervalMs) {
        QCoreApplication::processEvents();
        FZipLive.start();
    }
    return StatusWindow().Stopped || !isVisible();
}

// An empty password counts as none. On false CryptPwd is left as it was.
bool TMainForm::AskRunPassword(const QString& Prompt)
{
    QString password;
    const bool typed =
        AskPassword(windowTitle(), Prompt, false, password) == mrOk && !password.isEmpty();
    if (typed)
        CryptPwd = std::make_unique<TPasswordCandidates>(password);
    // Wiped whatever the answer was, and only after the candidates have been built from it.
    WipeString(password);
    return typed;
}

// ---- Listing ----

bool TMainForm::OpenZip(const QString& FileName)
{
    // Nothing has been cleared yet, so a refused call leaves the present listing in place.
    if (ZipBusy())
        return false;
    const QFileInfo info(FileName);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();
    const bool dirMode = rbZipDir->isChecked();
    // The password belongs to the listing that is being replaced; the new archive has to ask for
    // its own.
    ClearPassword();
    // The views let go of the old listing before it goes.
    ZipTree.Clear();
    ZipTreeModel->Reset();
    ZipFileModel->Reset();
    ZipFileList.Clear();
    UpdateSelectionCount();
    // The count of the last run belongs to the listing that goes.
    laCount->clear();

    // The archive the listing starts with tells whether the names are encrypted.
    const QString found = FindZipArchive(folder, name, dirMode);
    // Reset before the early returns, so that a failed opening does not leave the mode of the
    // archive before.
    KeyMode = 0;
    if (found.isEmpty()) {
        ErrorDialog(Tr("No matching zip archive found in\n%1").arg(folder));
        return false;
    }
    int keyMode = 0;
    // A password is asked for now only if the directory itself cannot be read without it. This
    // happens before the window is locked, so declining needs no unlocking.
    if (ZipHasEncryptedNames(found, keyMode)) {
        KeyMode = keyMode;
        if (!AskRunPassword(Tr("The zip archive \"%1\" \nhas encrypted filenames and\nrequires a "
                               "password to read the directory!")
                                .arg(QFileInfo(found).fileName())))
            return false;
    }

    FListing = true;
    centralWidget()->setEnabled(false);
    TStatusWindow& status = StatusWindow();
    status.ShowStatus(
        std::nullopt, Tr("Scanning zip archive"), Tr("Scanning zip archive"), true, 10);
    TZipListHooks hooks;
    hooks.Status = [&status](const QString& Text) { status.SetStatus(Text); };
    hooks.Info = [&status](const QString& Text) { status.SetInfo(Text); };
    hooks.Cancelled = [this] { return ZipListCancelled(); };
    hooks.AskPassword = [this](const QString& Prompt, QString& Password) {
        return AskPassword(windowTitle(), Prompt, false, Password) == mrOk;
    };
    TZipListing listing(ZipFileList, CryptPwd, KeyMode, hooks);
    if (dirMode) {
        listing.ListZipArchives(folder, name);
        // Only a folder of archives can hold several versions of a file across its archives; a
        // single one is left unmarked.
        MarkLatestVersions(ZipFileList);
    } else {
        listing.ReadZipArchive(folder, name);
    }
    // Keeps the mode this listing was made in, taken at the start, independent of what the radio
    // buttons show later.
    ZipDirMode = dirMode;
    bool result = false;
    // All three outcomes hide the status window before any message. After a stop or a refused
    // single archive the list is emptied, and the views stay as empty as they were reset above. In
    // folder mode, errors do not prevent the readable archives from being shown.
    if (listing.Stopped()) {
        ZipFileList.Clear();
        status.hide();
        ErrorDialog(Tr("Canceled by user"));
    } else if (!dirMode && !listing.Errors.isEmpty()) {
        // The one archive was refused as a whole: said why, and not shown as an empty one.
        ZipFileList.Clear();
        status.hide();
        // At most ten messages: of 25 errors the first 10 are shown.
        ErrorDialog(listing.Errors.mid(0, 10).join(QLatin1Char('\n')));
    } else {
        EmptyDirs = true;
        // The callback is there to keep the window alive; its result is dropped, so Cancel does
        // not break off the building of the tree.
        ZipTree.Build(ZipFileList, EmptyDirs, [this] { ZipListCancelled(); });
        // The indexes used below are fetched after this reset, as a reset makes earlier ones
        // invalid.
        ZipTreeModel->Reset();
        const QModelIndex root = ZipTreeModel->IndexOfNode(ZipTree.RootNode());
        for (const int top : ZipTree.TopLevel())
            tvFiles->expand(ZipTreeModel->IndexOfNode(top));
        tvFiles->setCurrentIndex(root);
        // Setting the current index fills the list only if the index changes; this call covers the
        // case where it does not.
        ShowFolderFiles();
        status.hide();
        // An archive that could not be read is said so, not shown as an empty one.
        if (!listing.Errors.isEmpty())
            ErrorDialog(listing.Errors.mid(0, 10).join(QLatin1Char('\n')));
        result = true;
    }
    centralWidget()->setEnabled(true);
    FListing = false;
    UpdateSelectionCount();
    return result;
}

// True means that an archive was chosen, not that it could be listed: the result of OpenZip is not
// passed on. rbZipModeClick therefore keeps the new mode even if the listing failed.
bool TMainForm::SelectZipArchive(bool DirMode)
{
    if (ZipBusy())
        return false;
    QString start = edZipArchive->currentText();
    QString startFolder;
    QString startName;
    if (start.isEmpty()) {
        startFolder = Source.isEmpty() ? UserPath : Source;
    } else {
        const QFileInfo info(start);
        // From "/bak/a.zip" the dialog starts in "/bak" with "a.zip" selected; if the text is
        // itself a directory, it starts there with no file selected.
        startFolder = QFileInfo(start).isDir() ? start : info.absolutePath();
        startName = QFileInfo(start).isDir() ? QString() : info.fileName();
    }
    QFileDialog dialog(this,
        DirMode ? Tr("Select zip archive in root folder for restore")
                : Tr("Select zip archive for restore"),
        startFolder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("zip"));
    dialog.setNameFilters(
        {Tr("Zip archives") + QStringLiteral(" (*.zip)"), Tr("all") + QStringLiteral(" (*)")});
    if (!startName.isEmpty())
        dialog.selectFile(startName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        // After a dismissed dialog the field holds the start folder: "/bak/a.zip" becomes "/bak".
        edZipArchive->setEditText(startFolder);
        return false;
    }
    const QString file = dialog.selectedFiles().constFirst();
    AddComboHistory(edZipArchive, file, Qt::CaseSensitive);
    (DirMode ? rbZipDir : rbZipFile)->setChecked(true);
    // The radio button is set just before because OpenZip takes its mode from it. Setting it by
    // code sends no click, so rbZipModeClick does not run again.
    OpenZip(file);
    return true;
}

void TMainForm::rbZipModeClick()
{
    const bool dirMode = rbZipDir->isChecked();
    // A click on the button that is already checked changes nothing. If single mode was on at the
    // press and the folder button is now checked, the values differ and the archive dialog opens.
    if (dirMode == FZipModeAtPress || !isVisible())
        return;
    // A cancelled choice, or one while a run is active, leaves the mode as it was.
    if (ZipBusy() || !SelectZipArchive(dirMode))
        (FZipModeAtPress ? rbZipDir : rbZipFile)->setChecked(true);
}

void TMainForm::btReloadClick()
{
    // A run reads the listing: it is not rebuilt under it.
    if (ZipBusy())
        return;
    const QString archive = edZipArchive->currentText();
    if (!archive.isEmpty())
        OpenZip(archive);
}

void TMainForm::ZipPageEntered()
{
    if (ZipBusy())
        return;
    const QString archive = edZipArchive->currentText();
    // In folder mode it is enough that the folder exists, because OpenZip searches it for an
    // archive; in single mode the file itself must be there.
    const bool exists = rbZipDir->isChecked() ? QFileInfo(archive).absoluteDir().exists()
                                              : QFileInfo(archive).isFile();
    // An empty or missing path goes straight to the dialog, and so does a listing that failed or
    // was cancelled.
    if (archive.isEmpty() || !exists || !OpenZip(archive))
        SelectZipArchive(rbZipDir->isChecked());
}

// ---- Tree and list ----

void TMainForm::ShowFolderFiles()
{
    const int node = ZipTreeModel->NodeOf(tvFiles->currentIndex());
    ZipFileModel->ShowFolder(node);
    // The arrow returns to the name column with each filling, so a column clicked in one folder
    // does not carry over to the next.
    lvFiles->header()->setSortIndicator(0, Qt::AscendingOrder);
}

void TMainForm::ZipColumnClick(int Column)
{
    if (ZipRows.FileIndex.empty())
        return;
    // Qt wants these two signals around any reordering of rows that a view is showing; without
    // them the view would go on with outdated positions.
    Q_EMIT ZipFileModel->layoutAboutToBeChanged();
    ZipRows.ColumnClick(ZipFileList, Column);
    Q_EMIT ZipFileModel->layoutChanged();
    // The header moves its arrow by itself on a click. It is set again from the rows, so that it
    // shows the order really used.
    lvFiles->header()->setSortIndicator(
        ZipRows.FColumn, ZipRows.FReverse ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TMainForm::SelectAllZip(bool Value)
{
    if (FListing)
        return;
    // Works on the whole tree, not just the folder on view, so both models are told to refresh.
    ZipTree.SelectAll(Value);
    ZipTreeModel->MarksChanged();
    ZipFileModel->RowsChanged();
    UpdateSelectionCount();
}

// Counts the whole list afresh instead of adding and subtracting, so the result is right whichever
// view changed the marks. Only file entries count, with their unpacked size.
void TMainForm::UpdateSelectionCount()
{
    int count = 0;
    qint64 size = 0;
    for (int i = 0; i < ZipFileList.Count(); ++i) {
        const TFileTransferFields& info = ZipFileList.Fields(i);
        if (IsFileEntry(info.FType) && info.IsSelected) {
            ++count;
            size += info.USize;
        }
    }
    SelectCount = count;
    lbCount->setText(ZipSelectionText(count, size));
}

void TMainForm::ToggleFolderRefused()
{
    InfoDialog(Tr("Since there are too many subdirectories\nonly selection of the lowest branch "
                  "is possible!"));
}

void TMainForm::AdjustZipColumns()
{
    // Done once, at the first resize where the splitter is visible and has a width. After that the
    // split the user drags is kept.
    if (!FSplitApplied && VSplitter->isVisible() && VSplitter->width() > 0) {
        // The stored width of the file list, once the panel has its own.
        FSplitApplied = true;
        // With a panel of 1000, a list of 700 and a handle of 5 the tree gets 295; it never goes
        // below 0.
        const int panel = VSplitter->width();
        const int list = SplitWidth(Config.Split, panel);
        VSplitter->setSizes({std::max(0, panel - list - VSplitter->handleWidth()), list});
    }
    // Date and size as designed, never narrower than this locale's date or a size text; the
    // rows are not measured, as a folder may hold many thousands.
    const QFontMetrics metrics(lvFiles->font());
    const int date = std::max(ScaleForForm(120, this),
        metrics.horizontalAdvance(ZipDateText(45000.5) + QStringLiteral("MM")));
    const int size =
        std::max(ScaleForForm(70, this), metrics.horizontalAdvance(QStringLiteral("999.9 MiBMM")));
    QHeaderView* header = lvFiles->header();
    header->resizeSection(1, date);
    header->resizeSection(2, size);
    // With a list 600 wide, date 130, size 80 and the 25 held back, the name gets 365. On a very
    // narrow list it keeps 40, before scaling, and the columns scroll.
    header->resizeSection(0,
        std::max(ScaleForForm(40, this), lvFiles->width() - date - size - ScaleForForm(25, this)));
    // The selection buttons start below the file list's left edge, the count after them.
    QWidget* page = VSplitter->parentWidget();
    // Both edges are needed in the page's coordinates. If the list starts at 300 and the second
    // tree button ends at 59, the lead begins at 60 and becomes 240 wide. Buttons reaching past
    // the tree give 0.
    const int listLeft = lvFiles->mapTo(page, QPoint(0, 0)).x();
    const int leadLeft = bbCollaps->geometry().right() + 1;
    FZipButtonLead->setFixedWidth(std::max(0, listLeft - leadLeft));
    lbCount->setContentsMargins(ScaleForForm(20, this), 0, 0, 0);
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::Resize && (Watched == VSplitter || Watched == lvFiles)
        && pcMain->currentIndex() != 0)
        AdjustZipColumns();
    if (Event->type() == QEvent::Resize && Watched == lvShellFiles->viewport())
        AdjustShellColumns();
    if (Event->type() == QEvent::KeyPress && (Watched == tvFiles || Watched == lvFiles)) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_F11) {
            QString text;
            if (Watched == lvFiles && lvFiles->currentIndex().isValid()) {
                // Name and mark are taken from the first column, whichever column of the row is
                // current.
                const QModelIndex row = lvFiles->currentIndex().siblingAtColumn(0);
                text = Tr("File") + QStringLiteral(": ") + row.data().toString()
                    + QStringLiteral(" - ")
                    + (row.data(Qt::CheckStateRole).toInt() == Qt::Checked ? Tr("Selected!")
                                                                           : Tr("Not selected!"));
            } else if (Watched == tvFiles && tvFiles->currentIndex().isValid()) {
                const QModelIndex node = tvFiles->currentIndex();
                text = Tr("Subdirectory") + QStringLiteral(": ") + node.data().toString()
                    + QStringLiteral(" - ")
                    + (node.data(Qt::CheckStateRole).toInt() != Qt::Unchecked
                            ? Tr("All files selected!")
                            : Tr("No files selected!"));
            }
            if (!text.isEmpty()) {
                MessageService().ShowMessage(
                    mtCustom, windowTitle(), text, TMsgDlgButtons {mbOK}, mbOK);
                // The key is used up only if a message was shown; with no current row it goes on
                // to the base class, as resize events do.
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// ---- Restore and open ----

void TMainForm::RestoreFromZip()
{
    // Must come before the run: the Stopped hook reports a stop as soon as Restoring is false.
    SetRestoring(true);
    FRestored = 0;
    FErrors = 0;
    FKept = 0;
    ErrorList.clear();
    TZipRestoreHooks hooks;
    hooks.Continue = [this] { return WaitWhilePaused(); };
    hooks.Stopped = [this] { return !Restoring; };
    hooks.CheckOverwrite = [this](const QString& Dest, qint64 Time) {
        return CheckOverwrite(Dest, Time);
    };
    // The whole dialog result is returned, not just whether it was OK, so the run can tell the
    // answers apart.
    hooks.AskPassword = [this](const QString& Prompt, QString& Password) {
        return int(AskPassword(windowTitle(), Prompt, true, Password));
    };
    hooks.ShowFile = [this](const QString& Name) {
        if (DisplayDue())
            laFile->setText(AbbreviatePath(Name, 80));
    };
    hooks.ShowCount = [this](int Restored) {
        // Stored on every call, while the label below is redrawn only when a display is due; the
        // number held is thus current even if the one shown lags.
        FRestored = Restored;
        if (DisplayDue())
            ShowRestoreCount(Restored, 0);
    };
    // The progress handler belongs to a reader, so it is set on each one the run reports as
    // opened.
    hooks.Opened = [this](TZipRead& Zip) {
        Zip.SetOnProgress([this](TFileAction, qint64 Count, bool) { RestoreProgress(Count); });
    };
    hooks.ResetArchiveBit = cbResArchive->isChecked();
    hooks.EmptyDirs = EmptyDirs;
    const TZipRestoreResult result =
        RestoreZipEntries(ZipFileList, Target, RZip, CryptPwd, KeyMode, hooks, LogList, ErrorList);
    // The final totals replace the running count kept by the hook, before the summary reads them.
    FRestored = result.Restored;
    FErrors = result.Errors;
    FKept = result.Kept;
    FNotRestored = result.NotRestored;
    ShowRunSummary();
}

// Extracts one entry into SvTempDir with a reader opened just for this. On success FileName is the
// extracted file; on false the result must not be used.
bool TMainForm::ExtractForView(int Index, QString& FileName)
{
    FileName.clear();
    const int archive = ZipArchiveOf(ZipFileList, Index);
    const TFileTransferInfo info = ZipFileList.GetFileTransferInfo(Index);
    if (archive < 0 || !IsFileEntry(info.FType) || SvTempDir.isEmpty())
        return false;
    // A password already held is tried without asking again.
    if (info.Encrypted && !CryptPwd) {
        if (!AskRunPassword(Tr("To view encrypted file:\n%1\nrequires a password!")
                                .arg(AbbreviatePath(info.FSource, 50))))
            return false;
    } else if (!info.Encrypted) {
        ClearPassword();
    }
    bool ok = false;
    try {
        RZip = std::make_unique<TZipRead>(
            ZipFileList.Source(archive), QByteArray(), KeyMode, ViewBufSize);
        RZip->ReadDirectory(LiveWhileReading());
        // The archive is read anew and may have changed since it was listed, so the stored
        // position is checked against the present directory before use.
        if (info.DirIndex < 0 || info.DirIndex >= RZip->Count())
            throw EZipError(
                FailureText({ceActZip | ceSourceNotFound}), {ceActZip | ceSourceNotFound});
        const TPkHeader entry = RZip->Entry(info.DirIndex);
        // Only the cleaned name's last element, in our own private folder.
        const QString name = entry.Name.mid(entry.Name.lastIndexOf(QLatin1Char('/')) + 1);
        if (name.isEmpty() || !ZipEntryDestination(SvTempDir, name, FileName))
            throw EZipError(Tr("No name is left that could be restored inside the target folder"),
                {ceActZip | ceCreateFailed});
        // One typed password can have several byte forms. With two, a wrong first leads to the
        // second, and only when that fails too is the password called invalid. The number is kept
        // in a local, so the loop can end after ClearPassword without asking CryptPwd.
        const int candidates = info.Encrypted ? CryptPwd->Count() : 1;
        for (int candidate = 0; candidate < candidates; ++candidate) {
            // The keys are set up again for each attempt, as each candidate has different bytes.
            if (info.Encrypted)
                RZip->InitEncryption(CryptPwd->Bytes(candidate), EntryKeyMode(entry, KeyMode));
            try {
                RZip->ExtractToFile(info.DirIndex, FileName, false);
                ok = true;
                break;
            } catch (const EZipError& e) {
                // Only a wrong password is worth another candidate; any other error goes to the
                // outer handler, which shows it.
                if (CopyErrorNumber(e.Failure.Code) != WrongPasswordCode)
                    throw;
                if (candidate + 1 < candidates)
                    continue;
                // Dropped so that the next attempt to open an encrypted entry asks again instead
                // of repeating the wrong one.
                ClearPassword();
                ErrorDialog(
                    Tr("The password entered for file:\n%1\nis invalid!").arg(info.FSource));
            }
        }
    } catch (const EZipError& e) {
        ErrorDialog(e.Text());
        ok = false;
    }
    // Closes the archive on success and failure alike, before the caller opens the extracted file.
    RZip.reset();
    return ok;
}

void TMainForm::btZipOpenClick()
{
    if (ZipBusy())
        return;
    const QModelIndex current = lvFiles->currentIndex();
    if (!current.isValid())
        return;
    // The entry's index is stored with the row. The row number would not do, since the list shows
    // one folder and can be sorted.
    const int index = current.siblingAtColumn(0).data(TZipFileModel::EntryRole).toInt();
    QString extracted;
    if (ExtractForView(index, extracted))
        OpenExtracted(extracted);
}
