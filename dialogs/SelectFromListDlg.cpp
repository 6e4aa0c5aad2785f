/*
 * Runs a modal list dialog in which the user picks entries and, by option, edits the list. FModel
 * holds the working copy of the entries, while the list widget holds what the user has selected on
 * screen. Handlers therefore follow one cycle: ReadSelection copies the widget's selection into
 * the model, the model is changed, and ShowModel refills the widget. Execute ties it together:
 * Prepare loads the arguments, exec runs the dialog, and the caller's variables are written only
 * when the answer is not cancel. The right column has no layout manager; SelectListLayout computes
 * its measures and LayoutColumn places the controls whenever the column is resized.
 */
#include "dialogs/SelectFromListDlg.h"

#include "common/ExtSysUtils.h"
#include "common/WinUtils.h"
#include "dialogs/InputString.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString Domain = QStringLiteral("dialogs");
constexpr int ColumnWidth = 141;
constexpr int DesignedClientWidth = 420;
constexpr int DesignedHintHeight = 60;

// The style's preferred height, so larger fonts fit, but never below 25.
int ButtonHeight(const QPushButton* Button)
{
    return std::max(25, Button->sizeHint().height());
}

// Where the buttons of a group start below its title.
int GroupTitleHeight(const QGroupBox* Group)
{
    return Group->fontMetrics().height() + 6;
}

}  // namespace

// Pure arithmetic, so it needs no widgets. Example with d 5, EditTop 5, DefaultBottom 135, button
// heights 25, MoveHeight 50, HintHeight 60 and everything shown: DelAllTop is 140, EditHeight 175,
// MoveTop 185, HintTop 245 and ClientHeight 405. LayoutColumn must keep the same gaps, or the hint
// no longer gets its designed height.
TSelectListLayout SelectListLayout(
    const TSelectListMetrics& M, bool ShowDefault, bool ShowDelAll, bool ShowMove, bool ShowPrompt)
{
    const int d = M.Dist;
    TSelectListLayout layout;
    // Without Default the group ends below Change, so Remove all moves up into the free place.
    int v = (ShowDefault ? M.DefaultBottom : M.EditBottom) + d;
    if (ShowDelAll) {
        layout.DelAllTop = v;
        v += M.DelAllHeight + 2 * d;
    }
    layout.EditHeight = v;
    layout.MoveTop = M.EditTop + v + d;
    layout.HintTop = ShowMove ? layout.MoveTop + M.MoveHeight + 2 * d : layout.MoveTop;
    int height = M.EditTop + v + 2 * d;
    if (ShowMove)
        height += 2 * d + M.MoveHeight;
    height += M.HintHeight;
    if (ShowPrompt)
        height += 2 * d + M.PromptHeight;
    // OK and Cancel share one height; the last 2d covers the gaps above, between and below them.
    height += 2 * M.OkHeight + 2 * d;
    layout.ClientHeight = height;
    return layout;
}

