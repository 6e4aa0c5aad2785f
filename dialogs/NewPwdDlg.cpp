/*
 * Runs the entry of a new password as a modal dialog and decides whether the entry may be taken.
 * The rules for length, match, bar colour and fill width are plain functions that need no window;
 * the dialog and its bar pass them the current text and size. NewPassword creates the dialog,
 * Execute fills it through Prepare and runs it, and both OK and Cancel end in done, which tests
 * the fields when confirmation is on. The minimum length stored by Prepare serves that test and
 * the live bar alike, so Prepare has to come before the dialog is shown.
 */
#include "dialogs/NewPwdDlg.h"

#include "common/ExtSysUtils.h"
#include "common/MessageService.h"
#include "dialogs/PasswordStrength.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString Dialogs = QStringLiteral("dialogs");

// An eye drawn in the palette's colours, for themes without a "view-reveal" icon.
QIcon showIcon(const QPalette& Palette)
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("view-reveal-symbolic"));
    if (!themed.isNull())
        return themed;
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Coordinates are on a 16-unit grid scaled by u: at 32 pixels u is 2, which puts the
        // corners of the eye at x = 2 and x = 30.
        const qreal u = size / 16.0;
        p.setPen(QPen(Palette.color(QPalette::ButtonText), 1.2 * u));
        QPainterPath eye;
        eye.moveTo(1 * u, 8 * u);
        eye.quadTo(8 * u, 0.5 * u, 15 * u, 8 * u);
        eye.quadTo(8 * u, 15.5 * u, 1 * u, 8 * u);
        p.drawPath(eye);
        p.setBrush(Palette.color(QPalette::ButtonText));
        p.drawEllipse(QPointF(8 * u, 8 * u), 2.5 * u, 2.5 * u);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Rounds to the nearest value and also runs downwards: from 255 to 0, step 1 of 4 gives 255 - 64 =
// 191. Steps must not be 0; QualityBarColor keeps it at 1 or more.
int channel(int From, int To, int Step, int Steps)
{
    return From + static_cast<int>(std::lround(double(To - From) * Step / Steps));
}

}  // namespace

TNewPwdCheck CheckNewPassword(const QString& Pwd, const QString& RepPwd, int MinLen)
{
    const bool longEnough = Pwd.isEmpty() || Pwd.size() >= MinLen;
    if (Pwd == RepPwd && longEnough)
        return npOk;
    // Length is reported before inequality: "abc" against "abd" with a minimum of 8 is npTooShort.
    // An empty Pwd counts as long enough and gets here only when the confirmation holds text.
    return !Pwd.isEmpty() && !longEnough ? npTooShort : npMismatch;
}

QString NewPwdCheckText(TNewPwdCheck Check, int MinLen)
{
    switch (Check) {
    case npTooShort:
        return TryFormat(
            TrD(Dialogs, "Minimum length of password is %u characters"), {QVariant(MinLen)});
    case npMismatch:
        return TrD(Dialogs, "Passwords do not match!");
    case npOk:
        break;
    }
    // Reached for npOk, which has nothing to report.
    return QString();
}

int ShownQuality(const QString& Pwd, int MinLen)
{
    // With a minimum of 0 even the empty text goes to GetPasswordQuality.
    return Pwd.size() < MinLen ? 0 : GetPasswordQuality(Pwd);
}

QColor QualityBarColor(int Column, int Width)
{
    // At least 1, because it divides below and a bar of one column would give 0.
    const int half = std::max(Width / 2, 1);
    const QColor red(230, 0, 0), yellow(255, 220, 0), green(0, 176, 0);
    const QColor from = Column <= half ? red : yellow;
    const QColor to = Column <= half ? yellow : green;
    // With 100 columns, half is 50: column 25 is halfway from red to yellow, (243, 110, 0), column
    // 50 is pure yellow, and column 99 is step 49 of 49, pure green.
    const int step = Column <= half ? Column : Column - half;
    const int steps = Column <= half ? half : std::max(Width - 1 - half, 1);
    return QColor(channel(from.red(), to.red(), step, steps),
        channel(from.green(), to.green(), step, steps),
        channel(from.blue(), to.blue(), step, steps));
}

int QualityFillWidth(int Width, int Percent)
{
    // The fraction is dropped: 150 columns at 33 percent give 4950 / 100 = 49.
    return Width * std::clamp(Percent, 0, 100) / 100;
}

// ---- TQualityBar ----

