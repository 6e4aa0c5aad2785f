#include "common/WinDevUtils.h"

#include "platform/UsbDrive.h"

bool QueryStorageDescriptor(const QString& Path, TStorageDeviceDescriptor& Descriptor)
{
    Descriptor = TStorageDeviceDescriptor();
    const auto usb = platform::blockDeviceIsUsb(Path);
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
