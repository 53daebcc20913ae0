/*
 * Converts values between the QVariant forms callers pass and the stored form of each field type,
 * and reads and writes the current record's value through the owning table. Value and SetValue
 * hand the field's index to its TMemData, which holds the records. The As… readers run that stored
 * value through the local To… helpers and give 0, false or an invalid date-time for null. Convert
 * and ConvertTo use the same helpers to give a value its stored form, and ToText and
 * FormatDateTime give its text form back. A value that does not convert throws EMemDataError
 * naming the field type.
 */
#include "MemField.h"

#include "MemData.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

// The message is kept as UTF-8 bytes inside std::runtime_error; Message turns what() back into a
// QString.
EMemDataError::EMemDataError(const QString &_Message)
    : std::runtime_error(_Message.toStdString())
{ }

namespace {

// Every conversion failure ends here, so each message has the same shape, such as 'abc' is not a
// valid integer value.
[[noreturn]] void ThrowNotConvertible(const QVariant &_Value, TFieldType _Type)
{
    throw EMemDataError(
        QStringLiteral("'%1' is not a valid %2 value").arg(_Value.toString(), TMemField::TypeName(_Type)));
}

// QChar and QByteArray count as text too, so they are parsed as text rather than through the
// variant's numeric conversion.
bool IsText(const QVariant &_Value)
{
    const int type = _Value.metaType().id();
    return type == QMetaType::QString || type == QMetaType::QByteArray || type == QMetaType::QChar;
}

bool IsFloating(const QVariant &_Value)
{
    const int type = _Value.metaType().id();
    return type == QMetaType::Double || type == QMetaType::Float;
}

// Whole numbers from any numeric or text value; a fraction rounds half to even, as the
// platform's variant conversion does.
qint64 ToWhole(const QVariant &_Value, TFieldType _Type, qint64 _Min, qint64 _Max)
{
    qint64 result = 0;
    // Text must hold a whole decimal number after trimming: " 42 " gives 42, while "4.5" or "4,5"
    // throws rather than rounding.
    if (IsText(_Value)) {
        bool ok = false;
        result = _Value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            ThrowNotConvertible(_Value, _Type);
    } else if (IsFloating(_Value)) {
        // 2.5 gives 2 and 3.5 gives 4. The range check comes before the cast because casting a
        // double outside the target range to an integer is undefined; NaN and infinity are refused
        // here too.
        const double value = std::nearbyint(_Value.toDouble());
        if (!std::isfinite(value) || value < double(_Min) || value > double(_Max))
            ThrowNotConvertible(_Value, _Type);
        result = qint64(value);
    } else if (_Value.metaType().id() == QMetaType::Bool) {
        result = _Value.toBool() ? 1 : 0;
    } else {
        // Other types go through the variant's own conversion, and one it cannot make throws.
        bool ok = false;
        result = _Value.toLongLong(&ok);
        if (!ok)
            ThrowNotConvertible(_Value, _Type);
    }
    // Text and other types are range-checked only here: "3000000000" parses as a qint64 but fails
    // the int range for ftInteger.
    if (result < _Min || result > _Max)
        ThrowNotConvertible(_Value, _Type);
    return result;
}

bool ToBoolean(const QVariant &_Value)
{
    // Text accepts only true or false in any case, or 1 and 0; "yes" or "2" throws. Numbers are
    // true when non-zero.
    if (IsText(_Value)) {
        const QString text = _Value.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1"))
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0"))
            return false;
        ThrowNotConvertible(_Value, ftBoolean);
    }
    if (IsFloating(_Value))
        return _Value.toDouble() != 0.0;
    bool ok = false;
    const qlonglong number = _Value.toLongLong(&ok);
    if (ok)
        return number != 0;
    // A last resort for types that are neither text nor numbers but still have a bool conversion.
    if (_Value.canConvert<bool>())
        return _Value.toBool();
    ThrowNotConvertible(_Value, ftBoolean);
}

// Both "." and "," are taken as the decimal separator: files and users of either locale.
double ToFloat(const QVariant &_Value)
{
    bool ok = false;
    double result = 0;
    if (IsText(_Value)) {
        QString text = _Value.toString().trimmed();
        // A text with both separators, such as "1,000.5", becomes "1.000.5" and throws, so
        // thousands separators are never accepted. The C locale parses it, so the system locale
        // does not matter.
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        result = QLocale::c().toDouble(text, &ok);
    } else if (_Value.metaType().id() == QMetaType::Bool) {
        return _Value.toBool() ? 1.0 : 0.0;
    } else {
        result = _Value.toDouble(&ok);
    }
    // A result of infinity or NaN is refused like a failed parse.
    if (!ok || !std::isfinite(result))
        ThrowNotConvertible(_Value, ftFloat);
    return result;
}

QDateTime ToDateTime(const QVariant &_Value)
{
    const int type = _Value.metaType().id();
    if (type == QMetaType::QDateTime) {
        const QDateTime value = _Value.toDateTime();
        if (!value.isValid())
            ThrowNotConvertible(_Value, ftDateTime);
        return value;
    }
    // A QDate becomes the start of that day in local time.
    if (type == QMetaType::QDate) {
        const QDate date = _Value.toDate();
        if (!date.isValid())
            ThrowNotConvertible(_Value, ftDateTime);
        return date.startOfDay();
    }
    if (IsText(_Value)) {
        // Text must match ParseDateTime's pattern, so a dash-separated date throws.
        const QDateTime value = TMemField::ParseDateTime(_Value.toString());
        if (!value.isValid())
            ThrowNotConvertible(_Value, ftDateTime);
        return value;
    }
    // Any other type, such as an integer, has no date form and throws.
    ThrowNotConvertible(_Value, ftDateTime);
}

} // namespace

