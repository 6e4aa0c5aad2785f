#pragma once

// The quality of a password as a percentage, from counts of character classes, repetitions,
// runs and sequences. Only the ASCII letters and digits form classes: every other character,
// letters of other scripts included, counts as a symbol. Lengths count UTF-16 units.

#include <QString>

// What AnalyzePassword found. The repetition increment is kept in extended precision: it is
// rounded up at integers, where a double sum can land just above or below one.
struct TPasswordAnalysis {
    int Length = 0;
    int UpperCount = 0;
    int LowerCount = 0;
    int DigitCount = 0;
    int SymbolCount = 0;
    int MiddleChars = 0;  // digits and symbols neither first nor last
    int Requirements = 0;  // 0..5: length >= 8, upper, lower, digit, symbol
    int LettersOnly = 0;  // the length when there are letters and nothing else
    int DigitsOnly = 0;  // the length when there are digits and nothing else
    int UniqueChars = 0;
    int RepeatChars = 0;
    long double RepeatIncrement = 0;
    int ConsecUpper = 0;
    int ConsecLower = 0;
    int ConsecDigit = 0;
    int ConsecSymbol = 0;
    int ConsecCharType = 0;
    int SeqLetters = 0;
    int SeqDigits = 0;
    int SeqSymbols = 0;
    int SeqChars = 0;
};

// Blanks are removed first. The work grows with the square of the length, so callers take
// passwords from fields of bounded length (MaxPasswordFieldLength).
TPasswordAnalysis AnalyzePassword(const QString& Password);

// The score S (clamped to 0..500) mapped to -1..99: the integer nearest to
// (1 - e^(-S/100) / 0.993) * 100, halves to even.
int ScorePassword(const TPasswordAnalysis& Analysis);
// The unclamped score S.
qint64 PasswordScoreSum(const TPasswordAnalysis& Analysis);

// ScorePassword of AnalyzePassword.
int GetPasswordQuality(const QString& Password);

// Text with its characters in reverse order.
QString ReverseText(const QString& Text);

// The most characters a password field takes, which bounds the analysis of a paste.
constexpr int MaxPasswordFieldLength = 256;
