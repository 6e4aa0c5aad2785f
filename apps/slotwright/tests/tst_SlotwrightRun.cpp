#include "apps/slotwright/SlotwrightRun.h"
#include "apps/slotwright/tests/PlannerFixtures.h"
#include "common/IniFileUtils.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace sorvane::test;

namespace {

// One call of the Start hook. The wait flag tells a catch-up run, which must end before the next
// start, from the regular run, which is left to itself.
struct StartCall {
    QStringList arguments;
    bool wait;
};

// A day's call: "YYYY-MM-DD" is local noon, anything else an ISO date and time.
QDateTime CallTime(const QString& Text)
{
    // Ten characters can only be the date form here. Noon keeps the local date clear of midnight
    // and of the clock changes, and it is taken in the zone in force during the call, so the
    // caller sets the zone first.
    if (Text.size() == 10)
        return QDateTime(QDate::fromString(Text, Qt::ISODate), QTime(12, 0));
    // A text ending in Z is read as UTC: 2024-03-30T23:30:00Z is already 00:30 on 31 March in
    // Berlin, so that row expects a new slot although the UTC date is unchanged.
    return QDateTime::fromString(Text, Qt::ISODate);
}

// Gives Count consecutive dates with First included, in the ten-character form that CallTime turns
// into noon.
QStringList Days(const QDate& First, int Count)
{
    QStringList days;
    for (int i = 0; i < Count; ++i)
        days.append(First.addDays(i).toString(Qt::ISODate));
    return days;
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration, initTestCase before the
// others, and calls a function once per row of its _data partner.
class TestSlotwrightRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rotation_data();
    void rotation();
    void repeatAfterAskingRunsPreviousStep();
    void failedStartKeepsState();
    void silentStepWritesEvent();
    void standInReceivesSteps();
    void commandLine_data();
    void commandLine();
    void damagedSettingsStopTheStep_data();
    void damagedSettingsStopTheStep();

private:
    // Holds the files the tests write and goes away with the test object.
    QTemporaryDir m_dir;
    // The file name contains a blank, so an argument list that was split at blanks would show up
    // in the comparisons.
    QString m_job;
    // Bound once and shared, so events of earlier tests may still be waiting in it; a test that
    // counts events has to read it empty first.
    EventLogSocket m_events;
};

void TestSlotwrightRun::initTestCase()
{
    // A failure in initTestCase keeps Qt Test from running the test functions, which all rely on
    // these paths.
    QVERIFY(m_dir.isValid());
    m_job = m_dir.filePath(QStringLiteral("my job.buj"));
    QVERIFY(WriteJobFile(m_job));
    // The system log of the steps is a socket of ours.
    QVERIFY(m_events.Bind(m_dir.filePath(QStringLiteral("log"))));
}

void TestSlotwrightRun::rotation_data()
{
    // Seven steps select the weekly slots named after weekdays; other counts give numbered slots.
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<bool>("diff");
    // Used by the weekly rows, where 1 is Monday and 3 is Wednesday.
    QTest::addColumn<int>("firstDay");
    QTest::addColumn<QList<int>>("state");  // NextCyc, LastFull at the start
    QTest::addColumn<QStringList>("calls");
    // Per call: "-" nothing started, else the slots started, a waited catch-up first ("A+B").
    QTest::addColumn<QStringList>("slots");
    const QDate monday(2024, 1, 1);
    // Three steps in two cycles make six slots. A full backup opens each cycle, at 1 and 4, and
    // the seventh day wraps round to slot 1.
    QTest::newRow("2x3 differential")
        << 3 << 2 << true << 0 << QList<int> {0, 0} << Days(monday, 7)
        << QStringList {"Bu01F", "Bu02D", "Bu03D", "Bu04F", "Bu05D", "Bu06D", "Bu01F"};
    // With no steps there is no slot to work out, so nothing may start, even with a stored
    // position of 3.
    QTest::newRow("no steps never divides by zero")
        << 0 << 2 << true << 0 << QList<int> {3, 0} << Days(monday, 2) << QStringList {"-", "-"};
    QTest::newRow("1x3 incremental") << 3 << 1 << false << 0 << QList<int> {0, 0} << Days(monday, 4)
                                     << QStringList {"Bu01F", "Bu02I", "Bu03I", "Bu01F"};
    // A rotation of 100 slots needs three digits in each name, from the first slot on. The
    // eleventh day opens the second cycle with a full backup.
    QTest::newRow("10x10 three digits")
        << 10 << 10 << false << 0 << QList<int> {0, 0} << Days(monday, 12)
        << QStringList {"Bu001F", "Bu002I", "Bu003I", "Bu004I", "Bu005I", "Bu006I", "Bu007I",
               "Bu008I", "Bu009I", "Bu010I", "Bu011F", "Bu012I"};
    // Starts from a stored position of 99, so the wrap from 100 back to 1 is reached within three
    // calls.
    QTest::newRow("10x10 end of rotation")
        << 10 << 10 << true << 0 << QList<int> {99, 0} << Days(monday, 3)
        << QStringList {"Bu099D", "Bu100D", "Bu001F"};
    // Slots are counted by runs and not by days: after gaps of four days and of several weeks the
    // next slot is still 02, then 03.
    QTest::newRow("missed days advance by run")
        << 3 << 2 << true << 0 << QList<int> {0, 0}
        << QStringList {"2024-01-01", "2024-01-05", "2024-02-20"}
        << QStringList {"Bu01F", "Bu02D", "Bu03D"};
    // The second call on a day starts nothing and uses up no slot, so the next day gets 02 and not
    // 03.
    QTest::newRow("same day twice") << 3 << 2 << true << 0 << QList<int> {0, 0}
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
    // 3 January 2024 is a Wednesday. With Monday as first day the five calls up to Sunday start
    // nothing, and the rotation opens with the full backup on the 8th.
    QTest::newRow("weekly from Wednesday waits for Monday")
        << 7 << 2 << true << 1 << QList<int> {0, 0} << Days(QDate(2024, 1, 3), 7)
        << QStringList {"-", "-", "-", "-", "-", "BuMo1F", "BuTu1D"};
    // Here the week of the rotation begins on Wednesday, so the full backups fall on Wednesdays
    // and the cycle number rises to 2 on the eighth day.
    QTest::newRow("weekly starting on Wednesday")
        << 7 << 2 << false << 3 << QList<int> {0, 0} << Days(QDate(2024, 1, 3), 8)
        << QStringList {
               "BuWe1F", "BuTh1I", "BuFr1I", "BuSa1I", "BuSu1I", "BuMo1I", "BuTu1I", "BuWe2F"};
    // Two weeks hold 14 slots, so the fifteenth day is BuMo1F again.
    QTest::newRow("weekly from Monday, whole rotation")
        << 7 << 2 << true << 1 << QList<int> {0, 0} << Days(monday, 16)
        << QStringList {"BuMo1F", "BuTu1D", "BuWe1D", "BuTh1D", "BuFr1D", "BuSa1D", "BuSu1D",
               "BuMo2F", "BuTu2D", "BuWe2D", "BuTh2D", "BuFr2D", "BuSa2D", "BuSu2D", "BuMo1F",
               "BuTu1D"};
    // Monday the 8th has no call. Tuesday's call first makes up for the full backup, which the
    // differential one depends on, and then starts its own slot.
    QTest::newRow("weekly catch-up after a missed Monday")
        << 7 << 2 << true << 1 << QList<int> {0, 0}
        << (Days(monday, 7) << "2024-01-09"
                            << "2024-01-10")
        << QStringList {"BuMo1F", "BuTu1D", "BuWe1D", "BuTh1D", "BuFr1D", "BuSa1D", "BuSu1D",
               "BuMo2F+BuTu2D", "BuWe2D"};
}

void TestSlotwrightRun::rotation()
{
    QFETCH(int, steps);
    QFETCH(int, cycles);
    QFETCH(bool, diff);
    QFETCH(int, firstDay);
    QFETCH(QList<int>, state);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, slots);
    // Must stand before the first CallTime, since both local noon and the local date of a UTC time
    // depend on it.
    const ScopedTimeZone zone("Europe/Berlin");
    RecordingMessageService boxes;
    // The initializer takes cycles before steps, the reverse of the column order; the last two
    // values are NextCyc and LastFull.
    TSchedTask s {QStringLiteral("Rot"), m_job, cycles, steps, firstDay, state.at(0), state.at(1)};
    s.Diff = diff;
    QDateTime now;
    QList<StartCall> started;
    int stored = 0;
    TStepEnvironment env;
    TStepHooks hooks;
    // Captured by reference, so each turn of the loop below sets the clock just by assigning to
    // it.
    hooks.Now = [&now] { return now; };
    env.SvPath = QStringLiteral("/usr/bin/sorvex");
    hooks.Start = [&started](const QString&, const QStringList& a, bool w) {
        started.append({a, w});
        return 0;
    };
    hooks.Store = [&stored, &s](int Index, const TSchedTask& t) {
        // QCOMPARE leaves its function with a plain return, which a lambda returning QString
        // cannot do, so each check sits in a void lambda of its own. A failed check is recorded
        // and the hook still runs on.
        [&] { QCOMPARE(Index, 4); }();
        // Compares addresses: the hook has to be given the caller's own task and not a copy of it.
        [&] { QCOMPARE(&t, &s); }();
        ++stored;
        return QString();
    };
    for (int i = 0; i < calls.size(); ++i) {
        now = CallTime(calls.at(i));
        QVERIFY(now.isValid());
        started.clear();
        const int storedBefore = stored;
        // The result is not looked at here; the recorded starts and the stored state decide
        // whether the call was right.
        RunScheduleStep(s, 4, {}, env, hooks);
        QStringList got;
        for (const StartCall& c : started)
            got.append(ArgValue(c.arguments, QStringLiteral("-backupdir")));
        // Joined in the order of the starts, so a catch-up in the wrong place gives
        // "BuTu2D+BuMo2F" and fails.
        const QString result = got.isEmpty() ? QStringLiteral("-") : got.join(QLatin1Char('+'));
        QVERIFY2(result == slots.at(i),
            qPrintable(QStringLiteral("call %1 (%2): %3, expected %4")
                           .arg(i)
                           .arg(calls.at(i), result, slots.at(i))));
        // Only a waited catch-up comes before the regular start, which is never waited for.
        for (int c = 0; c < started.size(); ++c)
            QCOMPARE(started.at(c).wait, c + 1 < started.size());
        // The mode matches the slot's letter; the state is stored once per regular start.
        for (const StartCall& c : started) {
            // The last letter of the slot has to be the first of the mode: "BuTu2D" goes with
            // "differential".
            const QString slot = ArgValue(c.arguments, QStringLiteral("-backupdir"));
            const QString mode = ArgValue(c.arguments, QStringLiteral("-mode"));
            QCOMPARE(mode.at(0).toUpper(), slot.back());
        }
        // A call with a catch-up makes two starts but stores once, so the difference is 1 for it
        // too.
        QCOMPARE(stored - storedBefore, started.isEmpty() ? 0 : 1);
        if (!started.isEmpty())
            QCOMPARE(s.LastDay, DayNumber(now.toLocalTime().date()));
    }
    // Weekly: the full backup of a Monday is remembered.
    if (steps == 7 && slots.last().startsWith(QStringLiteral("BuMo")))
        QCOMPARE(s.LastFull, s.NextCyc - 1);
}

