/*
 * Provides a combo box whose list items have check boxes, the text and mask helpers behind it, and
 * a checkable group box. The item model holds the check states. After a change, recompute reads
 * them, lets CalcCheckText apply the default item and build the texts, writes the states back and
 * keeps the results for paintEvent and the tooltip. The combo's current index is held at -1,
 * because the field stands for the checked items together.
 */
#include "dialogs/CheckBoxes.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

// The display text holds the long part alone; the whole "long|short" string is kept under this
// role.
constexpr int FullTextRole = Qt::UserRole + 1;

}  // namespace

QString CheckItemLongText(const QString& Item)
{
    // The first bar divides: "Read only|RO" has the long text "Read only" and the short text "RO".
    // Without a bar both functions return the whole item.
    const qsizetype bar = Item.indexOf(QLatin1Char('|'));
    return bar < 0 ? Item : Item.left(bar);
}

QString CheckItemShortText(const QString& Item)
{
    const qsizetype bar = Item.indexOf(QLatin1Char('|'));
    return bar < 0 ? Item : Item.mid(bar + 1);
}

TCheckText CalcCheckText(const QStringList& Items, QList<bool>& States, int PreviousCount,
    int DefaultIndex, const QString& Caption, const QString& HintPrefix)
{
    // The count from before the change decides. Unchecking the last item (1 to 0) therefore leaves
    // the list empty for now, and the next call, with a previous count of 0, checks the default.
    // States is changed in place, so the caller must store it back.
    if (PreviousCount == 0 && DefaultIndex >= 0 && DefaultIndex < States.size())
        States[DefaultIndex] = true;
    TCheckText result;
    QStringList shorts, longs;
    for (qsizetype i = 0; i < Items.size() && i < States.size(); ++i) {
        if (!States[i])
            continue;
        ++result.CheckedCount;
        shorts << CheckItemShortText(Items[i]);
        longs << CheckItemLongText(Items[i]);
    }
    // A caption replaces the field text but not the hint, which still lists the long texts.
    result.FieldText = Caption.isEmpty() ? shorts.join(QLatin1Char(',')) : Caption;
    result.Hint = HintPrefix + longs.join(QLatin1Char(','));
    return result;
}

quint32 CheckedMask(const QList<bool>& States)
{
    // Item i is bit i, so items 0 and 2 give 5. Items from 32 on have no bit and are left out.
    quint32 mask = 0;
    for (qsizetype i = 0; i < States.size() && i < 32; ++i)
        if (States[i])
            mask |= quint32(1) << i;
    return mask;
}

TSelected CheckedSet(const QList<bool>& States)
{
    TSelected set;
    for (qsizetype i = 0; i < States.size() && i < 256; ++i)
        set[size_t(i)] = States[i];
    return set;
}

// ---- TCheckComboBox ----

TCheckComboBox::TCheckComboBox(QWidget* Parent) : QComboBox(Parent)
{
    // Items are not made user checkable, so the delegate draws the boxes but does not toggle them;
    // eventFilter does.
    setModel(new QStandardItemModel(this));
    // The plain item delegate draws the check boxes; a menu-like one would mark the current
    // item instead.
    setItemDelegate(new QStyledItemDelegate(this));
    setMaxVisibleItems(8);
    FColorNotFocus = QToolTip::palette().color(QPalette::ToolTipBase);
    // Installed after the popup's own filters, so these see the clicks first.
    view()->viewport()->installEventFilter(this);
    // Mouse events go to the viewport and key events to the view, so both are watched.
    view()->installEventFilter(this);
}

QStringList TCheckComboBox::itemTexts() const
{
    QStringList texts;
    for (int i = 0; i < count(); ++i)
        texts << itemData(i, FullTextRole).toString();
    return texts;
}

QList<bool> TCheckComboBox::states() const
{
    QList<bool> result;
    for (int i = 0; i < count(); ++i)
        result << IsChecked(i);
    return result;
}

