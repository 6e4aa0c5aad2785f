/*
 * Checks the rules by which a device backup decides which files to take, what to call them, where
 * to put them and how its settings and task files are stored. Tests with many cases come as a
 * pair: a _data slot fills a table, and the slot of the same name fetches one row, calls the rule
 * and compares the result. The rules get today's date, file times and tolerances as arguments, so
 * results do not hang on the clock. Tests that touch files work in a temporary folder of their
 * own. What tests can still share is the process-wide default locale and time zone, so a test that
 * changes the locale puts it back before its first check.
 */
#include "apps/gadgetsave/DeviceRules.h"
#include "common/IniFileUtils.h"
#include "common/PortableDeviceUtils.h"
#include "common/StringUtils.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace sorvane::test;

namespace {

// The text carries no zone, so it is parsed as local time and then relabelled as UTC. setTimeSpec
// keeps the clock reading and changes only its meaning: "2026-03-28T23:30:00" becomes 23:30 UTC,
// whatever zone the machine is in.
QDateTime Utc(const char* Iso)
{
    QDateTime t = QDateTime::fromString(QLatin1String(Iso), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t;
}

// Expects the form yyyy-MM-dd; text that does not parse gives an invalid date, not an error.
QDate Day(const char* Iso)
{
    return QDate::fromString(QLatin1String(Iso), Qt::ISODate);
}

// A file that cannot be opened gives an empty array, the same result as an empty file, so callers
// that must tell the two apart need a check of their own.
QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Puts the bytes down exactly as given, with no encoding or line-end change, which lets tests
// build damaged or older files. True means that the file opened and took every byte; the file is
// closed when f goes out of scope.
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

// Qt Test runs the private slots in the order declared here and treats a slot named X_data as the
// table for X, not as a test. A new test must be declared in this list to run. The class has no
// fields, so nothing passes from one slot to the next through the object.
class tst_DeviceRules : public QObject {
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
    void contentImages();
};

// ---- Time slot ----

void tst_DeviceRules::timeSlot_data()
{
    // The values of a row must follow the order of these columns, and the names and types must
    // match the QFETCH lines in timeSlot(); Qt checks both only at run time.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("days");
    QTest::addColumn<QTime>("dayTime");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDateTime>("file");
    QTest::addColumn<bool>("taken");

    const QTime six(6, 0);
    // A null date for rows whose mode has no use for that bound.
    const QDate none;
    // Berlin: summer time begins 2026-03-29 at 02:00 and ends 2026-10-25 at 03:00.
    QTest::newRow("all") << int(tmAll) << 7 << six << none << none << Day("2026-03-29")
                         << Utc("1990-01-01T00:00:00") << true;
    // 23:30 UTC of the 28th is 00:30 of the 29th in Berlin: the local day counts.
    QTest::newRow("since, just after local midnight")
        << int(tmSince) << 7 << six << Day("2026-03-29") << none << Day("2026-04-01")
        << Utc("2026-03-28T23:30:00") << true;
    // 22:59:59 UTC is 23:59:59 on the 28th in Berlin, still winter time, so the file misses the
    // first day by one second.
    QTest::newRow("since, just before local midnight")
        << int(tmSince) << 7 << six << Day("2026-03-29") << none << Day("2026-04-01")
        << Utc("2026-03-28T22:59:59") << false;
    // Summer time has begun, so 22:30 UTC is 00:30 on the 30th. The named day itself is already
    // outside, because "before" excludes its bound.
    QTest::newRow("before, first minute of the day in summer time")
        << int(tmBefore) << 7 << six << none << Day("2026-03-30") << Day("2026-04-01")
        << Utc("2026-03-29T22:30:00") << false;
    // 21:59 UTC is 23:59 on the 29th, the last minute that still counts. With the winter offset of
    // one hour it would read 22:59, so this row and the one above fix the offset together.
    QTest::newRow("before, last minute of the day before")
        << int(tmBefore) << 7 << six << none << Day("2026-03-30") << Day("2026-04-01")
        << Utc("2026-03-29T21:59:00") << true;
    // 22:30 UTC on the 24th is 00:30 on the 25th in summer time. Both bounds of a period are
    // included, so equal dates mean one whole day.
    QTest::newRow("period of one day, its first hour in summer time")
        << int(tmPeriod) << 7 << six << Day("2026-10-25") << Day("2026-10-25") << Day("2026-11-01")
        << Utc("2026-10-24T22:30:00") << true;
    // This day lasts 25 hours. It starts at UTC+2 and ends at UTC+1, so 22:59:59 UTC is its last
    // second; adding 24 hours to its start would end it an hour too soon.
    QTest::newRow("period of one day, its last second in winter time")
        << int(tmPeriod) << 7 << six << Day("2026-10-25") << Day("2026-10-25") << Day("2026-11-01")
        << Utc("2026-10-25T22:59:59") << true;
    // 23:00 UTC is 00:00 on the 26th, the first instant after the period.
    QTest::newRow("period of one day, the next midnight")
        << int(tmPeriod) << 7 << six << Day("2026-10-25") << Day("2026-10-25") << Day("2026-11-01")
        << Utc("2026-10-25T23:00:00") << false;
    // 21:59:59 UTC is 23:59:59 on the 24th in summer time, one second before the period opens.
    QTest::newRow("period, the evening before in summer time")
        << int(tmPeriod) << 7 << six << Day("2026-10-25") << Day("2026-10-25") << Day("2026-11-01")
        << Utc("2026-10-24T21:59:59") << false;
    // On the day of the change 06:00 is already summer time, so the limit lies at 04:00 UTC, and
    // the limit itself is included.
    QTest::newRow("today from 06:00, at 06:00 summer time")
        << int(tmTodayFrom) << 7 << six << none << none << Day("2026-03-29")
        << Utc("2026-03-29T04:00:00") << true;
    QTest::newRow("today from 06:00, a second before")
        << int(tmTodayFrom) << 7 << six << none << none << Day("2026-03-29")
        << Utc("2026-03-29T03:59:59") << false;
    // The clock jumps from 02:00 to 03:00, so 02:30 does not exist on this day. 01:00 UTC is
    // 03:00, the first instant after the gap, and must count as later than 02:30.
    QTest::newRow("today from a time the clock skips, after it")
        << int(tmTodayFrom) << 7 << QTime(2, 30) << none << none << Day("2026-03-29")
        << Utc("2026-03-29T01:00:00") << true;
    // 00:59 UTC is 01:59 in winter time, the last minute before the gap.
    QTest::newRow("today from a time the clock skips, before it")
        << int(tmTodayFrom) << 7 << QTime(2, 30) << none << none << Day("2026-03-29")
        << Utc("2026-03-29T00:59:00") << false;
    // 02:30 comes twice on this day, at 00:30 UTC and at 01:30 UTC. The file has the later one,
    // which must be taken whichever of the two the limit is set to.
    QTest::newRow("today from, the repeated hour, second pass")
        << int(tmTodayFrom) << 7 << QTime(2, 30) << none << none << Day("2026-10-25")
        << Utc("2026-10-25T01:30:00") << true;
    // 21:00 UTC is 23:00 on the 24th. The time of day is later than 06:00, but the date is not
    // today, so comparing times alone would wrongly take it.
    QTest::newRow("today from, yesterday evening")
        << int(tmTodayFrom) << 7 << six << none << none << Day("2026-10-25")
        << Utc("2026-10-24T21:00:00") << false;
    // Seven days before the 30th is the 23rd; the file is from 11:00 on the 22nd, local time. The
    // next row gives the same file to the opposite mode, which must take it.
    QTest::newRow("not older than 7 days, eight days old")
        << int(tmNotOlder) << 7 << six << none << none << Day("2026-03-30")
        << Utc("2026-03-22T10:00:00") << false;
    QTest::newRow("older than 7 days, eight days old")
        << int(tmOlder) << 7 << six << none << none << Day("2026-03-30")
        << Utc("2026-03-22T10:00:00") << true;
    // 23:00 UTC on the 22nd is 00:00 on the 23rd in Berlin. The age is counted in whole local days
    // from midnight, not in hours back from now, and that midnight still belongs to "not older".
    QTest::newRow("not older than 7 days, local midnight seven days ago")
        << int(tmNotOlder) << 7 << six << none << none << Day("2026-03-30")
        << Utc("2026-03-22T23:00:00") << true;
    // One second earlier falls to the other mode, so the two modes meet at this midnight.
    QTest::newRow("older than 7 days, a second before that midnight")
        << int(tmOlder) << 7 << six << none << none << Day("2026-03-30")
        << Utc("2026-03-22T22:59:59") << true;
}

void tst_DeviceRules::timeSlot()
{
    QFETCH(int, mode);
    QFETCH(int, days);
    QFETCH(QTime, dayTime);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QDate, today);
    QFETCH(QDateTime, file);
    QFETCH(bool, taken);
    // The rows hold UTC instants whose local day is the point of the test, so the zone is set
    // before the rule is called; otherwise the outcome would depend on the machine.
    const ScopedTimeZone zone("Europe/Berlin");
    TTimePeriod p;
    p.Mode = mode;
    p.Days = days;
    p.DayTime = dayTime;
    p.Dat1 = from;
    p.Dat2 = to;
    // Only the fields that the row's mode needs matter here; Dat1 is the lower bound and Dat2 the
    // upper one.
    QCOMPARE(InTimeSlot(p, file, today), taken);
}

// ---- Overwrite rule ----

void tst_DeviceRules::overwriteRule_data()
{
    // The times and the tolerance are in milliseconds. The rows use offsets from one base value,
    // since only the difference between target and source counts.
    QTest::addColumn<int>("rule");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<qint64>("source");
    QTest::addColumn<qint64>("tolerance");
    QTest::addColumn<bool>("copied");

    const qint64 t = 1700000000000;
    const qint64 fat = OverwriteToleranceMs;
    // The target time is 0 because there is no target; the exists flag alone makes the copy due.
    QTest::newRow("0: missing target") << 0 << false << qint64(0) << t << fat << true;
    QTest::newRow("0: same time") << 0 << true << t << t << fat << false;
    // A FAT or exFAT target keeps two-second steps.
    QTest::newRow("0: target rounded down by 1.999 s")
        << 0 << true << t - 1999 << t << fat << false;
    // Exactly 2000 ms is still within the tolerance, while the next row at 2001 ms is not. Rule 0
    // therefore copies only when the source is newer by more than the tolerance, and the two rows
    // pin the constant to two seconds.
    QTest::newRow("0: target rounded down by exactly 2 s")
        << 0 << true << t - 2000 << t << fat << false;
    QTest::newRow("0: source newer by 2.001 s") << 0 << true << t - 2001 << t << fat << true;
    QTest::newRow("0: source an hour newer") << 0 << true << t - 3600000 << t << fat << true;
    // The target is a minute newer than the source, and rule 0 does not replace a newer file.
    QTest::newRow("0: source older") << 0 << true << t + 60000 << t << fat << false;
    // Elsewhere older means older.
    QTest::newRow("0, exact times: source newer by 1 s")
        << 0 << true << t - 1000 << t << qint64(0) << true;
    // With a tolerance of 0 a single millisecond is enough, yet equal times in the next row are
    // not.
    QTest::newRow("0, exact times: source newer by 1 ms")
        << 0 << true << t - 1 << t << qint64(0) << true;
    QTest::newRow("0, exact times: same time") << 0 << true << t << t << qint64(0) << false;
    QTest::newRow("1: same time") << 1 << true << t << t << fat << true;
    // Rule 1 ignores the times altogether and overwrites even a target that is newer than the
    // source.
    QTest::newRow("1: source older") << 1 << true << t + 60000 << t << qint64(0) << true;
    // Rule 2 leaves an existing target alone. The same times under rule 0 would lead to a copy,
    // since the source is 60 seconds newer and the tolerance is 0.
    QTest::newRow("2: exists and older") << 2 << true << t - 60000 << t << qint64(0) << false;
    QTest::newRow("2: missing") << 2 << false << qint64(0) << t << qint64(0) << true;
}

void tst_DeviceRules::overwriteRule()
{
    QFETCH(int, rule);
    QFETCH(bool, exists);
    QFETCH(qint64, target);
    QFETCH(qint64, source);
    QFETCH(qint64, tolerance);
    QFETCH(bool, copied);
    QCOMPARE(OverwriteDue(rule, exists, target, source, tolerance), copied);
}

// Maps the name of the target's file system to the tolerance used by the overwrite rule. The FAT
// family gets two seconds; the other names listed compare exactly.
void tst_DeviceRules::overwriteTolerance_data()
{
    QTest::addColumn<QString>("fsType");
    QTest::addColumn<qint64>("tolerance");
    QTest::newRow("vfat") << "vfat" << OverwriteToleranceMs;
    QTest::newRow("msdos") << "msdos" << OverwriteToleranceMs;
    QTest::newRow("exfat") << "exfat" << OverwriteToleranceMs;
    // The same file system can appear under a driver prefix, so the plain name "exfat" is not
    // enough to recognise it.
    QTest::newRow("exfat through FUSE") << "fuse.exfat" << OverwriteToleranceMs;
    QTest::newRow("ext4") << "ext4" << qint64(0);
    QTest::newRow("tmpfs") << "tmpfs" << qint64(0);
    QTest::newRow("btrfs") << "btrfs" << qint64(0);
    // fuseblk names the mount method and not the FAT family, so being mounted through FUSE does
    // not bring a tolerance by itself.
    QTest::newRow("ntfs through FUSE") << "fuseblk" << qint64(0);
    QTest::newRow("not known") << "" << qint64(0);
}

void tst_DeviceRules::overwriteTolerance()
{
    QFETCH(QString, fsType);
    QFETCH(qint64, tolerance);
    QCOMPARE(OverwriteToleranceOf(fsType), tolerance);
}

// ---- Target names ----

void tst_DeviceRules::targetName_data()
{
    // The last two columns are results: the name at the target, and whether the data is to be
    // compressed. They are separate because a zip can hold a file uncompressed.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("asZip");
    QTest::addColumn<QStringList>("noComp");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("compressed");

    const QStringList defaults = DefaultNoCompTypes();
    QTest::newRow("plain") << "a.txt" << false << false << defaults << "a.txt" << false;
    // Without compression the zip choice has no effect, so a setting left over from earlier does
    // not change the name.
    QTest::newRow("plain, zip box left over")
        << "a.txt" << false << true << defaults << "a.txt" << false;
    QTest::newRow("zip, txt deflated")
        << "a.txt" << true << true << defaults << "a.txt.zip" << true;
    // A listed type still goes into a zip and gets the extension, but its data is stored as it is.
    // Compress is therefore false although the name ends in .zip.
    QTest::newRow("zip, jpg stored") << "p.jpg" << true << true << defaults << "p.jpg.zip" << false;
    QTest::newRow("gzip, txt") << "a.txt" << true << false << defaults << "a.txt.gz" << true;
    // Gzip has no such stored form here: a listed type is copied plainly and keeps its name.
    QTest::newRow("gzip, jpg kept") << "p.jpg" << true << false << defaults << "p.jpg" << false;
    QTest::newRow("gzip, JPG ignoring case")
        << "P.JPG" << true << false << defaults << "P.JPG" << false;
    // The default list has no entry for names without an extension, so such files are compressed.
    QTest::newRow("gzip, no extension, no entry")
        << "README" << true << false << defaults << "README.gz" << true;
    // NoExtensionEntry is a special list item that stands for names without an extension.
    QTest::newRow("gzip, no extension, <ohne> listed")
        << "README" << true << false << QStringList {NoExtensionEntry} << "README" << false;
    // The leading dot does not start an extension; otherwise .profile would count as type
    // "profile" and be compressed with this list.
    QTest::newRow("gzip, hidden file has no extension")
        << ".profile" << true << false << QStringList {NoExtensionEntry} << ".profile" << false;
    QTest::newRow("gzip, <ohne> does not match an extension")
        << "a.txt" << true << false << QStringList {NoExtensionEntry} << "a.txt.gz" << true;
    // With nothing on the list, even a jpg is compressed.
    QTest::newRow("gzip, empty list")
        << "p.jpg" << true << false << QStringList() << "p.jpg.gz" << true;
}

void tst_DeviceRules::targetName()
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

void tst_DeviceRules::noCompText_data()
{
    // Each row gives the stored text, the list read from it, and the text that this list is
    // written back as.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("written");

    // A list with no items needs a mark of its own, because a blank entry already means that the
    // defaults apply.
    QTest::newRow("# is the empty list") << "#" << QStringList() << "#";
    QTest::newRow("empty keeps the defaults")
        << "" << DefaultNoCompTypes() << JoinCommaText(DefaultNoCompTypes());
    // Duplicates are found ignoring case and the first spelling stays: of JPG and jpg, JPG is
    // kept. The items are then put in order.
    QTest::newRow("sorted, duplicates ignoring case")
        << "zip,JPG,jpg,avi" << QStringList {"avi", "JPG", "zip"} << "avi,JPG,zip";
    QTest::newRow("<ohne> kept as written")
        << "<ohne>,txt" << QStringList {"<ohne>", "txt"} << "<ohne>,txt";
    // An item with a blank, a comma or a quote is written in quotes, with an inner quote doubled:
    // q"x is stored as "q""x". Without this, a,b would come back as two items.
    QTest::newRow("quoted item with a blank and a comma")
        << "\"my ext\",\"a,b\",\"q\"\"x\"" << QStringList {"a,b", "my ext", "q\"x"}
        << "\"a,b\",\"my ext\",\"q\"\"x\"";
    QTest::newRow("blanks around items")
        << " mp3 , png " << QStringList {"mp3", "png"} << "mp3,png";
}

void tst_DeviceRules::noCompText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, list);
    QFETCH(QString, written);
    // The second argument is the list to fall back on when the text names none.
    const QStringList read = ReadNoCompText(text, DefaultNoCompTypes());
    QCOMPARE(read, list);
    QCOMPARE(NoCompText(read), written);
    // The fallback differs from the first read on purpose. If an empty list were written as blank
    // text instead of #, this read would return "other" and the comparison would fail. For the
    // defaults it also requires that list to be in sorted order already, since reading sorts.
    QCOMPARE(ReadNoCompText(NoCompText(read), {QStringLiteral("other")}), read);
    // Fixes the length of the default list, so adding or removing a type means changing this
    // number too.
    QCOMPARE(DefaultNoCompTypes().size(), 36);
}

