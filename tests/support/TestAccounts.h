#pragma once

// Real user accounts for the tests of starting programs as another user. Root makes them
// with useradd and chpasswd, unique to the test process, and removes them (with their home
// folders) when the object goes; an unprivileged re-run of the test (runSelfUnprivileged)
// finds their names in the environment. Never an existing account, never root's password.

#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::test {

// runSelfUnprivileged as Account (a user whose group has the same name), for a test that
// needs the unprivileged side to be an account of its own (TestEnv.cpp).
ChildResult runSelfAs(const QString& testFunction, const QString& account);

// Account tools lock the account files: tests running at the same time wait for each other.
inline int runAccountTool(
    const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    int rc = -1;
    for (int attempt = 0; attempt < 40; ++attempt) {
        rc = runTool(program, arguments, input, {}, 60000).exitCode;
        // 1 and 10: the account files could not be locked or written; chpasswd only says 1.
        const bool locked = rc == 1 || rc == 10;
        if (!locked)
            break;
        QThread::msleep(250);
    }
    return rc;
}

class TestAccounts {
public:
    static constexpr char TargetVar[] = "SORVANE_TEST_TARGET_USER";
    static constexpr char NoLoginVar[] = "SORVANE_TEST_NOLOGIN_USER";
    static constexpr char SharedVar[] = "SORVANE_TEST_SHARED";
    static constexpr char DesktopVar[] = "SORVANE_TEST_DESKTOP_USER";

    // Makes a target account (login shell, Password) and one with the nologin shell, and a
    // folder every account can write (sticky, like /tmp) holding a copy of Program; as root
    // only. error() says why when it could not.
    bool create(const QByteArray& password, const QString& program)
    {
        if (geteuid() != 0) {
            m_error = QStringLiteral("making test accounts needs root");
            return false;
        }
        const QString suffix = QString::number(getpid());
        const QString target = QStringLiteral("rwt") + suffix;
        const QString noLogin = QStringLiteral("rwn") + suffix;
        if (runAccountTool(QStringLiteral("useradd"),
                {QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("/bin/bash"), target})
            != 0) {
            m_error = QStringLiteral("useradd failed");
            return false;
        }
        m_made << target;
        if (runAccountTool(QStringLiteral("useradd"),
                {QStringLiteral("-M"), QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"),
                    noLogin})
            != 0) {
            m_error = QStringLiteral("useradd failed");
            return false;
        }
        m_made << noLogin;
        if (runAccountTool(QStringLiteral("chpasswd"), {}, target.toUtf8() + ':' + password + '\n')
                != 0
            || runAccountTool(QStringLiteral("chpasswd"), {}, noLogin.toUtf8() + ":Other-pw1\n")
                != 0) {
            m_error = QStringLiteral("chpasswd failed");
            return false;
        }
        qputenv(TargetVar, target.toUtf8());
        qputenv(NoLoginVar, noLogin.toUtf8());
        const QString folder = testRoots().root() + QStringLiteral("/shared");
        QDir().mkpath(folder + QStringLiteral("/bin"));
        ::chmod(QFile::encodeName(folder).constData(), 01777);
        ::chmod(QFile::encodeName(folder + QStringLiteral("/bin")).constData(), 0755);
        const QString copy = folder + QStringLiteral("/bin/") + QFileInfo(program).fileName();
        QFile::remove(copy);
        if (!QFile::copy(program, copy)) {
            m_error = QStringLiteral("cannot copy ") + program;
            return false;
        }
        ::chmod(QFile::encodeName(copy).constData(), 0755);
        qputenv(SharedVar, folder.toUtf8());
        return true;
    }

    // One more account with a login shell and no password, for the user at the desktop whose
    // programs start others (tests run it with runSelfAs); as root only.
    bool createDesktopUser()
    {
        const QString desktop = QStringLiteral("rwd") + QString::number(getpid());
        if (geteuid() != 0
            || runAccountTool(QStringLiteral("useradd"),
                   {QStringLiteral("-M"), QStringLiteral("-s"), QStringLiteral("/bin/bash"),
                       desktop})
                != 0) {
            m_error = QStringLiteral("useradd failed");
            return false;
        }
        m_made << desktop;
        qputenv(DesktopVar, desktop.toUtf8());
        return true;
    }

    ~TestAccounts()
    {
        for (const QString& user : m_made)
            runAccountTool(
                QStringLiteral("userdel"), {QStringLiteral("-r"), QStringLiteral("-f"), user});
    }

    QString error() const { return m_error; }

    static QString target() { return qEnvironmentVariable(TargetVar); }
    static QString noLogin() { return qEnvironmentVariable(NoLoginVar); }
    static QString desktop() { return qEnvironmentVariable(DesktopVar); }
    // The folder every account can write, and the copy of the program in it.
    static QString shared() { return qEnvironmentVariable(SharedVar); }
    static QString program(const QString& name)
    {
        return shared() + QStringLiteral("/bin/") + name;
    }

private:
    QStringList m_made;
    QString m_error;
};

}  // namespace sorvane::test
