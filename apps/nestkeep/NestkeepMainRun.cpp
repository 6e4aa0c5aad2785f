// Nestkeep's runs of the main program: the backup job, the backup run (by the button and
// unattended), the after-run actions and the restore of a profile.

#include "apps/nestkeep/NestkeepMain.h"

#include "common/AfterRunAction.h"
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/IniFileUtils.h"
#include "common/JobFiles.h"
#include "common/PathUtils.h"
#include "common/SvUtils.h"
#include "common/WinExecute.h"
#include "dialogs/CheckBoxes.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "schedule/BuMailDlg.h"
#include "platform/PowerActions.h"
#include "platform/Translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cerrno>
#include <cstdio>

namespace {

// How long a message of an unattended run stays on screen: nobody may be there to close it,
// and the after-run action waits for it.
constexpr int UnattendedMessageSeconds = 30;

// Clears the running state however the run ends.
class TRunGuard {
public:
    explicit TRunGuard(std::function<void(bool)> Set) : FSet(std::move(Set)) { FSet(true); }
    ~TRunGuard() { FSet(false); }
    TRunGuard(const TRunGuard&) = delete;
    TRunGuard& operator=(const TRunGuard&) = delete;

private:
    std::function<void(bool)> FSet;
};

}  // namespace

// ---- Messages ----

void TMainForm::ShowStartMessage(const QString& Text)
{
    if (isVisible()) {
        ErrorDialogAt(DialogPos(), Text);
        return;
    }
    const QString text = ProgVersName + QLatin1Char('\n') + Text;
    if (Force) {
        ExecuteMsgDialog(std::nullopt, text, UnattendedMessageSeconds, mdtError, mbOK, dmPrimary);
        return;
    }
    ErrorDialog(text);
}

// ---- The backup job ----

namespace {

TJobMailSection MailSectionOf(TMailData& Data)
{
    TJobMailSection mail;
    mail.Write = [&Data](TMemIniFile& Ini, const QString& Section) {
        Ini.EraseSection(Section);
        WriteMailData(Ini, Section, Data);
    };
    mail.Read = [&Data](const TMemIniFile& Ini, const QString& Section) {
        ReadMailData(Ini, Section, Data);
        return !Data.SMTP.isEmpty() && !Data.Recipients.isEmpty();
    };
    return mail;
}

}  // namespace

TBackupJob TMainForm::JobFromForm() const
{
    TBackupJob job;
    job.Destination = DestDir;
    job.TaskNote = TaskNote;
    job.DriveId = DriveId;
    job.MailMode = MailMode;
    job.NoCompression = cbNoComp->isChecked();
    job.Encrypt = gbEncrypt->isChecked();
    job.CryptMode = CryptMode;
    job.FixPassword = cbFixPwd->isChecked();
    job.CryptPwd = CryptPwd;
    job.LogIndex = LogIndex();
    job.SyncMode = SyncMode;
    job.UseRecycler = cbSyncRecycle->isChecked();
    job.Calendar = cbCalendar->isChecked();
    job.MailDir = MailDir;
    job.ExcludedFiles = ExcludedFiles;
    job.ExcludedTypes = ExcludedTypes;
    job.ExcludedDirs = ExcludedDirs;
    job.LogDir = LogDir;
    job.BackupCount = BackupCount;
    job.BuDir = BuDir;
    job.LogMode = LogMode;
    return job;
}

void TMainForm::FormFromJob(const TBackupJob& Job)
{
    FLoading = true;
    TaskNote = Job.TaskNote;
    DriveId = Job.DriveId;
    BackupCount = Job.BackupCount;
    cbNoComp->setChecked(Job.NoCompression);
    cbMail->setChecked(MailMode != mmNone);
    CryptMode = Job.CryptMode;
    gbEncrypt->setChecked(Job.Encrypt);
    cbFixPwd->setChecked(Job.Encrypt && Job.FixPassword);
    cbFixPwd->setEnabled(Job.Encrypt);
    SetCryptPwd(Job.CryptPwd);
    SetLogIndex(Job.LogIndex);
    SyncMode = Job.SyncMode != 0 ? 1 : 0;
    cbSync->setChecked(SyncMode == 1);
    cbSyncRecycle->setEnabled(SyncMode == 1);
    cbSyncRecycle->setChecked(SyncMode == 1 && Job.UseRecycler);
    btnCryptPassword->setEnabled(cbFixPwd->isChecked());
    FLoading = false;
}

bool TMainForm::WriteBackupJob(const QString& JobName, bool Unattended)
{
    TBackupJob job = JobFromForm();
    QString error, reason;
    if (!::WriteBackupJob(JobName, job, Unattended, MailSectionOf(*MailData), error, reason)) {
        ShowStartMessage(reason.isEmpty() ? error : error + QStringLiteral("\r\n") + reason);
        return false;
    }
    TaskNote = job.TaskNote;
    // Only now: a failed save stays marked, so that quitting tries it again.
    Changed = false;
    return true;
}

