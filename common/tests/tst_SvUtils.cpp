#include "common/BuConsts.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/LangUtils.h"
#include "common/NumberUtils.h"
#include "common/PlaceHolders.h"
#include "common/SvUtils.h"
#include "common/WinUtils.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "tests/support/FakeTool.h"
#include "tests/support/FakeVolumes.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/TestEnv.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QProcess>
#include <QPushButton>
#include <QToolTip>

// Takes the URLs that QDesktopServices would hand to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // In the order of the calls, so a test can check both what was opened and how often.
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls this by the name given to setUrlHandler, so it must stay a slot that
    // takes a single QUrl. A renamed slot would still compile and then receive nothing.
    void open(const QUrl& Url) { urls << Url; }
};

// init() covers the disk and the current user's registry but not the global variables or the
// machine-wide registry. A test that changes those has to reset them itself, or the following
// tests inherit its values.
class TestSvUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void showHints_data();
    void showHints();
    void readSettingsFolder_data();
    void readSettingsFolder();
    void getUserFolders();
    void initSettingsFolder_data();
    void initSettingsFolder();
    void defaultFolderNotCreatable();
    void migration_data();
    void migration();
    void findMainProgram_data();
    void findMainProgram();
    void getLogFolder_data();
    void getLogFolder();
    void getTaskLogName_data();
    void getTaskLogName();
    void optionWithValue_data();
    void optionWithValue();
    void taskResultText_data();
    void taskResultText();
    void checkVolumePath_data();
    void checkVolumePath();
    void makeVolumePath_data();
    void makeVolumePath();
    void driveDirName_data();
    void driveDirName();
    void drivePrefixText();
    void ordinalText_data();
    void ordinalText();
    void compareDateTimeText_data();
    void compareDateTimeText();
    void titlesAndHelp();
    void helpSections_data();
    void helpSections();
    void helpSectionsAreInTheManual();
    void passwordKeyMode_data();
    void passwordKeyMode();
    void settingByteSize();
    void userDataFolders();
};

namespace {

// One key serves both hives: the current user's holds IniPath for the settings folder, and the
// machine's holds Program, the path of the main program.
const QString SuiteKey = QStringLiteral("Software\\Sorvane6");
// A marker of its own is needed because the empty string is a case too: a value that is present
// but empty.
const QString Missing = QStringLiteral("<missing>");

// Read from the environment on each call, so it follows a change of XDG_CONFIG_HOME and should not
// be used while a test has redirected that variable.
QString appData()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME");
}

QString scratch()
{
    return sorvane::test::testRoots().root() + QStringLiteral("/scratch");
}

// For the missing value the whole folder of the current user's hive goes, not just IniPath. A
// failing QVERIFY in this helper marks the test as failed but returns from the helper alone, so
// the caller still runs on.
void setIniPath(const QString& value)
{
    if (value == Missing) {
        QDir(platform::registryFolder(platform::RegistryHive::CurrentUser)).removeRecursively();
        return;
    }
    QVERIFY(platform::writeRegistryString(
        platform::RegistryHive::CurrentUser, SuiteKey, QStringLiteral("IniPath"), value));
}

// Creates the parent folders first, so callers can name any path below the scratch folder. An
// invalid time, the default, leaves the file with the time of writing.
void writeFile(const QString& path, const QByteArray& content, const QDateTime& time = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    // The bytes must reach the file before its time is set; writing them out on closing would
    // replace the chosen time with the current one.
    file.flush();
    if (time.isValid())
        QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// Gives a marker for a file that cannot be opened, so a missing file and an empty one compare as
// different.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

// Qt Test calls this before each test slot and before each row of its data, so a row cannot see
// files or an IniPath left by another. The folders are removed and then made again, which leaves
// them present but empty.
void TestSvUtils::init()
{
    QDir(scratch()).removeRecursively();
    QDir(appData()).removeRecursively();
    QDir().mkpath(scratch());
    QDir().mkpath(appData());
    setIniPath(Missing);
}

void TestSvUtils::readSettingsFolder_data()
{
    QTest::addColumn<QString>("iniPath");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no value") << Missing << "Sorvex6/";
    // An empty value counts as no value, and the caller's default comes back.
    QTest::newRow("empty value") << ""
                                 << "Sorvex6/";
    QTest::newRow("absolute value") << "/srv/settings/"
                                    << "/srv/settings/";
    // The value is handed back untouched: it is neither placed below the application data nor
    // given a closing slash. InitSettingsFolder does both, as its own rows show.
    QTest::newRow("relative value as stored") << "Suite/Set"
                                              << "Suite/Set";
}

void TestSvUtils::readSettingsFolder()
{
    QFETCH(QString, iniPath);
    QFETCH(QString, expected);
    setIniPath(iniPath);
    QCOMPARE(ReadSettingsFolder(QStringLiteral("Sorvex6/")), expected);
}

void TestSvUtils::getUserFolders()
{
    // The preset text proves that the function overwrites its argument instead of adding to it or
    // leaving it alone.
    QString settingsDefault = QStringLiteral("x"), documents, programFiles;
    GetUserFolders(settingsDefault, documents, programFiles);
    QCOMPARE(settingsDefault, appData() + "/Sorvex6/");
    // init() has just emptied the application data, so a folder found here could only come from
    // the call. Asking for the path must stay free of side effects; InitSettingsFolder is what
    // creates it.
    QVERIFY2(!QFileInfo::exists(settingsDefault), "the default folder is not created here");
    // The system may know no such folder, and then the text is empty. Otherwise the closing slash
    // is part of the contract, because callers append file names directly.
    QVERIFY(documents.isEmpty() || documents.endsWith('/'));
    QVERIFY(programFiles.isEmpty() || programFiles.endsWith('/'));
}

void TestSvUtils::initSettingsFolder_data()
{
    // The paths hold markers because they depend on the test's own root; the slot fills them in
    // before the call.
    QTest::addColumn<QString>("iniPath");  // %1: the scratch folder
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("expected");  // %1: the scratch folder, %2: application data

    const int registered = int(TSettingsRule::Registered);
    const int portable = int(TSettingsRule::Portable);
    QTest::newRow("no value: default") << Missing << registered << "%2/Sorvex6/";
    QTest::newRow("absolute") << "%1/abs/set" << registered << "%1/abs/set/";
    QTest::newRow("absolute with slash") << "%1/abs/" << registered << "%1/abs/";
    // A relative value is resolved below the application data and not against the current folder,
    // which depends on how the program was started.
    QTest::newRow("relative below application data")
        << "Suite/Set" << registered << "%2/Suite/Set/";
    // Below a regular file no folder can be made, so the stored value is given up and the default
    // folder is used, still with success as the result.
    QTest::newRow("not creatable: default") << "%1/file/sub" << registered << "%2/Sorvex6/";
    // The test program does not run from a USB drive.
    QTest::newRow("portable rule off USB") << "%1/abs" << portable << "%1/abs/";
    QTest::newRow("portable rule, no value") << Missing << portable << "%2/Sorvex6/";
}

void TestSvUtils::initSettingsFolder()
{
    QFETCH(QString, iniPath);
    QFETCH(int, rule);
    QFETCH(QString, expected);
    // Written for all rows though only the one that cannot be created needs it; init() removes it
    // again with the scratch folder.
    writeFile(scratch() + "/file", "a regular file, so no folder can be made below it");
    setIniPath(iniPath.contains("%1") ? iniPath.arg(scratch()) : iniPath);
    // arg() replaces the lowest-numbered marker left in the text, so a text that holds %2 alone
    // takes the application data from a single call.
    expected = expected.contains("%1") ? expected.arg(scratch()) : expected.arg(appData());

    // Cleared first, so that the value compared below can only have been set by this call.
    SettingsFolder.clear();
    QVERIFY(InitSettingsFolder(TSettingsRule(rule)));
    QCOMPARE(SettingsFolder, expected);
    const QFileInfo folder(expected);
    QVERIFY(folder.isDir());
    // The settings folder must be closed to strangers: with mode 0700 the masked bits are all
    // zero, while 0750 would leave ReadGroup set and fail.
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
        QFile::Permissions());
    QCOMPARE(DefaultProgramIniFile(), expected + ProgramName + ".ini");
}

