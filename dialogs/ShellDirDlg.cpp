/*
 * Lets the user pick a folder in a modal dialog that is built once and reused by later calls.
 * ShowShellDirDialog creates it and loads history and layout from the INI section; Execute then
 * runs Prepare, the modal loop and SelectedDir. Tree, folder field, OK button and free-space hint
 * are kept in step: a tree change reaches the field through TreeChanged, typed text reaches the
 * tree through ChangeDir, and FUpdating stops one from setting off the other. Root changes are
 * chosen by the Decide functions and applied by SetRoot. Closing goes through done, which saves
 * the layout while the window is still visible.
 */
#include "dialogs/ShellDirDlg.h"

#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/ListUtils.h"
#include "common/PathUtils.h"
#include "common/WinShell.h"
#include "common/WinUtils.h"
#include "dialogs/InputString.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/FileOps.h"
#include "platform/Mounts.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString Domain = QStringLiteral("dialogs");
constexpr int DefaultFileWidth = 600;

QString Documents()
{
    return GetSpecialFolder(CSIDL_PERSONAL);
}

bool IsFolder(const QString& Path)
{
    // A link to a folder counts as a folder, and a relative text is resolved against the process's
    // current directory.
    return !Path.isEmpty() && QFileInfo(Path).isDir();
}

QString GvfsFolder()
{
    // With a runtime folder of "/run/user/1000" the answer is "/run/user/1000/gvfs". Without one
    // the answer stays empty, so that "/gvfs" at the top of the file system is not taken for it.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/gvfs");
}

// Gives the tree's top-level nodes for a root. Path is used for TShellRoot::Path alone; Desktop
// and Personal fall back to the home folder when the special folder is unknown, so the tree still
// has a node to show.
QStringList RootFolders(TShellRoot Root, const QString& Path)
{
    switch (Root) {
    case TShellRoot::Desktop: {
        const QString desktop = GetSpecialFolder(CSIDL_DESKTOP);
        return {desktop.isEmpty() ? QDir::homePath() : desktop};
    }
    case TShellRoot::Personal: {
        const QString documents = Documents();
        return {documents.isEmpty() ? QDir::homePath() : documents};
    }
    case TShellRoot::MyComputer:
        // The mount table is read again on this call, so a volume mounted since the last one
        // appears when the Computer root is set anew.
        return ComputerFolders(platform::readMounts());
    case TShellRoot::Network:
        return NetworkFolders(platform::readMounts(), GvfsFolder());
    case TShellRoot::Path:
        return {Path};
    }
    return {};
}

QToolButton* MakeToolButton(QWidget* Parent, const QString& Text, const QString& Hint,
    QStyle::StandardPixmap Icon, bool Checkable)
{
    auto* button = new QToolButton(Parent);
    button->setText(Text);
    button->setToolTip(Hint.isEmpty() ? Text : Hint);
    button->setIcon(Parent->style()->standardIcon(Icon));
    button->setCheckable(Checkable);
    button->setAutoRaise(true);
    // Without focus of their own the buttons leave the keyboard where it was, so a click does not
    // take it from the tree or the field.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A QPointer turns null when the dialog is deleted. That lets FreeShellDirDialog run twice without
// harm and makes the next ShowShellDirDialog build a new form.
QPointer<TShellDirDialog> GDialog;
QString GIniName;
QString GIniSection;

}  // namespace

