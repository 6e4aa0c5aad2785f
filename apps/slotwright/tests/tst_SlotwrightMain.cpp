#include "apps/slotwright/SlotwrightMain.h"

#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/WinShell.h"
#include "platform/FileIo.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "schedule/DesktopIconDlg.h"
#include "schedule/SelSchedTaskDlg.h"
#include "schedule/TaskSchedDlg.h"
#include "schedule/TaskStore.h"
#include "schedule/TaskUnits.h"
#include "schedule/WinTask.h"
#include "schedule/tests/FakeTaskHost.h"
#include "tests/support/FakeTool.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/DeviceNodes.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace sorvane::test;

namespace {

struct StartCall {
    QStringList arguments;
    bool wait;
};

// A day's call: "YYYY-MM-DD" is local noon, anything else an ISO date and time.
QDateTime CallTime(const QString& Text)
{
    if (Text.size() == 10)
        return QDateTime(QDate::fromString(Text, Qt::ISODate), QTime(12, 0));
    return QDateTime::fromString(Text, Qt::ISODate);
}

QStringList Days(const QDate& First, int Count)
{
    QStringList days;
    for (int i = 0; i < Count; ++i)
        days.append(First.addDays(i).toString(Qt::ISODate));
    return days;
}

// The calls the stand-in recorded in Record, once Count of them are there (a step does not wait
// for the program it starts) or twenty seconds have passed.
QList<QJsonObject> AwaitStandInRecords(const QString& Record, int Count)
{
    QElapsedTimer timer;
    timer.start();
    while (readStandInRecords(Record).size() < Count && timer.elapsed() < 20000)
        QThread::msleep(20);
    return readStandInRecords(Record);
}

QString ArgValue(const QStringList& Arguments, const QString& Option)
{
    for (const QString& a : Arguments)
        if (a.startsWith(Option + QLatin1Char(':')))
            return a.mid(Option.size() + 1);
    return QString();
}

// The planner's controls, found by their object names.
template <class T>
T* FindControl(const QWidget& Form, const char* Name)
{
    T* control = Form.findChild<T*>(QLatin1String(Name));
    if (!control)
        QTest::qFail(qPrintable(QStringLiteral("no control %1").arg(QLatin1String(Name))), __FILE__, __LINE__);
    return control;
}

struct PlannerControls {
    explicit PlannerControls(const QWidget& Form)
        : lvSchedules(FindControl<QTreeWidget>(Form, "lvSchedules"))
        , leName(FindControl<QLineEdit>(Form, "leName"))
        , leTask(FindControl<QLineEdit>(Form, "leTask"))
        , btnSelTask(FindControl<QPushButton>(Form, "btnSelTask"))
        , edCycles(FindControl<QSpinBox>(Form, "edCycles"))
        , edSteps(FindControl<QSpinBox>(Form, "edSteps"))
        , cbWeekDay(FindControl<QComboBox>(Form, "cbWeekDay"))
        , rbDifferential(FindControl<QRadioButton>(Form, "rbDifferential"))
        , rbIncremental(FindControl<QRadioButton>(Form, "rbIncremental"))
        , cbSilent(FindControl<QCheckBox>(Form, "cbSilent"))
        , btnAdd(FindControl<QPushButton>(Form, "btnAdd"))
        , btnReplace(FindControl<QPushButton>(Form, "btnReplace"))
        , btnRemove(FindControl<QPushButton>(Form, "btnRemove"))
        , btnCreateTask(FindControl<QPushButton>(Form, "btnCreateTask"))
        , btnShowTasks(FindControl<QPushButton>(Form, "btnShowTasks"))
        , btnShortcut(FindControl<QPushButton>(Form, "btnShortcut"))
        , btnStart(FindControl<QPushButton>(Form, "btnStart"))
    {
    }
    QTreeWidget* const lvSchedules;
    QLineEdit* const leName;
    QLineEdit* const leTask;
    QPushButton* const btnSelTask;
    QSpinBox* const edCycles;
    QSpinBox* const edSteps;
    QComboBox* const cbWeekDay;
    QRadioButton* const rbDifferential;
    QRadioButton* const rbIncremental;
    QCheckBox* const cbSilent;
    QPushButton* const btnAdd;
    QPushButton* const btnReplace;
    QPushButton* const btnRemove;
    QPushButton* const btnCreateTask;
    QPushButton* const btnShowTasks;
    QPushButton* const btnShortcut;
    QPushButton* const btnStart;
};

}  // namespace

class TestSlotwrightMain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dayNumberKeepsItsEpoch();
    void readDefaultsAndSectionName();
    void loadValidates_data();
    void loadValidates();
    void countAboveMaximumIsReported();
    void hundredthScheduleRefused();
    void validate_data();
    void validate();
    void findIgnoresCase();
    void rotation_data();
    void rotation();
    void optionsPassIntact();
    void repeatAfterAskingRunsPreviousStep();
    void failedStartKeepsState();
    void silentStepWritesEvent();
    void standInReceivesSteps();
    void stateStoredBySectionName();
    void storeWaitsForTheLock();
    void commandLine_data();
    void commandLine();
    void stepAsProcess_data();
    void stepAsProcess();
    void taskNames_data();
    void taskNames();
    void shortcutArgumentsReadBack();
    void listColumnsAndActiveFlags();
    void saveKeepsStepState();
    void saveKeepsDeviceNode();
    void saveKeepsUnreadableSettings_data();
    void saveKeepsUnreadableSettings();
    void damagedSettingsStopTheStep_data();
    void damagedSettingsStopTheStep();
    void windowOnDefaults();
    void editorFollowsList();
    void addRefused_data();
    void addRefused();
    void addReplaceRemove();
    void secondWindowLosesNothing();
    void scheduledTaskForSchedule();
    void shortcutForSchedule();
    void newScheduleFiresWhileWindowOpen();
    void tasksKeptWithoutScheduler();

private:
    QString WriteIni(const QString& Name, const TSchedules& List);
    std::unique_ptr<THauptForm> OpenForm(const QString& Ini, bool WithScheduler = false);
    TFakeTaskHost* m_host = nullptr;
    QString m_config;
    QTemporaryDir m_dir;
    QString m_job;
    QString m_socketPath;
    int m_socket = -1;
};

void TestSlotwrightMain::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_job = m_dir.filePath(QStringLiteral("my job.buj"));
    QFile job(m_job);
    QVERIFY(job.open(QIODevice::WriteOnly));
    job.write("[Global]\r\n");
    job.close();
    // The system log of the steps is a socket of ours.
    m_socketPath = m_dir.filePath(QStringLiteral("log"));
    qputenv("SORVANE_SYSLOG_SOCKET", QFile::encodeName(m_socketPath));
    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    QVERIFY(m_socket >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(m_socketPath);
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QCOMPARE(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Scheduled tasks go to a store of the test; systemctl is a recording stand-in.
    m_host = new TFakeTaskHost;
    m_host->HasSystemctl = m_host->SystemdAnswers = true;
    SetTaskRunnerProgram(QStandardPaths::findExecutable(QStringLiteral("true")));
}

void TestSlotwrightMain::dayNumberKeepsItsEpoch()
{
    QCOMPARE(DayNumber(QDate(2024, 1, 1)), 45292);
    QCOMPARE(DayNumber(QDate(1899, 12, 30)), 0);
    QCOMPARE(QDate(2024, 1, 1).dayOfWeek(), 1);
}

void TestSlotwrightMain::readDefaultsAndSectionName()
{
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[Config]\nCount=4\n[Sched03]\nTask=/x.buj\n"));
    const TSchedules list = ReadSchedules(ini);
    QCOMPARE(list.size(), 4);
    const TSchedTask& s = list.at(3);
    QCOMPARE(s.SName, QStringLiteral("Sched03"));
    QCOMPARE(s.Task, QStringLiteral("/x.buj"));
    QCOMPARE(s.Cycles, 2);
    QCOMPARE(s.Steps, 7);
    QCOMPARE(s.FirstDay, 1);
    QVERIFY(s.Diff);
    QVERIFY(!s.Silent);
    QCOMPARE(s.NextCyc, 0);
}

void TestSlotwrightMain::loadValidates_data()
{
    QTest::addColumn<QString>("keys");
    // Expected Cycles, Steps, FirstDay, NextCyc, LastFull, LastDay, and whether reported.
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<bool>("reported");
    QTest::newRow("sound") << "Cycles=2\nSteps=3\nNextCycle=4\nLastDay=45000"
                           << QList<int> {2, 3, 1, 4, 0, 45000} << false;
    QTest::newRow("steps zero") << "Cycles=2\nSteps=0\nNextCycle=4\nLastDay=45000"
                                << QList<int> {2, 7, 1, 0, 0, 0} << true;
    QTest::newRow("steps negative") << "Steps=-3" << QList<int> {2, 7, 1, 0, 0, 0} << true;
    QTest::newRow("cycles zero") << "Cycles=0\nSteps=3\nNextCycle=2"
                                 << QList<int> {2, 3, 1, 0, 0, 0} << true;
    QTest::newRow("weekly first day 9") << "FirstDay=9\nNextCycle=3"
                                        << QList<int> {2, 7, 1, 0, 0, 0} << true;
    QTest::newRow("weekly first day 0") << "FirstDay=0" << QList<int> {2, 7, 1, 0, 0, 0} << true;
    QTest::newRow("first day 0 not weekly") << "Steps=3\nFirstDay=0"
                                            << QList<int> {2, 3, 0, 0, 0, 0} << false;
    QTest::newRow("weekly 100 cycles") << "Cycles=100" << QList<int> {99, 7, 1, 0, 0, 0} << true;
    QTest::newRow("1000 steps") << "Cycles=100\nSteps=10"
                                << QList<int> {99, 10, 1, 0, 0, 0} << true;
    QTest::newRow("steps huge") << "Cycles=2000000000\nSteps=2000000000"
                                << QList<int> {99, 7, 1, 0, 0, 0} << true;
    QTest::newRow("next beyond rotation") << "Cycles=2\nSteps=3\nNextCycle=7\nLastDay=45000"
                                          << QList<int> {2, 3, 1, 0, 0, 0} << true;
    QTest::newRow("last full beyond") << "LastFull=15\nNextCycle=3"
                                      << QList<int> {2, 7, 1, 0, 0, 0} << true;
    QTest::newRow("last day negative") << "LastDay=-1\nNextCycle=3"
                                       << QList<int> {2, 7, 1, 0, 0, 0} << true;
}

void TestSlotwrightMain::loadValidates()
{
    QFETCH(QString, keys);
    QFETCH(QList<int>, expected);
    QFETCH(bool, reported);
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[Config]\nCount=1\n[Sched00]\nName=A\n") + keys + QLatin1Char('\n'));
    QStringList problems;
    const TSchedTask s = ReadSchedules(ini, &problems).value(0);
    QCOMPARE((QList<int> {s.Cycles, s.Steps, s.FirstDay, s.NextCyc, s.LastFull, s.LastDay}), expected);
    QCOMPARE(!problems.isEmpty(), reported);
    QCOMPARE(ValidateSchedule({}, -1, TSchedTask {QStringLiteral("A"), m_job, s.Cycles, s.Steps, s.FirstDay}), 0);
}

void TestSlotwrightMain::countAboveMaximumIsReported()
{
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[Config]\nCount=120\n"));
    QStringList problems;
    QCOMPARE(ReadSchedules(ini, &problems).size(), MaxSchedules);
    QCOMPARE(problems.size(), 1);
    QVERIFY(problems.first().contains(QStringLiteral("120")));
}

void TestSlotwrightMain::hundredthScheduleRefused()
{
    TSchedules list;
    for (int i = 0; i < MaxSchedules; ++i)
        QVERIFY(AddSchedule(list, TSchedTask {QStringLiteral("S%1").arg(i), m_job}));
    QVERIFY(!AddSchedule(list, TSchedTask {QStringLiteral("extra"), m_job}));
    QCOMPARE(list.size(), MaxSchedules);

    TMemIniFile ini;
    WriteSchedules(ini, list);
    QCOMPARE(ini.ReadInteger(QStringLiteral("Config"), QStringLiteral("Count"), 0), 99);
    QCOMPARE(ini.ReadString(QStringLiteral("Sched98"), QStringLiteral("Name"), QString()),
             QStringLiteral("S98"));
    QCOMPARE(ReadSchedules(ini).size(), 99);

    // More than fit are refused as a whole, never cut short without a word.
    list.append(TSchedTask {QStringLiteral("extra"), m_job});
    TMemIniFile other;
    QVERIFY_THROWS_EXCEPTION(EIniFileError, WriteSchedules(other, list));
    QVERIFY(other.ReadSections().isEmpty());
}

void TestSlotwrightMain::validate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("jobExists");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<int>("firstDay");
    QTest::addColumn<int>("editIndex");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::newRow("ok") << "New" << true << 3 << 2 << 0 << -1 << 0 << "";
    QTest::newRow("empty name") << "" << true << 3 << 2 << 0 << -1 << 1
                                << "Please specify a name for this schedule!";
    QTest::newRow("taken other case") << "DAILY" << true << 3 << 2 << 0 << -1 << 1
                                      << "Please select a unique name for this schedule!";
    QTest::newRow("rename to other's name") << "daily" << true << 3 << 2 << 0 << 1 << 1
                                            << "Please select a unique name for this schedule!";
    QTest::newRow("own name kept") << "Daily" << true << 3 << 2 << 0 << 0 << 0 << "";
    QTest::newRow("job missing") << "New" << false << 3 << 2 << 0 << -1 << 2
                                 << "Please select a valid backup task!";
    QTest::newRow("weekly 693") << "New" << true << 7 << 99 << 1 << -1 << 0 << "";
    QTest::newRow("weekly 700") << "New" << true << 7 << 100 << 1 << -1 << 3
                                << "The total number of steps exceeds the maximum of 693!";
    QTest::newRow("weekly day 8") << "New" << true << 7 << 2 << 8 << -1 << 3
                                  << "Please select the first day of the week!";
    QTest::newRow("992") << "New" << true << 8 << 124 << 0 << -1 << 0 << "";
    QTest::newRow("1000") << "New" << true << 10 << 100 << 0 << -1 << 4
                          << "The total number of steps exceeds the maximum of 999!";
    QTest::newRow("cycles 0") << "New" << true << 3 << 0 << 0 << -1 << 4
                              << "Steps and cycles must be at least 1!";
    QTest::newRow("steps 0") << "New" << true << 0 << 2 << 0 << -1 << 4
                             << "Steps and cycles must be at least 1!";
}

