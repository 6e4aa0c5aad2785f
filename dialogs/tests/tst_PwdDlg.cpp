#include "dialogs/PwdDlg.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QClipboard>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

Q_DECLARE_METATYPE(TEncDepth)

class TestPwdDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void depthMap_data();
    void depthMap();
    void fitBytes_data();
    void fitBytes();
    void okReturnsPasswordAndMode_data();
    void okReturnsPasswordAndMode();
    void skipLeavesPassword();
    void cancelLeavesPassword();
    void pasteFromClipboard();
    void byteLimit();
    void createRunFree();
    void f11ShowsTheSuitesHint();
};

void TestPwdDlg::depthMap_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<TEncDepth>("depth");
    QTest::addColumn<int>("result");

    QTest::newRow("1: 128 bit") << 1 << ed128 << 1;
    QTest::newRow("2: 256 bit") << 2 << ed256 << 3;
    QTest::newRow("3 fed back: 256 bit") << 3 << ed256 << 3;
    QTest::newRow("0: automatic") << 0 << edAuto << 0;
    QTest::newRow("-1: automatic") << -1 << edAuto << 0;
    QTest::newRow("7: automatic") << 7 << edAuto << 0;
}

void TestPwdDlg::depthMap()
{
    QFETCH(int, entry);
    QFETCH(TEncDepth, depth);
    QFETCH(int, result);
    QCOMPARE(EncDepthForMode(entry), depth);
    QCOMPARE(EncModeForDepth(depth), result);
}

void TestPwdDlg::fitBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("fitted");

    QTest::newRow("short") << "abc" << 128 << "abc";
    QTest::newRow("ASCII cut") << QString(200, 'x') << 128 << QString(128, 'x');
    // "ä" is 2 bytes: 3 of them fit in 7 bytes, not a half of the fourth.
    QTest::newRow("two-byte") << QString::fromUtf8("ääää") << 7 << QString::fromUtf8("äää");
    // A character outside the BMP is 4 bytes and two UTF-16 units: never split.
    QTest::newRow("surrogate pair") << QString::fromUtf8("a\U0001F511b") << 4 << "a";
    QTest::newRow("surrogate pair fits")
        << QString::fromUtf8("a\U0001F511b") << 5 << QString::fromUtf8("a\U0001F511");
}

void TestPwdDlg::fitBytes()
{
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(QString, fitted);
    QCOMPARE(FitPasswordBytes(text, max), fitted);
}

void TestPwdDlg::okReturnsPasswordAndMode_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<int>("returned");

    QTest::newRow("keeps 256") << 2 << "rbEnc256" << 3;
    QTest::newRow("keeps 128") << 1 << "rbEnc128" << 1;
    QTest::newRow("3 keeps 256") << 3 << "rbEnc256" << 3;
    QTest::newRow("automatic") << 0 << "rbEncAuto" << 0;
}

void TestPwdDlg::okReturnsPasswordAndMode()
{
    QFETCH(int, entry);
    QFETCH(QString, radio);
    QFETCH(int, returned);

    TPasswordDialog dialog;
    QString pwd = "old";
    int mode = entry;
    QTimer::singleShot(0, &dialog, [&] {
        QVERIFY(dialog.gbEncrypt->isVisible());
        QVERIFY(!dialog.btnSkip->isVisible());
        const QRadioButton* expected = radio == "rbEnc256" ? dialog.rbEnc256
            : radio == "rbEnc128"                          ? dialog.rbEnc128
                                                           : dialog.rbEncAuto;
        QVERIFY(expected->isChecked());
        QTRY_VERIFY(dialog.edtPwd->hasFocus());
        QCOMPARE(dialog.edtPwd->echoMode(), QLineEdit::Password);
        QTest::keyClicks(dialog.edtPwd, "s3cret");
        QTest::keyClick(dialog.edtPwd, Qt::Key_Return);
    });
    QCOMPARE(dialog.Execute(DefaultDialogPos, "Title", "Prompt", false, true, pwd, mode), mrOk);
    QCOMPARE(pwd, QString("s3cret"));
    QCOMPARE(mode, returned);
    QCOMPARE(dialog.windowTitle(), QString("Title"));
}

