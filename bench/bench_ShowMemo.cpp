// Opening a 100 MiB Windows-1252 log in the text viewer until its last line is on screen,
// against iconv decoding the same log to UTF-8, in paired rounds that alternate the two sides
// (goal: under 3 x iconv, as a whole process and from inside it). Each viewer round runs in a
// child process of its own, so that its peak resident memory is the viewer's alone (goal:
// under 4 x the file); the children inherit the private home and offscreen platform of the
// parent.
//
//     build/bench/ShowMemo [--file LOG] [--rounds N]

#include "bench/BenchSupport.h"
#include "dialogs/ShowMemo.h"
#include "tests/support/Controls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr qint64 LogSize = qint64(100) * 1024 * 1024;

// A backup log: time stamps, paths with umlauts (single bytes in Windows-1252), counts.
void writeLog(const QString& Path)
{
    static const char* const words[] = {"Kopiere", "Datei",
        "C:\\Benutzer\\J\xF6rg\\Dokumente\\Ber\xE4tung", "Fehler", "OK",
        "gepr\xFC"
        "ft",
        "\xFC"
        "bersprungen",
        "Sicherung", "Ordner",
        "/home/anna/Bilder/Gr\xFC\xDF"
        "e",
        "12.345 Bytes", "\x84zitiert\x93", "Zeit: 00:01:12"};
    QRandomGenerator random(42);
    QFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QByteArray block;
    qint64 written = 0;
    int line = 0;
    while (written < LogSize) {
        block.clear();
        while (block.size() < 1 << 20) {
            block += "2026-12-12 18:";
            block += QByteArray::number(10 + line % 50);
            block += ' ';
            const int count = 3 + int(random.bounded(12));
            for (int i = 0; i < count; ++i) {
                block += words[random.bounded(int(std::size(words)))];
                block += ' ';
            }
            block += '\n';
            ++line;
        }
        file.write(block);
        written += block.size();
    }
}

long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child: shows the log at its end and reports milliseconds and peak memory.
int loadOnce(const QString& Path)
{
    QElapsedTimer timer;
    timer.start();
    TPrinterSettings printer;
    InitPrinterSettings(printer);
    ShowTextFile(QStringLiteral("Log"), Path, std::nullopt, stModeless,
        {sbOpen, sbSearch, sbCodepage}, printer, true);
    TShowTextDialog* viewer = TextViewer();
    if (!viewer)
        return 1;
    TMemoView& memo = sorvane::test::Control<TMemoView>(*viewer, "Memo");
    // Shown: the window is up and its view paints the last line.
    while (
        !viewer->isVisible() || memo.FirstVisibleLine() + memo.VisibleLines() < memo.LineCount()) {
        QApplication::processEvents();
        if (timer.elapsed() > 600000)
            return 1;
    }
    memo.viewport()->repaint();
    const qint64 ms = timer.elapsed();
    std::printf("%lld %ld %d\n", static_cast<long long>(ms), peakRssKiB(), memo.LineCount());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--load") == 0) {
        QApplication app(argc, argv);
        return loadOnce(QString::fromLocal8Bit(argv[2]));
    }
    bench::PrivateHome home;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int rounds = 5;
    QString log;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--file"))
            log = args.at(i + 1);
        if (args.at(i) == QLatin1String("--rounds"))
            rounds = qMax(args.at(i + 1).toInt(), 1);
    }
    QTemporaryDir dir;
    if (log.isEmpty()) {
        log = dir.filePath(QStringLiteral("backup.log"));
        writeLog(log);
    }
    const qint64 size = QFileInfo(log).size();
    std::printf("log: %s, %lld bytes\n", qPrintable(log), static_cast<long long>(size));

    std::vector<double> viewerInside, viewerRss;
    int round = 0;
    const auto viewer = [&]() -> double {
        QElapsedTimer timer;
        timer.start();
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--load"), log});
        child.waitForFinished(-1);
        const double seconds = timer.nsecsElapsed() / 1e9;
        const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
        if (child.exitCode() != 0 || parts.size() != 3) {
            std::fprintf(
                stderr, "viewer run failed: %s\n", child.readAllStandardError().constData());
            return -1;
        }
        viewerInside.push_back(parts.at(0).toDouble() / 1e3);
        viewerRss.push_back(parts.at(1).toDouble() * 1024);
        std::printf("round %d: viewer %.0f ms (%.0f ms inside), peak RSS %.0f MiB, %s lines\n",
            ++round, seconds * 1e3, viewerInside.back() * 1e3, viewerRss.back() / 1048576.0,
            parts.at(2).constData());
        return seconds;
    };
    const auto iconv = [&]() -> double {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral("iconv"),
            {QStringLiteral("-f"), QStringLiteral("CP1252"), QStringLiteral("-t"),
                QStringLiteral("UTF-8"), log});
        process.waitForFinished(-1);
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (process.exitCode() != 0) {
            std::fprintf(stderr, "iconv failed\n");
            return -1;
        }
        return seconds;
    };
    const bench::Paired whole = bench::RunPairedTimes(rounds, viewer, iconv);
    bench::PrintPaired(
        QStringLiteral("viewer, whole process"), QStringLiteral("iconv"), whole, 3.0);
    bench::PrintPaired(QStringLiteral("viewer, inside its process"), QStringLiteral("iconv"),
        bench::PairedOf(viewerInside, whole.theirs), 3.0);
    const double rss = bench::Median(viewerRss);
    std::printf("viewer peak RSS %.0f MiB (median; min %.0f, max %.0f): %.2f x the file size, goal "
                "< 4: %s\n",
        rss / 1048576.0, bench::Smallest(viewerRss) / 1048576.0,
        bench::Largest(viewerRss) / 1048576.0, rss / double(size),
        bench::GoalWord(!viewerRss.empty() && rss < 4.0 * double(size)));
    return whole.failed ? 1 : 0;
}
