/*
 * Sends mails with TmMailer to local SMTP test servers and checks three things: what Send returns,
 * what its error list holds and what the server recorded. Cases without a server test the helper
 * functions and the message that SaveToFile writes. initTestCase prepares the TLS files and
 * launches the shared servers. A case then gets one through Shared, notes its event or message
 * count, sends through a mailer from Mailer, and compares the counts. Delivered or saved mails are
 * parsed by inspectMail, so an independent reader judges their structure. Since the shared servers
 * keep their records over the whole run, a case may look only at what was added after its own
 * start.
 */
#include "schedule/mMailer10.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/SmtpTestServer.h"
#include "tests/support/TestEnv.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

using namespace sorvane::test;

// Lets the enum be a column of tls_data: QTest::addColumn and QFETCH carry their values through
// Qt's meta-type system.
Q_DECLARE_METATYPE(TSecTransfer)

namespace {

// Gives lower-case hex, the form in which the "sha256" field of a parsed part is compared. Equal
// digests show that an attachment arrived byte for byte.
QString Sha256(const QByteArray& Data)
{
    return QString::fromLatin1(QCryptographicHash::hash(Data, QCryptographicHash::Sha256).toHex());
}

// Returns the value of the first header of that name, ignoring case; each entry of "headers" is a
// pair of name and value. A missing header and an empty one both give an empty string, so use
// HasHeader where presence itself matters.
QString Header(const QJsonObject& Mail, const QString& Name)
{
    for (const QJsonValue& H : Mail.value(QStringLiteral("headers")).toArray()) {
        const QJsonArray Pair = H.toArray();
        if (Pair.at(0).toString().compare(Name, Qt::CaseInsensitive) == 0)
            return Pair.at(1).toString();
    }
    return {};
}

// Tells an absent header from an empty one, which Header cannot do. deliveredMessage needs this to
// show that no Bcc header is left in the mail.
bool HasHeader(const QJsonObject& Mail, const QString& Name)
{
    for (const QJsonValue& H : Mail.value(QStringLiteral("headers")).toArray())
        if (H.toArray().at(0).toString().compare(Name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Drops the multipart containers and keeps the order of the rest, so index 0 is the body text and
// the attachments follow in the order they were added. A part without the "multipart" key counts
// as a leaf, because toBool gives false for a missing value.
QJsonArray LeafParts(const QJsonObject& Mail)
{
    QJsonArray Out;
    for (const QJsonValue& P : Mail.value(QStringLiteral("parts")).toArray())
        if (!P.toObject().value(QStringLiteral("multipart")).toBool())
            Out.append(P);
    return Out;
}

// Makes a failed Send readable in the test output: errors of type 1 and 2 with the texts "a" and
// "b" become "1:a | 2:b".
QString ErrorsText(const TSendErrors& Errors)
{
    QStringList L;
    for (const TSendError& E : Errors)
        L << QStringLiteral("%1:%2").arg(int(E.ErrType)).arg(E.ErrMsg);
    return L.join(QStringLiteral(" | "));
}

// Listening on port 0 lets the system pick a free port. Once the probe is closed nothing listens
// there, so connectionFailures gets a refused connection instead of a time-out.
quint16 ClosedPort()
{
    QTcpServer Probe;
    Probe.listen(QHostAddress::LocalHost, 0);
    const quint16 Port = Probe.serverPort();
    Probe.close();
    return Port;
}

}  // namespace

// Qt Test calls the private slots in the order of their declaration, and a slot with a partner
// named with _data once for each row of it. All of them run on this one object, so the folder, the
// TLS files and the servers below carry over from case to case.
class TestMailer : public QObject {
    Q_OBJECT

private:
    // Removed together with the test object. The cases share it, so two of them using the same
    // file name would overwrite each other's files.
    QTemporaryDir FDir;
    QString FTlsFolder;  // the three TLS files under the names the programs pass

    // Builds a mailer that can send as it stands; a case changes just the property it is about.
    // With Tls false it is made without the certificate files, which is how tlsUnavailable gets a
    // mailer that cannot do TLS.
    std::unique_ptr<TmMailer> Mailer(quint16 Port, bool Tls = true)
    {
        auto M = Tls ? std::make_unique<TmMailer>(nullptr, FTlsFolder + QLatin1Char('/'),
                     QString::fromLatin1(MailRootCertName), QString::fromLatin1(MailCertName),
                     QString::fromLatin1(MailKeyName), QString::fromLatin1(MailKeyPassword))
                     : std::make_unique<TmMailer>();
        // The host is given by name because the tls case expects this very name as the server name
        // sent in the TLS handshake.
        M->Host = QStringLiteral("localhost");
        M->Port = Port;
        M->From = {QStringLiteral("Sorvane"), QStringLiteral("backup@example.test")};
        M->SetRecipientsText(QStringLiteral("Ann <ann@example.test>"));
        M->Subject = QStringLiteral("Test");
        M->AddToBody(QStringLiteral("Hello"));
        M->SetTimeout(15000);
        // Only the name is set here. The cases that read a log, or must not write one, also call
        // SetWriteLogFile(true).
        M->SetLogname(FDir.path() + QStringLiteral("/smtp.log"));
        return M;
    }

    // One server per set of options, kept for the whole run and started all at once at the
    // beginning: starting one costs more than most cases. Cases compare event and message
    // counts before and after.
    std::map<QString, std::unique_ptr<SmtpTestServer>> FServers;
    // Two sets of options share a server exactly when this text is equal. Auth({"LOGIN"}, "right")
    // with an empty refuse list and both flags off gives "plain|LOGIN|tim|right||0|0". An option
    // that is not part of the key, such as dripMs, does not keep two sets apart, so a case that
    // depends on one needs a server of its own.
    static QString Key(const SmtpTestServer::Options& O)
    {
        return QStringList {O.mode, O.auth.join(QLatin1Char(',')), O.user, O.password,
            O.refuse.join(QLatin1Char(',')), QString::number(O.no8BitMime),
            QString::number(O.untrusted)}
            .join(QLatin1Char('|'));
    }
    // Starts a server for these options unless there already is one, and does not check whether it
    // is ready; that is left to Shared. Thus initTestCase can launch many without waiting for each
    // in turn.
    void Launch(const SmtpTestServer::Options& O)
    {
        // The lookup inserts an empty pointer for a new key, and the reference makes the
        // assignment below store the server in the map itself.
        auto& Slot = FServers[Key(O)];
        if (!Slot) {
            Slot = std::make_unique<SmtpTestServer>();
            Slot->launch(O);
        }
    }
    // Returns a server that is ready for connections, or null after a warning with its error text.
    // The caller has to check with QVERIFY, which cannot be used here because it returns without a
    // value. The pointer stays owned by FServers. A set that initTestCase did not launch is
    // started here, just later.
    SmtpTestServer* Shared(const SmtpTestServer::Options& O)
    {
        Launch(O);
        SmtpTestServer* Server = FServers[Key(O)].get();
        // Has to succeed before a case asks for the port or the events, since Launch returns
        // without checking the start.
        if (!Server->waitReady()) {
            qWarning("%s", qPrintable(Server->error()));
            return nullptr;
        }
        return Server;
    }
    // Options for a server that knows the user "tim" with this password. Equal arguments give an
    // equal key, so a case that repeats the call made in initTestCase finds the server already
    // running.
    static SmtpTestServer::Options Auth(const QStringList& Offered, const QString& Password,
        const QString& Mode = QStringLiteral("plain"), bool Untrusted = false)
    {
        SmtpTestServer::Options O;
        O.mode = Mode;
        O.auth = Offered;
        O.user = QStringLiteral("tim");
        O.password = Password;
        O.untrusted = Untrusted;
        return O;
    }
    // The ä takes two bytes in UTF-8, so a login succeeds only if mailer and server encode the
    // password alike. The blank makes sure that it is not cut at white space.
    static inline const QString SaslPassword = QStringLiteral("tänstaaf secret");
    // The order is fixed: sasl_data picks its rows by index, 0 to 4. A new offer belongs at the
    // end and needs a row there.
    static QList<QStringList> SaslOffers()
    {
        return {{"LOGIN"}, {"PLAIN"}, {"CRAM-MD5"}, {"CRAM-SHA1"},
            {"CRAM-SHA1", "CRAM-MD5", "PLAIN", "LOGIN"}};
    }
    // Names of the events from index From on. Callers pass the size of events() taken before their
    // Send, so that what earlier cases did on the same server stays out; if nothing was added the
    // list is empty.
    static QStringList EventNamesFrom(const SmtpTestServer* Server, qsizetype From)
    {
        QStringList Names;
        const QList<QJsonObject> All = Server->events();
        for (qsizetype I = From; I < All.size(); ++I)
            Names << All[I].value(QStringLiteral("event")).toString();
        return Names;
    }

    // Starts a server that belongs to one case alone and ends with it. Used for the "silent" and
    // "drip" modes, which never give a normal greeting in reasonable time.
    bool Start(SmtpTestServer& Server, const SmtpTestServer::Options& Options)
    {
        if (!Server.start(Options)) {
            qWarning("%s", qPrintable(Server.error()));
            return false;
        }
        return true;
    }

    // Writes the file anew, replacing one of the same name, and returns its full path, or an empty
    // string if opening or writing fails. The file is closed when the function returns, so the
    // mailer finds the complete content.
    QString WriteFile(const QString& Name, const QByteArray& Data)
    {
        const QString Path = FDir.path() + QLatin1Char('/') + Name;
        QFile F(Path);
        if (!F.open(QIODevice::WriteOnly) || F.write(Data) != Data.size())
            return {};
        return Path;
    }

private Q_SLOTS:
    // Runs before the other slots. If a check fails here, Qt Test runs none of the cases, so a
    // lacking tool or certificate shows up once and not as a row of odd failures.
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        QVERIFY2(!smtpPython().isEmpty(), "python3-aiosmtpd is needed (setup.sh installs it)");
        const TestCertificates& C = testCertificates();
        // Checked before the copies below, which need the paths in C.
        QVERIFY2(C.ok, qPrintable(C.error));
        FTlsFolder = FDir.path() + QStringLiteral("/tls");
        QVERIFY(QDir().mkpath(FTlsFolder));
        // Copied under the names that Mailer passes to the constructor. QFile::copy does not
        // overwrite, which suits the fresh folder: a failure here is a real one.
        QVERIFY(QFile::copy(C.caPem, FTlsFolder + QLatin1Char('/') + MailRootCertName));
        QVERIFY(QFile::copy(C.clientCrt, FTlsFolder + QLatin1Char('/') + MailCertName));
        QVERIFY(QFile::copy(C.clientKey, FTlsFolder + QLatin1Char('/') + MailKeyName));
        // Every server the cases share, started together.
        SmtpTestServer::Options O;
        // The default server first, then the same one without 8BITMIME, which deliveredMessage and
        // eightBitBody use to see the body encoded otherwise.
        Launch(O);
        O.no8BitMime = true;
        Launch(O);
        // Set back to the defaults, as otherwise no8BitMime would stay set and the next key would
        // not match the one refusedRecipient asks for.
        O = {};
        O.refuse = {QStringLiteral("bad@example.test")};
        Launch(O);
        O = {};
        O.mode = QStringLiteral("starttls");
        Launch(O);
        // From here on the sets repeat those built in sasl, authFailures, emptyPasswordSkipsAuth
        // and tls. If one is left out or differs, Shared still starts it, but in the middle of the
        // run and with a wait.
        for (const QStringList& Offered : SaslOffers())
            Launch(Auth(Offered, SaslPassword));
        // The list type is spelled out because the loop needs elements of one deducible type. The
        // last, empty list is the server that offers no AUTH at all.
        for (const QStringList& Offered : {QStringList {"LOGIN"}, QStringList {"CRAM-MD5"},
                 QStringList {"XOAUTH2"}, QStringList()})
            Launch(Auth(Offered, QStringLiteral("right")));
        Launch(Auth({QStringLiteral("LOGIN"), QStringLiteral("PLAIN")}, QStringLiteral("x")));
        for (const char* Mode : {"starttls", "plain", "require-starttls", "implicit"})
            Launch(
                Auth({QStringLiteral("PLAIN")}, QStringLiteral("pw"), QString::fromLatin1(Mode)));
        // The same options once more but with the untrusted flag, which is part of the key, so
        // these are servers of their own beside the trusted ones.
        for (const char* Mode : {"starttls", "implicit"})
            Launch(Auth(
                {QStringLiteral("PLAIN")}, QStringLiteral("pw"), QString::fromLatin1(Mode), true));
    }

    // ---- Without a server ----

    // The files the build makes: TLS available, and the key opens with the fixed password.
    void buildCertificates()
    {
        // SORVANE_BUILD_DIR has to be a string literal, since it is joined with the next one at
        // compile time. The slash at the end matters: the file names are appended directly.
        const QString Folder = QStringLiteral(SORVANE_BUILD_DIR "/share/sorvane/");
        TmMailer M(nullptr, Folder, MailRootCertName, MailCertName, MailKeyName, MailKeyPassword);
        QVERIFY(M.TLSAvailable());
        // With -noout openssl just has to decrypt and parse the key, so its exit code tells
        // whether the password fits.
        const ToolResult R = runTool(QStringLiteral("openssl"),
            {"pkey", "-in", Folder + MailKeyName, "-passin",
                QStringLiteral("pass:") + MailKeyPassword, "-noout"});
        QVERIFY2(R.ok(), qPrintable(R.describe()));
        // Shows that the mailer's own certificate was issued under the root that goes with it.
        const ToolResult Verify = runTool(QStringLiteral("openssl"),
            {"verify", "-CAfile", Folder + MailRootCertName, Folder + MailCertName});
        QVERIFY2(Verify.ok(), qPrintable(Verify.describe()));
    }

    // Both rows use the same user, password and challenge; only the hash differs.
    void cramResponse_data()
    {
        QTest::addColumn<bool>("Sha1");
        QTest::addColumn<QByteArray>("Expected");
        // RFC 2195's example.
        QTest::newRow("CRAM-MD5") << false << QByteArray("tim b913a602c7eda7a495b4e6e7334d3890");
        // The SHA-1 value is computed by Python's hmac module and not by the code under test. If
        // Python fails, the expected value is just "tim " and the comparison fails, so the row
        // cannot pass by accident.
        const ToolResult R = runPython(QStringLiteral(
            "import hmac,hashlib;print(hmac.new(b'tanstaaftanstaaf',"
            "b'<1896.697170952@postoffice.reston.mci.net>',hashlib.sha1).hexdigest())"));
        QTest::newRow("CRAM-SHA1") << true << QByteArray("tim " + R.out.trimmed());
    }
    void cramResponse()
    {
        QFETCH(bool, Sha1);
        QFETCH(QByteArray, Expected);
        // The challenge goes in as plain text with its angle brackets, not in Base64. The result
        // is the user name, one blank and the HMAC in hex, also before any Base64 encoding.
        QCOMPARE(CramResponse(
                     "tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>", Sha1),
            Expected);
    }

    // The mailer's own preference decides, not the order of the offer: LOGIN stands last in the
    // first row and is still chosen, and PLAIN comes before CRAM-MD5. The rows say nothing on
    // which of the two CRAM forms goes first.
    void chooseMechanism_data()
    {
        QTest::addColumn<QStringList>("Offered");
        QTest::addColumn<QString>("Chosen");
        QTest::newRow("all four") << QStringList {"CRAM-SHA1", "CRAM-MD5", "PLAIN", "LOGIN"}
                                  << "LOGIN";
        QTest::newRow("plain and cram") << QStringList {"CRAM-MD5", "PLAIN"} << "PLAIN";
        // Offers are compared without regard to case, but the result is in upper case.
        QTest::newRow("lower case") << QStringList {"cram-sha1"} << "CRAM-SHA1";
        // An empty result means that there is no common mechanism; authFailures shows that Send
        // then fails.
        QTest::newRow("none of ours") << QStringList {"XOAUTH2", "GSSAPI"} << "";
    }
    void chooseMechanism()
    {
        QFETCH(QStringList, Offered);
        QFETCH(QString, Chosen);
        QCOMPARE(ChooseSaslMechanism(Offered), Chosen);
    }

    // The comma inside the quotes does not split, the empty entry between ",," is dropped, and an
    // address may stand bare or in angle brackets with no name. That makes four entries.
    void addressList()
    {
        const QList<TEmailAddress> L = ParseEmailAddresses(QStringLiteral(
            "\"Doe, John\" <jd@x.test>, ann@x.test,, <b@x.test> , Émile <e@x.test>"));
        QCOMPARE(L.size(), 4);
        QCOMPARE(L[0].Name, QStringLiteral("Doe, John"));
        QCOMPARE(L[0].Address, QStringLiteral("jd@x.test"));
        QCOMPARE(L[1].Address, QStringLiteral("ann@x.test"));
        QCOMPARE(L[2].Address, QStringLiteral("b@x.test"));
        QCOMPARE(L[3].Name, QStringLiteral("Émile"));
        // There and back again: the text form has to quote "Doe, John" anew, or its comma would
        // split the name and give five entries.
        QCOMPARE(ParseEmailAddresses(EmailAddressesText(L)).size(), 4);
        QCOMPARE(ParseEmailAddresses(EmailAddressesText(L))[0].Name, QStringLiteral("Doe, John"));
    }

    // A line holds 57 bytes, which become 76 characters plus CR LF. So 57 bytes fill one line
    // exactly, 58 begin a second one, 114 fill two, and 0 bytes give no line at all.
    void base64Lines()
    {
        // Against Python's encoder, around the line length.
        for (int Size : {0, 1, 2, 3, 56, 57, 58, 114, 1000}) {
            QByteArray Data(Size, Qt::Uninitialized);
            // The multiplier 7 is odd, so the pattern runs through all 256 byte values before it
            // repeats; the size of 1000 covers them all.
            for (int I = 0; I < Size; ++I)
                Data[I] = char(I * 7 + 3);
            QByteArray Ours;
            AppendBase64Lines(Ours, Data.constData(), Data.size());
            // The size has to be right to the byte before anything is encoded. For 58 bytes it is
            // 76 + 2 for the full line and 4 + 2 for the rest, 84 in all.
            QCOMPARE(qint64(Ours.size()), Base64LinesSize(Size));
            // Python's encodebytes ends each line with LF, the last one too; the replacement turns
            // these into the CR LF that a mail needs. The data goes in through standard input.
            const ToolResult R = runPython(
                QStringLiteral(
                    "import sys,base64;d=sys.stdin.buffer.read();"
                    "sys.stdout.buffer.write(base64.encodebytes(d).replace(b'\\n',b'\\r\\n'))"),
                {}, Data);
            QVERIFY(R.ok());
            QCOMPARE(Ours, R.out);
        }
    }

    // Headers that would inject lines and addresses that cannot be sent: refused before any
    // connection, as an entry of the error list.
    void refusedHeaders_data()
    {
        // Field names the property that refusedHeaders sets, Value is the text that must be
        // refused there. The rows cover CR LF as well as a lone LF.
        QTest::addColumn<QString>("Field");
        QTest::addColumn<QString>("Value");
        QTest::newRow("subject CR LF") << "subject"
                                       << "Hi\r\nBcc: evil@x.test";
        QTest::newRow("subject LF") << "subject"
                                    << "Hi\nX: y";
        QTest::newRow("sender name") << "fromname"
                                     << "Me\r\nX: y";
        QTest::newRow("recipient address") << "to"
                                           << "a@x.test\r\nRCPT TO:<evil@x.test>";
        QTest::newRow("address with blank") << "to"
                                            << "a b@x.test";
        QTest::newRow("extra header") << "extra"
                                      << "v\r\nBcc: evil@x.test";
        // Here the name is the trouble, not the value: a Bcc header would show the hidden
        // recipients to everyone who gets the mail.
        QTest::newRow("extra header named Bcc") << "extraname"
                                                << "Bcc";
    }
    void refusedHeaders()
    {
        QFETCH(QString, Field);
        QFETCH(QString, Value);
        SmtpTestServer* Server = Shared({});
        QVERIFY(Server);
        // An unchanged event count at the end shows that the refusal came before anything was said
        // to the server.
        const qsizetype Before = Server->events().size();
        auto M = Mailer(Server->port());
        // For "to" the list is set directly and not through SetRecipientsText, so the bad address
        // reaches Send just as it stands, without the parser in between.
        if (Field == QLatin1String("subject"))
            M->Subject = Value;
        else if (Field == QLatin1String("fromname"))
            M->From.Name = Value;
        else if (Field == QLatin1String("to"))
            M->Recipients = {{QString(), Value}};
        else if (Field == QLatin1String("extra"))
            M->AddExtraHeader(QStringLiteral("X-Note"), Value);
        else
            M->AddExtraHeader(Value, QStringLiteral("evil@x.test"));
        QVERIFY(!M->Send());
        QCOMPARE(M->ErrorList().size(), 1);
        // The type tells where it failed: seUnknown is for a mail that could not be built, seSmtp
        // for a failed session, seNoSecure for missing TLS.
        QCOMPARE(M->ErrorList()[0].ErrType, seUnknown);
        QCOMPARE(Server->events().size(), Before);
    }

    // A message that cannot be built is an error entry, and nothing is connected.
    void unreadableAttachment_data()
    {
        // Each entry is a path, optionally followed by a bar and a type. The last row puts a line
        // break into the type, which would end up in the header of the part.
        QTest::addColumn<QString>("Entry");
        QTest::newRow("missing") << "/nonexistent/sorvane-log.txt|text/plain";
        QTest::newRow("folder") << "/tmp";
        QTest::newRow("bad type") << "/etc/hostname|text/plain\r\nX-Evil: 1";
    }
    void unreadableAttachment()
    {
        QFETCH(QString, Entry);
        SmtpTestServer* Server = Shared({});
        QVERIFY(Server);
        const qsizetype Before = Server->events().size();
        auto M = Mailer(Server->port());
        M->Attachments.AttachedFiles << Entry;
        QVERIFY(!M->Send());
        QCOMPARE(M->ErrorList().size(), 1);
        QCOMPARE(M->ErrorList()[0].ErrType, seUnknown);
        QCOMPARE(Server->events().size(), Before);
        // Saving builds the same message, so it has to fail as well, and it must not leave an
        // empty or half-written file behind.
        QVERIFY(!M->SaveToFile(FDir.path() + QStringLiteral("/never.eml")));
        QVERIFY(!QFile::exists(FDir.path() + QStringLiteral("/never.eml")));
    }

    // The structure of the message by content type, as Python's email package reads it.
    void contentTypes_data()
    {
        // An int stands for TContentType here and is cast back in the case, which spares a second
        // meta-type declaration.
        QTest::addColumn<int>("Type");
        QTest::addColumn<QStringList>("Body");
        QTest::addColumn<QStringList>("Html");
        QTest::addColumn<QStringList>("Leaves");  // type;charset of each leaf part
        const QStringList Html {QStringLiteral("<p>Grüße</p>")};
        // With ctAscii the text decides the charset: "Grüße" fits into Latin-1, while the dash and
        // the Cyrillic letters of the next row do not and lead to UTF-8.
        QTest::newRow("ascii latin-1") << int(ctAscii) << QStringList {"Grüße"} << QStringList()
                                       << QStringList {"text/plain;iso-8859-1"};
        QTest::newRow("ascii beyond latin-1") << int(ctAscii) << QStringList {"Zürich – Київ"}
                                              << QStringList() << QStringList {"text/plain;utf-8"};
        QTest::newRow("html with text")
            << int(ctHtml) << QStringList {"Grüße"} << Html
            << QStringList {"text/plain;iso-8859-1", "text/html;iso-8859-1"};
        QTest::newRow("html alone")
            << int(ctHtml) << QStringList() << Html << QStringList {"text/html;iso-8859-1"};
        // An HTML body is given but no HTML part is expected: ctUtf8 sends plain text only.
        QTest::newRow("utf-8") << int(ctUtf8) << QStringList {"日本語", "zwei"} << Html
                               << QStringList {"text/plain;utf-8"};
        // Even an empty body gives one text part; the mail is not left without content.
        QTest::newRow("utf-8 empty body")
            << int(ctUtf8) << QStringList() << QStringList() << QStringList {"text/plain;utf-8"};
    }
    void contentTypes()
    {
        QFETCH(int, Type);
        QFETCH(QStringList, Body);
        QFETCH(QStringList, Html);
        QFETCH(QStringList, Leaves);
        // No host, recipient server or TLS files are needed, because SaveToFile only builds the
        // message.
        TmMailer M;
        M.From = {QStringLiteral("Sorvane"), QStringLiteral("backup@example.test")};
        M.SetRecipientsText(QStringLiteral("ann@example.test"));
        M.ContentType = TContentType(Type);
        M.Body = Body;
        M.HTMLBody = Html;
        // The rows share one file name, so SaveToFile also has to replace a file that is already
        // there.
        const QString Path = FDir.path() + QStringLiteral("/types.eml");
        QVERIFY(M.SaveToFile(Path));
        const QJsonObject Mail = inspectMail(Path);
        QVERIFY2(
            !Mail.contains(QStringLiteral("error")), qPrintable(Mail.value("error").toString()));
        const QJsonArray Parts = LeafParts(Mail);
        QStringList Got;
        for (const QJsonValue& P : Parts)
            Got << P[QStringLiteral("type")].toString() + QLatin1Char(';')
                    + P[QStringLiteral("charset")].toString();
        QCOMPARE(Got, Leaves);
        // LeafParts leaves out the containers, so the alternative of text and HTML is checked at
        // the top of the mail. It exists only when both forms are there.
        if (Type == ctHtml && !Body.isEmpty())
            QCOMPARE(Mail.value(QStringLiteral("content_type")).toString(),
                QStringLiteral("multipart/alternative"));
        const QString Text = Parts.at(0)[QStringLiteral("text")].toString();
        // The first leaf is the plain text, except for the row with HTML alone. Lines are joined
        // with LF and the last one gets an LF too: "日本語" and "zwei" give "日本語\nzwei\n". An empty
        // body gives an empty text without any line end.
        const QStringList Expected = Type == ctHtml && Body.isEmpty() ? Html : Body;
        QCOMPARE(Text,
            Expected.isEmpty() ? QString() : Expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    // ---- Against the server ----

    void sasl_data()
    {
        QTest::addColumn<QStringList>("Offered");
        QTest::addColumn<QString>("Used");
        // Rows take their offer by index, so this follows the order in SaslOffers. With all four
        // on offer LOGIN is used, as in chooseMechanism.
        const QList<QStringList> Offers = SaslOffers();
        QTest::newRow("LOGIN") << Offers[0] << "LOGIN";
        QTest::newRow("PLAIN") << Offers[1] << "PLAIN";
        QTest::newRow("CRAM-MD5") << Offers[2] << "CRAM-MD5";
        QTest::newRow("CRAM-SHA1") << Offers[3] << "CRAM-SHA1";
        QTest::newRow("all four") << Offers[4] << "LOGIN";
    }
    // Logs in with each mechanism, then reads the log for traces of the password. The server's own
    // report of mechanism and user counts here, not what the mailer believes.
    void sasl()
    {
        QFETCH(QStringList, Offered);
        QFETCH(QString, Used);
        const SmtpTestServer::Options O = Auth(Offered, SaslPassword);
        SmtpTestServer* Server = Shared(O);
        QVERIFY(Server);
        // Messages are numbered from 1, so the one sent below has the number Before + 1 however
        // many the shared server already holds.
        const int Before = Server->messageCount();
        auto M = Mailer(Server->port());
        M->UserId = O.user;
        M->Password = O.password;
        // A log of its own, removed at the end, so that each row reads just the lines of its own
        // session.
        M->SetLogname(FDir.filePath(QStringLiteral("sasl.log")));
        M->SetWriteLogFile(true);
        QVERIFY2(M->Send(), qPrintable(ErrorsText(M->ErrorList())));
        QCOMPARE(Server->messageCount(), Before + 1);
        QCOMPARE(Server->messageFacts(Before + 1).value(QStringLiteral("auth")).toString(), Used);
        QCOMPARE(
            Server->messageFacts(Before + 1).value(QStringLiteral("login")).toString(), O.user);
        // The log holds no form of the password.
        QFile Log(M->Logname());
        QVERIFY(Log.open(QIODevice::ReadOnly));
        const QByteArray Text = Log.readAll();
        // Without this the checks below would also pass on an empty log.
        QVERIFY(Text.contains("AUTH"));
        QVERIFY(!Text.contains(O.password.toUtf8()));
        // This is the form in which LOGIN sends the password; the line above looks for the clear
        // text and the one below for the string that PLAIN sends.
        QVERIFY(!Text.contains(O.password.toUtf8().toBase64()));
        // PLAIN joins a zero byte, the user, another zero byte and the password. The length 5 has
        // to be given, because a string that begins with a zero byte would otherwise be taken as
        // empty.
        QVERIFY(!Text.contains(QByteArray("\0tim\0", 5).append(O.password.toUtf8()).toBase64()));
        // LOGIN sends the user name on its own, as "dGlt"; that must not be in the log either.
        QVERIFY(!Text.contains(QByteArray("tim").toBase64()));
        // The mask takes the permission bits of the group and of others. None may be set, so only
        // the owner can read the log.
        QCOMPARE(QFile::permissions(M->Logname()) & 0x0077, QFileDevice::Permissions());
        Log.remove();
    }

    // Two rows give a wrong password. The other two give the right one to a server that offers
    // nothing usable, so there the offer alone is the cause.
    void authFailures_data()
    {
        QTest::addColumn<QStringList>("Offered");
        QTest::addColumn<QString>("Password");
        QTest::newRow("wrong password") << QStringList {"LOGIN"} << "wrong";
        QTest::newRow("wrong password CRAM") << QStringList {"CRAM-MD5"} << "wrong";
        QTest::newRow("none of the four offered") << QStringList {"XOAUTH2"} << "right";
        QTest::newRow("no AUTH offered") << QStringList() << "right";
    }
    // Whatever the cause, there is one error with the same text, and the mailer does not go on to
    // send without a login: no "mail" event may follow.
    void authFailures()
    {
        QFETCH(QStringList, Offered);
        QFETCH(QString, Password);
        // The server always knows "right"; the password of the row goes to the mailer only.
        const SmtpTestServer::Options O = Auth(Offered, QStringLiteral("right"));
        SmtpTestServer* Server = Shared(O);
        QVERIFY(Server);
        const int Before = Server->messageCount();
        const qsizetype Events = Server->events().size();
        auto M = Mailer(Server->port());
        M->UserId = O.user;
        M->Password = Password;
        QVERIFY(!M->Send());
        QCOMPARE(M->ErrorList().size(), 1);
        QCOMPARE(M->ErrorList()[0].ErrType, seSmtp);
        QCOMPARE(M->ErrorList()[0].ErrMsg, QString::fromLatin1(AuthFailedText));
        QCOMPARE(Server->messageCount(), Before);
        QVERIFY(!EventNamesFrom(Server, Events).contains(QStringLiteral("mail")));
    }

    // A user name without a password is not enough for a login: although the server offers AUTH,
    // the mailer sends no such command and the mail still goes out.
    void emptyPasswordSkipsAuth()
    {
        const SmtpTestServer::Options O =
            Auth({QStringLiteral("LOGIN"), QStringLiteral("PLAIN")}, QStringLiteral("x"));
        SmtpTestServer* Server = Shared(O);
        QVERIFY(Server);
        const int Before = Server->messageCount();
        const qsizetype Events = Server->events().size();
        auto M = Mailer(Server->port());
        M->UserId = O.user;
        QVERIFY2(M->Send(), qPrintable(ErrorsText(M->ErrorList())));
        QVERIFY(!EventNamesFrom(Server, Events).contains(QStringLiteral("auth")));
        QCOMPARE(Server->messageCount(), Before + 1);
    }

    // The rows pair what the server can do with what the mailer is told to do. Delivered and
    // Encrypted are the expected outcome; Encrypted is read only for mails that were delivered.
    void tls_data()
    {
        QTest::addColumn<QString>("ServerMode");
        QTest::addColumn<bool>("Untrusted");
        QTest::addColumn<TSecTransfer>("Mode");
        QTest::addColumn<bool>("Credentials");
        QTest::addColumn<bool>("Delivered");
        QTest::addColumn<bool>("Encrypted");
        QTest::addColumn<QString>("Error");  // the one error of a failed send; empty: any
        // The server offers STARTTLS here, but with stNone the mailer makes no use of it.
        QTest::newRow("none") << "starttls" << false << stNone << false << true << false << "";
        QTest::newRow("none, plain server")
            << "plain" << false << stNone << true << true << false << "";
        QTest::newRow("explicit offered")
            << "starttls" << false << stExplicit << true << true << true << "";
        // A server without STARTTLS (or a reply stripped of it on the way) never gets the password.
        QTest::newRow("explicit not offered")
            << "plain" << false << stExplicit << true << false << false
            << QString::fromLatin1(NoStartTlsPasswordText);
        // Without a password to protect, stExplicit falls back to an unencrypted session and
        // delivers.
        QTest::newRow("explicit not offered, no credentials")
            << "plain" << false << stExplicit << false << true << false << "";
        QTest::newRow("required offered")
            << "require-starttls" << false << stRequired << true << true << true << "";
        QTest::newRow("required not offered")
            << "plain" << false << stRequired << true << false << false << "";
        // Unlike stExplicit in the row above the last, stRequired never falls back, not even when
        // there is no password at stake.
        QTest::newRow("required not offered, no credentials")
            << "plain" << false << stRequired << false << false << false << "";
        QTest::newRow("implicit") << "implicit" << false << stImplicit << true << true << true
                                  << "";
        QTest::newRow("implicit to a plain server")
            << "plain" << false << stImplicit << true << false << false << "";
        // A certificate that cannot be verified ends the session. It does not count as TLS not
        // being offered, so there is no fall-back to plain text.
        QTest::newRow("untrusted explicit")
            << "starttls" << true << stExplicit << true << false << false << "";
        QTest::newRow("untrusted implicit")
            << "implicit" << true << stImplicit << true << false << false << "";
    }
    // One body for rows that succeed and rows that fail: the failing ones leave at the return in
    // the middle, and what follows may rely on a delivered message.
    void tls()
    {
        QFETCH(QString, ServerMode);
        QFETCH(bool, Untrusted);
        QFETCH(TSecTransfer, Mode);
        QFETCH(bool, Credentials);
        QFETCH(bool, Delivered);
        QFETCH(bool, Encrypted);
        QFETCH(QString, Error);
        const SmtpTestServer::Options O =
            Auth({QStringLiteral("PLAIN")}, QStringLiteral("pw"), ServerMode, Untrusted);
        SmtpTestServer* Server = Shared(O);
        QVERIFY(Server);
        const int Before = Server->messageCount();
        const qsizetype Events = Server->events().size();
        auto M = Mailer(Server->port());
        M->SetTimeout(15000);  // the failing rows fail at once, not by the time-out
        M->SetSecureTransfer(Mode);
        if (Credentials) {
            M->UserId = O.user;
            M->Password = O.password;
        }
        QCOMPARE(M->Send(), Delivered);
        QCOMPARE(Server->messageCount(), Before + (Delivered ? 1 : 0));
        const QStringList Seen = EventNamesFrom(Server, Events);
        if (!Delivered) {
            QCOMPARE(M->ErrorList().size(), 1);
            QCOMPARE(M->ErrorList()[0].ErrType, seSmtp);
            if (!Error.isEmpty())
                QCOMPARE(M->ErrorList()[0].ErrMsg, Error);
            // Nothing of the mail, let alone the password, went over the connection.
            QVERIFY2(
                !Seen.contains(QStringLiteral("mail")), qPrintable(Seen.join(QLatin1Char(' '))));
            // "auth-command" is checked as well as "auth", so that a login attempt the server
            // turned down would be noticed too.
            QVERIFY2(!Seen.contains(QStringLiteral("auth-command")),
                qPrintable(Seen.join(QLatin1Char(' '))));
            QVERIFY(!Seen.contains(QStringLiteral("auth")));
            return;
        }
        // AUTH only with credentials, and then only encrypted or with TLS not asked for.
        QCOMPARE(Seen.contains(QStringLiteral("auth-command")), Credentials);
        // With stNone AUTH has to come unencrypted, in any other mode under TLS. The slice from
        // Events on leaves out the commands of earlier rows on the same server.
        for (const QJsonObject& E : Server->events().mid(Events))
            if (E.value(QStringLiteral("event")) == QLatin1String("auth-command"))
                QCOMPARE(E.value(QStringLiteral("tls")).toBool(), Mode != stNone);
        const QJsonObject Facts = Server->messageFacts(Before + 1);
        QCOMPARE(Facts.value(QStringLiteral("tls")).toBool(), Encrypted);
        if (Encrypted) {
            // The server name in the handshake has to be the Host of the mailer.
            QCOMPARE(Facts.value(QStringLiteral("sni")).toArray().at(0).toString(),
                QStringLiteral("localhost"));
            // Needs no test for credentials, because each row with Encrypted set has them too.
            QCOMPARE(Facts.value(QStringLiteral("auth")).toString(), QStringLiteral("PLAIN"));
        }
        // Matches "starttls" and "require-starttls". Encrypted leaves out the row with stNone,
        // where the server could do it but was not asked.
        if (ServerMode.contains(QLatin1String("starttls")) && Encrypted) {
            // EHLO again after STARTTLS; AUTH offered only then.
            int Ehlos = 0;
            const QList<QJsonObject> All = Server->events();
            for (const QJsonObject& E : All.mid(Events)) {
                if (E.value(QStringLiteral("event")) == QLatin1String("ehlo"))
                    ++Ehlos;
                if (E.value(QStringLiteral("event")) == QLatin1String("auth-offered"))
                    QVERIFY(E.value(QStringLiteral("tls")).toBool());
            }
            // One before STARTTLS and one after it: what the server said before the encryption no
            // longer counts, so its abilities have to be asked for again.
            QCOMPARE(Ehlos, 2);
        }
    }

    // One of the three files is enough to make TLS unavailable, whichever it is.
    void tlsUnavailable_data()
    {
        QTest::addColumn<QString>("Missing");  // the file taken away; empty: made without files
        QTest::newRow("root") << QString::fromLatin1(MailRootCertName);
        QTest::newRow("certificate") << QString::fromLatin1(MailCertName);
        QTest::newRow("key") << QString::fromLatin1(MailKeyName);
        QTest::newRow("made without files") << QString();
    }
    // Each TLS mode has to fail with seNoSecure and without a connection, while a plain send
    // through the same mailer still works. So the lack of TLS never turns silently into an
    // unencrypted mail.
    void tlsUnavailable()
    {
        QFETCH(QString, Missing);
        SmtpTestServer::Options O;
        O.mode = QStringLiteral("starttls");
        SmtpTestServer* Server = Shared(O);
        QVERIFY(Server);
        const qsizetype Before = Server->events().size();
        std::unique_ptr<TmMailer> M;
        if (Missing.isEmpty()) {
            M = Mailer(Server->port(), false);
        } else {
            QTemporaryDir Folder;
            // Copies the files except the one named in the row, so the mailer misses exactly that
            // one.
            for (const char* Name : {MailRootCertName, MailCertName, MailKeyName})
                if (Missing != QLatin1String(Name))
                    QVERIFY(QFile::copy(FTlsFolder + QLatin1Char('/') + Name,
                        Folder.path() + QLatin1Char('/') + Name));
            M = std::make_unique<TmMailer>(nullptr, Folder.path() + QLatin1Char('/'),
                MailRootCertName, MailCertName, MailKeyName, MailKeyPassword);
            M->Host = QStringLiteral("localhost");
            M->Port = Server->port();
            M->From = {QString(), QStringLiteral("a@example.test")};
            M->SetRecipientsText(QStringLiteral("b@example.test"));
        }
        QVERIFY(!M->TLSAvailable());
        // stExplicit is in the list too: its fall-back to plain text is for servers without
        // STARTTLS, not for a mailer without its files.
        for (TSecTransfer Mode : {stExplicit, stRequired, stImplicit}) {
            M->SetSecureTransfer(Mode);
            QVERIFY(!M->Send());
            QCOMPARE(M->ErrorList().size(), 1);
            QCOMPARE(M->ErrorList()[0].ErrType, seNoSecure);
            QCOMPARE(M->ErrorList()[0].ErrMsg, QStringLiteral("Error creating SSL session."));
        }
        // Has to come before the plain send below, which adds events of its own.
        QCOMPARE(Server->events().size(), Before);
        // Without TLS the same mailer still sends.
        M->SetSecureTransfer(stNone);
        QVERIFY2(M->Send(), qPrintable(ErrorsText(M->ErrorList())));
    }

    // The protocol versions: a server that speaks only TLS 1.2, and one that speaks only 1.3.
    void tlsVersions_data()
    {
        // The flag goes to the server as it stands and limits it to one version, so each row fails
        // if the mailer cannot speak that one.
        QTest::addColumn<QString>("Flag");
        QTest::newRow("TLS 1.2 only") << "-tls1_2";
        QTest::newRow("TLS 1.3 only") << "-tls1_3";
    }
    void tlsVersions()
    {
        QFETCH(QString, Flag);
        TlsScriptServer Server;
        // The replies are given in this order: greeting, EHLO, MAIL, RCPT, DATA, end of the mail,
        // QUIT. The script fits a mailer with one recipient and no login; a second recipient would
        // need another "250 OK", or the replies would get out of step.
        QVERIFY2(Server.start(Flag,
                     {"220 localhost ESMTP", "250 localhost", "250 OK", "250 OK", "354 go ahead",
                         "250 OK queued", "221 bye"}),
            qPrintable(Server.error()));
        auto M = Mailer(Server.port());
        M->SetSecureTransfer(stImplicit);
        M->SetTimeout(15000);
        QVERIFY2(M->Send(), qPrintable(ErrorsText(M->ErrorList())));
        const QByteArray Transcript = Server.transcript();
        QVERIFY2(Transcript.contains("MAIL FROM:<backup@example.test>"), Transcript.constData());
        QVERIFY(Transcript.contains("Subject: Test"));
    }

    // Message is a part of the error text and is compared without regard to case, since the
    // wording around it may vary.
    void connectionFailures_data()
    {
        QTest::addColumn<QString>("Kind");
        QTest::addColumn<QString>("Message");
        QTest::newRow("refused port") << "refused"
                                      << "refused";
        QTest::newRow("silent server") << "silent"
                                       << "Read timed out.";
    }
    // Separates a connection that never comes about from one that opens and then stays silent.
    void connectionFailures()
    {
        QFETCH(QString, Kind);
        QFETCH(QString, Message);
        SmtpTestServer Server;
        quint16 Port = 0;
        if (Kind == QLatin1String("silent")) {
            SmtpTestServer::Options O;
            O.mode = QStringLiteral("silent");
            QVERIFY(Start(Server, O));
            Port = Server.port();
        } else {
            Port = ClosedPort();
        }
        auto M = Mailer(Port);
        // The time-out is short so that the silent row ends soon. The bound of 10000 ms below
        // leaves room for a slow machine and still catches a hang.
        M->SetTimeout(1500);
        QSignalSpy Connected(M.get(), &TmMailer::OnConnected);
        QElapsedTimer Clock;
        Clock.start();
        QVERIFY(!M->Send());
        QVERIFY(Clock.elapsed() < 10000);
        QCOMPARE(M->ErrorList().size(), 1);
        QCOMPARE(M->ErrorList()[0].ErrType, seSmtp);
        QVERIFY2(M->ErrorList()[0].ErrMsg.contains(Message, Qt::CaseInsensitive),
            qPrintable(M->ErrorList()[0].ErrMsg));
        // The silent server accepts the connection and just sends no greeting, so the signal comes
        // once; with the closed port it must not come at all.
        QCOMPARE(Connected.size(), Kind == QLatin1String("silent") ? 1 : 0);
    }

    // A server that drips its greeting: each byte comes long before a read would time out,
    // the greeting never ends in reasonable time.
    void endlessSession_data()
    {
        // Both rows use the same dripping server; Cancel decides whether the caller or the time
        // limit ends the session.
        QTest::addColumn<bool>("Cancel");
        QTest::addColumn<QString>("Message");
        QTest::newRow("the session's limit")
            << false << "The mail session took longer than 2 s and was ended.";
        QTest::newRow("cancelled") << true << QString::fromLatin1(CancelledText);
    }
    // The time-out for a single read cannot help here, as data keeps coming. Only a limit on the
    // whole session or a cancel query gets the mailer out.
    void endlessSession()
    {
        QFETCH(bool, Cancel);
        QFETCH(QString, Message);
        SmtpTestServer Server;
        SmtpTestServer::Options O;
        O.mode = QStringLiteral("drip");
        // One byte every 300 ms is far below the read time-out of 5000 ms set below, so that one
        // never strikes.
        O.dripMs = 300;
        QVERIFY(Start(Server, O));
        auto M = Mailer(Server.port());
        M->SetTimeout(5000);
        int Asked = 0;
        if (Cancel) {
            // Ten minutes, so that in this row only the cancel query can end the session. It
            // answers false five times and true from the sixth call on.
            M->SetSessionLimit(600000);
            // Cancel once the session is under way.
            M->OnCancelQuery = [&Asked] { return ++Asked > 5; };
        } else {
            // The 0 takes away the extra time for the size of the mail, which leaves 1500 ms. The
            // message gives this as 2 s, in whole seconds.
            M->SetSessionLimit(1500, 0);
        }
        QSignalSpy Connected(M.get(), &TmMailer::OnConnected);
        QVERIFY(!M->Send());
        QCOMPARE(Connected.size(), 1);
        QCOMPARE(M->ErrorList().size(), 1);
        QCOMPARE(M->ErrorList()[0].ErrType, seSmtp);
        QCOMPARE(M->ErrorList()[0].ErrMsg, Message);
        if (Cancel)
            QVERIFY(Asked > 5);
    }

    // The limit is a base plus a time for each KiB begun. With 1000 and 10, one byte already
    // counts as a KiB and gives 1010, and 2048 bytes give 1020.
    void sessionLimitScales()
    {
        TmMailer M;
        M.SetSessionLimit(1000, 10);
        QCOMPARE(M.SessionLimit(0), qint64(1000));
        QCOMPARE(M.SessionLimit(1), qint64(1010));
        QCOMPARE(M.SessionLimit(2048), qint64(1020));
        M.SetSessionLimit(120000);
        // Without a second argument 125 ms are added per KiB: 10 MiB are 10240 KiB, so 120000 +
        // 1280000 = 1400000 ms.
        QCOMPARE(M.SessionLimit(10 * 1024 * 1024), qint64(120000 + 10240 * 125));
    }

    // The refused address stands first in the list, so the rows show whether the mailer still goes
    // on to the good one.
    void refusedRecipient_data()
    {
        QTest::addColumn<bool>("Continue");
        QTest::newRow("stop") << false;
        QTest::newRow("continue") << true;
    }
    // Send returns false in both rows, even when the mail did reach the other recipient. A caller
    // that uses ContinueOnFailedRecipient has to read the error list to see who was left out.
    void refusedRecipient()
    {
        QFETCH(bool, Continue);
        SmtpTestServer::Options O;
        O.refuse = {QStringLiteral("bad@example.test")};
        SmtpTestServer* Server = Shared(O);
        QVERIFY(Server);
        const int Before = Server->messageCount();
        auto M = Mailer(Server->port());
        M->SetRecipientsText(QStringLiteral("bad@example.test, good@example.test"));
        M->ContinueOnFailedRecipient = Continue;
        QVERIFY(!M->Send());
        QVERIFY(!M->ErrorList().isEmpty());
        // Only the first entry is checked for both rows; that it is the sole one is asserted just
        // for the row that continues.
        QCOMPARE(M->ErrorList()[0].ErrType, seFailedRecipient);
        QCOMPARE(M->ErrorList()[0].ErrMsg, QStringLiteral("bad@example.test"));
        if (Continue) {
            QCOMPARE(M->ErrorList().size(), 1);
            QCOMPARE(Server->messageCount(), Before + 1);
            QCOMPARE(Server->messageFacts(Before + 1).value(QStringLiteral("rcpt_tos")).toArray(),
                QJsonArray {QStringLiteral("good@example.test")});
        } else {
            QCOMPARE(Server->messageCount(), Before);
        }
    }

    // A full message through the server, parsed by Python's email package.
    void deliveredMessage_data()
    {
        QTest::addColumn<bool>("EightBitMime");
        QTest::newRow("server with 8BITMIME") << true;
        QTest::newRow("server without 8BITMIME") << false;
    }
    // Puts the hard cases into one mail: names and a subject beyond ASCII, a hidden recipient,
    // lines with dots, lines over the limit and four kinds of attachment. Server and parser are
    // then asked what arrived.
    void deliveredMessage()
    {
        QFETCH(bool, EightBitMime);
        SmtpTestServer::Options O;
        O.no8BitMime = !EightBitMime;
        SmtpTestServer* Server = Shared(O);
        QVERIFY(Server);
        const int Before = Server->messageCount();
        auto M = Mailer(Server->port());
        M->ContentType = ctUtf8;
        M->From = {QStringLiteral("Jürgen Groß"), QStringLiteral("jg@example.test")};
        M->SetRecipientsText(
            QStringLiteral("\"Doe, John\" <jd@example.test>, Zoë <zoe@example.test>"));
        M->CCList = ParseEmailAddresses(QStringLiteral("cc@example.test"));
        M->BCCList = ParseEmailAddresses(QStringLiteral("Hidden <hidden@example.test>"));
        // The characters rule out a plain ASCII header, and the 40 letters make it long. Decoded,
        // it has to be the same text again.
        const QString Subject =
            QStringLiteral("Sicherung fehlgeschlagen – 备份失败 ") + QString(40, QLatin1Char('x'));
        M->Subject = Subject;
        // 1500 times ä is 3000 bytes in UTF-8, far over the 998 a line of a mail may have. It has
        // to be broken for the way and joined again by the reader.
        const QString LongLine = QString(1500, QChar(0xE4));
        // A leading dot is doubled on the way and a lone dot would end the mail; the blank at the
        // end of the last line must not get lost.
        M->Body = QStringList {QStringLiteral("First"), QStringLiteral(".leading dot"),
            QStringLiteral("."), LongLine, QStringLiteral("trailing blank ")};
        M->AddExtraHeader(QStringLiteral("Reply-To"), QStringLiteral("help@example.test"));
        M->AddExtraHeader(QStringLiteral("User-Agent"), QStringLiteral("Sorvane 6.0.0"));
        // The same name in other case replaces the earlier header. Header returns the first match,
        // so the later check for 6.0.1 would fail if both were sent.
        M->AddExtraHeader(QStringLiteral("user-agent"), QStringLiteral("Sorvane 6.0.1"));
        QByteArray Binary(200000, Qt::Uninitialized);
        for (int I = 0; I < Binary.size(); ++I)
            Binary[I] = char((I * 131) ^ (I >> 8));
        // The very sequence that ends a mail in SMTP, put inside the data. The digest shows that
        // it neither cuts the mail short nor gets changed.
        Binary.insert(1000, "\r\n.\r\n");
        // Line ends of LF alone, a line with a dot, a non-ASCII letter and a line of 1200
        // characters: sent as text, this could not arrive unchanged.
        const QByteArray LogText =
            "line 1\n.dot line\nline 3 with ü\n" + QByteArray(1200, 'L') + "\n";
        const QByteArray Short = "one\r\ntwo\r\n";
        // The types are given in three ways: a bare subtype, a full type, and none at all for the
        // PDF, which then goes by its extension.
        M->Attachments.AttachedFiles = {
            WriteFile(QStringLiteral("data.bin"), Binary) + QStringLiteral("|octet-stream"),
            WriteFile(QStringLiteral("run.log"), LogText) + QStringLiteral("|text/plain"),
            WriteFile(QStringLiteral("short.txt"), Short) + QStringLiteral("|text/plain"),
            WriteFile(QStringLiteral("Übersicht.pdf"), "%PDF-1.4 x")};
        QSignalSpy Begin(M.get(), &TmMailer::OnBeginSend);
        QSignalSpy Sending(M.get(), &TmMailer::OnSending);
        QSignalSpy End(M.get(), &TmMailer::OnEndSend);
        QVERIFY2(M->Send(), qPrintable(ErrorsText(M->ErrorList())));
        // Handles what is still queued for this thread before the signals are counted.
        QCoreApplication::processEvents();
        QCOMPARE(Server->messageCount(), Before + 1);
        const QJsonObject Facts = Server->messageFacts(Before + 1);
        // Two from To, one from Cc and one from Bcc: hidden recipients are told to the server,
        // though the mail itself does not name them.
        QCOMPARE(Facts.value(QStringLiteral("rcpt_tos")).toArray().size(), 4);
        QVERIFY(Facts.value(QStringLiteral("rcpt_tos"))
                    .toArray()
                    .contains(QStringLiteral("hidden@example.test")));
        // The size announced is the size delivered.
        QCOMPARE(Begin.size(), 1);
        QCOMPARE(Begin[0][0].toLongLong(), qint64(Facts.value(QStringLiteral("size")).toInt()));
        QVERIFY(Sending.size() >= 1);
        // The last progress report has to reach the total announced at the start, so that a
        // progress display ends at the full amount.
        QCOMPARE(Sending.last()[0].toLongLong(), Begin[0][0].toLongLong());
        QCOMPARE(End.size(), 1);

        const QJsonObject Mail = inspectMail(Server->messagePath(Before + 1));
        QVERIFY2(
            !Mail.contains(QStringLiteral("error")), qPrintable(Mail.value("error").toString()));
        QCOMPARE(Mail.value(QStringLiteral("defects")).toArray(), QJsonArray());
        // The limit of the mail standard for a line, without its CR LF.
        QVERIFY(Mail.value(QStringLiteral("longest_raw_line")).toInt() <= 998);
        QVERIFY(!HasHeader(Mail, QStringLiteral("Bcc")));
        QVERIFY(!Mail.value(QStringLiteral("raw_headers"))
                     .toString()
                     .contains(QLatin1String("hidden")));
        QVERIFY(HasHeader(Mail, QStringLiteral("Date")));
        // The part after the @ is taken from the address of the sender.
        QVERIFY(
            Header(Mail, QStringLiteral("Message-ID")).endsWith(QLatin1String("@example.test>")));
        QCOMPARE(Header(Mail, QStringLiteral("Subject")), Subject);
        // Looks at the raw header, since the parsed one is already decoded and would not show
        // whether it was sent in encoded form.
        QVERIFY(Mail.value(QStringLiteral("raw_headers"))
                    .toString()
                    .contains(QLatin1String("Subject: =?utf-8?B?")));
        QCOMPARE(
            Header(Mail, QStringLiteral("From")), QStringLiteral("Jürgen Groß <jg@example.test>"));
        QCOMPARE(Header(Mail, QStringLiteral("To")),
            QStringLiteral("\"Doe, John\" <jd@example.test>, Zoë <zoe@example.test>"));
        QCOMPARE(Header(Mail, QStringLiteral("Cc")), QStringLiteral("cc@example.test"));
        QCOMPARE(Header(Mail, QStringLiteral("Reply-To")), QStringLiteral("help@example.test"));
        QCOMPARE(Header(Mail, QStringLiteral("User-Agent")), QStringLiteral("Sorvane 6.0.1"));

        const QJsonArray Parts = LeafParts(Mail);
        // The body text and the four attachments, in the order in which they were given.
        QCOMPARE(Parts.size(), 5);
        const QJsonObject Text = Parts[0].toObject();
        // The line of 1500 characters cannot go as 8bit.
        QCOMPARE(Text.value(QStringLiteral("cte")).toString(), QStringLiteral("quoted-printable"));
        QCOMPARE(Text.value(QStringLiteral("text")).toString(),
            M->Body.join(QLatin1Char('\n')) + QLatin1Char('\n'));

        const QJsonObject Bin = Parts[1].toObject();
        QCOMPARE(Bin.value(QStringLiteral("type")).toString(),
            QStringLiteral("application/octet-stream"));
        QCOMPARE(Bin.value(QStringLiteral("sha256")).toString(), Sha256(Binary));
        QCOMPARE(Bin.value(QStringLiteral("filename")).toString(), QStringLiteral("data.bin"));

        // The log's long line keeps it from going as text: it arrives byte for byte.
        const QJsonObject Log = Parts[2].toObject();
        QCOMPARE(Log.value(QStringLiteral("type")).toString(), QStringLiteral("text/plain"));
        QCOMPARE(Log.value(QStringLiteral("cte")).toString(), QStringLiteral("base64"));
        QCOMPARE(Log.value(QStringLiteral("sha256")).toString(), Sha256(LogText));

        const QJsonObject ShortPart = Parts[3].toObject();
        // Short ASCII lines that end in CR LF go as they are, unlike the log above.
        QCOMPARE(ShortPart.value(QStringLiteral("cte")).toString(), QStringLiteral("7bit"));
        QCOMPARE(ShortPart.value(QStringLiteral("sha256")).toString(), Sha256(Short));

        const QJsonObject Pdf = Parts[4].toObject();
        QCOMPARE(Pdf.value(QStringLiteral("type")).toString(), QStringLiteral("application/pdf"));
        // The name has to survive with its umlaut, although a header itself carries ASCII.
        QCOMPARE(Pdf.value(QStringLiteral("filename")).toString(), QStringLiteral("Übersicht.pdf"));
        QCOMPARE(Pdf.value(QStringLiteral("sha256")).toString(), Sha256("%PDF-1.4 x"));
    }

    // A text attachment goes out in blocks of 57 x 16384 bytes; one without a dot is sent as it
    // is, and the dot that begins the next block still gets its second dot.
    void dotAtTheStartOfABlock()
    {
        SmtpTestServer* Server = Shared({});
        QVERIFY(Server);
        const int Before = Server->messageCount();
        // 933888 bytes, the size of one block.
        const qint64 Block = 57 * 16384;
        QByteArray Text;
        // Each line has 64 bytes, and 933888 / 64 = 14592, so the loop ends exactly at the block's
        // size, with a CR LF as its last two bytes.
        while (Text.size() < Block)
            Text += QByteArray(62, 'a') + "\r\n";
        // Takes off that last CR LF; the text added next begins with one again. So the first block
        // ends with the line end and holds no dot, and the "." is the first byte of the second
        // block.
        Text.truncate(Block - 2);
        Text += "\r\n.\r\n..two\r\n.\r\nend\r\n";
        auto M = Mailer(Server->port());
        M->Attachments.AttachedFiles = {
            WriteFile(QStringLiteral("dots.txt"), Text) + QStringLiteral("|text/plain")};
        QVERIFY2(M->Send(), qPrintable(ErrorsText(M->ErrorList())));
        QCOMPARE(Server->messageCount(), Before + 1);
        const QJsonObject Mail = inspectMail(Server->messagePath(Before + 1));
        const QJsonArray Parts = LeafParts(Mail);
        const QJsonObject Part = Parts.last().toObject();
        // Has to be 7bit for the case to mean anything: in Base64 there would be no dot to double.
        QCOMPARE(Part.value(QStringLiteral("cte")).toString(), QStringLiteral("7bit"));
        QCOMPARE(Part.value(QStringLiteral("sha256")).toString(), Sha256(Text));
    }

    // A log name that is a link is not followed; the mail still goes.
    void logThroughLinkRefused()
    {
        SmtpTestServer* Server = Shared({});
        QVERIFY(Server);
        // The file behind the link has known content, so a single byte written through the link
        // would show.
        const QString Target = WriteFile(QStringLiteral("victim.txt"), "keep\n");
        const QString Link = FDir.filePath(QStringLiteral("link.log"));
        QVERIFY(QFile::link(Target, Link));
        auto M = Mailer(Server->port());
        M->SetLogname(Link);
        M->SetWriteLogFile(true);
        // A log that cannot be opened is no reason to fail: the mail is sent without it.
        QVERIFY2(M->Send(), qPrintable(ErrorsText(M->ErrorList())));
        QFile F(Target);
        QVERIFY(F.open(QIODevice::ReadOnly));
        QCOMPARE(F.readAll(), QByteArray("keep\n"));
    }

    // An attachment that changes while the mail goes out: the transfer ends without its final
    // "." and the server keeps nothing.
    void attachmentChangedWhileSent()
    {
        // The size is announced before the file is read, so a file that shrinks in between can no
        // longer fill what was promised. The mailer has to give up rather than deliver a damaged
        // mail.
        SmtpTestServer* Server = Shared({});
        QVERIFY(Server);
        const int Before = Server->messageCount();
        const QString Path = WriteFile(QStringLiteral("shrinks.bin"), QByteArray(300000, 'x'));
        auto M = Mailer(Server->port());
        M->Attachments.AttachedFiles << Path;
        // Runs on the worker, after the message was built and before the file is read.
        connect(
            M.get(), &TmMailer::OnBeginSend, M.get(), [Path] { QFile::resize(Path, 1000); },
            Qt::DirectConnection);
        QVERIFY(!M->Send());
        QCOMPARE(M->ErrorList().size(), 1);
        QCOMPARE(M->ErrorList()[0].ErrType, seSmtp);
        QVERIFY2(M->ErrorList()[0].ErrMsg.contains(QLatin1String("changed")),
            qPrintable(M->ErrorList()[0].ErrMsg));
        // The server works on its own and may notice the broken connection a little later.
        // Counting at once could miss a message that it still stores.
        QTest::qWait(300);
        QCOMPARE(Server->messageCount(), Before);
    }

    // 8bit only where the server takes it and the lines allow it.
    void eightBitBody_data()
    {
        // Cte is the transfer encoding expected for a body of just this one line.
        QTest::addColumn<bool>("EightBitMime");
        QTest::addColumn<QString>("Line");
        QTest::addColumn<QString>("Cte");
        QTest::newRow("ascii") << true << "plain text"
                               << "7bit";
        QTest::newRow("leading dot") << true << ".leading dot"
                                     << "7bit";
        // A lone dot is the line that would end the mail if it were not doubled; it needs no other
        // encoding than 7bit.
        QTest::newRow("lone dot") << false << "."
                                  << "7bit";
        QTest::newRow("8-bit offered") << true << "Grüße"
                                       << "8bit";
        QTest::newRow("8-bit not offered") << false << "Grüße"
                                           << "quoted-printable";
        // Plain ASCII, but 1200 characters are over the limit of 998, so the line has to be broken
        // by quoted-printable even though 8BITMIME is offered.
        QTest::newRow("long ascii line")
            << true << QString(1200, QLatin1Char('a')) << "quoted-printable";
    }
    void eightBitBody()
    {
        QFETCH(bool, EightBitMime);
        QFETCH(QString, Line);
        QFETCH(QString, Cte);
        SmtpTestServer::Options O;
        O.no8BitMime = !EightBitMime;
        SmtpTestServer* Server = Shared(O);
        QVERIFY(Server);
        auto M = Mailer(Server->port());
        M->ContentType = ctUtf8;
        M->Body = QStringList {Line};
        QVERIFY2(M->Send(), qPrintable(ErrorsText(M->ErrorList())));
        // The cases run one after the other, so the last message is the one just sent.
        const int N = Server->messageCount();
        const QJsonObject Mail = inspectMail(Server->messagePath(N));
        const QJsonObject Part = LeafParts(Mail)[0].toObject();
        QCOMPARE(Part.value(QStringLiteral("cte")).toString(), Cte);
        // The line comes back unchanged, which for the dot rows also shows that the doubled dot
        // was taken off again.
        QCOMPARE(Part.value(QStringLiteral("text")).toString(), Line + QLatin1Char('\n'));
        // BODY=8BITMIME is announced exactly when the part goes as 8bit, not whenever the server
        // offers it.
        QCOMPARE(Server->messageFacts(N)
                     .value(QStringLiteral("mail_options"))
                     .toArray()
                     .contains(QStringLiteral("BODY=8BITMIME")),
            Cte == QLatin1String("8bit"));
    }

    // The Part's three ways of naming an attachment's type.
    void attachmentTypes_data()
    {
        // An entry is a path, or a path and a type with a bar between. A type without a slash is a
        // subtype of application.
        QTest::addColumn<QString>("Entry");
        QTest::addColumn<QString>("Type");
        QTest::newRow("bar and text/plain") << "run.log|text/plain"
                                            << "text/plain";
        QTest::newRow("bar and subtype") << "run.log|octet-stream"
                                         << "application/octet-stream";
        QTest::newRow("no bar: extension") << "report.pdf"
                                           << "application/pdf";
        QTest::newRow("no bar: unknown extension") << "x.sorvaneunknown"
                                                   << "application/octet-stream";
        // A bar with nothing after it counts as no type given, so the extension decides: .zip
        // gives application/zip.
        QTest::newRow("bar, nothing after") << "archive.zip|"
                                            << "application/zip";
    }
    void attachmentTypes()
    {
        QFETCH(QString, Entry);
        QFETCH(QString, Type);
        QCOMPARE(AttachmentType(Entry), Type);
        // The path is what stands before the first bar, or the whole entry if there is none.
        QCOMPARE(AttachmentPath(Entry), Entry.section(QLatin1Char('|'), 0, 0));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the output of moc is included after it,
// where the full class is known.
SORVANE_TEST_MAIN(TestMailer)
#include "tst_mMailer10.moc"
