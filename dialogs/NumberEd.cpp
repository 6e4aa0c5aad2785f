/*
 * Converts 64-bit numbers to and from text in several radices and builds line edits and an up-down
 * control on top. Formatting cuts bit patterns to their width and writes the number whole or byte
 * by byte with "_" between; parsing accepts both shapes and reports bad parts through a flag. The
 * edits keep the last number read in FValue beside the shown text, refresh it when a key is
 * released and rewrite the text in the set format when focus leaves. The range edit adds limits to
 * this, and the up-down control steps the edit associated with it.
 */
#include "dialogs/NumberEd.h"

#include "common/MessageService.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

namespace {

// The low bits set: 8 gives 0xFF, and 0 gives the 32-bit mask through EffectiveBits. A shift by 64
// is undefined for a 64-bit type, so the full width is handled apart.
quint64 bitMask(int Bits)
{
    const int b = EffectiveBits(Bits);
    return b >= 64 ? ~quint64(0) : (quint64(1) << b) - 1;
}

// Upper-case digits of Value in Radix, zero-filled to Digits, grouped from the right.
QString radixText(quint64 Value, int Radix, int Digits, int Group)
{
    const QString digits =
        PadLeftChar(QString::number(Value, Radix).toUpper(), QLatin1Char('0'), Digits);
    return InsertGroupChars(digits, Group, QLatin1Char(' '));
}

// Takes the number twice because the radix modes print the unsigned pattern, while the decimal
// modes need the sign. The prefix is added after padding and grouping, so it does not count as a
// digit.
QString formatPiece(quint64 Pattern, qint64 Value, int Digits, const TNumFormat& F)
{
    switch (F.NumMode) {
    case nmHex:
    case nmOctal:
    case nmBin: {
        const QString text = radixText(Pattern, NumModeRadix(F.NumMode), Digits, F.GroupDigits);
        return F.Prefix ? NumModePrefix(F.NumMode) + text : text;
    }
    case nmZeroDec:
        return DecGrouped(Digits, F.GroupDigits, true, Value);
    case nmDecimal:
        break;
    }
    return DecGrouped(Digits, F.GroupDigits, false, Value);
}

int digitValue(QChar Ch)
{
    const char16_t c = Ch.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    // Above every radix used here, so accumulate rejects it. Letters beyond the radix fail the
    // same way: G is 16 and is no hex digit.
    return 99;
}

// Digits of Radix into Value; False for no digits, a bad digit or more than 64 bits.
bool accumulate(QStringView Digits, int Radix, quint64& Value)
{
    Value = 0;
    if (Digits.isEmpty())
        return false;
    for (QChar ch : Digits) {
        const int d = digitValue(ch);
        if (d >= Radix)
            return false;
        // Asks beforehand whether Value * Radix + d would pass 64 bits, since the unsigned result
        // would wrap unnoticed. In hex with digit F the bound is 2^60 - 1, so fifteen F digits
        // take a sixteenth but no seventeenth.
        if (Value > (~quint64(0) - quint64(d)) / quint64(Radix))
            return false;
        Value = Value * quint64(Radix) + quint64(d);
    }
    return true;
}

// One part between "_", blanks already removed. The result is a bit pattern: decimal parts
// are checked against the signed 64-bit range, the others against 64 bits.
bool parsePart(QStringView Part, TNumMode Mode, quint64& Value)
{
    Value = 0;
    bool negative = false;
    if (Mode == nmDecimal || Mode == nmZeroDec) {
        if (Part.startsWith(u'-') || Part.startsWith(u'+')) {
            negative = Part.front() == u'-';
            Part = Part.mid(1);
        }
        quint64 magnitude = 0;
        if (!accumulate(Part, 10, magnitude))
            return false;
        // The negative side reaches one further: 9223372036854775808 is accepted with a minus and
        // refused without.
        const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
        if (magnitude > limit)
            return false;
        // Subtracting from unsigned 0 gives the two's complement pattern without signed overflow,
        // even for 2^63.
        Value = negative ? quint64(0) - magnitude : magnitude;
        return true;
    }
    if (Part.startsWith(u'-')) {
        negative = true;
        Part = Part.mid(1);
    }
    // The prefix is optional here; the mode has already been chosen by the caller.
    if (Part.startsWith(NumModePrefix(Mode)))
        Part = Part.mid(1);
    quint64 pattern = 0;
    if (!accumulate(Part, NumModeRadix(Mode), pattern))
        return false;
    // A minus negates in 64 bits, so "-1" in hex mode becomes a pattern with all 64 bits set.
    Value = negative ? quint64(0) - pattern : pattern;
    return true;
}

}  // namespace

