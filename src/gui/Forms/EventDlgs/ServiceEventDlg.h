#pragma once

#include "EventDlg.h"

#include <memory>

class QComboBox;
class TDestinationList;
class TFieldBinder;
class TFormBuilder;
class TdmServiceEvents;

// The service event dialog ("Szervíz esemény"): the event of one internal event type of the
// module. The event type decides the rest: its code, partition and zone, for most types the
// type too, and which module settings are shown with it — the supply thresholds ("PWR"), the
// test report ("TST"), the data traffic warnings ("MNLA1", "MNLA2") or the incoming calls and
// their arm action ("MTC").
//
// The module settings belong to the module's properties, not to the event: they are kept
// whether the dialog is confirmed or not (the dialog says so), and written with the
// properties.
class TfrmServiceEventDlg final : public TfrmEventDlg
{
    Q_OBJECT
public:
    TfrmServiceEventDlg(
        TdmServiceEvents &_ServiceEvents, TEventModels &_Models, TdmMain &_Main, QWidget *_Parent = nullptr);
    ~TfrmServiceEventDlg() override;

    void Localize() override;

protected:
    void AddHeadEditors(QFormLayout *_General) override;
    void AddGroups(QGridLayout *_Left) override;
    void FieldChanged(const QString &_Field) override;
    QWidget *FirstEditor() const override;
    void DoBeforeShow() override;

private:
    // Shows the groups of the current event type and enables the type picker for the types
    // that leave the type open.
    void LayoutByEventType();

    TdmServiceEvents &m_ServiceEvents;
    std::unique_ptr<TFieldBinder> m_PropertyBinder;
    std::unique_ptr<TFormBuilder> m_PropertyForms;
    QComboBox *m_cbETYPE = nullptr;
    QGroupBox *m_lcgPower = nullptr;
    QGroupBox *m_lcgTestReport = nullptr;
    QGroupBox *m_lcgDataTraffic = nullptr;
    QGroupBox *m_lcgIncomingCall = nullptr;
    TDestinationList *m_clEVQ = nullptr;
    QWidget *m_LIMA1 = nullptr;
    QWidget *m_LIMA2 = nullptr;
    QLabel *m_lblSmsNote = nullptr;
    QLabel *m_lblModuleNote = nullptr;
};