void TestSlotwrightMain::validate()
{
    QFETCH(QString, name);
    QFETCH(bool, jobExists);
    QFETCH(int, steps);
    QFETCH(int, cycles);
    QFETCH(int, firstDay);
    QFETCH(int, editIndex);
    QFETCH(int, result);
    QFETCH(QString, message);
    const TSchedules list {TSchedTask {QStringLiteral("Daily"), m_job},
                           TSchedTask {QStringLiteral("Weekly"), m_job}};
    TSchedTask s {name, jobExists ? m_job : m_dir.filePath(QStringLiteral("none.buj")), cycles,
                  steps, firstDay};
    QString text = QStringLiteral("unchanged");
    QCOMPARE(ValidateSchedule(list, editIndex, s, &text), result);
    QCOMPARE(text, message);
}

void TestSlotwrightMain::findIgnoresCase()
{
    const TSchedules list {TSchedTask {QStringLiteral("Daily"), m_job}, TSchedTask {QStringLiteral("Wöchentlich"), m_job}};
    QCOMPARE(FindScheduleItem(list, QStringLiteral("DAILY")), 0);
    QCOMPARE(FindScheduleItem(list, QStringLiteral("WÖCHENTLICH")), 1);
    QCOMPARE(FindScheduleItem(list, QStringLiteral("Dail")), -1);
}

void TestSlotwrightMain::rotation_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<bool>("diff");
    QTest::addColumn<int>("firstDay");
    QTest::addColumn<QList<int>>("state");  // NextCyc, LastFull at the start
    QTest::addColumn<QStringList>("calls");
    // Per call: "-" nothing started, else the slots started, a waited catch-up first ("A+B").
    QTest::addColumn<QStringList>("slots");
    const QDate monday(2024, 1, 1);
    QTest::newRow("2x3 differential")
        << 3 << 2 << true << 0 << QList<int> {0, 0} << Days(monday, 7)
        << QStringList {"Bu01F", "Bu02D", "Bu03D", "Bu04F", "Bu05D", "Bu06D", "Bu01F"};
    QTest::newRow("no steps never divides by zero")
        << 0 << 2 << true << 0 << QList<int> {3, 0} << Days(monday, 2) << QStringList {"-", "-"};
    QTest::newRow("1x3 incremental")
        << 3 << 1 << false << 0 << QList<int> {0, 0} << Days(monday, 4)
        << QStringList {"Bu01F", "Bu02I", "Bu03I", "Bu01F"};
    QTest::newRow("10x10 three digits")
        << 10 << 10 << false << 0 << QList<int> {0, 0} << Days(monday, 12)
        << QStringList {"Bu001F", "Bu002I", "Bu003I", "Bu004I", "Bu005I", "Bu006I", "Bu007I",
                        "Bu008I", "Bu009I", "Bu010I", "Bu011F", "Bu012I"};
    QTest::newRow("10x10 end of rotation")
        << 10 << 10 << true << 0 << QList<int> {99, 0} << Days(monday, 3)
        << QStringList {"Bu099D", "Bu100D", "Bu001F"};
    QTest::newRow("missed days advance by run")
        << 3 << 2 << true << 0 << QList<int> {0, 0}
        << QStringList {"2024-01-01", "2024-01-05", "2024-02-20"}
        << QStringList {"Bu01F", "Bu02D", "Bu03D"};
    QTest::newRow("same day twice")
        << 3 << 2 << true << 0 << QList<int> {0, 0}
        << QStringList {"2024-01-01", "2024-01-01", "2024-01-02"}
        << QStringList {"Bu01F", "-", "Bu02D"};
    QTest::newRow("month and year ends")
        << 3 << 2 << true << 0 << QList<int> {0, 0}
        << QStringList {"2024-01-31", "2024-02-01", "2024-02-28", "2024-02-29", "2024-03-01",
                        "2024-12-31", "2025-01-01"}
        << QStringList {"Bu01F", "Bu02D", "Bu03D", "Bu04F", "Bu05D", "Bu06D", "Bu01F"};
    // Berlin: 2024-03-31 02:00 CET becomes 03:00 CEST; 2024-10-27 03:00 CEST becomes 02:00 CET.
    QTest::newRow("DST days by local date")
        << 3 << 2 << true << 0 << QList<int> {0, 0}
        << QStringList {"2024-03-30T22:30:00Z", "2024-03-30T23:30:00Z", "2024-03-31T21:59:00Z",
                        "2024-03-31T22:01:00Z", "2024-10-26T21:59:00Z", "2024-10-26T22:01:00Z",
                        "2024-10-27T22:59:00Z", "2024-10-27T23:01:00Z"}
        << QStringList {"Bu01F", "Bu02D", "-", "Bu03D", "Bu04F", "Bu05D", "-", "Bu06D"};
    QTest::newRow("weekly from Wednesday waits for Monday")
        << 7 << 2 << true << 1 << QList<int> {0, 0} << Days(QDate(2024, 1, 3), 7)
        << QStringList {"-", "-", "-", "-", "-", "BuMo1F", "BuTu1D"};
    QTest::newRow("weekly starting on Wednesday")
        << 7 << 2 << false << 3 << QList<int> {0, 0} << Days(QDate(2024, 1, 3), 8)
        << QStringList {"BuWe1F", "BuTh1I", "BuFr1I", "BuSa1I", "BuSu1I", "BuMo1I", "BuTu1I",
                        "BuWe2F"};
    QTest::newRow("weekly from Monday, whole rotation")
        << 7 << 2 << true << 1 << QList<int> {0, 0} << Days(monday, 16)
        << QStringList {"BuMo1F", "BuTu1D", "BuWe1D", "BuTh1D", "BuFr1D", "BuSa1D", "BuSu1D",
                        "BuMo2F", "BuTu2D", "BuWe2D", "BuTh2D", "BuFr2D", "BuSa2D", "BuSu2D",
                        "BuMo1F", "BuTu1D"};
    QTest::newRow("weekly catch-up after a missed Monday")
        << 7 << 2 << true << 1 << QList<int> {0, 0}
        << (Days(monday, 7) << "2024-01-09" << "2024-01-10")
        << QStringList {"BuMo1F", "BuTu1D", "BuWe1D", "BuTh1D", "BuFr1D", "BuSa1D", "BuSu1D",
                        "BuMo2F+BuTu2D", "BuWe2D"};
}

