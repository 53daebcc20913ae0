/*
 * Builds the simulated module's record tables, registers one command handler per table, and runs
 * every table access under one lock. Module commands arrive through Execute, which refuses changes
 * the module does not allow before it takes the lock. "TAB =>" settings go into a key-value store
 * that ReportsOn reads. The event-list functions change that table under the lock, collect any
 * "DBEV:" reports while holding it, and send them only after releasing it. Seed refuses the
 * configuration table and Clear leaves it untouched.
 */
#include "SimTables.h"

#include "SimConfigTable.h"
#include "SimModule.h"

namespace {

// Numbered("s", 1, 3) gives s1, s2 and s3; a last number below the first gives an empty list.
QStringList Numbered(const char *_Prefix, int _First, int _Last)
{
    QStringList names;
    for (int n = _First; n <= _Last; ++n)
        names.append(QString::fromLatin1(_Prefix) + QString::number(n));
    return names;
}

// The notification fields the three event tables share after their template name.
QStringList DestinationFields()
{
    // Gives 33 names: s1 to s10, t1 to t10, e1 to e4, p1 to p4 and the five named ones.
    return Numbered("s", 1, 10) + Numbered("t", 1, 10) + Numbered("e", 1, 4) + Numbered("p", 1, 4)
        + QStringList { QStringLiteral("vi"), QStringLiteral("msg"), QStringLiteral("rp1"),
              QStringLiteral("rp2"), QStringLiteral("cam") };
}

QStringList Fields(std::initializer_list<const char *> _Names)
{
    QStringList names;
    for (const char *name : _Names)
        names.append(QString::fromLatin1(name));
    return names;
}

// Keys that a seeded record gets unique: they identify a record for the module or the
// program's uniqueness rules.
const QStringList SeedKeys = Fields({ "uid", "name", "id", "vkey", "cmd" });

// A uid is the number added to a fixed base, written as ten zero-padded upper-case hex digits, and
// an id is "IN" plus the number. Other keys follow the prototype: a numeric one gives the bare
// number, other text gives that text plus a blank and the number, and an empty one gives the
// upper-case field name, so "name" for record 3 becomes "NAME 3".
QString SeededValue(const QString &_Field, const QString &_Prototype, int _Number)
{
    if (_Field == QLatin1String("uid"))
        return QStringLiteral("%1").arg(0x5EED000000LL + _Number, 10, 16, QLatin1Char('0')).toUpper();
    if (_Field == QLatin1String("id"))
        return QStringLiteral("IN%1").arg(_Number);
    bool numeric = false;
    _Prototype.toInt(&numeric);
    if (numeric)
        return QString::number(_Number);
    return (_Prototype.isEmpty() ? _Field.toUpper() : _Prototype) + QLatin1Char(' ')
        + QString::number(_Number);
}

// Whether a table command changes the table (RESET, ADD, a record's fields, DEL) rather than
// reading it.
bool IsChange(const QString &_Command)
{
    // Only the part after "]::{" decides, so a "=" in the filter does not count.
    // "<uid=X>::[*]::{<name?>}" is a read and "…::{<name=Y>}" is a change; STATEX is a read.
    if (_Command == QLatin1String("RESET") || _Command.startsWith(QLatin1String("ADD::")))
        return true;
    const qsizetype fields = _Command.indexOf(QLatin1String("]::{"));
    if (fields < 0)
        return false;
    const QString inner = _Command.mid(fields + 4);
    return inner.startsWith(QLatin1String("<DEL>")) || inner.contains(QLatin1Char('='));
}

} // namespace

