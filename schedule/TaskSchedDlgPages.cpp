// The wizard's form: the Settings page, the step pages and the user page, the pages as values
// and back, navigation and the handlers that keep the controls consistent.

#include "common/BuConsts.h"
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "common/WinUtils.h"
#include "dialogs/CheckBoxes.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"
#include "schedule/ErrorActionDlg.h"
#include "schedule/TaskSchedDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Looks a text up under the fixed key "schedule", so the callers in this file pass nothing but the
// English text. A caption changed here no longer matches its entry in the translations.
QString TrS(const char* Text)
{
    return TrD(QStringLiteral("schedule"), Text);
}

// Splits a stored start time into the date and time the pickers show. FromFields is the way back
// and must keep to the same time spec.
QDateTime Fields(TDateTime Value)
{
    // calendar fields only: UTC has no gaps, so a local time in a DST change stays as it is
    return DateTimeToQDateTime(Value, Qt::UTC);
}

// Inverse of Fields with the same UTC spec, so a date and time shown in the pickers and read back
// without a change give the same wall clock time, even for an hour that a DST change skips
// locally.
TDateTime FromFields(const QDate& Date, const QTime& Time)
{
    return QDateTimeToDateTime(QDateTime(Date, Time, Qt::UTC));
}

QString UnitText(int Unit)
{
    switch (Unit) {
    case 0:
        return TrS("hour(s)");
    case 1:
        return TrS("minute(s)");
    default:
        return TrS("second(s)");
    }
}

// The items are added in the order of the unit numbers, so the combo's current index is the unit
// itself. SetDelayUnit, Schedule and the two unit handlers use it without a conversion and depend
// on this order.
QComboBox* UnitCombo(QWidget* Parent)
{
    auto* Combo = new QComboBox(Parent);
    for (int i = 0; i < 3; ++i)
        Combo->addItem(UnitText(i));
    return Combo;
}

QPushButton* AdvancedButton(QWidget* Parent)
{
    return new QPushButton(TrS("Advanced settings ..."), Parent);
}

// The field offers hours and minutes in 24-hour form; seconds cannot be entered.
QTimeEdit* TimePicker(QWidget* Parent)
{
    auto* Picker = new QTimeEdit(Parent);
    Picker->setDisplayFormat(QStringLiteral("HH:mm"));
    return Picker;
}

QDateEdit* DatePicker(QWidget* Parent)
{
    auto* Picker = new QDateEdit(Parent);
    Picker->setCalendarPopup(true);
    return Picker;
}

// Puts the widgets side by side, packed to the left by the closing stretch. Adding them to the
// layout makes Box their parent, whichever parent they were created with, so radio buttons in
// different rows are no siblings and do not exclude each other by themselves.
QWidget* Row(QWidget* Parent, std::initializer_list<QWidget*> Widgets)
{
    auto* Box = new QWidget(Parent);
    auto* Layout = new QHBoxLayout(Box);
    Layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* W : Widgets)
        Layout->addWidget(W);
    Layout->addStretch();
    return Box;
}

QLabel* Heading(const QString& Text, QWidget* Parent)
{
    auto* Label = new QLabel(Text, Parent);
    QFont Font = Label->font();
    Font.setBold(true);
    Label->setFont(Font);
    return Label;
}

}  // namespace

// The controls must exist before anything else touches them, so BuildForm comes first. The pages
// carry no task values yet: ResetPages or LoadTask fills them before the form is of use.
TTaskScheduleDialog::TTaskScheduleDialog(QWidget* Parent) : QDialog(Parent)
{
    BuildForm();
    wut = DefaultWakeUpQuery;
    if (ScreenReaderActive)
        SetStaticTabStops(this, true);
}

TTaskScheduleDialog::~TTaskScheduleDialog() = default;

