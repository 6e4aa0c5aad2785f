#include "platform/UsbDrive.h"

#include "platform/Mounts.h"

#include <QDir>
#include <QFile>

#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>

namespace platform {

namespace {

struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
};
struct UdevDeviceUnref {
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
using Udev = std::unique_ptr<udev, UdevUnref>;
using UdevDevice = std::unique_ptr<udev_device, UdevDeviceUnref>;

// Device-mapper stacks (encryption, LVM) are followed down to the disks below them this far.
constexpr int maxStackDepth = 8;

// The block device a mount lives on. The source names it for btrfs and the like, whose
// st_dev is an anonymous number; the mount's own device number serves when the source is
// no device node ("/dev/root").
bool blockDeviceOf(const MountInfo& mount, dev_t& device)
{
    if (mount.source.startsWith(QLatin1String("/dev/"))) {
        struct stat st {};
        if (::stat(QFile::encodeName(mount.source).constData(), &st) == 0 && S_ISBLK(st.st_mode)) {
            device = st.st_rdev;
            return true;
        }
    }
    if (mount.major == 0)
        return false;
    device = makedev(mount.major, mount.minor);
    return true;
}

bool isUsbDevice(udev* context, udev_device* device, int depth)
{
    const char* bus = udev_device_get_property_value(device, "ID_BUS");
    if (bus && qstrcmp(bus, "usb") == 0)
        return true;
    // The parent is owned by the device and must not be released.
    if (udev_device_get_parent_with_subsystem_devtype(device, "usb", nullptr))
        return true;
    if (depth >= maxStackDepth)
        return false;
    // A mapped device (dm-crypt, LVM) sits on the disks listed under slaves/.
    const char* sysPath = udev_device_get_syspath(device);
    if (!sysPath)
        return false;
    const QDir slaves(QFile::decodeName(sysPath) + QLatin1String("/slaves"));
    const QStringList names = slaves.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        UdevDevice lower(udev_device_new_from_subsystem_sysname(
            context, "block", QFile::encodeName(name).constData()));
        if (lower && isUsbDevice(context, lower.get(), depth + 1))
            return true;
    }
    return false;
}

}  // namespace

std::optional<bool> blockDeviceIsUsb(const QString& path)
{
    const auto mount = mountOf(path);
    if (!mount)
        return std::nullopt;
    dev_t number = 0;
    if (!blockDeviceOf(*mount, number))
        return std::nullopt;
    Udev context(udev_new());
    if (!context)
        return std::nullopt;
    UdevDevice device(udev_device_new_from_devnum(context.get(), 'b', number));
    if (!device)
        return std::nullopt;
    return isUsbDevice(context.get(), device.get(), 0);
}

bool isOnUsbDrive(const QString& path)
{
    return blockDeviceIsUsb(path).value_or(false);
}

}  // namespace platform
