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
#include <functional>
#include <vector>

namespace {

using bench::Best;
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

struct Contestant {
    const char* What;
    std::function<void()> Prepare;
    std::function<bool()> Run;
    int Rounds = 0;  // 0: every round
    double Best = 1e30;
};

// Rounds of every contestant taken in turns, so that a change of the machine's load falls on
// all alike; a failed run ends the benchmark.
void RunInTurns(int Rounds, std::vector<Contestant>& Contestants)
{
    for (int round = 0; round < Rounds; ++round)
        for (Contestant& c : Contestants) {
            if (c.Rounds > 0 && round >= c.Rounds)
                continue;
            const double seconds = Best(1, c.Prepare, c.Run);
            if (seconds < 0) {
                std::fprintf(stderr, "%s failed\n", c.What);
                std::exit(1);
            }
            c.Best = std::min(c.Best, seconds);
        }
}

void Report(const std::vector<Contestant>& Contestants, const Phases& Times)
{
    const Contestant& ours = Contestants.front();
    std::printf("%-36s %8.3f s  (window and listing %.3f, select all %.3f, restore %.3f, "
                "close %.3f)\n",
        ours.What, ours.Best, Times.Window, Times.Select, Times.Restore, Times.Close);
    for (size_t i = 1; i < Contestants.size(); ++i)
        std::printf("%-36s %8.3f s  ratio %.2f\n", Contestants[i].What, Contestants[i].Best,
            ours.Best / Contestants[i].Best);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    bench::PrivateHome home;
    SetProgramIdentity(QStringLiteral("Unstow"), argc, argv);
    QApplication app(argc, argv);
    bench::QuietMessages messages;

    int files = 10000;
    qint64 sizeMiB = 1024;
    int rounds = 3;
    QString folder;
    QString only;
    bool compare = true;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--size"))
            sizeMiB = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--folder"))
            folder = args[i + 1];
        else if (args[i] == QLatin1String("--only"))
            only = args[i + 1];
        else if (args[i] == QLatin1String("--compare"))
            compare = args[i + 1] != QLatin1String("no");
    }
    QTemporaryDir dir((folder.isEmpty() ? QDir::tempPath() : folder)
        + QStringLiteral("/unstow-bench-XXXXXX"));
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
        std::vector<Contestant> contestants {{"Unstow restore run", clear,
            [&] { return RestoreThroughWindow(src, out, messages, files, phases); }}};
        if (compare) {
            contestants.push_back({"cp -a (the .gz tree)", [&] { QDir(out).removeRecursively(); },
                [&] { return Shell(QStringLiteral("cp -a %1 %2").arg(src, out)); }});
            contestants.push_back({"gzip -dc, all in one stream", clear, [&] {
                return Shell(QStringLiteral("cd %1 && gzip -dc *.gz > %2/all").arg(src, out));
            }});
            contestants.push_back({"gzip -dc, one process per file", clear,
                [&] {
                    return Shell(QStringLiteral("cd %1 && for f in *.gz; do gzip -dc \"$f\" > "
                                                "%2/\"${f%.gz}\"; done")
                                     .arg(src, out));
                },
                1});
        }
        RunInTurns(rounds, contestants);
        std::printf("%d files of 1 KiB (.gz)\n", files);
        Report(contestants, phases);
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
        std::vector<Contestant> contestants {{"Unstow restore run", clear,
            [&] { return RestoreThroughWindow(src, out, messages, 1, phases); }}};
        if (compare)
            contestants.push_back({"gzip -dc", clear, [&] {
                return Shell(QStringLiteral("gzip -dc %1.gz > %2/data.bin").arg(data, out));
            }});
        RunInTurns(rounds, contestants);
        std::printf("one .gz file of %lld MiB\n", sizeMiB);
        Report(contestants, phases);
    }
    return 0;
}
