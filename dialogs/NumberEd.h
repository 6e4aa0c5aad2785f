#pragma once

// Numeric edits: a one-line edit holding a 64-bit integer shown in decimal, hexadecimal ("$"),
// octal ("%") or binary ("!"), optionally split into bytes ("_" between them, most
// significant first) and into digit groups; an edit limited to a range; and up/down buttons
// docked beside such an edit.
//
// Hexadecimal, octal, binary and byte texts show the value's bit pattern cut to Bits, and the
// edits store the value so cut: what Value returns is always what the text shows, and a text
// formatted from a value parses back to that same value.

#include "common/NumberUtils.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

// ---- The number texts, without a window ----

// How a value is shown.
struct TNumFormat {
    TNumMode NumMode = nmDecimal;
    int Bits = 32;  // 1..64; 0 means 32
    int Digits = 0;
    bool Prefix = true;
    bool Bytes = false;
    int GroupDigits = 0;
};

int NumModeRadix(TNumMode Mode);
// "$", "%", "!", or a null character for the decimal modes.
QChar NumModePrefix(TNumMode Mode);
// The mode a prefix character starts; any other character starts decimal.
TNumMode NumModeOfChar(QChar Ch);
// Digits of one byte in byte mode: 3, 2, 3, 8, 3.
int DigitsPerByte(TNumMode Mode);
// Bits as the edit uses it: 0 gives 32, above 64 gives 64.
int EffectiveBits(int Bits);

// The digit count of a value without bytes: Digits for decimal and wherever it is not 0,
// else the nearest integer, halves to even, to ln 2^min(Bits, 63) / ln radix + 0.5, computed
// exactly (for hexadecimal 12 bits give 3.5 + ... = 4, never 3 from a rounding error).
int NumDigitCount(TNumMode Mode, int Bits, int Digits);

// True when the text of Format shows a bit pattern (non-decimal mode, or bytes), so that the
// value is cut to Bits.
bool ShowsBitPattern(const TNumFormat& Format);
// The value as the text of Format shows it: cut to Bits where the text is a bit pattern.
qint64 NormalizeNumber(qint64 Value, const TNumFormat& Format);
// The text of Value.
QString FormatNumber(qint64 Value, const TNumFormat& Format);

// Reads Text: blanks around it dropped, a lone "+" or "-" is empty (0). With Prefix the first
// character picks the mode, else InputMode does. Parts between "_" are bytes: value * 256 +
// part, wrapping at 64 bits. A part that is no number in the mode (a bad digit, no digits, a
// decimal outside the 64-bit range) counts as 0 and sets ConvertError.
qint64 ParseNumber(const QString& Text, bool Prefix, TNumMode InputMode, bool* ConvertError);

// The mode used for a typed key: with Prefix, the first character of the text when the text
// (trimmed) is not empty and not wholly selected, else the key itself, picks the mode;
// without Prefix, Current stays.
TNumMode InputModeFor(
    const QString& Text, bool WhollySelected, QChar Key, bool Prefix, TNumMode Current);
// Keys of code 32 and below always; "$0-9A-Fa-f", "%0-7", "!01", or " +-0-9" by mode.
bool IsValidNumKey(QChar Key, TNumMode InputMode);

// In range when Min = Max or Min <= Value <= Max.
bool NumInRange(qint64 Value, qint64 Min, qint64 Max);
// Value clamped to Min..Max unless Min = Max.
qint64 ClampToRange(qint64 Value, qint64 Min, qint64 Max);
// "Range check error (0 .. 100)", "($0 .. $FF)", "(%0 .. %77)", "(!0 .. !11)".
QString RangeErrorText(qint64 Min, qint64 Max, TNumMode Mode);

// ---- The controls ----

// An edit that filters typed keys and can be stepped.
class TCustomNumEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TCustomNumEdit(QWidget* Parent = nullptr);

    Qt::Alignment Alignment() const { return alignment(); }
    void SetAlignment(Qt::Alignment Value) { setAlignment(Value); }

    // False swallows the typed key. The base accepts every key.
    virtual bool IsValidChar(QChar Key);
    // One step of Delta; the base does nothing.
    virtual void IncrementValue(qint64 Delta);

protected:
    void keyPressEvent(QKeyEvent* Event) override;
};

