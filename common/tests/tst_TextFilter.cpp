/*
 * Checks TTextFilter and ApplyStoredFilter: which names a filter passes, which text it stores, and
 * what it does with patterns it cannot use. Most tests are pairs: a _data slot fills a table, and
 * the slot without that suffix runs once per row, fetching the columns by name and building a
 * fresh filter, so no state passes from row to row. The expected answer usually stands in the row,
 * but the two tests that compare with the engine ask QRegularExpression for it at run time through
 * one shared helper. The last tests without a table follow one filter through a sequence of
 * setters, where the order of calls matters.
 */
#include "common/TextFilter.h"
#include "tests/support/TestEnv.h"

#include <QRegularExpression>
#include <QtTest>

// Lets TFilterMode be a column type of its own: addColumn and QFETCH need the type known to Qt's
// meta-object system.
Q_DECLARE_METATYPE(TFilterMode)

class TestTextFilter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest finds these slots by name: it calls the one ending in _data first, then its partner
    // once for each row. Renaming one of a pair without the other leaves the test without its
    // table.
    void matchesFilter_data();
    void matchesFilter();
    void storedFilter_data();
    void storedFilter();
    void illegalFilter_data();
    void illegalFilter();
    void plainWordsAgreeWithTheEngine_data();
    void plainWordsAgreeWithTheEngine();
    void requiredWordsAgreeWithTheEngine_data();
    void requiredWordsAgreeWithTheEngine();
    void runawayRegexGivesUp_data();
    void runawayRegexGivesUp();
    void matchAllAndReset();
    void assignCopiesSettingsKeepsOwnCase();
    void separatorSplitsAgain();
    void applyStoredFilter_data();
    void applyStoredFilter();
};

namespace {

// Masks is the plain list, FileMasks the list with the rules for file extensions. Tables carry a
// Kind as int, so it needs no metatype declaration.
enum Kind { Masks, FileMasks, RegEx, RegExCaseSensitive };

// Builds a filter that is ready to match. The text must be legal, because SetFilter throws
// EFilterError on a bad one and nothing here catches it; bad texts have their own test,
// illegalFilter.
TTextFilter makeFilter(Kind kind, TFilterMode mode, const QString& filter)
{
    // The first argument turns on the file rules, the second makes regular expressions ignore
    // case; only RegExCaseSensitive clears it.
    TTextFilter f(kind == FileMasks, kind != RegExCaseSensitive);
    // Must come before SetFilter: the filter keeps one text for masks and another for regular
    // expressions, and SetFilter checks and stores the text for the kind that is current.
    f.SetRegular(kind == RegEx || kind == RegExCaseSensitive);
    f.SetFilter(filter);
    f.SetMode(mode);
    return f;
}

}  // namespace

