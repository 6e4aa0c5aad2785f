#include "apps/gadgetsave/DeviceMain.h"

#include "common/HListBox.h"
#include "common/IniFileUtils.h"
#include "common/NumberUtils.h"
#include "dialogs/NumberEd.h"
#include "common/StringUtils.h"
#include "common/WaitLoop.h"
#include "common/PortableDeviceUtils.h"
#include "common/WinShell.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "tests/support/FakeTool.h"
#include "tests/support/FolderDevice.h"
#include "tests/support/FuseMirror.h"
#include "tests/support/KernelRefusals.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/DeviceNodes.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QTimer>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QGroupBox>
#include <QHeaderView>
#include <QScreen>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRadioButton>
#include <QButtonGroup>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::test;

namespace {

QDateTime Utc(const char* Iso)
{
    QDateTime t = QDateTime::fromString(QLatin1String(Iso), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t;
}

QDate Day(const char* Iso)
{
    return QDate::fromString(QLatin1String(Iso), Qt::ISODate);
}

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& Path, const QByteArray& Data)
{
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Data) == Data.size();
}

// An INI file of Text (UTF-8) read back as the program reads its files.
std::unique_ptr<TMemIniFile> IniOf(const QString& Text)
{
    auto ini = std::make_unique<TMemIniFile>();
    ini->SetText(Text);
    return ini;
}

}  // namespace

class tst_DeviceMain : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timeSlot_data();
    void timeSlot();
    void overwriteRule_data();
    void overwriteRule();
    void overwriteTolerance_data();
    void overwriteTolerance();
    void targetName_data();
    void targetName();
    void noCompText_data();
    void noCompText();
    void dateCoupling_data();
    void dateCoupling();
    void browserStart();
    void insertAtCaret_data();
    void insertAtCaret();
    void destination_data();
    void destination();
    void texts();
    void commandLine_data();
    void commandLine();
    void taskFolder();
    void settings_data();
    void settings();
    void slotDates_data();
    void slotDates();
    void taskFileRoundTrip();
    void taskFileNumbering();
    void taskFileOverwritesOldEntries();
    void taskFileUnreadable();
    void taskFileDamaged_data();
    void taskFileDamaged();
    void runLog();
    void logShownInBatches();

    // ---- The window
    void fileSort_data();
    void fileSort();
    void contentImages();
    void deviceViews();
    void reloadSelectsDeviceAgain();
    void failedLoadNeverBecomesCurrent();
    void deepSelectionSurvivesLoad();
    void notReadyAnswersItself();
    void saveQuestionCancelKeepsWindow();
    void compressionControls();
    void dayTimeKeptByOtherModes();
    void resetKeepsDestinationAndArchiveBit();
    void destinationHistorySavedOnce();
    void refusedSettingKeepsIni();
    void desktopShortcut();
    void saveAsOpensInTaskFolder();
    void runDisablesDeviceControls();
    void windowFitsSmallScreen();

    // ---- The backup run
    void backupRun_data();
    void backupRun();
    void backupRules();
    void failedCopyKeepsPreviousBackup_data();
    void failedCopyKeepsPreviousBackup();
    void backupsAcrossRuns_data();
    void backupsAcrossRuns();
    void upToDateGzipBackupsReadOnlyTheirHeads();
    void noSelection();
    void runStops();
    void forcedRunInTheWindow();
    void forcedRunOnDamagedSettings();

    // ---- The unattended run, as a separate process
    void unattendedRoundTrip_data();
    void unattendedRoundTrip();
    void unattendedFailures_data();
    void unattendedFailures();
    void unattendedReportsWhatHappened_data();
    void unattendedReportsWhatHappened();
    void unattendedChangeWithinTwoSeconds();
    void unattendedFullDestinationSaidOnce();
    void unattendedReadOnlyDestination();
    void unattendedBuildsNoWidget();
    void forceRunsUnattendedWhenNobodyIsThere_data();
    void forceRunsUnattendedWhenNobodyIsThere();
    void unattendedLogOfNoRegularFile_data();
    void unattendedLogOfNoRegularFile();
    void taskWithoutFolder();
    void destinationWithoutModes_data();
    void destinationWithoutModes();
};

// ---- Time slot ----

void tst_DeviceMain::timeSlot_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("days");
    QTest::addColumn<QTime>("dayTime");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDateTime>("file");
    QTest::addColumn<bool>("taken");

    const QTime six(6, 0);
    const QDate none;
    // Berlin: summer time begins 2026-03-29 at 02:00 and ends 2026-10-25 at 03:00.
    QTest::newRow("all") << int(tmAll) << 7 << six << none << none << Day("2026-03-29")
                         << Utc("1990-01-01T00:00:00") << true;
    // 23:30 UTC of the 28th is 00:30 of the 29th in Berlin: the local day counts.
    QTest::newRow("since, just after local midnight")
        << int(tmSince) << 7 << six << Day("2026-03-29") << none << Day("2026-04-01")
        << Utc("2026-03-28T23:30:00") << true;
    QTest::newRow("since, just before local midnight")
        << int(tmSince) << 7 << six << Day("2026-03-29") << none << Day("2026-04-01")
        << Utc("2026-03-28T22:59:59") << false;
    QTest::newRow("before, first minute of the day in summer time")
        << int(tmBefore) << 7 << six << none << Day("2026-03-30") << Day("2026-04-01")
        << Utc("2026-03-29T22:30:00") << false;
    QTest::newRow("before, last minute of the day before")
        << int(tmBefore) << 7 << six << none << Day("2026-03-30") << Day("2026-04-01")
        << Utc("2026-03-29T21:59:00") << true;
    QTest::newRow("period of one day, its first hour in summer time")
        << int(tmPeriod) << 7 << six << Day("2026-10-25") << Day("2026-10-25") << Day("2026-11-01")
        << Utc("2026-10-24T22:30:00") << true;
    QTest::newRow("period of one day, its last second in winter time")
        << int(tmPeriod) << 7 << six << Day("2026-10-25") << Day("2026-10-25") << Day("2026-11-01")
        << Utc("2026-10-25T22:59:59") << true;
    QTest::newRow("period of one day, the next midnight")
        << int(tmPeriod) << 7 << six << Day("2026-10-25") << Day("2026-10-25") << Day("2026-11-01")
        << Utc("2026-10-25T23:00:00") << false;
    QTest::newRow("period, the evening before in summer time")
        << int(tmPeriod) << 7 << six << Day("2026-10-25") << Day("2026-10-25") << Day("2026-11-01")
        << Utc("2026-10-24T21:59:59") << false;
    QTest::newRow("today from 06:00, at 06:00 summer time")
        << int(tmTodayFrom) << 7 << six << none << none << Day("2026-03-29")
        << Utc("2026-03-29T04:00:00") << true;
    QTest::newRow("today from 06:00, a second before")
        << int(tmTodayFrom) << 7 << six << none << none << Day("2026-03-29")
        << Utc("2026-03-29T03:59:59") << false;
    QTest::newRow("today from a time the clock skips, after it")
        << int(tmTodayFrom) << 7 << QTime(2, 30) << none << none << Day("2026-03-29")
        << Utc("2026-03-29T01:00:00") << true;
    QTest::newRow("today from a time the clock skips, before it")
        << int(tmTodayFrom) << 7 << QTime(2, 30) << none << none << Day("2026-03-29")
        << Utc("2026-03-29T00:59:00") << false;
    QTest::newRow("today from, the repeated hour, second pass")
        << int(tmTodayFrom) << 7 << QTime(2, 30) << none << none << Day("2026-10-25")
        << Utc("2026-10-25T01:30:00") << true;
    QTest::newRow("today from, yesterday evening")
        << int(tmTodayFrom) << 7 << six << none << none << Day("2026-10-25")
        << Utc("2026-10-24T21:00:00") << false;
    QTest::newRow("not older than 7 days, eight days old")
        << int(tmNotOlder) << 7 << six << none << none << Day("2026-03-30")
        << Utc("2026-03-22T10:00:00") << false;
    QTest::newRow("older than 7 days, eight days old")
        << int(tmOlder) << 7 << six << none << none << Day("2026-03-30")
        << Utc("2026-03-22T10:00:00") << true;
    QTest::newRow("not older than 7 days, local midnight seven days ago")
        << int(tmNotOlder) << 7 << six << none << none << Day("2026-03-30")
        << Utc("2026-03-22T23:00:00") << true;
    QTest::newRow("older than 7 days, a second before that midnight")
        << int(tmOlder) << 7 << six << none << none << Day("2026-03-30")
        << Utc("2026-03-22T22:59:59") << true;
}

void tst_DeviceMain::timeSlot()
{
    QFETCH(int, mode);
    QFETCH(int, days);
    QFETCH(QTime, dayTime);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QDate, today);
    QFETCH(QDateTime, file);
    QFETCH(bool, taken);
    const ScopedTimeZone zone("Europe/Berlin");
    TTimePeriod p;
    p.Mode = mode;
    p.Days = days;
    p.DayTime = dayTime;
    p.Dat1 = from;
    p.Dat2 = to;
    QCOMPARE(InTimeSlot(p, file, today), taken);
}

// ---- Overwrite rule ----

void tst_DeviceMain::overwriteRule_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<qint64>("source");
    QTest::addColumn<qint64>("tolerance");
    QTest::addColumn<bool>("copied");

    const qint64 t = 1700000000000;
    const qint64 fat = OverwriteToleranceMs;
    QTest::newRow("0: missing target") << 0 << false << qint64(0) << t << fat << true;
    QTest::newRow("0: same time") << 0 << true << t << t << fat << false;
    // A FAT or exFAT target keeps two-second steps.
    QTest::newRow("0: target rounded down by 1.999 s") << 0 << true << t - 1999 << t << fat << false;
    QTest::newRow("0: target rounded down by exactly 2 s") << 0 << true << t - 2000 << t << fat << false;
    QTest::newRow("0: source newer by 2.001 s") << 0 << true << t - 2001 << t << fat << true;
    QTest::newRow("0: source an hour newer") << 0 << true << t - 3600000 << t << fat << true;
    QTest::newRow("0: source older") << 0 << true << t + 60000 << t << fat << false;
    // Elsewhere older means older.
    QTest::newRow("0, exact times: source newer by 1 s") << 0 << true << t - 1000 << t << qint64(0) << true;
    QTest::newRow("0, exact times: source newer by 1 ms") << 0 << true << t - 1 << t << qint64(0) << true;
    QTest::newRow("0, exact times: same time") << 0 << true << t << t << qint64(0) << false;
    QTest::newRow("1: same time") << 1 << true << t << t << fat << true;
    QTest::newRow("1: source older") << 1 << true << t + 60000 << t << qint64(0) << true;
    QTest::newRow("2: exists and older") << 2 << true << t - 60000 << t << qint64(0) << false;
    QTest::newRow("2: missing") << 2 << false << qint64(0) << t << qint64(0) << true;
}

void tst_DeviceMain::overwriteRule()
{
    QFETCH(int, rule);
    QFETCH(bool, exists);
    QFETCH(qint64, target);
    QFETCH(qint64, source);
    QFETCH(qint64, tolerance);
    QFETCH(bool, copied);
    QCOMPARE(OverwriteDue(rule, exists, target, source, tolerance), copied);
}

void tst_DeviceMain::overwriteTolerance_data()
{
    QTest::addColumn<QString>("fsType");
    QTest::addColumn<qint64>("tolerance");
    QTest::newRow("vfat") << "vfat" << OverwriteToleranceMs;
    QTest::newRow("msdos") << "msdos" << OverwriteToleranceMs;
    QTest::newRow("exfat") << "exfat" << OverwriteToleranceMs;
    QTest::newRow("exfat through FUSE") << "fuse.exfat" << OverwriteToleranceMs;
    QTest::newRow("ext4") << "ext4" << qint64(0);
    QTest::newRow("tmpfs") << "tmpfs" << qint64(0);
    QTest::newRow("btrfs") << "btrfs" << qint64(0);
    QTest::newRow("ntfs through FUSE") << "fuseblk" << qint64(0);
    QTest::newRow("not known") << "" << qint64(0);
}

void tst_DeviceMain::overwriteTolerance()
{
    QFETCH(QString, fsType);
    QFETCH(qint64, tolerance);
    QCOMPARE(OverwriteToleranceOf(fsType), tolerance);
}

// ---- Target names ----

void tst_DeviceMain::targetName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("asZip");
    QTest::addColumn<QStringList>("noComp");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("compressed");

    const QStringList defaults = DefaultNoCompTypes();
    QTest::newRow("plain") << "a.txt" << false << false << defaults << "a.txt" << false;
    QTest::newRow("plain, zip box left over") << "a.txt" << false << true << defaults << "a.txt" << false;
    QTest::newRow("zip, txt deflated") << "a.txt" << true << true << defaults << "a.txt.zip" << true;
    QTest::newRow("zip, jpg stored") << "p.jpg" << true << true << defaults << "p.jpg.zip" << false;
    QTest::newRow("gzip, txt") << "a.txt" << true << false << defaults << "a.txt.gz" << true;
    QTest::newRow("gzip, jpg kept") << "p.jpg" << true << false << defaults << "p.jpg" << false;
    QTest::newRow("gzip, JPG ignoring case") << "P.JPG" << true << false << defaults << "P.JPG" << false;
    QTest::newRow("gzip, no extension, no entry") << "README" << true << false << defaults << "README.gz" << true;
    QTest::newRow("gzip, no extension, <ohne> listed")
        << "README" << true << false << QStringList {NoExtensionEntry} << "README" << false;
    QTest::newRow("gzip, hidden file has no extension")
        << ".profile" << true << false << QStringList {NoExtensionEntry} << ".profile" << false;
    QTest::newRow("gzip, <ohne> does not match an extension")
        << "a.txt" << true << false << QStringList {NoExtensionEntry} << "a.txt.gz" << true;
    QTest::newRow("gzip, empty list") << "p.jpg" << true << false << QStringList() << "p.jpg.gz" << true;
}

void tst_DeviceMain::targetName()
{
    QFETCH(QString, name);
    QFETCH(bool, compress);
    QFETCH(bool, asZip);
    QFETCH(QStringList, noComp);
    QFETCH(QString, target);
    QFETCH(bool, compressed);
    const TTargetName t = TargetFileName(name, compress, asZip, noComp);
    QCOMPARE(t.Name, target);
    QCOMPARE(t.Compress, compressed);
}

// ---- No-compression list ----

void tst_DeviceMain::noCompText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("written");

    QTest::newRow("# is the empty list") << "#" << QStringList() << "#";
    QTest::newRow("empty keeps the defaults")
        << "" << DefaultNoCompTypes() << JoinCommaText(DefaultNoCompTypes());
    QTest::newRow("sorted, duplicates ignoring case")
        << "zip,JPG,jpg,avi" << QStringList {"avi", "JPG", "zip"} << "avi,JPG,zip";
    QTest::newRow("<ohne> kept as written")
        << "<ohne>,txt" << QStringList {"<ohne>", "txt"} << "<ohne>,txt";
    QTest::newRow("quoted item with a blank and a comma")
        << "\"my ext\",\"a,b\",\"q\"\"x\"" << QStringList {"a,b", "my ext", "q\"x"}
        << "\"a,b\",\"my ext\",\"q\"\"x\"";
    QTest::newRow("blanks around items") << " mp3 , png " << QStringList {"mp3", "png"} << "mp3,png";
}

