#pragma once

#include "BaseDlg.h"

#include "DataModules/DataTrafficEstimate.h"

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class TdmMain;

// The data traffic calculator ("Adatmennyiség kalkulátor"): the module's expected monthly
// mobile data traffic from the life signals of its IP channels that have an address, from the
// monthly counts of monitoring signals, e-mails and pushes the user types in, and from the
// cloud relay when the module uses it. The estimate is the core's (DataTraffic::Estimate);
// the dialog reads the configuration and changes nothing.
class TfrmDataTrafficCalculatorDlg : public TfrmBaseDlg
{
    Q_OBJECT
public:
    explicit TfrmDataTrafficCalculatorDlg(TdmMain &_Main, QWidget *_Parent = nullptr);
    ~TfrmDataTrafficCalculatorDlg() override;

    void Localize() override;
    // The figures shown now (the tests compare them with the texts).
    const DataTraffic::TEstimate &Estimate() const { return m_Estimate; }
    // A figure as the dialog shows it: the user's separators, two decimals, the unit.
    static QString FigureText(double _MB);

protected:
    void DoBeforeShow() override;
    void DoAfterShow() override;

private:
    struct TChannelRow
    {
        QGroupBox *Group = nullptr;
        QLabel *lblPeriod = nullptr;
        QLineEdit *edPeriod = nullptr;
        QLabel *lblTraffic = nullptr;
        QLineEdit *edTraffic = nullptr;
    };

    void CalculateDataTraffic();
    QLineEdit *Figure(QWidget *_Parent, const QString &_Name);

    TdmMain &m_Main;
    DataTraffic::TInput m_Input;
    DataTraffic::TEstimate m_Estimate;
    QGroupBox *m_lcgChannels;
    std::array<TChannelRow, DataTraffic::ChannelCount> m_Channels;
    QGroupBox *m_lcgCounts;
    QLabel *m_lblSignals;
    QLabel *m_lblEmails;
    QLabel *m_lblPushes;
    QSpinBox *m_ceSignals;
    QSpinBox *m_ceEmails;
    QSpinBox *m_cePushes;
    QLineEdit *m_edSignals;
    QLineEdit *m_edEmails;
    QLineEdit *m_edPushes;
    QGroupBox *m_lcgCloudRelay;
    QLabel *m_lblCloudRelay;
    QLineEdit *m_edCloudRelay;
    QGroupBox *m_lcgTotal;
    QLabel *m_lblTotal;
    QLineEdit *m_edTotal;
    QLabel *m_lblNote;
};
