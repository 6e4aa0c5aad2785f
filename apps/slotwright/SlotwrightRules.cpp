/*
 * Loads the rotation schedules from the settings file, checks edits to them and writes them back
 * without losing the progress of steps run meanwhile. ReadSchedules corrects what it reads, so the
 * list it returns holds only rotations within the limits. SaveSchedules, for the whole list, and
 * StoreScheduleState, for one schedule's progress, each hand a callback to ChangeSettingsFile,
 * which loads the file, runs the callback and writes the result while it holds the lock. A change
 * made outside that path could overwrite another writer's update.
 */
#include "apps/slotwright/SlotwrightRules.h"

#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/WinApiUtils.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"
#include "schedule/TaskStore.h"

#include <QFileInfo>

namespace {

const QString KeyName = QStringLiteral("Name");
const QString KeyTask = QStringLiteral("Task");
const QString KeyCycles = QStringLiteral("Cycles");
const QString KeySteps = QStringLiteral("Steps");
const QString KeyFirstDay = QStringLiteral("FirstDay");
const QString KeyDiff = QStringLiteral("Differential");
const QString KeyNextCycle = QStringLiteral("NextCycle");
const QString KeyLastFull = QStringLiteral("LastFull");
const QString KeyLastDay = QStringLiteral("LastDay");
const QString KeySilent = QStringLiteral("Silent");
const QString SectConfig = QStringLiteral("Config");
const QString KeyCount = QStringLiteral("Count");

// Problems may be null: a correction is made whether or not anyone wants to read about it.
void Note(QStringList* Problems, const QString& Text)
{
    if (Problems)
        Problems->append(Text);
}

// The weekly limit is 99 cycles of 7 steps, 693 in all. The limit depends on Steps, so Steps has
// to be corrected before it is asked for.
qint64 MaxTotalFor(int Steps)
{
    return Steps == WeeklySteps ? MaxWeeklyTotalSteps : MaxTotalSteps;
}

}  // namespace

qint64 TotalSteps(const TSchedTask& Schedule)
{
    // Both factors are widened before multiplying: 1000000000 cycles of 7 steps would overflow an
    // int, but the 64-bit product can still be compared with the limit.
    return qint64(Schedule.Cycles) * qint64(Schedule.Steps);
}

bool IsWeekly(const TSchedTask& Schedule)
{
    return Schedule.Steps == WeeklySteps;
}

QString ScheduleSection(int Index)
{
    // Index counts from 0: 3 gives "Sched03", and the last of 99 schedules is in "Sched98".
    return QStringLiteral("Sched%1").arg(Index, 2, 10, QLatin1Char('0'));
}

TSchedTask ReadSchedule(const TMemIniFile& Ini, int Index, QStringList* Problems)
{
    const QString section = ScheduleSection(Index);
    TSchedTask s;
    // A missing Name falls back to the section's own name. StoreScheduleState uses the same
    // default, so it can find such a schedule again.
    s.SName = Ini.ReadString(section, KeyName, section);
    s.Task = Ini.ReadString(section, KeyTask, QString());
    s.Cycles = Ini.ReadInteger(section, KeyCycles, 2);
    s.Steps = Ini.ReadInteger(section, KeySteps, WeeklySteps);
    s.FirstDay = Ini.ReadInteger(section, KeyFirstDay, 1);
    s.Diff = Ini.ReadBool(section, KeyDiff, true);
    s.NextCyc = Ini.ReadInteger(section, KeyNextCycle, 0);
    s.LastFull = Ini.ReadInteger(section, KeyLastFull, 0);
    s.LastDay = Ini.ReadInteger(section, KeyLastDay, 0);
    s.Silent = Ini.ReadBool(section, KeySilent, false);

    // A rotation that cannot be run is put back to a sound one and begins anew, rather than
    // dividing by zero or naming slots that never come round.
    bool settingsChanged = false;
    // Steps comes first because the limit and the division below depend on it. Steps=0 with
    // Cycles=120 becomes 7 steps, then the total of 840 exceeds 693 and Cycles drops to 99.
    if (s.Steps < 1 || s.Steps > MaxTotalSteps) {
        Note(Problems,
            QStringLiteral("%1: Steps=%2 out of range, set to %3")
                .arg(section)
                .arg(s.Steps)
                .arg(WeeklySteps));
        s.Steps = WeeklySteps;
        settingsChanged = true;
    }
    if (s.Cycles < 1) {
        Note(Problems,
            QStringLiteral("%1: Cycles=%2 out of range, set to 2").arg(section).arg(s.Cycles));
        s.Cycles = 2;
        settingsChanged = true;
    }
    if (TotalSteps(s) > MaxTotalFor(s.Steps)) {
        // Rounds down to whole cycles: Steps=10 with Cycles=200 gives 999 / 10 = 99 cycles, 990
        // steps. Steps is at most 999 here, so at least one cycle remains.
        const int cycles = int(MaxTotalFor(s.Steps) / s.Steps);
        Note(Problems,
            QStringLiteral("%1: %2 steps in all exceed the maximum of %3, Cycles set to %4")
                .arg(section)
                .arg(TotalSteps(s))
                .arg(MaxTotalFor(s.Steps))
                .arg(cycles));
        s.Cycles = cycles;
        settingsChanged = true;
    }
    if (IsWeekly(s) && (s.FirstDay < 1 || s.FirstDay > 7)) {
        Note(Problems,
            QStringLiteral("%1: FirstDay=%2 out of range, set to 1").arg(section).arg(s.FirstDay));
        s.FirstDay = 1;
        settingsChanged = true;
    }
    // The total is at most 999 by now and fits an int. Zero is valid in all three state values,
    // where it means never run, so only negative values and those beyond the rotation count as
    // bad.
    const int total = int(TotalSteps(s));
    const bool stateBad =
        s.NextCyc < 0 || s.NextCyc > total || s.LastFull < 0 || s.LastFull > total || s.LastDay < 0;
    if (settingsChanged || stateBad) {
        if (stateBad)
            Note(Problems,
                QStringLiteral("%1: state NextCycle=%2 LastFull=%3 LastDay=%4 out of range, reset")
                    .arg(section)
                    .arg(s.NextCyc)
                    .arg(s.LastFull)
                    .arg(s.LastDay));
        // The three values describe one position and are reset together. A step number means
        // nothing under other settings: step 8 opens cycle 2 of a weekly rotation but lies inside
        // cycle 1 of a ten-step one.
        s.NextCyc = 0;
        s.LastFull = 0;
        s.LastDay = 0;
    }
    return s;
}

