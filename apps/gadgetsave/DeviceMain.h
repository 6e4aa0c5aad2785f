#pragma once

// Gadgetsave's main module. The rules of a device backup need no window: the time slot of a
// file, the overwrite rule, the target name, the no-compression list, the coupling of the date
// pickers, the browser's start folder, the command line, the settings and the task files
// (DeviceMain.cpp, DeviceMainSettings.cpp), and the backup run itself (DeviceMainRun.cpp),
// which an unattended start calls without any window. The main window (DeviceMainForm.cpp)
// wires them to its controls.

#include "common/LangUtils.h"
#include "common/TextFilter.h"

#include <QDate>
#include <QAbstractTableModel>
#include <QDateTime>
#include <QSize>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>
#include <optional>

class TMemIniFile;
class TPortableDevice;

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
bool OverwriteDue(int Rule, bool TargetExists, qint64 TargetMs, qint64 SourceMs, qint64 ToleranceMs);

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
TTargetName TargetFileName(const QString& Name, bool Compress, bool AsZip, const QStringList& NoComp);

// ---- Destination ----

// Every entry of DevicePlaceholders in Text (ignoring case) replaced: %device% by DeviceName
// made one path element, the date entries by Today's values.
QString ExpandDevicePlaceholders(const QString& Text, const QString& DeviceName, const QDate& Today);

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

// ---- Device views ----

// Reads the whole folder tree of Device and logs it as the window shows it: the objects found
// (the line rewritten through Rewrite while they are counted, when given), the folders, the
// objects whose children could not be listed and the names that were changed. True when
// every object could be listed.
bool ReadDeviceContent(TPortableDevice& Device, const std::function<void(int Indent, const QString& Text)>& Log,
                       const std::function<void(int Indent, const QString& Text)>& Rewrite = {});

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
void ReadGadgetOptions(const TMemIniFile& Ini, TGadgetOptions& Options, QStringList* Problems = nullptr);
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
TGadgetSettings ReadGadgetSettings(const TMemIniFile& Ini, const QDate& Today,
                                   QStringList* Problems = nullptr);
void WriteGadgetSettings(TMemIniFile& Ini, const TGadgetSettings& Settings);

// The run log of a task: "gv-" + the task file's name with the extension "log", in Folder.
QString RunLogName(const QString& Folder, const QString& TaskName);
// Writes Lines as the run log of TaskName in the settings folder; False after the reason went
// to standard error.
bool WriteRunLog(const QString& TaskName, const QStringList& Lines);
// The text as the run log is written: UTF-8 with byte-order mark, one line each.
QByteArray RunLogBytes(const QStringList& Lines);

// The desktop shortcut of a task: "Sv-Gadge-" + the task's base name made a file name.
QString TaskShortcutName(const QString& TaskName);

// ---- The backup run ----

// Exit codes of an unattended run.
enum TGadgetExitCode {
    gxDone = 0,           // every file was copied or left alone by the rules
    gxTaskNotFound = 1,   // the task file is missing, damaged or cut short, or names no folder
    gxTaskNotLoaded = 2,  // the task's device is not ready
    gxCopyErrors = 3,     // files or folders failed
    gxLogNotWritten = 4,  // the backup ran but its log could not be written
    gxSettingsDamaged = 5,  // the program's settings cannot be read: no task runs on defaults
};

// What a run tells and asks whoever watches it; every hook may be left empty.
struct TGadgetRunHooks {
    // A line of the log, to be shown after Indent blanks.
    std::function<void(int Indent, const QString& Text)> LogLine;
    // The device folder whose files are being backed up.
    std::function<void(const QString& Text)> FolderShown;
    // Asked before every file and while one is copied: True ends the run there.
    std::function<bool()> Stop;
    // Called between files, at most every 20 ms: the window processes its events.
    std::function<void()> KeepAlive;
};

struct TGadgetRunResult {
    int ExitCode = gxDone;  // gxDone; gxCopyErrors when anything failed; gxTaskNotFound for no folder
    int Copied = 0;  // files copied without error, in all folders
    int Errors = 0;  // files and folders that failed
    QStringList Log;  // every line logged, with its indent
};

// Backs up the folders Task.Dirs of Device, whose content has been read, into the task's
// destination with its options: each folder's sub-folders first, then its files. A folder
// that is gone, a name used twice, two device files with one backup name, a folder that
// cannot be listed and a destination that cannot be written are errors, and the run goes on
// with the next folder.
TGadgetRunResult RunGadgetTask(const TGadgetTask& Task, TPortableDevice& Device,
                               const TGadgetRunHooks& Hooks);

