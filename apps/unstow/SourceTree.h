#pragma once

// The folder tree of Unstow's directory page: the file system from "/", the home folder and
// the mounted volumes, folders (hidden ones too) loaded when a node is opened, and, when
// switched on, zip archives shown as folders holding the folders of the archive (read with
// the engine's zip reader). Names compare exactly; names from an archive are display only.

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The roots: "/", Home and the mount points of block devices (each once, in that order).
QStringList SourceTreeRoots(const QString& Home, const QStringList& MountPoints);
// The folders of an archive's directory (the folder entries and every folder part of an
// entry's name), for Entries as cleaned names (folders with or without their trailing "/").
QStringList ZipFolderSet(const QStringList& Entries, const QList<bool>& IsDir);
// The immediate subfolders of Inner ("" the archive's root) among Folders, sorted.
QStringList ZipSubfolders(const QStringList& Folders, const QString& Inner);
// The nearest folder of Path that Exists answers for (Path itself, then its parents); Home
// when Path is no full path or nothing of it exists.
QString NearestFolder(
    const QString& Path, const QString& Home, const std::function<bool(const QString&)>& Exists);

class TSourceTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int PathRole = Qt::UserRole + 1;

    explicit TSourceTreeModel(const QStringList& Roots, QObject* Parent = nullptr);
    ~TSourceTreeModel() override;

    // Zip archives as folders (true) or left out (false); reloads the loaded folders.
    void SetShowZip(bool Value);
    bool ShowZip() const { return FShowZip; }
    // Forgets what was loaded below Index (everything for an invalid index).
    void Refresh(const QModelIndex& Index = {});
    QString PathOf(const QModelIndex& Index) const;
    // The node of Path, its folders loaded on the way; invalid when no node names it.
    QModelIndex IndexOf(const QString& Path);

    QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override;
    QModelIndex parent(const QModelIndex& Index) const override;
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    bool hasChildren(const QModelIndex& Parent = {}) const override;
    bool canFetchMore(const QModelIndex& Parent) const override;
    void fetchMore(const QModelIndex& Parent) override;

private:
    struct TNode {
        QString Name;
        QString Path;
        TNode* Parent = nullptr;
        std::vector<std::unique_ptr<TNode>> Children;
        bool Loaded = false;
        bool IsZip = false;  // an archive shown as a folder
        QString Archive;  // in an archive: its path, and the folder inside it
        QString Inner;
    };
    TNode* NodeOf(const QModelIndex& Index) const;
    QModelIndex IndexOfNode(TNode* Node) const;
    void Load(TNode* Node);
    const QStringList& ZipFolders(const QString& Archive);

    std::vector<std::unique_ptr<TNode>> FRoots;
    bool FShowZip = false;
    QHash<QString, QStringList> FZipCache;
};

// One file of the directory page's file list.
struct TShellFile {
    QString Name;  // names the file also when its bytes are no text (platform::carriedName)
    qint64 Size = 0;
    qint64 Modified = 0;  // seconds since 1970
    bool Known = true;  // Size and Modified read (a listing by names leaves them to the list)
};

// The files the directory page lists for Folder: its plain files, hidden ones too, sorted by
// name ignoring case and then exactly; zip archives only when ZipAsFiles. Stopped, asked
// between entries, ends the listing early. Without Status the files the folder tells are
// plain files are not looked at (Known false): the list reads the few it shows.
QList<TShellFile> ListFolderFiles(const QString& Folder, bool ZipAsFiles,
    const std::function<bool()>& Stopped = {}, bool Status = true);
// The files of folder Inner ("" its root) of the zip archive Archive, by their cleaned names
// (display only), sorted the same way; nothing when the archive cannot be read.
QList<TShellFile> ListZipFolderFiles(
    const QString& Archive, const QString& Inner, const std::function<bool()>& Stopped = {});

// The file list as a table: name, size and modification time. Folders of many thousands of
// files are listed on a worker thread (Load) while the window stays responsive.
class TShellFileModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Lists what the list is to show; asked on the worker, Stopped between entries.
    using TLister = std::function<QList<TShellFile>(const std::function<bool()>& Stopped)>;

    explicit TShellFileModel(QObject* Parent = nullptr);
    ~TShellFileModel() override;

    // Runs Lister for Folder on a worker and waits for it with the window live. Asked again
    // meanwhile (by a handler that ran during the wait), the running listing is dropped and
    // the newest one is shown instead; every call returns with the newest one shown, or at
    // once when it was asked during a wait of its own.
    void Load(const QString& Folder, const TLister& Lister);
    bool Loading() const { return FLoading; }
    const QString& Folder() const { return FFolder; }
    // Every file with its size and time (read now where the listing left them out).
    const QList<TShellFile>& Files() const;
    QString NameAt(int Row) const;
    // The row of Name, -1 when not listed; names compare exactly.
    int RowOf(const QString& Name) const { return FRows.value(Name, -1); }

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    // By name (ignoring case, then exactly), size, time or type; a new listing keeps the
    // order chosen last. The view's selection follows its rows.
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;
    // The type shown for Name: the description of its kind by its extension.
    QString TypeOf(const QString& Name) const;

Q_SIGNALS:
    // The rows of a new listing are in (after a reset of the model).
    void Loaded();

private:
    void SetFiles(const QString& Folder, QList<TShellFile> Files);
    void SortFiles();
    // Reads the size and time of the file of Row where the listing left them out.
    void Complete(int Row) const;

    int FSortColumn = 0;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    mutable QHash<QString, QString> FTypes;  // by extension
    mutable QList<TShellFile> FFiles;
    QHash<QString, int> FRows;
    QString FFolder;
    bool FLoading = false;
    // The newest listing asked for; a running one that is no longer it is dropped.
    QString FWantFolder;
    TLister FWantLister;
    int FGeneration = 0;
    std::shared_ptr<std::atomic<bool>> FStop;
};
