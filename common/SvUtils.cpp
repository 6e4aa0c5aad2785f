/*
 * Finds the suite's folders, settings, logs, help and main program, fills in %...% placeholders,
 * and translates between volume-label paths (":LABEL:/rest") and mounted ones. InitSettingsFolder
 * stores its choice in SettingsFolder, which DefaultProgramIniFile and GetLogFolder read
 * afterwards. For a log name that begins with "%dest%", the task's destination has its label
 * resolved, then its path placeholders filled in, and then goes into the log placeholders. The
 * volume-label code asks DriveFacts() about mounts, so SetDriveFacts redirects it as a whole. The
 * rest builds option strings, source folder names, titles and texts.
 */
#include "common/SvUtils.h"

#include "common/BuConsts.h"
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/LangUtils.h"
#include "common/MessageService.h"
#include "common/NumberUtils.h"
#include "common/PathUtils.h"
#include "common/PlaceHolders.h"
#include "common/StringUtils.h"
#include "common/WinApiUtils.h"
#include "common/WinDevUtils.h"
#include "common/WinShell.h"
#include "platform/Registry.h"
#include "platform/Translation.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>

#include <memory>
#include <utility>

namespace {

const QString SuiteKey = QStringLiteral("Software\\Sorvane6");
const QString SettingsSubDir = QStringLiteral("Sorvex6/");
// The file name is appended directly, so the closing slash has to stay.
const QString V5SubDir = QStringLiteral("Sorvex5/");
const int MigrationBufferSize = 0x40000;

QString FileNamePart(const QString& Path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text: "a.ini" stays
    // "a.ini", "/x/a.ini" gives "a.ini".
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The path as the file system resolves it: an existing file, or one not yet made in an
// existing folder, under its canonical name; else the cleaned absolute text.
QString ResolvedPath(const QString& Path)
{
    const QFileInfo file(Path);
    if (file.exists())
        return file.canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist, so its folder is resolved
    // instead; a target behind a linked folder still equals its real spelling.
    const QFileInfo folder(file.absolutePath());
    if (folder.isDir())
        return folder.canonicalFilePath() + QLatin1Char('/') + file.fileName();
    return QDir::cleanPath(file.absoluteFilePath());
}

// Paths compare exactly, yet two spellings of one file ("./", "..", a linked folder) count
// as the same file.
bool IsSameFile(const QString& A, const QString& B)
{
    return ResolvedPath(A) == ResolvedPath(B);
}

// Only ECopyError and classes derived from it are swallowed; another exception still reaches the
// caller.
void CopyIgnoringErrors(const QString& Source, const QString& Dest)
{
    try {
        CopyFileKeepTimes(Source, Dest, -1, MigrationBufferSize);
    } catch (const ECopyError&) {
        // The copy leaves Dest as it was; the program starts with its defaults.
    }
}

}  // namespace

// An empty IniPath counts as a missing one, so Default covers both.
QString ReadSettingsFolder(const QString& Default)
{
    const std::optional<QString> folder = platform::readRegistryString(
        platform::RegistryHive::CurrentUser, SuiteKey, QStringLiteral("IniPath"));
    return folder && !folder->isEmpty() ? *folder : Default;
}

void GetUserFolders(QString& SettingsDefault, QString& Documents, QString& ProgramFiles)
{
    SettingsDefault = GetAppDataSubFolder(SettingsSubDir, false);
    Documents = AppendPathDelim(GetDocumentsFolder());
    ProgramFiles = AppendPathDelim(GetProgramFilesFolder());
}

// Makes two attempts: the folder chosen by Rule, then the user's default one. SettingsFolder is
// set even when both fail, so the return value is the one sign that the folder may be missing.
bool InitSettingsFolder(TSettingsRule Rule)
{
    QString settingsDefault, documents, programFiles;
    GetUserFolders(settingsDefault, documents, programFiles);
    QString folder;
    // The portable rule keeps the settings beside the program when that runs from a USB drive or
    // the user has no default folder; otherwise IniPath or the default applies.
    if (Rule == TSettingsRule::Portable && (settingsDefault.isEmpty() || IsUsbDrive(ProgramDir)))
        folder = ProgramDir;
    else
        folder = ExpandBelowAppData(ReadSettingsFolder(settingsDefault));
    folder = AppendPathDelim(folder);
    bool created = ForceSettingsDirectories(folder);
    if (!created) {
        // A folder that cannot be made, such as an IniPath on a missing drive, gives way to the
        // user's default.
        folder = AppendPathDelim(settingsDefault);
        created = ForceSettingsDirectories(folder);
    }
    SettingsFolder = folder;
    return created;
}

QString DefaultProgramIniFile()
{
    return AppendPathDelim(SettingsFolder) + ProgramName + QStringLiteral(".ini");
}

// True means that FileName is the default file itself or that a copy to it was tried, even a
// failed one; False that it exists already or that there is nothing to copy.
bool MigrateFromSettingsFolder(const QString& FileName)
{
    const QString defaultFile = GetAppDataSubFolder(SettingsSubDir, false) + FileNamePart(FileName);
    // Has to come before the existence test, which would answer False for the default file itself.
    if (IsSameFile(FileName, defaultFile))
        return true;
    if (QFileInfo::exists(FileName) || !QFileInfo::exists(defaultFile))
        return false;
    CopyIgnoringErrors(defaultFile, FileName);
    return true;
}

void MigrateFromV5(const QString& Folder, const QString& FileName)
{
    const QString oldFile = AppendPathDelim(Folder) + V5SubDir + FileNamePart(FileName);
    // An existing FileName is left alone, so later calls change nothing once it is there.
    if (!QFileInfo::exists(FileName) && QFileInfo::exists(oldFile))
        CopyIgnoringErrors(oldFile, FileName);
}

// ---- Placeholders ----

namespace {

const QChar Percent = QLatin1Char('%');

// Lets the callers work out a value just for tokens that occur; the match ignores case, as
// ReplacePlaceholder does.
bool HasPlaceholder(const QString& Text, QLatin1String Token)
{
    return Text.contains(Token, Qt::CaseInsensitive);
}

}  // namespace

// Replaces every occurrence. An empty Value deletes the token, so a caller that wants to keep an
// unresolved one must test first, as ExpandFolderPlaceholders does.
void ReplacePlaceholder(QString& Text, QLatin1String Token, const QString& Value)
{
    Text.replace(Token, Value, Qt::CaseInsensitive);
}

namespace {

// Width is a minimum: (7, 2) gives "07", (123, 2) gives "123".
QString Digits(qint64 Value, int Width)
{
    return QStringLiteral("%1").arg(Value, Width, 10, QLatin1Char('0'));
}

QString LoginNameValue()
{
    return PathElementText(GetLoginName());
}

QString ComputerNameValue()
{
    return PathElementText(GetComputerNameText());
}

// Index is the position in DatePlaceholders, so the case numbers here have to move with that list.
QString DateValue(int Index, const QDate& Date)
{
    switch (Index) {
    case 12:
        return LoginNameValue();
    case 13:
        return ComputerNameValue();
    default:
        return DatePlaceholderValue(Index, Date);
    }
}

// The first cycle token beginning with Start ("%d#") becomes (X - 1) mod n + 1 everywhere.
void ExpandCycleToken(QString& Text, QLatin1String Start, qint64 X)
{
    const qsizetype open = Text.indexOf(Start, 0, Qt::CaseInsensitive);
    if (open < 0)
        return;
    const qsizetype close = Text.indexOf(Percent, open + Start.size());
    if (close < 0)
        return;
    // The token is taken with its number, so a second one with another n is untouched here: of
    // "%d#7% %d#14%" just the first is replaced.
    const QString token = Text.mid(open, close - open + 1);
    bool isNumber = false;
    const qint64 n = QStringView(Text)
                         .mid(open + Start.size(), close - open - Start.size())
                         .toLongLong(&isNumber);
    QString value;
    // A missing, unreadable or zero n leaves value empty, which deletes the token; zero would also
    // divide by zero below.
    if (isNumber && n != 0) {
        // The sign of n is dropped. X = 10 with n = 7 gives (10 - 1) % 7 + 1 = 3; X = 13 with n =
        // 12 gives 1, written "01".
        const qint64 length = n < 0 ? -n : n;
        // Padding to the width of n gives the values of a cycle up to 999 equal length, so names
        // sort in order.
        const int width = length < 10 ? 1 : length < 100 ? 2 : 3;
        value = Digits((X - 1) % length + 1, width);
    }
    Text.replace(token, value, Qt::CaseInsensitive);
}

// Index follows TimePlaceholders. The empty default deletes the listed forms that have no value
// here.
QString TimeValue(int Index, const QTime& Time)
{
    switch (Index) {
    case 0:
        return Time.toString(QStringLiteral("HHmmss"));
    case 1:
        return Digits(Time.hour(), 2);
    case 2:
        return Digits(Time.minute(), 2);
    case 7:
        return LoginNameValue();
    case 8:
        return ComputerNameValue();
    default:
        return QString();  // the picker's cycle forms, %volume% and %mode%
    }
}

// Machine-wide data of programs; what the all-users data folder holds elsewhere.
const QString MachineDataFolder = QStringLiteral("/var/lib");

// Index follows FolderPlaceholders. An empty result makes ExpandFolderPlaceholders keep the token
// as it stands.
QString FolderValue(int Index)
{
    switch (Index) {
    case 0:
        return GetSpecialFolder(CSIDL_PERSONAL);
    case 1:
        return GetSpecialFolder(CSIDL_APPDATA);
    case 2:
        return GetSpecialFolder(CSIDL_PROFILE);
    case 3:
        return GetSpecialFolder(CSIDL_DESKTOP);
    case 5:
        return GetProgramFilesPath(0);
    case 6: {
        // Cut to the form without a closing slash: "/opt/app/" gives "/opt/app". The root would
        // leave "/" and gives the empty text, so the token stays.
        QString folder = ProgramDir;
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        return folder == QLatin1String("/") ? QString() : folder;
    }
    case 7:
    case 9:
        return LoginNameValue();
    case 8:
    case 10:
        return ComputerNameValue();
    default:
        return QString();  // %favorites%
    }
}

// Index follows SystemFolderPlaceholders; numbers without a case fall to the empty default and
// keep their token.
QString SystemFolderValue(int Index)
{
    switch (Index) {
    case 0:
        return GetSpecialFolder(CSIDL_APPDATA);
    case 1:
        return GetSpecialFolder(CSIDL_LOCAL_APPDATA);
    case 2:
    case 8:
        return MachineDataFolder;
    case 4:
        return GetProgramFilesPath(4);
    case 5:
        return GetProgramFilesPath(5);
    case 9:
        return GetSpecialFolder(CSIDL_PROFILE);
    default:
        return QString();  // %public% and the 32-bit folders
    }
}

bool IsPathSeparator(QChar C)
{
    return C == QLatin1Char('/') || C == QLatin1Char('\\');
}

// The mount point holding the absolute Path, without trailing "/" (the root gives the empty
// text); empty for a relative path.
QString DrivePartOf(const QString& Path);

}  // namespace

QString ExpandDatePlaceholders(const QString& Text, int Counter)
{
    // The clock is read once, so date and time in one text cannot straddle midnight.
    return ExpandDatePlaceholders(Text, Counter, QDateTime::currentDateTime());
}

QString ExpandDatePlaceholders(const QString& Text, int Counter, const QDateTime& Now)
{
    QString result = Text;
    if (!result.contains(Percent))
        return result;
    const QDate date = Now.date();
    for (int i = 0; i < int(DatePlaceholders.size()); ++i)
        if (HasPlaceholder(result, DatePlaceholders[i]))
            ReplacePlaceholder(result, DatePlaceholders[i], DateValue(i, date));
    // A Counter of 0 or less skips the cycle tokens. They have to run before the time loop, whose
    // list holds cycle forms too and would replace them with nothing.
    if (Counter > 0) {
        ExpandCycleToken(result, QLatin1String("%d#"), date.dayOfYear());
        ExpandCycleToken(result, QLatin1String("%w#"), date.weekNumber());
        ExpandCycleToken(result, QLatin1String("%m#"), date.month());
        // Counter 5 with "%v#3%" gives (5 - 1) % 3 + 1 = 2, so three names take turns.
        ExpandCycleToken(result, QLatin1String("%v#"), Counter);
    }
    for (int i = 0; i < int(TimePlaceholders.size()); ++i)
        if (HasPlaceholder(result, TimePlaceholders[i]))
            ReplacePlaceholder(result, TimePlaceholders[i], TimeValue(i, Now.time()));
    return result;
}

QString ExpandFolderPlaceholders(const QString& Text)
{
    QString result = Text;
    if (!result.contains(Percent))
        return result;
    for (int i = 0; i < int(FolderPlaceholders.size()); ++i) {
        if (!HasPlaceholder(result, FolderPlaceholders[i]))
            continue;
        const QString value = FolderValue(i);
        // A token without a value stays in the text, so its "%" is still there for
        // CutUnresolvedPath to find.
        if (!value.isEmpty())
            ReplacePlaceholder(result, FolderPlaceholders[i], value);
    }
    for (int i = 0; i < int(SystemFolderPlaceholders.size()); ++i) {
        if (!HasPlaceholder(result, SystemFolderPlaceholders[i]))
            continue;
        const QString value = SystemFolderValue(i);
        if (!value.isEmpty())
            ReplacePlaceholder(result, SystemFolderPlaceholders[i], value);
    }
    return result;
}

// Keeps the elements before the first one with a "%". In "/a/%x%/b" start moves to 1, then 3; the
// element "%x%" ends the loop and "/a/" is returned.
QString CutUnresolvedPath(const QString& Path)
{
    if (!Path.contains(Percent))
        return Path;
    qsizetype start = 0;
    // Runs one step past the end so that the last element is tested too.
    for (qsizetype i = 0; i <= Path.size(); ++i) {
        if (i < Path.size() && !IsPathSeparator(Path.at(i)))
            continue;
        if (QStringView(Path).mid(start, i - start).contains(Percent))
            break;
        start = i + 1;
    }
    const QString kept = Path.left(start);
    // Nothing but separators counts as nothing: "/%x%" gives the empty text, not the root.
    for (QChar c : kept)
        if (!IsPathSeparator(c))
            return kept;
    return QString();  // nothing but the root
}

QString RemovePeriods(const QString& Text)
{
    return RemoveChars(Text, QStringLiteral("."));
}

// Takes the name between the brackets: "%evar(HOME)%" becomes "%HOME%" for ExpandEnvVars. Without
// both brackets, with no name or with a "%" in it the result is empty and the caller keeps the
// token.
QString EnvVarPlaceholderValue(const QString& Token)
{
    const qsizetype open = Token.indexOf(QLatin1Char('('));
    if (open < 0)
        return QString();
    const qsizetype close = Token.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0)
        return QString();
    const QString name = Token.mid(open + 1, close - open - 1);
    if (name.isEmpty() || name.contains(Percent))
        return QString();
    return PathElementText(ExpandEnvVars(Percent + name + Percent));
}

