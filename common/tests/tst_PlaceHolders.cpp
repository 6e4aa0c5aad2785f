/*
 * Checks how placeholder words between percent signs are expanded in date, path, folder and
 * log-name texts, and how a path with words left over is cut. The tests are table driven: a slot
 * ending in _data lays out rows of input and expected text, and the slot of the same name runs
 * once for each row. Results depending on the clock use one fixed moment or a date in the row, so
 * the expected texts are literal. Names of user, computer and folders come from the running system
 * and are put into the expected text first. Week numbers are also compared day by day with an
 * external program. The default locale is shared state, so it is set before the tests and restored
 * after each.
 */
#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/PlaceHolders.h"
#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "common/WinShell.h"
#include "tests/support/FakeVolumes.h"
#include "tests/support/TestEnv.h"

#include <QLocale>
#include <QProcess>
#include <QTemporaryFile>

// QtTest finds the private slots through the meta object. It calls initTestCase once at the start
// and cleanup after each test function and each data row. A _data slot must keep the exact name of
// its partner, or the partner runs without its rows and QFETCH finds nothing to fetch.
class TestPlaceHolders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void tables();
    void isoWeeksAgainstDate();
    void datePlaceholders_data();
    void datePlaceholders();
    void namesWithoutPeriods();
    void cycleTokens_data();
    void cycleTokens();
    void folderPlaceholders_data();
    void folderPlaceholders();
    void cutUnresolvedPath_data();
    void cutUnresolvedPath();
    void pathElementText_data();
    void pathElementText();
    void envVarPlaceholders_data();
    void envVarPlaceholders();
    void logPlaceholders_data();
    void logPlaceholders();
};

namespace {

// Thursday of ISO week 50.
const QDateTime Fixed(QDate(2026, 12, 10), QTime(14, 5, 9));

// The expected name goes through the same PathElementText that the expansion is expected to apply,
// so the tests still hold on a machine whose login name contains a character not allowed in a path
// element.
QString login()
{
    return PathElementText(GetLoginName());
}

QString computer()
{
    return PathElementText(GetComputerNameText());
}

// Stops at one character, so "/" stays "/" while "/opt/x//" becomes "/opt/x". An empty path comes
// back empty.
QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

}  // namespace

void TestPlaceHolders::initTestCase()
{
    // The expected day and month names are English, such as Thu and December. Under the locale of
    // the user running the test, those rows would differ.
    QLocale::setDefault(QLocale::c());
    QVERIFY(!GetLoginName().isEmpty());
    QVERIFY(!GetComputerNameText().isEmpty());
}

void TestPlaceHolders::cleanup()
{
    // QtTest runs this even after a failed check has left a test early, so a French or Polish
    // default locale cannot reach the next test.
    QLocale::setDefault(QLocale::c());
}

void TestPlaceHolders::tables()
{
    // The picker shows them in this order and the expansion follows it.
    QCOMPARE(DatePlaceholders.size(), size_t(14));
    QCOMPARE(TimePlaceholders.size(), size_t(11));
    QCOMPARE(FolderPlaceholders.size(), size_t(11));
    QCOMPARE(SystemFolderPlaceholders.size(), size_t(10));
    QCOMPARE(MailPlaceholders.size(), size_t(8));
    QCOMPARE(DevicePlaceholders.size(), size_t(13));
    QCOMPARE(ExecPlaceholders.size(), size_t(10));
    QCOMPARE(LogNamePlaceholders.size(), size_t(10));
    QCOMPARE(DevicePlaceholders[0], QLatin1String("%device%"));
    // The device table is %device% followed by the first twelve date words in the same order,
    // which makes 13. The last two of the 14 date words are not offered there, so a word inserted
    // among the first twelve must go into both tables.
    for (int i = 0; i < 12; ++i)
        QCOMPARE(DevicePlaceholders[i + 1], DatePlaceholders[i]);
    // A failing QVERIFY or QCOMPARE returns from the lambda only, so the tables after it are still
    // checked. DevicePlaceholders needs no call of its own, because its words have just been
    // compared with checked ones or with a literal.
    const auto checkWords = [](auto table) {
        for (QLatin1String word : table) {
            QVERIFY(word.startsWith(QLatin1Char('%')) && word.endsWith(QLatin1Char('%')));
            // The tables hold lower case only. Capitals in the user's text are a matter for the
            // expansion, which the rows with %DATE% and %dAtE% cover.
            QCOMPARE(QString(word), QString(word).toLower());
        }
    };
    checkWords(DatePlaceholders);
    checkWords(TimePlaceholders);
    checkWords(FolderPlaceholders);
    checkWords(SystemFolderPlaceholders);
    checkWords(MailPlaceholders);
    checkWords(ExecPlaceholders);
    checkWords(LogNamePlaceholders);
}

