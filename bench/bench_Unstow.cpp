// Unstow's restore run (the window's Restore button, offscreen) against the outside tools on
// the same data, warm cache, best of N rounds taken in turns (ours, tool, ours, tool...):
//   - 10,000 gzip files of 1 KiB each, listed by the window, all selected with its own
//     select-all and restored, against cp -a of the same tree and gzip -dc of the same files
//     (one process per file, in the first round only: it costs minutes and measures process
//     start-up; and all files in one stream);
//   - one large .gz file (1 GiB of text-like data by default) against gzip -dc into a file.
// No side syncs its output; dirty pages are written back before each round, untimed. The
// phases of our last round are printed too: window and listing, select-all, restore, close.
//
//   Unstow [--files N] [--size MiB] [--rounds N] [--folder PATH] [--only small|large]
//          [--compare no]      (our rounds alone, for profiling)

#include "apps/unstow/RestoreMain.h"
#include "common/InitProg.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

using bench::Shell;

struct Phases {
    double Window = 0, Select = 0, Restore = 0, Close = 0;
};

// One restore run of every file in Source to Target through the window.
bool RestoreThroughWindow(const QString& Source, const QString& Target,
    bench::QuietMessages& Messages, int Expected, Phases& Times)
{
    QElapsedTimer timer;
    timer.start();
    auto lap = [&timer](double& Phase) { Phase = timer.nsecsElapsed() / 1e9; timer.restart(); };
    TMainForm form({QStringLiteral("-path:") + Source});
    form.show();
    form.cbTarget->setEditText(Target);
    form.GzUnPackCB->setChecked(true);
    form.rbOverwriteAll->setChecked(true);
    form.rbFiles->setChecked(true);
    lap(Times.Window);
    form.SelectAllFiles(true);
    lap(Times.Select);
    form.btRestore->click();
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

// Our row with the phases of its last round, then each tool's with the ratio; false when a
// run failed.
bool Report(const std::vector<bench::Job>& Jobs, const Phases& Times)
{
    bool ok = true;
    for (const bench::Job& job : Jobs) {
        if (job.failed) {
            std::printf("%-36s FAILED\n", qPrintable(job.what));
            ok = false;
        } else if (&job == &Jobs.front()) {
            std::printf("%-36s %8.3f s  (window and listing %.3f, select all %.3f, restore "
                        "%.3f, close %.3f)\n",
                qPrintable(job.what), job.best, Times.Window, Times.Select, Times.Restore,
                Times.Close);
        } else {
            std::printf("%-36s %8.3f s  ratio %.2f\n", qPrintable(job.what), job.best,
                Jobs.front().best / job.best);
        }
    }
    std::printf("\n");
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::PrivateHome home;
    SetProgramIdentity(QStringLiteral("Unstow"), argc, argv);
    QApplication app(argc, argv);
    bench::QuietMessages messages;

    bench::Options options;
    options.numbers = {{QStringLiteral("--size"), 1024}};
    options.words = {{QStringLiteral("--only"), QString()}, {QStringLiteral("--compare"), QString()}};
    if (!bench::ParseOptions(app.arguments(), QStringLiteral("--files"), 10000, options)) {
        std::fprintf(stderr, "usage: Unstow [--files N] [--size MiB] [--rounds N] [--folder PATH] "
                             "[--only small|large] [--compare no]\n");
        return 2;
    }
    const int files = int(options.count);
    const qint64 sizeMiB = options.numbers.value(QStringLiteral("--size"));
    const QString only = options.words.value(QStringLiteral("--only"));
    const bool compare = options.words.value(QStringLiteral("--compare")) != QLatin1String("no");
    // Each round starts without the write-back of the one before, untimed.
    const auto sync = [] { Shell(QStringLiteral("sync")); };
    bool ok = true;
    QTemporaryDir dir(options.folder + QStringLiteral("/unstow-bench-XXXXXX"));
    const QString out = dir.filePath(QStringLiteral("out"));
    auto clear = [&] { QDir(out).removeRecursively(); QDir().mkpath(out); };
    Phases phases;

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
        std::vector<bench::Job> jobs {{.what = QStringLiteral("Unstow restore run"),
            .run = [&] { return RestoreThroughWindow(src, out, messages, files, phases); },
            .prepare = clear}};
        if (compare) {
            jobs.push_back({.what = QStringLiteral("cp -a (the .gz tree)"),
                .run = [&] { return Shell(QStringLiteral("cp -a %1 %2").arg(src, out)); },
                .prepare = [&] { QDir(out).removeRecursively(); }});
            jobs.push_back({.what = QStringLiteral("gzip -dc, all in one stream"), .run = [&] {
                return Shell(QStringLiteral("cd %1 && gzip -dc *.gz > %2/all").arg(src, out));
            }, .prepare = clear});
            jobs.push_back({.what = QStringLiteral("gzip -dc, one process per file"),
                .run = [&] {
                    return Shell(QStringLiteral("cd %1 && for f in *.gz; do gzip -dc \"$f\" > "
                                                "%2/\"${f%.gz}\"; done")
                                     .arg(src, out));
                },
                .prepare = clear, .rounds = 1});
        }
        bench::RunInterleaved(jobs, options.rounds, sync);
        std::printf("%d files of 1 KiB (.gz)\n", files);
        ok = Report(jobs, phases) && ok;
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
        std::vector<bench::Job> jobs {{.what = QStringLiteral("Unstow restore run"),
            .run = [&] { return RestoreThroughWindow(src, out, messages, 1, phases); },
            .prepare = clear}};
        if (compare)
            jobs.push_back({.what = QStringLiteral("gzip -dc"), .run = [&] {
                return Shell(QStringLiteral("gzip -dc %1.gz > %2/data.bin").arg(data, out));
            }, .prepare = clear});
        bench::RunInterleaved(jobs, options.rounds, sync);
        std::printf("one .gz file of %lld MiB\n", sizeMiB);
        ok = Report(jobs, phases) && ok;
    }
    return ok ? 0 : 1;
}