bool TMainForm::ReadBackupJob(const QString& JobName)
{
    TBackupJob job = JobFromForm();
    TMailData mail = *MailData;
    if (!::ReadBackupJob(JobName, job, MailSectionOf(mail)))
        return false;
    *MailData = mail;
    MailMode = job.MailMode;
    FormFromJob(job);
    Changed = false;
    return true;
}

bool TMainForm::WriteRestoreJob(const QString& Source, const QString& Target, bool Clear,
                                int Format)
{
    TRestoreJob job;
    job.Source = Source;
    job.DestDir = Target;
    job.ClearDest = Clear;
    job.UnCompress = Format;
    job.LogIndex = LogIndex();
    job.LogDir = LogDir;
    job.DriveId = DriveId;
    QString error, reason;
    if (::WriteRestoreJob(ReTaskName, job, error, reason))
        return true;
    ErrorDialog(reason.isEmpty() ? error : error + QStringLiteral("\r\n") + reason);
    return false;
}

// ---- The backup run ----

QString TMainForm::BuildRunOptions(bool Unattended) const
{
    if (Unattended)
        return ::BuildRunOptions(StatusPrompt, WaitDelay, false);
    return ::BuildRunOptions(cbxStatus->currentIndex(), reWait->value(),
                             cbStatusOnTop->isChecked());
}

QString TMainForm::ExpandedDestination(bool Unattended) const
{
    const QString base = ResolveVolumePath(Unattended && !BuDir.isEmpty() ? BuDir : DestDir,
                                           false);
    return ExpandDatePlaceholders(base, BackupCount);
}

int TMainForm::RunBackupProgram(const QString& CommandLine)
{
    try {
        TProcessHandle process = StartProcess(CommandLine, QString());
        const int result = WaitForProcess(process, 0, false);
        const QString message = RunResultMessage(result);
        if (!message.isEmpty())
            ShowStartMessage(message);
        return result;
    } catch (const EProcessError& e) {
        ShowStartMessage(TryFormat(Tr("Error on starting Sorvane: %s"), {e.Message()}));
        return e.Code() != 0 ? e.Code() : ENOENT;
    }
}

int TMainForm::RunProfileBackup(const QString& JobName, bool Unattended)
{
    const QString dest = ExpandedDestination(Unattended);
    if (dest.isEmpty()) {
        ShowStartMessage(Tr("Destination") + QStringLiteral(": ") + Tr("No directory specified!"));
        return -1;
    }
    // A volume that is not mounted, or a relative path, would be made below whatever folder
    // the program happens to run in.
    if (!HasFullPath(dest)) {
        ShowStartMessage(Tr("Destination") + QStringLiteral(": ") + TaskResultText(2)
                         + QStringLiteral("\r\n") + dest);
        return -1;
    }
    if (!QDir().mkpath(dest)) {
        ShowStartMessage(TryFormat(Tr("Could not create directory:\r\n\"%s\""), {dest}));
        return -1;
    }
    if (!WriteBackupJob(JobName, Unattended))
        return -1;
    WriteProfileInfo(dest);
    const TRunGuard running([this](bool On) { SetRunning(On); });
    return RunBackupProgram(BackupCommandLine(SvPath, JobName, BuildRunOptions(Unattended)));
}

void TMainForm::bbBackupClick()
{
    if (FRunning || IsWaitingForProcess())
        return;
    RunProfileBackup(BuTaskName, false);
}

// ---- The unattended run ----

bool TMainForm::CheckForce()
{
    if (!Force)
        return false;
    ExitCode = 1;
    if (CheckStartConditions()) {
        if (!ProfileListed(MailProfile)) {
            ShowStartMessage(TryFormat(Tr("Profile \"%s\" not found!"), {MailProfile}));
            return true;
        }
        MailDir = ProfileFolder(MailProfile);
        BuTaskName = BackupJobName(JobDir, MailProfile);
        ReTaskName = RestoreJobName(BuTaskName);
        ReadBackupJob(BuTaskName);
        if (FLockScreen) {
            QString why;
            if (!platform::powerActions().request(platform::PowerAction::LockScreen, why))
                std::fprintf(stderr, "%s\n", qUtf8Printable(why));
        }
        const int result = RunProfileBackup(BuTaskName, true);
        ExitCode = result < 0 ? 1 : RunExitCode(result);
    }
    // Whatever the backup's result: the computer was asked to end its day after the run.
    if (LogOffMode != dmNone)
        ShutDownSystem();
    else if (SuspendMode != smNone)
        SuspendSystem();
    return true;
}

void TMainForm::ShutDownSystem()
{
    RunAfterRunAction(LogOffMode, smNone, this);
}

void TMainForm::SuspendSystem()
{
    RunAfterRunAction(dmNone, SuspendMode, this);
}

// ---- Restore ----

