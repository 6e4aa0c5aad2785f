// MatchesFilter over one million file names (or the count given as the first argument), with
// mask lists and with regular expressions, against "grep -E -i -c" with the equivalent
// expression over the same names in a file, in the same run. No outside tool does the filter's
// exact job; grep is the nearest. We get the names from memory, grep reads them from a file
// and starts a process, which on a virtual machine costs 10 ms and more of its 20 to 60: so
// grep also runs on an empty file beside every run, and the goal (a ratio of at most 1.0 in
// every row) is judged against grep's scan, the difference of the two. The ratio to grep's
// whole run is printed beside it. Both counts are printed, and a difference is marked, so that
// a speed bought with a wrong result shows. The sides alternate in paired rounds, each round
// giving one ratio; a row gives the median with min and max, and the ratio of the processor
// time used (grep's through the usage of waited-for children), which holds steadier on a busy
// machine.

#include "bench/BenchSupport.h"
#include "common/TextFilter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

namespace {

constexpr int Rounds = 15;

QStringList makeNames(int Names)
{
    static const char* const stems[] = {"IMG_", "report-", "Straße ", "notes", "Backup.", "файл",
        "readme", "data_", ".config", "Photo "};
    static const char* const exts[] = {".txt", ".TXT", ".doc", ".jpg", ".JPEG", ".png", ".tmp",
        ".tar.gz", "", ".Docx", ".log", ".bak"};
    QStringList names;
    names.reserve(Names);
    quint32 x = 12345;
    for (int i = 0; i < Names; ++i) {
        x = x * 1103515245u + 12345u;
        const int stem = (x >> 8) % std::size(stems), ext = (x >> 16) % std::size(exts);
        names << QString::fromUtf8(stems[stem]) + QString::number(i % 9973)
                + QString::fromUtf8(exts[ext]);
    }
    return names;
}

struct Case {
    const char* title;
    bool regular;
    QString filter;
    QString grepPattern;
};

struct Timing {
    double wall = 0;  // seconds
    double cpu = 0;
    int count = -1;
};

// Title padded to Width characters: printf's width counts bytes, and some titles are not ASCII.
QByteArray Padded(const char* Title, int Width)
{
    return QString::fromUtf8(Title).leftJustified(Width).toUtf8();
}

double processCpu()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double childrenCpu()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One round of ours, and the count of passing names.
Timing ours(const TTextFilter& filter, const QStringList& names)
{
    Timing t;
    QElapsedTimer timer;
    const double cpu = processCpu();
    timer.start();
    int n = 0;
    for (const QString& name : names)
        n += filter.MatchesFilter(name);
    t.wall = timer.nsecsElapsed() / 1e9;
    t.cpu = processCpu() - cpu;
    t.count = n;
    return t;
}

Timing grep(const QString& pattern, const QString& file)
{
    Timing t;
    QProcess grep;
    QElapsedTimer timer;
    const double cpu = childrenCpu();
    timer.start();
    grep.start(QStringLiteral("grep"),
        {QStringLiteral("-E"), QStringLiteral("-i"), QStringLiteral("-c"), pattern, file});
    if (!grep.waitForFinished(60000))
        return {};
    t.wall = timer.nsecsElapsed() / 1e9;
    t.cpu = childrenCpu() - cpu;
    t.count = grep.readAllStandardOutput().trimmed().toInt();
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("LC_ALL", "C.UTF-8");
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    const QStringList names = makeNames(count);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("names.txt"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        out.write(names.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    const QString empty = dir.filePath(QStringLiteral("empty.txt"));
    if (QFile out(empty); !out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(empty));
        return 1;
    }

    const Case cases[] = {
        {"masks *.txt|*.doc|*.jp*g", false, QStringLiteral("*.txt|*.doc|*.jp*g"),
            QStringLiteral("\\.(txt|doc|jp.*g)$")},
        {"masks with sets [a-m]*.??g|*.tar.gz", false, QStringLiteral("[a-m]*.??g|*.tar.gz"),
            QStringLiteral("^[a-m].*\\...g$|\\.tar\\.gz$")},
        {"regex ^(img|photo)[_ ][0-9]+\\.(jpe?g|png)$", true,
            QStringLiteral("^(img|photo)[_ ][0-9]+\\.(jpe?g|png)$"),
            QStringLiteral("^(img|photo)[_ ][0-9]+\\.(jpe?g|png)$")},
        {"masks all-match +*.txt|!report*", false, QStringLiteral("+*.txt|!report*"),
            QStringLiteral("^([^r]|r[^e]|re[^p]|rep[^o]|repo[^r]|repor[^t]).*\\.txt$")},
        {"masks non-ASCII straße*|файл*", false, QStringLiteral("straße*|файл*"),
            QStringLiteral("^(straße|файл)")},
        {"regex \\.(tmp|bak)$", true, QStringLiteral("\\.(tmp|bak)$"),
            QStringLiteral("\\.(tmp|bak)$")},
        {"regex with non-ASCII letters", true, QStringLiteral("straße|файл"),
            QStringLiteral("straße|файл")},
        {"regex non-ASCII (straße|файл)[0-9]+\\.(txt|doc)$", true,
            QStringLiteral("(straße|файл)[0-9]+\\.(txt|doc)$"),
            QStringLiteral("(straße|файл)[0-9]+\\.(txt|doc)$")},
        {"regex non-ASCII ^файл.*\\.jpe?g$", true, QStringLiteral("^файл.*\\.jpe?g$"),
            QStringLiteral("^файл.*\\.jpe?g$")},
        {"regex report-[0-9]+", true, QStringLiteral("report-[0-9]+"),
            QStringLiteral("report-[0-9]+")},
    };

    std::printf("%d names; %d paired rounds, ours and grep alternating; medians (min-max)\n"
                "grep's start is grep on an empty file, run beside it in each round; its scan is "
                "the difference. The goal is judged against the scan.\n",
        count, Rounds);
    std::printf("%s %7s %7s %7s %7s %7s %17s %17s %6s\n", Padded("case", 50).constData(), "ours",
        "passed", "grep", "start", "counted", "ratio to grep", "ratio to scan", "cpu");
    std::printf("%s %7s %7s %7s %7s %7s %17s %17s %6s\n", Padded("", 50).constData(), "[ms]", "",
        "[ms]", "[ms]", "", "", "", "scan");
    int differences = 0;
    for (const Case& c : cases) {
        TTextFilter filter(true, true);
        filter.SetRegular(c.regular);
        filter.SetFilter(c.filter);
        filter.SetMode(fmInclude);
        std::vector<double> oursWall, grepWall, startWall, toGrep, toScan, cpuToScan;
        int oursCount = -1;
        int grepCount = -1;
        for (int r = 0; r < Rounds; ++r) {
            Timing a, b, e;
            if (r % 2 == 0) {
                a = ours(filter, names);
                b = grep(c.grepPattern, file);
                e = grep(c.grepPattern, empty);
            } else {
                e = grep(c.grepPattern, empty);
                b = grep(c.grepPattern, file);
                a = ours(filter, names);
            }
            if (b.count < 0 || b.wall <= 0 || e.count < 0)
                continue;
            oursWall.push_back(a.wall);
            grepWall.push_back(b.wall);
            startWall.push_back(e.wall);
            toGrep.push_back(a.wall / b.wall);
            if (b.wall > e.wall)
                toScan.push_back(a.wall / (b.wall - e.wall));
            if (b.cpu > e.cpu)
                cpuToScan.push_back(a.cpu / (b.cpu - e.cpu));
            oursCount = a.count;
            grepCount = b.count;
        }
        const auto spread = [](const std::vector<double>& ratios) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", bench::Median(ratios),
                bench::Smallest(ratios), bench::Largest(ratios));
            return QByteArray(text);
        };
        const double ratio = bench::Median(toScan);
        std::printf("%s %7.1f %7d %7.1f %7.1f %7d %17s %17s %6.2f  %s%s\n",
            Padded(c.title, 50).constData(), bench::Median(oursWall) * 1e3, oursCount,
            bench::Median(grepWall) * 1e3, bench::Median(startWall) * 1e3, grepCount,
            spread(toGrep).constData(), spread(toScan).constData(), bench::Median(cpuToScan),
            bench::GoalWord(!toScan.empty() && ratio <= 1.0),
            oursCount == grepCount ? "" : "  COUNTS DIFFER");
        std::fflush(stdout);
        differences += oursCount != grepCount;
    }
    return differences == 0 ? 0 : 1;
}
