#include "platform/UserProcess.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr char Marker[] = "ok";

bool lookupName(const QByteArray& name, LoginAccount& found)
{
    if (name.isEmpty())
        return false;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd* result = nullptr;
    int rc;
    while (
        (rc = getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &result)) == ERANGE
        && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !result)
        return false;
    found.name = QFile::decodeName(entry.pw_name);
    found.uid = entry.pw_uid;
    found.home = QFile::decodeName(entry.pw_dir);
    found.shell = QFile::decodeName(entry.pw_shell);
    return true;
}

void readAvailable(FileDescriptor& fd, QByteArray& into)
{
    if (!fd.isValid())
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            // A helper that talks endlessly is not ours to keep in memory.
            if (into.size() < 65536)
                into.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            fd.close();
        return;
    }
}

}  // namespace

QString systemHelper(const QString& name)
{
    static const std::map<QString, QString> found = [] {
        std::map<QString, QString> paths;
        for (const char* helper : {"su", "runuser", "xhost"}) {
            for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
                const QByteArray path = QByteArray(folder) + helper;
                struct stat st { };
                if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode)
                    && ::access(path.constData(), X_OK) == 0) {
                    paths[QString::fromLatin1(helper)] = QString::fromLatin1(path);
                    break;
                }
            }
        }
        return paths;
    }();
    const auto it = found.find(name);
    return it != found.end() ? it->second : QStringLiteral("/usr/bin/") + name;
}

