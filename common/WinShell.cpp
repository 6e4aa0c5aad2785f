/*
 * Resolves special folders, writes and reads desktop shortcuts as .desktop entries, and moves,
 * copies and deletes files for callers that speak in shell flags. Shortcut text gets two layers of
 * escaping on the way out, execArgument for an argument and escapeValue for a value, and
 * ReadShortcut undoes them in reverse order with unescapeValue and parseExec. File operations
 * enter through FileOperationItem or ShFileOperationEx, which read the flags and pass the work to
 * movePath, copyPath or deletePath. These helpers return 0 or a positive errno, which the two
 * entry points hand on negated.
 */
#include "common/WinShell.h"

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/MessageService.h"
#include "common/PathUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/FileOps.h"
#include "platform/Mounts.h"
#include "platform/Process.h"
#include "platform/Translation.h"
#include "platform/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <optional>

namespace {

// Both desktop identifiers lead to the same folder. An identifier without a case gives nullopt,
// which GetSpecialFolder turns into an empty string.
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

// An empty result means that no folder is known for Csidl, so test for it before building a path,
// as CreateDesktopShortcut does. errno is 0 afterwards and tells nothing about the reason.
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
    // Only the low three bits count: a Kind of 9 is handled like 1.
    switch (Kind & 7) {
    case 1:
    case 3:
    case 5:
        return GetSpecialFolder(CSIDL_PROGRAM_FILES_COMMON);
    default:
        return GetSpecialFolder(CSIDL_PROGRAM_FILES);
    }
}

void NotifyShellChanged() { }

// ---- Desktop shortcuts ----

namespace {

const QLatin1String desktopGroup("[Desktop Entry]");
// Holds the arguments as one text, as the caller wrote them, because Exec keeps only their split
// and requoted form. ReadShortcut returns this text as long as it still agrees with Exec.
const QLatin1String argumentsKey("X-Sorvane-Arguments");

// Control characters (and the Unicode line separators) as blanks: no text may start a new
// line in the entry.
QString withoutControls(const QString& text)
{
    QString clean = text;
    for (QChar& c : clean) {
        // Tested by category, so tab, CR and LF are caught along with U+2028 and U+2029. Each is
        // swapped one for one, which keeps the length of the text.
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
    // The blank at index 0 needs \s because ReadShortcut strips plain blanks after the '='. Line
    // breaks pass through unchanged here, so the text must have been through withoutControls
    // before.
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

// Undoes escapeValue in one pass from left to right, so a doubled backslash is used up as a pair:
// \\n yields a backslash and an n, not a line break. The codes \n, \t and \r are understood too,
// although escapeValue never writes them. An unknown code and a lone backslash at the end stay as
// they are.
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
        case 's':
            plain += QLatin1Char(' ');
            break;
        case 'n':
            plain += QLatin1Char('\n');
            break;
        case 't':
            plain += QLatin1Char('\t');
            break;
        case 'r':
            plain += QLatin1Char('\r');
            break;
        case '\\':
            plain += QLatin1Char('\\');
            break;
        default:
            plain += c;
            plain += next;
            break;
        }
    }
    return plain;
}

// parseExec splits at these characters, and joinArguments quotes an argument that holds one of
// them.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r');
}

