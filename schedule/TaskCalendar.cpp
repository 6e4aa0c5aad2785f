/*
 * Works out when a task's time triggers fire, and writes the same schedules as systemd calendar
 * lines or crontab fields. ScheduleOfTrigger copies a stored trigger into a plain
 * TTriggerSchedule, and the functions that evaluate or print a schedule work from that copy.
 * NextOccurrence and LatestOccurrence walk day by day: IsTriggerDay picks the days, BaseOn gives
 * the start on such a day, and repetitions are added to it in seconds. LookBackDays decides how
 * far back the walk begins, so that repetitions begun on earlier days are not missed.
 * NextRunOfTask and LatestRunOfTask do this for the time triggers of a task and keep the best
 * result.
 */
#include "schedule/TaskCalendar.h"

#include "common/FileUtils.h"

#include <QDate>
#include <QTime>

namespace {

// 2928 days, more than the 2921 between 29 February 2096 and 29 February 2104, since 2100 has no
// leap day. It also ends the search for a trigger that matches no day at all.
constexpr int HorizonDays = 8 * 366;  // day 29 of February only: once in four (or eight) years

// A value below 1 gives an invalid QDateTime, which the evaluator reads as no start or no end.
// Otherwise the fields are read as UTC and the same date and time are then declared local, so no
// zone offset moves the clock time: 09:00 stays 09:00.
QDateTime LocalFromTaskTime(TDateTime Value)
{
    if (Value < 1)
        return QDateTime();
    const QDateTime Fields = DateTimeToQDateTime(Value, Qt::UTC);
    return QDateTime(Fields.date(), Fields.time(), Qt::LocalTime);
}

// The trigger's start on Day, as wall-clock time (see the header for the DST rules).
QDateTime BaseOn(const TTriggerSchedule& S, const QDate& Day)
{
    const QDateTime Base(Day, S.Start.time(), Qt::LocalTime);
    if (Base.isValid()) {
        // a time the change back to winter time repeats: its first instance
        const QDateTime Earlier = Base.addSecs(-3600);
        // Going back 3600 real seconds leaves the clock reading unchanged only if the clock was
        // set back an hour in between; 02:30 winter time then leads to 02:30 summer time.
        if (Earlier.date() == Day && Earlier.time() == S.Start.time())
            return Earlier;
        return Base;
    }
    // inside the gap of a change to summer time: the same time after the gap
    const int Gap = QDateTime(Day.addDays(1), QTime(0, 0), Qt::LocalTime).offsetFromUtc()
        - QDateTime(Day, QTime(0, 0), Qt::LocalTime).offsetFromUtc();
    // The offsets at the two midnights give the size of the jump: +2 h less +1 h is 3600, which
    // turns 02:30 into 03:30. Where they show no forward jump, one hour is assumed.
    return QDateTime(Day, S.Start.time().addSecs(Gap > 0 ? Gap : 3600), Qt::LocalTime);
}

// Days a task scheduler week counts from: the Sunday on or before Day.
QDate WeekStart(const QDate& Day)
{
    // Qt numbers Monday 1 to Sunday 7; the remainder makes Sunday 0, so a Wednesday goes back
    // three days and a Sunday stays.
    return Day.addDays(-(Day.dayOfWeek() % 7));
}

// How many days before the asked time a start may still have repetitions running; -1 means without
// limit and must be tested before the value is used as a number of days. Two hours give 7200 /
// 86400 + 1 = 1, because a start at 23:00 reaches into the next day; 36 hours give 2.
int LookBackDays(const TTriggerSchedule& S)
{
    if (S.Interval == 0)
        return 0;
    if (S.Duration == 0)
        return -1;  // every start repeats for ever: from the first day on
    return int(S.Duration / 86400) + 1;
}

}  // namespace

bool IsTimeTriggerType(TWinTaskTriggerType Type)
{
    return Type == ttTime || Type == ttDaily || Type == ttWeekly || Type == ttMonthly
        || Type == ttMonthlyDow;
}

