#pragma once

// The text that sets the module's clock: the module takes a format description, a "|" and
// the moment in UTC written in that format ("YYYY.MM.DD. hh:mm:ss|2026.03.29. 00:30:00").
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// The moment the user chose: _Now itself, or the local time _Entered on _Now's local date.
QDateTime ChosenClockMoment(const QDateTime &_Now, bool _SystemTime, const QTime &_Entered);

// The clock text of _Moment: the offset from UTC valid at that moment (daylight saving
// included) is taken off.
QString ModuleClockText(const QDateTime &_Moment);
