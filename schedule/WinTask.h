#pragma once

// The suite's scheduled tasks: an object model of connection, folders, registered tasks and
// task definitions with their triggers, actions and settings.
//
// On Linux the tasks live in a file store (TaskStore.h): one XML file per task in the Task
// Scheduler schema, kept as a DOM so that elements this model does not know survive a
// round trip. Registering a task writes its file and materialises it as systemd user units
// (or a crontab block) that start the runner sorvane-taskrun (TaskUnits.h).
//
// Error contract: the connection and the folder operations return result codes and keep the
// last error in ErrorCode/ErrorMessage; the property accessors of definitions, triggers,
// actions and settings raise ETaskError where a call cannot be served (the exec properties
// of an action of another kind). Result codes are HRESULT-like 32-bit values: negative is a
// failure; a system error is 0x8007xxxx with the errno in the low 16 bits.

#include "common/DateTimeTypes.h"
#include "common/SvException.h"

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TTaskStore;

// The connection's own result codes.
constexpr int TaskSchedulerNotAvailable = int(0xA0001322u);
constexpr int SCHED_E_SERVICE_NOT_RUNNING = int(0x80041315u);
// Last results the runner writes for runs it did not finish itself.
constexpr int SCHED_S_TASK_HAS_NOT_RUN = 0x00041303;
constexpr int SCHED_S_TASK_TERMINATED = 0x00041306;
// Last results the runner writes for starts it refused, the task's conditions not met.
constexpr int TaskRefusedOnBattery = int(0xA0001380u);
constexpr int TaskRefusedNoNetwork = int(0xA0001381u);

// 0x8007xxxx with the errno in the low 16 bits; 0 stays 0.
int HResultFromErrno(int Code);
// The errno of such a code, else 0.
int ErrnoFromHResult(int Code);

class ETaskError : public ESvException {
public:
    explicit ETaskError(const QString& Message, int ErrorCode = 0);
    int ErrorCode() const { return SysCode(); }
};

enum TWinTaskStatus { tsUnknown, tsReady, tsQueued, tsRunning, tsDisabled };
enum TWinTaskCompatibility { tcAT, tcXP, tcVista, tcWin7, tcWin10 };
enum TLogonType { ltNone, ltPassword, ltS4U, ltToken, ltGroup, ltService, ltTokenPassword };
enum TMultipleInstances { miParallel, miQueue, miIgnoreNew, miStopExisting };
enum TWinTaskActionType { taExec, taCom, taMail, taMessage };
enum TWinTaskTriggerType {
    ttEvent,
    ttTime,
    ttDaily,
    ttWeekly,
    ttMonthly,
    ttMonthlyDow,
    ttIdle,
    ttRegistration,
    ttBoot,
    ttLogon,
    ttSessionStateChange,
    ttCustom
};
// The platform's seven thread priorities, idle to time-critical.
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The values the Task Scheduler writes for each enumeration, and back.
int TaskStateToApi(TWinTaskStatus Status);  // the TASK_STATE value
TWinTaskStatus TaskStatusFromApi(int Value);
int CompatibilityToApi(TWinTaskCompatibility Value);
TWinTaskCompatibility CompatibilityFromApi(int Value);
int LogonTypeToApi(TLogonType Value);
TLogonType LogonTypeFromApi(int Value);
int MultipleInstancesToApi(TMultipleInstances Value);
TMultipleInstances MultipleInstancesFromApi(int Value);
int ActionTypeToApi(TWinTaskActionType Value);
TWinTaskActionType ActionTypeFromApi(int Value);
int TriggerTypeToApi(TWinTaskTriggerType Value);
TWinTaskTriggerType TriggerTypeFromApi(int Value);
int PriorityToApi(TThreadPriority Value);
TThreadPriority PriorityFromApi(int Value);

