// Walking a folder device of 100,000 objects (PortableDeviceUtils over the folder backend:
// names, sizes, times, formats, the visited set) against find over the same folder, and the
// same tree served by the libmtp stand-in of tests/support through the real libmtp backend
// (listed by handle, and with one call per folder), each pair in rounds that alternate the two
// sides. Goals: the folder device at most 3 times find, the libmtp walk at most 3 times the
// folder device.
//
//   DeviceEnumerate [--objects N] [--folder PATH] [--rounds N]

#include "bench/BenchSupport.h"
#include "common/PortableDeviceUtils.h"
#include "tests/support/FakeMtp.h"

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

// The same tree as a phone that the libmtp stand-in serves: each storage folder becomes a
// storage.
sorvane::test::fakemtp::Scenario MakeMtpDevice(qint64 objects)
{
    namespace fake = sorvane::test::fakemtp;
    fake::Device device;
    uint32_t handle = 0;
    auto add = [&](uint32_t storage, uint32_t parent, const QString& name, bool folder,
                   qint64 size) {
        fake::Object o;
        o.handle = ++handle;
        o.parent = parent;
        o.storage = storage;
        o.name = name.toUtf8();
        o.folder = folder;
        o.data = QByteArray(int(size), 'x');
        o.modified = 1700000000 + handle;
        device.objects.push_back(o);
        return o.handle;
    };
    qint64 made = 0;
    for (uint32_t s = 0; made < objects; ++s) {
        const uint32_t storage = 0x00010001 + (s << 16);
        device.storages.push_back({storage, QStringLiteral("Storage%1").arg(s).toUtf8(), {}});
        ++made;
        for (int f = 0; f < 100 && made < objects; ++f) {
            const uint32_t folder =
                add(storage, fake::StorageRoot, QStringLiteral("Folder%1").arg(f), true, 0);
            const uint32_t sub = add(storage, folder, QStringLiteral("Sub"), true, 0);
            made += 2;
            for (int i = 0; i < 98 && made < objects; ++i, ++made)
                add(storage, sub, QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')),
                    false, i % 2);
        }
    }
    fake::Scenario scenario;
    scenario.devices.push_back(device);
    return scenario;
}

bool WalkMtp(bool byHandle, int& found)
{
    platform::mtp::BackendOptions options;
    options.usbDevicesFolder = QStringLiteral("/nonexistent");
    options.listByHandle = byHandle;
    std::vector<std::unique_ptr<platform::DeviceBackend>> backends;
    backends.push_back(platform::mtp::createBackend(options));
    TPortableDeviceManager manager(std::move(backends));
    TPortableDevice* device = manager.GetDevice(0);
    if (!device || !device->Content()->Refresh())
        return false;
    found = device->Content()->ObjectCount();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::Options options;
    options.rounds = 5;
    if (!bench::ParseOptions(app.arguments(), QStringLiteral("--objects"), 100000, options)) {
        std::fprintf(stderr, "usage: DeviceEnumerate [--objects N] [--folder PATH] [--rounds N]\n");
        return 2;
    }
    QTemporaryDir dir(options.folder + QStringLiteral("/bench-device-XXXXXX"));
    if (!dir.isValid() || !MakeDevice(dir.path(), options.count)) {
        std::fprintf(stderr, "cannot make the device in %s\n", qPrintable(options.folder));
        return 1;
    }
    std::printf("folder device of %lld objects in %s, %d paired rounds (warm cache)\n",
        static_cast<long long>(options.count), qPrintable(dir.path()), options.rounds);

    if (!sorvane::test::fakemtp::active()) {
        std::fprintf(stderr, "the libmtp stand-in is not the libmtp this benchmark calls\n");
        return 1;
    }
    sorvane::test::fakemtp::install(MakeMtpDevice(options.count));

    int found = 0;
    int foundMtp = 0;
    int foundMtpFolders = 0;
    const auto folderDevice = [&] {
        std::vector<std::unique_ptr<platform::DeviceBackend>> backends;
        backends.push_back(platform::createFolderDeviceBackend({dir.path()}));
        TPortableDeviceManager manager(std::move(backends));
        TPortableDevice* device = manager.GetDevice(0);
        if (!device || !device->Content()->Refresh())
            return false;
        found = device->Content()->ObjectCount();
        return true;
    };
    const auto find = [&] {
        // Joined, not filled in by arg(): arg() leaves "%%" as it is, and find would print the
        // directives literally without looking at a single file.
        return bench::Shell(QStringLiteral("find '") + dir.path()
            + QStringLiteral("' -printf '%p %s %T@\\n' > /dev/null"));
    };
    const bench::Paired byFind = bench::RunPaired(options.rounds, folderDevice, find, {}, false);
    const bench::Paired byHandle = bench::RunPaired(
        options.rounds, [&] { return WalkMtp(true, foundMtp); }, folderDevice, {}, false);
    const bench::Paired perFolder = bench::RunPaired(
        options.rounds, [&] { return WalkMtp(false, foundMtpFolders); }, folderDevice, {}, false);
    std::printf("objects listed: folder device %d, libmtp by handle %d, libmtp per folder %d\n",
        found, foundMtp, foundMtpFolders);
    const QString device = QStringLiteral("PortableDeviceUtils Refresh, folder device");
    bench::PrintPaired(device, QStringLiteral("find -printf path size time"), byFind, 3.0);
    bench::PrintPaired(
        QStringLiteral("libmtp backend (stand-in), by handle"), device, byHandle, 3.0);
    bench::PrintPaired(
        QStringLiteral("libmtp backend (stand-in), per folder"), device, perFolder, 3.0);
    return byFind.failed || byHandle.failed || perFolder.failed ? 1 : 0;
}
