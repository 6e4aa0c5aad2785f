#pragma once

// The suite settings folder and the take-over of settings files from older places.

#include <QByteArray>
#include <QString>

// The settings folder registered for the user (value IniPath of the suite key), as stored:
// absolute or relative to the application-data folder; Default when none is registered.
QString ReadSettingsFolder(const QString& Default);

// SettingsDefault: "Sorvex6/" below the application-data folder (not created); Documents and
// ProgramFiles: those folders with a trailing '/' (empty when there are none).
void GetUserFolders(QString& SettingsDefault, QString& Documents, QString& ProgramFiles);

enum class TSettingsRule {
    Registered, // always the registered folder, else the default
    Portable, // the program folder when it lies on a USB drive, else as Registered
};

// Chooses SettingsFolder by Rule and creates it; when that fails the default folder is used
// and created. False when not even the default could be created.
bool InitSettingsFolder(TSettingsRule Rule);

// The program's INI file in SettingsFolder: ProgramName with ".ini".
QString DefaultProgramIniFile();

// Copies FileName's namesake from the default settings folder when FileName is missing.
// True when FileName is itself in the default folder, or when there was a file to copy
// (copy errors are swallowed: the program then starts with its defaults).
bool MigrateFromSettingsFolder(const QString& FileName);

// Copies FileName's namesake from the folder "Sorvex5/" below Folder when FileName is
// missing; copy errors are swallowed.
void MigrateFromV5(const QString& Folder, const QString& FileName);

// The program's choice for byte sizes shown from its settings: steps of 1000 (kB, MB) when
// set, of 1024 (KiB, MiB) otherwise.
inline bool SettingDecimalByteUnits = false;

// FormatByteSize with the program's choice of steps.
QString FormatSettingByteSize(qint64 Size);

// GetUserFolders without the program folder.
void GetUserDataFolders(QString& SettingsFolder, QString& DocumentsFolder);

// The AES key mode for a password typed at restore time: 0 for an empty password, 3 when it
// is longer than 15 characters, otherwise 1. Files written without a mode prefix were
// encrypted by this rule, so it must stay as it is.
int PasswordKeyMode(const QByteArray& Password);
