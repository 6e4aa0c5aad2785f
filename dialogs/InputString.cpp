/*
 * Asks the user for one line of text in a modal dialog. EditString creates the dialog, has Prepare
 * fill and size it, runs it, and writes the caller's string only after OK. The constructor wires
 * the buttons and sets the default caption, which Prepare may replace. The opening width follows
 * the initial text and does not change as the user types.
 */
#include "dialogs/InputString.h"

#include "common/WinUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString Domain = QStringLiteral("dialogs");
constexpr int DesignedWidth = 360;

}  // namespace

// With a designed width of 360, a TextWidth of 300 gives 360 and one of 400 gives 420; the switch
// comes above 340.
int InputDialogWidth(int DesignedWidth, int TextWidth)
{
    return std::max(DesignedWidth, TextWidth + 20);
}

TInputStringDialog::TInputStringDialog(QWidget* Parent)
    : QDialog(Parent), FDescriptor(new QLabel(this)), FEdit(new QLineEdit(this)),
      FOk(new QPushButton(TrD(Domain, "OK"), this)),
      FCancel(new QPushButton(TrD(Domain, "Cancel"), this)), FDefWidth(DesignedWidth)
{
    setWindowTitle(TrD(Domain, "Edit text"));
    NameControls(
        {{FDescriptor, "Descriptor"}, {FEdit, "TextFeld"}, {FOk, "OKBtn"}, {FCancel, "CancelBtn"}});
    // Shown as it stands: automatic format detection could take a description with tags in it for
    // rich text.
    FDescriptor->setTextFormat(Qt::PlainText);
    FDescriptor->setBuddy(FEdit);
    FOk->setDefault(true);
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(FOk, QDialogButtonBox::AcceptRole);
    buttons->addButton(FCancel, QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FDescriptor);
    layout->addWidget(FEdit);
    layout->addSpacing(6);
    layout->addWidget(buttons);
}

void TInputStringDialog::Prepare(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, const QString& AText)
{
    if (!Titel.isEmpty())
        setWindowTitle(Titel);
    FDescriptor->setText(Desc);
    FEdit->setText(AText);
    FEdit->setToolTip(Desc);
    FEdit->setFocus();
    const QMargins margins = layout()->contentsMargins();
    const int textWidth = FEdit->fontMetrics().horizontalAdvance(AText);
    // The margins count as text width here, because the result is the width of the whole client
    // area, not of the field.
    resize(InputDialogWidth(FDefWidth, textWidth + margins.left() + margins.right()),
        sizeHint().height());
    PlaceForm(this, APos);
}

QString TInputStringDialog::Text() const
{
    return FEdit->text();
}

void TInputStringDialog::keyPressEvent(QKeyEvent* Event)
{
    if (!HandleHintKey(Event))
        QDialog::keyPressEvent(Event);
}

bool EditString(
    const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc, QString& AText)
{
    QPointer<TInputStringDialog> dialog = new TInputStringDialog(QApplication::activeWindow());
    dialog->Prepare(APos, Titel, Desc, AText);
    // exec runs its own event loop, in which the dialog can be destroyed along with its parent.
    // The QPointer is then null, so it is tested after exec and before Text() is called; deleting
    // null below does nothing.
    const bool ok = dialog->exec() == QDialog::Accepted && dialog;
    if (ok)
        AText = dialog->Text();
    delete dialog.data();
    return ok;
}
