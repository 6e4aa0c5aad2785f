/*
 * Checks the calendar arithmetic of task triggers: when a schedule fires next, when it last fired
 * within a window, and how it is written as systemd calendar lines or cron fields. A set of named
 * schedules feeds the tests, so the firing times and the generated lines are checked against the
 * same triggers. Fixed dates cover month ends, repetitions and summer time, and the calendar lines
 * are also run through systemd-analyze and compared with the evaluator. Every test body first
 * switches the process to the Berlin zone, because local times built before that belong to another
 * zone.
 */
#include "schedule/TaskCalendar.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TestEnv.h"

#include <QRegularExpression>

namespace {

// The result depends on the process's time zone, so call it after the zone is set, or rebuild the
// value from its date and time as nextOccurrence does.
QDateTime Local(int Y, int M, int D, int h, int m, int s = 0)
{
    return QDateTime(QDate(Y, M, D), QTime(h, m, s), Qt::LocalTime);
}

TTriggerSchedule Make(TWinTaskTriggerType Type, const QDateTime& Start)
{
    TTriggerSchedule S;
    S.Type = Type;
    S.Start = Start;
    return S;
}

// The schedules of the table tests, by name; all start 2027-01-01 in Berlin.
TTriggerSchedule Named(const QString& Name)
{
    const QDateTime Start = Local(2027, 1, 1, 10, 0);
    // A one-time trigger fires at its start and at no other time, so it gets a date of its own.
    if (Name == QLatin1String("once"))
        return Make(ttTime, Local(2027, 3, 15, 9, 30));
    if (Name == QLatin1String("daily")) {
        return Make(ttDaily, Start);
    }
    if (Name == QLatin1String("every 3 days")) {
        TTriggerSchedule S = Make(ttDaily, Start);
        S.DaysInterval = 3;
        return S;
    }
    if (Name == QLatin1String("weekly")) {
        TTriggerSchedule S = Make(ttWeekly, Start);
        // Bit 0 is Sunday, so Monday is 1 << 1 = 2 and Friday is 1 << 5 = 32.
        S.DaysOfWeek = 2 | 32;  // Monday, Friday
        return S;
    }
    if (Name == QLatin1String("every 2 weeks")) {
        TTriggerSchedule S = Make(ttWeekly, Start);
        S.DaysOfWeek = 2;
        S.WeeksInterval = 2;
        return S;
    }
    if (Name == QLatin1String("month days")) {
        TTriggerSchedule S = Make(ttMonthly, Start);
        // Day n is bit n - 1: bit 0 is the 1st and bit 30 the 31st.
        S.DaysOfMonth = 1u | (1u << 30);  // 1st and 31st
        S.MonthsOfYear = 0xFFF;
        return S;
    }
    if (Name == QLatin1String("last day")) {
        TTriggerSchedule S = Make(ttMonthly, Start);
        // Bit 31 lies beyond the 31 real days and stands for the last day of the month, whatever
        // its number.
        S.DaysOfMonth = 0x80000000u;
        // Month n is bit n - 1, so February is 2 and April is 8.
        S.MonthsOfYear = 2 | 8;  // February, April
        return S;
    }
    if (Name == QLatin1String("second monday")) {
        TTriggerSchedule S = Make(ttMonthlyDow, Start);
        S.DaysOfWeek = 2;
        S.WeeksOfMonth = 2;
        S.MonthsOfYear = 0xFFF;
        return S;
    }
    if (Name == QLatin1String("last friday")) {
        TTriggerSchedule S = Make(ttMonthlyDow, Start);
        S.DaysOfWeek = 32;
        // Weeks are bits as well: 2 is the second one, and 16, the fifth bit, means the last one
        // even in a month with only four such weekdays.
        S.WeeksOfMonth = 16;
        S.MonthsOfYear = 0xFFF;
        return S;
    }
    if (Name == QLatin1String("hourly for 3 hours")) {
        TTriggerSchedule S = Make(ttDaily, Local(2027, 1, 1, 22, 30));
        S.Interval = 3600;
        // Both values are in seconds. The end of the duration is exclusive: a start at 22:30 gives
        // 22:30, 23:30 and 00:30, but not 01:30.
        S.Duration = 3 * 3600;
        return S;
    }
    if (Name == QLatin1String("every 45 minutes")) {
        TTriggerSchedule S = Make(ttDaily, Start);
        S.Interval = 45 * 60;
        // A duration of 0 repeats without end. The steps run on from the first start: 51 of them
        // make 38 hours 15 minutes, which leads from 10:00 on January 1 to 00:15 on January 3.
        S.Duration = 0;
        return S;
    }
    // An unknown name gives a default schedule instead of an error, so a misspelt table entry
    // shows up only through the comparison that follows.
    return TTriggerSchedule();
}

// systemd's next elapses of Line after Base, in the local zone, as our QDateTime.
QList<QDateTime> SystemdElapses(
    const QString& Line, const QDateTime& Base, int Count, QString& Error)
{
    // The base is passed as seconds since the epoch, which names one instant and leaves no zone
    // for the tool to interpret.
    const auto Result = sorvane::test::runTool(QStringLiteral("systemd-analyze"),
        {QStringLiteral("calendar"), QStringLiteral("--iterations=%1").arg(Count),
            QStringLiteral("--base-time=@%1").arg(Base.toSecsSinceEpoch()), Line});
    QList<QDateTime> Times;
    // On failure the list is empty and Error is filled; callers should look at Error to tell this
    // from a line that does not elapse.
    if (!Result.ok()) {
        Error = Result.describe();
        return Times;
    }
    // Takes the UTC times from the output, as a local time would be ambiguous in the hour that
    // occurs twice in autumn.
    static const QRegularExpression Pattern(
        QStringLiteral("\\(in UTC\\): \\w+ (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) UTC"));
    auto It = Pattern.globalMatch(QString::fromUtf8(Result.out));
    while (It.hasNext()) {
        QDateTime Utc =
            QDateTime::fromString(It.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The parsed value is marked as local at first. setTimeSpec relabels it as UTC without
        // moving the clock, and only then does toLocalTime convert it.
        Utc.setTimeSpec(Qt::UTC);
        Times.append(Utc.toLocalTime());
    }
    return Times;
}

}  // namespace

class TestTaskCalendar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nextOccurrence_data()
    {
        QTest::addColumn<QString>("schedule");
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<QDateTime>("next");
        QTest::newRow("once, before")
            << "once" << Local(2027, 1, 1, 0, 0) << Local(2027, 3, 15, 9, 30);
        // The moment given is itself excluded: asking from the firing time gives the next one,
        // here none, shown as an invalid QDateTime.
        QTest::newRow("once, after") << "once" << Local(2027, 3, 15, 9, 30) << QDateTime();
        QTest::newRow("daily, same day")
            << "daily" << Local(2027, 2, 3, 9, 0) << Local(2027, 2, 3, 10, 0);
        QTest::newRow("daily, next day")
            << "daily" << Local(2027, 2, 3, 10, 0) << Local(2027, 2, 4, 10, 0);
        QTest::newRow("daily, before start")
            << "daily" << Local(2026, 5, 1, 12, 0) << Local(2027, 1, 1, 10, 0);
        // Counted from January 1, the firing days are the 1st, 4th, 7th and so on.
        QTest::newRow("every 3 days")
            << "every 3 days" << Local(2027, 1, 2, 0, 0) << Local(2027, 1, 4, 10, 0);
        QTest::newRow("weekly") << "weekly" << Local(2027, 1, 1, 10, 0) << Local(2027, 1, 4, 10, 0);
        // 2027-01-01 is a Friday: Monday the 4th lies in the week after the start's
        QTest::newRow("every 2 weeks skips one")
            << "every 2 weeks" << Local(2027, 1, 1, 11, 0) << Local(2027, 1, 11, 10, 0);
        QTest::newRow("31st skips April")
            << "month days" << Local(2027, 3, 31, 11, 0) << Local(2027, 4, 1, 10, 0);
        // April has no 31st, so that day is skipped rather than moved to the 30th.
        QTest::newRow("31st after April 1")
            << "month days" << Local(2027, 4, 1, 11, 0) << Local(2027, 5, 1, 10, 0);
        QTest::newRow("last day of February")
            << "last day" << Local(2027, 1, 1, 11, 0) << Local(2027, 2, 28, 10, 0);
        QTest::newRow("last day of leap February")
            << "last day" << Local(2028, 1, 1, 11, 0) << Local(2028, 2, 29, 10, 0);
        QTest::newRow("last day of April")
            << "last day" << Local(2027, 3, 1, 0, 0) << Local(2027, 4, 30, 10, 0);
        QTest::newRow("second Monday")
            << "second monday" << Local(2027, 2, 1, 11, 0) << Local(2027, 2, 8, 10, 0);
        QTest::newRow("last Friday of February")
            << "last friday" << Local(2027, 2, 1, 0, 0) << Local(2027, 2, 26, 10, 0);
        // April 2027 has Fridays on the 2nd, 9th, 16th, 23rd and 30th; taking the fourth as the
        // last would give the 23rd.
        QTest::newRow("last Friday of a 5-Friday month")
            << "last friday" << Local(2027, 4, 1, 0, 0) << Local(2027, 4, 30, 10, 0);
        QTest::newRow("repetition within duration")
            << "hourly for 3 hours" << Local(2027, 1, 5, 23, 0) << Local(2027, 1, 5, 23, 30);
        // The step at 00:30 belongs to the start of the day before, so an evaluator has to look
        // back past midnight.
        QTest::newRow("repetition past midnight")
            << "hourly for 3 hours" << Local(2027, 1, 5, 23, 45) << Local(2027, 1, 6, 0, 30);
        // After 00:30 the next step would be 01:30, where the three hours end, so the following
        // firing is the evening start.
        QTest::newRow("repetition ended")
            << "hourly for 3 hours" << Local(2027, 1, 6, 0, 45) << Local(2027, 1, 6, 22, 30);
        // 38 hours after the first start: the first start's steps come before the later days'
        QTest::newRow("indefinite repetition")
            << "every 45 minutes" << Local(2027, 1, 3, 0, 0) << Local(2027, 1, 3, 0, 15);
        // changes of summer time in Berlin: 2027-03-28 02:00 -> 03:00, 2027-10-31 03:00 -> 02:00
        QTest::newRow("daily across spring change")
            << "daily" << Local(2027, 3, 27, 10, 0) << Local(2027, 3, 28, 10, 0);
        QTest::newRow("daily across autumn change")
            << "daily" << Local(2027, 10, 30, 10, 0) << Local(2027, 10, 31, 10, 0);
    }
    void nextOccurrence()
    {
        sorvane::test::ScopedTimeZone Zone("Europe/Berlin");
        QFETCH(QString, schedule);
        QFETCH(QDateTime, after);
        QFETCH(QDateTime, next);
        // the table's values were made in the test's zone: read them again in Berlin's
        const QDateTime After(after.date(), after.time(), Qt::LocalTime);
        // An invalid time means that no firing is expected, and it is passed on as it is, not
        // rebuilt from an empty date.
        const QDateTime Expected =
            next.isValid() ? QDateTime(next.date(), next.time(), Qt::LocalTime) : QDateTime();
        TTriggerSchedule S = Named(schedule);
        S.Start = QDateTime(S.Start.date(), S.Start.time(), Qt::LocalTime);
        QCOMPARE(NextOccurrence(S, After), Expected);
    }

