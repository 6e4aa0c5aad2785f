#pragma once

// The scheduled-task wizard: the one place where the suite creates, edits, runs and deletes
// its scheduled tasks, and the suite's convention for them: how a task is named, how a program
// finds its own tasks (by the user data, never by the name, which the user may change), which
// program a task starts and with which option line.
//
// The rules (option line built and read back, job paths, names, masks, units, end and start
// times, trigger load and write) are plain functions over TTaskSettingsPage and TTaskSchedule;
// the form only shows them. Every operation that calls the scheduler catches its errors and
// shows them in an error box: nothing raises out of the wizard. The controls are private;
// tests reach them by their object names.
//
// An option line that the wizard composes writes its options with "-" (OptionSwitch and
// OptionWithValue). Reading one back, an item is an option only by the suite's rule
// (OptionText): "-" always, "/" only before a word that abbreviates one of the wizard's
// keywords, so that full job paths ("/home/u/jobs/Daily.buj") stay jobs.

#include "common/DateTimeTypes.h"
#include "common/MessageService.h"
#include "schedule/AdvancedScheduleDlg.h"
#include "schedule/TaskNames.h"
#include "schedule/WinTask.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QWidget;
class TCheckComboBox;

// Kind of task, in this order.
enum TSvAction { paBackup, paRestore, paCleanup, paSchedule, paVerify, paStarter, paNestkeep };

// The caption of a kind ("Backup", translated).
QString SvActionText(TSvAction Action);
// The user-data prefix ("Backup", ..., "Nest-Keep").
QString SvActionPrefix(TSvAction Action);
// The extension of the main program's job files the kind runs (".buj"); empty for none.
QString SvActionJobExt(TSvAction Action);
// The user data a new task of the kind gets: the prefix, and for schedules, starter entries
// and mail profiles "-" and Name.
QString SvActionUserData(TSvAction Action, const QString& Name);
// The proposed name of a new task: "Backup-" and Name, ...
QString SvActionTaskName(TSvAction Action, const QString& Name);

// The event of the "On waking up the computer" trigger: the journal entry systemd writes when
// the computer leaves suspend or hibernation, as a journalctl match.
extern const QString DefaultWakeUpQuery;

// ---- Task and file names ----

// "Task Scheduler\r\n\"%s\" contains invalid characters (%s)!" for Name.
QString InvalidTaskNameText(const QString& Name);

// ---- Job lists ----

// The items of a comma-separated job list (quoted items allowed).
QStringList JobListItems(const QString& Jobs);
// Job in double quotes when it holds a blank or a comma.
QString QuoteJob(const QString& Job);
// Job relative to FPath when it lies inside it, quoted as QuoteJob.
QString JobFieldItem(const QString& FPath, const QString& Job);
// A job of the field as a full path: an item not starting with "/" lies in FPath.
QString JobFullPath(const QString& FPath, const QString& Item);
// JobFullPath with Ext added when the file name (not the folders) has no period.
QString JobCheckPath(const QString& FPath, const QString& Item, const QString& Ext);
// The program the task starts: when Path lies in another folder than OwnDir, the same file
// name in OwnDir (a Windows path's name taken by either separator, ".exe" dropped); quoted
// when it holds a blank.
QString RetargetProgram(const QString& Path, const QString& OwnDir);

// ---- The Settings page and the option line ----

struct TTaskSettingsPage {
    TSvAction SvAction = paBackup;
    QString Jobs;  // edTasks
    QString UserOptions;  // edUserOptions
    bool Hide = true;  // cbHide
    bool Parallel = false;  // cbParallel
    int Prompt = 1;  // cbxPrompt 0..4
    int WaitSeconds = 3;  // reWait
    int Priority = 0;  // cbxPriority 0..2
    int LogMode = 0;  // cbLog 0..3
    QString IniFile;  // edIniFile
    int EndAction = 0;  // rgEnd 0..5
    int ActErr = 0;  // error mask of the subsequent action
};

