#pragma once

// The shell's special folders by their CSIDL numbers, answered from the XDG folders.

#include <QString>

#include <functional>

constexpr int CSIDL_DESKTOP = 0;
constexpr int CSIDL_PERSONAL = 5;
constexpr int CSIDL_FAVORITES = 6;
constexpr int CSIDL_MYMUSIC = 13;
constexpr int CSIDL_MYVIDEO = 14;
constexpr int CSIDL_DESKTOPDIRECTORY = 16;
constexpr int CSIDL_TEMPLATES = 21;
constexpr int CSIDL_APPDATA = 26;
constexpr int CSIDL_LOCAL_APPDATA = 28;
constexpr int CSIDL_PROGRAM_FILES = 38;
constexpr int CSIDL_MYPICTURES = 39;
constexpr int CSIDL_PROFILE = 40;
constexpr int CSIDL_PROGRAM_FILES_COMMON = 43;

// The folder's path without a trailing '/'. Empty for a folder with no Linux counterpart
// (favourites, common program files, unknown numbers) and when the system reports none.
//   CSIDL_APPDATA        $XDG_CONFIG_HOME (~/.config)
//   CSIDL_LOCAL_APPDATA  $XDG_DATA_HOME (~/.local/share)
//   CSIDL_PERSONAL       the XDG documents folder
//   CSIDL_DESKTOP, CSIDL_DESKTOPDIRECTORY  the XDG desktop folder
//   CSIDL_MYPICTURES, CSIDL_MYMUSIC, CSIDL_MYVIDEO, CSIDL_TEMPLATES  the XDG folders
//   CSIDL_PROFILE        the home folder
//   CSIDL_PROGRAM_FILES  the installation prefix (platform::installPrefix)
QString GetSpecialFolder(int Csidl);

class QWidget;

// ---- Program folders ----

// The program folder of Kind (0 to 5; the bits above the lowest three are ignored). Linux has
// one installation prefix and no common-files or 32-bit folders: kinds 0, 2 and 4 (and 6, 7)
// give the prefix (GetSpecialFolder(CSIDL_PROGRAM_FILES)); kinds 1, 3 and 5 give "".
QString GetProgramFilesPath(int Kind);

// Tells the desktop that its contents changed. Nothing to do: file managers watch the
// desktop folder themselves (inotify).
void NotifyShellChanged();

// ---- Desktop shortcuts ----
// A shortcut is a desktop entry (Type=Application) in a ".desktop" file, written whole to a
// temporary file beside it and renamed, and made executable so that desktops launch it.

// The result of a shortcut's write.
struct TShortcutResult {
    int Error = 0;  // 0, or the errno of what failed
    bool Ok() const { return Error == 0; }
    // "Error creating desktop shortcut!" and the system's text for Error on the next line: the
    // one way every window reports a failed shortcut.
    QString Message() const;
};

constexpr quint32 SLDF_RUNAS_USER = 0x2000;

// The file that holds the shortcut LinkFile: its last element cleaned of characters that file
// names may not hold (ReplaceInvalidChars with '_'), and ".lnk" (or no extension) made
// ".desktop".
QString DesktopEntryFileName(const QString& LinkFile);

// One argument as the Exec key of a desktop entry holds it: quoted when it holds a reserved
// character, with " ` $ \ escaped inside the quotes, and every '%' doubled.
QString DesktopExecArgument(const QString& Argument);

// Writes the shortcut: Exec = Target and Arguments (split with the suite's double-quote
// rules, each argument quoted and every literal '%' doubled as desktop entries need), Name =
// the link's name, Icon = a named icon for IconFile and IconIndex (an absolute image file is
// taken as it is), Path = WorkDir, Comment = Description (each only when not empty). Control
// characters in any text become blanks, so no text can add lines to the entry. RunAsAdmin
// has no desktop-entry counterpart: it is accepted and ignored. Missing parent folders are
// created. EINVAL for an empty Target or a name that cleans to nothing.
TShortcutResult CreateShortcutEx(const QString& LinkFile, const QString& Target,
    const QString& IconFile, int IconIndex, const QString& Arguments, const QString& WorkDir,
    const QString& Description, bool RunAsAdmin);

// CreateShortcutEx with the target as the icon file and icon index 0.
TShortcutResult CreateShortcut(const QString& LinkFile, const QString& Target,
    const QString& Arguments, bool RunAsAdmin, const QString& Description, const QString& WorkDir);

// A program's desktop shortcut: its name on the desktop (no folder, no extension) and what it
// starts, as CreateShortcutEx takes them. An empty IconFile takes the target's.
struct TDesktopShortcut {
    QString Name;
    QString Target;
    QString IconFile;
    int IconIndex = 0;
    QString Arguments;
    QString WorkDir;
    QString Description;
    bool RunAsAdmin = false;
};

