/*
 * Formats integers and byte counts as padded or grouped text and parses numbers in bases 10, 16, 8
 * and 2. The integer parsers take off sign and prefix themselves and hand the digits to
 * accumulate, which does the range check for them; the Try functions leave 0 on failure, and the
 * throwing ones wrap them. The signed decimal formatters work on the unsigned magnitude, so the
 * smallest Int64 needs no case of its own. Byte sizes are rounded in 128-bit integers for display,
 * but read through floating point.
 */
#include "common/NumberUtils.h"

#include "common/ExtSysUtils.h"
#include "platform/Translation.h"

#include <QLocale>

#include <cmath>
#include <limits>

EConvertError::EConvertError(const QString& Message) : ESvException(Message) { }

namespace {

// The magnitude of Value without overflow, also for the smallest Int64.
quint64 magnitude(qint64 value)
{
    // Negating the smallest Int64 as a signed number would overflow; the unsigned subtraction
    // wraps modulo 2^64 and gives 2^63.
    return value < 0 ? 0 - quint64(value) : quint64(value);
}

// Knows digits up to 15 whatever the base, so the caller must still compare the result with its
// base. -1 marks any other character.
int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Digits of Base into Value; False on a bad digit or outside the signed 64-bit range.
bool accumulate(QStringView digits, unsigned base, bool negative, qint64& value)
{
    // The negative side reaches one further: 2^63 is allowed after a minus sign, 2^63 - 1 without
    // one.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    quint64 acc = 0;
    for (const QChar c : digits) {
        const int d = digitValue(c);
        if (d < 0 || unsigned(d) >= base)
            return false;
        // Tested before multiplying, so acc never wraps. In base 10 without a sign, acc =
        // 922337203685477580 accepts a 7 as next digit, but for an 8 the quotient is
        // 922337203685477579 and the text is refused.
        if (acc > (limit - unsigned(d)) / base)
            return false;
        acc = acc * base + unsigned(d);
    }
    // Written on success alone, so a caller's preset 0 survives a failure. The unsigned negation
    // also turns 2^63 into the smallest Int64.
    value = negative ? qint64(0 - acc) : qint64(acc);
    return true;
}

QString withoutBlanks(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s)
        if (c != QLatin1Char(' '))
            out += c;
    return out;
}

// Octal and binary: "-", one prefix character, blanks ignored; no digits is 0.
bool tryPrefixed(const QString& s, QChar prefix, unsigned base, qint64& value)
{
    value = 0;
    if (s.isEmpty())
        return false;
    QStringView rest(s);
    // Sign and prefix are looked for at the very start, before blanks are dropped: octal "-%1 7"
    // gives -15, while in " -17" the minus sign counts as a bad digit.
    const bool negative = rest.startsWith(QLatin1Char('-'));
    if (negative)
        rest = rest.mid(1);
    if (rest.startsWith(prefix))
        rest = rest.mid(1);
    qint64 result = 0;
    if (!accumulate(withoutBlanks(rest), base, negative, result))
        return false;
    value = result;
    return true;
}

}  // namespace

QString PadLeftChar(const QString& S, QChar Ch, int Len)
{
    if (S.size() >= Len)
        return S;
    return QString(Len - S.size(), Ch) + S;
}

QString ZeroPadInt(int Digits, qint64 Value)
{
    // The zeros are filled in before the sign is added, so Digits does not count the sign.
    QString digits = UnsignedDigits(magnitude(Value), 10, Digits);
    if (Value < 0)
        digits.prepend(QLatin1Char('-'));
    return digits;
}

QString IntToStrWidth(int Width, qint64 Value)
{
    if (Width >= 0)
        return PadLeftChar(ZeroPadInt(0, Value), QLatin1Char(' '), Width);
    const QString digits = UnsignedDigits(magnitude(Value), 10, 0);
    const QString& separator = DefaultFormatSettings().ThousandSeparator;
    QString text;
    if (Value < 0)
        text += QLatin1Char('-');
    // A separator goes in wherever the number of digits still to come is a multiple of three. For
    // 1234567 that is before the 2 (six left) and before the 5 (three left); i > 0 keeps one from
    // standing in front.
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += separator;
        text += digits[i];
    }
    // Widened first, because negating the smallest int would overflow. Sign and separators count
    // towards the width.
    const qint64 width = -qint64(Width);
    if (text.size() < width)
        text.prepend(QString(width - text.size(), QLatin1Char(' ')));
    return text;
}

