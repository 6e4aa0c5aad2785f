#include "apps/nestkeep/NestkeepMain.h"
#include "common/InitProg.h"
#include "common/LangUtils.h"
#include "common/MessageService.h"
#include "common/ProgramStart.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/VersionNote.h"

#include <QApplication>
#include <QCoreApplication>

SORVANE_VERSION_BLOCK("Nestkeep", "Back up and restore mail profiles", "")

int main(int argc, char** argv)
{
    StartProgram(QStringLiteral("Nestkeep"), argc, argv, StartupTextDomains());
    // An unattended run (option force) ends here, without the window, with the run's result
    // as exit code. With nobody there (no display, or a scheduled firing) it makes no widget
    // at all and needs no graphical platform; else its messages are boxes that close by
    // themselves.
    if (ParseNestkeepCommandLine(ProgramArgs).Force) {
        if (IsUnattendedRun()) {
            QCoreApplication app(argc, argv);
            // What the window's start would have said, on standard error.
            if (const QString problem = IniOptionProblem(); !problem.isEmpty())
                MessageService().ShowMessage(mtWarning, ProgramName, problem, TMsgDlgButtons {mbOK}, mbOK);
            TNestkeepSetup setup;
            LoadNestkeepSetup(ProgramArgs, setup);
            return RunNestkeepUnattended(setup);
        }
        QApplication app(argc, argv);
        InstallMsgWindows();
        TNestkeepSetup setup;
        LoadNestkeepSetup(ProgramArgs, setup);
        StartMainForm(setup.UseDarkMode);
        return RunNestkeepUnattended(setup);
    }
    QApplication app(argc, argv);
    InstallMsgWindows();
    TMainForm mainForm(ProgramArgs);
    return RunMainWindow(mainForm);
}
