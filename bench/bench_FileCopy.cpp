// CopyFileKeepTimes and TExtFileStream with 0x40000-byte buffers against cp and dd bs=256K,
// in paired rounds that alternate the two sides (goal: no slower than the tool). Every copy
// ends with its data on disk (ours syncs; cp is followed by sync of the copy, dd runs with
// conv=fsync), so the figures compare like with like.
//
//   FileCopy [--size MiB] [--folder PATH] [--rounds N] [--cold]
// N paired rounds per row (default 5). --cold drops the page cache before each run (root
// only); otherwise the source is warm.

#include "bench/BenchSupport.h"
#include "common/FileUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr int BufSize = 0x40000;

bool g_cold = false;

void DropCaches()
{
    if (!g_cold)
        return;
    QProcess::execute(QStringLiteral("sync"), {});
    QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
    if (!drop.open(QIODevice::WriteOnly) || drop.write("3\n") != 2)
        std::fprintf(stderr, "cannot drop the page cache (not root?)\n");
}

bool RunTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// One row: ours against the tool in paired rounds, with the throughput of the medians.
void Row(const QString& what, const QString& tool, const std::function<bool()>& ours,
    const std::function<bool()>& theirs, qint64 bytes, int rounds)
{
    const bench::Paired r = bench::RunPaired(rounds, ours, theirs, DropCaches, false);
    bench::PrintPaired(what, tool, r, 1.0);
    if (!r.failed)
        std::printf("  %.1f MiB/s against %.1f MiB/s\n",
            bytes / double(MiB) / bench::Median(r.ours),
            bytes / double(MiB) / bench::Median(r.theirs));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::Options options;
    options.rounds = 5;
    if (!bench::ParseOptions(
            app.arguments(), QStringLiteral("--size"), 1024, options, {QStringLiteral("--cold")})) {
        std::fprintf(
            stderr, "usage: FileCopy [--size MiB] [--folder PATH] [--rounds N] [--cold]\n");
        return 2;
    }
    g_cold = options.switches.contains(QStringLiteral("--cold"));
    const qint64 sizeMiB = options.count;
    const int rounds = options.rounds;
    QTemporaryDir dir(options.folder + QStringLiteral("/bench-filecopy-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(options.folder));
        return 2;
    }
    const qint64 size = sizeMiB * MiB;
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    const QString dest = dir.filePath(QStringLiteral("dest.bin"));
    std::printf("file of %lld MiB in %s, %s cache, %d paired rounds\n",
        static_cast<long long>(sizeMiB), qPrintable(dir.path()), g_cold ? "cold" : "warm", rounds);
    if (!bench::WriteSampleFile(source, size, 0)) {
        std::fprintf(stderr, "cannot write the source file\n");
        return 1;
    }
    QProcess::execute(QStringLiteral("sync"), {});

    Row(
        QStringLiteral("read: TExtFileStream 0x40000"), QStringLiteral("dd bs=256K of=/dev/null"),
        [&] {
            TExtFileStream in(source, fmOpenRead | fmShareDenyNone);
            std::vector<char> buffer(BufSize);
            qint64 got = 0;
            do {
                if (in.Read(buffer.data(), BufSize, got) != 0)
                    return false;
            } while (got > 0);
            return true;
        },
        [&] {
            return RunTool(QStringLiteral("dd"),
                {QStringLiteral("if=") + source, QStringLiteral("of=/dev/null"),
                    QStringLiteral("bs=256K"), QStringLiteral("status=none")});
        },
        size, rounds);

    // The first large write after the source was made runs against the machine's write-back;
    // one unreported copy takes that cost.
    RunTool(QStringLiteral("cp"), {source, dest});
    RunTool(QStringLiteral("sync"), {});
    const auto ours = [&] {
        QFile::remove(dest);
        try {
            CopyFileKeepTimes(source, dest, -1, BufSize);
            return true;
        } catch (const ECopyError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return false;
        }
    };
    Row(
        QStringLiteral("copy: CopyFileKeepTimes 0x40000"), QStringLiteral("cp + sync"), ours,
        [&] {
            QFile::remove(dest);
            return RunTool(QStringLiteral("cp"), {source, dest})
                && RunTool(QStringLiteral("sync"), {dest});
        },
        size, rounds);
    Row(
        QStringLiteral("copy: CopyFileKeepTimes 0x40000"), QStringLiteral("dd bs=256K conv=fsync"),
        ours,
        [&] {
            QFile::remove(dest);
            return RunTool(QStringLiteral("dd"),
                {QStringLiteral("if=") + source, QStringLiteral("of=") + dest,
                    QStringLiteral("bs=256K"), QStringLiteral("conv=fsync"),
                    QStringLiteral("status=none")});
        },
        size, rounds);
    return 0;
}