// Blocks both ways out at once: the stored folder and the default one both lie below a regular
// file. With nowhere left to go, InitSettingsFolder has to report failure, in contrast to the row
// that falls back to the default.
void TestSvUtils::defaultFolderNotCreatable()
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    writeFile(scratch() + "/file", "x");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch() + "/file/config"));
    setIniPath(scratch() + "/file/set");
    const bool created = InitSettingsFolder(TSettingsRule::Registered);
    // Put back before the check, because a failing QVERIFY returns at once and would leave the
    // later tests with the unusable folder.
    qputenv("XDG_CONFIG_HOME", saved);
    QVERIFY(!created);
}

void TestSvUtils::migration_data()
{
    // The program INI file: in the default folder ("default"), elsewhere ("other"), or in
    // the default folder under another spelling ("default, other spelling").
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("inDefault");  // Prog.ini below Sorvex6/ of app data
    QTest::addColumn<QByteArray>("inV5");  // Prog.ini below Sorvex5/ of app data
    QTest::addColumn<QByteArray>("existing");  // the target before
    // True means that the matter is settled and V5 must not be tried, not that something was
    // copied: several rows expect true and still have no file afterwards.
    QTest::addColumn<bool>("fromSettings");  // result of MigrateFromSettingsFolder
    QTest::addColumn<QByteArray>("after");  // the target after

    const QByteArray none = "<missing>";
    // When the program's file is the default file itself, there is nothing to copy from, and the
    // V5 file is deliberately left out. The next two rows reach the same file by a detour and must
    // be recognised as the same.
    QTest::newRow("default file never from V5")
        << "default" << none << QByteArray("v5") << none << true << none;
    QTest::newRow("default file under another spelling")
        << "default, other spelling" << none << QByteArray("v5") << none << true << none;
    QTest::newRow("default folder through a link")
        << "default, linked folder" << none << QByteArray("v5") << none << true << none;
    QTest::newRow("default file kept")
        << "default" << QByteArray("own") << QByteArray("v5") << none << true << QByteArray("own");
    // Both sources exist here, and the newer default folder goes before V5.
    QTest::newRow("other: from default folder")
        << "other" << QByteArray("default") << QByteArray("v5") << none << true
        << QByteArray("default");
    QTest::newRow("other: else from V5")
        << "other" << none << QByteArray("v5") << none << false << QByteArray("v5");
    // An existing target stops both steps: the first returns false, so MigrateFromV5 runs as well,
    // and it too must leave the file alone.
    QTest::newRow("other: existing kept") << "other" << QByteArray("default") << QByteArray("v5")
                                          << QByteArray("own") << false << QByteArray("own");
    QTest::newRow("other: nothing to take over")
        << "other" << none << none << none << false << none;
    // The target's folder does not exist, so the copy fails. The result is still true: a failed
    // copy from the default folder must neither raise an error nor let the V5 file step in.
    QTest::newRow("copy error swallowed") << "other, missing folder" << QByteArray("default")
                                          << QByteArray("v5") << none << true << none;
}

void TestSvUtils::migration()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, inDefault);
    QFETCH(QByteArray, inV5);
    QFETCH(QByteArray, existing);
    QFETCH(bool, fromSettings);
    QFETCH(QByteArray, after);

    const QByteArray none = "<missing>";
    // A fixed time in the past, so that a copy which keeps the source's time can be told from one
    // stamped with the current time.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC);
    const QString defaultFile = appData() + "/Sorvex6/Prog.ini";
    // Made for all rows, because the row with the linked folder needs a real folder to point at
    // even though no file lies in it.
    QDir().mkpath(appData() + "/Sorvex6");
    if (inDefault != none)
        writeFile(defaultFile, inDefault, time);
    if (inV5 != none)
        writeFile(appData() + "/Sorvex5/Prog.ini", inV5, time);

    QString file;
    if (target == "default")
        file = defaultFile;
    else if (target == "default, other spelling")
        file = appData() + "/Sorvex5/../Sorvex6/./Prog.ini";
    else if (target == "default, linked folder") {
        // The link gives the default folder a second path that differs in its text, so comparing
        // path strings would not recognise it.
        QVERIFY(QFile::link(appData() + "/Sorvex6", scratch() + "/linked"));
        file = scratch() + "/linked/Prog.ini";
    } else if (target == "other")
        file = scratch() + "/set/Prog.ini";
    else
        file = scratch() + "/gone/Prog.ini";
    // The folder for "other" is made here, while "gone" is left out on purpose so that copying
    // into it fails.
    QDir().mkpath(scratch() + "/set");
    if (existing != none)
        writeFile(file, existing);

    // The two functions form a chain whose order matters: V5 is asked only after the settings
    // folder has answered false.
    const bool result = MigrateFromSettingsFolder(file);
    QCOMPARE(result, fromSettings);
    if (!result)
        MigrateFromV5(appData(), file);

    QCOMPARE(readFile(file), after);
    // Checked where the row ends with a file that was not there as the target before: a file taken
    // over must carry the source's time along with its content.
    if (after != none && after != existing)
        QCOMPARE(QFileInfo(file).lastModified().toUTC(), time);
    // The sources are never touched.
    if (inDefault != none)
        QCOMPARE(readFile(defaultFile), inDefault);
    // Counts hidden files too, so a temporary or half-written file left beside the target would
    // show. One file is expected if the target lies here and exists, otherwise none.
    QCOMPARE(QDir(scratch() + "/set").entryList(QDir::Files | QDir::Hidden).size(),
        target == "other" && after != none ? 1 : 0);
}

// ---- The main program and its files ----

namespace {

const QString Sorvex = QStringLiteral("sorvex");

// Writes a job file in the main program's UTF-16 (little- or big-endian) encoding.
void writeJob(const QString& file, const QStringList& lines, TIniEncoding encoding)
{
    // The lines pass through the INI class and its encoder, so the job has the same form on disk
    // as one saved by the programs.
    TMemIniFile ini;
    ini.SetText(lines.join(QStringLiteral("\r\n")));
    writeFile(file, EncodeIniText(ini.Text(), encoding));
}

void copyExecutable(const QString& source, const QString& target)
{
    QDir().mkpath(QFileInfo(target).path());
    // QFile::copy refuses to overwrite, so an older target has to go first.
    QFile::remove(target);
    QVERIFY(QFile::copy(source, target));
    // Sets the owner's execute bit in any case, because the search for the main program has to
    // tell executable files from plain ones.
    QVERIFY(QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner));
}

