// TMemoView: the viewer's text area. Only the lines on screen are laid out, so that opening
// a large log costs a decode and one pass for the line index.

#include "dialogs/ShowMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

namespace {

// Lines are laid out up to this many characters: a file without line breaks stays usable.
constexpr qsizetype MaxShownColumns = 32768;
// Painting shifts the text right by this much and PosAt takes it off again, so a click lands on
// the character that was drawn there.
constexpr int LeftMargin = 4;

// Decides word borders for both the whole-word search and the double click; line breaks and
// punctuation end a word.
bool isWordChar(QChar C)
{
    return C.isLetterOrNumber() || C == QLatin1Char('_');
}

}  // namespace

TMemoView::TMemoView(QWidget* Parent) : QAbstractScrollArea(Parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // An empty text still has one line, starting at 0. FLines must never be empty: PosAt and
    // paintEvent index it after clamping to LineCount() - 1.
    FLines = {0};
    // paintEvent works out the visible part from the scroll bar values, so a changed value needs a
    // repaint.
    connect(
        verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(),
        qOverload<>(&QWidget::update));
}

// Replaces the text and everything derived from it. The line index comes first, because the scroll
// ranges and the painting read it; the selection is dropped, since old offsets may lie beyond the
// new text.
void TMemoView::SetText(QString Text)
{
    FText = std::move(Text);
    FLines = lineStarts(FText);
    FLongestLine = 0;
    // Lengths are taken from one line start to the next and so include the line break: "ab\ncd"
    // has starts 0 and 3 and gives 3. The cap matches what is laid out and keeps the value within
    // an int.
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        const qsizetype end = i + 1 < FLines.size() ? FLines.at(i + 1) : FText.size();
        FLongestLine = int(
            qMin<qsizetype>(qMax<qsizetype>(FLongestLine, end - FLines.at(i)), MaxShownColumns));
    }
    FCaret = FAnchor = 0;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    UpdateScrollBars();
    viewport()->update();
    Q_EMIT CaretMoved();
}

// Returns the line without its break, or an empty string for an index out of range.
QString TMemoView::Line(int Index) const
{
    if (Index < 0 || Index >= LineCount())
        return {};
    return FText.mid(FLines.at(Index), LineEnd(Index) - FLines.at(Index));
}

// Offset just behind the last character of a line, without its break. For "ab\r\ncd" the second
// start is 4, so end begins at 3 and steps back over the \r to 2. Line must be a valid index.
qsizetype TMemoView::LineEnd(int Line) const
{
    qsizetype end = Line + 1 < FLines.size() ? FLines.at(Line + 1) - 1 : FText.size();
    // The first test keeps an empty line from looking into the line before it; the last one keeps
    // a \r that ends the text without a \n.
    if (end > FLines.at(Line) && FText.at(end - 1) == QLatin1Char('\r') && end < FText.size())
        --end;
    return end;
}

int TMemoView::LineOf(qsizetype Pos) const
{
    const auto it = std::upper_bound(FLines.begin(), FLines.end(), Pos);
    return int(it - FLines.begin()) - 1;
}

// Never below 1, because other methods divide by it.
int TMemoView::LineHeight() const
{
    return qMax(fontMetrics().lineSpacing(), 1);
}

// The vertical bar counts lines, not pixels, so its value is the index of the top line.
int TMemoView::FirstVisibleLine() const
{
    return verticalScrollBar()->value();
}

// Counts whole lines only, and at least one, so that paging moves even in a very low window.
int TMemoView::VisibleLines() const
{
    return qMax(viewport()->height() / LineHeight(), 1);
}

// Must run again whenever the text, the font or the viewport size changes. With 100 lines and 30
// visible the vertical range is 0 to 70, so the last page fills the view.
void TMemoView::UpdateScrollBars()
{
    const int visible = VisibleLines();
    verticalScrollBar()->setRange(0, qMax(LineCount() - visible, 0));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    // An estimate from the average character width, which spares measuring the text; ScrollToCaret
    // raises the maximum where a line turns out wider.
    const int width = FLongestLine * fontMetrics().averageCharWidth() + 2 * LeftMargin;
    horizontalScrollBar()->setRange(0, qMax(width - viewport()->width(), 0));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth() * 4);
}

