#pragma once

// Starting a file manager or another program under the account of a backup group, to look at
// backups with that account's rights. The dialog picks the program and the account; the
// password is asked when needed. The rules are plain functions; the dialog only wires them.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TMemIniFile;

enum TAppMode { amFileMgr, amApp };

// The program of an application text: its first argument as the start splits the text
// (double-quote quoting, inner quotes doubled).
QString AppProgramPart(const QString& AppText);
// A program that can be started: an absolute path to an executable file, or a bare name
// found in PATH.
bool IsRunnableProgram(const QString& Program);
// Why the dialog cannot close with OK in Mode; empty when it can.
QString AppDialogProblem(TAppMode Mode, const QString& FileMgr, const QString& AppText);
// A password is asked when none is known or the account was changed (ignoring case).
bool AppNeedsPassword(const QString& Pwd, const QString& GroupUser, const QString& Account);
// What the display allows for windows of another account, for the dialog.
QString DisplayNoteText();

// Writes List under Prefix + n into Section of the open Ini (the section emptied first).
void SaveHistoryToIni(
    TMemIniFile& Ini, const QString& Section, const QString& Prefix, const QStringList& List);

// The short form of the new-password dialog (no confirmation, no show button), made for the
// call; false on cancel.
bool AskUserPassword(const QString& Title, QString& Pwd);

class TAppDialog : public QDialog {
    Q_OBJECT
public:
    explicit TAppDialog(QWidget* Parent = nullptr);
    // Writes position, programs and history back to the remembered file.
    ~TAppDialog() override;

    void LoadFromIni(const QString& AIniName, const QString& ASection);
    bool Execute(QString& User, QString& Pwd, QString& App);

    // The application history, most recent first.
    QStringList History() const;
    void AddToHistory(const QString& App);

    void bbSelAppClick();
    void bbSelFileMgrClick();

    TAppMode Mode = amFileMgr;
    // Replaced by tests: asks the password.
    std::function<bool(const QString& Title, QString& Pwd)> PasswordPrompt = AskUserPassword;

public Q_SLOTS:
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    QLineEdit* edAccount;
    QLineEdit* edFileMgr;
    QPushButton *bbSelFileMgr, *bbStartFileMgr;
    QComboBox* cbApp;
    QPushButton *bbSelApp, *bbStartApp, *CloseBtn;
    QLabel* laDisplay;
    QString FIniName;
    QString FSection;
};
