#include "common/TextFilter.h"

#include "platform/Translation.h"

#include <QRegularExpression>
#include <QStringList>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <pcre2.h>
#include <string>
#include <string_view>

namespace {

const QChar Dot = QLatin1Char('.');

// The suite's extension rule on the last element of Name: a period after the leading periods.
// One pass from the end, as it runs for every name that a file filter sees.
bool HasExtension(QStringView Name)
{
    const char16_t* p = Name.utf16();
    qsizetype i = Name.size();
    while (i > 0 && p[i - 1] != u'.' && p[i - 1] != u'/')
        --i;
    if (i == 0 || p[i - 1] == u'/')
        return false;
    // p[i - 1] is the last period: an extension's when anything but a period comes before it.
    for (qsizetype k = i - 1; k > 0 && p[k - 1] != u'/'; --k)
        if (p[k - 1] != u'.')
            return true;
    return false;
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

// Simple case folding of the characters below U+0800 (Latin, Greek, Cyrillic, Hebrew, Arabic
// and more): a look-up in place of a call for every such character of every name.
const std::array<char16_t, 0x800> LowFold = [] {
    std::array<char16_t, 0x800> table {};
    for (char32_t c = 0; c < 0x800; ++c)
        table[c] = char16_t(QChar::toCaseFolded(c));
    return table;
}();

inline char32_t FoldNonAscii(char32_t C)
{
    return C < 0x800 ? LowFold[C] : QChar::toCaseFolded(C);
}

// The character of Name at I, case-folded as masks compare; I moves past it (two units for a
// surrogate pair). Position N, just past the name, is the '.' that a name without extension
// is matched with.
inline char32_t FoldedAt(const char16_t* Name, qsizetype N, qsizetype& I)
{
    if (I == N) {
        ++I;
        return U'.';
    }
    char32_t c = Name[I++];
    if (c < 0x80)
        return c - U'A' < 26u ? c + 32 : c;  // most names are ASCII: no table look-up
    if (QChar::isHighSurrogate(c) && I < N && QChar::isLowSurrogate(Name[I]))
        c = QChar::surrogateToUcs4(char16_t(c), Name[I++]);
    return FoldNonAscii(c);
}

// The character of Name that ends just before I, as FoldedAt reads it; I moves back over it.
inline char32_t FoldedBefore(const char16_t* Name, qsizetype N, qsizetype& I)
{
    if (I == N + 1) {
        I = N;
        return U'.';
    }
    char32_t c = Name[--I];
    if (c < 0x80)
        return c - U'A' < 26u ? c + 32 : c;
    if (QChar::isLowSurrogate(c) && I > 0 && QChar::isHighSurrogate(Name[I - 1]))
        c = QChar::surrogateToUcs4(Name[--I], char16_t(c));
    return FoldNonAscii(c);
}

// What each thread needs to run a compiled expression, made on its first match and kept for
// all later ones. The JIT stack grows as QRegularExpression's does, so that the same patterns
// run out of it.
struct TMatchScratch {
    pcre2_match_data* Data = pcre2_match_data_create(1, nullptr);
    pcre2_match_context* Context = pcre2_match_context_create(nullptr);
    pcre2_jit_stack* Stack = pcre2_jit_stack_create(32 * 1024, 512 * 1024, nullptr);

    TMatchScratch()
    {
        if (Context && Stack)
            pcre2_jit_stack_assign(Context, nullptr, Stack);
    }
    ~TMatchScratch()
    {
        pcre2_jit_stack_free(Stack);
        pcre2_match_context_free(Context);
        pcre2_match_data_free(Data);
    }
    TMatchScratch(const TMatchScratch&) = delete;
    TMatchScratch& operator=(const TMatchScratch&) = delete;
};

// A surrogate without its partner: PCRE2 refuses such a subject with a match error.
bool IsValidUtf16(QStringView Text)
{
    const char16_t* p = Text.utf16();
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!QChar::isSurrogate(p[i]))
            continue;
        if (!QChar::isHighSurrogate(p[i]) || i + 1 == n || !QChar::isLowSurrogate(p[i + 1]))
            return false;
        ++i;
    }
    return true;
}

