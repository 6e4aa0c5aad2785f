#pragma once

// The mail-report settings of a backup job: the record, its INI section and the dialog in
// which the user edits them and sends a test mail.
//
// The rules (recipient states, the checks, the port that follows the TLS mode, the sender of
// the test mail, the result texts) are plain functions; TMailDialog only wires them.
// Passwords and keys are kept whole: the fields take at most MaxMailPasswordLength characters
// and say so, and the stored texts hold what was typed (UTF-8).

#include "schedule/mMailer10.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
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
    QString CryptKey;     // UTF-8 when stored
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

// ---- Rules, without a window ----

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

class TMailDialog : public QDialog {
    Q_OBJECT
public:
    explicit TMailDialog(QWidget* Parent = nullptr);
    ~TMailDialog() override;

    // Loads the histories from AIniName once.
    void Init(const QString& AIniName);
    bool Execute(TmMailer* AMailer, const QString& ATask, TMailData& AMailDat, int& AMode);

    // The steps of Execute, for tests.
    void Prepare(TmMailer* AMailer, const QString& ATask, const TMailData& AMailDat, int AMode);
    void ReadBack(TMailData& AMailDat, int& AMode) const;
    bool CheckSettings();

    // The handlers.
    void btnTestClick();
    void cbSecureCloseUp(int Index);
    void rbLogClick();
    void btnAddRecClick();
    void btnRemRecClick();
    void btnEditRecClick();
    void btnAddAttClick();
    void btnRemAttClick();
    // Adds an attachment by its typed path when none is selected, else edits the current one.
    void btnEditAttClick();
    // "Edit list ...": the history of Combo in the list editor; the sender and reply boxes
    // share the address history.
    void pmiEditListClick(QComboBox* Combo);
    void bbPasswordClick();
    void rgZipClick(int Index);

    QString MailPwd;
    QString CryptPwd;
    QStringList hl;  // the address history of sender and reply

    QLabel* lbTask;
    QRadioButton *rbAlways, *rbError, *rbNever;
    QComboBox *edServer, *edUsername, *edSubject;
    QLineEdit* edtSmtpPwd;
    QPushButton* bbPassword;
    QComboBox *edSender, *edReply;
    QListWidget* lbRecipients;
    QPushButton *btnAddRec, *btnRemRec, *btnEditRec;
    QComboBox* cbSecure;
    QSpinBox* edPort;
    QRadioButton *rbLogAlways, *rbLogError, *rbLogNever;
    QGroupBox* rgZip;
    QButtonGroup* rgZipButtons;
    QPushButton* btnPhSubject;
    QListWidget* lbAttach;
    QPushButton *btnAddAtt, *btnEditAtt, *btnRemAtt;
    QPushButton *btnTest, *OKBtn, *CancelBtn;

    // True while a test mail is on its way.
    bool Sending() const { return FSending; }

protected:
    void keyPressEvent(QKeyEvent* Event) override;

public Q_SLOTS:
    void accept() override;

private:
    void ShowZipState();

    TmMailer* FMailer = nullptr;
    QString FIniName;
    QString FAction;
    int fSecureMode = stNone;
    bool FSending = false;
    bool FFilling = false;
};

// Creates the dialog, loads the histories from Sorvex.ini in the settings folder, runs it.
bool ShowMailDialog(TmMailer* AMailer, const QString& ATask, TMailData& AMailDat, int& AMode);
