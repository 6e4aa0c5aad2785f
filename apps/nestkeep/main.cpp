#include "apps/nestkeep/NestkeepMain.h"
#include "common/InitProg.h"
#include "common/LangUtils.h"
#include "common/ProgramStart.h"
#include "common/SvUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/VersionNote.h"

#include <QDir>

SORVANE_VERSION_BLOCK("Nestkeep", "Back up and restore mail profiles", "")

int main(int argc, char** argv)
{
    TProgramRecord program;
    program.Name = QStringLiteral("Nestkeep");
    program.Synopsis = QStringLiteral("nestkeep [PROFILE] [OPTION…]");
    program.Options = &NestkeepOptions;
    program.Request = [](const QStringList& Args) {
        return TRunRequest {ParseNestkeepCommandLine(Args).Force, false};
    };
    // The run's result is the exit code; its messages go to standard error.
    program.RunUnattended = [](const QStringList& Args, int& ExitCode) {
        TNestkeepSetup setup;
        LoadNestkeepSetup(Args, setup);
        // What the window's start would have said; the settings folder is known now.
        ReportStartProblems();
        ExitCode = RunNestkeepUnattended(setup, UnattendedBoxes(setup));
        return true;
    };
    // Someone is there: its messages are boxes that close by themselves, and no main window.
    program.RunAttended = [](const QStringList& Args, int& ExitCode) {
        TNestkeepSetup setup;
        LoadNestkeepSetup(Args, setup);
        StartMainForm(setup.UseDarkMode);
        ExitCode = RunNestkeepUnattended(setup, UnattendedBoxes(setup));
        return true;
    };
    program.InstallMessageWindows = InstallMsgWindows;
    program.MakeWindow = [](const QStringList& Args) -> std::unique_ptr<QWidget> {
        return std::make_unique<TMainForm>(Args);
    };
    // A bare name lies in the settings folder, not in the current one.
    program.IniOptionFile = [](const QStringList& Args) {
        const TNestkeepCommandLine command = ParseNestkeepCommandLine(Args);
        if (!command.IniGiven)
            return QString();
        return NestkeepIniName(
            command.IniArg, true, SettingsFolder, ProgramName, QDir::currentPath());
    };
    return RunProgram(program, argc, argv);
}