TSelectFromListDialog::TSelectFromListDialog(QWidget* Parent)
    : QDialog(Parent), FDesc(new QLabel(this)), FList(new QListWidget(this)),
      FColumn(new QWidget(this)), FEditGroup(new QGroupBox(TrD(Domain, "Edit items"), FColumn)),
      FInsert(new QPushButton(TrD(Domain, "Add"), FEditGroup)),
      FDelete(new QPushButton(TrD(Domain, "Remove"), FEditGroup)),
      FEditBtn(new QPushButton(TrD(Domain, "Change"), FEditGroup)),
      FDefault(new QPushButton(TrD(Domain, "Default"), FEditGroup)),
      FDelAll(new QPushButton(TrD(Domain, "Remove all"), FEditGroup)),
      FMoveGroup(new QGroupBox(TrD(Domain, "Move item"), FColumn)),
      FUp(new QPushButton(FMoveGroup)), FDown(new QPushButton(FMoveGroup)),
      FHint(new QLabel(FColumn)), FPrompt(new QPushButton(TrD(Domain, "Prompt"), FColumn)),
      FOk(new QPushButton(TrD(Domain, "OK"), FColumn)),
      FCancel(new QPushButton(TrD(Domain, "Cancel"), FColumn))
{
    setWindowTitle(TrD(Domain, "Select item from list"));
    setSizeGripEnabled(true);
    NameControls({{FDesc, "lbDesc"}, {FList, "lbxStringList"}, {FEditGroup, "gbxEdit"},
        {FInsert, "btnInsert"}, {FDelete, "btnDelete"}, {FEditBtn, "btnEdit"},
        {FDefault, "btnDefault"}, {FDelAll, "btnDelAll"}, {FMoveGroup, "gbxMove"}, {FUp, "UpBtn"},
        {FDown, "DownBtn"}, {FHint, "lbHint"}, {FPrompt, "btnPrompt"}, {FOk, "OKBtn"},
        {FCancel, "CancelBtn"}});
    // Must be set before the margins below and before Metrics is called, as both build on it.
    dist = ScaleForForm(5, this);
    hh = DesignedHintHeight;

    // Plain text keeps a caller's text holding "<" or "&lt;" from being read as markup.
    FDesc->setTextFormat(Qt::PlainText);
    FDesc->setWordWrap(true);
    FDesc->setBuddy(FList);
    FHint->setTextFormat(Qt::PlainText);
    FHint->setWordWrap(true);
    FHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    FInsert->setToolTip(TrD(Domain, "Add item"));
    FDelete->setToolTip(TrD(Domain, "Remove selected items"));
    FEditBtn->setToolTip(TrD(Domain, "Edit item"));
    FDefault->setToolTip(TrD(Domain, "Reset to default values"));
    FDelAll->setToolTip(TrD(Domain, "Remove all items"));
    FUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    FUp->setToolTip(TrD(Domain, "Move item up"));
    // The arrow buttons have no text, so a screen reader gets its name for them from the tool tip.
    FUp->setAccessibleName(FUp->toolTip());
    FDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    FDown->setToolTip(TrD(Domain, "Move item down"));
    FDown->setAccessibleName(FDown->toolTip());
    // With autoDefault off on the others, Enter presses OK even while one of those buttons has the
    // focus.
    FOk->setDefault(true);
    for (QPushButton* button :
        {FInsert, FDelete, FEditBtn, FDefault, FDelAll, FUp, FDown, FPrompt, FCancel})
        button->setAutoDefault(false);

    auto* left = new QVBoxLayout;
    left->setContentsMargins(dist * 2, dist * 2, dist, dist * 2);
    left->addWidget(FDesc);
    left->addWidget(FList, 1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addLayout(left, 1);
    row->addWidget(FColumn);
    FColumn->setFixedWidth(ColumnWidth);
    // The filters report size changes of the column and of the list's viewport. The viewport is
    // watched rather than the list because a scroll bar that appears or goes changes only the
    // viewport's width.
    FColumn->installEventFilter(this);
    FList->viewport()->installEventFilter(this);
    resize(DesignedClientWidth, 300);

    connect(FInsert, &QPushButton::clicked, this, &TSelectFromListDialog::btnInsertClick);
    connect(FEditBtn, &QPushButton::clicked, this, &TSelectFromListDialog::btnEditClick);
    connect(FDelete, &QPushButton::clicked, this, &TSelectFromListDialog::btnDeleteClick);
    connect(FDelAll, &QPushButton::clicked, this, &TSelectFromListDialog::btnDelAllClick);
    connect(FDefault, &QPushButton::clicked, this, &TSelectFromListDialog::btnDefaultClick);
    connect(FUp, &QPushButton::clicked, this, &TSelectFromListDialog::UpBtnClick);
    connect(FDown, &QPushButton::clicked, this, &TSelectFromListDialog::DownBtnClick);
    connect(FList, &QListWidget::itemDoubleClicked, this,
        &TSelectFromListDialog::lbxStringListDblClick);
    // The code given to done becomes exec's return value, which is how Execute tells OK (mrOk)
    // from Prompt (mrYes).
    connect(FOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(FPrompt, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Measures the controls with the current font and style. With a title height of 20, buttons of 25
// and dist 5, Change is the third button and ends at 20 + 2 x 30 + 25 = 105, Default the fourth at
// 135. These sums mirror the button loop in LayoutColumn; change both together.
TSelectListMetrics TSelectFromListDialog::Metrics() const
{
    const int bh = ButtonHeight(FInsert);
    const int top = GroupTitleHeight(FEditGroup);
    TSelectListMetrics m;
    m.Dist = dist;
    m.EditTop = dist;
    m.EditBottom = top + 2 * (bh + dist) + bh;
    m.DefaultBottom = top + 3 * (bh + dist) + bh;
    m.DelAllHeight = bh;
    m.MoveHeight = GroupTitleHeight(FMoveGroup) + bh + dist;
    m.HintHeight = hh;
    m.PromptHeight = ButtonHeight(FPrompt);
    m.OkHeight = ButtonHeight(FOk);
    return m;
}

// Sets each option afresh, so one dialog object can be prepared again with other options. The
// selection mode and the model must be in place before ShowModel fills the list, and the sizes
// must be settled before the form is placed.
void TSelectFromListDialog::Prepare(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, const QString& Hint, TSelectOptions Options, int ACols,
    const QString& Default, const QStringList& SList, const QString& AText, bool ShowCancel,
    const TCheckEntry& CheckEntry, Qt::CaseSensitivity Sensitivity)
{
    setWindowTitle(Titel);
    FCancel->setVisible(ShowCancel);
    FCheckEntry = CheckEntry;
    FDesc->setText(Desc);
    FHint->setText(Hint);
    // Tab stops at the hint only when there is text in it.
    FHint->setFocusPolicy(Hint.isEmpty() ? Qt::NoFocus : Qt::TabFocus);

    FPrompt->setVisible(Options.Contains(soPrompt));
    FEdit = Options.Contains(soEdit);
    FEditGroup->setVisible(FEdit);
    FMoveGroup->setVisible(Options.Contains(soOrder));
    FMulti = Options.Contains(soMulti);
    FDelAll->setVisible(Options.Contains(soDelAll));
    FNoConfirm = Options.Contains(soNoConfirm);
    FDefault->setVisible(!Default.isEmpty());
    DefDelimitedText = Default;

    FList->setToolTip(Desc);
    FList->setSelectionMode(
        FMulti ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    FCols = std::max(1, ACols);
    if (FCols > 1) {
        FList->setFlow(QListView::TopToBottom);
        FList->setWrapping(true);
        FList->setResizeMode(QListView::Adjust);
        FList->setUniformItemSizes(true);
    } else {
        FList->setFlow(QListView::TopToBottom);
        FList->setWrapping(false);
        // An empty size switches the grid off again, in case an earlier call used several columns.
        FList->setGridSize(QSize());
    }

    // A new model carries the comparison rule, so it has to exist before IndexOf looks for AText.
    FModel = TListEditModel(Sensitivity);
    FModel.SetTexts(SList);
    FModel.SelectOnly(FModel.IndexOf(AText));
    ShowModel();

    // The dialog is not shown yet, so isVisible would be false for each control. isVisibleTo tells
    // whether a control would show with the dialog; it also gives false for Default and Remove all
    // when their edit group is hidden.
    const TSelectListLayout layout = SelectListLayout(Metrics(), FDefault->isVisibleTo(this),
        FDelAll->isVisibleTo(this), FMoveGroup->isVisibleTo(this), FPrompt->isVisibleTo(this));
    resize(width(), layout.ClientHeight);
    // Gives the column and the list their new geometry at once. Qt holds back resize events of
    // hidden widgets until they are shown, so the event filter cannot be relied on here and both
    // updates are called directly.
    this->layout()->activate();
    LayoutColumn();
    UpdateGrid();
    FList->setFocus();
    PlaceForm(this, APos);
}

// Places the upper groups from the top by SelectListLayout and the closing buttons from the bottom
// by the column's real height. Reads the geometry afresh on each call, so it can run at any time
// after the constructor.
void TSelectFromListDialog::LayoutColumn()
{
    const TSelectListMetrics m = Metrics();
    const TSelectListLayout layout = SelectListLayout(m, FDefault->isVisibleTo(this),
        FDelAll->isVisibleTo(this), FMoveGroup->isVisibleTo(this), FPrompt->isVisibleTo(this));
    const int d = m.Dist;
    const int groupWidth = FColumn->width() - d;
    const int buttonWidth = groupWidth - 2 * d;
    const int bh = ButtonHeight(FInsert);
    const int top = GroupTitleHeight(FEditGroup);

    FEditGroup->setGeometry(0, m.EditTop, groupWidth, layout.EditHeight);
    QPushButton* editButtons[] = {FInsert, FDelete, FEditBtn, FDefault};
    // Default gets its place even when hidden; as the last of the four it leaves no hole.
    for (int k = 0; k < 4; ++k)
        editButtons[k]->setGeometry(d, top + k * (bh + d), buttonWidth, bh);
    if (layout.DelAllTop >= 0)
        FDelAll->setGeometry(d, layout.DelAllTop, buttonWidth, bh);

    FMoveGroup->setGeometry(0, layout.MoveTop, groupWidth, m.MoveHeight);
    // With the column 141 wide and d 5, the group is 136, a button 126 and each arrow button (126
    // - 5) / 2 = 60, at x 5 and 70.
    const int half = (buttonWidth - d) / 2;
    const int moveTop = GroupTitleHeight(FMoveGroup);
    FUp->setGeometry(d, moveTop, half, bh);
    FDown->setGeometry(2 * d + half, moveTop, half, bh);

    // The buttons keep to the bottom; the hint takes the room between.
    const int height = FColumn->height();
    // An odd d is split so that no pixel is lost: d 5 gives 3 below Cancel and 2 between Cancel
    // and OK. At height 405 with buttons of 25, Cancel is at 377, OK at 350 and Prompt at 320.
    const int cancelTop = height - (d - d / 2) - m.OkHeight;
    const int okTop = cancelTop - d / 2 - m.OkHeight;
    const int promptTop = okTop - d - m.PromptHeight;
    FCancel->setGeometry(0, cancelTop, groupWidth, m.OkHeight);
    FOk->setGeometry(0, okTop, groupWidth, m.OkHeight);
    FPrompt->setGeometry(0, promptTop, groupWidth, m.PromptHeight);
    // Continuing that example, the hint ends at 320 - 10 - 5 = 305 and, starting at 245, gets
    // exactly its designed 60. A taller dialog gives it more; in a very low one the height stops
    // at 0 instead of going negative.
    const int hintBottom = (FPrompt->isVisibleTo(this) ? promptTop - 2 * d : okTop - d) - d;
    FHint->setGeometry(0, layout.HintTop, groupWidth, std::max(0, hintBottom - layout.HintTop));
}

// Divides the viewport's width into FCols equal cells: 300 wide with 3 columns gives cells of 100.
// The lower limit of 1 keeps the size non-empty, since an empty one would turn the grid off.
void TSelectFromListDialog::UpdateGrid()
{
    if (FCols <= 1)
        return;
    const int width = std::max(1, FList->viewport()->width() / FCols);
    FList->setGridSize(QSize(width, FList->fontMetrics().height() + 4));
}

bool TSelectFromListDialog::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::Resize) {
        if (Watched == FColumn)
            LayoutColumn();
        else if (Watched == FList->viewport())
            UpdateGrid();
    }
    // The event is passed on, so the watched widget still handles its own resize.
    return QDialog::eventFilter(Watched, Event);
}

// Copies the widget's selection and current row into the model. Handlers that act on the selection
// call it first; otherwise the model would work on an old selection and ShowModel would put that
// one back on screen. While ShowModel fills the list it does nothing, so a half-filled list cannot
// overwrite the model.
void TSelectFromListDialog::ReadSelection()
{
    if (FShowing)
        return;
    QList<int> selected;
    for (const QListWidgetItem* item : FList->selectedItems())
        selected.append(FList->row(item));
    FModel.SetSelected(selected);
    const QListWidgetItem* current = FList->currentItem();
    if (FMulti)
        FModel.SetCurrent(current ? FList->row(current) : -1);
    else
        FModel.SetCurrent(current && current->isSelected() ? FList->row(current) : -1);
}

void ShowListModel(QListWidget& List, const TListEditModel& Model)
{
    List.clear();
    List.addItems(Model.Texts());
    // NoUpdate moves the current row without selecting it; the selection comes from the model
    // alone in the loop below.
    if (Model.Current() >= 0)
        List.setCurrentRow(Model.Current(), QItemSelectionModel::NoUpdate);
    for (int index : Model.Selected())
        List.item(index)->setSelected(true);
    if (Model.Current() >= 0)
        List.scrollToItem(List.item(Model.Current()));
}

void TSelectFromListDialog::ShowModel()
{
    FShowing = true;
    ShowListModel(*FList, FModel);
    FShowing = false;
}

QPoint TSelectFromListDialog::PopupPoint(const QWidget* Button) const
{
    return BottomLeftPointOffset(Button, QPoint(-100, 10));
}

// With soNoConfirm the message box is skipped and the answer is yes.
bool TSelectFromListDialog::Confirm(const QPoint& APos, const QString& AText)
{
    return FNoConfirm || ConfirmDialogAt(APos, AText, mbYes, dmActiveForm);
}

// Looks for the separator first, and only in a list with multiple selection, so the caller's check
// is not asked about an entry already refused. Without a caller's check the entry passes. After a
// refusal the handlers return with the list unchanged, and the typed text is dropped.
bool TSelectFromListDialog::AcceptEntry(const QString& AText)
{
    const QString invalid = TryFormat(TrD(Domain, "Invalid entry: \"%s\""), {AText});
    if (FMulti && !MultiEntryAllowed(AText)) {
        ErrorDialogAt(GetCursorPoint(),
            invalid + QStringLiteral("\r\n")
                + TrD(Domain,
                    "The character \"|\" separates the chosen entries and "
                    "cannot be part of one."),
            dmActiveForm);
        return false;
    }
    if (FCheckEntry && !FCheckEntry(AText)) {
        ErrorDialogAt(GetCursorPoint(), invalid, dmActiveForm);
        return false;
    }
    return true;
}

void TSelectFromListDialog::btnInsertClick()
{
    ReadSelection();
    QString text;
    if (!EditString(PopupPoint(FInsert), TrD(Domain, "Add item"), FDesc->text(), text))
        return;
    if (!AcceptEntry(text))
        return;
    FModel.Add(text);
    ShowModel();
}

// Changes the current entry, which with multiple selection need not be a selected one. Does
// nothing when there is no current entry, when the text dialog is cancelled or when the new text
// is refused.
void TSelectFromListDialog::btnEditClick()
{
    ReadSelection();
    const int index = FModel.Current();
    if (index < 0)
        return;
    QString text = FModel.Text(index);
    if (!EditString(PopupPoint(FEditBtn), TrD(Domain, "Edit item"), FDesc->text(), text))
        return;
    if (!AcceptEntry(text))
        return;
    FModel.Replace(index, text);
    ShowModel();
}

// With multiple selection the selected entries go after one question; with single selection the
// current entry goes, and the question names it. Having nothing to remove is tested first, so no
// pointless question appears.
void TSelectFromListDialog::btnDeleteClick()
{
    ReadSelection();
    const QPoint point = PopupPoint(FDelete);
    if (FMulti) {
        if (FModel.Selected().isEmpty())
            return;
        if (!Confirm(point, TrD(Domain, "Remove all selected items?")))
            return;
        FModel.RemoveSelected();
    } else {
        const int index = FModel.Current();
        if (index < 0)
            return;
        if (!Confirm(point, TryFormat(TrD(Domain, "Remove item: \"%s\"?"), {FModel.Text(index)})))
            return;
        FModel.Remove(index);
    }
    ShowModel();
}

// Needs no ReadSelection, because no entry is left for a selection to refer to.
void TSelectFromListDialog::btnDelAllClick()
{
    if (!Confirm(PopupPoint(FDelAll), TrD(Domain, "Clear whole list") + QLatin1Char('?')))
        return;
    FModel.Clear();
    ShowModel();
}

void TSelectFromListDialog::btnDefaultClick()
{
    if (!Confirm(PopupPoint(FDefault), TrD(Domain, "Reset to default values") + QLatin1Char('?')))
        return;
    FModel.Reset(DefDelimitedText);
    ShowModel();
}

// Without soEdit a double click answers like OK, and Execute then reads the selection. With soEdit
// it changes the entry as btnEditClick does, but opens the text dialog near the mouse pointer.
void TSelectFromListDialog::lbxStringListDblClick()
{
    ReadSelection();
    if (!FEdit) {
        done(mrOk);
        return;
    }
    const int index = FModel.Current();
    if (index < 0)
        return;
    QString text = FModel.Text(index);
    if (!EditString(
            CursorPointOffset(QPoint(-20, 20)), TrD(Domain, "Edit item"), FDesc->text(), text))
        return;
    if (!AcceptEntry(text))
        return;
    FModel.Replace(index, text);
    ShowModel();
}

// The list is refilled only when the model reports a move, so nothing is redrawn if the entry
// cannot go further.
void TSelectFromListDialog::UpBtnClick()
{
    ReadSelection();
    if (FModel.MoveCurrentUp())
        ShowModel();
}

void TSelectFromListDialog::DownBtnClick()
{
    ReadSelection();
    if (FModel.MoveCurrentDown())
        ShowModel();
}

// HandleHintKey gets the key first; what it does not take goes to QDialog, where Escape cancels
// and Enter presses the default button.
void TSelectFromListDialog::keyPressEvent(QKeyEvent* Event)
{
    if (!HandleHintKey(Event))
        QDialog::keyPressEvent(Event);
}

// On cancel SList and AText keep the values they came with, because edits are made in FModel only.
TModalResult TSelectFromListDialog::Execute(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, const QString& Hint, TSelectOptions Options, int ACols,
    TTextChange Convert, const QString& Default, QStringList& SList, QString& AText,
    bool ShowCancel, const TCheckEntry& CheckEntry, Qt::CaseSensitivity Sensitivity)
{
    Prepare(APos, Titel, Desc, Hint, Options, ACols, Default, SList, AText, ShowCancel, CheckEntry,
        Sensitivity);
    // exec runs a nested event loop in which the dialog may be deleted, for example along with its
    // parent. The members are gone then, so the method must return without touching them.
    QPointer<TSelectFromListDialog> guard(this);
    TModalResult result = exec();
    if (!guard)
        return mrCancel;
    // Escape and closing the window end with Qt's own Rejected code, which is turned into mrCancel
    // so that callers have one value to test.
    if (result == QDialog::Rejected)
        result = mrCancel;
    if (result == mrCancel)
        return result;
    // Selecting a row changes only the widget, so the final choice has to be fetched here.
    // Conversion comes next, before the entries and the answer are read, so that both show the new
    // case.
    ReadSelection();
    if (Convert != tcNone)
        FModel.Convert(Convert);
    // Without soEdit the caller's list stays as it was, even if Convert changed the case of the
    // answer in AText.
    if (FEdit)
        SList = FModel.Texts();
    AText = FModel.ResultText(FMulti);
    return result;
}

bool TSelectFromListDialog::Select(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, const QString& Hint, TSelectOptions Options, int ACols,
    TTextChange Convert, const QString& Default, QStringList& SList, QString& AText,
    bool ShowCancel, const TCheckEntry& CheckEntry, Qt::CaseSensitivity Sensitivity)
{
    return Execute(APos, Titel, Desc, Hint, Options, ACols, Convert, Default, SList, AText,
               ShowCancel, CheckEntry, Sensitivity)
        != mrCancel;
}

// With comma as delimiter, "b,C,a" comes back as "a,b,C" after OK; on cancel ListText is
// unchanged. Entries that differ only in case may end up in either order, as the comparison treats
// them as equal and std::sort does not keep their order.
bool TSelectFromListDialog::Select(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, const QString& Hint, int ACols, TTextChange Convert,
    const QString& Default, QString& ListText, QChar ADel, QChar AQuote)
{
    QStringList entries = SplitDelimitedText(ListText, ADel, AQuote);
    std::sort(entries.begin(), entries.end(),
        [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    QString chosen;
    QStringList list = entries;
    const TModalResult result = Execute(
        APos, Titel, Desc, Hint, TSelectOptions(), ACols, Convert, Default, list, chosen, true);
    if (result == mrCancel)
        return false;
    // Read from the model, not from list: without soEdit Execute does not write list, so converted
    // entries would be missed.
    ListText = JoinDelimitedText(FModel.Texts(), ADel, AQuote);
    return true;
}

// Returns the modal result instead of a bool, so the caller can tell the Prompt button (mrYes)
// from OK.
TModalResult TSelectFromListDialog::Select(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, const QString& Hint, bool Prompt, QStringList& SList, QString& AText)
{
    TSelectOptions options;
    if (Prompt)
        options.Include(soPrompt);
    return Execute(APos, Titel, Desc, Hint, options, 1, tcNone, QString(), SList, AText, true);
}

void TSelectFromListDialog::ShowList(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, const QString& Hint, int ACols, const QStringList& SList)
{
    // Execute needs variables it may write to; these copies take the results, which are dropped.
    QStringList list = SList;
    QString text;
    Execute(APos, Titel, Desc, Hint, TSelectOptions(), ACols, tcNone, QString(), list, text, false);
}

bool SelectFromList(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
    const QString& Hint, TSelectOptions Options, int ACols, TTextChange Convert,
    const QString& Default, QStringList& SList, QString& AText, Qt::CaseSensitivity Sensitivity)
{
    // The active window becomes the parent and would delete the dialog if it were destroyed while
    // the dialog runs. The QPointer is null in that case, and deleting null does nothing, so the
    // dialog is not freed twice.
    QPointer<TSelectFromListDialog> dialog =
        new TSelectFromListDialog(QApplication::activeWindow());
    const bool ok = dialog->Select(APos, Titel, Desc, Hint, Options, ACols, Convert, Default, SList,
        AText, true, {}, Sensitivity);
    delete dialog.data();
    return ok;
}
