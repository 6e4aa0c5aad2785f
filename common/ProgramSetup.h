#pragma once

// The part of every program's start that needs no window: who the program is, its settings
// and language, whether anybody is there to answer, and the problems found on the way. The
// runner of scheduled tasks and the programs' unattended runs use it without a widget.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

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

// Notes a problem found while the program starts (its settings damaged, say) for
// ReportStartProblems: nothing may be there yet to say it to.
void NoteStartProblem(const QString& Text);

// Says, through the message service, a settings file named by the start option "ini" that
// cannot be used (IniOptionProblem) and each noted problem, once: a box where someone is there,
// standard error where nobody is. StartMainForm calls it, and so does each unattended run of
// RunProgram's records that ends without a window, once it has read its settings.
void ReportStartProblems();
