#include "schedule/TaskUnits.h"

#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/HostInfo.h"
#include "platform/Process.h"
#include "platform/ProcessSignal.h"
#include "platform/Processes.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"
#include "platform/UserFolders.h"
#include "schedule/TaskCalendar.h"
#include "schedule/TaskStore.h"
#include "schedule/WinTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The machine's systemctl and crontab, started without a shell; input and output pass
// through unnamed temporary files.
class TMachineCommandHost : public ITaskCommandHost {
public:
    int Run(const QString& Program, const QStringList& Arguments, const QByteArray& Input,
        QByteArray& Output, int& ExitCode) override
    {
        ExitCode = -1;
        Output.clear();
        const QString Tmp = platform::specialFolderPath(platform::SpecialFolder::Temp);
        platform::FileDescriptor In, Out;
        QString InPath, OutPath;
        int Rc = platform::createTempFile(Tmp, QStringLiteral("sorvane-cmd-"), In, InPath);
        if (Rc != 0)
            return Rc;
        platform::removeFile(InPath);
        Rc = platform::createTempFile(Tmp, QStringLiteral("sorvane-cmd-"), Out, OutPath);
        if (Rc != 0)
            return Rc;
        platform::removeFile(OutPath);
        qint64 Done = 0, Position = 0;
        if ((Rc = platform::writeFully(In.get(), Input.constData(), Input.size(), Done)) != 0
            || (Rc = platform::seekFile(In.get(), 0, 0, Position)) != 0)
            return Rc;
        FErrorOutput.clear();
        platform::FileDescriptor Err;
        QString ErrPath;
        if ((Rc = platform::createTempFile(Tmp, QStringLiteral("sorvane-cmd-"), Err, ErrPath)) != 0)
            return Rc;
        platform::removeFile(ErrPath);
        platform::ChildProcess Child;
        platform::ProcessStreams Streams;
        Streams.stdIn = In.get();
        Streams.stdOut = Out.get();
        Streams.stdErr = Err.get();
        Rc = platform::startProcess(QStringList {Program} + Arguments, QString(), Streams, Child);
        if (Rc != 0)
            return Rc;
        int Error = 0;
        if (Child.wait(60000, Error) != platform::ChildProcess::WaitResult::Ended)
            return Error ? Error : ETIMEDOUT;
        ExitCode = Child.exitCode();
        qint64 Size = 0;
        platform::seekFile(Out.get(), 0, 2, Size);
        platform::seekFile(Out.get(), 0, 0, Position);
        Output.resize(Size);
        Rc = platform::readFully(Out.get(), Output.data(), Size, Done);
        Output.resize(Done);
        // a few lines are enough to say why a command failed
        qint64 ErrSize = 0;
        platform::seekFile(Err.get(), 0, 2, ErrSize);
        platform::seekFile(Err.get(), 0, 0, Position);
        FErrorOutput.resize(qMin<qint64>(ErrSize, 4096));
        qint64 ErrDone = 0;
        if (platform::readFully(Err.get(), FErrorOutput.data(), FErrorOutput.size(), ErrDone) != 0)
            ErrDone = 0;
        FErrorOutput.resize(ErrDone);
        return Rc;
    }

    QByteArray ErrorOutput() const override { return FErrorOutput; }

    bool HasProgram(const QString& Program) override
    {
        return !QStandardPaths::findExecutable(Program).isEmpty();
    }

    bool CronDaemonRuns() override
    {
        static const QStringList Daemons = {QStringLiteral("cron"), QStringLiteral("crond"),
            QStringLiteral("cronie"), QStringLiteral("fcron"), QStringLiteral("dcron"),
            QStringLiteral("bcron-sched")};
        for (pid_t Pid : platform::processIds())
            if (Daemons.contains(platform::processFileName(Pid)))
                return true;
        return false;
    }

private:
    QByteArray FErrorOutput;
};

