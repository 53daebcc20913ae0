/*
 * Keeps one module table's records in memory and tracks each record's change state in STATUS, so a
 * write knows what to add, change or delete. TRecordTable does the user's edits on a TMemData and
 * loads rows parsed from the module's result text, every loaded row starting as ssNone.
 * TdmRecordTable owns that memdata and wires it to TdmMain. A read starts a table read whose
 * callback refills the table. A write passes the memdata and its key field to WriteMemdata, along
 * with the chain's step and reset callbacks. Reads and writes go through the TdmMain given to
 * AttachMain.
 */
#include "RecordTable.h"

#include "Common/LogType.h"
#include "DBHelper.h"
#include "MainDM.h"
#include "MemData.h"
#include "SelectRows.h"

#include <QSet>

TRecordTable::TRecordTable(TMemData &_Memdata)
    : m_Memdata(&_Memdata)
{ }

void TRecordTable::InitNames()
{
    // Without a name field, the name list is left as it was.
    if (!m_NameField.isEmpty())
        m_Names.Init(*m_Memdata, m_NameField);
}

void TRecordTable::Append()
{
    m_Memdata->CheckBrowseMode();
    InitNames();
    m_Memdata->Append();
    // Whatever status the dialog posts it with, the module does not have it yet.
    m_Memdata->FieldByName(RecordFields::Status).SetAsInteger(ssNew);
}

bool TRecordTable::Clone()
{
    m_Memdata->CheckBrowseMode();
    if (m_Memdata->IsEmpty())
        return false;
    InitNames();
    const TMemData::TMuteChanges mute(*m_Memdata);
    TDBHelper::CloneRecord(*m_Memdata);
    return true;
}

bool TRecordTable::Modify()
{
    m_Memdata->CheckBrowseMode();
    if (m_Memdata->IsEmpty())
        return false;
    InitNames();
    m_Memdata->Edit();
    return true;
}

void TRecordTable::Post(TRecordStatus _RecordStatus)
{
    const TMemData::TState state = m_Memdata->State();
    if (state != TMemData::dsEdit && state != TMemData::dsInsert)
        return;
    TMemField &status = m_Memdata->FieldByName(RecordFields::Status);
    // A record the module does not have yet stays new whatever status the dialog posts. For
    // example, Post(ssModified) on an ssNew record keeps 1, so the write still adds it rather than
    // changing it.
    if (status.AsInteger() != ssNew)
        status.SetAsInteger(_RecordStatus);
    m_Memdata->Post();
}

void TRecordTable::Cancel()
{
    m_Memdata->Cancel();
}

bool TRecordTable::Delete(const std::function<bool()> &_MayDelete)
{
    if (m_Memdata->State() == TMemData::dsInsert) {
        // Never posted: nothing to tell the module.
        m_Memdata->Cancel();
        return true;
    }
    m_Memdata->CheckBrowseMode();
    // With no _MayDelete given, the delete goes ahead on any non-empty table.
    if (m_Memdata->IsEmpty() || (_MayDelete && !_MayDelete()))
        return false;
    m_Memdata->Edit();
    // The row is only marked, not removed. It stays so that the write can send the deletion, and
    // the table's filter hides it meanwhile.
    m_Memdata->FieldByName(RecordFields::Status).SetAsInteger(ssDeleted);
    m_Memdata->Post();
    return true;
}

void TRecordTable::MarkChanged()
{
    TMemField &status = m_Memdata->FieldByName(RecordFields::Status);
    // Only a record in step with the module becomes modified. New, deleted and skipped records
    // keep their status so that the write still adds, deletes or skips them.
    if (status.AsInteger() == ssNone)
        status.SetAsInteger(ssModified);
}