TTriggerSchedule ScheduleOfTrigger(const TWinTaskTrigger& Trigger)
{
    TTriggerSchedule S;
    S.Type = Trigger.TriggerType();
    S.Enabled = Trigger.Enabled();
    S.Start = LocalFromTaskTime(Trigger.StartTime());
    S.End = LocalFromTaskTime(Trigger.EndTime());
    // IsTriggerDay divides by both intervals, so a stored 0 must become 1 here.
    S.DaysInterval = qMax<int>(1, Trigger.DaysInterval());
    S.WeeksInterval = qMax(1, Trigger.WeeksInterval());
    S.DaysOfWeek = Trigger.DaysOfWeek();
    S.WeeksOfMonth = Trigger.WeeksOfMonth();
    S.DaysOfMonth = Trigger.DaysOfMonth();
    S.MonthsOfYear = Trigger.MonthsOfYear();
    S.Interval = Trigger.Interval();
    S.Duration = Trigger.Duration();
    return S;
}

// Looks at the date rules alone; Enabled, End and the repetition are left to the callers. Days
// before the start's date are refused first, so the day and week differences below cannot be
// negative.
bool IsTriggerDay(const TTriggerSchedule& S, const QDate& Day)
{
    if (!S.Start.isValid() || Day < S.Start.date())
        return false;
    const int Weekday = Day.dayOfWeek() % 7;  // 0 = Sunday
    switch (S.Type) {
    case ttTime:
        return Day == S.Start.date();
    case ttDaily:
        return S.Start.date().daysTo(Day) % S.DaysInterval == 0;
    case ttWeekly:
        // Weeks are counted from Sunday to Sunday, not from the start day. With WeeksInterval 2
        // and a start on a Wednesday, the Monday 5 days later is one week on and does not count,
        // while the Monday 12 days later is two weeks on and does.
        return (S.DaysOfWeek & (1 << Weekday))
            && (WeekStart(S.Start.date()).daysTo(WeekStart(Day)) / 7) % S.WeeksInterval == 0;
    case ttMonthly:
        // Day 31 uses bit 30, so a day number cannot reach bit 31, which is tested separately
        // against the month's length.
        return (S.MonthsOfYear & (1 << (Day.month() - 1)))
            && ((S.DaysOfMonth & (1u << (Day.day() - 1)))
                || ((S.DaysOfMonth & 0x80000000u) && Day.day() == Day.daysInMonth()));
    case ttMonthlyDow:
        // Day 15 gives (15 - 1) / 7 = 2, the third week. Days after the 28th belong to no numbered
        // week and match only through the "last" bit, which takes the final seven days: 24 to 30
        // in a month of 30.
        return (S.MonthsOfYear & (1 << (Day.month() - 1))) && (S.DaysOfWeek & (1 << Weekday))
            && (((Day.day() <= 28) && (S.WeeksOfMonth & (1 << ((Day.day() - 1) / 7))))
                || ((S.WeeksOfMonth & 16) && Day.day() + 7 > Day.daysInMonth()));
    default:
        return false;
    }
}

