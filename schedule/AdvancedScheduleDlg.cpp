/*
 * Lets the user edit the advanced options of a scheduled task: expiry, repetition, time limit and
 * start conditions. Durations are held in minutes but shown as a number and a unit, so free
 * functions convert both ways and supply ranges and defaults. Execute runs the whole path: Prepare
 * fills the controls from the settings, the modal loop runs, and ReadBack writes them back only
 * after OK. Click handlers keep dependent controls enabled or disabled, and since they react to
 * the user alone, Prepare has to bring those states in line itself.
 */
#include "schedule/AdvancedScheduleDlg.h"

#include "common/BuConsts.h"
#include "common/FileUtils.h"
#include "common/WinUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString TrS(const char* Text)
{
    return TrD(QStringLiteral("schedule"), Text);
}

constexpr int MinutesPerHour = 60;
constexpr int MinutesPerDay = 1440;
// The limits stop one short of a larger unit: 1439 minutes is a day less one minute, 167 hours is
// seven days less one hour. LimitUnitValue changes to days at that same seven-day mark.
constexpr int MaxMinutes = 1439;
constexpr int MaxHours = 167;
constexpr int MaxDays = 3650;

// The range of a field always holds the value it opens with, so that nothing is clipped
// unless the user changes it.
TUnitValue Shown(int Unit, int Value, int Maximum)
{
    TUnitValue U;
    U.Unit = Unit;
    U.Value = Value;
    // A value of 0 lowers the minimum to 0, while 5 leaves it at 1. In the same way 200 hours
    // raises a maximum of 167 to 200.
    U.Minimum = std::min(1, Value);
    U.Maximum = std::max(Maximum, Value);
    return U;
}

// The range must be set before the value, since a spin box clamps to its current range. The unit
// comes first because the tooltip reads its text. Setting the index in code does not emit
// activated, so no unit handler replaces the value.
void ApplyUnitValue(QSpinBox* Edit, QComboBox* Units, const TUnitValue& U)
{
    Units->setCurrentIndex(U.Unit);
    Edit->setRange(U.Minimum, U.Maximum);
    Edit->setValue(U.Value);
    Edit->setToolTip(TrS("Number of ") + Units->currentText());
}

// Used once the user has picked a unit. The old number is replaced by the unit's default, not
// converted, and the minimum is 1 again even if the field opened with 0.
void ApplyUnitChoice(QSpinBox* Edit, QComboBox* Units, const TUnitChoice& C)
{
    Edit->setRange(1, C.Maximum);
    Edit->setValue(C.Value);
    Edit->setSingleStep(C.Step);
    Edit->setToolTip(TrS("Number of ") + Units->currentText());
}

// Until ApplyUnitValue runs, the field has the spin box's own range of 0 to 99, so a value set
// earlier could be clipped.
QSpinBox* NumberField(QWidget* Parent)
{
    auto* Edit = new QSpinBox(Parent);
    Edit->setAlignment(Qt::AlignRight);
    return Edit;
}

}  // namespace

// Prepare looks at EndDate only if UseEndDate is set, and otherwise offers DefaultExpiry, so this
// starting moment is not what the dialog shows.
TAdvancedSettings::TAdvancedSettings() : EndDate(QDateTimeToDateTime(QDateTime::currentDateTime()))
{
}

// Whole hours are shown as hours, the rest as minutes: 120 gives 2 hours, 90 gives 90 minutes, and
// 1501 stays in minutes with its maximum raised to 1501. Zero and negative input give 0 hours.
TUnitValue RepeatUnitValue(int Minutes)
{
    Minutes = std::max(0, Minutes);
    if (Minutes % MinutesPerHour != 0)
        return Shown(ruMinutes, Minutes, MaxMinutes);
    return Shown(ruHours, Minutes / MinutesPerHour, MaxHours);
}

