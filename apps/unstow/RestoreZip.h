#pragma once

// The zip page of Unstow without its window: the listing of one archive or of one archive
// name per folder of a backup tree into the page's list (TFileTransferList), the newest
// version of each file per folder, the folder tree with its tri-state marks, the rows of the
// file list with their order, the selection count, and the restore of the selected entries.
// The window (RestoreMainZip.cpp) shows the two models below and wires the hooks to its
// dialogs.
//
// Names from archives are display texts and keys only: every entry becomes a path under the
// restore target through the zip reader's cleaning (TPkHeader::Name) and ZipEntryDestination,
// which refuses what would leave the target.

#include "apps/unstow/SvFileList.h"

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TPasswordCandidates;
class TPkHeader;
class TZipRead;

// The archives are read with this buffer.
constexpr int ZipListBufSize = 0x400000;
// Above this many folders the captions go without counts and only leaf folders toggle.
constexpr int ZipCountsMaxFolders = 5000;

// ---- Listing ----

// What a listing asks of its window. Every hook may be empty.
struct TZipListHooks {
    std::function<void(const QString&)> Status;  // first line of the status window
    std::function<void(const QString&)> Info;  // second line
    // Asked between steps (the window processes its events there); True: Cancel was pressed.
    std::function<bool()> Cancelled;
    // Asks for the password of an archive whose names did not decrypt: Prompt is filled in;
    // True with Password typed, False for Cancel.
    std::function<bool(const QString& Prompt, QString& Password)> AskPassword;
};

// The key mode and password the archives of one listing are read with; the password comes
// from the window (its password of the run) and is asked again after a wrong one.
class TZipListing {
public:
    TZipListing(TFileTransferList& List, std::unique_ptr<TPasswordCandidates>& Password,
        int KeyMode, const TZipListHooks& Hooks);

    // One archive: its head, its archive entry, then per folder (in the order the folder
    // first appears) the folder entry and its files in directory order; folders stored
    // without files follow as ftEmpty.
    void ReadZipArchive(const QString& Folder, const QString& Name);
    // The archives matching Pattern in Root/Sub and its subfolders (links not followed),
    // with the files of each archive's root only.
    void ListZipArchives(const QString& Root, const QString& Pattern, const QString& Sub = {});

    int FileCount = 0;
    // Archives that could not be read, one message each (they contribute nothing).
    QStringList Errors;
    bool Stopped() const { return FStopped; }

private:
    bool Cancelled();
    // The archive's directory entry by entry to Visit, the password asked again after a
    // wrong one; False (with the error recorded) when the archive cannot be opened or read or
    // no right password is given. Undo is called after every failed reading, to take back
    // what Visit added.
    bool ScanArchive(const QString& Path, const QString& Name,
        const std::function<void(int Index, const TPkHeader& Entry)>& Visit,
        const std::function<void()>& Undo);

    TFileTransferList& FList;
    std::unique_ptr<TPasswordCandidates>& FPassword;
    int FKeyMode = 0;
    TZipListHooks FHooks;
    bool FStopped = false;
};

// The wildcard of "Zip archives per directory": ".zip" added to a name without extension.
QString ZipArchivePattern(const QString& Pattern);

enum TZipCheck { zcReady = 1, zcPasswordRefused = 2, zcNotFound = 3 };

// The archive a listing starts with: Folder/Name itself, or per directory the first archive
// matching Name in Folder or below it. Empty when there is none.
QString FindZipArchive(const QString& Folder, const QString& Name, bool DirMode);

// Per folder entry: every file entry after it (up to the next folder entry) is deselected,
// then the newest of each name (the first one of equal times) selected again. Names compare
// exactly.
void MarkLatestVersions(TFileTransferList& List);

// The nearest archive entry (ftZipName) before Index, -1 when there is none.
int ZipArchiveOf(const TFileTransferList& List, int Index);

// "No files selected!", else "1 file selected" / "%u files selected", then " (" + size + ")".
QString ZipSelectionText(int Count, qint64 Size);

// ---- The folder tree ----

// State of a folder's mark.
enum TZipMark { zmNone = 0, zmAll = 1, zmSome = 2 };

