/*
 * Checks the date and time formats derived from a locale, the formatter that applies them, and a
 * few value types of the settings. InitLocaleFormats writes five global format strings, and
 * FormatDateTime reads some of them again for its short forms, so the tests share state through
 * these globals and through Qt's default locale. init() puts both back to known values before each
 * test and each row. The locale of the environment is examined in a child process, which runs this
 * same executable with one slot selected.
 */
#include "common/BuConsts.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

class TestBuConsts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void initLocaleFormats_data();
    void initLocaleFormats();
    void defaultLocaleIsUsed();
    void systemLocale_data();
    void systemLocale();
    void systemLocaleReport();
    void formatDateTime_data();
    void formatDateTime();
    void formatsFromLocaleFormatTheSameMoment_data();
    void formatsFromLocaleFormatTheSameMoment();
    void enumSetLayout();
    void proxyPassword();

private:
    // Not a slot, so QtTest does not run it as a test of its own.
    void resetFormats();
};

void TestBuConsts::resetFormats()
{
    // "x" is no result that InitLocaleFormats gives for the locales tested here. A format it
    // forgets to set therefore shows up as "x" instead of passing with the value left by init().
    PickerTimeFormat = QStringLiteral("x");
    ShortTimeFormat = QStringLiteral("x");
    LongTimeFormat = QStringLiteral("x");
    PickerDateFormat = QStringLiteral("x");
    DateFormatText = QStringLiteral("x");
}

void TestBuConsts::init()
{
    // The child started by systemLocale() must keep the default locale that Qt took from its
    // environment. Setting the C locale here would make each report look like the one for C.
    if (!qEnvironmentVariableIsSet("SORVANE_LOCALE_REPORT"))
        QLocale::setDefault(QLocale::c());
    // FormatDateTime expands t, tt, ddddd and c through these globals, so the expected texts in
    // formatDateTime_data() depend on these exact values.
    ShortTimeFormat = QStringLiteral("hh:nn");
    LongTimeFormat = QStringLiteral("hh:nn:ss");
    DateFormatText = QStringLiteral("yyyy-mm-dd");
}

void TestBuConsts::initLocaleFormats_data()
{
    // Two syntaxes stand side by side. The picker formats are Qt's, with mm for minutes and AP for
    // the marker; the short and long time formats use nn and am/pm. A mix-up would put the month
    // where the minutes belong.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("pickerTime");
    QTest::addColumn<QString>("shortTime");
    QTest::addColumn<QString>("longTime");
    QTest::addColumn<QString>("pickerDate");
    QTest::newRow("German") << "de_DE"
                            << "HH:mm"
                            << "hh:nn"
                            << "hh:nn:ss"
                            << "dd.MM.yyyy";
    QTest::newRow("US English") << "en_US"
                                << "hh:mm AP"
                                << "hh:nn am/pm"
                                << "hh:nn:ss am/pm"
                                << "MM/dd/yyyy";
    QTest::newRow("Swedish") << "sv_SE"
                             << "HH:mm"
                             << "hh:nn"
                             << "hh:nn:ss"
                             << "yyyy-MM-dd";
    // The locale decides the order of day, month and year, not the separator: day first comes out
    // with dots here as well, although British dates are usually written with slashes.
    QTest::newRow("British English") << "en_GB"
                                     << "HH:mm"
                                     << "hh:nn"
                                     << "hh:nn:ss"
                                     << "dd.MM.yyyy";
    // The AM/PM marker before the hour still means a 12-hour clock.
    QTest::newRow("Korean") << "ko_KR"
                            << "hh:mm AP"
                            << "hh:nn am/pm"
                            << "hh:nn:ss am/pm"
                            << "yyyy-MM-dd";
    QTest::newRow("Canadian English") << "en_CA"
                                      << "hh:mm AP"
                                      << "hh:nn am/pm"
                                      << "hh:nn:ss am/pm"
                                      << "yyyy-MM-dd";
    QTest::newRow("US Spanish, day first") << "es_US"
                                           << "hh:mm AP"
                                           << "hh:nn am/pm"
                                           << "hh:nn:ss am/pm"
                                           << "dd.MM.yyyy";
    // Quoted literals ('ч', 'г') are no format letters.
    QTest::newRow("Bulgarian") << "bg_BG"
                               << "HH:mm"
                               << "hh:nn"
                               << "hh:nn:ss"
                               << "dd.MM.yyyy";
    QTest::newRow("Japanese") << "ja_JP"
                              << "HH:mm"
                              << "hh:nn"
                              << "hh:nn:ss"
                              << "yyyy-MM-dd";
    QTest::newRow("C locale") << "C"
                              << "HH:mm"
                              << "hh:nn"
                              << "hh:nn:ss"
                              << "yyyy-MM-dd";
}