// The font is set twice because the layouts and metrics use the view's own font, while the painter
// works on the viewport.
void TMemoView::SetViewFont(const QFont& Font)
{
    setFont(Font);
    viewport()->setFont(Font);
    UpdateScrollBars();
    viewport()->update();
}

// Clamps both ends separately, so they may come in either order. It does not scroll: a caller that
// wants the place on screen calls ScrollToCaret afterwards.
void TMemoView::SetSelection(qsizetype Anchor, qsizetype Caret)
{
    FAnchor = std::clamp<qsizetype>(Anchor, 0, FText.size());
    FCaret = std::clamp<qsizetype>(Caret, 0, FText.size());
    viewport()->update();
    Q_EMIT CaretMoved();
}

void TMemoView::SetCaretToLine(int Line)
{
    Line = std::clamp(Line, 0, LineCount() - 1);
    SetSelection(FLines.at(Line), FLines.at(Line));
}

// The scroll bar limits the value to its range, so a line on the last page does not reach the top.
void TMemoView::ScrollToLine(int Line)
{
    verticalScrollBar()->setValue(Line);
}

void TMemoView::ScrollToCaret()
{
    const int line = CaretLine();
    const int first = FirstVisibleLine();
    if (line < first)
        verticalScrollBar()->setValue(line);
    else if (line >= first + VisibleLines())
        verticalScrollBar()->setValue(line - VisibleLines() + 1);
    // Text beyond the layout limit is not drawn, so the caret is not followed further than that.
    const qsizetype column = qMin(FCaret - FLines.at(line), MaxShownColumns);
    const int x = fontMetrics().horizontalAdvance(FText.mid(FLines.at(line), column));
    QScrollBar* h = horizontalScrollBar();
    if (x < h->value())
        h->setValue(qMax(x - viewport()->width() / 4, 0));
    else if (x + LeftMargin * 2 > h->value() + viewport()->width()) {
        // The range is only an estimate; without raising it, setValue would stop short of the
        // caret.
        if (h->maximum() < x)
            h->setMaximum(x);
        // Puts the caret three quarters across: at x 1000 in a viewport 800 wide the value becomes
        // 400 and the caret shows at 600.
        h->setValue(x - viewport()->width() * 3 / 4);
    }
}

// Goes through SetText so that the line index is rebuilt. SetText also resets caret and scrolling,
// which is why both places are noted before and restored after. CaretMoved is emitted twice on the
// way.
void TMemoView::RemoveSelection()
{
    if (!HasSelection())
        return;
    const qsizetype start = SelStart();
    const int first = FirstVisibleLine();
    QString text = std::move(FText);
    text.remove(start, SelEnd() - start);
    SetText(std::move(text));
    verticalScrollBar()->setValue(first);
    SetSelection(start, start);
}

// Selects the next match and returns true, or leaves the selection alone and returns false. It
// stops at the end of the text and does not wrap round.
bool TMemoView::Find(const QString& Pattern, bool Forward, bool MatchCase, bool WholeWord)
{
    if (Pattern.isEmpty() || FText.isEmpty())
        return false;
    const Qt::CaseSensitivity cs = MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Starting outside the current selection lets a repeated search move on instead of finding the
    // same match again.
    qsizetype pos = Forward ? SelEnd() : SelStart() - 1;
    for (;;) {
        // A negative start would make lastIndexOf count from the end of the text, so a backward
        // search that has reached the beginning is ended here.
        if (Forward)
            pos = FText.indexOf(Pattern, pos, cs);
        else
            pos = pos < 0 ? -1 : FText.lastIndexOf(Pattern, pos, cs);
        if (pos < 0)
            return false;
        const qsizetype end = pos + Pattern.size();
        const bool wordStart = pos == 0 || !isWordChar(FText.at(pos - 1));
        const bool wordEnd = end >= FText.size() || !isWordChar(FText.at(end));
        if (!WholeWord || (wordStart && wordEnd)) {
            SetSelection(pos, end);
            return true;
        }
        // Moves on by one character after a rejected match. A whole-word search for "cat" in
        // "concat cat" rejects 3, goes on from 4 and accepts 7.
        pos = Forward ? pos + 1 : pos - 1;
    }
}