QString ExpandPathPlaceholders(const QString& Text, const QString& VolumeLabel, int Counter)
{
    return ExpandPathPlaceholders(Text, VolumeLabel, Counter, QDateTime::currentDateTime());
}

QString ExpandPathPlaceholders(
    const QString& Text, const QString& VolumeLabel, int Counter, const QDateTime& Now)
{
    QString result = Text;
    ReplacePlaceholder(result, QLatin1String("%volume%"), PathElementText(VolumeLabel));
    // Scanning a copy keeps position valid while replacements change the length of result.
    const QString scanned = result;
    qsizetype position = 1;
    for (;;) {
        const QString token = NextDelimited(scanned, Percent, position);
        if (token.isEmpty())
            break;
        if (!token.startsWith(QLatin1String("%evar"), Qt::CaseInsensitive))
            continue;
        const QString value = EnvVarPlaceholderValue(token);
        if (!value.isEmpty())
            result.replace(token, value);  // names differ by case here: replace exactly
    }
    // Runs last, on the text that already holds the label and the environment values.
    return ExpandDatePlaceholders(result, Counter, Now);
}

QString ExpandLogPlaceholders(const QString& Pattern, const QString& Destination)
{
    return ExpandLogPlaceholders(Pattern, Destination, QDateTime::currentDateTime());
}

