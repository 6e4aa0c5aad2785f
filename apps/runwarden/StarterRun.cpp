/*
 * Runs the backup jobs of a group under the group's user account and reports how they ended.
 * RunGroup gets the password, builds the commands and either starts the jobs side by side or hands
 * one command to RunAsUserAndWait. Both ways start through IUserStarter and then poll
 * CheckProcessResult, which also moves a started process on: the program is held until the login
 * is accepted and the display, if wanted, is shared. ProcessResult turns the end of a process into
 * a result code and a text. Access to the display is shared by the running programs of one account
 * and ends with the last of them.
 */
#include "apps/runwarden/StarterRun.h"

#include "common/ExtSysUtils.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WaitLoop.h"
#include "platform/Process.h"
#include "platform/Translation.h"

#include <QFileInfo>

#include <map>
#include <unistd.h>

namespace {

void WaitUntilEnded(const std::function<bool()>& Ended)
{
    TWaitOptions Options;
    Options.CheckIntervalMs = 50;
    // WaitUntil may return before the condition holds, so the condition is asked again here until
    // it does.
    while (!Ended()) {
        // Asked from a handler while another wait runs: look again shortly.
        if (WaitUntil(Ended, Options) == TWaitResult::Refused)
            usleep(50000);
    }
}

void ReportFailure(TRunContext& Context, const QString& Text)
{
    // Without a user at the screen, a failure goes to the log and the error counter, each of them
    // optional; otherwise it is only shown.
    if (!Context.Interactive) {
        if (Context.Log)
            Context.Log->append(ErrorLine(Text));
        if (Context.ErrCount)
            ++*Context.ErrCount;
    } else if (Context.ShowError) {
        Context.ShowError(Text);
    }
}

// A failed run step: the main program's "errors during backup" is not shown again when its
// own status window already waited for the user.
void HandleStepFailure(TRunContext& Context, int Status, int Result, const QString& Text)
{
    if (Context.Interactive && Result == 4 && Status >= swAlwaysWait)
        return;
    ReportFailure(Context, Text);
}

}  // namespace

// ---- Starting

bool IUserStarter::Start(const QString& Account, QString& Password, const QString& CommandLine,
    TStartedProcess& Started, QString& Error)
{
    // The caller's password is wiped right after this copy is made, whatever the outcome. Whoever
    // wants to start several programs must pass a fresh copy each time.
    QByteArray Secret = Password.toUtf8();
    WipeString(Password);
    // Becomes true only after a successful start, so each early return leaves the entry marked as
    // not running.
    Started.Running = false;
    platform::LoginAccount Found;
    switch (platform::findLoginAccount(Account.trimmed(), Found)) {
    case platform::AccountLookup::Unknown:
        platform::wipeBytes(Secret);
        Error = Account.trimmed().isEmpty() ? Tr("No user account specified!")
                                            : Tr("Unknown user account: %1").arg(Account);
        return false;
    case platform::AccountLookup::NoLoginShell:
        platform::wipeBytes(Secret);
        Error = Tr("The account \"%1\" cannot log in: its shell %2 is not listed in /etc/shells")
                    .arg(Found.name, Found.shell);
        return false;
    case platform::AccountLookup::Found:
        break;
    }
    // This undoes the quoting done when the command was built, and a quoted path comes out as one
    // argument.
    const QStringList Arguments = platform::splitCommandLine(CommandLine);
    // The name from the account lookup is kept, not the typed one, which may have blanks around
    // it. The display is later shared under this name.
    Started.Account = Found.name;
    const int Rc =
        platform::startAsUser(Found, Secret, Arguments, Started.Process, Started.ShareDisplay);
    if (Rc != 0) {
        Error = Rc == ENOENT
            ? Tr("The program su (or runuser) was not found: %1").arg(SystemErrorText(Rc))
            : SystemErrorText(Rc);
        return false;
    }
    Started.Running = true;
    return true;
}

IUserStarter& DefaultUserStarter()
{
    // One starter serves all runs whose context brings none of its own.
    static IUserStarter Starter;
    return Starter;
}

