#include "common/WinShell.h"

#include "common/FileUtils.h"
#include "common/PathUtils.h"
#include "platform/FileIo.h"
#include "platform/FileOps.h"
#include "platform/Mounts.h"
#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <optional>

namespace {

std::optional<platform::SpecialFolder> folderOf(int csidl)
{
    using platform::SpecialFolder;
    switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return SpecialFolder::Desktop;
    case CSIDL_PERSONAL:
        return SpecialFolder::Documents;
    case CSIDL_MYMUSIC:
        return SpecialFolder::Music;
    case CSIDL_MYVIDEO:
        return SpecialFolder::Videos;
    case CSIDL_TEMPLATES:
        return SpecialFolder::Templates;
    case CSIDL_APPDATA:
        return SpecialFolder::AppData;
    case CSIDL_LOCAL_APPDATA:
        return SpecialFolder::LocalAppData;
    case CSIDL_PROGRAM_FILES:
        return SpecialFolder::ProgramFiles;
    case CSIDL_MYPICTURES:
        return SpecialFolder::Pictures;
    case CSIDL_PROFILE:
        return SpecialFolder::Home;
    default:
        return std::nullopt;
    }
}

}  // namespace

QString GetSpecialFolder(int Csidl)
{
    const auto folder = folderOf(Csidl);
    const QString path = folder ? platform::specialFolderPath(*folder) : QString();
    // The look-up leaves no error of its own behind.
    errno = 0;
    return path;
}

// ---- Program folders ----

QString GetProgramFilesPath(int Kind)
{
    switch (Kind & 7) {
    case 1:
    case 3:
    case 5:
        return GetSpecialFolder(CSIDL_PROGRAM_FILES_COMMON);
    default:
        return GetSpecialFolder(CSIDL_PROGRAM_FILES);
    }
}

void NotifyShellChanged() {}

// ---- Desktop shortcuts ----

namespace {

const QLatin1String desktopGroup("[Desktop Entry]");
const QLatin1String argumentsKey("X-Sorvane-Arguments");

// Control characters (and the Unicode line separators) as blanks: no text may start a new
// line in the entry.
QString withoutControls(const QString& text)
{
    QString clean = text;
    for (QChar& c : clean) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return clean;
}

// A value of the string kind: backslashes doubled, a leading blank kept as \s.
QString escapeValue(const QString& value)
{
    QString escaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\'))
            escaped += QLatin1String("\\\\");
        else if (i == 0 && c == QLatin1Char(' '))
            escaped += QLatin1String("\\s");
        else
            escaped += c;
    }
    return escaped;
}

QString unescapeValue(const QString& value)
{
    QString plain;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            plain += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': plain += QLatin1Char(' '); break;
        case 'n': plain += QLatin1Char('\n'); break;
        case 't': plain += QLatin1Char('\t'); break;
        case 'r': plain += QLatin1Char('\r'); break;
        case '\\': plain += QLatin1Char('\\'); break;
        default: plain += c; plain += next; break;
        }
    }
    return plain;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r');
}

// The suite's command-line quoting: blanks outside double quotes separate; each double quote
// toggles quoting and is dropped; two double quotes inside quotes stand for one.
QStringList splitArguments(const QString& text)
{
    QStringList arguments;
    QString current;
    bool started = false;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            if (quoted && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                current += c;
                ++i;
            } else {
                quoted = !quoted;
            }
            started = true;
        } else if (!quoted && isBlank(c)) {
            if (started)
                arguments << current;
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        arguments << current;
    return arguments;
}

QString joinArguments(const QStringList& arguments)
{
    QStringList parts;
    for (const QString& argument : arguments) {
        const bool quote = argument.isEmpty()
            || std::any_of(argument.cbegin(), argument.cend(),
                           [](QChar c) { return isBlank(c) || c == QLatin1Char('"'); });
        if (!quote) {
            parts << argument;
            continue;
        }
        QString doubled = argument;
        doubled.replace(QLatin1String("\""), QLatin1String("\"\""));
        parts << QLatin1Char('"') + doubled + QLatin1Char('"');
    }
    return parts.join(QLatin1Char(' '));
}

