#pragma once

#include <QString>
#include <QStringList>

class QWidget;
class TGridView;
class TMemData;
struct TPageContext;

namespace MonitorGrid {

// A grid of what the module reports live (its events, debug lines, system log): never greyed
// as "not read" nor marked as changed, and not drawn while the status model fills it in bulk.
TGridView *Add(const TPageContext &_Context, const QString &_Name, TMemData &_Table,
    const QStringList &_Columns, QWidget *_Parent);

// Whether _Grid shows live module data (the window leaves its look alone).
bool IsLive(const TGridView *_Grid);

// The column captions of the monitoring tables, in the current language.
void LocalizeCaptions(TMemData &_Table);

} // namespace MonitorGrid
