// Devices on USB through libmtp. libmtp is not thread-safe: every call on a device holds that
// device's lock, and detection and opening hold one lock of their own. Devices are listed from
// the bus and sysfs without being opened, and opened uncached (the cached open walks the whole
// device first). A folder is listed by handle where libmtp can (each object's metadata fetched
// alone, so that one unreadable object is named instead of left out), else with one call that
// brings names, sizes, times and types at once. Errors that a call which succeeded leaves on
// the device's error stack are dropped before the next call, so that no failure reports them
// as its own.

#include "platform/DeviceBackend.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <grp.h>
#include <libmtp.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace mtp {

quint16 formatCodeOfFileType(int fileType)
{
    switch (LIBMTP_filetype_t(fileType)) {
    case LIBMTP_FILETYPE_WAV:
        return 0x3008;
    case LIBMTP_FILETYPE_MP3:
        return 0x3009;
    case LIBMTP_FILETYPE_WMA:
        return 0xB901;
    case LIBMTP_FILETYPE_OGG:
        return 0xB902;
    case LIBMTP_FILETYPE_AUDIBLE:
        return 0xB904;
    case LIBMTP_FILETYPE_MP4:
        return 0xB982;
    case LIBMTP_FILETYPE_WMV:
        return 0xB981;
    case LIBMTP_FILETYPE_AVI:
        return 0x300A;
    case LIBMTP_FILETYPE_MPEG:
        return 0x300B;
    case LIBMTP_FILETYPE_ASF:
        return 0x300C;
    case LIBMTP_FILETYPE_JPEG:
        return 0x3801;
    case LIBMTP_FILETYPE_JFIF:
        return 0x3808;
    case LIBMTP_FILETYPE_TIFF:
        return 0x380D;
    case LIBMTP_FILETYPE_BMP:
        return 0x3804;
    case LIBMTP_FILETYPE_GIF:
        return 0x3807;
    case LIBMTP_FILETYPE_PICT:
        return 0x380A;
    case LIBMTP_FILETYPE_PNG:
        return 0x380B;
    case LIBMTP_FILETYPE_VCALENDAR1:
        return 0xBE02;
    case LIBMTP_FILETYPE_VCALENDAR2:
        return 0xBE03;
    case LIBMTP_FILETYPE_VCARD2:
        return 0xBB82;
    case LIBMTP_FILETYPE_VCARD3:
        return 0xBB83;
    case LIBMTP_FILETYPE_WINDOWSIMAGEFORMAT:
        return 0xB881;
    case LIBMTP_FILETYPE_WINEXEC:
        return 0x3003;
    case LIBMTP_FILETYPE_TEXT:
        return 0x3004;
    case LIBMTP_FILETYPE_HTML:
        return 0x3005;
    case LIBMTP_FILETYPE_AAC:
        return 0xB903;
    case LIBMTP_FILETYPE_FLAC:
        return 0xB906;
    case LIBMTP_FILETYPE_MP2:
        return 0xB983;
    case LIBMTP_FILETYPE_DOC:
        return 0xBA83;
    case LIBMTP_FILETYPE_XML:
        return 0xBA82;
    case LIBMTP_FILETYPE_XLS:
        return 0xBA85;
    case LIBMTP_FILETYPE_PPT:
        return 0xBA86;
    case LIBMTP_FILETYPE_JP2:
        return 0x380F;
    case LIBMTP_FILETYPE_JPX:
        return 0x3810;
    default:
        // Folders, M4A, QuickTime, firmware, albums, playlists, unknown: the name tells.
        return 0;
    }
}