// The option line of the page, each part beginning with a blank; the ini option only with
// IniFlag.
QString BuildOptionLine(const TTaskSettingsPage& Page, bool IniFlag);
// Applies one item; non-options go to Jobs (relative to FPath, quoted, "," between items),
// options the page does not know to UserOptions. Returns false when the item was a job.
bool ApplyOption(const QString& Item, const QString& FPath, TTaskSettingsPage& Page);
// Reads a whole line back: Jobs and UserOptions get what the line holds (the page's other
// values change only where the line says so).
void ApplyOptionLine(const QString& Text, const QString& FPath, TTaskSettingsPage& Page);
// The arguments registered for a task of the page's kind (jobs, options, user options);
// Kept: the arguments of a starter or mail task, which stay as they are.
QString TaskArguments(const TTaskSettingsPage& Page, const QString& FPath, const QString& Kept);
// The arguments a new task starts with before they are read into the page.
QString NewTaskArguments(
    TSvAction Action, const QString& FPath, const QString& ATask, const QString& AOptions);
// The close-after controls are offered for "Close automatically" and "Wait only on errors".
bool WaitEnabled(int Prompt);

// ---- Masks, units and times ----

// Monday = bit 0 in the program, Sunday = bit 0 in the task.
int ProgramWeekdays(int TaskMask);
int TaskWeekdays(int ProgramMask);

struct TDelayUnit {
    int Unit = 2;  // 0 hours, 1 minutes, 2 seconds
    int Maximum = 1799;
    int Value = 30;
    int Step = 10;
};
// How Seconds shows in the delay fields.
TDelayUnit DelayUnitOf(quint32 Seconds);
// What a change of the unit sets.
TDelayUnit DelayUnitDefaults(int Unit);
quint32 DelaySeconds(bool On, int Unit, int Value);

// The end boundary: 0 without UseEndDate; one minute after Start when Start is at or after
// EndDate.
TDateTime EndBoundary(bool UseEndDate, TDateTime EndDate, TDateTime Start);
// Date's day with Time's time of day cut to the whole minute (never the next day).
TDateTime StartOfPickers(TDateTime Date, TDateTime Time);
TDateTime CutToMinute(TDateTime Value);

// The Schedule pages as values.
enum TCycle { cyDaily, cyWeekly, cyMonthly, cyOneTime, cyLogon, cyWakeUp };
struct TTaskSchedule {
    int Cycle = cyDaily;
    bool Enabled = true;
    TDateTime Start = 0;  // the pickers' date and time
    bool EveryDay = true;
    int Days = 2;
    int Weeks = 1;
    int Weekdays = 1;  // program mask, Monday = bit 0
    bool ByDays = true;  // "Days:" else "On:"
    quint32 MonthDays = 1;  // bit 31 = last day
    int MonthWeeks = 1;  // bit 4 = last week
    int MonthWeekdays = 1;  // program mask
    int Months = 0xFFF;
    quint32 RandomDelay = 30;  // seconds as shown
    bool Random = false;
    bool Activate = true;
    quint32 Delay = 30;
    bool UseDelay = false;
    QString WakeUpQuery;
    QString LogonUser;
    TAdvancedSettings AdvSet;
};

// The reset values for Now (the caller's clock).
TTaskSchedule ResetSchedule(TDateTime Now);
// The trigger types the wizard edits; for the others (and a logon trigger without user) the
// wizard refuses.
bool IsEditableTrigger(const TWinTaskTrigger& Trigger);
// Loads Trigger into Schedule (after a reset); RegistrationDate is the task's, Now the clock.
void LoadTrigger(const TWinTaskTrigger& Trigger, TDateTime RegistrationDate, TDateTime Now,
    TTaskSchedule& Schedule);
// The trigger type of the chosen cycle.
TWinTaskTriggerType CycleTriggerType(const TTaskSchedule& Schedule);
// Writes Schedule into Trigger (of CycleTriggerType).
void WriteTrigger(const TTaskSchedule& Schedule, TWinTaskTrigger& Trigger);

// ---- Registration results ----

// mrRetry for a logon failure (low 16 bits 1326..1332 or 87), else mrCancel.
TModalResult RegisterFailureResult(int ErrorCode);

