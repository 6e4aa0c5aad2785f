// The wizard's rules without a window: kinds, names, job lists, the option line, masks, units,
// times and the load and write of a trigger.

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"
#include "schedule/TaskSchedDlg.h"

#include <cmath>

namespace {

// All texts of this file are looked up in the "schedule" translation group, so a caller passes
// just the English text.
QString TrS(const char* Text)
{
    return TrD(QStringLiteral("schedule"), Text);
}

// Times are counted in days here, so a minute is 1/1440 and a second 1/86400.
constexpr double OneMinute = 1.0 / 1440.0;
constexpr double OneSecond = 1.0 / 86400.0;

// Every word ApplyOption knows, so that "/word" counts as an option only for these.
const QStringList OptionKeywords = {QStringLiteral("end"), QStringLiteral("suspend"),
    QStringLiteral("erractions"), QStringLiteral("speed"), QStringLiteral("ini"),
    QStringLiteral("wait"), QStringLiteral("logmode"), QStringLiteral("prompt"),
    QStringLiteral("startapp"), QStringLiteral("quiet"), QStringLiteral("hide"),
    QStringLiteral("parallel"), QStringLiteral("force"), QStringLiteral("clean"),
    QStringLiteral("restore"), QStringLiteral("verify"), QStringLiteral("mode"),
    QStringLiteral("sched")};

// The index of the first word Value abbreviates; an empty value matches none.
int ValueIndex(const QString& Value, const QStringList& Words)
{
    if (Value.isEmpty())
        return -1;
    for (int i = 0; i < Words.size(); ++i)
        if (IsAbbrevOf(Value, Words[i]))
            return i;
    return -1;
}

// The whole trimmed text has to be a number: " 12 " gives 12, while "12s" and an empty text give
// Default.
int NumberOr(const QString& Text, int Default)
{
    bool Ok = false;
    const int N = Text.trimmed().toInt(&Ok);
    return Ok ? N : Default;
}

// Item goes in as it is, so one with a comma of its own must already be quoted, or JobListItems
// would split it later.
void AppendJob(QString& Jobs, const QString& Item)
{
    if (!Jobs.isEmpty())
        Jobs += u',';
    Jobs += Item;
}

}  // namespace

// The computer wakes up when it leaves a sleep state (suspend or hibernation): systemd logs
// that to the journal with this message id ("System sleep state left").
const QString DefaultWakeUpQuery = QStringLiteral("MESSAGE_ID=8811e6df2a8e40f58a94cea26f8ebf14");

// Translated text for display. SvActionPrefix and SvActionTaskName stay untranslated, so the names
// they build do not change with the language.
QString SvActionText(TSvAction Action)
{
    switch (Action) {
    case paBackup:
        return TrS("Backup");
    case paRestore:
        return TrS("Restore");
    case paCleanup:
        return TrS("Cleanup");
    case paSchedule:
        return TrS("Alternating schedule");
    case paVerify:
        return TrS("Verify");
    case paStarter:
        return TrS("Start backups");
    case paNestkeep:
        return TrS("Thunderbird mail backup");
    }
    return QString();
}

// The array is indexed by the enum value, so its order has to follow the declaration of TSvAction.
// A new kind needs an entry at the same position here and in SvActionTaskName.
QString SvActionPrefix(TSvAction Action)
{
    static const char* const Prefixes[] = {
        "Backup", "Restore", "Cleanup", "Schedule", "Verify", "Starter", "Nest-Keep"};
    return QString::fromLatin1(Prefixes[Action]);
}

// Kinds without a job file of their own give an empty extension, which makes JobCheckPath leave
// the path as it is.
QString SvActionJobExt(TSvAction Action)
{
    switch (Action) {
    case paBackup:
    case paNestkeep:
        return QStringLiteral(".buj");
    case paRestore:
        return QStringLiteral(".rsj");
    case paCleanup:
        return QStringLiteral(".cuj");
    case paVerify:
        return QStringLiteral(".vfj");
    default:
        return QString();
    }
}

// Three kinds carry the task's name in their user data, such as "Schedule-Weekly" for "Weekly";
// the rest store the bare prefix, such as "Backup".
QString SvActionUserData(TSvAction Action, const QString& Name)
{
    if (Action == paSchedule || Action == paStarter || Action == paNestkeep)
        return SvActionPrefix(Action) + u'-' + Name;
    return SvActionPrefix(Action);
}

