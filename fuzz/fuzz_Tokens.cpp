// fuzz-sources: common/StringUtils.cpp common/ExtSysUtils.cpp common/NumberUtils.cpp common/MathUtils.cpp platform/SystemError.cpp common/SvException.cpp
// fuzz-packages:
//
// The token readers and the format engine on arbitrary text: option lines and translated
// patterns come from files. Every reader must end, make progress on each call and never
// read outside the text; what QuoteIfContains quotes must read back whole.

#include "common/ExtSysUtils.h"
#include "common/NumberUtils.h"
#include "common/StringUtils.h"

#include <QVariantList>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

// The fuzzed modules use no catalogue: texts stay as they are.
namespace platform {
QString translate(const char* msgId)
{
    return QString::fromUtf8(msgId);
}
}  // namespace platform

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

const QVariantList& formatArgs()
{
    static const QVariantList args {
        42,
        -7,
        QVariant::fromValue<qint64>(std::numeric_limits<qint64>::min()),
        QVariant::fromValue<quint64>(std::numeric_limits<quint64>::max()),
        3.14159,
        -0.0,
        1e308,
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::quiet_NaN(),
        QVariant::fromValue(static_cast<long double>(1e-4000L)),
        QVariant::fromValue(std::numeric_limits<long double>::max()),
        QStringLiteral("text"),
        QChar(0x00DF),
        QVariant::fromValue('c'),
        QByteArray("\xC3\xA9"),
        QVariant::fromValue(nullptr),
        true,
        QVariant(),
        2,
        65535,
    };
    return args;
}

void fuzzTokens(const QString& text, QChar sep, QChar quote)
{
    QString s = text;
    while (!s.isEmpty()) {
        const qsizetype before = s.size();
        const QString token = CutQuotedToken(s, sep, quote);
        check(s.size() < before && token.size() <= before);
    }
    s = text;
    while (!s.isEmpty()) {
        const qsizetype before = s.size();
        CutToken(s, QString(sep));
        check(s.size() < before);
    }
    s = text;
    bool err = false;
    while (!s.isEmpty()) {
        const qsizetype before = s.size();
        ReadNextIntSet(s, QString(sep) + quote, err, -1);
        check(s.size() < before);
    }
    qsizetype position = 1;
    for (;;) {
        const qsizetype before = position;
        const QString item = NextDelimited(text, sep, position);
        if (item.isEmpty()) {
            check(position == before);
            break;
        }
        check(position > before && position <= text.size() + 1 && item.size() >= 2);
    }
    QString lines;
    int count = 0;
    SplitToLines(text, sep, quote, lines, count);
    check(count >= 0);

    // What is quoted reads back whole, whatever it holds.
    if (!text.isEmpty()) {
        QString line = QuoteIfContains(text, QString()) + QStringLiteral(",rest");
        check(CutQuotedToken(line, QLatin1Char(','), QLatin1Char('"')) == text);
        check(line == QStringLiteral("rest"));
    }

    const qsizetype at = TextPos(QString(sep), text);
    check(at >= 0 && at <= text.size());
    check(TextPosFrom(text.left(3), text, text.size() / 2) <= text.size());
}

void fuzzNumbers(const QString& text, const uint8_t* data, size_t size)
{
    qint64 value = 0;
    TryStrToInt64(text, value);
    TryHexToInt64(text, value);
    TryOctToInt64(text, value);
    TryBinToInt64(text, value);
    try {
        HexToInt64(text);
    } catch (const EConvertError&) {
    }

    qint64 raw = 0;
    std::memcpy(&raw, data, qMin(size, sizeof raw));
    qint64 back = 0;
    check(TryStrToInt64(QString::number(raw), back) && back == raw);
    check(TryHexToInt64(QString::number(raw, 16), back) && back == raw);
    FormatByteSize(raw, raw & 1, raw & 2, QChar());
    InsertGroupChars(text, int(raw % 5), QLatin1Char(' '));
    HexGrouped(quint32(raw), int(raw % 12), int((raw >> 8) % 6));
    BinGrouped(quint32(raw), int(raw % 40), int((raw >> 8) % 6));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const char separators[] = {',', ';', ' ', '"', '%', '\'', '|', '\t'};
    const QChar sep = QLatin1Char(separators[data[0] & 7]);
    const QChar quote = QLatin1Char(separators[(data[0] >> 3) & 7]);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), size - 1);

    fuzzTokens(text, sep, quote);
    fuzzNumbers(text, data + 1, size - 1);

    // The text as a pattern, over arguments of every kind, from a fuzzed first index.
    const QVariantList& args = formatArgs();
    const qsizetype first = data[0] % args.size();
    TryFormat(text, args.mid(first));
    FormatCount(QString(), QStringLiteral("one"), text, data[0] & 1, qint64(data[0]) * 1000);
    return 0;
}
