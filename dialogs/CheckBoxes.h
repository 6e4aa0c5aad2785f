#pragma once

// A drop-down list whose items carry check boxes, its closed field showing the checked items,
// and a group box whose caption is a check box that enables or disables its contents.

#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>

#include <bitset>

// Item indexes 0..255.
using TSelected = std::bitset<256>;

// ---- The texts, without a window ----

// An item is "long text|short text": the list and the hint show the long text, the closed
// field the short one. Without "|" both are the whole text.
QString CheckItemLongText(const QString& Item);
QString CheckItemShortText(const QString& Item);

// What the closed field and the hint show.
struct TCheckText {
    QString FieldText;  // Caption, else the short texts of the checked items joined with ","
    QString Hint;  // HintPrefix + the long texts of the checked items joined with ","
    int CheckedCount = 0;
};

// Recomputes the shown texts from the states. When PreviousCount (the count of the last
// recomputation) is 0 and DefaultIndex names an item, that item is checked first: so an item
// unchecked last stays unchecked while the list is open and the default comes back when the
// list closes.
TCheckText CalcCheckText(const QStringList& Items, QList<bool>& States, int PreviousCount,
    int DefaultIndex, const QString& Caption, const QString& HintPrefix);

// Bit i for each checked item among the first 32.
quint32 CheckedMask(const QList<bool>& States);
// The checked items among the first 256.
TSelected CheckedSet(const QList<bool>& States);

// ---- The controls ----

class TCheckComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit TCheckComboBox(QWidget* Parent = nullptr);

    // Adds an item with its state; returns its index.
    int AddChecked(const QString& Value, bool Checked);
    // Stores the state of a valid index, then OnCheckClick.
    void SetChecked(int Index, bool Checked);
    bool IsChecked(int Index) const;
    // Every item gets the state (no OnCheckClick).
    void CheckAll(bool Checked);
    QString GetLongString(int Index) const;
    QString GetShortString(int Index) const;
    int CheckedCount();

    TSelected SelectedIndexes() const;
    // Changes nothing, and repaints nothing, when Value is the current set.
    void SetSelectedIndexes(const TSelected& Value);
    quint32 Selected() const;
    void SetSelected(quint32 Value);

    int DefaultIndex() const { return FDefaultIndex; }
    void SetDefaultIndex(int Value);
    QString Caption() const { return FFixedText; }
    void SetCaption(const QString& Value);
    QString HintPrefix() const { return FHintPrefix; }
    void SetHintPrefix(const QString& Value);
    // Kept for forms that set them; the style's own colours paint the field.
    QColor ColorFocus() const { return FColorFocus; }
    void SetColorFocus(const QColor& Value);
    QColor ColorNotFocus() const { return FColorNotFocus; }
    void SetColorNotFocus(const QColor& Value);

    // The text the closed field shows.
    QString FieldText();

    void hidePopup() override;

Q_SIGNALS:
    void OnCheckClick();

protected:
    void paintEvent(QPaintEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QStringList itemTexts() const;
    QList<bool> states() const;
    void applyStates(const QList<bool>& States);
    void setState(int Index, bool Checked);
    void recompute();
    void toggle(int Index);

    QColor FColorFocus {166, 202, 240};
    QColor FColorNotFocus;
    int FDefaultIndex = -1;
    int FCheckedCount = 0;
    QString FFixedText;
    QString FHintPrefix;
    QString sHint;
};

// A group box with a check box as its caption: unchecked, everything inside is disabled (the
// check box itself stays enabled).
class TCheckGroupBox : public QGroupBox {
    Q_OBJECT

public:
    explicit TCheckGroupBox(QWidget* Parent = nullptr);
    explicit TCheckGroupBox(const QString& Caption, QWidget* Parent = nullptr);

    bool Checked() const { return isChecked(); }
    void SetChecked(bool Value) { setChecked(Value); }
    QString Caption() const { return title(); }
    void SetCaption(const QString& Value) { setTitle(Value); }

Q_SIGNALS:
    void OnCheckClick();
};
