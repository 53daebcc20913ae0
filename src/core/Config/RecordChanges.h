#pragma once

// Adds and removes the records of a configuration file's tables on the models, through each
// model's own operations, so the rules the window enforces hold here too: validation and
// unique keys of the event dialogs, the template limits ("DEFAULT" and templates in use stay),
// the fixed rows of the lock list (a super administrator only). Tables whose records the
// module fixes (inputs, voice slots, network operators) take no additions or removals.
//
// A refusal leaves what was done before it in the models: the caller writes nothing then.
#include "Config/ConfigSnapshot.h"

#include <QString>

class TEventModels;
class TMemData;
class TdmMain;

class TRecordChanges
{
public:
    TRecordChanges(TdmMain &_Main, TEventModels &_Models);

    // Why the records of _Table can be neither added nor removed, or an empty text.
    QString FixedReason(const QString &_Table) const;
    // For the lock list: whether a row with _Key may come or go at all (one of its fixed rows).
    bool IsKnownKey(const QString &_Table, const QString &_Key) const;

    // Appends record _Row of _File's table as a new record with every field from the file.
    bool Append(const TConfigSnapshot::TTable &_File, int _Row, QString &_Message);
    // Marks the record with _Key of _Table deleted.
    bool Remove(const QString &_Table, const QString &_Key, QString &_Message);

private:
    // The model table _Table names; nullptr for an unknown one.
    TMemData *Data(const QString &_Table) const;
    // Sets the current record's fields (in edit or insert state) to the file's values. Field
    // handlers fill companions (a service event type fills its code): a second pass puts the
    // file's own values back. Empty, or the field whose value the model did not take.
    QString SetFields(TMemData &_Data, const TConfigSnapshot::TTable &_File, int _Row) const;

    TdmMain &m_Main;
    TEventModels &m_Models;
};
