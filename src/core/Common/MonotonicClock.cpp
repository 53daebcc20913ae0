/*
 * Backs TMonotonicClock::System with std::chrono::steady_clock; one instance is made on first call
 * and shared by every caller.
 */
#include "MonotonicClock.h"

namespace {
class TSteadyClock final : public TMonotonicClock
{
public:
    TTimePoint Now() const override { return std::chrono::steady_clock::now(); }
};
} // namespace

std::shared_ptr<TMonotonicClock> TMonotonicClock::System()
{
    static const std::shared_ptr<TMonotonicClock> clock = std::make_shared<TSteadyClock>();
    return clock;
}