int errnoOfError(int error)
{
    switch (LIBMTP_error_number_t(error)) {
    case LIBMTP_ERROR_NONE:
        return 0;
    case LIBMTP_ERROR_PTP_LAYER:
        return EPROTO;
    case LIBMTP_ERROR_MEMORY_ALLOCATION:
        return ENOMEM;
    case LIBMTP_ERROR_NO_DEVICE_ATTACHED:
        return ENODEV;
    case LIBMTP_ERROR_STORAGE_FULL:
        return ENOSPC;
    case LIBMTP_ERROR_CONNECTING:
        return EBUSY;
    case LIBMTP_ERROR_CANCELLED:
        return ECANCELED;
    default:  // general and USB-layer failures
        return EIO;
    }
}

QString deviceId(
    quint16 vendorId, quint16 productId, const QString& serial, quint32 bus, int device)
{
    const QString head = QStringLiteral("mtp:%1:%2:")
                             .arg(vendorId, 4, 16, QLatin1Char('0'))
                             .arg(productId, 4, 16, QLatin1Char('0'));
    if (!serial.trimmed().isEmpty())
        return head + serial.trimmed();
    return head + QStringLiteral("@%1-%2").arg(bus).arg(device);
}

QString busyText(const QStringList& gvfsMounts)
{
    QString text = Tr("The device is held by another program, most likely the desktop's file "
                      "manager (gvfs or KIO), which opens phones and cameras as soon as they "
                      "are connected.");
    if (gvfsMounts.isEmpty())
        return text + QLatin1Char(' ')
            + Tr("Unmount the device there (eject it in the file manager) and try again.");
    return text + QLatin1Char(' ')
        + Tr("Unmount it there, or back it up through that program's mount by starting with "
             "GADGETSAVE_DEVICES=\"%1\".")
              .arg(gvfsMounts.join(QLatin1Char(':')));
}

QString noAccessText(const QString& node, const QString& group)
{
    return Tr("This account may not use the device's USB node %1. A udev rule for the device, "
              "or membership of the node's group \"%2\", grants it; connect the device again "
              "after the change.")
        .arg(node, group);
}

QString goneText()
{
    return Tr("The device is no longer connected, or it is not in file transfer (MTP) mode: "
              "connect it and choose file transfer on the device.");
}

QString usbNodePath(const QString& folder, quint32 bus, int device)
{
    return QStringLiteral("%1/%2/%3")
        .arg(folder)
        .arg(bus, 3, 10, QLatin1Char('0'))
        .arg(device, 3, 10, QLatin1Char('0'));
}

QStringList gvfsMtpMounts()
{
    const QDir gvfs(QStringLiteral("/run/user/%1/gvfs").arg(::getuid()));
    QStringList mounts;
    for (const QString& name : gvfs.entryList({QStringLiteral("mtp:host=*")}, QDir::Dirs))
        mounts.append(gvfs.filePath(name));
    return mounts;
}
UsbDescriptor usbDescriptor(const QString& folder, quint32 bus, int device)
{
    auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(4096)).trimmed()
                                              : QString();
    };
    const QDir devices(folder);
    // Entries named "<bus>-<port>…"; interfaces ("…:1.0") and hubs ("usbN") have no devnum of
    // their own or another bus number.
    for (const QString& name :
        devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString entry = devices.filePath(name);
        bool busOk = false;
        bool deviceOk = false;
        if (read(entry + QStringLiteral("/busnum")).toUInt(&busOk) != bus || !busOk
            || read(entry + QStringLiteral("/devnum")).toInt(&deviceOk) != device || !deviceOk)
            continue;
        return {read(entry + QStringLiteral("/serial")),
            read(entry + QStringLiteral("/manufacturer")),
            read(entry + QStringLiteral("/product"))};
    }
    return {};
}

}  // namespace mtp

namespace {

// Detection and opening touch libusb's shared state.
std::mutex& GlobalLock()
{
    static std::mutex lock;
    return lock;
}

void InitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { LIBMTP_Init(); });
}

