// The mail sender: the SMTP dialogue with TLS and SASL on a worker thread.

#include "schedule/mMailer10.h"

#include "common/BuConsts.h"
#include "common/WaitLoop.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"
#include "platform/UserFolders.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <openssl/evp.h>
#include <openssl/hmac.h>

// Sends a mail over SMTP and can save the same message to a file. TmMailer::Send checks the
// message, copies its settings into a TSmtpJob and runs a TSmtpSession on a worker thread while it
// waits. The session connects, secures the link if asked, authenticates, transfers and quits, in
// that order. Inside the worker a failure travels as ESmtpError and ends up in the session's error
// list, which Send takes over once the thread has ended. A shared atomic flag carries a cancel the
// other way.
const char* const NoSecureText = "Error creating SSL session.";
const char* const AuthFailedText = "Authentication Failed";
const char* const NoStartTlsPasswordText =
    "The server does not offer STARTTLS; the password was not sent.";
const char* const CancelledText = "Sending was cancelled.";
// CheckGoOn fills %1 with the session limit in seconds, rounded up.
const char* const SessionLimitText = "The mail session took longer than %1 s and was ended.";
const char* const UnknownErrorText = "Unknown or other error: Can not determine owner, other "
                                     "error, or the error can not be revealed.";
const char* const MailRootCertName = "sorvexroot.pem";
const char* const MailCertName = "sorvex.crt";
const char* const MailKeyName = "sorvex.key";
const char* const MailKeyPassword = "QuillTandemFox";

namespace {

QString Mt(const char* Text)
{
    return TrD(QStringLiteral("sorvmail"), Text);
}

QString Stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// A protocol, socket or TLS failure inside the worker; it never leaves the worker.
struct ESmtpError {
    // Becomes the text of the seSmtp entry that Run adds.
    QString Message;
};

// What the worker needs; copied before it starts, so that the caller's fields may change.
struct TSmtpJob {
    QString Host;
    quint16 Port = 25;
    QByteArray User;
    QByteArray Password;
    QString Helo;
    TSecTransfer Mode = stNone;
    QSslConfiguration Ssl;
    TMailContent Content;
    bool ContinueOnFailedRecipient = false;
    // Limits a single wait without progress, not the session; SessionMs does that.
    int TimeoutMs = 30000;
    qint64 SessionMs = 0;  // the whole session's limit, from connecting on
    // Shared between two threads: Send sets it and CheckGoOn in the worker polls it, hence the
    // atomic.
    std::shared_ptr<std::atomic<bool>> Cancelled;
    QString LogName;  // empty: no log
    // Overwrites the password bytes before their memory is released.
    ~TSmtpJob() { Password.fill(0); }
};

// One complete reply. A multi-line reply has one code for all its lines, and Lines holds their
// texts without code and separator. Code 0 means no line has been read yet.
struct TReply {
    int Code = 0;
    QList<QByteArray> Lines;
    QString Text() const
    {
        QStringList L;
        for (const QByteArray& Line : Lines)
            L << QString::fromUtf8(Line);
        return QString::number(Code) + QLatin1Char(' ') + L.join(QLatin1Char(' '));
    }
};

// Holds the job by reference and the mailer by plain pointer, so both must outlive Run; Send
// ensures this by waiting for the worker before its locals go. An object serves one session.
class TSmtpSession {
public:
    TSmtpSession(const TSmtpJob& Job, TmMailer* Relay) : J(Job), R(Relay) { }
    void Run();
    // Filled by the worker without a lock; it may be read by another thread only after the worker
    // has ended.
    TSendErrors Errors;

private:
    void Log(const QString& Text);
    void FlushLog();
    QByteArray ReadLine();
    TReply ReadReply();
    void Write(const QByteArray& Line, bool Secret = false);
    // Sends one line and waits for its reply, so commands and replies stay in step. Lines carrying
    // credentials pass Secret to keep them out of the log.
    TReply Command(const QByteArray& Line, bool Secret = false)
    {
        Write(Line, Secret);
        return ReadReply();
    }
    // Both bounds are inclusive. The server's own reply becomes the error text.
    void Expect(const TReply& Reply, int Low, int High)
    {
        if (Reply.Code < Low || Reply.Code > High)
            throw ESmtpError {Reply.Text()};
    }
    void Ehlo();
    // An empty password means no authentication at all, even with a user name. StartTls relies on
    // the same test to decide whether plain text is acceptable.
    bool WillAuthenticate() const { return !J.User.isEmpty() && !J.Password.isEmpty(); }
    void StartTls();
    void WaitEncrypted();
    void Authenticate();
    void Transfer();
    void Flush();
    // Ends the session when it was cancelled or has run out of time.
    void CheckGoOn();
    // A socket wait (Wait takes milliseconds) in short slices, so that a cancel or the
    // session's limit ends it; false after TimeoutMs without the event, as one wait would.
    bool Await(const std::function<bool(int)>& Wait);
    // At most TimeoutMs, and never past the session's limit, for the waits that cannot be
    // cut into slices (a timed-out connect or handshake is given up by the socket).
    int WholeWaitMs() const;
    [[noreturn]] void SocketFailure(bool Reading);