// Walks LogNamePlaceholders in order, the case numbers being positions in that list. Each test
// looks at the text as replaced so far, so tokens 8 and 9 inside an inserted Destination are
// expanded too.
QString ExpandLogPlaceholders(
    const QString& Pattern, const QString& Destination, const QDateTime& Now)
{
    QString result = Pattern;
    if (!result.contains(Percent))
        return result;
    const QDate date = Now.date();
    for (int i = 0; i < int(LogNamePlaceholders.size()); ++i) {
        if (!HasPlaceholder(result, LogNamePlaceholders[i]))
            continue;
        QString value;
        switch (i) {
        case 0:
            value = DatePlaceholderValue(0, date);
            break;
        case 1:
            value = Now.time().toString(QStringLiteral("HHmmss"));
            break;
        case 2:
            value = YearAndWeekText(date);
            break;
        case 3:
            value = YearAndMonthText(date);
            break;
        case 4:
            value = Digits(date.year(), 4);
            break;
        case 5:
            value = LoginNameValue();
            break;
        case 6:
            value = ComputerNameValue();
            break;
        case 7:
            value = Destination;
            break;
        case 8:
            value = DrivePartOf(Destination);
            break;
        case 9:
            if (Destination.startsWith(QLatin1Char(':'))) {
                // CheckVolumePath rewrites its first argument, so it gets a copy. With no prompt,
                // a volume that is not there gives an empty name.
                QString path = Destination;
                CheckVolumePath(path, value, false);
            } else {
                value = VolumeLabelOfPath(Destination);
            }
            value = PathElementText(value);
            break;
        }
        ReplacePlaceholder(result, LogNamePlaceholders[i], value);
    }
    return result;
}

