// The whole-directory mode of the main window: a backup folder tree, or a folder inside a
// zip archive, restored with the filter and the security-copy rules; the sheets of the three
// modes of the directory page.

#include "apps/unstow/RestoreMain.h"

#include "apps/unstow/DetailInfoDlg.h"
#include "apps/unstow/SourceTree.h"
#include "common/AesLib.h"
#include "common/PathUtils.h"
#include "common/WaitLoop.h"
#include "common/WinUtils.h"
#include "dialogs/FilterDlg.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "engine/ExtFileToolsZipReader.h"
#include "engine/XlFileUtils.h"
#include "platform/FileIo.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QTreeView>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

QString ShownRelative(const QString& Path, const QString& Target)
{
    if (Path == Target)
        return {};
    const QString base = Target.endsWith(QLatin1Char('/')) ? Target : Target + QLatin1Char('/');
    return Path.startsWith(base) ? Path.mid(base.size()) : Path;
}

}  // namespace

// ---- Rules on created folders ----

bool ForceDirectoriesNoted(const QString& Folder, QStringList& Created)
{
    QString path = Folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QStringList missing;
    while (!path.isEmpty() && !QFileInfo(path).exists()) {
        missing.prepend(path);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        path.truncate(slash);
    }
    for (const QString& level : missing) {
        if (!QDir().mkdir(level))
            return QFileInfo(Folder).isDir();
        Created.append(level);
    }
    return QFileInfo(Folder).isDir();
}

int DeleteEmptyDirs(
    const QString& Base, const QStringList& Created, const std::function<bool()>& Stopped)
{
    QString base = Base;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString prefix = base == QLatin1String("/") ? base : base + QLatin1Char('/');
    QStringList folders;
    for (const QString& folder : Created)
        if (folder.startsWith(prefix) && folder.size() > prefix.size())
            folders.append(folder);
    // Deepest first, so that a folder emptied by its children's removal goes too.
    std::sort(folders.begin(), folders.end(),
        [](const QString& A, const QString& B) { return A.size() > B.size(); });
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    int removed = 0;
    for (const QString& folder : folders) {
        if (Stopped && Stopped())
            break;
        if (IsReparsePoint(folder) || !IsDirEmpty(folder))
            continue;
        XlChangeFileAttr(folder, FILE_ATTRIBUTE_READONLY, true, false);
        if (XlRemoveDirectory(folder) == 0)
            ++removed;
    }
    return removed;
}

// ---- Listing a backup folder ----

QList<TSearchRec> ScanBackupFolder(
    const QString& Folder, const std::function<bool(const TSearchRec&)>& File)
{
    QList<TSearchRec> folders;
    TSearchRec rec;
    for (int code = FindFirst(JoinPath(Folder, QStringLiteral("*")), faAnyFile, rec); code == 0;
         code = FindNext(rec)) {
        if (rec.Attr & FILE_ATTRIBUTE_DIRECTORY) {
            folders.append(rec);
            continue;
        }
        // A link to a folder is no file to restore, and no folder to enter.
        if ((rec.Attr & FILE_ATTRIBUTE_REPARSE_POINT) && QFileInfo(JoinPath(Folder, rec.Name)).isDir())
            continue;
        if (!File(rec))
            break;
    }
    FindClose(rec);
    return folders;
}

// ---- The sheets ----

