/*
 * Exercises a task scheduler model from its plain conversions up to tasks stored on disk. The
 * early tests feed tables of values to free functions for durations, times, numbers and enum
 * codes, then build tasks in memory and read their triggers, settings and actions back. The later
 * ones open a scheduler over a directory named for the test, register tasks through its folder,
 * and check what the store, the run lock and the run state then report. A fake command host shared
 * by the whole run stands in for systemctl and crontab, so a test that changes its flags has to
 * put them back.
 */
#include "common/FileUtils.h"
#include "platform/Process.h"
#include "platform/ProcessSignal.h"
#include "schedule/TaskStore.h"
#include "schedule/TaskUnits.h"
#include "schedule/WinTask.h"
#include "schedule/tests/FakeTaskHost.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>

#include <csignal>
#include <future>
#include <sys/stat.h>

namespace {

// Builds the date from a UTC time because UTC has no daylight saving gaps: each valid wall time
// given here exists whatever zone the test process runs in.
TDateTime Dt(int Y, int M, int D, int h = 0, int m = 0, int s = 0)
{
    return QDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(h, m, s), Qt::UTC));
}

// A task as another program writes it: UTF-16, elements this model never reads, a trigger
// kind it cannot materialise.
QByteArray HandWrittenTask()
{
    // The data directory is a string literal joined to the file name at compile time. A file that
    // can't be opened yields an empty array, so the failure shows up in the calling test and not
    // here. Both callers take the bytes as UTF-8.
    QFile File(QStringLiteral(SORVANE_TEST_DATA "/handwritten-task.xml"));
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// Re-encodes UTF-8 text as UTF-16 with a leading byte order mark, so that one data file can serve
// both the text import and the byte import.
QByteArray Utf16(const QByteArray& Text)
{
    const QString S = QString::fromUtf8(Text);
    // FF FE marks little-endian order. The units below are copied in the host's own order, so mark
    // and data agree on a little-endian host.
    QByteArray Bytes("\xFF\xFE", 2);
    // QString counts 16-bit units, not characters, so the byte length is twice the size even where
    // a character takes a surrogate pair.
    Bytes.append(reinterpret_cast<const char*>(S.utf16()), S.size() * 2);
    return Bytes;
}

}  // namespace

// Qt Test finds the private slots through the meta object. A slot with the suffix _data fills the
// table for the slot without it, which then runs once per row. A failed QCOMPARE or QVERIFY
// returns from the slot at once, which is why several tests restore shared state before they
// compare.
class TestWinTask : public QObject {
    Q_OBJECT

private:
    // Lives from initTestCase to cleanupTestCase. Its flags carry over from one test to the next.
    TFakeTaskHost* FHost = nullptr;
    // Builds a scheduler whose tasks, run state and unit files lie in three directories below a
    // root named after the caller. Tests with different names therefore never see each other's
    // tasks, while two calls with the same name work on the same files.
    std::unique_ptr<TWinTaskScheduler> NewScheduler(const QString& Name)
    {
        const QString Root = sorvane::test::testRoots().root() + u'/' + Name;
        auto Store = std::make_shared<TTaskStore>(Root + QStringLiteral("/tasks"),
            Root + QStringLiteral("/state"),
            std::make_shared<TTaskUnits>(Root + QStringLiteral("/config")));
        // The store is held by a shared pointer because the scheduler keeps using it after this
        // function has returned; tests reach it again through Store().
        auto Scheduler = std::make_unique<TWinTaskScheduler>(Store);
        Scheduler->Init();
        return Scheduler;
    }

private Q_SLOTS:
    void initTestCase() { FHost = new TFakeTaskHost; }
    void cleanupTestCase() { delete FHost; }

