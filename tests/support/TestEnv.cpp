#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdlib>

namespace sorvane::test {

namespace {
const char* const unprivilegedVar = "SORVANE_TEST_UNPRIVILEGED";

void setEnv(const char* name, const QString& value)
{
    QDir().mkpath(value);
    qputenv(name, QFile::encodeName(value));
}
}  // namespace

TestRoots::TestRoots()
{
    if (!m_dir.isValid())
        qFatal("cannot create the temporary test root");
    openForOthers(m_dir.path());
    setEnv("HOME", home());
    setEnv("XDG_CONFIG_HOME", home() + QStringLiteral("/.config"));
    setEnv("XDG_DATA_HOME", home() + QStringLiteral("/.local/share"));
    setEnv("XDG_CACHE_HOME", home() + QStringLiteral("/.cache"));
    setEnv("XDG_RUNTIME_DIR", m_dir.path() + QStringLiteral("/run"));
    QFile::setPermissions(m_dir.path() + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setEnv("SORVANE_REGISTRY_USER", userRegistry());
    setEnv("SORVANE_REGISTRY_MACHINE", machineRegistry());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

const TestRoots& testRoots()
{
    static TestRoots roots;
    return roots;
}

bool isUnprivilegedRun()
{
    return qEnvironmentVariableIsSet(unprivilegedVar);
}

void openForOthers(const QString& path)
{
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOther | QFile::ExeOther
                                    | QFile::ReadGroup | QFile::ExeGroup);
}

ChildResult runSelfAs(const QString& testFunction, const QString& account)
{
    // The build folder may not be reachable for nobody: run a copy of the executable.
    const QString copyDir = testRoots().root() + QStringLiteral("/unprivileged-bin");
    QDir().mkpath(copyDir);
    openForOthers(copyDir);
    const QString self = QCoreApplication::applicationFilePath();
    const QString copy = copyDir + QLatin1Char('/') + QFileInfo(self).fileName();
    if (!QFile::exists(copy) && !QFile::copy(self, copy))
        return {-1, QStringLiteral("cannot copy %1 to %2").arg(self, copy)};
    QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOther | QFile::ReadOther);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(unprivilegedVar), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(copyDir);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=") + account, QStringLiteral("--regid=") + account,
                 QStringLiteral("--clear-groups"), QStringLiteral("--"), copy, testFunction});
    if (!child.waitForFinished(120000))
        return {-1, QStringLiteral("unprivileged run did not finish: ") + child.errorString()};
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            QString::fromLocal8Bit(child.readAll())};
}

ChildResult runSelfUnprivileged(const QString& testFunction)
{
    return runSelfAs(testFunction, QStringLiteral("65534"));
}

}  // namespace sorvane::test
