#include "apps/nestkeep/MainForm.h"
#include "common/ProgramStart.h"
#include "platform/VersionNote.h"

#include <QApplication>

SORVANE_VERSION_BLOCK("Nestkeep", "Back up and restore mail profiles", "")

int main(int argc, char** argv)
{
    StartProgram(QStringLiteral("Nestkeep"), argc, argv, StartupTextDomains());
    QApplication app(argc, argv);
    TMainForm mainForm;
    return RunMainWindow(mainForm);
}
