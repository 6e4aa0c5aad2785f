// Gadgetsave's window loading a task file and running its backup, through the run that an
// unattended start makes without a window.

#include "apps/gadgetsave/DeviceMain.h"
#include "common/HListBox.h"
#include "common/PortableDeviceUtils.h"
#include "common/SvException.h"
#include "common/WaitLoop.h"
#include "common/WinUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

// ---- Loading a task ----

int TMainForm::RunTaskFile(const QString& FileName, bool Backup, bool BoxWhenMissing)
{
    TGadgetTaskRun run;
    run.TaskName = FileName;
    run.Defaults = OptionsFromControls();
    run.SettingsProblem = SettingsProblem;
    run.Backup = Backup;
    TGadgetTaskHooks hooks;
    hooks.Run = RunHooks();
    hooks.Unreadable = [this, FileName, BoxWhenMissing](const QString& Error) {
        if (!ForceTask && (BoxWhenMissing || QFileInfo(FileName).isFile()))
            ErrorDialog(Error);
    };
    hooks.Open = [this, FileName](TGadgetTask& Task) -> TPortableDevice* {
        if (!LoadTask(FileName, Task))
            return nullptr;
        // The backup runs what the controls show now.
        Task.DeviceName = SelectedDeviceName();
        Task.Options = OptionsFromControls();
        return Device;
    };
    bool ran = false;
    hooks.Running = [this, &ran](bool On) {
        ran = true;
        if (On)
            FErrors = 0;
        SetRunning(On);
    };
    TGadgetRunResult result;
    const int code = RunGadgetTaskFile(run, hooks, &result);
    if (ran) {
        FErrors += result.Errors;
        FileCount = result.Copied;
    }
    return code;
}

bool TMainForm::LoadTaskFile(const QString& FileName)
{
    return RunTaskFile(FileName, false, true) == gxDone;
}

bool TMainForm::LoadTask(const QString& FileName, const TGadgetTask& Task)
{
    const QString name = Task.DeviceName;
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
        const QString question =
            Tr("Portable device \"%1\" is not ready!\nPlease connect it to the "
               "computer and activate the device!\nContinue?")
                .arg(name);
        if (ForceTask) {
            // Nobody is there to connect it: the run ends here, and says why.
            AddLog(
                2, QStringLiteral("*** ") + Tr("Portable device \"%1\" is not ready!").arg(name));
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
    OptionsToControls(Task.Options);
    edDestDir->setEditText(Task.Options.Destination);
    const TPortableDeviceContent& content = *Device->Content();
    for (const QString& dir : Task.Dirs) {
        const int index = content.GetObjectIndexByPath(dir);
        // A run that follows says so itself, and counts it.
        if ((index < 0 || !SelectNodeByIndex(index)) && !ForceTask)
            AddLog(2, QStringLiteral("*** ") + Tr("Directory not found on the device: ") + dir);
    }
    FTaskDirs = Task.Dirs;
    TaskName = FileName;
    bbShortcut->setEnabled(true);
    bbSave->setEnabled(false);
    EditStatus = esSaved;
    return true;
}

// ---- The run in the window ----

void TMainForm::SetRunning(bool On)
{
    FRunning = On;
    if (On)
        FStop = false;
    if (!On && isVisible())
        FlushLog();
    // What would free the device the writer reads from, or start a second run, waits.
    for (QWidget* w : {static_cast<QWidget*>(bbRefresh), static_cast<QWidget*>(lbDevices),
             static_cast<QWidget*>(bbStart), static_cast<QWidget*>(bbOpen),
             static_cast<QWidget*>(bbReset)})
        w->setEnabled(!On);
    if (!On && FCloseAfterRun) {
        FCloseAfterRun = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

TGadgetRunHooks TMainForm::RunHooks()
{
    TGadgetRunHooks hooks;
    hooks.LogLine = [this](int Indent, const QString& Text) { AddLog(Indent, Text); };
    hooks.FolderShown = [this](const QString& Text) { edLastDir->setText(Text); };
    hooks.Stop = [this] { return FStop; };
    hooks.KeepAlive = [] { QApplication::processEvents(); };
    return hooks;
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
    TGadgetTask task;
    task.DeviceName = SelectedDeviceName();
    task.Options = OptionsFromControls();
    for (QTreeWidgetItem* item : tvObjects->selectedItems()) {
        const QString path = item->data(0, Qt::UserRole + 1).toString();
        if (!path.isEmpty())
            task.Dirs.append(path);
    }
    RunBackup(task);
}

void TMainForm::RunBackup(const TGadgetTask& Task)
{
    if (!Device || Task.Dirs.isEmpty()) {
        AddLog(0, Tr("No directory selected"));
        return;
    }
    SetRunning(true);
    const TGadgetRunResult result = RunGadgetTask(Task, *Device, RunHooks());
    FErrors += result.Errors;
    FileCount = result.Copied;
    SetRunning(false);
}

// ---- The start ----

void TMainForm::tmStartTimer()
{
    tmStart->stop();
    RunTask();
}

int TMainForm::RunTask()
{
    // "-force -close" runs without this window (RunTaskUnattended); here a task named on the
    // command line is loaded, and with "-force" run once the window shows.
    ReloadDeviceList();
    TaskName.clear();
    const QString task = CommandLine.TaskName;
    if (task.isEmpty())
        return gxDone;
    // A task file that is missing is said in the log only: the window is there to pick another.
    const int code = RunTaskFile(task, ForceTask, false);
    if (!TaskName.isEmpty())
        UpdateCaption(QFileInfo(task).completeBaseName());
    if (code != gxDone)
        std::fprintf(stderr, "%s\n", qUtf8Printable(LogLines().join(QLatin1Char('\n'))));
    return code;
}
