#pragma once

#include "EventValidation.h"
#include "MemField.h"
#include "RecordTable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

class TMemData;
class TdmMain;

// The base of the three event tables (input events, service events, SMS commands): one
// in-memory table mirroring one module table, with the record status that tracks unsaved
// additions, changes and deletions. Deleted records stay in the table, hidden by its filter,
// until the next successful write.
//
// The derived modules give the field layout, the order of the fields in a module row, the
// defaults of a new record and the key the editing dialogs keep unique; this class does the
// rest: filling from a select result, the edit operations the dialogs and the main window
// call, the relay-operation companions and the clean-up operations the channel model calls.
//
// The module table is "INEV", "SRVEV" or "UEVCFG", written by the key field "UID".
class TdmEventTable : public TdmRecordTable
{
    Q_OBJECT
public:
    ~TdmEventTable() override;

    // Alarm / recovery ("1" / "3"): mdInEventTypes of the input events, mdEventTypes of the
    // others.
    TMemData &EventTypes() const { return *m_EventTypes; }

    // Also follows the module type: the second relay's captions depend on it.
    void AttachMain(TdmMain *_Main) override;

    // Reopens the table empty with its filter on.
    void Init() override;
    // Rebuilds the translated lists and column captions.
    void Localize() override;

    // --- Reading and writing through the main data module.
    // Counts one step and starts the select job; RefreshRecords follows on success, the main
    // data module's ResetOperationStatusCallback on failure.
    void ReadRecords();
    // The select job's success: fills the table from the job's result, counts one step.
    void RefreshRecords();
    // Writes the pending changes with the key field "UID"; the main data module's step
    // callbacks follow.
    void WriteRecords();

    // Empties the table and fills it from a select result. Rows that cannot be read — broken
    // brackets, fewer fields than the table has, a non-numeric number, an unknown code, a
    // missing or repeated record identifier — are logged and skipped; the rest loads. Every
    // record loaded is unchanged (ssNone). Returns the number of records loaded.
    int Fill(const QString &_ResultText) override;

    // --- Editing, as the dialogs and the main window do it.
    // Posts a pending edit, rebuilds the name index and appends a new record (ssNew, defaults
    // of the table) in insert state.
    void AppendRecord();
    // Appends a copy of the current record (new identifier, ssNew) in insert state; false when
    // the table shows no record.
    bool CloneRecord();
    // Puts the current record into edit state; false when the table shows no record.
    bool ModifyRecord();
    // Marks the current record deleted; it disappears from view.
    void DeleteRecord();
    // Stores the edited record with _RecordStatus; a new record stays ssNew.
    void PostRecord(TRecordStatus _RecordStatus);
    void CancelRecord();

    // Clears _Name (a destination switch) in every visible record that has it set; an
    // unchanged record becomes ssModified. The cursor stays on its record.
    void ClearField(const QString &_Name);
    // Whether a visible record uses the notification template.
    bool IsUsedShema(const QString &_ShemaName) const;

    // The uniqueness entries of the table's key, built from the visible records (the dialogs
    // build them before a new record exists).
    virtual TValidationArray FillValidationArray() const = 0;
    // The checks of an event dialog's confirmation on the record being edited, in order: name
    // required; name unique (and changed when cloning: _ClonedName is the cloned record's
    // name, empty otherwise); code, partition and zone required and of their lengths; key
    // unique. The first failure is returned.
    virtual TValidationResult Validate(const TValidationArray &_Array, const QString &_ClonedName) const;

    // Loads the table from a configuration file's table file with the change handlers off:
    // the file holds the companions and codes as they were saved.
    void LoadFromFile(const QString &_FileName);
    // The same from a table file's content in memory (EMemDataError when it does not load).
    void LoadFromData(const QByteArray &_Data);

    // The relay operation's kind for the editor ("on", "off", "mono", "switch", "pulse" or
    // empty) and the operation a chosen kind starts with.
    static QString RelayKind(const QString &_Operation);
    static QString RelayOperation(const QString &_Kind);

    // A new record identifier: ten upper-case hexadecimal digits.
    static QString NewUid();

protected:
    struct TFieldDef
    {
        QString Name;
        TFieldType Type;
        int Size;
        int Tag;
    };

    TdmEventTable(const QString &_Name, const QString &_TableName, const QString &_ModuleTable,
        const QString &_EventTypesName, QObject *_Parent, TLocalizer *_Localizer);

    // Builds the table: the fields in order, the filter, the handlers. Called by the derived
    // constructor.
    void CreateTable(const QList<TFieldDef> &_Fields);
    static TFieldDef Str(const char *_Name, int _Size, int _Tag = 1);
    static TFieldDef Int(const char *_Name, int _Tag = 1);
    // Integer switches _Prefix + n for each n, in the order given.
    static QList<TFieldDef> Ints(const char *_Prefix, std::initializer_list<int> _Numbers);
    // The pieces every module row ends with, from the Contact ID code to the camera.
    static QStringList RowTail();

    // The field each piece of a module row goes into, piece 1 first; empty for a piece that
    // is not used.
    virtual QStringList RowLayout() const = 0;
    // Defaults of a new record, after every field got 0 or the empty text.
    virtual void InitNewRecord() = 0;
    // A reason why a row's values cannot be taken (an unknown code), or an empty text.
    virtual QString CheckRow(const QStringList &_Pieces) const;
    // The key the dialogs keep unique, of the record being edited, and the constant shown
    // when it is taken.
    virtual std::pair<QString, QString> RecordKey() const = 0;
    virtual QString KeyNotUniqueConstant() const = 0;
    // The progress texts of the select job and the table write.
    virtual QString SelectProgressText() const = 0;
    virtual QString WriteProgressText() const = 0;
    // The names the log shows for the read.
    virtual QString RefreshMethod() const = 0;

    // Sets a field of the record being edited.
    void Set(const QString &_Field, const QVariant &_Value);
    QString Get(const QString &_Field) const;
    // The "1"/"3" type list with its captions.
    void InitEventTypeList();
    // The arm actions of an incoming call or SMS command: none, arm, disarm, either.
    void FillEcmTypes(TMemData &_EcmTypes) const;

    TMemData *m_EventTypes;
    // Set while a relay handler runs, so the companion it sets does not call it back.
    bool m_OnRP1Change = false;

private:
    void OnRelayChange(TMemField &_Field);
    void OnRelayKindChange(TMemField &_Field);
};
