#pragma once

#include "Forms/BaseDlg.h"
#include "NoDataTableView.h"

#include "DataModules/EventListsDM.h"

#include <QList>
#include <QString>

class QLineEdit;
class QSortFilterProxyModel;
class TMemDataModel;

// The Contact ID code finder ("Eseménykód-kereső"): the code list, already narrowed to the
// event's type, with a filter row of one editor per column. What is typed into a column's
// filter matches the end of its values unless it ends with "%" ("_" stands for one character;
// see TdmEventLists::FilterMatches). "Rendben" or a double click takes the focused row's code;
// without a row the result is Cancel and no code.
class TfrmCidListDlg final : public TfrmBaseDlg
{
    Q_OBJECT
public:
    explicit TfrmCidListDlg(TdmEventLists &_EventLists, QWidget *_Parent = nullptr);
    ~TfrmCidListDlg() override;

    void SetCidListFilter(TCidListFilter _Filter);
    const QString &SelectedCidCode() const { return m_SelectedCidCode; }

    TNoDataTableView *View() const { return m_View; }
    // The filter editor of a column: 0 caption, 1 code.
    QLineEdit *FilterEditor(int _Column) const { return m_Filters.value(_Column); }

    void Localize() override;

protected:
    void DoBeforeShow() override;
    void DoAfterShow() override;

private:
    void OnOk();

    TdmEventLists &m_EventLists;
    QString m_SelectedCidCode;
    TMemDataModel *m_Model;
    QSortFilterProxyModel *m_Proxy;
    TNoDataTableView *m_View;
    QList<QLineEdit *> m_Filters;
    QAction *m_actOk;
};
