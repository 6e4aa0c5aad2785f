/*
 * Works out which backup a schedule has to make today, runs it and records the new position.
 * PlanScheduleStep calculates on copies and returns a plan; StepArguments turns a planned run into
 * arguments, RunScheduleStep starts it, and StoreScheduleState writes the position back under a
 * file lock. Positions in a rotation count from 1, with 0 for one that has not begun. Weekdays run
 * from 1 for Monday to 7 for Sunday, and dates are kept as day counts from DayZero.
 */
#include "apps/slotwright/SlotwrightMain.h"

#include "common/IniFileUtils.h"
#include "common/MessageService.h"
#include "common/WinExecute.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/FileIo.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"
#include "schedule/TaskStore.h"

#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstdio>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The day zero of OLE and Delphi dates; 1 January 1900 is day 2. Stored LastDay values count from
// here, so another date would make them stand for other days.
const QDate DayZero(1899, 12, 30);

// The last character of a slot name. The return after the switch serves Incremental and keeps a
// value outside the enum from running off the end.
QChar ModeLetter(TBackupMode Mode)
{
    switch (Mode) {
    case TBackupMode::Full:
        return QLatin1Char('F');
    case TBackupMode::Differential:
        return QLatin1Char('D');
    case TBackupMode::Incremental:
        break;
    }
    return QLatin1Char('I');
}

// The mode of each run that is not a full backup; one schedule never mixes the two.
TBackupMode StepMode(const TSchedTask& Schedule)
{
    return Schedule.Diff ? TBackupMode::Differential : TBackupMode::Incremental;
}

}  // namespace

// Not translated, because the word goes into the -mode: argument. ModeText is the counterpart for
// people.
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
    // Fixed marks rather than locale names, since they become part of slot names, which must stay
    // the same when the language changes. A day outside 1 to 7 gives an empty string and never
    // reaches the array.
    static const char* const marks[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
    return Day >= 1 && Day <= 7 ? QString::fromLatin1(marks[Day - 1]) : QString();
}

int DayNumber(const QDate& Date)
{
    // Whole days, so two times on the same date give the same number; dates before DayZero are
    // negative.
    return int(DayZero.daysTo(Date));
}

QString LongDayName(int Day)
{
    // Qt also numbers weekdays from 1 for Monday, so Day needs no conversion.
    return Day >= 1 && Day <= 7 ? QLocale::system().dayName(Day, QLocale::LongFormat) : QString();
}

QString StepSlotName(const TSchedTask& Schedule, int Step, TBackupMode Mode)
{
    // The width follows the whole rotation, not the single step, so all names of a schedule are
    // equally long: step 7 as a full backup is "Bu07F" with up to 99 steps and "Bu007F" with more.
    const int digits = TotalSteps(Schedule) <= 99 ? 2 : 3;
    return QStringLiteral("Bu%1").arg(Step, digits, 10, QLatin1Char('0')) + ModeLetter(Mode);
}

QString WeeklySlotName(int Day, int Cycle, TBackupMode Mode)
{
    // Monday in cycle 2 as a full backup gives "BuMo2F". The name returns when the rotation
    // reaches that cycle again.
    return QStringLiteral("Bu") + DayMark(Day) + QString::number(Cycle) + ModeLetter(Mode);
}