// One folder node. Its name is kept as it is: captions are made from it, never read back.
struct TZipNode {
    QString Name;
    QString Path;  // relative to the listing's root folder; empty for the root node
    int Parent = -1;
    int Row = 0;  // position among its parent's children
    std::vector<int> Children;
    int Data = 0;  // index of the folder entry + 1; 0: a folder without entry of its own
    int Mark = zmAll;
    int Own = 0;  // files of its own
    int Sub = 0;  // files in its subfolders
};

class TZipTree {
public:
    // Builds the nodes from the folder entries of List (ftEmpty ones with EmptyDirs). Live is
    // called now and then (the window processes its events there).
    void Build(
        const TFileTransferList& List, bool EmptyDirs, const std::function<void()>& Live = {});
    void Clear();

    const TZipNode& Node(int N) const { return FNodes[size_t(N)]; }
    int NodeCount() const { return int(FNodes.size()); }
    const std::vector<int>& TopLevel() const { return FTopLevel; }
    int RootNode() const { return FRootNode; }
    bool ShowCounts() const { return FShowCounts; }
    bool EmptyDirs() const { return FEmptyDirs; }
    const QString& RootDir() const { return FRootDir; }
    // Name, then " (own+sub)" for a node with subfolders or " (own)" for a leaf when the
    // counts are shown.
    QString Caption(int N) const;
    // The node of a folder path relative to the root folder, -1 when there is none.
    int NodeOfPath(const QString& Path) const { return FByPath.value(Path, -1); }

    // The entries that are the files of node N's folder, in list order.
    std::vector<int> FolderFiles(int N) const;
    // zmAll when every file of the folder entry Data is selected (also when it has none),
    // zmSome when some are, zmNone when none are.
    int FolderFilesState(int Data) const;
    void SetFolderFiles(int Data, bool Value);

    // The rules of the marks. Each returns the nodes whose mark changed through Changed.
    // File entry Entry of node N's folder flipped.
    void ToggleFileSelection(int N, int Entry);
    // False when the node may not be toggled (too many folders and it has subfolders).
    bool ToggleFolderSelection(int N);
    void UpdateParentState(int N);
    void SetSubtree(int N, bool Value);
    void SelectAll(bool Value);

    // The list the tree was built from, whose selection flags the rules change.
    TFileTransferList* List = nullptr;
    // Nodes whose mark changed since the last call of TakeChanged.
    std::vector<int> TakeChanged();

private:
    int AddFolderNode(const QString& Path);
    int AddChild(int Parent, const QString& Name, const QString& Path);
    void SetMark(int N, int Mark);
    void SumSubCounts();
    struct TFolderCount {
        int Files = 0;
        int Selected = 0;
    };
    // The file entries of folder entry Data (none for Data 0) and how many are selected.
    TFolderCount CountFolderFiles(int Data) const;
    // Visit(Entry) for each file entry of folder entry Data, in list order, until it
    // returns False.
    template<typename TVisit> void ForFolderFiles(int Data, TVisit&& Visit) const;
    void SetFolderFlag(int N, bool Value);

    std::vector<TZipNode> FNodes;
    std::vector<int> FTopLevel;
    QHash<QString, int> FByPath;  // below the root node
    std::vector<int> FChanged;
    int FRootNode = -1;
    bool FShowCounts = false;
    bool FEmptyDirs = false;
    QString FRootDir;
};

// ---- The file list ----

// The rows of the folder shown: UFileIndex in list order, FileIndex in the order shown.
class TZipRows {
public:
    void Show(std::vector<int> Entries);
    // Column 0 by name (ignoring case), 1 by time (oldest first), 2 by size (smallest
    // first); Reverse turns it round.
    void Sort(const TFileTransferList& List, int Column, bool Reverse);
    // A header click: the same column flips the order, another one sorts
    // ascending.
    void ColumnClick(const TFileTransferList& List, int Column);

    TIndexArray UFileIndex;
    TIndexArray FileIndex;
    int FColumn = 0;
    bool FReverse = false;
};

