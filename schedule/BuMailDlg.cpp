/*
 * Edits the mail settings of a backup task and can send a test mail with them. Prepare copies a
 * TMailData and the send mode into the controls, ReadBack collects them again, and Execute runs
 * both around exec(), so the caller's data changes only on OK. Both passwords live in members next
 * to the controls, as does hl, the address list shared by sender, reply address and recipient
 * input. Init has to come before Execute, because Prepare fills boxes from the hl that Init loads;
 * the destructor writes hl back. The test reads the controls into a scratch TMailData and sends
 * through the caller's mailer.
 */
#include "schedule/BuMailDlg.h"

#include "common/BuConsts.h"
#include "common/Crypt.h"
#include "common/HListBox.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/ListUtils.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PhDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StatWind.h"
#include "platform/Translation.h"
#include "schedule/MailTestDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

namespace {

// Binds the texts of this dialog to the name "sorvmail", so that callers pass the text alone.
QString Mt(const char* Text)
{
    return TrD(QStringLiteral("sorvmail"), Text);
}

// The new-password dialog with fields of at most 64 characters, which say so.
bool AskMailPassword(
    const QPoint& APos, const QString& Title, QString& Pwd, bool Confirm, int MinLen)
{
    TNewPwdDialog Dialog(QApplication::activeWindow());
    Dialog.Prepare(APos, Title, QString(), Confirm, false, MinLen);
    // The number in the message comes from the constant and follows it when it changes.
    const QString Limit = Mt("At most %1 characters").arg(MaxMailPasswordLength);
    Dialog.LimitLength(MaxMailPasswordLength, Limit, Limit);
    // Pwd is written on OK only; after Cancel the caller's string still holds what it held before.
    if (Dialog.exec() != QDialog::Accepted)
        return false;
    Pwd = Dialog.Password();
    return true;
}

}  // namespace

// ---- The dialog ----