QStackedWidget* TMainForm::BuildSourceSheets(QWidget* Parent)
{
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
    lvShellFiles->header()->setStretchLastSection(false);
    lvShellFiles->header()->setSortIndicator(0, Qt::AscendingOrder);
    lvShellFiles->setSortingEnabled(true);  // by a clicked column, as the folder browser's list
    filesLayout->addWidget(lvShellFiles);
    sheets->addWidget(tsFiles);

    tsDir = new QWidget(sheets);
    auto* dirLayout = new QVBoxLayout(tsDir);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(Tr("File filter"), tsDir));
    edDFileFilter = new QLineEdit(tsDir);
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
    bakLayout->addWidget(
        new QLabel(Tr("Restore the latest version of each file relative to a given date"), gbBakFiles));
    dirLayout->addWidget(gbBakFiles);
    dirLayout->addStretch();
    sheets->addWidget(tsDir);

    tsSched = new QWidget(sheets);
    auto* schedLayout = new QFormLayout(tsSched);
    edDirFilter = new QLineEdit(QStringLiteral("*.*"), tsSched);
    edDirFilter->setPlaceholderText(Tr("(e.g. BD* or ?\?)"));
    schedLayout->addRow(Tr("Scan only matching subdirectories:"), edDirFilter);
    edDriveId = new QLineEdit(tsSched);
    edDriveId->setPlaceholderText(Tr("(e.g. DrvE)"));
    schedLayout->addRow(Tr("Only for this drive identifier:"), edDriveId);
    schedLayout->addRow(
        new QLabel(Tr("Restore the latest version of each file relative to a given date"), tsSched));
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

    connect(rbBakIgnore, &QRadioButton::clicked, this, [this] { SetBakMode(0); });
    connect(rbBakExclude, &QRadioButton::clicked, this, [this] { SetBakMode(1); });
    connect(rbBakUse, &QRadioButton::clicked, this, [this] { SetBakMode(2); });
    connect(bbResetSuffix, &QPushButton::clicked, this,
        [this] { edtBakSuffix->setText(DefaultBakSuffix); });
    connect(bbBakToday, &QPushButton::clicked, this,
        [this] { dtpBakDate->setDate(QDate::currentDate()); });
    connect(bbToday, &QPushButton::clicked, this, [this] { dtpRest->setDate(QDate::currentDate()); });
    connect(bbDFilter, &QPushButton::clicked, this, [this] { btFilterClick(); });
    connect(bbSFilter, &QPushButton::clicked, this, [this] { btFilterClick(); });
    connect(bbPreviewDir, &QPushButton::clicked, this, [this] { bbPreviewDirClick(); });
    connect(bbPreviewSched, &QPushButton::clicked, this, [this] {
        if (!FRunning && !FScanning && !IsWaiting())
            RestoreScheduled(true);
    });
    for (QRadioButton* mode : {rbFiles, rbDirs, rbSched})
        connect(mode, &QRadioButton::toggled, this, [this](bool On) {
            if (On)
                ShowModeSheet();
        });
    return sheets;
}

void TMainForm::ShowModeSheet()
{
    pcSource->setCurrentWidget(rbFiles->isChecked() ? tsFiles : rbDirs->isChecked() ? tsDir : tsSched);
}

void TMainForm::SetBakMode(int Mode)
{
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
    rules.Filter = &FileFilter;
    return rules;
}

// ---- Shared steps of the folder modes ----

void TMainForm::KeepLive()
{
    if (FLive.isValid() && FLive.elapsed() < 50)
        return;
    FLive.start();
    QCoreApplication::processEvents();
}

std::function<void(qint64, const QString&)> TMainForm::LiveWhileReading()
{
    return [this](qint64 Index, const QString&) {
        if (Index % 1024 == 0)
            KeepLive();
    };
}

bool TMainForm::ConfirmTarget(bool AskWhenNotEmpty)
{
    if (!QFileInfo(Target).isDir()) {
        if (!ConfirmDialogAt(BottomLeftPoint(laUncompress),
                Tr("Destination directory not found - create?")))
            return false;
        if (!XlForceDirectories(Target)) {
            ErrorDialog(Tr("Directory \"%1\" not found!").arg(Target));
            return false;
        }
        return true;
    }
    if (AskWhenNotEmpty && !IsDirEmpty(Target)
        && !ConfirmDialogAt(BottomLeftPoint(laUncompress),
            Tr("Destination directory not empty - start restore anyway?")))
        return false;
    return true;
}

QString TMainForm::FailureText(int Code) const
{
    const QString text = CopyErrorText(Code);
    return FLastCause.isEmpty() ? text : text + QStringLiteral(": ") + FLastCause;
}

void TMainForm::FileFailed(const QString& Source, int Code, const QString& Text)
{
    const QString text = Text.isEmpty() ? FailureText(Code) : Text;
    FLastCause.clear();
    LogList.append(QStringLiteral("  *** ") + text);
    ++FErrors;
    ErrorList.append(Tr("Error restoring file: ") + Source);
    ErrorList.append(QStringLiteral("   ") + text);
}

// ---- Whole directory ----

bool TMainForm::SourceFolderFound(QString& Folder, QString& Inner, bool& InZip)
{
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
    FTargetId = {0, 0};
    if (TargetInsideSource(Folder, Target)) {
        ErrorDialogAt(BottomLeftPoint(laUncompress), TargetInsideSourceText(Folder, Target));
        return false;
    }
    return true;
}

bool TMainForm::IsRunTarget(const QString& Folder) const
{
    platform::FileStatus status;
    return FTargetId.second != 0 && platform::statFile(Folder, true, status) == 0
        && status.device == FTargetId.first && status.inode == FTargetId.second;
}

