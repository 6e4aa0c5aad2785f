#pragma once

// Alternating backup schedules: one backup job rotated through numbered destination folders,
// a full backup at the start of each cycle and differential or incremental ones on its other
// steps. Here are the schedule record, its sections in the settings file, the checks a
// schedule must pass, and one step of a rotation as a plain function of the schedule, its
// state and a clock, so that whole rotations can be played through in tests.
//
// Day numbers count whole days since 1899-12-30 of the local date, as the settings files of
// earlier versions hold them.

#include "common/LangUtils.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TMemIniFile;

struct TSchedTask {
    QString SName;         // unique in the list, compared ignoring case
    QString Task;          // full file name of the backup job
    int Cycles = 2;        // cycles before the rotation starts again
    int Steps = 7;         // steps per cycle; exactly 7 is the weekly mode
    int FirstDay = 1;      // weekly: ISO weekday a cycle starts on (1 Monday .. 7 Sunday)
    int NextCyc = 0;       // the next step, 1 .. Cycles x Steps; 0 = never run
    int LastFull = 0;      // weekly: NextCyc of the last full backup; 0 = none
    int LastDay = 0;       // day number of the last run; 0 = never
    bool Diff = true;      // differential steps, else incremental
    bool Silent = false;   // report to the system log instead of message boxes
    bool Active = false;   // a scheduled task exists for it (not stored)
};
using TSchedules = QList<TSchedTask>;

constexpr int WeeklySteps = 7;
constexpr int MaxSchedules = 99;
constexpr int MaxWeeklyTotalSteps = 693;
constexpr int MaxTotalSteps = 999;

// Cycles x Steps, without overflow for any values read.
qint64 TotalSteps(const TSchedTask& Schedule);
bool IsWeekly(const TSchedTask& Schedule);

// ---- The settings file

// "Sched" + Index with at least two digits.
QString ScheduleSection(int Index);

// Reads schedule Index. Settings out of range (Steps below 1 or above the maximum, Cycles
// below 1, a weekly FirstDay outside 1..7, more steps in all than allowed) are corrected and
// the state started again; a state out of range (NextCycle, LastFull beyond the rotation, a
// negative LastDay) is reset. Each correction is described in Problems.
TSchedTask ReadSchedule(const TMemIniFile& Ini, int Index, QStringList* Problems = nullptr);
// Reads the Count schedules of [Config]; a Count above MaxSchedules reads the first ones
// and says so in Problems.
TSchedules ReadSchedules(const TMemIniFile& Ini, QStringList* Problems = nullptr);
// Writes the ten keys of the schedule into section ScheduleSection(Index).
void WriteSchedule(TMemIniFile& Ini, int Index, const TSchedTask& Schedule);
// Writes [Config] Count and one section per schedule. More than MaxSchedules are refused
// with EIniFileError before anything is written, never stored in part.
void WriteSchedules(TMemIniFile& Ini, const TSchedules& Schedules);

// Appends Schedule unless the list already holds MaxSchedules; false then.
bool AddSchedule(TSchedules& Schedules, const TSchedTask& Schedule);

// The index of the schedule named Name (ignoring case), or -1.
int FindScheduleItem(const TSchedules& Schedules, const QString& Name);

// Checks Candidate before it replaces entry EditIndex (-1: a new one): 0 valid, 1 name
// missing or not unique, 2 job file missing, 3 weekly schedule out of range (first day,
// too many steps), 4 other schedule out of range (too few or too many steps or cycles).
// Message receives the text for the user.
int ValidateSchedule(const TSchedules& Schedules, int EditIndex, const TSchedTask& Candidate,
                     QString* Message = nullptr);

// ---- One step

enum class TBackupMode { Full, Differential, Incremental };

// "full", "differential", "incremental": the value of the main program's option mode.
QString ModeWord(TBackupMode Mode);
// "Full", "Differential", "Incremental", translated.
QString ModeText(TBackupMode Mode);
// The fixed two-letter mark of ISO weekday Day (Mo .. Su).
QString DayMark(int Day);
// The day number of Date (days since 1899-12-30).
int DayNumber(const QDate& Date);
// The locale's long name of ISO weekday Day.
QString LongDayName(int Day);

// The slot folder of a step that is not weekly: "Bu" + Step with two digits (three when
// the rotation has more than 99 steps) + F, D or I.
QString StepSlotName(const TSchedTask& Schedule, int Step, TBackupMode Mode);
// The slot folder of a weekly step: "Bu" + the day mark of Day + Cycle + F, D or I.
QString WeeklySlotName(int Day, int Cycle, TBackupMode Mode);

