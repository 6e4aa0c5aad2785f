#include "apps/taskrun/TaskRunner.h"

#include "common/FileUtils.h"
#include "schedule/TaskCalendar.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>

namespace {

const QString OptionLine = QStringLiteral("\"My Job.buj\" -log:\"%date% run.log\" -x:'a b' \"\"\"quoted\"\"\" %TEMP%");
const QStringList SplitOptionLine = {"My Job.buj", "-log:%date% run.log", "-x:'a", "b'", "\"quoted\"", "%TEMP%"};

// A task that starts the stand-in, with a one-time trigger at Start.
QDomDocument StandInTask(const QDateTime& Start, bool RunIfMissed, const QString& TimeLimit = QString())
{
    TWinTask Task;
    TWinTaskAction* Action = Task.NewAction(taExec);
    Action->SetPath(u'"' + sorvane::test::standInProgram() + u'"');
    Action->SetArguments(OptionLine);
    TWinTaskTrigger* T = Task.NewTrigger(ttTime);
    T->SetStartTime(QDateTimeToDateTime(Start));
    Task.Settings().SetRunIfMissed(RunIfMissed);
    if (!TimeLimit.isEmpty())
        Task.WriteText(QStringLiteral("Settings"), QStringLiteral("ExecutionTimeLimit"), TimeLimit);
    return Task.Definition();
}

QString Register(TTaskStore& Store, const QString& Name, const QDomDocument& Definition)
{
    QString Uuid;
    if (Store.Register(QStringLiteral("\\"), Name, Definition, Uuid) != 0)
        return QString();
    // registered a minute ago, so that a firing just now counts
    Store.UpdateState(Uuid, [](TTaskRunState& S) { S.Since = QDateTime::currentDateTime().addSecs(-600); });
    return Uuid;
}

int RunRunner(const QStringList& Arguments, QByteArray* Err = nullptr)
{
    QProcess Runner;
    Runner.start(QStringLiteral(SORVANE_TASKRUN), Arguments);
    if (!Runner.waitForFinished(60000))
        return -1;
    if (Err)
        *Err = Runner.readAllStandardError();
    return Runner.exitStatus() == QProcess::NormalExit ? Runner.exitCode() : -2;
}

} // namespace

