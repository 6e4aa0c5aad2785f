// Gadgetsave's command line, its INI file and its task files.

#include "apps/gadgetsave/DeviceRules.h"
#include "common/IniFileUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "platform/Translation.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

// ---- Command line ----

const TOptionTable GadgetOptions = {
    {"dark", nullptr, "the dark style"},
    {"close", nullptr, "with -force: runs the task without the window and ends"},
    {"force", nullptr,
        "runs the loaded task at once; without the window when nobody is there (no display, "
        "a scheduled run)"},
    // the start options every program reads before its window exists
    {"lang", "CODE", nullptr},
    {"ini", "FILE", nullptr},
    {"portable", nullptr, nullptr},
};

namespace {

// Must stay below GadgetOptions: objects of one source file are initialised in the order of their
// definitions, and this list is built from that table.
const QStringList GadgetKeywords = OptionWords(GadgetOptions);

// Held without the period, as FileExtNoDot returns extensions; the code that appends it adds the
// period itself.
const QString TaskExtension = QStringLiteral("gvj");

}  // namespace

// Each argument is either an option or a task name. The result starts with everything off and an
// empty TaskName, which stays empty when no argument names a task.
TGadgetCommandLine ParseGadgetCommandLine(const QStringList& Args, const QString& TaskFolder)
{
    TGadgetCommandLine result;
    for (const QString& arg : Args) {
        const std::optional<QString> option = OptionText(arg, GadgetKeywords);
        if (!option) {
            // A blank argument is skipped, since it would otherwise be completed to a path and
            // replace a task named before it.
            if (arg.trimmed().isEmpty())
                continue;
            // Expanded before the test for a full path, because a placeholder may itself supply
            // the start of the path; only a name that is still relative is put under TaskFolder.
            QString name = ExpandFolderPlaceholders(arg);
            if (!HasFullPath(name))
                name = JoinPath(StripTrailingChar(TaskFolder, QLatin1Char('/')), name);
            // "photos" becomes "photos.gvj" and "photos.txt" becomes "photos.txt.gvj", while
            // "photos.GVJ" stays as it is.
            if (FileExtNoDot(name).compare(TaskExtension, Qt::CaseInsensitive) != 0)
                name += QLatin1Char('.') + TaskExtension;
            // Cleaned last, so that "x/../photos" ends as "photos.gvj" directly in the task
            // folder. Each further name overwrites this one.
            result.TaskName = QDir::cleanPath(name);
            continue;
        }
        const QString text = *option;
        // A lone "-" abbreviates every word, and is none of them.
        auto is = [&text](const char* Keyword) {
            return !text.isEmpty() && IsAbbrevOf(text, QLatin1String(Keyword));
        };
        // The words in the program's order: "-d" is dark, "-c" close, "-f" force.
        if (is("dark"))
            result.Dark = true;
        else if (is("close"))
            result.Close = true;
        else if (is("force"))
            result.Force = true;
        else {
            // These options are recognised only to keep them out of Unknown; their values are not
            // used here. The copy is needed because text is const and is still read by the lambda.
            QString value = text;
            if (!(CutOptionName(value, QStringLiteral("lang"))
                    || CutOptionName(value, QStringLiteral("ini")) || is("portable")))
                result.Unknown.append(arg);
        }
    }
    return result;
}

// Starts from the folder under UserPath and replaces it only when the INI file exists and its
// JobDir passes every test, so a bad setting falls back to the default. The default folder itself
// is not tested for existence.
QString GadgetTaskFolder(const QString& UserPath, const QString& SettingsFolder)
{
    QString folder =
        JoinPath(StripTrailingChar(UserPath, QLatin1Char('/')), QStringLiteral("Sorvex"));
    const QString suiteIni =
        JoinPath(StripTrailingChar(SettingsFolder, QLatin1Char('/')), QStringLiteral("Sorvex.ini"));
    if (!SettingsFolder.isEmpty() && QFileInfo(suiteIni).isFile()) {
        const TMemIniFile ini(suiteIni);
        const QString jobDir =
            ini.ReadString(QStringLiteral("Config"), QStringLiteral("JobDir"), QString());
        // A folder written on another system ("C:\...") is no folder here.
        if (!jobDir.isEmpty() && HasFullPath(jobDir) && QFileInfo(jobDir).isDir())
            folder = jobDir;
    }
    // cleanPath drops a trailing "/", so the delimiter has to be appended after it.
    return AppendPathDelim(QDir::cleanPath(QDir(folder).absolutePath()));
}