// Answers Retry once and lets the missing volume appear meanwhile, then as the recorder does.
class InsertMediumService : public sorvane::test::RecordingMessageService {
public:
    // Keeps a reference, so the volumes must be created before this service and outlive it.
    explicit InsertMediumService(sorvane::test::FakeVolumes& volumes) : m_volumes(volumes) { }
    TModalResult ShowMessage(TMsgDlgType DlgType, const QString& Caption, const QString& Text,
        TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton) override
    {
        // The base class records the question; its answer is dropped, since this class decides for
        // itself.
        RecordingMessageService::ShowMessage(DlgType, Caption, Text, Buttons, DefaultButton);
        // The count already includes the current question. The first one gets Retry after LATE has
        // been mounted, and a second one gets Cancel. So :LATE: is found after one question, while
        // :GONE: is still absent after Retry and ends after two.
        if (messages.size() > 1)
            return mrCancel;
        m_volumes.addMount(
            QStringLiteral("/dev/sdz1"), QStringLiteral("/media/u/LATE"), QStringLiteral("vfat"));
        m_volumes.setLabel(QStringLiteral("/dev/sdz1"), QStringLiteral("LATE"));
        return mrRetry;
    }

private:
    sorvane::test::FakeVolumes& m_volumes;
};

void addStandardVolumes(sorvane::test::FakeVolumes& volumes)
{
    // The root file system has no label, which is the case where no volume path can be made.
    volumes.addMount("/dev/sda1", "/", "ext4");
    volumes.addMount("/dev/sdb1", "/media/u/STICK", "vfat");
    volumes.setRemovable("/dev/sdb1");
    volumes.setLabel("/dev/sdb1", "BACKUP-01");
    // One label on two volumes: the first mount point in sorted order counts.
    volumes.addMount("/dev/sdc1", "/media/z", "ext4");
    volumes.setLabel("/dev/sdc1", "TWIN");
    volumes.addMount("/dev/sdd1", "/media/a", "ext4");
    // Written in small letters, unlike its twin, so a search for TWIN finds both only if case is
    // ignored. /media/a sorts before /media/z and wins although it was added later.
    volumes.setLabel("/dev/sdd1", "twin");
    volumes.addMount("/dev/sde1", "/media/colon", "ext4");
    // A colon within a label has to be doubled in a path, because single colons mark the label's
    // beginning and end: A:B is written :A::B:.
    volumes.setLabel("/dev/sde1", "A:B");
    // A bind mount of a subfolder shows no whole volume.
    volumes.addMount("/dev/sdf1", "/srv/part", "ext4", "/sub");
    volumes.setLabel("/dev/sdf1", "PARTIAL");
    // A network share has no label either, and no local device to ask for one.
    volumes.addMount("server:/export", "/net/share", "nfs4");
    volumes.addMount("/dev/sdg1", "/media/blank space", "vfat");
    volumes.setLabel("/dev/sdg1", "My Disk");
}

}  // namespace

void TestSvUtils::findMainProgram_data()
{
    QTest::addColumn<bool>("besideProgram");
    QTest::addColumn<QString>("registry");  // <standin>, <none> or a value
    QTest::addColumn<QString>("path");  // <standin> stands for the stand-in's folder
    QTest::addColumn<QString>("expected");  // <standin>, <beside> or ""

    // Everything here but the last entry leads to the current folder or below it: an empty entry
    // and a single dot both mean the current folder in PATH. The slot plants a program there, so
    // finding it would be an error.
    const QString currentOnly = QStringLiteral(":.:relative/bin::/nonexistent");
    QTest::newRow("nowhere; never the current folder") << false << "<none>" << currentOnly << "";
    QTest::newRow("machine store") << false << "<standin>" << currentOnly << "<standin>";
    QTest::newRow("PATH") << false << "<none>"
                          << "/nonexistent:<standin>:/usr/bin"
                          << "<standin>";
    // A stale entry in the store is not the end of the search; PATH comes next.
    QTest::newRow("store names a missing file") << false << "/nonexistent/sorvex"
                                                << "<standin>"
                                                << "<standin>";
    // The planted program in the current folder would match this relative name, so the expected
    // empty result shows that the store's value must be absolute.
    QTest::newRow("store names a relative file") << false << "sorvex" << currentOnly << "";
    // Folders usually carry the execute bit as well, so testing for that bit alone would accept
    // this one.
    QTest::newRow("store names a folder") << false << "<cwd>" << currentOnly << "";
    // All three places offer a program here, and the one beside the running program wins over the
    // store and PATH.
    QTest::newRow("program folder first") << true << "<standin>"
                                          << "<standin>"
                                          << "<beside>";
}

void TestSvUtils::findMainProgram()
{
    QFETCH(bool, besideProgram);
    QFETCH(QString, registry);
    QFETCH(QString, path);
    QFETCH(QString, expected);

    const QString standIn = sorvane::test::standInProgram();
    QVERIFY(QFileInfo(standIn).isExecutable());
    // A planted program in the current folder and a non-executable one in a PATH folder.
    const QString cwd = scratch() + QStringLiteral("/cwd");
    copyExecutable(standIn, cwd + QStringLiteral("/sorvex"));
    writeFile(scratch() + QStringLiteral("/plain/sorvex"), "#!/bin/sh\n");
    const QString savedProgramDir = ProgramDir;
    const QString beside = scratch() + QStringLiteral("/programdir/");
    if (besideProgram) {
        copyExecutable(standIn, beside + Sorvex);
        ProgramDir = beside;
    } else {
        // A main program beside the test binary itself would be found first and spoil the rows
        // that expect another place or none.
        QVERIFY(!QFileInfo::exists(ProgramDir + Sorvex));
    }
    // init() clears only the current user's hive, so the machine's hive is emptied here and once
    // more after the call.
    QDir(platform::registryFolder(platform::RegistryHive::LocalMachine)).removeRecursively();
    if (registry != QLatin1String("<none>")) {
        registry.replace(QStringLiteral("<standin>"), standIn);
        registry.replace(QStringLiteral("<cwd>"), cwd);
        QVERIFY(platform::writeRegistryString(
            platform::RegistryHive::LocalMachine, SuiteKey, QStringLiteral("Program"), registry));
    }
    path.replace(QStringLiteral("<standin>"), sorvane::test::standInFolder());
    // The folder with the file that is not executable goes first in all rows, so the search has to
    // step over it before it reaches a usable program.
    path = scratch() + QStringLiteral("/plain:") + path;
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", path.toLocal8Bit());
    const QString savedCwd = QDir::currentPath();
    // The current folder holds the planted program during the call, which gives the rows on
    // relative entries their meaning.
    QVERIFY(QDir::setCurrent(cwd));

    const QString found = FindMainProgram();

    // The current folder, PATH and ProgramDir belong to the whole process. They are put back
    // before the comparison, because a failing QCOMPARE leaves the slot at once.
    QDir::setCurrent(savedCwd);
    qputenv("PATH", savedPath);
    ProgramDir = savedProgramDir;
    QDir(platform::registryFolder(platform::RegistryHive::LocalMachine)).removeRecursively();
    expected.replace(QStringLiteral("<standin>"), standIn);
    expected.replace(QStringLiteral("<beside>"), beside + Sorvex);
    QCOMPARE(found, expected);

    if (!found.isEmpty()) {
        // What was found is the stand-in: it records the call.
        const QString record = scratch() + QStringLiteral("/record.jsonl");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(sorvane::test::StandInRecordVar, record);
        env.insert(sorvane::test::StandInExitVar, QStringLiteral("0"));
        process.setProcessEnvironment(env);
        // OptionSwitch returns text for a command line, so it is split into arguments first; the
        // record must then hold exactly one, "-force".
        process.start(found, platform::splitCommandLine(OptionSwitch(QStringLiteral("force"))));
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        const QList<QJsonObject> records = sorvane::test::readStandInRecords(record);
        QCOMPARE(records.size(), 1);
        QCOMPARE(sorvane::test::recordedArguments(records.first()), QStringList {"-force"});
    }
}

