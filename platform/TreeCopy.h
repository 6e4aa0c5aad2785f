#pragma once

// Copying a whole tree so that the copy can stand in for the original (a move across file
// systems deletes the original afterwards), and checking that it does.
//
// The copy keeps what the file system holds for each entry: the data, the permission bits,
// the access and write times (also of folders and links), symbolic links as links, named
// pipes, the "user." extended attributes and the access control lists, and the owner when we
// may set it (as root). Names are taken as bytes, so a name that is not valid UTF-8 is copied
// under its own name. Links are never followed and no other mount is entered: a mount below
// the source fails the copy (EBUSY), as do devices and sockets (EOPNOTSUPP). Nothing that the
// target cannot hold is dropped: an attribute the target refuses fails the copy.
// Every routine returns 0 or the errno of the first failure; none throws.

#include <QString>
#include <QtGlobal>

namespace platform {

struct TreeCopyStats {
    qint64 files = 0;  // files, links and pipes
    qint64 folders = 0;
    qint64 bytes = 0;
};

// Copies the entry Source (a folder, a file, a link) to Target, which must not exist
// (EEXIST) and has the same last name (EINVAL otherwise). On failure FailedPath names the entry that failed and the partial copy stays for
// the caller to remove (it lies entirely below Target).
int copyTree(
    const QString& source, const QString& target, TreeCopyStats& stats, QString& failedPath);

// Whether Target holds everything Source holds, as copyTree copies it: the same kinds, data,
// permission bits, write times, link contents and user attributes for every entry of Source
// (Target may hold more). 0 when it does; EIO with Difference naming the first entry that
// differs; another errno when a side cannot be read.
int compareTrees(const QString& source, const QString& target, QString& difference);

// Makes everything written to the file system that holds Path durable (syncfs).
int syncFileSystem(const QString& path);

// Whether A and B lie on the same file system (device numbers of the entries themselves).
int sameFileSystem(const QString& a, const QString& b, bool& same);

}  // namespace platform
