/*
 * Turns a profile's backup and restore settings into INI job files and reads a backup job back.
 * Both writers take the same path: OpenJob loads what the file already holds, the keys are set
 * over it in memory, and SaveJob puts the result on disk, so a failure at any of these steps ends
 * in the same code that fills Error and returns false. WriteBackupKeys and ReadBackupJob have to
 * agree on how values are encoded, for instance the log choice, which is stored one higher than
 * LogIndex. The job name helpers work on text alone and touch no file.
 */
#include "common/JobFiles.h"

#include "common/BuConsts.h"
#include "common/Crypt.h"
#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "platform/FileIo.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

// The entry calendar-data keeps the calendar out of the profile's own directory entry, because
// WriteBackupKeys gives it a second entry that can be switched on and off. Commas separate the
// masks, so a single mask cannot contain one.
const QString DefaultDirMasks =
    QStringLiteral("*cache*,log*,crash*,calendar-data,backup,datareporting");
const QString NoCompressTypes = QStringLiteral(
    "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,"
    "otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx");

namespace {

const QString Global = QStringLiteral("Global");
const QString Unicode = QStringLiteral("Unicode");
const QString DirFilter = QStringLiteral("DirFilter");
const QString MailSection = QStringLiteral("Mail");
const QString RestoreSection = QStringLiteral("Restore");

// Pads the index to three digits with zeros: 0 gives "Dir000" and 12 gives "Dir012".
QString DirSection(int Index)
{
    return QStringLiteral("Dir%1").arg(Index, 3, 10, QLatin1Char('0'));
}

QString MaskKey(int Index)
{
    return QStringLiteral("Mask%1").arg(Index, 3, 10, QLatin1Char('0'));
}

// Strips repeated slashes too, so "/home/a//" becomes "/home/a", but stops at one character so
// that the root "/" does not become an empty path.
QString WithoutTrailingSlash(QString Path)
{
    while (Path.size() > 1 && Path.endsWith(QLatin1Char('/')))
        Path.chop(1);
    return Path;
}

// Both writers call this on each write, so Program and Version name the last writer, whereas
// OpenJob leaves an Encoding entry that is already there alone.
void WriteUnicodeInfo(TMemIniFile& Ini)
{
    Ini.WriteString(Unicode, QStringLiteral("Program"), QStringLiteral("Sorvane"));
    Ini.WriteString(
        Unicode, QStringLiteral("Version"), ProgVersionText(4, QStringLiteral("0.0.0.0")));
}

// Saves Ini, private since it holds a stored password (WriteSecret). False with the system's
// reason.
bool SaveJob(TMemIniFile& Ini, QString& Reason)
{
    // The exception ends here and becomes a return value, so the writers handle a failed save the
    // same way as a file that could not be loaded.
    try {
        Ini.UpdateFile();
    } catch (const EIniFileError& E) {
        Reason = E.Message();
        return false;
    }
    return true;
}

// The job FileName as the suite's UTF-16 INI file, read for the rewrite. The job is built in
// memory and saved only when complete: a value that cannot be stored (it throws) leaves the
// old job as it was and makes no new one. Null with the reason when the existing file cannot
// be read (it is then never overwritten).
std::unique_ptr<TMemIniFile> OpenJob(const QString& FileName, QString& Reason)
{
    auto Ini = std::make_unique<TMemIniFile>(FileName);
    // This test has to come before anything is set: going on with a file that failed to load would
    // later replace its contents with only the keys written here.
    if (!Ini->LoadError().isEmpty()) {
        Reason = Ini->LoadError();
        return nullptr;
    }
    Ini->SetEncoding(TIniEncoding::Utf16LE);
    if (!Ini->ValueExists(Unicode, QStringLiteral("Encoding")))
        Ini->WriteString(Unicode, QStringLiteral("Encoding"), QStringLiteral("UTF-16LE"));
    return Ini;
}

// Section DirFilter: one key per mask; keys of a longer earlier list go, since the section
// is the job's list of masks and nothing else.
void WriteMasks(TMemIniFile& Ini, const QStringList& Masks)
{
    const QStringList Old = Ini.ReadSection(DirFilter);
    static const QRegularExpression MaskName(
        QStringLiteral("^mask(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    // Only keys numbered past the new end are deleted, as the lower ones are overwritten below.
    // With six masks, an old Mask006 or Mask008 goes and Mask005 gets its new value. Keys in the
    // section that do not look like a mask are kept.
    for (const QString& Key : Old) {
        const QRegularExpressionMatch M = MaskName.match(Key);
        if (M.hasMatch() && M.captured(1).toLongLong() >= Masks.size())
            Ini.DeleteKey(DirFilter, Key);
    }
    for (int N = 0; N < Masks.size(); ++N)
        Ini.WriteString(DirFilter, MaskKey(N), Masks[N]);
    Ini.WriteInteger(DirFilter, QStringLiteral("Count"), int(Masks.size()));
}

// Writes one numbered directory section. A null Filter leaves a Filter key from an earlier save as
// it is, while an empty string would overwrite it. The constant values are set again on each
// write, so changes made to those keys elsewhere do not last.
void WriteDir(TMemIniFile& Ini, int Index, bool Enabled, const QString& Source, int FilterMode,
    const QString* Filter, const QString& Exclude, const QString& Masks)
{
    const QString S = DirSection(Index);
    Ini.WriteBool(S, QStringLiteral("Enabled"), Enabled);
    Ini.WriteString(S, QStringLiteral("Source"), Source);
    Ini.WriteString(S, QStringLiteral("Volume"), QString());
    Ini.WriteInteger(S, QStringLiteral("Regular"), 0);
    Ini.WriteInteger(S, QStringLiteral("FilterMode"), FilterMode);
    if (Filter)
        Ini.WriteString(S, QStringLiteral("Filter"), *Filter);
    Ini.WriteInteger(S, QStringLiteral("ExtRegular"), 0);
    Ini.WriteInteger(S, QStringLiteral("ExtFilterMode"), 0);
    Ini.WriteString(S, QStringLiteral("ExtFilter"), QStringLiteral("*"));
    Ini.WriteInteger(S, QStringLiteral("Attributes"), 0);
    Ini.WriteInteger(S, QStringLiteral("SyncCount"), 0);
    Ini.WriteInteger(S, QStringLiteral("BackupMode"), 1);
    Ini.WriteString(S, QStringLiteral("Exclude"), Exclude);
    Ini.WriteString(S, QStringLiteral("DirFilter"), Masks);
    Ini.WriteInteger(S, QStringLiteral("IncludeDirs"), 0);
    Ini.WriteInteger(S, QStringLiteral("SubCount"), 0);
}

// Fills in all sections of a backup job but saves nothing. Job is not const because an empty
// TaskNote is replaced in it. The calls stand in the order in which a new file gets its keys, so a
// new key belongs at its proper place in the sequence.
void WriteBackupKeys(
    TMemIniFile& Ini, TBackupJob& Job, bool Unattended, const TJobMailSection& Mail)
{
    const QString& G = Global;
    auto Int = [&](const char* Key, int Value) {
        Ini.WriteInteger(G, QString::fromLatin1(Key), Value);
    };
    auto Str = [&](const char* Key, const QString& Value) {
        Ini.WriteString(G, QString::fromLatin1(Key), Value);
    };
    WriteUnicodeInfo(Ini);
    Int("FtpBackup", 0);
    // BuDir wins only in an unattended run and only when it is set; otherwise the destination goes
    // out as entered.
    Str("Destination", Unattended && !Job.BuDir.isEmpty() ? Job.BuDir : Job.Destination);
    if (Job.TaskNote.isEmpty())
        Job.TaskNote = DefaultJobNote();
    Str("Note", Job.TaskNote);
    Str("DriveId", Job.DriveId);
    Int("SendMail", Job.MailMode);
    if (Mail.Write)
        Mail.Write(Ini, MailSection);
    Int("DeleteFile", 0);
    Int("DeleteDirs", 0);
    Int("Verify", 0);
    Int("UseVss", 0);
    Int("Compress", Job.NoCompression ? 0 : 1);
    Int("CompressAsZip", 1);
    Str("NoCompTypes", NoCompressTypes);
    // There is no separate on/off key for encryption: 0 means off, and ReadBackupJob takes a mode
    // above 0 as on. Encrypt therefore needs a positive CryptMode to survive a round trip.
    Int("Encrypt", Job.Encrypt ? Job.CryptMode : 0);
    Int("FixPassword", Job.FixPassword ? 1 : 0);
    // Written whatever Encrypt and FixPassword say. The value passes through StoredPasswordText
    // here and through PasswordFromStoredText when read, so the two must be changed together.
    Ini.WriteSecret(G, QStringLiteral("Password"), StoredPasswordText(Job.CryptPwd));
    // LogMode is already in the file's numbering and is written as it is, while LogIndex counts
    // from 0 and is shifted: index 1 is stored as 2. The default LogMode of -1 means no override.
    Int("LogFile", Unattended && Job.LogMode >= 0 ? Job.LogMode : Job.LogIndex + 1);
    Str("LogName", JobLogName(Job.LogDir));
    Int("Timespan", 2);
    Int("IgnoreDst", 1);
    Int("AllowJunctions", 0);
    Int("FollowJunctions", 0);
    Int("ScanDirectories", 0);
    Int("NoWriteCache", 0);
    Int("TimestampFile", 0);
    Int("SkipUnavailDir", 0);
    Int("DestMode", 0);
    Int("SyncMode", Job.SyncMode != 0 ? 1 : 0);
    Int("UseRecycler", Job.UseRecycler ? 1 : 0);
    Int("CopySummary", 0);
    Int("CopyPermissions", 0);
    Int("CreationTime", 1);
    Int("EmptyDirs", 1);
    Int("ClearDest", 0);
    Int("ArchBit", 0);
    Int("UseArch", 0);
    Int("OnlyArch", 0);

    // The same list is stored twice: split into one key per mask in section DirFilter, and as one
    // comma-separated string in the first directory's section.
    const QString Masks = JobDirMasks(Job.ExcludedDirs);
    WriteMasks(Ini, Masks.split(QLatin1Char(',')));
    // Must match the number of WriteDir calls below. The calendar entry is written even when it is
    // off, with Enabled false, so the count stays 2.
    Int("DirCount", 2);

    const QString Profile = WithoutTrailingSlash(Job.MailDir);
    QString Filter = Job.ExcludedFiles;
    // The Filter key separates its patterns with "|", so "a.dat,b.tmp" is stored as "a.dat|b.tmp".
    // ExcludedTypes goes into Exclude with its commas.
    Filter.replace(QLatin1Char(','), QLatin1Char('|'));
    WriteDir(Ini, 0, true, Profile, 2, &Filter, Job.ExcludedTypes, Masks);
    // Only the root still ends with a slash at this point. "/home/a/p" gives
    // "/home/a/p/calendar-data", and "/" gives "/calendar-data" without a doubled slash.
    const QString Calendar =
        (Profile.endsWith(QLatin1Char('/')) ? Profile : Profile + QLatin1Char('/'))
        + QStringLiteral("calendar-data");
    WriteDir(Ini, 1, Job.Calendar, Calendar, 0, nullptr, QString(), QStringLiteral("backup"));
}

}  // namespace

// The record can be copied, and this runs for each copy, so no holder has to remember to clear the
// password.
TBackupJob::~TBackupJob()
{
    WipeString(CryptPwd);
}

// Replaces character for character, so the length stays the same: "a/b:c" becomes "a_b_c". Periods
// are kept, which does no harm in BackupJobName, where the prefix prevents a bare "." or "..".
QString CleanJobName(const QString& Profile)
{
    static const QString Bad = QStringLiteral("\"*/:<>?\\|");
    QString Name = Profile;
    for (QChar& C : Name) {
        if (C.category() == QChar::Other_Control || Bad.contains(C))
            C = QLatin1Char('_');
    }
    return Name;
}

QString BackupJobName(const QString& JobDir, const QString& Profile)
{
    return JobDir + QStringLiteral("nk-") + CleanJobName(Profile) + QStringLiteral(".buj");
}

// A period counts as the start of an extension only after the last slash. "/jobs/nk-x.buj" gives
// "/jobs/nk-x.rsj", while "/a.b/job" has its period at 2 and its slash at 4, so the folder stays
// whole and the result is "/a.b/job.rsj".
QString RestoreJobName(const QString& BackupJobName)
{
    const qsizetype Slash = BackupJobName.lastIndexOf(QLatin1Char('/'));
    const qsizetype Dot = BackupJobName.lastIndexOf(QLatin1Char('.'));
    const QString Base = Dot > Slash ? BackupJobName.left(Dot) : BackupJobName;
    return Base + QStringLiteral(".rsj");
}

// The text is translated before the name is put in, so the catalogue needs one entry for all files
// and a translation must keep the %s.
QString JobSaveErrorText(const QString& FileName)
{
    return TryFormat(Tr("Error saving task \"%s\"!"), {FileName});
}

QString JobDirMasks(const QString& ExcludedDirs)
{
    return ExcludedDirs.isEmpty() ? DefaultDirMasks
                                  : DefaultDirMasks + QLatin1Char(',') + ExcludedDirs;
}

// The placeholder is written literally and not expanded here. LogDir is put in front as it stands,
// so it must be empty or end with a slash.
QString JobLogName(const QString& LogDir)
{
    return LogDir + QStringLiteral("%taskname%.log");
}

QString DefaultJobNote()
{
    return QLatin1Char('#') + Tr("Thunderbird mail backup") + QLatin1Char('#');
}

// Error and Reason are cleared first, so text from an earlier failure cannot remain after a
// success. A default note filled in by WriteBackupKeys stays in Job even when the save then fails.
bool WriteBackupJob(const QString& FileName, TBackupJob& Job, bool Unattended,
    const TJobMailSection& Mail, QString& Error, QString& Reason)
{
    Error.clear();
    Reason.clear();
    try {
        auto Ini = OpenJob(FileName, Reason);
        if (Ini) {
            WriteBackupKeys(*Ini, Job, Unattended, Mail);
            if (SaveJob(*Ini, Reason))
                return true;
        }
    } catch (const EIniFileError& E) {
        Reason = E.Message();  // a value that cannot be stored (a line break in a name)
    }
    Error = JobSaveErrorText(FileName);
    return false;
}

// The fields that are not read, such as Destination, MailDir, Calendar and the exclusion lists,
// keep the caller's values. Both early returns come before the first assignment to Job.
bool ReadBackupJob(const QString& FileName, TBackupJob& Job, const TJobMailSection& Mail)
{
    if (!QFileInfo::exists(FileName))
        return false;
    const auto Ini = TUnicodeIniFile::CreateForRead(FileName);
    if (!Ini->LoadError().isEmpty())
        return false;
    const QString& G = Global;
    QString Note = Ini->ReadString(G, QStringLiteral("Note"), QString());
    Note.replace(QLatin1Char('#'), QLatin1Char('"'));
    Job.TaskNote = Note;
    Job.DriveId = Ini->ReadString(G, QStringLiteral("DriveId"), DrivePrefixText());
    // No writer here sets BackupCount, so a rewrite leaves the counter in the file as it was.
    Job.BackupCount = Ini->ReadInteger(G, QStringLiteral("BackupCount"), 1);
    Job.NoCompression = Ini->ReadInteger(G, QStringLiteral("Compress"), 1) == 0;
    const bool CanMail = Mail.Read ? Mail.Read(*Ini, MailSection) : false;
    const int SendMail = Ini->ReadInteger(G, QStringLiteral("SendMail"), 0);
    // Without a Mail.Read function mail counts as impossible and the mode becomes 0, as it does
    // for a stored value outside 0 to 2.
    Job.MailMode = CanMail && SendMail >= 0 && SendMail <= 2 ? SendMail : 0;
    Job.CryptMode = Ini->ReadInteger(G, QStringLiteral("Encrypt"), 0);
    Job.Encrypt = Job.CryptMode > 0;
    Job.FixPassword = Job.Encrypt && Ini->ReadBool(G, QStringLiteral("FixPassword"), false);
    // The old password is wiped before the assignment, which would otherwise just drop its text.
    WipeString(Job.CryptPwd);
    Job.CryptPwd = PasswordFromStoredText(Ini->ReadString(Global, QStringLiteral("Password"), {}));
    // Undoes the shift made when writing: 2 gives index 1 and 1 gives index 0. Other values, such
    // as 0 or 3, fall back to index 0.
    const int Log = Ini->ReadInteger(G, QStringLiteral("LogFile"), 1) - 1;
    Job.LogIndex = Log >= 0 && Log < 2 ? Log : 0;
    Job.SyncMode = Ini->ReadInteger(G, QStringLiteral("SyncMode"), 0) != 0 ? 1 : 0;
    Job.UseRecycler = Job.SyncMode != 0 && Ini->ReadBool(G, QStringLiteral("UseRecycler"), false);
    return true;
}

bool WriteRestoreJob(
    const QString& FileName, const TRestoreJob& Job, QString& Error, QString& Reason)
{
    Error.clear();
    Reason.clear();
    try {
        auto Ini = OpenJob(FileName, Reason);
        if (Ini) {
            WriteUnicodeInfo(*Ini);
            // A file reused from a backup job would otherwise keep its old Global settings, since
            // OpenJob loads everything that is there.
            Ini->EraseSection(Global);
            const QString& R = RestoreSection;
            auto Int = [&](const char* Key, int Value) {
                Ini->WriteInteger(R, QString::fromLatin1(Key), Value);
            };
            auto Str = [&](const char* Key, const QString& Value) {
                Ini->WriteString(R, QString::fromLatin1(Key), Value);
            };
            Str("Source", Job.Source);
            Str("DestDir", Job.DestDir);
            Int("Origin", 0);
            Int("Overwrite", 0);
            Int("RestoreMode", 0);
            Int("ClearDest", Job.ClearDest ? 1 : 0);
            Int("LogFile", Job.LogIndex + 1);
            Str("LogName", JobLogName(Job.LogDir));
            Int("CreationTime", 1);
            Int("CopyPermissions", 0);
            Int("AllowJunctions", 0);
            Int("CopySummary", 0);
            Int("EmptyDirs", 0);
            Int("UnCompress", Job.UnCompress);
            Int("NoDecrypt", 0);
            // a job file is the main program's, which may store a password in it
            Ini->WriteSecret(R, QStringLiteral("Password"), QString());
            Int("SecurityCopies", 0);
            Int("BakSecMode", 0);
            Int("BakDirs", 1);
            Int("BakFiles", 1);
            Str("BakPrefix", QStringLiteral("~"));
            Str("BakSuffix", QStringLiteral("bak"));
            Int("SyncSecMode", 0);
            Int("SyncDirs", 1);
            Int("SyncFiles", 1);
            Str("SyncPrefix", QStringLiteral("_"));
            Str("SyncSuffix", QStringLiteral("sync"));
            // Keys not set here normally survive a rewrite, so a DirPrefix from an earlier file
            // has to be removed explicitly.
            Ini->DeleteKey(R, QStringLiteral("DirPrefix"));
            Str("DriveId", Job.DriveId);
            Int("Timespan", 2);
            Int("IgnoreDst", 1);
            Int("FtpBackup", 0);
            if (SaveJob(*Ini, Reason))
                return true;
        }
    } catch (const EIniFileError& E) {
        Reason = E.Message();
    }
    Error = JobSaveErrorText(FileName);
    return false;
}
