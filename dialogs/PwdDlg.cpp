/*
 * Runs a modal password prompt and hands back the text with the chosen AES key length. The
 * create-run-free functions go through runPasswordDialog, which sets the byte limit before Execute
 * prepares, shows and reads the dialog. The limit is held in two ways: a validator refuses typed
 * text that is too long, and the paste button cuts its text to fit. The password and key mode go
 * out through references, written when the dialog ends with OK.
 */
#include "dialogs/PwdDlg.h"

#include "dialogs/PasswordStrength.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString Dialogs = QStringLiteral("dialogs");

// A clipboard drawn in the palette's colours, for themes without an "edit-paste" icon.
QIcon pasteIcon(const QPalette& Palette)
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("edit-paste"));
    if (!themed.isNull())
        return themed;
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal u = size / 16.0;
        p.setPen(QPen(Palette.color(QPalette::WindowText), u));
        p.setBrush(QColor(0xB0, 0x86, 0x4E));
        p.drawRoundedRect(QRectF(2.5 * u, 2.5 * u, 11 * u, 12.5 * u), u, u);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5 * u, 5.5 * u, 7 * u, 8 * u));
        p.setBrush(Palette.color(QPalette::Mid));
        p.drawRect(QRectF(5.5 * u, 1.5 * u, 5 * u, 3 * u));
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

// Mode 2 does not survive a round trip: it becomes ed256 here, and EncModeForDepth turns that into
// 3. Unknown numbers fall back to edAuto.
TEncDepth EncDepthForMode(int EncMode)
{
    switch (EncMode) {
    case 1:
        return ed128;
    case 2:
    case 3:
        return ed256;
    default:
        return edAuto;
    }
}

int EncModeForDepth(TEncDepth Depth)
{
    switch (Depth) {
    case ed128:
        return 1;
    case ed256:
        return 3;
    case edAuto:
        break;
    }
    return 0;
}

// Walks the text by code points and adds up their UTF-8 sizes, stopping at the first that does not
// fit, so the result is a prefix. After 127 ASCII letters an é would make 127 + 2 bytes, which
// passes 128, so it is left out.
QString FitPasswordBytes(const QString& Text, int MaxBytes)
{
    int bytes = 0;
    qsizetype i = 0;
    while (i < Text.size()) {
        // A surrogate pair is taken as one character of 2 units and 4 bytes, so the cut cannot
        // split it; a lone surrogate counts as 3 bytes.
        const char32_t code =
            Text.at(i).isHighSurrogate() && i + 1 < Text.size() && Text.at(i + 1).isLowSurrogate()
            ? QChar::surrogateToUcs4(Text.at(i), Text.at(i + 1))
            : Text.at(i).unicode();
        const int units = code > 0xFFFF ? 2 : 1;
        const int size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (bytes + size > MaxBytes)
            break;
        bytes += size;
        i += units;
    }
    return Text.left(i);
}

// Judges the whole text as it would be after the edit, and the field refuses a change that is
// Invalid: 64 é make 128 bytes and are accepted, a 65th is not. Empty text is acceptable.
QValidator::State TPasswordBytesValidator::validate(QString& Input, int&) const
{
    return Input.toUtf8().size() <= MaxPasswordBytes ? Acceptable : Invalid;
}

// May be called again to switch the limit. Turning it on keeps a validator the field already has;
// turning it off deletes that validator, so do not pass a field whose validator is used elsewhere.
// Text already in the field is not shortened.
void SetupPasswordEdit(QLineEdit* Edit, bool LimitBytes)
{
    Edit->setEchoMode(QLineEdit::Password);
    Edit->setMaxLength(MaxPasswordFieldLength);
    if (LimitBytes) {
        if (!Edit->validator())
            Edit->setValidator(new TPasswordBytesValidator(Edit));
    } else if (auto* old = Edit->validator()) {
        Edit->setValidator(nullptr);
        delete old;
    }
}

