// fuzz-sources: platform/Registry.cpp platform/AtomicFile.cpp platform/FileIo.cpp platform/SystemError.cpp
// fuzz-sources: platform/FileOps.cpp platform/Mounts.cpp
// fuzz-packages:
//
// The store's file can be edited by hand. Input: the file, then (after \x01 marks) a key path,
// a value name and a value. Whatever the file holds, a value that is written must read back as
// written, and writing it must not change what another value reads.

#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Key paths as the store compares them: elements trimmed, empty ones dropped, case ignored.
QString Normal(const QString& keyPath)
{
    QStringList parts;
    for (const QString& part : keyPath.split(QLatin1Char('\\')))
        if (!part.trimmed().isEmpty())
            parts << part.trimmed().toCaseFolded();
    return parts.join(QLatin1Char('\\'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using platform::RegistryHive;
    // In memory where the system offers it: the writes of every input stay off the disk.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/sorvane-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/sorvane-fuzz-XXXXXX"));
    static const bool moved = [] {
        qputenv("SORVANE_REGISTRY_USER", dir.filePath(QStringLiteral("user")).toUtf8());
        qputenv("SORVANE_REGISTRY_MACHINE", dir.filePath(QStringLiteral("machine")).toUtf8());
        return QDir().mkpath(dir.filePath(QStringLiteral("user")));
    }();
    Check(moved);

    const QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\x01');
    {
        QFile file(
            platform::registryFolder(RegistryHive::CurrentUser) + QStringLiteral("/registry.ini"));
        Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(parts[0]);
    }
    const QString key =
        parts.size() > 1 ? QString::fromUtf8(parts[1]) : QStringLiteral("Software\\Sorvane6");
    const QString name = parts.size() > 2 ? QString::fromUtf8(parts[2]) : QStringLiteral("IniPath");
    const QString value = parts.size() > 3 ? QString::fromUtf8(parts[3]) : QStringLiteral("/x");

    // Another value, read the same before and after the write.
    const QString otherKey = QStringLiteral("Software\\Sorvane6");
    const QString otherName = QStringLiteral("Program");
    const auto before =
        platform::readRegistryString(RegistryHive::CurrentUser, otherKey, otherName);
    (void)platform::readRegistryString(RegistryHive::CurrentUser, key, name);

    if (!platform::writeRegistryString(RegistryHive::CurrentUser, key, name, value))
        return 0;
    const auto back = platform::readRegistryString(RegistryHive::CurrentUser, key, name);
    Check(back && *back == value);
    const bool same = Normal(key) == Normal(otherKey)
        && name.trimmed().compare(otherName, Qt::CaseInsensitive) == 0;
    if (!same)
        Check(
            platform::readRegistryString(RegistryHive::CurrentUser, otherKey, otherName) == before);
    return 0;
}
