#pragma once

#include <QString>

class TMemData;

// Class-level helpers shared by every model's in-memory tables: defaults for a new record,
// cloning a record, record identifiers, forgetting change states after a write, and the text
// table file (TTableFile) of the configuration files. Main thread only, like the tables.
class TDBHelper
{
public:
    TDBHelper() = delete;

    // In a record being edited or inserted: integer fields 0, string fields empty, Boolean
    // fields false; other fields keep their values.
    static void InitFieldsOnNewRecord(TMemData &_DataSet);
    // Appends a copy of the current record (the edit buffer when editing) and leaves it in
    // insert state. When the table has them: STATUS = ssNew, FROM.MODULE = false and a new UID.
    // Throws EMemDataError without a current record.
    static void CloneRecord(TMemData &_Memdata);
    // Ten upper-case hexadecimal digits cut from a new random GUID.
    static QString GetNewGuidAsIdentifier();
    // After a successful write to the module: ssNew and ssModified become ssNone, ssDeleted
    // records are removed, the others stay. The filter is off meanwhile and comes back as it
    // was; so does the current record, when it still exists.
    static void ResetOperationStatus(TMemData &_Memdata);

    // The text table file; see TTableFile. Both throw EMemDataError.
    static void SaveMemdataToFile(TMemData &_Memdata, const QString &_FileName);
    static void LoadMemdataFromFile(
        TMemData &_Memdata, const QString &_FileName, const QString &_Exceptions = QString());
};