void TestSvUtils::getLogFolder_data()
{
    QTest::addColumn<QString>("logSetting");
    QTest::addColumn<QString>("settingsFolder");
    QTest::addColumn<QString>("expected");  // <appdata> stands for $XDG_CONFIG_HOME

    // The rows go up in precedence: application data, then the settings folder, then the log
    // setting. The result ends with a slash even when its source does not.
    QTest::newRow("neither") << ""
                             << ""
                             << "<appdata>/";
    QTest::newRow("settings folder") << ""
                                     << "/s/set/"
                                     << "/s/set/";
    QTest::newRow("settings folder without slash") << ""
                                                   << "/s/set"
                                                   << "/s/set/";
    QTest::newRow("log setting wins") << "/var/log/sv"
                                      << "/s/set/"
                                      << "/var/log/sv/";
}

void TestSvUtils::getLogFolder()
{
    QFETCH(QString, logSetting);
    QFETCH(QString, settingsFolder);
    QFETCH(QString, expected);
    // GetLogFolder takes no arguments and reads these two globals, so they are set before the call
    // and cleared after it.
    LogFolderSetting = logSetting;
    SettingsFolder = settingsFolder;
    expected.replace(QStringLiteral("<appdata>"), appData());
    QCOMPARE(GetLogFolder(), expected);
    LogFolderSetting.clear();
    SettingsFolder.clear();
}

void TestSvUtils::getTaskLogName_data()
{
    QTest::addColumn<QString>("jobName");  // empty: no job file
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("logSetting");
    QTest::addColumn<QString>("expected");  // <settings>, <logs>, <date>, <yaw>

    const QDate today = QDate::currentDate();
    Q_UNUSED(today);
    QTest::newRow("task name in the settings folder")
        << "Mail.buj" << QStringList {"[Global]", "LogName=%taskname%.log", "Destination=/bak"}
        << ""
        << "<settings>Mail.log";
    QTest::newRow("task name in the log folder")
        << "Mail.buj" << QStringList {"[Global]", "LogName=%TaskName%.log"} << "/logs"
        << "/logs/Mail.log";
    // Only the last extension is cut off: "My Job.v2.buj" gives the task name "My Job.v2", with
    // its blank and inner dot.
    QTest::newRow("task name with blanks and dots")
        << "My Job.v2.buj" << QStringList {"[Global]", "LogName=%taskname%-%yaw%.log"} << ""
        << "<settings>My Job.v2-<yaw>.log";
    // A name that becomes absolute through %dest% is used as it stands and is not placed below the
    // settings or log folder.
    QTest::newRow("in the destination")
        << "Mail.buj" << QStringList {"[Global]", "LogName=%dest%/log.txt", "Destination=/bak"}
        << ""
        << "/bak/log.txt";
    QTest::newRow("absolute name")
        << "Mail.buj" << QStringList {"[Global]", "LogName=/var/logs/x.log"} << ""
        << "/var/logs/x.log";
    // A job without LogName and a call without a job both end at DefaultLogName.
    QTest::newRow("no log name") << "Mail.buj" << QStringList {"[Global]", "Destination=/bak"} << ""
                                 << "<default>";
    QTest::newRow("no job file") << "" << QStringList {} << ""
                                 << "<default>";
    QTest::newRow("present volume")
        << "Mail.buj"
        << QStringList {"[Global]", "LogName=%dest%/%taskname%.log", "Destination=:BACKUP-01:/Bak"}
        << ""
        << "/media/u/STICK/Bak/Mail.log";
    // If the destination cannot be resolved, the placeholder stays in the result. The name is then
    // recognisably unusable instead of pointing to some wrong folder.
    QTest::newRow("absent volume stays not available")
        << "Mail.buj"
        << QStringList {"[Global]", "LogName=%dest%/log.txt", "Destination=:GONE:/Bak"} << ""
        << "%dest%/log.txt";
    QTest::newRow("empty destination stays not available")
        << "Mail.buj" << QStringList {"[Global]", "LogName=%dest%/log.txt"} << ""
        << "%dest%/log.txt";
    // The destination has placeholders of its own, which are filled in first. %volume% becomes the
    // source label SRC, and %v#3% with a count of 5 gives 2, the remainder of 5 divided by 3, so
    // %DEST% stands for /bak/SRC/2.
    QTest::newRow("destination placeholders, count and source label")
        << "Mail.buj"
        << QStringList {"[Global]", "LogName=%DEST%/%date%.log", "Destination=/bak/%volume%/%v#3%",
               "BackupCount=5", "[Dir000]", "Volume=SRC"}
        << ""
        << "/bak/SRC/2/<date>.log";
    // In the log name %volume% stands for the destination's label, not the source's as within
    // Destination. The dot-dot stays in the result, which is not normalised.
    QTest::newRow("drive and volume of the destination")
        << "Mail.buj"
        << QStringList {"[Global]", "LogName=%dest%/../%volume%.log", "Destination=:BACKUP-01:/Bak"}
        << ""
        << "/media/u/STICK/Bak/../BACKUP-01.log";
    QTest::newRow("non-ASCII") << "Größe.buj"
                               << QStringList {"[Global]", "LogName=Łódź-%taskname%.log"} << ""
                               << "<settings>Łódź-Größe.log";
}

