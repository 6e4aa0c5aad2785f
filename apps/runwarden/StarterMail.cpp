/*
 * Reads, writes and checks the error-mail record and converts its recipients between comma text
 * and a list. Reading starts from the defaults, so no value of an earlier record survives a
 * missing key, and writing replaces the whole section. Both work on an Ini object that the caller
 * has opened, and the caller also sees to saving it.
 */
#include "apps/runwarden/StarterMail.h"

#include "common/Crypt.h"
#include "common/HistoryLists.h"
#include "common/IniFileUtils.h"
#include "common/StringUtils.h"
#include "platform/Translation.h"

namespace {

const QString SectMail = QStringLiteral("Mail");

QString Dt(const char* Text)
{
    return TrD(QStringLiteral("dialogs"), Text);
}

}  // namespace

TStarterMailData::~TStarterMailData()
{
    WipeString(Password);
}

QString PasswordLengthProblem(const QString& Password)
{
    // A length of exactly 64 passes. size counts UTF-16 units, so a character such as an emoji
    // counts as two.
    if (Password.size() <= MaxStoredPasswordLength)
        return QString();
    return Tr("The password is too long: at most %1 characters can be stored!")
        .arg(MaxStoredPasswordLength);
}

void StarterMailDefaults(TStarterMailData& AMailDat)
{
    AMailDat.SMTP.clear();
    AMailDat.Sender.clear();
    AMailDat.ReplyTo.clear();
    AMailDat.Recipients.clear();
    AMailDat.Username.clear();
    WipeString(AMailDat.Password);
    AMailDat.Subject.clear();
    AMailDat.Port = 25;
    AMailDat.SecureMode = stNone;
    AMailDat.WriteLog = false;
    AMailDat.Enabled = false;
}

void ReadStarterMailData(const TMemIniFile& Ini, TStarterMailData& AMailDat)
{
    StarterMailDefaults(AMailDat);
    const QString& S = SectMail;
    AMailDat.SMTP = Ini.ReadString(S, QStringLiteral("SMTP"), QString());
    AMailDat.Port = Ini.ReadInteger(S, QStringLiteral("Port"), 25);
    AMailDat.Username = Ini.ReadString(S, QStringLiteral("Username"), QString());
    AMailDat.Password =
        PasswordFromStoredText(Ini.ReadString(S, QStringLiteral("Password"), QString()));
    // Missing keys give this sender and the subject below, whereas StarterMailDefaults alone
    // leaves both empty.
    AMailDat.Sender = Ini.ReadString(S, QStringLiteral("Sender"), QStringLiteral("Runwarden"));
    AMailDat.ReplyTo = Ini.ReadString(S, QStringLiteral("ReplyTo"), QString());
    AMailDat.Recipients = Ini.ReadString(S, QStringLiteral("Recipients"), QString());
    AMailDat.Subject = Ini.ReadString(S, QStringLiteral("Subject"), Tr("Runwarden error report"));
    const int Tls = Ini.ReadInteger(S, QStringLiteral("UseTLS"), 0);
    // A number outside the enum is not cast: a UseTLS of -1 becomes stNone.
    AMailDat.SecureMode = Tls >= stNone && Tls <= stImplicit ? TSecTransfer(Tls) : stNone;
    // Relies on SMTP and Recipients having been read above.
    AMailDat.Enabled = Ini.ReadBool(S, QStringLiteral("Enabled"), false) && !AMailDat.SMTP.isEmpty()
        && !AMailDat.Recipients.isEmpty();
    AMailDat.WriteLog = false;
}

void WriteStarterMailData(TMemIniFile& Ini, const TStarterMailData& AMailDat)
{
    const QString& S = SectMail;
    // Erased first so that keys no longer written do not linger in the section.
    Ini.EraseSection(S);
    Ini.WriteString(S, QStringLiteral("SMTP"), AMailDat.SMTP);
    Ini.WriteInteger(S, QStringLiteral("Port"), AMailDat.Port);
    Ini.WriteString(S, QStringLiteral("Username"), AMailDat.Username);
    // StoredPasswordText and PasswordFromStoredText in ReadStarterMailData are a pair; changing
    // one alone makes stored passwords unreadable.
    Ini.WriteSecret(S, QStringLiteral("Password"), StoredPasswordText(AMailDat.Password));
    Ini.WriteString(S, QStringLiteral("Sender"), AMailDat.Sender);
    Ini.WriteString(S, QStringLiteral("ReplyTo"), AMailDat.ReplyTo);
    Ini.WriteString(S, QStringLiteral("Recipients"), AMailDat.Recipients);
    Ini.WriteString(S, QStringLiteral("Subject"), AMailDat.Subject);
    Ini.WriteInteger(S, QStringLiteral("UseTLS"), int(AMailDat.SecureMode));
    Ini.WriteBool(S, QStringLiteral("Enabled"), AMailDat.Enabled);
}

QStringList StarterRecipientList(const QString& Recipients)
{
    QStringList List;
    // Empty entries are dropped, so a,,b gives the two recipients a and b.
    for (const QString& Item : SplitCommaText(Recipients)) {
        const QString Address = Item.trimmed();
        if (!Address.isEmpty())
            List << Address;
    }
    return List;
}

QString StarterRecipientText(const QStringList& List)
{
    QStringList Items;
    for (const QString& Address : List)
        Items << QuoteIfContains(Address, QStringLiteral(" ,\""));
    return Items.join(QLatin1Char(','));
}

TStarterMailCheck CheckStarterMail(const QString& Server, int RecipientCount)
{
    // The server comes first: when both are missing, the result is NoServer and the dialog goes to
    // the server box.
    if (Server.trimmed().isEmpty())
        return TStarterMailCheck::NoServer;
    if (RecipientCount <= 0)
        return TStarterMailCheck::NoRecipient;
    return TStarterMailCheck::Ok;
}

QString StarterMailCheckText(TStarterMailCheck Check)
{
    // Without a default branch, compilers can warn when a new result has no text here.
    switch (Check) {
    case TStarterMailCheck::NoServer:
        return Dt("Please specify an SMTP server!");
    case TStarterMailCheck::NoRecipient:
        return Dt("Please specify at least one recipient!");
    case TStarterMailCheck::Ok:
        break;
    }
    return QString();
}
