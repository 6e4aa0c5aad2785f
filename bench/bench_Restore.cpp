// The restore paths against the outside tools on the same data, warm cache, best of N rounds:
// the plain copy against cp (within one file system, and from a tmpfs source to the target's
// file system, where the kernel cannot copy between them), gunzip against gzip -dc, and .gze
// decrypt-and-inflate against openssl (AES-128-CTR over the same bytes) piped into gzip -dc.
// No side syncs its output; dirty pages are written back before each round, untimed. Each
// run writes a fresh target: the previous run's output is removed (and the removal synced)
// before the clock starts, so that no side pays for replacing a file that the other does not.
//
// Every restore runs twice: without a progress handler, and with one, the window's thread
// waiting as a program does (WaitForThread), so that what progress costs shows.
//
//   Restore [--size MiB] [--folder PATH] [--tmpfs PATH] [--rounds N]
//           [--only copy|gunzip|gze] [--data FILE]
//
// --data takes an existing file instead of making one; --tmpfs (default /dev/shm) holds the
// source of the copy across file systems.

#include "bench/BenchSupport.h"
#include "common/WaitLoop.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "engine/SuiteGzipFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

using bench::Best;
using bench::Shell;

constexpr qint64 MiB = 1024 * 1024;

bool RunThread(TCopyThread& thread, bool progress = false)
{
    thread.SetOverwrite(true);
    qint64 calls = 0;
    if (progress)
        thread.SetOnProgress([&calls](TFileAction, qint64, bool) { ++calls; });
    thread.Start();
    WaitForThread(thread);
    thread.wait();
    return thread.Done() && thread.ErrorCode() == 0 && (!progress || calls > 0);
}

