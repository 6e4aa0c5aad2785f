#include "engine/TextFilter.h"

#include "platform/Translation.h"

#include <QStringList>

#include <algorithm>

namespace {

const QChar Dot = QLatin1Char('.');

// The suite's extension rule on the last element of Name: a period after the leading periods.
bool HasExtension(const QString& Name)
{
    qsizetype start = Name.lastIndexOf(QLatin1Char('/')) + 1;
    while (start < Name.size() && Name.at(start) == Dot)
        ++start;
    return Name.lastIndexOf(Dot) >= start;
}

EFilterError IllegalMask()
{
    return EFilterError(Tr("Illegal mask!"));
}

// Verbs that PCRE2 accepts only at the very start of a pattern. Ours must come after the
// user's own, so that it is the last limit given and wins over a user's higher one.
bool IsStartVerb(const QString& Name)
{
    static const QStringList plain = {QStringLiteral("UTF"), QStringLiteral("UCP"),
        QStringLiteral("NOTEMPTY"), QStringLiteral("NOTEMPTY_ATSTART"),
        QStringLiteral("NO_AUTO_POSSESS"), QStringLiteral("NO_DOTSTAR_ANCHOR"),
        QStringLiteral("NO_JIT"), QStringLiteral("NO_START_OPT"), QStringLiteral("CR"),
        QStringLiteral("LF"), QStringLiteral("CRLF"), QStringLiteral("ANYCRLF"),
        QStringLiteral("ANY"), QStringLiteral("NUL"), QStringLiteral("BSR_ANYCRLF"),
        QStringLiteral("BSR_UNICODE")};
    if (plain.contains(Name))
        return true;
    static const QRegularExpression limit(
        QStringLiteral("^LIMIT_(MATCH|HEAP|DEPTH|RECURSION)=[0-9]+$"));
    return limit.match(Name).hasMatch();
}

// Pattern with the match limit among its start-of-pattern verbs. QRegularExpression has no
// option for the limit; the inline verb is PCRE2's own way to lower it for one pattern.
QString LimitedPattern(const QString& Pattern)
{
    qsizetype pos = 0;
    while (Pattern.mid(pos, 2) == QLatin1String("(*")) {
        const qsizetype close = Pattern.indexOf(QLatin1Char(')'), pos + 2);
        if (close < 0 || !IsStartVerb(Pattern.mid(pos + 2, close - pos - 2)))
            break;
        pos = close + 1;
    }
    return Pattern.left(pos) + QStringLiteral("(*LIMIT_MATCH=%1)").arg(TTextFilter::RegExMatchLimit)
        + Pattern.mid(pos);
}

} // namespace

EFilterError::EFilterError(const QString& ErrString)
    : std::runtime_error(ErrString.toStdString()), FMessage(ErrString)
{
}

std::u32string FoldForMask(const QString& Name)
{
    std::u32string result;
    result.reserve(Name.size());
    const QChar* p = Name.constData();
    const qsizetype n = Name.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i].unicode();
        if (c < 0x80) {
            // Most names are ASCII: no table look-up for them.
            result.push_back(c >= U'A' && c <= U'Z' ? c + 32 : c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && p[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), p[++i].unicode());
        result.push_back(QChar::toCaseFolded(c));
    }
    return result;
}

TFileMask::TFileMask(const QString& Mask)
{
    const QList<uint> cps = Mask.toUcs4();
    const qsizetype n = cps.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char32_t c = cps[i];
        if (c == U'*') {
            if (FTokens.empty() || FTokens.back().Kind != mkStar)
                FTokens.push_back({mkStar, 0});
        } else if (c == U'?') {
            FTokens.push_back({mkAny, 0});
        } else if (c == U'[') {
            TCharSet set;
            qsizetype j = i + 1;
            if (j < n && cps[j] == U'!') {
                set.Negate = true;
                ++j;
            }
            while (j < n && cps[j] != U']') {
                const char32_t lo = cps[j];
                if (j + 1 < n && cps[j + 1] == U'-') {
                    if (j + 2 >= n || cps[j + 2] == U']' || cps[j + 2] < lo)
                        throw IllegalMask();
                    set.Ranges.emplace_back(lo, cps[j + 2]);
                    j += 3;
                } else {
                    set.Chars.push_back(QChar::toCaseFolded(lo));
                    ++j;
                }
            }
            if (j >= n || (set.Chars.empty() && set.Ranges.empty()))
                throw IllegalMask();
            FTokens.push_back({mkSet, char32_t(FSets.size())});
            FSets.push_back(std::move(set));
            i = j;
        } else {
            FTokens.push_back({mkChar, QChar::toCaseFolded(c)});
        }
    }
}

bool TFileMask::TCharSet::Contains(char32_t C) const
{
    bool found = Chars.find(C) != std::u32string::npos;
    // Ranges are kept as written, so "[A-Z]" and "[a-z]" both take every case of a letter:
    // C arrives folded, its upper and lower forms are tried as well.
    for (std::size_t k = 0; !found && k < Ranges.size(); ++k) {
        const auto [lo, hi] = Ranges[k];
        for (const char32_t v : {C, QChar::toUpper(C), QChar::toLower(C)})
            if (v >= lo && v <= hi) {
                found = true;
                break;
            }
    }
    return found != Negate;
}

bool TFileMask::TokenMatches(const TToken& T, char32_t C) const
{
    switch (T.Kind) {
    case mkChar:
        return T.Ch == C;
    case mkAny:
        return true;
    case mkSet:
        return FSets[T.Ch].Contains(C);
    case mkStar:
        break;
    }
    return false;
}