// Changes nothing outside the plan: the caller copies NextCyc, LastFull and LastDay into the
// schedule once the run has started. Repeat is a copy and may be cleared below.
TStepPlan PlanScheduleStep(const TSchedTask& Schedule, const QDate& Today, bool Repeat)
{
    TStepPlan plan;
    const int today = DayNumber(Today);
    const int weekday = Today.dayOfWeek();
    const int total = int(TotalSteps(Schedule));
    int next = Schedule.NextCyc;
    int lastFull = Schedule.LastFull;
    plan.LastDay = today;
    // Must come before the arithmetic: Steps is a divisor further down, and a total below 1 would
    // leave no valid position to wrap to.
    if (Schedule.Steps < 1 || Schedule.Cycles < 1 || total < 1) {
        plan.Outcome = TStepOutcome::Invalid;
        return plan;
    }
    if (Schedule.LastDay == today && !Repeat) {
        plan.Outcome = TStepOutcome::AlreadyDone;
        return plan;
    }
    // 0 means the rotation has not begun. Repeat is cleared because there is no earlier step to go
    // back to; otherwise 1 would turn into the last position. A weekly schedule begins only on its
    // first weekday, any other at once.
    if (next == 0) {
        Repeat = false;
        if (!IsWeekly(Schedule) || weekday == Schedule.FirstDay)
            next = 1;
    }
    if (next == 0) {
        plan.Outcome = TStepOutcome::WaitFirstDay;
        return plan;
    }
    // NextCyc already points past the step done today, so a repeat goes back one: 5 becomes 4, and
    // 1 wraps to the last position, 12 in a rotation of 12.
    if (Repeat)
        next = next == 1 ? total : next - 1;

    if (IsWeekly(Schedule)) {
        // The cycle comes from the count of runs, the day in the slot name from the calendar.
        // Positions 1 to WeeklySteps are cycle 1, and WeeklySteps + 1 opens cycle 2.
        const int cycle = (next - 1) / WeeklySteps + 1;
        // With no full backup recorded the current cycle is assumed, so no catch-up is planned.
        const int lastFullCycle = lastFull > 0 ? (lastFull - 1) / WeeklySteps + 1 : cycle;
        // On the first weekday the regular full backup is the cycle's full backup: catching
        // up as well would write two full backups into the same slot.
        if (cycle != lastFullCycle && weekday != Schedule.FirstDay) {
            // Records the first position of this cycle as the full backup: a next of WeeklySteps +
            // 3 gives WeeklySteps + 1. The following runs of the cycle then find matching cycles
            // and plan no second catch-up.
            lastFull = (next - 1) / WeeklySteps * WeeklySteps + 1;
            plan.CatchUp = true;
            plan.CatchUpRun.Mode = TBackupMode::Full;
            plan.CatchUpRun.Slot = WeeklySlotName(Schedule.FirstDay, cycle, TBackupMode::Full);
            plan.CatchUpStep = next;
        }
        // The weekday alone makes this run a full backup, wherever the count stands within its
        // cycle.
        if (weekday == Schedule.FirstDay) {
            plan.Run.Mode = TBackupMode::Full;
            lastFull = next;
        } else {
            plan.Run.Mode = StepMode(Schedule);
        }
        plan.Run.Slot = WeeklySlotName(weekday, cycle, plan.Run.Mode);
    } else {
        // Each group of Steps runs opens with a full backup: with Steps = 4 these are positions 1,
        // 5 and 9. LastFull plays no part in this branch and passes through unchanged.
        plan.Run.Mode = (next - 1) % Schedule.Steps == 0 ? TBackupMode::Full : StepMode(Schedule);
        plan.Run.Slot = StepSlotName(Schedule, next, plan.Run.Mode);
    }
    // The position after the last is 1 again, so the slot names come round; 0 is never produced,
    // as it would mean a rotation not yet begun.
    ++next;
    if (next > total)
        next = 1;
    plan.NextCyc = next;
    plan.LastFull = lastFull;
    plan.ReportStep = next;
    return plan;
}

// A full backup at step 1 of a short rotation gives the task, -startapp:slotwright, -mode:full,
// -backupdir:Bu01F and -force, followed by the options.
QStringList StepArguments(const TSchedTask& Schedule, const TStepRun& Run,
                          const QStringList& Options)
{
    // Each argument goes to the program as it is: blanks and quotes in the job's name or
    // in an option stay intact.
    QStringList arguments {Schedule.Task, QStringLiteral("-startapp:slotwright"),
        QStringLiteral("-mode:") + ModeWord(Run.Mode), QStringLiteral("-backupdir:") + Run.Slot,
        QStringLiteral("-force")};
    arguments += Options;
    return arguments;
}