TMachineCommandHost& MachineHost()
{
    static TMachineCommandHost Host;
    return Host;
}

ITaskCommandHost* InstalledHost = nullptr;
QString RunnerOverride;

const QString CronBegin =
    QStringLiteral("# BEGIN sorvane scheduled tasks (written by Sorvane; do not edit)");
const QString CronEnd = QStringLiteral("# END sorvane scheduled tasks");

// A text for Description= or Name=: one line, no specifiers.
QString OneLine(const QString& Text)
{
    QString Result;
    for (QChar C : Text)
        Result += C.unicode() < 32 || C.unicode() == 127 ? QChar(u' ') : C;
    return Result;
}

QString UnitText(const QString& Text)
{
    return OneLine(Text).replace(u'%', QStringLiteral("%%")).replace(u'\\', QStringLiteral("\\\\"));
}

}  // namespace

ITaskCommandHost& TaskCommandHost()
{
    return InstalledHost ? *InstalledHost : MachineHost();
}

void SetTaskCommandHost(ITaskCommandHost* Host)
{
    InstalledHost = Host;
}

QString TaskRunnerProgram()
{
    if (!RunnerOverride.isEmpty())
        return RunnerOverride;
    const QString Name = QStringLiteral("sorvane-taskrun");
    const QString Own = platform::runningProgramFile();
    if (!Own.isEmpty()) {
        const QString Beside = QFileInfo(Own).absolutePath() + u'/' + Name;
        if (QFileInfo(Beside).isExecutable())
            return Beside;
    }
    const QString Installed = platform::installPrefix() + QStringLiteral("/bin/") + Name;
    if (QFileInfo(Installed).isExecutable())
        return Installed;
    const QString Found = QStandardPaths::findExecutable(Name);
    return Found.isEmpty() ? Installed : Found;
}

void SetTaskRunnerProgram(const QString& Program)
{
    RunnerOverride = Program;
}

int TerminateTaskProcess(const TTaskRunState& State)
{
    if (State.Pid <= 0)
        return ESRCH;
    if (State.StartTicks > 0)
        return platform::terminateProcessWithStartTicks(pid_t(State.Pid), State.StartTicks);
    if (!State.StartTime.isValid())
        return ESRCH;
    // the runner takes the time just before the start and stores it to the second
    constexpr int Tolerance = 3000;
    return platform::terminateProcessStartedAt(
        pid_t(State.Pid), State.StartTime.toMSecsSinceEpoch(), Tolerance);
}

QString TaskUnitName(const QString& Uuid)
{
    return QStringLiteral("sorvane-task-") + Uuid;
}

QString SystemdExecLine(const QStringList& Arguments)
{
    QStringList Words;
    for (const QString& Argument : Arguments) {
        QString Word = Argument;
        Word.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        Word.replace(u'%', QStringLiteral("%%")).replace(u'$', QStringLiteral("$$"));
        Words.append(u'"' + Word + u'"');
    }
    return Words.join(u' ');
}

QString DesktopExecLine(const QStringList& Arguments)
{
    QStringList Words;
    for (const QString& Argument : Arguments) {
        QString Word;
        for (QChar C : Argument) {
            if (C == u'"' || C == u'`' || C == u'$' || C == u'\\')
                Word += u'\\';
            Word += C;
        }
        Words.append(u'"' + Word + u'"');
    }
    // the value is a string of the desktop entry: its own backslash escapes, and % doubled
    return Words.join(u' ')
        .replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'%', QStringLiteral("%%"));
}

QString CronCommandLine(const QStringList& Arguments)
{
    QStringList Words;
    for (QString Word : Arguments)
        Words.append(u'\'' + Word.replace(u'\'', QStringLiteral("'\\''")) + u'\'');
    // cron turns an unescaped % into a line break
    return Words.join(u' ').replace(u'%', QStringLiteral("\\%"));
}

