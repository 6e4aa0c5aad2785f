#include "platform/BlockDevices.h"

#include <QDir>
#include <QFile>

#include <libudev.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

const QString DeviceLabelFolder = QStringLiteral("/dev/disk/by-label");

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
        struct stat st { };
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

// "removable" belongs to the whole disk; a partition asks its disk.
bool isRemovable(udev_device* device)
{
    udev_device* disk = device;
    const char* type = udev_device_get_devtype(device);
    if (type && qstrcmp(type, "partition") == 0) {
        disk = udev_device_get_parent_with_subsystem_devtype(device, "block", "disk");
        if (!disk)
            return false;
    }
    const char* removable = udev_device_get_sysattr_value(disk, "removable");
    return removable && qstrcmp(removable, "1") == 0;
}

std::optional<QString> labelFromUdev(dev_t number)
{
    Udev context(udev_new());
    if (!context)
        return std::nullopt;
    UdevDevice device(udev_device_new_from_devnum(context.get(), 'b', number));
    if (!device)
        return std::nullopt;
    // Without ID_FS_TYPE udev has not probed the device (no database): it knows nothing.
    if (!udev_device_get_property_value(device.get(), "ID_FS_TYPE"))
        return std::nullopt;
    if (const char* encoded = udev_device_get_property_value(device.get(), "ID_FS_LABEL_ENC"))
        return unescapeDeviceLabel(encoded);
    if (const char* plain = udev_device_get_property_value(device.get(), "ID_FS_LABEL"))
        return QString::fromUtf8(plain);
    return QString();
}

std::optional<QString> labelFromLinks(dev_t number, const QString& folder)
{
    const QDir links(folder);
    if (!links.exists())
        return std::nullopt;
    const QStringList names = links.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot,
                                              QDir::Name);
    for (const QString& name : names) {
        struct stat st { };
        if (::stat(QFile::encodeName(links.filePath(name)).constData(), &st) == 0
            && S_ISBLK(st.st_mode) && st.st_rdev == number)
            return unescapeDeviceLabel(QFile::encodeName(name));
    }
    // The folder holds a link for every labelled file system: none for this one.
    return QString();
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<BlockDeviceFacts> blockDeviceFacts(const MountInfo& mount)
{
    dev_t number = 0;
    if (!blockDeviceOf(mount, number))
        return std::nullopt;
    Udev context(udev_new());
    if (!context)
        return std::nullopt;
    UdevDevice device(udev_device_new_from_devnum(context.get(), 'b', number));
    if (!device)
        return std::nullopt;
    BlockDeviceFacts facts;
    facts.removable = isRemovable(device.get());
    facts.usb = isUsbDevice(context.get(), device.get(), 0);
    return facts;
}

std::optional<QString> volumeLabel(const MountInfo& mount, const QString& byLabelFolder)
{
    dev_t number = 0;
    // A file system without a device (tmpfs, a network share) carries no label.
    if (!blockDeviceOf(mount, number))
        return QString();
    if (auto label = labelFromUdev(number))
        return label;
    return labelFromLinks(number, byLabelFolder);
}

QString unescapeDeviceLabel(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && text.size() - i >= 4 && text[i + 1] == 'x') {
            const int high = hexValue(text[i + 2]);
            const int low = hexValue(text[i + 3]);
            if (high >= 0 && low >= 0 && (high || low)) {
                out += char(high * 16 + low);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return QString::fromUtf8(out);
}

} // namespace platform
