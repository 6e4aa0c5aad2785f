#include "common/ExtSysUtils.h"
#include "platform/SystemError.h"
#include "tests/support/TestEnv.h"

#include <QProcess>

#include <cerrno>
#include <cstdint>
#include <limits>

namespace {

TFormatSettings cSettings()
{
    TFormatSettings s;
    s.Locale = QLocale::c();
    s.DecimalSeparator = QStringLiteral(".");
    s.ThousandSeparator = QStringLiteral(",");
    return s;
}

QVariant ld(long double x)
{
    return QVariant::fromValue(x);
}

}  // namespace

class TestExtSysUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void againstPrintf_data();
    void againstPrintf();
    void tryFormat_data();
    void tryFormat();
    void separators();
    void systemErrorText_data();
    void systemErrorText();
};

// Where the two engines agree, the C library's printf(1) is the reference.
void TestExtSysUtils::againstPrintf_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QStringList>("printfArgs");
    const auto row = [](const char* name, const char* pattern, QVariantList args,
                         QStringList printfArgs) {
        QTest::newRow(name) << QString::fromUtf8(pattern) << args << printfArgs;
    };
    row("d", "%d", {42}, {"42"});
    row("d negative", "%d", {-42}, {"-42"});
    row("d int64 min", "%d", {std::numeric_limits<qint64>::min()}, {"-9223372036854775808"});
    row("d int64 max", "%d", {std::numeric_limits<qint64>::max()}, {"9223372036854775807"});
    row("d width", "[%6d]", {-42}, {"-42"});
    row("d left", "[%-6d]", {42}, {"42"});
    row("d precision", "%.5d", {-42}, {"-42"});
    row("d width and precision", "[%8.3d]", {7}, {"7"});
    row("d narrower width", "[%1d]", {12345}, {"12345"});
    row("u", "%u", {4000000000u}, {"4000000000"});
    row("u int64 minus one", "%u", {qint64(-1)}, {"-1"});
    row("x", "%x", {255}, {"255"});
    row("x .8", "%.8x", {2}, {"2"});
    row("x .8 wide value", "%.8x", {0x123456789ALL}, {"0x123456789A"});
    row("x int64 minus one", "%x", {qint64(-1)}, {"-1"});
    row("x width", "[%6x]", {0xABC}, {"0xABC"});
    row("f .2", "%.2f", {3.14159}, {"3.14159"});
    row("f .0", "%.0f", {2.7}, {"2.7"});
    row("f .3 negative", "%.3f", {-1.0006}, {"-1.0006"});
    row("f .1 above half", "%.1f", {0.05}, {"0.05"});  // 0.05 is a little above in binary
    row("f .2 below half", "%.2f", {2.675}, {"2.675"});  // 2.675 is a little below
    row("f width", "[%10.4f]", {3.14159265}, {"3.14159265"});
    row("f left", "[%-10.2f]", {1.5}, {"1.5"});
    row("f large", "%.2f", {1e20}, {"1e20"});
    row("f long double", "%.3f", {ld(1.0L / 3)}, {"0.333333333333333333333"});
    row("f exact digits", "%.25f", {ld(0.1L)}, {"0.1"});  // printf reads long double
    row("s", "%s", {QStringLiteral("hello")}, {"hello"});
    row("s width", "[%8s]", {QStringLiteral("abc")}, {"abc"});
    row("s left", "[%-8s]", {QStringLiteral("abc")}, {"abc"});
    row("s precision", "%.3s", {QStringLiteral("abcdef")}, {"abcdef"});
    row("star width", "[%*d]", {6, 42}, {"6", "42"});
    row("star negative width", "[%*d]", {-6, 42}, {"-6", "42"});
    row("star precision", "%.*f", {3, 2.71828}, {"3", "2.71828"});
    row("percent", "100%% of %d", {5}, {"5"});
    row("several", "%d-%s-%.1f", {1, QStringLiteral("b"), 2.25001}, {"1", "b", "2.25001"});
}

void TestExtSysUtils::againstPrintf()
{
    QFETCH(QString, pattern);
    QFETCH(QVariantList, args);
    QFETCH(QStringList, printfArgs);
    QProcess printf;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    printf.setProcessEnvironment(env);
    printf.start(QStringLiteral("/usr/bin/printf"), QStringList {pattern} + printfArgs);
    QVERIFY(printf.waitForFinished());
    QCOMPARE(printf.exitCode(), 0);
    // printf writes hexadecimal digits in lower case, we in upper case.
    const QString expected = QString::fromUtf8(printf.readAllStandardOutput()).toUpper();
    QCOMPARE(TryFormat(pattern, args, cSettings()).toUpper(), expected);
}

