#pragma once

// A whole file mapped read-only into memory, for reading a large file once: the pages are read
// in with the mapping, so that no copy of the file is made and no page is faulted in singly.

#include <QByteArrayView>
#include <QString>

#include <cstddef>

namespace platform {

class MappedFile {
public:
    // Maps Path; on failure isOpen() is false and error() holds the errno.
    explicit MappedFile(const QString& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool isOpen() const { return m_error == 0; }
    int error() const { return m_error; }
    // The file's bytes (empty for an empty file), valid while the object lives.
    QByteArrayView bytes() const { return {static_cast<const char*>(m_data), qsizetype(m_size)}; }

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
    int m_error = 0;
};

// Asks for large pages behind a fresh buffer of Size bytes that is about to be filled once:
// far fewer page faults. Only a hint; nothing happens where it is not granted.
void adviseLargeBuffer(void* data, std::size_t size);

}  // namespace platform
