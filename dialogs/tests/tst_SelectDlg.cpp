/*
 * Tests the dialog that shows a message with answer buttons, a Cancel button and an optional tick
 * box, and returns the choice as one int: the index of the answer, plus 256 when the box is
 * ticked, or -1 for Cancel. The rules for start focus, result and button places are plain
 * functions, checked with numbers. SelectOption is then run for real, with whenModalOpens called
 * before it, because it blocks until the handler has closed the dialog.
 */
#include "dialogs/SelectDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestEnv.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using sorvane::test::Control;

class TestSelectDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void preSelection_data()
    {
        QTest::addColumn<int>("preSelection");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("focus");
        QTest::addColumn<bool>("option");
        QTest::newRow("0: first button") << 0 << 2 << 0 << false;
        QTest::newRow("1") << 1 << 2 << 1 << false;
        // The low byte is the button index and bit 8 the tick. With 2 answers the indexes are 0
        // and 1, so 2 is the place right after them, Cancel; a higher index such as 5 gives -1.
        QTest::newRow("0x102 with 2 answers: Cancel, ticked") << 0x102 << 2 << 2 << true;
        QTest::newRow("0x100: first button, ticked") << 0x100 << 2 << 0 << true;
        QTest::newRow("above the buttons: Cancel") << 5 << 2 << -1 << false;
        QTest::newRow("negative: Cancel") << -1 << 2 << -1 << false;
        // -0x100 is 0xFFFFFF00 in 32 bits, so bit 8 is set and the low byte is 0. The sign must be
        // tested first, or this would mean the first button with the box ticked.
        QTest::newRow("negative with bit 8: not ticked") << -0x100 << 2 << -1 << false;
        // 0x201 has bit 9 set, not bit 8: the index is 1 and the box stays clear.
        QTest::newRow("low byte only") << 0x201 << 3 << 1 << false;
    }
    void preSelection()
    {
        QFETCH(int, preSelection);
        QFETCH(int, buttons);
        QFETCH(int, focus);
        QFETCH(bool, option);
        QCOMPARE(SelectFocusIndex(preSelection, buttons), focus);
        QCOMPARE(SelectOptionPreset(preSelection), option);
    }

    void result_data()
    {
        QTest::addColumn<int>("selection");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("expected");
        QTest::newRow("first") << 0 << false << 0;
        QTest::newRow("first, ticked") << 0 << true << 256;
        // 2 + 256 = 258; the caller gets the index back from the low byte.
        QTest::newRow("third, ticked") << 2 << true << 258;
        // Cancel ignores the tick. Adding 256 to -1 would give 255, which no longer reads as a
        // cancel.
        QTest::newRow("cancel, ticked") << -1 << true << -1;
    }
    void result()
    {
        QFETCH(int, selection);
        QFETCH(bool, checked);
        QFETCH(int, expected);
        QCOMPARE(SelectResult(selection, checked), expected);
    }

    void buttonGrid_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<QRect>>("expected");
        // width 100, height 26 (rows 30 apart), client 400: x0 = 80
        QTest::newRow("two answers + Cancel: one full row")
            << 3 << QList<QRect> {{80, 50, 100, 26}, {185, 50, 100, 26}, {290, 50, 100, 26}};
        // Columns are 100 + 5 apart, at 80, 185 and 290, and the last one ends at 390, 10 px
        // before the client edge. A short row leaves the left column free.
        QTest::newRow("one answer + Cancel: right-aligned")
            << 2 << QList<QRect> {{185, 50, 100, 26}, {290, 50, 100, 26}};
        // The fourth and fifth button go to the second row at 50 + 30 = 80 and take its right-hand
        // columns, so Cancel, the last of the list, stands at the far right.
        QTest::newRow("four + Cancel: full row, then the rest on the right")
            << 5
            << QList<QRect> {{80, 50, 100, 26}, {185, 50, 100, 26}, {290, 50, 100, 26},
                   {185, 80, 100, 26}, {290, 80, 100, 26}};
    }
    void buttonGrid()
    {
        QFETCH(int, count);
        QFETCH(QList<QRect>, expected);
        QCOMPARE(SelectButtonRects(count, 100, 26, 400, 50), expected);
    }

    void escapeCancels()
    {
        sorvane::test::whenModalOpens<TSelectDialog>([](TSelectDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Copy"));
            const auto& Cancel = Control<QPushButton>(*dialog, "CancelBtn");
            // Two answers and Cancel.
            QCOMPARE(dialog->findChildren<QPushButton*>().size(), 3);
            QCOMPARE(Cancel.text(), QStringLiteral("Cancel"));
            // The Cancel button is rightmost, in the row of the answers.
            QCOMPARE(Cancel.y(), Control<QPushButton>(*dialog, "btAnswer0").y());
            QVERIFY(Cancel.x() > Control<QPushButton>(*dialog, "btAnswer1").x());
            // No option text is passed to this call, so the tick box is hidden.
            QVERIFY(Control<QCheckBox>(*dialog, "cbOption").isHidden());
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        QCOMPARE(SelectOption(QStringLiteral("Copy"), QStringLiteral("The file exists."), mtWarning,
                     {}, {QStringLiteral("Replace"), QStringLiteral("Skip")}),
            -1);
    }

    void optionAndFirstButton()
    {
        sorvane::test::whenModalOpens<TSelectDialog>([](TSelectDialog* dialog) {
            auto& First = Control<QPushButton>(*dialog, "btAnswer0");
            QVERIFY(!Control<QCheckBox>(*dialog, "cbOption").isChecked());
            // With no preselection given, the focus starts on the first answer.
            QCOMPARE(QApplication::focusWidget(), &First);
            Control<QCheckBox>(*dialog, "cbOption").click();
            QTest::mouseClick(&First, Qt::LeftButton);
        });
        QCOMPARE(SelectOption(QStringLiteral("Copy"), QStringLiteral("The file exists."),
                     mtConfirmation, {fsBold}, {QStringLiteral("Replace"), QStringLiteral("Skip")},
                     QStringLiteral("For all files")),
            256);
    }

    void preSelectionFocusesAndTicks()
    {
        sorvane::test::whenModalOpens<TSelectDialog>([](TSelectDialog* dialog) {
            auto& Cancel = Control<QPushButton>(*dialog, "CancelBtn");
            // The 0x100 in the preselection 0x102 ticks the box before the user does anything.
            QVERIFY(Control<QCheckBox>(*dialog, "cbOption").isChecked());
            QCOMPARE(QApplication::focusWidget(), &Cancel);
            QCOMPARE(Cancel.text(), QStringLiteral("Stop"));
            // Space goes to whichever widget has the focus, so the result also proves that Cancel
            // holds it. The box is ticked, yet the answer is a plain -1.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        });
        QCOMPARE(SelectOption(QString(), QStringLiteral("Go on?"), mtCustom, {},
                     {QStringLiteral("Yes"), QStringLiteral("No")}, QStringLiteral("Remember"), 0,
                     0x102, QStringLiteral("Stop")),
            -1);
    }

    void wideTextWidensAndButtonsStayInside()
    {
        TSelectDialog dialog;
        const QString caption = QString(150, QLatin1Char('m'));
        // The dialog is never shown: Prepare alone has to settle the size and the button places
        // that are checked below.
        dialog.Prepare(std::nullopt, QString(), caption, mtInformation, {},
            {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")},
            QStringLiteral("Option"), 0, 0, QString());
        QVERIFY(dialog.width()
            >= Control<QLabel>(dialog, "lbCaption").fontMetrics().horizontalAdvance(caption));
        const QList<QPushButton*> Buttons = dialog.findChildren<QPushButton*>();
        QCOMPARE(Buttons.size(), 5);
        for (QPushButton* button : Buttons)
            QVERIFY2(dialog.rect().contains(button->geometry()), qPrintable(button->text()));
        const int FirstRow = Control<QPushButton>(dialog, "btAnswer0").y();
        QVERIFY(Control<QCheckBox>(dialog, "cbOption").geometry().bottom() < FirstRow);
        // Four answers and Cancel make five buttons, and a row holds three, so Cancel has to be in
        // the second.
        QVERIFY(Control<QPushButton>(dialog, "CancelBtn").y() > FirstRow);  // a second row
    }
};

SORVANE_TEST_MAIN(TestSelectDlg)
#include "tst_SelectDlg.moc"
