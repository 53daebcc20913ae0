/*
 * Implements the widget-free editor rules. The lenient number reader feeds the numeric validators,
 * which clamp the value (the minute kind also rounds it) and report whether it differs from what
 * was typed. Validate and ValidationRange dispatch on the validation kind. The character filters
 * are plain predicates that TextAccepted applies to pasted text. The sensitivity check converts
 * number and unit to milliseconds before comparing them with fixed bounds.
 */
#include "EditValidators.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace EditValidators {

bool ReadNumberLeniently(QStringView _Text, double &_Number)
{
    // Zeroed first, so every failing return leaves _Number at 0.
    _Number = 0;
    QString kept;
    kept.reserve(_Text.size());
    // A minus sign is dropped like any other character, so "-1,5 kg" becomes "1.5" and the result
    // is never negative.
    for (QChar c : _Text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            kept += c;
        else if (c == QLatin1Char(',') || c == QLatin1Char('.'))
            kept += QLatin1Char('.');
    }
    // The C locale reads one "." as the decimal point and refuses a second one, as the
    // system's reader refuses "1,2,3"; "," counts as the same separator because both are
    // typed for it.
    bool ok = false;
    // An entry with no digits (e.g. "abc" keeps nothing) fails here because empty text does not
    // read as a number.
    const double value = QLocale::c().toDouble(kept, &ok);
    if (!ok || !std::isfinite(value))
        return false;
    const double magnitude = std::fabs(value);
    // This refuses zero (its magnitude is not above min), subnormal values, and values at the
    // largest double.
    if (magnitude <= std::numeric_limits<double>::min() || magnitude >= std::numeric_limits<double>::max())
        return false;
    _Number = value;
    return true;
}

namespace {

// Reads the entry; unreadable entries take _Fallback. _Read tells whether it was readable.
double ReadOr(QStringView _Text, double _Fallback, bool &_Read)
{
    double value = 0;
    _Read = ReadNumberLeniently(_Text, value);
    return _Read ? value : _Fallback;
}

TNumberResult Bounded(QStringView _Text, double _Minimum, double _Maximum)
{
    bool read = false;
    // Unreadable text takes the minimum, which the clamp keeps; Changed is still true because read
    // is false.
    const double entered = ReadOr(_Text, _Minimum, read);
    TNumberResult result;
    result.Value = std::clamp(entered, _Minimum, _Maximum);
    // For example, "700" for a life signal clamps to 600 with Changed true, while "45" stays 45
    // with Changed false.
    result.Changed = !read || result.Value != entered;
    return result;
}

} // namespace

TNumberResult ValidateRangeValue(QStringView _Text, double _Minimum, double _Maximum)
{
    // Reversed bounds are swapped so that std::clamp gets a lower bound not above the upper one;
    // it requires that order.
    if (_Maximum < _Minimum)
        std::swap(_Minimum, _Maximum);
    bool read = false;
    // Unreadable text falls back to 0, which the clamp then moves into range; with bounds 5 to 10
    // it becomes 5.
    const double entered = ReadOr(_Text, 0, read);
    TNumberResult result;
    result.Value = std::clamp(entered, _Minimum, _Maximum);
    result.Changed = !read || result.Value != entered;
    return result;
}

TNumberResult ValidateLifeSignal(QStringView _Text)
{
    return Bounded(_Text, LifeSignalMinimum, LifeSignalMaximum);
}

TNumberResult ValidateSiaLifeSignal(QStringView _Text)
{
    return Bounded(_Text, LifeSignalMinimum, SiaLifeSignalMaximum);
}

TNumberResult ValidateMinuteLifeSignal(QStringView _Text)
{
    bool read = false;
    const double entered = ReadOr(_Text, LifeSignalMinimum, read);
    const double bounded = std::clamp(entered, LifeSignalMinimum, LifeSignalMaximum);
    // Fractions are dropped before rounding. "95.7" gives 95 s, which is 1 minute 35 s; 35 ≥ 30
    // rounds up to 120. The minimum 30 s rounds up to 60.
    const qint64 seconds = qint64(std::trunc(bounded));
    const qint64 minutes = seconds / 60 + (seconds % 60 >= 30 ? 1 : 0);
    TNumberResult result;
    result.Value = double(minutes * 60);
    result.Changed = !read || result.Value != entered;
    // The message depends on the truncated seconds, so "120.5" yields 120 with Changed true but no
    // message.
    if (seconds % 60 != 0)
        result.MessageName = QStringLiteral("RoundZaxLfq");
    return result;
}

