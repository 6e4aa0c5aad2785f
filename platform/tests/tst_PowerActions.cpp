/*
 * Checks which command line LogindPowerActions runs for each request and how it reports a refusal.
 * initTestCase writes two small shell scripts in place of systemctl and loginctl, and each data
 * row steers them through environment variables that the started script inherits. The script
 * writes its name and arguments to a record file, which request() reads back and compares along
 * with the result and the error text. The scripts must exist before any request is made, and the
 * record is shared by all rows, so it is deleted before each one.
 */
#include "platform/PowerActions.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>

using platform::LogindPowerActions;
using platform::PowerAction;

// Every request goes to stand-in clients that record their arguments: nothing here may act
// on the machine.
class TestPowerActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void request_data();
    void request();
    void missingClient();
    void defaultIsLogind();

private:
    QString writeStub(const QString& name);
    // Holds the scripts and the record file, and is removed together with the test object.
    QTemporaryDir m_dir;
    QString m_systemctl;
    QString m_loginctl;
};

// The script writes its own name without the folder, then one argument per line, over any older
// record. A reboot therefore leaves "systemctl", "--no-ask-password" and "reboot" on three lines.
// It prints STUB_MESSAGE to standard error if that is not empty, and ends with STUB_EXIT, or 0 if
// unset. An empty return value means the file could not be written.
QString TestPowerActions::writeStub(const QString& name)
{
    const QString path = m_dir.path() + QLatin1Char('/') + name;
    QFile stub(path);
    if (!stub.open(QIODevice::WriteOnly))
        return QString();
    stub.write("#!/bin/sh\n"
               "printf '%s\\n' \"${0##*/}\" \"$@\" > \"$STUB_RECORD\"\n"
               "[ -n \"$STUB_MESSAGE\" ] && printf '%s\\n' \"$STUB_MESSAGE\" >&2\n"
               "exit \"${STUB_EXIT:-0}\"\n");
    // Closing comes first because it flushes the text, and because Linux refuses to run a file
    // that is still open for writing.
    stub.close();
    stub.setPermissions(stub.permissions() | QFile::ExeOwner);
    return path;
}

void TestPowerActions::initTestCase()
{
    // A failed check in initTestCase makes Qt Test skip the other tests, so none runs without its
    // scripts.
    QVERIFY(m_dir.isValid());
    m_systemctl = writeStub(QStringLiteral("systemctl"));
    m_loginctl = writeStub(QStringLiteral("loginctl"));
    QVERIFY(!m_systemctl.isEmpty() && !m_loginctl.isEmpty());
    qputenv("STUB_RECORD", QFile::encodeName(m_dir.path() + QStringLiteral("/record")));
}

