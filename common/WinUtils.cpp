/*
 * Places windows inside the work areas of the monitors, finds popup corners, measures and wraps
 * text, lists convertible code pages, and opens the manual and switches tooltips. Window placement
 * runs from a wished point through WorkAreaAt, which picks a monitor, to FitToWorkArea, which
 * corrects the position on that monitor, and ends in a move of the window. The corner functions
 * share one helper for a control's screen rectangle, and the line measuring functions share one
 * idea of where a line ends. Little state outlives a call: the application's stack of override
 * cursors, the hint property stored on widgets, and a single event filter that reads it.
 */
#include "common/WinUtils.h"

#include "common/ExtSysUtils.h"
#include "common/MessageService.h"
#include "common/SvUtils.h"
#include "platform/Iconv.h"
#include "platform/Translation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <limits>

// ---- Scaling ----

int ScaleForMonitor(int N, const QScreen* /*Monitor*/)
{
    return N;
}

int ScaleForForm(int N, const QWidget* /*Form*/)
{
    return N;
}

void ScaleGlyph(QWidget* /*Control*/, int /*OldDpi*/, int /*NewDpi*/) { }
void ScaleButtonGlyphs(QWidget* /*Parent*/, int /*OldDpi*/, int /*NewDpi*/) { }
void ScaleImageList(QObject* /*List*/, int /*OldDpi*/, int /*NewDpi*/) { }
void ScaleComboItemHeights(QWidget* /*Parent*/, int /*OldDpi*/, int /*NewDpi*/) { }

// ---- Placement ----

namespace {

// Squared distance from Point to the nearest point of Rect (0 inside).
qint64 distanceSquared(const QRect& rect, const QPoint& point)
{
    // The last pixel inside the rectangle, so a point on it has distance 0. With x = 0 and width
    // 1920, right is 1919 and a point at 1925 gives dx = 6. The 64-bit type keeps sums and
    // differences of int coordinates from overflowing.
    const qint64 right = qint64(rect.x()) + rect.width() - 1;
    const qint64 bottom = qint64(rect.y()) + rect.height() - 1;
    const qint64 dx = point.x() < rect.x() ? qint64(rect.x()) - point.x()
                                           : std::max<qint64>(0, point.x() - right);
    const qint64 dy = point.y() < rect.y() ? qint64(rect.y()) - point.y()
                                           : std::max<qint64>(0, point.y() - bottom);
    return dx * dx + dy * dy;
}

// The window's frame in screen coordinates, or a child's area.
QRect screenRectOf(const QWidget* control)
{
    // An empty rectangle at the origin: every corner function then answers (0, 0) for a null
    // control, plus the offset if it takes one.
    if (!control)
        return {};
    // A window's frame is already in screen coordinates and includes its title bar. A child's
    // geometry is relative to its parent, so its origin has to be mapped.
    if (control->isWindow())
        return control->frameGeometry();
    return {control->mapToGlobal(QPoint(0, 0)), control->size()};
}

}  // namespace

QRect WorkAreaAt(const QPoint& Point)
{
    if (QScreen* screen = QGuiApplication::screenAt(Point))
        return screen->availableGeometry();
    QScreen* nearest = nullptr;
    qint64 best = std::numeric_limits<qint64>::max();
    // Distances are measured to the full screen, not to its work area, so a panel at the edge does
    // not make a monitor seem farther away. On a tie the screen listed first wins.
    for (QScreen* screen : QGuiApplication::screens()) {
        const qint64 distance = distanceSquared(screen->geometry(), Point);
        if (distance < best) {
            best = distance;
            nearest = screen;
        }
    }
    return nearest ? nearest->availableGeometry() : QRect();
}