// Runs one day three times with a user to ask, then once without. A yes repeats the slot just done
// instead of taking the next one, and a no changes nothing.
void TestSlotwrightRun::repeatAfterAskingRunsPreviousStep()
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
    // Lets the step ask; the answer comes from boxes.answer, which has to be set before the call.
    env.IntAct = true;
    RecordingMessageService boxes;
    QCOMPARE(RunScheduleStep(s, 0, {}, env, hooks), TStepResult::Started);
    boxes.answer = mrNo;
    QCOMPARE(RunScheduleStep(s, 0, {}, env, hooks), TStepResult::Declined);
    boxes.answer = mrYes;
    QCOMPARE(RunScheduleStep(s, 0, {}, env, hooks), TStepResult::Started);
    // Two starts out of three calls, both for the same slot, and the position stays at 2 as after
    // a single run.
    QCOMPARE(slots, (QStringList {"Bu01F", "Bu01F"}));
    QCOMPARE(s.NextCyc, 2);
    // One message for the first start, one question answered with no, one answered with yes, and
    // one message for the repeated start.
    QCOMPARE(boxes.messages.size(), 4);
    QCOMPARE(boxes.messages.at(1).type, mtConfirmation);
    QVERIFY(boxes.messages.at(1).text.endsWith(QStringLiteral("\nRun again?")));
    QVERIFY(boxes.messages.at(1).text.startsWith(
        QStringLiteral("Backup already done for this day!\nSchedule: S\n")));
    // The step named is 2 although the slot was Bu01F: the text shows the position after the step.
    QCOMPARE(boxes.messages.at(3).text,
        QStringLiteral("Backup started for schedule: S\nBackup task: %1\nMode: Full / Step: 2")
            .arg(m_job));

    // Without anybody to ask, a second call only reports.
    env.IntAct = false;
    QCOMPARE(RunScheduleStep(s, 0, {}, env, hooks), TStepResult::AlreadyDone);
    QCOMPARE(boxes.messages.last().type, mtInformation);
    QCOMPARE(slots.size(), 2);
}

