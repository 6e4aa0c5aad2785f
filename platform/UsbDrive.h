#pragma once

#include <QString>

#include <optional>

namespace platform {

// Whether the block device that holds Path hangs on a USB bus (udev's ID_BUS, or a USB device
// among its parents; device-mapper stacks are followed to their disks). Nothing when there is
// no such device to ask: no such path, a file system without a block device (tmpfs, proc,
// network), or no udev/sysfs data.
std::optional<bool> blockDeviceIsUsb(const QString& path);

// True when Path lies on a mounted file system whose block device hangs on a USB bus.
// False when that cannot be found out (no such path, no block device, no udev data).
bool isOnUsbDrive(const QString& path);

}  // namespace platform
