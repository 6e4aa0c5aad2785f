#pragma once

// The read-only text viewer in which the programs show log files and other text files: it
// loads a file with code-page detection, jumps to a line, searches, steps between "sections"
// and "errors" (lines found by two caller-given texts), lets the user pick another file, font
// or code page, deletes text or the file, and prints with the suite's printer settings.
//
// The rules (decoding, the target line, the print wrap, the printer and View settings) are
// plain functions; TShowTextDialog only wires them. Logs of a hundred megabytes are normal, so
// the text is held once, as one string with a line index (TMemoView), not as a text document.

#include "common/BuConsts.h"
#include "common/MessageService.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QByteArrayView>
#include <QDialog>
#include <QFont>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPrinter;
class QPushButton;
class QRadioButton;
class QToolButton;
class TListSelectDialog;
class TMemIniFile;

// ---- Decoding ----

// Files larger than this are not loaded: the viewer holds the text as UTF-16 plus a line
// index, about three times the file in memory.
constexpr qint64 MaxTextFileSize = qint64(512) * 1024 * 1024;

// The code page of Windows' ANSI default, taken when a chosen code page cannot decode a file.
constexpr int AnsiCodePage = 1252;

// How the bytes of a file became its text, so that a changed text is written back alike.
enum class TTextEncoding {
    Utf8Bom,  // byte-order mark EF BB BF
    Utf16LE,  // byte-order mark FF FE
    Utf16BE,  // byte-order mark FE FF
    Utf8,  // no mark, valid UTF-8 ("automatic")
    Windows1252,  // no mark, not valid UTF-8 ("automatic"), or code page 1252
    CodePage  // no mark, the chosen code page, through iconv
};

struct TDecodedText {
    QString Text;
    TTextEncoding Encoding = TTextEncoding::Utf8;
    int CodePage = 0;  // the code page of Encoding CodePage (and 1252 for Windows1252)
    bool InvalidCodePage = false;  // the chosen code page failed; the text is Windows-1252
};

// The text of a file's bytes. A byte-order mark (UTF-8, UTF-16 LE or BE) decides first and
// the bytes after it are decoded whole. Without a mark every zero byte is removed, then: CodePage > 0 decodes with that code page through iconv;
// CodePage 0 ("automatic") is strict UTF-8, else Windows-1252. A code page that is unknown or
// cannot decode the bytes gives Windows-1252 with InvalidCodePage set.
TDecodedText decodeText(QByteArrayView Bytes, int CodePage);

// Text as bytes in the encoding it was loaded with (the mark included); nothing when a
// character cannot be written in that code page.
std::optional<QByteArray> encodeText(const QString& Text, TTextEncoding Encoding, int CodePage);

// ---- Lines ----

// Where each line of Text starts. A line break is LF; a CR before it belongs to the break. A
// text ending with a break has an empty last line, so an empty text has one line.
QList<qsizetype> lineStarts(const QString& Text);

// The line (0-based) the viewer opens at, of LineCount lines (the empty line after a final
// break counted): Line - 1 when 0 < Line < the lines before that empty line, else the last.
int targetLine(int Line, int LineCount, bool EndsWithBreak);

// " Line: %u of %u" for the caret's line (0-based) of LineCount.
QString lineStatusText(int CaretLine, int LineCount);

// The viewer's file filter as the open dialog takes it. Callers give the suite's form, pairs
// of a description and its masks ("Log files|*.log|all|*.*"); the dialog wants
// "Log files (*.log);;all (*)". "*.*" means every file, as it did where the form comes from,
// so it becomes "*" (names without a dot included). A text without "|" is taken as it is.
QString fileDialogFilter(const QString& Filter);

// ---- Printing ----

// Characters after which a printed line may be broken.
bool isPrintBreakChar(QChar C);

// The printed pieces of Line in a usable Width, measured by TextWidth: a line whose width is
// less than Width stays whole. A longer one is cut after the break characters (blank, "\",
// "}", "/") as far as the pieces fit, else character by character, but never less than one
// character per piece; every piece after the first begins with "* ".
QStringList wrapPrintLine(
    const QString& Line, int Width, const std::function<int(const QString&)>& TextWidth);

// The printer settings without a printer: margins left 200, top 150, right 100, bottom 150
// (0.1 mm), "Courier New" 10 pt, no style, portrait.
void InitPrinterSettings(TPrinterSettings& Settings);

// The printer settings in Section of Ini; a missing key keeps the default, an orientation
// other than 0 or 1 is portrait.
void ReadPrinterSettings(
    const TMemIniFile& Ini, const QString& Section, TPrinterSettings& Settings);

// Remembers IniName as the file of the viewer's View section (also with an empty Section);
// with both names, the settings are read from that file (a missing one gives the defaults).
void LoadPrinterSettings(
    const QString& IniName, const QString& Section, TPrinterSettings& Settings);

// The file LoadPrinterSettings remembered.
QString ViewerIniName();

