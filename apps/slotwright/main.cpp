#include "apps/slotwright/SlotwrightMain.h"
#include "common/ProgramStart.h"
#include "common/SvUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/VersionNote.h"

SORVANE_VERSION_BLOCK("Slotwright", "Alternating backup schedules", "")

int main(int argc, char** argv)
{
    TProgramRecord program;
    program.Name = QStringLiteral("Slotwright");
    program.Synopsis = QStringLiteral("slotwright [SCHEDULE] [OPTION…]");
    program.Options = &SlotwrightOptions;
    // "-h" may be the main program's.
    program.PassesOtherOptions = true;
    // Whether a step runs is CheckSchedule's answer: with a schedule named, or unattended
    // without one (it then says so and ends).
    program.Request = [](const QStringList&) { return TRunRequest {true, false}; };
    program.RunUnattended = [](const QStringList& Args, int& ExitCode) {
        // Its missing settings file is CheckSchedule's to say; a window that opens after it
        // says the start's problems.
        TSlotwrightStart start = ReadSlotwrightStart(Args);
        return CheckSchedule(start.Command, start.Schedules, start.Env, StepBoxHooks(), ExitCode);
    };
    program.InstallMessageWindows = InstallMsgWindows;
    program.MakeWindow = [](const QStringList& Args) -> std::unique_ptr<QWidget> {
        return std::make_unique<THauptForm>(Args);
    };
    // A step named on the command line runs without the window.
    program.BeforeShow = [](QWidget& Window, int& ExitCode) {
        return static_cast<THauptForm&>(Window).RunCommandLineStep(ExitCode);
    };
    program.IniOptionFile = [](const QStringList& Args) {
        QString appPath, userPath;
        GetUserDataFolders(appPath, userPath);
        const TSlotwrightCommand command = ParseSlotwrightCommand(Args, appPath);
        return command.UseAltIni ? command.IniName : QString();
    };
    return RunProgram(program, argc, argv);
}