bool TFileMask::Matches(const std::u32string& Folded) const
{
    // Greedy matching that backs up to the last star only: O(name x mask), no recursion.
    const std::size_t n = Folded.size(), m = FTokens.size();
    std::size_t t = 0, p = 0;
    std::size_t starP = std::u32string::npos, starT = 0;
    while (t < n) {
        if (p < m && FTokens[p].Kind == mkStar) {
            starP = ++p;
            starT = t;
        } else if (p < m && TokenMatches(FTokens[p], Folded[t])) {
            ++p;
            ++t;
        } else if (starP != std::u32string::npos) {
            p = starP;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < m && FTokens[p].Kind == mkStar)
        ++p;
    return p == m;
}

TTextFilter::TTextFilter(bool AIsFileFilter, bool AIgnoreCase)
    : FIsFileFilter(AIsFileFilter), FIgnoreCase(AIgnoreCase)
{
    SetRegEx(QStringLiteral("."));
    Reset();
}

void TTextFilter::Reset()
{
    FRegExp = false;
    FMode = fmOff;
    FMask = QStringLiteral("*");
    CompileMasks(false);
}

void TTextFilter::Assign(const TTextFilter& AFilter)
{
    if (&AFilter == this)
        return;
    FRegExp = AFilter.FRegExp;
    FMode = AFilter.FMode;
    FMask = AFilter.FMask;
    FSep = AFilter.FSep;
    FAll = AFilter.FAll;
    FItems = AFilter.FItems;
    // Compiled again: the case option is this filter's own.
    SetRegEx(AFilter.FPattern);
}

void TTextFilter::SetSeparator(QChar Value)
{
    if (Value == FSep)
        return;
    FSep = Value;
    CompileMasks(false);
}

QString TTextFilter::Filter() const
{
    return FRegExp ? FPattern : FMask;
}

QString TTextFilter::MatchAll() const
{
    return FRegExp ? QStringLiteral(".") : QStringLiteral("*");
}

void TTextFilter::SetRegEx(const QString& Pattern)
{
    FPattern = Pattern;
    FRegEx = QRegularExpression(LimitedPattern(Pattern),
        FIgnoreCase ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
    FRegEx.optimize();
}

void TTextFilter::SetFilter(const QString& Value)
{
    if (FRegExp) {
        SetRegEx(Value.isEmpty() ? QStringLiteral(".") : Value);
        // A match error cannot be told from no match here; a limit of this size is never
        // reached on "xyz", so the try only confirms that the expression runs.
        if (!FRegEx.isValid() || !FRegEx.match(QStringLiteral("xyz")).isValid()) {
            SetRegEx(QStringLiteral("."));
            throw EFilterError(Tr("Illegal regular expression!"));
        }
        return;
    }
    QString list = Value.isEmpty() ? QStringLiteral("*") : Value;
    if (FIsFileFilter && !Value.isEmpty()) {
        QStringList items = list.split(FSep);
        for (qsizetype i = 0; i < items.size(); ++i) {
            // The '+' of the list and the '!' of an item are no part of the mask; an item that
            // is empty without them stays as it is (it changes nothing when matching).
            QString mask = items[i];
            if (i == 0 && mask.startsWith(QLatin1Char('+')))
                mask.remove(0, 1);
            if (mask.startsWith(QLatin1Char('!')))
                mask.remove(0, 1);
            if (!mask.isEmpty() && !HasExtension(mask))
                items[i] += QStringLiteral(".*");
        }
        list = items.join(FSep);
    }
    FMask = list;
    try {
        CompileMasks(true);
    } catch (const EFilterError&) {
        FMask = QStringLiteral("*");
        CompileMasks(false);
        throw;
    }
}

void TTextFilter::CompileMasks(bool Strict)
{
    std::vector<TMaskItem> items;
    FAll = FMask.startsWith(QLatin1Char('+'));
    const QString body = FAll ? FMask.mid(1) : FMask;
    for (QString part : body.split(FSep)) {
        if (part.isEmpty())
            continue;
        TMaskItem item;
        item.Negate = part.startsWith(QLatin1Char('!'));
        if (item.Negate)
            part.remove(0, 1);
        item.HasDot = part.contains(Dot);
        try {
            item.Mask = std::make_shared<const TFileMask>(part);
        } catch (const EFilterError&) {
            if (Strict)
                throw;
        }
        items.push_back(std::move(item));
    }
    FItems = std::move(items);
}

bool TTextFilter::MatchesMasks(const QString& AText) const
{
    bool result = true;
    if (FItems.empty())
        return result;
    const std::u32string folded = FoldForMask(AText);
    const bool addDot = FIsFileFilter && !HasExtension(AText);
    const std::u32string dotted = addDot ? folded + U'.' : std::u32string();
    for (const TMaskItem& item : FItems) {
        const std::u32string& subject = addDot && item.HasDot ? dotted : folded;
        // An item that does not compile is no match, negated or not.
        const bool m = item.Mask && item.Mask->Matches(subject) != item.Negate;
        result = FAll ? result && m : m;
        // One match is enough without '+'; with it, one miss is enough.
        if (result != FAll)
            break;
    }
    return result;
}

bool TTextFilter::MatchesFilter(const QString& AText) const
{
    if (FMode == fmOff)
        return true;
    const bool matches = FRegExp ? FRegEx.match(AText).hasMatch() : MatchesMasks(AText);
    return FMode == fmExclude ? !matches : matches;
}
