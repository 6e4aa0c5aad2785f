#include "common/FileUtils.h"
#include "schedule/TaskStore.h"
#include "schedule/TaskUnits.h"
#include "schedule/WinTask.h"
#include "schedule/tests/FakeTaskHost.h"
#include "tests/support/FakeTool.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

QString ReadText(const QString& Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? QString::fromUtf8(File.readAll()) : QString();
}

const QString Uuid = QStringLiteral("0b3c3d0e-1f2a-4b5c-8d6e-7f8091a2b3c4");

QDomDocument DailyTask(bool Logon, bool RunIfMissed)
{
    TWinTask Task;
    Task.WriteText(QStringLiteral("RegistrationInfo"), QStringLiteral("URI"),
        QStringLiteral("\\Backup 100% %date%"));
    TWinTaskAction* Action = Task.NewAction(taExec);
    Action->SetPath(QStringLiteral("/usr/bin/sorvex"));
    Action->SetArguments(QStringLiteral("\"job 1.buj\" -log:%date% $HOME"));
    TWinTaskTrigger* T = Task.NewTrigger(ttDaily);
    T->SetStartTime(QDateTimeToDateTime(QDateTime(QDate(2027, 1, 1), QTime(10, 0))));
    T->SetDaysInterval(1);
    if (Logon)
        Task.NewTrigger(ttLogon);
    Task.Settings().SetRunIfMissed(RunIfMissed);
    return Task.Definition();
}

}  // namespace

class TestTaskUnits : public QObject {
    Q_OBJECT

private:
    QString FConfig;

private Q_SLOTS:
    void initTestCase()
    {
        FConfig = sorvane::test::testRoots().root() + QStringLiteral("/units-config");
        SetTaskRunnerProgram(QStringLiteral("/opt/Sorvane 6/bin/sorvane-taskrun"));
    }

    void systemdUnits()
    {
        TFakeTaskHost Host;
        Host.HasSystemctl = Host.SystemdAnswers = true;
        TTaskUnits Units(FConfig);
        QCOMPARE(Units.Backend(), TTaskBackend::Systemd);
        QCOMPARE(Units.Apply(Uuid, DailyTask(true, true)), 0);
        const QString Timer = ReadText(Units.UnitFolder() + QStringLiteral("/sorvane-task-") + Uuid
            + QStringLiteral(".timer"));
        const QString Service = ReadText(Units.UnitFolder() + QStringLiteral("/sorvane-task-")
            + Uuid + QStringLiteral(".service"));
        QVERIFY(Timer.contains(QStringLiteral("\nOnCalendar=*-*-* 10:00:00\n")));
        QVERIFY(Timer.contains(QStringLiteral("\nAccuracySec=1s\nPersistent=true\n")));
        QVERIFY(Timer.contains(
            QStringLiteral("Description=Sorvane scheduled task Backup 100%% %%date%%\n")));
        QVERIFY(Service.contains(
            QStringLiteral("\nExecStart=\"/opt/Sorvane 6/bin/sorvane-taskrun\" \"--scheduled\" \"")
            + Uuid + u'"'));
        // the option line never reaches a unit
        QVERIFY(!Service.contains(QStringLiteral("job 1")));
        QVERIFY(!Timer.contains(QStringLiteral("job 1")));
        QCOMPARE(Host.SystemctlCalls(),
            QStringList({"--user show-environment", "--user daemon-reload",
                "--user enable sorvane-task-" + Uuid + ".timer",
                "--user restart sorvane-task-" + Uuid + ".timer"}));
        const QString Autostart = Units.AutostartFolder() + QStringLiteral("/sorvane-task-") + Uuid
            + QStringLiteral(".desktop");
        QVERIFY(QFileInfo::exists(Autostart));
        QVERIFY(ReadText(Autostart).contains(QStringLiteral("\"--logon\"")));

        // disabled: the timer goes, and so does the autostart entry
        Host.Calls.clear();
        QDomDocument Disabled = DailyTask(true, false);
        TWinTask(Disabled).Settings().SetEnabled(false);
        QCOMPARE(Units.Apply(Uuid, Disabled), 0);
        QCOMPARE(Host.SystemctlCalls(),
            QStringList(
                {"--user disable --now sorvane-task-" + Uuid + ".timer", "--user daemon-reload"}));
        QVERIFY(QDir(Units.UnitFolder()).entryList(QDir::Files).isEmpty());
        QVERIFY(!QFileInfo::exists(Autostart));
        // removing what is not there asks nothing of systemd
        Host.Calls.clear();
        QCOMPARE(Units.Remove(Uuid), 0);
        QVERIFY(Host.SystemctlCalls().isEmpty());
    }