// The font style set as the byte the INI files keep: bold 1, italic 2, underline 4,
// strike-out 8.
int FontStyleToByte(TFontStyles Style);
TFontStyles FontStyleFromByte(int Value);
void ApplyFontStyle(QFont& Font, TFontStyles Style);
TFontStyles FontStyleOf(const QFont& Font);

// The viewer's window and font as section View keeps them.
struct TViewSettings {
    QRect Geometry;  // left, top, width, height
    QString FontName;
    int FontSize = 0;
    TFontStyles FontStyle;
};
// Section View of Ini; a missing key keeps the value of Current (the style: none).
TViewSettings ReadViewSettings(const TMemIniFile& Ini, const TViewSettings& Current);
void WriteViewSettings(TMemIniFile& Ini, const TViewSettings& Settings);

// Font sizes the font dialog may give the viewer.
int ClampViewerFontSize(int Size);

// ---- The viewer ----

enum TShowDlgBtn { sbOpen, sbErase, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage };
using TShowDlgButtons = TEnumSet<TShowDlgBtn>;
enum TShowDlgType { stModal, stModeless };

// A read-only view of one text: the caret and selection are offsets into Text(); lines are
// not wrapped. Holding the text as one string keeps large logs quick to show.
class TMemoView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TMemoView(QWidget* Parent = nullptr);

    void SetText(QString Text);
    const QString& Text() const { return FText; }
    void Clear() { SetText(QString()); }
    int LineCount() const { return int(FLines.size()); }
    QString Line(int Index) const;
    bool EndsWithBreak() const { return !FText.isEmpty() && FText.back() == QLatin1Char('\n'); }

    qsizetype CaretPos() const { return FCaret; }
    qsizetype SelStart() const { return qMin(FAnchor, FCaret); }
    qsizetype SelEnd() const { return qMax(FAnchor, FCaret); }
    bool HasSelection() const { return FAnchor != FCaret; }
    QString SelectedText() const { return FText.mid(SelStart(), SelEnd() - SelStart()); }
    int LineOf(qsizetype Pos) const;
    int CaretLine() const { return LineOf(FCaret); }
    int FirstVisibleLine() const;
    int VisibleLines() const;

    // Anchor at Anchor, caret at Caret (clamped to the text), without scrolling.
    void SetSelection(qsizetype Anchor, qsizetype Caret);
    void SetCaretToLine(int Line);
    void ScrollToCaret();
    void ScrollToLine(int Line);
    // Removes the selection from the text.
    void RemoveSelection();

    // Searches from the caret (forwards: from the selection's end; backwards: before its
    // start); a match is selected. Empty text or pattern finds nothing.
    bool Find(const QString& Pattern, bool Forward, bool MatchCase, bool WholeWord);

    void SetViewFont(const QFont& Font);

Q_SIGNALS:
    void CaretMoved();
    void DeleteKeyReleased();
    void EscapePressed();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void keyReleaseEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    int LineHeight() const;
    qsizetype LineEnd(int Line) const;  // before its break (and the CR before it)
    qsizetype PosAt(const QPoint& ViewportPoint) const;
    void MoveCaret(qsizetype Pos, bool KeepAnchor);
    void UpdateScrollBars();

    QString FText;
    QList<qsizetype> FLines;
    qsizetype FCaret = 0;
    qsizetype FAnchor = 0;
    int FLongestLine = 0;  // characters of the longest line, for the horizontal range
    bool FCaretShown = true;
};

// The small modeless find dialog of the viewer. Its controls are private; tests reach them by
// their object names.
class TMemoFindDialog : public QDialog {
    Q_OBJECT
public:
    explicit TMemoFindDialog(QWidget* Parent = nullptr);
    QString FindText() const;
    void SetFindText(const QString& Text);
    bool Down() const;
    void SetDown(bool Value);
    bool MatchCase() const;
    bool WholeWord() const;
    // Focuses the search text, selected, so that typing replaces it.
    void FocusFindText();

Q_SIGNALS:
    void Find();

private:
    QLineEdit* FEdit;
    QCheckBox* FCase;
    QCheckBox* FWord;
    QRadioButton* FUp;
    QRadioButton* FDown;
};

class TShowTextDialog : public QDialog {
    Q_OBJECT
public:
    explicit TShowTextDialog(QWidget* Parent = nullptr);
    ~TShowTextDialog() override;

    // Shows TextDatei modally (the result) or modeless (mrNone at once). A visible viewer
    // loads the file again and comes to the front. A missing file shows an error box.
    TModalResult Execute(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
        const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
        const QString& NextCap2, const QString& SrchText2, const QString& Filter,
        const std::optional<QPoint>& APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
        int CodePage);
    TModalResult Execute(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
        const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
        const QString& NextCap2, const QString& SrchText2, const QString& Filter,
        const std::optional<QPoint>& APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
        const TPrinterSettings& PrtSettings, int CodePage);

