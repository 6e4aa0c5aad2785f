/*
 * Turns arguments and settings into values, a status mode into options for the main program,
 * result codes into messages, and a folder into a backup format or a reason to refuse it. A job
 * file is also checked for signs that it was cut short. A restore works beside its target:
 * PrepareRestoreStage makes a stage folder, CommitRestoreStage swaps it in by two renames, and
 * DiscardRestoreStage drops it after a failure. RecoverInterruptedRestore finishes or undoes a
 * swap that was cut short, which relies on the same folder suffixes and on the record file. Apart
 * from the cached option words nothing is kept between calls.
 */
#include "apps/nestkeep/NestkeepRules.h"

#include "apps/nestkeep/MailMove.h"
#include "common/DamagedSettings.h"
#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WinExecute.h"
#include "platform/FileIo.h"
#include "platform/FileOps.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"
#include "platform/TreeCopy.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>

// ReadNestkeepConfig falls back on these two lists when the settings have no entry. Items are
// separated by commas without blanks; the types are extensions without their dot.
const QString DefaultExcludedFiles =
    QStringLiteral("parent.lock,global-messages-db.sqlite,.parentlock,lock");
// Not the write-ahead logs (".sqlite-wal"): after the client ended on a signal they hold data
// its databases do not have yet.
const QString DefaultExcludedTypes = QStringLiteral("SQLITE-SHM,LZ4,BAK,LOCK");

