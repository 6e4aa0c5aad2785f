#pragma once

// A program file's version information and the short version texts built from it; the
// user, the computer, processes and shared libraries.

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <sys/types.h>

struct TFileVersionInfo {
    QString Company;
    QString Description;
    QString Version;
    QString InternalName;
    QString Copyright;
    QString Comments;
};

// Reads the version block compiled into the executable FileName. Info is cleared first;
// False when the file has no block or cannot be read.
bool ReadVersionInfo(const QString& FileName, TFileVersionInfo& Info);

// The file's version without its last part ("6.3.12.0" gives "6.3.12"); Default when the
// file has no version block or it holds no version.
QString ReadFileVersion(const QString& FileName, const QString& Default);

// "Version" and Version cut to at most Parts dot-separated parts.
QString VersionText(const QString& Version, int Parts);

// VersionText of ProgramInfo's version, or of the program file's version (Default when it
// has none) when ProgramInfo holds none.
QString ProgVersionText(int Parts, const QString& Default);

// Fills ProgramInfo from the program file (the defaults when it has no version block) and
// gives the file's date and the title with the short version, "Unstow (Version 6.0)".
// Afterwards ProgramInfo.Comments holds the short version text.
void InitProgramInfo(const QString& DefTitle, const QString& DefVersion,
    const QString& DefCopyright, QString& DateText, QString& TitleVersion, int Parts);

// User, computer and system queries. None of them raises; failure gives an empty text,
// False or 0.

// Name formats of GetUserNameExText that have a meaning here.
constexpr int NameSamCompatible = 2;
constexpr int NameDisplay = 3;

// The login name of the user the program runs as.
QString GetLoginName();

// The user's name in Format: NameSamCompatible gives the login name (there is no domain to
// put in front of it), NameDisplay the real name of the user's account entry. False, and
// Name empty, for any other format or when the name is not there.
bool GetUserNameExText(int Format, QString& Name);

// The user name that identifies the account: GetUserNameExText (NameSamCompatible), else
// GetLoginName.
QString GetFullUserName();

// The computer's host name up to its first dot.
QString GetComputerNameText();

// Windows, all-users and public folders do not exist here: empty, never "/".
QString GetWindowsFolder();
QString GetAllUsersFolder();
QString GetPublicFolder();

// Every system this runs on has what these ask for.
bool IsNT4OrLater();
bool IsWin2000OrLater();
bool IsVistaOrLater();

// A 64-bit build: pointers are 8 bytes wide. A 32-bit build on a 64-bit kernel answers
// False for both.
bool IsWindows64();
bool IsProcess64();

// The full path of the executable of process ProcessId; where the system does not show it
// (another user's process while we are not root) the first word of its command line when
// that is an absolute path. Empty for id 0 or a process that is gone.
QString GetProcessImageName(pid_t ProcessId);

// True when a process runs whose executable file name (FullPath: full image path,
// GetProcessImageName) equals Name ignoring case. Any user can start a program under any
// name: the answer carries no security weight.
bool IsProcessRunning(const QString& Name, bool FullPath);

// Unloads the library when the handle goes.
struct TLibraryUnload {
    void operator()(QLibrary* Library) const;
};
using TLibraryHandle = std::unique_ptr<QLibrary, TLibraryUnload>;

// Loads the shared library Name (a path, or a name the dynamic loader searches) and binds
// all its symbols at once. The floating-point environment is restored afterwards, since a
// library's initialiser may change it. ErrorMode has no meaning here (the loader shows no
// error boxes) and is ignored. Null when the library cannot be loaded.
TLibraryHandle LoadLibraryQuiet(const QString& Name, unsigned ErrorMode);

// Milliseconds on a steady clock that wall-clock changes do not move; GetTickCount wraps
// after 2^32 ms as its callers expect. The optional system functions of other systems are
// not looked up at run time here: what has a counterpart (tick counts, process image
// names) is always there; what has none (alternate data streams, the suspend call, the
// logon start) is provided elsewhere or not at all.
std::uint64_t GetTickCount64();
std::uint32_t GetTickCount();

// ---- Named data streams ----
// A file's named streams are its "user." extended attributes (the stored attribute word
// user.DOSATTRIB excepted). The enumeration gives first the unnamed data stream "::$DATA"
// (the file's size), then ":<name>:$DATA" for each attribute "user.<name>" (the value's
// size). The end gives StreamEnumerationEnd. A file system without extended attributes has
// the data stream only.

constexpr int StreamEnumerationEnd = ENODATA;

struct TWin32FindStream {
    qint64 StreamSize = 0;
    QString StreamName;
    // The enumeration in progress.
    QString FPath;
    QStringList FNames;
    qsizetype FIndex = 0;
};

// 0 and the first stream, or the errno (ENOENT for a missing file).
int FindFirstStreamEx(const QString& FileName, TWin32FindStream& FindStream);
// 0 and the next stream, StreamEnumerationEnd after the last, or the errno.
int FindNextStreamEx(TWin32FindStream& FindStream);
