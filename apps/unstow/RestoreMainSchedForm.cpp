// The files-from-schedule mode of the main window and the previews of the folder modes:
// the newest version of each file of a scheduled backup's sets up to a day, and the lists of
// what a whole-directory or scheduled restore would write.

#include "apps/unstow/DetailInfoDlg.h"
#include "apps/unstow/RestoreMain.h"
#include "common/BuConsts.h"
#include "common/PathUtils.h"
#include "common/SvUtils.h"
#include "common/WaitLoop.h"
#include "common/WinUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StatWind.h"
#include "engine/ExtFileToolsZipReader.h"
#include "engine/XlFileUtils.h"
#include "platform/FileIo.h"
#include "platform/Translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>
#include <exception>

namespace {

// Gathers what a scheduled restore would take, runs it or lists it, and previews the folder and
// zip modes. RestoreScheduled checks the form, scans between BeginScan and EndScan, then either
// fills preview lines or asks and restores. The folder previews use the same pair of calls and
// collect into a TPreviewBuilder, by recursion over directories or by one pass over an archive's
// entries. Each finished preview is stored in LastPreview before ShowPreview, which reads it from
// there. Cancel travels through the status window's Stopped flag.
QString FoundText(int Count)
{
    return Tr("Found: ") + (Count == 1 ? Tr("1 file") : Tr("%1 files").arg(Count));
}

}  // namespace

// ---- Files from schedule ----

void TMainForm::BeginScan()
{
    // The scan lets events through so that Cancel works: nothing else of the window may
    // start meanwhile (the status window is a window of its own).
    FScanning = true;
    centralWidget()->setEnabled(false);
    StatusWindow().ShowStatus(std::nullopt, Tr("Scanning directories"), QString(), true, 50);
}

// May run twice for one BeginScan: a failed PreviewZipFolder calls it before its message and
// bbPreviewDirClick calls it again. It only sets states and counts nothing, so the second call
// changes nothing.
void TMainForm::EndScan()
{
    StatusWindow().hide();
    centralWidget()->setEnabled(true);
    FScanning = false;
}

// The events go first, so that a click on Cancel is already in Stopped when the flag is read.
bool TMainForm::ScanGoesOn()
{
    KeepLive();
    return !StatusWindow().Stopped;
}