TShellDirDialog::TShellDirDialog(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(TrD(Domain, "Select directory"));
    setSizeGripEnabled(true);

    FPanelLeft = new QWidget(this);
    FPanelRight = new QWidget(this);
    FTree = new TShellTree(FPanelLeft);
    FList = new TShellListView(FPanelRight);
    FList->SetShowFolders(false);

    auto* panRoot = new QWidget(FPanelLeft);
    FDesktop =
        MakeToolButton(panRoot, TrD(Domain, "Desktop"), QString(), QStyle::SP_DesktopIcon, true);
    FMyFiles =
        MakeToolButton(panRoot, TrD(Domain, "Documents"), QString(), QStyle::SP_DirHomeIcon, true);
    FComputer =
        MakeToolButton(panRoot, TrD(Domain, "Computer"), QString(), QStyle::SP_ComputerIcon, true);
    FNetwork =
        MakeToolButton(panRoot, TrD(Domain, "Network"), QString(), QStyle::SP_DriveNetIcon, true);
    auto* group = new QButtonGroup(this);
    auto* rootLayout = new QVBoxLayout(panRoot);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    for (QToolButton* button : {FDesktop, FMyFiles, FComputer, FNetwork}) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(32, 32));
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        group->addButton(button);
        rootLayout->addWidget(button);
    }
    rootLayout->addStretch();
    group->setExclusive(true);
    // Agrees with the initial value of FRoot, MyComputer.
    FComputer->setChecked(true);

    auto* label = new QLabel(TrD(Domain, "Directory:"), FPanelLeft);
    FCombo = new QComboBox(FPanelLeft);
    FCombo->setEditable(true);
    // Return in the field must not add the typed text to the list: the entries mirror FDirList and
    // are rebuilt by FillCombo.
    FCombo->setInsertPolicy(QComboBox::NoInsert);
    FCombo->setDuplicatesEnabled(true);
    // The drop-down has room for the full history, so it opens without scrolling.
    FCombo->setMaxVisibleItems(ShellDirHistoryMax);
    FCombo->setToolTip(TrD(Domain, "Directory"));
    FCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FCombo->setMinimumContentsLength(20);
    label->setBuddy(FCombo);
    SetComboSimple(FCombo, true);
    FHome = MakeToolButton(
        FPanelLeft, QString(), TrD(Domain, "Go to default folder"), QStyle::SP_DirHomeIcon, false);
    FUp = MakeToolButton(
        FPanelLeft, QString(), TrD(Domain, "One folder up"), QStyle::SP_FileDialogToParent, false);
    FNew = MakeToolButton(FPanelLeft, QString(), TrD(Domain, "Create new folder"),
        QStyle::SP_FileDialogNewFolder, false);
    FFiles = new QCheckBox(TrD(Domain, "Show files"), FPanelLeft);
    FVolHint = new QLabel(FPanelLeft);
    // Plain text keeps Qt from reading the hint as rich text.
    FVolHint->setTextFormat(Qt::PlainText);
    FOk = new QPushButton(TrD(Domain, "OK"), FPanelLeft);
    FCancel = new QPushButton(TrD(Domain, "Cancel"), FPanelLeft);
    FOk->setDefault(true);
    // A focused auto-default button takes over Return from the default one; switching that off
    // keeps Return on OK.
    FCancel->setAutoDefault(false);

    auto* fieldRow = new QHBoxLayout;
    fieldRow->addWidget(FCombo, 1);
    fieldRow->addWidget(FHome);
    fieldRow->addWidget(FUp);
    fieldRow->addWidget(FNew);
    auto* hintRow = new QHBoxLayout;
    hintRow->addWidget(FFiles);
    hintRow->addStretch();
    hintRow->addWidget(FVolHint);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(FOk);
    buttonRow->addWidget(FCancel);
    auto* panel1 = new QVBoxLayout;
    panel1->addWidget(label);
    panel1->addLayout(fieldRow);
    panel1->addLayout(hintRow);
    panel1->addLayout(buttonRow);

    auto* treeRow = new QHBoxLayout;
    treeRow->setContentsMargins(0, 0, 0, 0);
    treeRow->addWidget(panRoot);
    treeRow->addWidget(FTree, 1);
    auto* left = new QVBoxLayout(FPanelLeft);
    left->setContentsMargins(0, 0, 0, 0);
    left->addLayout(treeRow, 1);
    left->addLayout(panel1);
    auto* right = new QVBoxLayout(FPanelRight);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(FList);

    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->addWidget(FPanelLeft);
    FSplitter->addWidget(FPanelRight);
    // A panel dragged to nothing would leave a width of 0, which SaveToIni and ShowFileView treat
    // as "not stored".
    FSplitter->setChildrenCollapsible(false);
    // Stretch 0 against 1 gives the extra width of a larger window to the file list, while the
    // tree keeps its own.
    FSplitter->setStretchFactor(0, 0);
    FSplitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FSplitter);
    FPanelRight->hide();

    FPopup = new QMenu(this);
    NameControls({{FPanelLeft, "PanelLeft"}, {FPanelRight, "PanelRight"}, {FSplitter, "Splitter"},
        {FTree, "ShellTreeView"}, {FList, "ShellListView"}, {FDesktop, "spbDesktop"},
        {FMyFiles, "spbMyFiles"}, {FComputer, "spbComputer"}, {FNetwork, "spbNetwork"},
        {FCombo, "cbxSelectedDir"}, {FHome, "spbHome"}, {FUp, "spbUp"}, {FNew, "spbNew"},
        {FFiles, "cbxFiles"}, {FVolHint, "laVolHint"}, {FOk, "btbOK"}, {FCancel, "btbCancel"},
        {FPopup, "PopupMenu"}});
    QAction* create = FPopup->addAction(TrD(Domain, "Create folder"));
    QAction* remove = FPopup->addAction(TrD(Domain, "Delete folder"));
    FPopup->addSeparator();
    QAction* update = FPopup->addAction(TrD(Domain, "Update"));
    FPopup->addAction(TrD(Domain, "Cancel"));
    connect(create, &QAction::triggered, this, &TShellDirDialog::spbNewClick);
    connect(remove, &QAction::triggered, this, &TShellDirDialog::itmDeleteClick);
    connect(update, &QAction::triggered, this, &TShellDirDialog::itmUpdateClick);
    // Pos is in viewport coordinates, as itemAt expects and as the mapping to the screen assumes.
    // The item under the mouse becomes current first, because the menu's commands work on the
    // selected folder; a click on empty space leaves the selection as it was.
    connect(FTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
        if (QTreeWidgetItem* item = FTree->itemAt(Pos))
            FTree->setCurrentItem(item);
        FTree->RefreshSelected();
        FPopup->exec(FTree->viewport()->mapToGlobal(Pos));
    });

    connect(FDesktop, &QToolButton::clicked, this, [this] { SetRoot(TShellRoot::Desktop); });
    connect(FMyFiles, &QToolButton::clicked, this, [this] { SetRoot(TShellRoot::Personal); });
    connect(FComputer, &QToolButton::clicked, this, [this] { SetRoot(TShellRoot::MyComputer); });
    connect(FNetwork, &QToolButton::clicked, this, [this] { SetRoot(TShellRoot::Network); });
    connect(FUp, &QToolButton::clicked, this, &TShellDirDialog::spbUpClick);
    connect(FHome, &QToolButton::clicked, this, &TShellDirDialog::spbHomeClick);
    connect(FNew, &QToolButton::clicked, this, &TShellDirDialog::spbNewClick);
    connect(FOk, &QPushButton::clicked, this, &TShellDirDialog::btbOKClick);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FTree, &QTreeWidget::currentItemChanged, this, [this] { TreeChanged(); });
    // While the form is hidden the box is just a stored preference: LoadFromIni sets it before the
    // first show, and Prepare later calls ShowFileView with the caller's permission taken into
    // account.
    connect(FFiles, &QCheckBox::toggled, this, [this](bool Checked) {
        if (isVisible())
            ShowFileView(Checked);
    });
    // Typing selects the folder in the tree once it exists, and leaves the text alone.
    connect(FCombo, &QComboBox::editTextChanged, this, [this](const QString& Text) {
        // The change comes from the dialog's own code, which updates the button and the hint
        // itself.
        if (FUpdating)
            return;
        // The flag is held through ChangeDir so that TreeChanged does not write the tree's path
        // over the text being typed. Cleaned paths are compared, so adding "/" to "/home" names
        // the same folder and leaves the tree alone.
        FUpdating = true;
        if (IsFolder(Text) && QDir::cleanPath(Text) != QDir::cleanPath(FTree->SelectedPath()))
            ChangeDir(Text);
        FUpdating = false;
        // TreeChanged judged OK by the tree's folder; the text has the last word, because
        // SelectedDir answers from the text.
        UpdateOk();
        FVolHint->setText(GetVolumeHint(Text));
    });
    // A picked entry is acted on even when its folder is gone, unlike typed text: ChangeDir then
    // goes to a replacement folder, and with FUpdating off the field shows where the tree went.
    connect(FCombo, &QComboBox::activated, this, [this](int Index) {
        if (Index >= 0)
            ChangeDir(FCombo->itemText(Index));
    });
    connect(FSplitter, &QSplitter::splitterMoved, this, [this] { FormResize(); });

    resize(FPanelLeft->sizeHint().width() + 40, 480);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