    const TSmtpJob& J;
    TmMailer* R;
    std::unique_ptr<QSslSocket> S;
    QStringList FExtensions;  // upper case, the EHLO reply's lines after the first
    bool FEsmtp = false;
    // Collects log lines in memory; FlushLog writes them after each complete reply and at the end
    // of Run.
    QByteArray FLog;
    QDeadlineTimer FEnd;  // of the whole session
};

void TSmtpSession::Log(const QString& Text)
{
    if (J.LogName.isEmpty())
        return;
    FLog += (Stamp() + QLatin1Char(' ') + Text + QLatin1Char('\n')).toUtf8();
}

void TSmtpSession::FlushLog()
{
    if (!FLog.isEmpty() && !J.LogName.isEmpty())
        AppendToPrivateLog(J.LogName, FLog);
    // Cleared even if the append failed: an unwritable log neither stops the session nor piles up
    // in memory.
    FLog.clear();
}

// Called after Await returned false. A socket that is still connected means the time ran out;
// otherwise the peer closed the connection or the socket names its own error. Reading only selects
// the timeout text.
[[noreturn]] void TSmtpSession::SocketFailure(bool Reading)
{
    if (S->error() == QAbstractSocket::SocketTimeoutError
        || S->state() == QAbstractSocket::ConnectedState)
        throw ESmtpError {Reading ? Mt("Read timed out.") : Mt("Write timed out.")};
    if (S->error() == QAbstractSocket::RemoteHostClosedError)
        throw ESmtpError {Mt("Connection closed gracefully.")};
    throw ESmtpError {S->errorString()};
}

// Reports both endings as exceptions, so they unwind through whichever step is waiting. Await
// calls it before each slice.
void TSmtpSession::CheckGoOn()
{
    if (J.Cancelled && J.Cancelled->load())
        throw ESmtpError {Mt(CancelledText)};
    // Adding 999 rounds up to whole seconds: a limit of 90500 ms is shown as 91.
    if (FEnd.hasExpired())
        throw ESmtpError {Mt(SessionLimitText).arg((J.SessionMs + 999) / 1000)};
}

bool TSmtpSession::Await(const std::function<bool(int)>& Wait)
{
    constexpr qint64 SliceMs = 100;
    // Starts afresh on each call, so a slow transfer may go on as long as some data moves within
    // TimeoutMs.
    const QDeadlineTimer Quiet(J.TimeoutMs);
    for (;;) {
        CheckGoOn();
        if (Quiet.hasExpired())
            return false;
        const qint64 Left = std::min(Quiet.remainingTime(), FEnd.remainingTime());
        // The slice ends no later than either deadline. The lower bound of 1 keeps the argument
        // positive, because Qt takes -1 as waiting without limit.
        if (Wait(int(std::clamp<qint64>(Left, 1, SliceMs))))
            return true;
        // Only an expired slice is worth repeating; another error, such as a closed connection,
        // ends the wait at once.
        if (S->error() != QAbstractSocket::SocketTimeoutError)
            return false;
    }
}

// With 5000 ms of the session left and a timeout of 30000, the result is 5000. Once the session's
// time is up it is still 1, and the caller's CheckGoOn then reports the limit.
int TSmtpSession::WholeWaitMs() const
{
    const qint64 Left = FEnd.remainingTime();
    return int(std::clamp<qint64>(Left, 1, J.TimeoutMs));
}

QByteArray TSmtpSession::ReadLine()
{
    constexpr qint64 MaxReplyLine = 64 * 1024;
    // Several reply lines can arrive together, so the socket is waited on only when no complete
    // line is buffered.
    while (!S->canReadLine()) {
        // Keeps a server that sends no line end from filling the memory.
        if (S->bytesAvailable() > MaxReplyLine)
            throw ESmtpError {Mt("The server's reply line is too long.")};
        if (!Await([this](int Ms) { return S->waitForReadyRead(Ms); }))
            SocketFailure(true);
    }
    QByteArray Line = S->readLine(MaxReplyLine);
    while (Line.endsWith('\n') || Line.endsWith('\r'))
        Line.chop(1);
    Log(QStringLiteral("S: ") + QString::fromUtf8(Line));
    return Line;
}

// Reads lines until the last one of a reply. "250-SIZE" announces more lines, "250 HELP" ends the
// reply, and so does a bare "250".
TReply TSmtpSession::ReadReply()
{
    TReply Reply;
    for (;;) {
        const QByteArray Line = ReadLine();
        bool Ok = false;
        const int Code = Line.left(3).toInt(&Ok);
        if (!Ok || Line.size() < 3 || (Line.size() > 3 && Line[3] != ' ' && Line[3] != '-'))
            throw ESmtpError {Mt("Invalid reply of the server: %1").arg(QString::fromUtf8(Line))};
        // A changed code within one reply means the two sides are out of step, so the session ends
        // rather than guess which code counts.
        if (Reply.Code != 0 && Code != Reply.Code)
            throw ESmtpError {Mt("Invalid reply of the server: %1").arg(QString::fromUtf8(Line))};
        Reply.Code = Code;
        Reply.Lines << Line.mid(4);
        if (Line.size() == 3 || Line[3] == ' ')
            break;
    }
    // Writing once per reply spares a file access for each line.
    FlushLog();
    return Reply;
}

void TSmtpSession::Write(const QByteArray& Line, bool Secret)
{
    Log(QStringLiteral("C: ") + (Secret ? QStringLiteral("****") : QString::fromUtf8(Line)));
    S->write(Line + "\r\n");
    // Returns once the socket's write buffer is empty; a following ReadReply then waits for the
    // server alone.
    Flush();
}

void TSmtpSession::Flush()
{
    while (S->bytesToWrite() > 0)
        if (!Await([this](int Ms) { return S->waitForBytesWritten(Ms); }))
            SocketFailure(false);
}

void TSmtpSession::Ehlo()
{
    TReply Reply = Command("EHLO " + J.Helo.toUtf8());
    // Needed for the second call after STARTTLS: extensions announced before encryption must not
    // remain.
    FExtensions.clear();
    if (Reply.Code == 250) {
        FEsmtp = true;
        for (qsizetype I = 1; I < Reply.Lines.size(); ++I)
            FExtensions << QString::fromUtf8(Reply.Lines[I]).trimmed().toUpper();
        return;
    }
    FEsmtp = false;
    // After the fallback to HELO the extension list stays empty, so STARTTLS, AUTH and 8BITMIME
    // all count as not offered.
    Expect(Command("HELO " + J.Helo.toUtf8()), 250, 250);
}

void TSmtpSession::WaitEncrypted()
{
    if (!S->waitForEncrypted(WholeWaitMs())) {
        // Comes first so that a cancel or the session's limit is reported as such and not as a TLS
        // failure.
        CheckGoOn();
        QStringList Reasons;
        // These name the certificate problems one by one; without them the socket's general text
        // has to do.
        for (const QSslError& E : S->sslHandshakeErrors())
            Reasons << E.errorString();
        if (Reasons.isEmpty())
            Reasons << S->errorString();
        throw ESmtpError {Mt("TLS negotiation failed: %1").arg(Reasons.join(QStringLiteral("; ")))};
    }
    Log(QStringLiteral("Stat: ") + Mt("Encrypted (%1)").arg(S->sessionCipher().protocolString()));
}

// Upgrades the open connection. Without the offer, stRequired ends the session, while stExplicit
// goes on unencrypted if there is nothing to authenticate with.
void TSmtpSession::StartTls()
{
    const bool Offered = FExtensions.contains(QStringLiteral("STARTTLS"));
    if (!Offered) {
        if (J.Mode == stRequired)
            throw ESmtpError {Mt("The server does not offer STARTTLS; the connection is "
                                 "not encrypted, nothing was sent.")};
        // Anyone on the way can strip STARTTLS from the reply: without it a password would
        // go out in plain text, so a session that would authenticate ends here.
        if (WillAuthenticate())
            throw ESmtpError {Mt(NoStartTlsPasswordText)};
        return;
    }
    // The handshake may start only after the server's 220; before that it still expects plain
    // commands.
    Expect(Command("STARTTLS"), 220, 220);
    S->startClientEncryption();
    WaitEncrypted();
    // What the server said before TLS no longer counts.
    Ehlo();
}

void TSmtpSession::Authenticate()
{
    if (!WillAuthenticate())
        return;
    QStringList Offered;
    // Accepts the usual "AUTH " and the older "AUTH=" spelling; both are five characters long,
    // hence mid(5). "AUTH PLAIN LOGIN" yields PLAIN and LOGIN.
    for (const QString& Ext : FExtensions)
        if (Ext.startsWith(QStringLiteral("AUTH ")) || Ext.startsWith(QStringLiteral("AUTH=")))
            Offered += Ext.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString Mechanism = ChooseSaslMechanism(Offered);
    if (Mechanism.isEmpty()) {
        // The log gets the precise reason, while the caller sees only the general authentication
        // failure.
        Log(QStringLiteral("Stat: ")
            + Mt("The server offers none of the mechanisms LOGIN, "
                 "PLAIN, CRAM-MD5, CRAM-SHA1."));
        throw ESmtpError {QString::fromLatin1(AuthFailedText)};
    }
    TReply Reply;
    if (Mechanism == QLatin1String("LOGIN")) {
        Reply = Command("AUTH LOGIN");
        // LOGIN asks twice, each time with 334: first for the user, then for the password. Another
        // code leaves the remaining steps out and is judged by the test for 235 below.
        if (Reply.Code == 334) {
            Reply = Command(J.User.toBase64(), true);
            if (Reply.Code == 334) {
                QByteArray Encoded = J.Password.toBase64();
                Reply = Command(Encoded, true);
                Encoded.fill(0);
            }
        }
    } else if (Mechanism == QLatin1String("PLAIN")) {
        // A PLAIN token has three fields separated by zero bytes; the first, the identity to act
        // as, stays empty.
        QByteArray Token = QByteArray(1, '\0') + J.User + QByteArray(1, '\0') + J.Password;
        QByteArray Encoded = Token.toBase64();
        Log(QStringLiteral("C: AUTH PLAIN ****"));
        // Written directly instead of through Command, which would log either the token or nothing
        // but asterisks; the line above logs the command with its token masked.
        S->write("AUTH PLAIN " + Encoded + "\r\n");
        Token.fill(0);
        Encoded.fill(0);
        Flush();
        Reply = ReadReply();
    } else {
        Reply = Command("AUTH " + Mechanism.toLatin1());
        if (Reply.Code == 334) {
            // The challenge arrives in base64 and must be decoded, because the digest is computed
            // over its raw bytes. value(0) gives an empty array if there is no line.
            const QByteArray Challenge = QByteArray::fromBase64(Reply.Lines.value(0).trimmed());
            QByteArray Answer = CramResponse(
                J.User, J.Password, Challenge, Mechanism == QLatin1String("CRAM-SHA1"));
            Reply = Command(Answer.toBase64(), true);
        }
    }
    // 235 is the one code that means success; a refusal at any earlier step also arrives here.
    if (Reply.Code != 235)
        throw ESmtpError {QString::fromLatin1(AuthFailedText)};
}

void TSmtpSession::Transfer()
{
    const bool Allow8Bit = FExtensions.contains(QStringLiteral("8BITMIME"));
    // Built anew after Send's check, since only now is it known whether the server takes 8-bit
    // text.
    const TMimeMessage Message = BuildMimeMessage(J.Content, Allow8Bit);
    if (!Message.Error.isEmpty())
        throw ESmtpError {Message.Error};
    QByteArray From = "MAIL FROM:<" + J.Content.From.Address.toLatin1() + ">";
    if (Message.Uses8Bit)
        From += " BODY=8BITMIME";
    Expect(Command(From), 250, 259);

    int Accepted = 0;
    // The server delivers to the RCPT addresses, not to the message headers, so Bcc recipients
    // have to be named here too.
    for (const QList<TEmailAddress>* List : {&J.Content.To, &J.Content.Cc, &J.Content.Bcc}) {
        for (const TEmailAddress& A : *List) {
            const TReply Reply = Command("RCPT TO:<" + A.Address.toLatin1() + ">");
            // 251 also accepts: the recipient is not local and the server forwards the mail.
            if (Reply.Code == 250 || Reply.Code == 251) {
                ++Accepted;
                continue;
            }
            QString Text = A.Address;
            if (Text.isEmpty()) {
                Text = Reply.Text();
                Text.removeIf([](QChar C) { return C.unicode() < 32; });
            }
            // Recorded even when sending goes on, so Send returns false although the other
            // recipients may get the mail.
            Errors.append({seFailedRecipient, Text});
            // The caller then finds two entries: the failed recipient, and the server's reply as
            // added by Run.
            if (!J.ContinueOnFailedRecipient)
                throw ESmtpError {Reply.Text()};
        }
    }
    // Reached when failed recipients are tolerated but not one was accepted; DATA would have
    // nobody to deliver to.
    if (Accepted == 0)
        throw ESmtpError {Mt("No recipient was accepted.")};

    Expect(Command("DATA"), 354, 354);
    const qint64 Size = Message.Size();
    Q_EMIT R->OnBeginSend(Size);
    Log(QStringLiteral("C: ") + Mt("<message of %1 bytes>").arg(Size));
    qint64 Sent = 0;
    // Lives outside the callback because a line can span blocks: if one block ends with a newline
    // and the next begins with ".", that dot needs doubling.
    bool LineStart = true;
    QByteArray Stuffed;
    // Bounds what waits unsent in the socket, so a large attachment does not pile up in memory
    // when the link is slower than the disk.
    constexpr qint64 HighWater = 4 * 1024 * 1024;
    const QString Failure = WriteMimeMessage(Message, [&](const char* Data, qint64 Count) {
        if (!memchr(Data, '.', size_t(Count))) {
            // No line of this block begins with a dot (base64 never has one): sent as it is,
            // without a copy.
            S->write(Data, Count);
            // An empty block leaves the state as it was.
            if (Count > 0)
                LineStart = Data[Count - 1] == '\n';
        } else {
            // Dot-stuffing: a line that begins with "." gets a second one.
            const char* P = Data;
            const char* End = Data + Count;
            Stuffed.clear();
            while (P < End) {
                // Only a dot at the start of a line is doubled: "a.\n.b" goes out as "a.\n..b".
                // The receiving server takes the extra dot off again.
                if (LineStart && *P == '.')
                    Stuffed += '.';
                const char* Nl = static_cast<const char*>(memchr(P, '\n', size_t(End - P)));
                const char* Stop = Nl ? Nl + 1 : End;
                Stuffed.append(P, Stop - P);
                // A piece without a newline is the block's tail, so the next block continues in
                // the middle of that line.
                LineStart = Nl != nullptr;
                P = Stop;
            }
            S->write(Stuffed);
        }
        // Without an event loop the socket sends only when waited for: start now, so that the
        // server has data while the next block is read and encoded.
        S->flush();
        while (S->bytesToWrite() > HighWater)
            if (!Await([this](int Ms) { return S->waitForBytesWritten(Ms); }))
                SocketFailure(false);
        // Counts message bytes without the doubled dots, so that progress stays comparable with
        // the size given to OnBeginSend.
        Sent += Count;
        Q_EMIT R->OnSending(Sent);
        return true;
    });
    if (!Failure.isEmpty()) {
        // Without the final "." the server discards what it has received.
        S->abort();
        throw ESmtpError {Failure};
    }
    // The end mark must stand on its own line. After a newline "." is enough; a message ending in
    // "bye" needs the line break first. Write adds the closing line end in both cases.
    Expect(Command(LineStart ? "." : "\r\n."), 250, 259);
    Q_EMIT R->OnEndSend();
}

// Conducts the session from connecting to closing. Nothing is thrown out of it for socket,
// protocol or standard library failures, as an exception leaving the thread function would end the
// program.
void TSmtpSession::Run()
{
    FEnd = QDeadlineTimer(J.SessionMs);
    // Created here and not in the constructor, because a Qt socket belongs to the thread that
    // creates it and the constructor runs in the caller's.
    S = std::make_unique<QSslSocket>();
    S->setSslConfiguration(J.Ssl);
    S->setPeerVerifyName(J.Host);
    bool Connected = false;
    try {
        Log(QStringLiteral("Stat: ") + Mt("Connecting to %1:%2").arg(J.Host).arg(J.Port));
        // With implicit TLS the handshake comes before the server's greeting; the other modes
        // begin in plain text.
        if (J.Mode == stImplicit)
            S->connectToHostEncrypted(J.Host, J.Port, J.Host);
        else
            S->connectToHost(J.Host, J.Port);
        // Waits for the TCP connection alone, also for an encrypted socket; WaitEncrypted then
        // waits for the handshake.
        if (!S->waitForConnected(WholeWaitMs())) {
            CheckGoOn();
            if (S->error() == QAbstractSocket::SocketTimeoutError)
                throw ESmtpError {Mt("Connect timed out.")};
            throw ESmtpError {S->errorString()};
        }
        // Pairs the signals: OnDisconnected is emitted only if the connection was made.
        Connected = true;
        // Emitted from the worker thread. With Qt's default connection type a receiver living in
        // another thread gets it through its event loop.
        Q_EMIT R->OnConnected();
        Log(QStringLiteral("Stat: ") + Mt("Connected."));
        if (J.Mode == stImplicit)
            WaitEncrypted();
        Expect(ReadReply(), 220, 220);
        Ehlo();
        if (J.Mode == stExplicit || J.Mode == stRequired)
            StartTls();
        Authenticate();
        Transfer();
        const TReply Bye = Command("QUIT");
        Q_UNUSED(Bye);
    } catch (const ESmtpError& E) {
        Errors.append({seSmtp, E.Message});
        Log(QStringLiteral("Err: ") + E.Message);
        // After a timeout the server is not answering, and a QUIT would only prolong the failure.
        if (S->state() == QAbstractSocket::ConnectedState
            && S->error() != QAbstractSocket::SocketTimeoutError) {
            // A polite end; its failure changes nothing.
            try {
                Write("QUIT");
                // Not an Await: the result does not matter, and two seconds at most are spent on
                // it.
                S->waitForReadyRead(qMin(J.TimeoutMs, 2000));
            } catch (const ESmtpError&) {
            }
        }
    } catch (const std::exception& E) {
        Errors.append({seUnknown, QString::fromLatin1(UnknownErrorText)});
        Log(QStringLiteral("Err: ") + QString::fromLocal8Bit(E.what()));
    }
    // Closes the socket on every path, also after an orderly QUIT.
    S->abort();
    if (Connected) {
        Log(QStringLiteral("Stat: ") + Mt("Disconnected."));
        Q_EMIT R->OnDisconnected();
    }
    // Writes the lines added since the last complete reply, among them the error and the
    // disconnect.
    FlushLog();
}

// Reads at most 1 MiB. On failure the result is empty, which the certificate and key parsers turn
// into an empty list or a null key.
QByteArray ReadFileBytes(const QString& Path)
{
    QByteArray Data;
    if (platform::readRegularFile(Path, 1024 * 1024, Data) != 0)
        return {};
    return Data;
}

}  // namespace