QDateTime NextOccurrence(const TTriggerSchedule& S, const QDateTime& After)
{
    if (!S.Enabled || !IsTimeTriggerType(S.Type) || !S.Start.isValid())
        return QDateTime();
    const int Back = LookBackDays(S);
    QDate Day = Back < 0 ? S.Start.date() : qMax(S.Start.date(), After.date().addDays(-Back));
    // Counted from the later of After and the start, so a trigger that starts far in the future
    // still gets the whole horizon.
    const QDate Last = qMax(After.date(), S.Start.date()).addDays(HorizonDays);
    QDateTime Best;
    for (; Day <= Last; Day = Day.addDays(1)) {
        if (!IsTriggerDay(S, Day))
            continue;
        const QDateTime Base = BaseOn(S, Day);
        // Starts only get later from day to day, so none after this one can lie before the end
        // either.
        if (S.End.isValid() && Base > S.End)
            break;
        QDateTime Candidate;
        if (Base > After) {
            Candidate = Base;
        } else if (S.Interval > 0) {
            // Rounds down and adds one, so the result is strictly later than After. With a start
            // at 08:00, an interval of 900 and After at 08:20, 1200 / 900 + 1 = 2 steps give
            // 08:30. The duration itself is excluded: at 1800 seconds that firing would already be
            // outside.
            const qint64 Steps = Base.secsTo(After) / S.Interval + 1;
            const qint64 Offset = Steps * S.Interval;
            if (S.Duration == 0 || Offset < qint64(S.Duration))
                Candidate = Base.addSecs(Offset);
        }
        // Repetitions of different days can overlap, so the first candidate need not be the
        // earliest. Take daily starts at 08:00 repeating every 20 hours for 48, asked at 05:00 on
        // the second day: the first day's start offers the coming midnight, the second day's start
        // offers 08:00 and wins.
        if (Candidate.isValid() && (!S.End.isValid() || Candidate <= S.End)
            && (!Best.isValid() || Candidate < Best))
            Best = Candidate;
        if (Base > After && Best.isValid())
            break;  // later starts only come later
    }
    return Best;
}

// For each start up to Until this takes the last repetition not after Until, and keeps the latest
// one that is later than After. Passing the previous Until as the next After therefore meets no
// firing twice.
QDateTime LatestOccurrence(
    const TTriggerSchedule& S, const QDateTime& After, const QDateTime& Until)
{
    if (!S.Enabled || !IsTimeTriggerType(S.Type) || !S.Start.isValid() || Until <= After)
        return QDateTime();
    const int Back = LookBackDays(S);
    QDate Day = Back < 0 ? S.Start.date() : qMax(S.Start.date(), After.date().addDays(-Back - 1));
    QDateTime Best;
    for (; Day <= Until.date(); Day = Day.addDays(1)) {
        if (!IsTriggerDay(S, Day))
            continue;
        const QDateTime Base = BaseOn(S, Day);
        if (Base > Until)
            break;
        QDateTime Candidate = Base;
        if (S.Interval > 0) {
            // Rounds down to a whole step, which may be exactly Until. Past the duration, the last
            // step below it is used: with Interval 900 and Duration 3600, 3599 / 900 = 3 steps
            // give 2700, so a start at 08:00 ends with 08:45.
            qint64 Offset = Base.secsTo(Until) / S.Interval * S.Interval;
            if (S.Duration > 0 && Offset >= qint64(S.Duration))
                Offset = (qint64(S.Duration) - 1) / S.Interval * S.Interval;
            Candidate = Base.addSecs(Offset);
        }
        if (S.End.isValid() && Candidate > S.End)
            continue;
        if (Candidate > After && (!Best.isValid() || Candidate > Best))
            Best = Candidate;
    }
    return Best;
}

namespace {

// Choose turns a schedule into a time and Choose.Better orders two times, so one loop serves both
// the earliest and the latest. Triggers without a valid time are passed over; if none has one, the
// result is invalid.
template<typename Pick> QDateTime OverTimeTriggers(const TWinTask& Task, Pick Choose)
{
    QDateTime Best;
    for (int i = 0; i < Task.TriggerCount(); ++i) {
        const TWinTaskTrigger* Trigger = Task.GetTrigger(i);
        if (!IsTimeTriggerType(Trigger->TriggerType()))
            continue;
        const QDateTime Time = Choose(ScheduleOfTrigger(*Trigger));
        if (Time.isValid() && (!Best.isValid() || Choose.Better(Time, Best)))
            Best = Time;
    }
    return Best;
}

}  // namespace

