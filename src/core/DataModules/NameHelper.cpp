/*
 * Keeps two hashes keyed by name: the record id holding each name, and a count per name. Init
 * fills both from a table's rows and Append adds one name; the queries read them, and GetCount
 * also moves the count forward.
 */
#include "NameHelper.h"

#include "MemData.h"
#include "RecordStatus.h"

void TNameHelper::Init(const TMemData &_Memdata, const QString &_FieldName)
{
    Clear();
    const int status = _Memdata.FieldIndex(RecordFields::Status);
    const int name = _Memdata.FieldIndex(_FieldName);
    // Unknown name field: the index stays empty after Clear.
    if (name < 0)
        return;
    // The table's own filter may be off (a write walks every record): look at the status.
    for (int row = 0; row < _Memdata.RecordCount(); ++row) {
        // A status field index of -1 (no such field) lets every row through.
        if (status >= 0 && _Memdata.RowValue(row, status).toInt() >= ssDeleted)
            continue;
        const QString value = _Memdata.RowValue(row, name).toString();
        m_Names.insert(value, _Memdata.RecIdOfRow(row));
        // Repeated names in the table still get a count of 1, because insert replaces the entry.
        m_NamesCount.insert(value, 1);
    }
}

void TNameHelper::Append(const QString &_Name, quint64 _RecId)
{
    m_Names.insert(_Name, _RecId);
    m_NamesCount.insert(_Name, m_NamesCount.value(_Name) + 1);
}

bool TNameHelper::IsUnique(const QString &_Name, quint64 _RecId) const
{
    const auto it = m_Names.constFind(_Name);
    return it == m_Names.cend() || it.value() == _RecId;
}

int TNameHelper::GetCount(const QString &_Name)
{
    const auto it = m_NamesCount.find(_Name);
    if (it == m_NamesCount.end())
        return 0;
    // Increments in place, so two calls on a name with count 1 return 2 and then 3.
    return ++it.value();
}

bool TNameHelper::GetRecId(const QString &_Name, quint64 &_RecId) const
{
    const auto it = m_Names.constFind(_Name);
    if (it == m_Names.cend())
        return false;
    _RecId = it.value();
    return true;
}

void TNameHelper::Clear()
{
    m_Names.clear();
    m_NamesCount.clear();
}
