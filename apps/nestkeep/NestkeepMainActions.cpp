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

namespace {

// What the task and shortcut actions need of the window.
TScheduleContext ScheduleContextOf(TMainForm& Form)
{
    TScheduleContext context;
    context.DialogPos = Form.DialogPos();
    context.JobName = Form.BuTaskName;
    context.JobDir = Form.JobDir;
    context.RealDir = Form.RealDir;
    context.BackupCount = Form.BackupCount;
    context.MailProfile = Form.MailProfile;
    context.DisplayName = Form.leProfile->text();
    context.Options = Form.FormRunOptions();
    context.TaskSchedStatus = Form.TaskSchedStatus;
    context.ShowStartMessage = [&Form](const QString& Text) { Form.ShowStartMessage(Text); };
    context.WriteJob = [&Form] { return Form.SaveJob(Form.BuTaskName); };
    return context;
}

}  // namespace

void TMainForm::bbWinTaskClick()
{
    if (FRunning || IsWaitingForProcess())
        return;
    if (!FWizard) {
        FWizard = std::make_unique<TTaskScheduleDialog>(this);
        if (TaskSchedStatus >= 0 && TaskScheduler)
            FWizard->InitTaskScheduler(TaskScheduler.get());
    }
    ManageProfileTask(*FWizard, ScheduleContextOf(*this));
}

void TMainForm::bbBackupShortcutClick()
{
    if (FRunning || IsWaitingForProcess())
        return;
    CreateBackupShortcut(ScheduleContextOf(*this), gbMail->title());
}
