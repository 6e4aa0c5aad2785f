/*
 * Drives whole nestkeep runs and checks what they leave on disk, what they say and their exit
 * codes. Backups and restores run through hooks that record the calls and play the main program's
 * part, while the unattended runs go from arguments through LoadNestkeepSetup to
 * RunNestkeepUnattended. A restore fills a stage beside the target and swaps it in after success,
 * so its tests look at the target, the stage and the earlier copy that is kept. Further tests cut
 * a restore or a folder move short and check the recovery at the next start. Since tests alter the
 * client's files, init and cleanup reset them around each test.
 */
#include "apps/nestkeep/MailMove.h"
#include "apps/nestkeep/NestkeepRun.h"
#include "apps/nestkeep/tests/ClientFixture.h"
#include "apps/nestkeep/tests/NestkeepFixture.h"
#include "common/FileUtils.h"
#include "common/IniFileUtils.h"
#include "common/JobFiles.h"
#include "common/MessageService.h"
#include "common/SvUtils.h"
#include "common/WinExecute.h"
#include "tests/support/DeviceNodes.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/RecordingPowerActions.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::test;

namespace {

// The unattended run's failures as boxes of the message service, which the tests record as
// they record every other box.
TUnattendedHooks BoxHooks()
{
    // The service is looked up inside the lambda, at the time of the message, so the text goes to
    // the service in place at that moment.
    TUnattendedHooks hooks;
    hooks.ShowMessage = [](const QString& Text) {
        MessageService().ShowMessage(mtError, QString(), Text, TMsgDlgButtons {mbOK}, mbOK);
    };
    return hooks;
}

// Restore hooks that record what the run says in Shown and the stage its job names in Stage;
// StartSorvex is the test's own.
TRestoreHooks RecordingRestoreHooks(QStringList& Shown, QString& Stage)
{
    // The hooks hold references to the caller's Shown and Stage, which therefore have to outlive
    // them. Both kinds of message land in one list, so its size counts errors and information
    // together.
    TRestoreHooks hooks;
    hooks.ShowMessage = [&Shown](const QString& Text) { Shown << Text; };
    hooks.Inform = [&Shown](const QString& Text) { Shown << Text; };
    // The job that arrives here names the stage as its destination, not the target. No file is
    // written; the return value tells the run that the job is in place.
    hooks.WriteJob = [&Stage](const TRestoreJob& Job) {
        Stage = Job.DestDir;
        return true;
    };
    return hooks;
}

// A restore run of Target from Source.
TRestoreRun RestoreRunOf(const QString& Source, const QString& Target, bool Clear)
{
    // The job name and program path need not exist, because the tests' hooks take over writing the
    // job and starting the program. RecordFolder stays unset; a test that needs the restore
    // recorded sets it itself.
    TRestoreRun run;
    run.Job.Source = Source;
    run.Job.DestDir = Target;
    run.Job.ClearDest = Clear;
    run.JobName = QStringLiteral("/j/nk-x.rsj");
    run.SvPath = QStringLiteral("/s/sorvex");
    return run;
}

}  // namespace

// Qt Test calls init and cleanup around each row, not just around each test function. The tests
// share m_dir, so those that reuse a folder in it remove what an earlier row left.
class TestNestkeepRun : public QObject, private NestkeepFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void unattendedLogOfNoRegularFile_data();
    void unattendedLogOfNoRegularFile();
    void backupRunHooks_data();
    void backupRunHooks();
    void restoreRunHooks_data();
    void restoreRunHooks();
    void interruptedRestore_data();
    // This has to be a slot of its own so that interruptedRestore can start it by name in a second
    // process.
    void interruptedRestoreChild();
    void interruptedRestore();
    void profileFoundAfterCutMove();
    void restoreKeepsOneCopy();
    void restoreStageMessages_data();
    void restoreStageMessages();
    void unattendedInProcess_data();
    void unattendedInProcess();
    void recordFileErrorUnattended();
    void damagedJobKeptUnattended_data();
    void damagedJobKeptUnattended();
    void unattendedTakesInstallDefault();
    void unattendedRefusedProfile();

