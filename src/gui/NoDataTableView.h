#pragma once

#include <QString>
#include <QTableView>

// A table view that says so when it has no rows ("Nincs megjelenítendő adat"): an empty list
// and a filter that leaves nothing look different from a view that failed to fill.
class TNoDataTableView : public QTableView
{
    Q_OBJECT
public:
    explicit TNoDataTableView(QWidget *_Parent = nullptr);

    void SetNoDataText(const QString &_Text);
    const QString &NoDataText() const { return m_NoDataText; }
    // True while the view shows the text instead of rows.
    bool ShowsNoDataText() const;

    void setModel(QAbstractItemModel *_Model) override;

protected:
    void paintEvent(QPaintEvent *_Event) override;

private:
    QString m_NoDataText;
};
