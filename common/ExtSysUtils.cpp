/*
 * Formats text from a pattern with "%" specifiers and a list of QVariant arguments, and builds
 * system error messages with it. TryFormat runs a Formatter, which copies literal text, parses
 * each specifier and hands the argument to a converter chosen by the type letter. Real numbers
 * other than currency go through Decimal, an exact digit string, so rounding works on decimal
 * digits and not on binary fractions. A converter that can't use its argument returns nullopt,
 * which ends the whole run, and TryFormat then returns an error text instead of a partial result.
 */
#include "common/ExtSysUtils.h"

#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QByteArray>
#include <QChar>
#include <QMetaType>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

// The settings are built on the first call and kept for the life of the process, so a later change
// of the system locale is not picked up. The reference stays valid for callers to hold.
const TFormatSettings& DefaultFormatSettings()
{
    static const TFormatSettings settings = [] {
        TFormatSettings s;
        s.Locale = QLocale::system();
        s.DecimalSeparator = s.Locale.decimalPoint();
        s.ThousandSeparator = s.Locale.groupSeparator();
        return s;
    }();
    return settings;
}

// Digits are collected lowest first and written out in reverse; the loop runs at least once, so 0
// gives "0". Base must be 2 to 16: the buffer just holds 64 binary digits, and the digit table
// ends at F. MinDigits pads with zeros and never cuts: 255 in base 16 with 4 digits is "00FF".
QString UnsignedDigits(quint64 Value, unsigned Base, int MinDigits)
{
    char buf[64];
    int n = 0;
    do {
        buf[n++] = "0123456789ABCDEF"[Value % Base];
        Value /= Base;
    } while (Value != 0);
    QString out;
    out.reserve(qMax(n, MinDigits));
    for (int i = n; i < MinDigits; ++i)
        out += QLatin1Char('0');
    while (n > 0)
        out += QLatin1Char(buf[--n]);
    return out;
}

namespace {

// Bounds every width, precision and argument index in a pattern, which also keeps the digit sums
// in readNumber within an int.
constexpr int maxNumber = 65535;

// ---- integers ------------------------------------------------------------------------

struct IntArg {
    bool isSigned = true;
    qint64 s = 0;  // the value of a signed type
    quint64 u = 0;  // the value of an unsigned type, or the bit pattern of a signed one
};

// Signed types up to int get a 32-bit pattern, so an int of -1 prints as FFFFFFFF with %x, while a
// qint64 of -1 prints sixteen digits. Other types, bool and the reals among them, are refused
// rather than converted.
std::optional<IntArg> toInt(const QVariant& v)
{
    IntArg a;
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
        a.s = v.toInt();
        a.u = quint32(qint32(a.s));  // the pattern of a 32-bit integer
        return a;
    case QMetaType::Long:
    case QMetaType::LongLong:
        a.s = v.toLongLong();
        a.u = quint64(a.s);
        return a;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        a.isSigned = false;
        a.u = v.toULongLong();
        return a;
    default:
        return std::nullopt;
    }
}

QString formatDecimal(const IntArg& a, int prec)
{
    // Negating as unsigned also works for the lowest qint64, whose positive value no qint64 can
    // hold. The precision counts digits without the sign: -5 with precision 3 is "-005".
    if (a.isSigned && a.s < 0)
        return QLatin1Char('-') + UnsignedDigits(0 - quint64(a.s), 10, prec);
    return UnsignedDigits(a.isSigned ? quint64(a.s) : a.u, 10, prec);
}

// ---- reals ---------------------------------------------------------------------------

// A non-negative value as decimal digits: 0.digits times 10^point, without leading or
// trailing zeros (no digits for zero).
struct Decimal {
    // 123.5 is "1235" with point 3, and 0.0625 is "625" with point -1. Code that changes digits
    // must trim them again, since general takes the number of stored digits as the number to show.
    std::string digits;
    int point = 0;
};

void trimZeros(Decimal& d)
{
    const auto last = d.digits.find_last_not_of('0');
    if (last == std::string::npos) {
        d.digits.clear();
        d.point = 0;
        return;
    }
    d.digits.resize(last + 1);
}

