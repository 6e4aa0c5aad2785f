#include "common/IniFileUtils.h"
#include "platform/Process.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

using namespace sorvane::test;

class TestSorvexStandIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void recordsCall_data();
    void recordsCall();
    void exitCode_data();
    void exitCode();
    void sleeps();
    void floodsOutput();
    void killsItself_data();
    void killsItself();
    void restores_data();
    void restores();

private:
    // Both paths are set by init before each row. The record lies inside the folder, so emptying
    // the folder also drops the calls of earlier rows, and the tests can expect exactly one
    // record.
    QString m_folder;
    QString m_record;
};

namespace {

// Writes a UTF-16 job file with Lines ("[Section]" or "key=value") as the suite writes them.
QString writeJob(const QString& file, const QStringList& lines)
{
    // The lines pass through the ini class, so the file holds its text form of them, encoded as
    // UTF-16LE. An empty result means the file could not be opened.
    TMemIniFile ini;
    ini.SetText(lines.join(QStringLiteral("\r\n")));
    QFile output(file);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    output.write(EncodeIniText(ini.Text(), TIniEncoding::Utf16LE));
    return file;
}

// Gives the child's exit code, -1 when it did not finish within 30 seconds or never started, and
// -2 when it crashed or died from a signal. Real exit codes are not negative here, so the three
// cases stay distinct. Output may be null.
int runStandIn(const QStringList& arguments, const QString& workDir,
    const QStringList& environment = {}, QByteArray* output = nullptr)
{
    QProcess process;
    // Starts from a copy of this process's environment, which carries the record path set by init;
    // the entries given are laid over it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Splits at the first equals sign only: "A=b=c" sets A to "b=c".
    for (const QString& entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    process.start(standInProgram(), arguments);
    if (!process.waitForFinished(30000))
        return -1;
    if (output != nullptr)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

}  // namespace

void TestSorvexStandIn::init()
{
    // The name holds the test function but not the data row, so all rows of a function share one
    // path. Hence the removal before the folder is made again.
    m_folder = testRoots().root() + QStringLiteral("/standin-") + QTest::currentTestFunction();
    QDir(m_folder).removeRecursively();
    QVERIFY(QDir().mkpath(m_folder));
    m_record = m_folder + QStringLiteral("/record.jsonl");
    qputenv(StandInRecordVar, m_record.toLocal8Bit());
}

void TestSorvexStandIn::recordsCall_data()
{
    QTest::addColumn<QStringList>("arguments");  // "<job>" stands for the job file
    QTest::addColumn<QStringList>("optionNames");
    QTest::addColumn<QStringList>("optionValues");  // "<none>" for a switch

    QTest::newRow("job and dash options")
        << QStringList {"<job>", "-startapp:nestkeep", "-force", "-mode:full"}
        << QStringList {"startapp", "force", "mode"} << QStringList {"nestkeep", "<none>", "full"};
    QTest::newRow("slash options and a path")
        << QStringList {"<job>", "/hide", "/prompt:wait", "/restore"}
        << QStringList {"hide", "prompt", "restore"} << QStringList {"<none>", "wait", "<none>"};
    // Only the first colon separates name from value: the option named backupdir keeps the later
    // colon, the quotes and the blanks in its value.
    QTest::newRow("value with blanks, quotes and colons")
        << QStringList {"<job>", "-backupdir:Slot \"A\": 1", "-logdir:/var/log x/"}
        << QStringList {"backupdir", "logdir"} << QStringList {"Slot \"A\": 1", "/var/log x/"};
    // A leading slash alone does not make an option. Here the path comes first and is taken as the
    // job, so the run is expected to fail with 1 although a real job file follows.
    QTest::newRow("absolute path is positional")
        << QStringList {"/home/u/data", "<job>"} << QStringList {} << QStringList {};
    // Names are recorded as typed, neither completed nor changed in case.
    QTest::newRow("abbreviated slash option") << QStringList {"<job>", "/start:gadgetsave",
        "/F"} << QStringList {"start", "F"} << QStringList {"gadgetsave", "<none>"};
}

void TestSorvexStandIn::recordsCall()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, optionNames);
    QFETCH(QStringList, optionValues);

