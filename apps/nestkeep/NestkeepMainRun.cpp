// The main window's runs: its backup job, the backup button and the restore button, over
// the runs of NestkeepRun.h.

#include "apps/nestkeep/MailMove.h"
#include "apps/nestkeep/NestkeepMain.h"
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
#include "platform/SystemError.h"
#include "platform/Translation.h"
#include "schedule/BuMailDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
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
    // The setter is called with true right here, so the guard has to be a named object that lives
    // as long as the run; an unnamed temporary would report the run as over before it began.
    explicit TRunGuard(std::function<void(bool)> Set) : FSet(std::move(Set)) { FSet(true); }
    ~TRunGuard() { FSet(false); }
    // A copy would call the setter with false a second time, while the run of the original is
    // still going on.
    TRunGuard(const TRunGuard&) = delete;
    TRunGuard& operator=(const TRunGuard&) = delete;

private:
    std::function<void(bool)> FSet;
};

// How long a message of an unattended run stays on screen: nobody may be there to close it,
// and the after-run action waits for it.
constexpr int UnattendedMessageSeconds = 30;

}  // namespace

// ---- Messages ----

TUnattendedHooks UnattendedBoxes(const TNestkeepSetup& Setup)
{
    // The hook keeps a reference to Setup, not a copy, so the setup has to outlive the hooks
    // returned here.
    TUnattendedHooks hooks;
    // Without message windows the message service writes the box to standard error at once.
    hooks.ShowMessage = [&Setup](const QString& Text) {
        // With message windows the text goes to standard error as well and is flushed before the
        // box opens, so a terminal has it without waiting for the box to close. With any other
        // service this is skipped, or the text would appear there twice.
        if (&MessageService() == &MsgWindowService()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(Text));
            std::fflush(stderr);
        }
        ExecuteMsgDialog(std::nullopt, Setup.ProgVersName + QLatin1Char('\n') + Text,
            UnattendedMessageSeconds, mdtError, mbOK, dmPrimary);
    };
    return hooks;
}

void TMainForm::ShowStartMessage(const QString& Text)
{
    // Until the window is shown there is no place to put the message at and nothing on screen that
    // tells where it comes from, so the text then begins with the program's name.
    if (isVisible()) {
        ErrorDialogAt(DialogPos(), Text);
        return;
    }
    ErrorDialog(ProgVersName + QLatin1Char('\n') + Text);
}

// ---- The backup job ----

TBackupJob TMainForm::JobFromForm() const
{
    // The form itself is handed over as the settings. The values held only by check boxes and the
    // log choice are laid over the result, so they win over what JobFromSettings put there.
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
    // Setting a check box emits the same Qt signals as a change by the user. FLoading stays true
    // until all widgets are filled, so that code reacting to them can tell the two apart.
    FLoading = true;
    TaskNote = Job.TaskNote;
    DriveId = Job.DriveId;
    BackupCount = Job.BackupCount;
    cbNoComp->setChecked(Job.NoCompression);
    // This reads the form's own MailMode, not the one in Job. ReadJobIntoForm copies the job's
    // mode into the form first; a caller that leaves this out shows the mode of the job before.
    cbMail->setChecked(MailMode != mmNone);
    CryptMode = Job.CryptMode;
    gbEncrypt->setChecked(Job.Encrypt);
    // A fixed password means nothing without encryption: a job with FixPassword set but Encrypt
    // off shows the box unchecked and disabled. The password button further down reads this box,
    // so it has to be set later.
    cbFixPwd->setChecked(Job.Encrypt && Job.FixPassword);
    cbFixPwd->setEnabled(Job.Encrypt);
    SetCryptPwd(Job.CryptPwd);
    SetLogIndex(Job.LogIndex);
    // Any mode other than 0 counts as 1, so a job holding 2 checks the box just like one holding
    // 1. The recycler box depends on this result, not on the job's raw value.
    SyncMode = Job.SyncMode != 0 ? 1 : 0;
    cbSync->setChecked(SyncMode == 1);
    cbSyncRecycle->setEnabled(SyncMode == 1);
    cbSyncRecycle->setChecked(SyncMode == 1 && Job.UseRecycler);
    btnCryptPassword->setEnabled(cbFixPwd->isChecked());
    FLoading = false;
}

bool TMainForm::SaveJob(const QString& JobName)
{
    // The other overload takes the job by reference and may change it, hence the named local; here
    // those changes are dropped with it.
    TBackupJob job = JobFromForm();
    return SaveJob(JobName, job);
}

bool TMainForm::SaveJob(const QString& JobName, TBackupJob& job)
{
    // An empty text means the job was saved. Otherwise it is the message for the user, and the
    // caller gets false so that it can stop what depended on the save.
    const QString error = SaveBackupJob(JobName, job, false);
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
    if (!text.isEmpty())
        ShowStartMessage(text);
}

