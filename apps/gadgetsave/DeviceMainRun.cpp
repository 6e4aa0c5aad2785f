// Gadgetsave's backup run, its log, task loading and the unattended start.

#include "apps/gadgetsave/DeviceMain.h"

#include "common/BuConsts.h"
#include "common/HListBox.h"
#include "common/ExtSysUtils.h"
#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "common/PortableDeviceUtils.h"
#include "common/SvException.h"
#include "common/SvUtils.h"
#include "common/WaitLoop.h"
#include "common/WinUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "engine/ExtFileToolsWriterThreads.h"
#include "engine/FileErrors.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

QString NowText()
{
    return QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
}

// A writer that can also do its whole job on the calling thread.
class TDeviceWriter : public TWinCopyThread {
public:
    using TWinCopyThread::TWinCopyThread;
    void RunHere() { run(); }
};

}  // namespace

// ---- Loading a task ----

bool TMainForm::LoadTaskFile(const QString& FileName)
{
    TGadgetTask task;
    QString error;
    QStringList problems;
    if (!ReadTaskFile(FileName, OptionsFromControls(), task, error, &problems)) {
        AddLog(2, QStringLiteral("*** ") + error.simplified());
        if (!ForceTask)
            ErrorDialog(error);
        return false;
    }
    for (const QString& problem : problems)
        AddLog(4, Tr("Unreadable value, time slot \"All\" used: ") + problem);
    const QString name = task.DeviceName;
    for (;;) {
        ClearDeviceViews();
        try {
            Device = DevManager ? DevManager->GetDeviceByName(name) : nullptr;
        } catch (const ESvException& e) {
            AddLog(2, e.Message());
            Device = nullptr;
        }
        if (Device) {
            ShowDeviceData();
            AddLog(2, Tr("Selected: ") + gbDevice->title());
            ShowFolderTree(true);
            if (Device->Content()->ObjectCount() > 1)
                break;
        }
        const QString question = Tr("Portable device \"%1\" is not ready!\nPlease connect it to the "
                                    "computer and activate the device!\nContinue?")
                                     .arg(name);
        if (ForceTask) {
            // Nobody is there to connect it: the run ends here, and says why.
            AddLog(2, QStringLiteral("*** ") + Tr("Portable device \"%1\" is not ready!").arg(name));
            ClearDeviceViews();
            return false;
        }
        if (ConfirmYesNoDialogAt(TopLeftPoint(bbOpen), question, mbYes) != mrYes) {
            ClearDeviceViews();
            return false;
        }
        ReloadDeviceList();
    }
    for (int i = 0; i < lbDevices->count(); ++i) {
        if (lbDevices->item(i)->text().compare(gbDevice->title(), Qt::CaseInsensitive) == 0)
            lbDevices->setCurrentRow(i);
    }
    OptionsToControls(task.Options);
    edDestDir->setEditText(task.Options.Destination);
    const TPortableDeviceContent& content = *Device->Content();
    for (const QString& dir : task.Dirs) {
        const int index = content.GetObjectIndexByPath(dir);
        if (index < 0 || !SelectNodeByIndex(index))
            AddLog(2, QStringLiteral("*** ") + Tr("Directory not found on the device: ") + dir);
    }
    TaskName = FileName;
    bbShortcut->setEnabled(true);
    bbSave->setEnabled(false);
    EditStatus = esSaved;
    return true;
}

// ---- The backup run ----

void TMainForm::SetRunning(bool On)
{
    FRunning = On;
    FEventsClock.invalidate();
    if (!On && isVisible())
        FlushLog();
    // What would free the device the writer reads from, or start a second run, waits.
    for (QWidget* w : {static_cast<QWidget*>(bbRefresh), static_cast<QWidget*>(lbDevices),
                       static_cast<QWidget*>(bbStart), static_cast<QWidget*>(bbOpen),
                       static_cast<QWidget*>(bbReset)})
        w->setEnabled(!On);
}

void TMainForm::bbStartClick()
{
    if (FRunning || IsWaiting())
        return;
    ClearLog();
    FErrors = 0;
    BackupSelected();
}

