/*
 * Shows a pop-up list of single-line items and reports the clicked one through OnSelect. Each item
 * carries its own value and background colour as item data; the click handler reads the first, the
 * delegate paints with the second. Items are added first, then ShowList measures them, sizes and
 * places the window and shows it. The fixed item height ties the delegate to the size calculation.
 */
#include "dialogs/ListSelectDlg.h"

#include "common/WinUtils.h"

#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

const QColor SelectedBack(166, 202, 240);

// Draws items on the list colour, the selected one light blue, all in black: the list keeps
// its look whatever the style, as the callers colour it to match their window.
class TListSelectDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        // Only the width comes from the style; the height must match the one ListSelectSize
        // multiplies by, or the last rows would be cut off.
        return {QStyledItemDelegate::sizeHint(Option, Index).width(), ListSelectItemHeight};
    }

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
        const QModelIndex& Index) const override
    {
        const bool selected = Option.state & QStyle::State_Selected;
        Painter->fillRect(
            Option.rect, selected ? SelectedBack : Index.data(Qt::BackgroundRole).value<QColor>());
        // Grows with the row: 17 * 18 / 100 is 3 pixels in integer arithmetic.
        const int margin = Option.rect.height() * 18 / 100;
        Painter->setPen(Qt::black);
        Painter->drawText(Option.rect.adjusted(margin, 0, -margin, 0),
            Qt::AlignLeft | Qt::AlignVCenter, Index.data().toString());
        if (Option.state & QStyle::State_HasFocus) {
            Painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
            // A one-pixel outline extends one pixel beyond the rectangle's size, so it is shrunk
            // to stay inside the item.
            Painter->drawRect(Option.rect.adjusted(0, 0, -1, -1));
        }
    }
};

}  // namespace

QSize ListSelectSize(int TextWidth, int MinWidth, int Count, int AHeight)
{
    // With MinWidth 100, a text of 88 gives 100 and one of 89 jumps to 111.
    const int width = TextWidth + 11 < MinWidth ? MinWidth : TextWidth + 22;
    const int full = Count * ListSelectItemHeight;
    // Ten items need 170: an AHeight of 100 is used as given, while 0 or anything from 170 up
    // gives 176.
    const int height = AHeight != 0 && AHeight < full ? AHeight : full + 6;
    return {width, height};
}

TListSelectDialog::TListSelectDialog(QWidget* Parent)
    : QWidget(Parent, Qt::Popup | Qt::FramelessWindowHint), FList(new QListWidget(this))
{
    NameControls({{FList, "List"}});
    FList->setItemDelegate(new TListSelectDelegate(FList));
    FList->setUniformItemSizes(true);
    FList->setMinimumSize(1, 1);  // the list's own least size would outgrow short lists
    FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FList->setSortingEnabled(FSorted);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FList);
    connect(FList, &QListWidget::itemClicked, this, [this](QListWidgetItem* Item) {
        // Reads the stored value, not the row, as sorting may have moved the item. OnSelect may be
        // unset, and the list closes either way.
        if (Item && OnSelect)
            OnSelect(Item->data(Qt::UserRole).toInt());
        close();
    });
    SetBakColor(FBakColor);
}

void TListSelectDialog::Clear()
{
    FList->clear();
}

void TListSelectDialog::Assign(const QStringList& AItems, int AIndex)
{
    Clear();
    AddList(AItems);
    if (AIndex >= 0 && AIndex < FList->count())
        FList->setCurrentRow(AIndex);
}

void TListSelectDialog::AddList(const QStringList& AItems, const QString& Prefix)
{
    for (const QString& item : AItems)
        Add(Prefix + item);
}

void TListSelectDialog::Add(const QString& AItem)
{
    // The count before insertion becomes the value. After Clear, adding "b" and then "a" to a
    // sorted list shows "a" first, yet a click on it reports 1.
    AddItem(AItem, FList->count());
}

void TListSelectDialog::AddItem(const QString& AItem, int AIndex)
{
    auto* item = new QListWidgetItem(AItem);
    item->setData(Qt::UserRole, AIndex);
    item->setData(Qt::BackgroundRole, FBakColor);
    FList->addItem(item);
}

void TListSelectDialog::SetBakColor(const QColor& Value)
{
    FBakColor = Value;
    QPalette pal = FList->palette();
    // The palette colours the area outside the items; the items need the role set below, since the
    // delegate fills them from it.
    pal.setColor(QPalette::Base, Value);
    FList->setPalette(pal);
    for (int i = 0; i < FList->count(); ++i)
        FList->item(i)->setData(Qt::BackgroundRole, Value);
}

void TListSelectDialog::SetSorted(bool Value)
{
    FSorted = Value;
    FList->setSortingEnabled(Value);
    // The flag acts on later insertions, so entries already present are sorted here. Switching
    // sorting off leaves the order as it is.
    if (Value)
        FList->sortItems();
}

void TListSelectDialog::ShowList(const std::optional<QPoint>& APos, int AHeight)
{
    if (FList->count() == 0)
        return;
    int textWidth = 0;
    const QFontMetrics metrics(FList->font());
    for (int i = 0; i < FList->count(); ++i)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(FList->item(i)->text()));
    const QSize size = ListSelectSize(textWidth, FWidth, FList->count(), AHeight);
    // A bar is allowed only when AHeight cut the list short, for example 100 pixels for ten items
    // that need 170. Otherwise all rows fit and a bar would only take width.
    FList->setVerticalScrollBarPolicy(size.height() < FList->count() * ListSelectItemHeight
            ? Qt::ScrollBarAsNeeded
            : Qt::ScrollBarAlwaysOff);
    resize(size);
    PlaceForm(this, APos);
    show();
    FList->setFocus();
}
