/*
 * Keeps the layout of a table or tree view's column header in an INI-form file and runs the
 * column-auto-width mode. Auto width is a dynamic property on the view plus one event filter on
 * its viewport. FitColumnsToWidth shares the width; it runs when the mode is switched on, after a
 * best fit and on each viewport resize. Store writes the version, name, column count, mode and
 * Base64 header state. Restore checks the version and column count before applying the header
 * state, then sorts by the restored indicator and sets the mode last, so a fit starts from the
 * restored widths.
 */
#include "GridViewSettings.h"

#include "Common/IniFile.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTreeView>

namespace GridViewSettings {

namespace {

// Dynamic property on the view that holds the auto-width flag; ColumnAutoWidth reads it, so a view
// never switched on reads false.
const char AutoWidthProperty[] = "ColumnAutoWidth";
const QString Section = QStringLiteral("View");
// Restore ignores a file whose Version differs from this.
constexpr int FormatVersion = 1;

// Shares the view's width among the visible columns in proportion to their widths.
void FitColumnsToWidth(QAbstractItemView *_View)
{
    QHeaderView *header = ColumnHeader(_View);
    if (!header)
        return;
    QList<int> visible;
    int total = 0;
    // Walks visual positions so the list follows the columns' on-screen order; hidden columns
    // neither take width nor count toward the total.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        visible << logical;
        total += header->sectionSize(logical);
    }
    const int available = _View->viewport()->width();
    // There is nothing to share with no visible column or no width, and equal totals mean the
    // columns already fill the viewport.
    if (visible.isEmpty() || total <= 0 || available <= 0 || total == available)
        return;
    int remaining = available;
    for (int i = 0; i < visible.size(); ++i) {
        const bool last = i == visible.size() - 1;
        // Each column but the last gets its proportional share; qint64 keeps the product from
        // overflowing. The last column takes what is left, so rounding loses nothing. Example:
        // widths 100 and 200 (total 300) in 600 pixels give 200, then the remaining 400.
        const int size = last ? remaining : int(qint64(header->sectionSize(visible[i])) * available / total);
        // No column goes below the header's minimum, so with many narrow columns the sum can
        // exceed the viewport.
        const int bounded = qMax(header->minimumSectionSize(), size);
        header->resizeSection(visible[i], bounded);
        remaining -= bounded;
    }
}

const char *const AutoWidthFilterName = "ColumnAutoWidthFilter";

// Re-fits the columns whenever the viewport of an auto-width view changes its size.
class TAutoWidthFilter : public QObject
{
public:
    // Parented to the view, so it is deleted with it; the QPointer still guards m_View.
    explicit TAutoWidthFilter(QAbstractItemView *_View)
        : QObject(_View)
        , m_View(_View)
    {
        setObjectName(QString::fromLatin1(AutoWidthFilterName));
        _View->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject *_Watched, QEvent *_Event) override
    {
        if (_Event->type() == QEvent::Resize && m_View && _Watched == m_View->viewport() && !m_Fitting
            && ColumnAutoWidth(m_View)) {
            // A scroll bar that appears or goes away resizes the viewport again; once is enough.
            m_Fitting = true;
            FitColumnsToWidth(m_View);
            m_Fitting = false;
        }
        // Never consumes the event, so the viewport still handles its own resize.
        return false;
    }

private:
    QPointer<QAbstractItemView> m_View;
    bool m_Fitting = false;
};

} // namespace

QHeaderView *ColumnHeader(const QAbstractItemView *_View)
{
    // qobject_cast gives null for any other kind of view and for a null _View.
    if (auto *table = qobject_cast<const QTableView *>(_View))
        return table->horizontalHeader();
    if (auto *tree = qobject_cast<const QTreeView *>(_View))
        return tree->header();
    return nullptr;
}

bool ColumnAutoWidth(const QAbstractItemView *_View)
{
    return _View && _View->property(AutoWidthProperty).toBool();
}