int ProcessResult(TStartedProcess& Started, int WaitError, QString& ErrorText, bool ForApp)
{
    Started.Running = false;
    // The program has ended: the display is no longer the account's.
    Started.Process.release();
    Started.Display.reset();
    if (WaitError != 0) {
        ErrorText = ExecuteErrorText(WaitError);
        return rsWaitFailed;
    }
    // If the login never succeeded, the exit code belongs to the login helper and not to the
    // backup program, so it must not be reported as a backup result.
    if (!Started.Process.loginSucceeded()) {
        QString Message = Started.Process.helperMessage();
        if (Message.isEmpty())
            Message = Tr("the login was refused");
        ErrorText = ForApp ? AppStartErrorText(Message) : StartErrorText(Message);
        return rsStartFailed;
    }
    platform::ChildProcess& Child = Started.Process.child();
    // A program ended by a signal gets 128 plus the signal number, as shells do it: signal 9 gives
    // 137. That keeps it apart from a normal end with code 0.
    const int Code = Child.signalNumber() != 0 ? 128 + Child.signalNumber() : Child.exitCode();
    if (Code == 0) {
        ErrorText.clear();
        return rsSuccess;
    }
    ErrorText = ReportedErrorText(Code & 0xFF);
    return Code & 0xFF;
}

bool AdvanceStart(TStartedProcess& Started)
{
    // False means that the login is still open or was refused; the caller simply asks again at its
    // next look.
    if (!Started.Process.loginSucceeded())
        return false;
    if (Started.Process.isHeld()) {
        // Only now, with the password accepted, and before the program can open a window.
        if (Started.ShareDisplay && CurrentDisplayAccess() == TDisplayAccess::X11)
            Started.Display = ShareDisplayWith(Started.Account, Started.DisplayProblem);
        Started.Process.release();
    }
    return true;
}

int CheckProcessResult(TStartedProcess& Started, int TimeoutMs, QString& ErrorText)
{
    // This has to happen at each look. A held program waits for its release, so without this call
    // it would never run and the wait below would go on timing out.
    AdvanceStart(Started);
    int Error = 0;
    switch (Started.Process.child().wait(TimeoutMs, Error)) {
    case platform::ChildProcess::WaitResult::TimedOut:
        return rsRunning;
    case platform::ChildProcess::WaitResult::Failed:
        return ProcessResult(Started, Error, ErrorText);
    case platform::ChildProcess::WaitResult::Ended:
        break;
    }
    return ProcessResult(Started, 0, ErrorText);
}

int RunAsUserAndWait(const QString& Account, QString& Password, QString& Error,
    const QString& Command, TRunContext& Context)
{
    IUserStarter& Starter = Context.Starter ? *Context.Starter : DefaultUserStarter();
    TStartedProcess Started;
    Started.ShareDisplay = Context.ShareDisplay;
    QString Message;
    if (!Starter.Start(Account, Password, Command, Started, Message)) {
        // The start itself failed, so there is no process to wait for; Error gets the complete
        // text for the user.
        Error = StartErrorText(Message);
        return rsStartFailed;
    }
    int Result = rsRunning;
    // The timeout of 0 makes each look return at once, which leaves the waiting to WaitUntilEnded.
    WaitUntilEnded([&] {
        Result = CheckProcessResult(Started, 0, Error);
        return Result != rsRunning;
    });
    return Result;
}

