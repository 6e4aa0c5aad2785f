#pragma once

// Materialising stored tasks on the machine, so that they fire.
//
// With a systemd user manager, each enabled task with time triggers gets
// $XDG_CONFIG_HOME/systemd/user/sorvane-task-<uuid>.timer and .service, enabled with
// systemctl --user. The service runs only "sorvane-taskrun --scheduled <uuid> --store <folder>
// --state <folder>": the task's option line never goes into a unit (systemd expands % and $)
// nor into a crontab (cron turns % into a line break), since option lines hold placeholders
// such as %date%. The store's folders travel on the line, since neither cron (HOME and PATH
// only) nor the user manager gives the environment of the session that registered the task.
// Where no user manager answers, one crontab block holds a line per task, provided a cron
// daemon runs; where neither exists, tasks are stored but do not fire (the scheduler reports
// itself as not running). Logon triggers become an XDG autostart entry in either case.
// A task that runs whether the user is logged on or not asks logind to keep the user's
// manager running after logout (lingering).
//
// All talk with systemctl and crontab goes through ITaskCommandHost, which tests replace.
// Results are 0 or an errno (a command that failed: EIO).

#include <QByteArray>
#include <QDateTime>
#include <QDomDocument>
#include <QString>
#include <QStringList>

struct TTaskRunState;
class TWinTask;

enum class TTaskBackend { None, Systemd, Cron };

class ITaskCommandHost {
public:
    virtual ~ITaskCommandHost() = default;
    // Runs Program (searched in PATH, no shell) with Arguments and Input on its standard
    // input; Output gets its standard output. 0 or the errno of the start; ExitCode is the
    // program's exit code (-1 when a signal ended it).
    virtual int Run(const QString& Program, const QStringList& Arguments, const QByteArray& Input,
        QByteArray& Output, int& ExitCode) = 0;
    virtual bool HasProgram(const QString& Program) = 0;
    // Whether a cron daemon runs on the machine (a crontab alone fires nothing).
    virtual bool CronDaemonRuns() = 0;
    // What the program of the last Run wrote to its standard error.
    virtual QByteArray ErrorOutput() const { return {}; }
};

// The host in use: the machine's, unless a test installed another (nullptr restores it).
ITaskCommandHost& TaskCommandHost();
void SetTaskCommandHost(ITaskCommandHost* Host);

// The runner's executable: beside the running program, else below the installation prefix,
// else from PATH. Tests name it with SetTaskRunnerProgram (empty restores the search).
QString TaskRunnerProgram();
void SetTaskRunnerProgram(const QString& Program);

// Asks the program of a run that the runner recorded in State to end (SIGTERM), identified by
// its start in the kernel's ticks or, in a state without them, by its start time; 0, ESRCH
// when it is gone or its pid is another process's by now, or an errno.
int TerminateTaskProcess(const TTaskRunState& State);

// Texts of the files, for the materialiser and its tests.
QString TaskUnitName(const QString& Uuid);  // "sorvane-task-<uuid>"
// A value for ExecStart= that systemd splits back into exactly Arguments.
QString SystemdExecLine(const QStringList& Arguments);
// A value for Exec= of a desktop entry that gives back exactly Arguments.
QString DesktopExecLine(const QStringList& Arguments);
// A crontab command that sh splits back into exactly Arguments.
QString CronCommandLine(const QStringList& Arguments);
// RandomDelay: seconds (RandomizedDelaySec=), 0 none.
QString TimerUnitText(const QString& TaskName, const QString& Uuid, const QStringList& OnCalendar,
    bool Persistent, quint32 RandomDelay = 0);
// Command: the runner's whole argument list; Nice: the niceness of the run, 0 none.
QString ServiceUnitText(
    const QString& TaskName, const QString& Uuid, const QStringList& Command, int Nice = 0);
QString AutostartText(const QString& TaskName, const QStringList& Command);

// What Definition asks of the machine beyond its calendar.
int TaskNiceness(const TWinTask& Task);  // from the task's priority; never below 0
quint32 TaskRandomDelay(const TWinTask& Task);  // the largest random delay of its enabled triggers
// Crontab with the lines of Uuid in the suite's block replaced by Lines (none: removed); the
// block goes when it is empty, and everything outside it stays.
QString ReplaceCronLines(const QString& Crontab, const QString& Uuid, const QStringList& Lines);

class TTaskUnits {
public:
    // ConfigHome: where systemd/user and autostart lie ($XDG_CONFIG_HOME when empty).
    explicit TTaskUnits(const QString& ConfigHome = QString());

    // The store whose tasks the units start (its store and state folders go on every line).
    void SetStoreFolders(const QString& Root, const QString& StateRoot);
    // The runner's argument list for Mode ("--scheduled", "--logon", "--run") and task Uuid.
    QStringList RunnerCommand(const QString& Mode, const QString& Uuid) const;

    // Asked once per object: systemd when a user manager answers, else cron when crontab
    // exists and a cron daemon runs, else none.
    TTaskBackend Backend();
    QString UnitFolder() const;
    QString AutostartFolder() const;
    // What the last Apply could not do without failing the registration (lingering refused),
    // in words for the user; empty when all went.
    QString Warning() const { return FWarning; }
    // What the last Apply or Remove that failed could not do, in words for the user (the
    // command and what it said); empty when the errno says it all.
    QString ErrorText() const { return FError; }

    // Makes the machine fire the task as Definition says (nothing when it is disabled).
    int Apply(const QString& Uuid, const QDomDocument& Definition);
    // Takes every trace of the task off the machine.
    int Remove(const QString& Uuid);

private:
    int Systemctl(const QStringList& Arguments);
    // Notes the first command of an Apply or Remove that failed, with what it said.
    void NoteFailure(const QString& Program, const QStringList& Arguments, int Rc, int ExitCode);
    int ApplySystemd(const QString& Uuid, const QString& Name, const QStringList& Lines,
        bool Persistent, quint32 RandomDelay, int Nice);
    int ApplyCron(const QString& Uuid, const QStringList& Lines);
    int ApplyAutostart(const QString& Uuid, const QString& Name, bool Wanted);
    // Lets the user's manager run on after logout; false with FWarning when logind refuses.
    bool EnableLinger();

    QString FConfigHome;
    QString FStoreRoot;
    QString FStateRoot;
    QString FWarning;
    QString FError;
    bool FDetected = false;
    TTaskBackend FBackend = TTaskBackend::None;
};
