/*
 * Edits one error-mail record in a modal form and hands the values back only when the user
 * confirms. Execute fills the controls through Prepare, runs the dialog and, on OK, copies them
 * out through ReadBack; accept keeps the form open while the server or the recipients are missing.
 * The password lives in FPassword, and the edit field is only a view of it. LoadFromIni should
 * come before Prepare, which copies the address history from hl into the sender and reply boxes.
 * The destructor writes changed histories back to the file they were loaded from.
 */
#include "apps/runwarden/MailDlg.h"

#include "common/BuConsts.h"
#include "common/Crypt.h"
#include "common/IniFileUtils.h"
#include "common/ListUtils.h"
#include "common/StringUtils.h"
#include "common/WinUtils.h"
#include "dialogs/InpText.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"
#include "schedule/BuMailDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <utility>

namespace {

QString Dt(const char* Text)
{
    return TrD(QStringLiteral("dialogs"), Text);
}

// Takes the drop-down entries in order, without the text in the edit part, so that the lists at
// load time and at destruction can be compared.
QStringList ComboTexts(const QComboBox* Combo)
{
    QStringList Texts;
    for (int I = 0; I < Combo->count(); ++I)
        Texts << Combo->itemText(I);
    return Texts;
}

}  // namespace

bool AskStorablePassword(
    const QPoint& Pos, const QString& Title, QString& Pwd, bool Confirm, int MinLen)
{
    // The prompt works on a copy, so a cancel or a refusal below can simply drop it while Pwd
    // keeps the old password.
    QString Entered = Pwd;
    if (!NewPassword(Pos, Title, Entered, Confirm, false, MinLen)) {
        WipeString(Entered);
        return false;
    }
    // NewPassword is given only a minimum length, so the upper limit is checked here, before Pwd
    // is touched.
    const QString Problem = PasswordLengthProblem(Entered);
    if (!Problem.isEmpty()) {
        WipeString(Entered);
        ErrorDialog(Problem);
        return false;
    }
    // The old password is overwritten first; a plain assignment could leave its characters behind
    // in freed memory.
    WipeString(Pwd);
    Pwd = Entered;
    WipeString(Entered);
    return true;
}

// ---- The dialog

