/*
 * Checks the text viewer and the plain functions beneath it. The slots under "Rules" feed
 * decoding, encoding, line counting, print wrapping, printer settings and font styles from tables
 * and need no viewer. Most of the others write a file to a temporary folder, open it in the viewer
 * and read the outcome from the memo, the status texts, the recorded messages or the file itself.
 * A modeless viewer is one shared object that outlives the call that opened it, so it is freed
 * after each test. A modal one blocks its caller, so the handler that closes it is installed
 * beforehand.
 */
#include "common/IniFileUtils.h"
#include "common/PathUtils.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/ShowMemo.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace sorvane::test;

namespace {

// A file that can't be opened gives the same empty result as an empty file, so this suits
// comparisons with a content that is not empty.
QByteArray readAll(const QString& Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the content of an existing file. The file object closes on return, so the data is
// flushed before the caller opens the file in a viewer.
bool writeAll(const QString& Path, const QByteArray& Data)
{
    QFile file(Path);
    return file.open(QIODevice::WriteOnly) && file.write(Data) == Data.size();
}

// Each character 10 units wide.
int charWidth(const QString& Text)
{
    return int(Text.size()) * 10;
}

// The tests rely on these positions, counted from 0: sections at 1 and 4, errors at 3 and 6, and
// the empty line after the final break at 8. That makes nine lines in all. Adding or moving a line
// here changes the expected numbers in many tests.
const QByteArray NavigationLog = "Start of backup\n"
                                 "=== Section A\n"
                                 "copy a.txt\n"
                                 "ERROR: cannot read b.txt\n"
                                 "=== Section B\n"
                                 "copy c.txt\n"
                                 "ERROR: disk full\n"
                                 "end\n";

TPrinterSettings defaultPrinter()
{
    TPrinterSettings settings;
    InitPrinterSettings(settings);
    return settings;
}

const TShowDlgButtons AllButtons {
    sbOpen, sbErase, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage};

}  // namespace

// Makes the enum usable as a column of test data, so that QFETCH can read it back.
Q_DECLARE_METATYPE(TTextEncoding)

class TestShowMemo : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of the class and removed along with it. Files from earlier tests and
    // data rows therefore stay around, which is why some tests delete theirs first.
    QTemporaryDir m_dir;

    QString path(const QString& Name) const { return m_dir.filePath(Name); }

