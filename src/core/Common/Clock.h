#pragma once

#include <QDateTime>

// Where components read the time of day, so that tests can set it (midnight, for one).
class TClock
{
public:
    virtual ~TClock() = default;
    virtual QDateTime Now() const = 0;

    // The clock of the running system.
    static TClock &System();
};
