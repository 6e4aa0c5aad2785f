// The folder browser's file list on a folder of 100,000 files: from setting the folder until
// every entry is listed and sorted (folders first, by name; then once more by size, reversed),
// against "ls -f | sort" and "find -maxdepth 1 | sort" on the same folder in the same run.
// The list reads each entry's status and keeps it for the columns; ls -f only reads names, so
// the nearest outside job that also reads the status is given too ("find -printf" with size
// and time, sorted). Runs on the offscreen platform unless another is chosen, in a private
// home.

#include "bench/BenchSupport.h"
#include "dialogs/ShellDirDlg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Files = 100000;
constexpr int Folders = 100;
constexpr int Rounds = 3;

double RunShell(const QString& Folder, const QString& Command, int& Lines)
{
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.setWorkingDirectory(Folder);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), Command});
    shell.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    Lines = int(shell.readAllStandardOutput().count('\n'));
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::PrivateHome home;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/many");
    QDir().mkpath(folder);
    std::printf("making %d files and %d folders in %s ...\n", Files, Folders, qPrintable(folder));
    for (int i = 0; i < Files; ++i) {
        QFile file(folder + QStringLiteral("/file-%1.dat").arg((i * 7919) % Files, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly)) {
            std::printf("cannot create %s\n", qPrintable(file.fileName()));
            return 1;
        }
        file.write(QByteArray(i % 97, 'x'));
    }
    for (int i = 0; i < Folders; ++i)
        QDir().mkpath(folder + QStringLiteral("/folder-%1").arg(i));

    double bestOpen = 1e9;
    double bestResort = 1e9;
    int shown = 0;
    bool ordered = true;
    for (int round = 0; round < Rounds; ++round) {
        // A new view and model each round: nothing of the folder is cached.
        TShellListView list;
        list.SetShowFolders(true);
        list.resize(800, 600);
        list.show();
        QElapsedTimer timer;
        timer.start();
        list.SetRoot(folder);
        while (!list.Loaded() || list.model()->rowCount(list.rootIndex()) < Files + Folders)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
        bestOpen = std::min(bestOpen, timer.nsecsElapsed() / 1e9);
        const QStringList names = list.ShownNames();
        shown = int(names.size());
        ordered = ordered && names.value(0) == QLatin1String("folder-0")
            && names.value(Folders) == QLatin1String("file-000000.dat")
            && names.last() == QStringLiteral("file-%1.dat").arg(Files - 1, 6, 10, QLatin1Char('0'));

        timer.restart();
        list.HeaderClicked(1);
        list.HeaderClicked(1);
        QCoreApplication::processEvents();
        bestResort = std::min(bestResort, timer.nsecsElapsed() / 1e9);
    }

    double bestLs = 1e9;
    double bestFind = 1e9;
    double bestFindStat = 1e9;
    int lsLines = 0;
    int findLines = 0;
    int statLines = 0;
    for (int round = 0; round < Rounds; ++round) {
        bestLs = std::min(bestLs, RunShell(folder, QStringLiteral("ls -f | sort"), lsLines));
        bestFind = std::min(bestFind,
                            RunShell(folder, QStringLiteral("find . -maxdepth 1 | sort"), findLines));
        bestFindStat = std::min(
            bestFindStat,
            RunShell(folder, QStringLiteral("find . -maxdepth 1 -printf '%y %s %T@ %f\\n' | sort -k4"),
                     statLines));
    }

    std::printf("entries: %d files + %d folders\n", Files, Folders);
    std::printf("file list, open until listed and sorted: %.3f s (%d shown, order %s)\n",
                bestOpen, shown, ordered ? "right" : "WRONG");
    std::printf("file list, sorted by size reversed:      %.3f s\n", bestResort);
    std::printf("ls -f | sort:                            %.3f s (%d lines)\n", bestLs, lsLines);
    std::printf("find -maxdepth 1 | sort:                 %.3f s (%d lines)\n", bestFind, findLines);
    std::printf("find -printf type size time | sort:      %.3f s (%d lines)\n", bestFindStat,
                statLines);
    std::printf("ratio list / ls -f | sort: %.1f\n", bestOpen / bestLs);
    std::printf("ratio list / find -printf | sort: %.1f\n", bestOpen / bestFindStat);
    return ordered && shown == Files + Folders ? 0 : 1;
}
