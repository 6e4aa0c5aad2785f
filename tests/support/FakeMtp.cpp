// The libmtp stand-in (see FakeMtp.h). Only the types come from the system's <libmtp.h>, as
// for any user of the library; what the calls do is written here from how devices answer.
// Everything returned is allocated with malloc, as the callers free it with free().

#include "tests/support/FakeMtp.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <libmtp.h>
#include <mutex>
#include <string>

namespace sorvane::test::fakemtp {
namespace {

// Answers of LIBMTP_Get_u16_From_Object: a folder gives AssociationFormat, an object of another
// kind UndefinedFormat, whatever fileType the scenario sets for it.
constexpr uint16_t AssociationFormat = 0x3001;
constexpr uint16_t UndefinedFormat = 0x3000;
// The most that LIBMTP_Get_File_To_Handler hands to the receiver in one call: 150000 bytes go out
// as 65536, 65536 and 18928.
constexpr qint64 HandlerChunk = 64 * 1024;

// One device of the scenario being served, with its lookup tables. The tables hold indexes and not
// pointers, so they stay right when the struct is moved into State::devices; a change to
// device.objects after Serve would need both tables rebuilt.
struct Served {
    Device device;
    bool gone = false;  // unplugged: not detected any more, every call fails
    QHash<uint32_t, size_t> indexOf;  // handle -> objects index
    QHash<quint64, std::vector<size_t>> childrenOf;  // (storage, parent) -> objects indexes
};

// The state shared by the whole process. The helpers that take a State or a Served expect the
// caller to hold the lock already, and the mutex is not recursive, so a call that holds it must
// not enter another one that locks.
struct State {
    std::mutex lock;
    bool installed = false;
    std::vector<Served> devices;
    Counters counters;
    // A deque, because appending leaves the existing strings where they are:
    // LIBMTP_Detect_Raw_Devices hands out pointers into them, and a growing vector would move
    // short strings and leave those pointers dangling. Serve does not clear it for the same
    // reason.
    std::deque<std::string> names;  // the strings of detected entries, alive to the end
};

State& TheState()
{
    static State state;
    return state;
}

// Joins both ids into one hash key, the storage in the upper half: storage 0x10001 and parent 5
// give 0x0001000100000005. The cast has to come before the shift, as shifting a 32-bit value by 32
// is undefined.
quint64 Key(uint32_t storage, uint32_t parent)
{
    return (quint64(storage) << 32) | parent;
}

// Replaces the served devices and builds their tables; the caller holds the lock. Pointers into
// the old devices end here, which is why no call keeps one after it has released the lock.
void Serve(State& s, const Scenario& scenario)
{
    s.devices.clear();
    for (const Device& d : scenario.devices) {
        Served served;
        served.device = d;
        for (size_t i = 0; i < d.objects.size(); ++i) {
            const Object& o = d.objects[i];
            // If a handle occurs twice, the later object wins the lookup by handle, while a
            // listing of the parent still shows both.
            served.indexOf.insert(o.handle, i);
            // Children are collected in scenario order, and that is the order in which the
            // listings return them.
            served.childrenOf[Key(o.storage, o.parent)].push_back(i);
        }
        s.devices.push_back(std::move(served));
    }
    s.counters = {};
    s.installed = true;
}

// Caller holds the lock. A process started with the fake preloaded reads its scenario once.
void EnsureLoaded(State& s)
{
    // Serve sets the flag even for an empty scenario, so the variable is looked at once at most,
    // and not at all after install().
    if (s.installed)
        return;
    Scenario scenario;
    const QString path = qEnvironmentVariable(FakeMtpVariable);
    // With no path, or a file that cannot be loaded, the scenario stays empty and detection
    // reports that no device is attached.
    if (!path.isEmpty())
        loadScenario(path, scenario);
    Serve(s, scenario);
}

struct Handle {
    LIBMTP_mtpdevice_t pub;  // first: the pointer handed out is this one
    // Position in State::devices. An index can be checked against the current vector after Serve
    // has replaced the devices; a pointer could not.
    size_t index;
};

// Valid only for a pointer that came from LIBMTP_Open_Raw_Device_Uncached: the cast relies on the
// public struct being the first member of a Handle.
size_t IndexOf(LIBMTP_mtpdevice_t* device)
{
    return reinterpret_cast<Handle*>(device)->index;
}

// A malloc'ed, terminated copy that the receiver frees. Empty text gives a one-byte string and not
// null, so callers that want null for an empty value test for it first.
char* Copy(const QByteArray& text)
{
    char* result = static_cast<char*>(std::malloc(size_t(text.size()) + 1));
    std::memcpy(result, text.constData(), size_t(text.size()));
    result[text.size()] = '\0';
    return result;
}

// Appends to the end of the device's error list, so the oldest error comes first. The text is
// copied because LIBMTP_Clear_Errorstack frees it along with the entry.
void Push(LIBMTP_mtpdevice_t* device, LIBMTP_error_number_t number, const char* text)
{
    auto* e = static_cast<LIBMTP_error_t*>(std::calloc(1, sizeof(LIBMTP_error_t)));
    e->errornumber = number;
    e->error_text = Copy(text);
    // Walking the address of the link instead of the entry makes an empty list no special case:
    // the first error lands in errorstack itself.
    LIBMTP_error_t** end = &device->errorstack;
    while (*end)
        end = &(*end)->next;
    *end = e;
}

void FreeStorages(LIBMTP_mtpdevice_t* device)
{
    for (LIBMTP_devicestorage_t* s = device->storage; s;) {
        // The link has to be read before its entry is freed.
        LIBMTP_devicestorage_t* next = s->next;
        std::free(s->StorageDescription);
        std::free(s->VolumeIdentifier);
        std::free(s);
        s = next;
    }
    // Without this reset the next LIBMTP_Get_Storage or LIBMTP_Release_Device would free the same
    // list again.
    device->storage = nullptr;
}

// The served device of an open handle, or null after an unplug (an error is pushed then).
Served* Alive(State& s, LIBMTP_mtpdevice_t* device)
{
    // A device opened before the scenario was replaced is gone with it.
    const size_t index = IndexOf(device);
    // The bound is tested first, as a shorter scenario may have been installed since the device
    // was opened: index 1 with one device left would read past the vector.
    if (index >= s.devices.size() || s.devices[index].gone) {
        Push(device, LIBMTP_ERROR_USB_LAYER, "Device disconnected (PTP I/O error)");
        return nullptr;
    }
    // The pointer holds only as long as the caller keeps the lock, since Serve may replace the
    // vector afterwards.
    return &s.devices[index];
}

const Object* Find(const Served& served, uint32_t handle)
{
    const auto i = served.indexOf.constFind(handle);
    return i == served.indexOf.constEnd() ? nullptr : &served.device.objects[*i];
}

// The object whose property is read, when it exists and the reading function serves that
// property (Wanted: the one it serves); null otherwise, with the device's error pushed.
const Object* PropertyObject(State& s, LIBMTP_mtpdevice_t* device, uint32_t handle,
    LIBMTP_property_t property, LIBMTP_property_t wanted)
{
    Served* served = Alive(s, device);
    if (!served)
        return nullptr;
    const Object* o = Find(*served, handle);
    // Only the size is affected by this switch; the name and the format of the same object can
    // still be read.
    const bool sizeUnreadable = o && o->sizeUnreadable && property == LIBMTP_PROPERTY_ObjectSize;
    if (!o || property != wanted || sizeUnreadable) {
        Push(device, LIBMTP_ERROR_PTP_LAYER, "GetObjectPropValue: property not supported (0xa80a)");
        return nullptr;
    }
    return o;
}

// The children of Parent on Storage as the device lists them, or null with an error pushed:
// Android refuses anything but a folder's handle or the root marker as parent.
const std::vector<size_t>* Children(
    Served& served, LIBMTP_mtpdevice_t* device, uint32_t storage, uint32_t parent)
{
    // Lets the result tell an empty folder, which yields this empty list, from a refused listing,
    // which yields null.
    static const std::vector<size_t> none;
    // Top-level objects are filed under StorageRoot, so the root marker a caller passes is
    // translated to it; a folder's children are filed under the folder's own handle.
    uint32_t key = StorageRoot;
    if (parent != LIBMTP_FILES_AND_FOLDERS_ROOT) {
        const Object* folder = Find(served, parent);
        // A folder is accepted only together with its own storage; its handle combined with
        // another storage id is refused like an unknown one.
        if (!folder || !folder->folder || folder->storage != storage) {
            Push(
                device, LIBMTP_ERROR_PTP_LAYER, "GetObjectHandles: invalid parent object (0x201a)");
            return nullptr;
        }
        if (folder->listingFails) {
            Push(device, LIBMTP_ERROR_PTP_LAYER, "GetObjectHandles: general error (0x2002)");
            return nullptr;
        }
        key = parent;
    }
    const auto found = served.childrenOf.constFind(Key(storage, key));
    return found == served.childrenOf.constEnd() ? &none : &*found;
}

// Builds a single entry, to be freed with LIBMTP_destroy_file_t. calloc leaves its next link null,
// so the entry ends a list until the caller attaches another one.
LIBMTP_file_t* FileOf(const Object& o)
{
    auto* file = static_cast<LIBMTP_file_t*>(std::calloc(1, sizeof(LIBMTP_file_t)));
    file->item_id = o.handle;
    // The parent goes out as the scenario stores it; it is not turned back into the root marker
    // that Children accepts.
    file->parent_id = o.parent;
    file->storage_id = o.storage;
    file->filename = Copy(o.name);
    file->filesize = uint64_t(o.size());
    file->modificationdate = time_t(o.modified);
    // Being a folder takes precedence over a fileType in the scenario, and a negative fileType
    // means that none was set.
    file->filetype = o.folder
        ? LIBMTP_FILETYPE_FOLDER
        : (o.fileType >= 0 ? LIBMTP_filetype_t(o.fileType) : LIBMTP_FILETYPE_UNKNOWN);
    return file;
}

// Leaves an error behind after a successful call when the scenario asks for it, so that an entry
// on the error list is no proof of failure.
void Noise(const Served& served, LIBMTP_mtpdevice_t* device)
{
    if (served.device.noiseOnSuccess)
        Push(device, LIBMTP_ERROR_GENERAL, "Left over from a call that succeeded");
}

// Writes count bytes of the object from offset on. The range must lie inside the object, as
// nothing is checked here; the callers limit it to the object's size beforehand.
void Fill(const Object& o, qint64 offset, unsigned char* out, qint64 count)
{
    if (o.generatedSize < 0) {
        std::memcpy(out, o.data.constData() + offset, size_t(count));
        return;
    }
    while (count > 0) {
        // A run ends at the next multiple of 4096, and one pattern byte fills all of it. Offset
        // 5000 with 5000 bytes to go gives a run of 3192 up to 8192, then one of 1808.
        const qint64 run = std::min<qint64>(count, 4096 - offset % 4096);
        std::memset(out, PatternByte(o.handle, offset), size_t(run));
        out += run;
        offset += run;
        count -= run;
    }
}

// How many of Wanted bytes at Offset the device sends before a fault; 0 and an error pushed
// when it fails right there (an unplug also ends the device).
qint64 Deliverable(
    Served& served, LIBMTP_mtpdevice_t* device, const Object& o, qint64 offset, qint64 wanted)
{
    // Each limit is an offset at which reading stops, and a negative one is off. With
    // readFailsAfter at 100000 and pieces of 65536, the first read gets 65536 bytes, the second
    // 34464, and the third, at 100000, fails. Wanted must be above zero, or a result of 0 could
    // not be told from a fault.
    for (const qint64 limit : {o.readFailsAfter, o.unplugAfter}) {
        if (limit < 0)
            continue;
        if (offset >= limit) {
            // The limits are compared by value, so if both are equal the unplug is the fault that
            // happens.
            if (limit == o.unplugAfter) {
                // Lasts until another scenario is served: detection leaves the device out, and
                // Alive refuses the handles that are still open.
                served.gone = true;
                Push(device, LIBMTP_ERROR_USB_LAYER, "Device disconnected (PTP I/O error)");
            } else {
                Push(device, LIBMTP_ERROR_PTP_LAYER,
                    "Transfer failed: incomplete transfer (0x2007)");
            }
            return 0;
        }
        wanted = std::min(wanted, limit - offset);
    }
    return wanted;
}

// The keys must match those in ObjectFromJson. Name and data are stored as base64 because they are
// raw bytes, which need not be valid text for a JSON string.
QJsonObject ToJson(const Object& o)
{
    QJsonObject j;
    j[QStringLiteral("handle")] = qint64(o.handle);
    j[QStringLiteral("parent")] = qint64(o.parent);
    j[QStringLiteral("storage")] = qint64(o.storage);
    j[QStringLiteral("name")] = QString::fromLatin1(o.name.toBase64());
    j[QStringLiteral("folder")] = o.folder;
    j[QStringLiteral("data")] = QString::fromLatin1(o.data.toBase64());
    j[QStringLiteral("generatedSize")] = o.generatedSize;
    j[QStringLiteral("modified")] = qint64(o.modified);
    j[QStringLiteral("fileType")] = o.fileType;
    j[QStringLiteral("metadataFails")] = o.metadataFails;
    j[QStringLiteral("sizeUnreadable")] = o.sizeUnreadable;
    j[QStringLiteral("listingFails")] = o.listingFails;
    j[QStringLiteral("readFailsAfter")] = o.readFailsAfter;
    j[QStringLiteral("unplugAfter")] = o.unplugAfter;
    return j;
}

Object ObjectFromJson(const QJsonObject& j)
{
    Object o;
    o.handle = uint32_t(j[QStringLiteral("handle")].toInteger());
    o.parent = uint32_t(j[QStringLiteral("parent")].toInteger());
    o.storage = uint32_t(j[QStringLiteral("storage")].toInteger());
    o.name = QByteArray::fromBase64(j[QStringLiteral("name")].toString().toLatin1());
    o.folder = j[QStringLiteral("folder")].toBool();
    o.data = QByteArray::fromBase64(j[QStringLiteral("data")].toString().toLatin1());
    // A missing key has to give -1 here and for the file type and both limits below, since 0 is a
    // meaningful value: a limit of 0, for one, fails the very first read.
    o.generatedSize = j[QStringLiteral("generatedSize")].toInteger(-1);
    o.modified = j[QStringLiteral("modified")].toInteger();
    o.fileType = j[QStringLiteral("fileType")].toInt(-1);
    o.metadataFails = j[QStringLiteral("metadataFails")].toBool();
    o.sizeUnreadable = j[QStringLiteral("sizeUnreadable")].toBool();
    o.listingFails = j[QStringLiteral("listingFails")].toBool();
    o.readFailsAfter = j[QStringLiteral("readFailsAfter")].toInteger(-1);
    o.unplugAfter = j[QStringLiteral("unplugAfter")].toInteger(-1);
    return o;
}

QString Text(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// The inverse of Text; a missing value or one that is no string gives empty bytes.
QByteArray Bytes(const QJsonValue& value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

}  // namespace

// Starts a scenario within this process. It also resets the counters and keeps a later LIBMTP_Init
// or detection from loading the one named by the environment variable.
void install(const Scenario& scenario)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    Serve(s, scenario);
}

// Returns a copy taken under the lock, so the figures belong together and do not change while the
// caller looks at them.
Counters counters()
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    return s.counters;
}

bool active()
{
    // Looks the call up as the dynamic linker resolves it for the process, then compares the load
    // address of the module it lies in with that of the module holding this function. They differ
    // when another libmtp comes first in the search order.
    void* called = ::dlsym(RTLD_DEFAULT, "LIBMTP_Detect_Raw_Devices");
    Dl_info theirs {};
    Dl_info ours {};
    return called && ::dladdr(called, &theirs) && ::dladdr(reinterpret_cast<void*>(&active), &ours)
        && theirs.dli_fbase == ours.dli_fbase;
}

QString libraryPath()
{
    Dl_info info {};
    if (!::dladdr(reinterpret_cast<void*>(&active), &info) || !info.dli_fname)
        return {};
    return QFile::decodeName(info.dli_fname);
}

// Writes the fields that loadScenario reads back, under the same keys; a new field has to be added
// on both sides or it is lost on the way to the other process.
bool saveScenario(const Scenario& scenario, const QString& path)
{
    QJsonArray devices;
    for (const Device& d : scenario.devices) {
        QJsonObject j;
        j[QStringLiteral("vendorId")] = d.vendorId;
        j[QStringLiteral("productId")] = d.productId;
        j[QStringLiteral("vendor")] = Text(d.vendor);
        j[QStringLiteral("product")] = Text(d.product);
        j[QStringLiteral("bus")] = qint64(d.bus);
        j[QStringLiteral("devnum")] = d.devnum;
        j[QStringLiteral("friendlyName")] = Text(d.friendlyName);
        j[QStringLiteral("manufacturer")] = Text(d.manufacturer);
        j[QStringLiteral("model")] = Text(d.model);
        j[QStringLiteral("version")] = Text(d.version);
        j[QStringLiteral("serial")] = Text(d.serial);
        j[QStringLiteral("batteryLevel")] = d.batteryLevel;
        j[QStringLiteral("busy")] = d.busy;
        j[QStringLiteral("partialReads")] = d.partialReads;
        j[QStringLiteral("partialReads64")] = d.partialReads64;
        j[QStringLiteral("largestPiece")] = qint64(d.largestPiece);
        j[QStringLiteral("noiseOnSuccess")] = d.noiseOnSuccess;
        QJsonArray storages;
        for (const Storage& st : d.storages)
            storages.append(QJsonObject {{QStringLiteral("id"), qint64(st.id)},
                {QStringLiteral("description"), Text(st.description)},
                {QStringLiteral("volume"), Text(st.volume)}});
        j[QStringLiteral("storages")] = storages;
        QJsonArray objects;
        for (const Object& o : d.objects)
            objects.append(ToJson(o));
        j[QStringLiteral("objects")] = objects;
        devices.append(j);
    }
    QFile file(path);
    const QByteArray bytes =
        QJsonDocument(QJsonObject {{QStringLiteral("devices"), devices}}).toJson();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

bool loadScenario(const QString& path, Scenario& scenario)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Also catches text that does not parse, as fromJson then returns a null document. The
    // caller's scenario is untouched up to this point.
    if (!document.isObject())
        return false;
    scenario = {};
    for (const QJsonValue& value : document.object()[QStringLiteral("devices")].toArray()) {
        const QJsonObject j = value.toObject();
        Device d;
        d.vendorId = uint16_t(j[QStringLiteral("vendorId")].toInt());
        d.productId = uint16_t(j[QStringLiteral("productId")].toInt());
        d.vendor = Bytes(j[QStringLiteral("vendor")]);
        d.product = Bytes(j[QStringLiteral("product")]);
        d.bus = uint32_t(j[QStringLiteral("bus")].toInteger());
        d.devnum = uint8_t(j[QStringLiteral("devnum")].toInt());
        d.friendlyName = Bytes(j[QStringLiteral("friendlyName")]);
        d.manufacturer = Bytes(j[QStringLiteral("manufacturer")]);
        d.model = Bytes(j[QStringLiteral("model")]);
        d.version = Bytes(j[QStringLiteral("version")]);
        d.serial = Bytes(j[QStringLiteral("serial")]);
        d.batteryLevel = j[QStringLiteral("batteryLevel")].toInt(-1);
        d.busy = j[QStringLiteral("busy")].toBool();
        // Both kinds of partial read default to true, so a file that leaves them out describes a
        // device that supports them.
        d.partialReads = j[QStringLiteral("partialReads")].toBool(true);
        d.partialReads64 = j[QStringLiteral("partialReads64")].toBool(true);
        d.largestPiece = uint32_t(j[QStringLiteral("largestPiece")].toInteger());
        d.noiseOnSuccess = j[QStringLiteral("noiseOnSuccess")].toBool();
        for (const QJsonValue& st : j[QStringLiteral("storages")].toArray()) {
            const QJsonObject o = st.toObject();
            d.storages.push_back({uint32_t(o[QStringLiteral("id")].toInteger()),
                Bytes(o[QStringLiteral("description")]), Bytes(o[QStringLiteral("volume")])});
        }
        for (const QJsonValue& o : j[QStringLiteral("objects")].toArray())
            d.objects.push_back(ObjectFromJson(o.toObject()));
        scenario.devices.push_back(std::move(d));
    }
    return true;
}

}  // namespace sorvane::test::fakemtp

