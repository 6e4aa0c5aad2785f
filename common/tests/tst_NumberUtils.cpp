/*
 * Checks the number helpers in both directions: padding, grouping and byte sizes turn numbers into
 * text, and the parsers turn text back into numbers. Related routines share a table, with a column
 * that tells the test which one to call. The rows lean towards the edges, such as the smallest and
 * largest qint64, ties in rounding, and empty or malformed text. Expected texts that depend on the
 * locale take their separators from DefaultFormatSettings, so that the tests pass under other
 * regional settings.
 */
#include "common/ExtSysUtils.h"
#include "common/NumberUtils.h"
#include "tests/support/TestEnv.h"

#include <limits>

namespace {
constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 GiB = 1024 * MiB;

// The locale's thousands separator in place of ",".
QString localized(QString text)
{
    // Expected texts are written with commas and converted when the row is built, so "1,234"
    // becomes "1.234" where the separator is a period.
    return text.replace(QLatin1Char(','), DefaultFormatSettings().ThousandSeparator);
}
}  // namespace

class TestNumberUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void padding_data();
    void padding();
    void insertGroupChars_data();
    void insertGroupChars();
    void grouped_data();
    void grouped();
    void parsers_data();
    void parsers();
    void raisingParsers_data();
    void raisingParsers();
    void isNearlyWhole_data();
    void isNearlyWhole();
    void formatByteSize_data();
    void formatByteSize();
    void formatByteSizeSeparator();
    void textToByteSize_data();
    void textToByteSize();
};

// Which routine a row calls: "pad" PadLeftChar(text, '0', width), "zero" ZeroPadInt(width,
// value), "width" IntToStrWidth(width, value).
void TestNumberUtils::padding_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("expected");
    // Each row fills all columns: "pad" rows pass 0 as value, while "zero" and "width" rows leave
    // the text empty.
    const auto row = [](const char* name, const char* routine, const char* text, int width,
                         qint64 value, const QString& expected) {
        QTest::newRow(name) << QString::fromLatin1(routine) << QString::fromUtf8(text) << width
                            << value << expected;
    };
    row("pad", "pad", "7", 3, 0, QStringLiteral("007"));
    row("pad longer text unchanged", "pad", "1234", 3, 0, QStringLiteral("1234"));
    row("pad exact", "pad", "123", 3, 0, QStringLiteral("123"));
    row("pad empty", "pad", "", 2, 0, QStringLiteral("00"));
    row("pad negative length", "pad", "1", -4, 0, QStringLiteral("1"));
    // The width counts digits only. 42 is filled up to five digits and the minus comes on top,
    // which makes six characters.
    row("zero negative", "zero", "", 5, -42, QStringLiteral("-00042"));
    row("zero no digits asked", "zero", "", 0, 0, QStringLiteral("0"));
    row("zero negative digits", "zero", "", -3, 7, QStringLiteral("7"));
    row("zero wider value", "zero", "", 3, 12345, QStringLiteral("12345"));
    // The magnitude of the smallest qint64 does not fit a qint64, so simply negating it would
    // overflow. It has 19 digits, hence one zero in front for a width of 20.
    row("zero int64 min", "zero", "", 20, int64Min, QStringLiteral("-09223372036854775808"));
    row("width 0", "width", "", 0, -5, QStringLiteral("-5"));
    row("width right-aligned", "width", "", 5, 42, QStringLiteral("   42"));
    row("width narrower", "width", "", 2, -12345, QStringLiteral("-12345"));
    // A negative width turns on grouping and its magnitude is the minimum length: 1,234,567 has
    // nine characters, so -10 adds one blank.
    row("width grouped", "width", "", -10, 1234567, localized(QStringLiteral(" 1,234,567")));
    row("width grouped negative", "width", "", -1, -1234, localized(QStringLiteral("-1,234")));
    // Three digits need no separator, so this text is the same in every locale.
    row("width grouped three digits", "width", "", -1, 999, QStringLiteral("999"));
    row("width grouped int64 min", "width", "", -1, int64Min,
        localized(QStringLiteral("-9,223,372,036,854,775,808")));
}

