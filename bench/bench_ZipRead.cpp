// The zip reader against the outside tools on the same archives, in paired rounds that
// alternate the two sides (median ratio with min and max, goal 1.0 on every row): restoring
// every entry of a 1 GiB archive made by zip (semi-compressible data in several files) against
// unzip -o -q and bsdtar -x (ours with and without a progress handler, so that what
// progress costs shows), and reading the directory of a 100,000-entry archive against
// unzip -l; then listing the names of that archive as a whole process (start-up, directory,
// names written to a pipe) against unzip -Z1 and bsdtar -tf. Dirty pages are written back
// before each round, untimed.
//
//   ZipRead [--size MiB] [--entries N] [--folder PATH] [--rounds N] [--only extract|list]
//   ZipRead --list-names ARCHIVE   (the process the listing is timed with: one name a line)

#include "bench/BenchSupport.h"
#include "engine/ExtFileToolsZipReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

using bench::Shell;

constexpr qint64 MiB = 1024 * 1024;
constexpr double Goal = 1.0;

void Report(const char* ours, const char* theirs, const bench::Paired& rounds)
{
    bench::PrintPaired(QString::fromUtf8(ours), QString::fromUtf8(theirs), rounds, Goal);
    std::printf("\n");
}

// What unzip -Z1 does: the names of the archive's entries, one a line.
int ListNames(const QString& archive)
{
    try {
        TZipRead zip(archive);
        zip.ReadDirectory();
        for (int i = 0; i < zip.Count(); ++i) {
            const QByteArray name = zip.Filename(i).toUtf8();
            std::fwrite(name.constData(), 1, std::size_t(name.size()), stdout);
            std::fputc('\n', stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

bool Fresh(const QString& folder)
{
    QDir(folder).removeRecursively();
    return QDir().mkpath(folder);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--list-names")
        return ListNames(QString::fromLocal8Bit(argv[2]));
    qint64 sizeMiB = 1024;
    int entries = 100000;
    int rounds = 5;
    QString folder;
    QString only;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--size")
            sizeMiB = args[i + 1].toLongLong();
        else if (args[i] == "--entries")
            entries = args[i + 1].toInt();
        else if (args[i] == "--rounds")
            rounds = args[i + 1].toInt();
        else if (args[i] == "--folder")
            folder = args[i + 1];
        else if (args[i] == "--only")
            only = args[i + 1];
    }
    QTemporaryDir dir(
        folder.isEmpty() ? QDir::tempPath() + "/zipread-XXXXXX" : folder + "/zipread-XXXXXX");
    const auto wanted = [&only](const char* name) { return only.isEmpty() || only == name; };

    if (wanted("extract")) {
        // 16 files of text-like data: half random words, half random bytes.
        const QString input = dir.filePath("input");
        const QString archive = dir.filePath("big.zip");
        QDir().mkpath(input);
        if (!Shell(QStringLiteral("cd %1 && python3 -c \"import os,random\n"
                                  "r=random.Random(1);w=[bytes(r.choice(b'abcdefghij klmnop\\n') "
                                  "for _ in range(8)) for _ in range(4096)]\n"
                                  "for f in range(16):\n"
                                  "  o=open('part'+str(f)+'.bin','wb')\n"
                                  "  for i in range(%2*4): o.write(b''.join(r.choice(w) for _ in "
                                  "range(1024))+os.urandom(8192))\n\" && zip -q -r %3 .")
                       .arg(input)
                       .arg(sizeMiB)
                       .arg(archive))) {
            std::fprintf(stderr, "cannot make the archive\n");
            return 1;
        }
        QDir(input).removeRecursively();
        const QString ours = dir.filePath("ours");
        const QString theirs = dir.filePath("theirs");
        qint64 bytes = 0;
        const auto extract = [&](bool progress) {
            if (!Fresh(ours))
                return false;
            try {
                TZipRead zip(archive);
                qint64 calls = 0;
                if (progress)
                    zip.SetOnProgress([&calls](TFileAction, qint64, bool) { ++calls; });
                zip.ReadDirectory();
                bytes = 0;
                for (int i = 0; i < zip.Count(); ++i) {
                    zip.ExtractToFolder(i, ours, false);
                    bytes += zip.Entry(i).USize;
                }
                return !progress || calls > 0;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                return false;
            }
        };
        const auto unzipJob = [&] {
            return Fresh(theirs)
                && Shell(QStringLiteral("unzip -o -q %1 -d %2").arg(archive, theirs));
        };
        const bench::Paired read = bench::RunPaired(
            rounds, [&] { return extract(false); }, unzipJob);
        const bench::Paired readProgress = bench::RunPaired(
            rounds, [&] { return extract(true); }, unzipJob);
        std::printf("archive %.1f MiB, %.1f MiB of data\n", QFileInfo(archive).size() / double(MiB),
            bytes / double(MiB));
        Report("TZipRead::ExtractToFolder", "unzip -o -q", read);
        Report("ExtractToFolder with progress", "unzip -o -q", readProgress);
        std::printf("progress costs %.3f x\n\n",
            bench::Median(readProgress.ours) / std::max(1e-9, bench::Median(read.ours)));
        if (!Shell(QStringLiteral("diff -r %1 %2").arg(ours, theirs)))
            std::printf("the restored trees differ\n");
        if (!QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty()) {
            const bench::Paired bsdtar = bench::RunPaired(
                rounds, [&] { return extract(false); },
                [&] {
                    return Fresh(theirs)
                        && Shell(QStringLiteral("bsdtar -x -f %1 -C %2").arg(archive, theirs));
                });
            Report("TZipRead::ExtractToFolder", "bsdtar -x", bsdtar);
        } else {
            std::printf("bsdtar not installed: not compared\n\n");
        }
        QDir(ours).removeRecursively();
        QDir(theirs).removeRecursively();
    }

    if (wanted("list")) {
        const QString archive = dir.filePath("many.zip");
        if (!Shell(QStringLiteral("python3 -c \"import zipfile\n"
                                  "with zipfile.ZipFile('%1','w') as z:\n"
                                  "  for i in range(%2): z.writestr('dir%d/file%06d.txt'%(i%100,i),"
                                  "b'x'*(i%50))\n\"")
                       .arg(archive)
                       .arg(entries))) {
            std::fprintf(stderr, "cannot make the archive\n");
            return 1;
        }
        int count = 0;
        const bench::Paired read = bench::RunPaired(
            rounds,
            [&] {
                try {
                    TZipRead zip(archive);
                    zip.ReadDirectory();
                    count = zip.Count();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    return false;
                }
                return true;
            },
            [&] { return Shell(QStringLiteral("unzip -l %1 > /dev/null").arg(archive)); });
        std::printf("%d entries\n", count);
        Report("TZipRead::ReadDirectory", "unzip -l", read);

        // Whole processes, each writing the names into a pipe; the line counts must agree.
        const QString self = QCoreApplication::applicationFilePath();
        const auto lines = [&](const QString& command) {
            QProcess shell;
            shell.start(
                QStringLiteral("sh"), {QStringLiteral("-c"), command + QStringLiteral(" | wc -l")});
            shell.waitForFinished(-1);
            return shell.readAllStandardOutput().trimmed().toInt();
        };
        const QString oursList = QStringLiteral("%1 --list-names %2").arg(self, archive);
        const QString unzipList = QStringLiteral("unzip -Z1 %1").arg(archive);
        const auto oursProcess = [&] { return Shell(oursList + " | cat > /dev/null"); };
        const bench::Paired unzipProcess = bench::RunPaired(
            rounds, oursProcess, [&] { return Shell(unzipList + " | cat > /dev/null"); });
        std::printf("names listed: ours %d, unzip -Z1 %d\n", lines(oursList), lines(unzipList));
        Report("ZipRead --list-names (process)", "unzip -Z1", unzipProcess);
        if (!QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty()) {
            const QString bsdtarList = QStringLiteral("bsdtar -tf %1").arg(archive);
            const bench::Paired bsdtarProcess = bench::RunPaired(
                rounds, oursProcess, [&] { return Shell(bsdtarList + " | cat > /dev/null"); });
            std::printf("names listed: bsdtar -tf %d\n", lines(bsdtarList));
            Report("ZipRead --list-names (process)", "bsdtar -tf", bsdtarProcess);
        } else {
            std::printf("bsdtar not installed: not compared\n\n");
        }
    }
    return 0;
}
