// The table write: BuildMemdataTodo, and TdmMain::WriteMemdata that hands its lines to the
// request engine.
#include "WriteMemdata.h"

#include "Common/LogType.h"
#include "Connection/DataSlot.h"
#include "Connection/ModuleCommands.h"
#include "MainDM.h"
#include "MemData.h"
#include "RecordStatus.h"

#include <QScopeGuard>

namespace {

// Matched case-insensitively anywhere in the key field's name; everything from its first
// occurrence on is cut, so "Id.BACKUP" is sent as "Id".
const QString BackupSuffix = QStringLiteral(".BACKUP");

// Builds one group with the name lower-cased and the value as given: ("Nr", "7") gives "<nr=7>".
// Values reach it only after IsSafeTableValue, since a bracket inside would end or open a group
// early.
QString Group(const QString &_Name, const QString &_Value)
{
    return QLatin1Char('<') + _Name.toLower() + QLatin1Char('=') + _Value + QLatin1Char('>');
}

// The text a field's value is sent as: Booleans as "1" or "0".
QString ValueText(const TMemField &_Field, const QVariant &_Value)
{
    // A null Boolean goes out as "0", like false; every other type uses the field's own ToText.
    if (_Field.DataType() == ftBoolean)
        return !_Value.isNull() && _Value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return _Field.ToText(_Value);
}

// Whether the mode sends a record of this status as an ADD or MOD line. Deleted records are never
// admitted here; wmAll and wmDelete turn them into DEL lines in the caller's other branch.
bool Admits(TWriteMode _WriteMode, int _Status)
{
    switch (_WriteMode) {
    case wmAll:
    case wnNewAndMod:
        return _Status != ssDeleted;
    case wmNew:
        return _Status == ssNew;
    case wmModify:
        return _Status == ssModified;
    case wmDelete:
        return false;
    }
    return false;
}

} // namespace

bool IsSafeTableValue(const QString &_Value)
{
    return !ModuleCommands::HasListBreak(_Value) && !_Value.contains(u'<') && !_Value.contains(u'>');
}

TMemdataTodo BuildMemdataTodo(
    TMemData &_Memdata, const QString &_KeyField, TWriteMode _WriteMode, bool _Import)
{
    TMemdataTodo todo;
    // Posts a pending edit so the row values read below include it.
    _Memdata.CheckBrowseMode();
    const bool filtered = _Memdata.Filtered();
    // With the filter off every record, hidden ones included, is reached by row index; the guard
    // restores the old setting on every exit, an exception included.
    _Memdata.SetFiltered(false);
    const auto restoreFilter = qScopeGuard([&] { _Memdata.SetFiltered(filtered); });

    const TMemField &status = _Memdata.FieldByName(RecordFields::Status);
    const TMemField &key = _Memdata.FieldByName(_KeyField);
    // The module knows the key by its own name: a ".BACKUP" copy stands for the field itself.
    const qsizetype backup = _KeyField.indexOf(BackupSuffix, 0, Qt::CaseInsensitive);
    const QString keyName = backup >= 0 ? _KeyField.left(backup) : _KeyField;
    const QString separator(ModuleCommands::MultiTodoSeparator);

    for (int row = 0; row < _Memdata.RecordCount() && !todo.Refused(); ++row) {
        const QVariant statusValue = _Memdata.RowValue(row, status.Index());
        int state = statusValue.isNull() ? ssNone : statusValue.toInt();
        // On import every record still present must be added anew: unchanged and modified become
        // new, and deleted become unchanged and are skipped.
        if (_Import) {
            if (state == ssNone || state == ssModified)
                state = ssNew;
            else if (state == ssDeleted)
                state = ssNone;
        }
        if (state == ssNone || state == ssSkip)
            continue;
        const QString keyValue = key.ToText(_Memdata.RowValue(row, key.Index()));
        const auto refuse = [&](const QString &_Field) {
            todo.RefusedField = _Field;
            todo.RefusedKey = keyValue;
        };
        // The key is checked before the mode, so one unsafe key refuses the whole write even for a
        // record that would send nothing.
        if (!IsSafeTableValue(keyValue)) {
            refuse(key.Name());
            break;
        }

        QString command;
        if (Admits(_WriteMode, state)) {
            const bool modify = state == ssModified;
            // With key 7 and key field "Nr" a modify starts "MOD" ETX "<nr=7>" ETX; the field
            // groups then follow with no separator between them.
            command = modify
                ? QLatin1String(ModuleCommands::TodoModify) + separator + Group(keyName, keyValue) + separator
                : QLatin1String(ModuleCommands::TodoAdd) + separator;
            for (int index = 0; index < _Memdata.FieldCount(); ++index) {
                const TMemField &field = _Memdata.Field(index);
                const int tag = field.Tag();
                // Locked fields (10 and above) are never written.
                if (field.Calculated() || (modify ? tag != 1 : (tag <= 0 || tag >= 10)))
                    continue;
                const QString value = ValueText(field, _Memdata.RowValue(row, index));
                if (!IsSafeTableValue(value)) {
                    refuse(field.Name());
                    // Leaves only the field loop; the check below and the row loop's condition
                    // stop the rest.
                    break;
                }
                command += Group(field.Name(), value);
            }
        } else if ((_WriteMode == wmAll || _WriteMode == wmDelete) && state == ssDeleted) {
            command = QLatin1String(ModuleCommands::TodoDelete) + separator + Group(keyName, keyValue);
        }
        // Empty when neither branch applied, e.g. a modified record under wmNew.
        if (!command.isEmpty() && !todo.Refused())
            todo.Commands.append(command);
    }
    // All or nothing: lines built before the refusal are dropped too.
    if (todo.Refused())
        todo.Commands.clear();
    return todo;
}

bool TdmMain::WriteMemdata(const QString &_Table, const QString &_KeyField, const QString &_ProgressbarText,
    TMemData &_Memdata, TJobCallback _CallbackProcedure, TJobCallback _CallbackProcedureCaseOfFailure,
    TWriteMode _WriteMode)
{
    const QString sender = Sender(QStringLiteral("WriteMemdata"));
    StepOperationStatusCallback();
    TMemdataTodo todo;
    try {
        // Import() picks the import remapping; any std::exception from building is logged with the
        // table's name and ends in the failure callback.
        todo = BuildMemdataTodo(_Memdata, _KeyField, _WriteMode, Import());
    } catch (const std::exception &_Error) {
        Log(ltError, sender,
            QStringLiteral("(") + _Memdata.Name() + QStringLiteral(") ") + QString::fromUtf8(_Error.what()));
        RefuseWrite(_CallbackProcedureCaseOfFailure);
        return false;
    }
    if (todo.Refused()) {
        Log(ltError, sender,
            QStringLiteral(
                "(%1) The value of %2 in the record %3 = %4 holds a line break, ETX or angle bracket; "
                "nothing is written")
                .arg(_Memdata.Name(), todo.RefusedField, _KeyField, todo.RefusedKey));
        RefuseWrite(_CallbackProcedureCaseOfFailure);
        return false;
    }
    for (const QString &command : std::as_const(todo.Commands))
        Log(ltDebug, sender, QStringLiteral("TODO: ") + command);

    TJob job;
    job.JobType = jtMultiTodo;
    job.Table = _Table;
    job.Todo = todo.Commands.join(ModuleCommands::ListSeparator);
    job.ProgressbarText = ProgressText(_ProgressbarText);
    job.CallbackProcedure = std::move(_CallbackProcedure);
    job.CallbackProcedureCaseOfFailure = std::move(_CallbackProcedureCaseOfFailure);
    return StartJob(job);
}
