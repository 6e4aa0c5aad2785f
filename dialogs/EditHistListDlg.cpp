/*
 * Lets the user reorder, remove and edit the entries of a list in a modal dialog that works on a
 * copy held in a model. Prepare fills that model; after that each button handler follows the same
 * path: read the widget's selection into the model, change the model, redraw the widget from it.
 * The widget is therefore just a view, and a change made to it alone would be lost at the next
 * redraw. Execute writes the model back to the caller's list and index after OK and leaves both
 * untouched otherwise. The free functions at the end create the dialog, run it and delete it.
 */
#include "dialogs/EditHistListDlg.h"

#include "common/ExtSysUtils.h"
#include "common/WinUtils.h"
#include "dialogs/InpText.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

const QString Domain = QStringLiteral("dialogs");

}  // namespace

TEditHistListDialog::TEditHistListDialog(QWidget* Parent)
    : QDialog(Parent, Qt::Tool), FDesc(new QLabel(this)), FList(new QListWidget(this)),
      FEditBtn(new QPushButton(TrD(Domain, "Edit"), this)),
      FDelete(new QPushButton(TrD(Domain, "Remove"), this)),
      FMoveGroup(new QGroupBox(TrD(Domain, "Move entry"), this)), FUp(new QPushButton(FMoveGroup)),
      FDown(new QPushButton(FMoveGroup)), FOk(new QPushButton(TrD(Domain, "OK"), this)),
      FCancel(new QPushButton(TrD(Domain, "Cancel"), this))
{
    setWindowTitle(TrD(Domain, "Edit list entries"));
    NameControls({{FDesc, "lbDesc"}, {FList, "lbxStringList"}, {FEditBtn, "btnEdit"},
        {FDelete, "btnDelete"}, {FMoveGroup, "gbxMove"}, {FUp, "UpBtn"}, {FDown, "DownBtn"},
        {FOk, "OKBtn"}, {FCancel, "CancelBtn"}});
    setSizeGripEnabled(true);
    // The description comes from the caller, so it is shown literally; markup characters in it are
    // not interpreted.
    FDesc->setTextFormat(Qt::PlainText);
    FDesc->setWordWrap(true);
    FDesc->setBuddy(FList);
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);

    FEditBtn->setToolTip(TrD(Domain, "Edit item"));
    FDelete->setToolTip(TrD(Domain, "Remove item"));
    FUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    FUp->setToolTip(TrD(Domain, "Move item up"));
    FUp->setAccessibleName(FUp->toolTip());
    FDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    FDown->setToolTip(TrD(Domain, "Move item down"));
    FDown->setAccessibleName(FDown->toolTip());
    FOk->setDefault(true);
    // With auto-default off, Return on one of these buttons is passed on to the dialog and
    // triggers the default button, OK.
    for (QPushButton* button : {FEditBtn, FDelete, FUp, FDown, FCancel})
        button->setAutoDefault(false);

    auto* moves = new QHBoxLayout(FMoveGroup);
    moves->addWidget(FUp);
    moves->addWidget(FDown);
    auto* column = new QVBoxLayout;
    column->addWidget(FEditBtn);
    column->addWidget(FDelete);
    column->addWidget(FMoveGroup);
    column->addStretch(1);
    column->addWidget(FOk);
    column->addWidget(FCancel);
    auto* left = new QVBoxLayout;
    left->addWidget(FDesc);
    left->addWidget(FList, 1);
    auto* row = new QHBoxLayout(this);
    row->addLayout(left, 1);
    row->addLayout(column);
    resize(360, 300);

    connect(FEditBtn, &QPushButton::clicked, this, &TEditHistListDialog::btnEditClick);
    connect(FDelete, &QPushButton::clicked, this, &TEditHistListDialog::btnDeleteClick);
    connect(FUp, &QPushButton::clicked, this, &TEditHistListDialog::UpBtnClick);
    connect(FDown, &QPushButton::clicked, this, &TEditHistListDialog::DownBtnClick);
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Resets the state of a previous run, except that an empty Titel keeps the window title as it is.
void TEditHistListDialog::Prepare(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, const TListEntries& HList, bool ADelete, bool AEdit, int AIndex,
    Qt::CaseSensitivity Sensitivity)
{
    if (!Titel.isEmpty())
        setWindowTitle(Titel);
    FDesc->setText(Desc);
    FList->setToolTip(Desc);
    FDelList.clear();
    FDelete->setVisible(ADelete);
    FEditBtn->setVisible(AEdit);
    // The new model carries the case rule, so it has to be made before SetEntries; replacing it
    // afterwards would drop the entries.
    FModel = TListEditModel(Sensitivity);
    FModel.SetEntries(HList);
    FRemembered.reset();
    // An index outside the list selects nothing and leaves FRemembered empty: with 3 entries, 0 to
    // 2 are taken, while -1 and 3 are ignored.
    if (AIndex >= 0 && AIndex < FModel.Count()) {
        FModel.SelectOnly(AIndex);
        FRemembered = FModel.Text(AIndex);
    }
    ShowModel();
    FList->setFocus();
    PlaceFormOnScreen(this, APos);
}