namespace {

const QString ConfigSection = QStringLiteral("Config");

// The option words in the order they are tested, made on first use.
const QStringList& OptionWordList()
{
    // A static local, because NestkeepOptions is defined further down: a global at this place
    // would be initialised before that table.
    static const QStringList words = OptionWords(NestkeepOptions);
    return words;
}

// The number the text begins with, Default when it begins with none.
int LeadingNumber(const QString& Text, int Default)
{
    // "12s" gives 12. An empty text or "-3" has no leading digit, so toInt gets an empty string,
    // fails, and Default is returned.
    qsizetype n = 0;
    while (n < Text.size() && Text.at(n) >= QLatin1Char('0') && Text.at(n) <= QLatin1Char('9'))
        ++n;
    bool ok = false;
    // Nine digits at most: a longer run of digits must not overflow into a negative mode.
    const int value = Text.left(std::min<qsizetype>(n, 9)).toInt(&ok);
    return ok ? value : Default;
}

bool Same(const QString& A, const char* B)
{
    return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

QString QuotedIfBlank(const QString& Text)
{
    // A path with a space gets quotes so that it stays one argument; any other text is passed on
    // bare.
    return Text.contains(QLatin1Char(' ')) ? QLatin1Char('"') + Text + QLatin1Char('"') : Text;
}

QString WithoutTrailingSlash(QString Path)
{
    // Stops at one character, so the root "/" is kept and does not become an empty path.
    while (Path.size() > 1 && Path.endsWith(QLatin1Char('/')))
        Path.chop(1);
    return Path;
}

// The path with links resolved as far as it exists, the rest appended cleaned.
QString ResolvedPath(const QString& Path)
{
    // An empty path stays empty instead of turning into the current folder; the refusal checks
    // rely on this to notice that no folder was given.
    if (Path.isEmpty())
        return Path;
    QString existing = QDir::cleanPath(ExpandIfRelative(Path));
    QString rest;
    // Moves the last name from existing to rest until something exists. With /data a link to
    // /mnt/d and /data/new/sub not there yet, rest grows to "new/sub", existing shrinks to /data,
    // and the result is /mnt/d/new/sub.
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        rest = existing.mid(slash + 1) + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
        existing = slash <= 0 ? QStringLiteral("/") : existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    const QString base = canonical.isEmpty() ? existing : canonical;
    return rest.isEmpty() ? base : JoinPath(base == QLatin1String("/") ? QString() : base, rest);
}

}  // namespace

// ---- Command line ----

// The parser tests these words in this order, --help prints them, and the README's option
// check reads them from here.
const TOptionTable NestkeepOptions = {
    {"force", nullptr,
        "backs up PROFILE unattended: writes its backup job, runs Sorvex and waits for it, "
        "without the window"},
    {"ini", "FILE",
        "another settings file: an absolute folder (ending in /, or without extension) gets "
        "the program's settings file in it; a name without / lies in the settings folder (.ini "
        "is added to a name without a dot)"},
    {"taskdir", "FOLDER", "the folder of the backup and restore jobs"},
    {"backupdir", "FOLDER", "the backup's destination for this unattended run"},
    {"logmode", "N", "the log setting of the job for this unattended run"},
    {"logdir", "FOLDER", "the folder of the job's log"},
    {"dark", nullptr, "the dark style"},
    {"exclude", "MASKS", "further folders to leave out, as masks separated by commas"},
    {"end", "MODE", "after the run: shutdown, lockdown, logoff, restart or poweroff"},
    {"suspend", "MODE", "after the run: standby or hibernate"},
    {"wait", "N", "the seconds Sorvex's status window stays (5)"},
    {"prompt", "MODE", "Sorvex's status window: wait, quiet, error or silent"},
};

TDownMode EndOptionMode(const QString& Value, bool& LockScreen)
{
    if (Same(Value, "shutdown"))
        return dmShutdown;
    // Shuts down like "shutdown" and in addition sets LockScreen. The other words leave LockScreen
    // alone, so the caller has to start it with false.
    if (Same(Value, "lockdown")) {
        LockScreen = true;
        return dmShutdown;
    }
    if (Same(Value, "logoff"))
        return dmLogOff;
    if (Same(Value, "restart"))
        return dmRestart;
    // The shortcut dialog offers "hybrid"; on Linux it powers off like "poweroff".
    if (Same(Value, "poweroff") || Same(Value, "hybrid"))
        return dmPowerOff;
    // An unknown or empty mode means no action after the run, so a mistyped word cannot end the
    // session.
    return dmNone;
}

TNestkeepCommandLine ParseNestkeepCommandLine(const QStringList& Args)
{
    TNestkeepCommandLine c;
    const QStringList& Words = OptionWordList();
    bool profileSeen = false;
    for (const QString& arg : Args) {
        const std::optional<QString> option = OptionText(arg, Words);
        if (!option) {
            // The first argument that is neither an option nor empty names the profile; later ones
            // are passed over.
            if (!profileSeen && !arg.isEmpty()) {
                c.MailProfile = arg;
                profileSeen = true;
            }
            continue;
        }
        // Split at the first colon, so the value may hold more of them: "logdir:/a:b" gives the
        // word "logdir" and the value "/a:b".
        const qsizetype colon = option->indexOf(QLatin1Char(':'));
        const QString word = colon < 0 ? *option : option->left(colon);
        const QString value = colon < 0 ? QString() : option->mid(colon + 1);
        // A bare "-" abbreviates every word; it must not start an unattended run.
        if (word.isEmpty())
            continue;
        // The first word that fits wins, so the table's order settles ambiguous abbreviations:
        // "log" fits both "logmode" and "logdir" and is taken as "logmode".
        const auto found = std::find_if(Words.cbegin(), Words.cend(),
            [&word](const QString& keyword) { return IsAbbrevOf(word, keyword); });
        if (found == Words.cend())
            continue;
        // The case numbers are positions in NestkeepOptions. Inserting or moving an entry there
        // shifts the meaning of the cases after it, so table and switch have to be changed
        // together.
        switch (found - Words.cbegin()) {
        case 0:
            c.Force = true;
            break;
        case 1:
            // An option without a file name is ignored, which keeps IniGiven from being true with
            // an empty name.
            if (!value.isEmpty()) {
                c.IniArg = value;
                c.IniGiven = true;
            }
            break;
        case 2:
            c.JobDir = value;
            break;
        case 3:
            c.BuDir = value;
            break;
        case 4:
            c.LogMode = LeadingNumber(value, 0);
            break;
        case 5:
            c.LogDir = AppendPathDelim(value);
            break;
        case 6:
            c.UseDarkMode = true;
            break;
        case 7:
            c.ExcludedDirs = value;
            break;
        case 8:
            c.LogOffMode = EndOptionMode(value, c.LockScreen);
            break;
        case 9:
            // Any other word leaves SuspendMode as it was, so no suspend is requested by mistake.
            if (Same(value, "standby"))
                c.SuspendMode = smStandby;
            else if (Same(value, "hibernate"))
                c.SuspendMode = smHibernate;
            break;
        case 10:
            c.WaitDelay = LeadingNumber(value, 5);
            break;
        case 11:
            // The numbers are the modes that PromptWord maps back to words. Everything not named
            // here, "delay" and an empty value included, becomes mode 1.
            c.StatusPrompt = Same(value, "wait") ? 0
                : Same(value, "quiet")           ? 2
                : Same(value, "error")           ? 3
                : Same(value, "silent")          ? 4
                                                 : 1;
            break;
        }
    }
    return c;
}

QString NestkeepIniName(const QString& IniArg, bool IniGiven, const QString& SettingsFolder,
    const QString& BaseName, const QString& CurrentDir)
{
    const QString fileName = BaseName + QStringLiteral(".ini");
    if (!IniGiven || IniArg.isEmpty())
        return JoinPath(WithoutTrailingSlash(SettingsFolder), fileName);
    // Placeholders are expanded before the path is looked at, because the expansion can decide
    // whether it is absolute.
    const QString value = ExpandFolderPlaceholders(IniArg);
    if (value.startsWith(QLatin1Char('/'))) {
        // The extension decides between folder and file: "/a/set" is a folder and gets the
        // program's settings file, "/a/set.ini" is used as it is. A folder with a dot in its name
        // needs the trailing "/" to be taken as one.
        if (value.endsWith(QLatin1Char('/')) || FileExtNoDot(value).isEmpty())
            return JoinPath(WithoutTrailingSlash(value), fileName);
        return value;
    }
    // A bare name lies in the settings folder: "work" becomes work.ini there, while "work.cfg"
    // keeps its name.
    if (!value.contains(QLatin1Char('/'))) {
        const QString name =
            value.contains(QLatin1Char('.')) ? value : value + QStringLiteral(".ini");
        return JoinPath(WithoutTrailingSlash(SettingsFolder), name);
    }
    // A relative path with a folder in it counts from CurrentDir: "sub/work" in /home/u gives
    // /home/u/sub/work.ini.
    const QString name =
        FileExtNoDot(value).isEmpty() ? AddExt(value, QStringLiteral("ini")) : value;
    return QDir::cleanPath(ExpandRelPath(CurrentDir, name));
}

// ---- Settings file ----

TNestkeepConfig ReadNestkeepConfig(const TMemIniFile& Ini)
{
    TNestkeepConfig c;
    // The position counts only as a pair; with one of the two missing, both stay unset.
    // WriteNestkeepConfig follows the same rule and leaves the old entries alone when there is no
    // position.
    if (Ini.ValueExists(ConfigSection, QStringLiteral("Top"))
        && Ini.ValueExists(ConfigSection, QStringLiteral("Left"))) {
        c.Top = Ini.ReadInteger(ConfigSection, QStringLiteral("Top"), 0);
        c.Left = Ini.ReadInteger(ConfigSection, QStringLiteral("Left"), 0);
    }
    c.BackupDirectory = Ini.ReadString(ConfigSection, QStringLiteral("BackupDirectory"), QString());
    c.MailProfile = Ini.ReadString(ConfigSection, QStringLiteral("MailProfile"), QString());
    c.BackupCalendar = Ini.ReadBool(ConfigSection, QStringLiteral("BackupCalendar"), true);
    // Values edited by hand are pulled into range: a wait of 0 becomes 1 and 500 becomes 99. The
    // status mode is held to 0 to 4, the modes PromptWord and StatusWindowItems know.
    c.WaitTime = std::clamp(Ini.ReadInteger(ConfigSection, QStringLiteral("WaitTime"), 5), 1, 99);
    c.StatusWindow =
        std::clamp(Ini.ReadInteger(ConfigSection, QStringLiteral("StatusWindow"), 1), 0, 4);
    c.ExcludedFiles =
        Ini.ReadString(ConfigSection, QStringLiteral("ExcludedFiles"), DefaultExcludedFiles);
    c.ExcludedTypes =
        Ini.ReadString(ConfigSection, QStringLiteral("ExcludedTypes"), DefaultExcludedTypes);
    return c;
}

void WriteNestkeepConfig(TMemIniFile& Ini, const TNestkeepConfig& Config)
{
    if (Config.Top && Config.Left) {
        Ini.WriteInteger(ConfigSection, QStringLiteral("Top"), *Config.Top);
        Ini.WriteInteger(ConfigSection, QStringLiteral("Left"), *Config.Left);
    }
    Ini.WriteString(ConfigSection, QStringLiteral("BackupDirectory"), Config.BackupDirectory);
    Ini.WriteString(ConfigSection, QStringLiteral("MailProfile"), Config.MailProfile);
    Ini.WriteBool(ConfigSection, QStringLiteral("BackupCalendar"), Config.BackupCalendar);
    Ini.WriteInteger(ConfigSection, QStringLiteral("WaitTime"), Config.WaitTime);
    Ini.WriteInteger(ConfigSection, QStringLiteral("StatusWindow"), Config.StatusWindow);
    Ini.WriteString(ConfigSection, QStringLiteral("ExcludedFiles"), Config.ExcludedFiles);
    Ini.WriteString(ConfigSection, QStringLiteral("ExcludedTypes"), Config.ExcludedTypes);
}

// ---- The run of the main program ----

QStringList StatusWindowItems()
{
    // The position in this list is the mode number: 1 closes automatically and is "delay" in
    // PromptWord, 3 waits only on error. Reordering the texts without changing PromptWord would
    // give the user another mode than the one chosen.
    return {Tr("Wait for prompt"), Tr("Close automatically"), Tr("Not visible"),
        Tr("Wait only on error"), Tr("Not visible except on errors")};
}

QString PromptWord(int Mode)
{
    switch (Mode) {
    case 0:
        return QStringLiteral("wait");
    case 2:
        return QStringLiteral("quiet");
    case 3:
        return QStringLiteral("error");
    case 4:
        return QStringLiteral("silent");
    // Covers mode 1 and any number outside 0 to 4, so an unexpected value still gives a window
    // that closes by itself.
    default:
        return QStringLiteral("delay");
    }
}

bool StatusModeHasDelay(int Mode)
{
    // The seconds matter to "delay" and to mode 3, "error". Going through PromptWord lets numbers
    // out of range count as "delay" here too.
    return PromptWord(Mode) == QLatin1String("delay") || Mode == 3;
}

QString BuildRunOptions(int Mode, int Seconds, bool OnTop)
{
    // Mode 1 with 5 seconds gives prompt "delay", wait 5 and the status, hide and force options;
    // mode 2 gives the same with "quiet" and without the wait.
    QString options = OptionWithValue(QStringLiteral("prompt"), PromptWord(Mode));
    if (StatusModeHasDelay(Mode))
        options += OptionWithNumber(QStringLiteral("wait"), Seconds);
    options += OptionWithValue(
        QStringLiteral("status"), OnTop ? QStringLiteral("ontop") : QStringLiteral("normal"));
    options += OptionSwitch(QStringLiteral("hide")) + OptionSwitch(QStringLiteral("force"));
    return options;
}

QString BackupCommandLine(const QString& SvPath, const QString& JobFile, const QString& Options)
{
    // No blank is put before the options, so the option helpers have to bring their own, and a
    // caller's Options text has to begin with one.
    return QuotedIfBlank(SvPath) + QLatin1Char(' ') + QuotedIfBlank(JobFile)
        + OptionWithValue(QStringLiteral("startapp"), QStringLiteral("nestkeep")) + Options;
}

QString RestoreCommandLine(const QString& SvPath, const QString& JobFile)
{
    // A restore takes no options from the form: its status window waits for the prompt whatever
    // the user chose for backups.
    return QuotedIfBlank(SvPath) + QLatin1Char(' ') + QuotedIfBlank(JobFile)
        + OptionSwitch(QStringLiteral("hide"))
        + OptionWithValue(QStringLiteral("prompt"), QStringLiteral("wait"))
        + OptionSwitch(QStringLiteral("restore"));
}

QString RunResultMessage(int Result, bool Restore)
{
    if (Result == 0)
        return QString();
    // With ExitCodeFlag set the program did run, and the low byte is its exit code. Without the
    // flag the number is a system error from the attempt to run it, so the two must not share a
    // text.
    if ((Result & ExitCodeFlag) != 0) {
        const int code = Result & 0xFF;
        QString text = TaskResultText(code);
        // Codes 4 and 5 get their own wording for a restore; the other codes share the text used
        // for backups.
        if (Restore && code == 4)
            text = Tr("Errors during restore!");
        else if (Restore && code == 5)
            text = Tr("The restore was aborted by the user or due to an error!");
        return TryFormat(Tr("Error reported by Sorvane: %s"), {text});
    }
    return TryFormat(Tr("Error on executing Sorvane: %s"), {platform::systemErrorText(Result)});
}

int RunExitCode(int Result)
{
    if (Result == 0)
        return 0;
    if ((Result & ExitCodeFlag) != 0) {
        const int code = Result & 0xFF;
        // A flagged result with a low byte of 0 is still no success, so it becomes 1 rather than
        // 0.
        return code != 0 ? code : 1;
    }
    // A system error is not passed on as a number: ENOENT, which is 2 on Linux, would look like
    // exit code 2 of the program.
    return 1;
}

// ---- Restore ----

int DetectBackupFormat(const QString& Folder)
{
    // Thunderbird keeps prefs.js in each profile, so its form stands for the whole backup. The
    // packed forms are tested first: a folder with both prefs.js.zip and prefs.js gives 3, not 0.
    // Callers treat any negative result as no profile data.
    const QString prefs = JoinPath(Folder, QStringLiteral("prefs.js"));
    if (QFileInfo(prefs + QStringLiteral(".zip")).isFile())
        return 3;
    if (QFileInfo(prefs + QStringLiteral(".gz")).isFile()
        || QFileInfo(prefs + QStringLiteral(".gze")).isFile())
        return 1;
    if (QFileInfo(prefs).isFile())
        return 0;
    return -1;
}

QString ProfileBackupPlace(const QString& Dest, const QString& DriveId, const QString& MailDir)
{
    return WithoutTrailingSlash(
        JoinPath(WithoutTrailingSlash(Dest), DriveDirName(DriveId, MailDir)));
}

QString RestoreTargetRefusal(const QString& Target, const QString& Source)
{
    // Both paths are resolved before they are compared, so a link that leads into the backup is
    // noticed as well.
    const QString target = ResolvedPath(Target);
    if (target.isEmpty())
        return Tr("No directory specified!");
    const QString source = ResolvedPath(Source);
    // The first argument of IsInsideDir is the outer folder. With the backup in /b/p, the target
    // /b/p/x is refused, but /b is allowed, since without clearing nothing there is emptied.
    if (!source.isEmpty() && IsInsideDir(source, target))
        return Tr("The directory is the backup or lies inside it.");
    return QString();
}

QString ClearTargetRefusal(const QString& Target, const QString& Source, const QString& TbApp)
{
    const QString target = ResolvedPath(Target);
    if (target.isEmpty())
        return Tr("No directory specified!");
    QString resolved;
    // Only EPERM refuses here; any other result goes on to the checks below.
    if (platform::checkRemovable(target, resolved) == EPERM)
        return Tr("The system root, the home directory and the directories above it are "
                  "never cleared.");
    const QString client = ResolvedPath(TbApp);
    // Refuses the client's folder and the folders above it. A single profile inside it passes, as
    // that is the usual target.
    if (!client.isEmpty() && IsInsideDir(target, client))
        return Tr("The directory holds all Thunderbird profiles.");
    const QString source = ResolvedPath(Source);
    // Tested in both directions, unlike RestoreTargetRefusal: clearing a folder above the backup
    // would delete the backup before it is read.
    if (!source.isEmpty() && (IsInsideDir(target, source) || IsInsideDir(source, target)))
        return Tr("The directory holds the backup or lies inside it.");
    return QString();
}

// ---- Reading a job ----

QString JobFileDamage(const QString& FileName)
{
    // Something else in the job's place is no damaged job; saving it says what is wrong.
    if (!QFileInfo(FileName).isFile())
        return QString();
    QByteArray bytes;
    const int rc = platform::readRegularFile(FileName, MaxIniFileSize, bytes);
    // The file can vanish between the check above and the read; a job that is not there is not a
    // damaged one.
    if (rc == ENOENT)
        return QString();
    if (rc != 0)
        return platform::systemErrorText(rc);
    if (bytes.isEmpty())
        return Tr("The file is empty.");
    // UTF-16 takes two bytes for a unit, so an odd length such as 101 bytes shows that the end is
    // missing.
    const TIniEncoding encoding = DetectIniEncoding(bytes);
    if ((encoding == TIniEncoding::Utf16LE || encoding == TIniEncoding::Utf16BE)
        && bytes.size() % 2 != 0)
        return Tr("The file ends in the middle of a character.");
    const QString text = DecodeIniBytes(bytes, encoding);
    // The replacement character marks bytes that could not be decoded. Zero characters are refused
    // too, as a text file has none.
    if (text.contains(QChar(0)) || text.contains(QChar::ReplacementCharacter))
        return Tr("The file holds bytes that are no text.");
    bool global = false;
    // "\r\n" stands first in the pattern so that it counts as one line end; otherwise the line
    // numbers in the messages would be doubled for such files.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))
            || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return TryFormat(Tr("Line %d is cut off."), {i + 1});
            // Once found, the section stays found whatever follows. Case and blanks inside the
            // brackets do not matter, so "[ global ]" counts.
            global = global
                || line.mid(1, line.size() - 2)
                        .trimmed()
                        .compare(QLatin1String("Global"), Qt::CaseInsensitive)
                    == 0;
            continue;
        }
        // Whatever is neither blank, a comment nor a section has to be an entry, so a line that
        // ends within its key is reported.
        if (!line.contains(QLatin1Char('=')))
            return TryFormat(Tr("Line %d is cut off."), {i + 1});
    }
    if (!global)
        return Tr("The section [Global] is missing.");
    return QString();
}

