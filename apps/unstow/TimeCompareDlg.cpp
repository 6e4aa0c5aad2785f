/*
 * Builds the dialog for the time-comparison settings, fills it and runs it modally. The
 * constructor makes the controls once; Prepare loads a caller's values into them, hides what does
 * not apply and places the window. Execute calls Prepare, waits for the answer and, after OK,
 * reads the controls back, the mode through CheckedMode. The widgets hold the state between these
 * steps, so nothing else has to be kept in step with them.
 */
#include "apps/unstow/TimeCompareDlg.h"

#include "common/WinUtils.h"
#include "dialogs/NumberEd.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

TTimeCompareDialog::TTimeCompareDialog(QWidget* Parent)
    : QDialog(Parent), FMode(new QGroupBox(Tr("Compare mode"), this)),
      FNewer(new QRadioButton(Tr("Backup only files with newer timestamps"), FMode)),
      FExact(new QRadioButton(Tr("Backup all files with differing timestamps"), FMode)),
      FSizeOnly(
          new QRadioButton(Tr("Backup all files with differing sizes, ignore timsteamps"), FMode)),
      FTimeSize(new QRadioButton(
          Tr("Backup all files with differing timestamps or differing sizes"), FMode)),
      FTime(new QGroupBox(Tr("Timestamp comparison"), this)),
      FDstIgnore(new QCheckBox(Tr("Ignore 1 hour winter/summer time difference"), FTime)),
      FDiffLabel(new QLabel(Tr("Time comparison tolerance in s:"), FTime)),
      FTimeDiff(new TRangeEdit(FTime)), FUpDown(new TNumUpDown(FTime)),
      FOk(new QPushButton(Tr("OK"), this)), FCancel(new QPushButton(Tr("Cancel"), this))
{
    setWindowTitle(Tr("Settings for file comparison"));
    NameControls({{FMode, "gbMode"}, {FNewer, "rbNewer"}, {FExact, "rbExact"},
        {FSizeOnly, "rbSizeOnly"}, {FTimeSize, "rbTimeSize"}, {FTime, "gbTime"},
        {FDstIgnore, "cbDstIgnore"}, {FDiffLabel, "laTimeDiff"}, {FTimeDiff, "reTimeDiff"},
        {FUpDown, "udTimeDiff"}, {FOk, "OKBtn"}, {FCancel, "CancelBtn"}});
    FNewer->setChecked(true);
    // The limits come from TimeTolerance.h, 1 to 7200 seconds, and Execute uses the same two
    // constants when it reads the value back.
    FTimeDiff->SetMinValue(MinTimeTolerance);
    FTimeDiff->SetMaxValue(MaxTimeTolerance);
    FTimeDiff->SetValue(2);
    FTimeDiff->setToolTip(Tr("Number of seconds"));
    FUpDown->SetAssociate(FTimeDiff);
    FDiffLabel->setBuddy(FTimeDiff);
    FOk->setDefault(true);

    auto* modeLayout = new QVBoxLayout(FMode);
    for (QRadioButton* button : {FNewer, FExact, FSizeOnly, FTimeSize})
        modeLayout->addWidget(button);
    auto* diffRow = new QHBoxLayout;
    diffRow->addWidget(FDiffLabel);
    diffRow->addWidget(FTimeDiff);
    diffRow->addWidget(FUpDown);
    diffRow->addStretch();
    auto* timeLayout = new QVBoxLayout(FTime);
    timeLayout->addWidget(FDstIgnore);
    timeLayout->addLayout(diffRow);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(FOk, QDialogButtonBox::AcceptRole);
    buttons->addButton(FCancel, QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FMode);
    layout->addWidget(FTime);
    layout->addWidget(buttons);
    // The window follows the layout's size hint and cannot be resized by hand, so hiding the mode
    // group in Prepare leaves no gap.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The two buttons close the dialog through these connections; the button box only arranges
    // them, its own signals are not used.
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Radio buttons with one parent exclude each other, so the order of these tests does not matter.
int TTimeCompareDialog::CheckedMode() const
{
    if (FExact->isChecked())
        return cmExact;
    if (FTimeSize->isChecked())
        return cmTimeSize;
    if (FSizeOnly->isChecked())
        return cmSizeOnly;
    return cmNewer;
}

void TTimeCompareDialog::Prepare(const std::optional<QPoint>& Pos, bool BottomPos, bool IsBackup,
    bool NoSzComp, int& AMode, int ADiff, bool ADlSt)
{
    FTimeDiff->SetValue(ADiff);
    FDstIgnore->setChecked(ADlSt);
    FMode->setVisible(IsBackup);
    FTimeSize->setVisible(IsBackup && !NoSzComp);
    FSizeOnly->setVisible(IsBackup && !NoSzComp);
    // The mode group is hidden here, so "newer" is checked below and CheckedMode answers 0 after
    // OK.
    if (!IsBackup)
        AMode = cmNewer;
    switch (AMode) {
    case cmExact:
        FExact->setChecked(true);
        break;
    case cmTimeSize:
        FTimeSize->setChecked(true);
        break;
    case cmSizeOnly:
        FSizeOnly->setChecked(true);
        break;
    // Takes cmNewer and also a number outside the enum.
    default:
        FNewer->setChecked(true);
        break;
    }
    // Comes after the visibility changes and before the placing, which needs the final size.
    adjustSize();
    // A position such as (-1, 50) counts as none, because one negative coordinate is enough.
    const bool centred = !Pos || Pos->x() < 0 || Pos->y() < 0;
    PlaceFormOnScreen(this, centred ? std::optional<QPoint>() : Pos);
    if (!centred && BottomPos)
        PlaceForm(this, Pos, true);
}

bool TTimeCompareDialog::Execute(const std::optional<QPoint>& Pos, bool BottomPos, bool IsBackup,
    bool NoSzComp, int& AMode, int& ADiff, bool& ADlSt)
{
    // Prepare may write to the mode it is given; the copy keeps the caller's value untouched when
    // the dialog is cancelled.
    int mode = AMode;
    Prepare(Pos, BottomPos, IsBackup, NoSzComp, mode, ADiff, ADlSt);
    if (exec() != QDialog::Accepted)
        return false;
    ADiff = int(ClampToRange(FTimeDiff->Value(), MinTimeTolerance, MaxTimeTolerance));
    ADlSt = FDstIgnore->isChecked();
    AMode = CheckedMode();
    return true;
}

bool TTimeCompareDialog::Execute(const std::optional<QPoint>& Pos, int& ADiff, bool& ADlSt)
{
    // The short form has no use for a mode: this one starts at "newer" and is dropped on return.
    int mode = cmNewer;
    return Execute(Pos, false, false, false, mode, ADiff, ADlSt);
}

void TTimeCompareDialog::keyPressEvent(QKeyEvent* Event)
{
    // What the hint handler does not take goes on to QDialog, which gives Escape and Enter their
    // usual meaning.
    if (!HandleHintKey(Event))
        QDialog::keyPressEvent(Event);
}
