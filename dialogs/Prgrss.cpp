/*
 * Works out the geometry of the progress controls and paints them. A timer tick, or enough Nudge
 * calls, moves the shared offset FProgressCurrent and asks for a repaint; the wrap or change of
 * direction is done while painting, where the current size is known. The position style ignores
 * that offset and takes its span from FPos, FMin and FMax. FilledSpan picks the arithmetic by
 * style and may change offset and direction, so it is more than a query.
 */
#include "dialogs/Prgrss.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace {

constexpr int PenWidth = 1;

}  // namespace

// ---- Arithmetic ----

int ProgressInset(int PenWidth, int Border, int Height)
{
    // With a height of 11 and a pen of 1, a border of 1 gives 2; a border of 8 gives 9, which
    // passes 5 and becomes 4, leaving 3 pixels of bar.
    const int inset = PenWidth + Border;
    return inset > Height / 2 ? Height / 2 - 1 : inset;
}

TBarSpan NormalBarSpan(qint64 Position, qint64 Min, qint64 Max, int Width, int Inset)
{
    const int room = Width - 2 * Inset;
    if (Max <= Min || room <= 0)
        return {Inset, Inset};
    // 128-bit: byte counts of many terabytes times a few thousand pixels pass 64 bits.
    const __int128 range = __int128(Max) - Min;
    const __int128 done = __int128(std::clamp(Position, Min, Max)) - Min;
    // Width 151 and inset 2 leave 147 pixels, so position 50 of 0 to 100 is 73.5 pixels: (14700 +
    // 100) / 200 = 74, and the span is 2 to 76.
    const __int128 filled = (2 * done * room + range) / (2 * range);  // nearest, halves up
    return {Inset, Inset + int(filled)};
}

TBarSpan ReverseBarSpan(int& Offset, bool& Forward, int Width, int BarWidth, int Inset)
{
    // Width 151 and block 50 turn at 99. Forwards with inset 2 the block starts at 2; after the
    // turn the offset counts from the right, so offset 0 puts it at 99 to 149.
    if (Offset >= Width - BarWidth - 2) {
        Offset = 0;
        Forward = !Forward;
    }
    const int left = Forward ? Inset + Offset : Width - BarWidth - Inset - Offset;
    return {left, left + BarWidth};
}

TBarSpan ContinuousBarSpan(int& Offset, int Width, int BarWidth, int Inset)
{
    // With width 151, block 50 and inset 2, offset 5 shows 2 to 5, offset 100 shows 50 to 100 and
    // offset 190 shows 140 to 149; at 196 it returns to 5.
    if (Offset >= Width + BarWidth - BarWidth / 10)
        Offset = BarWidth / 10;
    int left = Offset - BarWidth;
    if (left < 2)
        left = Inset;
    return {left, std::min(Offset, Width - Inset)};
}

int ResetOffset(TNewProgressBarStyle Style, int BarWidth)
{
    return Style == npsContinuous ? BarWidth / 10 : 0;
}

// ---- TCustomProgress ----

TCustomProgress::TCustomProgress(QWidget* Parent)
    : QWidget(Parent), FProgressTimer(new QTimer(this))
{
    resize(150, 14);
    FProgressTimer->setInterval(FProgressInterval);
    connect(FProgressTimer, &QTimer::timeout, this, [this] { Tick(); });
}

QSize TCustomProgress::sizeHint() const
{
    return {150, 14};
}

void TCustomProgress::SetProgressStatus(TProgressStatus Value)
{
    // An equal status returns early, so Start does not wake a timer that Pause halted in psOn;
    // Pause(false) does.
    if (Value == FProgressStatus)
        return;
    FProgressStatus = Value;
    if (Value == psOn)
        FProgressTimer->start();
    else
        FProgressTimer->stop();
    if (Value == psNudge)
        NudgeCounter = 0;
    update();
}

void TCustomProgress::Pause(bool Paused)
{
    if (Paused)
        FProgressTimer->stop();
    else
        FProgressTimer->start();
}

void TCustomProgress::Nudge()
{
    if (FProgressStatus != psNudge)
        return;
    if (++NudgeCounter > FProgressInterval) {
        Tick();
        NudgeCounter = 0;
    }
}

void TCustomProgress::Tick()
{
    FProgressCurrent += FIncr;
    if (OnIncrement)
        OnIncrement();
    update();
}

void TCustomProgress::SetInterval(int Value)
{
    if (Value == FProgressInterval)
        return;
    FProgressInterval = Value;
    // A QTimer interval of 0 fires whenever the event loop is idle, so the timer gets at least 1
    // ms; Nudge still counts with the value as given.
    FProgressTimer->setInterval(std::max(Value, 1));
    update();
}

void TCustomProgress::SetIncrement(int Value)
{
    if (Value == FIncr)
        return;
    FIncr = Value;
    update();
}

void TCustomProgress::SetProgressForeColor(const QColor& Value)
{
    FProgressForeColor = Value;
    update();
}

void TCustomProgress::SetProgressBackColor(const QColor& Value)
{
    FProgressBackColor = Value;
    update();
}

