// fuzz-sources: platform/UserFolders.cpp
// fuzz-packages:
//
// user-dirs.dirs is a file in the user's settings: whatever it holds, the templates folder is
// an absolute path without a trailing '/', or none; never the root, into which a caller would
// write.

#include "platform/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // In memory where the system offers it: the writes of every input stay off the disk.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/sorvane-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/sorvane-fuzz-XXXXXX"));
    static const bool moved = [] {
        qputenv("HOME", dir.filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        return QDir().mkpath(dir.filePath(QStringLiteral("home")))
            && QDir().mkpath(dir.filePath(QStringLiteral("config")));
    }();
    if (!moved)
        std::abort();
    {
        QFile file(dir.filePath(QStringLiteral("config/user-dirs.dirs")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QString folder = platform::specialFolderPath(platform::SpecialFolder::Templates);
    if (folder.isEmpty())
        return 0;
    if (!folder.startsWith(QLatin1Char('/')) || folder == QLatin1String("/")
        || folder.endsWith(QLatin1Char('/')) || QDir::cleanPath(folder) != folder)
        std::abort();
    return 0;
}
