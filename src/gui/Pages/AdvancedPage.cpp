/*
 * Lays out the advanced options in two columns: modem, GSM limits and data limits on the left,
 * calls and device on the right. Each builder call adds one editor to the group most recently
 * opened with Group. That editor is bound to the property key given first and captioned by the
 * constant given second. The order of calls therefore decides where each editor lands. Lookup
 * choices come from lists of the main data module or of the GSM operator model.
 */
#include "AdvancedPage.h"
#include "PageText.h"

#include "FormBuilder.h"
#include "FormColumns.h"
#include "NumberEdit.h"

#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"

#include <QComboBox>
#include <QLineEdit>

using PageText::S;

TAdvancedPage::TAdvancedPage(const TPageContext &_Context)
    : TPage(_Context, "actAdvancedOptions", "preferences-other")
{ }

QWidget *TAdvancedPage::CreateContent(QWidget *_Parent)
{
    TFormColumns columns(_Parent);
    TFormBuilder &forms = m_Context.PropertyForms;
    TdmMain &main = m_Context.Main;

    forms.Group(S("lcgModem"), columns.Left());
    // With no field names given, this lookup uses the builder's default fields of the list.
    forms.Lookup(S("MDM1:CFG.NWS"), S("lblNetworkSelection"), main.mdNetworkSelectionModes());
    forms.Lookup(S("MDM1:CFG.OPS"), S("lblOperator"), m_Context.Models.dmGsmOperators().mdGsmOperators());
    forms.Number(S("MDM1:CFG.NWCE"), S("lblNwce"), 0, 9999);
    forms.Number(S("MDM1:CFG.NC"), S("lblNetworkCapability"), 0, 7);
    forms.Text(S("MDM1:CFG.SC"), S("lblModemSc"));
    forms.Number(S("MDM1:CFG.VE"), S("lblModemVe"), 0, 9999);
    forms.Number(S("GPRS:APN1.ICCL"), S("lblIccl"), 0, 9999);
    forms.Text(S("FOTA:CFG.VER"), S("lblModemFirmware"));

    forms.Group(S("lcgGsmLimits"), columns.Left());
    forms.Number(S("GSM:CONF.SLM.DISPLAY"), S("lblSmsLimit"), 0, 9999);
    forms.Number(S("GSM:CONF.SLMF.DISPLAY"), S("lblSmsForwardLimit"), 0, 9999);
    forms.Number(S("GSM:CONF.OCL.DISPLAY"), S("lblOutgoingCallLimit"), 0, 9999);
    forms.Number(S("SMSC:CFG.SDT"), S("lblSmsSdt"), 0, 9999);

    forms.Group(S("lcgDataLimits"), columns.Left());
    // Number editors take a minimum, a maximum and an optional suffix constant; here 0 to 2047
    // with the MiB suffix.
    forms.Number(S("MLC:CFG.LIMA1.DISPLAY"), S("lblDataLimit1"), 0, 2047, S("MiBSuffix"));
    forms.Number(S("MLC:CFG.LIMA2.DISPLAY"), S("lblDataLimit2"), 0, 2047, S("MiBSuffix"));
    forms.Number(S("MLC:CFG.MDA"), S("lblDataDay"), 1, 28);
    forms.Number(S("MLC:CFG.TRUA.DISPLAY"), S("lblDataUnit"), 0, 1024, S("KiBSuffix"));

    forms.Group(S("lcgCalls"), columns.Right());
    // Unlike the lookups above, this one names a field of its list explicitly: "VALUE".
    forms.Lookup(S("VCALL:GSMM.UIC"), S("lblUnknownIncomingCall"), main.mdUnknownIcomingCall(), S("VALUE"));
    forms.Text(S("CALL:FWNR1.PN"), S("lblCallForward"));
    forms.Switch(S("CALL:FWNR1.FULL"), S("lblCallForwardFull"));
    forms.Number(S("GVOICE:CFG.NVM"), S("lblVoiceNvm"), 0, 9999);
    forms.Number(S("GVOICE:CFG.NVS"), S("lblVoiceNvs"), 0, 9999);
    forms.Number(S("GVOICE:CFG.NVS2"), S("lblVoiceNvs2"), 0, 9999);

    forms.Group(S("lcgDevice"), columns.Right());
    forms.Text(S("DEV:UCFG.MAC"), S("lblMac"));
    forms.Lookup(S("DEV:UCFG.LOCK"), S("lblFactoryResetLock"), main.mdFactoryResetLockStates());
    forms.Number(S("EV:CCFG.MAX"), S("lblEventMax"), 0, 99);
    // Finish must follow the last group; a group added after it would sit below the closing
    // stretch.
    columns.Finish();
    return columns.Page();
}
