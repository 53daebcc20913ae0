/*
 * Presents the module's property store as the record table "CFG", one record per configuration
 * group. It reads and writes the store on each call and keeps no copy of the values. SetKeyOrder
 * fixes the groups and their record indexes, and until it is called no group shows. Records builds
 * each group's "{NAME^value~…}" list from the store's current keys. ModifyRecords and SetRecords
 * parse such lists back into property writes.
 */
#include "SimConfigTable.h"

#include "SimModule.h"

#include <algorithm>

namespace {

const QString NameField = QStringLiteral("name");
const QString ItemsField = QStringLiteral("items");

} // namespace

TSimConfigTable::TSimConfigTable(TSimModule &_Module, int _Maximum)
    : TSimTable(QStringLiteral("CFG"), { NameField, ItemsField }, _Maximum)
    , m_Module(_Module)
{ }

void TSimConfigTable::SetKeyOrder(const QStringList &_Keys)
{
    // A group's index is its first appearance in _Keys; keys without a group are skipped, and a
    // repeated group keeps its first place.
    m_KeyOrder = _Keys;
    m_Groups.clear();
    for (const QString &key : _Keys) {
        const QString group = GroupOf(key);
        if (!group.isEmpty() && !m_Groups.contains(group))
            m_Groups.append(group);
    }
}

QList<TSimRecord> TSimConfigTable::Records() const
{
    const QMap<QString, QString> properties = m_Module.Properties();
    QHash<QString, QStringList> keysOfGroup;
    // Keys without a group gather under the empty group, which is never in m_Groups and so is
    // never shown.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        keysOfGroup[GroupOf(it.key())].append(it.key());

    QList<TSimRecord> records;
    for (qsizetype index = 0; index < m_Groups.size(); ++index) {
        const QString &group = m_Groups.at(index);
        QStringList keys = keysOfGroup.value(group);
        // A group with no stored key is skipped but keeps its index, leaving a gap.
        if (keys.isEmpty())
            continue;
        // Listed keys come first in listed order; unlisted keys compare equal, so the stable sort
        // keeps them in the map's alphabetical order.
        std::stable_sort(keys.begin(), keys.end(), [this](const QString &_A, const QString &_B) {
            const qsizetype a = m_KeyOrder.indexOf(_A);
            const qsizetype b = m_KeyOrder.indexOf(_B);
            if (a < 0 || b < 0)
                return a >= 0 && b < 0; // listed keys first; the map gives the rest in order
            return a < b;
        });
        // Each item drops the group prefix and its dot: "IPC1:CFG.IP" in group "IPC1:CFG" gives
        // "IP^" followed by the value.
        QStringList items;
        for (const QString &key : std::as_const(keys))
            items.append(key.mid(group.size() + 1) + QLatin1Char('^') + properties.value(key));
        TSimRecord record;
        record.Index = int(index);
        record.Fields.insert(NameField, group);
        record.Fields.insert(ItemsField, QLatin1Char('{') + items.join(QLatin1Char('~')) + QLatin1Char('}'));
        records.append(record);
    }
    return records;
}

void TSimConfigTable::SetRecords(const QList<TSimRecord> &_Records)
{
    for (const TSimRecord &record : _Records) {
        const QString group = record.Field(NameField);
        // Names are used as written and record indexes are ignored; the group is taken from each
        // record's name field.
        for (const auto &[name, value] : ParseItems(record.Field(ItemsField)))
            m_Module.SetProperty(group + QLatin1Char('.') + name, value);
    }
}

QString TSimConfigTable::GroupOf(const QString &_Key)
{
    const qsizetype colon = _Key.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {};
    // The group ends at the first dot after the first colon: "A.B:C.D" gives "A.B:C".
    const qsizetype dot = _Key.indexOf(QLatin1Char('.'), colon + 1);
    if (dot < 0)
        return {};
    return _Key.left(dot);
}

TSimFieldList TSimConfigTable::ParseItems(const QString &_Items)
{
    QString text = _Items;
    if (text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}')))
        text = text.mid(1, text.size() - 2);
    TSimFieldList items;
    for (const QString &item : text.split(QLatin1Char('~'), Qt::SkipEmptyParts)) {
        // Only the first caret splits, so later carets stay in the value; an item without one gets
        // an empty value.
        const qsizetype caret = item.indexOf(QLatin1Char('^'));
        items.append(
            caret < 0 ? std::pair { item, QString() } : std::pair { item.left(caret), item.mid(caret + 1) });
    }
    return items;
}

TSimReply TSimConfigTable::AddRecord(const TSimFieldList &)
{
    return TSimReply::Error();
}

TSimReply TSimConfigTable::ModifyRecords(const QList<int> &_Indexes, const TSimFieldList &_Fields)
{
    if (_Indexes.isEmpty())
        return TSimReply::Error();
    // Property names come in lower case like every table field; the store keeps upper case.
    QList<std::pair<QString, QString>> writes;
    for (int index : _Indexes) {
        // An index beyond the groups gives an empty group name.
        const QString group = m_Groups.value(index);
        for (const auto &[name, value] : _Fields) {
            if (name == NameField)
                return TSimReply::Error(); // a group cannot be renamed
            const TSimFieldList items
                = name == ItemsField ? ParseItems(value) : TSimFieldList { { name, value } };
            for (const auto &[property, text] : items) {
                // Upper-cased here, for plain fields and for the items of an "items" value alike.
                const QString key = group + QLatin1Char('.') + property.toUpper();
                // Every key is checked before any write, so one unknown or read-only key fails the
                // whole modify and changes nothing.
                if (!m_Module.Property(key) || m_Module.IsReadOnly(key))
                    return TSimReply::Error();
                writes.append({ key, text });
            }
        }
    }
    for (const auto &[key, value] : std::as_const(writes))
        m_Module.SetProperty(key, value);
    return TSimReply::Success();
}

TSimReply TSimConfigTable::DeleteRecords(const QList<int> &)
{
    return TSimReply::Error();
}

TSimReply TSimConfigTable::ResetRecords()
{
    return TSimReply::Error();
}

bool TSimConfigTable::IsKnownField(const QString &_Name) const
{
    // Besides the group name and its item list, every property of a group is a field.
    return !_Name.isEmpty();
}