// Picks the largest unit that fits, and rounds down for long limits. 2880 gives 2 days, 1500 gives
// 25 hours and 90 gives 90 minutes. From a day up minutes are no longer used, so 1530 also gives
// 25 hours; from seven days up only days are, so 10100 gives 7 days. Zero and negative input give
// 0 days.
TUnitValue LimitUnitValue(int Minutes)
{
    Minutes = std::max(0, Minutes);
    if (Minutes % MinutesPerDay == 0 || Minutes >= 7 * MinutesPerDay)
        return Shown(luDays, Minutes / MinutesPerDay, MaxDays);
    if (Minutes % MinutesPerHour != 0 && Minutes < MinutesPerDay)
        return Shown(luMinutes, Minutes, MaxMinutes);
    return Shown(luHours, Minutes / MinutesPerHour, MaxHours);
}

// Inverse of RepeatUnitValue, exact for input that is not negative: 2 hours gives 120 again. A
// unit other than ruHours counts as minutes.
int MinutesOfRepeat(int Unit, int Value)
{
    return Unit == ruHours ? Value * MinutesPerHour : Value;
}

// Inverse of LimitUnitValue except for what that rounded away: 1530 minutes, shown as 25 hours,
// comes back as 1500.
int MinutesOfLimit(int Unit, int Value)
{
    switch (Unit) {
    case luDays:
        return Value * MinutesPerDay;
    case luHours:
        return Value * MinutesPerHour;
    default:
        return Value;
    }
}

// The members are maximum, starting value and step, as ApplyUnitChoice uses them. Prepare repeats
// the steps 10 and 1, so change both together.
TUnitChoice RepeatUnitChoice(int Unit)
{
    return Unit == ruMinutes ? TUnitChoice {MaxMinutes, 30, 10} : TUnitChoice {MaxHours, 1, 1};
}

TUnitChoice LimitUnitChoice(int Unit)
{
    switch (Unit) {
    case luDays:
        return {MaxDays, 3, 1};
    case luHours:
        return {MaxHours, 6, 1};
    default:
        return {MaxMinutes, 30, 10};
    }
}

// Today is passed in, so the result does not depend on the clock. The time is noon.
QDateTime DefaultExpiry(const QDate& Today)
{
    // the same day of the next year (28 February after a 29th)
    return QDateTime(Today.addYears(1), QTime(12, 0));
}

// Seconds are dropped because the time field shows only HH:mm: an expiry of 18:45:30 is displayed
// as 18:45 and comes back as 18:45:00. The picks are taken as local time, as in Prepare.
TDateTime ExpiryOfPicks(const QDate& Day, const QTime& Time)
{
    return QDateTimeToDateTime(QDateTime(Day, QTime(Time.hour(), Time.minute())));
}

