#pragma once

#include <QString>

class QAbstractItemView;
class QHeaderView;

// The per-view settings of the program's grids (QTableView and QTreeView): column order,
// widths, hidden columns and sorting as the column header stores them, plus the
// column-auto-width option. One INI-form file per view, named after the view's object name;
// the header state is kept as Base64 under "Header". A file written for a different set of
// columns is ignored, so a view whose columns changed starts as designed.
namespace GridViewSettings {

// The column header of a grid view; null for any other kind of view.
QHeaderView *ColumnHeader(const QAbstractItemView *_View);

// Column auto width: the visible columns share the view's width and follow it when the view
// is resized; the user may still drag a column wider. Off: columns keep their own widths.
bool ColumnAutoWidth(const QAbstractItemView *_View);
void SetColumnAutoWidth(QAbstractItemView *_View, bool _ColumnAutoWidth);
// Fits every column to its content (then to the view's width when auto width is on).
void ApplyBestFit(QAbstractItemView *_View);

// _Folder + the view's object name + ".local".
QString FileName(const QAbstractItemView *_View, const QString &_Folder);
// Writes the view's settings to _FileName, replacing what was there; the folder must exist.
// On failure _Error says why.
bool Store(const QAbstractItemView *_View, const QString &_FileName, QString &_Error);
// Applies a stored file to the view; false (the view left alone) when the file is missing,
// unreadable or written for other columns.
bool Restore(QAbstractItemView *_View, const QString &_FileName);

} // namespace GridViewSettings
