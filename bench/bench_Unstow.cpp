// Unstow's restore run (the window's Restore button, offscreen) against the outside tools on
// the same data, warm cache, in paired rounds that alternate which side goes first; each row
// gives the median ratio with its smallest and largest. Our side is a whole process (start-up,
// window, listing, select-all, restore), as the tools are:
//   - 10,000 gzip files of 1 KiB each, all selected and restored, against cp -a of the same
//     tree (goal at most 1.5 x), cp -a followed by gzip -dN of the copies (the same result:
//     names and times from the headers) and rsync -a;
//   - one large .gz file (1 GiB of text-like data by default) against gzip -dc into a file,
//     and pigz -dc where it is installed.
// No side syncs its output; dirty pages are written back before each run, untimed. The
// exit status is 1 only when a run failed.
//
//   Unstow [--files N] [--size MiB] [--rounds N] [--folder PATH] [--only small|large]
//          [--compare no]      (our runs alone in this process, with their phases, for profiling)
//   Unstow --restore SOURCE TARGET FILES   (the process that is timed)

#include "apps/unstow/RestoreMain.h"
#include "bench/BenchSupport.h"
#include "common/InitProg.h"
#include "tests/support/Controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using bench::Shell;
using sorvane::test::Control;

struct Phases {
    double Window = 0, Select = 0, Restore = 0, Close = 0;
};

// One restore run of every file in Source to Target through the window.
bool RestoreThroughWindow(const QString& Source, const QString& Target,
    bench::QuietMessages& Messages, int Expected, Phases& Times)
{
    QElapsedTimer timer;
    timer.start();
    auto lap = [&timer](double& Phase) {
        Phase = timer.nsecsElapsed() / 1e9;
        timer.restart();
    };
    TMainForm form({QStringLiteral("-path:") + Source});
    form.show();
    Control<QComboBox>(form, "cbTarget").setEditText(Target);
    Control<QCheckBox>(form, "GzUnPackCB").setChecked(true);
    Control<QRadioButton>(form, "rbOverwriteAll").setChecked(true);
    Control<QRadioButton>(form, "rbFiles").setChecked(true);
    lap(Times.Window);
    form.SelectAllFiles(true);
    lap(Times.Select);
    Control<QPushButton>(form, "btRestore").click();
    lap(Times.Restore);
    form.close();
    lap(Times.Close);
    const QString want = RestoreCountText(Expected, Expected);
    if (Messages.Last != want) {
        std::fprintf(stderr, "restore run: %s\n", qPrintable(Messages.Last));
        return false;
    }
    return true;
}

bool HasTool(const char* Name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(Name)).isEmpty();
}

}  // namespace