// LIBMTP_Get_Children, in the libmtp versions that have it (newer than Debian 12's).
using GetChildrenCall = int (*)(LIBMTP_mtpdevice_t*, uint32_t, uint32_t, uint32_t**);
GetChildrenCall GetChildren()
{
    static const auto call =
        reinterpret_cast<GetChildrenCall>(::dlsym(RTLD_DEFAULT, "LIBMTP_Get_Children"));
    return call;
}

QString TakeString(char* text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    std::free(text);
    return result;
}

QString EntryText(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// The device's error stack as errno and text; 0 when it is empty. Clears the stack.
int TakeErrors(LIBMTP_mtpdevice_t* device, QString& detail)
{
    int code = 0;
    QStringList texts;
    for (LIBMTP_error_t* e = LIBMTP_Get_Errorstack(device); e; e = e->next) {
        if (!code)
            code = mtp::errnoOfError(e->errornumber);
        if (e->error_text)
            texts.append(QString::fromUtf8(e->error_text).trimmed());
    }
    LIBMTP_Clear_Errorstack(device);
    detail = texts.join(QStringLiteral("; "));
    return code ? code : (texts.isEmpty() ? 0 : EIO);
}

// What calls that succeeded left on the error stack is no part of the next call's failure.
void DropErrors(LIBMTP_mtpdevice_t* device)
{
    LIBMTP_Clear_Errorstack(device);
}

// After a failed call: its errno (EIO when the stack is empty) and the stack's text.
int TakeFailure(LIBMTP_mtpdevice_t* device, QString& detail)
{
    const int e = TakeErrors(device, detail);
    return e ? e : EIO;
}

QString TakeFailureText(LIBMTP_mtpdevice_t* device)
{
    QString detail;
    const int e = TakeFailure(device, detail);
    return systemErrorText(e) + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
}

// One open device; streams hold it too, so it lives as long as its last reader.
struct Session {
    std::mutex lock;
    LIBMTP_mtpdevice_t* device = nullptr;
    int partialReads64 = -1;  // offsets beyond 4 GiB: -1 not tried yet, 0 refused, 1 served
    ~Session()
    {
        if (device)
            LIBMTP_Release_Device(device);
    }
};

// The data of one file of the device, read once from start to end.
class ObjectStream : public QIODevice {
public:
    ObjectStream(std::shared_ptr<Session> session, quint32 item, qint64 size)
        : m_session(std::move(session)), m_item(item), m_size(size)
    {
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 size() const override { return m_size; }

protected:
    qint64 writeData(const char*, qint64) override { return -1; }

    std::shared_ptr<Session> m_session;
    quint32 m_item;
    qint64 m_size;
};

// Reads with GetPartialObject, in pieces of at most 1 MiB; a device may send less than asked.
class PartialObjectStream : public ObjectStream {
public:
    static constexpr qint64 Piece = 1 << 20;

    using ObjectStream::ObjectStream;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_offset >= m_size)
            return 0;
        const qint64 wanted = std::min({maxSize, Piece, m_size - m_offset});
        unsigned char* piece = nullptr;
        unsigned int got = 0;
        std::lock_guard lock(m_session->lock);
        DropErrors(m_session->device);
        const int rc = LIBMTP_GetPartialObject(
            m_session->device, m_item, quint64(m_offset), quint32(wanted), &piece, &got);
        if (rc != 0) {
            std::free(piece);
            setErrorString(TakeFailureText(m_session->device));
            return -1;
        }
        const qint64 n = std::min<qint64>(got, wanted);
        if (n > 0)
            std::memcpy(data, piece, size_t(n));
        std::free(piece);
        m_offset += n;
        return n;  // 0: the device has no more, whatever the size said
    }

private:
    qint64 m_offset = 0;
};

// For devices without partial reads (or without offsets beyond 4 GiB): one transfer on a pump
// thread into a bounded queue. The transfer holds the device's lock to its end; a reader that
// goes away cancels it.
class PumpedObjectStream : public ObjectStream {
public:
    static constexpr qint64 QueueLimit = 8 << 20;