void TestPwdDlg::skipLeavesPassword()
{
    TPasswordDialog dialog;
    QString pwd = "old";
    int mode = 2;
    QTimer::singleShot(0, &dialog, [&] {
        QVERIFY(dialog.btnSkip->isVisible());
        QVERIFY(!dialog.gbEncrypt->isVisible());
        QTest::keyClicks(dialog.edtPwd, "typed");
        QTest::mouseClick(dialog.btnSkip, Qt::LeftButton);
    });
    QCOMPARE(dialog.Execute(DefaultDialogPos, "T", "P", true, false, pwd, mode), mrYes);
    QCOMPARE(pwd, QString("old"));
    QCOMPARE(mode, 2);
}

void TestPwdDlg::cancelLeavesPassword()
{
    TPasswordDialog dialog;
    QString pwd = "old";
    int mode = 1;
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClicks(dialog.edtPwd, "typed");
        QTest::keyClick(dialog.edtPwd, Qt::Key_Escape);
    });
    QCOMPARE(dialog.Execute(DefaultDialogPos, "T", "P", true, true, pwd, mode), mrCancel);
    QCOMPARE(pwd, QString("old"));
    QCOMPARE(mode, 1);
}

void TestPwdDlg::pasteFromClipboard()
{
    TPasswordDialog dialog;
    dialog.Prepare(DefaultDialogPos, "T", "P", false, false, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(dialog.edtPwd, "before");
    QApplication::clipboard()->setText("from clip\nsecond line");
    QTest::mouseClick(dialog.bbPaste, Qt::LeftButton);
    QCOMPARE(dialog.Password(), QString("from clip")); // replaced, one line only
    QApplication::clipboard()->setText(QString(5000, 'p'));
    QTest::mouseClick(dialog.bbPaste, Qt::LeftButton);
    QCOMPARE(dialog.Password().size(), 256);
}

void TestPwdDlg::byteLimit()
{
    TPasswordDialog dialog;
    dialog.SetLimitBytes(true);
    dialog.Prepare(DefaultDialogPos, "T", "P", false, false, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(dialog.edtPwd, QString(130, 'k'));
    QCOMPARE(dialog.Password().size(), 128); // what the encryption uses, and no more
    QApplication::clipboard()->setText(QString::fromUtf8("ä").repeated(100));
    QTest::mouseClick(dialog.bbPaste, Qt::LeftButton);
    QCOMPARE(dialog.Password(), QString::fromUtf8("ä").repeated(64));
}

void TestPwdDlg::createRunFree()
{
    QString pwd = "keep";
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TPasswordDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QVERIFY(!dialog->gbEncrypt->isVisible());
        QTest::keyClicks(dialog->edtPwd, "new");
        QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
    });
    QCOMPARE(AskPassword("T", "Line 1\nLine 2", false, pwd), mrOk);
    QCOMPARE(pwd, QString("new"));
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TPasswordDialog*>(w)); // freed
}

// F11 shows the focused field's hint in the suite's hint box, as every dialog does.
void TestPwdDlg::f11ShowsTheSuitesHint()
{
    sorvane::test::RecordingMessageService recorder;
    TPasswordDialog dialog;
    dialog.Prepare(DefaultDialogPos, "T", "P", false, false, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    dialog.edtPwd->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.edtPwd));
    QTest::keyClick(dialog.edtPwd, Qt::Key_F11);
    QCOMPARE(recorder.messages.size(), 1);
    QCOMPARE(recorder.messages.first().type, mtCustom);
    QCOMPARE(recorder.messages.first().text, dialog.edtPwd->placeholderText());
}

SORVANE_TEST_MAIN(TestPwdDlg)
#include "tst_PwdDlg.moc"
