// TfrmMain: the form pages of the module's properties — general settings, mobile devices,
// IP cameras and the advanced options. Each editor is bound to the property it edits; the
// rules of what may be edited live in MainRules.cpp.
#include "Main.h"

#include "FieldBinder.h"
#include "FormBuilder.h"
#include "NumberEdit.h"

#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A page of two columns of groups; the groups are added to the column given to the builder.
struct TColumns
{
    // Builds four property pages, each through a TColumns helper that places groups in a left and
    // a right column. Each group is opened with the form builder and then filled with editors
    // bound to property keys such as "SYS:DATE.TZI"; keys with an index come from Key, for example
    // "CAM2:CFG.NAME". Finish has to follow the last group so that each column's trailing stretch
    // stays below its groups.
    QWidget *Page;
    QWidget *Left;
    QWidget *Right;

    // The page gets two columns side by side with equal stretch, and 12 pixels of margin and
    // spacing.
    explicit TColumns(QWidget *_Parent)
    {
        Page = new QWidget(_Parent);
        auto *layout = new QHBoxLayout(Page);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(12);
        Left = Column(layout);
        Right = Column(layout);
    }
    // Each column is a widget with a vertical layout, aligned to the top of the row so that a
    // shorter column is not stretched to the height of the taller one.
    QWidget *Column(QHBoxLayout *_Layout)
    {
        auto *column = new QWidget(Page);
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        _Layout->addWidget(column, 1, Qt::AlignTop);
        return column;
    }
    // A stretch added after the groups takes up the spare height; added any earlier, any group
    // added later would sit below it. The casts hold because Column always creates a QVBoxLayout.
    void Finish()
    {
        static_cast<QVBoxLayout *>(Left->layout())->addStretch(1);
        static_cast<QVBoxLayout *>(Right->layout())->addStretch(1);
    }
};

QString Key(const char *_Object, int _Index, const char *_Rest)
{
    // For example ("APPID", 4, ":CFG.NAME") gives "APPID4:CFG.NAME".
    return QString::fromLatin1(_Object) + QString::number(_Index) + QString::fromLatin1(_Rest);
}

QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

} // namespace

