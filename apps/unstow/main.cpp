#include "apps/unstow/RestoreMain.h"
#include "common/InitProg.h"
#include "common/ProgramStart.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/VersionNote.h"

#include <QApplication>

SORVANE_VERSION_BLOCK("Unstow", "Restore Sorvane files", "")

int main(int argc, char** argv)
{
    StartProgram(QStringLiteral("Unstow"), argc, argv, StartupTextDomains());
    QApplication app(argc, argv);
    InstallMsgWindows();
    TMainForm mainForm(ProgramArgs);
    return RunMainWindow(mainForm);
}
