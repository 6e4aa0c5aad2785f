/*
 * Exercises, with Qt Test, how schedules are read from ini text, corrected, validated, saved back
 * and turned into command lines and list columns. Tests of reading and limits work on an in-memory
 * ini. Those about saving use real files in a temporary directory, because locks, links, FIFOs and
 * concurrent updates matter there. The setup step creates one job file that later tests name in
 * their schedules, so it has to run first. File tests follow one path: write a starting ini, store
 * or save through the code under test, then reopen the file and compare what it holds.
 */
#include "apps/slotwright/SlotwrightRules.h"
#include "apps/slotwright/SlotwrightRun.h"
#include "apps/slotwright/tests/PlannerFixtures.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "platform/FileIo.h"
#include "platform/Process.h"
#include "tests/support/DeviceNodes.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <sys/stat.h>

using namespace sorvane::test;

// Qt Test runs the private slots in the order they are declared, after initTestCase. A slot whose
// name ends in _data is not a test itself: it fills the table for its namesake, which then runs
// once for each row.
class TestSlotwrightRules : public QObject {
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
    void optionsPassIntact();
    void stateStoredBySectionName();
    void storeWaitsForTheLock();
    void taskNames_data();
    void taskNames();
    void shortcutArgumentsReadBack();
    void listColumnsAndActiveFlags();
    void saveKeepsUnreadableSettings_data();
    void saveKeepsUnreadableSettings();
    void saveKeepsStepState();
    void saveKeepsDeviceNode();

private:
    // Removed with its contents when the test object is destroyed. The tests share it, so each one
    // that writes an ini uses a file name of its own.
    QTemporaryDir m_dir;
    // Full path of the job file, set by initTestCase. The space in its name shows that paths pass
    // through argument lists and command lines in one piece, and listColumnsAndActiveFlags expects
    // the bare name "my job.buj".
    QString m_job;
};

// A failed check here makes Qt Test skip the remaining tests. The job file has to exist on disk
// because ValidateSchedule answers 2 for a schedule whose job is missing, which would hide the
// result a test is after.
void TestSlotwrightRules::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_job = m_dir.filePath(QStringLiteral("my job.buj"));
    QVERIFY(WriteJobFile(m_job));
}

void TestSlotwrightRules::dayNumberKeepsItsEpoch()
{
    // LastDay is stored in the ini as such a day number, so a shifted epoch would misread existing
    // files. Day 0 is 30 December 1899, which puts 1 January 2024 at 45292. That date is a Monday,
    // and FirstDay counts weekdays from Monday as 1 in the same way.
    QCOMPARE(DayNumber(QDate(2024, 1, 1)), 45292);
    QCOMPARE(DayNumber(QDate(1899, 12, 30)), 0);
    QCOMPARE(QDate(2024, 1, 1).dayOfWeek(), 1);
}

