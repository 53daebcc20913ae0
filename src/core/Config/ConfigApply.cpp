/*
 * Applies a configuration snapshot to the connected module's data: its properties and the records
 * of the event-model tables. Apply checks everything first (the writer's rights, the snapshot's
 * own contents, each changed property, then each table through CheckTables) and only then changes
 * anything, properties through SetProperties and tables through ApplyTables. Checks and changes
 * compare against a TConfigSnapshot captured from the module before any change, and ApplyTables
 * relies on CheckTables having passed against that same capture. Rule checks use a TRuleContext
 * built fresh from the main data module, so they see the current privilege level.
 */
#include "ConfigApply.h"

#include "Config/RecordChanges.h"
#include "DataModules/AdminPermissionsDM.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/ModuleProperties.h"
#include "DataModules/RecordStatus.h"

#include <QSet>

#include <algorithm>

namespace {

// Linear search by table name; nullptr when no source has that name, which both callers treat as a
// table whose values are not written.
const TConfigSnapshot::TTableSource *FindSource(
    const QList<TConfigSnapshot::TTableSource> &_Sources, const QString &_Name)
{
    const auto source = std::find_if(_Sources.cbegin(), _Sources.cend(),
        [&_Name](const TConfigSnapshot::TTableSource &_Source) { return _Source.Name == _Name; });
    return source == _Sources.cend() ? nullptr : &*source;
}

// A field whose text cannot be read counts as empty, so comparisons never throw; an empty given
// value then matches it and counts as no change.
QString ValueOf(const TMemField &_Field)
{
    try {
        return _Field.AsString();
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace

// Holds references only: the main data module and the event models must outlive this object.
TConfigApply::TConfigApply(TdmMain &_Main, TEventModels &_Models)
    : m_Main(_Main)
    , m_Models(_Models)
{ }

// Built anew on every call, so a change of privilege level between calls is seen.
TRuleContext TConfigApply::Context() const
{
    return TRuleContext::Of(m_Main);
}

bool TConfigApply::CanWrite(QString &_Message) const
{
    // Only levels at or above plAdmin may write; any lower level gets ReadOnlyMessage.
    if (Context().PrivilegeLevel >= plAdmin)
        return true;
    _Message = QString::fromLatin1(ReadOnlyMessage);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Properties

TRuleResult TConfigApply::CheckProperty(const QString &_Key, const QString &_Value) const
{
    // Checks one value without storing it: the field must exist, the module-property rules must
    // accept it, and the field's type must convert it.
    TMemData &properties = m_Main.mdModuleProperties();
    TMemField *field = properties.FindField(_Key);
    if (field == nullptr) {
        TRuleResult result;
        result.Constant = QStringLiteral("InvalidValue");
        result.Type = mtError;
        result.Text = QStringLiteral("%1: no such property").arg(_Key);
        return result;
    }
    const TFieldRules &rules = TFieldRules::ModuleProperties();
    const TRuleContext context = Context();
    TRuleResult result = rules.Accepts(field->Name(), _Value, context);
    if (!result.Ok())
        return result;
    try {
        // Called only to see whether it throws; a type error becomes InvalidValue with the
        // conversion's own message in parentheses.
        field->Convert(_Value);
    } catch (const std::exception &_Error) {
        result = TFieldRules::Refused(field->Name(), QStringLiteral("InvalidValue"), mtError);
        result.Text += QStringLiteral(" (") + QString::fromUtf8(_Error.what()) + QLatin1Char(')');
    }
    return result;
}

bool TConfigApply::SetProperties(
    const QList<std::pair<QString, QString>> &_Values, QStringList &_Changes, QString &_Message)
{
    if (!CanWrite(_Message))
        return false;
    TMemData &properties = m_Main.mdModuleProperties();
    properties.CheckBrowseMode();
    // First pass: every differing value is checked before any is written, so one refused value
    // leaves all properties as they were.
    for (const auto &[key, value] : _Values) {
        // A value given as the module has it is no change, whatever its length.
        if (const TMemField *field = properties.FindField(key); field && ValueOf(*field) == value)
            continue;
        const TRuleResult result = CheckProperty(key, value);
        if (!result.Ok()) {
            _Message = result.Text;
            return false;
        }
    }

    // What every field was, so a refusal of a companion puts everything back.
    QList<std::pair<QString, QString>> before;
    // Every field is captured, not only the given ones, because setting a key can change its
    // companions too, and restore must undo those.
    for (int i = 0; i < properties.FieldCount(); ++i)
        before.append({ properties.Field(i).Name(), ValueOf(properties.Field(i)) });
    // Writes back each field whose value differs from its capture, one Edit/Post each; display
    // fields are not written back.
    const auto restore = [&] {
        properties.CheckBrowseMode();
        for (const auto &[name, value] : std::as_const(before)) {
            TMemField &field = properties.FieldByName(name);
            if (ModuleProperties::IsDisplayField(name) || ValueOf(field) == value)
                continue;
            properties.Edit();
            field.SetAsString(value);
            properties.Post();
        }
    };

    const TFieldRules &rules = TFieldRules::ModuleProperties();
    QStringList changed;
    try {
        // Second pass: each differing value is posted on its own, and only values actually changed
        // are remembered for the companion check and the change list.
        for (const auto &[key, value] : _Values) {
            TMemField &field = properties.FieldByName(key);
            if (ValueOf(field) == value)
                continue;
            properties.Edit();
            field.SetAsString(value);
            properties.Post();
            changed << field.Name();
        }
        // A module key brings its shown companion along: that value has to pass too.
        const TRuleContext context = Context();
        // Each changed key's companions with DisplaySuffix and HexSuffix, where they exist, are
        // checked in the values the module now holds; the first refusal restores every field.
        for (const QString &key : std::as_const(changed)) {
            for (const QString &suffix : { ModuleProperties::DisplaySuffix, ModuleProperties::HexSuffix }) {
                const TMemField *companion = properties.FindField(key + suffix);
                if (companion == nullptr)
                    continue;
                const TRuleResult result = rules.Check(companion->Name(), ValueOf(*companion), context);
                if (!result.Ok()) {
                    _Message = result.Text;
                    restore();
                    return false;
                }
            }
        }
    } catch (const std::exception &_Error) {
        // An exception mid-edit drops the pending edit before restore writes the captured values
        // back.
        properties.Cancel();
        _Message = QString::fromUtf8(_Error.what());
        restore();
        return false;
    }
    // Reached only when every change and companion passed; _Changes is untouched on any failure.
    // Each changed key adds one "property <key>" line.
    for (const QString &key : std::as_const(changed))
        _Changes << QStringLiteral("property %1").arg(key);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Whole files

bool TConfigApply::CheckTables(
    const TConfigSnapshot &_Snapshot, const TConfigSnapshot &_Current, QString &_Message) const
{
    // Checks the snapshot's tables against the captured current ones without changing anything;
    // the first problem sets _Message and returns false.
    const QList<TConfigSnapshot::TTableSource> sources = TConfigSnapshot::TableSources(m_Main, m_Models);
    TRecordChanges records(m_Main, m_Models);
    for (const TConfigSnapshot::TTable &table : _Snapshot.Tables) {
        const TConfigSnapshot::TTable *model = _Current.FindTable(table.Name);
        if (model == nullptr) {
            _Message = QStringLiteral("table %1: no such table").arg(table.Name);
            return false;
        }
        const TConfigSnapshot::TTableSource *source = FindSource(sources, table.Name);
        const QString fixed = records.FixedReason(table.Name);
        // indexOf gives -1 when the key is not a snapshot field, and value(-1) then yields an
        // empty key for every record.
        const qsizetype keyColumn = table.Fields.indexOf(table.Key);
        // The key must be the same field as the module's, or records could not be matched by key.
        if (table.Key != model->Key) {
            _Message
                = QStringLiteral("table %1: its key is %2, not %3").arg(table.Name, model->Key, table.Key);
            return false;
        }
        // The snapshot's keys, kept for the removal check below; duplicate keys collapse into one.
        QSet<QString> keys;
        for (const QStringList &record : table.Records) {
            const QString key = record.value(keyColumn);
            const QString name = QStringLiteral("%1[%2]").arg(table.Name, key);
            keys.insert(key);
            // A key the module already has marks an existing record; any other is an addition,
            // allowed only in a table with no fixed reason and for a key TRecordChanges knows.
            if (model->FindRecord(key) >= 0)
                continue;
            if (!fixed.isEmpty() || !records.IsKnownKey(table.Name, key)) {
                _Message
                    = QStringLiteral("%1: records cannot be added to this table (%2)")
                          .arg(name, fixed.isEmpty() ? QStringLiteral("not one of its fixed rows") : fixed);
                return false;
            }
        }
        const qsizetype modelKeyColumn = model->Fields.indexOf(model->Key);
        // Module records whose key the snapshot lacks would be removed; the same rule as for
        // additions applies.
        for (const QStringList &record : model->Records) {
            const QString key = record.value(modelKeyColumn);
            if (keys.contains(key))
                continue;
            if (!fixed.isEmpty() || !records.IsKnownKey(table.Name, key)) {
                _Message = QStringLiteral("%1[%2]: records cannot be removed from this table (%3)")
                               .arg(table.Name, key,
                                   fixed.isEmpty() ? QStringLiteral("not one of its fixed rows") : fixed);
                return false;
            }
        }
        // Additions and removals are checked for every table, field and value checks only for
        // tables whose values are written.
        if (source == nullptr || !source->Writable)
            continue;
        // A snapshot field the module's table lacks is refused; when the program shows it derived
        // from a stored field, the message names that base field.
        for (const QString &field : table.Fields) {
            if (!model->Fields.contains(field)) {
                const QString base = TConfigSnapshot::BaseOf(*source->Data, field);
                _Message = base.isEmpty()
                    ? QStringLiteral("table %1: no field %2").arg(table.Name, field)
                    : QStringLiteral("table %1: %2 is shown by the program, derived from %3; a file "
                                     "gives %3 as the module stores it")
                          .arg(table.Name, field, base);
                return false;
            }
        }

        // The values that change, against the table's rules and the rights they need.
        const TFieldRules *rules = TFieldRules::Table(table.Name);
        TRuleContext context = Context();
        // The rules see the table's data as the record under check.
        context.Record = source->Data;
        // Any changed value of the admin-permissions table needs CanChange, checked before the
        // value's rules.
        const bool protectedTable = source->Data == &m_Models.dmAdminPermissions().mdAdminPermissions();
        for (const QStringList &record : table.Records) {
            const QString key = record.value(keyColumn);
            const int current = model->FindRecord(key);
            for (qsizetype i = 0; i < table.Fields.size(); ++i) {
                const QString &field = table.Fields.at(i);
                // Values equal to the module's are not checked; every value of a new record
                // (current < 0) is.
                if (current >= 0 && model->Value(current, field) == record.value(i))
                    continue;
                const QString name = QStringLiteral("%1[%2] %3").arg(table.Name, key, field);
                if (protectedTable && !m_Models.dmAdminPermissions().CanChange()) {
                    _Message
                        = TFieldRules::Refused(name, QStringLiteral("FieldNeedsSuperAdmin"), mtError).Text;
                    return false;
                }
                const TRuleResult result
                    = rules ? rules->Accepts(field, record.value(i), context) : TRuleResult();
                if (!result.Ok()) {
                    // The rule names the field; the message names the record as well.
                    _Message = name + result.Text.mid(field.size());
                    return false;
                }
                // A value the field's type does not take would fail half way through the changes.
                try {
                    // Only fields the data has are test-converted; the conversion's error text
                    // follows the record's name.
                    if (const TMemField *stored = source->Data->FindField(field))
                        stored->Convert(record.value(i));
                } catch (const std::exception &_Error) {
                    _Message = name + QStringLiteral(": ") + QString::fromUtf8(_Error.what());
                    return false;
                }
            }
        }
    }
    return true;
}

bool TConfigApply::Apply(const TConfigSnapshot &_Snapshot, QStringList &_Changes, QString &_Message)
{
    // A refused writer gets ReadOnlyMessage before anything is read.
    if (!CanWrite(_Message))
        return false;
    // Everything is checked before anything changes, the snapshot's own contents first
    // (whatever made it: a file, a configuration archive).
    if (!TConfigSnapshot::CheckContents(_Snapshot, _Message))
        return false;
    // Captured once, so every later check and change compares against the same values.
    const TConfigSnapshot current = TConfigSnapshot::Capture(m_Main, m_Models);
    QList<std::pair<QString, QString>> properties;
    for (auto it = _Snapshot.Properties.cbegin(); it != _Snapshot.Properties.cend(); ++it) {
        if (!current.Properties.contains(it.key())) {
            _Message = QStringLiteral("property %1: the module has no such property").arg(it.key());
            return false;
        }
        // Properties equal to the capture are neither checked nor passed on to SetProperties.
        if (current.Properties.value(it.key()) == it.value())
            continue;
        const TRuleResult result = CheckProperty(it.key(), it.value());
        if (!result.Ok()) {
            _Message = QStringLiteral("property ") + result.Text;
            return false;
        }
        properties.append({ it.key(), it.value() });
    }
    if (!CheckTables(_Snapshot, current, _Message))
        return false;

    // SetProperties checks the collected values again against the live data; its message gets the
    // same "property " prefix.
    if (!SetProperties(properties, _Changes, _Message)) {
        _Message = QStringLiteral("property ") + _Message;
        return false;
    }
    try {
        // Exceptions from the table changes become the returned message instead of leaving Apply.
        return ApplyTables(_Snapshot, current, _Changes, _Message);
    } catch (const std::exception &_Error) {
        _Message = QString::fromUtf8(_Error.what());
        return false;
    }
}

bool TConfigApply::ApplyTables(const TConfigSnapshot &_Snapshot, const TConfigSnapshot &_Current,
    QStringList &_Changes, QString &_Message)
{
    // Three steps: value changes in existing records, then removals and additions in a fixed
    // order. CheckTables has passed against _Current, so each snapshot table exists there and
    // model is never null below.
    const QList<TConfigSnapshot::TTableSource> sources = TConfigSnapshot::TableSources(m_Main, m_Models);
    TRecordChanges records(m_Main, m_Models);
    for (const TConfigSnapshot::TTable &table : _Snapshot.Tables) {
        const TConfigSnapshot::TTableSource *source = FindSource(sources, table.Name);
        if (source == nullptr || !source->Writable)
            continue;
        TMemData &data = *source->Data;
        // Records are matched by the source's key field within the snapshot's columns.
        const qsizetype keyColumn = table.Fields.indexOf(source->Key);
        for (const QStringList &record : table.Records) {
            const QString key = record.value(keyColumn);
            const int row = data.FindRow({ source->Key }, { key });
            // A key the data lacks is a new record, left to the additions below.
            if (row < 0)
                continue;
            QStringList changed;
            // Values are compared as the data's row text; all differing fields of a record are set
            // within one Edit/Post.
            for (qsizetype i = 0; i < table.Fields.size(); ++i) {
                if (data.RowText(row, table.Fields.at(i)) != record.at(i))
                    changed << table.Fields.at(i);
            }
            if (changed.isEmpty())
                continue;
            data.GotoRecId(data.RecIdOfRow(row));
            data.Edit();
            for (const QString &field : std::as_const(changed))
                data.FieldByName(field).SetAsString(record.at(table.Fields.indexOf(field)));
            TMemField &status = data.FieldByName(RecordFields::Status);
            // A record with no status is marked modified; any status it already had is kept.
            if (status.AsInteger() == ssNone)
                status.SetAsInteger(ssModified);
            data.Post();
            // One change line per record, such as "T[7] Name, Port".
            _Changes << QStringLiteral("%1[%2] %3").arg(table.Name, key, changed.join(QStringLiteral(", ")));
        }
    }

    // Additions and removals in the order the models' rules need: events go before the
    // templates are added, and templates go last, once every event that keeps one in use
    // is in place.
    const QString shemas = QStringLiteral("EVSCH");
    const auto removals = [&](bool _Shemas) {
        for (const TConfigSnapshot::TTable &table : _Snapshot.Tables) {
            const TConfigSnapshot::TTable *model = _Current.FindTable(table.Name);
            // Tables with a fixed reason get no additions or removals; the flag selects the
            // "EVSCH" table or every other one.
            if ((table.Name == shemas) != _Shemas || !records.FixedReason(table.Name).isEmpty())
                continue;
            const qsizetype keyColumn = model->Fields.indexOf(model->Key);
            for (const QStringList &record : model->Records) {
                const QString key = record.value(keyColumn);
                if (table.FindRecord(key) >= 0)
                    continue;
                // Stops at the first removal that fails, with the message Remove left in _Message.
                if (!records.Remove(table.Name, key, _Message))
                    return false;
                _Changes << QStringLiteral("%1[%2] removed").arg(table.Name, key);
            }
        }
        return true;
    };
    const auto additions = [&](bool _Shemas) {
        for (const TConfigSnapshot::TTable &table : _Snapshot.Tables) {
            const TConfigSnapshot::TTable *model = _Current.FindTable(table.Name);
            if ((table.Name == shemas) != _Shemas || !records.FixedReason(table.Name).isEmpty())
                continue;
            const qsizetype keyColumn = table.Fields.indexOf(table.Key);
            for (int row = 0; row < table.Records.size(); ++row) {
                const QString key = table.Records.at(row).value(keyColumn);
                // A record without a key is always appended; one whose key the capture has was
                // handled as a value change above.
                if (!key.isEmpty() && model->FindRecord(key) >= 0)
                    continue;
                // Append gets the snapshot table and row index, and reads the record's values
                // itself.
                if (!records.Append(table, row, _Message))
                    return false;
                _Changes << QStringLiteral("%1[%2] added").arg(table.Name, key);
            }
        }
        return true;
    };
    // Runs non-"EVSCH" removals, "EVSCH" additions, other additions, then "EVSCH" removals; &&
    // stops at the first step that fails, so later steps do not run.
    return removals(false) && additions(true) && additions(false) && removals(true);
}