void TestTextFilter::matchesFilter_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<TFilterMode>("mode");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("passes");

    // The values must be streamed in the order of the columns above and with exactly their types,
    // hence int(kind); QtTest checks this only at run time. The texts arrive as const char* and
    // are decoded as UTF-8, on which the rows with umlauts, Greek and Cyrillic depend.
    auto row = [](const char* title, Kind kind, TFilterMode mode, const QString& filter,
                   const QString& name, bool passes) {
        QTest::newRow(title) << int(kind) << mode << filter << name << passes;
    };
    // Mode off.
    row("off passes a miss", FileMasks, fmOff, "*.txt", "a.pdf", true);
    row("off passes a regex miss", RegEx, fmOff, "^x$", "abc", true);
    // Under fmExclude the mask "*" would drop every name; fmOff must not even look at the filter's
    // verdict.
    row("off passes what exclude would drop", Masks, fmOff, "*", "a", true);
    // Include and exclude.
    row("include a.TXT", FileMasks, fmInclude, "*.txt|*.doc", "a.TXT", true);
    row("include a.doc", FileMasks, fmInclude, "*.txt|*.doc", "a.doc", true);
    row("include a.pdf", FileMasks, fmInclude, "*.txt|*.doc", "a.pdf", false);
    row("exclude a.TXT", FileMasks, fmExclude, "*.txt|*.doc", "a.TXT", false);
    row("exclude a.pdf", FileMasks, fmExclude, "*.txt|*.doc", "a.pdf", true);
    // Items without extension, names without extension.
    row("readme passes README", FileMasks, fmInclude, "readme", "README", true);
    // In a file list an item without an extension stands for any extension: "readme" is kept as
    // "readme.*". The name README in turn is judged as if it ended in a period, so it meets
    // "readme.*" and also "*.".
    row("readme passes readme.md", FileMasks, fmInclude, "readme", "readme.md", true);
    row("readme not readme2", FileMasks, fmInclude, "readme", "readme2", false);
    row("readme not xreadme.md", FileMasks, fmInclude, "readme", "xreadme.md", false);
    row("*.* passes README", FileMasks, fmInclude, "*.*", "README", true);
    row("*. passes README", FileMasks, fmInclude, "*.", "README", true);
    row("*. not a.txt", FileMasks, fmInclude, "*.", "a.txt", false);
    row("foo. has an empty extension", FileMasks, fmInclude, "*.", "foo.", true);
    row("* passes anything", FileMasks, fmInclude, "*", "Makefile", true);
    // The period in "dir.d" belongs to the folder. The last element, "readme", has no extension,
    // so "*.d" must fail.
    row("extension of the last element only", FileMasks, fmInclude, "*.d", "dir.d/readme", false);
    row("folder name with period", FileMasks, fmInclude, "*.*", "dir.d/readme", true);
    // Without the file rules neither side is completed: the item stays "readme", the name gets no
    // period, and the whole name must match.
    row("plain list adds nothing", Masks, fmInclude, "readme", "readme.md", false);
    row("plain list: *.* needs a period", Masks, fmInclude, "*.*", "README", false);
    row("plain list: readme", Masks, fmInclude, "readme", "ReadMe", true);
    // Hidden names: the leading period is no extension.
    row(".bashrc passes *.*", FileMasks, fmInclude, "*.*", ".bashrc", true);
    // As its leading period starts no extension, ".bashrc" is judged like ".bashrc." and so does
    // not end in ".bashrc" as "*.bashrc" asks. The item ".bashrc" becomes ".bashrc.*" and does
    // match.
    row(".bashrc not *.bashrc", FileMasks, fmInclude, "*.bashrc", ".bashrc", false);
    row(".bashrc passes .bashrc", FileMasks, fmInclude, ".bashrc", ".bashrc", true);
    row(".* passes .bashrc", FileMasks, fmInclude, ".*", ".bashrc", true);
    row(".* passes .config.old", FileMasks, fmInclude, ".*", ".config.old", true);
    row(".* not a.txt", FileMasks, fmInclude, ".*", "a.txt", false);
    row(".bashrc.bak has extension bak", FileMasks, fmInclude, "*.bak", ".bashrc.bak", true);
    // All-match and negation.
    row("+*.txt|!a* b.txt", FileMasks, fmInclude, "+*.txt|!a*", "b.txt", true);
    // A leading + demands that all items hold, a leading ! turns one item round. "a.txt" meets
    // "*.txt" but not "!a*", so it fails; "b.txt" meets both.
    row("+*.txt|!a* a.txt", FileMasks, fmInclude, "+*.txt|!a*", "a.txt", false);
    row("+*.txt|!a* A.TXT", FileMasks, fmInclude, "+*.txt|!a*", "A.TXT", false);
    row("+*.txt|!a* b.doc", FileMasks, fmInclude, "+*.txt|!a*", "b.doc", false);
    row("!*.tmp x.txt", FileMasks, fmInclude, "!*.tmp", "x.txt", true);
    row("!*.tmp README", FileMasks, fmInclude, "!*.tmp", "README", true);
    row("!*.tmp x.tmp", FileMasks, fmInclude, "!*.tmp", "x.tmp", false);
    row("!*.tmp x.TMP", FileMasks, fmInclude, "!*.tmp", "x.TMP", false);
    row("!*.tmp exclude x.tmp", FileMasks, fmExclude, "!*.tmp", "x.tmp", true);
    // Without the + one item is enough: "x.tmp" fails "!*.tmp" but satisfies "!*.bak", so it
    // passes. With the + in the next row the same name is dropped.
    row("one of two negations", FileMasks, fmInclude, "!*.tmp|!*.bak", "x.tmp", true);
    row("all of two negations", FileMasks, fmInclude, "+!*.tmp|!*.bak", "x.tmp", false);
    row("all of two negations passes", FileMasks, fmInclude, "+!*.tmp|!*.bak", "x.txt", true);
    // An empty item must be skipped, not taken as a mask that matches nothing: under + such a mask
    // would rule out every name, "a.txt" included.
    row("empty items change nothing, all", FileMasks, fmInclude, "+*.txt||a*", "a.txt", true);
    row("empty items change nothing, all miss", FileMasks, fmInclude, "+*.txt||a*", "b.txt", false);
    row("empty items change nothing, one", Masks, fmInclude, "|x|", "x", true);
    // With no item left to test, the list matches everything. Under fmExclude, in the next row,
    // that same match drops the name.
    row("only empty items pass", Masks, fmInclude, "||", "x", true);
    row("only empty items, exclude", Masks, fmExclude, "||", "x", false);
    row("a lone + passes", Masks, fmInclude, "+", "x", true);
    // Here the ! is not skipped like an empty item: it negates an empty mask, which "x" does not
    // match, so the item holds.
    row("a lone ! matches non-empty names", Masks, fmInclude, "!", "x", true);
    // Wildcards and sets.
    row("? is one character", Masks, fmInclude, "a?c", "abc", true);
    row("? is not none", Masks, fmInclude, "a?c", "ac", false);
    row("* is none too", Masks, fmInclude, "a*c", "ac", true);
    row("stars collapse", Masks, fmInclude, "a**b*", "a-b", true);
    // The second star first finds "ab" right after the y, but then "ab" is left over. It has to
    // take "yab" and try again at the end of the name.
    row("star backs up", Masks, fmInclude, "*ab*ab", "xabyabab", true);
    row("star backs up, miss", Masks, fmInclude, "*ab*abc", "xabyabab", false);
    row("trailing text must match", Masks, fmInclude, "*.txt", "a.txt.bak", false);
    row("[abc] b", Masks, fmInclude, "[abc]1", "b1", true);
    row("[abc] B", Masks, fmInclude, "[abc]1", "B1", true);
    row("[abc] d", Masks, fmInclude, "[abc]1", "d1", false);
    row("[a-c] c", Masks, fmInclude, "[a-c]?.log", "c9.log", true);
    row("[a-c] C", Masks, fmInclude, "[a-c]?.log", "C9.LOG", true);
    row("[a-c] d", Masks, fmInclude, "[a-c]?.log", "d9.log", false);
    row("[A-C] b", Masks, fmInclude, "[A-C]x", "bx", true);
    row("[!a-c] d", Masks, fmInclude, "[!a-c]*", "d.txt", true);
    row("[!a-c] a", Masks, fmInclude, "[!a-c]*", "a.txt", false);
    // Folding applies before the negation: A counts as a, lies in a-c, and is therefore shut out.
    row("[!a-c] A", Masks, fmInclude, "[!a-c]*", "A.txt", false);
    // A negated set still has to consume one character; the end of the name does not count as "not
    // a to c".
    row("[!a-c] needs a character", Masks, fmInclude, "x[!a-c]", "x", false);
    row("[0-9a-f] mixed", Masks, fmInclude, "[0-9a-f][0-9a-f]", "7E", true);
    // A - is literal only where it cannot join two ends, as here in first place; likewise !
    // negates only directly after the bracket, so in "[a!]" it is a member.
    row("- first is a member", Masks, fmInclude, "[-x]y", "-y", true);
    row("! later is a member", Masks, fmInclude, "[a!]y", "!y", true);
    row("* in a set is literal", Masks, fmInclude, "[*]", "x", false);
    row("* in a set matches *", Masks, fmInclude, "[*]", "*", true);
    row("? in a set is literal", Masks, fmInclude, "[?]", "x", false);
    row("] outside a set is literal", Masks, fmInclude, "a]", "a]", true);
    row("set of umlauts", Masks, fmInclude, "[äöü]*", "Äpfel.txt", true);
    // Case folding: simple Unicode folding, one character to one.
    row("STRASSE is not straße", FileMasks, fmInclude, "straße", "STRASSE.txt", false);
    // Simple folding maps ẞ (U+1E9E) to ß, one character to one. Turning ß into ss would need full
    // folding, which changes the length, so STRASSE stays a different word.
    row("STRAẞE is straße", FileMasks, fmInclude, "straße", "STRAẞE.txt", true);
    row("ΟΔΟΣ is οδος", FileMasks, fmInclude, "οδος", "ΟΔΟΣ.txt", true);
    // The letter sigma has three forms, Σ, σ and ς, and all must compare equal. Lower-casing both
    // sides would not do, since ς is already lower case and stays distinct from σ.
    row("final sigma", FileMasks, fmInclude, "ΟΔΟΣ", "οδος.txt", true);
    row("final sigma folded", Masks, fmInclude, "οδοσ", "ΟΔΟς", true);
    row("Cyrillic", Masks, fmInclude, "файл*", "ФАЙЛ.TXT", true);
    // U+10400 folds to U+10428. In UTF-16 these are the pairs D801 DC00 and D801 DC28, so folding
    // single code units would never find them equal.
    row("Deseret outside the BMP", Masks, fmInclude, "\U00010400*", "\U00010428x", true);
    row("? takes a whole emoji", Masks, fmInclude, "?.txt", "\U0001F600.txt", true);
    row("?? is not one emoji", Masks, fmInclude, "??.txt", "\U0001F600.txt", false);
    // U+0130 has only a full folding to two characters and a Turkic one to i; simple folding
    // leaves it alone, so it does not equal i.
    row("dotless capital I is no i", Masks, fmInclude, "i*", "\u0130stanbul", false);
    // The first and the last character, compared before the whole mask.
    row("last character folded", Masks, fmInclude, "*t", "TXT", true);
    row("last character of a name without extension", FileMasks, fmInclude, "*.txt", "txt", false);
    row("last character outside the BMP", Masks, fmInclude, "*\U00010400", "x\U00010428", true);
    row("last character, other list item", Masks, fmInclude, "*.doc|*t", "a.TXT", true);
    // A quick look at the end characters must respect the negation: A folds to a, so "a*" matches
    // and "!a*" fails, which under + settles the list.
    row("first and last, negated", FileMasks, fmInclude, "+!a*|!*.tmp", "A.bak", false);
    // The empty name has no extension either, so it is judged as if it were "." and meets "*.".
    row("empty name, *.", FileMasks, fmInclude, "*.", "", true);
    row("empty name, a*", Masks, fmInclude, "a*", "", false);
    row("empty name, *a", Masks, fmInclude, "*a", "", false);
    // The single character may not serve as both the first and the last a: the mask needs at least
    // two characters.
    row("one character, a and a", Masks, fmInclude, "a*a", "a", false);
    row("no star", Masks, fmInclude, "abc", "ABC", true);
    row("no star, last differs", Masks, fmInclude, "abc", "abd", false);
    // After a star, the next plain character is looked for.
    row("star then letters", FileMasks, fmInclude, "*.jp*g", "x.JPEG", true);
    row("star then letters, miss", FileMasks, fmInclude, "*.jp*g", "x.jpgx", false);
    // The star must not settle for the first period: ".b" fails against ".jp", and the search goes
    // on to the second period, where ".jp.g" fits.
    row("star then letters, later", FileMasks, fmInclude, "*.jp*g", "a.b.jp.g", true);
    row("star then a folded letter", Masks, fmInclude, "*ß*", "STRAẞE", true);
    // The only period "r*.*" can find here is the one the file rules add to README, so the search
    // after a star has to see it.
    row("star then the added period", FileMasks, fmInclude, "r*.*", "README", true);
    // Regular expressions: searched, not anchored.
    row("regex found inside", RegEx, fmInclude, "txt", "mytxtfile", true);
    row("regex ignores case", RegEx, fmInclude, "\\.txt$", "A.TXT", true);
    row("regex anchored miss", RegEx, fmInclude, "^a", "ba", false);
    // Names may hold line ends: the empty regex, which stands for everything, takes them too.
    row("regex empty takes a line end", RegEx, fmInclude, "", "\n", true);
    row("regex dot takes a line end", RegEx, fmInclude, "a.b", "a\nb", true);
    row("regex exclude", RegEx, fmExclude, "\\.tmp$", "x.tmp", false);
    row("regex exclude passes", RegEx, fmExclude, "\\.tmp$", "x.txt", true);
    row("regex alternatives", RegEx, fmInclude, "\\.(jpe?g|png)$", "Photo.JPEG", true);
    row("regex empty is .", RegEx, fmInclude, "", "x", true);
    // An empty expression is stored as ".", which takes exactly one character, so the empty name
    // is the one it does not match.
    row("regex . needs a character", RegEx, fmInclude, "", "", false);
    row("regex folds ẞ", RegEx, fmInclude, "straße", "STRAẞE", true);
    row("regex does not expand ß", RegEx, fmInclude, "straße", "STRASSE", false);
    row("regex folds non-ASCII", RegEx, fmInclude, "^äpfel", "ÄPFEL.txt", true);
    row("regex keeps case when asked", RegExCaseSensitive, fmInclude, "\\.txt$", "A.TXT", false);
    row("regex case-sensitive hit", RegExCaseSensitive, fmInclude, "\\.TXT$", "A.TXT", true);
    // PCRE2 honours such verbs only at the very start of a pattern. Whatever a filter adds to the
    // pattern must not come before them.
    row("regex start verb kept first", RegEx, fmInclude, "(*UTF)(*NO_JIT)a$", "BA", true);
    // Checks that the user's groups keep their numbers: \1 must still mean "(.)", which finds the
    // "oo" of "book". An extra capturing group around the pattern would shift it.
    row("regex backreference", RegEx, fmInclude, "(.)\\1", "book", true);
}

