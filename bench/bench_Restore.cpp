// The restore paths against the outside tools on the same data, warm cache, best of N rounds:
// the plain copy against cp, gunzip against gzip -dc, and .gze decrypt-and-inflate against
// openssl (AES-128-CTR over the same bytes) piped into gzip -dc. No side syncs its output; dirty
// pages are written back before each round, untimed.
//
// The plain copy runs twice: without a progress handler, and with one that the main thread
// answers while it waits as a caller does (events processed, 1 ms sleeps), so that the cost
// of the blocking progress call per block shows.
//
//   Restore [--size MiB] [--folder PATH] [--rounds N] [--only copy|gunzip|gze] [--data FILE]
//
// --data takes an existing file instead of making one.

#include "engine/ExtFileTools.h"
#include "engine/SuiteGzipFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

constexpr qint64 MiB = 1024 * 1024;

bool Shell(const QString& command)
{
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command}) == 0;
}

bool RunThread(TCopyThread& thread, bool progress = false)
{
    thread.SetOverwrite(true);
    qint64 calls = 0;
    if (progress)
        thread.SetOnProgress([&calls](TFileAction, qint64, bool) { ++calls; });
    thread.Start();
    while (!thread.Done()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    thread.wait();
    return thread.ErrorCode() == 0;
}

double Best(int rounds, const std::function<bool()>& job)
{
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        // Write-back of the data or of the round before is nobody's cost.
        Shell(QStringLiteral("sync"));
        QElapsedTimer timer;
        timer.start();
        if (!job())
            return -1;
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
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
    }
    QTemporaryDir dir(
        folder.isEmpty() ? QDir::tempPath() + "/restore-XXXXXX" : folder + "/restore-XXXXXX");
    const QString data = given.isEmpty() ? dir.filePath("data.bin") : given;
    // Text-like data: half random words, so that it compresses about as files do.
    if (given.isEmpty() && !Shell(QStringLiteral("python3 -c \"import os,sys,random\n"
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
        Shell(QStringLiteral(
        "gzip -6 -c %1 > %2 && openssl enc -aes-128-ctr -K 000102030405060708090a0b0c0d0e0f -iv "
        "00000000000000000000000000000000 -in %2 -out %3")
              .arg(data, gzOut, gzEnc));
    const QString target = dir.filePath("restored.bin");
    const QString theirs = dir.filePath("theirs.bin");

    if (wanted("copy")) {
    const double copy = Best(rounds, [&] {
        TCopyThread thread(data, target);
        return RunThread(thread);
    });
    const double cp =
        Best(rounds, [&] { return Shell(QStringLiteral("cp %1 %2").arg(data, theirs)); });
    Report("PlainCopy", copy, "cp", cp, bytes);
    const double copyProgress = Best(rounds, [&] {
        TCopyThread thread(data, target);
        return RunThread(thread, true);
    });
    Report("PlainCopy with progress", copyProgress, "cp", cp, bytes);
    }
    if (wanted("gunzip")) {

    const double gunzip = Best(rounds, [&] {
        TGUnZipThread thread(gz, target, nullptr);
        return RunThread(thread);
    });
    const double gzipDc =
        Best(rounds, [&] { return Shell(QStringLiteral("gzip -dc %1 > %2").arg(gz, theirs)); });
    Report("gunzip (TGUnZipThread)", gunzip, "gzip -dc", gzipDc, bytes);
    }
    if (wanted("gze")) {

    TEncryption crypt(QByteArrayView("password"), 1, 0x80000);
    const double decrypt = Best(rounds, [&] {
        TGUnZipThread thread(gze, target, &crypt);
        return RunThread(thread);
    });
    const double pipeline = Best(rounds, [&] {
        return Shell(
            QStringLiteral("openssl enc -d -aes-128-ctr -K 000102030405060708090a0b0c0d0e0f -iv "
                           "00000000000000000000000000000000 -in %1 | gzip -dc > %2")
                .arg(gzEnc, theirs));
    });
    Report(".gze (TGUnZipThread)", decrypt, "openssl | gzip -dc", pipeline, bytes);
    }
    return 0;
}
