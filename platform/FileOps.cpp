/*
 * Carries out folder-level work through system calls: removing trees, telling mount roots, listing
 * folders, moves that never replace, and the trash. Paths arrive as QString and become bytes at
 * the edge, so names that are not valid UTF-8 still reach the entry they came from. Tree removal
 * resolves and checks the path first when asked to, then descends by open descriptors, with
 * TreeRemover recursing and filling the caller's result. The trash picks a folder on the file's
 * own device, reserves a name with an info file and then renames. Failures come back as errno
 * values, which is why errno is read or saved before another call can change it.
 */
#include "platform/FileOps.h"

#include "platform/FileIo.h"
#include "platform/FileNames.h"
#include "platform/Mounts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

QByteArray encoded(const QString& path)
{
    return nameBytes(path);
}

// Path without trailing "/" (the root stays "/").
QByteArray withoutTrailingSlash(const QString& path)
{
    // Without the slash a link is meant itself: "link/" would make lstat and its kin look at the
    // target. "/data/x//" becomes "/data/x".
    QByteArray bytes = encoded(path);
    while (bytes.size() > 1 && bytes.endsWith('/'))
        bytes.chop(1);
    return bytes;
}

// The names of the open folder Fd; the descriptor stays open for the caller.
int namesIn(int fd, std::vector<QByteArray>& names)
{
    // closedir closes the descriptor its stream owns, so the stream gets a copy. The copy shares
    // the read position with fd, hence the rewind before reading.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return errno;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    ::rewinddir(dir);
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on failure. Only an errno cleared beforehand
        // tells the two apart; names read before a failure stay in the list.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return error;
}

// The one move that never replaces; on bytes, so that any name can be moved.
int renameNoReplaceBytes(const QByteArray& source, const QByteArray& target)
{
    // EINVAL may mean that the flag is unknown, but also that a folder was to go into itself. The
    // second case ends below as EINVAL too, since folders are turned away there.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
        == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems (or kernels) without the flag, some network and FUSE ones: a second name,
    // which never replaces, then the first one goes. Folders cannot have second names. Where
    // there are no second names either the move is refused: a look first and a rename would
    // replace what appeared in between.
    struct stat info { };
    if (::lstat(source.constData(), &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EINVAL;
    // With flags 0 a symbolic link gets the second name itself, not its target. A taken target
    // name gives EEXIST, as the rename would; EPERM and EOPNOTSUPP mean no second names here and
    // become EINVAL.
    if (::linkat(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), 0) != 0)
        return errno == EPERM || errno == EOPNOTSUPP ? EINVAL : errno;
    // If the first name cannot go, the second is taken back, so that a failed move does not leave
    // the file under two names.
    if (::unlink(source.constData()) != 0) {
        const int error = errno;
        ::unlink(target.constData());
        return error;
    }
    return 0;
}

// True when the entry Name of the folder DirFd is the root of another mount.
bool isMountRootAt(int dirFd, const char* name, dev_t parentDevice)
{
    // AT_SYMLINK_NOFOLLOW looks at the entry itself. The mount-root flag also finds a bind mount
    // from the same file system, which a comparison of devices cannot see. If statx fails, the
    // answer is false.
    struct statx info { };
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) == 0) {
        if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT))
            return true;
        // Kernels that do not tell: a different device is another file system.
        return makedev(info.stx_dev_major, info.stx_dev_minor) != parentDevice;
    }
    return false;
}

// Removes the entries of open folders, counting and reporting; the caller removes the root.
class TreeRemover {
public:
    // Keeps a reference to result, which must outlive the remover. The device is that of the root
    // folder, and a subfolder on another one is not entered.
    TreeRemover(TreeRemoval& result, dev_t device, const QByteArray& rootPath)
        : m_result(result), m_device(device), m_path(rootPath)
    {
    }
    int firstError() const { return m_firstError; }

    // Each failure is counted, but the list stops growing at MaxReported, so errors can exceed the
    // number of failures listed. The first code is kept as the return value of the whole removal.
    void fail(int code, const QByteArray& path)
    {
        ++m_result.errors;
        if (m_firstError == 0)
            m_firstError = code;
        if (m_result.failures.size() < TreeRemoval::MaxReported)
            m_result.failures.append({escapedName(path), code});
    }
    void fail(int code) { fail(code, m_path); }

