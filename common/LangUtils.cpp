/*
 * Settles which language the texts use and where the language file lies. InitConfigAndLanguage
 * drives this: it sets ConfigFileName, then SelectLanguage has ReadStartOptions move that path as
 * the options ask and look for a code. A code on the command line comes first, then the one in the
 * language file, then the locale variables, with English as the last resort. SetProgramIdentity
 * must have run before, because the program's name and arguments are read here. LanguageCode,
 * ConfigFileName and IniOptionProblemText keep the outcome for later callers.
 */
#include "common/LangUtils.h"

#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "platform/Translation.h"
#include "platform/UserFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <array>
#include <utility>

QString ConfigFileName;
QString LanguageCode;

namespace {

const QChar Slash = QLatin1Char('/');

// Keeps the trailing slash, as in "/a/b.cfg" giving "/a/". Without a slash lastIndexOf returns -1,
// so the result is empty and FileNamePart returns the whole text.
QString FolderPart(const QString& Path)
{
    return Path.left(Path.lastIndexOf(Slash) + 1);
}

QString FileNamePart(const QString& Path)
{
    return Path.mid(Path.lastIndexOf(Slash) + 1);
}

bool IsTempVariable(const QString& Name)
{
    return Name.compare(QLatin1String("TEMP"), Qt::CaseInsensitive) == 0
        || Name.compare(QLatin1String("TMP"), Qt::CaseInsensitive) == 0;
}

// Windows variable names ignore case, Linux ones do not: the exact name first, then any
// spelling. TEMP and TMP are rarely set on Linux, yet settings written on Windows use them.
QString EnvironmentValue(const QString& Name)
{
    if (Name.isEmpty())
        return QString();
    // A variable that is set but empty counts as found: its empty value is returned and no other
    // spelling is tried.
    if (qEnvironmentVariableIsSet(Name.toLocal8Bit().constData()))
        return qEnvironmentVariable(Name.toLocal8Bit().constData());
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList names = environment.keys();
    for (const QString& candidate : names)
        if (candidate.compare(Name, Qt::CaseInsensitive) == 0)
            return environment.value(candidate);
    // Reached only when no spelling of the name is set, so a TEMP or TMP from the environment wins
    // over the platform's folder.
    if (IsTempVariable(Name))
        return platform::specialFolderPath(platform::SpecialFolder::Temp);
    return QString();
}

// What ReadStartOptions found wrong with the "ini" option's file.
QString IniOptionProblemText;

// While this is empty, IniOptionProblem reports what ReadStartOptions found.
std::function<QString(const QStringList&)> IniOptionFileRule;

// ParseStartOptions compares against the same words as literals, so a renamed option has to be
// changed in both places.
const TOptionTable StartOptions = {
    {"lang", "CODE",
        "the language of the texts, by its two letters (de, fr), where its catalogue is "
        "installed; otherwise the suite's language file Sorvex.cfg decides"},
    {"ini", "FILE",
        "the language file is looked up beside FILE; a program that reads its settings from "
        "FILE says so among its own options"},
    {"portable", nullptr, "looks for the language file in the program's own folder"},
};

// Built from StartOptions during static initialization, so it must stay below that table in this
// file.
const QStringList StartKeywords = OptionWords(StartOptions);

}  // namespace

QStringList OptionWords(const TOptionTable& Table)
{
    QStringList words;
    for (const TOptionWord& option : Table)
        words.append(QLatin1String(option.Word));
    return words;
}

const TOptionTable& StartOptionTable()
{
    return StartOptions;
}

// There is one rule at a time: a new one replaces the old, and an empty function restores the
// default check. ReadStartOptions does not consult it.
void SetIniOptionFileRule(std::function<QString(const QStringList& Args)> Rule)
{
    IniOptionFileRule = std::move(Rule);
}

// Looks at the first two characters only: "DEU" and "de_AT" both give "de". Shorter text, or
// anything but the letters a to z, gives an empty string, which callers take as no choice made.
QString CheckedLanguageCode(const QString& Text)
{
    const QString code = Text.left(2).toLower();
    if (code.size() != 2)
        return QString();
    for (const QChar c : code)
        if (c < QLatin1Char('a') || c > QLatin1Char('z'))
            return QString();
    return code;
}

// A full path is returned unchanged. Otherwise Folder goes below the application-data folder, or
// below ProgramDir when there is none; ProgramDir already ends with a slash, so it needs no
// delimiter.
QString ExpandBelowAppData(const QString& Folder)
{
    if (HasFullPath(Folder))
        return Folder;
    const QString appData = GetAppDataFolder();
    return (appData.isEmpty() ? ProgramDir : AppendPathDelim(appData)) + Folder;
}

