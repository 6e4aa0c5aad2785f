#pragma once

// The folder tree of Unstow's directory page: the file system from "/", the home folder and
// the mounted volumes, folders (hidden ones too) loaded when a node is opened, and, when
// switched on, zip archives shown as folders holding the folders of the archive (read with
// the engine's zip reader). Names compare exactly; names from an archive are display only.

#include <QAbstractItemModel>
#include <QList>
#include <QHash>
#include <QString>
#include <QStringList>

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
QString NearestFolder(const QString& Path, const QString& Home,
    const std::function<bool(const QString&)>& Exists);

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
