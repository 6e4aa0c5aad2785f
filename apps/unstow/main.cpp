/*
 * Describes Unstow in one record, its name, options and hooks, and leaves the run and the exit
 * code to RunProgram, which is given the main window as a factory taking the argument list rather
 * than as a finished widget.
 */
#include "apps/unstow/RestoreMain.h"
#include "apps/unstow/RestoreRules.h"
#include "common/ProgramStart.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/VersionNote.h"

SORVANE_VERSION_BLOCK("Unstow", "Restore Sorvane files", "")

int main(int argc, char** argv)
{
    TProgramRecord program;
    program.Name = QStringLiteral("Unstow");
    program.Synopsis = QStringLiteral("unstow [OPTION…] [FILE…]");
    program.Options = &UnstowOptions;
    // Its settings file is always the one in the settings folder.
    program.StartOptionsRejected = {QStringLiteral("ini")};
    program.InstallMessageWindows = InstallMsgWindows;
    program.MakeWindow = [](const QStringList& Args) -> std::unique_ptr<QWidget> {
        return std::make_unique<TMainForm>(Args);
    };
    return RunProgram(program, argc, argv);
}
