#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

class TMemData;

// The name index the editing dialogs ask whether a name is still free. It maps each name of
// the visible records (STATUS below ssDeleted) to the record holding it, and counts names.
//
// A record is identified by its RecId, not by its position: positions change whenever a
// record is deleted, added or the table is filtered again, while the dialog asks about the
// record it edits. Names compare exactly (case-sensitive).
class TNameHelper
{
public:
    // Rebuilds the index from the visible records of _Memdata; the cursor does not move. A
    // later record with the same name replaces an earlier one.
    void Init(const TMemData &_Memdata, const QString &_FieldName);
    // _Name is now held by _RecId; its count goes up by one.
    void Append(const QString &_Name, quint64 _RecId);
    // True when no record holds the name, or _RecId itself holds it.
    bool IsUnique(const QString &_Name, quint64 _RecId) const;
    // A known name's count, increased by one first; 0 for an unknown name.
    int GetCount(const QString &_Name);
    // The record holding _Name; false when none does.
    bool GetRecId(const QString &_Name, quint64 &_RecId) const;
    void Clear();
    int Size() const { return int(m_Names.size()); }

private:
    QHash<QString, quint64> m_Names;
    QHash<QString, int> m_NamesCount;
};
