#pragma once

// A random-access QIODevice over bytes in memory that misbehaves on request: reads or writes
// fail after a given number of bytes, and every call may move fewer bytes than asked for.
// It is always unbuffered, so each read() or write() of its user reaches it directly.

#include <QByteArray>
#include <QIODevice>

namespace sorvane::test {

class FaultyDevice : public QIODevice {
    Q_OBJECT
public:
    static constexpr qint64 NoLimit = -1;

    explicit FaultyDevice(QByteArray data = {}, QObject* parent = nullptr);

    // Reads fail (return -1) once this many bytes have been read in all; reads that would
    // cross the limit stop at it first.
    void setReadLimit(qint64 bytes) { m_readLimit = bytes; }
    // Writes fail (return -1) once this many bytes have been written in all.
    void setWriteLimit(qint64 bytes) { m_writeLimit = bytes; }
    // Each read or write moves at most this many bytes.
    void setMaxChunk(qint64 bytes) { m_maxChunk = bytes; }

    const QByteArray& data() const { return m_data; }
    qint64 bytesRead() const { return m_read; }
    qint64 bytesWritten() const { return m_written; }

    bool open(OpenMode mode) override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    qint64 limit(qint64 wanted, qint64 done, qint64 limit) const;

    QByteArray m_data;
    qint64 m_readLimit = NoLimit;
    qint64 m_writeLimit = NoLimit;
    qint64 m_maxChunk = NoLimit;
    qint64 m_read = 0;
    qint64 m_written = 0;
};

}  // namespace sorvane::test