    void durationToSeconds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("seconds");
        QTest::newRow("empty") << "" << 0u;
        // Without the leading P the text is no duration, and the result is 0 and not an error, the
        // same number a real PT0S gives.
        QTest::newRow("no P") << "T5M" << 0u;
        QTest::newRow("hours minutes") << "PT1H30M" << 5400u;
        QTest::newRow("seconds") << "PT45S" << 45u;
        QTest::newRow("days") << "P2D" << 172800u;
        // One day and two hours: 86400 + 7200 = 93600.
        QTest::newRow("day and hours") << "P1DT2H" << 93600u;
        QTest::newRow("day and seconds") << "P1DT1S" << 86401u;
        QTest::newRow("all parts") << "P2DT3H4M5S" << 2u * 86400 + 3 * 3600 + 4 * 60 + 5;
        // Parts aren't limited to their usual range: 36 * 3600 = 129600, although that is more
        // than a day.
        QTest::newRow("hours above a day") << "PT36H" << 129600u;
        QTest::newRow("minutes above an hour") << "PT90M" << 5400u;
        QTest::newRow("weeks") << "P1W" << 604800u;
        QTest::newRow("zero") << "PT0S" << 0u;
        // A number with no designator after it makes the whole text count as 0.
        QTest::newRow("days without D") << "P2" << 0u;
        // M means months before the T and minutes after it. A month counts as 30 days, so P5M is 5
        // * 30 * 86400 = 12960000 seconds, while PT5M would be 300.
        QTest::newRow("months before T") << "P5M" << 5u * 30 * 86400;
        QTest::newRow("unknown designator") << "PT5X" << 0u;
        // Fractions scale with their unit, 1.5 * 3600 = 5400, and the next row accepts a comma as
        // the decimal sign: 0.5 * 60 = 30.
        QTest::newRow("fraction") << "PT1.5H" << 5400u;
        QTest::newRow("fraction with comma") << "PT0,5M" << 30u;
        // 99999999 days are about 8.64e12 seconds, far beyond 32 bits. The result stops at the
        // largest quint32 and doesn't wrap round to a small number.
        QTest::newRow("largest value") << "P99999999D" << 0xFFFFFFFFu;
    }
    void durationToSeconds()
    {
        QFETCH(QString, text);
        QFETCH(quint32, seconds);
        QCOMPARE(DurationToSeconds(text), seconds);
    }

    // The expected texts fix one spelling per value: the largest units first, parts that are zero
    // left out, and the T written when a time part follows.
    void secondsToDuration_data()
    {
        QTest::addColumn<quint32>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0u << "";
        QTest::newRow("hour") << 3600u << "PT1H";
        QTest::newRow("mixed") << 5430u << "PT1H30M30S";
        QTest::newRow("minutes") << 600u << "PT10M";
        QTest::newRow("day") << 86400u << "P1D";
        // 90000 = 86400 + 3600, so the day is split off and the text isn't PT25H.
        QTest::newRow("day and an hour written whole") << 90000u << "P1DT1H";
        QTest::newRow("day and a second") << 86401u << "P1DT1S";
        QTest::newRow("30 hours") << 108000u << "P1DT6H";
        QTest::newRow("days and every part") << 2u * 86400 + 3 * 3600 + 4 * 60 + 5 << "P2DT3H4M5S";
        QTest::newRow("whole days") << 172800u << "P2D";
    }
    void secondsToDuration()
    {
        QFETCH(quint32, seconds);
        QFETCH(QString, text);
        QCOMPARE(SecondsToDuration(seconds), text);
        // Reading the text back must give the same number, so writing a duration loses nothing for
        // the values in this table.
        QCOMPARE(DurationToSeconds(text), seconds);
    }

    void xmlTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("zone");
        QTest::newRow("plain") << "2024-11-05T22:30:00" << true << Dt(2024, 11, 5, 22, 30) << false;
        QTest::newRow("utc") << "2024-01-01T10:00:00Z" << true << Dt(2024, 1, 1, 10) << true;
        // The offset doesn't shift the value: 10:00 with +01:00 stays 10:00, exactly as in the row
        // with Z. It just sets the zone flag, so a caller gets the wall time as written.
        QTest::newRow("offset") << "2024-01-01T10:00:00+01:00" << true << Dt(2024, 1, 1, 10)
                                << true;
        // 30 February has the right form but is no date. The call must return false and leave the
        // value at 0 and the zone flag false.
        QTest::newRow("invalid date") << "2024-02-30T10:00:00" << false << 0.0 << false;
        QTest::newRow("empty") << "" << false << 0.0 << false;
        // The characters between the numbers may differ from the standard ones; the order of the
        // fields is what counts.
        QTest::newRow("other separators")
            << "2024/03/04 05.06.07" << true << Dt(2024, 3, 4, 5, 6, 7) << false;
    }
    void xmlTime()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        QFETCH(bool, zone);
        // Neither variable gets a value here, so the comparisons below also require the call to
        // write both outputs when it fails.
        TDateTime Value;
        bool Zone;
        QCOMPARE(TryXmlTimeToDateTime(text, Value, Zone), ok);
        QCOMPARE(Value, value);
        QCOMPARE(Zone, zone);
    }

    void dateTimeToXmlTime_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<bool>("withZone");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("below 1") << QByteArray("UTC") << false << 0.5 << "";
        QTest::newRow("plain") << QByteArray("UTC") << false << Dt(2024, 11, 5, 22, 30)
                               << "2024-11-05T22:30:00";
        QTest::newRow("utc zone") << QByteArray("UTC") << true << Dt(2024, 11, 5, 22, 30)
                                  << "2024-11-05T22:30:00Z";
        // The suffix comes from the zone's offset on the date being written, not on the day the
        // test runs: Berlin is at +01:00 in November and at +02:00 in July. The wall time itself
        // stays as given.
        QTest::newRow("winter Berlin") << QByteArray("Europe/Berlin") << true
                                       << Dt(2024, 11, 5, 22, 30) << "2024-11-05T22:30:00+01:00";
        QTest::newRow("summer Berlin") << QByteArray("Europe/Berlin") << true
                                       << Dt(2024, 7, 5, 8, 0) << "2024-07-05T08:00:00+02:00";
        QTest::newRow("New York") << QByteArray("America/New_York") << true << Dt(2024, 1, 5, 8, 0)
                                  << "2024-01-05T08:00:00-05:00";
    }
    void dateTimeToXmlTime()
    {
        QFETCH(QByteArray, tz);
        QFETCH(bool, withZone);
        QFETCH(double, value);
        QFETCH(QString, text);
        const QByteArray Old = qgetenv("TZ");
        qputenv("TZ", tz);
        // The C library keeps the zone it has already read, so tzset is needed after each change
        // of TZ for the new one to count.
        tzset();
        const QString Result = DateTimeToXmlTime(withZone, value);
        // TZ is written back before the comparison. A failed QCOMPARE returns at once and would
        // otherwise leave this row's zone in force for the tests that follow.
        qputenv("TZ", Old);
        tzset();
        QCOMPARE(Result, text);
    }

    void readNextNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("rest");
        QTest::newRow("empty") << "" << 0 << "";
        // Text before the first digit is skipped and reading stops at the first character that
        // isn't a digit: "ab" is dropped, 12 is returned and "-3" remains.
        QTest::newRow("leading text") << "ab12-3" << 12 << "-3";
        // Just the low 16 bits come back: 70000 - 65536 = 4464. The digits are used up all the
        // same.
        QTest::newRow("low 16 bits") << "70000x" << (70000 & 0xFFFF) << "x";
        // A number that doesn't fit 32 bits gives 0 and isn't cut to its low bits, yet its digits
        // are still removed from the text.
        QTest::newRow("beyond 32 bits") << "99999999999 5" << 0 << " 5";
        QTest::newRow("no digits") << "abc" << 0 << "";
    }
    void readNextNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QFETCH(QString, rest);
        QCOMPARE(int(ReadNextNumber(text)), number);
        // The argument is changed in place: what was read is gone from it, so repeated calls walk
        // through a list of numbers.
        QCOMPARE(text, rest);
    }

    // One table serves seven mappings; the first column picks the function and the other two hold
    // its input and result. Several rows use numbers outside the known set to pin the fallback
    // value.
    void enumMappings_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("api");
        QTest::addColumn<int>("value");
        QTest::newRow("state disabled") << "state" << 1 << int(tsDisabled);
        QTest::newRow("state ready") << "state" << 3 << int(tsReady);
        QTest::newRow("state running") << "state" << 4 << int(tsRunning);
        QTest::newRow("state other") << "state" << 9 << int(tsUnknown);
        QTest::newRow("compat 2") << "compat" << 2 << int(tcVista);
        QTest::newRow("compat 6") << "compat" << 6 << int(tcWin10);
        QTest::newRow("logon 3") << "logon" << 3 << int(ltToken);
        QTest::newRow("logon 0") << "logon" << 0 << int(ltNone);
        // An unknown logon number falls back to the same value as 0, and an unknown instances
        // number below falls back to the parallel policy.
        QTest::newRow("logon 9") << "logon" << 9 << int(ltNone);
        QTest::newRow("instances 0") << "instances" << 0 << int(miParallel);
        QTest::newRow("instances 3") << "instances" << 3 << int(miStopExisting);
        QTest::newRow("instances 7") << "instances" << 7 << int(miParallel);
        QTest::newRow("action 5") << "action" << 5 << int(taCom);
        QTest::newRow("action 7") << "action" << 7 << int(taMessage);
        QTest::newRow("action 1") << "action" << 1 << int(taExec);
        QTest::newRow("trigger 9") << "trigger" << 9 << int(ttLogon);
        QTest::newRow("trigger 11") << "trigger" << 11 << int(ttSessionStateChange);
        // 10 has no trigger kind of its own and is read as ttCustom. Writing ttCustom gives 12, as
        // writtenValues checks, so the number doesn't survive a read and a write.
        QTest::newRow("trigger 10") << "trigger" << 10 << int(ttCustom);
        QTest::newRow("priority 0") << "priority" << 0 << int(tpTimeCritical);
        QTest::newRow("priority 3") << "priority" << 3 << int(tpHigher);
        QTest::newRow("priority 8") << "priority" << 8 << int(tpLower);
        QTest::newRow("priority 10") << "priority" << 10 << int(tpIdle);
        QTest::newRow("priority 6") << "priority" << 6 << int(tpNormal);
    }
    void enumMappings()
    {
        QFETCH(QString, kind);
        QFETCH(int, api);
        QFETCH(int, value);
        // A kind that matches no branch below leaves -1 here.
        int Got = -1;
        if (kind == QLatin1String("state"))
            Got = TaskStatusFromApi(api);
        else if (kind == QLatin1String("compat"))
            Got = CompatibilityFromApi(api);
        else if (kind == QLatin1String("logon"))
            Got = LogonTypeFromApi(api);
        else if (kind == QLatin1String("instances"))
            Got = MultipleInstancesFromApi(api);
        else if (kind == QLatin1String("action"))
            Got = ActionTypeFromApi(api);
        else if (kind == QLatin1String("trigger"))
            Got = TriggerTypeFromApi(api);
        else if (kind == QLatin1String("priority"))
            Got = PriorityFromApi(api);
        QCOMPARE(Got, value);
    }

    // Covers the opposite direction of enumMappings, where several numbers may share one value and
    // a single one must be chosen for writing.
    void writtenValues()
    {
        QCOMPARE(ActionTypeToApi(taMail), 6);
        QCOMPARE(TriggerTypeToApi(ttSessionStateChange), 11);
        QCOMPARE(TriggerTypeToApi(ttCustom), 12);
        // tpLower is written as 7 although 8 is read as tpLower too, so reading a priority of 8
        // and writing it again changes the number but not its meaning to this model.
        QCOMPARE(PriorityToApi(tpLower), 7);
        QCOMPARE(PriorityToApi(tpIdle), 10);
    }

    void intervalToString_data()
    {
        QTest::addColumn<quint32>("seconds");
        QTest::addColumn<QString>("text");
        // The largest unit that fits is used and the rest is dropped: 90 / 60 gives 1 minute, and
        // the 30 seconds don't appear. A count of one leaves the number out, hence "every minute".
        QTest::newRow("90 s") << 90u << "every minute";
        QTest::newRow("2 h") << 7200u << "every 2 hours";
        QTest::newRow("1 h") << 3600u << "every hour";
        QTest::newRow("1 s") << 1u << "every second";
        QTest::newRow("30 s") << 30u << "every 30 seconds";
        QTest::newRow("1 day") << 86400u << "every day";
        QTest::newRow("3 days") << 3u * 86400u << "every 3 days";
    }
    void intervalToString()
    {
        QFETCH(quint32, seconds);
        QFETCH(QString, text);
        QCOMPARE(IntervalToString(seconds), text);
    }

    // Checks that the setters keep the old value when a mask is out of range, and that the getters
    // answer by trigger kind.
    void triggerRanges()
    {
        TWinTask Task;
        TWinTaskTrigger* Weekly = Task.NewTrigger(ttWeekly);
        Weekly->SetDaysOfWeek(2);
        // Day masks have seven bits, so valid values run from 1 to 127. Both 0 and 128 are ignored
        // and the 2 set before them stays.
        Weekly->SetDaysOfWeek(0);
        Weekly->SetDaysOfWeek(128);
        QCOMPARE(Weekly->DaysOfWeek(), 2);
        Weekly->SetWeeksInterval(0);
        // Unlike the day mask, an interval of 0 isn't refused.
        QCOMPARE(Weekly->WeeksInterval(), 0);
        QCOMPARE(Weekly->DaysOfMonth(), 0u);  // not a monthly trigger
        TWinTaskTrigger* Monthly = Task.NewTrigger(ttMonthly);
        Monthly->SetMonthsOfYear(5);
        // Bits 0 to 11 stand for the twelve months, so 4096, bit 12, is out of range and the 5 for
        // January and March stays.
        Monthly->SetMonthsOfYear(4096);
        QCOMPARE(Monthly->MonthsOfYear(), 5);
        // Bit 0 is the first of the month and bit 31 is the last day, whatever its date. The XML
        // has no number for that day and holds the word Last, which the check on the element's
        // text looks for.
        Monthly->SetDaysOfMonth(0x80000001u);
        QVERIFY(Monthly->RunOnLastDayOfMonth());
        QCOMPARE(Monthly->DaysOfMonth(), 0x80000001u);
        QVERIFY(Monthly->TaskTrigger().toElement().text().contains(QStringLiteral("Last")));
        TWinTaskTrigger* Dow = Task.NewTrigger(ttMonthlyDow);
        Dow->SetWeeksOfMonth(1);
        // The last week is bit 4 of the same mask, so setting it adds 16 to the 1 already there: 1
        // + 16 = 17.
        Dow->SetRunOnLastWeekOfMonth(true);
        QCOMPARE(Dow->WeeksOfMonth(), 17);
        QCOMPARE(WeeksOfMonthToString(Dow->WeeksOfMonth()), QStringLiteral("First, Last"));
        TWinTaskTrigger* Daily = Task.NewTrigger(ttDaily);
        Daily->SetDaysInterval(0x8000);  // negative as a 16-bit number
        QCOMPARE(Daily->DaysInterval(), quint16(0));
        Daily->SetDaysInterval(3);
        QCOMPARE(Daily->DaysInterval(), quint16(3));
    }

    void settingsConversions()
    {
        TWinTask Task;
        TWinTaskSettings& S = Task.Settings();
        // -1 means that no deletion is set. It has to stay distinct from 0, which is a real value
        // and is written as PT0S; a negative number such as -5 takes the setting back to -1.
        QCOMPARE(S.DeleteExpiredTaskAfter(), -1);
        S.SetDeleteExpiredTaskAfter(0);
        QCOMPARE(
            Task.ReadText(QStringLiteral("Settings"), QStringLiteral("DeleteExpiredTaskAfter")),
            QStringLiteral("PT0S"));
        QCOMPARE(S.DeleteExpiredTaskAfter(), 0);
        S.SetDeleteExpiredTaskAfter(-5);
        QCOMPARE(S.DeleteExpiredTaskAfter(), -1);
        S.SetDeleteExpiredTaskAfter(30);
        QCOMPARE(S.DeleteExpiredTaskAfter(), 30);  // not cut to a whole day

        // The limit counts in hours, and a new task starts with 72.
        QCOMPARE(S.ExecutionTimeLimit(), 72);
        // More than a day must come back whole: 30, not the 6 hours left over after one day.
        S.SetExecutionTimeLimit(30);
        QCOMPARE(S.ExecutionTimeLimit(), 30);
        // 0 must read back as 0 and not fall back to the default of 72.
        S.SetExecutionTimeLimit(0);
        QCOMPARE(S.ExecutionTimeLimit(), 0);
        S.SetExecutionTimeLimit(5);
        QCOMPARE(Task.ReadText(QStringLiteral("Settings"), QStringLiteral("ExecutionTimeLimit")),
            QStringLiteral("PT5H"));
        S.SetRestartInterval(3);
        QCOMPARE(S.RestartInterval(), 3);
        S.SetPriority(tpLower);
        QCOMPARE(S.Priority(), tpLower);
        S.SetMultipleInstances(miStopExisting);
        QCOMPARE(S.MultipleInstances(), miStopExisting);
        S.SetRunIfMissed(true);
        // Reads the raw element, because the property goes by another name in the XML than in the
        // model.
        QCOMPARE(Task.ReadText(QStringLiteral("Settings"), QStringLiteral("StartWhenAvailable")),
            QStringLiteral("true"));
        S.SetCompatibility(tcWin7);
        QCOMPARE(S.Compatibility(), tcWin7);
        QCOMPARE(Task.CompatibilityAsString(), QStringLiteral("Windows 7"));
        Task.SetHighestRunLevel(true);
        QVERIFY(Task.HighestRunLevel());
        Task.SetLogonType(ltPassword);
        QCOMPARE(Task.LogonType(), ltPassword);
    }

    // Covers actions and triggers as indexed lists: how indexes move on adding and removing, and
    // how an action is found by its program.
    void collections()
    {
        TWinTask Task;
        TWinTaskAction* First = Task.NewAction(taExec);
        // The quotes keep a path with a blank together. GetPath returns it without them.
        First->SetPath(QStringLiteral("\"/opt/a b/sorvex\""));
        Task.NewAction(taMessage);
        TWinTaskAction* Third = Task.NewAction(taExec);
        Third->SetPath(QStringLiteral("/usr/bin/nestkeep"));
        // Adding an action selects it, so after three additions the selection is index 2.
        QCOMPARE(Task.SelectedAction(), 2);
        QCOMPARE(First->GetPath(), QStringLiteral("/opt/a b/sorvex"));
        // A message action has no program, so asking for its path throws.
        QVERIFY_THROWS_EXCEPTION(ETaskError, Task.GetAction(1)->GetPath());
        QCOMPARE(Task.IndexOfApp(QStringLiteral("NESTKEEP")), 2);
        // Index 1 is the message action, which the search passes over to reach the program at 2.
        QCOMPARE(Task.IndexOfNextExecAction(1), 2);
        QCOMPARE(Task.IndexOfApp(QStringLiteral("unstow")), -1);
        // a program whose name only ends like the filter is another program
        Third->SetPath(QStringLiteral("/usr/bin/xnestkeep"));
        QCOMPARE(Task.IndexOfApp(QStringLiteral("nestkeep")), -1);
        // The filter may carry part of the directory as long as it matches from the start of a
        // path component.
        QCOMPARE(Task.IndexOfApp(QStringLiteral("bin/xnestkeep")), 2);
        // A backslash divides components as well, so paths from Windows tasks are matched on any
        // platform.
        Third->SetPath(QStringLiteral("C:\\Tools\\Nestkeep"));
        QCOMPARE(Task.IndexOfApp(QStringLiteral("nestkeep")), 2);
        QCOMPARE(Task.IndexOfApp(QString()), 0);
        // Removing index 0 moves the others down, so the message action that was at 1 is now at 0.
        Task.Actions().Remove(0);
        QCOMPARE(Task.ActionCount(), 2);
        QCOMPARE(Task.GetAction(0)->ActionType(), taMessage);

        Task.NewTrigger(ttDaily);
        Task.NewTrigger(ttLogon);
        // An index past the end removes nothing, and the call still returns true; the count is
        // what shows that both triggers are left.
        QVERIFY(Task.DeleteTrigger(5));
        QCOMPARE(Task.TriggerCount(), 2);
        Task.Triggers().Remove(0);
        QCOMPARE(Task.TriggerCount(), 1);
        QCOMPARE(Task.GetTrigger(0)->TriggerType(), ttLogon);
        // the DOM follows the wrappers
        Task.Refresh();
        QCOMPARE(Task.TriggerCount(), 1);
        QCOMPARE(Task.ActionCount(), 2);
    }

    // The rows hold %D where a date belongs, because its short form depends on the locale of the
    // machine running the test.
    void triggerString_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("time") << int(ttTime) << "At 22:30 on %D";
        QTest::newRow("daily") << int(ttDaily) << "At 22:30 every day";
        QTest::newRow("weekly") << int(ttWeekly)
                                << "At 22:30 every Monday, Friday of every week, starting %D";
        QTest::newRow("monthly") << int(ttMonthly)
                                 << "At 22:30 on 1, 15, Last of January, July, starting %D";
        QTest::newRow("monthly dow")
            << int(ttMonthlyDow)
            << "Runs on the First, Last Monday, Friday, each January, July starting %D";
        QTest::newRow("logon any")
            << int(ttLogon) << "At logon of any user, starting at 22:30 on %D";
        QTest::newRow("boot") << int(ttBoot) << "At system startup, starting at 22:30 on %D";
        QTest::newRow("idle") << int(ttIdle) << "When computer is idle";
        QTest::newRow("custom") << int(ttCustom) << "Unknown";
    }
    void triggerString()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        TWinTask Task;
        TWinTaskTrigger* T = Task.NewTrigger(TWinTaskTriggerType(type));
        // The same fields are set on each kind of trigger. Those that don't belong to the kind
        // must not show up in its text: a daily trigger, for instance, mentions no weekdays or
        // months.
        T->SetStartTime(Dt(2024, 11, 5, 22, 30));
        // Bit 0 is Sunday, so 2 is Monday and 32 is Friday. The month mask 1 | 64 is January and
        // July.
        T->SetDaysOfWeek(2 | 32);
        T->SetMonthsOfYear(1 | 64);
        // Bit n stands for day n + 1, so bits 0 and 14 are the 1st and the 15th, and the top bit
        // is the last day.
        T->SetDaysOfMonth(1u | (1u << 14) | 0x80000000u);
        T->SetWeeksOfMonth(1 | 16);
        T->SetLogonUserId(QString());
        text.replace(
            QStringLiteral("%D"), QLocale().toString(QDate(2024, 11, 5), QLocale::ShortFormat));
        QCOMPARE(T->TriggerString(), text);
    }

    void dailyRepetitionDescription()
    {
        TWinTask Task;
        TWinTaskTrigger* T = Task.NewTrigger(ttDaily);
        T->SetStartTime(Dt(2024, 11, 5, 8, 0));
        T->SetInterval(3600);
        T->SetDuration(8 * 3600);
        // The hourly repetition over 8 hours is already set, yet the text leaves it out until the
        // interval is changed to two days below.
        QCOMPARE(T->TriggerString(), QStringLiteral("At 08:00 every day"));
        T->SetDaysInterval(2);
        QCOMPARE(T->TriggerString(),
            QStringLiteral("At 08:00 every 2 days - After triggered, repeat every every hour for a "
                           "duration of every 8 hours"));
    }

    // Imports a foreign task, changes two values, registers it and checks that the elements the
    // test didn't touch are still in the stored XML.
    void xmlRoundTripKeepsUnknownElements()
    {
        auto Scheduler = NewScheduler(QStringLiteral("roundtrip"));
        std::unique_ptr<TWinTask> Task(Scheduler->NewTask());
        const QString Text = QString::fromUtf8(HandWrittenTask());
        Task->SetXmlText(Text);
        QCOMPARE(Task->TriggerCount(), 2);
        QCOMPARE(Task->GetTrigger(0)->TriggerType(), ttMonthlyDow);
        // 17 is 1 + 16, the first and the last week. The Python output at the end shows the same
        // pair as '1' and 'Last'.
        QCOMPARE(Task->GetTrigger(0)->WeeksOfMonth(), 17);
        QCOMPARE(Task->GetTrigger(0)->DaysOfWeek(), 2 | 32);
        QCOMPARE(Task->GetTrigger(1)->TriggerType(), ttBoot);
        // The file holds PT5M, which the model returns as 300 seconds.
        QCOMPARE(Task->GetTrigger(1)->Delay(), 300u);
        QCOMPARE(Task->Settings().MultipleInstances(), miQueue);
        QCOMPARE(Task->Settings().Priority(), tpLowest);
        QVERIFY(Task->Settings().RunIfMissed());
        QVERIFY(!Task->Settings().IdleSettings().StopOnIdleEnd());
        QCOMPARE(Task->LogonType(), ltToken);
        QCOMPARE(Task->UserData(), QStringLiteral("Backup"));
        QCOMPARE(Task->GetAction(0)->GetPath(),
            QStringLiteral("C:\\Program Files\\Sorvane\\sorvex.exe"));
        QCOMPARE(Task->GetAction(0)->GetArguments(),
            QStringLiteral("\"D:\\Jobs\\My job.buj\" /force /log:\"%date% run.log\""));
        Task->SetDescription(QStringLiteral("Changed"));
        // 4095 is 2^12 - 1, all twelve months, so December must appear in the XML below.
        Task->GetTrigger(0)->SetMonthsOfYear(4095);

        TWinTaskFolder* Root = Scheduler->TaskFolder();
        const int Index =
            Root->RegisterTask(QStringLiteral("Nightly"), Task.get(), QString(), QString());
        QCOMPARE(Index, 0);
        // The XML is taken from the registered task and not from the object edited above, so it
        // has been through the registration.
        const QString Xml = Root->GetTask(0)->Xml();
        // The description and December come from the edits; the other strings were in the file and
        // must survive them. Each string also serves as the failure message.
        for (const char* Kept : {"<UseUnifiedSchedulingEngine>true</UseUnifiedSchedulingEngine>",
                 "<Period>P1D</Period>", "<Deadline>P2D</Deadline>", "<Week>Last</Week>",
                 "<Delay>PT5M</Delay>", "<Description>Changed</Description>", "<December/>"})
            QVERIFY2(Xml.contains(QLatin1String(Kept)), Kept);
        // what python's parser sees is the same task
        const QString File = Scheduler->Store()->FindTaskFile(Root->GetTask(0)->Uuid());
        QVERIFY(!File.isEmpty());
        QVERIFY(sorvane::test::hasTool(QStringLiteral("python3")));
        // Runs a second, independent XML parser over the stored file. The namespace map is needed
        // because ElementTree doesn't match a namespaced element by its bare name.
        const auto Result = sorvane::test::runPython(
            QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                           "ns={'t':'http://schemas.microsoft.com/windows/2004/02/mit/task'}\n"
                           "r=E.parse(sys.argv[1]).getroot()\n"
                           "print(r.find('t:RegistrationInfo/t:URI',ns).text)\n"
                           "print(r.find('t:Actions/t:Exec/t:Arguments',ns).text)\n"
                           "print([w.text for w in r.findall('.//t:Weeks/t:Week',ns)])\n"),
            {File});
        QVERIFY2(Result.ok(), qPrintable(Result.describe()));
        // The first line is the URI, which holds the task's path in the folder tree. The arguments
        // must keep their inner quotes and backslashes exactly.
        QCOMPARE(QString::fromUtf8(Result.out),
            QStringLiteral("\\Nightly\n\"D:\\Jobs\\My job.buj\" /force /log:\"%date% "
                           "run.log\"\n['1', 'Last']\n"));
    }

    void handWrittenUtf16Imports()
    {
        QDomDocument Doc;
        QString Error;
        // The input begins with a byte order mark, so the parser has to work on raw bytes and pick
        // the encoding itself.
        QVERIFY2(ParseTaskXml(Utf16(HandWrittenTask()), Doc, Error), qPrintable(Error));
        TWinTask Task(Doc);
        QCOMPARE(Task.Description(), QStringLiteral("Nightly backup"));
        QCOMPARE(Task.Date(), Dt(2024, 11, 5, 22, 30));
        QCOMPARE(Task.Author(), QStringLiteral("PC\\alice"));
        // This is well-formed XML with the wrong root element; the next input has the right root
        // but never closes it. Both must be refused.
        QVERIFY(!ParseTaskXml("<Other/>", Doc, Error));
        QVERIFY(!ParseTaskXml("<Task>", Doc, Error));
        TWinTask Unchanged;
        Unchanged.SetDescription(QStringLiteral("kept"));
        // A text that can't be parsed throws before the task is changed, so the description set
        // earlier is still there.
        QVERIFY_THROWS_EXCEPTION(ETaskError, Unchanged.SetXmlText(QStringLiteral("<Task><broken")));
        QCOMPARE(Unchanged.Description(), QStringLiteral("kept"));
    }

    void foldersAndNames()
    {
        auto Scheduler = NewScheduler(QStringLiteral("folders"));
        TWinTaskFolder* Root = Scheduler->TaskFolder();
        QVERIFY(Root);
        QCOMPARE(Root->FolderName(), QString());
        QCOMPARE(Root->FolderPath(), QStringLiteral("\\"));
        QCOMPARE(Root->TaskCount(), 0);
        const QString Store = Scheduler->Store()->Root();

        std::unique_ptr<TWinTask> Task(Scheduler->NewTask());
        Task->NewAction(taExec)->SetPath(QStringLiteral("/usr/bin/true"));
        Task->SetLogonType(ltToken);
        QCOMPARE(Root->RegisterTask(QStringLiteral("Backup-Daily"), Task.get(),
                     QStringLiteral("alice"), QStringLiteral("secret")),
            0);
        // The directory is open to its owner alone, mode 0700. Qt reports the rights of the
        // current user next to those of the owner, so both sets are expected when they are the
        // same account.
        QCOMPARE(QFileInfo(Store).permissions(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        // a token logon sends neither name nor password
        QCOMPARE(Root->GetTask(0)->Definition()->UserId(), QString());
        // the file is named by a uuid, never by the task
        const QStringList Files = QDir(Store).entryList({QStringLiteral("*.xml")});
        QCOMPARE(Files.size(), 1);
        // The task name plays no part in the file name, so a name needs no escaping to be stored.
        QVERIFY(IsTaskUuid(QFileInfo(Files[0]).completeBaseName()));
        QCOMPARE(Root->GetTask(0)->Path(), QStringLiteral("\\Backup-Daily"));
        // names compare ignoring case: the same task again
        Task->SetDescription(QStringLiteral("second"));
        // Registering under an existing name replaces that task: the index stays 0 and no second
        // file appears.
        QCOMPARE(
            Root->RegisterTask(QStringLiteral("BACKUP-daily"), Task.get(), QString(), QString()),
            0);
        QCOMPARE(QDir(Store).entryList({QStringLiteral("*.xml")}).size(), 1);
        QCOMPARE(Root->IndexOfTask(QStringLiteral("backup-DAILY")), 0);
        QCOMPARE(Root->GetTask(0)->Definition()->Description(), QStringLiteral("second"));
        // names with a path separator or control character are refused, with the error kept
        QCOMPARE(Root->RegisterTask(QStringLiteral("a\\b"), Task.get(), QString(), QString()), -1);
        QCOMPARE(ErrnoFromHResult(Root->ErrorCode()), EINVAL);
        QVERIFY(!Root->ErrorMessage().isEmpty());
        // The separator of task paths is the backslash, so a forward slash and dots are ordinary
        // characters in a name.
        QVERIFY(Root->RegisterTask(QStringLiteral("../x"), Task.get(), QString(), QString()) >= 0);

        QCOMPARE(Root->CreateFolder(QStringLiteral("Sub")), 0);
        QCOMPARE(Root->CreateFolder(QStringLiteral("sub")), -1);
        QCOMPARE(ErrnoFromHResult(Root->ErrorCode()), EEXIST);
        QCOMPARE(Root->IndexOfFolder(QStringLiteral("SUB")), 0);
        QCOMPARE(Root->GetFolder(0)->Path(), QStringLiteral("\\Sub"));
        // SetPath changes which folder TaskFolder() returns, so the calls below work on Sub.
        Scheduler->SetPath(QStringLiteral("\\Sub"));
        QCOMPARE(Scheduler->TaskFolder()->FolderName(), QStringLiteral("Sub"));
        QCOMPARE(Scheduler->TaskFolder()->RegisterTask(
                     QStringLiteral("Inner"), Task.get(), QString(), QString()),
            0);
        QCOMPARE(Scheduler->TaskFolder()->GetTask(0)->Path(), QStringLiteral("\\Sub\\Inner"));
        Scheduler->SetPath(QStringLiteral("\\"));
        // Fetched again after the change of path, since the pointer taken at the start belonged to
        // the earlier current folder.
        Root = Scheduler->TaskFolder();
        // Sub still holds Inner. A folder with tasks isn't removed along with them; the caller
        // gets ENOTEMPTY.
        QVERIFY(!Root->DeleteFolder(QStringLiteral("Sub")));  // not empty
        QCOMPARE(ErrnoFromHResult(Root->ErrorCode()), ENOTEMPTY);
        QVERIFY(Root->DeleteTask(QStringLiteral("BACKUP-DAILY")));
        // The task named "../x" is the one left; Inner belongs to Sub and isn't counted here.
        QCOMPARE(Root->TaskCount(), 1);
        QVERIFY(!Root->DeleteTask(QStringLiteral("none")));
        QCOMPARE(ErrnoFromHResult(Root->ErrorCode()), ENOENT);
    }

    void statusAndState()
    {
        auto Scheduler = NewScheduler(QStringLiteral("status"));
        std::unique_ptr<TWinTask> Task(Scheduler->NewTask());
        Task->NewAction(taExec)->SetPath(QStringLiteral("/usr/bin/true"));
        TWinTaskTrigger* T = Task->NewTrigger(ttDaily);
        // Local time is used here, without Dt, because NextRunTime is read as local time below.
        // The start lies in the past, so the next run has to be worked out from the daily
        // interval.
        T->SetStartTime(QDateTimeToDateTime(QDateTime(QDate(2020, 1, 1), QTime(10, 0))));
        T->SetDaysInterval(1);
        TWinTaskFolder* Root = Scheduler->TaskFolder();
        QCOMPARE(Root->RegisterTask(QStringLiteral("T"), Task.get(), QString(), QString()), 0);
        TWinRegisteredTask* R = Root->GetTask(0);
        // Kept as a copy because R goes away with the refresh further down while the uuid is
        // needed after it.
        const QString Uuid = R->Uuid();
        QCOMPARE(R->Status(), tsReady);
        QCOMPARE(R->LastRunTimeAsString(), QString());
        QCOMPARE(R->LastResult(), SCHED_S_TASK_HAS_NOT_RUN);
        const QDateTime Next = DateTimeToQDateTime(R->NextRunTime(), Qt::LocalTime);
        QVERIFY(Next > QDateTime::currentDateTime());
        // The date depends on when the test runs, but a daily trigger keeps the time of its start.
        QCOMPARE(Next.time(), QTime(10, 0));
        // a held run lock means running
        TStoreLock Lock;
        QCOMPARE(AcquireFileLock(Scheduler->Store()->LockFile(R->Uuid()), true, false, 0, Lock), 0);
        QCOMPARE(R->Status(), tsRunning);
        // Closing the descriptor releases the lock, which ends the running state before the task
        // is switched off.
        Lock.Fd.close();
        R->SetEnabled(false);
        QCOMPARE(R->Status(), tsDisabled);
        // A disabled task has no next run, shown as 0.
        QCOMPARE(R->NextRunTime(), 0.0);
        Root->Refresh();  // R is gone with the refresh
        QVERIFY(!Root->GetTask(0)->Enabled());
        // State is changed behind the folder's back, as a runner would do it. The getters show the
        // new values without a refresh, so they read the state when asked.
        Scheduler->Store()->UpdateState(Uuid, [](TTaskRunState& S) {
            S.LastResult = 4;
            S.MissedRuns = 2;
        });
        QCOMPARE(Root->GetTask(0)->LastResult(), 4);
        QCOMPARE(Root->GetTask(0)->NumberOfMissedRuns(), 2);
        // deleted by another program since the listing
        QVERIFY(QFile::remove(Scheduler->Store()->FindTaskFile(Uuid)));
        // The folder still lists the task until it is refreshed, so the entry exists but its file
        // doesn't; the status must say unknown and not ready.
        QCOMPARE(Root->GetTask(0)->Status(), tsUnknown);
    }

    // Stop signals the recorded program only while the pid still names it.
    void stopSignalsTheRecordedProcess_data()
    {
        // Seconds added to the true start time before it is recorded; -7200 pretends that the
        // program began two hours earlier than it did.
        QTest::addColumn<qint64>("recordedOffsetSecs");
        QTest::addColumn<int>("ticks");  // -1: none recorded, else added to the program's own
        QTest::addColumn<bool>("stopped");
        QTest::newRow("the recorded program") << qint64(0) << -1 << true;
        // With no ticks recorded the start time decides. It's two hours off, so the pid is taken
        // to belong to something else and gets no signal.
        QTest::newRow("pid taken by another program") << qint64(-7200) << -1 << false;
        // the kernel's count decides where the runner recorded it: the clock may have moved
        QTest::newRow("recorded ticks, clock moved since") << qint64(-7200) << 0 << true;
        // The time matches but the ticks differ by one, and that is enough to hold the signal
        // back.
        QTest::newRow("other ticks") << qint64(0) << 1 << false;
    }
    void stopSignalsTheRecordedProcess()
    {
        QFETCH(qint64, recordedOffsetSecs);
        QFETCH(int, ticks);
        QFETCH(bool, stopped);
        auto Scheduler = NewScheduler(QStringLiteral("stop"));
        std::unique_ptr<TWinTask> Task(Scheduler->NewTask());
        Task->NewAction(taExec)->SetPath(QStringLiteral("/usr/bin/sleep"));
        TWinTaskFolder* Root = Scheduler->TaskFolder();
        QCOMPARE(Root->RegisterTask(QStringLiteral("Stop"), Task.get(), QString(), QString()), 0);
        const QString Uuid = Root->GetTask(0)->Uuid();
        // Taken just before the launch, so an offset of 0 records a time close to the real start.
        const QDateTime Start = QDateTime::currentDateTime();
        platform::ChildProcess Child;
        // The test starts the program itself, in place of a runner. 30 seconds is well beyond the
        // short wait below, so the child can't end by itself there, and it doesn't linger for long
        // if the test is cut short.
        QCOMPARE(platform::startProcess(
                     {QStringLiteral("sleep"), QStringLiteral("30")}, QString(), {}, Child),
            0);
        // as the runner does: the run lock held, the program and its start recorded
        TStoreLock Lock;
        QCOMPARE(AcquireFileLock(Scheduler->Store()->LockFile(Uuid), true, false, 0, Lock), 0);
        QCOMPARE(Scheduler->Store()->UpdateState(Uuid,
                     [&](TTaskRunState& S) {
                         S.Pid = Child.pid();
                         S.StartTime = Start.addSecs(recordedOffsetSecs);
                         // 0 stands for no ticks recorded. Otherwise the value is the child's own
                         // count plus the row's number, so 0 in the table gives a match and 1 a
                         // mismatch.
                         S.StartTicks =
                             ticks < 0 ? 0 : platform::processStartTicks(Child.pid()) + ticks;
                     }),
            0);
        // The held lock makes the task count as running, even in the rows where the recorded
        // process doesn't match.
        QCOMPARE(Root->GetTask(0)->Status(), tsRunning);
        Root->GetTask(0)->Stop();
        int Error = 0;
        if (stopped) {
            QCOMPARE(Child.wait(10000, Error), platform::ChildProcess::WaitResult::Ended);
            // The signal number shows that the child was ended by SIGTERM and didn't finish its
            // sleep.
            QCOMPARE(Child.signalNumber(), SIGTERM);
        } else {
            // A timeout is the wanted result: the child is still alive. It is then killed and
            // waited for, so that neither a running process nor a zombie is left behind.
            QCOMPARE(Child.wait(300, Error), platform::ChildProcess::WaitResult::TimedOut);
            platform::killProcess(Child.pid());
            QCOMPARE(Child.wait(10000, Error), platform::ChildProcess::WaitResult::Ended);
        }
    }

    void concurrentRegistrations()
    {
        // three programs registering at once: one task per name, none lost
        const QString Root = sorvane::test::testRoots().root() + QStringLiteral("/concurrent");
        std::vector<std::future<int>> Runs;
        // Each thread has a store object of its own over the same directories, so the stores can
        // agree only through the files, as separate programs would. The launch policy forces real
        // threads; the default could run the work lazily inside get().
        for (int Program = 0; Program < 3; ++Program)
            Runs.push_back(std::async(std::launch::async, [Root, Program] {
                TTaskStore Store(Root + QStringLiteral("/tasks"), Root + QStringLiteral("/state"));
                int Failures = 0;
                for (int i = 0; i < 10; ++i) {
                    TWinTask Task;
                    Task.SetDescription(QString::number(Program));
                    QString Uuid;
                    // The comparison binds tighter than +=, so each failed call adds 1 whatever
                    // its error code.
                    Failures += Store.Register(QStringLiteral("\\"), QStringLiteral("Shared"),
                                    Task.Definition(), Uuid)
                        != 0;
                    Failures += Store.Register(QStringLiteral("\\"),
                                    QStringLiteral("Own-%1-%2").arg(Program).arg(i),
                                    Task.Definition(), Uuid)
                        != 0;
                }
                return Failures;
            }));
        // get() waits for the thread, and the comparison is made here because QCOMPARE belongs in
        // the test's own thread. If one fails, the remaining futures still wait for their threads
        // when they are destroyed.
        for (std::future<int>& Run : Runs)
            QCOMPARE(Run.get(), 0);
        TTaskStore Store(Root + QStringLiteral("/tasks"), Root + QStringLiteral("/state"));
        QList<TTaskStore::TEntry> Tasks;
        QStringList Folders;
        QCOMPARE(Store.List(QStringLiteral("\\"), Tasks, Folders), 0);
        // One shared task plus 3 * 10 own ones makes 31. More would mean that Shared was
        // registered twice, fewer that a registration was lost. The file count must agree with the
        // listing.
        QCOMPARE(Tasks.size(), 31);
        QCOMPARE(
            QDir(Root + QStringLiteral("/tasks")).entryList({QStringLiteral("*.xml")}).size(), 31);
    }

    // Switching a task on where the user manager refuses it: the task stays off, stored and
    // in memory, and the error says why.
    void refusedSwitchKeepsTheTask()
    {
        FHost->HasSystemctl = FHost->SystemdAnswers = true;
        auto S = NewScheduler(QStringLiteral("switch"));
        std::unique_ptr<TWinTask> Task(S->NewTask());
        Task->NewAction(taExec)->SetPath(QStringLiteral("/usr/bin/true"));
        Task->NewTrigger(ttDaily)->SetDaysInterval(1);
        // Registered switched off, so that switching it on is a separate step that can be made to
        // fail.
        Task->Settings().SetEnabled(false);
        const int Index = S->TaskFolder()->RegisterTask(
            QStringLiteral("Switch"), Task.get(), QString(), QString());
        QVERIFY(Index >= 0);
        TWinRegisteredTask* Registered = S->TaskFolder()->GetTask(Index);
        // Set after the registration, so that the failure hits the switch under test and not the
        // setup.
        FHost->FailingSystemctl = {QStringLiteral("enable")};
        FHost->SystemctlError = "Failed to enable unit: Access denied";
        QString Said;
        try {
            Registered->SetEnabled(true);
        } catch (const ETaskError& E) {
            Said = E.Message();
        }
        // The host is put back before the first check, because a failed check would return and
        // leave systemd present for the later tests.
        FHost->FailingSystemctl.clear();
        FHost->HasSystemctl = FHost->SystemdAnswers = false;
        // Just the end is compared, which leaves room for words in front of the host's own error
        // text.
        QVERIFY2(Said.endsWith(QStringLiteral("Failed to enable unit: Access denied")),
            qPrintable(Said));
        QVERIFY(!Registered->Enabled());
        // The refresh reads the stored tasks again, so this second check covers the file where the
        // one above covers memory. The task is looked up by name anew, as objects from before a
        // refresh can't be used.
        S->Refresh();
        QVERIFY(!S->TaskFolder()
                     ->GetTask(S->TaskFolder()->IndexOfTask(QStringLiteral("Switch")))
                     ->Enabled());
    }

    void openWithoutScheduler()
    {
        // no user manager and no cron: not running; the stored tasks can still be listed
        std::unique_ptr<TWinTaskScheduler> Scheduler;
        // The call reports an error and still hands over a scheduler with a root folder, so
        // callers must not take the code to mean that the pointer is null.
        QCOMPARE(OpenTaskScheduler(Scheduler), SCHED_E_SERVICE_NOT_RUNNING);
        QVERIFY(Scheduler && Scheduler->TaskFolder());
        QVERIFY(!Scheduler->IsRunning());
        Scheduler.reset();
        // The results below follow this object's flags, so creating it makes it the host in use in
        // place of FHost.
        TFakeTaskHost Cron;
        Cron.HasCrontab = true;
        // a crontab without a daemon that reads it fires nothing
        QCOMPARE(OpenTaskScheduler(Scheduler), SCHED_E_SERVICE_NOT_RUNNING);
        QVERIFY(Scheduler && Scheduler->TaskFolder());
        QVERIFY(!Scheduler->IsRunning());
        Scheduler.reset();
        // The same host now also has a running daemon; crontab and daemon together are what makes
        // opening succeed.
        Cron.CronRuns = true;
        QCOMPARE(OpenTaskScheduler(Scheduler), 0);
        QVERIFY(Scheduler);
        QVERIFY(Scheduler->IsRunning());
        // Cron is a local about to be destroyed, so the shared host takes over again.
        SetTaskCommandHost(FHost);
    }
};

// The moc output is included at the end of this source file because the Q_OBJECT class is defined
// here and not in a header.
SORVANE_TEST_MAIN(TestWinTask)
#include "tst_WinTask.moc"
