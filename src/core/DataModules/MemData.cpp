/*
 * An in-memory table: its TMemField columns are created here, and m_Rows owns the rows as TRow
 * records, each holding its values and a record ID. m_View lists pointers into m_Rows after the
 * filter and sort are applied, and the cursor, RecNo, Locate and row access all count positions in
 * that view. Editing goes through m_Buffer: Append or Edit fills it, Post copies it into a row and
 * calls UpdateView, which emits row-level signals or a reset to observers, and Cancel discards it.
 * Calculated fields are never stored; ValueOf computes them on each read. Navigation first posts a
 * pending edit through CheckBrowseMode, while structural changes refuse to run during an edit.
 */
#include "MemData.h"

#include "Common/LogType.h"
#include "RecordStatus.h"

#include <algorithm>

namespace {

// Null sorts before any value, and two nulls compare equal. For example, null against 5 gives 0 -
// 1 = -1. Strings compare without regard to case.
int CompareValues(TFieldType _Type, const QVariant &_Left, const QVariant &_Right)
{
    if (_Left.isNull() || _Right.isNull())
        return int(!_Left.isNull()) - int(!_Right.isNull());
    switch (_Type) {
    case ftString:
        return QString::compare(_Left.toString(), _Right.toString(), Qt::CaseInsensitive);
    case ftInteger:
    case ftLargeInt: {
        const qint64 left = _Left.toLongLong(), right = _Right.toLongLong();
        return left < right ? -1 : (left > right ? 1 : 0);
    }
    case ftBoolean:
        return int(_Left.toBool()) - int(_Right.toBool());
    case ftFloat: {
        const double left = _Left.toDouble(), right = _Right.toDouble();
        return left < right ? -1 : (left > right ? 1 : 0);
    }
    case ftDateTime: {
        const QDateTime left = _Left.toDateTime(), right = _Right.toDateTime();
        return left < right ? -1 : (left > right ? 1 : 0);
    }
    }
    // Types outside the switch compare equal, so a sort on them leaves rows in their existing
    // order.
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TMemRecord

QVariant TMemRecord::Value(const QString &_FieldName) const
{
    return Value(m_Table->FieldByName(_FieldName).Index());
}

QVariant TMemRecord::Value(int _FieldIndex) const
{
    // The index is checked against this record's value list before ValueOf reads it.
    if (_FieldIndex < 0 || _FieldIndex >= m_Values->size())
        throw EMemDataError(
            QStringLiteral("Field #%1 is out of range in %2").arg(_FieldIndex).arg(m_Table->Name()));
    // Reading through the table lets a calculated field be computed from this record's own values.
    return m_Table->ValueOf(*m_Values, m_RecId, _FieldIndex);
}

QString TMemRecord::Text(const QString &_FieldName) const
{
    const TMemField &field = m_Table->FieldByName(_FieldName);
    return field.ToText(Value(field.Index()));
}

// ---------------------------------------------------------------------------------------------
// Structure

TMemData::TMemData(const QString &_Name, QObject *_Parent)
    : QObject(_Parent)
{
    setObjectName(_Name);
}

TMemData::~TMemData() = default;

TMemField &TMemData::CreateField(const QString &_Name, TFieldType _Type, int _Size)
{
    // Names are unique without regard to case, so "Id" and "ID" collide. Every lookup case-folds
    // the same way.
    if (_Name.isEmpty())
        throw EMemDataError(QStringLiteral("A field of %1 needs a name").arg(Name()));
    if (m_FieldIndex.contains(_Name.toCaseFolded()))
        throw EMemDataError(QStringLiteral("%1 already has a field %2").arg(Name(), _Name));
    // A field's index is its position in m_Fields, which Field and m_Fields[index] rely on.
    const int index = FieldCount();
    m_Fields.push_back(std::unique_ptr<TMemField>(new TMemField(this, index, _Name, _Type, _Size)));
    m_FieldIndex.insert(_Name.toCaseFolded(), index);
    return *m_Fields.back();
}

TMemField &TMemData::AddField(const QString &_Name, TFieldType _Type, int _Size, int _Tag)
{
    CheckNotEditing("add a field");
    BeginReset();
    TMemField *field = nullptr;
    // If CreateField throws, EndReset still runs, so observers never stay inside an unfinished
    // reset.
    try {
        field = &CreateField(_Name, _Type, _Size);
    } catch (...) {
        EndReset();
        throw;
    }
    field->SetTag(_Tag);
    // Every existing row gets a null value for the new field, keeping each Values list as long as
    // the field list.
    for (auto &row : m_Rows)
        row->Values.append(QVariant());
    EndReset();
    return *field;
}

TMemField &TMemData::AddCalculatedField(
    const QString &_Name, TFieldType _Type, TMemField::TCalculator _Calculator, int _Size)
{
    // The field is first added as an ordinary field, so every existing row already has a slot for
    // it.
    TMemField &field = AddField(_Name, _Type, _Size);
    field.SetCalculator(std::move(_Calculator));
    field.SetReadOnly(true);
    return field;
}

TMemField &TMemData::Field(int _Index) const
{
    if (_Index < 0 || _Index >= FieldCount())
        throw EMemDataError(QStringLiteral("Field #%1 is out of range in %2").arg(_Index).arg(Name()));
    return *m_Fields[size_t(_Index)];
}

TMemField *TMemData::FindField(const QString &_Name) const
{
    const int index = FieldIndex(_Name);
    return index < 0 ? nullptr : m_Fields[size_t(index)].get();
}

int TMemData::FieldIndex(const QString &_Name) const
{
    // An unknown name gives -1 rather than throwing; FieldByName is the throwing variant.
    return m_FieldIndex.value(_Name.toCaseFolded(), -1);
}

TMemField &TMemData::FieldByName(const QString &_Name) const
{
    TMemField *field = FindField(_Name);
    if (!field)
        throw EMemDataError(QStringLiteral("%1: field '%2' not found").arg(Name(), _Name));
    return *field;
}

QStringList TMemData::FieldNames() const
{
    QStringList names;
    for (const auto &field : m_Fields)
        names << field->Name();
    return names;
}

void TMemData::CopyStructure(const TMemData &_Source, const std::function<bool(const TMemField &)> &_Accept)
{
    CheckNotEditing("change the structure");
    BeginReset();
    // The view holds pointers into m_Rows, so it is cleared first. All rows are lost, as is the
    // sort order.
    m_View.clear();
    m_Rows.clear();
    m_Fields.clear();
    m_FieldIndex.clear();
    m_SortFields.clear();
    for (const auto &source : _Source.m_Fields) {
        if (_Accept && !_Accept(*source))
            continue;
        TMemField &field = CreateField(source->Name(), source->DataType(), source->Size());
        field.m_Tag = source->m_Tag;
        field.m_Visible = source->m_Visible;
        field.m_ReadOnly = source->m_ReadOnly;
        field.m_DisplayLabel = source->m_DisplayLabel;
        field.m_DefaultValue = source->m_DefaultValue;
        field.m_Calculator = source->m_Calculator;
    }
    // The table is left empty with no current row, the same as after EmptyTable.
    m_Cursor = -1;
    m_Eof = m_Bof = true;
    EndReset();
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void TMemData::Open()
{
    // Open keeps any rows; Close, by contrast, empties the table before deactivating it.
    if (m_State == dsInactive)
        m_State = dsBrowse;
}

void TMemData::Close()
{
    EmptyTable();
    m_State = dsInactive;
}

void TMemData::EmptyTable()
{
    // A pending edit is dropped, not posted, so unsaved changes are lost.
    Cancel();
    BeginReset();
    m_View.clear();
    m_Rows.clear();
    m_Cursor = -1;
    m_Eof = m_Bof = true;
    EndReset();
}

void TMemData::CheckActive() const
{
    if (m_State == dsInactive)
        throw EMemDataError(QStringLiteral("%1 is closed").arg(Name()));
}

void TMemData::CheckNotEditing(const char *_Operation) const
{
    if (m_State == dsEdit || m_State == dsInsert)
        throw EMemDataError(QStringLiteral("%1: cannot %2 while a record is edited")
                                .arg(Name(), QString::fromLatin1(_Operation)));
}

// ---------------------------------------------------------------------------------------------
// Cursor

const TMemData::TRow *TMemData::CurrentRow() const
{
    // The result is null when the view is empty or the cursor lies outside it.
    return m_Cursor >= 0 && m_Cursor < m_View.size() ? m_View[m_Cursor] : nullptr;
}

void TMemData::SetCursor(int _Row)
{
    // The cursor is clamped into the view. With 3 rows, SetCursor(5) lands on 2 and SetCursor(-1)
    // on 0. An empty view gives -1 with both BOF and EOF set.
    if (m_View.isEmpty()) {
        m_Cursor = -1;
        m_Eof = m_Bof = true;
        return;
    }
    m_Cursor = std::clamp(_Row, 0, int(m_View.size()) - 1);
    m_Eof = m_Bof = false;
}

void TMemData::First()
{
    CheckBrowseMode();
    SetCursor(0);
    // SetCursor clears both flags, so First sets BOF again afterwards, as Last does with EOF.
    m_Bof = true;
}

void TMemData::Last()
{
    CheckBrowseMode();
    SetCursor(int(m_View.size()) - 1);
    m_Eof = true;
}

void TMemData::Next()
{
    CheckBrowseMode();
    // At the last row the cursor stays put and only EOF is set, which ends a "while not EOF" loop
    // after the last record has been visited.
    if (m_Cursor >= 0 && m_Cursor < m_View.size() - 1) {
        ++m_Cursor;
        m_Bof = m_Eof = false;
    } else {
        m_Eof = true;
    }
}

void TMemData::Prior()
{
    CheckBrowseMode();
    if (m_Cursor > 0) {
        --m_Cursor;
        m_Bof = m_Eof = false;
    } else {
        m_Bof = true;
    }
}

int TMemData::RecNo() const
{
    // RecNo is the 1-based position in the view. It is 0 while a new record is being inserted or
    // when there is no current row.
    if (m_State == dsInsert || m_Cursor < 0)
        return 0;
    return m_Cursor + 1;
}

bool TMemData::SetRecNo(int _RecNo)
{
    CheckBrowseMode();
    // Numbers outside 1 to the view size return false and leave the cursor where it was, but only
    // after any pending edit has been posted.
    if (_RecNo < 1 || _RecNo > m_View.size())
        return false;
    SetCursor(_RecNo - 1);
    return true;
}

quint64 TMemData::RecId() const
{
    // A record ID stays fixed when sorting or filtering moves the record. During an insert it is
    // the ID that Append reserved.
    if (m_State == dsInsert)
        return m_InsertRecId;
    if (m_State == dsEdit)
        return m_EditRow->RecId;
    const TRow *row = CurrentRow();
    return row ? row->RecId : 0;
}

bool TMemData::GotoRecId(quint64 _RecId)
{
    CheckBrowseMode();
    // Only the view is searched, so a record hidden by the filter cannot become current.
    const int row = RowOfRecId(_RecId);
    if (row < 0)
        return false;
    SetCursor(row);
    return true;
}

// A row matches only if every given field matches its value.
bool TMemData::Matches(
    const TRow &_Row, const QList<int> &_Fields, const QVariantList &_Values, TLocateOptions _Options) const
{
    for (int i = 0; i < _Fields.size(); ++i) {
        const TMemField &field = *m_Fields[size_t(_Fields[i])];
        const QVariant stored = ValueOf(_Row.Values, _Row.RecId, _Fields[i]);
        if (field.DataType() == ftString) {
            // Null and the empty text are the same to a search.
            const QString text = stored.toString();
            const QString key = _Values[i].toString();
            const Qt::CaseSensitivity cs
                = _Options.testFlag(loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            const bool same
                = _Options.testFlag(loPartialKey) ? text.startsWith(key, cs) : text.compare(key, cs) == 0;
            if (!same)
                return false;
            continue;
        }
        QVariant key;
        try {
            // For non-text fields the key is first converted to the field's type, so it is
            // compared in that type.
            key = field.Convert(_Values[i]);
        } catch (const EMemDataError &) {
            return false; // a key of the wrong form matches nothing
        }
        // A null key matches only a null value, and a null value matches only a null key.
        if (key.isNull() || stored.isNull()) {
            if (key.isNull() != stored.isNull())
                return false;
            continue;
        }
        if (CompareValues(field.DataType(), stored, key) != 0)
            return false;
    }
    return true;
}

int TMemData::FindRow(
    const QStringList &_FieldNames, const QVariantList &_Values, TLocateOptions _Options) const
{
    // The counts must agree, and an unknown field name throws through FieldByName before any row
    // is read.
    if (_FieldNames.size() != _Values.size())
        throw EMemDataError(QStringLiteral("%1: %2 search fields but %3 values")
                                .arg(Name())
                                .arg(_FieldNames.size())
                                .arg(_Values.size()));
    QList<int> fields;
    for (const QString &name : _FieldNames)
        fields << FieldByName(name).Index();
    // This is a linear search of the view; the first matching position wins.
    for (int row = 0; row < m_View.size(); ++row) {
        if (Matches(*m_View[row], fields, _Values, _Options))
            return row;
    }
    return -1;
}

bool TMemData::Locate(const QString &_FieldName, const QVariant &_Value, TLocateOptions _Options)
{
    return Locate(QStringList { _FieldName }, QVariantList { _Value }, _Options);
}

bool TMemData::Locate(const QStringList &_FieldNames, const QVariantList &_Values, TLocateOptions _Options)
{
    // Any pending edit is posted before the search. When nothing matches, the cursor stays where
    // it was.
    CheckBrowseMode();
    const int row = FindRow(_FieldNames, _Values, _Options);
    if (row < 0)
        return false;
    SetCursor(row);
    return true;
}

QVariant TMemData::Lookup(
    const QString &_KeyField, const QVariant &_KeyValue, const QString &_ResultField) const
{
    const int result = FieldByName(_ResultField).Index();
    // Lookup neither moves the cursor nor posts. It searches the view with the default options, so
    // rows hidden by the filter return null.
    const int row = FindRow({ _KeyField }, { _KeyValue });
    return row < 0 ? QVariant() : RowValue(row, result);
}

// ---------------------------------------------------------------------------------------------
// Editing

QVariant TMemData::ValueOf(const QList<QVariant> &_Values, quint64 _RecId, int _Index) const
{
    const TMemField &field = *m_Fields[size_t(_Index)];
    // Stored values are read with value(), so an index past the list gives null rather than
    // failing.
    if (!field.Calculated())
        return _Values.value(_Index);
    try {
        // The formula receives the values passed in, so during an edit it works on the buffer
        // rather than the stored row.
        return field.Convert(field.Calculator()(TMemRecord(*this, _Values, _RecId)));
    } catch (const std::exception &_Error) {
        // A grid may ask at any time; a failing formula shows an empty cell.
        Log(ltError, QStringLiteral("Calculate (%1)").arg(Name()),
            field.Name() + QStringLiteral(": ") + QString::fromUtf8(_Error.what()));
        return QVariant();
    }
}

QVariant TMemData::FieldValue(int _Index) const
{
    // While editing or inserting, reads come from the buffer, which means unposted changes are
    // visible.
    if (m_State == dsEdit || m_State == dsInsert)
        return ValueOf(m_Buffer, RecId(), _Index);
    const TRow *row = CurrentRow();
    return row ? ValueOf(row->Values, row->RecId, _Index) : QVariant();
}

void TMemData::SetFieldValue(int _Index, const QVariant &_Value)
{
    TMemField &field = *m_Fields[size_t(_Index)];
    if (field.Calculated())
        throw EMemDataError(QStringLiteral("%1: field %2 is calculated").arg(Name(), field.Name()));
    CheckActive();
    if (m_State == dsBrowse) {
        if (!m_AutoEdit)
            throw EMemDataError(QStringLiteral("%1 is not in edit or insert mode").arg(Name()));
        // With m_AutoEdit set, the first write on a browsed record opens it for editing.
        Edit();
    }
    // If the conversion throws, the buffer and m_Modified stay unchanged.
    const QVariant value = field.Convert(_Value);
    m_Buffer[_Index] = value;
    m_Modified = true;
    // While m_MuteCount is above zero, values change without running the OnChange handler.
    if (m_MuteCount == 0 && field.OnChange()) {
        // The handler may replace itself.
        const TMemField::TChangeHandler handler = field.OnChange();
        handler(field);
    }
}

// Pending changes are posted, not dropped. A BeforePost handler that throws stops the navigation
// that called this.
void TMemData::CheckBrowseMode()
{
    if (m_State == dsEdit || m_State == dsInsert)
        Post();
}

void TMemData::Append()
{
    CheckActive();
    CheckBrowseMode();
    // There is one slot per field. Calculated fields keep a null slot, since their values are
    // never stored.
    m_Buffer = QList<QVariant>(FieldCount());
    for (const auto &field : m_Fields) {
        if (!field->Calculated())
            m_Buffer[field->Index()] = field->DefaultValue();
    }
    // An ID is consumed even if the insert is later cancelled, so IDs are never reused.
    m_InsertRecId = m_NextRecId++;
    m_State = dsInsert;
    m_Modified = false;
    if (!m_View.isEmpty())
        m_Eof = m_Bof = false;
    if (m_OnNewRecord) {
        // If the new-record handler throws, the insert is cancelled before the error is passed on,
        // so the table is back in browse state.
        try {
            m_OnNewRecord(*this);
        } catch (...) {
            Cancel();
            throw;
        }
    }
}

void TMemData::Edit()
{
    CheckActive();
    if (m_State == dsEdit || m_State == dsInsert)
        return;
    TRow *row = m_Cursor >= 0 && m_Cursor < m_View.size() ? m_View[m_Cursor] : nullptr;
    if (!row)
        throw EMemDataError(QStringLiteral("%1 has no current record to edit").arg(Name()));
    m_EditRow = row;
    // The buffer is a copy, and the row itself stays unchanged until Post.
    m_Buffer = row->Values;
    m_State = dsEdit;
    m_Modified = false;
}

void TMemData::Post()
{
    if (m_State != dsEdit && m_State != dsInsert)
        return;
    // BeforePost can veto by throwing. The state then stays as edit or insert, so the record can
    // be corrected or cancelled.
    if (m_BeforePost)
        m_BeforePost(*this);
    TRow *row = nullptr;
    // An inserted row is appended to the end of m_Rows; its position in the view is decided later
    // by UpdateView.
    if (m_State == dsInsert) {
        auto added = std::make_unique<TRow>();
        added->RecId = m_InsertRecId;
        added->Values = m_Buffer;
        row = added.get();
        m_Rows.push_back(std::move(added));
    } else {
        row = m_EditRow;
        row->Values = m_Buffer;
    }
    // The state is back to browse before UpdateView runs, so observers and AfterPost see the
    // posted record as current.
    m_State = dsBrowse;
    m_Buffer.clear();
    m_EditRow = nullptr;
    m_Modified = false;
    UpdateView(row);
    if (m_AfterPost)
        m_AfterPost(*this);
}

void TMemData::Cancel()
{
    if (m_State != dsEdit && m_State != dsInsert)
        return;
    m_State = dsBrowse;
    m_Buffer.clear();
    m_EditRow = nullptr;
    m_Modified = false;
    // The cursor is clamped again. After an insert is cancelled it returns to the row it was on,
    // or to 0 if there was none.
    SetCursor(m_Cursor);
}

void TMemData::Delete()
{
    CheckActive();
    if (m_State == dsInsert) {
        Cancel();
        return;
    }
    // An edit in progress is discarded, and the current row is then deleted.
    Cancel();
    if (m_Cursor < 0 || m_Cursor >= m_View.size())
        throw EMemDataError(QStringLiteral("%1 has no current record to delete").arg(Name()));
    const int position = m_Cursor;
    const bool wasLast = position == m_View.size() - 1;
    TRow *row = m_View[position];
    // While controls are disabled no row signals are sent, and EnableControls later sends a single
    // reset.
    const bool notify = m_DisableCount == 0;
    if (notify)
        emit RowAboutToBeRemoved(position);
    m_View.removeAt(position);
    m_Rows.erase(
        std::find_if(m_Rows.begin(), m_Rows.end(), [row](const auto &_Row) { return _Row.get() == row; }));
    if (notify)
        emit RowRemoved(position);
    // The cursor keeps its index and now points at the next record. For example, deleting position
    // 2 of 3 rows leaves the cursor on 1 with EOF set.
    SetCursor(position);
    m_Eof = wasLast || m_View.isEmpty();
}

void TMemData::AssignFieldValues(const TMemData &_Source)
{
    if (m_State != dsEdit && m_State != dsInsert)
        throw EMemDataError(QStringLiteral("%1 is not in edit or insert mode").arg(Name()));
    for (const auto &field : m_Fields) {
        if (field->Calculated())
            continue;
        // Values are matched by field name and come from the source's current record. They go
        // through SetFieldValue, so conversion and OnChange handlers run, and fields the source
        // lacks are left as they were.
        if (const TMemField *source = _Source.FindField(field->Name()))
            SetFieldValue(field->Index(), source->Value());
    }
}

void TMemData::CopyRecords(const TMemData &_Source)
{
    CheckActive();
    CheckNotEditing("copy records");
    QList<int> sourceFields;
    for (const auto &field : m_Fields)
        sourceFields << (field->Calculated() ? -1 : _Source.FieldIndex(field->Name()));
    // Convert everything first: a failure leaves the table as it was.
    std::vector<std::unique_ptr<TRow>> added;
    for (int row = 0; row < _Source.RecordCount(); ++row) {
        auto copy = std::make_unique<TRow>();
        copy->Values = QList<QVariant>(FieldCount());
        for (const auto &field : m_Fields) {
            const int source = sourceFields[field->Index()];
            if (source >= 0)
                copy->Values[field->Index()] = field->Convert(_Source.RowValue(row, source));
            else if (!field->Calculated())
                copy->Values[field->Index()] = field->DefaultValue();
        }
        added.push_back(std::move(copy));
    }
    // Record IDs are handed out only after every row has converted, so a failure consumes none.
    for (auto &row : added) {
        row->RecId = m_NextRecId++;
        m_Rows.push_back(std::move(row));
    }
    // One reset refreshes the view, and the cursor stays on its record if that record is still
    // visible.
    ResetView();
}

// ---------------------------------------------------------------------------------------------
// Filter and order

bool TMemData::Accepts(const TRow &_Row) const
{
    // With filtering off or no filter set, every row is shown.
    if (!m_Filtered || !m_Filter)
        return true;
    try {
        return m_Filter(TMemRecord(*this, _Row.Values, _Row.RecId));
    } catch (const std::exception &_Error) {
        // Better to show a record than to lose it from view without a trace.
        Log(ltError, QStringLiteral("Filter (%1)").arg(Name()), QString::fromUtf8(_Error.what()));
        return true;
    }
}

// Rows compare on the sort fields in order. Rows that are equal on all of them return false, so
// stable_sort keeps their insertion order.
bool TMemData::Less(const TRow *_Left, const TRow *_Right) const
{
    for (const int field : m_SortFields) {
        const int order = CompareValues(m_Fields[size_t(field)]->DataType(),
            ValueOf(_Left->Values, _Left->RecId, field), ValueOf(_Right->Values, _Right->RecId, field));
        if (order != 0)
            return order < 0;
    }
    return false;
}

QList<TMemData::TRow *> TMemData::BuildView() const
{
    QList<TRow *> view;
    view.reserve(qsizetype(m_Rows.size()));
    for (const auto &row : m_Rows) {
        if (Accepts(*row))
            view << row.get();
    }
    // Without sort fields the view follows m_Rows, which is the order in which records were
    // inserted.
    if (!m_SortFields.isEmpty())
        std::stable_sort(
            view.begin(), view.end(), [this](const TRow *_L, const TRow *_R) { return Less(_L, _R); });
    return view;
}

// Observers are told the smallest change that turns the old view into the new one. For example,
// with view [A, B, C], if B is edited so that it sorts last, the others stay [A, C], B moves from
// 1 to 2, and RowMoved(1, 2) then RowChanged(2) are emitted.
void TMemData::UpdateView(TRow *_Row)
{
    const int oldPosition = int(m_View.indexOf(_Row));
    const int oldCursor = m_Cursor;
    QList<TRow *> view = BuildView();
    const int newPosition = int(view.indexOf(_Row));

    // Only _Row changed, so the others keep their order; a filter that looks beyond the
    // record itself may still have changed more, and then observers get a reset.
    QList<TRow *> othersBefore = m_View, othersAfter = view;
    othersBefore.removeAll(_Row);
    othersAfter.removeAll(_Row);
    const bool notify = m_DisableCount == 0;
    const bool othersChanged = othersBefore.size() != othersAfter.size()
        || !std::equal(othersBefore.cbegin(), othersBefore.cend(), othersAfter.cbegin());
    if (othersChanged) {
        BeginReset();
        m_View = view;
        EndReset();
    } else if (oldPosition < 0 && newPosition < 0) {
        m_View = view;
    } else if (oldPosition < 0) {
        if (notify)
            emit RowAboutToBeInserted(newPosition);
        m_View = view;
        if (notify)
            emit RowInserted(newPosition);
    } else if (newPosition < 0) {
        if (notify)
            emit RowAboutToBeRemoved(oldPosition);
        m_View = view;
        if (notify)
            emit RowRemoved(oldPosition);
    } else if (oldPosition == newPosition) {
        m_View = view;
        if (notify)
            emit RowChanged(newPosition);
    } else {
        if (notify)
            emit RowAboutToBeMoved(oldPosition, newPosition);
        m_View = view;
        if (notify) {
            emit RowMoved(oldPosition, newPosition);
            emit RowChanged(newPosition);
        }
    }

    // The cursor follows the posted record to its new position.
    if (newPosition >= 0) {
        SetCursor(newPosition);
    } else {
        // The record left the view: the cursor keeps its place, now on the next record.
        SetCursor(oldPosition >= 0 ? oldPosition : oldCursor);
    }
}

void TMemData::ResetView()
{
    const TRow *current = CurrentRow();
    BeginReset();
    m_View = BuildView();
    // The current row keeps the cursor if it is still visible; otherwise the cursor goes to the
    // first row.
    const int position = current ? int(m_View.indexOf(const_cast<TRow *>(current))) : -1;
    SetCursor(position < 0 ? 0 : position);
    EndReset();
}

void TMemData::BeginReset()
{
    // While controls are disabled, resets are not announced, because EnableControls sends its own
    // reset.
    if (m_DisableCount == 0)
        emit ViewAboutToBeReset();
}

void TMemData::EndReset()
{
    if (m_DisableCount == 0)
        emit ViewReset();
}

void TMemData::SetFilter(TFilter _Filter)
{
    CheckBrowseMode();
    m_Filter = std::move(_Filter);
    // Replacing the filter while filtering is off leaves the view unchanged until
    // SetFiltered(true).
    if (m_Filtered)
        ResetView();
}

void TMemData::SetFiltered(bool _Filtered)
{
    CheckBrowseMode();
    if (m_Filtered == _Filtered)
        return;
    m_Filtered = _Filtered;
    ResetView();
}

void TMemData::FilterDeletedRecords()
{
    FieldByName(RecordFields::Status); // the convention needs the field
    CheckBrowseMode();
    m_Filter
        = [](const TMemRecord &_Record) { return _Record.Value(RecordFields::Status).toInt() < ssDeleted; };
    m_Filtered = true;
    ResetView();
}

void TMemData::SetSortFields(const QStringList &_FieldNames)
{
    // Names are resolved before any pending edit is posted, so an unknown name throws without side
    // effects.
    QList<int> fields;
    for (const QString &name : _FieldNames)
        fields << FieldByName(name).Index();
    CheckBrowseMode();
    m_SortFields = fields;
    ResetView();
}

QStringList TMemData::SortFields() const
{
    QStringList names;
    for (const int field : m_SortFields)
        names << m_Fields[size_t(field)]->Name();
    return names;
}

// ---------------------------------------------------------------------------------------------
// Direct row access

TMemRecord TMemData::Record(int _Row) const
{
    // Row numbers here are 0-based positions in the filtered and sorted view.
    if (_Row < 0 || _Row >= m_View.size())
        throw EMemDataError(QStringLiteral("%1: row %2 is out of range").arg(Name()).arg(_Row));
    return TMemRecord(*this, m_View[_Row]->Values, m_View[_Row]->RecId);
}

QVariantList TMemData::AllValues(const QString &_FieldName) const
{
    const int index = FieldByName(_FieldName).Index();
    QVariantList values;
    // Unlike the row accessors, this walks m_Rows, so filtered-out rows are included and the order
    // is insertion order, not sort order.
    values.reserve(qsizetype(m_Rows.size()));
    for (const std::unique_ptr<TRow> &row : m_Rows)
        values << ValueOf(row->Values, row->RecId, index);
    return values;
}

QVariant TMemData::RowValue(int _Row, int _FieldIndex) const
{
    return Record(_Row).Value(_FieldIndex);
}

QVariant TMemData::RowValue(int _Row, const QString &_FieldName) const
{
    return Record(_Row).Value(_FieldName);
}

QString TMemData::RowText(int _Row, const QString &_FieldName) const
{
    return Record(_Row).Text(_FieldName);
}

quint64 TMemData::RecIdOfRow(int _Row) const
{
    return Record(_Row).RecId();
}

int TMemData::RowOfRecId(quint64 _RecId) const
{
    // This is a linear scan of the view; a record hidden by the filter gives -1.
    for (int row = 0; row < m_View.size(); ++row) {
        if (m_View[row]->RecId == _RecId)
            return row;
    }
    return -1;
}

TMemRecord TMemData::CurrentRecord() const
{
    // During an edit the record points at the buffer, so it shows unposted values.
    if (m_State == dsEdit || m_State == dsInsert)
        return TMemRecord(*this, m_Buffer, RecId());
    const TRow *row = CurrentRow();
    if (!row)
        throw EMemDataError(QStringLiteral("%1 has no current record").arg(Name()));
    return TMemRecord(*this, row->Values, row->RecId);
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TMemData::UnmuteChangeHandlers()
{
    // Extra unmutes are ignored, so the counter never goes below zero.
    if (m_MuteCount > 0)
        --m_MuteCount;
}

void TMemData::DisableControls()
{
    // Calls nest: only the outermost Disable/Enable pair emits, and each nested call just changes
    // the count.
    if (m_DisableCount++ == 0)
        emit ViewAboutToBeReset();
}

void TMemData::EnableControls()
{
    if (m_DisableCount > 0 && --m_DisableCount == 0)
        emit ViewReset();
}
