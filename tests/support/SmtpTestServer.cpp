/*
 * Runs child processes that act as mail servers and turns what they leave behind into values a
 * test can check. In SmtpTestServer, launch() builds the command line, waitReady() learns the port
 * from the child's first output line, and the event and message methods read the files in its
 * temporary folder afresh on each call. TlsScriptServer finds its port in openssl's output and
 * keeps that output as the transcript. Both use one set of certificates, made on first need. The
 * waits block with time limits, so no event loop has to run.
 */
#include "tests/support/SmtpTestServer.h"

#include "tests/support/OutsideTool.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

namespace sorvane::test {

namespace {

const char* const serverScript = SORVANE_SUPPORT_DIR "/smtp_server.py";
const char* const inspectScript = SORVANE_SUPPORT_DIR "/mail_inspect.py";

bool openssl(const QStringList& args, const QString& dir, QString& error)
{
    // Runs in Dir, so bare names such as ca.key in the arguments mean files of that folder. A run
    // cut off after the minute has exit code -1 and counts as failed.
    const ToolResult r = runTool(QStringLiteral("openssl"), args, {}, dir, 60000);
    if (!r.ok()) {
        error = QStringLiteral("openssl %1: %2").arg(args.join(QLatin1Char(' ')), r.describe());
        return false;
    }
    return true;
}

// A key and a certificate for localhost signed by Ca.
bool makeServerCert(const QString& dir, const QString& name, const QString& ca,
    const QString& caKey, QString& error)
{
    // Written anew for each certificate. Clients check the host against subjectAltName, so both
    // entries are needed for a test to connect by name or by address.
    QFile ext(dir + QStringLiteral("/san.cnf"));
    if (!ext.open(QIODevice::WriteOnly)
        || ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                     "extendedKeyUsage=serverAuth\n")
            < 0)
        return false;
    ext.close();
    return openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=localhost"},
               dir, error)
        && openssl(
            {"x509", "-req", "-in", name + ".csr", "-CA", ca, "-CAkey", caKey, "-CAcreateserial",
                "-out", name + ".pem", "-days", "30", "-extfile", "san.cnf"},
            dir, error);
}

TestCertificates makeCertificates()
{
    // Static, so that the files outlive this call; the folder is deleted when the test executable
    // ends.
    static QTemporaryDir dir;
    TestCertificates c;
    c.folder = dir.path();
    const QString d = dir.path();
    QString& e = c.error;
    c.clientKeyPassword = QStringLiteral("QuillTandemFox");
    // The order matters: each CA comes before the server certificate it signs, and the client key
    // before its certificate. The first failure ends the chain and leaves its text in c.error
    // through e.
    const bool ok = openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "ca.key",
                                "-out", "ca.pem", "-days", "30", "-subj", "/CN=Sorvane Test CA"},
                        d, e)
        && openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-keyout", "other.key", "-out", "other.pem", "-days", "30",
                       "-subj", "/CN=Nobody's CA"},
            d, e)
        && makeServerCert(d, QStringLiteral("server"), "ca.pem", "ca.key", e)
        && makeServerCert(d, QStringLiteral("untrusted"), "other.pem", "other.key", e)
        && openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-aes256",
                       "-pass", "pass:" + c.clientKeyPassword, "-out", "client.key"},
            d, e)
        && openssl(
            {"req", "-new", "-x509", "-key", "client.key", "-passin", "pass:" + c.clientKeyPassword,
                "-out", "client.crt", "-days", "30", "-subj", "/CN=Sorvane client"},
            d, e);
    c.ok = ok;
    // The paths are filled in even after a failure, so callers look at ok first.
    c.caPem = d + QStringLiteral("/ca.pem");
    c.serverPem = d + QStringLiteral("/server.pem");
    c.serverKey = d + QStringLiteral("/server.key");
    c.otherCaPem = d + QStringLiteral("/other.pem");
    c.untrustedPem = d + QStringLiteral("/untrusted.pem");
    c.untrustedKey = d + QStringLiteral("/untrusted.key");
    c.clientCrt = d + QStringLiteral("/client.crt");
    c.clientKey = d + QStringLiteral("/client.key");
    return c;
}

void stopProcess(QProcess* p)
{
    if (!p || p->state() == QProcess::NotRunning)
        return;
    // SIGTERM first, so that the child can end by itself; it is killed when it has not gone within
    // three seconds.
    p->terminate();
    if (!p->waitForFinished(3000)) {
        p->kill();
        p->waitForFinished(3000);
    }
}

}  // namespace

const TestCertificates& testCertificates()
{
    // Made once, on the first call; a failure is kept too, so later callers get the same error
    // without another try.
    static const TestCertificates certificates = makeCertificates();
    return certificates;
}

