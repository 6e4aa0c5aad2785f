// Task definitions over their XML, registered tasks, folders and the connection.

#include "schedule/WinTask.h"

#include "common/FileUtils.h"
#include "common/ProgramSetup.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"
#include "schedule/TaskCalendar.h"
#include "schedule/TaskStore.h"
#include "schedule/TaskUnits.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

// Wraps the XML of a task definition and the tree of stored tasks in objects that a user interface
// can edit, register, run and stop. The DOM document holds the truth: getters read elements by
// path and setters write them, while trigger and action lists are wrappers rebuilt from it. Folder
// and scheduler objects go through one shared store and list everything anew after each change, so
// pointers and indexes from before a change go stale. Task objects report failure by throwing
// ETaskError; folders and the scheduler return negative codes, -1, false or null instead.
const QString TaskNamespace =
    QStringLiteral("http://schemas.microsoft.com/windows/2004/02/mit/task");

// The order of children the schema gives; new children are placed by it.
const QHash<QString, QStringList>& ChildOrders()
{
    // Built once on first use, then only read. The key is the parent's tag name; a parent without
    // an entry yields an empty list, so its new children are simply appended.
    static const QHash<QString, QStringList> Orders = [] {
        QHash<QString, QStringList> O;
        O[QStringLiteral("Task")] = {
            "RegistrationInfo", "Triggers", "Principals", "Settings", "Data", "Actions"};
        O[QStringLiteral("RegistrationInfo")] = {"URI", "SecurityDescriptor", "Source", "Date",
            "Author", "Version", "Description", "Documentation"};
        O[QStringLiteral("Principal")] = {"UserId", "LogonType", "GroupId", "DisplayName",
            "RunLevel", "ProcessTokenSidType", "RequiredPrivileges"};
        O[QStringLiteral("Settings")] = {"AllowStartOnDemand", "RestartOnFailure",
            "MultipleInstancesPolicy", "DisallowStartIfOnBatteries", "StopIfGoingOnBatteries",
            "AllowHardTerminate", "StartWhenAvailable", "NetworkProfileName",
            "RunOnlyIfNetworkAvailable", "WakeToRun", "Enabled", "Hidden", "DeleteExpiredTaskAfter",
            "IdleSettings", "NetworkSettings", "ExecutionTimeLimit", "Priority", "RunOnlyIfIdle",
            "UseUnifiedSchedulingEngine", "DisallowStartOnRemoteAppSession", "MaintenanceSettings",
            "Volatile"};
        O[QStringLiteral("IdleSettings")] = {
            "Duration", "WaitTimeout", "StopOnIdleEnd", "RestartOnIdle"};
        O[QStringLiteral("RestartOnFailure")] = {"Interval", "Count"};
        O[QStringLiteral("Repetition")] = {"Interval", "Duration", "StopAtDurationEnd"};
        // One list serves all eight trigger kinds. A kind that lacks some of these elements loses
        // nothing, since only the relative order of the tags present counts.
        const QStringList TriggerOrder = {"StartBoundary", "EndBoundary", "Enabled",
            "ExecutionTimeLimit", "Repetition", "RandomDelay", "ScheduleByDay", "ScheduleByWeek",
            "ScheduleByMonth", "ScheduleByMonthDayOfWeek", "Subscription", "UserId", "Delay",
            "StateChange", "ValueQueries"};
        for (const char* Name : {"TimeTrigger", "CalendarTrigger", "EventTrigger", "LogonTrigger",
                 "BootTrigger", "IdleTrigger", "RegistrationTrigger", "SessionStateChangeTrigger"})
            O[QLatin1String(Name)] = TriggerOrder;
        O[QStringLiteral("ScheduleByWeek")] = {"WeeksInterval", "DaysOfWeek"};
        O[QStringLiteral("ScheduleByMonth")] = {"DaysOfMonth", "Months"};
        O[QStringLiteral("ScheduleByMonthDayOfWeek")] = {"Weeks", "DaysOfWeek", "Months"};
        O[QStringLiteral("Exec")] = {"Command", "Arguments", "WorkingDirectory"};
        return O;
    }();
    return Orders;
}