QWidget *TfrmMain::CreateGeneralPage()
{
    TColumns columns(m_Pages);
    TFormBuilder &forms = *m_PropertyForms;

    forms.Group(S("lcgIdentifiers"), columns.Left);
    // Both identifiers are capped at eight characters.
    forms.Text(S("IPC:CFG.DID.HEX"), S("lblDeviceId"))->setMaxLength(8);
    forms.Text(S("IPC:CFG.SID.HEX"), S("lblSubscriberId"))->setMaxLength(8);
    forms.Text(S("IPC:CFG.UC"), S("lblUserCode"));
    forms.Text(S("IPC:CFG.SIAID"), S("lblSiaAccount"));

    forms.Group(S("lcgMobileData"), columns.Left);
    forms.Text(S("GPRS:APN1.APN"), S("lblApn"));
    forms.Text(S("GPRS:APN1.UN"), S("lblApnUser"));
    forms.Secret(S("GPRS:APN1.PW"), S("lblApnPassword"));
    forms.Secret(S("GPRS:APN1.PIN.DISPLAY"), S("lblSimPin"));
    forms.Text(S("SYS:ID.SIM1"), S("lblSimId"));

    forms.Group(S("lcgTestReport"), columns.Left);
    // The test period runs from 0 to 365 days.
    forms.Number(S("TSTR:CFG.TP"), S("lblTestPeriod"), 0, 365, S("DaysSuffix"));
    forms.Text(S("TSTR:CFG.TS.DISPLAY"), S("lblTestTime"))->setMaximumWidth(120);

    forms.Group(S("lcgTime"), columns.Right);
    forms.Lookup(S("SYS:DATE.TZI"), S("lblTimeZone"), m_Main.mdTimeZones(), S("ID"), S("NAME"))
        ->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // What the time zone brings with it: shown, set by the zone's rule.
    forms.Text(S("SYS:DATE.TZ"), S("lblUtcOffset"))->setMaximumWidth(120);
    forms.Switch(S("SYS:DATE.DLEN"), S("lblDaylightSaving"));
    forms.Text(S("SYS:DATE.DLSUM"), S("lblDaylightStart"));
    forms.Text(S("SYS:DATE.DLWIN"), S("lblDaylightEnd"));
    forms.Lookup(S("SYS:DATE.FMT"), S("lblDateFormat"), m_Main.mdDateFormat(), S("KEY"));
    forms.Text(S("NTP:CFG.H1"), S("lblNtp1"));
    forms.Text(S("NTP:CFG.H2"), S("lblNtp2"));

    forms.Group(S("lcgArming"), columns.Right);
    forms.Lookup(S("ARM:CFG.MODE"), S("lblArmMode"), m_Main.mdArmModes());
    // Arm time runs from 0 to 600 seconds, and the arm count from 0 to 99.
    forms.Number(S("ARM:CFG.ATIM"), S("lblArmTime"), 0, 600, S("SecondsSuffix"));
    forms.Number(S("ARM:CFG.ACNT"), S("lblArmCount"), 0, 99);

    forms.Group(S("lcgPower"), columns.Right);
    // Both voltages accept 0 to 30 with two decimals.
    forms.Decimal(S("ERR:CFG.P1L.DISPLAY"), S("lblPowerLow"), 0, 30, 2, S("VoltSuffix"));
    forms.Decimal(S("ERR:CFG.P1H.DISPLAY"), S("lblPowerRestore"), 0, 30, 2, S("VoltSuffix"));

    forms.Group(S("lcgOnline"), columns.Right);
    forms.Lookup(S("SYS:CONF.SMODE"), S("lblOnlineMode"), m_Main.mdGsmMode());
    forms.Text(S("REM:IPR1.IP"), S("lblCloudAddress"));
    forms.Text(S("REM:IPR1.PORT"), S("lblCloudPort"))->setMaximumWidth(120);
    // Called after the last group, so the stretch closes each column.
    columns.Finish();
    return columns.Page;
}

QWidget *TfrmMain::CreateAppidsPage()
{
    TColumns columns(m_Pages);
    TFormBuilder &forms = *m_PropertyForms;
    for (int n = 1; n <= 4; ++n) {
        // Odd numbers go left and even numbers right, so appids 1 and 3 are on the left and 2 and
        // 4 on the right.
        forms.Group(S("lcgAppid"), n % 2 ? columns.Left : columns.Right, QStringLiteral(" %1").arg(n));
        forms.Text(Key("APPID", n, ":CFG.NAME"), S("lblName"));
        forms.Text(Key("APPID", n, ":CFG.HWNAME"), S("lblDeviceName"));
        forms.Text(Key("APPID", n, ":CFG.APPID"), S("lblAppId"));
        forms.Secret(Key("APPID", n, ":CFG.PW.DISPLAY"), S("lblRegistrationPin"))->setMaximumWidth(200);
    }
    columns.Finish();
    return columns.Page;
}

QWidget *TfrmMain::CreateIpCamPage()
{
    TColumns columns(m_Pages);
    TFormBuilder &forms = *m_PropertyForms;
    for (int n = 1; n <= 4; ++n) {
        // Same split as the appid page: cameras 1 and 3 on the left, 2 and 4 on the right.
        forms.Group(S("lcgCamera"), n % 2 ? columns.Left : columns.Right, QStringLiteral(" %1").arg(n));
        forms.Text(Key("CAM", n, ":CFG.NAME"), S("lblName"));
        forms.Secret(Key("CAM", n, ":CFG.URL.DISPLAY"), S("lblCameraUrl"));
        forms.Text(Key("CAM", n, ":CFG.TYPE"), S("lblCameraType"))->setMaximumWidth(120);
    }
    columns.Finish();
    return columns.Page;
}