void tst_DeviceMain::noCompText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, list);
    QFETCH(QString, written);
    const QStringList read = ReadNoCompText(text, DefaultNoCompTypes());
    QCOMPARE(read, list);
    QCOMPARE(NoCompText(read), written);
    QCOMPARE(ReadNoCompText(NoCompText(read), {QStringLiteral("other")}), read);
    QCOMPARE(DefaultNoCompTypes().size(), 36);
}

// ---- Date pickers ----

void tst_DeviceMain::dateCoupling_data()
{
    QTest::addColumn<bool>("fromChanged");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QDate>("newFrom");
    QTest::addColumn<QDate>("newTo");

    QTest::newRow("from after to moves to") << true << Day("2026-05-10") << Day("2026-05-01")
                                            << Day("2026-05-10") << Day("2026-05-11");
    QTest::newRow("from equal to keeps both") << true << Day("2026-05-10") << Day("2026-05-10")
                                              << Day("2026-05-10") << Day("2026-05-10");
    QTest::newRow("from before to keeps both") << true << Day("2026-05-01") << Day("2026-05-10")
                                               << Day("2026-05-01") << Day("2026-05-10");
    QTest::newRow("to before from moves from") << false << Day("2026-05-10") << Day("2026-05-01")
                                               << Day("2026-05-01") << Day("2026-05-01");
    QTest::newRow("to equal from keeps both") << false << Day("2026-05-10") << Day("2026-05-10")
                                              << Day("2026-05-10") << Day("2026-05-10");
    QTest::newRow("from after to at the end of a year") << true << Day("2026-12-31") << Day("2026-01-01")
                                                        << Day("2026-12-31") << Day("2027-01-01");
}

void tst_DeviceMain::dateCoupling()
{
    QFETCH(bool, fromChanged);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QDate, newFrom);
    QFETCH(QDate, newTo);
    if (fromChanged)
        FromDateChanged(from, to);
    else
        ToDateChanged(from, to);
    QCOMPARE(from, newFrom);
    QCOMPARE(to, newTo);
}

// ---- Destination ----

void tst_DeviceMain::browserStart()
{
    QTemporaryDir dir;
    const QString base = dir.path() + QStringLiteral("/Backup");
    QVERIFY(QDir().mkpath(base + QStringLiteral("/sub")));
    QCOMPARE(BrowserStartFolder(base + QStringLiteral("/%date%/photos")), base);
    QCOMPARE(BrowserStartFolder(base + QStringLiteral("\\%device%\\x")), base);
    QCOMPARE(BrowserStartFolder(base + QStringLiteral("/sub/not/there")), base + QStringLiteral("/sub"));
    QCOMPARE(BrowserStartFolder(base + QStringLiteral("/sub")), base + QStringLiteral("/sub"));
    QCOMPARE(BrowserStartFolder(QStringLiteral("relative/%date%")), QString());
    QCOMPARE(BrowserStartFolder(QStringLiteral("/%device%/x")), QString());
    QCOMPARE(BrowserStartFolder(QString()), QString());
}

void tst_DeviceMain::insertAtCaret_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("result");

    QTest::newRow("after a folder and its separator") << "/backup/" << 8 << "/backup/%device%";
    QTest::newRow("in the middle") << "/a/b" << 3 << "/a/%device%b";
    QTest::newRow("none remembered: at the end") << "/a/b" << 0 << "/a/b%device%";
    QTest::newRow("beyond the text: at the end") << "/a" << 9 << "/a%device%";
}

void tst_DeviceMain::insertAtCaret()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, result);
    QCOMPARE(InsertAtCaret(text, caret, QStringLiteral("%device%")), result);
}

void tst_DeviceMain::destination_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("result");

    QTest::newRow("device placeholder") << "/bak/%device%" << "P" << "S\\F" << "/bak/P/S/F";
    QTest::newRow("placeholder in any case") << "/bak/%DEVICE%" << "P" << "S" << "/bak/P/S";
    QTest::newRow("date placeholder") << "/bak/%year%-%month%" << "P" << "S" << "/bak/2026-03/S";
    QTest::newRow("trailing separator") << "/bak/" << "P" << "S\\F" << "/bak/S/F";
    QTest::newRow("device name with a slash") << "/bak/%device%" << "a/b" << "S" << "/bak/a_b/S";
    QTest::newRow("device name ..") << "/bak/%device%" << ".." << "S" << "/bak/__/S";
    QTest::newRow("hostile path elements") << "/bak" << "P" << "..\\.\\x" << "/bak/__/_/x";
    QTest::newRow("unknown placeholder stays") << "/bak/%foo%" << "P" << "S" << "/bak/%foo%/S";
}

void tst_DeviceMain::destination()
{
    QFETCH(QString, destination);
    QFETCH(QString, device);
    QFETCH(QString, path);
    QFETCH(QString, result);
    const QString expanded = ExpandDevicePlaceholders(destination, device, Day("2026-03-29"));
    QCOMPARE(DeviceFolderDestination(expanded, path), result);
}

void tst_DeviceMain::texts()
{
    QCOMPARE(ElapsedText(3725), QStringLiteral("01:02:05"));
    QCOMPARE(ElapsedText(0), QStringLiteral("00:00:00"));
    QCOMPARE(ElapsedText(100 * 3600 + 59), QStringLiteral("100:00:59"));
    QCOMPARE(DirKey(0), QStringLiteral("Dir00"));
    QCOMPARE(DirKey(99), QStringLiteral("Dir99"));
    QCOMPARE(DirKey(100), QStringLiteral("Dir100"));
    QCOMPARE(LogLine(4, QStringLiteral("x")), QStringLiteral("    x"));
    QCOMPARE(CopiedCountText(0), QStringLiteral("No files copied"));
    QCOMPARE(CopiedCountText(1), QStringLiteral("1 file copied"));
    QCOMPARE(CopiedCountText(12), QStringLiteral("12 files copied"));
    TTextFilter filter(true, true);
    QCOMPARE(FilterSummary(filter), QStringLiteral("All files"));
    filter.SetFilter(QStringLiteral("*.jpg"));
    filter.SetMode(fmInclude);
    QCOMPARE(FilterSummary(filter), QStringLiteral("only *.jpg"));
    filter.SetMode(fmExclude);
    QCOMPARE(FilterSummary(filter), QStringLiteral("all except *.jpg"));
    QCOMPARE(PowerText(QStringLiteral("Battery"), 77), QStringLiteral("Battery (77%)"));
    QCOMPARE(PowerText(QString(), 77), QStringLiteral("77%"));
    QCOMPARE(PowerText(QStringLiteral("External"), 0), QStringLiteral("External"));
    QCOMPARE(PowerText(QString(), 0), QString());
    QCOMPARE(GadgetCaption(QStringLiteral("Gadgetsave"), QStringLiteral("phone")),
             QStringLiteral("Gadgetsave - Backup files from a portable device [phone]"));
    QCOMPARE(TaskShortcutName(QStringLiteral("/t/phone.gvj")), QStringLiteral("Sv-Gadge-phone"));
    QCOMPARE(TaskShortcutName(QStringLiteral("/t/a\tb.gvj")), QStringLiteral("Sv-Gadge-a_b"));
}

// ---- Command line ----

void tst_DeviceMain::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("task");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("force");

    const QString docs = QDir::homePath() + QStringLiteral("/Documents");
    QTest::newRow("name alone") << QStringList {"phone"} << "/tasks/phone.gvj" << false << false << false;
    QTest::newRow("full path, -f -c")
        << QStringList {"/data/t/cam.gvj", "-f", "-c"} << "/data/t/cam.gvj" << false << true << true;
    QTest::newRow("full path, /f /c")
        << QStringList {"/data/t/cam.gvj", "/f", "/c"} << "/data/t/cam.gvj" << false << true << true;
    QTest::newRow("extension in capitals kept")
        << QStringList {"cam.GVJ"} << "/tasks/cam.GVJ" << false << false << false;
    QTest::newRow("other extension gets .gvj")
        << QStringList {"cam.txt"} << "/tasks/cam.txt.gvj" << false << false << false;
    QTest::newRow("FORCE in capitals") << QStringList {"-FORCE"} << "" << false << false << true;
    QTest::newRow("fo") << QStringList {"-fo"} << "" << false << false << true;
    QTest::newRow("d is dark") << QStringList {"-d"} << "" << true << false << false;
    QTest::newRow("unknown option ignored") << QStringList {"-xyz"} << "" << false << false << false;
    QTest::newRow("lone minus is no word") << QStringList {"-"} << "" << false << false << false;
    QTest::newRow("forced too long ignored") << QStringList {"-forced"} << "" << false << false << false;
    QTest::newRow("start options are no tasks")
        << QStringList {"-lang:de", "-portable", "-ini:/x/y.ini"} << "" << false << false << false;
    QTest::newRow("last task wins") << QStringList {"a", "b"} << "/tasks/b.gvj" << false << false << false;
    QTest::newRow("relative with a folder") << QStringList {"sub/x"} << "/tasks/sub/x.gvj" << false << false << false;
    QTest::newRow("folder placeholder")
        << QStringList {"%sorvpath%/Sorvex/x"} << docs + "/Sorvex/x.gvj" << false << false << false;
}

void tst_DeviceMain::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, task);
    QFETCH(bool, dark);
    QFETCH(bool, close);
    QFETCH(bool, force);
    const TGadgetCommandLine c = ParseGadgetCommandLine(args, QStringLiteral("/tasks/"));
    QCOMPARE(c.TaskName, task);
    QCOMPARE(c.Dark, dark);
    QCOMPARE(c.Close, close);
    QCOMPARE(c.Force, force);
}

void tst_DeviceMain::taskFolder()
{
    QTemporaryDir dir;
    const QString settings = dir.path() + QStringLiteral("/settings/");
    const QString docs = dir.path() + QStringLiteral("/docs/");
    const QString jobs = dir.path() + QStringLiteral("/jobs");
    QVERIFY(QDir().mkpath(settings) && QDir().mkpath(jobs));
    QCOMPARE(GadgetTaskFolder(docs, settings), docs + QStringLiteral("Sorvex/"));
    auto writeJobDir = [&](const QString& JobDir) {
        auto ini = TUnicodeIniFile::CreateForWrite(settings + QStringLiteral("Sorvex.ini"), true);
        ini->WriteString(QStringLiteral("Config"), QStringLiteral("JobDir"), JobDir);
        ini->UpdateFile();
    };
    writeJobDir(jobs);
    QCOMPARE(GadgetTaskFolder(docs, settings), jobs + QLatin1Char('/'));
    writeJobDir(dir.path() + QStringLiteral("/missing"));
    QCOMPARE(GadgetTaskFolder(docs, settings), docs + QStringLiteral("Sorvex/"));
    writeJobDir(QStringLiteral("C:\\Users\\me\\Jobs\\"));
    QCOMPARE(GadgetTaskFolder(docs, settings), docs + QStringLiteral("Sorvex/"));
}

// ---- Settings ----

void tst_DeviceMain::settings_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("noComp");
    QTest::addColumn<bool>("asZip");
    QTest::addColumn<int>("filterMode");
    QTest::addColumn<QString>("filter");

    const QStringList defaults = DefaultNoCompTypes();
    QTest::newRow("empty file: defaults") << "" << 0 << defaults << false << 0 << "*.*";
    QTest::newRow("NoCompTypes #") << "[Config]\nNoCompTypes=#\n" << 0 << QStringList() << false << 0 << "*.*";
    QTest::newRow("TimeMode 9 reads as 0")
        << "[TimeSlot]\nTimeMode=9\n" << 0 << defaults << false << 0 << "*.*";
    QTest::newRow("TimeMode 3 kept")
        << "[TimeSlot]\nTimeMode=3\nDateFrom=2026-01-01\nDateTo=2026-02-01\n" << 3 << defaults
        << false << 0 << "*.*";
    QTest::newRow("unreadable DateFrom sets mode 0")
        << "[TimeSlot]\nTimeMode=3\nDateFrom=soon\n" << 0 << defaults << false << 0 << "*.*";
    QTest::newRow("unreadable DayTime sets mode 0")
        << "[TimeSlot]\nTimeMode=4\nDayTime=25:99\n" << 0 << defaults << false << 0 << "*.*";
    QTest::newRow("zip only with Compress")
        << "[Config]\nCompress=0\nCompressAsZip=1\n" << 0 << defaults << false << 0 << "*.*";
    QTest::newRow("zip with Compress")
        << "[Config]\nCompress=1\nCompressAsZip=1\n" << 0 << defaults << true << 0 << "*.*";
    QTest::newRow("*.* is the match-all text")
        << "[FileFilter]\nFilterMode=1\nFilter=*.*\n" << 0 << defaults << false << 0 << "*.*";
    QTest::newRow("mask filter")
        << "[FileFilter]\nFilterMode=2\nFilter=*.tmp\n" << 0 << defaults << false << 2 << "*.tmp";
    // The filter stays as it was, matching everything: off.
    QTest::newRow("bad regular expression ignored")
        << "[FileFilter]\nRegular=1\nFilterMode=1\nFilter=(\n" << 0 << defaults << false << 0 << "*.*";
    QTest::newRow("filter mode out of range")
        << "[FileFilter]\nFilterMode=7\nFilter=*.tmp\n" << 0 << defaults << false << 0 << "*.tmp";
}

void tst_DeviceMain::settings()
{
    QFETCH(QString, ini);
    QFETCH(int, mode);
    QFETCH(QStringList, noComp);
    QFETCH(bool, asZip);
    QFETCH(int, filterMode);
    QFETCH(QString, filter);
    const TGadgetSettings s = ReadGadgetSettings(*IniOf(ini), Day("2026-03-29"));
    QCOMPARE(s.Options.TimeSlot.Mode, mode);
    QCOMPARE(s.Options.NoComp, noComp);
    QCOMPARE(s.Options.CompressAsZip, asZip);
    TTextFilter f(true, true);
    ApplyFilterOptions(f, s.Options);
    QCOMPARE(int(f.Mode()), filterMode);
    QCOMPARE(f.Filter(), filter);
    if (ini.isEmpty()) {
        QCOMPARE(s.Options.TimeSlot.Days, 7);
        QCOMPARE(s.Options.TimeSlot.DayTime, QTime(6, 0));
        QCOMPARE(s.Options.TimeSlot.Dat1, Day("2025-03-29"));
        QCOMPARE(s.Options.TimeSlot.Dat2, Day("2026-03-29"));
        QVERIFY(!s.Top && !s.Left);
    }
    // What is written reads back the same.
    TMemIniFile written;
    WriteGadgetSettings(written, s);
    const TGadgetSettings again = ReadGadgetSettings(written, Day("2000-01-01"));
    QCOMPARE(again.Options.TimeSlot.Mode, s.Options.TimeSlot.Mode);
    QCOMPARE(again.Options.TimeSlot.Dat1, s.Options.TimeSlot.Dat1);
    QCOMPARE(again.Options.NoComp, s.Options.NoComp);
    QCOMPARE(again.Options.CompressAsZip, s.Options.CompressAsZip);
}

