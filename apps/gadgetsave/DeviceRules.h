#pragma once

// Gadgetsave's rules, none of which needs a window: the time slot of a file, the overwrite
// rule, the target name, the no-compression list, the coupling of the date pickers, the
// browser's start folder, the texts, the file list's order (DeviceRules.cpp), and the command
// line, the settings and the task files (DeviceRulesSettings.cpp).

#include "common/LangUtils.h"
#include "common/TextFilter.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

class TMemIniFile;

// ---- Time slot ----

enum TTimeMode { tmAll, tmSince, tmBefore, tmPeriod, tmTodayFrom, tmNotOlder, tmOlder };
constexpr int TimeModeCount = 7;

struct TTimePeriod {
    int Mode = tmAll;
    int Days = 7;
    QTime DayTime {6, 0};
    QDate Dat1;  // from-date
    QDate Dat2;  // to-date
};

// Mode 0, 7 days, 06:00, from Today minus 12 months to Today.
TTimePeriod DefaultTimePeriod(const QDate& Today);

// Whether a file modified at FileTime lies in the slot. The file's local date and wall-clock
// time are compared with the local days of the slot, so that a file near midnight belongs to
// the day its owner saw. Today: the local date when the folder's backup began.
bool InTimeSlot(const TTimePeriod& Period, const QDateTime& FileTime, const QDate& Today);

// The captions of the modes, translated.
QStringList TimeModeCaptions();

// The date pickers of "Time period": a to-date before a new from-date becomes the from-date
// plus one day; a new to-date before the from-date moves the from-date to it.
void FromDateChanged(QDate& From, QDate& To);
void ToDateChanged(QDate& From, QDate& To);

// ---- Copying ----

enum TOverwriteRule { orWhenOlder, orAll, orNone };

// Mtimes of FAT and exFAT targets have two-second steps.
constexpr qint64 OverwriteToleranceMs = 2000;

// The tolerance of a destination on the file system FsType (as the mount table names it):
// OverwriteToleranceMs where it stores times that coarsely, else 0.
qint64 OverwriteToleranceOf(const QString& FsType);

// Rule 0: copy when the target is missing or the source (UTC, ms since 1970) is newer than the
// target by more than ToleranceMs; 1: always; 2: only when the target is missing.
bool OverwriteDue(
    int Rule, bool TargetExists, qint64 TargetMs, qint64 SourceMs, qint64 ToleranceMs);

// The no-compression entry that stands for files without an extension ("none" in German, as
// stored files hold it).
extern const QString NoExtensionEntry;
// The 36 extensions that are not compressed by default, sorted.
const QStringList& DefaultNoCompTypes();
// Sorted ignoring case, duplicates ignored, an empty item made NoExtensionEntry.
QStringList NormalizedNoCompList(const QStringList& Items);
// "#" is the empty list, an empty text keeps Current, else the comma text's items.
QStringList ReadNoCompText(const QString& Text, const QStringList& Current);
// "#" for the empty list, else the comma text.
QString NoCompText(const QStringList& List);
// Whether the extension Ext (without period, empty for none) is in List, ignoring case;
// NoExtensionEntry matches the empty one.
bool IsNoCompExtension(const QString& Ext, const QStringList& List);

struct TTargetName {
    QString Name;
    bool Compress = false;
};
// The target of the device file Name: compressed when Compress is set and the extension is not
// in NoComp; ".zip" appended with AsZip (the entry stored uncompressed when not compressed),
// else ".gz" when compressed.
TTargetName TargetFileName(
    const QString& Name, bool Compress, bool AsZip, const QStringList& NoComp);

// ---- Destination ----

// Every entry of DevicePlaceholders in Text (ignoring case) replaced: %device% by DeviceName
// made one path element, the date entries by Today's values.
QString ExpandDevicePlaceholders(
    const QString& Text, const QString& DeviceName, const QDate& Today);

// One device-supplied name made fit to be one path element, as the device layer cleans names:
// "/", "\\" and control characters become "_"; "" and "." become "_", ".." "__". Changed tells
// whether it was changed.
QString CleanDeviceElement(const QString& Name, bool* Changed = nullptr);

// The destination of a selected folder: Destination (placeholders expanded) joined with the
// folder's device path ("\"-separated, each element cleaned).
QString DeviceFolderDestination(const QString& Destination, const QString& DevicePath);

// Where the folder browser starts for the destination text: cut before the first path element
// holding a "%", then the deepest existing folder of that; empty when Dest is not absolute.
QString BrowserStartFolder(const QString& Dest);

// The destination with Placeholder inserted at Caret (0 or out of range: at the end).
QString InsertAtCaret(const QString& Text, int Caret, const QString& Placeholder);

// ---- Texts ----

// "Dir" and Index with at least two digits.
QString DirKey(int Index);
// Text after Indent blanks.
QString LogLine(int Indent, const QString& Text);
// Hours (at least two digits), minutes and seconds: "01:02:05".
QString ElapsedText(qint64 Seconds);
// "No files copied", "1 file copied", "%u files copied".
QString CopiedCountText(int Count);
// "only %s", "all except %s" or "All files".
QString FilterSummary(const TTextFilter& Filter);
// The device's power as the device box shows it: "Battery (77%)", "Battery" or "77%"; the
// level is left out when the device does not tell it (0).
QString PowerText(const QString& Source, int Level);
// The size the window opens at: as designed (1000 x 720), within the screen's Available
// size less room for the window's frame (no bound when Available is empty), never below the
// window's Minimum.
QSize GadgetWindowSize(const QSize& Available, const QSize& Minimum);
// The widest date text the file list shows in the current locale.
QString LongestFileDateText();
// The window caption: title, " - Backup files from a portable device", " [Task]" with a task.
QString GadgetCaption(const QString& Title, const QString& TaskShown);