bool TMainForm::SelectRestoreSource(QString& Folder, const QString& Start)
{
    QString dir = NearestExistingDir(Start, CutUnresolvedPath(RealDir));
    for (;;) {
        if (!Ask.BrowseFolder(Tr("Select directory from which to restore files"), UserPath, dir))
            return false;
        if (DetectBackupFormat(dir) >= 0) {
            Folder = dir;
            return true;
        }
        ShowStartMessage(TryFormat(Tr("No Thunderbird data found in \"%s\"!"), {dir}));
    }
}

void TMainForm::bbRestoreClick()
{
    if (FRunning || IsWaitingForProcess())
        return;
    if (!SelectCurrentProfile())
        return;
    QString target = MailDir;
    const QString dest = ExpandedDestination(false);
    const QString record = JoinPath(dest, QStringLiteral("bu-profiles.ini"));
    QString source;
    bool manual = false;
    if (QFileInfo(record).isFile()) {
        const QString recorded = ReadProfileInfo(record, MailProfile);
        if (recorded != MailDir
            && !ConfirmDialogAt(DialogPos(),
                                TryFormat(Tr("Thunderbird configuration was changed since last "
                                             "backup!\r\nRestore data of profile \"%s\" anyway?"),
                                          {leProfile->text()}))) {
            return;
        }
        // The backup lies where the profile was when it was made.
        source = ProfileBackupPlace(dest, DriveId, recorded.isEmpty() ? MailDir : recorded);
        if (!QFileInfo(source).isDir()) {
            if (!ConfirmDialogAt(DialogPos(),
                                 TryFormat(Tr("Could not find backup directory \"%s\"!\r\n"
                                              "Restore from another directory?"),
                                           {source})))
                return;
            manual = true;
        } else if (DetectBackupFormat(source) < 0) {
            ShowStartMessage(TryFormat(Tr("No Thunderbird data found in \"%s\"!"), {source}));
            manual = true;
        }
    } else {
        if (!ConfirmDialogAt(DialogPos(), Tr("Could not find backup information for selected "
                                             "profile!\r\nSelect backup directory manually?")))
            return;
        manual = true;
    }
    if (manual && !SelectRestoreSource(source, source.isEmpty() ? record : source))
        return;
    const int format = DetectBackupFormat(source);
    if (!QDir().mkpath(target)) {
        ShowStartMessage(TryFormat(Tr("Could not create directory:\r\n\"%s\""), {target}));
        return;
    }
    const QString title = Tr("Restore mail data from: ") + dest;
    const QStringList buttons = {Tr("Other directory"), Tr("Continue")};
    int answer = Ask.SelectOption(
        title,
        TryFormat(Tr("Restoring mail data to \"%s\" will overwrite all existing mails of profile "
                     "\"%s\"!"),
                  {target, leProfile->text()}),
        buttons, Tr("Clear mail profile completely prior to restoring"), 1 | SelectOptionFlag);
    if (answer < 0)
        return;
    bool clear = (answer & SelectOptionFlag) != 0;
    bool otherDir = false;
    if ((answer & 0xFF) == 0) {
        QString dir = target;
        for (;;) {
            if (!Ask.BrowseFolder(Tr("Select directory to which to restore files"), UserPath, dir))
                return;
            if (IsDirEmpty(dir)) {
                clear = false;
                break;
            }
            answer = Ask.SelectOption(
                title, TryFormat(Tr("The selected directory \"%s\" is not empty!"), {dir}),
                buttons, Tr("Clear directory completely prior to restoring?"),
                0 | SelectOptionFlag);
            if (answer < 0)
                return;
            if ((answer & 0xFF) == 1) {
                clear = (answer & SelectOptionFlag) != 0;
                break;
            }
        }
        target = dir;
        otherDir = true;
    }
    // Restoring into the backup would overwrite what is being read; clearing a folder that
    // holds it, the home folder or every profile would lose far more than the profile.
    const QString refusal = clear ? ClearTargetRefusal(target, source, TbApp)
                                  : RestoreTargetRefusal(target, source);
    if (!refusal.isEmpty()) {
        ShowStartMessage(TryFormat(Tr("Cannot restore to \"%s\":\r\n%s"), {target, refusal}));
        return;
    }
    if (!WriteRestoreJob(source, target, clear, format))
        return;
    if (ClientRunning()) {
        const int close = Ask.SelectOption(
            windowTitle(),
            Tr("Please close the running Thunderbird application\r\nand then click \"Continue\" ")
                + Tr("to start the restore!"),
            {Tr("Continue")}, QString(), 0);
        if (close < 0)
            return;
        if (ClientRunning()) {
            ShowStartMessage(Tr("Thunderbird is still running - ") + Tr("restore aborted!"));
            return;
        }
    }
    int result = 0;
    {
        const TRunGuard running([this](bool On) { SetRunning(On); });
        result = RunBackupProgram(RestoreCommandLine(SvPath, ReTaskName));
    }
    // Only a restore the main program reported as complete may become the client's profile:
    // a failed or stopped one would open as an empty or partial profile.
    if (otherDir && result == 0) {
        MailDir = target;
        Changed = true;
        WriteProfilesIni();
    }
}