private:
    // The unattended run as the program makes it (option force added), checked to make no
    // widget; its exit code.
    int RunUnattended(const QStringList& Args);
};

void TestNestkeepRun::initTestCase()
{
    const QString failed = SetUpClient();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestNestkeepRun::init()
{
    ResetClient();
}

void TestNestkeepRun::cleanup()
{
    // Checked here so that a failed restoring is reported with the test that caused it, not with a
    // later one.
    QVERIFY(RestoreClientFiles());
}

int TestNestkeepRun::RunUnattended(const QStringList& Args)
{
    // allWidgets also counts hidden widgets, so a box that was made but not shown is noticed too,
    // if it still exists after the run.
    const qsizetype widgets = QApplication::allWidgets().size();
    TNestkeepSetup setup;
    // The fixture's ini file and task folder come first, so that the run works on them and not on
    // the user's own settings; the test's arguments follow.
    LoadNestkeepSetup(QStringList {QStringLiteral("-ini:") + m_ini,
                          QStringLiteral("-taskdir:") + m_jobs, QStringLiteral("-force")}
            + Args,
        setup);
    const int exitCode = RunNestkeepUnattended(setup, BoxHooks());
    // QFAIL contains a return without a value and does not fit a function that returns int. qFail
    // records the failure, and the exit code still goes back to the caller.
    if (QApplication::allWidgets().size() != widgets)
        QTest::qFail("the unattended run made a widget", __FILE__, __LINE__);
    return exitCode;
}

// The run's log linked to what is no regular file: a FIFO nobody reads neither holds the run
// nor is replaced, and a device takes the lines.
void TestNestkeepRun::unattendedLogOfNoRegularFile_data()
{
    QTest::addColumn<bool>("device");
    QTest::newRow("a FIFO nobody reads") << false;
    QTest::newRow("a device") << true;
}

void TestNestkeepRun::unattendedLogOfNoRegularFile()
{
    QFETCH(bool, device);
    QTemporaryDir dir;
    const QString node = dir.filePath(QStringLiteral("node"));
    // A twin of /dev/null.
    QCOMPARE(device ? sorvane::test::makeCharDevice(node, 1, 3) : sorvane::test::makeFifo(node), 0);
    TNestkeepSetup setup;
    // The folder ends in a slash because the setup's folder fields are used as prefixes.
    setup.LogDir = dir.filePath(QStringLiteral("logs")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(setup.LogDir));
    const QString log = setup.UnattendedLogName();
    // The log's name is a link to the node, so writing to the log reaches the FIFO or the device.
    QVERIFY(QFile::link(node, log));
    // The state of the node itself before the write. The same mode, inode and device number
    // afterwards show that it was not replaced by a new file.
    struct stat before { };
    QCOMPARE(::lstat(QFile::encodeName(node).constData(), &before), 0);
    // For the FIFO this call has to return at all: a blocking open for writing waits until
    // somebody opens the other end for reading.
    setup.WriteUnattendedLog(QStringLiteral("a note"));
    struct stat after { };
    QCOMPARE(::lstat(QFile::encodeName(node).constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_rdev, before.st_rdev);
    // The link has to survive as well; a log written to a new file and renamed into place would
    // have replaced it.
    QVERIFY(QFileInfo(log).isSymLink());
}

void TestNestkeepRun::backupRunHooks_data()
{
    QTest::addColumn<bool>("clientUsing");
    QTest::addColumn<bool>("unattended");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("calls");
    // The words are the hooks in the order they must be called: the job is written first, then the
    // record, and the program starts last.
    QTest::newRow("plain run") << false << false << false << "job record start";
    // A declined question ends the run before anything is written.
    QTest::newRow("profile open, declined") << true << false << false << "confirm";
    QTest::newRow("profile open, confirmed") << true << false << true << "confirm job record start";
    // With nobody there to ask, an open profile is noted in the log and the backup goes on.
    QTest::newRow("profile open, unattended") << true << true << false << "log job record start";
}

void TestNestkeepRun::backupRunHooks()
{
    // The run needs no window: a job record in, hooks for everything it asks, the result out.
    QFETCH(bool, clientUsing);
    QFETCH(bool, unattended);
    QFETCH(bool, confirm);
    TBackupRun run;
    run.Job.Destination = m_dest;
    run.Job.MailDir = m_profile0;
    run.JobName = QStringLiteral("/j/nk-x.buj");
    run.SvPath = QStringLiteral("/s/sorvex");
    run.DisplayName = QStringLiteral("x");
    // This differs from the job's own Destination on purpose, so that the record hook can tell
    // which of the two it was given.
    run.Destination = m_dest + QStringLiteral("/run");
    run.Options = QStringLiteral(" -hide");
    run.Unattended = unattended;
    run.ClientUsing = clientUsing;
    QStringList calls;
    QString commandLine;
    TBackupHooks hooks;
    hooks.Confirm = [&](const QString&) {
        calls << QStringLiteral("confirm");
        return confirm;
    };
    hooks.ShowMessage = [&](const QString& Text) { calls << QStringLiteral("message ") + Text; };
    hooks.Log = [&](const QString&) { calls << QStringLiteral("log"); };
    // The result doubles as a check: a job that no longer names the profile's folder is reported
    // as not written.
    hooks.WriteJob = [&](TBackupJob& Job) {
        calls << QStringLiteral("job");
        return Job.MailDir == m_profile0;
    };
    // A wrong folder is recorded as "record?", which then fails the comparison of the calls.
    hooks.WriteProfileInfo = [&](const QString& Dest) {
        calls << (Dest == run.Destination ? "record" : "record?");
    };
    hooks.StartSorvex = [&](const QString& Line) {
        calls << QStringLiteral("start");
        commandLine = Line;
        return 0;
    };
    const int result = RunProfileBackup(run, hooks);
    QTEST(calls.join(QLatin1Char(' ')), "calls");
    // -1 means the run ended before the program was started; otherwise the result is what
    // StartSorvex returned, here 0.
    QCOMPARE(result, calls.contains(QStringLiteral("start")) ? 0 : -1);
    if (result == 0)
        QCOMPARE(commandLine, QStringLiteral("/s/sorvex /j/nk-x.buj -startapp:nestkeep -hide"));
}

void TestNestkeepRun::restoreRunHooks_data()
{
    QTest::addColumn<int>("result");  // of the main program
    QTest::addColumn<bool>("restored");
    QTest::addColumn<bool>("writes");  // the main program writes the profile's prefs.js
    QTest::newRow("reported success") << 0 << true << true;
    QTest::newRow("stopped half-way") << int(ExitCodeFlag | 4) << false << true;
    // ENOENT comes without ExitCodeFlag, so it counts as a failed start. The stage holds a
    // prefs.js even in this row, and it still must not reach the target.
    QTest::newRow("could not start") << ENOENT << false << true;
    // Exit code 0 alone is not enough: a stage without prefs.js is no profile and must not replace
    // one.
    QTest::newRow("reported success, restored nothing") << 0 << false << false;
}

void TestNestkeepRun::restoreRunHooks()
{
    QFETCH(int, result);
    QFETCH(bool, restored);
    QFETCH(bool, writes);
    const QString target = m_dir.filePath(QStringLiteral("hooked"));
    // The rows share this folder, and a successful one leaves both a new target and a kept copy
    // behind.
    QDir(target).removeRecursively();
    QDir(target + QStringLiteral(".before-restore")).removeRecursively();
    QVERIFY(WriteFile(target + QStringLiteral("/prefs.js"), "old"));
    // Taken before the run, it serves both outcomes: after success the kept copy has to match it,
    // after a failure the target itself.
    const QStringList before = Snapshot(target);
    TRestoreRun run = RestoreRunOf(m_dir.filePath(QStringLiteral("backup")), target, true);
    QString stage;
    QStringList shown;
    TRestoreHooks hooks = RecordingRestoreHooks(shown, stage);
    // The main program writes what it restored, also when it then fails.
    hooks.StartSorvex = [&](const QString&) {
        if (writes)
            WriteFile(stage + QStringLiteral("/prefs.js"), "new");
        else
            WriteFile(stage + QStringLiteral("/Mail/partial"), "x");
        return result;
    };
    QCOMPARE(RunProfileRestore(run, hooks), restored);
    // The stage lies beside the target under a name derived from it, which lets it take the
    // target's place by a rename.
    QVERIFY(stage.startsWith(target + QStringLiteral(".restoring-")));
    // It has to be gone either way, renamed into place after success or removed after a failure.
    QVERIFY(!QFileInfo::exists(stage));
    if (restored) {
        QCOMPARE(ReadFile(target + QStringLiteral("/prefs.js")), QByteArray("new"));
        QCOMPARE(run.Kept, target + QStringLiteral(".before-restore"));
        QCOMPARE(Snapshot(run.Kept), before);
        QCOMPARE(shown.size(), 1);
    } else {
        QCOMPARE(Snapshot(target), before);
        // The hook that starts the main program tells of its failures; a run that wrote no
        // profile is told here.
        QCOMPARE(shown.size(), writes ? 0 : 1);
        if (!writes)
            QVERIFY2(shown.first().contains(QStringLiteral("no \"prefs.js\"")),
                qPrintable(shown.first()));
    }
}

void TestNestkeepRun::interruptedRestore_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArray>("prefs");  // what the target holds after the next start
    // The step decides which profile survives. Up to "restored" the stage is thrown away and the
    // old profile stays; once the old one has been set aside, recovery completes the swap and the
    // new one stands.
    QTest::newRow("staged") << int(rsStaged) << QByteArray("old");
    QTest::newRow("restored") << int(rsRestored) << QByteArray("old");
    QTest::newRow("set aside, not yet swapped") << int(rsSetAside) << QByteArray("new");
    QTest::newRow("swapped") << int(rsSwapped) << QByteArray("new");
}

// The restore of interruptedRestore, killed at the step it names (SIGKILL: nothing is tidied).
void TestNestkeepRun::interruptedRestoreChild()
{
    // In an ordinary run of the test program the variable is not set, and the slot skips itself.
    const QString target = qEnvironmentVariable("NK_CUT_TARGET");
    if (target.isEmpty())
        QSKIP("runs inside interruptedRestore");
    const int step = qEnvironmentVariableIntValue("NK_CUT_STEP");
    TRestoreRun run = RestoreRunOf(m_dir.filePath(QStringLiteral("backup")), target, false);
    // The run keeps its progress record in this folder, where the parent looks for it after the
    // kill.
    run.RecordFolder = qEnvironmentVariable("NK_CUT_RECORD");
    QString stage;
    QStringList shown;
    TRestoreHooks hooks = RecordingRestoreHooks(shown, stage);
    // This writes a complete new profile, so the row's step alone decides how far the restore
    // gets.
    hooks.StartSorvex = [&](const QString&) {
        WriteFile(stage + QStringLiteral("/prefs.js"), "new");
        return 0;
    };
    // The process kills itself from within the run. SIGKILL cannot be caught, so no destructor or
    // clean-up code runs, much as in a power cut.
    hooks.Reached = [step](TRestoreStep Reached) {
        if (Reached == step)
            ::kill(::getpid(), SIGKILL);
    };
    RunProfileRestore(run, hooks);
    // Reached just when the process survived, that is, when the run did not report the wanted
    // step.
    QFAIL("the step was never reached");
}

void TestNestkeepRun::interruptedRestore()
{
    QFETCH(int, step);
    QFETCH(QByteArray, prefs);
    // All rows work in this folder, and a leftover stage or record would change the counts below.
    const QString folder = m_dir.filePath(QStringLiteral("cut"));
    QDir(folder).removeRecursively();
    const QString target = folder + QStringLiteral("/profile");
    const QString record = folder + QStringLiteral("/tb");
    QVERIFY(QDir().mkpath(record));
    QVERIFY(WriteFile(target + QStringLiteral("/prefs.js"), "old"));
    QVERIFY(WriteFile(target + QStringLiteral("/Mail/Inbox"), QByteArray(100000, 'm')));
    // Starts this test program again with the child slot alone; target, record folder and step
    // travel in the environment.
    const ChildResult child = runSelf(QStringLiteral("interruptedRestoreChild"),
        SelfRun {{},
            {QStringLiteral("NK_CUT_TARGET=") + target, QStringLiteral("NK_CUT_RECORD=") + record,
                QStringLiteral("NK_CUT_STEP=") + QString::number(step)},
            {}, {}});
    // -1 is the code for a child that did not exit by itself. A skipped or failed child would have
    // ended with an exit code of its own.
    QVERIFY2(child.exitCode == -1, qPrintable(child.output));
    const QStringList before =
        QDir(folder).entryList({QStringLiteral("profile.restoring-*")}, QDir::Dirs);
    // After the swap the stage bears the target's name, so no folder is left to match. At the
    // other steps it is still there.
    QCOMPARE(before.size(), step == rsSwapped ? 0 : 1);

    // The next start tidies up, says so, and leaves the target a whole profile.
    TNestkeepSetup start;
    // The setup needs no more than the folder that holds the record, with a closing slash.
    start.TbApp = record + QLatin1Char('/');
    const QStringList said = start.RecoverInterruptedWork();
    QCOMPARE(said.size(), 1);
    const QString message = said.first();
    QVERIFY2(
        message.startsWith(
            QStringLiteral("A restore of the mail data to \"%1\" was interrupted.").arg(target)),
        qPrintable(message));
    // At these two steps the stage is discarded, and the message has to name the folder it
    // removed.
    if (step == rsStaged || step == rsRestored)
        QVERIFY2(
            message.contains(QStringLiteral("was removed")) && message.contains(before.value(0)),
            qPrintable(message));
    QCOMPARE(ReadFile(target + QStringLiteral("/prefs.js")), prefs);
    QCOMPARE(
        QDir(folder).entryList({QStringLiteral("profile.restoring-*")}, QDir::Dirs), QStringList());
    // With the record gone, a second recovery finds nothing to do and returns an empty text, so
    // the user is told once.
    QVERIFY(!QFileInfo::exists(RestoreRecordName(record)));
    QCOMPARE(RecoverInterruptedRestore(record), QString());
}

// A scheduled backup that starts after a rename of the whole profile folder was cut short
// backs up the profile the recovery put back, instead of calling the client's folder empty.
void TestNestkeepRun::profileFoundAfterCutMove()
{
    // A profiles.ini with a single profile, whose Path still names the folder as it was before the
    // move.
    QVERIFY(WriteFile(m_tb + QStringLiteral("profiles.ini"),
        "[Profile0]\nName=default-release\nIsRelative=1\n"
        "Path=q8w7e6r5.default-release\nDefault=1\n\n"
        "[General]\nStartWithLastProfile=1\nVersion=2\n"));
    const QString moved = m_dir.filePath(QStringLiteral("moved-profile"));
    // The folder is really moved, and the record below describes that move. Together they are the
    // state of a move that stopped after its rename.
    QVERIFY(QDir().rename(m_profile0, moved));
    TMoveRecord record;
    record.Profile = QStringLiteral("default-release");
    record.Source = m_profile0;
    record.Target = moved;
    record.WholeFolder = true;
    QCOMPARE(WriteMoveRecord(m_tb, record), 0);

    RecordingMessageService messages;
    // The test does not call the recovery itself; the unattended run has to do it before it looks
    // for the profile.
    QCOMPARE(RunUnattended({QStringLiteral("default-release")}), 0);
    // The profile is back in its old place, and the one record below shows that it was then backed
    // up.
    QVERIFY(QFileInfo(m_profile0 + QStringLiteral("/prefs.js")).isFile());
    QCOMPARE(Records().size(), 1);
}

void TestNestkeepRun::restoreKeepsOneCopy()
{
    const QString target = m_dir.filePath(QStringLiteral("twice"));
    QDir(target).removeRecursively();
    QVERIFY(WriteFile(target + QStringLiteral("/prefs.js"), "first"));
    QVERIFY(WriteFile(target + QStringLiteral("/Mail/Inbox"), QByteArray(3000, 'm')));
    QString stage;
    QStringList shown;
    int round = 0;
    TRestoreHooks hooks = RecordingRestoreHooks(shown, stage);
    hooks.StartSorvex = [&](const QString&) {
        // The rounds write "1", "2" and "3", so the content of prefs.js tells which restore a copy
        // comes from.
        WriteFile(stage + QStringLiteral("/prefs.js"), QByteArray::number(++round));
        return 0;
    };
    for (int i = 0; i < 3; ++i) {
        // A new run for each round, because the restore writes the name of the kept copy back into
        // Kept.
        TRestoreRun run = RestoreRunOf(m_dir.filePath(QStringLiteral("backup")), target, false);
        QVERIFY(RunProfileRestore(run, hooks));
        QCOMPARE(run.Kept, target + QStringLiteral(".before-restore"));
    }
    // One earlier copy, of the profile as the last restore found it, named with its size.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("twice.*")}, QDir::AllEntries),
        QStringList {QStringLiteral("twice.before-restore")});
    // The target holds "first", "1", "2" and finally "3". The third restore found "2", so the kept
    // copy holds that, and the copies of "first" and "1" have been replaced.
    QCOMPARE(ReadFile(target + QStringLiteral(".before-restore/prefs.js")), QByteArray("2"));
    QCOMPARE(ReadFile(target + QStringLiteral("/prefs.js")), QByteArray("3"));
    QCOMPARE(shown.size(), 3);
    // The size is 3000 bytes of Inbox plus one byte of prefs.js. The hook writes no Inbox, so the
    // copy can have one just because a restore that does not clear the target carries its files
    // over into the stage.
    QVERIFY2(
        shown.last().contains(
            QStringLiteral("\"%1.before-restore\" (%2)").arg(target, FormatSettingByteSize(3001))),
        qPrintable(shown.last()));
}

