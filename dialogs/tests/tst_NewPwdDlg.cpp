/*
 * Checks a dialog for entering a new password, with its acceptance rules and its coloured quality
 * bar. The rules, their messages and the bar's colours and widths are tested as plain functions,
 * then the dialog is tested in its full form, with a repeat field, and in its short form without
 * one. Some tests call Prepare and show, which return at once, and then drive the controls
 * directly. Others call Execute or NewPassword, which block, so a zero timer set beforehand does
 * the typing once the dialog's own event loop runs.
 */
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PwdDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Lets the enum be stored in a QVariant, which is how QtTest keeps the cells of a data table.
Q_DECLARE_METATYPE(TNewPwdCheck)

using sorvane::test::Control;
using sorvane::test::RecordingMessageService;

class TestNewPwdDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void check_data();
    void check();
    void checkTexts();
    void bar();
    void refusals_data();
    void refusals();
    void showToggle();
    void qualityBelowMinimum();
    void shortFormDoesNotEnforce();
    void cancel();
};

void TestNewPwdDlg::check_data()
{
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<QString>("rep");
    QTest::addColumn<int>("min");
    QTest::addColumn<TNewPwdCheck>("check");

    // Leaving both fields empty is accepted, although 0 characters are fewer than the minimum of
    // 8.
    QTest::newRow("both empty") << ""
                                << "" << 8 << npOk;
    QTest::newRow("short twice") << "abc"
                                 << "abc" << 8 << npTooShort;
    QTest::newRow("different long") << "abcdefgh"
                                    << "abcdefgX" << 8 << npMismatch;
    QTest::newRow("equal long") << "abcdefgh"
                                << "abcdefgh" << 8 << npOk;
    // When both rules are broken, the length is reported before the mismatch.
    QTest::newRow("short and different") << "abc"
                                         << "abd" << 8 << npTooShort;
    // An empty password is not measured: with a confirmation typed the result is a mismatch, not
    // too short.
    QTest::newRow("empty, confirmation typed") << ""
                                               << "abc" << 8 << npMismatch;
    QTest::newRow("no minimum") << "a"
                                << "a" << 0 << npOk;
}

void TestNewPwdDlg::check()
{
    QFETCH(QString, pwd);
    QFETCH(QString, rep);
    QFETCH(int, min);
    // The column type given in check_data has to be the same as the type fetched here.
    QFETCH(TNewPwdCheck, check);
    QCOMPARE(CheckNewPassword(pwd, rep, min), check);
}

void TestNewPwdDlg::checkTexts()
{
    // The minimum passed in becomes part of this message, so it must be the same one the check
    // used.
    QCOMPARE(NewPwdCheckText(npTooShort, 8), QString("Minimum length of password is 8 characters"));
    QCOMPARE(NewPwdCheckText(npMismatch, 8), QString("Passwords do not match!"));
    QVERIFY(NewPwdCheckText(npOk, 8).isEmpty());
}

void TestNewPwdDlg::bar()
{
    // A width of 101 gives the columns 0 to 100, so column 50 is the exact middle, where the
    // colour is pure yellow.
    QCOMPARE(QualityBarColor(0, 101), QColor(230, 0, 0));
    QCOMPARE(QualityBarColor(50, 101), QColor(255, 220, 0));
    QCOMPARE(QualityBarColor(100, 101), QColor(0, 176, 0));
    // Red rises to yellow on the left, red falls to green on the right.
    QVERIFY(QualityBarColor(10, 101).green() < QualityBarColor(40, 101).green());
    QVERIFY(QualityBarColor(60, 101).red() > QualityBarColor(90, 101).red());
    QCOMPARE(QualityFillWidth(200, 50), 100);
    QCOMPARE(QualityFillWidth(200, -1), 0);  // the "no quality" value draws nothing
    // A percentage above 100 fills the whole width and no more: 150 gives 200, not 300.
    QCOMPARE(QualityFillWidth(200, 150), 200);
    QCOMPARE(QualityFillWidth(0, 50), 0);
    // With one column there is no distance between first and last to divide by, yet a valid colour
    // must come out.
    QCOMPARE(QualityBarColor(0, 1).isValid(), true);

    TQualityBar widget;
    widget.resize(100, 16);
    widget.SetPercent(-1);
    // grab paints the widget into an image without showing it. The pixel looked at is a quarter of
    // the way in, where any larger fill would show its colour.
    const QImage image = widget.grab().toImage();
    // Nothing of the gradient inside the frame.
    const QColor inside = image.pixelColor(image.width() / 4, image.height() / 2);
    QCOMPARE(inside, widget.palette().color(QPalette::Base));
}

