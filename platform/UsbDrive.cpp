/*
 * Finds the mount that holds a path and reads the USB flag from its device facts, keeping
 * "unknown" apart from "no" until isOnUsbDrive() merges them.
 */
#include "platform/UsbDrive.h"

#include "platform/BlockDevices.h"
#include "platform/Mounts.h"

namespace platform {

std::optional<bool> blockDeviceIsUsb(const QString& path)
{
    const auto mount = mountOf(path);
    if (!mount)
        return std::nullopt;
    const auto facts = blockDeviceFacts(*mount);
    if (!facts)
        return std::nullopt;
    return facts->usb;
}

bool isOnUsbDrive(const QString& path)
{
    return blockDeviceIsUsb(path).value_or(false);
}

} // namespace platform
