// Unstow's folder modes through the window (offscreen), warm cache, best of N rounds:
//   - the whole-directory restore of a backup tree of small files (50,000 of 1 KiB in 50
//     folders by default) against cp -a of the same tree;
//   - the scan of a scheduled backup (5 sets of 50,000 files by default) that picks the newest
//     version of each file, shown as a preview, against find listing the same sets with their
//     times.
// The rounds of ours and the tool's are taken in turns, each after the write-back of the one
// before.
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
#include <vector>

namespace {

using bench::Shell;

// Ours first, then the tool's, then the ratio; false when a run failed.
bool Report(const std::vector<bench::Job>& Jobs)
{
    for (const bench::Job& job : Jobs) {
        if (job.failed) {
            std::printf("%-34s FAILED\n\n", qPrintable(job.what));
            return false;
        }
        std::printf("%-34s %8.3f s\n", qPrintable(job.what), job.best);
    }
    std::printf("ratio %.2f\n\n", Jobs[0].best / Jobs[1].best);
    return true;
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

    bench::Options options;
    options.numbers = {{QStringLiteral("--sets"), 5}};
    options.words = {{QStringLiteral("--only"), QString()}};
    if (!bench::ParseOptions(app.arguments(), QStringLiteral("--files"), 50000, options)) {
        std::fprintf(stderr, "usage: UnstowFolder [--files N] [--sets N] [--rounds N] "
                             "[--folder PATH] [--only folder|sched]\n");
        return 2;
    }
    const int files = int(options.count);
    const int sets = int(options.numbers.value(QStringLiteral("--sets")));
    const QString only = options.words.value(QStringLiteral("--only"));
    const auto sync = [] { Shell(QStringLiteral("sync")); };
    bool ok = true;
    QTemporaryDir dir(options.folder + QStringLiteral("/unstow-bench-XXXXXX"));
    const QString out = dir.filePath(QStringLiteral("out"));

    if (only.isEmpty() || only == QLatin1String("folder")) {
        const QString src = dir.filePath(QStringLiteral("tree"));
        if (!MakeTree(src, files, 50)) {
            std::fprintf(stderr, "cannot make the tree\n");
            return 1;
        }
        auto clear = [&] { QDir(out).removeRecursively(); QDir().mkpath(out); };
        const QString want = RestoreCountText(files, files);
        std::vector<bench::Job> jobs {{.what = QStringLiteral("Unstow whole-directory restore"),
            .run = [&] {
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
            },
            .prepare = clear},
            {.what = QStringLiteral("cp -a"),
                .run = [&] { return Shell(QStringLiteral("cp -a %1 %2").arg(src, out)); },
                .prepare = [&] { QDir(out).removeRecursively(); }}};
        bench::RunInterleaved(jobs, options.rounds, sync);
        std::printf("whole directory: %d files of 1 KiB in 50 folders\n", files);
        ok = Report(jobs) && ok;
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
        std::vector<bench::Job> jobs {{QStringLiteral("Unstow schedule scan and preview"), [&] {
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
        }},
            {QStringLiteral("find -printf of the sets"), [&] {
                return Shell(
                    QStringLiteral("find %1 -type f -printf '%P %T@ %s\\n' > /dev/null").arg(root));
            }}};
        bench::RunInterleaved(jobs, options.rounds, sync);
        std::printf("scheduled backup: %d sets of %d files, %d preview lines\n", sets, files, listed);
        ok = Report(jobs) && ok;
    }
    return ok ? 0 : 1;
}
