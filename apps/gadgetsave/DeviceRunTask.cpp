// Gadgetsave's run of a task file, in the window or without one, and the unattended start.

#include "apps/gadgetsave/DeviceRun.h"
#include "common/BuConsts.h"
#include "common/DamagedSettings.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/PortableDeviceUtils.h"
#include "common/StringUtils.h"
#include "common/SvException.h"
#include "common/SvUtils.h"
#include "platform/BuildInfo.h"
#include "platform/Translation.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>

namespace {

// For display only, in the default locale's short format; the duration in the end line is worked
// out from the QDateTime values, not from this text.
QString NowText()
{
    return QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
}

// The separator and the start line of a task's run.
QStringList RunStartLines(const QString& TaskName)
{
    return {QString(25, QLatin1Char('=')),
        QStringLiteral("==> ") + Tr("Start: ") + NowText() + QStringLiteral(" - ")
            + Tr("Backup task") + QStringLiteral(": ") + QFileInfo(TaskName).fileName()};
}

// The last line of a task's run begun at Start.
QString RunFinishedLine(const QDateTime& Start)
{
    // Both ends are wall-clock times, so a clock set during the run shows in the duration; a
    // daylight-saving switch does not, since secsTo compares them in UTC.
    return QStringLiteral("==> ") + Tr("Backup finished") + QStringLiteral(": ") + NowText()
        + QStringLiteral(" (") + ElapsedText(Start.secsTo(QDateTime::currentDateTime()))
        + QLatin1Char(')');
}

}  // namespace

int RunGadgetTaskFile(
    const TGadgetTaskRun& Task, const TGadgetTaskHooks& Hooks, TGadgetRunResult* Result)
{
    auto log = [&](int Indent, const QString& Text) {
        if (Hooks.Run.LogLine)
            Hooks.Run.LogLine(Indent, Text);
    };
    // Damaged settings stop only a backup: with Task.Backup False the task file is still read and
    // its device opened.
    if (Task.Backup && !Task.SettingsProblem.isEmpty()) {
        // What the task leaves out would be defaults nobody chose.
        log(2, QStringLiteral("*** ") + Task.SettingsProblem.simplified());
        return gxSettingsDamaged;
    }
    TGadgetTask task;
    QString error;
    QStringList problems;
    if (!ReadTaskFile(Task.TaskName, Task.Defaults, task, error, &problems)) {
        // Missing, damaged or cut short: nothing of it is run.
        log(2, QStringLiteral("*** ") + error.simplified());
        if (Hooks.Unreadable)
            Hooks.Unreadable(error);
        return gxTaskNotFound;
    }
    for (const QString& problem : problems)
        log(4, Tr("Unreadable value, time slot \"All\" used: ") + problem);
    // Called without a test, so an empty Open throws. It gets the task by reference and may change
    // it, hence its place after the reading and before the backup. The device must stay valid
    // until RunGadgetTask returns.
    TPortableDevice* device = Hooks.Open(task);
    if (!device)
        return gxTaskNotLoaded;
    if (!Task.Backup)
        return gxDone;
    for (const QString& line : RunStartLines(Task.TaskName))
        log(0, line);
    const QDateTime start = QDateTime::currentDateTime();
    if (Hooks.Running)
        Hooks.Running(true);
    TGadgetRunResult result = RunGadgetTask(task, *device, Hooks.Run);
    if (Hooks.Running)
        Hooks.Running(false);
    log(0, RunFinishedLine(start));
    const int code = result.ExitCode;
    // Reached only after a backup: on every earlier return, the load-only one included, the
    // caller's Result is left as it was. Its Log lacks the start and end lines, which went to the
    // hook alone.
    if (Result)
        *Result = std::move(result);
    return code;
}

