/*
 * Paints a text over an empty table view and repaints it whenever the model's row count or layout
 * may have changed.
 */
#include "NoDataTableView.h"

#include <QPainter>

TNoDataTableView::TNoDataTableView(QWidget *_Parent)
    : QTableView(_Parent)
{ }

void TNoDataTableView::SetNoDataText(const QString &_Text)
{
    m_NoDataText = _Text;
    // Repaints at once, so a changed text shows without waiting for a model change.
    viewport()->update();
}

bool TNoDataTableView::ShowsNoDataText() const
{
    // False with no model or an empty text, so a view never given a text paints as a plain
    // QTableView.
    return model() && model()->rowCount() == 0 && !m_NoDataText.isEmpty();
}

void TNoDataTableView::setModel(QAbstractItemModel *_Model)
{
    QTableView::setModel(_Model);
    if (!_Model)
        return;
    // A filter that empties the view removes rows without painting the free area again.
    const auto repaint = [this] { viewport()->update(); };
    connect(_Model, &QAbstractItemModel::rowsInserted, this, repaint);
    connect(_Model, &QAbstractItemModel::rowsRemoved, this, repaint);
    connect(_Model, &QAbstractItemModel::modelReset, this, repaint);
    connect(_Model, &QAbstractItemModel::layoutChanged, this, repaint);
}

void TNoDataTableView::paintEvent(QPaintEvent *_Event)
{
    // The base class paints first. The text is then drawn on top, 8 pixels inside the viewport,
    // centred at the top in the placeholder colour.
    QTableView::paintEvent(_Event);
    if (!ShowsNoDataText())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(
        viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop, m_NoDataText);
}