void FitToWorkArea(int& X, int& Y, int Height, int Width, const QRect& WorkArea)
{
    if (WorkArea.isEmpty())
        return;
    // Edges as the first pixel outside, so that a rectangle ending exactly there fits.
    const int left = WorkArea.x();
    const int top = WorkArea.y();
    const int right = WorkArea.x() + WorkArea.width();
    const int bottom = WorkArea.y() + WorkArea.height();
    // A rectangle that fits keeps its place; the margin applies only once it sticks out. On a work
    // area from 0 to 1920, X = 1800 with Width 300 would end at 2100, so X becomes 1920 - 300 - 20
    // = 1600, while a rectangle ending exactly at 1920 stays.
    if (qint64(X) + Width > right)
        X = right - Width - WorkAreaMarginRight;
    // Must follow the right-edge check, whose correction can push X past the left edge. On the
    // same area a Width of 1910 first gives X = -10 and then 20, so the start of the window stays
    // visible and its right end sticks out.
    if (X < left)
        X = left + WorkAreaMarginLeft;
    if (qint64(Y) + Height > bottom)
        Y = bottom - Height - WorkAreaMarginBottom;
    if (Y < top)
        Y = top + WorkAreaMarginTop;
}

void FitToWorkArea(int& X, int& Y, int Height, int Width)
{
    // The monitor is chosen by the top-left corner as passed in, before any correction, so a
    // window is kept on the monitor where it starts.
    FitToWorkArea(X, Y, Height, Width, WorkAreaAt(QPoint(X, Y)));
}

void FitFormToWorkArea(QWidget* Form)
{
    if (!Form)
        return;
    // For a window, move() positions the frame's corner, so frame coordinates go in and come out
    // without converting between frame and client area.
    const QRect frame = Form->frameGeometry();
    int x = frame.x();
    int y = frame.y();
    FitToWorkArea(x, y, frame.height(), frame.width());
    Form->move(x, y);
}

QPoint PlaceFormPoint(
    const QPoint& Point, const QSize& FrameSize, bool Above, const QRect& WorkArea)
{
    int x = Point.x();
    int y = Point.y();
    // A point at y = 500 and a height of 200 give a window from 300 to 500. If that top lies above
    // the work area, the fit below pushes the window down again and it may cover the point.
    if (Above)
        y -= FrameSize.height();
    FitToWorkArea(x, y, FrameSize.height(), FrameSize.width(), WorkArea);
    return {x, y};
}

void PlaceForm(QWidget* Form, const std::optional<QPoint>& Point, bool Above)
{
    if (!Form)
        return;
    const QSize frameSize = Form->frameGeometry().size();
    // Both spellings of "no position" take the centring branch. The comparison is exact, so a
    // point with only one coordinate at INT_MIN still counts as a position.
    if (!Point || *Point == DefaultDialogPos) {
        QRect centreOn;
        // The parent may be a control deep inside a window, hence window(). The active window is
        // used only if it is not Form itself, as a form centred on itself would not move.
        if (const QWidget* parent = Form->parentWidget())
            centreOn = parent->window()->frameGeometry();
        else if (const QWidget* active = QApplication::activeWindow(); active && active != Form)
            centreOn = active->frameGeometry();
        else if (const QScreen* primary = QGuiApplication::primaryScreen())
            centreOn = primary->availableGeometry();
        // With no window and no screen to centre on, the form stays where it is. Otherwise half
        // the spare width goes to each side: a parent at x = 100 of width 800 and a form of width
        // 400 give 300. A form larger than the parent overlaps it on both sides.
        if (centreOn.isValid())
            Form->move(centreOn.x() + (centreOn.width() - frameSize.width()) / 2,
                centreOn.y() + (centreOn.height() - frameSize.height()) / 2);
        return;
    }
    // The monitor is looked up at the corner where the window will start, which with Above can lie
    // on a monitor over the one holding Point. PlaceFormPoint still gets the original Point,
    // because it subtracts the height itself.
    QPoint start = *Point;
    if (Above)
        start.ry() -= frameSize.height();
    Form->move(PlaceFormPoint(*Point, frameSize, Above, WorkAreaAt(start)));
}

void PlaceFormOnScreen(QWidget* Form, const std::optional<QPoint>& Point)
{
    if (!Form)
        return;
    // A real position is handled as in PlaceForm, opening downwards from the point; only the
    // centring differs here.
    if (Point && *Point != DefaultDialogPos) {
        PlaceForm(Form, Point);
        return;
    }
    // Only the monitor is taken from the main form, not its frame, so the dialog lands mid-screen
    // wherever the main form stands on it.
    const QScreen* screen = nullptr;
    if (const QWidget* parent = Form->parentWidget())
        screen = parent->window()->screen();
    else if (const QWidget* active = QApplication::activeWindow(); active && active != Form)
        screen = active->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize frameSize = Form->frameGeometry().size();
    Form->move(area.x() + (area.width() - frameSize.width()) / 2,
        area.y() + (area.height() - frameSize.height()) / 2);
}

