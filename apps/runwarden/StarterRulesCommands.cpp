/*
 * Turns a group of backup jobs into the command lines that start the main program, and builds the
 * texts that a run shows, logs or mails. BuildStartCommand makes the part shared by the whole
 * group; ParallelSteps or SequentialSteps then append the job files to it, as one command per
 * checked job or one command for them together. The text functions build on each other, so
 * indentation and marks such as "***" are set in one place. Nothing here starts a process or
 * writes a log: callers get strings and small structures and act on them.
 */
#include "apps/runwarden/StarterRules.h"
#include "common/ExtSysUtils.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "platform/Translation.h"

// ---- The main program's command lines

QString StatusPromptWord(int Status)
{
    // The words are values of the "prompt" option. The default branch serves swAutoClose and also
    // a value outside the known states, so the option never ends up without a word.
    switch (Status) {
    case swNone:
        return QStringLiteral("quiet");
    case swAlwaysWait:
        return QStringLiteral("wait");
    case swWaitOnError:
        return QStringLiteral("error");
    case swShowOnError:
        return QStringLiteral("silent");
    default:
        return QStringLiteral("delay");
    }
}

bool StatusUsesDisplayTime(int Status)
{
    // Only these two states get a "wait" option with the group's Delay; for the others
    // BuildStartCommand leaves the number out.
    return Status == swAutoClose || Status == swWaitOnError;
}

QString QuotePath(const QString& Path)
{
    // The finished command line is split into arguments again before the start, so a path such as
    // "/home/a b/x" has to be quoted to stay one argument. Line breaks count too, since a file
    // name may contain them.
    return QuoteIfContains(Path, QStringLiteral(" \t\"\r\n"));
}

QString BuildStartCommand(
    const TTaskProperties& Group, const QString& SvPath, const QString& AIniPath)
{
    QString C = QuotePath(SvPath);
    C += OptionWithValue(QStringLiteral("startapp"), QStringLiteral("runwarden"));
    C += OptionWithValue(QStringLiteral("prompt"), StatusPromptWord(Group.Status));
    // Empty settings are left out altogether instead of being passed as options without a value.
    if (!AIniPath.isEmpty())
        C += OptionWithValue(QStringLiteral("ini"), AIniPath);
    if (!Group.AltLogDir.isEmpty())
        C += OptionWithValue(QStringLiteral("logdir"), Group.AltLogDir);
    if (Group.NoSplash)
        C += OptionSwitch(QStringLiteral("hide"));
    if (!Group.PlaySound)
        C += OptionSwitch(QStringLiteral("nosound"));
    if (Group.RunAs)
        C += OptionSwitch(QStringLiteral("elevate"));
    if (StatusUsesDisplayTime(Group.Status))
        C += OptionWithNumber(QStringLiteral("wait"), Group.Delay);
    C += OptionSwitch(QStringLiteral("force"));
    C += OptionSwitch(QStringLiteral("noaction"));
    return C;
}

QList<TStartStep> ParallelSteps(const TTaskProperties& Group, const QString& BaseCommand)
{
    QList<TStartStep> Steps;
    for (int I = 0; I < Group.TaskCount(); ++I) {
        if (!Group.IsChecked(I))
            continue;
        TStartStep Step;
        // This is the index in the full list, unchecked jobs included: with three jobs and the
        // second one unchecked, the steps carry the positions 0 and 2.
        Step.Position = I;
        Step.Path = Group.TaskFile(I);
        Step.CommandLine = BaseCommand;
        // The delay grows with the index in the full list, so an unchecked job leaves its gap.
        // With a StartDelay of 10 and jobs 0 and 2 checked, the first gets no option and the
        // second a delay of 20. The product is computed in 64 bits so that it cannot overflow an
        // int.
        if (Group.StartDelay > 0 && I > 0)
            Step.CommandLine +=
                OptionWithNumber(QStringLiteral("delay"), qint64(I) * Group.StartDelay);
        // Follows the same index, starting at 1, so no two steps of a group get the same number.
        Step.CommandLine += OptionWithNumber(QStringLiteral("xinst"), I + 1);
        Step.CommandLine += QLatin1Char(' ') + QuotePath(Step.Path);
        Steps.append(Step);
    }
    return Steps;
}

QList<TStartStep> SequentialSteps(const TTaskProperties& Group, const QString& BaseCommand)
{
    TStartStep Step;
    // A single command covers several jobs here, so no one position fits; -1 marks that.
    Step.Position = -1;
    Step.CommandLine = BaseCommand;
    QStringList Paths;
    for (int I = 0; I < Group.TaskCount(); ++I) {
        if (!Group.IsChecked(I))
            continue;
        Paths << Group.TaskFile(I);
        Step.CommandLine += QLatin1Char(' ') + QuotePath(Group.TaskFile(I));
    }
    // Without a checked job the list is empty, not a step without files. A caller must make sure
    // that a job is checked before it takes the first step.
    if (Paths.isEmpty())
        return {};
    // For one job this is its plain path; for more, the paths stand one per line in list order.
    Step.Path = Paths.join(QLatin1Char('\n'));
    return {Step};
}