TSchedules ReadSchedules(const TMemIniFile& Ini, QStringList* Problems)
{
    // Count alone decides which sections are read. Those beyond it are ignored, and a missing one
    // within it yields a schedule made of the defaults.
    int count = Ini.ReadInteger(SectConfig, KeyCount, 0);
    if (count < 0) {
        Note(Problems,
            QStringLiteral("Config: Count=%1 out of range, no schedules read").arg(count));
        count = 0;
    }
    if (count > MaxSchedules) {
        Note(Problems,
            QStringLiteral("Config: Count=%1 exceeds the maximum of %2, only the first %2 read")
                .arg(count)
                .arg(MaxSchedules));
        count = MaxSchedules;
    }
    TSchedules schedules;
    for (int i = 0; i < count; ++i)
        schedules.append(ReadSchedule(Ini, i, Problems));
    return schedules;
}

// Active is left out because SetActiveFlags works it out from the registered tasks. The keys have
// to stay the same as in ReadSchedule.
void WriteSchedule(TMemIniFile& Ini, int Index, const TSchedTask& s)
{
    const QString section = ScheduleSection(Index);
    Ini.WriteString(section, KeyName, s.SName);
    Ini.WriteString(section, KeyTask, s.Task);
    Ini.WriteInteger(section, KeyCycles, s.Cycles);
    Ini.WriteInteger(section, KeySteps, s.Steps);
    Ini.WriteInteger(section, KeyFirstDay, s.FirstDay);
    Ini.WriteBool(section, KeyDiff, s.Diff);
    Ini.WriteInteger(section, KeyNextCycle, s.NextCyc);
    Ini.WriteInteger(section, KeyLastFull, s.LastFull);
    Ini.WriteInteger(section, KeyLastDay, s.LastDay);
    Ini.WriteBool(section, KeySilent, s.Silent);
}

void WriteSchedules(TMemIniFile& Ini, const TSchedules& Schedules)
{
    // Thrown inside the callback of ChangeSettingsFile, this skips UpdateFile, and its message
    // becomes the returned text.
    if (Schedules.size() > MaxSchedules)
        throw EIniFileError(Tr("No more than %1 schedules can be stored!").arg(MaxSchedules));
    Ini.WriteInteger(SectConfig, KeyCount, int(Schedules.size()));
    for (int i = 0; i < Schedules.size(); ++i)
        WriteSchedule(Ini, i, Schedules.at(i));
}

bool AddSchedule(TSchedules& Schedules, const TSchedTask& Schedule)
{
    if (Schedules.size() >= MaxSchedules)
        return false;
    Schedules.append(Schedule);
    return true;
}

