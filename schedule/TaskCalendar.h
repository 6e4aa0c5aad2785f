#pragma once

// When a task's time triggers fire: our own evaluator of the Task Scheduler's calendar rules
// (which gives NextRunTime and lets the runner tell a due firing from a superset one), and the
// systemd OnCalendar= lines that fire at those times or, where OnCalendar cannot say them
// exactly, at a superset of them.
//
// Times are local: a trigger's start time of day is kept as wall-clock time on each day it
// fires; a time that a change to summer time skips fires at the same time after the gap (02:30
// becomes 03:30), and a time that the change back repeats fires once, at its first instance.
// Repetitions count real seconds from each start.

#include "schedule/WinTask.h"

#include <QDateTime>
#include <QStringList>

struct TTriggerSchedule {
    TWinTaskTriggerType Type = ttTime;
    bool Enabled = true;
    QDateTime Start;  // local; invalid: the trigger never fires
    QDateTime End;  // local; invalid: no end
    int DaysInterval = 1;
    int WeeksInterval = 1;
    int DaysOfWeek = 0;  // bit 0 = Sunday
    int WeeksOfMonth = 0;  // bit 0 = first week … bit 3 = fourth, bit 4 = last
    quint32 DaysOfMonth = 0;  // bit 0 = day 1 … bit 30 = day 31, bit 31 = last day
    int MonthsOfYear = 0;  // bit 0 = January
    quint32 Interval = 0;  // repetition, seconds; 0 = none
    quint32 Duration = 0;  // seconds; 0 with an interval = indefinitely
};

// The types that fire at calendar times.
bool IsTimeTriggerType(TWinTaskTriggerType Type);
TTriggerSchedule ScheduleOfTrigger(const TWinTaskTrigger& Trigger);

// The first firing later than After; invalid when there is none (within eight years).
QDateTime NextOccurrence(const TTriggerSchedule& Schedule, const QDateTime& After);
// The latest firing F with After < F <= Until; invalid when none.
QDateTime LatestOccurrence(
    const TTriggerSchedule& Schedule, const QDateTime& After, const QDateTime& Until);
// Whether Day is a day the trigger starts on (repetitions aside).
bool IsTriggerDay(const TTriggerSchedule& Schedule, const QDate& Day);

// The next firing of any enabled time trigger of Task after After; invalid when none.
QDateTime NextRunOfTask(const TWinTask& Task, const QDateTime& After);
// The latest firing of any enabled time trigger in (After, Until].
QDateTime LatestRunOfTask(const TWinTask& Task, const QDateTime& After, const QDateTime& Until);

// OnCalendar= values (without the key) that fire at every firing of Schedule; Exact tells
// whether they fire at nothing else (otherwise the runner gates). Empty for a trigger that
// never fires by the calendar.
QStringList OnCalendarLines(const TTriggerSchedule& Schedule, bool& Exact);
// The crontab time fields ("m h dom mon dow") firing at a superset of Schedule's firings.
QStringList CronTimeFields(const TTriggerSchedule& Schedule);
