// The folder browser's rules: history, INI section, roots, Up and Home, free space, tree
// deletion, the list's order and widths, and the key commands.

#include "common/IniFileUtils.h"
#include "common/ListUtils.h"
#include "common/NumberUtils.h"
#include "common/PathUtils.h"
#include "dialogs/ShellDirDlg.h"
#include "platform/FileIo.h"
#include "platform/FileOps.h"
#include "platform/Mounts.h"
#include "platform/Translation.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cmath>

namespace {

const QString Domain = QStringLiteral("dialogs");

// Stops at one character, so "/" stays "/" and "//" becomes "/" instead of an empty text. An empty
// path comes back empty.
QString WithoutTrailingSlash(QString Path)
{
    while (Path.size() > 1 && Path.endsWith(QLatin1Char('/')))
        Path.chop(1);
    return Path;
}

}  // namespace

// ---- History ----

void AddToHistory(QStringList& DirList, const QString& S)
{
    if (S.isEmpty())
        return;
    // "/a" and "/a/" name one folder; any other difference is another folder.
    const QString key = WithoutTrailingSlash(S);
    // The loop must stop right after removeAt, because that call shifts the later entries down
    // under the index. One match is enough as long as entries come in through this method, which
    // leaves at most one spelling of a folder.
    for (qsizetype i = 0; i < DirList.size(); ++i) {
        if (WithoutTrailingSlash(DirList.at(i)) == key) {
            DirList.removeAt(i);
            break;
        }
    }
    // The new spelling wins: with "/a/" and "/b" in the list, adding "/a" gives "/a", "/b". The
    // removal above has to come first, or it would find the entry just put in front.
    DirList.prepend(S);
    // A loop and not a single removal, so that a list handed in far too long is also cut to the
    // limit. The oldest entries stand last and go first.
    while (DirList.size() > ShellDirHistoryMax)
        DirList.removeLast();
}

void RemoveFromHistory(QStringList& DirList, const QString& S)
{
    const QString key = WithoutTrailingSlash(S);
    // Unlike AddToHistory this takes out every entry that matches, so a list that holds both "/a"
    // and "/a/" loses both. An empty S matches only empty entries.
    DirList.removeIf([&key](const QString& Entry) { return WithoutTrailingSlash(Entry) == key; });
}

// ---- The INI section ----

void ReadShellDirSection(
    const TMemIniFile& Ini, const QString& Section, QStringList& History, TShellDirLayout& Layout)
{
    LoadHistoryIni(Ini, Section, QStringLiteral("History"), History, ShellDirHistoryMax);
    // Top falls back to 0 and not to the caller's value, since 0 is what CentresOnScreen tests
    // for: a section without Top gives a centred window. Left, Height and the two widths keep what
    // the caller put in Layout when their key is missing, so Layout must be filled with defaults
    // before the call.
    Layout.Top = Ini.ReadInteger(Section, QStringLiteral("Top"), 0);
    Layout.Left = Ini.ReadInteger(Section, QStringLiteral("Left"), Layout.Left);
    Layout.Height = Ini.ReadInteger(Section, QStringLiteral("Height"), Layout.Height);
    Layout.DirWidth = Ini.ReadInteger(Section, QStringLiteral("DirWidth"), Layout.DirWidth);
    Layout.FileWidth = Ini.ReadInteger(Section, QStringLiteral("FileWidth"), Layout.FileWidth);
    Layout.Fileview = Ini.ReadBool(Section, QStringLiteral("Fileview"), false);
}

