/*
 * Builds a main window that shows nothing but a title: the program info is filled in first because
 * the title is taken from it, and a settings folder that cannot be created is only reported on
 * stderr.
 */
#include "apps/slotwright/HauptForm.h"

#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "platform/BuildInfo.h"
#include "platform/Translation.h"

#include <cstdio>

THauptForm::THauptForm(QWidget* parent) : QMainWindow(parent)
{
    InitProgramInfo(QStringLiteral("Slotwright"), QStringLiteral(" - Vers. 3.10"),
        QStringLiteral(SORVANE_COPYRIGHT), ProgVersDate, ProgVersName, 2);
    setWindowTitle(ProgVersName);
    if (!InitSettingsFolder(TSettingsRule::Registered))
        std::fprintf(stderr, "%s\n",
            qUtf8Printable(Tr("The settings folder cannot be created: the settings "
                              "will not be saved.")));
}
