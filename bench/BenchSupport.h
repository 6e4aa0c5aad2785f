#pragma once
// What every benchmark does around its rounds: run a command through the shell, and keep the
// fastest of several rounds, each timed after the write-back of the one before.

#include "common/MessageService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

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

}  // namespace bench
