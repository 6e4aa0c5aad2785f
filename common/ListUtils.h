#pragma once

// Histories of recently used entries (newest first) kept in INI sections under numbered keys
// (Prefix + index from 0), and helpers for combo boxes that show them.
//
// Entries carry no owned objects here (a QStringList holds texts only), so there is nothing
// for a routine to free per entry.

#include <QString>
#include <QStringList>

class QComboBox;
class TMemIniFile;

// Number of entries the forms without a Count use.
inline int HistoryDefaultCount = 50;

// When Section exists: Strings becomes the non-empty values of Prefix0 .. Prefix(Count-1), in
// order, with "#" read back as a double quote when Swap. Otherwise Strings stays as it is. An
// empty Prefix means "History".
void LoadHistoryIni(const TMemIniFile& IniFile, const QString& Section, const QString& Prefix,
                    QStringList& Strings, int Count, bool Swap = false);
void LoadHistoryFile(const QString& FileName, const QString& Section, const QString& Prefix,
                     QStringList& Strings, int Count, bool Swap = false);
void LoadHistoryFile(const QString& FileName, const QString& Section, const QString& Prefix,
                     QStringList& Strings, bool Swap = false);
// Loads the combo box's items (prefix "History"); a negative Count means its drop-down count.
// Item 0 is selected; the box drops down only when it has more than one item.
void LoadHistoryCombo(const QString& FileName, const QString& Section, QComboBox* Combo,
                      bool Swap = false, int Count = -1);
// The same from a file already read, for a window that reads several lists and its settings
// from one file.
void LoadHistoryCombo(const TMemIniFile& IniFile, const QString& Section, QComboBox* Combo,
                      bool Swap = false, int Count = -1);

// Writes the first Count entries to Prefix0 .. (a double quote stored as "#" when Swap); with
// Erase the section is emptied first, else keys beyond them stay. An entry holding a line
// break cannot be stored in an INI line: it is left out and the entries after it move up.
void SaveHistoryIni(TMemIniFile& IniFile, const QString& Section, const QString& Prefix,
                    bool Erase, const QStringList& List, int Count, bool Swap = false);
// The same on the named file, saved at once; an existing file keeps its encoding, a new one
// is UTF-16LE. Throws EWriteError when the file cannot be written.
void SaveHistoryFile(const QString& FileName, const QString& Section, const QString& Prefix,
                     bool Erase, const QStringList& List, int Count, bool Swap = false);
void SaveHistoryFile(const QString& FileName, const QString& Section, const QString& Prefix,
                     bool Erase, const QStringList& List, bool Swap = false);
void SaveHistoryCombo(const QString& FileName, const QString& Section, QComboBox* Combo,
                      bool Erase, bool Swap = false, int Count = -1);
// The same into a file that its caller saves, with its other sections, in one write.
void SaveHistoryCombo(TMemIniFile& IniFile, const QString& Section, QComboBox* Combo,
                      bool Erase, bool Swap = false, int Count = -1);

// Puts Text at the top: an equal entry (Sensitivity decides; histories of paths compare
// exactly) is replaced by Text and moved up, and the list is cut to Limit entries. An empty
// Text changes nothing.
void AddHistoryItem(QStringList& Strings, const QString& Text, int Limit = 50,
                    Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);
// AddHistoryItem on the combo box's items with its drop-down count as limit; item 0 is
// selected, and the box drops down only when more than one item is left.
void AddComboHistory(QComboBox* Combo, const QString& Text,
                     Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);

// A combo box without a drop-down (an edit field) when Simple, else a drop-down one; it is
// remembered in the box so that IsComboSimple can tell.
void SetComboSimple(QComboBox* Combo, bool Simple);
bool IsComboSimple(const QComboBox* Combo);

// The combo box's current text put at the top of its history (AddComboHistory).
void UpdateComboHistory(QComboBox* Combo, Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);
// Text put at the top of the combo box's history (AddComboHistory).
void AddComboText(
    QComboBox* Combo, const QString& Text, Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);
