/*
 * Moves a mail-report record between an INI section and memory, and holds the widget-free rules
 * around it: recipient text to checkable items and back, the check of the fields, the port for a
 * TLS mode and the status texts. Reading repairs what it finds, so that an out-of-range mode or an
 * encrypting zip without a key does not stay in the record. Writing erases the section and stores
 * the record afresh. Password and key pass through PasswordFromStoredText on the way in and
 * StoredPasswordText on the way out. No function here keeps state between calls.
 */
#include "schedule/MailSettings.h"

#include "common/BuConsts.h"
#include "common/Crypt.h"
#include "common/IniFileUtils.h"
#include "common/StringUtils.h"
#include "platform/Translation.h"

namespace {

QString Mt(const char* Text)
{
    return TrD(QStringLiteral("sorvmail"), Text);
}

const QString DotChar = QString(QChar(0x25CF));

}  // namespace

TMailData::~TMailData()
{
    WipeString(Password);
    WipeString(CryptKey);
}

void InitMailData(TMailData& AMailDat)
{
    AMailDat = TMailData();
}

// Assigns each field of the record, so nothing of an earlier section remains in AMailDat; a
// missing key gives the default named here, such as port 25.
void ReadMailData(const TMemIniFile& IniFile, const QString& Section, TMailData& AMailDat)
{
    const QString& S = Section;
    AMailDat.SMTP = IniFile.ReadString(S, QStringLiteral("SMTP"), QString());
    AMailDat.Port = IniFile.ReadInteger(S, QStringLiteral("Port"), 25);
    AMailDat.Username = IniFile.ReadString(S, QStringLiteral("Username"), QString());
    AMailDat.Password =
        PasswordFromStoredText(IniFile.ReadString(S, QStringLiteral("Password"), QString()));
    AMailDat.Sender = IniFile.ReadString(S, QStringLiteral("Sender"), QString());
    AMailDat.ReplyTo = IniFile.ReadString(S, QStringLiteral("ReplyTo"), QString());
    AMailDat.Recipients = IniFile.ReadString(S, QStringLiteral("Recipients"), QString());
    AMailDat.Subject = IniFile.ReadString(S, QStringLiteral("Subject"), QString());
    const int Tls = IniFile.ReadInteger(S, QStringLiteral("UseTLS"), 0);
    AMailDat.SecureMode = Tls >= stNone && Tls <= stImplicit ? TSecTransfer(Tls) : stNone;
    const int Log = IniFile.ReadInteger(S, QStringLiteral("AttachLog"), 0);
    // AttachLog 3 lies past mmError (2) and reads as mmNone; the cast alone would let a value
    // outside the enum into the record.
    AMailDat.LogMode = Log >= mmNone && Log <= mmError ? TMailMode(Log) : mmNone;
    const int Zip = IniFile.ReadInteger(S, QStringLiteral("AsZip"), 0);
    AMailDat.ZipMode = Zip >= zmNo && Zip <= zmEncrypt ? TZipMode(Zip) : zmNo;
    // SendLog counts only while AttachLog gave mmNone: SendLog=1 with AttachLog=2 stays mmError.
    // The writer stores the mode under AttachLog alone.
    if (IniFile.ReadBool(S, QStringLiteral("SendLog"), false) && AMailDat.LogMode == mmNone)
        AMailDat.LogMode = mmAlways;
    AMailDat.CryptKey =
        PasswordFromStoredText(IniFile.ReadString(S, QStringLiteral("Encrypt"), QString()));
    // Encrypting needs a key, so the mode falls back to a plain zip without one. This must follow
    // the reading of both AsZip and Encrypt.
    if (AMailDat.CryptKey.isEmpty() && AMailDat.ZipMode == zmEncrypt)
        AMailDat.ZipMode = zmYes;
    QStringList Entries;
    // All ten keys are asked for, so a gap does not end the list: Attachment0 and Attachment2 both
    // arrive when Attachment1 is missing.
    for (int N = 0; N < MaxMailAttachments; ++N) {
        const QString V = IniFile.ReadString(S, QStringLiteral("Attachment%1").arg(N), QString());
        if (!V.isEmpty())
            Entries << V;
    }
    // Joined without quoting, since WriteMailData quotes an entry with a blank, comma or quote
    // before it stores it.
    AMailDat.Attachments = Entries.join(QLatin1Char(','));
}

void WriteMailData(TMemIniFile& IniFile, const QString& Section, const TMailData& AMailDat)
{
    const QString& S = Section;
    // Removes keys that the writes below would not replace, such as Attachment3 when only two
    // attachments are left.
    IniFile.EraseSection(S);
    IniFile.WriteString(S, QStringLiteral("SMTP"), AMailDat.SMTP);
    IniFile.WriteInteger(S, QStringLiteral("Port"), AMailDat.Port);
    IniFile.WriteString(S, QStringLiteral("Username"), AMailDat.Username);
    IniFile.WriteSecret(S, QStringLiteral("Password"), StoredPasswordText(AMailDat.Password));
    IniFile.WriteString(S, QStringLiteral("Sender"), AMailDat.Sender);
    IniFile.WriteString(S, QStringLiteral("ReplyTo"), AMailDat.ReplyTo);
    IniFile.WriteString(S, QStringLiteral("Recipients"), AMailDat.Recipients);
    IniFile.WriteString(S, QStringLiteral("Subject"), AMailDat.Subject);
    IniFile.WriteInteger(S, QStringLiteral("UseTLS"), int(AMailDat.SecureMode));
    IniFile.WriteInteger(S, QStringLiteral("AttachLog"), int(AMailDat.LogMode));
    IniFile.DeleteKey(S, QStringLiteral("SendLog"));
    IniFile.WriteInteger(S, QStringLiteral("AsZip"), int(AMailDat.ZipMode));
    IniFile.WriteSecret(S, QStringLiteral("Encrypt"), StoredPasswordText(AMailDat.CryptKey));
    int N = 0;
    for (const QString& Entry : SplitCommaText(AMailDat.Attachments)) {
        // N advances only for an entry that is written, so empty entries leave no gap in the key
        // numbers. Entries past the limit are dropped without notice.
        if (Entry.isEmpty() || N >= MaxMailAttachments)
            continue;
        IniFile.WriteString(S, QStringLiteral("Attachment%1").arg(N++),
            QuoteIfContains(Entry, QStringLiteral(" ,\"")));
    }
}