// Size only means something for text: other types keep 0, and a negative size becomes 0.
TMemField::TMemField(TMemData *_Table, int _Index, const QString &_Name, TFieldType _DataType, int _Size)
    : m_Table(_Table)
    , m_Index(_Index)
    , m_Name(_Name)
    , m_DataType(_DataType)
    , m_Size(_DataType == ftString ? qMax(0, _Size) : 0)
{ }

// Converted when set, so a default that does not fit the type throws now rather than later.
void TMemField::SetDefaultValue(const QVariant &_Value)
{
    m_DefaultValue = Convert(_Value);
}

// The table holds the records; the field only passes its index.
QVariant TMemField::Value() const
{
    return m_Table->FieldValue(m_Index);
}

void TMemField::SetValue(const QVariant &_Value)
{
    m_Table->SetFieldValue(m_Index, _Value);
}

int TMemField::AsInteger() const
{
    // Null reads as 0. Otherwise the stored value is checked against the int range and throws if
    // it does not fit.
    const QVariant value = Value();
    return value.isNull()
        ? 0
        : int(ToWhole(value, ftInteger, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

qint64 TMemField::AsLargeInt() const
{
    const QVariant value = Value();
    return value.isNull()
        ? 0
        : ToWhole(value, ftLargeInt, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

bool TMemField::AsBoolean() const
{
    const QVariant value = Value();
    return value.isNull() ? false : ToBoolean(value);
}

double TMemField::AsFloat() const
{
    const QVariant value = Value();
    return value.isNull() ? 0.0 : ToFloat(value);
}

QDateTime TMemField::AsDateTime() const
{
    const QVariant value = Value();
    // Null gives an invalid QDateTime, the same value ConvertTo treats as no date.
    return value.isNull() ? QDateTime() : ToDateTime(value);
}

QVariant TMemField::Convert(const QVariant &_Value) const
{
    // A text longer than Size stays whole: a module's value may exceed the size the program
    // gives the field, and cutting it here would shorten it in the module on the next write.
    // What a user types is held to the limit by the field rules, not here.
    return ConvertTo(m_DataType, _Value);
}

QVariant TMemField::ConvertTo(TFieldType _Type, const QVariant &_Value)
{
    // Null and invalid dates give null for every type, before the type is looked at.
    if (_Value.isNull())
        return QVariant();
    // An invalid date is how callers say "no date".
    if ((_Value.metaType().id() == QMetaType::QDateTime && !_Value.toDateTime().isValid())
        || (_Value.metaType().id() == QMetaType::QDate && !_Value.toDate().isValid()))
        return QVariant();
    // Text fields take the same forms ToText gives, so a date-time converted into a text field
    // reads as "yyyy.MM.dd. HH:mm:ss" and a Boolean as "True" or "False".
    if (_Type == ftString) {
        if (_Value.metaType().id() == QMetaType::QDateTime)
            return FormatDateTime(_Value.toDateTime());
        if (_Value.metaType().id() == QMetaType::Bool)
            return _Value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        return _Value.toString();
    }
    // An empty text is no value for the other types.
    if (IsText(_Value) && _Value.toString().trimmed().isEmpty())
        return QVariant();
    // Each case yields the variant type of its field: int for ftInteger and qint64 for ftLargeInt.
    switch (_Type) {
    case ftInteger:
        return int(ToWhole(_Value, _Type, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    case ftLargeInt:
        return ToWhole(_Value, _Type, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    case ftBoolean:
        return ToBoolean(_Value);
    case ftFloat:
        return ToFloat(_Value);
    case ftDateTime:
        return ToDateTime(_Value);
    case ftString:
        break;
    }
    // Reached only for a type value outside the listed cases, since ftString returned above.
    return QVariant();
}

QString TMemField::ToText(const QVariant &_Stored) const
{
    if (_Stored.isNull())
        return QString();
    switch (m_DataType) {
    case ftBoolean:
        return _Stored.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case ftFloat:
        // 'g' with FloatingPointShortest gives the fewest digits that read back to the same
        // double: 0.1 gives "0.1". QString::number always writes "." as the separator.
        return QString::number(_Stored.toDouble(), 'g', QLocale::FloatingPointShortest);
    case ftDateTime:
        return FormatDateTime(_Stored.toDateTime());
    case ftString:
    case ftInteger:
    case ftLargeInt:
        break;
    }
    // Integers and texts use the variant's plain conversion, so 42 gives "42".
    return _Stored.toString();
}

QString TMemField::FormatDateTime(const QDateTime &_Value)
{
    // An invalid date-time gives the empty text, the same as null.
    if (!_Value.isValid())
        return QString();
    return _Value.toString(QStringLiteral("yyyy.MM.dd. HH:mm:ss"));
}

QDateTime TMemField::ParseDateTime(const QString &_Text)
{
    // Static, so the pattern compiles once. Month, day, hour, minute and second may have one or
    // two digits; the year must have four.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})\.(\d{1,2})\.(\d{1,2})\.?(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    const QRegularExpressionMatch match = pattern.match(_Text);
    if (!match.hasMatch())
        return QDateTime();
    // The pattern checks only digit counts, so a month of 13 or a day past the month's end makes
    // the date, and the whole result, invalid.
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    QTime time(0, 0);
    // Without a time part the result is midnight, and the seconds are 0 when only H:mm is given.
    if (match.hasCaptured(4))
        time = QTime(match.captured(4).toInt(), match.captured(5).toInt(),
            match.hasCaptured(6) ? match.captured(6).toInt() : 0);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

// Used in conversion error messages; a type value outside the listed cases gives the empty text.
QString TMemField::TypeName(TFieldType _Type)
{
    switch (_Type) {
    case ftString:
        return QStringLiteral("string");
    case ftInteger:
        return QStringLiteral("integer");
    case ftLargeInt:
        return QStringLiteral("large integer");
    case ftBoolean:
        return QStringLiteral("Boolean");
    case ftFloat:
        return QStringLiteral("floating point");
    case ftDateTime:
        return QStringLiteral("date and time");
    }
    return QString();
}
