#pragma once

// Runwarden's error-mail settings: a smaller record than a backup job's (no attachments, log
// or zip modes), kept in the Mail section of Runwarden's settings file under the same keys,
// and the dialog that edits it. The rules are plain functions; the dialog only wires them.

#include "schedule/mMailer10.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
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

// Why Password cannot be taken (more than MaxStoredPasswordLength characters); empty when it can.
QString PasswordLengthProblem(const QString& Password);

// Asks for a new password in the suite's dialog (NewPassword, starting from Pwd) and takes it
// into Pwd only when it can be stored whole; a longer one is refused with a message. False,
// with Pwd unchanged, when cancelled or refused.
bool AskStorablePassword(const QPoint& Pos, const QString& Title, QString& Pwd, bool Confirm,
                         int MinLen);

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

class TStarterMailDialog : public QDialog {
    Q_OBJECT
public:
    explicit TStarterMailDialog(QWidget* Parent = nullptr);
    // Writes the histories back to the file they came from.
    ~TStarterMailDialog() override;

    static void DefaultValues(TStarterMailData& AMailDat);
    // Loads the histories once, from a non-empty AIniName.
    void LoadFromIni(const QString& AIniName);
    bool Execute(const QString& Prompt, bool ShowPwd, TStarterMailData& AMailDat);

    // The steps of Execute, for tests.
    void Prepare(const QString& Prompt, bool ShowPwd, const TStarterMailData& AMailDat);
    void ReadBack(TStarterMailData& AMailDat);

    void btnAddClick();
    void btnRemoveClick();
    void btnEditClick();
    void bbPasswordClick();
    void cbShowPwdClick();
    void cbSecureCloseUp(int Index);

    QComboBox *cbServer, *cbUser;
    QLineEdit* edSmtpPwd;
    QPushButton* bbPassword;
    QCheckBox* cbShowPwd;
    QComboBox *cbSender, *cbReply;
    QListWidget* lbRecipients;
    QPushButton *btnAdd, *btnRemove, *btnEdit;
    QComboBox* cbSecure;
    QSpinBox* edPort;
    QLineEdit* edSubject;
    QCheckBox *cbMailLog, *cbMail;
    QPushButton *OKBtn, *CancelBtn;
    QStringList hl;  // address history of sender and reply

public Q_SLOTS:
    void accept() override;

private:
    void ShowPassword();

    QString FIniName;
    // The lists as read from FIniName, the main program's file: written back only when
    // they changed.
    QStringList FLoadedServers, FLoadedUsers, FLoadedAddresses;
    QString FPassword;
    int fSecureMode = stNone;
};