// A program that cannot start must leave position and day as they were, so that the same slot is
// tried again at the next call.
void TestSlotwrightRun::failedStartKeepsState()
{
    RecordingMessageService boxes;
    // Position 2 and last day 45000 are set so that a change to either is seen below. That day
    // must differ from the day of the call, or the step would end as already done.
    TSchedTask s {QStringLiteral("S"), m_job, 2, 3, 0, 2, 0, 45000};
    bool stored = false;
    TStepEnvironment env;
    TStepHooks hooks;
    hooks.Now = [] { return QDateTime(QDate(2024, 1, 1), QTime(12, 0)); };
    // No Start hook is set, so the real start runs and fails because the folder does not exist.
    // The message names the bare program, not its path.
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
    QVERIFY(boxes.messages.first().text.startsWith(
        QStringLiteral("Error No such file or directory on starting \"sorvex\"!")));
}

// A silent schedule sends its four outcomes (waiting, started, already done, failed) to the system
// log and shows no message box.
void TestSlotwrightRun::silentStepWritesEvent()
{
    // Drops what earlier tests left in the socket, or the count of four below would be off.
    m_events.Read();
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
    // The hook's return value is taken as an errno, so this makes the next start fail without
    // touching the disk.
    hooks.Start = [](const QString&, const QStringList&, bool) { return ENOENT; };
    // Needs a new day, since a further call on the 3rd would end as already done before reaching
    // the hook.
    day = QDate(2024, 1, 4);
    QCOMPARE(RunScheduleStep(s, 0, {}, env, hooks), TStepResult::StartFailed);
    QVERIFY(boxes.messages.isEmpty());
    const QStringList events = m_events.Read();
    QCOMPARE(events.size(), 4);
    // A syslog priority is facility times 8 plus severity: user (1) and info (6) give 14, while
    // the error severity (3) gives the 11 of the failed start.
    QVERIFY2(events.at(0).startsWith(QStringLiteral("<14>Sorvane[")), qPrintable(events.at(0)));
    QVERIFY(events.at(0).contains(QStringLiteral("event 0x40000019: Wednesday | Quiet | ")));
    QVERIFY(events.at(1).contains(
        QStringLiteral("event 0x40000017: Quiet | %1 | Full | 2").arg(m_job)));
    QVERIFY(events.at(2).contains(QStringLiteral("event 0x40000018: Quiet | ")));
    QVERIFY(events.at(3).startsWith(QStringLiteral("<11>Sorvane[")));
    QVERIFY(events.at(3).contains(
        QStringLiteral("event 0xc0000015: No such file or directory | Quiet")));
}

