#pragma once

// The bytes a network client's I/O thread received for its reader, bounded: when the reader
// falls behind, the oldest bytes go (Append says so, for the client's log). The reader may
// wait a while for bytes; Interrupt ends every wait (a stop).
#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

class TReceivedBytes
{
public:
    explicit TReceivedBytes(qsizetype _Limit)
        : m_Limit(_Limit)
    { }

    // The I/O thread; false when older bytes were dropped to make room.
    bool Append(const QByteArray &_Bytes)
    {
        bool kept = true;
        {
            std::lock_guard lock(m_Lock);
            const qsizetype excess = m_Bytes.size() + _Bytes.size() - m_Limit;
            if (excess > 0) {
                m_Bytes.remove(0, std::min(excess, m_Bytes.size()));
                kept = false;
            }
            m_Bytes += _Bytes.right(m_Limit);
        }
        m_Condition.notify_all();
        return kept;
    }
    // The reader: every byte waiting, after waiting up to _WaitMs for some. False when none.
    bool Take(QByteArray &_Bytes, int _WaitMs)
    {
        std::unique_lock lock(m_Lock);
        if (m_Bytes.isEmpty() && _WaitMs > 0)
            m_Condition.wait_for(lock, std::chrono::milliseconds(_WaitMs),
                [this] { return !m_Bytes.isEmpty() || m_Interrupted; });
        if (m_Bytes.isEmpty())
            return false;
        _Bytes = std::exchange(m_Bytes, QByteArray());
        return true;
    }
    void Clear()
    {
        std::lock_guard lock(m_Lock);
        m_Bytes.clear();
    }
    // Every wait ends now, and later ones do not wait.
    void Interrupt()
    {
        {
            std::lock_guard lock(m_Lock);
            m_Interrupted = true;
        }
        m_Condition.notify_all();
    }

private:
    const qsizetype m_Limit;
    std::mutex m_Lock;
    std::condition_variable m_Condition;
    QByteArray m_Bytes;
    bool m_Interrupted = false;
};