// ---- Dates and times ----

QString SlotDateText(const QDate& Date)
{
    // An invalid date gives an empty text, which ReadGadgetOptions takes as "keep the default",
    // not as an error.
    return Date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString SlotTimeText(const QTime& Time)
{
    // Seconds are dropped; ReadGadgetOptions likewise keeps only hour and minute.
    return Time.toString(QStringLiteral("HH:mm"));
}

std::optional<QDate> ParseSlotDate(const QString& Text)
{
    const QString text = Text.trimmed();
    // The form SlotDateText writes is tried first, so a stored date never depends on the locale
    // unless this fails.
    QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (date.isValid())
        return date;
    const QString shortFormat = QLocale().dateFormat(QLocale::ShortFormat);
    // For "dd.MM.yy" the list also gets "dd.MM.yyyy". A format that already has four digits is
    // left alone, as the replacement would double its "yyyy" to eight letters.
    QStringList formats {shortFormat};
    // The short form as older versions wrote it, with four-digit years.
    if (!shortFormat.contains(QLatin1String("yyyy")))
        formats.append(QString(shortFormat).replace(QLatin1String("yy"), QLatin1String("yyyy")));
    formats.append(QLocale().dateFormat(QLocale::LongFormat));
    // The first format that reads the text wins. Qt places two-digit years in the 1900s: if the
    // current year is 2030, "24" is read as 1924, lies before 1980 and becomes 2024, while "85"
    // stays 1985.
    for (const QString& format : formats) {
        date = QLocale().toDate(text, format);
        if (!date.isValid())
            continue;
        // Two-digit years lie within fifty years of now, not in the 1900s.
        if (!format.contains(QLatin1String("yyyy"))
            && date.year() < QDate::currentDate().year() - 50)
            date = date.addYears(100);
        return date;
    }
    return std::nullopt;
}

std::optional<QTime> ParseSlotTime(const QString& Text)
{
    const QString text = Text.trimmed();
    // The "HH" forms want two digits; the "H" forms also take "6:05". The locale's own forms are
    // tried only when all four fail.
    for (const char* format : {"HH:mm", "HH:mm:ss", "H:mm", "H:mm:ss"}) {
        const QTime time = QTime::fromString(text, QLatin1String(format));
        if (time.isValid())
            return time;
    }
    QTime time = QLocale().toTime(text, QLocale::ShortFormat);
    if (!time.isValid())
        time = QLocale().toTime(text, QLocale::LongFormat);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// ---- Options ----

namespace {

const QString Config = QStringLiteral("Config");
const QString FileFilter = QStringLiteral("FileFilter");
const QString TimeSlot = QStringLiteral("TimeSlot");
const QString Directories = QStringLiteral("Directories");

}  // namespace

// On entry the options hold the defaults and on return the result, so the caller must fill them
// first. Each read passes the field's present value as the fallback for a missing key. Problems
// may be null.
void ReadGadgetOptions(const TMemIniFile& Ini, TGadgetOptions& o, QStringList* Problems)
{
    auto note = [Problems](const QString& Text) {
        if (Problems)
            Problems->append(Text);
    };
    o.Overwrite = Ini.ReadInteger(Config, QStringLiteral("Overwrite"), o.Overwrite);
    // A value out of range becomes rule 0, not the caller's default, and is not reported in
    // Problems.
    if (o.Overwrite < orWhenOlder || o.Overwrite > orNone)
        o.Overwrite = orWhenOlder;
    o.ArchBit = Ini.ReadBool(Config, QStringLiteral("ArchBit"), o.ArchBit);
    o.Compress = Ini.ReadBool(Config, QStringLiteral("Compress"), o.Compress);
    // A CompressAsZip left on in the file is ignored while Compress is off, so the pair "zip
    // without compression" never leaves this function.
    if (o.Compress)
        o.CompressAsZip = Ini.ReadBool(Config, QStringLiteral("CompressAsZip"), o.CompressAsZip);
    else
        o.CompressAsZip = false;
    // A missing key reads as an empty text, which keeps the current list; a list emptied on
    // purpose is stored as "#".
    o.NoComp =
        ReadNoCompText(Ini.ReadString(Config, QStringLiteral("NoCompTypes"), QString()), o.NoComp);

    o.Regular = Ini.ReadBool(FileFilter, QStringLiteral("Regular"), o.Regular);
    o.FilterMode = Ini.ReadInteger(FileFilter, QStringLiteral("FilterMode"), o.FilterMode);
    // ApplyFilterOptions casts this number to TFilterMode, so it has to be in range from here on.
    if (o.FilterMode < fmOff || o.FilterMode > fmExclude)
        o.FilterMode = fmOff;
    o.Filter = Ini.ReadString(FileFilter, QStringLiteral("Filter"), o.Filter);

    TTimePeriod& p = o.TimeSlot;
    p.Mode = Ini.ReadInteger(TimeSlot, QStringLiteral("TimeMode"), p.Mode);
    // The note comes before the reset, so that it shows the rejected number.
    if (p.Mode < tmAll || p.Mode >= TimeModeCount) {
        note(QStringLiteral("TimeMode: %1").arg(p.Mode));
        p.Mode = tmAll;
    }
    p.Days = Ini.ReadInteger(TimeSlot, QStringLiteral("Days"), p.Days);
    if (p.Days < 0)
        p.Days = 0;
    // Cleared by any unreadable time or date. Reading goes on after a failure, so Problems names
    // all the bad values, not just the first.
    bool ok = true;
    auto readDate = [&](const char* Key, QDate& Value) {
        const QString text = Ini.ReadString(TimeSlot, QLatin1String(Key), QString());
        // Missing or empty leaves Value at its default and is no failure; only text that cannot be
        // parsed counts as one.
        if (text.isEmpty())
            return;
        if (const std::optional<QDate> date = ParseSlotDate(text))
            Value = *date;
        else {
            note(QStringLiteral("%1: %2").arg(QLatin1String(Key), text));
            ok = false;
        }
    };
    const QString dayTime = Ini.ReadString(TimeSlot, QStringLiteral("DayTime"), QString());
    if (!dayTime.isEmpty()) {
        // "06:30:45" is taken as 06:30, the precision in which SlotTimeText writes it back.
        if (const std::optional<QTime> time = ParseSlotTime(dayTime))
            p.DayTime = QTime(time->hour(), time->minute());
        else {
            note(QStringLiteral("DayTime: %1").arg(dayTime));
            ok = false;
        }
    }
    readDate("DateFrom", p.Dat1);
    readDate("DateTo", p.Dat2);
    // Done after all values are read, and whichever mode was set: one unreadable date resets the
    // mode even if that mode would not need it.
    if (!ok)
        p.Mode = tmAll;
}

void WriteGadgetOptions(TMemIniFile& Ini, const TGadgetOptions& o)
{
    Ini.WriteInteger(Config, QStringLiteral("Overwrite"), o.Overwrite);
    Ini.WriteBool(Config, QStringLiteral("ArchBit"), o.ArchBit);
    Ini.WriteBool(Config, QStringLiteral("Compress"), o.Compress);
    // Keeps the same rule as the reader: zip is stored as on only together with Compress.
    Ini.WriteBool(Config, QStringLiteral("CompressAsZip"), o.Compress && o.CompressAsZip);
    // NoCompText writes "#" for an empty list; a plain empty text would bring the default list
    // back on the next read.
    Ini.WriteString(Config, QStringLiteral("NoCompTypes"), NoCompText(o.NoComp));
    Ini.WriteBool(FileFilter, QStringLiteral("Regular"), o.Regular);
    Ini.WriteInteger(FileFilter, QStringLiteral("FilterMode"), o.FilterMode);
    Ini.WriteString(FileFilter, QStringLiteral("Filter"), o.Filter);
    const TTimePeriod& p = o.TimeSlot;
    Ini.WriteInteger(TimeSlot, QStringLiteral("TimeMode"), p.Mode);
    Ini.WriteInteger(TimeSlot, QStringLiteral("Days"), p.Days);
    Ini.WriteString(TimeSlot, QStringLiteral("DayTime"), SlotTimeText(p.DayTime));
    Ini.WriteString(TimeSlot, QStringLiteral("DateFrom"), SlotDateText(p.Dat1));
    Ini.WriteString(TimeSlot, QStringLiteral("DateTo"), SlotDateText(p.Dat2));
}

void ApplyFilterOptions(TTextFilter& Filter, const TGadgetOptions& o)
{
    // The cast relies on FilterMode being within the range ReadGadgetOptions enforces.
    ApplyStoredFilter(Filter, TFilterMode(o.FilterMode), o.Regular, o.Filter);
}

void StoreFilterOptions(const TTextFilter& Filter, TGadgetOptions& o)
{
    o.Regular = Filter.Regular();
    o.FilterMode = int(Filter.Mode());
    o.Filter = Filter.Filter();
}

// ---- Task files ----

bool ReadTaskFile(const QString& FileName, const TGadgetOptions& Defaults, TGadgetTask& Task,
    QString& Error, QStringList* Problems)
{
    if (!QFileInfo(FileName).isFile()) {
        Error = Tr("File\n\"%1\"\nnot found!").arg(FileName);
        return false;
    }
    // A task read in part would run as if it asked for less: it is refused whole.
    auto damaged = [&](const QString& Why) {
        Error = Tr("Damaged task file \"%1\": %2").arg(FileName, Why);
        return false;
    };
    if (const QString problem = IniFileProblem(FileName); !problem.isEmpty())
        return damaged(problem);
    const std::unique_ptr<TUnicodeIniFile> ini = TUnicodeIniFile::CreateForRead(FileName);
    if (!ini->LoadError().isEmpty()) {
        Error = ini->LoadError();
        return false;
    }
    // Filled locally and assigned to Task only at the end, so the caller's Task is unchanged
    // whenever false is returned.
    TGadgetTask task;
    task.DeviceName = ini->ReadString(Config, QStringLiteral("DeviceName"), QString());
    if (task.DeviceName.trimmed().isEmpty())
        return damaged(Tr("no device named"));
    // The defaults must be in place before ReadGadgetOptions, which falls back to them.
    // Destination is read separately because that function does not handle it.
    task.Options = Defaults;
    task.Options.Destination =
        ini->ReadString(Config, QStringLiteral("Destination"), Defaults.Destination);
    ReadGadgetOptions(*ini, task.Options, Problems);
    // The count is written last of all: a file cut short has none.
    int count = -1;
    // Zero is valid and gives a task without folders. The upper bound also limits the loop below
    // when the number is damaged.
    if (!TryIniTextToInt(ini->ReadString(Config, QStringLiteral("DirCount"), QString()), count)
        || count < 0 || count > 100000)
        return damaged(Tr("the number of folders is missing"));
    // Keys count from 0: with DirCount 3 the file must hold Dir00, Dir01 and Dir02, and one
    // missing or empty entry refuses the whole task.
    for (int i = 0; i < count; ++i) {
        const QString path = ini->ReadString(Directories, DirKey(i), QString());
        if (path.isEmpty())
            return damaged(Tr("folder %1 is missing").arg(DirKey(i)));
        task.Dirs.append(path);
    }
    Task = task;
    return true;
}

void WriteTaskFile(const QString& FileName, const TGadgetTask& Task, const QString& ProgramTitle,
    const QString& Version)
{
    // A value that cannot be stored throws on its way in; the writer then saves nothing when
    // it goes, and the old task stays whole.
    const std::unique_ptr<TUnicodeIniFile> ini = TUnicodeIniFile::CreateForWrite(FileName, true);
    ini->WriteProgramInfo(QStringLiteral("Program"), ProgramTitle);
    ini->WriteProgramInfo(QStringLiteral("Version"), Version);
    ini->WriteString(Config, QStringLiteral("DeviceName"), Task.DeviceName);
    ini->WriteString(Config, QStringLiteral("Destination"), Task.Options.Destination);
    WriteGadgetOptions(*ini, Task.Options);
    for (int i = 0; i < Task.Dirs.size(); ++i)
        ini->WriteString(Directories, DirKey(i), Task.Dirs.at(i));
    ini->WriteInteger(Config, QStringLiteral("DirCount"), int(Task.Dirs.size()));
    // Saved by an explicit call, so that a failure reaches the caller as an exception, which a
    // destructor could not normally pass on.
    ini->UpdateFile();
}

// ---- The program's INI file ----

TGadgetSettings ReadGadgetSettings(
    const TMemIniFile& Ini, const QDate& Today, QStringList* Problems)
{
    TGadgetSettings s;
    // Needed before ReadGadgetOptions: the dates of a new TTimePeriod are invalid, and keys
    // missing from the INI file would leave them so.
    s.Options.TimeSlot = DefaultTimePeriod(Today);
    // Tells "not stored" from a stored 0, which is a valid window position; a text that is no
    // number counts as not stored.
    auto optional = [&](const char* Key) -> std::optional<int> {
        int value = 0;
        if (!Ini.ValueExists(Config, QLatin1String(Key))
            || !TryIniTextToInt(Ini.ReadString(Config, QLatin1String(Key), QString()), value))
            return std::nullopt;
        return value;
    };
    s.Top = optional("Top");
    s.Left = optional("Left");
    ReadGadgetOptions(Ini, s.Options, Problems);
    return s;
}

void WriteGadgetSettings(TMemIniFile& Ini, const TGadgetSettings& s)
{
    // An unset position writes nothing, so a value already in Ini stays.
    if (s.Top)
        Ini.WriteInteger(Config, QStringLiteral("Top"), *s.Top);
    if (s.Left)
        Ini.WriteInteger(Config, QStringLiteral("Left"), *s.Left);
    WriteGadgetOptions(Ini, s.Options);
}

// ---- Log and shortcut ----

QString RunLogName(const QString& Folder, const QString& TaskName)
{
    // Only the file name counts: "/tasks/photos.gvj" gives "gv-photos.log", and tasks of the same
    // name in different folders share one log name.
    const QString name = QFileInfo(TaskName).fileName();
    return JoinPath(StripTrailingChar(Folder, QLatin1Char('/')),
        QStringLiteral("gv-") + ReplaceExt(name, QStringLiteral("log")));
}

QByteArray RunLogBytes(const QStringList& Lines)
{
    // The mark is written even when Lines is empty; each line, the last included, ends with a line
    // feed.
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : Lines)
        bytes += line.toUtf8() + '\n';
    return bytes;
}

QString TaskShortcutName(const QString& TaskName)
{
    // Only the last extension is cut: "a.b.gvj" gives "Sv-Gadge-a.b".
    QString base = QFileInfo(TaskName).completeBaseName();
    QString clean;
    // Replaced one for one, so the length stays the same: a tab in "My job" would become a single
    // "_".
    for (const QChar c : base)
        clean += c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('/')
            ? QLatin1Char('_')
            : c;
    return QStringLiteral("Sv-Gadge-") + clean;
}