// ---- Plain routines ----
// Skips to the first decimal digit, takes the run of digits (low 16 bits kept) and deletes
// everything up to its end from S; 0 when there is none.
quint16 ReadNextNumber(QString& S);
// "yyyy-mm-ddThh:nn:ss" with any separators; WithZone tells whether text followed the seconds.
bool TryXmlTimeToDateTime(const QString& Text, TDateTime& Value, bool& WithZone);
TDateTime XmlTimeToDateTime(const QString& Text);
// Empty below 1; with WithZone the local UTC offset of the value ("Z" or "+hh:nn").
QString DateTimeToXmlTime(bool WithZone, TDateTime Value);
// Empty before 1 January 2000, else the locale's date and time.
QString DateTimeToStrOrEmpty(TDateTime Value);
// The ISO 8601 duration subset the Task Scheduler writes.
quint32 DurationToSeconds(const QString& Text);
QString SecondsToDuration(quint32 Seconds);
// Raises when the state of the scheduler cannot be told.
TWinTaskCompatibility OsTaskCompatibility();
// The program path with one pair of surrounding double quotes removed.
QString DequotePath(const QString& Path);

// Texts of the enumerations and of trigger descriptions.
QString StatusToString(TWinTaskStatus Status);
QString CompatibilityToString(TWinTaskCompatibility Value);
QString DaysOfWeekToString(int Mask);
QString WeeksOfMonthToString(int Mask);
QString DaysOfMonthToString(quint32 Mask);
QString MonthsToString(int Mask);
QString IntervalToString(quint32 Seconds);

class TWinTask;
class TWinTaskFolder;
class TWinTaskScheduler;

// ---- Actions ----
class TWinTaskAction {
public:
    explicit TWinTaskAction(const QDomElement& Element);
    QDomElement TaskAction() const { return pAction; }
    void SetTaskAction(const QDomElement& Value);
    TWinTaskActionType ActionType() const { return FActionType; }
    QString ActionTypeAsString() const;
    QString Id() const;
    void SetId(const QString& Value);
    // Exec actions only; raise ETaskError for other kinds.
    QString GetPath() const;
    void SetPath(const QString& Value);
    QString GetArguments() const;
    void SetArguments(const QString& Value);
    QString GetWorkingDirectory() const;
    void SetWorkingDirectory(const QString& Value);

private:
    QDomElement ExecElement() const;
    QDomElement pAction;
    TWinTaskActionType FActionType = taExec;
};

class TWinTaskActions {
public:
    explicit TWinTaskActions(TWinTask* ATask) : FTask(ATask) { }
    TWinTaskAction* New(TWinTaskActionType AActionType);
    TWinTaskAction* Add(const QDomElement& AAction);
    void ClearAll();
    void Remove(int AIndex);
    int Count() const { return int(FItems.size()); }
    TWinTaskAction* Items(int Index) const;
    void ClearWrappers() { FItems.clear(); }

private:
    TWinTask* FTask;
    std::vector<std::unique_ptr<TWinTaskAction>> FItems;
};

// ---- Triggers ----
class TWinTaskTrigger {
public:
    explicit TWinTaskTrigger(const QDomElement& Element);
    QDomElement TaskTrigger() const { return pTrigger; }
    void SetTaskTrigger(const QDomElement& Value);
    void SetToDefault(const QString& AUserId);

    TWinTaskTriggerType TriggerType() const { return FTriggerType; }
    QString TriggerTypeAsString() const;
    QString Id() const;
    void SetId(const QString& Value);
    bool Enabled() const;
    void SetEnabled(bool Value);
    TDateTime StartTime() const;
    void SetStartTime(TDateTime Value);
    TDateTime EndTime() const;
    void SetEndTime(TDateTime Value);
    quint32 ExecutionTimeLimit() const;
    void SetExecutionTimeLimit(quint32 Seconds);
    quint32 Interval() const;
    void SetInterval(quint32 Seconds);
    quint32 Duration() const;
    void SetDuration(quint32 Seconds);
    bool StopAtDurationEnd() const;
    void SetStopAtDurationEnd(bool Value);
    quint16 DaysInterval() const;
    void SetDaysInterval(quint16 Value);
    int DaysOfWeek() const;
    void SetDaysOfWeek(int Value);
    int WeeksInterval() const;
    void SetWeeksInterval(int Value);
    int WeeksOfMonth() const;
    void SetWeeksOfMonth(int Value);
    quint32 DaysOfMonth() const;
    void SetDaysOfMonth(quint32 Value);
    int MonthsOfYear() const;
    void SetMonthsOfYear(int Value);
    bool RunOnLastDayOfMonth() const;
    void SetRunOnLastDayOfMonth(bool Value);
    bool RunOnLastWeekOfMonth() const;
    void SetRunOnLastWeekOfMonth(bool Value);
    quint32 RandomDelay() const;
    void SetRandomDelay(quint32 Seconds);
    quint32 Delay() const;
    void SetDelay(quint32 Seconds);
    QString LogonUserId() const;
    void SetLogonUserId(const QString& Value);
    QString Subscription() const;
    void SetSubscription(const QString& Value);
    bool UseTimeZone() const { return FTimeZone; }
    void SetUseTimeZone(bool Value) { FTimeZone = Value; }
    QString TriggerString() const;

private:
    QDomElement Schedule() const;  // the ScheduleBy… element of a calendar trigger
    QDomElement WritableSchedule();
    bool Is(std::initializer_list<TWinTaskTriggerType> Types) const;
    QDomElement pTrigger;
    TWinTaskTriggerType FTriggerType = ttCustom;
    bool FTimeZone = false;
};