void TestBuConsts::initLocaleFormats()
{
    QFETCH(QString, locale);
    QFETCH(QString, pickerTime);
    QFETCH(QString, shortTime);
    QFETCH(QString, longTime);
    QFETCH(QString, pickerDate);
    resetFormats();
    InitLocaleFormats(QLocale(locale));
    QCOMPARE(PickerTimeFormat, pickerTime);
    QCOMPARE(ShortTimeFormat, shortTime);
    QCOMPARE(LongTimeFormat, longTime);
    QCOMPARE(PickerDateFormat, pickerDate);
    // There is no separate column for DateFormatText because it equals the picker date. Its
    // upper-case MM does no harm, as FormatDateTime reads it as the month too.
    QCOMPARE(DateFormatText, pickerDate);
}

// Without an argument InitLocaleFormats follows QLocale::setDefault() at the time of the call.
void TestBuConsts::defaultLocaleIsUsed()
{
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    resetFormats();
    InitLocaleFormats();
    QCOMPARE(PickerTimeFormat, QStringLiteral("hh:mm AP"));
    QCOMPARE(PickerDateFormat, QStringLiteral("MM/dd/yyyy"));
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // No reset before this second call: it has to replace the US values, not just fill in formats
    // that are still unset. The German default is undone by the next init().
    InitLocaleFormats();
    QCOMPARE(PickerTimeFormat, QStringLiteral("HH:mm"));
    QCOMPARE(PickerDateFormat, QStringLiteral("dd.MM.yyyy"));
}

void TestBuConsts::systemLocale_data()
{
    QTest::addColumn<QString>("lcAll");
    // Picker time and picker date, joined by a bar in the way systemLocaleReport() prints them.
    QTest::addColumn<QString>("report");
    QTest::newRow("German") << "de_DE.UTF-8"
                            << "HH:mm|dd.MM.yyyy";
    QTest::newRow("US English") << "en_US.UTF-8"
                                << "hh:mm AP|MM/dd/yyyy";
    QTest::newRow("Swedish") << "sv_SE.UTF-8"
                             << "HH:mm|yyyy-MM-dd";
    QTest::newRow("C") << "C.UTF-8"
                       << "HH:mm|yyyy-MM-dd";
}

// The user's locale comes from the environment (LC_ALL, LANG), read once per process: a
// child run of this executable reports what it found.
void TestBuConsts::systemLocale()
{
    QFETCH(QString, lcAll);
    QFETCH(QString, report);
    QProcess Child;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the single LC_ variables, so whatever the parent's environment
    // holds does not disturb the row.
    Env.insert(QStringLiteral("LC_ALL"), lcAll);
    // The value does not matter: init() and systemLocaleReport() test only whether the variable is
    // set.
    Env.insert(QStringLiteral("SORVANE_LOCALE_REPORT"), QStringLiteral("1"));
    Child.setProcessEnvironment(Env);
    // The argument makes QtTest run this one slot, which also keeps the child from entering
    // systemLocale() and starting children of its own.
    Child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("systemLocaleReport")});
    QVERIFY(Child.waitForFinished(60000));
    const QString Output = QString::fromUtf8(Child.readAllStandardOutput());
    // QtTest writes its own log to the same stdout, so the report is searched for, not compared
    // with the whole output. The brackets mark both ends, which stops a longer format from
    // matching by accident. On failure the child's full output is shown.
    QVERIFY2(
        Output.contains(QStringLiteral("REPORT[") + report + QLatin1Char(']')), qPrintable(Output));
}

// In the test's own run (LC_ALL=C.UTF-8 under CTest) it checks the C locale; as the child of
// systemLocale it reports the formats of its environment's locale.
void TestBuConsts::systemLocaleReport()
{
    if (qEnvironmentVariableIsSet("SORVANE_LOCALE_REPORT")) {
        InitLocaleFormats();
        std::printf("REPORT[%s|%s]\n", qPrintable(PickerTimeFormat), qPrintable(PickerDateFormat));
        // Stdout is a pipe here and normally buffered in blocks; the flush sends the line off at
        // once.
        std::fflush(stdout);
        return;
    }
    InitLocaleFormats(QLocale::c());
    QCOMPARE(PickerDateFormat, QStringLiteral("yyyy-MM-dd"));
}

