#pragma once

// A private X display for tests: Xvfb on a free display number (-displayfd), with access
// control on, one cookie (readable only by the account the test names) and no reset when
// its last client leaves (a reset would forget what xhost granted). Stopped, by its process,
// when the object goes.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>

#include <sys/types.h>
#include <unistd.h>

namespace sorvane::test {

class XvfbDisplay {
public:
    ~XvfbDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000)) {
                m_server.kill();
                m_server.waitForFinished(5000);
            }
        }
    }

    // Starts the server with its cookie in AuthFile, owned by Owner (0600). error() says why
    // it could not.
    bool start(const QString& authFile, uid_t owner, gid_t group)
    {
        m_authFile = authFile;
        if (!writeCookie(authFile)
            || ::chown(QFile::encodeName(authFile).constData(), owner, group) != 0) {
            m_error = QStringLiteral("cannot write ") + authFile;
            return false;
        }
        m_server.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-auth"), authFile,
                QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
                QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")});
        if (!m_server.waitForStarted(10000)) {
            m_error = QStringLiteral("Xvfb cannot be started (setup.sh installs xvfb): ")
                + m_server.errorString();
            return false;
        }
        QByteArray number;
        QElapsedTimer clock;
        clock.start();
        while (!number.contains('\n') && clock.elapsed() < 20000
            && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(500);
            number += m_server.readAllStandardOutput();
        }
        if (!number.contains('\n')) {
            m_error = QStringLiteral("Xvfb gave no display number: ")
                + QString::fromLocal8Bit(m_server.readAllStandardError());
            return false;
        }
        m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        return true;
    }

    QString display() const { return m_display; }
    QString authFile() const { return m_authFile; }
    QString error() const { return m_error; }

private:
    // One entry for every display (family "wild"), as the X authority format writes it.
    static bool writeCookie(const QString& path)
    {
        QByteArray cookie(16, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(cookie.data()), 4);
        auto field = [](const QByteArray& bytes) {
            return QByteArray(1, char(bytes.size() >> 8)) + char(bytes.size() & 0xFF) + bytes;
        };
        const QByteArray entry = QByteArray("\xff\xff", 2) + field({}) + field({})
            + field("MIT-MAGIC-COOKIE-1") + field(cookie);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return file.write(entry) == entry.size();
    }

    QProcess m_server;
    QString m_display;
    QString m_authFile;
    QString m_error;
};

}  // namespace sorvane::test
