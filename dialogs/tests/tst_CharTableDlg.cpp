/*
 * Checks the character table on two levels: the helper functions that turn codes into cells, typed
 * hex into codes and codes into cell texts, and then the dialog itself, driven by keys and mouse.
 * Each slot ending in _data supplies the rows for the slot of the same name. A modal test
 * registers its answer with whenModalOpens before it calls ShowCharTable, since that call returns
 * only after the dialog has closed.
 */
#include "dialogs/CharTableDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestEnv.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using sorvane::test::Control;

class TestCharTableDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cells_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::newRow("0") << 0 << 0 << 0;
        QTest::newRow("A") << 65 << 4 << 1;
        // 0x1F is 31 = 1 * 16 + 15, the last column of row 1; one code more would start row 2.
        QTest::newRow("end of a row") << 0x1F << 1 << 15;
        QTest::newRow("last") << 255 << 15 << 15;
    }
    void cells()
    {
        QFETCH(int, code);
        QFETCH(int, row);
        QFETCH(int, column);
        QCOMPARE(CellOfCharCode(code), (TCharCell {row, column}));
        // The way back is checked with the same row: 4 * 16 + 1 gives 65 again.
        QCOMPARE(CharCodeOfCell({row, column}), code);
    }

    void hexValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");  // -1: moves nothing
        QTest::newRow("41 is A") << "41" << 65;
        QTest::newRow("lower case") << "ff" << 255;
        QTest::newRow("one digit") << "7" << 7;
        QTest::newRow("blanks around") << " 20 " << 32;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("no number") << "G1" << -1;
        // Hex 100 is 256, one past the last cell.
        QTest::newRow("above the grid") << "100" << -1;
        QTest::newRow("sign") << "-1" << -1;
    }
    void hexValue()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        // No code is negative, so -1 can stand for "no value" without hiding a real result.
        QCOMPARE(ParseCharTableValue(text).value_or(-1), expected);
    }

    void cellTexts()
    {
        QCOMPARE(CharCellText(65), QStringLiteral("A"));
        QCOMPARE(CharCellText(0xE9), QString(QChar(0xE9)));
        QVERIFY(CharCellText(10).isEmpty());  // never a line break in a cell
        QVERIFY(CharCellText(127).isEmpty());
        QVERIFY(CharCellText(0x85).isEmpty());
        // The control codes 0x80 to 0x9F end just before 160, the no-break space, which has a text
        // again.
        QCOMPARE(CharCellText(160), QString(QChar(160)));
    }

    void typingJumpsAndSelectChooses()
    {
        sorvane::test::whenModalOpens<TCharTableDialog>([](TCharTableDialog* dialog) {
            QTest::keyClicks(&Control<QLineEdit>(*dialog, "ValueEdit"), QStringLiteral("41"));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OkButton"), Qt::LeftButton);
        });
        QCOMPARE(ShowCharTable(std::nullopt, QString()), 65);
    }

    void doubleClickChooses()
    {
        sorvane::test::whenModalOpens<TCharTableDialog>([](TCharTableDialog* dialog) {
            QTableWidget* grid = &Control<QTableWidget>(*dialog, "CharGrid");
            const QRect cell = grid->visualRect(grid->model()->index(3, 0));  // '0'
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            // If the double click did not close the dialog, this ends the modal loop, so that the
            // test fails at the comparison instead of hanging.
            if (dialog->isVisible())
                dialog->reject();
        });
        QCOMPARE(ShowCharTable(std::nullopt, QString()), 0x30);
    }

    void wholeGridIsShown()
    {
        TCharTableDialog dialog;
        dialog.Prepare(std::nullopt, QString());
        QTableWidget* grid = &Control<QTableWidget>(dialog, "CharGrid");
        const QRect last = grid->visualRect(grid->model()->index(15, 15));
        QVERIFY(grid->viewport()->rect().contains(last));
    }

    void cancelGivesZero()
    {
        sorvane::test::whenModalOpens<TCharTableDialog>([](TCharTableDialog* dialog) {
            QTest::keyClicks(&Control<QLineEdit>(*dialog, "ValueEdit"), QStringLiteral("41"));
            // The typed 41 has already moved the selection, so a result of 0 shows that Escape
            // discards it.
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        QCOMPARE(ShowCharTable(std::nullopt, QString()), 0);
    }
};

SORVANE_TEST_MAIN(TestCharTableDlg)
#include "tst_CharTableDlg.moc"