QString MailCertificateFolder()
{
    return platform::installPrefix() + QStringLiteral("/share/sorvane/");
}

// Splits at commas that are neither inside quotes nor inside angle brackets, then separates name
// and address. Empty items are dropped, so a trailing comma does no harm. Addresses are not
// checked for validity.
QList<TEmailAddress> ParseEmailAddresses(const QString& Text)
{
    QList<TEmailAddress> List;
    QStringList Items;
    QString Current;
    bool Quoted = false;
    int Angle = 0;
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const QChar C = Text[I];
        // A quote preceded by a backslash belongs to the name and does not end the quoted part.
        if (C == QLatin1Char('"') && (I == 0 || Text[I - 1] != QLatin1Char('\\')))
            Quoted = !Quoted;
        else if (!Quoted && C == QLatin1Char('<'))
            ++Angle;
        else if (!Quoted && C == QLatin1Char('>') && Angle > 0)
            --Angle;
        if (C == QLatin1Char(',') && !Quoted && Angle == 0) {
            Items << Current;
            Current.clear();
        } else {
            Current += C;
        }
    }
    Items << Current;
    for (QString Item : Items) {
        Item = Item.trimmed();
        if (Item.isEmpty())
            continue;
        TEmailAddress A;
        // The last "<" opens the address, so an earlier one remains part of the name.
        const qsizetype Open = Item.lastIndexOf(QLatin1Char('<'));
        if (Open >= 0 && Item.endsWith(QLatin1Char('>'))) {
            A.Address = Item.mid(Open + 1, Item.size() - Open - 2).trimmed();
            QString Name = Item.left(Open).trimmed();
            if (Name.size() >= 2 && Name.startsWith(QLatin1Char('"'))
                && Name.endsWith(QLatin1Char('"'))) {
                Name = Name.mid(1, Name.size() - 2);
                // Undoes the escaping of EmailAddressesText in reverse order: quotes first, then
                // backslashes.
                Name.replace(QStringLiteral("\\\""), QStringLiteral("\""));
                Name.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            }
            A.Name = Name;
        } else {
            A.Address = Item;
        }
        List << A;
    }
    return List;
}

