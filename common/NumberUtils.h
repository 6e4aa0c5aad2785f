#pragma once

// Number texts: padding, digit grouping, parsing in bases 16, 8 and 2, byte sizes.

#include "common/SvException.h"

#include <QString>
#include <QtGlobal>

// The display base of a numeric edit: decimal blank-filled, hexadecimal ("$"), octal ("%"),
// binary ("!"), decimal zero-filled.
enum TNumMode { nmDecimal, nmHex, nmOctal, nmBin, nmZeroDec };

// A text that is no valid number.
class EConvertError : public ESvException {
public:
    explicit EConvertError(const QString& Message);
    const QString& message() const { return Message(); }
    int code() const { return SysCode(); }
};

// Ch prepended until S is Len characters long; longer texts are unchanged.
QString PadLeftChar(const QString& S, QChar Ch, int Len);

// Value in decimal with at least Digits digits, zero-filled after the sign (-42, 5: -00042).
QString ZeroPadInt(int Digits, qint64 Value);

// Width 0: plain decimal. Width > 0: right-aligned in Width characters, blank-filled.
// Width < 0: the same in -Width characters, with the locale's thousands separator.
QString IntToStrWidth(int Width, qint64 Value);

// With Group > 0, Ch inserted every Group characters counted from the right end. A sign
// counts as a character ("-123456", 3: "- 123 456").
QString InsertGroupChars(const QString& S, int Group, QChar Ch);

// Upper-case hexadecimal of at least Digits digits, a blank every Group digits from the right.
QString HexGrouped(quint32 Value, int Digits, int Group);
// ZeroPadInt when ZeroFill, else IntToStrWidth; then a blank every Group characters.
QString DecGrouped(int Digits, int Group, bool ZeroFill, qint64 Value);
// Base 8 or 2, zero-filled to Digits digits, a blank every Group digits from the right.
QString OctGrouped(quint32 Value, int Digits, int Group);
QString BinGrouped(quint32 Value, int Digits, int Group);

// Decimal, or hexadecimal after "$" or "0x": leading blanks, then an optional sign, then
// digits and nothing else. False for anything else and for values outside the 64-bit
// signed range; Value is then 0.
bool TryStrToInt64(const QString& S, qint64& Value);

// Hexadecimal with an optional leading "-" and "$"; blanks anywhere are ignored.
// False for the empty text, a bad digit, no digits, or a value outside the 64-bit signed
// range (Value is then 0).
bool TryHexToInt64(const QString& S, qint64& Value);
// Octal or binary with an optional leading "-" and one prefix character ("%" or "!");
// blanks are ignored. False for the empty text, a bad digit or a value outside the 64-bit
// signed range; a text without digits gives True and 0.
bool TryOctToInt64(const QString& S, qint64& Value);
bool TryBinToInt64(const QString& S, qint64& Value);

// The same, raising EConvertError ("… is not a valid hex value" and so on).
qint64 HexToInt64(const QString& S);
qint64 OctToInt64(const QString& S);
qint64 BinToInt64(const QString& S);

// Decimals below 1: True; above 2: False; 1 or 2: X lies within 0.1 or 0.01 above its
// integer part (truncated toward zero).
bool IsNearlyWhole(int Decimals, long double X);

// A byte count for display: "999 B", "1.50 KiB", "10.0 MiB", "1.50 GiB" (steps of 1024), or
// kB/MB/GB in steps of 1000 with DecimalUnits. Two decimals below 10, one below 100, none
// above (always two in the GiB range); DropZeroDecimals drops decimals that show as zeros.
// DecimalSeparator replaces the locale's unless it is null.
// Rounding is exact on the byte count, halves away from zero (1152 B = 1.125 KiB: "1.13 KiB");
// the unit and decimals are chosen again after rounding (1048575 B: "1.00 MiB").
QString FormatByteSize(
    qint64 Value, bool DecimalUnits, bool DropZeroDecimals, QChar DecimalSeparator = QChar());

// A byte count from text such as "12.5 MiB", "3 GB", "100k" or "4096": a number with the
// decimal separator DecimalSeparator (the locale's when it is null) and no group
// separators, then optionally a unit K, M, G or T (any case), optionally followed by "i"
// (steps of 1024 instead of 1000) and "B". Blanks around the parts are allowed; the empty
// text is 0. Size is the value times the unit, rounded to a whole number. False (and Size
// 0) for anything else, for negative numbers and for sizes beyond the 64-bit range.
bool TryTextToByteSize(const QString& Text, qint64& Size, QChar DecimalSeparator = QChar());
