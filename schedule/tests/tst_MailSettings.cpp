/*
 * Checks how mail settings are read from and written to ini files, which access modes those files
 * end up with, and the small rules of the mail form. Input comes from WriteForeignIni, where
 * Python produces the bytes, and the round trip hands the written file back to Python, so a
 * mistake shared by the reader and the writer still shows. The tests share one temporary folder
 * but use file names or subfolders of their own. A table test takes its rows from the slot of the
 * same name ending in _data.
 */
#include "common/Crypt.h"
#include "common/IniFileUtils.h"
#include "common/JobFiles.h"
#include "common/StringUtils.h"
#include "schedule/MailSettings.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::test;

namespace {

// A [Mail] section as another program writes it: UTF-16LE with byte-order mark, CR LF,
// blanks around "=", a comment and a foreign section.
bool WriteForeignIni(const QString& Path, const QString& MailLines)
{
    // Path and lines travel as arguments, so nothing in them needs escaping for Python. MailLines
    // must end in a line feed, since [Other] is appended directly behind it; without one the
    // header would be glued to the last value. The file is opened as bytes, so the mark FF FE and
    // the CR LF pairs are written unchanged.
    const QString Script = QStringLiteral(
        "import sys\n"
        "text = '[Unicode]\\r\\nEncoding=UTF-16LE\\r\\n; written elsewhere\\r\\n[Mail]\\r\\n' + "
        "sys.argv[2].replace('\\n', '\\r\\n') + '[Other]\\r\\nKeep = yes\\r\\n'\n"
        "open(sys.argv[1], 'wb').write(b'\\xff\\xfe' + text.encode('utf-16-le'))\n");
    return runPython(Script, {Path, MailLines}).ok();
}

}  // namespace