// GNU date is the oracle for ISO week-year, week, day of the year and weekday of every day
// from 2000 to 2040; our week-year text serves folder names and log names alike.
void TestPlaceHolders::isoWeeksAgainstDate()
{
    QTemporaryFile dates;
    QVERIFY(dates.open());
    QList<QDate> days;
    // Both ends are included: 41 years with 11 leap days give 14976 dates. The list keeps the same
    // order as the lines in the file, because results are matched by position later.
    for (QDate day(2000, 1, 1); day <= QDate(2040, 12, 31); day = day.addDays(1)) {
        days.append(day);
        dates.write(day.toString(Qt::ISODate).toLatin1() + '\n');
    }
    // The other process opens the file by its name, so everything buffered here must have reached
    // the file before it starts.
    dates.flush();

    QProcess date;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With a local time zone a bare date means local midnight, which does not exist on days when
    // some zones put the clock forward. UTC has no such gaps.
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    date.setProcessEnvironment(env);
    // One process handles all days: -f reads a date from each line and prints a line for each. For
    // 2026-12-10 the format gives "2026-50 344 4 12", that is week-year and week, day of the year,
    // weekday from Monday as 1, and month.
    date.start(QStringLiteral("date"),
        {QStringLiteral("-f"), dates.fileName(), QStringLiteral("+%G-%V %j %u %m")});
    // The wait also returns false when the program could not be started, so a system without it
    // fails here and not in the comparison of lines.
    QVERIFY2(date.waitForFinished(60000), "GNU date did not finish");
    QCOMPARE(date.exitCode(), 0);
    const QStringList lines = QString::fromLatin1(date.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Lines and days are paired by index below. A rejected date would print no line, shift all
    // later pairs and let lines.at(i) run past the end.
    QCOMPARE(lines.size(), days.size());

    for (qsizetype i = 0; i < days.size(); ++i) {
        const QStringList oracle = lines.at(i).split(QLatin1Char(' '));
        const QDate day = days.at(i);
        const QDateTime noon(day, QTime(12, 0));
        const QString context = day.toString(Qt::ISODate);
        QVERIFY2(YearAndWeekText(day) == oracle.at(0), qPrintable(context));
        // The same week text is asked for in three ways: directly, through the date expansion, and
        // in capitals through the log expansion.
        QVERIFY2(ExpandDatePlaceholders(QStringLiteral("%yaw%"), 0, noon) == oracle.at(0),
            qPrintable(context));
        QVERIFY2(ExpandLogPlaceholders(QStringLiteral("%YAW%"), QString(), noon) == oracle.at(0),
            qPrintable(context));
        // mid(5) drops the year and the hyphen, so "2026-50" leaves "50". %yam% is known to the
        // log expansion only, and the date expansion has to leave it as it is.
        QVERIFY2(ExpandDatePlaceholders(QStringLiteral("%week%|%day%|%dnw%|%yam%"), 0, noon)
                == oracle.at(0).mid(5) + QLatin1Char('|') + oracle.at(1) + QLatin1Char('|')
                    + oracle.at(2) + QStringLiteral("|%yam%"),
            qPrintable(context));
        // %yam% joins the calendar year with the month, not the ISO week-year. On 2025-12-29 it
        // gives 2025-12, while %yaw% gives 2026-01.
        QVERIFY2(ExpandLogPlaceholders(QStringLiteral("%yam%"), QString(), noon)
                == day.toString(QStringLiteral("yyyy-")) + oracle.at(3),
            qPrintable(context));
    }
}

void TestPlaceHolders::datePlaceholders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("now");
    // The markers are needed because the real names are known only at run time; datePlaceholders
    // replaces them before it compares.
    QTest::addColumn<QString>("expected");  // <user> and <computer> stand for the names

    QTest::newRow("date") << "%date%" << Fixed << "2026-12-10";
    QTest::newRow("capitals") << "%DATE%" << Fixed << "2026-12-10";
    QTest::newRow("mixed case, twice") << "/b/%Date%/%dAtE%" << Fixed << "/b/2026-12-10/2026-12-10";
    QTest::newRow("yaw") << "%yaw%" << Fixed << "2026-50";
    QTest::newRow("yaw week 1 of 2026")
        << "%yaw%" << QDateTime(QDate(2026, 1, 2), QTime(1, 0)) << "2026-01";
    // An ISO week belongs to the year that holds its Thursday. 2027-01-01 is a Friday, its
    // Thursday is 2026-12-31, so the day counts to week 53 of 2026.
    QTest::newRow("yaw January in week 53")
        << "%yaw%" << QDateTime(QDate(2027, 1, 1), QTime(1, 0)) << "2026-53";
    // The opposite case: 2025-12-29 is a Monday and its Thursday is 2026-01-01, so the last days
    // of December already carry the next year.
    QTest::newRow("yaw December in week 1 of next year")
        << "%yaw%" << QDateTime(QDate(2025, 12, 29), QTime(1, 0)) << "2026-01";
    QTest::newRow("yaw 2024-12-30")
        << "%yaw%" << QDateTime(QDate(2024, 12, 30), QTime(1, 0)) << "2025-01";
    QTest::newRow("dow") << "%dow%" << Fixed << "Thu";
    QTest::newRow("ldow") << "%ldow%" << Fixed << "Thursday";
    QTest::newRow("dnw") << "%dnw%" << Fixed << "4";
    // Weekdays count from Monday as 1, so Sunday is 7 and not 0.
    QTest::newRow("dnw Sunday") << "%dnw%" << QDateTime(QDate(2026, 12, 13), QTime(0, 0)) << "7";
    QTest::newRow("day") << "%day%" << Fixed << "344";
    // The day of the year is padded to three digits, which lets folder names sort in date order.
    QTest::newRow("day 1") << "%day%" << QDateTime(QDate(2026, 1, 1), QTime(0, 0)) << "001";
    QTest::newRow("week") << "%week%" << Fixed << "50";
    QTest::newRow("week single digit")
        << "%week%" << QDateTime(QDate(2026, 2, 3), QTime(0, 0)) << "06";
    QTest::newRow("dom") << "%dom%" << QDateTime(QDate(2026, 12, 3), QTime(0, 0)) << "03";
    // The week of the month counts Thursdays: in December 2026 they fall on the 3rd and the 10th,
    // so the 10th lies in week 2.
    QTest::newRow("wom") << "%wom%" << Fixed << "2";
    // 2024-03-01 is a Friday: its week belongs to February (its Thursday is 29 February).
    QTest::newRow("wom first days in last week of the month before")
        << "%wom%" << QDateTime(QDate(2024, 3, 1), QTime(0, 0)) << "5";
    QTest::newRow("wom first Thursday")
        << "%wom%" << QDateTime(QDate(2024, 3, 7), QTime(0, 0)) << "1";
    // Sunday the 10th closes the week whose Thursday is the 7th, so it still has number 1.
    QTest::newRow("wom Sunday after")
        << "%wom%" << QDateTime(QDate(2024, 3, 10), QTime(0, 0)) << "1";
    QTest::newRow("month") << "%month%" << QDateTime(QDate(2026, 2, 3), QTime(0, 0)) << "02";
    QTest::newRow("lmonth") << "%lmonth%" << Fixed << "December";
    QTest::newRow("year") << "%year%" << Fixed << "2026";
    QTest::newRow("user") << "%user%" << Fixed << "<user>";
    QTest::newRow("computer") << "%computer%" << Fixed << "<computer>";
    QTest::newRow("time") << "%time%" << Fixed << "140509";
    QTest::newRow("time midnight")
        << "%time%" << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 1)) << "000001";
    // Read from the second percent sign, the middle of this text looks like a word %h%. The
    // expansion must match whole known words and leave the h between the two values.
    QTest::newRow("hour minute") << "%hour%h%minute%" << Fixed << "14h05";
    // A question mark is no number, so these cycle tokens vanish from the text instead of staying
    // in it. This holds only with a counter above 0, which is why the test passes 1.
    QTest::newRow("picker cycle forms") << "a%d#?%%w#?%%m#?%%v#?%b" << Fixed << "ab";
    QTest::newRow("username computername")
        << "%username%@%computername%" << Fixed << "<user>@<computer>";
    // The date expansion knows neither a volume label nor a mode here and removes both words.
    QTest::newRow("volume and mode") << "x%volume%%mode%y" << Fixed << "xy";
    // An unknown word and a word without its closing percent sign both stay as written.
    QTest::newRow("unknown stays") << "%foo%/%date" << Fixed << "%foo%/%date";
    QTest::newRow("no placeholder") << "/plain/path" << Fixed << "/plain/path";
    QTest::newRow("empty") << "" << Fixed << "";
    QTest::newRow("all in a path") << "/bak/%year%/%month%-%lmonth%/%dow%_%time%" << Fixed
                                   << "/bak/2026/12-December/Thu_140509";
}

