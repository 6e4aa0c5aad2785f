#include "common/ProgramStart.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/LangUtils.h"
#include "common/MessageService.h"
#include "common/StringUtils.h"
#include "common/StyleUtils.h"
#include "common/SvUtils.h"
#include "common/SystemInfo.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <cstdio>

const QString RuntimeTextDomain = QStringLiteral("runtime");
const char ScheduledRunVariable[] = "SORVANE_SCHEDULED_TASK";

namespace {

QStringList StartProblems;

// The platform in use, or the one the application object will take.
QString CurrentPlatform()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::platformName();
    // "name:options", or a list of names to try separated by ";"
    return qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
}

bool TableTakes(const TOptionTable& Table, const QString& Word)
{
    for (const TOptionWord& option : Table)
        if (IsAbbrevOf(Word, QLatin1String(option.Word)))
            return true;
    return false;
}

const int HelpColumn = 24;

// Head (an option as it is written) and its text, the texts starting in one column.
void AppendHelpLine(QString& Text, QString Head, const char* Description)
{
    Head.prepend(QStringLiteral("  "));
    if (Head.size() < HelpColumn)
        Head = Head.leftJustified(HelpColumn);
    else
        Head += QLatin1Char('\n') + QString(HelpColumn, QLatin1Char(' '));
    Text += Head + Tr(Description) + QLatin1Char('\n');
}

void AppendOptionLine(QString& Text, const TOptionWord& Option, const char* Description)
{
    QString head = QLatin1Char('-') + QLatin1String(Option.Word);
    if (Option.Value)
        head += QLatin1Char(':') + QLatin1String(Option.Value);
    AppendHelpLine(Text, head, Description);
}

} // namespace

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

void StartMainForm(bool DarkOption)
{
    ScreenReaderActive = IsScreenReaderActive();
    ApplyProgramDarkMode(DarkOption, ConfigFileName);
    ReportStartProblems();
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

int RunMainWindow(QWidget& MainForm)
{
    if (!HasDisplay()) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(ProgramName),
            qUtf8Printable(Tr("No display is available to show the window.")));
        return 1;
    }
    MainForm.show();
    return QApplication::exec();
}

bool IsHelpRequest(const QStringList& Args, const TProgramRecord& Program)
{
    for (const QString& arg : Args) {
        if (arg == QLatin1String("--help"))
            return true;
        if (Program.PassesOtherOptions || !arg.startsWith(QLatin1Char('-'))
            || arg.contains(QLatin1Char(':')))
            continue;
        const QString word = arg.mid(1);
        if (word.isEmpty() || !IsAbbrevOf(word, QStringLiteral("help")))
            continue;
        // "-h" is help only where it takes no word of the program's own away.
        if ((Program.Options && TableTakes(*Program.Options, word))
            || TableTakes(StartOptionTable(), word))
            continue;
        return true;
    }
    return false;
}

QString HelpText(const TProgramRecord& Program)
{
    QString text = Tr("Usage:") + QLatin1Char(' ') + Program.Synopsis + QStringLiteral("\n\n");
    QStringList shown;
    if (Program.Options) {
        text += Tr("Options (any beginning of a word will do; the first word that fits wins):")
                + QLatin1Char('\n');
        for (const TOptionWord& option : *Program.Options) {
            if (!option.Text)
                continue;
            AppendOptionLine(text, option, option.Text);
            shown.append(QLatin1String(option.Word));
        }
        if (Program.PassesOtherOptions)
            text += Tr("Every other option goes on to Sorvex.") + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    text += Tr("Start options of every program:") + QLatin1Char('\n');
    for (const TOptionWord& option : StartOptionTable()) {
        const QString word = QLatin1String(option.Word);
        if (shown.contains(word) || Program.StartOptionsRejected.contains(word))
            continue;
        AppendOptionLine(text, option, option.Text);
    }
    const bool shortHelp = IsHelpRequest({QStringLiteral("-h")}, Program);
    AppendHelpLine(text, shortHelp ? QStringLiteral("--help, -h") : QStringLiteral("--help"),
        "prints this text and ends");
    return text;
}

int RunProgram(const TProgramRecord& Program, int& argc, char** argv)
{
    StartProgram(Program.Name, argc, argv, StartupTextDomains(Program.InsertedDomains));
    SetIniOptionFileRule(Program.IniOptionFile ? Program.IniOptionFile
                                               : [](const QStringList&) { return QString(); });
    if (IsHelpRequest(ProgramArgs, Program)) {
        std::fputs(qUtf8Printable(HelpText(Program)), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const TRunRequest request = Program.Request ? Program.Request(ProgramArgs) : TRunRequest();
    int exitCode = 0;
    if (request.Unattended && Program.RunUnattended && IsUnattendedRun(request.WithoutWindow)) {
        // Nobody is there: no widget is made, and no window system is needed.
        QCoreApplication core(argc, argv);
        if (Program.RunUnattended(ProgramArgs, exitCode))
            return exitCode;
    }
    QApplication app(argc, argv);
    if (Program.InstallMessageWindows)
        Program.InstallMessageWindows(false);
    if (request.Unattended && Program.RunAttended && Program.RunAttended(ProgramArgs, exitCode))
        return exitCode;
    const std::unique_ptr<QWidget> window = Program.MakeWindow(ProgramArgs);
    if (Program.BeforeShow && Program.BeforeShow(*window, exitCode))
        return exitCode;
    return RunMainWindow(*window);
}
