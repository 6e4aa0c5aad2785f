// The wizard's public operations: finding, running and deleting the program's tasks, and
// Execute, which creates or edits one task and registers it.

#include "schedule/TaskSchedDlg.h"

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "common/WinApiUtils.h"
#include "dialogs/InputString.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/FileIo.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"
#include "schedule/SelSchedTaskDlg.h"
#include "schedule/ShortcutDlg.h"
#include "schedule/TaskStore.h"

#include <QButtonGroup>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <memory>

namespace {

QString TrS(const char* Text)
{
    return TrD(QStringLiteral("schedule"), Text);
}

// The text of a scheduler result code: errno-based codes by their errno.
QString ResultText(int Code)
{
    // Zero means the code does not wrap an errno, and the general text for the code is used.
    const int Errno = ErrnoFromHResult(Code);
    return Errno ? platform::systemErrorText(Errno) : SystemErrorText(Code);
}

// The starter's option line of a task, edited in its own dialog; ConfigList: the group names
// the starter handed over.
bool EditStarterTaskOptions(const QString& ConfigList, QString& Name, QString& Line)
{
    TShortcutDialog Dialog;
    return Dialog.Execute(TrS("Edit Scheduled Task"), TrS("Name of task:"), false, ConfigList, Name,
        Line, TrS("Next"));
}

}  // namespace

// Shows the error box itself, also when there is no TaskSchedule at all, so callers just give up
// on false.
bool TTaskScheduleDialog::SchedulerRuns()
{
    if (TaskSchedule && TaskSchedule->IsRunning())
        return true;
    ErrorDialog(TaskSchedulerErrorText(SCHED_E_SERVICE_NOT_RUNNING));
    return false;
}

// Reads the tasks only when no folder is loaded yet; otherwise the folder is as old as the last
// Refresh, and so are the indices into it. The result can still be null, so callers test it.
TWinTaskFolder* TTaskScheduleDialog::Folder()
{
    if (!TaskSchedule)
        return nullptr;
    if (!TaskSchedule->TaskFolder())
        TaskSchedule->Refresh();
    return TaskSchedule->TaskFolder();
}

// Returns the task's number counted from 1, as GetStatus, RunTask, DeleteTask and Execute expect
// it. 0 means not found, and also that reading the tasks failed, after a box has told the user.
int TTaskScheduleDialog::GetUserTask(TSvAction ASvAction, const QString& UserId)
{
    try {
        if (!TaskSchedule)
            return 0;
        TaskSchedule->Refresh();
        TWinTaskFolder* F = Folder();
        if (!F)
            return 0;
        // The same kind of text that ExecuteGuarded stores as the task's user data; case is
        // ignored in the comparison.
        const QString Wanted = SvActionPrefix(ASvAction) + u'-' + UserId;
        for (int i = 0; i < F->TaskCount(); ++i)
            if (F->GetTask(i)->Definition()->UserData().compare(Wanted, Qt::CaseInsensitive) == 0)
                return i + 1;
    } catch (const ETaskError& E) {
        ErrorDialog(E.Message());
    }
    return 0;
}

// AIndex counts from 1. A number out of range gives an empty text without a message, so a caller
// holding an outdated number gets nothing rather than an error box.
QString TTaskScheduleDialog::GetStatus(int AIndex)
{
    try {
        TWinTaskFolder* F = Folder();
        if (!F || AIndex < 1 || AIndex > F->TaskCount())
            return QString();
        TWinRegisteredTask* Task = F->GetTask(AIndex - 1);
        return TrS("Status") + QStringLiteral(": ") + Task->StatusAsString()
            + QStringLiteral("\r\n") + TrS("Last run time") + QStringLiteral(": ")
            + Task->LastRunTimeAsString() + QStringLiteral("\r\n") + TrS("Next run time")
            + QStringLiteral(": ") + Task->NextRunTimeAsString();
    } catch (const ETaskError& E) {
        ErrorDialog(E.Message());
    }
    return QString();
}