// The spelling differs from SvActionPrefix for one kind: "Nestkeep-" here, "Nest-Keep" there. The
// two tables cannot replace each other.
QString SvActionTaskName(TSvAction Action, const QString& Name)
{
    static const char* const Names[] = {
        "Backup-", "Restore-", "Cleanup-", "Schedule-", "Verify-", "Starter-", "Nestkeep-"};
    return QString::fromLatin1(Names[Action]) + Name;
}

QString InvalidTaskNameText(const QString& Name)
{
    return TrS("Task Scheduler\r\n")
        + TryFormat(TrS("\"%s\" contains invalid characters (%s)!"),
            {Name, QStringLiteral("* ? < > : \" / \\ |")});
}

// Each pass cuts one token off Rest, until nothing but blanks is left. Empty places are skipped,
// so "a,,b" gives two items. Code that writes the items out again passes them through QuoteJob.
QStringList JobListItems(const QString& Jobs)
{
    QStringList Items;
    QString Rest = Jobs;
    while (!Rest.trimmed().isEmpty()) {
        const QString Item = CutQuotedToken(Rest, u',', u'"').trimmed();
        if (!Item.isEmpty())
            Items.append(Item);
    }
    return Items;
}

// Both separators force quotes: the comma divides the job list and the space divides the command
// line.
QString QuoteJob(const QString& Job)
{
    return QuoteIfContains(Job, QStringLiteral(" ,"));
}

// Shortens a job below FPath to its relative form, for example "/jobs/a.buj" to "a.buj" when FPath
// is "/jobs/". Jobs elsewhere keep their full path. JobFullPath turns the short form back, but
// expects it without the quotes added here.
QString JobFieldItem(const QString& FPath, const QString& Job)
{
    QString Item = Job;
    if (!FPath.isEmpty() && HasFullPath(Job) && IsInsideDir(StripTrailingChar(FPath, u'/'), Job)) {
        const QString Relative = MakeRelPath(FPath, Job);
        if (!Relative.isEmpty())
            Item = Relative;
    }
    return QuoteJob(Item);
}

// FPath is put directly before the item, so it must end with a slash: "/jobs/" and "a.buj" give
// "/jobs/a.buj".
QString JobFullPath(const QString& FPath, const QString& Item)
{
    return HasFullPath(Item) ? Item : FPath + Item;
}

QString JobCheckPath(const QString& FPath, const QString& Item, const QString& Ext)
{
    QString Path = JobFullPath(FPath, Item);
    // Only the part after the last slash is searched for a dot, so a dot in a folder name does not
    // count. With ".buj", "/my.jobs/daily" becomes "/my.jobs/daily.buj", while "/jobs/daily.v2"
    // stays unchanged.
    const QString Name = Path.mid(Path.lastIndexOf(u'/') + 1);
    if (!Ext.isEmpty() && !Name.contains(u'.'))
        Path += Ext;
    return Path;
}