// The exact decimal expansion of a finite non-negative value: a binary fraction of k bits
// has exactly k decimals, and the C library prints exactly as many as asked for.
Decimal exactDecimal(long double x)
{
    // Counts how often the fraction must be doubled until nothing is left: 0.375 goes to 0.75, 0.5
    // and 0, so three decimals show it exactly. An infinity or NaN would never reach 0, so
    // formatReal must sort those out first.
    int fractionBits = 0;
    for (long double f = x - std::floor(x); f != 0; ++fractionBits) {
        f *= 2;
        f -= std::floor(f);
    }
    char small[160];
    std::string text;
    const int len = std::snprintf(small, sizeof small, "%.*Lf", fractionBits, x);
    if (len < 0)
        return {};
    if (len < int(sizeof small)) {
        text.assign(small, len);
    } else {
        // snprintf returned the full length although the text did not fit, so the second call has
        // the exact size, with one more byte for the terminator.
        text.resize(len + 1);
        std::snprintf(text.data(), text.size(), "%.*Lf", fractionBits, x);
        text.resize(len);
    }
    Decimal d;
    const auto dot = text.find('.');
    d.point = int(dot == std::string::npos ? text.size() : dot);
    if (dot != std::string::npos)
        text.erase(dot, 1);
    const auto lead = text.find_first_not_of('0');
    if (lead == std::string::npos)
        return {};
    d.digits = text.substr(lead);
    // Each leading zero removed moves the point: "0.0625" has point 1 and digits "00625", and
    // dropping two zeros leaves "625" with point -1.
    d.point -= int(lead);
    trimZeros(d);
    return d;
}

// Keeps Keep digits, rounding halves away from zero; the digits are exact, so a 5 at the
// cut is either an exact half or more than that.
void roundDigits(Decimal& d, int keep)
{
    if (keep >= int(d.digits.size()))
        return;
    // A negative count means the value is below a tenth of the last place shown, so it rounds to
    // zero.
    if (keep < 0) {
        d = {};
        return;
    }
    const bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) {
        // The carry runs left through the nines. Keeping 2 digits of 9.96 turns "99" into "00",
        // then a new leading 1 gives "100" and moves the point to 2, which is 10. With no digits
        // kept, 0.6 takes the same path and becomes 1.
        int i = keep - 1;
        while (i >= 0 && d.digits[i] == '9')
            d.digits[i--] = '0';
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.point;
        } else {
            ++d.digits[i];
        }
    }
    trimZeros(d);
}

// Any place outside the stored digits is a zero. This brings back the trimmed trailing zeros and,
// through negative indexes, the zeros between the point and the first digit of a small value.
char digitAt(const Decimal& d, int index)
{
    return index >= 0 && index < int(d.digits.size()) ? d.digits[index] : '0';
}

QString integerPart(const Decimal& d, const QString& groupSeparator)
{
    if (d.point <= 0)
        return QStringLiteral("0");
    QString out;
    out.reserve(d.point + d.point / 3 * groupSeparator.size());
    for (int i = 0; i < d.point; ++i) {
        // Separators go where a multiple of three digits is still to come: 1234567 gets them
        // before the 2 and the 5.
        if (i > 0 && (d.point - i) % 3 == 0)
            out += groupSeparator;
        out += QLatin1Char(digitAt(d, i));
    }
    return out;
}

QString fixed(const Decimal& value, int decimals, const TFormatSettings& settings, bool grouped)
{
    Decimal d = value;
    // The digits to keep are those before the point plus the decimals; for 0.0625 with 2 decimals
    // that is -1 + 2 = 1, giving 0.06. Rounding may move d.point, so everything after this reads d
    // and not value.
    roundDigits(d, d.point + decimals);
    QString out = integerPart(d, grouped ? settings.ThousandSeparator : QString());
    if (decimals > 0) {
        out += settings.DecimalSeparator;
        for (int i = 0; i < decimals; ++i)
            out += QLatin1Char(digitAt(d, d.point + i));
    }
    return out;
}

