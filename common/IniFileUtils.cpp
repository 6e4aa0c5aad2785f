/*
 * Reads, edits and writes INI files held wholly in memory. Bytes pass through DetectIniEncoding
 * and DecodeIniBytes into SetText, which builds ordered sections of entries with case-insensitive
 * lookup; Text and EncodeIniText lead back to bytes. A load records why a file could not be read
 * or looks damaged instead of throwing, and UpdateFile later refuses to overwrite such a file
 * unless SetAsideIniFile was called for its name. Those per-name decisions are shared by the whole
 * process under one mutex. TUnicodeIniFile adds saving on destruction, where failures go to the
 * reporter because a destructor must not throw.
 */
#include "common/IniFileUtils.h"

#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringView>
#include <QSysInfo>
#include <QtDebug>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

namespace {

// Replaces one "%s" only; a "%s" inside Value is left as it is, and a pattern without the mark
// comes back unchanged.
QString ReplaceFirst(QString Pattern, const QString& Value)
{
    const qsizetype at = Pattern.indexOf(QLatin1String("%s"));
    if (at >= 0)
        Pattern.replace(at, 2, Value);
    return Pattern;
}

// Each "%s" of Pattern in turn replaced by the next of Values (never inside a value).
QString FormatInOrder(const QString& Pattern, const QStringList& Values)
{
    QString result;
    // The search runs over Pattern and never over result, so a file name that itself contains "%s"
    // cannot take the place of the next value.
    qsizetype from = 0;
    for (const QString& value : Values) {
        const qsizetype at = Pattern.indexOf(QLatin1String("%s"), from);
        // Values left over when the marks run out are dropped; marks left over when the values run
        // out stay in the text.
        if (at < 0)
            break;
        result += Pattern.mid(from, at - from) + value;
        from = at + 2;
    }
    return result + Pattern.mid(from);
}

// Windows-1252 at 0x80..0x9F; the five unassigned bytes map to the C1 controls of the same
// value, so that every byte reads and writes back unchanged.
constexpr char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C,
    0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Plain ASCII and an empty buffer count as valid, so DetectIniEncoding reports both as UTF-8 when
// there is no byte order mark.
bool IsValidUtf8(const unsigned char* p, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        char32_t cp;
        // C0 and C1 are left out because they could only begin overlong two-byte forms; the range
        // check further down therefore covers just the longer sequences.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the buffer is invalid. For a lead byte E2 with one byte
        // after it, n - i is 2 and more is 2, so p[i + 2] is never read.
        if (n - i <= more)
            return false;
        for (int k = 1; k <= more; ++k) {
            const unsigned char d = p[i + k];
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
        if ((more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000) || cp > 0x10FFFF
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

QString DecodeUtf16(const char* p, qsizetype n, bool BigEndian)
{
    const qsizetype units = n / 2;  // an odd last byte is no character
    QString result(units, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    if (QSysInfo::ByteOrder == (BigEndian ? QSysInfo::BigEndian : QSysInfo::LittleEndian)) {
        // Copied as bytes because p may point at any offset, such as just behind the byte order
        // mark, and need not be aligned for char16_t.
        memcpy(out, p, size_t(units) * 2);
        return result;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    for (qsizetype i = 0; i < units; ++i) {
        // Big-endian bytes 00 41 give lo = 0x41 and hi = 0x00, hence U+0041; little-endian text
        // takes the two the other way round.
        const unsigned lo = b[2 * i + (BigEndian ? 1 : 0)];
        const unsigned hi = b[2 * i + (BigEndian ? 0 : 1)];
        out[i] = static_cast<char16_t>(lo | (hi << 8));
    }
    return result;
}

bool IsBlank(QChar c)
{
    // Covers tab, line ends and the other control characters up to the space, but not U+00A0,
    // which therefore survives trimming.
    return c.unicode() <= 0x20;
}

// Trims blanks and control characters, as the INI reader always has.
QStringView TrimIni(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

bool HasLineBreak(const QString& s)
{
    for (QChar c : s)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return true;
    return false;
}

// Names with such ends must not be written: SetText trims them, so the name read back would differ
// from the one written.
bool HasOuterBlanks(const QString& s)
{
    return !s.isEmpty() && (IsBlank(s.front()) || IsBlank(s.back()));
}

// Parses an optional sign, then decimal digits, or hex digits after "$" or "0x". HexLimitDigits
// selects the width: 16 for 64-bit values, otherwise 32-bit. Value is assigned only on success,
// which lets callers keep a default in it. Blanks around the text are accepted, blanks inside it
// are not.
bool TryParse(QStringView s, quint64 HexLimitDigits, qint64 Min, qint64 Max, qint64& Value)
{
    s = TrimIni(s);
    bool negative = false;
    if (!s.isEmpty() && (s[0] == QLatin1Char('-') || s[0] == QLatin1Char('+'))) {
        negative = s[0] == QLatin1Char('-');
        s = s.mid(1);
    }
    bool hex = false;
    if (s.startsWith(QLatin1Char('$'))) {
        hex = true;
        s = s.mid(1);
    } else if (s.size() > 2 && s[0] == QLatin1Char('0')
        && (s[1] == QLatin1Char('x') || s[1] == QLatin1Char('X'))) {
        hex = true;
        s = s.mid(2);
    }
    if (s.isEmpty())
        return false;
    quint64 magnitude = 0;
    if (hex) {
        qsizetype significant = 0;
        for (QChar c : s) {
            const char16_t u = c.unicode();
            int d = -1;
            if (u >= '0' && u <= '9')
                d = u - '0';
            else if (u >= 'a' && u <= 'f')
                d = u - 'a' + 10;
            else if (u >= 'A' && u <= 'F')
                d = u - 'A' + 10;
            if (d < 0)
                return false;
            // Leading zeros do not use up the limit: "$00000000FF" has two significant digits and
            // passes even where only eight are allowed.
            if (magnitude != 0 || d != 0)
                ++significant;
            if (quint64(significant) > HexLimitDigits)
                return false;
            magnitude = (magnitude << 4) | quint64(d);
        }
        // Hex digits are the bit pattern of the type.
        qint64 v;
        // With 8 digits "$FFFFFFFF" becomes -1, since the cast to qint32 takes the top bit as the
        // sign; with 16 digits the same text gives 4294967295.
        if (HexLimitDigits == 16)
            v = static_cast<qint64>(magnitude);
        else
            v = static_cast<qint32>(static_cast<quint32>(magnitude));
        // The minimum has no positive counterpart in its type, so "-$80000000" is refused for 32
        // bits. For 64 bits the negation itself would overflow.
        if (negative) {
            if (v == Min)
                return false;
            v = -v;
        }
        Value = v;
        return true;
    }
    for (QChar c : s) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
        const unsigned d = c.unicode() - '0';
        // Tested before multiplying, because unsigned arithmetic would wrap silently. At magnitude
        // 1844674407370955161 a next digit 5 still fits the 64-bit maximum and a 6 does not.
        if (magnitude > (std::numeric_limits<quint64>::max() - d) / 10)
            return false;
        magnitude = magnitude * 10 + d;
    }
    if (negative) {
        // The negative side reaches one further than the positive one: for 32 bits "-2147483648"
        // is accepted and "2147483648" is not. That one magnitude maps straight to Min, as it
        // cannot be cast to a positive value of the type and then negated.
        if (magnitude > quint64(Max) + 1)
            return false;
        Value = magnitude == quint64(Max) + 1 ? Min : -static_cast<qint64>(magnitude);
    } else {
        if (magnitude > quint64(Max))
            return false;
        Value = static_cast<qint64>(magnitude);
    }
    return true;
}

TIniWriteErrorReporter& Reporter()
{
    // Created on first use, so a reporter can be set even while other static objects are still
    // being initialised.
    static TIniWriteErrorReporter reporter;
    return reporter;
}

}  // namespace

EIniFileError::EIniFileError(const QString& Message, int Code) : ESvException(Message, Code) { }

// The byte order marks are tried first because they settle the matter. Without one, valid UTF-8
// wins and everything else is Windows-1252: a file whose only non-ASCII byte is a single E9 is not
// valid UTF-8 and is read as the latter.
TIniEncoding DetectIniEncoding(const QByteArray& Bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(Bytes.constData());
    const qsizetype n = Bytes.size();
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        return TIniEncoding::Utf16LE;
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        return TIniEncoding::Utf16BE;
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return TIniEncoding::Utf8Bom;
    return IsValidUtf8(b, n) ? TIniEncoding::Utf8 : TIniEncoding::Windows1252;
}

QString DecodeIniBytes(const QByteArray& Bytes, TIniEncoding Encoding)
{
    const char* p = Bytes.constData();
    const qsizetype n = Bytes.size();
    switch (Encoding) {
    case TIniEncoding::Utf16LE:
    case TIniEncoding::Utf16BE: {
        // Either mark is skipped, but the byte order comes from Encoding alone. Data without a
        // mark is decoded from its first byte.
        const bool bom = n >= 2
            && ((uchar(p[0]) == 0xFF && uchar(p[1]) == 0xFE)
                || (uchar(p[0]) == 0xFE && uchar(p[1]) == 0xFF));
        const qsizetype skip = bom ? 2 : 0;
        return DecodeUtf16(p + skip, n - skip, Encoding == TIniEncoding::Utf16BE);
    }
    case TIniEncoding::Utf8Bom:
    case TIniEncoding::Utf8: {
        const qsizetype skip =
            n >= 3 && uchar(p[0]) == 0xEF && uchar(p[1]) == 0xBB && uchar(p[2]) == 0xBF ? 3 : 0;
        return QString::fromUtf8(p + skip, n - skip);
    }
    case TIniEncoding::Windows1252: {
        QString result(n, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(result.data());
        for (qsizetype i = 0; i < n; ++i) {
            const uchar c = uchar(p[i]);
            // Only 80..9F need the table: byte 80 becomes U+20AC, while E9 is U+00E9 already.
            out[i] = c >= 0x80 && c < 0xA0 ? Cp1252High[c - 0x80] : char16_t(c);
        }
        return result;
    }
    }
    return {};
}

// Encodes Text and may change the encoding on the way: Windows-1252 gives way to UTF-16LE when a
// character has no byte there, or when the result would be detected as UTF-8 on the next load. For
// example, U+00C3 U+00A9 would be stored as C3 A9, which reads back as the single character
// U+00E9. UsedEncoding, when given, receives the encoding actually used.
QByteArray EncodeIniText(const QString& Text, TIniEncoding Encoding, TIniEncoding* UsedEncoding)
{
    if (Encoding == TIniEncoding::Windows1252) {
        QByteArray out(Text.size(), Qt::Uninitialized);
        bool fits = true;
        for (qsizetype i = 0; i < Text.size() && fits; ++i) {
            const char16_t c = Text[i].unicode();
            if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
                out[i] = char(c);
                continue;
            }
            fits = false;
            for (int k = 0; k < 32; ++k)
                if (Cp1252High[k] == c) {
                    out[i] = char(0x80 + k);
                    fits = true;
                    break;
                }
        }
        // Bytes that happen to be valid UTF-8 would be read back as UTF-8.
        if (fits && IsValidUtf8(reinterpret_cast<const unsigned char*>(out.constData()), out.size())
            && std::any_of(out.cbegin(), out.cend(), [](char c) { return uchar(c) >= 0x80; }))
            fits = false;
        if (fits) {
            if (UsedEncoding)
                *UsedEncoding = Encoding;
            return out;
        }
        Encoding = TIniEncoding::Utf16LE;
    }
    if (UsedEncoding)
        *UsedEncoding = Encoding;
    switch (Encoding) {
    case TIniEncoding::Utf8:
        return Text.toUtf8();
    case TIniEncoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + Text.toUtf8();
    // Both UTF-16 orders, always with a byte order mark, since DetectIniEncoding recognises UTF-16
    // by nothing else.
    default: {
        const bool big = Encoding == TIniEncoding::Utf16BE;
        QByteArray out(2 + 2 * Text.size(), Qt::Uninitialized);
        out[0] = big ? char(0xFE) : char(0xFF);
        out[1] = big ? char(0xFF) : char(0xFE);
        char* q = out.data() + 2;
        if (QSysInfo::ByteOrder == (big ? QSysInfo::BigEndian : QSysInfo::LittleEndian)) {
            memcpy(q, Text.constData(), size_t(Text.size()) * 2);
            return out;
        }
        for (QChar c : Text) {
            const char16_t u = c.unicode();
            *q++ = char(big ? u >> 8 : u & 0xFF);
            *q++ = char(big ? u & 0xFF : u >> 8);
        }
        return out;
    }
    }
}

bool TryIniTextToInt64(const QString& Text, qint64& Value)
{
    return TryParse(
        Text, 16, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), Value);
}

bool TryIniTextToInt(const QString& Text, int& Value)
{
    qint64 v = 0;
    // Eight hex digits are the full width of an int. The 64-bit v takes the result, so Value stays
    // untouched when the text is refused.
    if (!TryParse(
            Text, 8, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), v))
        return false;
    Value = static_cast<int>(v);
    return true;
}

// --- TMemIniFile ---------------------------------------------------------------------------

size_t HashIniName(const QString& s, size_t Seed) noexcept
{
    // Folded per code point, as QString::compare with Qt::CaseInsensitive does.
    size_t h = Seed ^ 0x9E3779B97F4A7C15ull;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = s[i].unicode();
        // ASCII letters are folded by hand as a shortcut; the result is the same as that of
        // toCaseFolded.
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
        } else {
            // A surrogate pair is joined and hashed as one code point, because its halves have no
            // case of their own. Names that compare equal must hash equal, or lookups would miss
            // them.
            if (QChar::isHighSurrogate(c) && i + 1 < n && s[i + 1].isLowSurrogate())
                c = QChar::surrogateToUcs4(char16_t(c), s[++i].unicode());
            c = QChar::toCaseFolded(c);
        }
        h = (h ^ c) * 0x100000001B3ull;
    }
    return h;
}

TMemIniFile::CaseName TMemIniFile::Fold(const QString& Text)
{
    return CaseName {Text};
}

// Rebuilds the name-to-position table. It must run after entries are removed, since the positions
// behind them shift. Sections up to IndexedSectionSize keep an empty table, which tells Find to
// scan instead.
void TMemIniFile::Section::Reindex()
{
    Index.clear();  // frees the table too
    if (Entries.size() <= IndexedSectionSize)
        return;
    Index.reserve(Entries.size());
    // Back to front, so that the first of duplicate keys is the one indexed.
    for (qsizetype i = Entries.size() - 1; i >= 0; --i)
        Index.insert(Fold(Entries[i].Name), i);
}

// Returns the position of the first entry with this name, or -1. The scan and the table agree on
// duplicates: both give the first one.
qsizetype TMemIniFile::Section::Find(const QString& Name) const
{
    if (!Index.isEmpty())
        return Index.value(Fold(Name), -1);
    const CaseName folded = Fold(Name);
    for (qsizetype i = 0; i < Entries.size(); ++i) {
        if (Fold(Entries[i].Name) == folded)
            return i;
    }
    return -1;
}

void TMemIniFile::Section::Append(const QString& Name, const QString& Value)
{
    Entries.append({Name, Value});
    // The table is built in one go when the section outgrows the scanning size; from then on each
    // append adds its own position.
    if (Entries.size() == IndexedSectionSize + 1) {
        Reindex();
        return;
    }
    if (!Index.isEmpty()) {
        const CaseName folded = Fold(Name);
        // A name already in the table keeps its earlier position, so the first of duplicate keys
        // goes on being the one that is found.
        if (!Index.contains(folded))
            Index.insert(folded, Entries.size() - 1);
    }
}

namespace {

// Why Text, decoded from ByteCount bytes in Encoding, is no sound settings file FileName;
// empty when it is one. Every load runs this: it reads only as far as it must.
QString IniContentProblem(
    const QString& FileName, qsizetype ByteCount, TIniEncoding Encoding, const QString& Text)
{
    if (Encoding == TIniEncoding::Utf16LE || Encoding == TIniEncoding::Utf16BE) {
        bool damaged = ByteCount % 2 != 0;
        for (qsizetype i = 0; !damaged && i < Text.size(); ++i) {
            if (!Text[i].isSurrogate())
                continue;
            // A low half on its own, a high half at the end of the text and a high half without a
            // low one after it each count as damage.
            damaged =
                !Text[i].isHighSurrogate() || i + 1 == Text.size() || !Text[i + 1].isLowSurrogate();
            // Steps over the low half of a sound pair, which would look like a stray one in the
            // next round.
            ++i;
        }
        if (damaged)
            return ReplaceFirst(
                Tr("The settings file \"%s\" is damaged: its UTF-16 text is incomplete"), FileName);
    }
    const QString noSettings = ReplaceFirst(Tr("\"%s\" is not a settings file"), FileName);
    // Binary data shows up here, as does UTF-16 without a byte order mark: the ASCII letters of
    // such text decode as UTF-8 with a zero after or before each.
    if (Text.contains(QChar(0)))
        return noSettings;
    const qsizetype n = Text.size();
    // Looks only at what precedes the first section header, where just blank lines and lines
    // beginning with ";" or "#" may stand. A file that opens with ordinary prose is turned down at
    // its first line.
    for (qsizetype start = 0; start < n;) {
        qsizetype end = Text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = n;
        const QStringView line = TrimIni(QStringView(Text).mid(start, end - start));
        if (line.startsWith(QLatin1Char('[')))
            break;
        if (!line.isEmpty() && !line.startsWith(QLatin1Char(';'))
            && !line.startsWith(QLatin1Char('#')))
            return noSettings;
        start = end + 1;
    }
    // Every writer ends each line: a last line without its end that is neither a key nor a
    // section header was cut while it was written, and what followed it is lost.
    const qsizetype lastBreak =
        std::max(Text.lastIndexOf(QLatin1Char('\n')), Text.lastIndexOf(QLatin1Char('\r')));
    // A text that stops in "[Main]", "Color=1", "Wid" is reported for its last line. Without any
    // line break lastBreak is -1, so the whole text is the last line.
    const QStringView last = TrimIni(QStringView(Text).mid(lastBreak + 1));
    if (!last.isEmpty() && !last.startsWith(QLatin1Char(';')) && !last.startsWith(QLatin1Char('#'))
        && !last.contains(QLatin1Char('='))
        && !(last.startsWith(QLatin1Char('[')) && last.endsWith(QLatin1Char(']'))))
        return ReplaceFirst(
            Tr("The settings file \"%s\" is damaged: its last line is cut short"), FileName);
    return QString();
}

// What KeepDamagedSettings decided for files of this process, by absolute name.
struct DamagedFileMemory {
    // Guards both containers below. The functions that add a name to one take it out of the other,
    // so a file is either set aside or refused, not both.
    QMutex Lock;
    QSet<QString> SetAside;
    QHash<QString, QString> Refused;  // name -> why
};

DamagedFileMemory& DamagedFiles()
{
    static DamagedFileMemory memory;
    return memory;
}

QString AbsoluteIniName(const QString& FileName)
{
    // Relative and absolute spellings of a path lead to the same key. Symbolic links are not
    // resolved, so a link and its target count as two names.
    return QFileInfo(FileName).absoluteFilePath();
}

}  // namespace

// Returns the reason FileName is unusable, or an empty string. Existence is tested first because
// the constructor takes a missing file for a new, empty one and reports nothing.
QString IniFileProblem(const QString& FileName)
{
    if (!QFileInfo::exists(FileName))
        return ReplaceFirst(Tr("The settings file \"%s\" does not exist"), FileName);
    const TMemIniFile ini(FileName);
    return ini.LoadError().isEmpty() ? ini.Damage() : ini.LoadError();
}

// Lifts the write protection: from now on UpdateFile overwrites the file even if its object failed
// to load it or found it damaged. It also cancels an earlier refusal for the same name.
void SetAsideIniFile(const QString& FileName)
{
    DamagedFileMemory& memory = DamagedFiles();
    const QMutexLocker lock(&memory.Lock);
    const QString name = AbsoluteIniName(FileName);
    memory.Refused.remove(name);
    memory.SetAside.insert(name);
}

// Makes UpdateFile throw with Reason for this name, whichever object in the process tries it and
// however well that object loaded. It holds until SetAsideIniFile or ForgetIniFileDamage is
// called.
void RefuseIniFileWrites(const QString& FileName, const QString& Reason)
{
    DamagedFileMemory& memory = DamagedFiles();
    const QMutexLocker lock(&memory.Lock);
    const QString name = AbsoluteIniName(FileName);
    memory.SetAside.remove(name);
    memory.Refused.insert(name, Reason);
}

// Drops either decision, after which UpdateFile again goes by what the object itself found when
// loading.
void ForgetIniFileDamage(const QString& FileName)
{
    DamagedFileMemory& memory = DamagedFiles();
    const QMutexLocker lock(&memory.Lock);
    const QString name = AbsoluteIniName(FileName);
    memory.SetAside.remove(name);
    memory.Refused.remove(name);
}

TMemIniFile::TMemIniFile() = default;

TMemIniFile::TMemIniFile(const QString& FileName) : FFileName(FileName)
{
    QByteArray bytes;
    const int error = platform::readRegularFile(FileName, MaxIniFileSize, bytes);
    // No file yet is a normal start: the object stays empty and can be saved. ENOTDIR means that a
    // part of the path is not a folder, so there is nothing to load either.
    if (error == ENOENT || (error == ENOTDIR && !QFileInfo::exists(FileName)))
        return;
    // The object stays usable but empty. FLoadFailed is what keeps UpdateFile from replacing the
    // unread file with that emptiness.
    if (error != 0) {
        FLoadFailed = true;
        if (error == EFBIG)
            FLoadError =
                FormatInOrder(Tr("\"%s\" is larger than %s MiB, more than a settings file can be"),
                    {FileName, QString::number(MaxIniFileSize / (1024 * 1024))});
        else if (error == EISDIR)
            FLoadError = ReplaceFirst(Tr("\"%s\" is a folder, not a settings file"), FileName);
        else if (error == EINVAL)
            FLoadError = ReplaceFirst(Tr("\"%s\" is not a regular file"), FileName);
        else
            FLoadError = FormatInOrder(
                Tr("Cannot open file \"%s\". %s"), {FileName, platform::systemErrorText(error)});
        return;
    }
    // LoadFromBytes, keeping the text for the check.
    FEncoding = bytes.isEmpty() ? TIniEncoding::Utf16LE : DetectIniEncoding(bytes);
    const QString text = DecodeIniBytes(bytes, FEncoding);
    SetText(text);
    // SetText marks the object modified and clears FDamage, so both fields must be set after it,
    // not before.
    FModified = false;
    FDamage = IniContentProblem(FileName, bytes.size(), FEncoding, text);
}

TMemIniFile::~TMemIniFile() = default;

// Replaces the content from memory. Unlike the constructor it does not check the text for damage,
// and SetText clears any load error or damage noted before, so those no longer block UpdateFile.
void TMemIniFile::LoadFromBytes(const QByteArray& Bytes)
{
    // An empty file is treated as a new one.
    FEncoding = Bytes.isEmpty() ? TIniEncoding::Utf16LE : DetectIniEncoding(Bytes);
    SetText(DecodeIniBytes(Bytes, FEncoding));
    FModified = false;
}

// Parses Text in a single pass, dropping the previous content and load findings. Comments, blank
// lines and lines without "=" are not kept, so a later save leaves them out.
void TMemIniFile::SetText(const QString& Text)
{
    FSections.clear();
    FSectionIndex.clear();
    FLoadFailed = false;
    FLoadError.clear();
    FDamage.clear();
    FModified = true;
    // Points into FSections, whose elements may move when a section is added. It is therefore set
    // anew at each header and no older pointer is used.
    Section* current = nullptr;
    const QStringView all(Text);
    const qsizetype n = all.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && all[end] != QLatin1Char('\r') && all[end] != QLatin1Char('\n'))
            ++end;
        const QStringView line = TrimIni(all.mid(start, end - start));
        // CR LF is one line end, while a lone CR or LF ends a line as well. Without this test CR
        // LF would merely yield an extra empty line.
        if (end < n && all[end] == QLatin1Char('\r') && end + 1 < n
            && all[end + 1] == QLatin1Char('\n'))
            start = end + 2;
        else
            start = end + 1;

