// Nestkeep's start-up without a window: the command line, the settings, the main program, the
// job folder and the mail client's profiles, what a move or restore cut short left, and the
// log of an unattended run. The unattended run and the main window both start from here.

#include "apps/nestkeep/MailMove.h"
#include "apps/nestkeep/NestkeepRun.h"
#include "common/DamagedSettings.h"
#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "platform/AtomicFile.h"
#include "platform/BuildInfo.h"
#include "platform/FileIo.h"
#include "platform/Translation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>

// ---- The mail client's profiles ----

bool TNestkeepSetup::ReadProfileList()
{
    // Replaces TbApp, ProfileList and ProfilesInfo but leaves ProfFound alone: a caller that reads
    // the list again has to store the result there itself, as RecoverInterruptedWork does.
    TbApp = FindMailClientFolder();
    return LoadProfileList(TbApp, ProfileList, ProfilesInfo);
}

QString TNestkeepSetup::NoProfilesText() const
{
    QStringList lines {Tr("No Thunderbird profiles found!")};
    lines += RefusedProfileLines(ProfilesInfo);
    return lines.join(QStringLiteral("\r\n"));
}

bool TNestkeepSetup::ProfileListed(const QString& Name) const
{
    return !Name.isEmpty() && ProfileList.IsInList(Name);
}

QString TNestkeepSetup::DefaultProfileName()
{
    return ProfileList.DefaultProfile();
}

QString TNestkeepSetup::ProfileFolder(const QString& Name) const
{
    return ProfileList.GetFullPath(Name);
}

QStringList TNestkeepSetup::RecoverInterruptedWork()
{
    QStringList messages;
    // Both recoveries work from the client's folder; without one there is nothing to look for.
    if (TbApp.isEmpty())
        return messages;
    // The move comes first and the list is read again at once, because the profile paths gathered
    // below for the restore's recovery have to be those that hold after the move was settled.
    if (const QString moved = RecoverInterruptedMove(TbApp); !moved.isEmpty()) {
        messages << moved;
        ProfFound = ReadProfileList();
    }
    QStringList profiles;
    for (int i = 0; i < ProfileList.Count(); ++i)
        profiles << ProfileList.GetFullPath(ProfileList.Strings(i));
    // A recovered restore can change the profiles as well, so the list is read once more before
    // MailProfile is looked up in it.
    if (const QString restored = RecoverInterruptedRestore(TbApp, profiles); !restored.isEmpty()) {
        messages << restored;
        ProfFound = ReadProfileList();
    }
    // A profile that a cut move or restore had hidden is there again.
    if (!Force && MailProfile.isEmpty() && ProfileListed(Config.MailProfile))
        MailProfile = Config.MailProfile;
    return messages;
}

// ---- Conditions, destination, job ----

QString TNestkeepSetup::StartConditionFailure() const
{
    // The checks stop at the first failure, so a missing profile is told before a missing main
    // program, and the job folder is tried only when both are there.
    if (!ProfFound)
        return NoProfilesText();
    if (SvPath.isEmpty())
        return TryFormat(Tr("\"%s\" not found on this system!"), {MainProgramName});
    if (!ForceSettingsDirectories(JobDir))
        return TryFormat(Tr("Error accessing directory: \"%s\""), {JobDir});
    return QString();
}

QString TNestkeepSetup::ExpandedDestination(bool Unattended) const
{
    // BuDir counts only in an unattended run, and only when set; otherwise DestDir is used. The
    // false keeps ResolveVolumePath from asking for a volume, in an attended run too. Date
    // placeholders are expanded last, on the resolved path.
    const QString base = ResolveVolumePath(Unattended && !BuDir.isEmpty() ? BuDir : DestDir, false);
    return ExpandDatePlaceholders(base, BackupCount);
}

void TNestkeepSetup::SetCryptPwd(const QString& Pwd)
{
    // Pwd is a reference: if it were CryptPwd itself, the wipe below would destroy the text before
    // it was copied.
    if (&Pwd == &CryptPwd)
        return;
    // Wiped before the assignment, which would otherwise let go of the old text without
    // overwriting it.
    WipeString(CryptPwd);
    CryptPwd = Pwd;
}

TBackupJob JobFromSettings(const TNestkeepSetup& Setup)
{
    TBackupJob job;
    // The destination goes in as configured, with its placeholders and without the volume
    // resolved; ExpandedDestination works out the real folder for a run.
    job.Destination = Setup.DestDir;
    job.TaskNote = Setup.TaskNote;
    job.DriveId = Setup.DriveId;
    job.MailMode = Setup.MailMode;
    job.CryptMode = Setup.CryptMode;
    job.CryptPwd = Setup.CryptPwd;
    job.SyncMode = Setup.SyncMode;
    job.Calendar = Setup.Config.BackupCalendar;
    job.MailDir = Setup.MailDir;
    job.ExcludedFiles = Setup.ExcludedFiles;
    job.ExcludedTypes = Setup.ExcludedTypes;
    job.ExcludedDirs = Setup.ExcludedDirs;
    job.LogDir = Setup.LogDir;
    job.BackupCount = Setup.BackupCount;
    job.BuDir = Setup.BuDir;
    job.LogMode = Setup.LogMode;
    return job;
}