void tst_DeviceMain::slotDates_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QDate>("expectedDate");
    QTest::addColumn<QTime>("expectedTime");

    QTest::newRow("ISO in a German locale") << "de_DE" << "2026-03-29" << "06:30" << Day("2026-03-29") << QTime(6, 30);
    QTest::newRow("ISO in a US locale") << "en_US" << "2026-03-29" << "18:05" << Day("2026-03-29") << QTime(18, 5);
    QTest::newRow("older German form") << "de_DE" << "29.03.26" << "06:30" << Day("2026-03-29") << QTime(6, 30);
    QTest::newRow("older US form") << "en_US" << "3/29/26" << "6:30 PM" << Day("2026-03-29") << QTime(18, 30);
    QTest::newRow("seconds ignored") << "de_DE" << "2026-03-29" << "06:30:59" << Day("2026-03-29") << QTime(6, 30);
}

void tst_DeviceMain::slotDates()
{
    QFETCH(QString, locale);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(QDate, expectedDate);
    QFETCH(QTime, expectedTime);
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const std::optional<QDate> d = ParseSlotDate(date);
    const std::optional<QTime> t = ParseSlotTime(time);
    const QString written = SlotDateText(expectedDate) + QLatin1Char(' ') + SlotTimeText(expectedTime);
    QLocale::setDefault(before);
    QVERIFY(d && t);
    QCOMPARE(*d, expectedDate);
    QCOMPARE(QTime(t->hour(), t->minute()), expectedTime);
    QCOMPARE(written, expectedDate.toString(Qt::ISODate) + QLatin1Char(' ') + expectedTime.toString(QStringLiteral("HH:mm")));
}

// ---- Task files ----

void tst_DeviceMain::taskFileRoundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/phone.gvj");
    TGadgetTask task;
    task.DeviceName = QStringLiteral("Pixel \u00e9");
    task.Options.Destination = QStringLiteral("/bak/%device%");
    task.Options.Overwrite = orNone;
    task.Options.Compress = true;
    task.Options.CompressAsZip = true;
    task.Options.NoComp = {NoExtensionEntry, QStringLiteral("jpg")};
    task.Options.Regular = false;
    task.Options.FilterMode = fmInclude;
    task.Options.Filter = QStringLiteral("*.jpg|*.png");
    task.Options.TimeSlot.Mode = tmPeriod;
    task.Options.TimeSlot.Dat1 = Day("2026-01-02");
    task.Options.TimeSlot.Dat2 = Day("2026-03-04");
    task.Options.TimeSlot.DayTime = QTime(7, 15);
    task.Options.TimeSlot.Days = 12;
    task.Dirs = {QStringLiteral("Internal\\DCIM"), QStringLiteral("Internal\\DCIM\\Camera"),
                 QStringLiteral("Card\\Music \u00fc")};
    WriteTaskFile(file, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2.0.0"));

    const QByteArray bytes = ReadAll(file);
    QVERIFY(bytes.startsWith("\xFF\xFE"));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                            (bytes.size() - 2) / 2);
    QVERIFY(text.contains(QStringLiteral("DateFrom=2026-01-02")));
    QVERIFY(text.contains(QStringLiteral("DayTime=07:15")));
    QVERIFY(text.contains(QStringLiteral("NoCompTypes=<ohne>,jpg")));
    QVERIFY(text.contains(QStringLiteral("Dir02=Card\\Music \u00fc")));
    QVERIFY(text.contains(QStringLiteral("DirCount=3")));
    QVERIFY(text.startsWith(QStringLiteral("[Unicode]")));
    // An outside reader agrees on the encoding.
    const ToolResult iconv = runTool(QStringLiteral("iconv"), {"-f", "UTF-16", "-t", "UTF-8", file});
    QVERIFY2(iconv.ok(), qPrintable(iconv.describe()));
    QVERIFY(QString::fromUtf8(iconv.out).contains(QStringLiteral("DeviceName=Pixel \u00e9")));

    // Read in another locale: the ISO dates still hold.
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    TGadgetTask read;
    QString error;
    const bool ok = ReadTaskFile(file, TGadgetOptions(), read, error);
    QLocale::setDefault(before);
    QVERIFY2(ok, qPrintable(error));
    QCOMPARE(read.DeviceName, task.DeviceName);
    QCOMPARE(read.Options.Destination, task.Options.Destination);
    QCOMPARE(read.Options.Overwrite, int(orNone));
    QVERIFY(read.Options.Compress && read.Options.CompressAsZip);
    QCOMPARE(read.Options.NoComp, task.Options.NoComp);
    QCOMPARE(read.Options.FilterMode, int(fmInclude));
    QCOMPARE(read.Options.Filter, task.Options.Filter);
    QCOMPARE(read.Options.TimeSlot.Mode, int(tmPeriod));
    QCOMPARE(read.Options.TimeSlot.Dat1, task.Options.TimeSlot.Dat1);
    QCOMPARE(read.Options.TimeSlot.Dat2, task.Options.TimeSlot.Dat2);
    QCOMPARE(read.Options.TimeSlot.DayTime, task.Options.TimeSlot.DayTime);
    QCOMPARE(read.Options.TimeSlot.Days, 12);
    QCOMPARE(read.Dirs, task.Dirs);

    // A file of the older kind, with dates in the locale's form, still reads.
    const QString old = dir.path() + QStringLiteral("/old.gvj");
    QVERIFY(WriteFile(old, QStringLiteral("[Config]\r\nDeviceName=Cam\r\nDirCount=1\r\n[TimeSlot]\r\n"
                                          "TimeMode=1\r\nDateFrom=02.01.2026\r\nDayTime=07:15\r\n"
                                          "[Directories]\r\nDir00=Card\\DCIM\r\n").toUtf8()));
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const bool oldOk = ReadTaskFile(old, TGadgetOptions(), read, error);
    QLocale::setDefault(before);
    QVERIFY(oldOk);
    QCOMPARE(read.Options.TimeSlot.Mode, int(tmSince));
    QCOMPARE(read.Options.TimeSlot.Dat1, Day("2026-01-02"));
    QCOMPARE(read.Dirs, QStringList {QStringLiteral("Card\\DCIM")});
}

