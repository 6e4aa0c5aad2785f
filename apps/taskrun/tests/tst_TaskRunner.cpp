#include "apps/taskrun/TaskRunner.h"
#include "common/FileUtils.h"
#include "common/IniFileUtils.h"
#include "common/ProgramSetup.h"
#include "schedule/TaskCalendar.h"
#include "schedule/TaskUnits.h"
#include "schedule/tests/FakeTaskHost.h"
#include "tests/support/FolderDevice.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QUuid>

#include <csignal>
#include <memory>

namespace {

const QString OptionLine =
    QStringLiteral("\"My Job.buj\" -log:\"%date% run.log\" -x:'a b' \"\"\"quoted\"\"\" %TEMP%");
const QStringList SplitOptionLine = {
    "My Job.buj", "-log:%date% run.log", "-x:'a", "b'", "\"quoted\"", "%TEMP%"};

// A task that starts the stand-in, with a one-time trigger at Start.
QDomDocument StandInTask(
    const QDateTime& Start, bool RunIfMissed, const QString& TimeLimit = QString())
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
    Store.UpdateState(
        Uuid, [](TTaskRunState& S) { S.Since = QDateTime::currentDateTime().addSecs(-600); });
    return Uuid;
}

// The hooks of a test: a fixed clock, power and network as set, waits only counted.
struct TFakeMachine {
    QDateTime Now = QDateTime::currentDateTime();
    bool OnBattery = false;
    int BatteryAfterChecks = -1;  // >= 0: on battery from this check on
    bool NetworkUp = true;
    QList<int> Sleeps;
    int Checks = 0;
    TRunnerHooks Hooks()
    {
        TRunnerHooks H;
        H.Now = [this] { return Now; };
        H.OnBattery = [this] {
            return OnBattery || (BatteryAfterChecks >= 0 && Checks++ >= BatteryAfterChecks);
        };
        H.NetworkUp = [this] { return NetworkUp; };
        H.Sleep = [this](int Ms) { Sleeps.append(Ms); };
        H.Random = [](quint32 Max) { return Max; };
        H.WatchMs = 20;
        return H;
    }
};

TRunnerOptions Options(TRunnerMode Mode, const QString& Uuid)
{
    TRunnerOptions O;
    O.Mode = Mode;
    O.Uuid = Uuid;
    return O;
}

// The words of an ExecStart= value as systemd splits them (the quoting SystemdExecLine writes).
QStringList SplitExecStart(const QString& Value)
{
    QStringList Words;
    QString Word;
    bool Quoted = false;
    for (qsizetype i = 0; i < Value.size(); ++i) {
        const QChar C = Value[i];
        if (Quoted && C == u'\\' && i + 1 < Value.size())
            Word += Value[++i];
        else if (C == u'"')
            Quoted = !Quoted;
        else if ((C == u'%' || C == u'$') && i + 1 < Value.size() && Value[i + 1] == C)
            Word += Value[++i];
        else if (C == u' ' && !Quoted) {
            Words.append(Word);
            Word.clear();
        } else
            Word += C;
    }
    Words.append(Word);
    return Words;
}