class TNumberEdit : public TCustomNumEdit {
    Q_OBJECT

public:
    explicit TNumberEdit(QWidget* Parent = nullptr);

    // The parsed text (and the stored value is updated from it).
    qint64 Value();
    // Stores Value (cut to Bits where the text is a bit pattern) and shows it.
    virtual void SetValue(qint64 Value);
    // The value last stored or parsed, without reading the text.
    qint64 StoredValue() const { return FValue; }
    // True when the last parse met a text that is no number.
    bool CheckError() const { return FConvertError; }

    int Bits() const { return FFormat.Bits; }
    void SetBits(int Value);
    int Digits() const { return FFormat.Digits; }
    void SetDigits(int Value);
    bool Prefix() const { return FFormat.Prefix; }
    void SetPrefix(bool Value);
    bool Bytes() const { return FFormat.Bytes; }
    void SetBytes(bool Value);
    int GroupDigits() const { return FFormat.GroupDigits; }
    void SetGroupDigits(int Value);
    TNumMode NumMode() const { return FFormat.NumMode; }
    void SetNumMode(TNumMode Value);
    const TNumFormat& Format() const { return FFormat; }

    bool IsValidChar(QChar Key) override;
    void IncrementValue(qint64 Delta) override;

protected:
    void keyReleaseEvent(QKeyEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    qint64 parseText();
    void reapply() { SetValue(FValue); }

    qint64 FValue = 0;
    bool FConvertError = false;
    TNumMode FInpNumMd = nmDecimal;
    TNumFormat FFormat;
};

// A number edit limited to MinValue..MaxValue (no limit when they are equal). Values set are
// clamped; a typed value out of range is reported in an error box (MessageService) when the
// edit is left, and the focus comes back to the edit when the box is closed.
class TRangeEdit : public TNumberEdit {
    Q_OBJECT

public:
    explicit TRangeEdit(QWidget* Parent = nullptr);

    void SetValue(qint64 Value) override;

    qint64 MinValue() const { return FMinValue; }
    void SetMinValue(qint64 Value);
    qint64 MaxValue() const { return FMaxValue; }
    void SetMaxValue(qint64 Value);
    bool RangeCheck() const { return FRangeCheck; }
    void SetRangeCheck(bool Value) { FRangeCheck = Value; }
    bool RangeError() const { return FRangeError; }

protected:
    void focusOutEvent(QFocusEvent* Event) override;

private:
    void reportRangeError();

    qint64 FMinValue = 0;
    qint64 FMaxValue = 100;
    bool FRangeError = false;
    bool FRangeCheck = true;
    bool FReporting = false;  // a report is pending or its box is open
};

enum TUDAlignButton { udLeft, udRight };

// Up and down buttons docked beside a numeric edit of the same parent. Plus, "=" (the
// unshifted plus key) and keypad plus step up; minus steps down.
class TNumUpDown : public QWidget {
    Q_OBJECT

public:
    explicit TNumUpDown(QWidget* Parent = nullptr);

    TCustomNumEdit* Associate() const { return static_cast<TCustomNumEdit*>(FAssociate.data()); }
    // Docks beside Edit. Refused (False, nothing changed) when another up/down of the same
    // parent serves Edit; an edit of another parent leaves the control without an edit.
    bool SetAssociate(TCustomNumEdit* Edit);
    int Increment() const { return FIncrement; }
    void SetIncrement(int Value) { FIncrement = Value; }
    TUDAlignButton AlignButton() const { return FAlignButton; }
    void SetAlignButton(TUDAlignButton Value);
    // Takes the focus on Tab and on clicks (off by default).
    void SetTabStop(bool Value);

    void StepUp();
    void StepDown();

    QRect UpRect() const;
    QRect DownRect() const;
    QSize sizeHint() const override { return QSize(16, 21); }

Q_SIGNALS:
    void OnUpClick();
    void OnDownClick();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void dock();

    // Held as a widget: the event filter still sees the edit while it is being destroyed,
    // when it is no longer a TCustomNumEdit, and must not be cast to one then.
    QPointer<QWidget> FAssociate;
    int FIncrement = 1;
    bool FUpDown = false;
    bool FDownDown = false;
    TUDAlignButton FAlignButton = udRight;
};
