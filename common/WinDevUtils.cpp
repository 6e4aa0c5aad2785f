/*
 * Finds out what kind of drive holds a path, whether it hangs on USB and which label it bears.
 * Drive kinds and labels go through TDriveFacts: MountHolding resolves the path and finds its
 * mount, DriveKindOfMount classifies that mount, and GetPathKind and IsLocalDrive condense the
 * result. The overloads without Facts pass the one shared SystemFacts object. The USB query takes
 * a shorter way and asks the platform layer directly.
 */
#include "common/WinDevUtils.h"

#include "common/PathUtils.h"
#include "platform/UsbDrive.h"

#include <QFileInfo>

#include <algorithm>
#include <initializer_list>

bool QueryStorageDescriptor(const QString& Path, TStorageDeviceDescriptor& Descriptor)
{
    Descriptor = TStorageDeviceDescriptor();
    const auto usb = platform::blockDeviceIsUsb(Path);
    // No value means the device could not be asked and fails; a value of false is a success with
    // BusTypeUnknown. Callers must therefore look at BusType as well as the result.
    if (!usb)
        return false;
    Descriptor.BusType = *usb ? BusTypeUsb : BusTypeUnknown;
    return true;
}

bool IsUsbDrive(const QString& Path)
{
    TStorageDeviceDescriptor descriptor;
    return QueryStorageDescriptor(Path, descriptor) && descriptor.BusType == BusTypeUsb;
}

TSystemDriveFacts::TSystemDriveFacts(const QString& ByLabelFolder) : FByLabelFolder(ByLabelFolder)
{
}

QList<platform::MountInfo> TSystemDriveFacts::Mounts() const
{
    return platform::readMounts();
}

QString TSystemDriveFacts::ResolvePath(const QString& Path) const
{
    if (Path.isEmpty())
        return QString();
    // canonicalFilePath gives an empty text for a missing path or a dangling link, which
    // MountHolding takes as no mount.
    return QFileInfo(Path).canonicalFilePath();
}

std::optional<platform::BlockDeviceFacts> TSystemDriveFacts::DeviceFacts(
    const platform::MountInfo& Mount) const
{
    return platform::blockDeviceFacts(Mount);
}

std::optional<QString> TSystemDriveFacts::VolumeLabel(const platform::MountInfo& Mount) const
{
    return platform::volumeLabel(Mount, FByLabelFolder);
}

namespace {

const TSystemDriveFacts& SystemFacts()
{
    // Built at the first call and then shared. It holds nothing but the label folder, so no mount
    // table is kept in it.
    static const TSystemDriveFacts facts;
    return facts;
}

bool IsOneOf(const QString& FsType, std::initializer_list<const char*> Names)
{
    for (const char* name : Names)
        if (FsType == QLatin1String(name))
            return true;
    return false;
}

// The mount that holds an existing Path.
std::optional<platform::MountInfo> MountHolding(const QString& Path, const TDriveFacts& Facts)
{
    // Links must be resolved before the search: a link in the home folder that points to
    // /media/stick belongs to the stick's mount, not to the one holding the link.
    const QString resolved = Facts.ResolvePath(Path);
    if (resolved.isEmpty())
        return std::nullopt;
    return platform::findMount(Facts.Mounts(), resolved);
}

}  // namespace

