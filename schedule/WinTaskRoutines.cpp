// The plain routines of the task model: enumeration mappings, times, durations, texts.

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "platform/Translation.h"
#include "schedule/WinTask.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <QTimeZone>

#include <algorithm>

namespace {

// Looks the text up in the "schedule" translation group; the English text is itself the key, so
// rewording a literal in this unit also means changing its translations.
QString TrT(const char* Text)
{
    return TrD(QStringLiteral("schedule"), Text);
}

}  // namespace

// Packs an errno into the Windows HRESULT form for a system error: 2 becomes 0x80070002. Zero
// stays zero, so success remains success, and bits above the low 16 are dropped.
int HResultFromErrno(int Code)
{
    return Code == 0 ? 0 : int(0x80070000u | (quint32(Code) & 0xFFFFu));
}

// Reverses HResultFromErrno: 0x80070002 gives 2. A code with another upper half gives 0, so a
// result of 0 does not prove success.
int ErrnoFromHResult(int Code)
{
    return (quint32(Code) & 0xFFFF0000u) == 0x80070000u ? int(quint32(Code) & 0xFFFFu) : 0;
}

ETaskError::ETaskError(const QString& Message, int ErrorCode) : ESvException(Message, ErrorCode) { }

// Maps by name instead of casting, because the enumeration's order is not the API's:
// StatusToString lists Disabled last, while the API numbers it 1.
int TaskStateToApi(TWinTaskStatus Status)
{
    switch (Status) {
    case tsDisabled:
        return 1;
    case tsQueued:
        return 2;
    case tsReady:
        return 3;
    case tsRunning:
        return 4;
    default:
        return 0;
    }
}

TWinTaskStatus TaskStatusFromApi(int Value)
{
    switch (Value) {
    case 1:
        return tsDisabled;
    case 2:
        return tsQueued;
    case 3:
        return tsReady;
    case 4:
        return tsRunning;
    default:
        return tsUnknown;
    }
}

int CompatibilityToApi(TWinTaskCompatibility Value)
{
    return int(Value);
}

// Numbers 0 to 3 match the enumerators; a negative number or one from 4 up reads as tcWin10.
TWinTaskCompatibility CompatibilityFromApi(int Value)
{
    return Value >= 0 && Value <= 3 ? TWinTaskCompatibility(Value) : tcWin10;
}

int LogonTypeToApi(TLogonType Value)
{
    return int(Value);
}

// Outside 1 to 6, zero included, the result is ltNone, so the cast cannot produce a value without
// an enumerator.
TLogonType LogonTypeFromApi(int Value)
{
    return Value >= 1 && Value <= 6 ? TLogonType(Value) : ltNone;
}

int MultipleInstancesToApi(TMultipleInstances Value)
{
    return int(Value);
}

// Zero and unknown numbers fall back to miParallel.
TMultipleInstances MultipleInstancesFromApi(int Value)
{
    return Value >= 1 && Value <= 3 ? TMultipleInstances(Value) : miParallel;
}

int ActionTypeToApi(TWinTaskActionType Value)
{
    // Indexed by the enumerator, so the table must follow the enumeration's order. API numbers 1
    // to 4 do not occur, and ActionTypeFromApi reads them as taExec.
    static const int Api[] = {0, 5, 6, 7};
    return Api[Value];
}

TWinTaskActionType ActionTypeFromApi(int Value)
{
    switch (Value) {
    case 5:
        return taCom;
    case 6:
        return taMail;
    case 7:
        return taMessage;
    default:
        return taExec;
    }
}

// Only these two kinds differ from their API number; the rest are cast, which ties their
// enumerator values to the API.
int TriggerTypeToApi(TWinTaskTriggerType Value)
{
    if (Value == ttSessionStateChange)
        return 11;
    if (Value == ttCustom)
        return 12;
    return int(Value);
}