TSimTables::TSimTables(TSimModule &_Module)
    : m_Module(_Module)
{
    // The table map owns the configuration table, and m_Config keeps a plain pointer to it so
    // Seed, Clear and SetConfigKeyOrder can tell it apart or reach its own interface.
    auto config = std::make_unique<TSimConfigTable>(_Module, 128);
    m_Config = config.get();
    Add(std::move(config));

    const QStringList eventHead = Fields({ "ccode", "ctype", "cpart", "czone", "sname" });
    Add(std::make_unique<TSimTable>(
        QStringLiteral("EVSCH"), Fields({ "name" }) + Numbered("pr", 1, 6), 10, QStringLiteral("name")));
    Add(std::make_unique<TSimTable>(QStringLiteral("INCF"),
        Fields({ "id", "name", "pol", "isen", "osen", "ed", "ld", "h24", "lim", "forc", "fol" }), 8,
        QStringLiteral("id")));
    auto inputEvents = std::make_unique<TSimTable>(QStringLiteral("INEV"),
        Fields({ "inid", "input", "name", "uid" }) + eventHead + DestinationFields(), 64,
        QStringLiteral("uid"));
    // Derives "input" from "inid": "3" gives "IN3" and an empty inid gives an empty input. The
    // completer runs after every add, modification and SetRecords, so a written "input" is always
    // replaced.
    inputEvents->SetCompleter([](TSimRecord &_Record) {
        const QString input = _Record.Field(QStringLiteral("inid"));
        _Record.Fields.insert(
            QStringLiteral("input"), input.isEmpty() ? QString() : QStringLiteral("IN") + input);
    });
    Add(std::move(inputEvents));
    Add(std::make_unique<TSimTable>(QStringLiteral("SRVEV"),
        Fields({ "etype", "evq", "ecm", "name", "uid" }) + eventHead + DestinationFields(), 64,
        QStringLiteral("uid")));
    Add(std::make_unique<TSimTable>(QStringLiteral("UEVCFG"),
        Fields({ "name", "cmd", "ecm", "uid" }) + eventHead + DestinationFields(), 32,
        QStringLiteral("uid")));
    Add(std::make_unique<TSimTable>(
        QStringLiteral("CFGACR"), Fields({ "uid", "list" }), 16, QStringLiteral("uid")));
    Add(std::make_unique<TSimTable>(
        QStringLiteral("VFLIST"), Fields({ "name", "caption", "st" }), 15, QStringLiteral("name")));
    Add(std::make_unique<TSimTable>(QString::fromLatin1(EventsTable),
        Fields({ "uid", "time", "type", "ctab", "name", "cuser", "ccode", "cpart", "czone" })
            + Numbered("m", 1, 4) + Fields({ "c1", "c2" }) + Numbered("s", 1, 10) + Numbered("t", 1, 10)
            + Numbered("e", 1, 4) + Numbered("p", 1, 4),
        1000, QStringLiteral("uid")));
    Add(std::make_unique<TSimTable>(QStringLiteral("DEBLOG"), Fields({ "time", "text" }), 500));
    Add(std::make_unique<TSimTable>(
        QStringLiteral("GFOTA"), Fields({ "vkey", "url", "comm" }), 4, QStringLiteral("vkey")));
}

TSimTables::~TSimTables() = default;

std::shared_ptr<TSimTables> TSimTables::Attach(TSimModule &_Module)
{
    // Each handler holds the shared pointer, so the tables live as long as the module keeps its
    // handlers. Each table is registered under its name followed by "::".
    auto tables = std::make_shared<TSimTables>(_Module);
    for (const QString &name : tables->Names()) {
        _Module.RegisterCommand(name + QStringLiteral("::"),
            [tables, name](const QString &_Argument) { return tables->Execute(name, _Argument); });
    }
    _Module.RegisterCommand(QStringLiteral("TAB =>"),
        [tables](const QString &_Argument) { return tables->ExecuteSetting(_Argument); });
    return tables;
}

void TSimTables::Add(std::unique_ptr<TSimTable> _Table)
{
    // The name is read before the move empties _Table; a second table with the same name replaces
    // the first.
    const QString name = _Table->Name();
    m_Tables[name] = std::move(_Table);
}

TSimTable *TSimTables::Find(const QString &_Table) const
{
    // Takes no lock, because every caller already holds m_Lock.
    const auto it = m_Tables.find(_Table);
    return it == m_Tables.end() ? nullptr : it->second.get();
}

QStringList TSimTables::Names() const
{
    std::lock_guard lock(m_Lock);
    QStringList names;
    for (const auto &[name, table] : m_Tables)
        names.append(name);
    return names;
}

bool TSimTables::Contains(const QString &_Table) const
{
    std::lock_guard lock(m_Lock);
    return Find(_Table) != nullptr;
}

QStringList TSimTables::Layout(const QString &_Table) const
{
    std::lock_guard lock(m_Lock);
    const TSimTable *table = Find(_Table);
    return table ? table->Layout() : QStringList();
}

int TSimTables::Maximum(const QString &_Table) const
{
    std::lock_guard lock(m_Lock);
    const TSimTable *table = Find(_Table);
    return table ? table->Maximum() : 0;
}

void TSimTables::SetMaximum(const QString &_Table, int _Maximum)
{
    std::lock_guard lock(m_Lock);
    if (TSimTable *table = Find(_Table))
        table->SetMaximum(_Maximum);
}

