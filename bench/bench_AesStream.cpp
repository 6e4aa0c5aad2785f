// Throughput of the password stream (AES-256 in counter mode and HMAC-SHA1 in one pass, 512 KiB
// buffer), in memory and file to file, against the openssl command line doing the same two
// jobs as separate passes over the same data: "openssl enc -aes-256-ctr" and
// "openssl dgst -sha1 -hmac", in paired rounds that alternate the two sides. Goal: our whole
// stream at least as fast as the two added up. Like with like: the single pipeline
// "openssl enc | tee FILE | openssl dgst" does what our encryption does in one pass (encrypt,
// write the file, code over the ciphertext), and is compared with it with the same goal. The
// in-memory rows show where the stream stands without the file system (no goal).
//
// Usage: AesStream [MiB] [rounds]   (default 1024, 5)

#include "bench/BenchSupport.h"
#include "common/AesLib.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
#include <openssl/rand.h>

namespace {

constexpr int BufSize = 0x80000;
const QByteArray Password("benchmark password");

bool runOpenSsl(const QStringList& args)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("openssl"), args);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// The whole pipeline, with the status of its first failing part.
bool runPipeline(const QString& command)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("bash"),
        {QStringLiteral("-c"), QStringLiteral("set -o pipefail; ") + command});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    const qint64 size = mib << 20;
    if (size <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: AesStream [MiB] [rounds]\n");
        return 2;
    }

    QTemporaryDir dir;
    const QString plainPath = dir.filePath(QStringLiteral("plain"));
    const QString encPath = dir.filePath(QStringLiteral("plain.enc"));
    const QString decPath = dir.filePath(QStringLiteral("plain.dec"));
    const QString ctrPath = dir.filePath(QStringLiteral("plain.ctr"));
    QByteArray plain(size, Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += 1 << 30)
        RAND_bytes(reinterpret_cast<unsigned char*>(plain.data() + at),
            int(std::min<qint64>(size - at, 1 << 30)));
    {
        QFile f(plainPath);
        if (!f.open(QIODevice::WriteOnly) || f.write(plain) != size || !f.flush()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(plainPath));
            return 1;
        }
    }
    std::printf("Password stream, AES-256, buffer %d KiB, %lld MiB, %d paired rounds\n",
        BufSize / 1024, static_cast<long long>(mib), rounds);

    // --- the openssl command line: two separate passes, and the one pipeline ---
    const QString key = QString::fromLatin1(QByteArray(32, '\x11').toHex());
    const QString iv = QString::fromLatin1(QByteArray(16, '\x22').toHex());
    const auto sslBoth = [&] {
        return runOpenSsl({QStringLiteral("enc"), QStringLiteral("-aes-256-ctr"),
                   QStringLiteral("-K"), key, QStringLiteral("-iv"), iv, QStringLiteral("-in"),
                   plainPath, QStringLiteral("-out"), ctrPath})
            && runOpenSsl({QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-hmac"),
                QStringLiteral("benchmark key"), plainPath});
    };
    const auto sslPipe = [&] {
        return runPipeline(
            QStringLiteral("openssl enc -aes-256-ctr -K %1 -iv %2 -in '%3' | tee '%4' "
                           "| openssl dgst -sha1 -hmac 'benchmark key'")
                .arg(key, iv, plainPath, ctrPath));
    };

    // --- in memory ---
    QByteArray stream;
    stream.reserve(size + 64);
    QByteArray back;
    back.reserve(size);
    const auto memEncrypt = [&] {
        stream.resize(0);
        QBuffer in(&plain), out(&stream);
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly);
        TEncryption enc(Password, 3, BufSize);
        return enc.EncryptStreamEx(in, out, false) == orOk;
    };
    const auto memDecrypt = [&] {
        back.resize(0);
        QBuffer in(&stream), out(&back);
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly);
        TEncryption dec(Password, 3, BufSize);
        return dec.DecryptStreamEx(in, &out, stream.size(), false) == orOk;
    };
    const bench::Paired memEnc = bench::RunPaired(rounds, memEncrypt, sslBoth, {}, false);
    const bench::Paired memDec = bench::RunPaired(rounds, memDecrypt, sslBoth, {}, false);
    if (back != plain) {
        std::fprintf(stderr, "decrypted data differ\n");
        return 1;
    }
    back = QByteArray();
    stream = QByteArray();
    plain = QByteArray();

    // --- files ---
    const auto fileEncrypt = [&] {
        QFile in(plainPath), out(encPath);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        TEncryption enc(Password, 3, BufSize);
        return enc.EncryptStreamEx(in, out, false) == orOk;
    };
    const auto fileDecrypt = [&] {
        QFile in(encPath), out(decPath);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        TEncryption dec(Password, 3, BufSize);
        return dec.DecryptStreamEx(in, &out, in.size(), false) == orOk;
    };
    const bench::Paired fileEnc = bench::RunPaired(rounds, fileEncrypt, sslBoth, {}, false);
    const bench::Paired fileDec = bench::RunPaired(rounds, fileDecrypt, sslBoth, {}, false);
    const bench::Paired filePipe = bench::RunPaired(rounds, fileEncrypt, sslPipe, {}, false);

    const QString both = QStringLiteral("openssl enc + openssl dgst");
    bench::PrintPaired(QStringLiteral("ours, file to file, encrypt"), both, fileEnc, 1.0);
    bench::PrintPaired(QStringLiteral("ours, file to file, decrypt"), both, fileDec, 1.0);
    bench::PrintPaired(QStringLiteral("ours, file to file, encrypt"),
        QStringLiteral("openssl enc | tee FILE | openssl dgst"), filePipe, 1.0);
    bench::PrintPaired(QStringLiteral("ours, in memory, encrypt"), both, memEnc, 0);
    bench::PrintPaired(QStringLiteral("ours, in memory, decrypt"), both, memDec, 0);
    std::printf("MB/s (medians): file encrypt %.0f, file decrypt %.0f, openssl both passes %.0f\n",
        double(size) / bench::Median(fileEnc.ours) / 1e6,
        double(size) / bench::Median(fileDec.ours) / 1e6,
        double(size) / bench::Median(fileEnc.theirs) / 1e6);
    return fileEnc.failed || fileDec.failed || filePipe.failed || memEnc.failed || memDec.failed
        ? 1
        : 0;
}
