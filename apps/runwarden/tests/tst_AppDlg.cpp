/*
 * Checks the dialog that starts a program as another user, in two ways. The rules behind it (which
 * program a command line names, whether the dialog may close, when a password is needed, what the
 * display note says) are called directly with tables of cases. The dialog itself is driven through
 * its controls, found by object name. Execute blocks while the dialog is open, so each test that
 * calls it arranges the clicks or the closing beforehand.
 */
#include "apps/runwarden/AppDlg.h"
#include "apps/runwarden/tests/StarterTestSupport.h"
#include "common/IniFileUtils.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/ScreenFit.h"
#include "tests/support/TestEnv.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace sorvane::test;

// Qt Test runs each slot, and one with a partner ending in _data once for each row of that table.
// Every test makes its own dialog, so none depends on another having run.
class TestAppDlg : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void programPart_data();
    void programPart();
    void closeCheck_data();
    void closeCheck();
    void passwordAsked_data();
    void passwordAsked();
    void executeStartsNothingOnCancel();
    void executeReturnsTheCommand();
    void historyMostRecentFirst();
    void settingsSection();
    void displayNote_data();
    void displayNote();
    void noticeFits_data();
    void noticeFits();
};

void TestAppDlg::programPart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("program");
    QTest::newRow("plain") << "/usr/bin/xterm -e top"
                           << "/usr/bin/xterm";
    QTest::newRow("quoted with blank") << "\"/opt/my tools/viewer\" /data"
                                       << "/opt/my tools/viewer";
    QTest::newRow("bare name") << "ls"
                               << "ls";
    // A quote that is never closed takes everything up to the end, blanks included.
    QTest::newRow("unclosed quote") << "\"/opt/x y"
                                    << "/opt/x y";
    // Inside quotes two quotes stand for one. Of the three after "hi", the first two give a quote
    // and the third closes the text, so the blank before -x ends the program.
    QTest::newRow("doubled quote inside") << "\"/opt/say \"\"hi\"\"\" -x"
                                          << "/opt/say \"hi\"";
    // A closing quote does not end the word; only a blank outside quotes does. The x therefore
    // joins on and gives /bin/shx.
    QTest::newRow("quote joined to more") << "\"/bin/sh\"x -c true"
                                          << "/bin/shx";
    QTest::newRow("empty") << "  "
                           << "";
}

void TestAppDlg::programPart()
{
    QFETCH(QString, text);
    QFETCH(QString, program);
    QCOMPARE(AppProgramPart(text), program);
}

void TestAppDlg::closeCheck_data()
{
    // The mode travels through the table as an int, and closeCheck turns it back into TAppMode. An
    // empty problem means that the dialog may close.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("fileMgr");
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("problem");
    QTest::newRow("file manager exists") << int(amFileMgr) << "/bin/sh"
                                         << ""
                                         << "";
    // The application is valid here and the check still fails: only the field of the chosen mode
    // counts. The row "app missing" shows the same the other way round.
    QTest::newRow("file manager missing") << int(amFileMgr) << "/no/such/fm"
                                          << "/bin/sh"
                                          << "Please specify a file manager!";
    // A file that exists but was created without the execute permission, to show that existing is
    // not enough. It has to be there before closeCheck runs with this row.
    const QString Plain = testRoots().root() + QStringLiteral("/plain.txt");
    QFile File(Plain);
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.close();
    QTest::newRow("not executable") << int(amFileMgr) << Plain << ""
                                    << "Please specify a file manager!";
    QTest::newRow("app with argument") << int(amApp) << ""
                                       << "/bin/sh -c true"
                                       << "";
    // A bare name is looked up on PATH, and the arguments after it play no part in the check.
    QTest::newRow("app found on PATH") << int(amApp) << ""
                                       << "sh -c true"
                                       << "";
    QTest::newRow("app missing") << int(amApp) << "/bin/sh"
                                 << "/no/such/app x"
                                 << "Please specify an application!";
    // With a slash in it the name is not looked up on PATH, and a path that is not absolute is
    // refused, although /bin/sh exists.
    QTest::newRow("relative path") << int(amApp) << ""
                                   << "bin/sh"
                                   << "Please specify an application!";
    // The program checked is the one the start would run: "/bin/shx".
    QTest::newRow("quote joined to more") << int(amApp) << ""
                                          << "\"/bin/sh\"x -c true"
                                          << "Please specify an application!";
}