QWidget *TfrmMain::CreateAdvancedPage()
{
    TColumns columns(m_Pages);
    TFormBuilder &forms = *m_PropertyForms;

    forms.Group(S("lcgModem"), columns.Left);
    forms.Lookup(S("MDM1:CFG.NWS"), S("lblNetworkSelection"), m_Main.mdNetworkSelectionModes());
    // The operator list comes from the event models' GSM operator data, not from the main data
    // module.
    forms.Lookup(S("MDM1:CFG.OPS"), S("lblOperator"), m_Models.dmGsmOperators().mdGsmOperators());
    forms.Number(S("MDM1:CFG.NWCE"), S("lblNwce"), 0, 9999);
    // Network capability accepts 0 to 7.
    forms.Number(S("MDM1:CFG.NC"), S("lblNetworkCapability"), 0, 7);
    forms.Text(S("MDM1:CFG.SC"), S("lblModemSc"));
    forms.Number(S("MDM1:CFG.VE"), S("lblModemVe"), 0, 9999);
    forms.Number(S("GPRS:APN1.ICCL"), S("lblIccl"), 0, 9999);
    forms.Text(S("FOTA:CFG.VER"), S("lblModemFirmware"));

    forms.Group(S("lcgGsmLimits"), columns.Left);
    forms.Number(S("GSM:CONF.SLM.DISPLAY"), S("lblSmsLimit"), 0, 9999);
    forms.Number(S("GSM:CONF.SLMF.DISPLAY"), S("lblSmsForwardLimit"), 0, 9999);
    forms.Number(S("GSM:CONF.OCL.DISPLAY"), S("lblOutgoingCallLimit"), 0, 9999);
    forms.Number(S("SMSC:CFG.SDT"), S("lblSmsSdt"), 0, 9999);

    forms.Group(S("lcgDataLimits"), columns.Left);
    // Data limits run from 0 to 100000 MiB, the data day from 0 to 31 and the unit from 0 to
    // 1000000 KiB.
    forms.Number(S("MLC:CFG.LIMA1.DISPLAY"), S("lblDataLimit1"), 0, 100000, S("MiBSuffix"));
    forms.Number(S("MLC:CFG.LIMA2.DISPLAY"), S("lblDataLimit2"), 0, 100000, S("MiBSuffix"));
    forms.Number(S("MLC:CFG.MDA"), S("lblDataDay"), 0, 31);
    forms.Number(S("MLC:CFG.TRUA.DISPLAY"), S("lblDataUnit"), 0, 1000000, S("KiBSuffix"));

    forms.Group(S("lcgCalls"), columns.Right);
    forms.Lookup(S("VCALL:GSMM.UIC"), S("lblUnknownIncomingCall"), m_Main.mdUnknownIcomingCall(), S("VALUE"));
    forms.Text(S("CALL:FWNR1.PN"), S("lblCallForward"));
    forms.Switch(S("CALL:FWNR1.FULL"), S("lblCallForwardFull"));
    forms.Number(S("GVOICE:CFG.NVM"), S("lblVoiceNvm"), 0, 9999);
    forms.Number(S("GVOICE:CFG.NVS"), S("lblVoiceNvs"), 0, 9999);
    forms.Number(S("GVOICE:CFG.NVS2"), S("lblVoiceNvs2"), 0, 9999);

    forms.Group(S("lcgDevice"), columns.Right);
    forms.Text(S("DEV:UCFG.MAC"), S("lblMac"));
    forms.Lookup(S("DEV:UCFG.LOCK"), S("lblFactoryResetLock"), m_Main.mdFactoryResetLockStates());
    forms.Number(S("EV:CCFG.MAX"), S("lblEventMax"), 0, 99);
    columns.Finish();
    return columns.Page;
}
