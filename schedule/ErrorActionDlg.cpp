/*
 * Shows a bit mask of backup errors as five check boxes and builds the mask again from them on OK.
 * Prepare and CheckedMask both walk the list from Boxes, in which the position of a box gives its
 * bit. Execute joins the two around the modal run, and ShowErrorActionDialog wraps it in a dialog
 * that lives for one call.
 */
#include "schedule/ErrorActionDlg.h"

#include "common/ExtSysUtils.h"
#include "common/WinUtils.h"
#include "platform/Translation.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString TrS(const char* Text)
{
    return TrD(QStringLiteral("schedule"), Text);
}

}  // namespace

// SubAction takes the place of %s, so "Shutdown" gives "No Shutdown on these errors" when
// untranslated.
QString ErrorActionCaption(const QString& SubAction)
{
    return TryFormat(TrS("No %s on these errors"), {SubAction});
}

TErrorActionDialog::TErrorActionDialog(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("ErrorActionDialog"));
    setWindowTitle(TrS("Subsequent action"));
    gbSettings = new QGroupBox(this);
    cbErr1 = new QCheckBox(TrS("Task file not found"), gbSettings);
    cbErr2 = new QCheckBox(TrS("Destination not accessible"), gbSettings);
    cbErr4 = new QCheckBox(TrS("Source directory not found"), gbSettings);
    cbErr8 = new QCheckBox(TrS("Invalid task configuration"), gbSettings);
    cbErr16 = new QCheckBox(TrS("Other errors during backup"), gbSettings);
    auto* BoxLayout = new QVBoxLayout(gbSettings);
    for (QCheckBox* Box : Boxes())
        BoxLayout->addWidget(Box);
    auto* Buttons = new QDialogButtonBox(this);
    OKBtn = Buttons->addButton(TrS("OK"), QDialogButtonBox::AcceptRole);
    CancelBtn = Buttons->addButton(TrS("Cancel"), QDialogButtonBox::RejectRole);
    OKBtn->setDefault(true);
    NameControls(
        {{gbSettings, "gbSettings"}, {cbErr1, "cbErr1"}, {cbErr2, "cbErr2"}, {cbErr4, "cbErr4"},
            {cbErr8, "cbErr8"}, {cbErr16, "cbErr16"}, {OKBtn, "OKBtn"}, {CancelBtn, "CancelBtn"}});
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(gbSettings);
    Layout->addWidget(Buttons);
    // Ties the window to the size its layout asks for, so it follows the length of the group title
    // and the user cannot resize it.
    Layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The order is a rule: the box at position i stands for bit 1 << i, so cbErr8 at position 3 is 8.
// A box added or moved elsewhere in the list would shift the meaning of stored masks.
QList<QCheckBox*> TErrorActionDialog::Boxes() const
{
    return {cbErr1, cbErr2, cbErr4, cbErr8, cbErr16};
}

void TErrorActionDialog::Prepare(
    const std::optional<QPoint>& APos, const QString& SubAction, int CheckMask)
{
    gbSettings->setTitle(ErrorActionCaption(SubAction));
    const QList<QCheckBox*> All = Boxes();
    // A mask of 5 ticks positions 0 and 2, that is cbErr1 and cbErr4; the others are unticked,
    // which clears the state of an earlier run.
    for (int i = 0; i < All.size(); ++i)
        All[i]->setChecked(CheckMask & (1 << i));
    // The new title can change the width, so the size is settled before the dialog is placed.
    adjustSize();
    PlaceForm(this, APos);
}

// Starts from zero, so bits above 16 in the mask given to Prepare are not carried over: 33 comes
// back as 1 if no box is touched.
int TErrorActionDialog::CheckedMask() const
{
    int Mask = 0;
    const QList<QCheckBox*> All = Boxes();
    for (int i = 0; i < All.size(); ++i)
        if (All[i]->isChecked())
            Mask |= 1 << i;
    return Mask;
}

bool TErrorActionDialog::Execute(
    const std::optional<QPoint>& APos, const QString& SubAction, int& CheckMask)
{
    Prepare(APos, SubAction, CheckMask);
    if (exec() != QDialog::Accepted)
        return false;
    CheckMask = CheckedMask();
    return true;
}

bool ShowErrorActionDialog(
    const std::optional<QPoint>& APos, const QString& SubAction, int& CheckMask, QWidget* Parent)
{
    TErrorActionDialog Dialog(Parent);
    return Dialog.Execute(APos, SubAction, CheckMask);
}
