/*
 * Tests the password dialog, from its two plain rules (mode number to key depth and back, cutting
 * text to a number of bytes) to the widget driven by keys and mouse clicks. Execute and
 * AskPassword block while the dialog is open, so those tests queue their input on a zero-delay
 * timer first; the others call Prepare and show, then read Password directly. Password and mode
 * are in-out arguments: OK writes them, while Skip, Escape and Cancel must leave them as they
 * were.
 */
#include "dialogs/PwdDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Needed for the depth column, since test data is stored as QVariant.
Q_DECLARE_METATYPE(TEncDepth)

using sorvane::test::Control;

class TestPwdDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void depthMap_data();
    void depthMap();
    void fitBytes_data();
    void fitBytes();
    void okReturnsPasswordAndMode_data();
    void okReturnsPasswordAndMode();
    void otherAnswersKeepPassword_data();
    void otherAnswersKeepPassword();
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
    // Both 2 and 3 mean 256 bit on entry, but the way back gives 3. A caller that passes in an
    // earlier result therefore sends 3, and that must not fall through to automatic.
    QTest::newRow("2: 256 bit") << 2 << ed256 << 3;
    QTest::newRow("3 fed back: 256 bit") << 3 << ed256 << 3;
    // Entries other than 1, 2 and 3 end as edAuto, and that comes back as 0, so -1 and 7 are not
    // kept.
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
    // "a" takes 1 byte and the symbol 4, so 5 bytes hold both and the "b" is dropped. With a limit
    // of 4, as in the row before, only the "a" is left.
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

    // Entry 2 selects the 256 bit button and comes back as 3, so even an untouched choice can
    // change the caller's number.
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
    // Execute does not return until the dialog closes, so the checks and the typing are queued
    // first and run inside its event loop.
    QTimer::singleShot(0, &dialog, [&] {
        QVERIFY(Control<QGroupBox>(dialog, "gbEncrypt").isVisible());
        QVERIFY(!Control<QPushButton>(dialog, "btnSkip").isVisible());
        QVERIFY(Control<QRadioButton>(dialog, qPrintable(radio)).isChecked());
        QCOMPARE(Control<QLabel>(dialog, "lblPrompt").text(), QString("Prompt"));
        auto& edit = Control<QLineEdit>(dialog, "edtPwd");
        // The window system may hand over the focus a little later, so this polls instead of
        // checking once; the keys below should reach a field that is ready.
        QTRY_VERIFY(edit.hasFocus());
        QCOMPARE(edit.echoMode(), QLineEdit::Password);
        QTest::keyClicks(&edit, "s3cret");
        // Return in the field acts as OK, which closes the dialog and lets Execute return.
        QTest::keyClick(&edit, Qt::Key_Return);
    });
    QCOMPARE(dialog.Execute(DefaultDialogPos, "Title", "Prompt", false, true, pwd, mode), mrOk);
    // What was typed comes back alone, with nothing of "old" in front of it.
    QCOMPARE(pwd, QString("s3cret"));
    QCOMPARE(mode, returned);
    QCOMPARE(dialog.windowTitle(), QString("Title"));
}

void TestPwdDlg::otherAnswersKeepPassword_data()
{
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("enc");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("answer");  // a button's name, or "Escape"
    QTest::addColumn<int>("result");

    // Skip is a valid answer of its own, mrYes, and so can be told from mrCancel; the password
    // stays untouched either way.
    QTest::newRow("Skip") << true << false << 2 << "btnSkip" << int(mrYes);
    QTest::newRow("Escape") << true << true << 1 << "Escape" << int(mrCancel);
    QTest::newRow("Cancel") << false << true << 3 << "CancelBtn" << int(mrCancel);
}