int StartSorvexProcess(const QString& Program, const QStringList& Arguments, bool Wait)
{
    const QFileInfo info(Program);
    // Checked beforehand to give a clear errno: ENOENT for a missing path, EACCES for one that is
    // no executable file.
    if (!info.exists())
        return ENOENT;
    if (!info.isFile() || !info.isExecutable())
        return EACCES;
    // In a session of its own the backup outlives the timer's service that started us; the
    // child makes it itself, so that a program that cannot run fails this start.
    platform::ProcessStart how;
    how.newSession = true;
    platform::ChildProcess child;
    const int rc = platform::startProcess(QStringList {info.absoluteFilePath()} + Arguments, QString(),
                                          platform::ProcessStreams {}, child, how);
    if (rc != 0)
        return rc;
    // Closing gives up the handle without waiting, so a later exit code of the backup is not seen.
    if (!Wait) {
        child.close();
        return 0;
    }
    // The result may carry ExitCodeFlag, which TStepReporter::Outcome uses to tell a program that
    // ran from one that never started.
    return WaitForProcess(child, 0, false);
}

namespace {

QString& SyslogSocket()
{
    // Read from the environment at the first call and kept for the life of the process.
    static QString path = qEnvironmentVariableIsSet("SORVANE_SYSLOG_SOCKET")
                              ? qEnvironmentVariable("SORVANE_SYSLOG_SOCKET")
                              : QStringLiteral("/dev/log");
    return path;
}

}  // namespace

bool EventSourceExists(const QString& Source)
{
    Q_UNUSED(Source);
    // True means that the path exists, not that a log service answers on it.
    return QFileInfo::exists(SyslogSocket());
}

int WriteEventLog(const QString& Source, TEventType Type, int Category, quint32 EventId,
                  const QStringList& Strings)
{
    Q_UNUSED(Category);
    // Facility user (1); severity informational (6) or error (3).
    const int priority = 8 + (Type == TEventType::Error ? 3 : 6);
    // The free text is inserted last, so that percent signs in names cannot be mistaken for
    // markers by a later arg().
    const QString text = QStringLiteral("<%1>%2[%3]: event 0x%4: %5")
                             .arg(priority)
                             .arg(Source)
                             .arg(::getpid())
                             .arg(EventId, 8, 16, QLatin1Char('0'))
                             .arg(Strings.join(QStringLiteral(" | ")));
    const QByteArray message = text.toUtf8();
    const QByteArray path = SyslogSocket().toLocal8Bit();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // A path that fills sun_path completely is refused too, because the terminating zero needs the
    // last byte.
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return ENAMETOOLONG;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // One datagram carries one entry, and the descriptor is not inherited across exec.
    platform::FileDescriptor fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.isValid())
        return errno;
    if (::sendto(fd.get(), message.constData(), size_t(message.size()), 0,
                 reinterpret_cast<const sockaddr*>(&address), sizeof(address))
        < 0)
        return errno;
    return 0;
}

// Reads, changes and writes the file under one lock, so two programs that both come through here
// cannot overwrite each other's changes. Returns an empty string on success, else the text for the
// user.
QString ChangeSettingsFile(const QString& IniName, const std::function<void(TUnicodeIniFile&)>& Change)
{
    TStoreLock lock;
    // Taken before the file is opened, so that Change works on what the last holder wrote. The
    // lock object stands outside the try block and lives until after UpdateFile.
    if (const int rc = AcquireFileLock(IniName + QStringLiteral(".lock"), true, true, 10000, lock); rc != 0)
        return Tr("Error writing to \"%1\"").arg(IniName) + QStringLiteral(": ")
               + platform::systemErrorText(rc);
    // Only EIniFileError becomes a message; another exception thrown by Change goes on to the
    // caller.
    try {
        auto ini = TUnicodeIniFile::CreateForWrite(IniName);
        Change(*ini);
        ini->UpdateFile();
    } catch (const EIniFileError& e) {
        return e.Message();
    }
    return QString();
}