void TestPlaceHolders::datePlaceholders()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    expected.replace(QStringLiteral("<user>"), login());
    expected.replace(QStringLiteral("<computer>"), computer());
    // The counter is 1 because a counter of 0 or less leaves cycle tokens standing, and the row
    // with the picker forms expects them gone.
    QCOMPARE(ExpandDatePlaceholders(text, 1, now), expected);
    // Path placeholders add only %volume% and %evar()% to these.
    if (!text.contains(QStringLiteral("%volume%")))
        QCOMPARE(ExpandPathPlaceholders(text, QStringLiteral("L"), 1, now), expected);
}

void TestPlaceHolders::namesWithoutPeriods()
{
    const QLocale french(QLocale::French, QLocale::France);
    // The test means something only while the locale's short names carry periods.
    QVERIFY(french.dayName(4, QLocale::ShortFormat).contains(QLatin1Char('.')));
    // The expansion takes no locale argument; it follows the default one, so changing that default
    // is the way to test other languages.
    QLocale::setDefault(french);
    const QString dow = ExpandDatePlaceholders(QStringLiteral("%dow%"), 0, Fixed);
    QCOMPARE(dow, RemovePeriods(french.dayName(4, QLocale::ShortFormat)));
    QVERIFY(!dow.isEmpty() && !dow.contains(QLatin1Char('.')));
    QCOMPARE(ExpandDatePlaceholders(QStringLiteral("%ldow%/%lmonth%"), 0, Fixed),
        QStringLiteral("jeudi/décembre"));
    // The month names stand alone, not in a date phrase.
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    QLocale::setDefault(polish);
    // Polish has two forms: "styczeń" for the month by itself and "stycznia" inside a date. A
    // folder name needs the first.
    QCOMPARE(ExpandDatePlaceholders(
                 QStringLiteral("%lmonth%"), 0, QDateTime(QDate(2026, 1, 5), QTime(0, 0))),
        polish.standaloneMonthName(1, QLocale::LongFormat));
    QCOMPARE(RemovePeriods(QStringLiteral("a.b..c.")), QStringLiteral("abc"));
}

