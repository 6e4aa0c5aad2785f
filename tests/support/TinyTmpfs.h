#pragma once

// A small tmpfs mounted for one test: a full disk after a few kilobytes, another file system
// for cross-device moves, a mount point. Mounting needs root (or CAP_SYS_ADMIN); when it
// fails, isMounted() is false and reason() says why, so that the test can skip with it.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace sorvane::test {

class TinyTmpfs {
public:
    // Mounted on a fresh temporary folder.
    explicit TinyTmpfs(int sizeKiB) : m_owned(std::make_unique<QTemporaryDir>())
    {
        if (!m_owned->isValid()) {
            m_reason = QStringLiteral("cannot create a mount point");
            return;
        }
        mount(m_owned->path(), sizeKiB);
    }
    // Mounted on Folder, which is created when missing.
    TinyTmpfs(const QString& folder, int sizeKiB)
    {
        QDir().mkpath(folder);
        mount(folder, sizeKiB);
    }
    ~TinyTmpfs()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
    }
    TinyTmpfs(const TinyTmpfs&) = delete;
    TinyTmpfs& operator=(const TinyTmpfs&) = delete;

    bool isMounted() const { return m_mounted; }
    const QString& reason() const { return m_reason; }
    const QString& path() const { return m_path; }

    // Fills the free space with one file, so that the next write fails with ENOSPC.
    void fill() const
    {
        QFile filler(m_path + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QByteArray block(4096, '\0');
        while (filler.write(block) == block.size() && filler.flush()) { }
        const QByteArray byte(1, '\0');
        while (filler.write(byte) == 1 && filler.flush()) { }
    }

private:
    void mount(const QString& folder, int sizeKiB)
    {
        m_path = folder;
        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start(QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                QStringLiteral("size=%1k,mode=0777").arg(sizeKiB), QStringLiteral("tmpfs"),
                folder});
        if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit
            || mount.exitCode() != 0) {
            m_reason = QStringLiteral("cannot mount a tmpfs (needs root): ")
                + QString::fromLocal8Bit(mount.readAll()).trimmed() + mount.errorString();
            return;
        }
        m_mounted = true;
    }

    std::unique_ptr<QTemporaryDir> m_owned;
    QString m_path;
    QString m_reason;
    bool m_mounted = false;
};

}  // namespace sorvane::test