QString TimerUnitText(const QString& TaskName, const QString& Uuid, const QStringList& OnCalendar,
    bool Persistent, quint32 RandomDelay)
{
    QString Text = QStringLiteral("[Unit]\nDescription=Sorvane scheduled task %1\n\n[Timer]\n")
                       .arg(UnitText(TaskName));
    for (const QString& Line : OnCalendar)
        Text += QStringLiteral("OnCalendar=") + Line + u'\n';
    Text += QStringLiteral("AccuracySec=1s\nPersistent=%1\n")
                .arg(Persistent ? QStringLiteral("true") : QStringLiteral("false"));
    if (RandomDelay > 0)
        Text += QStringLiteral("RandomizedDelaySec=%1\n").arg(RandomDelay);
    Text += QStringLiteral("Unit=%1.service\n\n[Install]\nWantedBy=timers.target\n")
                .arg(TaskUnitName(Uuid));
    return Text;
}

QString ServiceUnitText(
    const QString& TaskName, const QString& Uuid, const QStringList& Command, int Nice)
{
    Q_UNUSED(Uuid);
    // KillMode=process: a task's program may start a backup that outlives it (the schedule
    // planner does not wait for its step); the default would kill it with the service.
    QString Text = QStringLiteral(
        "[Unit]\nDescription=Sorvane scheduled task %1\n\n[Service]\nType=oneshot\nExecStart=%2\n"
        "KillMode=process\n")
                       .arg(UnitText(TaskName), SystemdExecLine(Command));
    if (Nice > 0)
        Text += QStringLiteral("Nice=%1\n").arg(Nice);
    return Text;
}

QString AutostartText(const QString& TaskName, const QStringList& Command)
{
    QString Name = OneLine(TaskName);
    Name.replace(u'\\', QStringLiteral("\\\\"));
    return QStringLiteral(
        "[Desktop Entry]\nType=Application\nName=Sorvane scheduled task %1\nExec=%2\n"
        "NoDisplay=true\nX-GNOME-Autostart-enabled=true\n")
        .arg(Name, DesktopExecLine(Command));
}

int TaskNiceness(const TWinTask& Task)
{
    // only a priority the task states: the wizard writes none, and its tasks keep the
    // session's niceness; raising the priority needs a privilege a user's task lacks
    const QString Text = Task.ReadText(QStringLiteral("Settings"), QStringLiteral("Priority"));
    if (Text.isEmpty())
        return 0;
    switch (Task.Settings().Priority()) {
    case tpIdle:
        return 19;
    case tpLowest:
        return 15;
    case tpLower:
        return 10;
    default:
        return 0;
    }
}

quint32 TaskRandomDelay(const TWinTask& Task)
{
    quint32 Delay = 0;
    for (int i = 0; i < Task.TriggerCount(); ++i)
        if (Task.GetTrigger(i)->Enabled())
            Delay = qMax(Delay, Task.GetTrigger(i)->RandomDelay());
    return Delay;
}

QString ReplaceCronLines(const QString& Crontab, const QString& Uuid, const QStringList& Lines)
{
    QStringList Before, Block, After;
    bool Inside = false, Seen = false;
    QStringList All = Crontab.split(u'\n');
    if (!All.isEmpty() && All.last().isEmpty())
        All.removeLast();
    for (const QString& Line : All) {
        if (!Seen && Line == CronBegin) {
            Inside = Seen = true;
        } else if (Inside && Line == CronEnd) {
            Inside = false;
        } else if (Inside) {
            if (!Line.contains(u'\'' + Uuid + u'\''))
                Block.append(Line);
        } else {
            (Seen ? After : Before).append(Line);
        }
    }
    Block += Lines;
    QStringList Result = Before;
    if (!Block.isEmpty())
        Result += QStringList {CronBegin} + Block + QStringList {CronEnd};
    Result += After;
    return Result.isEmpty() ? QString() : Result.join(u'\n') + u'\n';
}