void TestSlotwrightRules::readDefaultsAndSectionName()
{
    TMemIniFile ini;
    // Count alone decides the list size: with Count=4 and only [Sched03] present, four entries
    // come back and the section lands at index 3. Section numbers start at 0 and have two digits.
    // With no Name key the section name stands in for it, and the remaining keys take the defaults
    // checked below.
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

// Each row gives the keys of one section and what is left of them after correction. The rotation
// length is Cycles times Steps, and NextCycle and LastFull must fit in it. A corrected value also
// clears the stored progress, since a position in the old rotation means nothing in the new one.
void TestSlotwrightRules::loadValidates_data()
{
    QTest::addColumn<QString>("keys");
    // Expected Cycles, Steps, FirstDay, NextCyc, LastFull, LastDay, and whether reported.
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<bool>("reported");
    QTest::newRow("sound") << "Cycles=2\nSteps=3\nNextCycle=4\nLastDay=45000"
                           << QList<int> {2, 3, 1, 4, 0, 45000} << false;
    // NextCycle=4 would fit the corrected rotation of 2 x 7 = 14, yet it goes back to 0 together
    // with LastDay, because it was counted against other settings.
    QTest::newRow("steps zero") << "Cycles=2\nSteps=0\nNextCycle=4\nLastDay=45000"
                                << QList<int> {2, 7, 1, 0, 0, 0} << true;
    QTest::newRow("steps negative") << "Steps=-3" << QList<int> {2, 7, 1, 0, 0, 0} << true;
    QTest::newRow("cycles zero") << "Cycles=0\nSteps=3\nNextCycle=2"
                                 << QList<int> {2, 3, 1, 0, 0, 0} << true;
    QTest::newRow("weekly first day 9")
        << "FirstDay=9\nNextCycle=3" << QList<int> {2, 7, 1, 0, 0, 0} << true;
    QTest::newRow("weekly first day 0") << "FirstDay=0" << QList<int> {2, 7, 1, 0, 0, 0} << true;
    // FirstDay matters only for a weekly rotation of 7 steps, so 0 is kept here and not reported,
    // while the same value with 7 steps is replaced by 1.
    QTest::newRow("first day 0 not weekly")
        << "Steps=3\nFirstDay=0" << QList<int> {2, 3, 0, 0, 0, 0} << false;
    // Cycles stop at 99. With 7 steps that gives 693, the most a weekly schedule may have; in the
    // next row 99 x 10 = 990 stays below the general limit of 999.
    QTest::newRow("weekly 100 cycles") << "Cycles=100" << QList<int> {99, 7, 1, 0, 0, 0} << true;
    QTest::newRow("1000 steps") << "Cycles=100\nSteps=10" << QList<int> {99, 10, 1, 0, 0, 0}
                                << true;
    // The product of these two values does not fit in an int, so each has to be brought into range
    // before they are multiplied. Steps falls back to 7, Cycles to 99.
    QTest::newRow("steps huge") << "Cycles=2000000000\nSteps=2000000000"
                                << QList<int> {99, 7, 1, 0, 0, 0} << true;
    // Two cycles of 3 steps make 6, so position 7 lies outside. LastDay is dropped along with it,
    // although 45000 would be accepted by itself, as the first row shows.
    QTest::newRow("next beyond rotation")
        << "Cycles=2\nSteps=3\nNextCycle=7\nLastDay=45000" << QList<int> {2, 3, 1, 0, 0, 0} << true;
    // The defaults give 2 x 7 = 14 steps and LastFull=15 is past them. NextCycle=3 would fit but
    // is cleared too: the progress values are kept or dropped together.
    QTest::newRow("last full beyond")
        << "LastFull=15\nNextCycle=3" << QList<int> {2, 7, 1, 0, 0, 0} << true;
    QTest::newRow("last day negative")
        << "LastDay=-1\nNextCycle=3" << QList<int> {2, 7, 1, 0, 0, 0} << true;
}

void TestSlotwrightRules::loadValidates()
{
    QFETCH(QString, keys);
    QFETCH(QList<int>, expected);
    QFETCH(bool, reported);
    TMemIniFile ini;
    ini.SetText(
        QStringLiteral("[Config]\nCount=1\n[Sched00]\nName=A\n") + keys + QLatin1Char('\n'));
    QStringList problems;
    const TSchedTask s = ReadSchedules(ini, &problems).value(0);
    // The extra parentheses keep the commas inside the braces from being taken as macro argument
    // separators; the preprocessor does not treat braces as grouping.
    QCOMPARE(
        (QList<int> {s.Cycles, s.Steps, s.FirstDay, s.NextCyc, s.LastFull, s.LastDay}), expected);
    QCOMPARE(!problems.isEmpty(), reported);
    // Whatever reading produces must also pass the check for a new entry, otherwise a corrected
    // schedule could be loaded but not saved again. The empty list and index -1 leave no other
    // name to clash with.
    QCOMPARE(ValidateSchedule(
                 {}, -1, TSchedTask {QStringLiteral("A"), m_job, s.Cycles, s.Steps, s.FirstDay}),
        0);
}

void TestSlotwrightRules::countAboveMaximumIsReported()
{
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[Config]\nCount=120\n"));
    QStringList problems;
    // The surplus is cut to MaxSchedules and told in a single message that names the count found,
    // not one message for each missing section.
    QCOMPARE(ReadSchedules(ini, &problems).size(), MaxSchedules);
    QCOMPARE(problems.size(), 1);
    QVERIFY(problems.first().contains(QStringLiteral("120")));
}

void TestSlotwrightRules::hundredthScheduleRefused()
{
    TSchedules list;
    // Fills the list to its limit with S0 to S98. The next AddSchedule must return false and leave
    // the size alone. As sections count from 0, the last one written is Sched98, holding S98,
    // while Count says 99.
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
    // The list is now one too long because append goes around AddSchedule. The exception must
    // leave the target without a single section, so a caller that catches it does not hold half a
    // list.
    QVERIFY_THROWS_EXCEPTION(EIniFileError, WriteSchedules(other, list));
    QVERIFY(other.ReadSections().isEmpty());
}

// Results follow the kind of problem: 0 is accepted, 1 concerns the name, 2 the job file, 3 the
// weekly settings and 4 the step and cycle counts. An editIndex of -1 means a new schedule;
// otherwise it is the position of the entry being edited, whose own name does not count as taken.
void TestSlotwrightRules::validate_data()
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
    // Entry 1, "Weekly", is being edited and wants the name of entry 0, so it is refused. In the
    // next row entry 0 keeps its own name and passes.
    QTest::newRow("rename to other's name") << "daily" << true << 3 << 2 << 0 << 1 << 1
                                            << "Please select a unique name for this schedule!";
    QTest::newRow("own name kept") << "Daily" << true << 3 << 2 << 0 << 0 << 0 << "";
    QTest::newRow("job missing") << "New" << false << 3 << 2 << 0 << -1 << 2
                                 << "Please select a valid backup task!";
    // Seven steps bring a lower limit of their own: 7 x 99 = 693 passes, while 7 x 100 = 700 gives
    // 3 although it is below 999. Other step counts go up to 999, so 8 x 124 = 992 passes and 10 x
    // 100 = 1000 gives 4.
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

void TestSlotwrightRules::validate()
{
    QFETCH(QString, name);
    QFETCH(bool, jobExists);
    QFETCH(int, steps);
    QFETCH(int, cycles);
    QFETCH(int, firstDay);
    QFETCH(int, editIndex);
    QFETCH(int, result);
    QFETCH(QString, message);
    const TSchedules list {
        TSchedTask {QStringLiteral("Daily"), m_job}, TSchedTask {QStringLiteral("Weekly"), m_job}};
    // TSchedTask takes cycles before steps, the reverse of the column order in the table.
    TSchedTask s {name, jobExists ? m_job : m_dir.filePath(QStringLiteral("none.buj")), cycles,
        steps, firstDay};
    // Starts with text no row expects, so the accepted rows also prove that ValidateSchedule
    // empties the message on success instead of leaving an old one.
    QString text = QStringLiteral("unchanged");
    QCOMPARE(ValidateSchedule(list, editIndex, s, &text), result);
    QCOMPARE(text, message);
}

void TestSlotwrightRules::findIgnoresCase()
{
    const TSchedules list {TSchedTask {QStringLiteral("Daily"), m_job},
        TSchedTask {QStringLiteral("Wöchentlich"), m_job}};
    // Comparison ignores case beyond ASCII as well (Ö against ö) and covers the whole name: "Dail"
    // does not find "Daily" and gives -1.
    QCOMPARE(FindScheduleItem(list, QStringLiteral("DAILY")), 0);
    QCOMPARE(FindScheduleItem(list, QStringLiteral("WÖCHENTLICH")), 1);
    QCOMPARE(FindScheduleItem(list, QStringLiteral("Dail")), -1);
}

void TestSlotwrightRules::optionsPassIntact()
{
    const TSchedTask s {QStringLiteral("S"), m_job, 2, 3};
    const QStringList options {QStringLiteral("-hide"), QStringLiteral("-ini:/a b/\"c\".ini")};
    // Each option stays one list element, so spaces and quotes need no escaping. The job comes
    // first, then the switches derived from the step, then the caller's options in their own
    // order.
    QCOMPARE(
        StepArguments(s, TStepRun {TBackupMode::Differential, QStringLiteral("Bu02D")}, options),
        (QStringList {m_job, "-startapp:slotwright", "-mode:differential", "-backupdir:Bu02D",
            "-force", "-hide", "-ini:/a b/\"c\".ini"}));
}

void TestSlotwrightRules::stateStoredBySectionName()
{
    // The list was saved in another order meanwhile: the state goes to the schedule's own
    // section, and nothing else in the file changes.
    const QString ini = m_dir.filePath(QStringLiteral("slotwright.ini"));
    {
        // The block ends the writer's scope before StoreScheduleState opens the same file.
        auto file = TUnicodeIniFile::CreateForWrite(ini, true);
        TMemIniFile& f = *file;
        WriteSchedules(f,
            {TSchedTask {QStringLiteral("B"), m_job, 3, 4},
                TSchedTask {QStringLiteral("A"), m_job, 2, 3, 0, 2, 0, 45000}});
        f.WriteString(QStringLiteral("Config"), QStringLiteral("JobDir"), QStringLiteral("/jobs"));
        file->UpdateFile();
    }
    TSchedTask a {QStringLiteral("a"), m_job, 2, 3, 0, 3, 0, 45001};
    // Index 0 is where the caller last saw the schedule, but B is there now. The name "a" matches
    // "A" regardless of case, so NextCyc 3 and LastDay 45001 go to index 1. B keeps NextCyc 0 and
    // its 3 cycles, and JobDir survives.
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
    QVERIFY(read->Text().startsWith(QStringLiteral("[Unicode]"))
        || read->SectionExists(QStringLiteral("Unicode")));
}

void TestSlotwrightRules::storeWaitsForTheLock()
{
    // While another writer holds the lock the state is not written; it is once the lock goes.
    const QString ini = m_dir.filePath(QStringLiteral("locked.ini"));
    {
        auto file = TUnicodeIniFile::CreateForWrite(ini, true);
        WriteSchedules(*file, {TSchedTask {QStringLiteral("A"), m_job, 2, 3}});
        file->UpdateFile();
    }
    platform::FileDescriptor lock;
    // Takes the lock on the ".lock" file beside the ini, as another writer would. It holds back a
    // thread of the same process only because it belongs to the open descriptor and not to the
    // process.
    QCOMPARE(platform::openFile(
                 ini + QStringLiteral(".lock"), platform::FileAccess::ReadWrite, true, 0600, lock),
        0);
    QCOMPARE(platform::lockFile(lock.get(), platform::FileLock::Exclusive), 0);
    // Written by the thread through a reference, so it may be read only after wait has returned
    // true. The starting text differs from the empty string that means success, which shows that
    // the call really finished.
    QString error = QStringLiteral("not run");
    const TSchedTask a {QStringLiteral("A"), m_job, 2, 3, 0, 2, 0, 45000};
    std::unique_ptr<QThread> writer(
        QThread::create([&] { error = StoreScheduleState(ini, 0, a); }));
    writer->start();
    // wait returns false on timeout, so the thread must still be blocked after 300 ms. Reading on
    // the next line has to work without the lock, since this very thread holds it.
    QVERIFY(!writer->wait(300));
    QCOMPARE(ReadSchedules(*TUnicodeIniFile::CreateForRead(ini)).value(0).NextCyc, 0);
    // Closing the descriptor releases the lock and lets the writer go on. The long wait that
    // follows is only an upper bound; it returns as soon as the thread ends.
    QCOMPARE(lock.close(), 0);
    QVERIFY(writer->wait(10000));
    QCOMPARE(error, QString());
    QCOMPARE(ReadSchedules(*TUnicodeIniFile::CreateForRead(ini)).value(0).NextCyc, 2);
}

void TestSlotwrightRules::taskNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "Nightly run" << true;
    QTest::newRow("colon") << "Daily:2" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("quote") << "a\"b" << false;
    // A tab is not among the characters the message lists but is refused with the same text, and
    // so is an empty name.
    QTest::newRow("control character") << "a\tb" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSlotwrightRules::taskNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    const QString problem = ScheduleTaskNameProblem(name);
    QCOMPARE(problem.isEmpty(), valid);
    if (!valid)
        QCOMPARE(problem,
            QStringLiteral("\"%1\" contains invalid characters (* ? < > : \" / \\ |)!").arg(name));
}

