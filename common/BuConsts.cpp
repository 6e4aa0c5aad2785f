/*
 * Holds the program-wide settings and formats, wipes password texts and turns dates into text.
 * InitLocaleFormats derives the five formats from a locale; until it runs they hold 24-hour,
 * year-first defaults. FormatDateTime scans a format from left to right, and its t, tt, c and
 * ddddd tokens expand those same globals by recursion. The globals have no lock, so they must not
 * be changed while another thread formats.
 */
#include "common/BuConsts.h"

#include <openssl/crypto.h>

TSvSettings SuiteSettings;
QString SettingsFolder;
QString SuiteIniFile;
QString LogFolderSetting;
QString DefaultLogName;
QString LoginUserName;

const bool IsWin2000Up = true;
const bool IsVistaUp = true;
const bool IsWin7Up = true;
const bool IsWin8Up = true;
const bool IsWin10Up = true;
const bool IsWindows64Flag = sizeof(void*) == 8;
const bool IsProcess64Flag = sizeof(void*) == 8;
bool ScreenReaderActive = false;

QString PickerTimeFormat = QStringLiteral("HH:mm");
QString ShortTimeFormat = QStringLiteral("hh:nn");
QString LongTimeFormat = QStringLiteral("hh:nn:ss");
QString PickerDateFormat = QStringLiteral("yyyy-MM-dd");
QString DateFormatText = QStringLiteral("yyyy-mm-dd");

// OPENSSL_cleanse is used because a plain fill just before the release could be optimised away. A
// shared text only gives up its reference here; the buffer is overwritten when its last holder is
// wiped.
void WipeString(QString& Text)
{
    // Writing through data() of a shared text would only wipe a fresh copy.
    if (!Text.isEmpty() && Text.isDetached())
        OPENSSL_cleanse(Text.data(), static_cast<size_t>(Text.size()) * sizeof(QChar));
    Text.clear();
}

TProxyParams& TProxyParams::operator=(const TProxyParams& Other)
{
    // Without this test a self-assignment would wipe the very password it is about to copy.
    if (this != &Other) {
        // The old password must be wiped first: the assignment below would release its buffer with
        // the characters still in it.
        WipeString(Password);
        UseProxy = Other.UseProxy;
        Server = Other.Server;
        Username = Other.Username;
        Password = Other.Password;
        Port = Other.Port;
    }
    return *this;
}

TProxyParams::~TProxyParams()
{
    WipeString(Password);
}