// ---- The calls, with libmtp's names and types ----

using namespace sorvane::test::fakemtp;

int LIBMTP_debug = 0;

void LIBMTP_Init(void)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    EnsureLoaded(s);
}

void LIBMTP_Set_Debug(int level)
{
    LIBMTP_debug = level;
}

// Lists the devices that are still plugged in, busy ones included, since those are refused only
// when opened. It loads the scenario itself, so it also works without a prior LIBMTP_Init.
LIBMTP_error_number_t LIBMTP_Detect_Raw_Devices(LIBMTP_raw_device_t** devices, int* count)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    EnsureLoaded(s);
    *devices = nullptr;
    *count = 0;
    std::vector<const Device*> present;
    for (const Served& served : s.devices)
        if (!served.gone)
            present.push_back(&served.device);
    if (present.empty())
        return LIBMTP_ERROR_NO_DEVICE_ATTACHED;
    // The caller frees this array with one free(). The strings its entries point to belong to
    // State::names and must not be freed.
    auto* raw =
        static_cast<LIBMTP_raw_device_t*>(std::calloc(present.size(), sizeof(LIBMTP_raw_device_t)));
    for (size_t i = 0; i < present.size(); ++i) {
        const Device& d = *present[i];
        raw[i].device_entry.vendor = s.names.emplace_back(d.vendor.toStdString()).data();
        raw[i].device_entry.product = s.names.emplace_back(d.product.toStdString()).data();
        raw[i].device_entry.vendor_id = d.vendorId;
        raw[i].device_entry.product_id = d.productId;
        raw[i].bus_location = d.bus;
        raw[i].devnum = d.devnum;
    }
    *devices = raw;
    *count = int(present.size());
    return LIBMTP_ERROR_NONE;
}