void TestSvUtils::getTaskLogName()
{
    QFETCH(QString, jobName);
    QFETCH(QStringList, lines);
    QFETCH(QString, logSetting);
    QFETCH(QString, expected);

    // Must exist before the first call and last until the second, because %dest% is resolved
    // against the mounted volumes.
    sorvane::test::FakeVolumes volumes;
    addStandardVolumes(volumes);
    SettingsFolder = scratch() + QStringLiteral("/settings/");
    LogFolderSetting = logSetting;
    DefaultLogName = QStringLiteral("/default/sorvex.log");
    const QString job =
        jobName.isEmpty() ? QString() : scratch() + QStringLiteral("/jobs/") + jobName;
    if (!job.isEmpty()) {
        writeJob(job, lines, TIniEncoding::Utf16LE);
        // Makes sure that the file really begins with the little-endian byte order mark; otherwise
        // the two passes might test the same encoding.
        QVERIFY(readFile(job).startsWith("\xFF\xFE"));
    }
    const QDateTime now = QDateTime::currentDateTime();
    // These markers depend on values known only at run time, so they are filled in here and not in
    // the data slot.
    expected.replace(QStringLiteral("<settings>"), SettingsFolder);
    expected.replace(QStringLiteral("<default>"), DefaultLogName);
    expected.replace(QStringLiteral("<date>"), now.date().toString(Qt::ISODate));
    expected.replace(QStringLiteral("<yaw>"), YearAndWeekText(now.date()));
    QCOMPARE(GetTaskLogName(job), expected);
    if (!job.isEmpty()) {
        // The same job written big-endian reads alike.
        writeJob(job, lines, TIniEncoding::Utf16BE);
        QVERIFY(readFile(job).startsWith("\xFE\xFF"));
        QCOMPARE(GetTaskLogName(job), expected);
    }
    SettingsFolder.clear();
    LogFolderSetting.clear();
    DefaultLogName.clear();
}

void TestSvUtils::optionWithValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");  // empty: only the round trip is checked

    // The quotes enclose the whole switch and not just its value, and the leading blank lets
    // callers append options one after another.
    QTest::newRow("blank quoted") << "/My Files/a.ini"
                                  << " \"-ini:/My Files/a.ini\"";
    QTest::newRow("plain unquoted") << "/x.ini"
                                    << " -ini:/x.ini";
    QTest::newRow("empty value") << ""
                                 << " -ini:";
    // A quote within the value is written twice, which the splitter reads back as one. The next
    // row shows that a quote calls for quoting even without a blank.
    QTest::newRow("inner quotes doubled") << "a \"b\" c"
                                          << " \"-ini:a \"\"b\"\" c\"";
    QTest::newRow("quote without blank") << "say\"hi"
                                         << " \"-ini:say\"\"hi\"";
    QTest::newRow("tab") << "a\tb"
                         << " \"-ini:a\tb\"";
    QTest::newRow("trailing backslash") << "C:\\Backup\\"
                                        << " -ini:C:\\Backup\\";
    // The backslash before the closing quote is not doubled, so the splitter must take it as an
    // ordinary character. A reader that treats backslash and quote as an escaped quote would run
    // on into the next option.
    QTest::newRow("trailing backslash with blank") << "C:\\My Backup\\"
                                                   << " \"-ini:C:\\My Backup\\\"";
    QTest::newRow("colons") << "a:b::c"
                            << " -ini:a:b::c";
    QTest::newRow("percent") << "50%-%date%"
                             << " -ini:50%-%date%";
    // For this and the following rows the written form is left open; what counts is that the value
    // comes back unchanged.
    QTest::newRow("line break") << "a\nb"
                                << "";
    QTest::newRow("only quotes") << "\"\""
                                 << "";
    QTest::newRow("backslash before quote") << "x\\\" y"
                                            << "";
    QTest::newRow("non-ASCII blank") << "Größe Ω"
                                     << "";
}

void TestSvUtils::optionWithValue()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    const QString option = OptionWithValue(QStringLiteral("ini"), value);
    if (!expected.isEmpty())
        QCOMPARE(option, expected);
    QVERIFY(option.startsWith(QLatin1Char(' ')));
    // The value is used twice with a number between, so a quote that is closed too late would
    // swallow the following options and change the number of arguments.
    const QString line = QStringLiteral("sorvex job.buj") + OptionSwitch(QStringLiteral("force"))
        + option + OptionWithNumber(QStringLiteral("count"), -12)
        + OptionWithValue(QStringLiteral("mode"), value);
    QCOMPARE(platform::splitCommandLine(line),
        (QStringList {
            "sorvex", "job.buj", "-force", "-ini:" + value, "-count:-12", "-mode:" + value}));
}

void TestSvUtils::taskResultText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");
    // Only 1 to 6 have a text of their own; 0, 7 and negative codes share the one for unexpected
    // errors.
    QTest::newRow("0") << 0 << "Unexpected error!";
    QTest::newRow("1") << 1 << "Task not found!";
    QTest::newRow("2") << 2 << "Destination path not found!";
    QTest::newRow("3") << 3 << "Source directory not found!";
    QTest::newRow("4") << 4 << "Errors during backup!";
    QTest::newRow("5") << 5 << "The backup was aborted by the user or due to an error!";
    QTest::newRow("6") << 6 << "Invalid task configuration!";
    QTest::newRow("7") << 7 << "Unexpected error!";
    QTest::newRow("-1") << -1 << "Unexpected error!";
    // The flag is not masked out: although the low bits are 2, the text is not that of code 2. A
    // caller with a flagged code has to remove the flag first.
    QTest::newRow("flagged 2") << (0x20000000 | 2) << "Unexpected error!";
}

void TestSvUtils::taskResultText()
{
    QFETCH(int, code);
    QFETCH(QString, expected);
    QCOMPARE(TaskResultText(code), expected);
}

void TestSvUtils::checkVolumePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("prompt");
    // 0 is a path without a label, 1 a label that was resolved, and 2 a path that is not
    // available.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("resolved");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("questions");

    QTest::newRow("present") << ":BACKUP-01:/Data/Mail" << false << 1 << "/media/u/STICK/Data/Mail"
                             << "BACKUP-01" << 0;
    // The label is matched without regard to case, but it comes back as spelled in the path, here
    // in small letters. Backslashes turn into slashes.
    QTest::newRow("case and backslash")
        << ":backup-01:\\Data" << false << 1 << "/media/u/STICK/Data"
        << "backup-01" << 0;
    QTest::newRow("volume root") << ":BACKUP-01:" << false << 1 << "/media/u/STICK/"
                                 << "BACKUP-01" << 0;
    QTest::newRow("first of two in sorted order") << ":TWIN:/x" << false << 1 << "/media/a/x"
                                                  << "TWIN" << 0;
    QTest::newRow("doubled colon") << ":A::B:/x" << false << 1 << "/media/colon/x"
                                   << "A:B" << 0;
    QTest::newRow("blank in mount point") << ":my disk:/x" << false << 1 << "/media/blank space/x"
                                          << "my disk" << 0;
    QTest::newRow("absent without prompt") << ":GONE:/x" << false << 2 << ":GONE:/x"
                                           << "" << 0;
    // Two questions: the first is answered with Retry, which mounts LATE and not GONE, and the
    // second with Cancel. The path then comes back unchanged.
    QTest::newRow("absent, retried, cancelled") << ":GONE:/x" << true << 2 << ":GONE:/x"
                                                << "" << 2;
    QTest::newRow("inserted after retry") << ":LATE:/x" << true << 1 << "/media/u/LATE/x"
                                          << "LATE" << 1;
    // Several volumes have no label. An empty one must not match them, or the path would land on
    // an arbitrary volume.
    QTest::newRow("empty label matches nothing") << "::/x" << false << 2 << "::/x"
                                                 << "" << 0;
    QTest::newRow("bind mount of a subfolder") << ":PARTIAL:/x" << false << 2 << ":PARTIAL:/x"
                                               << "" << 0;
    QTest::newRow("plain path") << "/data" << true << 0 << "/data"
                                << "" << 0;
    QTest::newRow("relative path") << "data" << true << 0 << "data"
                                   << "" << 0;
    // An empty path counts as not available, but with no label to ask for, it raises no question
    // even when prompting is allowed.
    QTest::newRow("empty") << "" << true << 2 << ""
                           << "" << 0;
}

