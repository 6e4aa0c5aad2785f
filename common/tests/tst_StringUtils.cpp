/*
 * Checks a set of string helpers against tables of fixed cases. For most tests, a slot ending in
 * _data fills a table, then the slot of the same name without that ending runs once per row,
 * fetches the columns by name and compares the helper's result. Helpers that consume their input
 * are checked twice per row: for what they return and for what they leave in the text. The comma
 * text functions are also checked against each other, by joining and splitting again, and against
 * Python's csv module in both directions. The tests share no state, so each can run alone.
 */
#include "common/ExtSysUtils.h"
#include "common/StringUtils.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

// Qt Test finds the private slots through the meta-object and pairs a test with its table by name
// alone. Rename both slots together: a test whose _data partner no longer matches runs without a
// table, and its QFETCH calls then fail.
class TestStringUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isAbbrevOf_data();
    void isAbbrevOf();
    void cutOptionName_data();
    void cutOptionName();
    void optionText_data();
    void optionText();
    void textPos_data();
    void textPos();
    void simpleRoutines_data();
    void simpleRoutines();
    void cutToken_data();
    void cutToken();
    void readNextInt_data();
    void readNextInt();
    void cutQuotedToken_data();
    void cutQuotedToken();
    void quoteIfContains_data();
    void quoteIfContains();
    void splitToLines_data();
    void splitToLines();
    void nextDelimited_data();
    void nextDelimited();
    void formatCount_data();
    void formatCount();
    void containsAnyChar_data();
    void containsAnyChar();
    void deleteChars_data();
    void deleteChars();
    void formatCountText_data();
    void formatCountText();
    void splitDelimitedText_data();
    void splitDelimitedText();
    void joinCommaText_data();
    void joinCommaText();
    void commaTextReadsBack_data();
    void commaTextReadsBack();
    // These two have no _data partner and run once, looping over or building their own items.
    void commaTextAsCsvReadsIt();
    void csvWriterAsCommaTextReadsIt();
};

// The text has to be a prefix of the keyword in any case, not the other way round. In all the
// tables, the columns are added before the first row, and each row streams its values in column
// order with matching types.
void TestStringUtils::isAbbrevOf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("match");
    QTest::newRow("whole word") << "portable"
                                << "portable" << true;
    QTest::newRow("prefix") << "port"
                            << "portable" << true;
    QTest::newRow("upper case") << "PORT"
                                << "portable" << true;
    // A caller that must not accept an empty word has to check for that itself. OptionText, for
    // example, is expected to reject a lone slash although nothing follows it.
    QTest::newRow("empty matches every keyword") << ""
                                                 << "lang" << true;
    QTest::newRow("longer than keyword") << "portablex"
                                         << "portable" << false;
    QTest::newRow("other word") << "x"
                                << "portable" << false;
    // Lower-casing must not follow a Turkish locale's dotless i.
    QTest::newRow("capital I") << "INI"
                               << "ini" << true;
}

void TestStringUtils::isAbbrevOf()
{
    QFETCH(QString, text);
    QFETCH(QString, keyword);
    QFETCH(bool, match);
    QCOMPARE(IsAbbrevOf(text, keyword), match);
}

// CutOptionName reports whether the text has the form name:value with a name that abbreviates the
// keyword. On success the text shrinks to the value; otherwise it stays as it was, so the next
// keyword can be tried on the same text.
void TestStringUtils::cutOptionName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("after");
    QTest::newRow("value") << "lang:de"
                           << "lang" << true << "de";
    QTest::newRow("abbreviated") << "l:de"
                                 << "lang" << true << "de";
    // Just the first colon separates. The name is "ini", and the colon inside "/a:b/c.ini" belongs
    // to the value.
    QTest::newRow("value keeps colons") << "ini:/a:b/c.ini"
                                        << "ini" << true << "/a:b/c.ini";
    // An empty value still counts as a match, so the return value, not the remaining text, tells
    // "lang:" from a text that was not cut.
    QTest::newRow("empty value") << "lang:"
                                 << "lang" << true << "";
    QTest::newRow("no colon") << "lang"
                              << "lang" << false << "lang";
    QTest::newRow("other keyword") << "ini:x"
                                   << "lang" << false << "ini:x";
}

void TestStringUtils::cutOptionName()
{
    QFETCH(QString, text);
    QFETCH(QString, keyword);
    QFETCH(bool, cut);
    QFETCH(QString, after);
    // QFETCH makes a local copy of the column, which the call may change. The comparison with the
    // expected rest must therefore come after it.
    QCOMPARE(CutOptionName(text, keyword), cut);
    QCOMPARE(text, after);
}