QString TrT(const char* Text)
{
    return TrD(QStringLiteral("schedule"), Text);
}

// Gives an empty definition its skeleton, so that the sections exist before anything is edited.
// Principals and Actions refer to each other through the same id, here "Author".
QDomDocument NewTaskDocument()
{
    QDomDocument Doc;
    Doc.appendChild(Doc.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement Task = Doc.createElement(QStringLiteral("Task"));
    Task.setAttribute(QStringLiteral("version"), QStringLiteral("1.4"));
    // The namespace is set as a plain attribute and the elements are made without one, so lookups
    // by bare tag name find them.
    Task.setAttribute(QStringLiteral("xmlns"), TaskNamespace);
    Doc.appendChild(Task);
    TaskChild(Task, QStringLiteral("RegistrationInfo"), true);
    TaskChild(Task, QStringLiteral("Triggers"), true);
    // Made by hand rather than through TaskChild, because it needs its id attribute. The Context
    // of Actions below must carry the same value, as it names the principal that the actions run
    // under.
    QDomElement Principal = Doc.createElement(QStringLiteral("Principal"));
    Principal.setAttribute(QStringLiteral("id"), QStringLiteral("Author"));
    TaskChild(Task, QStringLiteral("Principals"), true).appendChild(Principal);
    TaskChild(Task, QStringLiteral("Settings"), true);
    TaskChild(Task, QStringLiteral("Actions"), true)
        .setAttribute(QStringLiteral("Context"), QStringLiteral("Author"));
    return Doc;
}

// The position is the API number of the logon type (0 to 6). LogonType and SetLogonType both index
// by it, so entries must not be reordered or left out.
const char* const LogonTypeNames[] = {"None", "Password", "S4U", "InteractiveToken", "Group",
    "ServiceAccount", "InteractiveTokenOrPassword"};

}  // namespace

// Finds the first child called Name or, with Create, inserts it where the schema wants it. A null
// Parent gives a null element even with Create, so chained calls need no check between them.
QDomElement TaskChild(QDomElement Parent, const QString& Name, bool Create)
{
    if (Parent.isNull())
        return QDomElement();
    QDomElement Child = Parent.firstChildElement(Name);
    if (!Child.isNull() || !Create)
        return Child;
    Child = Parent.ownerDocument().createElement(Name);
    const QStringList Order = ChildOrders().value(Parent.tagName());
    // -1 when the parent or the child is not in the table; the new element then goes last.
    const qsizetype Rank = Order.indexOf(Name);
    if (Rank >= 0) {
        for (QDomElement Sibling = Parent.firstChildElement(); !Sibling.isNull();
             Sibling = Sibling.nextSiblingElement()) {
            // A sibling missing from the table ranks -1 and is passed over. Example: adding
            // Triggers (1) to a Task that holds RegistrationInfo (0) and Settings (3) skips the
            // first and inserts before Settings.
            const qsizetype Other = Order.indexOf(Sibling.tagName());
            if (Other > Rank)
                return Parent.insertBefore(Child, Sibling).toElement();
        }
    }
    return Parent.appendChild(Child).toElement();
}

// A missing child, an empty child and a null Parent all give an empty string; callers cannot tell
// them apart.
QString TaskChildText(const QDomElement& Parent, const QString& Name)
{
    return Parent.firstChildElement(Name).text();
}

// Replaces the whole content of the child, nested elements included, and creates the child if
// needed. An empty Value leaves an empty element behind rather than removing it.
void SetTaskChildText(QDomElement Parent, const QString& Name, const QString& Value)
{
    QDomElement Child = TaskChild(Parent, Name, true);
    while (Child.hasChildNodes())
        Child.removeChild(Child.firstChild());
    if (!Value.isEmpty())
        Child.appendChild(Child.ownerDocument().createTextNode(Value));
}

// ---- TWinTask ----

TWinTask::TWinTask(const QDomDocument& ADefinition)
    : pDefinition(ADefinition.documentElement().isNull() ? NewTaskDocument() : ADefinition),
      FActions(this), FTriggers(this), FSettings(this)
{
    // The lists start empty, so wrappers for the triggers and actions already in the document are
    // made here. QDomDocument copies share their nodes: edits through this object also show in the
    // caller's ADefinition, unless that was empty and a new document took its place.
    Refresh();
}