    void failingSystemctlIsReported()
    {
        TFakeTaskHost Host;
        Host.HasSystemctl = Host.SystemdAnswers = true;
        TTaskUnits Units(FConfig + QStringLiteral("-fail"));
        QCOMPARE(Units.Backend(), TTaskBackend::Systemd);
        Host.SystemdAnswers = false;
        QCOMPARE(Units.Apply(Uuid, DailyTask(false, false)), EIO);
    }

    void unitsPassSystemdVerify()
    {
        QVERIFY2(
            sorvane::test::hasTool(QStringLiteral("systemd-analyze")), "systemd-analyze is needed");
        const QString Dir = sorvane::test::testRoots().root() + QStringLiteral("/verify");
        QDir().mkpath(Dir);
        // a runner that exists, since verify checks ExecStart's program
        const QString Runner = QStandardPaths::findExecutable(QStringLiteral("true"));
        const QString Base = Dir + QStringLiteral("/sorvane-task-") + Uuid;
        QFile Timer(Base + QStringLiteral(".timer")), Service(Base + QStringLiteral(".service"));
        QVERIFY(Timer.open(QIODevice::WriteOnly) && Service.open(QIODevice::WriteOnly));
        Timer.write(TimerUnitText(QStringLiteral("100% \\ \"x\"\nnext"), Uuid,
            {QStringLiteral("Fri *-*~01..07 10:00:00"), QStringLiteral("*-02,04~01 10:00:00")},
            true, 1800)
                        .toUtf8());
        Service.write(ServiceUnitText(QStringLiteral("100%"), Uuid,
            {Runner, QStringLiteral("--scheduled"), Uuid, QStringLiteral("--store"),
                QStringLiteral("/home/a b/100%/tasks"), QStringLiteral("--state"),
                QStringLiteral("/home/$USER/state")},
            10)
                          .toUtf8());
        Timer.close();
        Service.close();
        const auto Result = sorvane::test::runTool(QStringLiteral("systemd-analyze"),
            {QStringLiteral("verify"), QStringLiteral("--man=no"), Timer.fileName(),
                Service.fileName()});
        QVERIFY2(Result.ok(), qPrintable(Result.describe()));
        QVERIFY2(Result.err.trimmed().isEmpty(), Result.err.constData());
    }