// A minus makes any argument an option, known word or not. A slash also starts absolute paths, so
// there the part before the colon must abbreviate one of the keywords.
void TestStringUtils::optionText_data()
{
    QTest::addColumn<QString>("arg");
    QTest::addColumn<bool>("isOption");
    QTest::addColumn<QString>("text");
    QTest::newRow("minus") << "-lang:de" << true << "lang:de";
    QTest::newRow("minus, unknown word") << "-xyz" << true << "xyz";
    QTest::newRow("lone minus") << "-" << true << "";
    // The keyword is matched without regard to case, but the text comes back as typed, with its
    // value: "LANG:de", not "lang:de".
    QTest::newRow("slash keyword") << "/LANG:de" << true << "LANG:de";
    QTest::newRow("slash abbreviation") << "/port" << true << "port";
    QTest::newRow("absolute path") << "/home/u/x.gz" << false << "";
    // The whole word up to a colon or the end is compared. "lang/file" is no abbreviation of
    // "lang", so the argument remains a path.
    QTest::newRow("path that starts like a keyword") << "/lang/file" << false << "";
    // An empty word would abbreviate any keyword, so this row holds the exception that keeps "/" a
    // path, while a lone minus is an option with empty text.
    QTest::newRow("lone slash") << "/" << false << "";
    QTest::newRow("slash, unknown word") << "/xyz" << false << "";
    QTest::newRow("positional") << "file.gz" << false << "";
}

void TestStringUtils::optionText()
{
    QFETCH(QString, arg);
    QFETCH(bool, isOption);
    QFETCH(QString, text);
    const auto option = OptionText(
        arg, {QStringLiteral("lang"), QStringLiteral("ini"), QStringLiteral("portable")});
    // Whether there is an option is compared before its text, because a lone minus yields an
    // option with empty text. For rows that expect no option the text column is not used.
    QCOMPARE(option.has_value(), isOption);
    if (option)
        QCOMPARE(*option, text);
}

// Positions count from 1, and 0 means not found. The search ignores case and must give positions
// in the text as passed, not in a converted copy whose length may differ.
void TestStringUtils::textPos_data()
{
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("offset");  // 0: TextPos, else TextPosFrom with it
    QTest::addColumn<qsizetype>("position");
    // The literals hold non-ASCII letters as UTF-8 bytes. They are decoded first so that positions
    // count QChars: "ß" is two bytes but one position.
    const auto row = [](const char* name, const char* sub, const char* text, qsizetype offset,
                         qsizetype position) {
        QTest::newRow(name) << QString::fromUtf8(sub) << QString::fromUtf8(text) << offset
                            << position;
    };
    row("found", "b", "abc", 0, 2);
    row("ignores case", "B", "abc", 0, 2);
    row("first character", "A", "abc", 0, 1);
    row("last character", "c", "abc", 0, 3);
    row("absent", "x", "abc", 0, 0);
    row("empty sub", "", "abc", 0, 0);
    row("empty text", "a", "", 0, 0);
    row("sub longer than text", "abcd", "abc", 0, 0);
    // An upper-cased copy of "ß" is "SS": positions after it would shift by one.
    row("after sharp s", "x", "ßx", 0, 2);
    // "STRASSE" fills positions 1 to 7 and the blank is 8, so the match at 9 shows that "ß" was
    // not treated as "SS". Otherwise the result would be 1.
    row("sharp s is no SS", "straße", "STRASSE straße", 0, 9);
    row("non-ASCII case", "ÄB", "xäb", 0, 2);
    row("from 1", "a", "abca", 1, 1);
    // The result counts from the start of the text, not from the offset: the search begins at the
    // "b" and finds the second "a" at 4.
    row("from 2", "a", "abca", 2, 4);
    row("from the last", "a", "abca", 4, 4);
    row("from past the end", "a", "abca", 5, 0);
    // The offset is -3 because an offset of 0 makes the test call TextPos instead. An offset below
    // 1 is expected to search from the first character.
    row("from 0 counts as 1", "a", "abca", -3, 1);
    row("from after sharp s", "A", "ßxa", 2, 3);
}

void TestStringUtils::textPos()
{
    QFETCH(QString, sub);
    QFETCH(QString, text);
    QFETCH(qsizetype, offset);
    QFETCH(qsizetype, position);
    if (offset == 0)
        QCOMPARE(TextPos(sub, text), position);
    else
        QCOMPARE(TextPosFrom(sub, text, offset), position);
}

