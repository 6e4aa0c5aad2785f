// The folder browser's file list on a folder of 100,000 files: from setting the folder until
// every entry is listed and sorted (folders first, by name), against the nearest outside job
// that also reads each entry's status, "find -maxdepth 1 -printf '%y %s %T@ %f' | sort"; then
// a header click twice (by size, then reversed), goal 0.3 s. The two sides alternate in
// paired rounds. The folder lies below --folder (the temporary folder by default; give a
// folder on a disk, not a tmpfs, to time what users wait for). Runs on the offscreen platform
// unless another is chosen, in a private home.
//
//   ShellDirDlg [--files N] [--rounds N] [--folder PATH]

#include "bench/BenchSupport.h"
#include "dialogs/ShellDirDlg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr int Files = 100000;
constexpr int Folders = 100;

}  // namespace

int main(int argc, char** argv)
{
    bench::PrivateHome home;
    QApplication app(argc, argv);
    bench::Options options;
    options.rounds = 7;
    if (!bench::ParseOptions(app.arguments(), QStringLiteral("--files"), Files, options)) {
        std::fprintf(stderr, "usage: ShellDirDlg [--files N] [--rounds N] [--folder PATH]\n");
        return 2;
    }
    const int files = int(options.count);
    QTemporaryDir dir(options.folder + QStringLiteral("/shelldir-XXXXXX"));
    const QString folder = dir.path() + QStringLiteral("/many");
    QDir().mkpath(folder);
    std::printf("making %d files and %d folders in %s ...\n", files, Folders, qPrintable(folder));
    for (int i = 0; i < files; ++i) {
        QFile file(folder
            + QStringLiteral("/file-%1.dat").arg((i * 7919) % files, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly)) {
            std::printf("cannot create %s\n", qPrintable(file.fileName()));
            return 1;
        }
        file.write(QByteArray(i % 97, 'x'));
    }
    for (int i = 0; i < Folders; ++i)
        QDir().mkpath(folder + QStringLiteral("/folder-%1").arg(i));

    std::vector<double> resorts;
    int shown = 0;
    bool ordered = true;
    // A new view and model each round: nothing of the folder is kept between rounds.
    std::unique_ptr<TShellListView> list;
    const auto open = [&] {
        list = std::make_unique<TShellListView>();
        list->SetShowFolders(true);
        list->resize(800, 600);
        list->show();
        QElapsedTimer timer;
        timer.start();
        list->SetRoot(folder);
        while (!list->Loaded() || list->model()->rowCount(list->rootIndex()) < files + Folders)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
        return true;
    };
    const auto check = [&] {
        const QStringList names = list->ShownNames();
        shown = int(names.size());
        ordered = ordered && names.value(0) == QLatin1String("folder-0")
            && names.value(Folders) == QLatin1String("file-000000.dat")
            && names.last()
                == QStringLiteral("file-%1.dat").arg(files - 1, 6, 10, QLatin1Char('0'));
        // A header click twice: by size, then by size reversed.
        QElapsedTimer timer;
        timer.start();
        list->HeaderClicked(1);
        list->HeaderClicked(1);
        QCoreApplication::processEvents();
        resorts.push_back(timer.nsecsElapsed() / 1e9);
        list.reset();
    };
    int statLines = 0;
    const auto find = [&] {
        QProcess shell;
        shell.setWorkingDirectory(folder);
        shell.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
                QStringLiteral("find . -maxdepth 1 -printf '%y %s %T@ %f\\n' | sort")});
        shell.waitForFinished(-1);
        statLines = int(shell.readAllStandardOutput().count('\n'));
        return shell.exitCode() == 0;
    };
    const bench::Paired opening = bench::RunPaired(options.rounds, open, find, {}, false, check);

    std::printf("entries: %d files + %d folders (%d shown, order %s; find printed %d lines)\n",
        files, Folders, shown, ordered ? "right" : "WRONG", statLines);
    bench::PrintPaired(QStringLiteral("file list, open until listed and sorted"),
        QStringLiteral("find -printf | sort"), opening, 2.0);
    bench::PrintSeconds(QStringLiteral("file list, a header click re-sorts"), resorts, 0.3);
    return ordered && shown == files + Folders ? 0 : 1;
}