// Replaces %NAME% with the variable's value, so "%HOME%/x" becomes "/home/a/x" when HOME is
// "/home/a". An unknown name becomes empty text, and a percent sign without a partner stays.
QString ExpandEnvVars(const QString& Text)
{
    QString result = Text;
    qsizetype pos = 0;
    for (;;) {
        // Names are searched for in the original Text and replaced in result, so the positions
        // stay valid however long the values are. In "%A%B%" the second sign closes A and is not
        // used again, which leaves "B%" as it is.
        const qsizetype open = Text.indexOf(QLatin1Char('%'), pos);
        if (open < 0)
            break;
        const qsizetype close = Text.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0)
            break;
        const QString name = Text.mid(open + 1, close - open - 1);
        // Each spelling is looked up on its own: Linux names may differ only in case.
        result.replace(QLatin1Char('%') + name + QLatin1Char('%'), EnvironmentValue(name));
        pos = close + 1;
    }
    return result;
}

// Goes through the arguments in order, so a later lang or ini replaces an earlier one. Arguments
// that are not start options are skipped.
TStartOptions ParseStartOptions(const QStringList& Args, const QString& ProgDir)
{
    TStartOptions options;
    for (const QString& arg : Args) {
        const std::optional<QString> option = OptionText(arg, StartKeywords);
        if (!option)
            continue;
        QString text = *option;
        if (CutOptionName(text, QStringLiteral("lang")))
            options.Code = CheckedLanguageCode(text);
        else if (CutOptionName(text, QStringLiteral("ini"))) {
            options.IniArg = ExpandEnvVars(text);
            // Tells a file named by the user from the program folder that the portable option puts
            // into IniArg; IniOptionFile depends on the difference.
            options.IniGiven = true;
        } else if (IsAbbrevOf(text, QStringLiteral("portable"))) {
            options.Portable = true;
            // Only fills a gap: an ini value given earlier is kept, and one given later replaces
            // this folder.
            if (options.IniArg.isEmpty())
                options.IniArg = ProgDir;
        }
    }
    return options;
}

// Works out the new path of the language file. With "/c/s.cfg" as ConfigFile and "/work" as
// current folder, "x/my.ini" gives "/work/x/s.cfg"; in portable mode with ProgDir "/opt/app/" it
// gives "/opt/app/x/my.cfg".
QString MoveConfigFileName(
    const QString& ConfigFile, const QString& IniArg, bool Portable, const QString& ProgDir)
{
    const QString defName = FileNamePart(ConfigFile);
    // A folder keeps the default file name. This also serves the portable option on its own, where
    // IniArg is ProgDir with its trailing slash.
    if (IniArg.endsWith(Slash))
        return IniArg + defName;

    const QString name =
        Portable ? ReplaceExt(FileNamePart(IniArg), QStringLiteral("cfg")) : defName;
    // Decides between the last two cases below: a bare name such as "my.ini" without the portable
    // option leaves the language file in its present folder.
    const bool hasFolder = IniArg.contains(Slash);
    QString folder;
    if (HasFullPath(IniArg))
        folder = FolderPart(IniArg);
    else if (Portable)
        folder = AppendPathDelim(ProgDir) + FolderPart(IniArg);
    else if (hasFolder)
        folder = QDir::cleanPath(QDir::current().absoluteFilePath(FolderPart(IniArg))) + Slash;
    else
        folder = FolderPart(ConfigFile);
    return AppendPathDelim(folder) + name;
}

// Returns the full path of the file named by the ini option, or an empty string when there is
// none, when it names a folder or when only portable was given. A relative name starts from
// ProgDir in portable mode and from the current folder otherwise.
QString IniOptionFile(const TStartOptions& Options, const QString& ProgDir)
{
    if (!Options.IniGiven || Options.IniArg.isEmpty() || Options.IniArg.endsWith(Slash))
        return QString();
    if (HasFullPath(Options.IniArg))
        return Options.IniArg;
    const QDir base = Options.Portable ? QDir(ProgDir) : QDir::current();
    return QDir::cleanPath(base.absoluteFilePath(Options.IniArg));
}

// An empty result means there is nothing to report. Without a rule the text comes from
// ReadStartOptions, which must have run first; with a rule the check is made anew on each call.
QString IniOptionProblem()
{
    if (!IniOptionFileRule)
        return IniOptionProblemText;
    // The program reads that file itself and says when it cannot be used; only a missing one
    // is the start's to say.
    const QString file = IniOptionFileRule(ProgramArgs);
    return file.isEmpty() || QFileInfo::exists(file) ? QString() : IniFileProblem(file);
}

QString ReadStartOptions()
{
    const TStartOptions options = ParseStartOptions(ProgramArgs, ProgramDir);
    const QString iniFile = IniOptionFile(options, ProgramDir);
    IniOptionProblemText = iniFile.isEmpty() ? QString() : IniFileProblem(iniFile);
    // The path has to be moved before the file is opened below, so that LangID is read from the
    // place the options point to.
    if (!options.IniArg.isEmpty())
        ConfigFileName =
            MoveConfigFileName(ConfigFileName, options.IniArg, options.Portable, ProgramDir);
    // An unusable code on the command line is empty by now, so the language file still gets its
    // say.
    if (!options.Code.isEmpty())
        return options.Code;
    try {
        const TMemIniFile config(ConfigFileName);
        return CheckedLanguageCode(
            config.ReadString(QStringLiteral("Language"), QStringLiteral("LangID"), QString()));
    } catch (...) {
        // An unreadable language file is as good as none: the desktop's language decides.
        return QString();
    }
}

