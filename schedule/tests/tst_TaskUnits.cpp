#include "schedule/TaskUnits.h"

#include "common/FileUtils.h"
#include "schedule/TaskStore.h"
#include "schedule/WinTask.h"
#include "schedule/tests/FakeTaskHost.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    Task.WriteText(QStringLiteral("RegistrationInfo"), QStringLiteral("URI"), QStringLiteral("\\Backup 100% %date%"));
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

} // namespace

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
        const QString Timer = ReadText(Units.UnitFolder() + QStringLiteral("/sorvane-task-") + Uuid + QStringLiteral(".timer"));
        const QString Service = ReadText(Units.UnitFolder() + QStringLiteral("/sorvane-task-") + Uuid + QStringLiteral(".service"));
        QVERIFY(Timer.contains(QStringLiteral("\nOnCalendar=*-*-* 10:00:00\n")));
        QVERIFY(Timer.contains(QStringLiteral("\nAccuracySec=1s\nPersistent=true\n")));
        QVERIFY(Timer.contains(QStringLiteral("Description=Sorvane scheduled task Backup 100%% %%date%%\n")));
        QVERIFY(Service.contains(QStringLiteral("\nExecStart=\"/opt/Sorvane 6/bin/sorvane-taskrun\" \"--scheduled\" \"") + Uuid + u'"'));
        // the option line never reaches a unit
        QVERIFY(!Service.contains(QStringLiteral("job 1")));
        QVERIFY(!Timer.contains(QStringLiteral("job 1")));
        QCOMPARE(Host.SystemctlCalls(), QStringList({"--user show-environment", "--user daemon-reload",
            "--user enable sorvane-task-" + Uuid + ".timer", "--user restart sorvane-task-" + Uuid + ".timer"}));
        const QString Autostart = Units.AutostartFolder() + QStringLiteral("/sorvane-task-") + Uuid + QStringLiteral(".desktop");
        QVERIFY(QFileInfo::exists(Autostart));
        QVERIFY(ReadText(Autostart).contains(QStringLiteral("\"--logon\"")));

        // disabled: the timer goes, and so does the autostart entry
        Host.Calls.clear();
        QDomDocument Disabled = DailyTask(true, false);
        TWinTask(Disabled).Settings().SetEnabled(false);
        QCOMPARE(Units.Apply(Uuid, Disabled), 0);
        QCOMPARE(Host.SystemctlCalls(), QStringList({"--user disable --now sorvane-task-" + Uuid + ".timer",
                                                    "--user daemon-reload"}));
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
        QVERIFY2(sorvane::test::hasTool(QStringLiteral("systemd-analyze")), "systemd-analyze is needed");
        const QString Dir = sorvane::test::testRoots().root() + QStringLiteral("/verify");
        QDir().mkpath(Dir);
        // a runner that exists, since verify checks ExecStart's program
        const QString Runner = QStandardPaths::findExecutable(QStringLiteral("true"));
        const QString Base = Dir + QStringLiteral("/sorvane-task-") + Uuid;
        QFile Timer(Base + QStringLiteral(".timer")), Service(Base + QStringLiteral(".service"));
        QVERIFY(Timer.open(QIODevice::WriteOnly) && Service.open(QIODevice::WriteOnly));
        Timer.write(TimerUnitText(QStringLiteral("100% \\ \"x\"\nnext"), Uuid,
                                  {QStringLiteral("Fri *-*~01..07 10:00:00"), QStringLiteral("*-02,04~01 10:00:00")}, true).toUtf8());
        Service.write(ServiceUnitText(QStringLiteral("100%"), Uuid, Runner).toUtf8());
        Timer.close();
        Service.close();
        const auto Result = sorvane::test::runTool(QStringLiteral("systemd-analyze"),
            {QStringLiteral("verify"), QStringLiteral("--man=no"), Timer.fileName(), Service.fileName()});
        QVERIFY2(Result.ok(), qPrintable(Result.describe()));
        QVERIFY2(Result.err.trimmed().isEmpty(), Result.err.constData());
    }

    void execLinesSplitBack_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("plain") << QStringList {"/usr/bin/x", "--scheduled", Uuid};
        QTest::newRow("blanks and specials") << QStringList {"/opt/a b/x", "100%", "$HOME", "\"q\"", "back\\slash", "it's", "`cmd`"};
    }
    void execLinesSplitBack()
    {
        QFETCH(QStringList, arguments);
        // sh reads the crontab command
        const auto Sh = sorvane::test::runTool(QStringLiteral("sh"), {QStringLiteral("-c"),
            QStringLiteral("printf '%s\\n' ") + CronCommandLine(arguments.mid(0)).replace(QStringLiteral("\\%"), QStringLiteral("%"))});
        QVERIFY2(Sh.ok(), qPrintable(Sh.describe()));
        QCOMPARE(QString::fromUtf8(Sh.out), arguments.join(u'\n') + u'\n');
        QVERIFY(!CronCommandLine(arguments).contains(QRegularExpression(QStringLiteral("[^\\\\]%"))));
        // the desktop entry passes desktop-file-validate
        QVERIFY2(sorvane::test::hasTool(QStringLiteral("desktop-file-validate")), "desktop-file-validate is needed");
        const QString File = sorvane::test::testRoots().root() + QStringLiteral("/entry.desktop");
        QFile Entry(File);
        QVERIFY(Entry.open(QIODevice::WriteOnly));
        Entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=x\nExec=%1\n").arg(DesktopExecLine(arguments)).toUtf8());
        Entry.close();
        const auto Validate = sorvane::test::runTool(QStringLiteral("desktop-file-validate"), {File});
        QVERIFY2(Validate.ok() && Validate.out.trimmed().isEmpty(), qPrintable(Validate.describe()));
    }

    void cronFallback()
    {
        TFakeTaskHost Host;
        Host.HasSystemctl = true;  // present, but no user manager answers
        Host.HasCrontab = true;
        Host.Crontab = "MAILTO=me\n0 5 * * * /usr/bin/other 50%\n";
        TTaskUnits Units(FConfig + QStringLiteral("-cron"));
        QCOMPARE(Units.Backend(), TTaskBackend::Cron);
        QCOMPARE(Units.Apply(Uuid, DailyTask(false, false)), 0);
        const QString Tab = QString::fromUtf8(Host.Crontab);
        QVERIFY(Tab.startsWith(QStringLiteral("MAILTO=me\n0 5 * * * /usr/bin/other 50%\n# BEGIN sorvane")));
        QVERIFY(Tab.contains(QStringLiteral("\n0 10 * * * '/opt/Sorvane 6/bin/sorvane-taskrun' '--scheduled' '") + Uuid + QStringLiteral("'\n# END")));
        QVERIFY(!Tab.contains(QStringLiteral("job 1")));
        // a second task joins the block; a change replaces the line
        const QString Other = QStringLiteral("11111111-2222-4333-8444-555555555555");
        QCOMPARE(Units.Apply(Other, DailyTask(false, false)), 0);
        QCOMPARE(QString::fromUtf8(Host.Crontab).count(QStringLiteral("sorvane-taskrun")), 2);
        QCOMPARE(Units.Apply(Uuid, DailyTask(false, false)), 0);
        QCOMPARE(QString::fromUtf8(Host.Crontab).count(QStringLiteral("sorvane-taskrun")), 2);
        QCOMPARE(Units.Remove(Uuid), 0);
        QCOMPARE(Units.Remove(Other), 0);
        QCOMPARE(QString::fromUtf8(Host.Crontab), QStringLiteral("MAILTO=me\n0 5 * * * /usr/bin/other 50%\n"));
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
        Script.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\necho answered\n").arg(Log).toUtf8());
        Script.close();
        Script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray OldPath = qgetenv("PATH");
        qputenv("PATH", Bin.toUtf8() + ":/usr/bin:/bin");
        SetTaskCommandHost(nullptr);
        TTaskUnits Units(FConfig + QStringLiteral("-machine"));
        const TTaskBackend Backend = Units.Backend();
        QByteArray Output;
        int Exit = -1;
        const int Rc = TaskCommandHost().Run(QStringLiteral("systemctl"), {QStringLiteral("--user"), QStringLiteral("x y")}, "in", Output, Exit);
        qputenv("PATH", OldPath);
        QCOMPARE(Backend, TTaskBackend::Systemd);
        QCOMPARE(Rc, 0);
        QCOMPARE(Exit, 0);
        QCOMPARE(Output, QByteArray("answered\n"));
        QCOMPARE(ReadText(Log), QStringLiteral("--user show-environment\n--user x y\n"));
    }

    void storeMaterialises()
    {
        TFakeTaskHost Host;
        Host.HasSystemctl = Host.SystemdAnswers = true;
        const QString Root = sorvane::test::testRoots().root() + QStringLiteral("/store-units");
        auto Units = std::make_shared<TTaskUnits>(Root + QStringLiteral("/config"));
        TTaskStore Store(Root + QStringLiteral("/tasks"), Root + QStringLiteral("/state"), Units);
        QString Id;
        QCOMPARE(Store.Register(QStringLiteral("\\"), QStringLiteral("Daily"), DailyTask(false, false), Id), 0);
        QVERIFY(QFileInfo::exists(Units->UnitFolder() + QStringLiteral("/sorvane-task-") + Id + QStringLiteral(".timer")));
        QCOMPARE(Store.Remove(QStringLiteral("\\"), QStringLiteral("DAILY")), 0);
        QVERIFY(!QFileInfo::exists(Units->UnitFolder() + QStringLiteral("/sorvane-task-") + Id + QStringLiteral(".timer")));
        QVERIFY(Store.FindTaskFile(Id).isEmpty());
    }
};

SORVANE_TEST_MAIN(TestTaskUnits)
#include "tst_TaskUnits.moc"