// ---- Date pickers ----

void tst_DeviceRules::dateCoupling_data()
{
    // fromChanged tells which picker the user moved; that date keeps its value and the other one
    // gives way.
    QTest::addColumn<bool>("fromChanged");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QDate>("newFrom");
    QTest::addColumn<QDate>("newTo");

    // The end moves to the day after the new start: from 10 May gives to 11 May.
    QTest::newRow("from after to moves to")
        << true << Day("2026-05-10") << Day("2026-05-01") << Day("2026-05-10") << Day("2026-05-11");
    // Equal dates are a valid period of one day and stay untouched.
    QTest::newRow("from equal to keeps both")
        << true << Day("2026-05-10") << Day("2026-05-10") << Day("2026-05-10") << Day("2026-05-10");
    QTest::newRow("from before to keeps both")
        << true << Day("2026-05-01") << Day("2026-05-10") << Day("2026-05-01") << Day("2026-05-10");
    // The other direction is not a mirror image: the start moves onto the end date itself, with no
    // day between them.
    QTest::newRow("to before from moves from") << false << Day("2026-05-10") << Day("2026-05-01")
                                               << Day("2026-05-01") << Day("2026-05-01");
    QTest::newRow("to equal from keeps both") << false << Day("2026-05-10") << Day("2026-05-10")
                                              << Day("2026-05-10") << Day("2026-05-10");
    // The extra day carries over into the next month and year.
    QTest::newRow("from after to at the end of a year")
        << true << Day("2026-12-31") << Day("2026-01-01") << Day("2026-12-31") << Day("2027-01-01");
}

