#pragma once

// A folder seen through a FUSE file system for one test: a file system that lacks what the
// kernel's own ones offer, such as unnamed temporary files, so that the way round it is tried
// for real. Kind::Mirror: bindfs mirrors a temporary folder; Kind::FatStick: fusefat serves a
// small FAT image, as a USB stick is reached without the kernel's vfat (no Unix modes: fchmod
// answers ENOSYS). Mounting needs root (or access to /dev/fuse) and the tool; when it fails,
// isMounted() is false and reason() says why.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace sorvane::test {

class FuseMirror {
public:
    enum class Kind { Mirror, FatStick };

    explicit FuseMirror(Kind kind = Kind::Mirror)
        : m_backing(std::make_unique<QTemporaryDir>()), m_mount(std::make_unique<QTemporaryDir>())
    {
        if (!m_backing->isValid() || !m_mount->isValid()) {
            m_reason = QStringLiteral("cannot create the folders");
            return;
        }
        QString tool = QStringLiteral("bindfs");
        QStringList args {m_backing->path(), m_mount->path()};
        if (kind == Kind::FatStick) {
            const QString image = m_backing->filePath(QStringLiteral("stick.img"));
            if (!run(QStringLiteral("mkfs.vfat"),
                    {QStringLiteral("-C"), image, QStringLiteral("16384")}))
                return;
            tool = QStringLiteral("fusefat");
            args = {QStringLiteral("-o"), QStringLiteral("rw+"), image, m_mount->path()};
        }
        m_mounted = run(tool, args);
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
    bool run(const QString& tool, const QStringList& args)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(tool, args);
        if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0)
            return true;
        m_reason = QStringLiteral("cannot run %1 (needs it installed, and root): ").arg(tool)
            + QString::fromLocal8Bit(process.readAll()).trimmed() + process.errorString();
        return false;
    }

    std::unique_ptr<QTemporaryDir> m_backing;
    std::unique_ptr<QTemporaryDir> m_mount;
    QString m_reason;
    bool m_mounted = false;
};

}  // namespace sorvane::test