// Writes the list in the form ParseEmailAddresses reads. A name is quoted only if it contains a
// comma, which would split the item, or a quote.
QString EmailAddressesText(const QList<TEmailAddress>& List)
{
    QStringList Items;
    for (const TEmailAddress& A : List) {
        if (A.Name.isEmpty()) {
            Items << A.Address;
        } else {
            QString Name = A.Name;
            if (Name.contains(QLatin1Char(',')) || Name.contains(QLatin1Char('"'))) {
                // Backslashes are doubled first; otherwise those added for the quotes would be
                // doubled as well. The name a"b becomes "a\"b".
                Name.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
                Name.replace(QLatin1Char('"'), QStringLiteral("\\\""));
                Name = QLatin1Char('"') + Name + QLatin1Char('"');
            }
            Items << Name + QStringLiteral(" <") + A.Address + QLatin1Char('>');
        }
    }
    return Items.join(QStringLiteral(", "));
}

// Computes an HMAC of the challenge with the password as key, so the password itself is not sent.
// The answer is the user, a space and the digest in lower-case hex: 32 digits for MD5, 40 for
// SHA1. It is empty if the digest fails.
QByteArray CramResponse(
    const QByteArray& User, const QByteArray& Password, const QByteArray& Challenge, bool Sha1)
{
    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned int Length = 0;
    if (!HMAC(Sha1 ? EVP_sha1() : EVP_md5(), Password.constData(), int(Password.size()),
            reinterpret_cast<const unsigned char*>(Challenge.constData()), size_t(Challenge.size()),
            Digest, &Length))
        return {};
    return User + ' ' + QByteArray(reinterpret_cast<const char*>(Digest), int(Length)).toHex();
}