bool TMainForm::ReadJobIntoForm(const QString& JobName)
{
    // The damage check comes before the load, so the user is told about a broken job even when
    // LoadBackupJob then fails.
    ReportJobDamage(JobName);
    // The load starts from a job filled with the form's present values. If it fails, the function
    // returns before touching MailMode or a widget, and the form stays as it was.
    TBackupJob job = JobFromForm();
    if (!LoadBackupJob(JobName, job))
        return false;
    MailMode = job.MailMode;
    FormFromJob(job);
    // Cleared after the form is filled, so nothing the filling did counts as an unsaved change.
    // bbProfileClick saves the job of the old profile only while Changed is set.
    Changed = false;
    return true;
}

bool TMainForm::SaveRestoreJob(const TRestoreJob& Job)
{
    // The message comes in two parts; the reason may be empty and then gets no line of its own.
    QString error, reason;
    if (WriteRestoreJob(ReTaskName, Job, error, reason))
        return true;
    ErrorDialog(reason.isEmpty() ? error : error + QStringLiteral("\r\n") + reason);
    return false;
}

// ---- The backup run ----

QString TMainForm::FormRunOptions() const
{
    // The index of the combo box is used as the mode number that PromptWord turns into a word, so
    // the order of its entries carries meaning: index 3 gives "error". No selection, index -1,
    // gives "delay".
    return BuildRunOptions(cbxStatus->currentIndex(), reWait->value(), cbStatusOnTop->isChecked());
}

int TMainForm::RunBackupProgram(const QString& CommandLine)
{
    return RunMainProgram(CommandLine, [this](const QString& Text) { ShowStartMessage(Text); });
}

TBackupHooks TMainForm::BackupHooks()
{
    TBackupHooks hooks;
    // Someone is there: asked, never only noted (Log).
    hooks.Confirm = [this](
                        const QString& Text) { return ConfirmDialogAt(DialogPos(), Text, mbNo); };
    hooks.ShowMessage = [this](const QString& Text) { ShowStartMessage(Text); };
    // This writes to the job of the current profile; StartBackup puts its own hook in place of it
    // to write to the name it was given.
    hooks.WriteJob = [this](TBackupJob& Job) { return SaveJob(BuTaskName, Job); };
    hooks.WriteProfileInfo = [this](const QString& Dest) { RecordProfileFolder(Dest); };
    hooks.StartSorvex = [this](const QString& CommandLine) {
        // The guard spans just the program's run. SetRunning(false) is called when the lambda is
        // left, after the exit value has been taken and also when an exception ends the run.
        const TRunGuard running([this](bool On) { SetRunning(On); });
        return RunBackupProgram(CommandLine);
    };
    return hooks;
}

int TMainForm::StartBackup(const QString& JobName)
{
    TBackupRun run;
    run.Job = JobFromForm();
    run.JobName = JobName;
    run.SvPath = SvPath;
    run.DisplayName = ProfileList.GetProfileName(MailProfile);
    run.Destination = ExpandedDestination(false);
    run.Options = FormRunOptions();
    run.ClientUsing = MailClientUsing(MailDir);
    TBackupHooks hooks = BackupHooks();
    // Replaces the hook that saves to BuTaskName, so the job file written is the one named in
    // run.JobName. JobName is held by reference, which lasts because the hooks are local to this
    // call.
    hooks.WriteJob = [this, &JobName](TBackupJob& Job) { return SaveJob(JobName, Job); };
    return RunProfileBackup(run, hooks);
}

void TMainForm::bbBackupClick()
{
    if (FRunning || IsWaitingForProcess())
        return;
    StartBackup(BuTaskName);
}

// ---- The unattended run ----

// ---- Restore ----

