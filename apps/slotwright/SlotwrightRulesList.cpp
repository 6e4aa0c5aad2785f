/*
 * Turns schedules into list columns, shortcut texts and command lines, and registered task names
 * back into Active flags. ActiveScheduleNames extracts the names that SetActiveFlags then matches
 * against the list. Arguments joined into one text are quoted on the way, so that they can be
 * split again at the same places.
 */
#include "apps/slotwright/SlotwrightRules.h"
#include "common/ExtSysUtils.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "platform/Translation.h"
#include "schedule/TaskNames.h"

#include <QFileInfo>
#include <QLocale>

namespace {

const QString TaskNamePrefix = QStringLiteral("Schedule-");

// Blanks, tabs, line breaks and quotes would split an argument when the text is read back.
const QString ArgumentBreakers = QStringLiteral(" \t\r\n\"");

}  // namespace

QStringList ScheduleColumns(const TSchedTask& Schedule)
{
    // The range test comes first because FirstDay is not corrected for schedules that are not
    // weekly and may hold any number.
    const QString day = Schedule.FirstDay >= 1 && Schedule.FirstDay <= 7
        ? QLocale::system().dayName(Schedule.FirstDay, QLocale::ShortFormat)
        : QString();
    return {QFileInfo(Schedule.Task).fileName(),
        Schedule.Active ? QStringLiteral("A") : QStringLiteral(" "),
        QString::number(Schedule.Cycles), QString::number(Schedule.Steps), day,
        Schedule.Diff ? QStringLiteral("Diff") : QStringLiteral("Incr")};
}

QStringList ActiveScheduleNames(const QStringList& TaskNames)
{
    QStringList names;
    for (const QString& task : TaskNames) {
        // The prefix may stand anywhere, and its first occurrence counts: "Schedule-Schedule-A"
        // gives "Schedule-A". The search heeds case, unlike the name match in SetActiveFlags.
        const qsizetype at = task.indexOf(TaskNamePrefix);
        if (at >= 0)
            names.append(task.mid(at + TaskNamePrefix.size()));
    }
    return names;
}

void SetActiveFlags(TSchedules& Schedules, const QStringList& ActiveTasks)
{
    // Each flag is set anew, so an empty ActiveTasks clears them all.
    for (TSchedTask& s : Schedules)
        s.Active = ActiveTasks.contains(s.SName, Qt::CaseInsensitive);
}

QString ScheduleTaskNameProblem(const QString& Name)
{
    if (IsValidTaskName(Name))
        return QString();
    return TryFormat(Tr("\"%s\" contains invalid characters (%s)!"),
        {Name, QStringLiteral("* ? < > : \" / \\ |")});
}

QString ShortcutProposal(const QString& Name)
{
    QString base = QFileInfo(Name).fileName();
    // Only the last extension goes: "Docs.v1.old" gives "SvSched-Docs.v1". A leading dot is kept,
    // as cutting there would leave no name.
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        base.truncate(dot);
    return QStringLiteral("SvSched-") + base;
}

QString ShortcutArguments(const QString& Name, const QString& Options)
{
    // The name always in quotes: it is the one positional argument, whatever it holds.
    QString text = QuoteIfContains(Name, QString());
    // Options is already one text and is not quoted again. Trimming removes the blank that
    // OptionLineText puts in front.
    if (!Options.trimmed().isEmpty())
        text += QLatin1Char(' ') + Options.trimmed();
    return text + QStringLiteral(" -interactive");
}

QString OptionLineText(const QStringList& Arguments)
{
    QString text;
    for (const QString& argument : Arguments)
        text += QLatin1Char(' ') + QuoteIfContains(argument, ArgumentBreakers);
    return text;
}

QString EditJobCommandLine(const QString& SvPath, const QString& Job)
{
    // Program and job are quoted separately, so a path with blanks stays one argument.
    return QuoteIfContains(SvPath, ArgumentBreakers) + QLatin1Char(' ')
        + QuoteIfContains(Job, ArgumentBreakers)
        + OptionWithValue(QStringLiteral("startapp"), QStringLiteral("slotwright"))
        + OptionSwitch(QStringLiteral("edit"));
}
