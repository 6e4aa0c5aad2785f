#pragma once

// The reader of GNU gettext catalogues (.mo files, as msgfmt writes them, either byte order).

#include <QByteArray>
#include <QHash>
#include <QString>

namespace platform {

// Catalogues of the suite are far smaller; a larger file is not read at all.
constexpr qint64 maxMoFileSize = 64 * 1024 * 1024;

// Reads the translations of a whole catalogue into Texts (msgid in UTF-8 -> translation).
// Left out: the header entry, entries with a context, and empty translations; of a plural
// entry only the first forms of msgid and translation are kept. False, with Texts untouched,
// when any offset, length or terminating NUL lies outside the data, or the magic number or the
// major revision is unknown: a damaged catalogue is not used in part.
bool parseMoFile(const QByteArray& data, QHash<QByteArray, QString>& texts);

}  // namespace platform
