/*
 * Tests the advanced schedule dialog at two levels. The table-driven tests call the helper
 * functions that turn minutes into a unit with a value and back, and those that give a new unit
 * its defaults and compute the expiry. The others fill a dialog through Prepare, or run it modally
 * through ShowAdvancedScheduleDialog, and reach its controls by object name. In the modal tests
 * the clicks are registered before the call, which returns only after the dialog has closed. The
 * tests share no state: each builds its own settings and dialog.
 */
#include "common/FileUtils.h"
#include "schedule/AdvancedScheduleDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

using sorvane::test::Control;

namespace {

TDateTime Local(int Y, int M, int D, int H, int N, int S = 0)
{
    return QDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(H, N, S)));
}

// The end date counts only when it is in use, and its fuzzy comparison lets a tiny rounding
// difference pass. The other fields must match exactly, whether their option is on or not.
bool SameSettings(const TAdvancedSettings& A, const TAdvancedSettings& B)
{
    return A.UseEndDate == B.UseEndDate && A.RepeatTask == B.RepeatTask
        && A.StopEndDuration == B.StopEndDuration && A.UseLimit == B.UseLimit && A.ReRun == B.ReRun
        && A.PowerOnly == B.PowerOnly && A.StopBattery == B.StopBattery && A.WakeUp == B.WakeUp
        && A.NetworkOnly == B.NetworkOnly && (!A.UseEndDate || qFuzzyCompare(A.EndDate, B.EndDate))
        && A.MinutesLimit == B.MinutesLimit && A.MinutesInterval == B.MinutesInterval
        && A.MinutesDuration == B.MinutesDuration;
}

}  // namespace

class TestAdvancedScheduleDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        const TAdvancedSettings S;
        QVERIFY(!S.UseEndDate && !S.RepeatTask && !S.StopEndDuration && !S.UseLimit && !S.ReRun);
        QVERIFY(S.PowerOnly && S.StopBattery && !S.WakeUp && !S.NetworkOnly);
        // 4320 minutes are 3 days, and the 480 below are 8 hours.
        QCOMPARE(S.MinutesLimit, 4320);
        QCOMPARE(S.MinutesInterval, 60);
        QCOMPARE(S.MinutesDuration, 480);
        // A new settings object carries the current time as its end date; 5 seconds allow for a
        // slow run.
        QVERIFY(
            qAbs(DateTimeToQDateTime(S.EndDate, Qt::LocalTime).secsTo(QDateTime::currentDateTime()))
            < 5);
    }

    // Whole hours are shown in hours, the rest in minutes. The last column is the upper limit
    // expected for the spin box.
    void repeatUnit_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        QTest::newRow("90 minutes") << 90 << int(ruMinutes) << 90 << 1439;
        QTest::newRow("120 minutes are 2 hours") << 120 << int(ruHours) << 2 << 167;
        QTest::newRow("one hour") << 60 << int(ruHours) << 1 << 167;
        // 168 hours lie above the usual 167, so the maximum grows with the value; otherwise the
        // field would cut a stored week to 167 hours.
        QTest::newRow("a week in hours") << 10080 << int(ruHours) << 168 << 168;
        QTest::newRow("above the minutes maximum") << 1441 << int(ruMinutes) << 1441 << 1441;
        // Zero counts as whole hours, and the check of the minimum in repeatUnit then demands that
        // the field allows 0.
        QTest::newRow("none") << 0 << int(ruHours) << 0 << 167;
    }
    void repeatUnit()
    {
        QFETCH(int, minutes);
        QFETCH(int, unit);
        QFETCH(int, value);
        QFETCH(int, maximum);
        const TUnitValue U = RepeatUnitValue(minutes);
        QCOMPARE(U.Unit, unit);
        QCOMPARE(U.Value, value);
        QCOMPARE(U.Maximum, maximum);
        QVERIFY(U.Minimum <= U.Value);
        // Repetition loses nothing on the way back, unlike the limit, which needs a column of its
        // own for that.
        QCOMPARE(MinutesOfRepeat(U.Unit, U.Value), minutes);
    }

    // Long limits are shown in a coarser unit and may lose a remainder, so readBack holds the
    // minutes that come back.
    void limitUnit_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("readBack");
        QTest::newRow("4320 are 3 days") << 4320 << int(luDays) << 3 << 3650 << 4320;
        // 10090 minutes are 7 days and 10 minutes; the 10 are lost and 7 * 1440 = 10080 comes
        // back.
        QTest::newRow("10090 cut to 7 days") << 10090 << int(luDays) << 7 << 3650 << 10080;
        QTest::newRow("150 minutes") << 150 << int(luMinutes) << 150 << 1439 << 150;
        QTest::newRow("180 are 3 hours") << 180 << int(luHours) << 3 << 167 << 180;
        QTest::newRow("25 hours") << 1500 << int(luHours) << 25 << 167 << 1500;
        // 1530 minutes are 25.5 hours. Being over a day, they are cut to 25 hours, while the 150
        // minutes above stay exact in minutes.
        QTest::newRow("above a day, part hour, cut") << 1530 << int(luHours) << 25 << 167 << 1500;
        QTest::newRow("400 days open in days")
            << 400 * 1440 << int(luDays) << 400 << 3650 << 400 * 1440;
        // 4000 days exceed the usual 3650, so here too the maximum rises to the value.
        QTest::newRow("beyond the days maximum kept")
            << 4000 * 1440 << int(luDays) << 4000 << 4000 << 4000 * 1440;
        QTest::newRow("no limit") << 0 << int(luDays) << 0 << 3650 << 0;
    }
    void limitUnit()
    {
        QFETCH(int, minutes);
        QFETCH(int, unit);
        QFETCH(int, value);
        QFETCH(int, maximum);
        QFETCH(int, readBack);
        const TUnitValue U = LimitUnitValue(minutes);
        QCOMPARE(U.Unit, unit);
        QCOMPARE(U.Value, value);
        QCOMPARE(U.Maximum, maximum);
        QVERIFY(U.Minimum <= U.Value);
        QCOMPARE(MinutesOfLimit(U.Unit, U.Value), readBack);
    }

    // What a field gets when another unit is picked: its maximum, a fresh value and the step. The
    // first column chooses between the limit and the repeat function.
    void unitChoice_data()
    {
        QTest::addColumn<bool>("limit");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("step");
        QTest::newRow("repeat hours") << false << int(ruHours) << 167 << 1 << 1;
        QTest::newRow("repeat minutes") << false << int(ruMinutes) << 1439 << 30 << 10;
        QTest::newRow("limit days") << true << int(luDays) << 3650 << 3 << 1;
        QTest::newRow("limit hours") << true << int(luHours) << 167 << 6 << 1;
        QTest::newRow("limit minutes") << true << int(luMinutes) << 1439 << 30 << 10;
    }
    void unitChoice()
    {
        QFETCH(bool, limit);
        QFETCH(int, unit);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(int, step);
        const TUnitChoice C = limit ? LimitUnitChoice(unit) : RepeatUnitChoice(unit);
        QCOMPARE(C.Maximum, maximum);
        QCOMPARE(C.Value, value);
        QCOMPARE(C.Step, step);
    }

    void defaultExpiry_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("expiry");
        QTest::newRow("plain") << QDate(2026, 12, 12) << QDate(2027, 12, 12);
        // This year has 365 days, the one in the next row 366, so adding a fixed number of days
        // would fail one of them.
        QTest::newRow("after a leap day") << QDate(2024, 3, 1) << QDate(2025, 3, 1);
        QTest::newRow("before a leap day") << QDate(2024, 1, 15) << QDate(2025, 1, 15);
        // 2025 has no 29 February, so the expiry falls on the 28th.
        QTest::newRow("on a leap day") << QDate(2024, 2, 29) << QDate(2025, 2, 28);
    }
    void defaultExpiry()
    {
        QFETCH(QDate, today);
        QFETCH(QDate, expiry);
        QCOMPARE(DefaultExpiry(today), QDateTime(expiry, QTime(12, 0)));
    }

    void expiryCutToMinute()
    {
        // The seconds are dropped, not rounded: 13:45:59 gives 13:45.
        QCOMPARE(ExpiryOfPicks(QDate(2025, 6, 1), QTime(13, 45, 59)), Local(2025, 6, 1, 13, 45));
    }

    void opensWithoutEndDateAYearAhead()
    {
        TAdvancedScheduleDialog D;
        // The day is passed in, which makes the expected dates independent of the clock. With the
        // end date off, the pickers show a year ahead at noon instead of the stored date.
        D.Prepare(TAdvancedSettings(), QDate(2026, 12, 12));
        QVERIFY(!Control<QCheckBox>(D, "cbExpire").isChecked());
        QVERIFY(!Control<QDateEdit>(D, "dpExpire").isEnabled()
            && !Control<QTimeEdit>(D, "dtExpire").isEnabled());
        QCOMPARE(Control<QDateEdit>(D, "dpExpire").date(), QDate(2027, 12, 12));
        QCOMPARE(Control<QTimeEdit>(D, "dtExpire").time(), QTime(12, 0));
    }

    void opensControls()
    {
        TAdvancedSettings S;
        S.UseEndDate = true;
        S.EndDate = Local(2027, 5, 4, 12, 30);
        S.RepeatTask = true;
        // 90 minutes stay minutes while the duration of 120 becomes 2 hours, which shows that the
        // two fields choose their units separately.
        S.MinutesInterval = 90;
        S.MinutesDuration = 120;
        // The limit is off but has a value: the field must show it, cut to 7 days, and still be
        // disabled.
        S.UseLimit = false;
        S.MinutesLimit = 10090;
        TAdvancedScheduleDialog D;
        D.Prepare(S);
        QCOMPARE(Control<QDateEdit>(D, "dpExpire").date(), QDate(2027, 5, 4));
        QCOMPARE(Control<QTimeEdit>(D, "dtExpire").time(), QTime(12, 30));
        QVERIFY(Control<QDateEdit>(D, "dpExpire").isEnabled());
        QCOMPARE(Control<QComboBox>(D, "cbRepUnit").currentIndex(), int(ruMinutes));
        QCOMPARE(Control<QSpinBox>(D, "edInterval").value(), 90);
        QCOMPARE(Control<QSpinBox>(D, "edInterval").maximum(), 1439);
        QCOMPARE(Control<QComboBox>(D, "cbDurUnit").currentIndex(), int(ruHours));
        QCOMPARE(Control<QSpinBox>(D, "edDuration").value(), 2);
        QVERIFY(Control<QWidget>(D, "paRepeat").isEnabled());
        QCOMPARE(Control<QComboBox>(D, "cbLimitUnit").currentIndex(), int(luDays));
        QCOMPARE(Control<QSpinBox>(D, "edLimit").value(), 7);
        QVERIFY(!Control<QSpinBox>(D, "edLimit").isEnabled()
            && !Control<QComboBox>(D, "cbLimitUnit").isEnabled());
        QVERIFY(!Control<QCheckBox>(D, "cbWakeUp").isEnabled());
        QVERIFY(!Control<QCheckBox>(D, "cbWakeUp").toolTip().isEmpty());
    }

    void unitPickSetsField()
    {
        TAdvancedScheduleDialog D;
        D.Prepare(TAdvancedSettings());
        // The limit is off by default, which disables its fields, so it is switched on first.
        Control<QCheckBox>(D, "cbLimit").click();
        Control<QComboBox>(D, "cbLimitUnit").setCurrentIndex(luHours);
        // Qt sends activated only for a choice by the user, not for setCurrentIndex, so the test
        // sends it itself.
        Q_EMIT Control<QComboBox>(D, "cbLimitUnit").activated(luHours);
        // The new unit brings its own default of 6 hours; the 3 days shown before are not
        // converted.
        QCOMPARE(Control<QSpinBox>(D, "edLimit").value(), 6);
        QCOMPARE(Control<QSpinBox>(D, "edLimit").maximum(), 167);
        QCOMPARE(Control<QSpinBox>(D, "edLimit").toolTip(), QStringLiteral("Number of hour(s)"));
        Control<QComboBox>(D, "cbLimitUnit").setCurrentIndex(luDays);
        Q_EMIT Control<QComboBox>(D, "cbLimitUnit").activated(luDays);
        QCOMPARE(Control<QSpinBox>(D, "edLimit").value(), 3);
        QCOMPARE(Control<QSpinBox>(D, "edLimit").maximum(), 3650);
        Control<QComboBox>(D, "cbRepUnit").setCurrentIndex(ruMinutes);
        Q_EMIT Control<QComboBox>(D, "cbRepUnit").activated(ruMinutes);
        QCOMPARE(Control<QSpinBox>(D, "edInterval").value(), 30);
        QCOMPARE(Control<QSpinBox>(D, "edInterval").singleStep(), 10);
        QCOMPARE(Control<QSpinBox>(D, "edDuration").value(), 8);  // the other field keeps its unit
    }

    // OK on an untouched dialog gives back what it was opened with.
    void untouchedOkKeeps_data()
    {
        // The limits here divide evenly into their unit, so nothing is cut. 1441, 10000 and 10080
        // lie above the usual maximum of their unit and must survive all the same.
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("duration");
        QTest::addColumn<bool>("wake");
        QTest::newRow("defaults") << 4320 << 60 << 480 << false;
        QTest::newRow("400 days") << 400 * 1440 << 90 << 1440 << false;
        QTest::newRow("long odd repetition") << 150 << 1441 << 10000 << true;
        QTest::newRow("hours") << 180 << 10080 << 30 << true;
    }
    void untouchedOkKeeps()
    {
        QFETCH(int, limit);
        QFETCH(int, interval);
        QFETCH(int, duration);
        QFETCH(bool, wake);
        TAdvancedSettings S;
        // These options are the opposite of their defaults, so one that the dialog forgets to
        // carry over shows up as a difference.
        S.UseEndDate = true;
        S.EndDate = Local(2030, 1, 2, 3, 4);
        S.UseLimit = true;
        S.RepeatTask = true;
        S.StopEndDuration = true;
        S.ReRun = true;
        S.NetworkOnly = true;
        // opensControls finds the wake-up box disabled; a stored true must still come back.
        S.WakeUp = wake;
        S.MinutesLimit = limit;
        S.MinutesInterval = interval;
        S.MinutesDuration = duration;
        TAdvancedSettings Out = S;
        sorvane::test::whenModalOpens<TAdvancedScheduleDialog>(
            [](TAdvancedScheduleDialog* D) { Control<QPushButton>(*D, "OKBtn").click(); });
        QVERIFY(ShowAdvancedScheduleDialog(Out));
        QVERIFY(SameSettings(Out, S));
    }

    void powerOffTakesBattery()
    {
        TAdvancedSettings S;
        // The limit stays off, so its field is not used, and the 999 minutes must come back
        // unchanged.
        S.MinutesLimit = 999;
        sorvane::test::whenModalOpens<TAdvancedScheduleDialog>([](TAdvancedScheduleDialog* D) {
            const auto& Batteries = Control<QCheckBox>(*D, "cbOnBatteries");
            QVERIFY(Batteries.isEnabled() && Batteries.isChecked());
            // Switching off the power condition must clear and disable the battery box at once,
            // and both settings must be false after OK.
            Control<QCheckBox>(*D, "cbPower").click();
            QVERIFY(!Batteries.isEnabled() && !Batteries.isChecked());
            // The end date has to be switched on before its pickers count; the picks are then
            // expected in local time.
            Control<QCheckBox>(*D, "cbExpire").click();
            Control<QDateEdit>(*D, "dpExpire").setDate(QDate(2031, 7, 8));
            Control<QTimeEdit>(*D, "dtExpire").setTime(QTime(6, 5));
            Control<QPushButton>(*D, "OKBtn").click();
        });
        QVERIFY(ShowAdvancedScheduleDialog(S));
        QVERIFY(!S.PowerOnly);
        QVERIFY(!S.StopBattery);
        QVERIFY(S.UseEndDate);
        QCOMPARE(S.EndDate, Local(2031, 7, 8, 6, 5));
        QCOMPARE(S.MinutesLimit, 999);
    }

    void cancelChangesNothing()
    {
        TAdvancedSettings S;
        // This copy is what the settings must still equal after Cancel, although two boxes were
        // clicked before; a dialog writing to them directly would fail.
        const TAdvancedSettings Before = S;
        sorvane::test::whenModalOpens<TAdvancedScheduleDialog>([](TAdvancedScheduleDialog* D) {
            Control<QCheckBox>(*D, "cbPower").click();
            Control<QCheckBox>(*D, "cbRepeat").click();
            Control<QPushButton>(*D, "CancelBtn").click();
        });
        QVERIFY(!ShowAdvancedScheduleDialog(S));
        QVERIFY(SameSettings(S, Before));
    }
};

SORVANE_TEST_MAIN(TestAdvancedScheduleDlg)
#include "tst_AdvancedScheduleDlg.moc"
