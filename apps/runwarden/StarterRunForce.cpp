/*
 * Carries out a run without a window, from the command line to the exit code. LoadStarterSetup
 * parses the arguments, finds the settings file and reads it; RunStarterUnattended then binds the
 * real mailer, screen lock and after-run action into a TForceEnvironment and hands it to
 * CheckForce, which does the run. One list of lines and one error count grow through the whole
 * run, shared with RunGroup by pointer. They feed the error mail first, then the log file, then
 * the exit code, and the after-run action comes last.
 */
#include "apps/runwarden/StarterRun.h"
#include "common/AfterRunAction.h"
#include "common/DamagedSettings.h"
#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/MessageService.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "platform/AtomicFile.h"
#include "platform/BuildInfo.h"
#include "platform/FileIo.h"
#include "platform/PowerActions.h"
#include "platform/Process.h"
#include "platform/ProcessSignal.h"
#include "platform/Processes.h"
#include "platform/Translation.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <syslog.h>
#include <unistd.h>

// The parser takes its keywords from this table and main.cpp hands the same table to the program
// start. A new option needs an entry here and a branch in ParseStarterCommand; with the entry
// alone the word is recognised and then silently dropped.
const TOptionTable StarterOptions = {
    {"force", nullptr, "runs the named groups, one after the other, without the window"},
    {"term", nullptr, "before the backups, ends the user's other programs that have a window"},
    {"logmode", "N", "writes the run log when N is not 0 (a missing number counts as 1)"},
    {"prompt", nullptr, "first asks which action follows the backups"},
    {"lockscreen", nullptr, "locks the screen while the backups run; -l alone means this"},
    {"dark", nullptr, "the dark style"},
    {"end", "MODE", "after the run: shutdown, lockdown, logoff, restart or poweroff"},
    {"suspend", "MODE", "after the run: standby or hibernate"},
    {"ini", "FILE",
        "another settings file: an absolute folder (ending in /, or without extension) gets "
        "Runwarden.ini in it; a relative name lies in the suite's default settings folder"},
};

namespace {

// Built from StarterOptions at program start, so it must stay below that table: within one source
// file such objects are initialised from top to bottom.
const QStringList StarterKeywords = OptionWords(StarterOptions);

// toInt fails on an empty text, on letters and on a number too large for int, and each of these
// counts as 1. So "logmode" and "logmode:x" switch the log on, and only a value that reads as 0
// switches it off.
int NumberOrOne(const QString& Text)
{
    bool Ok = false;
    const int N = Text.trimmed().toInt(&Ok);
    return Ok ? N : 1;
}

// What xprop writes: a window list or a few properties; a display that does not answer must
// not hold the unattended run.
QByteArray XpropOutput(const QStringList& Arguments, int& Rc)
{
    QByteArray Output;
    Rc = platform::runForOutput(
        QStringList {QStringLiteral("xprop")} + Arguments, 10000, 1 << 20, Output);
    return Output;
}

// The owner of a process is read from its folder in /proc. A process that has ended since its
// window was listed has no folder and gives uint(-2), which does not match an ordinary user's id,
// so the caller passes it over.
uint ProcessOwner(pid_t Pid)
{
    const QFileInfo Info(QStringLiteral("/proc/%1").arg(Pid));
    return Info.exists() ? Info.ownerId() : uint(-2);
}

}  // namespace

// ---- The command line