QString RetargetProgram(const QString& Path, const QString& OwnDir)
{
    const QString Program = DequotePath(Path);
    // Either kind of slash may end the folder part. With none, Cut is -1: Folder stays empty and
    // the whole text is the name.
    const qsizetype Cut = std::max(Program.lastIndexOf(u'/'), Program.lastIndexOf(u'\\'));
    const QString Folder = Cut >= 0 ? Program.left(Cut) : QString();
    QString Result = Program;
    // A program already in OwnDir is kept. Any other, or one written with backslashes, is reduced
    // to its file name and placed in OwnDir: "C:\Apps\tool.exe" with "/opt/app" becomes
    // "/opt/app/tool".
    if (Folder != StripTrailingChar(OwnDir, u'/') || Program.contains(u'\\')) {
        QString Name = Program.mid(Cut + 1);
        if (Name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
            Name.chop(4);
        Result = AppendPathDelim(OwnDir) + Name;
    }
    // The quotes were taken off at the start, so a path with a space needs them again to remain
    // one word.
    return Result.contains(u' ') ? u'"' + Result + u'"' : Result;
}

// ---- Option line ----

QString BuildOptionLine(const TTaskSettingsPage& Page, bool IniFlag)
{
    // The words and numbers used below are the counterpart of ApplyOption, which reads the line
    // back into the page. A change to one must be made in the other, or a saved task loads with
    // different settings.
    QString Line;
    switch (Page.SvAction) {
    case paRestore:
        Line = OptionSwitch(QStringLiteral("restore"));
        break;
    case paCleanup:
        Line = OptionSwitch(QStringLiteral("clean"));
        break;
    case paVerify:
        Line = OptionSwitch(QStringLiteral("verify"));
        break;
    case paSchedule:
    case paStarter:
        // These kinds have no switch of their own. For paSchedule the space parts the options from
        // the job, which TaskArguments adds without a trailing one.
        Line = QStringLiteral(" ");
        break;
    case paBackup:
    case paNestkeep:
        Line = OptionSwitch(QStringLiteral("force"))
            + OptionWithValue(QStringLiteral("startapp"), QStringLiteral("scheduler"));
        break;
    }
    if (Page.Hide)
        Line += OptionSwitch(QStringLiteral("hide"));
    if (Page.Parallel)
        Line += OptionSwitch(QStringLiteral("parallel"));
    // The position in this array is the value of Page.Prompt: 2 is "quiet" and 3 is "error". Any
    // value outside 0 to 4 writes no prompt option.
    static const char* const Prompts[] = {"wait", "delay", "quiet", "error", "silent"};
    if (Page.Prompt >= 0 && Page.Prompt <= 4)
        Line +=
            OptionWithValue(QStringLiteral("prompt"), QString::fromLatin1(Prompts[Page.Prompt]));
    if (WaitEnabled(Page.Prompt))
        Line += OptionWithNumber(QStringLiteral("wait"), Page.WaitSeconds);
    // Zero is left out of the line, and ApplyOption does not reset the field when the option is
    // absent. The same holds for LogMode and Priority.
    if (Page.ActErr > 0)
        Line += OptionWithNumber(QStringLiteral("erractions"), Page.ActErr);
    if (Page.Priority == 1)
        Line += OptionWithValue(QStringLiteral("speed"), QStringLiteral("slow"));
    else if (Page.Priority == 2)
        Line += OptionWithValue(QStringLiteral("speed"), QStringLiteral("fast"));
    if (IniFlag && !Page.IniFile.isEmpty())
        Line += OptionWithValue(QStringLiteral("ini"), Page.IniFile);
    if (Page.LogMode > 0)
        Line += OptionWithNumber(QStringLiteral("logmode"), Page.LogMode);
    // One number covers two options: 1 and 2 are written as "suspend", 3 to 5 as "end". Any other
    // value writes neither.
    switch (Page.EndAction) {
    case 1:
        Line += OptionWithValue(QStringLiteral("suspend"), QStringLiteral("standby"));
        break;
    case 2:
        Line += OptionWithValue(QStringLiteral("suspend"), QStringLiteral("hibernate"));
        break;
    case 3:
        Line += OptionWithValue(QStringLiteral("end"), QStringLiteral("logoff"));
        break;
    case 4:
        Line += OptionWithValue(QStringLiteral("end"), QStringLiteral("shutdown"));
        break;
    case 5:
        Line += OptionWithValue(QStringLiteral("end"), QStringLiteral("restart"));
        break;
    default:
        break;
    }
    return Line;
}

bool WaitEnabled(int Prompt)
{
    // These are "delay" and "error" in the numbering of BuildOptionLine, which writes the seconds
    // for these two alone.
    return Prompt == 1 || Prompt == 3;
}

// Returns false when Item is a job, which is then added to Page.Jobs, and true for an option. An
// option that no branch knows also returns true and is collected in Page.UserOptions.
bool ApplyOption(const QString& Item, const QString& FPath, TTaskSettingsPage& Page)
{
    const std::optional<QString> Option = OptionText(Item, OptionKeywords);
    if (!Option) {
        AppendJob(Page.Jobs, JobFieldItem(FPath, Item));
        return false;
    }
    // A working copy: CutOptionName leaves the value in V, while the last branch still needs the
    // full text in *Option.
    QString V = *Option;
    if (CutOptionName(V, QStringLiteral("end"))) {
        static const QStringList Words = {QStringLiteral("logoff"), QStringLiteral("restart"),
            QStringLiteral("poweroff"), QStringLiteral("shutdown")};
        // Runs parallel to Words. "poweroff" and "shutdown" share action 4, so a line read with
        // "poweroff" is written back with "shutdown".
        static const int Actions[] = {3, 5, 4, 4};
        const int i = ValueIndex(V, Words);
        // A value that matches no word leaves the page's setting as it was. The other options with
        // a word list do the same.
        if (i >= 0)
            Page.EndAction = Actions[i];
    } else if (CutOptionName(V, QStringLiteral("suspend"))) {
        const int i = ValueIndex(V, {QStringLiteral("standby"), QStringLiteral("hibernate")});
        if (i >= 0)
            Page.EndAction = i + 1;
    } else if (CutOptionName(V, QStringLiteral("erractions"))) {
        Page.ActErr = NumberOr(V, 0);
    } else if (CutOptionName(V, QStringLiteral("speed"))) {
        // The word order is the reverse of the page's numbers: "fast" is found at 0 and stored as
        // 2, "slow" at 1 and stored as 1.
        const int i = ValueIndex(V, {QStringLiteral("fast"), QStringLiteral("slow")});
        if (i >= 0)
            Page.Priority = i == 0 ? 2 : 1;
    } else if (CutOptionName(V, QStringLiteral("ini"))) {
        Page.IniFile = V;
    } else if (CutOptionName(V, QStringLiteral("wait"))) {
        // A missing or unreadable number counts as five seconds, not zero.
        Page.WaitSeconds = NumberOr(V, 5);
    } else if (CutOptionName(V, QStringLiteral("logmode"))) {
        Page.LogMode = NumberOr(V, 0);
    } else if (CutOptionName(V, QStringLiteral("prompt"))) {
        // Translates the position in the word list below to the numbering of Page.Prompt. The two
        // differ in the middle: "error" is at 2 but stored as 3, "quiet" at 3 but stored as 2.
        static const int Choices[] = {0, 1, 3, 2, 4};
        const int i = ValueIndex(V,
            {QStringLiteral("wait"), QStringLiteral("delay"), QStringLiteral("error"),
                QStringLiteral("quiet"), QStringLiteral("silent")});
        if (i >= 0)
            Page.Prompt = Choices[i];
    } else if (CutOptionName(V, QStringLiteral("startapp"))) {
        // written again by BuildOptionLine
    } else if (IsAbbrevOf(V, QStringLiteral("quiet"))) {
        // The short form of the prompt option with "quiet"; BuildOptionLine writes it back in the
        // long form.
        Page.Prompt = 2;
    } else if (IsAbbrevOf(V, QStringLiteral("hide"))) {
        Page.Hide = true;
    } else if (IsAbbrevOf(V, QStringLiteral("parallel"))) {
        Page.Parallel = true;
    } else if (IsAbbrevOf(V, QStringLiteral("force"))) {
        // BuildOptionLine writes "force" for both kinds, so the word cannot tell them apart. A
        // page already set to paNestkeep must keep that kind.
        if (Page.SvAction != paNestkeep)
            Page.SvAction = paBackup;
    } else if (IsAbbrevOf(V, QStringLiteral("clean"))) {
        Page.SvAction = paCleanup;
    } else if (IsAbbrevOf(V, QStringLiteral("restore"))) {
        Page.SvAction = paRestore;
    } else if (IsAbbrevOf(V, QStringLiteral("verify"))) {
        Page.SvAction = paVerify;
    } else if (IsAbbrevOf(V, QStringLiteral("mode"))) {
        Page.SvAction = paSchedule;
    } else if (IsAbbrevOf(V, QStringLiteral("sched"))) {
        // dropped
    } else {
        // kept as the user wrote it, but in the form the wizard writes options, and quoted so
        // that the line splits back into the same item
        Page.UserOptions += u' ' + QuoteIfContains(u'-' + *Option, QStringLiteral(" \t\""));
    }
    return true;
}

void ApplyOptionLine(const QString& Text, const QString& FPath, TTaskSettingsPage& Page)
{
    // These two fields grow by appending, so they start empty. The other fields keep what the
    // caller put there unless the line names them, so a page to be loaded should hold its defaults
    // beforehand.
    Page.Jobs.clear();
    Page.UserOptions.clear();
    QString Rest = Text;
    while (!Rest.trimmed().isEmpty()) {
        // Several spaces in a row yield empty items, which are skipped.
        const QString Item = CutQuotedToken(Rest, u' ', u'"');
        if (!Item.isEmpty())
            ApplyOption(Item, FPath, Page);
    }
    // ApplyOption puts a space before each option it keeps; this removes the leading one.
    Page.UserOptions = Page.UserOptions.trimmed();
}

QString TaskArguments(const TTaskSettingsPage& Page, const QString& FPath, const QString& Kept)
{
    // The arguments of these two kinds are not built from the page, so the text passed in Kept is
    // returned unchanged.
    if (Page.SvAction == paStarter || Page.SvAction == paNestkeep)
        return Kept;
    QString Arguments;
    const QStringList Items = JobListItems(Page.Jobs);
    if (Page.SvAction == paSchedule) {
        // A schedule takes one job: the first item is used, without FPath before it, and further
        // ones are ignored.
        if (!Items.isEmpty())
            Arguments = QuoteJob(Items.first());
    } else {
        // Relative items get their full path and are quoted again. With FPath "/jobs/", the list
        // "a.buj,b.buj" becomes "/jobs/a.buj /jobs/b.buj ", whose last space parts it from the
        // options.
        for (const QString& Item : Items)
            Arguments += QuoteJob(JobFullPath(FPath, Item)) + u' ';
    }
    Arguments += BuildOptionLine(Page, true);
    const QString User = Page.UserOptions.trimmed();
    if (!User.isEmpty())
        Arguments += u' ' + User;
    return Arguments;
}

QString NewTaskArguments(
    TSvAction Action, const QString& FPath, const QString& ATask, const QString& AOptions)
{
    QString Jobs;
    switch (Action) {
    case paBackup: {
        QStringList Items;
        // The list arrives with commas but is joined with spaces, the separator ApplyOptionLine
        // splits at. Each item is quoted on its own, so a name with a space stays whole.
        for (const QString& Job : JobListItems(ATask))
            Items.append(JobFieldItem(FPath, Job));
        Jobs = Items.join(u' ');
        break;
    }
    case paRestore:
    case paCleanup:
    case paVerify:
        // ATask is taken as a single job here: a comma in it does not split it but causes it to be
        // quoted.
        Jobs = JobFieldItem(FPath, ATask);
        break;
    case paSchedule:
        Jobs = QuoteJob(ATask);
        break;
    case paStarter:
    case paNestkeep:
        // No job is placed on the line for these kinds, so ATask is ignored.
        return AOptions;
    }
    return Jobs + u' ' + AOptions;
}

// ---- Masks, units and times ----

int ProgramWeekdays(int TaskMask)
{
    // The stored mask has Sunday in bit 0, the program's has Monday there and Sunday in bit 6.
    // Sunday and Monday are 3 in the stored form: the shift gives 1, Sunday adds 64, the result is
    // 65.
    return ((TaskMask >> 1) | ((TaskMask & 1) << 6)) & 127;
}

int TaskWeekdays(int ProgramMask)
{
    // The inverse of ProgramWeekdays: 65 shifted left is 130, Sunday from bit 6 adds 1, and the
    // mask of seven bits leaves 3.
    return ((ProgramMask << 1) | ((ProgramMask >> 6) & 1)) & 127;
}

TDelayUnit DelayUnitOf(quint32 Seconds)
{
    // Whole hours, and anything from twelve hours up, are shown in hours. 7200 gives 2; 45000
    // gives 12 and loses its half hour. Zero also ends up here, as 0 hours.
    if (Seconds % 3600 == 0 || Seconds >= 43200)
        return {0, 24, int(Seconds / 3600), 1};
    // Seconds are used below half an hour when the value is not a whole number of minutes, such as
    // 90. The rest goes to minutes: 5400 gives 90, and 2000 gives 33 with 20 seconds dropped.
    if (Seconds % 60 != 0 && Seconds < 1800)
        return {2, 1799, int(Seconds), 10};
    return {1, 719, int(Seconds / 60), 10};
}

TDelayUnit DelayUnitDefaults(int Unit)
{
    switch (Unit) {
    case 0:
        return {0, 24, 1, 1};
    case 1:
        return {1, 719, 1, 10};
    default:
        return {2, 1799, 30, 10};
    }
}

quint32 DelaySeconds(bool On, int Unit, int Value)
{
    // A negative value has to be caught before the cast below, which would turn it into a huge
    // unsigned number.
    if (!On || Value < 0)
        return 0;
    // Uses the unit numbers of DelayUnitOf: 0 for hours, 1 for minutes, otherwise seconds. 90
    // minutes give 5400, which DelayUnitOf reads back as 90 minutes.
    return quint32(Value) * (Unit == 0 ? 3600u : Unit == 1 ? 60u : 1u);
}

TDateTime EndBoundary(bool UseEndDate, TDateTime EndDate, TDateTime Start)
{
    // Zero stands for no end; LoadTrigger reads any end below 1 that way.
    if (!UseEndDate)
        return 0;
    // An end at or before the start is moved to one minute after the start, so the trigger keeps a
    // valid span. The comparison is with Start, not with the present time.
    return Start >= EndDate ? Start + OneMinute : EndDate;
}

TDateTime CutToMinute(TDateTime Value)
{
    const double Day = std::floor(Value);
    // The small addition makes up for inexact fractions: 10:30 may come out as 629.9999999 minutes
    // and would otherwise be cut to 10:29.
    const double Minutes = std::floor((Value - Day) * 1440.0 + 1e-6);
    // The cap holds a time just before midnight at 23:59, where the addition above could reach
    // 1440 and so the next day.
    return Day + std::min(Minutes, 1439.0) / 1440.0;
}

TDateTime StartOfPickers(TDateTime Date, TDateTime Time)
{
    // Only the day of Date and the time of day of Time count; the other half of each is ignored.
    const double Day = std::floor(Date);
    return CutToMinute(Day + (Time - std::floor(Time)));
}

TTaskSchedule ResetSchedule(TDateTime Now)
{
    TTaskSchedule S;
    // May still carry seconds; WriteTrigger cuts the start to the minute when it is stored.
    S.Start = Now;
    S.AdvSet = TAdvancedSettings();
    S.AdvSet.EndDate = Now;
    S.WakeUpQuery = DefaultWakeUpQuery;
    return S;
}

bool IsEditableTrigger(const TWinTaskTrigger& Trigger)
{
    switch (Trigger.TriggerType()) {
    case ttEvent:
    case ttTime:
    case ttDaily:
    case ttWeekly:
    case ttMonthly:
    case ttMonthlyDow:
        return true;
    case ttLogon:
        // A logon trigger qualifies only if it names an account, which LoadTrigger copies to
        // LogonUser and WriteTrigger stores again.
        return !Trigger.LogonUserId().isEmpty();
    default:
        return false;
    }
}

// Changes S in place. Values the trigger does not hold, such as a delay that is zero, keep what S
// had before, so S should come from ResetSchedule or hold other sensible defaults.
void LoadTrigger(
    const TWinTaskTrigger& Trigger, TDateTime RegistrationDate, TDateTime Now, TTaskSchedule& S)
{
    S.Enabled = Trigger.Enabled();
    const TDateTime Start = Trigger.StartTime();
    // A start below 1 means that none is stored, as WriteTrigger does for event and logon
    // triggers. The field then gets the current minute while Activate stays false.
    S.Activate = Start >= 1;
    S.Start = S.Activate ? Start : CutToMinute(Now);

    // a stored end time is kept as it is, also when it has passed: an unrelated edit must
    // neither move it nor revive an expired task
    const TDateTime End = Trigger.EndTime();
    // Without a stored end the date is only a proposal: 23:59:59 on the 365th day after
    // registration, or after Now if no registration date is known.
    S.AdvSet.UseEndDate = End >= 1;
    if (S.AdvSet.UseEndDate)
        S.AdvSet.EndDate = End;
    else
        S.AdvSet.EndDate =
            std::floor(RegistrationDate >= 1 ? RegistrationDate : Now) + 366 - OneSecond;
    S.AdvSet.RepeatTask = Trigger.Interval() != 0;
    if (S.AdvSet.RepeatTask) {
        // The trigger counts seconds and the page whole minutes: 5400 gives 90, and a remainder
        // below a minute is dropped. WriteTrigger multiplies by 60 again.
        S.AdvSet.MinutesInterval = int(Trigger.Interval() / 60);
        S.AdvSet.MinutesDuration = int(Trigger.Duration() / 60);
    }
    S.AdvSet.StopEndDuration = Trigger.StopAtDurationEnd();
    S.AdvSet.UseLimit = Trigger.ExecutionTimeLimit() != 0;
    if (S.AdvSet.UseLimit)
        S.AdvSet.MinutesLimit = int(Trigger.ExecutionTimeLimit() / 60);

    switch (Trigger.TriggerType()) {
    case ttEvent:
        S.WakeUpQuery = Trigger.Subscription();
        S.Cycle = cyWakeUp;
        S.UseDelay = Trigger.Delay() != 0;
        if (S.UseDelay)
            S.Delay = Trigger.Delay();
        break;
    case ttLogon:
        S.Cycle = cyLogon;
        S.UseDelay = Trigger.Delay() != 0;
        if (S.UseDelay)
            S.Delay = Trigger.Delay();
        S.LogonUser = Trigger.LogonUserId();
        break;
    case ttTime:
        S.Cycle = cyOneTime;
        S.Random = Trigger.RandomDelay() != 0;
        if (S.Random)
            S.RandomDelay = Trigger.RandomDelay();
        break;
    case ttDaily:
        S.Cycle = cyDaily;
        // An interval of 0 is treated like 1, so both load as every day.
        S.EveryDay = Trigger.DaysInterval() <= 1;
        if (!S.EveryDay)
            S.Days = Trigger.DaysInterval();
        break;
    case ttWeekly:
        S.Cycle = cyWeekly;
        S.Weeks = std::max(1, Trigger.WeeksInterval());
        S.Weekdays = ProgramWeekdays(Trigger.DaysOfWeek());
        break;
    case ttMonthly:
        S.Cycle = cyMonthly;
        S.ByDays = true;
        S.MonthDays = Trigger.DaysOfMonth();
        S.Months = Trigger.MonthsOfYear();
        break;
    case ttMonthlyDow:
        S.Cycle = cyMonthly;
        S.ByDays = false;
        S.MonthWeeks = Trigger.WeeksOfMonth();
        S.MonthWeekdays = ProgramWeekdays(Trigger.DaysOfWeek());
        S.Months = Trigger.MonthsOfYear();
        break;
    // The types that IsEditableTrigger refuses leave Cycle unchanged.
    default:
        break;
    }
}

TWinTaskTriggerType CycleTriggerType(const TTaskSchedule& S)
{
    switch (S.Cycle) {
    case cyDaily:
        return ttDaily;
    case cyWeekly:
        return ttWeekly;
    case cyMonthly:
        // One cycle on the page stands for two trigger types; ByDays chooses between days of the
        // month and weekdays in given weeks.
        return S.ByDays ? ttMonthly : ttMonthlyDow;
    case cyOneTime:
        return ttTime;
    case cyLogon:
        return ttLogon;
    default:
        return ttEvent;
    }
}

void WriteTrigger(const TTaskSchedule& S, TWinTaskTrigger& T)
{
    // The type comes from the trigger, not from S.Cycle, so T must already have the type
    // CycleTriggerType gives for S. Otherwise fields of a different cycle are written.
    const TWinTaskTriggerType Type = T.TriggerType();
    const bool EventLike = Type == ttEvent || Type == ttLogon;
    // Event and logon triggers can do without a start, stored as 0. Time-based ones get a start
    // even when Activate is off.
    const TDateTime Start = EventLike && !S.Activate ? 0 : CutToMinute(S.Start);

    T.SetEnabled(S.Enabled);
    // Takes the start already cut to the minute, so the end is checked against the value that is
    // really stored.
    T.SetEndTime(EndBoundary(S.AdvSet.UseEndDate, S.AdvSet.EndDate, Start));
    T.SetStopAtDurationEnd(S.AdvSet.StopEndDuration);
    // Switched-off settings are written as 0 rather than skipped, which clears what an existing
    // trigger held before.
    T.SetDuration(S.AdvSet.RepeatTask ? quint32(S.AdvSet.MinutesDuration) * 60 : 0);
    T.SetInterval(S.AdvSet.RepeatTask ? quint32(S.AdvSet.MinutesInterval) * 60 : 0);
    T.SetExecutionTimeLimit(S.AdvSet.UseLimit ? quint32(S.AdvSet.MinutesLimit) * 60 : 0);

    switch (Type) {
    case ttTime:
        T.SetRandomDelay(S.Random ? S.RandomDelay : 0);
        break;
    case ttDaily:
        T.SetDaysInterval(S.EveryDay ? 1 : quint16(std::max(1, S.Days)));
        break;
    case ttWeekly:
        T.SetWeeksInterval(std::max(1, S.Weeks));
        // A week without a chosen day would never fire, so an empty mask becomes 1, which is
        // Monday in the program's order.
        T.SetDaysOfWeek(TaskWeekdays(S.Weekdays & 127 ? S.Weekdays : 1));
        break;
    case ttMonthly: {
        const quint32 Days = S.MonthDays ? S.MonthDays : 1;
        T.SetDaysOfMonth(Days);
        // Bit 31 stands for the last day of the month, beyond bits 0 to 30 for days 1 to 31. The
        // flag is written on each save, so it is also cleared when the choice is removed.
        T.SetRunOnLastDayOfMonth(Days & 0x80000000u);
        // Only the twelve month bits are kept; with none set, January is used.
        T.SetMonthsOfYear(S.Months & 0xFFF ? S.Months & 0xFFF : 1);
        break;
    }
    case ttMonthlyDow: {
        // Five bits are valid, 16 being the last week. An empty choice becomes the first week.
        const int Weeks = S.MonthWeeks & 31 ? S.MonthWeeks & 31 : 1;
        T.SetWeeksOfMonth(Weeks);
        // the last week is its own flag in the stored trigger: set and clear it explicitly
        T.SetRunOnLastWeekOfMonth(Weeks & 16);
        T.SetDaysOfWeek(TaskWeekdays(S.MonthWeekdays & 127 ? S.MonthWeekdays : 1));
        T.SetMonthsOfYear(S.Months & 0xFFF ? S.Months & 0xFFF : 1);
        break;
    }
    case ttEvent:
        T.SetSubscription(S.WakeUpQuery);
        T.SetDelay(S.UseDelay ? S.Delay : 0);
        break;
    case ttLogon:
        T.SetLogonUserId(S.LogonUser);
        T.SetDelay(S.UseDelay ? S.Delay : 0);
        break;
    default:
        break;
    }
    T.SetStartTime(Start);
}

TModalResult RegisterFailureResult(int ErrorCode)
{
    // The low 16 bits hold the plain system error inside an HRESULT: 0x8007052E gives 1326, which
    // leads to mrRetry. The upper bits are not checked.
    const int Low = ErrorCode & 0xFFFF;
    return (Low >= 1326 && Low <= 1332) || Low == 87 ? mrRetry : mrCancel;
}

QString RegistrationErrorText(const QString& CodeText, const QString& Message)
{
    const QString Said = Message.trimmed();
    // A message that already contains the code is shown alone, so the code does not appear twice.
    // Without a message the code is all there is.
    if (Said.isEmpty() || Said.contains(CodeText))
        return Said.isEmpty() ? CodeText : Said;
    return CodeText + QStringLiteral(" - ") + Said;
}

QString TaskSchedulerErrorText(int Code)
{
    if (Code == TaskSchedulerNotAvailable)
        return TrS("Scheduled tasks are not available on this system");
    // also where cron is installed but its daemon stopped: a crontab alone fires nothing
    if (Code == SCHED_E_SERVICE_NOT_RUNNING)
        return TrS("No systemd user manager or running cron daemon was found:\r\nscheduled tasks "
                   "cannot run on this computer");
    // the store's failures carry an errno
    const int Errno = ErrnoFromHResult(Code);
    // An Errno of 0 means that the code carries none; its text is then looked up from the whole
    // code.
    return TryFormat(TrS("Error on opening the scheduled tasks:\r\n%s"),
        {Errno ? platform::systemErrorText(Errno) : SystemErrorText(Code)});
}

bool IsOwnAccount(const QString& UserName)
{
    // "host\user" as the user page shows the logged-on user, or the bare login name
    const QString Name = UserName.trimmed().section(u'\\', -1);
    return !Name.isEmpty() && Name == GetLoginName();
}