void TestTextFilter::matchesFilter()
{
    QFETCH(int, kind);
    QFETCH(TFilterMode, mode);
    QFETCH(QString, filter);
    QFETCH(QString, name);
    QFETCH(bool, passes);
    // The filter is const, so matching must work without changing it.
    const TTextFilter f = makeFilter(Kind(kind), mode, filter);
    QCOMPARE(f.MatchesFilter(name), passes);
}

// A pattern of plain words is searched without the engine; the result must be the engine's,
// case folding of every kind included.
void TestTextFilter::plainWordsAgreeWithTheEngine_data()
{
    // There is no column for the expected result: AgreesWithTheEngine works it out from the
    // pattern, the flag and the name.
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QString>("name");
    // The word starts at index 600 of a name 606 units long, so a search that folds or scans only
    // a leading part would miss it.
    const QString longName = QString(600, QLatin1Char('x')) + QStringLiteral("Straße");
    // Patterns are char16_t literals, so their characters do not depend on the compiler's narrow
    // character set; the name is a QString because one row uses longName. Many rows take letters
    // with more than two forms: k, K and the Kelvin sign U+212A, or s, S and the long s U+017F. A
    // search that only lower-cases both sides would disagree with the engine on some of these,
    // such as the long s.
    const struct {
        const char* title;
        const char16_t* pattern;
        bool ignoreCase;
        QString name;
    } rows[] = {
        {"words, first", u"straße|файл", true, QStringLiteral("Straße 12.txt")},
        {"words, second", u"straße|файл", true, QStringLiteral("x ФАЙЛ.doc")},
        {"capital sharp s", u"straße|файл", true, QStringLiteral("STRAẞE")},
        {"no expansion of ß", u"straße|файл", true, QStringLiteral("STRASSE")},
        {"none", u"straße|файл", true, QStringLiteral("notes.txt")},
        {"Kelvin sign", u"k", true, QStringLiteral("\u212A")},
        {"long s", u"s", true, QStringLiteral("\u017F")},
        {"final sigma", u"σ", true, QStringLiteral("ΟΔΟς")},
        {"capital sigma", u"ς", true, QStringLiteral("Σ")},
        {"micro sign", u"µ", true, QStringLiteral("\u039C")},
        {"title case", u"ǅ", true, QStringLiteral("ǆ")},
        {"dotted capital I", u"i", true, QStringLiteral("\u0130")},
        {"outside the BMP", u"\U00010400", true, QStringLiteral("a\U00010428b")},
        {"with a blank", u"a b", true, QStringLiteral("xA By")},
        {"case kept", u"Straße", false, QStringLiteral("straße")},
        {"case kept, hit", u"Straße", false, QStringLiteral("Die Straße")},
        {"past the buffer", u"straße", true, longName},
        {"a word longer than the name", u"straßenbahn", true, QStringLiteral("straße")},
    };
    for (const auto& row : rows)
        QTest::newRow(row.title) << QString::fromUtf16(row.pattern) << row.ignoreCase << row.name;
}