TWinTask::~TWinTask() = default;

// Walks a path such as "Principals/Principal" down from the root element; an empty path is the
// root itself. It is const, yet with Create it adds missing elements to the document, so readers
// must pass false.
QDomElement TWinTask::Section(const QString& Path, bool Create) const
{
    QDomElement Element = pDefinition.documentElement();
    if (Path.isEmpty())
        return Element;
    for (const QString& Part : Path.split(u'/')) {
        Element = TaskChild(Element, Part, Create);
        // Without Create, the first missing part ends the walk and the null element is returned;
        // reading text or attributes from it gives empty strings.
        if (Element.isNull())
            break;
    }
    return Element;
}

QString TWinTask::ReadText(const QString& Path, const QString& Name) const
{
    return TaskChildText(Section(Path, false), Name);
}

void TWinTask::WriteText(const QString& Path, const QString& Name, const QString& Value)
{
    SetTaskChildText(Section(Path, true), Name, Value);
}

// Rebuilds both lists from the document. Clearing first keeps a second call from listing each
// trigger and action twice; the wrappers then follow document order.
void TWinTask::Refresh()
{
    FTriggers.ClearWrappers();
    FActions.ClearWrappers();
    for (QDomElement E = Section(QStringLiteral("Triggers"), false).firstChildElement();
         !E.isNull(); E = E.nextSiblingElement())
        FTriggers.Add(E);
    for (QDomElement E = Section(QStringLiteral("Actions"), false).firstChildElement(); !E.isNull();
         E = E.nextSiblingElement())
        FActions.Add(E);
}

TWinTaskAction* TWinTask::NewAction(TWinTaskActionType AActionType)
{
    TWinTaskAction* Action = FActions.New(AActionType);
    // The new action becomes the selected one; this relies on New placing it at the end of the
    // list.
    FSelectedAction = FActions.Count() - 1;
    return Action;
}

// An index out of range changes nothing and still returns true, so the result does not tell
// whether an action went.
bool TWinTask::DeleteAction(int AIndex)
{
    if (AIndex >= 0 && AIndex < FActions.Count())
        FActions.Remove(AIndex);
    return true;
}

TWinTaskTrigger* TWinTask::NewTrigger(TWinTaskTriggerType ATriggerType)
{
    TWinTaskTrigger* Trigger = FTriggers.New(ATriggerType);
    // The defaults are given the principal's user as it is now, so set the user before adding
    // triggers that should start with it.
    Trigger->SetToDefault(UserId());
    return Trigger;
}

bool TWinTask::DeleteTrigger(int AIndex)
{
    if (AIndex >= 0 && AIndex < FTriggers.Count())
        FTriggers.Remove(AIndex);
    return true;
}

// Path names the program AppFilter: it ends with it after a folder separator (or is it), so
// that "xnestkeep" is not taken for "nestkeep".
static bool PathEndsWithApp(const QString& Path, const QString& AppFilter)
{
    // Case is ignored, as for Windows program names.
    if (!Path.endsWith(AppFilter, Qt::CaseInsensitive))
        return false;
    // An empty filter accepts any path, so IndexOfApp then finds the first Exec action. Returning
    // here also keeps AppFilter[0] below from reading an empty string.
    if (AppFilter.isEmpty())
        return true;
    // Index of the character before the match. "/usr/bin/nestkeep" gives 17 - 8 - 1 = 8, a slash,
    // so it matches; "xnestkeep" gives 0, an "x", so it does not; "nestkeep" alone gives -1 and
    // matches as a whole.
    const qsizetype Before = Path.size() - AppFilter.size() - 1;
    return Before < 0 || AppFilter[0] == u'/' || AppFilter[0] == u'\\' || Path[Before] == u'/'
        || Path[Before] == u'\\';
}