class TWinTaskTriggers {
public:
    explicit TWinTaskTriggers(TWinTask* ATask) : FTask(ATask) { }
    TWinTaskTrigger* New(TWinTaskTriggerType ATriggerType);
    TWinTaskTrigger* Add(const QDomElement& ATrigger);
    void ClearAll();
    void Remove(int AIndex);
    int Count() const { return int(FItems.size()); }
    TWinTaskTrigger* Items(int Index) const;
    void ClearWrappers() { FItems.clear(); }

private:
    TWinTask* FTask;
    std::vector<std::unique_ptr<TWinTaskTrigger>> FItems;
};

// The trigger type an element of the <Triggers> list stands for.
TWinTaskTriggerType TriggerTypeOfElement(const QDomElement& Trigger);

// ---- Settings ----
class TWinTaskIdleSettings {
public:
    explicit TWinTaskIdleSettings(TWinTask* ATask) : FTask(ATask) { }
    quint32 IdleDuration() const;
    void SetIdleDuration(quint32 Seconds);
    quint32 WaitTimeout() const;
    void SetWaitTimeout(quint32 Seconds);
    bool RestartOnIdle() const;
    void SetRestartOnIdle(bool Value);
    bool StopOnIdleEnd() const;
    void SetStopOnIdleEnd(bool Value);

private:
    TWinTask* FTask;
};

class TWinTaskSettings {
public:
    explicit TWinTaskSettings(TWinTask* ATask) : FTask(ATask), FIdleSettings(ATask) { }
    bool AllowDemandStart() const;
    void SetAllowDemandStart(bool Value);
    bool AllowHardTerminate() const;
    void SetAllowHardTerminate(bool Value);
    bool Hidden() const;
    void SetHidden(bool Value);
    bool WakeToRun() const;
    void SetWakeToRun(bool Value);
    bool RunIfMissed() const;
    void SetRunIfMissed(bool Value);
    bool RunOnlyIfIdle() const;
    void SetRunOnlyIfIdle(bool Value);
    bool RunOnlyIfNetwork() const;
    void SetRunOnlyIfNetwork(bool Value);
    bool DisallowOnBatteries() const;
    void SetDisallowOnBatteries(bool Value);
    bool StopOnBatteries() const;
    void SetStopOnBatteries(bool Value);
    bool Enabled() const;
    void SetEnabled(bool Value);
    TWinTaskCompatibility Compatibility() const;
    void SetCompatibility(TWinTaskCompatibility Value);
    TMultipleInstances MultipleInstances() const;
    void SetMultipleInstances(TMultipleInstances Value);
    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority Value);
    int RestartCount() const;
    void SetRestartCount(int Value);
    int RestartInterval() const;  // minutes
    void SetRestartInterval(int Minutes);
    int ExecutionTimeLimit() const;  // hours
    void SetExecutionTimeLimit(int Hours);
    int DeleteExpiredTaskAfter() const;  // hours, -1 = never
    void SetDeleteExpiredTaskAfter(int Hours);
    TWinTaskIdleSettings& IdleSettings() { return FIdleSettings; }

private:
    TWinTask* FTask;
    TWinTaskIdleSettings FIdleSettings;
};