// Creates the controls page by page, then groups, wires and names them. Each control has a parent
// widget, so the dialog frees them with itself. It must run once: the weekday and month lists are
// appended to, and a second run would double the boxes and shift the mask bits read from them.
void TTaskScheduleDialog::BuildForm()
{
    setWindowTitle(TrS("Scheduled Task Wizard"));
    auto* Main = new QVBoxLayout(this);
    auto* NameRow = new QHBoxLayout;
    NameRow->addWidget(new QLabel(TrS("Name of scheduled task:"), this));
    edJobName = new QLineEdit(this);
    edJobName->setReadOnly(true);
    NameRow->addWidget(edJobName, 1);
    Main->addLayout(NameRow);

    pcMain = new QStackedWidget(this);
    Main->addWidget(pcMain, 1);

    // ---- Settings ----
    tsProgram = new QWidget(pcMain);
    tsProgram->setWindowTitle(TrS("Settings"));
    auto* P = new QGridLayout(tsProgram);
    int r = 0;
    laTasks = new QLabel(tsProgram);
    edTasks = new QLineEdit(tsProgram);
    btnTask = new QPushButton(QStringLiteral("..."), tsProgram);
    btnTask->setToolTip(TrS("Add backup task"));
    P->addWidget(laTasks, r++, 0, 1, 3);
    P->addWidget(edTasks, r, 0, 1, 2);
    P->addWidget(btnTask, r++, 2);
    P->addWidget(new QLabel(TrS("Start in (optional):"), tsProgram), r++, 0, 1, 3);
    edWorkDir = new QLineEdit(tsProgram);
    btWorkDir = new QPushButton(QStringLiteral("..."), tsProgram);
    btWorkDir->setToolTip(TrS("Select backup directory"));
    P->addWidget(edWorkDir, r, 0, 1, 2);
    P->addWidget(btWorkDir, r++, 2);
    cbHide = new QCheckBox(TrS("No splash screen"), tsProgram);
    cbParallel = new QCheckBox(TrS("Parallel processing of tasks"), tsProgram);
    P->addWidget(cbHide, r, 0);
    P->addWidget(cbParallel, r++, 1, 1, 2);
    cbxPrompt = new QComboBox(tsProgram);
    // The position of an item is the value of TTaskSettingsPage::Prompt (0..4), which WaitEnabled
    // and the option line work with. Items may be reworded but not reordered.
    cbxPrompt->addItems({TrS("Wait for prompt"), TrS("Close automatically"), TrS("Not visible"),
        TrS("Wait only on errors"), TrS("Not visible except on errors")});
    laWait = new QLabel(TrS("Close after:"), tsProgram);
    reWait = new QSpinBox(tsProgram);
    // A spin box cuts values to its range, so a wait of 0 read from an option line shows as 1 and
    // one of 2000 as 999.
    reWait->setRange(1, 999);
    laSecond = new QLabel(TrS("seconds"), tsProgram);
    P->addWidget(cbxPrompt, r, 0);
    P->addWidget(Row(tsProgram, {laWait, reWait, laSecond}), r++, 1, 1, 2);
    cbxPriority = new QComboBox(tsProgram);
    // Item positions are the Priority values 0..2, so Low comes before High here.
    cbxPriority->addItems({TrS("Normal"), TrS("Low"), TrS("High")});
    cbLog = new QComboBox(tsProgram);
    // Item positions are the LogMode values 0..3; the first one stands for no choice of its own,
    // the job's setting applies.
    cbLog->addItems({TrS("As in task"), TrS("Short"), TrS("Long"), TrS("Verbose")});
    // their items alone do not say what they choose
    auto* laPriority = new QLabel(TrS("Priority:"), tsProgram);
    laPriority->setBuddy(cbxPriority);
    auto* laLog = new QLabel(TrS("Log:"), tsProgram);
    laLog->setBuddy(cbLog);
    P->addWidget(Row(tsProgram, {laPriority, cbxPriority}), r, 0);
    P->addWidget(Row(tsProgram, {laLog, cbLog}), r++, 1, 1, 2);
    P->addWidget(new QLabel(TrS("Ini file:"), tsProgram), r, 0);
    edIniFile = new QLineEdit(tsProgram);
    P->addWidget(edIniFile, r++, 1, 1, 2);
    gbEnd = new QGroupBox(TrS("Subsequent action"), tsProgram);
    auto* EndLayout = new QGridLayout(gbEnd);
    rgEnd = new QButtonGroup(this);
    const QStringList EndItems = {TrS("None"), TrS("Standby"), TrS("Hibernate"), TrS("Logoff"),
        TrS("Shutdown"), TrS("Restart")};
    // The button id is the EndAction value, so the order of EndItems is fixed. The grid fills by
    // columns of three: Logoff, i = 3, lands in row 0, column 1. That leaves column 2 free for the
    // error button.
    for (int i = 0; i < EndItems.size(); ++i) {
        auto* Button = new QRadioButton(EndItems[i], gbEnd);
        rgEnd->addButton(Button, i);
        EndLayout->addWidget(Button, i % 3, i / 3);
    }
    bbErrorAction = new QPushButton(TrS("Error handling"), gbEnd);
    EndLayout->addWidget(bbErrorAction, 0, 2);
    P->addWidget(gbEnd, r++, 0, 1, 3);
    P->addWidget(new QLabel(TrS("Command line parameters:"), tsProgram), r++, 0, 1, 3);
    edOptions = new QLineEdit(tsProgram);
    // This line is derived from the controls by OptionsClick and cannot be edited; parameters
    // typed by the user belong in edUserOptions below it.
    edOptions->setReadOnly(true);
    edOptions->setToolTip(TrS("Fixed parameters"));
    P->addWidget(edOptions, r++, 0, 1, 3);
    edUserOptions = new QLineEdit(tsProgram);
    edUserOptions->setToolTip(TrS("User defined parameters"));
    P->addWidget(edUserOptions, r++, 0, 1, 3);
    pcMain->addWidget(tsProgram);

    // ---- Schedule ----
    tsSchedule = new QWidget(pcMain);
    tsSchedule->setWindowTitle(TrS("Schedule"));
    auto* S = new QHBoxLayout(tsSchedule);
    auto* CycleBox = new QGroupBox(TrS("Perform this task:"), tsSchedule);
    auto* CycleLayout = new QVBoxLayout(CycleBox);
    rgCycle = new QButtonGroup(this);
    const QStringList Cycles = {TrS("Daily"), TrS("Weekly"), TrS("Monthly"), TrS("One time only"),
        TrS("On logon"), TrS("On waking up the computer")};
    // The button ids are the TCycle values, which ShowStepPage uses as an index and rgCycleClick
    // and btnNextClick compare with. The captions must stay in the order of that enum.
    for (int i = 0; i < Cycles.size(); ++i) {
        auto* Button = new QRadioButton(Cycles[i], CycleBox);
        rgCycle->addButton(Button, i);
        CycleLayout->addWidget(Button);
    }
    cbEnabled = new QCheckBox(TrS("Schedule enabled"), CycleBox);
    CycleLayout->addWidget(cbEnabled);
    laTrigger = new QLabel(CycleBox);
    CycleLayout->addWidget(laTrigger);
    CycleLayout->addStretch();
    S->addWidget(CycleBox);
    pcSteps = new QStackedWidget(tsSchedule);
    S->addWidget(pcSteps, 1);

    // Daily
    tsDaily = new QWidget(pcSteps);
    {
        auto* L = new QVBoxLayout(tsDaily);
        L->addWidget(Heading(TrS("Settings for daily schedule:"), tsDaily));
        tpStartDaily = TimePicker(tsDaily);
        dpStartDaily = DatePicker(tsDaily);
        L->addWidget(Row(tsDaily, {tpStartDaily, dpStartDaily}));
        rbEveryDay = new QRadioButton(TrS("Every day"), tsDaily);
        rbSkipDays = new QRadioButton(TrS("Every"), tsDaily);
        reDays = new QSpinBox(tsDaily);
        reDays->setRange(1, 365);
        laDays = new QLabel(TrS("days"), tsDaily);
        L->addWidget(rbEveryDay);
        L->addWidget(Row(tsDaily, {rbSkipDays, reDays, laDays}));
        btAdvDaily = AdvancedButton(tsDaily);
        L->addWidget(btAdvDaily);
        L->addStretch();
    }
    // Weekly
    tsWeekly = new QWidget(pcSteps);
    {
        auto* L = new QVBoxLayout(tsWeekly);
        L->addWidget(Heading(TrS("Settings for weekly schedule:"), tsWeekly));
        tpStartWeekly = TimePicker(tsWeekly);
        dpStartWeekly = DatePicker(tsWeekly);
        L->addWidget(Row(tsWeekly, {tpStartWeekly, dpStartWeekly}));
        reWeeks = new QSpinBox(tsWeekly);
        reWeeks->setRange(1, 52);
        L->addWidget(Row(tsWeekly,
            {new QLabel(TrS("Every"), tsWeekly), reWeeks, new QLabel(TrS("weeks"), tsWeekly)}));
        L->addWidget(new QLabel(TrS("On the following days of the week"), tsWeekly));
        auto* Days = new QGridLayout;
        const QLocale Locale;
        // Qt counts days from Monday = 1, so the list index d - 1 equals the bit of the program's
        // weekday mask (Monday = bit 0). The locale supplies the names but does not change the
        // order. Four boxes fit in a row: Friday, d = 5, starts the second one.
        for (int d = 1; d <= 7; ++d) {
            auto* Box = new QCheckBox(Locale.dayName(d, QLocale::LongFormat), tsWeekly);
            WeekdayBoxes.append(Box);
            Days->addWidget(Box, (d - 1) / 4, (d - 1) % 4);
        }
        L->addLayout(Days);
        btExtWeek = AdvancedButton(tsWeekly);
        L->addWidget(btExtWeek);
        L->addStretch();
    }
    // Monthly
    tsMonthly = new QWidget(pcSteps);
    {
        auto* L = new QVBoxLayout(tsMonthly);
        L->addWidget(Heading(TrS("Settings for monthly schedule:"), tsMonthly));
        tpStartMonthly = TimePicker(tsMonthly);
        dpStartMonthly = DatePicker(tsMonthly);
        L->addWidget(Row(tsMonthly, {tpStartMonthly, dpStartMonthly}));
        rbDayOfMonth = new QRadioButton(TrS("Days:"), tsMonthly);
        ccMonthDays = new TCheckComboBox(tsMonthly);
        // Entry d - 1 stands for day d, and the entry "Last" added after the loop is the 32nd, bit
        // 31 of MonthDays. Days 1 and Last together select 0x80000001, which is why that mask is
        // unsigned.
        for (int d = 1; d <= 31; ++d)
            ccMonthDays->AddChecked(QString::number(d), false);
        ccMonthDays->AddChecked(TrS("Last"), false);
        L->addWidget(Row(tsMonthly, {rbDayOfMonth, ccMonthDays}));
        rbSpecialday = new QRadioButton(TrS("On:"), tsMonthly);
        ccMonthStart = new TCheckComboBox(tsMonthly);
        // Five entries for bits 0..4 of MonthWeeks, the last week being bit 4. First and Last
        // together give 1 + 16 = 17.
        for (const char* Week : {"First|1st", "Second|2nd", "Third|3rd", "Fourth|4th", "Last"})
            ccMonthStart->AddChecked(TrS(Week), false);
        ccWeekdays = new TCheckComboBox(tsMonthly);
        // Monday first, as in the program's weekday mask; Wednesday and Sunday give 4 + 64 = 68.
        for (const char* Day : {"Monday|Mo", "Tuesday|Tu", "Wednesday|We", "Thursday|Th",
                 "Friday|Fr", "Saturday|Sa", "Sunday|Su"})
            ccWeekdays->AddChecked(TrS(Day), false);
        L->addWidget(Row(tsMonthly, {rbSpecialday, ccMonthStart, ccWeekdays}));
        L->addWidget(new QLabel(TrS("of the following months:"), tsMonthly));
        auto* Months = new QGridLayout;
        const QLocale Locale;
        // Box m - 1 is bit m - 1 of the Months mask, January being bit 0. Six boxes fit in a row,
        // so July, m = 7, starts the second one.
        for (int m = 1; m <= 12; ++m) {
            auto* Box = new QCheckBox(Locale.monthName(m, QLocale::ShortFormat), tsMonthly);
            MonthBoxes.append(Box);
            Months->addWidget(Box, (m - 1) / 6, (m - 1) % 6);
        }
        L->addLayout(Months);
        btExtMon = AdvancedButton(tsMonthly);
        L->addWidget(btExtMon);
        L->addStretch();
    }
    // One time
    tsOneTime = new QWidget(pcSteps);
    {
        auto* L = new QVBoxLayout(tsOneTime);
        L->addWidget(Heading(TrS("Settings for one time trigger:"), tsOneTime));
        tpOneTime = TimePicker(tsOneTime);
        dpOneTime = DatePicker(tsOneTime);
        L->addWidget(Row(tsOneTime, {tpOneTime, dpOneTime}));
        cbRandom = new QCheckBox(TrS("Delay task for up to (random delay):"), tsOneTime);
        // No range is set here: it depends on the unit and comes from SetDelayUnit, as for reDelay
        // on the event page.
        reRandom = new QSpinBox(tsOneTime);
        cbRndUnit = UnitCombo(tsOneTime);
        L->addWidget(cbRandom);
        L->addWidget(Row(tsOneTime, {reRandom, cbRndUnit}));
        btAdvOneTime = AdvancedButton(tsOneTime);
        L->addWidget(btAdvOneTime);
        L->addStretch();
    }
    // Event (logon and wake-up)
    tsEvent = new QWidget(pcSteps);
    {
        auto* L = new QVBoxLayout(tsEvent);
        // The logon and the wake-up trigger share this page. The heading is the wake-up text at
        // first; rgCycleClick rewrites it and shows or hides the controls that belong to just one
        // of the two.
        laEvent = Heading(TrS("On waking up the computer:"), tsEvent);
        L->addWidget(laEvent);
        laUser = new QLabel(tsEvent);
        L->addWidget(laUser);
        cbActivate = new QCheckBox(TrS("Activate:"), tsEvent);
        dpEventTime = DatePicker(tsEvent);
        tpEventTime = TimePicker(tsEvent);
        L->addWidget(Row(tsEvent, {cbActivate, dpEventTime, tpEventTime}));
        cbDelay = new QCheckBox(TrS("Delay task for:"), tsEvent);
        reDelay = new QSpinBox(tsEvent);
        cbDelUnit = UnitCombo(tsEvent);
        L->addWidget(Row(tsEvent, {cbDelay, reDelay, cbDelUnit}));
        btEventEdit = new QPushButton(TrS("Event ..."), tsEvent);
        btEventEdit->setToolTip(TrS("User defined event"));
        btEventReset = new QPushButton(TrS("Default"), tsEvent);
        btEventReset->setToolTip(TrS("Reset to default event"));
        btEvAdv = AdvancedButton(tsEvent);
        L->addWidget(Row(tsEvent, {btEventEdit, btEventReset, btEvAdv}));
        L->addStretch();
    }
    // User account
    tsUser = new QWidget(pcSteps);
    {
        auto* L = new QVBoxLayout(tsUser);
        L->addWidget(Heading(TrS("User account"), tsUser));
        L->addWidget(new QLabel(TrS("Description:"), tsUser));
        leDesc = new QLineEdit(tsUser);
        L->addWidget(leDesc);
        auto* Security = new QGroupBox(TrS("Start this task:"), tsUser);
        auto* SL = new QVBoxLayout(Security);
        rbLoggedUser = new QRadioButton(TrS("As logged-on user"), Security);
        rbAnyUser = new QRadioButton(TrS("As any user with password"), Security);
        SL->addWidget(rbLoggedUser);
        SL->addWidget(rbAnyUser);
        SL->addWidget(new QLabel(TrS("User name:"), Security));
        edUser = new QLineEdit(Security);
        SL->addWidget(edUser);
        edPwd = new QLineEdit(Security);
        edPwd->setEchoMode(QLineEdit::Password);
        SL->addWidget(edPwd);
        cbRunLevel = new QCheckBox(TrS("Run with highest privileges"), Security);
        SL->addWidget(cbRunLevel);
        L->addWidget(Security);
        L->addStretch();
        // A task runs as the user's own timer: no password and no raised rights exist here.
        edPwd->setVisible(false);
        cbRunLevel->setVisible(false);
    }
    // ShowStepPage addresses these pages by number, so the order here and its table must agree.
    // The user page comes last and is reached by pointer instead.
    for (QWidget* Page : {tsDaily, tsWeekly, tsMonthly, tsOneTime, tsEvent, tsUser})
        pcSteps->addWidget(Page);
    pcMain->addWidget(tsSchedule);

    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    btnBack = new QPushButton(TrS("Back"), this);
    btnNext = new QPushButton(TrS("Next"), this);
    btnCancel = new QPushButton(TrS("Cancel"), this);
    Buttons->addWidget(btnBack);
    Buttons->addWidget(btnNext);
    Buttons->addWidget(btnCancel);
    Main->addLayout(Buttons);
    // Enter presses Next, which on the user page means Done.
    btnNext->setDefault(true);

    // the pairs sit in different rows: a group keeps each pair exclusive
    for (auto Pair : {std::pair<QRadioButton*, QRadioButton*> {rbEveryDay, rbSkipDays},
             {rbDayOfMonth, rbSpecialday}, {rbLoggedUser, rbAnyUser}}) {
        auto* Group = new QButtonGroup(this);
        Group->addButton(Pair.first);
        Group->addButton(Pair.second);
    }

    // ---- Wiring ----
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(rgCycle, &QButtonGroup::idClicked, this, [this] { rgCycleClick(); });
    // These boxes report a change made by the program as well as by the user, so OptionsClick also
    // runs while ShowSettingsPage is halfway through. That does no harm, because the line is built
    // again at its end.
    for (QCheckBox* Box : {cbHide, cbParallel})
        connect(Box, &QCheckBox::toggled, this, [this] { OptionsClick(); });
    // Reports clicks by the user and not a button checked by the program, which is why
    // ShowSettingsPage has to refresh the option line itself.
    connect(rgEnd, &QButtonGroup::idClicked, this, [this] { OptionsClick(); });
    connect(reWait, &QSpinBox::valueChanged, this, [this] { OptionsClick(); });
    // A combo box emits this signal for a choice by the user and not for setCurrentIndex, so
    // filling the page does not run the handler.
    connect(cbxPriority, &QComboBox::activated, this, [this] { OptionsClick(); });
    connect(cbLog, &QComboBox::activated, this, [this] { OptionsClick(); });
    connect(cbxPrompt, &QComboBox::activated, this, [this] { cbxPromptCloseUp(); });
    connect(bbErrorAction, &QPushButton::clicked, this, [this] { bbErrorActionClick(); });
    // The five step pages edit one common set of advanced settings, so a single handler serves
    // their buttons.
    for (QPushButton* Button : {btAdvDaily, btExtWeek, btExtMon, btAdvOneTime, btEvAdv})
        connect(Button, &QPushButton::clicked, this, [this] { btAdvDailyClick(); });
    connect(btEventEdit, &QPushButton::clicked, this, [this] { btEventEditClick(); });
    connect(btEventReset, &QPushButton::clicked, this, [this] { btEventResetClick(); });
    connect(btWorkDir, &QPushButton::clicked, this, [this] { btWorkDirClick(); });
    connect(btnTask, &QPushButton::clicked, this, [this] { btnTaskClick(); });
    // The object names equal the member names. Whoever renames a member here also changes the name
    // under which the control is found. The weekday and month boxes have no members of their own
    // and are named from the tables below.
    NameControls({{edJobName, "edJobName"}, {pcMain, "pcMain"}, {tsProgram, "tsProgram"},
        {tsSchedule, "tsSchedule"}, {pcSteps, "pcSteps"}, {tsDaily, "tsDaily"},
        {tsWeekly, "tsWeekly"}, {tsMonthly, "tsMonthly"}, {tsOneTime, "tsOneTime"},
        {tsEvent, "tsEvent"}, {tsUser, "tsUser"}, {btnBack, "btnBack"}, {btnNext, "btnNext"},
        {btnCancel, "btnCancel"}, {laTasks, "laTasks"}, {edTasks, "edTasks"}, {btnTask, "btnTask"},
        {edWorkDir, "edWorkDir"}, {btWorkDir, "btWorkDir"}, {cbHide, "cbHide"},
        {cbParallel, "cbParallel"}, {cbxPrompt, "cbxPrompt"}, {reWait, "reWait"},
        {laWait, "laWait"}, {laSecond, "laSecond"}, {cbxPriority, "cbxPriority"}, {cbLog, "cbLog"},
        {edIniFile, "edIniFile"}, {gbEnd, "gbEnd"}, {rgEnd, "rgEnd"},
        {bbErrorAction, "bbErrorAction"}, {edOptions, "edOptions"},
        {edUserOptions, "edUserOptions"}, {rgCycle, "rgCycle"}, {cbEnabled, "cbEnabled"},
        {laTrigger, "laTrigger"}, {tpStartDaily, "tpStartDaily"}, {dpStartDaily, "dpStartDaily"},
        {rbEveryDay, "rbEveryDay"}, {rbSkipDays, "rbSkipDays"}, {reDays, "reDays"},
        {laDays, "laDays"}, {btAdvDaily, "btAdvDaily"}, {tpStartWeekly, "tpStartWeekly"},
        {dpStartWeekly, "dpStartWeekly"}, {reWeeks, "reWeeks"}, {btExtWeek, "btExtWeek"},
        {tpStartMonthly, "tpStartMonthly"}, {dpStartMonthly, "dpStartMonthly"},
        {rbDayOfMonth, "rbDayOfMonth"}, {rbSpecialday, "rbSpecialday"},
        {ccMonthDays, "ccMonthDays"}, {ccMonthStart, "ccMonthStart"}, {ccWeekdays, "ccWeekdays"},
        {btExtMon, "btExtMon"}, {tpOneTime, "tpOneTime"}, {dpOneTime, "dpOneTime"},
        {cbRandom, "cbRandom"}, {reRandom, "reRandom"}, {cbRndUnit, "cbRndUnit"},
        {btAdvOneTime, "btAdvOneTime"}, {laEvent, "laEvent"}, {cbActivate, "cbActivate"},
        {dpEventTime, "dpEventTime"}, {tpEventTime, "tpEventTime"}, {cbDelay, "cbDelay"},
        {reDelay, "reDelay"}, {cbDelUnit, "cbDelUnit"}, {btEventEdit, "btEventEdit"},
        {btEventReset, "btEventReset"}, {btEvAdv, "btEvAdv"}, {laUser, "laUser"},
        {leDesc, "leDesc"}, {rbLoggedUser, "rbLoggedUser"}, {rbAnyUser, "rbAnyUser"},
        {edUser, "edUser"}, {edPwd, "edPwd"}, {cbRunLevel, "cbRunLevel"}});
    // The tables run parallel to the lists, Monday and January first. A box added to a list
    // without a name here would read past the end of its table.
    static const char* const WeekdayNames[] = {
        "cbMonday", "cbTuesday", "cbWednesday", "cbThursday", "cbFriday", "cbSaturday", "cbSunday"};
    for (int i = 0; i < WeekdayBoxes.size(); ++i)
        WeekdayBoxes[i]->setObjectName(QLatin1String(WeekdayNames[i]));
    static const char* const MonthNames[] = {"cbJan", "cbFeb", "cbMar", "cbApr", "cbMay", "cbJun",
        "cbJul", "cbAug", "cbSep", "cbOct", "cbNov", "cbDec"};
    for (int i = 0; i < MonthBoxes.size(); ++i)
        MonthBoxes[i]->setObjectName(QLatin1String(MonthNames[i]));
    // Listens to clicks, not to changes of state. While ShowSchedule moves from January alone to
    // February alone, it unchecks January first; a handler on the state would find no month set at
    // that moment and check January again.
    for (QCheckBox* Box : MonthBoxes)
        connect(Box, &QCheckBox::clicked, this, [this] { cbJanClick(); });
    for (QCheckBox* Box : WeekdayBoxes)
        connect(Box, &QCheckBox::clicked, this, [this] { cbMondayClick(); });
    // A switch within the pair changes both buttons and so calls the handler twice. It just reads
    // the present state, so the second call changes nothing.
    for (QRadioButton* Button : {rbEveryDay, rbSkipDays})
        connect(Button, &QRadioButton::toggled, this, [this] { rbEveryDayClick(); });
    for (QRadioButton* Button : {rbDayOfMonth, rbSpecialday})
        connect(Button, &QRadioButton::toggled, this, [this] { rbDayOfMonthClick(); });
    connect(cbRndUnit, &QComboBox::activated, this, [this] { cbRndUnitCloseUp(); });
    connect(cbDelUnit, &QComboBox::activated, this, [this] { cbDelUnitCloseUp(); });
    // Keeps the value and its unit usable only while the delay is on. The signal comes with a
    // change of state alone, so ShowSchedule sets the same enabled states itself.
    connect(cbRandom, &QCheckBox::toggled, this, [this](bool On) {
        reRandom->setEnabled(On);
        cbRndUnit->setEnabled(On);
    });
    connect(cbDelay, &QCheckBox::toggled, this, [this](bool On) {
        reDelay->setEnabled(On);
        cbDelUnit->setEnabled(On);
    });
    connect(cbActivate, &QCheckBox::toggled, this, [this](bool On) {
        dpEventTime->setEnabled(On);
        tpEventTime->setEnabled(On);
    });
    for (QRadioButton* Button : {rbLoggedUser, rbAnyUser})
        connect(Button, &QRadioButton::toggled, this, [this] { rbLoggedUserClick(); });
    // Connected after the pickers of all pages exist, since a change in one of them is copied to
    // the others at once.
    for (QDateEdit* Picker : DatePickers())
        connect(
            Picker, &QDateEdit::dateChanged, this, [this](const QDate& Date) { SyncDates(Date); });
    for (QTimeEdit* Picker : TimePickers())
        connect(
            Picker, &QTimeEdit::timeChanged, this, [this](const QTime& Time) { SyncTimes(Time); });
}

