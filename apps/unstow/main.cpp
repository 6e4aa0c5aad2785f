#include "apps/unstow/MainForm.h"
#include "common/ProgramStart.h"
#include "platform/VersionNote.h"

#include <QApplication>

SORVANE_VERSION_BLOCK("Unstow", "Restore Sorvane files", "")

int main(int argc, char** argv)
{
    StartProgram(QStringLiteral("Unstow"), argc, argv, StartupTextDomains());
    QApplication app(argc, argv);
    TMainForm mainForm;
    return RunMainWindow(mainForm);
}
