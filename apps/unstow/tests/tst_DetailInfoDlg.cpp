#include "apps/unstow/DetailInfoDlg.h"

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
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!dialog.ShowDetails());
        QVERIFY(dialog.lbDetails()->isHidden());
        const int collapsed = dialog.height();
        QCOMPARE(collapsed, dialog.TopHeight());
        dialog.btDetails()->click();
        QVERIFY(dialog.ShowDetails());
        QVERIFY(!dialog.lbDetails()->isHidden());
        QCOMPARE(dialog.height(), collapsed + TDetailInfoDialog::DetailsHeight);
        QCOMPARE(dialog.lbDetails()->count(), 2);
        QCOMPARE(dialog.lbDetails()->item(1)->text(), QStringLiteral("   Disk full"));
        dialog.btDetails()->click();
        QVERIFY(!dialog.ShowDetails());
        QCOMPARE(dialog.height(), collapsed);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Unstow"));
        QCOMPARE(dialog.laInfo()->text(), QStringLiteral("3 files copied - 2 errors"));
        QVERIFY(!dialog.imIcon()->pixmap().isNull());
    }

    void opensCollapsedEachTime()
    {
        TDetailInfoDialog dialog;
        dialog.Prepare(std::nullopt, "", "first", iiInfo, {"x"});
        dialog.btDetails()->click();
        QVERIFY(dialog.ShowDetails());
        dialog.Prepare(std::nullopt, "", "second", iiInfo, {"y"});
        QVERIFY(!dialog.ShowDetails());
        QCOMPARE(dialog.height(), dialog.TopHeight());
        // An empty title keeps the caption.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Information"));
    }

    void showDetailInfoRunsOnce()
    {
        bool seen = false;
        whenModalOpens<TDetailInfoDialog>([&](TDetailInfoDialog* dialog) {
            seen = dialog->laInfo()->text() == "summary" && dialog->lbDetails()->count() == 1;
            dialog->OKBtn()->click();
        });
        ShowDetailInfo(std::nullopt, "Title", "summary", {"line"}, iiError);
        QVERIFY(seen);
    }
};

SORVANE_TEST_MAIN(TestDetailInfoDlg)
#include "tst_DetailInfoDlg.moc"