TAdvancedScheduleDialog::TAdvancedScheduleDialog(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("AdvancedScheduleDialog"));
    setWindowTitle(TrS("Advanced Schedule Options"));
    // The position in these lists is used directly as the unit number, so their order must match
    // the ru and lu constants. Translating the texts is harmless, reordering them is not.
    const QStringList RepeatUnits = {TrS("hour(s)"), TrS("minute(s)")};
    const QStringList LimitUnits = {TrS("day(s)"), TrS("hour(s)"), TrS("minute(s)")};

    // expiry
    auto* paEnd = new QWidget(this);
    cbExpire = new QCheckBox(TrS("Expire:"), paEnd);
    dpExpire = new QDateEdit(paEnd);
    dpExpire->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    dpExpire->setCalendarPopup(true);
    dpExpire->setToolTip(TrS("Select date"));
    dpExpire->setDate(QDate::currentDate());
    dtExpire = new QTimeEdit(paEnd);
    dtExpire->setDisplayFormat(QStringLiteral("HH:mm"));
    dtExpire->setToolTip(TrS("Select time"));
    dtExpire->setTime(QTime(12, 0));
    auto* EndRow = new QHBoxLayout(paEnd);
    EndRow->setContentsMargins(0, 0, 0, 0);
    EndRow->addWidget(cbExpire);
    EndRow->addWidget(dpExpire);
    EndRow->addWidget(dtExpire);
    EndRow->addStretch();

    // repetition
    cbRepeat = new QCheckBox(TrS("Repeat task:"), this);
    // A container of its own, so that cbRepeatClick can switch all the repetition fields with one
    // call.
    paRepeat = new QWidget(this);
    FIntervalLabel = new QLabel(TrS("Every:"), paRepeat);
    edInterval = NumberField(paRepeat);
    cbRepUnit = new QComboBox(paRepeat);
    cbRepUnit->addItems(RepeatUnits);
    FDurationLabel = new QLabel(TrS("for a duration of:"), paRepeat);
    edDuration = NumberField(paRepeat);
    cbDurUnit = new QComboBox(paRepeat);
    cbDurUnit->addItems(RepeatUnits);
    cbStopAtEnd =
        new QCheckBox(TrS("Stop all running tasks at end of repetition duration"), paRepeat);
    FIntervalLabel->setBuddy(edInterval);
    FDurationLabel->setBuddy(edDuration);
    auto* RepeatGrid = new QGridLayout(paRepeat);
    RepeatGrid->setContentsMargins(20, 0, 0, 0);
    RepeatGrid->addWidget(FIntervalLabel, 0, 0);
    RepeatGrid->addWidget(edInterval, 0, 1);
    RepeatGrid->addWidget(cbRepUnit, 0, 2);
    RepeatGrid->addWidget(FDurationLabel, 1, 0);
    RepeatGrid->addWidget(edDuration, 1, 1);
    RepeatGrid->addWidget(cbDurUnit, 1, 2);
    RepeatGrid->addWidget(cbStopAtEnd, 2, 0, 1, 4);
    RepeatGrid->setColumnStretch(3, 1);

    // time limit
    auto* paLimit = new QWidget(this);
    cbLimit = new QCheckBox(TrS("Stop task if it runs longer than:"), paLimit);
    edLimit = NumberField(paLimit);
    cbLimitUnit = new QComboBox(paLimit);
    cbLimitUnit->addItems(LimitUnits);
    auto* LimitRow = new QHBoxLayout(paLimit);
    LimitRow->setContentsMargins(0, 0, 0, 0);
    LimitRow->addWidget(cbLimit);
    LimitRow->addWidget(edLimit);
    LimitRow->addWidget(cbLimitUnit);
    LimitRow->addStretch();

    cbReRun =
        new QCheckBox(TrS("Run task as soon as possible after a scheduled start is missed"), this);
    cbPower = new QCheckBox(TrS("Start the task only if the computer is on AC power"), this);
    cbOnBatteries = new QCheckBox(TrS("Stop if the computer switches to battery power"), this);
    cbWakeUp = new QCheckBox(TrS("Wake the computer to run this task"), this);
    // kept in the task as it was, but nothing on this system wakes the computer for a task
    cbWakeUp->setEnabled(false);
    cbWakeUp->setToolTip(TrS("Waking the computer for a task is not available on this system."));
    cbNetwork =
        new QCheckBox(TrS("Start the task only if a network connection is available"), this);

    auto* Buttons = new QDialogButtonBox(this);
    OKBtn = Buttons->addButton(TrS("OK"), QDialogButtonBox::AcceptRole);
    CancelBtn = Buttons->addButton(TrS("Cancel"), QDialogButtonBox::RejectRole);
    OKBtn->setDefault(true);
    NameControls({{cbExpire, "cbExpire"}, {dpExpire, "dpExpire"}, {dtExpire, "dtExpire"},
        {cbRepeat, "cbRepeat"}, {paRepeat, "paRepeat"}, {edInterval, "edInterval"},
        {cbRepUnit, "cbRepUnit"}, {edDuration, "edDuration"}, {cbDurUnit, "cbDurUnit"},
        {cbStopAtEnd, "cbStopAtEnd"}, {cbLimit, "cbLimit"}, {edLimit, "edLimit"},
        {cbLimitUnit, "cbLimitUnit"}, {cbReRun, "cbReRun"}, {cbPower, "cbPower"},
        {cbOnBatteries, "cbOnBatteries"}, {cbWakeUp, "cbWakeUp"}, {cbNetwork, "cbNetwork"},
        {OKBtn, "OKBtn"}, {CancelBtn, "CancelBtn"}});

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(paEnd);
    Layout->addWidget(cbRepeat);
    Layout->addWidget(paRepeat);
    Layout->addWidget(paLimit);
    Layout->addWidget(cbReRun);
    Layout->addWidget(cbPower);
    auto* BatteryRow = new QHBoxLayout;
    BatteryRow->setContentsMargins(20, 0, 0, 0);
    BatteryRow->addWidget(cbOnBatteries);
    Layout->addLayout(BatteryRow);
    Layout->addWidget(cbWakeUp);
    Layout->addWidget(cbNetwork);
    Layout->addWidget(Buttons);
    // Ties the dialog to the size its contents ask for; the user cannot resize it.
    Layout->setSizeConstraint(QLayout::SetFixedSize);

    // Accepting only closes the dialog. The controls are read afterwards, in Execute.
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // clicked is emitted for the user's clicks but not for setChecked. Prepare can therefore fill
    // the boxes in any order, but must call the handlers itself afterwards.
    connect(cbExpire, &QCheckBox::clicked, this, [this] { cbExpireClick(); });
    connect(cbRepeat, &QCheckBox::clicked, this, [this] { cbRepeatClick(); });
    connect(cbStopAtEnd, &QCheckBox::clicked, this, [this] { cbRepeatClick(); });
    connect(cbLimit, &QCheckBox::clicked, this, [this] { cbLimitClick(); });
    connect(cbPower, &QCheckBox::clicked, this, [this] { cbPowerClick(); });
    // activated is also emitted when the user picks the unit already shown, which puts the number
    // back to that unit's default.
    connect(cbRepUnit, &QComboBox::activated, this,
        [this] { RepeatUnitPicked(edInterval, cbRepUnit); });
    connect(cbDurUnit, &QComboBox::activated, this,
        [this] { RepeatUnitPicked(edDuration, cbDurUnit); });
    connect(cbLimitUnit, &QComboBox::activated, this, [this] { LimitUnitPicked(); });

    SetStaticTabStops(this, ScreenReaderActive);
}