// Preview and restore share the checks and the scan, so the preview rests on the same selection as
// the run. All checks that need no scan come before BeginScan and can return without unlocking
// anything.
void TMainForm::RestoreScheduled(bool Preview)
{
    Source = edFolder->currentText();
    if (IsInZipPath(Source)) {
        ErrorDialog(Tr("Zip archives are not supported to restore files from schedule!"));
        return;
    }
    if (!QFileInfo(Source).isDir()) {
        ErrorDialog(Tr("Directory \"%1\" not found!").arg(Source));
        return;
    }
    if (!Preview && !TargetOutsideSource(Source))
        return;
    TSchedRunOptions options;
    // Called before the assignments below, so that the values read from the form here are the ones
    // that stand.
    FillRunOptions(options);
    if (Preview)
        options.Target.clear();  // a preview writes nothing, so its scan passes nothing by
    options.Source = Source;
    options.SetMask = edDirFilter->text().trimmed();
    options.DriveMask = edDriveId->text().trimmed();
    options.Date = dtpRest->date();
    options.Filter = &FileFilter;
    options.GzUnpack = GzUnPackCB->isChecked();
    options.ZipUnpack = ZipUnpackCB->isChecked();
    try {
        // A bad mask throws here, while the window is still unlocked, so the handler only has to
        // show the message.
        CheckSchedMasks(options);
    } catch (const EFilterError& e) {
        ErrorDialog(e.Message());
        return;
    }
    TSchedSelection found(
        DayEndBound(options.Date), &FileFilter, options.GzUnpack, options.ZipUnpack);
    // The scan.
    btRestore->setEnabled(false);
    ErrorList.clear();
    BeginScan();
    laFile->setText(Tr("Searching for files"));
    // Minimum and maximum of 0 make Qt show a busy bar, since the number of files is unknown until
    // the scan ends. The percent range returns after it.
    ProgressBar->setRange(0, 0);
    btPause->setEnabled(false);
    const bool scanned = ScanSchedule(options, found, RunHooks());
    ProgressBar->setRange(0, 100);
    // The window is unlocked before the result is looked at, so a cancelled scan leaves it usable
    // too.
    EndScan();
    btRestore->setEnabled(true);
    laFile->clear();
    if (!scanned)
        return;
    const std::vector<TSchedCandidate>& candidates = found.Candidates();
    // The target question is asked only when something would be written: a preview skips it, and
    // an empty result goes straight on to the message below.
    if (!Preview && !candidates.empty() && !ConfirmTarget(true))
        return;
    if (candidates.empty()) {
        ErrorDialogAt(BottomLeftPoint(laUncompress), Tr("No matching files for Restore found!"));
        return;
    }
    if (Preview) {
        TPreviewBuilder lines;
        QString previous;
        bool first = true;
        for (const TSchedCandidate& candidate : candidates) {
            const TSchedSource kind =
                SchedFileSource(candidate, options.GzUnpack, options.ZipUnpack);
            // The key "a/b/c.txt" has its last slash at 3, giving folder "a/b" and name "c.txt".
            // Without a slash the index is -1: the folder is empty and mid(0) takes the whole key.
            const qsizetype slash = kind.Key.lastIndexOf(QLatin1Char('/'));
            const QString folder = slash < 0 ? QString() : kind.Key.left(slash);
            // A heading is added only when the folder changes, so files of one folder must follow
            // each other to stand under a single one. The flag gives the first file a heading even
            // if its folder is the empty one that previous starts with.
            if (first || folder != previous)
                lines.AddFolder(folder);
            first = false;
            previous = folder;
            lines.AddFile(kind.Key.mid(slash + 1), candidate.Info.FTimeStamp, kind.Size);
            // With unpacking off, a .gz file would be written compressed; the count feeds a note
            // under the preview.
            if (!options.GzUnpack && IsGzName(candidate.Info.Source))
                ++lines.AsIs;
        }
        for (const auto& [name, reason] : found.Refused())
            lines.AddRefused(name, reason);
        LastPreview = lines.Lines;
        ShowPreview(Source,
            PreviewNotesText(PreviewHint(lines.Files, lines.Size), lines.Refused, lines.AsIs), 0);
        return;
    }
    const int count = found.Count();
    // Declining here returns before the counters are reset and before the window changes to its
    // restoring state.
    if (!ConfirmDialogAt(BottomLeftPoint(laUncompress),
            Tr("Restore files") + QLatin1Char('\n')
                + Tr("%1 found - start restore?").arg(FileCountText(count))))
        return;
    SetRestoring(true);
    FRestored = FErrors = FKept = FNotRestored = FAsIs = 0;
    PrepareFiles();
    const TRestoreRunResult result = RestoreSchedRun(
        options, candidates, FFiles, RunHooks(), LogList, ErrorList, found.Refused());
    FRestored = result.Restored;
    FErrors = result.Errors;
    FKept = result.Kept;
    FNotRestored = result.NotRestored;
    FAsIs = result.AsIs;
    ShowRestoreCount(FRestored, result.Found);
    const QString sizes =
        QStringLiteral(" (%1 of %2)")
            .arg(FormatSettingByteSize(result.RestoredSize), FormatSettingByteSize(result.Size));
    QString summary = Tr("%1 of %2 files restored").arg(FRestored).arg(result.Found);
    if (FErrors > 0)
        summary +=
            QStringLiteral(" - ") + (FErrors == 1 ? Tr("1 error") : Tr("%1 errors").arg(FErrors));
    // The sizes follow the error count. With 3 of 4 files restored and one error the text begins
    // "3 of 4 files restored - 1 error" and then shows the sizes in brackets.
    const QString text = WithLines(WithKeptText(summary + sizes, FKept),
        {NotRestoredText(FNotRestored), CompressedAsIsText(FAsIs)});
    // The list can hold lines although no error was counted; the details then appear with the
    // information icon instead of the error icon.
    if (ErrorList.isEmpty())
        InfoDialogAt(BottomLeftPoint(laUncompress), text);
    else
        ShowDetailInfo(BottomLeftPoint(laUncompress), windowTitle(), text, ErrorList,
            FErrors > 0 || FNotRestored > 0 ? iiError : iiInfo);
    // The log ends as the other modes' logs do.
    if (FAsIs > 0)
        LogList.append(QStringLiteral("   => ") + CompressedAsIsText(FAsIs));
    LogList.append(RestoreSummaryLine(FRestored, result.Found, FErrors, FNotRestored));
    btPause->setEnabled(false);
}

// ---- Previews ----

void TMainForm::ShowPreview(const QString& Base, const QString& Hint, int Options)
{
    // A handler set in PreviewShown receives the preview in place of the dialog.
    if (PreviewShown) {
        PreviewShown(Base, Hint, Options, LastPreview);
        return;
    }
    ShowFilePreview(Tr("Files selected for restore"), Base, Hint, Options, LastPreview);
}

void TMainForm::bbPreviewDirClick()
{
    if (FRunning || FScanning || IsWaiting())
        return;
    QString folder, inner;
    bool inZip = false;
    if (!SourceFolderFound(folder, inner, inZip))
        return;
    TStatusWindow& status = StatusWindow();
    BeginScan();
    TPreviewBuilder lines;
    const TFolderRules rules = FolderRules();
    // Only the zip branch can report a failure; for a directory this stays true.
    bool read = true;
    if (inZip)
        read = PreviewZipFolder(folder, inner, lines);
    else
        PreviewFolder(folder, QString(), rules, lines);
    const bool cancelled = status.Stopped;
    EndScan();
    // A failed or cancelled scan may have filled only part of the lines. They are dropped, and
    // LastPreview keeps the preview before.
    if (!read || cancelled)
        return;
    QString hint = PreviewHint(lines.Files, lines.Size);
    // The date limit is named only for directories, as PreviewZipFolder does not select by date.
    if (BakMode == 2 && !inZip)
        hint += QStringLiteral(" (") + QChar(0x2264) + QLatin1Char(' ')
            + QLocale().toString(dtpBakDate->date(), QLocale::ShortFormat) + QLatin1Char(')');
    hint = PreviewNotesText(hint, lines.Refused, lines.AsIs);
    LastPreview = lines.Lines;
    ShowPreview(edFolder->currentText(), hint, cbEmptyDirs->isChecked() ? 0 : poNotEmpty);
}