void TestSvUtils::checkVolumePath()
{
    QFETCH(QString, path);
    QFETCH(bool, prompt);
    QFETCH(int, code);
    QFETCH(QString, resolved);
    QFETCH(QString, label);
    QFETCH(int, questions);

    sorvane::test::FakeVolumes volumes;
    addStandardVolumes(volumes);
    InsertMediumService messages(volumes);
    // CheckVolumePath rewrites its argument, so it works on a copy and the original stays usable
    // for the calls at the end.
    QString checked = path;
    // Preset, so that rows without a volume show that the label is cleared and not merely left
    // alone.
    QString found = QStringLiteral("stale");
    QCOMPARE(CheckVolumePath(checked, found, prompt), code);
    QCOMPARE(checked, resolved);
    QCOMPARE(found, label);
    QCOMPARE(int(messages.messages.size()), questions);
    if (questions > 0) {
        const auto& question = messages.messages.first();
        QVERIFY(question.text.startsWith(QStringLiteral("Volume \"")));
        QVERIFY(question.text.endsWith(QStringLiteral("\" not found!\r\nPlease insert medium!")));
        QCOMPARE(question.buttons, (TMsgDlgButtons {mbRetry, mbCancel}));
        // Cancel by default: an unattended run answers at once and must not loop.
        QCOMPARE(question.defaultButton, mbCancel);
    }
    // The two shorter functions must agree with CheckVolumePath: the same path comes back, and a
    // path counts as available unless the code is 2. They are compared only where no question is
    // expected, so the recorder's count is not disturbed.
    if (!prompt) {
        QCOMPARE(ResolveVolumePath(path, false), resolved);
        QCOMPARE(IsVolumePathAvailable(path), code != 2);
    }
}

void TestSvUtils::makeVolumePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("error");  // the error box's text, empty when none

    QTest::newRow("path on a labelled stick") << "/media/u/STICK/Data"
                                              << ":BACKUP-01:/Data"
                                              << "";
    // The mount point itself gets a slash after the label, so the result means the root of the
    // volume.
    QTest::newRow("stick root") << "/media/u/STICK"
                                << ":BACKUP-01:/"
                                << "";
    QTest::newRow("trailing slash kept") << "/media/u/STICK/Data/"
                                         << ":BACKUP-01:/Data/"
                                         << "";
    QTest::newRow("label with colon") << "/media/colon/x"
                                      << ":A::B:/x"
                                      << "";
    // Given a label path, the function works the other way round and returns the real path.
    QTest::newRow("label path resolves") << ":BACKUP-01:/x"
                                         << "/media/u/STICK/x"
                                         << "";
    QTest::newRow("absent label path") << ":GONE:/x"
                                       << ""
                                       << "";
    // The message names the mount point and not the path asked for: /srv/data lies on the file
    // system mounted at /.
    QTest::newRow("unlabelled root file system") << "/srv/data"
                                                 << ""
                                                 << "No volume name available for /";
    QTest::newRow("network share") << "/net/share/x"
                                   << ""
                                   << "No volume name available for /net/share";
}

// Besides the result, checks how many messages appear. Paths made with a label are also resolved
// back to their origin; both sides are cleaned first, because :BACKUP-01:/ comes back as
// /media/u/STICK/ with a slash that the input did not have.
void TestSvUtils::makeVolumePath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QFETCH(QString, error);

    sorvane::test::FakeVolumes volumes;
    addStandardVolumes(volumes);
    sorvane::test::RecordingMessageService messages;
    // Ends the question about the absent volume at once; Retry would only bring it up again.
    messages.answer = mrCancel;
    QCOMPARE(MakeVolumePath(path), expected);
    // An absent label raises the question to insert the medium, which is counted apart from the
    // error box. So :GONE:/x expects 0 + 1 messages and /net/share/x expects 1 + 0.
    const bool asked = path.startsWith(QLatin1Char(':')) && expected.isEmpty();
    QCOMPARE(int(messages.messages.size()), (error.isEmpty() ? 0 : 1) + (asked ? 1 : 0));
    if (!error.isEmpty())
        QCOMPARE(messages.messages.last().text, error);
    // A volume-label path made here resolves to the path it was made from.
    if (!expected.isEmpty() && expected.startsWith(QLatin1Char(':')))
        QCOMPARE(QDir::cleanPath(ResolveVolumePath(expected, false)), QDir::cleanPath(path));
}

void TestSvUtils::driveDirName_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("absolute") << "Drv?"
                              << "/home/u"
                              << "Root/home/u/";
    QTest::newRow("root") << "Drv?"
                          << "/"
                          << "Root/";
    // The second dot-dot finds nothing left to remove and is dropped: a goes, etc and x stay,
    // which gives Root/etc/x/. The result thus cannot leave the folder it is appended to.
    QTest::newRow("dot-dot cannot climb") << "Drv?"
                                          << "/a/../../etc/./x/"
                                          << "Root/etc/x/";
    QTest::newRow("relative") << "Drv?"
                              << "rel/x"
                              << "rel/x/";
    // The same holds for a relative path: the surplus dot-dot vanishes instead of being kept in
    // front.
    QTest::newRow("relative dot-dot") << "Drv?"
                                      << "rel/../../x"
                                      << "x/";
    // For a drive only the letter is used, in upper case in place of the question mark; the
    // folders after it do not appear in the name.
    QTest::newRow("drive letter") << "Drv?"
                                  << "c:\\Users"
                                  << "DrvC/";
    QTest::newRow("German prefix") << "Lw?"
                                   << "D:\\"
                                   << "LwD/";
    // Without a question mark the letter is appended to the pattern.
    QTest::newRow("pattern without mark") << "Drv"
                                          << "e:\\x"
                                          << "DrvE/";
    QTest::newRow("other character kept") << "Drv?"
                                          << "1:\\x"
                                          << "Drv1/";
    // A share uses neither the pattern nor the Root folder; server and share become ordinary
    // folders.
    QTest::newRow("share") << "Drv?"
                           << "\\\\srv\\share\\x"
                           << "srv/share/x/";
    QTest::newRow("empty") << "Drv?"
                           << ""
                           << "";
}

void TestSvUtils::driveDirName()
{
    QFETCH(QString, pattern);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(DriveDirName(pattern, path), expected);
}

// The German prefix depends on the language code without regard to case. The results have the form
// of the patterns that DriveDirName takes, with the question mark as the place for the drive
// letter.
void TestSvUtils::drivePrefixText()
{
    const QString saved = LanguageCode;
    LanguageCode = QStringLiteral("de");
    QCOMPARE(DrivePrefixText(), QStringLiteral("Lw?"));
    LanguageCode = QStringLiteral("DE");
    QCOMPARE(DrivePrefixText(), QStringLiteral("Lw?"));
    LanguageCode = QStringLiteral("en");
    QCOMPARE(DrivePrefixText(), QStringLiteral("Drv?"));
    LanguageCode = saved;
}