int NumModeRadix(TNumMode Mode)
{
    switch (Mode) {
    case nmHex:
        return 16;
    case nmOctal:
        return 8;
    case nmBin:
        return 2;
    case nmDecimal:
    case nmZeroDec:
        break;
    }
    return 10;
}

// The decimal modes have no prefix and give a null character.
QChar NumModePrefix(TNumMode Mode)
{
    switch (Mode) {
    case nmHex:
        return QLatin1Char('$');
    case nmOctal:
        return QLatin1Char('%');
    case nmBin:
        return QLatin1Char('!');
    case nmDecimal:
    case nmZeroDec:
        break;
    }
    return QChar();
}

// Inverse of NumModePrefix. A character that is no prefix means decimal, so nmZeroDec is not among
// the results.
TNumMode NumModeOfChar(QChar Ch)
{
    if (Ch == QLatin1Char('$'))
        return nmHex;
    if (Ch == QLatin1Char('%'))
        return nmOctal;
    if (Ch == QLatin1Char('!'))
        return nmBin;
    return nmDecimal;
}

// Digits that hold 255 in the mode: FF, 11111111, and three for both octal (377) and decimal.
int DigitsPerByte(TNumMode Mode)
{
    switch (Mode) {
    case nmHex:
        return 2;
    case nmBin:
        return 8;
    case nmOctal:
    case nmDecimal:
    case nmZeroDec:
        break;
    }
    return 3;
}

// Zero or less stands for the default of 32 bits, and widths above 64 are cut to 64.
int EffectiveBits(int Bits)
{
    if (Bits <= 0)
        return 32;
    return Bits > 64 ? 64 : Bits;
}

// Digits other than 0 is taken as given, and plain decimal returns it even when it is 0. The
// remaining modes derive a count from the bit width.
int NumDigitCount(TNumMode Mode, int Bits, int Digits)
{
    if (Mode == nmDecimal || Digits != 0)
        return Digits;
    // Capped at 63 so that the shift for radix 10 stays inside 64 bits. For 32 bits that branch
    // counts the digits of 4294967296, which are 10.
    const int b = EffectiveBits(Bits) > 63 ? 63 : EffectiveBits(Bits);
    const int radix = NumModeRadix(Mode);
    if (radix == 10) {
        // b * log10(2) is never an integer here, so the rounded value + 0.5 is its ceiling:
        // the decimal digits of 2^b.
        return static_cast<int>(QString::number(quint64(1) << b).size());
    }
    // Radix 2^k: b / k + 1/2 = (2b + k) / 2k, rounded half to even in integers.
    const int k = radix == 16 ? 4 : radix == 8 ? 3 : 1;
    const int num = 2 * b + k;
    const int den = 2 * k;
    int q = num / den;
    // The rest is compared doubled to avoid fractions; a tie goes to the even neighbour. Hex with
    // 32 bits: 68 / 8 is 8 rest 4, a tie, and 8 stays. Octal with 32 bits: 67 / 6 is 11 rest 1, so
    // 11. Binary with 64 bits, capped to 63: 127 / 2 is 63 rest 1, a tie at an odd number, so 64.
    const int twiceRest = 2 * (num % den);
    if (twiceRest > den || (twiceRest == den && q % 2 != 0))
        ++q;
    return q;
}

// Byte-wise display counts as a pattern even in the decimal modes, because the single bytes are
// unsigned.
bool ShowsBitPattern(const TNumFormat& Format)
{
    return Format.Bytes || (Format.NumMode != nmDecimal && Format.NumMode != nmZeroDec);
}

qint64 NormalizeNumber(qint64 Value, const TNumFormat& Format)
{
    if (!ShowsBitPattern(Format))
        return Value;
    // Drops the bits above the width: -1 with 16 bits becomes 65535. Plain decimal numbers
    // returned above keep their sign and are not cut to the width.
    return static_cast<qint64>(static_cast<quint64>(Value) & bitMask(Format.Bits));
}