void WriteShellDirSection(TMemIniFile& Ini, const QString& Section, const QStringList& History,
    const TShellDirLayout& Layout)
{
    // The key names here and in ReadShellDirSection must stay the same, or a stored value silently
    // falls back to its default on the next read.
    SaveHistoryIni(Ini, Section, QStringLiteral("History"), true, History, ShellDirHistoryMax);
    Ini.WriteInteger(Section, QStringLiteral("Top"), Layout.Top);
    Ini.WriteInteger(Section, QStringLiteral("Left"), Layout.Left);
    Ini.WriteInteger(Section, QStringLiteral("Height"), Layout.Height);
    Ini.WriteInteger(Section, QStringLiteral("DirWidth"), Layout.DirWidth);
    Ini.WriteInteger(Section, QStringLiteral("FileWidth"), Layout.FileWidth);
    Ini.WriteBool(Section, QStringLiteral("Fileview"), Layout.Fileview);
}

bool CentresOnScreen(const TShellDirLayout& Layout)
{
    // Top does double duty as position and as flag, so a window stored at exactly 0 is centred the
    // next time.
    return Layout.Top == 0;
}

bool RestoresWindowPositions(const QString& PlatformName)
{
    // Wayland does not let a client place its own top-level windows, so a stored position is of no
    // use there. The test is on the prefix, which also covers platform names such as
    // "wayland-egl".
    return !PlatformName.startsWith(QLatin1String("wayland"), Qt::CaseInsensitive);
}

// ---- Roots ----

bool IsNetworkFsType(const QString& FsType)
{
    static const QStringList kinds {QStringLiteral("cifs"), QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("nfs"), QStringLiteral("nfs4"),
        QStringLiteral("fuse.sshfs"), QStringLiteral("sshfs"), QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("fuse.gvfs-fuse-daemon")};
    // Whole names are compared, so each variant needs its own entry: "nfs" in the list does not
    // cover "nfs4".
    return kinds.contains(FsType, Qt::CaseInsensitive);
}

QStringList NetworkFolders(const QList<platform::MountInfo>& Mounts, const QString& GvfsFolder)
{
    QStringList folders;
    for (const platform::MountInfo& mount : Mounts) {
        // GvfsFolder is held back here even when it is mounted with a network type, so that it can
        // be added below exactly once, at the end, and only if the folder is really there.
        if (IsNetworkFsType(mount.fsType) && !folders.contains(mount.mountPoint)
            && mount.mountPoint != GvfsFolder)
            folders << mount.mountPoint;
    }
    if (!GvfsFolder.isEmpty() && QFileInfo(GvfsFolder).isDir())
        folders << GvfsFolder;
    return folders;
}

QStringList ComputerFolders(const QList<platform::MountInfo>& Mounts)
{
    // File systems that hold no user data, and the places the system keeps its own.
    static const QStringList pseudo {QStringLiteral("proc"), QStringLiteral("sysfs"),
        QStringLiteral("devtmpfs"), QStringLiteral("devpts"), QStringLiteral("tmpfs"),
        QStringLiteral("cgroup"), QStringLiteral("cgroup2"), QStringLiteral("overlay"),
        QStringLiteral("squashfs"), QStringLiteral("securityfs"), QStringLiteral("debugfs"),
        QStringLiteral("tracefs"), QStringLiteral("pstore"), QStringLiteral("efivarfs"),
        QStringLiteral("bpf"), QStringLiteral("mqueue"), QStringLiteral("hugetlbfs"),
        QStringLiteral("autofs"), QStringLiteral("configfs"), QStringLiteral("fusectl"),
        QStringLiteral("binfmt_misc"), QStringLiteral("ramfs"), QStringLiteral("nsfs"),
        QStringLiteral("rpc_pipefs"), QStringLiteral("fuse.portal"),
        QStringLiteral("fuse.gvfsd-fuse")};
    static const QStringList systemPlaces {QStringLiteral("/proc"), QStringLiteral("/sys"),
        QStringLiteral("/dev"), QStringLiteral("/run"), QStringLiteral("/snap"),
        QStringLiteral("/var/lib")};
    // The root folder is listed even if Mounts is empty. Its own mount entry is then dropped as a
    // duplicate by the contains test below.
    QStringList folders {QStringLiteral("/")};
    for (const platform::MountInfo& mount : Mounts) {
        const QString& point = mount.mountPoint;
        if (point.isEmpty() || folders.contains(point) || pseudo.contains(mount.fsType))
            continue;
        bool system = false;
        // A mount at "/run/media/me/usb" lies inside "/run" and is marked as system here, then
        // kept by the exception that follows. One at "/run/user/1000" is marked too and dropped.
        // Network mounts are not filtered, so a share under "/mnt" appears here as well as in
        // NetworkFolders.
        for (const QString& place : systemPlaces)
            system = system || IsInsideDir(place, point);
        // Removable media mount below /run/media.
        if (system && !IsInsideDir(QStringLiteral("/run/media"), point))
            continue;
        folders << point;
    }
    return folders;
}