void TestSlotwrightMain::rotation()
{
    QFETCH(int, steps);
    QFETCH(int, cycles);
    QFETCH(bool, diff);
    QFETCH(int, firstDay);
    QFETCH(QList<int>, state);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, slots);
    const ScopedTimeZone zone("Europe/Berlin");
    RecordingMessageService boxes;
    TSchedTask s {QStringLiteral("Rot"), m_job, cycles, steps, firstDay, state.at(0), state.at(1)};
    s.Diff = diff;
    QDateTime now;
    QList<StartCall> started;
    int stored = 0;
    TStepEnvironment env;
    TStepHooks hooks;
    hooks.Now = [&now] { return now; };
    env.SvPath = QStringLiteral("/usr/bin/sorvex");
    hooks.Start = [&started](const QString&, const QStringList& a, bool w) {
        started.append({a, w});
        return 0;
    };
    hooks.Store = [&stored, &s](int Index, const TSchedTask& t) {
        [&] { QCOMPARE(Index, 4); }();
        [&] { QCOMPARE(&t, &s); }();
        ++stored;
        return QString();
    };
    for (int i = 0; i < calls.size(); ++i) {
        now = CallTime(calls.at(i));
        QVERIFY(now.isValid());
        started.clear();
        const int storedBefore = stored;
        RunScheduleStep(s, 4, {}, env, hooks);
        QStringList got;
        for (const StartCall& c : started)
            got.append(ArgValue(c.arguments, QStringLiteral("-backupdir")));
        const QString result = got.isEmpty() ? QStringLiteral("-") : got.join(QLatin1Char('+'));
        QVERIFY2(result == slots.at(i),
                 qPrintable(QStringLiteral("call %1 (%2): %3, expected %4")
                                .arg(i).arg(calls.at(i), result, slots.at(i))));
        // Only a waited catch-up comes before the regular start, which is never waited for.
        for (int c = 0; c < started.size(); ++c)
            QCOMPARE(started.at(c).wait, c + 1 < started.size());
        // The mode matches the slot's letter; the state is stored once per regular start.
        for (const StartCall& c : started) {
            const QString slot = ArgValue(c.arguments, QStringLiteral("-backupdir"));
            const QString mode = ArgValue(c.arguments, QStringLiteral("-mode"));
            QCOMPARE(mode.at(0).toUpper(), slot.back());
        }
        QCOMPARE(stored - storedBefore, started.isEmpty() ? 0 : 1);
        if (!started.isEmpty())
            QCOMPARE(s.LastDay, DayNumber(now.toLocalTime().date()));
    }
    // Weekly: the full backup of a Monday is remembered.
    if (steps == 7 && slots.last().startsWith(QStringLiteral("BuMo")))
        QCOMPARE(s.LastFull, s.NextCyc - 1);
}

void TestSlotwrightMain::optionsPassIntact()
{
    const TSchedTask s {QStringLiteral("S"), m_job, 2, 3};
    const QStringList options {QStringLiteral("-hide"), QStringLiteral("-ini:/a b/\"c\".ini")};
    QCOMPARE(StepArguments(s, TStepRun {TBackupMode::Differential, QStringLiteral("Bu02D")}, options),
             (QStringList {m_job, "-startapp:slotwright", "-mode:differential", "-backupdir:Bu02D",
                           "-force", "-hide", "-ini:/a b/\"c\".ini"}));
}

void TestSlotwrightMain::repeatAfterAskingRunsPreviousStep()
{
    TSchedTask s {QStringLiteral("S"), m_job, 2, 3};
    QStringList slots;
    TStepEnvironment env;
    TStepHooks hooks;
    hooks.Now = [] { return QDateTime(QDate(2024, 1, 1), QTime(12, 0)); };
    env.SvPath = QStringLiteral("/usr/bin/sorvex");
    hooks.Start = [&slots](const QString&, const QStringList& a, bool) {
        slots.append(ArgValue(a, QStringLiteral("-backupdir")));
        return 0;
    };
    hooks.Store = [](int, const TSchedTask&) { return QString(); };
    env.IntAct = true;
    RecordingMessageService boxes;
    QCOMPARE(RunScheduleStep(s, 0, {}, env, hooks), TStepResult::Started);
    boxes.answer = mrNo;
    QCOMPARE(RunScheduleStep(s, 0, {}, env, hooks), TStepResult::Declined);
    boxes.answer = mrYes;
    QCOMPARE(RunScheduleStep(s, 0, {}, env, hooks), TStepResult::Started);
    QCOMPARE(slots, (QStringList {"Bu01F", "Bu01F"}));
    QCOMPARE(s.NextCyc, 2);
    QCOMPARE(boxes.messages.size(), 4);
    QCOMPARE(boxes.messages.at(1).type, mtConfirmation);
    QVERIFY(boxes.messages.at(1).text.endsWith(QStringLiteral("\nRun again?")));
    QVERIFY(boxes.messages.at(1).text.startsWith(QStringLiteral("Backup already done for this day!\nSchedule: S\n")));
    QCOMPARE(boxes.messages.at(3).text,
             QStringLiteral("Backup started for schedule: S\nBackup task: %1\nMode: Full / Step: 2").arg(m_job));

    // Without anybody to ask, a second call only reports.
    env.IntAct = false;
    QCOMPARE(RunScheduleStep(s, 0, {}, env, hooks), TStepResult::AlreadyDone);
    QCOMPARE(boxes.messages.last().type, mtInformation);
    QCOMPARE(slots.size(), 2);
}

void TestSlotwrightMain::failedStartKeepsState()
{
    RecordingMessageService boxes;
    TSchedTask s {QStringLiteral("S"), m_job, 2, 3, 0, 2, 0, 45000};
    bool stored = false;
    TStepEnvironment env;
    TStepHooks hooks;
    hooks.Now = [] { return QDateTime(QDate(2024, 1, 1), QTime(12, 0)); };
    env.SvPath = m_dir.filePath(QStringLiteral("missing/sorvex"));
    hooks.Store = [&stored](int, const TSchedTask&) {
        stored = true;
        return QString();
    };
    QCOMPARE(RunScheduleStep(s, 0, {}, env, hooks), TStepResult::StartFailed);
    QVERIFY(!stored);
    QCOMPARE(s.NextCyc, 2);
    QCOMPARE(s.LastDay, 45000);
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().type, mtError);
    QVERIFY(boxes.messages.first().text.startsWith(QStringLiteral("Error No such file or directory on starting \"sorvex\"!")));
}

namespace {

QStringList ReadEvents(int Socket)
{
    QStringList events;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(Socket, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        events.append(QString::fromUtf8(buffer, int(n)));
    }
    return events;
}

}  // namespace

void TestSlotwrightMain::silentStepWritesEvent()
{
    ReadEvents(m_socket);
    QVERIFY(EventSourceExists(QStringLiteral("Sorvane")));
    RecordingMessageService boxes;
    TSchedTask s {QStringLiteral("Quiet"), m_job, 2, 7, 3};
    s.Silent = true;
    TStepEnvironment env;
    TStepHooks hooks;
    QDate day(2024, 1, 1);  // a Monday: waits for Wednesday
    hooks.Now = [&day] { return QDateTime(day, QTime(12, 0)); };
    env.SvPath = QStringLiteral("/usr/bin/sorvex");
    hooks.Start = [](const QString&, const QStringList&, bool) { return 0; };
    hooks.Store = [](int, const TSchedTask&) { return QString(); };
    QCOMPARE(RunScheduleStep(s, 0, {}, env, hooks), TStepResult::Waiting);
    day = QDate(2024, 1, 3);
    QCOMPARE(RunScheduleStep(s, 0, {}, env, hooks), TStepResult::Started);
    QCOMPARE(RunScheduleStep(s, 0, {}, env, hooks), TStepResult::AlreadyDone);
    hooks.Start = [](const QString&, const QStringList&, bool) { return ENOENT; };
    day = QDate(2024, 1, 4);
    QCOMPARE(RunScheduleStep(s, 0, {}, env, hooks), TStepResult::StartFailed);
    QVERIFY(boxes.messages.isEmpty());
    const QStringList events = ReadEvents(m_socket);
    QCOMPARE(events.size(), 4);
    QVERIFY2(events.at(0).startsWith(QStringLiteral("<14>Sorvane[")), qPrintable(events.at(0)));
    QVERIFY(events.at(0).contains(QStringLiteral("event 0x40000019: Wednesday | Quiet | ")));
    QVERIFY(events.at(1).contains(QStringLiteral("event 0x40000017: Quiet | %1 | Full | 2").arg(m_job)));
    QVERIFY(events.at(2).contains(QStringLiteral("event 0x40000018: Quiet | ")));
    QVERIFY(events.at(3).startsWith(QStringLiteral("<11>Sorvane[")));
    QVERIFY(events.at(3).contains(QStringLiteral("event 0xc0000015: No such file or directory | Quiet")));
}

void TestSlotwrightMain::standInReceivesSteps()
{
    // The real start: the stand-in records what it was given; a waited catch-up run reports
    // its exit code, and the regular run still starts.
    const QString record = m_dir.filePath(QStringLiteral("standin.jsonl"));
    qputenv(StandInRecordVar, QFile::encodeName(record));
    qputenv(StandInExitVar, "3");
    RecordingMessageService boxes;
    TSchedTask s {QStringLiteral("Week"), m_job, 2, 7, 1, 8, 1, DayNumber(QDate(2024, 1, 7))};
    TStepEnvironment env;
    TStepHooks hooks;
    hooks.Now = [] { return QDateTime(QDate(2024, 1, 9), QTime(12, 0)); };  // Tuesday
    env.SvPath = standInProgram();
    hooks.Store = [](int, const TSchedTask&) { return QString(); };
    const QStringList options {QStringLiteral("-ini:/x y/\"z\".ini")};
    QCOMPARE(RunScheduleStep(s, 0, options, env, hooks), TStepResult::Started);
    qunsetenv(StandInExitVar);
    const QList<QJsonObject> records = AwaitStandInRecords(record, 2);
    qunsetenv(StandInRecordVar);
    QCOMPARE(records.size(), 2);
    QCOMPARE(recordedArguments(records.at(0)),
             (QStringList {m_job, "-startapp:slotwright", "-mode:full", "-backupdir:BuMo2F", "-force",
                           options.first()}));
    QCOMPARE(recordedArguments(records.at(1)),
             (QStringList {m_job, "-startapp:slotwright", "-mode:differential", "-backupdir:BuTu2D",
                           "-force", options.first()}));
    QCOMPARE(boxes.messages.size(), 2);
    QCOMPARE(boxes.messages.at(0).text,
             QStringLiteral("\"sorvex\" returned exit code: 3\nSchedule: Week\nBackup task: %1").arg(m_job));
    QCOMPARE(s.NextCyc, 9);
    QCOMPARE(s.LastFull, 8);
}