void tst_DeviceRules::dateCoupling()
{
    QFETCH(bool, fromChanged);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QDate, newFrom);
    QFETCH(QDate, newTo);
    // Both functions change the dates in place, so from and to hold the results afterwards.
    if (fromChanged)
        FromDateChanged(from, to);
    else
        ToDateChanged(from, to);
    QCOMPARE(from, newFrom);
    QCOMPARE(to, newTo);
}

// ---- Destination ----

void tst_DeviceRules::browserStart()
{
    // The function looks at folders that really exist, so the test builds some; making /sub also
    // makes /Backup above it.
    QTemporaryDir dir;
    const QString base = dir.path() + QStringLiteral("/Backup");
    QVERIFY(QDir().mkpath(base + QStringLiteral("/sub")));
    // The path is cut at the first placeholder, because a folder with that name does not exist
    // yet, and what precedes it is used.
    QCOMPARE(BrowserStartFolder(base + QStringLiteral("/%date%/photos")), base);
    // Backslashes separate folders as well, so a destination typed in Windows form gives the same
    // start.
    QCOMPARE(BrowserStartFolder(base + QStringLiteral("\\%device%\\x")), base);
    // Missing folders are dropped from the end until one exists: there and not go, sub stays.
    QCOMPARE(
        BrowserStartFolder(base + QStringLiteral("/sub/not/there")), base + QStringLiteral("/sub"));
    QCOMPARE(BrowserStartFolder(base + QStringLiteral("/sub")), base + QStringLiteral("/sub"));
    // A relative path gives no start folder, and neither does one with nothing but the root before
    // its placeholder.
    QCOMPARE(BrowserStartFolder(QStringLiteral("relative/%date%")), QString());
    QCOMPARE(BrowserStartFolder(QStringLiteral("/%device%/x")), QString());
    QCOMPARE(BrowserStartFolder(QString()), QString());
}