    // The blank in the file name shows that the path arrives as one argument, and the umlaut shows
    // that the UTF-16 text is decoded properly.
    const QString job = writeJob(m_folder + QStringLiteral("/My Job.buj"),
        {"[Global]", "Destination=" + m_folder + "/dest", "LogName=%taskname%.log", "[Dir000]",
            "Source=" + m_folder, "Volume=Ärger"});
    QVERIFY(!job.isEmpty());
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("<job>"), job);

    QCOMPARE(runStandIn(arguments, m_folder), arguments.first() == job ? 0 : 1);
    const QList<QJsonObject> records = readStandInRecords(m_record);
    QCOMPARE(records.size(), 1);
    const QJsonObject record = records.first();
    QCOMPARE(recordedArguments(record), arguments);
    QCOMPARE(record.value("cwd").toString(), m_folder);
    QCOMPARE(record.value("home").toString(), qEnvironmentVariable("HOME"));
    QCOMPARE(record.value("uid").toInteger(), qint64(geteuid()));
    QVERIFY(!record.value("user").toString().isEmpty());
    // Either way this is the first argument: it is recorded as the job even when it is not the job
    // file, and jobExists tells the two apart.
    QCOMPARE(record.value("job").toString(), arguments.first() == job ? job : arguments.first());

    const QJsonArray options = record.value("options").toArray();
    // Must come before the loop, which uses the index of the recorded options on the expected
    // lists; a mismatch ends the test here.
    QCOMPARE(options.size(), optionNames.size());
    for (int i = 0; i < options.size(); ++i) {
        const QJsonObject option = options.at(i).toObject();
        QCOMPARE(option.value("name").toString(), optionNames.at(i));
        // A switch without a value is recorded as JSON null, which differs from an empty string
        // and from a missing key.
        if (optionValues.at(i) == QLatin1String("<none>"))
            QVERIFY(option.value("value").isNull());
        else
            QCOMPARE(option.value("value").toString(), optionValues.at(i));
    }
    QCOMPARE(record.value("jobExists").toBool(), arguments.first() == job);
    if (arguments.first() == job) {
        const QJsonObject keys = record.value("jobKeys").toObject();
        QCOMPARE(
            keys.value("Dir000").toObject().value("Volume").toString(), QStringLiteral("Ärger"));
        QCOMPARE(keys.value("Global").toObject().value("LogName").toString(),
            QStringLiteral("%taskname%.log"));
        QVERIFY(record.value("jobContent").toString().contains(QStringLiteral("Volume=Ärger")));
    }
}

void TestSorvexStandIn::exitCode_data()
{
    QTest::addColumn<QStringList>("jobLines");  // empty: no job file at all
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("expected");

    // The placeholder is filled in by exitCode, because Qt Test runs the _data function before
    // init has set the folder for this test.
    const QString dest = QStringLiteral("Destination=<folder>/dest");
    const QString source = QStringLiteral("Source=<folder>");
    QTest::newRow("no job") << QStringList {} << QStringList {} << 1;
    QTest::newRow("sound job") << QStringList {"[Global]", dest, "[Dir000]", source}
                               << QStringList {} << 0;
    // Folders cannot be made under /proc, even by root, so the row holds for any account.
    QTest::newRow("destination cannot be made")
        << QStringList {"[Global]", "Destination=/proc/none/dest", "[Dir000]", source}
        << QStringList {} << 2;
    QTest::newRow("destination empty")
        << QStringList {"[Global]", "Destination=", "[Dir000]", source} << QStringList {} << 2;
    QTest::newRow("source missing")
        << QStringList {"[Global]", dest, "[Dir000]", "Source=<folder>/missing"} << QStringList {}
        << 3;
    QTest::newRow("code from the job")
        << QStringList {"[Global]", dest, "[StandIn]", "ExitCode=5"} << QStringList {} << 5;
    QTest::newRow("code from the environment")
        << QStringList {"[Global]", dest} << QStringList {"SORVEX_STANDIN_EXIT=4"} << 4;
    // The job has no destination either, so the code it asks for also wins over that check.
    QTest::newRow("job wins over environment")
        << QStringList {"[StandIn]", "ExitCode=6"} << QStringList {"SORVEX_STANDIN_EXIT=4"} << 6;
}

void TestSorvexStandIn::exitCode()
{
    QFETCH(QStringList, jobLines);
    QFETCH(QStringList, environment);
    QFETCH(int, expected);

    // With no job lines the file is not written, but its path is still passed, so the program
    // meets a job that does not exist.
    QString job = m_folder + QStringLiteral("/job.buj");
    if (!jobLines.isEmpty()) {
        for (QString& line : jobLines)
            line.replace(QStringLiteral("<folder>"), m_folder);
        QVERIFY(!writeJob(job, jobLines).isEmpty());
    }
    QCOMPARE(runStandIn({job, QStringLiteral("-force")}, m_folder, environment), expected);
    QCOMPARE(readStandInRecords(m_record).size(), 1);
    if (expected == 0)
        QVERIFY(QFileInfo(m_folder + QStringLiteral("/dest")).isDir());
}