// Result of one search: above 0 a match, 0 none, below 0 a match error (the limit among them).
// A compiled expression takes the JIT's direct entry, which skips the checks of pcre2_match
// that cost more than the match itself on a short name; the one that counts, of the subject's
// UTF-16, is made here.
int Search(const pcre2_code* Code, bool Jit, QStringView Subject)
{
    thread_local TMatchScratch scratch;
    if (!scratch.Data)
        return PCRE2_ERROR_NOMEMORY;
    const auto subject = reinterpret_cast<PCRE2_SPTR>(Subject.utf16());
    int rc;
    if (Jit) {
        if (!IsValidUtf16(Subject))
            return PCRE2_ERROR_UTF16_ERR1;
        rc = pcre2_jit_match(
            Code, subject, PCRE2_SIZE(Subject.size()), 0, 0, scratch.Data, scratch.Context);
    } else {
        rc = pcre2_match(
            Code, subject, PCRE2_SIZE(Subject.size()), 0, 0, scratch.Data, scratch.Context);
    }
    // A result of 0 only says that the one-pair vector was too small to hold the groups.
    if (rc >= 0)
        return 1;
    return rc == PCRE2_ERROR_NOMATCH ? 0 : rc;
}

// Characters that mean only themselves in every place of a pattern. Left out: everything that
// means more somewhere, controls, white space but the blank (an inline (?x), which needs "(",
// would change no blank) and surrogates left unpaired.
bool IsPlainCharacter(char32_t C)
{
    if (C < 0x80)
        return std::isalnum(int(C))
            || std::u32string_view(U"_-,;'\"=@%&!~<>:/ ").find(C) != std::u32string_view::npos;
    return !QChar::isSpace(C) && !QChar::isSurrogate(C)
        && QChar::category(C) != QChar::Other_Control;
}

// The words of a pattern made only of plain characters and "|" (no empty word), folded as
// caseless matching compares them; empty when the pattern uses anything else. Such a search
// needs no engine: for these characters PCRE2's caseless match is equality after Unicode
// simple case folding, which is how the words and the names are compared.
std::vector<std::u32string> PlainWords(const QString& Pattern, bool Fold)
{
    std::vector<std::u32string> words(1);
    const QList<uint> cps = Pattern.toUcs4();
    for (const uint c : cps) {
        if (c == '|') {
            if (words.back().empty())
                return {};
            words.emplace_back();
            continue;
        }
        if (!IsPlainCharacter(c))
            return {};
        words.back().push_back(Fold ? QChar::toCaseFolded(char32_t(c)) : char32_t(c));
    }
    if (words.back().empty())
        return {};
    return words;
}

// Words of which every name that a pattern matches holds at least one ("report-" for
// "report-[0-9]+", "straße" and "файл" for "(straße|файл)\d+"), as grep looks for what a
// match must contain before it runs the expression; after a leading "^" the words are known
// to begin the name ("^(img|photo)_"). Only the pattern's plain parts are read: sequences of
// plain characters that no quantifier makes optional, and groups whose every alternative holds
// such a sequence. Anything whose meaning is less plain (inline options, verbs, look-arounds,
// references, quoting, escapes with arguments) gives no words, which only means that every
// name goes to the engine.
class TRequiredWords {
public:
    struct TSet {
        std::vector<std::u32string> Words;  // not folded
        bool AtStart = false;  // a name begins with one of them
    };

    explicit TRequiredWords(const QString& Pattern) : FPattern(Pattern.toUcs4()) { }

    using TSets = std::vector<TSet>;  // a name holds a word of each

    // The sets, the best first; none when none are known.
    TSets Words()
    {
        TSets sets = Alternatives(false);
        if (FFailed || FPos != FPattern.size())
            return {};
        return sets;
    }

private:
    qsizetype Left() const { return FPattern.size() - FPos; }
    char32_t At(qsizetype Offset = 0) const { return FPattern[FPos + Offset]; }