void tst_DeviceRules::insertAtCaret_data()
{
    // caret counts the characters before the insertion point; 8 is the full length of "/backup/".
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("result");

    QTest::newRow("after a folder and its separator") << "/backup/" << 8 << "/backup/%device%";
    // Three characters lie before the caret, so the text splits into "/a/" and "b".
    QTest::newRow("in the middle") << "/a/b" << 3 << "/a/%device%b";
    // 0 means that no caret position was remembered and not the start of the text, so the
    // placeholder is added at the end.
    QTest::newRow("none remembered: at the end") << "/a/b" << 0 << "/a/b%device%";
    QTest::newRow("beyond the text: at the end") << "/a" << 9 << "/a%device%";
}

void tst_DeviceRules::insertAtCaret()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, result);
    QCOMPARE(InsertAtCaret(text, caret, QStringLiteral("%device%")), result);
}

void tst_DeviceRules::destination_data()
{
    // path is the folder on the device with backslashes between its elements; result uses forward
    // slashes.
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("result");

    // S\F becomes two nested folders below the expanded destination.
    QTest::newRow("device placeholder") << "/bak/%device%"
                                        << "P"
                                        << "S\\F"
                                        << "/bak/P/S/F";
    QTest::newRow("placeholder in any case") << "/bak/%DEVICE%"
                                             << "P"
                                             << "S"
                                             << "/bak/P/S";
    // The values come from the date passed in destination(), 2026-03-29, so the month has two
    // digits.
    QTest::newRow("date placeholder") << "/bak/%year%-%month%"
                                      << "P"
                                      << "S"
                                      << "/bak/2026-03/S";
    // The separator at the end is not doubled when the device folder is appended.
    QTest::newRow("trailing separator") << "/bak/"
                                        << "P"
                                        << "S\\F"
                                        << "/bak/S/F";
    // A slash in the device name is replaced, since it would otherwise make two folders where one
    // is meant.
    QTest::newRow("device name with a slash") << "/bak/%device%"
                                              << "a/b"
                                              << "S"
                                              << "/bak/a_b/S";
    // Each dot is replaced, so .. becomes __. Left as it is, the name would lead out of /bak.
    QTest::newRow("device name ..") << "/bak/%device%"
                                    << ".."
                                    << "S"
                                    << "/bak/__/S";
    // The elements of the device path get the same treatment one by one: .. becomes __, a single
    // dot becomes _, and x stays.
    QTest::newRow("hostile path elements") << "/bak"
                                           << "P"
                                           << "..\\.\\x"
                                           << "/bak/__/_/x";
    // Only known placeholders are replaced; other text between percent signs is kept as part of
    // the folder name.
    QTest::newRow("unknown placeholder stays") << "/bak/%foo%"
                                               << "P"
                                               << "S"
                                               << "/bak/%foo%/S";
}

void tst_DeviceRules::destination()
{
    QFETCH(QString, destination);
    QFETCH(QString, device);
    QFETCH(QString, path);
    QFETCH(QString, result);
    // Placeholders are expanded first and the device folder is appended afterwards, so percent
    // signs in a folder name on the device are not taken for placeholders.
    const QString expanded = ExpandDevicePlaceholders(destination, device, Day("2026-03-29"));
    QCOMPARE(DeviceFolderDestination(expanded, path), result);
}

