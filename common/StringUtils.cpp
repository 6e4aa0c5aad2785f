/*
 * Text routines for option words, tokens cut from a line, counted messages and one-line lists. The
 * token routines that take their text by reference shorten it from the front, so a caller can loop
 * until it is empty. CutQuotedToken falls back on CutToken for unquoted items, and SplitToLines is
 * such a loop over it. Positions count from 1 at the interface and are turned into QString's
 * indexes from 0 inside. The list routines form a pair: what JoinDelimitedText puts in quotes is
 * what SplitDelimitedText would otherwise split.
 */
#include "common/StringUtils.h"

#include "common/ExtSysUtils.h"
#include "common/NumberUtils.h"

#include <algorithm>

bool IsAbbrevOf(const QString& Text, const QString& Keyword)
{
    // QString::toLower does not depend on the locale (no Turkish dotless i).
    return Text.size() <= Keyword.size() && Keyword.startsWith(Text.toLower());
}

bool CutOptionName(QString& Text, const QString& Keyword)
{
    const qsizetype colon = Text.indexOf(QLatin1Char(':'));
    if (colon < 0 || !IsAbbrevOf(Text.left(colon), Keyword))
        return false;
    // Only the first colon counts: "i:a:b" with the keyword "ini" leaves "a:b".
    Text = Text.mid(colon + 1);
    return true;
}

std::optional<QString> OptionText(const QString& Arg, const QStringList& Keywords)
{
    if (Arg.startsWith(QLatin1Char('-')))
        return Arg.mid(1);
    if (!Arg.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QString text = Arg.mid(1);
    // For "/home/x" the word is "home/x", whose slash fails the letters test, so the path stays
    // positional; "/ini:/a/b" has the word "ini" and passes with its value.
    const QString word = text.section(QLatin1Char(':'), 0, 0);
    if (word.isEmpty())
        return std::nullopt;
    for (const QChar c : word)
        if (!c.isLetter())
            return std::nullopt;
    for (const QString& keyword : Keywords)
        if (IsAbbrevOf(word, keyword))
            return text;
    return std::nullopt;
}

namespace {

bool isBlankOrControl(QChar c)
{
    return c.unicode() <= ' ';
}

QString trimLeftControls(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && isBlankOrControl(s[i]))
        ++i;
    return s.mid(i);
}

QString trimRightControls(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && isBlankOrControl(s[n - 1]))
        --n;
    return s.left(n);
}

// Removes the quotes of an item that starts with Quote: a quoted stretch gives its text with
// doubled quotes made single; text outside quotes stays; an unclosed quote runs to the end.
QString dequoted(const QString& item, QChar quote)
{
    QString out;
    out.reserve(item.size());
    bool inside = false;
    for (qsizetype i = 0; i < item.size(); ++i) {
        const QChar c = item[i];
        if (c != quote) {
            out += c;
        } else if (inside && i + 1 < item.size() && item[i + 1] == quote) {
            // Two quotes make one only inside a stretch, and the second is skipped because it
            // would otherwise close the stretch: "a""b" gives a"b.
            out += quote;
            ++i;
        } else {
            inside = !inside;
        }
    }
    return out;
}

}  // namespace

qsizetype TextPos(const QString& Sub, const QString& S)
{
    return TextPosFrom(Sub, S, 1);
}

qsizetype TextPosFrom(const QString& Sub, const QString& S, qsizetype Offset)
{
    if (Sub.isEmpty() || Offset > S.size())
        return 0;
    const qsizetype from = Offset < 1 ? 0 : Offset - 1;
    // indexOf gives -1 for no match, which becomes 0. For "b" in "abAB" from position 3 the search
    // starts at index 2, finds index 3 and returns 4.
    return S.indexOf(Sub, from, Qt::CaseInsensitive) + 1;
}

QString RemoveChars(const QString& S, const QString& Chars)
{
    QString out;
    out.reserve(S.size());
    for (const QChar c : S)
        if (!Chars.contains(c))
            out += c;
    return out;
}

QString ApplyTextChange(const QString& S, TTextChange Change)
{
    switch (Change) {
    case tcLower:
        return S.toLower();
    case tcUpper:
        return S.toUpper();
    default:
        return S;
    }
}

QString RemoveBlanks(const QString& S)
{
    return RemoveChars(S, QStringLiteral(" "));
}

QString RepeatChar(QChar Ch, int Count)
{
    return QString(qBound(0, Count, 255), Ch);
}

bool IsEmptyStr(const QString& S)
{
    return S.isEmpty();
}

QString ReplaceChar(const QString& S, QChar Old, QChar New)
{
    QString out = S;
    return out.replace(Old, New);
}