TTaskUnits::TTaskUnits(const QString& ConfigHome)
    : FConfigHome(ConfigHome.isEmpty()
            ? platform::specialFolderPath(platform::SpecialFolder::AppData)
            : ConfigHome)
{
}

void TTaskUnits::SetStoreFolders(const QString& Root, const QString& StateRoot)
{
    FStoreRoot = Root;
    FStateRoot = StateRoot;
}

QStringList TTaskUnits::RunnerCommand(const QString& Mode, const QString& Uuid) const
{
    return {TaskRunnerProgram(), Mode, Uuid, QStringLiteral("--store"),
        FStoreRoot.isEmpty() ? TTaskStore::DefaultRoot() : FStoreRoot, QStringLiteral("--state"),
        FStateRoot.isEmpty() ? TTaskStore::DefaultStateRoot() : FStateRoot};
}

TTaskBackend TTaskUnits::Backend()
{
    if (FDetected)
        return FBackend;
    FDetected = true;
    ITaskCommandHost& Host = TaskCommandHost();
    QByteArray Output;
    int Exit = -1;
    if (Host.HasProgram(QStringLiteral("systemctl"))
        && Host.Run(QStringLiteral("systemctl"),
               {QStringLiteral("--user"), QStringLiteral("show-environment")}, {}, Output, Exit)
            == 0
        && Exit == 0)
        FBackend = TTaskBackend::Systemd;
    else if (Host.HasProgram(QStringLiteral("crontab")) && Host.CronDaemonRuns())
        FBackend = TTaskBackend::Cron;
    else
        FBackend = TTaskBackend::None;
    return FBackend;
}

QString TTaskUnits::UnitFolder() const
{
    return FConfigHome + QStringLiteral("/systemd/user");
}

QString TTaskUnits::AutostartFolder() const
{
    return FConfigHome + QStringLiteral("/autostart");
}

int TTaskUnits::Systemctl(const QStringList& Arguments)
{
    QByteArray Output;
    int Exit = -1;
    const QStringList Line = QStringList {QStringLiteral("--user")} + Arguments;
    const int Rc = TaskCommandHost().Run(QStringLiteral("systemctl"), Line, {}, Output, Exit);
    if (Rc != 0 || Exit != 0)
        NoteFailure(QStringLiteral("systemctl"), Line, Rc, Exit);
    if (Rc != 0)
        return Rc;
    return Exit == 0 ? 0 : EIO;
}

void TTaskUnits::NoteFailure(
    const QString& Program, const QStringList& Arguments, int Rc, int ExitCode)
{
    if (!FError.isEmpty())
        return;
    const QString Command = u'"' + (QStringList {Program} + Arguments).join(u' ') + u'"';
    if (Rc != 0) {
        FError = TrD(QStringLiteral("schedule"), "%1 could not be started: %2")
                     .arg(Command, platform::systemErrorText(Rc));
        return;
    }
    const QString Said = QString::fromLocal8Bit(TaskCommandHost().ErrorOutput()).trimmed();
    FError = Said.isEmpty()
        ? TrD(QStringLiteral("schedule"), "%1 failed with exit code %2").arg(Command).arg(ExitCode)
        : TrD(QStringLiteral("schedule"), "%1 failed: %2").arg(Command, Said);
}