// Builds one command line in which a quote inside an argument is doubled: the argument say "hi"
// becomes "say ""hi""". An empty argument is written as "", since it would otherwise vanish
// between two blanks.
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
        || std::any_of(
            argument.cbegin(), argument.cend(), [](QChar c) { return reserved.contains(c); });
    // For example, a b$50% becomes "a b\$50%%": the blank and the $ call for quotes, the $ gets a
    // backslash, and the percent sign is doubled whether quoted or not.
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
    // Tells an empty but quoted argument from no argument at all: "" sets started without adding a
    // character, so the empty argument is kept, while a run of several blanks adds nothing.
    bool started = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // Tested before the quote state, so field codes are dropped inside quotes as well. The
        // text a%%b %f gives the single argument a%b: the code %f adds no character and leaves
        // started false. A lone '%' at the end is dropped too.
        if (c == QLatin1Char('%')) {
            if (i + 1 < exec.size() && exec.at(i + 1) == QLatin1Char('%')) {
                current += c;
                started = true;
            }
            ++i;  // a field code stands for nothing here
            // Whole, so that no lone surrogate is left that no file could hold.
            if (i + 1 < exec.size() && exec.at(i).isHighSurrogate()
                && exec.at(i + 1).isLowSurrogate())
                ++i;
        } else if (quoted) {
            // Inside quotes a backslash is removed only before the four characters that
            // execArgument escapes. Before any other character, and outside quotes, it is kept as
            // plain text.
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
    // The last argument has no blank after it to close it. Text after a quote that was never
    // closed ends up here as well.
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
    // The full path is required: a bare picture.png falls through and is treated as a name, which
    // gives picture.
    if (HasFullPath(iconFile)
        && (extension == QLatin1String("png") || extension == QLatin1String("svg")
            || extension == QLatin1String("svgz") || extension == QLatin1String("xpm")))
        return iconFile;
    // completeBaseName cuts only the last suffix, so my.tool.exe with index 2 gives my.tool-2. An
    // index of 0 or below adds no number.
    QString name =
        ReplaceInvalidChars(QFileInfo(iconFile).completeBaseName(), QLatin1Char('_')).simplified();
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
    // Case is ignored and at most one extension is cut: Tool.LNK gives Tool, and a.desktop.lnk
    // gives a.desktop.
    for (const QLatin1String extension : {QLatin1String(".lnk"), QLatin1String(".desktop")}) {
        if (name.endsWith(extension, Qt::CaseInsensitive)) {
            name.chop(extension.size());
            break;
        }
    }
    return name;
}

// Writes Text to Path through a temporary file beside it; 0 or an errno. Desktops trust a
// launcher only when it is executable, so the entry gets that mode whatever stood there.
int writeEntryFile(const QString& path, const QByteArray& text)
{
    // The commit comes last and only after a complete write, so an early return never puts a
    // half-written entry in place.
    platform::AtomicFile file;
    int error = file.create(
        path, platform::AtomicFile::Links::Replace, platform::AtomicFile::Temporary::Unnamed);
    qint64 written = 0;
    if (error == 0)
        error = platform::writeFully(file.fd(), text.constData(), text.size(), written);
    if (error != 0)
        return error;
    platform::AtomicFile::Commit commit;
    commit.mode = platform::AtomicFile::Mode::Given;
    commit.givenMode = 0755;
    commit.durable = true;
    return file.commit(commit);
}

}  // namespace

QString DesktopExecArgument(const QString& Argument)
{
    return execArgument(Argument);
}

// Writing and reading both go through here, so one LinkFile leads to the same file each time:
// /d/Tool.lnk and /d/Tool.desktop both give /d/Tool.desktop. Only the last element has its invalid
// characters replaced; the folder part is kept as given.
QString DesktopEntryFileName(const QString& LinkFile)
{
    const qsizetype slash = LinkFile.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? LinkFile.left(slash + 1) : QString();
    return folder + ReplaceInvalidChars(linkName(LinkFile), QLatin1Char('_'))
        + QLatin1String(".desktop");
}

QString TShortcutResult::Message() const
{
    return Tr("Error creating desktop shortcut!") + QStringLiteral("\r\n") + SystemErrorText(Error);
}

