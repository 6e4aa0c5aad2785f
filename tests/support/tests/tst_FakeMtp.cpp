// The libmtp stand-in under a whole program: the built gadgetsave runs a saved task unattended
// (TASK -force -close) with the stand-in preloaded in place of libmtp, so that the real libmtp
// backend backs up a device that behaves like a phone; the backup is compared byte for byte.

#include "common/IniFileUtils.h"
#include "tests/support/FakeMtp.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace sorvane::test;
namespace fake = sorvane::test::fakemtp;

namespace {

constexpr uint32_t Internal = 0x00010001;
constexpr uint32_t Card = 0x00020001;
// Object times count up from this Unix time in whole minutes, so a backup's time stamp tells which
// handle it came from.
constexpr qint64 BaseTime = 1700000000;
// No USB device of the machine sits there: the device goes by libmtp's names for it.
const QString DeviceName = QStringLiteral("Maker Phone");

// The exit codes of an unattended run.
constexpr int RunDone = 0;
// RunGadgetsave leaves -1 when a run gives no exit code of its own, so these values must stay
// distinct from it.
constexpr int TaskNotLoaded = 2;
constexpr int CopyErrors = 3;

// The same size and seed give the same bytes on each run, so a failure can be repeated. Each byte
// is the low eight bits of one generated number.
QByteArray Random(int size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& c : data)
        c = char(generator.generate());
    return data;
}

// The device and the expected result are built side by side, so a test that makes a file
// unreachable without an error must also take it out of backup. The device is copied into the
// scenario by value: set faults on the phone before that copy, or the run never sees them.
struct Phone {
    fake::Device device;
    // Where each file's backup lands (below the backup folder) and what it holds.
    QMap<QString, QByteArray> backup;

    // For a file, backupPath is the key it is expected under, relative to the backup folder; a
    // folder adds no expectation and needs none. The reference points into the device's list, so
    // do not keep it across another add, which may move the objects.
    fake::Object& add(uint32_t handle, uint32_t parent, const QByteArray& name, bool folder,
        const QByteArray& data = {}, const QString& backupPath = {}, uint32_t storage = Internal)
    {
        fake::Object o;
        o.handle = handle;
        o.parent = parent;
        o.storage = storage;
        o.name = name;
        o.folder = folder;
        o.data = data;
        // Each handle gets its own minute: handle 14 is dated 1700000000 + 14 * 60 = 1700000840.
        o.modified = BaseTime + handle * 60;
        device.objects.push_back(o);
        if (!folder)
            backup.insert(backupPath, data);
        return device.objects.back();
    }
    // The handle must be one that was added. An unknown one reaches Q_UNREACHABLE, which is
    // undefined behaviour and not a test failure.
    fake::Object& object(uint32_t handle)
    {
        for (fake::Object& o : device.objects)
            if (o.handle == handle)
                return o;
        Q_UNREACHABLE();
    }
};