TMailDialog::TMailDialog(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(Mt("E-Mail configuration"));
    auto* Main = new QVBoxLayout(this);
    lbTask = new QLabel(this);
    Main->addWidget(lbTask);

    auto* SendBox = new QGroupBox(Mt("Send mail"), this);
    auto* SendLay = new QHBoxLayout(SendBox);
    rbAlways = new QRadioButton(Mt("As specified in list of recipients"), SendBox);
    rbError = new QRadioButton(Mt("Only on errors"), SendBox);
    rbNever = new QRadioButton(Mt("Never"), SendBox);
    SendLay->addWidget(rbAlways);
    SendLay->addWidget(rbError);
    SendLay->addWidget(rbNever);
    Main->addWidget(SendBox);

    auto* Form = new QFormLayout;
    // Server, user name and subject must come from here: Init, Execute and pmiEditListClick cast
    // these three boxes to THistoryCombo without a check.
    auto MakeCombo = [this]() {
        auto* C = new THistoryCombo(this);
        C->setEditable(true);
        C->SetMaxItems(15);
        return C;
    };
    edServer = MakeCombo();
    edServer->setToolTip(Mt("SMTP server"));
    auto* ServerRow = new QHBoxLayout;
    ServerRow->addWidget(edServer, 1);
    cbSecure = new QComboBox(this);
    // The order of the entries is the order of the TSecTransfer values: Prepare uses the mode as
    // the index and ReadBack casts the index back. A new entry has to go into both at the same
    // place.
    cbSecure->addItems({Mt("None"), Mt("If available (explicit)"), Mt("Require (explicit)"),
        Mt("Always (implicit)")});
    cbSecure->setItemData(stExplicit, ExplicitTlsHint(), Qt::ToolTipRole);
    ServerRow->addWidget(cbSecure);
    edPort = new QSpinBox(this);
    // The range of a TCP port, which also lets btnTestClick narrow the value to quint16 without
    // loss.
    edPort->setRange(0, 65535);
    ServerRow->addWidget(edPort);
    Form->addRow(Mt("SMTP server:"), ServerRow);
    edUsername = MakeCombo();
    Form->addRow(Mt("User name:"), edUsername);
    auto* PwdRow = new QHBoxLayout;
    edtSmtpPwd = new QLineEdit(this);
    // Shows just the dots made by PasswordDots. The password itself is in MailPwd and changes
    // through bbPasswordClick, so ReadBack must not take it from this field.
    edtSmtpPwd->setReadOnly(true);
    bbPassword = new QPushButton(Mt("Change ..."), this);
    // The 64 is spelled out in this text, unlike the message in AskMailPassword, and has to be
    // changed along with MaxMailPasswordLength.
    bbPassword->setToolTip(Mt("Password of the mail server (at most 64 characters)"));
    PwdRow->addWidget(edtSmtpPwd, 1);
    PwdRow->addWidget(bbPassword);
    Form->addRow(Mt("Password:"), PwdRow);
    edSender = new QComboBox(this);
    edSender->setEditable(true);
    // Tag 1 marks the boxes that show the shared list hl instead of a history of their own;
    // pmiEditListClick chooses its branch by it.
    edSender->setProperty("tag", 1);
    Form->addRow(Mt("Sender:"), edSender);
    edReply = new QComboBox(this);
    edReply->setEditable(true);
    edReply->setProperty("tag", 1);
    Form->addRow(Mt("Reply address:"), edReply);
    Main->addLayout(Form);

    auto* RecBox = new QGroupBox(Mt("Recipients"), this);
    auto* RecLay = new QHBoxLayout(RecBox);
    lbRecipients = new QListWidget(RecBox);
    lbRecipients->setToolTip(
        Mt("The recipients marked with a square will receive a mail only in case of errors"));
    RecLay->addWidget(lbRecipients, 1);
    auto* RecButtons = new QVBoxLayout;
    btnAddRec = new QPushButton(Mt("Add"), RecBox);
    btnEditRec = new QPushButton(Mt("Edit"), RecBox);
    btnRemRec = new QPushButton(Mt("Remove"), RecBox);
    RecButtons->addWidget(btnAddRec);
    RecButtons->addWidget(btnEditRec);
    RecButtons->addWidget(btnRemRec);
    RecButtons->addStretch();
    RecLay->addLayout(RecButtons);
    // The recipients and the further attachments side by side: one above the other, with
    // their buttons, they pushed Test, OK and Cancel below an 800 × 600 screen.
    auto* Lists = new QHBoxLayout;
    Lists->addWidget(RecBox, 1);
    Main->addLayout(Lists);

    auto* SubjRow = new QHBoxLayout;
    edSubject = MakeCombo();
    btnPhSubject = new QPushButton(QStringLiteral("%"), this);
    btnPhSubject->setToolTip(Mt("Insert placeholder"));
    SubjRow->addWidget(new QLabel(Mt("Subject:"), this));
    SubjRow->addWidget(edSubject, 1);
    SubjRow->addWidget(btnPhSubject);
    Main->addLayout(SubjRow);

    auto* LogBox = new QGroupBox(Mt("Attach backup log"), this);
    auto* LogLay = new QHBoxLayout(LogBox);
    rbLogAlways = new QRadioButton(Mt("Always"), LogBox);
    rbLogError = new QRadioButton(Mt("Only on errors"), LogBox);
    rbLogNever = new QRadioButton(Mt("Never"), LogBox);
    LogLay->addWidget(rbLogAlways);
    LogLay->addWidget(rbLogError);
    LogLay->addWidget(rbLogNever);
    rgZip = new QGroupBox(Mt("Zip"), LogBox);
    auto* ZipLay = new QHBoxLayout(rgZip);
    rgZipButtons = new QButtonGroup(this);
    // The position of a text becomes the id of its button, and ReadBack casts that id to TZipMode.
    // The order must therefore match the enumeration, with "Encrypted" at zmEncrypt.
    const QStringList ZipItems {Mt("No"), Mt("Plain text"), Mt("Encrypted")};
    for (int I = 0; I < ZipItems.size(); ++I) {
        auto* B = new QRadioButton(ZipItems[I], rgZip);
        rgZipButtons->addButton(B, I);
        ZipLay->addWidget(B);
    }
    LogLay->addWidget(rgZip);
    Main->addWidget(LogBox);

    auto* AttBox = new QGroupBox(Mt("Further attachments"), this);
    auto* AttLay = new QHBoxLayout(AttBox);
    lbAttach = new QListWidget(AttBox);
    // Several entries can be marked at once, which btnRemAttClick then removes together.
    lbAttach->setSelectionMode(QAbstractItemView::ExtendedSelection);
    AttLay->addWidget(lbAttach, 1);
    auto* AttButtons = new QVBoxLayout;
    btnAddAtt = new QPushButton(Mt("Add"), AttBox);
    btnEditAtt = new QPushButton(Mt("Edit"), AttBox);
    btnEditAtt->setToolTip(Mt("Type the path of an attachment"));
    btnRemAtt = new QPushButton(Mt("Remove"), AttBox);
    AttButtons->addWidget(btnAddAtt);
    AttButtons->addWidget(btnEditAtt);
    AttButtons->addWidget(btnRemAtt);
    AttButtons->addStretch();
    AttLay->addLayout(AttButtons);
    Lists->addWidget(AttBox, 1);

    // The lists take what room is left rather than their own wish of a dozen rows.
    for (QListWidget* List : {lbRecipients, lbAttach}) {
        QSizePolicy Policy = List->sizePolicy();
        Policy.setVerticalPolicy(QSizePolicy::Ignored);
        List->setSizePolicy(Policy);
        // With the Ignored policy the size hint no longer counts, so this minimum alone keeps a
        // list from collapsing: four text lines and the frame, for example 4 * 16 + 2 * 1 = 66
        // pixels.
        List->setMinimumHeight(List->fontMetrics().height() * 4 + 2 * List->frameWidth());
    }

    auto* Buttons = new QHBoxLayout;
    btnTest = new QPushButton(Mt("Test"), this);
    OKBtn = new QPushButton(Mt("OK"), this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(Mt("Cancel"), this);
    Buttons->addWidget(btnTest);
    Buttons->addStretch();
    Buttons->addWidget(OKBtn);
    Buttons->addWidget(CancelBtn);
    Main->addLayout(Buttons);
    NameControls({{lbTask, "lbTask"}, {rbAlways, "rbAlways"}, {rbError, "rbError"},
        {rbNever, "rbNever"}, {edServer, "edServer"}, {edUsername, "edUsername"},
        {edSubject, "edSubject"}, {edtSmtpPwd, "edtSmtpPwd"}, {bbPassword, "bbPassword"},
        {edSender, "edSender"}, {edReply, "edReply"}, {lbRecipients, "lbRecipients"},
        {btnAddRec, "btnAddRec"}, {btnRemRec, "btnRemRec"}, {btnEditRec, "btnEditRec"},
        {cbSecure, "cbSecure"}, {edPort, "edPort"}, {rbLogAlways, "rbLogAlways"},
        {rbLogError, "rbLogError"}, {rbLogNever, "rbLogNever"}, {rgZip, "rgZip"},
        {rgZipButtons, "rgZipButtons"}, {btnPhSubject, "btnPhSubject"}, {lbAttach, "lbAttach"},
        {btnAddAtt, "btnAddAtt"}, {btnEditAtt, "btnEditAtt"}, {btnRemAtt, "btnRemAtt"},
        {btnTest, "btnTest"}, {OKBtn, "OKBtn"}, {CancelBtn, "CancelBtn"}});

    connect(OKBtn, &QPushButton::clicked, this, &TMailDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &TMailDialog::reject);
    connect(btnTest, &QPushButton::clicked, this, &TMailDialog::btnTestClick);
    // activated comes only from a choice by the user, not from setCurrentIndex, so Prepare can set
    // the mode without the stored port being replaced.
    connect(cbSecure, qOverload<int>(&QComboBox::activated), this, &TMailDialog::cbSecureCloseUp);
    // toggled also comes from setChecked, and twice per change: for the button going off and the
    // one going on. The slot merely derives the state anew, so the repetition does no harm.
    for (QRadioButton* B : {rbLogAlways, rbLogError, rbLogNever})
        connect(B, &QRadioButton::toggled, this, &TMailDialog::rbLogClick);
    // idClicked also comes when the button already chosen is clicked again; a further click on
    // "Encrypted" is thus the way to change the file password.
    connect(rgZipButtons, &QButtonGroup::idClicked, this, &TMailDialog::rgZipClick);
    connect(btnAddRec, &QPushButton::clicked, this, &TMailDialog::btnAddRecClick);
    connect(btnEditRec, &QPushButton::clicked, this, &TMailDialog::btnEditRecClick);
    connect(lbRecipients, &QListWidget::itemDoubleClicked, this, &TMailDialog::btnEditRecClick);
    connect(btnRemRec, &QPushButton::clicked, this, &TMailDialog::btnRemRecClick);
    connect(btnAddAtt, &QPushButton::clicked, this, &TMailDialog::btnAddAttClick);
    connect(btnRemAtt, &QPushButton::clicked, this, &TMailDialog::btnRemAttClick);
    connect(btnEditAtt, &QPushButton::clicked, this, &TMailDialog::btnEditAttClick);
    connect(lbAttach, &QListWidget::itemDoubleClicked, this, &TMailDialog::btnEditAttClick);
    // "Edit list ..." in the pop-up of every box with a history
    for (QComboBox* Combo : {edServer, edUsername, edSubject, edSender, edReply}) {
        QLineEdit* Edit = Combo->lineEdit();
        // Turns off the built-in pop-up of the field and sends the signal below in its place.
        Edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(Edit, &QLineEdit::customContextMenuRequested, this,
            [this, Combo, Edit](const QPoint& Pos) {
                // createStandardContextMenu leaves the menu to the caller to delete, hence the
                // unique_ptr.
                std::unique_ptr<QMenu> Menu(Edit->createStandardContextMenu());
                Menu->addSeparator();
                QAction* EditList = Menu->addAction(Mt("Edit list ..."));
                // exec returns null when the menu is closed without a choice, which never equals
                // EditList. The standard entries, such as Copy, do their work by themselves.
                if (Menu->exec(Edit->mapToGlobal(Pos)) == EditList)
                    pmiEditListClick(Combo);
            });
    }
    connect(bbPassword, &QPushButton::clicked, this, &TMailDialog::bbPasswordClick);
    connect(btnPhSubject, &QPushButton::clicked, this, [this] {
        // FAction is read at the click, not when connecting, so it is the one set by the latest
        // Prepare. The text goes in at the cursor and replaces a selection.
        const QString Ph = InsertPlaceholder(
            btnPhSubject->mapToGlobal(btnPhSubject->rect().bottomRight()), ptMail, FAction);
        if (!Ph.isEmpty() && edSubject->lineEdit())
            edSubject->lineEdit()->insert(Ph);
    });
}

// Runs after OK and Cancel alike, so changes made to hl with "Edit list ..." are kept even if the
// settings are discarded. Without a successful Init there is no file name and nothing is written.
TMailDialog::~TMailDialog()
{
    if (!FIniName.isEmpty()) {
        // An exception leaving a destructor would end the program, so a failed write is reported
        // here instead.
        try {
            SaveHistoryFile(
                FIniName, QStringLiteral("MailTo"), QStringLiteral("Address"), true, hl, 15);
        } catch (const EIniFileError& E) {
            ReportIniWriteError(E.Message());
        }
    }
    WipeString(MailPwd);
    WipeString(CryptPwd);
}

// Takes effect once: a second call, or one with an empty name, changes nothing. FIniName serves
// both as the mark for this and as the target of the destructor.
void TMailDialog::Init(const QString& AIniName)
{
    if (!FIniName.isEmpty() || AIniName.isEmpty())
        return;
    FIniName = AIniName;
    // Each of these boxes has its own section in the file. Loaded() comes last, once the box knows
    // both file and section.
    const std::pair<QComboBox*, const char*> Combos[] = {
        {edServer, "SmtpServer"}, {edUsername, "MailUser"}, {edSubject, "Subjects"}};
    for (const auto& [Combo, Section] : Combos) {
        auto* H = static_cast<THistoryCombo*>(Combo);
        H->SetIniFileName(AIniName);
        H->SetIniSection(QString::fromLatin1(Section));
        H->Loaded();
    }
    LoadHistoryFile(AIniName, QStringLiteral("MailTo"), QStringLiteral("Address"), hl, 15);
}

// Can be called again for other data: the lists are cleared before they are filled, and every
// choice is set anew.
void TMailDialog::Prepare(
    TmMailer* AMailer, const QString& ATask, const TMailData& AMailDat, int AMode)
{
    // Tells rgZipClick that the values come from the program, so that no password dialog opens.
    FFilling = true;
    FMailer = AMailer;
    lbTask->setText(ATask);
    // The part of the task text before the first colon: "Full: Documents" gives "Full", and a text
    // without a colon is taken whole. It is handed to InsertPlaceholder later.
    FAction = ATask.section(QLatin1Char(':'), 0, 0);
    (AMode == mmAlways ? rbAlways : AMode == mmError ? rbError : rbNever)->setChecked(true);
    edServer->setEditText(AMailDat.SMTP);
    edUsername->setEditText(AMailDat.Username);
    MailPwd = AMailDat.Password;
    edtSmtpPwd->setText(PasswordDots(MailPwd));
    // Has to precede the setEditText calls below: clear() empties the typed text too, and filling
    // an empty box puts its first entry into the field.
    for (QComboBox* C : {edSender, edReply}) {
        C->clear();
        C->addItems(hl);
    }
    edSender->setEditText(AMailDat.Sender);
    edReply->setEditText(AMailDat.ReplyTo);
    lbRecipients->clear();
    for (const TRecipientItem& R : ParseRecipients(AMailDat.Recipients)) {
        auto* Item = new QListWidgetItem(R.Address, lbRecipients);
        // Three states per recipient: the half-checked one, drawn as a square, stands for mail
        // only in case of errors, as the tooltip of the list says.
        Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate);
        Item->setCheckState(R.State);
    }
    // Kept beside the box as the mode before the next change; cbSecureCloseUp needs the old and
    // the new one.
    fSecureMode = AMailDat.SecureMode;
    cbSecure->setCurrentIndex(fSecureMode);
    edPort->setValue(AMailDat.Port);
    (AMailDat.LogMode == mmAlways         ? rbLogAlways
            : AMailDat.LogMode == mmError ? rbLogError
                                          : rbLogNever)
        ->setChecked(true);
    // button() returns null for an unknown id, so ZipMode must be one of the ids 0 to 2 given in
    // the constructor.
    rgZipButtons->button(AMailDat.ZipMode)->setChecked(true);
    CryptPwd = AMailDat.CryptKey;
    edSubject->setEditText(AMailDat.Subject);
    lbAttach->clear();
    lbAttach->addItems(SplitCommaText(AMailDat.Attachments));
    // Needed although toggled is connected: when the log button was already in the wanted state,
    // setChecked sends no signal.
    ShowZipState();
    FFilling = false;
}