QString EditCommand(const TTaskProperties& Group, const QString& SvPath, const QString& Job)
{
    // Opening a job for editing needs neither the password nor the status options of the group, so
    // this does not build on BuildStartCommand. Only the log folder is carried over.
    QString C = QuotePath(SvPath);
    C += OptionWithValue(QStringLiteral("startapp"), QStringLiteral("runwarden"));
    if (!Group.AltLogDir.isEmpty())
        C += OptionWithValue(QStringLiteral("logdir"), Group.AltLogDir);
    C += QLatin1Char(' ') + QuotePath(Job);
    C += OptionSwitch(QStringLiteral("edit"));
    return C;
}

// ---- Texts of the run

QString BackupTaskText(const QString& Path)
{
    return Tr("Backup task") + QStringLiteral(": ") + Path;
}

QString ReportedErrorText(int Code)
{
    return Tr("Error reported by Sorvane: %1").arg(TaskResultText(Code));
}

QString StartErrorText(const QString& Message)
{
    return Tr("Error on starting Sorvane: %1").arg(Message);
}

QString ExecuteErrorText(int Errno)
{
    return Tr("Error on executing Sorvane: %1").arg(SystemErrorText(Errno));
}

QString AppStartErrorText(const QString& Message)
{
    return Tr("Error starting application: %1").arg(Message);
}

QString NoTasksText()
{
    return Tr("No backup tasks specified!");
}

QString NoPromptText(const TTaskProperties& Group)
{
    // Both values go into one arg() call, which replaces the two markers in a single pass. With
    // chained calls, a user name containing "%2" would be taken for a marker itself.
    return Tr("The password for user \"%1\" of group \"%2\" is asked for each run, but nobody "
              "can enter it: there is no display")
        .arg(Group.User, Group.Desc);
}

QString UnreadablePasswordText(const TTaskProperties& Group)
{
    return Tr("The stored password for user \"%1\" of group \"%2\" cannot be read, and nobody "
              "can enter it: there is no display")
        .arg(Group.User, Group.Desc);
}

QString TaskLine(const QString& Path)
{
    return QStringLiteral("      ") + BackupTaskText(Path);
}

QString ErrorLine(const QString& Text)
{
    return QStringLiteral("  *** ") + Text;
}

// ---- Log lines

QString LogDateTime(const QDateTime& Value)
{
    return FormatDateTime(QStringLiteral("c"), Value);
}

QString ProgramLine(const QString& Title, const QString& Bitness, const QString& Version)
{
    return Title + Bitness + QStringLiteral(" (") + Version + QLatin1Char(')');
}

QString StartLine(const QDateTime& Now)
{
    return QStringLiteral("  ==> ") + Tr("Start: ") + LogDateTime(Now);
}

QString GroupInfoText(const QString& Group, const QString& Account)
{
    return QStringLiteral("  ->  ") + Tr("Backup group:") + QLatin1Char(' ') + Group
        + QStringLiteral(" - ") + Tr("User name: ") + Account;
}

QString UnknownGroupLine(const QString& Name)
{
    return ErrorLine(Tr("Unknown group: ") + Name);
}

QString CanceledLine()
{
    return ErrorLine(Tr("Canceled by user"));
}

QString WarningLine(const QString& Text)
{
    return QStringLiteral("  ==> ") + Tr("Warning: ") + Text;
}

QString EndLine(const QDateTime& Now)
{
    return QStringLiteral("  ==> ") + Tr("End") + QStringLiteral(": ") + LogDateTime(Now);
}

QString AnnouncementText(TDownMode DownMode, TSuspendMode SuspendMode)
{
    // A down mode wins over a suspend mode: only dmNone goes on to the second switch. An unlisted
    // down mode gives an empty text even if a suspend mode is set, and empty means that there is
    // nothing to announce.
    switch (DownMode) {
    case dmNone:
        break;
    case dmShutdown:
        return Tr("The system will be shut down!");
    case dmRestart:
        return Tr("The system will be restarted!");
    case dmLogOff:
        return Tr("The user will be logged off!");
    default:
        return QString();
    }
    switch (SuspendMode) {
    case smStandby:
        return Tr("The system will enter the standby state!");
    case smHibernate:
        return Tr("The system will enter the hibernate state!");
    case smNone:
        break;
    }
    return QString();
}

// ---- The error mail

TErrorMail BuildErrorMail(const TStarterMailData& MailData, const QStringList& Log, int ErrCount)
{
    TErrorMail Mail;
    Mail.Subject = MailData.Subject.isEmpty() ? Tr("Runwarden error report") : MailData.Subject;
    // A sender with "@" is used as the address, under the fixed name. Any other sender is taken as
    // the display name, and ReplyTo supplies the second part of the pair.
    if (MailData.Sender.contains(QLatin1Char('@')))
        Mail.From = {QStringLiteral("Runwarden"), MailData.Sender};
    else
        Mail.From = {MailData.Sender, MailData.ReplyTo};
    Mail.Body << Tr("Runwarden error report") + QLatin1Char(' ')
            + FormatCount(QString(), Tr("1 error"), Tr("%u errors"), true, ErrCount)
            + QLatin1Char(':');
    // The empty line separates the heading with the error count from the log lines, which follow
    // unchanged.
    Mail.Body << QString();
    Mail.Body += Log;
    return Mail;
}