// Copies the selected rows and the current row from the widget to the model. No selection signal
// is connected, so the model learns of the user's clicks only here, and a handler must call this
// before it uses the selection.
void TEditHistListDialog::ReadSelection()
{
    // While ShowModel fills the widget, its selection is incomplete and must not overwrite the
    // model's.
    if (FShowing)
        return;
    QList<int> selected;
    for (const QListWidgetItem* item : FList->selectedItems())
        selected.append(FList->row(item));
    FModel.SetSelected(selected);
    const QListWidgetItem* current = FList->currentItem();
    // -1 stands for no current row; btnEditClick tests for it.
    FModel.SetCurrent(current ? FList->row(current) : -1);
}

void TEditHistListDialog::ShowModel()
{
    FShowing = true;
    ShowListModel(*FList, FModel);
    FShowing = false;
}

void TEditHistListDialog::btnDeleteClick()
{
    ReadSelection();
    if (FModel.Selected().isEmpty())
        return;
    // The removed entries are collected over several clicks and kept until Execute ends or the
    // next Prepare.
    FDelList += FModel.RemoveSelected();
    ShowModel();
}

// Edits the current entry, not the whole selection: with three rows selected, one text changes.
// Cancelling the input or entering a refused text leaves the model as it was.
void TEditHistListDialog::btnEditClick()
{
    ReadSelection();
    const int index = FModel.Current();
    if (index < 0)
        return;
    QString text = FModel.Text(index);
    if (!ShowInputText(
            BottomRightPoint(FEditBtn), TrD(Domain, "Edit item"), FDesc->text(), false, text))
        return;
    // The check runs before Replace, so a refused text never enters the model. The refusal ends
    // this edit; the user has to press Edit again.
    if (!HistEditAllowed(FModel, index, text)) {
        ErrorDialogAt(TopLeftPoint(FEditBtn),
            TryFormat(TrD(Domain, "Item \"%s\" already exists!"), {text}), dmActiveForm);
        return;
    }
    FModel.Replace(index, text);
    FModel.SelectOnly(index);
    ShowModel();
}

void TEditHistListDialog::UpBtnClick()
{
    ReadSelection();
    FModel.MoveSelectedUp();
    ShowModel();
}

void TEditHistListDialog::DownBtnClick()
{
    ReadSelection();
    FModel.MoveSelectedDown();
    ShowModel();
}

void TEditHistListDialog::keyPressEvent(QKeyEvent* Event)
{
    if (!HandleHintKey(Event))
        QDialog::keyPressEvent(Event);
}

bool TEditHistListDialog::Execute(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, TListEntries& HList, bool ADelete, bool AEdit, int& AIndex,
    Qt::CaseSensitivity Sensitivity)
{
    Prepare(APos, Titel, Desc, HList, ADelete, AEdit, AIndex, Sensitivity);
    // exec runs an event loop in which the dialog can be deleted, for instance together with its
    // parent. The guard then becomes null and no member may be touched any more.
    QPointer<TEditHistListDialog> guard(this);
    const bool ok = exec() == QDialog::Accepted && guard;
    if (!guard)
        return false;
    if (!ok) {
        FDelList.clear();
        return false;
    }
    // Picks up clicks made since the last button press; without this the index computed below
    // could rest on an old current row.
    ReadSelection();
    FDelList.clear();
    HList = FModel.Entries();
    // AIndex is passed in as well as assigned, because it can remain the result.
    AIndex = HistResultIndex(FModel, AEdit, FRemembered, AIndex);
    return true;
}

bool ShowEditHistList(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
    TListEntries& HList, bool ADelete, bool AEdit, int& AIndex, Qt::CaseSensitivity Sensitivity)
{
    // The active window owns the dialog and may delete it during Execute. The pointer is then
    // null, and deleting null does nothing.
    QPointer<TEditHistListDialog> dialog = new TEditHistListDialog(QApplication::activeWindow());
    const bool ok = dialog->Execute(APos, Titel, Desc, HList, ADelete, AEdit, AIndex, Sensitivity);
    delete dialog.data();
    return ok;
}

bool ShowEditHistList(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
    TListEntries& HList, Qt::CaseSensitivity Sensitivity)
{
    // -1 selects nothing at the start, and the resulting index is dropped.
    int index = -1;
    return ShowEditHistList(APos, Titel, Desc, HList, true, false, index, Sensitivity);
}

bool ShowEditHistList(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
    QStringList& HList, Qt::CaseSensitivity Sensitivity)
{
    // Works on a converted copy, so HList is rewritten only after OK.
    TListEntries entries = EntriesOfTexts(HList);
    if (!ShowEditHistList(APos, Titel, Desc, entries, Sensitivity))
        return false;
    HList = TextsOfEntries(entries);
    return true;
}
