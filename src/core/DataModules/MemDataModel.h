#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QStringList>

class TMemData;

// Shows a TMemData in any Qt view: one row per visible record in the table's order, one column
// per chosen field (the visible fields unless SetColumns names others). Follows every change of
// the table with the matching begin/end notifications.
//
// Display and edit roles give the typed value (a number stays a number); Boolean fields are
// shown as check boxes. ValueRole gives the typed value of any field (sort a
// QSortFilterProxyModel on it) and RecIdRole the record's RecId (to find the record again
// whatever the view's sorting). Editing a cell moves the table's cursor to the record, edits,
// sets the field and posts, so the table's change handlers and post handlers run as for any
// other edit; a value the field refuses leaves the record unchanged and setData false.
class TMemDataModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum TRole { ValueRole = Qt::UserRole + 1, RecIdRole };

    explicit TMemDataModel(TMemData &_Table, QObject *_Parent = nullptr);
    ~TMemDataModel() override;

    TMemData *Table() const { return m_Table; }
    // Field names to show, in order; an empty list shows the visible fields.
    void SetColumns(const QStringList &_FieldNames);
    // The field index shown in a column; -1 when out of range.
    int FieldOfColumn(int _Column) const;
    void SetEditable(bool _Editable);
    bool Editable() const { return m_Editable; }

    int rowCount(const QModelIndex &_Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &_Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &_Index, int _Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &_Index, const QVariant &_Value, int _Role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &_Index) const override;
    QVariant headerData(
        int _Section, Qt::Orientation _Orientation, int _Role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void UpdateColumns();
    void OnRowChanged(int _Row);
    void OnAboutToBeMoved(int _From, int _To);

    QPointer<TMemData> m_Table;
    QStringList m_ColumnNames;
    QList<int> m_Columns; // field indexes
    bool m_Editable = true;
};