void tst_DeviceRules::texts()
{
    // 3725 seconds are 1 x 3600 + 2 x 60 + 5.
    QCOMPARE(ElapsedText(3725), QStringLiteral("01:02:05"));
    QCOMPARE(ElapsedText(0), QStringLiteral("00:00:00"));
    // Hours are not wrapped into days and may take more than two digits.
    QCOMPARE(ElapsedText(100 * 3600 + 59), QStringLiteral("100:00:59"));
    // The number is padded to at least two digits and grows after 99. Task files use these keys,
    // so a change of form would keep existing files from being read.
    QCOMPARE(DirKey(0), QStringLiteral("Dir00"));
    QCOMPARE(DirKey(99), QStringLiteral("Dir99"));
    QCOMPARE(DirKey(100), QStringLiteral("Dir100"));
    // The first argument is the indent in blanks.
    QCOMPARE(LogLine(4, QStringLiteral("x")), QStringLiteral("    x"));
    QCOMPARE(CopiedCountText(0), QStringLiteral("No files copied"));
    QCOMPARE(CopiedCountText(1), QStringLiteral("1 file copied"));
    QCOMPARE(CopiedCountText(12), QStringLiteral("12 files copied"));
    // A new filter with no mode and no mask set counts as matching everything.
    TTextFilter filter(true, true);
    QCOMPARE(FilterSummary(filter), QStringLiteral("All files"));
    filter.SetFilter(QStringLiteral("*.jpg"));
    filter.SetMode(fmInclude);
    QCOMPARE(FilterSummary(filter), QStringLiteral("only *.jpg"));
    filter.SetMode(fmExclude);
    QCOMPARE(FilterSummary(filter), QStringLiteral("all except *.jpg"));
    // The percentage goes in brackets after a source name and stands alone without one. A level of
    // 0 is left out, as the checks below show.
    QCOMPARE(PowerText(QStringLiteral("Battery"), 77), QStringLiteral("Battery (77%)"));
    QCOMPARE(PowerText(QString(), 77), QStringLiteral("77%"));
    QCOMPARE(PowerText(QStringLiteral("External"), 0), QStringLiteral("External"));
    QCOMPARE(PowerText(QString(), 0), QString());
    QCOMPARE(GadgetCaption(QStringLiteral("Gadgetsave"), QStringLiteral("phone")),
        QStringLiteral("Gadgetsave - Backup files from a portable device [phone]"));
    // The folder and the extension are dropped and the prefix is added; a tab in the name becomes
    // an underscore.
    QCOMPARE(TaskShortcutName(QStringLiteral("/t/phone.gvj")), QStringLiteral("Sv-Gadge-phone"));
    QCOMPARE(TaskShortcutName(QStringLiteral("/t/a\tb.gvj")), QStringLiteral("Sv-Gadge-a_b"));
}

// ---- Command line ----

void tst_DeviceRules::commandLine_data()
{
    // The task column holds the complete path that results, or nothing if the arguments name no
    // task.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("task");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("force");

    const QString docs = QDir::homePath() + QStringLiteral("/Documents");
    // A bare name gets the task folder in front and the extension behind.
    QTest::newRow("name alone") << QStringList {"phone"} << "/tasks/phone.gvj" << false << false
                                << false;
    QTest::newRow("full path, -f -c") << QStringList {"/data/t/cam.gvj", "-f", "-c"}
                                      << "/data/t/cam.gvj" << false << true << true;
    // A slash can begin an option or an absolute path, and both occur here: /f and /c are options
    // while /data/t/cam.gvj is the task.
    QTest::newRow("full path, /f /c") << QStringList {"/data/t/cam.gvj", "/f", "/c"}
                                      << "/data/t/cam.gvj" << false << true << true;
    // The extension is recognised in any case and not added a second time; the spelling is kept.
    QTest::newRow("extension in capitals kept")
        << QStringList {"cam.GVJ"} << "/tasks/cam.GVJ" << false << false << false;
    // A different extension is treated as part of the name, so .gvj is added and does not replace
    // .txt.
    QTest::newRow("other extension gets .gvj")
        << QStringList {"cam.txt"} << "/tasks/cam.txt.gvj" << false << false << false;
    QTest::newRow("FORCE in capitals") << QStringList {"-FORCE"} << "" << false << false << true;
    // Beginnings of "force" are accepted in any case: f, fo and FORCE all set the flag, but
    // "forced" further down is longer than the word and sets nothing.
    QTest::newRow("fo") << QStringList {"-fo"} << "" << false << false << true;
    QTest::newRow("d is dark") << QStringList {"-d"} << "" << true << false << false;
    QTest::newRow("unknown option ignored")
        << QStringList {"-xyz"} << "" << false << false << false;
    // A minus with nothing after it is neither an option nor a task name.
    QTest::newRow("lone minus is no word") << QStringList {"-"} << "" << false << false << false;
    QTest::newRow("forced too long ignored")
        << QStringList {"-forced"} << "" << false << false << false;
    // These options belong to the program start and not to this parser; they must neither set a
    // flag nor be taken for a task file.
    QTest::newRow("start options are no tasks")
        << QStringList {"-lang:de", "-portable", "-ini:/x/y.ini"} << "" << false << false << false;
    QTest::newRow("last task wins")
        << QStringList {"a", "b"} << "/tasks/b.gvj" << false << false << false;
    // Relative paths start from the task folder and not from the current directory.
    QTest::newRow("relative with a folder")
        << QStringList {"sub/x"} << "/tasks/sub/x.gvj" << false << false << false;
    // The placeholder stands for the user's documents folder, so the result is absolute and the
    // task folder is not put in front.
    QTest::newRow("folder placeholder")
        << QStringList {"%sorvpath%/Sorvex/x"} << docs + "/Sorvex/x.gvj" << false << false << false;
}

void tst_DeviceRules::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, task);
    QFETCH(bool, dark);
    QFETCH(bool, close);
    QFETCH(bool, force);
    // The task folder is passed with its final slash.
    const TGadgetCommandLine c = ParseGadgetCommandLine(args, QStringLiteral("/tasks/"));
    QCOMPARE(c.TaskName, task);
    QCOMPARE(c.Dark, dark);
    QCOMPARE(c.Close, close);
    QCOMPARE(c.Force, force);
}

void tst_DeviceRules::taskFolder()
{
    QTemporaryDir dir;
    const QString settings = dir.path() + QStringLiteral("/settings/");
    const QString docs = dir.path() + QStringLiteral("/docs/");
    const QString jobs = dir.path() + QStringLiteral("/jobs");
    // The documents folder is not created, yet the first check below expects its Sorvex/ path all
    // the same.
    QVERIFY(QDir().mkpath(settings) && QDir().mkpath(jobs));
    QCOMPARE(GadgetTaskFolder(docs, settings), docs + QStringLiteral("Sorvex/"));
    // Sets JobDir in the Sorvex.ini of the settings folder. UpdateFile puts it on disk, which has
    // to happen before GadgetTaskFolder is called, as that only gets the folder names.
    auto writeJobDir = [&](const QString& JobDir) {
        auto ini = TUnicodeIniFile::CreateForWrite(settings + QStringLiteral("Sorvex.ini"), true);
        ini->WriteString(QStringLiteral("Config"), QStringLiteral("JobDir"), JobDir);
        ini->UpdateFile();
    };
    // JobDir is stored without a final slash here, and the result has one.
    writeJobDir(jobs);
    QCOMPARE(GadgetTaskFolder(docs, settings), jobs + QLatin1Char('/'));
    // A folder that does not exist is passed over in favour of the documents folder.
    writeJobDir(dir.path() + QStringLiteral("/missing"));
    QCOMPARE(GadgetTaskFolder(docs, settings), docs + QStringLiteral("Sorvex/"));
    // A Windows path from a shared settings file names no existing folder here and leads to the
    // same fallback.
    writeJobDir(QStringLiteral("C:\\Users\\me\\Jobs\\"));
    QCOMPARE(GadgetTaskFolder(docs, settings), docs + QStringLiteral("Sorvex/"));
}