// A cycle token turns a value x into ((x - 1) mod n) + 1, so results run from 1 to n and never
// reach 0. The letter picks x: v the counter, d the day of the year, w the ISO week, m the month.
// The result is padded with zeros to the number of digits in n, up to three.
void TestPlaceHolders::cycleTokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("counter");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected");

    // On the fixed day: day of the year 344, ISO week 50, month 12.
    QTest::newRow("v#3 counter 5") << "%v#3%" << 5 << Fixed << "2";
    QTest::newRow("v#3 counter 3") << "%v#3%" << 3 << Fixed << "3";
    QTest::newRow("v#3 counter 1") << "%v#3%" << 1 << Fixed << "1";
    QTest::newRow("v#12 two digits") << "%v#12%" << 5 << Fixed << "05";
    QTest::newRow("v#100 three digits") << "%v#100%" << 5 << Fixed << "005";
    // The width stops at three digits, although 1000 has four.
    QTest::newRow("v#1000 three digits") << "%v#1000%" << 5 << Fixed << "005";
    QTest::newRow("v#1000 more digits when needed") << "%v#1000%" << 999 << Fixed << "999";
    QTest::newRow("negative n counts as positive") << "%v#-3%" << 5 << Fixed << "2";
    // The largest int must not overflow on the way: 2147483646 is divisible by 7, so the result is
    // 1. Adding before taking the remainder would leave the range of int.
    QTest::newRow("huge counter") << "%v#7%" << 2147483647 << Fixed << "1";
    // A cycle length of 0 would mean a division by zero, so the token becomes empty text instead.
    QTest::newRow("d#0 empty") << "a%d#0%b" << 1 << Fixed << "ab";
    QTest::newRow("not a number") << "a%v#x%b" << 5 << Fixed << "ab";
    QTest::newRow("picker form") << "a%v#?%b" << 5 << Fixed << "ab";
    // A counter of 0 or less switches off all cycle tokens, even %d#7%, whose value does not come
    // from the counter.
    QTest::newRow("counter 0 keeps tokens") << "%v#3%/%d#7%" << 0 << Fixed << "%v#3%/%d#7%";
    QTest::newRow("negative counter keeps tokens") << "%v#3%" << -1 << Fixed << "%v#3%";
    QTest::newRow("no closing percent") << "/b/%v#3" << 5 << Fixed << "/b/%v#3";
    // An unfinished token of one kind must not keep the other kinds from being expanded: day 344
    // gives 343 mod 7 = 0, so %d#7% becomes 1.
    QTest::newRow("no closing, later kinds still") << "%d#7%/%v#3" << 5 << Fixed << "1/%v#3";
    QTest::newRow("d#7") << "%d#7%" << 1 << Fixed << "1";
    QTest::newRow("d#365") << "%d#365%" << 1 << Fixed << "344";
    // 343 mod 100 is 43, plus 1 gives 44, padded to the three digits of 100.
    QTest::newRow("d#100") << "%d#100%" << 1 << Fixed << "044";
    QTest::newRow("w#4") << "%w#4%" << 1 << Fixed << "2";
    // 2025-12-29 lies in ISO week 1, so the cycle starts again at 1 although the date is still in
    // December.
    QTest::newRow("w#2 in week 1")
        << "%w#2%" << 1 << QDateTime(QDate(2025, 12, 29), QTime(0, 0)) << "1";
    QTest::newRow("m#6") << "%m#6%" << 1 << Fixed << "6";
    QTest::newRow("m#5") << "%m#5%" << 1 << Fixed << "2";
    QTest::newRow("same token twice, any case") << "%V#3%a%v#3%" << 5 << Fixed << "2a2";
    // The first token of a kind is looked up and its text replaced wherever it occurs, in any
    // case. A second token of that kind with another number is other text and stays.
    QTest::newRow("second token of a kind stays") << "%v#3%%v#4%" << 5 << Fixed << "2%v#4%";
    QTest::newRow("all kinds") << "/b/%d#7%/%w#4%/%m#6%/%v#10%" << 12 << Fixed << "/b/1/2/6/02";
}

