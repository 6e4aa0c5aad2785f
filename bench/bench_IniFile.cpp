// Load, 10,000 lookups and save of an INI file with 10,000 keys: ours against Python's
// configparser on the same file in the same run. Each side reads its own copy and writes it
// back to disk with fsync (ours atomically through a temporary file, configparser in place).

#include "common/IniFileUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Sections = 100;
constexpr int KeysPerSection = 100;
constexpr int Lookups = 10000;
constexpr int Rounds = 15;

QString keyOf(int i)
{
    return QStringLiteral("Key%1").arg(i % KeysPerSection);
}

QString sectionOf(int i)
{
    return QStringLiteral("Section%1").arg(i / KeysPerSection);
}

// The i-th lookup, spread over the file.
int lookupIndex(int i)
{
    return int((quint64(i) * 7919u) % (Sections * KeysPerSection));
}

// The names looked up, made before the clock starts (in both runs).
QStringList sections, keys;

struct Times {
    double readAndLookups;
    double total;
};

Times oursOnce(const QString& source, const QString& target)
{
    QFile::remove(target);
    QFile::copy(source, target);
    QElapsedTimer timer;
    timer.start();
    TMemIniFile ini(target);
    qsizetype total = 0;
    for (int i = 0; i < Lookups; ++i)
        total += ini.ReadString(sections[i], keys[i], QString()).size();
    ini.WriteString(QStringLiteral("Section0"), QStringLiteral("Key0"), QString::number(total));
    const double readAndLookups = timer.nsecsElapsed() / 1e9;
    ini.UpdateFile();
    return {readAndLookups, timer.nsecsElapsed() / 1e9};
}

const char* const PythonScript = R"(
import configparser, os, shutil, sys, time
source, target, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
best = bestm = None
names = [('Section%d' % (k // 100), 'Key%d' % (k % 100)) for k in ((i * 7919) % 10000 for i in range(10000))]
for r in range(rounds):
    shutil.copyfile(source, target)
    t = time.perf_counter()
    c = configparser.ConfigParser(interpolation=None, strict=False)
    with open(target, encoding='utf-16') as f:
        c.read_file(f)
    total = 0
    for s, k in names:
        total += len(c.get(s, k))
    c.set('Section0', 'Key0', str(total))
    m = time.perf_counter() - t
    with open(target, 'w', encoding='utf-16') as f:
        c.write(f)
        f.flush()
        os.fsync(f.fileno())
    e = time.perf_counter() - t
    best = e if best is None else min(best, e)
    bestm = m if bestm is None else min(bestm, m)
print(bestm, best)
)";

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("bench.ini"));
    {
        TMemIniFile ini(source);
        for (int i = 0; i < Sections * KeysPerSection; ++i)
            ini.WriteString(sectionOf(i), keyOf(i),
                            QStringLiteral("C:\\Backup\\Folder %1\\Sub folder\\file.dat").arg(i));
        ini.UpdateFile();
    }

    for (int i = 0; i < Lookups; ++i) {
        sections.append(sectionOf(lookupIndex(i)));
        keys.append(keyOf(lookupIndex(i)));
    }
    double bestOurs = 1e9, bestOursRead = 1e9;
    for (int r = 0; r < Rounds; ++r) {
        const Times t = oursOnce(source, dir.filePath(QStringLiteral("ours.ini")));
        bestOurs = std::min(bestOurs, t.total);
        bestOursRead = std::min(bestOursRead, t.readAndLookups);
    }

    QProcess python;
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                    ? QStringLiteral("/usr/bin/python3")
                                    : QStringLiteral("python3");
    python.start(interpreter, {QStringLiteral("-c"), QString::fromUtf8(PythonScript), source,
                               dir.filePath(QStringLiteral("python.ini")),
                               QString::number(Rounds)});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::fprintf(stderr, "configparser run failed: %s\n",
                     python.readAllStandardError().constData());
        return 1;
    }
    const QStringList figures =
        QString::fromUtf8(python.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    bool ok1 = false, ok2 = false;
    const double bestPythonRead = figures.value(0).toDouble(&ok1);
    const double bestPython = figures.value(1).toDouble(&ok2);
    if (!ok1 || !ok2)
        return 1;

    std::printf("INI file with %d keys: load, %d lookups, save (best of %d)\n",
                Sections * KeysPerSection, Lookups, Rounds);
    std::printf("                        load+lookups   whole run\n");
    std::printf("  TMemIniFile:          %8.2f ms  %8.2f ms\n", bestOursRead * 1000, bestOurs * 1000);
    std::printf("  Python configparser:  %8.2f ms  %8.2f ms\n", bestPythonRead * 1000,
                bestPython * 1000);
    std::printf("  ratio (configparser / ours): %.1fx load+lookups, %.1fx whole run\n",
                bestPythonRead / bestOursRead, bestPython / bestOurs);
    return 0;
}