    PumpedObjectStream(std::shared_ptr<Session> session, quint32 item, qint64 size)
        : ObjectStream(std::move(session), item, size)
    {
        m_pump = std::thread([this] { Pump(); });
    }
    ~PumpedObjectStream() override
    {
        {
            std::lock_guard lock(m_lock);
            m_cancel = true;
        }
        m_changed.notify_all();
        m_pump.join();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return !m_queue.empty() || m_finished; });
        if (m_queue.empty()) {
            if (m_failed) {
                setErrorString(m_errorText);
                return -1;
            }
            return 0;
        }
        QByteArray& front = m_queue.front();
        const qint64 n = std::min<qint64>(maxSize, front.size() - m_frontOffset);
        std::memcpy(data, front.constData() + m_frontOffset, size_t(n));
        m_frontOffset += n;
        m_queued -= n;
        if (m_frontOffset == front.size()) {
            m_queue.pop_front();
            m_frontOffset = 0;
        }
        m_changed.notify_all();
        return n;
    }

private:
    static uint16_t Put(void*, void* priv, uint32_t sendlen, unsigned char* data, uint32_t* putlen)
    {
        auto* self = static_cast<PumpedObjectStream*>(priv);
        std::unique_lock lock(self->m_lock);
        self->m_changed.wait(
            lock, [self] { return self->m_queued < QueueLimit || self->m_cancel; });
        if (self->m_cancel)
            return LIBMTP_HANDLER_RETURN_CANCEL;
        self->m_queue.emplace_back(reinterpret_cast<const char*>(data), qsizetype(sendlen));
        self->m_queued += sendlen;
        *putlen = sendlen;
        self->m_changed.notify_all();
        return LIBMTP_HANDLER_RETURN_OK;
    }

    void Pump()
    {
        bool failed = false;
        QString text;
        {
            std::lock_guard device(m_session->lock);
            DropErrors(m_session->device);
            if (LIBMTP_Get_File_To_Handler(m_session->device, m_item, &Put, this, nullptr, nullptr)
                != 0) {
                failed = true;
                text = TakeFailureText(m_session->device);
            }
            DropErrors(m_session->device);
        }
        std::lock_guard lock(m_lock);
        m_finished = true;
        m_failed = failed;
        m_errorText = text;
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_queue;
    qint64 m_frontOffset = 0;
    qint64 m_queued = 0;
    bool m_finished = false;
    bool m_cancel = false;
    bool m_failed = false;
    QString m_errorText;
    std::thread m_pump;
};

QString ObjectId(char prefix, quint32 id)
{
    return QStringLiteral("%1%2")
        .arg(QLatin1Char(prefix))
        .arg(id, 8, 16, QLatin1Char('0'))
        .toUpper();
}

constexpr quint16 AssociationFormat = 0x3001;  // a folder
constexpr quint64 Beyond32Bits = quint64(1) << 32;

class MtpConnection : public DeviceConnection {
public:
    MtpConnection(const QString& id, std::shared_ptr<Session> session, bool listByHandle)
        : m_id(id), m_session(std::move(session)), m_listByHandle(listByHandle && GetChildren())
    {
    }

    QString id() const override { return m_id; }

    DeviceProperties properties() override
    {
        std::lock_guard lock(m_session->lock);
        LIBMTP_mtpdevice_t* device = m_session->device;
        DeviceProperties p;
        p.friendlyName = TakeString(LIBMTP_Get_Friendlyname(device));
        p.manufacturer = TakeString(LIBMTP_Get_Manufacturername(device));
        p.model = TakeString(LIBMTP_Get_Modelname(device));
        p.description = p.model;
        p.firmware = TakeString(LIBMTP_Get_Deviceversion(device));
        p.serialNumber = TakeString(LIBMTP_Get_Serialnumber(device));
        p.protocol = QStringLiteral("MTP");
        uint8_t max = 0;
        uint8_t current = 0;
        if (LIBMTP_Get_Batterylevel(device, &max, &current) == 0 && max > 0)
            p.powerLevel = current * 100 / max;
        DropErrors(device);  // many devices do not tell their battery level
        return p;
    }