void TCustomProgress::paintEvent(QPaintEvent*)
{
    const int h = height();
    const int w = width();
    // At height 0 the stripe loop below would step by 0 and not end.
    if (h <= 0)
        return;
    // The pattern repeats after two heights: at height 14, offset 28 looks the same as 0. Without
    // the wrap the first stripe would drift away from the left edge.
    if (FProgressCurrent >= 2 * h)
        FProgressCurrent = 0;
    QPainter painter(this);
    painter.fillRect(rect(), FProgressBackColor);
    painter.setPen(Qt::NoPen);
    painter.setBrush(FProgressForeColor);
    for (int x = 0; x <= w + h; x += 2 * h) {
        const int xs = x + FProgressCurrent;
        const QPolygon stripe(
            {QPoint(xs - h, 1), QPoint(xs, 1), QPoint(xs - h, h - 1), QPoint(xs - 2 * h, h - 1)});
        painter.drawPolygon(stripe);
    }
}

// ---- TNewProgressBar ----

TNewProgressBar::TNewProgressBar(QWidget* Parent) : TCustomProgress(Parent)
{
    resize(151, 11);
    Reset();
}

QSize TNewProgressBar::sizeHint() const
{
    return {151, 11};
}

void TNewProgressBar::Reset()
{
    if (FStyle == npsNormal) {
        FPos = 0;
        SetProgressStatus(psOff);
    } else {
        FProgressCurrent = ResetOffset(FStyle, FBarWidth);
        FBarFwd = true;
        SetProgressStatus(psOn);
    }
    update();
}

void TNewProgressBar::SetBackColor(const QColor& Value)
{
    FBackColor = Value;
    update();
}

void TNewProgressBar::SetBarColor(const QColor& Value)
{
    FBarColor = Value;
    update();
}

namespace {

// Stores a changed value and repaints; an equal value costs nothing.
template<typename T> void Assign(QWidget* Control, T& Field, T Value)
{
    if (Field == Value)
        return;
    Field = Value;
    Control->update();
}

}  // namespace

void TNewProgressBar::SetBarWidth(int Value)
{
    Assign(this, FBarWidth, Value);
}
void TNewProgressBar::SetBorder(int Value)
{
    Assign(this, FBorder, Value);
}
void TNewProgressBar::SetFlat(bool Value)
{
    Assign(this, FFlat, Value);
}
void TNewProgressBar::SetTransparent(bool Value)
{
    Assign(this, FTrans, Value);
}
// Limits and position are stored as given and compared when drawn, so their order does not matter:
// with minimum 0, position 150 fills a bar of maximum 100, and raising the maximum to 300 then
// shows half.
void TNewProgressBar::SetMax(qint64 Value)
{
    Assign(this, FMax, Value);
}
void TNewProgressBar::SetMin(qint64 Value)
{
    Assign(this, FMin, Value);
}
void TNewProgressBar::SetPosition(qint64 Value)
{
    Assign(this, FPos, Value);
}

void TNewProgressBar::SetStyle(TNewProgressBarStyle Value)
{
    if (Value == FStyle)
        return;
    FStyle = Value;
    // Reset puts the position back to 0 in npsNormal, so set the style before the position.
    Reset();
}

TBarSpan TNewProgressBar::FilledSpan()
{
    const int inset = ProgressInset(PenWidth, FBorder, height());
    switch (FStyle) {
    case npsNormal:
        return NormalBarSpan(FPos, FMin, FMax, width(), inset);
    case npsReverse:
        return ReverseBarSpan(FProgressCurrent, FBarFwd, width(), FBarWidth, inset);
    case npsContinuous:
        return ContinuousBarSpan(FProgressCurrent, width(), FBarWidth, inset);
    }
    return {};
}

void TNewProgressBar::paintEvent(QPaintEvent*)
{
    const QPalette& pal = palette();
    const QColor back = FBackColor.isValid() ? FBackColor : pal.color(QPalette::Button);
    const QColor bar = FBarColor.isValid() ? FBarColor : pal.color(QPalette::Highlight);
    const int h = height();
    const int w = width();

    QPainter painter(this);
    painter.setPen(QPen(pal.color(QPalette::Mid), PenWidth));
    if (FTrans)
        painter.setBrush(Qt::NoBrush);
    else
        painter.setBrush(back);
    painter.drawRect(QRect(0, 0, w - 1, h - 1));
    if (!FFlat) {
        painter.setPen(QPen(pal.color(QPalette::Light), PenWidth));
        painter.drawLine(w - 1, 0, w - 1, h - 1);
        painter.drawLine(0, h - 1, w - 1, h - 1);
    }
    const int inset = ProgressInset(PenWidth, FBorder, h);
    // Asked once per paint, since the call can flip the bounce direction.
    const TBarSpan span = FilledSpan();
    if (!span.IsEmpty() && h - 2 * inset > 0)
        painter.fillRect(QRect(span.Left, inset, span.Width(), h - 2 * inset), bar);
}
