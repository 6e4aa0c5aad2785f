// Building and sending a mail with a large attachment (100 MiB by default) to the local SMTP
// server of the tests (aiosmtpd on 127.0.0.1), as a whole process (start-up, build, send),
// against curl sending the same MIME message (as our mailer saves it) and against Python's
// email package and smtplib building and sending the same message, to the same server; the
// sides alternate in paired rounds. Goals: our time at most 1.0 x each, and our memory below
// 2 x the attachment (the attachment is streamed from its file, so memory should stay far
// below it).
//
// Usage: Mail [MiB] [rounds]   (default 100, 5)
//        Mail --send PORT FILE  (the process that is timed; prints its peak memory in KiB)

#include "bench/BenchSupport.h"
#include "schedule/mMailer10.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/SmtpTestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <sys/resource.h>

using namespace sorvane::test;

namespace {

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

void Fill(TmMailer& mailer, quint16 port, const QString& file)
{
    mailer.Host = QStringLiteral("127.0.0.1");
    mailer.Port = port;
    mailer.From = {QStringLiteral("Sorvane"), QStringLiteral("backup@example.test")};
    mailer.SetRecipientsText(QStringLiteral("ann@example.test"));
    mailer.Subject = QStringLiteral("Backup log");
    mailer.AddToBody(QStringLiteral("The log is attached."));
    mailer.Attachments.AttachedFiles << file + QStringLiteral("|octet-stream");
    mailer.SetTimeout(300000);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--send") {
        TmMailer mailer;
        Fill(mailer, quint16(QByteArray(argv[2]).toUInt()), QString::fromLocal8Bit(argv[3]));
        const bool ok = mailer.Send();
        std::printf("%ld\n", peakKiB());
        return ok ? 0 : 1;
    }
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    const qint64 size = mib << 20;
    if (size <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: Mail [MiB] [rounds]\n");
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
    // The message curl sends: ours, as our mailer builds it.
    const QString message = dir.filePath(QStringLiteral("message.eml"));
    {
        TmMailer mailer;
        Fill(mailer, server.port(), file);
        if (!mailer.SaveToFile(message)) {
            std::fprintf(stderr, "cannot save the message\n");
            return 1;
        }
    }

    long ourPeak = 0;
    const auto ours = [&] {
        const ToolResult r = runTool(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--send"), QString::number(server.port()), file}, {}, {}, 600000);
        if (r.ok())
            ourPeak = std::max(ourPeak, r.out.trimmed().toLong());
        return r.ok();
    };
    const auto curl = [&] {
        const ToolResult r = runTool(QStringLiteral("curl"),
            {QStringLiteral("-sS"), QStringLiteral("smtp://127.0.0.1:%1").arg(server.port()),
                QStringLiteral("--mail-from"), QStringLiteral("backup@example.test"),
                QStringLiteral("--mail-rcpt"), QStringLiteral("ann@example.test"),
                QStringLiteral("-T"), message},
            {}, {}, 600000);
        return r.ok();
    };
    long pythonPeak = 0;
    const auto python = [&] {
        const ToolResult r = runTool(smtpPython(),
            {QStringLiteral("-c"), QString::fromUtf8(pythonSender), QString::number(server.port()),
                file},
            {}, {}, 600000);
        if (r.ok())
            pythonPeak = std::max(pythonPeak, r.out.trimmed().toLong());
        return r.ok();
    };
    const bench::Paired byCurl = bench::RunPaired(rounds, ours, curl, {}, false);
    const bench::Paired byPython = bench::RunPaired(rounds, ours, python, {}, false);
    const int sent = int(byCurl.ratios.size() + byPython.ratios.size()) * 2;
    if (server.messageCount() != sent || byCurl.failed || byPython.failed) {
        std::fprintf(stderr, "the server holds %d messages, not %d\n", server.messageCount(), sent);
        return 1;
    }
    std::printf(
        "Mail with a %lld MiB attachment to aiosmtpd on 127.0.0.1, whole processes:\n", mib);
    bench::PrintPaired(QStringLiteral("TmMailer (build and send)"),
        QStringLiteral("curl, same message"), byCurl, 1.0);
    bench::PrintPaired(QStringLiteral("TmMailer (build and send)"),
        QStringLiteral("Python email + smtplib"), byPython, 1.0);
    std::printf(
        "peak memory ours: %ld MiB, Python: %ld MiB; attachment %lld MiB, goal < %lld MiB: %s\n",
        ourPeak / 1024, pythonPeak / 1024, mib, 2 * mib, bench::GoalWord(ourPeak / 1024 < 2 * mib));
    return 0;
}