// Two storages, nested folders, names with non-ASCII and '/', an empty folder, an empty file,
// files of one block and of many.
Phone MakePhone()
{
    // The order of the add calls matters as well as the handles: scenarioRoundTrip looks objects
    // up by position, where index 5 is handle 5, index 6 is handle 10 and index 12 is handle 14.
    // Append new objects at the end, and keep parents and handles consistent.
    Phone p;
    p.device.bus = 250;
    p.device.devnum = 250;
    p.device.storages = {{Internal, "Internal shared storage", {}}, {Card, "SD card", {}}};
    const QString in = QStringLiteral("Internal shared storage/");
    p.add(1, fake::StorageRoot, "DCIM", true);
    p.add(2, 1, "Camera", true);
    // The seed is the file's handle, so the random files differ in content and a mix-up between
    // two of them shows in the comparison.
    p.add(3, 2, "IMG_0001.jpg", false, Random(3000, 3),
        in + QStringLiteral("DCIM/Camera/IMG_0001.jpg"));
    p.add(9, 2, "IMG_0002.jpg", false, Random(300000, 9),
        in + QStringLiteral("DCIM/Camera/IMG_0002.jpg"));
    p.add(4, fake::StorageRoot, "M\xC3\xBCsik \xE2\x99\xAB", true);
    // The device holds names as UTF-8 bytes while the expected path is a QString, so the same name
    // is spelled twice, once in each form.
    p.add(5, 4, "a/b.txt", false, "slash in the name",
        in + QStringLiteral("M\u00fcsik \u266b/a_b.txt"));
    // A '/' cannot stand in a file name on disk, so the name above is expected back as a_b.txt;
    // this one has only non-ASCII letters and must come back unchanged.
    p.add(10, 4, "\xC3\x9Cn\xC3\xAF \xE2\x9C\x93.txt", false, Random(70000, 10),
        in + QStringLiteral("M\u00fcsik \u266b/\u00dcn\u00ef \u2713.txt"));
    // The empty folder has no entry in backup, and FilesBelow lists files alone, so no test here
    // checks whether it is created.
    p.add(6, fake::StorageRoot, "Empty", true);
    p.add(7, fake::StorageRoot, "zero.txt", false, {}, in + QStringLiteral("zero.txt"));
    p.add(11, fake::StorageRoot, "Nested", true);
    p.add(12, 11, "L2", true);
    p.add(13, 12, "L3", true);
    // One byte over 2 MiB (2097153 bytes), so the size is no multiple of an even block size and
    // the last piece is a short one. It is also large enough for the faults at 100000 bytes to
    // strike inside the file.
    p.add(14, 13, "deep.bin", false, Random(2 * 1024 * 1024 + 1, 14),
        in + QStringLiteral("Nested/L2/L3/deep.bin"));
    p.add(20, fake::StorageRoot, "card.txt", false, "on the card",
        QStringLiteral("SD card/card.txt"), Card);
    return p;
}

// The marker keeps a file that cannot be opened apart from an empty one; with an empty result a
// lost zero.txt would compare as equal.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString WriteTask(const QString& path, const QString& destination)
{
    const std::unique_ptr<TUnicodeIniFile> ini = TUnicodeIniFile::CreateForWrite(path, true);
    ini->WriteString(QStringLiteral("Config"), QStringLiteral("DeviceName"), DeviceName);
    ini->WriteString(QStringLiteral("Config"), QStringLiteral("Destination"), destination);
    // The count must match the DirNN entries written below, one for each storage of MakePhone.
    ini->WriteInteger(QStringLiteral("Config"), QStringLiteral("DirCount"), 2);
    ini->WriteString(QStringLiteral("Directories"), QStringLiteral("Dir00"),
        QStringLiteral("Internal shared storage"));
    ini->WriteString(
        QStringLiteral("Directories"), QStringLiteral("Dir01"), QStringLiteral("SD card"));
    ini->WriteInteger(QStringLiteral("TimeSlot"), QStringLiteral("TimeMode"), 0);  // all files
    ini->UpdateFile();
    return path;
}

// The exit code stays -1, with output and log empty, when the scenario cannot be saved or the
// program does not start, crashes or runs out of time. No expected code is -1, so the tests then
// fail.
struct Run {
    int exitCode = -1;
    QString output;
    QString log;
};