    void execLinesSplitBack_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("plain") << QStringList {"/usr/bin/x", "--scheduled", Uuid};
        QTest::newRow("blanks and specials")
            << QStringList {"/opt/a b/x", "100%", "$HOME", "\"q\"", "back\\slash", "it's", "`cmd`"};
    }
    void execLinesSplitBack()
    {
        QFETCH(QStringList, arguments);
        // sh reads the crontab command
        const auto Sh = sorvane::test::runTool(QStringLiteral("sh"),
            {QStringLiteral("-c"),
                QStringLiteral("printf '%s\\n' ")
                    + CronCommandLine(arguments.mid(0))
                          .replace(QStringLiteral("\\%"), QStringLiteral("%"))});
        QVERIFY2(Sh.ok(), qPrintable(Sh.describe()));
        QCOMPARE(QString::fromUtf8(Sh.out), arguments.join(u'\n') + u'\n');
        QVERIFY(
            !CronCommandLine(arguments).contains(QRegularExpression(QStringLiteral("[^\\\\]%"))));
        // the desktop entry passes desktop-file-validate
        QVERIFY2(sorvane::test::hasTool(QStringLiteral("desktop-file-validate")),
            "desktop-file-validate is needed");
        const QString File = sorvane::test::testRoots().root() + QStringLiteral("/entry.desktop");
        QFile Entry(File);
        QVERIFY(Entry.open(QIODevice::WriteOnly));
        Entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=x\nExec=%1\n")
                        .arg(DesktopExecLine(arguments))
                        .toUtf8());
        Entry.close();
        const auto Validate =
            sorvane::test::runTool(QStringLiteral("desktop-file-validate"), {File});
        QVERIFY2(
            Validate.ok() && Validate.out.trimmed().isEmpty(), qPrintable(Validate.describe()));
    }

    void cronFallback()
    {
        TFakeTaskHost Host;
        Host.HasSystemctl = true;  // present, but no user manager answers
        Host.HasCrontab = Host.CronRuns = true;
        Host.Crontab = "MAILTO=me\n0 5 * * * /usr/bin/other 50%\n";
        TTaskUnits Units(FConfig + QStringLiteral("-cron"));
        QCOMPARE(Units.Backend(), TTaskBackend::Cron);
        QCOMPARE(Units.Apply(Uuid, DailyTask(false, false)), 0);
        const QString Tab = QString::fromUtf8(Host.Crontab);
        QVERIFY(Tab.startsWith(
            QStringLiteral("MAILTO=me\n0 5 * * * /usr/bin/other 50%\n# BEGIN sorvane")));
        QVERIFY(Tab.contains(
            QStringLiteral("\n0 10 * * * '/opt/Sorvane 6/bin/sorvane-taskrun' '--scheduled' '")
            + Uuid + QStringLiteral("' '--store' '") + TTaskStore::DefaultRoot()
            + QStringLiteral("' '--state' '") + TTaskStore::DefaultStateRoot()
            + QStringLiteral("'\n# END")));
        QVERIFY(!Tab.contains(QStringLiteral("job 1")));
        // a second task joins the block; a change replaces the line
        const QString Other = QStringLiteral("11111111-2222-4333-8444-555555555555");
        QCOMPARE(Units.Apply(Other, DailyTask(false, false)), 0);
        QCOMPARE(QString::fromUtf8(Host.Crontab).count(QStringLiteral("sorvane-taskrun")), 2);
        QCOMPARE(Units.Apply(Uuid, DailyTask(false, false)), 0);
        QCOMPARE(QString::fromUtf8(Host.Crontab).count(QStringLiteral("sorvane-taskrun")), 2);
        QCOMPARE(Units.Remove(Uuid), 0);
        QCOMPARE(Units.Remove(Other), 0);
        QCOMPARE(QString::fromUtf8(Host.Crontab),
            QStringLiteral("MAILTO=me\n0 5 * * * /usr/bin/other 50%\n"));
        // no unit files in the cron case
        QVERIFY(!QFileInfo::exists(Units.UnitFolder()));
    }

    void noScheduler()
    {
        TFakeTaskHost Host;
        TTaskUnits Units(FConfig + QStringLiteral("-none"));
        QCOMPARE(Units.Backend(), TTaskBackend::None);
        QCOMPARE(Units.Apply(Uuid, DailyTask(false, false)), 0);
        QVERIFY(Host.Calls.isEmpty() || Host.SystemctlCalls().isEmpty());
    }

    void machineHostRunsFakeSystemctl()
    {
        // the machine's host against a systemctl of ours that records its calls
        const QString Bin = sorvane::test::testRoots().root() + QStringLiteral("/fakebin");
        QDir().mkpath(Bin);
        const QString Log = Bin + QStringLiteral("/calls.log");
        QFile Script(Bin + QStringLiteral("/systemctl"));
        QVERIFY(Script.open(QIODevice::WriteOnly));
        Script.write(
            QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\necho answered\n").arg(Log).toUtf8());
        Script.close();
        Script.setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray OldPath = qgetenv("PATH");
        qputenv("PATH", Bin.toUtf8() + ":/usr/bin:/bin");
        SetTaskCommandHost(nullptr);
        TTaskUnits Units(FConfig + QStringLiteral("-machine"));
        const TTaskBackend Backend = Units.Backend();
        QByteArray Output;
        int Exit = -1;
        const int Rc = TaskCommandHost().Run(QStringLiteral("systemctl"),
            {QStringLiteral("--user"), QStringLiteral("x y")}, "in", Output, Exit);
        qputenv("PATH", OldPath);
        QCOMPARE(Backend, TTaskBackend::Systemd);
        QCOMPARE(Rc, 0);
        QCOMPARE(Exit, 0);
        QCOMPARE(Output, QByteArray("answered\n"));
        QCOMPARE(ReadText(Log), QStringLiteral("--user show-environment\n--user x y\n"));
    }

    void cronCountsOnlyWithItsDaemon_data()
    {
        QTest::addColumn<bool>("hasCrontab");
        QTest::addColumn<bool>("daemon");
        QTest::addColumn<int>("backend");
        QTest::newRow("crontab and daemon") << true << true << int(TTaskBackend::Cron);
        QTest::newRow("crontab, no daemon") << true << false << int(TTaskBackend::None);
        QTest::newRow("daemon, no crontab") << false << true << int(TTaskBackend::None);
    }
    void cronCountsOnlyWithItsDaemon()
    {
        QFETCH(bool, hasCrontab);
        QFETCH(bool, daemon);
        QFETCH(int, backend);
        TFakeTaskHost Host;
        Host.HasSystemctl = true;  // present, but no user manager answers
        Host.HasCrontab = hasCrontab;
        Host.CronRuns = daemon;
        TTaskUnits Units(FConfig + QStringLiteral("-daemon"));
        QCOMPARE(int(Units.Backend()), backend);
    }

    // The machine changed its scheduler between registering and deleting: what the earlier
    // one holds of the task goes all the same, and applying again leaves no second firing.
    void removalClearsEveryBackend()
    {
        const QString Config = FConfig + QStringLiteral("-switch");
        const QString Unit = Config + QStringLiteral("/systemd/user/sorvane-task-") + Uuid;
        TFakeTaskHost Host;
        Host.HasSystemctl = true;
        Host.HasCrontab = Host.CronRuns = true;
        Host.Crontab = "0 5 * * * /usr/bin/own\n";
        {
            TTaskUnits Cron(Config);
            QCOMPARE(Cron.Backend(), TTaskBackend::Cron);
            QCOMPARE(Cron.Apply(Uuid, DailyTask(false, false)), 0);
            QVERIFY(Host.Crontab.contains(Uuid.toUtf8()));
        }
        Host.SystemdAnswers = true;
        {
            TTaskUnits Systemd(Config);
            QCOMPARE(Systemd.Backend(), TTaskBackend::Systemd);
            QCOMPARE(Systemd.Remove(Uuid), 0);
            QCOMPARE(Host.Crontab, QByteArray("0 5 * * * /usr/bin/own\n"));
            // back on cron, once more, then registered anew under systemd: one firing only
            QCOMPARE(Systemd.Apply(Uuid, DailyTask(false, false)), 0);
            QVERIFY(QFileInfo::exists(Unit + QStringLiteral(".timer")));
        }
        Host.SystemdAnswers = false;
        {
            TTaskUnits Cron(Config);
            QCOMPARE(Cron.Apply(Uuid, DailyTask(false, false)), 0);
            QVERIFY(!QFileInfo::exists(Unit + QStringLiteral(".timer")));
            QVERIFY(!QFileInfo::exists(Unit + QStringLiteral(".service")));
            QVERIFY(Host.Crontab.contains(Uuid.toUtf8()));
        }
        Host.SystemdAnswers = true;
        {
            TTaskUnits Systemd(Config);
            QCOMPARE(Systemd.Apply(Uuid, DailyTask(false, false)), 0);
            QVERIFY(!Host.Crontab.contains(Uuid.toUtf8()));
            QCOMPARE(Systemd.Remove(Uuid), 0);
            QVERIFY(!QFileInfo::exists(Unit + QStringLiteral(".timer")));
        }
    }

    // With cron installed but stopped nothing runs: changing a task (say, switching it off in
    // the list) keeps its crontab lines, which fire again once cron runs.
    void stoppedCronKeepsItsLines()
    {
        const QString Config = FConfig + QStringLiteral("-stopped");
        TFakeTaskHost Host;
        Host.HasSystemctl = true;  // present, but no user manager answers
        Host.HasCrontab = Host.CronRuns = true;
        {
            TTaskUnits Cron(Config);
            QCOMPARE(Cron.Apply(Uuid, DailyTask(false, false)), 0);
            QVERIFY(Host.Crontab.contains(Uuid.toUtf8()));
        }
        Host.CronRuns = false;
        const QByteArray Before = Host.Crontab;
        TTaskUnits Stopped(Config);
        QCOMPARE(Stopped.Backend(), TTaskBackend::None);
        QCOMPARE(Stopped.Apply(Uuid, DailyTask(false, false)), 0);
        QCOMPARE(Host.Crontab, Before);
        // deleting the task takes its lines all the same
        QCOMPARE(Stopped.Remove(Uuid), 0);
        QVERIFY(!Host.Crontab.contains(Uuid.toUtf8()));
    }

    // A step the machine's systemctl refuses is told by the command and what it said on
    // standard error, not by an errno alone.
    void refusalSaysWhy()
    {
        sorvane::test::FakeTool Tools(QStringLiteral("systemctl"),
            "case \"$2\" in enable) echo 'Failed to enable unit: Access denied' >&2; exit 1;; "
            "esac");
        Tools.addTool(QStringLiteral("crontab"), "exit 1");  // the user has no crontab
        TTaskUnits Units(FConfig + QStringLiteral("-refused"));
        QCOMPARE(Units.Backend(), TTaskBackend::Systemd);
        QCOMPARE(Units.Apply(Uuid, DailyTask(false, false)), EIO);
        const QString Said = Units.ErrorText();
        QVERIFY2(Said.startsWith(
                     QStringLiteral("\"systemctl --user enable sorvane-task-%1.timer\" failed: ")
                         .arg(Uuid)),
            qPrintable(Said));
        QVERIFY2(Said.endsWith(QStringLiteral("Failed to enable unit: Access denied")),
            qPrintable(Said));
        QVERIFY(Tools.calls().contains(
            QStringLiteral("--user enable sorvane-task-%1.timer").arg(Uuid)));
    }

    // Settings of the task that the units carry: each unit pair passes systemd's own check.
    void settingsInUnits_data()
    {
        QTest::addColumn<int>("priority");  // the task's value, -1 none
        QTest::addColumn<int>("randomDelay");  // seconds
        QTest::addColumn<QString>("timerLine");  // expected in the timer, empty: no such line
        QTest::addColumn<QString>("serviceLine");
        QTest::newRow("plain") << -1 << 0 << QString() << QString();
        QTest::newRow("random delay")
            << -1 << 5400 << QStringLiteral("RandomizedDelaySec=5400") << QString();
        QTest::newRow("below normal") << 7 << 0 << QString() << QStringLiteral("Nice=10");
        QTest::newRow("lowest") << 9 << 0 << QString() << QStringLiteral("Nice=15");
        QTest::newRow("idle") << 10 << 30 << QStringLiteral("RandomizedDelaySec=30")
                              << QStringLiteral("Nice=19");
        QTest::newRow("normal") << 5 << 0 << QString() << QString();
        QTest::newRow("high is not granted") << 1 << 0 << QString() << QString();
    }
    void settingsInUnits()
    {
        QFETCH(int, priority);
        QFETCH(int, randomDelay);
        QFETCH(QString, timerLine);
        QFETCH(QString, serviceLine);
        QVERIFY2(
            sorvane::test::hasTool(QStringLiteral("systemd-analyze")), "systemd-analyze is needed");
        TFakeTaskHost Host;
        Host.HasSystemctl = Host.SystemdAnswers = true;
        const QString Root = sorvane::test::testRoots().root() + QStringLiteral("/settings-")
            + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        // a runner that exists, since verify checks ExecStart's program
        SetTaskRunnerProgram(QStandardPaths::findExecutable(QStringLiteral("true")));
        TTaskUnits Units(Root + QStringLiteral("/config"));
        Units.SetStoreFolders(Root + QStringLiteral("/my tasks"), Root + QStringLiteral("/state"));
        TWinTask Task;
        Task.NewAction(taExec)->SetPath(QStringLiteral("/usr/bin/sorvex"));
        TWinTaskTrigger* T = Task.NewTrigger(ttTime);
        T->SetStartTime(QDateTimeToDateTime(QDateTime(QDate(2027, 1, 1), QTime(10, 0))));
        T->SetRandomDelay(quint32(randomDelay));
        if (priority >= 0)
            Task.Settings().SetPriority(PriorityFromApi(priority));
        QCOMPARE(Units.Apply(Uuid, Task.Definition()), 0);
        SetTaskRunnerProgram(QStringLiteral("/opt/Sorvane 6/bin/sorvane-taskrun"));
        const QString Base = Units.UnitFolder() + QStringLiteral("/sorvane-task-") + Uuid;
        const QString Timer = ReadText(Base + QStringLiteral(".timer")),
                      Service = ReadText(Base + QStringLiteral(".service"));
        QCOMPARE(Timer.contains(QStringLiteral("\nRandomizedDelaySec=")), !timerLine.isEmpty());
        if (!timerLine.isEmpty())
            QVERIFY2(Timer.contains(u'\n' + timerLine + u'\n'), qPrintable(Timer));
        QCOMPARE(Service.contains(QStringLiteral("\nNice=")), !serviceLine.isEmpty());
        if (!serviceLine.isEmpty())
            QVERIFY2(Service.contains(u'\n' + serviceLine + u'\n'), qPrintable(Service));
        // the store's folders travel with the line
        QVERIFY2(
            Service.contains(QStringLiteral("\"--store\" \"") + Root
                + QStringLiteral("/my tasks\" \"--state\" \"") + Root + QStringLiteral("/state\"")),
            qPrintable(Service));
        const auto Result = sorvane::test::runTool(QStringLiteral("systemd-analyze"),
            {QStringLiteral("verify"), QStringLiteral("--man=no"), Base + QStringLiteral(".timer"),
                Base + QStringLiteral(".service")});
        QVERIFY2(Result.ok(), qPrintable(Result.describe()));
        QVERIFY2(Result.err.trimmed().isEmpty(), Result.err.constData());
    }

    // "Run whether the user is logged on or not": logind keeps the user's manager after
    // logout; a refusal is told, and the task is registered all the same.
    void passwordTaskAsksForLingering_data()
    {
        QTest::addColumn<int>("logonType");
        QTest::addColumn<bool>("lingering");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("warned");
        QTest::newRow("logged-on user") << int(ltToken) << false << true << false << false;
        QTest::newRow("password, granted") << int(ltPassword) << false << true << true << false;
        QTest::newRow("password, lingering already")
            << int(ltPassword) << true << false << false << false;
        QTest::newRow("password, refused") << int(ltPassword) << false << false << true << true;
    }
    void passwordTaskAsksForLingering()
    {
        QFETCH(int, logonType);
        QFETCH(bool, lingering);
        QFETCH(bool, allowed);
        QFETCH(bool, asked);
        QFETCH(bool, warned);
        TFakeTaskHost Host;
        Host.HasSystemctl = Host.SystemdAnswers = true;
        Host.Lingering = lingering;
        Host.LingerAllowed = allowed;
        TTaskUnits Units(FConfig + QStringLiteral("-linger"));
        QDomDocument Definition = DailyTask(false, false);
        TWinTask(Definition).SetLogonType(TLogonType(logonType));
        QCOMPARE(Units.Apply(Uuid, Definition), 0);
        bool Asked = false;
        for (const TFakeTaskHost::Call& C : Host.Calls)
            if (C.Program == QLatin1String("loginctl")
                && C.Arguments.contains(QStringLiteral("enable-linger")))
                Asked = true;
        QCOMPARE(Asked, asked);
        QCOMPARE(!Units.Warning().isEmpty(), warned);
        QCOMPARE(Host.Lingering, lingering || (allowed && asked));
        QVERIFY(QFileInfo::exists(Units.UnitFolder() + QStringLiteral("/sorvane-task-") + Uuid
            + QStringLiteral(".timer")));
        QCOMPARE(Units.Remove(Uuid), 0);
    }

    void sessionKeptForTheTask_data()
    {
        QTest::addColumn<int>("logonType");
        QTest::addColumn<QStringList>("kept");
        const QStringList Always = {"XDG_CONFIG_HOME=/s/config", "XDG_DATA_HOME=/s/data",
            "XDG_STATE_HOME=/s/state", "GADGETSAVE_DEVICES=/s/phone:/s/camera", "LANG=de_DE.UTF-8"};
        QTest::newRow("logged-on user: with the display") << int(ltToken)
                                                          << Always
                + QStringList {
                    "DISPLAY=:7", "WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR=/run/user/1000"};
        QTest::newRow("logged on or not: no display") << int(ltPassword) << Always;
    }
    void sessionKeptForTheTask()
    {
        QFETCH(int, logonType);
        QFETCH(QStringList, kept);
        QProcessEnvironment Session;
        for (const char* Pair :
            {"XDG_CONFIG_HOME=/s/config", "XDG_DATA_HOME=/s/data", "XDG_STATE_HOME=/s/state",
                "GADGETSAVE_DEVICES=/s/phone:/s/camera", "LANG=de_DE.UTF-8", "DISPLAY=:7",
                "WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR=/run/user/1000", "SECRET_TOKEN=x",
                "PATH=/usr/bin", "TZ=line\nbreak"}) {
            const QString Text = QString::fromUtf8(Pair);
            Session.insert(Text.section(u'=', 0, 0), Text.section(u'=', 1));
        }
        QDomDocument Definition = DailyTask(false, false);
        TWinTask(Definition).SetLogonType(TLogonType(logonType));
        QStringList Got = TaskSessionVariables(Definition, Session);
        Got.sort();
        kept.sort();
        QCOMPARE(Got, kept);
    }

    void storeKeepsTheSession()
    {
        const QString Root = sorvane::test::testRoots().root() + QStringLiteral("/store-session");
        TTaskStore Store(Root + QStringLiteral("/tasks"), Root + QStringLiteral("/state"));
        qputenv("GADGETSAVE_DEVICES", "/media/phone");
        QString Id;
        const int Rc = Store.Register(
            QStringLiteral("\\"), QStringLiteral("Kept"), DailyTask(false, false), Id);
        qunsetenv("GADGETSAVE_DEVICES");
        QCOMPARE(Rc, 0);
        QVERIFY(Store.ReadSession(Id).contains(QStringLiteral("GADGETSAVE_DEVICES=/media/phone")));
        // a variable no task keeps is not given to a run, even when the file names it
        {
            QFile File(Store.SessionFile(Id));
            QVERIFY(File.open(QIODevice::Append));
            File.write("LD_PRELOAD=/tmp/evil.so\nXDG_DATA_HOME=/s/data\n");
        }
        QVERIFY(!Store.ReadSession(Id).join(u'\n').contains(QStringLiteral("LD_PRELOAD")));
        QVERIFY(Store.ReadSession(Id).contains(QStringLiteral("XDG_DATA_HOME=/s/data")));
        QCOMPARE(QFileInfo(Store.SessionFile(Id)).permissions()
                & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());
        QCOMPARE(Store.Remove(QStringLiteral("\\"), QStringLiteral("Kept")), 0);
        QVERIFY(!QFileInfo::exists(Store.SessionFile(Id)));
    }

    // What an earlier version registered: the definition and its crontab line with the uuid
    // alone, no kept session. Renewal gives it the current line and the session it is called
    // with; a task registered now keeps its own session and costs the scheduler nothing; a
    // renewal the scheduler refuses is tried again on the next call.
    void renewOldRegistrations_data()
    {
        QTest::addColumn<bool>("earlier");  // registered by an earlier version
        QTest::addColumn<bool>("crontabFails");  // the first renewal cannot write the crontab
        QTest::newRow("earlier version's task") << true << false;
        QTest::newRow("task registered now") << false << false;
        QTest::newRow("refused, then renewed") << true << true;
    }
    void renewOldRegistrations()
    {
        QFETCH(bool, earlier);
        QFETCH(bool, crontabFails);
        const QString Root = sorvane::test::testRoots().root() + QStringLiteral("/renew ")
            + QString::fromLatin1(QTest::currentDataTag());
        TFakeTaskHost Host;
        Host.HasCrontab = Host.CronRuns = true;
        Host.Crontab = "MAILTO=me\n";
        auto Units = std::make_shared<TTaskUnits>(Root + QStringLiteral("/config"));
        TTaskStore Store(Root + QStringLiteral("/tasks"), Root + QStringLiteral("/state"), Units);
        QString Id = Uuid;
        if (earlier) {
            QVERIFY(QDir().mkpath(Store.Root()));
            QFile File(Store.Root() + u'/' + Uuid + QStringLiteral(".xml"));
            QVERIFY(File.open(QIODevice::WriteOnly));
            File.write(TaskXmlBytes(DailyTask(false, false)));
            File.close();
            const QStringList OldLine = {TaskRunnerProgram(), QStringLiteral("--scheduled"), Uuid};
            Host.Crontab +=
                "# BEGIN sorvane scheduled tasks (written by Sorvane; do not edit)\n0 10 * * * "
                + CronCommandLine(OldLine).toUtf8() + "\n# END sorvane scheduled tasks\n";
        } else {
            qputenv("GADGETSAVE_DEVICES", "/media/registering");
            const int Rc = Store.Register(
                QStringLiteral("\\"), QStringLiteral("Now"), DailyTask(false, false), Id);
            qunsetenv("GADGETSAVE_DEVICES");
            QCOMPARE(Rc, 0);
        }
        QProcessEnvironment Opening;
        Opening.insert(QStringLiteral("GADGETSAVE_DEVICES"), QStringLiteral("/media/opening"));
        Opening.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin"));
        const QByteArray Before = Host.Crontab;
        const qsizetype CallsBefore = Host.Calls.size();
        Host.CrontabWriteFails = crontabFails;
        if (crontabFails) {
            QCOMPARE(Store.RenewOldRegistrations(Opening), EIO);
            QCOMPARE(Host.Crontab, Before);
            QVERIFY(!QFileInfo::exists(Store.SessionFile(Id)));
            Host.CrontabWriteFails = false;
        }
        QCOMPARE(Store.RenewOldRegistrations(Opening), 0);
        if (!earlier)
            QCOMPARE(Host.Calls.size(), CallsBefore);
        const QString Tab = QString::fromUtf8(Host.Crontab);
        QVERIFY2(Tab.startsWith(QStringLiteral("MAILTO=me\n# BEGIN sorvane")), qPrintable(Tab));
        QCOMPARE(Tab.count(QStringLiteral("sorvane-taskrun")), 1);
        const QStringList Current = {TaskRunnerProgram(), QStringLiteral("--scheduled"), Id,
            QStringLiteral("--store"), Store.Root(), QStringLiteral("--state"), Store.StateRoot()};
        QVERIFY2(Tab.contains(u' ' + CronCommandLine(Current) + u'\n'), qPrintable(Tab));
        const QString Kept =
            QStringLiteral("GADGETSAVE_DEVICES=/media/") + (earlier ? "opening" : "registering");
        QVERIFY(Store.ReadSession(Id).contains(Kept));
        QCOMPARE(Store.ReadSession(Id).filter(QStringLiteral("GADGETSAVE_DEVICES")).size(), 1);
        // renewed once: the next open finds nothing to do
        const qsizetype CallsAfter = Host.Calls.size();
        QCOMPARE(Store.RenewOldRegistrations(Opening), 0);
        QCOMPARE(Host.Calls.size(), CallsAfter);
    }

    void storeMaterialises()
    {
        TFakeTaskHost Host;
        Host.HasSystemctl = Host.SystemdAnswers = true;
        const QString Root = sorvane::test::testRoots().root() + QStringLiteral("/store-units");
        auto Units = std::make_shared<TTaskUnits>(Root + QStringLiteral("/config"));
        TTaskStore Store(Root + QStringLiteral("/tasks"), Root + QStringLiteral("/state"), Units);
        QString Id;
        QCOMPARE(Store.Register(
                     QStringLiteral("\\"), QStringLiteral("Daily"), DailyTask(false, false), Id),
            0);
        QVERIFY(QFileInfo::exists(Units->UnitFolder() + QStringLiteral("/sorvane-task-") + Id
            + QStringLiteral(".timer")));
        QCOMPARE(Store.Remove(QStringLiteral("\\"), QStringLiteral("DAILY")), 0);
        QVERIFY(!QFileInfo::exists(Units->UnitFolder() + QStringLiteral("/sorvane-task-") + Id
            + QStringLiteral(".timer")));
        QVERIFY(Store.FindTaskFile(Id).isEmpty());
    }
};

SORVANE_TEST_MAIN(TestTaskUnits)
#include "tst_TaskUnits.moc"
