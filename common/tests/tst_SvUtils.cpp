#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/NumberUtils.h"
#include "common/SvUtils.h"
#include "platform/Registry.h"
#include "tests/support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

class TestSvUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void readSettingsFolder_data();
    void readSettingsFolder();
    void getUserFolders();
    void initSettingsFolder_data();
    void initSettingsFolder();
    void defaultFolderNotCreatable();
    void migration_data();
    void migration();
    void passwordKeyMode_data();
    void passwordKeyMode();
    void settingByteSize();
    void userDataFolders();
};

namespace {

const QString SuiteKey = QStringLiteral("Software\\Sorvane6");
const QString Missing = QStringLiteral("<missing>");

QString appData()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME");
}

QString scratch()
{
    return sorvane::test::testRoots().root() + QStringLiteral("/scratch");
}

void setIniPath(const QString& value)
{
    if (value == Missing) {
        QDir(platform::registryFolder(platform::RegistryHive::CurrentUser)).removeRecursively();
        return;
    }
    QVERIFY(platform::writeRegistryString(platform::RegistryHive::CurrentUser, SuiteKey,
                                          QStringLiteral("IniPath"), value));
}

void writeFile(const QString& path, const QByteArray& content, const QDateTime& time = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.flush();
    if (time.isValid())
        QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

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
    QTest::newRow("empty value") << "" << "Sorvex6/";
    QTest::newRow("absolute value") << "/srv/settings/" << "/srv/settings/";
    QTest::newRow("relative value as stored") << "Suite/Set" << "Suite/Set";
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
    QString settingsDefault = QStringLiteral("x"), documents, programFiles;
    GetUserFolders(settingsDefault, documents, programFiles);
    QCOMPARE(settingsDefault, appData() + "/Sorvex6/");
    QVERIFY2(!QFileInfo::exists(settingsDefault), "the default folder is not created here");
    QVERIFY(documents.isEmpty() || documents.endsWith('/'));
    QVERIFY(programFiles.isEmpty() || programFiles.endsWith('/'));
}

void TestSvUtils::initSettingsFolder_data()
{
    QTest::addColumn<QString>("iniPath");  // %1: the scratch folder
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("expected");  // %1: the scratch folder, %2: application data

    const int registered = int(TSettingsRule::Registered);
    const int portable = int(TSettingsRule::Portable);
    QTest::newRow("no value: default") << Missing << registered << "%2/Sorvex6/";
    QTest::newRow("absolute") << "%1/abs/set" << registered << "%1/abs/set/";
    QTest::newRow("absolute with slash") << "%1/abs/" << registered << "%1/abs/";
    QTest::newRow("relative below application data")
        << "Suite/Set" << registered << "%2/Suite/Set/";
    QTest::newRow("not creatable: default")
        << "%1/file/sub" << registered << "%2/Sorvex6/";
    // The test program does not run from a USB drive.
    QTest::newRow("portable rule off USB") << "%1/abs" << portable << "%1/abs/";
    QTest::newRow("portable rule, no value") << Missing << portable << "%2/Sorvex6/";
}

void TestSvUtils::initSettingsFolder()
{
    QFETCH(QString, iniPath);
    QFETCH(int, rule);
    QFETCH(QString, expected);
    writeFile(scratch() + "/file", "a regular file, so no folder can be made below it");
    setIniPath(iniPath.contains("%1") ? iniPath.arg(scratch()) : iniPath);
    expected = expected.contains("%1") ? expected.arg(scratch()) : expected.arg(appData());

    SettingsFolder.clear();
    QVERIFY(InitSettingsFolder(TSettingsRule(rule)));
    QCOMPARE(SettingsFolder, expected);
    const QFileInfo folder(expected);
    QVERIFY(folder.isDir());
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    QCOMPARE(DefaultProgramIniFile(), expected + ProgramName + ".ini");
}

void TestSvUtils::defaultFolderNotCreatable()
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    writeFile(scratch() + "/file", "x");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch() + "/file/config"));
    setIniPath(scratch() + "/file/set");
    const bool created = InitSettingsFolder(TSettingsRule::Registered);
    qputenv("XDG_CONFIG_HOME", saved);
    QVERIFY(!created);
}

void TestSvUtils::migration_data()
{
    // The program INI file: in the default folder ("default"), elsewhere ("other"), or in
    // the default folder under another spelling ("default, other spelling").
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("inDefault");  // Prog.ini below Sorvex6/ of app data
    QTest::addColumn<QByteArray>("inV5");       // Prog.ini below Sorvex5/ of app data
    QTest::addColumn<QByteArray>("existing");   // the target before
    QTest::addColumn<bool>("fromSettings");     // result of MigrateFromSettingsFolder
    QTest::addColumn<QByteArray>("after");      // the target after

    const QByteArray none = "<missing>";
    QTest::newRow("default file never from V5")
        << "default" << none << QByteArray("v5") << none << true << none;
    QTest::newRow("default file under another spelling")
        << "default, other spelling" << none << QByteArray("v5") << none << true << none;
    QTest::newRow("default folder through a link")
        << "default, linked folder" << none << QByteArray("v5") << none << true << none;
    QTest::newRow("default file kept") << "default" << QByteArray("own") << QByteArray("v5")
                                       << none << true << QByteArray("own");
    QTest::newRow("other: from default folder")
        << "other" << QByteArray("default") << QByteArray("v5") << none << true
        << QByteArray("default");
    QTest::newRow("other: else from V5")
        << "other" << none << QByteArray("v5") << none << false << QByteArray("v5");
    QTest::newRow("other: existing kept")
        << "other" << QByteArray("default") << QByteArray("v5") << QByteArray("own") << false
        << QByteArray("own");
    QTest::newRow("other: nothing to take over")
        << "other" << none << none << none << false << none;
    QTest::newRow("copy error swallowed")
        << "other, missing folder" << QByteArray("default") << QByteArray("v5") << none << true
        << none;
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
    const QDateTime time = QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC);
    const QString defaultFile = appData() + "/Sorvex6/Prog.ini";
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
        QVERIFY(QFile::link(appData() + "/Sorvex6", scratch() + "/linked"));
        file = scratch() + "/linked/Prog.ini";
    } else if (target == "other")
        file = scratch() + "/set/Prog.ini";
    else
        file = scratch() + "/gone/Prog.ini";
    QDir().mkpath(scratch() + "/set");
    if (existing != none)
        writeFile(file, existing);

    const bool result = MigrateFromSettingsFolder(file);
    QCOMPARE(result, fromSettings);
    if (!result)
        MigrateFromV5(appData(), file);

    QCOMPARE(readFile(file), after);
    if (after != none && after != existing)
        QCOMPARE(QFileInfo(file).lastModified().toUTC(), time);
    // The sources are never touched.
    if (inDefault != none)
        QCOMPARE(readFile(defaultFile), inDefault);
    QCOMPARE(QDir(scratch() + "/set").entryList(QDir::Files | QDir::Hidden).size(),
             target == "other" && after != none ? 1 : 0);
}

void TestSvUtils::passwordKeyMode_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("mode");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("one character") << QByteArray("x") << 1;
    QTest::newRow("15 characters") << QByteArray(15, 'p') << 1;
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
    QString settings2 = QStringLiteral("stale");
    QString documents2 = QStringLiteral("stale");
    GetUserDataFolders(settings2, documents2);
    QCOMPARE(settings2, settings);
    QCOMPARE(documents2, documents);
    QVERIFY(!settings2.isEmpty());
}

SORVANE_TEST_MAIN(TestSvUtils)
#include "tst_SvUtils.moc"