// Builds the whole entry in memory first and then creates the folder and the file. A blank target
// or an unusable name gives EINVAL before anything on disk is touched.
TShortcutResult CreateShortcutEx(const QString& LinkFile, const QString& Target,
    const QString& IconFile, int IconIndex, const QString& Arguments, const QString& WorkDir,
    const QString& Description, bool RunAsAdmin)
{
    Q_UNUSED(RunAsAdmin);  // no desktop-entry counterpart
    const QString target = withoutControls(Target);
    if (target.trimmed().isEmpty())
        return {EINVAL};
    const QString file = DesktopEntryFileName(LinkFile);
    const QString name = withoutControls(linkName(LinkFile)).trimmed();
    if (name.isEmpty() || !NotDotDir(linkName(LinkFile)))
        return {EINVAL};

    // Cleaned before the split, so that Exec and the stored text come from the same string;
    // otherwise ReadShortcut could find them different and fall back to the requoted form.
    const QString arguments = withoutControls(Arguments);
    QStringList exec {execArgument(target)};
    for (const QString& argument : platform::splitCommandLine(arguments))
        exec << execArgument(argument);

    QString text = desktopGroup + QLatin1Char('\n');
    // One call must give exactly one line. escapeValue does not remove line breaks, which is why
    // text from the caller goes through withoutControls before it gets here.
    const auto add = [&text](const QString& key, const QString& value) {
        text += key + QLatin1Char('=') + escapeValue(value) + QLatin1Char('\n');
    };
    add(QStringLiteral("Type"), QStringLiteral("Application"));
    add(QStringLiteral("Version"), QStringLiteral("1.4"));
    add(QStringLiteral("Name"), name);
    // This value is escaped twice: execArgument has already written \$ for a $, and add doubles
    // that backslash, so the file holds \\$. A reader has to undo the two layers separately.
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
        return {errno ? errno : EACCES};
    return {writeEntryFile(file, text.toUtf8())};
}

// The target also serves as the icon source with index 0, so a program gets an icon named after
// its own base name.
TShortcutResult CreateShortcut(const QString& LinkFile, const QString& Target,
    const QString& Arguments, bool RunAsAdmin, const QString& Description, const QString& WorkDir)
{
    return CreateShortcutEx(
        LinkFile, Target, Target, 0, Arguments, WorkDir, Description, RunAsAdmin);
}

// Given as separate list elements, so blanks in File need no quoting.
QStringList TrustDesktopEntryCommand(const QString& File)
{
    return {QStringLiteral("gio"), QStringLiteral("set"), File, QStringLiteral("metadata::trusted"),
        QStringLiteral("true")};
}

// The order of steps matters: Confirm sees the final file name and whether it already exists,
// Prepare runs only after consent, and the entry is written after both. A hook that is not set
// counts as consent. A refusal by a hook returns false without a message, while a missing desktop
// folder or a failed write shows one.
bool CreateDesktopShortcut(const TDesktopShortcut& Shortcut, const TDesktopShortcutHooks& Hooks)
{
    const auto showError = [&Hooks](const QString& Text) {
        if (Hooks.ShowError)
            Hooks.ShowError(Text);
        else
            MessageService().ShowMessage(mtError, QString(), Text, TMsgDlgButtons {mbOK}, mbOK);
    };
    const QString desktop = GetSpecialFolder(CSIDL_DESKTOPDIRECTORY);
    if (desktop.isEmpty()) {
        showError(TShortcutResult {ENOENT}.Message());
        return false;
    }
    // The added ".lnk" is the one extension that linkName cuts, so a Name that itself ends in
    // .desktop is kept whole.
    const QString link = desktop + QLatin1Char('/') + Shortcut.Name + QStringLiteral(".lnk");
    const QString file = DesktopEntryFileName(link);
    if (Hooks.Confirm && !Hooks.Confirm(file, QFileInfo::exists(file)))
        return false;
    if (Hooks.Prepare && !Hooks.Prepare())
        return false;
    const TShortcutResult result = CreateShortcutEx(link, Shortcut.Target,
        Shortcut.IconFile.isEmpty() ? Shortcut.Target : Shortcut.IconFile, Shortcut.IconIndex,
        Shortcut.Arguments, Shortcut.WorkDir, Shortcut.Description, Shortcut.RunAsAdmin);
    if (!result.Ok()) {
        showError(result.Message());
        return false;
    }
    // GNOME's desktop starts an entry on a double-click only when it is marked trusted; where
    // gio or its metadata store is missing the entry still works after the desktop asks.
    QByteArray output;
    // Needs the finished file, so it runs after the write. Its outcome does not change the result,
    // because the shortcut already exists at this point.
    platform::runForOutput(TrustDesktopEntryCommand(file), 10000, 4096, output);
    NotifyShellChanged();
    return true;
}