QList<TSimRecord> TSimTables::Records(const QString &_Table) const
{
    std::lock_guard lock(m_Lock);
    const TSimTable *table = Find(_Table);
    return table ? table->Records() : QList<TSimRecord>();
}

std::optional<TSimRecord> TSimTables::Record(const QString &_Table, int _Index) const
{
    std::lock_guard lock(m_Lock);
    const TSimTable *table = Find(_Table);
    return table ? table->Record(_Index) : std::nullopt;
}

QString TSimTables::RecordLine(const QString &_Table, const TSimRecord &_Record) const
{
    std::lock_guard lock(m_Lock);
    const TSimTable *table = Find(_Table);
    return table ? table->RecordLine(_Record) : QString();
}

void TSimTables::SetRecords(const QString &_Table, const QList<TSimRecord> &_Records)
{
    std::lock_guard lock(m_Lock);
    if (TSimTable *table = Find(_Table))
        table->SetRecords(_Records);
}

bool TSimTables::Seed(const QString &_Table, int _Count, int _GapEvery)
{
    std::lock_guard lock(m_Lock);
    TSimTable *table = Find(_Table);
    if (!table || table == m_Config || _Count < 0)
        return false;
    const QList<TSimRecord> existing = table->Records();
    // Each seeded record starts as a copy of the first existing record, so all of them share its
    // values and only the key fields differ.
    const TSimRecord prototype = existing.isEmpty() ? TSimRecord() : existing.first();
    QList<TSimRecord> records;
    for (int i = 0; i < _Count; ++i) {
        TSimRecord record = prototype;
        // With _GapEvery 3 the indexes run 0, 1, 2, 4, 5, 6, 8, leaving one gap after every three;
        // a value of 0 or less leaves no gaps.
        record.Index = i + (_GapEvery > 0 ? i / _GapEvery : 0);
        for (const QString &field : table->Layout()) {
            if (SeedKeys.contains(field))
                record.Fields.insert(field, SeededValue(field, prototype.Field(field), i + 1));
        }
        records.append(record);
    }
    // The maximum only grows, so the seeded count fits. A count of 0 empties the table and still
    // returns true.
    if (table->Maximum() < _Count)
        table->SetMaximum(_Count);
    table->SetRecords(records);
    return true;
}

void TSimTables::Clear()
{
    std::lock_guard lock(m_Lock);
    for (const auto &[name, table] : m_Tables) {
        // Keeps the configuration table's records, empties every other table and drops all stored
        // settings.
        if (table.get() != m_Config)
            table->SetRecords({});
    }
    m_Settings.clear();
}

void TSimTables::SetConfigKeyOrder(const QStringList &_Keys)
{
    std::lock_guard lock(m_Lock);
    m_Config->SetKeyOrder(_Keys);
}

void TSimTables::SetDoubleLineBreaks(bool _On)
{
    std::lock_guard lock(m_Lock);
    for (const auto &[name, table] : m_Tables)
        table->SetDoubleLineBreaks(_On);
}

QString TSimTables::Setting(const QString &_Table, const QString &_Name) const
{
    std::lock_guard lock(m_Lock);
    return m_Settings.value(_Table + QLatin1Char('.') + _Name);
}

TSimReply TSimTables::Execute(const QString &_Table, const QString &_Command)
{
    // The module changes its tables for a logged-in administrator only.
    if (IsChange(_Command) && !m_Module.Allows(1))
        return TSimReply::Error();
    // The permission check runs before the lock and the lookup, so a refused change on an unknown
    // table gets the same error as an unknown table.
    std::lock_guard lock(m_Lock);
    TSimTable *table = Find(_Table);
    return table ? table->Execute(_Command) : TSimReply::Error();
}

TSimReply TSimTables::ExecuteSetting(const QString &_Argument)
{
    // table "<" index ">" name "=" value; the index is two digits ("00").
    const QString text = _Argument.trimmed();
    // "INEV<00>X=1" stores "1" under "INEV.X". The checks refuse a missing or leading "<" (an
    // empty table name), a missing ">", and a missing "=" or an empty name after ">". The index
    // must parse as a number but is not stored.
    const qsizetype open = text.indexOf(QLatin1Char('<'));
    const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
    const qsizetype equals = text.indexOf(QLatin1Char('='), close + 1);
    if (open <= 0 || close < 0 || equals <= close + 1)
        return TSimReply::Error();
    bool numeric = false;
    text.mid(open + 1, close - open - 1).toInt(&numeric);
    const QString table = text.left(open);
    std::lock_guard lock(m_Lock);
    if (!numeric || !Find(table))
        return TSimReply::Error();
    m_Settings.insert(
        table + QLatin1Char('.') + text.mid(close + 1, equals - close - 1), text.mid(equals + 1));
    return TSimReply::Success();
}