TShellDirDialog::~TShellDirDialog()
{
    // The application object may be gone already, and qApp is null then. Removing a filter that is
    // not installed is ignored by Qt, so no state has to be checked.
    if (qApp)
        qApp->removeEventFilter(this);
}

QAbstractButton* TShellDirDialog::RootButton(TRootButton Button) const
{
    switch (Button) {
    case TRootButton::Desktop:
        return FDesktop;
    case TRootButton::MyFiles:
        return FMyFiles;
    case TRootButton::Computer:
        return FComputer;
    case TRootButton::Network:
        return FNetwork;
    case TRootButton::None:
        break;
    }
    return nullptr;
}

// Shows a root button as pressed without loading its root. The blocker silences the toggled
// signal, and setChecked does not emit clicked, to which SetRoot is wired; the exclusive group
// still releases the previous button. None changes nothing.
void TShellDirDialog::PressButton(TRootButton Button)
{
    if (QAbstractButton* button = RootButton(Button)) {
        const QSignalBlocker blocker(button);
        button->setChecked(true);
    }
}

// Switches the tree to another set of top-level folders. A Path root has no button of its own, so
// the one pressed before stays down.
void TShellDirDialog::SetRoot(TShellRoot Root, const QString& Path)
{
    FRoot = Root;
    switch (Root) {
    case TShellRoot::Desktop:
        PressButton(TRootButton::Desktop);
        break;
    case TShellRoot::Personal:
        PressButton(TRootButton::MyFiles);
        break;
    case TShellRoot::MyComputer:
        PressButton(TRootButton::Computer);
        break;
    case TShellRoot::Network:
        PressButton(TRootButton::Network);
        break;
    case TShellRoot::Path:
        break;
    }
    FTree->SetRoots(RootFolders(Root, Path));
    // Called directly so that the field, OK and the hint follow the new roots even if filling the
    // tree brings no change of the current item.
    TreeChanged();
}

