/*
 * Loads and saves recent-entry histories as numbered keys of an INI section, and keeps such a list
 * in order with the newest entry first. The file forms wrap the INI forms: loading reads a
 * temporary TMemIniFile, and saving changes one and then calls UpdateFile, without which nothing
 * would reach the disk. The forms without a Count pass HistoryDefaultCount.
 */
#include "common/HistoryLists.h"

#include "common/IniFileUtils.h"

#include <algorithm>

namespace {

QString PrefixOrDefault(const QString& Prefix)
{
    return Prefix.isEmpty() ? QStringLiteral("History") : Prefix;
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
        // A missing or empty key does not end the reading: with values "a", "" and "b" under 0, 1
        // and 2, the list becomes a, b.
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

void SaveHistoryIni(TMemIniFile& IniFile, const QString& Section, const QString& Prefix, bool Erase,
    const QStringList& List, int Count, bool Swap)
{
    const QString prefix = PrefixOrDefault(Prefix);
    if (Erase)
        IniFile.EraseSection(Section);
    // Counted apart from i so that the stored numbers have no gap: if the second of three entries
    // holds a line break, the others go to keys 0 and 1.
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

void AddHistoryItem(
    QStringList& Strings, const QString& Text, int Limit, Qt::CaseSensitivity Sensitivity)
{
    if (Text.isEmpty())
        return;
    // At least one entry is kept, so the new Text survives a zero or negative Limit.
    Limit = std::max(Limit, 1);
    const auto found = std::find_if(Strings.cbegin(), Strings.cend(),
        [&](const QString& s) { return s.compare(Text, Sensitivity) == 0; });
    const qsizetype at = found == Strings.cend() ? -1 : found - Strings.cbegin();
    // A list loaded longer than the limit is cut as well.
    if (at >= 0)
        Strings.removeAt(at);
    // The equal entry is already out, so moving it up costs no other entry. Stopping below Limit
    // leaves room for Text: with Limit 3 and three other entries, one is dropped before the
    // prepend.
    while (Strings.size() >= Limit)
        Strings.removeLast();
    Strings.prepend(Text);
}
