// Building and sending a mail with a large attachment (100 MiB by default) to the local SMTP
// server of the tests (aiosmtpd on 127.0.0.1), against Python's email package and smtplib
// building and sending the same message to the same server. Goals: our time at most 1.0 x
// Python's, and our memory below 2 x the attachment (the attachment is streamed from its file,
// so memory should stay far below it).
//
// Usage: Mail [MiB]   (default 100)

#include "schedule/mMailer10.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/SmtpTestServer.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

using namespace sorvane::test;

namespace {

constexpr int Rounds = 2;

long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

const char* const pythonSender = R"(
import resource, smtplib, sys
from email.message import EmailMessage
port, path = int(sys.argv[1]), sys.argv[2]
msg = EmailMessage()
msg["From"] = "Sorvane <backup@example.test>"
msg["To"] = "ann@example.test"
msg["Subject"] = "Backup log"
msg.set_content("The log is attached.\n")
with open(path, "rb") as f:
    msg.add_attachment(f.read(), maintype="application", subtype="octet-stream", filename="data.bin")
with smtplib.SMTP("127.0.0.1", port) as s:
    s.send_message(msg)
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
)";

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    const qint64 size = mib << 20;
    if (size <= 0) {
        std::fprintf(stderr, "usage: Mail [MiB]\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("data.bin"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, Qt::Uninitialized);
        quint32 x = 12345;
        for (qint64 done = 0; done < size; done += block.size()) {
            for (char& c : block) {
                x = x * 1103515245u + 12345u;
                c = char(x >> 24);
            }
            f.write(block.constData(), qMin<qint64>(block.size(), size - done));
        }
    }
    SmtpTestServer server;
    SmtpTestServer::Options options;
    options.unlimited = true;
    options.lifetimeSeconds = 3600;
    if (!server.start(options)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    const long before = peakKiB();

    const double ours = bench::BestOrExit("TmMailer", Rounds, [&] {
        TmMailer mailer;
        mailer.Host = QStringLiteral("127.0.0.1");
        mailer.Port = server.port();
        mailer.From = {QStringLiteral("Sorvane"), QStringLiteral("backup@example.test")};
        mailer.SetRecipientsText(QStringLiteral("ann@example.test"));
        mailer.Subject = QStringLiteral("Backup log");
        mailer.AddToBody(QStringLiteral("The log is attached."));
        mailer.Attachments.AttachedFiles << file + QStringLiteral("|octet-stream");
        mailer.SetTimeout(300000);
        return mailer.Send();
    });
    const long ourPeak = peakKiB();

    long pythonPeak = 0;
    const double python = bench::BestOrExit("smtplib", Rounds, [&] {
        const ToolResult r = runTool(smtpPython(), {QStringLiteral("-c"), QString::fromUtf8(pythonSender),
                                                    QString::number(server.port()), file});
        if (r.ok())
            pythonPeak = std::max(pythonPeak, r.out.trimmed().toLong());
        return r.ok();
    });
    if (server.messageCount() != 2 * Rounds) {
        std::fprintf(stderr, "the server holds %d messages, not %d\n", server.messageCount(), 2 * Rounds);
        return 1;
    }
    std::printf("Mail with a %lld MiB attachment to aiosmtpd on 127.0.0.1 (best of %d):\n", mib, Rounds);
    std::printf("  %-34s %8.3f s\n", "TmMailer (build and send)", ours);
    std::printf("  %-34s %8.3f s\n", "Python email + smtplib", python);
    std::printf("  ratio ours / Python: %.2f (goal <= 1.00)\n", ours / python);
    std::printf("  peak memory ours: %ld MiB (%ld MiB before sending), Python: %ld MiB;"
                " attachment %lld MiB, goal < %lld MiB\n",
                ourPeak / 1024, before / 1024, pythonPeak / 1024, mib, 2 * mib);
    return 0;
}