    // True when the open folder DirFd was emptied. Mode is the mode it had before we came;
    // Changed tells that we changed it already. A folder that stays (Keep, or not emptied)
    // gets that mode back.
    bool empty(int dirFd, bool keep, mode_t mode, bool changed)
    {
        // The mask drops the type bits: 040555 becomes 0555. Adding S_IRWXU then gives 0755 while
        // we work, and 0555 is what is put back.
        const mode_t original = mode & 07777;
        // Reading needs read and search permission, removing write permission.
        // (A folder of someone else's keeps its mode; listing it then tells whether we may.)
        if (!changed && (original & (S_IRUSR | S_IXUSR)) != (S_IRUSR | S_IXUSR)
            && ::fchmod(dirFd, original | S_IRWXU) == 0)
            changed = true;
        // All names are read before the first removal, so that removing entries does not disturb a
        // listing in progress. If reading fails midway, the names already found are still removed,
        // but the folder counts as not emptied.
        std::vector<QByteArray> names;
        const int code = namesIn(dirFd, names);
        bool allGone = code == 0;
        if (code != 0)
            fail(code);
        for (const QByteArray& name : names) {
            // m_path grows by one name and is cut back after it: "/a/b" becomes "/a/b/c" for the
            // entry c. Reports made deeper down therefore name the right entry.
            const qsizetype length = m_path.size();
            m_path += (m_path.endsWith('/') ? "" : "/") + name;
            // One entry that cannot be removed does not stop the others. changed goes along by
            // reference, so write permission granted for one entry is remembered for the next and
            // for the restore below.
            if (!removeEntry(dirFd, name, original, changed))
                allGone = false;
            m_path.truncate(length);
        }
        if ((!allGone || keep) && changed)
            ::fchmod(dirFd, original);
        return allGone;
    }

    // Removing an entry needs write permission on the folder that holds it.
    static int unlinkIn(int dirFd, const char* name, int flags, mode_t original, bool& changed)
    {
        if (::unlinkat(dirFd, name, flags) == 0)
            return 0;
        int code = errno;
        // The mode is touched once at most, and only if the owner's write bit was missing. With
        // that bit set the refusal has another cause, which a new mode would not cure.
        if ((code == EACCES || code == EPERM) && !changed && (original & S_IWUSR) == 0) {
            if (::fchmod(dirFd, original | S_IRWXU) == 0) {
                changed = true;
                if (::unlinkat(dirFd, name, flags) == 0)
                    return 0;
                code = errno;
            }
        }
        return code;
    }

    // Opens the folder Name of DirFd without following a link, giving its owner search
    // permission when that alone is missing (Changed tells).
    static int openFolderAt(
        int dirFd, const char* name, mode_t mode, FileDescriptor& folder, bool& changed)
    {
        // On success changed tells the caller that the old mode is still to be put back. On
        // failure this method has already tried to restore it.
        changed = false;
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int handle = ::openat(dirFd, name, flags);
        if (handle < 0 && errno == EACCES
            && ::fchmodat(dirFd, name, (mode & 07777) | S_IRWXU, 0) == 0) {
            changed = true;
            handle = ::openat(dirFd, name, flags);
        }
        if (handle < 0) {
            const int code = errno;
            // The second open failed too, so the folder will stay and gets its former permissions
            // back.
            if (changed)
                ::fchmodat(dirFd, name, mode & 07777, 0);
            return code;
        }
        folder = FileDescriptor(handle);
        return 0;
    }

private:
    bool removeEntry(int dirFd, const QByteArray& name, mode_t parentMode, bool& parentChanged)
    {
        struct stat st { };
        // Looks at the entry itself, so a link to a folder is unlinked below like a file and its
        // target is not entered.
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) < 0) {
            if (errno == ENOENT)
                return true;  // gone meanwhile
            fail(errno);
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            const int code = unlinkIn(dirFd, name.constData(), 0, parentMode, parentChanged);
            if (code == 0 || code == ENOENT) {
                // Adds 1 only when this call removed the entry; one that vanished by itself is
                // gone but not counted.
                m_result.files += code == 0;
                return true;
            }
            fail(code);
            return false;
        }
        // Another file system mounted here (bind mounts too) is not ours to empty.
        if (isMountRootAt(dirFd, name.constData(), m_device)) {
            fail(EBUSY);
            return false;
        }
        FileDescriptor sub;
        bool changed = false;
        int code = openFolderAt(dirFd, name.constData(), st.st_mode, sub, changed);
        if (code != 0) {
            fail(code);
            return false;
        }
        // The name was looked up twice, by fstatat and by openat, and may have changed in between.
        // Device and inode of the open descriptor show whether it is still the folder that was
        // examined.
        struct stat opened { };
        if (::fstat(sub.get(), &opened) < 0) {
            fail(errno);
            return false;
        }
        // Swapped for another folder or mounted over meanwhile: leave it alone.
        if (opened.st_dev != m_device || opened.st_ino != st.st_ino) {
            if (changed)
                ::fchmod(sub.get(), st.st_mode & 07777);
            fail(EBUSY);
            return false;
        }
        // Nothing is reported here: the entries that could not go were reported at their own
        // level. Each level of the recursion keeps one descriptor open, so depth is bounded by the
        // process's descriptor limit.
        if (!empty(sub.get(), false, st.st_mode, changed))
            return false;
        sub.close();
        // rmdir goes by name through the parent, so it may need write permission there; parentMode
        // and parentChanged belong to that parent. An entry created since the listing makes it
        // fail, and that is reported.
        code = unlinkIn(dirFd, name.constData(), AT_REMOVEDIR, parentMode, parentChanged);
        if (code == 0 || code == ENOENT) {
            m_result.folders += code == 0;
            return true;
        }
        fail(code);
        return false;
    }

    TreeRemoval& m_result;
    dev_t m_device;
    QByteArray m_path;  // the entry at hand, for the report
    int m_firstError = 0;
};

