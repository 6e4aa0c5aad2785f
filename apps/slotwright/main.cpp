#include "apps/slotwright/HauptForm.h"
#include "common/ProgramStart.h"
#include "platform/VersionNote.h"

#include <QApplication>

SORVANE_VERSION_BLOCK("Slotwright", "Alternating backup schedules", "")

int main(int argc, char** argv)
{
    StartProgram(QStringLiteral("Slotwright"), argc, argv, StartupTextDomains());
    QApplication app(argc, argv);
    THauptForm mainForm;
    return RunMainWindow(mainForm);
}