TStarterCommand ParseStarterCommand(const QStringList& Args)
{
    // Goes through the arguments once, and a later option overwrites an earlier one. An argument
    // that OptionText does not take for an option becomes a group name, in the order given, which
    // is also the order of the run. It must stay free of side effects, since main.cpp parses the
    // same arguments more than once.
    TStarterCommand C;
    for (const QString& Arg : Args) {
        const std::optional<QString> Option = OptionText(Arg, StarterKeywords);
        if (!Option) {
            if (!Arg.isEmpty())
                C.Groups.append(Arg);
            continue;
        }
        const QString Text = *Option;
        // Only the first colon splits, so a value may contain colons itself: "ini:/a:b" gives the
        // word "ini" and the value "/a:b".
        const qsizetype Colon = Text.indexOf(QLatin1Char(':'));
        const QString Word = Colon < 0 ? Text : Text.left(Colon);
        const QString Value = Colon < 0 ? QString() : Text.mid(Colon + 1);
        auto Is = [&Word](const char* Keyword) { return IsAbbrevOf(Word, QLatin1String(Keyword)); };
        if (Word.isEmpty())
            continue;
        // The first matching branch wins, so the order decides for an abbreviation that fits two
        // keywords. "l:0" has a colon and goes to logmode, switching the log off; "l" fits
        // lockscreen too and falls through to it; "log" does not fit lockscreen and switches the
        // log on.
        if (Is("force")) {
            C.Force = true;
        } else if (Is("term")) {
            C.TermProgs = true;
        } else if (Is("logmode") && (Colon >= 0 || !Is("lockscreen"))) {
            // A value is what tells it from "lockscreen": "-l" alone locks the screen.
            C.WriteLog = NumberOrOne(Value) != 0;
        } else if (Is("prompt")) {
            C.ActPrompt = true;
        } else if (Is("lockscreen")) {
            C.LockScreen = true;
        } else if (Is("dark")) {
            C.UseDarkMode = true;
        } else if (Is("end")) {
            // Case does not matter, but the mode has to be written in full: "end:RESTART" sets
            // dmRestart, while "end:rest" matches nothing and leaves LogOffMode as it was.
            const QString V = Value.toLower();
            if (V == QLatin1String("shutdown"))
                C.LogOffMode = dmShutdown;
            else if (V == QLatin1String("lockdown")) {
                // "lockdown" has no mode of its own: it is a shutdown after the run plus a screen
                // locked before the first group starts.
                C.LogOffMode = dmShutdown;
                C.LockScreen = true;
            } else if (V == QLatin1String("logoff"))
                C.LogOffMode = dmLogOff;
            else if (V == QLatin1String("restart"))
                C.LogOffMode = dmRestart;
            else if (V == QLatin1String("poweroff"))
                C.LogOffMode = dmPowerOff;
        } else if (Is("suspend")) {
            const QString V = Value.toLower();
            if (V == QLatin1String("standby"))
                C.SuspendMode = smStandby;
            else if (V == QLatin1String("hibernate"))
                C.SuspendMode = smHibernate;
        } else if (Is("ini") && Colon >= 0) {
            // IniGiven is kept apart from the text because "ini:" gives an empty value and still
            // counts as given. It also keeps LoadStarterSetup from migrating old settings.
            C.IniOption = Value;
            C.IniGiven = true;
        }
    }
    return C;
}

QString ConfigListText(const QStringList& Groups)
{
    return Groups.join(QLatin1Char(','));
}

// ---- The run log

QString AppendRunLog(const QString& LogName, const QStringList& Lines, int RetryMs)
{
    QByteArray Bytes;
    for (const QString& Line : Lines)
        Bytes += Line.toUtf8() + "\r\n";
    Bytes += "\r\n";
    int Rc = 0;
    // Only a failed open is tried again. A failed write or close leaves the loop at once, because
    // some of the lines may already be in the file and a second attempt would append them twice.
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        if (Attempt > 0)
            QThread::msleep(RetryMs);
        platform::FileDescriptor Fd;
        Rc = platform::openLog(LogName, platform::AtomicFile::Mode::KeepOrPrivate, Fd);
        if (Rc != 0)
            continue;
        // One write, so that runs ending at the same time do not interleave their lines.
        qint64 Done = 0;
        Rc = platform::writeFully(Fd.get(), Bytes.constData(), Bytes.size(), Done);
        // Closing can still report an error of the write, so the lines count as written only after
        // it succeeds.
        if (Rc == 0)
            Rc = Fd.close();
        if (Rc == 0)
            return QString();
        break;
    }
    return Tr("The log file \"%1\" cannot be written: %2").arg(LogName, SystemErrorText(Rc));
}

// ---- The error mail

