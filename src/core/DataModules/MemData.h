#pragma once

#include "MemField.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class TMemData;

// A read-only view of one record of a TMemData, handed to filters and calculated fields.
class TMemRecord
{
public:
    TMemRecord(const TMemData &_Table, const QList<QVariant> &_Values, quint64 _RecId)
        : m_Table(&_Table)
        , m_Values(&_Values)
        , m_RecId(_RecId)
    { }

    const TMemData &Table() const { return *m_Table; }
    quint64 RecId() const { return m_RecId; }
    // Throws EMemDataError for an unknown field name.
    QVariant Value(const QString &_FieldName) const;
    QVariant Value(int _FieldIndex) const;
    QString Text(const QString &_FieldName) const;

private:
    const TMemData *m_Table;
    const QList<QVariant> *m_Values;
    quint64 m_RecId;
};

// The in-memory table every model of the program keeps its data in: typed named fields
// (TMemField), any number of records, and a cursor with the record-state machine the models
// are written against — browse, edit and insert; First/Next/Eof walks; Locate; Append, Edit,
// Post, Cancel, Delete. Moving the cursor, appending or changing the filter posts a pending
// edit first. A one-record table (settings, module properties) is the same class with one
// record appended.
//
// Records keep the order they were added in unless sort fields are set. A filter hides
// records from the cursor, from RecordCount and from the row accessors; with
// FilterDeletedRecords the convention of the module tables applies (STATUS below ssDeleted).
// Every record has a RecId that never changes and is never reused within the table: the
// stable way to come back to a record (RecNo changes with filters, sorting and deletions).
//
// C++ callers may also read any visible row directly (RowValue, Record) without moving the
// cursor. Observers (the item-model adaptor) learn of every change through the signals, each
// "about to" signal followed by its "done" signal.
//
// The table lives on the main thread; it is not safe to use from two threads.
class TMemData : public QObject
{
    Q_OBJECT
public:
    enum TState { dsInactive, dsBrowse, dsEdit, dsInsert };
    enum TLocateOption { loCaseInsensitive = 0x1, loPartialKey = 0x2 };
    Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)

    using TFilter = std::function<bool(const TMemRecord &)>;
    using TTableHandler = std::function<void(TMemData &)>;

    explicit TMemData(const QString &_Name, QObject *_Parent = nullptr);
    ~TMemData() override;

    QString Name() const { return objectName(); }

    // --- Structure. Fields may be added while the table holds records (they start null),
    // but not while a record is being edited.
    TMemField &AddField(const QString &_Name, TFieldType _Type, int _Size = 0, int _Tag = 0);
    TMemField &AddCalculatedField(
        const QString &_Name, TFieldType _Type, TMemField::TCalculator _Calculator, int _Size = 0);
    int FieldCount() const { return int(m_Fields.size()); }
    TMemField &Field(int _Index) const;
    // Names compare without regard to case. FieldByName throws EMemDataError when the table
    // has no such field; FindField gives nullptr.
    TMemField &FieldByName(const QString &_Name) const;
    TMemField *FindField(const QString &_Name) const;
    int FieldIndex(const QString &_Name) const;
    QStringList FieldNames() const;
    // Replaces this table's fields (and drops its records) with copies of _Source's fields
    // that _Accept admits: name, type, size, tag, visibility, label, default and calculator;
    // not change handlers.
    void CopyStructure(const TMemData &_Source, const std::function<bool(const TMemField &)> &_Accept = {});

    // --- Life cycle. A new table is open. Close drops every record; Open makes an empty
    // table usable again; Append and Edit on a closed table throw.
    void Open();
    void Close();
    bool Active() const { return m_State != dsInactive; }
    TState State() const { return m_State; }
    // Removes every record (hidden ones too); a pending edit is cancelled.
    void EmptyTable();

    // --- Cursor.
    int RecordCount() const { return int(m_View.size()); }
    bool IsEmpty() const { return m_View.isEmpty(); }
    bool Eof() const { return m_Eof || m_View.isEmpty(); }
    bool Bof() const { return m_Bof || m_View.isEmpty(); }
    void First();
    void Last();
    void Next();
    void Prior();
    // 1-based position of the current record among the visible ones; 0 without one (also
    // while a new record is being inserted).
    int RecNo() const;
    // False when there is no such visible record.
    bool SetRecNo(int _RecNo);
    // The current record's RecId; while inserting, the one the new record will have; 0
    // without a current record.
    quint64 RecId() const;
    bool GotoRecId(quint64 _RecId);

    // Moves to the first visible record whose fields equal the values (converted to each
    // field's type; loCaseInsensitive and loPartialKey apply to string fields). False, and
    // the cursor stays, when none does.
    bool Locate(const QString &_FieldName, const QVariant &_Value, TLocateOptions _Options = {});
    bool Locate(const QStringList &_FieldNames, const QVariantList &_Values, TLocateOptions _Options = {});
    // The same search without moving the cursor: the row index, or -1.
    int FindRow(
        const QStringList &_FieldNames, const QVariantList &_Values, TLocateOptions _Options = {}) const;
    // The value of _ResultField in the first visible record whose _KeyField equals _KeyValue;
    // null when none does. The cursor does not move.
    QVariant Lookup(const QString &_KeyField, const QVariant &_KeyValue, const QString &_ResultField) const;

    // --- Editing.
    // Posts a pending edit, then starts a new record: field defaults, then the new-record
    // handler. The record joins the table when posted.
    void Append();
    // Starts editing the current record; nothing when already editing. Throws without a
    // current record.
    void Edit();
    // Stores the edited or new record; nothing in browse state. The cursor stays on the
    // record; when the filter now hides it, the cursor stays at the same position.
    void Post();
    void Cancel();
    // Removes the current record from the table (an insert is cancelled instead). The cursor
    // moves to the next record, or to the previous one at the end.
    void Delete();
    // Post when editing or inserting.
    void CheckBrowseMode();
    // A field was set since Edit or Append.
    bool Modified() const { return m_Modified; }
    // When set, writing a field in browse state starts editing the current record (as
    // data-aware editors do); otherwise such a write throws.
    void SetAutoEdit(bool _AutoEdit) { m_AutoEdit = _AutoEdit; }
    bool AutoEdit() const { return m_AutoEdit; }

    // In edit or insert state: sets every stored field of this table that _Source also has
    // to _Source's current value (snapshots and mirrors).
    void AssignFieldValues(const TMemData &_Source);
    // Appends a copy of every visible record of _Source, fields matched by name, without
    // running handlers (a raw copy: new RecIds, source values converted to this table's types).
    void CopyRecords(const TMemData &_Source);

    // --- Filter and order.
    void SetFilter(TFilter _Filter);
    void SetFiltered(bool _Filtered);
    bool Filtered() const { return m_Filtered; }
    // Installs and switches on the filter of the module tables: STATUS below ssDeleted.
    void FilterDeletedRecords();
    // Field names, the most significant first; an empty list keeps the order of addition.
    // Strings sort without regard to case, nulls first.
    void SetSortFields(const QStringList &_FieldNames);
    QStringList SortFields() const;

    // --- Direct row access to the visible records (0-based rows, cursor order).
    TMemRecord Record(int _Row) const;
    QVariant RowValue(int _Row, int _FieldIndex) const;
    QVariant RowValue(int _Row, const QString &_FieldName) const;
    QString RowText(int _Row, const QString &_FieldName) const;
    quint64 RecIdOfRow(int _Row) const;
    int RowOfRecId(quint64 _RecId) const;
    // The current record (the edit buffer while editing).
    TMemRecord CurrentRecord() const;
    // The values of _FieldName in every stored record, those the filter hides included, in
    // the order the records were added. The cursor and the view stay as they are.
    QVariantList AllValues(const QString &_FieldName) const;

    // --- Handlers.
    void SetOnNewRecord(TTableHandler _Handler) { m_OnNewRecord = std::move(_Handler); }
    // BeforePost may throw to refuse the post; the record then stays in edit state.
    void SetBeforePost(TTableHandler _Handler) { m_BeforePost = std::move(_Handler); }
    void SetAfterPost(TTableHandler _Handler) { m_AfterPost = std::move(_Handler); }

    // While muted (counted), field change handlers do not run: loading and bulk updates.
    void MuteChangeHandlers() { ++m_MuteCount; }
    void UnmuteChangeHandlers();
    bool ChangeHandlersMuted() const { return m_MuteCount > 0; }
    // While disabled (counted), observers see one reset instead of each change.
    void DisableControls();
    void EnableControls();

    class TMuteChanges
    {
    public:
        explicit TMuteChanges(TMemData &_Table)
            : m_Table(_Table)
        {
            m_Table.MuteChangeHandlers();
        }
        ~TMuteChanges() { m_Table.UnmuteChangeHandlers(); }
        TMuteChanges(const TMuteChanges &) = delete;
        TMuteChanges &operator=(const TMuteChanges &) = delete;

    private:
        TMemData &m_Table;
    };
    class TDisableControls
    {
    public:
        explicit TDisableControls(TMemData &_Table)
            : m_Table(_Table)
        {
            m_Table.DisableControls();
        }
        ~TDisableControls() { m_Table.EnableControls(); }
        TDisableControls(const TDisableControls &) = delete;
        TDisableControls &operator=(const TDisableControls &) = delete;

    private:
        TMemData &m_Table;
    };

