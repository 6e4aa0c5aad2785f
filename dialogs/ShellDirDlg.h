#pragma once

// The folder browser of every program: a folder tree under quick root buttons, an optional
// file list beside it, a folder field with the last 15 chosen folders, folder creation and
// deletion, and a free-space line. The form is made once per program run and kept; its
// history and layout live in a section of the program's INI file, rewritten on every close.
//
// The rules (history, roots, Up and Home, the list's sort order and column widths, the key
// commands) are plain functions below; the widgets only wire them. The file list
// (TShellListView) is shared with the file-list dialog (ShowFilesDlg). The dialog's controls are
// private; tests reach them by their object names (the root buttons are spbDesktop,
// spbMyFiles, spbComputer and spbNetwork).
//
// On Linux the roots are: Desktop and Documents from the XDG folders; Computer = "/" and the
// mounted volumes; Network = the mounted network file systems (cifs, smb3, nfs, sshfs, GVfs).

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <QTreeWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTimer;
class QToolButton;
class TMemIniFile;

namespace platform {
struct MountInfo;
}

// ---- History ----

constexpr int ShellDirHistoryMax = 15;

// S at the top of the history: an equal entry (paths compare exactly) is moved up in S's
// spelling, else the oldest entry goes when 15 are kept. An empty S changes nothing.
void AddToHistory(QStringList& DirList, const QString& S);
// S taken out when present.
void RemoveFromHistory(QStringList& DirList, const QString& S);

// ---- The INI section ----

// What the section keeps besides the history. Missing keys keep the values given in.
struct TShellDirLayout {
    int Top = 0;  // 0: centred on the screen
    int Left = 0;
    int Height = 0;
    int DirWidth = 0;  // the folder tree's panel
    int FileWidth = 0;  // the file list's panel
    bool Fileview = false;
};

// History0..History14 (empty values skipped, later ones move up), Top (0 when missing),
// Left, Height, DirWidth, FileWidth, Fileview. The history is read only when the section
// exists.
void ReadShellDirSection(
    const TMemIniFile& Ini, const QString& Section, QStringList& History, TShellDirLayout& Layout);
// Erases the section and writes it whole.
void WriteShellDirSection(TMemIniFile& Ini, const QString& Section, const QStringList& History,
    const TShellDirLayout& Layout);
// A stored Top of 0 centres the form.
bool CentresOnScreen(const TShellDirLayout& Layout);
// Whether stored window positions are applied on the platform PlatformName: not on Wayland,
// where the compositor places windows.
bool RestoresWindowPositions(const QString& PlatformName);

// ---- Roots ----

enum class TShellRoot { Desktop, Personal, MyComputer, Network, Path };
enum class TRootButton { None, Desktop, MyFiles, Computer, Network };

// The mounted file systems that count as network shares.
bool IsNetworkFsType(const QString& FsType);
// The network shares among Mounts, and GvfsFolder when it is a folder.
QStringList NetworkFolders(const QList<platform::MountInfo>& Mounts, const QString& GvfsFolder);
// "/" first, then the mount points of real volumes (no pseudo or system file systems).
QStringList ComputerFolders(const QList<platform::MountInfo>& Mounts);
// Path (canonical) lies on a network share.
bool IsOnNetwork(const QList<platform::MountInfo>& Mounts, const QString& CanonicalPath);

// Where ChangeDir goes.
struct TChangeDirDecision {
    TShellRoot Root = TShellRoot::Desktop;
    TRootButton Button = TRootButton::Desktop;
    QString Selection;  // empty: nothing selected
};
// The folder Dir (or DefaultDir when Dir is empty): nothing at all gives the Desktop root
// with nothing selected; an existing folder on a network share the Network root; any other
// existing folder the Computer root; a missing folder is replaced by Documents (or Current
// when there is none) under the Computer root. Exists and Network are asked of the folder.
TChangeDirDecision DecideChangeDir(const QString& Dir, const QString& DefaultDir,
    const std::function<bool(const QString&)>& Exists,
    const std::function<bool(const QString&)>& Network, const QString& Documents,
    const QString& Current);

// What "One folder up" does. Root: the tree's root now; Selected: the selected folder
// (empty when none); SelectedIsRoot: it is a top-level node of the tree.
struct TUpDecision {
    std::optional<TShellRoot> NewRoot;  // the root changes (to Computer)
    QString Selection;  // empty: keep the selection
};
TUpDecision DecideUp(TShellRoot Root, const QString& Selected, bool SelectedIsRoot);

