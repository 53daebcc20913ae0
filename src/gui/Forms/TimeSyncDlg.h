#pragma once

#include "BaseDlg.h"

#include <QDateTime>
#include <QString>

#include <functional>

class QLabel;
class QRadioButton;
class QTimeEdit;

// The time dialog: the moment the module's clock is set to, now ("Rendszeridő") or today at
// an entered local time ("Időpont"). "Rendben" turns the moment into the module's clock text
// (in UTC, by the offset of the local zone at that moment) and closes with OK.
class TfrmTimeSyncDlg : public TfrmBaseDlg
{
    Q_OBJECT
public:
    explicit TfrmTimeSyncDlg(QWidget *_Parent = nullptr);
    ~TfrmTimeSyncDlg() override;

    QString Timestamp() const { return m_Timestamp; }
    // Where "now" comes from (tests give a fixed moment).
    void SetClock(std::function<QDateTime()> _Now) { m_Now = std::move(_Now); }
    void Localize() override;

protected:
    void DoBeforeShow() override;

private:
    void ShowCurrentTime();
    void UpdateEditor();
    void OnOk();

    std::function<QDateTime()> m_Now;
    QString m_Timestamp;
    QRadioButton *m_rbSystemTime;
    QRadioButton *m_rbTime;
    QTimeEdit *m_teTime;
    QAction *m_actOk;
};
