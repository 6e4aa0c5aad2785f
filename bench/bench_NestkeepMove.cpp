// Moving a mail profile to another file system: Nestkeep's move (copy with all metadata,
// syncfs, compare with the original, delete it) against cp -a followed by rm -rf, which
// neither syncs nor compares. The profile lies on the disk of the working folder, the target
// on a tmpfs mounted for the run (needs root).
//
// Usage: NestkeepMove [files] [MiB] [rounds] [working folder]
// (defaults 20000 files, 2048 MiB, 3 rounds, a folder below the current one).

#include "apps/nestkeep/MailMove.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A profile of Files files holding MiB in all: most of the data in a few large mail folders,
// the rest small files spread over folders, as a profile of years of mail looks.
bool MakeProfile(const QString& Root, int Files, qint64 MiB)
{
    const int Large = 8;
    const qint64 Total = MiB * 1024 * 1024;
    const qint64 SmallBytes = qMin<qint64>(Total / 10, qint64(Files) * 4096);
    const qint64 LargeEach = (Total - SmallBytes) / Large;
    QByteArray Block(1 << 20, '\0');
    for (int I = 0; I < Block.size(); ++I)
        Block[I] = char((I * 131 + I / 977) & 0xFF);
    if (!QDir().mkpath(Root + QStringLiteral("/Mail/Local Folders")))
        return false;
    for (int L = 0; L < Large; ++L) {
        QFile F(Root + QStringLiteral("/Mail/Local Folders/Archive%1").arg(L));
        if (!F.open(QIODevice::WriteOnly))
            return false;
        for (qint64 Left = LargeEach; Left > 0; Left -= Block.size())
            if (F.write(Block.constData(), qMin<qint64>(Left, Block.size())) < 0)
                return false;
    }
    const int Small = Files - Large;
    const qint64 Each = qMax<qint64>(1, SmallBytes / qMax(1, Small));
    for (int N = 0; N < Small; ++N) {
        const QString Folder = Root + QStringLiteral("/ImapMail/server/cur%1").arg(N / 100);
        if (N % 100 == 0 && !QDir().mkpath(Folder))
            return false;
        QFile F(Folder + QStringLiteral("/msg%1.eml").arg(N));
        if (!F.open(QIODevice::WriteOnly) || F.write(Block.constData() + (N % 512), Each) != Each)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication App(argc, argv);
    const QStringList Args = App.arguments();
    const int Files = Args.size() > 1 ? Args[1].toInt() : 20000;
    const qint64 MiB = Args.size() > 2 ? Args[2].toLongLong() : 2048;
    const int Rounds = Args.size() > 3 ? Args[3].toInt() : 3;
    QTemporaryDir Work(Args.size() > 4 ? Args[4] + QStringLiteral("/nkmove-XXXXXX")
                                       : QDir::currentPath() + QStringLiteral("/nkmove-XXXXXX"));
    const QString Master = Work.path() + QStringLiteral("/master");
    const QString Source = Work.path() + QStringLiteral("/profile");
    const QString Mount = Work.path() + QStringLiteral("/tmpfs");
    std::printf("making a profile of %d files, %lld MiB ...\n", Files, MiB);
    if (!MakeProfile(Master, Files, MiB) || !QDir().mkpath(Mount)
        || !bench::Shell(QStringLiteral("mount -t tmpfs -o size=%1m tmpfs '%2'").arg(MiB + MiB / 4 + 64).arg(Mount))) {
        std::fprintf(stderr, "cannot prepare (mounting a tmpfs needs root)\n");
        return 1;
    }
    const QString Target = Mount + QStringLiteral("/Mail");
    auto Prepare = [&] {
        bench::Shell(QStringLiteral("rm -rf '%1' '%2' && cp -a '%3' '%1' && mkdir '%2'").arg(Source, Target, Master));
    };

    const double Ours = bench::Best(Rounds, Prepare, [&] {
        TMoveResult Result;
        const bool Ok = MoveFolderContents(Source, Target, Result);
        if (!Ok)
            std::fprintf(stderr, "%s\n", qUtf8Printable(MoveErrorText(Source, Target, Result)));
        return Ok;
    });
    const double Theirs = bench::Best(Rounds, Prepare, [&] {
        return bench::Shell(QStringLiteral("cp -a '%1/.' '%2/' && rm -rf '%1'").arg(Source, Target));
    });
    bench::Shell(QStringLiteral("umount -l '%1'").arg(Mount));
    if (Ours < 0 || Theirs < 0) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("move across file systems, %d files, %lld MiB (best of %d)\n", Files, MiB, Rounds);
    std::printf("  Nestkeep (copy, sync, compare, delete): %.3f s\n", Ours);
    std::printf("  cp -a + rm -rf:                         %.3f s\n", Theirs);
    std::printf("  ratio: %.2f (goal at most 1.20)\n", Ours / Theirs);
    return 0;
}