// Clears all four outputs first, so they are empty whenever it returns false, and fills them only
// after Exec has yielded a target. A key that occurs twice in the main group takes its last value.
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
        // A later group such as [Desktop Action New] switches inEntry off, so its own Exec cannot
        // replace the one of the main entry.
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == desktopGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inEntry || line.startsWith(QLatin1Char('#')) || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        QString value = line.mid(equals + 1);
        // Must come before unescapeValue: plain blanks after the '=' are dropped, while a real
        // leading blank is still written as \s here and survives.
        while (!value.isEmpty()
            && (value.front() == QLatin1Char(' ') || value.front() == QLatin1Char('\t')))
            value.remove(0, 1);
        value = unescapeValue(value);
        // Keys are compared whole, so a translated one such as Comment[de] is passed over and only
        // the plain Comment is read.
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
    // Taking the target out leaves just the arguments, which the comparison below needs: the
    // stored text never holds the target.
    Target = arguments.takeFirst();
    // The text as it was written, unless Exec was changed since.
    Arguments = hasStoredArguments && platform::splitCommandLine(storedArguments) == arguments
        ? storedArguments
        : joinArguments(arguments);
    WorkDir = path;
    Description = comment;
    return true;
}

// ---- File operations ----

namespace {

// The size test keeps the root: "/" stays "/", and "/a//" becomes "/a". ShFileOperationEx needs
// this because QFileInfo::fileName is empty for a path that ends in a slash.
QString withoutTrailingSlash(const QString& path)
{
    QString clean = path;
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}

// Copies the folder Source into the existing folder Dest, entry by entry, links as links,
// never entering another mount. An existing entry is replaced only with Overwrite.
// Not platform::copyTree: that one makes an exact replica for a move that deletes the
// original, and fails where the target cannot take a mode, owner or attribute (FAT and exFAT
// sticks, many network shares), where this copy still keeps data, links and write times;
// nor can it merge into an existing folder.
int copyTreeInto(const QString& source, const QString& dest, bool overwrite)
{
    QStringList names;
    QStringList unusable;
    int error = platform::listFolder(source, names, unusable);
    if (error != 0)
        return error;
    // Such an entry cannot be copied under its own name: the copy fails as a whole (copyPath
    // removes the partial tree) instead of leaving it out or renaming it.
    if (!unusable.isEmpty()) {
        qWarning("\"%s\" holds \"%s\", a name that is not valid UTF-8", qUtf8Printable(source),
            qUtf8Printable(unusable.first()));
        return EILSEQ;
    }
    for (const QString& name : names) {
        const QString from = JoinPath(source, name);
        const QString to = JoinPath(dest, name);
        platform::FileStatus status;
        // The symlink branch below relies on this status describing the link itself and not what
        // it points to.
        if ((error = platform::statFile(from, false, status)) != 0)
            return error;
        platform::FileStatus existing;
        const bool exists = platform::statFile(to, false, existing) == 0;
        if (status.isDirectory()) {
            // Ends the whole copy with EBUSY instead of skipping the folder, so the caller never
            // takes a tree with a gap for a complete one.
            if (platform::isMountRoot(from))
                return EBUSY;
            if (exists && !existing.isDirectory())
                return EEXIST;
            // Mode 0700 lets the copy fill the folder even where the source folder is read-only;
            // the source's own permissions follow once the contents are in.
            if (!exists && (error = platform::makeFolder(to, 0700)) != 0)
                return error;
            if ((error = copyTreeInto(from, to, overwrite)) != 0)
                return error;
            // Both come after the recursion: a read-only mode would block new entries, and each
            // new entry would change the write time again. Their results are not checked, so a
            // file system that takes no modes does not fail the copy.
            platform::setPermissions(to, status.permissions());
            platform::setWriteTime(to, status.writeTime);
            continue;
        }
        // A folder in the way is never replaced by a file or link, not even with overwrite; that
        // case gives EISDIR.
        if (exists && (!overwrite || existing.isDirectory()))
            return existing.isDirectory() ? EISDIR : EEXIST;
        if (status.isSymLink()) {
            QString target;
            if ((error = platform::readSymLink(from, target)) != 0)
                return error;
            // A symbolic link cannot be created over an existing name, so the old entry has to go
            // first.
            if (exists && (error = platform::removeFile(to)) != 0)
                return error;
            if ((error = platform::makeSymLink(target, to)) != 0)
                return error;
        } else if (status.isRegular()) {
            try {
                CopyFileKeepTimes(from, to);
            } catch (const ECopyError& e) {
                // An exception without a code becomes EIO, because returning its 0 would read as
                // success.
                return e.ErrorCode != 0 ? e.ErrorCode : EIO;
            }
        } else {
            return EOPNOTSUPP;  // devices, pipes and sockets are not copied
        }
    }
    return 0;
}

// Copies the file, link or folder Source to Target. A new folder is built under a
// temporary name beside Target and renamed when complete; an existing folder is filled.
int copyPath(const QString& source, const QString& target, bool overwrite)
{
    platform::FileStatus status;
    int error = platform::statFile(source, false, status);
    if (error != 0)
        return error;
    platform::FileStatus existing;
    const bool exists = platform::statFile(target, false, existing) == 0;
    // Compares the statuses and not the paths, so the same file reached through another spelling
    // is refused too.
    if (exists && status.isSameFile(existing))
        return EINVAL;
    if (status.isDirectory()) {
        if (platform::isMountRoot(source))
            return EBUSY;
        // canonicalFilePath is empty for a path that does not exist, and the target may not exist
        // yet, so its parent is resolved instead. Copying /a to /a/sub/b is refused because /a/sub
        // lies inside /a; otherwise the copy would add to the tree it is reading.
        const QString canonicalSource = QFileInfo(source).canonicalFilePath();
        const QString targetParent =
            QFileInfo(ParentDir(QFileInfo(target).absoluteFilePath())).canonicalFilePath();
        if (IsInsideDir(canonicalSource, targetParent))
            return EINVAL;  // into itself
        if (exists) {
            if (!existing.isDirectory())
                return ENOTDIR;
            // Fills the existing folder in place, so an error part of the way leaves the entries
            // copied so far. Only a new folder, below, appears complete or not at all.
            return copyTreeInto(source, target, overwrite);
        }
        QString temporary;
        // Created in the target's own parent folder, so that the final rename does not have to
        // cross file systems.
        if ((error = platform::createTempFolder(ParentDir(QFileInfo(target).absoluteFilePath()),
                 QStringLiteral(".copying-"), temporary))
            != 0)
            return error;
        error = copyTreeInto(source, temporary, overwrite);
        if (error == 0) {
            platform::setPermissions(temporary, status.permissions());
            platform::setWriteTime(temporary, status.writeTime);
            // If something has appeared under the target name in the meantime, this fails instead
            // of replacing it, and the temporary tree is removed below.
            error = platform::renameNoReplace(temporary, target);
        }
        if (error != 0)
            platform::removeTree(temporary);
        return error;
    }
    if (exists && existing.isDirectory())
        return EISDIR;
    if (exists && !overwrite)
        return EEXIST;
    if (status.isSymLink()) {
        QString linkTarget;
        if ((error = platform::readSymLink(source, linkTarget)) != 0)
            return error;
        return platform::replaceWithSymLink(target, linkTarget);
    }
    if (!status.isRegular())
        return EOPNOTSUPP;
    try {
        CopyFileKeepTimes(source, target);
    } catch (const ECopyError& e) {
        return e.ErrorCode != 0 ? e.ErrorCode : EIO;
    }
    return 0;
}

// Moves Source to Target: a rename on the same file system; across file systems a copy,
// and the source is removed only after the whole copy succeeded.
int movePath(const QString& path, const QString& target, bool overwrite)
{
    QString source;
    // The later steps work on the name that checkRemovable hands back in source, not on path.
    int error = platform::checkRemovable(path, source);
    if (error != 0)
        return error;
    platform::FileStatus status;
    if ((error = platform::statFile(source, false, status)) != 0)
        return error;
    error = overwrite ? platform::renameFile(source, target)
                      : platform::renameNoReplace(source, target);
    // Every result other than EXDEV is final, including 0 for a completed rename. Only a target on
    // another file system goes on to the copy.
    if (error != EXDEV)
        return error;

    // A copy does not apply the rules of a rename by itself, so they are checked here: a file over
    // a folder gives EISDIR, a folder over a file ENOTDIR, and a folder with contents ENOTEMPTY.
    platform::FileStatus existing;
    if (platform::statFile(target, false, existing) == 0) {
        if (!overwrite)
            return EEXIST;
        if (status.isDirectory() != existing.isDirectory())
            return existing.isDirectory() ? EISDIR : ENOTDIR;
        if (existing.isDirectory()) {
            // As a rename would: only an empty folder is replaced.
            bool empty = false;
            if ((error = platform::isFolderEmpty(target, empty)) != 0)
                return error;
            if (!empty)
                return ENOTEMPTY;
            // The empty folder has to go first, because copyPath would fill an existing folder in
            // place instead of building the new one under a temporary name.
            if ((error = platform::removeTree(target)) != 0)
                return error;
        }
    }
    if ((error = copyPath(source, target, overwrite)) != 0)
        return error;
    // Reached only when the copy is complete. An error from here therefore means that the target
    // is whole but some or all of the source is still there.
    return platform::removeTree(source);
}

// For a permanent removal, refuseProtected leaves the check to removeTree; the way to the trash
// has to call checkRemovable itself before it moves anything.
int deletePath(const QString& path, bool toTrash)
{
    if (!toTrash) {
        platform::TreeRemovalOptions options;
        options.refuseProtected = true;
        platform::TreeRemoval ignored;
        return platform::removeTree(path, options, ignored);
    }
    QString name;
    int error = platform::checkRemovable(path, name);
    if (error != 0)
        return error;
    platform::FileStatus status;
    if ((error = platform::statFile(name, false, status)) != 0)
        return error;
    QString trashed;
    return platform::moveToTrash(name, trashed);
}

// The helpers count errors as positive errnos and the callers expect negative ones: ENOENT, 2 on
// Linux, becomes -2, and 0 stays 0.
int negative(int error)
{
    return error == 0 ? 0 : -error;
}

}  // namespace

