#pragma once

// A borderless pop-up list that closes on the first click or when it loses the focus. Its
// entries are the caller's own data (names, paths), so nothing in it is translated. The list
// is private; tests reach it by its object name.

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QListWidget;

// Items are this many pixels high.
constexpr int ListSelectItemHeight = 17;

// The pop-up's client size for Count items whose widest text is TextWidth: MinWidth while the
// text is narrower than MinWidth - 11, else TextWidth + 22; Count x 17 + 6 high, or AHeight
// when that is given (non-zero) and smaller than Count x 17.
QSize ListSelectSize(int TextWidth, int MinWidth, int Count, int AHeight);

class TListSelectDialog : public QWidget {
    Q_OBJECT
public:
    explicit TListSelectDialog(QWidget* Parent = nullptr);

    void Clear();
    // The items replace the list; AIndex >= 0 selects that item.
    void Assign(const QStringList& AItems, int AIndex = -1);
    // Each item with Prefix in front.
    void AddList(const QStringList& AItems, const QString& Prefix = QString());
    void Add(const QString& AItem);
    // An item whose click reports AIndex.
    void AddItem(const QString& AItem, int AIndex);
    // Shows the list at APos, modeless; an empty list shows nothing.
    void ShowList(const std::optional<QPoint>& APos, int AHeight = 0);

    QColor BakColor() const { return FBakColor; }
    void SetBakColor(const QColor& Value);
    bool Sorted() const { return FSorted; }
    void SetSorted(bool Value);
    // The least width of the list.
    int MinWidth() const { return FWidth; }
    void SetMinWidth(int Value) { FWidth = Value; }

    // Called with the clicked item's value (its index when added without one).
    std::function<void(int AIndex)> OnSelect;

private:
    QListWidget* FList;
    QColor FBakColor {Qt::white};
    bool FSorted = true;
    int FWidth = 100;
};
