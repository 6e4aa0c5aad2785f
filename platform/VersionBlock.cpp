/*
 * Finds the suite's version note in a 64-bit ELF file and copies its six texts into a
 * VersionBlock. readVersionBlock checks the ELF header, loads the section name table, then walks
 * the section headers until one bears the note section's name; parseNotes searches that section's
 * notes. ElfFile holds the open file, its length and its byte order, so setBigEndian must be
 * called before a multi-byte field is decoded with get.
 */
#include "platform/VersionBlock.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstdint>

// The file is only read, header by header, with every offset and size checked against the
// file's length before use; it is never mapped executable or run.

namespace platform {

namespace {

const char* const noteSection = ".note.sorvane.version";
const char* const noteOwner = "Sorvane";  // with its NUL: 8 bytes
constexpr std::uint32_t noteType = 1;  // SORVANE_VERSION_NOTE_TYPE of VersionNote.h

constexpr int elfHeaderSize = 64;
constexpr int sectionHeaderSize = 64;
// These limits bound the loop and the buffers that the counts and sizes in a damaged file could
// otherwise demand.
constexpr std::uint32_t maxSections = 65536;
constexpr quint64 maxNamesSize = 1024 * 1024;
constexpr quint64 maxNoteSize = 64 * 1024;

class ElfFile {
public:
    explicit ElfFile(const QString& path) : m_file(path) { }

    bool open()
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        m_size = quint64(m_file.size());
        return true;
    }

    // Bytes [offset, offset + length) of the file; false when they are not all there.
    bool read(quint64 offset, quint64 length, QByteArray& out)
    {
        // Comparing by subtraction avoids the overflow that offset + length could have; the first
        // test keeps the subtraction from wrapping. In a 100-byte file, offset 90 with length 20
        // fails because 20 > 10.
        if (offset > m_size || length > m_size - offset || length > quint64(INT32_MAX))
            return false;
        if (!m_file.seek(qint64(offset)))
            return false;
        out = m_file.read(qint64(length));
        return quint64(out.size()) == length;
    }

    void setBigEndian(bool big) { m_big = big; }

    // Builds the value from its least significant byte up, whatever the host's own byte order.
    // Bytes 01 02 give 0x0201 in a little-endian file and 0x0102 in a big-endian one. Nothing is
    // range-checked here: the caller must have at + width bytes in data.
    quint64 get(const QByteArray& data, int at, int width) const
    {
        quint64 value = 0;
        const auto* p = reinterpret_cast<const uchar*>(data.constData()) + at;
        for (int i = 0; i < width; ++i)
            value |= quint64(p[m_big ? width - 1 - i : i]) << (8 * i);
        return value;
    }

private:
    QFile m_file;
    quint64 m_size = 0;
    bool m_big = false;
};

struct Section {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    quint64 offset = 0;
    quint64 size = 0;
    std::uint32_t link = 0;
};

bool readSection(ElfFile& elf, quint64 tableOffset, quint64 index, Section& section)
{
    QByteArray header;
    if (index > maxSections
        || !elf.read(tableOffset + index * sectionHeaderSize, sectionHeaderSize, header))
        return false;
    section.name = std::uint32_t(elf.get(header, 0, 4));
    section.type = std::uint32_t(elf.get(header, 4, 4));
    section.offset = elf.get(header, 24, 8);
    section.size = elf.get(header, 32, 8);
    section.link = std::uint32_t(elf.get(header, 40, 4));
    return true;
}

quint64 align4(quint64 n)
{
    // Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8.
    return (n + 3) & ~quint64(3);
}

// The six texts of our note among the notes of one section.
bool parseNotes(const ElfFile& elf, const QByteArray& notes, VersionBlock& block)
{
    const quint64 size = quint64(notes.size());
    quint64 at = 0;
    // A note starts with three 4-byte words, hence 12. The loop relies on at <= size, or the
    // unsigned difference would wrap.
    while (size - at >= 12) {
        const quint64 nameSize = elf.get(notes, int(at), 4);
        const quint64 descSize = elf.get(notes, int(at + 4), 4);
        const quint64 type = elf.get(notes, int(at + 8), 4);
        const quint64 nameAt = at + 12;
        // The sizes are 32-bit values held in 64 bits, so rounding them up cannot wrap.
        if (align4(nameSize) > size - nameAt)
            return false;
        const quint64 descAt = nameAt + align4(nameSize);
        if (descSize > size - descAt)
            return false;
        const QByteArray name = notes.mid(qsizetype(nameAt), qsizetype(nameSize));
        if (type == noteType && name == QByteArray(noteOwner, 8)) {
            const QByteArray desc = notes.mid(qsizetype(descAt), qsizetype(descSize));
            QList<QByteArray> texts = desc.split('\0');
            // Six texts, each ended by its NUL: the split leaves a seventh (after the last NUL).
            if (texts.size() < 7)
                return false;
            block.company = QString::fromUtf8(texts[0]);
            block.description = QString::fromUtf8(texts[1]);
            block.version = QString::fromUtf8(texts[2]);
            block.internalName = QString::fromUtf8(texts[3]);
            block.copyright = QString::fromUtf8(texts[4]);
            block.comments = QString::fromUtf8(texts[5]);
            return true;
        }
        at = descAt + align4(descSize);
        // With size 41, a descriptor of 21 bytes at 20 ends exactly at the end, yet its padded end
        // is 44; going on would wrap size - at.
        if (at > size)
            break;  // the last note without its padding
    }
    return false;
}

}  // namespace

