/*
 * Decides what one step of a rotation does and names the folder it writes to. PlanScheduleStep
 * works from the schedule and the date alone and changes neither; the new state is returned in the
 * plan for the caller to store. StepArguments then turns a run of that plan into program
 * arguments. The slot names are built from fixed words and marks, not translated ones, so a folder
 * keeps its name whatever the language.
 */
#include "apps/slotwright/SlotwrightRules.h"
#include "platform/Translation.h"

#include <QLocale>

namespace {

const QDate DayZero(1899, 12, 30);

// The slot's mark of the mode: the first letter of its word, in capitals.
QChar ModeLetter(TBackupMode Mode)
{
    // Taken from ModeWord and not from ModeText, whose translation could begin with another
    // letter.
    return ModeWord(Mode).front().toUpper();
}

TBackupMode StepMode(const TSchedTask& Schedule)
{
    return Schedule.Diff ? TBackupMode::Differential : TBackupMode::Incremental;
}

}  // namespace

QString ModeWord(TBackupMode Mode)
{
    switch (Mode) {
    case TBackupMode::Full:
        return QStringLiteral("full");
    case TBackupMode::Differential:
        return QStringLiteral("differential");
    case TBackupMode::Incremental:
        break;
    }
    return QStringLiteral("incremental");
}

QString ModeText(TBackupMode Mode)
{
    switch (Mode) {
    case TBackupMode::Full:
        return Tr("Full");
    case TBackupMode::Differential:
        return Tr("Differential");
    case TBackupMode::Incremental:
        break;
    }
    return Tr("Incremental");
}

QString DayMark(int Day)
{
    static const char* const marks[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
    return Day >= 1 && Day <= 7 ? QString::fromLatin1(marks[Day - 1]) : QString();
}

int DayNumber(const QDate& Date)
{
    // 1900-01-01 gives 2; dates before day zero give negative numbers.
    return int(DayZero.daysTo(Date));
}

QString LongDayName(int Day)
{
    return Day >= 1 && Day <= 7 ? QLocale::system().dayName(Day, QLocale::LongFormat) : QString();
}

QString StepSlotName(const TSchedTask& Schedule, int Step, TBackupMode Mode)
{
    // The width follows the whole rotation, not the step, so all its slots have names of equal
    // length: step 6 of 2 x 5 is "Bu06F", step 11 of 10 x 10 is "Bu011F".
    const int digits = TotalSteps(Schedule) <= 99 ? 2 : 3;
    return QStringLiteral("Bu%1").arg(Step, digits, 10, QLatin1Char('0')) + ModeLetter(Mode);
}

QString WeeklySlotName(int Day, int Cycle, TBackupMode Mode)
{
    return QStringLiteral("Bu") + DayMark(Day) + QString::number(Cycle) + ModeLetter(Mode);
}

TStepPlan PlanScheduleStep(const TSchedTask& Schedule, const QDate& Today, bool Repeat)
{
    TStepPlan plan;
    const int today = DayNumber(Today);
    const int weekday = Today.dayOfWeek();
    const int total = int(TotalSteps(Schedule));
    int next = Schedule.NextCyc;
    int lastFull = Schedule.LastFull;
    // The early returns below leave NextCyc and LastFull at 0, so the state in the plan may be
    // stored only when Outcome is Due.
    plan.LastDay = today;
    if (Schedule.Steps < 1 || Schedule.Cycles < 1 || total < 1) {
        plan.Outcome = TStepOutcome::Invalid;
        return plan;
    }
    if (Schedule.LastDay == today && !Repeat) {
        plan.Outcome = TStepOutcome::AlreadyDone;
        return plan;
    }
    // A schedule that never ran has no previous step, so Repeat is dropped; otherwise step 1 would
    // turn into the last one.
    if (next == 0) {
        Repeat = false;
        if (!IsWeekly(Schedule) || weekday == Schedule.FirstDay)
            next = 1;
    }
    if (next == 0) {
        plan.Outcome = TStepOutcome::WaitFirstDay;
        return plan;
    }
    // NextCyc already points past the step that ran, so a repeat goes one back, from 1 to the
    // last. The advance at the end then restores the same NextCyc.
    if (Repeat)
        next = next == 1 ? total : next - 1;

    if (IsWeekly(Schedule)) {
        // Steps 1 to 7 are cycle 1, step 8 begins cycle 2. With no full backup recorded, the
        // current cycle is assumed and nothing is caught up.
        const int cycle = (next - 1) / WeeklySteps + 1;
        const int lastFullCycle = lastFull > 0 ? (lastFull - 1) / WeeklySteps + 1 : cycle;
        // On the first weekday the regular full backup is the cycle's full backup: catching
        // up as well would write two full backups into the same slot.
        if (cycle != lastFullCycle && weekday != Schedule.FirstDay) {
            // Set to the first step of the cycle, so the next run finds its full backup present.
            // With FirstDay=1, next=9 and lastFull=1 on a Wednesday, this gives 8: "BuMo2F" is
            // caught up, then "BuWe2D" or "BuWe2I" runs.
            lastFull = (next - 1) / WeeklySteps * WeeklySteps + 1;
            plan.CatchUp = true;
            plan.CatchUpRun.Mode = TBackupMode::Full;
            plan.CatchUpRun.Slot = WeeklySlotName(Schedule.FirstDay, cycle, TBackupMode::Full);
            plan.CatchUpStep = next;
        }
        // The weekday decides, not the step number. Any number within the cycle will do for
        // lastFull, since only its cycle is compared.
        if (weekday == Schedule.FirstDay) {
            plan.Run.Mode = TBackupMode::Full;
            lastFull = next;
        } else {
            plan.Run.Mode = StepMode(Schedule);
        }
        plan.Run.Slot = WeeklySlotName(weekday, cycle, plan.Run.Mode);
    } else {
        // With 5 steps per cycle, steps 1, 6 and 11 are full; with one step, every run is.
        plan.Run.Mode = (next - 1) % Schedule.Steps == 0 ? TBackupMode::Full : StepMode(Schedule);
        plan.Run.Slot = StepSlotName(Schedule, next, plan.Run.Mode);
    }
    // After the last step the rotation returns to 1 and its slots are used again.
    ++next;
    if (next > total)
        next = 1;
    plan.NextCyc = next;
    plan.LastFull = lastFull;
    plan.ReportStep = next;
    return plan;
}

// Mode and folder come from Run, so the same call serves both the catch-up and the regular run.
QStringList StepArguments(
    const TSchedTask& Schedule, const TStepRun& Run, const QStringList& Options)
{
    // Each argument goes to the program as it is: blanks and quotes in the job's name or
    // in an option stay intact.
    QStringList arguments {Schedule.Task, QStringLiteral("-startapp:slotwright"),
        QStringLiteral("-mode:") + ModeWord(Run.Mode), QStringLiteral("-backupdir:") + Run.Slot,
        QStringLiteral("-force")};
    arguments += Options;
    return arguments;
}