void TestBuConsts::formatDateTime_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("text");
    // Evening has an hour above 12 and two-digit fields. Morning has single digits throughout,
    // which shows whether zeros are added, and a month, 2, that differs from its minutes, 5, so
    // that a wrong reading of m is noticed.
    const QDateTime Evening(QDate(2024, 11, 5), QTime(22, 30, 7, 45));
    const QDateTime Morning(QDate(2003, 2, 9), QTime(9, 5, 3, 120));
    const QDateTime Midnight(QDate(2024, 1, 1), QTime(0, 0));
    const QDateTime Noon(QDate(2024, 1, 1), QTime(12, 0));
    QTest::newRow("short time") << "hh:nn" << Evening << "22:30";
    QTest::newRow("long time") << "hh:nn:ss" << Morning << "09:05:03";
    QTest::newRow("12-hour pm") << "hh:nn am/pm" << Evening << "10:30 pm";
    QTest::newRow("12-hour am") << "hh:nn:ss am/pm" << Morning << "09:05:03 am";
    // The marker follows the case of the format: AM/PM gives PM where am/pm gives pm. The hour is
    // 22 - 12 = 10.
    QTest::newRow("marker case as written") << "h:nn AM/PM" << Evening << "10:30 PM";
    // Hour 0 and hour 12 both show as 12 on a 12-hour clock; the plain remainder by 12 would give
    // 00.
    QTest::newRow("midnight is 12 am") << "hh:nn am/pm" << Midnight << "12:00 am";
    QTest::newRow("noon is 12 pm") << "hh:nn am/pm" << Noon << "12:00 pm";
    QTest::newRow("a/p") << "h:n a/p" << Morning << "9:5 a";
    QTest::newRow("ampm from the locale") << "hh ampm" << Evening << "10 PM";
    QTest::newRow("24 hours without marker") << "h" << Evening << "22";
    QTest::newRow("ISO date") << "yyyy-mm-dd" << Evening << "2024-11-05";
    // The meaning of m depends on what came before it. After an hour it is the minutes, so Morning
    // gives 05; read as the month it would give 02.
    QTest::newRow("m after hh is minutes") << "hh:mm" << Morning << "09:05";
    // A doubled quote is no escape: it closes one literal and opens the next, so 'o''clock' yields
    // oclock. Literals do not break the link between h and m, and mm is still the minutes.
    QTest::newRow("m after h and literal") << "h 'o''clock' mm" << Morning << "9 oclock 05";
    // The day in between ends the link to the hour, so mm is the month again, 02.
    QTest::newRow("m after a day is the month") << "hh:nn dd.mm." << Morning << "09:05 09.02.";
    QTest::newRow("XML time") << "yyyy-mm-dd\"T\"hh:nn:ss" << Evening << "2024-11-05T22:30:07";
    QTest::newRow("log-name time") << "hhnnss" << Morning << "090503";
    QTest::newRow("two-digit year") << "dd.mm.yy" << Morning << "09.02.03";
    QTest::newRow("no leading zeros") << "d.m.yyyy" << Morning << "9.2.2003";
    QTest::newRow("picker date, month first") << "MM/dd/yyyy" << Morning << "02/09/2003";
    QTest::newRow("milliseconds") << "ss.zzz" << Morning << "03.120";
    QTest::newRow("names") << "ddd dddd mmm mmmm" << Evening << "Tue Tuesday Nov November";
    QTest::newRow("quoted letters stand") << "'hh:nn' \"yyyy\"" << Evening << "hh:nn yyyy";
    QTest::newRow("unclosed quote runs to the end") << "hh 'nn" << Evening << "22 nn";
    QTest::newRow("other letters stand") << "hh x nn" << Evening << "22 x 30";
    // These come from ShortTimeFormat and LongTimeFormat as set in init(); the bar is copied as it
    // stands.
    QTest::newRow("t and tt") << "t|tt" << Evening << "22:30|22:30:07";
    QTest::newRow("ddddd") << "ddddd" << Evening << "2024-11-05";
    // c leaves out the time when it is exactly midnight, while the next row, at 22:30:07, shows
    // date and time.
    QTest::newRow("c at midnight") << "c" << Midnight << "2024-01-01";
    QTest::newRow("c") << "c" << Evening << "2024-11-05 22:30:07";
    QTest::newRow("empty") << "" << Evening << "";
}