struct TStepRun {
    TBackupMode Mode = TBackupMode::Full;
    QString Slot;
};

enum class TStepOutcome {
    AlreadyDone,    // run today already
    WaitFirstDay,   // weekly, never run, today is not its first weekday
    Due,            // a backup runs
    Invalid,        // steps or cycles below 1: nothing can run
};

// What one step does, decided from the schedule's state and today's date alone.
struct TStepPlan {
    TStepOutcome Outcome = TStepOutcome::Due;
    bool CatchUp = false;    // a full backup of the cycle is missing: it runs first, waited for
    TStepRun CatchUpRun;
    int CatchUpStep = 0;     // step number reported for it
    TStepRun Run;
    int ReportStep = 0;      // step number reported for the regular run (after the advance)
    // The state to store once the regular run has started.
    int NextCyc = 0;
    int LastFull = 0;
    int LastDay = 0;
};

// Plans the step of Schedule on Today; Repeat (asked for after "already done") runs the
// previous step number again.
TStepPlan PlanScheduleStep(const TSchedTask& Schedule, const QDate& Today, bool Repeat);

// The main program's arguments for Run of Schedule, Options appended as they are.
QStringList StepArguments(const TSchedTask& Schedule, const TStepRun& Run,
                          const QStringList& Options);

// ---- Running a step

// System-log entries of the schedule planner.
enum class TEventType { Information, Error };
constexpr quint32 EvStepStarted = 0x40000017;
constexpr quint32 EvAlreadyDone = 0x40000018;
constexpr quint32 EvWaitFirstDay = 0x40000019;
constexpr quint32 EvStartError = 0xC0000015;   // also the exit code of a waited run
constexpr quint32 EvNoSorvex = 0xC0000016;
constexpr quint32 EvNoSchedule = 0xC000001A;

// Starts Program with Arguments in its own session, standard streams on /dev/null and no
// other descriptor passed on. Without Wait: 0 once started. With Wait: WaitForProcess's
// result (common/WinExecute.h) while the event loop keeps running: 0 for exit code 0, else
// ExitCodeFlag | the exit code (a signal counts as 128 + its number). A program that cannot
// be started gives its errno.
int StartSorvexProcess(const QString& Program, const QStringList& Arguments, bool Wait);

// Writes one entry to the system log ("Sorvane" + the event number + the strings).
// Returns 0, or the errno when the log cannot be reached.
int WriteEventLog(const QString& Source, TEventType Type, int Category, quint32 EventId,
                  const QStringList& Strings);
// Whether the system log can be written (its socket exists).
bool EventSourceExists(const QString& Source);

class TUnicodeIniFile;
// Reads the settings file IniName, lets Change edit it and writes it whole, all under the lock
// beside it (the file itself is replaced by rename on each save) that steps and windows take,
// waiting up to ten seconds for another writer. Returns an empty text or the error message.
QString ChangeSettingsFile(const QString& IniName, const std::function<void(TUnicodeIniFile&)>& Change);

// Stores NextCycle, LastFull and LastDay of Schedule into its section in IniName: the
// section whose Name matches (ignoring case), else section Index when it has no other
// name. The file is read and written under a lock beside it, so that a window saving the
// list at the same time cannot interleave. Returns an empty text or the error message.
QString StoreScheduleState(const QString& IniName, int Index, const TSchedTask& Schedule);

// What a step needs from the program around it. Defaults are the real ones.
struct TStepEnvironment {
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    QString SvPath;              // the main program
    QString IniName;             // the settings file
    QString SettingsProblem;     // the settings file is damaged (KeepDamagedSettings): no step
    bool IsBatch = false;        // nobody present: report to the system log
    bool IntAct = false;         // started by hand: a second run of the day may be repeated
    bool EventSource = true;     // the system log can be written
    int Wait = 5;                // seconds an information box stays
    std::function<int(const QString&, const QStringList&, bool)> Start = StartSorvexProcess;
    std::function<int(TEventType, quint32, const QStringList&)> WriteEvent =
        [](TEventType Type, quint32 Id, const QStringList& Strings) {
            return WriteEventLog(QStringLiteral("Sorvane"), Type, 2, Id, Strings);
        };
    std::function<QString(int, const TSchedTask&)> Store;  // default: StoreScheduleState
};