QString StripLeadingChar(const QString& S, QChar Ch)
{
    qsizetype i = 0;
    while (i < S.size() && S[i] == Ch)
        ++i;
    return S.mid(i);
}

QString StripTrailingChar(const QString& S, QChar Ch)
{
    qsizetype n = S.size();
    while (n > 0 && S[n - 1] == Ch)
        --n;
    return S.left(n);
}

QString FirstToken(const QString& S, const QString& Sep)
{
    const qsizetype at = Sep.isEmpty() ? -1 : S.indexOf(Sep);
    return at < 0 ? S : S.left(at);
}

QString CutToken(QString& S, const QString& Sep)
{
    // QString finds an empty Sep at index 0, which would cut nothing and keep a caller's loop
    // going for ever; here it counts as absent and all of S is the token.
    const qsizetype at = Sep.isEmpty() ? -1 : S.indexOf(Sep);
    QString token;
    if (at < 0) {
        token = S;
        S.clear();
    } else {
        token = S.left(at);
        S.remove(0, at + Sep.size());
    }
    return token;
}

qint64 ReadNextIntSet(QString& S, const QString& Delims, bool& Err, qint64 Default)
{
    S = trimLeftControls(S);
    if (S.isEmpty())
        return Default;
    qsizetype end = 0;
    while (end < S.size() && !Delims.contains(S[end]))
        ++end;
    qint64 value = 0;
    const bool ok = TryStrToInt64(S.left(end), value);
    // Cut before the result is judged, so a bad token is used up too: "12,x,7" gives 12, then
    // Default with Err set, then 7. qMin covers a last token without a delimiter.
    S.remove(0, qMin(end + 1, S.size()));
    if (!ok) {
        Err = true;
        return Default;
    }
    return value;
}

qint64 ReadNextInt(QString& S, QChar Delim, qint64 Default)
{
    // The error is dropped here; a caller that must tell a bad token from Default needs
    // ReadNextIntSet.
    bool err = false;
    return ReadNextIntSet(S, QString(Delim), err, Default);
}

QString CutQuotedToken(QString& S, QChar Sep, QChar Quote)
{
    S = trimLeftControls(S);
    if (S.isEmpty())
        return QString();
    if (S[0] != Quote)
        return CutToken(S, QString(Sep));
    bool inside = true;
    qsizetype end = 1;
    // A doubled Quote toggles twice and changes nothing. In "a,b" ,c the first comma lies inside
    // quotes; the second ends the item, which gives a,b and leaves c in S.
    for (; end < S.size(); ++end) {
        if (S[end] == Quote)
            inside = !inside;
        else if (S[end] == Sep && !inside)
            break;
    }
    const QString item = S.left(end);
    S.remove(0, qMin(end + 1, S.size()));
    // The length is taken with the quotes, so "" gives the empty text, and so does an unclosed
    // quote with one character after it.
    if (item.size() < 3)
        return QString();
    return dequoted(trimRightControls(item), Quote);
}