// The current row's pattern on its name, through the filter and through the engine alone
// (compiled as the filter compiles it): both must agree.
static void AgreesWithTheEngine()
{
    // QFETCH reads the row that is running, so this helper works for any test whose table has
    // these three columns. A failing QCOMPARE or QVERIFY returns from this function only, not from
    // the slot; callers should therefore do nothing after it.
    QFETCH(QString, pattern);
    QFETCH(bool, ignoreCase);
    QFETCH(QString, name);
    TTextFilter f(true, ignoreCase);
    f.SetRegular(true);
    f.SetFilter(pattern);
    f.SetMode(fmInclude);
    // The options have to mirror the filter's, or the comparison says nothing: its dot takes line
    // ends too, as the row matching "a.b" with "a\nb" shows.
    QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
    if (ignoreCase)
        options |= QRegularExpression::CaseInsensitiveOption;
    const QRegularExpression engine(pattern, options);
    // An invalid expression never has a match, so without this check a mistyped row could agree by
    // accident.
    QVERIFY(engine.isValid());
    // On a failed comparison the first value is the filter's and the second, the expected one, the
    // engine's.
    QCOMPARE(f.MatchesFilter(name), engine.match(name).hasMatch());
    // A name the engine refuses (an unpaired surrogate) matches nothing either way.
    QVERIFY(!f.MatchesFilter(name + QChar(0xD800)));
    // The engine checks the whole name for valid UTF-16 before it searches. A shortcut that finds
    // "straße" in a name and stops there would say yes, so it too must notice a stray surrogate,
    // at either end and of either half. No name in the tables ends in a high or begins with a low
    // surrogate, so the added unit never forms a pair.
    QVERIFY(!f.MatchesFilter(name + QChar(0xDC00)));
    QVERIFY(!f.MatchesFilter(QChar(0xD800) + name));
    QVERIFY(!f.MatchesFilter(QChar(0xDC00) + name));
}