bool isLoginShell(const QString& shell)
{
    if (shell.isEmpty())
        return false;
    QFile file(QStringLiteral("/etc/shells"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    const QByteArray wanted = QFile::encodeName(shell);
    for (const QByteArray& line : lines) {
        const QByteArray entry = line.trimmed();
        if (!entry.startsWith('#') && entry == wanted)
            return true;
    }
    return false;
}

AccountLookup findLoginAccount(const QString& account, LoginAccount& found)
{
    found = LoginAccount();
    bool known = lookupName(QFile::encodeName(account), found);
    const qsizetype slash = account.indexOf(QLatin1Char('\\'));
    if (!known && slash >= 0)
        known = lookupName(QFile::encodeName(account.mid(slash + 1)), found);
    if (!known)
        return AccountLookup::Unknown;
    return isLoginShell(found.shell) ? AccountLookup::Found : AccountLookup::NoLoginShell;
}

QString switchUserScript()
{
    return QStringLiteral("echo %1 >&3; exec 3>&-; read -r go <&5; exec 5<&- 2>&4 4>&-; "
                          "SHELL=$0; export SHELL; exec \"$@\"")
        .arg(QLatin1String(Marker));
}

QStringList switchUserArguments(
    const LoginAccount& account, const QStringList& arguments, bool asRoot)
{
    // -l: the account's own environment, HOME and home folder as the working folder. The
    // display is kept so that a window of the program can appear where access is granted.
    QStringList result {systemHelper(asRoot ? QStringLiteral("runuser") : QStringLiteral("su")),
        QStringLiteral("-l"), QStringLiteral("-s"), QStringLiteral("/bin/sh"), QStringLiteral("-w"),
        QStringLiteral("DISPLAY,XAUTHORITY"), QStringLiteral("-c"), switchUserScript(),
        QStringLiteral("--"), account.name,
        account.shell.isEmpty() ? QStringLiteral("/bin/sh") : account.shell};
    result += arguments;
    return result;
}

bool UserProcess::loginSucceeded()
{
    collect();
    return m_markerBytes.startsWith(Marker);
}

QString UserProcess::helperMessage()
{
    collect();
    QString text = QString::fromLocal8Bit(m_messageBytes).trimmed();
    // The helper prompts on the same stream; the prompt ends in ": " with no line break, so
    // the message proper is what follows the last prompt-like "Password: ".
    const qsizetype prompt = text.lastIndexOf(QStringLiteral("assword: "));
    if (prompt >= 0)
        text = text.mid(prompt + 9).trimmed();
    return text;
}

void UserProcess::collect()
{
    readAvailable(m_marker, m_markerBytes);
    readAvailable(m_messages, m_messageBytes);
}

void UserProcess::close()
{
    m_child.close();
    m_marker.close();
    m_messages.close();
    m_go.close();
    m_markerBytes.clear();
    m_messageBytes.clear();
}

void wipeBytes(QByteArray& bytes)
{
    if (!bytes.isEmpty() && !bytes.isDetached()) {
        // Another copy shares the buffer: wiping it is that copy's owner's task.
        bytes.clear();
        return;
    }
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

int startAsUser(const LoginAccount& account, QByteArray& password, const QStringList& arguments,
    UserProcess& process, bool hold)
{
    process.close();
    const bool asRoot = geteuid() == 0;
    if (arguments.isEmpty() || account.name.isEmpty()) {
        wipeBytes(password);
        return EINVAL;
    }
    FileDescriptor inRead, inWrite, markRead, markWrite, errRead, errWrite, goRead, goWrite;
    int rc = createPipe(inRead, inWrite);
    if (rc == 0)
        rc = createPipe(markRead, markWrite);
    if (rc == 0)
        rc = createPipe(errRead, errWrite);
    if (rc == 0)
        rc = createPipe(goRead, goWrite);
    if (rc != 0) {
        wipeBytes(password);
        return rc;
    }
    if (!asRoot) {
        // Written before the start: the pipe holds it, and a helper that ends at once cannot
        // make the write fail. A password longer than the pipe could not be typed either.
        // A copy of its own, one allocation long, so that no buffer is left unwiped.
        QByteArray line(password.size() + 1, '\n');
        std::memcpy(line.data(), password.constData(), size_t(password.size()));
        wipeBytes(password);
        if (line.size() > 4096) {
            wipeBytes(line);
            return E2BIG;
        }
        const char* data = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(inWrite.get(), data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                rc = errno;
                break;
            }
            data += n;
            left -= n;
        }
        wipeBytes(line);
        if (rc != 0)
            return rc;
    } else {
        wipeBytes(password);
    }
    // The helper sees end of input after the password, so a second question (an expired
    // password) ends the login instead of waiting forever.
    inWrite.close();

    ProcessStreams streams;
    streams.stdIn = inRead.get();
    streams.stdErr = errWrite.get();
    // Descriptor 3 for the marker; 4 becomes the program's standard error (/dev/null); 5 says
    // go.
    streams.extra = {markWrite.get(), -1, goRead.get()};
    rc = startProcess(
        switchUserArguments(account, arguments, asRoot), QString(), streams, process.m_child);
    if (rc != 0)
        return rc;
    // Only the child may hold the write ends, so that their end is seen here.
    markWrite.close();
    errWrite.close();
    goRead.close();
    if (hold)
        process.m_go = std::move(goWrite);
    else
        goWrite.close();
    fcntl(markRead.get(), F_SETFL, fcntl(markRead.get(), F_GETFL) | O_NONBLOCK);
    fcntl(errRead.get(), F_SETFL, fcntl(errRead.get(), F_GETFL) | O_NONBLOCK);
    process.m_marker = std::move(markRead);
    process.m_messages = std::move(errRead);
    return 0;
}

// ---- The display

namespace {

// $1: the account, $2: xhost. Ignores the signals a terminal or a session sends, so that the
// access is taken back when the caller goes, however it goes: the end of its pipe says so.
const char GuardScript[] =
    "trap '' HUP INT TERM PIPE\n"
    "[ -x \"$2\" ] || { echo missing; exit 1; }\n"
    "\"$2\" 2>/dev/null | grep -qxF \"SI:localuser:$1\" && { echo kept; exit 0; }\n"
    "\"$2\" \"+SI:localuser:$1\" >/dev/null 2>&1 || { echo refused; exit 1; }\n"
    "echo granted\n"
    "read -r go\n"
    "\"$2\" \"-SI:localuser:$1\" >/dev/null 2>&1\n";

constexpr int GuardAnswerMs = 15000;

// The guard's first line, waited for at most GuardAnswerMs.
QByteArray readAnswer(FileDescriptor& fd)
{
    QByteArray answer;
    const qint64 limit = GuardAnswerMs;
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!answer.contains('\n') && answer.size() < 64) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const qint64 spent =
            (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (spent >= limit)
            break;
        pollfd p {fd.get(), POLLIN, 0};
        const int n = ::poll(&p, 1, int(limit - spent));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        char buffer[64];
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        answer.append(buffer, got);
    }
    return answer.left(answer.indexOf('\n'));
}

}  // namespace

DisplayGrant::~DisplayGrant()
{
    revoke();
}

QString DisplayGrant::grant(const QString& user)
{
    revoke();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("no X display");
    FileDescriptor holdRead, holdWrite, outRead, outWrite;
    int rc = createPipe(holdRead, holdWrite);
    if (rc == 0)
        rc = createPipe(outRead, outWrite);
    if (rc == 0) {
        ProcessStreams streams;
        streams.stdIn = holdRead.get();
        streams.stdOut = outWrite.get();
        // Out of the caller's process group and session: a kill of the whole group must
        // leave the guard to take the access back.
        ProcessStart how;
        how.newSession = true;
        rc = startProcess(
            {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QLatin1String(GuardScript),
                QStringLiteral("sh"), user, systemHelper(QStringLiteral("xhost"))},
            QString(), streams, m_guard, how);
    }
    if (rc != 0)
        return QString::fromLocal8Bit(std::strerror(rc));
    holdRead.close();
    outWrite.close();
    const QByteArray answer = readAnswer(outRead);
    if (answer == "granted" || answer == "kept") {
        m_hold = std::move(holdWrite);
        m_granted = true;
        return QString();
    }
    holdWrite.close();
    int error = 0;
    if (m_guard.wait(GuardAnswerMs, error) != ChildProcess::WaitResult::Ended)
        m_guard.close();
    if (answer == "missing")
        return QStringLiteral("xhost: ") + QString::fromLocal8Bit(std::strerror(ENOENT));
    return QStringLiteral("xhost +SI:localuser:%1 failed").arg(user);
}

void DisplayGrant::revoke()
{
    m_granted = false;
    if (!m_guard.isOpen())
        return;
    m_hold.close();
    int error = 0;
    m_guard.wait(GuardAnswerMs, error);
    m_guard.close();
}

}  // namespace platform