// Also moves the selection: the action found becomes the selected one, and with no match nothing
// stays selected (-1).
int TWinTask::IndexOfApp(const QString& AppFilter)
{
    FSelectedAction = -1;
    for (int i = 0; i < FActions.Count(); ++i) {
        TWinTaskAction* Action = FActions.Items(i);
        if (Action->ActionType() == taExec && PathEndsWithApp(Action->GetPath(), AppFilter)) {
            FSelectedAction = i;
            break;
        }
    }
    return FSelectedAction;
}

// FromIndex itself is included, so a caller stepping through the actions passes the last result
// plus one. Negative values start at 0, and the selection moves as in IndexOfApp.
int TWinTask::IndexOfNextExecAction(int FromIndex)
{
    FSelectedAction = -1;
    for (int i = qMax(FromIndex, 0); i < FActions.Count(); ++i)
        if (FActions.Items(i)->ActionType() == taExec) {
            FSelectedAction = i;
            break;
        }
    return FSelectedAction;
}

QString TWinTask::Author() const
{
    return ReadText(QStringLiteral("RegistrationInfo"), QStringLiteral("Author"));
}
void TWinTask::SetAuthor(const QString& Value)
{
    WriteText(QStringLiteral("RegistrationInfo"), QStringLiteral("Author"), Value);
}
QString TWinTask::Description() const
{
    return ReadText(QStringLiteral("RegistrationInfo"), QStringLiteral("Description"));
}
void TWinTask::SetDescription(const QString& Value)
{
    WriteText(QStringLiteral("RegistrationInfo"), QStringLiteral("Description"), Value);
}
QString TWinTask::Documentation() const
{
    return ReadText(QStringLiteral("RegistrationInfo"), QStringLiteral("Documentation"));
}
void TWinTask::SetDocumentation(const QString& Value)
{
    WriteText(QStringLiteral("RegistrationInfo"), QStringLiteral("Documentation"), Value);
}

TDateTime TWinTask::Date() const
{
    return XmlTimeToDateTime(ReadText(QStringLiteral("RegistrationInfo"), QStringLiteral("Date")));
}

void TWinTask::SetDate(TDateTime Value)
{
    WriteText(QStringLiteral("RegistrationInfo"), QStringLiteral("Date"),
        DateTimeToXmlTime(false, Value));
}

QString TWinTask::DateAsString() const
{
    return DateTimeToStrOrEmpty(Date());
}
QString TWinTask::CompatibilityAsString() const
{
    return CompatibilityToString(FSettings.Compatibility());
}

namespace {
const QString PrincipalPath = QStringLiteral("Principals/Principal");
}

QString TWinTask::DisplayName() const
{
    return ReadText(PrincipalPath, QStringLiteral("DisplayName"));
}
void TWinTask::SetDisplayName(const QString& Value)
{
    WriteText(PrincipalPath, QStringLiteral("DisplayName"), Value);
}
QString TWinTask::GroupId() const
{
    return ReadText(PrincipalPath, QStringLiteral("GroupId"));
}
void TWinTask::SetGroupId(const QString& Value)
{
    WriteText(PrincipalPath, QStringLiteral("GroupId"), Value);
}
QString TWinTask::UserId() const
{
    return ReadText(PrincipalPath, QStringLiteral("UserId"));
}
void TWinTask::SetUserId(const QString& Value)
{
    WriteText(PrincipalPath, QStringLiteral("UserId"), Value);
}

// The id is an attribute of Principal, not a child element, so ReadText cannot fetch it.
QString TWinTask::Id() const
{
    return Section(PrincipalPath, false).attribute(QStringLiteral("id"));
}

void TWinTask::SetId(const QString& Value)
{
    Section(PrincipalPath, true).setAttribute(QStringLiteral("id"), Value);
}

TLogonType TWinTask::LogonType() const
{
    const QString Text = ReadText(PrincipalPath, QStringLiteral("LogonType"));
    // Starts at 1 because "None" needs no test: it gives ltNone below, as do a missing element and
    // an unknown text.
    for (int i = 1; i <= 6; ++i)
        if (Text == QLatin1String(LogonTypeNames[i]))
            return LogonTypeFromApi(i);
    return ltNone;
}

void TWinTask::SetLogonType(TLogonType Value)
{
    // ltNone is written as an empty element, which LogonType reads back as ltNone.
    WriteText(PrincipalPath, QStringLiteral("LogonType"),
        Value == ltNone ? QString() : QLatin1String(LogonTypeNames[LogonTypeToApi(Value)]));
}