// ---- The form ----

class TTaskScheduleDialog : public QDialog {
    Q_OBJECT
public:
    explicit TTaskScheduleDialog(QWidget* Parent = nullptr);
    ~TTaskScheduleDialog() override;

    void InitTaskScheduler(TWinTaskScheduler* ATaskSchedule) { TaskSchedule = ATaskSchedule; }
    bool IsAvailable() const { return TaskSchedule != nullptr; }

    // 1-based position of the first task of the root folder whose user data is the kind's
    // prefix, "-" and UserId (ignoring case); 0 when none.
    int GetUserTask(TSvAction ASvAction, const QString& UserId);
    QString GetStatus(int AIndex);
    void RunTask(int AIndex);
    void DeleteTask(int AIndex);
    // Names and 0-based folder indexes of the tasks whose exec program is AFilter.
    int GetActiveTasks(const QString& AFilter, QList<QPair<QString, int>>& AList);

    TModalResult Execute(int AIndex, int ATrgIndex, TSvAction ASvAction, const QString& APath,
        const QString& ATask, const QString& AOptions, int& ATaskNr, int& ATrgNr, bool Retry);
    TModalResult Execute(int AIndex, TSvAction ASvAction, const QString& APath,
        const QString& ATask, const QString& AOptions, int& ATaskNr, int& ATrgNr, bool Retry);
    TModalResult Execute(int AIndex, TSvAction ASvAction, const QString& APath,
        const QString& ATask, const QString& AOptions, bool Retry);
    TModalResult DeleteTrigger(int AIndex, int ATrgIndex);

    // The pages as values, and back.
    TTaskSettingsPage SettingsPage() const;
    void ShowSettingsPage(const TTaskSettingsPage& Page);
    TTaskSchedule Schedule() const;
    void ShowSchedule(const TTaskSchedule& Schedule);
    QString BuildOptionLine(bool IniFlag) const;
    void ApplyOptionLine(const QString& Text);

    // Resetting, loading a task and writing its trigger.
    void ResetPages(TDateTime Now);
    // False (after the error box) when the trigger cannot be edited here.
    bool LoadTask(TWinTask& Task, int TrgIndex, const QString& TaskName, const QString& AOptions);
    void WriteTask(TWinTask& Task);
    // Returns the index of the written trigger, -1 when the old one could not go.
    int WriteTaskTrigger(TWinTask& Task, int TrgIndex, const QString& TaskName);

    // Navigation and handlers.
    void btnNextClick();
    void btnBackClick();
    void rgCycleClick();
    void OptionsClick();
    void cbxPromptCloseUp();
    void bbErrorActionClick();
    void btAdvDailyClick();
    void btEventEditClick();
    void btEventResetClick();
    void btWorkDirClick();
    void btnTaskClick();
    void cbJanClick();
    void cbMondayClick();
    void rbEveryDayClick();
    void rbDayOfMonthClick();
    void cbRndUnitCloseUp();
    void cbDelUnitCloseUp();
    void rbLoggedUserClick();

