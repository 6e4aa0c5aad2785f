#pragma once

// What the planner's tests share: a job file, settings files of schedules (whole or cut), the
// system log as a socket of the test, and what a step gave the main program.

#include "apps/slotwright/SlotwrightRules.h"
#include "common/IniFileUtils.h"
#include "tests/support/SorvexStandIn.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sorvane::test {

// Writes a job file (its content does not matter to the planner) as Path.
inline bool WriteJobFile(const QString& Path)
{
    QFile job(Path);
    if (!job.open(QIODevice::WriteOnly))
        return false;
    job.write("[Global]\r\n");
    return true;
}

// Writes the settings file Ini anew with List; returns Ini.
inline QString WriteScheduleIni(const QString& Ini, const TSchedules& List)
{
    QFile::remove(Ini);
    auto file = TUnicodeIniFile::CreateForWrite(Ini, true);
    WriteSchedules(*file, List);
    file->UpdateFile();
    return Ini;
}

// The rows of the settings files cut short: of odd length (UTF-16), or inside a key.
inline void AddCutSettingsRows()
{
    QTest::addColumn<QString>("cut");
    QTest::newRow("UTF-16 of odd length") << "odd";
    QTest::newRow("last line cut inside a key") << "key";
}

// Cuts the settings file Ini as its row says; the bytes it holds then, empty when it cannot.
inline QByteArray CutSettingsFile(const QString& Ini, const QString& Cut)
{
    QFile file(Ini);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    file.close();
    if (Cut == QLatin1String("odd"))
        bytes.chop(1);
    else
        bytes = bytes.left(bytes.lastIndexOf(QByteArray("S\0i\0l\0", 6)) + 4);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QByteArray();
    return bytes;
}

// The system log of the steps: a datagram socket at Path, named to the steps by the variable
// they read.
class EventLogSocket {
public:
    bool Bind(const QString& Path)
    {
        qputenv("SORVANE_SYSLOG_SOCKET", QFile::encodeName(Path));
        FSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (FSocket < 0)
            return false;
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(Path);
        memcpy(address.sun_path, path.constData(), size_t(path.size()));
        return ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~EventLogSocket()
    {
        if (FSocket >= 0)
            ::close(FSocket);
    }
    // The entries written since the last call.
    QStringList Read() const
    {
        QStringList events;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(FSocket, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            events.append(QString::fromUtf8(buffer, int(n)));
        }
        return events;
    }

private:
    int FSocket = -1;
};

// The calls the stand-in recorded in Record, once Count of them are there (a step does not wait
// for the program it starts) or twenty seconds have passed.
inline QList<QJsonObject> AwaitStandInRecords(const QString& Record, int Count)
{
    QElapsedTimer timer;
    timer.start();
    while (readStandInRecords(Record).size() < Count && timer.elapsed() < 20000)
        QThread::msleep(20);
    return readStandInRecords(Record);
}

// The value of Option ("-backupdir") among Arguments; empty when it is not there.
inline QString ArgValue(const QStringList& Arguments, const QString& Option)
{
    for (const QString& a : Arguments)
        if (a.startsWith(Option + QLatin1Char(':')))
            return a.mid(Option.size() + 1);
    return QString();
}

}  // namespace sorvane::test
