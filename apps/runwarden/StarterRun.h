#pragma once

// Runwarden's runs without a window: the start of the main program as the group's user and
// the group runs (StarterRun.cpp), and the unattended run with its log and error mail
// (StarterRunForce.cpp). What varies in a run (the password prompt, message boxes, starting
// processes, the clock, the mail, the after-run action) comes in through TRunContext,
// TForceEnvironment and TUnattendedHooks, so that tests reach every path without a window.

#include "apps/runwarden/StarterRules.h"
#include "platform/UserProcess.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// A started process and how it ended. The display is shared with the account from its
// login until the process ends (ProcessResult), when the run asks for it.
struct TStartedProcess {
    platform::UserProcess Process;
    bool Running = false;
    // Set before the start: hold the program after the login until the display is shared.
    bool ShareDisplay = false;
    QString Account;  // the login name, once started
    std::shared_ptr<platform::DisplayGrant> Display;
    QString DisplayProblem;  // why the display could not be shared
};

// Starting processes as another user; tests may replace it. The default is the real one.
class IUserStarter {
public:
    virtual ~IUserStarter() = default;
    // Starts the command line (one text, double-quote quoting) as Account with Password
    // (wiped here). False with Error (the message for "Error on starting ...") on failure.
    virtual bool Start(const QString& Account, QString& Password, const QString& CommandLine,
        TStartedProcess& Started, QString& Error);
};
IUserStarter& DefaultUserStarter();

// The result of an ended process: 0; the program's exit code (its low byte, a signal as
// 128 + its number) with "Error reported by Sorvane: ..."; 7 with "Error on starting
// Sorvane: ..." when the login was refused; 8 with "Error on executing Sorvane: ..." when
// the end could not be learned (Error: its errno). ForApp: the texts for another program.
int ProcessResult(TStartedProcess& Started, int WaitError, QString& ErrorText, bool ForApp = false);
// Waits up to TimeoutMs for Started (0: just looks); rsRunning while it runs.
int CheckProcessResult(TStartedProcess& Started, int TimeoutMs, QString& ErrorText);
// Once the login of a held start has succeeded: shares the display with the account and lets
// the program go on. Call it while waiting; true once the login has been seen.
bool AdvanceStart(TStartedProcess& Started);

// What a group run needs from around it.
struct TRunContext {
    bool Interactive = true;
    QString SvPath;
    QString AIniPath;
    // The run log and the error count of an unattended run.
    QStringList* Log = nullptr;
    int* ErrCount = nullptr;
    // Interactive error box.
    std::function<void(const QString&)> ShowError;
    // Asks the password with Prompt; false on cancel.
    std::function<bool(const QString& Prompt, QString& Password)> AskPassword;
    IUserStarter* Starter = nullptr;  // nullptr: DefaultUserStarter()
    // Share the X display with the account while its programs run (the window's runs).
    bool ShareDisplay = false;
};

// Runs Group (a copy: the window may change its own meanwhile). False only when the
// password prompt was cancelled.
bool RunGroup(const TTaskProperties& Group, TRunContext& Context);

// Starts Command as Account and waits for its end: the result code with Error.
int RunAsUserAndWait(const QString& Account, QString& Password, QString& Error,
    const QString& Command, TRunContext& Context);

// Whether a window of another account can appear on this display: on X11 while the account
// is let in (ShareDisplayWith); never on Wayland.
enum class TDisplayAccess { X11, Wayland, None };
TDisplayAccess CurrentDisplayAccess();
// Lets User's programs use the X display for as long as any holder keeps the result: one
// grant per account, taken back when the last holder lets go (or this program ends). Null,
// with Problem, when it could not.
std::shared_ptr<platform::DisplayGrant> ShareDisplayWith(const QString& User, QString& Problem);

// ---- The unattended run

// Appends Lines and an empty line to LogName, CR LF after each, in one write; tries once
// more after RetryMs. Empty on success, else the reason.
QString AppendRunLog(const QString& LogName, const QStringList& Lines, int RetryMs = 2000);

// Sends the mail of BuildErrorMail with Mailer; empty on success, else the errors as one text.
QString SendErrorMail(TmMailer& Mailer, const TStarterMailData& MailData, const QStringList& Log,
    int ErrCount, const QString& UserAgent);

// Ending other programs (X11: the client windows of the window manager, same user only).
struct TTerminateReport {
    bool Supported = true;
    QStringList Errors;  // "Terminating of "x" failed:" and the reason, one pair per entry
    QString Warning;  // why nothing could be ended (Wayland, no display): no run error
};
TTerminateReport TerminateAllPrograms();

struct TForceEnvironment {
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    QString ProgramTitle = QStringLiteral("Runwarden");
    QString Bitness;
    QString Version;
    QString LogName;
    QString SvPath;
    QString AIniPath;
    TStarterMailData MailData;
    const TGroupList* Groups = nullptr;
    IUserStarter* Starter = nullptr;
    // The choice dialog of "prompt": -1 cancel, else choice + 256 with the terminate box.
    std::function<int(const QString& Groups)> AskChoice;
    // Null when nobody can answer: a group that needs a password is then an error.
    std::function<bool(const QString& Prompt, QString& Password)> AskPassword;
    std::function<TTerminateReport()> Terminate = TerminateAllPrograms;
    std::function<bool()> LockScreen;
    // Sends the error mail; empty or the failure.
    std::function<QString(const QStringList& Log, int ErrCount)> SendMail;
    // The after-run action; empty or the failure.
    std::function<QString(TDownMode, TSuspendMode)> AfterRun;
    std::function<void(const QString&)> ReportProblem;  // standard error and the journal
    int LogRetryMs = 2000;
    QString SettingsProblem;  // the settings file could not be read (KeepDamagedSettings)
};

struct TForceResult {
    bool Ended = false;  // the program ends without its window
    int ExitCode = 0;  // 0, or 1 when errors were counted or the main program is missing
    QStringList Log;
    int ErrCount = 0;
};

// The unattended run (option "force"), or nothing without it.
TForceResult CheckForce(const TStarterCommand& Command, TForceEnvironment& Env);

// What the program learns from its command line and settings before it knows whether it
// shows a window: no widget is made here.
struct TStarterSetup {
    TStarterCommand Command;
    QString ProgVersName;
    QString ProgVersDate;
    QString IniName;
    QString SettingsFolder;
    QString AIniPath;
    QString JobDir;
    QString SvPath;
    QString LogName;
    QString SettingsProblem;  // KeepDamagedSettings
};
// Program information, settings folder and file, the main program, and the groups read
// into Settings.
void LoadStarterSetup(const QStringList& Args, TStarterSetup& Setup, TStarterSettings& Settings);
// What an unattended run asks of whoever started it. Empty: nobody is there (no display),
// nothing asks, a message that would wait goes to standard error, and no widget is made.
struct TUnattendedHooks {
    // Someone can answer: messages may wait for the user in a box.
    bool Attended = false;
    // The choice of "prompt" and the password of a group (see TForceEnvironment).
    std::function<int(const QString& Groups)> AskChoice;
    std::function<bool(const QString& Prompt, QString& Password)> AskPassword;
};
// The unattended run with the program's real services; the exit code.
int RunStarterUnattended(const TStarterSetup& Setup, const TStarterSettings& Settings,
    const TUnattendedHooks& Hooks = {});
