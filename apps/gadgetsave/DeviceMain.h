#pragma once

// Gadgetsave's main window: the device list, the folder tree and the file list
// (DeviceMainViews.cpp), the option panels and task files (DeviceMainForm.cpp), and the run
// of the selected folders or of a task file through the run without a window
// (DeviceMainRun.cpp).

#include "apps/gadgetsave/DeviceRun.h"

#include <QAbstractTableModel>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>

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
    bool UseDarkMode = false;
    TGadgetCommandLine CommandLine;
    TTextFilter FFilter {true, true};
    TTimePeriod TmPeriod;
    QStringList AktNoComp;
    int FileCount = 0;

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

    // Runs Task on the open device, logging into the window; the errors are added to FErrors.
    void RunBackup(const TGadgetTask& Task);
    // The task file FileName loaded into the window and, with Backup, run on its device;
    // BoxWhenMissing: a missing file is said in a box too. Returns the exit code.
    int RunTaskFile(const QString& FileName, bool Backup, bool BoxWhenMissing);
    // Opens the device of Task (read from FileName) and shows Task; False when the device is
    // not ready, the current task then unchanged.
    bool LoadTask(const QString& FileName, const TGadgetTask& Task);
    TGadgetRunHooks RunHooks();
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

    // ---- Controls, each with its name as object name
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
    QVariant headerData(
        int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    // Sorts FRows by FSort, inside a reset.
    void SortStored();

    QList<TFileRow> FRows;
    TFileSort FSort;
};