// The pickers that SyncTimes keeps equal. A new step page with a time must be added here: Schedule
// reads the daily pickers alone and would otherwise miss what is entered there.
QList<QTimeEdit*> TTaskScheduleDialog::TimePickers() const
{
    return {tpStartDaily, tpStartWeekly, tpStartMonthly, tpOneTime, tpEventTime};
}

// The date counterpart of TimePickers, one picker for each step page, kept equal by SyncDates.
QList<QDateEdit*> TTaskScheduleDialog::DatePickers() const
{
    return {dpStartDaily, dpStartWeekly, dpStartMonthly, dpOneTime, dpEventTime};
}

// Copies a date to the pickers of all step pages, so the start stays the same when the user
// switches the cycle. Setting a picker emits dateChanged, which leads back here; FSyncing makes
// those nested calls return at once.
void TTaskScheduleDialog::SyncDates(const QDate& Date)
{
    if (FSyncing)
        return;
    FSyncing = true;
    for (QDateEdit* Picker : DatePickers())
        Picker->setDate(Date);
    FSyncing = false;
}

// As SyncDates, for the time of day, and with the same guard flag.
void TTaskScheduleDialog::SyncTimes(const QTime& Time)
{
    if (FSyncing)
        return;
    FSyncing = true;
    for (QTimeEdit* Picker : TimePickers())
        Picker->setTime(Time);
    FSyncing = false;
}