// ---- Settings ----

void tst_DeviceRules::settings_data()
{
    // The first column is the whole text of an INI file; the others are the values expected after
    // reading it and applying the filter.
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("noComp");
    QTest::addColumn<bool>("asZip");
    QTest::addColumn<int>("filterMode");
    QTest::addColumn<QString>("filter");

    const QStringList defaults = DefaultNoCompTypes();
    QTest::newRow("empty file: defaults") << "" << 0 << defaults << false << 0 << "*.*";
    QTest::newRow("NoCompTypes #") << "[Config]\nNoCompTypes=#\n"
                                   << 0 << QStringList() << false << 0 << "*.*";
    // A mode out of range becomes 0 and is not moved to the nearest valid one.
    QTest::newRow("TimeMode 9 reads as 0") << "[TimeSlot]\nTimeMode=9\n"
                                           << 0 << defaults << false << 0 << "*.*";
    QTest::newRow("TimeMode 3 kept")
        << "[TimeSlot]\nTimeMode=3\nDateFrom=2026-01-01\nDateTo=2026-02-01\n"
        << 3 << defaults << false << 0 << "*.*";
    // A single unreadable date switches the time slot off. Keeping mode 3 with a substitute date
    // would select files for a period that nobody entered.
    QTest::newRow("unreadable DateFrom sets mode 0") << "[TimeSlot]\nTimeMode=3\nDateFrom=soon\n"
                                                     << 0 << defaults << false << 0 << "*.*";
    // 25:99 is no time of day, so mode 4 is given up in the same way.
    QTest::newRow("unreadable DayTime sets mode 0") << "[TimeSlot]\nTimeMode=4\nDayTime=25:99\n"
                                                    << 0 << defaults << false << 0 << "*.*";
    // CompressAsZip counts only together with Compress; reading clears it otherwise.
    QTest::newRow("zip only with Compress") << "[Config]\nCompress=0\nCompressAsZip=1\n"
                                            << 0 << defaults << false << 0 << "*.*";
    QTest::newRow("zip with Compress") << "[Config]\nCompress=1\nCompressAsZip=1\n"
                                       << 0 << defaults << true << 0 << "*.*";
    // Mode 1 is stored, but a mask that matches everything filters nothing, so the resulting mode
    // is 0.
    QTest::newRow("*.* is the match-all text") << "[FileFilter]\nFilterMode=1\nFilter=*.*\n"
                                               << 0 << defaults << false << 0 << "*.*";
    QTest::newRow("mask filter") << "[FileFilter]\nFilterMode=2\nFilter=*.tmp\n"
                                 << 0 << defaults << false << 2 << "*.tmp";
    // The filter stays as it was, matching everything: off.
    QTest::newRow("bad regular expression ignored")
        << "[FileFilter]\nRegular=1\nFilterMode=1\nFilter=(\n"
        << 0 << defaults << false << 0 << "*.*";
    // Only the mode falls back to 0; the mask *.tmp is kept.
    QTest::newRow("filter mode out of range") << "[FileFilter]\nFilterMode=7\nFilter=*.tmp\n"
                                              << 0 << defaults << false << 0 << "*.tmp";
}

void tst_DeviceRules::settings()
{
    QFETCH(QString, ini);
    QFETCH(int, mode);
    QFETCH(QStringList, noComp);
    QFETCH(bool, asZip);
    QFETCH(int, filterMode);
    QFETCH(QString, filter);
    // The date stands in for today and supplies the default dates. The temporary INI object lives
    // until the call returns, so the settings must not refer to it afterwards.
    const TGadgetSettings s = ReadGadgetSettings(*IniOf(ini), Day("2026-03-29"));
    QCOMPARE(s.Options.TimeSlot.Mode, mode);
    QCOMPARE(s.Options.NoComp, noComp);
    QCOMPARE(s.Options.CompressAsZip, asZip);
    // A new filter starts out matching everything; that is the state a rejected expression leaves
    // it in.
    TTextFilter f(true, true);
    ApplyFilterOptions(f, s.Options);
    QCOMPARE(int(f.Mode()), filterMode);
    QCOMPARE(f.Filter(), filter);
    // The remaining defaults are checked in the row without any text: the period covers the year
    // up to today, from 2025-03-29 to 2026-03-29.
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
    // A different today is given on purpose. If a date had not been written, the default would now
    // come from the year 2000 and Dat1 would differ, so the dates must be written even when the
    // mode is 0.
    const TGadgetSettings again = ReadGadgetSettings(written, Day("2000-01-01"));
    QCOMPARE(again.Options.TimeSlot.Mode, s.Options.TimeSlot.Mode);
    QCOMPARE(again.Options.TimeSlot.Dat1, s.Options.TimeSlot.Dat1);
    QCOMPARE(again.Options.NoComp, s.Options.NoComp);
    QCOMPARE(again.Options.CompressAsZip, s.Options.CompressAsZip);
}

void tst_DeviceRules::slotDates_data()
{
    // The texts are parsed while the named locale is the default; the expected values are the same
    // in both locales.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QDate>("expectedDate");
    QTest::addColumn<QTime>("expectedTime");

    QTest::newRow("ISO in a German locale") << "de_DE"
                                            << "2026-03-29"
                                            << "06:30" << Day("2026-03-29") << QTime(6, 30);
    QTest::newRow("ISO in a US locale") << "en_US"
                                        << "2026-03-29"
                                        << "18:05" << Day("2026-03-29") << QTime(18, 5);
    // The older form follows the locale, and the two-digit year 26 must be read as 2026 and not
    // 1926.
    QTest::newRow("older German form") << "de_DE"
                                       << "29.03.26"
                                       << "06:30" << Day("2026-03-29") << QTime(6, 30);
    // Month first and a 12-hour clock: 6:30 PM is 18:30.
    QTest::newRow("older US form") << "en_US"
                                   << "3/29/26"
                                   << "6:30 PM" << Day("2026-03-29") << QTime(18, 30);
    // Seconds may be present in the text, but only hours and minutes are compared.
    QTest::newRow("seconds ignored") << "de_DE"
                                     << "2026-03-29"
                                     << "06:30:59" << Day("2026-03-29") << QTime(6, 30);
}

