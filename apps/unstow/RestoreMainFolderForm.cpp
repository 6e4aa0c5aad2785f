// The whole-directory mode of the main window: a backup folder tree, or a folder inside a
// zip archive, restored with the filter and the security-copy rules; the sheets of the three
// modes of the directory page.

#include "apps/unstow/DetailInfoDlg.h"
#include "apps/unstow/RestoreMain.h"
#include "apps/unstow/SourceTree.h"
#include "common/AesLib.h"
#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/WaitLoop.h"
#include "common/WinUtils.h"
#include "dialogs/FilterDlg.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StatWind.h"
#include "engine/ExtFileToolsZipReader.h"
#include "engine/XlFileUtils.h"
#include "platform/FileIo.h"
#include "platform/FileNames.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

// ---- The sheets ----

QStackedWidget* TMainForm::BuildSourceSheets(QWidget* Parent)
{
    // Needs rbFiles, rbDirs and rbSched to exist, as their signals are connected at the end. The
    // order in which sheets are added does not matter, because ShowModeSheet picks them by widget
    // and not by index.
    auto* sheets = new QStackedWidget(Parent);
    tsFiles = new QWidget(sheets);
    auto* filesLayout = new QVBoxLayout(tsFiles);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    lvShellFiles = new QTreeView(tsFiles);
    ShellFiles = new TShellFileModel(lvShellFiles);
    lvShellFiles->setModel(ShellFiles);
    lvShellFiles->setRootIsDecorated(false);
    lvShellFiles->setItemsExpandable(false);
    lvShellFiles->setUniformRowHeights(true);
    lvShellFiles->setAllColumnsShowFocus(true);
    lvShellFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvShellFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvShellFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // AdjustShellColumns works out all four widths itself; a stretched last column would override
    // the width it sets for the type.
    lvShellFiles->header()->setStretchLastSection(false);
    // Must come before sorting is enabled: setSortingEnabled sorts at once by the column and order
    // of the indicator, which makes the list start by name, ascending.
    lvShellFiles->header()->setSortIndicator(0, Qt::AscendingOrder);
    lvShellFiles->setSortingEnabled(true);  // by a clicked column, as the folder browser's list
    filesLayout->addWidget(lvShellFiles);
    sheets->addWidget(tsFiles);

    tsDir = new QWidget(sheets);
    auto* dirLayout = new QVBoxLayout(tsDir);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(Tr("File filter"), tsDir));
    edDFileFilter = new QLineEdit(tsDir);
    // The filter is changed through the Settings button, so the field only displays it.
    edDFileFilter->setReadOnly(true);
    bbDFilter = new QPushButton(Tr("Settings"), tsDir);
    lbDRegular = new QLabel(Tr("As regular expression"), tsDir);
    filterRow->addWidget(edDFileFilter, 1);
    filterRow->addWidget(lbDRegular);
    filterRow->addWidget(bbDFilter);
    dirLayout->addLayout(filterRow);
    auto* dirChecks = new QHBoxLayout;
    cbSubDirs = new QCheckBox(Tr("Include subdirectories"), tsDir);
    cbEmptyDirs = new QCheckBox(Tr("Restore empty subdirectories"), tsDir);
    bbPreviewDir = new QPushButton(Tr("Preview"), tsDir);
    dirChecks->addWidget(cbSubDirs);
    dirChecks->addWidget(cbEmptyDirs);
    dirChecks->addStretch();
    dirChecks->addWidget(bbPreviewDir);
    dirLayout->addLayout(dirChecks);
    gbBakFiles = new QGroupBox(Tr("Security copies created on backup"), tsDir);
    auto* bakLayout = new QVBoxLayout(gbBakFiles);
    auto* bakModes = new QHBoxLayout;
    rbBakIgnore = new QRadioButton(Tr("Ignore"), gbBakFiles);
    rbBakExclude = new QRadioButton(Tr("Exclude"), gbBakFiles);
    rbBakUse = new QRadioButton(Tr("Include"), gbBakFiles);
    bakModes->addWidget(rbBakIgnore);
    bakModes->addWidget(rbBakExclude);
    bakModes->addWidget(rbBakUse);
    bakModes->addStretch();
    bakLayout->addLayout(bakModes);
    auto* bakRow = new QHBoxLayout;
    bakRow->addWidget(new QLabel(Tr("Filename suffix"), gbBakFiles));
    edtBakSuffix = new QLineEdit(gbBakFiles);
    bbResetSuffix = new QPushButton(QStringLiteral("#"), gbBakFiles);
    bbResetSuffix->setToolTip(Tr("Use default placeholder"));
    dtpBakDate = new QDateEdit(QDate::currentDate(), gbBakFiles);
    dtpBakDate->setCalendarPopup(true);
    dtpBakDate->setToolTip(Tr("Select date"));
    bbBakToday = new QPushButton(Tr("Today"), gbBakFiles);
    bbBakToday->setToolTip(Tr("Set to today"));
    bakRow->addWidget(edtBakSuffix, 1);
    bakRow->addWidget(bbResetSuffix);
    bakRow->addWidget(dtpBakDate);
    bakRow->addWidget(bbBakToday);
    bakLayout->addLayout(bakRow);
    bakLayout->addWidget(new QLabel(
        Tr("Restore the latest version of each file relative to a given date"), gbBakFiles));
    dirLayout->addWidget(gbBakFiles);
    dirLayout->addStretch();
    sheets->addWidget(tsDir);

    tsSched = new QWidget(sheets);
    auto* schedLayout = new QFormLayout(tsSched);
    edDirFilter = new QLineEdit(QStringLiteral("*.*"), tsSched);
    // The backslash breaks up a trigraph: two question marks followed by a closing parenthesis
    // could otherwise be read as a closing bracket. The text on screen still has both question
    // marks.
    edDirFilter->setPlaceholderText(Tr("(e.g. BD* or ?\?)"));
    schedLayout->addRow(Tr("Scan only matching subdirectories:"), edDirFilter);
    edDriveId = new QLineEdit(tsSched);
    edDriveId->setPlaceholderText(Tr("(e.g. DrvE)"));
    schedLayout->addRow(Tr("Only for this drive identifier:"), edDriveId);
    schedLayout->addRow(new QLabel(
        Tr("Restore the latest version of each file relative to a given date"), tsSched));
    auto* dateRow = new QHBoxLayout;
    dtpRest = new QDateEdit(QDate::currentDate(), tsSched);
    dtpRest->setCalendarPopup(true);
    bbToday = new QPushButton(Tr("Today"), tsSched);
    bbToday->setToolTip(Tr("Set to today"));
    dateRow->addWidget(dtpRest);
    dateRow->addWidget(bbToday);
    dateRow->addStretch();
    schedLayout->addRow(Tr("Date:"), dateRow);
    auto* schedFilter = new QHBoxLayout;
    edSFileFilter = new QLineEdit(tsSched);
    edSFileFilter->setReadOnly(true);
    bbSFilter = new QPushButton(Tr("Settings"), tsSched);
    bbPreviewSched = new QPushButton(Tr("Preview"), tsSched);
    lbSRegular = new QLabel(Tr("As regular expression"), tsSched);
    schedFilter->addWidget(edSFileFilter, 1);
    schedFilter->addWidget(lbSRegular);
    schedFilter->addWidget(bbSFilter);
    schedFilter->addWidget(bbPreviewSched);
    schedLayout->addRow(Tr("File filter"), schedFilter);
    sheets->addWidget(tsSched);

    // clicked is used rather than toggled because SetBakMode checks the button itself; with
    // toggled that would call SetBakMode again from within.
    connect(rbBakIgnore, &QRadioButton::clicked, this, [this] { SetBakMode(0); });
    connect(rbBakExclude, &QRadioButton::clicked, this, [this] { SetBakMode(1); });
    connect(rbBakUse, &QRadioButton::clicked, this, [this] { SetBakMode(2); });
    connect(bbResetSuffix, &QPushButton::clicked, this,
        [this] { edtBakSuffix->setText(DefaultBakSuffix); });
    connect(bbBakToday, &QPushButton::clicked, this,
        [this] { dtpBakDate->setDate(QDate::currentDate()); });
    connect(
        bbToday, &QPushButton::clicked, this, [this] { dtpRest->setDate(QDate::currentDate()); });
    connect(bbDFilter, &QPushButton::clicked, this, [this] { btFilterClick(); });
    connect(bbSFilter, &QPushButton::clicked, this, [this] { btFilterClick(); });
    connect(bbPreviewDir, &QPushButton::clicked, this, [this] { bbPreviewDirClick(); });
    // The preview walks through the sets like a real run, so it must not start while a run, a scan
    // or a wait is going on; the button can still be clicked then, as events are handled
    // meanwhile.
    connect(bbPreviewSched, &QPushButton::clicked, this, [this] {
        if (!FRunning && !FScanning && !IsWaiting())
            RestoreScheduled(true);
    });
    // toggled also fires when code checks a button, so the sheet follows the mode in every case. A
    // switch sends it twice, once for the button going off, and only the one going on is acted
    // upon.
    for (QRadioButton* mode : {rbFiles, rbDirs, rbSched})
        connect(mode, &QRadioButton::toggled, this, [this](bool On) {
            if (On)
                ShowModeSheet();
        });
    return sheets;
}

