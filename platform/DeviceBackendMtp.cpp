// Devices on USB through libmtp. libmtp is not thread-safe: every call on a device holds that
// device's lock, and detection and opening hold one lock of their own. Devices are opened
// uncached (the cached open walks the whole device first); folders are listed with one call
// each, which brings names, sizes, times and types at once.

#include "platform/DeviceBackend.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QDir>
#include <QHash>

#include <libmtp.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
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

QString deviceId(quint16 vendorId, quint16 productId, const QString& serial, quint32 bus, int device)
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

QStringList gvfsMtpMounts()
{
    const QDir gvfs(QStringLiteral("/run/user/%1/gvfs").arg(::getuid()));
    QStringList mounts;
    for (const QString& name : gvfs.entryList({QStringLiteral("mtp:host=*")}, QDir::Dirs))
        mounts.append(gvfs.filePath(name));
    return mounts;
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

// After a failed transfer: the text of the device's error stack, EIO when the stack is empty.
QString TakeFailureText(LIBMTP_mtpdevice_t* device)
{
    QString detail;
    const int e = TakeErrors(device, detail);
    return systemErrorText(e ? e : EIO) + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
}

// One open device; streams hold it too, so it lives as long as its last reader.
struct Session {
    std::mutex lock;
    LIBMTP_mtpdevice_t* device = nullptr;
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

// Reads with GetPartialObject, in pieces of at most 1 MiB (64-bit offsets: files over 4 GiB).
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

// For devices without partial reads: one transfer on a pump thread into a bounded queue. The
// transfer holds the device's lock to its end; a reader that goes away cancels it.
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
        self->m_changed.wait(lock, [self] { return self->m_queued < QueueLimit || self->m_cancel; });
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
            if (LIBMTP_Get_File_To_Handler(m_session->device, m_item, &Put, this, nullptr, nullptr) != 0) {
                failed = true;
                text = TakeFailureText(m_session->device);
            }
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
    return QStringLiteral("%1%2").arg(QLatin1Char(prefix)).arg(id, 8, 16, QLatin1Char('0')).toUpper();
}

class MtpConnection : public DeviceConnection {
public:
    MtpConnection(const QString& id, std::shared_ptr<Session> session)
        : m_id(id), m_session(std::move(session))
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
        LIBMTP_Clear_Errorstack(device);  // many devices do not tell their battery level
        return p;
    }

    int listChildren(
        const QString& parentId, std::vector<DeviceObject>& children, QString& detail) override
    {
        std::lock_guard lock(m_session->lock);
        LIBMTP_mtpdevice_t* device = m_session->device;
        children.clear();
        if (parentId == DeviceRootId) {
            // A locked phone shows no storages: not an error, the device is not ready.
            if (LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0) {
                const int e = TakeErrors(device, detail);
                if (e)
                    return e;
            }
            for (LIBMTP_devicestorage_t* s = device->storage; s; s = s->next) {
                DeviceObject object;
                object.id = ObjectId('s', s->id);
                object.parentId = parentId;
                object.name = EntryText(s->StorageDescription);
                if (object.name.trimmed().isEmpty())
                    object.name = EntryText(s->VolumeIdentifier);
                object.kind = DeviceObjectKind::Storage;
                m_storageOf.insert(object.id, s->id);
                children.push_back(object);
            }
            return 0;
        }
        const auto storage = m_storageOf.constFind(parentId);
        if (storage == m_storageOf.constEnd())
            return ENOENT;
        const quint32 parent =
            parentId.startsWith(QLatin1Char('s')) ? LIBMTP_FILES_AND_FOLDERS_ROOT : Item(parentId);
        LIBMTP_file_t* files = LIBMTP_Get_Files_And_Folders(device, *storage, parent);
        if (!files) {
            // Nothing: an empty folder, or a failure that only the error stack tells.
            return TakeErrors(device, detail);
        }
        while (files) {
            LIBMTP_file_t* file = files;
            files = files->next;
            DeviceObject object;
            object.id = ObjectId('o', file->item_id);
            object.parentId = parentId;
            object.name = object.originalName = EntryText(file->filename);
            object.kind = file->filetype == LIBMTP_FILETYPE_FOLDER ? DeviceObjectKind::Folder
                                                                   : DeviceObjectKind::File;
            object.formatCode = mtp::formatCodeOfFileType(file->filetype);
            object.size = qint64(std::min<quint64>(file->filesize, quint64(INT64_MAX)));
            object.modified = qint64(file->modificationdate);
            object.hasModified = file->modificationdate > 0;
            m_storageOf.insert(object.id, *storage);
            m_sizeOf.insert(object.id, object.size);
            children.push_back(object);
            LIBMTP_destroy_file_t(file);
        }
        return 0;
    }

    int openObject(const QString& objectId, std::unique_ptr<QIODevice>& stream, quint32& blockSize,
        QString& detail) override
    {
        Q_UNUSED(detail);
        qint64 size = 0;
        bool partial = false;
        {
            std::lock_guard lock(m_session->lock);
            const auto known = m_sizeOf.constFind(objectId);
            if (known == m_sizeOf.constEnd())
                return ENOENT;
            size = *known;
            partial = LIBMTP_Check_Capability(m_session->device, LIBMTP_DEVICECAP_GetPartialObject);
        }
        if (partial) {
            stream = std::make_unique<PartialObjectStream>(m_session, Item(objectId), size);
            blockSize = quint32(PartialObjectStream::Piece);
        } else {
            stream = std::make_unique<PumpedObjectStream>(m_session, Item(objectId), size);
            blockSize = 0x40000;
        }
        return 0;
    }

private:
    static quint32 Item(const QString& id) { return id.mid(1).toUInt(nullptr, 16); }

    QString m_id;
    std::shared_ptr<Session> m_session;
    QHash<QString, quint32> m_storageOf;  // object id -> storage id
    QHash<QString, qint64> m_sizeOf;  // file id -> size
};

