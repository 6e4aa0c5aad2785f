/*
 * Checks what happens once a run is over: which power verbs are issued and in which order, which
 * message boxes appear and what the call returns. The recorders are not passed to the code under
 * test. A test constructs them, calls RunAfterRunAction, ExitWindowsConfirmed, ShutdownConfirmed
 * or SuspendComputer, and then reads what they collected, so they have to exist before the call. A
 * verb that a test lists as refused still shows up among the recorded calls, which tells a failed
 * attempt from one never made.
 */
#include "common/AfterRunAction.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/RecordingPowerActions.h"
#include "tests/support/TestEnv.h"

using sorvane::test::RecordingMessageService;
using sorvane::test::RecordingPowerActions;

// QtTest pairs a slot with its table by name: exitWindowsFlags_data() feeds exitWindowsFlags(),
// which then runs once per row. Renaming one of a pair without the other leaves the test without
// its rows.
class TestAfterRunAction : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runAfterRunAction_data();
    void runAfterRunAction();
    void exitWindowsFlags_data();
    void exitWindowsFlags();
    void confirmation_data();
    void confirmation();
    void refusalText();
};

void TestAfterRunAction::runAfterRunAction_data()
{
    // The modes are stored as int and the rows cast them, because QtTest compares the type of each
    // cell with that of its column. The test casts them back.
    QTest::addColumn<int>("downMode");
    QTest::addColumn<int>("suspendMode");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("errorBox");
    QTest::addColumn<bool>("result");
    const QStringList none;
    QTest::newRow("nothing") << int(dmNone) << int(smNone) << none << QStringList {"release"} << ""
                             << true;
    QTest::newRow("power off") << int(dmPowerOff) << int(smNone) << none
                               << QStringList {"release", "poweroff"} << "" << true;
    QTest::newRow("shutdown powers off") << int(dmShutdown) << int(smNone) << none
                                         << QStringList {"release", "poweroff"} << "" << true;
    QTest::newRow("idle off powers off") << int(dmIdleOff) << int(smNone) << none
                                         << QStringList {"release", "poweroff"} << "" << true;
    QTest::newRow("hybrid powers off") << int(dmHybrid) << int(smNone) << none
                                       << QStringList {"release", "poweroff"} << "" << true;
    QTest::newRow("restart") << int(dmRestart) << int(smNone) << none
                             << QStringList {"release", "reboot"} << "" << true;
    QTest::newRow("log off") << int(dmLogOff) << int(smNone) << none
                             << QStringList {"release", "logoff"} << "" << true;
    QTest::newRow("standby") << int(dmNone) << int(smStandby) << none
                             << QStringList {"release", "suspend"} << "" << true;
    QTest::newRow("hibernate") << int(dmNone) << int(smHibernate) << none
                               << QStringList {"release", "hibernate"} << "" << true;
    // With both modes set the down mode decides, and no suspend verb may follow: dmShutdown with
    // smStandby gives release and poweroff, nothing more.
    QTest::newRow("shutdown wins over standby")
        << int(dmShutdown) << int(smStandby) << none << QStringList {"release", "poweroff"} << ""
        << true;
    QTest::newRow("restart wins over hibernate") << int(dmRestart) << int(smHibernate) << none
                                                 << QStringList {"release", "reboot"} << "" << true;
    // A refused power off does not fall back on the suspend mode: standby is set here too, yet the
    // list ends at poweroff. The box holds a fixed first line, a CR LF and then the refusal text.
    QTest::newRow("refused power off, no suspend after it")
        << int(dmPowerOff) << int(smStandby) << QStringList {"poweroff"}
        << QStringList {"release", "poweroff"}
        << "  *** Error on shutting down or logging off!\r\nAccess denied" << false;
    QTest::newRow("refused log off") << int(dmLogOff) << int(smNone) << QStringList {"logoff"}
                                     << QStringList {"release", "logoff"}
                                     << "  *** Error on shutting down or logging off!\r\n"
                                        "Access denied"
                                     << false;
    QTest::newRow("refused hibernate")
        << int(dmNone) << int(smHibernate) << QStringList {"hibernate"}
        << QStringList {"release", "hibernate"}
        << "  *** Error on suspending system!\r\nAccess denied" << false;
}

