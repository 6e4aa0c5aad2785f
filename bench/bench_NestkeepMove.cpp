// Moving a mail profile to another file system: Nestkeep's move (copy with all metadata,
// syncfs, compare with the original, delete it) against cp -a followed by rm -rf, which
// neither syncs nor compares. The profile lies on the disk of the working folder, the target
// on another disk file system: an ext4 image in the working folder, loop-mounted for the run
// (needs root), so that both sides write to the disk as a user's move does, not to memory.
// The two sides alternate in paired rounds; goal: at most 1.20 x.
//
// Usage: NestkeepMove [files] [MiB] [rounds] [working folder]
// (defaults 20000 files, 2048 MiB, 5 rounds, a folder below the current one).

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
    const int Rounds = Args.size() > 3 ? Args[3].toInt() : 5;
    QTemporaryDir Work(Args.size() > 4 ? Args[4] + QStringLiteral("/nkmove-XXXXXX")
                                       : QDir::currentPath() + QStringLiteral("/nkmove-XXXXXX"));
    const QString Master = Work.path() + QStringLiteral("/master");
    const QString Source = Work.path() + QStringLiteral("/profile");
    const QString Mount = Work.path() + QStringLiteral("/target");
    const QString Image = Work.path() + QStringLiteral("/target.ext4");
    std::printf("making a profile of %d files, %lld MiB ...\n", Files, MiB);
    if (!MakeProfile(Master, Files, MiB) || !QDir().mkpath(Mount)
        || !bench::Shell(QStringLiteral(
            "truncate -s %1M '%2' && mkfs.ext4 -q -F '%2' && mount -o loop '%2' '%3'")
                             .arg(MiB * 2 + 256)
                             .arg(Image, Mount))) {
        std::fprintf(stderr, "cannot prepare (mounting a file system image needs root)\n");
        return 1;
    }
    const QString Target = Mount + QStringLiteral("/Mail");
    auto Prepare = [&] {
        bench::Shell(QStringLiteral("rm -rf '%1' '%2' && cp -a '%3' '%1' && mkdir '%2'")
                         .arg(Source, Target, Master));
    };

    const bench::Paired Rows = bench::RunPaired(
        Rounds,
        [&] {
            TMoveResult Result;
            const bool Ok = MoveFolderContents(Source, Target, Result);
            if (!Ok)
                std::fprintf(stderr, "%s\n", qUtf8Printable(MoveErrorText(Source, Target, Result)));
            return Ok;
        },
        [&] {
            return bench::Shell(
                QStringLiteral("cp -a '%1/.' '%2/' && rm -rf '%1'").arg(Source, Target));
        },
        Prepare);
    bench::Shell(QStringLiteral("umount '%1' || umount -l '%1'").arg(Mount));
    std::printf("move to another disk file system, %d files, %lld MiB\n", Files, MiB);
    bench::PrintPaired(QStringLiteral("Nestkeep (copy, sync, compare, delete)"),
        QStringLiteral("cp -a + rm -rf"), Rows, 1.20);
    return Rows.failed ? 1 : 0;
}
