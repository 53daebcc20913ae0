/*
 * Keeps one table's records in a map keyed by index and answers the module's table commands on it.
 * Execute picks a command by its text: STATEX and RESET by exact match, ADD by prefix, and
 * anything else goes to RangeCommand. RangeCommand parses the filter, range and field list,
 * narrows the records to the targets, and then counts, deletes, selects or modifies them. Every
 * add, modification and SetRecords passes the record to the completer before it is stored.
 */
#include "SimTable.h"

#include <algorithm>

namespace {

// Separates the lines of a state reply and ends each record line of a select reply.
const QString LineEnd = QStringLiteral("\r\n");

// "<a><b=c>" → { "a", "b=c" }; nullopt unless the text is exactly a run of such groups. A
// group ends at the first ">", so a value may hold "<" but not ">".
std::optional<QStringList> SplitGroups(const QString &_Text)
{
    // An empty text skips the loop and gives an empty list. A character outside a group, such as
    // the "x" in "<a>x<b>", or a group with no closing ">" gives nullopt.
    QStringList groups;
    qsizetype position = 0;
    while (position < _Text.size()) {
        if (_Text.at(position) != QLatin1Char('<'))
            return std::nullopt;
        const qsizetype close = _Text.indexOf(QLatin1Char('>'), position + 1);
        if (close < 0)
            return std::nullopt;
        groups.append(_Text.mid(position + 1, close - position - 1));
        position = close + 1;
    }
    return groups;
}

// The text is trimmed first: " 5" gives 5, while "-1", "" or "x" give nullopt.
std::optional<int> NonNegative(const QString &_Text)
{
    bool ok = false;
    const int value = _Text.trimmed().toInt(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

bool SameValue(const QString &_Stored, const QString &_Wanted)
{
    if (_Stored == _Wanted)
        return true;
    // The program writes numbers without leading zeros where the module may keep them.
    bool storedOk = false;
    bool wantedOk = false;
    // Both sides must parse as whole numbers: "007" matches "7", but "" never matches "0" because
    // an empty text does not parse.
    const qlonglong stored = _Stored.toLongLong(&storedOk);
    const qlonglong wanted = _Wanted.toLongLong(&wantedOk);
    return storedOk && wantedOk && stored == wanted;
}

} // namespace

TSimTable::TSimTable(
    const QString &_Name, const QStringList &_Layout, int _Maximum, const QString &_UniqueField)
    : m_Name(_Name)
    , m_Layout(_Layout)
    , m_Maximum(_Maximum)
    , m_UniqueField(_UniqueField)
{ }

TSimTable::~TSimTable() = default;

QList<TSimRecord> TSimTable::Records() const
{
    return m_Records.values();
}

std::optional<TSimRecord> TSimTable::Record(int _Index) const
{
    for (const TSimRecord &record : Records()) {
        if (record.Index == _Index)
            return record;
    }
    return std::nullopt;
}

void TSimTable::SetRecords(const QList<TSimRecord> &_Records)
{
    m_Records.clear();
    for (const TSimRecord &given : _Records) {
        TSimRecord record;
        // NextIndex reads the records inserted so far in this loop, so a negative index after a
        // record stored under 7 gets 8. Two records with the same index leave only the later one.
        record.Index = given.Index >= 0 ? given.Index : NextIndex();
        for (const QString &field : m_Layout)
            record.Fields.insert(field, given.Fields.value(field));
        Complete(record);
        m_Records.insert(record.Index, record);
    }
}

int TSimTable::AppendRing(const QMap<QString, QString> &_Fields)
{
    // The map's first entry has the lowest index, which is the oldest record; a maximum of 0 or
    // less never drops one. The drop happens before NextIndex, so when the dropped record was the
    // only one, the new record starts again at 0.
    if (m_Maximum > 0 && m_Records.size() >= m_Maximum)
        m_Records.erase(m_Records.begin());
    TSimRecord record;
    record.Index = NextIndex();
    for (const QString &field : m_Layout)
        record.Fields.insert(field, _Fields.value(field));
    Complete(record);
    m_Records.insert(record.Index, record);
    return record.Index;
}

TSimReply TSimTable::Execute(const QString &_Command)
{
    // Exact commands are tested before the "ADD::" prefix; everything else is taken as a range
    // command.
    if (_Command == QLatin1String("STATEX"))
        return StateReply();
    if (_Command == QLatin1String("RESET"))
        return ResetRecords();
    if (_Command.startsWith(QLatin1String("ADD::"))) {
        // Five characters skip "ADD::". An add with no pairs, or with any field outside the
        // layout, is refused before anything is stored.
        const std::optional<TSimFieldList> fields = ParseFieldText(_Command.mid(5));
        if (!fields || fields->isEmpty())
            return TSimReply::Error();
        for (const auto &[name, value] : *fields) {
            if (!IsKnownField(name))
                return TSimReply::Error();
        }
        return AddRecord(*fields);
    }
    return RangeCommand(_Command);
}

QString TSimTable::RecordLine(const TSimRecord &_Record) const
{
    // The index group comes first. A layout field the record lacks gives an empty group "<>".
    QString line = QLatin1Char('<') + QString::number(_Record.Index) + QLatin1Char('>');
    for (const QString &field : m_Layout)
        line += QLatin1Char('<') + _Record.Field(field) + QLatin1Char('>');
    return line;
}

std::optional<TSimFieldList> TSimTable::ParseFieldText(const QString &_Text)
{
    QString text = _Text.trimmed();
    // Braces are stripped only when both are present; a text with just one of them reaches
    // SplitGroups unchanged and fails there.
    if (text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}')))
        text = text.mid(1, text.size() - 2);
    const std::optional<QStringList> groups = SplitGroups(text);
    if (!groups)
        return std::nullopt;
    TSimFieldList fields;
    for (const QString &group : *groups) {
        const qsizetype equals = group.indexOf(QLatin1Char('='));
        // Refuses a group with no "=" (-1) or with an empty name (0). Only the first "=" splits,
        // so "<Name=A=B>" gives ("name", "A=B").
        if (equals <= 0)
            return std::nullopt;
        fields.append({ group.left(equals).trimmed().toLower(), group.mid(equals + 1) });
    }
    return fields;
}

TSimReply TSimTable::AddRecord(const TSimFieldList &_Fields)
{
    // With a maximum of 0 or less, every add is refused.
    if (m_Records.size() >= m_Maximum)
        return TSimReply::Error();
    TSimRecord record;
    record.Index = NextIndex();
    // Every layout field starts empty so the record line has all its groups. The given pairs then
    // overwrite them in order, and a repeated name keeps its last value.
    for (const QString &field : m_Layout)
        record.Fields.insert(field, QString());
    for (const auto &[name, value] : _Fields)
        record.Fields.insert(name, value);
    if (!m_UniqueField.isEmpty()) {
        const QString key = record.Field(m_UniqueField);
        for (const TSimRecord &other : std::as_const(m_Records)) {
            // An empty key never conflicts, so any number of records may leave the unique field
            // empty.
            if (!key.isEmpty() && other.Field(m_UniqueField) == key)
                return TSimReply::Error();
        }
    }
    Complete(record);
    m_Records.insert(record.Index, record);
    return TSimReply::Success();
}

TSimReply TSimTable::ModifyRecords(const QList<int> &_Indexes, const TSimFieldList &_Fields)
{
    // A modification that meets no record changed nothing: the module says so rather than
    // letting the program believe its edit was stored.
    if (_Indexes.isEmpty())
        return TSimReply::Error();
    // Works on a copy, so a uniqueness clash leaves the table as it was.
    QMap<int, TSimRecord> changed = m_Records;
    for (int index : _Indexes) {
        TSimRecord &record = changed[index];
        for (const auto &[name, value] : _Fields)
            record.Fields.insert(name, value);
        Complete(record);
    }
    if (!m_UniqueField.isEmpty()) {
        QStringList keys;
        // Checks the whole table after the change, not only the edited records. With uids "A" and
        // "B", setting uid=A on the second gives "A" twice and the command fails.
        for (const TSimRecord &record : std::as_const(changed)) {
            const QString key = record.Field(m_UniqueField);
            if (!key.isEmpty() && keys.contains(key))
                return TSimReply::Error();
            keys.append(key);
        }
    }
    m_Records = changed;
    return TSimReply::Success();
}

TSimReply TSimTable::DeleteRecords(const QList<int> &_Indexes)
{
    // Deleting what is not there succeeds: the program sends the deletion of a record it
    // added and removed again before ever writing it.
    for (int index : _Indexes)
        m_Records.remove(index);
    return TSimReply::Success();
}

TSimReply TSimTable::ResetRecords()
{
    m_Records.clear();
    return TSimReply::Success();
}

bool TSimTable::IsKnownField(const QString &_Name) const
{
    return m_Layout.contains(_Name);
}

int TSimTable::NextIndex() const
{
    // The map's last entry has the highest index. With 0, 1 and 5 in use the next index is 6, and
    // after 5 is deleted it is 2 again.
    const QList<TSimRecord> records = Records();
    return records.isEmpty() ? 0 : records.last().Index + 1;
}

void TSimTable::Complete(TSimRecord &_Record) const
{
    if (m_Completer)
        m_Completer(_Record);
}

TSimReply TSimTable::StateReply() const
{
    // The program takes the maximum from the third line and the count from the fifth, each
    // as the text that starts one character after the "=": the module puts a blank there.
    const QList<TSimRecord> records = Records();
    // ROWSIZE grows by 32 per layout field, so a three-field table reports 112. INDEXF and INDEXL
    // are the lowest and highest index in use, both 0 in an empty table.
    const QStringList lines {
        QStringLiteral("NAME= ") + m_Name,
        QStringLiteral("VERSION= 3"),
        QStringLiteral("ROWMAX= %1").arg(m_Maximum),
        QStringLiteral("ROWSIZE= %1").arg(16 + 32 * m_Layout.size()),
        QStringLiteral("ROWCNT= %1").arg(records.size()),
        QStringLiteral("INDEXF= %1").arg(records.isEmpty() ? 0 : records.first().Index),
        QStringLiteral("INDEXL= %1").arg(records.isEmpty() ? 0 : records.last().Index),
    };
    return TSimReply::Success(lines.join(LineEnd));
}

TSimReply TSimTable::RangeCommand(const QString &_Command)
{
    // filter "::[" range "]::" field list
    const qsizetype open = _Command.indexOf(QLatin1String("::["));
    // In "<uid=X>::[*]::{<DEL>}" the filter is "<uid=X>", the range "*" and the field list
    // "{<DEL>}". The field list starts three characters after the "]".
    if (open < 0)
        return TSimReply::Error();
    const qsizetype close = _Command.indexOf(QLatin1Char(']'), open + 3);
    if (close < 0 || _Command.mid(close + 1, 2) != QLatin1String("::"))
        return TSimReply::Error();
    // An empty filter, as in "::[+0,10]::…", parses to an empty list and matches every record.
    const std::optional<TSimFieldList> filter = ParseFieldText(_Command.left(open));
    if (!filter)
        return TSimReply::Error();
    for (const auto &[name, value] : *filter) {
        if (!IsKnownField(name))
            return TSimReply::Error();
    }
    const QString range = _Command.mid(open + 3, close - open - 3);
    const QString fieldList = _Command.mid(close + 3);

    QList<TSimRecord> matching;
    for (const TSimRecord &record : Records()) {
        if (Matches(record, *filter))
            matching.append(record);
    }
    QList<TSimRecord> targets;
    if (range == QLatin1String("*")) {
        targets = matching;
    } else {
        // The sign is dropped before splitting, so "+0,10" gives 0 and 10. Both numbers must be
        // present and non-negative before the sign is checked.
        const QStringList numbers = range.mid(1).split(QLatin1Char(','));
        const std::optional<int> first = numbers.size() == 2 ? NonNegative(numbers.at(0)) : std::nullopt;
        const std::optional<int> count = numbers.size() == 2 ? NonNegative(numbers.at(1)) : std::nullopt;
        if (!first || !count)
            return TSimReply::Error();
        if (range.startsWith(QLatin1Char('+'))) {
            // From the first index upwards: gaps are skipped, not counted.
            for (const TSimRecord &record : std::as_const(matching)) {
                // With matching indexes 0, 1, 5, 6 and 7, "+3,2" selects 5 and 6.
                if (record.Index >= *first && targets.size() < *count)
                    targets.append(record);
            }
        } else if (range.startsWith(QLatin1Char('-'))) {
            // Position p counts back from the newest record (1 = the newest); the records
            // come oldest first.
            const qsizetype start = matching.size() - *first;
            // With five matching records, "-2,3" starts at position 3 and takes positions 3 and 4,
            // the two newest. Positions past the end are skipped, so fewer than count records may
            // come back.
            for (qsizetype i = start; i < start + *count; ++i) {
                if (i >= 0 && i < matching.size())
                    targets.append(matching.at(i));
            }
        } else {
            return TSimReply::Error();
        }
    }

    // The count is of the selected targets, not of the whole table, and only these two exact
    // spellings are understood.
    if (fieldList == QLatin1String("__ROWCNT?,__ROWMAX?"))
        return TSimReply::Success(
            QStringLiteral("__ROWCNT=%1,__ROWMAX=%2").arg(targets.size()).arg(m_Maximum));
    if (fieldList == QLatin1String("__ROWCNT?"))
        return TSimReply::Success(QStringLiteral("__ROWCNT=%1").arg(targets.size()));
    if (!fieldList.startsWith(QLatin1Char('{')) || !fieldList.endsWith(QLatin1Char('}')))
        return TSimReply::Error();
    const QString inner = fieldList.mid(1, fieldList.size() - 2);
    QList<int> indexes;
    for (const TSimRecord &record : std::as_const(targets))
        indexes.append(record.Index);
    if (inner == QLatin1String("<DEL>"))
        return DeleteRecords(indexes);

    const std::optional<QStringList> groups = SplitGroups(inner);
    if (!groups || groups->isEmpty())
        return TSimReply::Error();
    // Only a list where every group ends in "?" is a select. A mix such as "<name?><a=1>" goes on
    // to ParseFieldText, which refuses the "name?" group because it has no "=".
    const bool isQuery = std::all_of(groups->cbegin(), groups->cend(),
        [](const QString &_Group) { return _Group.endsWith(QLatin1Char('?')); });
    if (isQuery)
        return SelectReply(targets, *groups);
    const std::optional<TSimFieldList> fields = ParseFieldText(inner);
    if (!fields)
        return TSimReply::Error();
    for (const auto &[name, value] : *fields) {
        if (!IsKnownField(name))
            return TSimReply::Error();
    }
    return ModifyRecords(indexes, *fields);
}

TSimReply TSimTable::SelectReply(const QList<TSimRecord> &_Records, const QStringList &_Columns) const
{
    // "__INDEXL()?" is the index, "()?" every field of the layout, "name?" one field.
    QStringList columns;
    for (const QString &group : _Columns) {
        // Dropping the "?" and lower-casing lets "__INDEXL()?" match in any case. On layout {a,
        // b}, "<__INDEXL()?><()?>" for record 4 with a=x gives "<4><x><>" and CR LF.
        const QString column = group.chopped(1).toLower();
        if (column == QLatin1String("__indexl()")) {
            columns.append(column);
        } else if (column == QLatin1String("()")) {
            columns.append(m_Layout);
        } else if (IsKnownField(column)) {
            columns.append(column);
        } else {
            return TSimReply::Error();
        }
    }
    QString text;
    for (const TSimRecord &record : _Records) {
        for (const QString &column : std::as_const(columns)) {
            const QString value = column == QLatin1String("__indexl()") ? QString::number(record.Index)
                                                                        : record.Field(column);
            text += QLatin1Char('<') + value + QLatin1Char('>');
        }
        // Every record line ends with CR LF: the program drops what follows the last CR.
        text += LineEnd;
        if (m_DoubleLineBreaks)
            text += LineEnd;
    }
    return TSimReply::Success(text);
}

bool TSimTable::Matches(const TSimRecord &_Record, const TSimFieldList &_Filter) const
{
    for (const auto &[name, value] : _Filter) {
        if (!SameValue(_Record.Field(name), value))
            return false;
    }
    return true;
}
