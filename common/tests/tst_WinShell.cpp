#include "common/WinShell.h"

#include "platform/SpecialFolders.h"
#include "tests/support/TestEnv.h"

#include <QtTest>

class TestWinShell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void getSpecialFolder_data()
    {
        QTest::addColumn<int>("csidl");
        QTest::addColumn<QString>("expected");  // below the test home; "" for none
        QTest::newRow("APPDATA") << CSIDL_APPDATA << "/.config";
        QTest::newRow("LOCAL_APPDATA") << CSIDL_LOCAL_APPDATA << "/.local/share";
        QTest::newRow("PERSONAL") << CSIDL_PERSONAL << "/Documents";
        QTest::newRow("DESKTOP") << CSIDL_DESKTOP << "/Desktop";
        QTest::newRow("DESKTOPDIRECTORY") << CSIDL_DESKTOPDIRECTORY << "/Desktop";
        QTest::newRow("MYPICTURES") << CSIDL_MYPICTURES << "/Pictures";
        QTest::newRow("MYMUSIC") << CSIDL_MYMUSIC << "/Music";
        QTest::newRow("MYVIDEO") << CSIDL_MYVIDEO << "/Videos";
        QTest::newRow("TEMPLATES") << CSIDL_TEMPLATES << "/Templates";
        QTest::newRow("PROFILE") << CSIDL_PROFILE << "";
        QTest::newRow("FAVORITES has no counterpart") << CSIDL_FAVORITES << "<none>";
        QTest::newRow("PROGRAM_FILES_COMMON has no counterpart")
            << CSIDL_PROGRAM_FILES_COMMON << "<none>";
        QTest::newRow("unknown number") << 999 << "<none>";
        QTest::newRow("negative number") << -1 << "<none>";
    }

    void getSpecialFolder()
    {
        QFETCH(int, csidl);
        QFETCH(QString, expected);
        errno = EACCES;
        const QString folder = GetSpecialFolder(csidl);
        QCOMPARE(errno, 0);
        if (expected == QLatin1String("<none>"))
            QCOMPARE(folder, QString());
        else
            QCOMPARE(folder, sorvane::test::testRoots().home() + expected);
    }

    void programFiles()
    {
        const QString folder = GetSpecialFolder(CSIDL_PROGRAM_FILES);
        QCOMPARE(folder, platform::installPrefix());
        QVERIFY(folder.startsWith(QLatin1Char('/')));
        QVERIFY(folder != QLatin1String("/"));
        QVERIFY(!folder.endsWith(QLatin1Char('/')));
    }
};

SORVANE_TEST_MAIN(TestWinShell)
#include "tst_WinShell.moc"
