// The main window's remaining actions: moving the mail folder, the backup log, and the
// scheduled task and desktop shortcut that run the profile's backup unattended.

#include "apps/nestkeep/NestkeepMain.h"

#include "apps/nestkeep/MailMove.h"
#include "common/WinExecute.h"
#include "platform/Translation.h"
#include "schedule/TaskSchedDlg.h"

#include <QGroupBox>
#include <QLineEdit>

void TMainForm::bbMoveClick()
{
    if (FRunning || IsWaitingForProcess())
        return;
    TMoveContext context;
    context.Parent = this;
    context.DialogPos = DialogPos();
    context.TbApp = TbApp;
    context.List = &ProfileList;
    context.MailProfile = MailProfile;
    context.MailDir = MailDir;
    context.Documents = UserPath;
    context.ShowStartMessage = [this](const QString& Text) { ShowStartMessage(Text); };
    context.AskCloseClient = [this](const QString& Text) {
        return Ask.SelectOption(windowTitle(), Text, {Tr("Continue")}, QString(), 0) >= 0;
    };
    context.BrowseFolder = Ask.BrowseFolder;
    if (!MoveMailData(context))
        return;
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