// ---- TPasswordDialog ----

TPasswordDialog::TPasswordDialog(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("PasswordDialog"));
    lblPrompt = new QLabel(this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    // Plain text keeps angle brackets in a prompt from being read as markup.
    lblPrompt->setTextFormat(Qt::PlainText);
    lblPrompt->setFocusPolicy(Qt::NoFocus);

    auto* label1 = new QLabel(TrD(Dialogs, "Password:"), this);
    edtPwd = new QLineEdit(this);
    edtPwd->setObjectName(QStringLiteral("edtPwd"));
    SetupPasswordEdit(edtPwd, false);
    edtPwd->setPlaceholderText(TrD(Dialogs, "Password"));
    edtPwd->setToolTip(TrD(Dialogs, "Password"));
    edtPwd->setMinimumWidth(fontMetrics().averageCharWidth() * 32);
    label1->setBuddy(edtPwd);
    bbPaste = new QToolButton(this);
    bbPaste->setObjectName(QStringLiteral("bbPaste"));
    bbPaste->setIcon(pasteIcon(palette()));
    bbPaste->setToolTip(TrD(Dialogs, "Paste from clipboard"));
    bbPaste->setFocusPolicy(Qt::TabFocus);
    connect(bbPaste, &QToolButton::clicked, this, &TPasswordDialog::bbPasteClick);

    gbEncrypt = new QGroupBox(TrD(Dialogs, "AES encryption depth:"), this);
    gbEncrypt->setObjectName(QStringLiteral("gbEncrypt"));
    rbEncAuto = new QRadioButton(TrD(Dialogs, "Automatic"), gbEncrypt);
    rbEncAuto->setObjectName(QStringLiteral("rbEncAuto"));
    rbEnc128 = new QRadioButton(TrD(Dialogs, "128 bit"), gbEncrypt);
    rbEnc128->setObjectName(QStringLiteral("rbEnc128"));
    rbEnc256 = new QRadioButton(TrD(Dialogs, "256 bit"), gbEncrypt);
    rbEnc256->setObjectName(QStringLiteral("rbEnc256"));
    auto* encLayout = new QHBoxLayout(gbEncrypt);
    encLayout->addWidget(rbEncAuto);
    encLayout->addWidget(rbEnc128);
    encLayout->addWidget(rbEnc256);
    encLayout->addStretch();

    btnSkip = new QPushButton(TrD(Dialogs, "Skip"), this);
    btnSkip->setObjectName(QStringLiteral("btnSkip"));
    OKBtn = new QPushButton(TrD(Dialogs, "OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(TrD(Dialogs, "Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    OKBtn->setDefault(true);
    connect(btnSkip, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* input = new QHBoxLayout;
    input->addWidget(label1);
    input->addWidget(edtPwd, 1);
    input->addWidget(bbPaste);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnSkip);
    bottom->addWidget(OKBtn);
    bottom->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPrompt);
    layout->addLayout(input);
    layout->addWidget(gbEncrypt);
    layout->addSpacing(4);
    layout->addLayout(bottom);
    // Ties the window size to the layout, so the window shrinks when Prepare hides the prompt, the
    // key choice or Skip, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TPasswordDialog::SetLimitBytes(bool Value)
{
    // Remembered as well as applied, because the paste button fills the field with setText, which
    // does not run the validator.
    FLimitBytes = Value;
    SetupPasswordEdit(edtPwd, Value);
}

void TPasswordDialog::Prepare(const QPoint& APos, const QString& Title, const QString& Prompt,
    bool Skip, bool Enc, int EncMode)
{
    setWindowTitle(Title);
    lblPrompt->setText(Prompt);
    lblPrompt->setVisible(!Prompt.isEmpty());
    // A dialog that is used again must not start with the password of its last run.
    edtPwd->clear();
    btnSkip->setVisible(Skip);
    gbEncrypt->setVisible(Enc);
    switch (EncDepthForMode(EncMode)) {
    case ed128:
        rbEnc128->setChecked(true);
        break;
    case ed256:
        rbEnc256->setChecked(true);
        break;
    case edAuto:
        rbEncAuto->setChecked(true);
        break;
    }
    edtPwd->setFocus();
    // Sizing comes after controls are shown or hidden, and placing comes last, so the form has its
    // final size when it is placed.
    adjustSize();
    PlaceForm(this, APos);
}

QString TPasswordDialog::Password() const
{
    return edtPwd->text();
}

TEncDepth TPasswordDialog::Depth() const
{
    // The three buttons share a parent and so exclude one another; with none checked, as before
    // Prepare, the answer is edAuto.
    if (rbEnc128->isChecked())
        return ed128;
    return rbEnc256->isChecked() ? ed256 : edAuto;
}

TModalResult TPasswordDialog::Execute(const QPoint& APos, const QString& Title,
    const QString& Prompt, bool Skip, bool Enc, QString& Pwd, int& EncMode)
{
    Prepare(APos, Title, Prompt, Skip, Enc, EncMode);
    const TModalResult result = exec();
    if (result == mrOk) {
        Pwd = Password();
        if (Enc)
            EncMode = EncModeForDepth(Depth());
    }
    return result;
}

void TPasswordDialog::bbPasteClick()
{
    // Takes the first line, so that further copied lines stay out of the password; a clipboard
    // text that begins with a line break empties the field. The character cap comes before the
    // byte cut: 200 ASCII letters pass the first, and the second cuts them to 128 when the limit
    // is on.
    const QString text = QApplication::clipboard()->text().section(QLatin1Char('\n'), 0, 0);
    QString fitted = text.left(MaxPasswordFieldLength);
    if (FLimitBytes)
        fitted = FitPasswordBytes(fitted);
    edtPwd->setText(fitted);
    edtPwd->setFocus();
}

void TPasswordDialog::keyPressEvent(QKeyEvent* Event)
{
    if (!HandleHintKey(Event))
        QDialog::keyPressEvent(Event);
}

// ---- Create-run-free ----

namespace {

TModalResult runPasswordDialog(const QPoint& APos, const QString& Title, const QString& Prompt,
    bool Skip, bool Enc, bool LimitBytes, QString& Pwd, int& EncMode)
{
    // The dialog can be deleted with its parent while it runs; the QPointer then turns null and
    // the delete below does nothing.
    QPointer<TPasswordDialog> dialog = new TPasswordDialog(QApplication::activeWindow());
    dialog->SetLimitBytes(LimitBytes);
    const TModalResult result = dialog->Execute(APos, Title, Prompt, Skip, Enc, Pwd, EncMode);
    delete dialog;
    return result;
}

}  // namespace

TModalResult ShowPasswordDialog(const QPoint& APos, const QString& Title, const QString& Prompt,
    bool Skip, bool Enc, QString& Pwd, int& EncMode)
{
    // A choice of key length means the password keys the encryption.
    return runPasswordDialog(APos, Title, Prompt, Skip, Enc, Enc, Pwd, EncMode);
}

// The caller's Enc is ignored, and as the key choice is off, EncMode comes back unchanged.
TModalResult ShowPasswordDialogAnsi(const QPoint& APos, const QString& Title, const QString& Prompt,
    bool Skip, bool, QString& Pwd, int& EncMode)
{
    return runPasswordDialog(APos, Title, Prompt, Skip, false, true, Pwd, EncMode);
}

TModalResult AskPassword(const QString& Title, const QString& Prompt, bool Skip, QString& Pwd)
{
    // Execute needs a reference for the mode; with the key choice off nothing is written to it.
    int encMode = 0;
    return runPasswordDialog(DefaultDialogPos, Title, Prompt, Skip, false, true, Pwd, encMode);
}