        if (line.isEmpty() || line[0] == QLatin1Char(';'))
            continue;
        if (line.size() >= 2 && line.front() == QLatin1Char('[')
            && line.back() == QLatin1Char(']')) {
            const QString name = TrimIni(line.mid(1, line.size() - 2)).toString();
            // A header that comes up again, in any letter case, continues the earlier section, so
            // its keys are appended there rather than hidden in a second section.
            current = FindSection(name);
            if (!current)
                current = &AddSection(name);
            continue;
        }
        // Keys ahead of the first header belong to no section and are dropped.
        if (!current)
            continue;
        // Only the first "=" divides the line: "Path=a=b" gives the name Path and the value "a=b".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = TrimIni(line.left(eq)).toString();
        if (name.isEmpty())
            continue;
        current->Append(name, TrimIni(line.mid(eq + 1)).toString());
    }
}

QString TMemIniFile::Text() const
{
    qsizetype size = 0;
    for (const Section& section : FSections) {
        // Six characters are the two brackets, the line end and the blank line between sections;
        // the 3 below is "=" and a line end. One reservation then holds the whole text.
        size += section.Name.size() + 6;
        for (const Entry& entry : section.Entries)
            size += entry.Name.size() + entry.Value.size() + 3;
    }
    QString out;
    out.reserve(size);
    const QLatin1String crlf("\r\n");
    for (qsizetype s = 0; s < FSections.size(); ++s) {
        const Section& section = FSections[s];
        if (s > 0)
            out += crlf;
        out += QLatin1Char('[') + section.Name + QLatin1Char(']') + crlf;
        for (const Entry& entry : section.Entries) {
            out += entry.Name;
            out += QLatin1Char('=');
            out += entry.Value;
            out += crlf;
        }
    }
    return out;
}

