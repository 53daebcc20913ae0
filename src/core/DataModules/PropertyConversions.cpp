/*
 * Converts property values between the form the module stores and the form shown for editing. It
 * throws EPropertyValueError when a value cannot be converted back. Numeric conversions scale and
 * round halves to even, then pass through ToInt, which refuses anything outside the 32-bit range.
 * Protected texts become AES-encrypted hex, camera addresses Base64 and identifiers hex, and times
 * swap their separator. Error messages come from the localizer, with an English fallback.
 */
#include "PropertyConversions.h"

#include "Common/AES.h"
#include "Common/Base64.h"
#include "Common/Localizer.h"
#include "Connection/ModuleCommands.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

// The message is stored as a std::string so that what() returns it.
EPropertyValueError::EPropertyValueError(const QString &_Message)
    : std::runtime_error(_Message.toStdString())
{ }

namespace PropertyConversions {

namespace {

constexpr qint64 Mebibyte = 1048576;
constexpr qint64 Kibibyte = 1024;

QString Translated(const char *_Name, const QString &_Fallback)
{
    return TLocalizer::Instance().TextOr(QString::fromLatin1(_Name), _Fallback);
}

[[noreturn]] void OutOfRange(double _Value)
{
    throw EPropertyValueError(
        Translated("PropertyValueOutOfRange", QStringLiteral("The value is out of range"))
        + QStringLiteral(" (") + QString::number(_Value, 'g', 15) + QLatin1Char(')'));
}

// A whole number that must fit the module's 32-bit integers.
int ToInt(double _Value)
{
    // NaN, infinities and values past int's range are refused before rounding, so 2147483647.4
    // throws although it would round to the maximum.
    if (!std::isfinite(_Value) || _Value < double(std::numeric_limits<int>::min())
        || _Value > double(std::numeric_limits<int>::max()))
        OutOfRange(_Value);
    return int(RoundHalfEven(_Value));
}

[[noreturn]] void TooLong(int _Size, qsizetype _MaxSize)
{
    throw EPropertyValueError(Translated("PropertyValueTooLong", QStringLiteral("The value is too long"))
        + QStringLiteral(" (%1 > %2)").arg(_Size).arg(_MaxSize));
}

} // namespace

qint64 RoundHalfEven(double _Value)
{
    // The default floating-point rounding mode rounds halves to even.
    return qint64(std::nearbyint(_Value));
}

double LifeSignalToSeconds(qint64 _Milliseconds)
{
    // 1500 ms gives 1.5 and so 2 s, and 2500 ms also gives 2 s.
    return double(RoundHalfEven(double(_Milliseconds) / 1000.0));
}

int SecondsToLifeSignal(double _Seconds)
{
    // 60.0 seconds gives 60000; fractions of a millisecond round half to even.
    return ToInt(_Seconds * 1000.0);
}

double MillivoltsToVolts(qint64 _Millivolts)
{
    return double(_Millivolts) / 1000.0;
}

int VoltsToMillivolts(double _Volts)
{
    return ToInt(_Volts * 1000.0);
}

int BytesToMebibytes(qint64 _Bytes)
{
    // Rounded to whole units before the range check: 1572864 bytes (1.5) gives 2, and 2621440
    // (2.5) gives 2 as well.
    return ToInt(double(RoundHalfEven(double(_Bytes) / double(Mebibyte))));
}

int MebibytesToBytes(qint64 _Mebibytes)
{
    // The product must fit an int, so 2047 gives 2146435072 while 2048 and above throw.
    return ToInt(double(_Mebibytes) * double(Mebibyte));
}

int BytesToKibibytes(qint64 _Bytes)
{
    return ToInt(double(RoundHalfEven(double(_Bytes) / double(Kibibyte))));
}

int KibibytesToBytes(qint64 _Kibibytes)
{
    return ToInt(double(_Kibibytes) * double(Kibibyte));
}

QVariant CounterToDisplay(const QVariant &_Value)
{
    // Null and 0 both show as empty.
    if (_Value.isNull() || _Value.toLongLong() == 0)
        return QVariant();
    return _Value.toLongLong();
}

QVariant DisplayToCounter(const QVariant &_Display)
{
    // Text that is only whitespace becomes 0; any other value passes through unconverted.
    if (_Display.isNull() || _Display.toString().trimmed().isEmpty())
        return 0;
    return _Display;
}

QString DecryptProtected(const QString &_HexText)
{
    if (_HexText.isEmpty())
        return QString();
    // Empty text stays empty without calling the cipher.
    return TEncryptionAES::DecryptStringECBAES(_HexText);
}

QString EncryptProtected(const QString &_ClearText, int _MaxSize)
{
    if (_ClearText.isEmpty())
        return QString();
    // Upper-cased before the length check; a _MaxSize of 0 or less turns the check off.
    const QString hex = TEncryptionAES::EncryptStringECBAES(_ClearText).toUpper();
    if (_MaxSize > 0 && hex.size() > _MaxSize)
        TooLong(int(hex.size()), _MaxSize);
    return hex;
}

QString DecodeCameraAddress(const QString &_Base64)
{
    if (_Base64.isEmpty())
        return QString();
    return TBase64Encoder::DecodeUTF8(_Base64);
}

QString EncodeCameraAddress(const QString &_Address, int _MaxSize)
{
    if (_Address.isEmpty())
        return QString();
    // The Base64 length is known before encoding, and an over-long address may exceed what
    // the encoder takes at all.
    const qsizetype bytes = _Address.toUtf8().size();
    // Padded Base64 length, counted in UTF-8 bytes: 250 bytes make 84 groups and 336 characters,
    // so a limit of 250 takes at most 186 bytes (62 groups, 248 characters).
    const qsizetype encoded = (bytes + 2) / 3 * 4;
    if (_MaxSize > 0 && encoded > _MaxSize)
        TooLong(int(encoded), _MaxSize);
    return TBase64Encoder::EncodeUTF8(_Address);
}

QString IdentifierToHex(const QVariant &_Value)
{
    if (_Value.isNull())
        return QString();
    const qint64 value = _Value.toLongLong();
    if (value == 0)
        return QString();
    // Cut to 32 bits and padded to at least three digits: 255 gives "0FF", 4096 gives "1000" and
    // -1 gives "FFFFFFFF".
    return QString::number(quint32(value), 16).toUpper().rightJustified(3, u'0');
}

QVariant HexToIdentifier(const QString &_Hex)
{
    const QString text = _Hex.trimmed();
    if (text.isEmpty())
        return QVariant();
    // At most 8 hex digits, with no sign, prefix or inner spaces; values from 80000000 up to
    // FFFFFFFF exceed int's maximum and throw.
    bool ok = text.size() <= 8;
    for (const QChar c : text)
        ok = ok && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
    const qint64 value = ok ? text.toLongLong(&ok, 16) : 0;
    if (!ok || value > std::numeric_limits<int>::max())
        throw EPropertyValueError(QStringLiteral("'%1' ").arg(_Hex)
            + Translated("InvalidHexValue", QStringLiteral("is not a valid hexadecimal number")));
    return int(value);
}

QString TimeToDisplay(const QString &_Time, QChar _Separator)
{
    QString text = _Time;
    // Replaces every colon, not only the first one.
    return text.replace(u':', _Separator);
}

QString DisplayToTime(const QString &_Display, QChar _Separator)
{
    QString text = _Display;
    return text.replace(_Separator, u':');
}

QChar LocalTimeSeparator()
{
    // The first character after the hours that is not part of a field ("HH:mm" → ':').
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    // Scanning starts at the first hour letter, or at 0 when there is none; a format without any
    // separator character falls back to ':'.
    const qsizetype hours = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    for (qsizetype i = hours < 0 ? 0 : hours; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (!c.isLetter() && !c.isSpace() && c != u'\'')
            return c;
    }
    return u':';
}

bool IsSafePropertyValue(const QString &_Value)
{
    // Refuses only what ModuleCommands::HasListBreak reports.
    return !ModuleCommands::HasListBreak(_Value);
}

} // namespace PropertyConversions
