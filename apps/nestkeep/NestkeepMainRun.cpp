// Nestkeep's runs of the main program: the backup job, the backup run (by the button and
// unattended), the after-run actions and the restore of a profile.

#include "apps/nestkeep/NestkeepMain.h"

#include "apps/nestkeep/MailMove.h"

#include "common/AfterRunAction.h"
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/JobFiles.h"
#include "common/MessageService.h"
#include "common/PathUtils.h"
#include "common/SvUtils.h"
#include "common/WinExecute.h"
#include "dialogs/CheckBoxes.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "schedule/BuMailDlg.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/PowerActions.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace {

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
    if (Force) {
        ShowUnattendedMessage(Text);
        return;
    }
    ErrorDialog(ProgVersName + QLatin1Char('\n') + Text);
}

// ---- The backup job ----

TBackupJob TMainForm::JobFromForm() const
{
    TBackupJob job = JobFromSettings(*this);
    job.NoCompression = cbNoComp->isChecked();
    job.Encrypt = gbEncrypt->isChecked();
    job.FixPassword = cbFixPwd->isChecked();
    job.LogIndex = LogIndex();
    job.UseRecycler = cbSyncRecycle->isChecked();
    job.Calendar = cbCalendar->isChecked();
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
    return WriteBackupJob(JobName, job, Unattended);
}

bool TMainForm::WriteBackupJob(const QString& JobName, TBackupJob& job, bool Unattended)
{
    const QString error = SaveBackupJob(JobName, job, Unattended);
    if (error.isEmpty())
        return true;
    ShowStartMessage(error);
    return false;
}

void TMainForm::ReportJobDamage(const QString& JobName)
{
    // What is read stays in use; the user learns that the rest of the job is not, and a
    // save writes a new job beside the kept one.
    const QString text = KeepDamagedJob(JobName);
    if (text.isEmpty())
        return;
    if (Force)
        ReportUnattended(text);
    else
        ShowStartMessage(text);
}

bool TMainForm::ReadBackupJob(const QString& JobName)
{
    ReportJobDamage(JobName);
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
    return WriteRestoreJob(job);
}