TWinTaskTriggerType TriggerTypeFromApi(int Value)
{
    if (Value >= 0 && Value <= 9)
        return TWinTaskTriggerType(Value);
    // 10, 12 and unknown numbers all read as ttCustom, which TriggerTypeToApi writes back as 12.
    return Value == 11 ? ttSessionStateChange : ttCustom;
}

int PriorityToApi(TThreadPriority Value)
{
    // Runs from idle (10) to time critical (0), since a smaller API number means a higher
    // priority; the enumeration must keep this order.
    static const int Api[] = {10, 9, 7, 5, 3, 1, 0};
    return Api[Value];
}

// Several numbers share a level, so reading and writing back can change the number: 8 reads as
// tpLower, and the table above holds 7 but no 8. 4 to 6 and out-of-range values read as tpNormal.
TThreadPriority PriorityFromApi(int Value)
{
    switch (Value) {
    case 0:
        return tpTimeCritical;
    case 1:
        return tpHighest;
    case 2:
    case 3:
        return tpHigher;
    case 7:
    case 8:
        return tpLower;
    case 9:
        return tpLowest;
    case 10:
        return tpIdle;
    default:
        return tpNormal;
    }
}

// Cuts the next run of digits off the front of S, with whatever precedes it: "2024-05" returns
// 2024 and leaves "-05". The hyphen is skipped as a separator, not read as a sign. Without digits
// S ends up empty and the result is 0.
quint16 ReadNextNumber(QString& S)
{
    qsizetype First = 0;
    while (First < S.size() && !(S[First] >= u'0' && S[First] <= u'9'))
        ++First;
    qsizetype Last = First;
    quint64 Value = 0;
    bool Overflow = false;
    while (Last < S.size() && S[Last] >= u'0' && S[Last] <= u'9') {
        Value = Value * 10 + quint64(S[Last].unicode() - u'0');
        // beyond a 32-bit integer the conversion fails, and a failure reads 0
        if (Value > 2147483647u) {
            // The loop goes on after an overflow so that the whole run is removed; resetting Value
            // keeps the 64-bit sum from wrapping.
            Overflow = true;
            Value = 0;
        }
        ++Last;
    }
    S.remove(0, Last);
    return Overflow ? 0 : quint16(Value & 0xFFFFu);
}

// Reads year, month, day, hour, minute and second in turn. Missing trailing numbers read as 0, so
// a bare date means midnight, while a missing month or day fails the validity test. On failure
// Value is 0 and WithZone false.
bool TryXmlTimeToDateTime(const QString& Text, TDateTime& Value, bool& WithZone)
{
    Value = 0;
    WithZone = false;
    if (Text.isEmpty())
        return false;
    QString S = Text;
    int Parts[6];
    for (int& Part : Parts)
        Part = ReadNextNumber(S);
    const QDate Date(Parts[0], Parts[1], Parts[2]);
    const QTime Time(Parts[3], Parts[4], Parts[5]);
    if (!Date.isValid() || !Time.isValid() || Parts[0] < 1)
        return false;
    // UTC has no daylight-saving gaps, so the clock fields are kept as written. An offset in the
    // text is not applied; what remains after the seconds only sets WithZone.
    Value = QDateTimeToDateTime(QDateTime(Date, Time, Qt::UTC));
    WithZone = !S.isEmpty();
    return true;
}

// Unreadable text gives 0, which DateTimeToXmlTime turns back into an empty string.
TDateTime XmlTimeToDateTime(const QString& Text)
{
    TDateTime Value;
    bool WithZone;
    TryXmlTimeToDateTime(Text, Value, WithZone);
    return Value;
}