// Disabling keeps the picked date and time, so ticking the box again brings them back.
void TAdvancedScheduleDialog::cbExpireClick()
{
    dpExpire->setEnabled(cbExpire->isChecked());
    dtExpire->setEnabled(cbExpire->isChecked());
}

void TAdvancedScheduleDialog::cbRepeatClick()
{
    paRepeat->setEnabled(cbRepeat->isChecked());
}

void TAdvancedScheduleDialog::cbLimitClick()
{
    edLimit->setEnabled(cbLimit->isChecked());
    cbLimitUnit->setEnabled(cbLimit->isChecked());
}

// A click sets the battery option as well as enabling it: ticking AC power ticks it, unticking
// clears it. The user can then untick it separately while AC power stays on.
void TAdvancedScheduleDialog::cbPowerClick()
{
    cbOnBatteries->setEnabled(cbPower->isChecked());
    cbOnBatteries->setChecked(cbPower->isChecked());
}

// Going from 2 hours to minutes shows 30, the default for minutes, not 120.
void TAdvancedScheduleDialog::RepeatUnitPicked(QSpinBox* Edit, QComboBox* Units)
{
    ApplyUnitChoice(Edit, Units, RepeatUnitChoice(Units->currentIndex()));
}

void TAdvancedScheduleDialog::LimitUnitPicked()
{
    ApplyUnitChoice(edLimit, cbLimitUnit, LimitUnitChoice(cbLimitUnit->currentIndex()));
}

