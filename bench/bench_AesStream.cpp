// Throughput of the password stream (AES-256 in counter mode and HMAC-SHA1 in one pass, 512 KiB
// buffer), in memory and file to file, against the openssl command line doing the same two
// jobs as separate passes over the same data: "openssl enc -aes-256-ctr" and
// "openssl dgst -sha1 -hmac". Goal: our whole stream at least as fast as the two added up.
// Like with like: the single pipeline "openssl enc | tee FILE | openssl dgst" does what our
// encryption does in one pass (encrypt, write the file, code over the ciphertext), and is
// compared with it as well.
//
// Usage: AesStream [MiB]   (default 1024)

#include "common/AesLib.h"
#include "bench/BenchSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr int BufSize = 0x80000;
constexpr int Rounds = 2;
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
    process.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("set -o pipefail; ") + command});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

void report(const char* what, double seconds, qint64 bytes)
{
    std::printf("  %-44s %8.3f s  %8.0f MB/s\n", what, seconds, double(bytes) / seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const qint64 size = mib << 20;
    if (size <= 0) {
        std::fprintf(stderr, "usage: AesStream [MiB]\n");
        return 2;
    }

    QByteArray plain(size, Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += 1 << 30)
        RAND_bytes(reinterpret_cast<unsigned char*>(plain.data() + at), int(std::min<qint64>(size - at, 1 << 30)));
    QByteArray stream;
    stream.reserve(size + 64);
    QByteArray back;
    back.reserve(size);

    std::printf("Password stream, AES-256, buffer %d KiB, %lld MiB, best of %d\n", BufSize / 1024,
                static_cast<long long>(mib), Rounds);

    // --- in memory ---
    const double memEncrypt = bench::BestOrExit("in-memory encryption", Rounds, [&] {
        stream.resize(0);
        QBuffer in(&plain), out(&stream);
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly);
        TEncryption enc(Password, 3, BufSize);
        return enc.EncryptStreamEx(in, out, false) == orOk;
    });
    const double memDecrypt = bench::BestOrExit("in-memory decryption", Rounds, [&] {
        back.resize(0);
        QBuffer in(&stream), out(&back);
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly);
        TEncryption dec(Password, 3, BufSize);
        return dec.DecryptStreamEx(in, &out, stream.size(), false) == orOk;
    });
    if (back != plain) {
        std::fprintf(stderr, "decrypted data differ\n");
        return 1;
    }
    back = QByteArray();
    stream = QByteArray();

    // --- files ---
    QTemporaryDir dir;
    const QString plainPath = dir.filePath(QStringLiteral("plain"));
    const QString encPath = dir.filePath(QStringLiteral("plain.enc"));
    const QString decPath = dir.filePath(QStringLiteral("plain.dec"));
    const QString ctrPath = dir.filePath(QStringLiteral("plain.ctr"));
    {
        QFile f(plainPath);
        if (!f.open(QIODevice::WriteOnly) || f.write(plain) != size || !f.flush()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(plainPath));
            return 1;
        }
    }
    plain = QByteArray();
    const double fileEncrypt = bench::BestOrExit("file encryption", Rounds, [&] {
        QFile in(plainPath), out(encPath);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        TEncryption enc(Password, 3, BufSize);
        return enc.EncryptStreamEx(in, out, false) == orOk;
    });
    const double fileDecrypt = bench::BestOrExit("file decryption", Rounds, [&] {
        QFile in(encPath), out(decPath);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        TEncryption dec(Password, 3, BufSize);
        return dec.DecryptStreamEx(in, &out, in.size(), false) == orOk;
    });

    // --- the openssl command line, two separate passes ---
    const QString key = QString::fromLatin1(QByteArray(32, '\x11').toHex());
    const QString iv = QString::fromLatin1(QByteArray(16, '\x22').toHex());
    const double sslCtr = bench::BestOrExit("openssl enc -aes-256-ctr", Rounds, [&] {
        return runOpenSsl({QStringLiteral("enc"), QStringLiteral("-aes-256-ctr"), QStringLiteral("-K"), key,
                           QStringLiteral("-iv"), iv, QStringLiteral("-in"), plainPath,
                           QStringLiteral("-out"), ctrPath});
    });
    const double sslHmac = bench::BestOrExit("openssl dgst -sha1 -hmac", Rounds, [&] {
        return runOpenSsl({QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-hmac"),
                           QStringLiteral("benchmark key"), plainPath});
    });
    const double sslBoth = sslCtr + sslHmac;
    const double sslPipe = bench::BestOrExit("openssl enc | tee | openssl dgst", Rounds, [&] {
        return runPipeline(QStringLiteral("openssl enc -aes-256-ctr -K %1 -iv %2 -in '%3' | tee '%4' "
                                          "| openssl dgst -sha1 -hmac 'benchmark key'")
                               .arg(key, iv, plainPath, ctrPath));
    });

    report("ours, in memory, encrypt", memEncrypt, size);
    report("ours, in memory, decrypt", memDecrypt, size);
    report("ours, file to file, encrypt", fileEncrypt, size);
    report("ours, file to file, decrypt", fileDecrypt, size);
    report("openssl enc -aes-256-ctr (file to file)", sslCtr, size);
    report("openssl dgst -sha1 -hmac (file)", sslHmac, size);
    report("openssl, both passes added up", sslBoth, size);
    report("openssl enc | tee FILE | openssl dgst", sslPipe, size);
    std::printf("Ratio (openssl both passes / ours; above 1 means ours is faster):\n");
    std::printf("  file encrypt %.2f, file decrypt %.2f, memory encrypt %.2f, memory decrypt %.2f\n",
                sslBoth / fileEncrypt, sslBoth / fileDecrypt, sslBoth / memEncrypt, sslBoth / memDecrypt);
    std::printf("Ratio (openssl pipeline / ours, file encrypt; above 1 means ours is faster): %.2f\n",
                sslPipe / fileEncrypt);
    const bool met = fileEncrypt <= sslBoth && fileDecrypt <= sslBoth;
    std::printf("Goal (file to file no slower than openssl's two passes): %s\n", met ? "met" : "NOT met");
    return 0;
}
