#pragma once

#include "Common/MonotonicClock.h"

#include <mutex>

// A monotonic clock the test moves by hand: windows of seconds pass at once.
class TManualMonotonicClock final : public TMonotonicClock
{
public:
    TTimePoint Now() const override
    {
        std::lock_guard lock(m_Lock);
        return m_Now;
    }
    void Advance(std::chrono::milliseconds _Step)
    {
        std::lock_guard lock(m_Lock);
        m_Now += _Step;
    }

private:
    mutable std::mutex m_Lock;
    // Far from zero, which the clients take as "no time".
    TTimePoint m_Now = TTimePoint(std::chrono::hours(1000));
};