void TestNumberUtils::padding()
{
    QFETCH(QString, routine);
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(qint64, value);
    QFETCH(QString, expected);
    // An unknown routine name would end up in the last branch, so a new routine needs its own
    // branch before it.
    if (routine == QLatin1String("pad"))
        QCOMPARE(PadLeftChar(text, QLatin1Char('0'), width), expected);
    else if (routine == QLatin1String("zero"))
        QCOMPARE(ZeroPadInt(width, value), expected);
    else
        QCOMPARE(IntToStrWidth(width, value), expected);
}

void TestNumberUtils::insertGroupChars_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("group");
    QTest::addColumn<QChar>("ch");
    QTest::addColumn<QString>("expected");
    // Groups are counted from the right, which leaves the short one, 1, at the front.
    QTest::newRow("thousands") << "1234567" << 3 << QChar(' ') << "1 234 567";
    // The sign counts as a character.
    QTest::newRow("minus grouped") << "-123456" << 3 << QChar(' ') << "- 123 456";
    // A text that is exactly one group long gets no separator in front.
    QTest::newRow("one group") << "123" << 3 << QChar(' ') << "123";
    // A group size of 0 or below returns the text unchanged instead of dividing by it.
    QTest::newRow("group 0") << "1234" << 0 << QChar(' ') << "1234";
    QTest::newRow("negative group") << "1234" << -2 << QChar(' ') << "1234";
    QTest::newRow("empty") << "" << 3 << QChar(' ') << "";
    QTest::newRow("group 4 dot") << "12345678" << 4 << QChar('.') << "1234.5678";
    QTest::newRow("group 1") << "abc" << 1 << QChar('-') << "a-b-c";
}

void TestNumberUtils::insertGroupChars()
{
    QFETCH(QString, text);
    QFETCH(int, group);
    QFETCH(QChar, ch);
    QFETCH(QString, expected);
    QCOMPARE(InsertGroupChars(text, group, ch), expected);
}

// The routines are called while the table is built, so the test itself only compares two strings.
// Hex, octal and binary take the value first, then the minimum digits and the group size;
// DecGrouped takes the value last.
void TestNumberUtils::grouped_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    // ABCDEF is first filled to eight digits, 00ABCDEF, and then split into fours.
    QTest::newRow("hex") << HexGrouped(0xABCDEF, 8, 4) << "00AB CDEF";
    // Zero still gives one digit when no minimum is asked for.
    QTest::newRow("hex zero") << HexGrouped(0, 0, 0) << "0";
    QTest::newRow("hex all ones") << HexGrouped(0xFFFFFFFF, 1, 2) << "FF FF FF FF";
    QTest::newRow("dec zero-filled") << DecGrouped(6, 3, true, 42) << "000 042";
    QTest::newRow("dec negative") << DecGrouped(0, 3, false, -1234567) << "-1 234 567";
    // Five digits are asked for and the sign is not one of them; group size 0 means no separators.
    QTest::newRow("dec no group") << DecGrouped(5, 0, true, -42) << "-00042";
    QTest::newRow("oct") << OctGrouped(8, 0, 0) << "10";
    QTest::newRow("oct zero") << OctGrouped(0, 0, 0) << "0";
    // 32 one bits make eleven octal digits. The first covers only the top two bits and is
    // therefore 3, and the groups of three leave 37 at the front.
    QTest::newRow("oct all ones") << OctGrouped(0xFFFFFFFF, 0, 3) << "37 777 777 777";
    QTest::newRow("oct filled") << OctGrouped(7, 4, 0) << "0007";
    QTest::newRow("bin") << BinGrouped(5, 8, 4) << "0000 0101";
    QTest::newRow("bin zero") << BinGrouped(0, 0, 0) << "0";
    QTest::newRow("bin all ones") << BinGrouped(0xFFFFFFFF, 0, 16)
                                  << "1111111111111111 1111111111111111";
}

