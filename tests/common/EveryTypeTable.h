#pragma once

// A table with a field of every type the tables use and a hidden last field, as the
// platform's tables have: for the table file's tests and its fuzz target.
#include "DataModules/MemData.h"
#include "DataModules/MemField.h"

#include <QString>

namespace KonfexTest {

inline void AddEveryType(TMemData &_Table)
{
    _Table.AddField(QStringLiteral("STATUS"), ftInteger);
    _Table.AddField(QStringLiteral("NAME"), ftString, 100);
    _Table.AddField(QStringLiteral("BIG"), ftLargeInt);
    _Table.AddField(QStringLiteral("FLAG"), ftBoolean);
    _Table.AddField(QStringLiteral("RATE"), ftFloat);
    _Table.AddField(QStringLiteral("WHEN"), ftDateTime);
    _Table.AddField(QStringLiteral("NOTE"), ftString);
    _Table.AddField(QStringLiteral("RECID"), ftInteger).SetVisible(false);
}

} // namespace KonfexTest