QString FormatNumber(qint64 Value, const TNumFormat& Format)
{
    const qint64 value = NormalizeNumber(Value, Format);
    quint64 pattern = static_cast<quint64>(value);
    if (Format.Bytes) {
        // Rounds up to whole bytes: 12 bits give 11 / 8 + 1 = 2.
        const int count = (EffectiveBits(Format.Bits) - 1) / 8 + 1;
        QStringList pieces;
        // Bytes come off the low end and are put in front, so the highest ends up first: 258 with
        // 16 bits in hex without prefix gives "01_02".
        for (int i = 0; i < count; ++i) {
            const quint64 byte = pattern & 0xFF;
            pattern >>= 8;
            pieces.prepend(formatPiece(byte, qint64(byte), DigitsPerByte(Format.NumMode), Format));
        }
        return pieces.join(QLatin1Char('_'));
    }
    return formatPiece(
        pattern, value, NumDigitCount(Format.NumMode, Format.Bits, Format.Digits), Format);
}

// The inverse of FormatNumber. ConvertError may be null; it is cleared at the start and set if a
// part cannot be read. Such a part counts as 0 and the others still count, so a result comes back
// in either case.
qint64 ParseNumber(const QString& Text, bool Prefix, TNumMode InputMode, bool* ConvertError)
{
    if (ConvertError)
        *ConvertError = false;
    const QString text = Text.trimmed();
    // Blank text or a lone sign is an entry just begun and gives 0 without an error.
    if (text.isEmpty() || text == QLatin1String("+") || text == QLatin1String("-"))
        return 0;
    // With Prefix on, the first character of the whole text decides the mode for the parts that
    // follow too.
    const TNumMode mode = Prefix ? NumModeOfChar(text.front()) : InputMode;
    quint64 value = 0;
    for (const QString& piece : text.split(QLatin1Char('_'))) {
        QString part = piece;
        // Removes the blanks that digit grouping puts in.
        part.remove(QLatin1Char(' '));
        quint64 partValue = 0;
        if (!parsePart(part, mode, partValue)) {
            partValue = 0;
            if (ConvertError)
                *ConvertError = true;
        }
        // Parts are joined as base-256 digits: "01_02" gives 1 * 256 + 2 = 258.
        value = value * 256 + partValue;  // unsigned: wraps, never overflows
    }
    return static_cast<qint64>(value);
}

TNumMode InputModeFor(
    const QString& Text, bool WhollySelected, QChar Key, bool Prefix, TNumMode Current)
{
    if (!Prefix)
        return Current;
    const QString text = Text.trimmed();
    // The first character of the text decides, except when the text is blank or about to be
    // replaced by the key; then the key itself does. With "$1F" the mode is hex, but with all of
    // it selected, typing "%" switches to octal.
    const QChar examined = !text.isEmpty() && !WhollySelected ? text.front() : Key;
    return NumModeOfChar(examined);
}

bool IsValidNumKey(QChar Key, TNumMode InputMode)
{
    const char16_t c = Key.unicode();
    // Control characters such as Backspace and Enter, and the space, pass in every mode.
    if (c <= 32)
        return true;
    if (c > 255)
        return false;
    const bool digit = c >= u'0' && c <= u'9';
    switch (InputMode) {
    case nmHex:
        return digit || c == u'$' || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    case nmOctal:
        return (c >= u'0' && c <= u'7') || c == u'%';
    case nmBin:
        return c == u'0' || c == u'1' || c == u'!';
    case nmDecimal:
    case nmZeroDec:
        break;
    }
    return digit || c == u'+' || c == u'-';
}

// Equal limits mean that no range is set, so a range of exactly one number cannot be expressed.
// ClampToRange follows the same rule.
bool NumInRange(qint64 Value, qint64 Min, qint64 Max)
{
    return Min == Max || (Min <= Value && Value <= Max);
}

qint64 ClampToRange(qint64 Value, qint64 Min, qint64 Max)
{
    if (Min == Max)
        return Value;
    if (Value < Min)
        return Min;
    return Value > Max ? Max : Value;
}

QString RangeErrorText(qint64 Min, qint64 Max, TNumMode Mode)
{
    QString range;
    switch (Mode) {
    case nmHex:
    case nmOctal:
    case nmBin: {
        const int radix = NumModeRadix(Mode);
        const QChar prefix = NumModePrefix(Mode);
        // Limits are printed as unsigned 64-bit patterns, so a minimum of -1 appears in hex as
        // sixteen F digits.
        range = prefix + QString::number(quint64(Min), radix).toUpper() + QLatin1String(" .. ")
            + prefix + QString::number(quint64(Max), radix).toUpper();
        break;
    }
    case nmDecimal:
    case nmZeroDec:
        range = QString::number(Min) + QLatin1String(" .. ") + QString::number(Max);
        break;
    }
    return TrD(QStringLiteral("dialogs"), "Range check error") + QLatin1String(" (") + range
        + QLatin1Char(')');
}

