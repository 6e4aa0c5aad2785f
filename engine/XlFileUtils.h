#pragma once

// File routines on paths of any length. Linux has no long-path form: ToLongPath gives the
// path back, and each Xl routine is its plain routine under the suite's name.

#include "common/FileUtils.h"

#include <QString>

QString ToLongPath(const QString& Path);

// Creates the folder and its parents; True when it exists afterwards.
bool XlForceDirectories(const QString& Folder);
// The same, saying why not: 0 when the folder exists afterwards, else the errno (ENOTDIR
// where a file holds the name of the folder or of a parent).
int XlMakeDirectories(const QString& Folder);
// Removes an empty folder; 0 or the errno.
int XlRemoveDirectory(const QString& Folder);
// With ClearReadOnly the folder first loses its read-only attribute (the folder itself, not
// a link's target), and is left alone when that fails; then it is removed when empty.
void XlDeleteDirectory(const QString& Folder, bool ClearReadOnly);
bool XlDirectoryExists(const QString& Folder, bool FollowLink = true);
// A file (anything but a folder) exists; without FollowLink a link counts, even a dangling one.
bool XlFileExists(const QString& Name, bool FollowLink = true);
int XlFileGetAttr(const QString& Name, bool FollowLink = true);
int XlFileSetAttr(const QString& Name, quint32 Attr, bool FollowLink = true);
int XlChangeFileAttr(const QString& Name, quint32 Bits, bool Clear, bool FollowLink = true);
TDateTime XlFileAge(const QString& Name, bool FollowLink = true);
int XlSetFileDosTime(const QString& Name, quint32 DosDateTime, bool FollowLink = true);
TDateTime XlDirectoryAge(const QString& Folder);
int XlSetFileTimeAndAttr(const QString& Name, const TSearchRec& SearchRec);
bool XlIsReparsePoint(const QString& Name);
int XlFindFirst(const QString& Path, quint32 Attr, TSearchRec& F);