void TestNestkeepRun::restoreStageMessages_data()
{
    QTest::addColumn<QString>("where");  // "mount": the target is a mount point; "full": a
        // file system without room for a second copy
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QString>("message");
    // A mount point cannot be renamed away, so the swap is impossible even though the folder is
    // empty.
    QTest::newRow("an empty mount point")
        << "mount" << true << "it is a mount point, which a restore cannot replace";
    // The %1 is filled in by the test, which knows the size of the profile it made.
    QTest::newRow("no room for a second copy")
        << "full" << false << "needs room for a second copy of it beside it: %1 more";
}

void TestNestkeepRun::restoreStageMessages()
{
    QFETCH(QString, where);
    QFETCH(bool, clear);
    QFETCH(QString, message);
    const QString mountPoint = m_dir.filePath(QStringLiteral("mnt"));
    // The file system is meant to hold the profile once but not twice: two copies of the 150 KiB
    // file alone come to 300 KiB.
    TinyTmpfs disk(mountPoint, 256);
    QVERIFY2(disk.isMounted(), qPrintable(disk.reason()));
    QString target = mountPoint;
    const QByteArray big(150 * 1024, 'x');
    if (where == QStringLiteral("full")) {
        target = mountPoint + QStringLiteral("/profile");
        QVERIFY(WriteFile(target + QStringLiteral("/prefs.js"), "p"));
        QVERIFY(WriteFile(target + QStringLiteral("/Mail/Local Folders/Big"), big));
        // The missing room is the whole profile: 153600 bytes of mail plus one byte of prefs.js,
        // 153601 in all.
        message = message.arg(FormatSettingByteSize(big.size() + 1));
    }
    QStringList shown;
    QString stage;
    TRestoreHooks hooks = RecordingRestoreHooks(shown, stage);
    // This reports success, so the failure expected below cannot come from the main program's
    // result.
    hooks.StartSorvex = [](const QString&) { return 0; };
    TRestoreRun run = RestoreRunOf(m_dir.filePath(QStringLiteral("backup")), target, clear);
    QVERIFY(!RunProfileRestore(run, hooks));
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains(message), qPrintable(shown.first()));
    // Not the profile's own file, as if it were damaged.
    QVERIFY2(!shown.first().contains(QStringLiteral("Big")), qPrintable(shown.first()));
    // A refused restore must not leave a stage behind, which on a full disk would take up the
    // little room there is.
    QCOMPARE(
        QDir(mountPoint).entryList({QStringLiteral("*.restoring-*")}, QDir::Dirs), QStringList());
}

