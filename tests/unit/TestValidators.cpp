// The editor rules of the windows, without a window: the lenient number reader, the
// validators that correct an entry, the key filters and the input sensitivity check.
#include "Common/EditValidators.h"

#include <gtest/gtest.h>

#include <limits>

using namespace EditValidators;

namespace {

TEST(ReadNumberLeniently, KeepsDigitsAndOneSeparator)
{
    struct TCase
    {
        const char *Text;
        bool Ok;
        double Number;
    };
    const TCase cases[] = {
        { "95", true, 95 }, { " 1 2 0 mp", true, 120 }, // blanks and a unit suffix are dropped
        { "-45", true, 45 }, // so is a sign
        { "12,5", true, 12.5 }, { "12.5", true, 12.5 }, { "1.2.3", false, 0 }, // two separators do not read
        { "1,2.3", false, 0 }, { "abc", false, 0 }, { "", false, 0 },
        { "0", false, 0 }, // zero counts as a failure
        { "0,000", false, 0 }, { "1e5", true, 15 }, // the "e" is dropped like any letter
    };
    for (const TCase &c : cases) {
        double number = -1;
        EXPECT_EQ(ReadNumberLeniently(QString::fromUtf8(c.Text), number), c.Ok) << c.Text;
        EXPECT_DOUBLE_EQ(number, c.Number) << c.Text;
    }
    // Beyond the largest double the reading fails.
    double number = -1;
    EXPECT_FALSE(ReadNumberLeniently(QString(400, QLatin1Char('9')), number));
    EXPECT_EQ(number, 0);
}

struct TValidatorCase
{
    TNumberValidation Kind;
    const char *Text;
    double Value;
    bool Changed;
    const char *Message;
};

TEST(NumberValidators, CorrectTheEntryInsteadOfRefusingIt)
{
    const TValidatorCase cases[] = {
        // Whole minutes between 30 and 600 seconds; a correction that was not a whole minute
        // tells the user so.
        { nvMinuteLifeSignal, "95", 120, true, "RoundZaxLfq" },
        { nvMinuteLifeSignal, "89", 60, true, "RoundZaxLfq" },
        { nvMinuteLifeSignal, "90", 120, true, "RoundZaxLfq" }, // half a minute rounds up
        { nvMinuteLifeSignal, "120", 120, false, "" },
        { nvMinuteLifeSignal, "20", 60, true, "RoundZaxLfq" }, // raised to 30, then rounded
        { nvMinuteLifeSignal, "700", 600, true, "" },
        { nvMinuteLifeSignal, "abc", 60, true, "RoundZaxLfq" },
        { nvMinuteLifeSignal, "150,9", 180, true, "RoundZaxLfq" }, // the fraction is cut off first
        // 30 to 600 seconds.
        { nvLifeSignal, "abc", 30, true, "" },
        { nvLifeSignal, "0", 30, true, "" },
        { nvLifeSignal, "29", 30, true, "" },
        { nvLifeSignal, "45", 45, false, "" },
        { nvLifeSignal, "601", 600, true, "" },
        // 30 to 86 400 seconds.
        { nvSiaLifeSignal, "90000", 86400, true, "" },
        { nvSiaLifeSignal, "86400", 86400, false, "" },
        { nvSiaLifeSignal, "", 30, true, "" },
        // The editor's own range (here 0 to 600); unreadable is 0, then clamped.
        { nvRange, "700", 600, true, "" },
        { nvRange, "abc", 0, true, "" },
        { nvRange, "-15", 15, false, "" },
        { nvRange, "12", 12, false, "" },
    };
    for (const TValidatorCase &c : cases) {
        const TNumberResult result = Validate(c.Kind, QString::fromUtf8(c.Text), 0, 600);
        const QString context
            = QStringLiteral("kind %1, text \"%2\"").arg(c.Kind).arg(QString::fromUtf8(c.Text));
        EXPECT_DOUBLE_EQ(result.Value, c.Value) << context.toStdString();
        EXPECT_EQ(result.Changed, c.Changed) << context.toStdString();
        EXPECT_EQ(result.MessageName, QString::fromUtf8(c.Message)) << context.toStdString();
    }
}

TEST(NumberValidators, RangeValueUsesTheEditorsBoundsAndTheirMinimumWhenUnreadable)
{
    EXPECT_DOUBLE_EQ(ValidateRangeValue(u"abc", 5, 10).Value, 5);
    EXPECT_DOUBLE_EQ(ValidateRangeValue(u"3", 5, 10).Value, 5);
    // Bounds given the wrong way round still bound.
    EXPECT_DOUBLE_EQ(ValidateRangeValue(u"30", 10, 5).Value, 10);

    double minimum = 1;
    double maximum = 2;
    ValidationRange(nvSiaLifeSignal, minimum, maximum);
    EXPECT_EQ(minimum, 30);
    EXPECT_EQ(maximum, 86400);
    ValidationRange(nvRange, minimum, maximum);
    EXPECT_EQ(maximum, 86400); // the editor's own range stays
}

TEST(KeyFilters, DropExactlyTheirCharacters)
{
    for (QChar c : QStringLiteral("-,.eE"))
        EXPECT_FALSE(NumericKeyAccepted(c)) << c.toLatin1();
    for (QChar c : QStringLiteral("0123456789 +x"))
        EXPECT_TRUE(NumericKeyAccepted(c)) << c.toLatin1();

    EXPECT_FALSE(ApostropheKeyAccepted(QLatin1Char('\'')));
    EXPECT_TRUE(ApostropheKeyAccepted(QLatin1Char('"')));
    EXPECT_TRUE(ApostropheKeyAccepted(QChar(0x2019))); // a typographic apostrophe is text

    for (QChar c : QStringLiteral("~<>=|&$%\",^?'"))
        EXPECT_FALSE(InputNameCharAccepted(c)) << c.toLatin1();
    for (QChar c : QStringLiteral("aZ09 -_.!()őŰ"))
        EXPECT_TRUE(InputNameCharAccepted(c)) << QString(c).toStdString();

    EXPECT_TRUE(TextAccepted(u"Bejárati ajtó", InputNameCharAccepted));
    EXPECT_FALSE(TextAccepted(u"Ajtó<1>", InputNameCharAccepted));
    EXPECT_TRUE(TextAccepted(u"", InputNameCharAccepted));
}

TEST(InputTimePeriod, CorrectsOutsideOneHundredMillisecondsToOneHour)
{
    struct TCase
    {
        int Number;
        int Unit;
        bool Valid;
        int ResultNumber;
        int ResultUnit;
    };
    const TCase cases[] = {
        { 120, muMinute, false, 60, muMinute }, // two hours
        { 50, muMillisecond, false, 100, muMillisecond }, { 0, muSecond, false, 100, muMillisecond },
        { 99, muMillisecond, false, 100, muMillisecond }, { 100, muMillisecond, true, 100, muMillisecond },
        { 60, muMinute, true, 60, muMinute }, { 3600, muSecond, true, 3600, muSecond },
        { 3601, muSecond, false, 60, muMinute },
        { 9999, muMinute, false, 60, muMinute }, // far beyond int milliseconds stays exact
    };
    for (const TCase &c : cases) {
        const TTimePeriodResult result = CheckInputTimePeriod(c.Number, c.Unit, MeasurementRate(c.Unit));
        EXPECT_EQ(result.Valid, c.Valid) << c.Number << " unit " << c.Unit;
        EXPECT_EQ(result.Number, c.ResultNumber) << c.Number << " unit " << c.Unit;
        EXPECT_EQ(result.Unit, c.ResultUnit) << c.Number << " unit " << c.Unit;
    }
    EXPECT_EQ(MeasurementRate(42), 1);
}

} // namespace
