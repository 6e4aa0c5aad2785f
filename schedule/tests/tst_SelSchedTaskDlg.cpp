/*
 * Tests the scheduled task selector in two layers. The free functions for sort tags, row order,
 * control states, results and hints are run through data tables without a window; the dialog
 * itself then runs on stores filled through NewScheduler and AddTask. A dialog test registers a
 * lambda with whenModalOpens before it calls ShowSelectSchedTaskDialog; the lambda checks and
 * clicks while the dialog is open, and the return value and the two index outputs are looked at
 * after it has closed. FHost is shared by the tests and records outside calls, and init resets it.
 */
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/SvUtils.h"
#include "schedule/SelSchedTaskDlg.h"
#include "schedule/TaskStore.h"
#include "schedule/TaskUnits.h"
#include "schedule/tests/FakeTaskHost.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

using sorvane::test::Control;
using sorvane::test::RecordingMessageService;
using sorvane::test::whenModalOpens;

namespace {

// N is the minute, as M is the month. A QDateTime built this way is in local time, the zone in
// which listsAndPicks expects its "At 10:00".
TDateTime Local(int Y, int M, int D, int H, int N)
{
    return QDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(H, N)));
}

TTaskRow Row(
    const QString& Name, const QString& Status, const QDateTime& LastRun, const QDateTime& NextRun)
{
    TTaskRow R;
    R.Name = Name;
    R.StatusText = Status;
    R.LastRun = LastRun;
    R.NextRun = NextRun;
    return R;
}

QStringList Names(const QList<TTaskRow>& Rows)
{
    QStringList L;
    for (const TTaskRow& R : Rows)
        L.append(R.Name);
    return L;
}

}  // namespace

class TestSelSchedTaskDlg : public QObject {
    Q_OBJECT

    TFakeTaskHost* FHost = nullptr;

    // A scheduler over a store of its own (Name empty: the user's store, which the runner reads).
    std::unique_ptr<TWinTaskScheduler> NewScheduler(const QString& Name)
    {
        // With a Name, tasks, state and config live in a folder of that name below the test root,
        // so a test sees just the tasks it registered itself. Names must therefore differ between
        // tests, and between rows of a table. An empty Name passes empty roots, which runAndStop
        // needs because its runner is another process and has to find the same store.
        std::shared_ptr<TTaskStore> Store;
        if (Name.isEmpty()) {
            Store =
                std::make_shared<TTaskStore>(QString(), QString(), std::make_shared<TTaskUnits>());
        } else {
            const QString Root = sorvane::test::testRoots().root() + u'/' + Name;
            Store = std::make_shared<TTaskStore>(Root + QStringLiteral("/tasks"),
                Root + QStringLiteral("/state"),
                std::make_shared<TTaskUnits>(Root + QStringLiteral("/config")));
        }
        auto Scheduler = std::make_unique<TWinTaskScheduler>(Store);
        Scheduler->Init();
        return Scheduler;
    }

    static QString AddTask(TWinTaskScheduler& S, const QString& Name, const QString& Program,
        TWinTaskTriggerType Trigger, const QString& Arguments = QString())
    {
        // NewTask hands out a raw pointer that is owned here, and RegisterTask is merely lent it.
        // The result is the uuid, since that is what the store's calls take; a failed registration
        // gives a negative index and so an empty string, which callers can test with isEmpty.
        std::unique_ptr<TWinTask> Task(S.NewTask());
        TWinTaskAction* Action = Task->NewAction(taExec);
        Action->SetPath(Program);
        Action->SetArguments(Arguments);
        TWinTaskTrigger* T = Task->NewTrigger(Trigger);
        // The daily trigger alone gets a start and an interval. The start in 2020 lies in the
        // past, so the next run has to be worked out from the interval.
        if (Trigger == ttDaily) {
            T->SetStartTime(Local(2020, 1, 1, 10, 0));
            T->SetDaysInterval(1);
        }
        const int Index = S.TaskFolder()->RegisterTask(Name, Task.get(), QString(), QString());
        return Index < 0 ? QString() : S.TaskFolder()->GetTask(Index)->Uuid();
    }

    static int IndexOf(TWinTaskScheduler& S, const QString& Name)
    {
        // Looked up after the dialog has closed, because the dialog reports positions in the
        // folder, not rows of its sorted list, and a delete can shift them.
        return S.TaskFolder()->IndexOfTask(Name);
    }

private Q_SLOTS:
    void initTestCase() { FHost = new TFakeTaskHost; }
    void cleanupTestCase() { delete FHost; }
    void init()
    {
        // Qt Test calls init before each test function and each table row, so flags and calls left
        // by one test do not reach the next. A test that needs systemd sets both flags before it
        // builds its scheduler.
        FHost->HasSystemctl = false;
        FHost->SystemdAnswers = false;
        FHost->Calls.clear();
    }

