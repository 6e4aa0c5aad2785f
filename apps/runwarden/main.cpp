#include "apps/runwarden/MainForm.h"
#include "common/ProgramStart.h"
#include "platform/VersionNote.h"

#include <QApplication>

SORVANE_VERSION_BLOCK("Runwarden", "Start backups as another user", "")

int main(int argc, char** argv)
{
    // The internet layer's messages come between the run-time library's and the shared ones.
    StartProgram(
        QStringLiteral("Runwarden"), argc, argv, StartupTextDomains({QStringLiteral("Indy10")}));
    QApplication app(argc, argv);
    TMainForm mainForm;
    return RunMainWindow(mainForm);
}
