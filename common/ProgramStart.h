#pragma once

// The start-up that every program of the suite runs in main(), before and after its
// application object exists.

#include "common/LangUtils.h"
#include "common/ProgramSetup.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

// Called by each main form when it is built (the application object exists): notes whether
// a screen reader runs (ScreenReaderActive), applies the dark-mode rule, DarkOption being the
// program's own option "dark", and says the start's problems (ReportStartProblems).
void StartMainForm(bool DarkOption);

// Shows MainForm and runs the message loop until it closes. Without a display there is no
// one to close it: the program says so on standard error and ends with exit code 1.
int RunMainWindow(QWidget& MainForm);

// What a program's own options ask of its start.
struct TRunRequest {
    bool Unattended = false;  // an unattended run (force, a schedule named)
    bool WithoutWindow = false;  // and without any window even when someone is there
};

// What main() hands to RunProgram: who the program is and how it runs. Every part but Name,
// Synopsis and MakeWindow may stay empty.
struct TProgramRecord {
    QString Name;  // "Unstow": its INI file, log and default text domain
    QStringList InsertedDomains;  // see StartupTextDomains
    QString Synopsis;  // "unstow [OPTION…] [FILE…]", the first line of its help
    const TOptionTable* Options = nullptr;  // the table its parser tests
    QStringList StartOptionsRejected;  // start options its command line refuses ("ini")
    // Options it does not know go on to the main program, so "-h" may be one of those: only
    // "--help" asks for help.
    bool PassesOtherOptions = false;
    std::function<TRunRequest(const QStringList& Args)> Request;
    // The unattended run when nobody is there (IsUnattendedRun): no widget, a core
    // application object. False leaves the program to its window.
    std::function<bool(const QStringList& Args, int& ExitCode)> RunUnattended;
    // The unattended run asked for while someone is there: boxes, but no main window.
    std::function<bool(const QStringList& Args, int& ExitCode)> RunAttended;
    // Puts up the message windows once the application object exists (InstallMsgWindows of
    // the dialogs, which lie above this layer).
    std::function<bool(bool Force)> InstallMessageWindows;
    std::function<std::unique_ptr<QWidget>(const QStringList& Args)> MakeWindow;
    // Once the window is built and before it shows; true ends the program with ExitCode.
    std::function<bool(QWidget& Window, int& ExitCode)> BeforeShow;
    // The settings file its own "ini" option names (SetIniOptionFileRule); empty: none is
    // checked, the option moves only the language file.
    std::function<QString(const QStringList& Args)> IniOptionFile;
};

// Whether Args ask for the help text: "--help" always; "-h", "-help" or any beginning of
// "help" when no word of the program's Options or of the start options begins with it, and
// not when PassesOtherOptions.
bool IsHelpRequest(const QStringList& Args, const TProgramRecord& Program);

// The synopsis line and the option table of Program, then its start options and --help.
QString HelpText(const TProgramRecord& Program);

// The program's main(): StartProgram, the help when asked for (exit 0, no window), the
// unattended run when the program asks for one and nobody is there, else the application
// object, the asked-for run with boxes or the main window.
int RunProgram(const TProgramRecord& Program, int& argc, char** argv);