// Takes a number from 1; one that is out of range is ignored without a message.
void TTaskScheduleDialog::RunTask(int AIndex)
{
    try {
        TWinTaskFolder* F = Folder();
        if (F && AIndex >= 1 && AIndex <= F->TaskCount())
            F->GetTask(AIndex - 1)->Run();
    } catch (const ETaskError& E) {
        ErrorDialog(E.Message());
    }
}

void TTaskScheduleDialog::DeleteTask(int AIndex)
{
    try {
        TWinTaskFolder* F = Folder();
        if (!F || AIndex < 1 || AIndex > F->TaskCount())
            return;
        // Failure can arrive in two ways, as a false result with the folder's message or as an
        // ETaskError, and both end in a box.
        if (!F->DeleteTask(F->GetTask(AIndex - 1)->TaskName()))
            ErrorDialog(F->ErrorMessage());
    } catch (const ETaskError& E) {
        ErrorDialog(E.Message());
    }
}

// Lists the tasks with a program action whose path ends in AFilter. The number stored with each
// name counts from 0, so 1 must be added before it goes to GetStatus, RunTask, DeleteTask or
// Execute. If reading fails part way, the entries found so far stay in the list and are counted.
int TTaskScheduleDialog::GetActiveTasks(const QString& AFilter, QList<QPair<QString, int>>& AList)
{
    AList.clear();
    try {
        TWinTaskFolder* F = Folder();
        if (!F)
            return 0;
        for (int i = 0; i < F->TaskCount(); ++i) {
            TWinRegisteredTask* Task = F->GetTask(i);
            TWinTask* Definition = Task->Definition();
            for (int a = 0; a < Definition->ActionCount(); ++a) {
                TWinTaskAction* Action = Definition->GetAction(a);
                if (Action->ActionType() != taExec)
                    continue;
                // the whole file name must match: "xslotwright" is another program
                const QString Program = Action->GetPath();
                // The character before the match must be a slash. For the filter "abc", "/opt/abc"
                // has one at index 8 - 3 - 1 = 4 and matches, while "/opt/xabc" has an x at index
                // 5 and does not. The size test comes first because an equal length would make
                // that index -1. A filter that starts with a slash brings its own boundary.
                if (Program.endsWith(AFilter, Qt::CaseInsensitive)
                    && (Program.size() == AFilter.size()
                        || Program.at(Program.size() - AFilter.size() - 1) == u'/'
                        || AFilter.startsWith(u'/'))) {
                    AList.append({Task->TaskName(), i});
                    // One matching action is enough; going on could list the same task twice.
                    break;
                }
            }
        }
    } catch (const ETaskError& E) {
        ErrorDialog(E.Message());
    }
    return int(AList.size());
}

TModalResult TTaskScheduleDialog::Execute(int AIndex, TSvAction ASvAction, const QString& APath,
    const QString& ATask, const QString& AOptions, int& ATaskNr, int& ATrgNr, bool Retry)
{
    return Execute(AIndex, 0, ASvAction, APath, ATask, AOptions, ATaskNr, ATrgNr, Retry);
}

// For callers that do not need to know which task and trigger were written; both numbers are
// dropped.
TModalResult TTaskScheduleDialog::Execute(int AIndex, TSvAction ASvAction, const QString& APath,
    const QString& ATask, const QString& AOptions, bool Retry)
{
    int TaskNr = 0, TrgNr = 0;
    return Execute(AIndex, 0, ASvAction, APath, ATask, AOptions, TaskNr, TrgNr, Retry);
}

TModalResult TTaskScheduleDialog::Execute(int AIndex, int ATrgIndex, TSvAction ASvAction,
    const QString& APath, const QString& ATask, const QString& AOptions, int& ATaskNr, int& ATrgNr,
    bool Retry)
{
    // the object model raises where a task cannot be read or written; that ends in a box here
    // and never reaches the caller's slot
    try {
        return ExecuteGuarded(
            AIndex, ATrgIndex, ASvAction, APath, ATask, AOptions, ATaskNr, ATrgNr, Retry);
    } catch (const ETaskError& E) {
        ErrorDialog(TrS("Could not create or modify scheduled task!") + QStringLiteral("\r\n")
            + E.Message());
        // The definition in memory may be half changed by now, so the tasks are read again to
        // match what is stored.
        if (TaskSchedule)
            TaskSchedule->Refresh();
    } catch (const std::exception& E) {
        ErrorDialog(TrS("Could not create or modify scheduled task!") + QStringLiteral("\r\n")
            + QString::fromLocal8Bit(E.what()));
        if (TaskSchedule)
            TaskSchedule->Refresh();
    }
    return mrCancel;
}

