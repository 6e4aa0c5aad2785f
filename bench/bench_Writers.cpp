// The writer threads (TWinCopyThread, reading a folder device's stream as Gadgetsave does)
// against the outside tool of each branch, on the same file, in one run:
//   plain copy       cp
//   gzip (level 6)   gzip -6 (the level the writer uses, zlib's default)
//   single-entry zip zip -6
//   encrypted copy   openssl enc -aes-256-ctr (key mode 3, AES-256)
// Every job writes to the same folder and is timed without a sync (neither side syncs). Each
// branch also runs with verification, which makes the data durable, drops it from the page
// cache and reads it back from the disk: that row shows what verifying costs. The rounds of
// all jobs are interleaved.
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
    const QStringList branches = {QStringLiteral("--plain"), QStringLiteral("--gzip"),
        QStringLiteral("--zip"), QStringLiteral("--encrypted")};
    if (!bench::ParseOptions(app.arguments(), QStringLiteral("--size"), 1024, options, branches)) {
        std::fprintf(stderr, "usage: Writers [--size MiB] [--folder PATH] [--rounds N] [--plain] "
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
    std::printf("file of %lld MiB in %s, best of %d (warm cache)\n", static_cast<long long>(sizeMiB),
        qPrintable(dir.path()), options.rounds);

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
            if (thread.ErrorCode() != 0)
                std::fprintf(stderr, "%s: error 0x%X %s\n", qPrintable(name), unsigned(thread.ErrorCode()),
                    qPrintable(thread.SysErrorMsg()));
            return thread.ErrorCode() == 0;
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
            nullptr, QStringLiteral("cp"), QStringLiteral("cp ") + q + QLatin1Char(' ') + o + QStringLiteral("cp.bin'")},
        {QStringLiteral("--gzip"), QStringLiteral("gzip, level 6"), QStringLiteral("data.bin.gz"),
            TCopyOptions(base).Include(coCompress), nullptr, QStringLiteral("gzip -6"),
            QStringLiteral("gzip -6 -c ") + q + QStringLiteral(" > ") + o + QStringLiteral("data.gz'")},
        {QStringLiteral("--zip"), QStringLiteral("zip, deflated"), QStringLiteral("data.bin.zip"),
            TCopyOptions(base).Include(coCompress).Include(coZipCompress), nullptr,
            QStringLiteral("zip -6"),
            QStringLiteral("rm -f ") + o + QStringLiteral("z.zip' && zip -q -6 -j ") + o
                + QStringLiteral("z.zip' ") + q},
        {QStringLiteral("--encrypted"), QStringLiteral("encrypted copy (AES-256)"),
            QStringLiteral("data.bin.enc"), base, &crypt, QStringLiteral("openssl enc -aes-256-ctr"),
            QStringLiteral("openssl enc -aes-256-ctr -pbkdf2 -pass pass:benchmark -in ") + q
                + QStringLiteral(" -out ") + o + QStringLiteral("o.enc'")},
    };
    std::vector<bench::Job> jobs;
    for (const Branch& b : all) {
        if (!options.switches.isEmpty() && !options.switches.contains(b.option))
            continue;
        jobs.push_back({b.ours, writer(b.name, b.copyOptions, b.encryption, false)});
        jobs.push_back({b.ours + QStringLiteral(", verified"), writer(b.name, b.copyOptions, b.encryption, true)});
        jobs.push_back({b.tool, tool(b.command)});
    }
    // Each job starts without the write-back of the one before; its own is not timed (cp
    // and the other tools do not wait for theirs either).
    bench::RunInterleaved(jobs, options.rounds, [] { bench::Shell(QStringLiteral("sync")); });
    for (size_t i = 0; i < jobs.size(); i += 3) {
        const bench::Job& ours = jobs[i];
        const bench::Job& verified = jobs[i + 1];
        const bench::Job& other = jobs[i + 2];
        if (ours.failed || verified.failed || other.failed) {
            std::printf("%-28s FAILED\n", qPrintable(ours.what));
            continue;
        }
        std::printf("%-28s %8.3f s %7.1f MiB/s | verified %8.3f s | %-26s %8.3f s | ratio %.2f, "
                    "verified %.2f\n",
            qPrintable(ours.what), ours.best, sizeMiB / ours.best, verified.best,
            qPrintable(other.what), other.best, ours.best / other.best, verified.best / other.best);
    }
    std::printf("goal: each ratio (verification off) at most 1.1\n");
    return 0;
}