    void summerTimeGaps()
    {
        sorvane::test::ScopedTimeZone Zone("Europe/Berlin");
        // 02:30 does not exist on 2027-03-28: it fires after the gap, at 03:30 summer time
        TTriggerSchedule S = Make(ttDaily, Local(2027, 3, 1, 2, 30));
        const QDateTime Spring = NextOccurrence(S, Local(2027, 3, 27, 12, 0));
        // 02:30 with the winter offset of one hour is 01:30 UTC, which the clock shows as 03:30
        // after the change. Comparing in UTC pins down the instant.
        QCOMPARE(Spring.toUTC(), QDateTime(QDate(2027, 3, 28), QTime(1, 30), Qt::UTC));
        // The shift holds for that one day; the next firing is back at 02:30.
        QCOMPARE(NextOccurrence(S, Spring), Local(2027, 3, 29, 2, 30));
        // 02:30 exists twice on 2027-10-31: once, at the first (summer time) instance
        const QDateTime Autumn = NextOccurrence(S, Local(2027, 10, 30, 12, 0));
        // The first 02:30 still has the summer offset of two hours, hence 00:30 UTC. The second,
        // at 01:30 UTC, must not fire, so the next result is on November 1.
        QCOMPARE(Autumn.toUTC(), QDateTime(QDate(2027, 10, 31), QTime(0, 30), Qt::UTC));
        QCOMPARE(NextOccurrence(S, Autumn), Local(2027, 11, 1, 2, 30));
        // repetitions count real hours across the change
        TTriggerSchedule R = Make(ttDaily, Local(2027, 3, 1, 0, 0));
        R.Interval = 3600;
        R.Duration = 4 * 3600;
        // 01:30 local is 00:30 UTC. Hourly steps from midnight fall on 23:00, 00:00, 01:00 and
        // 02:00 UTC, so the next is 01:00 UTC, which is 03:00 on the clock.
        QCOMPARE(NextOccurrence(R, Local(2027, 3, 28, 1, 30)).toUTC(),
            QDateTime(QDate(2027, 3, 28), QTime(1, 0), Qt::UTC));
    }