qsizetype TMemoView::PosAt(const QPoint& ViewportPoint) const
{
    // A point above the viewport gives an earlier line and one below the text gives the last, so
    // dragging past an edge still yields a valid position.
    const int line =
        std::clamp(FirstVisibleLine() + ViewportPoint.y() / LineHeight(), 0, LineCount() - 1);
    const qsizetype start = FLines.at(line);
    const qsizetype length = qMin(LineEnd(line) - start, MaxShownColumns);
    QTextLayout layout(FText.mid(start, length), font());
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    layout.endLayout();
    const int x = ViewportPoint.x() + horizontalScrollBar()->value() - LeftMargin;
    return start + (textLine.isValid() ? textLine.xToCursor(x) : 0);
}

// The path for moves by key and mouse: it clamps, so callers may pass -1 or size + 1, then shows
// the caret and scrolls to it. With KeepAnchor the selection stretches; without it the selection
// collapses.
void TMemoView::MoveCaret(qsizetype Pos, bool KeepAnchor)
{
    FCaret = std::clamp<qsizetype>(Pos, 0, FText.size());
    if (!KeepAnchor)
        FAnchor = FCaret;
    FCaretShown = true;
    ScrollToCaret();
    viewport()->update();
    Q_EMIT CaretMoved();
}

