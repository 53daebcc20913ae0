#pragma once

// The conversions between a module property as the module keeps it and the display companion
// the user edits, one pair of functions per kind, both directions. Free of any table so they
// can be tested on their own; TdmMain wires them to the change handlers of the property record.
//
// Property → display never fails on a value the module sent (a protected value that does not
// decrypt throws EConvertError, which the caller logs). Display → property throws
// EPropertyValueError for input that cannot become a property value: the caller keeps the
// property as it was.
#include <QString>
#include <QVariant>

#include <stdexcept>

class EPropertyValueError : public std::runtime_error
{
public:
    explicit EPropertyValueError(const QString &_Message);
    QString Message() const { return QString::fromUtf8(what()); }
};

namespace PropertyConversions {

// Rounds to the nearest integer, halves to the even neighbour (90.5 → 90, 91.5 → 92).
qint64 RoundHalfEven(double _Value);

// Life-signal period: milliseconds ↔ whole seconds (halves to even).
double LifeSignalToSeconds(qint64 _Milliseconds);
int SecondsToLifeSignal(double _Seconds);
// Supply thresholds: millivolts ↔ volts.
double MillivoltsToVolts(qint64 _Millivolts);
int VoltsToMillivolts(double _Volts);
// Data limits: bytes ↔ whole MiB or KiB (halves to even).
int BytesToMebibytes(qint64 _Bytes);
int MebibytesToBytes(qint64 _Mebibytes);
int BytesToKibibytes(qint64 _Bytes);
int KibibytesToBytes(qint64 _Kibibytes);
// Counters where 0 means none: 0 shows as empty (null), empty stores 0.
QVariant CounterToDisplay(const QVariant &_Value);
QVariant DisplayToCounter(const QVariant &_Display);

// Protected values (SIM PIN, push passwords): the module keeps them AES-encrypted as
// upper-case hex. Empty stays empty. Encrypting refuses a clear text whose hex form would not
// fit in _MaxSize characters (a truncated cipher text would decrypt to something else).
QString DecryptProtected(const QString &_HexText);
QString EncryptProtected(const QString &_ClearText, int _MaxSize);
// Camera addresses: Base64 of the UTF-8 text. Empty stays empty; encoding refuses an address
// whose Base64 form would not fit in _MaxSize characters.
QString DecodeCameraAddress(const QString &_Base64);
QString EncodeCameraAddress(const QString &_Address, int _MaxSize);

// Receiver identifiers: null or 0 shows as empty, others as upper-case hex of at least three
// digits (26 → "01A"). Empty stores null; text that is not a hexadecimal number of the
// integer range is refused.
QString IdentifierToHex(const QVariant &_Value);
QVariant HexToIdentifier(const QString &_Hex);

// Test-report time "hh:mm" ↔ the same with the local time separator.
QString TimeToDisplay(const QString &_Time, QChar _Separator);
QString DisplayToTime(const QString &_Display, QChar _Separator);
// The separator between hours and minutes in the system locale's short time format.
QChar LocalTimeSeparator();

// A property value that may go into a write list: no CR, LF or ETX.
bool IsSafePropertyValue(const QString &_Value);

} // namespace PropertyConversions