int main(int argc, char** argv)
{
    bench::PrivateHome home;
    SetProgramIdentity(QStringLiteral("Unstow"), argc, argv);
    QApplication app(argc, argv);
    bench::QuietMessages messages;

    if (argc == 5 && QByteArray(argv[1]) == "--restore") {
        Phases phases;
        return RestoreThroughWindow(QString::fromLocal8Bit(argv[2]),
                   QString::fromLocal8Bit(argv[3]), messages, QByteArray(argv[4]).toInt(), phases)
            ? 0
            : 1;
    }
    bench::Options options;
    options.rounds = 7;
    options.numbers = {{QStringLiteral("--size"), 1024}};
    options.words = {
        {QStringLiteral("--only"), QString()}, {QStringLiteral("--compare"), QString()}};
    if (!bench::ParseOptions(app.arguments(), QStringLiteral("--files"), 10000, options)) {
        std::fprintf(stderr,
            "usage: Unstow [--files N] [--size MiB] [--rounds N] [--folder PATH] "
            "[--only small|large] [--compare no]\n");
        return 2;
    }
    const int files = int(options.count);
    const qint64 sizeMiB = options.numbers.value(QStringLiteral("--size"));
    const QString only = options.words.value(QStringLiteral("--only"));
    const bool compare = options.words.value(QStringLiteral("--compare")) != QLatin1String("no");
    bool ok = true;
    QTemporaryDir dir(options.folder + QStringLiteral("/unstow-bench-XXXXXX"));
    const QString out = dir.filePath(QStringLiteral("out"));
    auto clear = [&] {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
    };
    const QString self = QCoreApplication::applicationFilePath();
    // Ours as a whole process, started the way the tools are.
    auto ours = [&](const QString& Source, int Count) {
        return [&, Source, Count] {
            return Shell(QStringLiteral("%1 --restore %2 %3 %4").arg(self, Source, out).arg(Count));
        };
    };
    // Our runs alone, in this process, with the phases of the last.
    auto alone = [&](const QString& Source, int Count) {
        Phases phases;
        std::vector<double> seconds;
        std::vector<double> processor;  // less swayed by the machine's other work
        for (int round = 0; round < options.rounds; ++round) {
            clear();
            Shell(QStringLiteral("sync"));
            const std::clock_t start = std::clock();
            const double s = bench::TimeOnce(
                [&] { return RestoreThroughWindow(Source, out, messages, Count, phases); }, {},
                false);
            if (s < 0) {
                ok = false;
                return;
            }
            seconds.push_back(s);
            processor.push_back(double(std::clock() - start) / CLOCKS_PER_SEC);
        }
        std::printf(
            "Unstow restore run: %.3f s, processor %.3f s (medians of %zu; last: window and "
            "listing %.3f, select all %.3f, restore %.3f, close %.3f)\n",
            bench::Median(seconds), bench::Median(processor), seconds.size(), phases.Window,
            phases.Select, phases.Restore, phases.Close);
    };

    if (only.isEmpty() || only == QLatin1String("small")) {
        const QString src = dir.filePath(QStringLiteral("small"));
        QDir().mkpath(src);
        // 1 KiB of text-like bytes per file, compressed by gzip itself (with name and time).
        if (!Shell(QStringLiteral("cd %1 && python3 -c \"import random\n"
                                  "r=random.Random(5)\n"
                                  "for i in range(%2):\n"
                                  "  open('f%05d.txt'%i,'wb').write(bytes(r.choice(b'abcdefgh "
                                  "\\n') for _ in range(1024)))\" && gzip -N -1 *.txt")
                       .arg(src)
                       .arg(files))) {
            std::fprintf(stderr, "cannot make the small files\n");
            return 1;
        }
        std::printf("%d files of 1 KiB (.gz)\n", files);
        if (!compare) {
            alone(src, files);
        } else {
            // The copies go where the tool puts them; out is made anew for every run.
            const QString copy = out + QStringLiteral("/small");
            const QString what = QStringLiteral("Unstow restore (process)");
            const bench::Paired byCp = bench::RunPaired(
                options.rounds, ours(src, files),
                [&] { return Shell(QStringLiteral("cp -a %1 %2").arg(src, out)); }, clear);
            bench::PrintPaired(what, QStringLiteral("cp -a"), byCp, 1.5);
            const bench::Paired byGzip = bench::RunPaired(
                options.rounds, ours(src, files),
                [&] {
                    return Shell(QStringLiteral("cp -a %1 %2 && cd %3 && gzip -dN *.gz")
                                     .arg(src, out, copy));
                },
                clear);
            bench::PrintPaired(
                what, QStringLiteral("cp -a, then gzip -dN of the copies"), byGzip, 0);
            ok = !byCp.failed && !byGzip.failed && ok;
            if (HasTool("rsync")) {
                const bench::Paired byRsync = bench::RunPaired(
                    options.rounds, ours(src, files),
                    [&] { return Shell(QStringLiteral("rsync -a %1 %2").arg(src, out)); }, clear);
                bench::PrintPaired(what, QStringLiteral("rsync -a"), byRsync, 0);
                ok = !byRsync.failed && ok;
            }
        }
        std::printf("\n");
        QDir(src).removeRecursively();
    }

    if (only.isEmpty() || only == QLatin1String("large")) {
        const QString src = dir.filePath(QStringLiteral("large"));
        QDir().mkpath(src);
        const QString data = src + QStringLiteral("/data.bin");
        if (!Shell(QStringLiteral("python3 -c \"import os,sys,random\n"
                                  "r=random.Random(1);w=[bytes(r.choice(b'abcdefghij klmnop\\n') "
                                  "for _ in range(8)) for _ in range(4096)]\n"
                                  "o=sys.stdout.buffer\n"
                                  "for i in range(%1*64): o.write(b''.join(r.choice(w) for _ in "
                                  "range(1024))+os.urandom(8192))\" > %2 && gzip -N -6 %2")
                       .arg(sizeMiB)
                       .arg(data))) {
            std::fprintf(stderr, "cannot make the large file\n");
            return 1;
        }
        std::printf("one .gz file of %lld MiB\n", sizeMiB);
        if (!compare) {
            alone(src, 1);
        } else {
            const QString what = QStringLiteral("Unstow restore (process)");
            const bench::Paired byGzip = bench::RunPaired(
                options.rounds, ours(src, 1),
                [&] {
                    return Shell(QStringLiteral("gzip -dc %1.gz > %2/data.bin").arg(data, out));
                },
                clear);
            bench::PrintPaired(what, QStringLiteral("gzip -dc"), byGzip, 0);
            ok = !byGzip.failed && ok;
            if (HasTool("pigz")) {
                const bench::Paired byPigz = bench::RunPaired(
                    options.rounds, ours(src, 1),
                    [&] {
                        return Shell(QStringLiteral("pigz -dc %1.gz > %2/data.bin").arg(data, out));
                    },
                    clear);
                bench::PrintPaired(what, QStringLiteral("pigz -dc"), byPigz, 0);
                ok = !byPigz.failed && ok;
            }
        }
        std::printf("\n");
    }
    return ok ? 0 : 1;
}
