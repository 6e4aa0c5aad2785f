#pragma once

// Whole-tree file operations that must never follow symbolic links: removing a tree, listing
// a folder as it is, renaming without replacing. Every routine returns 0 or the errno of the
// first failure; none throws.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace platform {

// Renames From to To only when To does not exist (EEXIST otherwise, decided atomically by
// the kernel). Across file systems the result is EXDEV.
int renameNoReplace(const QString& from, const QString& to);

// Removes Path. A file or a symbolic link is unlinked (a link's target stays as it is). A
// folder is emptied and removed without following any link inside it and without entering a
// file system mounted below it (that mount is left alone and the result is EBUSY). Whatever
// can be removed is removed; the result is the first failure. A trailing "/" on Path is
// ignored, so that "link/" removes the link, not what it points to.
int removeTree(const QString& path);

// True when Path (not followed when it is a link) is the root of a mount.
bool isMountRoot(const QString& path);

// The names in Folder besides "." and "..", unsorted.
int listFolder(const QString& folder, QStringList& names);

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