bool IsOnNetwork(const QList<platform::MountInfo>& Mounts, const QString& CanonicalPath)
{
    const std::optional<platform::MountInfo> mount = platform::findMount(Mounts, CanonicalPath);
    // A path for which no mount is found counts as local.
    return mount && IsNetworkFsType(mount->fsType);
}

TChangeDirDecision DecideChangeDir(const QString& Dir, const QString& DefaultDir,
    const std::function<bool(const QString&)>& Exists,
    const std::function<bool(const QString&)>& Network, const QString& Documents,
    const QString& Current)
{
    // Dir wins over DefaultDir. Only when both are empty does the decision go back untouched, with
    // the defaults of its type.
    const QString folder = Dir.isEmpty() ? DefaultDir : Dir;
    TChangeDirDecision decision;
    if (folder.isEmpty())
        return decision;  // Desktop, nothing selected
    decision.Root = TShellRoot::MyComputer;
    decision.Button = TRootButton::Computer;
    // Existence is asked before Network, so the network test never runs on a missing folder. The
    // fallback is Documents, or Current when Documents is empty, and the root stays at the
    // computer.
    if (!Exists(folder)) {
        decision.Selection = Documents.isEmpty() ? Current : Documents;
        return decision;
    }
    decision.Selection = folder;
    if (Network(folder)) {
        decision.Root = TShellRoot::Network;
        decision.Button = TRootButton::Network;
    }
    return decision;
}

TUpDecision DecideUp(TShellRoot Root, const QString& Selected, bool SelectedIsRoot)
{
    TUpDecision decision;
    // With nothing selected there is no parent to go to, so Up only switches to the computer's
    // roots and selects nothing.
    if (Selected.isEmpty()) {
        decision.NewRoot = TShellRoot::MyComputer;
        return decision;
    }
    const QString selected = WithoutTrailingSlash(Selected);
    if (SelectedIsRoot || Root == TShellRoot::Personal) {
        // Out of a root folder: on to its parent in the whole file system.
        decision.NewRoot = TShellRoot::MyComputer;
        decision.Selection = ParentDir(selected);
        return decision;
    }
    // Inside the tree NewRoot keeps its default, which tells the caller to stay with the present
    // roots and only move the selection.
    decision.Selection = ParentDir(selected);
    return decision;
}

THomeDecision DecideHome(TShellRoot Root, const QString& DefaultDir, bool DefaultIsMountRoot)
{
    THomeDecision decision;
    const QString folder = WithoutTrailingSlash(DefaultDir);
    decision.Selection = folder;
    // The tree is rooted at the default folder itself when the network roots are showing, or when
    // the folder is the top of a mount. "/" is excepted in the second case, but not in the first.
    // In all other cases Root and RootPath keep their defaults and only the selection changes.
    if (Root == TShellRoot::Network || (DefaultIsMountRoot && folder != QLatin1String("/"))) {
        decision.Root = TShellRoot::Path;
        decision.RootPath = folder;
    }
    return decision;
}

