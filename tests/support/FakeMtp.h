#pragma once

// A stand-in for libmtp: a shared library that defines the libmtp calls the device layer makes
// and answers them from devices described here, so that the real MTP backend runs in CI
// without a phone. It takes libmtp's place in a process in one of two ways:
// - a test or benchmark links it (before libmtp): its definitions win;
// - a program is started with LD_PRELOAD naming it and FakeMtpVariable naming a scenario
//   file written by saveScenario.
// A second build (FAKEMTP_WITHOUT_GET_CHILDREN) leaves out LIBMTP_Get_Children, as the libmtp
// of Debian 12 does.
// The devices behave as real ones were seen to: Android's refusal of a storage id as parent
// handle, partial reads cut short, no partial reads beyond 4 GiB without the 64-bit
// extension, objects whose metadata cannot be read (skipped by the folder listing), errors
// left on the error stack by calls that succeeded, reads failing after N bytes, a device
// unplugged during a transfer, a device held by another program.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace sorvane::test::fakemtp {

// The variable that names the scenario file of a process started with the fake preloaded.
inline constexpr char FakeMtpVariable[] = "SORVANE_FAKE_MTP";

// A handle of 0 as parent: the object lies at its storage's root.
inline constexpr uint32_t StorageRoot = 0;

struct Object {
    uint32_t handle = 0;
    uint32_t parent = StorageRoot;
    uint32_t storage = 0;
    QByteArray name;  // UTF-8, as the device sends it; may hold '/'
    bool folder = false;
    QByteArray data;  // a file's content, unless generatedSize is set
    // A file of this many bytes whose content is PatternByte(handle, offset); -1: Data.
    qint64 generatedSize = -1;
    int64_t modified = 0;  // seconds since 1970 UTC; 0: none
    int fileType = -1;  // LIBMTP_filetype_t; -1: folder or "unknown" by the kind

    // Faults of this object.
    bool metadataFails = false;  // its object info cannot be read: the folder listing skips it
    bool sizeUnreadable = false;  // not even its size property can be read
    bool listingFails = false;  // a folder whose children cannot be listed
    qint64 readFailsAfter = -1;  // reading fails once this many bytes were sent
    qint64 unplugAfter = -1;  // the device is gone once this many bytes were sent

    qint64 size() const { return generatedSize >= 0 ? generatedSize : data.size(); }
};

struct Storage {
    uint32_t id = 0;
    QByteArray description;
    QByteArray volume;
};

struct Device {
    uint16_t vendorId = 0x18d1;
    uint16_t productId = 0x4ee1;
    QByteArray vendor = "Maker";  // the names of libmtp's table of known devices
    QByteArray product = "Phone";
    uint32_t bus = 1;
    uint8_t devnum = 2;
    QByteArray friendlyName;
    QByteArray manufacturer = "Maker";
    QByteArray model = "Phone";
    QByteArray version = "1.0";
    QByteArray serial = "FAKE0001";
    int batteryLevel = -1;  // percent; -1: the device does not tell

    bool busy = false;  // held by another program: it cannot be opened
    bool partialReads = true;  // GetPartialObject offered
    bool partialReads64 = true;  // the 64-bit extension: offsets beyond 4 GiB
    uint32_t largestPiece = 0;  // partial reads give at most this many bytes; 0: what was asked
    bool noiseOnSuccess = false;  // listing and reading calls leave an error behind that succeeded
    std::vector<Storage> storages;
    std::vector<Object> objects;
};

struct Scenario {
    std::vector<Device> devices;
};

// What the fake saw, for checks.
struct Counters {
    int opens = 0;  // devices opened
    int releases = 0;
    int partialReads = 0;
    int handlerTransfers = 0;  // whole-object transfers through a handler (the pump)
    int cancelledTransfers = 0;
    int listings = 0;  // folder listings of either kind
    int metadataReads = 0;
};

// The byte at Offset of a generated file: steps of 4 KiB, so that it is cheap to make.
inline char PatternByte(uint32_t handle, qint64 offset)
{
    return char((handle * 31 + uint64_t(offset) / 4096) & 0xff);
}

// Replaces what the fake serves; counters start again from 0.
void install(const Scenario& scenario);
Counters counters();
// The fake's own checks: whether it is the libmtp the process calls.
bool active();

// The scenario as a file for a preloaded fake (files' data included); false when it cannot
// be written.
bool saveScenario(const Scenario& scenario, const QString& path);
// Reads such a file; false when it cannot be read.
bool loadScenario(const QString& path, Scenario& scenario);

// The path of the fake library (for LD_PRELOAD); empty when unknown.
QString libraryPath();

}  // namespace sorvane::test::fakemtp
