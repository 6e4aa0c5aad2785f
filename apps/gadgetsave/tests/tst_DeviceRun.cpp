#include "apps/gadgetsave/DeviceRun.h"
#include "apps/gadgetsave/tests/DeviceTestSupport.h"
#include "common/PortableDeviceUtils.h"
#include "tests/support/FolderDevice.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace sorvane::test;

class tst_DeviceRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void backupRun_data();
    void backupRun();
    void backupRules();
    void failedCopyKeepsPreviousBackup_data();
    void failedCopyKeepsPreviousBackup();
    void backupsAcrossRuns_data();
    void backupsAcrossRuns();
    void upToDateGzipBackupsReadOnlyTheirHeads();
    void runStops();
    void noFolder();
    void taskFileRun_data();
    void taskFileRun();
};

// ---- The backup run ----

void tst_DeviceRun::backupRun_data()
{
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("asZip");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("plain copies") << false << false
                                  << QStringList {"top.txt", "Camera/p1.jpg", "Camera/n1.txt"};
    QTest::newRow("gzip") << true << false
                          << QStringList {"top.txt.gz", "Camera/p1.jpg", "Camera/n1.txt.gz"};
    QTest::newRow("zip") << true << true
                         << QStringList {"top.txt.zip", "Camera/p1.jpg.zip", "Camera/n1.txt.zip"};
}

namespace {

// The device at Root opened and read as a run finds it, through a manager of its own.
struct TReadDevice {
    explicit TReadDevice(const QString& Root) : manager(FolderBackends({Root}))
    {
        device = manager.GetDevice(0);
        if (device)
            device->Content()->Refresh();
    }
    static std::vector<std::unique_ptr<platform::DeviceBackend>> FolderBackends(
        const QStringList& Roots)
    {
        std::vector<std::unique_ptr<platform::DeviceBackend>> backends;
        backends.push_back(platform::createFolderDeviceBackend(Roots));
        return backends;
    }
    TPortableDeviceManager manager;
    TPortableDevice* device = nullptr;
};

// Task run on the device at Root, without a window.
TGadgetRunResult RunOn(const QString& Root, const TGadgetTask& Task)
{
    TReadDevice read(Root);
    if (!read.device)
        return {};
    return RunGadgetTask(Task, *read.device, {});
}

QString Log(const TGadgetRunResult& Result)
{
    return Result.Log.join(QLatin1Char('\n'));
}

TGadgetTask PhoneTask(const QString& Destination, const QStringList& Dirs)
{
    TGadgetTask task;
    task.DeviceName = PhoneName;
    task.Options.Destination = Destination;
    task.Dirs = Dirs;
    return task;
}

}  // namespace

