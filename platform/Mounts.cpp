#include "platform/Mounts.h"

#include <QFile>
#include <QFileInfo>

#include <climits>

namespace platform {

namespace {

// mountinfo is small; a larger one is cut here rather than read without end.
constexpr qint64 maxMountInfoSize = 16 * 1024 * 1024;

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// Undoes the kernel's \ooo escapes; any other backslash stays as it is.
QString unescape(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && field.size() - i >= 4 && isOctal(field[i + 1])
            && isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            const int value =
                (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value <= 0xFF && value != 0) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QFile::decodeName(out);
}

bool parseNumber(const QByteArray& text, unsigned& value)
{
    bool ok = false;
    value = text.toUInt(&ok, 10);
    return ok;
}

// "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
std::optional<MountInfo> parseLine(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split(' ');
    // Six fixed fields, optional fields, the separator "-", then three more.
    qsizetype separator = -1;
    for (qsizetype i = 6; i < fields.size(); ++i) {
        if (fields[i] == "-") {
            separator = i;
            break;
        }
    }
    if (separator < 0 || fields.size() - separator < 3)
        return std::nullopt;

    MountInfo mount;
    unsigned id = 0, parent = 0;
    // The kernel's ids are ints: a larger number is not one of its lines, and would turn negative.
    if (!parseNumber(fields[0], id) || !parseNumber(fields[1], parent) || id > INT_MAX
        || parent > INT_MAX)
        return std::nullopt;
    mount.mountId = int(id);
    mount.parentId = int(parent);
    const QList<QByteArray> device = fields[2].split(':');
    if (device.size() != 2 || !parseNumber(device[0], mount.major)
        || !parseNumber(device[1], mount.minor))
        return std::nullopt;
    mount.root = unescape(fields[3]);
    mount.mountPoint = unescape(fields[4]);
    if (!mount.mountPoint.startsWith(QLatin1Char('/')))
        return std::nullopt;
    mount.mountOptions = QString::fromLatin1(fields[5]);
    mount.fsType = unescape(fields[separator + 1]);
    mount.source = unescape(fields[separator + 2]);
    if (fields.size() - separator > 3)
        mount.superOptions = unescape(fields[separator + 3]);
    return mount;
}

// Path is MountPoint or lies below it.
bool isBelow(const QString& path, const QString& mountPoint)
{
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mountPoint
        || (path.startsWith(mountPoint) && path.at(mountPoint.size()) == QLatin1Char('/'));
}

}  // namespace

QList<MountInfo> parseMountInfo(const QByteArray& text)
{
    QList<MountInfo> mounts;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& line : lines) {
        if (auto mount = parseLine(line))
            mounts << *mount;
    }
    return mounts;
}

QList<MountInfo> readMounts()
{
    // A /proc file reports size 0: read until the end, in pieces, since read(max) would take a
    // buffer of the limit's size on every call.
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text;
    while (text.size() < maxMountInfoSize) {
        const QByteArray piece = file.read(qMin<qint64>(64 * 1024, maxMountInfoSize - text.size()));
        if (piece.isEmpty())
            break;
        text += piece;
    }
    return parseMountInfo(text);
}

std::optional<MountInfo> findMount(const QList<MountInfo>& mounts, const QString& canonicalPath)
{
    if (!canonicalPath.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const MountInfo* best = nullptr;
    for (const MountInfo& mount : mounts) {
        // ">=": a later mount on the same point hides the earlier one.
        if (isBelow(canonicalPath, mount.mountPoint)
            && (!best || mount.mountPoint.size() >= best->mountPoint.size()))
            best = &mount;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

std::optional<MountInfo> mountOf(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    return findMount(readMounts(), canonical);
}

}  // namespace platform
