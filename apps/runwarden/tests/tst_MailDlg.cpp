/*
 * Checks Runwarden's mail settings in three layers: the record kept in an ini file, the rules for
 * passwords and recipient lists, and the dialog that edits the record. Record tests write to an
 * ini held in memory and read it back into a fresh record. Dialog tests pass a record in with
 * Prepare, work on child widgets found by their object names and collect the result with ReadBack.
 * Where a call blocks in a modal dialog, the answer is arranged before that call. The last test
 * works on a real file and compares it with what stood there before the dialog was used.
 */
#include "apps/runwarden/MailDlg.h"
#include "apps/runwarden/tests/StarterTestSupport.h"
#include "common/Crypt.h"
#include "common/IniFileUtils.h"
#include "dialogs/NewPwdDlg.h"
#include "schedule/BuMailDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace sorvane::test;

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data fills the table for the slot of the same name without that ending, which then runs once
// for each row.
class TestMailDlg : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readDefaults();
    void roundTrip();
    void enabledNeedsServerAndRecipients_data();
    void enabledNeedsServerAndRecipients();
    void passwordLength_data();
    void passwordLength();
    void askStorablePassword_data();
    void askStorablePassword();
    void recipients();
    void dialogFillsAndReadsBack();
    void dialogRefusesIncomplete_data();
    void dialogRefusesIncomplete();
    void portFollowsSecureMode();
    void mainProgramFileWrittenOnlyWhenChanged_data();
    void mainProgramFileWrittenOnlyWhenChanged();
};

void TestMailDlg::readDefaults()
{
    TMemIniFile Ini;
    TStarterMailData M;
    // The ini is empty, so this text has to be gone after reading: a record that is used again
    // must not keep the password of the settings read before.
    M.Password = QStringLiteral("left over");
    ReadStarterMailData(Ini, M);
    QCOMPARE(M.Port, 25);
    QCOMPARE(M.Sender, QStringLiteral("Runwarden"));
    QCOMPARE(M.Subject, QStringLiteral("Runwarden error report"));
    QCOMPARE(int(M.SecureMode), int(stNone));
    QVERIFY(M.Password.isEmpty());
    QVERIFY(!M.Enabled);
    QVERIFY(!M.WriteLog);
}

void TestMailDlg::roundTrip()
{
    TStarterMailData M;
    M.SMTP = QStringLiteral("smtp.example.org");
    M.Port = 587;
    M.Username = QStringLiteral("bob");
    // Letters outside ASCII, a blank and double quotes in one password show whether encoding or
    // ini quoting loses a character on the way.
    M.Password = QStringLiteral("pässwörd \"x\"");
    M.Sender = QStringLiteral("Backup");
    M.ReplyTo = QStringLiteral("bob@example.org");
    M.Recipients = QStringLiteral("a@example.org,\"Ann Other <b@example.org>\"");
    M.Subject = QStringLiteral("Errors");
    M.SecureMode = stRequired;
    // Set although it is not stored: further down the section must hold no WriteLog key, and the
    // record read back must have it off.
    M.WriteLog = true;
    M.Enabled = true;
    TMemIniFile Ini;
    // A key the writer does not know tells whether old contents of the section are cleared: it has
    // to be gone after writing.
    Ini.WriteString("Mail", "Stale", "1");
    WriteStarterMailData(Ini, M);
    QVERIFY(!Ini.ValueExists("Mail", "Stale"));
    QVERIFY(!Ini.ValueExists("Mail", "WriteLog"));
    // The search is for the part before the blank and the quotes, so a readable password is found
    // even if the quotes were stored in another form.
    QVERIFY(!Ini.Text().contains(QStringLiteral("pässwörd")));
    QCOMPARE(Ini.ReadInteger("Mail", "UseTLS", -1), int(stRequired));
    TStarterMailData Back;
    ReadStarterMailData(Ini, Back);
    QCOMPARE(Back.SMTP, M.SMTP);
    QCOMPARE(Back.Port, 587);
    QCOMPARE(Back.Username, M.Username);
    QCOMPARE(Back.Password, M.Password);
    QCOMPARE(Back.Recipients, M.Recipients);
    QCOMPARE(int(Back.SecureMode), int(stRequired));
    QVERIFY(Back.Enabled);
    QVERIFY(!Back.WriteLog);  // off at every start
}

void TestMailDlg::enabledNeedsServerAndRecipients_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("both") << "smtp"
                          << "a@b" << true;
    QTest::newRow("no recipients") << "smtp"
                                   << "" << false;
    QTest::newRow("no server") << ""
                               << "a@b" << false;
}