TQualityBar::TQualityBar(QWidget* Parent) : QWidget(Parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TQualityBar::SetPercent(int Value)
{
    // The value is kept as given and clamped only when drawn. An unchanged value causes no
    // repaint, which matters because typing calls this on each change of the text.
    if (Value != FPercent) {
        FPercent = Value;
        update();
    }
}

QSize TQualityBar::sizeHint() const
{
    return QSize(
        fontMetrics().horizontalAdvance(QStringLiteral("100%")) * 3, fontMetrics().height() + 4);
}

void TQualityBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width();
    const int fill = QualityFillWidth(w, FPercent);
    // The colour depends on the column within the full width, not on the filled part, so a bar at
    // 50 percent ends near yellow and does not reach green.
    for (int x = 0; x < fill; ++x) {
        p.setPen(QualityBarColor(x, w));
        p.drawLine(x, 0, x, height() - 1);
    }
    p.fillRect(QRect(fill, 0, w - fill, height()), palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline extends one pixel beyond its rectangle to the right and below; the
    // adjustment keeps it inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // The text reads black on the gradient and in the palette's text colour on the rest.
    const QString text = QString::number(std::clamp(FPercent, 0, 100)) + QLatin1Char('%');
    // The same centred text is drawn twice under complementary clips, so a digit that straddles
    // the edge of the fill changes colour at that edge.
    p.setClipRect(QRect(0, 0, fill, height()));
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignCenter, text);
    p.setClipRect(QRect(fill, 0, w - fill, height()));
    p.setPen(palette().color(QPalette::Text));
    p.drawText(rect(), Qt::AlignCenter, text);
}

// ---- TNewPwdDialog ----

TNewPwdDialog::TNewPwdDialog(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    auto* lblPwd = new QLabel(TrD(Dialogs, "Enter password:"), this);
    edtPwd = new QLineEdit(this);
    SetupPasswordEdit(edtPwd, false);
    edtPwd->setPlaceholderText(TrD(Dialogs, "Password"));
    edtPwd->setMinimumWidth(fontMetrics().averageCharWidth() * 32);
    lblPwd->setBuddy(edtPwd);
    btnShow = new QToolButton(this);
    btnShow->setCheckable(true);
    btnShow->setIcon(showIcon(palette()));
    btnShow->setToolTip(TrD(Dialogs, "Show password"));
    // Reached by Tab but not focused by a click, so a click leaves the cursor in the password
    // field.
    btnShow->setFocusPolicy(Qt::TabFocus);
    // toggled also fires when code changes the state, so Prepare can hide the text again through
    // setChecked.
    connect(btnShow, &QToolButton::toggled, this, &TNewPwdDialog::btnShowClick);

    // Label and field share one container, so Prepare can hide or show both with a single call.
    paConfirm = new QWidget(this);
    auto* lblRep = new QLabel(TrD(Dialogs, "Repeat password:"), paConfirm);
    edtRepPwd = new QLineEdit(paConfirm);
    SetupPasswordEdit(edtRepPwd, false);
    edtRepPwd->setPlaceholderText(TrD(Dialogs, "Confirm password"));
    lblRep->setBuddy(edtRepPwd);
    auto* confirmLayout = new QVBoxLayout(paConfirm);
    confirmLayout->setContentsMargins(0, 0, 0, 0);
    confirmLayout->addWidget(lblRep);
    confirmLayout->addWidget(edtRepPwd);

    auto* lblQuality = new QLabel(TrD(Dialogs, "Quality:"), this);
    imgBar = new TQualityBar(this);
    OKBtn = new QPushButton(TrD(Dialogs, "OK"), this);
    CancelBtn = new QPushButton(TrD(Dialogs, "Cancel"), this);
    OKBtn->setDefault(true);
    // accept and reject are virtual: the connections name QDialog's versions but run the overrides
    // below.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The repeat field is not connected, since the quality is measured on the first field alone.
    connect(edtPwd, &QLineEdit::textChanged, this, &TNewPwdDialog::ShowQuality);

    auto* pwdRow = new QHBoxLayout;
    pwdRow->addWidget(edtPwd, 1);
    pwdRow->addWidget(btnShow);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblQuality);
    bottom->addWidget(imgBar, 1);
    bottom->addSpacing(12);
    bottom->addWidget(OKBtn);
    bottom->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPwd);
    layout->addLayout(pwdRow);
    layout->addWidget(paConfirm);
    layout->addSpacing(4);
    layout->addLayout(bottom);
    // Ties the window to the layout's size hint, so it shrinks when the confirmation part is
    // hidden and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    NameControls({{edtPwd, "edtPwd"}, {btnShow, "btnShow"}, {paConfirm, "paConfirm"},
        {edtRepPwd, "edtRepPwd"}, {imgBar, "imgBar"}, {OKBtn, "OKBtn"}, {CancelBtn, "CancelBtn"}});
}

