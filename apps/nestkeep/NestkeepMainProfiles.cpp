// The main window's use of the mail client's profiles: choosing the
// current profile, the client's running state, the rewrite of its profile list and the
// record file of a backup destination.

#include "apps/nestkeep/NestkeepMain.h"
#include "apps/nestkeep/SelectProfileDlg.h"
#include "common/ExtSysUtils.h"
#include "common/JobFiles.h"
#include "common/WinExecute.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"

#include <QLineEdit>

bool TMainForm::PickProfile(QString& Name)
{
    return ChooseProfile(ProfileList, Name, DialogPos(), RefusedProfileLines(ProfilesInfo));
}

bool TMainForm::SelectCurrentProfile()
{
    if (!ReadProfileList()) {
        ShowStartMessage(NoProfilesText());
        return false;
    }
    if (!ProfileListed(MailProfile)) {
        ShowStartMessage(FindRefusedProfile(ProfilesInfo, MailProfile)
                ? ProfileNotFoundText(ProfilesInfo, MailProfile)
                : TryFormat(Tr("Profile \"%s\" not found!"), {leProfile->text()}));
        return false;
    }
    MailDir = ProfileFolder(MailProfile);
    leMailDir->setText(ProfileList.GetPathName(MailProfile));
    return true;
}

void TMainForm::UpdateProfileFields()
{
    BuTaskName = BackupJobName(JobDir, MailProfile);
    ReTaskName = RestoreJobName(BuTaskName);
    MailDir = ProfileFolder(MailProfile);
    leMailDir->setText(ProfileList.GetPathName(MailProfile));
    leProfile->setText(ProfileList.GetProfileName(MailProfile));
}

void TMainForm::bbProfileClick()
{
    if (FRunning || IsWaitingForProcess())
        return;
    // The settings changed so far belong to the profile shown until now.
    if (Changed && FReady && !BuTaskName.isEmpty() && !SaveJob(BuTaskName))
        return;
    if (!ReadProfileList()) {
        ShowStartMessage(NoProfilesText());
        close();
        return;
    }
    QString name = MailProfile;
    if (!PickProfile(name))
        return;
    MailProfile = name;
    UpdateProfileFields();
    ReadJobIntoForm(BuTaskName);
}

bool TMainForm::ClientRunning() const
{
    return MailClientRunning(ProfileList);
}

bool TMainForm::PointClientAtMailDir()
{
    const QString message = WriteProfilesIni(TbApp, ProfileList, MailProfile, MailDir);
    leMailDir->setText(ProfileList.GetPathName(MailProfile));
    if (message.isEmpty())
        return true;
    ShowStartMessage(message);
    return false;
}

void TMainForm::RecordProfileFolder(const QString& Dest)
{
    // The backup goes on without the record.
    const QString message = WriteProfileInfo(Dest, MailProfile, MailDir);
    if (!message.isEmpty())
        ErrorDialog(message);
}