int FindScheduleItem(const TSchedules& Schedules, const QString& Name)
{
    // The first match wins, and blanks around a name count as part of it.
    for (int i = 0; i < Schedules.size(); ++i)
        if (Schedules.at(i).SName.compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int ValidateSchedule(
    const TSchedules& Schedules, int EditIndex, const TSchedTask& Candidate, QString* Message)
{
    auto fail = [Message](int Result, const QString& Text) {
        if (Message)
            *Message = Text;
        return Result;
    };
    if (Candidate.SName.trimmed().isEmpty())
        return fail(1, Tr("Please specify a name for this schedule!"));
    // An entry may match itself, so changing only the case of its name passes. With EditIndex -1
    // every match is refused.
    const int found = FindScheduleItem(Schedules, Candidate.SName);
    if (found >= 0 && found != EditIndex)
        return fail(1, Tr("Please select a unique name for this schedule!"));
    if (Candidate.Task.isEmpty() || !QFileInfo(Candidate.Task).isFile())
        return fail(2, Tr("Please select a valid backup task!"));
    const bool weekly = IsWeekly(Candidate);
    // Steps alone selects the code: Steps=0 reports 4, while Steps=7 with Cycles=0 reports 3.
    const int result = weekly ? 3 : 4;
    // This has to precede the check of the total: a zero or negative factor can give a product
    // below the maximum, which would then pass.
    if (Candidate.Steps < 1 || Candidate.Cycles < 1)
        return fail(result, Tr("Steps and cycles must be at least 1!"));
    if (weekly && (Candidate.FirstDay < 1 || Candidate.FirstDay > 7))
        return fail(result, Tr("Please select the first day of the week!"));
    const qint64 maximum = MaxTotalFor(Candidate.Steps);
    if (TotalSteps(Candidate) > maximum)
        return fail(
            result, Tr("The total number of steps exceeds the maximum of %1!").arg(maximum));
    if (Message)
        Message->clear();
    return 0;
}

QString ChangeSettingsFile(
    const QString& IniName, const std::function<void(TUnicodeIniFile&)>& Change)
{
    // Declared outside the try block, so that it stays in scope until the file is written or the
    // error text is returned.
    TStoreLock lock;
    if (const int rc = AcquireFileLock(IniName + QStringLiteral(".lock"), true, true, 10000, lock);
        rc != 0)
        return Tr("Error writing to \"%1\"").arg(IniName) + QStringLiteral(": ")
            + platform::systemErrorText(rc);
    try {
        // The file is opened only once the lock is held, so Change starts from what the last
        // writer left. An EIniFileError from any of these three calls becomes the result; other
        // exceptions pass on to the caller.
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
        // Count is taken from the file, since the caller's list may be older. A negative Count
        // runs no pass and leaves the choice to Index.
        const int count = Ini.ReadInteger(SectConfig, KeyCount, 0);
        for (int i = 0; i < qMin(count, MaxSchedules) && section.isEmpty(); ++i) {
            const QString candidate = ScheduleSection(i);
            if (Ini.ReadString(candidate, KeyName, candidate)
                    .compare(Schedule.SName, Qt::CaseInsensitive)
                == 0)
                section = candidate;
        }
        if (section.isEmpty())
            section = ScheduleSection(Index);
        // Only the state keys are written, so settings saved by a window in the meantime are kept.
        Ini.WriteInteger(section, KeyNextCycle, Schedule.NextCyc);
        Ini.WriteInteger(section, KeyLastFull, Schedule.LastFull);
        Ini.WriteInteger(section, KeyLastDay, Schedule.LastDay);
    });
}

void MergeStoredState(TSchedules& Schedules, const QStringList& Changed, const TSchedules& Stored)
{
    for (TSchedTask& s : Schedules) {
        // An edited schedule keeps the state the caller holds, even if the file has a later one.
        if (Changed.contains(s.SName, Qt::CaseInsensitive))
            continue;
        const int found = FindScheduleItem(Stored, s.SName);
        if (found < 0)
            continue;
        // State is taken over only within the same rotation: step 8 opens a cycle in 2 x 7 but is
        // the third step of cycle 2 in 3 x 5. FirstDay matters for weekly schedules alone, and
        // Diff does not move the position, so it is not compared.
        const TSchedTask& f = Stored.at(found);
        // Another window replaced the schedule meanwhile: its state belongs to that rotation.
        if (f.Cycles != s.Cycles || f.Steps != s.Steps || (IsWeekly(s) && f.FirstDay != s.FirstDay))
            continue;
        s.NextCyc = f.NextCyc;
        s.LastFull = f.LastFull;
        s.LastDay = f.LastDay;
    }
}

QString SaveSchedules(const QString& IniName, TSchedules& Schedules, const QStringList& Changed,
    const TPlannerConfig& Config)
{
    return ChangeSettingsFile(IniName, [&](TUnicodeIniFile& Ini) {
        // A step may have run since the list was read: its state is in the file only.
        MergeStoredState(Schedules, Changed, ReadSchedules(Ini));
        // The merge has to come before this, because it reads the stored schedules from the same
        // Ini. Whatever should remain in the file must be written again below.
        Ini.Clear();
        Ini.WriteProgramInfo(QStringLiteral("Program"), ProgramName);
        Ini.WriteProgramInfo(
            QStringLiteral("Version"), ProgVersionText(4, QStringLiteral("0.0.0.0")));
        Ini.WriteInteger(SectConfig, QStringLiteral("Top"), Config.Top);
        Ini.WriteInteger(SectConfig, QStringLiteral("Left"), Config.Left);
        Ini.WriteString(SectConfig, QStringLiteral("JobDir"), Config.JobDir);
        WriteSchedules(Ini, Schedules);
    });
}