void TestPlaceHolders::cycleTokens()
{
    QFETCH(QString, text);
    QFETCH(int, counter);
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    QCOMPARE(ExpandDatePlaceholders(text, counter, now), expected);
}

void TestPlaceHolders::folderPlaceholders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Expected folders are read from the environment or from GetSpecialFolder when the rows are
    // built, so no row depends on the home directory of one machine.
    const QString home = qEnvironmentVariable("HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString documents = GetSpecialFolder(CSIDL_PERSONAL);
    const QString prefix = GetSpecialFolder(CSIDL_PROGRAM_FILES);
    // %progpath% expands without a closing slash, so that "/logs" can follow it without doubling
    // the separator.
    const QString program = withoutTrailingSlash(ProgramDir);

    QTest::newRow("sorvpath") << "%sorvpath%/Jobs" << documents + "/Jobs";
    QTest::newRow("apppath") << "%apppath%" << config;
    QTest::newRow("apppath capitals") << "%APPPATH%/x" << config + "/x";
    QTest::newRow("profile") << "%profile%" << home;
    QTest::newRow("desktop") << "%desktop%/Backup" << GetSpecialFolder(CSIDL_DESKTOP) + "/Backup";
    // A word with no folder behind it stays in the text. Replaced by nothing, "%favorites%/Backup"
    // would turn into "/Backup", a real place directly under the root.
    QTest::newRow("favorites stays") << "%favorites%/Backup"
                                     << "%favorites%/Backup";
    QTest::newRow("progfiles") << "%progfiles%" << prefix;
    QTest::newRow("progpath") << "%progpath%/logs" << program + "/logs";
    QTest::newRow("user and username alike") << "%user%|%username%" << login() + "|" + login();
    QTest::newRow("computer and computername")
        << "%computer%|%computername%" << computer() + "|" + computer();
    QTest::newRow("appdata") << "%appdata%" << config;
    QTest::newRow("localappdata") << "%localappdata%/x" << data + "/x";
    QTest::newRow("allusersprofile") << "%allusersprofile%"
                                     << "/var/lib";
    QTest::newRow("programdata") << "%ProgramData%/x"
                                 << "/var/lib/x";
    QTest::newRow("public stays") << "%public%"
                                  << "%public%";
    QTest::newRow("programfiles") << "%programfiles%" << prefix;
    QTest::newRow("commonprogramfiles stays") << "%commonprogramfiles%"
                                              << "%commonprogramfiles%";
    // The brackets belong to the word, so %programfiles% must not be found inside this longer one.
    QTest::newRow("programfiles(x86) stays") << "%programfiles(x86)%/a"
                                             << "%programfiles(x86)%/a";
    QTest::newRow("commonprogramfiles(x86) stays") << "%commonprogramfiles(x86)%"
                                                   << "%commonprogramfiles(x86)%";
    QTest::newRow("userprofile") << "%userprofile%/.x" << home + "/.x";
    // Folder words and date words are expanded in separate steps; this one must hand date words on
    // unchanged.
    QTest::newRow("date placeholders untouched") << "%profile%/%date%" << home + "/%date%";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPlaceHolders::folderPlaceholders()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QVERIFY(!GetSpecialFolder(CSIDL_PROFILE).isEmpty());
    QCOMPARE(ExpandFolderPlaceholders(text), expected);
}

