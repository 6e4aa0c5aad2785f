#pragma once

// A small tmpfs mounted on a folder for the lifetime of the object: another file system for
// cross-device moves, a full disk after a few kilobytes, a mount point. Mounting needs root
// (or CAP_SYS_ADMIN); when it fails, isMounted() is false and error() says why, so that the
// test can skip with that reason.

#include <QDir>
#include <QProcess>
#include <QString>

namespace sorvane::test {

class TinyTmpfs {
public:
    TinyTmpfs(const QString& folder, int sizeKiB) : m_folder(folder)
    {
        QDir().mkpath(folder);
        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=%1k,mode=0777").arg(sizeKiB), QStringLiteral("tmpfs"),
                     folder});
        if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit
            || mount.exitCode() != 0) {
            m_error = QStringLiteral("cannot mount a tmpfs (needs root): ")
                + QString::fromLocal8Bit(mount.readAll()).trimmed() + mount.errorString();
            return;
        }
        m_mounted = true;
    }
    ~TinyTmpfs()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
    }
    TinyTmpfs(const TinyTmpfs&) = delete;
    TinyTmpfs& operator=(const TinyTmpfs&) = delete;

    bool isMounted() const { return m_mounted; }
    const QString& error() const { return m_error; }
    const QString& folder() const { return m_folder; }

private:
    QString m_folder;
    QString m_error;
    bool m_mounted = false;
};

}  // namespace sorvane::test
