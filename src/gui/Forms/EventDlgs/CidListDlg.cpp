/*
 * Presents the event lists' Contact ID code table for picking one code. A TMemDataModel shows the
 * CAPTION and CODE columns, a per-column filter proxy narrows the rows as the user types into one
 * editor per column, and a table view shows what remains. DoBeforeShow clears the previous choice
 * and all filters. OnOk, reached from the OK action or a double click, reads the code column of
 * the current row through the proxy and closes with mrOk; without a code it closes with mrCancel.
 * SetCidListFilter only forwards to TdmEventLists, which owns the list that is shown.
 */
#include "CidListDlg.h"

#include "Common/Localizer.h"
#include "DataModules/MemData.h"
#include "DataModules/MemDataModel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Returns the localized text, with the constant itself as the fallback.
QString Translated(const char *_Constant)
{
    const QString constant = QString::fromLatin1(_Constant);
    return TLocalizer::Instance().TextOr(constant, constant);
}

// Keeps the rows whose every filtered column matches its filter.
class TColumnFilterModel final : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // Stores the text for one column, first growing the list with empty entries up to that column.
    // For example, setting column 1 first gives the filters ["", typed]. invalidateFilter makes
    // the proxy run filterAcceptsRow again for every source row.
    void SetColumnFilter(int _Column, const QString &_Typed)
    {
        if (m_Filters.size() <= _Column)
            m_Filters.resize(_Column + 1);
        m_Filters[_Column] = _Typed;
        invalidateFilter();
    }
    // Drops every filter entry, so filterAcceptsRow has nothing to test and accepts all rows
    // again.
    void Clear()
    {
        m_Filters.clear();
        invalidateFilter();
    }

protected:
    // A row passes only when every column that has a filter entry matches. Columns past the end of
    // the list are never tested. An empty entry goes to FilterMatches like any other text, so what
    // it accepts depends on that function.
    bool filterAcceptsRow(int _Row, const QModelIndex &_Parent) const override
    {
        for (int column = 0; column < m_Filters.size(); ++column) {
            // Reads the source model's display text at the same row and column, under the given
            // parent.
            const QString value = sourceModel()->index(_Row, column, _Parent).data().toString();
            if (!TdmEventLists::FilterMatches(value, m_Filters.at(column)))
                return false;
        }
        return true;
    }

private:
    QList<QString> m_Filters;
};

} // namespace

