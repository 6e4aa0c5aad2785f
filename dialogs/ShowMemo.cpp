/*
 * Supplies what a text viewer needs around its window: turning file bytes into text and back,
 * finding and wrapping lines, and keeping printer and view settings in ini files. Decoding records
 * the encoding it settled on, so that encoding can later write the same form again. The last part
 * owns a single shared viewer, which the show functions create on demand, run and, after a modal
 * run, free. LoadPrinterSettings also remembers the ini name from which a new viewer loads its
 * view settings, so it has to be called before the first show.
 */
#include "dialogs/ShowMemo.h"

#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/WinUtils.h"
#include "platform/Iconv.h"
#include "platform/MappedFile.h"
#include "platform/Translation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cstring>

// ---- Decoding ----

namespace {

// Windows-1252 as Windows decodes it: the five bytes the code page leaves undefined become
// the C1 controls of the same number, so that no byte of a log is lost.
constexpr std::array<char16_t, 32> Cp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026,
    0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018,
    0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D,
    0x017E, 0x0178};

// A text buffer for Size characters, filled once right after.
QString freshText(qsizetype Size)
{
    // The characters are uninitialized, so a caller must write each one or truncate the rest away.
    QString text(Size, Qt::Uninitialized);
    platform::adviseLargeBuffer(text.data(), size_t(Size) * sizeof(QChar));
    return text;
}

QString decodeWindows1252(const char* Data, qsizetype Size)
{
    // One byte gives exactly one character, so the sizes match. Byte 0x80 takes table entry 0,
    // U+20AC, while 0xE4 lies outside the table's range and becomes U+00E4 directly.
    QString text = freshText(Size);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const unsigned char*>(Data);
    for (qsizetype i = 0; i < Size; ++i) {
        const unsigned char c = in[i];
        out[i] = (c >= 0x80 && c < 0xA0) ? Cp1252High[c - 0x80] : char16_t(c);
    }
    return text;
}

std::optional<QByteArray> encodeWindows1252(const QString& Text)
{
    QByteArray bytes(Text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < Text.size(); ++i) {
        // The inverse of decodeWindows1252: U+20AC is found at index 0 and becomes 0x80, and
        // U+0081 at index 1 goes back to 0x81. A single character without a byte, such as U+0100,
        // fails the whole text instead of being replaced.
        const char16_t c = Text.at(i).unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            bytes[i] = char(c);
            continue;
        }
        const auto* hit = std::find(Cp1252High.begin(), Cp1252High.end(), c);
        if (hit == Cp1252High.end())
            return std::nullopt;
        bytes[i] = char(0x80 + (hit - Cp1252High.begin()));
    }
    return bytes;
}

