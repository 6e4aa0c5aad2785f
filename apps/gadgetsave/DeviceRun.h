#pragma once

// Gadgetsave's runs without a window: reading a device, the backup of a task's folders
// (DeviceRun.cpp), and the run of a task file with its log, which the window and the
// unattended start "gadgetsave TASK -force -close" share (DeviceRunTask.cpp). What the
// outside does (showing the log, opening the device, stopping) comes in through hooks.

#include "apps/gadgetsave/DeviceRules.h"

#include <QString>
#include <QStringList>

#include <functional>

class TPortableDevice;

// Reads the whole folder tree of Device and logs it as the window shows it: the objects found
// (the line rewritten through Rewrite while they are counted, when given), the folders, the
// objects whose children could not be listed and the names that were changed. True when
// every object could be listed.
bool ReadDeviceContent(TPortableDevice& Device,
    const std::function<void(int Indent, const QString& Text)>& Log,
    const std::function<void(int Indent, const QString& Text)>& Rewrite = {});

// ---- The backup run ----

// Exit codes of an unattended run.
enum TGadgetExitCode {
    gxDone = 0,  // every file was copied or left alone by the rules
    gxTaskNotFound = 1,  // the task file is missing, damaged or cut short, or names no folder
    gxTaskNotLoaded = 2,  // the task's device is not ready
    gxCopyErrors = 3,  // files or folders failed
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
    int ExitCode =
        gxDone;  // gxDone; gxCopyErrors when anything failed; gxTaskNotFound for no folder
    int Copied = 0;  // files copied without error, in all folders
    int Errors = 0;  // files and folders that failed
    QStringList Log;  // every line logged, with its indent
};

// Backs up the folders Task.Dirs of Device, whose content has been read, into the task's
// destination with its options: each folder's sub-folders first, then its files. A folder
// that is gone, a name used twice, two device files with one backup name, a folder that
// cannot be listed and a destination that cannot be written are errors, and the run goes on
// with the next folder.
TGadgetRunResult RunGadgetTask(
    const TGadgetTask& Task, TPortableDevice& Device, const TGadgetRunHooks& Hooks);

// Writes Lines as the run log of TaskName in the settings folder; False after the reason went
// to standard error.
bool WriteRunLog(const QString& TaskName, const QStringList& Lines);

// ---- The run of a task file ----

// What a task file's run is given.
struct TGadgetTaskRun {
    QString TaskName;  // the task file
    TGadgetOptions Defaults;  // what the task file leaves out: the program's settings
    QString SettingsProblem;  // the program's settings are damaged: no task runs
    bool Backup = true;  // False: the task is only loaded (the window without "force")
};

// What a task file's run asks of whoever runs it. Open is required, the rest may be empty.
struct TGadgetTaskHooks {
    TGadgetRunHooks Run;  // the backup's own; its LogLine gets every line of the task's run
    // Opens and reads the device of the task that was read, logging what it does; nullptr
    // when it is not ready (said there). It may set what the backup uses (the window: the
    // options as its controls show them).
    std::function<TPortableDevice*(TGadgetTask& Task)> Open;
    // The task file could not be read: Error is logged already.
    std::function<void(const QString& Error)> Unreadable;
    // Around the backup itself: True as it begins, False when it has ended.
    std::function<void(bool On)> Running;
};

// Runs the task file Task.TaskName: nothing on damaged settings (gxSettingsDamaged), nothing
// of a task file that is missing, damaged or cut short (gxTaskNotFound), nothing when its
// device is not ready (gxTaskNotLoaded); else, with Task.Backup, the backup of its folders
// between a start and an end line, whose result comes back in Result. Returns the exit code.
int RunGadgetTaskFile(
    const TGadgetTaskRun& Task, const TGadgetTaskHooks& Hooks, TGadgetRunResult* Result = nullptr);

// "gadgetsave TASK -force -close": reads the settings and the task file, opens the task's
// device, backs it up and writes the run log, all without a window (no widget is made, no
// display needed). Args: the command line without the program. Returns the exit code.
int RunTaskUnattended(const QStringList& Args);