bool TWinTask::HighestRunLevel() const
{
    return ReadText(PrincipalPath, QStringLiteral("RunLevel")) == QLatin1String("HighestAvailable");
}

void TWinTask::SetHighestRunLevel(bool Value)
{
    // The lower level is written out rather than left empty; when reading, anything but
    // HighestAvailable counts as not highest.
    WriteText(PrincipalPath, QStringLiteral("RunLevel"),
        Value ? QStringLiteral("HighestAvailable") : QStringLiteral("LeastPrivilege"));
}

QString TWinTask::UserData() const
{
    // The empty path stands for the root, since Data lies directly below Task.
    return ReadText(QString(), QStringLiteral("Data"));
}
void TWinTask::SetUserData(const QString& Value)
{
    WriteText(QString(), QStringLiteral("Data"), Value);
}

QString TWinTask::XmlText() const
{
    return pDefinition.toString(2);
}

// Parses into a separate document first, so a text that fails throws and leaves the present
// definition untouched.
void TWinTask::SetXmlText(const QString& Value)
{
    QDomDocument Doc;
    QString Error;
    if (!ParseTaskXmlText(Value, Doc, Error))
        throw ETaskError(Error, HResultFromErrno(EINVAL));
    pDefinition = Doc;
    // The old index belonged to the replaced document's actions.
    FSelectedAction = -1;
    Refresh();
}

// ---- TWinRegisteredTask ----

TWinRegisteredTask::TWinRegisteredTask(
    TWinTaskFolder* AFolder, const QString& AUuid, const QDomDocument& ADefinition)
    : FFolder(AFolder), FUuid(AUuid), FTask(std::make_unique<TWinTask>(ADefinition))
{
    const QString Uri = FTask->ReadText(QStringLiteral("RegistrationInfo"), QStringLiteral("URI"));
    // The name is the last part of the URI: "\Backup\Daily" gives "Daily". Without a backslash
    // lastIndexOf gives -1, so mid(0) keeps the whole text.
    FTaskName = Uri.mid(Uri.lastIndexOf(u'\\') + 1);
}

TWinRegisteredTask::~TWinRegisteredTask() = default;

void TWinRegisteredTask::Refresh()
{
    FTask->Refresh();
}

bool TWinRegisteredTask::Enabled() const
{
    return FTask->Settings().Enabled();
}

// Changes the definition in memory first, because Update takes the whole document, and then stores
// it. On failure the flag is put back before throwing.
void TWinRegisteredTask::SetEnabled(bool Value)
{
    const bool Was = FTask->Settings().Enabled();
    FTask->Settings().SetEnabled(Value);
    const int Rc = FFolder->Store()->Update(FUuid, FTask->Definition());
    if (Rc != 0) {
        // the stored task stays as it was: so does this copy of it
        FTask->Settings().SetEnabled(Was);
        // The store's own words are preferred, since they can say more than the errno's text.
        const QString Said = FFolder->Store()->ErrorText();
        throw ETaskError(
            Said.isEmpty() ? platform::systemErrorText(Rc) : Said, HResultFromErrno(Rc));
    }
}

// Read from the store on each call, because the runner is another process and may have written a
// new state since.
int TWinRegisteredTask::LastResult() const
{
    return FFolder->Store()->ReadState(FUuid).LastResult;
}

TDateTime TWinRegisteredTask::LastRunTime() const
{
    const QDateTime Time = FFolder->Store()->ReadState(FUuid).LastRunTime;
    // 0 stands for no date: the state holds no valid run time.
    return Time.isValid() ? QDateTimeToDateTime(Time.toLocalTime()) : 0;
}

TDateTime TWinRegisteredTask::NextRunTime() const
{
    if (!Enabled())
        return 0;
    // Worked out from the triggers as of now, not read from the stored state. An invalid result,
    // meaning no further run, becomes 0.
    const QDateTime Next = NextRunOfTask(*FTask, QDateTime::currentDateTime());
    return Next.isValid() ? QDateTimeToDateTime(Next.toLocalTime()) : 0;
}

