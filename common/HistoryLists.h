#pragma once

// Histories of recently used entries (newest first) kept in INI sections under numbered keys
// (Prefix + index from 0). The combo boxes that show them are in ListUtils.
//
// Entries carry no owned objects here (a QStringList holds texts only), so there is nothing
// for a routine to free per entry.

#include <QString>
#include <QStringList>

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
// Writes the first Count entries to Prefix0 .. (a double quote stored as "#" when Swap); with
// Erase the section is emptied first, else keys beyond them stay. An entry holding a line
// break cannot be stored in an INI line: it is left out and the entries after it move up.
void SaveHistoryIni(TMemIniFile& IniFile, const QString& Section, const QString& Prefix, bool Erase,
    const QStringList& List, int Count, bool Swap = false);
// The same on the named file, saved at once; an existing file keeps its encoding, a new one
// is UTF-16LE. Throws EWriteError when the file cannot be written.
void SaveHistoryFile(const QString& FileName, const QString& Section, const QString& Prefix,
    bool Erase, const QStringList& List, int Count, bool Swap = false);
void SaveHistoryFile(const QString& FileName, const QString& Section, const QString& Prefix,
    bool Erase, const QStringList& List, bool Swap = false);
// Puts Text at the top: an equal entry (Sensitivity decides; histories of paths compare
// exactly) is replaced by Text and moved up, and the list is cut to Limit entries. An empty
// Text changes nothing.
void AddHistoryItem(QStringList& Strings, const QString& Text, int Limit = 50,
    Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);
