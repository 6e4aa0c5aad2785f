/*
 * Handles paths as text with "/" as delimiter: it joins and splits them, edits extensions,
 * converts between relative and full paths, shortens them for display and cleans stored names.
 * Apart from looking up the current folder and testing whether folders exist, it works without the
 * disk, so links are not resolved and folder comparisons are case-sensitive. ExtDotIndex settles
 * what an extension is, AppendPathDelim makes prefix tests stop at whole elements, and ParentDir
 * drives the upward search. StripDrive gives a relative name without "." or ".." elements.
 */
#include "common/PathUtils.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QChar Delim = QLatin1Char('/');
const QChar Dot = QLatin1Char('.');

// Index of the period that starts the extension of the last element, or -1. Leading periods
// of the element belong to the name, so ".profile" and ".." have none.
qsizetype ExtDotIndex(const QString& Name)
{
    qsizetype start = Name.lastIndexOf(Delim) + 1;
    while (start < Name.size() && Name.at(start) == Dot)
        ++start;
    const qsizetype dot = Name.lastIndexOf(Dot);
    // A period before start lies in a folder name or is a leading one: in "a.b/c" the last period
    // is at 1 but the element starts at 4, so there is no extension.
    return dot >= start ? dot : -1;
}

QString WithoutLeadingDot(const QString& Ext)
{
    return Ext.startsWith(Dot) ? Ext.mid(1) : Ext;
}

QString WithoutTrailingDelims(QString Path)
{
    // The size test keeps the root "/" from becoming empty.
    while (Path.size() > 1 && Path.endsWith(Delim))
        Path.chop(1);
    return Path;
}

}  // namespace

QString AppendPathDelim(const QString& Path)
{
    // The empty path stays empty; a delimiter would turn "no folder" into the root.
    if (Path.isEmpty() || Path.endsWith(Delim))
        return Path;
    return Path + Delim;
}

QString FileExtNoDot(const QString& Name)
{
    const qsizetype dot = ExtDotIndex(Name);
    return dot < 0 ? QString() : Name.mid(dot + 1);
}

QString RemoveExt(const QString& Name)
{
    const qsizetype dot = ExtDotIndex(Name);
    return dot < 0 ? Name : Name.left(dot);
}

QString ReplaceExt(const QString& Name, const QString& Ext)
{
    if (Name.isEmpty())
        return QString();
    // An empty Ext, or a single period, takes the old extension off and adds nothing.
    const QString bare = WithoutLeadingDot(Ext);
    QString result = RemoveExt(Name);
    if (!bare.isEmpty())
        result += Dot + bare;
    return result;
}

QString AddExt(const QString& Name, const QString& Ext, int Mode)
{
    if (Name.isEmpty() || Ext.isEmpty())
        return Name;
    // Mode 1 replaces the extension. Mode 0 keeps Name when it already has this one in any case
    // and appends otherwise, so "a.tar" with "gz" becomes "a.tar.gz". Other modes append without
    // looking.
    if (Mode == 1)
        return ReplaceExt(Name, Ext);
    if (Mode == 0) {
        const QString current = FileExtNoDot(Name);
        if (!current.isEmpty() && current.compare(WithoutLeadingDot(Ext), Qt::CaseInsensitive) == 0)
            return Name;
    }
    // One trailing period is reused as the separator: "a." with "txt" gives "a.txt", not "a..txt".
    QString result = Name;
    if (result.endsWith(Dot))
        result.chop(1);
    return Ext.startsWith(Dot) ? result + Ext : result + Dot + Ext;
}

QString JoinPath(const QString& Folder, const QString& Name)
{
    if (Name.isEmpty())
        return Folder;
    if (Folder.isEmpty())
        return Name;
    return AppendPathDelim(Folder) + Name;
}

QString MakeFileName(const QString& Folder, const QString& Name, const QString& Ext)
{
    QString name = Name;
    const QString bare = WithoutLeadingDot(Ext);
    // A period in a folder of Name is no extension of the file.
    if (!bare.isEmpty() && !QStringView(Name).mid(Name.lastIndexOf(Delim) + 1).contains(Dot))
        name += Dot + bare;
    // A full path in Name wins over Folder.
    if (name.startsWith(Delim) || Folder.isEmpty())
        return name;
    return AppendPathDelim(Folder) + name;
}

QString ParentDir(const QString& Path)
{
    // "/a/b/" gives "/a" and "/a" gives "/". The root and a single relative name give themselves,
    // so a caller walking upwards must stop when the result no longer changes.
    const QString path = WithoutTrailingDelims(Path);
    const qsizetype delim = path.lastIndexOf(Delim);
    if (delim < 0)
        return path;
    if (delim == 0)
        return QString(Delim);
    // Trimmed again for doubled delimiters: "/a//b" is cut to "/a/" and then to "/a".
    return WithoutTrailingDelims(path.left(delim));
}

