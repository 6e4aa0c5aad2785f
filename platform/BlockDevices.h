#pragma once

// What udev and sysfs tell about the block device under a mount: removable media, the USB
// bus, the file system's label.

#include "platform/Mounts.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

struct BlockDeviceFacts {
    bool removable = false; // the disk says its media can be removed (sysfs "removable")
    bool usb = false; // the disk, or one below a device-mapper stack, hangs on a USB bus
};

// The facts of the block device that Mount lives on; nothing when the mount has no block
// device (tmpfs, proc, network shares, overlay) or udev cannot find it.
std::optional<BlockDeviceFacts> blockDeviceFacts(const MountInfo& mount);

// The folder where udev links each labelled file system by its label.
extern const QString DeviceLabelFolder;

// The label of the file system on Mount's block device: the empty text when it has none or
// the mount has no block device, nothing when that cannot be found out. Asks the udev database first; without one (a
// container, a system without udev) the links in ByLabelFolder that lead to the device.
std::optional<QString> volumeLabel(const MountInfo& mount, const QString& byLabelFolder);

// Undoes udev's \xNN escapes of a label (in ID_FS_LABEL_ENC and the names of the label
// links); the bytes are UTF-8. Any other backslash stays.
QString unescapeDeviceLabel(const QByteArray& text);

} // namespace platform