void TestBuConsts::formatDateTime()
{
    QFETCH(QString, format);
    QFETCH(QDateTime, value);
    QFETCH(QString, text);
    QCOMPARE(FormatDateTime(format, value), text);
}

void TestBuConsts::formatsFromLocaleFormatTheSameMoment_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("shortTime");
    QTest::addColumn<QString>("longTime");
    QTest::addColumn<QString>("pickerTime");
    QTest::addColumn<QString>("date");
    QTest::newRow("German") << "de_DE"
                            << "14:05"
                            << "14:05:09"
                            << "14:05"
                            << "07.03.2025";
    QTest::newRow("US English") << "en_US"
                                << "02:05 pm"
                                << "02:05:09 pm"
                                << "02:05 PM"
                                << "03/07/2025";
    QTest::newRow("Swedish") << "sv_SE"
                             << "14:05"
                             << "14:05:09"
                             << "14:05"
                             << "2025-03-07";
}

void TestBuConsts::formatsFromLocaleFormatTheSameMoment()
{
    QFETCH(QString, locale);
    QFETCH(QString, shortTime);
    QFETCH(QString, longTime);
    QFETCH(QString, pickerTime);
    QFETCH(QString, date);
    // Day 7 and month 3 differ, so a swapped order is visible: 07.03.2025 in German, 03/07/2025 in
    // US English. The hour 14 tells the two clocks apart, 14:05 against 02:05 pm.
    const QDateTime Value(QDate(2025, 3, 7), QTime(14, 5, 9));
    InitLocaleFormats(QLocale(locale));
    QCOMPARE(FormatDateTime(ShortTimeFormat, Value), shortTime);
    QCOMPARE(FormatDateTime(LongTimeFormat, Value), longTime);
    // The picker formats are Qt's syntax, as the picker controls read them.
    QCOMPARE(QLocale::c().toString(Value, PickerTimeFormat), pickerTime);
    QCOMPARE(QLocale::c().toString(Value.date(), PickerDateFormat), date);
    QCOMPARE(FormatDateTime(DateFormatText, Value), date);
}

// Pins the bit of each member, since sets are also built from plain numbers with FromBits. The
// first set is 1 + 4 = 5; after the exchange it is 2 + 4 = 6. So waDefPos is bit 0, waChangeSize
// bit 1 and waToolTips bit 2, and reordering the enum fails here.
void TestBuConsts::enumSetLayout()
{
    TWindowActions Actions {waDefPos, waToolTips};
    QCOMPARE(Actions.Bits(), 5u);
    QVERIFY(Actions.Contains(waToolTips));
    QVERIFY(!Actions.Contains(waChangeSize));
    Actions.Exclude(waDefPos);
    Actions.Include(waChangeSize);
    QCOMPARE(Actions.Bits(), 6u);
    QVERIFY(TWindowActions::FromBits(6) == Actions);
    QVERIFY(TSvSettings().ViewSettings.WindowActions.IsEmpty());
}

void TestBuConsts::proxyPassword()
{
    TProxyParams Original;
    Original.Password = QStringLiteral("secret");
    // A QStringLiteral points to static data. The detach gives the string a buffer of its own,
    // which the copy below then shares.
    Original.Password.detach();
    {
        // The inner block ends the life of Copy before the original is looked at again.
        TProxyParams Copy = Original;
        QCOMPARE(Copy.Password, QStringLiteral("secret"));
    }
    // Freeing a copy that shared the text must not wipe the original's.
    QCOMPARE(Original.Password, QStringLiteral("secret"));

    TProxyParams Other;
    Other.Password = QStringLiteral("other");
    // Assignment over a password already present: the old text has to give way to the new one.
    Other = Original;
    QCOMPARE(Other.Password, QStringLiteral("secret"));

    QString Text = QStringLiteral("abc");
    Text.detach();
    WipeString(Text);
    QVERIFY(Text.isEmpty());
}

SORVANE_TEST_MAIN(TestBuConsts)
#include "tst_BuConsts.moc"