bool TMainForm::WriteRestoreJob(const TRestoreJob& Job)
{
    QString error, reason;
    if (::WriteRestoreJob(ReTaskName, Job, error, reason))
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

int RunMainProgram(const QString& CommandLine, const std::function<void(const QString&)>& ShowMessage,
                   bool Restore)
{
    try {
        TProcessHandle process = StartProcess(CommandLine, QString());
        const int result = WaitForProcess(process, 0, false);
        const QString message = RunResultMessage(result, Restore);
        if (!message.isEmpty())
            ShowMessage(message);
        return result;
    } catch (const EProcessError& e) {
        ShowMessage(TryFormat(Tr("Error on starting Sorvane: %s"), {e.Message()}));
        return e.Code() != 0 ? e.Code() : ENOENT;
    }
}

int TMainForm::RunBackupProgram(const QString& CommandLine)
{
    return RunMainProgram(CommandLine, [this](const QString& Text) { ShowStartMessage(Text); });
}

int RunProfileBackup(TBackupRun& Run, const TBackupHooks& Hooks)
{
    const QString& dest = Run.Destination;
    if (dest.isEmpty()) {
        Hooks.ShowMessage(Tr("Destination") + QStringLiteral(": ") + Tr("No directory specified!"));
        return -1;
    }
    // A volume that is not mounted, or a relative path, would be made below whatever folder
    // the program happens to run in.
    if (!HasFullPath(dest)) {
        Hooks.ShowMessage(Tr("Destination") + QStringLiteral(": ") + TaskResultText(2) + QStringLiteral("\r\n")
                          + dest);
        return -1;
    }
    if (!QDir().mkpath(dest)) {
        Hooks.ShowMessage(TryFormat(Tr("Could not create directory:\r\n\"%s\""), {dest}));
        return -1;
    }
    // Files the client holds open change while they are read; its write-ahead logs keep
    // what its databases have not taken in yet.
    if (Run.ClientUsing) {
        const QString warning =
            TryFormat(Tr("Thunderbird is running with profile \"%s\": files it keeps open may be "
                         "backed up incomplete."),
                      {Run.DisplayName});
        if (Run.Unattended)
            Hooks.Log(warning);
        else if (!Hooks.Confirm(warning + QStringLiteral("\r\n") + Tr("Start the backup anyway?")))
            return -1;
    }
    if (!Hooks.WriteJob(Run.Job))
        return -1;
    Hooks.WriteProfileInfo(dest);
    return Hooks.StartSorvex(BackupCommandLine(Run.SvPath, Run.JobName, Run.Options));
}

TBackupHooks TMainForm::BackupHooks(bool Unattended)
{
    TBackupHooks hooks;
    hooks.Confirm = [this](const QString& Text) { return ConfirmDialogAt(DialogPos(), Text, mbNo); };
    hooks.ShowMessage = [this](const QString& Text) { ShowStartMessage(Text); };
    hooks.Log = [this](const QString& Text) { ReportUnattended(Text); };
    hooks.WriteJob = [this, Unattended](TBackupJob& Job) { return WriteBackupJob(BuTaskName, Job, Unattended); };
    hooks.WriteProfileInfo = [this](const QString& Dest) { WriteProfileInfo(Dest); };
    hooks.StartSorvex = [this](const QString& CommandLine) {
        const TRunGuard running([this](bool On) { SetRunning(On); });
        return RunBackupProgram(CommandLine);
    };
    return hooks;
}

int TMainForm::RunProfileBackup(const QString& JobName, bool Unattended)
{
    TBackupRun run;
    run.Job = JobFromForm();
    run.JobName = JobName;
    run.SvPath = SvPath;
    run.DisplayName = ProfileList.GetProfileName(MailProfile);
    run.Destination = ExpandedDestination(Unattended);
    run.Options = BuildRunOptions(Unattended);
    run.Unattended = Unattended;
    run.ClientUsing = MailClientUsing(MailDir);
    TBackupHooks hooks = BackupHooks(Unattended);
    hooks.WriteJob = [this, &JobName, Unattended](TBackupJob& Job) { return WriteBackupJob(JobName, Job, Unattended); };
    return ::RunProfileBackup(run, hooks);
}

void TMainForm::bbBackupClick()
{
    if (FRunning || IsWaitingForProcess())
        return;
    RunProfileBackup(BuTaskName, false);
}

// ---- The unattended run ----

int RunNestkeepUnattended(TNestkeepSetup& Setup)
{
    TNestkeepSetup& s = Setup;
    int exitCode = 1;
    // The mail data come first: a move or restore cut short is mended whatever the settings.
    for (const QString& text : s.RecoverInterruptedWork())
        s.ReportUnattended(text);
    if (!s.SettingsProblem.isEmpty()) {
        // The destination and the lists would be defaults nobody chose.
        s.ShowUnattendedMessage(s.SettingsProblem);
        return exitCode;
    }
    if (const QString failure = s.StartConditionFailure(); !failure.isEmpty()) {
        s.ShowUnattendedMessage(failure);
    } else if (!s.ProfileListed(s.MailProfile)) {
        s.ShowUnattendedMessage(ProfileNotFoundText(s.ProfilesInfo, s.MailProfile));
        // Nothing was done: no reason to end the computer's day.
        return exitCode;
    } else {
        s.MailDir = s.ProfileFolder(s.MailProfile);
        s.BuTaskName = BackupJobName(s.JobDir, s.MailProfile);
        s.ReTaskName = RestoreJobName(s.BuTaskName);
        // The job's own options are the run's: read from its file into the record.
        TBackupRun run;
        run.Job = JobFromSettings(s);
        // A job rebuilt from the settings would lose its mail settings and its password: it
        // is kept as it is, and nothing runs on a guess.
        if (const QString damage = KeepDamagedJob(s.BuTaskName); !damage.isEmpty()) {
            s.ShowUnattendedMessage(damage);
            return exitCode;
        }
        TMailData mail = *s.MailData;
        if (::ReadBackupJob(s.BuTaskName, run.Job, MailSectionOf(mail))) {
            *s.MailData = mail;
            s.BackupCount = run.Job.BackupCount;
        }
        if (s.FLockScreen) {
            QString why;
            if (!platform::powerActions().request(platform::PowerAction::LockScreen, why))
                std::fprintf(stderr, "%s\n", qUtf8Printable(why));
        }
        run.JobName = s.BuTaskName;
        run.SvPath = s.SvPath;
        run.DisplayName = s.ProfileList.GetProfileName(s.MailProfile);
        run.Destination = s.ExpandedDestination(true);
        run.Options = BuildRunOptions(s.StatusPrompt, s.WaitDelay, false);
        run.Unattended = true;
        run.ClientUsing = MailClientUsing(s.MailDir);
        const auto show = [&s](const QString& Text) { s.ShowUnattendedMessage(Text); };
        TBackupHooks hooks;
        // Nobody is asked: the run notes what it would have asked and goes on.
        hooks.Confirm = [](const QString&) { return true; };
        hooks.ShowMessage = show;
        hooks.Log = [&s](const QString& Text) { s.ReportUnattended(Text); };
        hooks.WriteJob = [&s, &show](TBackupJob& Job) {
            const QString error = s.SaveBackupJob(s.BuTaskName, Job, true);
            if (!error.isEmpty())
                show(error);
            return error.isEmpty();
        };
        // The backup goes on without the record; the message box closes by itself.
        hooks.WriteProfileInfo = [&s, &show](const QString& Dest) {
            const QString message = ::WriteProfileInfo(Dest, s.MailProfile, s.MailDir);
            if (!message.isEmpty())
                show(message);
        };
        hooks.StartSorvex = [&show](const QString& CommandLine) { return RunMainProgram(CommandLine, show); };
        const int result = RunProfileBackup(run, hooks);
        exitCode = result < 0 ? 1 : RunExitCode(result);
    }
    // Whatever the backup's result: the computer was asked to end its day after the run.
    if (s.LogOffMode != dmNone)
        RunAfterRunAction(s.LogOffMode, smNone, nullptr);
    else if (s.SuspendMode != smNone)
        RunAfterRunAction(dmNone, s.SuspendMode, nullptr);
    return exitCode;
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

bool RunProfileRestore(TRestoreRun& Run, const TRestoreHooks& Hooks)
{
    const QString target = Run.Job.DestDir;
    auto reach = [&Hooks](TRestoreStep Step) {
        if (Hooks.Reached)
            Hooks.Reached(Step);
    };
    // Recorded before the stage is made, so that the next start finds what a restore cut
    // short left; gone with the run however it ends, before the lock is let go.
    std::optional<TWorkLock> lock;
    struct TRecord {
        QString Name;
        ~TRecord()
        {
            if (!Name.isEmpty())
                platform::removeFile(Name);
        }
    } record;
    if (!Run.RecordFolder.isEmpty()) {
        lock.emplace(Run.RecordFolder);
        if (!lock->Held()) {
            Hooks.ShowMessage(WorkLockedText());
            return false;
        }
        const QString name = RestoreRecordName(Run.RecordFolder);
        QJsonObject object;
        object.insert(QStringLiteral("Target"), QFileInfo(target).canonicalFilePath());
        if (platform::writeFileAtomically(name, QJsonDocument(object).toJson()) == 0)
            record.Name = name;
    }
    // The target keeps its data until the main program reported the restore complete.
    TRestoreStage stage;
    QString failed;
    const int staged = PrepareRestoreStage(target, Run.Job.ClearDest, stage, failed);
    if (staged != 0) {
        Hooks.ShowMessage(RestoreStageFailureText(target, staged, failed, Run.Job.ClearDest));
        return false;
    }
    reach(rsStaged);
    TRestoreJob job = Run.Job;
    job.DestDir = stage.Stage;
    if (!Hooks.WriteJob(job)) {
        DiscardRestoreStage(stage);
        return false;
    }
    // A failed or stopped restore would open as an empty or partial profile: it goes, and
    // the target stays as it was.
    if (Hooks.StartSorvex(RestoreCommandLine(Run.SvPath, Run.JobName)) != 0) {
        DiscardRestoreStage(stage);
        return false;
    }
    // A main program that reports success but wrote no profile would leave the client an
    // empty one: the restored folder must hold what a backup of a profile holds.
    if (!QFileInfo(JoinPath(stage.Stage, QStringLiteral("prefs.js"))).isFile()) {
        DiscardRestoreStage(stage);
        Hooks.ShowMessage(TryFormat(Tr("Nothing usable was restored to \"%s\": the restored data hold no "
                                       "Thunderbird profile (no \"prefs.js\").\r\nThe mail data there "
                                       "were left as they were."),
                                    {target}));
        return false;
    }
    reach(rsRestored);
    const int swapped = CommitRestoreStage(stage, [&] { reach(rsSetAside); });
    if (swapped != 0) {
        Hooks.ShowMessage(TryFormat(Tr("The restored mail data are in \"%s\";\r\nthey could not take the "
                                       "place of \"%s\": %s"),
                                    {stage.Stage, stage.Target, platform::systemErrorText(swapped)}));
        // Kept for the user, who is told where: not a leftover for the next start.
        record.Name.clear();
        if (!Run.RecordFolder.isEmpty())
            platform::removeFile(RestoreRecordName(Run.RecordFolder));
        return false;
    }
    reach(rsSwapped);
    if (Run.NewProfile)
        platform::setPermissions(stage.Target, 0700);
    // A folder that held nothing leaves nothing beside the profile.
    if (QDir().rmdir(stage.Kept)) {
        Hooks.Inform(TryFormat(Tr("Mail data restored to \"%s\"."), {target}));
        return true;
    }
    Run.Kept = stage.Kept;
    Hooks.Inform(TryFormat(Tr("Mail data restored to \"%s\".\r\nThe data it held before were kept in \"%s\" "
                              "(%s); the next restore replaces them."),
                           {target, stage.Kept, FormatSettingByteSize(FolderBytes(stage.Kept))}));
    return true;
}

TRestoreHooks TMainForm::RestoreHooks()
{
    TRestoreHooks hooks;
    hooks.ShowMessage = [this](const QString& Text) { ShowStartMessage(Text); };
    hooks.Inform = [this](const QString& Text) { InfoDialogAt(DialogPos(), Text); };
    hooks.WriteJob = [this](const TRestoreJob& Job) { return WriteRestoreJob(Job); };
    hooks.StartSorvex = [this](const QString& CommandLine) {
        const TRunGuard running([this](bool On) { SetRunning(On); });
        return RunMainProgram(CommandLine, [this](const QString& Text) { ShowStartMessage(Text); }, true);
    };
    return hooks;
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
        // The folder as the profile list and the record file will hold it: without a
        // trailing "/", or the next restore would find the configuration changed.
        target = QDir::cleanPath(dir);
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
    // Into the profile itself its own lock decides; another folder becomes the profile, and
    // the client's list may only change while no client of ours runs.
    auto inUse = [&] { return otherDir ? ClientRunning() : MailClientUsing(target); };
    if (inUse()) {
        const int close = Ask.SelectOption(
            windowTitle(),
            Tr("Please close the running Thunderbird application\r\nand then click \"Continue\" ")
                + Tr("to start the restore!"),
            {Tr("Continue")}, QString(), 0);
        if (close < 0)
            return;
        if (inUse()) {
            ShowStartMessage(Tr("Thunderbird is still running - ") + Tr("restore aborted!"));
            return;
        }
    }
    TRestoreRun run;
    run.Job.Source = source;
    run.Job.DestDir = target;
    run.Job.ClearDest = clear;
    run.Job.UnCompress = format;
    run.Job.LogIndex = LogIndex();
    run.Job.LogDir = LogDir;
    run.Job.DriveId = DriveId;
    run.JobName = ReTaskName;
    run.SvPath = SvPath;
    run.NewProfile = otherDir;
    run.RecordFolder = TbApp;
    if (!RunProfileRestore(run, RestoreHooks()))
        return;
    if (otherDir) {
        MailDir = target;
        Changed = true;
        WriteProfilesIni();
    }
}
