#pragma once

// Runwarden's error-mail settings: a smaller record than a backup job's (no attachments, log
// or zip modes), kept in the Mail section of Runwarden's settings file under the same keys.
// The dialog that edits it is in MailDlg.h.

#include "schedule/mMailer10.h"

#include <QString>
#include <QStringList>

class TMemIniFile;

// Passwords of accounts and of the mail server are taken up to this many characters; a longer
// one is refused at input, never cut when stored.
constexpr int MaxStoredPasswordLength = 64;

struct TStarterMailData {
    QString SMTP;
    QString Username;
    QString Password;
    QString Sender;
    QString ReplyTo;
    QString Recipients;  // comma text; an address with a blank in double quotes
    QString Subject;
    int Port = 25;
    TSecTransfer SecureMode = stNone;
    bool WriteLog = false;  // not stored: off at every start
    bool Enabled = false;

    TStarterMailData() = default;
    TStarterMailData(const TStarterMailData&) = default;
    TStarterMailData& operator=(const TStarterMailData&) = default;
    ~TStarterMailData();
};

// Empties AMailDat (the password wiped): port 25, no secure transfer, mail off.
void StarterMailDefaults(TStarterMailData& AMailDat);

// Why Password cannot be taken (more than MaxStoredPasswordLength characters); empty when it can.
QString PasswordLengthProblem(const QString& Password);

// Reads section Mail into AMailDat (first set to the defaults); Enabled is cleared when the
// server or the recipients are missing.
void ReadStarterMailData(const TMemIniFile& Ini, TStarterMailData& AMailDat);
// Erases section Mail and writes it anew. Throws EIniFileError for a value that cannot be stored.
void WriteStarterMailData(TMemIniFile& Ini, const TStarterMailData& AMailDat);

// The recipients of a comma text, and back (an address holding a blank in double quotes).
QStringList StarterRecipientList(const QString& Recipients);
QString StarterRecipientText(const QStringList& List);

enum class TStarterMailCheck { Ok, NoServer, NoRecipient };
TStarterMailCheck CheckStarterMail(const QString& Server, int RecipientCount);
QString StarterMailCheckText(TStarterMailCheck Check);