// ---- Messages of an unattended run ----

QString TNestkeepSetup::UnattendedLogName() const
{
    // An existing job file decides its own log name, but a name without a full path is not used,
    // since it would depend on the current folder; the name is then built below.
    if (!BuTaskName.isEmpty() && QFileInfo(BuTaskName).isFile()) {
        const QString name = GetTaskLogName(BuTaskName);
        if (HasFullPath(name))
            return name;
    }
    // The log is named after the job file, with the last suffix replaced: a job file "my.mail.job"
    // would give "my.mail.log". Without a profile the program's name serves.
    const QString folder = LogDir.isEmpty() ? GetLogFolder() : LogDir;
    const QString base = MailProfile.isEmpty()
        ? ProgramName
        : QFileInfo(BackupJobName(JobDir, MailProfile)).completeBaseName();
    return JoinPath(QDir::cleanPath(folder), base + QStringLiteral(".log"));
}

void TNestkeepSetup::WriteUnattendedLog(const QString& Text) const
{
    const QString name = UnattendedLogName();
    // The main program's log of the job may be UTF-16; a line in another encoding would be
    // unreadable there. Only a regular file is looked into: a FIFO would hold the run.
    bool utf16 = false;
    {
        platform::FileDescriptor fd;
        platform::FileStatus status;
        char head[2] = {};
        qint64 done = 0;
        // FF FE is the byte order mark of little-endian UTF-16. A log that is missing, cannot be
        // read or holds fewer than two bytes leaves utf16 false, so a new log starts as UTF-8.
        if (platform::openRegularFile(name, fd, status) == 0
            && platform::readFully(fd.get(), head, 2, done) == 0)
            utf16 = done == 2 && QByteArray(head, 2) == QByteArray("\xFF\xFE", 2);
    }
    QString lines = QStringLiteral("%1 - %2\n")
                        .arg(ProgramName, QDateTime::currentDateTime().toString(Qt::ISODate));
    // Each line of the message gets its own marked line: "a\r\nb" becomes "  *** a" and "  *** b".
    // The line ends are unified first, so that no carriage return stays behind, and on a copy,
    // because replace changes the string in place. An empty text still gives one marked line.
    for (const QString& line : QString(Text)
                                   .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                   .split(QLatin1Char('\n')))
        lines += QStringLiteral("  *** ") + line + QLatin1Char('\n');
    // The result is not looked at: if the folder cannot be made, the write below fails and reports
    // it.
    QDir().mkpath(QFileInfo(name).absolutePath());
    // size() counts 16-bit units, hence the factor 2: 10 units are 20 bytes. No byte order mark is
    // added, since utf16 is set only for a file that starts with one.
    const QByteArray bytes = utf16
        ? QByteArray(reinterpret_cast<const char*>(lines.utf16()), lines.size() * 2)
        : lines.toUtf8();
    // A log that cannot be written is told on standard error only; the caller is not informed and
    // the run goes on.
    if (const int error = platform::writeLog(name, bytes, platform::LogWrite::Append)) {
        std::fprintf(stderr, "%s\n",
            qUtf8Printable(Tr("Error writing to \"%1\"").arg(name) + QStringLiteral(": ")
                + SystemErrorText(error)));
        std::fflush(stderr);
    }
}

void TNestkeepSetup::ReportUnattended(const QString& Text) const
{
    WriteUnattendedLog(Text);
    std::fprintf(stderr, "%s\n", qUtf8Printable(Text));
    std::fflush(stderr);
}

// ---- Start-up ----