// One argument of Exec: quoted when it holds a reserved character, with " ` $ \ escaped
// inside the quotes, and every '%' doubled so that none reads as a field code.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool quote = argument.isEmpty()
        || std::any_of(argument.cbegin(), argument.cend(),
                       [](QChar c) { return reserved.contains(c); });
    QString out;
    if (quote)
        out += QLatin1Char('"');
    for (const QChar c : argument) {
        if (quote && QStringLiteral("\"`$\\").contains(c))
            out += QLatin1Char('\\');
        out += c;
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
    }
    if (quote)
        out += QLatin1Char('"');
    return out;
}

// Exec (already unescaped as a string value) as arguments: quotes undone, "%%" as '%', field
// codes (%f, %U, %i ...) dropped.
QStringList parseExec(const QString& exec)
{
    QStringList arguments;
    QString current;
    bool started = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c == QLatin1Char('%')) {
            if (i + 1 < exec.size() && exec.at(i + 1) == QLatin1Char('%')) {
                current += c;
                started = true;
            }
            ++i;  // a field code stands for nothing here
        } else if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size()
                       && QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                current += exec.at(++i);
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            started = true;
        } else if (isBlank(c)) {
            if (started)
                arguments << current;
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        arguments << current;
    return arguments;
}

// A named icon for the icon of IconFile at IconIndex: an image file is taken as it is; a
// program gives its base name, with "-<index>" for any icon but the first.
QString iconName(const QString& iconFile, int iconIndex)
{
    if (iconFile.isEmpty())
        return {};
    const QString extension = FileExtNoDot(iconFile).toLower();
    if (HasFullPath(iconFile)
        && (extension == QLatin1String("png") || extension == QLatin1String("svg")
            || extension == QLatin1String("svgz") || extension == QLatin1String("xpm")))
        return iconFile;
    QString name = ReplaceInvalidChars(QFileInfo(iconFile).completeBaseName(), QLatin1Char('_'))
                       .simplified();
    if (name.isEmpty())
        return {};
    if (iconIndex > 0)
        name += QLatin1Char('-') + QString::number(iconIndex);
    return name;
}

// The last element of a link's path without its ".lnk" or ".desktop".
QString linkName(const QString& linkFile)
{
    QString name = linkFile.mid(linkFile.lastIndexOf(QLatin1Char('/')) + 1);
    for (const QLatin1String extension : {QLatin1String(".lnk"), QLatin1String(".desktop")}) {
        if (name.endsWith(extension, Qt::CaseInsensitive)) {
            name.chop(extension.size());
            break;
        }
    }
    return name;
}

// Writes Text to Path through a temporary file beside it, executable; 0 or an errno.
int writeEntryFile(const QString& path, const QByteArray& text)
{
    const QString folder = ParentDir(path);
    platform::FileDescriptor fd;
    QString temporary;
    int error = platform::createTempFile(folder, QStringLiteral(".shortcut-"), fd, temporary);
    if (error != 0)
        return error;
    qint64 written = 0;
    error = platform::writeFully(fd.get(), text.constData(), text.size(), written);
    if (error == 0)
        error = platform::setPermissions(fd.get(), 0755);
    if (error == 0)
        error = platform::syncFile(fd.get());
    const int closeError = fd.close();
    if (error == 0)
        error = closeError;
    if (error == 0)
        error = platform::renameFile(temporary, path);
    if (error != 0)
        platform::removeFile(temporary);
    return error;
}

}  // namespace

QString DesktopEntryFileName(const QString& LinkFile)
{
    const qsizetype slash = LinkFile.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? LinkFile.left(slash + 1) : QString();
    return folder + ReplaceInvalidChars(linkName(LinkFile), QLatin1Char('_'))
        + QLatin1String(".desktop");
}