// Loads every control, so nothing from an earlier run of the same dialog remains. Each group sets
// its box and values first and then calls its click handler to match the enabled state.
void TAdvancedScheduleDialog::Prepare(const TAdvancedSettings& AdvSet, const QDate& Today)
{
    cbExpire->setChecked(AdvSet.UseEndDate);
    const QDateTime End =
        AdvSet.UseEndDate ? DateTimeToQDateTime(AdvSet.EndDate, Qt::LocalTime) : QDateTime();
    // Covers both a task without an expiry and a stored date that does not convert. The fields
    // then hold a sensible date, ready for when the user ticks the box.
    const QDateTime Shown = End.isValid() ? End : DefaultExpiry(Today);
    dpExpire->setDate(Shown.date());
    dtExpire->setTime(Shown.time());
    cbExpireClick();

    cbRepeat->setChecked(AdvSet.RepeatTask);
    ApplyUnitValue(edInterval, cbRepUnit, RepeatUnitValue(AdvSet.MinutesInterval));
    ApplyUnitValue(edDuration, cbDurUnit, RepeatUnitValue(AdvSet.MinutesDuration));
    // ApplyUnitValue does not touch the step, so it is set here to what a pick of the same unit
    // would give.
    edInterval->setSingleStep(cbRepUnit->currentIndex() == ruMinutes ? 10 : 1);
    edDuration->setSingleStep(cbDurUnit->currentIndex() == ruMinutes ? 10 : 1);
    cbStopAtEnd->setChecked(AdvSet.StopEndDuration);
    cbRepeatClick();

    cbLimit->setChecked(AdvSet.UseLimit);
    ApplyUnitValue(edLimit, cbLimitUnit, LimitUnitValue(AdvSet.MinutesLimit));
    edLimit->setSingleStep(cbLimitUnit->currentIndex() == luMinutes ? 10 : 1);
    cbLimitClick();

    cbReRun->setChecked(AdvSet.ReRun);
    cbPower->setChecked(AdvSet.PowerOnly);
    // Done by hand and not through cbPowerClick, which would tick the battery box whenever AC
    // power is on and so lose a stored StopBattery of false.
    cbOnBatteries->setEnabled(AdvSet.PowerOnly);
    cbOnBatteries->setChecked(AdvSet.PowerOnly && AdvSet.StopBattery);
    cbWakeUp->setChecked(AdvSet.WakeUp);
    cbNetwork->setChecked(AdvSet.NetworkOnly);
}

// Numbers are written even when their box is off, so a switched-off repetition or limit keeps its
// values for later.
void TAdvancedScheduleDialog::ReadBack(TAdvancedSettings& AdvSet) const
{
    AdvSet.UseEndDate = cbExpire->isChecked();
    // With expiry off, the earlier EndDate stays as it was; the default date shown in the disabled
    // fields does not get into the settings.
    if (AdvSet.UseEndDate)
        AdvSet.EndDate = ExpiryOfPicks(dpExpire->date(), dtExpire->time());
    AdvSet.MinutesInterval = MinutesOfRepeat(cbRepUnit->currentIndex(), edInterval->value());
    AdvSet.RepeatTask = cbRepeat->isChecked();
    AdvSet.MinutesDuration = MinutesOfRepeat(cbDurUnit->currentIndex(), edDuration->value());
    AdvSet.StopEndDuration = cbStopAtEnd->isChecked();
    AdvSet.MinutesLimit = MinutesOfLimit(cbLimitUnit->currentIndex(), edLimit->value());
    AdvSet.UseLimit = cbLimit->isChecked();
    AdvSet.ReRun = cbReRun->isChecked();
    AdvSet.PowerOnly = cbPower->isChecked();
    // Prepare and cbPowerClick both untick this box when AC power is off, so StopBattery comes
    // back true only together with PowerOnly.
    AdvSet.StopBattery = cbOnBatteries->isChecked();
    AdvSet.WakeUp = cbWakeUp->isChecked();
    AdvSet.NetworkOnly = cbNetwork->isChecked();
}

// Returns true after OK. On Cancel, Escape or closing the window it returns false and AdvSet is
// unchanged.
bool TAdvancedScheduleDialog::Execute(TAdvancedSettings& AdvSet)
{
    Prepare(AdvSet);
    PlaceFormOnScreen(this, std::nullopt);
    if (exec() != QDialog::Accepted)
        return false;
    ReadBack(AdvSet);
    return true;
}

// The hint key is tried first; what it does not take goes to QDialog, which handles Enter and
// Escape.
void TAdvancedScheduleDialog::keyPressEvent(QKeyEvent* Event)
{
    if (!HandleHintKey(Event))
        QDialog::keyPressEvent(Event);
}

// The dialog lives on the stack for this one call and is gone before Parent could delete it as a
// child.
bool ShowAdvancedScheduleDialog(TAdvancedSettings& AdvSet, QWidget* Parent)
{
    TAdvancedScheduleDialog Dialog(Parent);
    return Dialog.Execute(AdvSet);
}
