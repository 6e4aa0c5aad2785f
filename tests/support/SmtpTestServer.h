#pragma once

// Real SMTP servers for the mail tests, on 127.0.0.1 only:
// - SmtpTestServer runs tests/support/smtp_server.py (Debian's aiosmtpd) on a free port, plain,
//   with STARTTLS (optional or required) or with implicit TLS, with the SASL mechanisms the
//   test names, refusing chosen recipients, or silent (accepts and never answers). Every
//   delivered message is kept as an .eml file with the envelope beside it;
// - TlsScriptServer runs `openssl s_server` limited to one TLS version and plays a fixed list
//   of SMTP replies, for the protocol-version cases;
// - testCertificates() makes (EC keys, quick to make), once per test executable, a CA, a server certificate for
//   "localhost" and 127.0.0.1 signed by it, a second CA with its own server certificate (for
//   "untrusted"), and a client certificate whose key is encrypted with a passphrase.
// inspectMail() parses a delivered message with Python's email package.
//
// Each server process ends when its object goes, and by itself after two minutes at most.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace sorvane::test {

struct TestCertificates {
    bool ok = false;
    QString error;
    QString folder;
    QString caPem;  // the CA the servers are signed with
    QString serverPem, serverKey;  // CN and SAN localhost, SAN 127.0.0.1
    QString otherCaPem;  // a CA nobody trusts
    QString untrustedPem, untrustedKey;  // localhost, signed by the other CA
    QString clientCrt, clientKey;  // the key encrypted (AES-256) with clientKeyPassword
    QString clientKeyPassword;
};
const TestCertificates& testCertificates();

// The python3 that has aiosmtpd (Debian's /usr/bin/python3 first), or empty.
QString smtpPython();

class SmtpTestServer {
public:
    struct Options {
        // plain, starttls, require-starttls, implicit, silent, drip (the greeting one byte
        // every dripMs)
        QString mode = QStringLiteral("plain");
        int dripMs = 20000;
        QStringList auth;  // LOGIN, PLAIN, CRAM-MD5, CRAM-SHA1; empty: no AUTH line
        QString user, password;
        QStringList refuse;  // recipient addresses answered with 550
        bool no8BitMime = false;
        bool untrusted = false;  // the certificate of the other CA
        QString cramChallenge;  // fixed CRAM challenge; empty: a fresh one
        bool unlimited = false;  // no message size limit (benchmarks)
        // Only a net for a test that dies: the destructor stops the server. A test executable
        // shares its servers and may run for minutes on a loaded machine.
        int lifetimeSeconds = 900;
    };

    SmtpTestServer() = default;
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    // Starts the server and waits until it listens; false with error() on failure.
    bool start(const Options& options);
    // The two halves of start, so that several servers can come up at the same time.
    bool launch(const Options& options);
    bool waitReady();
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }
    // What happened in the sessions, in order ({"event": "ehlo", "tls": true}, ...); every
    // AUTH command is an "auth-command" event, a checked login an "auth" event.
    QList<QJsonObject> events() const;
    QStringList eventNames() const;
    int messageCount() const;
    // Message N (from 1): the file as received, and its envelope and session facts.
    QString messagePath(int n) const;
    QJsonObject messageFacts(int n) const;
    QString outputFolder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};

class TlsScriptServer {
public:
    TlsScriptServer() = default;
    ~TlsScriptServer();
    TlsScriptServer(const TlsScriptServer&) = delete;
    TlsScriptServer& operator=(const TlsScriptServer&) = delete;

    // VersionFlag: "-tls1_2" or "-tls1_3". Replies are sent in order once a client is
    // connected (a client that reads one reply per command sees a normal dialogue).
    bool start(const QString& versionFlag, const QStringList& replies);
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }
    // What the client sent, and the server's own report, once the connection ended.
    QByteArray transcript();

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
    QByteArray m_out;
};

// The message at Path parsed by Python's email package (policy default): headers as
// {"headers": [[name, decoded value], ...], "parts": [{"type", "charset", "cte", "filename",
// "disposition", "sha256", "text" (decoded text parts), "size"}], "raw_headers": "..."}.
QJsonObject inspectMail(const QString& path);

}  // namespace sorvane::test