    // The sets of a single alternative; of several, one set: a name holds a word of the best
    // set of one of them. None when an alternative gives none. AtStart: the alternatives begin
    // where the name begins.
    TSets Alternatives(bool AtStart)
    {
        std::vector<TSets> alternatives;
        for (;;) {
            alternatives.push_back(Sequence(AtStart));
            if (FFailed)
                return {};
            if (Left() == 0 || At() != U'|')
                break;
            ++FPos;
        }
        if (alternatives.size() == 1)
            return std::move(alternatives.front());
        TSet all;
        all.AtStart = true;
        for (const TSets& sets : alternatives) {
            if (sets.empty())
                return {};
            const TSet& best = sets.front();
            all.Words.insert(all.Words.end(), best.Words.begin(), best.Words.end());
            all.AtStart = all.AtStart && best.AtStart;
        }
        return {std::move(all)};
    }

    // The required sets of one sequence, the best first: words that begin the name (they
    // cost a comparison at one place only), then the set whose shortest word is longest.
    TSets Sequence(bool AtStart)
    {
        TSets found;
        std::u32string run;
        bool runAtStart = false;
        const auto consider = [&found](TSet Set) { found.push_back(std::move(Set)); };
        const auto endRun = [&] {
            if (!run.empty())
                consider({{run}, runAtStart});
            run.clear();
        };
        // Every item but a "^" or "\A" moves the place away from the name's beginning.
        while (!FFailed && Left() > 0 && At() != U'|' && At() != U')') {
            const char32_t c = At();
            if (c == U'^' || (c == U'\\' && Left() >= 2 && At(1) == U'A')) {
                endRun();
                FPos += c == U'^' ? 1 : 2;
                if (SkipQuantifier())
                    return Fail();
                AtStart = true;
            } else if (c == U'(') {
                endRun();
                ++FPos;
                if (Left() > 0 && (At() == U'*' || At() == U'?')) {
                    if (At() == U'*' || Left() < 2 || At(1) != U':')
                        return Fail();
                    FPos += 2;
                }
                TSets group = Alternatives(AtStart);
                AtStart = false;
                if (FFailed || Left() == 0 || At() != U')')
                    return Fail();
                ++FPos;
                // A repeated group may be left out: what it holds is not required.
                if (!SkipQuantifier())
                    for (TSet& set : group)
                        consider(std::move(set));
            } else if (c == U'[') {
                endRun();
                AtStart = false;
                SkipClass();
                SkipQuantifier();
            } else if (c == U'\\') {
                if (Left() < 2)
                    return Fail();
                const char32_t e = At(1);
                FPos += 2;
                if (e < 0x80 && std::isalnum(int(e))) {
                    // Escapes that stand for a character of a class or for a place, and take
                    // no argument; all others (references, \Q, \x, \p …) are not read.
                    if (std::u32string_view(U"dDwWsShHvVRXbBzZGK").find(e)
                        == std::u32string_view::npos)
                        return Fail();
                    endRun();
                    AtStart = false;
                    SkipQuantifier();
                } else if (e >= 0x80 || e < 0x20) {
                    return Fail();
                } else {
                    Literal(e, run, runAtStart, AtStart, endRun);
                }
            } else if (c == U'?' || c == U'*' || c == U'+' || c == U'{') {
                return Fail();  // a quantifier of nothing, or a brace read otherwise elsewhere
            } else {
                ++FPos;
                if (IsPlainCharacter(c)) {
                    Literal(c, run, runAtStart, AtStart, endRun);
                } else {
                    endRun();
                    AtStart = false;
                    SkipQuantifier();
                }
            }
        }
        if (FFailed)
            return {};
        endRun();
        const auto rank = [](const TSet& S) {
            return std::pair(S.AtStart && Shortest(S) >= 2, Shortest(S));
        };
        std::stable_sort(found.begin(), found.end(),
            [&rank](const TSet& A, const TSet& B) { return rank(A) > rank(B); });
        return found;
    }

