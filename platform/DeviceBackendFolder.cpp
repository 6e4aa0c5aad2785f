// The folder-backed device: a folder whose first-level folders are the storages, described by
// an optional device.ini (without one, the folder's name is the device's: a gvfs mount
// "mtp:host=Maker_Phone_123" is the device "Maker_Phone_123"). device.ini is UTF-8 text with
// sections; keys ignore case:
//
//   [Device]   FriendlyName, Manufacturer, Model, Description, Firmware, Serial, PowerLevel,
//              PowerSource, DeviceType (0-6), Protocol, BlockSize (bytes per transfer)
//   [Names]    <path>=<name>: the object at path goes by that name (any text, "" and ".."
//              included), as a device may report it
//   [Faults]   what a misbehaving device does, for tests; <path> is relative to the root,
//              storage first, '/' between parts; lists are separated by ','
//     EnumerationError=<paths>     listing these folders fails with EnumerationErrorCode (EIO)
//     NoFriendlyName=1             the device gives no name
//     EmptyName=<paths>            these objects have neither name nor original name
//     NoDate=<paths>               these objects have no modification date
//     FileDataError=<paths>        opening their data fails with FileDataErrorCode (EIO)
//     ReadError=<path@N,…>         reading fails (EIO) after N bytes
//     ShortRead=<path@N,…>         the data end after N bytes, the size still says more
//     Duplicate=<paths>            listed twice in their folder (one object, one id)
//     ChildLoop=<paths>            these folders list their own parent among their children
//                                  (a storage lists itself)
//     NotReady=1                   no storages (a locked phone)
//     ReadDelayMs=N                every read waits N ms first
//     ReadChunk=N                  every read hands out at most N bytes
//
// Symbolic links and special files inside the device are not listed: a device has none, and
// reading a FIFO would hang.

#include "platform/DeviceBackend.h"
#include "platform/FileIo.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr quint32 DefaultBlockSize = 0x80000;

// device.ini: section -> key (lower case) -> value.
using IniData = QHash<QString, QHash<QString, QString>>;

IniData ParseIni(const QByteArray& bytes)
{
    IniData ini;
    QString section;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))
            || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        QString key = line.left(eq).trimmed();
        // Paths of [Names] keep their case; keys elsewhere ignore it.
        if (section != QLatin1String("names"))
            key = key.toLower();
        ini[section][key] = line.mid(eq + 1).trimmed();
    }
    return ini;
}

QString Value(const IniData& ini, const char* section, const char* key)
{
    return ini.value(QLatin1String(section)).value(QLatin1String(key));
}

// A root is a device when it is a folder; device.ini may be missing (a gvfs mount of a phone
// has none): the folder's name names the device then.
int LoadRoot(const QString& root, IniData& ini)
{
    FileStatus status;
    if (statFile(root, true, status) != 0 || !status.isDirectory())
        return ENODEV;
    QByteArray bytes;
    const int e = readRegularFile(root + QStringLiteral("/device.ini"), 1 << 20, bytes);
    if (e == 0)
        ini = ParseIni(bytes);
    else if (e != ENOENT)
        return e;
    if (Value(ini, "device", "friendlyname").isEmpty() && Value(ini, "device", "model").isEmpty()) {
        QString name = QDir(root).dirName();
        if (name.startsWith(QLatin1String("mtp:host=")))
            name = name.mid(9);
        ini[QStringLiteral("device")][QStringLiteral("friendlyname")] = name;
    }
    return 0;
}

qint64 Number(const IniData& ini, const char* section, const char* key, qint64 fallback)
{
    bool ok = false;
    const qint64 n = Value(ini, section, key).toLongLong(&ok, 0);
    return ok ? n : fallback;
}

QSet<QString> PathSet(const IniData& ini, const char* key)
{
    QSet<QString> set;
    for (const QString& part :
        Value(ini, "faults", key).split(QLatin1Char(','), Qt::SkipEmptyParts))
        set.insert(part.trimmed());
    return set;
}

QHash<QString, qint64> PathLimits(const IniData& ini, const char* key)
{
    QHash<QString, qint64> limits;
    for (const QString& part :
        Value(ini, "faults", key).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype at = part.lastIndexOf(QLatin1Char('@'));
        if (at > 0)
            limits.insert(part.left(at).trimmed(), part.mid(at + 1).trimmed().toLongLong());
    }
    return limits;
}

