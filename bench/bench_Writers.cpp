// The writer threads (TWinCopyThread, reading a folder device's stream as Gadgetsave does)
// against the outside tool of each branch, on the same file, in one run:
//   plain copy       cp
//   gzip (level 6)   gzip -6 (the level the writer uses, zlib's default)
//   single-entry zip zip -6
//   encrypted copy   openssl enc -aes-256-ctr (key mode 3, AES-256)
// in paired rounds that alternate the two sides; goal: at most 1.1 x the tool, verification
// off. Every job writes to the same folder and is timed without a sync (neither side syncs).
// Each branch also runs with verification, which makes the data durable, drops it from the
// page cache and reads it back from the disk: that row (paired with the tool as well) shows
// what verifying costs, with no goal.
//
//   Writers [--size MiB] [--folder PATH] [--rounds N] [--plain] [--gzip] [--zip] [--encrypted]
// The branch switches pick branches (none: all).

#include "bench/BenchSupport.h"
#include "common/PortableDeviceUtils.h"
#include "engine/ExtFileToolsWriterThreads.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr qint64 MiB = 1024 * 1024;

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::Options options;
    options.rounds = 5;
    const QStringList branches = {QStringLiteral("--plain"), QStringLiteral("--gzip"),
        QStringLiteral("--zip"), QStringLiteral("--encrypted")};
    if (!bench::ParseOptions(app.arguments(), QStringLiteral("--size"), 1024, options, branches)) {
        std::fprintf(stderr,
            "usage: Writers [--size MiB] [--folder PATH] [--rounds N] [--plain] "
            "[--gzip] [--zip] [--encrypted]\n");
        return 2;
    }
    const qint64 sizeMiB = options.count;
    QTemporaryDir dir(options.folder + QStringLiteral("/bench-writers-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(options.folder));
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
    // Text-like data with random stretches.
    if (!bench::WriteSampleFile(source, sizeMiB * MiB, 60)) {
        std::fprintf(stderr, "cannot write the source file\n");
        return 1;
    }
    std::printf("file of %lld MiB in %s, %d paired rounds (warm cache)\n",
        static_cast<long long>(sizeMiB), qPrintable(dir.path()), options.rounds);

    std::vector<std::unique_ptr<platform::DeviceBackend>> backends;
    backends.push_back(platform::createFolderDeviceBackend({root}));
    TPortableDeviceManager manager(std::move(backends));
    TPortableDeviceContent* content = manager.GetDevice(0)->Content();
    content->Refresh();
    const TPortableDeviceObject* object =
        content->GetObjectByPath(QStringLiteral("Internal\\data.bin"));
    if (!object) {
        std::fprintf(stderr, "the device does not list the file\n");
        return 1;
    }
    TEncryption crypt(PasswordBytes(QStringLiteral("benchmark")), 3, 0x80000);

    auto writer = [&](const QString& name, TCopyOptions copyOptions, TEncryption* encryption,
                      bool verify) {
        return [&, name, copyOptions, encryption, verify] {
            TFileData data;
            if (object->GetFileData(data, true) != 0)
                return false;
            TWinCopyThread thread(data, out + QLatin1Char('/') + name, encryption, copyOptions);
            // The stream constructor leaves verification off; Gadgetsave sets it so.
            thread.SetVerify(verify);
            thread.Start();
            thread.wait();
            const TFailure failure = thread.Failure();
            if (failure.Code != 0)
                std::fprintf(stderr, "%s: error 0x%X %s\n", qPrintable(name),
                    unsigned(failure.Code), qPrintable(FailureText(failure)));
            return failure.Code == 0;
        };
    };
    auto tool = [](const QString& command) { return [command] { return bench::Shell(command); }; };
    const TCopyOptions base {coOverwrite, coTimeStamp};
    struct Branch {
        QString option;
        QString ours;
        QString name;
        TCopyOptions copyOptions;
        TEncryption* encryption;
        QString tool;
        QString command;
    };
    // Commands joined, not filled in by arg(): no '%' of a command may be taken for a place.
    const QString q = QLatin1Char('\'') + source + QLatin1Char('\'');
    const QString o = QLatin1Char('\'') + out + QLatin1Char('/');
    const std::vector<Branch> all = {
        {QStringLiteral("--plain"), QStringLiteral("plain copy"), QStringLiteral("data.bin"), base,
            nullptr, QStringLiteral("cp"),
            QStringLiteral("cp ") + q + QLatin1Char(' ') + o + QStringLiteral("cp.bin'")},
        {QStringLiteral("--gzip"), QStringLiteral("gzip, level 6"), QStringLiteral("data.bin.gz"),
            TCopyOptions(base).Include(coCompress), nullptr, QStringLiteral("gzip -6"),
            QStringLiteral("gzip -6 -c ") + q + QStringLiteral(" > ") + o
                + QStringLiteral("data.gz'")},
        {QStringLiteral("--zip"), QStringLiteral("zip, deflated"), QStringLiteral("data.bin.zip"),
            TCopyOptions(base).Include(coCompress).Include(coZipCompress), nullptr,
            QStringLiteral("zip -6"),
            QStringLiteral("rm -f ") + o + QStringLiteral("z.zip' && zip -q -6 -j ") + o
                + QStringLiteral("z.zip' ") + q},
        {QStringLiteral("--encrypted"), QStringLiteral("encrypted copy (AES-256)"),
            QStringLiteral("data.bin.enc"), base, &crypt,
            QStringLiteral("openssl enc -aes-256-ctr"),
            QStringLiteral("openssl enc -aes-256-ctr -pbkdf2 -pass pass:benchmark -in ") + q
                + QStringLiteral(" -out ") + o + QStringLiteral("o.enc'")},
    };
    // Each run starts without the write-back of the one before; its own is not timed (cp
    // and the other tools do not wait for theirs either).
    const auto sync = [] { bench::Shell(QStringLiteral("sync")); };
    for (const Branch& b : all) {
        if (!options.switches.isEmpty() && !options.switches.contains(b.option))
            continue;
        const bench::Paired plain = bench::RunPaired(options.rounds,
            writer(b.name, b.copyOptions, b.encryption, false), tool(b.command), sync, false);
        bench::PrintPaired(b.ours, b.tool, plain, 1.1);
        const bench::Paired verified = bench::RunPaired(options.rounds,
            writer(b.name, b.copyOptions, b.encryption, true), tool(b.command), sync, false);
        bench::PrintPaired(b.ours + QStringLiteral(", verified"), b.tool, verified, 0);
    }
    return 0;
}
