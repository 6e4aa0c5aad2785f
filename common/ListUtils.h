#pragma once

// Combo boxes that show the histories of HistoryLists: their items loaded from and saved to
// INI sections, and new entries put at the top.

#include "common/HistoryLists.h"

#include <QString>
#include <QStringList>

class QComboBox;
class TMemIniFile;

// Loads the combo box's items (prefix "History"); a negative Count means its drop-down count.
// Item 0 is selected; the box drops down only when it has more than one item.
void LoadHistoryCombo(const QString& FileName, const QString& Section, QComboBox* Combo,
    bool Swap = false, int Count = -1);
// The same from a file already read, for a window that reads several lists and its settings
// from one file.
void LoadHistoryCombo(const TMemIniFile& IniFile, const QString& Section, QComboBox* Combo,
    bool Swap = false, int Count = -1);

// Saves the combo box's items (prefix "History") to the named file at once (SaveHistoryFile);
// a negative Count means its drop-down count.
void SaveHistoryCombo(const QString& FileName, const QString& Section, QComboBox* Combo, bool Erase,
    bool Swap = false, int Count = -1);
// The same into a file that its caller saves, with its other sections, in one write.
void SaveHistoryCombo(TMemIniFile& IniFile, const QString& Section, QComboBox* Combo, bool Erase,
    bool Swap = false, int Count = -1);

// AddHistoryItem on the combo box's items with its drop-down count as limit; item 0 is
// selected, and the box drops down only when more than one item is left.
void AddComboHistory(
    QComboBox* Combo, const QString& Text, Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);

// A combo box without a drop-down (an edit field) when Simple, else a drop-down one; it is
// remembered in the box so that IsComboSimple can tell.
void SetComboSimple(QComboBox* Combo, bool Simple);
bool IsComboSimple(const QComboBox* Combo);

// The combo box's current text put at the top of its history (AddComboHistory).
void UpdateComboHistory(QComboBox* Combo, Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);
// Text put at the top of the combo box's history (AddComboHistory).
void AddComboText(
    QComboBox* Combo, const QString& Text, Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);
