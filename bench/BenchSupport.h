#pragma once
// What every benchmark does around its rounds: run a command through the shell, time the two
// sides of a comparison in paired, alternating rounds and report the median ratio with its
// spread against the row's goal. Best and RunInterleaved (the fastest of several rounds) are
// left for the benchmarks of the restore runs until they pair their rounds too.

#include "common/MessageService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace bench {

inline bool Shell(const QString& command)
{
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command}) == 0;
}

// Seconds of the fastest of Rounds runs of Job, each after Prepare and a sync (outside the
// time); -1 when a run fails.
inline double Best(
    int rounds, const std::function<void()>& prepare, const std::function<bool()>& job)
{
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        prepare();
        Shell(QStringLiteral("sync"));
        QElapsedTimer timer;
        timer.start();
        if (!job())
            return -1;
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

inline double Best(int rounds, const std::function<bool()>& job)
{
    return Best(
        rounds, [] {}, job);
}

// The same, for a benchmark that cannot go on without the figure: a failed run names What
// and ends the program.
inline double BestOrExit(const char* what, int rounds, const std::function<bool()>& job)
{
    const double seconds = Best(rounds, job);
    if (seconds < 0) {
        std::fprintf(stderr, "%s failed\n", what);
        std::exit(1);
    }
    return seconds;
}

// --- Paired rounds ---

// On a shared machine single runs swing (the same copy measured 1.41 and 0.89 in one run), and
// the fastest round of each side may come from different moments. So each round runs both
// sides back to back, the one that goes first alternating, and gives one ratio; a row reports
// the median of those ratios with the smallest and the largest.
struct Paired {
    std::vector<double> ours, theirs, ratios;  // seconds, one per round
    bool failed = false;
};

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double Smallest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

inline double Largest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Seconds of one run of Job after Prepare and (with Sync) a sync, both outside the time; -1
// when the run fails.
inline double TimeOnce(
    const std::function<bool()>& job, const std::function<void()>& prepare, bool sync)
{
    if (prepare)
        prepare();
    if (sync)
        Shell(QStringLiteral("sync"));
    QElapsedTimer timer;
    timer.start();
    if (!job())
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// Rounds pairs of two sides that give their own seconds (-1 when they failed), alternating
// which goes first; for a side timed inside its process, or one whose preparation differs.
// A failed run ends the rounds.
inline Paired RunPairedTimes(
    int rounds, const std::function<double()>& ours, const std::function<double()>& theirs)
{
    Paired result;
    for (int round = 0; round < rounds; ++round) {
        double a = 0;
        double b = 0;
        if (round % 2 == 0) {
            a = ours();
            b = a < 0 ? -1 : theirs();
        } else {
            b = theirs();
            a = b < 0 ? -1 : ours();
        }
        if (a < 0 || b < 0) {
            result.failed = true;
            break;
        }
        result.ours.push_back(a);
        result.theirs.push_back(b);
        result.ratios.push_back(b > 0 ? a / b : 0);
    }
    return result;
}

// A second figure of the same rounds (a part of each run), paired round by round.
inline Paired PairedOf(const std::vector<double>& ours, const std::vector<double>& theirs)
{
    Paired result;
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        result.ours.push_back(ours[i]);
        result.theirs.push_back(theirs[i]);
        result.ratios.push_back(theirs[i] > 0 ? ours[i] / theirs[i] : 0);
    }
    result.failed = result.ratios.empty();
    return result;
}

// Rounds pairs of Ours and Theirs, alternating which goes first; Prepare runs before every
// run, outside the time (a sync too with Sync), and AfterOurs after each of ours (a check of
// its result, untimed). A failed run ends the rounds.
inline Paired RunPaired(int rounds, const std::function<bool()>& ours,
    const std::function<bool()>& theirs, const std::function<void()>& prepare = {},
    bool sync = true, const std::function<void()>& afterOurs = {})
{
    return RunPairedTimes(
        rounds,
        [&] {
            const double seconds = TimeOnce(ours, prepare, sync);
            if (afterOurs)
                afterOurs();
            return seconds;
        },
        [&] { return TimeOnce(theirs, prepare, sync); });
}

inline const char* GoalWord(bool met)
{
    return met ? "goal met" : "goal missed";
}

// One row of a comparison: the medians of both sides, the median ratio with min and max, and
// whether it is at most Goal (a Goal of 0: the row's goal is stated in seconds elsewhere and
// the anchor only shows where the figure stands). Answers whether the goal was met.
inline bool PrintPaired(const QString& what, const QString& anchor, const Paired& r, double goal)
{
    if (r.failed || r.ratios.empty()) {
        std::printf("%s vs %s: a run failed%s\n", qPrintable(what), qPrintable(anchor),
            goal > 0 ? "; goal missed" : "");
        return false;
    }
    const double ratio = Median(r.ratios);
    const bool met = ratio <= goal;
    std::printf("%s: %.4g s; %s: %.4g s (medians)\n  ratio %.2f (min %.2f, max %.2f, %zu paired "
                "rounds)",
        qPrintable(what), Median(r.ours), qPrintable(anchor), Median(r.theirs), ratio,
        Smallest(r.ratios), Largest(r.ratios), r.ratios.size());
    if (goal > 0)
        std::printf(", goal <= %.2f: %s", goal, GoalWord(met));
    std::printf("\n");
    std::fflush(stdout);
    return met;
}

// A row with a goal in seconds instead of a ratio: the median of Seconds with min and max.
inline bool PrintSeconds(const QString& what, const std::vector<double>& seconds, double goal)
{
    const double median = Median(seconds);
    const bool met = !seconds.empty() && median <= goal;
    std::printf("%s: %.4g s (median; min %.4g, max %.4g, %zu rounds), goal <= %.3g s: %s\n",
        qPrintable(what), median, Smallest(seconds), Largest(seconds), seconds.size(), goal,
        GoalWord(met));
    std::fflush(stdout);
    return met;
}

// --- Benchmarks that drive a program's window ---

// Made before the QApplication: HOME, the XDG folders and the registry roots point into a
// private temporary folder for the benchmark's life, so that the window neither reads nor
// changes the user's settings; the window runs offscreen unless a platform is chosen.
class PrivateHome {
public:
    PrivateHome() : FHome(QDir::tempPath() + QStringLiteral("/sorvane-bench-home-XXXXXX"))
    {
        const QString home = FHome.path();
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
        qputenv("SORVANE_REGISTRY_USER", (home + QStringLiteral("/reg/user")).toUtf8());
        qputenv("SORVANE_REGISTRY_MACHINE", (home + QStringLiteral("/reg/machine")).toUtf8());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private:
    QTemporaryDir FHome;
};

// Answers every box at once with its default button, so that no run waits for anyone; Last
// keeps the text of the latest box (a run's summary).
class QuietMessages : public IMessageService {
public:
    QuietMessages() { SetMessageService(this); }
    ~QuietMessages() override { SetMessageService(nullptr); }
    QuietMessages(const QuietMessages&) = delete;
    QuietMessages& operator=(const QuietMessages&) = delete;

    TModalResult ShowMessage(TMsgDlgType, const QString&, const QString& Text, TMsgDlgButtons,
        TMsgDlgBtn DefaultButton) override
    {
        Last = Text;
        return ModalResultOf(DefaultButton);
    }
    QString Last;
};

// --- The command line of the benchmarks on files, and rounds interleaved with the tool's ---

// --folder PATH (where the files are made; the temporary folder by default), --rounds N, one
// number of the benchmark's own (--size in MiB, --objects …) and the switches it knows.
struct Options {
    QString folder = QDir::tempPath();
    int rounds = 3;
    qint64 count = 0;
    QStringList switches;  // those of the known switches that were given
    // Further options of the benchmark's own that take a number or a word: set to their
    // defaults before ParseOptions, which puts in those given.
    QMap<QString, qint64> numbers;
    QMap<QString, QString> words;
};

// False for an argument that is not one of these, or a number that is not one.
inline bool ParseOptions(const QStringList& args, const QString& countOption, qint64 countDefault,
    Options& options, const QStringList& knownSwitches = {})
{
    options.count = countDefault;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (arg == countOption && hasValue)
            options.count = args[++i].toLongLong(&ok);
        else if (arg == QLatin1String("--rounds") && hasValue)
            options.rounds = args[++i].toInt(&ok);
        else if (arg == QLatin1String("--folder") && hasValue)
            options.folder = args[++i];
        else if (options.numbers.contains(arg) && hasValue)
            options.numbers[arg] = args[++i].toLongLong(&ok);
        else if (options.words.contains(arg) && hasValue)
            options.words[arg] = args[++i];
        else if (knownSwitches.contains(arg))
            options.switches.append(arg);
        else
            return false;
        if (!ok)
            return false;
    }
    return options.rounds > 0 && options.count > 0
        && std::all_of(
            options.numbers.cbegin(), options.numbers.cend(), [](qint64 n) { return n > 0; });
}

// Writes Size bytes of sample data to Path: xorshift noise, except that the first TextPart
// bytes of every 97 are letters (0: noise only), so that deflate has work of both kinds.
inline bool WriteSampleFile(const QString& path, qint64 size, int textPart)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::vector<char> block(1 << 20);
    quint64 state = 0x9E3779B97F4A7C15ULL;
    for (qint64 done = 0; done < size;) {
        for (size_t i = 0; i < block.size(); ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            block[i] = int(i % 97) < textPart ? char('a' + (i / 7) % 26) : char(state >> 56);
        }
        const qint64 n = std::min<qint64>(qint64(block.size()), size - done);
        if (out.write(block.data(), n) != n)
            return false;
        done += n;
    }
    return out.flush();
}

struct Job {
    QString what;
    std::function<bool()> run;
    double best = 0;  // seconds of the fastest round
    bool failed = false;
    std::function<void()> prepare = {};  // the job's own, before the shared one
    int rounds = 0;  // at most this many rounds (one that costs minutes); 0: every round
};

// Runs the jobs Rounds times, interleaved (a, b, a, b …) so that the load of a shared machine
// and its write-back hit them alike; Prepare runs before each job, outside the time.
inline void RunInterleaved(
    std::vector<Job>& jobs, int rounds, const std::function<void()>& prepare = {})
{
    for (int round = 0; round < rounds; ++round) {
        for (Job& job : jobs) {
            if (job.failed || (job.rounds > 0 && round >= job.rounds))
                continue;
            if (job.prepare)
                job.prepare();
            if (prepare)
                prepare();
            QElapsedTimer timer;
            timer.start();
            job.failed = !job.run();
            const double seconds = timer.nsecsElapsed() / 1e9;
            if (job.best == 0 || seconds < job.best)
                job.best = seconds;
        }
    }
}

}  // namespace bench