void TNewPwdDialog::SetLimitBytes(bool Value)
{
    SetupPasswordEdit(edtPwd, Value);
    SetupPasswordEdit(edtRepPwd, Value);
}

void TNewPwdDialog::LimitLength(int MaxLength, const QString& Placeholder, const QString& ToolTip)
{
    for (QLineEdit* Edit : {edtPwd, edtRepPwd}) {
        // QLineEdit cuts a text that is already longer than the new maximum.
        Edit->setMaxLength(MaxLength);
        Edit->setPlaceholderText(Placeholder);
        Edit->setToolTip(ToolTip);
    }
}

void TNewPwdDialog::Prepare(const QPoint& APos, const QString& Title, const QString& Pwd,
    bool Confirm, bool Show, int MinLen)
{
    setWindowTitle(Title);
    // Stored first: the bar drawn below must already know the minimum length.
    FConf = Confirm;
    FMinLen = MinLen;
    // A reused dialog may still show its text; unchecking it switches both fields back to password
    // echo.
    btnShow->setChecked(false);
    const QString start = Show ? Pwd.left(MaxPasswordFieldLength) : QString();
    // Both fields get the same start text, so a password left unchanged passes the comparison in
    // done.
    edtPwd->setText(start);
    edtRepPwd->setText(start);
    // Called directly because textChanged does not fire when the text stays the same, while the
    // minimum length may have changed.
    ShowQuality();
    btnShow->setVisible(Show);
    paConfirm->setVisible(Confirm);
    edtPwd->setFocus();
    // The size must be settled after the parts are shown or hidden and before the window is
    // placed.
    adjustSize();
    PlaceForm(this, APos);
}

QString TNewPwdDialog::Password() const
{
    return edtPwd->text();
}

bool TNewPwdDialog::Execute(
    const QPoint& APos, const QString& Title, QString& Pwd, bool Confirm, bool Show, int MinLen)
{
    Prepare(APos, Title, Pwd, Confirm, Show, MinLen);
    // On a refusal or Cancel the caller's Pwd keeps its old content.
    if (exec() != mrOk)
        return false;
    Pwd = Password();
    return true;
}

// Goes through done, so that the OK button and Enter meet the same check.
void TNewPwdDialog::accept()
{
    done(mrOk);
}

void TNewPwdDialog::reject()
{
    done(mrCancel);
}

void TNewPwdDialog::done(int Result)
{
    // A cancel is not checked, and without confirmation a text of any length is taken.
    if (Result == mrOk && FConf) {
        const TNewPwdCheck check = CheckNewPassword(edtPwd->text(), edtRepPwd->text(), FMinLen);
        if (check != npOk) {
            MessageService().ShowMessage(
                mtError, TrD(Dialogs, "Error"), NewPwdCheckText(check, FMinLen), {mbOK}, mbOK);
            // The cursor goes to the field to correct. An empty password with a filled
            // confirmation is a mismatch, so it leads to the repeat field.
            QLineEdit* edit = check == npTooShort ? edtPwd : edtRepPwd;
            edit->setFocus();
            edit->selectAll();
            // Without the call to QDialog::done the modal loop goes on and the dialog stays open.
            return;
        }
    }
    QDialog::done(Result);
}

void TNewPwdDialog::ShowQuality()
{
    imgBar->SetPercent(ShownQuality(edtPwd->text(), FMinLen));
}

void TNewPwdDialog::btnShowClick(bool Down)
{
    const auto mode = Down ? QLineEdit::Normal : QLineEdit::Password;
    edtPwd->setEchoMode(mode);
    edtRepPwd->setEchoMode(mode);
}

void TNewPwdDialog::keyPressEvent(QKeyEvent* Event)
{
    // Keys that HandleHintKey leaves alone go on to QDialog, which handles Enter and Escape.
    if (!HandleHintKey(Event))
        QDialog::keyPressEvent(Event);
}

// ---- Create-run-free ----

bool NewPassword(
    const QPoint& APos, const QString& Title, QString& Pwd, bool Confirm, bool Show, int MinLen)
{
    // The parent window may be destroyed while the modal loop runs and take the dialog with it.
    // The QPointer is then null, and deleting null does nothing.
    QPointer<TNewPwdDialog> dialog = new TNewPwdDialog(QApplication::activeWindow());
    // Set before Execute, so it is in force when Prepare fills the fields.
    dialog->SetLimitBytes(true);
    const bool ok = dialog->Execute(APos, Title, Pwd, Confirm, Show, MinLen);
    delete dialog;
    return ok;
}

bool NewPassword(const QPoint& APos, const QString& Title, QString& Pwd)
{
    // Without confirmation the 8 affects the bar alone, which stays at 0 for shorter texts.
    return NewPassword(APos, Title, Pwd, false, false, 8);
}