QString InsertGroupChars(const QString& S, int Group, QChar Ch)
{
    if (Group <= 0 || S.size() <= Group)
        return S;
    QString out;
    out.reserve(S.size() + S.size() / Group);
    for (qsizetype i = 0; i < S.size(); ++i) {
        // Counted from the right, so the short group comes first: "12345" with Group 2 becomes "1
        // 23 45".
        if (i > 0 && (S.size() - i) % Group == 0)
            out += Ch;
        out += S[i];
    }
    return out;
}

QString HexGrouped(quint32 Value, int Digits, int Group)
{
    return InsertGroupChars(UnsignedDigits(Value, 16, Digits), Group, QLatin1Char(' '));
}

QString DecGrouped(int Digits, int Group, bool ZeroFill, qint64 Value)
{
    // The grouping runs after the padding, so fill zeros, fill blanks and the sign take up places
    // in the groups, and the result can be longer than Digits.
    return InsertGroupChars(ZeroFill ? ZeroPadInt(Digits, Value) : IntToStrWidth(Digits, Value),
        Group, QLatin1Char(' '));
}

QString OctGrouped(quint32 Value, int Digits, int Group)
{
    return InsertGroupChars(UnsignedDigits(Value, 8, Digits), Group, QLatin1Char(' '));
}

QString BinGrouped(quint32 Value, int Digits, int Group)
{
    return InsertGroupChars(UnsignedDigits(Value, 2, Digits), Group, QLatin1Char(' '));
}

bool TryStrToInt64(const QString& S, qint64& Value)
{
    Value = 0;
    QStringView rest(S);
    // Blanks are skipped here and nowhere else: one after the sign, between digits or at the end
    // fails as a bad digit.
    while (rest.startsWith(QLatin1Char(' ')))
        rest = rest.mid(1);
    bool negative = false;
    if (rest.startsWith(QLatin1Char('-')) || rest.startsWith(QLatin1Char('+'))) {
        negative = rest.front() == QLatin1Char('-');
        rest = rest.mid(1);
    }
    unsigned base = 10;
    if (rest.startsWith(QLatin1Char('$'))) {
        base = 16;
        rest = rest.mid(1);
    } else if (rest.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        rest = rest.mid(2);
    }
    // Catches a sign or prefix with nothing after it, which accumulate would take as 0.
    if (rest.isEmpty())
        return false;
    return accumulate(rest, base, negative, Value);
}

bool TryHexToInt64(const QString& S, qint64& Value)
{
    Value = 0;
    if (S.isEmpty())
        return false;
    QStringView rest(S);
    const bool negative = rest.startsWith(QLatin1Char('-'));
    if (negative)
        rest = rest.mid(1);
    if (rest.startsWith(QLatin1Char('$')))
        rest = rest.mid(1);
    const QString digits = withoutBlanks(rest);
    // Unlike octal and binary, a hexadecimal text with no digits, such as "$" or "-", is refused.
    if (digits.isEmpty())
        return false;
    qint64 result = 0;
    if (!accumulate(digits, 16, negative, result))
        return false;
    Value = result;
    return true;
}

bool TryOctToInt64(const QString& S, qint64& Value)
{
    return tryPrefixed(S, QLatin1Char('%'), 8, Value);
}

bool TryBinToInt64(const QString& S, qint64& Value)
{
    return tryPrefixed(S, QLatin1Char('!'), 2, Value);
}

qint64 HexToInt64(const QString& S)
{
    qint64 value = 0;
    if (!TryHexToInt64(S, value))
        throw EConvertError(TryFormat(Tr("%s is not a valid hex value"), {S}));
    return value;
}