void tst_DeviceMain::taskFileNumbering()
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/many.gvj");
    TGadgetTask task;
    task.DeviceName = QStringLiteral("Cam");
    for (int i = 0; i < 101; ++i)
        task.Dirs.append(QStringLiteral("S\\F%1").arg(i));
    WriteTaskFile(file, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2"));
    const TMemIniFile ini(file);
    QCOMPARE(ini.ReadString(QStringLiteral("Directories"), QStringLiteral("Dir00"), QString()),
             QStringLiteral("S\\F0"));
    QCOMPARE(ini.ReadString(QStringLiteral("Directories"), QStringLiteral("Dir99"), QString()),
             QStringLiteral("S\\F99"));
    QCOMPARE(ini.ReadString(QStringLiteral("Directories"), QStringLiteral("Dir100"), QString()),
             QStringLiteral("S\\F100"));
    QCOMPARE(ini.ReadInteger(QStringLiteral("Config"), QStringLiteral("DirCount"), 0), 101);
    TGadgetTask read;
    QString error;
    QVERIFY(ReadTaskFile(file, TGadgetOptions(), read, error));
    QCOMPARE(read.Dirs, task.Dirs);

    // No selection: DirCount 0 and no section.
    task.Dirs.clear();
    WriteTaskFile(file, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2"));
    const TMemIniFile empty(file);
    QCOMPARE(empty.ReadInteger(QStringLiteral("Config"), QStringLiteral("DirCount"), -1), 0);
    QVERIFY(!empty.SectionExists(QStringLiteral("Directories")));
}

void tst_DeviceMain::taskFileOverwritesOldEntries()
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/t.gvj");
    TGadgetTask task;
    task.Dirs = {QStringLiteral("S\\A"), QStringLiteral("S\\B"), QStringLiteral("S\\C")};
    WriteTaskFile(file, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2"));
    {
        // A key of another version that a fresh write does not know.
        auto ini = TUnicodeIniFile::CreateForWrite(file);
        ini->WriteString(QStringLiteral("Other"), QStringLiteral("Key"), QStringLiteral("x"));
        ini->UpdateFile();
    }
    task.Dirs = {QStringLiteral("S\\Z")};
    WriteTaskFile(file, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2"));
    const TMemIniFile ini(file);
    QCOMPARE(ini.ReadSection(QStringLiteral("Directories")), QStringList {QStringLiteral("Dir00")});
    QVERIFY(!ini.SectionExists(QStringLiteral("Other")));
    // The count comes last in its section.
    QCOMPARE(ini.ReadSection(QStringLiteral("Config")).last(), QStringLiteral("DirCount"));
}

void tst_DeviceMain::taskFileUnreadable()
{
    QTemporaryDir dir;
    TGadgetTask task;
    task.DeviceName = QStringLiteral("kept");
    QString error;
    QVERIFY(!ReadTaskFile(dir.path() + QStringLiteral("/missing.gvj"), TGadgetOptions(), task, error));
    QVERIFY(error.contains(QStringLiteral("missing.gvj")));
    QCOMPARE(task.DeviceName, QStringLiteral("kept"));
    // A folder in the task's place.
    QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/folder.gvj")));
    QVERIFY(!ReadTaskFile(dir.path() + QStringLiteral("/folder.gvj"), TGadgetOptions(), task, error));
    // A task file that cannot be written leaves the old one.
    const QString file = dir.path() + QStringLiteral("/t.gvj");
    task.Dirs = {QStringLiteral("S\\A")};
    WriteTaskFile(file, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2"));
    const QByteArray before = ReadAll(file);
    task.Dirs = {QStringLiteral("bad\nline")};
    QVERIFY_THROWS_EXCEPTION(EIniFileError,
        WriteTaskFile(file, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2")));
    QCOMPARE(ReadAll(file), before);
}

void tst_DeviceMain::taskFileDamaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QString>("why");  // how the error ends

    QTest::newRow("whole, no folders") << QByteArray("[Config]\r\nDeviceName=Cam\r\nDirCount=0\r\n") << true << QString();
    QTest::newRow("whole, one folder")
        << QByteArray("[Config]\r\nDeviceName=Cam\r\nDirCount=1\r\n[Directories]\r\nDir00=S\\A\r\n") << true
        << QString();
    QTest::newRow("empty file") << QByteArray() << false << "no device named";
    QTest::newRow("no device") << QByteArray("[Config]\r\nDirCount=0\r\n") << false << "no device named";
    QTest::newRow("an empty device name") << QByteArray("[Config]\r\nDeviceName= \r\nDirCount=0\r\n") << false
                                          << "no device named";
    QTest::newRow("cut before the count") << QByteArray("[Config]\r\nDeviceName=Cam\r\nDestination=/b") << false
                                          << "the number of folders is missing";
    QTest::newRow("a count that is no number") << QByteArray("[Config]\r\nDeviceName=Cam\r\nDirCount=2x\r\n")
                                               << false << "the number of folders is missing";
    QTest::newRow("a folder missing")
        << QByteArray("[Config]\r\nDeviceName=Cam\r\nDirCount=2\r\n[Directories]\r\nDir00=S\\A\r\n") << false
        << "folder Dir01 is missing";
    QTest::newRow("UTF-16 cut inside a character") << QByteArray("\xFF\xFE[\0C\0o", 7) << false << QString();
    QTest::newRow("text before the first section")
        << QByteArray("DeviceName=Cam\r\n[Config]\r\nDirCount=0\r\n") << false << QString();
}

// A task read in part is refused whole, and says which file and why.
void tst_DeviceMain::taskFileDamaged()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/t.gvj");
    QVERIFY(WriteFile(file, bytes));
    TGadgetTask task;
    QString error;
    QCOMPARE(ReadTaskFile(file, TGadgetOptions(), task, error), whole);
    if (!whole) {
        QVERIFY2(error.startsWith(QStringLiteral("Damaged task file \"%1\": ").arg(file)), qPrintable(error));
        QVERIFY2(error.endsWith(why), qPrintable(error));
    }
}

void tst_DeviceMain::runLog()
{
    QCOMPARE(RunLogName(QStringLiteral("/s/"), QStringLiteral("/t/phone.gvj")), QStringLiteral("/s/gv-phone.log"));
    QCOMPARE(RunLogName(QStringLiteral("/s"), QStringLiteral("/t/a.b.gvj")), QStringLiteral("/s/gv-a.b.log"));
    const QByteArray bytes = RunLogBytes({QStringLiteral("a"), QStringLiteral("  \u00fc")});
    QCOMPARE(bytes, QByteArray("\xEF\xBB\xBF" "a\n  \xC3\xBC\n"));
}


// ---- The window ----

namespace {

constexpr qint64 BaseTime = 1767225600;  // 2026-01-01 00:00:00 UTC
const QByteArray NoteText = QByteArray("a note to keep\n").repeated(2000);

// A phone of two storages: Internal (DCIM with a camera folder, Music) and Card.
FolderDevice MakePhone(const QString& Root, const QByteArray& Extra = {})
{
    FolderDevice d(Root, "[Device]\nFriendlyName=Phone \xC3\x84\nManufacturer=Acme\nDeviceType=3\n" + Extra);
    d.addFile(QStringLiteral("Internal/DCIM/Camera/p1.jpg"), QByteArray(5000, 'j'), BaseTime);
    d.addFile(QStringLiteral("Internal/DCIM/Camera/n1.txt"), NoteText, BaseTime + 60);
    d.addFile(QStringLiteral("Internal/DCIM/top.txt"), "top of the folder", BaseTime + 120);
    d.addFile(QStringLiteral("Internal/Music/s.mp3"), QByteArray(300, 'm'), BaseTime + 180);
    d.addFolder(QStringLiteral("Card/Empty"));
    return d;
}

const QString PhoneName = QStringLiteral("Phone \u00c4");

QTreeWidgetItem* Node(TMainForm& Form, const QString& Path)
{
    for (QTreeWidgetItemIterator it(Form.tvObjects); *it; ++it)
        if ((*it)->data(0, Qt::UserRole + 1).toString() == Path)
            return *it;
    return nullptr;
}

void SelectOnly(TMainForm& Form, const QStringList& Paths)
{
    Form.tvObjects->clearSelection();
    for (const QString& path : Paths)
        if (QTreeWidgetItem* node = Node(Form, path))
            node->setSelected(true);
}

QStringList SelectedPaths(TMainForm& Form)
{
    QStringList paths;
    for (QTreeWidgetItem* item : Form.tvObjects->selectedItems())
        paths.append(item->data(0, Qt::UserRole + 1).toString());
    paths.sort();
    return paths;
}

qint64 MTime(const QString& Path)
{
    return QFileInfo(Path).lastModified().toSecsSinceEpoch();
}

QString Log(TMainForm& Form)
{
    return Form.LogLines().join(QLatin1Char('\n'));
}

// Forgets what an earlier window saved, so that each test starts from the defaults.
bool ForgetSettings()
{
    const QDir settings(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Sorvex6"));
    for (const QString& ini : settings.entryList({QStringLiteral("*.ini")}, QDir::Files))
        QFile::remove(settings.filePath(ini));
    return true;
}

// The window with the devices of Roots listed and the first one opened.
struct TOpenForm {
    explicit TOpenForm(const QStringList& Roots) : fresh(ForgetSettings()), devices(Roots), form(QStringList())
    {
        form.ReloadDeviceList();
        form.lbDevicesClick(0);
    }
    bool fresh;
    ScopedFolderDevices devices;
    TMainForm form;
};

}  // namespace

void tst_DeviceMain::logShownInBatches()
{
    ForgetSettings();
    TMainForm form {QStringList()};
    form.ClearLog();
    // A window nobody sees (an unattended run) fills its memo only when it is shown.
    form.AddLog(0, QStringLiteral("one"));
    QTest::qWait(250);
    QCOMPARE(form.meProgress->toPlainText(), QString());
    form.show();
    form.tmStart->stop();  // no start-up run: it would reload the device list
    QCOMPARE(form.meProgress->toPlainText(), QStringLiteral("one"));
    // A line the memo shows already is rewritten there; lines after it follow in one batch,
    // and a text of two lines is two lines of the log.
    form.ReplaceLastLog(2, QStringLiteral("two"));
    form.AddLog(4, QStringLiteral("three\nfour"));
    QCOMPARE(form.meProgress->toPlainText(), QStringLiteral("one"));
    form.FlushLog();
    QCOMPARE(form.LogLines(), (QStringList {"  two", "    three", "four"}));
    QCOMPARE(form.meProgress->toPlainText(), QStringLiteral("  two\n    three\nfour"));
    // The timer brings a rewritten line to the memo by itself.
    form.ReplaceLastLog(0, QStringLiteral("five"));
    QTRY_COMPARE(form.meProgress->toPlainText(), QStringLiteral("  two\n    three\nfive"));
    // A line still waiting is replaced before the memo ever shows it.
    form.AddLog(0, QStringLiteral("six"));
    form.ReplaceLastLog(0, QStringLiteral("seven"));
    form.FlushLog();
    QCOMPARE(form.meProgress->toPlainText(), QStringLiteral("  two\n    three\nfive\nseven"));
    form.ClearLog();
    QVERIFY(form.LogLines().isEmpty() && form.meProgress->toPlainText().isEmpty());
}

void tst_DeviceMain::fileSort_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("start: names A to Z") << QList<int> {} << 0 << false << QStringList {"a", "B", "c"};
    QTest::newRow("size once: largest first") << QList<int> {2} << 2 << true << QStringList {"B", "c", "a"};
    QTest::newRow("size twice: smallest first") << QList<int> {2, 2} << 2 << false << QStringList {"a", "c", "B"};
    QTest::newRow("size, then name: A to Z") << QList<int> {2, 0} << 0 << false << QStringList {"a", "B", "c"};
    QTest::newRow("date once: newest first") << QList<int> {1} << 1 << true << QStringList {"c", "a", "B"};
    QTest::newRow("name again: Z to A") << QList<int> {0} << 0 << true << QStringList {"c", "B", "a"};
}

void tst_DeviceMain::fileSort()
{
    QFETCH(QList<int>, clicks);
    QFETCH(int, column);
    QFETCH(bool, descending);
    QFETCH(QStringList, order);
    TFileSort sort;
    for (const int c : clicks)
        sort = FileSortAfterClick(sort, c);
    QCOMPARE(sort.Column, column);
    QCOMPARE(sort.Descending, descending);
    // Sizes whose texts sort otherwise ("1023 B" after "1.50 MiB" as text), times a year apart.
    QList<TFileRow> rows {{0, "c", BaseTime + 400 * 86400, 1023, -1}, {1, "a", BaseTime + 86400, 0, -1},
                          {2, "B", BaseTime, 1572864, -1}};
    TDeviceFileModel model;
    model.SortRows(sort);
    model.SetRows(rows);
    QStringList shown;
    for (int i = 0; i < model.rowCount(); ++i)
        shown.append(model.Row(i).Name);
    QCOMPARE(shown, order);
}

void tst_DeviceMain::contentImages()
{
    QCOMPARE(ContentTypeImage(ctImage), 8);
    QCOMPARE(ContentTypeImage(ctMediaCast), 17);
    QCOMPARE(ContentTypeImage(ctGenericMessage), 4);
    QCOMPARE(ContentTypeImage(ctUnspecified), -1);
    QCOMPARE(ContentTypeImage(ctFolder), -1);
}

void tst_DeviceMain::deviceViews()
{
    QTemporaryDir dir;
    MakePhone(dir.path() + QStringLiteral("/phone"));
    TOpenForm f({dir.path() + QStringLiteral("/phone")});
    TMainForm& form = f.form;
    QCOMPARE(form.lbDevices->count(), 1);
    QCOMPARE(form.lbDevices->item(0)->text(), PhoneName);
    QCOMPARE(form.gbDevice->title(), PhoneName);
    QVERIFY(Log(form).contains(QStringLiteral("    1 portable device found")));
    QVERIFY(Log(form).contains(QStringLiteral("  Selected: ") + PhoneName));
    QVERIFY2(Log(form).contains(QStringLiteral("    4 directories found")), qPrintable(Log(form)));
    // The progress line of the listing is rewritten in place, in the memo too.
    QCOMPARE(Log(form).count(QStringLiteral("objects found")), 1);
    form.FlushLog();
    QCOMPARE(form.meProgress->toPlainText(), Log(form));
    // Every storage is selected.
    QCOMPARE(SelectedPaths(form), (QStringList {"Card", "Internal"}));
    // Children sorted by caption; expanding twice and collapsing keep a selection below.
    QTreeWidgetItem* dcim = Node(form, QStringLiteral("Internal\\DCIM"));
    QVERIFY(dcim);
    SelectOnly(form, {QStringLiteral("Internal\\DCIM\\Camera")});
    for (int i = 0; i < 2; ++i) {
        dcim->setExpanded(true);
        dcim->setExpanded(false);
    }
    dcim->setExpanded(true);
    QCOMPARE(SelectedPaths(form), QStringList {QStringLiteral("Internal\\DCIM\\Camera")});
    QTreeWidgetItem* internal = Node(form, QStringLiteral("Internal"));
    QCOMPARE(internal->childCount(), 2);
    QCOMPARE(internal->child(0)->text(0), QStringLiteral("DCIM"));
    QCOMPARE(internal->child(1)->text(0), QStringLiteral("Music"));
    // The files of a folder.
    form.ShowFiles(Node(form, QStringLiteral("Internal\\DCIM\\Camera"))->data(0, Qt::UserRole).toInt());
    QCOMPARE(form.FileModel->rowCount(), 2);
    QCOMPARE(form.FileModel->Row(0).Name, QStringLiteral("n1.txt"));
    QCOMPARE(form.FileModel->Row(1).Time, BaseTime);
    form.lvFilesColumnClick(2);
    QCOMPARE(form.FileModel->Row(0).Name, QStringLiteral("n1.txt"));
    QCOMPARE(form.FileModel->data(form.FileModel->index(1, 2)).toString(), QStringLiteral("4.88 KiB"));
}

void tst_DeviceMain::reloadSelectsDeviceAgain()
{
    QTemporaryDir dir;
    MakePhone(dir.path() + QStringLiteral("/phone"));
    FolderDevice other(dir.path() + QStringLiteral("/cam"), "[Device]\nFriendlyName=Aaa Camera\n");
    other.addFile(QStringLiteral("SD/x.jpg"), "x", BaseTime);
    TOpenForm f({dir.path() + QStringLiteral("/phone"), dir.path() + QStringLiteral("/cam")});
    TMainForm& form = f.form;
    form.lbDevicesClick(1);
    QCOMPARE(form.gbDevice->title(), QStringLiteral("Aaa Camera"));
    form.ShowFiles(Node(form, QStringLiteral("SD"))->data(0, Qt::UserRole).toInt());
    QCOMPARE(form.FileModel->rowCount(), 1);
    // The phone goes away: the camera is listed first and selected again by its name.
    QVERIFY(QDir(dir.path() + QStringLiteral("/phone")).removeRecursively());
    QCOMPARE(form.ReloadDeviceList(), 1);
    QCOMPARE(form.FileModel->rowCount(), 0);
    QCOMPARE(form.gbDevice->title(), QStringLiteral("Aaa Camera"));
    QVERIFY(form.OpenDevice());
    QVERIFY(Node(form, QStringLiteral("SD")));
    QCOMPARE(form.tvObjects->topLevelItemCount(), 1);
}

void tst_DeviceMain::failedLoadNeverBecomesCurrent()
{
    QTemporaryDir dir;
    MakePhone(dir.path() + QStringLiteral("/phone"));
    TOpenForm f({dir.path() + QStringLiteral("/phone")});
    TMainForm& form = f.form;
    RecordingMessageService messages;
    messages.answer = mrNo;
    const QString good = dir.path() + QStringLiteral("/good.gvj");
    SelectOnly(form, {QStringLiteral("Internal\\Music")});
    form.edDestDir->setEditText(QStringLiteral("/bak/good"));
    QVERIFY(form.SaveTaskFile(good));
    // A task whose device is not there.
    const QString other = dir.path() + QStringLiteral("/other.gvj");
    TGadgetTask task;
    task.DeviceName = QStringLiteral("Gone Phone");
    task.Options.Destination = QStringLiteral("/bak/other");
    task.Dirs = {QStringLiteral("Internal\\DCIM"), QStringLiteral("Card")};
    WriteTaskFile(other, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2"));
    const QByteArray otherBytes = ReadAll(other);
    QVERIFY(!form.LoadTaskFile(other));
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY(messages.messages[0].text.contains(QStringLiteral("\"Gone Phone\" is not ready")));
    QCOMPARE(form.TaskName, good);
    QCOMPARE(form.edDestDir->currentText(), QStringLiteral("/bak/good"));
    // Saving now can only write the task that is loaded.
    form.bbSaveClick();
    QCOMPARE(ReadAll(other), otherBytes);
    // A missing file changes nothing either.
    QVERIFY(!form.LoadTaskFile(dir.path() + QStringLiteral("/missing.gvj")));
    QCOMPARE(form.TaskName, good);
}

void tst_DeviceMain::deepSelectionSurvivesLoad()
{
    QTemporaryDir dir;
    MakePhone(dir.path() + QStringLiteral("/phone"));
    TOpenForm f({dir.path() + QStringLiteral("/phone")});
    TMainForm& form = f.form;
    const QString file = dir.path() + QStringLiteral("/deep.gvj");
    TGadgetTask task;
    task.DeviceName = PhoneName.toLower();  // names compare ignoring case
    task.Options.Destination = QStringLiteral("/bak/deep");
    task.Options.Compress = true;
    task.Dirs = {QStringLiteral("Internal\\DCIM\\Camera"), QStringLiteral("internal\\music"),
                 QStringLiteral("Internal\\Nowhere")};
    WriteTaskFile(file, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2"));
    QVERIFY(form.LoadTaskFile(file));
    QCOMPARE(form.TaskName, file);
    QCOMPARE(form.EditStatus, esSaved);
    QCOMPARE(SelectedPaths(form),
             (QStringList {QStringLiteral("Internal\\DCIM\\Camera"), QStringLiteral("Internal\\Music")}));
    QVERIFY(Node(form, QStringLiteral("Internal\\DCIM"))->isExpanded());
    QVERIFY(Log(form).contains(QStringLiteral("Internal\\Nowhere")));
    QCOMPARE(form.edDestDir->currentText(), QStringLiteral("/bak/deep"));
    QVERIFY(form.cbComp->isChecked());
    // Saved again, the same folders come back.
    form.bbSaveClick();
    TGadgetTask again;
    QString error;
    QVERIFY(ReadTaskFile(file, TGadgetOptions(), again, error));
    QStringList dirs = again.Dirs;
    dirs.sort();
    QCOMPARE(dirs, (QStringList {QStringLiteral("Internal\\DCIM\\Camera"), QStringLiteral("Internal\\Music")}));
    QCOMPARE(again.DeviceName, PhoneName);
}

void tst_DeviceMain::notReadyAnswersItself()
{
    QTemporaryDir dir;
    MakePhone(dir.path() + QStringLiteral("/phone"), "[Faults]\nNotReady=1\n");
    TOpenForm f({dir.path() + QStringLiteral("/phone")});
    TMainForm& form = f.form;
    RecordingMessageService messages;
    const QString file = dir.path() + QStringLiteral("/t.gvj");
    TGadgetTask task;
    task.DeviceName = PhoneName;
    WriteTaskFile(file, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2"));
    form.ForceTask = true;
    QVERIFY(!form.LoadTaskFile(file));
    QVERIFY(messages.messages.isEmpty());
    QVERIFY(Log(form).contains(QStringLiteral("\"%1\" is not ready").arg(PhoneName)));
    QVERIFY(form.TaskName.isEmpty());
}

void tst_DeviceMain::saveQuestionCancelKeepsWindow()
{
    ForgetSettings();
    TMainForm form {QStringList()};
    RecordingMessageService messages;
    form.show();
    form.TaskName = QStringLiteral("/nowhere/t.gvj");
    form.EditStatus = esSaved;
    form.cbComp->click();
    QCOMPARE(form.EditStatus, esChanged);
    QVERIFY(form.bbSave->isEnabled());
    messages.answer = mrCancel;
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY(messages.messages[0].text.contains(QStringLiteral("Save changed task to \"/nowhere/t.gvj\"?")));
    // The changes may also be dropped: Yes, No and Cancel.
    const TMsgDlgButtons buttons = messages.messages[0].buttons;
    QVERIFY(buttons.Contains(mbYes) && buttons.Contains(mbNo) && buttons.Contains(mbCancel));
    messages.answer = mrNo;
    QVERIFY(form.close());
    QVERIFY(!QFileInfo::exists(QStringLiteral("/nowhere/t.gvj")));
}

void tst_DeviceMain::compressionControls()
{
    ForgetSettings();
    TMainForm form {QStringList()};
    form.show();
    form.cbComp->setChecked(true);
    form.cbCompClick();
    QVERIFY(form.cbZipComp->isVisible() && form.NoCompList->isVisible());
    form.cbZipComp->setChecked(true);
    form.cbComp->setChecked(false);
    form.cbCompClick();
    QVERIFY(!form.cbZipComp->isVisible());
    QVERIFY(!form.cbZipComp->isChecked());
    form.cbComp->setChecked(true);
    form.cbCompClick();
    QVERIFY(form.cbZipComp->isVisible());
    QVERIFY(!form.cbZipComp->isChecked());
    // No change is counted without a loaded task.
    QCOMPARE(form.EditStatus, esNew);
    QVERIFY(!form.bbSave->isEnabled());
    // The time slot's controls by mode.
    form.cbTimeSlot->setCurrentIndex(tmPeriod);
    QVERIFY(form.FromDate->isVisible() && form.ToDate->isVisible() && form.lbFrom->isVisible());
    form.FromDate->setDate(Day("2026-05-10"));
    form.ToDate->setDate(Day("2026-05-01"));
    QCOMPARE(form.FromDate->date(), Day("2026-05-01"));
    form.FromDate->setDate(Day("2026-06-01"));
    QCOMPARE(form.ToDate->date(), Day("2026-06-02"));
    form.cbTimeSlot->setCurrentIndex(tmTodayFrom);
    QVERIFY(form.FromDate->isVisible() && !form.ToDate->isVisible());
    QCOMPARE(form.FromDate->displayFormat(), QStringLiteral("HH:mm"));
    form.cbTimeSlot->setCurrentIndex(tmOlder);
    QVERIFY(form.reDays->isVisible() && !form.FromDate->isVisible());
    QCOMPARE(form.OptionsFromControls().TimeSlot.Mode, int(tmOlder));
    form.close();
}

// The time of "Today from" is kept while another mode shows the from-date in the same picker.
void tst_DeviceMain::dayTimeKeptByOtherModes()
{
    ForgetSettings();
    TMainForm form {QStringList()};
    form.show();
    form.tmStart->stop();
    QCOMPARE(form.OptionsFromControls().TimeSlot.DayTime, QTime(6, 0));
    form.cbTimeSlot->setCurrentIndex(tmTodayFrom);
    form.FromDate->setTime(QTime(7, 45));
    form.cbTimeSlot->setCurrentIndex(tmSince);
    form.FromDate->setDate(Day("2026-02-03"));
    const TTimePeriod period = form.OptionsFromControls().TimeSlot;
    QCOMPARE(period.DayTime, QTime(7, 45));
    QCOMPARE(period.Dat1, Day("2026-02-03"));
    form.cbTimeSlot->setCurrentIndex(tmTodayFrom);
    QCOMPARE(form.FromDate->time(), QTime(7, 45));
    QCOMPARE(form.OptionsFromControls().TimeSlot.Dat1, Day("2026-02-03"));
    form.close();
}

// The destination history is saved with the other settings when the window closes, and the
// file is written that once (each save puts a new file in its place).
void tst_DeviceMain::destinationHistorySavedOnce()
{
    ForgetSettings();
    QString iniName;
    struct stat saved {};
    {
        TMainForm form {QStringList()};
        iniName = form.IniName;
        RecordingMessageService messages;
        messages.answer = mrNo;
        form.edDestDir->setEditText(QStringLiteral("/bak/one"));
        QVERIFY(form.close());
        QCOMPARE(::stat(QFile::encodeName(iniName).constData(), &saved), 0);
    }
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(iniName).constData(), &after), 0);
    QCOMPARE(after.st_ino, saved.st_ino);
    TMainForm again {QStringList()};
    QVERIFY(again.edDestDir->findText(QStringLiteral("/bak/one")) >= 0);
}

// A value that cannot be stored leaves the settings file as the last close wrote it, not with
// the values written before the refused one.
void tst_DeviceMain::refusedSettingKeepsIni()
{
    ForgetSettings();
    RecordingMessageService messages;
    QString iniName;
    {
        TMainForm form {QStringList()};
        iniName = form.IniName;
        form.edDestDir->setEditText(QStringLiteral("/bak/one"));
        QVERIFY(form.close());
    }
    const QByteArray saved = ReadAll(iniName);
    QVERIFY(saved.size() > 2);
    QVERIFY(messages.messages.isEmpty());
    TMainForm form {QStringList()};
    form.edDestDir->setEditText(QStringLiteral("/bak/two"));
    form.rgOverwriteButtons->button(orNone)->setChecked(true);
    form.AktNoComp = {QStringLiteral("a\nb")};
    QVERIFY(form.close());
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(ReadAll(iniName), saved);
}

void tst_DeviceMain::resetKeepsDestinationAndArchiveBit()
{
    ForgetSettings();
    TMainForm form {QStringList()};
    RecordingMessageService messages;
    messages.answer = mrYes;
    form.edDestDir->setEditText(QStringLiteral("/bak/x"));
    form.cbArchive->setChecked(true);
    form.cbComp->setChecked(true);
    form.rgOverwriteButtons->button(orNone)->setChecked(true);
    form.cbTimeSlot->setCurrentIndex(tmOlder);
    form.AktNoComp = {QStringLiteral("abc")};
    form.bbResetClick();
    const TGadgetOptions o = form.OptionsFromControls();
    QCOMPARE(o.Destination, QStringLiteral("/bak/x"));
    QVERIFY(o.ArchBit);
    QVERIFY(!o.Compress);
    QCOMPARE(o.Overwrite, int(orWhenOlder));
    QCOMPARE(o.TimeSlot.Mode, int(tmAll));
    QCOMPARE(o.NoComp, QStringList {QStringLiteral("abc")});
}

void tst_DeviceMain::desktopShortcut()
{
    QTemporaryDir dir;
    ForgetSettings();
    TMainForm form {QStringList()};
    RecordingMessageService messages;
    messages.answer = mrYes;
    // A task name with a blank and a percent sign, which the entry must quote and double.
    form.TaskName = dir.path() + QStringLiteral("/my 100% phone.gvj");
    const FakeTool gio(QStringLiteral("gio"), "exit 0");
    form.bbShortcutClick();
    const QString entry = GetSpecialFolder(CSIDL_DESKTOPDIRECTORY) + QStringLiteral("/Sv-Gadge-my 100% phone.desktop");
    QVERIFY2(QFileInfo::exists(entry), qPrintable(entry));
    QVERIFY(QFileInfo(entry).isExecutable());
    QCOMPARE(gio.calls(), QStringList {TrustDesktopEntryCommand(entry).mid(1).join(QLatin1Char(' '))});
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY(messages.messages[0].text.contains(QStringLiteral("Create desktop shortcut for \"my 100% phone\"?")));
    const ToolResult check = runTool(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY2(check.ok() && check.out.isEmpty(), qPrintable(check.describe()));
    QString target, arguments, description, workDir;
    QVERIFY(ReadShortcut(entry, target, arguments, description, workDir));
    QCOMPARE(arguments, QLatin1Char('"') + form.TaskName + QStringLiteral("\" -f"));
    QCOMPARE(description, QStringLiteral("Device backup: my 100% phone"));
    QCOMPARE(workDir, form.TaskFolder);
    const QString text = QString::fromUtf8(ReadAll(entry));
    QVERIFY(text.contains(QStringLiteral("100%% phone.gvj")));
    // A second time it asks to replace.
    form.bbShortcutClick();
    QVERIFY(messages.messages[1].text.contains(QStringLiteral("Replace existing desktop shortcut \"Sv-Gadge-my 100% phone\"?")));
}

// The first task saved makes the task folder, so that the dialog opens there.
void tst_DeviceMain::saveAsOpensInTaskFolder()
{
    QTemporaryDir dir;
    ForgetSettings();
    TMainForm form {QStringList()};
    form.TaskFolder = dir.path() + QStringLiteral("/Documents/Sorvex/");
    QString shown;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &form, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                shown = dialog->directory().absolutePath();
                dialog->reject();
            }
    });
    poll.start();
    form.bbSaveAsClick();
    poll.stop();
    QVERIFY(QFileInfo(form.TaskFolder).isDir());
    QCOMPARE(shown, QDir::cleanPath(form.TaskFolder));
}

void tst_DeviceMain::runDisablesDeviceControls()
{
    QTemporaryDir dir;
    // A file of several blocks, read slowly, so that a writer thread runs for a while.
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"),
                                         "BlockSize=65536\n[Faults]\nReadDelayMs=100\n");
    QVERIFY(phone.addFile(QStringLiteral("Internal/Music/long.flac"), QByteArray(300000, 'f'), BaseTime));
    TOpenForm f({phone.root()});
    TMainForm& form = f.form;
    SelectOnly(form, {QStringLiteral("Internal\\Music")});
    form.edDestDir->setEditText(dir.path() + QStringLiteral("/bak"));
    bool checked = false;
    QTimer::singleShot(150, &form, [&] {
        checked = form.Running() && !form.bbRefresh->isEnabled() && !form.lbDevices->isEnabled()
            && !form.bbStart->isEnabled();
        // A refresh or a device click in the middle changes nothing.
        form.bbRefreshClick();
        form.lbDevicesClick(0);
        form.bbStartClick();
    });
    form.bbStartClick();
    QVERIFY(checked);
    QVERIFY(!form.Running() && form.bbRefresh->isEnabled());
    QVERIFY2(Log(form).contains(QStringLiteral("2 files copied")), qPrintable(Log(form)));
    QCOMPARE(Log(form).count(QStringLiteral("Destination directory")), 1);
    QCOMPARE(ReadAll(dir.path() + QStringLiteral("/bak/Internal/Music/long.flac")), QByteArray(300000, 'f'));
}

// The window opens inside the screen (the offscreen platform's is 800 pixels wide), and at
// the size it gets on a screen of 800 x 600 the file list shows whole names and dates.
void tst_DeviceMain::windowFitsSmallScreen()
{
    QCOMPARE(GadgetWindowSize(QSize(800, 600), QSize(700, 500)), QSize(784, 552));
    QCOMPARE(GadgetWindowSize(QSize(1920, 1080), QSize(700, 500)), QSize(1000, 720));
    QCOMPARE(GadgetWindowSize(QSize(800, 600), QSize(790, 580)), QSize(790, 580));
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString photo = QStringLiteral("IMG_20231224_183011.jpg");
    QVERIFY(phone.addFile(QStringLiteral("Internal/DCIM/Camera/") + photo, "x", BaseTime));
    TOpenForm f({phone.root()});
    TMainForm& form = f.form;
    form.show();
    form.tmStart->stop();
    const QRect area = form.screen()->availableGeometry();
    QVERIFY2(area.width() < 1000 + 16, qPrintable(QStringLiteral("a screen %1 wide").arg(area.width())));
    QVERIFY2(area.contains(form.frameGeometry()) && form.width() <= area.width() - 16
                 && form.height() <= area.height() - 48,
             qPrintable(QStringLiteral("%1,%2 %3 x %4, least %5 x %6").arg(form.x()).arg(form.y()).arg(form.width())
                            .arg(form.height()).arg(form.minimumSizeHint().width()).arg(form.minimumSizeHint().height())));
    const QSize small = GadgetWindowSize(QSize(800, 600), form.minimumSizeHint());
    QVERIFY2(small == QSize(784, 552), qPrintable(QStringLiteral("%1 x %2").arg(small.width()).arg(small.height())));
    form.resize(small);
    form.ShowFiles(form.Device->Content()->GetObjectIndexByPath(QStringLiteral("Internal\\DCIM\\Camera")));
    QApplication::processEvents();
    QCOMPARE(form.FileModel->rowCount(), 3);
    const QHeaderView* header = form.lvFiles->header();
    const QFontMetrics metrics(form.lvFiles->font());
    for (int row = 0; row < form.FileModel->rowCount(); ++row) {
        const QString name = form.FileModel->data(form.FileModel->index(row, 0)).toString();
        const QString date = form.FileModel->data(form.FileModel->index(row, 1)).toString();
        QVERIFY2(header->sectionSize(0) > metrics.horizontalAdvance(name) + 16, qPrintable(name));
        QVERIFY2(header->sectionSize(1) > metrics.horizontalAdvance(date), qPrintable(date));
    }
    QVERIFY(header->sectionSize(2) > metrics.horizontalAdvance(FormatByteSize(qint64(900) << 30, false, false)));
    // The whole width of the list is in sight: no column cut at its right edge.
    QVERIFY(header->sectionPosition(2) + header->sectionSize(2) <= form.lvFiles->viewport()->width());
    // A deep folder's name is whole in the tree, scrolled to rather than cut.
    QVERIFY(form.SelectNodeByIndex(form.Device->Content()->GetObjectIndexByPath(QStringLiteral("Internal\\DCIM\\Camera"))));
    QApplication::processEvents();
    QTreeWidgetItem* camera = Node(form, QStringLiteral("Internal\\DCIM\\Camera"));
    QVERIFY(camera);
    QVERIFY2(form.tvObjects->visualItemRect(camera).width() > metrics.horizontalAdvance(camera->text(0)),
             qPrintable(QString::number(form.tvObjects->visualItemRect(camera).width())));
}

// ---- The backup run ----

void tst_DeviceMain::backupRun_data()
{
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("asZip");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("plain copies") << false << false
                                  << QStringList {"top.txt", "Camera/p1.jpg", "Camera/n1.txt"};
    QTest::newRow("gzip") << true << false << QStringList {"top.txt.gz", "Camera/p1.jpg", "Camera/n1.txt.gz"};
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
    static std::vector<std::unique_ptr<platform::DeviceBackend>> FolderBackends(const QStringList& Roots)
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

void tst_DeviceMain::backupRun()
{
    QFETCH(bool, compress);
    QFETCH(bool, asZip);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    TGadgetTask task = PhoneTask(dir.path() + QStringLiteral("/bak/%device%"), {QStringLiteral("Internal\\DCIM")});
    task.Options.Compress = compress;
    task.Options.CompressAsZip = asZip;
    QStringList hooked;
    QStringList shown;
    TGadgetRunResult run;
    {
        TReadDevice read(phone.root());
        TGadgetRunHooks hooks;
        hooks.LogLine = [&](int Indent, const QString& Text) { hooked.append(LogLine(Indent, Text)); };
        hooks.FolderShown = [&](const QString& Text) { shown.append(Text); };
        run = RunGadgetTask(task, *read.device, hooks);
    }
    const QString target = dir.path() + QStringLiteral("/bak/") + PhoneName + QStringLiteral("/Internal/DCIM/");
    QCOMPARE(hooked, run.Log);
    QCOMPARE(shown, (QStringList {"Subdirectory: Internal\\DCIM\\Camera", "Subdirectory: Internal\\DCIM"}));
    QVERIFY2(Log(run).contains(QStringLiteral("  Destination directory: ") + target.chopped(1)), qPrintable(Log(run)));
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
        QVERIFY2(jpg.out.contains("compression method:                             none (stored)"), jpg.out.constData());
        const ToolResult txt = runTool(QStringLiteral("zipinfo"), {"-v", note});
        QVERIFY2(txt.out.contains("compression method:                             deflated"), txt.out.constData());
        QCOMPARE(runTool(QStringLiteral("unzip"), {"-p", note}).out, NoteText);
    } else {
        QCOMPARE(ReadAll(note), NoteText);
    }

    // Unchanged files are left alone on the next run.
    run = RunOn(phone.root(), task);
    QVERIFY2(Log(run).contains(QStringLiteral("  No files copied")), qPrintable(Log(run)));
    QCOMPARE(Log(run).count(QStringLiteral("- Skipped: ")), 3);
    // A file changed on the device is copied again.
    QVERIFY(phone.addFile(QStringLiteral("Internal/DCIM/Camera/n1.txt"), "changed", BaseTime + 86400));
    run = RunOn(phone.root(), task);
    QVERIFY2(Log(run).contains(QStringLiteral("    + Updated: n1.txt")), qPrintable(Log(run)));
    QVERIFY(Log(run).contains(QStringLiteral("  1 file copied")));
    QCOMPARE(MTime(note), BaseTime + 86400);
}

void tst_DeviceMain::backupRules()
{
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    // A file a day old and names the device reported badly.
    QVERIFY(phone.addFile(QStringLiteral("Internal/DCIM/new.txt"), "new",
                          QDateTime::currentSecsSinceEpoch() - 86400));
    QVERIFY(phone.addFile(QStringLiteral("Internal/DCIM/bad1.txt"), "one", BaseTime));
    QVERIFY(phone.addFile(QStringLiteral("Internal/DCIM/bad2.txt"), "two", BaseTime));
    QVERIFY(phone.addFile(QStringLiteral("Internal/DCIM/twin.txt"), "twin", BaseTime));
    QVERIFY(phone.writeIni("[Device]\nFriendlyName=Phone \xC3\x84\n[Names]\nInternal/DCIM/bad1.txt=..\n"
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
    QVERIFY2(Log(run).count(QStringLiteral("    *** Name used twice in \"Internal\\DCIM\": top.txt")) == 1,
             qPrintable(Log(run)));
    QCOMPARE(run.Errors, 1);
    QCOMPARE(run.ExitCode, int(gxCopyErrors));
    QCOMPARE(ReadAll(bak + QStringLiteral("/Internal/DCIM/top.txt")), QByteArray("top of the folder"));
}

void tst_DeviceMain::failedCopyKeepsPreviousBackup_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<bool>("compress");

    QTest::newRow("read error, plain") << QByteArray("ReadError=Internal/Music/s.mp3@10") << false;
    QTest::newRow("read error, gzip") << QByteArray("ReadError=Internal/Music/s.mp3@10") << true;
    QTest::newRow("short read, plain") << QByteArray("ShortRead=Internal/Music/s.mp3@10") << false;
    QTest::newRow("short read, gzip") << QByteArray("ShortRead=Internal/Music/s.mp3@10") << true;
    QTest::newRow("no data stream") << QByteArray("FileDataError=Internal/Music/s.mp3") << false;
}

void tst_DeviceMain::failedCopyKeepsPreviousBackup()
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
    QVERIFY(phone.addFile(QStringLiteral("Internal/Music/s.mp3"), QByteArray(600, 'n'), BaseTime + 86400));
    QVERIFY(phone.writeIni("[Device]\nFriendlyName=Phone \xC3\x84\n[Faults]\n" + fault + "\n"));
    task.Options.Compress = compress;  // mp3 is never compressed: the same target
    const TGadgetRunResult run = RunOn(phone.root(), task);
    QCOMPARE(run.Errors, 1);
    QCOMPARE(run.ExitCode, int(gxCopyErrors));
    // One line for the file, once its outcome is known.
    QVERIFY2(Log(run).count(QStringLiteral("    *** Not updated: s.mp3 - ")) == 1, qPrintable(Log(run)));
    QVERIFY(!Log(run).contains(QStringLiteral("+ Updated: s.mp3")));
    QVERIFY(Log(run).contains(QStringLiteral("  No files copied")));
    QCOMPARE(ReadAll(copy), QByteArray(300, 'm'));
    QCOMPARE(MTime(copy), BaseTime + 180);
    QCOMPARE(QDir(bak + QStringLiteral("/Internal/Music")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {QStringLiteral("s.mp3")});
}

void tst_DeviceMain::backupsAcrossRuns_data()
{
    // Run 1 with the first options on the device as made; then the device changes and run 2
    // goes with the second options. Modes: "plain", "gz", "zip".
    QTest::addColumn<QString>("firstMode");
    QTest::addColumn<QStringList>("firstFiles");  // "name=kind": kind text, gzip (by gzip) or zip (by zip)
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
        << "Updated: app.log.gz" << "app.log.gz" << "app.log@1" << int(orWhenOlder);
    QTest::newRow("gz: a .gz stored as it is, then its source")
        << "gz" << QStringList {"app.log.gz=gzip"} << "gz" << QStringList {"app.log=text"} << QStringList()
        << int(gxCopyErrors)
        << "*** \"app.log\" in \"Internal\\Music\" would replace the backup of \"app.log.gz\""
        << "would replace the backup of \"app.log\"" << "app.log.gz" << "app.log.gz@1" << int(orWhenOlder);
    QTest::newRow("gz: a .gz stored as it is, then its source, the .gz gone")
        << "gz" << QStringList {"app.log.gz=gzip"} << "gz" << QStringList {"app.log=text"}
        << QStringList {"app.log.gz"} << int(gxCopyErrors)
        << "*** \"app.log\" in \"Internal\\Music\" would replace the backup of \"app.log.gz\""
        << "Updated: app.log" << "app.log.gz" << "app.log.gz@1" << int(orWhenOlder);
    QTest::newRow("gz: its own backup is updated")
        << "gz" << QStringList {"app.log=text"} << "gz" << QStringList {"app.log=text"} << QStringList()
        << int(gxDone) << "    + Updated: app.log" << "would replace" << "app.log.gz" << "app.log@2" << int(orWhenOlder);
    QTest::newRow("plain, then zip: a .zip stored as it is, then its source")
        << "plain" << QStringList {"data.zip=zip"} << "zip" << QStringList {"data=text"} << QStringList()
        << int(gxCopyErrors)
        << "*** \"data\" in \"Internal\\Music\" would replace the backup of \"data.zip\"" << QString()
        << "data.zip" << "data.zip@1" << int(orWhenOlder);
    QTest::newRow("zip: its own backup is updated")
        << "zip" << QStringList {"data=text"} << "zip" << QStringList {"data=text"} << QStringList()
        << int(gxDone) << "    + Updated: data" << "would replace" << "data.zip" << "data@2" << int(orWhenOlder);
    QTest::newRow("plain: a file named .gz is its own backup")
        << "plain" << QStringList {"app.log.gz=gzip"} << "plain" << QStringList {"app.log.gz=gzip"}
        << QStringList() << int(gxDone) << "    + Updated: app.log.gz" << "would replace" << "app.log.gz"
        << "app.log.gz@2" << int(orWhenOlder);
    QTest::newRow("gz, no existing files replaced: a deleted file's backup is no .gz's backup")
        << "gz" << QStringList {"app.log=text"} << "gz" << QStringList {"app.log.gz=gzip"}
        << QStringList {"app.log"} << int(gxCopyErrors)
        << "*** \"app.log.gz\" in \"Internal\\Music\" would replace the backup of \"app.log\""
        << "Skipped: app.log.gz" << "app.log.gz" << "app.log@1" << int(orNone);
}

namespace {

// Device file data of a kind, made by the outside tools: "text", "gzip", "zip".
QByteArray DeviceData(const QString& Folder, const QString& Name, const QString& Kind, int Run)
{
    const QByteArray text = QStringLiteral("%1 of run %2\n").arg(Name).arg(Run).toUtf8().repeated(50);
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

void tst_DeviceMain::backupsAcrossRuns()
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
                || !phone.addFile(QStringLiteral("Internal/Music/") + name, data, BaseTime + Run * 86400))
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
    for (const QString& name : QDir(bak + QStringLiteral("/Internal/Music")).entryList(QDir::Files | QDir::Hidden))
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

void tst_DeviceMain::upToDateGzipBackupsReadOnlyTheirHeads()
{
    // Whose backup each .gz is comes from its header: a run that finds them all up to date
    // reads their heads, not their data.
    constexpr int Files = 20;
    constexpr qint64 FileSize = 64 * 1024;
    QTemporaryDir dir;
    FolderDevice phone(dir.path() + QStringLiteral("/phone"), "[Device]\nFriendlyName=Phone \xC3\x84\n");
    QRandomGenerator random(7);
    for (int i = 0; i < Files; ++i) {
        QByteArray data(FileSize, Qt::Uninitialized);
        for (char& c : data)
            c = char(random.bounded(256));
        QVERIFY(phone.addFile(QStringLiteral("Internal/Music/t%1.txt").arg(i), data, BaseTime));
    }
    TGadgetTask task = PhoneTask(dir.path() + QStringLiteral("/bak"), {QStringLiteral("Internal\\Music")});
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

void tst_DeviceMain::noSelection()
{
    QTemporaryDir dir;
    MakePhone(dir.path() + QStringLiteral("/phone"));
    TOpenForm f({dir.path() + QStringLiteral("/phone")});
    f.form.tvObjects->clearSelection();
    f.form.bbStartClick();
    QCOMPARE(f.form.LogLines(), QStringList {QStringLiteral("No directory selected")});
    const TGadgetRunResult run = RunOn(dir.path() + QStringLiteral("/phone"), PhoneTask(dir.path(), {}));
    QCOMPARE(run.Log, QStringList {QStringLiteral("No directory selected")});
    QCOMPARE(run.ExitCode, int(gxTaskNotFound));
}

// A run asked to stop ends before its next file, or cancels the file it copies; what it
// copied stays, and nothing of the cancelled file is left.
void tst_DeviceMain::runStops()
{
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"),
                                         "BlockSize=65536\n[Faults]\nReadDelayMs=50\n");
    QVERIFY(phone.addFile(QStringLiteral("Internal/Music/long.flac"), QByteArray(1000000, 'f'), BaseTime));
    const QString bak = dir.path() + QStringLiteral("/bak");
    const TGadgetTask task = PhoneTask(bak, {QStringLiteral("Internal")});
    TReadDevice read(phone.root());
    int copied = 0;
    TGadgetRunHooks hooks;
    hooks.LogLine = [&](int, const QString& Text) { copied += Text.startsWith(QLatin1String("+ ")); };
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
    QCOMPARE(QDir(bak + QStringLiteral("/Internal/Music")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// ---- The unattended run ----

namespace {

struct TRun {
    int exitCode = -1;
    QString output;
    QString log;  // the run log, without its byte-order mark
    bool bom = false;
};

// Runs the program as a timer would: its own process, no display, no platform chosen.
// Platform: what QT_QPA_PLATFORM says; empty: nothing.
// Env: further variables, "NAME=value".
TRun RunUnattended(const QStringList& Args, const QStringList& Devices, const QString& Platform = {},
                   const QStringList& Env = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!Platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), Platform);
    // after the display is removed, so that a test may name one
    for (const QString& variable : Env)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    env.insert(QStringLiteral("GADGETSAVE_DEVICES"), Devices.join(QLatin1Char(':')));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(SORVANE_GADGETSAVE), Args);
    TRun run;
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    const QString task = QFileInfo(Args.value(0)).fileName();
    const QString logName = QStringLiteral("gv-") + QFileInfo(task).completeBaseName() + QStringLiteral(".log");
    const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Sorvex6/");
    // Only a regular file: a FIFO in the log's place would hold the test.
    const QByteArray bytes = QFileInfo(settings + logName).isFile() ? ReadAll(settings + logName) : QByteArray();
    run.bom = bytes.startsWith("\xEF\xBB\xBF");
    run.log = QString::fromUtf8(run.bom ? bytes.mid(3) : bytes);
    QFile::remove(settings + logName);
    return run;
}

QString Describe(const TRun& Run)
{
    return QStringLiteral("exit %1\n%2\n%3").arg(Run.exitCode).arg(Run.output, Run.log);
}

// A device of Count files in nested folders with non-ASCII names and known times.
FolderDevice MakeBigDevice(const QString& Root, int Count)
{
    FolderDevice d(Root, "[Device]\nFriendlyName=Kamera \xC3\xB8\n");
    for (int i = 0; i < Count; ++i) {
        const QString folder = QStringLiteral("Speicher/Fotos \u00fc/Jahr %1/Monat \u00e9%2")
                                   .arg(2020 + i % 4)
                                   .arg(i % 5);
        const QString name = QStringLiteral("Bild \u00e4%1.%2").arg(i, 4, 10, QLatin1Char('0'))
                                 .arg(i % 3 == 0 ? QStringLiteral("jpg") : QStringLiteral("txt"));
        QByteArray data = QByteArray::number(i).repeated(1 + i % 50);
        if (i % 97 == 0)
            data.clear();  // empty files too
        d.addFile(folder + QLatin1Char('/') + name, data, BaseTime + i * 37);
    }
    return d;
}

QString WriteTask(const QString& Path, const QString& Device, const QString& Destination,
                  const QStringList& Dirs, bool Compress, bool AsZip)
{
    TGadgetTask task;
    task.DeviceName = Device;
    task.Options.Destination = Destination;
    task.Options.Compress = Compress;
    task.Options.CompressAsZip = AsZip;
    task.Dirs = Dirs;
    WriteTaskFile(Path, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2"));
    return Path;
}

// The backup of one file restored by the restore program's workers into Restored.
int Restore(const QString& Backup, const QString& Restored)
{
    std::unique_ptr<TCopyThread> thread;
    if (Backup.endsWith(QLatin1String(".gz")))
        thread = std::make_unique<TGUnZipThread>(Backup, Restored, nullptr);
    else if (Backup.endsWith(QLatin1String(".zip")))
        thread = std::make_unique<TUnZipThread>(Backup, Restored, nullptr);
    else
        thread = std::make_unique<TDecryptThread>(Backup, Restored, nullptr);
    thread->SetOverwrite(true);
    thread->Start();
    WaitForThread(*thread);
    thread->wait();
    thread->Done();
    return thread->ErrorCode();
}

}  // namespace

// "-force" without "-close" runs the task in the window: through the same run, with the
// folders the task names, so that one that is gone counts there too.
void tst_DeviceMain::forcedRunInTheWindow()
{
    QTemporaryDir dir;
    ForgetSettings();
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const ScopedFolderDevices devices({phone.root()});
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName, bak,
                                   {QStringLiteral("Internal\\Music"), QStringLiteral("Internal\\Gone")}, false, false);
    TMainForm form {QStringList {task, QStringLiteral("-force")}};
    QCOMPARE(form.RunTask(), int(gxCopyErrors));
    QCOMPARE(Log(form).count(QStringLiteral("*** Directory not found on the device: Internal\\Gone")), 1);
    QVERIFY2(Log(form).contains(QStringLiteral("    + Copied: s.mp3")), qPrintable(Log(form)));
    QCOMPARE(ReadAll(bak + QStringLiteral("/Internal/Music/s.mp3")), QByteArray(300, 'm'));
    QCOMPARE(form.TaskName, task);
}

// Settings that cannot be read are said when the window is made, no task runs on defaults
// in their place, and closing writes new settings beside the kept copy.
void tst_DeviceMain::forcedRunOnDamagedSettings()
{
    QTemporaryDir dir;
    ForgetSettings();
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const ScopedFolderDevices devices({phone.root()});
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName, bak,
                                   {QStringLiteral("Internal\\Music")}, false, false);
    QString ini;
    {
        TMainForm probe {QStringList()};
        ini = probe.IniName;
    }
    const QString copy = ini + QStringLiteral(".damaged");
    // Later tests start on no settings, whatever this one leaves.
    const auto cleanup = qScopeGuard([&] {
        QFile::remove(ini);
        QFile::remove(copy);
    });
    QFile::remove(copy);
    // UTF-16 cut in a character.
    const QByteArray damaged("\xff\xfe[\0C\0o\0n\0f\0i\0g\0]\0\r", 19);
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();
    RecordingMessageService messages;
    messages.answer = mrNo;
    {
        TMainForm form {QStringList {task, QStringLiteral("-force")}};
        QCOMPARE(form.IniName, ini);
        QStringList said;
        for (const auto& message : messages.messages)
            said << message.text;
        QCOMPARE(said.filter(QStringLiteral("The settings file \"%1\" could not be read").arg(ini)).size(), 1);
        QCOMPARE(said.filter(copy).size(), 1);
        QCOMPARE(form.RunTask(), int(gxSettingsDamaged));
        QVERIFY2(Log(form).contains(QStringLiteral("could not be read")), qPrintable(Log(form)));
        QVERIFY(!QFileInfo::exists(bak));
        QVERIFY(form.close());
    }
    QCOMPARE(ReadAll(copy), damaged);
    QVERIFY(ReadAll(ini) != damaged);
    QCOMPARE(IniFileProblem(ini), QString());
}

void tst_DeviceMain::unattendedRoundTrip_data()
{
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("asZip");
    QTest::newRow("plain copies") << false << false;
    QTest::newRow("gzip") << true << false;
    QTest::newRow("zip") << true << true;
}

void tst_DeviceMain::unattendedRoundTrip()
{
    QFETCH(bool, compress);
    QFETCH(bool, asZip);
    QTemporaryDir dir;
    const int count = 1000;
    const FolderDevice device = MakeBigDevice(dir.path() + QStringLiteral("/device"), count);
    const QString bak = dir.path() + QStringLiteral("/backup \u00df");
    // A relative task name lies in the task folder (documents/Sorvex).
    const QString taskFolder = QDir::homePath() + QStringLiteral("/Documents/Sorvex");
    QVERIFY(QDir().mkpath(taskFolder));
    WriteTask(taskFolder + QStringLiteral("/kamera.gvj"), QStringLiteral("Kamera \u00f8"),
              bak + QStringLiteral("/%device%"), {QStringLiteral("Speicher")}, compress, asZip);
    const TRun first = RunUnattended({QStringLiteral("kamera"), QStringLiteral("-force"), QStringLiteral("-close")},
                                     {device.root()});
    QVERIFY2(first.exitCode == 0, qPrintable(Describe(first)));
    QVERIFY(first.bom);
    QVERIFY(first.log.startsWith(QStringLiteral("Gadgetsave")));
    QVERIFY2(first.log.contains(QStringLiteral("  %1 files copied").arg(count)), qPrintable(first.log));
    QVERIFY(first.log.contains(QStringLiteral("==> Start: ")));
    const QStringList lines = first.log.trimmed().split(QLatin1Char('\n'));
    QVERIFY(QRegularExpression(QStringLiteral("^==> Backup finished: .* \\(\\d\\d:\\d\\d:\\d\\d\\)$")).match(lines.last()).hasMatch());

    // Every file restored is the device's, bytes and time.
    const QString root = bak + QStringLiteral("/Kamera \u00f8/Speicher");
    const QString restored = dir.path() + QStringLiteral("/restored");
    int compared = 0;
    QDirIterator it(device.root() + QStringLiteral("/Speicher"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString relative = source.mid(device.root().size() + QStringLiteral("/Speicher").size());
        QString backup = root + relative;
        const bool jpg = relative.endsWith(QLatin1String(".jpg"));
        if (asZip)
            backup += QStringLiteral(".zip");
        else if (compress && !jpg)
            backup += QStringLiteral(".gz");
        QVERIFY2(QFileInfo::exists(backup), qPrintable(backup));
        const QString target = restored + relative;
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QCOMPARE(Restore(backup, target), 0);
        QCOMPARE(ReadAll(target), ReadAll(source));
        // Zip keeps DOS times: two-second steps.
        QVERIFY2(qAbs(MTime(target) - MTime(source)) <= (asZip ? 2 : 0), qPrintable(relative));
        ++compared;
    }
    QCOMPARE(compared, count);

    // A second run copies nothing new.
    const TRun second = RunUnattended({QStringLiteral("kamera"), QStringLiteral("-f"), QStringLiteral("-c")}, {device.root()});
    QVERIFY2(second.exitCode == 0, qPrintable(Describe(second)));
    QVERIFY(!second.log.contains(QStringLiteral("    + ")));
    QCOMPARE(second.log.count(QStringLiteral("    - Skipped: ")), count);

    // A file changed on the device is copied again.
    const QString changed = QStringLiteral("Speicher/Fotos \u00fc/Jahr 2021/Monat \u00e91/Bild \u00e40001.txt");
    QVERIFY(device.addFile(changed, "new content", BaseTime + 10 * 86400));
    const TRun third = RunUnattended({taskFolder + QStringLiteral("/kamera.gvj"), QStringLiteral("-fo"), QStringLiteral("-cl")},
                                     {device.root()});
    QVERIFY2(third.exitCode == 0, qPrintable(Describe(third)));
    QVERIFY2(third.log.contains(QStringLiteral("  1 file copied")), qPrintable(third.log));
    QVERIFY(third.log.contains(QStringLiteral("    + Updated: Bild \u00e40001.txt")));
    const QString backup = root + changed.mid(QStringLiteral("Speicher").size())
        + (asZip ? QStringLiteral(".zip") : compress ? QStringLiteral(".gz") : QString());
    QCOMPARE(Restore(backup, restored + QStringLiteral("/again")), 0);
    QCOMPARE(ReadAll(restored + QStringLiteral("/again")), QByteArray("new content"));
}

void tst_DeviceMain::unattendedFailures_data()
{
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<bool>("taskExists");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("logged");

    QTest::newRow("task file missing") << QByteArray() << PhoneName << false << int(gxTaskNotFound)
                                       << "not found";
    QTest::newRow("device not ready") << QByteArray("NotReady=1") << PhoneName << true
                                      << int(gxTaskNotLoaded) << "is not ready";
    QTest::newRow("device not connected") << QByteArray() << "Other Phone" << true
                                          << int(gxTaskNotLoaded) << "\"Other Phone\" is not ready";
    QTest::newRow("read error") << QByteArray("ReadError=Internal/Music/s.mp3@100") << PhoneName << true
                                << int(gxCopyErrors) << "    *** Not updated: s.mp3 - ";
    QTest::newRow("short read") << QByteArray("ShortRead=Internal/Music/s.mp3@100") << PhoneName << true
                                << int(gxCopyErrors) << "    *** Not updated: s.mp3 - ";
    QTest::newRow("no data stream") << QByteArray("FileDataError=Internal/Music/s.mp3") << PhoneName << true
                                    << int(gxCopyErrors) << "    *** Not updated: s.mp3 - ";
    QTest::newRow("folder cannot be listed") << QByteArray("EnumerationError=Internal/Music") << PhoneName << true
                                             << int(gxCopyErrors) << "Errors occurred when reading the directory structure";
}

void tst_DeviceMain::unattendedFailures()
{
    QFETCH(QByteArray, faults);
    QFETCH(QString, deviceName);
    QFETCH(bool, taskExists);
    QFETCH(int, exitCode);
    QFETCH(QString, logged);
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString task = dir.path() + QStringLiteral("/phone.gvj");
    WriteTask(task, PhoneName, bak, {QStringLiteral("Internal")}, false, false);
    const TRun good = RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
    QVERIFY2(good.exitCode == 0, qPrintable(Describe(good)));
    const QString copy = bak + QStringLiteral("/Internal/Music/s.mp3");
    QCOMPARE(ReadAll(copy), QByteArray(300, 'm'));

    // A newer version that the faulty device cannot deliver.
    QVERIFY(phone.addFile(QStringLiteral("Internal/Music/s.mp3"), QByteArray(600, 'n'), BaseTime + 86400));
    QVERIFY(phone.writeIni("[Device]\nFriendlyName=Phone \xC3\x84\n[Faults]\n" + faults + "\n"));
    if (taskExists)
        WriteTask(task, deviceName, bak, {QStringLiteral("Internal")}, false, false);
    else
        QVERIFY(QFile::remove(task));
    const TRun run = RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
    QVERIFY2(run.exitCode == exitCode, qPrintable(Describe(run)));
    QVERIFY2(run.log.contains(logged), qPrintable(run.log));
    QVERIFY(run.bom);
    QCOMPARE(ReadAll(copy), QByteArray(300, 'm'));
    QCOMPARE(MTime(copy), BaseTime + 180);
    QCOMPARE(QDir(bak + QStringLiteral("/Internal/Music")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {QStringLiteral("s.mp3")});
}

void tst_DeviceMain::unattendedReportsWhatHappened_data()
{
    QTest::addColumn<QByteArray>("ini");  // added to device.ini
    QTest::addColumn<QStringList>("dirs");
    QTest::addColumn<int>("damage");  // of the task file: 0 none, 1 cut inside [Config], 2 no device
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("asZip");
    QTest::addColumn<bool>("blocked");  // a file stands where the destination's folder goes
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("logged");  // once
    QTest::addColumn<QString>("notLogged");
    QTest::addColumn<QStringList>("present");  // below the destination
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<QString>("gzipOf");  // "backup=device file": the backup holds that file

    const QStringList internal {QStringLiteral("Internal")};
    const QStringList music {QStringLiteral("Internal\\Music")};
    const QStringList dcim {QStringLiteral("Internal\\DCIM")};
    QTest::newRow("task file cut inside [Config]")
        << QByteArray() << internal << 1 << false << false << false << int(gxTaskNotFound)
        << "Damaged task file" << "No directory selected" << QStringList() << internal << QString();
    QTest::newRow("task file without a device")
        << QByteArray() << internal << 2 << false << false << false << int(gxTaskNotFound)
        << "Damaged task file" << "is not ready" << QStringList() << internal << QString();
    QTest::newRow("a selected folder is gone")
        << QByteArray() << QStringList {QStringLiteral("Internal\\Gone"), QStringLiteral("Internal\\Music")}
        << 0 << false << false << false << int(gxCopyErrors)
        << "*** Directory not found on the device: Internal\\Gone" << QString()
        << QStringList {QStringLiteral("Internal/Music/s.mp3")} << QStringList() << QString();
    QTest::newRow("a name used twice")
        << QByteArray("[Names]\nInternal/Music/note=s.mp3\n") << music << 0 << false << false << false
        << int(gxCopyErrors) << "*** Name used twice in \"Internal\\Music\": s.mp3" << QString()
        << QStringList {QStringLiteral("Internal/Music/s.mp3")} << QStringList() << QString();
    QTest::newRow("x and x.gz, compressed")
        << QByteArray() << music << 0 << true << false << false << int(gxCopyErrors)
        << "*** \"note.gz\" in \"Internal\\Music\" would replace the backup of \"note\"" << QString()
        << QStringList {QStringLiteral("Internal/Music/note.gz")} << QStringList()
        << "Internal/Music/note.gz=Internal/Music/note";
    QTest::newRow("x and x.gz, plain copies")
        << QByteArray() << music << 0 << false << false << false << int(gxDone) << QString() << QString()
        << QStringList {QStringLiteral("Internal/Music/note"), QStringLiteral("Internal/Music/note.gz")}
        << QStringList() << QString();
    QTest::newRow("the folder as written before its case twin")
        << QByteArray() << QStringList {QStringLiteral("Internal\\photos")} << 0 << false << false << false
        << int(gxDone) << QString() << QString() << QStringList {QStringLiteral("Internal/photos/a.jpg")}
        << QStringList {QStringLiteral("Internal/Photos")} << QString();
    QTest::newRow("gzip: the device's cause of a read error")
        << QByteArray("[Faults]\nReadError=Internal/DCIM/top.txt@5\n") << dcim << 0 << true << false << false
        << int(gxCopyErrors) << "    *** Not copied: top.txt - Input/output error" << "Copied: top.txt"
        << QStringList() << QStringList {QStringLiteral("Internal/DCIM/top.txt.gz")} << QString();
    QTest::newRow("zip: the device's cause of a read error")
        << QByteArray("[Faults]\nReadError=Internal/DCIM/top.txt@5\n") << dcim << 0 << true << true << false
        << int(gxCopyErrors) << "    *** Not copied: top.txt - Input/output error" << "Copied: top.txt"
        << QStringList() << QStringList {QStringLiteral("Internal/DCIM/top.txt.zip")} << QString();
    QTest::newRow("a destination that cannot be created")
        << QByteArray() << internal << 0 << false << false << true << int(gxCopyErrors)
        << "cannot be created: Not a directory" << "No such file" << QStringList() << QStringList() << QString();
}

void tst_DeviceMain::unattendedReportsWhatHappened()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, dirs);
    QFETCH(int, damage);
    QFETCH(bool, compress);
    QFETCH(bool, asZip);
    QFETCH(bool, blocked);
    QFETCH(int, exitCode);
    QFETCH(QString, logged);
    QFETCH(QString, notLogged);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QFETCH(QString, gzipOf);
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    QVERIFY(phone.writeIni("[Device]\nFriendlyName=Phone \xC3\x84\n" + ini));
    QVERIFY(phone.addFile(QStringLiteral("Internal/Music/note"), "the note to keep", BaseTime));
    QVERIFY(phone.addFile(QStringLiteral("Internal/Music/note.gz"), "not a gzip file", BaseTime + 3600));
    QVERIFY(phone.addFile(QStringLiteral("Internal/photos/a.jpg"), "a", BaseTime));
    QVERIFY(phone.addFile(QStringLiteral("Internal/Photos/b.jpg"), "b", BaseTime));
    QString bak = dir.path() + QStringLiteral("/bak");
    if (blocked) {
        QVERIFY(WriteFile(dir.path() + QStringLiteral("/blocker"), "a file"));
        bak = dir.path() + QStringLiteral("/blocker/bak");
    }
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), damage == 2 ? QString() : PhoneName,
                                   bak, dirs, compress, asZip);
    if (damage == 1) {
        // Cut where a broken copy or a full disk may leave it, inside [Config].
        const QByteArray bytes = ReadAll(task);
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                                (bytes.size() - 2) / 2);
        const qsizetype cut = text.indexOf(QStringLiteral("Overwrite="));
        QVERIFY(cut > 0);
        QVERIFY(WriteFile(task, bytes.left(2 + 2 * cut)));
    }
    const TRun run = RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
    QVERIFY2(run.exitCode == exitCode, qPrintable(Describe(run)));
    if (!logged.isEmpty())
        QVERIFY2(run.log.count(logged) == 1, qPrintable(run.log));
    if (exitCode == gxTaskNotFound)
        QVERIFY2(run.log.contains(task), qPrintable(run.log));
    if (!notLogged.isEmpty())
        QVERIFY2(!run.log.contains(notLogged), qPrintable(run.log));
    for (const QString& file : present)
        QVERIFY2(QFileInfo::exists(bak + QLatin1Char('/') + file), qPrintable(file + QLatin1Char('\n') + run.log));
    for (const QString& file : absent)
        QVERIFY2(!QFileInfo::exists(bak + QLatin1Char('/') + file), qPrintable(file + QLatin1Char('\n') + run.log));
    if (!gzipOf.isEmpty()) {
        const QStringList pair = gzipOf.split(QLatin1Char('='));
        const ToolResult out = runTool(QStringLiteral("gzip"), {"-dc", bak + QLatin1Char('/') + pair[0]});
        QVERIFY2(out.ok(), qPrintable(out.describe()));
        QCOMPARE(out.out, ReadAll(phone.root() + QLatin1Char('/') + pair[1]));
        // The next run says it again, and still replaces nothing.
        const TRun again = RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
        QCOMPARE(again.exitCode, exitCode);
        QCOMPARE(runTool(QStringLiteral("gzip"), {"-dc", bak + QLatin1Char('/') + pair[0]}).out,
                 ReadAll(phone.root() + QLatin1Char('/') + pair[1]));
    }
}

