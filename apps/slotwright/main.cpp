#include "apps/slotwright/SlotwrightMain.h"
#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/MessageService.h"
#include "common/ProgramStart.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/VersionNote.h"

#include <QApplication>

SORVANE_VERSION_BLOCK("Slotwright", "Alternating backup schedules", "")

int main(int argc, char** argv)
{
    StartProgram(QStringLiteral("Slotwright"), argc, argv, StartupTextDomains());
    QApplication app(argc, argv);
    InstallMsgWindows();  // not when nobody is there to answer a box
    THauptForm mainForm(ProgramArgs);
    // A step named on the command line runs without the window.
    int exitCode = 0;
    if (mainForm.CheckSchedule(exitCode))
        return exitCode;
    return RunMainWindow(mainForm);
}
