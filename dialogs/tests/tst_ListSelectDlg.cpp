/*
 * Checks a pop-up list for choosing one entry, from its size calculation to its reaction to
 * simulated clicks. The widget tests fill the list, show it at a point and watch two results: the
 * value handed to OnSelect and whether the pop-up is still visible. Where OnSelect is used it is
 * set before the click, and chosen starts at -1, a value no entry is given.
 */
#include "dialogs/ListSelectDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/TestEnv.h"

#include <QListWidget>
#include <QtTest>

using sorvane::test::Control;

class TestListSelectDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void size_data()
    {
        QTest::addColumn<int>("textWidth");
        QTest::addColumn<int>("minWidth");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("expected");
        // Three items of 17 pixels plus 6 for the frame give 3 * 17 + 6 = 57; a height of 0 sets
        // no limit.
        QTest::newRow("narrow text: least width") << 50 << 100 << 3 << 0 << QSize(100, 57);
        // 89 + 11 = 100 already reaches the least width, so the text decides: 89 + 22 = 111.
        QTest::newRow("text + 11 reaches it: text + 22") << 89 << 100 << 3 << 0 << QSize(111, 57);
        // 30 * 17 + 6 = 516 is cut to the limit of 200.
        QTest::newRow("taller than the limit") << 50 << 100 << 30 << 200 << QSize(100, 200);
        QTest::newRow("limit above the list: whole list")
            << 50 << 100 << 3 << 200 << QSize(100, 57);
        // The limit of 51 is compared with the items alone, 3 * 17, so the frame may still take
        // the height to 57.
        QTest::newRow("limit equal to the items") << 50 << 100 << 3 << 51 << QSize(100, 57);
    }
    void size()
    {
        QFETCH(int, textWidth);
        QFETCH(int, minWidth);
        QFETCH(int, count);
        QFETCH(int, height);
        QFETCH(QSize, expected);
        QCOMPARE(ListSelectSize(textWidth, minWidth, count, height), expected);
    }

    void emptyListShowsNothing()
    {
        TListSelectDialog popup;
        popup.ShowList(QPoint(10, 10));
        QVERIFY(!popup.isVisible());
    }

    void clickReportsTheValueAndCloses()
    {
        TListSelectDialog popup;
        // Added in reverse order, so that the check below can tell sorting from insertion order.
        popup.AddItem(QStringLiteral("zeta"), 7);
        popup.AddItem(QStringLiteral("alpha"), 3);
        int chosen = -1;
        popup.OnSelect = [&](int value) { chosen = value; };
        popup.ShowList(QPoint(50, 50));
        QVERIFY(popup.isVisible());
        QListWidget& list = Control<QListWidget>(popup, "List");
        QCOMPARE(list.item(0)->text(), QStringLiteral("alpha"));  // sorted
        QCOMPARE(popup.height(), 2 * ListSelectItemHeight + 6);
        const QRect first = list.visualItemRect(list.item(0));
        QCOMPARE(first.height(), ListSelectItemHeight);
        // An item view gets its mouse events on the viewport, and visualItemRect uses the
        // viewport's coordinates.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, first.center());
        // The value 3 has moved with its text "alpha" when the list was sorted.
        QCOMPARE(chosen, 3);
        QTRY_VERIFY(!popup.isVisible());
    }

    void unsortedKeepsOrderAndAssignSelects()
    {
        TListSelectDialog popup;
        popup.SetSorted(false);
        popup.Assign({QStringLiteral("b"), QStringLiteral("a")}, 1);
        const QListWidget& list = Control<QListWidget>(popup, "List");
        QCOMPARE(list.item(0)->text(), QStringLiteral("b"));
        // The second argument of Assign is the row to select, counted from 0.
        QCOMPARE(list.currentRow(), 1);
        popup.AddList({QStringLiteral("x")}, QStringLiteral("> "));
        QCOMPARE(list.item(2)->text(), QStringLiteral("> x"));
    }

    void closesOnAClickElsewhere()
    {
        TListSelectDialog popup;
        int chosen = -1;
        popup.OnSelect = [&](int value) { chosen = value; };
        popup.Add(QStringLiteral("one"));
        popup.ShowList(QPoint(20, 20));
        QVERIFY(popup.isVisible());
        // While a pop-up is open, clicks anywhere go to it; one outside its area closes it.
        QTest::mouseClick(&popup, Qt::LeftButton, {}, QPoint(-5, -5));
        QTRY_VERIFY(!popup.isVisible());
        QCOMPARE(chosen, -1);
    }
};

SORVANE_TEST_MAIN(TestListSelectDlg)
#include "tst_ListSelectDlg.moc"