// ---- Volume-label paths ----

namespace {

const TSystemDriveFacts SystemDriveFacts;
const TDriveFacts* CurrentDriveFacts = &SystemDriveFacts;

std::optional<platform::MountInfo> MountHolding(const QString& Path)
{
    // Text without a full path belongs to no mount. cleanPath folds "." and ".." as text and does
    // not follow links.
    if (!HasFullPath(Path))
        return std::nullopt;
    return platform::findMount(DriveFacts().Mounts(), QDir::cleanPath(Path));
}

// A drive of this computer: a fixed, removable, CD/DVD or RAM disk.
bool IsLocalMount(const platform::MountInfo& Mount)
{
    // Kinds outside this list count as foreign, so VolumeLabelOfPath and MakeVolumePath use no
    // label of theirs.
    switch (DriveKindOfMount(Mount, DriveFacts().DeviceFacts(Mount))) {
    case DriveRemovable:
    case DriveFixed:
    case DriveCdRom:
    case DriveRamDisk:
        return true;
    default:
        return false;
    }
}

QString LabelOfMount(const platform::MountInfo& Mount)
{
    // A label that cannot be read and a blank one both end as the empty text, which MakeVolumePath
    // treats as no label.
    return DriveFacts().VolumeLabel(Mount).value_or(QString()).trimmed();
}

QString DrivePartOf(const QString& Path)
{
    const std::optional<platform::MountInfo> mount = MountHolding(Path);
    if (!mount || mount->mountPoint == QLatin1String("/"))
        return QString();
    return mount->mountPoint;
}

// Splits ":LABEL:/rest" into the label (a doubled colon stands for one) and the rest after
// the separator that follows the closing colon.
void SplitVolumePath(const QString& Path, QString& Label, QString& Rest)
{
    Label.clear();
    Rest.clear();
    // Starts after the opening colon, which CheckVolumePath has tested. ":A::B:/x/y" gives the
    // label "A:B" and the rest "x/y".
    qsizetype i = 1;
    bool closed = false;
    while (i < Path.size()) {
        const QChar c = Path.at(i);
        if (c == QLatin1Char(':')) {
            if (i + 1 < Path.size() && Path.at(i + 1) == QLatin1Char(':')) {
                Label += c;
                i += 2;
                continue;
            }
            closed = true;
            ++i;
            break;
        }
        Label += c;
        ++i;
    }
    // Without a closing colon the whole text counts as label and the rest is empty.
    if (!closed)
        return;
    Rest = Path.mid(i);
    if (!Rest.isEmpty() && IsPathSeparator(Rest.at(0)))
        Rest.remove(0, 1);
}

}  // namespace