void appendExponent(QString& out, int exponent, bool plusSign)
{
    out += QLatin1Char('E');
    if (exponent < 0)
        out += QLatin1Char('-');
    else if (plusSign)
        out += QLatin1Char('+');
    out += UnsignedDigits(quint64(exponent < 0 ? -qint64(exponent) : exponent), 10, 3);
}

// Digits counts all digits of the mantissa, the one before the separator included: 1234.5 with 3
// digits is 1.23E+003. Zero has no stored digits and gets the exponent 0.
QString scientific(const Decimal& value, int digits, const TFormatSettings& settings)
{
    Decimal d = value;
    roundDigits(d, digits);
    const int exponent = d.digits.empty() ? 0 : d.point - 1;
    QString out(QLatin1Char(digitAt(d, 0)));
    if (digits > 1) {
        out += settings.DecimalSeparator;
        for (int i = 1; i < digits; ++i)
            out += QLatin1Char(digitAt(d, i));
    }
    appendExponent(out, exponent, true);
    return out;
}

// Fixed when the integer digits fit in Digits and the value is at least 0.00001, else
// scientific; no trailing zeros, no "+" before a positive exponent.
QString general(const Decimal& value, int digits, const TFormatSettings& settings)
{
    // Rounding comes before the choice of form because it can add an integer digit: 999.5 with 3
    // digits becomes 1000, which no longer fits and is written as 1E003.
    Decimal d = value;
    roundDigits(d, digits);
    if (d.digits.empty())
        return QStringLiteral("0");
    const int size = int(d.digits.size());
    QString out;
    if (d.point <= digits && d.point >= -4) {
        out = integerPart(d, QString());
        if (size > d.point) {
            out += settings.DecimalSeparator;
            for (int i = d.point; i < size; ++i)
                out += QLatin1Char(digitAt(d, i));
        }
        return out;
    }
    out = QLatin1Char(d.digits[0]);
    if (size > 1) {
        out += settings.DecimalSeparator;
        out += QLatin1String(d.digits.data() + 1, size - 1);
    }
    appendExponent(out, d.point - 1, false);
    return out;
}

// Integers are not converted, so an integer argument for a real type such as %f fails the whole
// format.
std::optional<long double> toReal(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Double:
        return *static_cast<const double*>(v.constData());
    case QMetaType::Float:
        return *static_cast<const float*>(v.constData());
    default:
        if (v.metaType() == QMetaType::fromType<long double>())
            return *static_cast<const long double*>(v.constData());
        return std::nullopt;
    }
}

std::optional<QString> formatReal(
    const QVariant& arg, char type, int prec, const TFormatSettings& settings)
{
    const auto real = toReal(arg);
    if (!real)
        return std::nullopt;
    const long double x = *real;
    if (std::isnan(x))
        return QStringLiteral("NAN");
    if (std::isinf(x))
        return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Currency is left to the locale, which places the symbol and sign itself; the value is
    // narrowed to double for it, and a precision of -1 means the locale's own number of decimals.
    if (type == 'M') {
        return settings.Locale.toCurrencyString(double(x), settings.Locale.currencySymbol(), prec);
    }
    // The digits are made from the absolute value; the sign is added at the end, when it is known
    // whether anything but zeros is shown.
    const Decimal d = exactDecimal(std::fabs(x));
    QString text;
    switch (type) {
    case 'E':
        text = scientific(d, prec < 0 ? 15 : qMax(prec, 1), settings);
        break;
    case 'F':
        text = fixed(d, prec < 0 ? 2 : prec, settings, false);
        break;
    case 'N':
        text = fixed(d, prec < 0 ? 2 : prec, settings, true);
        break;
    default:  // 'G'
        text = general(d, prec < 0 ? 15 : qMax(prec, 1), settings);
        break;
    }
    // A value that rounds to zero shows no minus sign.
    bool zero = true;
    for (const QChar c : text)
        if (c.isDigit() && c != QLatin1Char('0')) {
            zero = false;
            break;
        }
    if (std::signbit(x) && !zero)
        text.prepend(QLatin1Char('-'));
    return text;
}