// Changes nothing in the dialog, so the test can use it as well as Execute. Server, user name,
// sender and reply address are trimmed; the subject is taken as typed.
void TMailDialog::ReadBack(TMailData& AMailDat, int& AMode) const
{
    AMode = rbError->isChecked() ? mmError : rbAlways->isChecked() ? mmAlways : mmNone;
    AMailDat.SMTP = edServer->currentText().trimmed();
    AMailDat.Port = edPort->value();
    AMailDat.Username = edUsername->currentText().trimmed();
    AMailDat.Password = MailPwd;
    AMailDat.Sender = edSender->currentText().trimmed();
    AMailDat.ReplyTo = edReply->currentText().trimmed();
    QList<TRecipientItem> Items;
    for (int I = 0; I < lbRecipients->count(); ++I)
        Items << TRecipientItem {
            lbRecipients->item(I)->text(), lbRecipients->item(I)->checkState()};
    AMailDat.Recipients = RecipientsText(Items);
    AMailDat.SecureMode = TSecTransfer(fSecureMode);
    AMailDat.LogMode = rbLogError->isChecked() ? mmError
        : rbLogAlways->isChecked()             ? mmAlways
                                               : mmNone;
    // checkedId is -1 when no button is checked; qMax turns that into 0, the "No" button.
    AMailDat.ZipMode = TZipMode(qMax(0, rgZipButtons->checkedId()));
    // The key leaves the dialog only with encryption chosen. CryptPwd itself stays, so going to
    // "Plain text" and back does not lose the password.
    AMailDat.CryptKey = AMailDat.ZipMode == zmEncrypt ? CryptPwd : QString();
    AMailDat.Subject = edSubject->currentText();
    QStringList Att;
    for (int I = 0; I < lbAttach->count(); ++I)
        Att << lbAttach->item(I)->text();
    AMailDat.Attachments = JoinCommaText(Att);
}