// What the shortcut flow asks of the window. An empty Confirm agrees, an empty Prepare
// succeeds, an empty ShowError shows an error box through the message service.
struct TDesktopShortcutHooks {
    // Asked before anything is written, with the entry's file and whether it exists already
    // (the shortcut would replace it); false ends the flow.
    std::function<bool(const QString& File, bool Exists)> Confirm;
    // What the shortcut needs before it is written (Nestkeep writes the job it runs); false
    // ends the flow, the hook having told the user why.
    std::function<bool()> Prepare;
    std::function<void(const QString& Text)> ShowError;
};

// The one flow of every program's shortcut button: finds the desktop folder (a failure
// without one), asks (Confirm), prepares, writes the entry (CreateShortcutEx), marks it
// trusted so that GNOME starts it on a double-click (elsewhere nothing happens), and tells
// the desktop. A failure shows TShortcutResult::Message. True when the entry was written.
bool CreateDesktopShortcut(const TDesktopShortcut& Shortcut, const TDesktopShortcutHooks& Hooks);

// The command that marks the desktop entry File trusted for GNOME: gio set FILE
// metadata::trusted true.
QStringList TrustDesktopEntryCommand(const QString& File);

// Reads a shortcut written by CreateShortcutEx (or another desktop entry): Target and
// Arguments from Exec (field codes dropped), WorkDir from Path, Description from Comment.
// Arguments come back exactly as they were written. All outputs start empty; False when the
// file is missing or holds no usable Exec.
bool ReadShortcut(const QString& LinkFile, QString& Target, QString& Arguments,
    QString& Description, QString& WorkDir);

// ---- File operations ----
// Results are 0 or a negative errno. There is no shell dialog: flags that ask for one (silent,
// no error UI, progress title) change nothing, and an existing target is replaced only with
// FOF_NOCONFIRMATION (otherwise -EEXIST). A move across file systems copies (keeping times)
// and removes the source only after the whole copy succeeded; a folder copy appears under
// its name only when complete. A folder is not merged into an existing non-empty folder
// (-ENOTEMPTY or -EEXIST).
// Deleting (and moving away) refuses an empty path (-EINVAL), "/", the home folder and the
// folders above it (-EPERM), and a mount point (-EBUSY); a symbolic link is removed itself,
// never what it points to, and a recursive delete follows no link and enters no other mount.
// To the Trash (FOF_ALLOWUNDO) means the freedesktop Trash.

constexpr quint32 FOF_MULTIDESTFILES = 0x1;
constexpr quint32 FOF_SILENT = 0x4;
constexpr quint32 FOF_NOCONFIRMATION = 0x10;
constexpr quint32 FOF_ALLOWUNDO = 0x40;
constexpr quint32 FOF_FILESONLY = 0x80;
constexpr quint32 FOF_SIMPLEPROGRESS = 0x100;
constexpr quint32 FOF_NOCONFIRMMKDIR = 0x200;
constexpr quint32 FOF_NOERRORUI = 0x400;
constexpr quint32 FOF_NO_CONNECTED_ELEMENTS = 0x2000;
constexpr quint32 FOFX_EARLYFAILURE = 0x100000;

constexpr unsigned FO_MOVE = 1;
constexpr unsigned FO_COPY = 2;
constexpr unsigned FO_DELETE = 3;
constexpr unsigned FO_RENAME = 4;

// Kind 1 moves Source to Dest (the folder part of Dest must exist), Kind 2 copies it, Kind 3
// deletes Source (to the Trash with FOF_ALLOWUNDO). -EINVAL for another kind.
int FileOperationItem(
    QWidget* Owner, const QString& Source, const QString& Dest, quint32 Flags, int Kind);
int FileOperationMove(QWidget* Owner, const QString& Source, const QString& Dest, bool Silent);
int FileOperationDeleteDir(QWidget* Owner, const QString& Folder, bool ToRecycleBin, bool Silent);

// Func FO_MOVE or FO_COPY: From goes into To when To is an existing folder (unless
// FOF_MULTIDESTFILES), else becomes To; missing folders of the target are created.
// FO_RENAME: From becomes To. FO_DELETE: From is deleted (To unused).
int ShFileOperationEx(QWidget* Owner, const QString& From, const QString& To, quint32 Flags,
    unsigned Func, const QString& ProgressTitle);
int ShFileMove(
    QWidget* Owner, const QString& From, const QString& To, bool Silent, const QString& Title);
int ShFileDelete(
    QWidget* Owner, const QString& From, const QString& Title, bool Silent, bool ToRecycleBin);

// Copies Source to Dest as FileOperationMove moves: quiet replaces an existing target, else
// an existing target gives -EEXIST (there is no dialog to ask). 0 or a negative errno.
int FileOperationCopy(QWidget* Owner, const QString& Source, const QString& Dest, bool Quiet);
// Copies From to To as ShFileMove moves (From becomes To, or goes into an existing folder
// To); quiet replaces an existing target. Title is unused: there is no progress dialog.
int ShFileCopy(
    QWidget* Owner, const QString& From, const QString& To, bool Quiet, const QString& Title);