namespace {

// The letters of a Qt date or time format outside its quoted literals.
QString FormatLetters(const QString& Format)
{
    QString Letters;
    // Quoted words must go because their letters would pass for format letters: "d 'de' MMMM"
    // gives "dMMMM". A doubled quote toggles twice and leaves the state as it was.
    bool Quoted = false;
    for (QChar C : Format) {
        if (C == QLatin1Char('\''))
            Quoted = !Quoted;
        else if (!Quoted && C.isLetter())
            Letters += C;
    }
    return Letters;
}

enum TDateOrder { doMonthDayYear, doDayMonthYear, doYearMonthDay };

TDateOrder DateOrderOf(const QLocale& Locale)
{
    // The C locale states no preference: keep the ISO order.
    if (Locale.language() == QLocale::C)
        return doYearMonthDay;
    const QString Letters = FormatLetters(Locale.dateFormat(QLocale::ShortFormat));
    // The first of the three letters decides, and case matters: "M/d/yy" starts with the month,
    // "dd.MM.yy" with the day.
    for (QChar C : Letters) {
        if (C == QLatin1Char('M'))
            return doMonthDayYear;
        if (C == QLatin1Char('d'))
            return doDayMonthYear;
        if (C == QLatin1Char('y'))
            return doYearMonthDay;
    }
    return doYearMonthDay;
}

bool Uses12HourClock(const QLocale& Locale)
{
    const QString Letters = FormatLetters(Locale.timeFormat(QLocale::ShortFormat));
    // Qt marks a 12-hour clock with AP, ap, A or a, so "h:mm AP" is found by its A while "HH:mm"
    // has none.
    return Letters.contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

}  // namespace

void InitLocaleFormats()
{
    InitLocaleFormats(QLocale());
}

// Only the clock and the date order come from Locale. The separators are fixed, so a locale with
// "d/M/yyyy" gets "dd.MM.yyyy".
void InitLocaleFormats(const QLocale& Locale)
{
    if (Uses12HourClock(Locale)) {
        PickerTimeFormat = QStringLiteral("hh:mm AP");
        ShortTimeFormat = QStringLiteral("hh:nn am/pm");
        LongTimeFormat = QStringLiteral("hh:nn:ss am/pm");
    } else {
        PickerTimeFormat = QStringLiteral("HH:mm");
        ShortTimeFormat = QStringLiteral("hh:nn");
        LongTimeFormat = QStringLiteral("hh:nn:ss");
    }
    switch (DateOrderOf(Locale)) {
    case doMonthDayYear:
        PickerDateFormat = QStringLiteral("MM/dd/yyyy");
        break;
    case doDayMonthYear:
        PickerDateFormat = QStringLiteral("dd.MM.yyyy");
        break;
    case doYearMonthDay:
        PickerDateFormat = QStringLiteral("yyyy-MM-dd");
        break;
    }
    // Qt's pattern also works for FormatDateTime, which ignores letter case: MM is the month there
    // unless an hour precedes it.
    DateFormatText = PickerDateFormat;
}

namespace {

// Pads with zeros to at least Digits but never cuts: 7 with 2 digits is "07", and 12 with 1 digit
// stays "12".
QString Number(int Value, int Digits)
{
    return QStringLiteral("%1").arg(Value, Digits, 10, QLatin1Char('0'));
}

bool StartsWithNoCase(const QString& Format, qsizetype Pos, QLatin1StringView Text)
{
    return QStringView(Format).mid(Pos).startsWith(Text, Qt::CaseInsensitive);
}

// Whether the hour at Pos is shown on a 12-hour clock: the next 'a' outside quotes begins
// an am/pm marker, before any further hour.
bool HourIs12(const QString& Format, qsizetype Pos)
{
    // Holds the quote character that opened the literal, so that the other kind may stand inside
    // it.
    QChar Quote;
    for (qsizetype I = Pos; I < Format.size(); ++I) {
        const QChar C = Format.at(I);
        if (!Quote.isNull()) {
            if (C == Quote)
                Quote = QChar();
            continue;
        }
        if (C == QLatin1Char('\'') || C == QLatin1Char('"')) {
            Quote = C;
        } else if (C == QLatin1Char('a') || C == QLatin1Char('A')) {
            return StartsWithNoCase(Format, I, QLatin1StringView("am/pm"))
                || StartsWithNoCase(Format, I, QLatin1StringView("a/p"))
                || StartsWithNoCase(Format, I, QLatin1StringView("ampm"));
        } else if (C == QLatin1Char('h') || C == QLatin1Char('H')) {
            // In "hh:nn - h:nn am/pm" the second hour ends the search for the first, so only the
            // second is shown on the 12-hour clock.
            return false;
        }
    }
    return false;
}

QString FormatDateTimeAt(const QString& Format, const QDateTime& Value, int Depth)
{
    // t, tt, c and ddddd name other formats; a format that names itself must end somewhere.
    if (Depth > 4)
        return QString();
    const QLocale Locale;
    const QDate Date = Value.date();
    const QTime Time = Value.time();
    QString Result;
    // Tells minutes from months. Separators, quoted text and am/pm markers leave it alone, so the
    // colon in "hh:mm" does not break the link. A nested call starts with none, so the MM of an
    // expanded date format is a month even right after an hour.
    QChar LastToken;
    qsizetype I = 0;
    const qsizetype Size = Format.size();
    while (I < Size) {
        const QChar C = Format.at(I);
        const QChar Token = C.toUpper();
        if (C == QLatin1Char('\'') || C == QLatin1Char('"')) {
            const qsizetype End = Format.indexOf(C, I + 1);
            // A quote that is never closed runs to the end of the format.
            const qsizetype Stop = End < 0 ? Size : End;
            Result += QStringView(Format).mid(I + 1, Stop - I - 1);
            I = End < 0 ? Size : End + 1;
            continue;
        }
        if (!(Token >= QLatin1Char('A') && Token <= QLatin1Char('Z'))) {
            Result += C;
            ++I;
            continue;
        }
        // Markers mix several letters, so they are matched before runs of one letter are counted.
        if (Token == QLatin1Char('A')) {
            const bool Pm = Time.hour() >= 12;
            if (StartsWithNoCase(Format, I, QLatin1StringView("am/pm"))) {
                // Copied from the format to keep its case: at 15:00 "AM/PM" gives "PM", taken from
                // offset 3.
                Result += QStringView(Format).mid(Pm ? I + 3 : I, 2);
                I += 5;
            } else if (StartsWithNoCase(Format, I, QLatin1StringView("a/p"))) {
                Result += Format.at(Pm ? I + 2 : I);
                I += 3;
            } else if (StartsWithNoCase(Format, I, QLatin1StringView("ampm"))) {
                Result += Pm ? Locale.pmText() : Locale.amText();
                I += 4;
            } else {
                Result += C;
                ++I;
            }
            continue;
        }
        qsizetype Count = 1;
        while (I + Count < Size && Format.at(I + Count).toUpper() == Token)
            ++Count;
        const qsizetype Start = I;
        I += Count;
        const QChar Previous = LastToken;
        LastToken = Token;
        switch (Token.unicode()) {
        case 'Y':
            Result += Count <= 2 ? Number(Date.year() % 100, 2) : Number(Date.year(), 4);
            break;
        case 'M':
            // The minutes count as an N token, so a further m is a month again: the second m in
            // "h:m m" no longer follows an hour.
            if (Previous == QLatin1Char('H') && Count <= 2) {
                LastToken = QLatin1Char('N');
                Result += Number(Time.minute(), int(Count));
            } else if (Count <= 2) {
                Result += Number(Date.month(), int(Count));
            } else {
                Result += Locale.monthName(
                    Date.month(), Count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            }
            break;
        case 'D':
            if (Count <= 2)
                Result += Number(Date.day(), int(Count));
            else if (Count <= 4)
                Result += Locale.dayName(
                    Date.dayOfWeek(), Count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            else if (Count == 5)
                Result += FormatDateTimeAt(DateFormatText, Value, Depth + 1);
            else
                Result += Locale.toString(Date, QLocale::LongFormat);
            break;
        case 'H': {
            int Hour = Time.hour();
            // The search starts behind this hour's own letters, which would otherwise end it at
            // once. Hour 0 becomes 12, and 13 becomes 1.
            if (HourIs12(Format, Start + Count)) {
                Hour %= 12;
                if (Hour == 0)
                    Hour = 12;
            }
            Result += Number(Hour, Count >= 2 ? 2 : 1);
            break;
        }
        case 'N':
            Result += Number(Time.minute(), Count >= 2 ? 2 : 1);
            break;
        case 'S':
            Result += Number(Time.second(), Count >= 2 ? 2 : 1);
            break;
        case 'Z':
            // One or two letters give the plain number: 7 ms is "7" with z and "007" with zzz.
            Result += Number(Time.msec(), Count >= 3 ? 3 : 1);
            break;
        case 'T':
            Result +=
                FormatDateTimeAt(Count == 1 ? ShortTimeFormat : LongTimeFormat, Value, Depth + 1);
            break;
        case 'C':
            Result += FormatDateTimeAt(DateFormatText, Value, Depth + 1);
            // Midnight to the millisecond counts as a date without a time and shows the date
            // alone.
            if (Time != QTime(0, 0))
                Result += QLatin1Char(' ') + FormatDateTimeAt(LongTimeFormat, Value, Depth + 1);
            break;
        default:
            // Not a date-time letter: it stands as written.
            Result += QStringView(Format).mid(Start, Count);
            // An unknown letter does not break the link between hour and minutes: the mm in
            // "hhxmm" still gives minutes.
            LastToken = Previous;
            break;
        }
    }
    return Result;
}

}  // namespace

QString FormatDateTime(const QString& Format, const QDateTime& Value)
{
    return FormatDateTimeAt(Format, Value, 0);
}