QString DateTimeToXmlTime(bool WithZone, TDateTime Value)
{
    if (Value < 1)
        return QString();
    const QDateTime Fields = DateTimeToQDateTime(Value, Qt::UTC);
    if (!Fields.isValid())
        return QString();
    QString Result = Fields.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (WithZone) {
        // The same clock fields are taken as local time only to learn the offset valid on that
        // date, which can differ between summer and winter.
        const QDateTime Local(Fields.date(), Fields.time(), Qt::LocalTime);
        const int Offset = Local.offsetFromUtc();
        if (Offset == 0)
            Result += u'Z';
        else
            Result += QStringLiteral("%1%2:%3")
                          .arg(QChar(Offset < 0 ? u'-' : u'+'))
                          .arg(qAbs(Offset) / 3600, 2, 10, QLatin1Char('0'))
                          .arg(qAbs(Offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
    }
    return Result;
}

QString DateTimeToStrOrEmpty(TDateTime Value)
{
    // 1 January 2000 as TDateTime
    if (Value < 36526)
        return QString();
    const QDateTime Fields = DateTimeToQDateTime(Value, Qt::UTC);
    // The fields are relabelled as local time, not converted, so the displayed hour equals the
    // stored one.
    return QLocale().toString(
        QDateTime(Fields.date(), Fields.time(), Qt::LocalTime), QLocale::ShortFormat);
}

// Every designator of the date and the time part counts ("P1DT6H" is 30 hours, "PT36H"
// 36), so that a duration another writer split differently reads back whole. A number without
// its designator counts nothing; the sum stops at the largest value.
quint32 DurationToSeconds(const QString& Text)
{
    if (!Text.startsWith(u'P'))
        return 0;
    QString S = Text.mid(1);
    double Seconds = 0;
    bool InTime = false;
    while (!S.isEmpty()) {
        // "T" changes what "M" means: "P1M" counts 30 days, "PT1M" 60 seconds.
        if (S.startsWith(u'T')) {
            InTime = true;
            S.remove(0, 1);
            continue;
        }
        // Parsing stops at the first unexpected character, and what was summed up to there still
        // counts.
        if (!S[0].isDigit())
            break;
        // a number, with a fraction after "." or "," ("PT1.5H")
        qsizetype I = 0;
        while (I < S.size() && (S[I].isDigit() || S[I] == u'.' || S[I] == u','))
            ++I;
        bool Ok = false;
        const double N = QString(S.left(I)).replace(u',', u'.').toDouble(&Ok);
        if (!Ok || I >= S.size())
            break;
        // A designator in the wrong part keeps Unit at 0: "PT1D" adds nothing, yet the text after
        // it is still read.
        double Unit = 0;
        switch (S[I].unicode()) {
        case 'Y':
            Unit = InTime ? 0 : 365 * 86400.0;
            break;
        case 'W':
            Unit = InTime ? 0 : 7 * 86400.0;
            break;
        case 'D':
            Unit = InTime ? 0 : 86400;
            break;
        case 'H':
            Unit = InTime ? 3600 : 0;
            break;
        case 'M':
            Unit = InTime ? 60 : 30 * 86400.0;
            break;
        case 'S':
            Unit = InTime ? 1 : 0;
            break;
        default:
            break;
        }
        Seconds = std::min(Seconds + N * Unit, double(0xFFFFFFFFu));
        S.remove(0, I + 1);
    }
    // Rounds half up, so "PT1.5S" gives 2. The cap of 4294967295 survives the added half, because
    // the cast truncates.
    return quint32(Seconds + 0.5);
}

// Days, then the time of the rest: a day and six hours is "P1DT6H", never "P1D".
QString SecondsToDuration(quint32 Seconds)
{
    // Zero has no text; DurationToSeconds reads the empty string back as 0.
    if (Seconds == 0)
        return QString();
    QString Result = QStringLiteral("P");
    if (Seconds >= 86400)
        Result += QString::number(Seconds / 86400) + u'D';
    const quint32 Rest = Seconds % 86400;
    if (Rest == 0)
        return Result;
    // "T" is written only when a time follows: 86400 gives "P1D", 90061 gives "P1DT1H1M1S".
    Result += u'T';
    if (Rest / 3600)
        Result += QString::number(Rest / 3600) + u'H';
    if (Rest % 3600 / 60)
        Result += QString::number(Rest % 3600 / 60) + u'M';
    if (Rest % 60)
        Result += QString::number(Rest % 60) + u'S';
    return Result;
}

TWinTaskCompatibility OsTaskCompatibility()
{
    // The store speaks the newest schema the model knows.
    return tcWin10;
}

QString DequotePath(const QString& Path)
{
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (Path.size() >= 2 && Path.startsWith(u'"') && Path.endsWith(u'"'))
        return Path.mid(1, Path.size() - 2);
    return Path;
}

QString StatusToString(TWinTaskStatus Status)
{
    // Indexed by the enumerator: a new status needs its text at the same position.
    static const char* const Texts[] = {"Unknown", "Ready", "Queued", "Running", "Disabled"};
    return TrT(Texts[Status]);
}

QString CompatibilityToString(TWinTaskCompatibility Value)
{
    static const char* const Texts[] = {
        "deprecated", "Windows XP", "Windows Vista", "Windows 7", "Windows 10"};
    return TrT(Texts[Value]);
}

QString DaysOfWeekToString(int Mask)
{
    QStringList Names;
    // Bit 0 is Sunday, which Qt numbers 7; bits 1 to 6 already match Qt's Monday to Saturday. Mask
    // 3 gives Sunday, Monday.
    for (int Bit = 0; Bit < 7; ++Bit)
        if (Mask & (1 << Bit))
            Names.append(QLocale().dayName(Bit == 0 ? 7 : Bit, QLocale::LongFormat));
    return Names.join(QStringLiteral(", "));
}

QString WeeksOfMonthToString(int Mask)
{
    // Bit 4 stands for the last week, not a fifth one: mask 17 gives "First, Last".
    static const char* const Texts[] = {"First", "Second", "Third", "Fourth", "Last"};
    QStringList Names;
    for (int Bit = 0; Bit < 5; ++Bit)
        if (Mask & (1 << Bit))
            Names.append(TrT(Texts[Bit]));
    return Names.join(QStringLiteral(", "));
}

QString DaysOfMonthToString(quint32 Mask)
{
    QStringList Names;
    for (int Bit = 0; Bit < 31; ++Bit)
        if (Mask & (1u << Bit))
            Names.append(QString::number(Bit + 1));
    // Bits 0 to 30 are the days 1 to 31, and the top bit is the last day whatever its number:
    // 0x80000001 gives "1, Last".
    if (Mask & 0x80000000u)
        Names.append(TrT("Last"));
    return Names.join(QStringLiteral(", "));
}

QString MonthsToString(int Mask)
{
    QStringList Names;
    for (int Bit = 0; Bit < 12; ++Bit)
        if (Mask & (1 << Bit))
            Names.append(QLocale().monthName(Bit + 1, QLocale::LongFormat));
    return Names.join(QStringLiteral(", "));
}

namespace {

QString SingularPluralFormat(const QString& Singular, const QString& Plural, quint32 N)
{
    // The singular text carries no number; zero takes the plural form.
    return N == 1 ? Singular : TryFormat(Plural, {N});
}

}  // namespace

// Names only the largest unit and drops the rest: 5400 seconds read as "every hour", 7200 as
// "every 2 hours".
QString IntervalToString(quint32 Seconds)
{
    if (Seconds >= 86400)
        return SingularPluralFormat(TrT("every day"), TrT("every %u days"), Seconds / 86400);
    const quint32 H = Seconds / 3600, M = Seconds % 3600 / 60, S = Seconds % 60;
    if (H > 0)
        return SingularPluralFormat(TrT("every hour"), TrT("every %u hours"), H);
    if (M > 0)
        return SingularPluralFormat(TrT("every minute"), TrT("every %u minutes"), M);
    return SingularPluralFormat(TrT("every second"), TrT("every %u seconds"), S);
}