// Shows a delay in a value field and its unit combo, both for a loaded task and after a change of
// the unit. Setting the combo's index does not emit activated, so the unit handlers do not run and
// replace the value with a default.
void TTaskScheduleDialog::SetDelayUnit(QSpinBox* Edit, QComboBox* Unit, const TDelayUnit& Value)
{
    Unit->setCurrentIndex(Value.Unit);
    // The range must be set before the value: a spin box cuts a value to the range it has at that
    // moment. With an old maximum of 20, a value of 30 would arrive as 20 and stay so after the
    // range had grown.
    Edit->setRange(0, Value.Maximum);
    Edit->setSingleStep(Value.Step);
    Edit->setValue(Value.Value);
    Edit->setToolTip(TrS("Number of ") + UnitText(Value.Unit));
}

// ---- The pages as values ----

TTaskSettingsPage TTaskScheduleDialog::SettingsPage() const
{
    TTaskSettingsPage Page;
    Page.SvAction = SvAction;
    Page.Jobs = edTasks->text();
    Page.UserOptions = edUserOptions->text();
    Page.Hide = cbHide->isChecked();
    Page.Parallel = cbParallel->isChecked();
    Page.Prompt = cbxPrompt->currentIndex();
    Page.WaitSeconds = reWait->value();
    Page.Priority = cbxPriority->currentIndex();
    Page.LogMode = cbLog->currentIndex();
    Page.IniFile = edIniFile->text();
    // The group returns -1 while no button is checked, as before the first reset; that counts as
    // 0, no subsequent action.
    Page.EndAction = std::max(0, rgEnd->checkedId());
    Page.ActErr = ActErr;
    return Page;
}

