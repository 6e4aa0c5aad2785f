#include "apps/gadgetsave/DeviceMain.h"
#include "common/InitProg.h"
#include "common/MessageService.h"
#include "common/ProgramStart.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/VersionNote.h"

#include <QApplication>
#include <QCoreApplication>

SORVANE_VERSION_BLOCK("Gadgetsave", "Backup files from a portable device", "")

int main(int argc, char** argv)
{
    StartProgram(QStringLiteral("Gadgetsave"), argc, argv, StartupTextDomains());
    const TGadgetCommandLine options = ParseGadgetCommandLine(ProgramArgs, QString());
    // A scheduled run has nobody to answer a box: it logs, ends and tells by its exit code.
    const bool scheduled = options.Force && options.Close;
    if (scheduled) {
        // No window, so no display either.
        QCoreApplication app(argc, argv);
        return RunTaskUnattended(ProgramArgs);
    }
    QApplication app(argc, argv);
    InstallMsgWindows();
    TMainForm mainForm(ProgramArgs);
    return RunMainWindow(mainForm);
}
