/*
 * Checks where the platform code places the user's special folders, the temporary folder and the
 * install prefix. The inputs are the environment, a user-dirs.dirs file in the test home and the
 * folder of the running program. Tests that need another environment change it through a scope
 * guard, and the file is removed after each row, so no row sees the settings of another. In the
 * data tables a null byte array means that the file or variable is absent, and an empty expected
 * path means that there is no usable folder.
 */
#include "platform/BuildInfo.h"
#include "platform/UserFolders.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using platform::SpecialFolder;

// Lets QtTest store the enum in a data column and hand it back through QFETCH.
Q_DECLARE_METATYPE(SpecialFolder)

namespace {

// Sets an environment variable for one scope; null unsets it.
class EnvGuard {
public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the guard; the callers
    // pass string literals. The test is for null and not for empty: QByteArray() unsets the
    // variable, while QByteArray("") sets it to an empty value.
    EnvGuard(const char* name, const QByteArray& value) : m_name(name)
    {
        m_wasSet = qEnvironmentVariableIsSet(name);
        m_old = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Guards in one scope are undone in reverse order, and this also runs when a failed QCOMPARE
    // returns early from the test.
    ~EnvGuard()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    // Needed beside the old value because qgetenv alone makes it easy to confuse a variable that
    // was unset with one that was set but empty.
    bool m_wasSet = false;
};

QString home()
{
    return sorvane::test::testRoots().home();
}

QString userDirsFile()
{
    return home() + QStringLiteral("/.config/user-dirs.dirs");
}

void writeUserDirs(const QByteArray& text)
{
    QFile file(userDirsFile());
    // Opening does not create folders, so .config must already exist in the test home. A failed
    // QVERIFY here returns from this helper only; the calling test is marked as failed but runs
    // on. The file is flushed and closed when it goes out of scope, before the lookup reads it.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

}  // namespace

class TestUserFolders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each data row, so rows with null userDirs really start without the file.
    void cleanup() { QFile::remove(userDirsFile()); }

    void folders_data()
    {
        QTest::addColumn<SpecialFolder>("folder");
        QTest::addColumn<QByteArray>("userDirs");  // content of user-dirs.dirs; null: none
        QTest::addColumn<QString>("expected");  // "~" stands for the test home

        QTest::newRow("app data") << SpecialFolder::AppData << QByteArray() << "~/.config";
        QTest::newRow("local app data")
            << SpecialFolder::LocalAppData << QByteArray() << "~/.local/share";
        QTest::newRow("documents") << SpecialFolder::Documents << QByteArray() << "~/Documents";
        QTest::newRow("desktop") << SpecialFolder::Desktop << QByteArray() << "~/Desktop";
        QTest::newRow("pictures") << SpecialFolder::Pictures << QByteArray() << "~/Pictures";
        QTest::newRow("music") << SpecialFolder::Music << QByteArray() << "~/Music";
        QTest::newRow("videos") << SpecialFolder::Videos << QByteArray() << "~/Videos";
        QTest::newRow("downloads") << SpecialFolder::Downloads << QByteArray() << "~/Downloads";
        QTest::newRow("home") << SpecialFolder::Home << QByteArray() << "~";
        QTest::newRow("templates") << SpecialFolder::Templates << QByteArray() << "~/Templates";

        const QByteArray localised = "# written by xdg-user-dirs-update\n"
                                     "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                     "XDG_TEMPLATES_DIR=\"$HOME/Vorlagen/\"\n"
                                     "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
        QTest::newRow("user-dirs documents")
            << SpecialFolder::Documents << localised << "~/Dokumente";
        QTest::newRow("user-dirs desktop")
            << SpecialFolder::Desktop << localised << "~/Schreibtisch";
        QTest::newRow("user-dirs templates, trailing slash dropped")
            << SpecialFolder::Templates << localised << "~/Vorlagen";
        QTest::newRow("user-dirs templates absolute")
            << SpecialFolder::Templates << QByteArray("XDG_TEMPLATES_DIR=\"/srv/tpl\"\n")
            << "/srv/tpl";
        // "$HOME/" is the home folder itself, which in user-dirs.dirs means that the folder is
        // switched off. The answer is therefore empty and not the home path.
        QTest::newRow("templates disabled (set to home)")
            << SpecialFolder::Templates << QByteArray("XDG_TEMPLATES_DIR=\"$HOME/\"\n") << "";
        QTest::newRow("templates relative is no folder")
            << SpecialFolder::Templates << QByteArray("XDG_TEMPLATES_DIR=\"tpl\"\n") << "";
    }