// Kind 1 moves, 2 copies and 3 deletes; any other value gives -EINVAL. Dest is the complete new
// name, never a folder to put the source into, and its parent must already exist, or the result is
// -ENOENT. Dest plays no part in a deletion.
int FileOperationItem(
    QWidget* /*Owner*/, const QString& Source, const QString& Dest, quint32 Flags, int Kind)
{
    if (Source.isEmpty())
        return -EINVAL;
    switch (Kind) {
    case 3:
        return negative(deletePath(Source, Flags & FOF_ALLOWUNDO));
    case 1:
    case 2: {
        if (Dest.isEmpty())
            return -EINVAL;
        const QFileInfo folder(ParentDir(QFileInfo(Dest).absoluteFilePath()));
        if (!folder.isDir())
            return -ENOENT;
        // No question is asked here in either case: the flag is taken as leave to replace, and
        // without it an existing file at Dest makes the operation fail.
        const bool overwrite = Flags & FOF_NOCONFIRMATION;
        return negative(
            Kind == 1 ? movePath(Source, Dest, overwrite) : copyPath(Source, Dest, overwrite));
    }
    default:
        return -EINVAL;
    }
}

// Silent only selects the flag word, from which a move reads nothing but FOF_NOCONFIRMATION.
int FileOperationMove(QWidget* Owner, const QString& Source, const QString& Dest, bool Silent)
{
    return FileOperationItem(Owner, Source, Dest, Silent ? 0x102694 : 0x2080, 1);
}