void TestSlotwrightRules::shortcutArgumentsReadBack()
{
    // What the shortcut holds comes back as the schedule's name, the options and
    // -interactive, whatever the name holds.
    QCOMPARE(ShortcutProposal(QStringLiteral("My Daily")), QStringLiteral("SvSched-My Daily"));
    // The proposal ends at the dot, so "Week.v2" becomes "SvSched-Week".
    QCOMPARE(ShortcutProposal(QStringLiteral("Week.v2")), QStringLiteral("SvSched-Week"));
    const QString options = OptionLineText({"-hide", "-logmode:1", "-ini:/a b/\"c\".ini"});
    // The leading space lets the text be appended directly to a name. Only the option containing a
    // space is put in quotes, and quotes inside it are doubled, which splitCommandLine turns back
    // into single ones.
    QCOMPARE(options, QStringLiteral(" -hide -logmode:1 \"-ini:/a b/\"\"c\"\".ini\""));
    // A comma, quotes and a leading dash are the risky cases: the name must still come back as
    // exactly one argument in first place, not as an option.
    for (const QString& name :
        {QStringLiteral("My Daily"), QStringLiteral("a,b \"c\""), QStringLiteral("-x")}) {
        const QStringList args = platform::splitCommandLine(ShortcutArguments(name, options));
        QCOMPARE(args,
            (QStringList {name, "-hide", "-logmode:1", "-ini:/a b/\"c\".ini", "-interactive"}));
    }
    // Takes the round trip one step further, into the parser: -interactive sets IntAct, and the
    // option it passes on keeps its slash.
    const TSlotwrightCommand c = ParseSlotwrightCommand(
        platform::splitCommandLine(
            ShortcutArguments(QStringLiteral("My Daily"), QStringLiteral(" /prompt:delay"))),
        QStringLiteral("/cfg/"));
    QCOMPARE(c.SchedName, QStringLiteral("My Daily"));
    QVERIFY(c.IntAct);
    QCOMPARE(c.OtherOptions, QStringList {"/prompt:delay"});
    QCOMPARE(
        platform::splitCommandLine(EditJobCommandLine(QStringLiteral("/opt/s v/sorvex"), m_job)),
        (QStringList {"/opt/s v/sorvex", m_job, "-startapp:slotwright", "-edit"}));
}

