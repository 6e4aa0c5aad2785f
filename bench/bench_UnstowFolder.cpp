// Unstow's folder modes through the window (offscreen), warm cache, best of N rounds:
//   - the whole-directory restore of a backup tree of small files (50,000 of 1 KiB in 50
//     folders by default) against cp -a of the same tree;
//   - the scan of a scheduled backup (5 sets of 50,000 files by default) that picks the newest
//     version of each file, shown as a preview, against find listing the same sets with their
//     times.
//
//   UnstowFolder [--files N] [--sets N] [--rounds N] [--folder PATH] [--only folder|sched]

#include "apps/unstow/RestoreMain.h"
#include "bench/BenchSupport.h"
#include "common/InitProg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using bench::Best;
using bench::Shell;

void Report(const char* ours, double a, const char* theirs, double b)
{
    std::printf("%-34s %8.3f s\n%-34s %8.3f s\nratio %.2f\n\n", ours, a, theirs, b, a / b);
}

// Files small files of about 1 KiB in Folders folders below Root, made by python.
bool MakeTree(const QString& Root, int Files, int Folders)
{
    // No "%" in the script: its numbers are QString::arg's.
    return Shell(QStringLiteral("python3 -c \"import os,random\n"
                                "root='%1'\n"
                                "for i in range(%2):\n"
                                "  d=os.path.join(root,'d'+str(i-(i//%3)*%3).zfill(3))\n"
                                "  os.makedirs(d,exist_ok=True)\n"
                                "  open(os.path.join(d,'f'+str(i).zfill(6)+'.txt'),'wb').write((str(i).encode()+b' abc\\n')*120)\"")
                     .arg(Root)
                     .arg(Files)
                     .arg(Folders));
}

}  // namespace

int main(int argc, char** argv)
{
    bench::PrivateHome home;
    SetProgramIdentity(QStringLiteral("Unstow"), argc, argv);
    QApplication app(argc, argv);
    bench::QuietMessages messages;

    int files = 50000;
    int sets = 5;
    int rounds = 3;
    QString folder;
    QString only;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--sets"))
            sets = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--folder"))
            folder = args[i + 1];
        else if (args[i] == QLatin1String("--only"))
            only = args[i + 1];
    }
    QTemporaryDir dir((folder.isEmpty() ? QDir::tempPath() : folder)
        + QStringLiteral("/unstow-bench-XXXXXX"));
    const QString out = dir.filePath(QStringLiteral("out"));

    if (only.isEmpty() || only == QLatin1String("folder")) {
        const QString src = dir.filePath(QStringLiteral("tree"));
        if (!MakeTree(src, files, 50)) {
            std::fprintf(stderr, "cannot make the tree\n");
            return 1;
        }
        auto clear = [&] { QDir(out).removeRecursively(); QDir().mkpath(out); };
        const QString want = RestoreCountText(files, files);
        const double ours = Best(rounds, clear, [&] {
            TMainForm form({});
            form.show();
            form.cbTarget->setEditText(out);
            form.rbOverwriteAll->setChecked(true);
            form.rbDirs->setChecked(true);
            form.cbSubDirs->setChecked(true);
            form.SetBakMode(0);
            form.edFolder->setEditText(src);
            form.btRestore->click();
            form.close();
            if (messages.Last != want) {
                std::fprintf(stderr, "restore run: %s\n", qPrintable(messages.Last));
                return false;
            }
            return true;
        });
        const double cp = Best(rounds, [&] { QDir(out).removeRecursively(); },
            [&] { return Shell(QStringLiteral("cp -a %1 %2").arg(src, out)); });
        std::printf("whole directory: %d files of 1 KiB in 50 folders\n", files);
        Report("Unstow whole-directory restore", ours, "cp -a", cp);
        QDir(src).removeRecursively();
        QDir(out).removeRecursively();
    }

    if (only.isEmpty() || only == QLatin1String("sched")) {
        const QString root = dir.filePath(QStringLiteral("sched"));
        for (int s = 0; s < sets; ++s)
            if (!MakeTree(root + QStringLiteral("/BD%1").arg(s), files, 100)) {
                std::fprintf(stderr, "cannot make the sets\n");
                return 1;
            }
        int listed = 0;
        const double ours = Best(rounds, [&] {
            TMainForm form({});
            form.show();
            form.rbSched->setChecked(true);
            form.edFolder->setEditText(root);
            form.edDirFilter->setText(QStringLiteral("BD*"));
            form.dtpRest->setDate(QDate::currentDate());
            form.PreviewShown = [&](const QString&, const QString&, int, const TPreviewList& Lines) {
                listed = int(Lines.size());
            };
            form.bbPreviewSched->click();
            form.close();
            return listed > files;
        });
        const double find = Best(rounds, [&] {
            return Shell(QStringLiteral("find %1 -type f -printf '%P %T@ %s\\n' > /dev/null").arg(root));
        });
        std::printf("scheduled backup: %d sets of %d files, %d preview lines\n", sets, files, listed);
        Report("Unstow schedule scan and preview", ours, "find -printf of the sets", find);
    }
    return 0;
}
