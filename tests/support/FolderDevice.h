#pragma once

// A folder that stands for a portable device (see platform/DeviceBackend.h): device.ini plus
// storages, folders and files with chosen times, and the variable that makes the device layer
// find it. Header only.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sys/time.h>

namespace sorvane::test {

class FolderDevice {
public:
    // Root: the device's folder (created). Ini: the whole text of device.ini.
    FolderDevice(const QString& root, const QByteArray& ini) : m_root(root)
    {
        QDir().mkpath(root);
        writeIni(ini);
    }

    const QString& root() const { return m_root; }
    QString id() const { return QStringLiteral("folder:") + m_root; }

    bool writeIni(const QByteArray& ini) const
    {
        return write(m_root + QStringLiteral("/device.ini"), ini);
    }
    // Relative: storage first, '/' between parts. Seconds: the modification time (UTC);
    // negative leaves it as now.
    bool addFile(const QString& relative, const QByteArray& data, qint64 seconds = -1) const
    {
        const QString path = m_root + QLatin1Char('/') + relative;
        if (!write(path, data))
            return false;
        if (seconds >= 0) {
            const struct timeval times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
            return ::utimes(QFile::encodeName(path).constData(), times) == 0;
        }
        return true;
    }
    bool addFolder(const QString& relative) const
    {
        return QDir().mkpath(m_root + QLatin1Char('/') + relative);
    }

private:
    static bool write(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(data) == data.size();
    }

    QString m_root;
};

// Sets GADGETSAVE_DEVICES to the roots for the lifetime of the object.
class ScopedFolderDevices {
public:
    explicit ScopedFolderDevices(const QStringList& roots)
        : m_old(qgetenv("GADGETSAVE_DEVICES")),
          m_had(qEnvironmentVariableIsSet("GADGETSAVE_DEVICES"))
    {
        qputenv("GADGETSAVE_DEVICES", QFile::encodeName(roots.join(QLatin1Char(':'))));
    }
    ~ScopedFolderDevices()
    {
        if (m_had)
            qputenv("GADGETSAVE_DEVICES", m_old);
        else
            qunsetenv("GADGETSAVE_DEVICES");
    }
    ScopedFolderDevices(const ScopedFolderDevices&) = delete;
    ScopedFolderDevices& operator=(const ScopedFolderDevices&) = delete;

private:
    QByteArray m_old;
    bool m_had;
};

}  // namespace sorvane::test