// ---- texts and pointers --------------------------------------------------------------

std::optional<QString> toText(const QVariant& v)
{
    // Bytes are read as UTF-8, a single char as Latin-1. Numbers are refused, so %s does not print
    // an integer.
    switch (v.metaType().id()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QChar:
        return QString(v.toChar());
    case QMetaType::Char:
        return QString(QChar(QLatin1Char(*static_cast<const char*>(v.constData()))));
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return std::nullopt;
    }
}

std::optional<quintptr> toPointer(const QVariant& v)
{
    // A null pointer literal has a metatype of its own without the pointer flag, so it is handled
    // before the flag test.
    if (v.metaType().id() == QMetaType::Nullptr)
        return quintptr(0);
    if (!v.isValid() || !(v.metaType().flags() & QMetaType::IsPointer))
        return std::nullopt;
    return reinterpret_cast<quintptr>(*static_cast<void* const*>(v.constData()));
}

// ---- the engine ----------------------------------------------------------------------

class Formatter {
public:
    // Only references are kept, so the pattern, arguments and settings must outlive the object. It
    // serves one run, since m_pos and m_argIndex are not set back.
    Formatter(const QString& pattern, const QVariantList& args, const TFormatSettings& settings)
        : m_pattern(pattern), m_args(args), m_settings(settings)
    {
    }

    std::optional<QString> run();

private:
    // Past the end this gives a null character, which matches none of the characters the parser
    // looks for, so the tests in run and readNumber need no bounds check.
    QChar peek() const { return m_pos < m_pattern.size() ? m_pattern[m_pos] : QChar(); }
    bool readNumber(int& value, bool& present);
    std::optional<QString> convert(QChar type, int prec);

    const QString& m_pattern;
    const QVariantList& m_args;
    const TFormatSettings& m_settings;
    qsizetype m_pos = 0;
    // The next argument to use. Conversions and "*" both advance it, and an index such as "2:"
    // sets it for this specifier and those after it.
    qsizetype m_argIndex = 0;
};

// Reads digits or "*" (the next argument, an integer). Present tells whether there was one.
bool Formatter::readNumber(int& value, bool& present)
{
    present = false;
    value = 0;
    if (peek() == QLatin1Char('*')) {
        ++m_pos;
        if (m_argIndex >= m_args.size())
            return false;
        const auto a = toInt(m_args[m_argIndex++]);
        if (!a)
            return false;
        // An unsigned value is capped just above the limit before the cast; a huge one would
        // otherwise turn negative and could pass the range check.
        const qint64 v = a->isSigned ? a->s : qint64(qMin(a->u, quint64(maxNumber) + 1));
        if (v > maxNumber || v < -maxNumber)
            return false;
        value = int(v);
        present = true;
        return true;
    }
    while (peek().unicode() >= '0' && peek().unicode() <= '9') {
        value = value * 10 + (peek().unicode() - '0');
        if (value > maxNumber)
            return false;
        ++m_pos;
        present = true;
    }
    return true;
}