// ---- Task definition ----
class TWinTask {
public:
    // A definition over Document (an empty document gets the skeleton of a new task).
    explicit TWinTask(const QDomDocument& ADefinition = QDomDocument());
    ~TWinTask();
    TWinTask(const TWinTask&) = delete;
    TWinTask& operator=(const TWinTask&) = delete;

    QDomDocument Definition() const { return pDefinition; }
    TWinTaskAction* NewAction(TWinTaskActionType AActionType);
    bool DeleteAction(int AIndex);
    TWinTaskTrigger* NewTrigger(TWinTaskTriggerType ATriggerType);
    bool DeleteTrigger(int AIndex);
    void Refresh();
    int IndexOfApp(const QString& AppFilter);
    int IndexOfNextExecAction(int FromIndex);
    TWinTaskAction* GetAction(int Index) const { return FActions.Items(Index); }
    TWinTaskTrigger* GetTrigger(int Index) const { return FTriggers.Items(Index); }
    TWinTaskActions& Actions() { return FActions; }
    TWinTaskTriggers& Triggers() { return FTriggers; }
    int ActionCount() const { return FActions.Count(); }
    int TriggerCount() const { return FTriggers.Count(); }
    int SelectedAction() const { return FSelectedAction; }
    void SetSelectedAction(int Value) { FSelectedAction = Value; }
    TWinTaskSettings& Settings() { return FSettings; }
    const TWinTaskSettings& Settings() const { return FSettings; }

    QString Author() const;
    void SetAuthor(const QString& Value);
    QString Description() const;
    void SetDescription(const QString& Value);
    QString Documentation() const;
    void SetDocumentation(const QString& Value);
    TDateTime Date() const;
    void SetDate(TDateTime Value);
    QString DateAsString() const;
    QString CompatibilityAsString() const;
    QString DisplayName() const;
    void SetDisplayName(const QString& Value);
    QString GroupId() const;
    void SetGroupId(const QString& Value);
    QString Id() const;
    void SetId(const QString& Value);
    QString UserId() const;
    void SetUserId(const QString& Value);
    TLogonType LogonType() const;
    void SetLogonType(TLogonType Value);
    bool HighestRunLevel() const;
    void SetHighestRunLevel(bool Value);
    QString UserData() const;
    void SetUserData(const QString& Value);
    QString XmlText() const;
    // Raises ETaskError when Value is no task XML; the definition is then unchanged.
    void SetXmlText(const QString& Value);

    // Element access for the wrappers: the child Name of the element at Path below <Task>
    // ("Settings/IdleSettings"), made (in the schema's order) when Create.
    QDomElement Section(const QString& Path, bool Create) const;
    QString ReadText(const QString& Path, const QString& Name) const;
    void WriteText(const QString& Path, const QString& Name, const QString& Value);

private:
    QDomDocument pDefinition;
    TWinTaskActions FActions;
    int FSelectedAction = -1;
    TWinTaskTriggers FTriggers;
    TWinTaskSettings FSettings;
};

// Child Name of Parent, made in the schema's order when Create and missing.
QDomElement TaskChild(QDomElement Parent, const QString& Name, bool Create);
QString TaskChildText(const QDomElement& Parent, const QString& Name);
// Writes the text of child Name (made when missing); an empty text removes the child.
void SetTaskChildText(QDomElement Parent, const QString& Name, const QString& Value);

// ---- Registered tasks and folders ----
class TWinRegisteredTask {
public:
    TWinRegisteredTask(
        TWinTaskFolder* AFolder, const QString& AUuid, const QDomDocument& ADefinition);
    ~TWinRegisteredTask();
    void Refresh();
    // Starts the runner for the task now; raises ETaskError when it cannot start or the
    // task does not allow a start on demand.
    void Run();
    // Stops the running instance (its program gets SIGTERM); raises ETaskError on failure.
    void Stop();
    int IndexOfApp(const QString& AppFilter) { return FTask->IndexOfApp(AppFilter); }

