#include "apps/runwarden/StarterMain.h"
#include "common/InitProg.h"
#include "common/MessageService.h"
#include "common/ProgramStart.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/VersionNote.h"

#include <QApplication>
#include <QCoreApplication>

SORVANE_VERSION_BLOCK("Runwarden", "Start backups as another user", "")

int main(int argc, char** argv)
{
    // The internet layer's messages come between the run-time library's and the shared ones.
    StartProgram(
        QStringLiteral("Runwarden"), argc, argv, StartupTextDomains({QStringLiteral("Indy10")}));
    const bool Unattended = ParseStarterCommand(ProgramArgs).Force;
    // An unattended run ends here, its exit code telling how it went. With nobody there (no
    // display, or a scheduled firing) it builds no widget and needs no graphical platform.
    if (Unattended && IsUnattendedRun()) {
        QCoreApplication app(argc, argv);
        TStarterSetup Setup;
        TStarterSettings Settings;
        LoadStarterSetup(ProgramArgs, Setup, Settings);
        return RunStarterUnattended(Setup, Settings, false);
    }
    QApplication app(argc, argv);
    InstallMsgWindows();
    if (Unattended) {
        TStarterSetup Setup;
        TStarterSettings Settings;
        LoadStarterSetup(ProgramArgs, Setup, Settings);
        StartMainForm(Setup.Command.UseDarkMode);
        return RunStarterUnattended(Setup, Settings, true);
    }
    TMainForm mainForm(ProgramArgs);
    // Without the main program the window says so and opens all the same.
    mainForm.CheckForce();
    mainForm.FormShow();
    return RunMainWindow(mainForm);
}
