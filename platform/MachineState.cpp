/*
 * Answers from small sysfs text files what powers the machine and whether a network is up. Both
 * functions walk the entries of one class folder, read attributes of each entry through ReadValue
 * and reduce them to one answer. Nothing is kept between calls, so each call reads the present
 * state.
 */
#include "platform/MachineState.h"

#include <QDir>
#include <QFile>

namespace platform {

namespace {

// A file that cannot be opened gives an empty value, which equals none of the words compared
// below; trimming takes off the newline that sysfs puts after a value.
QByteArray ReadValue(const QString& Path)
{
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return {};
    return File.read(256).trimmed();
}

}  // namespace

PowerSource currentPowerSource(const QString& sysRoot)
{
    const QString Root = sysRoot.isEmpty() ? QStringLiteral("/sys/class/power_supply") : sysRoot;
    bool Battery = false, MainsOnline = false;
    for (const QString& Name :
        QDir(Root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString Dir = Root + QLatin1Char('/') + Name;
        const QByteArray Type = ReadValue(Dir + QStringLiteral("/type"));
        if (Type == "Battery") {
            // a mouse's or headset's battery says scope=Device; it does not power the machine
            if (ReadValue(Dir + QStringLiteral("/scope")) != "Device")
                Battery = true;
        } else if (Type == "Mains" || Type.startsWith("USB")) {
            if (ReadValue(Dir + QStringLiteral("/online")) == "1")
                MainsOnline = true;
        }
    }
    // Decided only after the whole loop, because a charging laptop sets both flags and the online
    // supply must win whatever the folder order.
    if (MainsOnline)
        return PowerSource::Ac;
    return Battery ? PowerSource::Battery : PowerSource::Unknown;
}

bool isNetworkUp(const QString& sysRoot)
{
    const QString Root = sysRoot.isEmpty() ? QStringLiteral("/sys/class/net") : sysRoot;
    for (const QString& Name :
        QDir(Root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        if (Name == QLatin1String("lo"))
            continue;
        const QString Dir = Root + QLatin1Char('/') + Name;
        const QByteArray State = ReadValue(Dir + QStringLiteral("/operstate"));
        if (State == "up"
            || (State == "unknown" && ReadValue(Dir + QStringLiteral("/carrier")) == "1"))
            return true;
    }
    return false;
}

}  // namespace platform
