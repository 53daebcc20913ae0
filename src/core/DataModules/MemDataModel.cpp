/*
 * Adapts a TMemData to Qt's item-model interface, tracking the table through its signals rather
 * than keeping its own copy of the rows. Each table signal maps onto the matching begin/end call
 * of QAbstractTableModel, so the table's "about to" and "done" pairs must arrive in order.
 * m_Columns maps model columns to field indexes and is rebuilt whenever the table resets. Reads go
 * through the table's row accessors without moving its cursor. Writes in setData move the cursor,
 * edit and post.
 */
#include "MemDataModel.h"

#include "Common/LogType.h"
#include "MemData.h"
#include "FieldRules.h"

TMemDataModel::TMemDataModel(TMemData &_Table, QObject *_Parent)
    : QAbstractTableModel(_Parent)
    , m_Table(&_Table)
{
    // Columns must be known before any view asks for columnCount, so they are built before the
    // first signal can arrive.
    UpdateColumns();
    connect(m_Table, &TMemData::ViewAboutToBeReset, this, [this] { beginResetModel(); });
    // A reset may follow a structure change such as CopyStructure, so the field indexes are
    // recomputed before the view asks for data again.
    connect(m_Table, &TMemData::ViewReset, this, [this] {
        UpdateColumns();
        endResetModel();
    });
    connect(m_Table, &TMemData::RowAboutToBeInserted, this,
        [this](int _Row) { beginInsertRows({}, _Row, _Row); });
    connect(m_Table, &TMemData::RowInserted, this, [this] { endInsertRows(); });
    connect(
        m_Table, &TMemData::RowAboutToBeRemoved, this, [this](int _Row) { beginRemoveRows({}, _Row, _Row); });
    connect(m_Table, &TMemData::RowRemoved, this, [this] { endRemoveRows(); });
    connect(m_Table, &TMemData::RowAboutToBeMoved, this, &TMemDataModel::OnAboutToBeMoved);
    connect(m_Table, &TMemData::RowMoved, this, [this] { endMoveRows(); });
    connect(m_Table, &TMemData::RowChanged, this, &TMemDataModel::OnRowChanged);
    // A table that goes first leaves an empty model behind.
    connect(m_Table, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_Columns.clear();
        endResetModel();
    });
}

TMemDataModel::~TMemDataModel() = default;

// With no names set, the table's visible fields are shown in field order; otherwise the named
// fields are shown in the order given, and names the table lacks are skipped. With the table gone,
// the list stays empty.
void TMemDataModel::UpdateColumns()
{
    m_Columns.clear();
    if (!m_Table)
        return;
    if (m_ColumnNames.isEmpty()) {
        for (int i = 0; i < m_Table->FieldCount(); ++i) {
            if (m_Table->Field(i).Visible())
                m_Columns << i;
        }
        return;
    }
    for (const QString &name : m_ColumnNames) {
        const int field = m_Table->FieldIndex(name);
        if (field >= 0)
            m_Columns << field;
    }
}

void TMemDataModel::SetColumns(const QStringList &_FieldNames)
{
    // The column count may change, and only a reset lets attached views take that in.
    beginResetModel();
    m_ColumnNames = _FieldNames;
    UpdateColumns();
    endResetModel();
}

int TMemDataModel::FieldOfColumn(int _Column) const
{
    return _Column >= 0 && _Column < m_Columns.size() ? m_Columns[_Column] : -1;
}

void TMemDataModel::SetEditable(bool _Editable)
{
    m_Editable = _Editable;
}

void TMemDataModel::OnRowChanged(int _Row)
{
    // With no columns, index(_Row, -1) would be invalid, so no change is announced.
    if (!m_Columns.isEmpty())
        emit dataChanged(index(_Row, 0), index(_Row, int(m_Columns.size()) - 1));
}

// For example, row 2 moving to 5 is announced with destination 6, while row 5 moving to 2 keeps
// destination 2.
void TMemDataModel::OnAboutToBeMoved(int _From, int _To)
{
    // Qt counts the destination before the move: moving down lands in front of _To + 1.
    beginMoveRows({}, _From, _From, {}, _To > _From ? _To + 1 : _To);
}

int TMemDataModel::rowCount(const QModelIndex &_Parent) const
{
    // The model is flat, so child indexes have no rows; once the table is destroyed the QPointer
    // is null and the count is 0.
    return _Parent.isValid() || !m_Table ? 0 : m_Table->RecordCount();
}