void TestNumberUtils::grouped()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestNumberUtils::parsers_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    // The row name is built from the base and the text, so a failure shows the input that caused
    // it. Rows that must fail expect the value 0.
    const auto row = [](const char* base, const char* text, bool ok, qint64 value) {
        QTest::addRow("%s \"%s\"", base, text)
            << QString::fromLatin1(base) << QString::fromUtf8(text) << ok << value;
    };
    // The order is an optional minus, an optional $ and then the digits: -$1F is read but $-1 is
    // not. Blanks between digits are skipped.
    row("hex", "-1F", true, -31);
    row("hex", "$FF FF", true, 65535);
    // Hex needs at least one digit. Octal is laxer below, where a lone % or a lone minus counts as
    // 0, and so does a lone ! in binary; an empty text fails in both hex and octal.
    row("hex", "-", false, 0);
    row("hex", "", false, 0);
    row("hex", "$", false, 0);
    row("hex", "1f", true, 31);
    row("hex", "-$1F", true, -31);
    row("hex", "$-1", false, 0);
    row("hex", "1G", false, 0);
    // The hex parser does not know the 0x prefix, while the decimal one further down accepts both
    // 0x and $.
    row("hex", "0x1F", false, 0);
    row("hex", "7FFFFFFFFFFFFFFF", true, int64Max);
    // This is 2^63, one more than the largest qint64, so it fails instead of wrapping to a
    // negative number. With a minus in front the same digits are valid and give the smallest
    // qint64.
    row("hex", "8000000000000000", false, 0);
    row("hex", "FFFFFFFFFFFFFFFF", false, 0);
    row("hex", "-8000000000000000", true, int64Min);
    row("hex", "-$8000000000000001", false, 0);
    // Leading zeros do not count towards overflow: the text has 20 digits, though 16 hex digits
    // already fill 64 bits.
    row("hex", "00000000000000000001", true, 1);
    row("hex", "10000000000000000", false, 0);
    row("oct", "%17", true, 15);
    row("oct", "%", true, 0);
    row("oct", "-", true, 0);
    row("oct", "", false, 0);
    row("oct", "-%17", true, -15);
    row("oct", "1 7", true, 15);
    row("oct", "8", false, 0);
    row("oct", "%%1", false, 0);
    // 21 sevens are 63 one bits, the largest qint64. The next value up, a 1 with 21 zeros, is 2^63
    // and is accepted only with a minus.
    row("oct", "777777777777777777777", true, int64Max);
    row("oct", "1000000000000000000000", false, 0);
    row("oct", "-1000000000000000000000", true, int64Min);
    row("oct", "-1000000000000000000001", false, 0);
    row("oct", "7777777777777777777777", false, 0);
    row("bin", "!1012", false, 0);
    row("bin", "!101", true, 5);
    row("bin", "!", true, 0);
    row("bin", "1 0 1", true, 5);
    row("bin", "-!11", true, -3);
    row("bin", "111111111111111111111111111111111111111111111111111111111111111", true, int64Max);
    row("bin", "1000000000000000000000000000000000000000000000000000000000000000", false, 0);
    row("bin", "-1000000000000000000000000000000000000000000000000000000000000000", true, int64Min);
    row("dec", "12", true, 12);
    // Blanks are allowed in front of a decimal number but not after it, as the row with "12 "
    // shows.
    row("dec", " 12", true, 12);
    row("dec", "-5", true, -5);
    row("dec", "+5", true, 5);
    row("dec", "$1F", true, 31);
    row("dec", "0x1F", true, 31);
    row("dec", "0X1f", true, 31);
    row("dec", "-$1F", true, -31);
    row("dec", "12abc", false, 0);
    row("dec", "12 ", false, 0);
    row("dec", "", false, 0);
    row("dec", "   ", false, 0);
    row("dec", "-", false, 0);
    row("dec", "$", false, 0);
    row("dec", "0x", false, 0);
    row("dec", "--5", false, 0);
    row("dec", "9223372036854775807", true, int64Max);
    row("dec", "9223372036854775808", false, 0);
    row("dec", "-9223372036854775808", true, int64Min);
    row("dec", "-9223372036854775809", false, 0);
    row("dec", "99999999999999999999999", false, 0);
    // The hex form has the same limit as the decimal one: 64 one bits are an overflow, not -1.
    row("dec", "$FFFFFFFFFFFFFFFF", false, 0);
    row("dec", "\u0661\u0662", false, 0);  // Arabic-Indic digits are no digits here
}