void TestSlotwrightRules::listColumnsAndActiveFlags()
{
    TSchedules list {TSchedTask {QStringLiteral("Nightly"), m_job, 2, 3, 0},
        TSchedTask {QStringLiteral("Weekly"), m_job, 4, 7, 3}};
    list[1].Diff = false;
    // Schedule-WEEKLY activates "Weekly" despite the different case, while Nightly has no
    // counterpart and stays inactive.
    SetActiveFlags(list,
        ActiveScheduleNames({QStringLiteral("Backup-Daily"), QStringLiteral("Schedule-WEEKLY")}));
    QVERIFY(!list.at(0).Active);
    QVERIFY(list.at(1).Active);
    QCOMPARE(ScheduleColumns(list.at(0)), (QStringList {"my job.buj", " ", "2", "3", "", "Diff"}));
    // The weekday appears only for the 7-step schedule. The expected name is taken from the system
    // locale, so the test holds in any language.
    QCOMPARE(ScheduleColumns(list.at(1)),
        (QStringList {"my job.buj", "A", "4", "7",
            QLocale::system().dayName(3, QLocale::ShortFormat), "Incr"}));
}

void TestSlotwrightRules::saveKeepsUnreadableSettings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("200 MB") << "large";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("random bytes") << "random";
}

// A list saved over settings that were never read would lose every schedule in them.
void TestSlotwrightRules::saveKeepsUnreadableSettings()
{
    QFETCH(QString, kind);
    const QString ini =
        m_dir.filePath(QStringLiteral("unreadable-") + kind + QStringLiteral(".ini"));
    // Clears a leftover, since mkfifo fails when the path already exists.
    QFile::remove(ini);
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
    } else {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes("[Config]\r\nCount=1\r\n[Sched01]\r\nName=Nightly\r\n");
        // A fixed formula gives the same bytes on every run. As 7919 is odd, 256 consecutive
        // values of i produce every byte once; among them is 0xFF, which never occurs in valid
        // UTF-8.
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
    // The FIFO is ruled out before open is tried, because opening one for reading blocks until a
    // writer appears. Of the other files the first 4096 bytes are enough: they cover the schedule
    // section, and the 200 MB need not be loaded.
    const QByteArray bytes = kind == QLatin1String("fifo") || !old.open(QIODevice::ReadOnly)
        ? QByteArray()
        : old.read(4096);
    old.close();
    TSchedules list {TSchedTask {QStringLiteral("Fresh"), m_job}};
    // The save reports failure through the returned text, which must name the file, and does not
    // throw.
    const QString error =
        SaveSchedules(ini, list, {}, TPlannerConfig {10, 20, QStringLiteral("/jobs/")});
    QVERIFY2(
        error.startsWith(QStringLiteral("Error writing to \"%1\"").arg(ini)), qPrintable(error));
    const QFileInfo after(ini);
    QCOMPARE(after.isFile(), before.isFile());
    QCOMPARE(after.size(), before.size());
    if (kind != QLatin1String("fifo")) {
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.read(4096), bytes);
    }
    QFile::remove(ini);
}

