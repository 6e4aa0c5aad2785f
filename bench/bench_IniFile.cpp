// Load, 10,000 lookups and save of an INI file with 10,000 keys: ours against Python's
// configparser on the same file, in paired rounds that alternate the two sides (configparser
// timed inside its process, without the interpreter's start-up). Each side reads its own copy
// and writes it back to disk with fsync (ours atomically through a temporary file,
// configparser in place). Goal: ours no slower than configparser.

#include "bench/BenchSupport.h"
#include "common/IniFileUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

// One round; prints the seconds of load and lookups and of the whole run.
const char* const PythonScript = R"(
import configparser, os, shutil, sys, time
source, target = sys.argv[1], sys.argv[2]
names = [('Section%d' % (k // 100), 'Key%d' % (k % 100)) for k in ((i * 7919) % 10000 for i in range(10000))]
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
print(m, e)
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
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3"))
        ? QStringLiteral("/usr/bin/python3")
        : QStringLiteral("python3");
    std::vector<double> oursRead, pythonRead;
    const auto ours = [&] {
        const Times t = oursOnce(source, dir.filePath(QStringLiteral("ours.ini")));
        oursRead.push_back(t.readAndLookups);
        return t.total;
    };
    const auto python = [&]() -> double {
        QProcess process;
        process.start(interpreter,
            {QStringLiteral("-c"), QString::fromUtf8(PythonScript), source,
                dir.filePath(QStringLiteral("python.ini"))});
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            std::fprintf(stderr, "configparser run failed: %s\n",
                process.readAllStandardError().constData());
            return -1;
        }
        const QStringList figures =
            QString::fromUtf8(process.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
        bool ok1 = false, ok2 = false;
        const double read = figures.value(0).toDouble(&ok1);
        const double total = figures.value(1).toDouble(&ok2);
        if (!ok1 || !ok2)
            return -1;
        pythonRead.push_back(read);
        return total;
    };
    const bench::Paired whole = bench::RunPairedTimes(Rounds, ours, python);
    std::printf(
        "INI file with %d keys: load, %d lookups, save\n", Sections * KeysPerSection, Lookups);
    bench::PrintPaired(QStringLiteral("TMemIniFile, load and lookups"),
        QStringLiteral("configparser"), bench::PairedOf(oursRead, pythonRead), 1.0);
    bench::PrintPaired(
        QStringLiteral("TMemIniFile, whole run"), QStringLiteral("configparser"), whole, 1.0);
    return whole.failed ? 1 : 0;
}