    TWinTask* Definition() const { return FTask.get(); }
    bool Enabled() const;
    // Writes the task file and its units; raises ETaskError on failure.
    void SetEnabled(bool Value);
    int LastResult() const;
    TDateTime LastRunTime() const;
    QString LastRunTimeAsString() const { return DateTimeToStrOrEmpty(LastRunTime()); }
    TDateTime NextRunTime() const;
    QString NextRunTimeAsString() const { return DateTimeToStrOrEmpty(NextRunTime()); }
    int NumberOfMissedRuns() const;
    QString Path() const;
    TWinTaskStatus Status() const;
    QString StatusAsString() const { return StatusToString(Status()); }
    int TaskIndex() const { return FIndex; }
    void SetTaskIndex(int Value) { FIndex = Value; }
    QString TaskName() const { return FTaskName; }
    QString Xml() const;
    QString Uuid() const { return FUuid; }

private:
    TWinTaskFolder* FFolder;
    QString FUuid;
    QString FTaskName;
    int FIndex = -1;
    std::unique_ptr<TWinTask> FTask;
};

class TWinTaskSubFolder {
public:
    TWinTaskSubFolder(const QString& AName, const QString& APath) : FName(AName), FPath(APath) { }
    QString Name() const { return FName; }
    QString Path() const { return FPath; }

private:
    QString FName;
    QString FPath;
};

class TWinTaskFolder {
public:
    TWinTaskFolder(TTaskStore* AStore, const QString& APath);
    ~TWinTaskFolder();
    int Refresh();
    bool DeleteTask(const QString& TaskName);
    int IndexOfTask(const QString& TaskName) const;
    // Writes the task under TaskName (replacing a task of that name, compared ignoring
    // case) and materialises it; the index of the task in the refreshed list, or -1.
    int RegisterTask(
        const QString& TaskName, TWinTask* ATask, const QString& Username, const QString& Password);
    int IndexOfFolder(const QString& FolderName) const;
    int CreateFolder(const QString& AName);
    bool DeleteFolder(const QString& AName);
    TWinTaskSubFolder* GetFolder(int Index) const;
    TWinRegisteredTask* GetTask(int Index) const;
    TWinRegisteredTask* Tasks(int Index) const { return GetTask(Index); }
    TWinTaskSubFolder* Folders(int Index) const { return GetFolder(Index); }
    int ErrorCode() const { return FErrorCode; }
    QString ErrorMessage() const { return FErrMsg; }
    // What the last registration could not do although the task was registered (the user
    // is told); empty when all went.
    QString WarningMessage() const { return FWarning; }
    QString FolderName() const;
    QString FolderPath() const { return FPath; }
    int FolderCount() const { return FNumFolders; }
    int NumberOfTasks() const { return FNumTasks; }
    int TaskCount() const { return FNumTasks; }
    TTaskStore* Store() const { return FStore; }

private:
    void SetError(int Code, const QString& Message = QString());
    void ClearError();
    TTaskStore* FStore;
    QString FPath;
    int FNumTasks = 0;
    int FNumFolders = 0;
    std::vector<std::unique_ptr<TWinRegisteredTask>> FTasks;
    std::vector<std::unique_ptr<TWinTaskSubFolder>> FFolders;
    QString FErrMsg;
    QString FWarning;
    int FErrorCode = 0;
};

class TWinTaskScheduler {
public:
    // Over the user's store and the machine's timers; Store: another store (tests).
    explicit TWinTaskScheduler(std::shared_ptr<TTaskStore> Store = nullptr);
    ~TWinTaskScheduler();
    int Init();
    int Refresh();
    // A new definition owned by the caller, compatibility OsTaskCompatibility.
    TWinTask* NewTask();
    bool IsRunning() const;
    QString Path() const { return FFolder; }
    void SetPath(const QString& Value);
    TWinTaskFolder* TaskFolder() const { return FTaskFolder.get(); }
    TTaskStore* Store() const { return FStore.get(); }

private:
    std::shared_ptr<TTaskStore> FStore;
    QString FFolder;
    std::unique_ptr<TWinTaskFolder> FTaskFolder;
    int FResult = 0;
};

// Connects to the user's scheduled tasks: SCHED_E_SERVICE_NOT_RUNNING when neither a systemd
// user manager nor a running cron daemon can fire them (the object is there all the same, so
// that the stored tasks can be listed and deleted), else the result of Init (the object is
// kept in any case). In a session with a display, outside a scheduled run, it first renews
// what earlier versions registered (TTaskStore::RenewOldRegistrations with this environment).
int OpenTaskScheduler(std::unique_ptr<TWinTaskScheduler>& Scheduler);