    // ---- rules ----

    void sortTag_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("next");
        // A tag is the column number with SortDescending or-ed in. A click on the current column
        // flips that flag; a click on another column starts descending, except for the name, which
        // starts ascending.
        QTest::newRow("name again turns round")
            << int(tcName) << int(tcName) << (tcName | SortDescending);
        QTest::newRow("name descending turns back")
            << (tcName | SortDescending) << int(tcName) << int(tcName);
        QTest::newRow("last run first click descending")
            << int(tcName) << int(tcLastRun) << (tcLastRun | SortDescending);
        QTest::newRow("last run second click ascending")
            << (tcLastRun | SortDescending) << int(tcLastRun) << int(tcLastRun);
        QTest::newRow("status from next run")
            << int(tcNextRun) << int(tcStatus) << (tcStatus | SortDescending);
        QTest::newRow("back to name ascending")
            << (tcStatus | SortDescending) << int(tcName) << int(tcName);
    }
    void sortTag()
    {
        QFETCH(int, tag);
        QFETCH(int, column);
        QFETCH(int, next);
        QCOMPARE(NextSortTag(tag, column), next);
    }

    void sortRows_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("names ignore case")
            << int(tcName) << QStringList({"alpha", "Beta", "gamma"});
        QTest::newRow("names descending")
            << (tcName | SortDescending) << QStringList({"gamma", "Beta", "alpha"});
        // Compared without case: disabled, Ready, running. With case, the capital R would come
        // first and put alpha at the head.
        QTest::newRow("status texts") << int(tcStatus) << QStringList({"gamma", "alpha", "Beta"});
        // times by value, not by their texts; never run counts before any time
        QTest::newRow("last run") << int(tcLastRun) << QStringList({"gamma", "Beta", "alpha"});
        QTest::newRow("last run descending")
            << (tcLastRun | SortDescending) << QStringList({"alpha", "Beta", "gamma"});
        // Beta has no next run, gamma is due on 9 January and alpha nine days later, on the 18th.
        QTest::newRow("next run") << int(tcNextRun) << QStringList({"Beta", "gamma", "alpha"});
    }
    void sortRows()
    {
        QFETCH(int, tag);
        QFETCH(QStringList, order);
        // These two dates expose a sort by text: written day first, 09.01.2025 comes before
        // 10.12.2024, though it is the later time.
        const QDateTime Jan(QDate(2025, 1, 9), QTime(10, 0));
        const QDateTime Dec(QDate(2024, 12, 10), QTime(10, 0));
        QList<TTaskRow> Rows = {Row("Beta", "running", Dec, QDateTime()),
            Row("alpha", "Ready", Jan, Jan.addDays(9)), Row("gamma", "disabled", QDateTime(), Jan)};
        SortTaskRows(Rows, tag);
        QCOMPARE(Names(Rows), order);
    }

    void controls_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("switchEnabled");
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<bool>("runEnabled");
        QTest::addColumn<bool>("runStops");
        QTest::newRow("ready") << int(tsReady) << true << true << true << false;
        QTest::newRow("disabled") << int(tsDisabled) << true << false << false << false;
        // A running task locks the switch and turns the run button into a stop button; a queued
        // one also locks the switch, but its button does not stop.
        QTest::newRow("running") << int(tsRunning) << false << true << true << true;
        QTest::newRow("queued") << int(tsQueued) << false << true << true << false;
        // A task that has gone can be neither switched nor run, though the switch keeps its on
        // position.
        QTest::newRow("unknown (deleted elsewhere)")
            << int(tsUnknown) << false << true << false << false;
    }
    void controls()
    {
        QFETCH(int, status);
        QFETCH(bool, switchEnabled);
        QFETCH(bool, switchOn);
        QFETCH(bool, runEnabled);
        QFETCH(bool, runStops);
        const TTaskControls C = TaskControlsFor(TWinTaskStatus(status));
        QCOMPARE(C.SwitchEnabled, switchEnabled);
        QCOMPARE(C.SwitchOn, switchOn);
        QCOMPARE(C.RunEnabled, runEnabled);
        QCOMPARE(C.RunStops, runStops);
    }

    void result_data()
    {
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("result");
        // In these rows mrOk survives with a selected line and an unchanged list. After a change,
        // or with nothing selected, it comes back as mrYes, which is what
        // deleteOneOfSeveralThenEdit expects of the whole dialog.
        QTest::newRow("edit") << int(mrOk) << 2 << false << int(mrOk);
        QTest::newRow("close") << int(mrCancel) << 0 << false << int(mrCancel);
        QTest::newRow("edit after a delete") << int(mrOk) << 0 << true << int(mrYes);
        QTest::newRow("nothing selected") << int(mrOk) << -1 << false << int(mrYes);
    }
    void result()
    {
        QFETCH(int, closed);
        QFETCH(int, selected);
        QFETCH(bool, changed);
        QFETCH(int, result);
        QCOMPARE(SelectorResult(closed, selected, changed), result);
    }

    void triggerIndex_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("index");
        // -1 means there is no trigger at all. If there are some but no line is selected, the
        // first one, 0, is taken; listsAndPicks gets its Trigger of 0 this way.
        QTest::newRow("no triggers") << 0 << -1 << -1;
        QTest::newRow("none selected") << 2 << -1 << 0;
        QTest::newRow("second") << 2 << 1 << 1;
    }
    void triggerIndex()
    {
        QFETCH(int, count);
        QFETCH(int, line);
        QFETCH(int, index);
        QCOMPARE(SelectorTriggerIndex(count, line), index);
    }

    void resultHint_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("hint");
        QTest::newRow("success") << 0 << QString();
        // One integer carries three kinds of code: exit codes of the program, the scheduler's own
        // status values, and errno values packed by HResultFromErrno. Each kind has its own source
        // of text.
        QTest::newRow("exit code of the backup") << 4 << TaskResultText(4);
        QTest::newRow("stopped") << SCHED_S_TASK_TERMINATED << "The task was stopped.";
        QTest::newRow("system error") << HResultFromErrno(ENOENT) << SystemErrorText(ENOENT);
        // The first line ends after 47 characters; with the next word it would have 54, past the
        // limit of 50.
        QTest::newRow("wrapped at 50")
            << 5 << "The backup was aborted by the user or due to an\nerror!";
    }
    void resultHint()
    {
        QFETCH(int, code);
        QFETCH(QString, hint);
        QCOMPARE(TaskResultHint(code), hint);
    }

    // ---- the dialog ----

    // The detail fields show their whole text where they are wide enough for it, though the
    // layout gives them their width only when the dialog shows.
    void detailsUseTheirWidth()
    {
        auto S = NewScheduler(QStringLiteral("wide"));
        std::unique_ptr<TWinTask> Task(S->NewTask());
        Task->NewAction(taExec)->SetPath(QStringLiteral("/usr/bin/slotwright"));
        Task->SetDescription(QStringLiteral("This task was created by Sorvane"));
        Task->NewTrigger(ttDaily)->SetDaysInterval(1);
        QVERIFY(
            S->TaskFolder()->RegisterTask(QStringLiteral("Wide"), Task.get(), QString(), QString())
            >= 0);
        // If the dialog did not open, none of the checks in the lambda would run and the test
        // would pass unnoticed; Seen closes that gap.
        bool Seen = false;
        whenModalOpens<TSelectSchedTaskDialog>([&Seen](TSelectSchedTaskDialog* D) {
            Seen = true;
            const QString Full = QStringLiteral("This task was created by Sorvane");
            // The room is checked before the text, so a failure tells a field that is too narrow
            // from one that shortens without need. The message carries the measured width.
            QVERIFY2(Control<QLineEdit>(*D, "edComment").width() - 12
                    > Control<QLineEdit>(*D, "edComment").fontMetrics().horizontalAdvance(Full),
                qPrintable(QString::number(Control<QLineEdit>(*D, "edComment").width())));
            QCOMPARE(Control<QLineEdit>(*D, "edComment").text(), Full);
            QCOMPARE(Control<QLineEdit>(*D, "edApplication").text(),
                QStringLiteral("/usr/bin/slotwright"));
            // narrower than the text: shortened, the whole text in the hint
            D->resize(200, D->height());
            // The new width reaches the field through the event loop, so the test waits for the
            // change instead of looking once.
            QTRY_VERIFY(Control<QLineEdit>(*D, "edComment").text() != Full);
            QCOMPARE(Control<QLineEdit>(*D, "edComment").toolTip(), Full);
            Control<QPushButton>(*D, "btbCancel").click();
        });
        int TaskIndex = -1, Trigger = -1;
        ShowSelectSchedTaskDialog(QStringLiteral("Slotwright"), S.get(),
            QStringLiteral("slotwright"), TaskIndex, Trigger);
        QVERIFY(Seen);
    }

    // A last result is the program's exit status: only 0 gets the good mark.
    void resultMarks_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("mark");
        QTest::addColumn<QString>("hint");
        QTest::newRow("success") << 0 << int(TResultMark::Good) << QString();
        QTest::newRow("destination not found") << 2 << int(TResultMark::Bad) << TaskResultText(2);
        QTest::newRow("errors during backup") << 4 << int(TResultMark::Bad) << TaskResultText(4);
        // ENOENT is 2 on Linux, the same number as the exit status two rows up; HResultFromErrno
        // is what keeps the two apart.
        QTest::newRow("program could not start")
            << HResultFromErrno(ENOENT) << int(TResultMark::Bad) << SystemErrorText(ENOENT);
        QTest::newRow("stopped") << SCHED_S_TASK_TERMINATED << int(TResultMark::Bad)
                                 << "The task was stopped.";
        QTest::newRow("refused on battery")
            << TaskRefusedOnBattery << int(TResultMark::Bad)
            << "The task did not start: the computer runs on battery power.";
        QTest::newRow("refused without network")
            << TaskRefusedNoNetwork << int(TResultMark::Bad)
            << "The task did not start: no network connection is available.";
        // No mark is not the same as a bad one: the row has no icon but still explains itself in
        // the hint.
        QTest::newRow("never run")
            << SCHED_S_TASK_HAS_NOT_RUN << int(TResultMark::None) << "The task has not yet run.";
    }
    void resultMarks()
    {
        QFETCH(int, code);
        QFETCH(int, mark);
        QFETCH(QString, hint);
        QCOMPARE(int(TaskResultMark(code)), mark);
        // Each row gets a store named after its tag. In a shared one the Marked tasks of earlier
        // rows would still be there, and item 0 might be the wrong one.
        auto S =
            NewScheduler(QStringLiteral("marks ") + QString::fromLatin1(QTest::currentDataTag()));
        const QString Uuid =
            AddTask(*S, QStringLiteral("Marked"), QStringLiteral("/usr/bin/slotwright"), ttDaily);
        QVERIFY(!Uuid.isEmpty());
        S->Store()->UpdateState(Uuid, [code](TTaskRunState& State) {
            State.LastRunTime = QDateTime(QDate(2025, 3, 4), QTime(10, 0));
            State.LastResult = code;
        });
        bool Seen = false;
        whenModalOpens<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog* D) {
            Seen = true;
            const QTreeWidgetItem* Item = Control<QTreeWidget>(*D, "lvTasks").topLevelItem(0);
            QVERIFY(Item);
            // each at its own largest size: scaled copies may differ in the last bit
            auto Image = [](const QIcon& Icon) {
                const QList<QSize> Sizes = Icon.availableSizes();
                return Sizes.isEmpty() ? QImage() : Icon.pixmap(Sizes.last()).toImage();
            };
            const QImage Shown = Image(Item->icon(0));
            const QImage Good = Image(D->style()->standardIcon(QStyle::SP_DialogApplyButton));
            const QImage Bad = Image(D->style()->standardIcon(QStyle::SP_MessageBoxWarning));
            // Three comparisons for three marks: exactly one of them is expected to be true in
            // each row, so a wrong icon fails as well as a missing one.
            QCOMPARE(Item->icon(0).isNull(), mark == int(TResultMark::None));
            QCOMPARE(Shown == Good, mark == int(TResultMark::Good));
            QCOMPARE(Shown == Bad, mark == int(TResultMark::Bad));
            // wrapped for the balloon
            QCOMPARE(Item->toolTip(0).replace(u'\n', u' '), hint);
            Control<QPushButton>(*D, "btbCancel").click();
        });
        int Task = -1, Trigger = -1;
        ShowSelectSchedTaskDialog(
            QStringLiteral("Slotwright"), S.get(), QStringLiteral("slotwright"), Task, Trigger);
        QVERIFY(Seen);
    }

    void noTaskOfTheProgram()
    {
        // Neither task belongs to nestkeep: one runs another program, the other a program whose
        // file name merely ends in nestkeep. A match by suffix would open the dialog, and no
        // answer is waiting for it here.
        auto S = NewScheduler(QStringLiteral("none"));
        QVERIFY(
            !AddTask(*S, QStringLiteral("Other"), QStringLiteral("/usr/bin/slotwright"), ttDaily)
                 .isEmpty());
        QVERIFY(
            !AddTask(*S, QStringLiteral("Lookalike"), QStringLiteral("/usr/bin/xnestkeep"), ttDaily)
                 .isEmpty());
        RecordingMessageService Messages;
        int Task = 5, Trigger = 5;
        QCOMPARE(ShowSelectSchedTaskDialog(QStringLiteral("Nestkeep"), S.get(),
                     QStringLiteral("nestkeep"), Task, Trigger),
            mrNo);
        QCOMPARE(Task, -1);
        QVERIFY(Messages.messages.isEmpty());
    }

    void listsAndPicks()
    {
        auto S = NewScheduler(QStringLiteral("list"));
        // The 300 x in the path make the arguments longer than the field can show, which forces
        // the shortened form checked below.
        const QString Daily =
            AddTask(*S, QStringLiteral("Daily"), QStringLiteral("/usr/bin/nestkeep"), ttDaily,
                QStringLiteral("-force \"/home/u/") + QString(300, u'x')
                    + QStringLiteral("/Daily.buj\""));
        AddTask(*S, QStringLiteral("AtLogon"), QStringLiteral("/usr/bin/nestkeep"), ttLogon);
        AddTask(*S, QStringLiteral("OnWake"), QStringLiteral("/usr/bin/nestkeep"), ttEvent);
        AddTask(*S, QStringLiteral("Other"), QStringLiteral("/usr/bin/slotwright"), ttDaily);
        S->Store()->UpdateState(Daily, [](TTaskRunState& State) {
            State.LastRunTime = QDateTime(QDate(2025, 3, 4), QTime(10, 0));
            State.LastResult = 4;
        });
        RecordingMessageService Messages;
        whenModalOpens<TSelectSchedTaskDialog>([](TSelectSchedTaskDialog* D) {
            QCOMPARE(D->windowTitle(), QStringLiteral("Select Scheduled Task (Nestkeep)"));
            // Sorted by name, not in the order of registration, and without Other, whose program
            // does not match.
            QCOMPARE(Names(D->Rows()), QStringList({"AtLogon", "Daily", "OnWake"}));
            QCOMPARE(Control<QTreeWidget>(*D, "lvTasks").topLevelItemCount(), 3);
            const QTreeWidgetItem* Logon = Control<QTreeWidget>(*D, "lvTasks").topLevelItem(0);
            // Triggers for logon and wake-up have no time to work out, so the next run column
            // names the event instead.
            QCOMPARE(Logon->text(tcLastRun), QStringLiteral("Not yet run"));
            QCOMPARE(Logon->text(tcNextRun), QStringLiteral("on logon"));
            QCOMPARE(Control<QTreeWidget>(*D, "lvTasks").topLevelItem(2)->text(tcNextRun),
                QStringLiteral("on wake up"));
            const QTreeWidgetItem* DailyItem = Control<QTreeWidget>(*D, "lvTasks").topLevelItem(1);
            QCOMPARE(DailyItem->text(tcStatus), QStringLiteral("Ready"));
            QVERIFY(!DailyItem->text(tcNextRun).isEmpty());
            QCOMPARE(DailyItem->toolTip(0), TaskResultText(4));
            // the details of the daily task, long texts shortened with the full text as hint
            Control<QTreeWidget>(*D, "lvTasks")
                .setCurrentItem(Control<QTreeWidget>(*D, "lvTasks").topLevelItem(1));
            QCOMPARE(Control<QLineEdit>(*D, "edApplication").text(),
                QStringLiteral("/usr/bin/nestkeep"));
            QVERIFY(Control<QLineEdit>(*D, "edParameters").text()
                != Control<QLineEdit>(*D, "edParameters").toolTip());
            QVERIFY(Control<QLineEdit>(*D, "edParameters")
                        .toolTip()
                        .endsWith(QStringLiteral("Daily.buj\"")));
            QCOMPARE(Control<QListWidget>(*D, "lbTriggers").count(), 1);
            QVERIFY(Control<QListWidget>(*D, "lbTriggers")
                        .item(0)
                        ->text()
                        .startsWith(QStringLiteral("1: At 10:00 every day")));
            QVERIFY(Control<TToggleSwitch>(*D, "tsStatus").isEnabled()
                && Control<TToggleSwitch>(*D, "tsStatus").isChecked());
            QCOMPARE(Control<QToolButton>(*D, "btbRun").toolTip(), QStringLiteral("Run task"));
            Control<QPushButton>(*D, "btbEdit").click();
        });
        int Task = -1, Trigger = -1;
        QCOMPARE(ShowSelectSchedTaskDialog(QStringLiteral("Nestkeep"), S.get(),
                     QStringLiteral("nestkeep"), Task, Trigger),
            mrOk);
        // Task is the position in the folder, which also holds Other, and not the row in the
        // sorted list. Trigger is 0 although no line of lbTriggers was selected.
        QCOMPARE(Task, IndexOf(*S, QStringLiteral("Daily")));
        QCOMPARE(Trigger, 0);
        QVERIFY(Messages.messages.isEmpty());
    }

    void sortsByClickedColumn()
    {
        auto S = NewScheduler(QStringLiteral("sort"));
        const QString A =
            AddTask(*S, QStringLiteral("A"), QStringLiteral("/usr/bin/nestkeep"), ttDaily);
        const QString B =
            AddTask(*S, QStringLiteral("B"), QStringLiteral("/usr/bin/nestkeep"), ttDaily);
        AddTask(*S, QStringLiteral("C"), QStringLiteral("/usr/bin/nestkeep"), ttDaily);
        // in a locale whose date texts do not sort as times: B ran in December, A in January
        S->Store()->UpdateState(A,
            [](TTaskRunState& St) { St.LastRunTime = QDateTime(QDate(2025, 1, 9), QTime(8, 0)); });
        S->Store()->UpdateState(B, [](TTaskRunState& St) {
            St.LastRunTime = QDateTime(QDate(2024, 12, 10), QTime(8, 0));
        });
        whenModalOpens<TSelectSchedTaskDialog>([](TSelectSchedTaskDialog* D) {
            // The signal is sent by hand in place of a mouse click; the handler has finished when
            // the emit returns, so the order can be checked at once.
            Q_EMIT Control<QTreeWidget>(*D, "lvTasks").header()->sectionClicked(tcLastRun);
            QCOMPARE(D->SortTag(), tcLastRun | SortDescending);
            // Latest first: A in January 2025, B in December 2024, and C, which has not run, last.
            QCOMPARE(Names(D->Rows()), QStringList({"A", "B", "C"}));
            QCOMPARE(Control<QTreeWidget>(*D, "lvTasks").header()->sortIndicatorOrder(),
                Qt::DescendingOrder);
            // The second click reverses the list to C, B, A, so the selected task A has moved from
            // the first row to the third when the dialog closes.
            Q_EMIT Control<QTreeWidget>(*D, "lvTasks").header()->sectionClicked(tcLastRun);
            QCOMPARE(Names(D->Rows()), QStringList({"C", "B", "A"}));
            QCOMPARE(Control<QTreeWidget>(*D, "lvTasks").topLevelItem(0)->text(tcName),
                QStringLiteral("C"));
            QCOMPARE(Control<QTreeWidget>(*D, "lvTasks").header()->sortIndicatorOrder(),
                Qt::AscendingOrder);
            Control<QPushButton>(*D, "btbCancel").click();
        });
        int Task = -1, Trigger = -1;
        QCOMPARE(ShowSelectSchedTaskDialog(
                     QStringLiteral("N"), S.get(), QStringLiteral("nestkeep"), Task, Trigger),
            mrCancel);
        // the selection stays with its task through the sorts
        QCOMPARE(Task, IndexOf(*S, QStringLiteral("A")));
    }

    void deleteOneOfSeveralThenEdit()
    {
        auto S = NewScheduler(QStringLiteral("delete"));
        AddTask(*S, QStringLiteral("One"), QStringLiteral("/usr/bin/nestkeep"), ttDaily);
        AddTask(*S, QStringLiteral("Two"), QStringLiteral("/usr/bin/nestkeep"), ttDaily);
        RecordingMessageService Messages;
        Messages.answer = mrYes;
        whenModalOpens<TSelectSchedTaskDialog>([](TSelectSchedTaskDialog* D) {
            // The slot is called directly here; deleteTheLastCloses goes through the button. One
            // task is left, so the dialog stays open with Changed set.
            D->btnDeleteClick();
            QVERIFY(D->isVisible());
            QVERIFY(D->Changed);
            QCOMPARE(Names(D->Rows()), QStringList({"Two"}));
            Control<QPushButton>(*D, "btbEdit").click();
        });
        int Task = -1, Trigger = -1;
        // Edit alone would give mrOk, but the delete before it turns the result into mrYes, which
        // tells the caller that the tasks have changed.
        QCOMPARE(ShowSelectSchedTaskDialog(
                     QStringLiteral("N"), S.get(), QStringLiteral("nestkeep"), Task, Trigger),
            mrYes);
        QCOMPARE(S->TaskFolder()->TaskCount(), 1);
        QCOMPARE(Task, IndexOf(*S, QStringLiteral("Two")));
        QCOMPARE(Messages.messages.size(), 1);
        QCOMPARE(Messages.messages[0].text, QStringLiteral("Delete selected task?"));
    }

    void deleteTheLastCloses()
    {
        auto S = NewScheduler(QStringLiteral("deletelast"));
        AddTask(*S, QStringLiteral("Only"), QStringLiteral("/usr/bin/nestkeep"), ttDaily);
        AddTask(*S, QStringLiteral("Other"), QStringLiteral("/usr/bin/slotwright"), ttDaily);
        RecordingMessageService Messages;
        Messages.answer = mrYes;
        // Nothing here closes the dialog: it has to close by itself once no task of the program is
        // left, or the call below would not return.
        whenModalOpens<TSelectSchedTaskDialog>(
            [](TSelectSchedTaskDialog* D) { Control<QPushButton>(*D, "btnDelete").click(); });
        int Task = 0, Trigger = -1;
        QCOMPARE(ShowSelectSchedTaskDialog(
                     QStringLiteral("N"), S.get(), QStringLiteral("nestkeep"), Task, Trigger),
            mrYes);
        QCOMPARE(Task, -1);
        // Other runs a different program and must stay, so one task remains although the dialog
        // had nothing left to list.
        QCOMPARE(S->TaskFolder()->TaskCount(), 1);
    }

    void switchDisablesThroughTheStore()
    {
        FHost->HasSystemctl = true;
        FHost->SystemdAnswers = true;
        auto S = NewScheduler(QStringLiteral("switch"));
        const QString Uuid =
            AddTask(*S, QStringLiteral("Daily"), QStringLiteral("/usr/bin/nestkeep"), ttDaily);
        // Registering the task may have called systemctl already; clearing here leaves just the
        // calls made from the dialog on for the last check.
        FHost->Calls.clear();
        whenModalOpens<TSelectSchedTaskDialog>([](TSelectSchedTaskDialog* D) {
            Control<TToggleSwitch>(*D, "tsStatus").click();
            QVERIFY(Control<TToggleSwitch>(*D, "tsStatus").isEnabled()
                && !Control<TToggleSwitch>(*D, "tsStatus").isChecked());
            QCOMPARE(D->Rows().first().StatusText, QStringLiteral("Disabled"));
            QVERIFY(!Control<QToolButton>(*D, "btbRun").isEnabled());
            Control<QPushButton>(*D, "btbCancel").click();
        });
        int Task = -1, Trigger = -1;
        QCOMPARE(ShowSelectSchedTaskDialog(
                     QStringLiteral("N"), S.get(), QStringLiteral("nestkeep"), Task, Trigger),
            mrCancel);
        // Read back from the store, so the check covers what was saved and not what the dialog
        // shows. ReadTask gives 0 on success.
        QDomDocument Stored;
        QCOMPARE(S->Store()->ReadTask(Uuid, Stored), 0);
        TWinTask Definition(Stored);
        QVERIFY(!Definition.Settings().Enabled());
        // the timer came off the machine
        QVERIFY(FHost->SystemctlCalls().join(u'\n').contains(TaskUnitName(Uuid)));
    }

    void handlerErrorsAreShown()
    {
        auto S = NewScheduler(QStringLiteral("errors"));
        std::unique_ptr<TWinTask> Definition(S->NewTask());
        Definition->NewAction(taExec)->SetPath(QStringLiteral("/usr/bin/nestkeep"));
        // This makes the scheduler refuse a manual start, so the run fails after its question was
        // answered with yes. The error must come up as a second message and leave the dialog open.
        Definition->Settings().SetAllowDemandStart(false);
        QVERIFY(S->TaskFolder()->RegisterTask(
                    QStringLiteral("NoDemand"), Definition.get(), QString(), QString())
            >= 0);
        RecordingMessageService Messages;
        Messages.answer = mrYes;
        whenModalOpens<TSelectSchedTaskDialog>([](TSelectSchedTaskDialog* D) {
            Control<QToolButton>(*D, "btbRun").click();
            QVERIFY(D->isVisible());
            Control<QPushButton>(*D, "btbCancel").click();
        });
        int Task = -1, Trigger = -1;
        QCOMPARE(ShowSelectSchedTaskDialog(
                     QStringLiteral("N"), S.get(), QStringLiteral("nestkeep"), Task, Trigger),
            mrCancel);
        QCOMPARE(Messages.messages.size(), 2);
        QCOMPARE(Messages.messages[0].text, QStringLiteral("Run selected task?"));
        QCOMPARE(Messages.messages[1].type, mtError);
        QCOMPARE(Messages.messages[1].text,
            QStringLiteral("The task does not allow a start on demand."));
        QCOMPARE(Trigger, -1);
    }

    // The poll sees a task that another program deleted, and calls no outside program.
    void pollSeesDeletionElsewhere()
    {
        // Systemd is made available so that a call would be possible and recorded; with the flags
        // off, the empty list at the end would prove little.
        FHost->HasSystemctl = true;
        FHost->SystemdAnswers = true;
        auto S = NewScheduler(QStringLiteral("poll"));
        const QString Uuid =
            AddTask(*S, QStringLiteral("Daily"), QStringLiteral("/usr/bin/nestkeep"), ttDaily);
        AddTask(*S, QStringLiteral("Weekly"), QStringLiteral("/usr/bin/nestkeep"), ttDaily);
        const QString File = S->Store()->FindTaskFile(Uuid);
        FHost->Calls.clear();
        whenModalOpens<TSelectSchedTaskDialog>([File](TSelectSchedTaskDialog* D) {
            // Twenty polls without a change must leave the status at Ready. After that the file is
            // removed without a word to the scheduler, and the dialog has to notice within five
            // seconds.
            for (int i = 0; i < 20; ++i)
                D->tmUpdateTimer();
            QCOMPARE(D->Rows().first().StatusText, QStringLiteral("Ready"));
            QVERIFY(QFile::remove(File));
            // Daily sorts before Weekly, so first() is the deleted task; its row stays in the list
            // as Unknown instead of vanishing.
            QTRY_COMPARE_WITH_TIMEOUT(
                D->Rows().first().StatusText, QStringLiteral("Unknown"), 5000);
            QVERIFY(!Control<TToggleSwitch>(*D, "tsStatus").isEnabled());
            QVERIFY(!Control<QToolButton>(*D, "btbRun").isEnabled());
            Control<QPushButton>(*D, "btbCancel").click();
        });
        int Task = -1, Trigger = -1;
        ShowSelectSchedTaskDialog(
            QStringLiteral("N"), S.get(), QStringLiteral("nestkeep"), Task, Trigger);
        QVERIFY(FHost->Calls.isEmpty());
    }

    // Run starts the real runner; the poll shows the run; Stop ends the recorded program.
    void runAndStop()
    {
        SetTaskRunnerProgram(QStringLiteral(SORVANE_TASKRUN));
        auto S = NewScheduler(QString());
        // The 30 seconds leave time to see the run and click Stop: the wait for Running takes 10
        // at most. A sleep that ended by itself would not leave the terminated result checked at
        // the end.
        const QString Uuid = AddTask(*S, QStringLiteral("Sleeper"),
            QStringLiteral("/usr/bin/sleep"), ttDaily, QStringLiteral("30"));
        QVERIFY(!Uuid.isEmpty());
        RecordingMessageService Messages;
        Messages.answer = mrYes;
        whenModalOpens<TSelectSchedTaskDialog>([](TSelectSchedTaskDialog* D) {
            Control<QToolButton>(*D, "btbRun").click();
            // The runner is a process of its own, so its state arrives through the poll and has to
            // be waited for.
            QTRY_COMPARE_WITH_TIMEOUT(
                D->Rows().first().StatusText, QStringLiteral("Running"), 10000);
            QCOMPARE(Control<QToolButton>(*D, "btbRun").toolTip(), QStringLiteral("Stop task"));
            QVERIFY(!Control<TToggleSwitch>(*D, "tsStatus").isEnabled());
            Control<QToolButton>(*D, "btbRun").click();
            QTRY_COMPARE_WITH_TIMEOUT(D->Rows().first().StatusText, QStringLiteral("Ready"), 10000);
            Control<QPushButton>(*D, "btbCancel").click();
        });
        int Task = -1, Trigger = -1;
        QCOMPARE(ShowSelectSchedTaskDialog(
                     QStringLiteral("N"), S.get(), QStringLiteral("sleep"), Task, Trigger),
            mrCancel);
        SetTaskRunnerProgram(QString());
        QCOMPARE(Messages.messages.size(), 2);
        QCOMPARE(Messages.messages[1].text, QStringLiteral("Stop selected task?"));
        const TTaskRunState State = S->Store()->ReadState(Uuid);
        // A stopped run gets a result of its own, and the process id is cleared, so the stored
        // state no longer points at a process whose number may be given to another.
        QCOMPARE(State.LastResult, SCHED_S_TASK_TERMINATED);
        QCOMPARE(State.Pid, 0);
    }
};

// The .moc include behind this line belongs to the test: Q_OBJECT stands in a .cpp, so the
// generated meta-object code has to be compiled into this same unit, or the link fails.
SORVANE_TEST_MAIN(TestSelSchedTaskDlg)
#include "tst_SelSchedTaskDlg.moc"