// Changes the sheet only; the tree and the list are left to ShowFolder, which the click methods
// call afterwards.
void TMainForm::ShowModeSheet()
{
    pcSource->setCurrentWidget(rbFiles->isChecked() ? tsFiles
            : rbDirs->isChecked()                   ? tsDir
                                                    : tsSched);
}

void TMainForm::SetBakMode(int Mode)
{
    // Values out of range are pulled to the nearest mode: 7 becomes 2 and -1 becomes 0. The suffix
    // counts for both excluding and including copies, the date only for including them, and the
    // fields are enabled to match.
    BakMode = std::clamp(Mode, 0, 2);
    (BakMode == 0 ? rbBakIgnore : BakMode == 1 ? rbBakExclude : rbBakUse)->setChecked(true);
    edtBakSuffix->setEnabled(BakMode > 0);
    dtpBakDate->setEnabled(BakMode == 2);
    bbBakToday->setEnabled(BakMode == 2);
}

TFolderRules TMainForm::FolderRules() const
{
    TFolderRules rules;
    rules.GzUnpack = GzUnPackCB->isChecked();
    rules.ZipUnpack = ZipUnpackCB->isChecked();
    rules.BakMode = BakMode;
    rules.Pattern = edtBakSuffix->text();
    rules.Bound = DayEndBound(dtpBakDate->date());
    // A pointer to the form's own filter, not a copy: the rules must not outlive the form, and a
    // change of FileFilter shows through in them.
    rules.Filter = &FileFilter;
    return rules;
}