// The cut goes back from the first percent sign to the last separator before it and keeps that
// separator. For "/a/b%x%c/d" the sign stands inside the element "b%x%c", so the whole element
// goes and "/a/" remains.
void TestPlaceHolders::cutUnresolvedPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no percent") << "/data/x"
                                << "/data/x";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("middle element") << "/data/%x%/y"
                                    << "/data/";
    QTest::newRow("last element") << "/a/b/%x%"
                                  << "/a/b/";
    QTest::newRow("inside an element") << "/a/b%x%c/d"
                                       << "/a/";
    // One percent sign is enough to cut; it needs no partner. A folder really named "50%" is
    // therefore cut as well.
    QTest::newRow("single percent") << "/a/50%/d"
                                    << "/a/";
    // Cutting would leave "/" alone, which names the whole file system. The result is empty
    // instead, so a job with an unresolved first element does not end up working on the root.
    QTest::newRow("never the bare root") << "/%x%/y"
                                         << "";
    QTest::newRow("never a root of slashes") << "//%x%"
                                             << "";
    QTest::newRow("first element of relative") << "%x%/y"
                                               << "";
    QTest::newRow("relative") << "rel/%x%"
                              << "rel/";
    QTest::newRow("doubled separator kept") << "/a//%x%"
                                            << "/a//";
    QTest::newRow("backslashes of Windows jobs") << "C:\\Data\\%x%\\y"
                                                 << "C:\\Data\\";
    // Slash and backslash both count as separators, and the nearer one to the percent sign wins,
    // here the backslash after x.
    QTest::newRow("mixed separators") << "/mnt/x\\%evar(X)%/y"
                                      << "/mnt/x\\";
}

void TestPlaceHolders::cutUnresolvedPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(CutUnresolvedPath(path), expected);
}

void TestPlaceHolders::pathElementText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "BACKUP-01"
                           << "BACKUP-01";
    // Only the separator is replaced. The two dots may stay, since inside "a_.._b" they no longer
    // form an element of their own that would lead to the parent folder.
    QTest::newRow("slash") << "a/../b"
                           << "a_.._b";
    // The length 3 must be given, because without it the string would end at the zero character
    // and hold just "a".
    QTest::newRow("nul") << QString::fromUtf16(u"a\u0000b", 3) << "a_b";
    QTest::newRow("leading slash") << "/etc"
                                   << "_etc";
    // On Linux a backslash is an ordinary character in file names.
    QTest::newRow("backslash stays") << "a\\b"
                                     << "a\\b";
}

