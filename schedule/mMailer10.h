#pragma once

// The suite's mail sender: one MIME message from plain lines, HTML lines and attachment files,
// sent over SMTP with or without TLS, with SASL when a user name and a password are set.
//
// The error contract: Send never throws. Every failure of the last send is one entry of
// ErrorList (TLS asked for but not available, a message that cannot be built, a refused
// recipient, a protocol, socket, TLS or authentication error), and Send answers whether the
// list is empty. SaveToFile answers false on any failure and leaves no partial file.
//
// The dialogue runs on a worker thread; Send waits for it through the suite's wait loop, so
// the calling window stays responsive and must keep its own handlers from starting a second
// send meanwhile. Progress reaches the caller's thread by the signals below.
//
// Safety, the same on every send:
// - the server's certificate and host name are verified against the system's trust store and
//   the suite's own root certificate; TLS 1.2 and 1.3 only;
// - a password never goes out unencrypted: with explicit TLS and credentials, a server that
//   offers no STARTTLS ends the session before AUTH (without credentials the mail goes plain);
// - CR and LF are refused in every header value (subject, names, addresses, extra headers);
// - the SMTP log masks the credentials of AUTH and is opened without following links, mode
//   0600, in a private folder of the user.

#include "common/MessageService.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

enum TContentType { ctAscii, ctHtml, ctUtf8 };
enum TSecTransfer { stNone, stExplicit, stRequired, stImplicit };
enum TSendErrorType { seUnknown, seSmtp, seFailedRecipient, seNoSecure };
enum TMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

struct TSendError {
    TSendErrorType ErrType = seUnknown;
    QString ErrMsg;
};
using TSendErrors = QList<TSendError>;

// Supplies the password of the client key file.
using TGetPassword = std::function<void(QString& APassword)>;

// The texts of the error entries that the callers and their tests know.
extern const char* const NoSecureText;  // "Error creating SSL session."
extern const char* const AuthFailedText;  // "Authentication Failed"
// Explicit TLS with a password, and a server that offers no STARTTLS.
extern const char* const NoStartTlsPasswordText;
extern const char* const UnknownErrorText;  // "Unknown or other error: ..."
extern const char* const CancelledText;  // "Sending was cancelled."
extern const char* const SessionLimitText;  // "The mail session took longer than %1 s ..."

// The names the suite's programs pass for the TLS files, and the key file's password. The
// password is in every copy of the suite and so protects nothing.
extern const char* const MailRootCertName;  // "sorvexroot.pem"
extern const char* const MailCertName;  // "sorvex.crt"
extern const char* const MailKeyName;  // "sorvex.key"
extern const char* const MailKeyPassword;
// Where an installed suite keeps those files: <prefix>/share/sorvane/ with a trailing "/".
QString MailCertificateFolder();

// ---- Addresses ----

struct TEmailAddress {
    QString Name;
    QString Address;
};
// A comma list of "Name <address>", "<address>" or "address" items; a name in double quotes
// may hold commas. Empty items are skipped.
QList<TEmailAddress> ParseEmailAddresses(const QString& Text);
// The items as a comma list ("Name <address>" or "address").
QString EmailAddressesText(const QList<TEmailAddress>& List);

class TAttachement {
public:
    // Each entry: a file path, optionally followed by "|" and a MIME type or subtype.
    QStringList AttachedFiles;
    void Clear() { AttachedFiles.clear(); }
};

// ---- The MIME writer ----

// Everything a message is made from.
struct TMailContent {
    TEmailAddress From;
    QList<TEmailAddress> To, Cc, Bcc;
    QString Subject;
    QStringList Body, HTMLBody;
    TContentType ContentType = ctAscii;
    TMessagePriority Priority = mpNormal;
    QList<QPair<QString, QString>> ExtraHeaders;  // name, value; in the order first set
    QStringList Attachments;
    QString HeloName;  // the domain of the Message-ID when the sender has none
};

// One piece of a built message: text in memory, or a file encoded while it is sent, so that
// an attachment is never held whole in memory.
struct TMimeChunk {
    enum Kind { InMemory, Base64File, RawFile };
    Kind kind = InMemory;
    QByteArray Text;  // InMemory
    QString File;  // Base64File, RawFile
    qint64 FileSize = 0;  // the size the file had when the message was built
    qint64 Size = 0;  // the bytes this chunk gives in the message
};

struct TMimeMessage {
    QList<TMimeChunk> Chunks;
    QString Error;  // why the message could not be built; empty when it was
    bool Uses8Bit = false;  // some part went out as 8bit (MAIL FROM then says BODY=8BITMIME)
    qint64 Size() const;
};

// Builds the message. Allow8Bit: the server offers 8BITMIME; without it every part is 7-bit.
// Boundaries and the Message-ID are random; Date is the current time.
TMimeMessage BuildMimeMessage(const TMailContent& Content, bool Allow8Bit);

// Writes the message's bytes to Sink in pieces (the files read and encoded on the way).
// Answers an empty text or why it failed: a file that cannot be read, or one whose size
// changed since the message was built; Sink answering false stops it ("").
QString WriteMimeMessage(
    const TMimeMessage& Message, const std::function<bool(const char* Data, qint64 Size)>& Sink);

