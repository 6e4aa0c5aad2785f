#include "apps/gadgetsave/DeviceMain.h"
#include "common/ProgramStart.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/VersionNote.h"

SORVANE_VERSION_BLOCK("Gadgetsave", "Backup files from a portable device", "")

int main(int argc, char** argv)
{
    TProgramRecord program;
    program.Name = QStringLiteral("Gadgetsave");
    program.Synopsis = QStringLiteral("gadgetsave [TASK] [-force] [-close] [-dark]");
    program.Options = &GadgetOptions;
    program.Request = [](const QStringList& Args) {
        const TGadgetCommandLine options = ParseGadgetCommandLine(Args, QString());
        // "-close" asks for the run without the window even when someone is there.
        return TRunRequest {options.Force, options.Close};
    };
    program.RunUnattended = [](const QStringList& Args, int& ExitCode) {
        ReportStartProblems();
        ExitCode = RunTaskUnattended(Args);
        return true;
    };
    program.InstallMessageWindows = InstallMsgWindows;
    // With "-force" and someone there, the window runs the task once it shows.
    program.MakeWindow = [](const QStringList& Args) -> std::unique_ptr<QWidget> {
        return std::make_unique<TMainForm>(Args);
    };
    return RunProgram(program, argc, argv);
}