enum class TStepResult { Started, AlreadyDone, Waiting, Declined, StartFailed, StoreFailed, Invalid };

// Runs one step of schedule Index: plans it for today's local date, starts the main program
// (a catch-up run first and waited for), reports by message box or system log, and stores the
// new state only when the regular run started. Schedule is updated in memory as well.
TStepResult RunScheduleStep(TSchedTask& Schedule, int Index, const QStringList& Options,
                            const TStepEnvironment& Env);

// ---- The command line and the unattended run

struct TSlotwrightCommand {
    QString SchedName;           // the last argument that is no option
    QString IniName;             // the settings file: -ini:FILE, else empty (the default)
    bool UseAltIni = false;
    int Wait = 5;                // -delay:N
    bool IntAct = false;         // -interactive
    bool UseDarkMode = false;    // -dark
    QStringList OtherOptions;    // every other option, each argument as given
};

// Reads the command line (Args without the program). A settings file without a dot gets
// ".ini"; a relative one lies in AppPath.
TSlotwrightCommand ParseSlotwrightCommand(const QStringList& Args, const QString& AppPath);
// The words ParseSlotwrightCommand takes, in its order, with what the help says of them; every
// other option goes on to Sorvex.
extern const TOptionTable SlotwrightOptions;

// The options for the main program when none were given: -hide -logmode:1, and -ini with
// the settings file when one was chosen.
QStringList DefOptions(const TSlotwrightCommand& Command, const QString& IniName);

// Exit codes of a step run from the command line.
enum TStepExitCode {
    ecStepDone = 0,         // started, or nothing due today
    ecNoMainProgram = 1,    // the main program is missing
    ecNoSchedule = 2,       // settings file or schedule missing
    ecStartFailed = 3,      // the main program could not be started
    ecStoreFailed = 4,      // started, but its state could not be stored
};

// Runs the step named on the command line, when there is one, on Schedules as read from the
// settings file, in Env (the main program, the settings file, the session and how it
// reports). Returns true when the program ends without a window, ExitCode telling how: after
// a named step (run or not), and in an unattended run without a schedule named only when
// there is no display either.
bool CheckSchedule(const TSlotwrightCommand& Command, TSchedules& Schedules, const TStepEnvironment& Env,
                   int& ExitCode);

// What a start knows before any widget exists: the program's information, its folders, the
// command line (Args without the program), the settings file with its schedules and the
// environment of a step. An unattended step runs on this alone.
struct TSlotwrightStart {
    QString ProgVersName;
    QString ProgVersDate;
    QString AppPath;
    QString UserPath;
    QString JobDir;
    TSlotwrightCommand Command;
    TSchedules Schedules;
    TStepEnvironment Env;  // its IniName is the settings file in use
};
TSlotwrightStart ReadSlotwrightStart(const QStringList& Args);

// ---- The planner window's rules

// The columns of a list entry after its name: the job's file name, "A" for a schedule with a
// scheduled task (else a blank), Cycles, Steps, the short day name of FirstDay (empty for 0),
// "Diff" or "Incr".
QStringList ScheduleColumns(const TSchedTask& Schedule);
// The schedule names in registered task names: what follows "Schedule-" in each that holds it.
QStringList ActiveScheduleNames(const QStringList& TaskNames);
// Active := the schedule's name is in ActiveTasks (ignoring case).
void SetActiveFlags(TSchedules& Schedules, const QStringList& ActiveTasks);
// Why Name cannot name a scheduled task (a control character or one of * ? < > : " / \ |),
// for the user; empty when it can.
QString ScheduleTaskNameProblem(const QString& Name);
// The proposed shortcut name: "SvSched-" + the file-name part of Name without its extension.
QString ShortcutProposal(const QString& Name);
// The arguments of a schedule's shortcut: Name in double quotes, Options, -interactive.
QString ShortcutArguments(const QString& Name, const QString& Options);
// Arguments as one option text (each in double quotes when it holds a blank or a quote),
// every one after a blank, as the wizard and the shortcut dialog take options.
QString OptionLineText(const QStringList& Arguments);
// The command line that opens Job in the main program SvPath for editing.
QString EditJobCommandLine(const QString& SvPath, const QString& Job);

// [Config] of the settings file besides the schedules.
struct TPlannerConfig {
    int Top = 0;
    int Left = 0;
    QString JobDir;
};

// Takes NextCyc, LastFull and LastDay of each schedule that is not named in Changed from the
// schedule of Stored with the same name (ignoring case) and the same rotation, so that a
// step run meanwhile keeps its state.
void MergeStoredState(TSchedules& Schedules, const QStringList& Changed, const TSchedules& Stored);