void TestSlotwrightMain::stateStoredBySectionName()
{
    // The list was saved in another order meanwhile: the state goes to the schedule's own
    // section, and nothing else in the file changes.
    const QString ini = m_dir.filePath(QStringLiteral("slotwright.ini"));
    {
        auto file = TUnicodeIniFile::CreateForWrite(ini, true);
        TMemIniFile& f = *file;
        WriteSchedules(f, {TSchedTask {QStringLiteral("B"), m_job, 3, 4},
                           TSchedTask {QStringLiteral("A"), m_job, 2, 3, 0, 2, 0, 45000}});
        f.WriteString(QStringLiteral("Config"), QStringLiteral("JobDir"), QStringLiteral("/jobs"));
        file->UpdateFile();
    }
    TSchedTask a {QStringLiteral("a"), m_job, 2, 3, 0, 3, 0, 45001};
    QCOMPARE(StoreScheduleState(ini, 0, a), QString());
    auto read = TUnicodeIniFile::CreateForRead(ini);
    const TSchedules list = ReadSchedules(*read);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).NextCyc, 0);
    QCOMPARE(list.at(0).Cycles, 3);
    QCOMPARE(list.at(1).NextCyc, 3);
    QCOMPARE(list.at(1).LastDay, 45001);
    QCOMPARE(read->ReadString(QStringLiteral("Config"), QStringLiteral("JobDir"), QString()),
             QStringLiteral("/jobs"));
    QVERIFY(read->Text().startsWith(QStringLiteral("[Unicode]")) || read->SectionExists(QStringLiteral("Unicode")));
}

void TestSlotwrightMain::storeWaitsForTheLock()
{
    // While another writer holds the lock the state is not written; it is once the lock goes.
    const QString ini = m_dir.filePath(QStringLiteral("locked.ini"));
    {
        auto file = TUnicodeIniFile::CreateForWrite(ini, true);
        WriteSchedules(*file, {TSchedTask {QStringLiteral("A"), m_job, 2, 3}});
        file->UpdateFile();
    }
    platform::FileDescriptor lock;
    QCOMPARE(platform::openFile(ini + QStringLiteral(".lock"), platform::FileAccess::ReadWrite, true,
                                0600, lock), 0);
    QCOMPARE(platform::lockFile(lock.get(), platform::FileLock::Exclusive), 0);
    QString error = QStringLiteral("not run");
    const TSchedTask a {QStringLiteral("A"), m_job, 2, 3, 0, 2, 0, 45000};
    std::unique_ptr<QThread> writer(QThread::create([&] { error = StoreScheduleState(ini, 0, a); }));
    writer->start();
    QVERIFY(!writer->wait(300));
    QCOMPARE(ReadSchedules(*TUnicodeIniFile::CreateForRead(ini)).value(0).NextCyc, 0);
    QCOMPARE(lock.close(), 0);
    QVERIFY(writer->wait(10000));
    QCOMPARE(error, QString());
    QCOMPARE(ReadSchedules(*TUnicodeIniFile::CreateForRead(ini)).value(0).NextCyc, 2);
}

void TestSlotwrightMain::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("schedName");
    QTest::addColumn<QString>("iniName");
    QTest::addColumn<int>("wait");
    QTest::addColumn<QStringList>("sorvexOptions");
    QTest::newRow("name only") << QStringList {"Daily"} << "Daily" << "" << 5
                               << QStringList {"-hide", "-logmode:1"};
    QTest::newRow("other option replaces defaults")
        << QStringList {"Daily", "/logdir:/a b", "-interactive"} << "Daily" << "" << 5
        << QStringList {"/logdir:/a b"};
    QTest::newRow("last bare argument wins") << QStringList {"One", "Two", "-delay:12s"} << "Two"
                                             << "" << 12 << QStringList {"-hide", "-logmode:1"};
    QTest::newRow("ini relative gets .ini") << QStringList {"-ini:alt", "X"} << "X"
                                            << "/cfg/alt.ini" << 5
                                            << QStringList {"-hide", "-logmode:1", "-ini:/cfg/alt.ini"};
    QTest::newRow("ini absolute") << QStringList {"-ini:/etc/s.conf", "X"} << "X" << "/etc/s.conf"
                                  << 5 << QStringList {"-hide", "-logmode:1", "-ini:/etc/s.conf"};
    QTest::newRow("abbreviations") << QStringList {"/I:alt", "-d:7", "-INT", "-da", "X"} << "X"
                                   << "/cfg/alt.ini" << 7
                                   << QStringList {"-hide", "-logmode:1", "-ini:/cfg/alt.ini"};
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QTest::newRow("ini with a folder placeholder")
        << QStringList {"X", "-ini:%appdata%/s w.ini"} << "X" << config + "/s w.ini" << 5
        << QStringList {"-hide", "-logmode:1", "-ini:" + config + "/s w.ini"};
    QTest::newRow("options of the shortcut dialog pass")
        << QStringList {"My Daily", "/prompt:delay", "/hide", "-interactive"} << "My Daily" << ""
        << 5 << QStringList {"/prompt:delay", "/hide"};
}

void TestSlotwrightMain::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, schedName);
    QFETCH(QString, iniName);
    QFETCH(int, wait);
    QFETCH(QStringList, sorvexOptions);
    const TSlotwrightCommand c = ParseSlotwrightCommand(args, QStringLiteral("/cfg/"));
    QCOMPARE(c.SchedName, schedName);
    QCOMPARE(c.IniName, iniName);
    QCOMPARE(c.UseAltIni, !iniName.isEmpty());
    QCOMPARE(c.Wait, wait);
    QCOMPARE(c.OtherOptions.isEmpty() ? DefOptions(c, c.IniName) : c.OtherOptions, sorvexOptions);
}

void TestSlotwrightMain::stepAsProcess_data()
{
    QTest::addColumn<QString>("schedule");
    QTest::addColumn<QString>("sorvex");  // "stand-in", "none", or "no interpreter": a script that cannot run
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("said");  // on standard error, for the journal
    QTest::addColumn<QByteArray>("platform");  // QT_QPA_PLATFORM of a timer's start, "": none
    QTest::newRow("started") << "Nightly" << "stand-in" << int(ecStepDone) << "<14>Sorvane[" << "" << QByteArray();
    // A timer fires in the user manager, which may know the session's display: the step still
    // builds no widget, so it needs no window system at all (this platform does not exist).
    QTest::newRow("started by a timer, no window system")
        << "Nightly" << "stand-in" << int(ecStepDone) << "<14>Sorvane[" << "" << QByteArray("no-such-platform");
    QTest::newRow("unknown schedule") << "Other" << "stand-in" << int(ecNoSchedule)
                                      << "event 0xc000001a: Other | " << "Schedule \"Other\" not found!" << QByteArray();
    QTest::newRow("no schedule named") << "" << "stand-in" << int(ecNoSchedule) << "event 0xc000001a:  | "
                                       << "slotwright: No schedule named on the command line!" << QByteArray();
    QTest::newRow("no main program") << "Nightly" << "none" << int(ecNoMainProgram)
                                     << "event 0xc0000016: \"sorvex\" not found on this system!"
                                     << "slotwright: \"sorvex\" not found on this system!" << QByteArray();
    QTest::newRow("main program cannot run") << "Nightly" << "no interpreter" << int(ecStartFailed)
                                             << "<11>Sorvane[" << "slotwright: Error No such file or directory on starting \"sorvex\"!"
                                             << QByteArray();
}