struct Faults {
    QSet<QString> enumerationError;
    int enumerationCode = EIO;
    bool noFriendlyName = false;
    QSet<QString> emptyName;
    QSet<QString> noDate;
    QSet<QString> fileDataError;
    int fileDataCode = EIO;
    QHash<QString, qint64> readError;
    QHash<QString, qint64> shortRead;
    QSet<QString> duplicate;
    QSet<QString> childLoop;
    bool notReady = false;
    int readDelayMs = 0;
    qint64 readChunk = 0;
    QHash<QString, QString> names;
    bool hasObjectFaults = false;  // any of NoDate, Names, EmptyName

    explicit Faults(const IniData& ini)
    {
        enumerationError = PathSet(ini, "enumerationerror");
        enumerationCode = int(Number(ini, "faults", "enumerationerrorcode", EIO));
        noFriendlyName = Number(ini, "faults", "nofriendlyname", 0) != 0;
        emptyName = PathSet(ini, "emptyname");
        noDate = PathSet(ini, "nodate");
        fileDataError = PathSet(ini, "filedataerror");
        fileDataCode = int(Number(ini, "faults", "filedataerrorcode", EIO));
        readError = PathLimits(ini, "readerror");
        shortRead = PathLimits(ini, "shortread");
        duplicate = PathSet(ini, "duplicate");
        childLoop = PathSet(ini, "childloop");
        notReady = Number(ini, "faults", "notready", 0) != 0;
        readDelayMs = int(std::clamp<qint64>(Number(ini, "faults", "readdelayms", 0), 0, 10000));
        readChunk = std::max<qint64>(Number(ini, "faults", "readchunk", 0), 0);
        names = ini.value(QStringLiteral("names"));
        hasObjectFaults = !noDate.isEmpty() || !names.isEmpty() || !emptyName.isEmpty();
    }
};

// The data of one file, read from its own descriptor. Reads move the descriptor's offset, so
// that a copy inside the kernel can take over from where they stopped and the reverse.
class FolderObjectStream : public QIODevice {
public:
    FolderObjectStream(FileDescriptor fd, qint64 size) : m_fd(std::move(fd)), m_size(size)
    {
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 size() const override { return m_size; }

    qint64 failAt = -1;
    qint64 endAt = -1;
    int delayMs = 0;
    qint64 chunk = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (delayMs > 0)
            QThread::msleep(ulong(delayMs));
        qint64 n = maxSize;
        if (chunk > 0)
            n = std::min(n, chunk);
        if (failAt >= 0) {
            if (m_offset >= failAt) {
                setErrorString(systemErrorText(EIO));
                return -1;
            }
            n = std::min(n, failAt - m_offset);
        }
        if (endAt >= 0)
            n = std::min(n, std::max<qint64>(endAt - m_offset, 0));
        if (n <= 0)
            return 0;
        ssize_t r;
        do
            r = ::read(m_fd.get(), data, size_t(n));
        while (r < 0 && errno == EINTR);
        if (r < 0) {
            setErrorString(systemErrorText(errno));
            return -1;
        }
        m_offset += r;
        return r;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

public:
    int kernelHandle() const
    {
        const bool altered = failAt >= 0 || endAt >= 0 || delayMs > 0 || chunk > 0;
        return altered ? -1 : m_fd.get();
    }

private:
    FileDescriptor m_fd;
    qint64 m_size = 0;
    qint64 m_offset = 0;
};

// A stable id from the object's path below the root: a storage "s", anything else "o", then
// 16 hex digits of a 64-bit hash of the path (FNV-1a, then mixed so that similar paths differ
// everywhere). Attempt > 0 gives another id for the same path, for the rare collision.
quint64 PathHash(const QByteArray& relative, quint64 attempt)
{
    quint64 h = 0xCBF29CE484222325ULL ^ attempt;
    for (const char c : relative) {
        h ^= quint8(c);
        h *= 0x100000001B3ULL;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return h;
}

QString ObjectIdText(char prefix, quint64 key)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    char16_t text[17];
    text[0] = char16_t(prefix);
    for (int i = 16; i >= 1; --i, key >>= 4)
        text[i] = char16_t(Digits[key & 15]);
    return QString(reinterpret_cast<const QChar*>(text), 17);
}

// The hash of an id made by ObjectIdText; false for any other text.
bool ObjectIdKey(const QString& id, quint64& key)
{
    if (id.size() != 17 || (id[0] != QLatin1Char('s') && id[0] != QLatin1Char('o')))
        return false;
    key = 0;
    for (qsizetype i = 1; i < 17; ++i) {
        const char16_t c = id[i].unicode();
        const int digit = c >= u'0' && c <= u'9' ? c - u'0'
            : c >= u'A' && c <= u'F'             ? c - u'A' + 10
                                                 : -1;
        if (digit < 0)
            return false;
        key = key << 4 | quint64(digit);
    }
    return true;
}

class FolderConnection : public DeviceConnection {
public:
    FolderConnection(const QString& deviceId, const QString& root, const IniData& ini)
        : m_id(deviceId), m_root(QFile::encodeName(root)), m_ini(ini), m_faults(ini)
    {
    }