void TestTextFilter::plainWordsAgreeWithTheEngine()
{
    AgreesWithTheEngine();
}

// Names without a word that every match must hold are ruled out before the engine runs; the
// result must still be the engine's: a word that is not required must never rule a name out.
void TestTextFilter::requiredWordsAgreeWithTheEngine_data()
{
    // Same columns as in plainWordsAgreeWithTheEngine_data, because both tests run through
    // AgreesWithTheEngine.
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QString>("name");
    // In "report-[0-9]+" each match holds "report-", so "repo-12.txt" can be dismissed at once.
    // The other rows guard against taking too much as required: in "colou?r\d" the u may be
    // missing, so "colour" must not be demanded of "color1"; in "(^abc|def)x" the ^ binds one
    // alternative only, so "zdefx" matches; in "ab(*ACCEPT)cd" the match ends before "cd"; under
    // (?x) the blanks are not part of the text. New pattern syntax that the word search learns to
    // read deserves a row here.
    const struct {
        const char* title;
        const char16_t* pattern;
        bool ignoreCase;
        const char16_t* name;
    } rows[] = {
        {"word and digits", u"report-[0-9]+", true, u"REPORT-12.txt"},
        {"word without digits", u"report-[0-9]+", true, u"report-x.txt"},
        {"word missing", u"report-[0-9]+", true, u"repo-12.txt"},
        {"optional letter", u"colou?r\\d", true, u"color1"},
        {"optional letter present", u"colou?r\\d", true, u"COLOUR1"},
        {"starred letter", u"ab*cd", true, u"acd"},
        {"counted letter", u"ab{2}cd", true, u"abbcd"},
        {"counted letter, range", u"xab{0,3}cd", true, u"xacd"},
        {"open count", u"xab{1,}cd", true, u"xabbbcd"},
        {"lazy and possessive", u"ab+?c|de*+f", true, u"df"},
        {"group of words", u"(straße|файл)[0-9]+\\.(txt|doc)$", true, u"Straße 12.txt"},
        {"group of words, digits first", u"(straße|файл)[0-9]+\\.(txt|doc)$", true, u"ФАЙЛ12.DOC"},
        {"group of words, none", u"(straße|файл)[0-9]+\\.(txt|doc)$", true, u"strasse12.txt"},
        {"optional group", u"x(abc)?y", true, u"xy"},
        {"second word, optional", u"report-\\d+(\\.txt)?$", true, u"report-12"},
        {"second word missing", u"(straße|файл)\\d+\\.(txt|doc)$", true, u"straße12.png"},
        {"second word in one alternative only", u"abc\\d(xyz|)", true, u"abc1"},
        {"two words in a group", u"a(bcd\\d+efg)h", true, u"ABCD12EFGH"},
        {"two words in a group, one missing", u"a(bcd\\d+efg)h", true, u"abcd12efh"},
        {"repeated group", u"x(?:abc|de)+y", true, u"xdedey"},
        {"group with an empty alternative", u"(abc|)de", true, u"de"},
        {"group with a class only", u"(abc|[0-9])de", true, u"7de"},
        {"begins with a word", u"^файл.*\\.jpe?g$", true, u"ФАЙЛ12.JPEG"},
        {"word later, not at the beginning", u"^файл\\d", true, u"x файл1"},
        {"beginning of a group", u"^(img|photo)[_ ]\\d", true, u"Photo 1.png"},
        {"beginning of a group, later", u"^(img|photo)[_ ]\\d", true, u"my photo 1.png"},
        {"beginning, then an optional letter", u"^x?bc", true, u"xbc"},
        {"beginning, then a class", u"^[a-z]report", true, u"xREPORT"},
        {"beginning, then an escape", u"^\\dreport", true, u"1report"},
        {"beginning, then an optional group", u"^(x)?abc", true, u"XABC"},
        {"beginning of one alternative", u"(^abc|def)x", true, u"zdefx"},
        {"beginning as an escape", u"\\Aabc", true, u"ABCd"},
        {"beginning as an escape, later", u"\\Aabc", true, u"xabc"},
        {"beginning, word cut short", u"^abc", true, u"ab"},
        {"alternatives", u"^img_\\d+|photo", true, u"My Photo.jpg"},
        {"alternative without a word", u"^img_\\d+|\\d{3}", true, u"123.jpg"},
        {"empty alternative", u"abc|", true, u"xyz"},
        {"escaped period", u"\\.tar\\.gz$", true, u"a.TAR.GZ"},
        {"escaped period, other characters", u"\\.tar\\.gz$", true, u"a_tar_gz"},
        {"dot is any character", u"a.b.c", true, u"aXbYc"},
        {"class with a first bracket", u"[]x]yz", true, u"]YZ"},
        {"negated class with a first bracket", u"[^]x]yz", true, u"ayz"},
        {"class with an escape", u"[\\]a]bc", true, u"]bc"},
        {"anchors and blanks", u"^a b$", true, u"A B"},
        {"word boundary", u"\\bnotes\\b", true, u"my notes.txt"},
        {"hex escape is no literal", u"\\x41bc", true, u"abc"},
        {"quoted text", u"\\Qa.b\\E", true, u"A.B"},
        {"inline option", u"(?-i)Abc", true, u"abc"},
        {"inline option, hit", u"(?-i)Abc", true, u"xAbc"},
        {"extended mode", u"(?x) a b c", true, u"abc"},
        {"inline caseless", u"(?i)report", false, u"REPORT"},
        {"look-ahead", u"(?=.*abc)x", true, u"xabc"},
        {"negative look-ahead", u"(?!abc)x", true, u"xyz"},
        {"back-reference", u"(ab)\\1", true, u"abAB"},
        {"verb", u"ab(*ACCEPT)cd", true, u"ab"},
        {"brace that is no count", u"ab{,2}c", true, u"ab{,2}c"},
        {"capital sharp s", u"straße\\d", true, u"STRAẞE1"},
        {"no expansion of ß", u"straße\\d", true, u"STRASSE1"},
        {"Kelvin sign", u"kelvin.", true, u"\u212Aelvin!"},
        {"long s", u"ss+t", true, u"\u017Fst"},
        {"final sigma", u"οδοσ\\b", true, u"ΟΔΟς"},
        {"outside the BMP", u"\U00010400\U00010401.", true, u"a\U00010428\U00010429b"},
        {"case kept", u"Report-\\d", false, u"report-1"},
        {"case kept, hit", u"Report-\\d", false, u"Report-1"},
        {"word at the very end", u"gz$|tar\\.", true, u"x.tar"},
        {"word longer than the name", u"straßenbahn\\d", true, u"straße"},
        {"word past a long name's start", u"straße\\d", true,
            u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
            u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxStraße7"},
    };
    for (const auto& row : rows)
        QTest::newRow(row.title) << QString::fromUtf16(row.pattern) << row.ignoreCase
                                 << QString::fromUtf16(row.name);
}

void TestTextFilter::requiredWordsAgreeWithTheEngine()
{
    AgreesWithTheEngine();
}

void TestTextFilter::storedFilter_data()
{
    // Shows what Filter() returns after SetFilter. In a file list each item without an extension
    // gets ".*"; the marks + and ! stay in front, and separators stay where they were, so "a||b|"
    // becomes "a.*||b.*|".
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("stored");
    // QtTest stores a streamed const char* as a QString, which is why plain literals fit the
    // QString columns.
    QTest::newRow("readme") << int(FileMasks) << "readme"
                            << "readme.*";
    QTest::newRow("list") << int(FileMasks) << "*.txt|readme|!tmp"
                          << "*.txt|readme.*|!tmp.*";
    QTest::newRow("plus") << int(FileMasks) << "+a|b"
                          << "+a.*|b.*";
    QTest::newRow("star") << int(FileMasks) << "*"
                          << "*.*";
    // The final period already gives the item an empty extension, so nothing is added; "*.*" would
    // mean any extension instead.
    QTest::newRow("star dot") << int(FileMasks) << "*."
                              << "*.";
    QTest::newRow("hidden name") << int(FileMasks) << ".bashrc"
                                 << ".bashrc.*";
    QTest::newRow("empty items stay") << int(FileMasks) << "a||b|"
                                      << "a.*||b.*|";
    QTest::newRow("lone marks stay") << int(FileMasks) << "+|!"
                                     << "+|!";
    // Empty text becomes the match-all "*" as it is, while a typed "*" is completed to "*.*" like
    // any other item. Code that compares stored texts has to expect both.
    QTest::newRow("empty file list") << int(FileMasks) << ""
                                     << "*";
    QTest::newRow("empty list") << int(Masks) << ""
                                << "*";
    QTest::newRow("plain list kept") << int(Masks) << "readme|*"
                                     << "readme|*";
    QTest::newRow("regex kept") << int(RegEx) << "^a.*b$"
                                << "^a.*b$";
    QTest::newRow("empty regex") << int(RegEx) << ""
                                 << ".";
}

void TestTextFilter::storedFilter()
{
    QFETCH(int, kind);
    QFETCH(QString, filter);
    QFETCH(QString, stored);
    QCOMPARE(makeFilter(Kind(kind), fmInclude, filter).Filter(), stored);
}

void TestTextFilter::illegalFilter_data()
{
    // The last column is the text the filter falls back to after the error: "." for regular
    // expressions, "*" for both kinds of mask list.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reverted");
    const QString badRegex = QStringLiteral("Illegal regular expression!");
    const QString badMask = QStringLiteral("Illegal mask!");
    QTest::newRow("regex [") << int(RegEx) << "[" << badRegex << ".";
    QTest::newRow("regex (") << int(RegEx) << "(a" << badRegex << ".";
    QTest::newRow("regex )") << int(RegEx) << "a)" << badRegex << ".";
    QTest::newRow("regex quantifier") << int(RegEx) << "*a" << badRegex << ".";
    QTest::newRow("regex bad range") << int(RegEx) << "[z-a]" << badRegex << ".";
    QTest::newRow("regex trailing backslash") << int(RegEx) << "a\\" << badRegex << ".";
    QTest::newRow("regex unknown verb") << int(RegEx) << "(*NOPE)a" << badRegex << ".";
    // The expression has one group, so \2 refers to a group that does not exist.
    QTest::newRow("regex backreference to nothing") << int(RegEx) << "(a)\\2" << badRegex << ".";
    QTest::newRow("mask [") << int(Masks) << "[abc" << badMask << "*";
    QTest::newRow("mask [ at end") << int(FileMasks) << "*.[" << badMask << "*";
    QTest::newRow("mask []") << int(Masks) << "[]" << badMask << "*";
    QTest::newRow("mask [!]") << int(Masks) << "[!]" << badMask << "*";
    // After a member, - opens a range and needs an end, unlike the leading - in "[-x]y", which is
    // a plain member.
    QTest::newRow("mask range without end") << int(Masks) << "[a-]" << badMask << "*";
    QTest::newRow("mask range at the end") << int(Masks) << "[a-" << badMask << "*";
    QTest::newRow("mask range backwards") << int(Masks) << "[z-a]" << badMask << "*";
    // One bad item spoils the whole list: the good "*.txt" is not kept, and the text goes back to
    // "*". The two rows below check that a bad item is also found behind ! and in a + list.
    QTest::newRow("second item") << int(FileMasks) << "*.txt|[x" << badMask << "*";
    QTest::newRow("negated item") << int(Masks) << "*.txt|![x" << badMask << "*";
    QTest::newRow("all-match list") << int(Masks) << "+[x|*" << badMask << "*";
}

void TestTextFilter::illegalFilter()
{
    QFETCH(int, kind);
    QFETCH(QString, filter);
    QFETCH(QString, message);
    QFETCH(QString, reverted);
    TTextFilter f(Kind(kind) == FileMasks, true);
    f.SetRegular(Kind(kind) == RegEx);
    // Starts from a text that is legal both as a mask and as an expression and that does not match
    // "x". Only then does a later pass of "x" prove that the failed SetFilter replaced it.
    f.SetFilter(QStringLiteral("nothing*matches*this"));
    f.SetMode(fmInclude);
    QVERIFY(!f.MatchesFilter(QStringLiteral("x")));
    try {
        f.SetFilter(filter);
        // Reached only if SetFilter accepts the text; it reports the failure and leaves the
        // function.
        QFAIL("no EFilterError");
    } catch (const EFilterError& e) {
        QCOMPARE(e.Message(), message);
        QCOMPARE(QString::fromStdString(e.what()), message);
    }
    // Back to matching everything.
    QCOMPARE(f.Filter(), reverted);
    // The mode is still fmInclude, so these names pass because the fallback text matches them and
    // not because filtering is off.
    QVERIFY(f.MatchesFilter(QStringLiteral("x")));
    QVERIFY(f.MatchesFilter(QStringLiteral("README")));
}

void TestTextFilter::runawayRegexGivesUp_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("passes");
    // A run of n letters can be split among the repeats of "(a+)+" in 2^(n-1) ways, so with 5000
    // letters a full search would never end. In the rows where the name ends in another character,
    // false is also the true answer; what they test is that the call returns at all.
    const QString longA = QString(5000, QLatin1Char('a'));
    QTest::newRow("nested plus on a long name") << "(a+)+$" << longA + "b" << false;
    // Turns off PCRE2's just-in-time compiler, so the limit must hold in the interpreter as well.
    QTest::newRow("nested plus, no JIT") << "(*NO_JIT)(a+)+$" << longA + "b" << false;
    // The first greedy a+ takes all 5000 letters and $ holds at once, so a long name alone must
    // not trip the limit.
    QTest::newRow("nested plus where it matches") << "(a+)+$" << longA << true;
    QTest::newRow("nested star word") << "^(\\w+\\s?)*$" << longA + "!" << false;
    // The first alternative fails only after some 2^20 steps, beyond the limit: the match
    // error counts as no match although the second alternative would match.
    const QString a20 = QString(20, QLatin1Char('a'));
    QTest::newRow("limit strikes before a late match") << "^(a+)+c|a{20}b" << a20 + "b" << false;
    // PCRE2 lets a pattern lower the match limit set by the caller but not raise it, so asking for
    // ten million steps changes nothing.
    QTest::newRow("same with a user limit above ours")
        << "(*LIMIT_MATCH=10000000)^(a+)+c|a{20}b" << a20 + "b" << false;
    // With eight letters the first alternative gives up after some 2^8 steps, well within the
    // limit, and "a{8}b" gets its turn.
    QTest::newRow("same within the limit") << "^(a+)+c|a{8}b"
                                           << "aaaaaaaab" << true;
}