    void folders()
    {
        QFETCH(SpecialFolder, folder);
        QFETCH(QByteArray, userDirs);
        QFETCH(QString, expected);
        if (!userDirs.isNull())
            writeUserDirs(userDirs);
        // "~/Dokumente" becomes the test home plus "/Dokumente"; an absolute or empty expectation
        // has no "~" and stays as it is.
        expected.replace(QLatin1Char('~'), home());
        QCOMPARE(platform::specialFolderPath(folder), expected);
    }

    void temp_data()
    {
        QTest::addColumn<QByteArray>("tmpdir");  // null: unset
        QTest::addColumn<QString>("expected");
        QTest::newRow("unset") << QByteArray() << "/tmp";
        QTest::newRow("set") << QByteArray("/var/tmp") << "/var/tmp";
        QTest::newRow("trailing slash") << QByteArray("/var/tmp/") << "/var/tmp";
        QTest::newRow("root is no answer") << QByteArray("/") << "";
    }

    void temp()
    {
        QFETCH(QByteArray, tmpdir);
        QFETCH(QString, expected);
        EnvGuard guard("TMPDIR", tmpdir);
        QCOMPARE(platform::specialFolderPath(SpecialFolder::Temp), expected);
    }

    // A home of "/" must not make the root a place to write settings to.
    void rootHomeGivesNothing()
    {
        EnvGuard homeGuard("HOME", "/");
        // With this variable unset, the settings folder has to be derived from HOME, which is the
        // case under test.
        EnvGuard configGuard("XDG_CONFIG_HOME", QByteArray());
        QCOMPARE(platform::specialFolderPath(SpecialFolder::Home), QString());
        QCOMPARE(platform::specialFolderPath(SpecialFolder::AppData), QStringLiteral("/.config"));
    }

    void installPrefixFor_data()
    {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QString>("expected");  // "<built>": the configured prefix
        QTest::newRow("/usr/bin") << "/usr/bin"
                                  << "/usr";
        QTest::newRow("/usr/local/bin") << "/usr/local/bin"
                                        << "/usr/local";
        QTest::newRow("opt with trailing slash") << "/opt/sorvane/bin/"
                                                 << "/opt/sorvane";
        QTest::newRow("build tree") << "/work/sorvane/build/bin"
                                    << "/work/sorvane/build";
        // Taking "/bin" off would leave nothing as a prefix, so the configured one is expected
        // instead.
        QTest::newRow("/bin") << "/bin"
                              << "<built>";
        QTest::newRow("not a bin folder") << "/work/sorvane/build/tests"
                                          << "<built>";
        // The last folder must be exactly "bin"; a name that merely starts with those letters does
        // not count.
        QTest::newRow("bin as a prefix only") << "/opt/binaries"
                                              << "<built>";
        QTest::newRow("unknown") << ""
                                 << "<built>";
    }

    void installPrefixFor()
    {
        QFETCH(QString, programFolder);
        QFETCH(QString, expected);
        // The configured prefix is known only at build time, so the table holds a marker for it.
        // cleanPath brings it into the same form as the result, for example without a trailing
        // slash.
        if (expected == QLatin1String("<built>"))
            expected = QDir::cleanPath(QStringLiteral(SORVANE_INSTALL_PREFIX));
        QCOMPARE(platform::installPrefixFor(programFolder), expected);
    }

    void runningProgram()
    {
        QCOMPARE(platform::runningProgramFile(), QCoreApplication::applicationFilePath());
        // This test lives in build/tests, which is no bin folder.
        QCOMPARE(platform::specialFolderPath(SpecialFolder::ProgramFiles),
            QDir::cleanPath(QStringLiteral(SORVANE_INSTALL_PREFIX)));
    }
};

SORVANE_TEST_MAIN(TestUserFolders)
#include "tst_UserFolders.moc"
