#pragma once

// Run-time translation from GNU gettext catalogues (.mo files) read by our own reader, so
// that switching language needs no installed locale.
//
// Catalogues: <folder>/<language>/LC_MESSAGES/<domain>.mo, searched in the catalogue folders
// (default: <program folder>/../share/sorvane/locale, then the installation prefix's).

#include <QString>
#include <QStringList>

namespace platform {

// The program's own domain, searched first.
void setDefaultTextDomain(const QString& domain);
// Adds a domain searched after the default one, in the order added; a name already present
// is not added twice.
void addTextDomain(const QString& domain);
QStringList textDomains();

void setCatalogueFolders(const QStringList& folders);
QStringList catalogueFolders();

// Switches every domain to the catalogues of Code (two letters); the empty code or one
// without catalogues leaves the texts untranslated. Safe to call again at run time.
void useLanguage(const QString& code);
QString currentLanguage();

// The translation of MsgId (UTF-8) from the first domain that has one, else MsgId itself.
QString translate(const char* msgId);
// The translation from one domain only.
QString translateIn(const QString& domain, const char* msgId);

}  // namespace platform

// The suite's marker for translatable texts (xgettext --keyword=Tr --keyword=TrD:2).
inline QString Tr(const char* msgId)
{
    return platform::translate(msgId);
}
inline QString TrD(const QString& domain, const char* msgId)
{
    return platform::translateIn(domain, msgId);
}
