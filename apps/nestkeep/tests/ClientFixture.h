#pragma once

// The mail client as the tests need it running: a process that holds the profile lock the way
// the client does (an fcntl lock on ".parentlock"), and a process by the client's name, run as
// this user or as another account.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace sorvane::test {

// A process that holds an fcntl lock on Path until it is killed.
class LockHolder {
public:
    explicit LockHolder(const QString& path)
    {
        m_process.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral("import fcntl, sys, time\n"
                               "f = open(sys.argv[1], 'w')\n"
                               "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                               "print('locked', flush=True)\n"
                               "time.sleep(600)\n"),
                path});
        m_locked = m_process.waitForReadyRead(30000) && m_process.readLine().startsWith("locked");
    }
    ~LockHolder()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool locked() const { return m_locked; }

private:
    QProcess m_process;
    bool m_locked = false;
};

// A process whose executable is named like the client's (a copy of sleep), as this user or,
// with OtherUid, as that account (setpriv; needs root). The copy lies in a folder every
// account can enter.
class FakeClient {
public:
    explicit FakeClient(int otherUid = -1)
    {
        if (!m_dir.isValid())
            return;
        QFile::setPermissions(m_dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        const QString program = m_dir.path() + QStringLiteral("/thunderbird");
        if (!QFile::copy(QStringLiteral("/bin/sleep"), program))
            return;
        QFile::setPermissions(program,
            QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
                | QFile::ReadGroup | QFile::ExeGroup);
        if (otherUid < 0) {
            m_process.start(program, {QStringLiteral("60")});
        } else {
            const QString id = QString::number(otherUid);
            m_process.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                    QStringLiteral("--clear-groups"), program, QStringLiteral("60")});
        }
        // setpriv replaces itself with the program: wait until it has.
        m_running = m_process.waitForStarted();
        for (int i = 0; m_running && i < 100; ++i) {
            if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(m_process.processId()))
                == program)
                return;
            QProcess::execute(QStringLiteral("sleep"), {QStringLiteral("0.05")});
        }
        m_running = false;
    }
    ~FakeClient()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool running() const { return m_running; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_running = false;
};

}  // namespace sorvane::test