// The helpers are called here, while the table is being built, and the test merely compares two
// strings. A crash in one of them would therefore show up before the first row runs, not under the
// name of its row.
void TestStringUtils::simpleRoutines_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, const QString& actual, const char* expected) {
        QTest::newRow(name) << actual << QString::fromUtf8(expected);
    };
    const QString s = QStringLiteral("a\"b\"c");
    row("remove chars", RemoveChars(QStringLiteral("a-b_c-"), QStringLiteral("-_")), "abc");
    row("remove no chars", RemoveChars(s, QString()), "a\"b\"c");
    row("lower", ApplyTextChange(QStringLiteral("AbÄ"), tcLower), "abä");
    row("upper", ApplyTextChange(QStringLiteral("AbÄ"), tcUpper), "ABÄ");
    row("unchanged", ApplyTextChange(QStringLiteral("AbÄ"), tcNone), "AbÄ");
    // Just the space character is removed, at the ends and in the middle. The tab stays, unlike in
    // the functions below that skip tabs and controls as blanks.
    row("remove blanks only", RemoveBlanks(QStringLiteral(" a b\tc ")), "ab\tc");
    row("repeat", RepeatChar(QLatin1Char('x'), 3), "xxx");
    row("repeat none", RepeatChar(QLatin1Char('x'), 0), "");
    row("repeat negative", RepeatChar(QLatin1Char('x'), -1), "");
    // A count above 255 is cut to 255, so asking for 300 gives 255 characters. The temporary
    // QByteArray lives until the end of the statement, which keeps its pointer valid while row()
    // copies the text.
    row("repeat clamped", RepeatChar(QLatin1Char('x'), 300), QByteArray(255, 'x').constData());
    row("replace", ReplaceChar(QStringLiteral("a/b/c"), QLatin1Char('/'), QLatin1Char('-')),
        "a-b-c");
    // Stripping touches one end: the last zero of "00120" stays here, and the two leading ones
    // stay in the row below.
    row("strip leading", StripLeadingChar(QStringLiteral("00120"), QLatin1Char('0')), "120");
    row("strip trailing", StripTrailingChar(QStringLiteral("00120"), QLatin1Char('0')), "0012");
    // Nothing is kept back when all characters match: "000" becomes empty, not "0". A caller that
    // strips a number has to handle zero itself.
    row("strip leading all", StripLeadingChar(QStringLiteral("000"), QLatin1Char('0')), "");
    row("strip trailing all", StripTrailingChar(QStringLiteral("000"), QLatin1Char('0')), "");
    row("strip nothing", StripLeadingChar(QStringLiteral("120"), QLatin1Char('0')), "120");
    row("first token", FirstToken(QStringLiteral("a,b,c"), QStringLiteral(",")), "a");
    row("first token without separator", FirstToken(QStringLiteral("abc"), QStringLiteral(",")),
        "abc");
    row("first token empty first", FirstToken(QStringLiteral(",a"), QStringLiteral(",")), "");
    // The separator is matched as one string, not as a set of characters.
    row("first token long separator", FirstToken(QStringLiteral("a::b"), QStringLiteral("::")),
        "a");
    // An empty separator is never found, so the whole text is the token.
    row("first token empty separator", FirstToken(QStringLiteral("a,b"), QString()), "a,b");
    // The table holds strings, so the Boolean result is turned into "yes" or "no". A single blank
    // must not count as empty.
    row("empty",
        IsEmptyStr(QString()) && !IsEmptyStr(QStringLiteral(" ")) ? QStringLiteral("yes")
                                                                  : QStringLiteral("no"),
        "yes");
}

void TestStringUtils::simpleRoutines()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

// CutToken returns the part before the first separator and removes both from the text, so repeated
// calls walk through a list.
void TestStringUtils::cutToken_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sep");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("rest");
    QTest::newRow("first of three") << "a,b,c"
                                    << ","
                                    << "a"
                                    << "b,c";
    QTest::newRow("no separator") << "abc"
                                  << ","
                                  << "abc"
                                  << "";
    QTest::newRow("empty") << ""
                           << ","
                           << ""
                           << "";
    // The rest is empty here just as for a text without a separator. A loop that runs until the
    // text is empty therefore does not see an empty item after the last separator.
    QTest::newRow("separator last") << "a,"
                                    << ","
                                    << "a"
                                    << "";
    QTest::newRow("separator first") << ",a"
                                     << ","
                                     << ""
                                     << "a";
    QTest::newRow("long separator") << "a::b"
                                    << "::"
                                    << "a"
                                    << "b";
    // With an empty separator the whole text is taken at once, so a loop over the tokens still
    // ends.
    QTest::newRow("empty separator") << "a,b"
                                     << ""
                                     << "a,b"
                                     << "";
    QTest::newRow("blanks kept") << " a ,b"
                                 << ","
                                 << " a "
                                 << "b";
}

void TestStringUtils::cutToken()
{
    QFETCH(QString, text);
    QFETCH(QString, sep);
    QFETCH(QString, token);
    QFETCH(QString, rest);
    QCOMPARE(CutToken(text, sep), token);
    QCOMPARE(text, rest);
}