// deletePath learns only whether FOF_ALLOWUNDO is set, so ToRecycleBin decides between the trash
// and permanent removal.
int FileOperationDeleteDir(QWidget* Owner, const QString& Folder, bool ToRecycleBin, bool Silent)
{
    quint32 flags = FOF_NO_CONNECTED_ELEMENTS;
    if (ToRecycleBin)
        flags |= FOF_ALLOWUNDO;
    if (Silent)
        flags |= 0x14 | 0x600 | FOFX_EARLYFAILURE;
    return FileOperationItem(Owner, AppendPathDelim(Folder), QString(), flags, 3);
}

// Unlike FileOperationItem, this creates missing parent folders for a move or copy and can place
// the source inside an existing folder. Deletion is handled before To is checked, so To may be
// empty for it.
int ShFileOperationEx(QWidget* /*Owner*/, const QString& From, const QString& To, quint32 Flags,
    unsigned Func, const QString& /*ProgressTitle*/)
{
    if (From.isEmpty())
        return -EINVAL;
    if (Func == FO_DELETE)
        return negative(deletePath(From, Flags & FOF_ALLOWUNDO));
    if (To.isEmpty() || (Func != FO_MOVE && Func != FO_COPY && Func != FO_RENAME))
        return -EINVAL;

    const bool overwrite = Flags & FOF_NOCONFIRMATION;
    QString target = withoutTrailingSlash(To);
    if (Func != FO_RENAME) {
        // Without FOF_MULTIDESTFILES an existing folder is the place to put the source into:
        // /a/x.txt to /b gives /b/x.txt. If /b is no folder, it is the new name itself. FO_RENAME
        // skips this and takes To literally.
        if (!(Flags & FOF_MULTIDESTFILES) && QFileInfo(target).isDir())
            target = JoinPath(target, QFileInfo(withoutTrailingSlash(From)).fileName());
        const QString folder = ParentDir(QFileInfo(target).absoluteFilePath());
        if (!QDir().mkpath(folder))
            return -(errno != 0 ? errno : EACCES);
    }
    const QString source = withoutTrailingSlash(From);
    // FO_RENAME runs through movePath just like FO_MOVE; the two differ only in the steps above.
    return negative(Func == FO_COPY ? copyPath(source, target, overwrite)
                                    : movePath(source, target, overwrite));
}