QDateTime NextRunOfTask(const TWinTask& Task, const QDateTime& After)
{
    struct {
        QDateTime After;
        QDateTime operator()(const TTriggerSchedule& S) const { return NextOccurrence(S, After); }
        bool Better(const QDateTime& A, const QDateTime& B) const { return A < B; }
    } Choose {After};
    return OverTimeTriggers(Task, Choose);
}

QDateTime LatestRunOfTask(const TWinTask& Task, const QDateTime& After, const QDateTime& Until)
{
    struct {
        QDateTime After, Until;
        QDateTime operator()(const TTriggerSchedule& S) const
        {
            return LatestOccurrence(S, After, Until);
        }
        bool Better(const QDateTime& A, const QDateTime& B) const { return A > B; }
    } Choose {After, Until};
    return OverTimeTriggers(Task, Choose);
}

namespace {

QString Two(int N)
{
    return QStringLiteral("%1").arg(N, 2, 10, QLatin1Char('0'));
}

// Bits from Count upwards are ignored, so DaysOfMonth can be passed whole without its "last day"
// bit being listed. Mask 5 gives "01,03".
QString ListOfBits(quint32 Mask, int Count)
{
    QStringList Items;
    for (int i = 0; i < Count; ++i)
        if (Mask & (1u << i))
            Items.append(Two(i + 1));
    return Items.join(u',');
}

QString MonthsPart(int Mask)
{
    return (Mask & 0xFFF) == 0xFFF || Mask == 0 ? QStringLiteral("*")
                                                : ListOfBits(quint32(Mask), 12);
}

// The remainder puts Sunday, bit 0, at the end: mask 3 gives "Mon,Sun". An empty mask gives an
// empty text, which OnCalendarLines rules out before calling.
QString WeekdaysPart(int Mask)
{
    static const char* const Names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    QStringList Items;
    // systemd lists Monday first; the order does not matter to it
    for (int i = 1; i <= 7; ++i)
        if (Mask & (1 << (i % 7)))
            Items.append(QLatin1String(Names[i % 7]));
    return Items.join(u',');
}

QString TimePart(const QTime& Time)
{
    return Time.toString(QStringLiteral("HH:mm:ss"));
}

// The time of day for a repeating trigger: every step of the interval within an hour or a day
// where it divides it, else every minute at the start's second.
QString RepeatingTimePart(const TTriggerSchedule& S, bool& Exact)
{
    const QTime T = S.Start.time();
    // Stays false on every path: the pattern runs round the clock and carries neither the start
    // date nor the duration.
    Exact = false;
    // Every 15 minutes from 08:20:00 gives Step 15 and 20 % 15 = 5, so "*:05/15:00" fires at
    // minutes 5, 20, 35 and 50.
    if (S.Interval % 60 == 0 && S.Interval < 3600 && 3600 % S.Interval == 0) {
        const int Step = int(S.Interval / 60);
        return QStringLiteral("*:%1/%2:%3")
            .arg(Two(T.minute() % Step))
            .arg(Step)
            .arg(Two(T.second()));
    }
    // Every 2 hours from 09:30:00 gives 9 % 2 = 1 and so "01/2:30:00", the odd hours at half past.
    if (S.Interval % 3600 == 0 && S.Interval < 86400 && 86400 % S.Interval == 0) {
        const int Step = int(S.Interval / 3600);
        return QStringLiteral("%1/%2:%3:%4")
            .arg(Two(T.hour() % Step))
            .arg(Step)
            .arg(Two(T.minute()), Two(T.second()));
    }
    // 45 minutes fit neither case above; a start at 08:20:10 then gives "*:*:10".
    return QStringLiteral("*:*:%1").arg(Two(T.second()));
}

}  // namespace