    // A plain character just read: part of the run unless a quantifier follows.
    template<typename TEndRun>
    void Literal(
        char32_t C, std::u32string& Run, bool& RunAtStart, bool& AtStart, const TEndRun& EndRun)
    {
        if (SkipQuantifier()) {
            EndRun();
        } else {
            if (Run.empty())
                RunAtStart = AtStart;
            Run.push_back(C);
        }
        AtStart = false;
    }

    // Skips a quantifier at the position ("?", "*", "+", "{2}", "{2,}", "{2,5}", and a lazy or
    // possessive mark after it); true when there was one. A brace that is no such quantifier
    // stops the reading: its meaning differs between versions of the engine.
    bool SkipQuantifier()
    {
        if (Left() == 0)
            return false;
        const char32_t c = At();
        if (c == U'{') {
            qsizetype k = 1;
            const auto digits = [this, &k] {
                const qsizetype from = k;
                while (k < Left() && At(k) >= U'0' && At(k) <= U'9')
                    ++k;
                return k > from;
            };
            if (!digits())
                return Fail(), false;
            if (k < Left() && At(k) == U',') {
                ++k;
                digits();
            }
            if (k >= Left() || At(k) != U'}')
                return Fail(), false;
            FPos += k + 1;
        } else if (c == U'?' || c == U'*' || c == U'+') {
            ++FPos;
        } else {
            return false;
        }
        if (Left() > 0 && (At() == U'?' || At() == U'+'))
            ++FPos;
        return true;
    }

    // Skips a character class; a nested bracket (a POSIX class) or quoting stops the reading.
    void SkipClass()
    {
        ++FPos;
        if (Left() > 0 && At() == U'^')
            ++FPos;
        if (Left() > 0 && At() == U']')
            ++FPos;  // a first ']' is a member
        while (Left() > 0 && At() != U']') {
            if (At() == U'[')
                return void(Fail());
            if (At() == U'\\') {
                if (Left() < 2 || At(1) == U'Q' || At(1) == U'E')
                    return void(Fail());
                ++FPos;
            }
            ++FPos;
        }
        if (Left() == 0)
            return void(Fail());
        ++FPos;
    }

    TSets Fail()
    {
        FFailed = true;
        return {};
    }

    static std::size_t Shortest(const TSet& Set)
    {
        std::size_t shortest = SIZE_MAX;
        for (const std::u32string& word : Set.Words)
            shortest = std::min(shortest, word.size());
        return shortest;
    }

    QList<uint> FPattern;
    qsizetype FPos = 0;
    bool FFailed = false;
};

// The sets of words that rule names out before the engine runs (the best two: more cost more
// than they save), folded with Fold. A single character is left to the engine, which looks
// for a required character by itself.
TRequiredWords::TSets RequiredWords(const QString& Pattern, bool Fold)
{
    TRequiredWords::TSets sets;
    for (TRequiredWords::TSet& set : TRequiredWords(Pattern).Words()) {
        const bool usable = std::all_of(set.Words.begin(), set.Words.end(),
            [](const std::u32string& Word) { return Word.size() >= 2; });
        if (!usable)
            continue;
        if (Fold)
            for (std::u32string& word : set.Words)
                for (char32_t& c : word)
                    c = QChar::toCaseFolded(c);
        sets.push_back(std::move(set));
        if (sets.size() == 2)
            break;
    }
    return sets;
}

// The units of the BMP that case folding changes, with what they fold into (also in the BMP).
const std::vector<std::pair<char16_t, char16_t>>& BmpFoldings()
{
    static const std::vector<std::pair<char16_t, char16_t>> foldings = [] {
        std::vector<std::pair<char16_t, char16_t>> list;
        for (char32_t u = 0; u < 0x10000; ++u) {
            const char32_t folded = FoldNonAscii(u);
            if (folded != u && folded < 0x10000)
                list.emplace_back(char16_t(u), char16_t(folded));
        }
        return list;
    }();
    return foldings;
}

