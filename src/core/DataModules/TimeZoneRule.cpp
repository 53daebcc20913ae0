/*
 * Reads a zone's biases and change dates from a time-zone table record and computes the offset
 * from UTC at a moment. OffsetFromUtc finds the year as the zone sees it in standard time. It
 * turns both changes of that year into UTC moments with ChangeTime, which takes the date from
 * ChangeDay, then checks whether the moment falls in the daylight period.
 */
#include "TimeZoneRule.h"

#include "MemData.h"

#include <QDate>

namespace {

int IntegerField(const TMemRecord &_Record, const QString &_Name)
{
    // A value that does not convert to a number reads as 0.
    return _Record.Value(_Name).toInt();
}

TTimeZoneRule::TChange ReadChange(const TMemRecord &_Record, const QString &_Prefix)
{
    TTimeZoneRule::TChange change;
    change.Month = IntegerField(_Record, _Prefix + QStringLiteral("_MONTH"));
    change.DayOfWeek = IntegerField(_Record, _Prefix + QStringLiteral("_DAY_OF_WEEK"));
    change.Day = IntegerField(_Record, _Prefix + QStringLiteral("_DAY"));
    change.Hour = IntegerField(_Record, _Prefix + QStringLiteral("_HOUR"));
    change.Minute = IntegerField(_Record, _Prefix + QStringLiteral("_MIN"));
    return change;
}

} // namespace

TTimeZoneRule TTimeZoneRule::FromRecord(const TMemRecord &_Record)
{
    TTimeZoneRule rule;
    rule.StandardBias = IntegerField(_Record, QStringLiteral("STD_BIAS"));
    rule.Standard = ReadChange(_Record, QStringLiteral("STD"));
    rule.DaylightBias = IntegerField(_Record, QStringLiteral("DLT_BIAS"));
    rule.Daylight = ReadChange(_Record, QStringLiteral("DLT"));
    return rule;
}

int TTimeZoneRule::ChangeDay(const TChange &_Change, int _Year)
{
    if (_Change.Month < 1 || _Change.Month > 12)
        return 0;
    const QDate first(_Year, _Change.Month, 1);
    // QDate counts Monday = 1 … Sunday = 7; the rule counts Sunday = 0.
    const int firstWeekday = first.dayOfWeek() % 7;
    // Example: March 2024 starts on a Friday (5). Sunday (0) gives 1 + 2 = 3, and Day 5 adds 28
    // for the 31st, which fits March; Day 2 gives the 10th. In a month with only four such
    // weekdays, Day 5 overshoots and the loop steps back 7 days to the last one.
    int day = 1 + ((_Change.DayOfWeek - firstWeekday) % 7 + 7) % 7 + (qBound(1, _Change.Day, 5) - 1) * 7;
    while (day > first.daysInMonth())
        day -= 7;
    return day;
}

QDateTime TTimeZoneRule::ChangeTime(const TChange &_Change, int _Year, int _BiasBefore) const
{
    const QDate day(_Year, _Change.Month, ChangeDay(_Change, _Year));
    const QDateTime local(day, QTime(0, 0), Qt::UTC);
    // Example: with StandardBias -60, a change at 2:00 standard time falls at 2:00 - 60 min = 1:00
    // UTC. With a DaylightBias of -60, the change back at 3:00 uses -120 and also falls at 1:00
    // UTC.
    return local.addSecs((qint64(_Change.Hour) * 60 + _Change.Minute + _BiasBefore) * 60);
}

int TTimeZoneRule::OffsetFromUtc(const QDateTime &_Moment) const
{
    const int standardOffset = -StandardBias * 60;
    if (!HasDaylightSaving())
        return standardOffset;
    const QDateTime moment = _Moment.toUTC();
    // The year as the zone sees it; no change falls near the turn of a year.
    const int year = moment.addSecs(standardOffset).date().year();
    const QDateTime toDaylight = ChangeTime(Daylight, year, StandardBias);
    const QDateTime toStandard = ChangeTime(Standard, year, StandardBias + DaylightBias);
    // When the daylight change comes first in the year, daylight time is the span between the two
    // changes. Otherwise it is the span outside them, across the turn of the year.
    const bool inDaylight = toDaylight < toStandard ? moment >= toDaylight && moment < toStandard
                                                    : moment >= toDaylight || moment < toStandard;
    return inDaylight ? standardOffset - DaylightBias * 60 : standardOffset;
}
