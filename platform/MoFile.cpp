/*
 * Parses a gettext catalogue held in memory into a hash from msgid to translation. The header
 * gives the byte order, the number of entries and the offsets of two parallel tables, where entry
 * i of one belongs to entry i of the other. Offsets are checked against the data size before they
 * are followed, and the result is handed over only once the last entry has been read.
 */
#include "platform/MoFile.h"

namespace platform {

namespace {

constexpr quint32 moMagic = 0x950412de;
constexpr qsizetype moHeaderSize = 28;

class MoReader {
public:
    explicit MoReader(const QByteArray& data) : m_data(data) { }

    bool read(QHash<QByteArray, QString>& texts)
    {
        if (m_data.size() < moHeaderSize)
            return false;
        const quint32 magic = word(0, false);
        // The byte order in which the magic number matches is the one used for all later words.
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
        // Must stay ahead of the reserve below: it bounds count by the file size, so a damaged
        // count cannot ask for a huge allocation.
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
        // A table entry takes 8 bytes: in 100 bytes of data, a table at offset 28 has room for
        // (100 - 28) / 8 = 9 entries.
        return offset <= size && count <= (size - offset) / 8;
    }

    // One string of a table: its length, its offset, and the terminating NUL inside the file.
    // Only the first string of a plural entry ("one\0many") is kept.
    bool entry(quint64 at, QByteArray& text) const
    {
        const quint64 length = word(at);
        const quint64 offset = word(at + 4);
        const quint64 size = quint64(m_data.size());
        // The length excludes the NUL, hence ">=": with 100 bytes and offset 90, length 9 puts the
        // NUL at 99, while length 10 is refused.
        if (offset >= size || length >= size - offset || m_data.at(qsizetype(offset + length)) != 0)
            return false;
        const char* begin = m_data.constData() + offset;
        text = QByteArray(begin, qstrnlen(begin, uint(length)));
        return true;
    }

    // Only a reference, so the data must outlive the reader.
    const QByteArray& m_data;
    bool m_bigEndian = false;
};

}  // namespace

bool parseMoFile(const QByteArray& data, QHash<QByteArray, QString>& texts)
{
    return MoReader(data).read(texts);
}

}  // namespace platform
