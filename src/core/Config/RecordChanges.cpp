/*
 * Applies one record of a configuration file's table to the in-memory models, adding or deleting
 * it through the same model operations the window uses. Append and Remove first check the target
 * through Data, FixedReason and IsKnownKey. Then each takes one of three routes: templates
 * (EVSCH), the lock list (CFGACR), or one of three event tables found by its ModuleTable name.
 * Append writes the file's values with SetFields and checks the result, which is then posted or
 * cancelled. Refusals come back as text in _Message, and a false return can still leave earlier
 * model changes in place.
 */
#include "RecordChanges.h"

#include "Common/Localizer.h"
#include "DataModules/AdminPermissionsDM.h"
#include "DataModules/EventModels.h"
#include "DataModules/EventTableDM.h"
#include "DataModules/InEventsDM.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/RecordStatus.h"
#include "DataModules/ServiceEventsDM.h"
#include "DataModules/ShemasDM.h"
#include "DataModules/UevCfgDM.h"

#include <algorithm>

namespace {

const QString c_Shemas = QStringLiteral("EVSCH");
const QString c_Permissions = QStringLiteral("CFGACR");

// Builds the refusal text from a validation constant. It uses the localized text, with the
// constant in brackets, when the localizer knows one that differs from the constant. When the
// lookup gives nothing, or gives the constant itself, only the constant is returned.
QString Refusal(const TdmBase &_Model, const TValidationResult &_Result)
{
    const QString text = _Model.Localizer().TextOr(_Result.Constant, QString());
    return text.isEmpty() || text == _Result.Constant ? _Result.Constant
                                                      : QStringLiteral("%1 (%2)").arg(text, _Result.Constant);
}

} // namespace

TRecordChanges::TRecordChanges(TdmMain &_Main, TEventModels &_Models)
    : m_Main(_Main)
    , m_Models(_Models)
{ }

// The three module-fixed tables are checked by name before the lookup, so they are refused even
// though Data finds them. Any other name that Data does not know gives "no such table"; an empty
// result means the table may change.
QString TRecordChanges::FixedReason(const QString &_Table) const
{
    if (_Table == QLatin1String("INCF"))
        return QStringLiteral("the module has a fixed set of inputs");
    if (_Table == QLatin1String("VFLIST"))
        return QStringLiteral("the module has a fixed set of voice slots");
    if (_Table == QLatin1String("GSMOP"))
        return QStringLiteral("the network operators are what the module found, never written");
    if (Data(_Table) == nullptr)
        return QStringLiteral("no such table");
    return {};
}

// Every table except the lock list accepts any key. On the lock list a key is known only when it
// equals the Uid of one of the fixed protections, so rows outside that set can never be added or
// removed.
bool TRecordChanges::IsKnownKey(const QString &_Table, const QString &_Key) const
{
    if (_Table != c_Permissions)
        return true;
    const QList<TdmAdminPermissions::TProtection> &protections = TdmAdminPermissions::Protections();
    return std::any_of(protections.cbegin(), protections.cend(),
        [&_Key](const TdmAdminPermissions::TProtection &_Protection) { return _Protection.Uid == _Key; });
}

// Linear search over the table sources, which are rebuilt from m_Main and m_Models on each call;
// the first source with an equal name wins.
TMemData *TRecordChanges::Data(const QString &_Table) const
{
    for (const TConfigSnapshot::TTableSource &source : TConfigSnapshot::TableSources(m_Main, m_Models)) {
        if (source.Name == _Table)
            return source.Data;
    }
    return nullptr;
}

// A field missing from the record reads as an empty string through QStringList::value. Fields are
// found by name on _Data, so every name in _File.Fields has to exist in the model table.
QString TRecordChanges::SetFields(TMemData &_Data, const TConfigSnapshot::TTable &_File, int _Row) const
{
    const QStringList &record = _File.Records.at(_Row);
    // Two passes: a field handler run in the first pass may overwrite a field set earlier, and the
    // second pass writes the file's values back over such companions.
    for (int pass = 0; pass < 2; ++pass) {
        for (qsizetype i = 0; i < _File.Fields.size(); ++i) {
            TMemField &field = _Data.FieldByName(_File.Fields.at(i));
            if (field.AsString() != record.value(i))
                field.SetAsString(record.value(i));
        }
    }
    // After both passes, the first field whose model value still differs from the file is
    // reported. The caller treats this as a value the model would not take.
    for (qsizetype i = 0; i < _File.Fields.size(); ++i) {
        if (_Data.FieldByName(_File.Fields.at(i)).AsString() != record.value(i))
            return _File.Fields.at(i);
    }
    return {};
}

