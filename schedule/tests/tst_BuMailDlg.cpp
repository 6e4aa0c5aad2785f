/*
 * Drives the mail settings dialog without a user. The tests fill a TMailDialog through Prepare
 * from a TMailData, work its widgets by object name, and judge the outcome by ReadBack, by
 * recorded messages or by the mail a local SMTP server took in. A modal window blocks the call
 * that opens it, so the answer to it is armed with whenModalOpens before the triggering click. The
 * send tests also hook the mailer's signals to look at the windows while a send is still running.
 * The last test covers the dialog that reports how a send went.
 */
#include "common/HListBox.h"
#include "common/IniFileUtils.h"
#include "common/StringUtils.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/StatWind.h"
#include "schedule/BuMailDlg.h"
#include "schedule/MailTestDlg.h"
#include "schedule/mMailer10.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/ScreenFit.h"
#include "tests/support/SmtpTestServer.h"
#include "tests/support/TestEnv.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace sorvane::test;

namespace {

// Each header is an array with the name at 0 and the value at 1. Names are compared without regard
// to case, the first match wins, and a missing header gives an empty string.
QString MailHeader(const QJsonObject& Mail, const QString& Name)
{
    for (const QJsonValue& H : Mail.value(QStringLiteral("headers")).toArray())
        if (H.toArray().at(0).toString().compare(Name, Qt::CaseInsensitive) == 0)
            return H.toArray().at(1).toString();
    return {};
}

}  // namespace

// Qt Test runs the private slots as test cases, initTestCase first, and testMail once for every
// row of testMail_data. Each test builds its own dialog, so the order of the tests does not
// matter.
class TestBuMailDlg : public QObject {
    Q_OBJECT

private:
    // Holds the log file of statusDialog and is deleted from disk together with this object.
    QTemporaryDir FDir;

private Q_SLOTS:
    // A failure here keeps Qt Test from running the other tests, so none of them works with an
    // unusable path.
    void initTestCase() { QVERIFY(FDir.isValid()); }