int DriveKindOfMount(
    const platform::MountInfo& Mount, const std::optional<platform::BlockDeviceFacts>& Device)
{
    // The file system type is judged before the device, so an iso9660 disc in a USB drive is
    // DriveCdRom and not DriveRemovable.
    if (IsOneOf(Mount.fsType, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs"}))
        return DriveRemote;
    if (IsOneOf(Mount.fsType, {"iso9660", "udf"}))
        return DriveCdRom;
    if (IsOneOf(Mount.fsType, {"tmpfs", "ramfs"}))
        return DriveRamDisk;
    if (Device)
        return Device->removable || Device->usb ? DriveRemovable : DriveFixed;
    // Local storage that has no single block device of its own.
    if (IsOneOf(Mount.fsType, {"overlay", "zfs"}))
        return DriveFixed;
    return DriveUnknown;
}

int DriveTypeOf(const QString& Path)
{
    return DriveTypeOf(Path, SystemFacts());
}

int DriveTypeOf(const QString& Path, const TDriveFacts& Facts)
{
    const auto mount = MountHolding(Path, Facts);
    if (!mount)
        return DriveNoRootDir;
    return DriveKindOfMount(*mount, Facts.DeviceFacts(*mount));
}

int GetPathKind(const QString& Path)
{
    return GetPathKind(Path, SystemFacts());
}

int GetPathKind(const QString& Path, const TDriveFacts& Facts)
{
    // Tested before DriveTypeOf, which would resolve "data/x" from the current folder and answer
    // for the drive of that folder.
    if (!Path.startsWith(QLatin1Char('/')))
        return PathNoDrive;
    switch (DriveTypeOf(Path, Facts)) {
    case DriveRemovable:
    case DriveCdRom:
        return PathRemovable;
    case DriveRemote:
        return PathNetwork;
    case DriveFixed:
    case DriveRamDisk:
        return PathLocal;
    // DriveNoRootDir lands here too, so IsLocalDrive answers False for a path that does not exist.
    default:
        return PathUnknown;
    }
}

bool IsLocalDrive(const QString& Path)
{
    return IsLocalDrive(Path, SystemFacts());
}

bool IsLocalDrive(const QString& Path, const TDriveFacts& Facts)
{
    const int kind = GetPathKind(Path, Facts);
    return kind == PathLocal || kind == PathRemovable;
}

bool ReadVolumeLabel(const QString& Path, QString& Label)
{
    return ReadVolumeLabel(Path, Label, SystemFacts());
}

bool ReadVolumeLabel(const QString& Path, QString& Label, const TDriveFacts& Facts)
{
    // A failure leaves the label empty: a text put here would end up in paths and log names.
    Label.clear();
    const auto mount = MountHolding(Path, Facts);
    if (!mount)
        return false;
    const auto label = Facts.VolumeLabel(*mount);
    // A missing value is a failure, whereas an empty text inside the optional is a success with an
    // empty Label.
    if (!label)
        return false;
    Label = label->trimmed();
    return true;
}

void FindDriveByLabel(const QString& Label, int FirstIndex, QString& Root)
{
    FindDriveByLabel(Label, FirstIndex, Root, SystemFacts());
}

void FindDriveByLabel(const QString& Label, int FirstIndex, QString& Root, const TDriveFacts& Facts)
{
    Q_UNUSED(FirstIndex);
    Root.clear();
    const QString wanted = Label.trimmed();
    // An empty label would pick whichever unlabelled file system came first.
    if (wanted.isEmpty())
        return;
    const QList<platform::MountInfo> mounts = Facts.Mounts();
    // The copy is sorted so that findMount below still gets the table in the order it was read.
    // The stable sort keeps that order among mounts sharing one mount point.
    QList<platform::MountInfo> ordered = mounts;
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const platform::MountInfo& a, const platform::MountInfo& b) {
            return a.mountPoint < b.mountPoint;
        });
    for (const platform::MountInfo& mount : ordered) {
        // A mount whose root is "/data" shows that sub-folder alone, so its mount point would not
        // lead to the top of the labelled file system.
        if (mount.root != QLatin1String("/"))
            continue;
        const auto visible = platform::findMount(mounts, mount.mountPoint);
        // If two mounts share /mnt, the lookup gives one of them; the other has a different
        // mountId and is skipped, since a path below Root would not reach its files.
        if (!visible || visible->mountId != mount.mountId)
            continue;
        const auto label = Facts.VolumeLabel(mount);
        // An unreadable label passes over this mount and the search goes on. Both sides are
        // trimmed, so "Backup " finds a stick labelled "BACKUP" at /media/stick and Root becomes
        // "/media/stick/".
        if (label && label->trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
            Root = AppendPathDelim(mount.mountPoint);
            return;
        }
    }
}