    int listChildren(
        const QString& parentId, std::vector<DeviceObject>& children, QString& detail) override
    {
        std::lock_guard lock(m_session->lock);
        LIBMTP_mtpdevice_t* device = m_session->device;
        children.clear();
        DropErrors(device);
        if (parentId == DeviceRootId) {
            // A locked phone shows no storages: not an error, the device is not ready.
            if (LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0) {
                const int e = TakeErrors(device, detail);
                if (e)
                    return e;
            }
            DropErrors(device);
            for (LIBMTP_devicestorage_t* s = device->storage; s; s = s->next) {
                DeviceObject object;
                object.id = ObjectId('s', s->id);
                object.parentId = parentId;
                object.name = EntryText(s->StorageDescription);
                if (object.name.trimmed().isEmpty())
                    object.name = EntryText(s->VolumeIdentifier);
                object.kind = DeviceObjectKind::Storage;
                m_known.insert(object.id, {s->id, LIBMTP_FILES_AND_FOLDERS_ROOT, true, 0, {}});
                children.push_back(object);
            }
            return 0;
        }
        const auto parent = m_known.constFind(parentId);
        if (parent == m_known.constEnd() || !parent->container)
            return ENOENT;  // unknown, or a file
        const Known where = *parent;
        return m_listByHandle ? ListByHandle(device, parentId, where, children, detail)
                              : ListFolder(device, parentId, where, children, detail);
    }

    QString listingLimit() const override
    {
        if (m_listByHandle || GetChildren())
            return {};
        return Tr("This system's libmtp lists a folder in one call, which leaves out the files "
                  "whose details the device withholds: such files cannot be seen, and are not "
                  "backed up.");
    }

    int openObject(const QString& objectId, std::unique_ptr<QIODevice>& stream, quint32& blockSize,
        QString& detail) override
    {
        qint64 size = 0;
        quint32 item = 0;
        bool partial = false;
        {
            std::lock_guard lock(m_session->lock);
            const auto known = m_known.constFind(objectId);
            if (known == m_known.constEnd() || known->container)
                return ENOENT;  // unknown, a storage or a folder
            if (!known->unreadable.isEmpty()) {
                detail = known->unreadable;
                return EIO;
            }
            size = known->size;
            item = known->handle;
            partial = LIBMTP_Check_Capability(m_session->device, LIBMTP_DEVICECAP_GetPartialObject);
            if (partial && quint64(size) > Beyond32Bits)
                partial = ServesOffsetsBeyond32Bits(item);
        }
        if (partial) {
            stream = std::make_unique<PartialObjectStream>(m_session, item, size);
            blockSize = quint32(PartialObjectStream::Piece);
        } else {
            stream = std::make_unique<PumpedObjectStream>(m_session, item, size);
            blockSize = 0x40000;
        }
        return 0;
    }

private:
    // Handle: the root marker for a storage. Unreadable: why a file cannot be read at all.
    struct Known {
        quint32 storage = 0;
        quint32 handle = 0;
        bool container = false;  // a storage or a folder
        qint64 size = 0;
        QString unreadable;
    };

    // Android serves offsets beyond 4 GiB only through its 64-bit extension, which libmtp uses
    // where the device has it: one byte there tells. The session's lock is held.
    bool ServesOffsetsBeyond32Bits(quint32 item)
    {
        if (m_session->partialReads64 < 0) {
            unsigned char* piece = nullptr;
            unsigned int got = 0;
            DropErrors(m_session->device);
            const int rc =
                LIBMTP_GetPartialObject(m_session->device, item, Beyond32Bits, 1, &piece, &got);
            m_session->partialReads64 = rc == 0 ? 1 : 0;
            std::free(piece);
            DropErrors(m_session->device);
        }
        return m_session->partialReads64 == 1;
    }

