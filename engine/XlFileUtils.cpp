/*
 * Puts a path through ToLongPath and hands it to the platform layer or to the plain routine for
 * the same job, giving that call's result back unchanged. Creating a folder is the one part with
 * steps of its own: XlMakeDirectories calls itself for the parent until it meets a folder that
 * exists, creates downwards from there and reports an errno. XlForceDirectories turns that errno
 * into a bool.
 */
#include "engine/XlFileUtils.h"

#include "platform/FileIo.h"
#include "platform/FileOps.h"

#include <cerrno>

QString ToLongPath(const QString& Path)
{
    return Path;
}

bool XlForceDirectories(const QString& Folder)
{
    return XlMakeDirectories(Folder) == 0;
}

int XlMakeDirectories(const QString& Folder)
{
    QString path = ToLongPath(Folder);
    // Trailing slashes go first: "/a/b/" would otherwise split into "/a/b" and an empty name. The
    // size test keeps "/" itself whole.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        return ENOENT;
    platform::FileStatus status;
    // Links are followed, so a link to a folder counts as that folder. A stat that fails for
    // whatever reason goes on to the creation below, whose errno then tells the cause.
    if (platform::statFile(path, true, status) == 0)
        return status.isDirectory() ? 0 : ENOTDIR;
    // Through platform, level by level, so that a name whose bytes are no text is made as
    // those bytes.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Index 0 means the parent is the root, -1 a relative name without a parent; neither is
    // created.
    if (slash > 0)
        if (const int e = XlMakeDirectories(path.left(slash)))
            return e;
    const int e = platform::makeFolder(path, 0777);
    // EEXIST can come from another process that was quicker; the last check decides whether the
    // name is a folder.
    if (e != 0 && e != EEXIST)
        return e;
    return XlDirectoryExists(path, true) ? 0 : ENOTDIR;
}

int XlRemoveDirectory(const QString& Folder)
{
    return platform::removeFolder(ToLongPath(Folder));
}

void XlDeleteDirectory(const QString& Folder, bool ClearReadOnly)
{
    const QString path = ToLongPath(Folder);
    if (ClearReadOnly && ChangeFileAttr(path, FILE_ATTRIBUTE_READONLY, true, false) != 0)
        return;
    XlRemoveDirectory(path);
}

bool XlDirectoryExists(const QString& Folder, bool FollowLink)
{
    platform::FileStatus status;
    return platform::statFile(ToLongPath(Folder), FollowLink, status) == 0 && status.isDirectory();
}

bool XlFileExists(const QString& Name, bool FollowLink)
{
    platform::FileStatus status;
    return platform::statFile(ToLongPath(Name), FollowLink, status) == 0 && !status.isDirectory();
}

int XlFileGetAttr(const QString& Name, bool FollowLink)
{
    return FileGetAttr(ToLongPath(Name), FollowLink);
}

int XlFileSetAttr(const QString& Name, quint32 Attr, bool FollowLink)
{
    return FileSetAttr(ToLongPath(Name), Attr, FollowLink);
}

int XlChangeFileAttr(const QString& Name, quint32 Bits, bool Clear, bool FollowLink)
{
    return ChangeFileAttr(ToLongPath(Name), Bits, Clear, FollowLink);
}

TDateTime XlFileAge(const QString& Name, bool FollowLink)
{
    return FileAgeDT(ToLongPath(Name), FollowLink);
}

int XlSetFileDosTime(const QString& Name, quint32 DosDateTime, bool FollowLink)
{
    return SetFileDosTime(ToLongPath(Name), DosDateTime, FollowLink);
}

TDateTime XlDirectoryAge(const QString& Folder)
{
    return DirectoryAge(ToLongPath(Folder));
}

int XlSetFileTimeAndAttr(const QString& Name, const TSearchRec& SearchRec)
{
    return SetFileTimeAndAttr(ToLongPath(Name), SearchRec);
}

bool XlIsReparsePoint(const QString& Name)
{
    return IsReparsePoint(ToLongPath(Name));
}

int XlFindFirst(const QString& Path, quint32 Attr, TSearchRec& F)
{
    return FindFirst(ToLongPath(Path), Attr, F);
}