int TWinRegisteredTask::NumberOfMissedRuns() const
{
    return FFolder->Store()->ReadState(FUuid).MissedRuns;
}

QString TWinRegisteredTask::Path() const
{
    return DequotePath(FTask->ReadText(QStringLiteral("RegistrationInfo"), QStringLiteral("URI")));
}

// The order of the tests decides: a task whose file is gone is unknown whatever its flags, and a
// disabled task shows as disabled even while a run of it is still going.
TWinTaskStatus TWinRegisteredTask::Status() const
{
    // another program may have deleted the task since the last listing
    const QString Dir = FFolder->Store()->FolderDir(FFolder->FolderPath());
    if (Dir.isEmpty() || !QFileInfo::exists(Dir + u'/' + FUuid + QStringLiteral(".xml")))
        return tsUnknown;
    if (!Enabled())
        return tsDisabled;
    return FFolder->Store()->IsRunning(FUuid) ? tsRunning : tsReady;
}

QString TWinRegisteredTask::Xml() const
{
    return FTask->XmlText();
}

// Starts the runner and returns without waiting. Success means only that the runner started; how
// the task itself ended shows later in LastResult.
void TWinRegisteredTask::Run()
{
    if (!FTask->Settings().AllowDemandStart())
        throw ETaskError(
            TrT("The task does not allow a start on demand."), HResultFromErrno(EPERM));
    const QString Runner = TaskRunnerProgram();
    platform::ChildProcess Child;
    // Both store folders go on the command line, so the runner works on this object's store even
    // when it is not the default one.
    const int Rc = platform::startProcess(
        {Runner, QStringLiteral("--run"), FUuid, QStringLiteral("--store"),
            FFolder->Store()->Root(), QStringLiteral("--state"), FFolder->Store()->StateRoot()},
        QString(), {}, Child);
    if (Rc != 0)
        throw ETaskError(platform::systemErrorText(Rc), HResultFromErrno(Rc));
    // the runner goes on alone; the object reaps it when it ends
    Child.close();
}

void TWinRegisteredTask::Stop()
{
    const TTaskRunState State = FFolder->Store()->ReadState(FUuid);
    // A pid of 0 or below must not go further, since to kill() it means a process group rather
    // than one program.
    if (!FFolder->Store()->IsRunning(FUuid) || State.Pid <= 0)
        return;
    const int Rc = TerminateTaskProcess(State);
    // ESRCH: the program ended meanwhile (or its pid is another's now): nothing to stop
    if (Rc != 0 && Rc != ESRCH)
        throw ETaskError(platform::systemErrorText(Rc), HResultFromErrno(Rc));
}

// ---- TWinTaskFolder ----

TWinTaskFolder::TWinTaskFolder(TTaskStore* AStore, const QString& APath)
    : FStore(AStore), FPath(APath)
{
}

TWinTaskFolder::~TWinTaskFolder() = default;

// Keeps the error as an HRESULT, whose failure codes are negative; that is why callers of Refresh
// test for below 0. An empty Message falls back on the system's text for the errno.
void TWinTaskFolder::SetError(int Code, const QString& Message)
{
    FErrorCode = HResultFromErrno(Code);
    FErrMsg = Message.isEmpty() ? platform::systemErrorText(Code) : Message;
}

void TWinTaskFolder::ClearError()
{
    FErrorCode = 0;
    FErrMsg.clear();
}

// Lists the folder anew. The old task and subfolder objects are destroyed first, so pointers from
// GetTask and GetFolder end here, and after a failed listing both lists stay empty.
int TWinTaskFolder::Refresh()
{
    FTasks.clear();
    FFolders.clear();
    FNumTasks = FNumFolders = 0;
    QList<TTaskStore::TEntry> Entries;
    QStringList SubFolders;
    const int Rc = FStore->List(FPath, Entries, SubFolders);
    if (Rc != 0) {
        SetError(Rc);
        return FErrorCode;
    }
    for (const TTaskStore::TEntry& Entry : Entries) {
        // Each task keeps a pointer to this folder and reaches the store through it, so it must
        // not be used after the folder is gone.
        auto Task = std::make_unique<TWinRegisteredTask>(this, Entry.Uuid, Entry.Definition);
        Task->Refresh();
        Task->SetTaskIndex(int(FTasks.size()));
        FTasks.push_back(std::move(Task));
    }
    // The root path already ends with a backslash: "\" gives "\Name", while "\A" gives "\A\Name".
    const QString Prefix = FPath.endsWith(u'\\') ? FPath : FPath + u'\\';
    for (const QString& Name : SubFolders)
        FFolders.push_back(std::make_unique<TWinTaskSubFolder>(Name, Prefix + Name));
    FNumTasks = int(FTasks.size());
    FNumFolders = int(FFolders.size());
    ClearError();
    return 0;
}