// Stores the pointer, not a copy: Facts has to live until another call replaces it. Null brings
// back the system's own facts.
void SetDriveFacts(const TDriveFacts* Facts)
{
    CurrentDriveFacts = Facts != nullptr ? Facts : &SystemDriveFacts;
}

const TDriveFacts& DriveFacts()
{
    return *CurrentDriveFacts;
}

QString VolumeLabelOfPath(const QString& Path)
{
    const std::optional<platform::MountInfo> mount = MountHolding(Path);
    if (!mount || !IsLocalMount(*mount))
        return QString();
    return LabelOfMount(*mount);
}

// Returns 0 for a path without a leading colon, 1 when the label was found and Path now holds the
// mounted path, 2 for an empty path or a volume not found. Path changes only with 1; Label is
// cleared with 0 and 2.
int CheckVolumePath(QString& Path, QString& Label, bool Prompt)
{
    if (Path.isEmpty()) {
        Label.clear();
        return 2;
    }
    if (Path.at(0) != QLatin1Char(':')) {
        Label.clear();
        return 0;
    }
    QString label, rest;
    SplitVolumePath(Path, label, rest);
    // Each round searches afresh, so a medium inserted while the message is open is found after
    // Retry. Without Prompt there is one search.
    for (;;) {
        QString root;
        FindDriveByLabel(label, 0, root, DriveFacts());
        if (!root.isEmpty()) {
            // The root has to bring its own closing "/", since SplitVolumePath took the leading
            // one off rest.
            Path = root + rest;
            Label = label;
            return 1;
        }
        if (!Prompt)
            break;
        const QString text = TryFormat(Tr("Volume %s not found!\r\nPlease insert medium!"),
            {QString(QLatin1Char('"') + label + QLatin1Char('"'))});
        if (MessageService().ShowMessage(
                mtWarning, Tr("Warning"), text, {mbRetry, mbCancel}, mbCancel)
            != mrRetry)
            break;
    }
    Label.clear();
    return 2;
}

// Path comes back unchanged when it has no label or the volume is not found, so the result may
// still be a volume-label path.
QString ResolveVolumePath(const QString& Path, bool Prompt)
{
    QString path = Path, label;
    return CheckVolumePath(path, label, Prompt) == 1 ? path : Path;
}

// Tests the volume, not the folder: a path without a label passes even if nothing exists there, an
// empty one fails.
bool IsVolumePathAvailable(const QString& Path)
{
    QString path = Path, label;
    return CheckVolumePath(path, label, false) != 2;
}

// Works both ways: a volume-label path becomes the mounted path, another becomes ":LABEL:/rest".
// The empty text means failure: an empty path, a volume the user did not supply, or no label to
// use.
QString MakeVolumePath(const QString& Path)
{
    QString path = Path, label;
    switch (CheckVolumePath(path, label, true)) {
    case 1:
        return path;
    case 2:
        return QString();
    default:
        break;
    }
    const std::optional<platform::MountInfo> mount = MountHolding(Path);
    if (mount && IsLocalMount(*mount)) {
        label = LabelOfMount(*mount);
        if (!label.isEmpty()) {
            const QString cleaned = QDir::cleanPath(Path);
            // Takes the part below the mount point: "/media/usb/a/b" at "/media/usb" (10
            // characters) is cut at 11 and leaves "a/b". The root's "/" is the separator itself,
            // hence mid(1).
            QString rest = mount->mountPoint == QLatin1String("/")
                ? cleaned.mid(1)
                : cleaned.mid(mount->mountPoint.size() + 1);
            // cleanPath dropped a closing slash; it is put back unless the path is the mount point
            // itself, where ":/" already ends the text.
            if (Path.endsWith(QLatin1Char('/')) && !rest.isEmpty())
                rest += QLatin1Char('/');
            // Doubles colons so that SplitVolumePath reads them as part of the label and not as
            // its end.
            label.replace(QLatin1Char(':'), QLatin1String("::"));
            return QLatin1Char(':') + label + QStringLiteral(":/") + rest;
        }
    }
    // Reached for a path without a known mount, on a foreign mount, or on one without a label.
    const QString drive = mount ? mount->mountPoint : Path;
    MessageService().ShowMessage(
        mtError, Tr("Error"), Tr("No volume name available for ") + drive, {mbOK}, mbOK);
    return QString();
}

