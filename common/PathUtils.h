#pragma once

// Path texts on POSIX paths: "/" separates the elements and the root "/" is the drive part.
// Paths compare exactly (the file systems are case-sensitive); extensions compare ignoring
// case. A leading period of the last element belongs to the name: ".profile" has no
// extension. None of these routines fails.

#include <QString>

// Path with a trailing "/"; the empty text stays empty.
QString AppendPathDelim(const QString& Path);

// The text after the last period of the last element; empty when there is none.
QString FileExtNoDot(const QString& Name);

// Name without its last period and what follows it (within the last element).
QString RemoveExt(const QString& Name);

// Empty for an empty Name; otherwise RemoveExt(Name), then "." and Ext (a leading period of Ext
// dropped) unless Ext is empty.
QString ReplaceExt(const QString& Name, const QString& Ext);

// Name unchanged when Name or Ext is empty. Mode 0: Ext is added only when Name has no
// extension or another one; Mode 1: ReplaceExt; any other mode: always added. Adding drops a
// trailing period of Name.
QString AddExt(const QString& Name, const QString& Ext, int Mode = 0);

// Folder when Name is empty, Name when Folder is empty, else Folder + "/" + Name.
QString JoinPath(const QString& Folder, const QString& Name);

// Name, with "." and Ext added when the file name in Name (its last element) has no period;
// taken as it is when it begins with "/" or Folder is empty, else placed in Folder.
QString MakeFileName(const QString& Folder, const QString& Name, const QString& Ext = QString());

// Path without trailing "/" and without its last element. The parent of "/a" is the root, the
// root is its own parent, and a relative path of one element is returned without trailing "/".
QString ParentDir(const QString& Path);

// Base is not empty and Path is Base or lies below it. The comparison is on the text only:
// callers that guard against restoring into the source, or moving a folder into itself, pass
// canonical paths.
bool IsInsideDir(const QString& Base, const QString& Path);

// A is not empty and both name the same folder, textually (callers pass canonical paths).
bool IsSameDir(const QString& A, const QString& B);

// Path begins with "/".
bool HasFullPath(const QString& Path);

// Empty when both name the same folder; the path relative to Base when Path lies inside Base;
// otherwise Path.
QString MakeRelPath(const QString& Base, const QString& Path);

// Path when it is a full path, else Base + "/" + Path.
QString ExpandRelPath(const QString& Base, const QString& Path);

// Path when it is a full path, else expanded against the current folder.
QString ExpandIfRelative(const QString& Path);

// Default when Path is empty or not a full path. An existing folder is returned as it is;
// otherwise its nearest existing parent below the root, or Default when there is none.
QString NearestExistingDir(const QString& Path, const QString& Default);

// True when Name has none of the characters that Windows file systems refuse (control
// characters and " * / : < > ? \ |), so that names stay valid on FAT and NTFS targets.
// The empty name is valid.
bool IsValidFileName(const QString& Name);

// Every character that IsValidFileName refuses replaced by Ch.
QString ReplaceInvalidChars(const QString& Name, QChar Ch);

// Name is neither "." nor "..".
bool NotDotDir(const QString& Name);
// ... and does not begin with any character of StartChars.
bool NotDotDirEx(const QString& Name, const QString& StartChars);

// Path shortened for display to at most MaxLen characters: the last element always stays,
// as much of the beginning as fits is kept, "..." stands for the rest.
QString AbbreviatePath(const QString& Path, int MaxLen);

// Every "/" replaced by "\" (for names written in Windows form).
QString SlashToBackslash(const QString& Path);

// Path when it begins with "/"; otherwise Base + "/" + Path with "." and ".." resolved and
// doubled separators removed (QDir::cleanPath, no length limit). A colon is an ordinary
// character. An empty Base leaves a relative Path relative.
QString ExpandRelPathCanonical(const QString& Base, const QString& Path);

// The longest leading part of A made of whole elements equal in A and B (compared exactly),
// up to and including the "/" after the last common element, taken from A's text (so
// without a final "/" when A itself is the common part). Empty when not even the first
// element matches; two absolute paths share at least the root "/".
QString CommonPath(const QString& A, const QString& B);

// A stored name (either separator) made into a relative path below the restore target:
// a drive "X:", a share "\\server\share" (also in the "\\?\" forms) and leading separators
// are removed, and so are "." and ".." elements and empty ones, so that the result cannot
// leave the folder it is joined to. The result uses "/"; a name that is only its drive
// part gives the empty text.
QString StripDrive(const QString& Path);