QString QuoteIfContains(const QString& S, const QString& Chars)
{
    if (S.isEmpty())
        return S;
    // A double quote in S does not by itself cause quoting: a"b stays as it is unless Chars is
    // empty or holds one of its characters.
    bool quote = Chars.isEmpty();
    for (qsizetype i = 0; !quote && i < Chars.size(); ++i)
        quote = S.contains(Chars[i]);
    if (!quote)
        return S;
    QString inner = S;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

void SplitToLines(QString S, QChar Sep, QChar Quote, QString& Lines, int& Count)
{
    Lines.clear();
    Count = 0;
    bool first = true;
    while (!S.isEmpty()) {
        const QString item = CutQuotedToken(S, Sep, Quote);
        if (!first)
            Lines += QLatin1String("\r\n");
        Lines += item;
        // For ",a" Lines holds an empty line and then a, while Count is 1.
        if (!first || !item.isEmpty())
            ++Count;
        first = false;
    }
}

QString NextDelimited(const QString& S, QChar Ch, qsizetype& Position)
{
    const qsizetype from = Position < 1 ? 0 : Position - 1;
    if (from >= S.size())
        return QString();
    const qsizetype open = S.indexOf(Ch, from);
    if (open < 0)
        return QString();
    const qsizetype close = S.indexOf(Ch, open + 1);
    if (close < 0)
        return QString();
    // One step past the closing Ch and one more for counting from 1: in "x%ab%y" the second "%" is
    // at index 4, so Position becomes 6, the y.
    Position = close + 2;
    return S.mid(open, close - open + 1);
}

QString FormatCount(const QString& ZeroText, const QString& OneText, const QString& ManyPattern,
    bool Thousands, qint64 Count)
{
    if (Count == 1)
        return OneText;
    if (Count == 0 && !ZeroText.isEmpty())
        return ZeroText;
    // The "n" format takes a floating-point value, hence the cast. 9999 still prints plain; 10000
    // is the first count with separators.
    if (Thousands && Count > 9999) {
        QString pattern = ManyPattern;
        pattern.replace(QLatin1String("%u"), QLatin1String("%.0n"));
        return TryFormat(pattern, {QVariant::fromValue(static_cast<long double>(Count))});
    }
    return TryFormat(ManyPattern, {Count});
}

bool ContainsAnyChar(const QString& Text, const QString& Chars)
{
    for (const QChar ch : Chars) {
        if (Text.contains(ch, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString DeleteChars(const QString& Text, qsizetype Index, qsizetype Count)
{
    QString result = Text;
    // Bounds Count by what is left, 2 characters for Index 4 in a text of 5, without a sum of
    // Index and Count that could overflow.
    if (Index >= 1 && Index <= Text.size() && Count > 0)
        result.remove(Index - 1, qMin(Count, Text.size() - Index + 1));
    return result;
}

QString FormatCountText(const QString& ZeroText, const QString& OnePattern,
    const QString& ManyPattern, bool Thousands, const QString& Extra, qint64 Count)
{
    // OnePattern gets Extra alone, so it must write the 1 itself and hold no "%u".
    if (Count == 1)
        return TryFormat(OnePattern, {Extra});
    if (Count == 0 && !ZeroText.isEmpty())
        return ZeroText;
    if (Thousands && Count > 9999) {
        QString pattern = ManyPattern;
        pattern.replace(QLatin1String("%u"), QLatin1String("%.0n"));
        return TryFormat(pattern, {QVariant::fromValue(static_cast<long double>(Count)), Extra});
    }
    return TryFormat(ManyPattern, {Count, Extra});
}

// ---- Delimited and comma text ----

namespace {

bool IsListBlank(QChar Ch)
{
    // Splitting and joining share this test; if they differed, an item could be written without
    // quotes and fall apart when read.
    return Ch.unicode() <= 32;
}

}  // namespace

QStringList SplitDelimitedText(const QString& Text, QChar Delimiter, QChar Quote)
{
    QStringList items;
    const qsizetype n = Text.size();
    qsizetype p = 0;
    auto skipBlanks = [&] {
        while (p < n && IsListBlank(Text[p]))
            ++p;
    };
    skipBlanks();
    while (p < n) {
        QString item;
        if (Text[p] == Quote) {
            ++p;
            while (p < n) {
                if (Text[p] == Quote) {
                    if (p + 1 < n && Text[p + 1] == Quote) {
                        item += Quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += Text[p++];
            }
        } else {
            const qsizetype start = p;
            // On a Delimiter this takes nothing and the item is empty: that is how "a,,b" gives an
            // empty item in the middle.
            while (p < n && !IsListBlank(Text[p]) && Text[p] != Delimiter)
                ++p;
            item = Text.mid(start, p - start);
        }
        items.append(item);
        skipBlanks();
        if (p < n && Text[p] == Delimiter) {
            // No character is left to start another pass, so the last empty item is added here:
            // "a," gives a and an empty item.
            if (p + 1 == n)
                items.append(QString());
            ++p;
            skipBlanks();
        }
    }
    return items;
}

QString JoinDelimitedText(const QStringList& Items, QChar Delimiter, QChar Quote)
{
    if (Items.size() == 1 && Items.first().isEmpty())
        return QString(2, Quote);
    QString result;
    for (qsizetype i = 0; i < Items.size(); ++i) {
        const QString& item = Items[i];
        if (i > 0)
            result += Delimiter;
        // Three items, a then b "c" then an empty one, become a,"b ""c""", where the final comma
        // stands for the empty item.
        const bool quote = std::any_of(item.begin(), item.end(),
            [&](QChar Ch) { return IsListBlank(Ch) || Ch == Delimiter || Ch == Quote; });
        if (!quote) {
            result += item;
            continue;
        }
        result += Quote;
        for (QChar ch : item) {
            if (ch == Quote)
                result += Quote;
            result += ch;
        }
        result += Quote;
    }
    return result;
}

QStringList SplitCommaText(const QString& Text)
{
    return SplitDelimitedText(Text, QLatin1Char(','), QLatin1Char('"'));
}

QString JoinCommaText(const QStringList& Items)
{
    return JoinDelimitedText(Items, QLatin1Char(','), QLatin1Char('"'));
}