void TestTextFilter::runawayRegexGivesUp()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, passes);
    const TTextFilter f = makeFilter(RegEx, fmInclude, pattern);
    QCOMPARE(f.MatchesFilter(name), passes);
}

void TestTextFilter::matchAllAndReset()
{
    // A new filter is a mask list that is switched off, and its text is the bare "*", not "*.*",
    // even with the file rules on.
    TTextFilter f(true, true);
    QCOMPARE(f.Mode(), fmOff);
    QCOMPARE(f.Regular(), false);
    QCOMPARE(f.Filter(), QStringLiteral("*"));
    QCOMPARE(f.Separator(), QLatin1Char('|'));
    QCOMPARE(f.MatchAll(), QStringLiteral("*"));
    f.SetRegular(true);
    // The match-all text follows the current kind: "*" for masks, "." for expressions.
    QCOMPARE(f.MatchAll(), QStringLiteral("."));
    f.SetFilter(QStringLiteral("^x"));
    f.SetMode(fmInclude);
    // Proves that the expression is in force, so that the checks after Reset show a real change.
    QVERIFY(!f.MatchesFilter(QStringLiteral("a")));
    f.Reset();
    QCOMPARE(f.Regular(), false);
    QCOMPARE(f.Mode(), fmOff);
    QCOMPARE(f.Filter(), QStringLiteral("*"));
    // Reset switched the mode off, and then any name passes. Only with the mode on again does the
    // next check test the text "*" itself.
    f.SetMode(fmInclude);
    QVERIFY(f.MatchesFilter(QStringLiteral("a")));
}