QString decodeWith(QStringConverter::Encoding Encoding, QByteArrayView Bytes)
{
    QStringDecoder decoder(Encoding);
    // requiredSpace is an upper bound, not the final length. The decoder returns the end of what
    // it wrote, and the uninitialized tail behind it is cut off.
    QString text = freshText(decoder.requiredSpace(Bytes.size()));
    const QChar* end = decoder.appendToBuffer(text.data(), Bytes);
    text.truncate(end - text.constData());
    return text;
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF. Runs of ASCII are
// skipped eight bytes at a time, and the first fault ends the scan, so that an 8-bit log is
// told apart at its first umlaut.
bool isValidUtf8(QByteArrayView Bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
    const auto* end = p + Bytes.size();
    while (p < end) {
        if (end - p >= 8) {
            quint64 word;
            // The copy avoids an unaligned read. The mask tests the top bit of all eight bytes, so
            // byte order does not matter.
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // The lead byte gives the length, its payload bits and the smallest code that needs this
        // length. For C3 A4 the code starts as 3 and becomes (3 << 6) | 0x24 = 0xE4. C0 80 gives
        // 0, which is below min and therefore refused as an overlong form.
        int length;
        char32_t min;
        char32_t code;
        if ((c & 0xE0) == 0xC0) {
            length = 2, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, min = 0x10000, code = c & 0x07;
        } else {
            // A continuation byte without a lead, or a byte from 0xF8 up.
            return false;
        }
        // A sequence cut off by the end of the data is a fault, and the test keeps the loop below
        // from reading past it.
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

bool startsWith(QByteArrayView Bytes, const char* Mark, qsizetype Length)
{
    return Bytes.size() >= Length && std::equal(Mark, Mark + Length, Bytes.constData());
}

}  // namespace

TDecodedText decodeText(QByteArrayView Bytes, int CodePage)
{
    // A byte-order mark wins over CodePage, even if the caller asked for a particular one. The
    // mark itself is not part of the text.
    TDecodedText result;
    // The mark decides before any zero byte goes: UTF-16 text is half zero bytes.
    if (startsWith(Bytes, "\xEF\xBB\xBF", 3)) {
        result.Encoding = TTextEncoding::Utf8Bom;
        result.Text = decodeWith(QStringConverter::Utf8, Bytes.sliced(3));
        return result;
    }
    if (startsWith(Bytes, "\xFF\xFE", 2)) {
        result.Encoding = TTextEncoding::Utf16LE;
        result.Text = decodeWith(QStringConverter::Utf16LE, Bytes.sliced(2));
        return result;
    }
    if (startsWith(Bytes, "\xFE\xFF", 2)) {
        result.Encoding = TTextEncoding::Utf16BE;
        result.Text = decodeWith(QStringConverter::Utf16BE, Bytes.sliced(2));
        return result;
    }

    // Bytes may be pointed at this buffer below, so it has to live until the function returns. The
    // search for a zero byte comes first so that data without one is not copied.
    QByteArray stripped;
    if (!Bytes.isEmpty() && std::memchr(Bytes.data(), 0, size_t(Bytes.size()))) {
        stripped = Bytes.toByteArray();
        stripped.truncate(std::remove(stripped.begin(), stripped.end(), '\0') - stripped.begin());
        Bytes = stripped;
    }

    // A positive page other than AnsiCodePage is converted by iconv, and 0 means detection: UTF-8
    // if the bytes are valid, else Windows-1252. AnsiCodePage itself skips detection and goes
    // straight to the fallback.
    if (CodePage > 0 && CodePage != AnsiCodePage) {
        const QByteArray charset = CodePageCharsetName(unsigned(CodePage)).toLatin1();
        if (const auto utf8 = platform::iconvConvert(charset, "UTF-8", Bytes.toByteArray())) {
            result.Encoding = TTextEncoding::CodePage;
            result.CodePage = CodePage;
            result.Text = QString::fromUtf8(*utf8);
            return result;
        }
        // The conversion failed; the text is still decoded below as Windows-1252, and the flag
        // tells the caller that its page was not used.
        result.InvalidCodePage = true;
    } else if (CodePage == 0 && isValidUtf8(Bytes)) {
        result.Encoding = TTextEncoding::Utf8;
        result.Text = decodeWith(QStringConverter::Utf8, Bytes);
        return result;
    }
    // Every byte has a character here, so this last resort cannot fail.
    result.Encoding = TTextEncoding::Windows1252;
    result.CodePage = AnsiCodePage;
    result.Text = decodeWindows1252(Bytes.data(), Bytes.size());
    return result;
}

std::optional<QByteArray> encodeText(const QString& Text, TTextEncoding Encoding, int CodePage)
{
    // The encoder writes no byte-order mark by default, so it is put in front by hand. Text that
    // cannot be encoded, such as a lone surrogate, gives no result rather than a damaged one.
    auto encodeWith = [&Text](QStringConverter::Encoding E,
                          QByteArray Mark) -> std::optional<QByteArray> {
        QStringEncoder encoder(E);
        QByteArray bytes = encoder.encode(Text);
        if (encoder.hasError())
            return std::nullopt;
        return Mark + bytes;
    };
    switch (Encoding) {
    case TTextEncoding::Utf8Bom:
        return encodeWith(QStringConverter::Utf8, QByteArray("\xEF\xBB\xBF", 3));
    case TTextEncoding::Utf16LE:
        return encodeWith(QStringConverter::Utf16LE, QByteArray("\xFF\xFE", 2));
    case TTextEncoding::Utf16BE:
        return encodeWith(QStringConverter::Utf16BE, QByteArray("\xFE\xFF", 2));
    case TTextEncoding::Utf8:
        return encodeWith(QStringConverter::Utf8, QByteArray());
    case TTextEncoding::Windows1252:
        return encodeWindows1252(Text);
    case TTextEncoding::CodePage:
        return platform::iconvConvert(
            "UTF-8", CodePageCharsetName(unsigned(CodePage)).toLatin1(), Text.toUtf8());
    }
    return std::nullopt;
}

// ---- Lines ----

QList<qsizetype> lineStarts(const QString& Text)
{
    // Starts are character offsets, the first being 0 even for empty text. "a\nb" gives 0 and 2;
    // "a\n" also gives 0 and 2, so a final break adds an empty last line whose start equals the
    // text's length. A "\r" before the break stays with its line.
    QList<qsizetype> starts;
    starts.reserve(Text.size() / 64 + 1);
    starts.append(0);
    const QStringView view(Text);
    qsizetype pos = 0;
    while ((pos = view.indexOf(QLatin1Char('\n'), pos)) >= 0)
        starts.append(++pos);
    return starts;
}

int targetLine(int Line, int LineCount, bool EndsWithBreak)
{
    const int lines = EndsWithBreak ? LineCount - 1 : LineCount;
    if (Line > 0 && Line < lines)
        return Line - 1;
    return qMax(LineCount - 1, 0);
}

QString lineStatusText(int CaretLine, int LineCount)
{
    return TryFormat(TrD(QStringLiteral("dialogs"), " Line: %u of %u"), {CaretLine + 1, LineCount});
}

QString fileDialogFilter(const QString& Filter)
{
    // A filter without "|" is passed on as it is. Otherwise name and mask pairs are rewritten for
    // Qt: "Log files|*.log|all|*.*" becomes "Log files (*.log);;all (*)". A name left without a
    // mask at the end is dropped.
    if (!Filter.contains(QLatin1Char('|')))
        return Filter;
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList masks = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& mask : masks) {
            mask = mask.trimmed();
            // Qt takes the dot literally, so "*.*" would hide files without an extension.
            if (mask == QLatin1String("*.*"))
                mask = QStringLiteral("*");
        }
        filters << parts.at(i) + QStringLiteral(" (") + masks.join(QLatin1Char(' '))
                + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

// ---- Printing ----

bool isPrintBreakChar(QChar C)
{
    return C == QLatin1Char(' ') || C == QLatin1Char('\\') || C == QLatin1Char('}')
        || C == QLatin1Char('/');
}

QStringList wrapPrintLine(
    const QString& Line, int Width, const std::function<int(const QString&)>& TextWidth)
{
    // Each piece after the first starts with this mark, which counts towards the width. With one
    // unit per character and Width 6, "ab cdefgh" becomes "ab ", "* cde" and "* fgh". A piece must
    // stay below Width, not reach it.
    static const QString mark = QStringLiteral("* ");
    QStringList pieces;
    QString prefix;
    QString rest = Line;
    while (!rest.isEmpty() && TextWidth(prefix + rest) >= Width) {
        qsizetype taken = 0;
        // Whole pieces up to and including a break character, while they fit.
        for (;;) {
            // The search resumes behind the last break that fitted, so taken only grows. The break
            // character stays at the end of its piece, and no character of the line is lost.
            qsizetype brk = taken;
            while (brk < rest.size() && !isPrintBreakChar(rest.at(brk)))
                ++brk;
            if (brk >= rest.size())
                break;
            if (TextWidth(prefix + rest.left(brk + 1)) >= Width)
                break;
            taken = brk + 1;
        }
        // Else character by character; one at least, so that narrow pages end.
        if (taken == 0) {
            while (taken < rest.size() && TextWidth(prefix + rest.left(taken + 1)) < Width)
                ++taken;
            taken = qMax<qsizetype>(taken, 1);
        }
        pieces.append(prefix + rest.left(taken));
        rest.remove(0, taken);
        prefix = mark;
    }
    // An empty line still yields one empty piece, so it takes up a line in print. Nothing is added
    // if a forced single character has just used up the rest.
    if (!rest.isEmpty() || pieces.isEmpty())
        pieces.append(prefix + rest);
    return pieces;
}

void InitPrinterSettings(TPrinterSettings& Settings)
{
    Settings.PrtName.clear();
    Settings.Margins = QMargins(200, 150, 100, 150);
    Settings.FontName = QStringLiteral("Courier New");
    Settings.FontSize = 10;
    Settings.FontStyle = TFontStyles();
    Settings.Orientation = poPortrait;
}

void ReadPrinterSettings(const TMemIniFile& Ini, const QString& Section, TPrinterSettings& Settings)
{
    // Missing keys fall back to fresh defaults, not to whatever Settings held before.
    TPrinterSettings defaults;
    InitPrinterSettings(defaults);
    Settings.PrtName = Ini.ReadString(Section, QStringLiteral("Printer"), defaults.PrtName);
    Settings.Margins =
        QMargins(Ini.ReadInteger(Section, QStringLiteral("LeftMargin"), defaults.Margins.left()),
            Ini.ReadInteger(Section, QStringLiteral("TopMargin"), defaults.Margins.top()),
            Ini.ReadInteger(Section, QStringLiteral("RightMargin"), defaults.Margins.right()),
            Ini.ReadInteger(Section, QStringLiteral("BottomMargin"), defaults.Margins.bottom()));
    Settings.FontName = Ini.ReadString(Section, QStringLiteral("FontName"), defaults.FontName);
    Settings.FontSize = Ini.ReadInteger(Section, QStringLiteral("FontSize"), defaults.FontSize);
    Settings.FontStyle =
        FontStyleFromByte(Ini.ReadInteger(Section, QStringLiteral("FontStyle"), 0));
    // Only 1 means landscape; any other number reads as portrait.
    const int orientation = Ini.ReadInteger(Section, QStringLiteral("Orientation"), 0);
    Settings.Orientation = orientation == 1 ? poLandscape : poPortrait;
}

namespace {
QString viewerIniName;
}

void LoadPrinterSettings(const QString& IniName, const QString& Section, TPrinterSettings& Settings)
{
    // Stored before the early return, so the name is remembered even without a section, and an
    // empty name clears the earlier one. On that return Settings keeps the caller's values.
    viewerIniName = IniName;
    if (IniName.isEmpty() || Section.isEmpty())
        return;
    InitPrinterSettings(Settings);
    const auto ini = TUnicodeIniFile::CreateForRead(IniName);
    ReadPrinterSettings(*ini, Section, Settings);
}

QString ViewerIniName()
{
    return viewerIniName;
}

int FontStyleToByte(TFontStyles Style)
{
    // Only the low four bits are kept, here and in FontStyleFromByte, so a stray higher bit in an
    // ini file has no effect.
    return int(Style.Bits() & 0x0F);
}

TFontStyles FontStyleFromByte(int Value)
{
    return TFontStyles::FromBits(quint32(Value) & 0x0F);
}

void ApplyFontStyle(QFont& Font, TFontStyles Style)
{
    // Each attribute is set either way, so styles already on the font are cleared if Style lacks
    // them.
    Font.setBold(Style.Contains(fsBold));
    Font.setItalic(Style.Contains(fsItalic));
    Font.setUnderline(Style.Contains(fsUnderline));
    Font.setStrikeOut(Style.Contains(fsStrikeOut));
}

TFontStyles FontStyleOf(const QFont& Font)
{
    TFontStyles style;
    if (Font.bold())
        style.Include(fsBold);
    if (Font.italic())
        style.Include(fsItalic);
    if (Font.underline())
        style.Include(fsUnderline);
    if (Font.strikeOut())
        style.Include(fsStrikeOut);
    return style;
}

namespace {
const QString ViewSection = QStringLiteral("View");
}

TViewSettings ReadViewSettings(const TMemIniFile& Ini, const TViewSettings& Current)
{
    // Missing keys keep the value from Current, except the font style, which falls back to none.
    TViewSettings settings;
    const QRect& g = Current.Geometry;
    settings.Geometry = QRect(Ini.ReadInteger(ViewSection, QStringLiteral("Left"), g.left()),
        Ini.ReadInteger(ViewSection, QStringLiteral("Top"), g.top()),
        Ini.ReadInteger(ViewSection, QStringLiteral("Width"), g.width()),
        Ini.ReadInteger(ViewSection, QStringLiteral("Height"), g.height()));
    settings.FontName = Ini.ReadString(ViewSection, QStringLiteral("FontName"), Current.FontName);
    settings.FontSize = Ini.ReadInteger(ViewSection, QStringLiteral("FontSize"), Current.FontSize);
    settings.FontStyle =
        FontStyleFromByte(Ini.ReadInteger(ViewSection, QStringLiteral("FontStyle"), 0));
    return settings;
}

void WriteViewSettings(TMemIniFile& Ini, const TViewSettings& Settings)
{
    // Width and height are stored, not the right and bottom edges, to match how ReadViewSettings
    // builds its rectangle.
    Ini.WriteInteger(ViewSection, QStringLiteral("Top"), Settings.Geometry.top());
    Ini.WriteInteger(ViewSection, QStringLiteral("Left"), Settings.Geometry.left());
    Ini.WriteInteger(ViewSection, QStringLiteral("Height"), Settings.Geometry.height());
    Ini.WriteInteger(ViewSection, QStringLiteral("Width"), Settings.Geometry.width());
    Ini.WriteString(ViewSection, QStringLiteral("FontName"), Settings.FontName);
    Ini.WriteInteger(ViewSection, QStringLiteral("FontSize"), Settings.FontSize);
    Ini.WriteInteger(ViewSection, QStringLiteral("FontStyle"), FontStyleToByte(Settings.FontStyle));
}

int ClampViewerFontSize(int Size)
{
    return std::clamp(Size, 6, 24);
}

// ---- The program's viewer ----

namespace {
// The one shared viewer, or null. FreeTextViewer resets it, so that the next show creates a new
// one.
TShowTextDialog* viewer = nullptr;
}

TShowTextDialog* TextViewer()
{
    return viewer;
}

void FreeTextViewer()
{
    delete viewer;
    viewer = nullptr;
}

TModalResult ShowTextViewer(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
    const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
    const QString& NextCap2, const QString& SrchText2, const QString& Filter,
    const std::optional<QPoint>& APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
    const TPrinterSettings& PrtSettings, int CodePage)
{
    if (!viewer) {
        viewer = new TShowTextDialog(nullptr);
        // A modeless viewer lives until the program ends; its View section is written then.
        static const bool freedAtEnd = [] {
            // The static's initializer runs once, so the connection is made a single time however
            // many viewers are created and freed.
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, &FreeTextViewer);
            return true;
        }();
        Q_UNUSED(freedAtEnd);
        // Only the exact position (0, -1) skips the stored view. An absent position compares
        // unequal to it and so loads the settings. A viewer that is reused does not load them
        // again.
        if (APos != QPoint(0, -1))
            viewer->LoadViewSettings(viewerIniName);
    }
    // A modal run frees the viewer; the pointer may go while it runs (program end).
    TShowTextDialog* dialog = viewer;
    const TModalResult result = dialog->Execute(Title, TextDatei, PrevCap1, NextCap1, SrchText1,
        PrevCap2, NextCap2, SrchText2, Filter, APos, Line, DlgType, Buttons, PrtSettings, CodePage);
    // The pointer comparison comes before isVisible, because the dialog may have been deleted
    // during Execute and must not be touched then.
    if (DlgType == stModal && viewer == dialog && !dialog->isVisible())
        FreeTextViewer();
    return result;
}

TModalResult ShowLogViewer(const TLogView& Log)
{
    // The extension is filled in through %1, giving "*.log", so translators cannot alter it by
    // accident. CodePage is left to its default argument.
    return ShowTextViewer(Log.Title, Log.File, Tr("Previous section"), Tr("Next section"),
        Log.SectionMark, Tr("Previous error"), Tr("Next error"), QStringLiteral("  *** "),
        Tr("Log files|*.%1|all|*.*").arg(QStringLiteral("log")), Log.Pos, 0, Log.DlgType,
        Log.Buttons, Log.Printer);
}

TModalResult ShowTextFile(const QString& Title, const QString& TextDatei,
    const std::optional<QPoint>& APos, TShowDlgType DlgType, TShowDlgButtons Buttons,
    const TPrinterSettings& PrtSettings, bool AtEnd, int CodePage)
{
    // Captions, search texts and filter stay empty, as a plain file has no sections or errors to
    // jump between. Line is 1 for the top, or -1, which targetLine maps to the last line.
    return ShowTextViewer(Title, TextDatei, QString(), QString(), QString(), QString(), QString(),
        QString(), QString(), APos, AtEnd ? -1 : 1, DlgType, Buttons, PrtSettings, CodePage);
}
