#pragma once

// The suite settings folder and the take-over of settings files from older places; the
// expansion of placeholders; finding the main program, reading its job files and composing its
// command lines; volume-label paths, help and the title and about texts.

#include "common/WinDevUtils.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The settings folder registered for the user (value IniPath of the suite key), as stored:
// absolute or relative to the application-data folder; Default when none is registered.
QString ReadSettingsFolder(const QString& Default);

// SettingsDefault: "Sorvex6/" below the application-data folder (not created); Documents and
// ProgramFiles: those folders with a trailing '/' (empty when there are none).
void GetUserFolders(QString& SettingsDefault, QString& Documents, QString& ProgramFiles);

enum class TSettingsRule {
    Registered,  // always the registered folder, else the default
    Portable,  // the program folder when it lies on a USB drive, else as Registered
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

// ---- Placeholders ----
// Replacement rule of every routine here: a placeholder found anywhere in the text, in any
// case, is replaced at all its occurrences; the tables are worked through in their order, so a
// value that itself holds a placeholder of a later entry is expanded again (by design: values
// may be built from placeholders). A placeholder not listed stays as written. User and
// computer names, labels and environment values go in as PathElementText.

// Replaces every occurrence of Token in Text, in any case, by Value (not scanned again).
void ReplacePlaceholder(QString& Text, QLatin1String Token, const QString& Value);

// The date, week, time and name placeholders of Now; with Counter above 0 also one cycle
// token of each kind (%d#n% day of the year, %w#n% ISO week, %m#n% month, %v#n% Counter), as
// (X - 1) mod n + 1 with 1, 2 or 3 digits for n below 10, below 100, from 100. A cycle
// number that is no number or 0 gives the empty text; a token without its closing percent
// sign leaves the text unchanged. With Counter 0 or below, cycle tokens stay as written.
QString ExpandDatePlaceholders(const QString& Text, int Counter);
QString ExpandDatePlaceholders(const QString& Text, int Counter, const QDateTime& Now);

// FolderPlaceholders, then SystemFolderPlaceholders. A folder without value on this system
// stays unexpanded, so that "%desktop%/Backup" can never become "/Backup":
//   %sorvpath%               the documents folder
//   %apppath%, %appdata%     $XDG_CONFIG_HOME
//   %localappdata%           $XDG_DATA_HOME
//   %profile%, %userprofile% the home folder
//   %desktop%                the desktop folder
//   %progfiles%, %programfiles%  the installation prefix
//   %progpath%               the program's folder
//   %allusersprofile%, %programdata%  /var/lib, the machine-wide data of programs
//   %favorites%, %public%, %commonprogramfiles% and the (x86) forms: no value
QString ExpandFolderPlaceholders(const QString& Text);

// Path up to the first element that still holds a percent sign, with the separator after each
// element kept ("/data/%x%/y" gives "/data/"); unchanged without a percent sign. Both "/" and
// "\" separate (jobs written on Windows). The result is never the bare root: "/%x%/y" gives
// the empty text, which callers reject as a destination.
QString CutUnresolvedPath(const QString& Path);

// Text without any period.
QString RemovePeriods(const QString& Text);

// The value of the environment variable named between the first "(" and the next ")" of
// Token (the exact name first, then ignoring case), as PathElementText; empty when there are
// no brackets or the variable is not set.
QString EnvVarPlaceholderValue(const QString& Token);

// Destination paths: %volume% becomes VolumeLabel, every %evar(NAME)% of a set variable its
// value (an unset one stays), then ExpandDatePlaceholders with Counter.
QString ExpandPathPlaceholders(const QString& Text, const QString& VolumeLabel, int Counter);
QString ExpandPathPlaceholders(
    const QString& Text, const QString& VolumeLabel, int Counter, const QDateTime& Now);

// LogNamePlaceholders in a log-file name pattern for the backup destination Destination:
// %dest% is Destination as it stands; %drive% the mount point that holds it (without trailing
// "/", so the root gives the empty text; empty for a relative path); %volume% the label of a
// present volume-label destination, or of the local volume that holds Destination, else empty.
QString ExpandLogPlaceholders(const QString& Pattern, const QString& Destination);
QString ExpandLogPlaceholders(
    const QString& Pattern, const QString& Destination, const QDateTime& Now);

// ---- The main program and its files ----

// The main program's executable name.
extern const QString MainProgramName;

// The main program: "sorvex" in ProgramDir, else the machine store's value Program of
// Software\Sorvane6 when it is an absolute path to an executable file, else the first
// "sorvex" in an absolute folder of PATH; empty when none. Never the current folder: a file
// planted where a task starts must not be run.
QString FindMainProgram();

// LogFolderSetting, else SettingsFolder, else the application-data folder; with a trailing "/".
QString GetLogFolder();

// The log file of the job file TaskFile (section Global: LogName, Destination, BackupCount;
// section Dir000: Volume): DefaultLogName when the job is missing or names none. %taskname% is
// the job's base name. A name beginning with %dest% whose volume is absent stays beginning
// with "%dest%": callers show it as not available and never open it. A relative name lies in
// GetLogFolder.
QString GetTaskLogName(const QString& TaskFile);
// The job's LogName expanded as GetTaskLogName does, a relative name left relative (for
// callers that keep logs in a folder of their own); nullopt when the job is missing or names
// none.
std::optional<QString> ExpandedTaskLogName(const QString& TaskFile);

// Option words of the main program's command line; each begins with a blank, so that the
// results are simply appended. A value holding a blank, a tab, a line break or a double
// quote is put in double quotes (inner ones doubled), so that platform::splitCommandLine gives
// back exactly "-Name:Value".
QString OptionSwitch(const QString& Name);
QString OptionWithValue(const QString& Name, const QString& Value);
QString OptionWithNumber(const QString& Name, qint64 N);

// The text of the main program's exit code Code, followed by "!".
QString TaskResultText(int Code);

// ---- Volume-label paths ----
// ":LABEL:/rest" names rest on whichever mounted volume has the label LABEL (a colon of the
// label written doubled; "\" after the closing colon is accepted too). A volume counts when it
// is mounted; of several mounts of one label the first mount point in sorted order wins.

// The mounts, devices and labels that volume-label paths, %drive% and %volume% are decided
// from; tests install their own (not owned; it must outlive its use); nullptr restores the
// system's.
void SetDriveFacts(const TDriveFacts* Facts);
const TDriveFacts& DriveFacts();

// The label of the local volume that holds the absolute Path; empty when none can be read.
QString VolumeLabelOfPath(const QString& Path);

// 0: Path is no volume-label path (unchanged, Label empty). 1: the volume is mounted; Path
// becomes its mount point with "/" and the rest, Label the label. 2: Path is empty or the
// volume is not mounted (Path unchanged, Label empty). With Prompt, a missing volume is asked
// for (Retry/Cancel; Cancel is the default, so that an unattended run never loops).
int CheckVolumePath(QString& Path, QString& Label, bool Prompt);
// The resolved path when CheckVolumePath gives 1, else Path.
QString ResolveVolumePath(const QString& Path, bool Prompt);
// False only when Path is empty or a volume-label path whose volume is not mounted.
bool IsVolumePathAvailable(const QString& Path);
// A volume-label path for Path: a present volume-label path resolves; an absolute path on a
// labelled local volume becomes ":LABEL:" and the path below its mount point
// ("/media/u/stick/Data" with label BACKUP-01 gives ":BACKUP-01:/Data"). Empty when it cannot,
// after an error box for a path whose volume has no label.
QString MakeVolumePath(const QString& Path);

// ---- Per-source folder names inside a backup ----

// "Lw?" for German, "Drv?" otherwise; "?" stands for a drive letter.
QString DrivePrefixText();

// The folder that holds a source's data inside a backup, always with a trailing "/":
//   "/home/u"        "Root/home/u/" (the path cleaned; "/" gives "Root/")
//   "c:\Users"       Pattern with "?" replaced by the upper-case letter: "DrvC/"
//                    (Pattern followed by the letter when it has no "?"), for Windows jobs
//   "\\srv\share\x"  "srv/share/x/"
//   "rel/x"          "rel/x/" ("." and ".." elements dropped)
QString DriveDirName(const QString& Pattern, const QString& Path);

// ---- Help, titles and texts ----

// The HTML help page: "sve-help.html" (the translated name "sve-help.chm" with the extension
// "html") in ProgramDir/../share/sorvane/help/, else the untranslated name there.
QString GetHelpFileName();
// The section of the manual that a help topic names: a program's help page ("sv-restore.html",
// with or without "#part") is that program's section ("unstow"); any other topic is a section
// name itself.
QString HelpSection(const QString& Topic);
// The address of Topic in the help page (the page alone for an empty Topic).
QUrl HelpTopicUrl(const QString& Topic);

QString MakeWindowTitle(const QString& Text, const QString& FileName);
QString UserNameText();
QString BitnessText();
QString TitleWithVersion(int Parts);
QString BuildAboutText(const QString& MainProgram, const QString& Extra, int Parts);

// "no ", "1st ", "2nd ", "3rd ", else N and "th "; in English the ordinals from 21 on take
// their own endings ("21st ", "112th ").
QString OrdinalText(int N);

// -1, 0 or 1 as the date and time text A is earlier than, equal to or later than B. Texts in
// the suite's display formats, the locale's or ISO form are read; an unreadable one counts as
// the zero date.
int CompareDateTimeText(const QString& A, const QString& B);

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