// Finds the device again by bus, device number and both ids. One that was unplugged after
// detection matches nothing and gives null, just as a busy one does; there is no handle yet that
// could carry an error.
LIBMTP_mtpdevice_t* LIBMTP_Open_Raw_Device_Uncached(LIBMTP_raw_device_t* raw)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    for (size_t i = 0; i < s.devices.size(); ++i) {
        const Served& served = s.devices[i];
        const Device& d = served.device;
        if (served.gone || d.bus != raw->bus_location || d.devnum != raw->devnum
            || d.vendorId != raw->device_entry.vendor_id
            || d.productId != raw->device_entry.product_id)
            continue;
        if (d.busy)
            return nullptr;  // the interface is claimed by another program
        // The zeroed memory matters: Push, FreeStorages and LIBMTP_Clear_Errorstack rely on the
        // error and storage lists starting out null.
        auto* handle = static_cast<Handle*>(std::calloc(1, sizeof(Handle)));
        handle->pub.object_bitsize = 64;
        handle->index = i;
        ++s.counters.opens;
        return &handle->pub;
    }
    return nullptr;
}

LIBMTP_mtpdevice_t* LIBMTP_Open_Raw_Device(LIBMTP_raw_device_t* raw)
{
    // Must be called without the lock, which the other function takes itself.
    return LIBMTP_Open_Raw_Device_Uncached(raw);
}

