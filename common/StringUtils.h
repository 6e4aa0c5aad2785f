#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Option syntax shared by every program's command line: "-word" or "/word", any prefix of
// the word accepted, compared ignoring case, a value after the first colon.

// True when Text, lower-cased, is a prefix of Keyword (written in lower case). The empty
// text matches every keyword; a text longer than the keyword never does.
bool IsAbbrevOf(const QString& Text, const QString& Keyword);

// When Text holds a colon and the part before the first one abbreviates Keyword, Text
// becomes the part after that colon and the result is True; otherwise Text is unchanged.
bool CutOptionName(QString& Text, const QString& Keyword);

// The option text of Arg without its leading '-' or '/', or nothing when Arg is positional.
// '-' always starts an option. '/' starts one only when the word before the first colon is
// non-empty, letters only, and abbreviates one of Keywords, so that absolute paths stay
// positional.
std::optional<QString> OptionText(const QString& Arg, const QStringList& Keywords);