// A set of words of which a name holds one, compared folded when Fold is set: the whole search
// of a pattern of plain words, and for other patterns a test that rules a name out before the
// engine runs. Neither allocates nor folds more than a few characters of a name.
class TWordSet {
public:
    // AtStart: a word must begin the name.
    TWordSet(std::vector<std::u32string> Words, bool Fold, bool AtStart)
        : FWords(std::move(Words)), FFold(Fold), FAtStart(AtStart)
    {
        if (FAtStart)
            return;
        // Words of characters of the BMP are found by skipping through the name as far as its
        // units allow (Horspool's search, over the words cut to the shortest one's length): a
        // unit of the BMP folds into the BMP, so a word takes as many units as it has
        // characters. Other words are searched character by character.
        std::size_t shortest = SIZE_MAX;
        for (const std::u32string& word : FWords) {
            shortest = std::min(shortest, word.size());
            for (const char32_t c : word)
                if (c >= 0x10000)
                    return;
        }
        FWindow = std::min<std::size_t>(shortest, MaxShift);
        // Shift of a character: how far the window's end may move when that character lies
        // there, from its last place before the window's end in any word.
        std::vector<std::pair<char32_t, quint8>> entries;
        for (const std::u32string& word : FWords) {
            entries.emplace_back(word[0], FirstFlag);
            for (std::size_t k = 0; k < FWindow; ++k) {
                const quint8 value = k + 1 == FWindow ? quint8(LastFlag) : quint8(FWindow - 1 - k);
                entries.emplace_back(word[k], value);
            }
        }
        FSkip.assign(0x10000, quint8(FWindow));
        for (const auto& [ch, value] : entries) {
            const auto enter = [this, value = value](char32_t U) {
                quint8& skip = FSkip[U];
                if (value == LastFlag || value == FirstFlag)
                    skip |= value;
                else if (value < (skip & ShiftBits))
                    skip = quint8((skip & ~ShiftBits) | value);
            };
            // The units that fold into a (folded) word character: itself and a few others.
            enter(ch);
            if (FFold)
                for (const auto& [unit, folded] : BmpFoldings())
                    if (folded == ch)
                        enter(unit);
        }
    }

    // Whether one of the words occurs in Subject. Whether the engine would take the subject at
    // all (no unpaired surrogate) is the caller's to ask.
    bool FoundIn(QStringView Subject) const
    {
        if (FAtStart)
            return BeginsWithWord(Subject);
        if (FSkip.empty())
            return FoundByCharacters(Subject);
        const char16_t* p = Subject.utf16();
        const qsizetype n = Subject.size();
        const quint8* skip = FSkip.data();
        for (qsizetype j = qsizetype(FWindow) - 1; j < n;) {
            const quint8 e = skip[p[j]];
            const qsizetype start = j + 1 - qsizetype(FWindow);
            if ((e & LastFlag) && (skip[p[start]] & FirstFlag) && WordAt(p, n, start))
                return true;
            j += e & ShiftBits;
        }
        return false;
    }

private:
    static constexpr quint8 LastFlag = 0x80;  // the unit may end a word's window
    static constexpr quint8 FirstFlag = 0x40;  // the unit may begin a word
    static constexpr quint8 ShiftBits = 0x3F;
    static constexpr std::size_t MaxShift = ShiftBits;

    // Whether a word of BMP characters begins at unit S.
    bool WordAt(const char16_t* P, qsizetype N, qsizetype S) const
    {
        for (const std::u32string& word : FWords) {
            if (qsizetype(word.size()) > N - S)
                continue;
            std::size_t k = 0;
            for (; k < word.size(); ++k) {
                char32_t c = P[S + qsizetype(k)];
                if (FFold)
                    c = c < 0x80 ? (c - U'A' < 26u ? c + 32 : c) : FoldNonAscii(c);
                if (c != word[k])
                    break;
            }
            if (k == word.size())
                return true;
        }
        return false;
    }