void TestMailDlg::enabledNeedsServerAndRecipients()
{
    QFETCH(QString, server);
    QFETCH(QString, recipients);
    QFETCH(bool, enabled);
    TMemIniFile Ini;
    Ini.WriteString("Mail", "SMTP", server);
    Ini.WriteString("Mail", "Recipients", recipients);
    // The stored flag is true in each row. An Enabled that comes back false is therefore the
    // reader's own decision, made because the server or the recipients are empty.
    Ini.WriteBool("Mail", "Enabled", true);
    TStarterMailData M;
    ReadStarterMailData(Ini, M);
    QCOMPARE(M.Enabled, enabled);
}

void TestMailDlg::passwordLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("accepted");
    // The rows sit on both sides of the limit: 64 characters are the longest accepted password and
    // 65 are refused.
    QTest::newRow("64") << 64 << true;
    QTest::newRow("65") << 65 << false;
}

void TestMailDlg::passwordLength()
{
    QFETCH(int, length);
    QFETCH(bool, accepted);
    // Characters, not bytes: 64 umlauts are taken and stored whole.
    const QString Password(length, QChar(0xFC));
    // An empty text means that there is no problem. The 64 umlauts take 128 bytes in UTF-8, so a
    // limit counted in those bytes would already refuse the first row.
    QCOMPARE(PasswordLengthProblem(Password).isEmpty(), accepted);
    if (accepted) {
        TMemIniFile Ini;
        Ini.WriteString("S", "P", StoredPasswordText(Password));
        QCOMPARE(PasswordFromStoredText(Ini.ReadString("S", "P", QString())), Password);
    }
}

void TestMailDlg::askStorablePassword_data()
{
    QTest::addColumn<QString>("typed");  // empty: cancelled
    QTest::addColumn<bool>("taken");
    QTest::newRow("cancelled") << QString() << false;
    QTest::newRow("64 characters taken") << QString(64, QLatin1Char('k')) << true;
    QTest::newRow("65 characters refused") << QString(65, QLatin1Char('k')) << false;
}

// The new password replaces the old one only when it can be stored whole.
void TestMailDlg::askStorablePassword()
{
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    RecordingMessageService Boxes;
    // Registered before the call below, because AskStorablePassword does not return until its
    // dialog has been closed.
    sorvane::test::whenModalOpens<TNewPwdDialog>([typed](TNewPwdDialog* D) {
        if (typed.isEmpty()) {
            D->reject();
            return;
        }
        // Both fields get the same text, so that a refusal is due to the length and not to a wrong
        // repetition.
        Control<QLineEdit>(*D, "edtPwd").setText(typed);
        Control<QLineEdit>(*D, "edtRepPwd").setText(typed);
        D->accept();
    });
    QString Pwd = QStringLiteral("old password");
    QCOMPARE(AskStorablePassword(QPoint(), QStringLiteral("Mail settings"), Pwd, true, 2), taken);
    // Pwd goes in with the old password and is changed on success alone; after a cancel or a
    // refusal the caller still holds the old one.
    QCOMPARE(Pwd, taken ? typed : QStringLiteral("old password"));
    // One message is expected for 65 characters. Cancelling says nothing, and neither does a
    // password of 64.
    QCOMPARE(Boxes.messages.size(), typed.size() > MaxStoredPasswordLength ? 1 : 0);
}

void TestMailDlg::recipients()
{
    const QStringList List {"a@example.org", "Ann Other <b@example.org>"};
    const QString Text = StarterRecipientText(List);
    // The comma separates the entries. The one with blanks is put in double quotes and the plain
    // address stays bare; reading the text must give the same two entries again.
    QCOMPARE(Text, QStringLiteral("a@example.org,\"Ann Other <b@example.org>\""));
    QCOMPARE(StarterRecipientList(Text), List);
}

