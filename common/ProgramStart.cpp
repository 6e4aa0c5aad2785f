/*
 * Carries a program from main() to its exit code: RunProgram takes a record of callbacks and goes
 * through set-up, help, a run without a window and the main window, in that order, and most steps
 * can end the program. Help comes before any application object exists and so works without a
 * display. IsHelpRequest and HelpText read the same option tables, which keeps the printed help
 * and the accepted words in step.
 */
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
#include <QWidget>

#include <cstdio>

namespace {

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
    // The indent counts: 23 characters get one blank of padding, while 24 would touch the text,
    // which then goes to the next line.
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

}  // namespace

void StartMainForm(bool DarkOption)
{
    ScreenReaderActive = IsScreenReaderActive();
    ApplyProgramDarkMode(DarkOption, ConfigFileName);
    // Comes after the style is applied, so that a box it puts up already has the chosen colours.
    ReportStartProblems();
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
        // A lone "-" leaves an empty word, which IsAbbrevOf would take for a beginning of "help".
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
            // An entry without a text stays out of the help but still takes its word from "-h" in
            // TableTakes.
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
    // Asks the test itself, so "-h" is promised only where it works: a program option "hidden"
    // would take "-h" away, and just "--help" is listed.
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
        // Output is buffered, so a failed write may show only at the flush; it then gives exit
        // code 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const TRunRequest request = Program.Request ? Program.Request(ProgramArgs) : TRunRequest();
    int exitCode = 0;
    if (request.Unattended && Program.RunUnattended && IsUnattendedRun(request.WithoutWindow)) {
        // Nobody is there: no widget is made, and no window system is needed.
        QCoreApplication core(argc, argv);
        // On False the block ends and destroys core before the QApplication below is made: Qt
        // allows one application object at a time.
        if (Program.RunUnattended(ProgramArgs, exitCode))
            return exitCode;
    }
    QApplication app(argc, argv);
    if (Program.InstallMessageWindows)
        Program.InstallMessageWindows(false);
    // Also reached when RunUnattended has given False or is not set, so it can run with nobody
    // there.
    if (request.Unattended && Program.RunAttended && Program.RunAttended(ProgramArgs, exitCode))
        return exitCode;
    // Declared after app, so the window is destroyed before it, as Qt demands of widgets.
    // MakeWindow is called untested and its result dereferenced: each record must set it and
    // return a window.
    const std::unique_ptr<QWidget> window = Program.MakeWindow(ProgramArgs);
    if (Program.BeforeShow && Program.BeforeShow(*window, exitCode))
        return exitCode;
    return RunMainWindow(*window);
}