void tst_DeviceRun::backupRun()
{
    QFETCH(bool, compress);
    QFETCH(bool, asZip);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    TGadgetTask task =
        PhoneTask(dir.path() + QStringLiteral("/bak/%device%"), {QStringLiteral("Internal\\DCIM")});
    task.Options.Compress = compress;
    task.Options.CompressAsZip = asZip;
    QStringList hooked;
    QStringList shown;
    TGadgetRunResult run;
    {
        TReadDevice read(phone.root());
        TGadgetRunHooks hooks;
        hooks.LogLine = [&](int Indent, const QString& Text) {
            hooked.append(LogLine(Indent, Text));
        };
        hooks.FolderShown = [&](const QString& Text) { shown.append(Text); };
        run = RunGadgetTask(task, *read.device, hooks);
    }
    const QString target =
        dir.path() + QStringLiteral("/bak/") + PhoneName + QStringLiteral("/Internal/DCIM/");
    QCOMPARE(hooked, run.Log);
    QCOMPARE(shown,
        (QStringList {"Subdirectory: Internal\\DCIM\\Camera", "Subdirectory: Internal\\DCIM"}));
    QVERIFY2(Log(run).contains(QStringLiteral("  Destination directory: ") + target.chopped(1)),
        qPrintable(Log(run)));
    QVERIFY(Log(run).contains(QStringLiteral("  Subdirectory: Internal\\DCIM\\Camera")));
    QVERIFY(Log(run).contains(QStringLiteral("    + Copied: n1.txt")));
    QVERIFY2(Log(run).contains(QStringLiteral("  3 files copied")), qPrintable(Log(run)));
    QCOMPARE(run.Errors, 0);
    QCOMPARE(run.Copied, 3);
    QCOMPARE(run.ExitCode, int(gxDone));
    const QList<qint64> times {BaseTime + 120, BaseTime, BaseTime + 60};
    for (int i = 0; i < files.size(); ++i) {
        const QString path = target + files[i];
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QCOMPARE(MTime(path), times[i]);
    }
    const QString note = target + files[2];
    if (compress && !asZip) {
        QVERIFY(runTool(QStringLiteral("gzip"), {"-t", note}).ok());
        const ToolResult out = runTool(QStringLiteral("gzip"), {"-dc", note});
        QVERIFY(out.ok());
        QCOMPARE(out.out, NoteText);
        QCOMPARE(ReadAll(target + files[1]), QByteArray(5000, 'j'));
    } else if (asZip) {
        for (const QString& file : files)
            QVERIFY(runTool(QStringLiteral("unzip"), {"-tq", target + file}).ok());
        const ToolResult jpg = runTool(QStringLiteral("zipinfo"), {"-v", target + files[1]});
        QVERIFY2(jpg.out.contains("compression method:                             none (stored)"),
            jpg.out.constData());
        const ToolResult txt = runTool(QStringLiteral("zipinfo"), {"-v", note});
        QVERIFY2(txt.out.contains("compression method:                             deflated"),
            txt.out.constData());
        QCOMPARE(runTool(QStringLiteral("unzip"), {"-p", note}).out, NoteText);
    } else {
        QCOMPARE(ReadAll(note), NoteText);
    }

    // Unchanged files are left alone on the next run.
    run = RunOn(phone.root(), task);
    QVERIFY2(Log(run).contains(QStringLiteral("  No files copied")), qPrintable(Log(run)));
    QCOMPARE(Log(run).count(QStringLiteral("- Skipped: ")), 3);
    // A file changed on the device is copied again.
    QVERIFY(
        phone.addFile(QStringLiteral("Internal/DCIM/Camera/n1.txt"), "changed", BaseTime + 86400));
    run = RunOn(phone.root(), task);
    QVERIFY2(Log(run).contains(QStringLiteral("    + Updated: n1.txt")), qPrintable(Log(run)));
    QVERIFY(Log(run).contains(QStringLiteral("  1 file copied")));
    QCOMPARE(MTime(note), BaseTime + 86400);
}

void tst_DeviceRun::backupRules()
{
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    // A file a day old and names the device reported badly.
    QVERIFY(phone.addFile(QStringLiteral("Internal/DCIM/new.txt"), "new",
        QDateTime::currentSecsSinceEpoch() - 86400));
    QVERIFY(phone.addFile(QStringLiteral("Internal/DCIM/bad1.txt"), "one", BaseTime));
    QVERIFY(phone.addFile(QStringLiteral("Internal/DCIM/bad2.txt"), "two", BaseTime));
    QVERIFY(phone.addFile(QStringLiteral("Internal/DCIM/twin.txt"), "twin", BaseTime));
    QVERIFY(phone.writeIni(
        "[Device]\nFriendlyName=Phone \xC3\x84\n[Names]\nInternal/DCIM/bad1.txt=..\n"
        "Internal/DCIM/bad2.txt=../../escape.txt\nInternal/DCIM/twin.txt=top.txt\n"));
    const QString bak = dir.path() + QStringLiteral("/bak");
    TGadgetTask task = PhoneTask(bak, {QStringLiteral("Internal\\DCIM")});
    task.Options.TimeSlot = DefaultTimePeriod(QDate::currentDate());
    // Not older than 7 days: only the new file.
    task.Options.TimeSlot.Mode = tmNotOlder;
    task.Options.TimeSlot.Days = 7;
    TGadgetRunResult run = RunOn(phone.root(), task);
    QVERIFY2(Log(run).contains(QStringLiteral("  1 file copied")), qPrintable(Log(run)));
    QVERIFY(QFileInfo::exists(bak + QStringLiteral("/Internal/DCIM/new.txt")));
    // Older than 7 days, only *.jpg: the photo alone.
    task.Options.TimeSlot.Mode = tmOlder;
    task.Options.FilterMode = fmInclude;
    task.Options.Filter = QStringLiteral("*.jpg");
    run = RunOn(phone.root(), task);
    QVERIFY2(Log(run).contains(QStringLiteral("  1 file copied")), qPrintable(Log(run)));
    QVERIFY(QFileInfo::exists(bak + QStringLiteral("/Internal/DCIM/Camera/p1.jpg")));
    QVERIFY(!QFileInfo::exists(bak + QStringLiteral("/Internal/DCIM/top.txt")));
    // Everything, rule 2: what exists stays, the rest comes.
    task.Options.FilterMode = fmOff;
    task.Options.TimeSlot.Mode = tmAll;
    task.Options.Overwrite = orNone;
    QVERIFY(WriteFile(bak + QStringLiteral("/Internal/DCIM/new.txt"), "mine"));
    run = RunOn(phone.root(), task);
    QCOMPARE(ReadAll(bak + QStringLiteral("/Internal/DCIM/new.txt")), QByteArray("mine"));
    QVERIFY(QFileInfo::exists(bak + QStringLiteral("/Internal/DCIM/top.txt")));
    // Hostile names stay inside the destination.
    QStringList outside;
    for (const QFileInfo& info : QDir(dir.path()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        outside.append(info.fileName());
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(','))));
    QVERIFY(!QFileInfo::exists(bak + QStringLiteral("/Internal/escape.txt")));
    QVERIFY(!QFileInfo::exists(bak + QStringLiteral("/escape.txt")));
    // A name used twice is an error of the run, and the first file's backup keeps its own data.
    QVERIFY2(
        Log(run).count(QStringLiteral("    *** Name used twice in \"Internal\\DCIM\": top.txt"))
            == 1,
        qPrintable(Log(run)));
    QCOMPARE(run.Errors, 1);
    QCOMPARE(run.ExitCode, int(gxCopyErrors));
    QCOMPARE(
        ReadAll(bak + QStringLiteral("/Internal/DCIM/top.txt")), QByteArray("top of the folder"));
}