void TestNumberUtils::parsers()
{
    QFETCH(QString, base);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    // No row expects 12345, so a parser that fails without setting the result to 0 is noticed.
    qint64 result = 12345;
    bool parsed = false;
    if (base == QLatin1String("hex"))
        parsed = TryHexToInt64(text, result);
    else if (base == QLatin1String("oct"))
        parsed = TryOctToInt64(text, result);
    else if (base == QLatin1String("bin"))
        parsed = TryBinToInt64(text, result);
    else
        parsed = TryStrToInt64(text, result);
    QCOMPARE(parsed, ok);
    QCOMPARE(result, value);
}

void TestNumberUtils::raisingParsers_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    // An empty error text means that the call has to succeed.
    QTest::addColumn<QString>("error");
    QTest::newRow("hex") << "hex"
                         << "$1F" << qint64(31) << "";
    QTest::newRow("hex bad") << "hex"
                             << "xyz" << qint64(0) << "xyz is not a valid hex value";
    // Overflow raises the same message as malformed text.
    QTest::newRow("hex overflow") << "hex"
                                  << "FFFFFFFFFFFFFFFF" << qint64(0)
                                  << "FFFFFFFFFFFFFFFF is not a valid hex value";
    QTest::newRow("oct") << "oct"
                         << "%17" << qint64(15) << "";
    QTest::newRow("oct bad") << "oct"
                             << "9" << qint64(0) << "9 is not a valid octal value";
    QTest::newRow("bin") << "bin"
                         << "!101" << qint64(5) << "";
    QTest::newRow("bin bad") << "bin"
                             << "12" << qint64(0) << "12 is not a valid binary value";
    // The text has to appear in the message as it is; treating it as a format string would swallow
    // or replace the %d.
    QTest::newRow("percent in text") << "bin"
                                     << "%d" << qint64(0) << "%d is not a valid binary value";
}