QString JobDamageText(const QString& JobName)
{
    const QString damage = JobFileDamage(JobName);
    if (damage.isEmpty())
        return QString();
    return TryFormat(Tr("The backup task \"%s\" could not be read whole:"), {JobName})
        + QStringLiteral("\r\n") + damage;
}

QString KeepDamagedJob(const QString& JobName)
{
    // The text is empty for a job that is whole or does not exist. ReportJobDamage shows a message
    // only when the result of this function is not empty.
    const QString text = JobDamageText(JobName);
    return KeepDamagedFile(JobName, text, text);
}

// ---- The restore stage ----

int PrepareRestoreStage(const QString& Target, bool Clear, TRestoreStage& Stage, QString& Failed)
{
    // Reset before anything can fail, so after an error Stage names no folder and
    // DiscardRestoreStage has nothing to remove.
    Stage = TRestoreStage();
    Failed.clear();
    // Links are followed to the real folder, because that is what gets renamed later; a link to
    // the profile then stays valid.
    const QString target = QFileInfo(Target).canonicalFilePath();
    platform::FileStatus status;
    if (target.isEmpty() || platform::statFile(target, false, status) != 0)
        return ENOENT;
    if (!status.isDirectory())
        return ENOTDIR;
    // The home and the folders above it are never set aside as a whole.
    QString acted;
    const int removable = platform::checkRemovable(target, acted);
    // A mount point cannot be renamed, and the swap consists of renames. EBUSY is returned for it
    // because RestoreStageFailureText explains a mount point on that code.
    if (removable == EPERM || removable == EBUSY || platform::isMountRoot(target)) {
        Failed = target;
        return removable == EPERM ? EPERM : EBUSY;
    }
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash <= 0 ? QStringLiteral("/") : target.left(slash);
    QString stage;
    // The stage lies beside the target, on the same file system, so it can be renamed into place
    // without copying. For /p/abc it is /p/abc.restoring- plus a random ending, the pattern
    // RestoreStagesOf searches for.
    int rc = platform::createTempFolder(
        parent, target.mid(slash + 1) + QStringLiteral(".restoring-"), stage);
    if (rc != 0) {
        Failed = parent;
        return rc;
    }
    // Without clearing, the stage first gets a copy of what the target holds, because the swap
    // replaces the whole folder and files missing from the backup would otherwise disappear from
    // it.
    if (!Clear) {
        QStringList names, unusable;
        rc = platform::listFolder(target, names, unusable);
        // Entries the listing cannot name make the whole step fail, as they would silently be
        // missing from the folder put in place.
        if (rc == 0 && !unusable.isEmpty()) {
            rc = EILSEQ;
            Failed = unusable.first();
        }
        platform::TreeCopyStats stats;
        for (const QString& name : std::as_const(names)) {
            // Tested at the top so that a failed listing skips the copying and the first failed
            // copy ends it, with Failed still naming the culprit.
            if (rc != 0)
                break;
            rc = platform::copyTree(JoinPath(target, name), JoinPath(stage, name), stats, Failed);
        }
        // The half-made stage goes away; the target has only been read so far and is unchanged.
        if (rc != 0) {
            platform::removeTree(stage);
            if (Failed.isEmpty())
                Failed = target;
            return rc;
        }
    }
    Stage.Target = target;
    Stage.Stage = stage;
    return 0;
}