void TestMailDlg::dialogFillsAndReadsBack()
{
    TStarterMailDialog D;
    TStarterMailData M;
    StarterMailDefaults(M);
    M.SMTP = QStringLiteral("smtp.example.org");
    M.Password = QStringLiteral("abc");
    M.Recipients = QStringLiteral("x@example.org,y@example.org");
    M.Enabled = true;
    D.Prepare(QString(), false, M);
    // isHidden tells whether a widget was hidden itself. isVisible would be false for each child
    // here, as the dialog is not on the screen.
    QVERIFY(Control<QCheckBox>(D, "cbShowPwd").isHidden());
    QVERIFY(Control<QCheckBox>(D, "cbMail").isHidden());
    // text() returns the real content whatever the echo mode is, so the field itself holds three
    // bullets for the three characters of the password, not the password.
    QCOMPARE(Control<QLineEdit>(D, "edSmtpPwd").text(), QString(3, QChar(0x25CF)));
    QCOMPARE(Control<QListWidget>(D, "lbRecipients").count(), 2);
    // The same dialog is prepared a second time: a caption that is not empty brings cbMail back
    // and becomes its text.
    D.Prepare(QStringLiteral("Send mail on errors"), true, M);
    QVERIFY(!Control<QCheckBox>(D, "cbMail").isHidden());
    QCOMPARE(Control<QCheckBox>(D, "cbMail").text(), QStringLiteral("Send mail on errors"));
    Control<QCheckBox>(D, "cbShowPwd").setChecked(true);
    QCOMPARE(Control<QLineEdit>(D, "edSmtpPwd").text(), QStringLiteral("abc"));
    Control<QLineEdit>(D, "edSubject").setText(QStringLiteral("New subject"));
    Control<QComboBox>(D, "cbSender").setCurrentText(QStringLiteral("me@example.org"));
    TStarterMailData Back;
    D.ReadBack(Back);
    QCOMPARE(Back.SMTP, M.SMTP);
    QCOMPARE(Back.Password, QStringLiteral("abc"));
    QCOMPARE(Back.Recipients, M.Recipients);
    QCOMPARE(Back.Subject, QStringLiteral("New subject"));
    QVERIFY(Back.Enabled);
    // A sender typed into the box stands first in the address history once the dialog has been
    // read back.
    QCOMPARE(D.AddressHistory().first(), QStringLiteral("me@example.org"));
}

void TestMailDlg::dialogRefusesIncomplete_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<QString>("message");
    QTest::newRow("no server") << ""
                               << "a@b.org"
                               << "Please specify an SMTP server!";
    QTest::newRow("no recipient") << "smtp"
                                  << ""
                                  << "Please specify at least one recipient!";
}

void TestMailDlg::dialogRefusesIncomplete()
{
    QFETCH(QString, server);
    QFETCH(QString, recipients);
    QFETCH(QString, message);
    RecordingMessageService Boxes;
    TStarterMailDialog D;
    TStarterMailData M;
    M.SMTP = server;
    M.Recipients = recipients;
    D.Prepare(QString(), false, M);
    // The add action that follows the refusal is answered by closing its input box.
    QTimer::singleShot(0, [] {
        // A zero timer waits for an event loop, so it fires in the one of the box that accept()
        // opens. If no modal widget is open, nothing is closed.
        if (QWidget* W = QApplication::activeModalWidget())
            W->close();
    });
    D.show();
    D.accept();
    // The check behind the dialog is asked directly with the same server and number of recipients,
    // and must not answer Ok either.
    QCOMPARE(CheckStarterMail(server, Control<QListWidget>(D, "lbRecipients").count())
            == TStarterMailCheck::Ok,
        false);
    // Needed before the next line, as first() requires a list that is not empty.
    QVERIFY(!Boxes.messages.isEmpty());
    QCOMPARE(Boxes.messages.first().text, message);
    // A dialog that has not been finished has this result too, so the comparison shows that
    // accept() did not go through.
    QCOMPARE(D.result(), int(QDialog::Rejected));
}

void TestMailDlg::portFollowsSecureMode()
{
    TStarterMailDialog D;
    TStarterMailData M;
    D.Prepare(QString(), false, M);
    Control<QComboBox>(D, "cbSecure").setCurrentIndex(stImplicit);
    // The handler is called by hand, since no list is opened and closed here. The value of the
    // mode serves as the index in the box.
    D.cbSecureCloseUp(stImplicit);
    QCOMPARE(Control<QSpinBox>(D, "edPort").value(), 465);
    Control<QComboBox>(D, "cbSecure").setCurrentIndex(stExplicit);
    D.cbSecureCloseUp(stExplicit);
    // Leaving the implicit mode takes the port back from 465 to 25, so the port of the earlier
    // choice does not stay behind.
    QCOMPARE(Control<QSpinBox>(D, "edPort").value(), 25);
    // The hint Nestkeep's dialog gives for this choice.
    const QString Hint =
        Control<QComboBox>(D, "cbSecure").itemData(stExplicit, Qt::ToolTipRole).toString();
    QCOMPARE(Hint, ExplicitTlsHint());
    QVERIFY(Hint.contains(QStringLiteral("never sent unencrypted")));
}