// The first variable with a value decides, even when it yields no usable code: LC_ALL set to "C"
// gives "en" and LANG is not looked at.
QString GetUILanguageCode()
{
    static const char* const variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* variable : variables) {
        QString value = qEnvironmentVariable(variable);
        // LANGUAGE may hold a list in order of preference, so "de:fr" counts as "de". The other
        // variables hold a single locale.
        if (qstrcmp(variable, "LANGUAGE") == 0)
            value = value.split(QLatin1Char(':'), Qt::SkipEmptyParts).value(0);
        if (value.isEmpty())
            continue;
        // "de_AT.UTF-8@euro" names the language "de".
        const qsizetype end = value.indexOf(QRegularExpression(QStringLiteral("[_.@]")));
        const QString language = end < 0 ? value : value.left(end);
        const QString code = CheckedLanguageCode(language);
        // The size test is needed because CheckedLanguageCode shortens its input: "POSIX" would
        // otherwise pass as "po" instead of giving "en".
        return language.size() == 2 && !code.isEmpty() ? code : QStringLiteral("en");
    }
    return QStringLiteral("en");
}

// The result is never empty, since GetUILanguageCode ends with "en".
QString SelectLanguage()
{
    QString code = ReadStartOptions();
    if (code.isEmpty())
        code = GetUILanguageCode();
    LanguageCode = code;
    return code;
}

void InitConfigAndLanguage(
    const QString& Folder, const QString& ConfigName, const QStringList& Domains)
{
    const QString name = ConfigName.isEmpty() ? ProgramName + QStringLiteral(".cfg") : ConfigName;
    // Must be set before SelectLanguage runs, because MoveConfigFileName takes the default file
    // name, and sometimes the folder, from it.
    ConfigFileName = AppendPathDelim(ExpandBelowAppData(Folder)) + name;
    for (const QString& domain : Domains)
        platform::addTextDomain(domain);
    platform::useLanguage(SelectLanguage());
}

// Maps a Windows language identifier to a two-letter code. The low ten bits hold the primary
// language and the rest the regional variant, so 0x0407 and 0x0C07 both reduce to 7 and give "de".
// An identifier outside the table gives "en". The array's size must match its entries: a spare one
// would have id 0 and a null code.
QString LangIdToIsoCode(int LangId)
{
    // clang-format off
    static const std::array<std::pair<int, const char*>, 82> table = {{
        {1, "ar"},   {2, "bg"},   {3, "ca"},   {4, "zh"},   {5, "cs"},   {6, "da"},
        {7, "de"},   {8, "el"},   {9, "en"},   {10, "es"},  {11, "fi"},  {12, "fr"},
        {14, "hu"},  {15, "is"},  {16, "it"},  {17, "ja"},  {18, "ko"},  {19, "nl"},
        {20, "no"},  {21, "pl"},  {22, "pt"},  {23, "rm"},  {24, "ro"},  {25, "ru"},
        {26, "hr"},  {27, "sk"},  {28, "sq"},  {29, "sv"},  {30, "th"},  {31, "tr"},
        {32, "ur"},  {33, "id"},  {34, "uk"},  {35, "be"},  {36, "sl"},  {37, "et"},
        {38, "lv"},  {39, "lt"},  {41, "fa"},  {42, "vi"},  {43, "hy"},  {47, "mk"},
        {48, "st"},  {51, "ve"},  {52, "xh"},  {53, "zu"},  {54, "af"},  {55, "ka"},
        {56, "fo"},  {57, "hi"},  {58, "mt"},  {59, "se"},  {60, "ga"},  {63, "kk"},
        {64, "ky"},  {65, "sw"},  {66, "tk"},  {67, "uz"},  {68, "tt"},  {70, "pa"},
        {72, "or"},  {73, "ta"},  {79, "sa"},  {80, "mn"},  {81, "bo"},  {82, "cy"},
        {84, "lo"},  {86, "gl"},  {97, "ne"},  {98, "fy"},  {99, "ps"},  {106, "yo"},
        {110, "lb"}, {114, "om"}, {119, "so"}, {120, "ii"}, {128, "ug"}, {129, "mi"},
        {131, "co"}, {136, "wo"}, {145, "gd"}, {146, "ku"},
    }};
    // clang-format on
    const int primary = LangId & 0x3FF;
    for (const auto& [id, code] : table)
        if (id == primary)
            return QString::fromLatin1(code);
    return QStringLiteral("en");
}
