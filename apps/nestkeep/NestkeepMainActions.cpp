// The main window's remaining actions: moving the mail folder (its questions in boxes), the
// backup log, and the scheduled task and desktop shortcut that run the profile's backup
// unattended.

#include "apps/nestkeep/MailMove.h"
#include "apps/nestkeep/NestkeepMain.h"
#include "common/BuConsts.h"
#include "common/ExtSysUtils.h"
#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "common/SvUtils.h"
#include "common/WinExecute.h"
#include "common/WinShell.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"
#include "schedule/DesktopIconDlg.h"
#include "schedule/TaskSchedDlg.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>

// Links four buttons of the main window to functions that get what they need from a context or
// from parameters. A handler fills these with the current fields and with callbacks for questions,
// messages and saving the job, so the functions need no access to TMainForm. Moving mail writes
// its result back to the window; showing the log changes no field. The task and the shortcut share
// one preparation: the destination must be set, its folder is created and the job is saved, in
// that order.
void TMainForm::bbMoveClick()
{
    if (FRunning || IsWaitingForProcess())
        return;
    TMoveContext context;
    context.TbApp = TbApp;
    // Passed by address, so the move works on the window's own list, and the path shown at the end
    // comes from that same list.
    context.List = &ProfileList;
    context.MailProfile = MailProfile;
    context.MailDir = MailDir;
    context.Documents = UserPath;
    context.ShowMessage = [this](const QString& Text) { ShowStartMessage(Text); };
    context.Confirm = [this](const QString& Text, bool DefaultYes) {
        return ConfirmDialogAt(DialogPos(), Text, DefaultYes ? mbYes : mbNo);
    };
    context.Inform = [this](const QString& Text) { InfoDialogAt(DialogPos(), Text); };
    // Continue is the only button: its index 0 counts as consent, a negative answer as refusal.
    context.AskCloseClient = [this](const QString& Text) {
        return Ask.SelectOption(windowTitle(), Text, {Tr("Continue")}, QString(), 0) >= 0;
    };
    context.BrowseFolder = Ask.BrowseFolder;
    if (!MoveMailData(context))
        return;
    // Reached only after a successful move; otherwise the window keeps its folder and is not
    // marked changed. Changed makes closeEvent save the job with the new folder.
    MailDir = context.MailDir;
    Changed = true;
    leMailDir->setText(ProfileList.GetPathName(MailProfile));
}

void TMainForm::bbShowLogClick()
{
    ShowBackupLog(BuTaskName, DialogPos(), [this](const QString& Text) { ShowStartMessage(Text); });
}

// What the task and shortcut actions need of the window.
TScheduleContext TMainForm::ScheduleContext()
{
    // Built anew for each click, so it carries the present fields. The callbacks capture the
    // window and must not outlive it.
    TScheduleContext context;
    context.DialogPos = DialogPos();
    context.JobName = BuTaskName;
    context.JobDir = JobDir;
    context.RealDir = RealDir;
    context.BackupCount = BackupCount;
    context.MailProfile = MailProfile;
    context.DisplayName = leProfile->text();
    context.Options = FormRunOptions();
    context.TaskSchedStatus = TaskSchedStatus;
    context.ShowStartMessage = [this](const QString& Text) { ShowStartMessage(Text); };
    context.WriteJob = [this] { return SaveJob(BuTaskName); };
    return context;
}

void TMainForm::bbWinTaskClick()
{
    if (FRunning || IsWaitingForProcess())
        return;
    // The dialog is made on the first click and kept for later ones. It gets the scheduler only if
    // opening it succeeded; ManageProfileTask asks IsAvailable before using it.
    if (!FWizard) {
        FWizard = std::make_unique<TTaskScheduleDialog>(this);
        if (TaskSchedStatus >= 0 && TaskScheduler)
            FWizard->InitTaskScheduler(TaskScheduler.get());
    }
    ManageProfileTask(*FWizard, ScheduleContext());
}

void TMainForm::bbBackupShortcutClick()
{
    if (FRunning || IsWaitingForProcess())
        return;
    CreateBackupShortcut(ScheduleContext(), gbMail->title());
}

// ---- The backup log, the task and the shortcut ----

namespace {

QString Join(const QString& Folder, const QString& Name)
{
    // Adds a slash only where one is missing: "C:/a" and "C:/a/" both give "C:/a/b" for the name
    // "b".
    return Folder.endsWith(QLatin1Char('/')) ? Folder + Name : Folder + QLatin1Char('/') + Name;
}

}  // namespace

