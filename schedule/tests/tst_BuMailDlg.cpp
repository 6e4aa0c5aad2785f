#include "schedule/BuMailDlg.h"
#include "schedule/MailTestDlg.h"
#include "schedule/mMailer10.h"

#include "common/Crypt.h"
#include "common/HListBox.h"
#include "common/IniFileUtils.h"
#include "common/JobFiles.h"
#include "common/StringUtils.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/StatWind.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/OutsideTool.h"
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

#include <sys/stat.h>

using namespace sorvane::test;

namespace {

QString MailHeader(const QJsonObject& Mail, const QString& Name)
{
    for (const QJsonValue& H : Mail.value(QStringLiteral("headers")).toArray())
        if (H.toArray().at(0).toString().compare(Name, Qt::CaseInsensitive) == 0)
            return H.toArray().at(1).toString();
    return {};
}

// A [Mail] section as another program writes it: UTF-16LE with byte-order mark, CR LF,
// blanks around "=", a comment and a foreign section.
bool WriteForeignIni(const QString& Path, const QString& MailLines)
{
    const QString Script = QStringLiteral(
        "import sys\n"
        "text = '[Unicode]\\r\\nEncoding=UTF-16LE\\r\\n; written elsewhere\\r\\n[Mail]\\r\\n' + "
        "sys.argv[2].replace('\\n', '\\r\\n') + '[Other]\\r\\nKeep = yes\\r\\n'\n"
        "open(sys.argv[1], 'wb').write(b'\\xff\\xfe' + text.encode('utf-16-le'))\n");
    return runPython(Script, {Path, MailLines}).ok();
}

} // namespace