// Base stays the same through the recursion while Sub grows with forward slashes: below Sub "a",
// the directory "b" is visited as "a/b". Sub is also the heading, so headings are relative to
// Base.
void TMainForm::PreviewFolder(
    const QString& Base, const QString& Sub, const TFolderRules& Rules, TPreviewBuilder& Lines)
{
    const QString folder = Sub.isEmpty() ? Base : JoinPath(Base, Sub);
    // Links and junctions are not entered: one pointing to a folder above would make the recursion
    // endless.
    if (IsReparsePoint(folder))
        return;
    TStatusWindow& status = StatusWindow();
    status.SetStatus(folder);
    status.SetInfo(FoundText(Lines.Files));
    TFolderSelection selection(Rules);
    QList<std::pair<QString, QString>> refused;
    // The files go to the callback, the subdirectories come back as the result. The callback
    // returns true whatever Stopped says; Cancel is looked at once the folder is done.
    const QList<TSearchRec> folders = ScanBackupFolder(
        folder,
        [&](const TSearchRec& Rec) {
            selection.Add(Rec.Name, Rec.TimeStamp, Rec.Size);
            KeepLive();
            return true;
        },
        [&](const QString& Name, const QString& Reason) {
            // Refused names go through the same selection, so a file the rules leave out anyway is
            // not reported.
            if (selection.Passes(Name))
                refused.append({Name, Reason});
        });
    Lines.AddFolder(Sub);
    const std::vector<TFolderFile> files =
        Rules.BakMode == 2 ? selection.NewestFirst() : selection.Files();
    for (const TFolderFile& file : files) {
        const QString path = JoinPath(folder, file.Info.Source);
        // The name and size after the restore can differ from the stored ones when a file is
        // unpacked, so both are worked out from the kind of source.
        const TRestoreSource kind = FolderFileSource(path, file);
        Lines.AddFile(
            kind.DestName, file.Info.FTimeStamp, RestoredSizeOf(path, kind, file.Info.FSize));
        if (!Rules.GzUnpack && IsGzName(file.Info.Source))
            ++Lines.AsIs;
    }
    for (const auto& [name, reason] : refused)
        Lines.AddRefused(name, reason);
    if (status.Stopped || !cbSubDirs->isChecked())
        return;
    for (const TSearchRec& sub : folders) {
        // Checked again for each subdirectory, since Cancel may have come during the recursive
        // call before.
        if (status.Stopped)
            return;
        PreviewFolder(
            Base, Sub.isEmpty() ? sub.Name : Sub + QLatin1Char('/') + sub.Name, Rules, Lines);
    }
}

// Lists the entries in the archive's own order from its directory, without extracting anything.
// False means that the scan has been ended and the error shown, so the caller just returns.
bool TMainForm::PreviewZipFolder(
    const QString& ZipName, const QString& Inner, TPreviewBuilder& Lines)
{
    std::unique_ptr<TZipRead> zip;
    try {
        zip = std::make_unique<TZipRead>(ZipName, QByteArray(), 0, 0x80000);
        zip->ReadDirectory(LiveWhileReading());
    } catch (const EZipError& e) {
        // The archive closes with the reader; the status window goes before the message.
        zip.reset();
        EndScan();
        ErrorDialog(e.Text());
        return false;
    } catch (const std::exception& e) {
        zip.reset();
        EndScan();
        ErrorDialog(QString::fromLocal8Bit(e.what()));
        return false;
    }
    // Unset is not the same as the empty root folder: a first file in the root still differs from
    // it and gets its heading.
    std::optional<QString> current;
    for (int i = 0; i < zip->Count(); ++i) {
        const TPkHeader entry = zip->Entry(i);
        if (entry.Name.isEmpty())
            continue;
        // Directory entries give headings for Inner itself and the folders below it, so empty ones
        // appear as well. The file filter is not applied to them.
        if (entry.IsDir) {
            if ((entry.Name == Inner || IsInZipFolder(entry.Name, Inner))
                && current != entry.Name) {
                Lines.AddFolder(entry.Name);
                current = entry.Name;
            }
            continue;
        }
        const qsizetype slash = entry.Name.lastIndexOf(QLatin1Char('/'));
        const QString name = entry.Name.mid(slash + 1);
        if (!FileFilter.MatchesFilter(name) || !IsInZipFolder(entry.Name, Inner))
            continue;
        const QString folder = slash < 0 ? QString() : entry.Name.left(slash);
        if (current != folder) {
            Lines.AddFolder(folder);
            current = folder;
        }
        Lines.AddFile(name, FileDateToDateTimeSafe(entry.TimeStamp), entry.USize);
        KeepLive();
    }
    return true;
}