QStringList OnCalendarLines(const TTriggerSchedule& S, bool& Exact)
{
    Exact = true;
    QStringList Lines;
    if (!S.Enabled || !IsTimeTriggerType(S.Type) || !S.Start.isValid())
        return Lines;
    QString Time = TimePart(S.Start.time());
    bool TimeExact = true;
    if (S.Interval > 0)
        Time = RepeatingTimePart(S, TimeExact);
    // an end of the trigger is left to the runner's gate
    Exact = TimeExact && !S.End.isValid();
    // a repetition may run past midnight: every day
    const bool AnyDay = S.Interval > 0;
    switch (S.Type) {
    case ttTime:
        if (AnyDay)
            Lines.append(QStringLiteral("*-*-* ") + Time);
        else
            Lines.append(S.Start.date().toString(QStringLiteral("yyyy-MM-dd ")) + Time);
        break;
    case ttDaily:
        Lines.append(QStringLiteral("*-*-* ") + Time);
        // A calendar line cannot count days or weeks from a start date, so it fires on every
        // candidate day and Exact is lowered; the weekly case does the same for its weeks.
        if (S.DaysInterval > 1)
            Exact = false;
        break;
    case ttWeekly:
        if (AnyDay) {
            Lines.append(QStringLiteral("*-*-* ") + Time);
        } else {
            // Without this the weekday part would be empty and the line would fire every day
            // instead of not at all.
            if (S.DaysOfWeek == 0)
                return {};
            Lines.append(WeekdaysPart(S.DaysOfWeek) + QStringLiteral(" *-*-* ") + Time);
        }
        if (S.WeeksInterval > 1)
            Exact = false;
        break;
    case ttMonthly: {
        if (AnyDay) {
            Lines.append(QStringLiteral("*-*-* ") + Time);
            break;
        }
        const QString Months = MonthsPart(S.MonthsOfYear);
        // Numbered days and the last day need separate lines, as only the latter is counted from
        // the month's end. Bits 0 and 14 in January at 08:00 give "*-01-01,15 08:00:00".
        if (S.DaysOfMonth & 0x7FFFFFFFu)
            Lines.append(
                QStringLiteral("*-%1-%2 %3").arg(Months, ListOfBits(S.DaysOfMonth, 31), Time));
        if (S.DaysOfMonth & 0x80000000u)
            Lines.append(QStringLiteral("*-%1~01 %2").arg(Months, Time));
        break;
    }
    case ttMonthlyDow: {
        if (AnyDay) {
            Lines.append(QStringLiteral("*-*-* ") + Time);
            break;
        }
        if (S.DaysOfWeek == 0)
            return {};
        const QString Months = MonthsPart(S.MonthsOfYear);
        const QString Days = WeekdaysPart(S.DaysOfWeek);
        static const char* const Ranges[] = {"01..07", "08..14", "15..21", "22..28"};
        for (int Week = 0; Week < 4; ++Week)
            if (S.WeeksOfMonth & (1 << Week))
                Lines.append(QStringLiteral("%1 *-%2-%3 %4")
                                 .arg(Days, Months, QLatin1String(Ranges[Week]), Time));
        // After "~" days count back from the month's end, so 01..07 are its last seven days, the
        // same ones IsTriggerDay accepts for bit 4.
        if (S.WeeksOfMonth & 16)
            Lines.append(QStringLiteral("%1 *-%2~01..07 %3").arg(Days, Months, Time));
        break;
    }
    default:
        break;
    }
    if (Lines.isEmpty())
        Exact = true;
    return Lines;
}

QStringList CronTimeFields(const TTriggerSchedule& S)
{
    if (!S.Enabled || !IsTimeTriggerType(S.Type) || !S.Start.isValid())
        return {};
    const QTime T = S.Start.time();
    // The fields have no place for a step counted from the start, so a repeating trigger asks for
    // every minute. Otherwise minute and hour are kept: 07:05 becomes "5 7 * * *".
    if (S.Interval > 0)
        return {QStringLiteral("* * * * *")};
    // cron cannot say "last day" or "n-th weekday": the day is left to the runner's gate
    return {QStringLiteral("%1 %2 * * *").arg(T.minute()).arg(T.hour())};
}