    // The character at I, folded; I moves past it. False for an unpaired surrogate.
    bool Next(const char16_t* P, qsizetype N, qsizetype& I, char32_t& C) const
    {
        C = P[I++];
        if (C < 0x80) {
            if (FFold && C - U'A' < 26u)
                C += 32;
            return true;
        }
        if (QChar::isSurrogate(C)) {
            if (!QChar::isHighSurrogate(C) || I == N || !QChar::isLowSurrogate(P[I]))
                return false;
            C = QChar::surrogateToUcs4(char16_t(C), P[I++]);
        }
        if (FFold)
            C = FoldNonAscii(C);
        return true;
    }

    // Whether the name begins with a word, read as the engine reads it: one that is cut short
    // by an unpaired surrogate does not.
    bool BeginsWithWord(QStringView Subject) const
    {
        const char16_t* p = Subject.utf16();
        const qsizetype n = Subject.size();
        for (const std::u32string& word : FWords) {
            qsizetype i = 0;
            std::size_t k = 0;
            for (char32_t c; k < word.size() && i < n && Next(p, n, i, c) && c == word[k];)
                ++k;
            if (k == word.size())
                return true;
        }
        return false;
    }

    // Words with characters beyond the BMP: each character of the name read and folded once.
    bool FoundByCharacters(QStringView Subject) const
    {
        const char16_t* p = Subject.utf16();
        const qsizetype n = Subject.size();
        for (qsizetype i = 0; i < n;) {
            char32_t c;
            if (!Next(p, n, i, c))
                return false;
            for (const std::u32string& word : FWords) {
                if (word[0] != c)
                    continue;
                qsizetype j = i;
                std::size_t k = 1;
                for (char32_t d; k < word.size() && j < n; ++k)
                    if (!Next(p, n, j, d))
                        return false;
                    else if (d != word[k])
                        break;
                if (k == word.size())
                    return true;
            }
        }
        return false;
    }

    std::vector<std::u32string> FWords;
    bool FFold;
    bool FAtStart;
    // Per UTF-16 unit: the shift of the search, with LastFlag and FirstFlag. Empty when a word
    // holds a character beyond the BMP.
    std::vector<quint8> FSkip;
    std::size_t FWindow = 0;
};

}  // namespace

struct TTextFilter::TCompiledRegEx {
    pcre2_code* Code = nullptr;
    bool Jit = false;  // compiled to machine code: pcre2_jit_match may run it
    // Words of which a matching name holds one, folded when the case is ignored: a name
    // without any is no match. For a pattern of plain words between "|" ("straße|файл"),
    // Sufficient, a name with one is a match, and the engine is not needed at all.
    std::unique_ptr<const TWordSet> Words;
    bool Sufficient = false;
    // A second set of which a matching name holds a word too ("txt" or "doc" for
    // "(straße|файл)\d+\.(txt|doc)$"); null when there is none.
    std::unique_ptr<const TWordSet> MoreWords;

    TCompiledRegEx(pcre2_code* ACode, bool AJit) : Code(ACode), Jit(AJit) { }
    ~TCompiledRegEx() { pcre2_code_free(Code); }
    TCompiledRegEx(const TCompiledRegEx&) = delete;
    TCompiledRegEx& operator=(const TCompiledRegEx&) = delete;
};

EFilterError::EFilterError(const QString& ErrString) : ESvException(ErrString) { }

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
    FFirstStar = FLastStar = FTokens.size();
    for (std::size_t k = 0; k < FTokens.size(); ++k)
        if (FTokens[k].Kind == mkStar) {
            FFirstStar = std::min(FFirstStar, k);
            FLastStar = k;
        }
    if (FFirstStar > 0 && FTokens.front().Kind == mkChar)
        FFirstChar = FTokens.front().Ch;
    // Without a star too, the last token takes the last character.
    if (!FTokens.empty() && FTokens.back().Kind == mkChar
        && (FLastStar + 1 < FTokens.size() || FFirstStar == FTokens.size()))
        FLastChar = FTokens.back().Ch;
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