void TestTextFilter::assignCopiesSettingsKeepsOwnCase()
{
    TTextFilter source(true, true);
    // Set before the text, so that SetFilter splits "*.txt;readme" at the semicolon and completes
    // "readme" as an item of its own.
    source.SetSeparator(QLatin1Char(';'));
    source.SetFilter(QStringLiteral("*.txt;readme"));
    // From here SetFilter writes the expression's text; the mask list stays stored beside it, and
    // Assign must carry over both.
    source.SetRegular(true);
    source.SetFilter(QStringLiteral("\\.TXT$"));
    source.SetMode(fmExclude);

    // Built to keep case, unlike the source, to show that Assign leaves this setting of the target
    // alone.
    TTextFilter copy(true, false);
    copy.Assign(source);
    QCOMPARE(copy.Regular(), true);
    QCOMPARE(copy.Mode(), fmExclude);
    QCOMPARE(copy.Separator(), QLatin1Char(';'));
    QCOMPARE(copy.Filter(), QStringLiteral("\\.TXT$"));
    // Under fmExclude a match means the name is dropped: "a.TXT" matches "\.TXT$" and goes, while
    // "a.txt" would go too if the copy had taken over the source's ignoring of case.
    QVERIFY(!copy.MatchesFilter(QStringLiteral("a.TXT")));
    QVERIFY(copy.MatchesFilter(QStringLiteral("a.txt")));  // the copy keeps case
    copy.SetRegular(false);
    QCOMPARE(copy.Filter(), QStringLiteral("*.txt;readme.*"));
    // README is dropped by "readme.*" although the copy keeps case: mask lists fold case
    // regardless, and the flag matters to expressions only.
    QVERIFY(!copy.MatchesFilter(QStringLiteral("README")));
    QVERIFY(copy.MatchesFilter(QStringLiteral("a.doc")));
}

