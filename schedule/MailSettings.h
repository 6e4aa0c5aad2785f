#pragma once

// The mail-report settings of a backup job without a window: the record, its INI section and
// the rules of the dialog that edits them (schedule/BuMailDlg.h), so that an unattended run
// reads and writes them with no widget about.
//
// Passwords and keys are kept whole: the fields take at most MaxMailPasswordLength characters
// and say so, and the stored texts hold what was typed (UTF-8).

#include "schedule/mMailer10.h"

#include <QList>
#include <QString>
#include <QStringList>

class TMemIniFile;

enum TMailMode { mmNone, mmAlways, mmError };
enum TZipMode { zmNo, zmYes, zmEncrypt };

constexpr int MaxMailPasswordLength = 64;
constexpr int MaxMailAttachments = 10;

struct TMailData {
    QString SMTP;
    QString Username;
    QString Password;
    QString Sender;
    QString ReplyTo;
    QString Recipients;
    QString Subject;
    QString Attachments;  // comma text
    QString CryptKey;  // UTF-8 when stored
    int Port = 25;
    TSecTransfer SecureMode = stNone;
    TMailMode LogMode = mmNone;
    TZipMode ZipMode = zmNo;

    TMailData() = default;
    TMailData(const TMailData&) = default;
    TMailData& operator=(const TMailData&) = default;
    ~TMailData();
};

void InitMailData(TMailData& AMailDat);
// A missing or undecryptable stored password reads as empty.
void ReadMailData(const TMemIniFile& IniFile, const QString& Section, TMailData& AMailDat);
// Throws EIniFileError for a value that cannot be stored (a line break).
void WriteMailData(TMemIniFile& IniFile, const QString& Section, const TMailData& AMailDat);

// ---- Rules of the dialog ----

struct TRecipientItem {
    QString Address;
    Qt::CheckState State = Qt::Checked;  // "#": partially checked (only on errors), "*": unchecked
};
QList<TRecipientItem> ParseRecipients(const QString& Recipients);
QString RecipientsText(const QList<TRecipientItem>& Items);

enum TMailCheck { mcOk, mcNoServer, mcNoUser, mcNoRecipient, mcNoReply };
TMailCheck CheckMailSettings(const QString& Server, const QString& User, int RecipientCount,
    const QString& Sender, const QString& Reply);
QString MailCheckText(TMailCheck Check);

// The port after the TLS mode changed from OldIndex to NewIndex: 465 for "Always (implicit)",
// 25 for any other; Port when the mode did not change.
int PortForSecureMode(int OldIndex, int NewIndex, int Port);

// The test mail's sender: with "@" in Sender, "Sorvane" and that address; else the name
// Sender and the address Reply.
TEmailAddress TestMailSender(const QString& Sender, const QString& Reply);

// The test mail's outcome as the status dialog shows it.
QString TestMailFailureText(const QString& Host, int Port, const TSendErrors& Errors);
QString TestMailSuccessText(const QString& RecipientList);
// The hint of the choice "If available (explicit)" in every mail dialog: a password is never
// sent unencrypted.
QString ExplicitTlsHint();

// One U+25CF per character.
QString PasswordDots(const QString& Password);

// The attachment list with New appended, kept at MaxMailAttachments entries; answers how
// many were left out.
int AppendAttachments(QStringList& List, const QStringList& New);
