#pragma once

// A program file's version information and the short version texts built from it.

#include <QString>
#include <QStringList>

#include <cerrno>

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