void TestNumberUtils::raisingParsers()
{
    QFETCH(QString, base);
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QFETCH(QString, error);
    try {
        qint64 result = 0;
        if (base == QLatin1String("hex"))
            result = HexToInt64(text);
        else if (base == QLatin1String("oct"))
            result = OctToInt64(text);
        else
            result = BinToInt64(text);
        // Reached only if nothing was thrown, so a row that expects an error fails here. The
        // opposite case, an unexpected exception, fails below when its message is compared with
        // the empty text.
        QVERIFY2(error.isEmpty(), "no EConvertError raised");
        QCOMPARE(result, value);
    } catch (const EConvertError& e) {
        QCOMPARE(e.message(), error);
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

void TestNumberUtils::isNearlyWhole_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("x");
    QTest::addColumn<bool>("nearly");
    // With no decimals, or a negative number of them, the answer is true whatever the value.
    QTest::newRow("no decimals") << 0 << 1.5 << true;
    QTest::newRow("negative decimals") << -1 << 1.5 << true;
    // For three decimals the answer is false even for an exact 1.0.
    QTest::newRow("three decimals") << 3 << 1.0 << false;
    // With one decimal the limit lies between 0.05 and 0.15 above the integer part; the rows for
    // two decimals place it between 0.005 and 0.02.
    QTest::newRow("one: 1.05") << 1 << 1.05 << true;
    QTest::newRow("one: 1.15") << 1 << 1.15 << false;
    QTest::newRow("one: whole") << 1 << 7.0 << true;
    QTest::newRow("two: 2.005") << 2 << 2.005 << true;
    QTest::newRow("two: 2.02") << 2 << 2.02 << false;
    // Only the distance above the integer part counts: 1.999 is not nearly whole.
    QTest::newRow("two: 1.999") << 2 << 1.999 << false;
    // The integer part is cut towards zero: -1.05 is 0.05 away from -1, and -1.95 is 0.95 away.
    // Rounding down to -2 would turn both answers round.
    QTest::newRow("one: negative") << 1 << -1.05 << true;
    QTest::newRow("one: negative far") << 1 << -1.95 << false;
}

void TestNumberUtils::isNearlyWhole()
{
    QFETCH(int, decimals);
    QFETCH(double, x);
    QFETCH(bool, nearly);
    QCOMPARE(IsNearlyWhole(decimals, x), nearly);
}

// Rounding is exact on the byte count, with halves away from zero: 1152 B is exactly
// 1.125 KiB and shows as 1.13 KiB (printf's round-half-even would give 1.12).
void TestNumberUtils::formatByteSize_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("decimalUnits");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, qint64 value, bool decimalUnits, bool drop,
                         const char* expected) {
        QTest::newRow(name) << value << decimalUnits << drop << QString::fromLatin1(expected);
    };
    row("zero", 0, false, false, "0 B");
    row("negative", -5, false, false, "-5 B");
    row("1023", 1023, false, false, "1023 B");
    row("1024", 1024, false, false, "1.00 KiB");
    // Dropping removes the decimals only when they are zeros; 1.50 keeps both of its digits.
    row("1024 dropped", 1024, false, true, "1 KiB");
    row("1536", 1536, false, false, "1.50 KiB");
    row("1536 dropped", 1536, false, true, "1.50 KiB");
    row("tie 1152", 1152, false, false, "1.13 KiB");
    row("tie 1.125 kB", 1125, true, false, "1.13 kB");
    // 1.005 has no exact double and the nearest one lies just below it, so rounding a double could
    // give 1.00. Working on the byte count gives 1.01.
    row("decimal tie 1005", 1005, true, false, "1.01 kB");
    row("tie one decimal", 10496, false, false, "10.3 KiB");  // exactly 10.25 KiB
    row("below 10", 10234, false, false, "9.99 KiB");
    // The number of decimals is chosen after rounding: 10235 / 1024 is 9.995, which rounds to
    // 10.00 and is then shown with one decimal. One byte less stays at 9.99.
    row("rounds to 10", 10235, false, false, "10.0 KiB");
    row("rounds to 100", 102349, false, false, "100 KiB");
    row("10 MiB", 10485760, false, false, "10.0 MiB");
    // 1023.999 KiB would round to 1024 KiB, so the value moves on to the next unit.
    row("rounds to the next unit", 1048575, false, false, "1.00 MiB");
    row("1023.5 KiB", 1023 * KiB + 512, false, false, "1.00 MiB");
    row("999999 decimal", 999999, true, false, "1.00 MB");
    row("999499 decimal", 999499, true, false, "999 kB");
    row("1.999 KiB", 2047, false, false, "2.00 KiB");
    // Whether the decimals are zeros is decided on the rounded value: 2047 bytes are 1.999 KiB,
    // shown as 2.00 and shortened to 2.
    row("1.999 KiB dropped", 2047, false, true, "2 KiB");
    row("1.5 GiB", GiB + GiB / 2, false, false, "1.50 GiB");
    row("1.5 GiB dropped", GiB + GiB / 2, false, true, "1.50 GiB");
    row("1 GiB dropped", GiB, false, true, "1 GiB");
    row("2000 decimal", 2000, true, false, "2.00 kB");
    row("999 decimal", 999, true, false, "999 B");
    row("1000 decimal", 1000, true, false, "1.00 kB");
    // There is no larger unit to move to, so the number grows past four digits, and from there on
    // it has two decimals again.
    row("GiB stays the largest", 1100 * GiB, false, false, "1100.00 GiB");
    row("1000 GB", 1000000000000LL, true, false, "1000.00 GB");
    // The largest qint64 is one byte short of 2^63, and 2^63 / 2^30 is 8589934592, which the
    // rounding reaches.
    row("int64 max", int64Max, false, false, "8589934592.00 GiB");
    row("int64 max dropped", int64Max, false, true, "8589934592 GiB");
    row("int64 max decimal", int64Max, true, false, "9223372036.85 GB");
}

void TestNumberUtils::formatByteSize()
{
    QFETCH(qint64, value);
    QFETCH(bool, decimalUnits);
    QFETCH(bool, drop);
    QFETCH(QString, expected);
    // The separator is passed explicitly so that the table does not depend on the locale.
    QCOMPARE(FormatByteSize(value, decimalUnits, drop, QLatin1Char('.')), expected);
}

void TestNumberUtils::formatByteSizeSeparator()
{
    QCOMPARE(FormatByteSize(1536, false, false, QLatin1Char(',')), QStringLiteral("1,50 KiB"));
    // Without a separator argument the locale's decimal separator is used.
    QCOMPARE(FormatByteSize(1536, false, false),
        QStringLiteral("1") + DefaultFormatSettings().DecimalSeparator + QStringLiteral("50 KiB"));
}

