/*
 * Supplies the clock that TClock::System returns, reading the current local time.
 */
#include "Clock.h"

namespace {
class TSystemClock final : public TClock
{
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};
} // namespace

TClock &TClock::System()
{
    static TSystemClock clock;
    return clock;
}