TNumberResult Validate(TNumberValidation _Kind, QStringView _Text, double _Minimum, double _Maximum)
{
    // nvRange, and any value outside the enumerators, falls out of the switch to the range check.
    switch (_Kind) {
    case nvLifeSignal:
        return ValidateLifeSignal(_Text);
    case nvSiaLifeSignal:
        return ValidateSiaLifeSignal(_Text);
    case nvMinuteLifeSignal:
        return ValidateMinuteLifeSignal(_Text);
    case nvRange:
        break;
    }
    return ValidateRangeValue(_Text, _Minimum, _Maximum);
}

// For nvRange both references keep what the caller passed in, so callers preload the editor's own
// range.
void ValidationRange(TNumberValidation _Kind, double &_Minimum, double &_Maximum)
{
    switch (_Kind) {
    case nvLifeSignal:
    case nvMinuteLifeSignal:
        _Minimum = LifeSignalMinimum;
        _Maximum = LifeSignalMaximum;
        break;
    case nvSiaLifeSignal:
        _Minimum = LifeSignalMinimum;
        _Maximum = SiaLifeSignalMaximum;
        break;
    case nvRange:
        break;
    }
}

// Every other character passes, letters included; only sign, separators and exponent are blocked.
bool NumericKeyAccepted(QChar _Char)
{
    switch (_Char.unicode()) {
    case '-':
    case ',':
    case '.':
    case 'e':
    case 'E':
        return false;
    default:
        return true;
    }
}

bool ApostropheKeyAccepted(QChar _Char)
{
    return _Char != QLatin1Char('\'');
}

bool InputNameCharAccepted(QChar _Char)
{
    // Built once on the first call and shared by the name, message and command filters.
    static const QString refused = QStringLiteral("~<>=|&$%\",^?'");
    return !refused.contains(_Char);
}

bool MessageCharAccepted(QChar _Char)
{
    // "=" and "$" are tested first so they pass although the name filter refuses them.
    return _Char == QLatin1Char('=') || _Char == QLatin1Char('$') || InputNameCharAccepted(_Char);
}

bool CommandCharAccepted(QChar _Char)
{
    // isSpace also covers tabs and line breaks, not just the space character.
    return !_Char.isSpace() && InputNameCharAccepted(_Char);
}

bool DigitAccepted(QChar _Char)
{
    return _Char >= QLatin1Char('0') && _Char <= QLatin1Char('9');
}

bool TextAccepted(QStringView _Text, bool (*_Accepted)(QChar))
{
    for (QChar c : _Text) {
        if (!_Accepted(c))
            return false;
    }
    return true;
}

// muMillisecond reaches the default branch as well and gets the same factor 1.
int MeasurementRate(int _Unit)
{
    switch (_Unit) {
    case muSecond:
        return 1000;
    case muMinute:
        return 60000;
    default:
        return 1;
    }
}

TTimePeriodResult CheckInputTimePeriod(int _Number, int _Unit, int _Rate)
{
    TTimePeriodResult result { true, _Number, _Unit };
    // Widened to 64 bits so that the product cannot overflow int: 100000 × 60000 is 6e9.
    const qint64 milliseconds = qint64(_Number) * qint64(_Rate);
    // Zero and negative numbers land here, as does 50 ms, which becomes {false, 100,
    // muMillisecond}.
    if (milliseconds < InputTimePeriodMinimum) {
        result = { false, int(InputTimePeriodMinimum), muMillisecond };
    } else if (milliseconds > InputTimePeriodMaximum) {
        // 3600000 / 60000 = 60, so 120 minutes (7200000 ms) becomes {false, 60, muMinute}.
        result = { false, int(InputTimePeriodMaximum / MeasurementRate(muMinute)), muMinute };
    }
    return result;
}

} // namespace EditValidators
