#pragma once

// Starting a program under another user account. A process without privileges cannot check
// another account's password itself, so the start goes through the set-user-ID helper that
// every system has: `su -l` with the password written to its standard input; as root,
// `runuser -l`, which asks none. Both run
//
//   su -l -s /bin/sh -w DISPLAY,XAUTHORITY -c SCRIPT -- USER PROGRAM ARG...
//
// where SCRIPT is a fixed text: the arguments arrive as "$0" "$@" and are never put together
// into shell text. SCRIPT writes a marker on descriptor 3 once the login has succeeded and
// then replaces itself by the program, with the program's standard error back where the
// caller wanted it; so a refused login (no marker) is told apart from a program that ends
// with exit code 1 itself.
//
// The password never appears in an argument list, the environment or a file; its buffer is
// wiped as soon as it has been written into the pipe.

#include "platform/FileIo.h"
#include "platform/Process.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace platform {

struct LoginAccount {
    QString name;
    uid_t uid = 0;
    QString home;
    QString shell;
};

enum class AccountLookup { Found, Unknown, NoLoginShell };

// The account Account names. "DOMAIN\user" is looked up whole first (directory services
// know such names), then as the part after the first '\'. Only an account whose shell is
// listed in /etc/shells can log in; one with another shell (nologin) answers NoLoginShell
// and is still filled in.
AccountLookup findLoginAccount(const QString& account, LoginAccount& found);

// True when Shell is listed in /etc/shells.
bool isLoginShell(const QString& shell);

// The fixed shell text that the helper runs (see above).
QString switchUserScript();

// The helper's argument list for starting Arguments (program first) as User: su, or runuser
// when AsRoot.
QStringList switchUserArguments(const QString& user, const QStringList& arguments, bool asRoot);

// A program started through the helper.
class UserProcess {
public:
    UserProcess() = default;
    UserProcess(UserProcess&&) noexcept = default;
    UserProcess& operator=(UserProcess&&) noexcept = default;

    ChildProcess& child() { return m_child; }
    bool isOpen() const { return m_child.isOpen(); }

    // Once the helper has ended: whether the login succeeded (the marker came), and the
    // helper's own message (why the login was refused), without its password prompt.
    bool loginSucceeded();
    QString helperMessage();

    // Lets go of the process (it is not stopped).
    void close();

private:
    friend int startAsUser(const LoginAccount&, QByteArray&, const QStringList&, UserProcess&);
    void collect();

    ChildProcess m_child;
    FileDescriptor m_marker;    // read end of descriptor 3
    FileDescriptor m_messages;  // read end of the helper's standard error
    QByteArray m_markerBytes;
    QByteArray m_messageBytes;
};

// Starts Arguments (program first) as Account with Password on the helper's standard input.
// Password is wiped in every case; as root it is not needed and not used. Returns 0, or the
// errno of a start that failed (the helper missing: ENOENT). Whether the login succeeded is
// known once the process has ended (UserProcess::loginSucceeded).
int startAsUser(const LoginAccount& account, QByteArray& password, const QStringList& arguments,
                UserProcess& process);

// Overwrites Bytes with zeros and empties it.
void wipeBytes(QByteArray& bytes);

}  // namespace platform
