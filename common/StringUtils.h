#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Option syntax shared by every program's command line: "-word" or "/word", any prefix of
// the word accepted, compared ignoring case, a value after the first colon.

// True when Text, lower-cased, is a prefix of Keyword (written in lower case). The empty
// text matches every keyword; a text longer than the keyword never does.
bool IsAbbrevOf(const QString& Text, const QString& Keyword);

// When Text holds a colon and the part before the first one abbreviates Keyword, Text
// becomes the part after that colon and the result is True; otherwise Text is unchanged.
bool CutOptionName(QString& Text, const QString& Keyword);

// The option text of Arg without its leading '-' or '/', or nothing when Arg is positional.
// '-' always starts an option. '/' starts one only when the word before the first colon is
// non-empty, letters only, and abbreviates one of Keywords, so that absolute paths stay
// positional.
std::optional<QString> OptionText(const QString& Arg, const QStringList& Keywords);

// Text routines. Positions count from 1 in every routine here; 0 means "none".

enum TTextChange { tcNone, tcLower, tcUpper };

// Position (from 1) of Sub in S ignoring case, 0 when absent or when Sub is empty. Case is
// folded character by character, the same in every locale: no upper-cased copies, whose
// length can differ ("ß" becomes "SS") and would shift every position after it.
qsizetype TextPos(const QString& Sub, const QString& S);
// The same, searching from position Offset (from 1; below 1 counts as 1); the result is a
// position in S.
qsizetype TextPosFrom(const QString& Sub, const QString& S, qsizetype Offset);

// S without any of the characters in Chars.
QString RemoveChars(const QString& S, const QString& Chars);
QString ApplyTextChange(const QString& S, TTextChange Change);
// S without blanks (code 32 only).
QString RemoveBlanks(const QString& S);
// Count copies of Ch; Count is clamped to 0..255.
QString RepeatChar(QChar Ch, int Count);
bool IsEmptyStr(const QString& S);
QString ReplaceChar(const QString& S, QChar Old, QChar New);
QString StripLeadingChar(const QString& S, QChar Ch);
QString StripTrailingChar(const QString& S, QChar Ch);

// The text before the first Sep, or all of S (also for an empty Sep).
QString FirstToken(const QString& S, const QString& Sep);
// The same, and that text and the separator are deleted from S.
QString CutToken(QString& S, const QString& Sep);

// Reads the next integer (decimal, "$" or "0x" hexadecimal) from S up to the first of
// Delims, after leading blanks and control characters; the number and its delimiter are
// deleted from S. An empty S gives Default. A token that is no number, or out of the 64-bit
// range, gives Default and sets Err (which is never reset).
qint64 ReadNextIntSet(QString& S, const QString& Delims, bool& Err, qint64 Default);
qint64 ReadNextInt(QString& S, QChar Delim, qint64 Default);

// Cuts the next item up to Sep from S, after leading blanks and control characters. An item
// that starts with Quote runs to the first Sep outside quotes (each Quote toggles); it must
// be at least three characters long, else it gives the empty text. Its trailing blanks are
// removed, then its quotes: a quoted stretch gives its text with doubled Quotes made single,
// text outside quotes is kept as it stands, and an unclosed quote runs to the end
// ("a"b gives ab; "ab gives ab). An item without Quote is cut as by CutToken.
QString CutQuotedToken(QString& S, QChar Sep, QChar Quote);

// S in double quotes, inner double quotes doubled, when it holds any character of Chars
// (always, when Chars is empty). The empty text stays empty.
QString QuoteIfContains(const QString& S, const QString& Chars);

// Cuts S into items with CutQuotedToken and joins them with CR LF into Lines. Count counts
// the items, the first one only when it is not empty.
void SplitToLines(QString S, QChar Sep, QChar Quote, QString& Lines, int& Count);

// The text from the first Ch at or after Position (from 1; below 1 counts as 1) up to and
// including the next Ch; Position moves to the character after that. Without such a pair
// the result is empty and Position stays.
QString NextDelimited(const QString& S, QChar Ch, qsizetype& Position);

// OneText for 1, ZeroText for 0 when it is not empty, else ManyPattern formatted with Count.
// With Thousands and Count above 9999, "%u" in the pattern becomes "%.0n" (thousands
// separators).
QString FormatCount(const QString& ZeroText, const QString& OneText, const QString& ManyPattern,
    bool Thousands, qint64 Count);

// True when any character of Chars occurs in Text, compared ignoring case.
bool ContainsAnyChar(const QString& Text, const QString& Chars);

// A copy of Text with Count characters removed from position Index (from 1). An Index
// outside the text or a Count below 1 removes nothing; a Count beyond the end stops there.
QString DeleteChars(const QString& Text, qsizetype Index, qsizetype Count);

// FormatCount with one more argument, Extra: count 1 gives OnePattern formatted with Extra;
// count 0 with a non-empty ZeroText gives ZeroText; otherwise ManyPattern formatted with the
// count and Extra, where with Thousands and a count above 9999 "%u" becomes "%.0n" (the
// count with thousands separators). ("No files", "1 file totaling %s", "%u files totaling %s")
QString FormatCountText(const QString& ZeroText, const QString& OnePattern,
    const QString& ManyPattern, bool Thousands, const QString& Extra, qint64 Count);

// ---- Delimited and comma text ----
// The lists the suite stores in one line (attachment lists, extension lists, default lists of
// the list editor): items separated by Delimiter; an item holding a blank or control
// character, the Delimiter or the Quote is written between Quotes, inner Quotes doubled.

// Items of Text. Blanks and control characters outside quotes separate items as the
// Delimiter does, and are dropped around them. An item that starts with Quote runs to the
// next single Quote (a doubled one is a Quote of the text; an unclosed one runs to the end);
// text right after its closing Quote starts the next item. Two Delimiters in a row give an
// empty item between them, a Delimiter at the very end one after it; the empty text (or
// blanks only) gives no items.
QStringList SplitDelimitedText(const QString& Text, QChar Delimiter, QChar Quote);
// The items joined by Delimiter, quoted as above; empty items stay empty, except for a list
// of one empty item, which is written as two Quotes so that it reads back as one item.
// SplitDelimitedText reads every result back to the same items.
QString JoinDelimitedText(const QStringList& Items, QChar Delimiter, QChar Quote);

// The same with "," and '"'.
QStringList SplitCommaText(const QString& Text);
QString JoinCommaText(const QStringList& Items);