// Rewrites the settings file from the window: [Unicode], [Config] and every schedule, the
// state of the schedules not in Changed read again from the file first, all under the lock
// that steps take too. Schedules receives the merged state. Returns the error message or an
// empty text.
QString SaveSchedules(const QString& IniName, TSchedules& Schedules, const QStringList& Changed,
                      const TPlannerConfig& Config);

// ---- The planner window

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;
class TTaskScheduleDialog;
class TWinTaskScheduler;

class THauptForm : public QMainWindow {
    Q_OBJECT
public:
    // Args: the command line without the program (ProgramArgs in the program).
    explicit THauptForm(const QStringList& Args, QWidget* parent = nullptr);
    ~THauptForm() override;

    // Runs the step named on the command line; true when the program ends without the
    // window, ExitCode telling how.
    bool CheckSchedule(int& ExitCode);

    // ---- Handlers
    void lvSchedulesClick();
    void btnAddClick();
    void btnReplaceClick();
    void btnRemoveClick();
    void btnResetClick();
    void btnSelTaskClick();
    void bbEditClick();
    void btnStartClick();
    void btnCreateTaskClick();
    void btnShowTasksClick();
    void btnShortcutClick();
    void btInfoClick();
    void bbHelpClick();
    void edStepsChange();
    void cbWeekDayCloseUp();

    // Fills the list and selects entry Index (the last one when it is too large).
    void ShowList(int Index);
    // Shows schedule Index in the editor.
    void ShowSchedule(int Index);
    // The editor's values as a schedule with its state at 0.
    TSchedTask EditorSchedule() const;
    // The selected list entry, -1 for none.
    int SelectedIndex() const;
    // Reads the registered tasks again and marks the schedules that have one.
    void UpdateActiveTasks();
    // Writes the settings file: on every change of the list, before a task is made, on close.
    bool WriteSettings();

    // ---- State (named as the rest of the program refers to it)
    QString ProgVersName;
    QString ProgVersDate;
    QString UserPath;
    QString AppPath;
    QString SvPath;
    QString JobDir;
    QString SchedName;
    QString IniName;
    QStringList DefOptions;
    QStringList OtherOptions;
    TSchedules Schedules;
    int Wait = 5;
    int LastWd = 1;
    QStringList ActiveTasks;
    std::unique_ptr<TWinTaskScheduler> TaskScheduler;
    int TaskSchedStatus = 0;
    bool UseAltIni = false;
    bool UseDarkMode = false;
    bool IntAct = false;
    bool IsBatch = false;
    bool EventSource = false;
    QString SettingsProblem;  // said when the window shows
    // Names of schedules added or replaced here: their state is the window's.
    QStringList Changed;
    TSlotwrightCommand Command;

    // Opens the task scheduler at the first show; tests put their own here.
    std::function<int(std::unique_ptr<TWinTaskScheduler>&)> OpenScheduler;
    // Chooses a job file in the open-file dialog starting in the given folder; empty for
    // none. Tests put their own answer here.
    std::function<QString(const QString&)> ChooseJobFile;

    // ---- Controls
    QTreeWidget* lvSchedules;
    QGroupBox* gbSchedule;
    QLineEdit* leName;
    QLineEdit* leTask;
    QPushButton* btnSelTask;
    QPushButton* bbEdit;
    QSpinBox* edCycles;
    QSpinBox* edSteps;
    QComboBox* cbWeekDay;
    QGroupBox* rgMode;
    QRadioButton* rbDifferential;
    QRadioButton* rbIncremental;
    QCheckBox* cbSilent;
    QPushButton* btnAdd;
    QPushButton* btnReplace;
    QPushButton* btnRemove;
    QPushButton* btnReset;
    QPushButton* btnCreateTask;
    QPushButton* btnShowTasks;
    QPushButton* btnShortcut;
    QPushButton* btnStart;
    QPushButton* btInfo;
    QPushButton* bbHelp;
    QPushButton* btnQuit;
    TTaskScheduleDialog* TaskDialog;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void BuildForm();
    void FormCreate(const QStringList& Args);
    void FormShow();
    void ReadSettings();
    // The reaction to a failed validation: the message, then the field to correct.
    void ValidationFailed(int Result, const QString& Message);
    TStepEnvironment StepEnvironment() const;

    bool FShown = false;
};