// Gadgetsave as a timer starts it, with the stand-in in libmtp's place and no folder devices.
// Library: the stand-in to preload; its own build unless given.
Run RunGadgetsave(const QString& task, const fake::Scenario& scenario, const QString& folder,
    const QString& library = fake::libraryPath())
{
    Run run;
    const QString scenarioFile = folder + QStringLiteral("/scenario.json");
    if (!fake::saveScenario(scenario, scenarioFile))
        return run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // TestRoots sets this to "offscreen" for the tests; it is taken out with the display variables
    // so that the program has to cope without a display by itself, as under a timer.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("GADGETSAVE_DEVICES"));
    env.insert(QStringLiteral("LD_PRELOAD"), library);
    env.insert(QString::fromLatin1(fake::FakeMtpVariable), scenarioFile);
    // In a sanitizer build the preloaded library comes before the sanitizer's runtime.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    // Options already set are kept and the new one goes behind a colon: "a=1" becomes
    // "a=1:verify_asan_link_order=0".
    env.insert(QStringLiteral("ASAN_OPTIONS"),
        (asan.isEmpty() ? QString() : asan + QLatin1Char(':'))
            + QStringLiteral("verify_asan_link_order=0"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(SORVANE_GADGETSAVE),
        {task, QStringLiteral("-force"), QStringLiteral("-close")});
    // The wait is five minutes at most. It also returns false when the program could not be
    // started, and a crash is sorted out by the exit status, since its exit code means nothing.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    // The child inherits XDG_CONFIG_HOME from TestRoots, so the log lies below the temporary root.
    // The task's base name is part of the file name: phone.gvj gives gv-phone.log.
    const QString log = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Sorvex6/gv-")
        + QFileInfo(task).completeBaseName() + QStringLiteral(".log");
    run.log = QString::fromUtf8(ReadAll(log));
    // The tests all name their task phone.gvj and so share this log path; the log goes once it is
    // read, so that the next run is not judged by these lines.
    QFile::remove(log);
    return run;
}

QString Describe(const Run& run)
{
    return QStringLiteral("exit %1\n%2\n%3").arg(run.exitCode).arg(run.output, run.log);
}

// Every file below Folder, relative to it.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    // Hidden and system entries are included so that a leftover partial file is found even under a
    // dot name.
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(folder.size() + 1));
    // The iterator gives no fixed order. Sorting puts the paths in the order of QMap keys, which
    // lets the tests compare the list with backup.keys() directly.
    files.sort();
    return files;
}

}  // namespace

// Each test makes its own phone, task and folder, but the log path is common to them, so the runs
// must follow one another and not overlap.
class TestFakeMtp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scenarioRoundTrip();
    void backupMatchesDevice_data();
    void backupMatchesDevice();
    void failuresReported_data();
    void failuresReported();
    void busyDeviceSaysSo();
    void withoutGetChildren_data();
    void withoutGetChildren();
};

void TestFakeMtp::scenarioRoundTrip()
{
    QTemporaryDir dir;
    fake::Scenario scenario;
    Phone phone = MakePhone();
    phone.object(14).unplugAfter = 1234;
    phone.device.partialReads64 = false;
    // The device is copied here, so the two changes above have to come first.
    scenario.devices = {phone.device};
    QVERIFY(fake::saveScenario(scenario, dir.filePath(QStringLiteral("s.json"))));
    fake::Scenario back;
    QVERIFY(fake::loadScenario(dir.filePath(QStringLiteral("s.json")), back));
    QCOMPARE(int(back.devices.size()), 1);
    const fake::Device& d = back.devices[0];
    QCOMPARE(d.storages[0].description, QByteArray("Internal shared storage"));
    QCOMPARE(d.objects.size(), phone.device.objects.size());
    QCOMPARE(d.objects[5].name, QByteArray("a/b.txt"));
    QCOMPARE(d.objects[6].data, phone.object(10).data);
    QCOMPARE(d.objects[12].unplugAfter, 1234);
    QVERIFY(!d.partialReads64);
    QVERIFY(!fake::libraryPath().isEmpty());
}

void TestFakeMtp::backupMatchesDevice_data()
{
    QTest::addColumn<bool>("partialReads");
    QTest::addColumn<int>("largestPiece");
    QTest::newRow("partial reads") << true << 0;
    // With pieces of at most 4000 bytes, IMG_0001.jpg (3000 bytes) fits in one, while deep.bin
    // (2097153 bytes) takes at least 525 that must be joined without a gap.
    QTest::newRow("partial reads cut short") << true << 4000;
    QTest::newRow("pump") << false << 0;
}