// The readers cut one token off the text and convert it. The default, -1 in these rows, is
// returned both when nothing is left and when the token is no number; the error flag tells the two
// apart.
void TestStringUtils::readNextInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delims");
    QTest::addColumn<bool>("errBefore");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<bool>("err");
    QTest::newRow("number") << "12,34"
                            << "," << false << qint64(12) << "34" << false;
    // The bad token and its delimiter are consumed all the same, so the next call continues with
    // "34".
    QTest::newRow("no number") << "x,34"
                               << "," << false << qint64(-1) << "34" << true;
    // Running out of text is not an error: the default comes back and the flag stays clear.
    QTest::newRow("empty") << ""
                           << "," << false << qint64(-1) << "" << false;
    QTest::newRow("blanks only") << " \t "
                                 << "," << false << qint64(-1) << "" << false;
    QTest::newRow("leading blanks and controls") << " \t\r7"
                                                 << "," << false << qint64(7) << "" << false;
    QTest::newRow("last number") << "34"
                                 << "," << false << qint64(34) << "" << false;
    // A dollar sign marks hexadecimal digits: 1F is 1 * 16 + 15 = 31.
    QTest::newRow("hex") << "$1F;2"
                         << ";" << false << qint64(31) << "2" << false;
    QTest::newRow("negative") << "-5,1"
                              << "," << false << qint64(-5) << "1" << false;
    // An empty token before a delimiter is an error, unlike a text that is empty altogether.
    QTest::newRow("empty token") << ",5"
                                 << "," << false << qint64(-1) << "5" << true;
    // Blanks are skipped in front of a number but not behind it: the token is "12 " and does not
    // convert.
    QTest::newRow("blank before delimiter") << "12 ,34"
                                            << "," << false << qint64(-1) << "34" << true;
    // This is one more than the largest qint64, which the next row reads without error. The value
    // must not wrap round to a negative number.
    QTest::newRow("overflow") << "9223372036854775808,1"
                              << "," << false << qint64(-1) << "1" << true;
    QTest::newRow("largest") << "9223372036854775807"
                             << "," << false << std::numeric_limits<qint64>::max() << "" << false;
    // The nearest character of the set ends the token, whatever the order in the set. Just the
    // semicolon is cut, and the comma stays for the next call.
    QTest::newRow("set of delimiters") << "1;2,3"
                                       << ",;" << false << qint64(1) << "2,3" << false;
    // A flag that was already set stays set after a good number. A caller can read several numbers
    // in a row and check the flag once at the end.
    QTest::newRow("error is never reset") << "5"
                                          << "," << true << qint64(5) << "" << true;
}

void TestStringUtils::readNextInt()
{
    QFETCH(QString, text);
    QFETCH(QString, delims);
    QFETCH(bool, errBefore);
    QFETCH(qint64, value);
    QFETCH(QString, rest);
    QFETCH(bool, err);
    // The first call consumes the text, so the variant with a single delimiter needs its own copy
    // of the input.
    QString copy = text;
    bool error = errBefore;
    QCOMPARE(ReadNextIntSet(text, delims, error, -1), value);
    QCOMPARE(text, rest);
    QCOMPARE(error, err);
    // ReadNextInt takes one character and has no error flag, so rows with a set of delimiters are
    // left out. For the others it must give the same value and rest.
    if (delims.size() == 1) {
        QCOMPARE(ReadNextInt(copy, delims[0], -1), value);
        QCOMPARE(copy, rest);
    }
}

// CutQuotedToken removes one item and its separator from the text. Quotes have a meaning if they
// open the item; then separators inside them are text, and a doubled quote stands for one.
void TestStringUtils::cutQuotedToken_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("rest");
    const auto row = [](const char* name, const char* text, const char* token, const char* rest) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(token)
                            << QString::fromUtf8(rest);
    };
    row("quoted with blanks before", "  \"a b\",c", "a b", "c");
    row("empty quotes", "\"\",c", "", "c");
    row("unquoted", "a,b", "a", "b");
    // The comma inside the quotes belongs to the item, and the blank between the closing quote and
    // the next comma is dropped.
    row("separator inside quotes", "\"x, y\" ,z", "x, y", "z");
    row("doubled quote inside", "\"a\"\"b\",c", "a\"b", "c");
    row("last item", "\"a\"", "a", "");
    row("separator last", "\"a\",", "a", "");
    row("trailing blanks and controls", "\"a\"  \t,b", "a", "b");
    row("leading controls", "\t\r\n\"a\"", "a", "");
    // Blanks at the end of an unquoted item are kept, while those after a closing quote are not.
    row("unquoted keeps blanks", "a b ,c", "a b ", "c");
    row("blanks only", "   ", "", "");
    row("empty", "", "", "");
    row("empty item", ",b", "", "b");
    // Malformed input has a defined result.
    row("unclosed quote", "\"ab", "ab", "");
    // Without a closing quote the item runs to the end of the text, so nothing is left for the
    // next call.
    row("unclosed quote takes the separator", "\"a,b", "a,b", "");
    // Text after the closing quote is appended to the item up to the separator. SplitDelimitedText
    // differs: there such text starts a new item.
    row("text after the closing quote", "\"a\"b,c", "ab", "c");
    // The item is put together from "a", the bare "b" and the quoted "c,d". The second pair of
    // quotes protects its comma again, so the item ends at the comma before "e".
    row("quote again after text", "\"a\"b\"c,d\",e", "abc,d", "e");
    row("lone quote", "\"", "", "");
    row("two quotes", "\"\"", "", "");
    row("two quotes and blank", "\"\" ", "", "");
    // The first quote opens the item, and the other two form a doubled quote that stands for one
    // character. The end of the text then closes the item.
    row("three quotes: an unclosed doubled quote", "\"\"\"", "\"", "");
    // An item that does not start with a quote takes later quotes as plain characters.
    row("quote in unquoted item", "a\"b,c", "a\"b", "c");
}

