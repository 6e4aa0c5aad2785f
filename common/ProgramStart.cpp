#include "common/ProgramStart.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/LangUtils.h"
#include "common/MessageService.h"
#include "common/StyleUtils.h"
#include "common/SvUtils.h"
#include "common/SystemInfo.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>

const QString RuntimeTextDomain = QStringLiteral("runtime");

namespace {

// Set when StartProgram chose the offscreen platform.
bool StartedWithoutDisplay = false;

} // namespace

QStringList StartupTextDomains(const QStringList& Inserted)
{
    return QStringList {RuntimeTextDomain} + Inserted + QStringList {QStringLiteral("Units")};
}

bool NeedsOffscreenPlatform(const QStringList& Args)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    for (const QString& arg : Args)
        if (arg == QLatin1String("-platform") || arg == QLatin1String("--platform")
            || arg.startsWith(QLatin1String("-platform=")))
            return false;
    return true;
}

void StartProgram(
    const QString& Name, int argc, const char* const* argv, const QStringList& Domains)
{
    SetProgramIdentity(Name, argc, argv);
    if (NeedsOffscreenPlatform(ProgramArgs)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        StartedWithoutDisplay = true;
    }
    platform::setDefaultTextDomain(Name.toLower());
    InitConfigAndLanguage(
        ReadSettingsFolder(QStringLiteral("Sorvex6/")), QStringLiteral("Sorvex.cfg"), Domains);
}

void StartMainForm(bool DarkOption)
{
    ScreenReaderActive = IsScreenReaderActive();
    ApplyProgramDarkMode(DarkOption, ConfigFileName);
    // Found before the application object existed; now there is someone to tell (a window, or
    // standard error when the program runs without one).
    if (const QString problem = IniOptionProblem(); !problem.isEmpty())
        MessageService().ShowMessage(mtWarning, ProgramName, problem, TMsgDlgButtons {mbOK}, mbOK);
}

int RunMainWindow(QWidget& MainForm)
{
    if (StartedWithoutDisplay) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(ProgramName),
            qUtf8Printable(Tr("No display is available to show the window.")));
        return 1;
    }
    MainForm.show();
    return QApplication::exec();
}