void TestSlotwrightRun::standInReceivesSteps()
{
    // The real start: the stand-in records what it was given; a waited catch-up run reports
    // its exit code, and the regular run still starts.
    const QString record = m_dir.filePath(QStringLiteral("standin.jsonl"));
    // The child inherits these variables, so they must be set before the step and are taken back
    // afterwards to keep them from later tests.
    qputenv(StandInRecordVar, QFile::encodeName(record));
    qputenv(StandInExitVar, "3");
    RecordingMessageService boxes;
    // State after a full first week: position 8, last full backup at 1, last run on Sunday the
    // 7th. The call on Tuesday the 9th therefore finds Monday's full backup missing.
    TSchedTask s {QStringLiteral("Week"), m_job, 2, 7, 1, 8, 1, DayNumber(QDate(2024, 1, 7))};
    TStepEnvironment env;
    TStepHooks hooks;
    hooks.Now = [] { return QDateTime(QDate(2024, 1, 9), QTime(12, 0)); };  // Tuesday
    env.SvPath = standInProgram();
    hooks.Store = [](int, const TSchedTask&) { return QString(); };
    // Blank and quotes inside one option show that it reaches the program as a single argument,
    // unchanged.
    const QStringList options {QStringLiteral("-ini:/x y/\"z\".ini")};
    QCOMPARE(RunScheduleStep(s, 0, options, env, hooks), TStepResult::Started);
    qunsetenv(StandInExitVar);
    // The regular run is not waited for and may write its record after the step has returned, so
    // the test waits until there are two.
    const QList<QJsonObject> records = AwaitStandInRecords(record, 2);
    qunsetenv(StandInRecordVar);
    QCOMPARE(records.size(), 2);
    QCOMPARE(recordedArguments(records.at(0)),
        (QStringList {m_job, "-startapp:slotwright", "-mode:full", "-backupdir:BuMo2F", "-force",
            options.first()}));
    QCOMPARE(recordedArguments(records.at(1)),
        (QStringList {m_job, "-startapp:slotwright", "-mode:differential", "-backupdir:BuTu2D",
            "-force", options.first()}));
    // Both runs exit with 3, but just the waited one can be reported; the other message is not
    // about an exit code.
    QCOMPARE(boxes.messages.size(), 2);
    QCOMPARE(boxes.messages.at(0).text,
        QStringLiteral("\"sorvex\" returned exit code: 3\nSchedule: Week\nBackup task: %1")
            .arg(m_job));
    // The position moves by one although two programs ran, and the catch-up becomes the last full
    // backup with the old position, 8.
    QCOMPARE(s.NextCyc, 9);
    QCOMPARE(s.LastFull, 8);
}

