#pragma once

// Asks for a new password: optional confirmation, a button that shows the text, a minimum
// length and a live quality bar. The controls are private; tests reach them by their object
// names.

#include "common/WinUtils.h"

#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// ---- Decisions, without a window ----

enum TNewPwdCheck { npOk, npTooShort, npMismatch };
// Whether a confirmed password may be taken: both texts equal and the length at least MinLen
// (an empty password is allowed). A text shorter than MinLen is reported as too short; an
// empty one with something in the confirmation as a mismatch.
TNewPwdCheck CheckNewPassword(const QString& Pwd, const QString& RepPwd, int MinLen);
// The refusal text for Check.
QString NewPwdCheckText(TNewPwdCheck Check, int MinLen);

// The quality the bar shows: 0 while the text is shorter than MinLen.
int ShownQuality(const QString& Pwd, int MinLen);
// The bar's colour in Column of Width columns: red to yellow in the left half, yellow to
// green in the right half.
QColor QualityBarColor(int Column, int Width);
// The filled width for Percent, which is clamped to 0..100 for the display.
int QualityFillWidth(int Width, int Percent);

// The quality bar: a gradient up to the percentage, framed, with the percentage written on it.
class TQualityBar : public QWidget {
    Q_OBJECT

public:
    explicit TQualityBar(QWidget* Parent = nullptr);
    int Percent() const { return FPercent; }
    void SetPercent(int Value);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    int FPercent = 0;
};

class TNewPwdDialog : public QDialog {
    Q_OBJECT

public:
    explicit TNewPwdDialog(QWidget* Parent = nullptr);

    // Shows the dialog modally; True and Pwd set when the user confirms. With Show both
    // fields start with Pwd and the show button is offered; else both start empty.
    bool Execute(const QPoint& APos, const QString& Title, QString& Pwd, bool Confirm, bool Show,
        int MinLen);

    // The steps of Execute.
    void Prepare(const QPoint& APos, const QString& Title, const QString& Pwd, bool Confirm,
        bool Show, int MinLen);
    QString Password() const;
    // Limits the fields to the bytes the encryption uses.
    void SetLimitBytes(bool Value);

    // Confirming checks the fields first and stays open on a refusal.
    void done(int Result) override;
    void accept() override;
    void reject() override;

    // At most MaxLength characters in both fields, which say so.
    void LimitLength(int MaxLength, const QString& Placeholder, const QString& ToolTip = QString());

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void ShowQuality();
    void btnShowClick(bool Down);

    QLineEdit* edtPwd;
    QToolButton* btnShow;
    QWidget* paConfirm;
    QLineEdit* edtRepPwd;
    TQualityBar* imgBar;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    bool FConf = false;
    int FMinLen = 0;
};

// Create-run-free forms; the password is limited to the bytes the encryption uses. The short
// form asks once, without the show button, with a minimum of 8 that it does not enforce.
bool NewPassword(
    const QPoint& APos, const QString& Title, QString& Pwd, bool Confirm, bool Show, int MinLen);
bool NewPassword(const QPoint& APos, const QString& Title, QString& Pwd);
