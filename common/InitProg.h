#pragma once

// Who the running program is and where the user's standard folders are. The globals are
// written on the main thread during start-up and only read afterwards.

#include "common/WinApiUtils.h"

#include <QString>
#include <QStringList>

// Folder of the program file, with a trailing '/'.
extern QString ProgramDir;
// The program's canonical name ("Unstow"); names its INI file and its default text domain.
extern QString ProgramName;
// Full path of the program file.
extern QString ProgramFile;
// The command-line arguments without the program path, as given: copied before the
// application object exists, since that removes the arguments it understands.
extern QStringList ProgramArgs;
// The program's version information; filled by InitProgramInfo.
extern TFileVersionInfo ProgramInfo;

// Called first thing in main(): the executable's file name is lower-case on Linux, so the
// program names itself; argv is copied here.
void SetProgramIdentity(const QString& Name, int argc, const char* const* argv);

// The user's application-data folder without a trailing '/'; empty when there is none.
QString GetAppDataFolder();
QString GetDocumentsFolder();
QString GetProgramFilesFolder();

// SubDir below the application-data folder (SubDir ends with '/'); ProgramDir when there is
// no application-data folder, or when Create is set and the folder cannot be created.
QString GetAppDataSubFolder(const QString& SubDir, bool Create);

// Creates Folder with its missing parents; a folder made here is private to the user (it
// may hold settings with stored passwords). True when Folder exists afterwards.
bool ForceSettingsDirectories(const QString& Folder);