TStarterMailDialog::TStarterMailDialog(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(Dt("Mail settings"));
    auto* Form = new QFormLayout;
    cbServer = new QComboBox(this);
    cbServer->setEditable(true);
    cbServer->setMaxVisibleItems(15);
    Form->addRow(Dt("SMTP server:"), cbServer);
    edPort = new QSpinBox(this);
    edPort->setRange(1, 32767);
    Form->addRow(Dt("Port:"), edPort);
    cbSecure = new QComboBox(this);
    // The position of each text is its TSecTransfer number: Prepare selects by that number and
    // ReadBack turns the index back into a mode. Reordering the texts would store the wrong mode.
    cbSecure->addItems({Dt("None"), Dt("If available (explicit)"), Dt("Require (explicit)"),
        Dt("Always (implicit)")});
    cbSecure->setItemData(stExplicit, ExplicitTlsHint(), Qt::ToolTipRole);
    Form->addRow(Dt("Secure connection:"), cbSecure);
    cbUser = new QComboBox(this);
    cbUser->setEditable(true);
    cbUser->setMaxVisibleItems(15);
    Form->addRow(Dt("User name:"), cbUser);
    auto* PwdRow = new QHBoxLayout;
    edSmtpPwd = new QLineEdit(this);
    // Typing here would change the shown dots, not FPassword; a new password comes in through
    // bbPasswordClick.
    edSmtpPwd->setReadOnly(true);
    bbPassword = new QPushButton(Dt("Password"), this);
    cbShowPwd = new QCheckBox(Dt("Show password"), this);
    PwdRow->addWidget(edSmtpPwd, 1);
    PwdRow->addWidget(bbPassword);
    PwdRow->addWidget(cbShowPwd);
    Form->addRow(Dt("Password:"), PwdRow);
    cbSender = new QComboBox(this);
    cbSender->setEditable(true);
    Form->addRow(Dt("Sender:"), cbSender);
    cbReply = new QComboBox(this);
    cbReply->setEditable(true);
    Form->addRow(Dt("Reply to:"), cbReply);
    auto* RecRow = new QHBoxLayout;
    lbRecipients = new QListWidget(this);
    auto* RecButtons = new QVBoxLayout;
    btnAdd = new QPushButton(Dt("Add"), this);
    btnRemove = new QPushButton(Dt("Remove"), this);
    btnEdit = new QPushButton(Dt("Edit"), this);
    RecButtons->addWidget(btnAdd);
    RecButtons->addWidget(btnRemove);
    RecButtons->addWidget(btnEdit);
    RecButtons->addStretch();
    RecRow->addWidget(lbRecipients, 1);
    RecRow->addLayout(RecButtons);
    Form->addRow(Dt("Recipients:"), RecRow);
    edSubject = new QLineEdit(this);
    Form->addRow(Dt("Subject:"), edSubject);
    cbMailLog = new QCheckBox(Dt("Write communication log to file"), this);
    cbMail = new QCheckBox(this);
    auto* Buttons = new QDialogButtonBox(this);
    OKBtn = Buttons->addButton(QDialogButtonBox::Ok);
    CancelBtn = Buttons->addButton(QDialogButtonBox::Cancel);
    auto* Main = new QVBoxLayout(this);
    Main->addWidget(cbMail);
    Main->addLayout(Form);
    Main->addWidget(cbMailLog);
    Main->addWidget(Buttons);

    // The controls are private: tests find them by these names.
    NameControls({{cbServer, "cbServer"}, {cbUser, "cbUser"}, {edSmtpPwd, "edSmtpPwd"},
        {bbPassword, "bbPassword"}, {cbShowPwd, "cbShowPwd"}, {cbSender, "cbSender"},
        {cbReply, "cbReply"}, {lbRecipients, "lbRecipients"}, {btnAdd, "btnAdd"},
        {btnRemove, "btnRemove"}, {btnEdit, "btnEdit"}, {cbSecure, "cbSecure"}, {edPort, "edPort"},
        {edSubject, "edSubject"}, {cbMailLog, "cbMailLog"}, {cbMail, "cbMail"}, {OKBtn, "OKBtn"},
        {CancelBtn, "CancelBtn"}});

    // This has to be the accept of this class: it checks the input before the dialog may close.
    connect(Buttons, &QDialogButtonBox::accepted, this, &TStarterMailDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnAdd, &QPushButton::clicked, this, &TStarterMailDialog::btnAddClick);
    connect(btnRemove, &QPushButton::clicked, this, &TStarterMailDialog::btnRemoveClick);
    connect(btnEdit, &QPushButton::clicked, this, &TStarterMailDialog::btnEditClick);
    // The item of the signal is dropped, because btnEditClick works on the current row.
    connect(lbRecipients, &QListWidget::itemDoubleClicked, this, [this] { btnEditClick(); });
    connect(bbPassword, &QPushButton::clicked, this, &TStarterMailDialog::bbPasswordClick);
    connect(cbShowPwd, &QCheckBox::toggled, this, &TStarterMailDialog::cbShowPwdClick);
    // activated comes only from a choice by the user, so setting the mode in Prepare does not
    // change the port of the record.
    connect(cbSecure, qOverload<int>(&QComboBox::activated), this,
        &TStarterMailDialog::cbSecureCloseUp);
}

TStarterMailDialog::~TStarterMailDialog()
{
    // The file is the main program's: only a list the user changed is written, and only its
    // own section.
    if (!FIniName.isEmpty()) {
        // An exception leaving a destructor would end the program, so a write error is reported
        // here. The first failure skips the lists after it.
        try {
            if (ComboTexts(cbServer) != FLoadedServers)
                SaveHistoryCombo(FIniName, QStringLiteral("SmtpServer"), cbServer, true);
            if (ComboTexts(cbUser) != FLoadedUsers)
                SaveHistoryCombo(FIniName, QStringLiteral("MailUser"), cbUser, true);
            if (hl != FLoadedAddresses)
                SaveHistoryFile(
                    FIniName, QStringLiteral("MailTo"), QStringLiteral("Address"), true, hl, 15);
        } catch (const EIniFileError& E) {
            ReportIniWriteError(E.Message());
        }
    }
    // Execute has wiped the password already; this covers a dialog that was filled by Prepare
    // alone.
    WipeString(FPassword);
}

