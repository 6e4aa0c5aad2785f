#pragma once

// A folder seen through a FUSE file system (bindfs mirrors a temporary folder) for one test:
// a file system that lacks what the kernel's own ones offer, such as unnamed temporary files,
// so that the way round it is tried for real. Mounting needs root (or access to /dev/fuse)
// and bindfs; when it fails, isMounted() is false and reason() says why.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace sorvane::test {

class FuseMirror {
public:
    FuseMirror()
        : m_backing(std::make_unique<QTemporaryDir>()), m_mount(std::make_unique<QTemporaryDir>())
    {
        if (!m_backing->isValid() || !m_mount->isValid()) {
            m_reason = QStringLiteral("cannot create the folders");
            return;
        }
        QProcess bindfs;
        bindfs.setProcessChannelMode(QProcess::MergedChannels);
        bindfs.start(QStringLiteral("bindfs"), {m_backing->path(), m_mount->path()});
        if (!bindfs.waitForFinished(30000) || bindfs.exitStatus() != QProcess::NormalExit
            || bindfs.exitCode() != 0) {
            m_reason = QStringLiteral("cannot mount bindfs (needs it installed, and root): ")
                + QString::fromLocal8Bit(bindfs.readAll()).trimmed() + bindfs.errorString();
            return;
        }
        m_mounted = true;
    }
    ~FuseMirror()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mount->path()});
    }
    FuseMirror(const FuseMirror&) = delete;
    FuseMirror& operator=(const FuseMirror&) = delete;

    bool isMounted() const { return m_mounted; }
    const QString& reason() const { return m_reason; }
    // The mirror, where the test works.
    QString path() const { return m_mount->path(); }

private:
    std::unique_ptr<QTemporaryDir> m_backing;
    std::unique_ptr<QTemporaryDir> m_mount;
    QString m_reason;
    bool m_mounted = false;
};

}  // namespace sorvane::test
