#pragma once

// Message formatting that never raises, and the text of a system error code.

#include <QLocale>
#include <QString>
#include <QVariantList>

// The separators and currency the number types of TryFormat use.
struct TFormatSettings {
    QString DecimalSeparator;
    QString ThousandSeparator;
    QLocale Locale;  // currency symbol and layout of the type m
};

// The user's settings, read from the system locale once (QLocale is costly to create).
const TFormatSettings& DefaultFormatSettings();

// Formats Args into Pattern. A specifier is %[index:][-][width][.prec]type:
//   d  decimal integer; prec = minimum digits, zero-filled after the sign
//   u  unsigned decimal integer (a negative value as its 32- or 64-bit pattern)
//   x  upper-case hexadecimal integer (the same pattern); prec = minimum digits
//   e  scientific, prec = significant digits (default 15), "E", sign, at least 3 digits
//   f  fixed, prec = decimals (default 2)
//   g  the shorter of fixed and scientific, prec = significant digits (default 15)
//   n  as f, with thousands separators
//   m  currency of the locale; prec = decimals (default: the locale's)
//   p  pointer, upper-case hexadecimal of all its digits
//   s  text or character; prec = maximum characters
// The type letter may be upper case. index (from 0) picks the argument for this and the
// following specifiers; index, width and prec may be "*", taking the next argument, which
// must be an integer (a negative width from "*" left-justifies, a negative prec is ignored).
// Width pads with blanks, on the left, or on the right after "-". "%%" is one "%".
// Integers (int, qint64 and the unsigned types, qint8/quint8) go with d u x, reals (double,
// float, long double) with e f g n m, QString, QChar, char and UTF-8 QByteArray with s, and
// pointers with p. Reals are rounded from their exact binary value, halves away from zero.
// Any fault of the pattern or a missing or mismatched argument gives "Format error: "
// (translated) followed by Pattern. Width, prec and index above 65535 count as faults.
QString TryFormat(const QString& Pattern, const QVariantList& Args);

// Value in Base (2 to 16, upper-case letters), with leading zeros up to MinDigits digits.
QString UnsignedDigits(quint64 Value, unsigned Base, int MinDigits = 0);
QString TryFormat(
    const QString& Pattern, const QVariantList& Args, const TFormatSettings& Settings);

// The system's text for the errno value Code followed by " (0x%.8x)"; when the system has
// no text for it, "Error code = 0x%.8x".
QString SystemErrorText(int Code);