void TMemoView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.fillRect(viewport()->rect(), pal.brush(QPalette::Base));
    painter.setPen(pal.color(QPalette::Text));
    const int lh = LineHeight();
    const int first = FirstVisibleLine();
    // The additional row covers the line cut off at the bottom edge.
    const int last = qMin(first + viewport()->height() / lh + 1, LineCount() - 1);
    const int x0 = LeftMargin - horizontalScrollBar()->value();
    const qsizetype selStart = SelStart();
    const qsizetype selEnd = SelEnd();
    QTextCharFormat selected;
    selected.setBackground(
        pal.brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
    selected.setForeground(
        pal.brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    for (int line = first; line <= last; ++line) {
        const qsizetype start = FLines.at(line);
        const qsizetype length = qMin(LineEnd(line) - start, MaxShownColumns);
        QTextLayout layout(FText.mid(start, length), font());
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine textLine = layout.createLine();
        layout.endLayout();
        const QPointF origin(x0, (line - first) * lh);
        QList<QTextLayout::FormatRange> ranges;
        // The selection, its line break shown as a blank.
        const qsizetype lineEnd = start + length;
        // The part of the selection within this line; for a line outside it, to is not greater
        // than from and no range is added.
        const qsizetype from = qMax(selStart, start);
        const qsizetype to = qMin(selEnd, lineEnd);
        if (to > from)
            ranges.append({int(from - start), int(to - from), selected});
        layout.draw(&painter, origin, ranges);
        // The break counts as selected when the selection covers the line's end and goes on beyond
        // it. The last line has none.
        if (selEnd > lineEnd && selStart <= lineEnd && line + 1 < LineCount()) {
            const qreal x = textLine.isValid() ? textLine.naturalTextWidth() : 0;
            painter.fillRect(
                QRectF(origin.x() + x, origin.y(), fontMetrics().averageCharWidth(), lh),
                selected.background());
        }
        if (hasFocus() && FCaretShown && FCaret >= start && FCaret <= lineEnd) {
            painter.setPen(pal.color(QPalette::Text));
            layout.drawCursor(&painter, origin, int(FCaret - start), 2);
        }
    }
}

void TMemoView::resizeEvent(QResizeEvent* Event)
{
    QAbstractScrollArea::resizeEvent(Event);
    UpdateScrollBars();
}

void TMemoView::keyPressEvent(QKeyEvent* Event)
{
    const bool shift = Event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = Event->modifiers() & Qt::ControlModifier;
    const int line = CaretLine();
    // The column is taken from the caret at each key press, so moving through a shorter line
    // shortens it for the moves that follow.
    const qsizetype column = FCaret - FLines.at(line);
    auto toLine = [this, column](int Line) {
        Line = std::clamp(Line, 0, LineCount() - 1);
        return FLines.at(Line) + qMin(column, LineEnd(Line) - FLines.at(Line));
    };
    if (Event->matches(QKeySequence::Copy)) {
        if (HasSelection())
            QApplication::clipboard()->setText(SelectedText());
        return;
    }
    if (Event->matches(QKeySequence::SelectAll)) {
        // The anchor is set directly because MoveCaret keeps it when told to.
        FAnchor = 0;
        MoveCaret(FText.size(), true);
        return;
    }
    switch (Event->key()) {
    case Qt::Key_Left:
        MoveCaret(FCaret - 1, shift);
        return;
    case Qt::Key_Right:
        MoveCaret(FCaret + 1, shift);
        return;
    case Qt::Key_Up:
        MoveCaret(toLine(line - 1), shift);
        return;
    case Qt::Key_Down:
        MoveCaret(toLine(line + 1), shift);
        return;
    case Qt::Key_PageUp:
        // Scrolls a page first and moves the caret by the same amount, so it keeps its row on
        // screen where the range allows.
        verticalScrollBar()->setValue(FirstVisibleLine() - VisibleLines());
        MoveCaret(toLine(line - VisibleLines()), shift);
        return;
    case Qt::Key_PageDown:
        verticalScrollBar()->setValue(FirstVisibleLine() + VisibleLines());
        MoveCaret(toLine(line + VisibleLines()), shift);
        return;
    case Qt::Key_Home:
        MoveCaret(ctrl ? 0 : FLines.at(line), shift);
        return;
    case Qt::Key_End:
        MoveCaret(ctrl ? FText.size() : LineEnd(line), shift);
        return;
    default:
        Event->ignore();  // the window's keys (F3, Ctrl+F, Escape, F11)
    }
}

void TMemoView::keyReleaseEvent(QKeyEvent* Event)
{
    // A held key repeats its release events too; skipping those gives one signal for one real
    // release.
    if (Event->key() == Qt::Key_Delete && !Event->isAutoRepeat()) {
        Q_EMIT DeleteKeyReleased();
        return;
    }
    Event->ignore();
}

void TMemoView::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton)
        return;
    MoveCaret(PosAt(Event->position().toPoint()), Event->modifiers() & Qt::ShiftModifier);
}

// Dragging keeps the anchor set by the press and moves only the caret; MoveCaret scrolls when the
// pointer leaves the visible part.
void TMemoView::mouseMoveEvent(QMouseEvent* Event)
{
    if (Event->buttons() & Qt::LeftButton)
        MoveCaret(PosAt(Event->position().toPoint()), true);
}

// Widens the clicked position to both sides while word characters follow. In "a foo_1," a click
// inside the word selects 2 to 7; between two other characters the selection stays empty.
void TMemoView::mouseDoubleClickEvent(QMouseEvent* Event)
{
    qsizetype start = PosAt(Event->position().toPoint());
    qsizetype end = start;
    while (start > 0 && isWordChar(FText.at(start - 1)))
        --start;
    while (end < FText.size() && isWordChar(FText.at(end)))
        ++end;
    FAnchor = start;
    MoveCaret(end, true);
}

// Selection colours and the caret depend on the focus, so the viewport is redrawn here and in
// focusOutEvent.
void TMemoView::focusInEvent(QFocusEvent* Event)
{
    QAbstractScrollArea::focusInEvent(Event);
    viewport()->update();
}

void TMemoView::focusOutEvent(QFocusEvent* Event)
{
    QAbstractScrollArea::focusOutEvent(Event);
    viewport()->update();
}