    void latestOccurrence()
    {
        sorvane::test::ScopedTimeZone Zone("Europe/Berlin");
        const TTriggerSchedule S = Named(QStringLiteral("last day"));
        QCOMPARE(LatestOccurrence(S, Local(2027, 1, 1, 0, 0), Local(2027, 5, 1, 0, 0)),
            Local(2027, 4, 30, 10, 0));
        // The lower bound is exclusive: a firing exactly at the start of the window is not found,
        // and no other lies before May 1.
        QCOMPARE(
            LatestOccurrence(S, Local(2027, 4, 30, 10, 0), Local(2027, 5, 1, 0, 0)), QDateTime());
        const TTriggerSchedule R = Named(QStringLiteral("hourly for 3 hours"));
        // The latest step in the window is the one after midnight, which comes from the start on
        // January 5.
        QCOMPARE(LatestOccurrence(R, Local(2027, 1, 5, 0, 0), Local(2027, 1, 6, 5, 0)),
            Local(2027, 1, 6, 0, 30));
        QCOMPARE(LatestOccurrence(R, Local(2027, 1, 5, 0, 0), Local(2027, 1, 5, 23, 59)),
            Local(2027, 1, 5, 23, 30));
        TTriggerSchedule Ended = Named(QStringLiteral("daily"));
        // The end cuts off both directions: there is no next firing after the one on January 3,
        // and a search reaching into February still finds that one.
        Ended.End = Local(2027, 1, 3, 12, 0);
        QCOMPARE(NextOccurrence(Ended, Local(2027, 1, 3, 11, 0)), QDateTime());
        QCOMPARE(LatestOccurrence(Ended, Local(2027, 1, 1, 0, 0), Local(2027, 2, 1, 0, 0)),
            Local(2027, 1, 3, 10, 0));
    }