bool readVersionBlock(const QString& executable, VersionBlock& block)
{
    // Cleared first, so every failure below leaves the caller an empty block.
    block = VersionBlock();
    ElfFile elf(executable);
    if (!elf.open())
        return false;
    QByteArray header;
    if (!elf.read(0, elfHeaderSize, header)
        || !header.startsWith("\x7F"
                              "ELF"))
        return false;
    if (header.at(4) != 2)  // ELF64 only: the suite is built for 64-bit systems
        return false;
    if (header.at(5) != 1 && header.at(5) != 2)
        return false;
    // The identification bytes tested above are single bytes; the fields below need the order set.
    elf.setBigEndian(header.at(5) == 2);

    const quint64 tableOffset = elf.get(header, 0x28, 8);
    const quint64 entrySize = elf.get(header, 0x3A, 2);
    quint64 count = elf.get(header, 0x3C, 2);
    quint64 namesIndex = elf.get(header, 0x3E, 2);
    // Offset 0 means there is no section table, and readSection steps by the fixed header size, so
    // another entry size would misplace every header.
    if (tableOffset == 0 || entrySize != sectionHeaderSize)
        return false;
    // Extended numbering: the real counts stand in section 0.
    if (count == 0 || namesIndex == 0xFFFF) {
        Section first;
        if (!readSection(elf, tableOffset, 0, first))
            return false;
        if (count == 0)
            count = first.size;
        if (namesIndex == 0xFFFF)
            namesIndex = first.link;
    }
    // Checked after the substitution above, so values taken from section 0 are bounded too.
    if (count > maxSections || namesIndex >= count)
        return false;

    Section names;
    QByteArray nameTable;
    if (!readSection(elf, tableOffset, namesIndex, names) || names.size > maxNamesSize
        || !elf.read(names.offset, names.size, nameTable))
        return false;

    const QByteArray wanted(noteSection);
    // Section 0 is the reserved null entry.
    for (quint64 i = 1; i < count; ++i) {
        Section section;
        if (!readSection(elf, tableOffset, i, section))
            return false;
        if (section.name >= quint64(nameTable.size()))
            continue;
        const char* name = nameTable.constData() + section.name;
        const qsizetype room = nameTable.size() - qsizetype(section.name);
        // The length test must come first: the comparison reads up to a NUL, which must lie inside
        // the table.
        if (qstrnlen(name, uint(room)) == uint(room) || wanted != name)
            continue;  // unterminated, or another section
        constexpr std::uint32_t shtNobits = 8;
        // A NOBITS section occupies no bytes in the file, so there is nothing to read at its
        // offset.
        if (section.type == shtNobits || section.size > maxNoteSize)
            return false;
        QByteArray notes;
        if (!elf.read(section.offset, section.size, notes))
            return false;
        VersionBlock found;
        if (!parseNotes(elf, notes, found))
            return false;
        block = found;
        return true;
    }
    return false;
}

}  // namespace platform
