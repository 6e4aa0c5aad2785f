#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::test;

namespace {
const char* const ChildVar = "SORVANE_TEST_ENV_CHILD";

// Runs the test function Function of this executable as a child (as Account when one is
// given) and gives the path it printed after "path: "; empty when it ended otherwise.
QString PathFromChild(const char* Function, const QString& Account = {})
{
    const ChildResult child = runSelf(QString::fromLatin1(Function),
        SelfRun {Account, {QString::fromLatin1(ChildVar) + QStringLiteral("=1")}, {}, {}});
    const QString marker = QStringLiteral("path: ");
    const qsizetype at = child.output.indexOf(marker);
    if (child.exitCode != 0 || at < 0) {
        qWarning("%s", qPrintable(child.output));
        return {};
    }
    return child.output.mid(at + marker.size()).section(QLatin1Char('\n'), 0, 0);
}
}  // namespace

class TestTestEnv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedChildLeavesNothingOutside_data();
    void killedChildLeavesNothingOutside();
    void killedChild();
    void rootWithRawNamesGoes();
    void childWithRawNames();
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
    const QString left = PathFromChild("killedChild", account);
    QVERIFY(!left.isEmpty());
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
    std::printf("path: %s\n", qPrintable(own.path()));
    std::fflush(stdout);
    std::_Exit(0);  // as a kill would: no destructor removes anything
}

// Names whose bytes are not UTF-8 (the tests make many) go with the root when it ends.
void TestTestEnv::rootWithRawNamesGoes()
{
    const QString root = PathFromChild("childWithRawNames");
    QVERIFY(!root.isEmpty());
    QVERIFY2(root.startsWith(testRoots().root() + QLatin1Char('/')), qPrintable(root));
    QVERIFY2(!QFileInfo::exists(root), qPrintable(root));
}

void TestTestEnv::childWithRawNames()
{
    if (!qEnvironmentVariableIsSet(ChildVar))
        QSKIP("runs as the child of rootWithRawNamesGoes");
    const QByteArray folder = QFile::encodeName(testRoots().home()) + "/caf\xe9";
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    const int fd = ::open((folder + "/r\xe9sum\xe9.txt").constData(), O_CREAT | O_WRONLY, 0600);
    QVERIFY(fd >= 0);
    ::close(fd);
    std::printf("path: %s\n", qPrintable(testRoots().root()));
    std::fflush(stdout);
}

SORVANE_TEST_MAIN(TestTestEnv)
#include "tst_TestEnv.moc"
