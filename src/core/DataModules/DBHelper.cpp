/*
 * Static helpers over TMemData: default field values, record cloning, GUID-based identifiers, and
 * the reset of change states after a write. The table file functions pass straight through to
 * TTableFile. ResetOperationStatus and CloneRecord work through the STATUS, FROM.MODULE and UID
 * fields named in RecordFields.
 */
#include "DBHelper.h"

#include "Common/LogType.h"
#include "MemData.h"
#include "RecordStatus.h"
#include "TableFile.h"

#include <QScopeGuard>
#include <QUuid>

void TDBHelper::InitFieldsOnNewRecord(TMemData &_DataSet)
{
    for (int i = 0; i < _DataSet.FieldCount(); ++i) {
        TMemField &field = _DataSet.Field(i);
        // Calculated fields are skipped: they hold no stored value to set.
        if (field.Calculated())
            continue;
        switch (field.DataType()) {
        case ftInteger:
        case ftLargeInt:
            field.SetAsInteger(0);
            break;
        case ftString:
            field.SetAsString(QString());
            break;
        case ftBoolean:
            field.SetAsBoolean(false);
            break;
        // Float and date-time fields keep whatever value they had.
        case ftFloat:
        case ftDateTime:
            break;
        }
    }
}

void TDBHelper::CloneRecord(TMemData &_Memdata)
{
    // The values are taken before Append, which moves to the new empty record.
    const TMemRecord current = _Memdata.CurrentRecord();
    QList<QVariant> values;
    for (int i = 0; i < _Memdata.FieldCount(); ++i)
        values << (_Memdata.Field(i).Calculated() ? QVariant() : current.Value(i));
    _Memdata.Append();
    for (int i = 0; i < _Memdata.FieldCount(); ++i) {
        if (!_Memdata.Field(i).Calculated())
            _Memdata.Field(i).SetValue(values[i]);
    }
    // Each of these fields is set only when the table has it.
    if (TMemField *status = _Memdata.FindField(RecordFields::Status))
        status->SetAsInteger(ssNew);
    if (TMemField *fromModule = _Memdata.FindField(RecordFields::FromModule))
        fromModule->SetAsBoolean(false);
    if (TMemField *uid = _Memdata.FindField(RecordFields::Uid))
        uid->SetAsString(GetNewGuidAsIdentifier());
}

QString TDBHelper::GetNewGuidAsIdentifier()
{
    // Id128 gives the 32 hexadecimal digits without braces or hyphens; the first ten are kept and
    // upper-cased.
    return QString::fromLatin1(QUuid::createUuid().toByteArray(QUuid::Id128)).left(10).toUpper();
}

void TDBHelper::ResetOperationStatus(TMemData &_Memdata)
{
    Log(ltDebug, QStringLiteral("ResetOperationStatus (dmBase)"),
        QStringLiteral("MemData = ") + _Memdata.Name());
    _Memdata.CheckBrowseMode();
    const bool filtered = _Memdata.Filtered();
    const quint64 current = _Memdata.RecId();
    // The filter is turned off so that records it hides are reset as well.
    _Memdata.SetFiltered(false);
    // The guard restores the filter even if a step below throws.
    const auto restoreFilter = qScopeGuard([&] { _Memdata.SetFiltered(filtered); });
    {
        const TMemData::TDisableControls quiet(_Memdata);
        // Walk by identity: editing may reorder a sorted table.
        QList<quint64> records;
        for (int row = 0; row < _Memdata.RecordCount(); ++row)
            records << _Memdata.RecIdOfRow(row);
        TMemField &status = _Memdata.FieldByName(RecordFields::Status);
        for (const quint64 record : records) {
            _Memdata.GotoRecId(record);
            const int value = status.AsInteger();
            if (value == ssNew || value == ssModified) {
                _Memdata.Edit();
                status.SetAsInteger(ssNone);
                _Memdata.Post();
            } else if (value == ssDeleted) {
                // A deleted record has been sent to the module, so it is dropped from the table
                // for good.
                _Memdata.Delete();
            }
        }
        _Memdata.GotoRecId(current);
    }
}

void TDBHelper::SaveMemdataToFile(TMemData &_Memdata, const QString &_FileName)
{
    TTableFile::Save(_Memdata, _FileName);
}

void TDBHelper::LoadMemdataFromFile(TMemData &_Memdata, const QString &_FileName, const QString &_Exceptions)
{
    TTableFile::Load(_Memdata, _FileName, _Exceptions);
}
