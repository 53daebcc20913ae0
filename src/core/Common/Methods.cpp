/*
 * Splits delimited text with double-quote handling and converts QVariant values to int. Floating
 * values are rounded, and anything outside int's range is rejected with EConvertError.
 */
#include "Methods.h"

#include "AES.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace Methods {

// A field starting with a quote is read up to its closing quote, with a doubled quote standing for
// one; whatever follows, up to the delimiter, is appended as it is. With ',' the text "a""b"x,,c
// gives a"bx, an empty field and c. A trailing delimiter adds an empty last field, and empty text
// gives an empty list.
void SplitToList(QChar _Delimiter, const QString &_Text, QStringList &_List)
{
    _List.clear();
    const QChar quote = QLatin1Char('"');
    const qsizetype size = _Text.size();
    qsizetype pos = 0;
    while (pos < size) {
        QString field;
        if (_Text[pos] == quote) {
            ++pos;
            while (pos < size) {
                if (_Text[pos] == quote) {
                    if (pos + 1 < size && _Text[pos + 1] == quote) {
                        field += quote;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                field += _Text[pos++];
            }
        }
        const qsizetype end = _Text.indexOf(_Delimiter, pos);
        const qsizetype stop = end < 0 ? size : end;
        field += QStringView(_Text).mid(pos, stop - pos);
        _List << field;
        if (end < 0)
            break;
        pos = end + 1;
        if (pos == size)
            _List << QString();
    }
}

QStringList SplitToList(QChar _Delimiter, const QString &_Text)
{
    QStringList list;
    SplitToList(_Delimiter, _Text, list);
    return list;
}

namespace {

[[noreturn]] void ThrowConvertError(const QVariant &_Value)
{
    throw EConvertError(
        QStringLiteral("'%1' is not a valid integer value").arg(_Value.toString()).toStdString());
}

int RoundToInt(double _Value, const QVariant &_Original)
{
    if (!std::isfinite(_Value))
        ThrowConvertError(_Original);
    // nearbyint uses the current rounding mode, which by default rounds halves to even, so 2.5
    // gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(_Value);
    if (rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max())
        ThrowConvertError(_Original);
    return static_cast<int>(rounded);
}

} // namespace

int VariantToInt(const QVariant &_Value)
{
    // An invalid or null variant counts as 0 instead of failing.
    if (!_Value.isValid() || _Value.isNull())
        return 0;
    switch (_Value.typeId()) {
    case QMetaType::Bool:
        return _Value.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return RoundToInt(_Value.toDouble(), _Value);
    case QMetaType::Int:
        return _Value.toInt();
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar: {
        const qlonglong value = _Value.toLongLong();
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            ThrowConvertError(_Value);
        return static_cast<int>(value);
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qulonglong value = _Value.toULongLong();
        if (value > static_cast<qulonglong>(std::numeric_limits<int>::max()))
            ThrowConvertError(_Value);
        return static_cast<int>(value);
    }
    default:
        break;
    }
    // Other types go through their text. An integer string is taken as it is; anything else is
    // read as a C-locale number and rounded, so " 7.6 " gives 8, and empty text gives 0.
    const QString text = _Value.toString();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (ok)
        return value;
    const double number = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        ThrowConvertError(_Value);
    return RoundToInt(number, _Value);
}

} // namespace Methods