void TestSlotwrightRules::saveKeepsStepState()
{
    // The window read the list before steps ran: a schedule it did not change takes the
    // state stored meanwhile; one it changed keeps its own; one replaced elsewhere with
    // another rotation keeps the window's.
    const QString ini = WriteScheduleIni(m_dir.filePath(QStringLiteral("merge.ini")),
        {TSchedTask {QStringLiteral("Kept"), m_job, 2, 3},
            TSchedTask {QStringLiteral("Edited"), m_job, 2, 3},
            TSchedTask {QStringLiteral("Other"), m_job, 2, 3, 0, 2, 0, 45000}});
    // The window's snapshot, taken while Kept and Edited still have NextCyc 0. What is stored
    // below reaches the file but not this list.
    TSchedules window = ReadSchedules(*TUnicodeIniFile::CreateForRead(ini));
    QCOMPARE(StoreScheduleState(
                 ini, 0, TSchedTask {QStringLiteral("kept"), m_job, 2, 3, 0, 3, 0, 45002}),
        QString());
    QCOMPARE(StoreScheduleState(
                 ini, 1, TSchedTask {QStringLiteral("Edited"), m_job, 2, 3, 0, 5, 0, 45002}),
        QString());
    {
        // Plays another program replacing the third schedule: its rotation becomes 2 x 4, so the
        // stored NextCycle of 1 no longer belongs to the window's 2 x 3.
        auto file = TUnicodeIniFile::CreateForWrite(ini);
        file->WriteInteger(QStringLiteral("Sched02"), QStringLiteral("Steps"), 4);
        file->WriteInteger(QStringLiteral("Sched02"), QStringLiteral("NextCycle"), 1);
        file->UpdateFile();
    }
    // Kept moves to index 1 while the file still has it in Sched00, so the merge has to match by
    // name and not by position.
    window.move(0, 1);  // the list in another order
    window.append(TSchedTask {QStringLiteral("Added"), m_job});
    TPlannerConfig config {10, 20, QStringLiteral("/jobs/")};
    // The set names the schedules the window changed, again without regard to case. Edited
    // therefore keeps the window's 0 over the stored 5, Kept takes 3 and 45002 from the file, and
    // Other keeps 3 steps, NextCyc 2 and LastDay 45000.
    QCOMPARE(
        SaveSchedules(ini, window, {QStringLiteral("EDITED"), QStringLiteral("Added")}, config),
        QString());
    auto read = TUnicodeIniFile::CreateForRead(ini);
    const TSchedules saved = ReadSchedules(*read);
    QCOMPARE(saved.size(), 4);
    QCOMPARE(saved.at(0).SName, QStringLiteral("Edited"));
    QCOMPARE(saved.at(0).NextCyc, 0);
    QCOMPARE(saved.at(1).SName, QStringLiteral("Kept"));
    QCOMPARE((QList<int> {saved.at(1).NextCyc, saved.at(1).LastDay}), (QList<int> {3, 45002}));
    QCOMPARE((QList<int> {saved.at(2).Steps, saved.at(2).NextCyc, saved.at(2).LastDay}),
        (QList<int> {3, 2, 45000}));
    QCOMPARE(saved.at(3).SName, QStringLiteral("Added"));
    QCOMPARE(read->ReadInteger(QStringLiteral("Config"), QStringLiteral("Top"), 0), 10);
    QCOMPARE(read->ReadInteger(QStringLiteral("Config"), QStringLiteral("Left"), 0), 20);
    QCOMPARE(read->ReadString(QStringLiteral("Config"), QStringLiteral("JobDir"), QString()),
        QStringLiteral("/jobs/"));
    QCOMPARE(read->ReadString(QStringLiteral("Unicode"), QStringLiteral("Program"), QString()),
        ProgramName);
    // SaveSchedules also updates the list it is given. Without that, a second save from the same
    // window would start from outdated progress.
    QCOMPARE(window.at(1).NextCyc, 3);  // the window has it too now
}

