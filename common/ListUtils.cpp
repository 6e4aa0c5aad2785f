#include "common/ListUtils.h"

#include "common/IniFileUtils.h"

#include <QComboBox>
#include <QVariant>

#include <algorithm>

namespace {

const char* const SimpleProperty = "historySimple";

QString PrefixOrDefault(const QString& Prefix)
{
    return Prefix.isEmpty() ? QStringLiteral("History") : Prefix;
}

int ComboCount(const QComboBox* Combo, int Count)
{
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
    const QString text = Combo->currentText();
    Combo->clear();
    Combo->addItems(Items);
    if (!Items.isEmpty())
        Combo->setCurrentIndex(0);
    else if (Combo->isEditable())
        Combo->setEditText(text);
}

}  // namespace

void LoadHistoryIni(const TMemIniFile& IniFile, const QString& Section, const QString& Prefix,
                    QStringList& Strings, int Count, bool Swap)
{
    if (!IniFile.SectionExists(Section))
        return;
    const QString prefix = PrefixOrDefault(Prefix);
    Strings.clear();
    for (int i = 0; i < Count; ++i) {
        QString value = IniFile.ReadString(Section, prefix + QString::number(i), QString());
        if (value.isEmpty())
            continue;
        if (Swap)
            value.replace(QLatin1Char('#'), QLatin1Char('"'));
        Strings.append(value);
    }
}

void LoadHistoryFile(const QString& FileName, const QString& Section, const QString& Prefix,
                     QStringList& Strings, int Count, bool Swap)
{
    const TMemIniFile ini(FileName);
    LoadHistoryIni(ini, Section, Prefix, Strings, Count, Swap);
}

void LoadHistoryFile(const QString& FileName, const QString& Section, const QString& Prefix,
                     QStringList& Strings, bool Swap)
{
    LoadHistoryFile(FileName, Section, Prefix, Strings, HistoryDefaultCount, Swap);
}

void LoadHistoryCombo(const QString& FileName, const QString& Section, QComboBox* Combo,
                      bool Swap, int Count)
{
    const TMemIniFile ini(FileName);
    LoadHistoryCombo(ini, Section, Combo, Swap, Count);
}

void LoadHistoryCombo(const TMemIniFile& IniFile, const QString& Section, QComboBox* Combo,
                      bool Swap, int Count)
{
    QStringList items = ComboItems(Combo);
    LoadHistoryIni(IniFile, Section, QStringLiteral("History"), items, ComboCount(Combo, Count),
                   Swap);
    SetComboItems(Combo, items);
    SetComboSimple(Combo, Combo->count() <= 1);
}

void SaveHistoryIni(TMemIniFile& IniFile, const QString& Section, const QString& Prefix,
                    bool Erase, const QStringList& List, int Count, bool Swap)
{
    const QString prefix = PrefixOrDefault(Prefix);
    if (Erase)
        IniFile.EraseSection(Section);
    int key = 0;
    const int n = std::min<qsizetype>(std::max(Count, 0), List.size());
    for (int i = 0; i < n; ++i) {
        QString value = List[i];
        if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
            continue;
        if (Swap)
            value.replace(QLatin1Char('"'), QLatin1Char('#'));
        IniFile.WriteString(Section, prefix + QString::number(key++), value);
    }
}

void SaveHistoryFile(const QString& FileName, const QString& Section, const QString& Prefix,
                     bool Erase, const QStringList& List, int Count, bool Swap)
{
    TMemIniFile ini(FileName);
    SaveHistoryIni(ini, Section, Prefix, Erase, List, Count, Swap);
    ini.UpdateFile();
}

void SaveHistoryFile(const QString& FileName, const QString& Section, const QString& Prefix,
                     bool Erase, const QStringList& List, bool Swap)
{
    SaveHistoryFile(FileName, Section, Prefix, Erase, List, HistoryDefaultCount, Swap);
}

void SaveHistoryCombo(const QString& FileName, const QString& Section, QComboBox* Combo,
                      bool Erase, bool Swap, int Count)
{
    SaveHistoryFile(FileName, Section, QStringLiteral("History"), Erase, ComboItems(Combo),
                    ComboCount(Combo, Count), Swap);
}

void SaveHistoryCombo(TMemIniFile& IniFile, const QString& Section, QComboBox* Combo,
                      bool Erase, bool Swap, int Count)
{
    SaveHistoryIni(IniFile, Section, QStringLiteral("History"), Erase, ComboItems(Combo),
                   ComboCount(Combo, Count), Swap);
}

void AddHistoryItem(QStringList& Strings, const QString& Text, int Limit,
                    Qt::CaseSensitivity Sensitivity)
{
    if (Text.isEmpty())
        return;
    Limit = std::max(Limit, 1);
    const auto found = std::find_if(Strings.cbegin(), Strings.cend(), [&](const QString& s) {
        return s.compare(Text, Sensitivity) == 0;
    });
    const qsizetype at = found == Strings.cend() ? -1 : found - Strings.cbegin();
    // A list loaded longer than the limit is cut as well.
    if (at >= 0)
        Strings.removeAt(at);
    while (Strings.size() >= Limit)
        Strings.removeLast();
    Strings.prepend(Text);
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