void tst_DeviceRules::slotDates()
{
    QFETCH(QString, locale);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(QDate, expectedDate);
    QFETCH(QTime, expectedTime);
    // Keeps a copy of the current default locale so that it can be put back.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const std::optional<QDate> d = ParseSlotDate(date);
    const std::optional<QTime> t = ParseSlotTime(time);
    // Written while the foreign locale is still active, to show that the output stays in ISO form
    // whatever the locale.
    const QString written =
        SlotDateText(expectedDate) + QLatin1Char(' ') + SlotTimeText(expectedTime);
    // Must come before the checks: QVERIFY and QCOMPARE leave the function when they fail, and the
    // changed locale would then stay in force for the tests that follow.
    QLocale::setDefault(before);
    QVERIFY(d && t);
    QCOMPARE(*d, expectedDate);
    // Rebuilt from hour and minute so that parsed seconds cannot make the comparison fail.
    QCOMPARE(QTime(t->hour(), t->minute()), expectedTime);
    QCOMPARE(written,
        expectedDate.toString(Qt::ISODate) + QLatin1Char(' ')
            + expectedTime.toString(QStringLiteral("HH:mm")));
}

// ---- Task files ----

void tst_DeviceRules::taskFileRoundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/phone.gvj");
    TGadgetTask task;
    // The accented letters here and in the folder names are there to test the encoding of the
    // file.
    task.DeviceName = QStringLiteral("Pixel \u00e9");
    task.Options.Destination = QStringLiteral("/bak/%device%");
    task.Options.Overwrite = orNone;
    task.Options.Compress = true;
    task.Options.CompressAsZip = true;
    // Already in sorted order, because reading sorts the list and the comparison below is exact.
    task.Options.NoComp = {NoExtensionEntry, QStringLiteral("jpg")};
    task.Options.Regular = false;
    task.Options.FilterMode = fmInclude;
    task.Options.Filter = QStringLiteral("*.jpg|*.png");
    task.Options.TimeSlot.Mode = tmPeriod;
    task.Options.TimeSlot.Dat1 = Day("2026-01-02");
    task.Options.TimeSlot.Dat2 = Day("2026-03-04");
    task.Options.TimeSlot.DayTime = QTime(7, 15);
    task.Options.TimeSlot.Days = 12;
    // A folder and its own subfolder are both listed; both must come back, and in this order.
    task.Dirs = {QStringLiteral("Internal\\DCIM"), QStringLiteral("Internal\\DCIM\\Camera"),
        QStringLiteral("Card\\Music \u00fc")};
    WriteTaskFile(file, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2.0.0"));

    const QByteArray bytes = ReadAll(file);
    // FF FE is the byte order mark of little-endian UTF-16.
    QVERIFY(bytes.startsWith("\xFF\xFE"));
    // Skips the two bytes of the mark and counts two bytes for each code unit.
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    QVERIFY(text.contains(QStringLiteral("DateFrom=2026-01-02")));
    QVERIFY(text.contains(QStringLiteral("DayTime=07:15")));
    QVERIFY(text.contains(QStringLiteral("NoCompTypes=<ohne>,jpg")));
    // Numbering starts at 00, so the third folder is Dir02 while DirCount is 3.
    QVERIFY(text.contains(QStringLiteral("Dir02=Card\\Music \u00fc")));
    QVERIFY(text.contains(QStringLiteral("DirCount=3")));
    QVERIFY(text.startsWith(QStringLiteral("[Unicode]")));
    // An outside reader agrees on the encoding.
    const ToolResult iconv =
        runTool(QStringLiteral("iconv"), {"-f", "UTF-16", "-t", "UTF-8", file});
    QVERIFY2(iconv.ok(), qPrintable(iconv.describe()));
    QVERIFY(QString::fromUtf8(iconv.out).contains(QStringLiteral("DeviceName=Pixel \u00e9")));

    // Read in another locale: the ISO dates still hold.
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    TGadgetTask read;
    QString error;
    const bool ok = ReadTaskFile(file, TGadgetOptions(), read, error);
    // Put back before the first check, as a failed check ends the function.
    QLocale::setDefault(before);
    QVERIFY2(ok, qPrintable(error));
    QCOMPARE(read.DeviceName, task.DeviceName);
    QCOMPARE(read.Options.Destination, task.Options.Destination);
    // The option is a plain int, and QCOMPARE wants the same type on both sides.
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
    // This file is UTF-8 without a mark, and in German form 02.01.2026 is the second of January.
    // The date can be read only while the German locale is set.
    QVERIFY(WriteFile(old,
        QStringLiteral("[Config]\r\nDeviceName=Cam\r\nDirCount=1\r\n[TimeSlot]\r\n"
                       "TimeMode=1\r\nDateFrom=02.01.2026\r\nDayTime=07:15\r\n"
                       "[Directories]\r\nDir00=Card\\DCIM\r\n")
            .toUtf8()));
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const bool oldOk = ReadTaskFile(old, TGadgetOptions(), read, error);
    QLocale::setDefault(before);
    QVERIFY(oldOk);
    QCOMPARE(read.Options.TimeSlot.Mode, int(tmSince));
    QCOMPARE(read.Options.TimeSlot.Dat1, Day("2026-01-02"));
    // read still held the three folders of the first file, so this also shows that reading
    // replaces the list and does not add to it.
    QCOMPARE(read.Dirs, QStringList {QStringLiteral("Card\\DCIM")});
}

// Uses enough folders to pass from two-digit to three-digit keys.
void tst_DeviceRules::taskFileNumbering()
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/many.gvj");
    TGadgetTask task;
    task.DeviceName = QStringLiteral("Cam");
    // Runs from 0 to 100, so the last key is Dir100.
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
    // The order must follow the numbers. Sorted as text, Dir100 would come right after Dir10 and
    // the list would differ.
    QCOMPARE(read.Dirs, task.Dirs);

    // No selection: DirCount 0 and no section.
    task.Dirs.clear();
    WriteTaskFile(file, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2"));
    const TMemIniFile empty(file);
    // The default of -1 tells a written 0 from a missing key.
    QCOMPARE(empty.ReadInteger(QStringLiteral("Config"), QStringLiteral("DirCount"), -1), 0);
    QVERIFY(!empty.SectionExists(QStringLiteral("Directories")));
}