// The order of this list decides, not the server's: from CRAM-MD5 and PLAIN it picks PLAIN. An
// empty result means there is no common mechanism.
QString ChooseSaslMechanism(const QStringList& Offered)
{
    static const QStringList Ours {QStringLiteral("LOGIN"), QStringLiteral("PLAIN"),
        QStringLiteral("CRAM-MD5"), QStringLiteral("CRAM-SHA1")};
    for (const QString& M : Ours)
        if (Offered.contains(M, Qt::CaseInsensitive))
            return M;
    return {};
}

// Tries the session's runtime folder, then the settings folder, then the application data folder.
// Each result ends with a slash, because the constructor appends the log's name directly.
QString PrivateMailFolder()
{
    const QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!Runtime.isEmpty() && Runtime.startsWith(QLatin1Char('/'))) {
        platform::FileStatus Status;
        // The runtime folder counts only if group and others have no rights: 0700 passes, while
        // 0750 leaves 050 and is passed over.
        if (platform::statFile(Runtime, false, Status) == 0 && Status.isDirectory()
            && (Status.permissions() & 077) == 0)
            return Runtime + QLatin1Char('/');
    }
    if (!SettingsFolder.isEmpty())
        return SettingsFolder.endsWith(QLatin1Char('/')) ? SettingsFolder
                                                         : SettingsFolder + QLatin1Char('/');
    return platform::specialFolderPath(platform::SpecialFolder::AppData)
        + QStringLiteral("/Sorvane6/");
}

