/*
 * Keeps the loaded message catalogues in an immutable snapshot behind a shared pointer, so that
 * readers hold a lock only long enough to copy that pointer. The setters change the settings under
 * changeMutex, then rebuild() loads what is needed and publishes a new snapshot. translate()
 * searches the snapshot's domains in order and falls back to the message id; translateIn() asks
 * one domain and loads it first if the snapshot lacks it. Where both mutexes are needed,
 * changeMutex is taken first and snapshotMutex inside it; the reverse order could deadlock.
 */
#include "platform/Translation.h"

#include "platform/BuildInfo.h"
#include "platform/FileIo.h"
#include "platform/MoFile.h"
#include "platform/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <memory>
#include <mutex>

namespace platform {

namespace {

using Texts = QHash<QByteArray, QString>;
using Catalogue = std::shared_ptr<const Texts>;

// Nothing when the file is missing, unreadable or not a valid catalogue.
Catalogue loadCatalogue(const QString& path)
{
    QByteArray data;
    if (readRegularFile(path, maxMoFileSize, data) != 0)
        return nullptr;
    auto texts = std::make_shared<Texts>();
    if (!parseMoFile(data, *texts))
        return nullptr;
    return texts;
}

// Domain names become file names: no separators, no dot names.
bool isValidDomain(const QString& domain)
{
    // The first character cannot be '.', '+' or '-', and '/' is allowed nowhere, so "../x" is
    // refused before it can lead out of the catalogue folder.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.+-]*$"));
    return domain.size() <= 100 && pattern.match(domain).hasMatch();
}

// Gives "de" for "DE", and an empty string, meaning no translation, for "de_DE", "d1" or "". The
// ranges are spelled out because QChar's own letter test would also accept letters beyond ASCII.
QString checkedLanguage(const QString& code)
{
    if (code.size() != 2)
        return {};
    for (QChar c : code)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return {};
    return code.toLower();
}

// What readers see: replaced whole on every change, never modified.
struct Snapshot {
    QStringList domains;  // search order
    QString language;
    // A null entry records a failed search, so that it is not repeated on each lookup. A file that
    // appears later goes unnoticed until the entry is dropped, as useLanguage() and
    // setCatalogueFolders() do with all entries.
    QHash<QString, Catalogue> catalogues;  // loaded domains; null = none for this language
};

struct Settings {
    QString defaultDomain = QStringLiteral("default");
    // In the order added; one equal to the default domain is passed over while it is that.
    QStringList addedDomains;
    QStringList folders;  // empty: the default folders
    QString language;
};

struct State {
    // Puts a first snapshot in place, so currentSnapshot() has one to return even before a setter
    // has run.
    State() { snapshot = std::make_shared<Snapshot>(Snapshot {{settings.defaultDomain}, {}, {}}); }
    std::mutex changeMutex;  // serialises changes and on-demand loads
    Settings settings;
    std::mutex snapshotMutex;  // guards only the pointer below
    std::shared_ptr<const Snapshot> snapshot;
};

State& state()
{
    static State s;
    return s;
}

// The returned copy of the pointer keeps the snapshot alive for its reader after publish() has put
// another in its place.
std::shared_ptr<const Snapshot> currentSnapshot()
{
    State& s = state();
    std::lock_guard lock(s.snapshotMutex);
    return s.snapshot;
}

void publish(std::shared_ptr<const Snapshot> snapshot)
{
    State& s = state();
    std::lock_guard lock(s.snapshotMutex);
    s.snapshot = std::move(snapshot);
}

QStringList defaultCatalogueFolders()
{
    QStringList folders;
    const QString program = runningProgramFile();
    if (!program.isEmpty())
        folders << QDir::cleanPath(
            QFileInfo(program).path() + QLatin1String("/../share/sorvane/locale"));
    const QString installed = QDir::cleanPath(
        QString::fromUtf8(SORVANE_INSTALL_PREFIX) + QLatin1String("/share/sorvane/locale"));
    // For a program in <prefix>/bin both paths come out equal once cleaned, and the folder is then
    // searched only once.
    if (!folders.contains(installed))
        folders << installed;
    return folders;
}

QStringList foldersOf(const Settings& settings)
{
    return settings.folders.isEmpty() ? defaultCatalogueFolders() : settings.folders;
}

Catalogue findCatalogue(const QStringList& folders, const QString& language, const QString& domain)
{
    if (language.isEmpty())
        return nullptr;
    for (const QString& folder : folders) {
        const QString path = folder + QLatin1Char('/') + language + QLatin1String("/LC_MESSAGES/")
            + domain + QLatin1String(".mo");
        // A damaged catalogue is passed over like a missing one.
        if (Catalogue catalogue = loadCatalogue(path))
            return catalogue;
    }
    return nullptr;
}

// Builds the snapshot for the current settings. With keep, catalogues already loaded for the
// same language and folders are reused.
void rebuild(const Settings& settings, const Snapshot* keep)
{
    // The caller holds changeMutex; otherwise two rebuilds could overlap and the one with the
    // older settings be published last.
    auto next = std::make_shared<Snapshot>();
    next->language = settings.language;
    next->domains << settings.defaultDomain;
    for (const QString& domain : settings.addedDomains)
        if (!next->domains.contains(domain))
            next->domains << domain;
    const QStringList folders = foldersOf(settings);
    // Only listed domains are carried over, so one that translateIn() loaded is dropped here and
    // loaded again when next asked for. A kept null counts as loaded too.
    for (const QString& domain : std::as_const(next->domains)) {
        if (keep && keep->catalogues.contains(domain))
            next->catalogues.insert(domain, keep->catalogues.value(domain));
        else
            next->catalogues.insert(domain, findCatalogue(folders, settings.language, domain));
    }
    publish(std::move(next));
}

// An empty result stands for no catalogue, no such id and an empty translation alike; the callers
// then use the id.
QString lookUp(const Catalogue& catalogue, const char* msgId)
{
    if (!catalogue)
        return {};
    return catalogue->value(QByteArray(msgId));
}

}  // namespace

void setDefaultTextDomain(const QString& domain)
{
    if (!isValidDomain(domain))
        return;
    State& s = state();
    std::lock_guard lock(s.changeMutex);
    s.settings.defaultDomain = domain;
    rebuild(s.settings, currentSnapshot().get());
}

void addTextDomain(const QString& domain)
{
    if (!isValidDomain(domain))
        return;
    State& s = state();
    std::lock_guard lock(s.changeMutex);
    if (s.settings.addedDomains.contains(domain))
        return;
    s.settings.addedDomains << domain;
    rebuild(s.settings, currentSnapshot().get());
}

QStringList textDomains()
{
    return currentSnapshot()->domains;
}

void setCatalogueFolders(const QStringList& folders)
{
    State& s = state();
    std::lock_guard lock(s.changeMutex);
    s.settings.folders.clear();
    for (const QString& folder : folders)
        if (!folder.isEmpty())
            s.settings.folders << QDir::cleanPath(folder);
    // Nothing is kept: a catalogue loaded earlier may have come from a folder that is no longer
    // listed.
    rebuild(s.settings, nullptr);
}

QStringList catalogueFolders()
{
    State& s = state();
    std::lock_guard lock(s.changeMutex);
    return foldersOf(s.settings);
}

void useLanguage(const QString& code)
{
    State& s = state();
    std::lock_guard lock(s.changeMutex);
    s.settings.language = checkedLanguage(code);
    rebuild(s.settings, nullptr);
}

QString currentLanguage()
{
    return currentSnapshot()->language;
}

QString translate(const char* msgId)
{
    if (!msgId)
        return {};
    // One snapshot serves the whole search, so language, domains and catalogues belong together
    // even if another thread switches language midway.
    const auto snapshot = currentSnapshot();
    if (!snapshot->language.isEmpty()) {
        for (const QString& domain : snapshot->domains) {
            const QString text = lookUp(snapshot->catalogues.value(domain), msgId);
            if (!text.isEmpty())
                return text;
        }
    }
    return QString::fromUtf8(msgId);
}

QString translateIn(const QString& domain, const char* msgId)
{
    if (!msgId)
        return {};
    auto snapshot = currentSnapshot();
    if (snapshot->language.isEmpty() || !isValidDomain(domain))
        return QString::fromUtf8(msgId);
    if (!snapshot->catalogues.contains(domain)) {
        // A domain asked for by name is loaded on first use, without joining the search list.
        State& s = state();
        std::lock_guard lock(s.changeMutex);
        // Look again under the lock: another thread may have loaded the domain or changed the
        // language since the first look. The copy below shares the loaded catalogues and gains one
        // entry, leaving the published snapshot untouched.
        snapshot = currentSnapshot();
        if (!snapshot->catalogues.contains(domain)) {
            auto next = std::make_shared<Snapshot>(*snapshot);
            next->catalogues.insert(
                domain, findCatalogue(foldersOf(s.settings), next->language, domain));
            publish(next);
            snapshot = std::move(next);
        }
    }
    const QString text = lookUp(snapshot->catalogues.value(domain), msgId);
    return text.isEmpty() ? QString::fromUtf8(msgId) : text;
}

}  // namespace platform
