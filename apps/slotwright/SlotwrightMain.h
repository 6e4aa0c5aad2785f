#pragma once

// Slotwright's planner window: the list of alternating backup schedules, the editor of one,
// and the scheduled tasks and desktop shortcuts that run a schedule. Its rules and the step
// it runs are in SlotwrightRules.h and SlotwrightRun.h.

#include "apps/slotwright/SlotwrightRun.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The boxes of a step as the suite's message boxes: a notice that closes by itself after its
// delay, and an error. Its question stays the message service's.
TStepHooks StepBoxHooks();

class QCheckBox;
class QComboBox;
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
    bool RunCommandLineStep(int& ExitCode);
    // The options the window's steps, tasks and shortcuts give the main program.
    QStringList StepOptions() const;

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
    QString IniName;
    TSchedules Schedules;
    int Wait = 5;
    int LastWd = 1;
    QStringList ActiveTasks;
    std::unique_ptr<TWinTaskScheduler> TaskScheduler;
    int TaskSchedStatus = 0;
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

    // ---- Controls (tests find them by their object names)
    QTreeWidget* lvSchedules = nullptr;
    QGroupBox* gbSchedule = nullptr;
    QLineEdit* leName = nullptr;
    QLineEdit* leTask = nullptr;
    QPushButton* btnSelTask = nullptr;
    QPushButton* bbEdit = nullptr;
    QSpinBox* edCycles = nullptr;
    QSpinBox* edSteps = nullptr;
    QComboBox* cbWeekDay = nullptr;
    QGroupBox* rgMode = nullptr;
    QRadioButton* rbDifferential = nullptr;
    QRadioButton* rbIncremental = nullptr;
    QCheckBox* cbSilent = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnReplace = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnReset = nullptr;
    QPushButton* btnCreateTask = nullptr;
    QPushButton* btnShowTasks = nullptr;
    QPushButton* btnShortcut = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btInfo = nullptr;
    QPushButton* bbHelp = nullptr;
    QPushButton* btnQuit = nullptr;
    TTaskScheduleDialog* TaskDialog = nullptr;
};
