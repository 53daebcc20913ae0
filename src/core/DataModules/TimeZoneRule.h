#pragma once

#include <QDateTime>

class TMemRecord;

// One time zone of the time-zone table, in the terms of the operating system's time-zone
// information: biases in minutes (local time + bias = UTC), and for each of the two changes a
// month, a weekday (0 = Sunday), the occurrence of that weekday in the month (1..4, 5 = the
// last) and the local time of the change, counted in the time that is ending (the change to
// daylight saving in standard time, the change back in daylight time). A zone without daylight
// saving has DaylightBias or Daylight.Month 0.
//
// StandardBias holds the zone's whole standard bias (the table's STD_BIAS, which the module's
// time-zone offset is derived from), not an extra bias on top of another one.
class TTimeZoneRule
{
public:
    struct TChange
    {
        int Month = 0;
        int DayOfWeek = 0;
        int Day = 0;
        int Hour = 0;
        int Minute = 0;
    };

    int StandardBias = 0;
    TChange Standard;
    int DaylightBias = 0;
    TChange Daylight;

    // Reads the STD_* and DLT_* fields of a time-zone table record.
    static TTimeZoneRule FromRecord(const TMemRecord &_Record);

    bool HasDaylightSaving() const { return DaylightBias != 0 && Daylight.Month != 0 && Standard.Month != 0; }
    // The offset from UTC in seconds that the rule gives at a moment.
    int OffsetFromUtc(const QDateTime &_Moment) const;
    // The UTC moment of a change in a year (the rule's local time read in the time that ends).
    QDateTime ChangeTime(const TChange &_Change, int _Year, int _BiasBefore) const;
    // The day of the month a change falls on in a year; 0 when the month is not 1..12.
    static int ChangeDay(const TChange &_Change, int _Year);
};
