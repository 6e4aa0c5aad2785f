// fuzz-sources: platform/Mounts.cpp
// fuzz-packages:
//
// The mount table is read from the kernel, but a bind mount or a FUSE file system puts any
// name into it: every line must parse or be skipped, and the mount found for a path must hold
// that path.

#include "platform/Mounts.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Holds(const QString& mountPoint, const QString& path)
{
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<platform::MountInfo> mounts = platform::parseMountInfo(text);
    Check(mounts.size() <= text.count('\n') + 1);
    QStringList paths {
        QStringLiteral("/"), QStringLiteral("/home/user/file"), QStringLiteral("/mnt")};
    for (const platform::MountInfo& mount : mounts) {
        Check(mount.mountPoint.startsWith(QLatin1Char('/')));
        Check(mount.mountId >= 0 && mount.parentId >= 0);
        paths << mount.mountPoint << mount.mountPoint + QStringLiteral("/below");
        if (mount.mountPoint.size() > 1)
            paths << mount.mountPoint.chopped(1);
    }
    for (const QString& path : paths) {
        const auto found = platform::findMount(mounts, path);
        if (!found)
            continue;
        Check(Holds(found->mountPoint, path));
        // No longer mount point holds the path.
        for (const platform::MountInfo& mount : mounts)
            Check(!Holds(mount.mountPoint, path)
                || mount.mountPoint.size() <= found->mountPoint.size());
    }
    return 0;
}