// The variables of a user's session for the life of the object: its own folders below Root
// (none: the defaults below the home folder) and its device list, no display.
class TSessionEnvironment {
public:
    TSessionEnvironment(const QString& Root, const QString& Devices)
    {
        const QStringList Moved = {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME",
            "GADGETSAVE_DEVICES", "DISPLAY", "WAYLAND_DISPLAY"};
        for (const QString& Name : Moved)
            FSaved.insert(Name, qgetenv(Name.toLatin1().constData()));
        const QString Base = Root.isEmpty() ? QDir::homePath() : Root;
        qputenv("XDG_DATA_HOME", (Base + (Root.isEmpty() ? "/.local/share" : "/data")).toUtf8());
        qputenv("XDG_STATE_HOME", (Base + (Root.isEmpty() ? "/.local/state" : "/state")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (Base + (Root.isEmpty() ? "/.config" : "/config")).toUtf8());
        qputenv("GADGETSAVE_DEVICES", Devices.toUtf8());
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
    }
    ~TSessionEnvironment()
    {
        for (auto It = FSaved.cbegin(); It != FSaved.cend(); ++It) {
            if (It.value().isNull())
                qunsetenv(It.key().toLatin1().constData());
            else
                qputenv(It.key().toLatin1().constData(), It.value());
        }
    }
    TSessionEnvironment(const TSessionEnvironment&) = delete;
    TSessionEnvironment& operator=(const TSessionEnvironment&) = delete;

private:
    QHash<QString, QByteArray> FSaved;
};

// A device backup's task file below Root that copies the folder "Internal" of the device
// "Bare Phone" into Root/backup.
QString WritePhoneTask(const QString& Root)
{
    const QString TaskFile = Root + QStringLiteral("/phone.gvj");
    const std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(TaskFile, true);
    Ini->WriteString(
        QStringLiteral("Config"), QStringLiteral("DeviceName"), QStringLiteral("Bare Phone"));
    Ini->WriteString(
        QStringLiteral("Config"), QStringLiteral("Destination"), Root + QStringLiteral("/backup"));
    Ini->WriteString(
        QStringLiteral("Directories"), QStringLiteral("Dir00"), QStringLiteral("Internal"));
    Ini->WriteInteger(QStringLiteral("Config"), QStringLiteral("DirCount"), 1);
    Ini->UpdateFile();
    return TaskFile;
}

// A task that runs the device backup of TaskFile, due two seconds ago.
QDomDocument PhoneTask(const QString& TaskFile)
{
    TWinTask Task(StandInTask(QDateTime::currentDateTime().addSecs(-2), false));
    Task.GetAction(0)->SetPath(QStringLiteral(SORVANE_GADGETSAVE));
    Task.GetAction(0)->SetArguments(u'"' + TaskFile + QStringLiteral("\" -force -close"));
    return Task.Definition();
}

// The command the scheduler runs for task Uuid: the crontab line as cron gives it to sh (the
// five time fields dropped, \% standing for %), or the service's ExecStart= split as systemd
// splits it. Empty when there is none.
QStringList ScheduledCommand(
    bool Cron, const QByteArray& Crontab, const QString& UnitFolder, const QString& Uuid)
{
    if (Cron) {
        for (const QString& Line : QString::fromUtf8(Crontab).split(u'\n'))
            if (Line.contains(Uuid))
                return {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                    Line.section(u' ', 5).replace(QStringLiteral("\\%"), QStringLiteral("%"))};
        return {};
    }
    QFile Service(
        UnitFolder + QStringLiteral("/sorvane-task-") + Uuid + QStringLiteral(".service"));
    if (!Service.open(QIODevice::ReadOnly))
        return {};
    const QString Text = QString::fromUtf8(Service.readAll());
    return SplitExecStart(Text.section(QStringLiteral("\nExecStart="), 1).section(u'\n', 0, 0));
}

// Runs Command in the environment cron gives: HOME, PATH and SHELL only. The exit code, -1
// when it did not end normally; Output gets what it wrote.
int RunBare(const QStringList& Command, QByteArray& Output)
{
    QProcess Run;
    Run.start(QStringLiteral("env"),
        QStringList {QStringLiteral("-i"), QStringLiteral("HOME=") + QDir::homePath(),
            QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("SHELL=/bin/sh")}
            + Command);
    if (!Run.waitForFinished(120000))
        return -1;
    Output = Run.readAllStandardOutput() + Run.readAllStandardError();
    return Run.exitStatus() == QProcess::NormalExit ? Run.exitCode() : -1;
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

}  // namespace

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
        QTest::addColumn<QString>("store");
        QTest::addColumn<bool>("randomize");
        const QString Id = QStringLiteral("0b3c3d0e-1f2a-4b5c-8d6e-7f8091a2b3c4");
        QTest::newRow("scheduled") << QStringList {"--scheduled", Id} << true << QString() << false;
        QTest::newRow("run") << QStringList {"--run", Id} << true << QString() << false;
        QTest::newRow("logon") << QStringList {"--logon", Id} << true << QString() << false;
        QTest::newRow("store and state") << QStringList {"--scheduled", Id, "--store", "/a b/tasks",
            "--state", "/s", "--randomize"}
                                         << true << "/a b/tasks" << true;
        QTest::newRow("store without folder")
            << QStringList {"--scheduled", Id, "--store"} << false << QString() << false;
        QTest::newRow("relative store")
            << QStringList {"--scheduled", Id, "--store", "tasks"} << false << QString() << false;
        QTest::newRow("no id") << QStringList {"--scheduled"} << false << QString() << false;
        QTest::newRow("path as id")
            << QStringList {"--run", "../../etc/passwd"} << false << QString() << false;
        QTest::newRow("upper-case id")
            << QStringList {"--run", Id.toUpper()} << false << QString() << false;
        QTest::newRow("unknown option") << QStringList {"--now", Id} << false << QString() << false;
        QTest::newRow("unknown trailing option")
            << QStringList {"--run", Id, "--x"} << false << QString() << false;
    }
    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, ok);
        QFETCH(QString, store);
        QFETCH(bool, randomize);
        TRunnerOptions Options;
        QString Error;
        QCOMPARE(ParseRunnerArguments(arguments, Options, Error), ok);
        if (!ok) {
            QCOMPARE(RunRunner(arguments), RunnerUsage);
            return;
        }
        QCOMPARE(Options.StoreRoot, store);
        QCOMPARE(Options.Randomize, randomize);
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
        QTest::newRow("within its random delay") << 1200 << 3600 << false << int(TGate::Run);
        QTest::newRow("beyond its random delay") << 2000 << 3600 << false << int(TGate::Missed);
    }
    void gate()
    {
        QFETCH(int, firingAgo);
        QFETCH(int, sinceAgo);
        QFETCH(bool, runIfMissed);
        QFETCH(int, gate);
        const QDateTime Now = QDateTime::currentDateTime();
        TWinTask Task(StandInTask(Now.addSecs(-firingAgo), runIfMissed));
        if (QByteArray(QTest::currentDataTag()).contains("random"))
            Task.GetTrigger(0)->SetRandomDelay(1800);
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

    // "Stop all running tasks at end of repetition duration": a run ends with its repetition.
    void repetitionEnd_data()
    {
        QTest::addColumn<bool>("stopAtEnd");
        QTest::addColumn<int>("interval");  // seconds
        QTest::addColumn<QDateTime>("firing");
        QTest::addColumn<QDateTime>("end");
        const QDate Day(2027, 1, 5);
        QTest::newRow("repetition within its window")
            << true << 1800 << QDateTime(Day, QTime(9, 30)) << QDateTime(Day, QTime(12, 0));
        QTest::newRow("the first start")
            << true << 1800 << QDateTime(Day, QTime(8, 0)) << QDateTime(Day, QTime(12, 0));
        QTest::newRow("not asked for")
            << false << 1800 << QDateTime(Day, QTime(9, 30)) << QDateTime();
        QTest::newRow("no firing of the trigger")
            << true << 1800 << QDateTime(Day, QTime(9, 31)) << QDateTime();
        QTest::newRow("no repetition") << true << 0 << QDateTime(Day, QTime(8, 0)) << QDateTime();
    }
    void repetitionEnd()
    {
        QFETCH(bool, stopAtEnd);
        QFETCH(int, interval);
        QFETCH(QDateTime, firing);
        QFETCH(QDateTime, end);
        TWinTask Task;
        TWinTaskTrigger* T = Task.NewTrigger(ttDaily);
        T->SetStartTime(QDateTimeToDateTime(QDateTime(QDate(2027, 1, 1), QTime(8, 0))));
        T->SetDaysInterval(1);
        T->SetInterval(quint32(interval));
        T->SetDuration(interval ? 4 * 3600 : 0);
        T->SetStopAtDurationEnd(stopAtEnd);
        QCOMPARE(RepetitionEnd(Task, firing), end);
    }

    void scheduledRunKeepsOptionLine()
    {
        TTaskStore Store;
        qputenv(sorvane::test::StandInExitVar, "4");
        const QString Uuid = Register(Store, QStringLiteral("Due"),
            StandInTask(QDateTime::currentDateTime().addSecs(-2), false));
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
        const QString Uuid = Register(Store, QStringLiteral("Demand"),
            StandInTask(QDateTime::currentDateTime().addDays(1), false));
        qputenv(sorvane::test::StandInExitVar, "0");
        QCOMPARE(RunRunner({QStringLiteral("--run"), Uuid}), 0);
        const QList<QJsonObject> Records = sorvane::test::readStandInRecords(FRecord);
        QCOMPARE(Records.size(), 1);
        QCOMPARE(Records[0].value(QStringLiteral("scheduledTask")).toString(), QString());
    }

    void missedRunIsCounted()
    {
        TTaskStore Store;
        const QString Uuid = Register(Store, QStringLiteral("Missed"),
            StandInTask(QDateTime::currentDateTime().addSecs(-300), false));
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
        const QString Uuid = Register(Store, QStringLiteral("Long"),
            StandInTask(QDateTime::currentDateTime().addDays(1), false));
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
        // the store's folders on the line, as the units give them
        QCOMPARE(RunRunner({QStringLiteral("--run"), NoDemand, QStringLiteral("--store"),
                     Store.Root(), QStringLiteral("--state"), Store.StateRoot()}),
            RunnerRefused);
        QCOMPARE(RunRunner({QStringLiteral("--run"),
                     QStringLiteral("0b3c3d0e-1f2a-4b5c-8d6e-7f8091a2b3c4")}),
            RunnerNoTask);
        // a logon call for a task without a logon trigger does nothing
        QCOMPARE(RunRunner({QStringLiteral("--logon"), NoDemand}), 0);
        QVERIFY(sorvane::test::readStandInRecords(FRecord).isEmpty());
    }

    // A task file that cannot be read as a task: the runner names the file and what is wrong.
    void damagedTaskFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("said");
        QTest::newRow("cut short")
            << QByteArray("<?xml version=\"1.0\"?>\n<Task>\n  <Actions>\n    <Exec>")
            << "(line 4, column";
        QTest::newRow("no task") << QByteArray("<Other/>\n")
                                 << "The document is no task definition.";
        QTest::newRow("empty") << QByteArray() << "(line ";
    }
    void damagedTaskFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, said);
        TTaskStore Store;
        const QString Name =
            QStringLiteral("Damaged ") + QString::fromLatin1(QTest::currentDataTag());
        const QString Uuid =
            Register(Store, Name, StandInTask(QDateTime::currentDateTime().addDays(1), false));
        QVERIFY(!Uuid.isEmpty());
        const QString File = Store.FindTaskFile(Uuid);
        QFile Xml(File);
        QVERIFY(Xml.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Xml.write(content);
        Xml.close();
        QByteArray Err;
        QCOMPARE(RunRunner({QStringLiteral("--run"), Uuid, QStringLiteral("--store"), Store.Root(),
                               QStringLiteral("--state"), Store.StateRoot()},
                     &Err),
            RunnerNoTask);
        const QString Text = QString::fromLocal8Bit(Err);
        QVERIFY2(Text.contains(File + QStringLiteral(" is damaged: ")), Err.constData());
        QVERIFY2(Text.contains(said), Err.constData());
        QVERIFY(sorvane::test::readStandInRecords(FRecord).isEmpty());
        QFile::remove(File);
    }

    // The task's conditions against injected power and network; a start on demand is the
    // user's own and goes anyway.
    void conditions_data()
    {
        QTest::addColumn<bool>("acOnly");
        QTest::addColumn<bool>("onBattery");
        QTest::addColumn<bool>("networkOnly");
        QTest::addColumn<bool>("networkUp");
        QTest::addColumn<bool>("demand");
        QTest::addColumn<int>("exit");
        QTest::addColumn<int>("result");  // the task's last result afterwards
        QTest::newRow("AC only, on AC") << true << false << false << false << false << 0 << 0;
        QTest::newRow("AC only, on battery")
            << true << true << false << true << false << RunnerRefused << TaskRefusedOnBattery;
        QTest::newRow("on battery, allowed") << false << true << false << true << false << 0 << 0;
        QTest::newRow("network only, none")
            << false << false << true << false << false << RunnerRefused << TaskRefusedNoNetwork;
        QTest::newRow("network only, up") << false << false << true << true << false << 0 << 0;
        QTest::newRow("on demand, on battery, no network")
            << true << true << true << false << true << 0 << 0;
    }
    void conditions()
    {
        QFETCH(bool, acOnly);
        QFETCH(bool, onBattery);
        QFETCH(bool, networkOnly);
        QFETCH(bool, networkUp);
        QFETCH(bool, demand);
        QFETCH(int, exit);
        QFETCH(int, result);
        TTaskStore Store;
        qputenv(sorvane::test::StandInExitVar, "0");
        TWinTask Task(StandInTask(QDateTime::currentDateTime().addSecs(-2), false));
        Task.Settings().SetDisallowOnBatteries(acOnly);
        Task.Settings().SetStopOnBatteries(false);
        Task.Settings().SetRunOnlyIfNetwork(networkOnly);
        const QString Name =
            QStringLiteral("Conditions ") + QString::fromLatin1(QTest::currentDataTag());
        const QString Uuid = Register(Store, Name, Task.Definition());
        TFakeMachine Machine;
        Machine.OnBattery = onBattery;
        Machine.NetworkUp = networkUp;
        // a good run before: a refusal must not leave it standing as the latest word
        Store.UpdateState(Uuid, [](TTaskRunState& S) {
            S.LastRunTime = QDateTime::currentDateTime().addDays(-1);
            S.LastResult = 0;
        });
        Machine.Now = QDateTime::currentDateTime().addSecs(1);
        QCOMPARE(
            RunTask(Store, Options(demand ? TRunnerMode::Demand : TRunnerMode::Scheduled, Uuid),
                Machine.Hooks()),
            exit);
        QCOMPARE(sorvane::test::readStandInRecords(FRecord).size(), exit == 0 ? 1 : 0);
        const TTaskRunState State = Store.ReadState(Uuid);
        QCOMPARE(State.LastResult, result);
        QVERIFY(State.LastRunTime.secsTo(Machine.Now) < 60);
        QVERIFY(Store.Remove(QStringLiteral("\\"), Name) == 0);
    }

    void stopWhenGoingOnBattery_data()
    {
        QTest::addColumn<bool>("stopOnBattery");
        QTest::newRow("stops") << true;
        QTest::newRow("goes on") << false;
    }
    void stopWhenGoingOnBattery()
    {
        QFETCH(bool, stopOnBattery);
        TTaskStore Store;
        qputenv(sorvane::test::StandInSleepVar, "1500");
        qputenv(sorvane::test::StandInExitVar, "0");
        TWinTask Task(StandInTask(QDateTime::currentDateTime().addDays(1), false));
        Task.Settings().SetDisallowOnBatteries(true);
        Task.Settings().SetStopOnBatteries(stopOnBattery);
        const QString Uuid = Register(Store, QStringLiteral("Battery"), Task.Definition());
        TFakeMachine Machine;
        Machine.BatteryAfterChecks = 3;  // the power goes while the program runs
        const int Exit = RunTask(Store, Options(TRunnerMode::Demand, Uuid), Machine.Hooks());
        QCOMPARE(Exit, stopOnBattery ? 128 + SIGTERM : 0);
        QCOMPARE(Store.ReadState(Uuid).LastResult, stopOnBattery ? SCHED_S_TASK_TERMINATED : 0);
        QVERIFY(Store.Remove(QStringLiteral("\\"), QStringLiteral("Battery")) == 0);
    }

    // Every program of the task runs, in order; the run fails with its first failure, and a
    // program that cannot start ends the run.
    void everyActionInOrder_data()
    {
        QTest::addColumn<bool>("missingSecond");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QStringList>("firstArguments");
        QTest::newRow("three programs") << false << 0 << QStringList {"one", "two", "three"};
        QTest::newRow("second cannot start") << true << RunnerCannotStart << QStringList {"one"};
    }
    void everyActionInOrder()
    {
        QFETCH(bool, missingSecond);
        QFETCH(int, exit);
        QFETCH(QStringList, firstArguments);
        TTaskStore Store;
        qputenv(sorvane::test::StandInExitVar, "0");
        TWinTask Task;
        const QStringList Words = {"one", "two", "three"};
        for (const QString& Word : Words) {
            TWinTaskAction* Action = Task.NewAction(taExec);
            Action->SetPath(missingSecond && Word == QLatin1String("two")
                    ? QStringLiteral("/nonexistent/sorvex")
                    : sorvane::test::standInProgram());
            Action->SetArguments(Word + QStringLiteral(" -x"));
        }
        const QString Uuid = Register(Store, QStringLiteral("Actions"), Task.Definition());
        TFakeMachine Machine;
        QCOMPARE(RunTask(Store, Options(TRunnerMode::Demand, Uuid), Machine.Hooks()), exit);
        QStringList Ran;
        for (const QJsonObject& Record : sorvane::test::readStandInRecords(FRecord))
            Ran.append(sorvane::test::recordedArguments(Record).first());
        QCOMPARE(Ran, firstArguments);
        QVERIFY(Store.Remove(QStringLiteral("\\"), QStringLiteral("Actions")) == 0);
    }

    void restartOnFailure_data()
    {
        QTest::addColumn<QByteArray>("exitCode");
        QTest::addColumn<int>("runs");
        QTest::newRow("fails every time") << QByteArray("4") << 3;
        QTest::newRow("succeeds") << QByteArray("0") << 1;
    }
    void restartOnFailure()
    {
        QFETCH(QByteArray, exitCode);
        QFETCH(int, runs);
        TTaskStore Store;
        qputenv(sorvane::test::StandInExitVar, exitCode);
        TWinTask Task(StandInTask(QDateTime::currentDateTime().addDays(1), false));
        Task.Settings().SetRestartCount(2);
        Task.Settings().SetRestartInterval(5);
        const QString Uuid = Register(Store, QStringLiteral("Restart"), Task.Definition());
        TFakeMachine Machine;
        QCOMPARE(
            RunTask(Store, Options(TRunnerMode::Demand, Uuid), Machine.Hooks()), exitCode.toInt());
        QCOMPARE(sorvane::test::readStandInRecords(FRecord).size(), runs);
        QCOMPARE(Machine.Sleeps, QList<int>(runs - 1, 5 * 60 * 1000));
        QCOMPARE(Store.ReadState(Uuid).LastResult, exitCode.toInt());
        QVERIFY(Store.Remove(QStringLiteral("\\"), QStringLiteral("Restart")) == 0);
    }

    // Cron has no random delay: the runner waits for it when the line says so; a logon
    // trigger's delay likewise.
    void delaysAreWaited_data()
    {
        QTest::addColumn<bool>("logon");
        QTest::addColumn<bool>("randomize");
        QTest::addColumn<QList<int>>("sleeps");
        QTest::newRow("timer: systemd spreads") << false << false << QList<int> {};
        QTest::newRow("cron: the runner spreads") << false << true << QList<int> {900 * 1000};
        QTest::newRow("logon delay") << true << false << QList<int> {120 * 1000};
    }
    void delaysAreWaited()
    {
        QFETCH(bool, logon);
        QFETCH(bool, randomize);
        QFETCH(QList<int>, sleeps);
        TTaskStore Store;
        qputenv(sorvane::test::StandInExitVar, "0");
        TWinTask Task(StandInTask(QDateTime::currentDateTime().addSecs(-2), false));
        Task.GetTrigger(0)->SetRandomDelay(900);
        if (logon) {
            TWinTaskTrigger* Trigger = Task.NewTrigger(ttLogon);
            Trigger->SetDelay(120);
        }
        const QString Uuid = Register(Store, QStringLiteral("Delays"), Task.Definition());
        TFakeMachine Machine;
        TRunnerOptions O = Options(logon ? TRunnerMode::Logon : TRunnerMode::Scheduled, Uuid);
        O.Randomize = randomize;
        QCOMPARE(RunTask(Store, O, Machine.Hooks()), 0);
        QCOMPARE(Machine.Sleeps, sleeps);
        QCOMPARE(sorvane::test::readStandInRecords(FRecord).size(), 1);
        QVERIFY(Store.Remove(QStringLiteral("\\"), QStringLiteral("Delays")) == 0);
    }

    void deleteWhenExpired_data()
    {
        QTest::addColumn<int>("afterHours");  // -1: never
        QTest::addColumn<int>("laterHours");  // the clock of a later scheduled call
        QTest::addColumn<bool>("goneAfterRun");
        QTest::addColumn<bool>("goneLater");
        QTest::newRow("at once") << 0 << 0 << true << true;
        QTest::newRow("after a day, a day later") << 24 << 25 << false << true;
        QTest::newRow("after a day, an hour later") << 24 << 1 << false << false;
        QTest::newRow("never") << -1 << 1000 << false << false;
    }
    void deleteWhenExpired()
    {
        QFETCH(int, afterHours);
        QFETCH(int, laterHours);
        QFETCH(bool, goneAfterRun);
        QFETCH(bool, goneLater);
        TTaskStore Store;
        qputenv(sorvane::test::StandInExitVar, "0");
        TWinTask Task(StandInTask(QDateTime::currentDateTime().addSecs(-2), false));
        Task.Settings().SetDeleteExpiredTaskAfter(afterHours);
        const QString Uuid = Register(Store, QStringLiteral("Expiring"), Task.Definition());
        TFakeMachine Machine;
        QCOMPARE(RunTask(Store, Options(TRunnerMode::Scheduled, Uuid), Machine.Hooks()), 0);
        QCOMPARE(Store.FindTaskFile(Uuid).isEmpty(), goneAfterRun);
        if (goneAfterRun)
            return;
        Machine.Now = Machine.Now.addSecs(qint64(laterHours) * 3600);
        QCOMPARE(RunTask(Store, Options(TRunnerMode::Scheduled, Uuid), Machine.Hooks()), 0);
        QCOMPARE(Store.FindTaskFile(Uuid).isEmpty(), goneLater);
        QCOMPARE(sorvane::test::readStandInRecords(FRecord).size(), 1);
        if (!goneLater)
            QVERIFY(Store.Remove(QStringLiteral("\\"), QStringLiteral("Expiring")) == 0);
    }

    // The exact line a timer and a crontab run, in the environment cron gives (HOME, PATH
    // and SHELL only): the runner finds the task in a store away from the defaults, and the
    // task's program, the device backup, finds its folder device.
    void linesRunInBareEnvironment_data()
    {
        QTest::addColumn<bool>("cron");
        QTest::newRow("timer") << false;
        QTest::newRow("crontab") << true;
    }
    void linesRunInBareEnvironment()
    {
        QFETCH(bool, cron);
        const QString Root = sorvane::test::testRoots().root()
            + (cron ? QStringLiteral("/bare cron") : QStringLiteral("/bare timer"));
        const sorvane::test::FolderDevice Phone(
            Root + QStringLiteral("/phone"), "[Device]\nFriendlyName=Bare Phone\n");
        QVERIFY(Phone.addFile(QStringLiteral("Internal/notes 100%.txt"), "abc"));
        const QString TaskFile = WritePhoneTask(Root);

        TFakeTaskHost Host;
        Host.HasSystemctl = Host.SystemdAnswers = !cron;
        Host.HasCrontab = Host.CronRuns = cron;
        SetTaskRunnerProgram(QStringLiteral(SORVANE_TASKRUN));
        QString Uuid, UnitFolder;
        int Rc = 0;
        {
            // the registering session: its own folders and its device list, no display
            const TSessionEnvironment Session(Root, Phone.root());
            auto Units = std::make_shared<TTaskUnits>();
            UnitFolder = Units->UnitFolder();
            TTaskStore Store(QString(), QString(), Units);
            Rc = Store.Register(
                QStringLiteral("\\"), QStringLiteral("Phone"), PhoneTask(TaskFile), Uuid);
            // registered a while ago, so that the firing just now counts
            Store.UpdateState(Uuid,
                [](TTaskRunState& S) { S.Since = QDateTime::currentDateTime().addSecs(-600); });
        }
        SetTaskRunnerProgram(QString());
        QCOMPARE(Rc, 0);

        // the line, as the scheduler would run it
        const QStringList Command = ScheduledCommand(cron, Host.Crontab, UnitFolder, Uuid);
        QVERIFY2(!Command.isEmpty(), Host.Crontab.constData());
        if (!cron)
            QCOMPARE(Command.value(0), QStringLiteral(SORVANE_TASKRUN));
        QByteArray Output;
        QVERIFY2(RunBare(Command, Output) == 0, Output.constData());
        QFile Copy(Root + QStringLiteral("/backup/Internal/notes 100%.txt"));
        QVERIFY2(Copy.open(QIODevice::ReadOnly), Output.constData());
        QCOMPARE(Copy.readAll(), QByteArray("abc"));
        TTaskStore Store(Root + QStringLiteral("/data/sorvane/tasks"),
            Root + QStringLiteral("/state/sorvane/tasks"));
        QCOMPARE(Store.ReadState(Uuid).LastResult, 0);
    }

    // A task an earlier version registered: its timer or crontab line calls the runner with
    // the uuid alone, and it kept no session. Opening the task store from the user's desktop
    // session, as each program's window does, renews it: the line the scheduler then runs, in
    // the environment cron gives, finds the task, and the task's program its folder device.
    // With the default folders the old line finds the task, but its program lacks the
    // session's device list. Opened by a scheduled run, or in a login without a display, whose
    // environments are not such a session, the store renews nothing.
    void earlierRegistrationRenewed_data()
    {
        QTest::addColumn<bool>("cron");
        QTest::addColumn<bool>("defaultFolders");  // the session keeps the XDG folders' defaults
        QTest::addColumn<QString>("opener");  // "window", "scheduled run" or "no display"
        QTest::newRow("timer") << false << false << "window";
        QTest::newRow("crontab") << true << false << "window";
        QTest::newRow("crontab, default folders") << true << true << "window";
        QTest::newRow("crontab, opened by a scheduled run") << true << false << "scheduled run";
        QTest::newRow("timer, opened without a display") << false << false << "no display";
    }
    void earlierRegistrationRenewed()
    {
        QFETCH(bool, cron);
        QFETCH(bool, defaultFolders);
        QFETCH(QString, opener);
        const QString Root = sorvane::test::testRoots().root() + QStringLiteral("/earlier ")
            + QString::fromLatin1(QTest::currentDataTag());
        const sorvane::test::FolderDevice Phone(
            Root + QStringLiteral("/phone"), "[Device]\nFriendlyName=Bare Phone\n");
        QVERIFY(Phone.addFile(QStringLiteral("Internal/notes 100%.txt"), "abc"));
        const QString TaskFile = WritePhoneTask(Root);
        const QString Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString Runner = QStringLiteral(SORVANE_TASKRUN);
        const QString UserLine = QStringLiteral("MAILTO=\"\"\n");

        TFakeTaskHost Host;
        Host.HasSystemctl = Host.SystemdAnswers = !cron;
        Host.HasCrontab = Host.CronRuns = cron;
        SetTaskRunnerProgram(Runner);
        QString UnitFolder, SessionFile, StoreRoot, StateRoot;
        int Opened = 0;
        {
            const TSessionEnvironment Session(defaultFolders ? QString() : Root, Phone.root());
            // as the earlier version left it: the definition, its run state, and the line
            TTaskStore Earlier;
            QVERIFY(QDir().mkpath(Earlier.Root()));
            QDomDocument Definition = PhoneTask(TaskFile);
            TWinTask(Definition)
                .WriteText(QStringLiteral("RegistrationInfo"), QStringLiteral("URI"),
                    QStringLiteral("\\Phone"));
            QFile Xml(Earlier.Root() + u'/' + Uuid + QStringLiteral(".xml"));
            QVERIFY(Xml.open(QIODevice::WriteOnly));
            Xml.write(TaskXmlBytes(Definition));
            Xml.close();
            Earlier.UpdateState(Uuid,
                [](TTaskRunState& S) { S.Since = QDateTime::currentDateTime().addSecs(-600); });
            SessionFile = Earlier.SessionFile(Uuid);
            StoreRoot = Earlier.Root();
            StateRoot = Earlier.StateRoot();
            UnitFolder = TTaskUnits().UnitFolder();
            const QStringList OldLine = {Runner, QStringLiteral("--scheduled"), Uuid};
            if (cron) {
                Host.Crontab = (UserLine
                    + QStringLiteral(
                        "# BEGIN sorvane scheduled tasks (written by Sorvane; do not edit)\n")
                    + QStringLiteral("* * * * * ") + CronCommandLine(OldLine)
                    + QStringLiteral("\n# END sorvane scheduled tasks\n"))
                                   .toUtf8();
            } else {
                QVERIFY(QDir().mkpath(UnitFolder));
                QFile Service(UnitFolder + QStringLiteral("/sorvane-task-") + Uuid
                    + QStringLiteral(".service"));
                QVERIFY(Service.open(QIODevice::WriteOnly));
                Service.write("[Unit]\nDescription=Sorvane scheduled task "
                              "Phone\n\n[Service]\nType=oneshot\nExecStart="
                    + SystemdExecLine(OldLine).toUtf8() + "\nKillMode=process\n");
            }

            // a program opens the task store
            if (opener != QLatin1String("no display"))
                qputenv("DISPLAY", ":77");
            if (opener == QLatin1String("scheduled run"))
                qputenv(ScheduledRunVariable, Uuid.toUtf8());
            std::unique_ptr<TWinTaskScheduler> Scheduler;
            Opened = OpenTaskScheduler(Scheduler);
            qunsetenv(ScheduledRunVariable);
        }
        SetTaskRunnerProgram(QString());
        QVERIFY(Opened >= 0);

        const QStringList Command = ScheduledCommand(cron, Host.Crontab, UnitFolder, Uuid);
        QVERIFY2(!Command.isEmpty(), Host.Crontab.constData());
        if (cron)
            QVERIFY(Host.Crontab.startsWith(UserLine.toUtf8()));
        if (opener != QLatin1String("window")) {
            // left as the earlier version wrote it, and no session taken from such a process
            QVERIFY(!Command.join(u' ').contains(QStringLiteral("--store")));
            QVERIFY(!QFileInfo::exists(SessionFile));
            return;
        }
        QByteArray Output;
        QVERIFY2(RunBare(Command, Output) == 0, Output.constData());
        QVERIFY2(
            Command.join(u' ').contains(QStringLiteral("--store")), qPrintable(Command.join(u' ')));
        QVERIFY(QFileInfo::exists(SessionFile));
        QFile Copy(Root + QStringLiteral("/backup/Internal/notes 100%.txt"));
        QVERIFY2(Copy.open(QIODevice::ReadOnly), Output.constData());
        QCOMPARE(Copy.readAll(), QByteArray("abc"));
        TTaskStore Store(StoreRoot, StateRoot);
        QCOMPARE(Store.ReadState(Uuid).LastResult, 0);
        QFile::remove(Store.FindTaskFile(Uuid));
    }
};

SORVANE_TEST_MAIN(TestTaskRunner)
#include "tst_TaskRunner.moc"
