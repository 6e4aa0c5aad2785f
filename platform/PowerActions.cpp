/*
 * Turns a power action into a systemctl or loginctl command, runs it and reports success or an
 * error text. The request method builds the command line; runClient starts the client with its
 * stderr on a pipe, waits in short steps and takes the complaint from that pipe. Callers reach the
 * implementation through powerActions, which prefers an installed replacement to the shared
 * default.
 */
#include "platform/PowerActions.h"

#include "platform/FileIo.h"
#include "platform/Process.h"
#include "platform/SystemError.h"

#include <QByteArray>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Null selects the logind implementation. The pointer is borrowed, so whoever installs an object
// must reset it before that object dies.
PowerActions* installed = nullptr;

// Reads what the non-blocking Fd holds now, without waiting.
void drainInto(int fd, QByteArray& text)
{
    char buffer[1024];
    ssize_t n;
    // Reading goes on past the limit, so that the pipe cannot fill up and stall the client. The
    // size is tested before the append, so the text can reach 4095 + 1024 = 5119 bytes.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        // The refusal is a line or two; more is noise.
        if (text.size() < 4096)
            text.append(buffer, n);
    }
}

// Runs Arguments and waits for them; false with the client's own complaint on failure.
bool runClient(const QStringList& arguments, QString& errorText)
{
    constexpr int stepMs = 100;
    constexpr int limitMs = 120000;  // polkit may take its time
    FileDescriptor errors;
    FileDescriptor errorsWriteEnd;
    if (const int code = createPipe(errors, errorsWriteEnd); code != 0) {
        errorText = systemErrorText(code);
        return false;
    }
    ::fcntl(errors.get(), F_SETFL, O_NONBLOCK);
    ProcessStreams streams;
    streams.stdErr = errorsWriteEnd.get();
    ChildProcess child;
    const int rc = startProcess(arguments, QString(), streams, child);
    errorsWriteEnd.close();
    if (rc != 0) {
        errorText = arguments.first() + QStringLiteral(": ") + systemErrorText(rc);
        return false;
    }
    QByteArray output;
    int error = 0;
    ChildProcess::WaitResult result = ChildProcess::WaitResult::TimedOut;
    // One long wait would leave the pipe unread, and a client blocked on a full pipe would never
    // end. The limits give at most 120000 / 100 = 1200 steps.
    for (int waited = 0; waited < limitMs; waited += stepMs) {
        result = child.wait(stepMs, error);
        drainInto(errors.get(), output);
        if (result != ChildProcess::WaitResult::TimedOut)
            break;
    }
    drainInto(errors.get(), output);
    // The client is not killed on a timeout; when child goes out of scope, its close() sees to it
    // that the exit status is still collected.
    if (result == ChildProcess::WaitResult::TimedOut) {
        errorText = arguments.first() + QStringLiteral(": ") + systemErrorText(ETIMEDOUT);
        return false;
    }
    if (result == ChildProcess::WaitResult::Failed) {
        errorText = systemErrorText(error);
        return false;
    }
    if (child.exitCode() == 0)
        return true;
    // The client's own words are preferred; without them the text names the signal or the exit
    // code, as in "systemctl: exit code 1".
    errorText = QString::fromUtf8(output).trimmed();
    if (errorText.isEmpty()) {
        errorText = child.signalNumber() != 0
            ? QStringLiteral("%1: signal %2").arg(arguments.first()).arg(child.signalNumber())
            : QStringLiteral("%1: exit code %2").arg(arguments.first()).arg(child.exitCode());
    }
    return false;
}

}  // namespace

LogindPowerActions::LogindPowerActions(const QString& systemctl, const QString& loginctl)
    : m_systemctl(systemctl), m_loginctl(loginctl)
{
}

bool LogindPowerActions::releaseShutdownBlock()
{
    return true;
}

bool LogindPowerActions::request(PowerAction action, QString& errorText)
{
    errorText.clear();
    const QString noAsk = QStringLiteral("--no-ask-password");
    switch (action) {
    case PowerAction::LogOff:
    case PowerAction::LockScreen: {
        QString session = qEnvironmentVariable("XDG_SESSION_ID");
        // Without our own session (a timer's run) logind picks the user's display session.
        // Session ids are letters and digits; anything else must not reach the client as an
        // option.
        static const QRegularExpression sessionId(QStringLiteral("^[A-Za-z0-9_]+$"));
        // An unset or empty variable fails the match as well, since the pattern needs at least one
        // character: "c2" is passed on, "--help" becomes "auto".
        if (!sessionId.match(session).hasMatch())
            session = QStringLiteral("auto");
        const QString verb = action == PowerAction::LogOff ? QStringLiteral("terminate-session")
                                                           : QStringLiteral("lock-session");
        return runClient({m_loginctl, noAsk, verb, session}, errorText);
    }
    case PowerAction::PowerOff:
        return runClient({m_systemctl, noAsk, QStringLiteral("poweroff")}, errorText);
    case PowerAction::Reboot:
        return runClient({m_systemctl, noAsk, QStringLiteral("reboot")}, errorText);
    case PowerAction::Suspend:
        return runClient({m_systemctl, noAsk, QStringLiteral("suspend")}, errorText);
    case PowerAction::Hibernate:
        return runClient({m_systemctl, noAsk, QStringLiteral("hibernate")}, errorText);
    }
    // Reached only with a value outside the enumeration, as each enumerator returns above.
    errorText = systemErrorText(EINVAL);
    return false;
}

PowerActions& powerActions()
{
    // Built on the first call and kept until the program ends, even while a replacement is
    // installed.
    static LogindPowerActions logind;
    return installed ? *installed : logind;
}

void setPowerActions(PowerActions* actions)
{
    installed = actions;
}

}  // namespace platform