void TestSvUtils::ordinalText_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    // The texts end with a blank so that a noun can follow directly, and zero reads as "no".
    QTest::newRow("0") << 0 << "no ";
    QTest::newRow("1") << 1 << "1st ";
    QTest::newRow("2") << 2 << "2nd ";
    QTest::newRow("3") << 3 << "3rd ";
    QTest::newRow("4") << 4 << "4th ";
    // 11 to 13 take "th" despite their last digit, and so do 111 and 112, which means that the
    // last two digits decide. 21 and 101 follow the last digit again.
    QTest::newRow("11") << 11 << "11th ";
    QTest::newRow("12") << 12 << "12th ";
    QTest::newRow("13") << 13 << "13th ";
    QTest::newRow("21") << 21 << "21st ";
    QTest::newRow("22") << 22 << "22nd ";
    QTest::newRow("23") << 23 << "23rd ";
    QTest::newRow("101") << 101 << "101st ";
    QTest::newRow("111") << 111 << "111th ";
    QTest::newRow("112") << 112 << "112th ";
    // A negative number gets the plain ending; its last digit is not looked at.
    QTest::newRow("-1") << -1 << "-1th ";
}

void TestSvUtils::ordinalText()
{
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(OrdinalText(n), expected);
}

void TestSvUtils::compareDateTimeText_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("later by a second") << "2026-01-02 10:00:00"
                                       << "2026-01-02 09:59:59" << 1;
    QTest::newRow("equal") << "2026-01-02 10:00:00"
                           << "2026-01-02 10:00:00" << 0;
    // Missing seconds count as zero, so both texts name the same moment.
    QTest::newRow("without seconds") << "2026-01-02 10:00"
                                     << "2026-01-02 10:00:00" << 0;
    QTest::newRow("dates only") << "2026-01-02"
                                << "2026-01-03" << -1;
    QTest::newRow("ISO form") << "2026-01-02T10:00:01"
                              << "2026-01-02 10:00:00" << 1;
    // Text that cannot be read sorts before any ordinary date, even 1900-01-01, and two such texts
    // are equal.
    QTest::newRow("unreadable is the zero date") << "garbage"
                                                 << "1900-01-01" << -1;
    QTest::newRow("two unreadable") << "garbage"
                                    << "" << 0;
}

void TestSvUtils::compareDateTimeText()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    // Reading dates depends on the locale formats set before, so they are fixed here to keep the
    // result independent of the machine.
    InitLocaleFormats(QLocale::c());
    QCOMPARE(CompareDateTimeText(a, b), expected);
    // Swapping the arguments must turn the sign, which sorting relies on.
    QCOMPARE(CompareDateTimeText(b, a), -expected);
}

// Runs through the texts made from ProgramInfo and then the help page in three states: no manual,
// a manual that nothing can open, and a manual that opens. The parts share ProgramDir and the help
// file, so their order matters.
void TestSvUtils::titlesAndHelp()
{
    const TFileVersionInfo saved = ProgramInfo;
    ProgramInfo.InternalName = QStringLiteral("Unstow");
    ProgramInfo.Version = QStringLiteral("6.1.2.3");
    ProgramInfo.Copyright = QStringLiteral("Copyright 2026 Sorvane");
    LoginUserName = QStringLiteral("ann");
    // The titles name the width of the running build, so the expected text is derived from the
    // size of a pointer.
    const QString bits =
        sizeof(void*) == 8 ? QStringLiteral(" - 64-bit") : QStringLiteral(" - 32-bit");

    QCOMPARE(MakeWindowTitle(QString(), QString()), QStringLiteral("Unstow"));
    // The title shows the file name without its folders, and the brackets are left out when there
    // is no file.
    QCOMPARE(MakeWindowTitle(QStringLiteral("Restore"), QStringLiteral("/a/b c/job.buj")),
        QStringLiteral("Unstow - Restore [job.buj]"));
    QCOMPARE(
        MakeWindowTitle(QString(), QStringLiteral("job.buj")), QStringLiteral("Unstow [job.buj]"));
    QCOMPARE(UserNameText(), QStringLiteral("User name: ann"));
    QCOMPARE(BitnessText(), bits);
    QCOMPARE(TitleWithVersion(0), QStringLiteral("Unstow") + bits);
    QCOMPARE(
        TitleWithVersion(2), QStringLiteral("Unstow") + bits + QStringLiteral(" (Version 6.1)"));
    const QStringList about =
        BuildAboutText(scratch() + QStringLiteral("/none"), QStringLiteral("Extra"), 2)
            .split(QStringLiteral("\r\n"));
    QCOMPARE(about.size(), 3);
    QCOMPARE(about.at(0),
        QStringLiteral("Unstow") + bits + QStringLiteral(" (Version 6.1.2.3) - Extra"));
    QCOMPARE(about.at(1), ProgramInfo.Copyright);
    ProgramInfo = saved;
    LoginUserName.clear();

    // A program as installed below a prefix of its own, whose manual is not there yet.
    const QString savedProgramDir = ProgramDir;
    const QString prefix = scratch() + QStringLiteral("/prefix");
    QVERIFY(QDir().mkpath(prefix + QStringLiteral("/bin")));
    // GetHelpFileName works from the program's folder: from bin it goes up to the prefix and down
    // into share, so both must lie below the same prefix.
    ProgramDir = prefix + QStringLiteral("/bin/");
    const QString help = GetHelpFileName();
    QCOMPARE(help, prefix + QStringLiteral("/share/sorvane/help/sve-help.html"));
    QCOMPARE(HelpTopicUrl(QString()), QUrl::fromLocalFile(help));
    QCOMPARE(HelpTopicUrl(QStringLiteral("restore")).toString(),
        QUrl::fromLocalFile(help).toString() + QStringLiteral("#restore"));
    // Without a help page nothing is opened and the user is told.
    {
        // The block limits the recorder's life, so each of the three situations starts counting
        // from zero.
        sorvane::test::RecordingMessageService messages;
        ShowHelpTopic(QStringLiteral("restore"));
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.first().text,
            QStringLiteral("Help is not available on this system!"));
    }
    // With the manual there but no program to show it, the user learns where it is.
    QVERIFY(QDir().mkpath(QFileInfo(help).path()));
    // The content does not matter; the page has to exist so that ShowHelpTopic gets as far as
    // opening it.
    QFile page(help);
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html></html>");
    page.close();
    {
        const sorvane::test::FakeTool none(QStringLiteral("xdg-open"), QByteArray());
        const QByteArray browser = qgetenv("BROWSER");
        // On Linux, Qt may turn to the browser named in this variable, which would open the page
        // despite the fake xdg-open.
        qunsetenv("BROWSER");
        sorvane::test::RecordingMessageService messages;
        ShowHelpTopic(QStringLiteral("sv-nestkeep.html"));
        qputenv("BROWSER", browser);
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY2(messages.messages.first().text.contains(help),
            qPrintable(messages.messages.first().text));
    }
    // Each program's Help opens its own section of the manual; what the desktop opens it with
    // is its own business, so the test stands in for it.
    {
        UrlRecorder opener;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
        sorvane::test::RecordingMessageService messages;
        ShowHelpTopic(QStringLiteral("sv-restore.html#zip"));
        // Must come before the end of the block, because the handler refers to an object that is
        // destroyed there.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QVERIFY2(messages.messages.isEmpty(), qPrintable(messages.messages.value(0).text));
        // The topic with #zip opens the same address as the one without it, because both lead to
        // the same section. The comparison of whole lists also shows that it was opened just once.
        QCOMPARE(opener.urls, (QList<QUrl> {HelpTopicUrl(QStringLiteral("sv-restore.html"))}));
        QCOMPARE(opener.urls.first().fragment(), QStringLiteral("unstow"));
    }
    ProgramDir = savedProgramDir;
}