int CommitRestoreStage(TRestoreStage& Stage, const std::function<void()>& SetAside)
{
    platform::FileStatus status;
    int rc = platform::statFile(Stage.Target, false, status);
    if (rc != 0)
        return rc;
    const quint32 mode = status.permissions();
    // One earlier copy is kept: the one an earlier restore left goes now.
    const QString kept = Stage.Target + QStringLiteral(".before-restore");
    platform::FileStatus old;
    if (platform::statFile(kept, false, old) == 0) {
        // A file or link under that name was not left by a restore, so it is not deleted; the
        // commit fails with the target still in place.
        if (!old.isDirectory())
            return EEXIST;
        if ((rc = platform::removeTree(kept)) != 0)
            return rc;
    }
    // From here until the second rename the target does not exist under its name.
    // RecoverInterruptedRestore recognises this gap by a missing target with its .before-restore
    // folder beside it.
    rc = platform::renameNoReplace(Stage.Target, kept);
    if (rc != 0)
        return rc;
    // Called inside the gap: the old data are already set aside and the restored ones not yet in
    // place.
    if (SetAside)
        SetAside();
    rc = platform::renameNoReplace(Stage.Stage, Stage.Target);
    if (rc != 0) {
        // The old folder goes back to its name, and the caller still gets the error of the second
        // rename. Stage.Stage is kept, so DiscardRestoreStage can remove the restored data.
        platform::renameNoReplace(kept, Stage.Target);
        return rc;
    }
    Stage.Kept = kept;
    // The stage is now the target itself; with the name emptied, a later DiscardRestoreStage
    // removes nothing.
    Stage.Stage.clear();
    // The new folder came from createTempFolder with permissions of its own, so it is given those
    // the old one had.
    platform::setPermissions(Stage.Target, mode);
    return 0;
}

