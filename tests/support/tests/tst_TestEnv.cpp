#include "tests/support/TestEnv.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace sorvane::test;

namespace {
const char* const ChildVar = "SORVANE_TEST_ENV_CHILD";
}

class TestTestEnv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedChildLeavesNothingOutside_data();
    void killedChildLeavesNothingOutside();
    void killedChild();
};

// A child that dies without cleaning up (killed, or ended by a fatal error) must leave its
// folders inside this run's root, which goes when this run ends: thousands of runs of the
// suite otherwise fill the machine's temporary folder.
void TestTestEnv::killedChildLeavesNothingOutside_data()
{
    QTest::addColumn<QString>("account");
    QTest::newRow("this account") << QString();
    QTest::newRow("an unprivileged account") << QStringLiteral("65534");
}

void TestTestEnv::killedChildLeavesNothingOutside()
{
    QFETCH(QString, account);
    const ChildResult child = runSelf(QStringLiteral("killedChild"),
        SelfRun {account, {QString::fromLatin1(ChildVar) + QStringLiteral("=1")}, {}, {}});
    QCOMPARE(child.exitCode, 0);
    const QString marker = QStringLiteral("left: ");
    const qsizetype at = child.output.indexOf(marker);
    QVERIFY2(at >= 0, qPrintable(child.output));
    const QString left = child.output.mid(at + marker.size()).section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(QFileInfo(left).isDir(), qPrintable(left));
    QVERIFY2(left.startsWith(testRoots().root() + QLatin1Char('/')), qPrintable(left));
}

void TestTestEnv::killedChild()
{
    if (!qEnvironmentVariableIsSet(ChildVar))
        QSKIP("runs as the child of killedChildLeavesNothingOutside");
    QTemporaryDir own;
    QVERIFY(own.isValid());
    QVERIFY(QDir(own.path()).mkpath(QStringLiteral("made/by/the/child")));
    std::printf("left: %s\n", qPrintable(own.path()));
    std::fflush(stdout);
    std::_Exit(0);  // as a kill would: no destructor removes anything
}

SORVANE_TEST_MAIN(TestTestEnv)
#include "tst_TestEnv.moc"