// ---- Shared steps of the folder modes ----

void TMainForm::KeepLive()
{
    // At most one round of events per 50 ms: a call 30 ms after the last round returns at once,
    // one after 60 ms goes through. An invalid timer means no round yet, so the first call passes.
    if (FLive.isValid() && FLive.elapsed() < 50)
        return;
    // Restarted before the events are handled, so that a call made from one of their handlers
    // within the 50 ms returns instead of nesting another round.
    FLive.start();
    QCoreApplication::processEvents();
}

std::function<void(qint64, const QString&)> TMainForm::LiveWhileReading()
{
    return [this](qint64 Index, const QString&) {
        // Looks at the clock only for entries 0, 1024, 2048 and so on, which keeps the cost per
        // entry small; KeepLive then applies its own time limit.
        if (Index % 1024 == 0)
            KeepLive();
    };
}

// True means that the target exists and the user agreed to go on. Target must be set beforehand. A
// folder created here is new, so the question about existing contents is not asked for it.
bool TMainForm::ConfirmTarget(bool AskWhenNotEmpty)
{
    if (!QFileInfo(Target).isDir()) {
        if (!ConfirmDialogAt(
                BottomLeftPoint(laUncompress), Tr("Destination directory not found - create?")))
            return false;
        // The result is an error code, with 0 for success, so the branch is entered on failure
        // only.
        if (const int e = XlMakeDirectories(Target)) {
            ErrorDialog(
                Tr("The folder \"%1\" cannot be created: %2").arg(Target, SystemErrorText(e)));
            return false;
        }
        return true;
    }
    // The order of the tests matters: the folder is looked into only if the caller wants the
    // question, and the user is asked only if something is in it.
    if (AskWhenNotEmpty && !IsDirEmpty(Target)
        && !ConfirmDialogAt(BottomLeftPoint(laUncompress),
            Tr("Destination directory not empty - start restore anyway?")))
        return false;
    return true;
}

QString TMainForm::LastFailureText(int Code) const
{
    // Works on a copy, so FFiles keeps its record; only the code is replaced, the other details
    // come from the last failure.
    TFailure failure = FFiles.LastFailure;
    failure.Code = Code;
    return FailureText(failure);
}

void TMainForm::FileFailed(const QString& Source, int Code, const QString& Text)
{
    // The text has to be built before LastFailure is cleared, as LastFailureText reads it.
    // Clearing it keeps the details of this file out of the message for the next one.
    const QString text = Text.isEmpty() ? LastFailureText(Code) : Text;
    FFiles.LastFailure = {};
    ListFailure(LogList, ErrorList, false, Source, text);
    ++FErrors;
}

void TMainForm::FileNotRestored(const QString& Source, const QString& Reason)
{
    ListNotRestored(LogList, ErrorList, Source, Reason);
    // Counted apart from FErrors, so a file left out for a reason does not add to the errors.
    ++FNotRestored;
}

// ---- Whole directory ----

