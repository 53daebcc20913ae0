/*
 * Provides a filterable, sortable grid over one table, whose cells can also be edited in place.
 * The model chain is TMemDataModel → TRecordEditModel → QSortFilterProxyModel. TRecordEditModel
 * decides which cells are editable or shown as check boxes, maps value-list keys to captions, and
 * applies the changed-record look. Each cell edit goes through TRecordEditModel::setData. It moves
 * the table to the row's RecId, checks the field rules, and starts an edit through the optional
 * hooks or the table itself. It then sets and validates the value, and posts it or cancels it.
 * Every refusal is reported through Refused. A change of selection moves the table cursor, and
 * Enter or a double click emits RecordActivated. Field names are always compared in upper case.
 */
#include "GridView.h"

#include "ChangeLook.h"
#include "NoDataTableView.h"

#include "Common/LogType.h"
#include "DataModules/FieldRules.h"
#include "DataModules/MemData.h"
#include "DataModules/MemDataModel.h"
#include "DataModules/RecordStatus.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// The grid's table view: Enter opens the row.
class TGridTable final : public TNoDataTableView
{
public:
    explicit TGridTable(QWidget *_Parent)
        : TNoDataTableView(_Parent)
    { }

protected:
    // Enter is taken only while no cell editor is open and a row is current; every other key gets
    // the standard handling.
    void keyPressEvent(QKeyEvent *_Event) override
    {
        // Enter on a row opens it as a double click does (F2 still edits a cell in place).
        if ((_Event->key() == Qt::Key_Return || _Event->key() == Qt::Key_Enter) && state() != EditingState
            && currentIndex().isValid()) {
            // Emitting doubleClicked sends Enter through the same handler in TGridView, so
            // check-box cells do not open the record this way either.
            emit doubleClicked(currentIndex());
            return;
        }
        QTableView::keyPressEvent(_Event);
    }
};

// Value-list columns are chosen from their list in place.
class TLookupDelegate final : public QStyledItemDelegate
{
public:
    TLookupDelegate(TRecordEditModel &_Model, QObject *_Parent)
        : QStyledItemDelegate(_Parent)
        , m_Model(_Model)
    { }

