#pragma once
// What every benchmark does around its rounds: run a command through the shell, and keep the
// fastest of several rounds, each timed after the write-back of the one before.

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
inline double Best(int rounds, const std::function<void()>& prepare,
                   const std::function<bool()>& job)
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
    return Best(rounds, [] {}, job);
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
        && std::all_of(options.numbers.cbegin(), options.numbers.cend(), [](qint64 n) { return n > 0; });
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
inline void RunInterleaved(std::vector<Job>& jobs, int rounds, const std::function<void()>& prepare = {})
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
