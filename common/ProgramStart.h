#pragma once

// The start-up that every program of the suite runs in main(), before and after its
// application object exists.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QWidget;

// Text domain of the run-time library's own messages.
extern const QString RuntimeTextDomain;

// The domains searched after the program's own: the run-time library's, then Inserted (in
// order), then "Units" (the shared modules).
QStringList StartupTextDomains(const QStringList& Inserted = {});

// True when there is neither an X nor a Wayland display, no platform was chosen and none is
// named in Args: the program then starts on the offscreen platform, for unattended runs.
bool NeedsOffscreenPlatform(const QStringList& Args);

// The variable that the runner of scheduled tasks sets, to the task's uuid, for the program of
// a timer's or cron's firing: the run is scheduled, and nobody is known to be there.
extern const char ScheduledRunVariable[];

// Whether the program can show a window. Platform is the Qt platform in use, or before the
// application object exists the one QT_QPA_PLATFORM asks for: offscreen and minimal show
// nothing, any other shows windows; with none chosen an X or Wayland display must be named.
bool HasDisplay(const QString& Platform, const QProcessEnvironment& Environment);
bool HasDisplay();

// Whether nobody is there to answer a window or a box, the suite's one rule: the caller's own
// option says so (Force: a run that shall ask nothing), a timer or cron fired the run
// (ScheduledRunVariable), or there is no display (HasDisplay).
bool IsUnattendedRun(bool Force, const QString& Platform, const QProcessEnvironment& Environment);
bool IsUnattendedRun(bool Force = false);

// Everything before the application object: names the program, keeps its arguments, picks
// the offscreen platform when there is no display, finds the settings folder and the
// language file, and sets up translation with Domains.
void StartProgram(
    const QString& Name, int argc, const char* const* argv, const QStringList& Domains);

// Called by each main form when it is built (the application object exists): notes whether
// a screen reader runs (ScreenReaderActive), applies the dark-mode rule, DarkOption being the
// program's own option "dark", and reports through the message service a settings file named
// by the start option "ini" that cannot be used (IniOptionProblem).
void StartMainForm(bool DarkOption);

// Shows MainForm and runs the message loop until it closes. Without a display there is no
// one to close it: the program says so on standard error and ends with exit code 1.
int RunMainWindow(QWidget& MainForm);
