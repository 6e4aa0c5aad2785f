#include "apps/gadgetsave/DeviceMain.h"
#include "common/InitProg.h"
#include "common/MessageService.h"
#include "common/ProgramStart.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/VersionNote.h"

#include <QApplication>

SORVANE_VERSION_BLOCK("Gadgetsave", "Backup files from a portable device", "")

int main(int argc, char** argv)
{
    StartProgram(QStringLiteral("Gadgetsave"), argc, argv, StartupTextDomains());
    QApplication app(argc, argv);
    const TGadgetCommandLine options = ParseGadgetCommandLine(ProgramArgs, QString());
    // A scheduled run has nobody to answer a box: it logs, ends and tells by its exit code.
    const bool scheduled = options.Force && options.Close;
    InstallMsgWindows(scheduled);
    TMainForm mainForm(ProgramArgs);
    if (scheduled)
        return mainForm.RunTask();
    return RunMainWindow(mainForm);
}