// Reads "#a, *b, c" as a partially checked, b unchecked and c checked, the default state. Blank
// parts between commas give no item, and duplicates are kept.
QList<TRecipientItem> ParseRecipients(const QString& Recipients)
{
    QList<TRecipientItem> Items;
    for (QString Item : Recipients.split(QLatin1Char(','))) {
        Item = Item.trimmed();
        if (Item.isEmpty())
            continue;
        TRecipientItem R;
        // At most one mark is taken off: "#*a" becomes a partially checked item with the address
        // "*a".
        if (Item.startsWith(QLatin1Char('#'))) {
            R.State = Qt::PartiallyChecked;
            Item.remove(0, 1);
        } else if (Item.startsWith(QLatin1Char('*'))) {
            R.State = Qt::Unchecked;
            Item.remove(0, 1);
        }
        R.Address = Item;
        Items << R;
    }
    return Items;
}

// The reverse of ParseRecipients, so the marks must stay the same in both. Blanks around the
// commas are not restored.
QString RecipientsText(const QList<TRecipientItem>& Items)
{
    QStringList L;
    for (const TRecipientItem& R : Items) {
        const QString Prefix = R.State == Qt::PartiallyChecked ? QStringLiteral("#")
            : R.State == Qt::Unchecked                         ? QStringLiteral("*")
                                                               : QString();
        L << Prefix + R.Address;
    }
    return L.join(QLatin1Char(','));
}

// Answers the first rule that fails, in the order server, user, recipients, reply address. An "@"
// in either Sender or Reply satisfies the last one.
TMailCheck CheckMailSettings(const QString& Server, const QString& User, int RecipientCount,
    const QString& Sender, const QString& Reply)
{
    if (Server.trimmed().isEmpty())
        return mcNoServer;
    if (User.trimmed().isEmpty())
        return mcNoUser;
    if (RecipientCount == 0)
        return mcNoRecipient;
    if (!Sender.contains(QLatin1Char('@')) && !Reply.contains(QLatin1Char('@')))
        return mcNoReply;
    return mcOk;
}

QString MailCheckText(TMailCheck Check)
{
    switch (Check) {
    case mcNoServer:
        return Mt("Please specify an SMTP server!");
    case mcNoUser:
        return Mt("Please specify a user name!");
    case mcNoRecipient:
        return Mt("Please specify at least one recipient!");
    case mcNoReply:
        return Mt("Please specify a valid reply address!");
    case mcOk:
        break;
    }
    return {};
}

// A port typed by hand lasts only while the mode stays: 587 becomes 465 on the change to
// stImplicit, and changing back gives 25, not 587.
int PortForSecureMode(int OldIndex, int NewIndex, int Port)
{
    if (OldIndex == NewIndex)
        return Port;
    return NewIndex == stImplicit ? 465 : 25;
}

TEmailAddress TestMailSender(const QString& Sender, const QString& Reply)
{
    if (Sender.contains(QLatin1Char('@')))
        return {QStringLiteral("Sorvane"), Sender.trimmed()};
    return {Sender, Reply.trimmed()};
}

QString TestMailFailureText(const QString& Host, int Port, const TSendErrors& Errors)
{
    QString Text = Mt("Error during mail delivery (SMTP: %1:%2)").arg(Host).arg(Port);
    for (const TSendError& E : Errors) {
        Text += QStringLiteral("\n - ");
        // For seFailedRecipient ErrMsg is put into the sentence as the recipient; for other kinds
        // it is shown as the whole message.
        Text += E.ErrType == seFailedRecipient ? Mt("Could not deliver mail to %1!").arg(E.ErrMsg)
                                               : E.ErrMsg;
    }
    return Text;
}

QString ExplicitTlsHint()
{
    return Mt(
        "Encrypted with STARTTLS when the server offers it. A password is never sent unencrypted: "
        "without STARTTLS a mail with a password is not sent.");
}

QString TestMailSuccessText(const QString& RecipientList)
{
    QString List = RecipientList;
    List.replace(QStringLiteral(": "), QStringLiteral(":\n"));
    return Mt("Mail notifications were sent to: %1").arg(List);
}

QString PasswordDots(const QString& Password)
{
    return DotChar.repeated(Password.size());
}

// Takes entries from the front of New while there is room: with 8 in List and 5 in New, two are
// added and 3 is returned. Duplicates are not filtered out.
int AppendAttachments(QStringList& List, const QStringList& New)
{
    int Left = 0;
    for (const QString& Entry : New) {
        if (List.size() >= MaxMailAttachments)
            ++Left;
        else
            List << Entry;
    }
    return Left;
}
