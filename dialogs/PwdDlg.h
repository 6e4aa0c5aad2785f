#pragma once

// Asks for an existing password, with an optional Skip button and an optional choice of the
// AES key length. The controls are private; tests reach them by their object names.

#include "common/MessageService.h"
#include "common/WinUtils.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QValidator>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

// The key modes of the encrypted stream: 1 = 128 bit, 3 = 256 bit, 0 = chosen from the
// password. The dialog takes 2 (and, so that a returned code can be fed back, 3) as 256 bit.
enum TEncDepth { edAuto, ed128, ed256 };
TEncDepth EncDepthForMode(int EncMode);
int EncModeForDepth(TEncDepth Depth);

// The most bytes of a password the encrypted stream uses (its UTF-8 form).
constexpr int MaxPasswordBytes = 128;

// Text cut to at most MaxBytes bytes of UTF-8, never inside a character.
QString FitPasswordBytes(const QString& Text, int MaxBytes = MaxPasswordBytes);

// Refuses input whose UTF-8 form is longer than MaxPasswordBytes, so that nothing typed is
// silently dropped by the encryption.
class TPasswordBytesValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& Input, int& Pos) const override;
};

// Sets up a password field: hidden text, at most 256 characters (which bounds the work of the
// strength meter on a paste), and with LimitBytes the byte limit of the encryption.
void SetupPasswordEdit(QLineEdit* Edit, bool LimitBytes);

class TPasswordDialog : public QDialog {
    Q_OBJECT

public:
    explicit TPasswordDialog(QWidget* Parent = nullptr);

    // Shows the dialog modally. On mrOk Pwd gets the text and, with Enc, EncMode the chosen
    // key mode; Skip gives mrYes and leaves both alone.
    TModalResult Execute(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip,
        bool Enc, QString& Pwd, int& EncMode);

    // The steps of Execute, for callers and tests that run the dialog themselves.
    void Prepare(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip,
        bool Enc, int EncMode);
    QString Password() const;
    TEncDepth Depth() const;
    // Limits the field to the bytes the encryption uses.
    void SetLimitBytes(bool Value);

    void accept() override { done(mrOk); }
    void reject() override { done(mrCancel); }

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void bbPasteClick();

    QLabel* lblPrompt = nullptr;
    QLineEdit* edtPwd = nullptr;
    QToolButton* bbPaste = nullptr;
    QGroupBox* gbEncrypt = nullptr;
    QRadioButton* rbEncAuto = nullptr;
    QRadioButton* rbEnc128 = nullptr;
    QRadioButton* rbEnc256 = nullptr;
    QPushButton* btnSkip = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    bool FLimitBytes = false;
};

// Create-run-free forms of Execute. ShowPasswordDialogAnsi never shows the key choice and
// limits the field to the bytes the encryption uses; AskPassword is the same at the default
// position.
TModalResult ShowPasswordDialog(const QPoint& APos, const QString& Title, const QString& Prompt,
    bool Skip, bool Enc, QString& Pwd, int& EncMode);
TModalResult ShowPasswordDialogAnsi(const QPoint& APos, const QString& Title, const QString& Prompt,
    bool Skip, bool Enc, QString& Pwd, int& EncMode);
TModalResult AskPassword(const QString& Title, const QString& Prompt, bool Skip, QString& Pwd);
