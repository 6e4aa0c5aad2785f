// fuzz-sources: common/TextFilter.cpp common/SvException.cpp
// fuzz-packages: libpcre2-16
//
// Filters are typed by users and stored in settings; names come from backups. Input: a control
// byte, then the filter text and the name, split at the first \x01. Setting any filter either
// works or reverts to matching everything with EFilterError; matching never throws; the mask
// matcher, which folds names as it reads them, agrees with a plain reference matcher over
// names folded beforehand; and a regular expression, which may be searched for as plain words
// or ruled out by the words it requires before the engine runs, gives the engine's own result.

#include "common/TextFilter.h"
#include "platform/Translation.h"

#include <QList>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <cstdint>
#include <cstdlib>
#include <pcre2.h>
#include <vector>

QString platform::translate(const char* msgId)
{
    return QString::fromUtf8(msgId);
}

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::u32string CodePoints(const QString& text)
{
    std::u32string out;
    for (const char32_t c : text.toUcs4())
        out.push_back(c);
    return out;
}

std::u32string Folded(const QString& text)
{
    std::u32string out;
    for (const char32_t c : text.toUcs4())
        out.push_back(QChar::toCaseFolded(c));
    return out;
}

// Reference: the mask language over folded code points, by plain recursion (inputs are small).
bool SetHolds(const std::u32string& mask, std::size_t& i, char32_t c, bool& ok)
{
    // i is just past '['
    bool negate = false;
    if (i < mask.size() && mask[i] == U'!') {
        negate = true;
        ++i;
    }
    bool found = false, any = false;
    while (i < mask.size() && mask[i] != U']') {
        const char32_t lo = mask[i];
        if (i + 1 < mask.size() && mask[i + 1] == U'-') {
            if (i + 2 >= mask.size() || mask[i + 2] == U']' || mask[i + 2] < lo) {
                ok = false;
                return false;
            }
            for (const char32_t v : {c, QChar::toUpper(c), QChar::toLower(c)})
                found = found || (v >= lo && v <= mask[i + 2]);
            i += 3;
        } else {
            found = found || QChar::toCaseFolded(lo) == c;
            ++i;
        }
        any = true;
    }
    if (i >= mask.size() || !any)
        ok = false;
    ++i;  // past ']'
    return found != negate;
}

// Memoised on (mask position, name position): plain backtracking over several stars takes
// exponential time on long names.
struct Reference {
    const std::u32string& mask;
    const std::u32string& name;
    bool& ok;
    std::vector<signed char> memo =
        std::vector<signed char>((mask.size() + 1) * (name.size() + 1), -1);

    bool Match(std::size_t m, std::size_t n)
    {
        signed char& known = memo[m * (name.size() + 1) + n];
        if (known < 0)
            known = Step(m, n);
        return known;
    }

    bool Step(std::size_t m, std::size_t n)
    {
        if (m == mask.size())
            return n == name.size();
        const char32_t t = mask[m];
        if (t == U'*') {
            for (std::size_t k = n; k <= name.size(); ++k)
                if (Match(m + 1, k))
                    return true;
            return false;
        }
        if (n == name.size())
            return false;
        if (t == U'?')
            return Match(m + 1, n + 1);
        if (t == U'[') {
            std::size_t i = m + 1;
            const bool holds = SetHolds(mask, i, name[n], ok);
            return holds && Match(i, n + 1);
        }
        return QChar::toCaseFolded(t) == name[n] && Match(m + 1, n + 1);
    }
};

// A period in the last element of Name after its leading periods.
bool HasExtension(const QString& name)
{
    const QString last = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    qsizetype i = 0;
    while (i < last.size() && last[i] == QLatin1Char('.'))
        ++i;
    return last.indexOf(QLatin1Char('.'), i) >= 0;
}

// The engine alone, compiled and run as the filter compiles and runs it; false also on a
// match error (the match limit among them).
bool EngineMatches(const QString& pattern, bool ignoreCase, const QString& name)
{
    pcre2_compile_context* compileContext = pcre2_compile_context_create(nullptr);
    pcre2_set_compile_extra_options(compileContext, PCRE2_EXTRA_ALLOW_LOOKAROUND_BSK);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()),
        PCRE2_SIZE(pattern.size()), PCRE2_UTF | PCRE2_DOTALL | (ignoreCase ? PCRE2_CASELESS : 0),
        &error, &offset, compileContext);
    pcre2_compile_context_free(compileContext);
    Check(code != nullptr);  // the filter took it
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_context* matchContext = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(matchContext, TTextFilter::RegExMatchLimit);
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(name.utf16()),
        PCRE2_SIZE(name.size()), 0, 0, data, matchContext);
    pcre2_match_data_free(data);
    pcre2_match_context_free(matchContext);
    pcre2_code_free(code);
    return rc >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 200)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype cut = bytes.indexOf('\x01');
    const QString filterText = QString::fromUtf8(cut < 0 ? bytes : bytes.left(cut));
    const QString name =
        cut < 0 ? QStringLiteral("name.txt") : QString::fromUtf8(bytes.mid(cut + 1));
    const bool regular = data[0] & 1, fileFilter = data[0] & 2, ignoreCase = data[0] & 4;

    TTextFilter filter(fileFilter, ignoreCase);
    filter.SetRegular(regular);
    filter.SetMode(fmInclude);
    try {
        filter.SetFilter(filterText);
    } catch (const EFilterError&) {
        Check(filter.Filter() == filter.MatchAll());
        Check(filter.MatchesFilter(name) || (regular && name.isEmpty()));
        return 0;
    }
    const bool included = filter.MatchesFilter(name);
    filter.SetMode(fmExclude);
    Check(filter.MatchesFilter(name) == !included);

    // The limit of a pattern's own start verbs works otherwise in the filter (its own limit
    // comes last and wins) than beside the context's limit here (the lower one wins).
    if (regular && !filterText.isEmpty() && !filterText.contains(QLatin1String("(*")))
        Check(included == EngineMatches(filterText, ignoreCase, name));

    // One plain mask (no list marks, no separator): the matcher against the reference, which
    // sees the name folded beforehand. In a file filter the mask is the stored one (".*"
    // added), and a name without extension is matched with a '.' added when the mask has one.
    if (!regular && !filterText.isEmpty() && !filterText.startsWith(QLatin1Char('+'))
        && !filterText.startsWith(QLatin1Char('!')) && !filterText.contains(QLatin1Char('|'))) {
        bool ok = true;
        const QString stored = filter.Filter();
        QString subject = name;
        if (fileFilter && stored.contains(QLatin1Char('.')) && !HasExtension(name))
            subject += QLatin1Char('.');
        const std::u32string mask = CodePoints(stored), folded = Folded(subject);
        const bool expected = Reference {mask, folded, ok}.Match(0, 0);
        Check(ok);  // it compiled, so the reference reads it too
        Check(included == expected);
    }
    return 0;
}
