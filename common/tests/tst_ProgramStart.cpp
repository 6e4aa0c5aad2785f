#include "common/ProgramStart.h"
#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/LangUtils.h"
#include "common/StyleUtils.h"
#include "common/SystemInfo.h"
#include "tests/support/FakeGsettings.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

class TestProgramStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startupTextDomains();
    void isUnattendedRun_data();
    void isUnattendedRun();
    void needsOffscreenPlatform_data();
    void needsOffscreenPlatform();
    void startMainForm_data();
    void startMainForm();
    void startMainFormReportsIniOption_data();
    void startMainFormReportsIniOption();
};

void TestProgramStart::startupTextDomains()
{
    QCOMPARE(StartupTextDomains(), QStringList({RuntimeTextDomain, "Units"}));
    QCOMPARE(StartupTextDomains({"Indy10"}), QStringList({RuntimeTextDomain, "Indy10", "Units"}));
}

void TestProgramStart::isUnattendedRun_data()
{
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("platform");  // in use, or asked for before the application
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("display");
    QTest::addColumn<bool>("unattended");
    const QStringList x {"DISPLAY=:0", "XDG_SESSION_ID=3"};
    QTest::newRow("X display") << false << "" << x << true << false;
    QTest::newRow("Wayland display") << false << "" << QStringList {"WAYLAND_DISPLAY=wayland-0"} << true << false;
    QTest::newRow("on the X platform") << false << "xcb" << x << true << false;
    QTest::newRow("no display") << false << "" << QStringList {"XDG_SESSION_ID=3"} << false << true;
    QTest::newRow("empty display names") << false << "" << QStringList {"DISPLAY=", "WAYLAND_DISPLAY="} << false << true;
    QTest::newRow("offscreen platform") << false << "offscreen" << x << false << true;
    QTest::newRow("minimal platform") << false << "minimal" << x << false << true;
    QTest::newRow("a platform of its own") << false << "vnc" << QStringList() << true << false;
    QTest::newRow("force") << true << "" << x << true << true;
    QTest::newRow("scheduled with the session's display")
        << false << "" << (x + QStringList {"SORVANE_SCHEDULED_TASK=0b3c3d0e-1f2a-4b5c-8d6e-7f8091a2b3c4"}) << true << true;
    // a desktop's own service manager starts programs, too: that is no schedule
    QTest::newRow("started by a user unit") << false << "" << (x + QStringList {"INVOCATION_ID=0123"}) << true << false;
}

// Whether anyone is there to answer: the one rule of every program.
void TestProgramStart::isUnattendedRun()
{
    QFETCH(bool, force);
    QFETCH(QString, platform);
    QFETCH(QStringList, environment);
    QFETCH(bool, display);
    QFETCH(bool, unattended);
    QProcessEnvironment env;
    for (const QString& entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    QCOMPARE(HasDisplay(platform, env), display);
    QCOMPARE(IsUnattendedRun(force, platform, env), unattended);
}

void TestProgramStart::needsOffscreenPlatform_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("offscreen");
    QTest::newRow("no display") << "" << "" << "" << QStringList{"-force"} << true;
    QTest::newRow("X display") << ":0" << "" << "" << QStringList() << false;
    QTest::newRow("Wayland display") << "" << "wayland-0" << "" << QStringList() << false;
    QTest::newRow("platform chosen") << "" << "" << "xcb" << QStringList() << false;
    QTest::newRow("platform named") << "" << "" << "" << QStringList{"-platform", "vnc"} << false;
    QTest::newRow("platform word as a value")
        << "" << "" << "" << QStringList{"-ini:-platform"} << true;
}

void TestProgramStart::needsOffscreenPlatform()
{
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, platform);
    QFETCH(QStringList, args);
    QFETCH(bool, offscreen);
    const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
    const auto set = [](const char* name, const QString& value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    };
    set("DISPLAY", display);
    set("WAYLAND_DISPLAY", wayland);
    set("QT_QPA_PLATFORM", platform);
    const bool result = NeedsOffscreenPlatform(args);
    qputenv("QT_QPA_PLATFORM", savedPlatform);
    QCOMPARE(result, offscreen);
}

void TestProgramStart::startMainForm_data()
{
    QTest::addColumn<bool>("option");
    QTest::addColumn<bool>("configDark");
    QTest::addColumn<bool>("dark");
    QTest::newRow("option dark") << true << false << true;
    QTest::newRow("language file follows a dark desktop") << false << true << true;
    QTest::newRow("neither") << false << false << false;
}

// The main form's start notes the screen reader and applies the dark-mode rule with the
// language file in use.
void TestProgramStart::startMainForm()
{
    QFETCH(bool, option);
    QFETCH(bool, configDark);
    QFETCH(bool, dark);
    SelectDarkStyle(false);
    const QString light = ActiveStyleName();
    ConfigFileName = sorvane::test::testRoots().root() + QStringLiteral("/Sorvex.cfg");
    QFile file(ConfigFileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(configDark ? "[Config]\r\nDarkMode=1\r\n" : "[Config]\r\nDarkMode=0\r\n");
    file.close();
    const sorvane::test::FakeGsettings desktop(sorvane::test::FakeGsettings::dark());

    ScreenReaderActive = !IsScreenReaderActive();
    StartMainForm(option);
    QCOMPARE(ScreenReaderActive, IsScreenReaderActive());
    QCOMPARE(ActiveStyleName(), dark ? DefaultDarkStyleName : light);
    SelectDarkStyle(false);
    ConfigFileName.clear();
}

void TestProgramStart::startMainFormReportsIniOption_data()
{
    QTest::addColumn<QByteArray>("content");  // of the named file; "-": none there
    QTest::addColumn<QString>("report");       // the end of the warning; empty: none
    QTest::newRow("usable") << QByteArray("[Main]\r\nk=v\r\n") << "";
    QTest::newRow("missing") << QByteArray("-") << "Prog.ini\" does not exist";
    QTest::newRow("no settings file") << QByteArray("plain words\n") << "Prog.ini\" is not a settings file";
}

// A settings file named by "ini" that cannot be used is found at start and told once the main
// form is built, through the message service (a window, or standard error unattended).
void TestProgramStart::startMainFormReportsIniOption()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, report);
    const QString root = sorvane::test::testRoots().root();
    const QString named = root + QStringLiteral("/named/Prog.ini");
    QDir(root + QStringLiteral("/named")).removeRecursively();
    QVERIFY(QDir().mkpath(root + QStringLiteral("/named")));
    if (content != "-") {
        QFile file(named);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    ProgramArgs = QStringList {QStringLiteral("-ini:") + named};
    ConfigFileName = root + QStringLiteral("/Sorvex6/Sorvex.cfg");
    ReadStartOptions();

    sorvane::test::RecordingMessageService messages;
    StartMainForm(false);
    if (report.isEmpty()) {
        QVERIFY(messages.messages.isEmpty());
    } else {
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages[0].type, mtWarning);
        QVERIFY2(messages.messages[0].text.endsWith(report), qPrintable(messages.messages[0].text));
        QVERIFY(messages.messages[0].text.contains(named));
    }
    ProgramArgs.clear();
    ReadStartOptions();
    QCOMPARE(IniOptionProblem(), QString());
    ConfigFileName.clear();
}

SORVANE_TEST_MAIN(TestProgramStart)
#include "tst_ProgramStart.moc"