// AIndex picks the task: above 0 it is a number counted from 1, 0 lets the user choose from a
// list, below 0 makes a new task, and -2 fills that one from the file ATask. The order is fixed:
// find or make the task, load it into the controls, run the dialog, write the controls back,
// register. mrOk means registered. ATaskNr comes back counted from 0, unlike AIndex.
TModalResult TTaskScheduleDialog::ExecuteGuarded(int AIndex, int ATrgIndex, TSvAction ASvAction,
    const QString& APath, const QString& ATask, const QString& AOptions, int& ATaskNr, int& ATrgNr,
    bool Retry)
{
    ATaskNr = 0;
    if (!TaskSchedule) {
        ErrorDialog(TrS("Scheduled tasks are not available on this computer!"));
        return mrCancel;
    }
    FPath = AppendPathDelim(APath);
    btnBack->setEnabled(false);
    // The dialog object keeps its controls between calls, which Retry relies on, so page, error
    // state and captions are set afresh each time.
    pcSteps->setCurrentIndex(0);
    ActErr = 0;
    SvAction = ASvAction;
    ShowProgPage = SvAction != paStarter && SvAction != paNestkeep;
    pcMain->setCurrentWidget(ShowProgPage ? tsProgram : tsSchedule);
    ActionText = SvActionText(SvAction);
    switch (SvAction) {
    case paBackup:
    case paRestore:
    case paCleanup:
    case paVerify:
        laTasks->setText(TryFormat(TrS("Tasks (%s):"), {ActionText}));
        break;
    case paSchedule:
        laTasks->setText(TrS("Name of alternating schedule:"));
        break;
    case paNestkeep:
        laTasks->setText(TrS("Thunderbird mail profile:"));
        break;
    case paStarter:
        laTasks->clear();
        break;
    }
    const bool JobButton =
        SvAction != paSchedule && SvAction != paStarter && SvAction != paNestkeep;
    // For the actions that work on jobs, the text can be edited and the button is shown; for the
    // others the field is read-only.
    btnTask->setVisible(JobButton);
    edTasks->setReadOnly(!JobButton);
    setWindowTitle(TrS("Scheduled Task Wizard") + QStringLiteral(" (") + ActionText + u')');
    bbErrorAction->setVisible(SvAction == paBackup);
    SetNextCaption(false);
    FKeptArguments.clear();

    std::unique_ptr<TWinTask> NewTask;  // a task made here, until it is registered
    // Points either into the registered task's definition, which the folder holds, or at NewTask.
    // Changes to a registered definition stay in memory until RegisterTask, so ways out after a
    // change need a Refresh to drop them.
    TWinTask* Task = nullptr;
    QString TaskName;
    int TaskIndex = -1;
    int TrgIndex = -1;
    bool CreateNew = AIndex < 0;

    // Makes a registered task the one to edit. Index counts from 0; Trigger is kept only if the
    // task has triggers, else -1 stands for none. Returns false when the folder or the task cannot
    // be had, and callers then stop.
    auto UseRegistered = [&](int Index, int Trigger) -> bool {
        TWinTaskFolder* F = Folder();
        TWinRegisteredTask* Registered = F ? F->GetTask(Index) : nullptr;
        if (!Registered)
            return false;
        Task = Registered->Definition();
        TaskName = Registered->TaskName();
        TaskIndex = Index;
        TrgIndex = Task->TriggerCount() > 0 ? Trigger : -1;
        return true;
    };

    if (AIndex > 0) {
        if (!UseRegistered(AIndex - 1, ATrgIndex))
            return mrCancel;
    } else if (AIndex == 0) {
        // Selected and SelTrigger count from 0 and go to UseRegistered unchanged, whereas AIndex
        // above needs 1 taken off.
        int Selected = -1, SelTrigger = -1;
        const TModalResult Chosen = ShowSelectSchedTaskDialog(ActionText, TaskSchedule,
            QFileInfo(ProgramFile).fileName(), Selected, SelTrigger, this);
        if (Chosen == mrOk) {
            if (!UseRegistered(Selected, SelTrigger))
                return mrCancel;
            // The starter's option line is edited in a dialog of its own before the wizard opens.
            // It is written to the definition in memory and stored by the registration at the end.
            // Cancelling leaves before anything is changed.
            if (SvAction == paStarter) {
                const int Action = Task->IndexOfNextExecAction(0);
                if (Action >= 0) {
                    QString Name = TaskName;
                    QString Line = Task->GetAction(Action)->GetArguments();
                    if (!EditStarterTaskOptions(AOptions, Name, Line)) {
                        ATaskNr = Selected;
                        ATrgNr = 0;
                        return mrCancel;
                    }
                    Task->GetAction(Action)->SetArguments(Line);
                }
            }
        } else if (Chosen == mrNo) {
            // The starter cannot make a task from here, so the caller learns with mrNo that there
            // was none. The other actions offer to create one and go on as if AIndex had been
            // negative.
            if (SvAction == paStarter) {
                ErrorDialog(TryFormat(
                    TrS("No scheduled tasks using %s found!"), {QStringLiteral("Runwarden")}));
                return mrNo;
            }
            const QString Word = SvAction == paSchedule ? QStringLiteral("Slotwright")
                : SvAction == paNestkeep                ? QStringLiteral("Nestkeep")
                                                        : QStringLiteral("Sorvane");
            if (!ConfirmDialog(TryFormat(
                    TrS("No scheduled tasks using %s found!\r\nCreate new task?"), {Word})))
                return mrCancel;
            CreateNew = true;
        } else if (Chosen == mrYes) {
            // Handed to the caller as it is; nothing has been loaded or changed.
            return mrYes;
        } else {
            ATaskNr = Selected;
            ATrgNr = 0;
            return mrCancel;
        }
    }

    QString Arguments;
    // A task made now could not fire, and rewriting one would drop what a stopped cron
    // still holds of it: stored tasks are only listed and deleted until a scheduler runs.
    if (CreateNew && !SchedulerRuns())
        return mrCancel;
    if (CreateNew) {
        // an imported task is named after its file
        const QString Source = AIndex == -2 ? RemoveExt(QFileInfo(ATask).fileName()) : ATask;
        QString Name;
        switch (SvAction) {
        // A backup task can cover several jobs; it takes its name from the first one, without the
        // extension. An empty list leaves the name empty.
        case paBackup: {
            const QStringList Jobs = JobListItems(ATask);
            Name = Jobs.isEmpty() ? QString() : RemoveExt(QFileInfo(Jobs.first()).fileName());
            break;
        }
        case paRestore:
        case paCleanup:
        case paVerify:
            Name = RemoveExt(QFileInfo(ATask).fileName());
            break;
        default:
            Name = Source;
            break;
        }
        TaskName = SvActionTaskName(SvAction, Name);
        Arguments = NewTaskArguments(SvAction, FPath, ATask, AOptions);
        // Read again first, so that the search for an existing task of this name sees the present
        // state.
        TaskSchedule->Refresh();
        TWinTaskFolder* F = Folder();
        const int Found = F ? F->IndexOfTask(TaskName) : -1;
        if (Found < 0) {
            // Starter and schedule tasks keep the derived name, so an invalid one ends the call.
            // For the others the user may change it, and the loop runs until the name is valid or
            // the prompt is cancelled.
            if (SvAction != paStarter && SvAction != paSchedule) {
                for (;;) {
                    if (!EditString(
                            std::nullopt, ActionText, TrS("Name of new scheduled task:"), TaskName))
                        return mrCancel;
                    if (IsValidTaskName(TaskName))
                        break;
                    ErrorDialog(InvalidTaskNameText(TaskName));
                }
            } else if (!IsValidTaskName(TaskName)) {
                ErrorDialog(InvalidTaskNameText(TaskName));
                return mrCancel;
            }
            try {
                // NewTask owns the object, so every early return below frees it.
                NewTask.reset(TaskSchedule->NewTask());
            } catch (const ETaskError& E) {
                ErrorDialog(TrS("Error creating new scheduled task!\r\n- ") + E.Message());
                return mrCancel;
            }
            Task = NewTask.get();
            if (AIndex == -2) {
                QByteArray Data;
                // Reads at most 16 MiB; any result other than 0 is an error code and ends the
                // import.
                const int Rc = platform::readRegularFile(ATask, 16 * 1024 * 1024, Data);
                if (Rc != 0) {
                    ErrorDialog(TrS("Error creating new scheduled task!\r\n- ") + ATask
                        + QStringLiteral(": ") + SystemErrorText(Rc));
                    return mrCancel;
                }
                QDomDocument Document;
                QString Error;
                // The file is parsed first, so a malformed one is reported with the parser's
                // message and does not reach the task.
                if (!ParseTaskXml(Data, Document, Error)) {
                    ErrorDialog(TrS("Error creating new scheduled task!\r\n- ") + Error);
                    return mrCancel;
                }
                Task->SetXmlText(Document.toString());
                // an imported task may carry further commands; only the one the wizard shows
                // and rewrites is kept
                const int Ours = Task->IndexOfNextExecAction(0);
                // Goes from the last action to the first, so a deletion does not shift the indices
                // still to be visited. With three actions and Ours = 1, actions 2 and 0 go and the
                // kept one ends up at index 0, which is then selected. Without a program action
                // Ours is negative, all are deleted and the selection becomes -1.
                for (int a = Task->ActionCount() - 1; a >= 0; --a)
                    if (a != Ours)
                        Task->DeleteAction(a);
                Task->SetSelectedAction(Task->ActionCount() > 0 ? 0 : -1);
                TrgIndex = Task->TriggerCount() > 0 ? 0 : -1;
            } else {
                Task->SetDescription(TrS("This task was created by Sorvane"));
                Task->SetAuthor(GetLoginName());
                Task->SetUserId(GetFullUserName());
                Task->SetLogonType(ltToken);
                Task->SetDate(QDateTimeToDateTime(QDateTime::currentDateTime()));
                TWinTaskAction* Action = Task->NewAction(taExec);
                // A path with a space is put in quotes, so that it stays one word in the command.
                Action->SetPath(
                    ProgramFile.contains(u' ') ? u'"' + ProgramFile + u'"' : ProgramFile);
                Action->SetWorkingDirectory(QString());
                Action->SetArguments(Arguments);
            }
        } else {
            // A name already in use turns creation into editing: NewTask stays empty, and the
            // registered definition is used with its first trigger.
            if (!ConfirmDialog(TryFormat(TrS("Task \"%s\" already exists - edit?"), {TaskName})))
                return mrCancel;
            if (!UseRegistered(Found, 0))
                return mrCancel;
            CreateNew = false;
        }
    }

    // From here on NewTask, not AIndex, tells the two cases apart, because a request for a new
    // task may have ended in editing an existing one. Task is set on every path that gets here.
    const bool IsNew = NewTask != nullptr;
    // A retry leaves the controls as the user filled them. A task just made has to be loaded even
    // then.
    if (!Retry || IsNew) {
        if (!LoadTask(*Task, TrgIndex, TaskName, AOptions))
            return mrCancel;
    } else if (TrgIndex >= 0) {
        // the previous attempt's controls stand; the trigger is written anew in its place
        Task->DeleteTrigger(TrgIndex);
        TrgIndex = -1;
    }

    // A new task has no index yet and reports 0 until its registration supplies the real one.
    ATaskNr = std::max(TaskIndex, 0);
    ATrgNr = ATrgIndex;
    rgCycleClick();  // the step page of the choice, also for a retry's controls
    if (exec() != QDialog::Accepted) {
        // loading may have touched the registered task's definition in memory: read it again
        if (!IsNew)
            TaskSchedule->Refresh();
        return mrCancel;
    }

    const QString Source = AIndex == -2 ? RemoveExt(QFileInfo(ATask).fileName()) : ATask;
    // GetUserTask finds tasks by this text. Editing without a task name in ATask must therefore
    // keep the stored one; otherwise it is built from the action and the name.
    const QString UserData =
        IsNew || !ATask.isEmpty() ? SvActionUserData(SvAction, Source) : Task->UserData();
    WriteTask(*Task);
    Task->SetUserData(UserData);
    ATrgNr = WriteTaskTrigger(*Task, TrgIndex, TaskName);

    TWinTaskFolder* F = Folder();
    if (!F) {
        ErrorDialog(TrS("Could not create or modify scheduled task!"));
        return mrCancel;
    }
    // Asked again because the scheduler may have stopped while the dialog was open. Nothing is
    // registered then, and the edits to a registered task are dropped by reading it again.
    if (!SchedulerRuns()) {
        if (!IsNew)
            TaskSchedule->Refresh();
        return mrCancel;
    }
    // the registration rebuilds every registered task: Task must not be used after it
    const int Index = F->RegisterTask(TaskName, Task, edUser->text(), edPwd->text());
    // A registration can succeed and still carry a warning, which is shown without changing the
    // result.
    if (Index >= 0) {
        ATaskNr = Index;
        if (!F->WarningMessage().isEmpty())
            InfoDialog(F->WarningMessage());
        return mrOk;
    }
    // Code and message are taken from the folder before the Refresh below, which reads the tasks
    // anew and so undoes the edits in memory.
    const TModalResult Result = RegisterFailureResult(F->ErrorCode());
    ErrorDialog(TrS("Could not create or modify scheduled task!") + QStringLiteral("\r\n")
        + RegistrationErrorText(ResultText(F->ErrorCode()), F->ErrorMessage()));
    if (!IsNew)
        TaskSchedule->Refresh();
    return Result;
}

