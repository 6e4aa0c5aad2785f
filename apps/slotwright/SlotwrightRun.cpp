/*
 * Carries one step of a backup schedule from the command line to a started main program.
 * ReadSlotwrightStart collects folders, command line, settings and schedules; CheckSchedule takes
 * these, refuses what cannot run and hands the named schedule to RunScheduleStep, which plans the
 * step, starts the program and stores the new position. Clock, start, log, boxes and storing go
 * through TStepHooks, so a caller can replace them. TStepEnvironment is the shared knowledge of
 * one run, and its IsBatch flag, together with a schedule's own Silent flag, settles whether a
 * step reports to the log or in a box.
 */
#include "apps/slotwright/SlotwrightRun.h"

#include "common/DamagedSettings.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/MessageService.h"
#include "common/ProgramSetup.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "common/WinExecute.h"
#include "platform/BuildInfo.h"
#include "platform/FileIo.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The boxes of a step: the hook where one is given, else the message service.
void Inform(const TStepHooks& Hooks, const QString& Text, int Delay)
{
    // An empty std::function tests false and would throw when called, hence the test. Delay
    // reaches the hook only; the message service is given no time limit.
    if (Hooks.Inform)
        Hooks.Inform(Text, Delay);
    else
        MessageService().ShowMessage(mtInformation, QString(), Text, TMsgDlgButtons {mbOK}, mbOK);
}

void ShowError(const TStepHooks& Hooks, const QString& Text)
{
    if (Hooks.ShowError)
        Hooks.ShowError(Text);
    else
        MessageService().ShowMessage(mtError, QString(), Text, TMsgDlgButtons {mbOK}, mbOK);
}

bool Confirm(const TStepHooks& Hooks, const QString& Text)
{
    if (Hooks.Confirm)
        return Hooks.Confirm(Text);
    // No is the preset button, and every answer other than mrYes counts as a refusal.
    return MessageService().ShowMessage(
               mtConfirmation, QString(), Text, TMsgDlgButtons {mbYes, mbNo}, mbNo)
        == mrYes;
}

void LogEvent(const TStepEnvironment& Env, const TStepHooks& Hooks, TEventType Type, quint32 Id,
    const QStringList& Strings)
{
    // Both must hold: EventSource says the log was found, and a caller may have left the hook
    // empty.
    if (Env.EventSource && Hooks.WriteEvent)
        Hooks.WriteEvent(Type, Id, Strings);  // a log that cannot be written is no reason to stop
}

void SayOnStandardError(const QString& Text)
{
    // Does not depend on EventSource, so the reason for a failure still gets out when there is no
    // system log.
    std::fprintf(stderr, "slotwright: %s\n", qUtf8Printable(Text));
}

}  // namespace

int StartSorvexProcess(const QString& Program, const QStringList& Arguments, bool Wait)
{
    const QFileInfo info(Program);
    // The order decides the error: a missing path gives ENOENT, while a folder or a file without
    // execute permission gives EACCES. Both are plain errno values, which TStepReporter::Outcome
    // reads as a failed start.
    if (!info.exists())
        return ENOENT;
    if (!info.isFile() || !info.isExecutable())
        return EACCES;
    // In a session of its own the backup outlives the timer's service that started us; the
    // child makes it itself, so that a program that cannot run fails this start.
    platform::ProcessStart how;
    how.newSession = true;
    platform::ChildProcess child;
    // The program's own path is the first element, made absolute from the current folder. Each
    // argument stays a separate list element, so blanks in it need no quoting here.
    const int rc = platform::startProcess(QStringList {info.absoluteFilePath()} + Arguments,
        QString(), platform::ProcessStreams {}, child, how);
    if (rc != 0)
        return rc;
    // Without Wait the handle is given up at once. The 0 then means only that the program was
    // started; how the backup ends is not learned here.
    if (!Wait) {
        child.close();
        return 0;
    }
    return WaitForProcess(child, 0, false);
}