// ---- The main program and its files ----

const QString MainProgramName = QStringLiteral("sorvex");

namespace {

bool IsProgramFile(const QString& File)
{
    const QFileInfo info(File);
    // isFile() keeps out folders, which usually carry the execute bit as well.
    return HasFullPath(File) && info.isFile() && info.isExecutable();
}

}  // namespace

// Looks beside this program, then at the machine's Program entry, then through PATH in its order.
// The first executable file wins; the empty text means none.
QString FindMainProgram()
{
    if (HasFullPath(ProgramDir)) {
        const QString beside = AppendPathDelim(ProgramDir) + MainProgramName;
        if (IsProgramFile(beside))
            return beside;
    }
    const std::optional<QString> configured = platform::readRegistryString(
        platform::RegistryHive::LocalMachine, SuiteKey, QStringLiteral("Program"));
    if (configured && IsProgramFile(*configured))
        return *configured;
    // Empty and relative entries of PATH stand for the current folder: passed over.
    const QStringList folders = qEnvironmentVariable("PATH").split(QLatin1Char(':'));
    for (const QString& folder : folders) {
        if (!HasFullPath(folder))
            continue;
        const QString file = AppendPathDelim(folder) + MainProgramName;
        if (IsProgramFile(file))
            return file;
    }
    return QString();
}

// The configured log folder goes first, then the settings folder, and the application data folder
// while that is still empty.
QString GetLogFolder()
{
    if (!LogFolderSetting.isEmpty())
        return AppendPathDelim(LogFolderSetting);
    if (!SettingsFolder.isEmpty())
        return AppendPathDelim(SettingsFolder);
    return AppendPathDelim(GetAppDataFolder());
}

QString GetTaskLogName(const QString& TaskFile)
{
    const std::optional<QString> name = ExpandedTaskLogName(TaskFile);
    if (!name)
        return DefaultLogName;
    // A name still starting with "%dest%" is returned as it is: put behind the log folder it would
    // turn into a wrong path.
    if (HasFullPath(*name) || name->startsWith(QLatin1String("%dest%"), Qt::CaseInsensitive))
        return *name;
    return GetLogFolder() + *name;
}

std::optional<QString> ExpandedTaskLogName(const QString& TaskFile)
{
    if (TaskFile.isEmpty() || !QFileInfo(TaskFile).isFile())
        return std::nullopt;
    const std::unique_ptr<TUnicodeIniFile> job = TUnicodeIniFile::CreateForRead(TaskFile);
    const QString global = QStringLiteral("Global");
    QString name = job->ReadString(global, QStringLiteral("LogName"), QString());
    if (name.isEmpty())
        return std::nullopt;
    name.replace(
        QLatin1String("%taskname%"), RemoveExt(FileNamePart(TaskFile)), Qt::CaseInsensitive);
    const QString destination = job->ReadString(global, QStringLiteral("Destination"), QString());
    // A name that does not begin with "%dest%" gets the destination as stored, its label and
    // placeholders not resolved.
    if (!name.startsWith(QLatin1String("%dest%"), Qt::CaseInsensitive))
        return ExpandLogPlaceholders(name, destination);
    // Without its destination the name stays beginning with "%dest%": not available.
    if (!IsVolumePathAvailable(destination))
        return name;
    // Serves as Counter for the cycle tokens; the default 1 keeps them active, while 0 would skip
    // them.
    const int count = job->ReadInteger(global, QStringLiteral("BackupCount"), 1);
    const QString label =
        job->ReadString(QStringLiteral("Dir000"), QStringLiteral("Volume"), QString());
    // Works from the inside out: label to mount point, path placeholders, then the log name.
    // Without a prompt, asking for a log name opens no dialog here.
    return ExpandLogPlaceholders(
        name, ExpandPathPlaceholders(ResolveVolumePath(destination, false), label, count));
}

QString OptionSwitch(const QString& Name)
{
    return QStringLiteral(" -") + Name;
}

QString OptionWithValue(const QString& Name, const QString& Value)
{
    // The option is quoted as a whole, with its name, so that a value with blanks remains one
    // argument.
    const QString option = QLatin1Char('-') + Name + QLatin1Char(':') + Value;
    return QLatin1Char(' ') + QuoteIfContains(option, QStringLiteral(" \t\"\r\n"));
}

QString OptionWithNumber(const QString& Name, qint64 N)
{
    return OptionWithValue(Name, QString::number(N));
}

// A code outside 1 to 6 gives "Unexpected error", 0 included, so this has no text for success. The
// "!" is added after translation.
QString TaskResultText(int Code)
{
    QString text;
    switch (Code) {
    case 1:
        text = Tr("Task not found");
        break;
    case 2:
        text = Tr("Destination path not found");
        break;
    case 3:
        text = Tr("Source directory not found");
        break;
    case 4:
        text = Tr("Errors during backup");
        break;
    case 5:
        text = Tr("The backup was aborted by the user or due to an error");
        break;
    case 6:
        text = Tr("Invalid task configuration");
        break;
    default:
        text = Tr("Unexpected error");
        break;
    }
    return text + QLatin1Char('!');
}

