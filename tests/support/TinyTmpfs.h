#pragma once

// A small tmpfs mounted for one test, to reach the "disk full" paths of a writer. Mounting
// needs the privilege to mount; without it isMounted() is false and reason() says why.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace sorvane::test {

class TinyTmpfs {
public:
    explicit TinyTmpfs(int kibibytes)
    {
        if (!m_dir.isValid()) {
            m_reason = QStringLiteral("cannot create a mount point");
            return;
        }
        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=%1k,mode=0755").arg(kibibytes),
                     QStringLiteral("tmpfs"), m_dir.path()});
        if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit
            || mount.exitCode() != 0) {
            m_reason = QStringLiteral("mounting a tmpfs failed (no privilege to mount?): ")
                       + QString::fromLocal8Bit(mount.readAll()).trimmed();
            return;
        }
        m_mounted = true;
    }
    ~TinyTmpfs()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
    }
    TinyTmpfs(const TinyTmpfs&) = delete;
    TinyTmpfs& operator=(const TinyTmpfs&) = delete;

    bool isMounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString path() const { return m_dir.path(); }

    // Fills the free space with one file, so that the next write fails with ENOSPC.
    void fill() const
    {
        QFile filler(m_dir.path() + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QByteArray block(4096, '\0');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        const QByteArray byte(1, '\0');
        while (filler.write(byte) == 1 && filler.flush()) {
        }
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};

}  // namespace sorvane::test
