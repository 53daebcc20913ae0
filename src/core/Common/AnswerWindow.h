#pragma once

// How long something a network client sent has gone unanswered, on its monotonic clock: the
// window starts when the first unanswered message goes out (later ones do not restart it) and
// closes with the answer. Any thread reads it; the I/O thread starts and closes it.
#include "Common/MonotonicClock.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>

class TAnswerWindow
{
public:
    explicit TAnswerWindow(const TMonotonicClock &_Clock)
        : m_Clock(_Clock)
    { }

    void Start()
    {
        qint64 expected = 0;
        m_Since.compare_exchange_strong(expected, NowTicks());
    }
    void Answered() { m_Since = 0; }
    // Whole seconds since the window started; 0 while it is closed.
    qint64 ElapsedSeconds() const
    {
        const qint64 since = m_Since;
        if (since == 0)
            return 0;
        return std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::duration(NowTicks() - since))
            .count();
    }

private:
    // 0 means "closed": a clock that reads 0 is taken as one tick later.
    qint64 NowTicks() const { return std::max<qint64>(1, m_Clock.Now().time_since_epoch().count()); }

    const TMonotonicClock &m_Clock;
    std::atomic<qint64> m_Since { 0 };
};
