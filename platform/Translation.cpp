#include "platform/Translation.h"

#include "platform/BuildInfo.h"
#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <memory>

namespace platform {

namespace {

// ---- the .mo reader -------------------------------------------------------------------

constexpr quint32 moMagic = 0x950412de;
constexpr qsizetype moHeaderSize = 28;
// Catalogues of the suite are far smaller; a larger file is not read at all.
constexpr qint64 maxCatalogueSize = 64 * 1024 * 1024;

class MoReader {
public:
    explicit MoReader(const QByteArray& data) : m_data(data) {}

    bool read(QHash<QByteArray, QString>& texts)
    {
        if (m_data.size() < moHeaderSize)
            return false;
        const quint32 magic = word(0, false);
        if (magic == moMagic)
            m_bigEndian = false;
        else if (word(0, true) == moMagic)
            m_bigEndian = true;
        else
            return false;
        if ((word(4) >> 16) > 1)  // a major revision we do not know
            return false;
        const quint64 count = word(8);
        const quint64 originals = word(12);
        const quint64 translations = word(16);
        if (!tableFits(originals, count) || !tableFits(translations, count))
            return false;

        QHash<QByteArray, QString> result;
        result.reserve(qsizetype(count));
        for (quint64 i = 0; i < count; ++i) {
            QByteArray original, translation;
            if (!entry(originals + 8 * i, original) || !entry(translations + 8 * i, translation))
                return false;
            // The header (empty msgid) and entries with a context are not looked up.
            if (original.isEmpty() || original.contains('\x04') || translation.isEmpty())
                continue;
            result.insert(original, QString::fromUtf8(translation));
        }
        texts = std::move(result);
        return true;
    }

private:
    quint32 word(quint64 offset) const { return word(offset, m_bigEndian); }
    quint32 word(quint64 offset, bool bigEndian) const
    {
        const auto* p = reinterpret_cast<const uchar*>(m_data.constData()) + offset;
        return bigEndian ? quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]
                         : quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
    }

    bool tableFits(quint64 offset, quint64 count) const
    {
        const quint64 size = quint64(m_data.size());
        return offset <= size && count <= (size - offset) / 8;
    }

    // One string of a table: its length, its offset, and the terminating NUL inside the file.
    // Only the first string of a plural entry ("one\0many") is kept.
    bool entry(quint64 at, QByteArray& text) const
    {
        const quint64 length = word(at);
        const quint64 offset = word(at + 4);
        const quint64 size = quint64(m_data.size());
        if (offset >= size || length >= size - offset || m_data.at(qsizetype(offset + length)) != 0)
            return false;
        const char* begin = m_data.constData() + offset;
        text = QByteArray(begin, qstrnlen(begin, uint(length)));
        return true;
    }

    const QByteArray& m_data;
    bool m_bigEndian = false;
};

using Texts = QHash<QByteArray, QString>;
using Catalogue = std::shared_ptr<const Texts>;

// Nothing when the file is missing, unreadable or not a valid catalogue.
Catalogue loadCatalogue(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxCatalogueSize)
        return nullptr;
    const QByteArray data = file.read(maxCatalogueSize + 1);
    if (data.size() > maxCatalogueSize)
        return nullptr;
    auto texts = std::make_shared<Texts>();
    if (!MoReader(data).read(*texts))
        return nullptr;
    return texts;
}

// ---- state ------------------------------------------------------------------------------

// Domain names become file names: no separators, no dot names.
bool isValidDomain(const QString& domain)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.+-]*$"));
    return domain.size() <= 100 && pattern.match(domain).hasMatch();
}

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
    State() { snapshot = std::make_shared<Snapshot>(Snapshot{{settings.defaultDomain}, {}, {}}); }
    QMutex changeMutex;  // serialises changes and on-demand loads
    Settings settings;
    QMutex snapshotMutex;  // guards only the pointer below
    std::shared_ptr<const Snapshot> snapshot;
};

State& state()
{
    static State s;
    return s;
}

std::shared_ptr<const Snapshot> currentSnapshot()
{
    State& s = state();
    QMutexLocker lock(&s.snapshotMutex);
    return s.snapshot;
}

void publish(std::shared_ptr<const Snapshot> snapshot)
{
    State& s = state();
    QMutexLocker lock(&s.snapshotMutex);
    s.snapshot = std::move(snapshot);
}

QStringList defaultCatalogueFolders()
{
    QStringList folders;
    const QString program = runningProgramFile();
    if (!program.isEmpty())
        folders << QDir::cleanPath(QFileInfo(program).path()
                                   + QLatin1String("/../share/sorvane/locale"));
    const QString installed =
        QDir::cleanPath(QString::fromUtf8(SORVANE_INSTALL_PREFIX) + QLatin1String("/share/sorvane/locale"));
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
    auto next = std::make_shared<Snapshot>();
    next->language = settings.language;
    next->domains << settings.defaultDomain;
    for (const QString& domain : settings.addedDomains)
        if (!next->domains.contains(domain))
            next->domains << domain;
    const QStringList folders = foldersOf(settings);
    for (const QString& domain : std::as_const(next->domains)) {
        if (keep && keep->catalogues.contains(domain))
            next->catalogues.insert(domain, keep->catalogues.value(domain));
        else
            next->catalogues.insert(domain, findCatalogue(folders, settings.language, domain));
    }
    publish(std::move(next));
}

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
    QMutexLocker lock(&s.changeMutex);
    s.settings.defaultDomain = domain;
    rebuild(s.settings, currentSnapshot().get());
}

void addTextDomain(const QString& domain)
{
    if (!isValidDomain(domain))
        return;
    State& s = state();
    QMutexLocker lock(&s.changeMutex);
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
    QMutexLocker lock(&s.changeMutex);
    s.settings.folders.clear();
    for (const QString& folder : folders)
        if (!folder.isEmpty())
            s.settings.folders << QDir::cleanPath(folder);
    rebuild(s.settings, nullptr);
}

QStringList catalogueFolders()
{
    State& s = state();
    QMutexLocker lock(&s.changeMutex);
    return foldersOf(s.settings);
}

void useLanguage(const QString& code)
{
    State& s = state();
    QMutexLocker lock(&s.changeMutex);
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
        QMutexLocker lock(&s.changeMutex);
        snapshot = currentSnapshot();
        if (!snapshot->catalogues.contains(domain)) {
            auto next = std::make_shared<Snapshot>(*snapshot);
            next->catalogues.insert(domain,
                                    findCatalogue(foldersOf(s.settings), next->language, domain));
            publish(next);
            snapshot = std::move(next);
        }
    }
    const QString text = lookUp(snapshot->catalogues.value(domain), msgId);
    return text.isEmpty() ? QString::fromUtf8(msgId) : text;
}

}  // namespace platform