// The counterpart of SettingsPage. It also sets the members SvAction and ActErr, so a page built
// from nothing must carry the right kind, as ResetPages sees to.
void TTaskScheduleDialog::ShowSettingsPage(const TTaskSettingsPage& Page)
{
    SvAction = Page.SvAction;
    edTasks->setText(Page.Jobs);
    edUserOptions->setText(Page.UserOptions);
    cbHide->setChecked(Page.Hide);
    cbParallel->setChecked(Page.Parallel);
    // The numbers may come from an option line that was parsed, so they are brought into the range
    // of the items. Without that an index past the end would leave the combo without a selection.
    cbxPrompt->setCurrentIndex(std::clamp(Page.Prompt, 0, 4));
    reWait->setValue(Page.WaitSeconds);
    cbxPriority->setCurrentIndex(std::clamp(Page.Priority, 0, 2));
    cbLog->setCurrentIndex(std::clamp(Page.LogMode, 0, 3));
    edIniFile->setText(Page.IniFile);
    // The clamp also makes sure that button() finds a button: it returns null for an id that does
    // not exist.
    rgEnd->button(std::clamp(Page.EndAction, 0, 5))->setChecked(true);
    ActErr = Page.ActErr;
    // Must stay last: it enables the wait controls for the prompt just shown and builds the option
    // line from the finished page, including ActErr. The combo boxes and the end buttons send no
    // signal for changes made here.
    cbxPromptCloseUp();
}

QString TTaskScheduleDialog::BuildOptionLine(bool IniFlag) const
{
    // The leading :: reaches the free function; the plain name would find this member, which hides
    // it.
    return ::BuildOptionLine(SettingsPage(), IniFlag);
}

void TTaskScheduleDialog::ApplyOptionLine(const QString& Text)
{
    // Starts from the values now shown, not from a fresh page, so a setting the line does not
    // mention keeps its state. LoadTask therefore resets the pages before it applies a task's
    // arguments.
    TTaskSettingsPage Page = SettingsPage();
    ::ApplyOptionLine(Text, FPath, Page);
    ShowSettingsPage(Page);
}

// Collects the schedule from the controls of all step pages, whichever cycle is chosen; the fields
// of the other cycles are filled too, and CycleTriggerType and WriteTrigger work from the result.
TTaskSchedule TTaskScheduleDialog::Schedule() const
{
    TTaskSchedule S;
    S.Cycle = std::max(0, rgCycle->checkedId());
    S.Enabled = cbEnabled->isChecked();
    // The daily pickers stand for all of them, because SyncDates and SyncTimes keep the five pairs
    // equal.
    S.Start = FromFields(dpStartDaily->date(), tpStartDaily->time());
    S.EveryDay = rbEveryDay->isChecked();
    S.Days = reDays->value();
    S.Weeks = reWeeks->value();
    S.Weekdays = 0;
    // Box i sets bit i: Monday and Wednesday checked give 1 + 4 = 5. The default mask was cleared
    // before, or Monday would be set in any case.
    for (int i = 0; i < WeekdayBoxes.size(); ++i)
        if (WeekdayBoxes[i]->isChecked())
            S.Weekdays |= 1 << i;
    S.ByDays = rbDayOfMonth->isChecked();
    S.MonthDays = ccMonthDays->Selected();
    S.MonthWeeks = int(ccMonthStart->Selected());
    S.MonthWeekdays = int(ccWeekdays->Selected());
    S.Months = 0;
    // January and December checked give 1 + 2048 = 2049.
    for (int i = 0; i < MonthBoxes.size(); ++i)
        if (MonthBoxes[i]->isChecked())
            S.Months |= 1 << i;
    S.Random = cbRandom->isChecked();
    // The length is taken as if the delay were on, and Random says separately whether it applies.
    // So the number entered is not lost when the box is unchecked.
    S.RandomDelay = DelaySeconds(true, cbRndUnit->currentIndex(), reRandom->value());
    S.Activate = cbActivate->isChecked();
    S.UseDelay = cbDelay->isChecked();
    S.Delay = DelaySeconds(true, cbDelUnit->currentIndex(), reDelay->value());
    S.WakeUpQuery = wut;
    // The logon user is what the label shows. btnNextClick copies the user field there before the
    // dialog closes, so the schedule must be read after that.
    S.LogonUser = laUser->text();
    S.AdvSet = AdvSet;
    return S;
}