bool TMainForm::SourceFolderFound(QString& Folder, QString& Inner, bool& InZip)
{
    // Folder and Inner are results. For a path inside an archive the split leaves the archive's
    // own path in Folder and the rest in Inner, so the check below asks for a file there and for a
    // directory otherwise. Whether Inner exists in the archive is not checked here.
    Folder = edFolder->currentText();
    InZip = SplitZipPath(Folder, Inner);
    if (InZip ? QFileInfo(Folder).isFile() : QFileInfo(Folder).isDir())
        return true;
    ErrorDialog(InZip ? Tr("File\n\"%1\"\nnot found!").arg(Folder)
                      : Tr("Directory \"%1\" not found!").arg(Folder));
    return false;
}

bool TMainForm::TargetOutsideSource(const QString& Folder)
{
    if (TargetInsideSource(Folder, Target)) {
        ErrorDialogAt(BottomLeftPoint(laUncompress), TargetInsideSourceText(Folder, Target));
        return false;
    }
    return true;
}

// Sets the options that do not depend on the source. Target is read as it stands, so it has to be
// up to date before the call.
void TMainForm::FillRunOptions(TRestoreRunOptions& Options) const
{
    Options.Target = Target;
    Options.Overwrite = OverwriteRule();
    Options.OverwriteProtected = cbProtected->isChecked();
}

TRestoreRunHooks TMainForm::RunHooks()
{
    // The hooks capture this form and act on its controls, so they are valid only as long as the
    // form exists.
    TRestoreRunHooks hooks;
    hooks.Continue = [this] { return WaitWhilePaused(); };
    // Stopping works through this flag: whatever clears Restoring makes the next query answer
    // true. SetRestoring(true) must therefore come before a run that uses these hooks.
    hooks.Stopped = [this] { return !Restoring; };
    const TFileHooks file = FileHooks();
    hooks.AskPassword = file.AskPassword;
    hooks.Progress = file.Progress;
    hooks.Paused = file.Paused;
    hooks.Status = [this](const QString& Text) { laFile->setText(Text); };
    hooks.ShowFile = [this](const QString& Name) {
        if (DisplayDue())
            laFile->setText(AbbreviatePath(platform::shownName(Name), 80));
    };
    // The count is stored on every call, but the label is redrawn only when DisplayDue allows it,
    // so many small files do not slow the run with repaints.
    hooks.ShowCount = [this](int Restored, int Total) {
        FRestored = Restored;
        if (DisplayDue())
            ShowRestoreCount(Restored, Total);
    };
    hooks.ShowProgress = [this](int Percent) { ProgressBar->setValue(Percent); };
    hooks.Live = [this] { KeepLive(); };
    hooks.ScanStatus = [](const QString& Text) { StatusWindow().SetStatus(Text); };
    hooks.ScanInfo = [](const QString& Text) { StatusWindow().SetInfo(Text); };
    // Cancelled is the opposite of ScanGoesOn, hence the negation.
    hooks.ScanCancelled = [this] { return !ScanGoesOn(); };
    return hooks;
}

// The checks come first and any of them can end the method before state is changed. ConfirmTarget
// is last because it may create the target folder, which should not happen for a source that is
// then refused.
void TMainForm::RestoreFolder()
{
    QString folder, inner;
    bool inZip = false;
    if (!SourceFolderFound(folder, inner, inZip))
        return;
    // Skipped for archives: the source is then a single file, and no target folder can lie inside
    // it.
    if (!inZip && !TargetOutsideSource(folder))
        return;
    if (!ConfirmTarget(true))
        return;
    SetRestoring(true);
    // Reset before the run, because ShowCount updates FRestored while it goes on and the summary
    // reads these members afterwards.
    FFound = FRestored = FErrors = FKept = FNotRestored = FAsIs = 0;
    ErrorList.clear();
    TFolderRunOptions options;
    FillRunOptions(options);
    // For an archive this is the path of the zip file, with the folder to restore in Inner;
    // otherwise it is the source directory itself.
    options.Folder = folder;
    options.Inner = inner;
    options.InZip = inZip;
    options.Rules = FolderRules();
    options.SubDirs = cbSubDirs->isChecked();
    options.EmptyDirs = cbEmptyDirs->isChecked();
    PrepareFiles();
    const TRestoreRunResult result =
        RestoreFolderRun(options, FFiles, RZip, RunHooks(), LogList, ErrorList);
    // The result replaces the counts shown during the run, so it must be copied before
    // ShowRunSummary.
    FFound = result.Found;
    FRestored = result.Restored;
    FErrors = result.Errors;
    FKept = result.Kept;
    FNotRestored = result.NotRestored;
    FAsIs = result.AsIs;
    ShowRunSummary();
}
