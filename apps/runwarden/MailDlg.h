#pragma once

// The dialog that edits Runwarden's error-mail settings (StarterMail.h). The rules are plain
// functions there; the dialog only wires them.

#include "apps/runwarden/StarterMail.h"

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

// Asks for a new password in the suite's dialog (NewPassword, starting from Pwd) and takes it
// into Pwd only when it can be stored whole; a longer one is refused with a message. False,
// with Pwd unchanged, when cancelled or refused.
bool AskStorablePassword(
    const QPoint& Pos, const QString& Title, QString& Pwd, bool Confirm, int MinLen);

class TStarterMailDialog : public QDialog {
    Q_OBJECT
public:
    explicit TStarterMailDialog(QWidget* Parent = nullptr);
    // Writes the histories back to the file they came from.
    ~TStarterMailDialog() override;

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

    // The address history of sender and reply, most recent first.
    const QStringList& AddressHistory() const { return hl; }

public Q_SLOTS:
    void accept() override;

private:
    void ShowPassword();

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

    QString FIniName;
    // The lists as read from FIniName, the main program's file: written back only when
    // they changed.
    QStringList FLoadedServers, FLoadedUsers, FLoadedAddresses;
    QString FPassword;
    int fSecureMode = stNone;
};