// A file rewritten within two seconds of its last backup is backed up again where the
// destination keeps exact times.
void tst_DeviceMain::unattendedChangeWithinTwoSeconds()
{
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName, bak,
                                   {QStringLiteral("Internal\\Music")}, false, false);
    const TRun first = RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
    QVERIFY2(first.exitCode == 0, qPrintable(Describe(first)));
    const QString copy = bak + QStringLiteral("/Internal/Music/s.mp3");
    QCOMPARE(MTime(copy), BaseTime + 180);
    QVERIFY(phone.addFile(QStringLiteral("Internal/Music/s.mp3"), "rewritten", BaseTime + 181));
    const TRun second = RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
    QVERIFY2(second.exitCode == 0, qPrintable(Describe(second)));
    QVERIFY2(second.log.contains(QStringLiteral("    + Updated: s.mp3")), qPrintable(second.log));
    QCOMPARE(ReadAll(copy), QByteArray("rewritten"));
    QCOMPARE(MTime(copy), BaseTime + 181);
}

// A destination that takes nothing more is said once, with its folder, not once per file.
void tst_DeviceMain::unattendedFullDestinationSaidOnce()
{
    TinyTmpfs tmpfs(64);
    if (!tmpfs.isMounted())
        QSKIP(qPrintable(tmpfs.reason()));
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString bak = tmpfs.path() + QStringLiteral("/bak");
    for (const char* folder : {"/Internal/DCIM/Camera", "/Internal/Music"})
        QVERIFY(QDir().mkpath(bak + QLatin1String(folder)));
    tmpfs.fill();
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName, bak,
                                   {QStringLiteral("Internal")}, false, false);
    const TRun run = RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
    QVERIFY2(run.exitCode == gxCopyErrors, qPrintable(Describe(run)));
    QVERIFY2(run.log.count(QStringLiteral("No space left on device")) == 2, qPrintable(run.log));
    QVERIFY2(run.log.count(QStringLiteral("    *** Not copied: ")) == 1, qPrintable(run.log));
    QVERIFY2(run.log.contains(QStringLiteral("*** Nothing more can be written into \"%1/Internal/DCIM/Camera\"")
                                  .arg(bak)),
             qPrintable(run.log));
}

