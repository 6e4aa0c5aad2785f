/*
 * Has InitProgramInfo set the version title and date, uses that title for the window, then
 * prepares the portable settings folder; a failure there prints a warning to stderr and start-up
 * goes on.
 */
#include "apps/gadgetsave/MainForm.h"

#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "platform/BuildInfo.h"
#include "platform/Translation.h"

#include <cstdio>

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    InitProgramInfo(QStringLiteral("Gadgetsave"), QStringLiteral(" - Vers. 1.2"),
        QStringLiteral(SORVANE_COPYRIGHT), ProgVersDate, ProgVersName, 2);
    setWindowTitle(ProgVersName);
    if (!InitSettingsFolder(TSettingsRule::Portable))
        std::fprintf(stderr, "%s\n",
            qUtf8Printable(Tr("The settings folder cannot be created: the settings "
                              "will not be saved.")));
}
