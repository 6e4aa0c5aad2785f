// Unstow's command line, its INI section "Config", the texts of its window and the file
// associations.

#include "apps/unstow/RestoreRules.h"
#include "apps/unstow/TimeTolerance.h"
#include "common/IniFileUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/TextFilter.h"
#include "common/WinApiUtils.h"
#include "common/WinShell.h"
#include "platform/AtomicFile.h"
#include "platform/Process.h"
#include "platform/Translation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

// ---- Command line ----

const TOptionTable UnstowOptions = {
    {"dir", nullptr, "restores the whole folder instead of the selected files"},
    {"sched", nullptr,
        "restores from the sets of a scheduled backup: of each file its newest version up to "
        "a chosen day"},
    {"zip", nullptr, "starts on the zip page"},
    {"path", "FOLDER",
        "the folder that relative FILE arguments are in, or the folder to open when no file is "
        "given"},
    {"dark", nullptr, "the dark style, whatever the suite's setting"},
    // the start options every program reads before its window exists
    {"lang", "CODE", nullptr},
    {"portable", nullptr, nullptr},
};

namespace {

// Built from UnstowOptions, so it has to stay below it: globals of one source file are initialized
// in the order of their definition, and an earlier list would read a table that is not built yet.
const QStringList UnstowKeywords = OptionWords(UnstowOptions);

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives an empty string. The root keeps its
// slash, since an empty result stands for a path without a folder part.
QString FolderOf(const QString& Path)
{
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : Path.left(slash == 0 ? 1 : slash);
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole text; a path that ends in a
// slash gives an empty name.
QString NameOf(const QString& Path)
{
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

// With an empty Base there is nothing to expand against, and Name comes back unchanged even when
// it is relative.
QString ExpandPath(const QString& Base, const QString& Name)
{
    if (Base.isEmpty())
        return Name;
    return ExpandRelPathCanonical(Base, Name);
}

// The loop only collects switches and file arguments. Paths are resolved after it, so that "path"
// also counts for files named before it. RMode ends as 0 for picked files, 1 for "dir" and 2 for
// "sched".
TUnstowCommandLine ParseUnstowCommandLine(const QStringList& Args, const QString& CurrentDir)
{
    TUnstowCommandLine result;
    QStringList files;
    bool zipSwitch = false;
    for (const QString& arg : Args) {
        result.HasArgs = true;
        // A negative RMode means that no argument was given. An argument of whatever kind, even an
        // empty or unknown one, raises it to 0; a mode already set by "dir" or "sched" is left
        // alone. Of these two the later one wins.
        if (result.RMode < 0)
            result.RMode = 0;
        const std::optional<QString> option = OptionText(arg, UnstowKeywords);
        if (!option) {
            if (!arg.isEmpty())
                files.append(arg);
            continue;
        }
        QString text = *option;
        // Tested first, because an empty text could pass as the abbreviation of any option.
        // Unknown gets the argument as it was typed.
        if (text.isEmpty())
            result.Unknown.append(arg);
        else if (IsAbbrevOf(text, QStringLiteral("dir")))
            result.RMode = 1;
        else if (IsAbbrevOf(text, QStringLiteral("sched")))
            result.RMode = 2;
        else if (IsAbbrevOf(text, QStringLiteral("zip")))
            zipSwitch = true;
        else if (CutOptionName(text, QStringLiteral("path")))
            result.PathOption = text;
        else if (IsAbbrevOf(text, QStringLiteral("dark")))
            result.Dark = true;
        else if (CutOptionName(text, QStringLiteral("lang"))
            || IsAbbrevOf(text, QStringLiteral("portable")))
            ;  // read at start-up
        else
            result.Unknown.append(arg);
    }
    // Provisional: a first file named below overrides the switch in both directions, on for a .zip
    // name and off for any other.
    result.ZipMode = zipSwitch;
    // A name given relative to the folder the program was started in means a file there.
    const QString current = CurrentDir.isEmpty() ? QDir::currentPath() : CurrentDir;
    // PathOption has to be absolute before it becomes the base of the file names. Started in
    // "/home/u" with path "bak" and the file "x.gz", the program looks for x.gz in the folder bak
    // of /home/u.
    if (!result.PathOption.isEmpty() && !HasFullPath(result.PathOption))
        result.PathOption = ExpandPath(current, result.PathOption);
    const QString base = result.PathOption.isEmpty() ? current : result.PathOption;
    if (!files.isEmpty()) {
        const QString first = files.first();
        // The extension of the first file alone picks the page, in any letter case: "A.ZIP" opens
        // the zip page as well.
        if (FileExtNoDot(first).compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0) {
            result.ZipMode = true;
            result.ZipArchive = ExpandPath(base, first);
        } else {
            result.ZipMode = false;
            // Full names are cleaned because the folders are compared as text further down:
            // "/a/./x.gz" and "/a/y.gz" must both come out as lying in "/a".
            const QString full =
                HasFullPath(first) ? QDir::cleanPath(first) : ExpandPath(base, first);
            // A folder is the folder restored from, not a file of its parent.
            const bool folder = QFileInfo(full).isDir();
            result.Source = folder ? full : FolderOf(full);
            if (folder) {
                for (const QString& file : files.mid(1))
                    result.Ignored.append(file);
            } else if (result.RMode == 0) {
                // Further files are preselected only when they lie in the first one's folder:
                // a name alone would pick whatever file of that name is there.
                for (const QString& file : files) {
                    const QString path =
                        HasFullPath(file) ? QDir::cleanPath(file) : ExpandPath(base, file);
                    // With "/a/x.gz", "/a/y.gz" and "/b/z.gz", Source is "/a", FileList gets
                    // "x.gz" and "y.gz", and "/b/z.gz" goes to Ignored as typed. FileList holds
                    // bare names, which mean something only together with Source.
                    if (FolderOf(path) == result.Source || (&file == &files.first()))
                        result.FileList.append(NameOf(path));
                    else
                        result.Ignored.append(file);
                }
            }
        }
    } else if (!result.PathOption.isEmpty() && QFileInfo(result.PathOption).isDir()) {
        // Without a file argument the folder is used only if it exists. For the zip page
        // ZipArchive then holds a pattern, "*.zip" in that folder, and not the name of one
        // archive.
        if (result.ZipMode)
            result.ZipArchive = JoinPath(result.PathOption, QStringLiteral("*.zip"));
        else
            result.Source = QDir::cleanPath(result.PathOption);
    }
    return result;
}

// ---- Settings ----

namespace {

const QString Config = QStringLiteral("Config");
// Day 0 of the day numbers in the INI file: 1900-01-01 is 2 and 2000-01-01 is 36526. Another start
// would shift the dates already stored.
const QDate DayZero(1899, 12, 30);

// A missing key and a text that is no integer both give no value, so the caller can tell them from
// a stored 0, which is a valid window position.
std::optional<int> ReadOptional(const TMemIniFile& Ini, const char* Key)
{
    int value = 0;
    if (!Ini.ValueExists(Config, QLatin1String(Key))
        || !TryIniTextToInt(Ini.ReadString(Config, QLatin1String(Key), QString()), value))
        return std::nullopt;
    return value;
}

}  // namespace

// An invalid date gives 0, as daysTo returns 0 for it. DateOfDayNumber is the inverse for valid
// dates.
int DayNumber(const QDate& Date)
{
    return int(DayZero.daysTo(Date));
}

QDate DateOfDayNumber(int Days)
{
    return DayZero.addDays(Days);
}

// Each value has a default for a missing key, and Mode, Unpack, Timespan and BakCopies are also
// forced into their range, since the file can be edited by hand. Today is a day number as
// DayNumber returns it and stands in for both dates. The keys must stay the same as in
// WriteUnstowConfig.
TUnstowConfig ReadUnstowConfig(const TMemIniFile& Ini, const QString& UserPath, int Today)
{
    TUnstowConfig c;
    auto str = [&](const char* key, const QString& def) {
        return Ini.ReadString(Config, QLatin1String(key), def);
    };
    auto num = [&](const char* key, int def) {
        return Ini.ReadInteger(Config, QLatin1String(key), def);
    };
    auto flag = [&](const char* key, bool def) {
        return Ini.ReadBool(Config, QLatin1String(key), def);
    };
    // The window's position and size stay unset when they are not stored, which leaves the choice
    // of a default to the caller.
    c.Top = ReadOptional(Ini, "Top");
    c.Left = ReadOptional(Ini, "Left");
    c.Height = ReadOptional(Ini, "Height");
    c.Width = ReadOptional(Ini, "Width");
    c.PixelsPerInch = num("PixelsPerInch", 0);
    c.Split = str("Split", QString());
    c.Source = str("Source", QString());
    c.Target = str("Target", UserPath);
    c.Mode = num("Mode", 1);
    if (c.Mode < 0 || c.Mode > 2)
        c.Mode = 1;
    c.ReadProtected = flag("ReadProtected", true);
    c.ArchiveBit = flag("ArchiveBit", false);
    // The mask drops bits that are none of the three known options, so a stray number in the file
    // cannot switch on something undefined.
    c.Unpack = num("Unpack", 0) & (UnpackGz | UnpackZip | UnpackCreationTime);
    c.SubDirs = flag("SubDirs", true);
    c.EmptyDirs = flag("EmptyDirs", false);
    // A hand-edited negative tolerance would let "Only older" replace newer files.
    c.Timespan = ClampTimeTolerance(num("Timespan", 2));
    c.IgnoreDst = flag("IgnoreDst", false);
    c.BakCopies = num("BakCopies", 0);
    if (c.BakCopies < 0 || c.BakCopies > 2)
        c.BakCopies = 0;
    c.BakSuffix = str("BakSuffix", QStringLiteral("bak-#"));
    c.BakDate = num("BakDate", Today);
    c.RestoreDate = num("RestoreDate", Today);
    c.SubDirMask = str("SubDirMask", QStringLiteral("*.*"));
    c.DriveID = str("DriveID", QString());
    // Kept as the raw number; ApplyConfigFilter takes the mode and the flag out of it and treats
    // an unknown mode as off.
    c.FilterMode = num("FilterMode", 0);
    c.Filter = str("Filter", QString());
    c.ZipDir = flag("ZipDir", false);
    c.LastZipArchive = str("LastZipArchive", QString());
    return c;
}

void WriteUnstowConfig(TMemIniFile& Ini, const TUnstowConfig& c)
{
    auto num = [&](const char* key, int value) {
        Ini.WriteInteger(Config, QLatin1String(key), value);
    };
    auto flag = [&](const char* key, bool value) {
        Ini.WriteBool(Config, QLatin1String(key), value);
    };
    auto str = [&](const char* key, const QString& value) {
        Ini.WriteString(Config, QLatin1String(key), value);
    };
    // An unset position or size is not written at all, so a value that Ini already has under that
    // key stays as it is.
    if (c.Top)
        num("Top", *c.Top);
    if (c.Left)
        num("Left", *c.Left);
    if (c.Height)
        num("Height", *c.Height);
    if (c.Width)
        num("Width", *c.Width);
    num("PixelsPerInch", c.PixelsPerInch);
    str("Split", c.Split);
    str("Source", c.Source);
    str("Target", c.Target);
    num("Mode", c.Mode);
    flag("ReadProtected", c.ReadProtected);
    flag("ArchiveBit", c.ArchiveBit);
    num("Unpack", c.Unpack);
    flag("SubDirs", c.SubDirs);
    flag("EmptyDirs", c.EmptyDirs);
    num("Timespan", c.Timespan);
    flag("IgnoreDst", c.IgnoreDst);
    num("BakCopies", c.BakCopies);
    str("BakSuffix", c.BakSuffix);
    num("BakDate", c.BakDate);
    num("RestoreDate", c.RestoreDate);
    str("SubDirMask", c.SubDirMask);
    str("DriveID", c.DriveID);
    num("FilterMode", c.FilterMode);
    str("Filter", c.Filter);
    flag("ZipDir", c.ZipDir);
    str("LastZipArchive", c.LastZipArchive);
}

// The low three bits of FilterMode are the mode and FilterModeRegular is a separate flag on top. A
// mode other than include or exclude becomes fmOff, so a damaged number does not hide files.
void ApplyConfigFilter(TTextFilter& Filter, int FilterMode, const QString& Text)
{
    const int mode = FilterMode & 7;
    ApplyStoredFilter(Filter,
        mode == fmInclude       ? fmInclude
            : mode == fmExclude ? fmExclude
                                : fmOff,
        (FilterMode & FilterModeRegular) != 0, Text);
}

void StoreConfigFilter(const TTextFilter& Filter, int& FilterMode, QString& Text)
{
    // The reverse of ApplyConfigFilter. It works only while the filter modes fit into the low
    // three bits and FilterModeRegular lies outside them.
    FilterMode = int(Filter.Mode()) | (Filter.Regular() ? FilterModeRegular : 0);
    Text = Filter.Filter();
}

// Split is either a per mille share of Panel, such as "750‰", or a plain number of pixels. With a
// Panel of 1200, "750‰" gives 900 and "700" gives 700. An empty or unreadable text starts from 800
// pixels and goes through the same range check.
int SplitWidth(const QString& Split, int Panel)
{
    int width = 800;
    const QString text = Split.trimmed();
    if (!text.isEmpty()) {
        const qsizetype mark = text.indexOf(QChar(0x2030));
        bool ok = false;
        if (mark >= 0) {
            const int perMille = text.left(mark).trimmed().toInt(&ok);
            // The product is formed in 64 bits, as a large number in the file times Panel could
            // overflow an int.
            if (ok)
                width = int(qint64(perMille) * Panel / 1000);
        } else {
            const int pixels = text.toInt(&ok);
            if (ok)
                width = pixels;
        }
    }
    // Between half and four fifths of Panel is accepted, for 1200 that is 600 to 960. "300‰" would
    // give 360, so the width becomes 960, the upper end, which also serves a width saved for a
    // much larger window.
    if (width < Panel / 2 || width > 4 * Panel / 5)
        width = int(800LL * Panel / 1000);
    return width;
}

QString SplitText(int ListWidth, int Panel)
{
    // Rounded down: 901 of 1200 is stored as 750 per mille and read back by SplitWidth as 900. A
    // Panel of 0 or less, as before the window is laid out, gives 800 instead of a division by
    // zero.
    const int perMille = Panel > 0 ? int(qint64(ListWidth) * 1000 / Panel) : 800;
    return QString::number(perMille) + QChar(0x2030);
}

// ---- Window texts ----

QString UnstowCaption(bool ZipPage)
{
    return (ZipPage ? Tr("Restore files from zip archive") : Tr("Restore files from backup"))
        + BitnessText() + QStringLiteral(" (") + ProgVersionText(3, QStringLiteral("0.0.0.0"))
        + QLatin1Char(')');
}

// Total is 0 when the number of files is not known; the text then names the count alone. A known
// total is shown even for no restored file, as in "0 of 5 files restored".
QString RestoreCountText(int Count, int Total)
{
    if (Total > 0)
        return Tr("%1 of %2 files restored").arg(Count).arg(Total);
    if (Count == 0)
        return Tr("No files restored");
    if (Count == 1)
        return Tr("1 file restored");
    return Tr("%1 files restored").arg(Count);
}

// For 3 restored of 5 found with 1 error and 1 left out, the untranslated text is "3 of 5 files
// restored (1 error, 1 not restored)". The second part is missing when nothing was left out.
QString RestoreSummaryLine(int Restored, int Found, int Errors, int NotRestored)
{
    QString errors = Errors == 0 ? Tr("No errors")
        : Errors == 1            ? Tr("1 error")
                                 : Tr("%1 errors").arg(Errors);
    if (NotRestored > 0)
        errors += QStringLiteral(", ") + Tr("%1 not restored").arg(NotRestored);
    return Tr("%1 of %2 files restored").arg(Restored).arg(Found) + QStringLiteral(" (") + errors
        + QLatin1Char(')');
}

QString FileCountText(int Count)
{
    if (Count == 0)
        return Tr("No files");
    if (Count == 1)
        return Tr("1 file");
    return Tr("%1 files").arg(Count);
}

// Kept files get a line of their own, so that they are not taken for errors; with none, Text is
// returned unchanged.
QString WithKeptText(const QString& Text, int Kept)
{
    if (Kept <= 0)
        return Text;
    return Text + QLatin1Char('\n')
        + (Kept == 1 ? Tr("1 existing file kept") : Tr("%1 existing files kept").arg(Kept));
}

// ---- File associations ----

namespace {

// Both the file name of the desktop entry and the name that mimeapps.list refers to it by, so the
// two cannot drift apart.
const QString DesktopId = QStringLiteral("unstow.desktop");
// These two names are repeated as literals in UnstowMimePackage and have to be changed there as
// well.
const QString GzeType = QStringLiteral("application/x-sorvane-gze");
const QString EncType = QStringLiteral("application/x-sorvane-enc");

// The XDG rules accept only absolute paths here. An unset, empty or relative variable therefore
// falls back to the folder under the home directory.
QString DataHome()
{
    const QString env = qEnvironmentVariable("XDG_DATA_HOME");
    return env.startsWith(QLatin1Char('/')) ? env
                                            : QDir::homePath() + QStringLiteral("/.local/share");
}

QString ConfigHome()
{
    const QString env = qEnvironmentVariable("XDG_CONFIG_HOME");
    return env.startsWith(QLatin1Char('/')) ? env : QDir::homePath() + QStringLiteral("/.config");
}

// Returns 0 or an error code. When the folder cannot be made and errno is 0, EACCES takes its
// place, so that the failure is not read as success.
int WriteWhole(const QString& Path, const QByteArray& Data)
{
    if (!QDir().mkpath(QFileInfo(Path).absolutePath()))
        return errno != 0 ? errno : EACCES;
    return platform::writeFileAtomically(Path, Data, platform::AtomicFile::Mode::KeepOrDefault);
}

}  // namespace

TAssociationPaths UserAssociationPaths()
{
    TAssociationPaths p;
    p.DesktopEntry = DataHome() + QStringLiteral("/applications/") + DesktopId;
    p.MimeRoot = DataHome() + QStringLiteral("/mime");
    // update-mime-database reads its packages from the folder "packages" below the root it is
    // given, so this path must stay under MimeRoot.
    p.MimePackage = p.MimeRoot + QStringLiteral("/packages/unstow.xml");
    p.MimeApps = ConfigHome() + QStringLiteral("/mimeapps.list");
    return p;
}

// The desktop entry and UpdateMimeApps both take the types from here. The gzip type is a common
// one and is not defined in UnstowMimePackage, which declares the other two.
QStringList UnstowMimeTypes()
{
    return {QStringLiteral("application/gzip"), GzeType, EncType};
}

QByteArray UnstowDesktopEntry(const QString& Program)
{
    QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Unstow\n"
                       "GenericName=Restore Sorvane files\n"
                       "Comment=Restore packed and encrypted files created by Sorvane\n");
    // A string value of the entry stores each backslash twice.
    QString exec = DesktopExecArgument(Program);
    // Has to come after DesktopExecArgument: the quoting adds backslashes of its own, and these
    // need doubling too. %F stays outside, as the desktop replaces it by the list of files.
    exec.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    text += QStringLiteral("Exec=") + exec + QStringLiteral(" %F\n");
    // NoDisplay keeps the entry out of the menus while it can still be chosen to open a file.
    text += QStringLiteral("Terminal=false\n"
                           "NoDisplay=true\n"
                           "Categories=Utility;Archiving;\n");
    text += QStringLiteral("MimeType=") + UnstowMimeTypes().join(QLatin1Char(';'))
        + QStringLiteral(";\n");
    return text.toUtf8();
}

QByteArray UnstowMimePackage()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-sorvane-gze\">\n"
        "    <comment>Sorvane encrypted gzip file</comment>\n"
        "    <glob pattern=\"*.gze\"/>\n"
        "  </mime-type>\n"
        "  <mime-type type=\"application/x-sorvane-enc\">\n"
        "    <comment>Sorvane encrypted copy</comment>\n"
        "    <magic priority=\"50\">\n"
        "      <match type=\"string\" offset=\"0\" value=\"QZE\"/>\n"
        "    </magic>\n"
        "    <glob pattern=\"*.enc\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n");
}

