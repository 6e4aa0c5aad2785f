#pragma once

// Callback and result types shared by the encryption code and the copy engine, and the pause
// gate that a worker hands to whatever it runs.

#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <mutex>

// What a worker is doing when it reports progress.
enum TFileAction : int {
    acNone,
    acCopy,
    acCompress,
    acUnCompress,
    acEncrypt,
    acDecrypt,
    acVerify,
    acZipVerify,
    acAddVerify,
    acFtpWrite,
    acFtpRead,
    acScan,
    acZipCopy,
    acSegmentCopy,
    acPrepare
};

// ACount >= 0: the running byte count of the current phase. ACount < 0: announces the
// phase's total as -ACount (-1 = total unknown). ASpeedLimit is passed through unchanged.
using TFileProgressEvent =
    std::function<void(TFileAction AAction, qint64 ACount, bool ASpeedLimit)>;

// Asked between blocks; True asks the running operation to stop.
using TStatusEvent = std::function<bool()>;

// A manual-reset gate: while closed, every wait() blocks; opening it releases all waiters.
// A worker waits on it between blocks, so closing it pauses the work.
class Gate {
public:
    explicit Gate(bool open = true) : m_open(open) { }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    bool isOpen() const
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }
    // Returns at once when open, else when another thread opens the gate.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open;
};