// What "Go to default folder" does, for an existing DefaultDir. A mount root (other than
// "/"), or any default while the Network root is shown, becomes the tree's root itself;
// else the folder is selected under the Computer root.
struct THomeDecision {
    TShellRoot Root = TShellRoot::MyComputer;
    QString RootPath;  // for TShellRoot::Path
    QString Selection;
};
THomeDecision DecideHome(TShellRoot Root, const QString& DefaultDir, bool DefaultIsMountRoot);

// The folder Name makes below Current ("a/b" makes two); empty when Name is empty or would
// leave Current ("..", or an absolute name that cleans to outside).
QString NewFolderPath(const QString& Current, const QString& Name);

// ---- Free space ----

// Free + " free of " + total, formatted as byte sizes; empty when the query failed.
QString VolumeHintText(bool Ok, qint64 Free, qint64 Total);
// For Folder's volume: the bytes available to this user and the volume's size.
QString GetVolumeHint(const QString& Folder);

// ---- Deleting a tree ----

// Why Path may not be deleted as a whole: EINVAL for an empty path, EPERM for "/" and for the
// home folder or a folder holding it (compared by device and inode, and by name), EBUSY for
// the root of a mount; 0 when it may go.
int DeleteTreeRefusal(const QString& Path);
// Deletes Root + "/" + SubPath (Root alone for an empty SubPath): everything below it and,
// when RootIncluded or SubPath is not empty, the folder itself. Links are removed, never
// followed; mounts below are not entered; a refused folder (DeleteTreeRefusal) is left whole.
// Counts what went and what failed; returns the first error's errno or 0. A missing folder is
// nothing to do.
int DeleteDirTree(const QString& Root, const QString& SubPath, bool RootIncluded, int& ErrorCount,
    int& FileCount, int& DirCount);

// ---- The file list's rules ----

// What the list compares of an entry.
struct TShellItemKeys {
    bool Folder = false;
    QString Name;
    qint64 Size = 0;
    QString Type;
    qint64 Modified = 0;  // milliseconds since the epoch
};
// The comparison of the columns 0 Name, 1 Size, 2 Type, 3 Modified (<0, 0, >0): names ignoring
// case (then exactly); size, type and time with the name deciding ties. Kinds are not looked at.
int CompareColumn(const TShellItemKeys& A, const TShellItemKeys& B, int Col);
// The list's order: folders before files, each kind ordered by column Col; Reverse negates
// the whole comparison, so folders then come last.
bool ShellItemLess(const TShellItemKeys& A, const TShellItemKeys& B, int Col, bool Reverse);

// A header click: the current column toggles Reverse; another column becomes current with
// Reverse off.
struct TSortState {
    int Col = 0;
    bool Reverse = false;
};
TSortState SortAfterHeaderClick(TSortState State, int Clicked);

// The fallback columns: "Name" 32, "Size" 15 (right-aligned), "Type" 15, "Modified" 18, in
// units of the width of "X".
constexpr int FallbackColumnWidths[4] = {32, 15, 15, 18};
// The widths in "X" units: a stored width above 0 wins, else the fallback. A folder that is
// no file-system folder shows only the name column.
QList<int> ListColumnWidths(const QList<int>& Stored, bool FileSystemFolder);
// The browser's list after a resize: (list width in "X" units - 48), 12, 15, 17.
QList<int> BrowserColumnWidths(int ListWidthX);

// ---- Keys ----

enum class TShellDirKey { None, Refresh, Hint, Computer, MyFiles, Home, New, Desktop, Up, Network };
// F5 without modifiers refreshes, F11 shows the hint; with Ctrl, C D H N T U W press
// Computer, Documents, Home, New folder, Desktop, Up and Network.
TShellDirKey ShellDirKeyCommand(int Key, Qt::KeyboardModifiers Modifiers);

// ---- The file list ----

// One folder's entries as the list keeps them: read once, with the keys it sorts by.
struct TShellListEntry {
    TShellItemKeys Keys;  // Name escaped (\xHH) when Usable is false
    bool Usable = true;  // the name is valid UTF-8: it can be chosen and opened
    bool Hidden = false;  // the name starts with "."
    // The places of the name and the type among those of the folder, in the order
    // CompareColumn gives them: a sort compares numbers, not texts.
    int NameRank = 0;
    int TypeRank = 0;
};

