#pragma once

// The dialog in which the user edits a backup job's mail-report settings and sends a test
// mail. The record, its INI section and the rules the dialog wires (recipient states, the
// checks, the port that follows the TLS mode, the sender of the test mail, the result texts)
// need no window: schedule/MailSettings.h, included here.
// The controls are private; tests reach them by their object names.

#include "schedule/MailSettings.h"

#include <QDialog>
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

    // True while a test mail is on its way.
    bool Sending() const { return FSending; }

protected:
    void keyPressEvent(QKeyEvent* Event) override;

public Q_SLOTS:
    void accept() override;

private:
    void ShowZipState();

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

    TmMailer* FMailer = nullptr;
    QString FIniName;
    QString FAction;
    int fSecureMode = stNone;
    bool FSending = false;
    bool FFilling = false;
};

// Creates the dialog, loads the histories from Sorvex.ini in the settings folder, runs it.
bool ShowMailDialog(TmMailer* AMailer, const QString& ATask, TMailData& AMailDat, int& AMode);
