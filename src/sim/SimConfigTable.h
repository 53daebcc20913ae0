#pragma once

// The module's configuration groups (table "CFG") as a record table over its property
// store. A record is one group, "IPC1:CFG" for the keys "IPC1:CFG.IP", "IPC1:CFG.PORT", …,
// with the group's properties as "{IP^value~PORT^value…}". Nothing is kept twice: a
// property written with "PROP => " shows in the next select, and a group modified through
// the table ("CFG::<name=IPC1:CFG>::[*]::{<port=3334>}") changes the properties.
//
// The groups keep fixed indexes (their place in the key order), so a group without any
// stored key leaves a gap. Groups cannot be added, deleted or reset.
#include "SimTable.h"

class TSimModule;

class TSimConfigTable final : public TSimTable
{
public:
    TSimConfigTable(TSimModule &_Module, int _Maximum);

    // The configuration keys in order: the order of their groups is the order of the
    // records, and within a group the keys follow this order (keys not listed come after,
    // alphabetically).
    void SetKeyOrder(const QStringList &_Keys);
    QStringList KeyOrder() const { return m_KeyOrder; }

    QList<TSimRecord> Records() const override;
    // Writes the properties of the records' "items" into the store.
    void SetRecords(const QList<TSimRecord> &_Records) override;

    // "IPC1:CFG.LFQ" → "IPC1:CFG"; empty for a key without a group ("ID:UID").
    static QString GroupOf(const QString &_Key);
    // "{IP^1.2.3.4~PORT^3333}" → the pairs, names as written.
    static TSimFieldList ParseItems(const QString &_Items);

protected:
    TSimReply AddRecord(const TSimFieldList &_Fields) override;
    TSimReply ModifyRecords(const QList<int> &_Indexes, const TSimFieldList &_Fields) override;
    TSimReply DeleteRecords(const QList<int> &_Indexes) override;
    TSimReply ResetRecords() override;
    bool IsKnownField(const QString &_Name) const override;

private:
    TSimModule &m_Module;
    QStringList m_KeyOrder;
    QStringList m_Groups;
};