    // A modeless viewer of Path with the navigation texts of NavigationLog.
    TShowTextDialog* openModeless(const QString& Path, int Line = 1, int CodePage = 0)
    {
        // The position (0, -1) keeps the viewer from reading the saved View section, as
        // viewSettingsRead checks. Window and font settings left in an INI file by another test
        // thus have no influence here.
        ShowTextViewer(QStringLiteral("Log"), Path, QStringLiteral("Previous section"),
            QStringLiteral("Next section"), QStringLiteral("==="), QStringLiteral("Previous error"),
            QStringLiteral("Next error"), QStringLiteral("ERROR"), QString(), QPoint(0, -1), Line,
            stModeless, AllButtons, defaultPrinter(), CodePage);
        // The caller doesn't own this viewer. The pointer is good until FreeTextViewer runs, in
        // cleanup at the latest.
        return TextViewer();
    }

private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }
    // Runs after each test and each data row, also after a failed one, so the next one doesn't
    // meet a viewer that is still open.
    void cleanup() { FreeTextViewer(); }

    // ---- Rules ----

    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TTextEncoding>("encoding");
        QTest::addColumn<bool>("invalid");
        // Arrays with zero bytes need their length spelled out, because the constructor would
        // otherwise stop at the first zero. Here it is 2 bytes of mark and 6 characters of 2
        // bytes, 14 in all.
        QTest::newRow("UTF-16 LE with mark keeps its zero bytes")
            << QByteArray("\xFF\xFE[\0A\0]\0\r\0\n\0\xE4\0", 14) << 0
            << QString::fromUtf8("[A]\r\nä") << TTextEncoding::Utf16LE << false;
        QTest::newRow("UTF-16 BE with mark")
            << QByteArray("\xFE\xFF\0x\0\xE4", 6) << 0 << QString::fromUtf8("xä")
            << TTextEncoding::Utf16BE << false;
        QTest::newRow("UTF-8 with mark")
            << QByteArray("\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F") << 0 << QString::fromUtf8("grüß")
            << TTextEncoding::Utf8Bom << false;
        // The bytes of the mark settle the encoding, so the chosen page 850 is not used and not
        // reported as invalid.
        QTest::newRow("mark wins over a chosen code page")
            << QByteArray("\xEF\xBB\xBF\xC3\xA4") << 850 << QString::fromUtf8("ä")
            << TTextEncoding::Utf8Bom << false;
        QTest::newRow("automatic: valid UTF-8")
            << QByteArray("a\xC3\xA4\n") << 0 << QString::fromUtf8("aä\n") << TTextEncoding::Utf8
            << false;
        // These bytes are not valid UTF-8, so the whole text is read as Windows-1252, where 80 is
        // the euro sign and 84 and 93 are quotation marks.
        QTest::newRow("automatic: 8-bit is Windows-1252")
            << QByteArray("\x80 \xE4\x84\x93\n") << 0 << QString::fromUtf8("€ ä„“\n")
            << TTextEncoding::Windows1252 << false;
        // C0 AF would be a two-byte form of the slash. UTF-8 allows only the shortest form, so a
        // decoder that accepted it would wrongly report UTF-8.
        QTest::newRow("automatic: overlong UTF-8 is Windows-1252")
            << QByteArray("\xC0\xAF") << 0 << QString::fromUtf8("À¯") << TTextEncoding::Windows1252
            << false;
        // ED A0 80 would stand for U+D800, half of a surrogate pair, which UTF-8 forbids. Each
        // byte becomes one character instead, the middle one a no-break space.
        QTest::newRow("automatic: encoded surrogate is Windows-1252")
            << QByteArray("\xED\xA0\x80") << 0 << QString::fromUtf8("í\xC2\xA0€")
            << TTextEncoding::Windows1252 << false;
        // Without a mark the zero bytes are dropped and the rest is judged on its own. With a
        // mark, as in the first row, they belong to the characters and must stay.
        QTest::newRow("zero bytes between characters go")
            << QByteArray("a\0b\0c\0", 6) << 0 << QStringLiteral("abc") << TTextEncoding::Utf8
            << false;
        QTest::newRow("zero bytes at the end go")
            << QByteArray("log\n\0\0\0\0", 8) << 0 << QStringLiteral("log\n") << TTextEncoding::Utf8
            << false;
        QTest::newRow("code page 850")
            << QByteArray("\x84\x81\x94") << 850 << QString::fromUtf8("äüö")
            << TTextEncoding::CodePage << false;
        // The same two bytes are valid UTF-8 for a single letter. A chosen code page switches the
        // detection off, so they come out as two characters.
        QTest::newRow("code page 1252") << QByteArray("\xC3\xA4") << 1252 << QString::fromUtf8("Ã¤")
                                        << TTextEncoding::Windows1252 << false;
        // No such code page exists, so the text is read as Windows-1252 and the flag tells the
        // caller that the choice was not followed.
        QTest::newRow("unknown code page: Windows default")
            << QByteArray("\xE4") << 99999 << QString::fromUtf8("ä") << TTextEncoding::Windows1252
            << true;
        // 65001 is the Windows number for UTF-8, and E4 E4 is not valid UTF-8. A known page that
        // doesn't fit the bytes is handled like an unknown one.
        QTest::newRow("code page that cannot decode: Windows default")
            << QByteArray("\xE4\xE4") << 65001 << QString::fromUtf8("ää")
            << TTextEncoding::Windows1252 << true;
        QTest::newRow("empty") << QByteArray() << 0 << QString() << TTextEncoding::Utf8 << false;
    }
    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, codePage);
        QFETCH(QString, text);
        QFETCH(TTextEncoding, encoding);
        QFETCH(bool, invalid);
        const TDecodedText decoded = decodeText(bytes, codePage);
        QCOMPARE(decoded.Text, text);
        QCOMPARE(decoded.Encoding, encoding);
        QCOMPARE(decoded.InvalidCodePage, invalid);
    }

    // Every byte iconv knows in these code pages decodes as iconv decodes it.
    void decodeAgreesWithIconv_data()
    {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QString>("charset");
        QTest::newRow("Windows-1252") << 1252 << "CP1252";
        QTest::newRow("DOS 850") << 850 << "CP850";
    }
    void decodeAgreesWithIconv()
    {
        QFETCH(int, codePage);
        QFETCH(QString, charset);
        // iconv serves as an independent reference. Without it the test fails with this text
        // instead of passing unnoticed.
        QVERIFY2(hasTool("iconv"), "iconv is needed to check the code pages");
        QByteArray bytes;
        // Starts at 1 because zero bytes are dropped from text without a mark. Each byte is tried
        // alone: one that the charset leaves undefined makes iconv fail and is kept out, as it
        // would otherwise spoil the whole conversion further down.
        for (int c = 1; c < 256; ++c) {
            const QByteArray one(1, char(c));
            if (runTool("iconv", {"-f", charset, "-t", "UTF-8"}, one).ok())
                bytes += one;
        }
        // Adds ordinary text and line breaks, so breaks are compared with iconv as well.
        bytes += "\nline two\n";
        const ToolResult iconv = runTool("iconv", {"-f", charset, "-t", "UTF-8"}, bytes);
        QVERIFY2(iconv.ok(), qPrintable(iconv.describe()));
        const TDecodedText decoded = decodeText(bytes, codePage);
        QCOMPARE(decoded.Text, QString::fromUtf8(iconv.out));
        QVERIFY(!decoded.InvalidCodePage);
        // Written back in the same code page, the bytes are the same.
        QCOMPARE(encodeText(decoded.Text, decoded.Encoding, decoded.CodePage).value_or(""), bytes);
    }

    void encodeRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("codePage");
        // Each row starts from bytes and has to come back to exactly those, including the mark if
        // there was one. The viewer depends on this when it rewrites a file after deleting lines.
        QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFEx\0\xE4\0", 6) << 0;
        QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF\0x\0\xE4", 6) << 0;
        QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF\xC3\xA4\n") << 0;
        QTest::newRow("UTF-8") << QByteArray("\xC3\xA4\n") << 0;
        // Windows-1252 assigns no character to the first five bytes. They must still survive both
        // ways, or saving a log would change bytes nobody touched.
        QTest::newRow("Windows-1252 with undefined bytes")
            << QByteArray("\x81\x8D\x8F\x90\x9D\x80") << 0;
        QTest::newRow("code page 850") << QByteArray("\x84\x81\n") << 850;
    }
    void encodeRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, codePage);
        const TDecodedText decoded = decodeText(bytes, codePage);
        // encodeText gives no value when it can't write the text. The empty array used in its
        // place differs from the bytes of each row, so a refusal fails the comparison.
        QCOMPARE(encodeText(decoded.Text, decoded.Encoding, decoded.CodePage).value_or(""), bytes);
    }

    void encodeRefusesUnwritable()
    {
        // Windows-1252 has the euro sign but no arrow. One character that can't be written makes
        // the whole text fail, so no replacement sign slips into a file.
        QVERIFY(!encodeText(QString::fromUtf8("€→"), TTextEncoding::Windows1252, 1252));
        QVERIFY(!encodeText(QString::fromUtf8("→"), TTextEncoding::CodePage, 850));
    }

    void target_data()
    {
        // The line asked for counts from 1, the result from 0, and a request below 1 stands for
        // the end.
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<bool>("endsWithBreak");
        QTest::addColumn<int>("expected");
        // Eight lines and the empty line after the final break: nine.
        QTest::newRow("first line") << 1 << 9 << true << 0;
        QTest::newRow("line 5") << 5 << 9 << true << 4;
        QTest::newRow("line 0: end") << 0 << 9 << true << 8;
        QTest::newRow("-1: end") << -1 << 9 << true << 8;
        QTest::newRow("last line itself: end") << 8 << 9 << true << 8;
        QTest::newRow("beyond the end: end") << 50 << 9 << true << 8;
        QTest::newRow("no final break") << 8 << 9 << false << 7;
        QTest::newRow("no final break, beyond") << 9 << 9 << false << 8;
        // An empty text still has one line, and that is the only possible target.
        QTest::newRow("empty text") << 1 << 1 << false << 0;
    }
    void target()
    {
        QFETCH(int, line);
        QFETCH(int, lineCount);
        QFETCH(bool, endsWithBreak);
        QFETCH(int, expected);
        QCOMPARE(targetLine(line, lineCount, endsWithBreak), expected);
    }

    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qsizetype>>("starts");
        QTest::newRow("empty") << QString() << QList<qsizetype> {0};
        QTest::newRow("one line") << "abc" << QList<qsizetype> {0};
        // The last start, 4, equals the length of the text: a final break opens one more, empty
        // line. This is why an eight-line log counts as nine.
        QTest::newRow("final break") << "a\nb\n" << QList<qsizetype> {0, 2, 4};
        // CR LF counts as one break, so the second line starts at 3.
        QTest::newRow("CR LF") << "a\r\nb" << QList<qsizetype> {0, 3};
    }
    void lines()
    {
        QFETCH(QString, text);
        QFETCH(QList<qsizetype>, starts);
        QCOMPARE(lineStarts(text), starts);
    }

    void wrap_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("fits") << "short line" << 200 << QStringList {"short line"};
        // Ten characters of 10 units make exactly 100, and a piece has to stay below the width.
        // Nine fit, and the rest follows behind the continuation mark "* ", which counts towards
        // the width.
        QTest::newRow("exactly the width does not fit")
            << "abcdefghij" << 100 << QStringList {"abcdefghi", "* j"};
        QTest::newRow("empty line") << "" << 100 << QStringList {""};
        // "one two " takes 80 units, and "three " would bring it to 140, above 120. Breaks come
        // after a blank, which stays at the end of its piece.
        QTest::newRow("blanks") << "one two three four five" << 120
                                << QStringList {"one two ", "* three ", "* four five"};
        // "C:\Users\anna\" is 14 characters, 140 of 150 units, and ends at a backslash. The next
        // folder with its mark takes 120, and the file name no longer fits behind it.
        QTest::newRow("backslashes")
            << "C:\\Users\\anna\\Documents\\file.txt" << 150
            << QStringList {"C:\\Users\\anna\\", "* Documents\\", "* file.txt"};
        QTest::newRow("slashes and braces") << "/home/anna/{x}/data.bin" << 120
                                            << QStringList {"/home/anna/", "* {x}/", "* data.bin"};
        // 60 units leave room for five characters. Later pieces spend two of them on the mark, so
        // they carry only three of the text.
        QTest::newRow("no break character: by characters")
            << "abcdefghijklmnop" << 60 << QStringList {"abcde", "* fgh", "* ijk", "* lmn", "* op"};
        // The blank comes too late for the first piece, so the line is cut by characters. It is
        // still kept, as the text after the last mark begins with it.
        QTest::newRow("first piece too wide: by characters")
            << "abcdefghijkl mn" << 80 << QStringList {"abcdefg", "* hijkl", "*  mn"};
        // The mark alone is 20 units, twice the width. Each piece still takes one character, even
        // though it is too wide, so the wrapping moves forward and comes to an end.
        QTest::newRow("narrower than the mark: one character each")
            << "abcd" << 10 << QStringList {"a", "* b", "* c", "* d"};
        QTest::newRow("no width") << "ab" << 0 << QStringList {"a", "* b"};
    }
    void wrap()
    {
        QFETCH(QString, line);
        QFETCH(int, width);
        QFETCH(QStringList, pieces);
        // The measuring function is passed in, so the pieces can be checked here with a fixed
        // character width and without a font.
        QCOMPARE(wrapPrintLine(line, width, charWidth), pieces);
    }

    // A 200-character path without blanks wraps at its backslashes, never wider than allowed.
    void wrapLongPath()
    {
        QString path = QStringLiteral("D:");
        // Each folder is numbered with the length reached so far: "D:" becomes "D:\folder2", then
        // "\folder10" follows. The parts differ, so a lost or repeated one would show when the
        // pieces are joined.
        while (path.size() < 200)
            path += QStringLiteral("\\folder%1").arg(path.size());
        const QStringList pieces = wrapPrintLine(path, 400, charWidth);
        // Below 400 units at most 39 characters fit, so 200 of them need at least six pieces.
        QVERIFY(pieces.size() > 4);
        QString joined;
        for (int i = 0; i < pieces.size(); ++i) {
            QVERIFY(charWidth(pieces.at(i)) < 400);
            if (i > 0)
                QVERIFY(pieces.at(i).startsWith(QLatin1String("* ")));
            if (i + 1 < pieces.size())
                QVERIFY(pieces.at(i).endsWith(QLatin1Char('\\')));
            // Takes the two characters of the mark off again. The joined text must equal the path,
            // so no character is lost or doubled at a break.
            joined += i > 0 ? pieces.at(i).mid(2) : pieces.at(i);
        }
        QCOMPARE(joined, path);
    }

    void printerSettings_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<QString>("fontName");
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<int>("fontStyle");
        QTest::addColumn<int>("orientation");
        // An empty section writes no keys, so these are the defaults. QMargins takes left, top,
        // right, bottom.
        QTest::newRow("no section: defaults")
            << ""
            << "" << QMargins(200, 150, 100, 150) << "Courier New" << 10 << 0 << 0;
        // The keys come as top, bottom, left, right but the margins as left, top, right, bottom.
        // The four different values would reveal a mix-up.
        QTest::newRow("all keys") << "Printer=Office\nTopMargin=10\nBottomMargin=20\n"
                                     "LeftMargin=30\nRightMargin=40\nFontName=Mono\nFontSize=8\n"
                                     "FontStyle=3\nOrientation=1\n"
                                  << "Office" << QMargins(30, 10, 40, 20) << "Mono" << 8 << 3 << 1;
        // Only 1 gives the other orientation in these rows. Values out of range, here 2 and -1,
        // fall back to 0.
        QTest::newRow("orientation 2 is portrait")
            << "Orientation=2\n"
            << "" << QMargins(200, 150, 100, 150) << "Courier New" << 10 << 0 << 0;
        QTest::newRow("orientation -1 is portrait")
            << "Orientation=-1\n"
            << "" << QMargins(200, 150, 100, 150) << "Courier New" << 10 << 0 << 0;
        // 12 is 4 for underline plus 8 for strike-out.
        QTest::newRow("strike-out and underline")
            << "FontStyle=12\n"
            << "" << QMargins(200, 150, 100, 150) << "Courier New" << 10 << 12 << 0;
    }
    void printerSettings()
    {
        QFETCH(QString, section);
        QFETCH(QString, printer);
        QFETCH(QMargins, margins);
        QFETCH(QString, fontName);
        QFETCH(int, fontSize);
        QFETCH(int, fontStyle);
        QFETCH(int, orientation);
        const QString ini = path(QStringLiteral("printer.ini"));
        // The rows share one file name, so keys written by the row before would otherwise still be
        // there.
        QFile::remove(ini);
        {
            auto file = TUnicodeIniFile::CreateForWrite(ini);
            // Only the first equals sign separates key and value; further ones would stay in the
            // value.
            for (const QString& line : section.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                file->WriteString("Printer", line.section('=', 0, 0), line.section('=', 1));
            file->UpdateFile();
        }
        TPrinterSettings settings;
        // Put in beforehand to show that loading resets a field for which the INI file has no key.
        settings.PrtName = QStringLiteral("left over");
        LoadPrinterSettings(ini, QStringLiteral("Printer"), settings);
        // Loading also stores the file name for the viewer, which keeps its View section in the
        // same file.
        QCOMPARE(ViewerIniName(), ini);
        QCOMPARE(settings.PrtName, printer);
        QCOMPARE(settings.Margins, margins);
        QCOMPARE(settings.FontName, fontName);
        QCOMPARE(settings.FontSize, fontSize);
        QCOMPARE(FontStyleToByte(settings.FontStyle), fontStyle);
        QCOMPARE(int(settings.Orientation), orientation);
    }

    void printerSettingsFileMissing()
    {
        TPrinterSettings settings;
        // A value that is no default. It has to be gone even though there is no file to read.
        settings.FontSize = 99;
        LoadPrinterSettings(path("missing.ini"), QStringLiteral("Printer"), settings);
        QCOMPARE(settings.FontSize, 10);
        QCOMPARE(settings.Margins, QMargins(200, 150, 100, 150));
        // Loading only reads; it doesn't create the INI file.
        QVERIFY(!QFile::exists(path("missing.ini")));
        // The file is remembered for the viewer without a section too.
        LoadPrinterSettings(path("other.ini"), QString(), settings);
        QCOMPARE(ViewerIniName(), path("other.ini"));
        QCOMPARE(settings.FontSize, 10);
    }

    void fontStyle_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("underline");
        QTest::addColumn<bool>("strikeOut");
        QTest::newRow("none") << 0 << false << false << false << false;
        // Each style has a bit of its own: 1, 2, 4 and 8. All four together make 15.
        QTest::newRow("bold") << 1 << true << false << false << false;
        QTest::newRow("italic") << 2 << false << true << false << false;
        QTest::newRow("underline") << 4 << false << false << true << false;
        QTest::newRow("strike-out") << 8 << false << false << false << true;
        QTest::newRow("all") << 15 << true << true << true << true;
    }
    void fontStyle()
    {
        QFETCH(int, byte);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(bool, underline);
        QFETCH(bool, strikeOut);
        const TFontStyles style = FontStyleFromByte(byte);
        QCOMPARE(style.Contains(fsBold), bold);
        QCOMPARE(style.Contains(fsItalic), italic);
        QCOMPARE(style.Contains(fsUnderline), underline);
        QCOMPARE(style.Contains(fsStrikeOut), strikeOut);
        QCOMPARE(FontStyleToByte(style), byte);
        QFont font;
        ApplyFontStyle(font, style);
        // The style also goes through a real QFont and back, so nothing is lost when the viewer
        // sets a font and later stores it.
        QCOMPARE(FontStyleToByte(FontStyleOf(font)), byte);
    }

    void fontSizeClamped_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("expected");
        // The limits are 6 and 24: 2 is raised to 6, 72 is lowered to 24, and 11 stays.
        QTest::newRow("small") << 2 << 6;
        QTest::newRow("inside") << 11 << 11;
        QTest::newRow("large") << 72 << 24;
    }
    void fontSizeClamped()
    {
        QFETCH(int, size);
        QFETCH(int, expected);
        QCOMPARE(ClampViewerFontSize(size), expected);
    }

    // ---- The viewer ----

    // The suite's own UTF-16 INI files show intact; CP1252 and CP850 logs as iconv reads them.
    void showsFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("codePage");
        QTest::newRow("UTF-16 INI") << "ini" << 0;
        QTest::newRow("Windows-1252 log") << "CP1252" << 0;
        QTest::newRow("DOS 850 log") << "CP850" << 850;
    }
    void showsFiles()
    {
        QFETCH(QString, kind);
        QFETCH(int, codePage);
        const QString file = path(QStringLiteral("show-") + kind);
        QFile::remove(file);
        QString expected;
        if (kind == QLatin1String("ini")) {
            auto ini = TUnicodeIniFile::CreateForWrite(file);
            ini->WriteString(QStringLiteral("Config"), QStringLiteral("Name"),
                QString::fromUtf8("Jörg → Ωmega"));
            ini->UpdateFile();
            expected = ini->Text();
        } else {
            // The literal is split after \x84 because the D of the next word is a hex digit and
            // would be read as part of the escape. The same bytes serve both code pages.
            const QByteArray bytes = "Sicherung \x84"
                                     "Dokumente\x93: \xE4\xF6\xFC \x94\n"
                                     "2. Zeile\n";
            QVERIFY(writeAll(file, bytes));
            // Except for "ini", the kind is also the charset name given to iconv, which supplies
            // the expected text.
            const ToolResult iconv = runTool("iconv", {"-f", kind, "-t", "UTF-8", file});
            QVERIFY2(iconv.ok(), qPrintable(iconv.describe()));
            expected = QString::fromUtf8(iconv.out);
        }
        TShowTextDialog* viewer = openModeless(file, 1, codePage);
        QVERIFY(viewer && viewer->isVisible());
        QVERIFY(Control<TMemoView>(*viewer, "Memo").Text().contains(expected.trimmed()));
        if (kind == QLatin1String("ini")) {
            QCOMPARE(viewer->Encoding(), TTextEncoding::Utf16LE);
            QVERIFY(
                Control<TMemoView>(*viewer, "Memo").Text().startsWith(QLatin1String("[Unicode]")));
            QVERIFY(Control<TMemoView>(*viewer, "Memo")
                        .Text()
                        .contains(QString::fromUtf8("Name=Jörg → Ωmega")));
        } else {
            QCOMPARE(Control<TMemoView>(*viewer, "Memo").Text(), expected);
        }
        // The total includes the empty line after a final break, just as lineStarts counts it.
        QCOMPARE(viewer->StatusText(0),
            QStringLiteral(" Line: 1 of %1")
                .arg(lineStarts(Control<TMemoView>(*viewer, "Memo").Text()).size()));
    }

    void modalAndModeless()
    {
        const QString file = path("modal.log");
        QVERIFY(writeAll(file, NavigationLog));
        // Modeless: returns at once, the viewer lives on.
        QCOMPARE(ShowTextFile(
                     "Log", file, QPoint(0, -1), stModeless, AllButtons, defaultPrinter(), true),
            mrNone);
        QVERIFY(TextViewer() && TextViewer()->isVisible());
        // Escape closes a modeless viewer, which stays for the next call.
        TShowTextDialog* modeless = TextViewer();
        QTest::keyClick(&Control<TMemoView>(*modeless, "Memo"), Qt::Key_Escape);
        QVERIFY(!modeless->isVisible());
        // Escape only hides the window. The object stays the same, so later calls can use it
        // again.
        QCOMPARE(TextViewer(), modeless);
        FreeTextViewer();

        // Modal: runs until Escape, at the end of the file, and is freed afterwards.
        QString status;
        // Has to be installed before ShowTextFile, which returns only after the viewer has closed.
        // The status is copied inside the handler because the viewer no longer exists afterwards.
        whenModalOpens<TShowTextDialog>([&status](TShowTextDialog* viewer) {
            status = viewer->StatusText(0);
            QTest::keyClick(&Control<TMemoView>(*viewer, "Memo"), Qt::Key_Escape);
        });
        QCOMPARE(
            ShowTextFile("Log", file, QPoint(0, -1), stModal, AllButtons, defaultPrinter(), true),
            mrCancel);
        QCOMPARE(status, QStringLiteral(" Line: 9 of 9"));
        QVERIFY(!TextViewer());
    }

    void missingFileShowsError()
    {
        RecordingMessageService messages;
        const QString file = path("no-such.log");
        // Even in modeless mode the call ends with mrCancel, since there is no file to show.
        // Exactly one message appears.
        QCOMPARE(ShowTextFile(
                     "Log", file, QPoint(0, -1), stModeless, AllButtons, defaultPrinter(), true),
            mrCancel);
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.at(0).text, "File: \"" + file + "\" not found!");
        QVERIFY(!TextViewer() || !TextViewer()->isVisible());
    }

    // An unreadable or oversized file shows the error line instead of raising.
    void loadFailureShowsErrorLine_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("above the size limit") << "large";
    }
    void loadFailureShowsErrorLine()
    {
        QFETCH(QString, kind);
        QString file = path(kind);
        if (kind == QLatin1String("folder")) {
            // A folder exists under this name, so the check for a missing file lets it through and
            // only the reading fails.
            QVERIFY(QDir().mkpath(file));
        } else {
            QFile large(file);
            QVERIFY(large.open(QIODevice::WriteOnly));
            // A file of exactly MaxTextFileSize bytes is already refused.
            QVERIFY(large.resize(MaxTextFileSize));  // sparse: nothing is written
        }
        TShowTextDialog* viewer = openModeless(file);
        // The error stands in the memo as ordinary text, in place of the file's content.
        QCOMPARE(
            Control<TMemoView>(*viewer, "Memo").Text(), "*** Error loading file: \"" + file + "\"");
    }

    void lineGivesStart()
    {
        const QString file = path("start.log");
        QVERIFY(writeAll(file, NavigationLog));
        TShowTextDialog* viewer = openModeless(file, 5);
        QCOMPARE(Control<TMemoView>(*viewer, "Memo").CaretLine(), 4);
        QVERIFY(!Control<TMemoView>(*viewer, "Memo").HasSelection());
        QCOMPARE(viewer->StatusText(0), QStringLiteral(" Line: 5 of 9"));
    }

    void ctrlFOpensFind()
    {
        const QString file = path("find.log");
        QVERIFY(writeAll(file, NavigationLog));
        TShowTextDialog* viewer = openModeless(file);
        // The find dialog exists before it is first used, merely hidden, so F3 can read its
        // settings without it being opened.
        QVERIFY(!viewer->FindDialog()->isVisible());
        QTest::keyClick(&Control<TMemoView>(*viewer, "Memo"), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(viewer->FindDialog()->isVisible());
        // It must not block the viewer, so that the text stays usable while it is open.
        QVERIFY(!viewer->FindDialog()->isModal());
    }

    // F3 searches in the find dialog's direction (upwards after loading), Shift+F3 the other way.
    void f3AndShiftF3()
    {
        // Takes up the "not found" message, so it can be counted and doesn't wait for a user.
        RecordingMessageService messages;
        const QString file = path("f3.log");
        QVERIFY(writeAll(file, NavigationLog));
        // -1 opens the file at its end, which puts both errors above the caret, where the first
        // upward search looks.
        TShowTextDialog* viewer = openModeless(file, -1);
        TMemoView* memo = &Control<TMemoView>(*viewer, "Memo");
        // The lower-case word finds "ERROR", so case is ignored unless asked for.
        viewer->FindDialog()->SetFindText(QStringLiteral("error"));
        QTest::keyClick(memo, Qt::Key_F3);
        QCOMPARE(memo->CaretLine(), 6);
        QCOMPARE(memo->SelectedText(), QStringLiteral("ERROR"));
        QCOMPARE(viewer->StatusText(0), QStringLiteral(" Line: 7 of 9"));
        QTest::keyClick(memo, Qt::Key_F3);
        QCOMPARE(memo->CaretLine(), 3);
        // Shift turns the direction around for this one search and finds the lower error again, at
        // index 6.
        QTest::keyClick(memo, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(memo->CaretLine(), 6);
        QVERIFY(messages.messages.isEmpty());
        QTest::keyClick(memo, Qt::Key_F3, Qt::ShiftModifier);
        // No further hit lies below, and the search doesn't start over at the top. It reports this
        // once and leaves the caret where it was.
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.at(0).text, QStringLiteral("\"error\" not found!"));
        QCOMPARE(memo->CaretLine(), 6);
    }

    void findOptions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<int>("line");  // -1: not found
        // Matches "Section A" at index 1. With case respected, as in the next row, the log has no
        // such text.
        QTest::newRow("ignoring case") << "SECTION" << false << false << 1;
        QTest::newRow("matching case") << "SECTION" << true << false << -1;
        QTest::newRow("part of a word") << "cop" << false << false << 2;
        // "cop" occurs only as the start of "copy", so as a whole word it isn't found.
        QTest::newRow("whole word only") << "cop" << false << true << -1;
        QTest::newRow("whole word found") << "copy" << false << true << 2;
    }
    void findOptions()
    {
        QFETCH(QString, text);
        QFETCH(bool, matchCase);
        QFETCH(bool, wholeWord);
        QFETCH(int, line);
        // The memo is tested on its own, without a viewer around it. The search goes forward from
        // the start of the text.
        TMemoView memo;
        memo.SetText(QString::fromLatin1(NavigationLog));
        QCOMPARE(memo.Find(text, true, matchCase, wholeWord), line >= 0);
        if (line >= 0)
            QCOMPARE(memo.CaretLine(), line);
    }

    void sectionsAndErrors()
    {
        const QString file = path("nav.log");
        QVERIFY(writeAll(file, NavigationLog));
        TShowTextDialog* viewer = openModeless(file, 1);
        TMemoView* memo = &Control<TMemoView>(*viewer, "Memo");
        viewer->NextSectBtnClick();
        QCOMPARE(memo->CaretLine(), 1);
        QCOMPARE(viewer->StatusText(1), QString());
        viewer->NextSectBtnClick();
        QCOMPARE(memo->CaretLine(), 4);
        viewer->NextSectBtnClick();
        QCOMPARE(viewer->StatusText(1), QStringLiteral("No further sections!"));
        // When no section is left the caret goes to the end of the text, index 8, and the second
        // status field says so.
        QCOMPARE(memo->CaretLine(), 8);
        QCOMPARE(viewer->StatusText(0), QStringLiteral(" Line: 9 of 9"));
        viewer->PrevErrBtnClick();
        QCOMPARE(memo->CaretLine(), 6);
        // A jump that succeeds clears the message left by the failed one before.
        QCOMPARE(viewer->StatusText(1), QString());
        viewer->PrevErrBtnClick();
        QCOMPARE(memo->CaretLine(), 3);
        viewer->PrevErrBtnClick();
        QCOMPARE(viewer->StatusText(1), QStringLiteral("No further errors!"));
        // Searching backwards without a hit leads to the very start, the counterpart of the jump
        // to the end.
        QCOMPARE(memo->CaretPos(), 0);
        viewer->NextErrBtnClick();
        // Starting from position 0, the first error is found again, so the failed search doesn't
        // block later ones.
        QCOMPARE(memo->CaretLine(), 3);
        viewer->PrevSectBtnClick();
        // Sections are looked for from the current line, here the error at index 3, so the section
        // above it at index 1 is found.
        QCOMPARE(memo->CaretLine(), 1);
        viewer->PrevSectBtnClick();
        QCOMPARE(viewer->StatusText(1), QStringLiteral("No further sections!"));
        // The hints are the caller's.
        QCOMPARE(
            Control<QToolButton>(*viewer, "NextErrBtn").toolTip(), QStringLiteral("Next error"));
    }

    // A program's run log: sections by the program's mark, errors by "  *** ".
    void logViewer()
    {
        const QString file = path("run.log");
        QVERIFY(writeAll(file, "Prog 1\r\nok\r\n  *** first\r\nProg 2\r\n  *** second\r\n"));
        TLogView log;
        log.Title = QStringLiteral("Run log");
        log.File = file;
        log.SectionMark = QStringLiteral("Prog ");
        ShowLogViewer(log);
        TShowTextDialog* viewer = TextViewer();
        QVERIFY(viewer && viewer->isVisible());
        QVERIFY(viewer->windowTitle().startsWith(QStringLiteral("Run log")));
        // isVisibleTo asks whether the button would show whenever the viewer does, so it doesn't
        // depend on the window itself. The log viewer offers the code page but not the font.
        QVERIFY(Control<QToolButton>(*viewer, "EncBtn").isVisibleTo(viewer));
        QVERIFY(!Control<QToolButton>(*viewer, "FontBtn").isVisibleTo(viewer));
        TMemoView* memo = &Control<TMemoView>(*viewer, "Memo");
        // it opens at the end, where the last run is
        viewer->PrevErrBtnClick();
        // From the end of the file the nearest error is the second one, at index 4, and the
        // section it belongs to starts at index 3.
        QCOMPARE(memo->CaretLine(), 4);
        viewer->PrevSectBtnClick();
        QCOMPARE(memo->CaretLine(), 3);
        QCOMPARE(Control<QToolButton>(*viewer, "PrevSectBtn").toolTip(),
            QStringLiteral("Previous section"));
    }

    void fileDialogFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expected");
        // Pairs of label and mask separated by bars become Qt's form, joined by two semicolons.
        // "*.*" turns into "*", because in Qt it would leave out names without a dot.
        QTest::newRow("log and all") << "Log files|*.log|all|*.*"
                                     << "Log files (*.log);;all (*)";
        // Qt separates masks by blanks, so the semicolon between them is replaced.
        QTest::newRow("several masks") << "Texts|*.txt;*.log"
                                       << "Texts (*.txt *.log)";
        // A text without a bar is taken to be in Qt's form already and passes unchanged.
        QTest::newRow("dialog's own form") << "Texts (*.txt)"
                                           << "Texts (*.txt)";
        QTest::newRow("none") << QString() << QString();
    }

    void fileDialogFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        QCOMPARE(fileDialogFilter(filter), expected);
    }

    // The log viewer's Open offers the log files: the dialog gets filters it understands.
    void logViewerOpenOffersLogFiles()
    {
        const QString file = path("run.log");
        QVERIFY(writeAll(file, "Prog 1\r\n"));
        TLogView log;
        log.Title = QStringLiteral("Run log");
        log.File = file;
        ShowLogViewer(log);
        TShowTextDialog* viewer = TextViewer();
        QVERIFY(viewer);
        QStringList filters;
        bool opened = false;
        // Installed first, because OpenBtnClick waits until the file dialog closes. The dialog is
        // rejected, so no other file gets loaded.
        sorvane::test::whenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
            opened = true;
            filters = dialog->nameFilters();
            dialog->reject();
        });
        viewer->OpenBtnClick();
        // Shows that the handler really ran. Without it, a missing dialog would only appear as an
        // empty list of filters.
        QVERIFY(opened);
        QCOMPARE(filters,
            (QStringList {QStringLiteral("Log files (*.log)"), QStringLiteral("all (*)")}));
    }

    // Deleting lines rewrites the file in the encoding it was loaded in, by either way.
    void deleteSelectionKeepsEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<QByteArray>("expected");
        // 16 bytes: the mark and seven characters of two bytes. Deleting the middle line takes its
        // letter and its CR LF, 6 bytes, so 10 remain and the mark is still in front.
        QTest::newRow("UTF-16 LE, button") << QByteArray("\xFF\xFE"
                                                         "a\0\r\0\n\0\xE4\0\r\0\n\0c\0",
            16) << 0 << false
                                           << QByteArray("\xFF\xFE"
                                                         "a\0\r\0\n\0c\0",
                                                  10);
        QTest::newRow("UTF-16 LE, Delete key") << QByteArray("\xFF\xFE"
                                                             "a\0\r\0\n\0\xE4\0\r\0\n\0c\0",
            16) << 0 << true
                                               << QByteArray("\xFF\xFE"
                                                             "a\0\r\0\n\0c\0",
                                                      10);
        // E4 and FC make this invalid UTF-8, so it is read as Windows-1252. The remaining FC must
        // be written back as that one byte, not as UTF-8.
        QTest::newRow("Windows-1252")
            << QByteArray("a\n\xE4\nc\xFC\n") << 0 << false << QByteArray("a\nc\xFC\n");
        QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF"
                                                       "a\n\xC3\xA4\nc\n")
                                         << 0 << true
                                         << QByteArray("\xEF\xBB\xBF"
                                                       "a\nc\n");
        // In page 850 the byte 81 is a letter that Windows-1252 stores differently, so saving has
        // to use the page chosen for loading.
        QTest::newRow("code page 850")
            << QByteArray("a\n\x84\n\x81\n") << 850 << false << QByteArray("a\n\x81\n");
    }
    void deleteSelectionKeepsEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, codePage);
        QFETCH(bool, byKey);
        QFETCH(QByteArray, expected);
        RecordingMessageService messages;
        const QString file = path("delete.log");
        QVERIFY(writeAll(file, bytes));
        // The group may read but others may not, a mode set on purpose so that rewriting the file
        // has to preserve it.
        const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(file, mode));
        TShowTextDialog* viewer = openModeless(file, 1, codePage);
        TMemoView* memo = &Control<TMemoView>(*viewer, "Memo");
        // From the start of the second line to the start of the third, so the line goes together
        // with its break.
        const qsizetype start = lineStarts(memo->Text()).at(1);
        const qsizetype end = lineStarts(memo->Text()).at(2);
        memo->SetSelection(start, end);
        // Only the release of the key is sent, so the viewer has to act on that event. Both ways
        // lead to the same question.
        if (byKey)
            QTest::keyRelease(memo, Qt::Key_Delete);
        else
            viewer->DeleteBtnClick();
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.at(0).text, QStringLiteral("Delete selected text?"));
        QCOMPARE(readAll(file), expected);
        // The mask leaves out the bits in which Qt reports the rights of the current user, because
        // the expected mode doesn't contain them.
        QCOMPARE(QFile::permissions(file) & 0x7077, mode);  // owner, group, others
        // The memo must show the shortened text as well. The expected count comes from decoding
        // the expected bytes in the same way.
        QCOMPARE(memo->LineCount(), lineStarts(decodeText(expected, codePage).Text).size());
        // No temporary file is left beside it.
        QCOMPARE(QDir(m_dir.path()).entryList({"delete.log*"}, QDir::Files).size(), 1);
    }

    void deleteSelectionDeclinedKeepsFile()
    {
        RecordingMessageService messages;
        messages.answer = mrNo;
        const QString file = path("keep.log");
        QVERIFY(writeAll(file, NavigationLog));
        TShowTextDialog* viewer = openModeless(file);
        Control<TMemoView>(*viewer, "Memo").SetSelection(0, 10);
        viewer->DeleteBtnClick();
        // After No, neither the file nor the shown text has changed, so the memo is not shortened
        // ahead of the answer.
        QCOMPARE(readAll(file), NavigationLog);
        QCOMPARE(Control<TMemoView>(*viewer, "Memo").Text(), QString::fromLatin1(NavigationLog));
    }

    void deleteSelectionReportsFailure()
    {
        RecordingMessageService messages;
        const QString folder = path("gone");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/x.log");
        QVERIFY(writeAll(file, NavigationLog));
        TShowTextDialog* viewer = openModeless(file);
        // Done after loading, so the viewer still holds the text and can ask its question before
        // the writing fails.
        QVERIFY(QDir(folder).removeRecursively());  // nowhere to write to
        Control<TMemoView>(*viewer, "Memo").SetSelection(0, 5);
        viewer->DeleteBtnClick();
        // The first message is the question, the second the error. Only the start of the error is
        // compared, because a system-dependent reason may follow the colon.
        QCOMPARE(messages.messages.size(), 2);
        QVERIFY2(messages.messages.at(1).text.startsWith("Error writing to \"" + file + "\": "),
            qPrintable(messages.messages.at(1).text));
    }

    void deleteFile()
    {
        RecordingMessageService messages;
        const QString file = path("remove.log");
        QVERIFY(writeAll(file, NavigationLog));
        TShowTextDialog* viewer = openModeless(file);
        // With nothing selected the same button offers to delete the whole file. The question
        // names the file, so the two cases can be told apart.
        viewer->DeleteBtnClick();
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.at(0).text, "Delete file \"" + file + "\"?");
        QVERIFY(!QFile::exists(file));
        // After the file is gone the viewer is left with an empty text, so it doesn't show content
        // that no longer exists.
        QVERIFY(Control<TMemoView>(*viewer, "Memo").Text().isEmpty());
    }

    void secondCallReloadsAndRaises()
    {
        const QString file = path("reload.log");
        QVERIFY(writeAll(file, "first\n"));
        TShowTextDialog* viewer = openModeless(file);
        QCOMPARE(Control<TMemoView>(*viewer, "Memo").Text(), QStringLiteral("first\n"));
        QVERIFY(writeAll(file, "first\nsecond\n"));
        TShowTextDialog* other = openModeless(file, -1);
        // The second call uses the same object and reads the file again, so lines added in the
        // meantime appear.
        QCOMPARE(other, viewer);
        QVERIFY(viewer->isVisible());
        QCOMPARE(Control<TMemoView>(*viewer, "Memo").Text(), QStringLiteral("first\nsecond\n"));
        QVERIFY(QTest::qWaitForWindowActive(viewer));
    }

    void invalidCodePageFallsBack()
    {
        RecordingMessageService messages;
        const QString file = path("cp.log");
        QVERIFY(writeAll(file, "\xE4\xE4\n"));
        // The bytes don't fit page 65001, the case that decodeText marks as invalid. The viewer
        // turns that mark into a message and continues with the Windows default, which it then
        // also gives as its code page.
        TShowTextDialog* viewer = openModeless(file, 1, 65001);
        QCOMPARE(Control<TMemoView>(*viewer, "Memo").Text(), QString::fromUtf8("ää\n"));
        QCOMPARE(viewer->CodePage(), AnsiCodePage);
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.at(0).text,
            QStringLiteral("Invalid code page - Windows default is used!"));
    }

    void codePagePicker()
    {
        const QString file = path("picker.log");
        QVERIFY(writeAll(file, "\x84\x81\n"));
        TShowTextDialog* viewer = openModeless(file);
        // Read automatically, 84 is a low quotation mark, and 81, which Windows-1252 doesn't
        // assign, becomes U+0081.
        QCOMPARE(Control<TMemoView>(*viewer, "Memo").Text(), QString::fromUtf8("„\xC2\x81\n"));
        viewer->EncBtnClick();
        QListWidget* list = &Control<QListWidget>(*viewer->ListSelectDialog(), "List");
        QVERIFY(list->count() > 2);
        QCOMPARE(list->item(0)->text(), QStringLiteral(" Automatic"));
        // No page was chosen when opening, so the first entry is the current one.
        QCOMPARE(list->currentRow(), 0);
        // The entry is found by the number at the end of its text, so the test doesn't depend on
        // the order of the pages.
        int row = -1;
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->text().endsWith(QLatin1String("(850)")))
                row = i;
        }
        // Rules out both -1, for not found, and 0, which is the automatic entry.
        QVERIFY(row > 0);
        // Choosing an entry decodes the same file again: in page 850 the two bytes are letters.
        viewer->ListSelectDialog()->OnSelect(row);
        QCOMPARE(viewer->CodePage(), 850);
        QCOMPARE(Control<TMemoView>(*viewer, "Memo").Text(), QString::fromUtf8("äü\n"));
    }

    // Lines 5 to 7 selected print as exactly those lines, under the header.
    void printSelectionToPdf()
    {
        // The PDF is read back by an outside tool, so the test checks what is really on the page.
        QVERIFY2(hasTool("pdftotext"), "pdftotext (poppler-utils) is needed to read the print");
        const QString file = path("print.log");
        QByteArray bytes;
        for (int i = 1; i <= 10; ++i)
            bytes += "Line " + QByteArray::number(i) + " of the log\n";
        QVERIFY(writeAll(file, bytes));
        TShowTextDialog* viewer = openModeless(file);
        TMemoView* memo = &Control<TMemoView>(*viewer, "Memo");
        const QList<qsizetype> starts = lineStarts(memo->Text());
        memo->SetSelection(starts.at(4) + 2, starts.at(6) + 3);

        const QString pdf = path("print.pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        viewer->PrintTo(printer, true);

        const ToolResult text = runTool("pdftotext", {"-layout", pdf, "-"});
        QVERIFY2(text.ok(), qPrintable(text.describe()));
        QStringList lines;
        for (const QString& line : QString::fromUtf8(text.out).split(QLatin1Char('\n'))) {
            // Empty lines are skipped, and so are lines starting with a form feed, which pdftotext
            // puts at the end of a page.
            if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('\f')))
                lines.append(line.trimmed());
        }
        // Two header lines and the three selected ones; more would mean that the rest of the file
        // was printed too.
        QCOMPARE(lines.size(), 5);
        QVERIFY2(lines.at(0).startsWith(QLatin1String("Log"))
                && lines.at(0).endsWith(QLatin1String("Page: 1")),
            qPrintable(lines.at(0)));
        // The header shortens the path, so the expected text goes through the same function. The
        // length of the temporary folder's name then doesn't matter.
        QCOMPARE(lines.at(1), "File: " + AbbreviatePath(file, 74));
        QCOMPARE(lines.mid(2),
            (QStringList {"Line 5 of the log", "Line 6 of the log", "Line 7 of the log"}));
    }

    // ---- The View section ----

    void viewWrittenOnlyWhenFileExisted()
    {
        const QString ini = path("view-missing.ini");
        TPrinterSettings settings;
        // The file doesn't exist, but its name is remembered as the place for the View section.
        LoadPrinterSettings(ini, QStringLiteral("Printer"), settings);
        const QString file = path("view.log");
        QVERIFY(writeAll(file, NavigationLog));
        whenModalOpens<TShowTextDialog>([](TShowTextDialog* viewer) { viewer->EndeBtnClick(); });
        // EndeBtnClick ends the modal run with mrOk, unlike Escape, which gives mrCancel.
        QCOMPARE(
            ShowTextFile("Log", file, std::nullopt, stModal, AllButtons, settings, true), mrOk);
        QVERIFY(!TextViewer());
        // The viewer must not create an INI file just to store its window and font.
        QVERIFY(!QFile::exists(ini));

        // With the file there, a modal run writes View when the viewer goes.
        TUnicodeIniFile::CreateForWrite(ini)->UpdateFile();
        LoadPrinterSettings(ini, QStringLiteral("Printer"), settings);
        whenModalOpens<TShowTextDialog>([](TShowTextDialog* viewer) { viewer->EndeBtnClick(); });
        ShowTextFile("Log", file, std::nullopt, stModal, AllButtons, settings, true);
        const auto read = TUnicodeIniFile::CreateForRead(ini);
        // The file started without these keys, so each one found must come from the viewer.
        for (const char* key :
            {"Top", "Left", "Height", "Width", "FontName", "FontSize", "FontStyle"})
            QVERIFY2(read->ValueExists(QStringLiteral("View"), QLatin1String(key)), key);
        QVERIFY(read->ReadInteger("View", "Width", 0) > 0);
    }

    void viewSettingsRead_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("fromIni");
        QTest::newRow("APos (0, -1) leaves View unread") << QPoint(0, -1) << false;
        QTest::newRow("other positions read View") << QPoint(-1, -1) << true;
    }
    void viewSettingsRead()
    {
        QFETCH(QPoint, pos);
        QFETCH(bool, fromIni);
        const QString ini = path("view.ini");
        QFile::remove(ini);
        {
            auto file = TUnicodeIniFile::CreateForWrite(ini);
            file->WriteInteger("View", "Width", 555);
            file->WriteInteger("View", "Height", 333);
            file->WriteInteger("View", "FontSize", 17);
            file->WriteInteger("View", "FontStyle", 2);
            file->UpdateFile();
        }
        TPrinterSettings settings;
        // An empty section loads no printer keys but still makes this file the one the viewer
        // uses.
        LoadPrinterSettings(ini, QString(), settings);
        const QString file = path("view.log");
        QVERIFY(writeAll(file, NavigationLog));
        ShowTextFile("Log", file, pos, stModeless, AllButtons, defaultPrinter(), true);
        TShowTextDialog* viewer = TextViewer();
        // Comparing the result of the test with fromIni covers both rows with one line: the width
        // must be 555 if View was read and must not be if it wasn't.
        QCOMPARE(viewer->width() == 555, fromIni);
        QCOMPARE(Control<TMemoView>(*viewer, "Memo").font().pointSize() == 17, fromIni);
        QCOMPARE(Control<TMemoView>(*viewer, "Memo").font().italic(), fromIni);
        viewer->resize(600, 400);
        // The viewer writes its settings when it is freed, so this has to come before the file is
        // read again.
        FreeTextViewer();
        // Written back only by a viewer that read it.
        const auto read = TUnicodeIniFile::CreateForRead(ini);
        // A viewer that read View stores its new width of 600. The other leaves the 555 from the
        // file, so opening at a fixed position doesn't overwrite the saved layout.
        QCOMPARE(read->ReadInteger("View", "Width", 0), fromIni ? 600 : 555);
        QCOMPARE(read->ReadInteger("View", "FontStyle", 0), 2);
    }
};

SORVANE_TEST_MAIN(TestShowMemo)
#include "tst_ShowMemo.moc"