void TestSlotwrightMain::stepAsProcess()
{
    // The program as a timer's service starts it: no display, in a systemd unit.
    QFETCH(QString, schedule);
    QFETCH(QString, sorvex);
    QFETCH(int, exitCode);
    QFETCH(QString, event);
    QFETCH(QString, said);
    QFETCH(QByteArray, platform);
    ReadEvents(m_socket);
    const QString ini = m_dir.filePath(QStringLiteral("process.ini"));
    QFile::remove(ini);
    {
        auto file = TUnicodeIniFile::CreateForWrite(ini, true);
        WriteSchedules(*file, {TSchedTask {QStringLiteral("Weekly"), m_job},
                               TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3}});
        file->UpdateFile();
    }
    const QString record = m_dir.filePath(QStringLiteral("process.jsonl"));
    QFile::remove(record);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("INVOCATION_ID"), QStringLiteral("0123456789abcdef"));
    if (!platform.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
        environment.insert(QStringLiteral("SORVANE_SCHEDULED_TASK"), QStringLiteral("0b3c3d0e-1f2a-4b5c-8d6e-7f8091a2b3c4"));
    }
    environment.insert(QString::fromLatin1(StandInRecordVar), record);
    QTemporaryDir broken;
    if (sorvex == QLatin1String("no interpreter")) {
        // found and executable, but the kernel cannot run it
        QFile script(broken.filePath(QStringLiteral("sorvex")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/nonexistent/interpreter\nexit 0\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    }
    const QString folder = sorvex == QLatin1String("stand-in") ? standInFolder() + QLatin1Char(':')
                           : sorvex == QLatin1String("none")   ? QString()
                                                               : broken.path() + QLatin1Char(':');
    environment.insert(QStringLiteral("PATH"), folder + QStringLiteral("/usr/bin:/bin"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(SORVANE_BUILD_DIR "/bin/slotwright"),
                  {schedule, QStringLiteral("-ini:") + ini, QStringLiteral("-logdir:/l o g")});
    QVERIFY(process.waitForFinished(60000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitCode() == exitCode, qPrintable(errors));
    if (!said.isEmpty())
        QVERIFY2(errors.contains(said), qPrintable(errors));

    const QStringList events = ReadEvents(m_socket);
    QCOMPARE(events.size(), 1);
    QVERIFY2(events.first().contains(event), qPrintable(events.first()));
    auto read = TUnicodeIniFile::CreateForRead(ini);
    const TSchedTask stored = ReadSchedules(*read).value(1);
    if (exitCode != ecStepDone) {
        QCOMPARE(stored.NextCyc, 0);
        QVERIFY(!QFile::exists(record));
        return;
    }
    QVERIFY(events.first().contains(QStringLiteral("event 0x40000017: Nightly | %1 | Full | 2").arg(m_job)));
    QCOMPARE(stored.NextCyc, 2);
    QCOMPARE(stored.LastDay, DayNumber(QDate::currentDate()));
    const QList<QJsonObject> records = AwaitStandInRecords(record, 1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(recordedArguments(records.first()),
             (QStringList {m_job, "-startapp:slotwright", "-mode:full", "-backupdir:Bu01F", "-force",
                           "-logdir:/l o g"}));
}

void TestSlotwrightMain::taskNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "Nightly run" << true;
    QTest::newRow("colon") << "Daily:2" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("quote") << "a\"b" << false;
    QTest::newRow("control character") << "a\tb" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSlotwrightMain::taskNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    const QString problem = ScheduleTaskNameProblem(name);
    QCOMPARE(problem.isEmpty(), valid);
    if (!valid)
        QCOMPARE(problem, QStringLiteral("\"%1\" contains invalid characters (* ? < > : \" / \\ |)!").arg(name));
}

void TestSlotwrightMain::shortcutArgumentsReadBack()
{
    // What the shortcut holds comes back as the schedule's name, the options and
    // -interactive, whatever the name holds.
    QCOMPARE(ShortcutProposal(QStringLiteral("My Daily")), QStringLiteral("SvSched-My Daily"));
    QCOMPARE(ShortcutProposal(QStringLiteral("Week.v2")), QStringLiteral("SvSched-Week"));
    const QString options = OptionLineText({"-hide", "-logmode:1", "-ini:/a b/\"c\".ini"});
    QCOMPARE(options, QStringLiteral(" -hide -logmode:1 \"-ini:/a b/\"\"c\"\".ini\""));
    for (const QString& name : {QStringLiteral("My Daily"), QStringLiteral("a,b \"c\""), QStringLiteral("-x")}) {
        const QStringList args = platform::splitCommandLine(ShortcutArguments(name, options));
        QCOMPARE(args, (QStringList {name, "-hide", "-logmode:1", "-ini:/a b/\"c\".ini", "-interactive"}));
    }
    const TSlotwrightCommand c = ParseSlotwrightCommand(
        platform::splitCommandLine(ShortcutArguments(QStringLiteral("My Daily"), QStringLiteral(" /prompt:delay"))),
        QStringLiteral("/cfg/"));
    QCOMPARE(c.SchedName, QStringLiteral("My Daily"));
    QVERIFY(c.IntAct);
    QCOMPARE(c.OtherOptions, QStringList {"/prompt:delay"});
    QCOMPARE(platform::splitCommandLine(EditJobCommandLine(QStringLiteral("/opt/s v/sorvex"), m_job)),
             (QStringList {"/opt/s v/sorvex", m_job, "-startapp:slotwright", "-edit"}));
}

void TestSlotwrightMain::listColumnsAndActiveFlags()
{
    TSchedules list {TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3, 0},
                     TSchedTask {QStringLiteral("Weekly"), m_job, 4, 7, 3}};
    list[1].Diff = false;
    SetActiveFlags(list, ActiveScheduleNames({QStringLiteral("Backup-Daily"), QStringLiteral("Schedule-WEEKLY")}));
    QVERIFY(!list.at(0).Active);
    QVERIFY(list.at(1).Active);
    QCOMPARE(ScheduleColumns(list.at(0)), (QStringList {"my job.buj", " ", "2", "3", "", "Diff"}));
    QCOMPARE(ScheduleColumns(list.at(1)),
             (QStringList {"my job.buj", "A", "4", "7", QLocale::system().dayName(3, QLocale::ShortFormat), "Incr"}));
}

QString TestSlotwrightMain::WriteIni(const QString& Name, const TSchedules& List)
{
    const QString ini = m_dir.filePath(Name);
    QFile::remove(ini);
    auto file = TUnicodeIniFile::CreateForWrite(ini, true);
    WriteSchedules(*file, List);
    file->UpdateFile();
    return ini;
}

void TestSlotwrightMain::saveKeepsUnreadableSettings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("200 MB") << "large";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("random bytes") << "random";
}

// A list saved over settings that were never read would lose every schedule in them.
void TestSlotwrightMain::saveKeepsUnreadableSettings()
{
    QFETCH(QString, kind);
    const QString ini = m_dir.filePath(QStringLiteral("unreadable-") + kind + QStringLiteral(".ini"));
    QFile::remove(ini);
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
    } else {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes("[Config]\r\nCount=1\r\n[Sched01]\r\nName=Nightly\r\n");
        if (kind == QLatin1String("random"))
            for (int i = 0; i < 512; ++i)
                bytes += char((i * 7919 + 13) % 256);
        file.write(bytes);
        file.close();
        if (kind == QLatin1String("large"))
            QVERIFY(file.resize(200 * 1024 * 1024));  // sparse: no disk used
    }
    const QFileInfo before(ini);
    QFile old(ini);
    const QByteArray bytes = kind == QLatin1String("fifo") || !old.open(QIODevice::ReadOnly) ? QByteArray()
                                                                                              : old.read(4096);
    old.close();
    TSchedules list {TSchedTask {QStringLiteral("Fresh"), m_job}};
    const QString error = SaveSchedules(ini, list, {}, TPlannerConfig {10, 20, QStringLiteral("/jobs/")});
    QVERIFY2(error.startsWith(QStringLiteral("Error writing to \"%1\"").arg(ini)), qPrintable(error));
    const QFileInfo after(ini);
    QCOMPARE(after.isFile(), before.isFile());
    QCOMPARE(after.size(), before.size());
    if (kind != QLatin1String("fifo")) {
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.read(4096), bytes);
    }
    QFile::remove(ini);
}

void TestSlotwrightMain::damagedSettingsStopTheStep_data()
{
    QTest::addColumn<QString>("cut");
    QTest::newRow("UTF-16 of odd length") << "odd";
    QTest::newRow("last line cut inside a key") << "key";
}

// A cut settings file would run the step as if the schedule had never run (a full backup,
// the rotation started anew): it is kept, said, and no step runs.
void TestSlotwrightMain::damagedSettingsStopTheStep()
{
    QFETCH(QString, cut);
    const QString ini = WriteIni(QStringLiteral("cut-") + cut + QStringLiteral(".ini"),
                                 {TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3, 0, 2, 0, 45000}});
    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    if (cut == QLatin1String("odd"))
        bytes.chop(1);
    else
        bytes = bytes.left(bytes.lastIndexOf(QByteArray("S\0i\0l\0", 6)) + 4);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    TSlotwrightStart start = ReadSlotwrightStart({QStringLiteral("Nightly"), QStringLiteral("-ini:") + ini});
    int started = 0;
    TStepHooks hooks;
    start.Env.IsBatch = true;
    start.Env.SvPath = m_job;  // any file: the start is the hook's
    hooks.Start = [&started](const QString&, const QStringList&, bool) { return ++started, 0; };
    QStringList events;
    hooks.WriteEvent = [&events](TEventType, quint32, const QStringList& Strings) {
        events << Strings.join(QLatin1Char('|'));
        return 0;
    };
    int exitCode = -1;
    QVERIFY(CheckSchedule(start.Command, start.Schedules, start.Env, hooks, exitCode));
    QCOMPARE(exitCode, int(ecNoSchedule));
    QCOMPARE(started, 0);
    QCOMPARE(events.size(), 1);
    QVERIFY2(events.first().startsWith(QStringLiteral("Nightly|") + ini), qPrintable(events.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    file.close();
    QFile copy(ini + QStringLiteral(".damaged"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), bytes);
    QCOMPARE(int(copy.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)), 0);
    copy.close();

    // The window says so once it is seen; closing it writes a new list beside the kept copy.
    RecordingMessageService boxes;
    {
        auto form = OpenForm(ini);
        form->show();
        QTRY_COMPARE(boxes.messages.size(), 1);
        QVERIFY2(boxes.messages.first().text.contains(QStringLiteral("A copy of it is kept as \"%1.damaged\"").arg(ini)),
                 qPrintable(boxes.messages.first().text));
        QVERIFY(form->close());
    }
    QCOMPARE(boxes.messages.size(), 1);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), bytes);
    QCOMPARE(IniFileProblem(ini), QString());
}

void TestSlotwrightMain::saveKeepsStepState()
{
    // The window read the list before steps ran: a schedule it did not change takes the
    // state stored meanwhile; one it changed keeps its own; one replaced elsewhere with
    // another rotation keeps the window's.
    const QString ini = WriteIni(QStringLiteral("merge.ini"),
                                 {TSchedTask {QStringLiteral("Kept"), m_job, 2, 3},
                                  TSchedTask {QStringLiteral("Edited"), m_job, 2, 3},
                                  TSchedTask {QStringLiteral("Other"), m_job, 2, 3, 0, 2, 0, 45000}});
    TSchedules window = ReadSchedules(*TUnicodeIniFile::CreateForRead(ini));
    QCOMPARE(StoreScheduleState(ini, 0, TSchedTask {QStringLiteral("kept"), m_job, 2, 3, 0, 3, 0, 45002}), QString());
    QCOMPARE(StoreScheduleState(ini, 1, TSchedTask {QStringLiteral("Edited"), m_job, 2, 3, 0, 5, 0, 45002}), QString());
    {
        auto file = TUnicodeIniFile::CreateForWrite(ini);
        file->WriteInteger(QStringLiteral("Sched02"), QStringLiteral("Steps"), 4);
        file->WriteInteger(QStringLiteral("Sched02"), QStringLiteral("NextCycle"), 1);
        file->UpdateFile();
    }
    window.move(0, 1);  // the list in another order
    window.append(TSchedTask {QStringLiteral("Added"), m_job});
    TPlannerConfig config {10, 20, QStringLiteral("/jobs/")};
    QCOMPARE(SaveSchedules(ini, window, {QStringLiteral("EDITED"), QStringLiteral("Added")}, config), QString());
    auto read = TUnicodeIniFile::CreateForRead(ini);
    const TSchedules saved = ReadSchedules(*read);
    QCOMPARE(saved.size(), 4);
    QCOMPARE(saved.at(0).SName, QStringLiteral("Edited"));
    QCOMPARE(saved.at(0).NextCyc, 0);
    QCOMPARE(saved.at(1).SName, QStringLiteral("Kept"));
    QCOMPARE((QList<int> {saved.at(1).NextCyc, saved.at(1).LastDay}), (QList<int> {3, 45002}));
    QCOMPARE((QList<int> {saved.at(2).Steps, saved.at(2).NextCyc, saved.at(2).LastDay}), (QList<int> {3, 2, 45000}));
    QCOMPARE(saved.at(3).SName, QStringLiteral("Added"));
    QCOMPARE(read->ReadInteger(QStringLiteral("Config"), QStringLiteral("Top"), 0), 10);
    QCOMPARE(read->ReadInteger(QStringLiteral("Config"), QStringLiteral("Left"), 0), 20);
    QCOMPARE(read->ReadString(QStringLiteral("Config"), QStringLiteral("JobDir"), QString()), QStringLiteral("/jobs/"));
    QCOMPARE(read->ReadString(QStringLiteral("Unicode"), QStringLiteral("Program"), QString()), ProgramName);
    QCOMPARE(window.at(1).NextCyc, 3);  // the window has it too now
}