class TestBuMailDlg : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FDir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(FDir.isValid()); }

    // The section read as the suite reads it.
    void readCases_data()
    {
        QTest::addColumn<QString>("Lines");
        QTest::addColumn<int>("LogMode");
        QTest::addColumn<int>("ZipMode");
        QTest::addColumn<QString>("Attachments");
        QTest::addColumn<QString>("Recipients");
        QTest::newRow("legacy SendLog") << "SendLog=1\n" << int(mmAlways) << int(zmNo) << "" << "";
        QTest::newRow("SendLog with AttachLog") << "AttachLog=2\nSendLog=1\n" << int(mmError) << int(zmNo) << "" << "";
        QTest::newRow("AsZip 2 without key") << "AsZip=2\nEncrypt=\n" << int(mmNone) << int(zmYes) << "" << "";
        QTest::newRow("attachments 0, 3, 9")
            << "Attachment0=\"/var/log/my run.log\"\nAttachment3=/b.txt\nAttachment9=/c|text/plain\nAttachment10=/never\n"
            << int(mmNone) << int(zmNo) << "\"/var/log/my run.log\",/b.txt,/c|text/plain" << "";
        QTest::newRow("recipient states") << "Recipients=#a@x.test,*b@x.test,c@x.test\n" << int(mmNone)
                                          << int(zmNo) << "" << "#a@x.test,*b@x.test,c@x.test";
        QTest::newRow("ordinals out of range") << "AttachLog=7\nAsZip=-1\nUseTLS=9\n" << int(mmNone) << int(zmNo) << "" << "";
    }
    void readCases()
    {
        QFETCH(QString, Lines);
        QFETCH(int, LogMode);
        QFETCH(int, ZipMode);
        QFETCH(QString, Attachments);
        QFETCH(QString, Recipients);
        const QString Path = FDir.filePath(QStringLiteral("read.buj"));
        QVERIFY(WriteForeignIni(Path, Lines));
        TMemIniFile Ini(Path);
        TMailData D;
        ReadMailData(Ini, QStringLiteral("Mail"), D);
        QCOMPARE(int(D.LogMode), LogMode);
        QCOMPARE(int(D.ZipMode), ZipMode);
        QCOMPARE(D.Attachments, Attachments);
        QCOMPARE(D.Recipients, Recipients);
        QCOMPARE(D.Port, 25);
        QCOMPARE(int(D.SecureMode), int(stNone));
        // Written back: no SendLog, attachments without gaps, recipients unchanged.
        WriteMailData(Ini, QStringLiteral("Mail"), D);
        QVERIFY(!Ini.ValueExists(QStringLiteral("Mail"), QStringLiteral("SendLog")));
        QCOMPARE(Ini.ReadString(QStringLiteral("Mail"), QStringLiteral("Recipients"), QString()), Recipients);
        const QStringList Items = SplitCommaText(Attachments);
        for (int N = 0; N < 10; ++N)
            QCOMPARE(Ini.ValueExists(QStringLiteral("Mail"), QStringLiteral("Attachment%1").arg(N)), N < Items.size());
        TMailData Again;
        ReadMailData(Ini, QStringLiteral("Mail"), Again);
        QCOMPARE(Again.Attachments, Attachments);
        QCOMPARE(int(Again.LogMode), LogMode);
    }

    // A file written by another program, read, written back whole and read by Python.
    void foreignFileRoundTrip()
    {
        const QString Path = FDir.filePath(QStringLiteral("job.buj"));
        QVERIFY(WriteForeignIni(Path, QStringLiteral(
            "SMTP = mail.example.test\nPort=587\nUsername=backup\nSender=Backup Box\n"
            "ReplyTo=admin@example.test\nRecipients=#ops@example.test,*off@example.test,me@example.test\n"
            "Subject=Backup %title% – Ergebnis\nUseTLS=2\nAttachLog=1\nAsZip=1\n")));
        TMailData D;
        {
            TMemIniFile Ini(Path);
            ReadMailData(Ini, QStringLiteral("Mail"), D);
        }
        QCOMPARE(D.SMTP, QStringLiteral("mail.example.test"));
        QCOMPARE(D.Port, 587);
        QCOMPARE(int(D.SecureMode), int(stRequired));
        QCOMPARE(D.Subject, QStringLiteral("Backup %title% – Ergebnis"));
        // Passwords of 64 characters beyond Latin-1 are kept whole.
        D.Password = QString(64, QChar(0x4E2D));
        D.CryptKey = QStringLiteral("Schlüssel ") + QString(54, QChar(0x263A));
        D.Attachments = QStringLiteral("\"/home/u/My Logs/a,b.log\",/var/log/x.log|text/plain");
        D.ZipMode = zmEncrypt;
        {
            auto Ini = TUnicodeIniFile::CreateForWrite(Path);
            WriteMailData(*Ini, QStringLiteral("Mail"), D);
            Ini->UpdateFile();
        }
        const ToolResult R = runPython(QStringLiteral(
            "import sys,configparser\n"
            "c=configparser.RawConfigParser(); c.optionxform=str\n"
            "c.read_string(open(sys.argv[1],'rb').read().decode('utf-16'))\n"
            "print(','.join(c['Mail'].keys())); print(c['Other']['Keep']); print(c['Mail']['Attachment0'])\n"), {Path});
        QVERIFY2(R.ok(), qPrintable(R.describe()));
        const QStringList Out = QString::fromUtf8(R.out).split(QLatin1Char('\n'));
        QCOMPARE(Out.value(0), QStringLiteral("SMTP,Port,Username,Password,Sender,ReplyTo,Recipients,Subject,"
                                              "UseTLS,AttachLog,AsZip,Encrypt,Attachment0,Attachment1"));
        QCOMPARE(Out.value(1), QStringLiteral("yes"));
        QCOMPARE(Out.value(2), QStringLiteral("\"/home/u/My Logs/a,b.log\""));
        TMemIniFile Ini(Path);
        TMailData Back;
        ReadMailData(Ini, QStringLiteral("Mail"), Back);
        QCOMPARE(Back.Password, D.Password);
        QCOMPARE(Back.CryptKey, D.CryptKey);
        QCOMPARE(Back.Attachments, D.Attachments);
        QCOMPARE(Back.Recipients, D.Recipients);
        QCOMPARE(int(Back.ZipMode), int(zmEncrypt));
        QCOMPARE(int(Back.LogMode), int(mmAlways));
    }

    // A file that holds a password is private after every write, whatever mode it was given
    // by hand (copied, restored from a backup), and so is its folder.
    void secretFilesArePrivate_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("mail settings") << "mail";
        QTest::newRow("mail settings of a backup job") << "job mail";
        QTest::newRow("backup job") << "job";
        QTest::newRow("restore job") << "restore";
        QTest::newRow("settings with a stored password") << "settings";
    }

    void secretFilesArePrivate()
    {
        QFETCH(QString, kind);
        const QString Folder = FDir.filePath(QStringLiteral("secret ") + kind);
        QVERIFY(QDir().mkpath(Folder));
        const QString Path = Folder + QStringLiteral("/file.ini");
        auto Old = TUnicodeIniFile::CreateForWrite(Path);
        Old->WriteString(QStringLiteral("Config"), QStringLiteral("Top"), QStringLiteral("1"));
        Old->UpdateFile();
        Old.reset();
        QCOMPARE(::chmod(QFile::encodeName(Path).constData(), 0644), 0);
        QCOMPARE(::chmod(QFile::encodeName(Folder).constData(), 0755), 0);
        TMailData Mail;
        Mail.SMTP = QStringLiteral("mail.example.test");
        Mail.Password = QStringLiteral("secret");
        QString Error, Reason;
        if (kind == QLatin1String("mail") || kind == QLatin1String("settings")) {
            auto Ini = TUnicodeIniFile::CreateForWrite(Path);
            if (kind == QLatin1String("mail"))
                WriteMailData(*Ini, QStringLiteral("Mail"), Mail);
            else
                Ini->WriteSecret(QStringLiteral("Config"), QStringLiteral("Password"), StoredPasswordText(QStringLiteral("pw")));
            Ini->UpdateFile();
        } else if (kind == QLatin1String("restore")) {
            QVERIFY(WriteRestoreJob(Path, TRestoreJob(), Error, Reason));
        } else {
            TBackupJob Job;
            Job.Destination = FDir.filePath(QStringLiteral("dest"));
            Job.CryptPwd = kind == QLatin1String("job") ? QStringLiteral("pw") : QString();
            TJobMailSection Section;
            if (kind == QLatin1String("job mail"))
                Section.Write = [&Mail](TMemIniFile& Ini, const QString& S) { WriteMailData(Ini, S, Mail); };
            QVERIFY2(WriteBackupJob(Path, Job, false, Section, Error, Reason), qPrintable(Error + Reason));
        }
        struct stat St {};
        QCOMPARE(::stat(QFile::encodeName(Path).constData(), &St), 0);
        QCOMPARE(St.st_mode & 07777, 0600u);
        QCOMPARE(St.st_uid, ::geteuid());
        QCOMPARE(::stat(QFile::encodeName(Folder).constData(), &St), 0);
        QCOMPARE(St.st_mode & 07777, 0700u);
    }

    void checkSettings_data()
    {
        QTest::addColumn<QString>("Server");
        QTest::addColumn<QString>("User");
        QTest::addColumn<int>("Recipients");
        QTest::addColumn<QString>("Sender");
        QTest::addColumn<QString>("Reply");
        QTest::addColumn<int>("Result");
        QTest::newRow("no server") << "" << "u" << 1 << "a@x" << "" << int(mcNoServer);
        QTest::newRow("no user") << "s" << " " << 1 << "a@x" << "" << int(mcNoUser);
        QTest::newRow("no recipient") << "s" << "u" << 0 << "a@x" << "" << int(mcNoRecipient);
        QTest::newRow("name and reply address") << "s" << "u" << 1 << "Backup" << "r@x" << int(mcOk);
        QTest::newRow("neither with @") << "s" << "u" << 1 << "Backup" << "nobody" << int(mcNoReply);
        QTest::newRow("sender address") << "s" << "u" << 1 << "a@x" << "" << int(mcOk);
    }
    void checkSettings()
    {
        QFETCH(QString, Server);
        QFETCH(QString, User);
        QFETCH(int, Recipients);
        QFETCH(QString, Sender);
        QFETCH(QString, Reply);
        QFETCH(int, Result);
        QCOMPARE(int(CheckMailSettings(Server, User, Recipients, Sender, Reply)), Result);
    }

    void rules()
    {
        QCOMPARE(PortForSecureMode(0, 3, 587), 465);
        QCOMPARE(PortForSecureMode(3, 1, 2525), 25);
        QCOMPARE(PortForSecureMode(2, 2, 2525), 2525);
        QCOMPARE(TestMailSender(QStringLiteral("b@x.test"), QStringLiteral("r@x.test")).Name, QStringLiteral("Sorvane"));
        QCOMPARE(TestMailSender(QStringLiteral("Backup"), QStringLiteral("r@x.test")).Address, QStringLiteral("r@x.test"));
        QCOMPARE(TestMailSender(QStringLiteral("Backup"), QStringLiteral("r@x.test")).Name, QStringLiteral("Backup"));
        QCOMPARE(PasswordDots(QStringLiteral("abc")), QString(3, QChar(0x25CF)));
        QStringList L(9, QStringLiteral("/x"));
        QCOMPARE(AppendAttachments(L, {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")}), 2);
        QCOMPARE(L.size(), 10);
        QCOMPARE(TestMailFailureText(QStringLiteral("h"), 25, {{seFailedRecipient, QStringLiteral("a@x")}, {seSmtp, QStringLiteral("550 no")}}),
                 QStringLiteral("Error during mail delivery (SMTP: h:25)\n - Could not deliver mail to a@x!\n - 550 no"));
        QCOMPARE(TestMailSuccessText(QStringLiteral("A: B <a@x>")), QStringLiteral("Mail notifications were sent to: A:\nB <a@x>"));
    }

    void dialogFillsAndReadsBack()
    {
        TMailDialog Dialog;
        TMailData D;
        D.SMTP = QStringLiteral("smtp.example.test");
        D.Username = QStringLiteral("u");
        D.Password = QStringLiteral("secret");
        D.Recipients = QStringLiteral("#a@x.test,*b@x.test,c@x.test");
        D.Sender = QStringLiteral("Backup");
        D.ReplyTo = QStringLiteral("r@x.test");
        D.Port = 587;
        D.SecureMode = stRequired;
        D.LogMode = mmNone;
        D.ZipMode = zmYes;
        D.Attachments = QStringLiteral("\"/a b.txt\",/c.log");
        Dialog.Prepare(nullptr, QStringLiteral("Daily: all files"), D, mmError);
        QCOMPARE(Dialog.lbRecipients->count(), 3);
        QCOMPARE(Dialog.lbRecipients->item(0)->checkState(), Qt::PartiallyChecked);
        QCOMPARE(Dialog.lbRecipients->item(1)->checkState(), Qt::Unchecked);
        QCOMPARE(Dialog.lbRecipients->item(2)->checkState(), Qt::Checked);
        QCOMPARE(Dialog.lbRecipients->item(0)->text(), QStringLiteral("a@x.test"));
        QCOMPARE(Dialog.edtSmtpPwd->text(), QString(6, QChar(0x25CF)));
        QVERIFY(Dialog.rbError->isChecked());
        QVERIFY(!Dialog.rgZip->isEnabled());
        Dialog.rbLogError->setChecked(true);
        QVERIFY(Dialog.rgZip->isEnabled());
        QCOMPARE(Dialog.lbAttach->count(), 2);
        // The port follows the TLS mode, over what the user typed.
        Dialog.edPort->setValue(2525);
        Dialog.cbSecureCloseUp(3);
        QCOMPARE(Dialog.edPort->value(), 465);
        Dialog.edPort->setValue(2526);
        Dialog.cbSecureCloseUp(1);
        QCOMPARE(Dialog.edPort->value(), 25);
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
        QVERIFY(Dialog.cbSecure->itemData(stExplicit, Qt::ToolTipRole).toString()
                    .contains(QStringLiteral("password is never sent unencrypted")));
    }

    void okRunsTheCheck()
    {
        RecordingMessageService Messages;
        TMailDialog Dialog;
        TMailData D;
        D.SMTP = QStringLiteral("s");
        D.Recipients = QStringLiteral("a@x.test");
        D.Sender = QStringLiteral("a@x.test");
        Dialog.Prepare(nullptr, QString(), D, 0);
        Dialog.show();
        Dialog.accept();
        QVERIFY(Dialog.isVisible());
        QCOMPARE(Messages.messages.size(), 1);
        QCOMPARE(Messages.messages[0].text, QStringLiteral("Please specify a user name!"));
        Dialog.edUsername->setEditText(QStringLiteral("u"));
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
        QTest::newRow("name and reply address") << "Backup Box" << "reply@x.test" << "Backup Box <reply@x.test>";
        // no reply address: no Reply-To header at all
        QTest::newRow("sender address, no reply") << "box@x.test" << "" << "Sorvane <box@x.test>";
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
        QList<bool> EnabledWhileSending;
        connect(&Mailer, &TmMailer::OnBeginSend, this, [&] {
            EnabledWhileSending << Dialog.isEnabled() << Dialog.btnTest->isEnabled();
            Dialog.btnTestClick();  // a second click meanwhile does nothing
        });
        QString Shown;
        whenModalOpens<TMailTestDialog>([&](TMailTestDialog* Status) {
            Shown = Status->stInfo->text();
            Status->accept();
        });
        Dialog.btnTestClick();
        QVERIFY(Dialog.isEnabled());
        QCOMPARE(EnabledWhileSending, (QList<bool> {false, false}));
        QVERIFY2(Shown.startsWith(QLatin1String("Mail notifications were sent to: ")), qPrintable(Shown));
        QCOMPARE(Server.messageCount(), 1);
        const QJsonObject Facts = Server.messageFacts(1);
        QCOMPARE(Facts.value(QStringLiteral("rcpt_tos")).toArray(),
                 (QJsonArray {"a@x.test", "b@x.test", "c@x.test"}));
        const QString Address = reply.isEmpty() ? sender : reply;
        QCOMPARE(Facts.value(QStringLiteral("mail_from")).toString(), Address);
        const QJsonObject Mail = inspectMail(Server.messagePath(1));
        QVERIFY(!MailHeader(Mail, QStringLiteral("User-Agent")).isEmpty());
        QCOMPARE(MailHeader(Mail, QStringLiteral("Sender")), Address);
        QCOMPARE(MailHeader(Mail, QStringLiteral("Reply-To")), reply);
        int ReplyHeaders = 0;
        for (const QJsonValue& H : Mail.value(QStringLiteral("headers")).toArray())
            if (H.toArray().at(0).toString().compare(QStringLiteral("Reply-To"), Qt::CaseInsensitive) == 0)
                ++ReplyHeaders;
        QCOMPARE(ReplyHeaders, reply.isEmpty() ? 0 : 1);
        QCOMPARE(MailHeader(Mail, QStringLiteral("From")), from);
        QVERIFY(MailHeader(Mail, QStringLiteral("Subject")).startsWith(QLatin1String("Sorvane: Mail delivery test on ")));
        QVERIFY(!Mailer.WriteLogFile());
    }

    // An attachment added or changed by typing its path.
    void editAttachmentByPath()
    {
        TMailDialog Dialog;
        TMailData D;
        D.Attachments = QStringLiteral("/srv/a.log");
        Dialog.Prepare(nullptr, QStringLiteral("Job"), D, 0);
        auto Type = [](const QString& Title, const QString& Text) {
            whenModalOpens<TInputTextDialog>([Title, Text](TInputTextDialog* Input) {
                QCOMPARE(Input->windowTitle(), Title);
                QCOMPARE(Input->Descriptor()->text(), QStringLiteral("File path:"));
                Input->TextFeld()->setEditText(Text);
                Input->accept();
            });
        };
        Dialog.lbAttach->clearSelection();
        Type(QStringLiteral("Add attachment"), QStringLiteral("  /home/u/report, final.txt "));
        Dialog.btnEditAttClick();
        QCOMPARE(Dialog.lbAttach->count(), 2);
        QCOMPARE(Dialog.lbAttach->item(1)->text(), QStringLiteral("/home/u/report, final.txt"));
        Dialog.lbAttach->setCurrentRow(0);
        Type(QStringLiteral("Edit attachment"), QStringLiteral("/srv/b.log"));
        Dialog.btnEditAttClick();
        QCOMPARE(Dialog.lbAttach->count(), 2);
        QCOMPARE(Dialog.lbAttach->item(0)->text(), QStringLiteral("/srv/b.log"));
        TMailData Out;
        int Mode = 0;
        Dialog.ReadBack(Out, Mode);
        // the comma stays inside its entry
        QCOMPARE(SplitCommaText(Out.Attachments), (QStringList {"/srv/b.log", "/home/u/report, final.txt"}));
        // full list: adding is refused, editing still goes
        RecordingMessageService Messages;
        for (int I = 2; I < 10; ++I)
            Dialog.lbAttach->addItem(QStringLiteral("/f%1").arg(I));
        Dialog.lbAttach->clearSelection();
        Dialog.btnEditAttClick();
        QCOMPARE(Dialog.lbAttach->count(), 10);
        QCOMPARE(Messages.messages.size(), 1);
        QCOMPARE(Messages.messages[0].text, QStringLiteral("The maximum number of attachments is 10!"));
    }

    // "Edit list ...": the sender and reply boxes share the address history; the other boxes
    // edit their own. Typed texts stay.
    void editListPopup()
    {
        TMailDialog Dialog;
        Dialog.hl = QStringList {"a@x.test", "b@x.test", "c@x.test"};
        TMailData D;
        D.Sender = QStringLiteral("typed sender");
        D.ReplyTo = QStringLiteral("b@x.test");
        D.SMTP = QStringLiteral("typed.server");
        static_cast<THistoryCombo*>(Dialog.edServer)->AssignList({"one.test", "two.test"});
        Dialog.Prepare(nullptr, QStringLiteral("Job"), D, 0);
        auto RemoveFirst = [] {
            whenModalOpens<TEditHistListDialog>([](TEditHistListDialog* Editor) {
                Editor->lbxStringList()->setCurrentRow(0);
                Editor->btnDelete()->click();
                Editor->OKBtn()->click();
            });
        };
        RemoveFirst();
        Dialog.pmiEditListClick(Dialog.edReply);
        QCOMPARE(Dialog.hl, (QStringList {"b@x.test", "c@x.test"}));
        for (QComboBox* C : {Dialog.edSender, Dialog.edReply}) {
            QCOMPARE(C->count(), 2);
            QCOMPARE(C->itemText(0), QStringLiteral("b@x.test"));
        }
        QCOMPARE(Dialog.edSender->currentText(), QStringLiteral("typed sender"));
        QCOMPARE(Dialog.edReply->currentText(), QStringLiteral("b@x.test"));
        RemoveFirst();
        Dialog.pmiEditListClick(Dialog.edServer);
        QCOMPARE(static_cast<THistoryCombo*>(Dialog.edServer)->HistoryList()->Strings(), QStringList {"two.test"});
        QCOMPARE(Dialog.edServer->currentText(), QStringLiteral("typed.server"));
        QCOMPARE(Dialog.hl.size(), 2);
    }

    void testMailFailure()
    {
        TmMailer Mailer;
        Mailer.SetTimeout(3000);
        TMailDialog Dialog;
        TMailData D;
        D.SMTP = QStringLiteral("localhost");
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
            Shown = Status->stInfo->text();
            Status->accept();
        });
        Dialog.btnTestClick();
        QVERIFY2(Shown.startsWith(QStringLiteral("Error during mail delivery (SMTP: localhost:%1)\n - ").arg(D.Port)),
                 qPrintable(Shown));
    }

    // A server that drips its greeting: the status window's Cancel ends the test.
    void testMailCancelled()
    {
        SmtpTestServer Server;
        SmtpTestServer::Options O;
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
        bool Offered = false;
        connect(&Mailer, &TmMailer::OnConnected, this, [&] {
            QPushButton* Cancel = StatusWindow().CancelButton();
            Offered = StatusWindow().isVisible() && Cancel->isVisible() && Cancel->isEnabled();
            Cancel->click();
        });
        QString Shown;
        whenModalOpens<TMailTestDialog>([&](TMailTestDialog* Status) {
            Shown = Status->stInfo->text();
            Status->accept();
        });
        Dialog.btnTestClick();
        QVERIFY(Offered);
        QVERIFY(Dialog.isEnabled());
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
        QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
        const QString Problem = screenFitProblem(&Dialog);
        QVERIFY2(Problem.isEmpty(), qPrintable(Problem));
    }

    void statusDialog()
    {
        RecordingMessageService Messages;
        Messages.answer = mrYes;
        const QString Log = FDir.filePath(QStringLiteral("SvSmtp.log"));
        QFile F(Log);
        QVERIFY(F.open(QIODevice::WriteOnly));
        F.write("S: 220 hello\n");
        F.close();
        TMailTestDialog Dialog;
        Dialog.Prepare(QStringLiteral("Done"), Log, mtCustom);
        QVERIFY(!Dialog.imgIcon->isVisibleTo(&Dialog));
        Dialog.Prepare(QStringLiteral("Failed\nsecond line"), Log, mtError);
        QVERIFY(Dialog.imgIcon->isVisibleTo(&Dialog));
        QCOMPARE(Dialog.lfn, Log);
        Dialog.btbDelLogClick();
        QCOMPARE(Messages.messages.size(), 1);
        QCOMPARE(Messages.messages[0].text, QStringLiteral("Delete log file \"%1\"?").arg(Log));
        QVERIFY(!QFile::exists(Log));
        QCOMPARE(MailStatusClientSize(52, 10, 200, 40, 50, 30, 20), QSize(292, 150));
    }
};

SORVANE_TEST_MAIN(TestBuMailDlg)
#include "tst_BuMailDlg.moc"
