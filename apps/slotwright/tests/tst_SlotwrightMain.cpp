#include "apps/slotwright/SlotwrightMain.h"

#include "common/IniFileUtils.h"
#include "platform/FileIo.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/socket.h>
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

QString ArgValue(const QStringList& Arguments, const QString& Option)
{
    for (const QString& a : Arguments)
        if (a.startsWith(Option + QLatin1Char(':')))
            return a.mid(Option.size() + 1);
    return QString();
}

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

private:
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
    env.Now = [&now] { return now; };
    env.SvPath = QStringLiteral("/usr/bin/sorvex");
    env.Start = [&started](const QString&, const QStringList& a, bool w) {
        started.append({a, w});
        return 0;
    };
    env.Store = [&stored, &s](int Index, const TSchedTask& t) {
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
        RunScheduleStep(s, 4, {}, env);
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
    env.Now = [] { return QDateTime(QDate(2024, 1, 1), QTime(12, 0)); };
    env.SvPath = QStringLiteral("/usr/bin/sorvex");
    env.Start = [&slots](const QString&, const QStringList& a, bool) {
        slots.append(ArgValue(a, QStringLiteral("-backupdir")));
        return 0;
    };
    env.Store = [](int, const TSchedTask&) { return QString(); };
    env.IntAct = true;
    RecordingMessageService boxes;
    QCOMPARE(RunScheduleStep(s, 0, {}, env), TStepResult::Started);
    boxes.answer = mrNo;
    QCOMPARE(RunScheduleStep(s, 0, {}, env), TStepResult::Declined);
    boxes.answer = mrYes;
    QCOMPARE(RunScheduleStep(s, 0, {}, env), TStepResult::Started);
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
    QCOMPARE(RunScheduleStep(s, 0, {}, env), TStepResult::AlreadyDone);
    QCOMPARE(boxes.messages.last().type, mtInformation);
    QCOMPARE(slots.size(), 2);
}

void TestSlotwrightMain::failedStartKeepsState()
{
    RecordingMessageService boxes;
    TSchedTask s {QStringLiteral("S"), m_job, 2, 3, 0, 2, 0, 45000};
    bool stored = false;
    TStepEnvironment env;
    env.Now = [] { return QDateTime(QDate(2024, 1, 1), QTime(12, 0)); };
    env.SvPath = m_dir.filePath(QStringLiteral("missing/sorvex"));
    env.Store = [&stored](int, const TSchedTask&) {
        stored = true;
        return QString();
    };
    QCOMPARE(RunScheduleStep(s, 0, {}, env), TStepResult::StartFailed);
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
    QDate day(2024, 1, 1);  // a Monday: waits for Wednesday
    env.Now = [&day] { return QDateTime(day, QTime(12, 0)); };
    env.SvPath = QStringLiteral("/usr/bin/sorvex");
    env.Start = [](const QString&, const QStringList&, bool) { return 0; };
    env.Store = [](int, const TSchedTask&) { return QString(); };
    QCOMPARE(RunScheduleStep(s, 0, {}, env), TStepResult::Waiting);
    day = QDate(2024, 1, 3);
    QCOMPARE(RunScheduleStep(s, 0, {}, env), TStepResult::Started);
    QCOMPARE(RunScheduleStep(s, 0, {}, env), TStepResult::AlreadyDone);
    env.Start = [](const QString&, const QStringList&, bool) { return ENOENT; };
    day = QDate(2024, 1, 4);
    QCOMPARE(RunScheduleStep(s, 0, {}, env), TStepResult::StartFailed);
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
    env.Now = [] { return QDateTime(QDate(2024, 1, 9), QTime(12, 0)); };  // Tuesday
    env.SvPath = standInProgram();
    env.Store = [](int, const TSchedTask&) { return QString(); };
    const QStringList options {QStringLiteral("-ini:/x y/\"z\".ini")};
    QCOMPARE(RunScheduleStep(s, 0, options, env), TStepResult::Started);
    qunsetenv(StandInExitVar);
    QElapsedTimer timer;
    timer.start();
    while (readStandInRecords(record).size() < 2 && timer.elapsed() < 20000)
        QThread::msleep(20);
    qunsetenv(StandInRecordVar);
    const QList<QJsonObject> records = readStandInRecords(record);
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
    QTest::addColumn<bool>("withSorvex");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("event");
    QTest::newRow("started") << "Nightly" << true << int(ecStepDone) << "<14>Sorvane[";
    QTest::newRow("unknown schedule") << "Other" << true << int(ecNoSchedule) << "event 0xc000001a: Other | ";
    QTest::newRow("no main program") << "Nightly" << false << int(ecNoMainProgram) << "event 0xc0000016: ";
}

void TestSlotwrightMain::stepAsProcess()
{
    // The program as a timer's service starts it: no display, in a systemd unit.
    QFETCH(QString, schedule);
    QFETCH(bool, withSorvex);
    QFETCH(int, exitCode);
    QFETCH(QString, event);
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
    environment.insert(QString::fromLatin1(StandInRecordVar), record);
    environment.insert(QStringLiteral("PATH"), withSorvex ? standInFolder() + QStringLiteral(":/usr/bin:/bin")
                                                          : QStringLiteral("/usr/bin:/bin"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(SORVANE_BUILD_DIR "/bin/slotwright"),
                  {schedule, QStringLiteral("-ini:") + ini, QStringLiteral("-logdir:/l o g")});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == exitCode, process.readAllStandardError().constData());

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
    QElapsedTimer timer;
    timer.start();
    while (readStandInRecords(record).isEmpty() && timer.elapsed() < 20000)
        QThread::msleep(20);
    const QList<QJsonObject> records = readStandInRecords(record);
    QCOMPARE(records.size(), 1);
    QCOMPARE(recordedArguments(records.first()),
             (QStringList {m_job, "-startapp:slotwright", "-mode:full", "-backupdir:Bu01F", "-force",
                           "-logdir:/l o g"}));
}

SORVANE_TEST_MAIN(TestSlotwrightMain)
#include "tst_SlotwrightMain.moc"
