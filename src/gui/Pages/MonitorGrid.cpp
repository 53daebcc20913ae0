/*
 * Creates the read-only grids of live monitoring data and gives their fields captions. Add marks
 * the grid with a dynamic property that IsLive reads back. When a status model exists, Add also
 * follows its bulk-update signal for the grid's own table only, turning the view's painting off
 * and on. LocalizeCaptions maps known field names to caption constants.
 */
#include "MonitorGrid.h"
#include "Page.h"
#include "PageText.h"

#include "GridView.h"

#include "DataModules/MemData.h"
#include "DataModules/StatusAndDebugDM.h"

#include <QTableView>

using PageText::S;
using PageText::Text;

namespace {

// The dynamic property name that marks live grids: Add sets it and IsLive reads it.
const char *const LiveProperty = "konfexLiveData";

} // namespace

namespace MonitorGrid {

TGridView *Add(const TPageContext &_Context, const QString &_Name, TMemData &_Table,
    const QStringList &_Columns, QWidget *_Parent)
{
    TGridView *grid = _Context.Host.AddGrid(_Name, _Table, _Columns, _Parent);
    grid->setProperty(LiveProperty, true);
    grid->EditModel().SetReadOnly(true);
    if (_Context.Status) {
        TMemData *table = &_Table;
        QObject::connect(_Context.Status, &TdmStatusAndDebug::UpdatesSuspended, grid,
            [grid, table](TMemData *_Suspended, bool _Off) {
                // The signal is shared by every monitoring table, so suspensions of other tables
                // are ignored.
                if (_Suspended != table)
                    return;
                grid->View()->setUpdatesEnabled(!_Off);
                // The first rows decide the widths (a layout the user stored keeps its own).
                if (!_Off)
                    grid->FitColumnsOnce();
            });
    }
    return grid;
}

bool IsLive(const TGridView *_Grid)
{
    return _Grid && _Grid->property(LiveProperty).toBool();
}

void LocalizeCaptions(TMemData &_Table)
{
    // Field name → caption constant; the channel columns keep their short names.
    static const QList<std::pair<const char *, const char *>> captions { { "TIMESTAMP", "colTimestamp" },
        { "ARRIVED", "colTimestamp" }, { "EVENT", "colEvent" }, { "TEXT", "colEvent" }, { "NAME", "colNAME" },
        { "UID", "colEventUid" }, { "RECORD_INDEX", "colNumber" }, { "CTAB", "colEventTable" },
        { "CID_USER", "colCidUser" }, { "CID_CODE", "colCCODE" }, { "CID_PARTITION", "colCPART" },
        { "CID_ZONE", "colCZONE" }, { "TYPE", "colCTYPE" }, { "IDENTIFIER", "colID" } };
    for (const auto &[field, constant] : captions) {
        if (TMemField *column = _Table.FindField(S(field)))
            column->SetDisplayLabel(Text(S(constant)));
    }
}

} // namespace MonitorGrid