void TMainForm::RestoreFolder()
{
    QString folder, inner;
    bool inZip = false;
    if (!SourceFolderFound(folder, inner, inZip))
        return;
    if (!inZip && !TargetOutsideSource(folder))
        return;
    if (!ConfirmTarget(true))
        return;
    if (platform::FileStatus target; platform::statFile(Target, true, target) == 0)
        FTargetId = {target.device, target.inode};
    SetRestoring(true);
    FFound = FRestored = FErrors = FKept = 0;
    ErrorList.clear();
    FCreatedDirs.clear();
    FFolderTimes.clear();
    if (inZip)
        RestoreZipFolder(folder, inner, Target);
    else
        RestoreDirectory(folder, Target, QString());
    if (!cbEmptyDirs->isChecked()) {
        laFile->setText(Tr("Delete empty directories"));
        DeleteEmptyDirs(Target, FCreatedDirs);
    }
    ApplyFolderTimes();
    FCreatedDirs.clear();
    ShowRunSummary();
}

void TMainForm::ApplyFolderTimes()
{
    // After the files inside are in place and empty folders are gone, so that neither
    // leaves a folder with the time of the restore.
    for (const TFolderTime& folder : FFolderTimes) {
        if (!QFileInfo(folder.Path).isDir() || IsReparsePoint(folder.Path))
            continue;
        const int result = SetFileTimeAndAttr(folder.Path, folder.Rec);
        if (result == 0)
            continue;
        const QString text = CopyErrorText(result > 0 ? ceTimestampWarning : ceAttrWarning);
        LogList.append(QStringLiteral("  *** ") + text);
        ++FErrors;
        ErrorList.append(Tr("Error restoring directory: ") + folder.Shown);
        ErrorList.append(QStringLiteral("   ") + text);
    }
    FFolderTimes.clear();
}

bool TMainForm::RestoreDirectory(
    const QString& SrcBase, const QString& DestBase, const QString& SubDir)
{
    const QString source = SubDir.isEmpty() ? SrcBase : JoinPath(SrcBase, SubDir);
    const QString dest = SubDir.isEmpty() ? DestBase : JoinPath(DestBase, SubDir);
    // The target met in the source (another name of it) would be copied into itself.
    if (IsReparsePoint(source) || IsRunTarget(source))
        return true;
    if (!QFileInfo(dest).isDir())
        ForceDirectoriesNoted(dest, FCreatedDirs);
    const TFolderRules rules = FolderRules();
    TFolderSelection selection(rules);
    const QList<TSearchRec> folders = ScanBackupFolder(source, [&](const TSearchRec& Rec) {
        if (!Restoring || !WaitWhilePaused())
            return false;
        if (selection.Add(Rec.Name, Rec.TimeStamp, Rec.Size))
            ++FFound;
        KeepLive();
        return true;
    });
    bool cancelled = false;
    for (const TFolderFile& file : selection.Files()) {
        if (!Restoring || !WaitWhilePaused())
            break;
        const int result = RestoreCandidate(source, dest, file, cancelled);
        if (cancelled)
            break;
        if (result == RestoreLeftAlone) {
            LogList.append(QStringLiteral("   => ") + Tr("An existing file was not overwritten"));
            ++FKept;
        } else if (result == RestoreWriteProtected) {
            FileFailed(JoinPath(source, file.Info.Source), 0, WriteProtectedText());
        } else if (result > 0) {
            FileFailed(JoinPath(source, file.Info.Source), result);
        } else if (result == 0) {
            ++FRestored;
            if (DisplayDue())
                ShowRestoreCount(FRestored, 0);
        }
    }
    if (cancelled || !Restoring || !cbSubDirs->isChecked())
        return !cancelled;
    for (const TSearchRec& folder : folders) {
        if (!Restoring)
            break;
        const QString sub = SubDir.isEmpty() ? folder.Name : SubDir + QLatin1Char('/') + folder.Name;
        RestoreDirectory(SrcBase, DestBase, sub);
        FFolderTimes.push_back({JoinPath(DestBase, sub), sub, folder});
    }
    return true;
}

int TMainForm::RestoreCandidate(
    const QString& Folder, const QString& DestFolder, const TFolderFile& File, bool& Cancelled)
{
    const QString path = JoinPath(Folder, File.Info.Source);
    LogList.append(Tr("Restore: ") + ShownRelative(path, Target) + Tr(" to ") + Target);
    const TRestoreSource kind = FolderFileSource(path, File);
    const QString dest = JoinPath(DestFolder, kind.DestName);
    // Opened once, as in RestoreOneFile: its status serves the check, the worker restores from it.
    constexpr qint64 SmallSourceSize = 0x20000;
    TOpenedSource opened;
    const bool isOpen = OpenRestoreSource(path, SmallSourceSize, opened) == 0;
    const qint64 time = isOpen ? qint64(opened.Status.writeTime.tv_sec)
                               : FileTimeToUnixTime(GetFileWriteTime(path));
    if (const int check = CheckOverwrite(dest, time))
        return check;
    if (DisplayDue())
        laFile->setText(AbbreviatePath(dest, 80));
    QString written;
    const int result = RestoreFileAs(
        path, kind, File.Info.FSize, dest, true, written, isOpen ? &opened : nullptr);
    if (result == RestoreCancelled)
        Cancelled = true;
    return result;
}