// A destination on a read-only file system: a folder that cannot be made, and one that exists
// but takes no file, each said once with its folder and the system's cause.
void tst_DeviceMain::unattendedReadOnlyDestination()
{
    TinyTmpfs tmpfs(64);
    if (!tmpfs.isMounted())
        QSKIP(qPrintable(tmpfs.reason()));
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString music = tmpfs.path() + QStringLiteral("/bak/Internal/Music");
    QVERIFY(QDir().mkpath(music));
    QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), tmpfs.path()}), 0);
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName,
                                   tmpfs.path() + QStringLiteral("/bak"),
                                   {QStringLiteral("Internal\\Music"), QStringLiteral("Card")}, false, false);
    const TRun run = RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
    QVERIFY2(run.exitCode == gxCopyErrors, qPrintable(Describe(run)));
    QVERIFY2(run.log.count(QStringLiteral("Read-only file system")) == 3, qPrintable(run.log));
    QVERIFY2(run.log.contains(QStringLiteral("*** Nothing more can be written into \"%1\": Read-only file system")
                                  .arg(music)),
             qPrintable(run.log));
    QVERIFY2(run.log.contains(QStringLiteral("*** The folder \"%1/bak/Card\" cannot be created: Read-only file system")
                                  .arg(tmpfs.path())),
             qPrintable(run.log));
}

