// The writer threads (TWinCopyThread, reading a folder device's stream as Gadgetsave does)
// against the outside tool of each branch, on the same file, in one run:
//   plain copy       cp
//   gzip (level 6)   gzip -6 (the level the writer uses, zlib's default)
//   single-entry zip zip -6
//   encrypted copy   openssl enc -aes-256-ctr (key mode 3, AES-256)
// Every job writes to the same folder and is timed without a sync (neither side syncs).
//
//   Writers [--size MiB] [--folder PATH] [--rounds N]

#include "bench/BenchSupport.h"
#include "common/PortableDeviceUtils.h"
#include "engine/ExtFileTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Text-like data with random stretches, so that deflate has work of both kinds.
bool MakeSource(const QString& path, qint64 size)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    std::vector<char> block(MiB);
    quint64 state = 0x9E3779B97F4A7C15ULL;
    for (qint64 done = 0; done < size;) {
        for (size_t i = 0; i < block.size(); ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            block[i] = (i % 97) < 60 ? char('a' + (i / 7) % 26) : char(state >> 56);
        }
        const qint64 n = qMin<qint64>(MiB, size - done);
        if (out.write(block.data(), n) != n)
            return false;
        done += n;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 sizeMiB = 1024;
    int rounds = 3;
    QString folder = QDir::tempPath();
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--size") && i + 1 < args.size())
            sizeMiB = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--folder") && i + 1 < args.size())
            folder = args[++i];
        else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = qMax(1, args[++i].toInt());
    }
    QTemporaryDir dir(folder + QStringLiteral("/bench-writers-XXXXXX"));
    if (!dir.isValid() || sizeMiB <= 0) {
        std::fprintf(stderr, "usage: Writers [--size MiB] [--folder PATH] [--rounds N]\n");
        return 2;
    }
    const QString root = dir.filePath(QStringLiteral("device"));
    const QString source = root + QStringLiteral("/Internal/data.bin");
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(root + QStringLiteral("/Internal"));
    QDir().mkpath(out);
    QFile ini(root + QStringLiteral("/device.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Device]\nFriendlyName=Bench\nBlockSize=524288\n");
    ini.close();
    if (!MakeSource(source, sizeMiB * MiB)) {
        std::fprintf(stderr, "cannot write the source file\n");
        return 1;
    }
    std::printf("file of %lld MiB in %s, best of %d (warm cache)\n", static_cast<long long>(sizeMiB),
        qPrintable(dir.path()), rounds);

    std::vector<std::unique_ptr<platform::DeviceBackend>> backends;
    backends.push_back(platform::createFolderDeviceBackend({root}));
    TPortableDeviceManager manager(std::move(backends));
    TPortableDeviceContent* content = manager.GetDevice(0)->Content();
    content->Refresh();
    const TPortableDeviceObject* object = content->GetObjectByPath(QStringLiteral("Internal\\data.bin"));
    if (!object) {
        std::fprintf(stderr, "the device does not list the file\n");
        return 1;
    }
    TEncryption crypt(PasswordBytes(QStringLiteral("benchmark")), 3, 0x80000);

    auto writer = [&](const QString& name, TCopyOptions options, TEncryption* encryption) {
        return [&, name, options, encryption] {
            TFileData data;
            if (object->GetFileData(data, true) != 0)
                return false;
            TWinCopyThread thread(data, out + QLatin1Char('/') + name, encryption, options);
            thread.Start();
            thread.wait();
            return thread.ErrorCode() == 0;
        };
    };
    const TCopyOptions base {coOverwrite, coTimeStamp};
    struct Pair {
        const char* ours;
        std::function<bool()> run;
        const char* tool;
        QString command;
        double a = 0, b = 0;
    };
    const QString q = QLatin1Char('\'') + source + QLatin1Char('\'');
    const QString o = QLatin1Char('\'') + out + QLatin1Char('/');
    std::vector<Pair> pairs = {
        {"plain copy", writer(QStringLiteral("data.bin"), base, nullptr), "cp",
            QStringLiteral("cp %1 %2cp.bin'").arg(q, o)},
        {"gzip, level 6", writer(QStringLiteral("data.bin.gz"), TCopyOptions(base).Include(coCompress), nullptr),
            "gzip -6", QStringLiteral("gzip -6 -c %1 > %2data.gz'").arg(q, o)},
        {"zip, deflated",
            writer(QStringLiteral("data.bin.zip"),
                TCopyOptions(base).Include(coCompress).Include(coZipCompress), nullptr),
            "zip -6", QStringLiteral("rm -f %2z.zip' && zip -q -6 -j %2z.zip' %1").arg(q, o)},
        {"encrypted copy (AES-256)", writer(QStringLiteral("data.bin.enc"), base, &crypt),
            "openssl enc -aes-256-ctr",
            QStringLiteral("openssl enc -aes-256-ctr -pbkdf2 -pass pass:benchmark -in %1 -out %2o.enc'")
                .arg(q, o)},
    };
    for (Pair& p : pairs) {
        p.a = bench::BestOrExit(p.ours, rounds, p.run);
        p.b = bench::BestOrExit(p.tool, rounds, [&] { return bench::Shell(p.command); });
    }
    for (const Pair& p : pairs) {
        std::printf("%-28s %8.3f s  %8.1f MiB/s | %-26s %8.3f s  ratio %.2f\n", p.ours, p.a,
            sizeMiB / p.a, p.tool, p.b, p.a / p.b);
    }
    std::printf("goal: each ratio at most 1.1\n");
    return 0;
}