// ---- TCustomNumEdit ----

TCustomNumEdit::TCustomNumEdit(QWidget* Parent) : QLineEdit(Parent) { }

// Accepts everything by default; TNumberEdit narrows it to the keys of its mode.
bool TCustomNumEdit::IsValidChar(QChar)
{
    return true;
}

// Does nothing here, so the up-down control can step an edit through this base type whatever it
// holds.
void TCustomNumEdit::IncrementValue(qint64) { }

void TCustomNumEdit::keyPressEvent(QKeyEvent* Event)
{
    // Shortcuts (Ctrl+V, Ctrl+C ...) and keys without text pass; paste is not filtered.
    const QString text = Event->text();
    if (text.size() == 1 && !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        && !IsValidChar(text.front())) {
        QApplication::beep();
        // Accepted although refused, so that the key does not travel on to the parent widget.
        Event->accept();
        return;
    }
    QLineEdit::keyPressEvent(Event);
}

// ---- TNumberEdit ----

TNumberEdit::TNumberEdit(QWidget* Parent) : TCustomNumEdit(Parent)
{
    // During construction this reaches TNumberEdit::SetValue, so the limits of TRangeEdit play no
    // part yet. The modified mark is cleared afterwards, as a fresh edit has no user input.
    SetValue(0);
    setModified(false);
}

// Reads the text without changing it and leaves the outcome in FConvertError. A failed conversion
// beeps but still yields a number, with the bad parts as 0.
qint64 TNumberEdit::parseText()
{
    const qint64 value = ParseNumber(text(), FFormat.Prefix, FInpNumMd, &FConvertError);
    if (FConvertError)
        QApplication::beep();
    return value;
}

// Reads the text afresh, so it sees input that has not been reformatted yet, and stores the result
// in FValue.
qint64 TNumberEdit::Value()
{
    FValue = parseText();
    return FValue;
}

void TNumberEdit::SetValue(qint64 Value)
{
    // Masked first, so that the comparison below, FValue and the shown text agree on one number.
    const qint64 value = NormalizeNumber(Value, FFormat);
    // Typing has already marked the edit; a new value marks it too.
    const bool modified = isModified() || value != FValue;
    FValue = value;
    setText(FormatNumber(value, FFormat));  // leaves the caret at the end, nothing selected
    // setText clears the mark, so the state worked out above is put back.
    setModified(modified);
}

void TNumberEdit::SetBits(int Value)
{
    // Normalised before the comparison, so 0 on a 32-bit edit changes nothing.
    Value = EffectiveBits(Value);
    if (Value != FFormat.Bits) {
        FFormat.Bits = Value;
        reapply();
    }
}

void TNumberEdit::SetDigits(int Value)
{
    if (Value != FFormat.Digits) {
        FFormat.Digits = Value;
        reapply();
    }
}

void TNumberEdit::SetPrefix(bool Value)
{
    if (Value != FFormat.Prefix) {
        FFormat.Prefix = Value;
        reapply();
    }
}

void TNumberEdit::SetBytes(bool Value)
{
    if (Value != FFormat.Bytes) {
        FFormat.Bytes = Value;
        reapply();
    }
}

void TNumberEdit::SetGroupDigits(int Value)
{
    if (Value != FFormat.GroupDigits) {
        FFormat.GroupDigits = Value;
        reapply();
    }
}

void TNumberEdit::SetNumMode(TNumMode Value)
{
    // Set even if the display mode stays the same, because a typed prefix may have moved the input
    // mode away from it.
    FInpNumMd = Value;
    if (Value != FFormat.NumMode) {
        FFormat.NumMode = Value;
        reapply();
    }
}

bool TNumberEdit::IsValidChar(QChar Key)
{
    // A wholly selected text will be replaced by the key, so its first character must not decide
    // the mode.
    const bool wholly = hasSelectedText() && selectedText() == text();
    FInpNumMd = InputModeFor(text(), wholly, Key, FFormat.Prefix, FInpNumMd);
    if (IsValidNumKey(Key, FInpNumMd))
        return true;
    QApplication::beep();
    return false;
}