    // Makes a full round from TMailData into the widgets and back through ReadBack. What no
    // control changed must return exactly as given, while port, TLS mode and log mode must follow
    // the controls.
    void dialogFillsAndReadsBack()
    {
        TMailDialog Dialog;
        TMailData D;
        D.SMTP = QStringLiteral("smtp.example.test");
        D.Username = QStringLiteral("u");
        D.Password = QStringLiteral("secret");
        // The leading mark carries the check state: "#" is partially checked, "*" is unchecked,
        // and no mark is checked. The list shows the bare address, and ReadBack has to put the
        // marks back, as the comparison with D.Recipients demands.
        D.Recipients = QStringLiteral("#a@x.test,*b@x.test,c@x.test");
        D.Sender = QStringLiteral("Backup");
        D.ReplyTo = QStringLiteral("r@x.test");
        D.Port = 587;
        D.SecureMode = stRequired;
        D.LogMode = mmNone;
        D.ZipMode = zmYes;
        // This is comma text, in which an entry with a blank is quoted. It therefore holds two
        // attachments, "/a b.txt" and "/c.log".
        D.Attachments = QStringLiteral("\"/a b.txt\",/c.log");
        // No mailer is needed because nothing is sent here. The last argument selects the rbError
        // button and comes back as the second result of ReadBack.
        Dialog.Prepare(nullptr, QStringLiteral("Daily: all files"), D, mmError);
        QCOMPARE(Control<QListWidget>(Dialog, "lbRecipients").count(), 3);
        QCOMPARE(Control<QListWidget>(Dialog, "lbRecipients").item(0)->checkState(),
            Qt::PartiallyChecked);
        QCOMPARE(Control<QListWidget>(Dialog, "lbRecipients").item(1)->checkState(), Qt::Unchecked);
        QCOMPARE(Control<QListWidget>(Dialog, "lbRecipients").item(2)->checkState(), Qt::Checked);
        QCOMPARE(Control<QListWidget>(Dialog, "lbRecipients").item(0)->text(),
            QStringLiteral("a@x.test"));
        // The box holds one filler character for each of the six in "secret". ReadBack must still
        // deliver the real password and not the filler.
        QCOMPARE(Control<QLineEdit>(Dialog, "edtSmtpPwd").text(), QString(6, QChar(0x25CF)));
        QVERIFY(Control<QRadioButton>(Dialog, "rbError").isChecked());
        // The zip choice depends on the log mode. It is disabled under mmNone even though ZipMode
        // is zmYes, and choosing a log mode enables it.
        QVERIFY(!Control<QGroupBox>(Dialog, "rgZip").isEnabled());
        Control<QRadioButton>(Dialog, "rbLogError").setChecked(true);
        QVERIFY(Control<QGroupBox>(Dialog, "rgZip").isEnabled());
        QCOMPARE(Control<QListWidget>(Dialog, "lbAttach").count(), 2);
        // The port follows the TLS mode, over what the user typed.
        Control<QSpinBox>(Dialog, "edPort").setValue(2525);
        // The slot is called directly, as no drop-down list is open. Index 3 replaces the typed
        // 2525 with 465, and index 1 replaces 2526 with 25. The call also sets the mode, since
        // ReadBack later gives stExplicit instead of the stRequired from D.
        Dialog.cbSecureCloseUp(3);
        QCOMPARE(Control<QSpinBox>(Dialog, "edPort").value(), 465);
        Control<QSpinBox>(Dialog, "edPort").setValue(2526);
        Dialog.cbSecureCloseUp(1);
        QCOMPARE(Control<QSpinBox>(Dialog, "edPort").value(), 25);
        TMailData Back;
        int Mode = 0;
        Dialog.ReadBack(Back, Mode);
        QCOMPARE(Mode, int(mmError));
        QCOMPARE(Back.Recipients, D.Recipients);
        QCOMPARE(Back.Password, D.Password);
        QCOMPARE(Back.Attachments, D.Attachments);
        QCOMPARE(int(Back.SecureMode), int(stExplicit));
        QCOMPARE(int(Back.LogMode), int(mmError));
        QCOMPARE(Back.CryptKey, QString());
        // The explicit mode's hint says what the mailer does without STARTTLS.
        QVERIFY(Control<QComboBox>(Dialog, "cbSecure")
                    .itemData(stExplicit, Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("password is never sent unencrypted")));
    }

    // Shows that accept() refuses incomplete data: it leaves one message and keeps the dialog open
    // until the missing field is filled.
    void okRunsTheCheck()
    {
        RecordingMessageService Messages;
        TMailDialog Dialog;
        TMailData D;
        D.SMTP = QStringLiteral("s");
        D.Recipients = QStringLiteral("a@x.test");
        D.Sender = QStringLiteral("a@x.test");
        Dialog.Prepare(nullptr, QString(), D, 0);
        // The dialog must be on screen first, otherwise isVisible() would be false after the
        // refusal as well and prove nothing.
        Dialog.show();
        Dialog.accept();
        QVERIFY(Dialog.isVisible());
        QCOMPARE(Messages.messages.size(), 1);
        QCOMPARE(Messages.messages[0].text, QStringLiteral("Please specify a user name!"));
        // Only the user name was missing, so this one change is enough for the second accept() to
        // go through.
        Control<QComboBox>(Dialog, "edUsername").setEditText(QStringLiteral("u"));
        Dialog.accept();
        QCOMPARE(Dialog.result(), int(QDialog::Accepted));
    }

