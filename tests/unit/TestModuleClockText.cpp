// The module's clock text: the chosen local moment goes to the module in UTC, with the offset
// the local zone has at that moment, on both sides of a daylight saving change.
#include "Common/ModuleClockText.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <ctime>

namespace {

// The process's local zone for the time of a test.
class LocalZone
{
public:
    explicit LocalZone(const char *_Zone)
        : m_Had(qEnvironmentVariableIsSet("TZ"))
        , m_Previous(qgetenv("TZ"))
    {
        qputenv("TZ", _Zone);
        tzset();
    }
    ~LocalZone()
    {
        if (m_Had)
            qputenv("TZ", m_Previous);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_Had;
    QByteArray m_Previous;
};

QDateTime Local(int _Year, int _Month, int _Day, int _Hour, int _Minute)
{
    return QDateTime(QDate(_Year, _Month, _Day), QTime(_Hour, _Minute), Qt::LocalTime);
}

} // namespace

TEST(ModuleClockText, TheEnteredLocalTimeGoesOutInUtcWithTheOffsetOfItsMoment)
{
    const LocalZone zone("Europe/Budapest");
    struct TCase
    {
        const char *Name;
        QDateTime Now;
        QTime Entered;
        const char *Expected;
    };
    const TCase cases[] = {
        // Summer on 29 March 2026 starts at 02:00 (CET, +1 → CEST, +2).
        { "spring, before the change", Local(2026, 3, 29, 9, 0), QTime(1, 30), "2026.03.29. 00:30:00" },
        { "spring, after the change", Local(2026, 3, 29, 9, 0), QTime(3, 30), "2026.03.29. 01:30:00" },
        // Summer ends on 25 October 2026 at 03:00 (CEST → CET).
        { "autumn, before the change", Local(2026, 10, 25, 9, 0), QTime(1, 30), "2026.10.24. 23:30:00" },
        { "autumn, after the change", Local(2026, 10, 25, 9, 0), QTime(4, 0), "2026.10.25. 03:00:00" },
        { "a summer day", Local(2026, 7, 1, 12, 0), QTime(10, 0), "2026.07.01. 08:00:00" },
        { "seconds are kept", Local(2026, 1, 15, 12, 0), QTime(0, 30, 15), "2026.01.14. 23:30:15" },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ModuleClockText(ChosenClockMoment(c.Now, false, c.Entered)).toStdString(),
            std::string("YYYY.MM.DD. hh:mm:ss|") + c.Expected);
    }
}

TEST(ModuleClockText, SystemTimeIsNowInUtc)
{
    const LocalZone zone("Europe/Budapest");
    // The entered time does not count when the system time is chosen.
    EXPECT_EQ(ModuleClockText(ChosenClockMoment(Local(2026, 3, 29, 3, 15), true, QTime(11, 11))),
        QStringLiteral("YYYY.MM.DD. hh:mm:ss|2026.03.29. 01:15:00"));
    EXPECT_EQ(ModuleClockText(ChosenClockMoment(Local(2026, 3, 29, 1, 15), true, QTime(11, 11))),
        QStringLiteral("YYYY.MM.DD. hh:mm:ss|2026.03.29. 00:15:00"));
}