void TestStringUtils::cutQuotedToken()
{
    QFETCH(QString, text);
    QFETCH(QString, token);
    QFETCH(QString, rest);
    QCOMPARE(CutQuotedToken(text, QLatin1Char(','), QLatin1Char('"')), token);
    QCOMPARE(text, rest);
}

void TestStringUtils::quoteIfContains_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("chars");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blank in path") << "-path:/a b/c"
                                   << " "
                                   << "\"-path:/a b/c\"";
    // The blank causes the quoting, and then the inner quotes are doubled, so that a reader does
    // not take them for the end of the item.
    QTest::newRow("blank and inner quotes") << "a \"b\""
                                            << " "
                                            << "\"a \"\"b\"\"\"";
    QTest::newRow("no blank") << "abc"
                              << " "
                              << "abc";
    // Quotes inside the text do not cause quoting unless they are among the given characters. The
    // text is then returned as it is, with nothing doubled.
    QTest::newRow("quotes but no blank") << "a\"b"
                                         << " "
                                         << "a\"b";
    // An empty text is not quoted, even though an empty set of characters otherwise means that the
    // text is always quoted.
    QTest::newRow("empty stays empty") << ""
                                       << ""
                                       << "";
    QTest::newRow("no chars: always") << "abc"
                                      << ""
                                      << "\"abc\"";
    QTest::newRow("any of several") << "a,b"
                                    << ", "
                                    << "\"a,b\"";
}

void TestStringUtils::quoteIfContains()
{
    QFETCH(QString, text);
    QFETCH(QString, chars);
    QFETCH(QString, expected);
    QCOMPARE(QuoteIfContains(text, chars), expected);
    // What is quoted reads back whole.
    if (expected != text) {
        // The second item shows that reading stops at the right place: for "a,b" the line is
        // "\"a,b\",next", and the first comma must not end the item.
        QString line = expected + QStringLiteral(",next");
        QCOMPARE(CutQuotedToken(line, QLatin1Char(','), QLatin1Char('"')), text);
        QCOMPARE(line, QStringLiteral("next"));
    }
}

// The items are joined with CR LF into one string, without a break after the last, and counted.
// Quoted items lose their quotes.
void TestStringUtils::splitToLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<int>("count");
    // The empty first item shows in the text as a leading line break but is not counted: 2, not 3.
    QTest::newRow("empty first item") << ",a,b"
                                      << "\r\na\r\nb" << 2;
    QTest::newRow("two") << "a,b"
                         << "a\r\nb" << 2;
    QTest::newRow("empty") << ""
                           << "" << 0;
    QTest::newRow("one") << "a"
                         << "a" << 1;
    QTest::newRow("quoted") << "\"x,y\",z"
                            << "x,y\r\nz" << 2;
    // An empty item in the middle is counted and gives an empty line, unlike an empty one at the
    // start.
    QTest::newRow("empty middle item") << "a,,b"
                                       << "a\r\n\r\nb" << 3;
    QTest::newRow("separator last") << "a,"
                                    << "a" << 1;
}

void TestStringUtils::splitToLines()
{
    QFETCH(QString, text);
    QFETCH(QString, lines);
    QFETCH(int, count);
    // Both outputs start with values that no row expects. The row with empty text thus shows that
    // they are really overwritten and not left alone.
    QString result = QStringLiteral("old");
    int n = -1;
    SplitToLines(text, QLatin1Char(','), QLatin1Char('"'), result, n);
    QCOMPARE(result, lines);
    QCOMPARE(n, count);
}

// The position counts from 1 and is both input and output. After a hit it is just past the closing
// delimiter, ready for the next call; without a pair it keeps its value and the result is empty.
void TestStringUtils::nextDelimited_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<QString>("result");
    QTest::addColumn<qsizetype>("after");
    // The delimiters are at 2, 4, 6 and 8. From 1 the pair at 2 and 4 is found, and the position
    // becomes 5; the next row goes on from there.
    QTest::newRow("first pair") << "x%a%y%b%" << qsizetype(1) << "%a%" << qsizetype(5);
    QTest::newRow("next pair") << "x%a%y%b%" << qsizetype(5) << "%b%" << qsizetype(9);
    QTest::newRow("at the opening one") << "x%a%y%b%" << qsizetype(2) << "%a%" << qsizetype(5);
    QTest::newRow("past the last") << "x%a%y%b%" << qsizetype(9) << "" << qsizetype(9);
    QTest::newRow("no second") << "%a" << qsizetype(1) << "" << qsizetype(1);
    // From 2 just the closing delimiter at 3 is left, and one delimiter makes no pair. A start in
    // the middle of a pair can thus lose it.
    QTest::newRow("no pair from here") << "%a%" << qsizetype(2) << "" << qsizetype(2);
    QTest::newRow("adjacent") << "%%" << qsizetype(1) << "%%" << qsizetype(3);
    QTest::newRow("empty") << "" << qsizetype(1) << "" << qsizetype(1);
    // Starts below 1 are treated as 1, but a start beyond the end is not pulled back: it comes out
    // unchanged.
    QTest::newRow("0 counts as 1") << "%a%" << qsizetype(0) << "%a%" << qsizetype(4);
    QTest::newRow("negative") << "%a%" << qsizetype(-7) << "%a%" << qsizetype(4);
    QTest::newRow("far past the end") << "%a%" << qsizetype(100) << "" << qsizetype(100);
}

