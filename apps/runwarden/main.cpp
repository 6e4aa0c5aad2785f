#include "apps/runwarden/StarterMain.h"
#include "common/InitProg.h"
#include "common/MessageService.h"
#include "common/ProgramStart.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/VersionNote.h"

#include <QApplication>

SORVANE_VERSION_BLOCK("Runwarden", "Start backups as another user", "")

int main(int argc, char** argv)
{
    // The internet layer's messages come between the run-time library's and the shared ones.
    StartProgram(
        QStringLiteral("Runwarden"), argc, argv, StartupTextDomains({QStringLiteral("Indy10")}));
    QApplication app(argc, argv);
    InstallMsgWindows();
    TMainForm mainForm(ProgramArgs);
    // An unattended run ends here, its exit code telling how it went.
    if (mainForm.CheckForce())
        return mainForm.ExitCode();
    mainForm.FormShow();
    return RunMainWindow(mainForm);
}
