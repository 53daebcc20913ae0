/*
 * Provides a checkable list widget bound to record fields in one of two forms, chosen by the
 * factory used. In the first form, each row has a switch field named by a prefix plus the 1-based
 * row number. In the second, one text field holds the comma-terminated 0-based positions of the
 * checked rows. SetCaptions sizes and names the rows, Load sets the checks from a record, and
 * Store writes them back. m_Loading keeps these programmatic check changes from emitting Changed,
 * and the tooltip is reset to Summary after each of them.
 */
#include "DestinationList.h"

#include "Common/Localizer.h"
#include "DataModules/MemData.h"

TDestinationList::TDestinationList(const QString &_Field, bool _Positions, QWidget *_Parent)
    : QListWidget(_Parent)
    , m_Field(_Field)
    , m_Positions(_Positions)
{
    setObjectName(QStringLiteral("cl") + _Field);
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(true);
    // itemChanged also fires for changes made by this class's own methods; m_Loading filters those
    // out, so Changed comes only from changes made while no load is running.
    connect(this, &QListWidget::itemChanged, this, [this] {
        if (!m_Loading) {
            setToolTip(Summary());
            emit Changed();
        }
    });
}

TDestinationList *TDestinationList::Switches(const QString &_Prefix, QWidget *_Parent)
{
    return new TDestinationList(_Prefix, false, _Parent);
}

TDestinationList *TDestinationList::Positions(const QString &_Field, QWidget *_Parent)
{
    return new TDestinationList(_Field, true, _Parent);
}

void TDestinationList::SetCaptions(const QStringList &_Captions)
{
    m_Loading = true;
    // Surplus rows are removed from the end. Existing rows keep their check state; new rows start
    // unchecked, user-checkable and not selectable.
    while (count() > _Captions.size())
        delete takeItem(count() - 1);
    for (int row = 0; row < _Captions.size(); ++row) {
        QListWidgetItem *rowItem = item(row);
        if (!rowItem) {
            rowItem = new QListWidgetItem(this);
            rowItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            rowItem->setCheckState(Qt::Unchecked);
        }
        rowItem->setText(_Captions.at(row));
    }
    m_Loading = false;
    setToolTip(Summary());
}

void TDestinationList::Load(const TMemData &_Record)
{
    m_Loading = true;
    QList<int> checked;
    if (m_Positions) {
        const TMemField *field = _Record.FindField(m_Field);
        const QStringList positions
            = field ? field->AsString().split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList();
        for (const QString &position : positions)
            checked << position.trimmed().toInt();
    } else {
        for (int row = 0; row < count(); ++row) {
            // Row r reads the field named prefix plus r + 1, so row 0 of "S" reads S1. Only an
            // integer 1 checks the row; a missing field leaves it unchecked.
            const TMemField *field = _Record.FindField(m_Field + QString::number(row + 1));
            if (field && field->AsInteger() == 1)
                checked << row;
        }
    }
    for (int row = 0; row < count(); ++row)
        item(row)->setCheckState(checked.contains(row) ? Qt::Checked : Qt::Unchecked);
    m_Loading = false;
    setToolTip(Summary());
}

void TDestinationList::Store(TMemData &_Record) const
{
    const QList<int> checked = CheckedRows();
    if (m_Positions) {
        QString positions;
        for (const int row : checked)
            positions += QString::number(row) + QLatin1Char(',');
        if (TMemField *field = _Record.FindField(m_Field))
            field->SetAsString(positions);
        return;
    }
    // Every row writes its switch field as 1 or 0, so unchecked rows are cleared in the record
    // too.
    for (int row = 0; row < count(); ++row) {
        if (TMemField *field = _Record.FindField(m_Field + QString::number(row + 1)))
            field->SetAsInteger(checked.contains(row) ? 1 : 0);
    }
}

void TDestinationList::UncheckAll()
{
    m_Loading = true;
    for (int row = 0; row < count(); ++row)
        item(row)->setCheckState(Qt::Unchecked);
    m_Loading = false;
    setToolTip(Summary());
}

QList<int> TDestinationList::CheckedRows() const
{
    QList<int> rows;
    for (int row = 0; row < count(); ++row) {
        if (item(row)->checkState() == Qt::Checked)
            rows << row;
    }
    return rows;
}

QString TDestinationList::Summary() const
{
    QStringList names;
    for (const int row : CheckedRows())
        names << item(row)->text();
    // With nothing checked the summary is the localized "Nobody" text; otherwise it is the checked
    // captions joined by ", ".
    return names.isEmpty() ? TLocalizer::Instance().TextOr(QStringLiteral("Nobody"), QStringLiteral("Nobody"))
                           : names.join(QStringLiteral(", "));
}