// The unattended run makes no widget: with a platform that does not exist, an application
// of widgets could not even start.
void tst_DeviceMain::unattendedBuildsNoWidget()
{
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName, bak,
                                   {QStringLiteral("Internal")}, true, false);
    const TRun run = RunUnattended({task, QStringLiteral("-force"), QStringLiteral("-close")}, {phone.root()},
                                   QStringLiteral("sorvane-no-such-platform"));
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    QVERIFY2(run.log.contains(QStringLiteral("  4 files copied")), qPrintable(run.log));
    QVERIFY(QFileInfo::exists(bak + QStringLiteral("/Internal/DCIM/Camera/n1.txt.gz")));
}

void tst_DeviceMain::forceRunsUnattendedWhenNobodyIsThere_data()
{
    QTest::addColumn<QStringList>("environment");
    const QString scheduled = QStringLiteral("SORVANE_SCHEDULED_TASK=0b3c3d0e-1f2a-4b5c-8d6e-7f8091a2b3c4");
    QTest::newRow("no display") << QStringList();
    QTest::newRow("scheduled, no display") << QStringList {scheduled};
    // the session's display, which a timer's run must not need: there is no server behind it
    QTest::newRow("scheduled, a display named") << QStringList {scheduled, QStringLiteral("DISPLAY=:97")};
}