void TestNewPwdDlg::refusals_data()
{
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<QString>("rep");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("focusOnRepeat");

    // The two texts are equal, so only the length can be at fault, and the focus goes to the first
    // field.
    QTest::newRow("too short") << "abc"
                               << "abc"
                               << "Minimum length of password is 8 characters" << false;
    QTest::newRow("mismatch") << "abcdefgh"
                              << "abcdefgX"
                              << "Passwords do not match!" << true;
}

void TestNewPwdDlg::refusals()
{
    QFETCH(QString, pwd);
    QFETCH(QString, rep);
    QFETCH(QString, message);
    QFETCH(bool, focusOnRepeat);

    // Takes the message boxes, which would otherwise wait for a user; it has to live as long as
    // the dialog can report something.
    RecordingMessageService boxes;
    TNewPwdDialog dialog;
    dialog.Prepare(DefaultDialogPos, "New", QString(), true, false, 8);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY(Control<QLineEdit>(dialog, "edtPwd").hasFocus());
    QTest::keyClicks(&Control<QLineEdit>(dialog, "edtPwd"), pwd);
    QTest::keyClick(&Control<QLineEdit>(dialog, "edtPwd"), Qt::Key_Tab);
    QTest::keyClicks(&Control<QLineEdit>(dialog, "edtRepPwd"), rep);
    QTest::mouseClick(&Control<QPushButton>(dialog, "OKBtn"), Qt::LeftButton);
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.front().text, message);
    QCOMPARE(boxes.messages.front().type, mtError);
    // A refusal must leave the dialog open, with the focus in the field that has to be corrected.
    QVERIFY(dialog.isVisible());
    QTRY_VERIFY((focusOnRepeat ? &Control<QLineEdit>(dialog, "edtRepPwd")
                               : &Control<QLineEdit>(dialog, "edtPwd"))
                    ->hasFocus());

    // Put right, the same dialog closes with the password.
    Control<QLineEdit>(dialog, "edtPwd").setText("Correct horse 9!");
    // setText replaces the refused text, whereas more key clicks would have been added to it.
    Control<QLineEdit>(dialog, "edtRepPwd").setText("Correct horse 9!");
    QTest::keyClick(&Control<QLineEdit>(dialog, "edtRepPwd"), Qt::Key_Return);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(mrOk));
    QCOMPARE(dialog.Password(), QString("Correct horse 9!"));
    // Still the one message from the refusal: accepting reports nothing.
    QCOMPARE(boxes.messages.size(), 1);
}

void TestNewPwdDlg::showToggle()
{
    TNewPwdDialog dialog;
    QString pwd = "prefilled";
    // The lambda captures local variables by reference. That holds because Execute below does not
    // return before the dialog is closed.
    QTimer::singleShot(0, &dialog, [&] {
        QVERIFY(Control<QToolButton>(dialog, "btnShow").isVisible());
        QCOMPARE(Control<QLineEdit>(dialog, "edtPwd").text(), QString("prefilled"));
        QCOMPARE(Control<QLineEdit>(dialog, "edtRepPwd").text(), QString("prefilled"));
        // The first field is narrower than the repeat field while btnShow is visible.
        QVERIFY(Control<QLineEdit>(dialog, "edtPwd").width()
            < Control<QLineEdit>(dialog, "edtRepPwd").width());
        QCOMPARE(Control<QLineEdit>(dialog, "edtPwd").echoMode(), QLineEdit::Password);
        QTest::mouseClick(&Control<QToolButton>(dialog, "btnShow"), Qt::LeftButton);
        // One button switches both fields together, so the password and its repetition are shown
        // or hidden as a pair.
        QCOMPARE(Control<QLineEdit>(dialog, "edtPwd").echoMode(), QLineEdit::Normal);
        QCOMPARE(Control<QLineEdit>(dialog, "edtRepPwd").echoMode(), QLineEdit::Normal);
        QTest::mouseClick(&Control<QToolButton>(dialog, "btnShow"), Qt::LeftButton);
        QCOMPARE(Control<QLineEdit>(dialog, "edtPwd").echoMode(), QLineEdit::Password);
        QCOMPARE(Control<QLineEdit>(dialog, "edtRepPwd").echoMode(), QLineEdit::Password);
        QTest::mouseClick(&Control<QPushButton>(dialog, "OKBtn"), Qt::LeftButton);
    });
    QVERIFY(dialog.Execute(DefaultDialogPos, "New", pwd, true, true, 0));
    QCOMPARE(pwd, QString("prefilled"));
}