void TestStringUtils::nextDelimited()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, position);
    QFETCH(QString, result);
    QFETCH(qsizetype, after);
    QCOMPARE(NextDelimited(text, QLatin1Char('%'), position), result);
    QCOMPARE(position, after);
}

void TestStringUtils::formatCount_data()
{
    // The expected texts are built with the separator from the current settings, so the rows do
    // not depend on which one is in use.
    const QString sep = DefaultFormatSettings().ThousandSeparator;
    QTest::addColumn<QString>("zeroText");
    QTest::addColumn<bool>("thousands");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero text") << "no files" << false << qint64(0) << "no files";
    // Without a text for zero, the plural form is used with the number 0.
    QTest::newRow("zero without text") << "" << false << qint64(0) << "0 files";
    QTest::newRow("one") << "no files" << true << qint64(1) << "one file";
    QTest::newRow("many") << "" << true << qint64(5) << "5 files";
    // Four digits stay ungrouped even if grouping is asked for; the five digits of the next row
    // are grouped.
    QTest::newRow("9999 not grouped") << "" << true << qint64(9999) << "9999 files";
    QTest::newRow("grouped") << "" << true << qint64(12345) << "12" + sep + "345 files";
    QTest::newRow("not asked to group") << "" << false << qint64(12345) << "12345 files";
    // This number is 2^53 + 1, which a double cannot hold exactly. A conversion through floating
    // point on the way would change the last digit.
    QTest::newRow("large grouped")
        << "" << true << qint64(9007199254740993)
        << "9" + sep + "007" + sep + "199" + sep + "254" + sep + "740" + sep + "993 files";
}

void TestStringUtils::formatCount()
{
    QFETCH(QString, zeroText);
    QFETCH(bool, thousands);
    QFETCH(qint64, count);
    QFETCH(QString, expected);
    QCOMPARE(FormatCount(zeroText, QStringLiteral("one file"), QStringLiteral("%u files"),
                 thousands, count),
        expected);
}

// An empty set of characters finds nothing here. QuoteIfContains is different: there an empty set
// means that any non-empty text is quoted.
void TestStringUtils::containsAnyChar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("chars");
    QTest::addColumn<bool>("expected");
    QTest::newRow("found") << "abc"
                           << "xb" << true;
    QTest::newRow("other case") << "abc"
                                << "B" << true;
    QTest::newRow("none") << "abc"
                          << "xyz" << false;
    QTest::newRow("no characters") << "abc"
                                   << "" << false;
    QTest::newRow("empty text") << ""
                                << "a" << false;
    // The small "ö" has to find the capital "Ö", so ignoring case is not limited to ASCII.
    QTest::newRow("beyond Latin-1")
        << QString::fromUtf8("straße ÄÖ") << QString::fromUtf8("ö") << true;
}

void TestStringUtils::containsAnyChar()
{
    QFETCH(QString, text);
    QFETCH(QString, chars);
    QFETCH(bool, expected);
    QCOMPARE(ContainsAnyChar(text, chars), expected);
}

// The index counts from 1: removing 3 characters from 2 on takes "bcd" out of "abcdef". A count
// that reaches beyond the end is cut to what is there.
void TestStringUtils::deleteChars_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("index");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("middle") << "abcdef" << qsizetype(2) << qsizetype(3) << "aef";
    QTest::newRow("first") << "abcdef" << qsizetype(1) << qsizetype(1) << "bcdef";
    QTest::newRow("past the end") << "abcdef" << qsizetype(5) << qsizetype(10) << "abcd";
    // An index outside the text removes nothing. It is not moved to the first character, as
    // NextDelimited does with its start position.
    QTest::newRow("index 0") << "abcdef" << qsizetype(0) << qsizetype(2) << "abcdef";
    QTest::newRow("index beyond") << "abcdef" << qsizetype(7) << qsizetype(1) << "abcdef";
    QTest::newRow("count 0") << "abcdef" << qsizetype(2) << qsizetype(0) << "abcdef";
    QTest::newRow("negative count") << "abcdef" << qsizetype(2) << qsizetype(-1) << "abcdef";
}

void TestStringUtils::deleteChars()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, index);
    QFETCH(qsizetype, count);
    QFETCH(QString, expected);
    QCOMPARE(DeleteChars(text, index, count), expected);
}

