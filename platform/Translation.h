#pragma once

// Run-time translation from GNU gettext catalogues (.mo files) read by our own reader, so
// that switching language needs no installed locale.
//
// Catalogues: <folder>/<language>/LC_MESSAGES/<domain>.mo, searched in the catalogue folders
// (default: <program folder>/../share/sorvane/locale, which holds the build tree's catalogues
// for build/bin and the installed ones for <prefix>/bin, then the configured installation
// prefix's share/sorvane/locale). Every function here may be called from any thread.

#include <QString>
#include <QStringList>

namespace platform {

// The program's own domain, searched first ("default" until set). Domain names are letters,
// digits and "_.+-", not starting with a period; other names are ignored.
void setDefaultTextDomain(const QString& domain);
// Adds a domain searched after the default one, in the order added; a name already present
// is not added twice, and one equal to the default domain is searched only once, first.
void addTextDomain(const QString& domain);
// The domains in search order.
QStringList textDomains();

// The folders searched for a catalogue, in order; the first sound catalogue found serves (a
// damaged one is passed over). An empty list restores the default folders.
void setCatalogueFolders(const QStringList& folders);
QStringList catalogueFolders();

// Switches every domain to the catalogues of Code (two ASCII letters, lower-cased); any other
// code, and one without catalogues, leaves the texts untranslated. Safe to call again at run
// time, also while other threads translate.
void useLanguage(const QString& code);
// The code in use, lower-cased; empty when the last code was not two letters.
QString currentLanguage();

// The translation of MsgId (UTF-8) from the first domain that has one, else MsgId itself.
QString translate(const char* msgId);
// The translation from one domain only; a domain outside the search list is loaded on first
// use without joining the list.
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
