#pragma once

// The mounted file systems as the kernel lists them (/proc/self/mountinfo), and the mount that
// holds a path. Drive kinds, USB detection and volume labels start from here.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace platform {

struct MountInfo {
    int mountId = -1;
    int parentId = -1;
    unsigned major = 0;  // st_dev of files on it; 0 for anonymous devices (btrfs, overlay, tmpfs)
    unsigned minor = 0;
    QString root;  // the folder of the file system mounted here ("/" or a bind's source)
    QString mountPoint;
    QString mountOptions;
    QString fsType;  // "ext4", "vfat", "tmpfs", "fuse.sshfs" ...
    QString source;  // "/dev/sdb1", "tmpfs", "server:/export" ...
    QString superOptions;
};

// Parses the text of a mountinfo file; malformed lines are skipped. Octal escapes of the
// kernel (\040 for a blank, \011, \012, \134) are undone.
QList<MountInfo> parseMountInfo(const QByteArray& text);

// The mounts of this process; empty when /proc is not there.
QList<MountInfo> readMounts();

// The mount holding CanonicalPath (absolute, no "..", no symbolic links): the longest mount
// point that is the path or one of its parent folders; of several mounts on the same point the
// last one listed, which hides the others.
std::optional<MountInfo> findMount(const QList<MountInfo>& mounts, const QString& canonicalPath);

// The mount holding an existing Path (resolved first); nothing when the path does not exist.
std::optional<MountInfo> mountOf(const QString& path);

}  // namespace platform