void SetColumnAutoWidth(QAbstractItemView *_View, bool _ColumnAutoWidth)
{
    // Views without a column header never get the property or the filter.
    if (!ColumnHeader(_View))
        return;
    _View->setProperty(AutoWidthProperty, _ColumnAutoWidth);
    if (_ColumnAutoWidth) {
        // Found by its name: the filter has no meta-object of its own, so a search by its type
        // would take any child (the viewport) for it and the filter would never be installed.
        if (!_View->findChild<QObject *>(
                QString::fromLatin1(AutoWidthFilterName), Qt::FindDirectChildrenOnly))
            new TAutoWidthFilter(_View);
        // Fitted columns fill the width, so the view is scrolled back to its left edge before they
        // are resized.
        _View->horizontalScrollBar()->setValue(0);
        FitColumnsToWidth(_View);
    }
}

void ApplyBestFit(QAbstractItemView *_View)
{
    QHeaderView *header = ColumnHeader(_View);
    if (!header)
        return;
    // When auto width is on, the content widths then serve only as the proportions for
    // FitColumnsToWidth.
    header->resizeSections(QHeaderView::ResizeToContents);
    if (ColumnAutoWidth(_View))
        FitColumnsToWidth(_View);
}

QString FileName(const QAbstractItemView *_View, const QString &_Folder)
{
    QString folder = _Folder;
    // Example: folder cfg and object name Orders give cfg/Orders.local; an empty folder leaves the
    // bare file name.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + _View->objectName() + QStringLiteral(".local");
}

bool Store(const QAbstractItemView *_View, const QString &_FileName, QString &_Error)
{
    const QHeaderView *header = ColumnHeader(_View);
    if (!header) {
        _Error = QStringLiteral("not a grid view");
        return false;
    }
    // An existing file is removed first, so the result holds only what this call writes. If it
    // cannot be removed, nothing is written.
    if (QFileInfo::exists(_FileName) && !QFile::remove(_FileName)) {
        _Error = QStringLiteral("cannot replace ") + _FileName;
        return false;
    }
    TIniFile file(_FileName);
    // The writes stop at the first one that fails (&&), and the file is then reported as not
    // written.
    const bool written = file.WriteInteger(Section, QStringLiteral("Version"), FormatVersion)
        && file.WriteString(Section, QStringLiteral("Name"), _View->objectName())
        && file.WriteInteger(Section, QStringLiteral("Columns"), header->count())
        && file.WriteInteger(Section, QStringLiteral("ColumnAutoWidth"), ColumnAutoWidth(_View) ? 1 : 0)
        && file.WriteString(
            Section, QStringLiteral("Header"), QString::fromLatin1(header->saveState().toBase64()));
    if (!written)
        _Error = QStringLiteral("cannot write ") + _FileName;
    return written;
}

bool Restore(QAbstractItemView *_View, const QString &_FileName)
{
    QHeaderView *header = ColumnHeader(_View);
    TIniFile file(_FileName);
    if (!header || !file.Exists())
        return false;
    // The defaults 0 and -1 never match, so a file without these keys is rejected like one written
    // for another column set.
    if (file.ReadInteger(Section, QStringLiteral("Version"), 0) != FormatVersion
        || file.ReadInteger(Section, QStringLiteral("Columns"), -1) != header->count())
        return false;
    const QByteArray state
        = QByteArray::fromBase64(file.ReadString(Section, QStringLiteral("Header"), QString()).toLatin1());
    // An empty or rejected header state returns false before sorting or the auto-width mode are
    // touched.
    if (state.isEmpty() || !header->restoreState(state))
        return false;
    // Restoring the header only sets the sort indicator. sortByColumn makes the model actually
    // sort by it, and only when the view has sorting enabled.
    if (header->isSortIndicatorShown() && header->sortIndicatorSection() >= 0
        && header->sortIndicatorSection() < header->count()) {
        const int section = header->sortIndicatorSection();
        const Qt::SortOrder order = header->sortIndicatorOrder();
        if (auto *table = qobject_cast<QTableView *>(_View); table && table->isSortingEnabled())
            table->sortByColumn(section, order);
        else if (auto *tree = qobject_cast<QTreeView *>(_View); tree && tree->isSortingEnabled())
            tree->sortByColumn(section, order);
    }
    // Set last, so a fit starts from the restored widths. A stored 0 only clears the property, and
    // a filter already installed then does nothing.
    SetColumnAutoWidth(_View, file.ReadInteger(Section, QStringLiteral("ColumnAutoWidth"), 0) != 0);
    return true;
}

} // namespace GridViewSettings