// "gadgetsave TASK -force -close": reads the settings and the task file, opens the task's
// device, backs it up and writes the run log, all without a window (no widget is made, no
// display needed). Args: the command line without the program. Returns the exit code.
int RunTaskUnattended(const QStringList& Args);

// ---- The main window ----

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class THistoryCombo;
class TNumUpDown;
class TRangeEdit;
class TDeviceFileModel;
class TPortableDeviceManager;
class TPortableDeviceObject;

enum TEditStatus { esNew, esChanged, esSaved };

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Args: the command line without the program (ProgramArgs in the program).
    explicit TMainForm(const QStringList& Args, QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- State (named as the rest of the program refers to it)
    QString ProgVersName;
    QString ProgVersDate;
    QString AppPath;
    QString UserPath;
    QString SvPath;
    QString IniName;
    QString SettingsProblem;  // IniName is damaged (KeepDamagedSettings): no task runs
    QString TaskFolder;
    QString TaskName;  // the loaded task file; empty when none
    TEditStatus EditStatus = esNew;
    bool ForceTask = false;
    bool CloseProg = false;
    bool UseDarkMode = false;
    TGadgetCommandLine CommandLine;
    TTextFilter FFilter {true, true};
    TTimePeriod TmPeriod;
    QStringList AktNoComp;
    int FileCount = 0;
    QDateTime StartTime;

    std::unique_ptr<TPortableDeviceManager> DevManager;
    TPortableDevice* Device = nullptr;  // owned by DevManager
    int FErrors = 0;  // failed copies of the run

    // ---- Device views
    // Clears the log and lists the devices anew (Header first when not empty); a device that
    // was shown is selected again by name. Returns the number of devices.
    int ReloadDeviceList(const QString& Header = QString());
    void bbRefreshClick();
    // Opens the device of the list's row Index, reads it and selects its storages.
    void lbDevicesClick(int Index);
    // Rebuilds the tree of the open device, reading the device again when Read is set.
    void ShowFolderTree(bool Read);
    void ShowDeviceData();
    // Shows the files of the folder with the object index Index.
    void ShowFiles(int Index);
    void lvFilesColumnClick(int Column);
    // Adds the node of the object Index to the selection, its parents expanded; False when
    // the tree has none.
    bool SelectNodeByIndex(int Index);
    // The open device, or nullptr.
    TPortableDevice* OpenDevice() const;
    // Closes the device and empties the views.
    void ClearDeviceViews();

    // ---- The backup run
    void bbStartClick();
    // Backs up the selected folders (the log is not cleared).
    void BackupSelected();
    bool Running() const { return FRunning; }

    // ---- Handlers
    void bbSaveClick();
    void bbSaveAsClick();
    void bbOpenClick();
    void bbShortcutClick();
    void bbResetClick();
    void bbNoCompClick();
    void FilterBtnClick();
    void bbDestDirClick();
    void bbPhDirClick();
    void bbInfoClick();
    void bbHelpClick();
    void bbCopyClick();
    void cbCompClick();
    void cbTimeSlotChange(int Index);
    void FromDateChange();
    void ToDateChange();
    void ConfigChange();

    // Yes/No/Cancel when the task was changed; False when the caller must stop.
    bool SaveQuery();
    // Writes the task to FileName; False (after an error box) when it cannot be stored.
    bool SaveTaskFile(const QString& FileName);
    // Loads FileName; the current task and the controls change only on success.
    bool LoadTaskFile(const QString& FileName);

    // The options as the controls show them, and back.
    TGadgetOptions OptionsFromControls();
    void OptionsToControls(const TGadgetOptions& Options);
    void ShowTimeSlot();
    void ArrangeTimeSlot();
    void ReadTimeSlot();
    void ShowFilterSummary();
    void ShowCompression();
    void UpdateCaption(const QString& TaskShown = QString());

    // Appends Text after Indent blanks to the log. The memo shows new lines in batches, a few
    // times a second: laying out a line per copied file cost more than copying a small file.
    void AddLog(int Indent, const QString& Text);
    // Replaces the last line of the log.
    void ReplaceLastLog(int Indent, const QString& Text);
    void ClearLog();
    // Puts what the memo does not show yet into it.
    void FlushLog();
    // The whole log, shown or not.
    QStringList LogLines() const { return FLog; }

    // The task named on the command line: loaded, and with "force" backed up in the window
    // ("-force -close" runs without one: RunTaskUnattended). Returns the exit code.
    int RunTask();

    // ---- Controls
    QListWidget* lbDevices = nullptr;
    QPushButton* bbRefresh = nullptr;
    QGroupBox* gbDevice = nullptr;
    QLabel* laManu = nullptr;
    QLabel* laType = nullptr;
    QLabel* laDesc = nullptr;
    QLabel* laPower = nullptr;
    QLabel* laFirmware = nullptr;
    QLabel* imgWarning = nullptr;
    QTreeWidget* tvObjects = nullptr;
    QTreeView* lvFiles = nullptr;
    THistoryCombo* edDestDir = nullptr;
    QPushButton* bbDestDir = nullptr;
    QPushButton* bbPhDir = nullptr;
    QGroupBox* rgOverwrite = nullptr;
    QButtonGroup* rgOverwriteButtons = nullptr;
    QCheckBox* cbArchive = nullptr;
    QGroupBox* paFileProc = nullptr;
    QCheckBox* cbComp = nullptr;
    QCheckBox* cbZipComp = nullptr;
    QLabel* lbComp = nullptr;
    QLineEdit* NoCompList = nullptr;
    QPushButton* bbNoComp = nullptr;
    QGroupBox* gbFilter = nullptr;
    QLineEdit* edFilterMask = nullptr;
    QLabel* lbRegular = nullptr;
    QPushButton* FilterBtn = nullptr;
    QGroupBox* gbTimeSlot = nullptr;
    QComboBox* cbTimeSlot = nullptr;
    QDateTimeEdit* FromDate = nullptr;
    QDateTimeEdit* ToDate = nullptr;
    QLabel* lbFrom = nullptr;
    QLabel* lbTo = nullptr;
    TRangeEdit* reDays = nullptr;
    TNumUpDown* udDays = nullptr;
    QLabel* lbDays = nullptr;
    QPushButton* bbReset = nullptr;
    QPlainTextEdit* meProgress = nullptr;
    QLineEdit* edLastDir = nullptr;
    QPushButton* bbStart = nullptr;
    QPushButton* bbCopy = nullptr;
    QPushButton* bbOpen = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbSaveAs = nullptr;
    QPushButton* bbShortcut = nullptr;
    QPushButton* bbInfo = nullptr;
    QPushButton* bbHelp = nullptr;
    QPushButton* bbQuit = nullptr;
    QTimer* tmStart = nullptr;

    TDeviceFileModel* FileModel = nullptr;

    // The caret position remembered for a placeholder; 0: none.
    int DestCaret = 0;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildForm();
    void FormCreate();
    void FormShow();
    void FormClose();
    void SetChanged();
    // Applies the date pickers' coupling Rule (FromDateChanged, ToDateChanged) to both pickers.
    void CoupleDates(void (*Rule)(QDate& From, QDate& To));
    void tmStartTimer();
    // The task file picked in the save or open dialog (task folder, the loaded task chosen);
    // empty when cancelled.
    QString ChooseTaskFile(bool Save);
    // The log of the run as the file gets it; False after the reason was logged.
    bool SaveRunLog();

    // Runs Task on the open device, logging into the window; the errors are added to FErrors.
    void RunBackup(const TGadgetTask& Task);
    void SetRunning(bool On);
    void ShowLogSoon();
    QString SelectedDeviceName() const;

    bool FShown = false;
    bool FSettingControls = false;  // controls being filled: no change to mark
    bool FFromIsTime = false;
    bool FRunning = false;
    bool FStop = false;  // the window is closing during a run
    bool FCloseAfterRun = false;
    QStringList FTaskDirs;  // the folders of the loaded task, as its file names them
    QStringList FLog;  // every line of the log
    qsizetype FLogShown = 0;  // lines of FLog the memo has
    bool FLastLogStale = false;  // the memo's last line was replaced in FLog since
    QTimer* FLogTimer = nullptr;
};

// The file list's model: rows with the stored values, sorted on them.
class TDeviceFileModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDeviceFileModel(QObject* Parent = nullptr);
    // Replaces every row in one reset.
    void SetRows(QList<TFileRow> Rows);
    void Clear();
    const TFileRow& Row(int Index) const { return FRows.at(Index); }
    void SortRows(TFileSort Sort);
    TFileSort Sort() const { return FSort; }

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    // Sorts FRows by FSort, inside a reset.
    void SortStored();

    QList<TFileRow> FRows;
    TFileSort FSort;
};