// Follows the same rules for zero, one and many as FormatCount, with a size text filled in as
// well.
void TestStringUtils::formatCountText_data()
{
    const QString sep = DefaultFormatSettings().ThousandSeparator;
    QTest::addColumn<QString>("zeroText");
    QTest::addColumn<bool>("thousands");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("expected");
    // The text for zero is returned as it stands, without the size.
    QTest::newRow("no files") << "No files" << true << qint64(0) << "No files";
    QTest::newRow("zero without text") << "" << true << qint64(0) << "0 files totaling 1 KB";
    QTest::newRow("one file") << "No files" << true << qint64(1) << "1 file totaling 1 KB";
    QTest::newRow("several") << "No files" << true << qint64(42) << "42 files totaling 1 KB";
    QTest::newRow("9999 not grouped") << "" << true << qint64(9999) << "9999 files totaling 1 KB";
    // 10000 is the smallest number with five digits. Together with the row before, it fixes where
    // grouping begins.
    QTest::newRow("grouped") << "" << true << qint64(10000)
                             << "10" + sep + "000 files totaling 1 KB";
    QTest::newRow("not asked to group")
        << "" << false << qint64(10000) << "10000 files totaling 1 KB";
}

void TestStringUtils::formatCountText()
{
    QFETCH(QString, zeroText);
    QFETCH(bool, thousands);
    QFETCH(qint64, count);
    QFETCH(QString, expected);
    QCOMPARE(FormatCountText(zeroText, QStringLiteral("1 file totaling %s"),
                 QStringLiteral("%u files totaling %s"), thousands, QStringLiteral("1 KB"), count),
        expected);
}

// Blanks and tabs separate items just as the delimiter does, unless they are quoted. A delimiter
// with blanks around it is one separation, not several.
void TestStringUtils::splitDelimitedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QStringList>("expected");
    const QString comma = QStringLiteral(",");
    QTest::newRow("empty: no items") << "" << comma << QStringList();
    QTest::newRow("blanks only: no items") << "  \t " << comma << QStringList();
    QTest::newRow("plain items") << "a,b,c" << comma << QStringList {"a", "b", "c"};
    QTest::newRow("blanks around items dropped")
        << "  a , b ,c  " << comma << QStringList {"a", "b", "c"};
    QTest::newRow("a blank separates too") << "a b,c" << comma << QStringList {"a", "b", "c"};
    QTest::newRow("a tab separates too") << "a\tb" << comma << QStringList {"a", "b"};
    QTest::newRow("quoted blank and comma")
        << "\"a b\",\"c,d\"" << comma << QStringList {"a b", "c,d"};
    QTest::newRow("doubled quote")
        << "\"say \"\"hi\"\"\",x" << comma << QStringList {"say \"hi\"", "x"};
    QTest::newRow("empty between delimiters") << "a,,b" << comma << QStringList {"a", "", "b"};
    QTest::newRow("empty first item") << ",a" << comma << QStringList {"", "a"};
    // A delimiter as the very last character adds an empty item. With a blank after it, as in the
    // next row, it does not.
    QTest::newRow("delimiter at the end") << "a," << comma << QStringList {"a", ""};
    QTest::newRow("delimiter and blank at the end") << "a, " << comma << QStringList {"a"};
    // Two quotes give one empty item, whereas empty text gives none. JoinCommaText relies on this
    // to write a list with a single empty item.
    QTest::newRow("two quotes: one empty item") << "\"\"" << comma << QStringList {""};
    QTest::newRow("unclosed quote runs to the end")
        << "\"ab,c d" << comma << QStringList {"ab,c d"};
    QTest::newRow("text after the closing quote starts an item")
        << "\"ab\"cd,e" << comma << QStringList {"ab", "cd", "e"};
    QTest::newRow("quote inside an unquoted item stays")
        << "a\"b,c" << comma << QStringList {"a\"b", "c"};
    // The comma with its blank and the two blanks in a row each separate once, so no empty items
    // appear between the three patterns.
    QTest::newRow("default extension list")
        << "\"*.zip\", *.7z  *.gz" << comma << QStringList {"*.zip", "*.7z", "*.gz"};
    QTest::newRow("other delimiter")
        << "a;b c;\"d;e\"" << QStringLiteral(";") << QStringList {"a", "b", "c", "d;e"};
}

void TestStringUtils::splitDelimitedText()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(QStringList, expected);
    // Just the first character of the column is used as the delimiter, so a row must not leave it
    // empty.
    QCOMPARE(SplitDelimitedText(text, delimiter.at(0), QLatin1Char('"')), expected);
    // SplitCommaText has to agree with the general function when that is given a comma and a
    // double quote.
    if (delimiter == QStringLiteral(","))
        QCOMPARE(SplitCommaText(text), expected);
}

// An item is quoted if SplitCommaText would otherwise break it or change it: for blanks, tabs,
// line breaks, commas and quotes.
void TestStringUtils::joinCommaText_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no items") << QStringList() << "";
    QTest::newRow("plain") << QStringList {"a", "b"} << "a,b";
    QTest::newRow("blank quoted") << QStringList {"My Documents", "x"} << "\"My Documents\",x";
    QTest::newRow("comma quoted") << QStringList {"a,b"} << "\"a,b\"";
    QTest::newRow("quote quoted and doubled") << QStringList {"say \"hi\""} << "\"say \"\"hi\"\"\"";
    QTest::newRow("tab quoted") << QStringList {"a\tb"} << "\"a\tb\"";
    QTest::newRow("line break quoted") << QStringList {"a\r\nb"} << "\"a\r\nb\"";
    QTest::newRow("empty items stay empty") << QStringList {"a", "", "b"} << "a,,b";
    // Joined plainly, this list would give empty text, which reads back as no items at all. With
    // two or more items the commas show the empty ones.
    QTest::newRow("one empty item: two quotes") << QStringList {""} << "\"\"";
    QTest::newRow("other characters unquoted")
        << QStringList {"*.zip", "a;b", "ä"} << "*.zip,a;b,ä";
}