bool IsInsideDir(const QString& Base, const QString& Path)
{
    // The delimiter on both sides keeps "/ab" from counting as inside "/a". Base counts as inside
    // itself, and ".." elements are compared as plain text.
    return !Base.isEmpty() && AppendPathDelim(Path).startsWith(AppendPathDelim(Base));
}

bool IsSameDir(const QString& A, const QString& B)
{
    return !A.isEmpty() && AppendPathDelim(A) == AppendPathDelim(B);
}

bool HasFullPath(const QString& Path)
{
    return Path.startsWith(Delim);
}

QString MakeRelPath(const QString& Base, const QString& Path)
{
    if (IsSameDir(Base, Path))
        return QString();
    if (IsInsideDir(Base, Path))
        return Path.mid(AppendPathDelim(Base).size());
    // A path outside Base comes back unchanged; no ".." steps are built.
    return Path;
}

QString ExpandRelPath(const QString& Base, const QString& Path)
{
    if (HasFullPath(Path))
        return Path;
    // Joined without cleaning, so "." and ".." elements stay; ExpandRelPathCanonical resolves
    // them.
    return AppendPathDelim(Base) + Path;
}

QString ExpandIfRelative(const QString& Path)
{
    if (HasFullPath(Path))
        return Path;
    if (Path.isEmpty())
        return QDir::currentPath();
    QString result = QDir::cleanPath(AppendPathDelim(QDir::currentPath()) + Path);
    // cleanPath drops a trailing delimiter, so one that marked Path as a folder is put back.
    if (Path.endsWith(Delim))
        result = AppendPathDelim(result);
    return result;
}

QString NearestExistingDir(const QString& Path, const QString& Default)
{
    if (Path.isEmpty() || !HasFullPath(Path))
        return Default;
    if (QFileInfo(Path).isDir())
        return Path;
    QString current = Path;
    // Each round goes one element up, so the walk ends at an existing folder or at the root.
    for (;;) {
        const QString parent = ParentDir(current);
        // The root stops the walk and does not count as a result.
        if (parent == current || parent == QString(Delim))
            return Default;
        if (QFileInfo(parent).isDir())
            return parent;
        current = parent;
    }
}

bool IsValidFileName(const QString& Name)
{
    static const QString invalid = QStringLiteral("\"*/:<>?\\|");
    for (const QChar ch : Name) {
        // Tests character by character, so the empty name, "." and ".." pass; callers that mind
        // must test for them.
        if (ch.unicode() < 32 || invalid.contains(ch))
            return false;
    }
    return true;
}

QString ReplaceInvalidChars(const QString& Name, QChar Ch)
{
    QString result = Name;
    for (QChar& ch : result) {
        // One character for one, so the length stays the same. Ch itself is not tested.
        if (!IsValidFileName(QString(ch)))
            ch = Ch;
    }
    return result;
}

bool NotDotDir(const QString& Name)
{
    return Name != QLatin1String(".") && Name != QLatin1String("..");
}

bool NotDotDirEx(const QString& Name, const QString& StartChars)
{
    // The empty test comes first because at(0) needs a character; an empty name passes.
    return NotDotDir(Name) && (Name.isEmpty() || !StartChars.contains(Name.at(0)));
}

QString AbbreviatePath(const QString& Path, int MaxLen)
{
    // With three characters or fewer there is no room beside the ellipsis, so the path then stays
    // whole, even beyond MaxLen.
    if (MaxLen <= 3 || Path.size() <= MaxLen)
        return Path;
    static const QString ellipsis = QStringLiteral("...");
    // The last element keeps its leading delimiter; a trailing one does not start it.
    const qsizetype lastDelim = Path.size() >= 2 ? Path.lastIndexOf(Delim, Path.size() - 2) : -1;
    if (lastDelim > 0) {
        const QString last = Path.mid(lastDelim);
        // Tries the longest front first and drops one element a round. "/home/user/docs/file.txt"
        // with MaxLen 20: keeping "/home/user/" needs 23 characters, keeping "/home/" needs 18 and
        // gives "/home/.../file.txt". At delim 0 the loop must end, since a start index of -1
        // would search from the end again.
        for (qsizetype delim = Path.lastIndexOf(Delim, lastDelim - 1); delim >= 0;
             delim = delim > 0 ? Path.lastIndexOf(Delim, delim - 1) : -1) {
            const QString candidate = Path.left(delim + 1) + ellipsis + last;
            if (candidate.size() <= MaxLen)
                return candidate;
        }
    }
    // Without a fitting front the tail is kept, exactly MaxLen characters with the ellipsis, and
    // may begin inside an element.
    return ellipsis + Path.right(MaxLen - 3);
}

QString SlashToBackslash(const QString& Path)
{
    QString result = Path;
    result.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return result;
}

