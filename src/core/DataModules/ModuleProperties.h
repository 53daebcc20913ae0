#pragma once

// The fields of the property record mdModuleProperties: every key of the module's
// configuration the program knows, in the record's field order, with its type, size, tag and
// default, and the display companions the program adds (suffixes ".DISPLAY" and ".HEX").
#include "MemField.h"

#include <QList>
#include <QString>
#include <QVariant>

class TMemData;

namespace ModuleProperties {

// Field tags of the property record.
inline constexpr int TagNever = 0; // reported by the module or shown by the program; never written
inline constexpr int TagProperty = 1; // read and written
inline constexpr int TagLocked = 10; // added while the module reports the property locked

inline const QString DisplaySuffix = QStringLiteral(".DISPLAY");
inline const QString HexSuffix = QStringLiteral(".HEX");
// The unit companion of a quantity (in the input table).
inline const QString MeasurementSuffix = QStringLiteral(".ME");

struct TPropertyDef
{
    QString Key;
    TFieldType Type = ftString;
    int Size = 0;
    int Tag = TagProperty;
    // A new record's value: integers 0 and texts empty unless given here.
    QVariant Default;
};

// Every field of the record in order. Strings without a size of their own hold 20 characters.
QList<TPropertyDef> Definitions();
// Adds the fields to an empty table (their defaults become the fields' default values).
void CreateFields(TMemData &_Table);
// Whether a field name carries one of the program's suffixes.
bool IsDisplayField(const QString &_Name);

} // namespace ModuleProperties