void TestSvUtils::helpSections_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("section");
    QTest::newRow("Unstow") << "sv-restore.html"
                            << "unstow";
    // A page part in the topic does not lead to a section of its own; the result is that of the
    // page.
    QTest::newRow("Unstow's zip page") << "sv-restore.html#zip"
                                       << "unstow";
    QTest::newRow("Gadgetsave") << "sv-device.html"
                                << "gadgetsave";
    QTest::newRow("Nestkeep") << "sv-nestkeep.html"
                              << "nestkeep";
    QTest::newRow("Runwarden") << "sv-starter.html"
                               << "runwarden";
    QTest::newRow("Slotwright") << "sv-planer.html"
                                << "slotwright";
    QTest::newRow("task dialogs") << "sv-sched.html#tasks"
                                  << "scheduled-tasks";
    // A name that is not one of the page names passes through as it is, so callers may also name a
    // section directly.
    QTest::newRow("a section by name") << "portable-devices"
                                       << "portable-devices";
    QTest::newRow("none") << ""
                          << "";
}

void TestSvUtils::helpSections()
{
    QFETCH(QString, topic);
    QFETCH(QString, section);
    QCOMPARE(HelpSection(topic), section);
}

// Every section a program's Help names is an anchor of the manual, the README.
void TestSvUtils::helpSectionsAreInTheManual()
{
    // The source folder is built in as a string literal and joined with the file name at compile
    // time, so the test needs the source tree at run time.
    QFile readme(QStringLiteral(SORVANE_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    for (const char* topic : {"sv-restore.html", "sv-device.html", "sv-nestkeep.html",
             "sv-starter.html", "sv-planer.html", "sv-sched.html"}) {
        // The anchor is searched for as exact text, so an anchor written with other quotes or
        // further attributes would not be found.
        const QString anchor =
            QStringLiteral("<a id=\"%1\"></a>").arg(HelpSection(QLatin1String(topic)));
        QVERIFY2(text.contains(anchor), qPrintable(anchor));
    }
}

void TestSvUtils::passwordKeyMode_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("mode");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("one character") << QByteArray("x") << 1;
    QTest::newRow("15 characters") << QByteArray(15, 'p') << 1;
    // The boundary lies between 15 and 16 bytes: up to 15 the mode is 1, from 16 on it is 3, and
    // an empty password gives 0. The length counts bytes, so a letter outside ASCII may count more
    // than once.
    QTest::newRow("16 characters") << QByteArray(16, 'p') << 3;
    QTest::newRow("long") << QByteArray(100, 'p') << 3;
}

void TestSvUtils::passwordKeyMode()
{
    QFETCH(QByteArray, password);
    QFETCH(int, mode);
    QCOMPARE(PasswordKeyMode(password), mode);
}

void TestSvUtils::settingByteSize()
{
    // FormatSettingByteSize takes the unit system from this global instead of a parameter, so the
    // test tries both values and leaves it at false.
    SettingDecimalByteUnits = false;
    QCOMPARE(FormatSettingByteSize(1536), FormatByteSize(1536, false, false));
    QVERIFY(FormatSettingByteSize(1536).contains(QLatin1String("KiB")));
    SettingDecimalByteUnits = true;
    QCOMPARE(FormatSettingByteSize(1536), FormatByteSize(1536, true, false));
    QVERIFY(FormatSettingByteSize(1536).contains(QLatin1String("kB")));
    SettingDecimalByteUnits = false;
}

void TestSvUtils::userDataFolders()
{
    QString settings;
    QString documents;
    QString programs;
    GetUserFolders(settings, documents, programs);
    // Preset, so that the comparison fails if the function leaves an argument untouched. Both
    // functions must name the same folders, since programs may call either.
    QString settings2 = QStringLiteral("stale");
    QString documents2 = QStringLiteral("stale");
    GetUserDataFolders(settings2, documents2);
    QCOMPARE(settings2, settings);
    QCOMPARE(documents2, documents);
    QVERIFY(!settings2.isEmpty());
}

void TestSvUtils::showHints_data()
{
    QTest::addColumn<bool>("value");
    QTest::newRow("hints off") << false;
    QTest::newRow("hints on") << true;
}

// The tooltip of a control deep in the form, and of one added afterwards, shows only with
// hints on; a form that was never set shows them.
void TestSvUtils::showHints()
{
    QFETCH(bool, value);
    QWidget form;
    // The extra level puts the button two steps below the form, so a setting applied to direct
    // children alone would not reach it.
    auto* group = new QWidget(&form);
    auto* button = new QPushButton(QStringLiteral("B"), group);
    button->setToolTip(QStringLiteral("deep"));
    QWidget other;
    auto* untouched = new QPushButton(QStringLiteral("U"), &other);
    untouched->setToolTip(QStringLiteral("untouched"));
    form.show();
    other.show();

    // Sets the opposite first, so the second call has to change a state and not merely meet the
    // default. It also shows that the setting can be turned both ways.
    SetShowHints(&form, !value);
    SetShowHints(&form, value);
    // Created after the call, so the setting has to hold for the form as a whole and not just for
    // the controls present at that time.
    auto* later = new QPushButton(QStringLiteral("L"), group);
    later->setToolTip(QStringLiteral("later"));
    // A child added to a form that is already visible stays hidden until it is shown.
    later->show();
    QCOMPARE(ShowsHints(button), value);
    QCOMPARE(ShowsHints(later), value);
    QVERIFY(ShowsHints(untouched));

    // Sends the tooltip event directly to the widget instead of waiting for the mouse to rest
    // there, and returns the text shown, or an empty one if no tooltip appeared. It is hidden
    // before and after, so one widget's text is not taken for the next one's.
    const auto shownFor = [](QWidget* widget) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(widget, &help);
        const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return text;
    };
    QCOMPARE(shownFor(button), value ? QStringLiteral("deep") : QString());
    QCOMPARE(shownFor(later), value ? QStringLiteral("later") : QString());
    // Checked in both rows: turning hints off in one form must not affect another.
    QCOMPARE(shownFor(untouched), QStringLiteral("untouched"));
}

// The generated moc code is included after it because UrlRecorder and the test class are both
// defined in this source file with Q_OBJECT.
SORVANE_TEST_MAIN(TestSvUtils)
#include "tst_SvUtils.moc"