int TWinTaskFolder::IndexOfTask(const QString& TaskName) const
{
    // Both names are case-folded before comparing, so "daily" finds "Daily"; the first match wins.
    for (size_t i = 0; i < FTasks.size(); ++i)
        if (QString::localeAwareCompare(
                FTasks[i]->TaskName().toCaseFolded(), TaskName.toCaseFolded())
            == 0)
            return int(i);
    return -1;
}

int TWinTaskFolder::IndexOfFolder(const QString& FolderName) const
{
    for (size_t i = 0; i < FFolders.size(); ++i)
        if (QString::localeAwareCompare(
                FFolders[i]->Name().toCaseFolded(), FolderName.toCaseFolded())
            == 0)
            return int(i);
    return -1;
}

// Stores the task, lists the folder again and returns the task's index in the new list, or -1 with
// the error set. It can change the caller's ATask, whose principal receives the user name.
int TWinTaskFolder::RegisterTask(
    const QString& TaskName, TWinTask* ATask, const QString& Username, const QString& Password)
{
    ClearError();
    FWarning.clear();
    QString User = Username, Pass = Password;
    // A token logon uses the session of the user already named in the task, so a name passed in is
    // dropped and the task's UserId stays.
    if (ATask->LogonType() == ltToken) {
        User.clear();
        Pass.clear();
    } else if (ATask->LogonType() == ltService) {
        Pass.clear();
    }
    // A stored password has no Linux meaning: tasks run as the user who owns the store.
    Pass.fill(u'\0');
    // Must come before Register, which takes the definition as it stands. An empty name leaves the
    // present UserId alone.
    if (!User.isEmpty())
        ATask->SetUserId(User);
    QString Uuid;
    const int Rc = FStore->Register(FPath, TaskName, ATask->Definition(), Uuid);
    // Taken before Rc is looked at, so a warning is kept whether or not registration succeeds. A
    // store without units has none to give.
    FWarning = FStore->Units() ? FStore->Units()->Warning() : QString();
    if (Rc != 0) {
        SetError(Rc, FStore->ErrorText());
        return -1;
    }
    if (Refresh() < 0)
        return -1;
    return IndexOfTask(TaskName);
}

// False can also mean that the task was deleted but the folder could not be listed again; the
// error code is set in both cases.
bool TWinTaskFolder::DeleteTask(const QString& TaskName)
{
    ClearError();
    const int Rc = FStore->Remove(FPath, TaskName);
    if (Rc != 0) {
        SetError(Rc);
        return false;
    }
    return Refresh() >= 0;
}

int TWinTaskFolder::CreateFolder(const QString& AName)
{
    ClearError();
    const int Rc = FStore->CreateFolder(FPath, AName);
    if (Rc != 0) {
        SetError(Rc);
        return -1;
    }
    // The list must be renewed first, as the new folder has no index until then.
    if (Refresh() < 0)
        return -1;
    return IndexOfFolder(AName);
}

bool TWinTaskFolder::DeleteFolder(const QString& AName)
{
    ClearError();
    const int Rc = FStore->RemoveFolder(FPath, AName);
    if (Rc != 0) {
        SetError(Rc);
        return false;
    }
    return Refresh() >= 0;
}

// The folder keeps ownership, and the pointer lasts only until the next Refresh. An index out of
// range gives null, so a -1 from IndexOfFolder may be passed in directly.
TWinTaskSubFolder* TWinTaskFolder::GetFolder(int Index) const
{
    return Index >= 0 && Index < int(FFolders.size()) ? FFolders[Index].get() : nullptr;
}