    QString id() const override { return m_id; }

    DeviceProperties properties() override
    {
        DeviceProperties p;
        if (!m_faults.noFriendlyName)
            p.friendlyName = Value(m_ini, "device", "friendlyname");
        p.manufacturer = Value(m_ini, "device", "manufacturer");
        p.model = Value(m_ini, "device", "model");
        p.description = Value(m_ini, "device", "description");
        if (p.description.isEmpty())
            p.description = p.model;
        p.firmware = Value(m_ini, "device", "firmware");
        p.serialNumber = Value(m_ini, "device", "serial");
        p.protocol = Value(m_ini, "device", "protocol");
        if (p.protocol.isEmpty())
            p.protocol = QStringLiteral("Folder");
        p.powerLevel = int(std::clamp<qint64>(Number(m_ini, "device", "powerlevel", 0), 0, 100));
        p.powerSource = int(Number(m_ini, "device", "powersource", -1));
        p.deviceType = int(Number(m_ini, "device", "devicetype", 0));
        return p;
    }

    int listChildren(
        const QString& parentId, std::vector<DeviceObject>& children, QString& detail) override
    {
        std::lock_guard lock(m_lock);
        children.clear();
        if (parentId == DeviceRootId)
            return m_faults.notReady ? 0 : ListFolder(QByteArray(), parentId, children, detail);
        const Node* found = Find(parentId);
        if (!found || found->kind == DeviceObjectKind::File)
            return ENOENT;
        // A copy: listing adds nodes, and the table may move its entries then.
        const Node node = *found;
        const QString path = QString::fromUtf8(node.relative);
        if (m_faults.enumerationError.contains(path))
            return m_faults.enumerationCode;
        const int e = ListFolder(node.relative, parentId, children, detail);
        if (e == 0 && m_faults.childLoop.contains(path)) {
            // The parent again (a storage: itself), as a device with a broken tree reports it.
            const QString loopId =
                node.kind == DeviceObjectKind::Storage ? parentId : node.parentId;
            if (const Node* loop = Find(loopId)) {
                DeviceObject object;
                struct stat st { };
                if (::lstat((m_root + '/' + loop->relative).constData(), &st) == 0) {
                    Describe(loop->relative, st, loopId, loop->parentId, object);
                    children.push_back(std::move(object));
                }
            }
        }
        return e;
    }