QByteArray TMemIniFile::ToBytes() const
{
    return EncodeIniText(Text(), FEncoding);
}

// The pointer refers into FSections and is good only until a section is added or removed.
const TMemIniFile::Section* TMemIniFile::FindSection(const QString& Name) const
{
    const auto it = FSectionIndex.constFind(Fold(Name));
    return it == FSectionIndex.cend() ? nullptr : &FSections[*it];
}

TMemIniFile::Section* TMemIniFile::FindSection(const QString& Name)
{
    const auto it = FSectionIndex.constFind(Fold(Name));
    return it == FSectionIndex.cend() ? nullptr : &FSections[*it];
}

// Callers look the name up first. Adding an existing one would turn the index to the new section
// and put the old one out of reach of lookups.
TMemIniFile::Section& TMemIniFile::AddSection(const QString& Name)
{
    FSections.append(Section {Name, {}, {}});
    FSectionIndex.insert(Fold(Name), FSections.size() - 1);
    return FSections.last();
}

// Needed after a removal, since every section behind the removed one moves down by one position.
void TMemIniFile::ReindexSections()
{
    FSectionIndex.clear();
    for (qsizetype i = 0; i < FSections.size(); ++i)
        FSectionIndex.insert(Fold(FSections[i].Name), i);
}