QString SendErrorMail(TmMailer& Mailer, const TStarterMailData& MailData, const QStringList& Log,
    int ErrCount, const QString& UserAgent)
{
    const TErrorMail Mail = BuildErrorMail(MailData, Log, ErrCount);
    Mailer.Subject = Mail.Subject;
    Mailer.SetRecipientsText(MailData.Recipients);
    Mailer.Host = MailData.SMTP;
    Mailer.Port = quint16(MailData.Port);
    Mailer.UserId = MailData.Username;
    Mailer.Password = MailData.Password;
    Mailer.SetSecureTransfer(MailData.SecureMode);
    Mailer.HeloName = QStringLiteral("Sorvane");
    Mailer.SetLogname(GetLogFolder() + QStringLiteral("SvSmtp.log"));
    Mailer.SetWriteLogFile(MailData.WriteLog);
    Mailer.From = Mail.From;
    // The mailer belongs to the caller. Without clearing the headers here and the body below,
    // whatever an earlier mail added would go out again with this one.
    Mailer.ClearExtraHeaders();
    Mailer.AddExtraHeader(QStringLiteral("User-Agent"), UserAgent);
    Mailer.AddExtraHeader(QStringLiteral("Sender"), Mail.From.Address);
    if (!MailData.ReplyTo.isEmpty())
        Mailer.AddExtraHeader(QStringLiteral("Reply-To"), MailData.ReplyTo);
    Mailer.ClearBody();
    for (const QString& Line : Mail.Body)
        Mailer.AddToBody(Line);
    const bool Sent = Mailer.Send();
    // Done before the result is looked at, so that a failed mail resets the mailer as well. Each
    // call sets the log switch and the password anew before sending.
    Mailer.SetWriteLogFile(false);
    WipeString(Mailer.Password);
    if (Sent)
        return QString();
    QStringList Errors;
    for (const TSendError& E : Mailer.ErrorList())
        Errors << E.ErrMsg;
    return Tr("The error mail could not be sent: %1").arg(Errors.join(QStringLiteral("; ")));
}

// ---- Ending other programs

TTerminateReport TerminateAllPrograms()
{
    // xprop first reads the window list from the root window, then the process id, type and title
    // of each window. Each process found is asked to end, and killed if it is still there after
    // about three seconds. Errors must be added in pairs, the headline and then the reason,
    // because CheckForce reads them two at a time.
    TTerminateReport Report;
    switch (CurrentDisplayAccess()) {
    case TDisplayAccess::X11:
        break;
    case TDisplayAccess::Wayland:
        // No protocol lists the windows of other clients on Wayland.
        Report.Supported = false;
        Report.Warning =
            Tr("Ending the other programs is not supported on Wayland: they keep running.");
        return Report;
    case TDisplayAccess::None:
        Report.Supported = false;
        Report.Warning = Tr("There is no display: no program windows to end.");
        return Report;
    }
    int Rc = 0;
    const QByteArray List = XpropOutput(
        {QStringLiteral("-root"), QStringLiteral("-notype"), QStringLiteral("_NET_CLIENT_LIST")},
        Rc);
    if (Rc != 0) {
        Report.Errors << Tr("The list of windows cannot be read:") << SystemErrorText(Rc);
        return Report;
    }
    static const QRegularExpression IdPattern(QStringLiteral("0x[0-9a-fA-F]+"));
    static const QRegularExpression PidPattern(QStringLiteral("_NET_WM_PID = (\\d+)"));
    // Greedy up to the last quote in the line, so that a title with quotes in it is caught whole.
    static const QRegularExpression NamePattern(QStringLiteral("WM_NAME = \"(.*)\""));
    const pid_t Own = getpid();
    QList<pid_t> Done;
    // Starts at the "#" that xprop puts before the ids, as in "window id # 0x1e00003, 0x2200007".
    // When the property is missing there is no "#" and indexOf gives -1; mid then returns the
    // whole text, which holds no id, and the loop does not run.
    auto It = IdPattern.globalMatch(QString::fromUtf8(List.mid(List.indexOf('#'))));
    while (It.hasNext()) {
        const QString Id = It.next().captured(0);
        const QString Props = QString::fromUtf8(XpropOutput(
            {QStringLiteral("-id"), Id, QStringLiteral("-notype"), QStringLiteral("_NET_WM_PID"),
                QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("WM_NAME")},
            Rc));
        // Panels and the desktop are windows in the list too, but they belong to the session and
        // keep running.
        if (Props.contains(QLatin1String("_NET_WM_WINDOW_TYPE_DOCK"))
            || Props.contains(QLatin1String("_NET_WM_WINDOW_TYPE_DESKTOP")))
            continue;
        const QString Title = NamePattern.match(Props).captured(1);
        const pid_t Pid = pid_t(PidPattern.match(Props).captured(1).toLong());
        // A window without a process id, or whose query failed, gives an empty capture and so 0. A
        // program with several windows is handled at its first one only.
        if (Pid <= 0 || Pid == Own || Done.contains(Pid))
            continue;
        // Only our own programs, even when running as root.
        if (ProcessOwner(Pid) != getuid())
            continue;
        // Noted before the attempt, so that a program that cannot be ended is reported once and
        // not once for each of its windows.
        Done << Pid;
        const QString Name = Title.isEmpty() ? Id : Title;
        int Error = platform::terminateProcess(Pid);
        if (Error == 0) {
            // Looks before it sleeps, so a program that ends at once costs no wait. At worst this
            // takes 30 times 100 ms for each program, one after the other.
            for (int I = 0; I < 30 && platform::processIds().contains(Pid); ++I)
                QThread::msleep(100);
            if (platform::processIds().contains(Pid))
                Error = platform::killProcess(Pid);
        }
        // ESRCH means that the process was already gone, which is the result wanted.
        if (Error != 0 && Error != ESRCH)
            Report.Errors << Tr("Terminating of \"%1\" failed:").arg(Name)
                          << SystemErrorText(Error);
    }
    return Report;
}

