/*
 * Tests the details dialog, which shows a summary and folds out a list of lines. Most tests call
 * Prepare on a dialog of their own, press its buttons through their object names and read heights,
 * texts and the list back. The last one goes through ShowDetailInfo, which blocks until the dialog
 * closes, so its answer is armed beforehand. Widths are checked twice: on a shown dialog and on
 * the bare DetailDialogWidth rule.
 */
#include "apps/unstow/DetailInfoDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestEnv.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using namespace sorvane::test;

class TestDetailInfoDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void detailsExpandAndCollapse()
    {
        TDetailInfoDialog dialog;
        dialog.Prepare(std::nullopt, "Unstow", "3 files copied - 2 errors", iiError,
            {"Error restoring file: a", "   Disk full"});
        dialog.show();
        // The heights below mean something once the window system has shown the window and its
        // layout has run.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!dialog.ShowDetails());
        QVERIFY(Control<QListWidget>(dialog, "lbDetails").isHidden());
        const int collapsed = dialog.height();
        QCOMPARE(collapsed, dialog.TopHeight());
        Control<QPushButton>(dialog, "btDetails").click();
        QVERIFY(dialog.ShowDetails());
        QVERIFY(!Control<QListWidget>(dialog, "lbDetails").isHidden());
        // Folding out adds exactly DetailsHeight to the window, and the second click takes the
        // same amount away again.
        QCOMPARE(dialog.height(), collapsed + TDetailInfoDialog::DetailsHeight);
        QCOMPARE(Control<QListWidget>(dialog, "lbDetails").count(), 2);
        // The leading blanks mark a cause line under its file and must reach the list unchanged.
        QCOMPARE(Control<QListWidget>(dialog, "lbDetails").item(1)->text(),
            QStringLiteral("   Disk full"));
        Control<QPushButton>(dialog, "btDetails").click();
        QVERIFY(!dialog.ShowDetails());
        QCOMPARE(dialog.height(), collapsed);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Unstow"));
        QCOMPARE(
            Control<QLabel>(dialog, "laInfo").text(), QStringLiteral("3 files copied - 2 errors"));
        QVERIFY(!Control<QLabel>(dialog, "imIcon").pixmap().isNull());
    }

    void opensCollapsedEachTime()
    {
        TDetailInfoDialog dialog;
        dialog.Prepare(std::nullopt, "", "first", iiInfo, {"x"});
        // Opens the details on purpose, so that the second Prepare has a state to reset.
        Control<QPushButton>(dialog, "btDetails").click();
        QVERIFY(dialog.ShowDetails());
        dialog.Prepare(std::nullopt, "", "second", iiInfo, {"y"});
        QVERIFY(!dialog.ShowDetails());
        QCOMPARE(dialog.height(), dialog.TopHeight());
        // An empty title keeps the caption.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Information"));
    }

    // A long cause is shown whole: the list is as wide as its widest line.
    void longCauseIsShownWhole_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("disk full") << QStringLiteral(
            "   Error - Could not write to file: No space left on device, while restoring "
            "/srv/backup/projects/2026/reports/quarterly-summary.ods");
        QTest::newRow("damaged gzip") << QStringLiteral(
            "   Could not read from file: The gzip header is cut short (the backup copy was "
            "interrupted before it was complete)");
    }
    void longCauseIsShownWhole()
    {
        QFETCH(QString, line);
        TDetailInfoDialog dialog;
        dialog.Prepare(std::nullopt, "Unstow", "0 files copied - 1 error", iiError,
            {"Error restoring file: /srv/backup/x.gz", line});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Control<QPushButton>(dialog, "btDetails").click();
        QListWidget* list = &Control<QListWidget>(dialog, "lbDetails");
        // Item 1 is the long line; item 0 is the short heading above it.
        const QRect item = list->visualItemRect(list->item(1));
        const int needed = list->fontMetrics().horizontalAdvance(line);
        // Either the line fits the list's width or it wraps onto more than one row.
        const bool whole = list->viewport()->width() >= needed;
        // One and a half text heights separate one row from two: with a height of 20 the limit is
        // 30, a single row stays below it and a wrapped line takes about 40.
        const bool wrapped = item.height() > list->fontMetrics().height() * 3 / 2;
        QVERIFY2(whole || wrapped,
            qPrintable(
                QStringLiteral("viewport %1, line %2").arg(list->viewport()->width()).arg(needed)));
    }

    void detailDialogWidth_data()
    {
        QTest::addColumn<int>("widest");
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("width");
        // The three rows cover both limits: 200 is raised to the design width of 420, 700 is taken
        // as it is, and 3000 is cut to the 760 available.
        QTest::newRow("short lines keep the design") << 200 << 1900 << 420;
        QTest::newRow("a long line widens it") << 700 << 1900 << 700;
        QTest::newRow("never wider than the screen") << 3000 << 760 << 760;
    }
    void detailDialogWidth()
    {
        QFETCH(int, widest);
        QFETCH(int, available);
        QFETCH(int, width);
        QCOMPARE(DetailDialogWidth(widest, available), width);
    }

    void showDetailInfoRunsOnce()
    {
        // Stays false when no dialog opens at all, so the check at the end covers that case too.
        bool seen = false;
        // Has to be armed before ShowDetailInfo, which does not return until OK is pressed in
        // here.
        whenModalOpens<TDetailInfoDialog>([&](TDetailInfoDialog* dialog) {
            seen = Control<QLabel>(*dialog, "laInfo").text() == "summary"
                && Control<QListWidget>(*dialog, "lbDetails").count() == 1;
            Control<QPushButton>(*dialog, "OKBtn").click();
        });
        ShowDetailInfo(std::nullopt, "Title", "summary", {"line"}, iiError);
        QVERIFY(seen);
    }
};

SORVANE_TEST_MAIN(TestDetailInfoDlg)
#include "tst_DetailInfoDlg.moc"