// Moves the tree to Folder, or to what DecideChangeDir puts in its place. The root has to be set
// before the selection, because SetSelectedPath looks for the folder under the roots shown at that
// moment.
void TShellDirDialog::ChangeDir(const QString& Folder)
{
    // One reading of the mounts serves the whole decision.
    const QList<platform::MountInfo> mounts = platform::readMounts();
    const auto network = [&mounts](const QString& Path) {
        // Links are resolved first, so a link in the home folder that leads to a mounted share
        // counts as network.
        return IsOnNetwork(mounts, QFileInfo(Path).canonicalFilePath());
    };
    const TChangeDirDecision decision =
        DecideChangeDir(Folder, FDefaultDir, IsFolder, network, Documents(), QDir::currentPath());
    SetRoot(decision.Root);
    // SetRoot has already pressed the button of the root; this lets the decision name a different
    // one.
    PressButton(decision.Button);
    if (!decision.Selection.isEmpty() && FTree->SetSelectedPath(decision.Selection)) {
        if (QTreeWidgetItem* item = FTree->currentItem())
            item->setExpanded(true);
    }
}

// Carries the tree's selection to the field, OK, the hint and the file list. With nothing selected
// the field and OK keep their state, and the hint is worked out from the text that is there.
void TShellDirDialog::TreeChanged()
{
    FVolHint->clear();
    const QString path = FTree->SelectedPath();
    if (!path.isEmpty() && !FUpdating) {
        FUpdating = true;
        FCombo->setEditText(path);
        FUpdating = false;
    }
    if (!path.isEmpty())
        FOk->setEnabled(IsFolder(path));
    FVolHint->setText(GetVolumeHint(FCombo->currentText()));
    // isHidden is the panel's own flag and is false as soon as the panel is shown, even while the
    // dialog itself is not on screen, as during Prepare. The comparison avoids reading the same
    // folder again, which would also put the list's sort back to name order.
    if (!FPanelRight->isHidden() && !path.isEmpty() && FList->Root() != path)
        FList->SetRoot(path);
}

void TShellDirDialog::UpdateOk()
{
    FOk->setEnabled(IsFolder(FCombo->currentText()));
}

