#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>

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
    // Children of a test (runs of itself, programs, killed runs among them) make their
    // temporary files in here, so that what a killed child leaves goes with this root.
    setEnv("TMPDIR", m_dir.path() + QStringLiteral("/tmp"));
    ::chmod(QFile::encodeName(m_dir.path() + QStringLiteral("/tmp")).constData(), 01777);
    setEnv("SORVANE_REGISTRY_USER", userRegistry());
    setEnv("SORVANE_REGISTRY_MACHINE", machineRegistry());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

TestRoots::~TestRoots()
{
    // Byte by byte: the tests make names that are not UTF-8, which the temporary folder's own
    // removal cannot name and leaves behind.
    const auto remove = [](const char* path, const struct stat*, int, struct FTW*) {
        ::remove(path);  // what cannot go stays; the rest still goes
        return 0;
    };
    ::nftw(
        QFile::encodeName(m_dir.path()).constData(), remove, 32, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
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
    QFile::setPermissions(path,
        QFile::permissions(path) | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
            | QFile::ExeGroup);
}

ChildResult runSelf(const QString& testFunction, const SelfRun& how)
{
    // The build folder may not be reachable for another account: run copies of the
    // executable and the preloaded library.
    const QString copyDir = testRoots().root() + QStringLiteral("/unprivileged-bin");
    QDir().mkpath(copyDir);
    openForOthers(copyDir);
    const auto copied = [&copyDir](const QString& file, QString& copy) {
        copy = copyDir + QLatin1Char('/') + QFileInfo(file).fileName();
        if (!QFile::exists(copy) && !QFile::copy(file, copy))
            return false;
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOther | QFile::ReadOther);
        return true;
    };
    const QString self = QCoreApplication::applicationFilePath();
    QString program = self;
    QString preload = how.preload;
    if (!how.account.isEmpty()) {
        if (!copied(self, program))
            return {-1, QStringLiteral("cannot copy %1 to %2").arg(self, copyDir)};
        if (!preload.isEmpty() && !copied(how.preload, preload))
            return {-1, QStringLiteral("cannot copy %1 to %2").arg(how.preload, copyDir)};
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!how.account.isEmpty())
        env.insert(QString::fromLatin1(unprivilegedVar), QStringLiteral("1"));
    for (const QString& setting : how.environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    // In a sanitized build the sanitizer's runtime must come first, which a preload changes;
    // other builds ignore the option.
    if (!how.preload.isEmpty()) {
        const QString name = QStringLiteral("ASAN_OPTIONS");
        const QString option = QStringLiteral("verify_asan_link_order=0");
        const QString old = env.value(name);
        env.insert(name, old.isEmpty() ? option : old + QLatin1Char(':') + option);
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(copyDir);
    QStringList command = how.wrapper;
    if (!how.account.isEmpty())
        command << QStringLiteral("setpriv") << QStringLiteral("--reuid=") + how.account
                << QStringLiteral("--regid=") + how.account << QStringLiteral("--clear-groups")
                << QStringLiteral("--");
    // Preloaded into the test's run alone, not into the programs that lead to it.
    if (!preload.isEmpty())
        command << QStringLiteral("env") << QStringLiteral("LD_PRELOAD=") + preload;
    command << program << testFunction;
    child.start(command.takeFirst(), command);
    if (!child.waitForFinished(120000))
        return {-1, QStringLiteral("run of itself did not finish: ") + child.errorString()};
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
        QString::fromLocal8Bit(child.readAll())};
}

ChildResult runSelfAs(const QString& testFunction, const QString& account)
{
    return runSelf(testFunction, SelfRun {account, {}, {}, {}});
}

ChildResult runSelfUnprivileged(const QString& testFunction)
{
    return runSelfAs(testFunction, QStringLiteral("65534"));
}

}  // namespace sorvane::test