// Shared by OK and Test. After the message it leads the user to the control at fault, and it
// returns true only if there was nothing to report.
bool TMailDialog::CheckSettings()
{
    const TMailCheck Check = CheckMailSettings(edServer->currentText(), edUsername->currentText(),
        lbRecipients->count(), edSender->currentText(), edReply->currentText());
    if (Check == mcOk)
        return true;
    ErrorDialog(MailCheckText(Check));
    switch (Check) {
    case mcNoServer:
        edServer->setFocus();
        break;
    case mcNoUser:
        edUsername->setFocus();
        break;
    case mcNoRecipient:
        // Opens the input for a recipient at once instead of setting the focus. The result is
        // still false, even if one was added, so OK or Test has to be pressed again.
        btnAddRecClick();
        break;
    case mcNoReply:
        edReply->setFocus();
        break;
    case mcOk:
        break;
    }
    return false;
}

// On Cancel it returns before ReadBack, which leaves AMailDat and AMode as they were.
bool TMailDialog::Execute(TmMailer* AMailer, const QString& ATask, TMailData& AMailDat, int& AMode)
{
    Prepare(AMailer, ATask, AMailDat, AMode);
    if (exec() != QDialog::Accepted)
        return false;
    ReadBack(AMailDat, AMode);
    // Follows ReadBack so that the trimmed addresses enter the list. It holds at most 15 entries
    // here, as in loading and saving; the destructor stores it.
    AddHistoryItem(hl, AMailDat.Sender, 15);
    AddHistoryItem(hl, AMailDat.ReplyTo, 15);
    for (QComboBox* C : {edServer, edUsername, edSubject})
        static_cast<THistoryCombo*>(C)->AddItem(C->currentText());
    return true;
}