int TTaskUnits::Apply(const QString& Uuid, const QDomDocument& Definition)
{
    FWarning.clear();
    FError.clear();
    TWinTask Task(Definition);
    const bool Enabled = Task.Settings().Enabled();
    const QString Uri = Task.ReadText(QStringLiteral("RegistrationInfo"), QStringLiteral("URI"));
    const QString Name = Uri.mid(Uri.lastIndexOf(u'\\') + 1);
    QStringList Calendar, Cron;
    bool Logon = false;
    for (int i = 0; Enabled && i < Task.TriggerCount(); ++i) {
        const TWinTaskTrigger* Trigger = Task.GetTrigger(i);
        if (!Trigger->Enabled())
            continue;
        if (Trigger->TriggerType() == ttLogon) {
            Logon = true;
            continue;
        }
        const TTriggerSchedule Schedule = ScheduleOfTrigger(*Trigger);
        bool Exact;
        for (const QString& Line : OnCalendarLines(Schedule, Exact))
            if (!Calendar.contains(Line))
                Calendar.append(Line);
        for (const QString& Fields : CronTimeFields(Schedule))
            if (!Cron.contains(Fields))
                Cron.append(Fields);
    }
    int Rc = ApplyAutostart(Uuid, Name, Logon);
    int Result = Rc;
    switch (Backend()) {
    case TTaskBackend::Systemd:
        Rc = ApplySystemd(Uuid, Name, Calendar, Task.Settings().RunIfMissed(),
            TaskRandomDelay(Task), TaskNiceness(Task));
        // "whether the user is logged on or not": the user's manager, and with it the
        // timer, must outlive the session
        if (Rc == 0 && !Calendar.isEmpty() && Task.LogonType() == ltPassword)
            EnableLinger();
        break;
    case TTaskBackend::Cron: {
        QStringList Lines;
        // cron has no random delay of its own: the runner waits for it
        QStringList Runner = RunnerCommand(QStringLiteral("--scheduled"), Uuid);
        if (TaskRandomDelay(Task) > 0)
            Runner.append(QStringLiteral("--randomize"));
        const QString Command = CronCommandLine(Runner);
        for (const QString& Fields : Cron)
            Lines.append(Fields + u' ' + Command);
        Rc = ApplyCron(Uuid, Lines);
        break;
    }
    case TTaskBackend::None:
        Rc = 0;
        break;
    }
    // what an earlier scheduler of the machine holds of the task would fire it twice; with no
    // scheduler running now it is all the task has (a stopped cron fires it again once it
    // runs, and the runner checks each firing against the task as it stands)
    if (Backend() == TTaskBackend::None)
        return Result ? Result : Rc;
    int Stale = 0;
    if (Backend() != TTaskBackend::Systemd)
        Stale = ApplySystemd(Uuid, QString(), {}, false, 0, 0);
    if (Backend() != TTaskBackend::Cron && TaskCommandHost().HasProgram(QStringLiteral("crontab")))
        Stale = ApplyCron(Uuid, {});
    return Result ? Result : Rc ? Rc : Stale;
}

int TTaskUnits::Remove(const QString& Uuid)
{
    FError.clear();
    // the machine may have changed its scheduler since the task was applied: whatever any
    // backend holds of the task goes
    const int Rc = ApplyAutostart(Uuid, QString(), false);
    const int Rc2 = ApplySystemd(Uuid, QString(), {}, false, 0, 0);
    const int Rc3 =
        TaskCommandHost().HasProgram(QStringLiteral("crontab")) ? ApplyCron(Uuid, {}) : 0;
    return Rc ? Rc : Rc2 ? Rc2 : Rc3;
}

bool TTaskUnits::EnableLinger()
{
    ITaskCommandHost& Host = TaskCommandHost();
    const QString User = platform::loginName();
    QByteArray Output;
    int Exit = -1;
    if (Host.Run(QStringLiteral("loginctl"),
            {QStringLiteral("show-user"), User, QStringLiteral("--property=Linger")}, {}, Output,
            Exit)
            == 0
        && Exit == 0 && Output.trimmed() == "Linger=yes")
        return true;
    const int Rc = Host.Run(QStringLiteral("loginctl"),
        {QStringLiteral("--no-ask-password"), QStringLiteral("enable-linger"), User}, {}, Output,
        Exit);
    if (Rc == 0 && Exit == 0)
        return true;
    FWarning = TrD(QStringLiteral("schedule"),
        "The system refused to keep your scheduled tasks running after you log off "
        "(logind did not enable lingering for %1). The task runs only while you are logged on.")
                   .arg(User);
    return false;
}