// ---- A folder inside a zip archive ----

void TMainForm::RestoreZipFolder(const QString& ZipName, const QString& Inner, const QString& DestBase)
{
    LogList.append(Tr("Restore files from zip archive") + QStringLiteral(": ") + ZipName);
    try {
        RZip = std::make_unique<TZipRead>(ZipName, QByteArray(), 0, 0x80000);
        RZip->ReadDirectory(LiveWhileReading());
    } catch (const EZipError& e) {
        // A damaged archive ends the mode as any failed file would: counted and listed.
        RZip.reset();
        FileFailed(ZipName, e.ZipError, e.Message());
        return;
    } catch (const std::exception& e) {
        RZip.reset();
        FileFailed(ZipName, ceActZip | ceOpenFailed, QString::fromLocal8Bit(e.what()));
        return;
    }
    const int count = RZip->Count();
    for (int i = 0; i < count && Restoring; ++i) {
        if (!WaitWhilePaused() || !RZip)
            break;
        const TPkHeader& entry = *RZip->Directory().at(size_t(i));
        if (entry.IsDir)
            continue;
        const QString fileName = entry.Name.mid(entry.Name.lastIndexOf(QLatin1Char('/')) + 1);
        if (!FileFilter.MatchesFilter(fileName) || !IsInZipFolder(entry.Name, Inner))
            continue;
        ++FFound;
        const QString shown = entry.Name.isEmpty() ? QString::fromUtf8(entry.FName) : entry.Name;
        if (DisplayDue())
            laFile->setText(AbbreviatePath(shown, 80));
        LogList.append(QStringLiteral("  ->  ") + Tr("Restore: ") + shown + Tr(" to ") + Target);
        QString dest;
        if (!ZipEntryDestination(DestBase, entry.Name, dest)) {
            FileFailed(ZipName + QLatin1Char(':') + shown, ZipEntryRefused);
            continue;
        }
        ForceDirectoriesNoted(QFileInfo(dest).absolutePath(), FCreatedDirs);
        const int result = ExtractZipEntry(i, entry.Name, false, dest, true);
        if (result == RestoreCancelled)
            break;
        if (result == RestoreLeftAlone) {
            LogList.append(QStringLiteral("   => ") + Tr("An existing file was not overwritten"));
            ++FKept;
        } else if (result == RestoreWriteProtected) {
            FileFailed(ZipName + QLatin1Char(':') + entry.Name, 0, WriteProtectedText());
        } else if (result > 0) {
            FileFailed(ZipName + QLatin1Char(':') + entry.Name, result);
        } else if (result == 0) {
            ++FRestored;
            if (DisplayDue())
                ShowRestoreCount(FRestored, 0);
        }
    }
    // Folder entries last, so that the files restored into them leave their times alone.
    for (int i = 0; i < count && Restoring && RZip; ++i) {
        const TPkHeader& entry = *RZip->Directory().at(size_t(i));
        if (!entry.IsDir || entry.Name.isEmpty()
            || !(entry.Name == Inner || IsInZipFolder(entry.Name, Inner)))
            continue;
        QString dest;
        int code = 0;
        if (!ZipEntryDestination(DestBase, entry.Name, dest))
            code = ZipEntryRefused;
        else if (!QFileInfo(dest).isDir() && !ForceDirectoriesNoted(dest, FCreatedDirs))
            code = ceActZip | ceError | 23;
        if (code == 0) {
            TSearchRec rec;
            rec.TimeStamp = FileDateToDateTimeSafe(entry.TimeStamp);
            rec.Attr = entry.Attr | FILE_ATTRIBUTE_DIRECTORY;
            FFolderTimes.push_back({dest, ZipName + QLatin1Char(':') + entry.Name, rec});
            continue;
        }
        const QString text = CopyErrorText(code);
        LogList.append(QStringLiteral("  *** ") + text);
        ++FErrors;
        ErrorList.append(Tr("Error restoring directory: ") + ZipName + QLatin1Char(':') + entry.Name);
        ErrorList.append(QStringLiteral("   ") + text);
    }
    RZip.reset();
}