void TestPlaceHolders::pathElementText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PathElementText(text), expected);
}

void TestPlaceHolders::envVarPlaceholders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("counter");
    QTest::addColumn<QString>("expected");

    QTest::newRow("set variable") << "/bak/%evar(SV_TEST_HOST)%"
                                  << "" << 0 << "/bak/Box7";
    QTest::newRow("unset stays") << "/bak/%evar(SV_TEST_UNSET)%"
                                 << "" << 0 << "/bak/%evar(SV_TEST_UNSET)%";
    // The test sets both sv_test_case and SV_TEST_CASE. The exact spelling has to win, and another
    // case is tried only when that is missing, as in the next row.
    QTest::newRow("exact case first") << "%evar(sv_test_case)%"
                                      << "" << 0 << "lower";
    QTest::newRow("other case found") << "%evar(Sv_Test_Host)%"
                                      << "" << 0 << "Box7";
    // The value "/etc/../x" is made into one path element, so a variable cannot lead the path out
    // of /bak.
    QTest::newRow("slash replaced") << "/bak/%evar(SV_TEST_SLASH)%/x"
                                    << "" << 0 << "/bak/_etc_.._x/x";
    QTest::newRow("token word in capitals") << "%EVAR(SV_TEST_HOST)%"
                                            << "" << 0 << "Box7";
    QTest::newRow("no brackets stays") << "%evar%"
                                       << "" << 0 << "%evar%";
    QTest::newRow("volume label") << "/bak/%volume%/%VOLUME%"
                                  << "DATA" << 0 << "/bak/DATA/DATA";
    QTest::newRow("volume label with slash") << "/bak/%volume%"
                                             << "a/b" << 0 << "/bak/a_b";
    // An empty label leaves an empty element and both separators around it.
    QTest::newRow("empty label") << "/bak/%volume%/x"
                                 << "" << 0 << "/bak//x";
    // The variable's value is "%date%". Variables are put in before dates are expanded, so words
    // inside a value are expanded too.
    QTest::newRow("value holding a placeholder is expanded") << "/bak/%evar(SV_TEST_DATED)%"
                                                             << "" << 0 << "/bak/2026-12-10";
    // Percent signs are paired from the left: %b% is the first pair, and the rest,
    // "evar(SV_TEST_HOST)%", has lost its opening sign and is no token.
    QTest::newRow("pairs taken in order") << "/a%b%evar(SV_TEST_HOST)%"
                                          << "" << 0 << "/a%b%evar(SV_TEST_HOST)%";
    QTest::newRow("with counter") << "/b/%evar(SV_TEST_HOST)%/%v#3%"
                                  << "" << 5 << "/b/Box7/2";
}

void TestPlaceHolders::envVarPlaceholders()
{
    QFETCH(QString, text);
    QFETCH(QString, label);
    QFETCH(int, counter);
    QFETCH(QString, expected);
    // The environment belongs to the whole process, so the variables are set again for each row
    // and no row relies on an earlier one.
    qputenv("SV_TEST_HOST", "Box7");
    qputenv("SV_TEST_CASE", "upper");
    qputenv("sv_test_case", "lower");
    qputenv("SV_TEST_SLASH", "/etc/../x");
    qputenv("SV_TEST_DATED", "%date%");
    // Makes sure that the name is really missing, even if the calling shell had set it.
    qunsetenv("SV_TEST_UNSET");
    QCOMPARE(ExpandPathPlaceholders(text, label, counter, Fixed), expected);
    // An unset variable leaves the token, which CutUnresolvedPath then drops.
    if (text == QLatin1String("/bak/%evar(SV_TEST_UNSET)%"))
        QCOMPARE(CutUnresolvedPath(ExpandPathPlaceholders(text, label, counter, Fixed)),
            QStringLiteral("/bak/"));
    QCOMPARE(
        EnvVarPlaceholderValue(QStringLiteral("%evar(SV_TEST_HOST)%")), QStringLiteral("Box7"));
    // Neither an empty variable name nor a missing closing bracket counts as a lookup; both give
    // an empty text.
    QCOMPARE(EnvVarPlaceholderValue(QStringLiteral("%evar()%")), QString());
    QCOMPARE(EnvVarPlaceholderValue(QStringLiteral("%evar(SV_TEST_HOST%")), QString());
}