bool AppendToPrivateLog(const QString& Name, const QByteArray& Lines)
{
    platform::FileDescriptor Fd;
    if (platform::openLog(Name, platform::AtomicFile::Mode::KeepOrPrivate, Fd) != 0)
        return false;
    qint64 Done = 0;
    // Closing is checked too, since a write error can surface only there.
    return platform::writeFully(Fd.get(), Lines.constData(), Lines.size(), Done) == 0
        && Fd.close() == 0;
}

// Checks in advance whether TLS can be used. An early return leaves its reason in
// fTLSUnavailableReason, which Send logs when it refuses an encrypted mode.
TmMailer::TmMailer(QObject* AOwner, const QString& Path, const QString& Root, const QString& Cert,
    const QString& Key, const QString& Pwd)
    : QObject(AOwner)
{
    fLogName = PrivateMailFolder() + QStringLiteral("SmtpLog.txt");
    if (Root.isEmpty() || Cert.isEmpty() || Key.isEmpty()) {
        fTLSUnavailableReason = Mt("No TLS certificate files were given.");
        return;
    }
    // Joined without a separator, so Path must end with a slash.
    fRootFile = Path + Root;
    fCertFile = Path + Cert;
    fKeyFile = Path + Key;
    fCertPwd = Pwd;
    if (!QSslSocket::supportsSsl()) {
        fTLSUnavailableReason = Mt("The TLS library cannot be loaded.");
        return;
    }
    for (const QString& File : {fRootFile, fCertFile, fKeyFile}) {
        // Tests only that the files exist; their contents are read and parsed anew at each Send.
        if (!QFileInfo(File).isFile()) {
            fTLSUnavailableReason = Mt("Loading \"%1\" failed").arg(File);
            return;
        }
    }
    fTLSAvail = true;
}