void TestSorvexStandIn::sleeps()
{
    const QString job =
        writeJob(m_folder + QStringLiteral("/job.buj"), {"[StandIn]", "SleepMs=700", "ExitCode=0"});
    QProcess process;
    QElapsedTimer timer;
    // Started before the process, so the measured time covers the child's whole life and cannot
    // fall short of its sleep.
    timer.start();
    process.start(standInProgram(), {job});
    QVERIFY(process.waitForStarted());
    // Still running after 200 ms of a 700 ms sleep; an early end would fail here.
    QVERIFY(!process.waitForFinished(200));
    QVERIFY(process.waitForFinished(30000));
    QVERIFY(timer.elapsed() >= 700);
    QCOMPARE(process.exitCode(), 0);
    // The call is recorded before the sleep, so a test can see a run that is still going.
    QCOMPARE(readStandInRecords(m_record).size(), 1);
}

void TestSorvexStandIn::floodsOutput()
{
    QByteArray output;
    // Three million bytes are far more than a pipe holds, so the child can end only if its output
    // is drained while waiting. The exit code is set because there is no job to succeed with.
    QCOMPARE(runStandIn(
                 {}, m_folder, {"SORVEX_STANDIN_FLOOD=3000000", "SORVEX_STANDIN_EXIT=0"}, &output),
        0);
    QCOMPARE(output.size(), 3000000);
}

void TestSorvexStandIn::killsItself_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("TERM") << int(SIGTERM);
    QTest::newRow("KILL") << int(SIGKILL);
    QTest::newRow("SEGV") << int(SIGSEGV);
}

void TestSorvexStandIn::killsItself()
{
    QFETCH(int, signalNumber);
    const QString job = writeJob(m_folder + QStringLiteral("/job.buj"),
        {"[StandIn]", QStringLiteral("Signal=%1").arg(signalNumber)});
    // Started without runStandIn, which gives -2 for every signal and could not tell which one
    // ended the child.
    platform::ChildProcess child;
    QCOMPARE(platform::startProcess({standInProgram(), job}, m_folder, {}, child), 0);
    int error = 0;
    QCOMPARE(child.wait(30000, error), platform::ChildProcess::WaitResult::Ended);
    QCOMPARE(child.signalNumber(), signalNumber);
    // SIGKILL leaves no chance to write anything afterwards, so the record must exist before the
    // signal is raised.
    QCOMPARE(readStandInRecords(m_record).size(), 1);
}

void TestSorvexStandIn::restores_data()
{
    QTest::addColumn<QString>("limit");  // empty: no control
    QTest::addColumn<int>("clear");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("after");  // the target's files afterwards
    QTest::newRow("all, clearing") << "-1" << 1 << 0 << QStringList {"Mail/Inbox", "prefs.js"};
    // The target is cleared first and one file is then restored, so old.txt and the old prefs.js
    // are gone when the run stops with 4.
    QTest::newRow("half-way, clearing") << "1" << 1 << 4 << QStringList {"Mail/Inbox"};
    QTest::newRow("all, keeping") << "-1" << 0 << 0
                                  << QStringList {"Mail/Inbox", "old.txt", "prefs.js"};
    // Without the control, even ClearDest=1 removes nothing and no file is copied.
    QTest::newRow("no control: target untouched")
        << "" << 1 << 0 << QStringList {"old.txt", "prefs.js"};
}

void TestSorvexStandIn::restores()
{
    QFETCH(QString, limit);
    QFETCH(int, clear);
    QFETCH(int, expected);
    QFETCH(QStringList, after);
    const QString source = m_folder + QStringLiteral("/backup");
    const QString target = m_folder + QStringLiteral("/profile");
    for (const auto& [file, bytes] :
        {std::pair {QStringLiteral("/backup/prefs.js"), QByteArray("new")},
            std::pair {QStringLiteral("/backup/Mail/Inbox"), QByteArray("mail")},
            std::pair {QStringLiteral("/profile/prefs.js"), QByteArray("old")},
            std::pair {QStringLiteral("/profile/old.txt"), QByteArray("x")}}) {
        QVERIFY(QDir().mkpath(QFileInfo(m_folder + file).path()));
        QFile out(m_folder + file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    QStringList lines {"[Restore]", "Source=" + source, "DestDir=" + target,
        QStringLiteral("ClearDest=%1").arg(clear)};
    // An empty limit leaves out the whole section rather than writing an empty value.
    if (!limit.isEmpty())
        lines << "[StandIn]"
              << "RestoreFiles=" + limit;
    const QString job = writeJob(m_folder + QStringLiteral("/job.rsj"), lines);
    QCOMPARE(runStandIn({job, QStringLiteral("-restore")}, m_folder), expected);
    QStringList files;
    QDirIterator walk(target, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files.append(QDir(target).relativeFilePath(walk.next()));
    // The directory walk has no fixed order. Sorting puts capitals before small letters, so the
    // expected lists must name Mail/Inbox first.
    files.sort();
    QCOMPARE(files, after);
}

SORVANE_TEST_MAIN(TestSorvexStandIn)
#include "tst_SorvexStandIn.moc"