// Where the engine differs from printf: its own types, defaults, index specifiers, the
// rounding of ties, and type checks.
void TestExtSysUtils::tryFormat_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, const char* pattern, QVariantList args,
                         const char* expected) {
        QTest::newRow(name) << QString::fromUtf8(pattern) << args << QString::fromUtf8(expected);
    };
    const auto error = [&](const char* name, const char* pattern, QVariantList args) {
        QTest::newRow(name) << QString::fromUtf8(pattern) << args
                            << QStringLiteral("Format error: ") + QString::fromUtf8(pattern);
    };
    row("no specifier", "plain ß text", {}, "plain ß text");
    row("empty", "", {}, "");
    row("upper-case type", "%D %X %S", {5, 255, QStringLiteral("s")}, "5 FF s");
    row("x upper case", "%x", {0xabcdef}, "ABCDEF");
    row("x int minus one is 32 bits", "%x", {-1}, "FFFFFFFF");
    row("u int minus one is 32 bits", "%u", {-1}, "4294967295");
    row("d uint64 max", "%d", {std::numeric_limits<quint64>::max()}, "18446744073709551615");
    row("d qint8", "%d", {QVariant::fromValue<qint8>(-5)}, "-5");
    row("d zero precision", "%.0d", {0}, "0");  // printf prints nothing here
    row("index", "%d %d %0:d %d", {10, 20}, "10 20 10 20");
    row("index reorders", "%1:s %0:s", {QStringLiteral("a"), QStringLiteral("b")}, "b a");
    row("index with left and width", "[%1:-4d]", {1, 2}, "[2   ]");
    row("star index", "%*:s", {2, QStringLiteral("x"), QStringLiteral("y")}, "y");
    row("star negative precision ignored", "%.*f", {-1, 1.5}, "1.50");
    row("f default two decimals", "%f", {1.0}, "1.00");
    row("f tie away from zero", "%.2f", {1.125}, "1.13");
    row("f negative tie", "%.2f", {-1.125}, "-1.13");
    row("f zero decimals tie", "%.0f", {2.5}, "3");
    row("f half", "%.0f", {0.5}, "1");
    row("f long double tie", "%.0f", {ld(0.5L)}, "1");
    row("f rounds to zero without sign", "%.2f", {-0.001}, "0.00");
    row("f float", "%.1f", {QVariant::fromValue(0.25f)}, "0.3");
    row("f carry", "%.2f", {9.999}, "10.00");
    row("f infinity", "%.2f", {std::numeric_limits<double>::infinity()}, "INF");
    row("f minus infinity", "%f", {-std::numeric_limits<double>::infinity()}, "-INF");
    row("f nan", "%f", {std::numeric_limits<double>::quiet_NaN()}, "NAN");
    row("f smallest subnormal", "%.3f", {std::numeric_limits<double>::denorm_min()}, "0.000");
    row("n", "%n", {1234567.891}, "1,234,567.89");
    row("n no decimals", "%.0n", {1234567.0}, "1,234,567");
    row("n tie", "%.0n", {999.5}, "1,000");
    row("n small", "%.1n", {-12.25}, "-12.3");
    row("n width", "[%8.0n]", {12345.0}, "[  12,345]");
    row("e default", "%e", {1.5}, "1.50000000000000E+000");
    row("e precision", "%.3e", {-12345.678}, "-1.23E+004");
    row("e one digit", "%.1e", {1.5}, "2E+000");
    row("e negative exponent", "%.2e", {0.00123}, "1.2E-003");
    row("e zero", "%.3e", {0.0}, "0.00E+000");
    row("e carry", "%.2e", {9.96}, "1.0E+001");
    row("g", "%g", {1.5}, "1.5");
    row("g whole", "%g", {100.0}, "100");
    row("g small fixed", "%g", {0.00001}, "0.00001");
    row("g small scientific", "%g", {0.000001}, "1E-006");
    row("g large", "%g", {1e20}, "1E020");
    row("g precision", "%.3g", {1234.5}, "1.23E003");
    row("g zero", "%g", {0.0}, "0");
    row("g rounding", "%.4g", {3.14159}, "3.142");
    row("s char", "%s", {QVariant::fromValue('c')}, "c");
    row("s QChar", "%s", {QChar(0x00DF)}, "ß");
    row("s UTF-8 bytes", "%s", {QByteArray("\xC3\xA9")}, "é");
    row("s width and precision", "[%5.2s]", {QStringLiteral("abc")}, "[   ab]");
    row("s non-BMP", "%.2s|", {QStringLiteral("\U0001F600x")}, "\U0001F600|");
    row("p null", "%p", {QVariant::fromValue(nullptr)}, "0000000000000000");
    row("p", "%p", {QVariant::fromValue(reinterpret_cast<void*>(0x1234abcd))}, "000000001234ABCD");
    row("p width", "[%18p]", {QVariant::fromValue(reinterpret_cast<void*>(1))},
        "[  0000000000000001]");
    row("percent at start and end", "%%%d%%", {1}, "%1%");

    error("d with text", "%d", {QStringLiteral("x")});
    error("d with real", "%d", {1.5});
    error("d with bool", "%d", {true});
    error("d with char", "%d", {QVariant::fromValue('c')});
    error("f with integer", "%f", {1});
    error("n with integer", "%.0n", {qint64(5)});
    error("s with integer", "%s", {5});
    error("p with integer", "%p", {5});
    error("invalid variant", "%s", {QVariant()});
    error("missing argument", "%d %d", {1});
    error("no arguments", "%s", {});
    error("index beyond", "%3:d", {1});
    error("lone percent", "%", {});
    error("percent at end", "abc%", {1});
    error("unknown type", "%q", {1});
    error("width without type", "%5", {1});
    error("minus without type", "%-", {1});
    error("dot without type", "%.", {1});
    error("index without type", "%1:", {1, 2});
    error("minus before index", "%-1:d", {1, 2});
    error("minus after width", "%5-d", {1});
    error("huge width", "%99999999999d", {1});
    error("width above limit", "%65536d", {1});
    error("star with text", "%*d", {QStringLiteral("x"), 1});
    error("star with real", "%.*f", {1.0, 1.0});
    error("star without argument", "%*d", {});
    error("star width above limit", "%*d", {100000, 1});
    error("negative star index", "%*:d", {-1, 1});
    error("non-ASCII digit", "%\u0663d", {1});
}

