// Unstow's folder modes through the window (offscreen), warm cache, in paired rounds that
// alternate which side goes first, each run after the write-back of the one before; each row
// gives the median ratio with its smallest and largest:
//   - the whole-directory restore of a backup tree of small files (50,000 of 1 KiB in 50
//     folders by default), as a whole process (start-up, window, restore), against cp -a of
//     the same tree (goal at most 1.5 x);
//   - the scan of a scheduled backup (5 sets of 50,000 files by default) that picks the newest
//     version of each file, shown as a preview, against find listing the same sets with their
//     times.
// The exit status is 1 only when a run failed.
//
//   UnstowFolder [--files N] [--sets N] [--rounds N] [--folder PATH] [--only folder|sched]
//   UnstowFolder --restore SOURCE TARGET FILES   (the process that is timed)

#include "apps/unstow/RestoreMain.h"
#include "bench/BenchSupport.h"
#include "common/InitProg.h"
#include "tests/support/Controls.h"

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
using sorvane::test::Control;

// The whole-directory restore of Source into Target through the window.
bool RestoreFolderThroughWindow(
    const QString& Source, const QString& Target, bench::QuietMessages& Messages, int Files)
{
    TMainForm form({});
    form.show();
    Control<QComboBox>(form, "cbTarget").setEditText(Target);
    Control<QRadioButton>(form, "rbOverwriteAll").setChecked(true);
    Control<QRadioButton>(form, "rbDirs").setChecked(true);
    Control<QCheckBox>(form, "cbSubDirs").setChecked(true);
    form.SetBakMode(0);
    Control<QComboBox>(form, "edFolder").setEditText(Source);
    Control<QPushButton>(form, "btRestore").click();
    form.close();
    if (Messages.Last != RestoreCountText(Files, Files)) {
        std::fprintf(stderr, "restore run: %s\n", qPrintable(Messages.Last));
        return false;
    }
    return true;
}

// Files small files of about 1 KiB in Folders folders below Root, made by python.
bool MakeTree(const QString& Root, int Files, int Folders)
{
    // No "%" in the script: its numbers are QString::arg's.
    return Shell(QStringLiteral(
        "python3 -c \"import os,random\n"
        "root='%1'\n"
        "for i in range(%2):\n"
        "  d=os.path.join(root,'d'+str(i-(i//%3)*%3).zfill(3))\n"
        "  os.makedirs(d,exist_ok=True)\n"
        "  open(os.path.join(d,'f'+str(i).zfill(6)+'.txt'),'wb').write((str(i).encode()+b' "
        "abc\\n')*120)\"")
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
    if (argc == 5 && QByteArray(argv[1]) == "--restore")
        return RestoreFolderThroughWindow(QString::fromLocal8Bit(argv[2]),
                   QString::fromLocal8Bit(argv[3]), messages, QByteArray(argv[4]).toInt())
            ? 0
            : 1;

    bench::Options options;
    options.rounds = 5;
    options.numbers = {{QStringLiteral("--sets"), 5}};
    options.words = {{QStringLiteral("--only"), QString()}};
    if (!bench::ParseOptions(app.arguments(), QStringLiteral("--files"), 50000, options)) {
        std::fprintf(stderr,
            "usage: UnstowFolder [--files N] [--sets N] [--rounds N] "
            "[--folder PATH] [--only folder|sched]\n");
        return 2;
    }
    const int files = int(options.count);
    const int sets = int(options.numbers.value(QStringLiteral("--sets")));
    const QString only = options.words.value(QStringLiteral("--only"));
    bool ok = true;
    QTemporaryDir dir(options.folder + QStringLiteral("/unstow-bench-XXXXXX"));
    const QString out = dir.filePath(QStringLiteral("out"));

    if (only.isEmpty() || only == QLatin1String("folder")) {
        const QString src = dir.filePath(QStringLiteral("tree"));
        if (!MakeTree(src, files, 50)) {
            std::fprintf(stderr, "cannot make the tree\n");
            return 1;
        }
        auto clear = [&] {
            QDir(out).removeRecursively();
            QDir().mkpath(out);
        };
        const QString self = QCoreApplication::applicationFilePath();
        const bench::Paired rows = bench::RunPaired(
            options.rounds,
            [&] {
                return Shell(
                    QStringLiteral("%1 --restore %2 %3 %4").arg(self, src, out).arg(files));
            },
            [&] { return Shell(QStringLiteral("cp -a %1 %2").arg(src, out)); }, clear);
        std::printf("whole directory: %d files of 1 KiB in 50 folders\n", files);
        bench::PrintPaired(QStringLiteral("Unstow whole-directory restore (process)"),
            QStringLiteral("cp -a"), rows, 1.5);
        ok = !rows.failed && ok;
        std::printf("\n");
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
        const bench::Paired rows = bench::RunPaired(
            options.rounds,
            [&] {
                TMainForm form({});
                form.show();
                Control<QRadioButton>(form, "rbSched").setChecked(true);
                Control<QComboBox>(form, "edFolder").setEditText(root);
                Control<QLineEdit>(form, "edDirFilter").setText(QStringLiteral("BD*"));
                Control<QDateEdit>(form, "dtpRest").setDate(QDate::currentDate());
                form.PreviewShown = [&](const QString&, const QString&, int,
                                        const TPreviewList& Lines) { listed = int(Lines.size()); };
                Control<QPushButton>(form, "bbPreviewSched").click();
                form.close();
                return listed > files;
            },
            [&] {
                return Shell(
                    QStringLiteral("find %1 -type f -printf '%P %T@ %s\\n' > /dev/null").arg(root));
            });
        std::printf(
            "scheduled backup: %d sets of %d files, %d preview lines\n", sets, files, listed);
        bench::PrintPaired(QStringLiteral("Unstow schedule scan and preview"),
            QStringLiteral("find -printf of the sets"), rows, 0);
        ok = !rows.failed && ok;
    }
    return ok ? 0 : 1;
}