    // Each OnCalendar line is read by systemd itself; an exact one must fire where our
    // evaluator does, a superset one at least there.
    void onCalendarAgainstSystemd_data()
    {
        QTest::addColumn<QString>("schedule");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("exact");
        QTest::newRow("once") << "once" << QStringList {"2027-03-15 09:30:00"} << true;
        QTest::newRow("daily") << "daily" << QStringList {"*-*-* 10:00:00"} << true;
        // A calendar line cannot count days from a start date, so the line fires daily and is
        // marked inexact.
        QTest::newRow("every 3 days") << "every 3 days" << QStringList {"*-*-* 10:00:00"} << false;
        QTest::newRow("weekly") << "weekly" << QStringList {"Mon,Fri *-*-* 10:00:00"} << true;
        QTest::newRow("every 2 weeks")
            << "every 2 weeks" << QStringList {"Mon *-*-* 10:00:00"} << false;
        QTest::newRow("month days") << "month days" << QStringList {"*-*-01,31 10:00:00"} << true;
        // The tilde counts from the end of the month, so ~01 is its last day in leap years too.
        QTest::newRow("last day") << "last day" << QStringList {"*-02,04~01 10:00:00"} << true;
        // The days 8 to 14 contain each weekday once, and for Monday that is the second of the
        // month.
        QTest::newRow("second monday")
            << "second monday" << QStringList {"Mon *-*-08..14 10:00:00"} << true;
        QTest::newRow("last friday")
            << "last friday" << QStringList {"Fri *-*~01..07 10:00:00"} << true;
        QTest::newRow("hourly for 3 hours")
            << "hourly for 3 hours" << QStringList {"*-*-* 00/1:30:00"} << false;
        // Steps of 45 minutes do not fall on the same minutes every hour, so the line covers them
        // by firing each minute.
        QTest::newRow("every 45 minutes")
            << "every 45 minutes" << QStringList {"*-*-* *:*:00"} << false;
    }
    void onCalendarAgainstSystemd()
    {
        sorvane::test::ScopedTimeZone Zone("Europe/Berlin");
        QFETCH(QString, schedule);
        QFETCH(QStringList, lines);
        QFETCH(bool, exact);
        const TTriggerSchedule S = Named(schedule);
        bool Exact;
        QCOMPARE(OnCalendarLines(S, Exact), lines);
        QCOMPARE(Exact, exact);
        // A missing tool fails the test instead of skipping it, so the comparison cannot silently
        // drop out.
        QVERIFY2(sorvane::test::hasTool(QStringLiteral("systemd-analyze")),
            "systemd-analyze is needed to check calendar lines");
        // ours, from just before the start, for a year and a half
        QList<QDateTime> Ours;
        // One second before the start, because NextOccurrence excludes the moment it is given and
        // the start itself has to be in the list.
        QDateTime T = S.Start.addSecs(-1);
        const QDateTime Until = S.Start.addDays(540);
        // T is both the result and the next starting point. The loop ends after 12 firings, at the
        // limit, or at an invalid time, as the one-time schedule gives after its first.
        while (Ours.size() < 12 && (T = NextOccurrence(S, T)).isValid() && T < Until)
            Ours.append(T);
        QVERIFY(!Ours.isEmpty());
        QList<QDateTime> Theirs;
        for (const QString& Line : lines) {
            QString Error;
            // An exact line needs as many elapses as we have; a superset fires more often, so more
            // are fetched to reach across our times.
            const int Count = Exact ? Ours.size() : 200;
            Theirs += SystemdElapses(Line, S.Start.addSecs(-1), Count, Error);
            QVERIFY2(Error.isEmpty(), qPrintable(Error));
        }
        std::sort(Theirs.begin(), Theirs.end());
        if (Exact) {
            QCOMPARE(Theirs.mid(0, Ours.size()), Ours);
        } else {
            // Our times beyond systemd's last one cannot be judged and are passed over. For the
            // line that fires each minute, 200 elapses reach from 10:00 to 13:19, so the steps
            // from 10:00 to 13:00 are compared.
            for (const QDateTime& Time : Ours)
                if (Time <= Theirs.last())
                    QVERIFY2(Theirs.contains(Time), qPrintable(Time.toString(Qt::ISODate)));
        }
    }

    void cronFields()
    {
        sorvane::test::ScopedTimeZone Zone("Europe/Berlin");
        // The cron fields keep only the time of day here, so they fire daily and not just on the
        // last Friday.
        QCOMPARE(CronTimeFields(Named(QStringLiteral("last friday"))), QStringList {"0 10 * * *"});
        QCOMPARE(
            CronTimeFields(Named(QStringLiteral("hourly for 3 hours"))), QStringList {"* * * * *"});
        TTriggerSchedule Disabled = Named(QStringLiteral("daily"));
        Disabled.Enabled = false;
        QVERIFY(CronTimeFields(Disabled).isEmpty());
        bool Exact;
        QVERIFY(OnCalendarLines(Disabled, Exact).isEmpty());
        // A logon trigger has no calendar time, so it gives no lines even though it is enabled and
        // has a start.
        QVERIFY(OnCalendarLines(Make(ttLogon, Local(2027, 1, 1, 0, 0)), Exact).isEmpty());
    }
};

SORVANE_TEST_MAIN(TestTaskCalendar)
#include "tst_TaskCalendar.moc"