void TMainForm::BackupSelected()
{
    ReadTimeSlot();
    const QList<QTreeWidgetItem*> selected = tvObjects->selectedItems();
    if (!Device || selected.isEmpty()) {
        AddLog(0, Tr("No directory selected"));
        return;
    }
    SetRunning(true);
    FStop = false;
    FNewFileMode = platform::defaultFileMode();
    const TPortableDeviceContent& content = *Device->Content();
    const QString destination = edDestDir->currentText().trimmed();
    const QString deviceName = gbDevice->title();
    for (QTreeWidgetItem* item : selected) {
        if (FStop)
            break;
        const TPortableDeviceObject* folder = content.GetObject(item->data(0, Qt::UserRole).toInt());
        if (!folder)
            continue;
        FileCount = 0;
        const QString dest = DeviceFolderDestination(
            ExpandDevicePlaceholders(destination, deviceName, QDate::currentDate()), folder->Path());
        AddLog(2, Tr("Destination directory") + QStringLiteral(": ") + dest);
        if (!HasFullPath(dest)) {
            // A relative destination would land wherever the program was started.
            AddLog(0, QStringLiteral("  *** ") + Tr("The destination is no absolute path"));
            ++FErrors;
            continue;
        }
        BackupFolder(*folder, dest);
        AddLog(2, CopiedCountText(FileCount));
    }
    SetRunning(false);
    if (FCloseAfterRun) {
        FCloseAfterRun = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void TMainForm::BackupFolder(const TPortableDeviceObject& Folder, const QString& Target)
{
    if (FStop)
        return;
    QDir().mkpath(Target);
    const QDate today = QDate::currentDate();
    const TPortableDeviceContent& content = *Device->Content();
    QSet<QString> names;
    auto uniqueName = [&](const TPortableDeviceObject& Object) {
        bool changed = false;
        const QString name = CleanDeviceElement(Object.DisplayName(), &changed);
        if (changed)
            AddLog(4, Tr("Name \"%1\" stored as \"%2\"").arg(Object.DisplayName(), name));
        if (names.contains(name))
            AddLog(4, QStringLiteral("*** ") + Tr("Name used twice in \"%1\": %2").arg(Folder.Path(), name));
        names.insert(name);
        return name;
    };
    for (const int child : Folder.Children()) {
        const TPortableDeviceObject* c = content.GetObject(child);
        if (c && (c->ObjectType() == otFolder || c->ObjectType() == otRoot))
            BackupFolder(*c, JoinPath(Target, uniqueName(*c)));
        if (FStop)
            return;
    }
    AddLog(2, Tr("Subdirectory") + QStringLiteral(": ") + Folder.Path());
    edLastDir->setText(Tr("Subdirectory") + QStringLiteral(": ") + Folder.Path());
    for (const int child : Folder.Children()) {
        if (FStop)
            return;
        const TPortableDeviceObject* c = content.GetObject(child);
        if (!c || c->ObjectType() != otFile)
            continue;
        const QString name = uniqueName(*c);
        const qint64 time = c->LastWriteUnixTime();
        if (!FFilter.MatchesFilter(name)
            || !InTimeSlot(TmPeriod, QDateTime::fromSecsSinceEpoch(time, Qt::UTC), today))
            continue;
        const TTargetName target =
            TargetFileName(name, cbComp->isChecked(), cbZipComp->isChecked(), AktNoComp);
        const QString path = JoinPath(Target, target.Name);
        platform::FileStatus status;
        const bool exists = platform::statFile(path, true, status) == 0;
        const qint64 targetMs = exists ? qint64(status.writeTime.tv_sec) * 1000
                                             + status.writeTime.tv_nsec / 1000000
                                       : 0;
        if (OverwriteDue(rgOverwriteButtons->checkedId(), exists, targetMs, time * 1000))
            CopyFile(*c, name, path, target.Compress, exists);
        else
            AddLog(4, QStringLiteral("- ") + Tr("Skipped") + QStringLiteral(": ") + name);
    }
}

void TMainForm::CopyFile(const TPortableDeviceObject& File, const QString& Name,
                         const QString& Target, bool Compress, bool Exists)
{
    AddLog(4, QStringLiteral("+ ") + (Exists ? Tr("Updated") : Tr("Copied")) + QStringLiteral(": ") + Name);
    // The window stays responsive, but is not asked once per small file: that cost more than
    // the file.
    if (!FEventsClock.isValid() || FEventsClock.hasExpired(20)) {
        QApplication::processEvents();
        FEventsClock.start();
    }
    TFileData data;
    const int error = File.GetFileData(data, true);
    if (error != 0) {
        AddLog(0, QStringLiteral("  *** ") + DeviceErrorText(error));
        ++FErrors;
        return;
    }
    TCopyOptions options {coOverwrite, coTimeStamp};
    if (cbComp->isChecked() && cbZipComp->isChecked())
        options.Include(coZipCompress);
    if (Compress)
        options.Include(coCompress);
    // A file of one block is written here: a writer could neither pause nor stop within it,
    // and starting a thread would cost more than the file. Its buffer need not be larger
    // than the file.
    const bool here = data.FileSize <= qint64(qMax<quint32>(data.StreamData.BufferSize, 0x10000));
    if (here)
        data.StreamData.BufferSize = quint32((qMax<qint64>(data.FileSize, 1) + 0xFFF) & ~qint64(0xFFF));
    TDeviceWriter thread(data, Target, nullptr, options, true);
    // A device object has no attributes worth keeping: the archive bit means nothing here.
    thread.SetCopyAttr(false);
    thread.SetNewFileMode(FNewFileMode);
    if (here) {
        thread.RunHere();
    } else {
        FThread = &thread;
        thread.Start();
        WaitForThread(thread);
        thread.wait();
        FThread = nullptr;
    }
    thread.Done();
    data.StreamData.Reset();
    if (thread.ErrorCode() != 0) {
        const QString text = thread.SysErrorMsg().isEmpty() ? CopyErrorText(thread.ErrorCode())
                                                            : thread.SysErrorMsg();
        AddLog(0, QStringLiteral("  *** ") + text);
        ++FErrors;
    } else {
        ++FileCount;
    }
}

// ---- The start ----

void TMainForm::tmStartTimer()
{
    tmStart->stop();
    RunTask();
}

int TMainForm::RunTask()
{
    const bool unattended = ForceTask && CloseProg;
    ReloadDeviceList(unattended ? TitleWithVersion(4) : QString());
    TaskName.clear();
    const QString task = CommandLine.TaskName;
    if (task.isEmpty()) {
        if (!unattended)
            return gxDone;
        AddLog(2, QStringLiteral("*** ") + Tr("No backup task given"));
        std::fprintf(stderr, "%s\n", qUtf8Printable(Tr("No backup task given")));
        return gxTaskNotFound;
    }
    int code = gxDone;
    if (!QFileInfo(task).isFile()) {
        AddLog(2, QStringLiteral("*** ") + Tr("File\n\"%1\"\nnot found!").arg(task).simplified());
        code = gxTaskNotFound;
    } else if (!LoadTaskFile(task)) {
        code = gxTaskNotLoaded;
    } else {
        UpdateCaption(QFileInfo(task).completeBaseName());
        if (!ForceTask)
            return gxDone;
        AddLog(0, QString(25, QLatin1Char('=')));
        StartTime = QDateTime::currentDateTime();
        AddLog(0, QStringLiteral("==> ") + Tr("Start: ") + NowText() + QStringLiteral(" - ")
                      + Tr("Backup task") + QStringLiteral(": ") + QFileInfo(task).fileName());
        FErrors = 0;
        BackupSelected();
        AddLog(0, QStringLiteral("==> ") + Tr("Backup finished") + QStringLiteral(": ") + NowText()
                      + QStringLiteral(" (") + ElapsedText(StartTime.secsTo(QDateTime::currentDateTime()))
                      + QLatin1Char(')'));
        // A folder that could not be listed was not backed up either.
        if (FErrors > 0 || (Device && Device->Content()->ErrorObjects().Count() > 0))
            code = gxCopyErrors;
    }
    if (code != gxDone)
        std::fprintf(stderr, "%s\n", qUtf8Printable(LogLines().join(QLatin1Char('\n'))));
    if (!ForceTask)
        return code;
    if (CloseProg) {
        if (!SaveRunLog() && code == gxDone)
            code = gxLogNotWritten;
        if (unattended)
            FormClose();
        else
            QTimer::singleShot(0, this, [this] { close(); });
    }
    return code;
}

bool TMainForm::SaveRunLog()
{
    const QString name = RunLogName(SettingsFolder, CommandLine.TaskName);
    const int error = platform::writeFileAtomically(name, RunLogBytes(LogLines()),
                                                    platform::AtomicFile::Mode::KeepOrDefault);
    if (error == 0)
        return true;
    std::fprintf(stderr, "%s\n",
                 qUtf8Printable(Tr("Error writing to \"%1\"").arg(name) + QStringLiteral(": ")
                                + SystemErrorText(error)));
    return false;
}
