#pragma once

// Whole-tree file operations that must never follow symbolic links: removing a tree, listing
// a folder as it is, renaming without replacing. Every routine returns 0 or the errno of the
// first failure; none throws.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <vector>

namespace platform {

// Renames From to To only when To does not exist (EEXIST otherwise, decided atomically by
// the kernel). Across file systems the result is EXDEV. Where the file system lacks that flag,
// a file gets its second name first (a link, which never replaces) and then loses the first;
// a folder there gives EINVAL.
int renameNoReplace(const QString& from, const QString& to);

// What removeTree did.
struct TreeRemoval {
    struct Failure {
        QString path;  // as removeTree was given it, names not valid UTF-8 escaped (\xFF)
        int error = 0;
    };
    static constexpr int MaxReported = 100;

    int files = 0;  // files, links and other entries that are no folders
    int folders = 0;
    int errors = 0;  // every failure counts, also those past MaxReported
    QList<Failure> failures;  // the first MaxReported failures, in the order met
};

struct TreeRemovalOptions {
    // False: Path is emptied and stays, with the mode it had.
    bool removeRoot = true;
    // True: "/", the home folder and every folder above it are refused with EPERM, a mount
    // root with EBUSY (see checkRemovable), before anything is touched.
    bool refuseProtected = false;
};

// The one tree remover of the suite. Removes Path: a file or a symbolic link is unlinked (a
// link's target stays as it is; without removeRoot it is left alone); a folder is emptied and
// removed. Every step works relative to an open folder and never follows a link, so nothing
// outside the tree is touched even when a folder is swapped for a link meanwhile. A file
// system mounted below Path is not entered (it stays, one failure with EBUSY). A folder that
// lacks the owner's write or search permission gets it, so that its entries can go; a folder
// that stays (an entry could not go, or the root is kept) gets its mode back. Whatever can be
// removed is removed. A trailing "/" on Path is ignored, so that "link/" removes the link.
// Returns 0, ENOENT when Path does not exist (no failure counted), the refusal, or the errno
// of the first failure.
int removeTree(const QString& path, const TreeRemovalOptions& options, TreeRemoval& result);
// The same with the default options, the counts dropped.
int removeTree(const QString& path);

// Whether Path may be removed or moved away as a whole: 0, EINVAL for an empty path, ENOENT
// when its parent folder does not exist, EPERM for "/", the home folder ($HOME, as given and
// resolved) and the folders above it, also under another name (a bind mount), EBUSY for the
// root of a mount. Resolved is the path
// acted on: the parent folder resolved, the last element not followed when it is a link ("."
// and ".." are resolved as the system would).
int checkRemovable(const QString& path, QString& resolved);

// True when Path (not followed when it is a link) is the root of a mount.
bool isMountRoot(const QString& path);

// What listFolder does with a name whose bytes are not valid UTF-8 (isUtf8Name).
enum class StrayNames {
    SetApart,  // not in Names, but in Unusable, escaped (escapedName), for the caller to report
    Carried,  // in Names as carriedName gives it: it names the very file
};

// The names in Folder besides "." and "..", unsorted. A name whose bytes are not valid UTF-8
// has no plain text form: it is set apart or carried as Stray says, never replaced by another
// name. With FoldersOnly both hold only folders and links to folders.
int listFolder(const QString& folder, QStringList& names, QStringList& unusable,
    bool foldersOnly = false, StrayNames stray = StrayNames::SetApart);

// One entry of a folder as readFolderEntries gives it.
struct FolderEntry {
    QString name;  // escaped (\xHH) when the bytes are not valid UTF-8
    bool usable = true;  // the name is valid UTF-8: the text names the file
    QString carried;  // the name as carriedName gives it: it names the file also then
    bool folder = false;  // a folder or a link to one
    bool link = false;
    qint64 size = 0;  // of the file, or of a link's target
    qint64 modifiedMs = 0;  // milliseconds since the epoch
    bool status = true;  // size and modifiedMs were read
};
// Every entry of Folder besides "." and "..", unsorted, each with its status read once (a
// link followed; a broken link as the link itself), in one pass over the folder: the folder
// read in large blocks, one statx per entry. Cancel, when given, is asked between entries; a
// cancelled read answers ECANCELED. An entry that vanished meanwhile is left out. Without
// fileStatus an entry that the folder itself tells is a plain file is not looked at (status
// false): a caller that shows a few of many files reads theirs when it shows them.
int readFolderEntries(const QString& folder, std::vector<FolderEntry>& entries,
    const std::atomic<bool>* cancel = nullptr, bool fileStatus = true);

// Creates the folder Path with Mode (less the umask); EEXIST when it exists.
int makeFolder(const QString& path, quint32 mode);

// Creates a new, empty folder "<parent>/<prefix>XXXXXX" with mode 0700.
int createTempFolder(const QString& parent, const QString& prefix, QString& path);

// Creates the symbolic link LinkPath holding Target as it is given.
int makeSymLink(const QString& target, const QString& linkPath);

}  // namespace platform

namespace platform {

// Moves Path (not followed when it is a link) into the freedesktop Trash: the home trash
// ($XDG_DATA_HOME/Trash) when Path is on the same file system, else the trash at the top of
// Path's mount (.Trash/<uid> when the administrator made one, else .Trash-<uid>). The entry's
// .trashinfo names the original path URL-escaped, as the Trash's readers expect. TrashedPath
// is where the file went.
int moveToTrash(const QString& path, QString& trashedPath);

}  // namespace platform