    int openObject(const QString& objectId, std::unique_ptr<QIODevice>& stream, quint32& blockSize,
        QString& detail) override
    {
        Q_UNUSED(detail);
        std::lock_guard lock(m_lock);
        const Node* node = Find(objectId);
        if (!node || node->kind != DeviceObjectKind::File)
            return ENOENT;
        const QString path = QString::fromUtf8(node->relative);
        if (m_faults.fileDataError.contains(path))
            return m_faults.fileDataCode;
        const QByteArray full = m_root + '/' + node->relative;
        FileDescriptor fd(::open(full.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!fd.isValid())
            return errno;
        struct stat st { };
        if (::fstat(fd.get(), &st) != 0)
            return errno;
        if (!S_ISREG(st.st_mode))
            return EINVAL;
        ::fcntl(fd.get(), F_SETFL, 0);
        auto data = std::make_unique<FolderObjectStream>(std::move(fd), qint64(st.st_size));
        data->failAt = m_faults.readError.value(path, -1);
        data->endAt = m_faults.shortRead.value(path, -1);
        data->delayMs = m_faults.readDelayMs;
        data->chunk = m_faults.readChunk;
        const qint64 block = Number(m_ini, "device", "blocksize", DefaultBlockSize);
        blockSize = quint32(std::clamp<qint64>(block, 512, 64 << 20));
        stream = std::move(data);
        return 0;
    }

private:
    struct Node {
        QByteArray relative;
        QString parentId;
        DeviceObjectKind kind = DeviceObjectKind::File;
    };

    // One entry of a folder as read: its name in Names, and what one fstatat told.
    struct Entry {
        qsizetype offset = 0;
        qsizetype length = 0;
        mode_t mode = 0;
        qint64 size = 0;
        qint64 modified = 0;
    };

    const Node* Find(const QString& id) const
    {
        quint64 key = 0;
        if (!ObjectIdKey(id, key))
            return nullptr;
        const auto it = m_nodes.constFind(key);
        if (it == m_nodes.constEnd())
            return nullptr;
        // The prefix is part of the id: a storage's hash with "o" names nothing.
        const bool storage = id[0] == QLatin1Char('s');
        return (it->kind == DeviceObjectKind::Storage) == storage ? &*it : nullptr;
    }

    // The hash under which the object at Relative is kept: its own when seen before, else the
    // first one free (a collision of two paths must not merge their objects).
    quint64 KeyOf(const QByteArray& relative) const
    {
        for (quint64 attempt = 0;; ++attempt) {
            const quint64 key = PathHash(relative, attempt);
            const auto it = m_nodes.constFind(key);
            if (it == m_nodes.constEnd() || it->relative == relative)
                return key;
        }
    }

    // The object at Relative, whose lstat gave St, as the device lists it.
    void Describe(const QByteArray& relative, const struct stat& st, const QString& id,
        const QString& parentId, DeviceObject& object) const
    {
        const qsizetype slash = relative.lastIndexOf('/');
        object = DeviceObject();
        object.id = id;
        object.parentId = parentId;
        object.name =
            QString::fromUtf8(relative.constData() + slash + 1, relative.size() - slash - 1);
        object.originalName = object.name;
        object.kind = parentId == DeviceRootId ? DeviceObjectKind::Storage
            : S_ISDIR(st.st_mode)              ? DeviceObjectKind::Folder
                                               : DeviceObjectKind::File;
        if (object.kind == DeviceObjectKind::Storage)
            object.originalName.clear();
        object.size = object.kind == DeviceObjectKind::File ? qint64(st.st_size) : 0;
        object.modified = qint64(st.st_mtime);
        object.hasModified = true;
        if (!m_faults.hasObjectFaults)
            return;
        const QString path = QString::fromUtf8(relative);
        object.hasModified = !m_faults.noDate.contains(path);
        const auto renamed = m_faults.names.constFind(path);
        if (renamed != m_faults.names.constEnd())
            object.name = object.originalName = *renamed;
        if (m_faults.emptyName.contains(path))
            object.name = object.originalName = QString();
    }

    // One pass over the folder with one fstatat per entry, relative to the folder's descriptor,
    // so that the kernel never walks the whole path again.
    int ListFolder(const QByteArray& relative, const QString& parentId,
        std::vector<DeviceObject>& children, QString& detail)
    {
        Q_UNUSED(detail);
        const QByteArray full = relative.isEmpty() ? m_root : m_root + '/' + relative;
        const int fd = ::open(full.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
        if (!dir) {
            const int e = errno;
            ::close(fd);
            return e;
        }
        const bool storages = parentId == DeviceRootId;
        QByteArray names;
        std::vector<Entry> entries;
        errno = 0;
        while (const dirent* entry = ::readdir(dir.get())) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            // What the entry type already rules out needs no fstatat.
            const unsigned char type = entry->d_type;
            if (type != DT_UNKNOWN && type != DT_DIR && (storages || type != DT_REG))
                continue;
            struct stat st { };
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                errno = 0;
                continue;  // gone meanwhile
            }
            if (storages ? !S_ISDIR(st.st_mode) : !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
                continue;
            const qsizetype length = qsizetype(std::strlen(name));
            entries.push_back(
                Entry {names.size(), length, st.st_mode, qint64(st.st_size), qint64(st.st_mtime)});
            names.append(name, length);
            errno = 0;
        }
        if (errno)
            return errno;
        const auto nameOf = [&names](const Entry& e) {
            return std::string_view(names.constData() + e.offset, size_t(e.length));
        };
        std::sort(entries.begin(), entries.end(),
            [&nameOf](const Entry& a, const Entry& b) { return nameOf(a) < nameOf(b); });
        children.reserve(entries.size());
        for (const Entry& e : entries) {
            // Built in place: this runs for every object of the device.
            const qsizetype prefix = relative.isEmpty() ? 0 : relative.size() + 1;
            QByteArray childRelative(prefix + e.length, Qt::Uninitialized);
            char* out = childRelative.data();
            if (prefix) {
                std::memcpy(out, relative.constData(), size_t(relative.size()));
                out[relative.size()] = '/';
            }
            std::memcpy(out + prefix, names.constData() + e.offset, size_t(e.length));
            const quint64 key = KeyOf(childRelative);
            struct stat st { };
            st.st_mode = e.mode;
            st.st_size = off_t(e.size);
            st.st_mtime = time_t(e.modified);
            DeviceObject object;
            Describe(childRelative, st, ObjectIdText(storages ? 's' : 'o', key), parentId, object);
            const bool twice = !m_faults.duplicate.isEmpty()
                && m_faults.duplicate.contains(QString::fromUtf8(childRelative));
            m_nodes.insert(key, Node {std::move(childRelative), parentId, object.kind});
            if (twice)
                children.push_back(object);
            children.push_back(std::move(object));
        }
        return 0;
    }

    QString m_id;
    QByteArray m_root;
    IniData m_ini;
    Faults m_faults;
    std::mutex m_lock;
    QHash<quint64, Node> m_nodes;
};

class FolderBackend : public DeviceBackend {
public:
    explicit FolderBackend(const QStringList& roots) : m_roots(roots) { }