// Missing parent folders of To are created on this route, where FileOperationMove gives -ENOENT.
int ShFileMove(
    QWidget* Owner, const QString& From, const QString& To, bool Silent, const QString& Title)
{
    return ShFileOperationEx(Owner, From, To, Silent ? 0x2695 : 0x2081, FO_MOVE, Title);
}

int ShFileDelete(
    QWidget* Owner, const QString& From, const QString& Title, bool Silent, bool ToRecycleBin)
{
    quint32 flags = 0x2011;
    if (ToRecycleBin)
        flags |= FOF_ALLOWUNDO;
    if (Silent)
        flags |= 0x614;
    return ShFileOperationEx(Owner, From, QString(), flags, FO_DELETE, Title);
}

// The parent folder of Dest must exist; ShFileCopy creates it when it is missing.
int FileOperationCopy(QWidget* Owner, const QString& Source, const QString& Dest, bool Quiet)
{
    return FileOperationItem(Owner, Source, Dest, Quiet ? 0x102694 : 0x2080, 2);
}

int ShFileCopy(
    QWidget* Owner, const QString& From, const QString& To, bool Quiet, const QString& Title)
{
    return ShFileOperationEx(Owner, From, To, Quiet ? 0x2695 : 0x2081, FO_COPY, Title);
}
