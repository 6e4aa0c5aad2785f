/*
 * Exercises the one-line string dialog: its width rule as a plain function, EditString with a
 * callback that answers the modal dialog, and Prepare on dialogs that are never shown. The text
 * given to EditString is input and output: Return replaces it, Escape leaves it as it was.
 */
#include "dialogs/InputString.h"
#include "dialogs/ShowMessageDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using sorvane::test::Control;

class TestInputString : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected width is the larger of the designed width and the text width plus 20. 100 + 20
    // = 120 stays below 360, 500 + 20 = 520 exceeds it, and 340 + 20 = 360 just meets it.
    void width_data()
    {
        QTest::addColumn<int>("designed");
        QTest::addColumn<int>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("short text: designed width") << 360 << 100 << 360;
        QTest::newRow("long text: text + 20") << 360 << 500 << 520;
        QTest::newRow("equal after the margin") << 360 << 340 << 360;
    }
    void width()
    {
        QFETCH(int, designed);
        QFETCH(int, text);
        QFETCH(int, expected);
        QCOMPARE(InputDialogWidth(designed, text), expected);
    }

    void returnTakesTheText()
    {
        sorvane::test::whenModalOpens<TInputStringDialog>([](TInputStringDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Rename"));
            QCOMPARE(Control<QLabel>(*dialog, "Descriptor").text(), QStringLiteral("New name:"));
            // The field must have the focus as soon as the dialog opens, so that the user can type
            // without clicking first.
            QCOMPARE(QApplication::focusWidget(), &Control<QLineEdit>(*dialog, "TextFeld"));
            // With everything selected, the typed text replaces "before" whatever cursor or
            // selection the dialog started with.
            Control<QLineEdit>(*dialog, "TextFeld").selectAll();
            QTest::keyClicks(&Control<QLineEdit>(*dialog, "TextFeld"), QStringLiteral("after"));
            QTest::keyClick(&Control<QLineEdit>(*dialog, "TextFeld"), Qt::Key_Return);
        });
        QString text = QStringLiteral("before");
        QVERIFY(
            EditString(std::nullopt, QStringLiteral("Rename"), QStringLiteral("New name:"), text));
        QCOMPARE(text, QStringLiteral("after"));
    }

    // The field is changed before Escape, so an edit really is discarded here. The empty title
    // also shows the default caption.
    void escapeKeepsTheText()
    {
        sorvane::test::whenModalOpens<TInputStringDialog>([](TInputStringDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit text"));  // empty title
            QTest::keyClicks(&Control<QLineEdit>(*dialog, "TextFeld"), QStringLiteral("more"));
            QTest::keyClick(&Control<QLineEdit>(*dialog, "TextFeld"), Qt::Key_Escape);
        });
        QString text = QStringLiteral("before");
        QVERIFY(!EditString(std::nullopt, QString(), QStringLiteral("Name:"), text));
        QCOMPARE(text, QStringLiteral("before"));
    }

    void f11ShowsTheDescription()
    {
        // The recorder has to exist before the dialog opens, because the message raised by F11
        // must land in its list.
        sorvane::test::RecordingMessageService recorder;
        sorvane::test::whenModalOpens<TInputStringDialog>([](TInputStringDialog* dialog) {
            QTest::keyClick(&Control<QLineEdit>(*dialog, "TextFeld"), Qt::Key_F11);
            // F11 does not end the dialog, so it is closed here; otherwise EditString would not
            // return. Its result does not matter for this test.
            dialog->reject();
        });
        QString text;
        EditString(std::nullopt, QString(), QStringLiteral("The name of the job"), text);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).type, mtCustom);
        QCOMPARE(recorder.messages.at(0).text, QStringLiteral("The name of the job"));
    }

    // Prepare alone must set the width, without the dialog being shown. The text is measured with
    // the field's own font, so the check needs no fixed pixel number and holds for whatever font
    // is in use.
    void longTextWidensTheDialog()
    {
        TInputStringDialog shortOne;
        shortOne.Prepare(std::nullopt, QString(), QString(), QStringLiteral("x"));
        TInputStringDialog longOne;
        const QString text = QString(200, QLatin1Char('w'));
        longOne.Prepare(std::nullopt, QString(), QString(), text);
        QVERIFY(longOne.width() > shortOne.width());
        QVERIFY(longOne.width()
            >= Control<QLineEdit>(longOne, "TextFeld").fontMetrics().horizontalAdvance(text));
    }
};

SORVANE_TEST_MAIN(TestInputString)
#include "tst_InputString.moc"