// "-force" without "-close", as a shortcut or a task may start it: with nobody there the task
// runs as it does with "-close", instead of a window that nobody sees.
void tst_DeviceMain::forceRunsUnattendedWhenNobodyIsThere()
{
    QFETCH(QStringList, environment);
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName, bak,
                                   {QStringLiteral("Internal")}, true, false);
    const TRun run = RunUnattended({task, QStringLiteral("-force")}, {phone.root()}, QString(), environment);
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    QVERIFY2(run.log.contains(QStringLiteral("  4 files copied")), qPrintable(run.log));
    QVERIFY(QFileInfo::exists(bak + QStringLiteral("/Internal/DCIM/Camera/n1.txt.gz")));
}

// A run log linked to what is no regular file: a device takes the log as a shell's ">"
// would give it, a FIFO only when someone reads it; neither is replaced by a file.
void tst_DeviceMain::unattendedLogOfNoRegularFile_data()
{
    QTest::addColumn<QString>("node");  // "null" (a twin of /dev/null), "fifo", "read fifo"
    QTest::addColumn<int>("exitCode");
    QTest::newRow("a device") << "null" << int(gxDone);
    QTest::newRow("a FIFO nobody reads") << "fifo" << int(gxLogNotWritten);
    QTest::newRow("a FIFO that is read") << "read fifo" << int(gxDone);
}

void tst_DeviceMain::unattendedLogOfNoRegularFile()
{
    QFETCH(QString, node);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName,
                                   dir.path() + QStringLiteral("/bak"), {QStringLiteral("Internal")}, true, false);
    const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Sorvex6");
    QVERIFY(QDir().mkpath(settings));
    const QString log = settings + QStringLiteral("/gv-phone.log");
    const QString target = dir.path() + QStringLiteral("/node");
    QCOMPARE(node == QLatin1String("null") ? sorvane::test::makeCharDevice(target, 1, 3)
                                           : sorvane::test::makeFifo(target),
             0);
    QVERIFY(QFile::link(target, log));
    const auto removeLink = qScopeGuard([&log] { QFile::remove(log); });
    int reader = -1;
    const auto closeReader = qScopeGuard([&reader] {
        if (reader >= 0)
            ::close(reader);
    });
    if (node == QLatin1String("read fifo"))
        QVERIFY((reader = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) >= 0);
    struct stat before {};
    QCOMPARE(::lstat(QFile::encodeName(target).constData(), &before), 0);

    const TRun run = RunUnattended({task, QStringLiteral("-force"), QStringLiteral("-close")}, {phone.root()});
    QVERIFY2(run.exitCode == exitCode, qPrintable(Describe(run)));
    struct stat after {};
    QCOMPARE(::lstat(QFile::encodeName(target).constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_rdev, before.st_rdev);
    QCOMPARE(after.st_ino, before.st_ino);
    if (node == QLatin1String("fifo"))
        QVERIFY2(run.output.contains(QStringLiteral("A FIFO that nobody reads")), qPrintable(run.output));
    if (reader >= 0) {
        QByteArray text(65536, '\0');
        const ssize_t n = ::read(reader, text.data(), size_t(text.size()));
        QVERIFY2(n > 0 && text.left(int(n)).contains("4 files copied"), text.left(int(qMax<ssize_t>(n, 0))).constData());
    }
}

// A task that names no folder would back up nothing: the window says so before it saves
// one, and its unattended run does not end as a success.
void tst_DeviceMain::taskWithoutFolder()
{
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString task = dir.path() + QStringLiteral("/none.gvj");
    {
        TOpenForm f({phone.root()});
        f.form.edDestDir->setEditText(dir.path() + QStringLiteral("/bak"));
        f.form.tvObjects->clearSelection();
        RecordingMessageService messages;
        QVERIFY(!f.form.SaveTaskFile(task));  // the default answer: not saved
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY2(messages.messages[0].text.contains(QStringLiteral("No directory selected")),
                 qPrintable(messages.messages[0].text));
        QVERIFY(!QFileInfo::exists(task));
        messages.answer = mrYes;
        QVERIFY(f.form.SaveTaskFile(task));
        QVERIFY(QFileInfo::exists(task));
        // With a folder, nothing is asked.
        messages.messages.clear();
        SelectOnly(f.form, {QStringLiteral("Internal\\Music")});
        QVERIFY(f.form.SaveTaskFile(dir.path() + QStringLiteral("/music.gvj")));
        QVERIFY(messages.messages.isEmpty());
    }
    const TRun run = RunUnattended({task, QStringLiteral("-force"), QStringLiteral("-close")}, {phone.root()});
    QVERIFY2(run.exitCode == gxTaskNotFound, qPrintable(Describe(run)));
    QVERIFY2(run.log.count(QStringLiteral("No directory selected")) == 1, qPrintable(run.log));
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/bak")));
}

void tst_DeviceMain::destinationWithoutModes_data()
{
    QTest::addColumn<QString>("refused");  // RefuseModesVariable or RefuseTimesVariable
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("compress");
    QTest::addColumn<QString>("cause");

    // A real FAT stick through fusefat, without the preload. Plain copies only: fusefat 0.1a
    // puts a write over the start of a small file at its end instead, which the gzip writer's
    // sizes meet.
    QTest::newRow("fusefat stick") << QString() << ENOSYS << false << "Function not implemented";
    QTest::newRow("FAT through FUSE: no mode") << RefuseModesVariable << ENOSYS << false << "Function not implemented";
    QTest::newRow("FAT through FUSE: no mode, gzip") << RefuseModesVariable << ENOSYS << true << "Function not implemented";
    QTest::newRow("vfat without quiet: mode refused") << RefuseModesVariable << EPERM << false << "Operation not permitted";
    QTest::newRow("no mode, unsupported") << RefuseModesVariable << EOPNOTSUPP << true << "Operation not supported";
    QTest::newRow("no times") << RefuseTimesVariable << EPERM << false << "Operation not permitted";
}

// A destination that cannot hold a file's mode, owner or time still gets every file: that is
// said once, as cp -a warns, and the run succeeds. The refusal comes from the preloaded
// kernel refusals, for the backup folder only.
void tst_DeviceMain::destinationWithoutModes()
{
    QFETCH(QString, refused);
    QFETCH(int, error);
    QFETCH(bool, compress);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    std::optional<FuseMirror> stick;
    QString bak = dir.path() + QStringLiteral("/stick");
    QStringList env;
    if (refused.isEmpty()) {
        stick.emplace(FuseMirror::Kind::FatStick);
        if (!stick->isMounted())
            QSKIP(qPrintable(QStringLiteral("no FAT stick through FUSE: ") + stick->reason()));
        bak = stick->path() + QStringLiteral("/bak");
    } else {
        env = QStringList {QStringLiteral("LD_PRELOAD=") + QString::fromUtf8(KernelRefusalsLibrary),
                           refused + QStringLiteral("=%1:%2").arg(error).arg(bak)};
    }
    QVERIFY(QDir().mkpath(bak));
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName, bak,
                                   {QStringLiteral("Internal")}, compress, false);
    const TRun run = RunUnattended({task, QStringLiteral("-force"), QStringLiteral("-close")}, {phone.root()}, {},
                                   env);
    QVERIFY2(run.exitCode == gxDone, qPrintable(Describe(run)));
    QVERIFY2(!run.log.contains(QStringLiteral("*** ")), qPrintable(run.log));
    QVERIFY2(run.log.count(QStringLiteral("cannot hold the files' modes, owners or times (") + cause) == 1,
             qPrintable(run.log));
    QVERIFY2(run.log.contains(QStringLiteral("  4 files copied")), qPrintable(run.log));
    const QString note = bak + QStringLiteral("/Internal/DCIM/Camera/n1.txt") + (compress ? QStringLiteral(".gz") : QString());
    if (compress) {
        const ToolResult out = runTool(QStringLiteral("gzip"), {"-dc", note});
        QVERIFY2(out.ok(), qPrintable(out.describe()));
        QCOMPARE(out.out, NoteText);
    } else
        QCOMPARE(ReadAll(note), NoteText);
    QCOMPARE(ReadAll(bak + QStringLiteral("/Internal/Music/s.mp3")), QByteArray(300, 'm'));
    // fusefat keeps times its own way; the preload refuses only what it is asked to.
    if (refused == QLatin1String(RefuseModesVariable))
        QCOMPARE(MTime(bak + QStringLiteral("/Internal/Music/s.mp3")), BaseTime + 180);
    // Nothing half-made beside the backups.
    QDirIterator it(bak, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        QVERIFY2(!it.next().section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.')), qPrintable(it.filePath()));
}

SORVANE_TEST_MAIN(tst_DeviceMain)
#include "tst_DeviceMain.moc"
