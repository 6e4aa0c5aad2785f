/*
 * Serves reads and writes from an in-memory byte array, and keeps a running total for each
 * direction that decides when a call is cut short or fails. Both directions size their calls
 * through limit(), and neither seeking nor reopening resets the totals.
 */
#include "tests/support/FaultyDevice.h"

#include <algorithm>
#include <cstring>

namespace sorvane::test {

FaultyDevice::FaultyDevice(QByteArray data, QObject* parent)
    : QIODevice(parent), m_data(std::move(data))
{
}

bool FaultyDevice::open(OpenMode mode)
{
    if (mode & Truncate)
        m_data.clear();
    return QIODevice::open(mode | Unbuffered);
}

// Both callers have already failed when done reaches the limit, so the difference here stays
// positive. With chunks of 4, a limit of 10 and 8 done, a wish for 6 becomes 4, then 2.
qint64 FaultyDevice::limit(qint64 wanted, qint64 done, qint64 limit) const
{
    if (m_maxChunk != NoLimit)
        wanted = std::min(wanted, m_maxChunk);
    if (limit != NoLimit)
        wanted = std::min(wanted, limit - done);
    return wanted;
}

qint64 FaultyDevice::readData(char* data, qint64 maxSize)
{
    if (m_readLimit != NoLimit && m_read >= m_readLimit) {
        setErrorString(QStringLiteral("read failed"));
        return -1;
    }
    const qint64 n = std::min(limit(maxSize, m_read, m_readLimit), m_data.size() - pos());
    if (n <= 0)
        return 0;
    std::memcpy(data, m_data.constData() + pos(), size_t(n));
    m_read += n;
    return n;
}

qint64 FaultyDevice::writeData(const char* data, qint64 maxSize)
{
    if (m_writeLimit != NoLimit && m_written >= m_writeLimit) {
        setErrorString(QStringLiteral("write failed"));
        return -1;
    }
    const qint64 n = limit(maxSize, m_written, m_writeLimit);
    const qint64 at = pos();
    if (at + n > m_data.size())
        m_data.resize(at + n);
    std::memcpy(m_data.data() + at, data, size_t(n));
    m_written += n;
    return n;
}

}  // namespace sorvane::test