namespace {

QString& SyslogSocket()
{
    // Set once, at the first call: a later change of the environment variable has no effect in
    // this process. EventSourceExists and WriteEventLog share this one path, so the check and the
    // write concern the same socket.
    static QString path = qEnvironmentVariableIsSet("SORVANE_SYSLOG_SOCKET")
        ? qEnvironmentVariable("SORVANE_SYSLOG_SOCKET")
        : QStringLiteral("/dev/log");
    return path;
}

}  // namespace

bool EventSourceExists(const QString& Source)
{
    Q_UNUSED(Source);
    // Looks only for the socket's path. Nothing may be listening behind it, so WriteEventLog can
    // still return an error after this gave true.
    return QFileInfo::exists(SyslogSocket());
}

int WriteEventLog(const QString& Source, TEventType Type, int Category, quint32 EventId,
    const QStringList& Strings)
{
    Q_UNUSED(Category);
    // Facility user (1); severity informational (6) or error (3).
    const int priority = 8 + (Type == TEventType::Error ? 3 : 6);
    // The strings are put in last because chained arg() calls each replace the lowest marker left:
    // a "%5" in a task name inserted earlier would be taken for a marker. The number is padded to
    // eight hex digits, so EvStepStarted reads "event 0x40000017".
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
    // The comparison is >= so that one byte stays free: address is zero-filled, and the byte after
    // the copied path is its terminator.
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return ENAMETOOLONG;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // With a datagram socket one sendto is one whole log entry, with no connection to keep.
    // SOCK_CLOEXEC keeps the socket out of programs started meanwhile.
    platform::FileDescriptor fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.isValid())
        return errno;
    // The return value is read from errno before fd is destroyed, so its clean-up cannot change
    // the reported error.
    if (::sendto(fd.get(), message.constData(), size_t(message.size()), 0,
            reinterpret_cast<const sockaddr*>(&address), sizeof(address))
        < 0)
        return errno;
    return 0;
}

namespace {

// Turns the results of one step into log entries or boxes. It keeps references to the schedule,
// environment and hooks, so it must not outlive them; RunScheduleStep uses it as a local. Silent
// is worked out once, at construction, from the schedule's own wish or an unattended run.
class TStepReporter {
public:
    TStepReporter(const TSchedTask& Schedule, const TStepEnvironment& Env, const TStepHooks& Hooks)
        : S(Schedule), E(Env), H(Hooks), Silent(Schedule.Silent || Env.IsBatch)
    {
    }

    void Event(TEventType Type, quint32 Id, const QStringList& Strings) const
    {
        LogEvent(E, H, Type, Id, Strings);
    }
    void Box(TMsgDlgType Type, const QString& Text) const
    {
        // Information closes by itself after the delay the command line gave; errors stay.
        if (Type == mtInformation)
            Inform(H, Text, E.Wait);
        else
            ShowError(H, Text);
    }

