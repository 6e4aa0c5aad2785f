// Nestkeep's runs of the main program without a window: the backup run and the restore run
// of a profile, and the unattended run.

#include "apps/nestkeep/NestkeepRun.h"

#include "apps/nestkeep/MailMove.h"
#include "common/AfterRunAction.h"
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/PathUtils.h"
#include "common/SvUtils.h"
#include "common/WinExecute.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/PowerActions.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <optional>

// ---- The backup run ----

int RunMainProgram(const QString& CommandLine,
    const std::function<void(const QString&)>& ShowMessage, bool Restore)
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
        Hooks.ShowMessage(Tr("Destination") + QStringLiteral(": ") + TaskResultText(2)
            + QStringLiteral("\r\n") + dest);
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

// ---- The unattended run ----

int RunNestkeepUnattended(TNestkeepSetup& Setup, const TUnattendedHooks& Hooks)
{
    TNestkeepSetup& s = Setup;
    // Nobody may be there to read a box: the message is kept where the run's results are
    // looked for first.
    const auto show = [&s, &Hooks](const QString& Text) {
        s.WriteUnattendedLog(Text);
        if (Hooks.ShowMessage) {
            Hooks.ShowMessage(Text);
        } else {
            std::fprintf(stderr, "%s\n", qUtf8Printable(Text));
            std::fflush(stderr);
        }
    };
    int exitCode = 1;
    // The mail data come first: a move or restore cut short is mended whatever the settings.
    for (const QString& text : s.RecoverInterruptedWork())
        s.ReportUnattended(text);
    if (!s.SettingsProblem.isEmpty()) {
        // The destination and the lists would be defaults nobody chose.
        show(s.SettingsProblem);
        return exitCode;
    }
    if (const QString failure = s.StartConditionFailure(); !failure.isEmpty()) {
        show(failure);
    } else if (!s.ProfileListed(s.MailProfile)) {
        show(ProfileNotFoundText(s.ProfilesInfo, s.MailProfile));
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
            show(damage);
            return exitCode;
        }
        if (s.LoadBackupJob(s.BuTaskName, run.Job))
            s.BackupCount = run.Job.BackupCount;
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
            const QString message = WriteProfileInfo(Dest, s.MailProfile, s.MailDir);
            if (!message.isEmpty())
                show(message);
        };
        hooks.StartSorvex = [&show](const QString& CommandLine) {
            return RunMainProgram(CommandLine, show);
        };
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
        Hooks.ShowMessage(
            TryFormat(Tr("Nothing usable was restored to \"%s\": the restored data hold no "
                         "Thunderbird profile (no \"prefs.js\").\r\nThe mail data there "
                         "were left as they were."),
                {target}));
        return false;
    }
    reach(rsRestored);
    const int swapped = CommitRestoreStage(stage, [&] { reach(rsSetAside); });
    if (swapped != 0) {
        Hooks.ShowMessage(
            TryFormat(Tr("The restored mail data are in \"%s\";\r\nthey could not take the "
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
    Hooks.Inform(
        TryFormat(Tr("Mail data restored to \"%s\".\r\nThe data it held before were kept in \"%s\" "
                     "(%s); the next restore replaces them."),
            {target, stage.Kept, FormatSettingByteSize(FolderBytes(stage.Kept))}));
    return true;
}