void LoadNestkeepSetup(const QStringList& Args, TNestkeepSetup& Setup)
{
    TNestkeepSetup& s = Setup;
    // The order matters from here on: the settings folder is set up before the paths of both
    // settings files are built from it, and the profile list is read before a profile is picked
    // from it at the end.
    InitProgramInfo(QStringLiteral("Nestkeep"), QStringLiteral(" - Vers. 4.6"),
        QStringLiteral(SORVANE_COPYRIGHT), s.ProgVersDate, s.ProgVersName, 3);
    GetUserDataFolders(s.AppPath, s.UserPath);
    // The default job folder is made by plain concatenation below, so the separator must be there.
    s.UserPath = AppendPathDelim(s.UserPath);
    // The program's own folder on a USB drive, else the registered one.
    if (!InitSettingsFolder(TSettingsRule::Portable))
        std::fprintf(stderr, "%s\n",
            qUtf8Printable(Tr("The settings folder cannot be created: the settings "
                              "will not be saved.")));
    s.SvPath = FindMainProgram();
    s.ProfFound = s.ReadProfileList();

    s.CommandLine = ParseNestkeepCommandLine(Args);
    const TNestkeepCommandLine& c = s.CommandLine;
    s.Force = c.Force;
    s.JobDir = c.JobDir;
    s.BuDir = c.BuDir;
    s.LogMode = c.LogMode;
    s.LogDir = c.LogDir;
    s.UseDarkMode = c.UseDarkMode;
    s.ExcludedDirs = c.ExcludedDirs;
    s.LogOffMode = c.LogOffMode;
    s.FLockScreen = c.LockScreen;
    s.SuspendMode = c.SuspendMode;
    s.WaitDelay = c.WaitDelay;
    s.StatusPrompt = c.StatusPrompt;
    s.MailProfile = c.MailProfile;
    // An empty LogDir stays empty, which UnattendedLogName takes as the sign to use GetLogFolder.
    if (!s.LogDir.isEmpty())
        s.LogDir = AppendPathDelim(ExpandFolderPlaceholders(s.LogDir));

    s.SvIniName = JoinPath(QDir::cleanPath(SettingsFolder), QStringLiteral("Sorvex.ini"));
    SuiteIniFile = s.SvIniName;
    if (!s.JobDir.isEmpty())
        s.JobDir =
            AppendPathDelim(QDir::cleanPath(ExpandIfRelative(ExpandFolderPlaceholders(s.JobDir))));
    // A job folder from the command line that does not exist is dropped, not created. The default
    // under UserPath takes its place, unless the main program's settings name a folder that
    // exists.
    if (s.JobDir.isEmpty() || !QFileInfo(s.JobDir).isDir()) {
        s.JobDir = s.UserPath + QStringLiteral("Sorvex/");
        if (QFileInfo(s.SvIniName).isFile()) {
            try {
                const TMemIniFile suite(s.SvIniName);
                const QString dir =
                    suite.ReadString(QStringLiteral("Config"), QStringLiteral("JobDir"), QString());
                if (!dir.isEmpty() && QFileInfo(dir).isDir())
                    s.JobDir = AppendPathDelim(dir);
                LogFolderSetting = suite.ReadString(
                    QStringLiteral("Config"), QStringLiteral("ProtDir"), QString());
            } catch (const std::exception&) {
                // An unreadable suite file leaves the defaults.
            }
        }
    }
    // cleanPath drops a trailing separator, so it is appended last: "/data/x/../jobs/" becomes
    // "/data/jobs/".
    s.JobDir = AppendPathDelim(QDir::cleanPath(ExpandIfRelative(s.JobDir)));

    s.IniName =
        NestkeepIniName(c.IniArg, c.IniGiven, SettingsFolder, ProgramName, QDir::currentPath());
    // Older settings are brought over only into the program's usual file, never into one named on
    // the command line.
    if (!c.IniGiven) {
        MigrateFromSettingsFolder(s.IniName);
        MigrateFromV5(GetAppDataFolder(), s.IniName);
    }
    // Before anything can write over it.
    s.SettingsProblem = KeepDamagedSettings(s.IniName);
    // Settings that cannot be read leave the default configuration, so the rest of the start-up
    // still has values to work with.
    try {
        const TMemIniFile ini(s.IniName);
        s.Config = ReadNestkeepConfig(ini);
    } catch (const std::exception&) {
        s.Config = TNestkeepConfig();
    }
    s.DestDir = s.Config.BackupDirectory;
    // Nobody may be there to put a volume in: an unattended run does not ask.
    s.RealDir = ResolveVolumePath(s.DestDir, !s.Force);
    s.ExcludedFiles = s.Config.ExcludedFiles;
    s.ExcludedTypes = s.Config.ExcludedTypes;
    // A profile from the command line wins. Otherwise an unattended run takes the list's default
    // and ignores the one in the settings, while an attended start takes that one only if it is
    // still listed. If not, MailProfile stays empty, and RecoverInterruptedWork may yet fill it.
    if (s.MailProfile.isEmpty()) {
        if (s.Force)
            s.MailProfile = s.DefaultProfileName();
        else if (s.ProfileListed(s.Config.MailProfile))
            s.MailProfile = s.Config.MailProfile;
    }

    // Creates MailData, which LoadBackupJob and SaveBackupJob dereference unchecked, so neither
    // may be called before this. The values set from here on are those JobFromSettings hands out
    // until a job file or the window supplies others.
    s.ResetMailSettings();
    s.CryptMode = 0;
    s.SetCryptPwd(QString());
    s.SyncMode = 0;
    s.TaskNote.clear();
    s.Changed = false;
    s.DriveId = DrivePrefixText();
    s.BackupCount = 0;
}