void TMailDialog::accept()
{
    // The event loop keeps running during a test mail, so closing with OK is refused until the
    // sending has ended.
    if (FSending || !CheckSettings())
        return;
    QDialog::accept();
}

void TMailDialog::keyPressEvent(QKeyEvent* Event)
{
    if (HandleHintKey(Event))
        return;
    QDialog::keyPressEvent(Event);
}

// The zip choice matters only when a log is attached. The group is disabled but its button stays
// checked, so ReadBack still returns the choice.
void TMailDialog::ShowZipState()
{
    rgZip->setEnabled(!rbLogNever->isChecked());
}

void TMailDialog::rbLogClick()
{
    ShowZipState();
}

void TMailDialog::cbSecureCloseUp(int Index)
{
    // Picking the same mode again must leave a port typed by hand alone.
    if (Index == fSecureMode)
        return;
    // fSecureMode still holds the old mode here. Setting it first would pass the new mode twice,
    // and PortForSecureMode could not tell what changed.
    edPort->setValue(PortForSecureMode(fSecureMode, Index, edPort->value()));
    fSecureMode = Index;
}

void TMailDialog::rgZipClick(int Index)
{
    // Only a click on "Encrypted" in the visible dialog asks for a password, not the filling by
    // Prepare.
    if (FFilling || !isVisible() || Index != zmEncrypt)
        return;
    QString Pwd = CryptPwd;
    // The minimum length comes from the settings of the suite, whereas the password of the mail
    // server uses a fixed 8. On Cancel the former CryptPwd stays in use.
    if (AskMailPassword(rgZip->mapToGlobal(rgZip->rect().topRight()), Mt("File encryption"), Pwd,
            true, SuiteSettings.OtherSettings.MinPwdLength))
        CryptPwd = Pwd;
    WipeString(Pwd);
}