// Reads Folder's entries (through the platform's one-pass listing) into records: the type
// text from the extension ("TXT File", FolderText for folders), equal types sharing one text,
// and the ranks set. Answers 0 or the errno of the read; Cancel is asked between entries.
int ReadShellListEntries(const QString& Folder, const QString& FolderText, const QString& FileText,
    std::vector<TShellListEntry>& Entries, const std::atomic<bool>* Cancel = nullptr);
// Sets NameRank and TypeRank of Entries.
void RankShellListEntries(std::vector<TShellListEntry>& Entries);
// The rows shown of Entries (ranked), in the list's order: hidden entries only with
// ShowHidden, folders only with ShowFolders, in the order of ShellItemLess.
std::vector<int> ShellListRows(const std::vector<TShellListEntry>& Entries, bool ShowFolders,
    bool ShowHidden, TSortState Sort);

// The entries of one folder, read on a worker thread in one pass and kept as a flat array;
// the model is reset once when they arrive and again when the folder changes on disk. Sorting
// reorders an index over the array.
class TShellListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TShellListModel(QObject* Parent = nullptr);
    ~TShellListModel() override;

    // Reads Folder anew (an empty text lists nothing); Loaded() is false until it is read.
    void SetFolder(const QString& Folder);
    QString Folder() const { return FFolder; }
    bool Loaded() const { return FLoaded; }
    void SetShowFolders(bool Value);
    bool ShowFolders() const { return FShowFolders; }
    void SetShowHidden(bool Value);
    void SetRenameAllowed(bool Value) { FRenameAllowed = Value; }
    void SetSort(TSortState Sort);
    TSortState Sort() const { return FSort; }

    // The entry of a row; nullptr outside the rows.
    const TShellListEntry* EntryAt(int Row) const;
    // The path of a row's entry; empty for a name that is not valid UTF-8.
    QString PathAt(int Row) const;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

Q_SIGNALS:
    // The folder's entries are all there (after SetFolder, not after later re-reads).
    void FolderLoaded();

private:
    struct TReader;
    struct TListing;
    void StartReading();
    void StopReading();
    void Arrived(quint64 Generation, TListing& Listing);
    void Rebuild();

    QString FFolder;
    std::vector<TShellListEntry> FEntries;
    std::vector<int> FRows;
    TSortState FSort;
    bool FShowFolders = false;
    bool FShowHidden = false;
    bool FRenameAllowed = false;
    bool FLoaded = false;
    bool FRereadPending = false;  // the folder changed while it was read
    quint64 FGeneration = 0;
    std::unique_ptr<TReader> FReader;
    QFileSystemWatcher* FWatcher;
    QTimer* FReread;
};

// The report list of one folder's entries, sorted folders first by a clicked column; the
// widths are kept in units of the width of "X" in the form's font.
class TShellListView : public QTreeView {
    Q_OBJECT
public:
    explicit TShellListView(QWidget* Parent = nullptr);

    // Lists Folder (the sort goes back to name order, folders first).
    void SetRoot(const QString& Folder);
    QString Root() const { return FRoot; }
    void SetShowFolders(bool Value);
    void SetShowHidden(bool Value);
    // Renaming in place (F2, or a click on the selected item).
    void SetRenameAllowed(bool Value);
    void Refresh();

    TSortState Sort() const { return FModel->Sort(); }
    void HeaderClicked(int Column);

    // Widths in "X" units, first column first (0 = the fallback).
    void SetColWidths(const QList<int>& Widths);
    // The list's width in "X" units.
    int GetWidth() const;
    int XWidth() const;

    // The entries shown, in order (names); for tests and the benchmark.
    QStringList ShownNames() const;
    // Loaded and sorted: the folder's entries are all there.
    bool Loaded() const { return FModel->Loaded(); }
    TShellListModel* ListModel() const { return FModel; }
    // Empty for an entry whose name is not valid UTF-8.
    QString PathAt(const QModelIndex& Index) const;
    bool IsFolderAt(const QModelIndex& Index) const;

Q_SIGNALS:
    // An entry was opened (double click or Return).
    void EntryActivated(const QString& Path, bool Folder);
    void RootLoaded();

private:
    void ApplySort();
    void ApplyWidths();