void TestNewPwdDlg::qualityBelowMinimum()
{
    TNewPwdDialog dialog;
    // A good but short prefilled password shows 0 from the first drawing on.
    dialog.Prepare(DefaultDialogPos, "New", "Ab1!", true, true, 8);
    // The four characters are below the minimum of 8, so the bar shows 0 whatever their quality.
    QCOMPARE(Control<TQualityBar>(dialog, "imgBar").Percent(), 0);
    // With a minimum of 4 the same text counts and rates 38. Preparing the dialog a second time
    // must replace the earlier minimum.
    dialog.Prepare(DefaultDialogPos, "New", "Ab1!", true, true, 4);
    QCOMPARE(Control<TQualityBar>(dialog, "imgBar").Percent(), 38);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Control<QLineEdit>(dialog, "edtPwd").clear();
    QCOMPARE(
        Control<TQualityBar>(dialog, "imgBar").Percent(), 0);  // an empty text is below the minimum
    QTest::keyClicks(&Control<QLineEdit>(dialog, "edtPwd"), "Ab1!");
    QCOMPARE(Control<TQualityBar>(dialog, "imgBar").Percent(), 38);
    // The field bounds what the meter has to analyse.
    Control<QLineEdit>(dialog, "edtPwd").setText(QString(100000, 'x'));
    // The field keeps the first 256 of the 100000 characters; a line edit applies its maximum
    // length to setText as well.
    QCOMPARE(Control<QLineEdit>(dialog, "edtPwd").text().size(), 256);
}

void TestNewPwdDlg::shortFormDoesNotEnforce()
{
    RecordingMessageService boxes;
    QString pwd = "unchanged";
    QTimer::singleShot(0, [] {
        // NewPassword creates the dialog itself, so the test can reach it only as the active modal
        // widget.
        auto* dialog = qobject_cast<TNewPwdDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QVERIFY(!Control<QWidget>(*dialog, "paConfirm").isVisible());
        QVERIFY(!Control<QToolButton>(*dialog, "btnShow").isVisible());
        // The field starts empty although pwd holds "unchanged": in this form the old value is not
        // shown.
        QCOMPARE(Control<QLineEdit>(*dialog, "edtPwd").text(), QString());
        QTest::keyClicks(&Control<QLineEdit>(*dialog, "edtPwd"), "abc");
        QTest::keyClick(&Control<QLineEdit>(*dialog, "edtPwd"), Qt::Key_Return);
    });
    // Without the optional arguments "abc" is accepted with no confirmation and no message.
    QVERIFY(NewPassword(DefaultDialogPos, "Server", pwd));
    QCOMPARE(pwd, QString("abc"));
    QVERIFY(boxes.messages.isEmpty());
}

void TestNewPwdDlg::cancel()
{
    QString pwd = "unchanged";
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TNewPwdDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QTest::keyClicks(&Control<QLineEdit>(*dialog, "edtPwd"), "abcdefgh");
        QTest::keyClick(&Control<QLineEdit>(*dialog, "edtPwd"), Qt::Key_Escape);
    });
    // False means cancelled, and the eight typed characters must not reach pwd.
    QVERIFY(!NewPassword(DefaultDialogPos, "New", pwd, true, false, 8));
    QCOMPARE(pwd, QString("unchanged"));
}

SORVANE_TEST_MAIN(TestNewPwdDlg)
#include "tst_NewPwdDlg.moc"
