#include "apps/runwarden/StarterMain.h"
#include "common/ProgramStart.h"
#include "common/SvUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/VersionNote.h"

SORVANE_VERSION_BLOCK("Runwarden", "Start backups as another user", "")

int main(int argc, char** argv)
{
    TProgramRecord program;
    program.Name = QStringLiteral("Runwarden");
    // The internet layer's messages come between the run-time library's and the shared ones.
    program.InsertedDomains = {QStringLiteral("Indy10")};
    program.Synopsis = QStringLiteral("runwarden [GROUP…] [OPTION…]");
    program.Options = &StarterOptions;
    program.Request = [](const QStringList& Args) {
        return TRunRequest {ParseStarterCommand(Args).Force, false};
    };
    // The run's result is the exit code; nothing waits for an answer.
    program.RunUnattended = [](const QStringList& Args, int& ExitCode) {
        TStarterSetup setup;
        TStarterSettings settings;
        LoadStarterSetup(Args, setup, settings);
        ReportStartProblems();
        ExitCode = RunStarterUnattended(setup, settings);
        return true;
    };
    // Someone is there: the choice and the passwords may be asked, but no main window shows.
    program.RunAttended = [](const QStringList& Args, int& ExitCode) {
        TStarterSetup setup;
        TStarterSettings settings;
        LoadStarterSetup(Args, setup, settings);
        StartMainForm(setup.Command.UseDarkMode);
        ExitCode = RunStarterUnattended(setup, settings, AttendedRunHooks());
        return true;
    };
    program.InstallMessageWindows = InstallMsgWindows;
    program.MakeWindow = [](const QStringList& Args) -> std::unique_ptr<QWidget> {
        return std::make_unique<TMainForm>(Args);
    };
    // Without the main program the window says so and opens all the same.
    program.BeforeShow = [](QWidget& Window, int&) {
        auto& form = static_cast<TMainForm&>(Window);
        form.WarnIfNoMainProgram();
        form.FormShow();
        return false;
    };
    program.IniOptionFile = [](const QStringList& Args) {
        const TStarterCommand command = ParseStarterCommand(Args);
        if (!command.IniGiven)
            return QString();
        QString defaultFolder, documents, programFiles;
        GetUserFolders(defaultFolder, documents, programFiles);
        QString settingsFolder = SettingsFolder;
        QString iniPath;
        return StarterIniName(command.IniOption, defaultFolder, settingsFolder, iniPath);
    };
    return RunProgram(program, argc, argv);
}