TfrmCidListDlg::TfrmCidListDlg(TdmEventLists &_EventLists, QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
    , m_EventLists(_EventLists)
{
    setObjectName(QStringLiteral("frmCidListDlg"));
    m_Model = new TMemDataModel(_EventLists.mdCidList(), this);
    // Only CAPTION and then CODE are shown, so column 1 is the code column that OnOk reads.
    m_Model->SetColumns({ QStringLiteral("CAPTION"), QStringLiteral("CODE") });
    m_Model->SetEditable(false);
    auto *proxy = new TColumnFilterModel(this);
    proxy->setSourceModel(m_Model);
    m_Proxy = proxy;

    auto *layout = new QVBoxLayout(DataGroup());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *filterRow = new QHBoxLayout;
    filterRow->setSpacing(0);
    // Two editors follow the model's column order: 0 for captions, 1 for codes. Each lambda
    // captures its column so typing updates that column's filter. The stretch factors 4 and 1 give
    // the caption filter most of the width, like the stretched caption column below it.
    for (int column = 0; column < 2; ++column) {
        auto *filter = new QLineEdit(DataGroup());
        filter->setObjectName(
            column == 0 ? QStringLiteral("edFilterCAPTION") : QStringLiteral("edFilterCODE"));
        filter->setClearButtonEnabled(true);
        connect(filter, &QLineEdit::textChanged, this,
            [proxy, column](const QString &_Text) { proxy->SetColumnFilter(column, _Text); });
        filterRow->addWidget(filter, column == 0 ? 4 : 1);
        m_Filters << filter;
    }
    layout->addLayout(filterRow);
    m_View = new TNoDataTableView(DataGroup());
    m_View->setObjectName(QStringLiteral("tvCidList"));
    m_View->setModel(m_Proxy);
    m_View->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_View->setSelectionMode(QAbstractItemView::SingleSelection);
    m_View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_View->verticalHeader()->hide();
    m_View->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_View->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_View->setMinimumSize(520, 360);
    // A double click on a valid row confirms the same way as OK.
    connect(m_View, &QTableView::doubleClicked, this, [this](const QModelIndex &_Index) {
        if (_Index.isValid())
            OnOk();
    });
    layout->addWidget(m_View);

    m_actOk = new QAction(this);
    m_actOk->setObjectName(QStringLiteral("actOk"));
    QPushButton *ok = AddButton(m_actOk);
    ok->setMinimumWidth(88);
    CloseButton()->setMinimumWidth(88);
    connect(m_actOk, &QAction::triggered, this, &TfrmCidListDlg::OnOk);
    // The qualified call names this class's Localize explicitly, so every text is set at
    // construction.
    TfrmCidListDlg::Localize();
}

TfrmCidListDlg::~TfrmCidListDlg() = default;

void TfrmCidListDlg::SetCidListFilter(TCidListFilter _Filter)
{
    m_EventLists.SetCidListFilter(_Filter);
}

void TfrmCidListDlg::Localize()
{
    TfrmBaseDlg::Localize();
    setWindowTitle(Translated("CidListDlgCaption"));
    // std::as_const stops the range-for from detaching the implicitly shared list.
    for (QLineEdit *filter : std::as_const(m_Filters))
        filter->setPlaceholderText(Translated("FilterRowText"));
    TMemData &codes = m_EventLists.mdCidList();
    // The column headers come from the fields' display labels, which are set here on the code list
    // that TdmEventLists provides.
    codes.FieldByName(QStringLiteral("CAPTION")).SetDisplayLabel(Translated("CidListCaption"));
    codes.FieldByName(QStringLiteral("CODE")).SetDisplayLabel(Translated("CidListCode"));
    m_View->SetNoDataText(Translated("NoDataToDisplayInfoText"));
    m_actOk->setText(Translated("Ok"));
    actClose()->setText(Translated("Cancel"));
}

void TfrmCidListDlg::DoBeforeShow()
{
    TfrmBaseDlg::DoBeforeShow();
    // Clears the result of the previous showing, so closing without a choice leaves
    // SelectedCidCode empty.
    m_SelectedCidCode.clear();
    for (QLineEdit *filter : std::as_const(m_Filters))
        filter->clear();
    // Clearing the editors emits textChanged with empty text, which leaves empty entries behind;
    // Clear removes the entries entirely. The static_cast holds because the constructor sets
    // m_Proxy only to a TColumnFilterModel.
    static_cast<TColumnFilterModel *>(m_Proxy)->Clear();
    m_View->clearSelection();
    // With no current row, pressing OK without picking a row gives Cancel.
    m_View->setCurrentIndex(QModelIndex());
}

void TfrmCidListDlg::DoAfterShow()
{
    TfrmBaseDlg::DoAfterShow();
    // Typing filters at once, in the caption column.
    m_Filters.first()->setFocus();
}

void TfrmCidListDlg::OnOk()
{
    const QModelIndex current = m_View->currentIndex();
    // The current row counts only if it is also selected; a current index left without a selection
    // means no choice.
    const bool selected = current.isValid() && m_View->selectionModel()->isRowSelected(current.row(), {});
    if (selected)
        m_SelectedCidCode = m_Proxy->index(current.row(), 1).data().toString();
    // An empty code closes with mrCancel and sets m_CancelOnClose; a code closes with mrOk.
    m_CancelOnClose = m_SelectedCidCode.isEmpty();
    done(m_SelectedCidCode.isEmpty() ? mrCancel : mrOk);
}
