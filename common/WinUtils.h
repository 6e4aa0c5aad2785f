#pragma once

// Placing and measuring the suite's windows: forms opened at a screen point and kept inside
// the work area of the monitor they land on, popup points beside the control that calls
// them, text widths, the code pages the system can convert, and the forms' help and tooltips.
//
// Qt works in device-independent (logical) pixels and scales for each monitor itself. The
// suite's design sizes are logical pixels, so the scaling routines below answer their
// argument unchanged: scaling again would enlarge everything twice on a dense monitor.
// Icons come as QIcon (SVG or @2x images), so glyphs and image lists need no stretching.

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <climits>
#include <initializer_list>
#include <optional>
#include <utility>

class QAbstractButton;
class QComboBox;
class QObject;
class QScreen;
class QWidget;

// ---- Scaling (identity on logical pixels) ----

// N as a logical size for Monitor: N itself, Qt scales for the monitor.
int ScaleForMonitor(int N, const QScreen* Monitor);
// N as a logical size for the monitor Form is on: N itself.
int ScaleForForm(int N, const QWidget* Form);
// Nothing to do: icons are drawn from QIcon at the monitor's density.
void ScaleGlyph(QWidget* Control, int OldDpi, int NewDpi);
void ScaleButtonGlyphs(QWidget* Parent, int OldDpi, int NewDpi);
// Nothing to do: an icon list keeps its entries and indices at every density.
void ScaleImageList(QObject* List, int OldDpi, int NewDpi);
// Nothing to do: item heights of lists and combo boxes are logical sizes.
void ScaleComboItemHeights(QWidget* Parent, int OldDpi, int NewDpi);

// ---- Placement ----

// The distances kept from the work area's edges (logical pixels).
constexpr int WorkAreaMarginRight = 20;
constexpr int WorkAreaMarginLeft = 20;
constexpr int WorkAreaMarginBottom = 30;
constexpr int WorkAreaMarginTop = 20;

// The position that means "no position given": PlaceForm centres the form on the main form.
// Every other point, negative coordinates included, is a real position: monitors left of or
// above the primary one have negative coordinates.
inline constexpr QPoint DefaultDialogPos {INT_MIN, INT_MIN};

// The work area (screen without panels) of the monitor at Point, or of the nearest monitor
// when the point is on none. An empty rectangle when there is no screen.
QRect WorkAreaAt(const QPoint& Point);

// Moves the rectangle at (X, Y) of Height and Width (height first!) inside WorkArea. The
// checks run in this order: right edge, left edge, bottom edge, top edge, so on a work area
// too small for the rectangle the left and top margins win. An empty work area changes
// nothing.
void FitToWorkArea(int& X, int& Y, int Height, int Width, const QRect& WorkArea);
// The same inside the work area of the monitor nearest to (X, Y).
void FitToWorkArea(int& X, int& Y, int Height, int Width);

// Moves the window Form inside the work area of its monitor.
void FitFormToWorkArea(QWidget* Form);

// Where PlaceForm puts a window of FrameSize asked for at Point inside WorkArea: with Above
// the window ends at Point (it opens above it).
QPoint PlaceFormPoint(
    const QPoint& Point, const QSize& FrameSize, bool Above, const QRect& WorkArea);

// Places the window Form before it is shown. No position (an empty optional or exactly
// DefaultDialogPos) centres it on the main form (its parent's window, else the active
// window, else the primary work area); any other point is used as PlaceFormPoint says, in
// the work area of the monitor at that point.
// On Wayland the compositor places top-level windows itself and ignores the position.
void PlaceForm(QWidget* Form, const std::optional<QPoint>& Point, bool Above = false);

// PlaceForm for the dialogs that open in the middle of the screen when no position is given:
// centred on the work area of the monitor of the main form (the parent's window, else the
// active window), else of the primary monitor.
void PlaceFormOnScreen(QWidget* Form, const std::optional<QPoint>& Point);

// ---- Popup points: a corner of a control in screen coordinates, plus an offset ----
// For a window the corners of its frame are taken; for a child control those of its area.

QPoint GetCursorPoint();
QPoint CursorPointOffset(const QPoint& Offset);
QPoint TopLeftPoint(const QWidget* Control);
QPoint TopLeftPointOffset(const QWidget* Control, const QPoint& Offset);
QPoint BottomLeftPoint(const QWidget* Control);
QPoint BottomLeftPointOffset(const QWidget* Control, const QPoint& Offset);
QPoint BottomLeftPointXY(const QWidget* Control, int DX, int DY);
QPoint TopRightPoint(const QWidget* Control);
QPoint TopRightPointOffset(const QWidget* Control, const QPoint& Offset);
QPoint BottomRightPoint(const QWidget* Control);
QPoint BottomRightPointOffset(const QWidget* Control, const QPoint& Offset);