    void LoadViewSettings(const QString& AIniName);
    void ReloadText();

    // Prints the lines (the selected ones or all) on Printer, set up already.
    void PrintTo(QPrinter& Printer, bool SelectedOnly);

    // The viewer's controls are private; tests reach them by their object names (Memo,
    // OpenBtn, ... NextErrBtn, EndeBtn, Status0 and Status1). The find and code-page dialogs
    // are windows of their own.
    TMemoFindDialog* FindDialog() const { return FFindDialog; }
    QString StatusText(int Panel) const;
    QString TextName() const { return FTextName; }
    int CodePage() const { return FCodePage; }
    TTextEncoding Encoding() const { return FEncoding; }
    const TPrinterSettings& PrinterSettings() const { return FPrinterSettings; }
    TListSelectDialog* ListSelectDialog() const { return FListSelectDialog; }

    // The handlers, reachable for tests.
    void OpenBtnClick();
    void UpdateBtnClick();
    void FontBtnClick();
    void EncBtnClick();
    void PrintBtnClick();
    void DeleteBtnClick();
    void SearchBtnClick();
    void FindDialogFind();
    void PrevSectBtnClick();
    void NextSectBtnClick();
    void PrevErrBtnClick();
    void NextErrBtnClick();
    void EndeBtnClick();
    void SetCodePage(int ACodePage);
    void MemoChange();

public Q_SLOTS:
    // The close box and Escape answer mrCancel.
    void reject() override;

protected:
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void FormShow();
    void MemoKeyUp();
    void LoadFile(const QString& FileName);
    bool ReadFile(const QString& FileName);
    void FindNext(bool Reverse);
    bool PrintText(bool ShowDialog, bool SelectedOnly);
    int CodePageIndex(int ACodePage) const;
    bool SearchMemo(bool Scroll, const QString& SearchText, bool Reverse);
    void Navigate(const QString& Text, bool Next, bool Sections);
    void DeleteSelection();
    void SaveViewSettings();
    void SetStatus(int Panel, const QString& Text);
    QPoint ConfirmPoint() const;

    TMemoView* FMemo;
    QLabel* FStatus[2];
    QToolButton* FOpenBtn;
    QToolButton* FUpdateBtn;
    QToolButton* FFontBtn;
    QToolButton* FEncBtn;
    QToolButton* FPrintBtn;
    QToolButton* FDeleteBtn;
    QToolButton* FSearchBtn;
    QToolButton* FPrevSectBtn;
    QToolButton* FNextSectBtn;
    QToolButton* FPrevErrBtn;
    QToolButton* FNextErrBtn;
    QPushButton* FEndeBtn;
    TMemoFindDialog* FFindDialog;
    TListSelectDialog* FListSelectDialog;

    QString FTitle;
    QString FFilter;
    QString FIniName;
    QString FTextName;
    QString FSectText;
    QString FErrText;
    int FLPos = 1;
    int FLWidth;
    int FCodePage = 0;
    TTextEncoding FEncoding = TTextEncoding::Utf8;
    int FEncodingCodePage = 0;
    TShowDlgType FDlgType = stModal;
    bool FPosFromIni = false;
    bool FPrinting = false;
    struct CodePageEntry {
        QString Text;
        int CodePage;
    };
    QList<CodePageEntry> FCodePageList;
    TPrinterSettings FPrinterSettings;
};

// The viewer of the program: made on first use; a modal one is freed after its run (its View
// section written then), a modeless one lives on and is reloaded and raised by later calls.
// APos (0, -1) leaves the View section unread.
TModalResult ShowTextViewer(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
    const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
    const QString& NextCap2, const QString& SrchText2, const QString& Filter,
    const std::optional<QPoint>& APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
    const TPrinterSettings& PrtSettings, int CodePage = 0);
// A program's run log as the viewer shows it: sections start with SectionMark, errors with
// "  *** ", both with buttons to go to the previous and the next one; the open dialog offers
// log files.
struct TLogView {
    QString Title;
    QString File;
    QString SectionMark;
    std::optional<QPoint> Pos;
    TShowDlgType DlgType = stModeless;
    TShowDlgButtons Buttons {sbOpen, sbPrint, sbSearch, sbSection, sbError, sbCodepage};
    TPrinterSettings Printer;
};
TModalResult ShowLogViewer(const TLogView& Log);

// ShowTextViewer without navigation or filter, at the end (AtEnd) or the first line.
TModalResult ShowTextFile(const QString& Title, const QString& TextDatei,
    const std::optional<QPoint>& APos, TShowDlgType DlgType, TShowDlgButtons Buttons,
    const TPrinterSettings& PrtSettings, bool AtEnd, int CodePage = 0);

// The living viewer (modeless, or modal while it runs), or none.
TShowTextDialog* TextViewer();
// Frees the living viewer (as the program's end does), writing its View section.
void FreeTextViewer();
