#pragma once

// The main program's job files as Nestkeep writes and reads them: the backup job (".buj") and
// the restore job (".rsj") of a mail profile. Both are suite UTF-16 INI files; the keys, their
// order in a new file and their values are what the main program and the other programs of
// the suite rely on. Keys that are not named here stay as the file holds them, so settings
// made for the job in the main program survive a rewrite.
//
// The error contract: the writers return false and say why (the message for the user, and the
// system's reason) when the file cannot be read for the rewrite, a value cannot be stored (a
// line break in a name) or the file cannot be saved; the old file is then untouched and no
// new one is made (the job is built in memory and replaces the file whole). A saved job has mode 0600: it holds a stored
// password. The caller marks its settings unchanged only after a save that returned true, so
// that a failed save is tried again.

#include <QString>

#include <functional>

class TMemIniFile;

// The mail report's section belongs to the mail settings, one layer up: the caller hands in
// how it is written and read.
struct TJobMailSection {
    // Erases section Section and writes it anew.
    std::function<void(TMemIniFile& Ini, const QString& Section)> Write;
    // Reads section Section; true when mail can be sent (a server and recipients are set).
    std::function<bool(const TMemIniFile& Ini, const QString& Section)> Read;
};

// The settings of a profile's backup job, as the main window holds them.
struct TBackupJob {
    QString Destination;  // as entered: placeholders and a volume-label form unexpanded
    QString TaskNote;
    QString DriveId;  // the drive-folder pattern ("Drv?")
    int MailMode = 0;  // ordinal of TMailMode: none, always, on error
    bool NoCompression = false;  // "No compression"
    bool Encrypt = false;  // "Encrypt files"
    int CryptMode = 0;
    bool FixPassword = false;  // "Use fixed password"
    QString CryptPwd;  // the fixed password; wiped when the record goes
    int LogIndex = 0;  // "Log file": 0 short, 1 long
    int SyncMode = 0;  // 1: "Synchronize backup directory"
    bool UseRecycler = false;  // "Use Recycle Bin"
    bool Calendar = true;  // "Include calendar data"
    QString MailDir;  // the profile folder
    QString ExcludedFiles;  // comma lists
    QString ExcludedTypes;
    QString ExcludedDirs;  // extra folder masks (option exclude)
    QString LogDir;  // option logdir, with a trailing "/"; empty by default
    int BackupCount = 1;  // read only; the counter of the placeholders
    // Overrides of an unattended run (options backupdir and logmode).
    QString BuDir;
    int LogMode = -1;

    TBackupJob() = default;
    TBackupJob(const TBackupJob&) = default;
    TBackupJob& operator=(const TBackupJob&) = default;
    ~TBackupJob();
};

// What a restore job says.
struct TRestoreJob {
    QString Source;  // the folder that holds the profile's backup
    QString DestDir;  // the folder restored into
    bool ClearDest = false;
    int UnCompress = 0;  // backup format: 0 plain, 1 gzip, 3 zip, -1 none found
    int LogIndex = 0;
    QString LogDir;
    QString DriveId;
};

// The folder masks never backed up, before the option exclude's.
extern const QString DefaultDirMasks;
// The file types stored uncompressed.
extern const QString NoCompressTypes;

// Profile with every control character and each of " * / : < > ? \ | replaced by "_", so that
// a name from the mail client's files can never leave the job folder.
QString CleanJobName(const QString& Profile);
// JobDir (with its trailing "/") + "nk-" + the cleaned profile name + ".buj".
QString BackupJobName(const QString& JobDir, const QString& Profile);
// The backup job's name with the extension ".rsj".
QString RestoreJobName(const QString& BackupJobName);
// "Error saving task \"%s\"!" for FileName.
QString JobSaveErrorText(const QString& FileName);

// The folder masks of section DirFilter: DefaultDirMasks, then "," and ExcludedDirs when that
// is not empty.
QString JobDirMasks(const QString& ExcludedDirs);
// The log name: LogDir + "%taskname%.log".
QString JobLogName(const QString& LogDir);
// The note of a new job: "#" + "Thunderbird mail backup" (translated) + "#".
QString DefaultJobNote();

// Writes the backup job FileName from Job; Unattended selects the overrides BuDir and LogMode.
// An empty TaskNote becomes DefaultJobNote (also in Job). Without Mail.Write section Mail
// stays as it is. False with Error (JobSaveErrorText) and Reason (the system's) on failure.
bool WriteBackupJob(const QString& FileName, TBackupJob& Job, bool Unattended,
    const TJobMailSection& Mail, QString& Error, QString& Reason);

// Reads the backup job FileName into Job: false, and Job unchanged, when the file does not
// exist or cannot be read. Only the keys of the job's reader are read; the dependent states
// follow the window's rules (a fixed password only with encryption, the recycle bin only while
// synchronising, mail off without server or recipients).
bool ReadBackupJob(const QString& FileName, TBackupJob& Job, const TJobMailSection& Mail);

// Writes the restore job FileName; its section Global is erased first, so a restore job never
// carries backup settings.
bool WriteRestoreJob(
    const QString& FileName, const TRestoreJob& Job, QString& Error, QString& Reason);
