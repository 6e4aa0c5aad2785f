#pragma once

// Which bus a drive hangs on, for the rule that keeps a program's settings beside it when it
// runs from a USB drive; drive kinds, path kinds and volume labels.

#include "platform/BlockDevices.h"
#include "platform/Mounts.h"

#include <QList>
#include <QString>

#include <optional>

constexpr int BusTypeUnknown = 0;
constexpr int BusTypeUsb = 7;

// The part of the storage device descriptor the suite reads. On Linux only USB is told apart:
// every other bus reads as BusTypeUnknown.
struct TStorageDeviceDescriptor {
    int BusType = BusTypeUnknown;
};

// Fills Descriptor for the block device holding Path. Descriptor is cleared first; False when
// Path has no block device that can be asked (no such path, tmpfs, proc, a network share).
bool QueryStorageDescriptor(const QString& Path, TStorageDeviceDescriptor& Descriptor);

// QueryStorageDescriptor succeeds and the bus is USB.
bool IsUsbDrive(const QString& Path);

// Drive kinds, path kinds and volume labels, from the mount table. A "drive" here is the
// mounted file system that holds a path.

// Drive kinds (DriveTypeOf). A fixed disk on a USB bus counts as removable.
constexpr int DriveUnknown = 0;
constexpr int DriveNoRootDir = 1;
constexpr int DriveRemovable = 2;
constexpr int DriveFixed = 3;
constexpr int DriveRemote = 4;
constexpr int DriveCdRom = 5;
constexpr int DriveRamDisk = 6;

// Path kinds (GetPathKind).
constexpr int PathUnknown = 0;
constexpr int PathLocal = 1;
constexpr int PathNoDrive = 2;
constexpr int PathRemovable = 3;
constexpr int PathNetwork = 4;

// What drive kinds and labels are decided from. The system's answers come from the mount
// table, udev and sysfs; tests give fixed ones.
class TDriveFacts {
public:
    virtual ~TDriveFacts() = default;
    virtual QList<platform::MountInfo> Mounts() const = 0;
    // Path made absolute with its symbolic links resolved; empty when it does not exist.
    virtual QString ResolvePath(const QString& Path) const = 0;
    // Nothing when the mount has no block device that can be asked.
    virtual std::optional<platform::BlockDeviceFacts> DeviceFacts(
        const platform::MountInfo& Mount) const = 0;
    // The file system's label; empty when it has none; nothing when it cannot be read.
    virtual std::optional<QString> VolumeLabel(const platform::MountInfo& Mount) const = 0;
};

class TSystemDriveFacts : public TDriveFacts {
public:
    // ByLabelFolder: where labels are looked up when udev has no database.
    explicit TSystemDriveFacts(const QString& ByLabelFolder = platform::DeviceLabelFolder);
    QList<platform::MountInfo> Mounts() const override;
    QString ResolvePath(const QString& Path) const override;
    std::optional<platform::BlockDeviceFacts> DeviceFacts(
        const platform::MountInfo& Mount) const override;
    std::optional<QString> VolumeLabel(const platform::MountInfo& Mount) const override;

private:
    QString FByLabelFolder;
};

// The drive kind of a mount: network file systems (nfs, cifs, smb3, sshfs) are remote,
// iso9660 and udf CD/DVD, tmpfs and ramfs RAM disks; a block device is removable when its
// media can be removed or it hangs on USB, else fixed; overlay and zfs count as fixed;
// anything else (proc, sysfs, other FUSE file systems) is unknown.
int DriveKindOfMount(
    const platform::MountInfo& Mount, const std::optional<platform::BlockDeviceFacts>& Device);

// The kind of the drive that holds Path (relative paths count from the current folder);
// DriveNoRootDir when Path does not exist, as when the drive that should hold it is not
// mounted.
int DriveTypeOf(const QString& Path);
int DriveTypeOf(const QString& Path, const TDriveFacts& Facts);

// PathNoDrive for a relative or empty path; otherwise from DriveTypeOf: unknown and no root
// give PathUnknown, removable and CD/DVD PathRemovable, remote PathNetwork, fixed and RAM disk
// PathLocal.
int GetPathKind(const QString& Path);
int GetPathKind(const QString& Path, const TDriveFacts& Facts);

// GetPathKind is PathLocal or PathRemovable.
bool IsLocalDrive(const QString& Path);
bool IsLocalDrive(const QString& Path, const TDriveFacts& Facts);

// The label of the file system that holds Path, without surrounding blanks; the empty text
// for one without label or without a device (tmpfs, network shares). False, and Label empty,
// when Path does not exist or the label cannot be read: the caller shows its own text.
bool ReadVolumeLabel(const QString& Path, QString& Label);
bool ReadVolumeLabel(const QString& Path, QString& Label, const TDriveFacts& Facts);

// Root becomes the mount point, with a trailing "/", of the first mounted file system whose
// label equals Label ignoring case, the mounts taken in the order of their mount points;
// bind mounts of sub-folders and hidden mounts are passed over. Root is empty when none
// matches or Label is empty. FirstIndex counted drive letters and has no meaning here.
void FindDriveByLabel(const QString& Label, int FirstIndex, QString& Root);
void FindDriveByLabel(
    const QString& Label, int FirstIndex, QString& Root, const TDriveFacts& Facts);