// Takes no lock, because the error list belongs to the handle and not to the shared state.
void LIBMTP_Clear_Errorstack(LIBMTP_mtpdevice_t* device)
{
    for (LIBMTP_error_t* e = device->errorstack; e;) {
        LIBMTP_error_t* next = e->next;
        std::free(e->error_text);
        std::free(e);
        e = next;
    }
    device->errorstack = nullptr;
}

// The list stays the device's property and is valid until the errors are cleared or the device is
// released.
LIBMTP_error_t* LIBMTP_Get_Errorstack(LIBMTP_mtpdevice_t* device)
{
    return device->errorstack;
}

void LIBMTP_Release_Device(LIBMTP_mtpdevice_t* device)
{
    if (!device)
        return;
    State& s = TheState();
    {
        // Only the counter is shared, so the lock ends with this block. Alive is not asked, as an
        // unplugged device has to be released too.
        std::lock_guard guard(s.lock);
        ++s.counters.releases;
    }
    FreeStorages(device);
    LIBMTP_Clear_Errorstack(device);
    std::free(reinterpret_cast<Handle*>(device));
}

namespace {

// Shared by the five text getters below, which pass the member to read. Null has two meanings:
// with an error pushed the device is gone, without one the scenario leaves the text empty.
char* DeviceText(LIBMTP_mtpdevice_t* device, QByteArray Device::*field)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    Served* served = Alive(s, device);
    if (!served)
        return nullptr;
    const QByteArray& text = served->device.*field;
    return text.isEmpty() ? nullptr : Copy(text);
}

}  // namespace