void TestNumberUtils::textToByteSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("size");
    const QChar dot(QLatin1Char('.'));
    const QChar comma(QLatin1Char(','));
    // Units with an i count in powers of 1024: 12.5 * 1048576 is 13107200. Without it, as in GB or
    // a bare k, they count in powers of 1000.
    QTest::newRow("12.5 MiB") << "12.5 MiB" << dot << true << qint64(13107200);
    QTest::newRow("3 GB") << "3 GB" << dot << true << qint64(3000000000);
    QTest::newRow("100k") << "100k" << dot << true << qint64(100000);
    QTest::newRow("2 TiB") << "2 TiB" << dot << true << qint64(2) * 1024 * 1024 * 1024 * 1024;
    QTest::newRow("lower-case units") << "1 kib" << dot << true << qint64(1024);
    QTest::newRow("plain bytes") << " 4096 " << dot << true << qint64(4096);
    QTest::newRow("bytes with B") << "512 B" << dot << true << qint64(512);
    QTest::newRow("exponent") << "1e3" << dot << true << qint64(1000);
    QTest::newRow("half rounds away from zero") << "0.5" << dot << true << qint64(1);
    // Empty or blank text is a valid size of 0, whereas a unit without a number is an error.
    QTest::newRow("empty is zero") << "" << dot << true << qint64(0);
    QTest::newRow("blanks are zero") << "   " << dot << true << qint64(0);
    QTest::newRow("comma separator") << "1,5 KB" << comma << true << qint64(1500);
    // Only the given separator is accepted, and a group separator never is, so 1,000 with a period
    // as separator fails instead of being read as 1.
    QTest::newRow("period with comma separator") << "1.5 KB" << comma << false << qint64(0);
    QTest::newRow("group separator") << "1,000" << dot << false << qint64(0);
    QTest::newRow("unknown unit") << "5 X" << dot << false << qint64(0);
    QTest::newRow("exa is no unit") << "1 EB" << dot << false << qint64(0);
    QTest::newRow("unit alone") << "KB" << dot << false << qint64(0);
    QTest::newRow("B alone") << "B" << dot << false << qint64(0);
    QTest::newRow("negative") << "-1 KB" << dot << false << qint64(0);
    QTest::newRow("negative bytes") << "-5" << dot << false << qint64(0);
    QTest::newRow("plus sign") << "+5" << dot << false << qint64(0);
    QTest::newRow("words before unit") << "1 xx K" << dot << false << qint64(0);
    // Qt's own conversion to double reads nan and inf as numbers, but neither is a size.
    QTest::newRow("not a number") << "nan" << dot << false << qint64(0);
    QTest::newRow("infinity") << "inf" << dot << false << qint64(0);
    QTest::newRow("punctuation") << "5 %" << dot << false << qint64(0);
    // 8388607 * 2^40 is 2^63 - 2^40, which still fits. One TiB more is exactly 2^63 and has to
    // fail.
    QTest::newRow("largest that fits")
        << "8388607 TiB" << dot << true << qint64(8388607) * (qint64(1) << 40);
    QTest::newRow("2^63 overflows") << "8388608 TiB" << dot << false << qint64(0);
    QTest::newRow("huge overflows") << "1e30" << dot << false << qint64(0);
    // The number itself fits a qint64, but the nearest double is 2^63, which does not; the row
    // expects a failure.
    QTest::newRow("max int64 as text") << "9223372036854775807" << dot << false << qint64(0);
}

void TestNumberUtils::textToByteSize()
{
    QFETCH(QString, text);
    QFETCH(QChar, separator);
    QFETCH(bool, ok);
    QFETCH(qint64, size);
    // Starts at -1, which no row expects, so a failed call has to set the size to 0 itself.
    qint64 result = -1;
    QCOMPARE(TryTextToByteSize(text, result, separator), ok);
    QCOMPARE(result, size);
}

SORVANE_TEST_MAIN(TestNumberUtils)
#include "tst_NumberUtils.moc"