bool RunGroup(const TTaskProperties& Group, TRunContext& Context)
{
    // RunGroup returns false only if the user cancels the password question. Failures, like this
    // one, are reported through the context and still return true.
    if (Group.CheckedCount() == 0) {
        // Starting the main program with no job would only end in its own error.
        ReportFailure(Context, NoTasksText());
        return true;
    }
    QString Password;
    if (geteuid() == 0) {
        // runuser needs none.
    } else if (!Group.PwdPrompt && !Group.Pwd.isEmpty()) {
        // The stored password is used only if the group does not ask for each run. An unreadable
        // one is empty and therefore leads to the question below.
        Password = Group.Pwd;
    } else {
        if (!Context.AskPassword) {
            // Nobody is there to type it: not a cancel, an error of the run.
            ReportFailure(
                Context, Group.PwdUnreadable ? UnreadablePasswordText(Group) : NoPromptText(Group));
            return true;
        }
        const QString Prompt =
            Tr("Enter the password for user \"%1\"\r\nto start the backups of group \"%2\"")
                .arg(Group.User, Group.Desc);
        if (!Context.AskPassword(Prompt, Password)) {
            WipeString(Password);
            return false;
        }
    }
    IUserStarter& Starter = Context.Starter ? *Context.Starter : DefaultUserStarter();
    const QString Base = BuildStartCommand(Group, Context.SvPath, Context.AIniPath);

    if (Group.ParProc) {
        struct TRunning {
            TStartStep Step;
            TStartedProcess Started;
        };
        // The runs are held by pointer, so a growing vector moves only the pointers and each
        // process entry stays where it is.
        std::vector<std::unique_ptr<TRunning>> Runs;
        for (const TStartStep& Step : ParallelSteps(Group, Base)) {
            if (Context.Log)
                Context.Log->append(TaskLine(Step.Path));
            auto Run = std::make_unique<TRunning>();
            Run->Step = Step;
            Run->Started.ShareDisplay = Context.ShareDisplay;
            // Start wipes the string it is given, so each job needs its own copy.
            QString Pwd = Password;
            QString Message;
            // A job that fails to start is reported and left out of the wait; the remaining ones
            // are still started.
            if (Starter.Start(Group.User, Pwd, Step.CommandLine, Run->Started, Message))
                Runs.push_back(std::move(Run));
            else
                ReportFailure(Context, StartErrorText(Message));
        }
        // All starts are done, so the password need not stay in memory during the backups, which
        // may take hours.
        WipeString(Password);
        // Each pass visits all runs, even after finding one still active, because the visit is
        // also what releases a held program. The result is true once none is left.
        auto Poll = [&] {
            bool Left = false;
            for (auto& Run : Runs) {
                // A finished run is skipped in later passes, so its failure is reported once.
                if (!Run->Started.Running)
                    continue;
                QString Text;
                const int Result = CheckProcessResult(Run->Started, 0, Text);
                if (Result == rsRunning) {
                    Left = true;
                    continue;
                }
                if (Result > 0)
                    HandleStepFailure(Context, Group.Status, Result,
                        Text + QStringLiteral(" - ") + BackupTaskText(Run->Step.Path));
            }
            return !Left;
        };
        WaitUntilEnded(Poll);
        return true;
    }

    // At least one job is checked, as tested at the top, so the list has a first step.
    const QList<TStartStep> Steps = SequentialSteps(Group, Base);
    // A single process handles all the jobs, but the log still names each one.
    if (Context.Log)
        for (int I = 0; I < Group.TaskCount(); ++I)
            if (Group.IsChecked(I))
                Context.Log->append(TaskLine(Group.TaskFile(I)));
    QString Error;
    const int Result =
        RunAsUserAndWait(Group.User, Password, Error, Steps.first().CommandLine, Context);
    WipeString(Password);
    if (Result != rsSuccess)
        HandleStepFailure(Context, Group.Status, Result, Error);
    return true;
}

// ---- The display

TDisplayAccess CurrentDisplayAccess()
{
    // Wayland is tested first because such a session usually sets DISPLAY as well, for its X11
    // compatibility server.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        return TDisplayAccess::Wayland;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return TDisplayAccess::X11;
    return TDisplayAccess::None;
}

std::shared_ptr<platform::DisplayGrant> ShareDisplayWith(const QString& User, QString& Problem)
{
    // Weak: the grant lives only as long as a running program of the account holds it.
    static std::map<QString, std::weak_ptr<platform::DisplayGrant>> Shares;
    Problem.clear();
    if (CurrentDisplayAccess() != TDisplayAccess::X11) {
        Problem = Tr("Programs of other user accounts cannot open windows on this display.");
        return nullptr;
    }
    // A second program of the same account joins the existing grant. When the last holder drops
    // it, lock() gives null and the display has to be granted anew.
    if (auto Shared = Shares[User].lock())
        return Shared;
    auto Grant = std::make_shared<platform::DisplayGrant>();
    const QString Refusal = Grant->grant(User);
    // A refused grant is not remembered, so the next start for this account tries again.
    if (!Refusal.isEmpty()) {
        Problem = Tr("The display refused access for %1: %2").arg(User, Refusal);
        return nullptr;
    }
    // The map does not keep the grant alive; the returned pointer does, until ProcessResult resets
    // it.
    Shares[User] = Grant;
    return Grant;
}