// ---- The unattended run

TForceResult CheckForce(const TStarterCommand& Command, TForceEnvironment& Env)
{
    // The order of the steps matters: the choice, ending programs, locking, the groups, the mail,
    // the log file, the after-run action. Each step may add lines or errors that the later ones
    // use, and a shutdown at the end must find the log already written.
    TForceResult R;
    auto Problem = [&Env](const QString& Text) {
        if (Env.ReportProblem)
            Env.ReportProblem(Text);
    };
    if (!Command.Force)
        return R;
    R.Ended = true;
    TDownMode DownMode = Command.LogOffMode;
    TSuspendMode SuspendMode = Command.SuspendMode;
    bool TermProgs = Command.TermProgs;
    const QString Names = Command.Groups.join(QStringLiteral(", "));
    if (Command.ActPrompt && Env.AskChoice) {
        // The low byte is the action and bit 8 the terminate box: 0x103 (259) sets TermProgs and,
        // with 3, dmLogOff. The box replaces "term" from the command line in both directions. A
        // cancel returns with exit code 0 before anything is logged, run or shut down.
        const int Choice = Env.AskChoice(Names);
        if (Choice < 0)
            return R;
        TermProgs = (Choice & 0x100) != 0;
        switch (Choice & 0xFF) {
        case 1:
            SuspendMode = smStandby;
            break;
        case 2:
            SuspendMode = smHibernate;
            break;
        case 3:
            DownMode = dmLogOff;
            break;
        case 4:
            DownMode = dmRestart;
            break;
        case 5:
            DownMode = dmShutdown;
            break;
        default:
            break;
        }
    }
    R.Log << ProgramLine(Env.ProgramTitle, Env.Bitness, Env.Version);
    R.Log << StartLine(Env.Now());
    R.ErrCount = 0;
    // Every error of the run is told at once as well: without "-logmode" the log is the only
    // other place, and nobody may read it.
    auto Error = [&R, &Problem](const QString& Text) {
        R.Log << ErrorLine(Text);
        ++R.ErrCount;
        Problem(Text);
    };

    // A missing main program leaves out ending programs, locking and all groups. The mail, the log
    // and the after-run action below still follow, with one error counted.
    if (Env.SvPath.isEmpty()) {
        // Nobody waits for a box here: the missing program is logged, counted and mailed.
        Error(Tr("\"%1\" not found on this system!").arg(MainProgramName));
    } else {
        // Said when the run started (RunStarterUnattended); here it is logged and counted.
        if (!Env.SettingsProblem.isEmpty()) {
            R.Log << ErrorLine(Env.SettingsProblem);
            ++R.ErrCount;
        }
        if (TermProgs && Env.Terminate) {
            // A warning is logged but not counted, so a run on Wayland can still end with 0.
            // TerminateAllPrograms gives a warning whenever it reports no support; the error
            // branch is for another Terminate function that gives none.
            const TTerminateReport Term = Env.Terminate();
            if (!Term.Warning.isEmpty())
                R.Log << WarningLine(Term.Warning);
            else if (!Term.Supported)
                Error(Tr("Terminating other programs is not supported on this display."));
            // Each pair is one error with two log lines: four entries add 2 to ErrCount. The bound
            // I + 1 keeps a headline without its reason from reading past the end.
            for (int I = 0; I + 1 < Term.Errors.size(); I += 2) {
                R.Log << ErrorLine(Term.Errors.at(I));
                R.Log << QStringLiteral("      ") + Term.Errors.at(I + 1);
                ++R.ErrCount;
                Problem(Term.Errors.at(I) + QLatin1Char(' ') + Term.Errors.at(I + 1));
            }
        }
        // A lock that fails is counted as an error, but the groups run all the same.
        if (Command.LockScreen && Env.LockScreen && !Env.LockScreen())
            Error(Tr("The screen could not be locked."));
        TRunContext Context;
        Context.Interactive = false;
        Context.SvPath = Env.SvPath;
        Context.AIniPath = Env.AIniPath;
        // RunGroup writes into the same list and counter as this function, so R must outlive
        // Context and its lines fall into place between the group's heading and the end line.
        Context.Log = &R.Log;
        Context.ErrCount = &R.ErrCount;
        Context.AskPassword = Env.AskPassword;
        Context.Starter = Env.Starter;
        for (const QString& Name : Command.Groups) {
            // An unknown name is counted and the next group still runs. Without a group list every
            // name is unknown.
            const int Index = Env.Groups ? FindGroup(*Env.Groups, Name) : -1;
            if (Index < 0) {
                Error(Tr("Unknown group: ") + Name);
                continue;
            }
            // A copy: the run must not depend on the list while it waits.
            const TTaskProperties Group = *(*Env.Groups)[size_t(Index)];
            R.Log << GroupInfoText(Group.Desc, Group.User);
            // RunGroup does not go through the Error helper above, so the lines it added are
            // searched for errors afterwards. ErrorLine with an empty text gives the bare prefix,
            // which both finds such a line and tells how much to cut off before it is reported.
            const qsizetype Before = R.Log.size();
            const bool Finished = RunGroup(Group, Context);
            for (qsizetype I = Before; I < R.Log.size(); ++I)
                if (R.Log.at(I).startsWith(ErrorLine(QString())))
                    Problem(R.Log.at(I).mid(ErrorLine(QString()).size()));
            // A cancelled password prompt ends the remaining groups too, but does not raise
            // ErrCount.
            if (!Finished) {
                R.Log << CanceledLine();
                Problem(Tr("Canceled by user"));
                break;
            }
        }
    }
    // Added before the mail is built, so that the end time and the announced action stand in the
    // mail as well as in the log.
    R.Log << EndLine(Env.Now());
    const QString Announcement = AnnouncementText(DownMode, SuspendMode);
    if (!Announcement.isEmpty())
        R.Log << QStringLiteral("  ==> ") + Announcement;

    // The mail goes first, so that a failure to send it still reaches the log, which is
    // written in one piece.
    if (Env.MailData.Enabled && R.ErrCount > 0 && Env.SendMail) {
        // The failure is not counted: a mail is sent only when ErrCount is above 0, so the exit
        // code is 1 already.
        const QString Failure = Env.SendMail(R.Log, R.ErrCount);
        if (!Failure.isEmpty()) {
            Problem(Failure);
            R.Log << ErrorLine(Failure);
        }
    }
    bool LogLost = false;
    if (Command.WriteLog && !Env.LogName.isEmpty()) {
        const QString Failure = AppendRunLog(Env.LogName, R.Log, Env.LogRetryMs);
        LogLost = !Failure.isEmpty();
        if (LogLost)
            Problem(Failure);
    }
    // A log that was asked for and is not there is a part of the run that was not done.
    R.ExitCode = R.ErrCount > 0 || LogLost ? 1 : 0;
    // By now the log is written and the exit code set, so a failure here can only be passed to
    // ReportProblem.
    if ((DownMode != dmNone || SuspendMode != smNone) && Env.AfterRun) {
        const QString Failure = Env.AfterRun(DownMode, SuspendMode);
        if (!Failure.isEmpty())
            Problem(Failure);
    }
    return R;
}

