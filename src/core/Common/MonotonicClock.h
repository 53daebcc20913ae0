#pragma once

// Where the network clients read the time their keep-alive and failure windows run on. It
// never jumps with the time of day; tests hand in a clock they move by hand, so windows of
// tens of seconds pass in milliseconds.
#include <chrono>
#include <memory>

class TMonotonicClock
{
public:
    using TTimePoint = std::chrono::steady_clock::time_point;

    virtual ~TMonotonicClock() = default;
    virtual TTimePoint Now() const = 0;

    // The system's steady clock (shared, never freed).
    static std::shared_ptr<TMonotonicClock> System();
};