QString ExpandRelPathCanonical(const QString& Base, const QString& Path)
{
    if (Path.startsWith(QLatin1Char('/')))
        return Path;
    // A full Path is returned as it stands, while relative ones are cleaned, here and when joined
    // to Base.
    if (Base.isEmpty())
        return QDir::cleanPath(Path);
    return QDir::cleanPath(Base + QLatin1Char('/') + Path);
}

QString CommonPath(const QString& A, const QString& B)
{
    // The added delimiter closes the last element, so "/a/b" and "/a/b/c" share "/a/b", while
    // "/a/bc" and "/a/bd" share just "/a/".
    const QString a = A.endsWith(QLatin1Char('/')) ? A : A + QLatin1Char('/');
    const QString b = B.endsWith(QLatin1Char('/')) ? B : B + QLatin1Char('/');
    qsizetype start = 0;
    qsizetype last = -1;  // the separator after the last common element
    for (;;) {
        const qsizetype end = a.indexOf(QLatin1Char('/'), start);
        if (end < 0 || end >= b.size() || b.at(end) != QLatin1Char('/')
            || QStringView(a).mid(start, end - start) != QStringView(b).mid(start, end - start))
            break;
        last = end;
        start = end + 1;
    }
    if (last < 0)
        return QString();
    // When all of A is common and has no trailing delimiter, last + 1 is one beyond its size and
    // left() returns A whole.
    return A.left(last + 1);
}

namespace {

// Most stored names are clean already: relative, "/" between non-empty elements, no "." or
// ".." element, no backslash, no zero, no colon as the second character. One pass tells.
bool IsCleanName(const QString& Path)
{
    const qsizetype size = Path.size();
    if (size >= 2 && Path.at(1) == QLatin1Char(':'))
        return false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= size; ++i) {
        // An imaginary "/" after the end closes the last element, so it gets the same tests as the
        // others.
        const char16_t c = i < size ? Path.at(i).unicode() : u'/';
        if (c == u'\\' || c == 0)
            return false;
        if (c != u'/')
            continue;
        const qsizetype length = i - start;
        if (size > 0 && length == 0)
            return false;  // a leading, doubled or trailing "/"
        if (length > 0 && length <= 2 && Path.at(start) == QLatin1Char('.')
            && (length == 1 || Path.at(start + 1) == QLatin1Char('.')))
            return false;
        start = i + 1;
    }
    return true;
}

}  // namespace

QString StripDrive(const QString& Path)
{
    if (IsCleanName(Path))
        return Path;
    QString path = Path;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Skips Count elements after the leading separators.
    const auto dropElements = [](QString& text, int count) {
        // For "//server/share/dir/f" and a count of 2 this skips the slashes, then "server/" and
        // "share/", and leaves "dir/f". A text with fewer elements becomes empty.
        qsizetype at = 0;
        while (at < text.size() && text.at(at) == QLatin1Char('/'))
            ++at;
        for (int i = 0; i < count && at < text.size(); ++i) {
            const qsizetype slash = text.indexOf(QLatin1Char('/'), at);
            at = slash < 0 ? text.size() : slash + 1;
        }
        text.remove(0, at);
    };
    if (path.startsWith(QLatin1String("//"))) {
        if (path.startsWith(QLatin1String("//?/")) || path.startsWith(QLatin1String("//./"))) {
            path.remove(0, 4);
            if (path.startsWith(QLatin1String("UNC/"), Qt::CaseInsensitive))
                dropElements(path, 3);  // UNC, server, share
        } else {
            dropElements(path, 2);  // server, share
        }
    }
    // The system reads a name only up to a zero character: "..<0>" would be "..".
    path.replace(QChar(0), QLatin1Char('_'));
    QStringList kept;
    for (const QString& element : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // ".." is dropped without taking the element before it along: "C:\dir\..\f" ends as
        // "dir/f", not "f".
        if (element != QLatin1String(".") && element != QLatin1String(".."))
            kept.append(element);
    }
    // Drive prefixes go however many there are, also behind removed "." elements ("./z:../x",
    // "C:C:..\\x"), so that a cleaned name is clean in its turn.
    while (!kept.isEmpty()) {
        QString& first = kept.first();
        if (first.size() < 2 || first.at(1) != QLatin1Char(':') || !first.at(0).isLetter()
            || first.at(0).unicode() >= 128)
            break;
        // What follows the colon is kept, so "C:dir" becomes "dir". A remainder that is empty, "."
        // or ".." goes too, and the loop then looks at the next element.
        first.remove(0, 2);
        if (first.isEmpty() || first == QLatin1String(".") || first == QLatin1String(".."))
            kept.removeFirst();
    }
    // Joined without a leading delimiter, so the result is relative; it is empty when no element
    // is left.
    return kept.join(QLatin1Char('/'));
}