// ---- Start-up and the run with the program's services

void LoadStarterSetup(const QStringList& Args, TStarterSetup& Setup, TStarterSettings& Settings)
{
    InitProgramInfo(QStringLiteral("Runwarden"), QStringLiteral(" - Vers. 4.4"),
        QStringLiteral(SORVANE_COPYRIGHT), Setup.ProgVersDate, Setup.ProgVersName, 2);
    Setup.Command = ParseStarterCommand(Args);
    QString DefaultFolder, Documents, ProgramFiles;
    GetUserFolders(DefaultFolder, Documents, ProgramFiles);
    if (!InitSettingsFolder(TSettingsRule::Registered))
        std::fprintf(stderr, "%s\n",
            qUtf8Printable(Tr("The settings folder cannot be created: the settings "
                              "will not be saved.")));
    // StarterIniName gets this copy, and the global is set from it only after the migration step.
    Setup.SettingsFolder = SettingsFolder;
    Setup.IniName = StarterIniName(
        Setup.Command.IniOption, DefaultFolder, Setup.SettingsFolder, Setup.AIniPath);
    if (!Setup.Command.IniGiven)
        MigrateFromSettingsFolder(Setup.IniName);
    // The suite's settings file lies in the folder of ours.
    SettingsFolder = Setup.SettingsFolder;
    Setup.JobDir = Documents + QStringLiteral("Sorvex/");
    Setup.SvPath = FindMainProgram();
    // Before anything can replace it.
    Setup.SettingsProblem = KeepDamagedSettings(Setup.IniName);
    {
        auto Ini = TUnicodeIniFile::CreateForRead(Setup.IniName);
        ReadStarterSettings(*Ini, Settings, !Setup.Command.Groups.isEmpty());
    }
    // Must follow the reading of the settings, so that the first group named on the command line
    // replaces the task read from the file.
    if (!Setup.Command.Groups.isEmpty())
        Settings.LastTask = Setup.Command.Groups.first();
    // The log lies beside the settings file, so the option "ini" moves it too: with
    // /data/x/Runwarden.ini it goes to /data/x/.
    Setup.LogName = QFileInfo(Setup.IniName).path() + QLatin1Char('/') + StarterBaseName()
        + QStringLiteral(".log");
}