// ---- The file list ----

// The image of a file in the file list by its content type (TContentType); -1 for none.
int ContentTypeImage(int ContentType);

// The sort of the file list: a column (0 name, 1 date, 2 size) and its direction.
struct TFileSort {
    int Column = 0;
    bool Descending = false;
};
// A click on Column: the sort column toggles its direction; another column becomes the sort
// column, ascending for the name and descending for date and size.
TFileSort FileSortAfterClick(TFileSort Sort, int Column);

// One file of the list, with the values it is sorted by.
struct TFileRow {
    int Index = -1;  // the device object's index
    QString Name;
    qint64 Time = 0;  // seconds since 1970, UTC
    qint64 Size = 0;
    int Image = -1;
};
// True when A comes before B in Sort: names ignoring case, then the stored times and sizes,
// never their texts.
bool FileRowLess(const TFileRow& A, const TFileRow& B, TFileSort Sort);

// ---- Command line ----

// The options "dark", "close", "force" (tested in this order, any prefix, ignoring case); any
// other argument names the task file: folder placeholders expanded, relative to TaskFolder,
// ".gvj" appended unless it ends so. The last such argument wins.
struct TGadgetCommandLine {
    bool Dark = false;
    bool Close = false;
    bool Force = false;
    QString TaskName;
    QStringList Unknown;  // options none of the words abbreviates (ignored)
};
TGadgetCommandLine ParseGadgetCommandLine(const QStringList& Args, const QString& TaskFolder);
// The words ParseGadgetCommandLine tests, in its order, with what the help says of them.
extern const TOptionTable GadgetOptions;

// The task folder: the documents folder + "Sorvex/", or the existing folder that "Sorvex.ini"
// in SettingsFolder names in [Config] JobDir; with a trailing "/".
QString GadgetTaskFolder(const QString& UserPath, const QString& SettingsFolder);

// ---- Settings and task files ----

// Dates and times are written as ISO 8601 and read as ISO first, then in the locale's short
// form, so that a change of locale never loses them.
QString SlotDateText(const QDate& Date);
QString SlotTimeText(const QTime& Time);
std::optional<QDate> ParseSlotDate(const QString& Text);
std::optional<QTime> ParseSlotTime(const QString& Text);

// The options a task file and the program's INI file share.
struct TGadgetOptions {
    QString Destination;
    int Overwrite = orWhenOlder;
    bool ArchBit = false;
    bool Compress = false;
    bool CompressAsZip = false;  // meaningful only with Compress
    QStringList NoComp = DefaultNoCompTypes();
    bool Regular = false;
    int FilterMode = fmOff;
    QString Filter;  // empty: the filter's match-all text
    TTimePeriod TimeSlot;
};

// Section Config (Overwrite, ArchBit, Compress, CompressAsZip, NoCompTypes), FileFilter and
// TimeSlot into Options, whose values are the defaults of missing keys. A mode above 6 or a
// date or time that cannot be read sets the time-slot mode to 0 (Problems says why).
void ReadGadgetOptions(
    const TMemIniFile& Ini, TGadgetOptions& Options, QStringList* Problems = nullptr);
// The same keys, in the order of the task file (without Destination).
void WriteGadgetOptions(TMemIniFile& Ini, const TGadgetOptions& Options);

// FilterMode, Regular and Filter applied to a filter: a text that cannot be set is ignored,
// "*.*" is the match-all text, a mask filter of "*" is off.
void ApplyFilterOptions(TTextFilter& Filter, const TGadgetOptions& Options);
void StoreFilterOptions(const TTextFilter& Filter, TGadgetOptions& Options);

// A task file.
struct TGadgetTask {
    QString DeviceName;
    TGadgetOptions Options;
    QStringList Dirs;  // device paths of the selected folders, "\"-separated
};

// Reads FileName with Defaults as the current values. False, with Error, when the file is
// missing or unreadable.
bool ReadTaskFile(const QString& FileName, const TGadgetOptions& Defaults, TGadgetTask& Task,
    QString& Error, QStringList* Problems = nullptr);
// Writes the task file from scratch (UTF-16, [Unicode] with ProgramTitle and Version); throws
// EIniFileError when it cannot be stored, leaving the old file intact.
void WriteTaskFile(const QString& FileName, const TGadgetTask& Task, const QString& ProgramTitle,
    const QString& Version);

// The program's INI file: the window position besides the options.
struct TGadgetSettings {
    std::optional<int> Top, Left;
    TGadgetOptions Options;
};
TGadgetSettings ReadGadgetSettings(
    const TMemIniFile& Ini, const QDate& Today, QStringList* Problems = nullptr);
void WriteGadgetSettings(TMemIniFile& Ini, const TGadgetSettings& Settings);

// The run log of a task: "gv-" + the task file's name with the extension "log", in Folder.
QString RunLogName(const QString& Folder, const QString& TaskName);
// The text as the run log is written: UTF-8 with byte-order mark, one line each.
QByteArray RunLogBytes(const QStringList& Lines);

// The desktop shortcut of a task: "Sv-Gadge-" + the task's base name made a file name.
QString TaskShortcutName(const QString& TaskName);