void TestStringUtils::joinCommaText()
{
    QFETCH(QStringList, items);
    QFETCH(QString, expected);
    QCOMPARE(JoinCommaText(items), expected);
}

// Splitting must undo joining for any list here, including the number and place of empty items.
void TestStringUtils::commaTextReadsBack_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::newRow("no items") << QStringList();
    QTest::newRow("one empty") << QStringList {""};
    QTest::newRow("two empty") << QStringList {"", ""};
    QTest::newRow("empty last") << QStringList {"a", ""};
    QTest::newRow("empty first") << QStringList {"", "a"};
    // Each item would suffer without quoting: blanks at the ends would be dropped, the comma would
    // separate, and a leading quote would open a quoted item. The item made of one quote is
    // written as four.
    QTest::newRow("awkward") << QStringList {" lead", "trail ", "\"", "\"\"", ",", "a\"b c"};
}

void TestStringUtils::commaTextReadsBack()
{
    QFETCH(QStringList, items);
    QCOMPARE(SplitCommaText(JoinCommaText(items)), items);
}

// Our comma text is CSV for a reader that does not split at blanks: Python's csv module
// reads what we write as the same items.
void TestStringUtils::commaTextAsCsvReadsIt()
{
    // A missing Python fails the test instead of skipping it, so the check cannot drop out
    // unnoticed.
    if (!sorvane::test::hasTool(QStringLiteral("python3")))
        QFAIL("python3 is needed to check comma texts against another reader");
    const QList<QStringList> lists = {
        {"a", "b c", "d,e", "say \"hi\"", "", "x\ty", "ä ö", "line\r\nbreak"},
        {"only"},
        {"", ""},
    };
    // The script reads raw bytes and decodes them itself, so the locale does not matter.
    // newline='' hands the CR LF inside a quoted item to the csv reader unchanged. Items return as
    // JSON, which keeps their borders clear whatever they contain.
    const QString script = QStringLiteral("import csv, io, json, sys\n"
                                          "text = sys.stdin.buffer.read().decode('utf-8')\n"
                                          "rows = list(csv.reader(io.StringIO(text, newline='')))\n"
                                          "print(json.dumps(rows[0] if rows else []))\n");
    for (const QStringList& items : lists) {
        const auto result = sorvane::test::runPython(script, {}, JoinCommaText(items).toUtf8());
        // A failed run is reported here with its description. Otherwise it would show up below as
        // a puzzling difference between the lists.
        QVERIFY2(result.ok(), qPrintable(result.describe()));
        QStringList read;
        // Output that is not a JSON array gives an empty one here, so the comparison with the
        // items fails.
        for (const QJsonValue& value : QJsonDocument::fromJson(result.out).array())
            read.append(value.toString());
        QCOMPARE(read, items);
    }
}

// The other way round: what Python's csv writer makes of items without blanks (for which a
// comma text and CSV agree) reads back as the same items.
void TestStringUtils::csvWriterAsCommaTextReadsIt()
{
    if (!sorvane::test::hasTool(QStringLiteral("python3")))
        QFAIL("python3 is needed to check comma texts against another writer");
    // None of the items holds a blank: Python would write "b c" without quotes, and SplitCommaText
    // would read two items. Commas and quotes are fine, because both sides quote and double them
    // alike.
    const QStringList items = {"a", "d,e", "say\"hi\"", "", "ä", "*.zip", "x\"\"y", "last"};
    QJsonArray array;
    for (const QString& item : items)
        array.append(item);
    // The empty lineterminator keeps the writer from ending the row with CR LF, so the output is
    // just the items. It is written as UTF-8 bytes, past the text layer of stdout and its
    // encoding.
    const QString script =
        QStringLiteral("import csv, io, json, sys\n"
                       "out = io.StringIO()\n"
                       "items = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                       "csv.writer(out, lineterminator='').writerow(items)\n"
                       "sys.stdout.buffer.write(out.getvalue().encode('utf-8'))\n");
    // The items travel to the script as JSON on its standard input, so no quoting rule of ours is
    // involved before Python's writer applies its own.
    const auto result =
        sorvane::test::runPython(script, {}, QJsonDocument(array).toJson(QJsonDocument::Compact));
    QVERIFY2(result.ok(), qPrintable(result.describe()));
    QCOMPARE(SplitCommaText(QString::fromUtf8(result.out)), items);
}

// The class with Q_OBJECT is defined in a source file, not a header. The moc output is therefore
// included below, where the class is already known; without it the meta-object code would be
// missing at link time.
SORVANE_TEST_MAIN(TestStringUtils)
#include "tst_StringUtils.moc"