inline bool TFileMask::TokenMatches(const TToken& T, char32_t C) const
{
    // Plain characters first: most of a mask is made of them.
    if (T.Kind == mkChar)
        return T.Ch == C;
    if (T.Kind == mkAny)
        return true;
    return T.Kind == mkSet && FSets[T.Ch].Contains(C);
}

inline bool TFileMask::MayEndWith(const char16_t* Name, qsizetype N, qsizetype End) const
{
    qsizetype t = End;
    return !FLastChar || (End > 0 && FoldedBefore(Name, N, t) == FLastChar);
}

bool TFileMask::Matches(QStringView Name, bool AddDot) const
{
    const char16_t* name = Name.utf16();
    const qsizetype n = Name.size();
    const qsizetype end = n + (AddDot ? 1 : 0);
    qsizetype t = 0;
    return (!FFirstChar || (end > 0 && FoldedAt(name, n, t) == FFirstChar))
        && MayEndWith(name, n, end) && MatchesWhole(name, n, end);
}

bool TFileMask::MatchesWhole(const char16_t* name, qsizetype n, qsizetype end) const
{
    qsizetype t = 0;
    // The fixed part before the first star, and the one after the last star from the end.
    for (std::size_t p = 0; p < FFirstStar; ++p)
        if (t >= end || !TokenMatches(FTokens[p], FoldedAt(name, n, t)))
            return false;
    if (FFirstStar == FTokens.size())
        return t == end;
    for (std::size_t p = FTokens.size(); p-- > FLastStar + 1;)
        if (end <= t || !TokenMatches(FTokens[p], FoldedBefore(name, n, end)))
            return false;

    // Between the two, greedy matching that backs up to the last star only: O(name x mask),
    // no recursion. Reaching the last star is a match: it takes whatever is left.
    std::size_t p = FFirstStar;
    std::size_t starP = 0;
    qsizetype starT = t;
    while (p < FLastStar) {
        if (FTokens[p].Kind == mkStar) {
            starP = ++p;
            starT = t;
            continue;
        }
        qsizetype next = t;
        if (p == starP && t == starT && FTokens[p].Kind == mkChar) {
            // A fresh try after the star: it takes all up to where the next character is.
            const char32_t want = FTokens[p].Ch;
            while (t < end && FoldedAt(name, n, next) != want)
                t = next;
            if (t >= end)
                return false;
            starT = t;
            ++p;
            t = next;
        } else if (t < end && TokenMatches(FTokens[p], FoldedAt(name, n, next))) {
            ++p;
            t = next;
        } else if (starT < end) {
            p = starP;
            FoldedAt(name, n, starT);
            t = starT;
        } else {
            return false;
        }
    }
    return true;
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
    FRegEx.reset();
    // Compiled as QRegularExpression compiles a pattern: UTF, caseless when asked, \K allowed
    // in look-arounds, JIT where the pattern allows it. A name is no text of lines: "." takes
    // every character, also a line end in a name, so that "." (everything) misses nothing.
    const QString limited = LimitedPattern(Pattern);
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (!context)
        return;
    pcre2_set_compile_extra_options(context, PCRE2_EXTRA_ALLOW_LOOKAROUND_BSK);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(limited.utf16()),
        PCRE2_SIZE(limited.size()), PCRE2_UTF | PCRE2_DOTALL | (FIgnoreCase ? PCRE2_CASELESS : 0),
        &error, &offset, context);
    pcre2_compile_context_free(context);
    if (!code)
        return;
    // Where the JIT refuses the pattern ((*NO_JIT) among others), the interpreter runs it.
    std::size_t jitSize = 0;
    const bool jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0
        && pcre2_pattern_info(code, PCRE2_INFO_JITSIZE, &jitSize) == 0 && jitSize > 0;
    auto compiled = std::make_shared<TCompiledRegEx>(code, jit);
    TRequiredWords::TSets sets;
    if (std::vector<std::u32string> words = PlainWords(Pattern, FIgnoreCase); !words.empty()) {
        compiled->Sufficient = true;
        sets.push_back({std::move(words), false});
    } else {
        sets = RequiredWords(Pattern, FIgnoreCase);
    }
    if (!sets.empty())
        compiled->Words = std::make_unique<const TWordSet>(
            std::move(sets[0].Words), FIgnoreCase, sets[0].AtStart);
    if (sets.size() > 1)
        compiled->MoreWords = std::make_unique<const TWordSet>(
            std::move(sets[1].Words), FIgnoreCase, sets[1].AtStart);
    FRegEx = std::move(compiled);
}