void TestAfterRunAction::runAfterRunAction()
{
    QFETCH(int, downMode);
    QFETCH(int, suspendMode);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, calls);
    QFETCH(QString, errorBox);
    QFETCH(bool, result);
    RecordingPowerActions power;
    power.refused = QSet<QString>(refused.begin(), refused.end());
    RecordingMessageService messages;
    QCOMPARE(RunAfterRunAction(TDownMode(downMode), TSuspendMode(suspendMode)), result);
    // The whole list is compared, so a missing, extra or reordered verb fails the row. Release has
    // to come first.
    QCOMPARE(power.calls, calls);
    // An empty errorBox means that no box may appear at all, not that one appears with empty text.
    if (errorBox.isEmpty()) {
        QVERIFY(messages.messages.isEmpty());
    } else {
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.first().type, mtError);
        QCOMPARE(messages.messages.first().text, errorBox);
    }
}

void TestAfterRunAction::exitWindowsFlags_data()
{
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<QString>("action");
    // A force flag must not change the choice of verb: ewxLogOff combined with ewxForceIfHung
    // still gives logoff.
    QTest::newRow("log off, force if hung") << (ewxLogOff | ewxForceIfHung) << "logoff";
    QTest::newRow("log off") << ewxLogOff << "logoff";
    QTest::newRow("shutdown") << ewxShutdown << "poweroff";
    QTest::newRow("power off, forced") << (ewxPowerOff | ewxForce) << "poweroff";
    QTest::newRow("reboot") << ewxReboot << "reboot";
}

void TestAfterRunAction::exitWindowsFlags()
{
    QFETCH(unsigned, flags);
    QFETCH(QString, action);
    RecordingPowerActions power;
    RecordingMessageService messages;
    // An empty question skips the confirmation, so the verb goes out at once and no message is
    // recorded. There is no release in the list here, unlike after RunAfterRunAction.
    QVERIFY(ExitWindowsConfirmed(QString(), flags, ShutdownReasonPlanned));
    QCOMPARE(power.calls, QStringList {action});
    QVERIFY(messages.messages.isEmpty());
}

void TestAfterRunAction::confirmation_data()
{
    QTest::addColumn<bool>("shutdown");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("result");
    QTest::newRow("log off, No") << false << mrNo << QStringList {} << false;
    QTest::newRow("log off, Yes") << false << mrYes << QStringList {"logoff"} << true;
    QTest::newRow("restart, No") << true << mrNo << QStringList {} << false;
    QTest::newRow("restart, Yes") << true << mrYes << QStringList {"reboot"} << true;
    // Nobody there to answer: the default button is No.
    QTest::newRow("restart, unanswered") << true << -1 << QStringList {} << false;
}

void TestAfterRunAction::confirmation()
{
    QFETCH(bool, shutdown);
    QFETCH(int, answer);
    QFETCH(QStringList, calls);
    QFETCH(bool, result);
    RecordingPowerActions power;
    RecordingMessageService messages;
    messages.answer = answer;
    const QString Question = QStringLiteral("Really?");
    // With true as its second argument ShutdownConfirmed ends in reboot, not poweroff.
    const bool Done = shutdown ? ShutdownConfirmed(Question, true, ShutdownReasonPlanned)
                               : ExitWindowsConfirmed(Question, ewxLogOff, ShutdownReasonPlanned);
    QCOMPARE(Done, result);
    QCOMPARE(power.calls, calls);
    // One box whatever the answer: a No is a normal outcome and must not bring up an error box as
    // well.
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages.first().type, mtConfirmation);
    QCOMPARE(messages.messages.first().text, Question);
    QVERIFY(messages.messages.first().buttons == (TMsgDlgButtons {mbYes, mbNo}));
}

// The refusal text outlives the failed call and is fetched with AfterRunErrorText(). The next call
// that succeeds has to clear it, or a caller would read a stale reason.
void TestAfterRunAction::refusalText()
{
    RecordingPowerActions power;
    power.refused = {QStringLiteral("suspend")};
    power.refusal = QStringLiteral("Sleep verb \"suspend\" not supported");
    QVERIFY(!SuspendComputer(false, false, false));
    QCOMPARE(AfterRunErrorText(), power.refusal);
    QVERIFY(SuspendComputer(true, true, true));
    QVERIFY(AfterRunErrorText().isEmpty());
    // The arguments pick the verb: all false gives suspend, all true gives hibernate. The refused
    // suspend is listed too.
    QCOMPARE(power.calls, (QStringList {"suspend", "hibernate"}));
}

// The class with Q_OBJECT is declared in a .cpp, so its .moc has to be included here, below the
// declaration, or the metaobject code is not compiled in.
SORVANE_TEST_MAIN(TestAfterRunAction)
#include "tst_AfterRunAction.moc"