void TMailDialog::bbPasswordClick()
{
    QString Pwd;
    // MailPwd and the dots change together, and on OK only; the dots are the only sign in the
    // dialog that a password is set.
    if (AskMailPassword(bbPassword->mapToGlobal(QPoint(0, 0)), windowTitle(), Pwd, false, 8)) {
        MailPwd = Pwd;
        edtSmtpPwd->setText(PasswordDots(MailPwd));
    }
    WipeString(Pwd);
}

void TMailDialog::btnAddRecClick()
{
    QString Address;
    if (!ShowInputText(QCursor::pos(), Mt("New mail recipient"), Mt("Address:"), false, QString(),
            &hl, false, Address))
        return;
    Address = Address.trimmed();
    // Addresses end up in mail headers, so a text that IsSafeHeaderValue refuses is dropped,
    // without a message, just like an empty one.
    if (Address.isEmpty() || !IsSafeHeaderValue(Address))
        return;
    // An address already listed is not added again; case does not count, so INFO and info are the
    // same.
    for (int I = 0; I < lbRecipients->count(); ++I)
        if (lbRecipients->item(I)->text().compare(Address, Qt::CaseInsensitive) == 0)
            return;
    auto* Item = new QListWidgetItem(Address, lbRecipients);
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate);
    // A new recipient starts fully checked; the user sets the square for errors only by clicking.
    Item->setCheckState(Qt::Checked);
    lbRecipients->setCurrentItem(Item);
}

void TMailDialog::btnEditRecClick()
{
    QListWidgetItem* Item = lbRecipients->currentItem();
    if (!Item)
        return;
    QString Address = Item->text();
    // Only the text is replaced, so the recipient keeps its check state. An empty or refused
    // address leaves the entry as it was.
    if (ShowInputText(QCursor::pos(), Mt("Edit mail recipient"), Mt("Address:"), false, QString(),
            &hl, false, Address)
        && !Address.trimmed().isEmpty() && IsSafeHeaderValue(Address))
        Item->setText(Address.trimmed());
}

void TMailDialog::btnRemRecClick()
{
    const int Index = lbRecipients->currentRow();
    if (Index < 0)
        return;
    if (!ConfirmDialog(
            Mt("Remove recipient:\n%1\nfrom list?").arg(lbRecipients->item(Index)->text())))
        return;
    // takeItem takes the entry out of the list and leaves it to the caller to delete.
    delete lbRecipients->takeItem(Index);
    // Selects the entry that moved up, or the new last one. Removing row 2 of three leaves two,
    // and qMin(2, 1) selects row 1.
    if (lbRecipients->count() > 0)
        lbRecipients->setCurrentRow(qMin(Index, lbRecipients->count() - 1));
}