char* LIBMTP_Get_Friendlyname(LIBMTP_mtpdevice_t* device)
{
    return DeviceText(device, &Device::friendlyName);
}

char* LIBMTP_Get_Manufacturername(LIBMTP_mtpdevice_t* device)
{
    return DeviceText(device, &Device::manufacturer);
}

char* LIBMTP_Get_Modelname(LIBMTP_mtpdevice_t* device)
{
    return DeviceText(device, &Device::model);
}

char* LIBMTP_Get_Deviceversion(LIBMTP_mtpdevice_t* device)
{
    return DeviceText(device, &Device::version);
}

char* LIBMTP_Get_Serialnumber(LIBMTP_mtpdevice_t* device)
{
    return DeviceText(device, &Device::serial);
}

int LIBMTP_Get_Batterylevel(
    LIBMTP_mtpdevice_t* device, uint8_t* const maximum, uint8_t* const current)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    Served* served = Alive(s, device);
    if (!served)
        return -1;
    // A negative level stands for a device without one; the call then fails and leaves both
    // outputs as they were.
    if (served->device.batteryLevel < 0) {
        Push(device, LIBMTP_ERROR_GENERAL, "Get_Batterylevel: the device has no battery level");
        return -1;
    }
    *maximum = 100;
    *current = uint8_t(served->device.batteryLevel);
    return 0;
}