void TestPowerActions::request_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("errorText");
    QTest::newRow("power off") << int(PowerAction::PowerOff) << "" << 0 << ""
                               << "systemctl\n--no-ask-password\npoweroff\n"
                               << true << "";
    QTest::newRow("reboot") << int(PowerAction::Reboot) << "" << 0 << ""
                            << "systemctl\n--no-ask-password\nreboot\n"
                            << true << "";
    QTest::newRow("suspend") << int(PowerAction::Suspend) << "" << 0 << ""
                             << "systemctl\n--no-ask-password\nsuspend\n"
                             << true << "";
    QTest::newRow("hibernate") << int(PowerAction::Hibernate) << "" << 0 << ""
                               << "systemctl\n--no-ask-password\nhibernate\n"
                               << true << "";
    QTest::newRow("log off our session") << int(PowerAction::LogOff) << "c7" << 0 << ""
                                         << "loginctl\n--no-ask-password\nterminate-session\nc7\n"
                                         << true << "";
    // With no session id in the environment, the request names "auto", which leaves it to logind
    // to find the caller's session.
    QTest::newRow("log off without a session")
        << int(PowerAction::LogOff) << "" << 0 << ""
        << "loginctl\n--no-ask-password\nterminate-session\nauto\n"
        << true << "";
    QTest::newRow("lock our session") << int(PowerAction::LockScreen) << "c7" << 0 << ""
                                      << "loginctl\n--no-ask-password\nlock-session\nc7\n"
                                      << true << "";
    // Passed on as it is, loginctl would read this id as an option and print its help, so it is
    // treated like a missing one.
    QTest::newRow("session id that looks like an option")
        << int(PowerAction::LogOff) << "--help" << 0 << ""
        << "loginctl\n--no-ask-password\nterminate-session\nauto\n"
        << true << "";
    // The client's own words become the error text, without the line end that the script prints
    // after them.
    QTest::newRow("refused by polkit")
        << int(PowerAction::PowerOff) << "" << 1
        << "Call to PowerOff failed: Interactive authentication required."
        << "systemctl\n--no-ask-password\npoweroff\n"
        << false << "Call to PowerOff failed: Interactive authentication required.";
    QTest::newRow("hibernation not available")
        << int(PowerAction::Hibernate) << "" << 1
        << "Call to Hibernate failed: Sleep verb \"hibernate\" not supported"
        << "systemctl\n--no-ask-password\nhibernate\n"
        << false << "Call to Hibernate failed: Sleep verb \"hibernate\" not supported";
    // With nothing on standard error, the text is built from the program and its exit code. The
    // row has the bare name, and request() puts in the full path.
    QTest::newRow("refused without a word") << int(PowerAction::Suspend) << "" << 3 << ""
                                            << "systemctl\n--no-ask-password\nsuspend\n"
                                            << false << "systemctl: exit code 3";
}

void TestPowerActions::request()
{
    QFETCH(int, action);
    QFETCH(QString, sessionId);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QString, record);
    QFETCH(bool, result);
    QFETCH(QString, errorText);
    // Otherwise a request that started no client could pass on the record of the row before.
    QFile::remove(m_dir.path() + QStringLiteral("/record"));
    // The session id reaches the request through the environment only. Rows without one set the
    // variable to an empty text and don't remove it.
    qputenv("XDG_SESSION_ID", sessionId.toUtf8());
    qputenv("STUB_EXIT", QByteArray::number(exitCode));
    qputenv("STUB_MESSAGE", message.toUtf8());
    LogindPowerActions actions(m_systemctl, m_loginctl);
    // Successful rows expect an empty error, so this shows that request() clears what the caller
    // left in the string.
    QString error = QStringLiteral("stale");
    const bool done = actions.request(PowerAction(action), error);
    QCOMPARE(done, result);
    QString expectedError = errorText;
    // The first nine characters are "systemctl"; the rest, ": exit code 3", stays.
    if (expectedError.startsWith(QStringLiteral("systemctl:")))
        expectedError.replace(0, 9, m_systemctl);
    QCOMPARE(error, expectedError);
    QFile recorded(m_dir.path() + QStringLiteral("/record"));
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(recorded.readAll()), record);
    // No block was taken here, and releasing must still report success.
    QVERIFY(actions.releaseShutdownBlock());
}

void TestPowerActions::missingClient()
{
    // Neither file is ever created, so starting the client itself fails, unlike the rows above
    // where it runs and refuses.
    LogindPowerActions actions(m_dir.path() + QStringLiteral("/no-systemctl"),
        m_dir.path() + QStringLiteral("/no-loginctl"));
    QString error;
    QVERIFY(!actions.request(PowerAction::Reboot, error));
    QVERIFY2(error.endsWith(QStringLiteral("No such file or directory")), qPrintable(error));
    QVERIFY(!actions.request(PowerAction::LogOff, error));
    // Logging off goes to the other client, and the text has to name the one that was missing.
    QVERIFY2(error.contains(QStringLiteral("no-loginctl")), qPrintable(error));
}

void TestPowerActions::defaultIsLogind()
{
    // Only the type is looked at; the real clients are never called.
    QVERIFY(dynamic_cast<LogindPowerActions*>(&platform::powerActions()) != nullptr);
}

SORVANE_TEST_MAIN(TestPowerActions)
#include "tst_PowerActions.moc"