void TestFakeMtp::backupMatchesDevice()
{
    QFETCH(bool, partialReads);
    QFETCH(int, largestPiece);
    QTemporaryDir dir;
    Phone phone = MakePhone();
    phone.device.partialReads = partialReads;
    phone.device.largestPiece = uint32_t(largestPiece);
    fake::Scenario scenario;
    scenario.devices = {phone.device};
    // The non-ASCII destination has to survive the way through the task file as well.
    const QString bak = dir.path() + QStringLiteral("/bak \u00df");
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), bak);
    const Run run = RunGadgetsave(task, scenario, dir.path());
    QVERIFY2(run.exitCode == RunDone, qPrintable(Describe(run)));
    // An exit code of success is not enough: "*** " marks an error line in the log, and there may
    // be none.
    QVERIFY2(!run.log.contains(QStringLiteral("*** ")), qPrintable(run.log));
    // Comparing the whole lists catches surplus files as well as lost ones; the loop below then
    // compares the contents.
    QCOMPARE(FilesBelow(bak), QStringList(phone.backup.keys()));
    for (auto i = phone.backup.cbegin(); i != phone.backup.cend(); ++i)
        QVERIFY2(ReadAll(bak + QLatin1Char('/') + i.key()) == i.value(), qPrintable(i.key()));
    // The backup carries the time of the file on the device, here 1700000840, and not the time of
    // the copy.
    QCOMPARE(QFileInfo(bak + QStringLiteral("/Internal shared storage/Nested/L2/L3/deep.bin"))
                 .lastModified()
                 .toSecsSinceEpoch(),
        BaseTime + 14 * 60);
}

void TestFakeMtp::failuresReported_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("partialReads");
    QTest::addColumn<QString>("lost");  // the backups that must not be there
    QTest::addColumn<QString>("named");  // what the log names with the failure
    const QString camera = QStringLiteral("Internal shared storage/DCIM/Camera/");
    const QString deep = QStringLiteral("Internal shared storage/Nested/L2/L3/deep.bin");
    // Each fault runs with both ways of reading, which makes eight rows. Paths in "lost" are
    // joined by '|', a character that none of them contains.
    for (const bool partial : {true, false}) {
        const char* way = partial ? "partial reads" : "pump";
        QTest::addRow("folder cannot be listed, %s", way)
            << "listing" << partial
            << camera + QStringLiteral("IMG_0001.jpg|") + camera + QStringLiteral("IMG_0002.jpg")
            << "\"Internal shared storage\\DCIM\\Camera\": ";
        QTest::addRow("read fails after 100000 bytes, %s", way)
            << "read" << partial << deep << "deep.bin";
        QTest::addRow("unplugged during a transfer, %s", way)
            << "unplug" << partial << deep << "deep.bin";
        QTest::addRow("file without details, %s", way)
            << "details" << partial << camera + QStringLiteral("IMG_0002.jpg") << "IMG_0002.jpg";
    }
}

void TestFakeMtp::failuresReported()
{
    QFETCH(QString, fault);
    QFETCH(bool, partialReads);
    QFETCH(QString, lost);
    QFETCH(QString, named);
    QTemporaryDir dir;
    Phone phone = MakePhone();
    phone.device.partialReads = partialReads;
    if (fault == QLatin1String("listing"))
        phone.object(2).listingFails = true;
    else if (fault == QLatin1String("read"))
        phone.object(14).readFailsAfter = 100000;
    else if (fault == QLatin1String("unplug"))
        phone.object(14).unplugAfter = 100000;
    else
        phone.object(9).metadataFails = phone.object(9).sizeUnreadable = true;
    fake::Scenario scenario;
    scenario.devices = {phone.device};
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), bak);
    const Run run = RunGadgetsave(task, scenario, dir.path());
    QVERIFY2(run.exitCode == CopyErrors, qPrintable(Describe(run)));
    // The folder is named among the errors of the listing; a file's failure is its one line.
    const qsizetype at = run.log.indexOf(named);
    QVERIFY2(at >= 0, qPrintable(run.log));
    if (fault != QLatin1String("listing")) {
        // The start of the line that holds the first mention of the name. On the first line
        // lastIndexOf gives -1, and adding 1 makes it 0. The error mark must stand between there
        // and the name, so an earlier harmless mention of the file would fail the test.
        const qsizetype line = run.log.lastIndexOf(QLatin1Char('\n'), at) + 1;
        QVERIFY2(
            run.log.mid(line, at - line).contains(QStringLiteral("*** ")), qPrintable(run.log));
    }
    // Nothing partial: what failed is not there under any name; the rest is whole.
    const QStringList files = FilesBelow(bak);
    const QStringList missing = lost.split(QLatin1Char('|'));
    for (const QString& file : files) {
        // A partial file left under a temporary name is no key of backup and fails here; one left
        // under its final name fails one of the two checks below.
        QVERIFY2(phone.backup.contains(file),
            qPrintable(file + QStringLiteral(" is no backup of a file")));
        QVERIFY2(!missing.contains(file), qPrintable(file));
        QVERIFY2(
            ReadAll(bak + QLatin1Char('/') + file) == phone.backup.value(file), qPrintable(file));
    }
    // The phone expects seven files: a failed listing leaves 5 and loses 2, a failed read leaves 6
    // and loses 1. After an unplug the files not yet copied are lost too, so the sum need not hold
    // there.
    if (fault != QLatin1String("unplug"))
        QCOMPARE(files.size() + missing.size(), phone.backup.size());
}