    // A combo box is used only when the column has a value list with at least one row; an empty
    // list falls back to the standard editor.
    QWidget *createEditor(
        QWidget *_Parent, const QStyleOptionViewItem &_Option, const QModelIndex &_Index) const override
    {
        const auto items = m_Model.LookupItems(_Index.column());
        if (items.isEmpty())
            return QStyledItemDelegate::createEditor(_Parent, _Option, _Index);
        auto *combo = new QComboBox(_Parent);
        // The caption is shown and the key is kept as item data, so the key is what gets stored.
        for (const auto &[key, caption] : items)
            combo->addItem(caption, key);
        return combo;
    }
    void setEditorData(QWidget *_Editor, const QModelIndex &_Index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(_Editor)) {
            // A stored key that is not in the list gives index -1, so the combo opens with nothing
            // chosen.
            combo->setCurrentIndex(combo->findData(_Index.data(Qt::EditRole).toString()));
            return;
        }
        QStyledItemDelegate::setEditorData(_Editor, _Index);
    }
    void setModelData(QWidget *_Editor, QAbstractItemModel *_Model, const QModelIndex &_Index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(_Editor)) {
            // Writes the chosen key, not its caption, through TRecordEditModel::setData, with all
            // its checks.
            _Model->setData(_Index, combo->currentData(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(_Editor, _Model, _Index);
    }

private:
    // The model is held by reference and must outlive the delegate.
    TRecordEditModel &m_Model;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TRecordEditModel

TRecordEditModel::TRecordEditModel(TMemDataModel &_Source, QObject *_Parent)
    : QIdentityProxyModel(_Parent)
    , m_Source(_Source)
{
    // An identity proxy, so row and column numbers match the source one to one.
    setSourceModel(&_Source);
}

void TRecordEditModel::SetEditableFields(const QStringList &_Fields)
{
    // Upper-cased so that they match FieldOfColumn; each call replaces the earlier set.
    m_Editable.clear();
    for (const QString &field : _Fields)
        m_Editable.insert(field.toUpper());
}

void TRecordEditModel::SetSwitchFields(const QStringList &_Fields)
{
    m_Switches.clear();
    for (const QString &field : _Fields)
        m_Switches.insert(field.toUpper());
}

void TRecordEditModel::SetLookup(
    const QString &_Field, TMemData &_List, const QString &_KeyField, const QString &_CaptionField)
{
    // Keeps a pointer to the list, so the list must outlive this model; a second call for the same
    // field replaces the first.
    m_Lookups.insert(_Field.toUpper(), TLookup { &_List, _KeyField, _CaptionField });
    // A caption may change with the language or the list's content.
    const auto refresh = [this] {
        // The whole grid is refreshed, since any row may show an affected caption; an empty model
        // is skipped because index(-1, …) would be invalid.
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    };
    connect(&_List, &TMemData::ViewReset, this, refresh);
    connect(&_List, &TMemData::RowChanged, this, refresh);
}

void TRecordEditModel::SetReadOnly(bool _ReadOnly)
{
    if (m_ReadOnly == _ReadOnly)
        return;
    m_ReadOnly = _ReadOnly;
    // The check boxes change their look with their flags.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Only the look roles are refreshed, because the not-read state affects nothing else.
void TRecordEditModel::SetNotRead(bool _NotRead)
{
    if (m_NotRead == _NotRead)
        return;
    m_NotRead = _NotRead;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
            { Qt::ForegroundRole, Qt::FontRole, Qt::BackgroundRole });
}

// Takes the status column of the source row: a null status counts as ssNone, and only ssNew and
// ssModified count as changed. A table with no status field never shows changes.
bool TRecordEditModel::IsChanged(const QModelIndex &_Index) const
{
    const TMemData *table = m_Source.Table();
    const TMemField *status = table ? table->FindField(RecordFields::Status) : nullptr;
    if (!_Index.isValid() || !status)
        return false;
    const QVariant value = table->RowValue(mapToSource(_Index).row(), status->Index());
    const int state = value.isNull() ? int(ssNone) : value.toInt();
    return state == ssNew || state == ssModified;
}

QString TRecordEditModel::FieldOfColumn(int _Column) const
{
    const int field = m_Source.FieldOfColumn(_Column);
    TMemData *table = m_Source.Table();
    // Columns not bound to a field give an empty name, which matches no editable, switch or lookup
    // entry.
    return field < 0 || !table ? QString() : table->Field(field).Name().toUpper();
}

// Lists the rows as key and caption pairs in the list's own order; a column without a lookup gets
// an empty list.
QList<std::pair<QString, QString>> TRecordEditModel::LookupItems(int _Column) const
{
    QList<std::pair<QString, QString>> items;
    const auto found = m_Lookups.constFind(FieldOfColumn(_Column));
    if (found == m_Lookups.cend() || !found->List)
        return items;
    const TMemData &list = *found->List;
    for (int row = 0; row < list.RecordCount(); ++row)
        items.append({ list.RowText(row, found->KeyField), list.RowText(row, found->CaptionField) });
    return items;
}

// The look roles come first; when ChangeLook gives no value for a role, the cell falls through to
// its normal data.
QVariant TRecordEditModel::data(const QModelIndex &_Index, int _Role) const
{
    if (!_Index.isValid())
        return QVariant();
    if (_Role == Qt::FontRole || _Role == Qt::BackgroundRole || _Role == Qt::ForegroundRole) {
        const QVariant look = ChangeLook::CellData(_Role, IsChanged(_Index), m_NotRead);
        if (look.isValid())
            return look;
    }
    const QString field = FieldOfColumn(_Index.column());
    // Switch cells show only a check box: the value is checked when it is nonzero, and the text is
    // left empty.
    if (m_Switches.contains(field)) {
        const QVariant value = QIdentityProxyModel::data(_Index, TMemDataModel::ValueRole);
        if (_Role == Qt::CheckStateRole)
            return value.toInt() != 0 ? Qt::Checked : Qt::Unchecked;
        if (_Role == Qt::DisplayRole)
            return QVariant();
        if (_Role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
    }
    const auto lookup = m_Lookups.constFind(field);
    if (lookup != m_Lookups.cend() && _Role == Qt::DisplayRole && lookup->List) {
        const QVariant key = QIdentityProxyModel::data(_Index, TMemDataModel::ValueRole);
        const QVariant caption = lookup->List->Lookup(lookup->KeyField, key, lookup->CaptionField);
        // A key that is not in the list is shown as it is.
        return caption.isNull() ? key : caption;
    }
    if (_Role == Qt::DisplayRole) {
        const QVariant value = QIdentityProxyModel::data(_Index, _Role);
        // Date-times use the table's own formatting instead of Qt's default.
        if (value.typeId() == QMetaType::QDateTime)
            return TMemField::FormatDateTime(value.toDateTime());
        return value;
    }
    return QIdentityProxyModel::data(_Index, _Role);
}

Qt::ItemFlags TRecordEditModel::flags(const QModelIndex &_Index) const
{
    // Source editability is discarded; only fields named in SetEditableFields get a flag, and none
    // while the model is read-only.
    Qt::ItemFlags result
        = QIdentityProxyModel::flags(_Index) & ~(Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    if (!_Index.isValid())
        return result;
    const QString field = FieldOfColumn(_Index.column());
    if (m_Editable.contains(field) && !m_ReadOnly)
        result |= m_Switches.contains(field) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return result;
}

bool TRecordEditModel::setData(const QModelIndex &_Index, const QVariant &_Value, int _Role)
{
    if (!_Index.isValid() || !(flags(_Index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    const QString fieldName = FieldOfColumn(_Index.column());
    QVariant value = _Value;
    if (m_Switches.contains(fieldName)) {
        if (_Role != Qt::CheckStateRole)
            return false;
        // A check state becomes 1 or 0, for example Qt::Checked (2) → 1.
        value = _Value.toInt() == Qt::Checked ? 1 : 0;
    } else if (_Role != Qt::EditRole) {
        return false;
    }
    TMemData *table = m_Source.Table();
    if (!table)
        return false;
    const quint64 recId = QIdentityProxyModel::data(_Index, TMemDataModel::RecIdRole).toULongLong();
    // Moves the table cursor to the row being edited, whatever the sort order; if the record is
    // not found, the edit is refused.
    if (!table->GotoRecId(recId))
        return false;
    // The table's field rules: what a dialog or the command line refuses, a cell refuses too.
    if (const TFieldRules *rules = TFieldRules::OfData(table->Name())) {
        TRuleContext context;
        context.Record = table;
        const TRuleResult result = rules->Check(fieldName, value.toString(), context);
        if (!result.Ok()) {
            Log(ltWarning, QStringLiteral("setData (%1)").arg(table->Name()), result.Text);
            emit Refused(result.Text);
            return false;
        }
    }
    try {
        TMemField &field = table->FieldByName(fieldName);
        // An unchanged value counts as success without starting an edit, so nothing is marked as
        // modified.
        if (field.Value() == field.Convert(value))
            return true;
        if (m_Editing.Begin) {
            // When a Begin hook is set and it returns false, the edit is aborted with the record
            // untouched.
            if (!m_Editing.Begin())
                return false;
        } else {
            table->Edit();
        }
        table->FieldByName(fieldName).SetValue(value);
    } catch (const std::exception &_Error) {
        Log(ltWarning, QStringLiteral("setData (%1)").arg(table->Name()), QString::fromUtf8(_Error.what()));
        if (m_Editing.Cancel)
            m_Editing.Cancel();
        else
            table->Cancel();
        emit Refused(QStringLiteral("InvalidValue"));
        return false;
    }
    // Validation runs after the value is in the record; any non-empty text is a refusal, and the
    // edit is cancelled.
    const QString refusal = m_Editing.Validate ? m_Editing.Validate() : QString();
    if (!refusal.isEmpty()) {
        if (m_Editing.Cancel)
            m_Editing.Cancel();
        else
            table->Cancel();
        emit Refused(refusal);
        return false;
    }
    if (m_Editing.Post)
        m_Editing.Post();
    else
        table->Post();
    return true;
}

// ---------------------------------------------------------------------------------------------
// TGridView

TGridView::TGridView(const QString &_Name, TMemData &_Table, const QStringList &_Columns, QWidget *_Parent)
    : QWidget(_Parent)
    , m_Table(&_Table)
{
    setObjectName(_Name + QStringLiteral("Grid"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    m_Filter = new QLineEdit(this);
    m_Filter->setObjectName(_Name + QStringLiteral("Filter"));
    m_Filter->setClearButtonEnabled(true);
    layout->addWidget(m_Filter);

    m_Source = new TMemDataModel(_Table, this);
    m_Source->SetColumns(_Columns);
    m_EditModel = new TRecordEditModel(*m_Source, this);
    m_Sort = new QSortFilterProxyModel(this);
    m_Sort->setSourceModel(m_EditModel);
    // Sorting uses the raw values, so numbers and dates sort by value and lookup columns sort by
    // key, not by caption.
    m_Sort->setSortRole(TMemDataModel::ValueRole);
    // Column -1 filters on every column, by display text: lookup captions and formatted dates
    // match, while the empty text of switch cells matches nothing.
    m_Sort->setFilterKeyColumn(-1);
    m_Sort->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_Sort->setSortCaseSensitivity(Qt::CaseInsensitive);
    connect(m_Filter, &QLineEdit::textChanged, m_Sort, &QSortFilterProxyModel::setFilterFixedString);

    auto *view = new TGridTable(this);
    m_View = view;
    m_View->setObjectName(_Name);
    m_View->setModel(m_Sort);
    m_View->setSortingEnabled(true);
    // Column -1 leaves the rows in table order until a header is clicked.
    m_View->sortByColumn(-1, Qt::AscendingOrder);
    m_View->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_View->setSelectionMode(QAbstractItemView::SingleSelection);
    m_View->setAlternatingRowColors(true);
    // Double click does not start editing (only F2 or a click on a selected cell does), so a
    // double click is free to open the record.
    m_View->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_View->setWordWrap(false);
    m_View->verticalHeader()->setVisible(false);
    m_View->verticalHeader()->setDefaultSectionSize(m_View->fontMetrics().height() + 10);
    m_View->horizontalHeader()->setStretchLastSection(true);
    m_View->horizontalHeader()->setSectionsMovable(true);
    m_View->horizontalHeader()->setHighlightSections(false);
    // The delegate's parent is the view, which is a child of this widget, so the edit model it
    // refers to outlives it.
    m_View->setItemDelegate(new TLookupDelegate(*m_EditModel, m_View));
    layout->addWidget(m_View, 1);

    connect(m_View, &QTableView::doubleClicked, this, [this](const QModelIndex &_Index) {
        // A check box cell toggles on its own; a double click elsewhere opens the record.
        if (!(m_Sort->flags(_Index) & Qt::ItemIsUserCheckable))
            emit RecordActivated();
    });
    connect(m_View->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &_Current) { OnCurrentChanged(_Current); });
    connect(m_Sort, &QAbstractItemModel::modelReset, this,
        [this] { static_cast<TGridTable *>(m_View)->update(); });
}

TGridView::~TGridView() = default;

void TGridView::SetTexts(const QString &_FilterText, const QString &_NoDataText)
{
    m_Filter->setPlaceholderText(_FilterText);
    // m_View is always the TGridTable made in the constructor.
    static_cast<TGridTable *>(m_View)->SetNoDataText(_NoDataText);
}

void TGridView::OnCurrentChanged(const QModelIndex &_Current)
{
    if (!m_Table || !_Current.isValid())
        return;
    // The RecId role passes through both proxies, so it names the table record whatever the sort
    // or filter.
    const quint64 recId = _Current.data(TMemDataModel::RecIdRole).toULongLong();
    // The cursor follows the selection only in browse state: a record being edited stays.
    if (m_Table->State() == TMemData::dsBrowse && m_Table->RecId() != recId)
        m_Table->GotoRecId(recId);
    // Emitted even when the cursor did not move.
    emit CurrentRecordChanged();
}

// A linear scan over the visible rows; a record hidden by the filter gives -1.
int TGridView::ViewRowOf(quint64 _RecId) const
{
    for (int row = 0; row < m_Sort->rowCount(); ++row) {
        if (m_Sort->index(row, 0).data(TMemDataModel::RecIdRole).toULongLong() == _RecId)
            return row;
    }
    return -1;
}

void TGridView::FitColumnsOnce()
{
    // The flag is set only once the grid is visible and has rows, so earlier calls do nothing and
    // a later call still fits.
    if (m_Fitted || m_Sort->rowCount() == 0 || !isVisible())
        return;
    m_Fitted = true;
    QHeaderView *header = m_View->horizontalHeader();
    const QFontMetrics metrics = header->fontMetrics();
    for (int column = 0; column < m_Sort->columnCount(); ++column) {
        const QString caption = m_Sort->headerData(column, Qt::Horizontal).toString();
        // Starts from the caption plus a margin; for example, a 60 px caption gives 88.
        int width = metrics.horizontalAdvance(caption) + 28;
        // Check boxes need no more than their caption; texts get what their content asks,
        // within reason.
        if (!(m_Sort->flags(m_Sort->index(0, column)) & Qt::ItemIsUserCheckable)
            && !m_Sort->data(m_Sort->index(0, column), Qt::CheckStateRole).isValid()) {
            int content = 0;
            for (int row = 0; row < qMin(m_Sort->rowCount(), 100); ++row)
                content = qMax(content,
                    m_View->fontMetrics().horizontalAdvance(m_Sort->index(row, column).data().toString()));
            // Content width is measured over at most the first 100 rows and capped at 280; for
            // example, 400 px of content gives 280, and every column is capped at 300.
            width = qMax(width, qMin(content + 16, 280));
        }
        header->resizeSection(column, qMin(width, 300));
    }
}

// Makes an entry still held in an open cell editor reach the model through setData, with all its
// checks.
void TGridView::CommitEditor()
{
    // An open cell editor is a visible child of the viewport (the view keeps no other there).
    for (QWidget *editor : m_View->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!editor->isVisible())
            continue;
        // The view's own slots store the entry and close the editor, as Enter would.
        QMetaObject::invokeMethod(m_View, "commitData", Qt::DirectConnection, Q_ARG(QWidget *, editor));
        QMetaObject::invokeMethod(m_View, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget *, editor),
            Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
}

void TGridView::SelectCurrentRecord()
{
    if (!m_Table)
        return;
    const int row = ViewRowOf(m_Table->RecId());
    if (row >= 0)
        m_View->setCurrentIndex(m_Sort->index(row, qMax(0, m_View->currentIndex().column())));
}
