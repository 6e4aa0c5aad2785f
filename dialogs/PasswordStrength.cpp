/*
 * Rates a password in three stages: AnalyzePassword counts what the text contains,
 * PasswordScoreSum turns the counts into a signed sum of bonuses and deductions, and ScorePassword
 * maps that sum to a percentage. The TPasswordAnalysis handed from stage to stage is the one state
 * they share. GetPasswordQuality chains them for a single call.
 */
#include "dialogs/PasswordStrength.h"

#include <algorithm>
#include <cmath>

namespace {

bool isUpper(QChar C)
{
    return C >= QLatin1Char('A') && C <= QLatin1Char('Z');
}

bool isLower(QChar C)
{
    return C >= QLatin1Char('a') && C <= QLatin1Char('z');
}

bool isDigit(QChar C)
{
    return C >= QLatin1Char('0') && C <= QLatin1Char('9');
}

// Counts the three-character slices of Alphabet found in Text forwards or backwards.
int countSequences(const QString& Text, const QString& Alphabet)
{
    int found = 0;
    // A slice counts once however often it occurs, while overlapping slices count separately:
    // "abcd" gives 2. The slices do not wrap round, so "890" gives none.
    for (qsizetype i = 0; i + 3 <= Alphabet.size(); ++i) {
        const QString slice = Alphabet.mid(i, 3);
        if (Text.contains(slice) || Text.contains(ReverseText(slice)))
            ++found;
    }
    return found;
}

// Nearest integer, halves to the even neighbour, whatever the floating-point rounding mode.
int roundHalfEven(long double X)
{
    // Taking the floor keeps diff in 0..1 for negative X too: -0.7 gives lower -1 and diff 0.3, so
    // -1. 2.5 stays at 2 and 3.5 goes to 4.
    const long double lower = std::floor(X);
    const long double diff = X - lower;
    long double result = lower;
    if (diff > 0.5L || (diff == 0.5L && std::fmod(lower, 2.0L) != 0))
        result = lower + 1;
    return static_cast<int>(result);
}

}  // namespace

QString ReverseText(const QString& Text)
{
    QString reversed = Text;
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

TPasswordAnalysis AnalyzePassword(const QString& Password)
{
    QString pwd = Password;
    pwd.remove(QLatin1Char(' '));
    TPasswordAnalysis a;
    const int n = static_cast<int>(pwd.size());
    a.Length = n;

    // Positions are counted from 1; 0 means "none yet".
    int lastUpper = 0, lastLower = 0, lastDigit = 0, lastSymbol = 0;
    // Counts neighbours of the same class, so a run of k characters adds k - 1: "ABC" adds 2.
    auto consecutive = [&a](int& Last, int Pos, int& Counter) {
        if (Last && Last + 1 == Pos) {
            ++Counter;
            ++a.ConsecCharType;
        }
        Last = Pos;
    };

    for (int i = 1; i <= n; ++i) {
        const QChar c = pwd[i - 1];
        if (isUpper(c)) {
            consecutive(lastUpper, i, a.ConsecUpper);
            ++a.UpperCount;
        } else if (isLower(c)) {
            consecutive(lastLower, i, a.ConsecLower);
            ++a.LowerCount;
        } else if (isDigit(c)) {
            if (i > 1 && i < n)
                ++a.MiddleChars;
            consecutive(lastDigit, i, a.ConsecDigit);
            ++a.DigitCount;
        } else {
            if (i > 1 && i < n)
                ++a.MiddleChars;
            consecutive(lastSymbol, i, a.ConsecSymbol);
            ++a.SymbolCount;
        }

        bool repeated = false;
        for (int j = 1; j <= n; ++j) {
            if (j != i && pwd[j - 1] == c) {
                repeated = true;
                a.RepeatIncrement += static_cast<long double>(n) / std::abs(j - i);
            }
        }
        // The division and rounding are inside the loop, so each repeated character works on the
        // figure already rounded for the one before. In "Passw0rd" the first s gives 8 / 7,
        // rounded up to 2, and the second (2 + 8) / 6, again 2. When every character repeats, as
        // in "aa", UniqueChars reaches 0 and the division is left out.
        if (repeated) {
            ++a.RepeatChars;
            a.UniqueChars = n - a.RepeatChars;
            a.RepeatIncrement = a.UniqueChars ? std::ceil(a.RepeatIncrement / a.UniqueChars)
                                              : std::ceil(a.RepeatIncrement);
        }
    }

    const QString lower = pwd.toLower();
    a.SeqLetters = countSequences(lower, QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    a.SeqDigits = countSequences(lower, QStringLiteral("0123456789"));
    a.SeqSymbols = countSequences(lower, QStringLiteral("!@#$%^&+-/*=?()[]{}~"));
    a.SeqChars = a.SeqLetters + a.SeqDigits + a.SeqSymbols;

    const int letters = a.UpperCount + a.LowerCount;
    if (letters > 0 && a.DigitCount == 0 && a.SymbolCount == 0)
        a.LettersOnly = n;
    if (letters == 0 && a.SymbolCount == 0 && a.DigitCount > 0)
        a.DigitsOnly = n;

    a.Requirements = (n >= 8) + (a.UpperCount > 0) + (a.LowerCount > 0) + (a.DigitCount > 0)
        + (a.SymbolCount > 0);
    return a;
}

qint64 PasswordScoreSum(const TPasswordAnalysis& a)
{
    const qint64 n = a.Length;
    qint64 s = 4 * n;
    // The letter and digit bonuses need a mixture: a class that fills the whole password earns
    // none. For letters the bonus grows with the characters outside the class, so one capital
    // among 8 characters gives 2 * 7 = 14.
    if (a.UpperCount > 0 && a.UpperCount < n)
        s += 2 * (n - a.UpperCount);
    if (a.LowerCount > 0 && a.LowerCount < n)
        s += 2 * (n - a.LowerCount);
    if (a.DigitCount > 0 && a.DigitCount < n)
        s += 4 * a.DigitCount;
    s += 6 * a.SymbolCount;
    if (!a.DigitsOnly)
        s += 2 * a.MiddleChars;
    if (a.Requirements >= 4)
        s += 2 * a.Requirements;
    s -= a.LettersOnly;
    s -= a.DigitsOnly;
    // Truncated toward zero; a huge increment is only ever subtracted to below zero.
    s -= static_cast<qint64>(std::min(a.RepeatIncrement, 1e15L));
    s -= 2 * a.ConsecUpper;
    s -= 2 * a.ConsecLower;
    s -= 2 * a.ConsecDigit;
    s -= 3 * a.SeqLetters;
    s -= 3 * a.SeqDigits;
    s -= 3 * a.SeqSymbols;
    return s;
}

int ScorePassword(const TPasswordAnalysis& Analysis)
{
    // Sums of 0 or less end at -1, since 1 - 1 / 0.993 is just below 0; a sum of 100 gives 63 and
    // the cap of 500 gives 99.
    const long double s = std::clamp<qint64>(PasswordScoreSum(Analysis), 0, 500);
    return roundHalfEven((1.0L - std::exp(-s / 100.0L) / 0.993L) * 100.0L);
}

int GetPasswordQuality(const QString& Password)
{
    return ScorePassword(AnalyzePassword(Password));
}