void TestPlaceHolders::logPlaceholders_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("expected");

    QTest::newRow("dest and date") << "%dest%/log-%date%.txt"
                                   << "/mnt/bak"
                                   << "/mnt/bak/log-2026-12-10.txt";
    QTest::newRow("time yaw yam year") << "%time%_%yaw%_%yam%_%year%"
                                       << "/x"
                                       << "140509_2026-50_2026-12_2026";
    QTest::newRow("names") << "%username%@%computername%"
                           << "/x"
                           << "<user>@<computer>";
    // %drive% is the mount point that holds the destination, here /media/u/STICK, and not the
    // first element of the path.
    QTest::newRow("drive of a mounted stick") << "%drive%/logs/x.log"
                                              << "/media/u/STICK/Bak"
                                              << "/media/u/STICK/logs/x.log";
    // For the root file system %drive% is empty rather than "/", so the pattern gives
    // "/logs/x.log" without a doubled slash.
    QTest::newRow("drive of the root file system") << "%drive%/logs/x.log"
                                                   << "/srv/bak"
                                                   << "/logs/x.log";
    QTest::newRow("drive of a relative path") << "[%drive%]"
                                              << "bak"
                                              << "[]";
    // The label is set with spaces around it, " BACKUP-01 ", and has to arrive trimmed in the file
    // name.
    QTest::newRow("volume of a path") << "%volume%.log"
                                      << "/media/u/STICK/Bak"
                                      << "BACKUP-01.log";
    QTest::newRow("volume of an unlabelled root") << "[%volume%]"
                                                  << "/srv/bak"
                                                  << "[]";
    QTest::newRow("volume of a network share") << "[%volume%]"
                                               << "/net/share/bak"
                                               << "[]";
    // A destination can name its volume by label between colons. The result keeps the spelling of
    // the destination, lower case here, although the mounted volume is labelled in capitals.
    QTest::newRow("volume of a label path") << "%volume%.log"
                                            << ":backup-01:/Bak"
                                            << "backup-01.log";
    // No mounted volume has this label, so the word becomes empty and the missing label is not
    // copied from the path.
    QTest::newRow("volume of an absent label path") << "[%volume%]"
                                                    << ":GONE:/Bak"
                                                    << "[]";
    QTest::newRow("label with slash") << "%volume%"
                                      << "/media/u/odd"
                                      << "a_b";
    QTest::newRow("not in the table stays") << "%taskname%.log"
                                            << "/x"
                                            << "%taskname%.log";
    QTest::newRow("capitals") << "%DEST%/%Date%"
                              << "/b"
                              << "/b/2026-12-10";
}

void TestPlaceHolders::logPlaceholders()
{
    QFETCH(QString, pattern);
    QFETCH(QString, destination);
    QFETCH(QString, expected);
    expected.replace(QStringLiteral("<user>"), login());
    expected.replace(QStringLiteral("<computer>"), computer());

    // The mounts are invented for the row, so the drives and labels expected do not depend on what
    // is mounted on the machine running the test.
    sorvane::test::FakeVolumes volumes;
    volumes.addMount(QStringLiteral("/dev/sda1"), QStringLiteral("/"), QStringLiteral("ext4"));
    volumes.addMount(
        QStringLiteral("/dev/sdb1"), QStringLiteral("/media/u/STICK"), QStringLiteral("vfat"));
    volumes.setRemovable(QStringLiteral("/dev/sdb1"));
    volumes.setLabel(QStringLiteral("/dev/sdb1"), QStringLiteral(" BACKUP-01 "));
    volumes.addMount(
        QStringLiteral("/dev/sdc1"), QStringLiteral("/media/u/odd"), QStringLiteral("ext4"));
    volumes.setLabel(QStringLiteral("/dev/sdc1"), QStringLiteral("a/b"));
    volumes.addMount(
        QStringLiteral("server:/export"), QStringLiteral("/net/share"), QStringLiteral("nfs4"));
    QCOMPARE(ExpandLogPlaceholders(pattern, destination, Fixed), expected);
}

// The class with Q_OBJECT is defined in a .cpp file, so the output of moc has to be included after
// it, as the next line does.
SORVANE_TEST_MAIN(TestPlaceHolders)
#include "tst_PlaceHolders.moc"