void TestNestkeepRun::unattendedInProcess_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("withSorvex");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("power");
    // The power column lists the calls in their order: "release" comes before the machine is
    // powered off or suspended.
    QTest::newRow("hybrid powers off") << QStringList {"default", "-force", "-end:hybrid"} << true
                                       << 0 << 1 << "" << QStringList {"release", "poweroff"};
    // A profile that is not found cancels the shutdown that was asked for. In the next row the
    // profile is fine and just the program is missing, and there the shutdown still takes place.
    QTest::newRow("profile not listed: no action")
        << QStringList {"nobody", "-force", "-end:shutdown"} << true << 1 << 0
        << "Profile \"nobody\" not found!" << QStringList();
    QTest::newRow("no main program: message, then shut down")
        << QStringList {"default", "-force", "-end:shutdown"} << false << 1 << 0
        << "\"sorvex\" not found on this system!" << QStringList {"release", "poweroff"};
    QTest::newRow("lockdown locks first, then shuts down") << QStringList {"default", "-force",
        "-end:lockdown"} << true << 0 << 1 << "" << QStringList {"lock", "release", "poweroff"};
    // With no profile named, the client's default one is backed up.
    QTest::newRow("default profile, suspend") << QStringList {"-force", "-suspend:standby"} << true
                                              << 0 << 1 << "" << QStringList {"release", "suspend"};
}