qint64 OctToInt64(const QString& S)
{
    qint64 value = 0;
    if (!TryOctToInt64(S, value))
        throw EConvertError(TryFormat(Tr("%s is not a valid octal value"), {S}));
    return value;
}

qint64 BinToInt64(const QString& S)
{
    qint64 value = 0;
    if (!TryBinToInt64(S, value))
        throw EConvertError(TryFormat(Tr("%s is not a valid binary value"), {S}));
    return value;
}

bool IsNearlyWhole(int Decimals, long double X)
{
    if (Decimals < 1)
        return true;
    if (Decimals > 2)
        return false;
    // Measured from the truncated value, so just below a whole number does not count: with two
    // decimals 2.005 is nearly whole, 1.995 is not.
    const long double distance = std::fabs(X - std::trunc(X));
    return distance < (Decimals == 1 ? 0.1L : 0.01L);
}

namespace {

using Wide = unsigned __int128;

// Value / divisor with Decimals decimals, rounded exactly, halves away from zero; the result
// is in units of 10^-Decimals.
quint64 scaledRound(quint64 value, quint64 divisor, int decimals)
{
    // 128 bits, because a large byte count times 100 does not fit in 64.
    Wide n = value;
    for (int i = 0; i < decimals; ++i)
        n *= 10;
    Wide q = n / divisor;
    // Comparing twice the remainder with the divisor keeps the rounding exact. For 1152 / 1024
    // with two decimals, 115200 leaves q = 112 and remainder 512; 1024 >= 1024 rounds up to 113,
    // shown as 1.13.
    if ((n % divisor) * 2 >= divisor)
        ++q;
    return quint64(q);
}

quint64 power10(int decimals)
{
    quint64 p = 1;
    for (int i = 0; i < decimals; ++i)
        p *= 10;
    return p;
}

// Two decimals below 10, one below 100, none from 100 on; a scaled value counts in units
// of 10^-Decimals.
int decimalsFor(Wide scaled, int decimals)
{
    // With two decimals one is 100, so 999 (9.99) keeps two decimals, 1000 (10.00) gets one and
    // 10000 (100.00) none.
    const Wide one = power10(decimals);
    return scaled < 10 * one ? 2 : scaled < 100 * one ? 1 : 0;
}

}  // namespace

QString FormatByteSize(
    qint64 Value, bool DecimalUnits, bool DropZeroDecimals, QChar DecimalSeparator)
{
    static const char* const binaryUnits[] = {"KiB", "MiB", "GiB"};
    static const char* const decimalUnits[] = {"kB", "MB", "GB"};
    const quint64 step = DecimalUnits ? 1000 : 1024;
    // Negative counts and those below one step are shown as whole bytes, so the loop below starts
    // with at least one full unit.
    if (Value < 0 || quint64(Value) < step)
        return QString::number(Value) + QStringLiteral(" B");

    const quint64 bytes = quint64(Value);
    int unit = 0;
    quint64 divisor = step;
    int decimals = 2;
    quint64 scaled = 0;
    // Each pass tries one unit and moves up if the rounded value fills the next. 1048575 bytes
    // give 1024 KiB without decimals, which reaches the step; the second pass divides by 1048576
    // and gets 100 hundredths, "1.00 MiB". The third unit is the last and leaves the loop at once.
    for (;;) {
        const bool giga = unit == 2;
        decimals = giga ? 2 : decimalsFor(Wide(bytes) * 100 / divisor, 2);
        const long double x = static_cast<long double>(bytes) / divisor;
        if (DropZeroDecimals && IsNearlyWhole(decimals, x))
            decimals = 0;
        scaled = scaledRound(bytes, divisor, decimals);
        // Rounding may reach the next unit (1023.6 KiB) or the next width (9.996 KiB).
        if (!giga && scaled >= step * power10(decimals)) {
            ++unit;
            divisor *= step;
            continue;
        }
        if (!giga) {
            // 10236 bytes are 9.996 KiB: two decimals round to 1000 hundredths, which is ten, so
            // one decimal is due and the text becomes "10.0 KiB". qMin keeps decimals that were
            // already dropped from coming back.
            const int fewer = qMin(decimals, decimalsFor(scaled, decimals));
            if (fewer < decimals) {
                decimals = fewer;
                // Rounded again from the byte count, not from the rounded value, so that no error
                // from rounding twice creeps in.
                scaled = scaledRound(bytes, divisor, decimals);
            }
        }
        break;
    }
    // Decimals that show as zeros (1.999 KiB as 2.00) are dropped as well.
    if (DropZeroDecimals && decimals > 0 && scaled % power10(decimals) == 0) {
        scaled /= power10(decimals);
        decimals = 0;
    }

    QString text = QString::number(scaled / power10(decimals));
    if (decimals > 0) {
        text += DecimalSeparator.isNull() ? DefaultFormatSettings().DecimalSeparator
                                          : QString(DecimalSeparator);
        // Zero-filled to the number of decimals: 1075 bytes give 105 hundredths, and the remainder
        // 5 must show as "05" in "1.05 KiB".
        text += UnsignedDigits(scaled % power10(decimals), 10, decimals);
    }
    text += QLatin1Char(' ');
    text += QLatin1String((DecimalUnits ? decimalUnits : binaryUnits)[unit]);
    return text;
}