signals:
    // Rows are positions among the visible records.
    void ViewAboutToBeReset();
    void ViewReset();
    void RowAboutToBeInserted(int _Row);
    void RowInserted(int _Row);
    void RowAboutToBeRemoved(int _Row);
    void RowRemoved(int _Row);
    void RowAboutToBeMoved(int _From, int _To);
    void RowMoved(int _From, int _To);
    void RowChanged(int _Row);

private:
    friend class TMemField;
    friend class TMemRecord;

    struct TRow
    {
        quint64 RecId = 0;
        QList<QVariant> Values;
    };

    // Field access for TMemField: the current record or the edit buffer.
    QVariant FieldValue(int _Index) const;
    void SetFieldValue(int _Index, const QVariant &_Value);
    QVariant ValueOf(const QList<QVariant> &_Values, quint64 _RecId, int _Index) const;
    const TRow *CurrentRow() const;

    void CheckActive() const;
    void CheckNotEditing(const char *_Operation) const;
    TMemField &CreateField(const QString &_Name, TFieldType _Type, int _Size);
    QList<TRow *> BuildView() const;
    bool Accepts(const TRow &_Row) const;
    bool Less(const TRow *_Left, const TRow *_Right) const;
    bool Matches(const TRow &_Row, const QList<int> &_Fields, const QVariantList &_Values,
        TLocateOptions _Options) const;
    // Rebuilds the view after _Row was added or changed, telling observers exactly what moved.
    void UpdateView(TRow *_Row);
    // Rebuilds the view as a reset, keeping the cursor on its record when still visible.
    void ResetView();
    void BeginReset();
    void EndReset();
    void SetCursor(int _Row);

    std::vector<std::unique_ptr<TMemField>> m_Fields;
    QHash<QString, int> m_FieldIndex; // case-folded name → index
    std::vector<std::unique_ptr<TRow>> m_Rows;
    QList<TRow *> m_View;
    quint64 m_NextRecId = 1;

    TState m_State = dsBrowse;
    int m_Cursor = -1;
    bool m_Eof = true;
    bool m_Bof = true;
    QList<QVariant> m_Buffer;
    TRow *m_EditRow = nullptr;
    quint64 m_InsertRecId = 0;
    bool m_Modified = false;
    bool m_AutoEdit = false;

    TFilter m_Filter;
    bool m_Filtered = false;
    QList<int> m_SortFields;

    TTableHandler m_OnNewRecord;
    TTableHandler m_BeforePost;
    TTableHandler m_AfterPost;
    int m_MuteCount = 0;
    int m_DisableCount = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TMemData::TLocateOptions)