// True when Path is Folder or one of the folders above it.
bool isFolderOrAbove(const QString& folder, const QString& path)
{
    // The added slash keeps whole names apart: "/data/a" is above "/data/a/b" but not above
    // "/data/ab".
    return path == folder
        || folder.startsWith(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'));
}

}  // namespace

// Returns EEXIST when To exists. EINVAL means that the file system offers no way to move this
// entry without the risk of replacing something.
int renameNoReplace(const QString& from, const QString& to)
{
    return renameNoReplaceBytes(encoded(from), encoded(to));
}

// Refuses the root, the home folder, the folders above it and mount roots. On 0, resolved has a
// canonical parent and the last name as given, so a link stays the link. Only the parent has to
// exist: a missing last name still gives 0. resolved may be filled on a refusal too, so the return
// value decides.
int checkRemovable(const QString& path, QString& resolved)
{
    resolved.clear();
    if (path.isEmpty())
        return EINVAL;
    // By hand: QFileInfo would clean "link/." into "link", which names another thing.
    QString absolute =
        path.startsWith(QLatin1Char('/')) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    while (absolute.size() > 1 && absolute.endsWith(QLatin1Char('/')))
        absolute.chop(1);
    if (absolute == QLatin1String("/"))
        return EPERM;
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    const QString name = absolute.mid(slash + 1);
    // "." and ".." name a folder only once the path before them is followed, so here the whole
    // path is resolved. Otherwise just the parent is, and the last name is appended unfollowed.
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        resolved = QFileInfo(absolute).canonicalFilePath();
    } else {
        // For "/x" the slash is at 0 and the parent is the root; joining then starts from an empty
        // string, which avoids "//x".
        const QString parent =
            QFileInfo(slash > 0 ? absolute.left(slash) : QStringLiteral("/")).canonicalFilePath();
        if (!parent.isEmpty())
            resolved =
                (parent == QLatin1String("/") ? QString() : parent) + QLatin1Char('/') + name;
    }
    if (resolved.isEmpty())
        return ENOENT;
    if (resolved == QLatin1String("/"))
        return EPERM;
    QString home = QDir::homePath();
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    const QString canonicalHome = QFileInfo(home).canonicalFilePath();
    // Both spellings of the path are held against both spellings of home, since either may run
    // through links. With home "/home/u", "/home/u" and "/home" are refused, while "/home/u/docs"
    // passes.
    for (const QString& candidate : {absolute, resolved}) {
        for (const QString& homePath : {home, canonicalHome}) {
            if (!homePath.isEmpty() && isFolderOrAbove(homePath, candidate))
                return EPERM;
        }
    }
    // By identity too: another name of the home folder or a folder above it (a bind mount)
    // is refused as well.
    struct stat target { };
    // lstat keeps a link to the home folder removable: removing it takes the link and leaves the
    // folder.
    if (!canonicalHome.isEmpty() && ::lstat(encoded(resolved).constData(), &target) == 0
        && S_ISDIR(target.st_mode)) {
        // Climbs from "/home/u" to "/home" to "/", comparing device and inode at each step, and
        // ends after the root has been compared.
        for (QString folder = canonicalHome;;) {
            struct stat above { };
            if (::stat(encoded(folder).constData(), &above) == 0 && above.st_dev == target.st_dev
                && above.st_ino == target.st_ino)
                return EPERM;
            if (folder == QLatin1String("/"))
                break;
            const qsizetype cut = folder.lastIndexOf(QLatin1Char('/'));
            folder = cut > 0 ? folder.left(cut) : QStringLiteral("/");
        }
    }
    if (isMountRoot(resolved)) {
        return EBUSY;
    }
    // The mount table is asked as well: where the kernel does not report the mount-root flag,
    // isMountRoot sees only a change of device, which a bind mount within one file system does not
    // show.
    const auto mount = findMount(readMounts(), resolved);
    if (mount && mount->mountPoint == resolved) {
        struct stat info { };
        if (::lstat(encoded(resolved).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            return EBUSY;
    }
    return 0;
}

// Returns 0 or the first errno, while result has the counts and the failures. A path that does not
// exist gives ENOENT without an entry in result, and so does a refusal by checkRemovable. Without
// removeRoot a folder is emptied but stays, with its old mode. Removal goes on past single
// failures, so a non-zero return can still mean that much is gone.
int removeTree(const QString& path, const TreeRemovalOptions& options, TreeRemoval& result)
{
    result = TreeRemoval();
    QByteArray name = withoutTrailingSlash(path);
    if (options.refuseProtected) {
        QString resolved;
        if (const int refusal = checkRemovable(path, resolved); refusal != 0)
            return refusal;
        // From here on the resolved name is used, so that what was checked is what gets removed.
        name = encoded(resolved);
    }
    if (name.isEmpty())
        return ENOENT;
    const qsizetype slash = name.lastIndexOf('/');
    // rmdir does not accept "." or ".." as the last name, so the folder's real name is found
    // first. realpath allocates its answer, which is copied and then freed.
    QByteArray leaf = name.mid(slash + 1);
    if (leaf == "." || leaf == "..") {
        char* real = ::realpath(name.constData(), nullptr);
        if (!real)
            return errno;
        name = real;
        std::free(real);
    }
    // Records failures that happen before there is a TreeRemover, and hands the code back so that
    // it can be returned in one step.
    const auto reportOne = [&result](int code, const QByteArray& at) {
        ++result.errors;
        result.failures.append({escapedName(at), code});
        return code;
    };

    // The parent is opened as named; from there on nothing is followed.
    FileDescriptor parent;
    const qsizetype cut = name.lastIndexOf('/');
    if (name == "/") {
        // The root has no parent to look it up in, so it is opened itself and addressed as ".".
        leaf = ".";
        parent = FileDescriptor(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } else {
        leaf = name.mid(cut + 1);
        // "/a/b" gives parent "/a", "/a" gives "/", and a bare "a" gives the current folder.
        const QByteArray parentName = cut > 0 ? name.left(cut)
            : cut == 0                        ? QByteArray("/")
                                              : QByteArray(".");
        parent = FileDescriptor(::open(parentName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!parent.isValid())
        return errno == ENOENT || errno == ENOTDIR ? ENOENT : reportOne(errno, name);
    struct stat info { };
    if (::fstatat(parent.get(), leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ENOENT : reportOne(errno, name);
    // A file or a link counts as a tree of one entry: it is unlinked, or left alone when only
    // emptying was asked for.
    if (!S_ISDIR(info.st_mode)) {
        if (!options.removeRoot)
            return 0;  // nothing to empty
        if (::unlinkat(parent.get(), leaf.constData(), 0) != 0)
            return errno == ENOENT ? ENOENT : reportOne(errno, name);
        result.files = 1;
        return 0;
    }

    FileDescriptor root;
    bool changed = false;
    if (const int code =
            TreeRemover::openFolderAt(parent.get(), leaf.constData(), info.st_mode, root, changed);
        code != 0)
        return reportOne(code, name);
    struct stat opened { };
    if (::fstat(root.get(), &opened) != 0)
        return reportOne(errno, name);
    // Swapped for something else between the two looks: leave it alone.
    if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
        return reportOne(EAGAIN, name);
    TreeRemover remover(result, opened.st_dev, name);
    // The third argument is the mode from before openFolderAt, which may have changed it already;
    // changed carries that on, so the old mode can come back.
    const bool emptied = remover.empty(root.get(), !options.removeRoot, info.st_mode, changed);
    root.close();
    if (emptied && options.removeRoot) {
        // The root folder can be emptied but not removed, so asking for that ends in EBUSY even
        // when nothing is left in it.
        if (name == "/") {
            remover.fail(EBUSY);
        } else {
            // With changed already true, unlinkIn skips its chmod and retry.
            bool parentChanged = true;  // the parent is outside the tree: its mode stays
            const int code = TreeRemover::unlinkIn(
                parent.get(), leaf.constData(), AT_REMOVEDIR, 0, parentChanged);
            // ENOENT means that somebody else removed the folder in the meantime: neither counted
            // nor an error.
            if (code == 0)
                ++result.folders;
            else if (code != ENOENT)
                remover.fail(code);
        }
    }
    return remover.firstError();
}

// Uses the default options and drops the counts and the list of failures; only the first errno
// remains.
int removeTree(const QString& path)
{
    TreeRemoval ignored;
    const int code = removeTree(path, TreeRemovalOptions(), ignored);
    return code;
}

// A link to a mount point is not a mount root, as lstat sees the link. A path that cannot be
// examined gives false too, so false is no proof that the folder exists.
bool isMountRoot(const QString& path)
{
    const QByteArray name = withoutTrailingSlash(path);
    if (name.isEmpty())
        return false;
    if (name == "/")
        return true;
    struct stat info { };
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    const qsizetype slash = name.lastIndexOf('/');
    // "/a/b" is compared with "/a", "/a" with "/", and a bare "a" with the current folder.
    const QByteArray parent = slash > 0 ? name.left(slash)
        : slash == 0                    ? QByteArray("/")
                                        : QByteArray(".");
    struct stat parentInfo { };
    if (::stat(parent.constData(), &parentInfo) != 0)
        return false;
    return isMountRootAt(AT_FDCWD, name.constData(), parentInfo.st_dev);
}

// When reading fails midway, the errno comes back together with the names found so far. Names that
// are not valid UTF-8 go into names in carried form or into unusable in escaped form, depending on
// stray.
int listFolder(const QString& folder, QStringList& names, QStringList& unusable, bool foldersOnly,
    StrayNames stray)
{
    names.clear();
    unusable.clear();
    FileDescriptor dir(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid())
        return errno;
    std::vector<QByteArray> raw;
    const int error = namesIn(dir.get(), raw);
    for (const QByteArray& name : raw) {
        // Flags 0 follow links, so with foldersOnly a link to a folder is listed and a broken link
        // is not.
        struct stat info { };
        if (foldersOnly
            && (::fstatat(dir.get(), name.constData(), &info, 0) != 0 || !S_ISDIR(info.st_mode)))
            continue;
        if (isUtf8Name(name))
            names << QString::fromUtf8(name);
        else if (stray == StrayNames::Carried)
            names << carriedName(name);
        else
            unusable << escapedName(name);
    }
    return error;
}

// Entries come in the order the kernel gives, unsorted. After ECANCELED or a read error the
// entries gathered so far stay in the vector, so callers must look at the return value.
int readFolderEntries(const QString& folder, std::vector<FolderEntry>& entries,
    const std::atomic<bool>* cancel, bool fileStatus)
{
    entries.clear();
    FileDescriptor dir(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid())
        return errno;
    // Large blocks: a folder of 100,000 entries takes a few dozen calls instead of thousands.
    constexpr std::size_t BlockSize = 256 * 1024;
    std::unique_ptr<char[]> block(new char[BlockSize]);
    for (;;) {
        // Each call fills the block with whole records of varying length; 0 means the end of the
        // folder.
        const ssize_t got = ::getdents64(dir.get(), block.get(), BlockSize);
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        for (ssize_t at = 0; at < got;) {
            const auto* raw = reinterpret_cast<const struct dirent64*>(block.get() + at);
            // Advancing here, before the checks, lets each continue below move on to the next
            // record. raw still points at the current one.
            at += raw->d_reclen;
            const char* name = raw->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (cancel && cancel->load(std::memory_order_relaxed))
                return ECANCELED;
            FolderEntry entry;
            // fromRawData does not copy: bytes points into the block, which the next getdents64
            // overwrites. The entry keeps strings of its own.
            const QByteArray bytes = QByteArray::fromRawData(name, qsizetype(std::strlen(name)));
            entry.usable = isUtf8Name(bytes);
            entry.name = entry.usable ? QString::fromUtf8(bytes) : escapedName(bytes);
            entry.carried = entry.usable ? entry.name : carriedName(bytes);
            // Saves one statx per regular file. status = false marks that size and time were not
            // asked for; folders, links and entries of unknown type are still examined.
            if (!fileStatus && raw->d_type == DT_REG) {
                entry.status = false;
                entries.push_back(std::move(entry));
                continue;
            }
            struct statx info { };
            constexpr unsigned Mask = STATX_TYPE | STATX_SIZE | STATX_MTIME;
            bool link = raw->d_type == DT_LNK;
            // This call follows links, so folder, size and time describe the target, while link
            // tells that a link stands in between. For a broken link the values of the link itself
            // are taken.
            if (::statx(dir.get(), name, AT_STATX_SYNC_AS_STAT, Mask, &info) != 0) {
                // A broken link, or an entry that went since the folder was read.
                if (::statx(dir.get(), name, AT_SYMLINK_NOFOLLOW, Mask, &info) != 0)
                    continue;
                link = S_ISLNK(info.stx_mode);
            } else if (raw->d_type == DT_UNKNOWN) {
                // Some file systems give no type in the listing. The call above has followed a
                // possible link, so a second look at the entry itself is needed.
                struct statx own { };
                link = ::statx(dir.get(), name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &own) == 0
                    && S_ISLNK(own.stx_mode);
            }
            entry.folder = S_ISDIR(info.stx_mode);
            entry.link = link;
            entry.size = qint64(info.stx_size);
            // Nanoseconds are cut to whole milliseconds: 1 s and 999,999,999 ns give 1999. The
            // nanosecond part counts forward before 1970 too, so -1 s and 500,000,000 ns give
            // -500.
            entry.modifiedMs =
                qint64(info.stx_mtime.tv_sec) * 1000 + info.stx_mtime.tv_nsec / 1000000;
            entries.push_back(std::move(entry));
        }
    }
}

// The umask is taken off mode. Parents are not created (ENOENT), and an existing entry gives
// EEXIST.
int makeFolder(const QString& path, quint32 mode)
{
    return ::mkdir(encoded(path).constData(), mode) == 0 ? 0 : errno;
}

int createTempFolder(const QString& parent, const QString& prefix, QString& path)
{
    // mkdtemp writes the chosen letters over the X's in place, so pattern then holds the finished
    // name. The folder has mode 0700; on failure path is left as it was.
    QByteArray pattern = encoded(parent + QLatin1Char('/') + prefix) + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return errno;
    path = carriedName(pattern);
    return 0;
}

// The target is stored as given and need not exist. A relative one is read from the link's folder,
// not from the current one.
int makeSymLink(const QString& target, const QString& linkPath)
{
    return ::symlink(encoded(target).constData(), encoded(linkPath).constData()) == 0 ? 0 : errno;
}

namespace {

// Folder Path as a usable trash part: created 0700 when missing; never a link.
int ensureTrashFolder(const QByteArray& path)
{
    // EEXIST does not tell what is there, so the entry is looked at afterwards; lstat makes a link
    // fail with ENOTDIR even if it leads to a folder.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat info { };
    if (::lstat(path.constData(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// The trash folder for a file on Device below the mount at TopDir; empty when none can be
// used. relative tells whether the info file names the path relative to TopDir.
QByteArray trashFolderFor(dev_t device, const QByteArray& topDir, bool& relative)
{
    relative = false;
    QByteArray dataHome =
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (!dataHome.isEmpty() && ::mkdir(dataHome.constData(), 0700) != 0 && errno != EEXIST)
        dataHome.clear();
    struct stat home { };
    // A rename cannot cross file systems, so the trash in the home folder serves only files on its
    // own device. If it cannot be used, the folders at the mount's top are tried.
    if (!dataHome.isEmpty() && ::stat(dataHome.constData(), &home) == 0 && home.st_dev == device) {
        const QByteArray trash = dataHome + "/Trash";
        if (ensureTrashFolder(trash) == 0)
            return trash;
    }
    if (topDir.isEmpty())
        return {};
    relative = true;
    const QByteArray uid = QByteArray::number(::getuid());
    // For the mount "/mnt/usb" this is "/mnt/usb/.Trash"; for "/" the empty prefix avoids
    // "//.Trash".
    const QByteArray shared = (topDir == "/" ? QByteArray() : topDir) + "/.Trash";
    struct stat info { };
    // A shared .Trash counts only when it is a real folder with the sticky bit.
    if (::lstat(shared.constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && (info.st_mode & S_ISVTX)) {
        const QByteArray own = shared + '/' + uid;
        if (ensureTrashFolder(own) == 0)
            return own;
    }
    // The last choice is a folder of the user's own, such as "/mnt/usb/.Trash-1000" for uid 1000.
    const QByteArray own = (topDir == "/" ? QByteArray() : topDir) + "/.Trash-" + uid;
    return ensureTrashFolder(own) == 0 ? own : QByteArray();
}

}  // namespace

// Moves by rename alone and never copies: without a usable trash folder on the same file system it
// gives EXDEV and the file stays where it is. trashedPath is filled only on success.
int moveToTrash(const QString& path, QString& trashedPath)
{
    trashedPath.clear();
    const QByteArray name = withoutTrailingSlash(path);
    struct stat info { };
    if (name.isEmpty() || ::lstat(name.constData(), &info) != 0)
        return name.isEmpty() ? ENOENT : errno;
    QByteArray absolute = name;
    if (!absolute.startsWith('/')) {
        char* cwd = ::getcwd(nullptr, 0);
        if (!cwd)
            return errno;
        absolute = QByteArray(cwd) + '/' + name;
        std::free(cwd);
    }
    // The folder that holds the entry is asked about, not the entry: for "/mnt/usb/a.txt" that is
    // "/mnt/usb/". With no mount found topDir stays empty, and only the trash in the home folder
    // remains.
    const auto mount = mountOf(carriedName(absolute.left(absolute.lastIndexOf('/') + 1)));
    const QByteArray topDir = mount ? QFile::encodeName(mount->mountPoint) : QByteArray();
    bool relative = false;
    const QByteArray trash = trashFolderFor(info.st_dev, topDir, relative);
    if (trash.isEmpty())
        return EXDEV;
    int error = ensureTrashFolder(trash + "/files");
    if (error == 0)
        error = ensureTrashFolder(trash + "/info");
    if (error != 0)
        return error;

    // Below the mount "/mnt/usb", "/mnt/usb/docs/a b.txt" is stored as "docs/a b.txt" and written
    // as "docs/a%20b.txt"; slashes stay unencoded. In the home trash the path stays absolute.
    QByteArray stored = absolute;
    if (relative && topDir != "/" && stored.startsWith(topDir + '/'))
        stored = stored.mid(topDir.size() + 1);
    const QByteArray entry = "[Trash Info]\nPath="
        + QUrl::toPercentEncoding(QString::fromLocal8Bit(stored), "/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toLatin1() + '\n';

    // The info file, created exclusively, reserves the name.
    const QByteArray base = absolute.mid(absolute.lastIndexOf('/') + 1);
    // The names tried are "a.txt", "a.txt.2", "a.txt.3" and so on up to 9999.
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QByteArray trashName = attempt == 1 ? base : base + '.' + QByteArray::number(attempt);
        const QByteArray infoPath = trash + "/info/" + trashName + ".trashinfo";
        // O_EXCL makes creation the test: of two programs trashing the same name at once, one gets
        // EEXIST and takes the next number.
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        const ssize_t written = ::write(fd, entry.constData(), size_t(entry.size()));
        // A short write is treated as a full disk. close may report a delayed write error, which
        // counts unless an earlier one is already held.
        error = written == entry.size() ? 0 : (written < 0 ? errno : ENOSPC);
        if (::close(fd) != 0 && error == 0)
            error = errno;
        const QByteArray filesPath = trash + "/files/" + trashName;
        // The file moves only after its info file is complete, so a trashed file has a record of
        // where it came from.
        if (error == 0)
            error = renameNoReplaceBytes(name, filesPath);
        // files/ can hold a name that has no info file. The reservation is then given up and the
        // next number tried.
        if (error == EEXIST) {
            ::unlink(infoPath.constData());
            continue;
        }
        // The file was not moved, so its info file goes as well; otherwise the trash would list an
        // entry without content.
        if (error != 0) {
            ::unlink(infoPath.constData());
            return error;
        }
        trashedPath = carriedName(filesPath);
        return 0;
    }
    return EEXIST;
}

}  // namespace platform
