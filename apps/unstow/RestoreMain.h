#pragma once

// Unstow's main window: start-up and settings, the directory page with its three modes, the
// zip page, and the restore run with its log. It wires the window-free rules
// (RestoreRules.h), runs (RestoreRun.h) and zip page (RestoreZip.h) to its controls.

#include "apps/unstow/PreviewDlg.h"
#include "apps/unstow/RestoreRules.h"
#include "apps/unstow/RestoreRun.h"
#include "apps/unstow/RestoreZip.h"
#include "apps/unstow/SvFileList.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTemporaryDir>

// ---- The main window ----

// Start-up and settings, the command line, the restore run with its log, and restoring or
// opening single backup files.
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QTreeView;
class QTreeWidget;
class TSourceTreeModel;
class TShellFileModel;
class QWidget;
class TElidedLabel;
class TSourceReadAhead;
class TZipRead;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Args: the command line without the program (ProgramArgs in the program).
    explicit TMainForm(const QStringList& Args, QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- Restore of single files (result 0, an error code, RestoreCancelled, RestoreLeftAlone)
    // Ahead: the run's read-ahead, whose next source is ASourceName.
    int RestoreOneFile(const QString& ASourceName, const QString& ADestDir, bool NoCheck,
        QString& ADestName, TSourceReadAhead* Ahead = nullptr);
    // The entry Index of the open RZip restored as DestFileName.
    // Skip: the password dialog offers "Skip" (RestoreSkipped).
    int ExtractZipEntry(int Index, const QString& EntryName, bool NoCheck,
        const QString& DestFileName, bool Skip = false);
    // 0 allowed, RestoreLeftAlone refused by the rule, RestoreWriteProtected kept. Seen: what
    // was found of DestName, for the worker.
    int CheckOverwrite(const QString& DestName, qint64 SourceTime,
        std::optional<platform::AtomicFile::Seen>* Seen = nullptr);
    // The name Name is restored as, with the unpack options the window shows.
    QString RestoredNameFor(const QString& Name) const;

    // ---- Handlers
    void btRestoreClick();
    void btPauseClick();
    void btOpenClick();
    void btLogClick();
    void btInfoClick();
    void btOptionsClick();
    void bbHelpClick();
    void btnTimeSettingsClick();
    void btFilterClick();
    // Shows Folder in the tree and its files in the list, zip archives as folders as the
    // mode has it.
    void ShowFolder(const QString& Folder);
    void ShowFolder(const QString& Path, bool TreeShowsZip, bool Force);
    // The files of Folder (a folder of an archive too) in the file list.
    void FillShellList(const QString& Folder, bool ZipAsFiles);
    // The names picked in the file list, in list order.
    QStringList SelectedShellFiles() const;
    void fShellTreeViewClick();
    void rbDirsClick();
    void rbFilesClick();
    void rbSchedClick();
    void ZipUnpackCBClick();
    void edFolderChange();
    void edFolderCloseUp(const QString& Entry);
    void btDestClick();
    void SelectAllFiles(bool Value);
    void AdjustColumns();
    // The mode of the checked radio button: 0 selected files, 1 whole directory, 2 schedule.
    int SourceMode() const;
    void UpdateCaption();
    void SelectZipPage(bool Zip);

    // ---- Whole directory, files from schedule, preview
    void RestoreFolder();
    void RestoreScheduled(bool Preview);
    void bbPreviewDirClick();
    void SetBakMode(int Mode);
    // The rules of the whole-directory sheet as they stand.
    TFolderRules FolderRules() const;

    // ---- State (named as the rest of the program refers to it)
    QString ProgVersName;
    QString ProgVersDate;
    QString Source;
    QString Target;
    QString SvTempDir;
    QString UserPath;
    QString AppPath;
    QString IniName;
    QString SettingsProblem;  // IniName is damaged (KeepDamagedSettings)
    QString LogName;
    QString SvPath;
    qint64 FSize = 0;  // total announced by the running worker
    QStringList FileList;
    QStringList ErrorList;
    QStringList LogList;
    int RMode = 1;
    int BakMode = 0;
    int DeltaTime = 2;
    bool UseDarkMode = false;
    bool DstIgnore = false;
    bool RestPaused = false;
    bool Restoring = false;
    bool ZipMode = false;
    TTextFilter FileFilter {true, true};
    TFileTransferList ZipFileList;
    TUnstowConfig Config;  // keys this window does not show yet are written back as read
    TUnstowCommandLine CommandLine;
    // The lines of the last preview shown.
    TPreviewList LastPreview;

    // Opens a restored file with the desktop's program for it (replaced by tests).
    std::function<bool(const QString&)> OpenDocument;
    // Shows a preview's lines (the preview dialog unless replaced, by tests).
    std::function<void(
        const QString& Base, const QString& Hint, int Options, const TPreviewList& Lines)>
        PreviewShown;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void BuildForm();
    // The sheets of the three modes of the directory page, with the file list on the first.
    QStackedWidget* BuildSourceSheets(QWidget* Parent);
    QWidget* BuildDirPage(QWidget* Parent);
    // Shows and hides the directory page's controls for the mode and edFolder.
    void ApplyDirPageView();
    void ShowModeSheet();
    void FormCreate();
    void FormShow();
    void FormClose();
    void ReadConfig();
    void WriteConfig();
    void ApplyCommandLine();
    void ShowFilterSummary();
    void SetRestoring(bool On);
    void ShowRestoreCount(int Count, int Total);
    // One run of the selected-files mode.
    void RestoreSelectedFiles();
    void EndRun();
    void WriteLog();
    void RestoreProgress(qint64 ACount);
    // The worker's options from the window's controls.
    void PrepareFiles();
    // The password dialog, the progress bar, Pause and Stop for one file.
    TFileHooks FileHooks();
    // What the folder runs ask of the window.
    TRestoreRunHooks RunHooks();
    // The target and the overwrite rule as the controls have them.
    void FillRunOptions(TRestoreRunOptions& Options) const;
    // True when the run's labels and bar may be shown again (and then not for a while).
    bool DisplayDue();
    // Waits between files while paused; false when the run was stopped.
    bool WaitWhilePaused();
    TOverwriteRule OverwriteRule() const;
    // Forgets the password of the run and its decryption object (wiped).
    void ClearPassword();
    // Lets the window's events through, at most every 50 ms.
    void KeepLive();
    // For a zip directory read by the window: KeepLive now and then.
    std::function<void(qint64, const QString&)> LiveWhileReading();
    // Asks to create a missing Target, and for a Target with entries whether to go on.
    bool ConfirmTarget(bool AskWhenNotEmpty);
    // The source of the directory page (edFolder, maybe a folder inside an archive) split into
    // Folder and Inner; False, told in a box, when it is not there.
    bool SourceFolderFound(QString& Folder, QString& Inner, bool& InZip);
    // Opens a file extracted for viewing with its associated program, never as a program.
    void OpenExtracted(const QString& FileName);
    // The end of a selected-files, whole-directory or zip page run: the count, the summary
    // box (or the details of the errors) below the page's list, and for the directory modes
    // the log's last line.
    void ShowRunSummary();
    // Counts, logs and lists a failed file: Text, else the code's text with the cause.
    void FileFailed(const QString& Source, int Code, const QString& Text = {});
    // Counts, logs and lists a file not restored though nothing failed.
    void FileNotRestored(const QString& Source, const QString& Reason);
    // The code's text and what the last worker or archive said of the failure.
    QString LastFailureText(int Code) const;
    void PreviewFolder(
        const QString& Base, const QString& Sub, const TFolderRules& Rules, TPreviewBuilder& Lines);
    // False when the archive's directory could not be read (reported already).
    bool PreviewZipFolder(const QString& ZipName, const QString& Inner, TPreviewBuilder& Lines);
    void ShowPreview(const QString& Base, const QString& Hint, int Options);
    // Whether the scan goes on: the status window was not cancelled.
    bool ScanGoesOn();
    // Shows the status window for a scan and keeps the window's controls still meanwhile;
    // EndScan hides it again.
    void BeginScan();
    void EndScan();

    bool FShown = false;
    bool FRunning = false;  // from the Restore click until its end steps have run
    bool FCloseAfterRun = false;
    std::unique_ptr<QTemporaryDir> FTempDir;
    std::unique_ptr<TPasswordCandidates> CryptPwd;  // the password of one run, wiped
    TFileRestorer FFiles {CryptPwd};  // the worker of the file being restored
    std::unique_ptr<TZipRead> RZip;
    int FRestored = 0;
    int FFound = 0;
    int FErrors = 0;
    int FKept = 0;  // existing files the overwrite rule kept
    int FNotRestored = 0;  // skipped, left out after Cancel, or no file to restore
    int FAsIs = 0;  // .gz and .gze files restored as they are (gz/gze off)
    bool FFailureShown = false;  // a single file's failure had its own box
    TRestoreSource FLastSource;  // what RestoreOneFile found the last file to be
    std::optional<bool> FSavedGzUnpack;  // gz/gze as saved; none: never saved
    // Refuses, in a box, a target inside Folder.
    bool TargetOutsideSource(const QString& Folder);
    bool FSplitApplied = false;  // the stored Split was given to the zip page's splitter
    QElapsedTimer FDisplayed;
    QElapsedTimer FLive;
    quint32 FNewFileMode = 0;  // the mode of new files, read once per run
    bool FScanning = false;  // a preview's scan lets the window's events through
    QStringList FPicked;  // picked in the file list before a refill of its folder
    // Picks FPicked again once the list's rows are in.
    void ShellListLoaded();
    // Fits the file list's columns to its width.
    void AdjustShellColumns();

    // zip page (RestoreMainZip.cpp)
public:
    // Lists FileName (per directory: the archives of its name in its folder and below) and
    // shows the listing; False when nothing could be listed.
    bool OpenZip(const QString& FileName);
    // Asks for an archive in the mode and opens it; False when the dialog was cancelled.
    bool SelectZipArchive(bool DirMode);
    // The restore of the zip page's selected entries (one run of btRestoreClick).
    void RestoreFromZip();
    // The entry of list row Index extracted into the temporary folder as FileName.
    bool ExtractForView(int Index, QString& FileName);
    void btZipOpenClick();
    void btReloadClick();
    // The page was switched to: the archive of edZipArchive opened, or one asked for.
    void ZipPageEntered();
    void ShowFolderFiles();
    void SelectAllZip(bool Value);
    void UpdateSelectionCount();
    void ZipColumnClick(int Column);
    // A restore or a listing runs: nothing may rebuild the list now.
    bool ZipBusy() const;

    TZipTree ZipTree;
    TZipRows ZipRows;
    int KeyMode = 0;  // of the archives listed
    bool ZipDirMode = false;  // the listing shown is per directory
    bool EmptyDirs = false;
    int SelectCount = 0;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QWidget* BuildZipPage(QWidget* Parent);
    void rbZipModeClick();
    // The zip page's column widths and buttons, lined up from its splitter.
    void AdjustZipColumns();
    QWidget* FZipButtonLead = nullptr;  // keeps the buttons below the file list
    void ToggleFolderRefused();
    void ZipMarksChanged();
    // Keeps the window live during a listing (now and then); True when it was cancelled.
    bool ZipListCancelled();
    // Asks for the password of the zip page's archives with Prompt (no Skip) and keeps it
    // in CryptPwd; False for Cancel or an empty password.
    bool AskRunPassword(const QString& Prompt);
    bool FListing = false;
    bool FZipModeAtPress = false;
    QElapsedTimer FZipLive;

    // ---- Controls, each with its name as object name (set in BuildForm)
    QStackedWidget* pcMain = nullptr;
    QPushButton* bbDirMode = nullptr;
    QPushButton* bbZipMode = nullptr;
    QComboBox* edFolder = nullptr;
    QTreeView* fShellTreeView = nullptr;
    TSourceTreeModel* ShellTree = nullptr;
    QWidget* paUnpack = nullptr;
    QPushButton* btAllFiles = nullptr;
    QPushButton* btNoFiles = nullptr;
    QRadioButton* rbFiles = nullptr;
    QRadioButton* rbDirs = nullptr;
    QRadioButton* rbSched = nullptr;
    QTreeView* lvShellFiles = nullptr;  // the files of the folder, over ShellFiles
    TShellFileModel* ShellFiles = nullptr;
    QComboBox* cbTarget = nullptr;
    QPushButton* btTarget = nullptr;
    QRadioButton* rbOverwriteAll = nullptr;
    QRadioButton* rbOverwriteNone = nullptr;
    QRadioButton* rbOverwriteOlder = nullptr;
    QPushButton* btnTimeSettings = nullptr;
    QCheckBox* cbProtected = nullptr;
    QCheckBox* cbCreationTime = nullptr;
    QCheckBox* cbResArchive = nullptr;
    QCheckBox* GzUnPackCB = nullptr;
    QCheckBox* ZipUnpackCB = nullptr;
    QCheckBox* cbSubDirs = nullptr;
    QCheckBox* cbEmptyDirs = nullptr;
    QStackedWidget* pcSource = nullptr;
    QWidget* tsFiles = nullptr;
    QWidget* tsDir = nullptr;
    QWidget* tsSched = nullptr;
    QLineEdit* edDFileFilter = nullptr;
    QPushButton* bbDFilter = nullptr;
    QPushButton* bbPreviewDir = nullptr;
    QGroupBox* gbBakFiles = nullptr;
    QRadioButton* rbBakIgnore = nullptr;
    QRadioButton* rbBakExclude = nullptr;
    QRadioButton* rbBakUse = nullptr;
    QLineEdit* edtBakSuffix = nullptr;
    QPushButton* bbResetSuffix = nullptr;
    QDateEdit* dtpBakDate = nullptr;
    QPushButton* bbBakToday = nullptr;
    QLineEdit* edDirFilter = nullptr;
    QLineEdit* edDriveId = nullptr;
    QDateEdit* dtpRest = nullptr;
    QPushButton* bbToday = nullptr;
    QLineEdit* edSFileFilter = nullptr;
    QPushButton* bbSFilter = nullptr;
    QPushButton* bbPreviewSched = nullptr;
    QLabel* lbDRegular = nullptr;
    QLabel* lbSRegular = nullptr;
    QLabel* laUncompress = nullptr;
    TElidedLabel* laFile = nullptr;
    QLabel* laCount = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* btRestore = nullptr;
    QPushButton* btPause = nullptr;
    QPushButton* btOpen = nullptr;
    QPushButton* btLog = nullptr;
    QPushButton* btOptions = nullptr;
    QPushButton* btInfo = nullptr;
    QPushButton* bbHelp = nullptr;
    QPushButton* btQuit = nullptr;
    QComboBox* edZipArchive = nullptr;
    QPushButton* bbArchive = nullptr;
    QRadioButton* rbZipFile = nullptr;
    QRadioButton* rbZipDir = nullptr;
    QPushButton* btReload = nullptr;
    QPushButton* btZipOpen = nullptr;
    QPushButton* bbExpand = nullptr;
    QPushButton* bbCollaps = nullptr;
    QPushButton* btSelAll = nullptr;
    QPushButton* btSelNone = nullptr;
    QLabel* lbCount = nullptr;
    QSplitter* VSplitter = nullptr;
    QTreeView* tvFiles = nullptr;
    QTreeView* lvFiles = nullptr;
    TZipTreeModel* ZipTreeModel = nullptr;
    TZipFileModel* ZipFileModel = nullptr;
    // end of zip page
};