void TestAppDlg::closeCheck()
{
    QFETCH(int, mode);
    QFETCH(QString, fileMgr);
    QFETCH(QString, app);
    QFETCH(QString, problem);
    QCOMPARE(AppDialogProblem(TAppMode(mode), fileMgr, app), problem);
}

void TestAppDlg::passwordAsked_data()
{
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("asked");
    // The group's account is "bob" in each row, so "Bob" shows that case is ignored when the
    // accounts are compared. The fixed password serves that account only.
    QTest::newRow("fixed, same account") << "pw"
                                         << "Bob" << false;
    QTest::newRow("fixed, other account") << "pw"
                                          << "alice" << true;
    QTest::newRow("none") << ""
                          << "bob" << true;
}

void TestAppDlg::passwordAsked()
{
    QFETCH(QString, pwd);
    QFETCH(QString, account);
    QFETCH(bool, asked);
    QCOMPARE(AppNeedsPassword(pwd, QStringLiteral("bob"), account), asked);
}

void TestAppDlg::executeStartsNothingOnCancel()
{
    TAppDialog D;
    D.PasswordPrompt = [](const QString&, QString&) { return false; };
    QString User = QStringLiteral("bob"), Pwd, App;
    // The timer fires once the event loop of Execute runs, when the dialog is open. /bin/sh passes
    // the check of the file manager, so the click gets as far as the password prompt, which
    // refuses.
    QTimer::singleShot(0, &D, [&D] {
        Control<QLineEdit>(D, "edFileMgr").setText(QStringLiteral("/bin/sh"));
        Control<QPushButton>(D, "bbStartFileMgr").click();
    });
    QVERIFY(!D.Execute(User, Pwd, App));
    QVERIFY(App.isEmpty());
    // The dialog itself cancelled.
    QTimer::singleShot(0, &D, [&D] { Control<QPushButton>(D, "CloseBtn").click(); });
    QVERIFY(!D.Execute(User, Pwd, App));
}

void TestAppDlg::executeReturnsTheCommand()
{
    TAppDialog D;
    QStringList Titles;
    D.PasswordPrompt = [&Titles](const QString& Title, QString& Pwd) {
        Titles << Title;
        Pwd = QStringLiteral("new-pw");
        return true;
    };
    // Execute takes these as the starting values and returns the user's choice in the same
    // variables, so the fixed password must be gone from Pwd afterwards.
    QString User = QStringLiteral("bob"), Pwd = QStringLiteral("fixed"), App;
    QTimer::singleShot(0, &D, [&D] {
        Control<QLineEdit>(D, "edAccount").setText(QStringLiteral("alice"));
        Control<QComboBox>(D, "cbApp").setCurrentText(QStringLiteral("/bin/sh -c \"echo a b\""));
        Control<QPushButton>(D, "bbStartApp").click();
    });
    QVERIFY(D.Execute(User, Pwd, App));
    // The account changed: a new password even though the group has a fixed one.
    QCOMPARE(Titles, QStringList {"Password for user: alice"});
    QCOMPARE(User, QStringLiteral("alice"));
    QCOMPARE(Pwd, QStringLiteral("new-pw"));
    // The whole command line comes back, arguments and quotes included, although only its program
    // part is checked.
    QCOMPARE(App, QStringLiteral("/bin/sh -c \"echo a b\""));
    QCOMPARE(D.Mode, amApp);
}

void TestAppDlg::historyMostRecentFirst()
{
    TAppDialog D;
    D.AddToHistory(QStringLiteral("/bin/a"));
    D.AddToHistory(QStringLiteral("/bin/b"));
    D.AddToHistory(QStringLiteral("/bin/a"));
    // Adding /bin/a again moves it to the front instead of listing it twice: a, b, a leaves a, b.
    QCOMPARE(D.History(), (QStringList {"/bin/a", "/bin/b"}));
}