bool TryTextToByteSize(const QString& Text, qint64& Size, QChar DecimalSeparator)
{
    Size = 0;
    QChar separator = DecimalSeparator;
    if (separator.isNull()) {
        const QString point = QLocale().decimalPoint();
        // A locale whose decimal point is not exactly one character falls back to the period.
        separator = point.size() == 1 ? point.at(0) : QLatin1Char('.');
    }
    QString text = Text.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("0");
    // The suffix is taken off from the end: first "B", then "i", which switches the step to 1024,
    // and last the unit letter. "i" without a unit letter changes nothing, as the multiplier stays
    // 1.
    long double step = 1000;
    if (text.endsWith(QLatin1Char('B'), Qt::CaseInsensitive))
        text.chop(1);
    if (text.endsWith(QLatin1Char('I'), Qt::CaseInsensitive)) {
        text.chop(1);
        step = 1024;
    }
    text = text.trimmed();
    // An empty text was replaced by "0" above, so this refuses a suffix standing alone, such as
    // "B".
    if (text.isEmpty())
        return false;
    const QChar unit = text.back().toUpper();
    if (unit < QLatin1Char('0'))
        return false;
    long double multiplier = 1;
    if (unit.isLetter()) {
        const qsizetype power = QStringLiteral("KMGT").indexOf(unit);
        if (power < 0)
            return false;
        // The letter's place gives the power: K multiplies once, M twice. "12.5 MiB" is 12.5 *
        // 1024 * 1024 = 13107200.
        for (qsizetype i = 0; i <= power; ++i)
            multiplier *= step;
        text.chop(1);
        text = text.trimmed();
    }
    // The number alone: digits with at most one separator and an exponent, no sign, no
    // group separators. A period is no separator where another one is chosen.
    if (separator != QLatin1Char('.')) {
        // Must come before the replacement: with a comma as separator, "1.500" would otherwise be
        // read as one and a half.
        if (text.contains(QLatin1Char('.')))
            return false;
        text.replace(separator, QLatin1Char('.'));
    }
    // Requiring a digit or separator in front keeps out signs and words such as "inf" that a
    // conversion might accept.
    if (text.isEmpty() || !(text.front().isDigit() || text.front() == QLatin1Char('.')))
        return false;
    // The C locale expects the period put in above, whatever the user's locale; the option makes
    // "1,000" fail instead of reading it as 1000.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(text, &ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return false;
    const long double bytes = std::roundl(static_cast<long double>(value) * multiplier);
    // 2^63 is exact in a long double; anything from there on does not fit.
    if (!(bytes < 9223372036854775808.0L))
        return false;
    Size = static_cast<qint64>(bytes);
    return true;
}
