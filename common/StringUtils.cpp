#include "common/StringUtils.h"

bool IsAbbrevOf(const QString& Text, const QString& Keyword)
{
    // QString::toLower does not depend on the locale (no Turkish dotless i).
    return Text.size() <= Keyword.size() && Keyword.startsWith(Text.toLower());
}

bool CutOptionName(QString& Text, const QString& Keyword)
{
    const qsizetype colon = Text.indexOf(QLatin1Char(':'));
    if (colon < 0 || !IsAbbrevOf(Text.left(colon), Keyword))
        return false;
    Text = Text.mid(colon + 1);
    return true;
}

std::optional<QString> OptionText(const QString& Arg, const QStringList& Keywords)
{
    if (Arg.startsWith(QLatin1Char('-')))
        return Arg.mid(1);
    if (!Arg.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QString text = Arg.mid(1);
    const QString word = text.section(QLatin1Char(':'), 0, 0);
    if (word.isEmpty())
        return std::nullopt;
    for (const QChar c : word)
        if (!c.isLetter())
            return std::nullopt;
    for (const QString& keyword : Keywords)
        if (IsAbbrevOf(word, keyword))
            return text;
    return std::nullopt;
}