void TStarterMailDialog::LoadFromIni(const QString& AIniName)
{
    // A set FIniName marks the histories as loaded. Loading again would replace addresses added to
    // hl since then and send the final write to another file.
    if (!FIniName.isEmpty() || AIniName.isEmpty())
        return;
    FIniName = AIniName;
    LoadHistoryCombo(AIniName, QStringLiteral("SmtpServer"), cbServer);
    LoadHistoryCombo(AIniName, QStringLiteral("MailUser"), cbUser);
    LoadHistoryFile(AIniName, QStringLiteral("MailTo"), QStringLiteral("Address"), hl, 15);
    // The snapshots are taken from the filled lists, so a difference found later comes from use of
    // the dialog and not from the way the file was read.
    FLoadedServers = ComboTexts(cbServer);
    FLoadedUsers = ComboTexts(cbUser);
    FLoadedAddresses = hl;
}

void TStarterMailDialog::Prepare(
    const QString& Prompt, bool ShowPwd, const TStarterMailData& AMailDat)
{
    // ShowPassword below looks at both the visibility and the check mark, so both are set first.
    // The mark is cleared so that a password shown in one call does not start out readable in the
    // next.
    cbShowPwd->setVisible(ShowPwd);
    cbShowPwd->setChecked(false);
    cbMail->setText(Prompt);
    cbMail->setVisible(!Prompt.isEmpty());
    cbServer->setCurrentText(AMailDat.SMTP);
    cbUser->setCurrentText(AMailDat.Username);
    FPassword = AMailDat.Password;
    ShowPassword();
    // Filling an empty combo box selects its first entry. The addresses of the record are
    // therefore set after the lists; the other way round, the boxes would show the first history
    // entry.
    for (QComboBox* Combo : {cbSender, cbReply}) {
        Combo->clear();
        Combo->addItems(hl);
    }
    cbSender->setCurrentText(AMailDat.Sender);
    cbReply->setCurrentText(AMailDat.ReplyTo);
    lbRecipients->clear();
    lbRecipients->addItems(StarterRecipientList(AMailDat.Recipients));
    // Kept as the mode before the next choice, which cbSecureCloseUp needs to work out the port.
    fSecureMode = int(AMailDat.SecureMode);
    cbSecure->setCurrentIndex(fSecureMode);
    edPort->setValue(AMailDat.Port);
    edSubject->setText(AMailDat.Subject);
    cbMailLog->setChecked(AMailDat.WriteLog);
    cbMail->setChecked(AMailDat.Enabled);
}

// Has to run before Execute wipes FPassword, since the password is taken from there and not from
// the edit field.
void TStarterMailDialog::ReadBack(TStarterMailData& AMailDat)
{
    AMailDat.SMTP = cbServer->currentText().trimmed();
    AMailDat.Username = cbUser->currentText().trimmed();
    AMailDat.Password = FPassword;
    AMailDat.Sender = cbSender->currentText().trimmed();
    AMailDat.ReplyTo = cbReply->currentText().trimmed();
    // The limit of 15 is also passed when the addresses are loaded and saved; the three places
    // belong together.
    AddHistoryItem(hl, AMailDat.Sender, 15);
    AddHistoryItem(hl, AMailDat.ReplyTo, 15);
    QStringList List;
    for (int I = 0; I < lbRecipients->count(); ++I)
        List << lbRecipients->item(I)->text();
    AMailDat.Recipients = StarterRecipientText(List);
    // With nothing selected the index is -1, which becomes 0, the entry for no secure connection.
    // The upper bound keeps the cast within the enum.
    AMailDat.SecureMode = TSecTransfer(qBound(0, cbSecure->currentIndex(), int(stImplicit)));
    AMailDat.Port = edPort->value();
    AMailDat.Subject = edSubject->text();
    AMailDat.WriteLog = cbMailLog->isChecked();
    AMailDat.Enabled = cbMail->isChecked();
}

