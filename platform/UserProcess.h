#pragma once

// Starting a program under another user account. A process without privileges cannot check
// another account's password itself, so the start goes through the set-user-ID helper that
// every system has: `su -l` with the password written to its standard input; as root,
// `runuser -l`, which asks none. Both run
//
//   su -l -s /bin/sh -w DISPLAY,XAUTHORITY -c SCRIPT -- USER SHELL PROGRAM ARG...
//
// where SCRIPT is a fixed text: the arguments arrive as "$0" "$@" and are never put together
// into shell text. SCRIPT writes a marker on descriptor 3 once the login has succeeded, waits
// until descriptor 5 says go (a line or its end), and then replaces itself by the program,
// with the program's standard error back where the caller wanted it and the account's own
// login shell (SHELL, "$0") in SHELL; so a refused login (no marker) is told apart from a
// program that ends with exit code 1 itself, and the caller can give the account what only a
// logged-in account may have (the display) before the program runs.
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

// The full path of a helper the suite runs with privileges ("su", "runuser", "xhost") in the
// system's folders (/usr/bin, /bin, /usr/sbin, /sbin), found once; never through PATH, which
// the user or a scheduler sets. "/usr/bin/" + Name when it is in none of them (its start then
// fails with ENOENT).
QString systemHelper(const QString& name);

// The fixed shell text that the helper runs (see above).
QString switchUserScript();

// The helper's argument list for starting Arguments (program first) as Account: su, or
// runuser when AsRoot. The program gets Account's shell in SHELL (/bin/sh when it has none).
QStringList switchUserArguments(
    const LoginAccount& account, const QStringList& arguments, bool asRoot);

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

    // A process started held: whether it still waits for release().
    bool isHeld() const { return m_go.isValid(); }
    // Lets a held process go on from its login to the program.
    void release() { m_go.close(); }

    // Lets go of the process (it is not stopped; a held one goes on).
    void close();

private:
    friend int startAsUser(
        const LoginAccount&, QByteArray&, const QStringList&, UserProcess&, bool);
    void collect();

    ChildProcess m_child;
    FileDescriptor m_marker;  // read end of descriptor 3
    FileDescriptor m_messages;  // read end of the helper's standard error
    FileDescriptor m_go;  // write end of descriptor 5 while the process is held
    QByteArray m_markerBytes;
    QByteArray m_messageBytes;
};

// Starts Arguments (program first) as Account with Password on the helper's standard input.
// Password is wiped in every case; as root it is not needed and not used. Returns 0, or the
// errno of a start that failed (the helper missing: ENOENT). Whether the login succeeded is
// known once the process has ended (UserProcess::loginSucceeded). Hold: the process waits
// after its login until UserProcess::release() (or the caller's end) before the program runs.
int startAsUser(const LoginAccount& account, QByteArray& password, const QStringList& arguments,
    UserProcess& process, bool hold = false);

// Access to the X display (DISPLAY) for the programs of one account, from grant() until
// revoke() or the object's end: `xhost +SI:localuser:USER`, taken back with `-SI:…`. The
// taking back is done by a small guard process that waits on a pipe from the caller, so that
// it happens however the caller ends, even killed; it runs in a session of its own, so that
// a kill of the caller's whole process group does not end it first. An account that had access before keeps
// it: nothing is granted and nothing taken back.
//
// While granted, every program of that account is a full client of the display, as the
// user's own programs are: it can read the screen and the keyboard and send input.
class DisplayGrant {
public:
    DisplayGrant() = default;
    ~DisplayGrant();
    DisplayGrant(const DisplayGrant&) = delete;
    DisplayGrant& operator=(const DisplayGrant&) = delete;

    // Grants access to User; empty, or why it could not (the display refused, xhost missing).
    QString grant(const QString& user);
    // Takes the access back and waits (a few seconds at most) until it is gone.
    void revoke();
    bool isGranted() const { return m_granted; }

private:
    ChildProcess m_guard;
    FileDescriptor m_hold;  // the guard's standard input; its end revokes
    bool m_granted = false;
};

// Overwrites Bytes with zeros and empties it.
void wipeBytes(QByteArray& bytes);

}  // namespace platform
