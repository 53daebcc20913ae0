#pragma once

// Turning the pending changes of a record table into the module's table commands: the lines
// of a multi-command job (jtMultiTodo), one per added, modified or deleted record.
//
// A line is a word and its arguments separated by ETX: "ADD" ETX fields, "MOD" ETX
// "<key=value>" ETX fields, "DEL" ETX "<key=value>", where fields are "<name=value>" groups
// with the field names in lower case. The record's STATUS says what it needs; fields tagged
// 1 are sent on add and modify, fields tagged 2 on add only, untagged and locked (10 and
// above) fields never.
#include <QString>
#include <QStringList>

class TMemData;

// Which of the changed records a write sends.
enum TWriteMode : int {
    wmAll = 0, // new, modified and deleted records
    wmNew = 1,
    wmModify = 2,
    wnNewAndMod = 3, // new and modified records
    wmDelete = 4,
    wmNewAndMod = wnNewAndMod,
};

struct TMemdataTodo
{
    QStringList Commands;
    // Set when a value would break the command list (a CR, LF or ETX) or its "<name=value>"
    // groups ("<" or ">"): nothing may be sent then. The field and the record's key value.
    QString RefusedField;
    QString RefusedKey;

    bool Refused() const { return !RefusedField.isEmpty(); }
};

// The commands for every record of _Memdata, hidden (deleted) ones included, in table order.
// _KeyField names the field that identifies a record in the module; a name ending in
// ".BACKUP" (a copy of the key as read from the module) is sent without that suffix.
// _Import: the table came from a configuration file and the module's table was emptied, so
// every record that is not deleted is sent as new and deleted ones are forgotten.
// The table's filter, current record and pending edit are left as found (the edit is posted).
TMemdataTodo BuildMemdataTodo(
    TMemData &_Memdata, const QString &_KeyField, TWriteMode _WriteMode, bool _Import);

// A value that may stand in a "<name=value>" group of a table command.
bool IsSafeTableValue(const QString &_Value);
