/*
 * A wall clock that the test sets or moves by hand. Each call takes the one mutex, so the test can
 * change the time while code on another thread reads it.
 */
#pragma once

#include "Common/Clock.h"

#include <mutex>

// A clock the test sets by hand.
class TMockClock final : public TClock
{
public:
    explicit TMockClock(const QDateTime &_Now) : m_Now(_Now) { }

    QDateTime Now() const override
    {
        std::lock_guard lock(m_Lock);
        return m_Now;
    }
    void Set(const QDateTime &_Now)
    {
        std::lock_guard lock(m_Lock);
        m_Now = _Now;
    }
    void Advance(qint64 _Milliseconds)
    {
        std::lock_guard lock(m_Lock);
        // A negative _Milliseconds moves the time back.
        m_Now = m_Now.addMSecs(_Milliseconds);
    }

private:
    mutable std::mutex m_Lock;
    QDateTime m_Now;
};