QString StoreScheduleState(const QString& IniName, int Index, const TSchedTask& Schedule)
{
    return ChangeSettingsFile(IniName, [Index, &Schedule](TUnicodeIniFile& Ini) {
        // A window may have saved the list meanwhile: the schedule is found by its name.
        QString section;
        const int count = Ini.ReadInteger(QStringLiteral("Config"), QStringLiteral("Count"), 0);
        // The count from the file is capped at MaxSchedules, and the first match ends the search.
        // A section without a Name entry goes by its section name, and upper and lower case are
        // not told apart.
        for (int i = 0; i < qMin(count, MaxSchedules) && section.isEmpty(); ++i) {
            const QString candidate = ScheduleSection(i);
            if (Ini.ReadString(candidate, QStringLiteral("Name"), candidate)
                    .compare(Schedule.SName, Qt::CaseInsensitive)
                == 0)
                section = candidate;
        }
        // No section has this name: the position the caller knows is used instead.
        if (section.isEmpty())
            section = ScheduleSection(Index);
        // Only the three values a step moves are written, so other settings saved by a window
        // meanwhile stay as they are.
        Ini.WriteInteger(section, QStringLiteral("NextCycle"), Schedule.NextCyc);
        Ini.WriteInteger(section, QStringLiteral("LastFull"), Schedule.LastFull);
        Ini.WriteInteger(section, QStringLiteral("LastDay"), Schedule.LastDay);
    });
}

namespace {

// Reports one step either to the system log or in dialogs, as Silent decided at construction. The
// schedule and environment are held by reference and must outlive the object.
class TStepReporter {
public:
    TStepReporter(const TSchedTask& Schedule, const TStepEnvironment& Env)
        : S(Schedule), E(Env), Silent(Schedule.Silent || Env.IsBatch)
    {
    }

    void Event(TEventType Type, quint32 Id, const QStringList& Strings) const
    {
        // The first test covers a log that was not found, the second a callback left empty, which
        // would throw if called.
        if (E.EventSource && E.WriteEvent)
            E.WriteEvent(Type, Id, Strings);  // a log that cannot be written is no reason to stop
    }
    void Box(TMsgDlgType Type, const QString& Text) const
    {
        // Information closes by itself after the delay the command line gave; errors stay.
        if (Type == mtInformation)
            InfoDialog(Text, E.Wait);
        else
            ErrorDialog(Text);
    }

    void Started(TBackupMode Mode, int Step) const
    {
        if (Silent)
            Event(TEventType::Information, EvStepStarted,
                  {S.SName, S.Task, ModeText(Mode), QString::number(Step)});
        else
            Box(mtInformation, Tr("Backup started for schedule: %1\nBackup task: %2\nMode: %3 / Step: %4")
                                   .arg(S.SName, S.Task, ModeText(Mode), QString::number(Step)));
    }
    void StartFailed(int Code) const
    {
        const QString text = platform::systemErrorText(Code);
        // One arg() call with four values leaves percent signs in the names alone.
        const QString message = Tr("Error %1 on starting \"%2\"!\nSchedule: %3\nBackup task: %4")
                                    .arg(text, ProgramName(), S.SName, S.Task);
        if (Silent) {
            Event(TEventType::Error, EvStartError, {text, S.SName, S.Task});
            // the system log may not be there to take it; a timer's service hands this on
            std::fprintf(stderr, "slotwright: %s\n", qUtf8Printable(message));
        } else {
            Box(mtError, message);
        }
    }
    void ExitCode(int Code) const
    {
        // Outcome has removed ExitCodeFlag already; the mask leaves the one byte an exit code has.
        const int low = Code & 0xFF;
        if (Silent)
            Event(TEventType::Information, EvStartError,
                  {QStringLiteral("ExitCode = %1").arg(low), S.SName, S.Task});
        else
            Box(mtError, Tr("\"%1\" returned exit code: %2\nSchedule: %3\nBackup task: %4")
                             .arg(ProgramName(), QString::number(low), S.SName, S.Task));
    }
    // Reports the outcome of a start; true when the program runs (or ran).
    bool Outcome(int Result, TBackupMode Mode, int Step) const
    {
        // Zero must be tested first, then the flag; any other number is an errno. A run that ended
        // with an exit code still counts as run and gives true.
        if (Result == 0) {
            Started(Mode, Step);
            return true;
        }
        if (Result & ExitCodeFlag) {
            ExitCode(Result & ~ExitCodeFlag);
            return true;
        }
        StartFailed(Result);
        return false;
    }
    QString ProgramName() const { return QFileInfo(E.SvPath).fileName(); }

