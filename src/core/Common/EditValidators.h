#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

// The rules behind the windows' editors, free of any widget: reading a typed number, the
// numeric validators that correct an entry instead of refusing it, the key filters and the
// sensitivity check of the input dialog. The windows attach them to their editors
// (NumberEdit, KeyFilter, CharacterValidator); the rules themselves are tested here.
namespace EditValidators {

// Reads a number out of whatever was typed: every character but the digits, "," and "." is
// dropped, and the rest is read as a decimal number with either "," or "." as the decimal
// separator (at most one of them). Succeeds only for a number that is not zero and whose
// magnitude lies strictly between the smallest and the largest positive double; otherwise
// _Number is 0.
bool ReadNumberLeniently(QStringView _Text, double &_Number);

// Which correction a numeric editor applies when its entry is committed.
enum TNumberValidation : quint8 {
    nvRange = 0, // clamp to the editor's minimum and maximum (unreadable: 0, then clamped)
    nvLifeSignal = 1, // 30 to 600 seconds (unreadable: 30)
    nvSiaLifeSignal = 2, // 30 to 86 400 seconds (unreadable: 30)
    nvMinuteLifeSignal = 3, // 30 to 600 seconds, rounded to whole minutes
};

// The outcome of a numeric validator: the value to show and store, whether it differs from
// what was typed, and the name of the text constant to show the user (empty for none).
struct TNumberResult
{
    double Value = 0;
    bool Changed = false;
    QString MessageName;
};

inline constexpr double LifeSignalMinimum = 30;
inline constexpr double LifeSignalMaximum = 600;
inline constexpr double SiaLifeSignalMaximum = 86400;

TNumberResult ValidateRangeValue(QStringView _Text, double _Minimum, double _Maximum);
TNumberResult ValidateLifeSignal(QStringView _Text);
TNumberResult ValidateSiaLifeSignal(QStringView _Text);
// As ValidateLifeSignal, then rounded to whole minutes (half a minute rounds up); an entry
// that was not a whole number of minutes brings the message "RoundZaxLfq".
TNumberResult ValidateMinuteLifeSignal(QStringView _Text);
// One of the above by kind; _Minimum and _Maximum serve nvRange only.
TNumberResult Validate(TNumberValidation _Kind, QStringView _Text, double _Minimum, double _Maximum);
// The range an editor of that kind must allow (nvRange: the given one).
void ValidationRange(TNumberValidation _Kind, double &_Minimum, double &_Maximum);

// Key filters: false when a typed character is to be dropped.
// Integer editors: no sign, decimal separator or exponent ("-", ",", ".", "e", "E").
bool NumericKeyAccepted(QChar _Char);
// Text editors whose value ends up in the module registry: no apostrophe.
bool ApostropheKeyAccepted(QChar _Char);
// The user's name of an alarm input: none of ~ < > = | & $ % " , ^ ? '.
bool InputNameCharAccepted(QChar _Char);
// The message text of an event: as a name, but "=" and "$" are allowed.
bool MessageCharAccepted(QChar _Char);
// An SMS command text: as a name, and no white space either.
bool CommandCharAccepted(QChar _Char);
// Contact ID code, zone and partition editors: digits only.
bool DigitAccepted(QChar _Char);
// True when every character of _Text passes _Accepted (pasted text is checked this way).
bool TextAccepted(QStringView _Text, bool (*_Accepted)(QChar));

// The measurement units of a sensitivity and their factors to milliseconds.
enum TMeasurementUnit : int {
    muMillisecond = 1,
    muSecond = 2,
    muMinute = 3,
};
// The factor of a unit; 1 for an unknown one.
int MeasurementRate(int _Unit);

// The sensitivity check of an alarm input: number × rate milliseconds must lie between
// 100 ms and one hour. Too short becomes 100 milliseconds, too long 60 minutes.
struct TTimePeriodResult
{
    bool Valid = true;
    int Number = 0;
    int Unit = 0;
};
inline constexpr qint64 InputTimePeriodMinimum = 100;
inline constexpr qint64 InputTimePeriodMaximum = 3600000;
TTimePeriodResult CheckInputTimePeriod(int _Number, int _Unit, int _Rate);

} // namespace EditValidators
