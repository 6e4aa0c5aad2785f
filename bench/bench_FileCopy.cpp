// CopyFileKeepTimes and TExtFileStream with 0x40000-byte buffers against cp and dd bs=256K,
// in one run. Every copy ends with its data on disk (ours syncs; cp is followed by sync of
// the copy, dd runs with conv=fsync), so the figures compare like with like.
//
//   FileCopy [--size MiB] [--folder PATH] [--rounds N] [--cold]
// Each figure is the best of N rounds (default 3). --cold drops the page cache before each
// run (root only); otherwise the source is warm.

#include "common/FileUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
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

struct Job {
    const char* what;
    std::function<bool()> run;
    double best = 0;
    bool failed = false;
};

// Runs the jobs Rounds times, interleaved so that none is favoured by what the machine's
// write-back is doing, and prints the best time of each.
void RunJobs(std::vector<Job>& jobs, qint64 bytes, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        for (Job& job : jobs) {
            if (job.failed)
                continue;
            DropCaches();
            QElapsedTimer timer;
            timer.start();
            job.failed = !job.run();
            const double seconds = timer.nsecsElapsed() / 1e9;
            if (job.best == 0 || seconds < job.best)
                job.best = seconds;
        }
    }
    for (const Job& job : jobs) {
        if (job.failed)
            std::printf("%-42s FAILED\n", job.what);
        else
            std::printf("%-42s %8.3f s  %8.1f MiB/s\n", job.what, job.best,
                        bytes / double(MiB) / job.best);
    }
    std::fflush(stdout);
}

bool MakeSource(const QString& path, qint64 size)
{
    TExtFileStream out(path, fmCreate);
    std::vector<char> block(BufSize);
    quint64 state = 0x9E3779B97F4A7C15ULL;
    for (qint64 done = 0; done < size;) {
        for (size_t i = 0; i < block.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(block.data() + i, &state, 8);
        }
        const qint64 n = qMin<qint64>(BufSize, size - done);
        qint64 written = 0;
        if (out.Write(block.data(), n, written) != 0)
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
        else if (args[i] == QLatin1String("--cold"))
            g_cold = true;
    }
    QTemporaryDir dir(folder + QStringLiteral("/bench-filecopy-XXXXXX"));
    if (!dir.isValid() || sizeMiB <= 0) {
        std::fprintf(stderr, "usage: FileCopy [--size MiB] [--folder PATH] [--rounds N] [--cold]\n");
        return 2;
    }
    const qint64 size = sizeMiB * MiB;
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    const QString dest = dir.filePath(QStringLiteral("dest.bin"));
    std::printf("file of %lld MiB in %s, %s cache, best of %d\n", static_cast<long long>(sizeMiB),
                qPrintable(dir.path()), g_cold ? "cold" : "warm", rounds);
    if (!MakeSource(source, size)) {
        std::fprintf(stderr, "cannot write the source file\n");
        return 1;
    }
    QProcess::execute(QStringLiteral("sync"), {});

    std::vector<Job> reads = {
        {"read: TExtFileStream 0x40000",
         [&] {
             TExtFileStream in(source, fmOpenRead | fmShareDenyNone);
             std::vector<char> buffer(BufSize);
             qint64 got = 0;
             do {
                 if (in.Read(buffer.data(), BufSize, got) != 0)
                     return false;
             } while (got > 0);
             return true;
         }},
        {"read: dd bs=256K of=/dev/null",
         [&] {
             return RunTool(QStringLiteral("dd"),
                            {QStringLiteral("if=") + source, QStringLiteral("of=/dev/null"),
                             QStringLiteral("bs=256K"), QStringLiteral("status=none")});
         }},
    };
    RunJobs(reads, size, rounds);

    // The first large write after the source was made runs against the machine's write-back;
    // one unreported copy takes that cost.
    RunTool(QStringLiteral("cp"), {source, dest});
    RunTool(QStringLiteral("sync"), {});
    std::vector<Job> copies = {
        {"copy: CopyFileKeepTimes 0x40000",
         [&] {
             QFile::remove(dest);
             try {
                 CopyFileKeepTimes(source, dest, -1, BufSize);
                 return true;
             } catch (const ECopyError& error) {
                 std::fprintf(stderr, "%s\n", error.what());
                 return false;
             }
         }},
        {"copy: cp + sync",
         [&] {
             QFile::remove(dest);
             return RunTool(QStringLiteral("cp"), {source, dest})
                    && RunTool(QStringLiteral("sync"), {dest});
         }},
        {"copy: dd bs=256K conv=fsync",
         [&] {
             QFile::remove(dest);
             return RunTool(QStringLiteral("dd"),
                            {QStringLiteral("if=") + source, QStringLiteral("of=") + dest,
                             QStringLiteral("bs=256K"), QStringLiteral("conv=fsync"),
                             QStringLiteral("status=none")});
         }},
    };
    RunJobs(copies, size, rounds);
    return 0;
}
