#include "common/ProgramSetup.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/LangUtils.h"
#include "common/MessageService.h"
#include "common/SvUtils.h"
#include "platform/Translation.h"

#include <QCoreApplication>

const QString RuntimeTextDomain = QStringLiteral("runtime");
const char ScheduledRunVariable[] = "SORVANE_SCHEDULED_TASK";

namespace {

QStringList StartProblems;

// The platform in use, or the one the application object will take.
QString CurrentPlatform()
{
    // Read through the property: this part of the start links no QtGui.
    if (const QCoreApplication* app = QCoreApplication::instance();
        app && app->inherits("QGuiApplication"))
        return app->property("platformName").toString();
    // "name:options", or a list of names to try separated by ";"
    return qEnvironmentVariable("QT_QPA_PLATFORM")
        .section(QLatin1Char(';'), 0, 0)
        .section(QLatin1Char(':'), 0, 0);
}

}  // namespace

QStringList StartupTextDomains(const QStringList& Inserted)
{
    return QStringList {RuntimeTextDomain} + Inserted + QStringList {QStringLiteral("Units")};
}

bool HasDisplay(const QString& Platform, const QProcessEnvironment& Environment)
{
    if (Platform == QLatin1String("offscreen") || Platform == QLatin1String("minimal"))
        return false;
    // Any other platform that was chosen shows windows somewhere (a VNC server, a frame buffer).
    if (!Platform.isEmpty())
        return true;
    return !Environment.value(QStringLiteral("DISPLAY")).isEmpty()
        || !Environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

bool HasDisplay()
{
    return HasDisplay(CurrentPlatform(), QProcessEnvironment::systemEnvironment());
}

bool IsUnattendedRun(bool Force, const QString& Platform, const QProcessEnvironment& Environment)
{
    return Force || Environment.contains(QString::fromLatin1(ScheduledRunVariable))
        || !HasDisplay(Platform, Environment);
}

bool IsUnattendedRun(bool Force)
{
    return IsUnattendedRun(Force, CurrentPlatform(), QProcessEnvironment::systemEnvironment());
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
    if (NeedsOffscreenPlatform(ProgramArgs))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::setDefaultTextDomain(Name.toLower());
    InitConfigAndLanguage(
        ReadSettingsFolder(QStringLiteral("Sorvex6/")), QStringLiteral("Sorvex.cfg"), Domains);
}

void NoteStartProblem(const QString& Text)
{
    StartProblems.append(Text);
}

void ReportStartProblems()
{
    // Found before the application object existed; now there is someone to tell (a window, or
    // standard error when the program runs without one).
    QStringList problems;
    problems.swap(StartProblems);
    if (const QString problem = IniOptionProblem(); !problem.isEmpty())
        problems.prepend(problem);
    for (const QString& problem : std::as_const(problems))
        MessageService().ShowMessage(mtWarning, ProgramName, problem, TMsgDlgButtons {mbOK}, mbOK);
}