void TestAppDlg::settingsSection()
{
    QTemporaryDir Dir;
    const QString Ini = Dir.filePath(QStringLiteral("Runwarden.ini"));
    {
        // Nothing here asks the dialog to save. The block ends its life before the file is read,
        // so everything must be written by then at the latest.
        TAppDialog D;
        // The folder is new and the file does not exist yet, so loading must also cope with a
        // missing file.
        D.LoadFromIni(Ini, QStringLiteral("Applications"));
        Control<QLineEdit>(D, "edFileMgr").setText(QStringLiteral("/usr/bin/fm"));
        D.AddToHistory(QStringLiteral("/bin/x"));
        D.AddToHistory(QStringLiteral("/bin/y"));
    }
    auto Read = TUnicodeIniFile::CreateForRead(Ini);
    QCOMPARE(
        Read->ReadString("Applications", "FileManager", QString()), QStringLiteral("/usr/bin/fm"));
    QCOMPARE(Read->ReadString("Applications", "Application", QString()), QStringLiteral("/bin/y"));
    // App0 is the newest entry and the numbers rise with age, so loading them in order gives the
    // same history again.
    QCOMPARE(Read->ReadString("Applications", "App0", QString()), QStringLiteral("/bin/y"));
    QCOMPARE(Read->ReadString("Applications", "App1", QString()), QStringLiteral("/bin/x"));
    TAppDialog Again;
    Again.LoadFromIni(Ini, QStringLiteral("Applications"));
    QCOMPARE(Again.History(), (QStringList {"/bin/y", "/bin/x"}));
    QCOMPARE(Control<QLineEdit>(Again, "edFileMgr").text(), QStringLiteral("/usr/bin/fm"));
}

void TestAppDlg::displayNote_data()
{
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QString>("part");
    // DISPLAY is set as well, as it is in a Wayland session that also runs X programs; Wayland
    // must win.
    QTest::newRow("wayland") << QByteArray("wayland-0") << QByteArray(":0") << "On Wayland";
    QTest::newRow("x11") << QByteArray() << QByteArray(":0") << "xhost";
    // Given with the login and taken back at the end, and the label says both.
    QTest::newRow("x11 from the login")
        << QByteArray() << QByteArray(":0") << "once its password is accepted";
    QTest::newRow("x11 until the end")
        << QByteArray() << QByteArray(":0") << "until the program started ends";
    QTest::newRow("none") << QByteArray() << QByteArray() << "no display";
}

void TestAppDlg::displayNote()
{
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, display);
    QFETCH(QString, part);
    // Has to exist before the note is asked for, since the text depends on the variables. They are
    // put back at the end of each row, even when a check fails.
    const ScopedDisplayVariables Variables(wayland, display);
    const QString Note = DisplayNoteText();
    QVERIFY2(Note.contains(part), qPrintable(Note));
}

void TestAppDlg::noticeFits_data()
{
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("display");
    QTest::newRow("wayland") << QByteArray("wayland-0") << QByteArray(":0");
    QTest::newRow("x11") << QByteArray() << QByteArray(":0");
    QTest::newRow("none") << QByteArray() << QByteArray();
}

// The notice is read whole, on an 800 × 600 screen too.
void TestAppDlg::noticeFits()
{
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, display);
    // Set before the dialog is made, so that it finds these values whenever it reads them.
    const ScopedDisplayVariables Variables(wayland, display);
    TAppDialog D;
    // Starts out as a failure: if the dialog never opens, the function below does not run and the
    // test fails instead of passing unseen.
    QString Problem = QStringLiteral("not shown");
    // Must be arranged before Execute, which returns only after reject has closed the dialog.
    whenModalOpens<TAppDialog>([&Problem](TAppDialog* Shown) {
        Problem = screenFitProblem(Shown);
        Shown->reject();
    });
    QString User, Pwd, App;
    D.Execute(User, Pwd, App);
    QVERIFY2(Problem.isEmpty(), qPrintable(Problem));
}

SORVANE_TEST_MAIN(TestAppDlg)
#include "tst_AppDlg.moc"
