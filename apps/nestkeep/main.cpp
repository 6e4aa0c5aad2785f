#include "apps/nestkeep/NestkeepMain.h"
#include "common/InitProg.h"
#include "common/ProgramStart.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/VersionNote.h"

#include <QApplication>

SORVANE_VERSION_BLOCK("Nestkeep", "Back up and restore mail profiles", "")

int main(int argc, char** argv)
{
    StartProgram(QStringLiteral("Nestkeep"), argc, argv, StartupTextDomains());
    QApplication app(argc, argv);
    InstallMsgWindows();
    TMainForm mainForm(ProgramArgs);
    // An unattended run (option force) ends here, without the window, with the run's result.
    if (mainForm.CheckForce())
        return mainForm.ExitCode;
    return RunMainWindow(mainForm);
}
