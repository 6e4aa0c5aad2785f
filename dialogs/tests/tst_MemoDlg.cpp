/*
 * Checks a dialog for editing several lines of text, together with the functions that calculate
 * its width and convert between text and lines. The functions are tested from tables, while the
 * dialog is driven with simulated keys and clicks. Showing the dialog modally blocks the caller,
 * so each such test first registers a callback with whenModalOpens, which types and closes the
 * dialog, and then makes the call. After the call the test looks at the return value or the
 * caller's string, which changes only when the dialog is accepted.
 */
#include "dialogs/MemoDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using sorvane::test::Control;
using sorvane::test::whenModalOpens;

class TestMemoDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void width_data()
    {
        QTest::addColumn<int>("designed");
        QTest::addColumn<int>("widest");
        QTest::addColumn<int>("workArea");
        QTest::addColumn<int>("chrome");
        QTest::addColumn<int>("expected");
        // The widest line gets a tenth more: 500 * 1.1 = 550.
        QTest::newRow("500 px line: 550") << 400 << 500 << 1920 << 0 << 550;
        // The chrome is added after the tenth: 550 + 40 = 590.
        QTest::newRow("with the window's chrome") << 400 << 500 << 1920 << 40 << 590;
        // The cap covers the chrome as well: 3300 + 40 is cut to 1920 / 2 = 960, not to 960 + 40.
        QTest::newRow("chrome within half the work area") << 400 << 3000 << 1920 << 40 << 960;
        QTest::newRow("3000 px line: half the work area") << 400 << 3000 << 1920 << 0 << 960;
        QTest::newRow("short text keeps the designed width") << 400 << 100 << 1920 << 0 << 400;
        // The designed width wins over the cap: half of 600 is 300, yet the result is 400.
        QTest::newRow("never narrower than designed") << 400 << 3000 << 600 << 0 << 400;
        // 205 * 1.1 = 225.5 goes up to 226; the designed width is only 100 here so that it does
        // not hide the rounding.
        QTest::newRow("rounded") << 100 << 205 << 1920 << 0 << 226;  // 225.5
        QTest::newRow("no text") << 400 << 0 << 1920 << 0 << 400;
    }
    void width()
    {
        QFETCH(int, designed);
        QFETCH(int, widest);
        QFETCH(int, workArea);
        QFETCH(int, chrome);
        QFETCH(int, expected);
        QCOMPARE(MemoClientWidth(designed, designed, widest, workArea, chrome), expected);
    }

    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("back");
        QTest::newRow("empty") << "" << QStringList() << "";
        // Going back to text ends each line with CR LF, the last one too, so a text without a
        // final break gains one.
        QTest::newRow("one line") << "abc" << QStringList {"abc"} << "abc\r\n";
        QTest::newRow("CR LF") << "a\r\nb" << QStringList {"a", "b"} << "a\r\nb\r\n";
        QTest::newRow("a break at the end starts no line")
            << "a\r\nb\r\n"
            << QStringList {"a", "b"} << "a\r\nb\r\n";
        // LF, CR and CR LF all separate lines on the way in, but only CR LF is written on the way
        // out.
        QTest::newRow("LF and lone CR")
            << "a\nb\rc" << QStringList {"a", "b", "c"} << "a\r\nb\r\nc\r\n";
        QTest::newRow("empty line kept")
            << "a\r\n\r\nb" << QStringList {"a", "", "b"} << "a\r\n\r\nb\r\n";
    }
    void lines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QFETCH(QString, back);
        QCOMPARE(MemoLines(text), lines);
        QCOMPARE(MemoText(lines), back);
    }

    void typedLinesComeBackWithBreaks()
    {
        whenModalOpens<TMemoDialog>([](TMemoDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Query"));
            QCOMPARE(
                Control<QLabel>(*dialog, "Descriptor").text(), QStringLiteral("Query string:"));
            QPlainTextEdit* memo = &Control<QPlainTextEdit>(*dialog, "Memo");
            // The memo must have the focus from the start, so that a user can type without
            // clicking first.
            QCOMPARE(QApplication::focusWidget(), memo);
            QTest::keyClicks(memo, QStringLiteral("first"));
            QTest::keyClick(memo, Qt::Key_Return);
            QTest::keyClicks(memo, QStringLiteral("second"));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QString text;
        QVERIFY(ShowMemoDialog(std::nullopt, "Query", "Query string:", text));
        QCOMPARE(text, QStringLiteral("first\r\nsecond\r\n"));
    }

    void caretAtTheEnd()
    {
        // The angle brackets in the text must come back unchanged, as plain text and not as
        // markup. The "!" goes in without moving the caret, so it shows where the caret stands on
        // opening.
        whenModalOpens<TMemoDialog>([](TMemoDialog* dialog) {
            QTest::keyClicks(&Control<QPlainTextEdit>(*dialog, "Memo"), QStringLiteral("!"));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QString text = QStringLiteral("<a>\r\n<b>");
        QVERIFY(ShowMemoDialog(std::nullopt, "t", "d", text));
        QCOMPARE(text, QStringLiteral("<a>\r\n<b>!\r\n"));
    }

    void cancelLeavesTheText_data()
    {
        QTest::addColumn<int>("key");
        // The column holds a key code; 0 stands for no key and makes the test click the Cancel
        // button instead.
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("Cancel button") << 0;
    }
    void cancelLeavesTheText()
    {
        QFETCH(int, key);
        whenModalOpens<TMemoDialog>([key](TMemoDialog* dialog) {
            // The memo is changed before cancelling, otherwise an unchanged string would prove
            // nothing.
            QTest::keyClicks(&Control<QPlainTextEdit>(*dialog, "Memo"), QStringLiteral("changed"));
            if (key)
                QTest::keyClick(&Control<QPlainTextEdit>(*dialog, "Memo"), Qt::Key(key));
            else
                QTest::mouseClick(&Control<QPushButton>(*dialog, "CancelBtn"), Qt::LeftButton);
        });
        QString text = QStringLiteral("kept");
        QVERIFY(!ShowMemoDialog(std::nullopt, "t", "d", text));
        QCOMPARE(text, QStringLiteral("kept"));
    }

    void commaText()
    {
        whenModalOpens<TMemoDialog>([](TMemoDialog* dialog) {
            // With the last argument of Execute set to true the string is a comma list. Its three
            // items appear as three lines, without their quotes, and the comma inside "c,d" splits
            // nothing.
            QCOMPARE(Control<QPlainTextEdit>(*dialog, "Memo").toPlainText(),
                QStringLiteral("a b\nc,d\nx"));
            QTest::keyClick(&Control<QPlainTextEdit>(*dialog, "Memo"), Qt::Key_Return);
            QTest::keyClicks(
                &Control<QPlainTextEdit>(*dialog, "Memo"), QStringLiteral("say \"hi\""));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        TMemoDialog dialog;
        QString text = QStringLiteral("\"a b\",\"c,d\",x");
        QVERIFY(dialog.Execute(std::nullopt, "t", "d", text, true));
        // Items with blanks, commas or quotes are quoted again and inner quotes doubled, while x
        // stays bare. Unlike the plain form, this one has no line break at the end.
        QCOMPARE(text, QStringLiteral("\"a b\",\"c,d\",x,\"say \"\"hi\"\"\""));
    }

    void longLineWidensTheDialog()
    {
        TMemoDialog shortOne;
        shortOne.Prepare(std::nullopt, "t", "d", QStringLiteral("short"), false);
        const int designed = shortOne.width();
        const int area = QGuiApplication::primaryScreen()->availableGeometry().width();
        // The long line must land between the designed width and half the work area. Without this
        // gap the cap would take effect and the comparisons below would mean nothing.
        QVERIFY2(designed < area / 2 - 40, "the screen is too narrow for this test");

        // A line a little wider than the designed width: the dialog takes it, a tenth more
        // and room for its frame and scroll bar.
        TMemoDialog longOne;
        const QFontMetrics metrics = Control<QPlainTextEdit>(longOne, "Memo").fontMetrics();
        QString line;
        // Adds letters until the width plus a tenth passes the designed width by 5. With a
        // designed width of 400 it stops once 11/10 of the line reaches 405, at a line of about
        // 369 pixels.
        while (metrics.horizontalAdvance(line) * 11 / 10 < designed + 5)
            line += QLatin1Char('w');
        longOne.Prepare(std::nullopt, "t", "d", QStringLiteral("x\r\n") + line, false);
        const int lineWidth = metrics.horizontalAdvance(line);
        // The calculation is called without chrome here, so the real dialog has to come out wider
        // by its frame and scroll bar.
        QVERIFY(longOne.width() > MemoClientWidth(designed, designed, lineWidth, area));
        QVERIFY(longOne.width() < area / 2);
        // The widest line fits beside the scroll bar: it is not wrapped.
        longOne.show();
        QVERIFY(QTest::qWaitForWindowExposed(&longOne));
        // The text has two lines, "x" and the long one; a wrapped long line would raise the count
        // to 3.
        QTRY_COMPARE(Control<QPlainTextEdit>(longOne, "Memo").document()->lineCount(), 2);
        // Wrapping is still on, so the count of 2 above comes from the line fitting and not from
        // wrapping being switched off.
        QCOMPARE(
            Control<QPlainTextEdit>(longOne, "Memo").lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(Control<QPlainTextEdit>(longOne, "Memo").toolTip(), QStringLiteral("d"));

        // A very long one: half the work area.
        TMemoDialog widest;
        widest.Prepare(std::nullopt, "t", "d", QString(500, QLatin1Char('w')), false);
        QCOMPARE(widest.width(), area / 2);
    }

    void f11ShowsTheDescription()
    {
        // Nothing hands the recorder to the dialog, so it has to exist before the dialog opens and
        // outlive the call.
        sorvane::test::RecordingMessageService recorder;
        whenModalOpens<TMemoDialog>([](TMemoDialog* dialog) {
            QTest::keyClick(&Control<QPlainTextEdit>(*dialog, "Memo"), Qt::Key_F11);
            dialog->reject();
        });
        QString text;
        ShowMemoDialog(std::nullopt, "t", "The event query", text);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).text, QStringLiteral("The event query"));
    }
};

SORVANE_TEST_MAIN(TestMemoDlg)
#include "tst_MemoDlg.moc"
