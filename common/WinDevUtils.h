#pragma once

// Which bus a drive hangs on, for the rule that keeps a program's settings beside it when it
// runs from a USB drive.

#include <QString>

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