// Without certificate names TLS counts as unavailable, so such a mailer can send only with stNone.
TmMailer::TmMailer(QObject* AOwner) : TmMailer(AOwner, {}, {}, {}, {}, {}) { }

TmMailer::~TmMailer()
{
    WipeString(Password);
    WipeString(fCertPwd);
}

QString TmMailer::About() const
{
    return QStringLiteral("Sorvane mailer 1.0");
}

void TmMailer::SetSecureTransfer(TSecTransfer Value)
{
    fSecure = Value >= stNone && Value <= stImplicit ? Value : stNone;
}

// Header names compare without regard to case. A repeated name replaces the value but keeps the
// first spelling and position.
void TmMailer::AddExtraHeader(const QString& fId, const QString& fContents)
{
    for (auto& Header : fExtraHeaders) {
        if (Header.first.compare(fId, Qt::CaseInsensitive) == 0) {
            Header.second = fContents;
            return;
        }
    }
    fExtraHeaders.append({fId, fContents});
}

TMailContent TmMailer::Content() const
{
    TMailContent C;
    C.From = From;
    C.To = Recipients;
    C.Cc = CCList;
    C.Bcc = BCCList;
    C.Subject = Subject;
    C.Body = Body;
    C.HTMLBody = HTMLBody;
    C.ContentType = ContentType;
    C.Priority = Priority;
    C.ExtraHeaders = fExtraHeaders;
    C.Attachments = Attachments.AttachedFiles;
    C.HeloName = HeloName;
    return C;
}

void TmMailer::AddSendError(TSendErrorType Type, const QString& Text)
{
    fErrorList.append({Type, Text});
}

// Writes at once, unlike the session's buffered log. Send uses it before the worker starts, so the
// two do not mix their lines.
void TmMailer::LogLine(const QString& Text)
{
    if (fWriteLog && !fLogName.isEmpty())
        AppendToPrivateLog(
            fLogName, (Stamp() + QLatin1Char(' ') + Text + QLatin1Char('\n')).toUtf8());
}

