#pragma once

// Shared set-up of every test executable: no test touches the real home folder, the
// real registry files or a real display.

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace sorvane::test {

// Moves HOME, the XDG folders, both registry roots and TMPDIR into a fresh temporary folder
// for the lifetime of the object.
class TestRoots {
public:
    TestRoots();
    ~TestRoots();
    TestRoots(const TestRoots&) = delete;
    TestRoots& operator=(const TestRoots&) = delete;
    QString root() const { return m_dir.path(); }
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString userRegistry() const { return m_dir.path() + QStringLiteral("/registry/user"); }
    QString machineRegistry() const { return m_dir.path() + QStringLiteral("/registry/machine"); }

private:
    QTemporaryDir m_dir;
};

// The roots of the running test executable.
const TestRoots& testRoots();

struct ChildResult {
    int exitCode = -1;
    QString output;  // standard output and error together
};

// How runSelf starts the current executable again.
struct SelfRun {
    QString account;  // a user name or id it runs as; empty: this process's own
    QStringList environment;  // "NAME=value" over this process's environment
    QString preload;  // a shared library it runs with (LD_PRELOAD), the account's run too
    QStringList wrapper;  // a program and arguments that run the rest, as root (e.g. unshare)
};

// Runs one test function (or "function:row") of the current executable again, as How says.
// Inside a run as another account isUnprivilegedRun() is true.
ChildResult runSelf(const QString& testFunction, const SelfRun& how);

// Root ignores permission bits, so "access denied" can only be tested by a process without
// privileges: this runs one test function of the current executable again as user nobody.
// Inside that run isUnprivilegedRun() is true.
ChildResult runSelfUnprivileged(const QString& testFunction);
bool isUnprivilegedRun();

// Makes Path reachable and readable for the unprivileged child (a temporary folder is 0700).
void openForOthers(const QString& path);

}  // namespace sorvane::test

// Replaces QTEST_MAIN: sets up the temporary roots before the application object exists.
#define SORVANE_TEST_MAIN(TestClass)                                                               \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        sorvane::test::testRoots();                                                                \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
