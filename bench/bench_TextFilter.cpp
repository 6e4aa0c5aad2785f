// MatchesFilter over 100,000 file names, with a mask list and with a regular expression,
// against "grep -E -i -c" with the equivalent expression over the same names in a file, in the
// same run. No outside tool does the filter's exact job; grep is the nearest: it reads the file
// itself and includes its start-up, we get the names from memory. Both counts are printed so a
// difference in the results shows.

#include "engine/TextFilter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Names = 100000;
constexpr int Rounds = 7;

QStringList makeNames()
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

// Best wall time of Rounds, and the count of passing names.
std::pair<double, int> oursBest(const TTextFilter& filter, const QStringList& names)
{
    double best = 1e9;
    int count = 0;
    for (int r = 0; r < Rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        int n = 0;
        for (const QString& name : names)
            n += filter.MatchesFilter(name);
        best = std::min(best, timer.nsecsElapsed() / 1e9);
        count = n;
    }
    return {best, count};
}

std::pair<double, int> grepBest(const QString& pattern, const QString& file)
{
    double best = 1e9;
    int count = -1;
    for (int r = 0; r < Rounds; ++r) {
        QProcess grep;
        QElapsedTimer timer;
        timer.start();
        grep.start(QStringLiteral("grep"),
            {QStringLiteral("-E"), QStringLiteral("-i"), QStringLiteral("-c"), pattern, file});
        if (!grep.waitForFinished(60000))
            return {-1, -1};
        best = std::min(best, timer.nsecsElapsed() / 1e9);
        count = grep.readAllStandardOutput().trimmed().toInt();
    }
    return {best, count};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("LC_ALL", "C.UTF-8");
    const QStringList names = makeNames();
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
        {"regex with non-ASCII letters", true, QStringLiteral("straße|файл"), QStringLiteral("straße|файл")},
    };

    std::printf("%d names; best of %d rounds\n", Names, Rounds);
    std::printf("%-44s %10s %8s %10s %8s %7s\n", "case", "ours [ms]", "passed", "grep [ms]",
        "counted", "ratio");
    for (const Case& c : cases) {
        TTextFilter filter(true, true);
        filter.SetRegular(c.regular);
        filter.SetFilter(c.filter);
        filter.SetMode(fmInclude);
        const auto [ours, passed] = oursBest(filter, names);
        const auto [grep, counted] = grepBest(c.grepPattern, file);
        std::printf("%-44s %10.2f %8d %10.2f %8d %7.2f\n", c.title, ours * 1e3, passed,
            grep * 1e3, counted, grep > 0 ? ours / grep : 0.0);
    }
    return 0;
}