void TNumberEdit::IncrementValue(qint64 Delta)
{
    // Added as unsigned numbers, since signed overflow is undefined. The sum starts from FValue
    // and not from the text, so FValue has to be current.
    SetValue(static_cast<qint64>(static_cast<quint64>(FValue) + static_cast<quint64>(Delta)));
}

void TNumberEdit::keyReleaseEvent(QKeyEvent* Event)
{
    // Keeps FValue in step with typing, so that IncrementValue starts from the number on screen.
    FValue = parseText();
    TCustomNumEdit::keyReleaseEvent(Event);
}

void TNumberEdit::focusOutEvent(QFocusEvent* Event)
{
    TCustomNumEdit::focusOutEvent(Event);
    // Brings the text into the set format once typing is over; unreadable parts turn into 0 here.
    SetValue(parseText());
}

// ---- TRangeEdit ----

TRangeEdit::TRangeEdit(QWidget* Parent) : TNumberEdit(Parent) { }

void TRangeEdit::SetValue(qint64 Value)
{
    TNumberEdit::SetValue(ClampToRange(Value, FMinValue, FMaxValue));
}

// The present value is clamped at once against both limits as they stand. With a maximum of 0, a
// new minimum of 10 turns 50 into 0, so set both limits before the value.
void TRangeEdit::SetMinValue(qint64 Value)
{
    FMinValue = Value;
    SetValue(FValue);
}

void TRangeEdit::SetMaxValue(qint64 Value)
{
    FMaxValue = Value;
    SetValue(FValue);
}

void TRangeEdit::focusOutEvent(QFocusEvent* Event)
{
    // While the error box is open the edit has no focus; a second report is not made.
    if (FReporting) {
        TCustomNumEdit::focusOutEvent(Event);
        return;
    }
    FValue = parseText();
    // Judged on the number as typed, before it could be clamped.
    FRangeError = FRangeCheck && !NumInRange(FValue, FMinValue, FMaxValue);
    if (FRangeError) {
        // Bypasses TNumberEdit's handler, which would rewrite the text; the user finds the entry
        // as typed.
        TCustomNumEdit::focusOutEvent(Event);
        QApplication::beep();
        FReporting = true;
        // Shown after the focus change is complete: a modal box inside a focus event would
        // run a nested loop in the middle of it.
        QTimer::singleShot(0, this, &TRangeEdit::reportRangeError);
        return;
    }
    TNumberEdit::focusOutEvent(Event);
}

void TRangeEdit::reportRangeError()
{
    // The edit may have been hidden before the timer fired; then there is nothing to report or to
    // focus.
    if (isVisible()) {
        MessageService().ShowMessage(mtError, TrD(QStringLiteral("dialogs"), "Error"),
            RangeErrorText(FMinValue, FMaxValue, FFormat.NumMode), {mbOK}, mbOK);
        activateWindow();
        setFocus(Qt::OtherFocusReason);
    }
    // Cleared last, after the box has closed and the focus is back, so focus changes in between
    // raise no second report.
    FReporting = false;
}

// ---- TNumUpDown ----

TNumUpDown::TNumUpDown(QWidget* Parent) : QWidget(Parent)
{
    resize(16, 21);
    // Without focus of its own, a click leaves the edit focused and does not set off its focus-out
    // handling.
    setFocusPolicy(Qt::NoFocus);
}

void TNumUpDown::SetTabStop(bool Value)
{
    setFocusPolicy(Value ? Qt::StrongFocus : Qt::NoFocus);
}

bool TNumUpDown::SetAssociate(TCustomNumEdit* Edit)
{
    if (Edit == FAssociate)
        return true;
    if (Edit && parentWidget()) {
        // Two controls must not step one edit. Siblings suffice for the search, since an associate
        // has to share its control's parent.
        const auto others = parentWidget()->findChildren<TNumUpDown*>(Qt::FindDirectChildrenOnly);
        for (const TNumUpDown* other : others) {
            if (other != this && other->Associate() == Edit) {
                qWarning("%s",
                    qUtf8Printable(
                        TrD(QStringLiteral("dialogs"), "%1 is already associated with %2")
                            .arg(Edit->objectName(), other->objectName())));
                // Refused; the present association stays as it was.
                return false;
            }
        }
    }
    if (FAssociate)
        FAssociate->removeEventFilter(this);
    // The edit must have the same parent because dock uses its geometry as coordinates in that
    // parent. Otherwise the control ends up with no associate.
    FAssociate = Edit && Edit->parentWidget() == parentWidget() ? Edit : nullptr;
    if (FAssociate) {
        FAssociate->installEventFilter(this);
        dock();
    }
    update();
    return true;
}

