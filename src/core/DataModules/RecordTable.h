#pragma once

#include "BaseDM.h"
#include "NameHelper.h"
#include "RecordStatus.h"
#include "WriteMemdata.h"

#include <QString>
#include <QStringList>

#include <functional>

class TMemData;
class TdmMain;

// The editing and the filling of one record table: an in-memory table whose records carry
// the record status (STATUS) against the module. The dialogs and the main window edit a
// record in four steps — append, clone or modify it, then post or cancel — and a select
// result fills the table anew. The table itself stays with its owner; this class only works
// on it.
//
// The name index, when the table has one (SetNameField), is rebuilt before every edit so
// that the dialog can ask whether the name it shows is still free.
class TRecordTable
{
public:
    explicit TRecordTable(TMemData &_Memdata);

    TMemData &Memdata() const { return *m_Memdata; }
    TNameHelper &Names() { return m_Names; }
    const TNameHelper &Names() const { return m_Names; }
    // The field the name index is built from; none (the default) keeps no index.
    void SetNameField(const QString &_Field) { m_NameField = _Field; }

    // Posts a pending edit, rebuilds the name index and appends a new record (ssNew) in insert
    // state; the table's new-record handler gives the other defaults.
    void Append();
    // Appends a copy of the current record in insert state: a new UID, ssNew, not from the
    // module. No change handler runs, so the copy keeps every value as it is. False when the
    // table shows no record.
    bool Clone();
    // Puts the current record into edit state; false when the table shows no record.
    bool Modify();
    // Stores the record being edited or inserted: a new record stays ssNew, any other takes
    // _RecordStatus. Nothing happens when no record is being edited.
    void Post(TRecordStatus _RecordStatus);
    void Cancel();
    // Deletes the current record: one never posted is dropped at once, a stored one is marked
    // ssDeleted and disappears from view until the deletion has been sent. _MayDelete, when
    // given, is asked about the stored record first. False when nothing was deleted.
    bool Delete(const std::function<bool()> &_MayDelete = {});
    // In a record being edited: an unchanged record (ssNone) becomes ssModified, a new or
    // changed one keeps its status.
    void MarkChanged();

    // How the rows of a select result go into the table.
    struct TFill
    {
        // The log sender of the read.
        QString Sender;
        // The fields a row has after its index; a shorter row is skipped.
        qsizetype FieldCount = 0;
        // The piece that holds the row's key (1: the first field), and what the log calls
        // it. A row without a key or with a key read before is skipped.
        qsizetype KeyPiece = 1;
        QString KeyNoun;
        // Whether every line goes to the log (debug) before it is read.
        bool LogLines = false;
        // Why the row's values cannot be taken (empty when they can); may replace the key.
        std::function<QString(const QStringList &_Pieces, QString &_Key)> Check;
        // Sets the fields of the appended record from the row; the status is set after it.
        std::function<void(const QStringList &_Pieces, const QString &_Key)> Store;
        // Runs after the last row, while the table's observers still wait.
        std::function<void()> Complete;
    };
    // Appends one unchanged record (ssNone) per readable row of a select result, with the
    // change handlers off and the observers told once. A row that cannot be read — broken
    // brackets, too few fields, a value _Fill.Check refuses, a missing or repeated key — is
    // logged ("Row skipped, …") and left out. The table is not emptied first; the cursor
    // ends on the first record. Returns the number of records appended.
    int Fill(const QString &_ResultText, const TFill &_Fill);

private:
    void InitNames();

    TMemData *m_Memdata;
    QString m_NameField;
    TNameHelper m_Names;
};

// The base of the data modules that mirror one module table as one record table: the
// template, event, voice and protected-settings models. It owns the table and its editing,
// reads and writes it through the main data module (until AttachMain, the table can be filled
// and edited but not read or written), and follows the main data module's signals: a new
// model re-initialises the module, a successful write forgets the change states.
class TdmRecordTable : public TdmBase
{
    Q_OBJECT
public:
    ~TdmRecordTable() override;

    TMemData &Memdata() const { return *m_Memdata; }
    TRecordTable &Records() { return m_Records; }
    TNameHelper &Names() { return m_Records.Names(); }
    // The module table and the key field its writes name the records by.
    QString ModuleTable() const { return m_ModuleTable; }

    virtual void AttachMain(TdmMain *_Main);
    TdmMain *Main() const { return m_Main; }

    // Empties the table and fills it from a select result; returns the records loaded.
    virtual int Fill(const QString &_ResultText) = 0;

protected:
    TdmRecordTable(const QString &_Name, const QString &_TableName, const QString &_ModuleTable,
        const QString &_KeyField, QObject *_Parent, TLocalizer *_Localizer);

    // Reopens the table empty with its filter on and forgets the names.
    void ReopenTable();
    // Counts one step and starts the select job on the module table; the select result goes
    // to Fill, then one more step is counted. _Method names the read in the log.
    void ReadTable(const QString &_Method, const QString &_ProgressConstant);
    // The select job's success: fills the table from the data slot's result.
    void RefreshTable();
    // Writes the pending changes by the key field; the main data module's step callbacks
    // follow. Without the main data module only logs under _Method.
    void WriteTable(const QString &_Method, const QString &_ProgressConstant, TWriteMode _WriteMode = wmAll);

    TdmMain *m_Main = nullptr;
    TMemData *m_Memdata;
    TRecordTable m_Records;

private:
    QString m_ModuleTable;
    QString m_KeyField;
};
