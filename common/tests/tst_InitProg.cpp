/*
 * Checks the process-wide values ProgramFile, ProgramDir, ProgramName and ProgramArgs and the
 * functions that look up standard folders. The values are globals shared by the slots, so the slot
 * that changes ProgramName puts it back. The subfolder test takes XDG_CONFIG_HOME as the
 * application data folder and deletes its whole content, so the variable has to name a disposable
 * folder.
 */
#include "common/InitProg.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

class TestInitProg : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void programFile();
    void setProgramIdentity();
    void standardFolders();
    void getAppDataSubFolder_data();
    void getAppDataSubFolder();
};

void TestInitProg::programFile()
{
    QCOMPARE(ProgramFile, QCoreApplication::applicationFilePath());
    QCOMPARE(ProgramDir, QCoreApplication::applicationDirPath() + "/");
    QCOMPARE(ProgramName, QStringLiteral("InitProg"));
}

void TestInitProg::setProgramIdentity()
{
    const char* const argv[] = {"/usr/bin/unstow", "-lang:de", "/home/u/x.gz", "Grüße", nullptr};
    const QString savedName = ProgramName;
    // The count of 4 leaves out the closing nullptr. argv[0] does not become an argument, so three
    // entries remain in ProgramArgs.
    SetProgramIdentity("Unstow", 4, argv);
    QCOMPARE(ProgramName, QStringLiteral("Unstow"));
    QCOMPARE(ProgramArgs, QStringList({"-lang:de", "/home/u/x.gz", "Grüße"}));
    // The program file is the running executable, whatever argv[0] says.
    QCOMPARE(ProgramFile, QCoreApplication::applicationFilePath());
    ProgramName = savedName;
}

void TestInitProg::standardFolders()
{
    QCOMPARE(GetAppDataFolder(), qEnvironmentVariable("XDG_CONFIG_HOME"));
    QVERIFY(!GetDocumentsFolder().endsWith('/'));
    QVERIFY(!GetProgramFilesFolder().endsWith('/'));
}

void TestInitProg::getAppDataSubFolder_data()
{
    QTest::addColumn<QString>("subDir");
    QTest::addColumn<bool>("create");
    QTest::addColumn<QString>("expected");  // %1: application data; "program": ProgramDir
    QTest::addColumn<bool>("exists");
    QTest::newRow("not created") << "Sorvex6/" << false << "%1/Sorvex6/" << false;
    QTest::newRow("created") << "Sorvex6/" << true << "%1/Sorvex6/" << true;
    QTest::newRow("created with parents") << "a/b/Sorvex6/" << true << "%1/a/b/Sorvex6/" << true;
    // "file" is a regular file, so no folder can be made below it. Asked to create, the function
    // falls back to ProgramDir; not asked, it returns the path although nothing is there.
    QTest::newRow("not creatable") << "file/Sorvex6/" << true << "program" << true;
    QTest::newRow("not creatable, not asked")
        << "file/Sorvex6/" << false << "%1/file/Sorvex6/" << false;
}

void TestInitProg::getAppDataSubFolder()
{
    QFETCH(QString, subDir);
    QFETCH(bool, create);
    QFETCH(QString, expected);
    QFETCH(bool, exists);
    const QString appData = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Each row starts from an empty folder; otherwise "not created" could find what an earlier row
    // or run had made.
    QDir(appData).removeRecursively();
    QDir().mkpath(appData);
    QFile file(appData + "/file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    expected = expected == "program" ? ProgramDir : expected.arg(appData);
    const QString folder = GetAppDataSubFolder(subDir, create);
    QCOMPARE(folder, expected);
    QCOMPARE(QFileInfo(folder).isDir(), exists);
    // The fallback folder is not made by the call, so its mode is not checked.
    if (create && folder != ProgramDir) {
        // The settings folder may hold stored passwords: the user's alone.
        QCOMPARE(QFileInfo(folder).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                | QFile::WriteUser | QFile::ExeUser);
    }
}

SORVANE_TEST_MAIN(TestInitProg)
#include "tst_InitProg.moc"