// Setup and Settings must live until this returns: the environment points into the group list, and
// the mail function holds references to Settings and to the local mailer. The message service is
// chosen before the damaged settings are mentioned, because it decides where that message appears.
// Without "force" in the command nothing runs and the result is 0.
int RunStarterUnattended(
    const TStarterSetup& Setup, const TStarterSettings& Settings, const TUnattendedHooks& Hooks)
{
    // Nobody is there to answer a box: it goes to standard error and closes by itself.
    if (!Hooks.Attended)
        SetMessageService(nullptr);
    // The log may not be written (no -logmode): the settings' damage is said here too, in a box
    // when someone is there.
    SayDamagedSettings(Setup.SettingsProblem);
    TmMailer Mailer(nullptr, MailCertificateFolder(), QLatin1String(MailRootCertName),
        QLatin1String(MailCertName), QLatin1String(MailKeyName), QLatin1String(MailKeyPassword));
    Mailer.ContentType = ctUtf8;
    TForceEnvironment Env;
    Env.ProgramTitle = QStringLiteral("Runwarden");
    Env.Bitness = BitnessText();
    Env.Version =
        VersionText(ProgVersionText(4, QStringLiteral("4.4")).section(QLatin1Char(' '), -1), 4);
    Env.LogName = Setup.LogName;
    Env.SvPath = Setup.SvPath;
    Env.AIniPath = Setup.AIniPath;
    Env.MailData = Settings.Mail;
    Env.Groups = &Settings.Groups;
    Env.SettingsProblem = Setup.SettingsProblem;
    // Hooks left empty stay empty here, and CheckForce then skips the choice even when "prompt"
    // was given.
    Env.AskChoice = Hooks.AskChoice;
    Env.AskPassword = Hooks.AskPassword;
    Env.LockScreen = [] {
        QString Refusal;
        return platform::powerActions().request(platform::PowerAction::LockScreen, Refusal);
    };
    const QString UserAgent = Setup.ProgVersName;
    Env.SendMail = [&Mailer, &Settings, UserAgent](const QStringList& Log, int ErrCount) {
        return SendErrorMail(Mailer, Settings.Mail, Log, ErrCount, UserAgent);
    };
    Env.AfterRun = [](TDownMode Down, TSuspendMode Suspend) {
        return RunAfterRunAction(Down, Suspend, nullptr) ? QString() : AfterRunErrorText();
    };
    // The text is passed as an argument to "%s", never as the format, since a group or file name
    // in it may contain a percent sign.
    Env.ReportProblem = [](const QString& Text) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(Text));
        syslog(LOG_ERR, "%s", qUtf8Printable(Text));
    };
    return CheckForce(Setup.Command, Env).ExitCode;
}