// Shows or hides the file list by growing or shrinking the window, so the tree's panel keeps its
// width. With margins of 10, a tree of 300, a handle of 5 and files of 600, the window becomes 10
// + 300 + 5 + 600 + 10 = 925 wide; hiding the list brings it to 320.
void TShellDirDialog::ShowFileView(bool Show)
{
    const int leftWidth = FPanelLeft->width() > 0 && FPanelLeft->isVisible()
        ? FPanelLeft->width()
        : FPanelLeft->sizeHint().width();
    const QMargins margins = layout()->contentsMargins();
    if (Show) {
        // The property carries the list's width while the panel is hidden and is shared with
        // LoadFromIni and SaveToIni. Reading it before it was set gives 0, which selects the
        // default.
        int fileWidth = FPanelRight->property("storedWidth").toInt();
        if (fileWidth <= 0)
            fileWidth = DefaultFileWidth;
        FPanelRight->show();
        resize(margins.left() + leftWidth + FSplitter->handleWidth() + fileWidth + margins.right(),
            height());
        FSplitter->setSizes({leftWidth, fileWidth});
        // The field may name a folder that the tree does not show yet; the tree is moved first,
        // because the list takes its folder from the tree.
        if (IsFolder(FCombo->currentText()))
            FTree->SetSelectedPath(FCombo->currentText());
        if (!FTree->SelectedPath().isEmpty())
            FList->SetRoot(FTree->SelectedPath());
    } else {
        // The width must be taken before the panel is hidden; it is what the next showing and
        // SaveToIni use.
        if (!FPanelRight->isHidden() && FPanelRight->width() > 0)
            FPanelRight->setProperty("storedWidth", FPanelRight->width());
        FPanelRight->hide();
        resize(margins.left() + leftWidth + margins.right(), height());
    }
    if (!FTree->SelectedPath().isEmpty()) {
        FUpdating = true;
        FCombo->setEditText(FTree->SelectedPath());
        FUpdating = false;
    }
    FVolHint->setText(GetVolumeHint(FCombo->currentText()));
    UpdateOk();
    FormResize();
}

// Fits the columns to the list, whose width is counted in units of "X". At 100 units they become
// 100 - 48 = 52, then 12, 15 and 17, together 96.
void TShellDirDialog::FormResize()
{
    if (isVisible() && !FPanelRight->isHidden())
        FList->SetColWidths(BrowserColumnWidths(FList->GetWidth()));
}

// Rebuilds the drop-down from FDirList. Clearing and refilling a combo box changes its edit text,
// so the text is saved and put back, and FUpdating keeps the tree from following the steps
// between.
void TShellDirDialog::FillCombo()
{
    const QString text = FCombo->currentText();
    FUpdating = true;
    FCombo->clear();
    FCombo->addItems(FDirList);
    SetComboSimple(FCombo, FDirList.isEmpty());
    FCombo->setEditText(text);
    FUpdating = false;
}

// Readies the form for one call. The hidden-files setting goes in before ChangeDir, so the tree
// and list are filled under it; ShowFileView comes last because it reads the folder and the field.
void TShellDirDialog::Prepare(const QString& ATitle, bool Hidden, bool FileView,
    bool /*ZipAsFiles*/, const QString& HomeDir, const QString& Dir)
{
    setWindowTitle(ATitle);
    FDefaultDir = HomeDir;
    FTree->SetShowHidden(Hidden);
    FList->SetShowHidden(Hidden);
    FillCombo();
    ChangeDir(Dir);
    FUpdating = true;
    // TreeChanged leaves the field alone when nothing is selected. Here it is written in that case
    // too, so a kept form does not show the text of the call before.
    FCombo->setEditText(FTree->SelectedPath());
    FUpdating = false;
    FVolHint->setText(GetVolumeHint(FCombo->currentText()));
    FFileViewAllowed = FileView;
    FFiles->setVisible(FileView);
    // The box keeps its check mark while it is hidden, so a call without the file view does not
    // lose the user's choice for later ones.
    ShowFileView(FileView && FFiles->isChecked());
}

// Dir is both the starting folder and the result; after a cancel it still holds the caller's
// value.
bool TShellDirDialog::Execute(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
    const QString& HomeDir, QString& Dir)
{
    Prepare(ATitle, Hidden, FileView, ZipAsFiles, HomeDir, Dir);
    if (exec() != QDialog::Accepted)
        return false;
    Dir = SelectedDir();
    return true;
}

QString TShellDirDialog::SelectedDir() const
{
    return AppendPathDelim(FCombo->currentText());
}