void ShowBackupLog(const QString& JobName, const std::optional<QPoint>& DialogPos,
    const std::function<void(const QString&)>& ShowStartMessage)
{
    // A name that still starts with %dest% is no path that can be opened, so it is reported like a
    // missing file. isFile also turns down a folder of that name.
    const QString LogName = GetTaskLogName(JobName);
    if (LogName.startsWith(QStringLiteral("%dest%"), Qt::CaseInsensitive)
        || !QFileInfo(LogName).isFile()) {
        ShowStartMessage(Tr("Log file not found: ") + LogName);
        return;
    }
    TLogView Log {TitleWithVersion(0) + QStringLiteral(" - ") + Tr("Show log file"), LogName,
        QStringLiteral("Sorvane -"), DialogPos, stModal,
        {sbOpen, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage}, {}};
    LoadPrinterSettings(
        Join(SettingsFolder, QStringLiteral("Sorvex.ini")), QStringLiteral("Printer"), Log.Printer);
    ShowLogViewer(Log);
}

bool PrepareDestination(const TScheduleContext& C)
{
    if (C.RealDir.isEmpty()) {
        C.ShowStartMessage(
            Tr("Destination") + QStringLiteral(": ") + Tr("No directory specified!"));
        return false;
    }
    // Only this local copy is expanded; the context keeps its placeholders. mkpath also succeeds
    // when the folder already exists, so repeated calls do no harm.
    const QString Dest = ExpandPathPlaceholders(C.RealDir, QString(), C.BackupCount);
    if (!QDir().mkpath(Dest)) {
        C.ShowStartMessage(TryFormat(Tr("Could not create directory:\r\n\"%s\""), {Dest}));
        return false;
    }
    return true;
}

void ManageProfileTask(TTaskScheduleDialog& Wizard, const TScheduleContext& C)
{
    if (C.JobName.isEmpty())
        return;
    if (C.RealDir.isEmpty()) {
        C.ShowStartMessage(
            Tr("Destination") + QStringLiteral(": ") + Tr("No directory specified!"));
        return;
    }
    if (!Wizard.IsAvailable()) {
        C.ShowStartMessage(TaskSchedulerErrorText(C.TaskSchedStatus));
        return;
    }
    // The folder and the job are written before the user chooses, so they stay even if the next
    // box is cancelled. A missing WriteJob counts as failure, since calling an empty std::function
    // would throw.
    if (!PrepareDestination(C) || !C.WriteJob || !C.WriteJob())
        return;
    int Index = Wizard.GetUserTask(paNestkeep, C.MailProfile);
    if (Index > 0) {
        const int Answer = SelectOption(Tr("Scheduled task for mail profile: ") + C.MailProfile,
            Wizard.GetStatus(Index), mtConfirmation, TFontStyles(),
            {Tr("Run"), Tr("Edit"), Tr("Remove")});
        if (Answer < 0)
            return;
        // The low byte holds the button in the order listed above: 0 runs, 2 removes, and 1 leaves
        // the switch to edit the task below.
        switch (Answer & 0xFF) {
        case 0:
            Wizard.RunTask(Index);
            return;
        case 2:
            Wizard.DeleteTask(Index);
            return;
        default:
            break;
        }
    } else {
        // Anything not above 0 becomes -1, the one value passed to Execute when no task was found.
        Index = -1;
    }
    const QString Arguments = ProfileTaskArguments(C.MailProfile, C.Options);
    TModalResult Result;
    // False for the first display only; each further pass tells the dialog that it is a repeat.
    bool Retry = false;
    do {
        Result = Wizard.Execute(Index, paNestkeep, QString(), C.MailProfile, Arguments, Retry);
        Retry = true;
    } while (Result == mrRetry);
}

bool CreateBackupShortcut(const TScheduleContext& C, const QString& Caption)
{
    if (C.JobName.isEmpty())
        return false;
    if (C.RealDir.isEmpty()) {
        C.ShowStartMessage(
            Tr("Destination") + QStringLiteral(": ") + Tr("No directory specified!"));
        return false;
    }
    // The dialog works on these local texts. Edited options go into the shortcut's arguments,
    // while the context keeps its own.
    QString Name = ShortcutProposal(C.JobName);
    QString Description = ShortcutDescription(C.DisplayName);
    QString Options = C.Options;
    // The dialog reads its task as a list of words: a name with a blank is one task.
    if (!ShowDesktopIconDialog(Caption, ProfileArgument(C.DisplayName), Name, Description, Options))
        return false;
    TDesktopShortcutHooks Hooks;
    // Name is captured by reference, so the question shows the name as edited in the dialog.
    // Without an existing shortcut the answer is yes and nothing is asked.
    Hooks.Confirm = [&Name](const QString&, bool Exists) {
        return !Exists
            || ConfirmDialogAt(
                std::nullopt, TryFormat(Tr("Replace existing desktop shortcut \"%s\"?"), {Name}));
    };
    // The folder and the job are prepared through this hook, not before the dialog, so cancelling
    // the dialog writes neither.
    Hooks.Prepare = [&C] { return PrepareDestination(C) && C.WriteJob && C.WriteJob(); };
    Hooks.ShowError = C.ShowStartMessage;
    return CreateDesktopShortcut(
        {Name, ProgramFile, QString(), 0, ProfileTaskArguments(C.MailProfile, Options), C.JobDir,
            Description, false},
        Hooks);
}