bool TStarterMailDialog::Execute(const QString& Prompt, bool ShowPwd, TStarterMailData& AMailDat)
{
    Prepare(Prompt, ShowPwd, AMailDat);
    // AMailDat is changed only after OK, so a caller may pass its live settings and lose nothing
    // on cancel.
    const bool Ok = exec() == QDialog::Accepted;
    if (Ok)
        ReadBack(AMailDat);
    WipeString(FPassword);
    return Ok;
}

void TStarterMailDialog::accept()
{
    const TStarterMailCheck Check =
        CheckStarterMail(cbServer->currentText(), lbRecipients->count());
    if (Check != TStarterMailCheck::Ok) {
        // Returning without the base call keeps the dialog open with all input in place. The user
        // is led to the missing part: the server box gets the focus, or the prompt for a recipient
        // opens at once. OK has to be pressed again afterwards.
        ErrorDialog(StarterMailCheckText(Check));
        if (Check == TStarterMailCheck::NoServer)
            cbServer->setFocus();
        else
            btnAddClick();
        return;
    }
    QDialog::accept();
}

void TStarterMailDialog::btnAddClick()
{
    QString Address;
    if (!ShowInputText(QCursor::pos(), Dt("New mail recipient"), Dt("Address:"), false, QString(),
            &hl, false, Address))
        return;
    Address = Address.trimmed();
    if (Address.isEmpty() || !IsSafeHeaderValue(Address))
        return;
    // MatchFixedString compares the whole text and ignores case, so an address that differs only
    // in capitals is not added twice.
    const auto Found = lbRecipients->findItems(Address, Qt::MatchFixedString);
    if (!Found.isEmpty())
        return;
    lbRecipients->addItem(Address);
    lbRecipients->setCurrentRow(lbRecipients->count() - 1);
}

void TStarterMailDialog::btnRemoveClick()
{
    const int Row = lbRecipients->currentRow();
    if (Row < 0)
        return;
    const QString Text =
        Dt("Remove recipient:\r\n%1\r\nfrom list?").arg(lbRecipients->item(Row)->text());
    if (!ConfirmDialog(Text))
        return;
    // takeItem gives the item to the caller, so it has to be deleted here.
    delete lbRecipients->takeItem(Row);
    // The row that moved up gets the selection. Removing index 2 of three rows leaves a count of
    // 2, and min(2, 1) selects the new last row.
    if (lbRecipients->count() > 0)
        lbRecipients->setCurrentRow(qMin(Row, lbRecipients->count() - 1));
}

void TStarterMailDialog::btnEditClick()
{
    QListWidgetItem* Item = lbRecipients->currentItem();
    if (!Item)
        return;
    // The prompt edits a copy of the text, so the row stays as it was after a cancel or an
    // unusable address.
    QString Address = Item->text();
    if (ShowInputText(QCursor::pos(), Dt("Edit mail recipient"), Dt("Address:"), false, QString(),
            &hl, false, Address)
        && !Address.trimmed().isEmpty() && IsSafeHeaderValue(Address))
        Item->setText(Address.trimmed());
}

void TStarterMailDialog::bbPasswordClick()
{
    // Only FPassword changes here. The record gets it in ReadBack, so cancelling the dialog also
    // drops a password just entered.
    if (AskStorablePassword(
            bbPassword->mapToGlobal(QPoint(0, 0)), windowTitle(), FPassword, false, 8))
        ShowPassword();
}

void TStarterMailDialog::cbShowPwdClick()
{
    ShowPassword();
}

void TStarterMailDialog::ShowPassword()
{
    // isHidden is used because Prepare gets here before the dialog is on screen, when isVisible
    // would be false even for a check box that is going to be shown.
    edSmtpPwd->setText(
        !cbShowPwd->isHidden() && cbShowPwd->isChecked() ? FPassword : PasswordDots(FPassword));
}

void TStarterMailDialog::cbSecureCloseUp(int Index)
{
    // fSecureMode still holds the former mode here. Updating it first would pass the same mode
    // twice and hide the change from PortForSecureMode.
    edPort->setValue(PortForSecureMode(fSecureMode, Index, edPort->value()));
    fSecureMode = Index;
}
