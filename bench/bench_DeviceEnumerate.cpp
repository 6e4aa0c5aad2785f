// Walking a folder device of 100,000 objects (PortableDeviceUtils over the folder backend:
// names, sizes, times, formats, the visited set) against find over the same folder, in one run,
// the rounds of both interleaved.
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
bool MakeDevice(const QString& root, qint64 objects)
{
    QFile ini(root + QStringLiteral("/device.ini"));
    if (!ini.open(QIODevice::WriteOnly) || ini.write("[Device]\nFriendlyName=Bench\n") <= 0)
        return false;
    ini.close();
    qint64 made = 0;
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
    bench::Options options;
    if (!bench::ParseOptions(app.arguments(), QStringLiteral("--objects"), 100000, options)) {
        std::fprintf(stderr, "usage: DeviceEnumerate [--objects N] [--folder PATH] [--rounds N]\n");
        return 2;
    }
    QTemporaryDir dir(options.folder + QStringLiteral("/bench-device-XXXXXX"));
    if (!dir.isValid() || !MakeDevice(dir.path(), options.count)) {
        std::fprintf(stderr, "cannot make the device in %s\n", qPrintable(options.folder));
        return 1;
    }
    std::printf("folder device of %lld objects in %s, best of %d (warm cache)\n",
        static_cast<long long>(options.count), qPrintable(dir.path()), options.rounds);

    int found = 0;
    std::vector<bench::Job> jobs = {
        {QStringLiteral("PortableDeviceUtils Refresh"),
            [&] {
                std::vector<std::unique_ptr<platform::DeviceBackend>> backends;
                backends.push_back(platform::createFolderDeviceBackend({dir.path()}));
                TPortableDeviceManager manager(std::move(backends));
                TPortableDevice* device = manager.GetDevice(0);
                if (!device || !device->Content()->Refresh())
                    return false;
                found = device->Content()->ObjectCount();
                return true;
            }},
        {QStringLiteral("find -printf path size time"),
            [&] {
                // Joined, not filled in by arg(): arg() leaves "%%" as it is, and find would
                // print the directives literally without looking at a single file.
                return bench::Shell(QStringLiteral("find '") + dir.path()
                    + QStringLiteral("' -printf '%p %s %T@\\n' > /dev/null"));
            }},
    };
    bench::RunInterleaved(jobs, options.rounds);
    for (const bench::Job& job : jobs) {
        if (job.failed) {
            std::fprintf(stderr, "%s failed\n", qPrintable(job.what));
            return 1;
        }
    }
    std::printf("%-44s %8.3f s  (%d objects)\n", qPrintable(jobs[0].what), jobs[0].best, found);
    std::printf("%-44s %8.3f s\n", qPrintable(jobs[1].what), jobs[1].best);
    std::printf("ratio %.2f (goal: at most 3)\n", jobs[0].best / jobs[1].best);
    return 0;
}
