#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QVariant>

// Small helpers the windows share: splitting a delimited text and reading a number out of an
// editor's value.
namespace Methods {

// Empties _List and fills it with the fields of _Text separated by _Delimiter. Only the
// delimiter separates: blanks and control characters stay inside fields. A field that begins
// with a double quote is a quoted string: the quotes are removed, a doubled quote inside
// stands for one, a delimiter inside does not separate, and text after the closing quote up
// to the next delimiter is appended; a quote that is never closed runs to the end of the
// text. A delimiter at the very end adds one empty field; an empty text gives no field.
void SplitToList(QChar _Delimiter, const QString &_Text, QStringList &_List);
QStringList SplitToList(QChar _Delimiter, const QString &_Text);

// The integer an editor value stands for: 0 when the value is empty, null, cleared or its
// text is empty; otherwise the value as an integer. Booleans give 0 or 1, floating-point
// numbers are rounded half to even, texts may be integers or decimal numbers (C locale) with
// blanks around them. Anything else, or a number outside the int range, throws EConvertError.
int VariantToInt(const QVariant &_Value);

} // namespace Methods