void Report(const char* ours, double a, const char* theirs, double b, qint64 bytes)
{
    std::printf("%-28s %7.3f s %8.1f MiB/s\n%-28s %7.3f s %8.1f MiB/s\nratio %.3f\n\n", ours, a,
        bytes / MiB / a, theirs, b, bytes / MiB / b, a / b);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 sizeMiB = 1024;
    int rounds = 3;
    QString folder;
    QString only;
    QString given;
    QString tmpfs = QStringLiteral("/dev/shm");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--size")
            sizeMiB = args[i + 1].toLongLong();
        else if (args[i] == "--rounds")
            rounds = args[i + 1].toInt();
        else if (args[i] == "--folder")
            folder = args[i + 1];
        else if (args[i] == "--only")
            only = args[i + 1];
        else if (args[i] == "--data")
            given = args[i + 1];
        else if (args[i] == "--tmpfs")
            tmpfs = args[i + 1];
    }
    QTemporaryDir dir(
        folder.isEmpty() ? QDir::tempPath() + "/restore-XXXXXX" : folder + "/restore-XXXXXX");
    const QString data = given.isEmpty() ? dir.filePath("data.bin") : given;
    // Text-like data: half random words, so that it compresses about as files do.
    if (given.isEmpty()
        && !Shell(
            QStringLiteral("python3 -c \"import os,sys,random\n"
                           "r=random.Random(1);w=[bytes(r.choice(b'abcdefghij klmnop\\n') for _ "
                           "in range(8)) for _ in range(4096)]\n"
                           "o=sys.stdout.buffer\n"
                           "for i in range(%1*64): o.write(b''.join(r.choice(w) for _ in "
                           "range(1024))+os.urandom(8192))\" > %2")
                .arg(sizeMiB)
                .arg(data))) {
        std::fprintf(stderr, "cannot make the data\n");
        return 1;
    }
    const qint64 bytes = QFileInfo(data).size();
    const QString gz = dir.filePath("data.gz");
    const QString gze = dir.filePath("data.gze");
    const auto wanted = [&only](const char* name) { return only.isEmpty() || only == name; };
    if (wanted("gunzip") || wanted("gze")) {
        QFile in(data), out(gz), oute(gze);
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::ReadWrite | QIODevice::Truncate);
        TSourceInfo info;
        info.FileName = "data.bin";
        info.Size = bytes;
        WriteSuiteGzipFile(in, out, info, nullptr, 6);
        in.seek(0);
        oute.open(QIODevice::ReadWrite | QIODevice::Truncate);
        TEncryption crypt(QByteArrayView("password"), 1, 0x80000);
        WriteSuiteGzipFile(in, oute, info, &crypt, 6);
    }
    // The outside pipeline's input: a plain gzip file encrypted with AES-128-CTR.
    const QString gzOut = dir.filePath("data.std.gz");
    const QString gzEnc = dir.filePath("data.std.gz.aes");
    if (wanted("gze"))
        Shell(QStringLiteral("gzip -6 -c %1 > %2 && openssl enc -aes-128-ctr -K "
                             "000102030405060708090a0b0c0d0e0f -iv "
                             "00000000000000000000000000000000 -in %2 -out %3")
                  .arg(data, gzOut, gzEnc));
    const QString target = dir.filePath("restored.bin");
    const QString theirs = dir.filePath("theirs.bin");
    // Replacing a large file makes ext4 write the old one's pages out at the rename (or the
    // truncation): every run starts from no target, on both sides alike.
    const auto fresh = [&] {
        QFile::remove(target);
        QFile::remove(theirs);
    };

    // Each of ours with and without progress against theirs.
    const auto compare = [&](const char* name,
                             const std::function<std::unique_ptr<TCopyThread>()>& make,
                             const char* theirName, const QString& theirCommand) {
        // Rounds taken in turns, so that the load of the machine falls on all three alike.
        double plain = 1e30, progress = 1e30, theirs = 1e30;
        for (int i = 0; i < rounds; ++i) {
            plain = std::min(plain, Best(1, fresh, [&] { return RunThread(*make()); }));
            progress = std::min(progress, Best(1, fresh, [&] { return RunThread(*make(), true); }));
            theirs = std::min(theirs, Best(1, fresh, [&] { return Shell(theirCommand); }));
        }
        Report(name, plain, theirName, theirs, bytes);
        Report(
            (QByteArray(name) + " with progress").constData(), progress, theirName, theirs, bytes);
        std::printf("progress costs %.3f x\n\n", progress / plain);
    };
    if (wanted("copy")) {
        compare(
            "PlainCopy", [&] { return std::make_unique<TCopyThread>(data, target); }, "cp",
            QStringLiteral("cp %1 %2").arg(data, theirs));
        QTemporaryDir shm(tmpfs + "/restore-XXXXXX");
        const QString source = shm.filePath("data.bin");
        if (shm.isValid() && QFile::copy(data, source)) {
            compare(
                "PlainCopy from tmpfs",
                [&] { return std::make_unique<TCopyThread>(source, target); }, "cp from tmpfs",
                QStringLiteral("cp %1 %2").arg(source, theirs));
        } else {
            std::printf("no tmpfs at %s: the copy across file systems is not measured\n\n",
                qPrintable(tmpfs));
        }
    }
    if (wanted("gunzip")) {
        compare(
            "gunzip (TGUnZipThread)",
            [&] { return std::make_unique<TGUnZipThread>(gz, target, nullptr); }, "gzip -dc",
            QStringLiteral("gzip -dc %1 > %2").arg(gz, theirs));
    }
    if (wanted("gze")) {
        TEncryption crypt(QByteArrayView("password"), 1, 0x80000);
        compare(
            ".gze (TGUnZipThread)",
            [&] { return std::make_unique<TGUnZipThread>(gze, target, &crypt); },
            "openssl | gzip -dc",
            QStringLiteral("openssl enc -d -aes-128-ctr -K 000102030405060708090a0b0c0d0e0f -iv "
                           "00000000000000000000000000000000 -in %1 | gzip -dc > %2")
                .arg(gzEnc, theirs));
    }
    return 0;
}