void TestExtSysUtils::tryFormat()
{
    QFETCH(QString, pattern);
    QFETCH(QVariantList, args);
    QFETCH(QString, expected);
    QCOMPARE(TryFormat(pattern, args, cSettings()), expected);
}

void TestExtSysUtils::separators()
{
    TFormatSettings s = cSettings();
    s.DecimalSeparator = QStringLiteral(",");
    s.ThousandSeparator = QStringLiteral(".");
    QCOMPARE(TryFormat(QStringLiteral("%.2n"), {1234.5}, s), QStringLiteral("1.234,50"));
    QCOMPARE(TryFormat(QStringLiteral("%.1f"), {2.25}, s), QStringLiteral("2,3"));
    QCOMPARE(TryFormat(QStringLiteral("%.2e"), {2.25}, s), QStringLiteral("2,3E+000"));
    s.ThousandSeparator = QString(QChar(0x202F));  // a narrow no-break space, as some locales use
    QCOMPARE(
        TryFormat(QStringLiteral("%.0n"), {1234567.0}, s), QStringLiteral("1\u202F234\u202F567"));
    // Currency follows the locale's symbol and layout.
    s.Locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCOMPARE(TryFormat(QStringLiteral("%m"), {1234.5}, s), QStringLiteral("$1,234.50"));
    QCOMPARE(TryFormat(QStringLiteral("%.0m"), {12.0}, s), QStringLiteral("$12"));
    // The two-argument form uses the system locale's separators.
    const TFormatSettings& system = DefaultFormatSettings();
    QCOMPARE(TryFormat(QStringLiteral("%.1f"), {0.5}),
        QStringLiteral("0") + system.DecimalSeparator + QStringLiteral("5"));
}

void TestExtSysUtils::systemErrorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("file not found")
        << int(ENOENT) << platform::systemErrorText(ENOENT) + QStringLiteral(" (0x00000002)");
    QTest::newRow("disk full") << int(
        ENOSPC) << platform::systemErrorText(ENOSPC) + QStringLiteral(" (0x0000001C)");
    QTest::newRow("unknown code") << 99999 << QStringLiteral("Error code = 0x0001869F");
    QTest::newRow("negative code") << -5 << QStringLiteral("Error code = 0xFFFFFFFB");
}

void TestExtSysUtils::systemErrorText()
{
    QFETCH(int, code);
    QFETCH(QString, expected);
    QCOMPARE(SystemErrorText(code), expected);
}

SORVANE_TEST_MAIN(TestExtSysUtils)
#include "tst_ExtSysUtils.moc"
