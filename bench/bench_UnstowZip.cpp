// The zip page of Unstow on a large archive: 500,000 entries in 50,000 folders listed and
// their tree built, as a whole process (start-up, listing, tree) against "unzip -Z1" and
// "bsdtar -tf" listing the same archive, in paired rounds that alternate the two sides (goal
// at most 1.0 x unzip -Z1), with the peak memory of each process (goal at most 100 MiB);
// then select-all on the tree, timed in this process.
//
//   UnstowZip [--rounds N] [--folder PATH]
//   UnstowZip --list ARCHIVE   (the process that is timed: lists the archive, builds the tree)

#include "apps/unstow/RestoreRules.h"
#include "apps/unstow/RestoreZip.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int Folders = 50101;  // the tree's nodes: the root, 100 top folders, 50,000 below

bool ListAndBuild(const QString& Archive, TFileTransferList& List, TZipTree& Tree)
{
    Tree.Clear();
    List.Clear();
    std::unique_ptr<TPasswordCandidates> password;
    TZipListing listing(List, password, 0, {});
    const QFileInfo info(Archive);
    listing.ReadZipArchive(info.absolutePath(), info.fileName());
    Tree.Build(List, true);
    return listing.Errors.isEmpty() && Tree.NodeCount() == Folders;
}

// The peak resident memory of Command in MiB, as /usr/bin/time reports it; -1 without it.
double PeakMiB(const QString& Command)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/time")))
        return -1;
    QProcess shell;
    shell.start(QStringLiteral("/usr/bin/time"),
        {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("exec ") + Command + QStringLiteral(" > /dev/null")});
    shell.waitForFinished(-1);
    const QList<QByteArray> lines = shell.readAllStandardError().trimmed().split('\n');
    return lines.isEmpty() ? -1 : lines.last().trimmed().toDouble() / 1024;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--list") {
        TFileTransferList list;
        TZipTree tree;
        return ListAndBuild(QString::fromLocal8Bit(argv[2]), list, tree) ? 0 : 1;
    }
    bench::Options options;
    options.rounds = 5;
    if (!bench::ParseOptions(app.arguments(), QStringLiteral("--entries"), 500000, options)) {
        std::fprintf(stderr, "usage: UnstowZip [--rounds N] [--folder PATH]\n");
        return 2;
    }
    QTemporaryDir dir(options.folder + QStringLiteral("/unstowzip-XXXXXX"));
    if (!dir.isValid())
        return 1;
    const QString archive = dir.filePath(QStringLiteral("big.zip"));
    // Ten small files in each of 50,000 folders, 100 top folders of 500.
    const QString make =
        QStringLiteral("python3 -c \"\n"
                       "import zipfile,sys\n"
                       "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_STORED)\n"
                       "for t in range(100):\n"
                       "  for f in range(500):\n"
                       "    for n in range(10):\n"
                       "      z.writestr('top%d/folder%d/file%d.txt'%(t,f,n), b'x')\n"
                       "z.close()\n"
                       "\" '%1'")
            .arg(archive);
    std::printf("writing a zip of 500,000 entries in 50,000 folders...\n");
    std::fflush(stdout);
    if (!bench::Shell(make)) {
        std::fprintf(stderr, "python3 could not write the archive\n");
        return 1;
    }

    const QString ours =
        QStringLiteral("'%1' --list '%2'").arg(QCoreApplication::applicationFilePath(), archive);
    const QString unzip = QStringLiteral("unzip -Z1 '%1'").arg(archive);
    const QString bsdtar = QStringLiteral("bsdtar -tf '%1'").arg(archive);
    const auto run = [](const QString& command) {
        return [command] { return bench::Shell(command + QStringLiteral(" > /dev/null")); };
    };
    const bench::Paired byUnzip =
        bench::RunPaired(options.rounds, run(ours), run(unzip), {}, false);
    bench::PrintPaired(QStringLiteral("zip page listing and tree (process)"),
        QStringLiteral("unzip -Z1"), byUnzip, 1.0);
    if (!QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty()) {
        const bench::Paired byBsdtar =
            bench::RunPaired(options.rounds, run(ours), run(bsdtar), {}, false);
        bench::PrintPaired(QStringLiteral("zip page listing and tree (process)"),
            QStringLiteral("bsdtar -tf"), byBsdtar, 1.0);
    }
    const double oursPeak = PeakMiB(ours);
    std::printf("peak memory: ours %.0f MiB, unzip -Z1 %.0f MiB, bsdtar -tf %.0f MiB; goal <= 100 "
                "MiB: %s\n",
        oursPeak, PeakMiB(unzip), PeakMiB(bsdtar),
        bench::GoalWord(oursPeak >= 0 && oursPeak <= 100));

    TFileTransferList list;
    TZipTree tree;
    if (!ListAndBuild(archive, list, tree)) {
        std::fprintf(stderr, "listing failed\n");
        return 1;
    }
    TZipTreeModel model(tree);
    model.Reset();
    std::vector<double> selects;
    for (int round = 0; round < options.rounds; ++round) {
        const double seconds = bench::TimeOnce(
            [&] {
                tree.SelectAll(false);
                model.MarksChanged();
                tree.SelectAll(true);
                model.MarksChanged();
                return tree.Node(tree.RootNode()).Mark == zmAll;
            },
            {}, false);
        if (seconds >= 0)
            selects.push_back(seconds);
    }
    std::printf("select none + select all: %.3f s (median of %zu)\n", bench::Median(selects),
        selects.size());
    return byUnzip.failed ? 1 : 0;
}