// ---- Per-source folder names ----

namespace {

const QString RootDirName = QStringLiteral("Root");

// The elements of Path without empty ones and ".", a ".." taking back the element before it
// (never above the start), joined with "/".
QString CleanElements(const QString& Path)
{
    QStringList kept;
    const QStringList elements = Path.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    for (const QString& element : elements) {
        if (element.isEmpty() || element == QLatin1String("."))
            continue;
        if (element == QLatin1String("..")) {
            // A ".." at the start is dropped, so the result cannot climb: "../a/./b/../c" gives
            // "a/c".
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(element);
    }
    return kept.join(QLatin1Char('/'));
}

}  // namespace

// The "?" marks the place that DriveDirName fills with the drive letter.
QString DrivePrefixText()
{
    return LanguageCode.compare(QLatin1String("de"), Qt::CaseInsensitive) == 0
        ? QStringLiteral("Lw?")
        : QStringLiteral("Drv?");
}

QString DriveDirName(const QString& Pattern, const QString& Path)
{
    QString result;
    if (Path.startsWith(QLatin1String("\\\\"))) {
        result = CleanElements(Path.mid(2));
    } else if (HasFullPath(Path)) {
        result = RootDirName;
        // "/home/u" gives "Root/home/u", the root itself just "Root".
        const QString below = CleanElements(Path);
        if (!below.isEmpty())
            result += QLatin1Char('/') + below;
    } else if (Path.size() >= 2 && Path.at(1) == QLatin1Char(':')) {
        // Just the letter is used, in upper case: "c:" with "Drv?" gives "DrvC". A pattern without
        // "?" gets the letter at its end.
        QChar letter = Path.at(0);
        if (letter >= QLatin1Char('a') && letter <= QLatin1Char('z'))
            letter = letter.toUpper();
        result = Pattern;
        const qsizetype mark = result.indexOf(QLatin1Char('?'));
        if (mark >= 0)
            result.replace(mark, 1, letter);
        else
            result += letter;
    } else {
        result = CleanElements(Path);
    }
    return AppendPathDelim(result);
}

// ---- Help, titles and texts ----

namespace {

const QString UntranslatedHelpFile = QStringLiteral("sve-help.chm");
const QString HolderLine = QStringLiteral("The Sorvane developers");

QString HelpFolder()
{
    // A program in /opt/x/bin looks in /opt/x/share/sorvane/help/.
    return QDir::cleanPath(ProgramDir + QStringLiteral("/../share/sorvane/help"))
        + QLatin1Char('/');
}

}  // namespace

QString GetHelpFileName()
{
    const QString folder = HelpFolder();
    // The file name itself is translated, so a language may have its own manual.
    const QString translated = folder + ReplaceExt(Tr("sve-help.chm"), QStringLiteral("html"));
    if (QFileInfo::exists(translated))
        return translated;
    // Returned without a test, so the file may be missing.
    return folder + ReplaceExt(UntranslatedHelpFile, QStringLiteral("html"));
}

QString HelpSection(const QString& Topic)
{
    // The manual is one page; the programs name the pages of the help they were written
    // with, and each of those is a section of the manual now.
    static const QHash<QString, QString> sections {
        {QStringLiteral("sv-restore.html"), QStringLiteral("unstow")},
        {QStringLiteral("sv-device.html"), QStringLiteral("gadgetsave")},
        {QStringLiteral("sv-nestkeep.html"), QStringLiteral("nestkeep")},
        {QStringLiteral("sv-starter.html"), QStringLiteral("runwarden")},
        {QStringLiteral("sv-planer.html"), QStringLiteral("slotwright")},
        {QStringLiteral("sv-sched.html"), QStringLiteral("scheduled-tasks")},
    };
    // The lookup ignores case and a "#" part: "SV-Restore.html#top" gives "unstow". A topic not in
    // the table comes back whole.
    const QString page = Topic.section(QLatin1Char('#'), 0, 0).toLower();
    return sections.value(page, Topic);
}

QUrl HelpTopicUrl(const QString& Topic)
{
    QUrl url = QUrl::fromLocalFile(GetHelpFileName());
    if (const QString section = HelpSection(Topic); !section.isEmpty())
        url.setFragment(section);
    return url;
}

QString MakeWindowTitle(const QString& Text, const QString& FileName)
{
    // With all parts the title reads "Name - Text [file.ini]"; an empty part drops out with its
    // punctuation.
    QString title = ProgramInfo.InternalName;
    if (!Text.isEmpty())
        title += QStringLiteral(" - ") + Text;
    if (!FileName.isEmpty())
        title += QStringLiteral(" [") + FileNamePart(FileName) + QLatin1Char(']');
    return title;
}

QString UserNameText()
{
    return Tr("User name: ") + LoginUserName;
}

QString BitnessText()
{
    return IsProcess64Flag ? QStringLiteral(" - 64-bit") : QStringLiteral(" - 32-bit");
}

QString TitleWithVersion(int Parts)
{
    QString title = ProgramInfo.InternalName + BitnessText();
    if (Parts > 0)
        title += QStringLiteral(" (") + ProgVersionText(Parts, QStringLiteral("0.0.0.0"))
            + QLatin1Char(')');
    return title;
}

QString BuildAboutText(const QString& MainProgram, const QString& Extra, int Parts)
{
    const QString crlf = QStringLiteral("\r\n");
    QString text = ProgramInfo.InternalName + BitnessText() + QStringLiteral(" (") + Tr("Version")
        + QLatin1Char(' ') + ProgramInfo.Version + QStringLiteral(") - ") + Extra + crlf
        + ProgramInfo.Copyright + crlf + HolderLine;
    TFileVersionInfo info;
    // When the main program's version cannot be read, the package lines are left out.
    if (ReadVersionInfo(MainProgram, info)) {
        QString part = info.InternalName + BitnessText();
        if (Parts > 0)
            part += QStringLiteral(" (") + VersionText(info.Version, Parts) + QLatin1Char(')');
        text += crlf + Tr("Part of program package:") + crlf + part;
    }
    return text;
}

QString OrdinalText(int N)
{
    switch (N) {
    case 0:
        return Tr("no ");
    case 1:
        return Tr("1st ");
    case 2:
        return Tr("2nd ");
    case 3:
        return Tr("3rd ");
    default:
        break;
    }
    // The translation of "th " doubles as the language test.
    const QString th = Tr("th ");
    // The English endings, where the texts are English: other languages use one ending.
    if (th == QLatin1String("th ") && N > 3) {
        const int lastTwo = N % 100;
        // 11, 12 and 13 keep "th" in each hundred: 112 has lastTwo 12 and gives "112th ", while 21
        // gives "21st ".
        if (lastTwo < 11 || lastTwo > 13) {
            switch (N % 10) {
            case 1:
                return QString::number(N) + QStringLiteral("st ");
            case 2:
                return QString::number(N) + QStringLiteral("nd ");
            case 3:
                return QString::number(N) + QStringLiteral("rd ");
            default:
                break;
            }
        }
    }
    return QString::number(N) + th;
}

namespace {

QDateTime ReadDateTimeText(const QString& Text)
{
    const QString text = Text.trimmed();
    const QLocale locale;
    // Seconds go in behind the minutes: "HH:mm" becomes "HH:mm:ss".
    QString timeWithSeconds = PickerTimeFormat;
    timeWithSeconds.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    // Order decides for a text that fits several formats: 03/04/2024 is tried the picker's way
    // before the locale's.
    const QStringList formats = {
        PickerDateFormat + QLatin1Char(' ') + timeWithSeconds,
        PickerDateFormat + QLatin1Char(' ') + PickerTimeFormat,
        PickerDateFormat,
        locale.dateTimeFormat(QLocale::ShortFormat),
        locale.dateTimeFormat(QLocale::LongFormat),
        locale.dateFormat(QLocale::ShortFormat),
        QStringLiteral("yyyy-MM-dd HH:mm:ss"),
        QStringLiteral("yyyy-MM-dd HH:mm"),
        QStringLiteral("yyyy-MM-dd"),
    };
    if (!text.isEmpty()) {
        for (const QString& format : formats) {
            const QDateTime value = locale.toDateTime(text, format);
            if (value.isValid())
                return value;
        }
        const QDateTime iso = QDateTime::fromString(text, Qt::ISODate);
        if (iso.isValid())
            return iso;
    }
    // Unreadable and empty texts share this one value, so CompareDateTimeText calls two of them
    // equal and puts them before a later date.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

}  // namespace

// Compares the moments, not the spelling, so the same time written in two readable formats gives
// 0.
int CompareDateTimeText(const QString& A, const QString& B)
{
    const QDateTime a = ReadDateTimeText(A);
    const QDateTime b = ReadDateTimeText(B);
    return a < b ? -1 : (a > b ? 1 : 0);
}

QString FormatSettingByteSize(qint64 Size)
{
    return FormatByteSize(Size, SettingDecimalByteUnits, false);
}

// The parameter SettingsFolder hides the global of that name, so the call fills the caller's
// variable and leaves the suite's setting alone.
void GetUserDataFolders(QString& SettingsFolder, QString& DocumentsFolder)
{
    QString programFiles;
    GetUserFolders(SettingsFolder, DocumentsFolder, programFiles);
}

// Counts bytes, not characters: none gives 0, 1 to 15 give 1, 16 or more give 3. In UTF-8 "ä"
// takes two bytes, so eight of them reach 16.
int PasswordKeyMode(const QByteArray& Password)
{
    if (Password.isEmpty())
        return 0;
    return Password.size() > 15 ? 3 : 1;
}