    DeviceObject Add(const QString& parentId, const Known& where, const LIBMTP_file_t& file)
    {
        DeviceObject object;
        object.id = ObjectId('o', file.item_id);
        object.parentId = parentId;
        object.name = object.originalName = EntryText(file.filename);
        object.kind = file.filetype == LIBMTP_FILETYPE_FOLDER ? DeviceObjectKind::Folder
                                                              : DeviceObjectKind::File;
        object.formatCode = mtp::formatCodeOfFileType(file.filetype);
        object.size = qint64(std::min<quint64>(file.filesize, quint64(INT64_MAX)));
        object.modified = qint64(file.modificationdate);
        object.hasModified = file.modificationdate > 0;
        m_known.insert(object.id,
            {where.storage, file.item_id, object.kind == DeviceObjectKind::Folder, object.size,
                {}});
        return object;
    }

    int ListFolder(LIBMTP_mtpdevice_t* device, const QString& parentId, const Known& where,
        std::vector<DeviceObject>& children, QString& detail)
    {
        LIBMTP_file_t* files = LIBMTP_Get_Files_And_Folders(device, where.storage, where.handle);
        if (!files) {
            // Nothing: an empty folder, or a failure that only the error stack tells.
            if (const int e = TakeErrors(device, detail))
                return e;
        }
        DropErrors(device);
        while (files) {
            LIBMTP_file_t* file = files;
            files = files->next;
            children.push_back(Add(parentId, where, *file));
            LIBMTP_destroy_file_t(file);
        }
        // That call leaves out what it cannot read without a word: where the folder's
        // objects can be counted, the ones it left out are listed as the handle road lists
        // them, so that each is named when it cannot be copied.
        if (GetChildren()) {
            uint32_t* handles = nullptr;
            const int count = GetChildren()(device, where.storage, where.handle, &handles);
            if (count > int(children.size())) {
                QSet<QString> listed;
                for (const DeviceObject& child : children)
                    listed.insert(child.id);
                for (int i = 0; i < count; ++i)
                    if (!listed.contains(ObjectId('o', handles[i])))
                        children.push_back(AddByHandle(device, parentId, where, handles[i]));
            }
            std::free(handles);
            DropErrors(device);
        }
        return 0;
    }

    int ListByHandle(LIBMTP_mtpdevice_t* device, const QString& parentId, const Known& where,
        std::vector<DeviceObject>& children, QString& detail)
    {
        uint32_t* handles = nullptr;
        const int count = GetChildren()(device, where.storage, where.handle, &handles);
        if (count < 0) {
            std::free(handles);
            return TakeFailure(device, detail);
        }
        DropErrors(device);
        for (int i = 0; i < count; ++i)
            children.push_back(AddByHandle(device, parentId, where, handles[i]));
        std::free(handles);
        return 0;
    }

    // The object Handle with its metadata, or with what its single properties tell.
    DeviceObject AddByHandle(
        LIBMTP_mtpdevice_t* device, const QString& parentId, const Known& where, quint32 handle)
    {
        LIBMTP_file_t* file = LIBMTP_Get_Filemetadata(device, handle);
        if (!file)
            return AddUnreadable(device, parentId, where, handle);
        DropErrors(device);
        DeviceObject object = Add(parentId, where, *file);
        LIBMTP_destroy_file_t(file);
        return object;
    }