// Removes one trigger from the definition in memory and registers the task again under the same
// name, which makes the removal last. AIndex counts from 1, ATrgIndex from 0. Returns mrOk when
// registered, mrRetry for the code range tested below and mrCancel otherwise.
TModalResult TTaskScheduleDialog::DeleteTrigger(int AIndex, int ATrgIndex)
{
    try {
        TWinTaskFolder* F = Folder();
        if (!F)
            return mrCancel;
        TWinRegisteredTask* Registered = F->GetTask(AIndex - 1);
        if (!Registered)
            return mrCancel;
        TWinTask* Task = Registered->Definition();
        const QString TaskName = Registered->TaskName();
        if (!Task->DeleteTrigger(ATrgIndex)) {
            ErrorDialog(TryFormat(TrS("Error deleting schedule %u"), {ATrgIndex + 1}));
            return mrCancel;
        }
        QString Password;
        // Only tasks with a logon type other than ltToken need a password to be registered again;
        // for the rest it stays empty.
        if (Task->LogonType() != ltToken
            && AskPassword(TaskName, TrS("To change this scheduled task requires a password!"),
                   false, Password)
                != mrOk)
            return mrCancel;
        const int Index = F->RegisterTask(TaskName, Task, Task->UserId(), Password);
        if (Index >= 0)
            return mrOk;
        const int Code = F->ErrorCode();
        TModalResult Result = mrCancel;
        // The low 16 bits are compared, so 0x8007052E counts as 1326 and lies in the range. These
        // codes return mrRetry, which lets the caller try once more.
        if ((Code & 0xFFFF) >= 1326 && (Code & 0xFFFF) <= 1332) {
            ErrorDialog(ResultText(Code) + QStringLiteral("\r\n")
                + TrS("Could not create or modify scheduled task!"));
            Result = mrRetry;
        } else {
            ErrorDialog(RegistrationErrorText(ResultText(Code), F->ErrorMessage()));
        }
        // The trigger is already gone from the definition in memory; reading the tasks again
        // brings it back, in step with what is stored.
        TaskSchedule->Refresh();
        return Result;
    } catch (const ETaskError& E) {
        ErrorDialog(E.Message());
        if (TaskSchedule)
            TaskSchedule->Refresh();
    }
    return mrCancel;
}
