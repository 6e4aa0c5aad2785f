#include "apps/gadgetsave/MainForm.h"
#include "common/ProgramStart.h"
#include "platform/VersionNote.h"

#include <QApplication>

SORVANE_VERSION_BLOCK("Gadgetsave", "Backup files from a portable device", "")

int main(int argc, char** argv)
{
    StartProgram(QStringLiteral("Gadgetsave"), argc, argv, StartupTextDomains());
    QApplication app(argc, argv);
    TMainForm mainForm;
    return RunMainWindow(mainForm);
}