// Goes through mimeapps.list line by line and copies what is not ours. With Set, our lines follow
// the header of the default section and replace the earlier defaults of these types. Without Set,
// our name is taken out of both the default and the added section. Setting twice gives the same
// text as setting once.
QString UpdateMimeApps(const QString& Text, bool Set)
{
    const QStringList types = UnstowMimeTypes();
    const QString defaults = QStringLiteral("Default Applications");
    const QString added = QStringLiteral("Added Associations");
    QStringList out;
    QString section;
    bool wroteDefaults = false;
    auto ourDefaults = [&] {
        for (const QString& type : types)
            out.append(type + QLatin1Char('=') + DesktopId + QLatin1Char(';'));
        wroteDefaults = true;
    };
    QStringList lines = Text.split(QLatin1Char('\n'));
    // A final line break leaves an empty last piece; without it the line break added at the end
    // would make the file grow by one line each time.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            section = trimmed.mid(1, trimmed.size() - 2);
            out.append(line);
            // Only the first default section gets our lines. If the header occurs again, older
            // lines for our types are still dropped there, but ours are not repeated.
            if (section == defaults && Set && !wroteDefaults)
                ourDefaults();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
        if ((section == defaults || section == added) && types.contains(key)) {
            if (Set && section == defaults)
                continue;  // replaced by ours above
            if (!Set) {
                // Only our own entry goes: other programs named there stay.
                QStringList rest;
                // "application/gzip=a.desktop;unstow.desktop;" becomes
                // "application/gzip=a.desktop;". A line that named nothing but our entry
                // disappears, as a key without a value would say nothing.
                for (const QString& id :
                    line.mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
                    if (id.trimmed() != DesktopId)
                        rest.append(id.trimmed());
                if (!rest.isEmpty())
                    out.append(
                        key + QLatin1Char('=') + rest.join(QLatin1Char(';')) + QLatin1Char(';'));
                continue;
            }
        }
        out.append(line);
    }
    // The file had no default section, so one is added at the end, set off by a blank line if
    // there is text before it.
    if (Set && !wroteDefaults) {
        if (!out.isEmpty() && !out.last().trimmed().isEmpty())
            out.append(QString());
        out.append(QLatin1Char('[') + defaults + QLatin1Char(']'));
        ourDefaults();
    }
    return out.isEmpty() ? QString() : out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Registers or removes the program for its file types and returns 0 or the first error in writing.
// A mimeapps.list that does not exist yet counts as empty text, and the file is written only when
// the text changes, so that repeating the call leaves it untouched.
int SetFileAssociations(const TAssociationPaths& Paths, const QString& Program, bool Set)
{
    QString mimeApps;
    {
        QFile file(Paths.MimeApps);
        if (file.open(QIODevice::ReadOnly))
            mimeApps = QString::fromUtf8(file.readAll());
    }
    const QString updated = UpdateMimeApps(mimeApps, Set);
    int error = 0;
    if (updated != mimeApps)
        error = WriteWhole(Paths.MimeApps, updated.toUtf8());
    if (Set) {
        if (error == 0)
            error = WriteWhole(Paths.DesktopEntry, UnstowDesktopEntry(Program));
        if (error == 0)
            error = WriteWhole(Paths.MimePackage, UnstowMimePackage());
    } else {
        QFile::remove(Paths.DesktopEntry);
        QFile::remove(Paths.MimePackage);
    }
    // The desktop learns of *.gze and *.enc only from the compiled database.
    platform::ChildProcess child;
    // Needed after removal as well, since the compiled database would otherwise keep the types. A
    // desktop without this tool is no error: neither a failed start nor the outcome of the wait
    // changes the returned code.
    if (platform::startProcess(
            {QStringLiteral("update-mime-database"), Paths.MimeRoot}, QString(), {}, child)
        == 0) {
        int waitError = 0;
        child.wait(30000, waitError);
    }
    return error;
}

// On a 1024x600 screen the room is 1008x552, which gives 1000x552; a Minimum of 800x600 raises
// that to 1000x600. Minimum is applied last and so wins even where the screen is too small for it.
QSize DefaultWindowSize(const QSize& Available, const QSize& Minimum)
{
    const QSize designed(1000, 700);
    const QSize frame(16, 48);  // borders and a title bar
    const QSize room = Available - frame;
    return designed.boundedTo(room).expandedTo(Minimum);
}