int CreateShortcutEx(const QString& LinkFile, const QString& Target, const QString& IconFile,
                     int IconIndex, const QString& Arguments, const QString& WorkDir,
                     const QString& Description, bool RunAsAdmin)
{
    Q_UNUSED(RunAsAdmin);  // no desktop-entry counterpart
    const QString target = withoutControls(Target);
    if (target.trimmed().isEmpty())
        return -EINVAL;
    const QString file = DesktopEntryFileName(LinkFile);
    const QString name = withoutControls(linkName(LinkFile)).trimmed();
    if (name.isEmpty() || !NotDotDir(linkName(LinkFile)))
        return -EINVAL;

    const QString arguments = withoutControls(Arguments);
    QStringList exec{execArgument(target)};
    for (const QString& argument : splitArguments(arguments))
        exec << execArgument(argument);

    QString text = desktopGroup + QLatin1Char('\n');
    const auto add = [&text](const QString& key, const QString& value) {
        text += key + QLatin1Char('=') + escapeValue(value) + QLatin1Char('\n');
    };
    add(QStringLiteral("Type"), QStringLiteral("Application"));
    add(QStringLiteral("Version"), QStringLiteral("1.4"));
    add(QStringLiteral("Name"), name);
    add(QStringLiteral("Exec"), exec.join(QLatin1Char(' ')));
    const QString icon = iconName(withoutControls(IconFile), IconIndex);
    if (!icon.isEmpty())
        add(QStringLiteral("Icon"), icon);
    if (!WorkDir.isEmpty())
        add(QStringLiteral("Path"), withoutControls(WorkDir));
    if (!Description.isEmpty())
        add(QStringLiteral("Comment"), withoutControls(Description));
    if (!arguments.isEmpty())
        add(argumentsKey, arguments);

    const QString folder = ParentDir(file);
    if (!folder.isEmpty() && !QDir().mkpath(folder))
        return -(errno ? errno : EACCES);
    const int error = writeEntryFile(file, text.toUtf8());
    return error == 0 ? 0 : -error;
}

int CreateShortcut(const QString& LinkFile, const QString& Target, const QString& Arguments,
                   bool RunAsAdmin, const QString& Description, const QString& WorkDir)
{
    return CreateShortcutEx(LinkFile, Target, Target, 0, Arguments, WorkDir, Description,
                            RunAsAdmin);
}

bool ReadShortcut(const QString& LinkFile, QString& Target, QString& Arguments,
                  QString& Description, QString& WorkDir)
{
    Target.clear();
    Arguments.clear();
    Description.clear();
    WorkDir.clear();
    QFile file(DesktopEntryFileName(LinkFile));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());

    QString exec, path, comment, storedArguments;
    bool inEntry = false;
    bool hasStoredArguments = false;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.endsWith(QLatin1Char('\r')) ? rawLine.chopped(1) : rawLine;
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == desktopGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inEntry || line.startsWith(QLatin1Char('#')) || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        QString value = line.mid(equals + 1);
        while (!value.isEmpty() && (value.front() == QLatin1Char(' ') || value.front() == QLatin1Char('\t')))
            value.remove(0, 1);
        value = unescapeValue(value);
        if (key == QLatin1String("Exec"))
            exec = value;
        else if (key == QLatin1String("Path"))
            path = value;
        else if (key == QLatin1String("Comment"))
            comment = value;
        else if (key == argumentsKey) {
            storedArguments = value;
            hasStoredArguments = true;
        }
    }
    QStringList arguments = parseExec(exec);
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return false;
    Target = arguments.takeFirst();
    // The text as it was written, unless Exec was changed since.
    Arguments = hasStoredArguments && splitArguments(storedArguments) == arguments
        ? storedArguments
        : joinArguments(arguments);
    WorkDir = path;
    Description = comment;
    return true;
}
