#pragma once

// Stands in for the mounted file systems and their labels (SetDriveFacts): a mount table built
// row by row as mountinfo text, devices under /dev counting as fixed disks unless marked
// removable, and labels given per device. Installs itself; the destructor restores the
// system's.

#include "common/SvUtils.h"
#include "common/WinDevUtils.h"
#include "platform/BlockDevices.h"
#include "platform/Mounts.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace sorvane::test {

class FakeVolumes : public TDriveFacts {
public:
    FakeVolumes() { SetDriveFacts(this); }
    ~FakeVolumes() override { SetDriveFacts(nullptr); }
    FakeVolumes(const FakeVolumes&) = delete;
    FakeVolumes& operator=(const FakeVolumes&) = delete;

    // One mount of Device at MountPoint; Root is the folder of the file system shown there
    // ("/" unless a bind mount of a subfolder). Later rows hide earlier ones on the same point.
    void addMount(const QString& device, const QString& mountPoint, const QString& fsType,
        const QString& root = QStringLiteral("/"))
    {
        const int id = 100 + int(m_lines.size());
        m_lines.append(QStringLiteral("%1 1 8:%2 %3 %4 rw,relatime - %5 %6 rw")
                           .arg(id)
                           .arg(m_lines.size())
                           .arg(escaped(root), escaped(mountPoint), fsType, device));
    }
    void setLabel(const QString& device, const QString& label) { m_labels.insert(device, label); }
    void setRemovable(const QString& device) { m_removable.insert(device, true); }

    QList<platform::MountInfo> Mounts() const override
    {
        return platform::parseMountInfo(m_lines.join(QLatin1Char('\n')).toUtf8());
    }
    QString ResolvePath(const QString& path) const override { return path; }
    std::optional<platform::BlockDeviceFacts> DeviceFacts(
        const platform::MountInfo& mount) const override
    {
        if (!mount.source.startsWith(QLatin1String("/dev/")))
            return std::nullopt;
        const bool removable = m_removable.value(mount.source);
        return platform::BlockDeviceFacts {removable, removable};
    }
    std::optional<QString> VolumeLabel(const platform::MountInfo& mount) const override
    {
        if (!mount.source.startsWith(QLatin1String("/dev/")))
            return QString();
        return m_labels.value(mount.source);
    }

private:
    // The kernel's octal escape of a blank in mountinfo.
    static QString escaped(QString text)
    {
        return text.replace(QLatin1Char(' '), QLatin1String("\\040"));
    }

    QStringList m_lines;
    QHash<QString, QString> m_labels;
    QHash<QString, bool> m_removable;
};

}  // namespace sorvane::test