void TestFakeMtp::busyDeviceSaysSo()
{
    // The desktop's file manager holds the phone: the task finds it, and says it is busy.
    QTemporaryDir dir;
    Phone phone = MakePhone();
    phone.device.busy = true;
    fake::Scenario scenario;
    scenario.devices = {phone.device};
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), bak);
    const Run run = RunGadgetsave(task, scenario, dir.path());
    QVERIFY2(run.exitCode == TaskNotLoaded, qPrintable(Describe(run)));
    QVERIFY2(run.log.contains(QStringLiteral("held by another program")), qPrintable(run.log));
    QVERIFY2(!run.log.contains(QStringLiteral("Error calling")), qPrintable(run.log));
    // The run must stop before it creates the destination, so that no empty backup folder is left.
    QVERIFY(!QFileInfo::exists(bak));
}

void TestFakeMtp::withoutGetChildren_data()
{
    QTest::addColumn<bool>("partialReads");
    QTest::addColumn<bool>("withheld");  // the phone withholds the details of IMG_0002.jpg
    QTest::newRow("partial reads") << true << false;
    QTest::newRow("pump") << false << false;
    QTest::newRow("a file's details withheld") << true << true;
}

// With libmtp as Debian 12 has it (no LIBMTP_Get_Children) the whole program backs up the
// phone all the same, and says once that files whose details the phone withholds cannot be
// seen: such a file is not there to be named.
void TestFakeMtp::withoutGetChildren()
{
    QFETCH(bool, partialReads);
    QFETCH(bool, withheld);
    QTemporaryDir dir;
    Phone phone = MakePhone();
    phone.device.partialReads = partialReads;
    const QString unseen = QStringLiteral("Internal shared storage/DCIM/Camera/IMG_0002.jpg");
    // Here the file drops out of the expected backup and the run still ends with RunDone, unlike
    // the "details" fault of failuresReported, where the same file is named as an error.
    if (withheld) {
        phone.object(9).metadataFails = true;
        phone.backup.remove(unseen);
    }
    fake::Scenario scenario;
    scenario.devices = {phone.device};
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), bak);
    const Run run = RunGadgetsave(
        task, scenario, dir.path(), QStringLiteral(SORVANE_FAKEMTP_WITHOUT_GET_CHILDREN));
    QVERIFY2(run.exitCode == RunDone, qPrintable(Describe(run)));
    // The notice is expected exactly once in each row, also where the phone withholds nothing,
    // since it tells of a limit of the library and not of a file found missing.
    QVERIFY2(run.log.count(QStringLiteral("such files cannot be seen")) == 1, qPrintable(run.log));
    QCOMPARE(FilesBelow(bak), QStringList(phone.backup.keys()));
    for (auto i = phone.backup.cbegin(); i != phone.backup.cend(); ++i)
        QVERIFY2(ReadAll(bak + QLatin1Char('/') + i.key()) == i.value(), qPrintable(i.key()));
}

// The main function made here sets XDG_CONFIG_HOME through testRoots() before a test runs;
// RunGadgetsave relies on that to find the log.
SORVANE_TEST_MAIN(TestFakeMtp)
#include "tst_FakeMtp.moc"
