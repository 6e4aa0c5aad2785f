/*
 * Maps a regular file read-only for the life of an object, and asks for huge pages behind large
 * buffers. The constructor does all the work and leaves a mapping, an errno value or, for an empty
 * file, neither.
 */
#include "platform/MappedFile.h"

#include "platform/FileNames.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

MappedFile::MappedFile(const QString& path)
{
    const int fd = ::open(nameBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = errno;
        return;
    }
    struct stat status { };
    if (::fstat(fd, &status) != 0) {
        m_error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        m_error = EINVAL;
    } else if (status.st_size > 0) {
        // An empty file never gets here, since mmap refuses a length of 0; it counts as open and
        // has no bytes.
        m_size = std::size_t(status.st_size);
        void* data = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (data == MAP_FAILED) {
            m_error = errno;
            m_size = 0;
        } else {
            m_data = data;
        }
    }
    ::close(fd);
}

MappedFile::~MappedFile()
{
    if (m_data)
        ::munmap(m_data, m_size);
}

void adviseLargeBuffer(void* data, std::size_t size)
{
    // madvise wants a page-aligned start; the partial first page is left out.
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    // Rounds up to a page boundary: with 4096-byte pages, address 5000 becomes 8192, and a buffer
    // ending at or before that gets no advice.
    const std::uintptr_t start = (std::uintptr_t(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = std::uintptr_t(data) + size;
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace platform
