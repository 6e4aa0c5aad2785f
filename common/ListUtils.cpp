/*
 * Moves histories between combo boxes and stored lists. Loading and adding an entry copy the box's
 * items into a string list, let the history functions change that list, write it back and then
 * turn the box into a plain edit field or a drop-down by its new item count. Saving reads the
 * items and leaves the box as it is. The simple state is a dynamic property of the box itself, so
 * no table beside it has to be kept in step.
 */
#include "common/ListUtils.h"

#include "common/IniFileUtils.h"

#include <QComboBox>
#include <QVariant>

namespace {

const char* const SimpleProperty = "historySimple";

int ComboCount(const QComboBox* Combo, int Count)
{
    // Zero is passed on as a limit of its own; a negative count falls back to the box's limit.
    return Count < 0 ? Combo->maxVisibleItems() : Count;
}

QStringList ComboItems(const QComboBox* Combo)
{
    QStringList items;
    for (int i = 0; i < Combo->count(); ++i)
        items.append(Combo->itemText(i));
    return items;
}

void SetComboItems(QComboBox* Combo, const QStringList& Items)
{
    // Taken before clear(), which can empty the edit field: when the new list is empty, an
    // editable box gets its typed text back. With items, item 0 takes its place.
    const QString text = Combo->currentText();
    Combo->clear();
    Combo->addItems(Items);
    if (!Items.isEmpty())
        Combo->setCurrentIndex(0);
    else if (Combo->isEditable())
        Combo->setEditText(text);
}

}  // namespace

void LoadHistoryCombo(
    const QString& FileName, const QString& Section, QComboBox* Combo, bool Swap, int Count)
{
    const TMemIniFile ini(FileName);
    LoadHistoryCombo(ini, Section, Combo, Swap, Count);
}

void LoadHistoryCombo(
    const TMemIniFile& IniFile, const QString& Section, QComboBox* Combo, bool Swap, int Count)
{
    QStringList items = ComboItems(Combo);
    LoadHistoryIni(
        IniFile, Section, QStringLiteral("History"), items, ComboCount(Combo, Count), Swap);
    SetComboItems(Combo, items);
    SetComboSimple(Combo, Combo->count() <= 1);
}

void SaveHistoryCombo(const QString& FileName, const QString& Section, QComboBox* Combo, bool Erase,
    bool Swap, int Count)
{
    SaveHistoryFile(FileName, Section, QStringLiteral("History"), Erase, ComboItems(Combo),
        ComboCount(Combo, Count), Swap);
}

void SaveHistoryCombo(TMemIniFile& IniFile, const QString& Section, QComboBox* Combo, bool Erase,
    bool Swap, int Count)
{
    SaveHistoryIni(IniFile, Section, QStringLiteral("History"), Erase, ComboItems(Combo),
        ComboCount(Combo, Count), Swap);
}

void AddComboHistory(QComboBox* Combo, const QString& Text, Qt::CaseSensitivity Sensitivity)
{
    QStringList items = ComboItems(Combo);
    AddHistoryItem(items, Text, Combo->maxVisibleItems(), Sensitivity);
    SetComboItems(Combo, items);
    SetComboSimple(Combo, Combo->count() <= 1);
}

void SetComboSimple(QComboBox* Combo, bool Simple)
{
    // An unset property also reads as false, so without isValid() a first call with Simple false
    // would return before the state was recorded.
    if (IsComboSimple(Combo) == Simple && Combo->property(SimpleProperty).isValid())
        return;
    Combo->setProperty(SimpleProperty, Simple);
    // Qt has no combo box without a drop-down button: hide the button.
    Combo->setStyleSheet(Simple ? QStringLiteral("QComboBox::drop-down { width: 0px; border: 0px; }"
                                                 " QComboBox::down-arrow { image: none; }")
                                : QString());
}

bool IsComboSimple(const QComboBox* Combo)
{
    return Combo->property(SimpleProperty).toBool();
}

void UpdateComboHistory(QComboBox* Combo, Qt::CaseSensitivity Sensitivity)
{
    AddComboHistory(Combo, Combo->currentText(), Sensitivity);
}

void AddComboText(QComboBox* Combo, const QString& Text, Qt::CaseSensitivity Sensitivity)
{
    AddComboHistory(Combo, Text, Sensitivity);
}