void TMailDialog::btnAddAttClick()
{
    // Asked before the file dialog opens, so that nobody picks files for a list that is already
    // full.
    if (lbAttach->count() >= MaxMailAttachments) {
        InfoDialogAt(
            QCursor::pos(), Mt("The maximum number of attachments is %1!").arg(MaxMailAttachments));
        return;
    }
    const QListWidgetItem* Current = lbAttach->currentItem();
    // Starts in the folder of the current attachment; an empty string leaves the choice of folder
    // to Qt.
    const QString Folder = Current ? QFileInfo(Current->text()).absolutePath() : QString();
    const QStringList Files = QFileDialog::getOpenFileNames(
        this, Mt("Select files to be attached"), Folder, Mt("All files") + QStringLiteral(" (*)"));
    QStringList List;
    for (int I = 0; I < lbAttach->count(); ++I)
        List << lbAttach->item(I)->text();
    // Works on a copy of the entries and then rebuilds the list from it. The result is the number
    // of files that no longer fitted, which decides on the message below.
    const int Left = AppendAttachments(List, Files);
    lbAttach->clear();
    lbAttach->addItems(List);
    if (Left > 0)
        InfoDialogAt(
            QCursor::pos(), Mt("The maximum number of attachments is %1!").arg(MaxMailAttachments));
}

void TMailDialog::btnEditAttClick()
{
    // The current item can outlast its selection, so the selection decides: with nothing selected
    // the button adds a typed path instead of editing one.
    QListWidgetItem* Current =
        lbAttach->selectedItems().isEmpty() ? nullptr : lbAttach->currentItem();
    // The limit concerns adding alone; an entry of a full list can still be edited.
    if (!Current && lbAttach->count() >= MaxMailAttachments) {
        InfoDialogAt(
            QCursor::pos(), Mt("The maximum number of attachments is %1!").arg(MaxMailAttachments));
        return;
    }
    QString Path = Current ? Current->text() : QString();
    if (!ShowInputText(QCursor::pos(), Current ? Mt("Edit attachment") : Mt("Add attachment"),
            Mt("File path:"), false, QString(), nullptr, false, Path))
        return;
    Path = Path.trimmed();
    // one entry of the list: a line break would cut it apart when stored
    if (Path.isEmpty() || Path.contains(u'\n') || Path.contains(u'\r'))
        return;
    if (Current) {
        Current->setText(Path);
    } else {
        lbAttach->addItem(Path);
        // Makes the new entry the current one, so that pressing Edit again corrects it rather than
        // adding another.
        lbAttach->setCurrentRow(lbAttach->count() - 1);
    }
}

// Edits either the shared address list or the history of one box, by the tag of the box. In both
// cases the list is edited as a copy, and an unchanged one is not taken over.
void TMailDialog::pmiEditListClick(QComboBox* Combo)
{
    const QPoint Pos = Combo->mapToGlobal(Combo->rect().bottomLeft());
    if (Combo->property("tag").toInt() == 1) {
        QStringList List = hl;
        if (!ShowEditHistList(Pos, Mt("Edit list"), Mt("Addresses"), List) || List == hl)
            return;
        hl = List;
        // Both boxes show hl and have to be refilled together, whichever one was clicked. The
        // typed text is put aside first because clear() would remove it.
        for (QComboBox* C : {edSender, edReply}) {
            const QString Typed = C->currentText();
            C->clear();
            C->addItems(hl);
            C->setEditText(Typed);
        }
        return;
    }
    auto* History = static_cast<THistoryCombo*>(Combo);
    QStringList List;
    for (int I = 0; I < History->count(); ++I)
        List << History->itemText(I);
    const QStringList Before = List;
    if (!ShowEditHistList(Pos, Mt("Edit list"), Mt("History"), List) || List == Before)
        return;
    // Changing the list must not change the setting itself, so the text in the field is saved and
    // put back.
    const QString Typed = History->currentText();
    History->AssignList(List);
    History->SetModified(true);
    History->setEditText(Typed);
}

void TMailDialog::btnRemAttClick()
{
    const QList<QListWidgetItem*> Selected = lbAttach->selectedItems();
    if (Selected.isEmpty() || !ConfirmDialogAt(QCursor::pos(), Mt("Remove selected attachments?")))
        return;
    // Deleting a QListWidgetItem also removes it from its list. Selected is a list of its own, so
    // the loop is not disturbed by that.
    for (QListWidgetItem* Item : Selected)
        delete Item;
}