void TestSlotwrightRun::commandLine_data()
{
    // An empty iniName stands for no -ini option, and 5 is the wait when no delay is given.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("schedName");
    QTest::addColumn<QString>("iniName");
    QTest::addColumn<int>("wait");
    QTest::addColumn<QStringList>("sorvexOptions");
    QTest::newRow("name only") << QStringList {"Daily"} << "Daily"
                               << "" << 5 << QStringList {"-hide", "-logmode:1"};
    // An option the parser does not know replaces both defaults, while -interactive is used up by
    // the parser and not passed on.
    QTest::newRow("other option replaces defaults")
        << QStringList {"Daily", "/logdir:/a b", "-interactive"} << "Daily"
        << "" << 5 << QStringList {"/logdir:/a b"};
    // The delay may carry a unit letter: "12s" is read as 12.
    QTest::newRow("last bare argument wins") << QStringList {"One", "Two", "-delay:12s"} << "Two"
                                             << "" << 12 << QStringList {"-hide", "-logmode:1"};
    // A relative name is placed in the settings folder, and the finished path is handed on to the
    // started program as well.
    QTest::newRow("ini relative gets .ini")
        << QStringList {"-ini:alt", "X"} << "X"
        << "/cfg/alt.ini" << 5 << QStringList {"-hide", "-logmode:1", "-ini:/cfg/alt.ini"};
    QTest::newRow("ini absolute") << QStringList {"-ini:/etc/s.conf", "X"} << "X"
                                  << "/etc/s.conf" << 5
                                  << QStringList {"-hide", "-logmode:1", "-ini:/etc/s.conf"};
    // Options may be shortened, begin with a slash or a dash and be in either case. All of these
    // are used up, so the defaults remain.
    QTest::newRow("abbreviations")
        << QStringList {"/I:alt", "-d:7", "-INT", "-da", "X"} << "X"
        << "/cfg/alt.ini" << 7 << QStringList {"-hide", "-logmode:1", "-ini:/cfg/alt.ini"};
    // The expected path is built from the variable the test process runs with, so the row holds
    // wherever the settings folder lies.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QTest::newRow("ini with a folder placeholder")
        << QStringList {"X", "-ini:%appdata%/s w.ini"} << "X" << config + "/s w.ini" << 5
        << QStringList {"-hide", "-logmode:1", "-ini:" + config + "/s w.ini"};
    QTest::newRow("options of the shortcut dialog pass")
        << QStringList {"My Daily", "/prompt:delay", "/hide", "-interactive"} << "My Daily"
        << "" << 5 << QStringList {"/prompt:delay", "/hide"};
}