// ---- Popup points ----

QPoint GetCursorPoint()
{
    return QCursor::pos();
}

QPoint CursorPointOffset(const QPoint& Offset)
{
    return QCursor::pos() + Offset;
}

QPoint TopLeftPoint(const QWidget* Control)
{
    return screenRectOf(Control).topLeft();
}

QPoint TopLeftPointOffset(const QWidget* Control, const QPoint& Offset)
{
    return TopLeftPoint(Control) + Offset;
}

QPoint BottomLeftPoint(const QWidget* Control)
{
    // Adds the height instead of using QRect::bottom(), which is one pixel less. A control at y =
    // 100 of height 25 gives 125, the first row below it, so a popup opened there touches the
    // control without covering it.
    const QRect rect = screenRectOf(Control);
    return {rect.x(), rect.y() + rect.height()};
}

QPoint BottomLeftPointOffset(const QWidget* Control, const QPoint& Offset)
{
    return BottomLeftPoint(Control) + Offset;
}

QPoint BottomLeftPointXY(const QWidget* Control, int DX, int DY)
{
    return BottomLeftPoint(Control) + QPoint(DX, DY);
}

QPoint TopRightPoint(const QWidget* Control)
{
    // As with the bottom corners, the result is one past the last pixel: the first column to the
    // right of the control.
    const QRect rect = screenRectOf(Control);
    return {rect.x() + rect.width(), rect.y()};
}

QPoint TopRightPointOffset(const QWidget* Control, const QPoint& Offset)
{
    return TopRightPoint(Control) + Offset;
}

QPoint BottomRightPoint(const QWidget* Control)
{
    const QRect rect = screenRectOf(Control);
    return {rect.x() + rect.width(), rect.y() + rect.height()};
}

QPoint BottomRightPointOffset(const QWidget* Control, const QPoint& Offset)
{
    return BottomRightPoint(Control) + Offset;
}

// ---- Form helpers ----

void SetStaticTabStops(QWidget* Parent, bool Value)
{
    if (!Parent)
        return;
    // The search is recursive but leaves out Parent itself. Only controls that exist now are
    // reached, so controls added later need another call.
    const auto children = Parent->findChildren<QWidget*>();
    for (QWidget* child : children) {
        // Labels are handled first and apply to subclasses too, TElidedLabel among them. Switching
        // off sets NoFocus outright; an earlier policy is not remembered.
        if (qobject_cast<QLabel*>(child)) {
            child->setFocusPolicy(Value ? Qt::StrongFocus : Qt::NoFocus);
            continue;
        }
        // The three edit classes have no common read-only interface, so each is asked in turn.
        // Other controls leave this false and keep their focus policy, as do editable fields,
        // which is why the read-only state must be set before this call.
        bool readOnly = false;
        if (auto* edit = qobject_cast<QLineEdit*>(child))
            readOnly = edit->isReadOnly();
        else if (auto* text = qobject_cast<QTextEdit*>(child))
            readOnly = text->isReadOnly();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(child))
            readOnly = plain->isReadOnly();
        if (readOnly)
            child->setFocusPolicy(Value ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void NameControls(std::initializer_list<std::pair<QObject*, const char*>> Controls)
{
    // The objects must not be null, and the names are read as Latin-1.
    for (const auto& [Control, Name] : Controls)
        Control->setObjectName(QLatin1String(Name));
}

void ClickSpeedButton(QAbstractButton* Button)
{
    if (!Button)
        return;
    // click() would toggle a checked button that stands alone back up. Emitting the signal
    // directly leaves it down and still runs the handlers of clicked; pressed, released and
    // toggled do not fire on this path.
    if (Button->isCheckable() && Button->isChecked()) {
        // Already down: only the click is left to fire.
        Q_EMIT Button->clicked(true);
        return;
    }
    Button->click();  // checks a checkable button and fires clicked
}

void FitClientWidth(QWidget* Form, const QWidget* Button, int Margin)
{
    if (!Form || !Button)
        return;
    // Form must be an ancestor of Button, as mapTo requires; panels in between are accounted for.
    // A button at x = 300 of width 80 with Margin 12 makes the form 392 wide.
    const int right = Button->mapTo(Form, QPoint(0, 0)).x() + Button->width();
    Form->resize(right + Margin, Form->height());
}

WaitCursor::WaitCursor()
{
    // Qt keeps override cursors on a stack, so nested objects work: each destructor takes off one
    // entry and the cursor beneath it returns.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    QApplication::restoreOverrideCursor();
}

// ---- Text measuring ----

namespace {

// Splits at LF and drops a CR only directly before it; a CR elsewhere stays in the line. A final
// break yields an empty last line, so "a\r\nb\n" gives "a", "b" and "", the same three lines
// CountLines reports.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\n'))
            continue;
        // The i > start test also keeps the look-back from reading before the text when it begins
        // with LF.
        const qsizetype end = i > start && text.at(i - 1) == QLatin1Char('\r') ? i - 1 : i;
        lines << text.mid(start, end - start);
        start = i + 1;
    }
    lines << text.mid(start);
    return lines;
}

}  // namespace