const TMemIniFile::Entry* TMemIniFile::FindEntry(
    const QString& SectionName, const QString& Ident) const
{
    const Section* section = FindSection(SectionName);
    if (!section)
        return nullptr;
    const qsizetype at = section->Find(Ident);
    return at < 0 ? nullptr : &section->Entries[at];
}

QString TMemIniFile::ReadString(
    const QString& Section, const QString& Ident, const QString& Default) const
{
    const Entry* entry = FindEntry(Section, Ident);
    return entry ? entry->Value : Default;
}

// A missing key and a value that is not a whole number within int range both give Default.
int TMemIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default) const
{
    int value = Default;
    const Entry* entry = FindEntry(Section, Ident);
    if (entry && TryIniTextToInt(entry->Value, value))
        return value;
    return Default;
}

bool TMemIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default) const
{
    int value = 0;
    const Entry* entry = FindEntry(Section, Ident);
    // Any nonzero number is true, so "-1" counts as true. Words do not parse: "yes" or "true"
    // gives Default.
    if (entry && TryIniTextToInt(entry->Value, value))
        return value != 0;
    return Default;
}

// Rejects names that would not read back the same. An empty name passes, because the header "[]"
// is read as a section with an empty name.
void TMemIniFile::CheckSectionName(const QString& Section)
{
    if (HasLineBreak(Section) || HasOuterBlanks(Section))
        throw EIniFileError(ReplaceFirst(Tr("Invalid INI section name \"%s\""), Section));
}