    void Started(TBackupMode Mode, int Step) const
    {
        if (Silent)
            Event(TEventType::Information, EvStepStarted,
                {S.SName, S.Task, ModeText(Mode), QString::number(Step)});
        else
            Box(mtInformation,
                Tr("Backup started for schedule: %1\nBackup task: %2\nMode: %3 / Step: %4")
                    .arg(S.SName, S.Task, ModeText(Mode), QString::number(Step)));
    }
    void StartFailed(int Code) const
    {
        // Code is an errno from the start, never a program's exit code; Outcome has sorted these
        // out before.
        const QString text = platform::systemErrorText(Code);
        // All four values go in through one arg() call, which does not look for markers in the
        // inserted text. A percent sign in a schedule or task name therefore stays as it is.
        const QString message = Tr("Error %1 on starting \"%2\"!\nSchedule: %3\nBackup task: %4")
                                    .arg(text, ProgramName(), S.SName, S.Task);
        if (Silent) {
            Event(TEventType::Error, EvStartError, {text, S.SName, S.Task});
            // the system log may not be there to take it; a timer's service hands this on
            SayOnStandardError(message);
        } else {
            Box(mtError, message);
        }
    }
    void ExitCode(int Code) const
    {
        // An exit code is one byte. A child ended by signal 9 arrives as 128 + 9 = 137 and is
        // reported as that number.
        const int low = Code & 0xFF;
        if (Silent)
            Event(TEventType::Information, EvStartError,
                {QStringLiteral("ExitCode = %1").arg(low), S.SName, S.Task});
        else
            Box(mtError,
                Tr("\"%1\" returned exit code: %2\nSchedule: %3\nBackup task: %4")
                    .arg(ProgramName(), QString::number(low), S.SName, S.Task));
    }
    // Reports the outcome of a start; true when the program runs (or ran).
    bool Outcome(int Result, TBackupMode Mode, int Step) const
    {
        // The order of the tests matters: 0 is success, a result with ExitCodeFlag comes from a
        // program that ran and ended with another code, and what is left is an errno. The middle
        // case also returns true, since the program did run; only an errno makes the step count as
        // not started.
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
    const TStepHooks& H;
    bool Silent;
};

}  // namespace

// Schedule stays unchanged until the regular run has started. A step that is refused, waits or
// fails to start therefore remains due and is planned anew at the next call.
TStepResult RunScheduleStep(TSchedTask& Schedule, int Index, const QStringList& Options,
    const TStepEnvironment& Env, const TStepHooks& Hooks)
{
    const TStepReporter report(Schedule, Env, Hooks);
    // Taken once and in local time: the whole step belongs to this date, even when a catch-up run
    // that is waited for goes on past midnight.
    const QDate today = Hooks.Now().toLocalTime().date();
    const QString doneText = Tr("Backup already done for this day!\nSchedule: %1\nBackup task: %2")
                                 .arg(Schedule.SName, Schedule.Task);
    bool repeat = false;
    // LastDay is the day number stored by the last started step. A silent run is never asked
    // anything; a box run gets the question only if it was started by hand.
    if (Schedule.LastDay == DayNumber(today)) {
        if (report.Silent) {
            report.Event(TEventType::Information, EvAlreadyDone, {Schedule.SName, Schedule.Task});
            return TStepResult::AlreadyDone;
        }
        if (!Env.IntAct) {
            report.Box(mtInformation, doneText);
            return TStepResult::AlreadyDone;
        }
        if (!Confirm(Hooks, doneText + QLatin1Char('\n') + Tr("Run again?")))
            return TStepResult::Declined;
        // Tells the planner to go back one position, so that today's step is done again and not
        // the one after it.
        repeat = true;
    }
    // The plan cannot come back as AlreadyDone: at this point either LastDay is another day or
    // repeat is set. Only Invalid and WaitFirstDay need handling.
    const TStepPlan plan = PlanScheduleStep(Schedule, today, repeat);
    if (plan.Outcome == TStepOutcome::Invalid) {
        report.Box(mtError, Tr("The schedule \"%1\" has no steps to run!").arg(Schedule.SName));
        return TStepResult::Invalid;
    }
    // Nothing is stored while waiting, so each later call decides again until the first weekday
    // comes.
    if (plan.Outcome == TStepOutcome::WaitFirstDay) {
        const QString day = LongDayName(Schedule.FirstDay);
        if (report.Silent)
            report.Event(
                TEventType::Information, EvWaitFirstDay, {day, Schedule.SName, Schedule.Task});
        else
            report.Box(mtInformation,
                Tr("First full backup on next \"%1\"!\nSchedule: %2\nBackup task: %3")
                    .arg(day, Schedule.SName, Schedule.Task));
        return TStepResult::Waiting;
    }
    // The full backup of the cycle is waited for, so that it has ended before the run that builds
    // on it begins. Its outcome is reported, but does not decide whether the regular run starts.
    if (plan.CatchUp) {
        const int rc =
            Hooks.Start(Env.SvPath, StepArguments(Schedule, plan.CatchUpRun, Options), true);
        report.Outcome(rc, TBackupMode::Full, plan.CatchUpStep);
    }
    // Not waited for: the new state is stored while this backup may still be running.
    const int rc = Hooks.Start(Env.SvPath, StepArguments(Schedule, plan.Run, Options), false);
    if (!report.Outcome(rc, plan.Run.Mode, plan.ReportStep))
        return TStepResult::StartFailed;
    // Memory is updated before the file. If storing fails, the caller's schedule already holds the
    // new position although StoreFailed is returned.
    Schedule.NextCyc = plan.NextCyc;
    Schedule.LastFull = plan.LastFull;
    Schedule.LastDay = plan.LastDay;
    // An empty text means the state was stored; otherwise it is the message to show.
    const QString error = Hooks.Store ? Hooks.Store(Index, Schedule)
                                      : StoreScheduleState(Env.IniName, Index, Schedule);
    if (!error.isEmpty()) {
        report.Box(mtError, error);
        return TStepResult::StoreFailed;
    }
    return TStepResult::Started;
}

// ---- The command line and the unattended run

const TOptionTable SlotwrightOptions = {
    {"ini", "FILE",
        "another settings file (.ini is added to a name without a dot; a relative name lies in "
        "the suite's default settings folder)"},
    {"delay", "N", "the seconds a message of the step stays (5)"},
    {"interactive", nullptr, "started by hand: a step already run today may be run again"},
    {"dark", nullptr, "the dark style"},
};

namespace {

bool IsOption(const QString& Arg)
{
    // Because "/" also marks an option, an absolute path standing alone is not taken as a schedule
    // name, nor is a name that starts with "-".
    return Arg.startsWith(QLatin1Char('-')) || Arg.startsWith(QLatin1Char('/'));
}

// The option word of Arg (before ':', without its sign) and its value.
void SplitOption(const QString& Arg, QString& Name, QString& Value, bool& HasValue)
{
    // Only the first colon divides: "-ini:a:b.ini" gives the name "ini" and the value "a:b.ini".
    // "-delay:" has a value, though an empty one, and a lone "-" has an empty name.
    const QString body = Arg.mid(1);
    const qsizetype colon = body.indexOf(QLatin1Char(':'));
    HasValue = colon >= 0;
    Name = HasValue ? body.left(colon) : body;
    Value = HasValue ? body.mid(colon + 1) : QString();
}

int LeadingNumber(const QString& Text, int Default)
{
    // Takes the digits at the start and ignores the rest: "12s" gives 12, "abc" or nothing gives
    // Default. At most six digits are converted, so the number cannot overflow an int; "12345678"
    // becomes 123456.
    qsizetype n = 0;
    while (n < Text.size() && Text.at(n).isDigit())
        ++n;
    bool ok = false;
    const int value = Text.left(qMin<qsizetype>(n, 6)).toInt(&ok);
    return ok ? value : Default;
}

}  // namespace

TSlotwrightCommand ParseSlotwrightCommand(const QStringList& Args, const QString& AppPath)
{
    TSlotwrightCommand c;
    for (const QString& arg : Args) {
        if (!IsOption(arg)) {
            // A later name replaces an earlier one, so the last argument that is no option counts.
            c.SchedName = arg;
            continue;
        }
        QString name, value;
        bool hasValue = false;
        SplitOption(arg, name, value, hasValue);
        // Any abbreviation of our words, tested in this order; every other option is the
        // main program's and passes through.
        const bool named = !name.isEmpty();
        // "-ini" without a file name fails this test and ends among the other options. The order
        // of the branches also settles shared beginnings: an abbreviation that fits both "delay"
        // and "dark" is taken as "delay".
        if (named && hasValue && IsAbbrevOf(name, QStringLiteral("ini")) && !value.isEmpty()) {
            QString file = ExpandFolderPlaceholders(value);
            // Only the last part of the path is searched for a dot: "my.dir/plan" becomes
            // "my.dir/plan.ini".
            if (!QFileInfo(file).fileName().contains(QLatin1Char('.')))
                file += QStringLiteral(".ini");
            // Tested after the placeholders are expanded, so one that yields an absolute path is
            // not put below AppPath.
            if (!file.startsWith(QLatin1Char('/'))) {
                QString folder = AppPath;
                // No slash is added to an empty folder, which would turn the relative name into
                // one at the root.
                if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
                    folder += QLatin1Char('/');
                file = folder + file;
            }
            c.IniName = file;
            c.UseAltIni = true;
        } else if (named && IsAbbrevOf(name, QStringLiteral("delay"))) {
            // A value is not required here: "-delay" alone gives 5, "-delay:10" gives 10.
            c.Wait = LeadingNumber(value, 5);
        } else if (named && !hasValue && IsAbbrevOf(name, QStringLiteral("interactive"))) {
            c.IntAct = true;
        } else if (named && !hasValue && IsAbbrevOf(name, QStringLiteral("dark"))) {
            c.UseDarkMode = true;
        } else {
            // Kept whole, with its sign and value, because it is handed on as one argument.
            c.OtherOptions.append(arg);
        }
    }
    return c;
}

QStringList DefOptions(const TSlotwrightCommand& Command, const QString& IniName)
{
    QStringList options {QStringLiteral("-hide"), QStringLiteral("-logmode:1")};
    // Name and path form a single argument, so a path with blanks arrives undivided.
    if (Command.UseAltIni)
        options.append(QStringLiteral("-ini:") + IniName);
    return options;
}

TSlotwrightStart ReadSlotwrightStart(const QStringList& Args)
{
    // The order counts: the folders must be known before the command line is read, as a relative
    // settings file lies in AppPath, and the file in use must be settled before it is checked and
    // read.
    TSlotwrightStart start;
    InitProgramInfo(QStringLiteral("Slotwright"), QStringLiteral(" - Vers. 3.10"),
        QStringLiteral(SORVANE_COPYRIGHT), start.ProgVersDate, start.ProgVersName, 2);
    GetUserDataFolders(start.AppPath, start.UserPath);
    // Joined without a separator, so UserPath has to end in a slash.
    start.JobDir = start.UserPath + QStringLiteral("Sorvex/");
    TStepEnvironment& env = start.Env;
    env.IsBatch = IsUnattendedRun();
    env.EventSource = EventSourceExists(QStringLiteral("Sorvane"));
    env.SvPath = FindMainProgram();
    // Not fatal: the start goes on, and only saving is affected.
    if (!InitSettingsFolder(TSettingsRule::Registered))
        std::fprintf(stderr, "%s\n",
            qUtf8Printable(Tr("The settings folder cannot be created: the settings "
                              "will not be saved.")));
    env.IniName = DefaultProgramIniFile();
    // Works on the default settings file, before -ini can put another one in its place.
    MigrateFromSettingsFolder(env.IniName);
    start.Command = ParseSlotwrightCommand(Args, start.AppPath);
    if (start.Command.UseAltIni)
        env.IniName = start.Command.IniName;
    env.IntAct = start.Command.IntAct;
    env.Wait = start.Command.Wait;

    // Before anything can write over it.
    env.SettingsProblem = KeepDamagedSettings(env.IniName);
    auto ini = TUnicodeIniFile::CreateForRead(env.IniName);
    // The value set above is passed as the default, so a file without this key leaves it in force.
    start.JobDir =
        ini->ReadString(QStringLiteral("Config"), QStringLiteral("JobDir"), start.JobDir);
    // Problems in single schedules are logged with the file's name and do not stop the start.
    QStringList problems;
    start.Schedules = ReadSchedules(*ini, &problems);
    for (const QString& problem : problems)
        qWarning("%s: %s", qUtf8Printable(env.IniName), qUtf8Printable(problem));
    return start;
}

// ExitCode is set on every path, also when false is returned and the window opens. A named
// schedule whose step was attempted returns true, whatever the result.
bool CheckSchedule(const TSlotwrightCommand& Command, TSchedules& Schedules,
    const TStepEnvironment& Env, const TStepHooks& Hooks, int& ExitCode)
{
    auto event = [&](quint32 Id, const QStringList& Strings) {
        LogEvent(Env, Hooks, TEventType::Error, Id, Strings);
    };
    // An unattended run that ends before its step says why on standard error as well, which
    // a timer's service hands to the journal: the system log may not be there to take it.
    auto note = [&Env](const QString& Text) {
        if (Env.IsBatch)
            SayOnStandardError(Text);
    };
    // Why no step runs: in the system log and on standard error when nobody is there, else
    // in a box.
    auto refuse = [&](quint32 Id, const QStringList& Strings, const QString& Text) {
        if (Env.IsBatch) {
            event(Id, Strings);
            note(Text);
        } else {
            ShowError(Hooks, Text);
        }
    };
    // A step on what could be read of damaged settings would start its rotation anew.
    if (!Env.SettingsProblem.isEmpty() && !Command.SchedName.isEmpty()) {
        refuse(EvNoSchedule, {Command.SchedName, Env.IniName}, Env.SettingsProblem);
        ExitCode = ecNoSchedule;
        return true;
    }
    // Without the main program a step cannot run; the list can still be kept in the window.
    if (Env.SvPath.isEmpty()) {
        const QString text = Tr("\"%1\" not found on this system!").arg(MainProgramName);
        refuse(EvNoSorvex, {text}, text);
        ExitCode = ecNoMainProgram;
        return !Command.SchedName.isEmpty() || (Env.IsBatch && !HasDisplay());
    }
    const bool iniExists = QFileInfo(Env.IniName).isFile();
    const QString noFile = Tr("File\n\"%1\"\nnot found!").arg(Env.IniName);
    // With a person present the missing file is only announced: ends stays false below, and the
    // window opens.
    if (!Env.IsBatch && !iniExists && !Command.SchedName.isEmpty())
        ShowError(Hooks, QStringLiteral("Sorvane\n") + noFile);
    // Holds for the returns that follow; the switch at the end replaces it once a step was
    // attempted.
    ExitCode = ecNoSchedule;
    if (!iniExists || Command.SchedName.isEmpty()) {
        // With no schedule named the window is what is asked for: it opens wherever it can
        // be shown (a scheduled start with a display counts as unattended otherwise).
        const bool ends = Env.IsBatch && (!Command.SchedName.isEmpty() || !HasDisplay());
        if (ends) {
            event(EvNoSchedule, {Command.SchedName, Env.IniName});
            note(iniExists ? Tr("No schedule named on the command line!") : noFile);
            if (!Env.SettingsProblem.isEmpty())
                note(Env.SettingsProblem);
        }
        return ends;
    }
    const int index = FindScheduleItem(Schedules, Command.SchedName);
    if (index < 0) {
        refuse(EvNoSchedule, {Command.SchedName, Env.IniName},
            Tr("Schedule \"%1\" not found!").arg(Command.SchedName));
        return Env.IsBatch;
    }
    // Options given by the caller replace the defaults as a whole: with a single one of them,
    // neither -hide nor -logmode:1 nor -ini is added.
    const QStringList options =
        Command.OtherOptions.isEmpty() ? DefOptions(Command, Env.IniName) : Command.OtherOptions;
    // The list element is passed by reference, so the new position is in the caller's list as
    // well. Already done, waiting and declined fall under default and count as success, which
    // keeps a daily timer from reporting a failure on such days.
    switch (RunScheduleStep(Schedules[index], index, options, Env, Hooks)) {
    case TStepResult::StartFailed:
    case TStepResult::Invalid:
        ExitCode = ecStartFailed;
        break;
    case TStepResult::StoreFailed:
        ExitCode = ecStoreFailed;
        break;
    default:
        ExitCode = ecStepDone;
    }
    return true;
}