void TestMailDlg::mainProgramFileWrittenOnlyWhenChanged_data()
{
    QTest::addColumn<QByteArray>("content");  // "-": no file
    QTest::addColumn<QString>("change");  // what the user changes in the dialog
    QTest::addColumn<bool>("written");
    // The comment line, the LF line ends and the foreign section would each show a needless
    // rewrite when the bytes are compared.
    const QByteArray own(
        "; the main program's own\n[Config]\nJobDir=/jobs\n[SmtpServer]\nHistory0=smtp.old\n");
    QTest::newRow("missing, nothing changed") << QByteArray("-") << "" << false;
    QTest::newRow("comments and LF, nothing changed") << own << "" << false;
    QTest::newRow("no sections, nothing changed") << QByteArray("free text\n") << "" << false;
    // The dialog is filled with smtp.old, which is already History0, so reading it back changes no
    // list.
    QTest::newRow("dialog used, lists as they were") << own << "same" << false;
    QTest::newRow("a server added") << own << "server" << true;
    QTest::newRow("a sender added to a file with no sections")
        << QByteArray("free text\n") << "sender" << false;
}

// The histories live in the main program's settings file: it is written only when the user
// changed one of them, and then only their sections; a file that is no settings file stays.
void TestMailDlg::mainProgramFileWrittenOnlyWhenChanged()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, change);
    QFETCH(bool, written);
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Ini = Dir.filePath(QStringLiteral("Sorvex.ini"));
    if (content != "-") {
        // The block closes the file, and thereby flushes it, before the dialog reads the path.
        QFile F(Ini);
        QVERIFY(F.open(QIODevice::WriteOnly));
        F.write(content);
    }
    QStringList Reported;
    SetIniWriteErrorReporter([&Reported](const QString& M) { Reported << M; });
    {
        // The dialog is gone before the file is examined, so a write made as late as its
        // destructor is seen as well.
        TStarterMailDialog D;
        D.LoadFromIni(Ini);
        TStarterMailData M;
        StarterMailDefaults(M);
        if (!change.isEmpty()) {
            M.SMTP = QStringLiteral("smtp.old");
            D.Prepare(QString(), false, M);
            // The new server goes to index 0, ahead of smtp.old, which makes the two History0 and
            // History1 in the file.
            if (change == QLatin1String("server"))
                Control<QComboBox>(D, "cbServer").insertItem(0, QStringLiteral("smtp.new"));
            if (change == QLatin1String("sender"))
                Control<QComboBox>(D, "cbSender").setCurrentText(QStringLiteral("me@example.org"));
            TStarterMailData Back;
            D.ReadBack(Back);
        }
    }
    // The reporter refers to the local list Reported and must be taken off before that list goes
    // out of scope.
    SetIniWriteErrorReporter(nullptr);
    QFile F(Ini);
    if (!written) {
        if (content == "-") {
            QVERIFY(!F.exists());
        } else {
            QVERIFY(F.open(QIODevice::ReadOnly));
            QCOMPARE(F.readAll(), content);
        }
        // The changed sender cannot be stored in a file without sections. That is reported once,
        // while the rows without a change report nothing.
        QCOMPARE(Reported.size(), change == QLatin1String("sender") ? 1 : 0);
        return;
    }
    QVERIFY(Reported.isEmpty());
    const TMemIniFile Read(Ini);
    QCOMPARE(Read.ReadString(QStringLiteral("Config"), QStringLiteral("JobDir"), QString()),
        QStringLiteral("/jobs"));
    QCOMPARE(Read.ReadString(QStringLiteral("SmtpServer"), QStringLiteral("History0"), QString()),
        QStringLiteral("smtp.new"));
    QCOMPARE(Read.ReadString(QStringLiteral("SmtpServer"), QStringLiteral("History1"), QString()),
        QStringLiteral("smtp.old"));
    // Just the server list was changed, so no sections for the other histories may appear.
    QVERIFY(!Read.SectionExists(QStringLiteral("MailUser")));
    QVERIFY(!Read.SectionExists(QStringLiteral("MailTo")));
}

// The moc output is included below because the class with Q_OBJECT is defined in this source and
// not in a header.
SORVANE_TEST_MAIN(TestMailDlg)
#include "tst_MailDlg.moc"