void TMailDialog::btnTestClick()
{
    // Does nothing while a test is running or when the caller gave no mailer; wrong settings are
    // reported by CheckSettings.
    if (FSending || !FMailer || !CheckSettings())
        return;
    FSending = true;
    // With Cancel: a server that answers slowly must not hold the dialog.
    StatusWindow().ShowStatus(
        std::nullopt, Mt("Checking mail settings"), Mt("Sending mail"), true, 0);
    // Blocks input to the dialog while the event loop runs during sending; processEvents lets the
    // status window appear before the connection starts.
    setEnabled(false);
    QCoreApplication::processEvents();
    // Takes the values as they stand in the controls, so settings can be tested before OK. The
    // data of the caller is not touched, and Mode is not used further.
    TMailData D;
    int Mode = 0;
    ReadBack(D, Mode);
    TmMailer& M = *FMailer;
    // The mailer belongs to the caller and may have been used before. Body, copies, attachments
    // and extra headers are therefore cleared, so that nothing left over goes out with the test.
    M.ClearBody();
    M.Subject = QStringLiteral("Sorvane: ") + Mt("Mail delivery test on ")
        + QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    const QString Version = ProgramInfo.Version.section(QLatin1Char('.'), 0, 2);
    M.AddToBody(Mt("This is a test mail from %1 (%2)").arg(ProgramName, Version));
    QStringList All;
    // The state is not looked at, so recipients marked for errors only get the test mail too.
    for (const TRecipientItem& R : ParseRecipients(D.Recipients))
        All << R.Address;
    M.SetRecipientsText(All.join(QLatin1Char(',')));
    M.CCList.clear();
    M.BCCList.clear();
    M.Host = D.SMTP;
    M.Port = quint16(D.Port);
    M.UserId = D.Username;
    M.Password = D.Password;
    M.SetSecureTransfer(D.SecureMode);
    M.HeloName = QStringLiteral("Sorvane");
    // The same path goes to the mailer and to the result window at the end.
    const QString LogFile = GetLogFolder() + QStringLiteral("SvSmtp.log");
    M.SetLogname(LogFile);
    M.SetWriteLogFile(true);
    // Must be set before the Sender header below, which takes its address from here.
    M.From = TestMailSender(D.Sender, D.ReplyTo);
    M.Attachments.Clear();
    M.ClearExtraHeaders();
    M.AddExtraHeader(QStringLiteral("User-Agent"), ProgramName + QLatin1Char(' ') + Version);
    M.AddExtraHeader(QStringLiteral("Sender"), M.From.Address);
    // no reply address: no header, rather than an empty one
    if (!D.ReplyTo.trimmed().isEmpty())
        M.AddExtraHeader(QStringLiteral("Reply-To"), D.ReplyTo);
    // The dialog stays disabled until the send has returned: its event loop runs meanwhile.
    M.OnCancelQuery = [] { return StatusWindow().Stopped; };
    const bool Ok = M.Send();
    // The query belongs to this test alone; a later send by the caller must not depend on the
    // status window.
    M.OnCancelQuery = nullptr;
    WipeString(M.Password);
    if (StatusWindow().isVisible())
        StatusWindow().hide();
    // The log was switched on for the test only.
    M.SetWriteLogFile(false);
    // Dialog and flag are released before the result is shown, so the controls can be used again
    // afterwards, whatever the outcome.
    setEnabled(true);
    FSending = false;
    // Success needs both: Send returned true and the error list is empty. A mail sent with errors
    // noted on the way is shown as a failure, with that list.
    if (!Ok || !M.ErrorList().isEmpty())
        ShowMailStatus(TestMailFailureText(D.SMTP, D.Port, M.ErrorList()), LogFile, mtError);
    else
        ShowMailStatus(
            TestMailSuccessText(EmailAddressesText(M.Recipients)), LogFile, mtInformation);
}

bool ShowMailDialog(TmMailer* AMailer, const QString& ATask, TMailData& AMailDat, int& AMode)
{
    // A local object: on return its destructor saves the address list and wipes both password
    // members, after Execute has copied the settings out.
    TMailDialog Dialog(QApplication::activeWindow());
    // The folder is joined without a separator, so SettingsFolder has to end with one.
    Dialog.Init(SettingsFolder + QStringLiteral("Sorvex.ini"));
    return Dialog.Execute(AMailer, ATask, AMailDat, AMode);
}