TWinRegisteredTask* TWinTaskFolder::GetTask(int Index) const
{
    return Index >= 0 && Index < int(FTasks.size()) ? FTasks[Index].get() : nullptr;
}

QString TWinTaskFolder::FolderName() const
{
    // The root has no name of its own. Other paths give their last part: "\A\B" gives "B".
    if (FPath == QLatin1String("\\"))
        return QString();
    return FPath.mid(FPath.lastIndexOf(u'\\') + 1);
}

// ---- TWinTaskScheduler ----

TWinTaskScheduler::TWinTaskScheduler(std::shared_ptr<TTaskStore> Store)
    : FStore(Store
            ? std::move(Store)
            : std::make_shared<TTaskStore>(QString(), QString(), std::make_shared<TTaskUnits>())),
      FFolder(QStringLiteral("\\"))
{
}

TWinTaskScheduler::~TWinTaskScheduler() = default;

int TWinTaskScheduler::Init()
{
    // An earlier failure is handed on and no listing is tried.
    if (FResult < 0)
        return FResult;
    return Refresh();
}

int TWinTaskScheduler::Refresh()
{
    // Drops the old folder first. If the path does not exist in the store there is no folder
    // object at all; if only the listing fails, the object is kept and holds the error.
    FTaskFolder.reset();
    if (FStore->FolderDir(FFolder).isEmpty())
        return HResultFromErrno(ENOENT);
    auto Folder = std::make_unique<TWinTaskFolder>(FStore.get(), FFolder);
    const int Rc = Folder->Refresh();
    FTaskFolder = std::move(Folder);
    return Rc;
}

// The result of Refresh is not passed on; for a path that does not exist the scheduler is left
// without a current folder.
void TWinTaskScheduler::SetPath(const QString& Value)
{
    FFolder = Value;
    Refresh();
}

// The caller owns the returned object; registering it stores its definition but does not take it
// over.
TWinTask* TWinTaskScheduler::NewTask()
{
    auto* Task = new TWinTask();
    Task->Settings().SetCompatibility(OsTaskCompatibility());
    return Task;
}

// Means that something can fire tasks: a store without units, or a machine with neither systemd
// user manager nor cron, counts as not running.
bool TWinTaskScheduler::IsRunning() const
{
    return FStore->Units() && FStore->Units()->Backend() != TTaskBackend::None;
}

// Sets Scheduler on every path, even when the result is negative, so callers must look at the
// result and not at the pointer.
int OpenTaskScheduler(std::unique_ptr<TWinTaskScheduler>& Scheduler)
{
    auto Candidate = std::make_unique<TWinTaskScheduler>();
    if (!Candidate->IsRunning()) {
        // Nothing fires the stored tasks now, yet they are there to be listed and deleted.
        Scheduler = std::move(Candidate);
        const int Rc = Scheduler->Init();
        // A listing error outranks the missing service; with a good listing the caller learns that
        // tasks can be managed but will not fire.
        return Rc < 0 ? Rc : SCHED_E_SERVICE_NOT_RUNNING;
    }
    // The tasks earlier versions registered fire with whatever environment the scheduler
    // gives until they are renewed. Only a session that could have registered them (the
    // wizard is a window) gives them its variables: not a timer's or cron's firing, nor a
    // login without a display.
    const QProcessEnvironment Session = QProcessEnvironment::systemEnvironment();
    const bool Scheduled = Session.contains(QString::fromLatin1(ScheduledRunVariable));
    if (!Scheduled && HasDisplay(QString(), Session)) {
        // Done before Init lists the tasks. A failure is only printed: it must not keep the user
        // from the scheduler, and the old registrations stay for the next attempt.
        if (const int Rc = Candidate->Store()->RenewOldRegistrations(Session))
            std::fprintf(stderr,
                "Scheduled tasks of an earlier version could not be renewed "
                "(tried again next time): %s\n",
                qUtf8Printable(platform::systemErrorText(Rc)));
    }
    Scheduler = std::move(Candidate);
    return Scheduler->Init();
}
