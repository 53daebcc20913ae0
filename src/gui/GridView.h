#pragma once

#include "DataModules/MemData.h"
#include "DataModules/MemDataModel.h"

#include <QHash>
#include <QIdentityProxyModel>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QWidget>

#include <functional>

class QLineEdit;

// How a grid changes a record of a module table: the data module's own operations, so that
// the record's change status is kept and its rules run (the grid never posts on its own).
struct TRecordEditing
{
    // Puts the current record of the table into edit state; false refuses the edit.
    std::function<bool()> Begin;
    // The message constant that refuses the edited record, or empty.
    std::function<QString()> Validate;
    // Stores the edited record (as modified).
    std::function<void()> Post;
    std::function<void()> Cancel;
};

// The grid's columns over a TMemDataModel: switch columns (integer 1/0 shown as check boxes),
// value-list columns (the key stored, its caption shown and chosen from a list) and which
// columns the user may change in place. Every change goes through TRecordEditing.
class TRecordEditModel : public QIdentityProxyModel
{
    Q_OBJECT
public:
    explicit TRecordEditModel(TMemDataModel &_Source, QObject *_Parent = nullptr);

    void SetEditing(TRecordEditing _Editing) { m_Editing = std::move(_Editing); }
    void SetEditableFields(const QStringList &_Fields);
    void SetSwitchFields(const QStringList &_Fields);
    // _Field shows the caption of its value from _List (key field _KeyField, caption
    // _CaptionField); in place it is chosen from the list.
    void SetLookup(
        const QString &_Field, TMemData &_List, const QString &_KeyField, const QString &_CaptionField);
    // Read-only: nothing can be changed in place (no rights, or nothing read yet).
    void SetReadOnly(bool _ReadOnly);
    bool ReadOnly() const { return m_ReadOnly; }
    // Nothing was read from the module yet: the rows look greyed. A record the module lacks
    // in this form (its STATUS new or changed) looks marked whatever this says.
    void SetNotRead(bool _NotRead);
    bool NotRead() const { return m_NotRead; }
    // The record of _Index is new or changed here and not written yet.
    bool IsChanged(const QModelIndex &_Index) const;

    QString FieldOfColumn(int _Column) const;
    // The (key, caption) pairs of a value-list column; empty for any other column.
    QList<std::pair<QString, QString>> LookupItems(int _Column) const;

    QVariant data(const QModelIndex &_Index, int _Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &_Index, const QVariant &_Value, int _Role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &_Index) const override;

signals:
    // A change was refused; _Constant names the message, or is the message itself when a
    // field rule refused (it names the field and the limit).
    void Refused(const QString &_Constant);

private:
    struct TLookup
    {
        QPointer<TMemData> List;
        QString KeyField;
        QString CaptionField;
    };

    TMemDataModel &m_Source;
    TRecordEditing m_Editing;
    QSet<QString> m_Editable;
    QSet<QString> m_Switches;
    QHash<QString, TLookup> m_Lookups;
    bool m_ReadOnly = false;
    bool m_NotRead = false;
};

// A grid of the program: an in-memory table shown through TRecordEditModel, sorted and
// filtered through a QSortFilterProxyModel (sorting on the typed values, the filter row above
// the grid matching any column). Selecting a row moves the table's cursor to its record, so the
// data modules' operations act on what the user sees selected. An empty grid says so.
class TGridView : public QWidget
{
    Q_OBJECT
public:
    // _Name becomes the view's object name (the grid settings file is named after it).
    TGridView(
        const QString &_Name, TMemData &_Table, const QStringList &_Columns, QWidget *_Parent = nullptr);
    ~TGridView() override;

    QTableView *View() const { return m_View; }
    QLineEdit *FilterEditor() const { return m_Filter; }
    TMemData &Table() const { return *m_Table; }
    TMemDataModel &SourceModel() const { return *m_Source; }
    TRecordEditModel &EditModel() const { return *m_EditModel; }
    QSortFilterProxyModel &SortModel() const { return *m_Sort; }

    // The texts of the current language: the filter row's hint, the empty grid's text.
    void SetTexts(const QString &_FilterText, const QString &_NoDataText);
    // Fits the columns to their captions and content once the grid first shows rows (a
    // layout the user stored keeps its widths).
    void FitColumnsOnce();
    void SetFitted(bool _Fitted) { m_Fitted = _Fitted; }
    // Stores what is being typed into a cell now (as leaving the cell would).
    void CommitEditor();
    // Selects the row of the table's current record.
    void SelectCurrentRecord();
    // The view row of a record; -1 when it is filtered out or gone.
    int ViewRowOf(quint64 _RecId) const;

signals:
    // A row was double-clicked or Enter was pressed on it (the window runs actModify).
    void RecordActivated();
    void CurrentRecordChanged();

private:
    void OnCurrentChanged(const QModelIndex &_Current);

    QPointer<TMemData> m_Table;
    QLineEdit *m_Filter;
    QTableView *m_View;
    TMemDataModel *m_Source;
    TRecordEditModel *m_EditModel;
    QSortFilterProxyModel *m_Sort;
    bool m_Fitted = false;
};
