// The unattended device backup (gadgetsave TASK -force -close, its own process, no display)
// of a folder device against `cp -a` and `rsync -a` of the same folder: 10,000 small files,
// then one file of 1 GiB. Plain copies, so that the three do the same job. Each comparison
// runs in paired rounds that alternate the two sides. Goals: the small files at most 1.5 x
// rsync -a, the big file at most 1.1 x cp -a.
//
// It also times what every run costs whatever it copies: a run that copies one small file, and
// the floor beneath it, a program linked with the suite's libraries that only creates its core
// application, as the unattended run does (it makes no window), and ends; the two paired, no
// goal. Against the copy of one big file, that cost is the ratio's excess.
//
//   build/bench/Gadgetsave [work folder] [rounds]   (default: a temporary folder, 5)

#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Started with this argument, the benchmark is the empty program of the floor.
constexpr char EmptyProgramArgument[] = "--empty-qt-program";

bool WriteText(const QString& Path, const QByteArray& Text)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Text) == Text.size();
}

// A folder device named Name under Root with one storage "Store".
QString MakeDevice(const QString& Root, const QString& Name)
{
    const QString device = Root + QLatin1Char('/') + Name;
    WriteText(
        device + QStringLiteral("/device.ini"), "[Device]\nFriendlyName=" + Name.toUtf8() + "\n");
    QDir().mkpath(device + QStringLiteral("/Store"));
    return device;
}

QString WriteTask(
    const QString& Folder, const QString& Name, const QString& Device, const QString& Destination)
{
    const QString task = Folder + QLatin1Char('/') + Name + QStringLiteral(".gvj");
    WriteText(task,
        "[Config]\nDeviceName=" + Device.toUtf8() + "\nDestination=" + Destination.toUtf8()
            + "\nOverwrite=1\nDirCount=1\n[Directories]\nDir00=Store\n");
    return task;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], EmptyProgramArgument) == 0) {
        QCoreApplication app(argc, argv);
        return 0;
    }
    QCoreApplication app(argc, argv);
    const QString program =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/gadgetsave");
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "gadgetsave not found at %s\n", qPrintable(program));
        return 1;
    }
    const bool haveRsync = !QStandardPaths::findExecutable(QStringLiteral("rsync")).isEmpty();
    std::unique_ptr<QTemporaryDir> temp;
    QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5;
    if (work.isEmpty()) {
        temp = std::make_unique<QTemporaryDir>();
        work = temp->path();
    }
    const QString devices = work + QStringLiteral("/devices");
    const QString out = work + QStringLiteral("/out");
    const QString home = work + QStringLiteral("/home");
    QDir().mkpath(home);

    // 10,000 small files in 100 folders, and one of 1 GiB.
    const QString small = MakeDevice(devices, QStringLiteral("Small"));
    QRandomGenerator random(42);
    for (int i = 0; i < 10000; ++i) {
        QByteArray data(512 + int(random.bounded(3584)), Qt::Uninitialized);
        for (char& c : data)
            c = char(random.bounded(256));
        WriteText(small + QStringLiteral("/Store/d%1/f%2.dat").arg(i % 100).arg(i), data);
    }
    const QString big = MakeDevice(devices, QStringLiteral("Big"));
    if (!bench::Shell(
            QStringLiteral("head -c 1073741824 /dev/urandom > '%1/Store/big.bin'").arg(big))) {
        std::fprintf(stderr, "cannot make the 1 GiB file\n");
        return 1;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    const QString tiny = MakeDevice(devices, QStringLiteral("Tiny"));
    WriteText(tiny + QStringLiteral("/Store/a.txt"), "abc");
    env.insert(QStringLiteral("GADGETSAVE_DEVICES"),
        QStringList {small, big, tiny}.join(QLatin1Char(':')));

    auto clear = [&] { QDir(out).removeRecursively(); };
    auto run = [](const QString& Program, const QStringList& Args, const QProcessEnvironment& Env) {
        QProcess p;
        p.setProcessEnvironment(Env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(Program, Args);
        return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    auto gadgetsave = [&](const QString& Task) {
        return run(program, {Task, QStringLiteral("-force"), QStringLiteral("-close")}, env);
    };
    const QString smallTask =
        WriteTask(work, QStringLiteral("small"), QStringLiteral("Small"), out);
    const QString bigTask = WriteTask(work, QStringLiteral("big"), QStringLiteral("Big"), out);
    const QString tinyTask = WriteTask(work, QStringLiteral("tiny"), QStringLiteral("Tiny"), out);

    struct Case {
        const char* name;
        QString device;
        QString task;
        double limitRsync;
        double limitCp;
    };
    const Case cases[] = {{"10,000 small files", small, smallTask, 1.5, 0},
        {"one file of 1 GiB", big, bigTask, 0, 1.1}};
    int failed = 0;
    double bigCp = 0;
    for (const Case& c : cases) {
        auto copyWith = [&](const QString& Tool) {
            return [&, Tool] {
                QDir().mkpath(out);
                return bench::Shell(
                    QStringLiteral("%1 -a '%2/Store' '%3/'").arg(Tool, c.device, out));
            };
        };
        const auto ours = [&] { return gadgetsave(c.task); };
        const QString what = QStringLiteral("gadgetsave, %1").arg(QLatin1String(c.name));
        const bench::Paired byCp =
            bench::RunPaired(rounds, ours, copyWith(QStringLiteral("cp")), clear);
        bench::PrintPaired(what, QStringLiteral("cp -a"), byCp, c.limitCp);
        failed += byCp.failed;
        if (c.limitCp > 0)
            bigCp = bench::Median(byCp.theirs);
        if (haveRsync) {
            const bench::Paired byRsync =
                bench::RunPaired(rounds, ours, copyWith(QStringLiteral("rsync")), clear);
            bench::PrintPaired(what, QStringLiteral("rsync -a"), byRsync, c.limitRsync);
            failed += byRsync.failed;
        }
        clear();
    }

    const QString self = QCoreApplication::applicationFilePath();
    const bench::Paired cost = bench::RunPaired(
        20, [&] { return gadgetsave(tinyTask); },
        [&] { return run(self, {QString::fromLatin1(EmptyProgramArgument)}, env); }, clear);
    clear();
    bench::PrintPaired(QStringLiteral("cost of every run: gadgetsave copying one file of 3 bytes"),
        QStringLiteral("an empty Qt core program linked with the suite's libraries"), cost, 0);
    if (cost.failed)
        ++failed;
    else if (bigCp > 0)
        std::printf("  the empty program is %.0f %% of cp -a of the big file\n",
            100 * bench::Median(cost.theirs) / bigCp);
    if (!haveRsync)
        std::printf("rsync is not installed: no figure for it\n");
    return failed ? 1 : 0;
}