    int enumerate(std::vector<DeviceEntry>& devices, QString& detail) override
    {
        Q_UNUSED(detail);
        devices.clear();
        for (const QString& root : m_roots) {
            IniData ini;
            if (LoadRoot(root, ini) != 0)
                continue;  // no folder there (a device that was unplugged, a stale mount)
            DeviceEntry entry;
            entry.id = Prefix() + root;
            if (Number(ini, "faults", "nofriendlyname", 0) == 0)
                entry.friendlyName = deviceNameChain(Value(ini, "device", "friendlyname"),
                    Value(ini, "device", "model"), Value(ini, "device", "manufacturer"), QString());
            devices.push_back(entry);
        }
        return 0;
    }

    bool owns(const QString& deviceId) const override { return deviceId.startsWith(Prefix()); }

    int open(const QString& deviceId, std::unique_ptr<DeviceConnection>& connection,
        QString& detail) override
    {
        Q_UNUSED(detail);
        if (!owns(deviceId))
            return ENODEV;
        const QString root = deviceId.mid(Prefix().size());
        if (!m_roots.contains(root))
            return ENODEV;
        IniData ini;
        if (const int e = LoadRoot(root, ini))
            return e;
        connection = std::make_unique<FolderConnection>(deviceId, root, ini);
        return 0;
    }

private:
    static QString Prefix() { return QStringLiteral("folder:"); }

    QStringList m_roots;
};

}  // namespace

std::unique_ptr<DeviceBackend> createFolderDeviceBackend(const QStringList& roots)
{
    QStringList clean;
    for (const QString& root : roots)
        clean.append(QDir::cleanPath(QDir(root).absolutePath()));
    return std::make_unique<FolderBackend>(clean);
}

int deviceStreamHandle(const QIODevice& stream)
{
    const auto* file = dynamic_cast<const FolderObjectStream*>(&stream);
    return file ? file->kernelHandle() : -1;
}

}  // namespace platform