void TestSlotwrightMain::saveKeepsDeviceNode()
{
    // The settings file linked to a device (a twin of /dev/zero): the save says why it cannot
    // write, and the node stays.
    const QString node = m_dir.filePath(QStringLiteral("zero"));
    const QString ini = m_dir.filePath(QStringLiteral("Slotwright.ini"));
    QFile::remove(node);
    QFile::remove(ini);
    QCOMPARE(sorvane::test::makeCharDevice(node, 1, 5), 0);
    QVERIFY(QFile::link(node, ini));
    TSchedules list {TSchedTask {QStringLiteral("Daily"), m_job}};
    const QString error = SaveSchedules(ini, list, {QStringLiteral("Daily")}, TPlannerConfig {});
    QVERIFY2(error.contains(ini), qPrintable(error));
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(node).constData(), &st), 0);
    QVERIFY(S_ISCHR(st.st_mode));
    QCOMPARE(st.st_rdev, ::makedev(1, 5));
    QVERIFY(QFileInfo(ini).isSymLink());
    QFile::remove(ini);
    QFile::remove(node);
}

std::unique_ptr<THauptForm> TestSlotwrightMain::OpenForm(const QString& Ini, bool WithScheduler)
{
    auto form = std::make_unique<THauptForm>(QStringList {QStringLiteral("-ini:") + Ini});
    form->SvPath = standInProgram();
    form->IsBatch = false;  // somebody at the window
    if (WithScheduler) {
        const QString root = testRoots().root() + QStringLiteral("/planner");
        m_config = root + QStringLiteral("/config");
        form->OpenScheduler = [root, this](std::unique_ptr<TWinTaskScheduler>& Scheduler) {
            auto store = std::make_shared<TTaskStore>(root + QStringLiteral("/tasks"), root + QStringLiteral("/state"),
                                                      std::make_shared<TTaskUnits>(m_config));
            Scheduler = std::make_unique<TWinTaskScheduler>(store);
            return Scheduler->Init();
        };
    } else {
        form->OpenScheduler = [](std::unique_ptr<TWinTaskScheduler>&) { return 0; };  // none, quietly
    }
    return form;
}

void TestSlotwrightMain::windowOnDefaults()
{
    RecordingMessageService boxes;
    const QString ini = m_dir.filePath(QStringLiteral("none.ini"));
    QFile::remove(ini);
    auto form = OpenForm(ini);
    const PlannerControls ui(*form);
    QCOMPARE(form->IniName, ini);
    QCOMPARE(form->StepOptions(), (QStringList {"-hide", "-logmode:1", "-ini:" + ini}));
    int exitCode = -1;
    QVERIFY(!form->RunCommandLineStep(exitCode));  // nothing named: the window opens
    // Without the main program a named step ends after saying so; the list still opens.
    form->SvPath.clear();
    QVERIFY(!form->RunCommandLineStep(exitCode));
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().text, QStringLiteral("\"sorvex\" not found on this system!"));
    form->Command.SchedName = QStringLiteral("Nightly");
    QVERIFY(form->RunCommandLineStep(exitCode));
    QCOMPARE(exitCode, int(ecNoMainProgram));
    boxes.messages.clear();
    form->OpenScheduler = [](std::unique_ptr<TWinTaskScheduler>&) { return SCHED_E_SERVICE_NOT_RUNNING; };
    form->show();
    QVERIFY(form->windowTitle().startsWith(QStringLiteral("Configure backup schedules - 64-bit (")));
    // No scheduler to fire tasks: said once the window is up, the task buttons are off, the
    // rest works.
    QTRY_COMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().type, mtError);
    QVERIFY(boxes.messages.first().text.endsWith(QLatin1Char('\n') + TaskSchedulerErrorText(SCHED_E_SERVICE_NOT_RUNNING)));
    QVERIFY(!ui.btnCreateTask->isEnabled());
    QVERIFY(!ui.btnShowTasks->isEnabled());
    QVERIFY(ui.btnShortcut->isEnabled());
    QVERIFY(!ui.btnStart->isVisible());
    QCOMPARE(ui.lvSchedules->topLevelItemCount(), 0);
    QCOMPARE(ui.lvSchedules->columnCount(), 7);
    QCOMPARE(ui.leName->text(), QString());
    QCOMPARE(ui.edCycles->value(), 2);
    QCOMPARE(ui.edSteps->value(), 7);
    QVERIFY(ui.cbWeekDay->isEnabled());
    QCOMPARE(ui.cbWeekDay->currentText(), QStringLiteral("Monday"));
    QVERIFY(ui.rbIncremental->isChecked());
    QVERIFY(!ui.cbSilent->isChecked());
    boxes.messages.clear();
    form->close();
    QVERIFY(boxes.messages.isEmpty());
    // Closing writes the file, empty list and all.
    auto read = TUnicodeIniFile::CreateForRead(ini);
    QCOMPARE(read->ReadInteger(QStringLiteral("Config"), QStringLiteral("Count"), -1), 0);
    QVERIFY(read->ValueExists(QStringLiteral("Config"), QStringLiteral("JobDir")));

    // A file that cannot be written is said, not passed over.
    const QString unwritable = m_dir.filePath(QStringLiteral("no folder/slotwright.ini"));
    auto other = OpenForm(unwritable);
    other->show();
    other->close();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().type, mtError);
    QVERIFY2(boxes.messages.first().text.contains(unwritable), qPrintable(boxes.messages.first().text));
    QVERIFY(!QFile::exists(unwritable));
}

void TestSlotwrightMain::editorFollowsList()
{
    RecordingMessageService boxes;
    TSchedTask weekly {QStringLiteral("Weekly"), m_job, 4, 7, 3};
    weekly.Silent = true;
    const QString ini = WriteIni(QStringLiteral("follow.ini"), {TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3, 0}, weekly});
    auto form = OpenForm(ini);
    const PlannerControls ui(*form);
    // A schedule the settings do not hold, named at the window: said, then the window opens.
    form->Command.SchedName = QStringLiteral("Unknown");
    int exitCode = -1;
    QVERIFY(!form->RunCommandLineStep(exitCode));
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().text, QStringLiteral("Schedule \"Unknown\" not found!"));
    boxes.messages.clear();
    form->show();
    QCOMPARE(ui.lvSchedules->topLevelItemCount(), 2);
    QCOMPARE(form->SelectedIndex(), 0);
    QCOMPARE(ui.leName->text(), QStringLiteral("Nightly"));
    QVERIFY(!ui.cbWeekDay->isEnabled());
    QCOMPARE(ui.cbWeekDay->currentIndex(), 0);
    QVERIFY(ui.rbDifferential->isChecked());
    ui.lvSchedules->setCurrentItem(ui.lvSchedules->topLevelItem(1));
    QCOMPARE(ui.leName->text(), QStringLiteral("Weekly"));
    QCOMPARE(ui.edCycles->value(), 4);
    QVERIFY(ui.cbWeekDay->isEnabled());
    QCOMPARE(ui.cbWeekDay->currentIndex(), 3);
    QVERIFY(ui.cbSilent->isChecked());
    // F11 shows the focused control's hint in the suite's hint popup, which has no button and
    // closes by itself.
    QApplication::setActiveWindow(form.get());
    ui.cbWeekDay->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ui.cbWeekDay));
    QTest::keyClick(form.get(), Qt::Key_F11);
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().type, mtCustom);
    QCOMPARE(boxes.messages.first().text, QStringLiteral("Select day of week"));
    QVERIFY(boxes.messages.first().buttons.IsEmpty());
    boxes.messages.clear();
    // Steps other than 7 leave the weekday; 7 brings the remembered one back.
    ui.edSteps->setValue(8);
    QVERIFY(!ui.cbWeekDay->isEnabled());
    QCOMPARE(ui.cbWeekDay->currentIndex(), 0);
    ui.edSteps->setValue(7);
    QCOMPARE(ui.cbWeekDay->currentIndex(), 3);
    // The blank item is no choice.
    ui.cbWeekDay->setCurrentIndex(0);
    form->cbWeekDayCloseUp();
    QCOMPARE(ui.cbWeekDay->currentIndex(), 1);
    form->btnResetClick();
    QCOMPARE(ui.leName->text(), QString());
    QCOMPARE(ui.cbWeekDay->currentIndex(), 1);
    QVERIFY(ui.rbIncremental->isChecked());
    QVERIFY(boxes.messages.isEmpty());
}

void TestSlotwrightMain::addRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("jobExists");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");  // the field to correct, or "choose" for the job dialog
    QTest::newRow("no name") << "" << true << 3 << 2 << "Please specify a name for this schedule!" << "leName";
    QTest::newRow("name taken") << "NIGHTLY" << true << 3 << 2 << "Please select a unique name for this schedule!"
                                << "leName";
    QTest::newRow("no job") << "New" << false << 3 << 2 << "Please select a valid backup task!" << "choose";
    QTest::newRow("weekly too long") << "New" << true << 7 << 100
                                     << "The total number of steps exceeds the maximum of 693!" << "edCycles";
    QTest::newRow("too many steps") << "New" << true << 10 << 100
                                    << "The total number of steps exceeds the maximum of 999!" << "edSteps";
}

void TestSlotwrightMain::addRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, jobExists);
    QFETCH(int, steps);
    QFETCH(int, cycles);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    const QString ini = WriteIni(QStringLiteral("refuse.ini"), {TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3}});
    auto form = OpenForm(ini);
    const PlannerControls ui(*form);
    RecordingMessageService boxes;
    form->show();
    QString chosenIn;
    form->ChooseJobFile = [&chosenIn](const QString& Folder) {
        chosenIn = Folder;
        return QString();
    };
    form->btnResetClick();
    ui.leName->setText(name);
    ui.leTask->setText(jobExists ? m_job : QString());
    ui.edSteps->setValue(steps);
    ui.edCycles->setValue(cycles);
    boxes.messages.clear();
    ui.btnAdd->click();
    QCOMPARE(form->Schedules.size(), 1);
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().type, mtError);
    QCOMPARE(boxes.messages.first().text, message);
    if (focus == QLatin1String("choose")) {
        QCOMPARE(chosenIn, form->JobDir);  // no job yet: the job folder
    } else {
        QWidget* expected = focus == QLatin1String("leName")     ? static_cast<QWidget*>(ui.leName)
                            : focus == QLatin1String("edCycles") ? static_cast<QWidget*>(ui.edCycles)
                                                                 : static_cast<QWidget*>(ui.edSteps);
        QCOMPARE(form->focusWidget(), expected);
    }
}