QString NewFolderPath(const QString& Current, const QString& Name)
{
    if (Name.trimmed().isEmpty() || Current.isEmpty())
        return QString();
    const QString base = QDir::cleanPath(Current);
    // Cleaning resolves ".." before the test below. With "/a/b" as Current, "../c" becomes "/a/c",
    // lies outside and gives an empty result. "." becomes "/a/b" itself and is turned down too,
    // while "x/y" passes as "/a/b/x/y". Name is trimmed only for the blank test, so its outer
    // spaces stay in the path.
    const QString path = QDir::cleanPath(AppendPathDelim(base) + Name);
    if (path == base || !IsInsideDir(base, path))
        return QString();
    return path;
}

// ---- Free space ----

QString VolumeHintText(bool Ok, qint64 Free, qint64 Total)
{
    if (!Ok)
        return QString();
    return FormatByteSize(Free, false, false) + TrD(Domain, " free of ")
        + FormatByteSize(Total, false, false);
}

QString GetVolumeHint(const QString& Folder)
{
    if (Folder.isEmpty())
        return QString();
    const QStorageInfo info(Folder);
    // The isDir test keeps a plain file from getting a hint, although its volume could be
    // measured. The free figure is bytesAvailable, which is what the current user may fill,
    // without the blocks reserved for root.
    const bool ok = info.isValid() && info.isReady() && QFileInfo(Folder).isDir();
    return VolumeHintText(ok, info.bytesAvailable(), info.bytesTotal());
}

// ---- Deleting a tree ----

int DeleteTreeRefusal(const QString& Path)
{
    // The result is an errno value, with 0 meaning that the deletion may go ahead. An empty path
    // is refused here, before it can reach the platform check.
    if (Path.isEmpty())
        return EINVAL;
    QString resolved;
    const int refusal = platform::checkRemovable(Path, resolved);
    return refusal == ENOENT ? 0 : refusal;  // nothing there: nothing to refuse
}

int DeleteDirTree(const QString& Root, const QString& SubPath, bool RootIncluded, int& ErrorCount,
    int& FileCount, int& DirCount)
{
    // The counters are cleared before any return, so the caller can read them whatever the
    // outcome.
    ErrorCount = 0;
    FileCount = 0;
    DirCount = 0;
    const QString path = SubPath.isEmpty() ? Root : AppendPathDelim(Root) + SubPath;
    if (const int refusal = DeleteTreeRefusal(path); refusal != 0) {
        ErrorCount = 1;
        return refusal;
    }
    // A missing folder, or a file in its place, is nothing to delete.
    platform::FileStatus status;
    // The trailing slash has to go, because POSIX follows a symbolic link written as "link/" and
    // would then report the target instead of the link. A link is let through to removeTree like a
    // folder.
    if (platform::statFile(WithoutTrailingSlash(path), false, status) != 0
        || (!status.isDirectory() && !status.isSymLink()))
        return 0;
    platform::TreeRemovalOptions options;
    // RootIncluded matters only when Root itself is the target. With a SubPath the named folder
    // always goes along with its contents.
    options.removeRoot = RootIncluded || !SubPath.isEmpty();
    platform::TreeRemoval counts;
    const int error = platform::removeTree(WithoutTrailingSlash(path), options, counts);
    ErrorCount = counts.errors;
    FileCount = counts.files;
    DirCount = counts.folders;
    // The folder can vanish between the status call and the removal. That counts as success, but
    // only if no other error was counted.
    return error == ENOENT && counts.errors == 0 ? 0 : error;
}

// ---- The file list's rules ----

namespace {

// Brings a 64-bit difference down to -1, 0 or 1. A plain cast to int would lose the upper bits: a
// size difference of 4294967296 would become 0 and look like a tie.
int Sign(qint64 Value)
{
    return Value < 0 ? -1 : Value > 0 ? 1 : 0;
}

int CompareNames(const QString& A, const QString& B)
{
    // Case decides only between names that are otherwise equal, so "A.txt" and "a.txt" still have
    // a fixed order, with "A.txt" first.
    const int folded = A.compare(B, Qt::CaseInsensitive);
    return folded != 0 ? Sign(folded) : Sign(A.compare(B));
}

}  // namespace

