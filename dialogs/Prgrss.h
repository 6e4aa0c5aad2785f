#pragma once

// Progress controls: a timer-driven control that paints moving stripes, and a bar with a
// position style and two activity styles (a block bouncing left and right, a block running
// from left to right).
//
// The arithmetic of every style is a plain function below, so that tests check it without
// painting; the controls only keep the state and draw what those functions answer.

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>

enum TProgressStatus { psOn, psOff, psNudge };
enum TNewProgressBarStyle { npsNormal, npsReverse, npsContinuous };

// A horizontal run of pixels [Left, Right); empty when Right <= Left.
struct TBarSpan {
    int Left = 0;
    int Right = 0;
    bool IsEmpty() const { return Right <= Left; }
    int Width() const { return IsEmpty() ? 0 : Right - Left; }
    friend bool operator==(const TBarSpan&, const TBarSpan&) = default;
};

// The distance of the filled part from the frame: PenWidth + Border, but at most
// Height / 2 - 1 once it would pass Height / 2.
int ProgressInset(int PenWidth, int Border, int Height);

// The filled part of the position style: from Inset, (Position - Min) x (Width - 2 Inset) /
// (Max - Min) pixels, rounded to the nearest pixel (halves away from zero). Position is held
// inside Min .. Max; with Max <= Min nothing is filled. Byte counts fit: no step overflows.
TBarSpan NormalBarSpan(qint64 Position, qint64 Min, qint64 Max, int Width, int Inset);

// The bouncing block: once Offset reaches Width - BarWidth - 2 it restarts at 0 and the
// direction flips (both updated here); the block of BarWidth starts at Inset + Offset going
// forwards, or at Width - BarWidth - Inset - Offset going backwards.
TBarSpan ReverseBarSpan(int& Offset, bool& Forward, int Width, int BarWidth, int Inset);

// The running block: once Offset reaches Width + BarWidth - BarWidth / 10 it restarts at
// BarWidth / 10 (updated here); the block runs from Offset - BarWidth (Inset when that is
// below 2) to min(Offset, Width - Inset).
TBarSpan ContinuousBarSpan(int& Offset, int Width, int BarWidth, int Inset);

// The offset each style starts from after Reset.
int ResetOffset(TNewProgressBarStyle Style, int BarWidth);

class TCustomProgress : public QWidget {
    Q_OBJECT
public:
    explicit TCustomProgress(QWidget* Parent = nullptr);

    void Start() { SetProgressStatus(psOn); }
    void Stop() { SetProgressStatus(psOff); }
    // Halts or resumes the timer; the status stays as it is.
    void Pause(bool Paused);
    // One tick every Interval + 1 calls, and only in psNudge: for callers that move the
    // animation from their own loop.
    void Nudge();

    TProgressStatus ProgressStatus() const { return FProgressStatus; }
    void SetProgressStatus(TProgressStatus Value);

    int Interval() const { return FProgressInterval; }
    void SetInterval(int Value);
    int Increment() const { return FIncr; }
    void SetIncrement(int Value);
    int Current() const { return FProgressCurrent; }
    bool TimerActive() const { return FProgressTimer->isActive(); }

    QColor ProgressForeColor() const { return FProgressForeColor; }
    void SetProgressForeColor(const QColor& Value);
    QColor ProgressBackColor() const { return FProgressBackColor; }
    void SetProgressBackColor(const QColor& Value);

    std::function<void()> OnIncrement;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    // One animation step: the offset moves by Increment, OnIncrement runs, the control repaints.
    void Tick();

    TProgressStatus FProgressStatus = psOff;
    QTimer* FProgressTimer;
    QColor FProgressForeColor {0, 0, 255};
    QColor FProgressBackColor {255, 0, 0};
    int FProgressInterval = 10;
    int FProgressCurrent = 0;
    int FIncr = 2;
    int NudgeCounter = 0;
};

class TNewProgressBar : public TCustomProgress {
    Q_OBJECT
public:
    explicit TNewProgressBar(QWidget* Parent = nullptr);

    // Position style: position 0 and the timer stopped; activity styles: the timer runs
    // from the style's start offset.
    void Reset();

    // Invalid colours follow the palette (window background, and the default bar colour).
    QColor BackColor() const { return FBackColor; }
    void SetBackColor(const QColor& Value);
    QColor BarColor() const { return FBarColor; }
    void SetBarColor(const QColor& Value);
    int BarWidth() const { return FBarWidth; }
    void SetBarWidth(int Value);
    int Border() const { return FBorder; }
    void SetBorder(int Value);
    bool Flat() const { return FFlat; }
    void SetFlat(bool Value);
    bool Transparent() const { return FTrans; }
    void SetTransparent(bool Value);
    qint64 Max() const { return FMax; }
    void SetMax(qint64 Value);
    qint64 Min() const { return FMin; }
    void SetMin(qint64 Value);
    qint64 Position() const { return FPos; }
    void SetPosition(qint64 Value);
    TNewProgressBarStyle Style() const { return FStyle; }
    void SetStyle(TNewProgressBarStyle Value);

    // The filled run the next paint draws (it advances the activity styles' bounce and wrap,
    // as painting does).
    TBarSpan FilledSpan();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QColor FBackColor;
    QColor FBarColor {0, 112, 160};
    int FBarWidth = 50;
    int FBorder = 1;
    qint64 FPos = 0;
    qint64 FMin = 0;
    qint64 FMax = 100;
    bool FBarFwd = true;
    bool FFlat = true;
    bool FTrans = true;
    TNewProgressBarStyle FStyle = npsNormal;
};
