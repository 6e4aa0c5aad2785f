/*
 * Turns schedules into what the planner shows, registers and stores: list columns, task names,
 * argument text and the settings file. None of it touches a widget; the window passes in its own
 * list and gets text or changed entries back. Saving ties the parts together: the stored schedules
 * are read, their progress is merged into the window's list, and the file is then rebuilt from
 * that list.
 */
#include "apps/slotwright/SlotwrightMain.h"

#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "platform/Translation.h"
#include "schedule/TaskSchedDlg.h"

#include <QFileInfo>
#include <QLocale>

namespace {

const QString TaskNamePrefix = QStringLiteral("Schedule-");

// Blanks, tabs, line breaks and quotes would split an argument when the text is read back.
const QString ArgumentBreakers = QStringLiteral(" \t\r\n\"");

bool NameListed(const QStringList& Names, const QString& Name)
{
    return Names.contains(Name, Qt::CaseInsensitive);
}

}  // namespace

// ShowList puts the name in front, so these six texts fill columns 1 to 6 and must keep the order
// of the header labels. A first day outside 1 to 7 leaves its column empty.
QStringList ScheduleColumns(const TSchedTask& Schedule)
{
    const QString day = Schedule.FirstDay >= 1 && Schedule.FirstDay <= 7
                            ? QLocale::system().dayName(Schedule.FirstDay, QLocale::ShortFormat)
                            : QString();
    return {QFileInfo(Schedule.Task).fileName(),
            Schedule.Active ? QStringLiteral("A") : QStringLiteral(" "),
            QString::number(Schedule.Cycles),
            QString::number(Schedule.Steps),
            day,
            Schedule.Diff ? QStringLiteral("Diff") : QStringLiteral("Incr")};
}

// Whatever stands before the prefix is cut off with it: "\Schedule-Daily" gives "Daily". Tasks
// without the prefix are dropped.
QStringList ActiveScheduleNames(const QStringList& TaskNames)
{
    QStringList names;
    for (const QString& task : TaskNames) {
        const qsizetype at = task.indexOf(TaskNamePrefix);
        if (at >= 0)
            names.append(task.mid(at + TaskNamePrefix.size()));
    }
    return names;
}

void SetActiveFlags(TSchedules& Schedules, const QStringList& ActiveTasks)
{
    for (TSchedTask& s : Schedules)
        s.Active = NameListed(ActiveTasks, s.SName);
}

QString ScheduleTaskNameProblem(const QString& Name)
{
    if (IsValidTaskName(Name))
        return QString();
    return TryFormat(Tr("\"%s\" contains invalid characters (%s)!"),
                     {Name, QStringLiteral("* ? < > : \" / \\ |")});
}

// Only a dot after the first character starts an extension: "Daily.v2" gives "SvSched-Daily",
// while ".daily" stays whole.
QString ShortcutProposal(const QString& Name)
{
    QString base = QFileInfo(Name).fileName();
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        base.truncate(dot);
    return QStringLiteral("SvSched-") + base;
}

QString ShortcutArguments(const QString& Name, const QString& Options)
{
    // The name always in quotes: it is the one positional argument, whatever it holds.
    QString text = QuoteIfContains(Name, QString());
    if (!Options.trimmed().isEmpty())
        text += QLatin1Char(' ') + Options.trimmed();
    return text + QStringLiteral(" -interactive");
}

// Every argument brings its own leading blank, so the text can be appended as it is, and an empty
// list adds nothing.
QString OptionLineText(const QStringList& Arguments)
{
    QString text;
    for (const QString& argument : Arguments)
        text += QLatin1Char(' ') + QuoteIfContains(argument, ArgumentBreakers);
    return text;
}

QString EditJobCommandLine(const QString& SvPath, const QString& Job)
{
    return QuoteIfContains(SvPath, ArgumentBreakers) + QLatin1Char(' ')
           + QuoteIfContains(Job, ArgumentBreakers) + OptionWithValue(QStringLiteral("startapp"), QStringLiteral("slotwright"))
           + OptionSwitch(QStringLiteral("edit"));
}

void MergeStoredState(TSchedules& Schedules, const QStringList& Changed, const TSchedules& Stored)
{
    for (TSchedTask& s : Schedules) {
        // An entry added or replaced in the window starts again at 0; the stored progress under
        // the same name must not come back.
        if (NameListed(Changed, s.SName))
            continue;
        const int found = FindScheduleItem(Stored, s.SName);
        if (found < 0)
            continue;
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
        // Clearing has to follow the read above, or there would be no progress left to merge. It
        // also makes removed schedules disappear from the file, since only the window's list is
        // written back.
        Ini.Clear();
        Ini.WriteProgramInfo(QStringLiteral("Program"), ProgramName);
        Ini.WriteProgramInfo(QStringLiteral("Version"), ProgVersionText(4, QStringLiteral("0.0.0.0")));
        Ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("Top"), Config.Top);
        Ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("Left"), Config.Left);
        Ini.WriteString(QStringLiteral("Config"), QStringLiteral("JobDir"), Config.JobDir);
        WriteSchedules(Ini, Schedules);
    });
}
