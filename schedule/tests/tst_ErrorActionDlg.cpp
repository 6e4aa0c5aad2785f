/*
 * Checks the caption, the mask-to-box mapping and the modal result of the error action dialog. The
 * mapping is tested on a dialog that is filled by Prepare and not run, while the OK and Cancel
 * tests register their clicks through whenModalOpens before ShowErrorActionDialog, because that
 * call does not return until a click closes the dialog. The mask goes in by reference, so both
 * look at the variable afterwards.
 */
#include "schedule/ErrorActionDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestEnv.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>

using sorvane::test::Control;

class TestErrorActionDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void caption()
    {
        QCOMPARE(ErrorActionCaption(QStringLiteral("Shutdown")),
            QStringLiteral("No Shutdown on these errors"));
        // a percent sign in the action's name is text, never a pattern
        QCOMPARE(
            ErrorActionCaption(QStringLiteral("50%s")), QStringLiteral("No 50%s on these errors"));
    }

    void boxesFromMask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<QList<bool>>("checked");
        QTest::newRow("none") << 0 << QList<bool>({false, false, false, false, false});
        QTest::newRow("task and source") << 5 << QList<bool>({true, false, true, false, false});
        QTest::newRow("all") << 31 << QList<bool>({true, true, true, true, true});
        // 64 | 8 is 72: no box stands for 64, so cbErr8 alone is ticked.
        QTest::newRow("foreign bits ignored")
            << (64 | 8) << QList<bool>({false, false, false, true, false});
    }
    void boxesFromMask()
    {
        QFETCH(int, mask);
        QFETCH(QList<bool>, checked);
        TErrorActionDialog D;
        D.Prepare(std::nullopt, QStringLiteral("Standby"), mask);
        // Each name ends in the bit of its box, in the order of the checked lists: 5 is 1 + 4, the
        // first and third box.
        const char* const Boxes[] = {"cbErr1", "cbErr2", "cbErr4", "cbErr8", "cbErr16"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(Control<QCheckBox>(D, Boxes[i]).isChecked(), checked[i]);
        QCOMPARE(D.CheckedMask(), mask & ErrorActionMask);
        QCOMPARE(Control<QGroupBox>(D, "gbSettings").title(),
            QStringLiteral("No Standby on these errors"));
    }

    void okRebuildsMask()
    {
        // 0x7F ticks all five boxes and adds 32 and 64; with four boxes clicked off, OK must drop
        // those two bits as well.
        int Mask = 0x7F;
        sorvane::test::whenModalOpens<TErrorActionDialog>([](TErrorActionDialog* D) {
            for (const char* Box : {"cbErr1", "cbErr2", "cbErr4", "cbErr8"})
                Control<QCheckBox>(*D, Box).click();
            QVERIFY(Control<QCheckBox>(*D, "cbErr16").isChecked());
            Control<QPushButton>(*D, "OKBtn").click();
        });
        QVERIFY(ShowErrorActionDialog(QPoint(10, 10), QStringLiteral("Shutdown"), Mask));
        QCOMPARE(Mask, int(eaOtherErrors));
    }

    void cancelKeepsMask()
    {
        // 0x45 is 64 + 4 + 1, so a Cancel that wrote back the boxes would lose 64 and gain 2.
        int Mask = 0x45;
        sorvane::test::whenModalOpens<TErrorActionDialog>([](TErrorActionDialog* D) {
            Control<QCheckBox>(*D, "cbErr2").click();
            Control<QPushButton>(*D, "CancelBtn").click();
        });
        QVERIFY(!ShowErrorActionDialog(std::nullopt, QStringLiteral("Shutdown"), Mask));
        QCOMPARE(Mask, 0x45);
    }
};

SORVANE_TEST_MAIN(TestErrorActionDlg)
#include "tst_ErrorActionDlg.moc"