bool TMainForm::SelectRestoreSource(QString& Folder, const QString& Start)
{
    // Start need not exist: the caller passes the record file's path or a backup folder that is
    // gone, and the dialog opens at the nearest folder that is there.
    QString dir = NearestExistingDir(Start, CutUnresolvedPath(RealDir));
    // Ends by cancelling or with a folder in which DetectBackupFormat finds a profile. A refused
    // folder stays in dir, so the dialog opens there again; Folder is written on success alone.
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

TRestoreHooks TMainForm::RestoreHooks()
{
    TRestoreHooks hooks;
    hooks.ShowMessage = [this](const QString& Text) { ShowStartMessage(Text); };
    hooks.Inform = [this](const QString& Text) { InfoDialogAt(DialogPos(), Text); };
    hooks.WriteJob = [this](const TRestoreJob& Job) { return SaveRestoreJob(Job); };
    hooks.StartSorvex = [this](const QString& CommandLine) {
        const TRunGuard running([this](bool On) { SetRunning(On); });
        return RunMainProgram(
            CommandLine, [this](const QString& Text) { ShowStartMessage(Text); }, true);
    };
    return hooks;
}

void TMainForm::bbRestoreClick()
{
    if (FRunning || IsWaitingForProcess())
        return;
    // Reads the profile list again and sets MailDir from it, so it has to come before MailDir is
    // taken as the target.
    if (!SelectCurrentProfile())
        return;
    QString target = MailDir;
    const QString dest = ExpandedDestination(false);
    const QString record = JoinPath(dest, QStringLiteral("bu-profiles.ini"));
    QString source;
    bool manual = false;
    if (QFileInfo(record).isFile()) {
        const QString recorded = ReadProfileInfo(record, MailProfile);
        // An empty recorded folder differs from MailDir too, so a profile without an entry also
        // asks the user. If the answer is yes, the backup is looked for under the present MailDir.
        if (recorded != MailDir
            && !ConfirmDialogAt(DialogPos(),
                TryFormat(Tr("Thunderbird configuration was changed since last "
                             "backup!\r\nRestore data of profile \"%s\" anyway?"),
                    {leProfile->text()}))) {
            return;
        }
        // The backup lies where the profile was when it was made.
        source = ProfileBackupPlace(dest, DriveId, recorded.isEmpty() ? MailDir : recorded);
        // A missing folder leads to a question, one without a profile in it to a message; after
        // either the user picks the source by hand.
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
        if (!ConfirmDialogAt(DialogPos(),
                Tr("Could not find backup information for selected "
                   "profile!\r\nSelect backup directory manually?")))
            return;
        manual = true;
    }
    // Without a record file source is still empty, and browsing starts from the record's path,
    // which leads to the destination or the nearest folder above it.
    if (manual && !SelectRestoreSource(source, source.isEmpty() ? record : source))
        return;
    // Detected again because the user may have picked another source. The value goes into the
    // job's UnCompress: 0 for plain files, 1 for gz, 3 for zip.
    const int format = DetectBackupFormat(source);
    if (!QDir().mkpath(target)) {
        ShowStartMessage(TryFormat(Tr("Could not create directory:\r\n\"%s\""), {target}));
        return;
    }
    const QString title = Tr("Restore mail data from: ") + dest;
    const QStringList buttons = {Tr("Other directory"), Tr("Continue")};
    int answer = Ask.SelectOption(title,
        TryFormat(Tr("Restoring mail data to \"%s\" will overwrite all existing mails of profile "
                     "\"%s\"!"),
            {target, leProfile->text()}),
        buttons, Tr("Clear mail profile completely prior to restoring"), 1 | SelectOptionFlag);
    if (answer < 0)
        return;
    bool clear = (answer & SelectOptionFlag) != 0;
    bool otherDir = false;
    // The low byte of the answer is the button's index, 0 for another directory and 1 to continue;
    // SelectOptionFlag tells whether the box to clear was checked. A negative answer means the
    // dialog was cancelled.
    if ((answer & 0xFF) == 0) {
        QString dir = target;
        for (;;) {
            if (!Ask.BrowseFolder(Tr("Select directory to which to restore files"), UserPath, dir))
                return;
            // An empty folder needs no clearing, so a check mark set in the first question is
            // dropped here.
            if (IsDirEmpty(dir)) {
                clear = false;
                break;
            }
            answer = Ask.SelectOption(title,
                TryFormat(Tr("The selected directory \"%s\" is not empty!"), {dir}), buttons,
                Tr("Clear directory completely prior to restoring?"), 0 | SelectOptionFlag);
            if (answer < 0)
                return;
            // Continuing takes the clear choice from this last answer, not from the first
            // question, which was about the profile's own folder. Choosing another directory goes
            // round again, starting from the refused one.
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
    const QString refusal =
        clear ? ClearTargetRefusal(target, source, TbApp) : RestoreTargetRefusal(target, source);
    if (!refusal.isEmpty()) {
        ShowStartMessage(TryFormat(Tr("Cannot restore to \"%s\":\r\n%s"), {target, refusal}));
        return;
    }
    // Into the profile itself its own lock decides; another folder becomes the profile, and
    // the client's list may only change while no client of ours runs.
    auto inUse = [&] { return otherDir ? ClientRunning() : MailClientUsing(target); };
    if (inUse()) {
        const int close = Ask.SelectOption(windowTitle(),
            Tr("Please close the running Thunderbird application\r\nand then click \"Continue\" ")
                + Tr("to start the restore!"),
            {Tr("Continue")}, QString(), 0);
        if (close < 0)
            return;
        // Asked anew, since the user had time to close the client while the dialog was open. There
        // is one such chance; a client still running ends the restore before anything is replaced.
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
        // Reached only after a successful restore, so a failed one leaves the profile where it
        // was. MailDir has to be set first, because PointClientAtMailDir writes that folder into
        // the client's profile list.
        MailDir = target;
        Changed = true;
        PointClientAtMailDir();
    }
}