int TRecordTable::Fill(const QString &_ResultText, const TFill &_Fill)
{
    int loaded = 0;
    QSet<QString> keys;
    {
        // Changes stay muted and controls held while the rows go in. Complete runs inside the same
        // scope, before either is released.
        const TMemData::TMuteChanges mute(*m_Memdata);
        const TMemData::TDisableControls quiet(*m_Memdata);
        for (const QString &line : SelectRows::Lines(_ResultText)) {
            if (_Fill.LogLines)
                Log(ltDebug, _Fill.Sender, line);
            const std::optional<QStringList> pieces = SelectRows::Pieces(line);
            QString why;
            QString key;
            if (!pieces) {
                why = QStringLiteral("broken brackets");
            } else if (pieces->size() - 1 < _Fill.FieldCount) {
                why = QStringLiteral("%1 fields instead of %2").arg(pieces->size() - 1).arg(_Fill.FieldCount);
            } else {
                key = _Fill.KeyPiece > 0 ? pieces->at(_Fill.KeyPiece) : QString();
                if (_Fill.Check)
                    why = _Fill.Check(*pieces, key);
                // A row with no key, or with a key already loaded from this text, is logged and
                // skipped, so the first of the duplicates is kept.
                if (why.isEmpty() && key.isEmpty())
                    why = QStringLiteral("no ") + _Fill.KeyNoun;
                else if (why.isEmpty() && keys.contains(key))
                    why = _Fill.KeyNoun + QLatin1Char(' ') + key + QStringLiteral(" repeated");
            }
            if (!why.isEmpty()) {
                Log(ltError, _Fill.Sender,
                    QStringLiteral("Row skipped, ") + why + QStringLiteral(": ") + line);
                continue;
            }
            keys.insert(key);
            m_Memdata->Append();
            _Fill.Store(*pieces, key);
            // Set after Store, so every row from the module counts as unchanged whatever Store
            // wrote.
            m_Memdata->FieldByName(RecordFields::Status).SetAsInteger(ssNone);
            m_Memdata->Post();
            ++loaded;
        }
        if (_Fill.Complete)
            _Fill.Complete();
    }
    // Moves to the first row only after the mute and quiet scopes have ended.
    m_Memdata->First();
    return loaded;
}

TdmRecordTable::TdmRecordTable(const QString &_Name, const QString &_TableName, const QString &_ModuleTable,
    const QString &_KeyField, QObject *_Parent, TLocalizer *_Localizer)
    : TdmBase(_Name, _Parent, _Localizer)
    , m_Memdata(&CreateMemData(_TableName))
    , m_Records(*m_Memdata)
    , m_ModuleTable(_ModuleTable)
    , m_KeyField(_KeyField)
{ }

TdmRecordTable::~TdmRecordTable() = default;

void TdmRecordTable::AttachMain(TdmMain *_Main)
{
    if (!SwitchMain(m_Main, _Main))
        return;
    connect(m_Main, &TdmMain::ModelInitialized, this, [this] { Init(); });
    connect(m_Main, &TdmMain::TablesWritten, this, [this] { TDBHelper::ResetOperationStatus(*m_Memdata); });
}

void TdmRecordTable::ReopenTable()
{
    m_Memdata->Close();
    m_Memdata->Open();
    // After reopening, deleted records are hidden again and the cached names are dropped.
    m_Memdata->FilterDeletedRecords();
    m_Records.Names().Clear();
}

void TdmRecordTable::ReadTable(const QString &_Method, const QString &_ProgressConstant)
{
    // RefreshTable runs as the read's callback and fills the table from the data slot.
    StartTableRead(m_Main, _Method, m_ModuleTable, _ProgressConstant, [this] { RefreshTable(); });
}

void TdmRecordTable::RefreshTable()
{
    FillFromDataSlot(m_Main, [this](const QString &_ResultText) { Fill(_ResultText); });
}

void TdmRecordTable::WriteTable(
    const QString &_Method, const QString &_ProgressConstant, TWriteMode _WriteMode)
{
    if (!m_Main) {
        Log(ltError, Sender(_Method), QStringLiteral("No configuration model"));
        return;
    }
    // The step callback moves the chain's status on when the job succeeds, and the reset callback
    // sends it back when the job fails.
    m_Main->WriteMemdata(m_ModuleTable, m_KeyField, _ProgressConstant, *m_Memdata,
        m_Main->Callback(&TdmMain::StepOperationStatusCallback),
        m_Main->Callback(&TdmMain::ResetOperationStatusCallback), _WriteMode);
}