// Runs on each show of the kept form, so what depends on the caller, such as the default folder,
// is set here and not in the constructor.
void TShellDirDialog::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (RestoresWindowPositions(QGuiApplication::platformName()))
        FitFormToWorkArea(this);
    FHome->setVisible(!FDefaultDir.isEmpty());
    FHome->setToolTip(TrD(Domain, "Default: ") + FDefaultDir);
    FillCombo();
    if (IsFolder(FCombo->currentText())
        && QDir::cleanPath(FCombo->currentText()) != QDir::cleanPath(FTree->SelectedPath()))
        FTree->SetSelectedPath(FCombo->currentText());
    // The filter watches the whole application, so it is installed just for the time the form is
    // shown; hideEvent takes it out. Installing it again does not make it run twice.
    qApp->installEventFilter(this);
    FocusTree();
    FormResize();
}

void TShellDirDialog::hideEvent(QHideEvent* Event)
{
    qApp->removeEventFilter(this);
    QDialog::hideEvent(Event);
}

void TShellDirDialog::resizeEvent(QResizeEvent* Event)
{
    QDialog::resizeEvent(Event);
    FormResize();
}

void TShellDirDialog::FocusTree()
{
    if (QTreeWidgetItem* item = FTree->currentItem())
        FTree->scrollToItem(item);
    FTree->setFocus();
}

// A true answer makes eventFilter swallow the key. Ctrl+C therefore goes to the Computer root and
// does not copy from the folder field.
bool TShellDirDialog::RunCommand(TShellDirKey Command)
{
    switch (Command) {
    case TShellDirKey::Refresh:
        itmUpdateClick();
        return true;
    case TShellDirKey::Computer:
        ClickSpeedButton(FComputer);
        return true;
    case TShellDirKey::MyFiles:
        ClickSpeedButton(FMyFiles);
        return true;
    case TShellDirKey::Home:
        // Without a default folder the Home button is hidden and the key does nothing, but it is
        // still swallowed.
        if (FHome->isVisible())
            ClickSpeedButton(FHome);
        return true;
    case TShellDirKey::New:
        ClickSpeedButton(FNew);
        return true;
    case TShellDirKey::Desktop:
        ClickSpeedButton(FDesktop);
        return true;
    case TShellDirKey::Up:
        ClickSpeedButton(FUp);
        return true;
    case TShellDirKey::Network:
        ClickSpeedButton(FNetwork);
        return true;
    case TShellDirKey::Hint:
    case TShellDirKey::None:
        break;
    }
    return false;
}

