#pragma once

#include <QString>

namespace platform {

// True when Path lies on a mounted file system whose block device hangs on a USB bus.
// False when that cannot be found out (no such path, no block device, no udev data).
bool isOnUsbDrive(const QString& path);

}  // namespace platform
