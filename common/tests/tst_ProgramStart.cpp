#include "common/ProgramStart.h"
#include "tests/support/TestEnv.h"

class TestProgramStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startupTextDomains();
    void needsOffscreenPlatform_data();
    void needsOffscreenPlatform();
};

void TestProgramStart::startupTextDomains()
{
    QCOMPARE(StartupTextDomains(), QStringList({RuntimeTextDomain, "Units"}));
    QCOMPARE(StartupTextDomains({"Indy10"}), QStringList({RuntimeTextDomain, "Indy10", "Units"}));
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

SORVANE_TEST_MAIN(TestProgramStart)
#include "tst_ProgramStart.moc"