void TTextFilter::SetFilter(const QString& Value)
{
    if (FRegExp) {
        SetRegEx(Value.isEmpty() ? QStringLiteral(".") : Value);
        // A limit of this size is never reached on "xyz": an error here is the expression's.
        if (!FRegEx || Search(FRegEx->Code, FRegEx->Jit, u"xyz") < 0) {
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

bool TTextFilter::MatchesMasks(QStringView AText) const
{
    bool result = true;
    if (FItems.empty())
        return result;
    const char16_t* name = AText.utf16();
    const qsizetype n = AText.size();
    // Most masks miss most names at their first or last character: those are folded once for
    // all masks, and the extension is looked for only when a mask gets past them. A name
    // without extension that is matched as if it ended in '.' ends in no other character.
    constexpr char32_t Unread = ~char32_t(0);
    char32_t first = Unread;
    char32_t last = Unread;
    int addDot = -1;
    for (const TMaskItem& item : FItems) {
        const TFileMask* mask = item.Mask.get();
        bool hit = false;
        if (mask && n > 0 && mask->FFirstChar && first == Unread) {
            qsizetype at = 0;
            first = FoldedAt(name, n, at);
        }
        const bool lastKnown = mask && n > 0 && mask->FLastChar && mask->FLastChar != U'.';
        if (lastKnown && last == Unread) {
            qsizetype at = n;
            last = FoldedBefore(name, n, at);
        }
        if (mask && (n == 0 || !mask->FFirstChar || mask->FFirstChar == first)
            && (!lastKnown || mask->FLastChar == last)) {
            if (addDot < 0)
                addDot = FIsFileFilter && !HasExtension(AText);
            const qsizetype end = n + (addDot && item.HasDot ? 1 : 0);
            hit = mask->MayEndWith(name, n, end) && mask->MatchesWhole(name, n, end);
        }
        // An item that does not compile is no match, negated or not.
        const bool m = mask && hit != item.Negate;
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
    bool matches = false;
    if (!FRegExp)
        matches = MatchesMasks(AText);
    else if (FRegEx && FRegEx->Words)
        matches = FRegEx->Words->FoundIn(AText)
            && (!FRegEx->MoreWords || FRegEx->MoreWords->FoundIn(AText))
            && (FRegEx->Sufficient ? IsValidUtf16(AText)
                                   : Search(FRegEx->Code, FRegEx->Jit, AText) > 0);
    else
        matches = FRegEx && Search(FRegEx->Code, FRegEx->Jit, AText) > 0;
    return FMode == fmExclude ? !matches : matches;
}

void ApplyStoredFilter(TTextFilter& Filter, TFilterMode Mode, bool Regular, const QString& Text)
{
    const bool wasRegular = Filter.Regular();
    const QString previous = Filter.Filter();
    Filter.SetRegular(Regular);
    try {
        Filter.SetFilter(Text.isEmpty() || Text == QLatin1String("*.*") ? Filter.MatchAll() : Text);
    } catch (const EFilterError&) {
        Filter.SetRegular(wasRegular);
        try {
            Filter.SetFilter(previous);
        } catch (const EFilterError&) {
            Filter.Reset();
        }
    }
    Filter.SetMode(Mode);
    if (!Filter.Regular()
        && (Filter.Filter() == QLatin1String("*") || Filter.Filter() == QLatin1String("*.*")))
        Filter.SetMode(fmOff);
}