// Changes the model alone; callers follow it with recompute to bring the count and texts up to
// date.
void TCheckComboBox::setState(int Index, bool Checked)
{
    setItemData(Index, Checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void TCheckComboBox::applyStates(const QList<bool>& States)
{
    for (int i = 0; i < count() && i < States.size(); ++i)
        if (IsChecked(i) != States[i])
            setState(i, States[i]);
}

void TCheckComboBox::recompute()
{
    // CalcCheckText may check the default item in this copy, hence applyStates below.
    // FCheckedCount has to be passed in before it is overwritten, as it is the previous count.
    QList<bool> st = states();
    const TCheckText text =
        CalcCheckText(itemTexts(), st, FCheckedCount, FDefaultIndex, FFixedText, FHintPrefix);
    applyStates(st);
    FCheckedCount = text.CheckedCount;
    // Despite its name, sHint holds the text drawn in the field; the tooltip gets text.Hint.
    sHint = text.FieldText;
    setToolTip(text.Hint);
    update();
}

int TCheckComboBox::AddChecked(const QString& Value, bool Checked)
{
    addItem(CheckItemLongText(Value));
    const int index = count() - 1;
    // Must precede recompute, which reads the texts from this role.
    setItemData(index, Value, FullTextRole);
    setState(index, Checked);
    // Adding to an empty combo box makes the first item current, which would put a single item in
    // the field.
    setCurrentIndex(-1);
    recompute();
    return index;
}

void TCheckComboBox::SetChecked(int Index, bool Checked)
{
    if (Index < 0 || Index >= count())
        return;
    setState(Index, Checked);
    recompute();
    // Sent after recompute, so a handler sees the new count and text. CheckAll and the setters for
    // whole selections do not send it.
    Q_EMIT OnCheckClick();
}

bool TCheckComboBox::IsChecked(int Index) const
{
    return Index >= 0 && Index < count()
        && itemData(Index, Qt::CheckStateRole).toInt() == Qt::Checked;
}

void TCheckComboBox::CheckAll(bool Checked)
{
    for (int i = 0; i < count(); ++i)
        setState(i, Checked);
    recompute();
}

QString TCheckComboBox::GetLongString(int Index) const
{
    return CheckItemLongText(itemData(Index, FullTextRole).toString());
}

QString TCheckComboBox::GetShortString(int Index) const
{
    return CheckItemShortText(itemData(Index, FullTextRole).toString());
}

int TCheckComboBox::CheckedCount()
{
    // Can change the selection: if the last item was just unchecked and a default is set, this
    // checks the default and the result is 1, not 0.
    recompute();
    return FCheckedCount;
}

TSelected TCheckComboBox::SelectedIndexes() const
{
    return CheckedSet(states());
}

void TCheckComboBox::SetSelectedIndexes(const TSelected& Value)
{
    if (Value == SelectedIndexes())
        return;
    for (int i = 0; i < count() && i < 256; ++i)
        setState(i, Value[size_t(i)]);
    recompute();
}

quint32 TCheckComboBox::Selected() const
{
    return CheckedMask(states());
}

void TCheckComboBox::SetSelected(quint32 Value)
{
    int applied = 0;
    for (int i = 0; i < count() && i < 32; ++i) {
        const bool on = (Value >> i) & 1;
        setState(i, on);
        applied += on;
    }
    // Makes the new mask's count pass as the previous one. With default 0, a value of 4 checks
    // item 2 alone even if nothing was checked before, while a value of 0 brings item 0 in at
    // once.
    FCheckedCount = applied;
    recompute();
}

void TCheckComboBox::SetDefaultIndex(int Value)
{
    if (Value == FDefaultIndex)
        return;
    // The old default is unchecked even if the user had checked it.
    if (FDefaultIndex >= 0 && FDefaultIndex < count())
        setState(FDefaultIndex, false);
    FDefaultIndex = Value;
    // A previous count of 0 makes recompute check the new default even while other items are
    // checked. A value outside the list, such as -1, checks none.
    FCheckedCount = 0;
    recompute();
}

void TCheckComboBox::SetCaption(const QString& Value)
{
    if (Value != FFixedText) {
        FFixedText = Value;
        recompute();
    }
}

void TCheckComboBox::SetHintPrefix(const QString& Value)
{
    if (Value != FHintPrefix) {
        FHintPrefix = Value;
        recompute();
    }
}

void TCheckComboBox::SetColorFocus(const QColor& Value)
{
    FColorFocus = Value;
    update();
}

void TCheckComboBox::SetColorNotFocus(const QColor& Value)
{
    FColorNotFocus = Value;
    update();
}

QString TCheckComboBox::FieldText()
{
    return sHint;
}

void TCheckComboBox::toggle(int Index)
{
    // Going through SetChecked makes mouse and keyboard changes send OnCheckClick.
    SetChecked(Index, !IsChecked(Index));
    view()->update(view()->model()->index(Index, 0));
}

void TCheckComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // The field never shows one item: the field text stands for the checked ones.
    setCurrentIndex(-1);
    // The stored count is already 0, so it serves as the previous count that lets the default in.
    if (FCheckedCount == 0)
        recompute();  // brings the default item back when nothing is checked
}

bool TCheckComboBox::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == view()->viewport()) {
        switch (Event->type()) {
        case QEvent::MouseButtonPress:
        // The second of two quick clicks arrives as a double click; without this case it would not
        // toggle.
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(Event);
            if (mouse->button() == Qt::LeftButton) {
                const QModelIndex index = view()->indexAt(mouse->position().toPoint());
                if (index.isValid()) {
                    // The press is swallowed below, so the view would not move its current item by
                    // itself.
                    view()->setCurrentIndex(index);
                    toggle(index.row());
                }
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            // The release would choose the item and close the list.
            if (static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton)
                return true;
            break;
        default:
            break;
        }
    } else if (Watched == view() && Event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Space) {
            const QModelIndex current = view()->currentIndex();
            if (current.isValid())
                toggle(current.row());
            // Swallowed even without a current item. Other keys go on to the base class.
            return true;
        }
    }
    return QComboBox::eventFilter(Watched, Event);
}

void TCheckComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // Set after initStyleOption, which fills the option from the current item, and there is none.
    opt.currentText = FieldText();
    opt.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

// ---- TCheckGroupBox ----

TCheckGroupBox::TCheckGroupBox(QWidget* Parent) : TCheckGroupBox(QString(), Parent) { }

TCheckGroupBox::TCheckGroupBox(const QString& Caption, QWidget* Parent) : QGroupBox(Caption, Parent)
{
    setCheckable(true);
    // Must follow setCheckable, which turns the box on by default.
    setChecked(false);
    // The clicked signal comes from user action and not from setChecked, so setting the state in
    // code sends nothing.
    connect(this, &QGroupBox::clicked, this, [this] { Q_EMIT OnCheckClick(); });
}