void TestSlotwrightRules::saveKeepsDeviceNode()
{
    // The settings file linked to a device (a twin of /dev/zero): the save says why it cannot
    // write, and the node stays.
    const QString node = m_dir.filePath(QStringLiteral("zero"));
    const QString ini = m_dir.filePath(QStringLiteral("Slotwright.ini"));
    QFile::remove(node);
    QFile::remove(ini);
    QCOMPARE(sorvane::test::makeCharDevice(node, 1, 5), 0);
    // The link bears the settings name and points to the node. Reading /dev/zero never reaches an
    // end, so a save that tried to read the old content whole would not return.
    QVERIFY(QFile::link(node, ini));
    TSchedules list {TSchedTask {QStringLiteral("Daily"), m_job}};
    const QString error = SaveSchedules(ini, list, {QStringLiteral("Daily")}, TPlannerConfig {});
    // The message must give the path the user knows, that of the link.
    QVERIFY2(error.contains(ini), qPrintable(error));
    struct stat st { };
    // lstat looks at the node itself without following links. Type and device number together show
    // that it was not replaced by a regular file, and the check after them shows the same for the
    // link.
    QCOMPARE(::lstat(QFile::encodeName(node).constData(), &st), 0);
    QVERIFY(S_ISCHR(st.st_mode));
    QCOMPARE(st.st_rdev, ::makedev(1, 5));
    QVERIFY(QFileInfo(ini).isSymLink());
    // Removing a link leaves its target in place, so the node needs a removal of its own.
    QFile::remove(ini);
    QFile::remove(node);
}

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included here, after the
// class definition.
SORVANE_TEST_MAIN(TestSlotwrightRules)
#include "tst_SlotwrightRules.moc"