// The counterpart of Schedule. Checking a cycle button from here does not run rgCycleClick, so a
// caller that changes the cycle calls it afterwards, as LoadTask does, to get the matching step
// page and event controls.
void TTaskScheduleDialog::ShowSchedule(const TTaskSchedule& S)
{
    if (QAbstractButton* Button = rgCycle->button(std::clamp(S.Cycle, 0, 5)))
        Button->setChecked(true);
    cbEnabled->setChecked(S.Enabled);
    const QDateTime Start = Fields(S.Start);
    // Called directly instead of through one picker: a picker that already holds the date would
    // send no signal.
    SyncDates(Start.date());
    SyncTimes(Start.time());
    (S.EveryDay ? rbEveryDay : rbSkipDays)->setChecked(true);
    reDays->setValue(S.Days);
    // Called although the buttons are wired to it: a button that was already checked sends no
    // signal, and reDays would keep its old enabled state. The same goes for rbDayOfMonthClick
    // further down.
    rbEveryDayClick();
    reWeeks->setValue(S.Weeks);
    for (int i = 0; i < WeekdayBoxes.size(); ++i)
        WeekdayBoxes[i]->setChecked(S.Weekdays & (1 << i));
    (S.ByDays ? rbDayOfMonth : rbSpecialday)->setChecked(true);
    ccMonthDays->SetSelected(S.MonthDays);
    ccMonthStart->SetSelected(quint32(S.MonthWeeks));
    ccWeekdays->SetSelected(quint32(S.MonthWeekdays));
    rbDayOfMonthClick();
    for (int i = 0; i < MonthBoxes.size(); ++i)
        MonthBoxes[i]->setChecked(S.Months & (1 << i));
    SetDelayUnit(reRandom, cbRndUnit, DelayUnitOf(S.RandomDelay));
    cbRandom->setChecked(S.Random);
    // Set here as well, because the box reports changes only. On a new form it is unchecked;
    // showing a schedule without random delay changes nothing, and the fields would stay enabled.
    reRandom->setEnabled(S.Random);
    cbRndUnit->setEnabled(S.Random);
    SetDelayUnit(reDelay, cbDelUnit, DelayUnitOf(S.Delay));
    cbDelay->setChecked(S.UseDelay);
    reDelay->setEnabled(S.UseDelay);
    cbDelUnit->setEnabled(S.UseDelay);
    cbActivate->setChecked(S.Activate);
    dpEventTime->setEnabled(S.Activate);
    tpEventTime->setEnabled(S.Activate);
    wut = S.WakeUpQuery;
    // A schedule without a logon user shows the name in the user field, so the label on the logon
    // page does not go blank as long as that field is filled.
    laUser->setText(S.LogonUser.isEmpty() ? edUser->text() : S.LogonUser);
    AdvSet = S.AdvSet;
}

// ---- Reset and load ----

void TTaskScheduleDialog::ResetPages(TDateTime Now)
{
    TTaskSettingsPage Page;
    Page.SvAction = SvAction;
    ShowSettingsPage(Page);
    bbErrorAction->setEnabled(false);
    edTasks->clear();
    edUserOptions->clear();
    edWorkDir->clear();
    edWorkDir->setToolTip(QString());
    ShowSchedule(ResetSchedule(Now));
    rbLoggedUser->setChecked(true);
    cbRunLevel->setChecked(false);
    // Fills the user field and the logon label with the present user. The explicit call is needed
    // because the button may have been checked before and then sends no signal.
    rbLoggedUserClick();
    edPwd->clear();
    leDesc->clear();
    OptionsClick();
}

// Loads a task in layers: defaults first, then the task's action and settings, then one trigger. A
// TrgIndex outside the task's triggers, such as -1, means a new schedule for it. A trigger that
// cannot be edited is refused before anything is reset, so the form keeps its contents.
bool TTaskScheduleDialog::LoadTask(
    TWinTask& Task, int TrgIndex, const QString& TaskName, const QString& AOptions)
{
    if (TrgIndex >= 0 && TrgIndex < Task.TriggerCount()
        && !IsEditableTrigger(*Task.GetTrigger(TrgIndex))) {
        ErrorDialog(TryFormat(TrS("The trigger mode \"%s\" is not supported by Sorvane."),
            {Task.GetTrigger(TrgIndex)->TriggerTypeAsString()}));
        return false;
    }
    // One reading of the clock serves both the reset and the trigger, so the two cannot differ.
    const TDateTime Now = QDateTimeToDateTime(QDateTime::currentDateTime());
    ResetPages(Now);
    edJobName->setText(TaskName);
    leDesc->setText(Task.Description());
    (Task.LogonType() == ltToken ? rbLoggedUser : rbAnyUser)->setChecked(true);
    rbLoggedUserClick();
    cbRunLevel->setChecked(Task.HighestRunLevel());

    // Ensures that there is an action to read from; a task without a program action gets a new one
    // here, in the Task object passed in.
    if (Task.IndexOfNextExecAction(0) < 0)
        Task.NewAction(taExec);
    TWinTaskAction* Action = Task.GetAction(Task.SelectedAction());
    // The stored folder may be in quotes, as WriteTask writes it when it holds a blank. The field
    // shows it without them, and WriteTask adds them again.
    const QString WorkDir = DequotePath(Action->GetWorkingDirectory());
    edWorkDir->setText(WorkDir);
    edWorkDir->setToolTip(WorkDir);
    // With the Settings page in use, the arguments are taken apart into its controls and composed
    // again on writing. Without it they are kept as one text for TaskArguments, and AOptions is
    // taken when the task has none yet.
    if (ShowProgPage) {
        ApplyOptionLine(Action->GetArguments());
    } else {
        FKeptArguments = Action->GetArguments();
        if (FKeptArguments.isEmpty())
            FKeptArguments = AOptions;
    }
    edOptions->setText(BuildOptionLine(false).trimmed());
    // After rbLoggedUserClick, which has just put the present user into the field; the user stored
    // in the task takes precedence.
    if (!Task.UserId().isEmpty())
        edUser->setText(Task.UserId());

    // Taken from the controls just reset, so the parts that neither the task nor the trigger fills
    // keep their defaults.
    TTaskSchedule S = Schedule();
    // These five settings belong to the whole task, not to a trigger, though the user edits them
    // with the schedule. WriteTask takes them back from AdvSet, so a change applies to the task's
    // other triggers too.
    S.AdvSet.ReRun = Task.Settings().RunIfMissed();
    S.AdvSet.PowerOnly = Task.Settings().DisallowOnBatteries();
    S.AdvSet.StopBattery = Task.Settings().StopOnBatteries();
    S.AdvSet.WakeUp = Task.Settings().WakeToRun();
    S.AdvSet.NetworkOnly = Task.Settings().RunOnlyIfNetwork();
    // A task of an older compatibility level is raised to that of the present system; Vista level
    // and above stays as it is.
    if (Task.Settings().Compatibility() < tcVista)
        Task.Settings().SetCompatibility(OsTaskCompatibility());

    if (TrgIndex < 0 || TrgIndex >= Task.TriggerCount()) {
        laTrigger->setText(TrS("New schedule"));
        S.Cycle = cyDaily;
    } else {
        // The index counts from 0, the caption from 1: trigger 0 is shown as the first schedule.
        laTrigger->setText(OrdinalText(TrgIndex + 1) + TrS("Schedule"));
        LoadTrigger(*Task.GetTrigger(TrgIndex), Task.Date(), Now, S);
    }
    ShowSchedule(S);
    // ShowSchedule checks the cycle button without a click signal, so the event page and the step
    // page are brought in line here.
    rgCycleClick();
    OptionsClick();
    return true;
}