void tst_DeviceRun::failedCopyKeepsPreviousBackup_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<bool>("compress");

    QTest::newRow("read error, plain") << QByteArray("ReadError=Internal/Music/s.mp3@10") << false;
    QTest::newRow("read error, gzip") << QByteArray("ReadError=Internal/Music/s.mp3@10") << true;
    QTest::newRow("short read, plain") << QByteArray("ShortRead=Internal/Music/s.mp3@10") << false;
    QTest::newRow("short read, gzip") << QByteArray("ShortRead=Internal/Music/s.mp3@10") << true;
    QTest::newRow("no data stream") << QByteArray("FileDataError=Internal/Music/s.mp3") << false;
}

void tst_DeviceRun::failedCopyKeepsPreviousBackup()
{
    QFETCH(QByteArray, fault);
    QFETCH(bool, compress);
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString copy = bak + QStringLiteral("/Internal/Music/s.mp3");
    TGadgetTask task = PhoneTask(bak, {QStringLiteral("Internal\\Music")});
    QCOMPARE(RunOn(phone.root(), task).Errors, 0);
    QCOMPARE(ReadAll(copy), QByteArray(300, 'm'));
    // A newer version on the device that cannot be read whole.
    QVERIFY(phone.addFile(
        QStringLiteral("Internal/Music/s.mp3"), QByteArray(600, 'n'), BaseTime + 86400));
    QVERIFY(phone.writeIni("[Device]\nFriendlyName=Phone \xC3\x84\n[Faults]\n" + fault + "\n"));
    task.Options.Compress = compress;  // mp3 is never compressed: the same target
    const TGadgetRunResult run = RunOn(phone.root(), task);
    QCOMPARE(run.Errors, 1);
    QCOMPARE(run.ExitCode, int(gxCopyErrors));
    // One line for the file, once its outcome is known.
    QVERIFY2(
        Log(run).count(QStringLiteral("    *** Not updated: s.mp3 - ")) == 1, qPrintable(Log(run)));
    QVERIFY(!Log(run).contains(QStringLiteral("+ Updated: s.mp3")));
    QVERIFY(Log(run).contains(QStringLiteral("  No files copied")));
    QCOMPARE(ReadAll(copy), QByteArray(300, 'm'));
    QCOMPARE(MTime(copy), BaseTime + 180);
    QCOMPARE(QDir(bak + QStringLiteral("/Internal/Music"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("s.mp3")});
}

void tst_DeviceRun::backupsAcrossRuns_data()
{
    // Run 1 with the first options on the device as made; then the device changes and run 2
    // goes with the second options. Modes: "plain", "gz", "zip".
    QTest::addColumn<QString>("firstMode");
    QTest::addColumn<QStringList>(
        "firstFiles");  // "name=kind": kind text, gzip (by gzip) or zip (by zip)
    QTest::addColumn<QString>("secondMode");
    QTest::addColumn<QStringList>("secondFiles");  // added or replaced, newer
    QTest::addColumn<QStringList>("removed");  // from the device before run 2
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("notLogged");
    QTest::addColumn<QString>("backup");  // in the destination folder after run 2
    QTest::addColumn<QString>("holds");  // "name@1" or "name@2": that device file of that run
    QTest::addColumn<int>("overwrite");

    QTest::newRow("gz: a deleted file's backup, then a .gz of that name")
        << "gz" << QStringList {"app.log=text"} << "gz" << QStringList {"app.log.gz=gzip"}
        << QStringList {"app.log"} << int(gxCopyErrors)
        << "*** \"app.log.gz\" in \"Internal\\Music\" would replace the backup of \"app.log\""
        << "Updated: app.log.gz"
        << "app.log.gz"
        << "app.log@1" << int(orWhenOlder);
    QTest::newRow("gz: a .gz stored as it is, then its source")
        << "gz" << QStringList {"app.log.gz=gzip"} << "gz" << QStringList {"app.log=text"}
        << QStringList() << int(gxCopyErrors)
        << "*** \"app.log\" in \"Internal\\Music\" would replace the backup of \"app.log.gz\""
        << "would replace the backup of \"app.log\""
        << "app.log.gz"
        << "app.log.gz@1" << int(orWhenOlder);
    QTest::newRow("gz: a .gz stored as it is, then its source, the .gz gone")
        << "gz" << QStringList {"app.log.gz=gzip"} << "gz" << QStringList {"app.log=text"}
        << QStringList {"app.log.gz"} << int(gxCopyErrors)
        << "*** \"app.log\" in \"Internal\\Music\" would replace the backup of \"app.log.gz\""
        << "Updated: app.log"
        << "app.log.gz"
        << "app.log.gz@1" << int(orWhenOlder);
    QTest::newRow("gz: its own backup is updated")
        << "gz" << QStringList {"app.log=text"} << "gz" << QStringList {"app.log=text"}
        << QStringList() << int(gxDone) << "    + Updated: app.log"
        << "would replace"
        << "app.log.gz"
        << "app.log@2" << int(orWhenOlder);
    QTest::newRow("plain, then zip: a .zip stored as it is, then its source")
        << "plain" << QStringList {"data.zip=zip"} << "zip" << QStringList {"data=text"}
        << QStringList() << int(gxCopyErrors)
        << "*** \"data\" in \"Internal\\Music\" would replace the backup of \"data.zip\""
        << QString() << "data.zip"
        << "data.zip@1" << int(orWhenOlder);
    QTest::newRow("zip: its own backup is updated")
        << "zip" << QStringList {"data=text"} << "zip" << QStringList {"data=text"} << QStringList()
        << int(gxDone) << "    + Updated: data"
        << "would replace"
        << "data.zip"
        << "data@2" << int(orWhenOlder);
    QTest::newRow("plain: a file named .gz is its own backup")
        << "plain" << QStringList {"app.log.gz=gzip"} << "plain" << QStringList {"app.log.gz=gzip"}
        << QStringList() << int(gxDone) << "    + Updated: app.log.gz"
        << "would replace"
        << "app.log.gz"
        << "app.log.gz@2" << int(orWhenOlder);
    QTest::newRow("gz, no existing files replaced: a deleted file's backup is no .gz's backup")
        << "gz" << QStringList {"app.log=text"} << "gz" << QStringList {"app.log.gz=gzip"}
        << QStringList {"app.log"} << int(gxCopyErrors)
        << "*** \"app.log.gz\" in \"Internal\\Music\" would replace the backup of \"app.log\""
        << "Skipped: app.log.gz"
        << "app.log.gz"
        << "app.log@1" << int(orNone);
}

namespace {

// Device file data of a kind, made by the outside tools: "text", "gzip", "zip".
QByteArray DeviceData(const QString& Folder, const QString& Name, const QString& Kind, int Run)
{
    const QByteArray text =
        QStringLiteral("%1 of run %2\n").arg(Name).arg(Run).toUtf8().repeated(50);
    if (Kind == QLatin1String("text"))
        return text;
    const QString source = Folder + QStringLiteral("/") + QFileInfo(Name).completeBaseName();
    if (!WriteFile(source, text))
        return {};
    if (Kind == QLatin1String("gzip"))
        return runTool(QStringLiteral("gzip"), {"-c", source}).out;
    const QString zip = Folder + QStringLiteral("/made.zip");
    QFile::remove(zip);
    if (!runTool(QStringLiteral("zip"), {"-jq", zip, source}).ok())
        return {};
    return ReadAll(zip);
}

}  // namespace

void tst_DeviceRun::backupsAcrossRuns()
{
    QFETCH(QString, firstMode);
    QFETCH(QStringList, firstFiles);
    QFETCH(QString, secondMode);
    QFETCH(QStringList, secondFiles);
    QFETCH(QStringList, removed);
    QFETCH(int, exitCode);
    QFETCH(QString, logged);
    QFETCH(QString, notLogged);
    QFETCH(QString, backup);
    QFETCH(QString, holds);
    QFETCH(int, overwrite);
    QTemporaryDir dir;
    const QString work = dir.path() + QStringLiteral("/work");
    QVERIFY(QDir().mkpath(work));
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString bak = dir.path() + QStringLiteral("/bak");
    QHash<QString, QByteArray> made;  // "name@run" -> data
    auto put = [&](const QStringList& Files, int Run) {
        for (const QString& file : Files) {
            const QString name = file.section(QLatin1Char('='), 0, 0);
            const QByteArray data = DeviceData(work, name, file.section(QLatin1Char('='), 1), Run);
            if (data.isEmpty()
                || !phone.addFile(
                    QStringLiteral("Internal/Music/") + name, data, BaseTime + Run * 86400))
                return false;
            made.insert(name + QLatin1Char('@') + QString::number(Run), data);
        }
        return true;
    };
    auto taskOf = [&](const QString& Mode) {
        TGadgetTask task = PhoneTask(bak, {QStringLiteral("Internal\\Music")});
        task.Options.Compress = Mode != QLatin1String("plain");
        task.Options.CompressAsZip = Mode == QLatin1String("zip");
        task.Options.Overwrite = overwrite;
        return task;
    };
    QVERIFY(put(firstFiles, 1));
    const TGadgetRunResult first = RunOn(phone.root(), taskOf(firstMode));
    QVERIFY2(first.ExitCode == gxDone, qPrintable(Log(first)));
    for (const QString& name : removed)
        QVERIFY(QFile::remove(phone.root() + QStringLiteral("/Internal/Music/") + name));
    QVERIFY(put(secondFiles, 2));
    const QByteArray before = ReadAll(bak + QStringLiteral("/Internal/Music/") + backup);
    const TGadgetRunResult second = RunOn(phone.root(), taskOf(secondMode));
    QVERIFY2(second.ExitCode == exitCode, qPrintable(Log(second)));
    QVERIFY2(Log(second).count(logged) == 1, qPrintable(Log(second)));
    if (!notLogged.isEmpty())
        QVERIFY2(!Log(second).contains(notLogged), qPrintable(Log(second)));
    // What the backup holds, as the outside tools read it.
    const QString path = bak + QStringLiteral("/Internal/Music/") + backup;
    const QString source = holds.section(QLatin1Char('@'), 0, 0);
    QVERIFY(made.contains(holds));
    QByteArray content = ReadAll(path);
    if (source != backup) {
        const ToolResult out = backup.endsWith(QLatin1String(".zip"))
            ? runTool(QStringLiteral("unzip"), {"-p", path})
            : runTool(QStringLiteral("gzip"), {"-dc", path});
        QVERIFY2(out.ok(), qPrintable(out.describe()));
        content = out.out;
    }
    QCOMPARE(content, made.value(holds));
    if (exitCode != gxDone)
        QCOMPARE(ReadAll(path), before);
    // Nothing was left beside it.
    for (const QString& name :
        QDir(bak + QStringLiteral("/Internal/Music")).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
}

namespace {

// The bytes this process has read so far (rchar of /proc/self/io): data of files, not their
// names or statuses.
qint64 BytesReadByProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

}  // namespace

void tst_DeviceRun::upToDateGzipBackupsReadOnlyTheirHeads()
{
    // Whose backup each .gz is comes from its header: a run that finds them all up to date
    // reads their heads, not their data.
    constexpr int Files = 20;
    constexpr qint64 FileSize = 64 * 1024;
    QTemporaryDir dir;
    FolderDevice phone(
        dir.path() + QStringLiteral("/phone"), "[Device]\nFriendlyName=Phone \xC3\x84\n");
    QRandomGenerator random(7);
    for (int i = 0; i < Files; ++i) {
        QByteArray data(FileSize, Qt::Uninitialized);
        for (char& c : data)
            c = char(random.bounded(256));
        QVERIFY(phone.addFile(QStringLiteral("Internal/Music/t%1.txt").arg(i), data, BaseTime));
    }
    TGadgetTask task =
        PhoneTask(dir.path() + QStringLiteral("/bak"), {QStringLiteral("Internal\\Music")});
    task.Options.Compress = true;
    task.Options.Overwrite = orWhenOlder;
    QCOMPARE(RunOn(phone.root(), task).Copied, Files);
    const qint64 before = BytesReadByProcess();
    QVERIFY(before >= 0);
    const TGadgetRunResult again = RunOn(phone.root(), task);
    const qint64 read = BytesReadByProcess() - before;
    QCOMPARE(again.Errors, 0);
    QCOMPARE(again.Copied, 0);
    QCOMPARE(Log(again).count(QStringLiteral("- Skipped: t")), Files);
    QVERIFY2(read < Files * FileSize / 8, qPrintable(QString::number(read)));
}

// A run asked to stop ends before its next file, or cancels the file it copies; what it
// copied stays, and nothing of the cancelled file is left.
void tst_DeviceRun::runStops()
{
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(
        dir.path() + QStringLiteral("/phone"), "BlockSize=65536\n[Faults]\nReadDelayMs=50\n");
    QVERIFY(phone.addFile(
        QStringLiteral("Internal/Music/long.flac"), QByteArray(1000000, 'f'), BaseTime));
    const QString bak = dir.path() + QStringLiteral("/bak");
    const TGadgetTask task = PhoneTask(bak, {QStringLiteral("Internal")});
    TReadDevice read(phone.root());
    int copied = 0;
    TGadgetRunHooks hooks;
    hooks.LogLine = [&](int, const QString& Text) {
        copied += Text.startsWith(QLatin1String("+ "));
    };
    // Between files: after the first one.
    hooks.Stop = [&] { return copied >= 1; };
    TGadgetRunResult run = RunGadgetTask(task, *read.device, hooks);
    QCOMPARE(run.Copied, 1);
    QCOMPARE(Log(run).count(QStringLiteral("    + Copied: ")), 1);
    // During a file of many slow blocks.
    QDir(bak).removeRecursively();
    QElapsedTimer clock;
    bool asked = false;
    hooks.LogLine = {};
    hooks.Stop = [&] {
        if (!clock.isValid())
            clock.start();
        asked = true;
        return clock.hasExpired(300);
    };
    TGadgetTask music = PhoneTask(bak, {QStringLiteral("Internal\\Music")});
    run = RunGadgetTask(music, *read.device, hooks);
    QVERIFY(asked);
    QCOMPARE(run.Copied, 0);
    QCOMPARE(run.Errors, 1);
    QCOMPARE(QDir(bak + QStringLiteral("/Internal/Music"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

// A task that names no folder backs up nothing, and that is no success.
void tst_DeviceRun::noFolder()
{
    QTemporaryDir dir;
    MakePhone(dir.path() + QStringLiteral("/phone"));
    const TGadgetRunResult run =
        RunOn(dir.path() + QStringLiteral("/phone"), PhoneTask(dir.path(), {}));
    QCOMPARE(run.Log, QStringList {QStringLiteral("No directory selected")});
    QCOMPARE(run.ExitCode, int(gxTaskNotFound));
}

void tst_DeviceRun::taskFileRun_data()
{
    QTest::addColumn<QString>("settingsProblem");
    QTest::addColumn<QByteArray>("file");  // the task file ("@BAK@": the destination); empty: none
    QTest::addColumn<bool>("ready");  // the device the hook opens
    QTest::addColumn<bool>("backup");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("opened");  // the hook was asked for the device
    QTest::addColumn<bool>("unreadable");  // the hook was told of an unreadable task
    QTest::addColumn<bool>("ran");  // the backup began and ended
    QTest::addColumn<int>("copied");
    QTest::addColumn<QStringList>("logged");

    const QByteArray task(
        "[Config]\r\nDeviceName=Phone \xC3\x84\r\nDestination=@BAK@\r\nDirCount=1\r\n"
        "[Directories]\r\nDir00=Internal\\Music\r\n");
    QTest::newRow("backed up") << QString() << task << true << true << int(gxDone) << true << false
                               << true << 1
                               << QStringList {"==> Start: ", "    + Copied: s.mp3",
                                      "==> Backup finished: "};
    QTest::newRow("only loaded") << QString() << task << true << false << int(gxDone) << true
                                 << false << false << 0 << QStringList();
    QTest::newRow("damaged settings")
        << QStringLiteral("broken\nsettings") << task << true << true << int(gxSettingsDamaged)
        << false << false << false << 0 << QStringList {"  *** broken settings"};
    QTest::newRow("damaged settings, only loaded")
        << QStringLiteral("broken") << task << true << false << int(gxDone) << true << false
        << false << 0 << QStringList();
    QTest::newRow("no task file") << QString() << QByteArray() << true << true
                                  << int(gxTaskNotFound) << false << true << false << 0
                                  << QStringList {"not found!"};
    QTest::newRow("task file cut short")
        << QString() << QByteArray("[Config]\r\nDeviceName=Phone\r\n") << true << true
        << int(gxTaskNotFound) << false << true << false << 0
        << QStringList {"  *** Damaged task file"};
    QTest::newRow("device not ready") << QString() << task << false << true << int(gxTaskNotLoaded)
                                      << true << false << false << 0 << QStringList();
    // The slot falls back to all files: the run says so, as the window does.
    QTest::newRow("an unreadable time mode")
        << QString() << task + "[TimeSlot]\r\nTimeMode=9\r\n"
        << true << true << int(gxDone) << true << false << true << 1
        << QStringList {"    Unreadable value, time slot \"All\" used: TimeMode: 9"};
}

// The run of a task file, as the window and the unattended start make it: what each outcome
// asks of the hooks and says in the log.
void tst_DeviceRun::taskFileRun()
{
    QFETCH(QString, settingsProblem);
    QFETCH(QByteArray, file);
    QFETCH(bool, ready);
    QFETCH(bool, backup);
    QFETCH(int, exitCode);
    QFETCH(bool, opened);
    QFETCH(bool, unreadable);
    QFETCH(bool, ran);
    QFETCH(int, copied);
    QFETCH(QStringList, logged);
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString bak = dir.path() + QStringLiteral("/bak");
    TGadgetTaskRun run;
    run.TaskName = dir.path() + QStringLiteral("/phone.gvj");
    run.SettingsProblem = settingsProblem;
    run.Backup = backup;
    if (!file.isEmpty())
        QVERIFY(WriteFile(run.TaskName, file.replace("@BAK@", bak.toUtf8())));
    TReadDevice read(phone.root());
    QVERIFY(read.device);
    QStringList log;
    bool wasOpened = false;
    QString askedFor;
    bool wasUnreadable = false;
    QList<bool> running;
    TGadgetTaskHooks hooks;
    hooks.Run.LogLine = [&](int Indent, const QString& Text) { log.append(LogLine(Indent, Text)); };
    hooks.Open = [&](TGadgetTask& Task) -> TPortableDevice* {
        wasOpened = true;
        askedFor = Task.DeviceName;
        return ready ? read.device : nullptr;
    };
    hooks.Unreadable = [&](const QString&) { wasUnreadable = true; };
    hooks.Running = [&](bool On) { running.append(On); };
    TGadgetRunResult result;
    QCOMPARE(RunGadgetTaskFile(run, hooks, &result), exitCode);
    const QString text = log.join(QLatin1Char('\n'));
    QCOMPARE(wasOpened, opened);
    if (opened)
        QCOMPARE(askedFor, PhoneName);
    QCOMPARE(wasUnreadable, unreadable);
    QCOMPARE(running, (ran ? QList<bool> {true, false} : QList<bool>()));
    QCOMPARE(result.Copied, copied);
    for (const QString& line : logged)
        QVERIFY2(text.count(line) == 1, qPrintable(line + QStringLiteral("\n---\n") + text));
    // Every line of the backup reached the hook, between the start and the end.
    for (const QString& line : result.Log)
        QVERIFY2(log.contains(line), qPrintable(line));
    QCOMPARE(QFileInfo::exists(bak + QStringLiteral("/Internal/Music/s.mp3")), copied > 0);
}

SORVANE_TEST_MAIN(tst_DeviceRun)

#include "tst_DeviceRun.moc"
