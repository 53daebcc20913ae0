#pragma once

#include <QString>

// The change state of a record against the module, kept in the integer field STATUS of
// every record table the program writes to the module. Deleted records stay in their table,
// hidden by its filter, until the deletion has been sent.
enum TRecordStatus : int {
    ssNone = 0, // as in the module
    ssNew = 1, // to be added
    ssModified = 2, // to be changed
    ssDeleted = 3, // to be deleted; hidden
    ssSkip = 4, // never written; hidden
};

// Field names shared by the record tables.
namespace RecordFields {
inline const QString Status = QStringLiteral("STATUS");
inline const QString Uid = QStringLiteral("UID");
inline const QString FromModule = QStringLiteral("FROM.MODULE");
} // namespace RecordFields
