/*
 * Provides two monitor pages over the status model's tables: the event list and the debug log.
 * Each page builds its grid with MonitorGrid::Add from a list of fields and fits the columns when
 * first shown. In the event grid, every column whose field is in
 * TdmStatusAndDebug::ChannelFields() gets one shared delegate. That delegate centres the state
 * character, colours the cell through ChannelStateColor and shows the status model's hint as a
 * tooltip. Without a status model, both pages stay empty and their Shown and Localize do nothing
 * grid-related.
 */
#include "EventsPage.h"
#include "MonitorGrid.h"
#include "PageText.h"

#include "GridView.h"

#include "DataModules/MemData.h"
#include "DataModules/StatusAndDebugDM.h"

#include <QAbstractItemView>
#include <QColor>
#include <QHelpEvent>
#include <QLayout>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>

using PageText::S;
using PageText::Text;

namespace {

// A channel column of the event grid: the state's hint and its cell style.
class TChannelStateDelegate : public QStyledItemDelegate
{
public:
    TChannelStateDelegate(TdmStatusAndDebug &_Status, QObject *_Parent)
        : QStyledItemDelegate(_Parent)
        , m_Status(_Status)
    { }

    // Tooltip events are handled entirely here: an empty hint hides any tooltip, and returning
    // true in both cases stops the base class from showing the cell's own tooltip. Other help
    // events go to the base class.
    bool helpEvent(QHelpEvent *_Event, QAbstractItemView *_View, const QStyleOptionViewItem &_Option,
        const QModelIndex &_Index) override
    {
        if (_Event->type() == QEvent::ToolTip) {
            const QString hint = m_Status.EventStatusHint(_Index.data().toString());
            if (hint.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(_Event->globalPos(), hint, _View);
            return true;
        }
        return QStyledItemDelegate::helpEvent(_Event, _View, _Option, _Index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *_Option, const QModelIndex &_Index) const override
    {
        // The base class fills in the defaults first, and only then are alignment and background
        // overridden.
        QStyledItemDelegate::initStyleOption(_Option, _Index);
        _Option->displayAlignment = Qt::AlignCenter;
        // An invalid colour leaves the grid's own background.
        if (const QColor color = TEventsPage::ChannelStateColor(_Index.data().toString()); color.isValid())
            _Option->backgroundBrush = color;
    }

private:
    // The delegate holds a reference to the status model, which must outlive it.
    TdmStatusAndDebug &m_Status;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Events

TEventsPage::TEventsPage(const TPageContext &_Context)
    : TPage(_Context, "actEvents", "x-office-calendar")
{ }

// Comparison is against whole one-character strings, and "E" and "T" share a colour. Any other
// string, including an empty or longer one, returns an invalid QColor.
QColor TEventsPage::ChannelStateColor(const QString &_Character)
{
    if (_Character == QLatin1String("?"))
        return QColor(0xd8, 0xe8, 0xff); // new
    if (_Character == QLatin1String("*"))
        return QColor(0xc8, 0xf0, 0xc0); // success
    if (_Character == QLatin1String("R"))
        return QColor(0xe0, 0xe0, 0xe0); // replaced
    if (_Character == QLatin1String("E") || _Character == QLatin1String("T"))
        return QColor(0xf8, 0xc0, 0xc0); // failed
    if (_Character == QLatin1String("P"))
        return QColor(0xff, 0xf0, 0xb0); // in process
    if (_Character == QLatin1String("S"))
        return QColor(0xff, 0xd8, 0xa8); // cancelled
    if (_Character == QLatin1String("D"))
        return QColor(0xd0, 0xc0, 0xe8); // blocked
    return {};
}

QWidget *TEventsPage::CreateContent(QWidget *_Parent)
{
    QWidget *page = NewPage(_Parent);
    // m_Grid stays null here, which Shown relies on to skip fitting.
    if (!m_Context.Status)
        return page;
    QStringList columns { S("TIMESTAMP"), S("UID"), S("NAME"), S("CID_CODE"), S("CID_USER"),
        S("CID_PARTITION"), S("CID_ZONE") };
    // The channel fields are appended after the seven fixed columns.
    columns << TdmStatusAndDebug::ChannelFields();
    m_Grid = MonitorGrid::Add(m_Context, S("tvEvents"), m_Context.Status->mdEvents(), columns, page);
    // One delegate serves all channel columns and is parented to the grid, so it is deleted with
    // it.
    auto *states = new TChannelStateDelegate(*m_Context.Status, m_Grid);
    // Columns are matched by the field they show, not by position, so the delegate follows the
    // fields wherever the grid places them.
    for (int column = 0; column < m_Grid->EditModel().columnCount(); ++column) {
        if (TdmStatusAndDebug::ChannelFields().contains(m_Grid->EditModel().FieldOfColumn(column)))
            m_Grid->View()->setItemDelegateForColumn(column, states);
    }
    page->layout()->addWidget(m_Grid);
    return page;
}

void TEventsPage::Shown()
{
    // Column fitting is left to the grid; its name says it happens only once.
    if (m_Grid)
        m_Grid->FitColumnsOnce();
}

void TEventsPage::Localize()
{
    // Captions are localized on the events table itself rather than on the grid.
    if (m_Context.Status)
        MonitorGrid::LocalizeCaptions(m_Context.Status->mdEvents());
}

// ---------------------------------------------------------------------------------------------
// System event log

TDebugLogPage::TDebugLogPage(const TPageContext &_Context)
    : TPage(_Context, "actDebugLog", "text-x-generic")
{ }

QWidget *TDebugLogPage::CreateContent(QWidget *_Parent)
{
    QWidget *page = NewPage(_Parent);
    if (!m_Context.Status)
        return page;
    // The debug log shows just a timestamp and a text column.
    m_Grid = MonitorGrid::Add(
        m_Context, S("tvDebugLog"), m_Context.Status->mdDebugLog(), { S("TIMESTAMP"), S("TEXT") }, page);
    page->layout()->addWidget(m_Grid);
    return page;
}

void TDebugLogPage::Shown()
{
    if (m_Grid)
        m_Grid->FitColumnsOnce();
}

void TDebugLogPage::Localize()
{
    if (m_Context.Status)
        MonitorGrid::LocalizeCaptions(m_Context.Status->mdDebugLog());
}