bool TSimTables::ReportsOn(const QString &_Kind) const
{
    // The event list's "EVREP_<kind>" setting must be "1", and the module's "SLOG:ENABLED"
    // property must contain "DBEV". It reads m_Settings without locking, so the callers call it
    // while holding m_Lock.
    return m_Settings.value(QString::fromLatin1(EventsTable) + QStringLiteral(".EVREP_") + _Kind)
        == QLatin1String("1")
        && m_Module.Property(QStringLiteral("SLOG:ENABLED"))
               .value_or(QString())
               .contains(QLatin1String("DBEV"));
}

int TSimTables::AppendEvent(const QMap<QString, QString> &_Fields)
{
    QStringList reports;
    int index = -1;
    {
        std::lock_guard lock(m_Lock);
        TSimTable *events = Find(QString::fromLatin1(EventsTable));
        index = events->AppendRing(_Fields);
        if (ReportsOn(QStringLiteral("ADD"))) {
            const TSimRecord record = *events->Record(index);
            const QString line = events->RecordLine(record);
            // Drops the leading index group: "<5><A1><…>" leaves "<A1><…>", so the report reads
            // "DBEV:5$add$A1$<A1><…>".
            const QString data = line.mid(line.indexOf(QLatin1Char('>')) + 1);
            reports.append(QStringLiteral("DBEV:%1$add$%2$%3")
                               .arg(index)
                               .arg(record.Field(QStringLiteral("uid")), data));
        }
    }
    // Reports leave after the lock is released, so sending never runs while the tables are held.
    SendReports(reports);
    return index;
}

bool TSimTables::ChangeEvent(const QString &_Uid, const QString &_Field, const QString &_Value)
{
    QStringList reports;
    {
        std::lock_guard lock(m_Lock);
        TSimTable *events = Find(QString::fromLatin1(EventsTable));
        // Lower-cased to match the layout; the report writes the name back in upper case.
        const QString field = _Field.toLower();
        if (!events->Layout().contains(field))
            return false;
        // The change goes through the ordinary command path. An unknown uid (no targets) or a
        // uniqueness clash makes it fail, and then nothing is reported.
        const QString command = QStringLiteral("<uid=%1>::[*]::{<%2=%3>}").arg(_Uid, field, _Value);
        if (!events->Execute(command).Ok)
            return false;
        const QList<TSimRecord> records = events->Records();
        // The search runs after the change, so changing the uid itself makes it miss and no report
        // is sent.
        const auto it = std::find_if(records.cbegin(), records.cend(),
            [&](const TSimRecord &_Record) { return _Record.Field(QStringLiteral("uid")) == _Uid; });
        if (ReportsOn(QStringLiteral("CHONE")) && it != records.cend()) {
            reports.append(
                QStringLiteral("DBEV:%1$mod$%2$:<%3=%4>:").arg(it->Index).arg(_Uid, field.toUpper(), _Value));
        }
    }
    SendReports(reports);
    return true;
}

bool TSimTables::DeleteEvent(const QString &_Uid)
{
    QStringList reports;
    {
        std::lock_guard lock(m_Lock);
        TSimTable *events = Find(QString::fromLatin1(EventsTable));
        // The record is looked up first because deleting an absent uid still succeeds. The lookup
        // gives both the false return and the index the report needs after the record is gone.
        const QList<TSimRecord> records = events->Records();
        const auto it = std::find_if(records.cbegin(), records.cend(),
            [&](const TSimRecord &_Record) { return _Record.Field(QStringLiteral("uid")) == _Uid; });
        if (it == records.cend())
            return false;
        events->Execute(QStringLiteral("<uid=%1>::[*]::{<DEL>}").arg(_Uid));
        if (ReportsOn(QStringLiteral("DEL")))
            reports.append(QStringLiteral("DBEV:%1$del$%2").arg(it->Index).arg(_Uid));
    }
    SendReports(reports);
    return true;
}

void TSimTables::SendReports(const QStringList &_Reports)
{
    // Each report goes out as a separate unasked message, in the order collected.
    for (const QString &report : _Reports)
        m_Module.SendUnasked(report);
}