int RunTaskUnattended(const QStringList& Args)
{
    QString dateText, titleVersion;
    InitProgramInfo(QStringLiteral("Gadgetsave"), QStringLiteral(" - Vers. 1.2"),
        QStringLiteral(SORVANE_COPYRIGHT), dateText, titleVersion, 2);
    QString appPath, userPath;
    GetUserDataFolders(appPath, userPath);
    if (!InitSettingsFolder(TSettingsRule::Portable))
        std::fprintf(stderr, "%s\n",
            qUtf8Printable(Tr("The settings folder cannot be created: the settings "
                              "will not be saved.")));
    const TGadgetCommandLine commandLine =
        ParseGadgetCommandLine(Args, GadgetTaskFolder(userPath, SettingsFolder));
    const QString iniName = DefaultProgramIniFile();
    MigrateFromSettingsFolder(iniName);
    // Before anything can write over it.
    const QString settingsProblem = KeepDamagedSettings(iniName);
    // The program's settings are what a task file leaves out.
    TGadgetSettings settings;
    // Set before the try: if reading the settings throws, the assignment below never happens and
    // this time slot stays.
    settings.Options.TimeSlot = DefaultTimePeriod(QDate::currentDate());
    try {
        const TMemIniFile ini(iniName);
        QStringList problems;
        settings = ReadGadgetSettings(ini, QDate::currentDate(), &problems);
        for (const QString& problem : problems)
            std::fprintf(stderr, "%s: %s\n", qUtf8Printable(iniName), qUtf8Printable(problem));
    } catch (const std::exception&) {
    }

    QStringList log;
    auto addLog = [&log](int Indent, const QString& Text) {
        log.append(LogLine(Indent, Text).split(QLatin1Char('\n')));
    };
    // Replaces the last entry, so the counting line must be the newest one. With 25 objects it is
    // logged as 0, rewritten at 10 and 20 and at last to 25, and the log keeps one line.
    auto rewrite = [&log](int Indent, const QString& Text) {
        if (!log.isEmpty())
            log.last() = LogLine(Indent, Text);
    };
    addLog(0, TitleWithVersion(4));
    addLog(2, Tr("Loading device list"));
    TPortableDeviceManager manager;
    addLog(4,
        FormatCount(Tr("No portable device found"), Tr("1 portable device found"),
            Tr("%u portable devices found"), false, manager.DeviceCount()));
    // Without a task there is no name for a run log: the lines collected so far are dropped and
    // only standard error tells why.
    if (commandLine.TaskName.isEmpty()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(Tr("No backup task given")));
        return gxTaskNotFound;
    }
    TGadgetTaskRun run;
    run.TaskName = commandLine.TaskName;
    run.Defaults = settings.Options;
    run.SettingsProblem = settingsProblem;
    TGadgetTaskHooks hooks;
    hooks.Run.LogLine = addLog;
    hooks.Open = [&](TGadgetTask& Task) -> TPortableDevice* {
        // Stays null when the lookup throws, so the log then holds both the exception's message
        // and the "not ready" line.
        TPortableDevice* device = nullptr;
        try {
            device = manager.GetDeviceByName(Task.DeviceName);
        } catch (const ESvException& e) {
            addLog(2, e.Message());
        }
        if (device) {
            addLog(2, Tr("Selected: ") + device->DeviceName());
            // The result is not needed here: the backup itself counts an error for each folder it
            // reaches whose children could not all be listed.
            ReadDeviceContent(*device, addLog, rewrite);
        }
        // Being found is not enough: a device with fewer than two objects read counts as not
        // ready.
        if (device && device->Content()->ObjectCount() > 1)
            return device;
        // Nobody is there to connect it: the run ends here, and says why.
        addLog(2,
            QStringLiteral("*** ")
                + Tr("Portable device \"%1\" is not ready!").arg(Task.DeviceName));
        return nullptr;
    };
    int code = RunGadgetTaskFile(run, hooks);
    // Before the log file is written, so the lines reach standard error even when that fails.
    if (code != gxDone)
        std::fprintf(stderr, "%s\n", qUtf8Printable(log.join(QLatin1Char('\n'))));
    // WriteRunLog stands first in the condition so that it runs whatever the code is. Its failure
    // replaces only gxDone: a run with copy errors still returns 3, not 4.
    if (!WriteRunLog(commandLine.TaskName, log) && code == gxDone)
        code = gxLogNotWritten;
    return code;
}