int CountLines(const QString& Text)
{
    // A CR LF pair holds exactly one LF, so counting LFs covers both kinds of break. Empty text
    // counts as one line.
    return 1 + int(Text.count(QLatin1Char('\n')));
}

int TextWidthLines(const QString& Text, const QFontMetrics& Metrics)
{
    int widest = 0;
    for (const QString& line : splitLines(Text))
        widest = std::max(widest, Metrics.horizontalAdvance(line));
    return widest;
}

int FontTextWidthLines(const QString& Text, const QFont& Font)
{
    return TextWidthLines(Text, QFontMetrics(Font));
}

int FontTextWidth(const QString& Text, const QFont& Font)
{
    return QFontMetrics(Font).horizontalAdvance(Text);
}

int MaxStringsWidth(const QStringList& Strings, const QFont& Font)
{
    const QFontMetrics metrics(Font);  // once for the whole list
    int widest = 0;
    for (const QString& entry : Strings)
        widest = std::max(widest, metrics.horizontalAdvance(entry));
    return widest;
}

QSize TextExtentLines(const QString& Text, const QFont& Font)
{
    const QFontMetrics metrics(Font);
    // Both parts see the same number of lines, so an empty text is 0 wide but still one line high.
    return {TextWidthLines(Text, metrics), metrics.height() * CountLines(Text)};
}

namespace {

// The longest start of Line, in whole characters, that fits into MaxWidth; at least one, so
// that a glyph wider than the box still moves on.
qsizetype fittingLength(QStringView Line, const QFontMetrics& Metrics, int MaxWidth)
{
    // Binary search for the longest fitting prefix. Line must not be empty, since the answer
    // starts at 1; the caller passes only lines wider than a positive MaxWidth.
    qsizetype low = 1;
    qsizetype high = Line.size();
    while (low < high) {
        // Rounds up, otherwise low = middle would make no progress once two candidates remain. If
        // 5 of 8 characters fit, the tries are 5 (fits), 7 and 6 (too wide), which leaves 5.
        const qsizetype middle = (low + high + 1) / 2;
        if (Metrics.horizontalAdvance(Line.left(middle).toString()) <= MaxWidth)
            low = middle;
        else
            high = middle - 1;
    }
    // A surrogate pair stays whole.
    if (low < Line.size() && Line.at(low).isLowSurrogate() && low > 1)
        --low;
    return low;
}

}  // namespace