// Blocks until the session has ended. True means that the error list stayed empty; one refused
// recipient is enough for false.
bool TmMailer::Send()
{
    fErrorList.clear();
    try {
        // An encrypted mode without usable TLS is refused; it does not fall back to plain text.
        if (fSecure != stNone && !fTLSAvail) {
            AddSendError(seNoSecure, QString::fromLatin1(NoSecureText));
            LogLine(QStringLiteral("Stat: Error ") + QString::fromLatin1(NoSecureText));
            LogLine(QStringLiteral("Err: ") + fTLSUnavailableReason);
            return false;
        }
        auto Job = std::make_unique<TSmtpJob>();
        Job->Content = Content();
        // A message that cannot be built is refused before anything is connected.
        const TMimeMessage Check = BuildMimeMessage(Job->Content, false);
        if (!Check.Error.isEmpty()) {
            AddSendError(seUnknown, Check.Error);
            LogLine(QStringLiteral("Err: ") + Check.Error);
            return false;
        }
        if (Job->Content.To.isEmpty() && Job->Content.Cc.isEmpty() && Job->Content.Bcc.isEmpty()) {
            AddSendError(seSmtp, Mt("No recipient was given."));
            return false;
        }
        Job->Host = Host;
        Job->Port = Port;
        Job->User = UserId.toUtf8();
        Job->Password = Password.toUtf8();
        // EHLO needs a name, so an empty one is replaced.
        Job->Helo = HeloName.isEmpty() ? QStringLiteral("localhost") : HeloName;
        Job->Mode = fSecure;
        Job->ContinueOnFailedRecipient = ContinueOnFailedRecipient;
        Job->TimeoutMs = fTimeoutMs;
        Job->SessionMs = SessionLimit(Check.Size());
        Job->Cancelled = std::make_shared<std::atomic<bool>>(false);
        Job->LogName = fWriteLog ? fLogName : QString();
        // The HELO name goes unencoded into a command line, where a space would start a second
        // argument.
        if (!IsSafeHeaderValue(Job->Helo) || Job->Helo.contains(QLatin1Char(' '))
            || !IsSafeHeaderValue(UserId) || !IsSafeHeaderValue(Host)) {
            AddSendError(seUnknown, Mt("Invalid server, user or HELO name."));
            return false;
        }
        QSslConfiguration Conf = QSslConfiguration::defaultConfiguration();
        Conf.setProtocol(QSsl::TlsV1_2OrLater);
        Conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (fTLSAvail) {
            QList<QSslCertificate> Cas = QSslConfiguration::systemCaCertificates();
            // The given root is added to the system's authorities, so publicly certified servers
            // are still accepted.
            Cas += QSslCertificate::fromData(ReadFileBytes(fRootFile), QSsl::Pem);
            Conf.setCaCertificates(Cas);
            // A copy, so that what the handler does to the password leaves fCertPwd unchanged; the
            // copy is wiped after the key is read.
            QString KeyPwd = fCertPwd;
            if (OnSSLPassword)
                OnSSLPassword(KeyPwd);
            const QByteArray KeyData = ReadFileBytes(fKeyFile);
            QByteArray Pass = KeyPwd.toUtf8();
            QSslKey Key(KeyData, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, Pass);
            // QSslKey has to be told the algorithm and is null if it does not match, so RSA is
            // tried first and then EC.
            if (Key.isNull())
                Key = QSslKey(KeyData, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey, Pass);
            Pass.fill(0);
            WipeString(KeyPwd);
            const QList<QSslCertificate> Own =
                QSslCertificate::fromData(ReadFileBytes(fCertFile), QSsl::Pem);
            // The key and its certificate are of use only together. Without them the session still
            // goes ahead, but cannot identify itself by certificate.
            if (!Key.isNull() && !Own.isEmpty()) {
                Conf.setLocalCertificate(Own.first());
                Conf.setPrivateKey(Key);
            } else {
                LogLine(QStringLiteral("Stat: ") + Mt("The client certificate cannot be used."));
            }
        }
        Job->Ssl = Conf;
        // The session refers to *Job, so Job must live until the worker has ended.
        auto Session = std::make_shared<TSmtpSession>(*Job, this);
        std::unique_ptr<QThread> Worker(QThread::create([Session] { Session->Run(); }));
        Worker->start();
        TWaitOptions Options;
        if (OnCancelQuery)
            Options.GiveUp = OnCancelQuery;
        TWaitResult Waited = WaitForThread(*Worker, Options);
        if (Waited == TWaitResult::GivenUp) {
            // The session sees the flag within its next slice and ends.
            Job->Cancelled->store(true);
            // Waits again without a give-up handler, because the job and the session are in use
            // until the thread ends.
            Waited = WaitForThread(*Worker);
        }
        if (Waited == TWaitResult::Refused) {
            // Called from a handler while another wait runs: wait without the event loop.
            Worker->wait();
        }
        // Read only after the thread has ended, which is why the session's list needs no lock.
        fErrorList += Session->Errors;
    } catch (const std::exception&) {
        AddSendError(seUnknown, QString::fromLatin1(UnknownErrorText));
    }
    return fErrorList.isEmpty();
}

// Grows with the message, with each started KiB counted as a whole one: 1025 bytes count as 2. The
// arithmetic is 64-bit so that large messages do not overflow it.
qint64 TmMailer::SessionLimit(qint64 Size) const
{
    return qint64(fSessionBaseMs) + (Size + 1023) / 1024 * fSessionMsPerKiB;
}

bool TmMailer::SaveToFile(const QString& AFilename)
{
    try {
        // Built without 8-bit parts, as no server has said that it accepts them. Dots are not
        // doubled here, since that belongs to the SMTP transfer alone.
        const TMimeMessage Message = BuildMimeMessage(Content(), false);
        if (!Message.Error.isEmpty())
            return false;
        platform::AtomicFile File;
        if (File.create(AFilename, platform::AtomicFile::Links::Replace,
                platform::AtomicFile::Temporary::Unnamed)
            != 0)
            return false;
        int Error = 0;
        const QString Failure = WriteMimeMessage(Message, [&](const char* Data, qint64 Size) {
            qint64 Done = 0;
            Error = platform::writeFully(File.fd(), Data, Size, Done);
            return Error == 0;
        });
        // Error is tested separately, so a failed write counts whatever the writer reports.
        // Returning here skips the commit.
        if (!Failure.isEmpty() || Error != 0)
            return false;
        return File.commit({}) == 0;
    } catch (const std::exception&) {
        return false;
    }
}