int CompareColumn(const TShellItemKeys& A, const TShellItemKeys& B, int Col)
{
    int result = 0;
    switch (Col) {
    case 1:
        result = Sign(A.Size - B.Size);
        break;
    case 2:
        result = Sign(A.Type.compare(B.Type, Qt::CaseInsensitive));
        break;
    case 3:
        result = Sign(A.Modified - B.Modified);
        break;
    default:
        break;
    }
    // Column 0 and unknown columns leave the result at 0 and so sort by name. The same path breaks
    // ties in the other columns, for example two files of equal size.
    return result != 0 ? result : CompareNames(A.Name, B.Name);
}

bool ShellItemLess(const TShellItemKeys& A, const TShellItemKeys& B, int Col, bool Reverse)
{
    // RankedLess in the views file repeats this order on ranks, so a change to one must be made in
    // the other. Folders come before files whatever the column, but Reverse turns that round too
    // and puts them last.
    int result = A.Folder != B.Folder ? (A.Folder ? -1 : 1) : CompareColumn(A, B, Col);
    if (Reverse)
        result = -result;
    return result < 0;
}

TSortState SortAfterHeaderClick(TSortState State, int Clicked)
{
    // From column 1 ascending, a click on 1 gives 1 descending, and a click on 3 gives 3
    // ascending.
    if (Clicked == State.Col)
        State.Reverse = !State.Reverse;
    else
        State = TSortState {Clicked, false};
    return State;
}

QList<int> ListColumnWidths(const QList<int>& Stored, bool FileSystemFolder)
{
    const int count = FileSystemFolder ? 4 : 1;
    QList<int> widths;
    for (int i = 0; i < count; ++i) {
        // Missing and non-positive widths both take the fallback: a stored list of 30, 0 keeps 30
        // for the first column and uses the fallback for the other three. FallbackColumnWidths
        // therefore needs at least four entries.
        const int stored = i < Stored.size() ? Stored.at(i) : 0;
        widths << (stored > 0 ? stored : FallbackColumnWidths[i]);
    }
    return widths;
}

QList<int> BrowserColumnWidths(int ListWidthX)
{
    // The last three columns take 44 together, so 4 of the 48 stay unused: a list 100 wide gives
    // 52, 12, 15 and 17. At 48 or less the name width is not positive, which ListColumnWidths
    // replaces with its fallback.
    return {ListWidthX - 48, 12, 15, 17};
}

// ---- Keys ----

TShellDirKey ShellDirKeyCommand(int Key, Qt::KeyboardModifiers Modifiers)
{
    // The keypad flag is masked out so that it does not spoil the exact comparisons below. Other
    // modifiers count: Ctrl+Shift+C is not Ctrl+C and gives None.
    const Qt::KeyboardModifiers mods = Modifiers & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        if (Key == Qt::Key_F5)
            return TShellDirKey::Refresh;
        if (Key == Qt::Key_F11)
            return TShellDirKey::Hint;
        return TShellDirKey::None;
    }
    if (mods != Qt::ControlModifier)
        return TShellDirKey::None;
    switch (Key) {
    case Qt::Key_C:
        return TShellDirKey::Computer;
    case Qt::Key_D:
        return TShellDirKey::MyFiles;
    case Qt::Key_H:
        return TShellDirKey::Home;
    case Qt::Key_N:
        return TShellDirKey::New;
    case Qt::Key_T:
        return TShellDirKey::Desktop;
    case Qt::Key_U:
        return TShellDirKey::Up;
    case Qt::Key_W:
        return TShellDirKey::Network;
    default:
        return TShellDirKey::None;
    }
}