void TestSlotwrightMain::addReplaceRemove()
{
    const QString ini = WriteIni(QStringLiteral("edit.ini"),
                                 {TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3, 0, 2, 0, 45000}});
    auto form = OpenForm(ini);
    const PlannerControls ui(*form);
    RecordingMessageService boxes;
    form->show();
    // Add: appended, selected and shown.
    form->btnResetClick();
    ui.leName->setText(QStringLiteral("  Weekly  "));
    form->ChooseJobFile = [this](const QString&) { return m_job; };
    ui.btnSelTask->click();
    QCOMPARE(ui.leTask->text(), m_job);
    ui.edCycles->setValue(3);
    ui.cbWeekDay->setCurrentIndex(5);
    ui.rbDifferential->setChecked(true);
    ui.btnAdd->click();
    QCOMPARE(form->Schedules.size(), 2);
    const TSchedTask& added = form->Schedules.at(1);
    QCOMPARE(added.SName, QStringLiteral("Weekly"));
    QCOMPARE((QList<int> {added.Cycles, added.Steps, added.FirstDay, added.NextCyc}), (QList<int> {3, 7, 5, 0}));
    QVERIFY(added.Diff);
    QCOMPARE(form->SelectedIndex(), 1);
    QCOMPARE(ui.lvSchedules->topLevelItem(1)->text(5), QLocale::system().dayName(5, QLocale::ShortFormat));

    // Replace answered No: schedule and state stay.
    ui.lvSchedules->setCurrentItem(ui.lvSchedules->topLevelItem(0));
    ui.edSteps->setValue(4);
    boxes.messages.clear();
    boxes.answer = mrNo;
    ui.btnReplace->click();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().text, QStringLiteral("Replace and reset selected backup schedule \"Nightly\"?"));
    QCOMPARE(form->Schedules.at(0).Steps, 3);
    QCOMPARE(form->Schedules.at(0).NextCyc, 2);
    // Yes: replaced, state reset, same place in the list.
    boxes.answer = mrYes;
    ui.btnReplace->click();
    QCOMPARE(form->Schedules.at(0).Steps, 4);
    QCOMPARE((QList<int> {form->Schedules.at(0).NextCyc, form->Schedules.at(0).LastDay}), (QList<int> {0, 0}));
    QCOMPARE(form->SelectedIndex(), 0);

    // Remove answered No, then Yes: later ones move up.
    boxes.messages.clear();
    boxes.answer = mrNo;
    ui.btnRemove->click();
    QCOMPARE(form->Schedules.size(), 2);
    QCOMPARE(boxes.messages.first().text, QStringLiteral("Remove selected backup schedule \"Nightly\" from list?"));
    boxes.answer = mrYes;
    ui.btnRemove->click();
    QCOMPARE(form->Schedules.size(), 1);
    QCOMPARE(ui.leName->text(), QStringLiteral("Weekly"));
    form->close();
    const TSchedules saved = ReadSchedules(*TUnicodeIniFile::CreateForRead(ini));
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.at(0).SName, QStringLiteral("Weekly"));

    // A hundredth schedule is refused in the window too.
    TSchedules full;
    for (int i = 0; i < MaxSchedules; ++i)
        full.append(TSchedTask {QStringLiteral("S%1").arg(i), m_job, 2, 3});
    auto crowded = OpenForm(WriteIni(QStringLiteral("full.ini"), full));
    const PlannerControls crowdedUi(*crowded);
    crowded->show();
    crowded->btnResetClick();
    crowdedUi.leName->setText(QStringLiteral("One more"));
    crowdedUi.leTask->setText(m_job);
    boxes.messages.clear();
    crowdedUi.btnAdd->click();
    QCOMPARE(crowded->Schedules.size(), MaxSchedules);
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().text, QStringLiteral("No more than 99 schedules can be stored!"));
}

void TestSlotwrightMain::secondWindowLosesNothing()
{
    // Two windows on one settings file: the second runs a step (its state goes to the file
    // at once) and closes; the first, which did not touch that schedule, adds another and
    // closes last. The step's state survives.
    const QString record = m_dir.filePath(QStringLiteral("windows.jsonl"));
    qputenv(StandInRecordVar, QFile::encodeName(record));
    const QString ini = WriteIni(QStringLiteral("windows.ini"), {TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3}});
    RecordingMessageService boxes;
    auto first = OpenForm(ini);
    const PlannerControls firstUi(*first);
    first->show();
    auto second = OpenForm(ini);
    const PlannerControls secondUi(*second);
    second->show();
    secondUi.btnStart->click();
    QCOMPARE(second->Schedules.at(0).NextCyc, 2);
    QVERIFY(boxes.messages.last().text.startsWith(QStringLiteral("Backup started for schedule: Nightly")));
    second->close();
    first->btnResetClick();
    firstUi.leName->setText(QStringLiteral("Added"));
    firstUi.leTask->setText(m_job);
    firstUi.btnAdd->click();
    // saved at once, the list takes the step's state the file holds
    QCOMPARE(first->Schedules.at(0).NextCyc, 2);
    first->close();
    const TSchedules saved = ReadSchedules(*TUnicodeIniFile::CreateForRead(ini));
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.at(0).NextCyc, 2);
    QCOMPARE(saved.at(0).LastDay, DayNumber(QDate::currentDate()));
    QCOMPARE(saved.at(1).SName, QStringLiteral("Added"));
    const QList<QJsonObject> records = AwaitStandInRecords(record, 1);
    qunsetenv(StandInRecordVar);
    QCOMPARE(recordedArguments(records.value(0)),
             (QStringList {m_job, "-startapp:slotwright", "-mode:full", "-backupdir:Bu01F", "-force", "-hide",
                           "-logmode:1", "-ini:" + ini}));
}

void TestSlotwrightMain::scheduledTaskForSchedule()
{
    const QString ini = WriteIni(QStringLiteral("tasks.ini"),
                                 {TSchedTask {QStringLiteral("Nightly run"), m_job, 2, 3},
                                  TSchedTask {QStringLiteral("Other"), m_job, 2, 3}});
    RecordingMessageService boxes;
    auto form = OpenForm(ini, true);
    const PlannerControls ui(*form);
    form->show();
    QVERIFY2(boxes.messages.isEmpty(), boxes.messages.isEmpty() ? "" : qPrintable(boxes.messages.first().text));
    QVERIFY(ui.btnCreateTask->isEnabled());
    QCOMPARE(ui.lvSchedules->topLevelItem(0)->text(2), QStringLiteral(" "));

    // A name the task store cannot take is refused before the wizard opens.
    ui.leName->setText(QStringLiteral("Daily:2"));
    ui.btnCreateTask->click();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().text,
             QStringLiteral("\"Daily:2\" contains invalid characters (* ? < > : \" / \\ |)!"));
    QCOMPARE(form->TaskScheduler->TaskFolder()->TaskCount(), 0);
    // A task calls its schedule from the settings file: one not in the list gets none.
    boxes.messages.clear();
    ui.leName->setText(QStringLiteral("Not listed"));
    ui.btnCreateTask->click();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().text, QStringLiteral("Please add the schedule \"Not listed\" to the list first!"));
    QCOMPARE(form->TaskScheduler->TaskFolder()->TaskCount(), 0);

    form->lvSchedulesClick();
    QCOMPARE(ui.leName->text(), QStringLiteral("Nightly run"));
    bool walked = false;
    whenModalOpens<TTaskScheduleDialog>([&walked](TTaskScheduleDialog* D) {
        walked = true;
        QVERIFY(D->edTasks->text().contains(QStringLiteral("Nightly run")));
        D->btnNext->click();
        D->btnNext->click();
        D->btnNext->click();
    });
    ui.btnCreateTask->click();
    QVERIFY(walked);
    TWinTaskFolder* folder = form->TaskScheduler->TaskFolder();
    QCOMPARE(folder->TaskCount(), 1);
    TWinRegisteredTask* task = folder->GetTask(0);
    QCOMPARE(task->TaskName(), QStringLiteral("Schedule-Nightly run"));
    TWinTask* definition = task->Definition();
    QCOMPARE(definition->UserData(), QStringLiteral("Schedule-Nightly run"));
    QCOMPARE(definition->GetAction(0)->GetPath().remove(QLatin1Char('"')), ProgramFile);
    const QStringList arguments = platform::splitCommandLine(definition->GetAction(0)->GetArguments());
    QCOMPARE(arguments.value(0), QStringLiteral("Nightly run"));
    // Read as the program reads its command line, the task runs that schedule.
    const TSlotwrightCommand command = ParseSlotwrightCommand(arguments, QStringLiteral("/cfg/"));
    QCOMPARE(command.SchedName, QStringLiteral("Nightly run"));
    QCOMPARE(command.IniName, ini);
    // The list marks it.
    QVERIFY(form->Schedules.at(0).Active);
    QVERIFY(!form->Schedules.at(1).Active);
    QCOMPARE(ui.lvSchedules->topLevelItem(0)->text(2), QStringLiteral("A"));

    // The units as systemd reads them; the service leaves the started backup running.
    const QString units = m_config + QStringLiteral("/systemd/user");
    const QStringList files = QDir(units).entryList({QStringLiteral("sorvane-task-*")}, QDir::Files);
    QCOMPARE(files.size(), 2);
    QVERIFY2(hasTool(QStringLiteral("systemd-analyze")), "systemd-analyze is needed");
    QStringList verify {QStringLiteral("verify"), QStringLiteral("--man=no")};
    for (const QString& file : files) {
        verify.append(units + QLatin1Char('/') + file);
        if (file.endsWith(QStringLiteral(".service"))) {
            QFile service(units + QLatin1Char('/') + file);
            QVERIFY(service.open(QIODevice::ReadOnly));
            QVERIFY(service.readAll().contains("\nKillMode=process\n"));
        }
    }
    const auto checked = runTool(QStringLiteral("systemd-analyze"), verify);
    QVERIFY2(checked.ok(), qPrintable(checked.describe()));
    QVERIFY2(checked.err.trimmed().isEmpty(), checked.err.constData());
    form->close();
}