std::optional<QString> Formatter::run()
{
    QString out;
    out.reserve(m_pattern.size() + 16);
    const qsizetype size = m_pattern.size();
    while (m_pos < size) {
        const qsizetype percent = m_pattern.indexOf(QLatin1Char('%'), m_pos);
        if (percent < 0) {
            out += QStringView(m_pattern).mid(m_pos);
            break;
        }
        out += QStringView(m_pattern).mid(m_pos, percent - m_pos);
        m_pos = percent + 1;
        if (peek() == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++m_pos;
            continue;
        }
        // A leading number may be an argument index or a width, and only a following ":" decides.
        // In "%1:-5d" the 1 selects the second argument, then "-" and 5 give a left-aligned width;
        // in "%5d" the 5 is the width already.
        int number = 0;
        bool present = false;
        if (!readNumber(number, present))
            return std::nullopt;
        if (present && peek() == QLatin1Char(':')) {
            if (number < 0)
                return std::nullopt;
            m_argIndex = number;
            ++m_pos;
            present = false;
        }
        bool left = false;
        int width = number;
        if (!present) {
            if (peek() == QLatin1Char('-')) {
                left = true;
                ++m_pos;
            }
            if (!readNumber(width, present))
                return std::nullopt;
        }
        // Only a "*" argument can give a negative width here; it means left-aligned, as "-" does.
        if (width < 0) {
            left = true;
            width = -width;
        }
        int prec = -1;
        if (peek() == QLatin1Char('.')) {
            ++m_pos;
            // A "." without digits gives precision 0, while a negative one from "*" counts as not
            // given, so the type's default applies.
            if (!readNumber(prec, present))
                return std::nullopt;
            if (prec < 0)
                prec = -1;
        }
        // Type letters work in either case, but this also means %x and %X both print upper-case
        // digits. A null character here is a pattern that ends inside a specifier.
        const QChar type = peek().toUpper();
        if (type.isNull())
            return std::nullopt;
        ++m_pos;
        auto text = convert(type, prec);
        if (!text)
            return std::nullopt;
        // The width is a minimum: longer text is not cut.
        if (text->size() < width) {
            const QString blanks(width - text->size(), QLatin1Char(' '));
            if (left)
                *text += blanks;
            else
                text->prepend(blanks);
        }
        out += *text;
    }
    return out;
}

// Takes the next argument and moves on. An index beyond the list is not refused where it is parsed
// but by the check here.
std::optional<QString> Formatter::convert(QChar type, int prec)
{
    if (m_argIndex >= m_args.size())
        return std::nullopt;
    const QVariant& arg = m_args[m_argIndex++];
    switch (type.unicode()) {
    case 'D':
    case 'U':
    case 'X': {
        auto a = toInt(arg);
        if (!a)
            return std::nullopt;
        if (type == QLatin1Char('D'))
            return formatDecimal(*a, prec);
        QString out;
        out += UnsignedDigits(a->u, type == QLatin1Char('U') ? 10 : 16, prec);
        return out;
    }
    case 'E':
    case 'F':
    case 'G':
    case 'N':
    case 'M':
        return formatReal(arg, char(type.unicode()), prec, m_settings);
    case 'S': {
        auto text = toText(arg);
        // For text the precision is a maximum length in QChar units.
        if (text && prec >= 0 && text->size() > prec)
            text->truncate(prec);
        return text;
    }
    case 'P': {
        const auto p = toPointer(arg);
        if (!p)
            return std::nullopt;
        QString out;
        // The address is filled with zeros to the full pointer size, 16 digits where pointers have
        // 8 bytes.
        out += UnsignedDigits(*p, 16, int(sizeof(void*) * 2));
        return out;
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

QString TryFormat(const QString& Pattern, const QVariantList& Args, const TFormatSettings& Settings)
{
    Formatter formatter(Pattern, Args, Settings);
    if (auto result = formatter.run())
        return *result;
    return Tr("Format error: ") + Pattern;
}

QString TryFormat(const QString& Pattern, const QVariantList& Args)
{
    return TryFormat(Pattern, Args, DefaultFormatSettings());
}

QString SystemErrorText(int Code)
{
    const QVariantList code {Code};
    const QString text = platform::systemErrorText(Code);
    // For a code it has no text for, the C library answers "Unknown error <n>" in the
    // language of the messages; -1 is no error code on any system.
    QString unknown = platform::systemErrorText(-1);
    // Cutting "-1" leaves the bare wording, to which the real code is added for the comparison. If
    // 9999 has no text, "Unknown error 9999" matches and the result is "Error code = 0x0000270F";
    // a known code gets its number in brackets after the text.
    if (unknown.endsWith(QLatin1String("-1")))
        unknown.chop(2);
    if (text.isEmpty() || text == unknown + QString::number(Code))
        return Tr("Error code") + TryFormat(QStringLiteral(" = 0x%.8x"), code);
    return text + TryFormat(QStringLiteral(" (0x%.8x)"), code);
}