// Each rule matches a step of SetText: an "=" would end the name early, a leading ";" would turn
// the line into a comment, and a leading "[" could make it a header if the value ends in "]".
void TMemIniFile::CheckKeyName(const QString& Ident)
{
    if (Ident.isEmpty() || HasLineBreak(Ident) || HasOuterBlanks(Ident)
        || Ident.contains(QLatin1Char('=')) || Ident.front() == QLatin1Char(';')
        || Ident.front() == QLatin1Char('['))
        throw EIniFileError(ReplaceFirst(Tr("Invalid INI key name \"%s\""), Ident));
}

// A line break would split the value into further lines, which could read as keys or headers of
// their own. Blanks at either end are accepted, but the next load trims them off.
void TMemIniFile::CheckValue(const QString& Ident, const QString& Value)
{
    if (HasLineBreak(Value))
        throw EIniFileError(
            ReplaceFirst(Tr("The value of the INI key \"%s\" holds a line break"), Ident));
}

void TMemIniFile::WriteString(
    const QString& SectionName, const QString& Ident, const QString& Value)
{
    // All checks come before any change, so a throw leaves the object as it was, without a newly
    // added empty section.
    CheckSectionName(SectionName);
    CheckKeyName(Ident);
    CheckValue(Ident, Value);
    Section* section = FindSection(SectionName);
    if (!section)
        section = &AddSection(SectionName);
    FModified = true;
    const qsizetype at = section->Find(Ident);
    if (at >= 0) {
        // Changes the entry in place, which keeps its position in the file and needs no new index.
        // With duplicate keys the first one, which is also the one read, gets the value.
        section->Entries[at].Value = Value;
        return;
    }
    section->Append(Ident, Value);
}

void TMemIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

void TMemIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TMemIniFile::WriteSecret(
    const QString& Section, const QString& Ident, const QString& StoredText)
{
    WriteString(Section, Ident, StoredText);
    // Stays set for the life of the object, even if the key is deleted later, and makes UpdateFile
    // write the file in Secret mode.
    FHoldsSecret = true;
}

bool TMemIniFile::SectionExists(const QString& Section) const
{
    return FindSection(Section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString& Section, const QString& Ident) const
{
    return FindEntry(Section, Ident) != nullptr;
}

QStringList TMemIniFile::ReadSections() const
{
    QStringList names;
    names.reserve(FSections.size());
    for (const Section& section : FSections)
        names.append(section.Name);
    return names;
}

QStringList TMemIniFile::ReadSection(const QString& SectionName) const
{
    QStringList names;
    if (const Section* section = FindSection(SectionName))
        for (qsizetype i = 0; i < section->Entries.size(); ++i)
            if (section->Find(section->Entries[i].Name) == i)
                names.append(section->Entries[i].Name);
    return names;
}

QStringList TMemIniFile::ReadSectionValues(const QString& SectionName) const
{
    QStringList lines;
    if (const Section* section = FindSection(SectionName))
        for (qsizetype i = 0; i < section->Entries.size(); ++i)
            if (section->Find(section->Entries[i].Name) == i)
                lines.append(
                    section->Entries[i].Name + QLatin1Char('=') + section->Entries[i].Value);
    return lines;
}

void TMemIniFile::EraseSection(const QString& SectionName)
{
    const auto it = FSectionIndex.constFind(Fold(SectionName));
    if (it == FSectionIndex.cend())
        return;
    // The position is used before ReindexSections clears the table that the iterator points into.
    FSections.removeAt(*it);
    ReindexSections();
    FModified = true;
}

void TMemIniFile::DeleteKey(const QString& SectionName, const QString& Ident)
{
    Section* section = FindSection(SectionName);
    if (!section)
        return;
    const CaseName folded = Fold(Ident);
    if (section->Find(Ident) < 0)
        return;
    // Every duplicate goes, so that the key is gone rather than a hidden one showing up.
    section->Entries.removeIf([&](const Entry& e) { return Fold(e.Name) == folded; });
    // Removal shifts the later entries, so the old positions would lead Find to the wrong ones.
    section->Reindex();
    FModified = true;
}

void TMemIniFile::Clear()
{
    // What could not be read stays unwritable: a cleared object is no reason to lose it.
    FSections.clear();
    FSectionIndex.clear();
    FModified = true;
}

// Writes the whole content back or throws EWriteError. A refusal recorded for the name comes
// first, then a failed load, then damage; the last two give way when the file was set aside.
void TMemIniFile::UpdateFile()
{
    const QString failed = ReplaceFirst(Tr("Error writing to \"%s\""), FFileName);
    if (FFileName.isEmpty())
        throw EWriteError(failed, EINVAL);
    bool setAside = false;
    {
        // The lock covers only the look at the shared decisions and is released before the slower
        // file write.
        DamagedFileMemory& memory = DamagedFiles();
        const QMutexLocker lock(&memory.Lock);
        const QString name = AbsoluteIniName(FFileName);
        if (const auto refused = memory.Refused.constFind(name); refused != memory.Refused.cend())
            throw EWriteError(failed + QStringLiteral(": ") + *refused, EIO);
        setAside = memory.SetAside.contains(name);
    }
    // The old content was never read whole, and no copy of it is kept: writing would lose it.
    if (FLoadFailed && !setAside)
        throw EWriteError(
            failed + QStringLiteral(": ") + Tr("the existing file could not be read"), EIO);
    if (!FDamage.isEmpty() && !setAside)
        throw EWriteError(failed + QStringLiteral(": ") + FDamage, EIO);
    const int error = platform::writeFileAtomically(FFileName, ToBytes(),
        FHoldsSecret ? platform::AtomicFile::Mode::Secret
                     : platform::AtomicFile::Mode::KeepOrPrivate);
    if (error)
        throw EWriteError(failed + QStringLiteral(": ") + platform::systemErrorText(error), error);
    // Reached only after a successful write, so a failed save leaves the object modified and can
    // be tried again.
    FModified = false;
}

// --- write-error reporting -----------------------------------------------------------------

void SetIniWriteErrorReporter(TIniWriteErrorReporter NewReporter)
{
    // Passing an empty function goes back to the default, where ReportIniWriteError prints a
    // warning.
    Reporter() = std::move(NewReporter);
}

void ReportIniWriteError(const QString& Message)
{
    if (Reporter())
        Reporter()(Message);
    else
        qWarning().noquote() << Message;
}

// --- TUnicodeIniFile -----------------------------------------------------------------------

TUnicodeIniFile::TUnicodeIniFile(const QString& FileName, bool ReadOnly)
    : TMemIniFile(FileName), FReadOnly(ReadOnly), FUncaught(std::uncaught_exceptions())
{
}

std::unique_ptr<TUnicodeIniFile> TUnicodeIniFile::CreateForRead(const QString& FileName)
{
    return std::unique_ptr<TUnicodeIniFile>(new TUnicodeIniFile(FileName, true));
}

// Opens a file for rewriting, starting from its present entries unless ClearEntries is set. The
// caller need not save: the destructor does so even if nothing was written afterwards.
std::unique_ptr<TUnicodeIniFile> TUnicodeIniFile::CreateForWrite(
    const QString& FileName, bool ClearEntries)
{
    std::unique_ptr<TUnicodeIniFile> ini(new TUnicodeIniFile(FileName, false));
    if (ClearEntries)
        ini->Clear();
    // Set after loading, which had taken over the encoding of the existing file. The marker key
    // below is added only if absent, so a value already there is kept.
    ini->SetEncoding(TIniEncoding::Utf16LE);
    if (!ini->ValueExists(QStringLiteral("Unicode"), QStringLiteral("Encoding")))
        ini->WriteString(
            QStringLiteral("Unicode"), QStringLiteral("Encoding"), QStringLiteral("UTF-16LE"));
    return ini;
}

TUnicodeIniFile::~TUnicodeIniFile()
{
    // Skips the save when nothing is pending. An object that was never saved is written even if
    // unmodified. More uncaught exceptions than at construction mean that this object is being
    // destroyed by a throw, and half-finished content should not replace the file.
    if (FReadOnly || (FSaved && !Modified()) || std::uncaught_exceptions() > FUncaught)
        return;
    try {
        UpdateFile();
    } catch (const EIniFileError& e) {
        ReportIniWriteError(e.Message());
    } catch (const std::exception& e) {
        ReportIniWriteError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ReportIniWriteError(ReplaceFirst(Tr("Error writing to \"%s\""), FileName()));
    }
}

// Does nothing for a read-only object. FSaved is set only if the base class did not throw, so
// after a failed explicit save the destructor tries once more.
void TUnicodeIniFile::UpdateFile()
{
    if (FReadOnly)
        return;
    TMemIniFile::UpdateFile();
    FSaved = true;
}

void TUnicodeIniFile::WriteProgramInfo(const QString& Ident, const QString& Value)
{
    WriteString(QStringLiteral("Unicode"), Ident, Value);
}

qint64 TUnicodeIniFile::ReadInt64(
    const QString& Section, const QString& Ident, qint64 Default) const
{
    qint64 value = Default;
    // A missing key reads as an empty string, which does not parse, so it gives Default just as
    // malformed text does.
    return TryIniTextToInt64(ReadString(Section, Ident, QString()), value) ? value : Default;
}

void TUnicodeIniFile::WriteInt64(const QString& Section, const QString& Ident, qint64 Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

// Empties the section but keeps it in place, so SectionExists stays true and the order of sections
// does not change; EraseSection removes it altogether.
void TUnicodeIniFile::EraseSectionValues(const QString& SectionName)
{
    if (Section* section = FindSection(SectionName)) {
        section->Entries.clear();
        // The table must go with the entries: Find trusts it whenever it is not empty and would
        // return positions that no longer exist.
        section->Index.clear();
        FModified = true;
    }
}

bool ReadIniBool(
    const QString& FileName, const QString& Section, const QString& Ident, bool Default)
{
    // Loads and parses the whole file for this single value; to read several, keep one
    // TMemIniFile. An unreadable file leaves the object empty, so the result is Default.
    return TMemIniFile(FileName).ReadBool(Section, Ident, Default);
}

int ReadIniInteger(
    const QString& FileName, const QString& Section, const QString& Ident, int Default)
{
    return TMemIniFile(FileName).ReadInteger(Section, Ident, Default);
}