    const TSchedTask& S;
    const TStepEnvironment& E;
    bool Silent;
};

}  // namespace

// The steps depend on their order: check the day, plan, catch up, start, and only then move the
// position. Any return before that leaves the schedule as it was.
TStepResult RunScheduleStep(TSchedTask& Schedule, int Index, const QStringList& Options,
                            const TStepEnvironment& Env)
{
    const TStepReporter report(Schedule, Env);
    // One local date for the whole step, so a long catch-up cannot shift it to the next day.
    const QDate today = Env.Now().toLocalTime().date();
    const QString doneText = Tr("Backup already done for this day!\nSchedule: %1\nBackup task: %2")
                                 .arg(Schedule.SName, Schedule.Task);
    bool repeat = false;
    if (Schedule.LastDay == DayNumber(today)) {
        if (report.Silent) {
            report.Event(TEventType::Information, EvAlreadyDone, {Schedule.SName, Schedule.Task});
            return TStepResult::AlreadyDone;
        }
        if (!Env.IntAct) {
            report.Box(mtInformation, doneText);
            return TStepResult::AlreadyDone;
        }
        // Reached only when a person started the run and the schedule is not silent. No is the
        // default, and a refusal leaves everything unchanged.
        if (MessageService().ShowMessage(mtConfirmation, QString(),
                                         doneText + QLatin1Char('\n') + Tr("Run again?"),
                                         TMsgDlgButtons {mbYes, mbNo}, mbNo)
            != mrYes)
            return TStepResult::Declined;
        repeat = true;
    }
    // With repeat set the planner goes back to the step already done today. It cannot answer
    // AlreadyDone here, as that needs the same day without repeat.
    const TStepPlan plan = PlanScheduleStep(Schedule, today, repeat);
    if (plan.Outcome == TStepOutcome::Invalid) {
        report.Box(mtError, Tr("The schedule \"%1\" has no steps to run!").arg(Schedule.SName));
        return TStepResult::Invalid;
    }
    if (plan.Outcome == TStepOutcome::WaitFirstDay) {
        const QString day = LongDayName(Schedule.FirstDay);
        if (report.Silent)
            report.Event(TEventType::Information, EvWaitFirstDay, {day, Schedule.SName, Schedule.Task});
        else
            report.Box(mtInformation, Tr("First full backup on next \"%1\"!\nSchedule: %2\nBackup task: %3")
                                          .arg(day, Schedule.SName, Schedule.Task));
        return TStepResult::Waiting;
    }
    // Waited for, because the run after it builds on this full backup. The result is only
    // reported.
    if (plan.CatchUp) {
        const int rc = Env.Start(Env.SvPath, StepArguments(Schedule, plan.CatchUpRun, Options), true);
        report.Outcome(rc, TBackupMode::Full, plan.CatchUpStep);
    }
    // Started without waiting; success here means the program is running, not that the backup is
    // complete.
    const int rc = Env.Start(Env.SvPath, StepArguments(Schedule, plan.Run, Options), false);
    if (!report.Outcome(rc, plan.Run.Mode, plan.ReportStep))
        return TStepResult::StartFailed;
    // Moved only now, so a failed start is tried again with the same position and slot.
    Schedule.NextCyc = plan.NextCyc;
    Schedule.LastFull = plan.LastFull;
    Schedule.LastDay = plan.LastDay;
    // A failure here does not stop the backup already started, which is why it has a result of its
    // own.
    const QString error = Env.Store ? Env.Store(Index, Schedule)
                                    : StoreScheduleState(Env.IniName, Index, Schedule);
    if (!error.isEmpty()) {
        report.Box(mtError, error);
        return TStepResult::StoreFailed;
    }
    return TStepResult::Started;
}