void TestNestkeepRun::unattendedInProcess()
{
    QFETCH(QStringList, args);
    QFETCH(bool, withSorvex);
    QFETCH(QString, message);
    // Both recorders have to exist before the run, so that messages and power calls go to them;
    // the second keeps the machine running the tests from being shut down.
    RecordingMessageService messages;
    RecordingPowerActions power;
    const QByteArray path = qgetenv("PATH");
    // A path of system folders alone hides the fixture's main program. It is put back right after
    // loading, since the search is over by then and later rows need the full path.
    if (!withSorvex)
        qputenv("PATH", "/usr/bin:/bin");
    // The main program is looked for at the start.
    TNestkeepSetup setup;
    LoadNestkeepSetup(
        QStringList {QStringLiteral("-ini:") + m_ini, QStringLiteral("-taskdir:") + m_jobs} + args,
        setup);
    qputenv("PATH", path);
    const qsizetype widgets = QApplication::allWidgets().size();
    QTEST(RunNestkeepUnattended(setup, BoxHooks()), "exitCode");
    QCOMPARE(QApplication::allWidgets().size(), widgets);
    // Each start of the main program leaves one record, so 0 means it was not started.
    QTEST(int(Records().size()), "runs");
    QTEST(power.calls, "power");
    if (message.isEmpty()) {
        QVERIFY(messages.messages.isEmpty());
    } else {
        QCOMPARE(messages.messages.size(), 1);
        // Just the end of the text is compared, which leaves room for whatever the message puts
        // before it.
        QVERIFY2(messages.messages.first().text.endsWith(message),
            qPrintable(messages.messages.first().text));
        // Also in the log the run's results are looked for in, as the job's log would be.
        const QString profile = args.first().startsWith(QLatin1Char('-'))
            ? QStringLiteral("default-release")
            : args.first();
        // The log is named after the profile as the argument gives it: "default" leads to
        // nk-default.log, not to nk-default-release.log.
        const QString log =
            GetLogFolder() + QStringLiteral("nk-") + profile + QStringLiteral(".log");
        QVERIFY2(QString::fromUtf8(ReadFile(log)).contains(QStringLiteral("  *** ") + message),
            qPrintable(log));
        // The folder is shared with other tests, which must not find this message in a log of
        // their own.
        QFile::remove(log);
    }
}

