// Unstow's restore run (the window's Restore button, offscreen, one worker per file) against
// the outside tools on the same data, warm cache, best of N rounds:
//   - 10,000 gzip files of 1 KiB each, selected in the window and restored, against cp -a of
//     the same tree and gzip -dc of the same files;
//   - one large .gz file (1 GiB of text-like data by default) against gzip -dc into a file.
// No side syncs its output; dirty pages are written back before each round, untimed.
//
//   Unstow [--files N] [--size MiB] [--rounds N] [--folder PATH] [--only small|large]

#include "apps/unstow/RestoreMain.h"
#include "common/InitProg.h"
#include "common/MessageService.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTreeView>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

using bench::Best;
using bench::Shell;

// Answers every box at once, so that the summary does not wait for anyone.
class QuietMessages : public IMessageService {
public:
    TModalResult ShowMessage(TMsgDlgType, const QString&, const QString& Text, TMsgDlgButtons,
        TMsgDlgBtn DefaultButton) override
    {
        Last = Text;
        return ModalResultOf(DefaultButton);
    }
    QString Last;
};

// One restore run of every file in Source to Target through the window.
bool RestoreThroughWindow(const QString& Source, const QString& Target, QuietMessages& Messages,
    int Expected)
{
    TMainForm form({QStringLiteral("-path:") + Source});
    form.show();
    form.cbTarget->setEditText(Target);
    form.GzUnPackCB->setChecked(true);
    form.rbOverwriteAll->setChecked(true);
    form.rbFiles->setChecked(true);
    form.lvShellFiles->selectAll();
    form.btRestore->click();
    form.close();
    const QString want = RestoreCountText(Expected, Expected);
    if (Messages.Last != want) {
        std::fprintf(stderr, "restore run: %s\n", qPrintable(Messages.Last));
        return false;
    }
    return true;
}

void Report(const char* ours, double a, const char* theirs, double b)
{
    std::printf("%-34s %8.3f s\n%-34s %8.3f s\nratio %.2f\n\n", ours, a, theirs, b, a / b);
}

}  // namespace

int main(int argc, char** argv)
{
    // The window runs offscreen and keeps its settings in a private folder, never the user's.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/unstow-bench-home-XXXXXX"));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("SORVANE_REGISTRY_USER", (home.path() + QStringLiteral("/reg/user")).toUtf8());
    qputenv("SORVANE_REGISTRY_MACHINE", (home.path() + QStringLiteral("/reg/machine")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    SetProgramIdentity(QStringLiteral("Unstow"), argc, argv);
    QApplication app(argc, argv);
    QuietMessages messages;
    SetMessageService(&messages);

    int files = 10000;
    qint64 sizeMiB = 1024;
    int rounds = 3;
    QString folder;
    QString only;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--size"))
            sizeMiB = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--folder"))
            folder = args[i + 1];
        else if (args[i] == QLatin1String("--only"))
            only = args[i + 1];
    }
    QTemporaryDir dir((folder.isEmpty() ? QDir::tempPath() : folder)
        + QStringLiteral("/unstow-bench-XXXXXX"));
    const QString out = dir.filePath(QStringLiteral("out"));

    if (only.isEmpty() || only == QLatin1String("small")) {
        const QString src = dir.filePath(QStringLiteral("small"));
        QDir().mkpath(src);
        // 1 KiB of text-like bytes per file, compressed by gzip itself (with name and time).
        if (!Shell(QStringLiteral("cd %1 && python3 -c \"import random\n"
                                  "r=random.Random(5)\n"
                                  "for i in range(%2):\n"
                                  "  open('f%05d.txt'%i,'wb').write(bytes(r.choice(b'abcdefgh "
                                  "\\n') for _ in range(1024)))\" && gzip -N -1 *.txt")
                       .arg(src)
                       .arg(files))) {
            std::fprintf(stderr, "cannot make the small files\n");
            return 1;
        }
        auto clear = [&] { QDir(out).removeRecursively(); QDir().mkpath(out); };
        const double ours = Best(rounds, clear,
            [&] { return RestoreThroughWindow(src, out, messages, files); });
        const double cp = Best(rounds, [&] { QDir(out).removeRecursively(); },
            [&] { return Shell(QStringLiteral("cp -a %1 %2").arg(src, out)); });
        const double gz = Best(rounds, clear, [&] {
            return Shell(QStringLiteral("cd %1 && for f in *.gz; do gzip -dc \"$f\" > %2/\"${f%.gz}\"; done")
                             .arg(src, out));
        });
        const double gzOne = Best(rounds, clear, [&] {
            return Shell(QStringLiteral("cd %1 && gzip -dc *.gz > %2/all").arg(src, out));
        });
        std::printf("%d files of 1 KiB (.gz)\n", files);
        Report("Unstow restore run", ours, "cp -a (the .gz tree)", cp);
        Report("Unstow restore run", ours, "gzip -dc, one process per file", gz);
        Report("Unstow restore run", ours, "gzip -dc, all in one stream", gzOne);
    }

    if (only.isEmpty() || only == QLatin1String("large")) {
        const QString src = dir.filePath(QStringLiteral("large"));
        QDir().mkpath(src);
        const QString data = src + QStringLiteral("/data.bin");
        if (!Shell(QStringLiteral("python3 -c \"import os,sys,random\n"
                                  "r=random.Random(1);w=[bytes(r.choice(b'abcdefghij klmnop\\n') "
                                  "for _ in range(8)) for _ in range(4096)]\n"
                                  "o=sys.stdout.buffer\n"
                                  "for i in range(%1*64): o.write(b''.join(r.choice(w) for _ in "
                                  "range(1024))+os.urandom(8192))\" > %2 && gzip -N -6 %2")
                       .arg(sizeMiB)
                       .arg(data))) {
            std::fprintf(stderr, "cannot make the large file\n");
            return 1;
        }
        auto clear = [&] { QDir(out).removeRecursively(); QDir().mkpath(out); };
        const double ours = Best(rounds, clear,
            [&] { return RestoreThroughWindow(src, out, messages, 1); });
        const double gz = Best(rounds, clear, [&] {
            return Shell(QStringLiteral("gzip -dc %1.gz > %2/data.bin").arg(data, out));
        });
        std::printf("one .gz file of %lld MiB\n", sizeMiB);
        Report("Unstow restore run", ours, "gzip -dc", gz);
    }
    SetMessageService(nullptr);
    return 0;
}