    TWinTaskScheduler* TaskSchedule = nullptr;
    TSvAction SvAction = paBackup;
    QString FPath;
    QString ActionText;
    TAdvancedSettings AdvSet;
    int ActErr = 0;
    QString wut;
    bool ShowProgPage = true;

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    // Controls, named as the form names them; the weekday boxes are cbMonday .. cbSunday, the
    // month boxes cbJan .. cbDec.
    QLineEdit* edJobName;
    QStackedWidget* pcMain;
    QWidget* tsProgram;
    QWidget* tsSchedule;
    QStackedWidget* pcSteps;
    QWidget* tsDaily;
    QWidget* tsWeekly;
    QWidget* tsMonthly;
    QWidget* tsOneTime;
    QWidget* tsEvent;
    QWidget* tsUser;
    QPushButton* btnBack;
    QPushButton* btnNext;
    QPushButton* btnCancel;
    // Settings page
    QLabel* laTasks;
    QLineEdit* edTasks;
    QPushButton* btnTask;
    QLineEdit* edWorkDir;
    QPushButton* btWorkDir;
    QCheckBox* cbHide;
    QCheckBox* cbParallel;
    QComboBox* cbxPrompt;
    QSpinBox* reWait;
    QLabel* laWait;
    QLabel* laSecond;
    QComboBox* cbxPriority;
    QComboBox* cbLog;
    QLineEdit* edIniFile;
    QGroupBox* gbEnd;
    QButtonGroup* rgEnd;
    QPushButton* bbErrorAction;
    QLineEdit* edOptions;
    QLineEdit* edUserOptions;
    // Schedule page
    QButtonGroup* rgCycle;
    QCheckBox* cbEnabled;
    QLabel* laTrigger;
    QTimeEdit* tpStartDaily;
    QDateEdit* dpStartDaily;
    QRadioButton* rbEveryDay;
    QRadioButton* rbSkipDays;
    QSpinBox* reDays;
    QLabel* laDays;
    QPushButton* btAdvDaily;
    QTimeEdit* tpStartWeekly;
    QDateEdit* dpStartWeekly;
    QSpinBox* reWeeks;
    QList<QCheckBox*> WeekdayBoxes;  // cbMonday .. cbSunday
    QPushButton* btExtWeek;
    QTimeEdit* tpStartMonthly;
    QDateEdit* dpStartMonthly;
    QRadioButton* rbDayOfMonth;
    QRadioButton* rbSpecialday;
    TCheckComboBox* ccMonthDays;
    TCheckComboBox* ccMonthStart;
    TCheckComboBox* ccWeekdays;
    QList<QCheckBox*> MonthBoxes;  // cbJan .. cbDec
    QPushButton* btExtMon;
    QTimeEdit* tpOneTime;
    QDateEdit* dpOneTime;
    QCheckBox* cbRandom;
    QSpinBox* reRandom;
    QComboBox* cbRndUnit;
    QPushButton* btAdvOneTime;
    QLabel* laEvent;
    QCheckBox* cbActivate;
    QDateEdit* dpEventTime;
    QTimeEdit* tpEventTime;
    QCheckBox* cbDelay;
    QSpinBox* reDelay;
    QComboBox* cbDelUnit;
    QPushButton* btEventEdit;
    QPushButton* btEventReset;
    QPushButton* btEvAdv;
    QLabel* laUser;
    QLineEdit* leDesc;
    QRadioButton* rbLoggedUser;
    QRadioButton* rbAnyUser;
    QLineEdit* edUser;
    QLineEdit* edPwd;
    QCheckBox* cbRunLevel;

    void BuildForm();
    void ShowStepPage();
    void SetNextCaption(bool Done);
    void SyncDates(const QDate& Date);
    void SyncTimes(const QTime& Time);
    void SetDelayUnit(QSpinBox* Edit, QComboBox* Unit, const TDelayUnit& Value);
    QList<QTimeEdit*> TimePickers() const;
    QList<QDateEdit*> DatePickers() const;
    TModalResult ExecuteGuarded(int AIndex, int ATrgIndex, TSvAction ASvAction,
        const QString& APath, const QString& ATask, const QString& AOptions, int& ATaskNr,
        int& ATrgNr, bool Retry);
    TWinTaskFolder* Folder();
    // Whether something fires the tasks; says why not when nothing does.
    bool SchedulerRuns();

    QString FKeptArguments;  // the option text of a starter or mail task
    bool FSyncing = false;
};

// The cause of a failed registration, said once: the text of its code, and the folder's
// message after it unless that says the same (or says it already).
QString RegistrationErrorText(const QString& CodeText, const QString& Message);
// Why the scheduled tasks cannot be opened, for a result of OpenTaskScheduler: no scheduler
// that can fire tasks, or the store's error.
QString TaskSchedulerErrorText(int Code);
// Whether UserName (as the user page shows it, "host\user" or the login name) is the account
// that runs the program: tasks run as the user who registers them.
bool IsOwnAccount(const QString& UserName);