qint64 FolderBytes(const QString& Folder)
{
    qint64 bytes = 0;
    // Hidden files count, links do not, so data outside the folder are not added. The sum is of
    // file lengths, not of disk blocks; a missing folder gives 0.
    QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

QString RestoreRecordName(const QString& Folder)
{
    return JoinPath(Folder, QStringLiteral("nestkeep-restore.json"));
}

namespace {

// The stages a restore into Target may have left beside it; createTempFolder names them with
// the prefix and six characters.
QStringList RestoreStagesOf(const QString& Target)
{
    QStringList stages;
    const qsizetype slash = Target.lastIndexOf(QLatin1Char('/'));
    // Only an absolute path with a last name can be searched: an empty target, "/" or "/p/" gives
    // no stages.
    if (!Target.startsWith(QLatin1Char('/')) || slash < 0 || slash == Target.size() - 1)
        return stages;
    const QString parent = slash == 0 ? QStringLiteral("/") : Target.left(slash);
    const QStringList entries =
        QDir(parent).entryList({Target.mid(slash + 1) + QStringLiteral(".restoring-??????")},
            QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& entry : entries)
        stages << JoinPath(parent, entry);
    return stages;
}

void RemoveRestoreStages(const QStringList& Stages, QStringList& Said)
{
    for (const QString& stage : Stages) {
        // Measured before the removal, since the message tells how much was deleted.
        const qint64 bytes = FolderBytes(stage);
        if (platform::removeTree(stage) == 0)
            Said << TryFormat(Tr("What it had restored (\"%s\", %s) was removed."),
                {stage, FormatSettingByteSize(bytes)});
        else
            Said << TryFormat(Tr("What it had restored, \"%s\", could not be removed."), {stage});
    }
}

}  // namespace

QString RecoverInterruptedRestore(const QString& Folder, const QStringList& Profiles)
{
    const QString record = RestoreRecordName(Folder);
    QStringList left;
    // Stages beside the known profiles are gathered even without a record. If neither exists, the
    // function returns without taking the lock.
    for (const QString& profile : Profiles)
        left += RestoreStagesOf(QDir::cleanPath(profile));
    if (!QFileInfo::exists(record) && left.isEmpty())
        return {};
    // Held by a restore that still runs: nothing was cut short.
    const TWorkLock lock(Folder);
    // The lock is held until the function returns, so no other holder can start using the folders
    // while they are renamed and removed.
    if (!lock.Held())
        return {};
    QStringList messages;
    QByteArray data;
    if (platform::readRegularFile(record, 1 << 20, data) == 0) {
        // A record that is no valid JSON gives an empty target here; no stages are then found and
        // no message names it, but the record is still removed below.
        const QString target =
            QJsonDocument::fromJson(data).object().value(QStringLiteral("Target")).toString();
        QStringList stages = RestoreStagesOf(target);
        // Stages of the recorded target are dealt with in this block and taken off the general
        // list, or they would be removed and reported twice.
        for (const QString& stage : std::as_const(stages))
            left.removeAll(stage);
        const QString kept = target + QStringLiteral(".before-restore");
        QStringList said;
        platform::FileStatus status;
        const bool targetThere =
            !target.isEmpty() && platform::statFile(target, false, status) == 0;
        // A target that exists means that the swap had not begun or was complete, so only leftover
        // stages are cleaned up. A missing target beside its .before-restore folder means it
        // stopped halfway.
        if (target.startsWith(QLatin1Char('/')) && !targetThere
            && platform::statFile(kept, false, status) == 0) {
            // Exactly one stage can be taken for the restored data. With none, or with several
            // that cannot be told apart, the branch below puts the old data back instead.
            if (stages.size() == 1) {
                // Cut between the two renames of the swap, which only follows a restore that
                // succeeded: the restored data take their place.
                if (platform::renameNoReplace(stages.first(), target) == 0) {
                    said << TryFormat(
                        Tr("The restored mail data were put in place in \"%s\"; the data it held "
                           "before are in \"%s\"."),
                        {target, kept});
                    // The stage has become the target, so it must not be reported as removed
                    // below.
                    stages.clear();
                }
            } else if (platform::renameNoReplace(kept, target) == 0) {
                said << TryFormat(Tr("The mail data were put back in \"%s\"."), {target});
            }
        }
        RemoveRestoreStages(stages, said);
        // The record goes last: if this repair is cut short as well, the next call still finds the
        // target's name and can go on.
        platform::removeFile(record);
        if (!target.isEmpty())
            messages << TryFormat(
                            Tr("A restore of the mail data to \"%s\" was interrupted."), {target})
                    + (said.isEmpty() ? QString()
                                      : QStringLiteral("\r\n") + said.join(QStringLiteral("\r\n")));
    }
    if (!left.isEmpty()) {
        // Left by a restore cut short before restores were recorded.
        QStringList said;
        RemoveRestoreStages(left, said);
        messages << Tr("A restore of the mail data was interrupted earlier.")
                + QStringLiteral("\r\n") + said.join(QStringLiteral("\r\n"));
    }
    return messages.join(QStringLiteral("\r\n"));
}

QString RestoreStageFailureText(const QString& Target, int Error, const QString& Failed, bool Clear)
{
    // The canonical path is empty when the target does not exist; the mount check then uses the
    // path as given.
    const QString resolved = QFileInfo(Target).canonicalFilePath();
    if (Error == EBUSY && platform::isMountRoot(resolved.isEmpty() ? Target : resolved))
        return TryFormat(
            Tr("Cannot restore to \"%s\":\r\nit is a mount point, which a restore cannot "
               "replace. Restore into a folder inside it."),
            {Target});
    // A full disk or quota gets its own text only when the old content had to be copied. The size
    // named is that of the target, about what the second copy takes: a profile of 3 GB needs some
    // 3 GB more.
    if (!Clear && (Error == ENOSPC || Error == EDQUOT))
        return TryFormat(
            Tr("Cannot restore to \"%s\":\r\na restore that does not clear the profile first "
               "needs room for a second copy of it beside it: %s more on that file system."),
            {Target, FormatSettingByteSize(FolderBytes(Target))});
    return TryFormat(Tr("Cannot restore to \"%s\":\r\n%s"),
        {Target,
            platform::systemErrorText(Error)
                + (Failed.isEmpty() ? QString() : QStringLiteral(": ") + Failed)});
}

void DiscardRestoreStage(const TRestoreStage& Stage)
{
    // The name is empty after a commit and after a failed preparation, so this can be called at
    // the end of a restore whatever its outcome.
    if (!Stage.Stage.isEmpty())
        platform::removeTree(Stage.Stage);
}