void TestSlotwrightRun::commandLine()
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
    // The program's options are put together as for a real start: the user's own if there are
    // some, else the defaults, which include the alternative ini file.
    QCOMPARE(c.OtherOptions.isEmpty() ? DefOptions(c, c.IniName) : c.OtherOptions, sorvexOptions);
}

// The rows, one per kind of cut, come from a shared helper and fill the "cut" column fetched
// below.
void TestSlotwrightRun::damagedSettingsStopTheStep_data()
{
    AddCutSettingsRows();
}

// A cut settings file would run the step as if the schedule had never run (a full backup,
// the rotation started anew): it is kept, said, and no step runs.
void TestSlotwrightRun::damagedSettingsStopTheStep()
{
    QFETCH(QString, cut);
    // The kind of cut is part of the file name, so no row meets the file or the damaged copy of
    // another.
    const QString ini =
        WriteScheduleIni(m_dir.filePath(QStringLiteral("cut-") + cut + QStringLiteral(".ini")),
            {TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3, 0, 2, 0, 45000}});
    // Keeps the content after the cut; the file and its copy are both compared with it at the end.
    const QByteArray bytes = CutSettingsFile(ini, cut);
    QVERIFY(!bytes.isEmpty());
    QFile file(ini);

    TSlotwrightStart start =
        ReadSlotwrightStart({QStringLiteral("Nightly"), QStringLiteral("-ini:") + ini});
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
    // A value no outcome uses here, so the comparison below proves that CheckSchedule set it.
    int exitCode = -1;
    // True means that the start ends here with exitCode and the step must not be run.
    QVERIFY(CheckSchedule(start.Command, start.Schedules, start.Env, hooks, exitCode));
    QCOMPARE(exitCode, int(ecNoSchedule));
    QCOMPARE(started, 0);
    QCOMPARE(events.size(), 1);
    QVERIFY2(
        events.first().startsWith(QStringLiteral("Nightly|") + ini), qPrintable(events.first()));
    // The settings file must still hold the same bytes: writing defaults over it would destroy
    // what could be recovered.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    file.close();
    QFile copy(ini + QStringLiteral(".damaged"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), bytes);
    // The mask leaves the group and other bits, so 0 means that nobody but the owner can read or
    // write the copy.
    QCOMPARE(int(copy.permissions()
                 & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)),
        0);
    copy.close();
}

// The class with Q_OBJECT is declared in a source file, so the moc output has to be included after
// it; without it the program does not link.
SORVANE_TEST_MAIN(TestSlotwrightRun)
#include "tst_SlotwrightRun.moc"