int TTaskUnits::ApplySystemd(const QString& Uuid, const QString& Name, const QStringList& Lines,
    bool Persistent, quint32 RandomDelay, int Nice)
{
    const QString Base = UnitFolder() + u'/' + TaskUnitName(Uuid);
    const QString Timer = Base + QStringLiteral(".timer"),
                  Service = Base + QStringLiteral(".service");
    const QString TimerName = TaskUnitName(Uuid) + QStringLiteral(".timer");
    if (Lines.isEmpty()) {
        if (!QFileInfo::exists(Timer) && !QFileInfo::exists(Service))
            return 0;
        if (Backend() != TTaskBackend::Systemd) {
            // units of a manager that no longer answers: their files are all there is
            platform::removeFile(Timer);
            platform::removeFile(Service);
            return 0;
        }
        int Rc = Systemctl({QStringLiteral("disable"), QStringLiteral("--now"), TimerName});
        platform::removeFile(Timer);
        platform::removeFile(Service);
        const int Reload = Systemctl({QStringLiteral("daemon-reload")});
        return Rc ? Rc : Reload;
    }
    if (!QDir().mkpath(UnitFolder()))
        return EACCES;
    int Rc = platform::writeFileAtomically(Service,
        ServiceUnitText(Name, Uuid, RunnerCommand(QStringLiteral("--scheduled"), Uuid), Nice)
            .toUtf8(),
        platform::AtomicFile::Mode::KeepOrDefault);
    if (Rc == 0)
        Rc = platform::writeFileAtomically(Timer,
            TimerUnitText(Name, Uuid, Lines, Persistent, RandomDelay).toUtf8(),
            platform::AtomicFile::Mode::KeepOrDefault);
    if (Rc != 0)
        return Rc;
    if ((Rc = Systemctl({QStringLiteral("daemon-reload")})) != 0)
        return Rc;
    // a changed calendar takes effect only when the timer starts again
    if ((Rc = Systemctl({QStringLiteral("enable"), TimerName})) != 0)
        return Rc;
    return Systemctl({QStringLiteral("restart"), TimerName});
}

int TTaskUnits::ApplyCron(const QString& Uuid, const QStringList& Lines)
{
    ITaskCommandHost& Host = TaskCommandHost();
    QByteArray Current;
    int Exit = -1;
    int Rc = Host.Run(QStringLiteral("crontab"), {QStringLiteral("-l")}, {}, Current, Exit);
    if (Rc != 0) {
        NoteFailure(QStringLiteral("crontab"), {QStringLiteral("-l")}, Rc, Exit);
        return Rc;
    }
    // crontab -l fails when the user has none yet: start from nothing
    const QString Old = Exit == 0 ? QString::fromUtf8(Current) : QString();
    const QString New = ReplaceCronLines(Old, Uuid, Lines);
    if (New == Old)
        return 0;
    QByteArray Output;
    Rc = Host.Run(QStringLiteral("crontab"), {QStringLiteral("-")}, New.toUtf8(), Output, Exit);
    if (Rc != 0 || Exit != 0)
        NoteFailure(QStringLiteral("crontab"), {QStringLiteral("-")}, Rc, Exit);
    if (Rc != 0)
        return Rc;
    return Exit == 0 ? 0 : EIO;
}

int TTaskUnits::ApplyAutostart(const QString& Uuid, const QString& Name, bool Wanted)
{
    const QString File = AutostartFolder() + u'/' + TaskUnitName(Uuid) + QStringLiteral(".desktop");
    if (!Wanted) {
        const int Rc = platform::removeFile(File);
        return Rc == ENOENT ? 0 : Rc;
    }
    if (!QDir().mkpath(AutostartFolder()))
        return EACCES;
    return platform::writeFileAtomically(File,
        AutostartText(Name, RunnerCommand(QStringLiteral("--logon"), Uuid)).toUtf8(),
        platform::AtomicFile::Mode::KeepOrDefault);
}
