/*
 * Picks the clock moment and writes it in UTC as the module's clock text.
 */
#include "ModuleClockText.h"

QDateTime ChosenClockMoment(const QDateTime &_Now, bool _SystemTime, const QTime &_Entered)
{
    if (_SystemTime)
        return _Now;
    // Milliseconds of _Entered are dropped here.
    const QTime entered(_Entered.hour(), _Entered.minute(), _Entered.second());
    return QDateTime(_Now.toLocalTime().date(), entered, Qt::LocalTime);
}

QString ModuleClockText(const QDateTime &_Moment)
{
    return QStringLiteral("YYYY.MM.DD. hh:mm:ss|")
        + _Moment.toUTC().toString(QStringLiteral("yyyy.MM.dd. HH:mm:ss"));
}
