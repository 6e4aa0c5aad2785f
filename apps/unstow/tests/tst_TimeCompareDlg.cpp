/*
 * Checks how the file comparison dialog takes in, limits and hands back its time tolerance,
 * daylight saving switch and comparison mode. The modal tests register a handler first, then call
 * Execute, and the handler works the controls by object name and clicks a button; the results come
 * back through the reference arguments. The mode test only calls Prepare and reads the controls,
 * so nothing has to be clicked.
 */
#include "apps/unstow/TimeCompareDlg.h"
#include "dialogs/NumberEd.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace sorvane::test;

// Qt Test runs each slot as a test of its own, and once per row where a slot of the same name
// ending in _data supplies rows.
class TestTimeCompareDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toleranceFromSettings_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<int>("used");
        QTest::newRow("negative") << qint64(-5) << 0;
        QTest::newRow("zero") << qint64(0) << 0;
        QTest::newRow("two") << qint64(2) << 2;
        QTest::newRow("limit") << qint64(7200) << 7200;
        QTest::newRow("above") << qint64(7201) << 7200;
        // The low 32 bits of this value are all zero, so narrowing to int before limiting would
        // give 0 instead of 7200.
        QTest::newRow("beyond 32 bits") << (qint64(1) << 40) << 7200;
    }
    void toleranceFromSettings()
    {
        QFETCH(qint64, stored);
        QFETCH(int, used);
        QCOMPARE(ClampTimeTolerance(stored), used);
    }

    void okTakesTheValues()
    {
        int diff = 2;
        bool dst = false;
        // Must be registered before Execute, which does not return until the handler's click has
        // closed the dialog.
        whenModalOpens<TTimeCompareDialog>([](TTimeCompareDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Settings for file comparison"));
            QVERIFY(Control<QGroupBox>(*dialog, "gbMode").isHidden());
            QCOMPARE(Control<TRangeEdit>(*dialog, "reTimeDiff").Value(), qint64(2));
            Control<TRangeEdit>(*dialog, "reTimeDiff").SetValue(60);
            Control<QCheckBox>(*dialog, "cbDstIgnore").setChecked(true);
            Control<QPushButton>(*dialog, "OKBtn").click();
        });
        TTimeCompareDialog dialog;
        QVERIFY(dialog.Execute(std::nullopt, diff, dst));
        QCOMPARE(diff, 60);
        QVERIFY(dst);
    }

    void cancelChangesNothing()
    {
        int diff = 5;
        bool dst = true;
        whenModalOpens<TTimeCompareDialog>([](TTimeCompareDialog* dialog) {
            // Both controls are moved away from the caller's values (5 to 100, true to false), so
            // that a write-back on Cancel would show.
            Control<TRangeEdit>(*dialog, "reTimeDiff").SetValue(100);
            Control<QCheckBox>(*dialog, "cbDstIgnore").setChecked(false);
            Control<QPushButton>(*dialog, "CancelBtn").click();
        });
        TTimeCompareDialog dialog;
        QVERIFY(!dialog.Execute(QPoint(10, 10), diff, dst));
        QCOMPARE(diff, 5);
        QVERIFY(dst);
    }

    void toleranceIsLimited_data()
    {
        QTest::addColumn<qint64>("given");
        QTest::addColumn<int>("result");
        // The dialog's lower limit is 1, while ClampTimeTolerance lets 0 through: a stored 0 turns
        // into 1 once OK is clicked, even with the field untouched.
        QTest::newRow("zero from the settings") << qint64(0) << 1;
        QTest::newRow("above") << qint64(9000) << 7200;
        QTest::newRow("inside") << qint64(7200) << 7200;
    }
    void toleranceIsLimited()
    {
        QFETCH(qint64, given);
        QFETCH(int, result);
        RecordingMessageService recorder;
        int diff = int(given);
        bool dst = false;
        whenModalOpens<TTimeCompareDialog>(
            [](TTimeCompareDialog* dialog) { Control<QPushButton>(*dialog, "OKBtn").click(); });
        TTimeCompareDialog dialog;
        QVERIFY(dialog.Execute(std::nullopt, diff, dst));
        QCOMPARE(diff, result);
    }

    void modes_data()
    {
        QTest::addColumn<bool>("isBackup");
        QTest::addColumn<bool>("noSize");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("sizeShown");
        QTest::addColumn<int>("checked");
        QTest::newRow("restore: modes hidden, mode 0") << false << false << 2 << false << 0;
        QTest::newRow("backup: exact") << true << false << 1 << true << 1;
        QTest::newRow("backup: time or size") << true << false << 2 << true << 2;
        QTest::newRow("backup: size only") << true << false << 3 << true << 3;
        // A mode without a button of its own falls back to 0, so 9 is read back as 0.
        QTest::newRow("backup: unknown is newer") << true << false << 9 << true << 0;
        QTest::newRow("backup without size compare") << true << true << 1 << false << 1;
    }
    void modes()
    {
        QFETCH(bool, isBackup);
        QFETCH(bool, noSize);
        QFETCH(int, mode);
        QFETCH(bool, sizeShown);
        QFETCH(int, checked);
        TTimeCompareDialog dialog;
        int m = mode;
        dialog.Prepare(std::nullopt, false, isBackup, noSize, m, 2, false);
        // The dialog is never shown here, so isVisible would be false for every control; isHidden
        // tells which ones were hidden themselves.
        QCOMPARE(Control<QGroupBox>(dialog, "gbMode").isHidden(), !isBackup);
        QCOMPARE(Control<QRadioButton>(dialog, "rbTimeSize").isHidden(), !sizeShown);
        QCOMPARE(Control<QRadioButton>(dialog, "rbSizeOnly").isHidden(), !sizeShown);
        QCOMPARE(dialog.CheckedMode(), checked);
        // Prepare also resets the caller's mode for a restore: the row passes 2 and gets 0 back.
        if (!isBackup)
            QCOMPARE(m, 0);
    }
};

SORVANE_TEST_MAIN(TestTimeCompareDlg)
#include "tst_TimeCompareDlg.moc"
