#pragma once

// "Select Scheduled Task": the scheduled tasks of the root folder that start the calling
// program, with the details of the selected one; the user enables or disables, runs or
// stops, deletes, or picks a task (and one of its triggers) for the wizard to edit.
//
// The rows, their order, the state of the switch and the run button, the balloon text and the
// results are plain functions below; the dialog wires them. Every handler that calls the
// scheduler catches its errors and shows them, and finds its task again by uuid, since any
// change may rebuild the folder's task objects. The status poll (once a second) reads each
// task's file state and run lock only: it starts no process. The controls are private; tests reach them by
// their object names.

#include "common/MessageService.h"
#include "schedule/WinTask.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// One listed task.
struct TTaskRow {
    int TaskIndex = -1;  // in the folder's task list
    QString Uuid;
    QString Name;
    TWinTaskStatus Status = tsUnknown;
    QString StatusText;
    int LastResult = 0;
    QDateTime LastRun;  // invalid: never run
    QString LastRunText;
    QDateTime NextRun;  // invalid: none
    QString NextRunText;
};

// The rows of Folder's tasks whose exec action starts the program Filter, in folder order;
// Statuses gets the status of every task of the folder, listed or not.
QList<TTaskRow> SchedTaskRows(
    TWinTaskFolder& Folder, const QString& Filter, QList<TWinTaskStatus>& Statuses);
// Whether a task's status differs from Statuses (or the number of tasks does).
bool TaskStatusesChanged(const TWinTaskFolder& Folder, const QList<TWinTaskStatus>& Statuses);

// The sort state: bits 0-3 the column, bit 4 descending.
constexpr int SortDescending = 16;
enum TTaskColumn { tcName, tcStatus, tcLastRun, tcNextRun };
// A click on Column: the sorted column turns round; another one sorts ascending by name and
// descending by the others.
int NextSortTag(int Tag, int Column);
// Negative, 0 or positive, by the sort state: names and status texts ignoring case as the
// locale orders them, times by their value (none before any).
int CompareTaskRows(const TTaskRow& A, const TTaskRow& B, int Tag);
void SortTaskRows(QList<TTaskRow>& Rows, int Tag);

// What the enable switch and the run button offer for a status.
struct TTaskControls {
    bool SwitchEnabled = false;
    bool SwitchOn = false;
    bool RunEnabled = false;
    bool RunStops = false;  // the button stops a running task
};
TTaskControls TaskControlsFor(TWinTaskStatus Status);

// The balloon text of a task's last result: empty for 0.
QString TaskResultHint(int Code);
// The mark of a task's last result in the list: none before its first run, good for the exit
// status 0, bad for anything else (an exit status, a start that failed or was refused, a stop).
enum class TResultMark { None, Good, Bad };
TResultMark TaskResultMark(int Code);

// The dialog's result: mrYes when no task is selected or one was deleted, else Closed.
TModalResult SelectorResult(TModalResult Closed, int SelectedTaskIndex, bool Changed);
// The trigger handed to the wizard: -1 for a task without triggers, else the selected line or 0.
int SelectorTriggerIndex(int TriggerCount, int SelectedLine);

// The enable switch: a sliding thumb, green when on and red when off.
class TToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit TToggleSwitch(QWidget* Parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
};

class TSelectSchedTaskDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSelectSchedTaskDialog(QWidget* Parent = nullptr);
    ~TSelectSchedTaskDialog() override;

    // mrNo without showing the dialog when the program has no task; else ATaskIndex is the
    // selected task's index in the root folder (-1: none) and, on OK, ATrgIndex its trigger.
    TModalResult Execute(const QString& ATitle, TWinTaskScheduler* ATaskSchedule,
        const QString& AFilter, int& ATaskIndex, int& ATrgIndex);

    int SelectedTaskIndex = -1;
    bool Changed = false;
    QList<TWinTaskStatus> LastStatus;

    // The rows as listed, in list order.
    const QList<TTaskRow>& Rows() const { return FRows; }
    int SortTag() const { return FSortTag; }

    // The handlers, public for tests.
    void tmUpdateTimer();
    void tsStatusClick();
    void btbRunClick();
    void btnDeleteClick();
    void lvTasksColumnClick(int Column);

public Q_SLOTS:
    void done(int Result) override;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    // A detail field shortens its text again whenever its own width changes.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TWinTaskFolder* Folder() const;
    TWinRegisteredTask* SelectedTask() const;
    int FillList(bool Refresh);
    void ShowList();
    void ShowDetails();
    void UpdateControls();
    void SetDetail(QLineEdit* Edit, const QString& Text);

    QTreeWidget* lvTasks = nullptr;
    QGroupBox* gbDetails = nullptr;
    QLineEdit* edUserAccount = nullptr;
    QLineEdit* edComment = nullptr;
    QLineEdit* edCreator = nullptr;
    QLineEdit* edStatus = nullptr;
    QLineEdit* edApplication = nullptr;
    QLineEdit* edParameters = nullptr;
    QLineEdit* edWorkDir = nullptr;
    QListWidget* lbTriggers = nullptr;
    TToggleSwitch* tsStatus = nullptr;
    QToolButton* btbRun = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btbEdit = nullptr;
    QPushButton* btbCancel = nullptr;
    QTimer* tmUpdate = nullptr;
    TWinTaskScheduler* FWinTask = nullptr;
    QString FFilter;
    QString FSelectedUuid;
    QList<TTaskRow> FRows;
    int FSortTag = 0;
    bool FBusy = false;  // a handler waits for the user: the poll stays out
};

TModalResult ShowSelectSchedTaskDialog(const QString& ATitle, TWinTaskScheduler* ATaskSchedule,
    const QString& AFilter, int& ATaskIndex, int& ATrgIndex, QWidget* Parent = nullptr);
