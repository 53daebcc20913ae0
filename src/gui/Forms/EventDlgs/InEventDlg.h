#pragma once

#include "EventDlg.h"

class TdmInEvents;

// The input event dialog ("Bemeneti esemény"): the event of one input and type. Picking an
// input that the arm mode takes over (input 5 in mode 3, input 6 in modes 1 to 3) says so at
// once; the choice stays until the dialog is confirmed, where it is refused again.
class TfrmInEventDlg final : public TfrmEventDlg
{
    Q_OBJECT
public:
    TfrmInEventDlg(TdmInEvents &_InEvents, TEventModels &_Models, TdmMain &_Main, QWidget *_Parent = nullptr);
    ~TfrmInEventDlg() override;

    void Localize() override;

protected:
    void AddHeadEditors(QFormLayout *_General) override;
    void FieldChanged(const QString &_Field) override;

private:
    TdmInEvents &m_InEvents;
};