int LIBMTP_Check_Capability(LIBMTP_mtpdevice_t* device, LIBMTP_devicecap_t capability)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    const size_t index = IndexOf(device);
    // Answers for partial reads only. Nothing is pushed for a device that is gone, and
    // partialReads64 has no part in it: a device may report the capability and still refuse
    // offsets from 4 GiB on.
    return index < s.devices.size() && capability == LIBMTP_DEVICECAP_GetPartialObject
            && s.devices[index].device.partialReads
        ? 1
        : 0;
}

int LIBMTP_Get_Storage(LIBMTP_mtpdevice_t* device, int const)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    Served* served = Alive(s, device);
    if (!served)
        return -1;
    // The list is rebuilt on each successful call, so storage pointers taken from an earlier one
    // are invalid afterwards.
    FreeStorages(device);
    LIBMTP_devicestorage_t** end = &device->storage;
    LIBMTP_devicestorage_t* previous = nullptr;
    for (const Storage& st : served->device.storages) {
        auto* entry =
            static_cast<LIBMTP_devicestorage_t*>(std::calloc(1, sizeof(LIBMTP_devicestorage_t)));
        entry->id = st.id;
        entry->StorageDescription = st.description.isEmpty() ? nullptr : Copy(st.description);
        entry->VolumeIdentifier = st.volume.isEmpty() ? nullptr : Copy(st.volume);
        entry->prev = previous;
        *end = entry;
        end = &entry->next;
        previous = entry;
    }
    Noise(*served, device);
    return 0;
}