void TestSlotwrightMain::shortcutForSchedule()
{
    const QString ini = WriteIni(QStringLiteral("shortcut.ini"), {TSchedTask {QStringLiteral("My Daily"), m_job, 2, 3}});
    RecordingMessageService boxes;
    auto form = OpenForm(ini);
    const PlannerControls ui(*form);
    form->show();
    boxes.messages.clear();
    const QString desktop = GetSpecialFolder(CSIDL_DESKTOPDIRECTORY);
    QVERIFY(desktop.startsWith(testRoots().root()));
    const QString entry = desktop + QStringLiteral("/SvSched-My Daily.desktop");
    QFile::remove(entry);
    bool seen = false;
    whenModalOpens<TDesktopIconDialog>([&seen](TDesktopIconDialog* D) {
        seen = true;
        QCOMPARE(D->windowTitle(), QStringLiteral("Create desktop shortcut for alternating backup"));
        QCOMPARE(D->edShortcut->text(), QStringLiteral("SvSched-My Daily"));
        QCOMPARE(D->edTasks->text(), QStringLiteral("\"My Daily\""));  // one task, not two
        QVERIFY(!D->cbRunAs->isVisibleTo(D));  // no sound run-as on Linux
        D->OKBtn->click();
    });
    const FakeTool gio(QStringLiteral("gio"), "exit 0");
    ui.btnShortcut->click();
    QVERIFY(seen);
    QCOMPARE(gio.calls(), QStringList {TrustDesktopEntryCommand(entry).mid(1).join(QLatin1Char(' '))});
    QVERIFY2(boxes.messages.isEmpty(), boxes.messages.isEmpty() ? "" : qPrintable(boxes.messages.first().text));
    QVERIFY(QFile::exists(entry));
    QVERIFY2(hasTool(QStringLiteral("desktop-file-validate")), "desktop-file-validate is needed");
    const auto validated = runTool(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY2(validated.ok() && validated.out.trimmed().isEmpty(), qPrintable(validated.describe()));
    QString target, arguments, description, workDir;
    QVERIFY(ReadShortcut(entry, target, arguments, description, workDir));
    QCOMPARE(target, ProgramFile);
    QCOMPARE(workDir, form->JobDir);
    const QStringList args = platform::splitCommandLine(arguments);
    QCOMPARE(args.first(), QStringLiteral("My Daily"));
    QCOMPARE(args.last(), QStringLiteral("-interactive"));
    const TSlotwrightCommand command = ParseSlotwrightCommand(args, QStringLiteral("/cfg/"));
    QCOMPARE(command.SchedName, QStringLiteral("My Daily"));
    QVERIFY(command.IntAct);
    QCOMPARE(command.IniName, ini);  // the schedule is read from this window's settings
    QVERIFY(command.OtherOptions.contains(QStringLiteral("/hide")));

    // An existing shortcut is replaced only on Yes.
    QFile file(entry);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=old\nExec=/bin/true\n");
    file.close();
    whenModalOpens<TDesktopIconDialog>([](TDesktopIconDialog* D) { D->OKBtn->click(); });
    boxes.answer = mrNo;
    ui.btnShortcut->click();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().text, QStringLiteral("Replace existing desktop shortcut: %1?").arg(entry));
    QVERIFY(ReadShortcut(entry, target, arguments, description, workDir));
    QCOMPARE(target, QStringLiteral("/bin/true"));
    whenModalOpens<TDesktopIconDialog>([](TDesktopIconDialog* D) { D->OKBtn->click(); });
    boxes.answer = mrYes;
    ui.btnShortcut->click();
    QVERIFY(ReadShortcut(entry, target, arguments, description, workDir));
    QCOMPARE(target, ProgramFile);
    form->close();
}

void TestSlotwrightMain::newScheduleFiresWhileWindowOpen()
{
    // A schedule added in the window gets its task at once; the task fires while the window is
    // still open, through the runner in the bare environment cron gives. The step finds its
    // schedule in the settings file, and what it stores survives the window's close.
    const QString ini = WriteIni(QStringLiteral("fresh.ini"), {TSchedTask {QStringLiteral("Old"), m_job, 2, 3}});
    const QString record = m_dir.filePath(QStringLiteral("fresh.jsonl"));
    QFile::remove(record);
    const QString job = m_dir.filePath(QStringLiteral("fresh job.buj"));
    {
        auto file = TUnicodeIniFile::CreateForWrite(job, true);
        file->WriteString(QStringLiteral("StandIn"), QStringLiteral("Record"), record);
        file->WriteInteger(QStringLiteral("StandIn"), QStringLiteral("ExitCode"), 0);
        file->UpdateFile();
    }
    // the main program as its installation names it: a scheduled run has no PATH of ours
    const QString suiteKey = QStringLiteral("Software\\Sorvane6");
    QVERIFY(platform::writeRegistryString(platform::RegistryHive::LocalMachine, suiteKey, QStringLiteral("Program"),
                                          standInProgram()));
    // the wizard registers the running program: here, the planner itself
    const QString testProgram = ProgramFile, testFolder = ProgramDir;
    ProgramFile = QStringLiteral(SORVANE_SLOTWRIGHT);
    ProgramDir = QFileInfo(ProgramFile).absolutePath() + QLatin1Char('/');
    struct Restore {
        QString program;
        QString folder;
        QString key;
        ~Restore()
        {
            ProgramFile = program;
            ProgramDir = folder;
            platform::writeRegistryString(platform::RegistryHive::LocalMachine, key, QStringLiteral("Program"), QString());
        }
    } restore {testProgram, testFolder, suiteKey};

    RecordingMessageService boxes;
    auto form = OpenForm(ini, true);
    const PlannerControls ui(*form);
    form->show();
    form->btnResetClick();
    ui.leName->setText(QStringLiteral("Fresh"));
    ui.leTask->setText(job);
    ui.edSteps->setValue(3);
    ui.btnAdd->click();
    QCOMPARE(form->Schedules.size(), 2);
    whenModalOpens<TTaskScheduleDialog>([](TTaskScheduleDialog* D) {
        D->btnNext->click();
        D->btnNext->click();
        D->btnNext->click();
    });
    ui.btnCreateTask->click();
    QVERIFY2(boxes.messages.isEmpty(), boxes.messages.isEmpty() ? "" : qPrintable(boxes.messages.first().text));
    TWinTaskFolder* folder = form->TaskScheduler->TaskFolder();
    const int index = folder->IndexOfTask(QStringLiteral("Schedule-Fresh"));
    QVERIFY(index >= 0);
    const QString uuid = folder->GetTask(index)->Uuid();
    QVERIFY(form->Schedules.at(1).Active);

    TTaskStore* store = form->TaskScheduler->Store();
    QProcess run;
    run.start(QStringLiteral("env"), {QStringLiteral("-i"), QStringLiteral("HOME=") + QDir::homePath(),
                                      QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("SHELL=/bin/sh"),
                                      QStringLiteral(SORVANE_TASKRUN), QStringLiteral("--run"), uuid,
                                      QStringLiteral("--store"), store->Root(), QStringLiteral("--state"),
                                      store->StateRoot()});
    QVERIFY(run.waitForFinished(60000));
    const QByteArray said = run.readAllStandardError() + run.readAllStandardOutput();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, said.constData());
    const QList<QJsonObject> records = AwaitStandInRecords(record, 1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(ArgValue(recordedArguments(records.first()), QStringLiteral("-backupdir")), QStringLiteral("Bu01F"));

    // The list shows the run as it ended.
    QList<TWinTaskStatus> statuses;
    folder->Refresh();
    bool listed = false;
    for (const TTaskRow& row : SchedTaskRows(*folder, QFileInfo(ProgramFile).fileName(), statuses)) {
        if (row.Uuid != uuid)
            continue;
        listed = true;
        QCOMPARE(row.LastResult, 0);
        QVERIFY(row.LastRun.isValid());
    }
    QVERIFY(listed);

    form->close();
    const TSchedules saved = ReadSchedules(*TUnicodeIniFile::CreateForRead(ini));
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.at(1).SName, QStringLiteral("Fresh"));
    QCOMPARE(saved.at(1).NextCyc, 2);
    QCOMPARE(saved.at(1).LastDay, DayNumber(QDate::currentDate()));
}

void TestSlotwrightMain::tasksKeptWithoutScheduler()
{
    // cron installed but its daemon stopped, no user manager: the stored task stays listed and
    // marked, can be looked at and deleted; a new one is refused with the reason.
    const QString ini = WriteIni(QStringLiteral("stopped.ini"), {TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3},
                                                                 TSchedTask {QStringLiteral("Other"), m_job, 2, 3}});
    {
        TWinTaskScheduler registering;
        QVERIFY(registering.Init() >= 0);
        std::unique_ptr<TWinTask> task(registering.NewTask());
        task->NewAction(taExec)->SetPath(ProgramFile);
        task->GetAction(0)->SetArguments(QStringLiteral("Nightly -ini:") + ini);
        task->SetUserData(QStringLiteral("Schedule-Nightly"));
        task->NewTrigger(ttDaily)->SetDaysInterval(1);
        QVERIFY(registering.TaskFolder()->RegisterTask(QStringLiteral("Schedule-Nightly"), task.get(), QString(), QString()) >= 0);
    }
    m_host->SystemdAnswers = false;
    m_host->HasCrontab = true;
    m_host->CronRuns = false;
    struct Restore {
        TFakeTaskHost* host;
        ~Restore()
        {
            host->SystemdAnswers = true;
            host->HasCrontab = false;
        }
    } restore {m_host};

    RecordingMessageService boxes;
    auto form = std::make_unique<THauptForm>(QStringList {QStringLiteral("-ini:") + ini});
    const PlannerControls ui(*form);
    form->SvPath = standInProgram();
    form->IsBatch = false;
    form->show();  // the machine's own opening of the task store
    QTRY_COMPARE(boxes.messages.size(), 1);
    const QString reason = TaskSchedulerErrorText(SCHED_E_SERVICE_NOT_RUNNING);
    // the words of every program, true where cron is installed but does not run
    QVERIFY2(reason.contains(QStringLiteral("running cron daemon")) && !reason.contains(QStringLiteral("Neither")),
             qPrintable(reason));
    QVERIFY(boxes.messages.first().text.endsWith(QLatin1Char('\n') + reason));
    QVERIFY(ui.btnCreateTask->isEnabled());
    QVERIFY(ui.btnShowTasks->isEnabled());
    QVERIFY(form->Schedules.at(0).Active);
    QCOMPARE(ui.lvSchedules->topLevelItem(0)->text(2), QStringLiteral("A"));

    // A new task says why it cannot fire, and nothing is stored.
    ui.lvSchedules->setCurrentItem(ui.lvSchedules->topLevelItem(1));
    form->lvSchedulesClick();
    QCOMPARE(ui.leName->text(), QStringLiteral("Other"));
    boxes.messages.clear();
    ui.btnCreateTask->click();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().text, reason);
    QCOMPARE(form->TaskScheduler->TaskFolder()->TaskCount(), 1);

    // The stored one is listed and deleted.
    bool listed = false;
    whenModalOpens<TSelectSchedTaskDialog>([&listed](TSelectSchedTaskDialog* D) {
        listed = D->lvTasks->topLevelItemCount() == 1
                 && D->lvTasks->topLevelItem(0)->text(0) == QStringLiteral("Schedule-Nightly");
        D->btnDelete->click();  // the last one: the dialog closes
    });
    boxes.messages.clear();
    boxes.answer = mrYes;
    ui.btnShowTasks->click();
    QVERIFY(listed);
    form->TaskScheduler->Refresh();
    QCOMPARE(form->TaskScheduler->TaskFolder()->TaskCount(), 0);
    QVERIFY(!form->Schedules.at(0).Active);
    form->close();
}

SORVANE_TEST_MAIN(TestSlotwrightMain)
#include "tst_SlotwrightMain.moc"