    // An object whose metadata the device does not give: listed with what its single
    // properties tell, so that it is copied when its size is known and named in the failure
    // when it is not.
    DeviceObject AddUnreadable(
        LIBMTP_mtpdevice_t* device, const QString& parentId, const Known& where, quint32 handle)
    {
        QString why;
        TakeFailure(device, why);
        constexpr uint64_t NoSize = UINT64_MAX;
        DeviceObject object;
        object.id = ObjectId('o', handle);
        object.parentId = parentId;
        object.name = object.originalName = TakeString(
            LIBMTP_Get_String_From_Object(device, handle, LIBMTP_PROPERTY_ObjectFileName));
        const quint16 format =
            LIBMTP_Get_u16_From_Object(device, handle, LIBMTP_PROPERTY_ObjectFormat, 0);
        object.kind =
            format == AssociationFormat ? DeviceObjectKind::Folder : DeviceObjectKind::File;
        Known known {where.storage, handle, object.kind == DeviceObjectKind::Folder, 0, {}};
        if (object.kind == DeviceObjectKind::File) {
            const uint64_t size =
                LIBMTP_Get_u64_From_Object(device, handle, LIBMTP_PROPERTY_ObjectSize, NoSize);
            if (size == NoSize) {
                known.unreadable = Tr("The device does not give this file's details")
                    + (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
            } else {
                object.size = known.size = qint64(std::min<quint64>(size, quint64(INT64_MAX)));
            }
        }
        DropErrors(device);
        m_known.insert(object.id, known);
        return object;
    }

    QString m_id;
    std::shared_ptr<Session> m_session;
    bool m_listByHandle;
    QHash<QString, Known> m_known;  // object id -> where it is
};

struct Found {
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint32 bus = 0;
    int device = 0;
    QString serial;  // of the USB descriptor; empty when it has none
};

class MtpBackend : public DeviceBackend {
public:
    explicit MtpBackend(const mtp::BackendOptions& options) : m_options(options) { }

    // The devices as the bus and the kernel tell them, without opening one: a device held by
    // another program is listed under the same name and id as a free one.
    int enumerate(std::vector<DeviceEntry>& devices, QString& detail) override
    {
        devices.clear();
        InitOnce();
        std::lock_guard lock(GlobalLock());
        LIBMTP_raw_device_t* raw = nullptr;
        int count = 0;
        const LIBMTP_error_number_t rc = LIBMTP_Detect_Raw_Devices(&raw, &count);
        // No device, or no USB at all (a machine or container without a bus): none found.
        if (rc == LIBMTP_ERROR_NO_DEVICE_ATTACHED || (rc == LIBMTP_ERROR_USB_LAYER && count == 0)) {
            std::free(raw);
            return 0;
        }
        if (rc != LIBMTP_ERROR_NONE) {
            std::free(raw);
            detail = Tr("The connected MTP devices cannot be listed");
            return mtp::errnoOfError(rc);
        }
        m_found.clear();
        for (int i = 0; i < count; ++i) {
            const LIBMTP_raw_device_t& r = raw[i];
            const mtp::UsbDescriptor usb =
                mtp::usbDescriptor(m_options.usbDevicesFolder, r.bus_location, r.devnum);
            Found found {r.device_entry.vendor_id, r.device_entry.product_id, r.bus_location,
                r.devnum, usb.serial};
            QString vendor = EntryText(r.device_entry.vendor);
            if (vendor.trimmed().isEmpty())
                vendor = usb.manufacturer;
            DeviceEntry entry;
            entry.id = mtp::deviceId(
                found.vendorId, found.productId, found.serial, found.bus, found.device);
            entry.friendlyName =
                deviceNameChain(QString(), usb.product, vendor, EntryText(r.device_entry.product));
            m_found.insert(entry.id, found);
            devices.push_back(entry);
        }
        std::free(raw);
        return 0;
    }

    bool owns(const QString& deviceId) const override
    {
        return deviceId.startsWith(QStringLiteral("mtp:"));
    }

