// MatchesFilter over one million file names (or the count given as the first argument), with
// mask lists and with regular expressions, against "grep -E -i -c" with the equivalent
// expression over the same names in a file, in the same run. No outside tool does the filter's
// exact job; grep is the nearest: it reads the file itself and includes its start-up, we get
// the names from memory. Both counts are printed, and a difference is marked, so that a speed
// bought with a wrong result shows. The goal is a ratio of at most 1.0 in every row. Each side
// is timed by the wall clock and by the processor time it used (grep's through the usage of
// waited-for children), best of the rounds; the second figure holds steady on a busy machine.

#include "common/TextFilter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int Rounds = 7;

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
    double wall = 1e9;  // seconds, best of the rounds
    double cpu = 1e9;
    int count = -1;
};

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

// Best times of Rounds, and the count of passing names.
Timing oursBest(const TTextFilter& filter, const QStringList& names)
{
    Timing best;
    for (int r = 0; r < Rounds; ++r) {
        QElapsedTimer timer;
        const double cpu = processCpu();
        timer.start();
        int n = 0;
        for (const QString& name : names)
            n += filter.MatchesFilter(name);
        best.wall = std::min(best.wall, timer.nsecsElapsed() / 1e9);
        best.cpu = std::min(best.cpu, processCpu() - cpu);
        best.count = n;
    }
    return best;
}

Timing grepBest(const QString& pattern, const QString& file)
{
    Timing best;
    for (int r = 0; r < Rounds; ++r) {
        QProcess grep;
        QElapsedTimer timer;
        const double cpu = childrenCpu();
        timer.start();
        grep.start(QStringLiteral("grep"),
            {QStringLiteral("-E"), QStringLiteral("-i"), QStringLiteral("-c"), pattern, file});
        if (!grep.waitForFinished(60000))
            return {};
        best.wall = std::min(best.wall, timer.nsecsElapsed() / 1e9);
        best.cpu = std::min(best.cpu, childrenCpu() - cpu);
        best.count = grep.readAllStandardOutput().trimmed().toInt();
    }
    return best;
}

} // namespace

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
        {"regex with non-ASCII letters", true, QStringLiteral("straße|файл"), QStringLiteral("straße|файл")},
    };

    std::printf("%d names; best of %d rounds\n", count, Rounds);
    std::printf("%-42s %8s %8s %8s %8s %8s %8s %6s %6s\n", "case", "ours", "ours cpu", "passed",
        "grep", "grep cpu", "counted", "ratio", "cpu");
    std::printf("%-42s %8s %8s %8s %8s %8s %8s %6s %6s\n", "", "[ms]", "[ms]", "", "[ms]", "[ms]",
        "", "wall", "ratio");
    int differences = 0;
    for (const Case& c : cases) {
        TTextFilter filter(true, true);
        filter.SetRegular(c.regular);
        filter.SetFilter(c.filter);
        filter.SetMode(fmInclude);
        const Timing ours = oursBest(filter, names);
        const Timing grep = grepBest(c.grepPattern, file);
        std::printf("%-42s %8.1f %8.1f %8d %8.1f %8.1f %8d %6.2f %6.2f%s\n", c.title,
            ours.wall * 1e3, ours.cpu * 1e3, ours.count, grep.wall * 1e3, grep.cpu * 1e3,
            grep.count, grep.wall > 0 ? ours.wall / grep.wall : 0.0,
            grep.cpu > 0 ? ours.cpu / grep.cpu : 0.0,
            ours.count == grep.count ? "" : "  COUNTS DIFFER");
        differences += ours.count != grep.count;
    }
    return differences == 0 ? 0 : 1;
}
