// Walking a folder device of 100,000 objects (PortableDeviceUtils over the folder backend:
// names, sizes, times, formats, the visited set) against find over the same folder, in one run.
//
//   DeviceEnumerate [--objects N] [--folder PATH] [--rounds N]

#include "bench/BenchSupport.h"
#include "common/PortableDeviceUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Storages of folders of 100 files each, two levels deep.
bool MakeDevice(const QString& root, int objects)
{
    QFile ini(root + QStringLiteral("/device.ini"));
    if (!ini.open(QIODevice::WriteOnly) || ini.write("[Device]\nFriendlyName=Bench\n") <= 0)
        return false;
    ini.close();
    int made = 0;
    for (int s = 0; made < objects; ++s) {
        const QString storage = root + QStringLiteral("/Storage%1").arg(s);
        ++made;
        for (int f = 0; f < 100 && made < objects; ++f) {
            const QString folder = storage + QStringLiteral("/Folder%1/Sub").arg(f);
            if (!QDir().mkpath(folder))
                return false;
            made += 2;
            for (int i = 0; i < 98 && made < objects; ++i, ++made) {
                QFile file(folder + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
                if (!file.open(QIODevice::WriteOnly))
                    return false;
                file.write("x", i % 2);
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int objects = 100000;
    int rounds = 3;
    QString folder = QDir::tempPath();
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--objects") && i + 1 < args.size())
            objects = args[++i].toInt();
        else if (args[i] == QLatin1String("--folder") && i + 1 < args.size())
            folder = args[++i];
        else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = qMax(1, args[++i].toInt());
    }
    QTemporaryDir dir(folder + QStringLiteral("/bench-device-XXXXXX"));
    if (!dir.isValid() || objects <= 0 || !MakeDevice(dir.path(), objects)) {
        std::fprintf(stderr, "usage: DeviceEnumerate [--objects N] [--folder PATH] [--rounds N]\n");
        return 2;
    }
    std::printf("folder device of %d objects in %s, best of %d (warm cache)\n", objects,
        qPrintable(dir.path()), rounds);

    int found = 0;
    const double ours = bench::BestOrExit("enumeration", rounds, [&] {
        std::vector<std::unique_ptr<platform::DeviceBackend>> backends;
        backends.push_back(platform::createFolderDeviceBackend({dir.path()}));
        TPortableDeviceManager manager(std::move(backends));
        TPortableDevice* device = manager.GetDevice(0);
        if (!device || !device->Content()->Refresh())
            return false;
        found = device->Content()->ObjectCount();
        return true;
    });
    const double find = bench::BestOrExit("find", rounds, [&] {
        return bench::Shell(QStringLiteral("find '%1' -printf '%%p %%s %%T@\\n' > /dev/null").arg(dir.path()));
    });
    std::printf("%-44s %8.3f s  (%d objects)\n", "PortableDeviceUtils Refresh", ours, found);
    std::printf("%-44s %8.3f s\n", "find -printf path size time", find);
    std::printf("ratio %.2f (goal: at most 3)\n", ours / find);
    return 0;
}
