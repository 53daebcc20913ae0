#pragma once

#include "BaseDM.h"
#include "Connection/Job.h"

#include <QString>

class TMemData;
class TdmMain;

// The mobile network operators the module can choose from (mdGsmOperators; part of the main
// data module's model, kept apart from it): an identifier, a caption and what each network
// offers (GPRS, 3G, LTE). MDM1:CFG.OPS holds the chosen identifier; the first row, with an
// empty identifier, stands for automatic selection. The module's current choice always stays
// selectable, also when its last scan did not find it.
class TdmGsmOperators final : public TdmBase
{
    Q_OBJECT
public:
    explicit TdmGsmOperators(QObject *_Parent = nullptr, TLocalizer *_Localizer = nullptr);
    ~TdmGsmOperators() override;

    void AttachMain(TdmMain *_Main);

    TMemData &mdGsmOperators() const { return *m_GsmOperators; }

    // The list without a scan: automatic selection and the module's current choice.
    void Init() override;
    void Localize() override;
    // Rebuilds the list from the module's operator list: entries separated by ";", each an
    // identifier, "," and a bit mask (bit 0 GPRS, bit 1 3G, bit 2 LTE). An entry that cannot
    // be read is logged and skipped.
    void InitGsmOperators(const QString &_List = QString());

    // Counts one step and asks the module to search the networks (it restarts its modem); the
    // status model reports the end of the search. _Outcome (optional) is told whether the
    // module took the search.
    void ScanGsmOperators(const TCommandOutcome &_Outcome = {});
    // Reads the module's operator list. Inside the main window's read chain it counts as the
    // chain's last step; outside (after a scan) it only refreshes the list.
    void ReadGsmOperators();
    // The operator read's callback (called whatever the outcome): rebuilds the list; inside a
    // read chain it also ends the read as successful.
    void ReadGsmOperatorsSuccess();
    void ReadGsmOperatorsSuccess(const QString &_ResultText);

private:
    // The main window's read chain is running.
    bool InReadChain() const;

    TdmMain *m_Main = nullptr;
    TMemData *m_GsmOperators;
    // The last list the module gave, kept for Localize.
    QString m_List;
    // The read was started inside the read chain.
    bool m_ReadInChain = false;
};