void TestPwdDlg::otherAnswersKeepPassword()
{
    QFETCH(bool, skip);
    QFETCH(bool, enc);
    QFETCH(int, mode);
    QFETCH(QString, answer);
    QFETCH(int, result);

    TPasswordDialog dialog;
    QString pwd = "old";
    int returnedMode = mode;
    QTimer::singleShot(0, &dialog, [&] {
        QCOMPARE(Control<QPushButton>(dialog, "btnSkip").isVisible(), skip);
        QCOMPARE(Control<QGroupBox>(dialog, "gbEncrypt").isVisible(), enc);
        auto& edit = Control<QLineEdit>(dialog, "edtPwd");
        // Something is typed before leaving, so that there is a text which must be thrown away.
        QTest::keyClicks(&edit, "typed");
        if (answer == "Escape")
            QTest::keyClick(&edit, Qt::Key_Escape);
        else
            QTest::mouseClick(&Control<QPushButton>(dialog, qPrintable(answer)), Qt::LeftButton);
    });
    QCOMPARE(int(dialog.Execute(DefaultDialogPos, "T", "P", skip, enc, pwd, returnedMode)), result);
    QCOMPARE(pwd, QString("old"));
    // Mode 2 in the Skip row is the telling case: written back from the dialog it would be 3, so
    // an unchanged 2 shows that the argument was left alone.
    QCOMPARE(returnedMode, mode);
}

void TestPwdDlg::pasteFromClipboard()
{
    TPasswordDialog dialog;
    // Prepare and show do not block, so the test can act on the dialog line by line without a
    // timer.
    dialog.Prepare(DefaultDialogPos, "T", "P", false, false, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(&Control<QLineEdit>(dialog, "edtPwd"), "before");
    QApplication::clipboard()->setText("from clip\nsecond line");
    QTest::mouseClick(&Control<QToolButton>(dialog, "bbPaste"), Qt::LeftButton);
    QCOMPARE(dialog.Password(), QString("from clip"));  // replaced, one line only
    QApplication::clipboard()->setText(QString(5000, 'p'));
    QTest::mouseClick(&Control<QToolButton>(dialog, "bbPaste"), Qt::LeftButton);
    // Without the byte limit a pasted text is cut to 256 characters, here from 5000.
    QCOMPARE(dialog.Password().size(), 256);
}

void TestPwdDlg::byteLimit()
{
    TPasswordDialog dialog;
    // From here on the limit counts UTF-8 bytes, not characters, for typing as well as for
    // pasting.
    dialog.SetLimitBytes(true);
    dialog.Prepare(DefaultDialogPos, "T", "P", false, false, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(&Control<QLineEdit>(dialog, "edtPwd"), QString(130, 'k'));
    QCOMPARE(dialog.Password().size(), 128);  // what the encryption uses, and no more
    QApplication::clipboard()->setText(QString::fromUtf8("ä").repeated(100));
    QTest::mouseClick(&Control<QToolButton>(dialog, "bbPaste"), Qt::LeftButton);
    // "ä" takes 2 bytes, so 128 bytes hold 64 of the 100 pasted. The 128 typed letters are
    // replaced, or there would be no room at all.
    QCOMPARE(dialog.Password(), QString::fromUtf8("ä").repeated(64));
}

void TestPwdDlg::createRunFree()
{
    QString pwd = "keep";
    // AskPassword creates its dialog itself, so the test has no object to tie the timer to and
    // finds the dialog as the active modal widget.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TPasswordDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QVERIFY(!Control<QGroupBox>(*dialog, "gbEncrypt").isVisible());
        QTest::keyClicks(&Control<QLineEdit>(*dialog, "edtPwd"), "new");
        QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
    });
    QCOMPARE(AskPassword("T", "Line 1\nLine 2", false, pwd), mrOk);
    QCOMPARE(pwd, QString("new"));
    // A dialog that outlived the call would still be among the top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TPasswordDialog*>(w));  // freed
}

// F11 shows the focused field's hint in the suite's hint box, as every dialog does.
void TestPwdDlg::f11ShowsTheSuitesHint()
{
    // Nothing hands the recorder to the dialog; it receives the messages by being alive, so it
    // must exist before F11 is pressed.
    sorvane::test::RecordingMessageService recorder;
    TPasswordDialog dialog;
    dialog.Prepare(DefaultDialogPos, "T", "P", false, false, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Qt reports a focus widget only while one of its windows is active, so the window is made
    // active first.
    QApplication::setActiveWindow(&dialog);
    auto& edit = Control<QLineEdit>(dialog, "edtPwd");
    edit.setFocus();
    // The cast gives both sides the same type, which QCOMPARE needs.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&edit));
    QTest::keyClick(&edit, Qt::Key_F11);
    QCOMPARE(recorder.messages.size(), 1);
    QCOMPARE(recorder.messages.first().type, mtCustom);
    QCOMPARE(recorder.messages.first().text, edit.placeholderText());
}

SORVANE_TEST_MAIN(TestPwdDlg)
#include "tst_PwdDlg.moc"