void tst_DeviceRules::taskFileOverwritesOldEntries()
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/t.gvj");
    TGadgetTask task;
    task.Dirs = {QStringLiteral("S\\A"), QStringLiteral("S\\B"), QStringLiteral("S\\C")};
    // The first version has three folders, so the second, with one, would leave Dir01 and Dir02
    // behind if the file were only updated.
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
    // Writing starts from nothing: neither the surplus folder keys nor the foreign section may
    // remain.
    QCOMPARE(ini.ReadSection(QStringLiteral("Directories")), QStringList {QStringLiteral("Dir00")});
    QVERIFY(!ini.SectionExists(QStringLiteral("Other")));
    // The count comes last in its section.
    QCOMPARE(ini.ReadSection(QStringLiteral("Config")).last(), QStringLiteral("DirCount"));
}

void tst_DeviceRules::taskFileUnreadable()
{
    QTemporaryDir dir;
    TGadgetTask task;
    task.DeviceName = QStringLiteral("kept");
    QString error;
    // Reading reports failure by its return value and the error text, and leaves the caller's task
    // as it was, which the name "kept" shows below.
    QVERIFY(
        !ReadTaskFile(dir.path() + QStringLiteral("/missing.gvj"), TGadgetOptions(), task, error));
    QVERIFY(error.contains(QStringLiteral("missing.gvj")));
    QCOMPARE(task.DeviceName, QStringLiteral("kept"));
    // A folder in the task's place.
    QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/folder.gvj")));
    QVERIFY(
        !ReadTaskFile(dir.path() + QStringLiteral("/folder.gvj"), TGadgetOptions(), task, error));
    // A task file that cannot be written leaves the old one.
    const QString file = dir.path() + QStringLiteral("/t.gvj");
    task.Dirs = {QStringLiteral("S\\A")};
    WriteTaskFile(file, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2"));
    // The bytes of the good file, for comparison after the failed write.
    const QByteArray before = ReadAll(file);
    // A line break cannot stand inside an INI value, as the rest would become a line of its own.
    task.Dirs = {QStringLiteral("bad\nline")};
    // Unlike reading, writing reports failure by an exception, and it must do so before the old
    // file is touched.
    QVERIFY_THROWS_EXCEPTION(EIniFileError,
        WriteTaskFile(file, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2")));
    QCOMPARE(ReadAll(file), before);
}

void tst_DeviceRules::taskFileDamaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QString>("why");  // how the error ends

    // For whole files the last column is not looked at.
    QTest::newRow("whole, no folders")
        << QByteArray("[Config]\r\nDeviceName=Cam\r\nDirCount=0\r\n") << true << QString();
    QTest::newRow("whole, one folder")
        << QByteArray("[Config]\r\nDeviceName=Cam\r\nDirCount=1\r\n[Directories]\r\nDir00=S\\A\r\n")
        << true << QString();
    QTest::newRow("empty file") << QByteArray() << false << "no device named";
    QTest::newRow("no device") << QByteArray("[Config]\r\nDirCount=0\r\n") << false
                               << "no device named";
    // A value of blanks counts as no name.
    QTest::newRow("an empty device name")
        << QByteArray("[Config]\r\nDeviceName= \r\nDirCount=0\r\n") << false << "no device named";
    // DirCount is written last in [Config], so a file that breaks off within that section lacks it
    // and the loss is noticed.
    QTest::newRow("cut before the count")
        << QByteArray("[Config]\r\nDeviceName=Cam\r\nDestination=/b") << false
        << "the number of folders is missing";
    // The leading 2 is not accepted on its own; the entire value must be a number.
    QTest::newRow("a count that is no number")
        << QByteArray("[Config]\r\nDeviceName=Cam\r\nDirCount=2x\r\n") << false
        << "the number of folders is missing";
    // Two folders are announced but only Dir00 exists; without the count the loss of Dir01 would
    // go unseen.
    QTest::newRow("a folder missing")
        << QByteArray("[Config]\r\nDeviceName=Cam\r\nDirCount=2\r\n[Directories]\r\nDir00=S\\A\r\n")
        << false << "folder Dir01 is missing";
    // Two bytes of mark, two for the bracket, two for C and only the first half of o make seven.
    // The length is given because the text contains zero bytes, at which the constructor would
    // otherwise stop.
    QTest::newRow("UTF-16 cut inside a character")
        << QByteArray("\xFF\xFE[\0C\0o", 7) << false << QString();
    // The keys are all there, but DeviceName stands before any section header, and the file is
    // refused instead of being read in part.
    QTest::newRow("text before the first section")
        << QByteArray("DeviceName=Cam\r\n[Config]\r\nDirCount=0\r\n") << false << QString();
}

// A task read in part is refused whole, and says which file and why.
void tst_DeviceRules::taskFileDamaged()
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
        // The error opens with the full path of the file, so the user can see which task is meant.
        QVERIFY2(error.startsWith(QStringLiteral("Damaged task file \"%1\": ").arg(file)),
            qPrintable(error));
        // Rows with no reason given pass here in any case, as every text ends with an empty one;
        // for them only the opening is checked.
        QVERIFY2(error.endsWith(why), qPrintable(error));
    }
}

void tst_DeviceRules::runLog()
{
    // The log is named after the task file, and the settings folder may be given with or without a
    // final slash.
    QCOMPARE(RunLogName(QStringLiteral("/s/"), QStringLiteral("/t/phone.gvj")),
        QStringLiteral("/s/gv-phone.log"));
    // Only the last extension is removed, so a.b.gvj keeps a.b.
    QCOMPARE(RunLogName(QStringLiteral("/s"), QStringLiteral("/t/a.b.gvj")),
        QStringLiteral("/s/gv-a.b.log"));
    const QByteArray bytes = RunLogBytes({QStringLiteral("a"), QStringLiteral("  \u00fc")});
    // The log starts with a UTF-8 mark and ends every line, the last included, with a line feed.
    // The literal is split after BF because the letter a is a hex digit and would be read as part
    // of the escape.
    QCOMPARE(bytes,
        QByteArray("\xEF\xBB\xBF"
                   "a\n  \xC3\xBC\n"));
}

// Fixes the image numbers for some content types. ctFolder gives -1 just like ctUnspecified, so
// callers must be ready for a negative result.
void tst_DeviceRules::contentImages()
{
    QCOMPARE(ContentTypeImage(ctImage), 8);
    QCOMPARE(ContentTypeImage(ctMediaCast), 17);
    QCOMPARE(ContentTypeImage(ctGenericMessage), 4);
    QCOMPARE(ContentTypeImage(ctUnspecified), -1);
    QCOMPARE(ContentTypeImage(ctFolder), -1);
}

// The moc file is included at the end because the class with Q_OBJECT is defined in this source
// file and not in a header; its code needs the full class definition above it.
SORVANE_TEST_MAIN(tst_DeviceRules)

#include "tst_DeviceRules.moc"
