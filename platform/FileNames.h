#pragma once

// File names are bytes; the suite's texts are Unicode. A name whose bytes are not valid UTF-8
// (isUtf8Name) is carried through the texts reversibly: valid UTF-8 as its text, each stray
// byte B as the lone surrogate U+DC00+B, which no valid UTF-8 decodes to. Every path platform
// is given is turned back into bytes by nameBytes, so a carried name opens, creates, renames,
// stats and lists the very file it came from. Texts for the eye (logs, lists, messages) use
// shownName, which writes the stray bytes as \xHH, as escapedName does.

#include <QByteArray>
#include <QString>

namespace platform {

QString carriedName(const QByteArray& name);
QByteArray nameBytes(const QString& name);
// Whether Name holds a carried stray byte.
bool carriesStrayBytes(const QString& name);
QString shownName(const QString& name);

}  // namespace platform