LIBMTP_file_t* LIBMTP_Get_Files_And_Folders(
    LIBMTP_mtpdevice_t* device, uint32_t const storage, uint32_t const parent)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    Served* served = Alive(s, device);
    if (!served)
        return nullptr;
    // Counted before the parent is checked, so a refused listing counts as well.
    ++s.counters.listings;
    const std::vector<size_t>* children = Children(*served, device, storage, parent);
    if (!children)
        return nullptr;
    // An empty folder and a failed listing both return null here; LIBMTP_Get_Children tells them
    // apart by returning 0 or -1.
    LIBMTP_file_t* first = nullptr;
    LIBMTP_file_t** end = &first;
    for (const size_t i : *children) {
        const Object& o = served->device.objects[i];
        if (o.metadataFails)
            continue;  // as the library does: the object is left out without a word
        *end = FileOf(o);
        end = &(*end)->next;
    }
    Noise(*served, device);
    return first;
}

#ifndef FAKEMTP_WITHOUT_GET_CHILDREN
// The listing by handle of newer libmtp versions.
extern "C" int LIBMTP_Get_Children(
    LIBMTP_mtpdevice_t* device, uint32_t const storage, uint32_t const parent, uint32_t** out)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    *out = nullptr;
    Served* served = Alive(s, device);
    if (!served)
        return -1;
    ++s.counters.listings;
    const std::vector<size_t>* children = Children(*served, device, storage, parent);
    if (!children)
        return -1;
    // For an empty folder the output stays null and there is nothing to free.
    if (!children->empty()) {
        *out = static_cast<uint32_t*>(std::malloc(children->size() * sizeof(uint32_t)));
        // Objects with metadataFails are included, unlike in LIBMTP_Get_Files_And_Folders; they
        // come to light when LIBMTP_Get_Filemetadata is asked for them and fails.
        for (size_t i = 0; i < children->size(); ++i)
            (*out)[i] = served->device.objects[(*children)[i]].handle;
    }
    Noise(*served, device);
    return int(children->size());
}
#endif

LIBMTP_file_t* LIBMTP_Get_Filemetadata(LIBMTP_mtpdevice_t* device, uint32_t const handle)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    Served* served = Alive(s, device);
    if (!served)
        return nullptr;
    ++s.counters.metadataReads;
    const Object* o = Find(*served, handle);
    if (!o || o->metadataFails) {
        Push(device, LIBMTP_ERROR_PTP_LAYER, "GetObjectInfo: invalid object handle (0x2009)");
        return nullptr;
    }
    return FileOf(*o);
}

char* LIBMTP_Get_String_From_Object(
    LIBMTP_mtpdevice_t* device, uint32_t const handle, LIBMTP_property_t const property)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    const Object* o = PropertyObject(s, device, handle, property, LIBMTP_PROPERTY_ObjectFileName);
    return o ? Copy(o->name) : nullptr;
}

uint64_t LIBMTP_Get_u64_From_Object(LIBMTP_mtpdevice_t* device, uint32_t const handle,
    LIBMTP_property_t const property, uint64_t const fallback)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    const Object* o = PropertyObject(s, device, handle, property, LIBMTP_PROPERTY_ObjectSize);
    // The fallback comes with an error on the device, which is what sets it apart from a real size
    // of the same value.
    return o ? uint64_t(o->size()) : fallback;
}

uint16_t LIBMTP_Get_u16_From_Object(LIBMTP_mtpdevice_t* device, uint32_t const handle,
    LIBMTP_property_t const property, uint16_t const fallback)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    const Object* o = PropertyObject(s, device, handle, property, LIBMTP_PROPERTY_ObjectFormat);
    if (!o)
        return fallback;
    return o->folder ? AssociationFormat : UndefinedFormat;
}

// Frees one entry and does not follow its next link, so whoever walks a list must read the link
// first.
void LIBMTP_destroy_file_t(LIBMTP_file_t* file)
{
    if (!file)
        return;
    std::free(file->filename);
    std::free(file);
}