// A folder standing where the record file belongs makes the write fail whatever rights the user
// has, since a folder cannot be opened for writing.
void TestNestkeepRun::recordFileErrorUnattended()
{
    // The record file cannot be written: the backup goes on, and nobody has to close a box.
    QVERIFY(QDir().mkpath(m_dest + QStringLiteral("/bu-profiles.ini")));
    RecordingMessageService messages;
    const QString log = GetLogFolder() + QStringLiteral("nk-default-release.log");
    // A log of an earlier run could already hold the file name looked for below.
    QFile::remove(log);
    QCOMPARE(RunUnattended({QStringLiteral("default-release")}), 0);
    // The backup took place in spite of the error, and the exit code above is still 0.
    QCOMPARE(Records().size(), 1);
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY(messages.messages.first().text.contains(QStringLiteral("bu-profiles.ini")));
    QVERIFY2(QString::fromUtf8(ReadFile(log)).contains(QStringLiteral("bu-profiles.ini")),
        qPrintable(log));
}

void TestNestkeepRun::damagedJobKeptUnattended_data()
{
    // The fixture supplies the rows; each gives in "cut" the damage that WriteDamagedJob applies.
    AddJobDamageRows();
}

// Rebuilt from the settings, the job would lose its mail settings and its password: it is
// kept beside as it was, said, and nothing runs.
void TestNestkeepRun::damagedJobKeptUnattended()
{
    QFETCH(QByteArray, cut);
    const QString job = JobName(QStringLiteral("default-release"));
    const QString copy = job + QStringLiteral(".damaged");
    // A copy from an earlier row would satisfy the checks below even if this run made none.
    QFile::remove(copy);
    // Returns the bytes it left in the job, empty on failure. They are what both files have to
    // hold after the run.
    const QByteArray bytes = WriteDamagedJob(job, cut);
    QVERIFY(!bytes.isEmpty());
    RecordingMessageService messages;
    QCOMPARE(RunUnattended({QStringLiteral("default-release")}), 1);
    QVERIFY(Records().isEmpty());
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY2(messages.messages.first().text.contains(
                 QStringLiteral("The backup task \"%1\" could not be read whole:").arg(job)),
        qPrintable(messages.messages.first().text));
    QVERIFY2(
        messages.messages.first().text.contains(copy), qPrintable(messages.messages.first().text));
    // The job keeps its bytes too: it is copied aside, not moved or written anew.
    QVERIFY(ReadFile(job) == bytes);
    QVERIFY(ReadFile(copy) == bytes);
    struct stat st { };
    QCOMPARE(::stat(QFile::encodeName(copy).constData(), &st), 0);
    // The copy can hold the job's password, so nobody but its owner may read it.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QFile::remove(copy);
    // A damaged job left here would also stop later backups of this profile.
    QFile::remove(job);
}