class TestTaskRunner : public QObject {
    Q_OBJECT

private:
    QString FRecord;

private Q_SLOTS:
    void initTestCase()
    {
        FRecord = sorvane::test::testRoots().root() + QStringLiteral("/standin.jsonl");
        qputenv(sorvane::test::StandInRecordVar, FRecord.toUtf8());
    }
    void init()
    {
        QFile::remove(FRecord);
        qunsetenv(sorvane::test::StandInExitVar);
        qunsetenv(sorvane::test::StandInSleepVar);
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("ok");
        const QString Id = QStringLiteral("0b3c3d0e-1f2a-4b5c-8d6e-7f8091a2b3c4");
        QTest::newRow("scheduled") << QStringList {"--scheduled", Id} << true;
        QTest::newRow("run") << QStringList {"--run", Id} << true;
        QTest::newRow("logon") << QStringList {"--logon", Id} << true;
        QTest::newRow("no id") << QStringList {"--scheduled"} << false;
        QTest::newRow("path as id") << QStringList {"--run", "../../etc/passwd"} << false;
        QTest::newRow("upper-case id") << QStringList {"--run", Id.toUpper()} << false;
        QTest::newRow("unknown option") << QStringList {"--now", Id} << false;
    }
    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, ok);
        TRunnerMode Mode;
        QString Uuid, Error;
        QCOMPARE(ParseRunnerArguments(arguments, Mode, Uuid, Error), ok);
        if (!ok)
            QCOMPARE(RunRunner(arguments), RunnerUsage);
    }

    void gate_data()
    {
        QTest::addColumn<int>("firingAgo");  // seconds before now
        QTest::addColumn<int>("sinceAgo");
        QTest::addColumn<bool>("runIfMissed");
        QTest::addColumn<int>("gate");
        QTest::newRow("on time") << 0 << 600 << false << int(TGate::Run);
        QTest::newRow("a little late") << 30 << 600 << false << int(TGate::Run);
        QTest::newRow("late, missed") << 300 << 600 << false << int(TGate::Missed);
        QTest::newRow("late, run if missed") << 300 << 600 << true << int(TGate::Run);
        QTest::newRow("before registration") << 300 << 200 << true << int(TGate::NotDue);
        QTest::newRow("not yet") << -300 << 600 << true << int(TGate::NotDue);
    }
    void gate()
    {
        QFETCH(int, firingAgo);
        QFETCH(int, sinceAgo);
        QFETCH(bool, runIfMissed);
        QFETCH(int, gate);
        const QDateTime Now = QDateTime::currentDateTime();
        TWinTask Task(StandInTask(Now.addSecs(-firingAgo), runIfMissed));
        TTaskRunState State;
        State.Since = Now.addSecs(-sinceAgo);
        QDateTime Firing;
        QCOMPARE(int(GateFiring(Task, State, Now, Firing)), gate);
        // a firing once handled is not due again
        if (gate != int(TGate::NotDue)) {
            State.LastFiring = Firing;
            QCOMPARE(GateFiring(Task, State, Now, Firing), TGate::NotDue);
        }
    }

    void supersetFiringIsNotDue()
    {
        // every 3 days at this minute: on the days between, the timer's daily firing is gated
        const QDateTime Now = QDateTime::currentDateTime();
        TWinTask Task;
        TWinTaskTrigger* T = Task.NewTrigger(ttDaily);
        T->SetStartTime(QDateTimeToDateTime(Now.addDays(-1)));
        T->SetDaysInterval(3);
        TTaskRunState State;
        State.Since = Now.addDays(-2);
        State.LastFiring = Now.addDays(-1);  // yesterday's start was handled
        QDateTime Firing;
        QCOMPARE(GateFiring(Task, State, Now, Firing), TGate::NotDue);
        T->SetStartTime(QDateTimeToDateTime(Now.addDays(-3)));
        QCOMPARE(GateFiring(Task, State, Now, Firing), TGate::Run);
    }

    void scheduledRunKeepsOptionLine()
    {
        TTaskStore Store;
        qputenv(sorvane::test::StandInExitVar, "4");
        const QString Uuid = Register(Store, QStringLiteral("Due"), StandInTask(QDateTime::currentDateTime().addSecs(-2), false));
        QVERIFY(!Uuid.isEmpty());
        QCOMPARE(RunRunner({QStringLiteral("--scheduled"), Uuid}), 4);
        const QList<QJsonObject> Records = sorvane::test::readStandInRecords(FRecord);
        QCOMPARE(Records.size(), 1);
        QCOMPARE(sorvane::test::recordedArguments(Records[0]), SplitOptionLine);
        // the program learns that a timer started it, so that it asks nobody
        QCOMPARE(Records[0].value(QStringLiteral("scheduledTask")).toString(), Uuid);
        const TTaskRunState State = Store.ReadState(Uuid);
        QCOMPARE(State.LastResult, 4);
        QCOMPARE(State.Pid, 0);
        QVERIFY(State.LastRunTime.isValid());
        QVERIFY(State.LastFiring.isValid());
        // the same firing again: nothing runs
        QCOMPARE(RunRunner({QStringLiteral("--scheduled"), Uuid}), 0);
        QCOMPARE(sorvane::test::readStandInRecords(FRecord).size(), 1);
    }

    // A start on demand has a user: the program is not told that it was scheduled.
    void demandRunIsNotScheduled()
    {
        TTaskStore Store;
        const QString Uuid = Register(Store, QStringLiteral("Demand"), StandInTask(QDateTime::currentDateTime().addDays(1), false));
        qputenv(sorvane::test::StandInExitVar, "0");
        QCOMPARE(RunRunner({QStringLiteral("--run"), Uuid}), 0);
        const QList<QJsonObject> Records = sorvane::test::readStandInRecords(FRecord);
        QCOMPARE(Records.size(), 1);
        QCOMPARE(Records[0].value(QStringLiteral("scheduledTask")).toString(), QString());
    }

    void missedRunIsCounted()
    {
        TTaskStore Store;
        const QString Uuid = Register(Store, QStringLiteral("Missed"), StandInTask(QDateTime::currentDateTime().addSecs(-300), false));
        QCOMPARE(RunRunner({QStringLiteral("--scheduled"), Uuid}), 0);
        QVERIFY(sorvane::test::readStandInRecords(FRecord).isEmpty());
        QCOMPARE(Store.ReadState(Uuid).MissedRuns, 1);
        QCOMPARE(Store.ReadState(Uuid).LastResult, SCHED_S_TASK_HAS_NOT_RUN);
    }

    void secondRunnerIsRefused()
    {
        TTaskStore Store;
        qputenv(sorvane::test::StandInSleepVar, "3000");
        qputenv(sorvane::test::StandInExitVar, "0");
        const QString Uuid = Register(Store, QStringLiteral("Long"), StandInTask(QDateTime::currentDateTime().addDays(1), false));
        QProcess First;
        First.start(QStringLiteral(SORVANE_TASKRUN), {QStringLiteral("--run"), Uuid});
        QElapsedTimer Clock;
        Clock.start();
        while (Store.ReadState(Uuid).Pid == 0 && Clock.elapsed() < 10000)
            QTest::qWait(20);
        const TTaskRunState Running = Store.ReadState(Uuid);
        QVERIFY(Running.Pid > 0);
        QVERIFY(Running.StartTime.isValid());
        QVERIFY(Running.StartTicks > 0);
        QVERIFY(Store.IsRunning(Uuid));
        QByteArray Err;
        QCOMPARE(RunRunner({QStringLiteral("--run"), Uuid}, &Err), RunnerRefused);
        QVERIFY(Err.contains("running already"));
        QVERIFY(First.waitForFinished(20000));
        QCOMPARE(First.exitCode(), 0);
        QCOMPARE(sorvane::test::readStandInRecords(FRecord).size(), 1);
        QVERIFY(!Store.IsRunning(Uuid));
        QCOMPARE(Store.ReadState(Uuid).LastResult, 0);
        QCOMPARE(Store.ReadState(Uuid).StartTicks, 0);
    }

    // A new start replaces the running one: the recorded program is stopped (through its pidfd,
    // checked against its start time) and the new run goes on.
    void stopExistingReplacesTheRun()
    {
        TTaskStore Store;
        qputenv(sorvane::test::StandInSleepVar, "20000");
        qputenv(sorvane::test::StandInExitVar, "0");
        TWinTask Task(StandInTask(QDateTime::currentDateTime().addDays(1), false));
        Task.Settings().SetMultipleInstances(miStopExisting);
        const QString Uuid = Register(Store, QStringLiteral("Replace"), Task.Definition());
        QProcess First;
        First.start(QStringLiteral(SORVANE_TASKRUN), {QStringLiteral("--run"), Uuid});
        QElapsedTimer Clock;
        Clock.start();
        while (Store.ReadState(Uuid).Pid == 0 && Clock.elapsed() < 10000)
            QTest::qWait(20);
        QVERIFY(Store.ReadState(Uuid).Pid > 0);
        qputenv(sorvane::test::StandInSleepVar, "0");
        QCOMPARE(RunRunner({QStringLiteral("--run"), Uuid}), 0);
        QVERIFY(Clock.elapsed() < 15000);
        QVERIFY(First.waitForFinished(20000));
        QCOMPARE(First.exitCode(), 128 + SIGTERM);
        QCOMPARE(Store.ReadState(Uuid).LastResult, 0);
    }

    void timeLimitStopsTheProgram()
    {
        TTaskStore Store;
        qputenv(sorvane::test::StandInSleepVar, "20000");
        const QString Uuid = Register(Store, QStringLiteral("Limited"),
                                      StandInTask(QDateTime::currentDateTime().addDays(1), false, QStringLiteral("PT1S")));
        QElapsedTimer Clock;
        Clock.start();
        RunRunner({QStringLiteral("--run"), Uuid});
        QVERIFY(Clock.elapsed() < 15000);
        QCOMPARE(Store.ReadState(Uuid).LastResult, SCHED_S_TASK_TERMINATED);
    }

    void refusals()
    {
        TTaskStore Store;
        QDomDocument Definition = StandInTask(QDateTime::currentDateTime().addDays(1), false);
        TWinTask(Definition).Settings().SetAllowDemandStart(false);
        const QString NoDemand = Register(Store, QStringLiteral("NoDemand"), Definition);
        QCOMPARE(RunRunner({QStringLiteral("--run"), NoDemand}), RunnerRefused);
        QCOMPARE(RunRunner({QStringLiteral("--run"), QStringLiteral("0b3c3d0e-1f2a-4b5c-8d6e-7f8091a2b3c4")}), RunnerNoTask);
        // a logon call for a task without a logon trigger does nothing
        QCOMPARE(RunRunner({QStringLiteral("--logon"), NoDemand}), 0);
        QVERIFY(sorvane::test::readStandInRecords(FRecord).isEmpty());
    }
};

SORVANE_TEST_MAIN(TestTaskRunner)
#include "tst_TaskRunner.moc"