QString smtpPython()
{
    // Importing the module is the test, since an interpreter can exist without it. The outcome is
    // kept for the whole run, even an empty one.
    static const QString found = [] {
        for (const QString& candidate :
            {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            const ToolResult r = runTool(candidate, {"-c", "import aiosmtpd"}, {}, {}, 30000);
            if (r.ok())
                return candidate;
        }
        return QString();
    }();
    return found;
}

SmtpTestServer::~SmtpTestServer()
{
    stopProcess(m_process.get());
}

bool SmtpTestServer::launch(const Options& options)
{
    const QString python = smtpPython();
    if (python.isEmpty()) {
        m_error = QStringLiteral("no python3 with aiosmtpd (Debian package python3-aiosmtpd)");
        return false;
    }
    QStringList args {QString::fromUtf8(serverScript), "--out", m_dir.path(), "--mode",
        options.mode, "--lifetime", QString::number(options.lifetimeSeconds), "--drip-ms",
        QString::number(options.dripMs)};
    // These three modes get no certificate, so they work even when making the certificates failed.
    if (options.mode != QLatin1String("plain") && options.mode != QLatin1String("silent")
        && options.mode != QLatin1String("drip")) {
        const TestCertificates& c = testCertificates();
        if (!c.ok) {
            m_error = c.error;
            return false;
        }
        args << "--cert" << (options.untrusted ? c.untrustedPem : c.serverPem) << "--key"
             << (options.untrusted ? c.untrustedKey : c.serverKey);
    }
    if (!options.auth.isEmpty())
        args << "--auth" << options.auth.join(QLatin1Char(','));
    args << "--user" << options.user << "--password" << options.password;
    if (!options.refuse.isEmpty())
        args << "--refuse" << options.refuse.join(QLatin1Char(','));
    if (options.unlimited)
        args << "--unlimited";
    if (options.no8BitMime)
        args << "--no-8bitmime";
    if (!options.cramChallenge.isEmpty())
        args << "--cram-challenge" << options.cramChallenge;
    m_process = std::make_unique<QProcess>();
    // Separate channels keep error output away from the PORT line that waitReady() reads. The true
    // returned below means only that the start was asked for; a program that cannot start shows up
    // in waitReady().
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(python, args);
    return true;
}

bool SmtpTestServer::waitReady()
{
    if (m_port != 0)
        return true;
    if (!m_process)
        return false;
    if (!m_process->waitForStarted(30000)) {
        m_error = QStringLiteral("cannot start the SMTP server");
        return false;
    }
    QDeadlineTimer deadline(60000);
    QByteArray out;
    while (!deadline.hasExpired()) {
        // Buffered lines are looked at before waiting, because waitForReadyRead() reports only new
        // data. A child that has died ends the loop early, so a failed start does not use up the
        // whole minute.
        if (m_process->canReadLine()) {
            out = m_process->readLine().trimmed();
            break;
        }
        if (!m_process->waitForReadyRead(200) && m_process->state() == QProcess::NotRunning)
            break;
    }
    if (!out.startsWith("PORT ")) {
        m_error =
            QStringLiteral("the SMTP server did not start: %1 %2")
                .arg(QString::fromUtf8(out), QString::fromUtf8(m_process->readAllStandardError()));
        return false;
    }
    // For "PORT 40123", mid(5) leaves "40123"; text that is not a number gives 0, which counts as
    // a failure.
    m_port = quint16(out.mid(5).toUInt());
    return m_port != 0;
}

bool SmtpTestServer::start(const Options& options)
{
    return launch(options) && waitReady();
}

QList<QJsonObject> SmtpTestServer::events() const
{
    QList<QJsonObject> list;
    QFile f(m_dir.path() + QStringLiteral("/events.jsonl"));
    if (!f.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            list << QJsonDocument::fromJson(line).object();
    return list;
}

QStringList SmtpTestServer::eventNames() const
{
    QStringList names;
    for (const QJsonObject& e : events())
        names << e.value(QStringLiteral("event")).toString();
    return names;
}

int SmtpTestServer::messageCount() const
{
    return int(QDir(m_dir.path()).entryList({QStringLiteral("*.eml")}, QDir::Files).size());
}

QString SmtpTestServer::messagePath(int n) const
{
    return m_dir.path() + QStringLiteral("/%1.eml").arg(n);
}

QJsonObject SmtpTestServer::messageFacts(int n) const
{
    QFile f(m_dir.path() + QStringLiteral("/%1.json").arg(n));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

TlsScriptServer::~TlsScriptServer()
{
    stopProcess(m_process.get());
}

bool TlsScriptServer::start(const QString& versionFlag, const QStringList& replies)
{
    const TestCertificates& c = testCertificates();
    if (!c.ok) {
        m_error = c.error;
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system choose a free one. With -naccept 1 the program ends after one
    // connection, which is what transcript() waits for.
    m_process->start(QStringLiteral("openssl"),
        {"s_server", "-accept", "127.0.0.1:0", "-cert", c.serverPem, "-key", c.serverKey,
            versionFlag, "-naccept", "1"});
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start openssl");
        return false;
    }
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        m_process->waitForReadyRead(200);
        m_out += m_process->readAll();
        const qsizetype at = m_out.indexOf("ACCEPT 127.0.0.1:");
        const qsizetype end = at >= 0 ? m_out.indexOf('\n', at) : -1;
        if (end > at) {
            m_port = quint16(m_out.mid(at + 17, end - at - 17).trimmed().toUInt());
            break;
        }
        if (m_process->state() == QProcess::NotRunning)
            break;
    }
    if (m_port == 0) {
        m_error = QStringLiteral("openssl s_server did not start: ") + QString::fromUtf8(m_out);
        return false;
    }
    for (const QString& reply : replies)
        m_process->write(reply.toUtf8() + "\r\n");
    return true;
}

QByteArray TlsScriptServer::transcript()
{
    if (m_process) {
        // With a client still connected this gives up after three seconds, and the text so far is
        // returned. It begins with the output gathered in start().
        m_process->waitForFinished(3000);
        m_out += m_process->readAll();
    }
    return m_out;
}

QJsonObject inspectMail(const QString& path)
{
    const ToolResult r = runTool(smtpPython().isEmpty() ? QStringLiteral("python3") : smtpPython(),
        {QString::fromUtf8(inspectScript), path});
    // A failed run comes back as an object with only "error", so a test can show the reason.
    if (!r.ok())
        return {{QStringLiteral("error"), r.describe()}};
    return QJsonDocument::fromJson(r.out).object();
}

}  // namespace sorvane::test