void TestTextFilter::separatorSplitsAgain()
{
    TTextFilter f(false, true);
    f.SetMode(fmInclude);
    f.SetSeparator(QLatin1Char(';'));
    // With ; as separator the | is an ordinary member of the set, so "[a|b]" stands for one
    // character: a, | or b. That is why "|" passes below and "a|b" does not.
    f.SetFilter(QStringLiteral("[a|b];*.doc"));
    QVERIFY(f.MatchesFilter(QStringLiteral("|")));
    QVERIFY(f.MatchesFilter(QStringLiteral("x.doc")));
    QVERIFY(!f.MatchesFilter(QStringLiteral("a|b")));
    // Split again by '|': "[a" no longer compiles and matches nothing, "b];*.doc" is a mask.
    f.SetSeparator(QLatin1Char('|'));
    // SetSeparator splits the stored text anew and does not throw on an item that has become
    // illegal, where SetFilter would. Such an item does not match even its own characters.
    QVERIFY(!f.MatchesFilter(QStringLiteral("[a")));
    // In the new item "b];*.doc" the ] stands outside a set and the ; no longer separates, so both
    // are literal and the name must contain them.
    QVERIFY(f.MatchesFilter(QStringLiteral("b];x.doc")));
    QVERIFY(!f.MatchesFilter(QStringLiteral("x.doc")));
}

void TestTextFilter::applyStoredFilter_data()
{
    // The first two columns describe the filter beforehand, the next three the settings to apply,
    // and the last three what the filter must hold afterwards. The modes travel as int.
    QTest::addColumn<bool>("wasRegular");
    QTest::addColumn<QString>("was");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("regular");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("newMode");
    QTest::addColumn<bool>("newRegular");
    QTest::addColumn<QString>("newText");

    QTest::newRow("mask list") << false << "*" << int(fmInclude) << false << "*.jpg"
                               << int(fmInclude) << false << "*.jpg";
    QTest::newRow("regular expression") << false << "*" << int(fmExclude) << true << "\\.tmp$"
                                        << int(fmExclude) << true << "\\.tmp$";
    // Masks that would match everything switch filtering off, whatever mode was passed in. The
    // text ends as "*.*" even for an empty one, though SetFilter alone would turn that into "*".
    QTest::newRow("empty text: off")
        << false << "*.txt" << int(fmInclude) << false << "" << int(fmOff) << false << "*.*";
    QTest::newRow("*.* of masks: off")
        << false << "*.txt" << int(fmExclude) << false << "*.*" << int(fmOff) << false << "*.*";
    QTest::newRow("* of masks: off")
        << false << "*.txt" << int(fmInclude) << false << "*" << int(fmOff) << false << "*.*";
    // Read as an expression, "*.*" would be illegal, since it starts with a quantifier. It is
    // taken as the match-all "." instead, and the mode is kept.
    QTest::newRow("*.* of an expression: its match-all")
        << false << "*" << int(fmInclude) << true << "*.*" << int(fmInclude) << true << ".";
    // A refused text leaves the old kind and the old text together, so "*.txt" is never read as an
    // expression. The mode is still applied: the filter starts at fmOff and ends at fmInclude.
    QTest::newRow("refused expression keeps the masks")
        << false << "*.txt" << int(fmInclude) << true << "(" << int(fmInclude) << false << "*.txt";
    QTest::newRow("refused mask keeps the expression")
        << true << "^a" << int(fmExclude) << false << "[a-" << int(fmExclude) << true << "^a";
}

void TestTextFilter::applyStoredFilter()
{
    QFETCH(bool, wasRegular);
    QFETCH(QString, was);
    QFETCH(int, mode);
    QFETCH(bool, regular);
    QFETCH(QString, text);
    QFETCH(int, newMode);
    QFETCH(bool, newRegular);
    QFETCH(QString, newText);
    TTextFilter f(true, true);
    // Kind before text again, so that the earlier text lands in the slot for its kind. The mode is
    // left at its default, fmOff.
    f.SetRegular(wasRegular);
    f.SetFilter(was);
    // Nothing is caught here, so for the two refused rows the function has to deal with
    // EFilterError itself and return normally.
    ApplyStoredFilter(f, TFilterMode(mode), regular, text);
    QCOMPARE(int(f.Mode()), newMode);
    QCOMPARE(f.Regular(), newRegular);
    QCOMPARE(f.Filter(), newText);
}

// The .moc include after this line is needed because a class with Q_OBJECT is declared in a source
// file, not a header; without it the class would lack its meta-object code.
SORVANE_TEST_MAIN(TestTextFilter)
#include "tst_TextFilter.moc"