bool TRecordChanges::Append(const TConfigSnapshot::TTable &_File, int _Row, QString &_Message)
{
    // The key is read from the column named by _File.Key. With rows "UID,NAME" and key "UID", a
    // record "7,Door" gives key "7" and name "TABLE[7]" in every message.
    const QString key = _File.Records.at(_Row).value(_File.Fields.indexOf(_File.Key));
    const QString name = QStringLiteral("%1[%2]").arg(_File.Name, key);
    TMemData *data = Data(_File.Name);
    // Nothing is touched when this check fails, so the caller sees a refusal before any model
    // state changes.
    if (data == nullptr || !FixedReason(_File.Name).isEmpty() || !IsKnownKey(_File.Name, key)) {
        _Message = QStringLiteral("%1: records cannot be added to this table").arg(name);
        return false;
    }
    try {
        QString field;
        if (_File.Name == c_Shemas) {
            TdmShemas &shemas = m_Models.dmShemas();
            const TValidationResult allowed = shemas.CanAppendShema();
            if (!allowed.Ok()) {
                _Message = QStringLiteral("%1: refused: %2").arg(name, Refusal(shemas, allowed));
                return false;
            }
            shemas.AppendShema();
            // Validation runs only when every field took its value. When a field was refused, the
            // pending template is cancelled and the mismatch is reported below.
            field = SetFields(*data, _File, _Row);
            const TValidationResult valid
                = field.isEmpty() ? shemas.ValidateShema(QString()) : TValidationResult();
            if (!valid.Ok()) {
                shemas.CancelShema();
                _Message = QStringLiteral("%1: refused: %2").arg(name, Refusal(shemas, valid));
                return false;
            }
            if (field.isEmpty())
                shemas.PostShema(ssNew);
            else
                shemas.CancelShema();
        } else if (_File.Name == c_Permissions) {
            TdmAdminPermissions &permissions = m_Models.dmAdminPermissions();
            const auto protections = TdmAdminPermissions::Protections();
            // IsKnownKey passed above, so a protection with this Uid exists and the iterator is
            // not the end.
            const auto protection = std::find_if(protections.cbegin(), protections.cend(),
                [&key](
                    const TdmAdminPermissions::TProtection &_Protection) { return _Protection.Uid == key; });
            // Switching a protection on creates its row in the model; SetSwitch returning false is
            // read here as the caller lacking super administrator rights.
            if (!permissions.SetSwitch(protection->Switch, true)) {
                _Message
                    = QStringLiteral("%1: only a super administrator may change the lock list").arg(name);
                return false;
            }
            // The switch adds the row as the program knows it; the file may list it otherwise.
            data->CheckBrowseMode();
            data->Locate(RecordFields::Uid, key);
            data->Edit();
            field = SetFields(*data, _File, _Row);
            data->Post();
        } else {
            TdmEventTable *table = nullptr;
            // The loop does not stop at the first match, so when two models share a ModuleTable
            // name the last one is used.
            for (TdmEventTable *candidate : std::initializer_list<TdmEventTable *> {
                     &m_Models.dmInEvents(), &m_Models.dmServiceEvents(), &m_Models.dmUevCfg() }) {
                if (candidate->ModuleTable() == _File.Name)
                    table = candidate;
            }
            if (table == nullptr) {
                _Message = QStringLiteral("%1: records cannot be added to this table").arg(name);
                return false;
            }
            // The dialogs build the key list before the new record exists.
            const TValidationArray keys = table->FillValidationArray();
            table->AppendRecord();
            // A copy of the table is made so the model-assigned Uid can go into the record without
            // changing the caller's _File.
            TConfigSnapshot::TTable file = _File;
            if (key.isEmpty()) {
                // No identifier in the file: the new record keeps the one the model gave it.
                file.Records[_Row][file.Fields.indexOf(file.Key)]
                    = data->FieldByName(RecordFields::Uid).AsString();
            }
            field = SetFields(*data, file, _Row);
            const TValidationResult valid
                = field.isEmpty() ? table->Validate(keys, QString()) : TValidationResult();
            if (!valid.Ok()) {
                table->CancelRecord();
                _Message = QStringLiteral("%1: refused: %2").arg(name, Refusal(*table, valid));
                return false;
            }
            if (field.isEmpty())
                table->PostRecord(ssNew);
            else
                table->CancelRecord();
        }
        // Reached on each route when SetFields reported a field. The message quotes the file's
        // value for that field, for example TABLE[7] NAME: the value "Door" is not taken.
        if (!field.isEmpty()) {
            _Message = QStringLiteral("%1 %2: the value \"%3\" is not taken")
                           .arg(name, field, _File.Records.at(_Row).value(_File.Fields.indexOf(field)));
            return false;
        }
    } catch (const std::exception &_Error) {
        // An exception thrown while the dataset is in insert or edit state would leave it there;
        // cancelling returns it to browse state before the error text is returned.
        if (data->State() != TMemData::dsBrowse)
            data->Cancel();
        _Message = QStringLiteral("%1: %2").arg(name, QString::fromUtf8(_Error.what()));
        return false;
    }
    return true;
}