    // The test mail goes to every listed address, whatever its state, with the dialog
    // disabled until the send has returned.
    void testMail_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("from");
        // The expected From depends on what the sender text is. "Backup Box" is a plain name and
        // is joined with the reply address, while the sender of the next row is itself an address
        // and gets the fixed name "Sorvane" before it.
        QTest::newRow("name and reply address") << "Backup Box"
                                                << "reply@x.test"
                                                << "Backup Box <reply@x.test>";
        // no reply address: no Reply-To header at all
        QTest::newRow("sender address, no reply") << "box@x.test"
                                                  << ""
                                                  << "Sorvane <box@x.test>";
    }
    void testMail()
    {
        QFETCH(QString, sender);
        QFETCH(QString, reply);
        QFETCH(QString, from);
        SmtpTestServer Server;
        QVERIFY2(Server.start({}), qPrintable(Server.error()));
        TmMailer Mailer;
        Mailer.SetTimeout(10000);
        TMailDialog Dialog;
        TMailData D;
        D.SMTP = QStringLiteral("localhost");
        D.Port = Server.port();
        D.Username = QStringLiteral("u");
        D.Recipients = QStringLiteral("#a@x.test,*b@x.test,c@x.test");
        D.Sender = sender;
        D.ReplyTo = reply;
        Dialog.Prepare(&Mailer, QStringLiteral("Job"), D, 1);
        Dialog.show();
        // Each OnBeginSend appends two values, first for the dialog and then for its Test button.
        // The later comparison with exactly two entries therefore also proves that the signal came
        // once.
        QList<bool> EnabledWhileSending;
        connect(&Mailer, &TmMailer::OnBeginSend, this, [&] {
            EnabledWhileSending << Dialog.isEnabled()
                                << Control<QPushButton>(Dialog, "btnTest").isEnabled();
            Dialog.btnTestClick();  // a second click meanwhile does nothing
        });
        QString Shown;
        // This has to be armed before the click, because btnTestClick opens the status dialog and
        // does not return until that is closed.
        whenModalOpens<TMailTestDialog>([&](TMailTestDialog* Status) {
            Shown = Control<QLabel>(*Status, "stInfo").text();
            Status->accept();
        });
        Dialog.btnTestClick();
        QVERIFY(Dialog.isEnabled());
        QCOMPARE(EnabledWhileSending, (QList<bool> {false, false}));
        QVERIFY2(Shown.startsWith(QLatin1String("Mail notifications were sent to: ")),
            qPrintable(Shown));
        // One message serves all three recipients. A send started by the click inside OnBeginSend
        // would raise the count.
        QCOMPARE(Server.messageCount(), 1);
        const QJsonObject Facts = Server.messageFacts(1);
        // The envelope lists the addresses in list order and without their "#" and "*" marks.
        QCOMPARE(Facts.value(QStringLiteral("rcpt_tos")).toArray(),
            (QJsonArray {"a@x.test", "b@x.test", "c@x.test"}));
        const QString Address = reply.isEmpty() ? sender : reply;
        QCOMPARE(Facts.value(QStringLiteral("mail_from")).toString(), Address);
        const QJsonObject Mail = inspectMail(Server.messagePath(1));
        QVERIFY(!MailHeader(Mail, QStringLiteral("User-Agent")).isEmpty());
        QCOMPARE(MailHeader(Mail, QStringLiteral("Sender")), Address);
        QCOMPARE(MailHeader(Mail, QStringLiteral("Reply-To")), reply);
        // MailHeader gives the same empty string for a missing header and for one without a value,
        // so the entries are counted to prove that Reply-To is really absent.
        int ReplyHeaders = 0;
        for (const QJsonValue& H : Mail.value(QStringLiteral("headers")).toArray())
            if (H.toArray().at(0).toString().compare(
                    QStringLiteral("Reply-To"), Qt::CaseInsensitive)
                == 0)
                ++ReplyHeaders;
        QCOMPARE(ReplyHeaders, reply.isEmpty() ? 0 : 1);
        QCOMPARE(MailHeader(Mail, QStringLiteral("From")), from);
        QVERIFY(MailHeader(Mail, QStringLiteral("Subject"))
                    .startsWith(QLatin1String("Sorvane: Mail delivery test on ")));
        // The mailer is only lent to the dialog and must not be left set to write a log file after
        // the test send.
        QVERIFY(!Mailer.WriteLogFile());
    }

    // An attachment added or changed by typing its path.
    void editAttachmentByPath()
    {
        TMailDialog Dialog;
        TMailData D;
        D.Attachments = QStringLiteral("/srv/a.log");
        Dialog.Prepare(nullptr, QStringLiteral("Job"), D, 0);
        // Arms the answer for the next path prompt and checks by its title whether the dialog is
        // adding or editing. Title and Text are captured by copy because the inner function runs
        // after Type has returned.
        auto Type = [](const QString& Title, const QString& Text) {
            whenModalOpens<TInputTextDialog>([Title, Text](TInputTextDialog* Input) {
                QCOMPARE(Input->windowTitle(), Title);
                QCOMPARE(
                    Control<QLabel>(*Input, "Descriptor").text(), QStringLiteral("File path:"));
                Control<QComboBox>(*Input, "TextFeld").setEditText(Text);
                Input->accept();
            });
        };
        // With no entry selected the button adds, with one selected it changes that entry.
        Control<QListWidget>(Dialog, "lbAttach").clearSelection();
        // The blanks around the path are trimmed, while the blank and the comma inside it must
        // survive.
        Type(QStringLiteral("Add attachment"), QStringLiteral("  /home/u/report, final.txt "));
        Dialog.btnEditAttClick();
        QCOMPARE(Control<QListWidget>(Dialog, "lbAttach").count(), 2);
        QCOMPARE(Control<QListWidget>(Dialog, "lbAttach").item(1)->text(),
            QStringLiteral("/home/u/report, final.txt"));
        Control<QListWidget>(Dialog, "lbAttach").setCurrentRow(0);
        Type(QStringLiteral("Edit attachment"), QStringLiteral("/srv/b.log"));
        Dialog.btnEditAttClick();
        QCOMPARE(Control<QListWidget>(Dialog, "lbAttach").count(), 2);
        QCOMPARE(
            Control<QListWidget>(Dialog, "lbAttach").item(0)->text(), QStringLiteral("/srv/b.log"));
        TMailData Out;
        int Mode = 0;
        Dialog.ReadBack(Out, Mode);
        // the comma stays inside its entry
        QCOMPARE(SplitCommaText(Out.Attachments),
            (QStringList {"/srv/b.log", "/home/u/report, final.txt"}));
        // full list: adding is refused, editing still goes
        RecordingMessageService Messages;
        // The list already holds two entries, so /f2 to /f9 bring it to the limit of ten.
        for (int I = 2; I < 10; ++I)
            Control<QListWidget>(Dialog, "lbAttach").addItem(QStringLiteral("/f%1").arg(I));
        // clearSelection leaves row 0 as the current row, so the button must go by the selection
        // and not by the current row to take the adding path.
        Control<QListWidget>(Dialog, "lbAttach").clearSelection();
        // No answer is armed for this click, since the refusal has to come without a path prompt.
        Dialog.btnEditAttClick();
        QCOMPARE(Control<QListWidget>(Dialog, "lbAttach").count(), 10);
        QCOMPARE(Messages.messages.size(), 1);
        QCOMPARE(
            Messages.messages[0].text, QStringLiteral("The maximum number of attachments is 10!"));
    }

    // "Edit list ...": the sender and reply boxes share the address history; the other boxes
    // edit their own. Typed texts stay.
    void editListPopup()
    {
        TMailDialog Dialog;
        // hl is the address history shown by both edSender and edReply. It is set before Prepare
        // so that the boxes start out with it.
        Dialog.hl = QStringList {"a@x.test", "b@x.test", "c@x.test"};
        TMailData D;
        D.Sender = QStringLiteral("typed sender");
        D.ReplyTo = QStringLiteral("b@x.test");
        D.SMTP = QStringLiteral("typed.server");
        // The server box has a list of its own. The typed "typed.server" is not in it, so kept
        // text cannot be mistaken for a list entry.
        Control<THistoryCombo>(Dialog, "edServer").AssignList({"one.test", "two.test"});
        Dialog.Prepare(nullptr, QStringLiteral("Job"), D, 0);
        // Arms one run of the list editor that deletes the first entry and confirms. An armed
        // answer serves one opening, so this is called before each pmiEditListClick.
        auto RemoveFirst = [] {
            whenModalOpens<TEditHistListDialog>([](TEditHistListDialog* Editor) {
                Control<QListWidget>(*Editor, "lbxStringList").setCurrentRow(0);
                Control<QPushButton>(*Editor, "btnDelete").click();
                Control<QPushButton>(*Editor, "OKBtn").click();
            });
        };
        RemoveFirst();
        Dialog.pmiEditListClick(&Control<QComboBox>(Dialog, "edReply"));
        QCOMPARE(Dialog.hl, (QStringList {"b@x.test", "c@x.test"}));
        for (QComboBox* C :
            {&Control<QComboBox>(Dialog, "edSender"), &Control<QComboBox>(Dialog, "edReply")}) {
            QCOMPARE(C->count(), 2);
            QCOMPARE(C->itemText(0), QStringLiteral("b@x.test"));
        }
        // Refilling a combo box can replace its edit text. Both cases are checked: a text that is
        // no list entry and one that is.
        QCOMPARE(
            Control<QComboBox>(Dialog, "edSender").currentText(), QStringLiteral("typed sender"));
        QCOMPARE(Control<QComboBox>(Dialog, "edReply").currentText(), QStringLiteral("b@x.test"));
        RemoveFirst();
        Dialog.pmiEditListClick(&Control<QComboBox>(Dialog, "edServer"));
        QCOMPARE(Control<THistoryCombo>(Dialog, "edServer").HistoryList()->Strings(),
            QStringList {"two.test"});
        QCOMPARE(
            Control<QComboBox>(Dialog, "edServer").currentText(), QStringLiteral("typed.server"));
        // Editing the server list must leave the address history at the two entries from the first
        // edit.
        QCOMPARE(Dialog.hl.size(), 2);
    }

    // A failed connection must also end in the status dialog, with a text that names host and
    // port. Only the beginning is compared, so the reason after the dash is left open.
    void testMailFailure()
    {
        TmMailer Mailer;
        Mailer.SetTimeout(3000);
        TMailDialog Dialog;
        TMailData D;
        D.SMTP = QStringLiteral("localhost");
        // Finds a port on which nothing listens. Port 0 lets the system pick a free one, which is
        // read while the probe still listens, because serverPort() gives 0 after close().
        QTcpServer Probe;
        QVERIFY(Probe.listen(QHostAddress::LocalHost, 0));
        D.Port = Probe.serverPort();
        Probe.close();
        D.Username = QStringLiteral("u");
        D.Recipients = QStringLiteral("a@x.test");
        D.Sender = QStringLiteral("a@x.test");
        Dialog.Prepare(&Mailer, QString(), D, 1);
        QString Shown;
        whenModalOpens<TMailTestDialog>([&](TMailTestDialog* Status) {
            Shown = Control<QLabel>(*Status, "stInfo").text();
            Status->accept();
        });
        Dialog.btnTestClick();
        QVERIFY2(
            Shown.startsWith(
                QStringLiteral("Error during mail delivery (SMTP: localhost:%1)\n - ").arg(D.Port)),
            qPrintable(Shown));
    }

    // A server that drips its greeting: the status window's Cancel ends the test.
    void testMailCancelled()
    {
        SmtpTestServer Server;
        SmtpTestServer::Options O;
        // The slow greeting keeps the mailer waiting after the connection stands, so the Cancel
        // click falls into a send that is still running.
        O.mode = QStringLiteral("drip");
        O.dripMs = 300;
        QVERIFY2(Server.start(O), qPrintable(Server.error()));
        TmMailer Mailer;
        TMailDialog Dialog;
        TMailData D;
        D.SMTP = QStringLiteral("localhost");
        D.Port = Server.port();
        D.Username = QStringLiteral("u");
        D.Recipients = QStringLiteral("a@x.test");
        D.Sender = QStringLiteral("a@x.test");
        Dialog.Prepare(&Mailer, QString(), D, 1);
        Dialog.show();
        // Stays false if OnConnected never comes, so the check at the end covers that case too.
        bool Offered = false;
        connect(&Mailer, &TmMailer::OnConnected, this, [&] {
            QPushButton* Cancel = &Control<QPushButton>(StatusWindow(), "CancelButton");
            // The state is stored before the click, which may change it. It is checked after the
            // send, as a QVERIFY in here would only leave the lambda.
            Offered = StatusWindow().isVisible() && Cancel->isVisible() && Cancel->isEnabled();
            Cancel->click();
        });
        QString Shown;
        whenModalOpens<TMailTestDialog>([&](TMailTestDialog* Status) {
            Shown = Control<QLabel>(*Status, "stInfo").text();
            Status->accept();
        });
        Dialog.btnTestClick();
        QVERIFY(Offered);
        QVERIFY(Dialog.isEnabled());
        // Cancelling is not silent: the status dialog still opens and carries the cancel text, and
        // the mail dialog is usable again.
        QVERIFY2(Shown.contains(QString::fromLatin1(CancelledText)), qPrintable(Shown));
    }

    // The offscreen screen is 800 × 600: Test, OK and Cancel stay on it.
    void fitsSmallScreen()
    {
        TMailDialog Dialog;
        TMailData D;
        D.Recipients = QStringLiteral("a@x.test,#b@x.test");
        Dialog.Prepare(nullptr, QStringLiteral("Backup mail data: default"), D, 1);
        Dialog.show();
        // The window has to be exposed before it is measured, because its final size and position
        // are not settled earlier.
        QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
        const QString Problem = screenFitProblem(&Dialog);
        QVERIFY2(Problem.isEmpty(), qPrintable(Problem));
    }

    // Checks the status dialog on its own, without a send: the icon, deletion of the log file and
    // the size calculation.
    void statusDialog()
    {
        RecordingMessageService Messages;
        // Answers the question before the deletion with Yes.
        Messages.answer = mrYes;
        const QString Log = FDir.filePath(QStringLiteral("SvSmtp.log"));
        QFile F(Log);
        QVERIFY(F.open(QIODevice::WriteOnly));
        F.write("S: 220 hello\n");
        F.close();
        TMailTestDialog Dialog;
        // The same dialog is prepared twice, so Prepare must both hide the icon and bring it back.
        // isVisibleTo is used because the dialog is never shown and isVisible() would be false
        // both times.
        Dialog.Prepare(QStringLiteral("Done"), Log, mtCustom);
        QVERIFY(!Control<QLabel>(Dialog, "imgIcon").isVisibleTo(&Dialog));
        Dialog.Prepare(QStringLiteral("Failed\nsecond line"), Log, mtError);
        QVERIFY(Control<QLabel>(Dialog, "imgIcon").isVisibleTo(&Dialog));
        QCOMPARE(Dialog.LogFile(), Log);
        Dialog.btbDelLogClick();
        QCOMPARE(Messages.messages.size(), 1);
        QCOMPARE(Messages.messages[0].text, QStringLiteral("Delete log file \"%1\"?").arg(Log));
        QVERIFY(!QFile::exists(Log));
        // The size is worked out from plain numbers, so it can be checked without laying out a
        // window.
        QCOMPARE(MailStatusClientSize(52, 10, 200, 40, 50, 30, 20), QSize(292, 150));
    }
};

// The Q_OBJECT class stands in a .cpp file, so its moc output has to be included after it.
SORVANE_TEST_MAIN(TestBuMailDlg)
#include "tst_BuMailDlg.moc"