int LIBMTP_GetPartialObject(LIBMTP_mtpdevice_t* device, uint32_t const handle, uint64_t offset,
    uint32_t maximum, unsigned char** data, unsigned int* size)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    *data = nullptr;
    *size = 0;
    Served* served = Alive(s, device);
    if (!served)
        return -1;
    const Device& d = served->device;
    const Object* o = Find(*served, handle);
    if (!d.partialReads || !o || o->folder) {
        Push(device, LIBMTP_ERROR_GENERAL, "GetPartialObject: not supported for this object");
        return -1;
    }
    // Only the start offset counts: 0xFFFFFFFF is accepted without the 64-bit extension,
    // 0x100000000 is not.
    if ((offset >> 32) != 0 && !d.partialReads64) {
        Push(device, LIBMTP_ERROR_GENERAL,
            "GetPartialObject: offsets beyond 32 bits need the 64-bit extension");
        return -1;
    }
    ++s.counters.partialReads;
    // Reading at or past the end is no error: with a size of 10 and an offset of 12 the difference
    // of -2 becomes 0, and the call succeeds with null data and size 0.
    qint64 n = std::max<qint64>(0, std::min<qint64>(maximum, o->size() - qint64(offset)));
    // A device may send less than was asked for, so the caller has to go on from the returned
    // size. A largestPiece of 0 sets no limit.
    if (d.largestPiece)
        n = std::min<qint64>(n, d.largestPiece);
    // Deliverable is asked only when there are bytes to send, so its 0 can only mean a fault.
    if (n > 0) {
        n = Deliverable(*served, device, *o, qint64(offset), n);
        if (n == 0)
            return -1;
        *data = static_cast<unsigned char*>(std::malloc(size_t(n)));
        Fill(*o, qint64(offset), *data, n);
    }
    *size = unsigned(n);
    Noise(*served, device);
    return 0;
}

int LIBMTP_Get_File_To_Handler(LIBMTP_mtpdevice_t* device, uint32_t const handle,
    MTPDataPutFunc put, void* priv, LIBMTP_progressfunc_t const progress,
    void const* const progressData)
{
    State& s = TheState();
    Object object;
    {
        std::lock_guard guard(s.lock);
        Served* served = Alive(s, device);
        if (!served)
            return -1;
        const Object* o = Find(*served, handle);
        if (!o || o->folder) {
            Push(device, LIBMTP_ERROR_GENERAL, "Get_File_To_Handler: not a file");
            return -1;
        }
        // Copied because the lock is released between pieces: another scenario may be installed
        // meanwhile, and a pointer into the old one would dangle.
        object = *o;
        ++s.counters.handlerTransfers;
    }
    // The receiver may wait for its reader: no lock of the fake is held while it runs.
    std::vector<unsigned char> buffer(HandlerChunk);
    const qint64 size = object.size();
    // An empty file never reaches the receiver; the call succeeds without a single put.
    for (qint64 offset = 0; offset < size;) {
        qint64 n = std::min(HandlerChunk, size - offset);
        {
            // The device is looked up anew for each piece, so an unplug during the transfer is
            // noticed at the next one. Alive or Deliverable has then pushed the error already.
            std::lock_guard guard(s.lock);
            Served* served = Alive(s, device);
            n = served ? Deliverable(*served, device, object, offset, n) : 0;
        }
        if (n == 0)
            return -1;
        Fill(object, offset, buffer.data(), n);
        uint32_t taken = 0;
        const uint16_t rc = put(device->params, priv, uint32_t(n), buffer.data(), &taken);
        // A cancel by the receiver gets its own error number and counter, apart from a receiver
        // that failed.
        if (rc == LIBMTP_HANDLER_RETURN_CANCEL) {
            std::lock_guard guard(s.lock);
            ++s.counters.cancelledTransfers;
            Push(device, LIBMTP_ERROR_CANCELLED, "Get_File_To_Handler: transfer cancelled");
            return -1;
        }
        if (rc != LIBMTP_HANDLER_RETURN_OK) {
            std::lock_guard guard(s.lock);
            Push(device, LIBMTP_ERROR_GENERAL, "Get_File_To_Handler: the receiver failed");
            return -1;
        }
        // Advanced before progress is reported, so the last report has offset equal to size.
        offset += n;
        if (progress)
            progress(uint64_t(offset), uint64_t(size), progressData);
    }
    std::lock_guard guard(s.lock);
    // The receiver has every byte by now, so the result stays 0 even if the device has gone since
    // the last piece.
    if (Served* served = Alive(s, device))
        Noise(*served, device);
    return 0;
}