bool TShellDirDialog::eventFilter(QObject* Watched, QEvent* Event)
{
    // The form sees the keys before its controls do.
    if (Event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(Watched);
        // The filter sees events of the whole application. Message boxes, the popup menu and other
        // forms are windows of their own, so their keys pass through untouched.
        if (widget && widget->window() == this && isVisible()) {
            auto* key = static_cast<QKeyEvent*>(Event);
            const TShellDirKey command = ShellDirKeyCommand(key->key(), key->modifiers());
            if (command == TShellDirKey::Hint)
                return HandleHintKey(key);
            if (command != TShellDirKey::None)
                return RunCommand(command);
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

// DecideUp may move the tree to another root when the current one has nothing above the folder;
// that root must be in place before the parent can be selected under it.
void TShellDirDialog::spbUpClick()
{
    const TUpDecision decision = DecideUp(FRoot, FTree->SelectedPath(), FTree->SelectedIsRoot());
    if (decision.NewRoot)
        SetRoot(*decision.NewRoot);
    if (!decision.Selection.isEmpty())
        FTree->SetSelectedPath(decision.Selection);
    FocusTree();
}

void TShellDirDialog::spbHomeClick()
{
    if (FDefaultDir.isEmpty())
        return;
    if (!IsFolder(FDefaultDir)) {
        ErrorDialog(TryFormat(TrD(Domain, "Directory not found:\r\n%s!"), {FDefaultDir}));
        // A default folder that is gone would fail again from the drop-down, so it leaves the
        // history as well. If entries remain, the newest is offered in the field.
        RemoveFromHistory(FDirList, FDefaultDir);
        FillCombo();
        if (FCombo->count() > 0)
            FCombo->setCurrentIndex(0);
    } else {
        // A trailing "/" is dropped, so "/media/disk/" is asked about and selected as
        // "/media/disk".
        const QString folder = QDir::cleanPath(FDefaultDir);
        const THomeDecision decision = DecideHome(FRoot, folder, platform::isMountRoot(folder));
        SetRoot(decision.Root, decision.RootPath);
        FTree->SetSelectedPath(decision.Selection);
    }
    FocusTree();
}

void TShellDirDialog::spbNewClick()
{
    // The tree decides where the folder is made; the typed text counts when the tree has no
    // selection.
    const QString current =
        FTree->SelectedPath().isEmpty() ? FCombo->currentText() : FTree->SelectedPath();
    if (!IsFolder(current))
        return;
    QString name;
    if (EditString(std::nullopt, current, TrD(Domain, "New subdirectory:"), name)) {
        const QString path = NewFolderPath(current, name);
        // An empty path means the name was refused. mkpath makes missing parents too and succeeds
        // for a folder that exists already, so such a name simply selects that folder.
        if (!path.isEmpty() && QDir().mkpath(path)) {
            // The Computer root includes "/", under which the new path can be found whatever root
            // was shown before; setting it also fills the tree anew.
            SetRoot(TShellRoot::MyComputer);
            FTree->SetSelectedPath(path);
        } else {
            ErrorDialog(TryFormat(TrD(Domain, "Could not create directory:\r\n%s!"),
                {path.isEmpty() ? JoinPath(current, name) : path}));
        }
    }
    FocusTree();
}

// Deletes the selected folder after a choice between deleting for good and the recycle bin. The
// selection is moved up before anything is removed, and success or failure is reported before the
// tree is refreshed.
void TShellDirDialog::itmDeleteClick()
{
    // The folder confirmed is the one deleted, whatever the view shows afterwards.
    const QString path = FTree->SelectedPath();
    if (path.isEmpty())
        return;
    const int answer = SelectOption(TrD(Domain, "Delete directory"),
        TryFormat(TrD(Domain, "Delete \"%s\""), {path}), mtConfirmation, TFontStyles(),
        {TrD(Domain, "Definitely"), TrD(Domain, "To recycle bin")});
    // A negative answer means that neither option was taken.
    if (answer < 0)
        return;
    spbUpClick();
    bool ok = false;
    // The low byte is the place in the list of options: 0 is "Definitely", 1 is "To recycle bin".
    // The mask keeps higher bits of the answer out of the comparison.
    if ((answer & 0xFF) == 1) {
        // The Trash only: a folder that cannot go there stays.
        ok = FileOperationDeleteDir(this, path, true, false) == 0;
        if (ok)
            InfoDialog(TryFormat(TrD(Domain, "%s moved to Recycle Bin!"), {path}));
    } else {
        int errors = 0;
        int files = 0;
        int folders = 0;
        DeleteDirTree(path, QString(), true, errors, files, folders);
        // A tree can be deleted in part, so the count of failures decides and a single one is
        // reported as an error, without the totals.
        ok = errors == 0;
        if (ok)
            InfoDialog(
                TryFormat(TrD(Domain, "%u directories with %u files deleted!"), {folders, files}));
    }
    if (!ok)
        ErrorDialog(TryFormat(TrD(Domain, "Error deleting directory:\r\n%s!"), {path}));
    // Done after a failure too, because some of the subfolders may be gone by then.
    FTree->RefreshSelected();
}

void TShellDirDialog::itmUpdateClick()
{
    FTree->RefreshSelected();
    if (!FPanelRight->isHidden())
        FList->Refresh();
}

void TShellDirDialog::btbOKClick()
{
    // Asked again because the folder may have vanished since OK was last enabled.
    if (!IsFolder(FCombo->currentText()))
        return;
    // The history must be complete before accept, which leads through done to SaveToIni. FillCombo
    // keeps the text, from which Execute then reads the answer.
    AddToHistory(FDirList, FCombo->currentText());
    FillCombo();
    accept();
}

// Accepting and rejecting both end here. Saving comes before QDialog::done hides the form, and the
// test for visibility keeps a form that is not shown from storing its layout.
void TShellDirDialog::done(int Result)
{
    if (isVisible()) {
        try {
            SaveToIni();
        } catch (...) {
            // Keeping the layout is a courtesy; closing must not fail for it.
        }
    }
    QDialog::done(Result);
}

// Restores history and layout when the form is made. The names are kept even when there is nothing
// to read, so a file that exists by the time of closing still receives the section.
void TShellDirDialog::LoadFromIni(const QString& IniName, const QString& Section)
{
    FIniName = IniName;
    FIniSection = Section;
    if (Section.isEmpty() || IniName.isEmpty() || !QFileInfo::exists(IniName))
        return;
    const auto ini = TUnicodeIniFile::CreateForRead(IniName);
    TShellDirLayout stored;
    // These are the values for missing keys, since the reader leaves such fields as they were
    // given. Top stays 0, which centres the form.
    stored.Left = x();
    stored.Height = height();
    stored.DirWidth = FPanelLeft->sizeHint().width();
    stored.FileWidth = DefaultFileWidth;
    FDirList.clear();
    ReadShellDirSection(*ini, Section, FDirList, stored);
    FFiles->setChecked(stored.Fileview);
    FPanelRight->setProperty("storedWidth", stored.FileWidth);
    resize(
        stored.DirWidth + layout()->contentsMargins().left() + layout()->contentsMargins().right(),
        stored.Height);
    FSplitter->setSizes({stored.DirWidth, stored.FileWidth});
    FillCombo();
    if (!RestoresWindowPositions(QGuiApplication::platformName()))
        return;
    // Centring needs the final size, so it comes after the resize above: a form 400 wide on an
    // area of 1920 starts 760 from the area's left edge.
    if (CentresOnScreen(stored)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(
                area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
        }
    } else {
        move(stored.Left, stored.Top);
    }
}

void TShellDirDialog::SaveToIni()
{
    // The INI file has to exist already; the browser does not create one.
    if (FIniSection.isEmpty() || FIniName.isEmpty() || !QFileInfo::exists(FIniName))
        return;
    TShellDirLayout layout;
    // x and y include the window frame, as move expects, while height leaves it out, as resize
    // expects, so stored values can be applied again unchanged.
    layout.Top = y();
    layout.Left = x();
    layout.Height = height();
    layout.DirWidth = FPanelLeft->width();
    // A hidden panel is not measured; the width remembered when it was last shown or loaded is
    // stored in its place.
    layout.FileWidth = !FPanelRight->isHidden() ? FPanelRight->width()
                                                : FPanelRight->property("storedWidth").toInt();
    if (layout.FileWidth <= 0)
        layout.FileWidth = DefaultFileWidth;
    layout.Fileview = FFiles->isChecked();
    try {
        const auto ini = TUnicodeIniFile::CreateForWrite(FIniName);
        WriteShellDirSection(*ini, FIniSection, FDirList, layout);
        // The section is changed through the open INI object first, and this call writes it to the
        // file. Errors other than EIniFileError pass on to done, which drops them.
        ini->UpdateFile();
    } catch (const EIniFileError&) {
        // A failed save keeps the old file; the browser works on.
    }
}

void TShellDirDialog::ResetPosition()
{
    move(50, 50);
}

// ---- The routines ----

void SetShellDirIni(const QString& IniName, const QString& Section)
{
    GIniName = IniName;
    GIniSection = Section;
}

TShellDirDialog* ShellDirDialogInstance()
{
    return GDialog.data();
}

void FreeShellDirDialog()
{
    delete GDialog.data();
    // The names are forgotten too, so a form made afterwards has neither stored history nor saving
    // until SetShellDirIni is called again.
    GIniName.clear();
    GIniSection.clear();
}

bool ShowShellDirDialog(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
    const QString& HomeDir, QString& Dir)
{
    if (!GDialog) {
        // The dialog has no parent to delete it. The connection below uses it as context, so it
        // ends with the dialog and a form made later gets one of its own.
        GDialog = new TShellDirDialog(nullptr);
        GDialog->LoadFromIni(GIniName, GIniSection);
        // Kept until the program's event loop ends; widgets cannot outlive the application.
        QObject::connect(
            qApp, &QCoreApplication::aboutToQuit, GDialog.data(), [] { FreeShellDirDialog(); });
    }
    return GDialog->Execute(ATitle, Hidden, FileView, ZipAsFiles, HomeDir, Dir);
}

bool ShowShellDirDialog(
    const QString& ATitle, bool Hidden, bool FileView, const QString& HomeDir, QString& Dir)
{
    // The value given for ZipAsFiles makes no difference, since Prepare ignores it.
    return ShowShellDirDialog(ATitle, Hidden, FileView, true, HomeDir, Dir);
}