// The pieces of the writer, for its tests.
bool IsSafeHeaderValue(const QString& Value);
// A header value: printable ASCII as it is, anything else as RFC 2047 encoded words (UTF-8,
// base64), folded so that no line exceeds 76 characters. NameLength: the "Name: " before it.
QByteArray EncodeHeaderText(const QString& Text, int NameLength);
// "Name <address>" with the name quoted or encoded as needed.
QByteArray FormatMailAddress(const TEmailAddress& Address);
// Quoted-printable of Text (lines separated by CR LF), soft breaks keeping lines at 76.
QByteArray QuotedPrintable(const QByteArray& Text);
// Base64 in lines of 76 characters, each ended by CR LF; AtEnd: Data holds the last bytes.
// Data must be a multiple of 57 bytes unless it holds the last bytes.
void AppendBase64Lines(QByteArray& Out, const char* Data, qint64 Size);
qint64 Base64LinesSize(qint64 Size);
// The content type of an attachment entry ("path|type"), and its path.
QString AttachmentPath(const QString& Entry);
QString AttachmentType(const QString& Entry);

// ---- SASL ----

// "user hexdigest" of CRAM-MD5 (Sha1 false) or CRAM-SHA1, before base64.
QByteArray CramResponse(
    const QByteArray& User, const QByteArray& Password, const QByteArray& Challenge, bool Sha1);
// The mechanism chosen from those the server offers ("" when none of ours is offered): the
// first of LOGIN, PLAIN, CRAM-MD5, CRAM-SHA1.
QString ChooseSaslMechanism(const QStringList& Offered);

// ---- The sender ----

class TmMailer : public QObject {
    Q_OBJECT
public:
    // Path is the folder of the three TLS files (with a trailing "/"); TLS is available only
    // when the TLS library works and Path + Root, Path + Cert and Path + Key all exist. Pwd is
    // the password of the key file.
    TmMailer(QObject* AOwner, const QString& Path, const QString& Root, const QString& Cert,
        const QString& Key, const QString& Pwd);
    // Without TLS.
    explicit TmMailer(QObject* AOwner = nullptr);
    ~TmMailer() override;

    QString About() const;
    bool TLSAvailable() const { return fTLSAvail; }

    QStringList Body;
    QStringList HTMLBody;
    TAttachement Attachments;
    QString Host;
    quint16 Port = 25;
    QString UserId;
    QString Password;
    QString HeloName = QStringLiteral("Test");
    TMessagePriority Priority = mpNormal;
    TEmailAddress From;
    QList<TEmailAddress> Recipients, CCList, BCCList;
    QString Subject;
    TContentType ContentType = ctAscii;
    bool ContinueOnFailedRecipient = false;
    TGetPassword OnSSLPassword;

    TSecTransfer SecureTransfer() const { return fSecure; }
    void SetSecureTransfer(TSecTransfer Value);
    void SetRecipientsText(const QString& CommaList)
    {
        Recipients = ParseEmailAddresses(CommaList);
    }

    const TSendErrors& ErrorList() const { return fErrorList; }

    // The SMTP log: appended to while WriteLogFile is on.
    QString Logname() const { return fLogName; }
    void SetLogname(const QString& Value) { fLogName = Value; }
    bool WriteLogFile() const { return fWriteLog; }
    void SetWriteLogFile(bool Value) { fWriteLog = Value; }

    // Connecting and every read wait at most this long (30000 ms; tests shorten it).
    int Timeout() const { return fTimeoutMs; }
    void SetTimeout(int Milliseconds) { fTimeoutMs = Milliseconds; }
    // The whole session, from connecting to QUIT, ends after BaseMs plus MsPerKiB for every
    // KiB of the message (a slow line's pace), however the server answers: a server that
    // drips its replies cannot hold a send for longer. 120000 ms and 125 ms by default.
    void SetSessionLimit(int BaseMs, int MsPerKiB = 125)
    {
        fSessionBaseMs = BaseMs;
        fSessionMsPerKiB = MsPerKiB;
    }
    // The limit of a session sending a message of Size bytes.
    qint64 SessionLimit(qint64 Size) const;
    // Asked on the caller's thread while a send waits: true ends the session, which then
    // fails with CancelledText. The status window's Cancel, typically.
    std::function<bool()> OnCancelQuery;

    void ClearBody() { Body.clear(); }
    void AddToBody(const QString& AText) { Body.append(AText); }
    void ClearExtraHeaders() { fExtraHeaders.clear(); }
    // A second call with the same name (ignoring case) replaces the value.
    void AddExtraHeader(const QString& fId, const QString& fContents);
    const QList<QPair<QString, QString>>& ExtraHeaders() const { return fExtraHeaders; }

    bool Send();
    bool SaveToFile(const QString& AFilename);

    // The message as the mailer would build it now (without 8-bit parts).
    TMailContent Content() const;

Q_SIGNALS:
    void OnConnected();
    void OnDisconnected();
    // Size: the whole built message in bytes.
    void OnBeginSend(qint64 Size);
    void OnSending(qint64 Count);
    void OnEndSend();

private:
    void AddSendError(TSendErrorType Type, const QString& Text);
    void LogLine(const QString& Text);

    QString fCertPath, fRootFile, fCertFile, fKeyFile;
    QString fCertPwd;
    bool fTLSAvail = false;
    QString fTLSUnavailableReason;
    TSecTransfer fSecure = stNone;
    QList<QPair<QString, QString>> fExtraHeaders;
    TSendErrors fErrorList;
    QString fLogName;
    bool fWriteLog = false;
    int fTimeoutMs = 30000;
    int fSessionBaseMs = 120000;
    int fSessionMsPerKiB = 125;
};

// The private folder for the mail log and other files of the user: $XDG_RUNTIME_DIR when set
// and usable, else the settings folder, else the application-data folder; with a trailing "/".
QString PrivateMailFolder();

// Appends Lines to the log file Name: created 0600, never through a link; false when it
// cannot be opened or written.
bool AppendToPrivateLog(const QString& Name, const QByteArray& Lines);