// Writes what belongs to the task as a whole: description, logon, settings and its program action.
// The trigger is written separately by WriteTaskTrigger.
void TTaskScheduleDialog::WriteTask(TWinTask& Task)
{
    Task.SetDescription(leDesc->text());
    Task.SetLogonType(rbLoggedUser->isChecked() ? ltToken : ltPassword);
    Task.SetHighestRunLevel(cbRunLevel->isChecked());
    Task.Settings().SetRunIfMissed(AdvSet.ReRun);
    Task.Settings().SetDisallowOnBatteries(AdvSet.PowerOnly);
    Task.Settings().SetStopOnBatteries(AdvSet.StopBattery);
    Task.Settings().SetWakeToRun(AdvSet.WakeUp);
    Task.Settings().SetRunOnlyIfNetwork(AdvSet.NetworkOnly);
    // An action already selected, as by LoadTask, is used again, so the task's program is changed
    // in place and no second one is added.
    if (Task.SelectedAction() < 0 && Task.IndexOfNextExecAction(0) < 0)
        Task.NewAction(taExec);
    TWinTaskAction* Action = Task.GetAction(Task.SelectedAction());
    // An action without a path gets the running program's file. A path in another folder is turned
    // to the same file name in ProgramDir, so a task made by a copy in "/old/bin" starts the
    // program in the present folder from now on.
    Action->SetPath(
        RetargetProgram(Action->GetPath().isEmpty() ? ProgramFile : Action->GetPath(), ProgramDir));
    const QString WorkDir = edWorkDir->text().trimmed();
    // A folder with a blank is put in quotes: "/home/u/my jobs" gets them, "/home/u/jobs" does
    // not. LoadTask takes them off again.
    Action->SetWorkingDirectory(WorkDir.contains(u' ') ? u'"' + WorkDir + u'"' : WorkDir);
    // TaskArguments chooses by kind between the line composed from the page and the text that
    // LoadTask kept.
    Action->SetArguments(TaskArguments(SettingsPage(), FPath, FKeptArguments));
}

// Writes the form's schedule to the task. A trigger of the same type is changed in place and keeps
// its index; a change of type needs a new trigger, since the type is fixed when it is created. The
// caller must go on with the returned index, not with TrgIndex.
int TTaskScheduleDialog::WriteTaskTrigger(TWinTask& Task, int TrgIndex, const QString& TaskName)
{
    const TTaskSchedule S = Schedule();
    const TWinTaskTriggerType Type = CycleTriggerType(S);
    TWinTaskTrigger* Trigger = nullptr;
    int Index = TrgIndex;
    if (TrgIndex >= 0 && TrgIndex < Task.TriggerCount()) {
        Trigger = Task.GetTrigger(TrgIndex);
        if (Trigger->TriggerType() != Type) {
            if (!Task.DeleteTrigger(TrgIndex)) {
                ErrorDialog(TryFormat(TrS("Could not delete trigger (%u)\r\nTask: "), {TrgIndex})
                    + TaskName);
                WriteTrigger(S, *Trigger);
                return TrgIndex;
            }
            Trigger = nullptr;
        }
    }
    if (!Trigger) {
        Trigger = Task.NewTrigger(Type);
        // New triggers are appended. When trigger 0 of three changes its type, the task has two
        // after the deletion and three again after the addition, and the result is 2.
        Index = Task.TriggerCount() - 1;
    }
    WriteTrigger(S, *Trigger);
    return Index;
}

// ---- Navigation ----

void TTaskScheduleDialog::ShowStepPage()
{
    const int Choice = std::max(0, rgCycle->checkedId());
    static const int Pages[] = {0, 1, 2, 3, 4, 4};
    pcSteps->setCurrentIndex(Pages[Choice]);
}

// Only the look of the button changes here; what a click does is decided by btnNextClick from the
// current page.
void TTaskScheduleDialog::SetNextCaption(bool Done)
{
    btnNext->setText(Done ? TrS("Done") : TrS("Next"));
    btnNext->setLayoutDirection(Done ? Qt::LeftToRight : Qt::RightToLeft);
}

// One step forward, chosen by the page in view: Settings to the step page of the cycle, any step
// page to the user page, and from there the final checks and accept. An error box leaves the user
// on the same page to correct the entry.
void TTaskScheduleDialog::btnNextClick()
{
    btnBack->setEnabled(true);
    if (pcMain->currentWidget() == tsProgram) {
        if (edTasks->text().trimmed().isEmpty()) {
            ErrorDialog(TrS("No tasks specified!"));
            return;
        }
        // For the remaining kinds each item must be an existing file. The check stops at the first
        // one missing.
        if (SvAction != paSchedule && SvAction != paNestkeep) {
            for (const QString& Item : JobListItems(edTasks->text())) {
                // Resolves the item as described for JobCheckPath: with "/home/u/jobs" as FPath
                // and ".buj" as extension, "Daily" is looked for as "/home/u/jobs/Daily.buj". A
                // folder of that name does not pass, because isFile is asked for.
                const QString Path = JobCheckPath(FPath, Item, SvActionJobExt(SvAction));
                if (!QFileInfo(Path).isFile()) {
                    ErrorDialog(TrS("File not found:\r\n") + Path);
                    return;
                }
            }
        }
        pcMain->setCurrentWidget(tsSchedule);
        ShowStepPage();
        return;
    }
    // Compared with the user page alone, so the five step pages need no cases of their own.
    if (pcSteps->currentWidget() != tsUser) {
        pcSteps->setCurrentWidget(tsUser);
        SetNextCaption(true);
        if (edPwd->isVisible())
            edPwd->setFocus();
        return;
    }
    if (rgCycle->checkedId() == cyWakeUp) {
        // a user's tasks hear nothing of the system's sleep and resume here
        ErrorDialog(
            TrS("Starting a task on waking up the computer is not possible on this system.\r\n"
                "Please choose another schedule!"));
        return;
    }
    if (rbAnyUser->isChecked() && !IsOwnAccount(edUser->text())) {
        // a task runs as the user who registers it; another account's programs are started
        // through the starter, which logs on as that user
        ErrorDialog(TryFormat(TrS("A scheduled task runs as the user who creates it (%s).\r\n"
                                  "To run programs as another user, schedule a task of Runwarden."),
            {GetLoginName()}));
        return;
    }
    // Must come before accept: Schedule reads the logon user from this label, and the name may
    // have been edited on this page.
    laUser->setText(edUser->text());
    accept();
}

// One step back: from the user page to the step page of the chosen cycle, from a step page to
// Settings. When the Settings page is left out, the step page is the first one, and Back is
// disabled there.
void TTaskScheduleDialog::btnBackClick()
{
    if (ShowProgPage && pcSteps->currentWidget() != tsUser) {
        pcMain->setCurrentWidget(tsProgram);
        btnBack->setEnabled(false);
    } else {
        btnBack->setEnabled(ShowProgPage);
        ShowStepPage();
    }
    SetNextCaption(false);
}

// Adapts the shared event page to logon or wake-up and switches to the step page of the cycle. It
// runs after a click as well as from LoadTask.
void TTaskScheduleDialog::rgCycleClick()
{
    const int Choice = rgCycle->checkedId();
    const bool Logon = Choice == cyLogon;
    laEvent->setText(Logon ? TrS("On logon of:") : TrS("On waking up the computer:"));
    btEventEdit->setVisible(Choice == cyWakeUp);
    // Asks for the visibility relative to tsEvent. isVisible() would be false while that page is
    // hidden in the stack, and the button would be missing when the page comes up.
    btEventReset->setVisible(btEventEdit->isVisibleTo(tsEvent));
    tsEvent->setWindowTitle(laEvent->text());
    laUser->setVisible(Logon);
    // The cycle buttons stay in view beside the user page. Choosing another cycle there leads back
    // to its step page, so the caption returns from Done to Next and the new settings are seen
    // before the wizard ends.
    if (pcMain->currentWidget() == tsSchedule) {
        ShowStepPage();
        SetNextCaption(false);
    }
}

// ---- Handlers ----