// The folder tree as a Qt model: one column, the caption as display text, the mark as check
// state (PartiallyChecked for some). Setting the check state toggles the folder through the
// tree's rules; OnRefused is told when that is not possible.
class TZipTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int NameRole = Qt::UserRole + 1;  // the folder's own name
    static constexpr int NodeRole = Qt::UserRole + 2;  // the node number

    explicit TZipTreeModel(TZipTree& Tree, QObject* Parent = nullptr);
    // After Tree was built or cleared.
    void Reset();
    // After marks changed: the nodes the tree reports are repainted.
    void MarksChanged();
    QModelIndex IndexOfNode(int N) const;
    int NodeOf(const QModelIndex& Index) const;

    QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override;
    QModelIndex parent(const QModelIndex& Child) const override;
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    std::function<void(int Node)> OnRefused;
    // Called after a toggle (the selection count changes).
    std::function<void()> OnToggled;

private:
    TZipTree& FTree;
};

// The files of the folder shown: "Name", "Date", "Size"; the check state is the entry's
// selection; the tool tip says where the file goes.
class TZipFileModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int EntryRole = Qt::UserRole + 1;  // index of the entry in the list
    static constexpr int StateImageRole = Qt::UserRole + 2;  // 0..11 as the row's image

    TZipFileModel(TZipTree& Tree, TZipRows& Rows, QObject* Parent = nullptr);
    // Shows the files of node N (-1: none).
    void ShowFolder(int N);
    int Folder() const { return FNode; }
    void Reset();
    void RowsChanged();

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    // The restore folder as the window shows it (for the hint).
    std::function<QString()> TargetText;
    std::function<void()> OnToggled;

private:
    TZipTree& FTree;
    TZipRows& FRows;
    int FNode = -1;
};

// The image number of a row: 2 link, 10 folder, otherwise 8 encrypted and compressed, 6
// encrypted, 4 compressed, 0; plus 1 when selected.
int ZipRowImage(const TFileTransferFields& Info);
// The "Date" text of an entry ("???" when it cannot be shown).
QString ZipDateText(TDateTime Time);

// ---- Restore ----

// What the restore of the zip page asks of its window.
struct TZipRestoreHooks {
    // Before each entry: waits while paused; False when the run was stopped.
    std::function<bool()> Continue;
    // Whether the run was stopped (asked after an entry that did not restore).
    std::function<bool()> Stopped;
    // Whether Dest may be written by an entry of this time (seconds since 1970): 0 yes, else
    // the reason it is kept (RestoreLeftAlone, RestoreWriteProtected).
    std::function<int(const QString& Dest, qint64 SourceTime)> CheckOverwrite;
    // Asks for a password with Prompt: mrOk (Password typed), mrYes (Skip) or mrCancel.
    std::function<int(const QString& Prompt, QString& Password)> AskPassword;
    // The file being restored and the count so far.
    std::function<void(const QString& Name)> ShowFile;
    std::function<void(int Restored)> ShowCount;
    // An archive was opened (progress, pause and stop reach it through the window's reader).
    std::function<void(TZipRead& Zip)> Opened;
    bool ResetArchiveBit = false;
    bool EmptyDirs = true;
};

struct TZipRestoreResult {
    int Restored = 0;
    int Errors = 0;
    int Kept = 0;  // existing files the overwrite rule kept
    int NotRestored = 0;  // left out by Cancel or a stop, each named
    bool Ended = false;  // Cancel, a stop, or an archive that could not be read
};

// The key mode an encrypted entry is read with: its own AES strength (1 to 3), else KeyMode,
// the one of the listing.
int EntryKeyMode(const TPkHeader& Entry, int KeyMode);

// Restores the selected entries of List under Target: the archive of each ftZipName entry
// is opened into Zip (the window's reader, so that Stop and Pause reach it) and closed at the
// end; a refused or failing entry is logged, counted and listed and the others go on; an
// archive that cannot be opened or read ends the run the same way.
TZipRestoreResult RestoreZipEntries(const TFileTransferList& List, const QString& Target,
    std::unique_ptr<TZipRead>& Zip, std::unique_ptr<TPasswordCandidates>& Password, int KeyMode,
    const TZipRestoreHooks& Hooks, QStringList& Log, QStringList& ErrorList);

// "No files copied", "1 file copied", "%u files copied".
QString ZipCopiedText(int Count);