void TNumUpDown::SetAlignButton(TUDAlignButton Value)
{
    FAlignButton = Value;
    dock();
}

void TNumUpDown::dock()
{
    if (!FAssociate)
        return;
    const QRect r = FAssociate->geometry();
    // QRect::right() is the last column inside the edit, hence the + 1. An edit at x = 50 and 100
    // wide puts the control at 150 on the right or 34 on the left.
    const int left = FAlignButton == udRight ? r.right() + 1 : r.left() - 16;
    setGeometry(left, r.top(), 16, r.height());
    update();
}

// Follows the edit when it moves or changes size. The event is passed to the base class, so the
// edit still handles it.
bool TNumUpDown::eventFilter(QObject* Watched, QEvent* Event)
{
    if ((Event->type() == QEvent::Move || Event->type() == QEvent::Resize)
        && Watched == static_cast<QObject*>(FAssociate.data()))
        dock();
    return QWidget::eventFilter(Watched, Event);
}

// Shares its lowest row with DownRect: at height 21, up covers rows 0 to 10 and down rows 10 to
// 20. Mouse handling tests this half first, so row 10 counts as up.
QRect TNumUpDown::UpRect() const
{
    return QRect(0, 0, width(), height() / 2 + 1);
}

QRect TNumUpDown::DownRect() const
{
    return QRect(0, height() / 2, width(), height() - height() / 2);
}

void TNumUpDown::StepUp()
{
    // The edit changes before the signal, so receivers read the new number. The signal is sent
    // without an associate too.
    if (FAssociate)
        Associate()->IncrementValue(FIncrement);
    Q_EMIT OnUpClick();
}

void TNumUpDown::StepDown()
{
    // Converted before the minus, so the negation is done in 64 bits.
    if (FAssociate)
        Associate()->IncrementValue(-qint64(FIncrement));
    Q_EMIT OnDownClick();
}

void TNumUpDown::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const auto drawButton = [&](const QRect& Rect, bool Down, QStyle::PrimitiveElement Arrow) {
        QStyleOption opt;
        opt.initFrom(this);
        opt.rect = Rect;
        // initFrom copies the focus state of the whole widget; the single buttons drop it because
        // one frame is drawn around both below.
        opt.state &= ~QStyle::State_HasFocus;
        opt.state |= Down ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &opt, &painter, this);
        opt.rect = Rect.adjusted(2, 1, -2, -1);
        style()->drawPrimitive(Arrow, &opt, &painter, this);
    };
    drawButton(UpRect(), FUpDown, QStyle::PE_IndicatorArrowUp);
    drawButton(DownRect(), FDownDown, QStyle::PE_IndicatorArrowDown);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void TNumUpDown::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(Event);
    // Depends on SetTabStop: under Qt::NoFocus the focus stays where it was.
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    if (UpRect().contains(Event->position().toPoint()))
        FUpDown = true;
    else
        FDownDown = true;
    update();
}

void TNumUpDown::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(Event);
    const bool up = FUpDown && UpRect().contains(Event->position().toPoint());
    const bool down = !up && FDownDown;
    // Reset before stepping, so a slot on the click signals finds neither half pressed.
    FUpDown = FDownDown = false;
    update();
    if (up)
        StepUp();
    else if (down)
        StepDown();
}

// Keys arrive once SetTabStop has allowed focus; others go to the base class.
void TNumUpDown::keyPressEvent(QKeyEvent* Event)
{
    switch (Event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // the plus key without Shift on common layouts
        StepUp();
        return;
    case Qt::Key_Minus:
        StepDown();
        return;
    default:
        QWidget::keyPressEvent(Event);
    }
}

void TNumUpDown::focusInEvent(QFocusEvent* Event)
{
    QWidget::focusInEvent(Event);
    // Repaints for the focus frame, which paintEvent draws only while focused.
    update();
}

void TNumUpDown::focusOutEvent(QFocusEvent* Event)
{
    QWidget::focusOutEvent(Event);
    update();
}