int TMemDataModel::columnCount(const QModelIndex &_Parent) const
{
    return _Parent.isValid() ? 0 : int(m_Columns.size());
}

QVariant TMemDataModel::data(const QModelIndex &_Index, int _Role) const
{
    if (!checkIndex(_Index, CheckIndexOption::IndexIsValid) || !m_Table)
        return QVariant();
    const int field = m_Columns[_Index.column()];
    const TMemField &definition = m_Table->Field(field);
    switch (_Role) {
    case RecIdRole:
        return m_Table->RecIdOfRow(_Index.row());
    case ValueRole:
    case Qt::EditRole:
        return m_Table->RowValue(_Index.row(), field);
    case Qt::DisplayRole:
        // Boolean cells give no display text, so views show only the check box from
        // CheckStateRole.
        return definition.DataType() == ftBoolean ? QVariant() : m_Table->RowValue(_Index.row(), field);
    case Qt::CheckStateRole:
        if (definition.DataType() != ftBoolean)
            return QVariant();
        return m_Table->RowValue(_Index.row(), field).toBool() ? Qt::Checked : Qt::Unchecked;
    default:
        return QVariant();
    }
}

bool TMemDataModel::setData(const QModelIndex &_Index, const QVariant &_Value, int _Role)
{
    if (!checkIndex(_Index, CheckIndexOption::IndexIsValid) || !m_Table
        || !(flags(_Index) & Qt::ItemIsEnabled))
        return false;
    const int field = m_Columns[_Index.column()];
    TMemField &definition = m_Table->Field(field);
    QVariant value = _Value;
    // A check state arrives as an int; Qt::Checked becomes true and any other state false.
    if (_Role == Qt::CheckStateRole && definition.DataType() == ftBoolean)
        value = _Value.toInt() == Qt::Checked;
    else if (_Role != Qt::EditRole && _Role != Qt::DisplayRole)
        return false;
    // Read-only and calculated fields, and a model with editing switched off, are refused here
    // after the role check.
    if (!(flags(_Index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    // A cell left as it was changes nothing, also when it holds a value from the module that
    // the rules would not take from a user (longer than the field's size).
    if (_Role != Qt::CheckStateRole && !value.isNull()
        && m_Table->RowText(_Index.row(), definition.Name()) == value.toString())
        return true;
    // A value the table's field rules refuse is not stored.
    if (const TFieldRules *rules = TFieldRules::OfData(m_Table->Name())) {
        TRuleContext context;
        context.Record = m_Table;
        const TRuleResult result = rules->Check(definition.Name(), value.toString(), context);
        if (!result.Ok()) {
            Log(ltWarning, QStringLiteral("setData (%1)").arg(m_Table->Name()), result.Text);
            return false;
        }
    }
    try {
        // Model rows are 0-based and RecNo is 1-based, so row 0 is RecNo 1. A row the filter no
        // longer shows fails here.
        if (!m_Table->SetRecNo(_Index.row() + 1))
            return false;
        m_Table->Edit();
        definition.SetValue(value);
        m_Table->Post();
        return true;
    } catch (const std::exception &_Error) {
        // Cancel drops the edit buffer, so a refused value or a BeforePost that throws leaves the
        // stored record as it was.
        m_Table->Cancel();
        Log(ltWarning, QStringLiteral("setData (%1)").arg(m_Table->Name()), QString::fromUtf8(_Error.what()));
        return false;
    }
}

Qt::ItemFlags TMemDataModel::flags(const QModelIndex &_Index) const
{
    if (!checkIndex(_Index, CheckIndexOption::IndexIsValid) || !m_Table)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const TMemField &definition = m_Table->Field(m_Columns[_Index.column()]);
    if (m_Editable && !definition.ReadOnly() && !definition.Calculated())
        result |= definition.DataType() == ftBoolean ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return result;
}

QVariant TMemDataModel::headerData(int _Section, Qt::Orientation _Orientation, int _Role) const
{
    if (_Role != Qt::DisplayRole)
        return QVariant();
    if (_Orientation == Qt::Vertical)
        return _Section + 1;
    const int field = FieldOfColumn(_Section);
    return field < 0 || !m_Table ? QVariant() : QVariant(m_Table->Field(field).DisplayLabel());
}

QHash<int, QByteArray> TMemDataModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractTableModel::roleNames();
    // The role names let QML delegates read "value" and "recId" alongside the standard roles.
    names.insert(ValueRole, "value");
    names.insert(RecIdRole, "recId");
    return names;
}
