#include "apps/slotwright/HauptForm.h"
#include "apps/slotwright/SlotwrightMain.h"
#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/MessageService.h"
#include "common/ProgramStart.h"
#include "common/SvUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/VersionNote.h"

#include <QApplication>

SORVANE_VERSION_BLOCK("Slotwright", "Alternating backup schedules", "")

int main(int argc, char** argv)
{
    StartProgram(QStringLiteral("Slotwright"), argc, argv, StartupTextDomains());
    QApplication app(argc, argv);
    InstallMsgWindows();
    // A step named on the command line runs without the window.
    InitSettingsFolder(TSettingsRule::Registered);
    const TSlotwrightCommand command = ParseSlotwrightCommand(ProgramArgs, SettingsFolder);
    const QString iniName = command.UseAltIni ? command.IniName : DefaultProgramIniFile();
    const bool isBatch = IsUnattendedRun();
    if (isBatch)
        SetMessageService(nullptr);  // nobody to answer a box
    int exitCode = 0;
    if (CheckSchedule(command, iniName, FindMainProgram(), isBatch, exitCode))
        return exitCode;
    THauptForm mainForm;
    return RunMainWindow(mainForm);
}