// Each route finds the record by key and deletes it through its model; a false return carries the
// reason in _Message.
bool TRecordChanges::Remove(const QString &_Table, const QString &_Key, QString &_Message)
{
    const QString name = QStringLiteral("%1[%2]").arg(_Table, _Key);
    TMemData *data = Data(_Table);
    if (data == nullptr || !FixedReason(_Table).isEmpty() || !IsKnownKey(_Table, _Key)) {
        _Message = QStringLiteral("%1: records cannot be removed from this table").arg(name);
        return false;
    }
    // The dataset is brought back to browse state before searching, so a pending edit does not
    // interfere with FindRow and GotoRecId.
    data->CheckBrowseMode();
    // Templates are keyed by their NAME column; every other table is keyed by its Uid.
    const QString keyField = _Table == c_Shemas ? QStringLiteral("NAME") : RecordFields::Uid;
    const int row = data->FindRow({ keyField }, { _Key });
    if (row < 0) {
        _Message = QStringLiteral("%1: no such record").arg(name);
        return false;
    }
    data->GotoRecId(data->RecIdOfRow(row));
    if (_Table == c_Shemas) {
        TdmShemas &shemas = m_Models.dmShemas();
        const TValidationResult allowed = shemas.CanDeleteShema();
        // Two refusals are told apart. When CanDeleteShema refuses, its constant is shown. When it
        // allows the delete but DeleteShema returns false, the text "the model keeps it" is used.
        if (!allowed.Ok() || !shemas.DeleteShema()) {
            _Message
                = QStringLiteral("%1: refused: %2")
                      .arg(name,
                          allowed.Ok() ? QStringLiteral("the model keeps it") : Refusal(shemas, allowed));
            return false;
        }
        return true;
    }
    if (_Table == c_Permissions) {
        // Every protection with this Uid is switched off. The first one whose switch is refused
        // ends the removal, and switches already turned off stay off.
        for (const TdmAdminPermissions::TProtection &protection : TdmAdminPermissions::Protections()) {
            if (protection.Uid == _Key
                && !m_Models.dmAdminPermissions().SetSwitch(protection.Switch, false)) {
                _Message
                    = QStringLiteral("%1: only a super administrator may change the lock list").arg(name);
                return false;
            }
        }
        return true;
    }
    // The first event model whose ModuleTable matches deletes the record that GotoRecId made
    // current. A known table outside these models falls through to the refusal below.
    for (TdmEventTable *table : std::initializer_list<TdmEventTable *> {
             &m_Models.dmInEvents(), &m_Models.dmServiceEvents(), &m_Models.dmUevCfg() }) {
        if (table->ModuleTable() == _Table) {
            table->DeleteRecord();
            return true;
        }
    }
    _Message = QStringLiteral("%1: records cannot be removed from this table").arg(name);
    return false;
}
