#pragma once

#include "EventDlg.h"

class TdmUevCfg;

// The SMS command dialog ("SMS parancs"): the command text the module accepts by SMS, its arm
// action and whom it notifies. A command text has no blank and occurs once.
class TfrmUevCfgDlg final : public TfrmEventDlg
{
    Q_OBJECT
public:
    TfrmUevCfgDlg(TdmUevCfg &_UevCfg, TEventModels &_Models, TdmMain &_Main, QWidget *_Parent = nullptr);
    ~TfrmUevCfgDlg() override;

    void Localize() override;

protected:
    void AddTailEditors(QFormLayout *_General) override;
    void AddGroups(QGridLayout *_Left) override;
    QString PushCaptionConstant() const override;

private:
    TdmUevCfg &m_UevCfg;
    QGroupBox *m_lcgOther = nullptr;
};
