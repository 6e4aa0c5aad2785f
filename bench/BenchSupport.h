#pragma once
// What every benchmark does around its rounds: run a command through the shell, and keep the
// fastest of several rounds, each timed after the write-back of the one before.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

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

}  // namespace bench