void TTaskScheduleDialog::OptionsClick()
{
    edOptions->setText(BuildOptionLine(false).trimmed());
    const int End = rgEnd->checkedId();
    // The error mask concerns the subsequent action, so its button is of use only when one other
    // than None is chosen. The comparison also covers -1, no button checked, for which button(End)
    // would be null.
    bbErrorAction->setEnabled(End > 0);
    bbErrorAction->setToolTip(
        End > 0 ? TryFormat(TrS("Disable %s on errors"), {rgEnd->button(End)->text()}) : QString());
}

// Runs after a choice by the user and at the end of ShowSettingsPage. The prompt is part of the
// option line too, so the line is built again after the wait controls are set.
void TTaskScheduleDialog::cbxPromptCloseUp()
{
    const bool On = WaitEnabled(cbxPrompt->currentIndex());
    for (QWidget* W : std::initializer_list<QWidget*> {reWait, laWait, laSecond})
        W->setEnabled(On);
    OptionsClick();
}

void TTaskScheduleDialog::bbErrorActionClick()
{
    const int End = rgEnd->checkedId();
    if (End <= 0)
        return;
    // The lower right corner of the button in screen coordinates, where the small dialog is to
    // appear.
    const QPoint Corner =
        bbErrorAction->mapToGlobal(QPoint(bbErrorAction->width(), bbErrorAction->height()));
    // The dialog works on a copy, so ActErr and the option line stay as they are when it is
    // cancelled.
    int Mask = ActErr;
    if (ShowErrorActionDialog(Corner, rgEnd->button(End)->text(), Mask, this)) {
        ActErr = Mask;
        OptionsClick();
    }
}

// The dialog changes AdvSet in place. No control on the pages shows these values; Schedule and
// WriteTask read them from the member.
void TTaskScheduleDialog::btAdvDailyClick()
{
    ShowAdvancedScheduleDialog(AdvSet, this);
}

// Edits a copy of the event query; wut changes only when the memo is confirmed. It is stored as
// one line: the breaks put in for display and those typed by the user are both removed.
void TTaskScheduleDialog::btEventEditClick()
{
    QString Text = wut;
    Text.replace(QStringLiteral("><"), QStringLiteral(">\r\n<"));
    const QPoint Corner = btEvAdv->mapToGlobal(QPoint(0, btEvAdv->height()));
    if (ShowMemoDialog(Corner, laEvent->text(),
            TrS("Journal match of the event (FIELD=value, as journalctl takes it).\n"
                "The default is the entry systemd writes when the computer wakes up,\n"
                "leaving suspend or hibernation (\"System sleep state left\"):"),
            Text))
        wut = Text.remove(u'\r').remove(u'\n');
}

void TTaskScheduleDialog::btEventResetClick()
{
    wut = DefaultWakeUpQuery;
}

void TTaskScheduleDialog::btWorkDirClick()
{
    // Dir is both the folder the dialog starts in and its result. An empty field starts in the
    // program's folder.
    QString Dir = edWorkDir->text().isEmpty() ? ProgramDir : edWorkDir->text();
    if (ShowShellDirDialog(TrS("Select backup directory"), false, false, QString(), Dir)) {
        edWorkDir->setText(Dir);
        edWorkDir->setToolTip(Dir);
    }
}

// Adds the chosen files to the job list and keeps what is there; a cancelled dialog returns no
// files and leaves the field as it is. With FPath "/home/u/jobs" and "Daily.buj" in the field,
// choosing "/home/u/jobs/My week.buj" gives Daily.buj,"My week.buj".
void TTaskScheduleDialog::btnTaskClick()
{
    const QStringList Items = JobListItems(edTasks->text());
    QString Start = FPath;
    // Starts where the first job lies when it is given with its full path, otherwise in FPath, to
    // which short items refer.
    if (!Items.isEmpty() && HasFullPath(Items.first()))
        Start = ParentDir(Items.first());
    QString Description = TrS("Backup tasks");
    if (SvAction == paRestore)
        Description = TrS("Restore tasks");
    else if (SvAction == paCleanup)
        Description = TrS("Cleanup tasks");
    else if (SvAction == paVerify)
        Description = TrS("Verify tasks");
    // The kind's extension makes the file filter, "Backup tasks (*.buj)" for a backup. Kinds
    // without a text of their own above use the backup caption.
    const QString Ext = SvActionJobExt(SvAction);
    const QStringList Files =
        QFileDialog::getOpenFileNames(this, TrS("Select tasks to be executed"), Start,
            Description + QStringLiteral(" (*") + Ext + u')');
    QString Jobs = edTasks->text();
    for (const QString& File : Files) {
        if (!Jobs.isEmpty())
            Jobs += u',';
        Jobs += JobFieldItem(FPath, File);
    }
    edTasks->setText(Jobs);
}

// Keeps at least one month chosen: when the user clears the last box, January is checked again.
// Without a month the trigger would have no date to fire on.
void TTaskScheduleDialog::cbJanClick()
{
    for (QCheckBox* Box : MonthBoxes)
        if (Box->isChecked())
            return;
    MonthBoxes.first()->setChecked(true);
}

// The same rule for the weekdays, with Monday as the fallback, applied only while the dialog is on
// screen.
void TTaskScheduleDialog::cbMondayClick()
{
    if (!isVisible())
        return;
    for (QCheckBox* Box : WeekdayBoxes)
        if (Box->isChecked())
            return;
    WeekdayBoxes.first()->setChecked(true);
}

// The number of days counts only for "Every ... days", so it is disabled for "Every day". The
// value stays in the field and is still read by Schedule.
void TTaskScheduleDialog::rbEveryDayClick()
{
    const bool Skip = rbSkipDays->isChecked();
    reDays->setEnabled(Skip);
    laDays->setEnabled(Skip);
}

// Either days of the month or weekdays of certain weeks apply. The lists of the unused choice are
// disabled but keep their selection, so switching back restores it.
void TTaskScheduleDialog::rbDayOfMonthClick()
{
    const bool Days = rbDayOfMonth->isChecked();
    ccMonthDays->setEnabled(Days);
    ccMonthStart->setEnabled(!Days);
    ccWeekdays->setEnabled(!Days);
}

// A change of the unit does not convert the number: the field gets the range, step and default
// value of the new unit, and what was entered is replaced.
void TTaskScheduleDialog::cbRndUnitCloseUp()
{
    SetDelayUnit(reRandom, cbRndUnit, DelayUnitDefaults(cbRndUnit->currentIndex()));
}

// As cbRndUnitCloseUp, for the delay of the logon and wake-up triggers.
void TTaskScheduleDialog::cbDelUnitCloseUp()
{
    SetDelayUnit(reDelay, cbDelUnit, DelayUnitDefaults(cbDelUnit->currentIndex()));
}

// For the logged-on user the name is filled in and locked. Changing to "any user" leaves that name
// in the field as a starting point for editing. The label on the logon page follows in both cases.
void TTaskScheduleDialog::rbLoggedUserClick()
{
    const bool Logged = rbLoggedUser->isChecked();
    if (Logged)
        edUser->setText(GetFullUserName());
    edUser->setEnabled(!Logged);
    laUser->setText(edUser->text());
}

void TTaskScheduleDialog::keyPressEvent(QKeyEvent* Event)
{
    // The hint key is offered first, and a key it takes goes no further. Keys not handled here
    // must reach QDialog, which closes the dialog on Escape and presses the default button on
    // Enter.
    if (HandleHintKey(Event))
        return;
    if (Event->key() == Qt::Key_F1) {
        ShowHelpTopic(QStringLiteral("sv-sched.html"));
        return;
    }
    QDialog::keyPressEvent(Event);
}