    int open(const QString& deviceId, std::unique_ptr<DeviceConnection>& connection,
        QString& detail) override
    {
        if (!m_found.contains(deviceId)) {
            std::vector<DeviceEntry> devices;
            if (const int e = enumerate(devices, detail))
                return e;
            if (!m_found.contains(deviceId))
                return ENODEV;
        }
        const Found wanted = m_found.value(deviceId);
        InitOnce();
        std::lock_guard lock(GlobalLock());
        LIBMTP_raw_device_t* raw = nullptr;
        int count = 0;
        if (LIBMTP_Detect_Raw_Devices(&raw, &count) != LIBMTP_ERROR_NONE) {
            std::free(raw);
            detail = mtp::goneText();
            return ENODEV;
        }
        // The device with that serial wherever it is now (plugged in again); without a serial,
        // the device at the same place.
        int result = ENODEV;
        detail = mtp::goneText();
        for (int i = 0; i < count; ++i) {
            LIBMTP_raw_device_t& r = raw[i];
            if (r.device_entry.vendor_id != wanted.vendorId
                || r.device_entry.product_id != wanted.productId)
                continue;
            const bool same = wanted.serial.isEmpty()
                ? r.bus_location == wanted.bus && r.devnum == wanted.device
                : mtp::usbDescriptor(m_options.usbDevicesFolder, r.bus_location, r.devnum).serial
                    == wanted.serial;
            if (!same)
                continue;
            LIBMTP_mtpdevice_t* device = LIBMTP_Open_Raw_Device_Uncached(&r);
            if (!device) {
                result = OpenFailure(r, detail);
                break;
            }
            auto session = std::make_shared<Session>();
            session->device = device;
            connection = std::make_unique<MtpConnection>(
                deviceId, std::move(session), m_options.listByHandle);
            result = 0;
            detail.clear();
            break;
        }
        std::free(raw);
        return result;
    }

private:
    // Why the device Raw could not be opened, as far as the kernel and the bus tell: libmtp
    // says only that it failed. The global lock is held.
    int OpenFailure(const LIBMTP_raw_device_t& Raw, QString& Detail)
    {
        const QString node =
            mtp::usbNodePath(m_options.usbNodesFolder, Raw.bus_location, Raw.devnum);
        const int access = m_options.nodeAccess
            ? m_options.nodeAccess(node)
            : (::access(QFile::encodeName(node).constData(), R_OK | W_OK) == 0 ? 0 : errno);
        if (access == EACCES || access == EPERM) {
            Detail = mtp::noAccessText(node, NodeGroup(node));
            return EACCES;
        }
        LIBMTP_raw_device_t* raw = nullptr;
        int count = 0;
        bool present = false;
        if (LIBMTP_Detect_Raw_Devices(&raw, &count) == LIBMTP_ERROR_NONE) {
            for (int i = 0; i < count && !present; ++i)
                present = raw[i].bus_location == Raw.bus_location && raw[i].devnum == Raw.devnum
                    && raw[i].device_entry.vendor_id == Raw.device_entry.vendor_id
                    && raw[i].device_entry.product_id == Raw.device_entry.product_id;
        }
        std::free(raw);
        if (!present) {
            Detail = mtp::goneText();
            return ENODEV;
        }
        Detail = mtp::busyText(mtp::gvfsMtpMounts());
        return EBUSY;
    }

    static QString NodeGroup(const QString& Node)
    {
        struct stat st { };
        if (::stat(QFile::encodeName(Node).constData(), &st) != 0)
            return QStringLiteral("plugdev");  // Debian's group for such devices
        if (const struct group* g = ::getgrgid(st.st_gid))
            return QString::fromLocal8Bit(g->gr_name);
        return QString::number(st.st_gid);
    }

    mtp::BackendOptions m_options;
    QHash<QString, Found> m_found;
};

}  // namespace

namespace mtp {

std::unique_ptr<DeviceBackend> createBackend(const BackendOptions& options)
{
    return std::make_unique<MtpBackend>(options);
}

}  // namespace mtp

std::unique_ptr<DeviceBackend> createMtpDeviceBackend()
{
    return mtp::createBackend({});
}

}  // namespace platform