void TestNestkeepRun::unattendedTakesInstallDefault()
{
    // The client starts the profile its install section names; installs.ini is gone.
    QVERIFY(QFile::remove(m_tb + QStringLiteral("installs.ini")));
    RecordingMessageService messages;
    // No profile is named, so the choice falls to the client's own files.
    QCOMPARE(RunUnattended({}), 0);
    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 1);
    // The source folder in the record shows which profile was chosen; the count alone would be
    // right for another one as well.
    QCOMPARE(recordedSection(records.first(), QStringLiteral("Dir000"))
                 .value(QStringLiteral("Source"))
                 .toString(),
        m_profile0);
}

void TestNestkeepRun::unattendedRefusedProfile()
{
    // The profile is added to the usual ones, with a relative path that climbs out of the client's
    // folder.
    QVERIFY(WriteFile(m_tb + QStringLiteral("profiles.ini"),
        QByteArray(ProfilesIni) + "\n[Profile2]\nName=evil\nIsRelative=1\nPath=../../../etc\n"));
    RecordingMessageService messages;
    // The refusal comes before the main program is started, so there is no record.
    QCOMPARE(RunUnattended({QStringLiteral("evil")}), 1);
    QVERIFY(Records().isEmpty());
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY2(messages.messages.first().text.contains(QStringLiteral("Profile \"evil\" refused: ")),
        qPrintable(messages.messages.first().text));
    // The message has to quote the path as profiles.ini gives it, so that the user can find the
    // entry.
    QVERIFY(messages.messages.first().text.contains(QStringLiteral("../../../etc")));
}

SORVANE_TEST_MAIN(TestNestkeepRun)
#include "tst_NestkeepRun.moc"
