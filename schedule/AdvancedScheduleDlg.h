#pragma once

// "Advanced Schedule Options": the options of a schedule that the wizard's step pages do not
// show (expiry, repetition, time limit, re-run after a missed start, power, wake-up and
// network), held in TAdvancedSettings. Which unit a number of minutes shows in, the limits of
// each unit and the default expiry are plain functions below; the dialog only applies them.
// The controls are private; tests reach them by their object names.

#include "common/DateTimeTypes.h"

#include <QDate>
#include <QDateTime>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QWidget;

struct TAdvancedSettings {
    bool UseEndDate = false;  // the trigger expires
    bool RepeatTask = false;  // the trigger repeats
    bool StopEndDuration = false;  // stop running instances at the end of the repetition
    bool UseLimit = false;  // stop the task when it runs longer than the limit
    bool ReRun = false;  // run as soon as possible after a missed start
    bool PowerOnly = true;  // start only on AC power
    bool StopBattery = true;  // stop when switching to battery power
    bool WakeUp = false;  // wake the computer to run the task (kept; cannot act here)
    bool NetworkOnly = false;  // start only when a network connection is available
    TDateTime EndDate = 0;  // expiry, local time; TAdvancedSettings() sets now
    int MinutesLimit = 4320;
    int MinutesInterval = 60;
    int MinutesDuration = 480;

    TAdvancedSettings();
};

// The units of the repetition's interval and duration, in the order of their lists.
enum TRepeatUnit { ruHours, ruMinutes };
// The units of the time limit, in the order of its list.
enum TLimitUnit { luDays, luHours, luMinutes };

// How a number of minutes shows in a number field with a unit list.
struct TUnitValue {
    int Unit = 0;
    int Value = 0;
    int Minimum = 1;
    int Maximum = 0;
};

// Interval or duration: minutes when not a whole number of hours (maximum 1439), else hours
// (maximum 167). The range always holds the value, so that OK on an untouched dialog keeps it.
TUnitValue RepeatUnitValue(int Minutes);
// Time limit: days when a whole number of days or 10080 minutes and more (cut to whole days),
// minutes when not a whole number of hours and below a day, else hours. One days maximum
// (3650) whether the dialog opens in days or the user picks them.
TUnitValue LimitUnitValue(int Minutes);
// Minutes of Value in Unit.
int MinutesOfRepeat(int Unit, int Value);
int MinutesOfLimit(int Unit, int Value);

// What picking a unit sets: maximum, value and step of the number field.
struct TUnitChoice {
    int Maximum;
    int Value;
    int Step;
};
TUnitChoice RepeatUnitChoice(int Unit);
TUnitChoice LimitUnitChoice(int Unit);

// The expiry offered when a trigger has none: a year after Today, at 12:00.
QDateTime DefaultExpiry(const QDate& Today);
// The picked day and time of day, cut to the whole minute.
TDateTime ExpiryOfPicks(const QDate& Day, const QTime& Time);

class TAdvancedScheduleDialog : public QDialog {
    Q_OBJECT
public:
    explicit TAdvancedScheduleDialog(QWidget* Parent = nullptr);

    // Fills the controls from AdvSet (Today: for the default expiry).
    void Prepare(const TAdvancedSettings& AdvSet, const QDate& Today = QDate::currentDate());
    // The controls read back over AdvSet.
    void ReadBack(TAdvancedSettings& AdvSet) const;
    // True on OK; AdvSet changes only then.
    bool Execute(TAdvancedSettings& AdvSet);

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void cbExpireClick();
    void cbRepeatClick();
    void cbLimitClick();
    void cbPowerClick();
    void RepeatUnitPicked(QSpinBox* Edit, QComboBox* Units);
    void LimitUnitPicked();

    QCheckBox* cbExpire = nullptr;
    QDateEdit* dpExpire = nullptr;
    QTimeEdit* dtExpire = nullptr;
    QCheckBox* cbRepeat = nullptr;
    QWidget* paRepeat = nullptr;
    QSpinBox* edInterval = nullptr;
    QComboBox* cbRepUnit = nullptr;
    QSpinBox* edDuration = nullptr;
    QComboBox* cbDurUnit = nullptr;
    QCheckBox* cbStopAtEnd = nullptr;
    QCheckBox* cbLimit = nullptr;
    QSpinBox* edLimit = nullptr;
    QComboBox* cbLimitUnit = nullptr;
    QCheckBox* cbReRun = nullptr;
    QCheckBox* cbPower = nullptr;
    QCheckBox* cbOnBatteries = nullptr;
    QCheckBox* cbWakeUp = nullptr;
    QCheckBox* cbNetwork = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QLabel* FIntervalLabel = nullptr;
    QLabel* FDurationLabel = nullptr;
};

// Creates the dialog, runs it and frees it; true on OK (AdvSet changes only then).
bool ShowAdvancedScheduleDialog(TAdvancedSettings& AdvSet, QWidget* Parent = nullptr);