    TShellListModel* FModel;
    QString FRoot;
    QList<int> FWidths;
};

// ---- The folder tree ----

// Folders only, filled when a node opens. The top-level nodes are the root folders.
class TShellTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TShellTree(QWidget* Parent = nullptr);

    void SetRoots(const QStringList& Folders);
    QStringList Roots() const { return FRoots; }
    void SetShowHidden(bool Value);
    // Selects Path under the root that holds it, opening the nodes on the way; false when no
    // root holds it or a folder on the way is missing.
    bool SetSelectedPath(const QString& Path);
    QString SelectedPath() const;
    bool SelectedIsRoot() const;
    // Fills the node's children again.
    void RefreshNode(QTreeWidgetItem* Item);
    void RefreshSelected();
    static QString ItemPath(const QTreeWidgetItem* Item);

protected:
    void focusInEvent(QFocusEvent* Event) override;

private:
    QTreeWidgetItem* MakeItem(const QString& Path, const QString& Name);
    void Fill(QTreeWidgetItem* Item);

    QStringList FRoots;
    bool FShowHidden = false;
};

// ---- The dialog ----

class TShellDirDialog : public QDialog {
    Q_OBJECT
public:
    explicit TShellDirDialog(QWidget* Parent = nullptr);
    ~TShellDirDialog() override;

    // Shows the browser modally; true when confirmed, and Dir is then the chosen folder with
    // a trailing "/". ZipAsFiles has no meaning on Linux (no archive is a folder here).
    bool Execute(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
        const QString& HomeDir, QString& Dir);
    // Execute's steps before the modal loop, for tests that show the form themselves.
    void Prepare(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
        const QString& HomeDir, const QString& Dir);
    // The chosen folder with a trailing "/".
    QString SelectedDir() const;

    void LoadFromIni(const QString& IniName, const QString& Section);
    void SaveToIni();
    void ResetPosition();

    void ChangeDir(const QString& Folder);
    void ShowFileView(bool Show);
    void SetRoot(TShellRoot Root, const QString& Path = QString());
    TShellRoot Root() const { return FRoot; }
    QStringList History() const { return FDirList; }

    // The commands of the buttons and keys.
    void spbUpClick();
    void spbHomeClick();
    void spbNewClick();
    void itmDeleteClick();
    void itmUpdateClick();
    void btbOKClick();

public Q_SLOTS:
    void done(int Result) override;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    QAbstractButton* RootButton(TRootButton Button) const;
    void PressButton(TRootButton Button);
    void TreeChanged();
    void UpdateOk();
    void FormResize();
    void FillCombo();
    bool RunCommand(TShellDirKey Command);
    void FocusTree();

    QWidget* FPanelLeft;
    QWidget* FPanelRight;
    QSplitter* FSplitter;
    TShellTree* FTree;
    TShellListView* FList;
    QToolButton* FDesktop;
    QToolButton* FMyFiles;
    QToolButton* FComputer;
    QToolButton* FNetwork;
    QComboBox* FCombo;
    QToolButton* FHome;
    QToolButton* FUp;
    QToolButton* FNew;
    QCheckBox* FFiles;
    QLabel* FVolHint;
    QPushButton* FOk;
    QPushButton* FCancel;
    QMenu* FPopup;

    QString FDefaultDir;
    QString FIniName;
    QString FIniSection;
    QStringList FDirList;
    TShellRoot FRoot = TShellRoot::MyComputer;
    bool FFileViewAllowed = false;
    bool FUpdating = false;
};

// Remembers the INI file and section the browser keeps its history and layout in; takes
// effect when the form is made (the first ShowShellDirDialog).
void SetShellDirIni(const QString& IniName, const QString& Section);
// Makes the form on the first call (and loads its section), then runs Execute. The form is
// kept until the program ends.
bool ShowShellDirDialog(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
    const QString& HomeDir, QString& Dir);
bool ShowShellDirDialog(
    const QString& ATitle, bool Hidden, bool FileView, const QString& HomeDir, QString& Dir);
// The kept form, or nullptr before the first call; FreeShellDirDialog ends it (and forgets
// the INI names), as the program's end does.
TShellDirDialog* ShellDirDialogInstance();
void FreeShellDirDialog();