class TestMailSettings : public QObject {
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
        QTest::newRow("legacy SendLog") << "SendLog=1\n"
                                        << int(mmAlways) << int(zmNo) << ""
                                        << "";
        // AttachLog=2 wins over the legacy SendLog=1, though SendLog stands later in the section.
        QTest::newRow("SendLog with AttachLog") << "AttachLog=2\nSendLog=1\n"
                                                << int(mmError) << int(zmNo) << ""
                                                << "";
        QTest::newRow("AsZip 2 without key") << "AsZip=2\nEncrypt=\n"
                                             << int(mmNone) << int(zmYes) << ""
                                             << "";
        // Gaps are skipped: 0, 3 and 9 become three items joined by commas. The numbers end at 9,
        // so Attachment10 is not read. The quotes around the path with a blank stay in the string.
        QTest::newRow("attachments 0, 3, 9")
            << "Attachment0=\"/var/log/my "
               "run.log\"\nAttachment3=/b.txt\nAttachment9=/c|text/plain\nAttachment10=/never\n"
            << int(mmNone) << int(zmNo) << "\"/var/log/my run.log\",/b.txt,/c|text/plain"
            << "";
        QTest::newRow("recipient states") << "Recipients=#a@x.test,*b@x.test,c@x.test\n"
                                          << int(mmNone) << int(zmNo) << ""
                                          << "#a@x.test,*b@x.test,c@x.test";
        // An ordinal outside the enum counts as the none value, not as the nearest one:
        // AttachLog=7 gives mmNone, AsZip=-1 gives zmNo, and UseTLS=9 gives stNone, which
        // readCases checks.
        QTest::newRow("ordinals out of range") << "AttachLog=7\nAsZip=-1\nUseTLS=9\n"
                                               << int(mmNone) << int(zmNo) << ""
                                               << "";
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
        // No row names a port or a valid UseTLS, so this value and the next hold for the whole
        // table as defaults.
        QCOMPARE(D.Port, 25);
        QCOMPARE(int(D.SecureMode), int(stNone));
        // Written back: no SendLog, attachments without gaps, recipients unchanged.
        WriteMailData(Ini, QStringLiteral("Mail"), D);
        QVERIFY(!Ini.ValueExists(QStringLiteral("Mail"), QStringLiteral("SendLog")));
        QCOMPARE(Ini.ReadString(QStringLiteral("Mail"), QStringLiteral("Recipients"), QString()),
            Recipients);
        // With items read from 0, 3 and 9, the keys 0 to 2 must exist and 3 to 9 must not. A
        // writer that left old keys in place would still show Attachment3 and Attachment9 and
        // bring them back on the next read.
        const QStringList Items = SplitCommaText(Attachments);
        for (int N = 0; N < 10; ++N)
            QCOMPARE(Ini.ValueExists(QStringLiteral("Mail"), QStringLiteral("Attachment%1").arg(N)),
                N < Items.size());
        TMailData Again;
        ReadMailData(Ini, QStringLiteral("Mail"), Again);
        QCOMPARE(Again.Attachments, Attachments);
        QCOMPARE(int(Again.LogMode), LogMode);
    }

    // A file written by another program, read, written back whole and read by Python.
    void foreignFileRoundTrip()
    {
        const QString Path = FDir.filePath(QStringLiteral("job.buj"));
        // The blanks around the first = must not end up in the value, and the dash in the subject
        // lies outside Latin-1, so a reader that narrowed the text would lose it.
        QVERIFY(WriteForeignIni(Path,
            QStringLiteral(
                "SMTP = mail.example.test\nPort=587\nUsername=backup\nSender=Backup Box\n"
                "ReplyTo=admin@example.test\nRecipients=#ops@example.test,*off@example.test,me@"
                "example.test\n"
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
        // The comma in a,b.log sits inside quotes, so this is two attachments, not three; the
        // quotes must survive into Attachment0.
        D.Attachments = QStringLiteral("\"/home/u/My Logs/a,b.log\",/var/log/x.log|text/plain");
        D.ZipMode = zmEncrypt;
        {
            auto Ini = TUnicodeIniFile::CreateForWrite(Path);
            WriteMailData(*Ini, QStringLiteral("Mail"), D);
            Ini->UpdateFile();
        }
        // optionxform=str keeps the case of the keys, which configparser would otherwise lower,
        // and the raw parser leaves the percent signs of the subject alone.
        const ToolResult R = runPython(
            QStringLiteral("import sys,configparser\n"
                           "c=configparser.RawConfigParser(); c.optionxform=str\n"
                           "c.read_string(open(sys.argv[1],'rb').read().decode('utf-16'))\n"
                           "print(','.join(c['Mail'].keys())); print(c['Other']['Keep']); "
                           "print(c['Mail']['Attachment0'])\n"),
            {Path});
        QVERIFY2(R.ok(), qPrintable(R.describe()));
        // One line per print: the keys, the foreign value, the first attachment. value() gives an
        // empty string for a missing line, so short output fails a comparison instead of crashing.
        const QStringList Out = QString::fromUtf8(R.out).split(QLatin1Char('\n'));
        // Order counts: Password, Encrypt and the attachments were not in the file that was read,
        // yet Password must stand behind Username and not at the end.
        QCOMPARE(Out.value(0),
            QStringLiteral("SMTP,Port,Username,Password,Sender,ReplyTo,Recipients,Subject,"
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
        // A folder for each row, since the folder's mode is part of what is checked.
        const QString Folder = FDir.filePath(QStringLiteral("secret ") + kind);
        QVERIFY(QDir().mkpath(Folder));
        const QString Path = Folder + QStringLiteral("/file.ini");
        // The file exists before the write under test and is then opened up to 0644 in a 0755
        // folder. Without this step, a writer that sets the mode just when it creates a file would
        // pass too.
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
                Ini->WriteSecret(QStringLiteral("Config"), QStringLiteral("Password"),
                    StoredPasswordText(QStringLiteral("pw")));
            Ini->UpdateFile();
        } else if (kind == QLatin1String("restore")) {
            // The job is default-constructed and gets no password here, yet its file must come out
            // as private as the others.
            QVERIFY(WriteRestoreJob(Path, TRestoreJob(), Error, Reason));
        } else {
            TBackupJob Job;
            Job.Destination = FDir.filePath(QStringLiteral("dest"));
            // Each of the two job rows holds one secret: "job" has CryptPwd and no mail section,
            // "job mail" leaves CryptPwd empty and gets its password through Section.Write.
            Job.CryptPwd = kind == QLatin1String("job") ? QStringLiteral("pw") : QString();
            TJobMailSection Section;
            if (kind == QLatin1String("job mail"))
                Section.Write = [&Mail](TMemIniFile& Ini, const QString& S) {
                    WriteMailData(Ini, S, Mail);
                };
            QVERIFY2(WriteBackupJob(Path, Job, false, Section, Error, Reason),
                qPrintable(Error + Reason));
        }
        struct stat St { };
        QCOMPARE(::stat(QFile::encodeName(Path).constData(), &St), 0);
        // 07777 cuts off the file type but keeps the setuid, setgid and sticky bits, so these must
        // be clear as well. The u suffix gives both sides one type, which QCOMPARE asks for.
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
        QTest::newRow("no server") << ""
                                   << "u" << 1 << "a@x"
                                   << "" << int(mcNoServer);
        QTest::newRow("no user") << "s"
                                 << " " << 1 << "a@x"
                                 << "" << int(mcNoUser);
        QTest::newRow("no recipient") << "s"
                                      << "u" << 0 << "a@x"
                                      << "" << int(mcNoRecipient);
        // One address is enough: Backup with r@x passes, a@x as the sender passes, but Backup with
        // nobody ends in mcNoReply.
        QTest::newRow("name and reply address") << "s"
                                                << "u" << 1 << "Backup"
                                                << "r@x" << int(mcOk);
        QTest::newRow("neither with @") << "s"
                                        << "u" << 1 << "Backup"
                                        << "nobody" << int(mcNoReply);
        QTest::newRow("sender address") << "s"
                                        << "u" << 1 << "a@x"
                                        << "" << int(mcOk);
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
        // The pair 0, 3 replaces 587 by 465, and 3, 1 replaces even the unusual 2525 by 25; with
        // both modes equal, as in 2, 2, the port 2525 is kept.
        QCOMPARE(PortForSecureMode(0, 3, 587), 465);
        QCOMPARE(PortForSecureMode(3, 1, 2525), 25);
        QCOMPARE(PortForSecureMode(2, 2, 2525), 2525);
        // A sender that is itself an address gets a fixed display name; a plain name is kept and
        // takes the reply address.
        QCOMPARE(TestMailSender(QStringLiteral("b@x.test"), QStringLiteral("r@x.test")).Name,
            QStringLiteral("Sorvane"));
        QCOMPARE(TestMailSender(QStringLiteral("Backup"), QStringLiteral("r@x.test")).Address,
            QStringLiteral("r@x.test"));
        QCOMPARE(TestMailSender(QStringLiteral("Backup"), QStringLiteral("r@x.test")).Name,
            QStringLiteral("Backup"));
        QCOMPARE(PasswordDots(QStringLiteral("abc")), QString(3, QChar(0x25CF)));
        // Nine entries leave room for one of the three: the list stops at 10, and the result 2
        // counts those left out.
        QStringList L(9, QStringLiteral("/x"));
        QCOMPARE(AppendAttachments(
                     L, {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")}),
            2);
        QCOMPARE(L.size(), 10);
        QCOMPARE(
            TestMailFailureText(QStringLiteral("h"), 25,
                {{seFailedRecipient, QStringLiteral("a@x")}, {seSmtp, QStringLiteral("550 no")}}),
            QStringLiteral("Error during mail delivery (SMTP: h:25)\n - Could not deliver mail to "
                           "a@x!\n - 550 no"));
        // The blank behind the colon in the passed text becomes a line break.
        QCOMPARE(TestMailSuccessText(QStringLiteral("A: B <a@x>")),
            QStringLiteral("Mail notifications were sent to: A:\nB <a@x>"));
    }
};

SORVANE_TEST_MAIN(TestMailSettings)
#include "tst_MailSettings.moc"
