#pragma once

// Portable devices (phones, cameras, players) as the rest of the suite reaches them. A backend
// lists the devices it can reach and opens one; an open device answers with plain records and
// hands out an object's data as a QIODevice to read from its start. Two backends:
// - libmtp, for devices on USB;
// - a folder that stands for a device: a folder with a device.ini whose first-level folders
//   are its storages, found through GADGETSAVE_DEVICES=dir:dir. It serves tests, USB mass
//   storage, and a device that another program holds, through that program's gvfs mount.
//
// Error contract: every routine returns 0 or an errno value (EBUSY: the device is held by
// another program; ENODEV: it went away; EIO: the transfer failed …); where the backend knows
// more, Detail gets it in words. Nothing throws. Names and texts from the device are passed on
// as the device gave them: cleaning them is the caller's.
//
// Threads: one open device may be used from two threads at once (a writer reads an object's
// data while the window lists folders); every backend serialises its calls per device. A
// stream keeps what it reads from alive, so it may outlive the DeviceConnection it came from.

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

// The id of the device itself: its children are the storages.
inline const QString DeviceRootId = QStringLiteral("DEVICE");

// The variable that names the folders standing for devices, separated by ':'.
inline constexpr char FolderDevicesVariable[] = "GADGETSAVE_DEVICES";

struct DeviceEntry {
    QString id;  // "folder:<path>", "mtp:<vendor id>:<product id>:<serial>"
    QString friendlyName;  // empty when the device gives none (the caller names it)
};

struct DeviceProperties {
    QString friendlyName;  // empty when the device gives none
    QString manufacturer;
    QString model;
    QString description;
    QString firmware;
    QString serialNumber;
    QString protocol;
    int powerLevel = 0;  // percent; 0 when not known
    int powerSource = -1;  // -1 not reported, 0 battery, 1 external
    int deviceType =
        0;  // 0 generic, 1 camera, 2 media player, 3 phone, 4 video, 5 organiser, 6 recorder
};

enum class DeviceObjectKind { Storage, Folder, File };

struct DeviceObject {
    QString id;  // opaque, unique on the device, never holds '/' or '\'
    QString parentId;
    QString name;  // the object name
    QString originalName;  // the original file name; may differ from the name or be empty
    DeviceObjectKind kind = DeviceObjectKind::File;
    quint16 formatCode = 0;  // MTP object format; 0: not reported (told from the name)
    qint64 size = 0;
    qint64 modified = 0;  // seconds since 1970-01-01 UTC
    bool hasModified = false;
};

class DeviceConnection {
public:
    virtual ~DeviceConnection() = default;
    virtual QString id() const = 0;
    virtual DeviceProperties properties() = 0;
    // The children of DeviceRootId (the storages), of a storage or of a folder, in the
    // device's order. On an error Children holds what was read before it.
    virtual int listChildren(
        const QString& parentId, std::vector<DeviceObject>& children, QString& detail) = 0;
    // What a listing of this device cannot show, in words, for the log; empty when it shows
    // every object the device holds or names the ones it cannot read.
    virtual QString listingLimit() const { return {}; }
    // The object's data, read from the start; BlockSize: what the device transfers best at once.
    virtual int openObject(const QString& objectId, std::unique_ptr<QIODevice>& stream,
        quint32& blockSize, QString& detail) = 0;
};

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    // The devices reachable now. A backend that finds none returns 0 and an empty list.
    virtual int enumerate(std::vector<DeviceEntry>& devices, QString& detail) = 0;
    virtual bool owns(const QString& deviceId) const = 0;
    virtual int open(const QString& deviceId, std::unique_ptr<DeviceConnection>& connection,
        QString& detail) = 0;
};

// The descriptor behind a stream of openObject whose position is the descriptor's own offset
// and that nothing alters on its way (no injected fault), so that the kernel may copy it;
// -1 for any other stream.
int deviceStreamHandle(const QIODevice& stream);

// The folders of GADGETSAVE_DEVICES, empty parts left out.
QStringList folderDeviceRoots();
// Folder devices: every root that holds a device.ini.
std::unique_ptr<DeviceBackend> createFolderDeviceBackend(const QStringList& roots);
// Devices on USB through libmtp (mtp::BackendOptions as they stand).
std::unique_ptr<DeviceBackend> createMtpDeviceBackend();
// The backends in their order of listing: the folder devices, then libmtp.
std::vector<std::unique_ptr<DeviceBackend>> deviceBackends();

// The name a device goes by, first of: its friendly name, its model, its vendor and product
// (of the USB entry) joined by a blank. Empty when it has none of them. Task files find a
// device by this name, so the order never changes.
QString deviceNameChain(const QString& friendlyName, const QString& model, const QString& vendor,
    const QString& product);

// The pure parts of the libmtp backend.
namespace mtp {
// The MTP object format of a libmtp file type (LIBMTP_filetype_t); 0 for a type without one
// in the suite's table (told from the name then).
quint16 formatCodeOfFileType(int fileType);
// The errno for a libmtp error number (LIBMTP_error_number_t); 0 for none.
int errnoOfError(int error);
// "mtp:VVVV:PPPP:<serial>", or "mtp:VVVV:PPPP:@<bus>-<device>" without a serial (which
// changes when the device is plugged in again).
QString deviceId(
    quint16 vendorId, quint16 productId, const QString& serial, quint32 bus, int device);
// Why a device cannot be opened when another program holds it; names the gvfs mounts of MTP
// devices found (GvfsMounts), through which the folder backend reaches it instead.
QString busyText(const QStringList& gvfsMounts);
// The gvfs MTP mounts of this user (/run/user/<uid>/gvfs/mtp:host=…).
QStringList gvfsMtpMounts();

// What the kernel tells of a USB device without opening it: the texts of its descriptor, read
// from the sysfs entry (under Folder) whose busnum and devnum are Bus and Device. Empty texts
// when there is no such entry.
struct UsbDescriptor {
    QString serial;
    QString manufacturer;
    QString product;
};
UsbDescriptor usbDescriptor(const QString& folder, quint32 bus, int device);

// The words for a device that another program holds: busyText; for one whose USB node this
// account may not open (a missing udev rule or group): noAccessText, naming the node and the
// group that owns it; for one that is gone or not in file-transfer mode: goneText.
QString noAccessText(const QString& node, const QString& group);
QString goneText();
// The device node of the USB device Device on Bus: Folder/BBB/DDD.
QString usbNodePath(const QString& folder, quint32 bus, int device);

struct BackendOptions {
    // Where the kernel lists the USB devices.
    QString usbDevicesFolder = QStringLiteral("/sys/bus/usb/devices");
    // Where the USB device nodes are.
    QString usbNodesFolder = QStringLiteral("/dev/bus/usb");
    // Whether this process may open a USB node for reading and writing: 0 or the errno;
    // empty: access(2) asks the kernel. Only EACCES and EPERM are taken as a refusal.
    std::function<int(const QString& node)> nodeAccess;
    // Folders listed by handle, with each object's metadata fetched alone, where the libmtp
    // in use offers LIBMTP_Get_Children; else by LIBMTP_Get_Files_And_Folders, which leaves out
    // the objects whose metadata it cannot read: a folder that holds more objects than that
    // brought (LIBMTP_Get_Children counts them) is a listing error then, and without that
    // count listingLimit says that such objects cannot be seen.
    bool listByHandle = true;
};
std::unique_ptr<DeviceBackend> createBackend(const BackendOptions& options);
}  // namespace mtp

}  // namespace platform
