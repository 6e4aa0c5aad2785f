/*
 * Checks how dialog buttons map to modal results, what the stderr message service answers, and how
 * the global service is replaced for a time. The last test depends on object lifetime: a recorder
 * takes over when it is constructed and gives way when its scope ends.
 */
#include "common/MessageService.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

class TestMessageService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modalResultOf_data();
    void modalResultOf();
    void stdErrServiceAnswersDefault_data();
    void stdErrServiceAnswersDefault();
    void replaceAndRestore();
};

void TestMessageService::modalResultOf_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("result");
    // The results are plain numbers instead of the mr constants, so renumbering those constants
    // makes this table fail.
    QTest::newRow("yes") << int(mbYes) << 6;
    QTest::newRow("no") << int(mbNo) << 7;
    QTest::newRow("ok") << int(mbOK) << 1;
    QTest::newRow("cancel") << int(mbCancel) << 2;
    QTest::newRow("abort") << int(mbAbort) << 3;
    QTest::newRow("retry") << int(mbRetry) << 4;
    QTest::newRow("ignore") << int(mbIgnore) << 5;
    QTest::newRow("all") << int(mbAll) << 8;
    QTest::newRow("no to all") << int(mbNoToAll) << 9;
    QTest::newRow("yes to all") << int(mbYesToAll) << 10;
    // Help is the one button here whose result is 0, so it cannot be mistaken for another button's
    // answer.
    QTest::newRow("help") << int(mbHelp) << 0;
    QTest::newRow("close") << int(mbClose) << 11;
}

void TestMessageService::modalResultOf()
{
    QFETCH(int, button);
    QFETCH(int, result);
    QCOMPARE(ModalResultOf(TMsgDlgBtn(button)), result);
}

void TestMessageService::stdErrServiceAnswersDefault_data()
{
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("result");
    QTest::newRow("confirmation, default No") << int(mbNo) << mrNo;
    // Retry and Close are not among the offered buttons, Yes and No; the default is answered all
    // the same.
    QTest::newRow("retry") << int(mbRetry) << mrRetry;
    QTest::newRow("close") << int(mbClose) << mrClose;
}

void TestMessageService::stdErrServiceAnswersDefault()
{
    QFETCH(int, defaultButton);
    QFETCH(int, result);
    TStdErrMessageService Service;
    QCOMPARE(Service.ShowMessage(mtConfirmation, "Confirm", "Line 1\r\nLine 2", {mbYes, mbNo},
                 TMsgDlgBtn(defaultButton)),
        result);
}

void TestMessageService::replaceAndRestore()
{
    QVERIFY(dynamic_cast<TStdErrMessageService*>(&MessageService()) != nullptr);
    {
        // Its constructor installs it as the global service. The block matters, because leaving it
        // brings back the service checked before.
        sorvane::test::RecordingMessageService Recorder;
        QCOMPARE(&MessageService(), static_cast<IMessageService*>(&Recorder));
        Recorder.answer = mrRetry;
        // The default is Cancel, so mrRetry can only come from the recorder's answer.
        QCOMPARE(MessageService().ShowMessage(mtError, "Error", "x", {mbRetry, mbCancel}, mbCancel),
            mrRetry);
        QCOMPARE(Recorder.messages.size(), 1);
    }
    QVERIFY(dynamic_cast<TStdErrMessageService*>(&MessageService()) != nullptr);
}

SORVANE_TEST_MAIN(TestMessageService)
#include "tst_MessageService.moc"
