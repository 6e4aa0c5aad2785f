// The zip page of Unstow on a large archive: 500,000 entries in 50,000 folders listed and
// their tree built, against "unzip -l" listing the same archive; then select-all on it.

#include "apps/unstow/RestoreMain.h"
#include "apps/unstow/RestoreZip.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString archive = dir.filePath(QStringLiteral("big.zip"));
    // Ten small files in each of 50,000 folders, 100 top folders of 500.
    const QString make = QStringLiteral(
        "python3 -c \"\n"
        "import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_STORED)\n"
        "for t in range(100):\n"
        "  for f in range(500):\n"
        "    for n in range(10):\n"
        "      z.writestr('top%d/folder%d/file%d.txt'%(t,f,n), b'x')\n"
        "z.close()\n"
        "\" '%1'").arg(archive);
    std::printf("writing a zip of 500,000 entries in 50,000 folders...\n");
    std::fflush(stdout);
    if (!bench::Shell(make)) {
        std::fprintf(stderr, "python3 could not write the archive\n");
        return 1;
    }
    const double unzip = bench::BestOrExit("unzip -l", 3, [&] {
        return bench::Shell(QStringLiteral("unzip -l '%1' > /dev/null").arg(archive));
    });

    TFileTransferList list;
    TZipTree tree;
    const double listed = bench::BestOrExit("listing and tree", 3, [&] {
        tree.Clear();
        list.Clear();
        std::unique_ptr<TPasswordCandidates> password;
        TZipListing listing(list, password, 0, {});
        listing.ReadZipArchive(dir.path(), QStringLiteral("big.zip"));
        tree.Build(list, true);
        return listing.Errors.isEmpty() && tree.NodeCount() == 50101;
    });
    TZipTreeModel model(tree);
    model.Reset();
    const double selectAll = bench::BestOrExit("select all", 3, [&] {
        tree.SelectAll(false);
        model.MarksChanged();
        tree.SelectAll(true);
        model.MarksChanged();
        return tree.Node(tree.RootNode()).Mark == zmAll;
    });

    std::printf("unzip -l:                    %.3f s\n", unzip);
    std::printf("listing and tree (Unstow):   %.3f s  (%.2f x unzip -l, goal < 2)\n", listed,
        listed / unzip);
    std::printf("select none + select all:    %.3f s  (%.2f x unzip -l)\n", selectAll,
        selectAll / unzip);
    return 0;
}