struct Known {
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint32 bus = 0;
    int device = 0;
    QString serial;
};

class MtpBackend : public DeviceBackend {
public:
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
        m_known.clear();
        for (int i = 0; i < count; ++i) {
            LIBMTP_raw_device_t& r = raw[i];
            Known known {r.device_entry.vendor_id, r.device_entry.product_id, r.bus_location, r.devnum, {}};
            QString friendly;
            QString model;
            // A short uncached open for the names; a device held elsewhere keeps its USB names.
            if (LIBMTP_mtpdevice_t* device = LIBMTP_Open_Raw_Device_Uncached(&r)) {
                friendly = TakeString(LIBMTP_Get_Friendlyname(device));
                model = TakeString(LIBMTP_Get_Modelname(device));
                known.serial = TakeString(LIBMTP_Get_Serialnumber(device));
                LIBMTP_Release_Device(device);
            }
            DeviceEntry entry;
            entry.id = mtp::deviceId(known.vendorId, known.productId, known.serial, known.bus, known.device);
            entry.friendlyName = deviceNameChain(friendly, model, EntryText(r.device_entry.vendor),
                EntryText(r.device_entry.product));
            m_known.insert(entry.id, known);
            devices.push_back(entry);
        }
        std::free(raw);
        return 0;
    }

    bool owns(const QString& deviceId) const override { return deviceId.startsWith(QStringLiteral("mtp:")); }

    int open(const QString& deviceId, std::unique_ptr<DeviceConnection>& connection,
        QString& detail) override
    {
        if (!m_known.contains(deviceId)) {
            std::vector<DeviceEntry> devices;
            if (const int e = enumerate(devices, detail))
                return e;
            if (!m_known.contains(deviceId))
                return ENODEV;
        }
        const Known known = m_known.value(deviceId);
        InitOnce();
        std::lock_guard lock(GlobalLock());
        LIBMTP_raw_device_t* raw = nullptr;
        int count = 0;
        if (LIBMTP_Detect_Raw_Devices(&raw, &count) != LIBMTP_ERROR_NONE) {
            std::free(raw);
            return ENODEV;
        }
        // The same place first; then a device of the same kind that moved (plugged in again).
        std::vector<int> order;
        for (int i = 0; i < count; ++i)
            if (raw[i].device_entry.vendor_id == known.vendorId
                && raw[i].device_entry.product_id == known.productId)
                order.insert(raw[i].bus_location == known.bus && raw[i].devnum == known.device
                        ? order.begin()
                        : order.end(),
                    i);
        int result = ENODEV;
        for (const int i : order) {
            LIBMTP_mtpdevice_t* device = LIBMTP_Open_Raw_Device_Uncached(&raw[i]);
            if (!device) {
                result = EBUSY;
                detail = mtp::busyText(mtp::gvfsMtpMounts());
                continue;
            }
            const QString serial = TakeString(LIBMTP_Get_Serialnumber(device));
            if (!known.serial.isEmpty() && serial.trimmed() != known.serial) {
                LIBMTP_Release_Device(device);
                continue;
            }
            auto session = std::make_shared<Session>();
            session->device = device;
            connection = std::make_unique<MtpConnection>(deviceId, std::move(session));
            result = 0;
            detail.clear();
            break;
        }
        std::free(raw);
        return result;
    }

private:
    QHash<QString, Known> m_known;
};

}  // namespace

std::unique_ptr<DeviceBackend> createMtpDeviceBackend()
{
    return std::make_unique<MtpBackend>();
}

}  // namespace platform