QString WrapTextLines(const QString& Text, const QFontMetrics& Metrics, int MaxWidth)
{
    if (MaxWidth <= 0)
        return Text;
    QString wrapped;
    wrapped.reserve(Text.size() + 16);
    qsizetype start = 0;
    while (start <= Text.size()) {
        qsizetype end = Text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = Text.size();
        // The CR of a CR LF is kept out of the measured line and put back with the break further
        // down. A CR at the very end of the text has no LF after it and stays part of the line.
        const bool crlf = end > start && end < Text.size() && Text.at(end - 1) == QLatin1Char('\r');
        QStringView line = QStringView(Text).mid(start, end - start - (crlf ? 1 : 0));
        // Every pass removes at least one character from line, as fittingLength answers 1 or more,
        // so the loop ends even when a single glyph is wider than MaxWidth.
        while (Metrics.horizontalAdvance(line.toString()) > MaxWidth) {
            const qsizetype fits = fittingLength(line, Metrics, MaxWidth);
            // Looks one character beyond what fits, because a blank there turns into the break and
            // needs no room. If 5 characters of "hello world" fit, the blank at index 5 is found
            // and the lines are "hello" and "world".
            const qsizetype blank = line.left(fits + 1).lastIndexOf(QLatin1Char(' '));
            // A blank at index 0 does not count: breaking there would only produce an empty line.
            if (blank > 0) {
                wrapped += line.left(blank);
                line = line.mid(blank + 1);
            } else {
                wrapped += line.left(fits);
                line = line.mid(fits);
            }
            wrapped += QLatin1Char('\n');
        }
        wrapped += line;
        // The last line has no break after it, so none may be appended.
        if (end >= Text.size())
            break;
        wrapped += crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
        start = end + 1;
    }
    return wrapped;
}

// ---- TElidedLabel ----