// ---- Form helpers ----

// Lets the keyboard reach (Value true) every label and read-only text field among Parent's
// children, recursively, so that screen-reader users can read them; False gives them their
// usual focus rules back (labels none, fields by click).
void SetStaticTabStops(QWidget* Parent, bool Value);

// Gives each control its name as object name: forms keep their controls private, and tests
// find them by these names.
void NameControls(std::initializer_list<std::pair<QObject*, const char*>> Controls);

// Presses Button (checked, when it can be) and fires its click.
void ClickSpeedButton(QAbstractButton* Button);

// Makes Form's width end Margin pixels right of Button.
void FitClientWidth(QWidget* Form, const QWidget* Button, int Margin);

// The hourglass for the lifetime of the object.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// ---- Text measuring ----
// Line breaks are CR LF; a lone LF counts as one too, as texts of Linux origin use it.

// 1 + the number of line breaks.
int CountLines(const QString& Text);
// The width of the widest line, every line included.
int TextWidthLines(const QString& Text, const QFontMetrics& Metrics);
int FontTextWidthLines(const QString& Text, const QFont& Font);
// The width of Text as one line.
int FontTextWidth(const QString& Text, const QFont& Font);
// The width of the widest entry.
int MaxStringsWidth(const QStringList& Strings, const QFont& Font);
// Width as FontTextWidthLines; height = line height of the font x CountLines.
QSize TextExtentLines(const QString& Text, const QFont& Font);
// Text with every line wider than MaxWidth broken into lines that fit: at the last blank that
// fits (the blank becomes the break), else, for a long path or word, after the last character
// that fits. The breaks added are lone LFs; nothing else of Text changes. MaxWidth <= 0 keeps
// Text as it is.
QString WrapTextLines(const QString& Text, const QFontMetrics& Metrics, int MaxWidth);

// A one-line label for a text of any length, a path most of all: it shows what fits, with
// "…" in the middle, and the whole text as its tooltip, so that a long path never widens
// the window it is in.
class TElidedLabel : public QLabel {
public:
    explicit TElidedLabel(QWidget* Parent = nullptr);
    // The whole text; text() keeps it too.
    void setText(const QString& Text);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
};

// An editable combo box that holds paths: its width follows the layout, not its longest
// path, so a window's minimum width does not grow with the folders in its history.
void FitPathCombo(QComboBox* Combo);

// ---- Code pages ----

struct CodePageItem {
    QString Text;  // "name - (number)", or " " + Extra
    unsigned CodePage = 0;  // 0 for the Extra entry
};

// The code pages (Windows numbers) the system can convert, each as "name - (number)",
// sorted; with a non-empty Extra, the entry " " + Extra (code page 0) comes first. False
// and List untouched when the system can convert none of them.
bool GetCodePageList(QList<CodePageItem>& List, const QString& Extra);

// The converter's name of a code page ("CP1252"), empty for an unknown number.
QString CodePageCharsetName(unsigned CodePage);

// The rectangle moved into the work area of Monitor: a right edge beyond the work area
// places it to end a margin before the area's right edge; a left edge then at or left of
// the area's left edge places it to start a margin after it; the same for bottom and top.
// The margin is 50, scaled for the monitor. No monitor changes nothing.
QRect FitRectToMonitor(const QScreen* Monitor, const QRect& Rect);

// Text shortened to Width pixels in Metrics' font: texts of 3 characters or fewer stay;
// when the first 3 characters and "..." do not fit, that is the result; otherwise a text
// wider than Width loses characters at its end until it fits with "..." appended.
QString EllipsisText(const QString& Text, const QFontMetrics& Metrics, int Width);

// ---- Help and tooltips of the forms ----

// Opens HelpTopicUrl(Topic) in the desktop's browser. An error box when the page is missing,
// or, when no program could open it, one that says where the manual is.
void ShowHelpTopic(const QString& Topic);

// Tooltips on or off for Parent and every control below it (the program's ShowToolTips
// setting). A control added later follows the nearest parent that was set.
void SetShowHints(QWidget* Parent, bool Value);
// Whether Widget shows its tooltip: the value SetShowHints gave it or its nearest parent;
// true when none was set.
bool ShowsHints(const QWidget* Widget);