TElidedLabel::TElidedLabel(QWidget* Parent) : QLabel(Parent)
{
    // Without this QLabel guesses the format and could render a text that looks like markup
    // instead of showing it literally.
    setTextFormat(Qt::PlainText);
    // Ignored lets the layout give the label whatever width is left, regardless of the text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// QLabel::setText is not virtual, so this one merely hides it. A call through a QLabel pointer
// changes the text but leaves the old tooltip.
void TElidedLabel::setText(const QString& Text)
{
    QLabel::setText(Text);
    setToolTip(Text);
}

QSize TElidedLabel::minimumSizeHint() const
{
    // A width of 0 keeps a long text from holding the window open; the height is still QLabel's
    // own.
    return {0, QLabel::minimumSizeHint().height()};
}

QSize TElidedLabel::sizeHint() const
{
    return {0, QLabel::sizeHint().height()};
}

void TElidedLabel::paintEvent(QPaintEvent* /*Event*/)
{
    // Replaces QLabel's painting entirely. The text is shortened anew on every paint for the
    // current width, so a resize needs no stored state, and text() keeps returning the full
    // string.
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
    style()->drawItemText(
        &painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

void FitPathCombo(QComboBox* Combo)
{
    // Bases the size hint on the fixed count of 20 characters set next instead of on the entries;
    // the Expanding policy then takes up the width the layout has to spare. Combo must not be
    // null.
    Combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Combo->setMinimumContentsLength(20);
    Combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// ---- Code pages ----

namespace {

struct CodePage {
    unsigned number;
    const char* charset;  // the converter's name
    const char* name;  // shown to the user
};

// Windows code-page numbers with their converter names; only those the system's converter
// knows are offered.
constexpr CodePage codePages[] = {
    {437, "IBM437", "DOS United States"},
    {737, "CP737", "DOS Greek"},
    {775, "CP775", "DOS Baltic"},
    {850, "IBM850", "DOS Western European"},
    {852, "IBM852", "DOS Central European"},
    {855, "IBM855", "DOS Cyrillic"},
    {857, "IBM857", "DOS Turkish"},
    {860, "IBM860", "DOS Portuguese"},
    {861, "IBM861", "DOS Icelandic"},
    {862, "IBM862", "DOS Hebrew"},
    {863, "IBM863", "DOS French Canadian"},
    {864, "IBM864", "DOS Arabic"},
    {865, "IBM865", "DOS Nordic"},
    {866, "IBM866", "DOS Russian"},
    {869, "IBM869", "DOS Modern Greek"},
    {874, "CP874", "Thai (Windows)"},
    {932, "CP932", "Japanese (Shift-JIS)"},
    {936, "GBK", "Chinese Simplified (GBK)"},
    {949, "CP949", "Korean (Unified Hangul)"},
    {950, "CP950", "Chinese Traditional (Big5)"},
    {1200, "UTF-16LE", "Unicode (UTF-16 LE)"},
    {1201, "UTF-16BE", "Unicode (UTF-16 BE)"},
    {1250, "CP1250", "Central European (Windows)"},
    {1251, "CP1251", "Cyrillic (Windows)"},
    {1252, "CP1252", "Western European (Windows)"},
    {1253, "CP1253", "Greek (Windows)"},
    {1254, "CP1254", "Turkish (Windows)"},
    {1255, "CP1255", "Hebrew (Windows)"},
    {1256, "CP1256", "Arabic (Windows)"},
    {1257, "CP1257", "Baltic (Windows)"},
    {1258, "CP1258", "Vietnamese (Windows)"},
    {10000, "MACINTOSH", "Western European (Mac)"},
    {12000, "UTF-32LE", "Unicode (UTF-32 LE)"},
    {12001, "UTF-32BE", "Unicode (UTF-32 BE)"},
    {20127, "ASCII", "US-ASCII"},
    {20866, "KOI8-R", "Cyrillic (KOI8-R)"},
    {21866, "KOI8-U", "Cyrillic (KOI8-U)"},
    {28591, "ISO-8859-1", "Western European (ISO)"},
    {28592, "ISO-8859-2", "Central European (ISO)"},
    {28593, "ISO-8859-3", "Latin 3 (ISO)"},
    {28594, "ISO-8859-4", "Baltic (ISO)"},
    {28595, "ISO-8859-5", "Cyrillic (ISO)"},
    {28596, "ISO-8859-6", "Arabic (ISO)"},
    {28597, "ISO-8859-7", "Greek (ISO)"},
    {28598, "ISO-8859-8", "Hebrew (ISO)"},
    {28599, "ISO-8859-9", "Turkish (ISO)"},
    {28603, "ISO-8859-13", "Estonian (ISO)"},
    {28605, "ISO-8859-15", "Latin 9 (ISO)"},
    {50220, "ISO-2022-JP", "Japanese (JIS)"},
    {51932, "EUC-JP", "Japanese (EUC)"},
    {51936, "EUC-CN", "Chinese Simplified (EUC)"},
    {51949, "EUC-KR", "Korean (EUC)"},
    {54936, "GB18030", "Chinese Simplified (GB18030)"},
    {65000, "UTF-7", "Unicode (UTF-7)"},
    {65001, "UTF-8", "Unicode (UTF-8)"},
};

}  // namespace

bool GetCodePageList(QList<CodePageItem>& List, const QString& Extra)
{
    // Built in a local list and assigned at the end, which is what leaves the caller's List
    // untouched on failure.
    QList<CodePageItem> entries;
    for (const CodePage& page : codePages) {
        // The converter is asked on each call. An entry reads like "Western European (Windows) -
        // (1252)".
        if (platform::iconvKnows(page.charset))
            entries.append(
                {QStringLiteral("%1 - (%2)").arg(QLatin1String(page.name)).arg(page.number),
                    page.number});
    }
    // Tested before Extra is added, so that Extra alone never passes for a usable list.
    if (entries.isEmpty())
        return false;
    // The leading blank is what puts this entry first: it sorts before the letters the other
    // entries begin with.
    if (!Extra.isEmpty())
        entries.append({QLatin1Char(' ') + Extra, 0});
    std::stable_sort(
        entries.begin(), entries.end(), [](const CodePageItem& a, const CodePageItem& b) {
            return a.Text.compare(b.Text, Qt::CaseInsensitive) < 0;
        });
    List = entries;
    return true;
}

QString CodePageCharsetName(unsigned CodePage)
{
    // The table is searched without asking the converter, so a name can come back for a page that
    // GetCodePageList leaves out. Number 0, used by the Extra entry, is not in the table and gives
    // an empty string. The parameter hides the struct of the same name, hence auto.
    for (const auto& page : codePages) {
        if (page.number == CodePage)
            return QLatin1String(page.charset);
    }
    return {};
}

QRect FitRectToMonitor(const QScreen* Monitor, const QRect& Rect)
{
    if (!Monitor)
        return Rect;
    const QRect area = Monitor->availableGeometry();
    const int margin = ScaleForMonitor(50, Monitor);
    QRect result = Rect;
    // Edges as the first pixel outside, as the work area's own right and bottom are.
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();
    // On an area from 0 to 1920, a rectangle at x = 1700 of width 400 would end at 2100 and moves
    // to 1920 - 50 - 400 = 1470. moveLeft and moveTop keep the size, so nothing is shrunk to fit.
    if (qint64(result.x()) + result.width() > right)
        result.moveLeft(right - margin - result.width());
    // Unlike FitToWorkArea, a rectangle exactly on the edge moves too: x = 0 becomes 50. Running
    // after the right-edge check, this gives the left margin priority for a rectangle that is too
    // wide.
    if (result.x() <= area.x())
        result.moveLeft(area.x() + margin);
    if (qint64(result.y()) + result.height() > bottom)
        result.moveTop(bottom - margin - result.height());
    if (result.y() <= area.y())
        result.moveTop(area.y() + margin);
    return result;
}

QString EllipsisText(const QString& Text, const QFontMetrics& Metrics, int Width)
{
    static const QString dots = QStringLiteral("...");
    if (Text.size() <= 3)
        return Text;
    // The shortest result allowed, returned even when it is wider than Width, so the caller may
    // get a text that does not fit.
    const QString shortest = Text.left(3) + dots;
    if (Metrics.horizontalAdvance(shortest) > Width)
        return shortest;
    if (Metrics.horizontalAdvance(Text) <= Width)
        return Text;
    QString text = Text;
    // The full text is already known to be too wide, so one character goes before the first
    // measurement. If "docum..." is the longest that fits, "document.txt" loses seven characters.
    do {
        text.chop(1);
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);  // never half a character
    } while (text.size() > 3 && Metrics.horizontalAdvance(text + dots) > Width);
    return text + dots;
}

// ---- Help and tooltips of the forms ----

void ShowHelpTopic(const QString& Topic)
{
    const QString manual = GetHelpFileName();
    // Checks the manual's file rather than the topic, so a missing manual is reported here instead
    // of being handed to the browser.
    if (!QFileInfo(manual).isFile()) {
        MessageService().ShowMessage(
            mtError, Tr("Error"), Tr("Help is not available on this system!"), {mbOK}, mbOK);
        return;
    }
    if (QDesktopServices::openUrl(HelpTopicUrl(Topic)))
        return;
    MessageService().ShowMessage(mtError, Tr("Error"),
        TryFormat(Tr("No program was found to show the manual. It is the file\r\n%s"), {manual}),
        {mbOK}, mbOK);
}

namespace {

// The dynamic property through which SetShowHints passes its setting to ShowsHints; both must use
// the same name.
const char ShowHintProperty[] = "sorvaneShowHint";

// Swallows the tooltip request of a control whose hints are off; installed once.
class HintFilter : public QObject {
public:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // The filter sits on the application and sees the events of its objects, so the cheap type
        // test comes first. isWidgetType makes the cast valid, and returning true ends the event
        // before the control can show its tooltip.
        if (Event->type() == QEvent::ToolTip && Watched->isWidgetType()
            && !ShowsHints(static_cast<QWidget*>(Watched)))
            return true;
        return QObject::eventFilter(Watched, Event);
    }
};

}  // namespace

void SetShowHints(QWidget* Parent, bool Value)
{
    if (!Parent)
        return;
    // The application owns the filter and deletes it, whereupon the QPointer becomes null and a
    // later application object gets a new one. Without an application the values are still stored,
    // and a later call installs the filter.
    static QPointer<HintFilter> filter;
    if (!filter && qApp) {
        filter = new HintFilter;
        filter->setParent(qApp);
        qApp->installEventFilter(filter);
    }
    Parent->setProperty(ShowHintProperty, Value);
    // Existing children are written as well, because ShowsHints stops at the nearest value: one
    // left on a child by an earlier call would otherwise override the new setting.
    const auto children = Parent->findChildren<QWidget*>();
    for (QWidget* child : children)
        child->setProperty(ShowHintProperty, Value);
}

bool ShowsHints(const QWidget* Widget)
{
    // An unset property reads as an invalid QVariant, so the walk continues upwards. It also
    // passes from a dialog to its parent window, and a null Widget falls through to true.
    for (const QWidget* w = Widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(ShowHintProperty);
        if (value.isValid())
            return value.toBool();
    }
    return true;
}
