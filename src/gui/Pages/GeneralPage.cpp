/*
 * Lays out the general settings in two columns through the property form builder: identifiers,
 * mobile data and test report on the left; time, arming, power and online on the right. The
 * arm-mode selector gets the arm-mode rule attached. StateChanged shows or hides the online
 * editors by ProVersion() and the cloud address and port rows by the POWER_USER setting. It finds
 * those editors through the binder by key, so it has an effect only after CreateContent has bound
 * them.
 */
#include "GeneralPage.h"
#include "PageText.h"

#include "ArmModeRule.h"

#include "FieldBinder.h"
#include "FormBuilder.h"
#include "FormColumns.h"
#include "NumberEdit.h"

#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

using PageText::S;

TGeneralPage::TGeneralPage(const TPageContext &_Context)
    : TPage(_Context, "actGeneralSettings", "preferences-system")
{ }

QWidget *TGeneralPage::CreateContent(QWidget *_Parent)
{
    TFormColumns columns(_Parent);
    TFormBuilder &forms = m_Context.PropertyForms;
    TdmMain &main = m_Context.Main;

    forms.Group(S("lcgIdentifiers"), columns.Left());
    // Text returns the line edit, so both identifier fields are capped at 8 characters.
    forms.Text(S("IPC:CFG.DID.HEX"), S("lblDeviceId"))->setMaxLength(8);
    forms.Text(S("IPC:CFG.SID.HEX"), S("lblSubscriberId"))->setMaxLength(8);
    forms.Text(S("IPC:CFG.UC"), S("lblUserCode"));
    forms.Text(S("IPC:CFG.SIAID"), S("lblSiaAccount"));

    forms.Group(S("lcgMobileData"), columns.Left());
    forms.Text(S("GPRS:APN1.APN"), S("lblApn"));
    forms.Text(S("GPRS:APN1.UN"), S("lblApnUser"));
    forms.Secret(S("GPRS:APN1.PW"), S("lblApnPassword"));
    forms.Secret(S("GPRS:APN1.PIN.DISPLAY"), S("lblSimPin"));
    forms.Text(S("SYS:ID.SIM1"), S("lblSimId"));

    forms.Group(S("lcgTestReport"), columns.Left());
    forms.Number(S("TSTR:CFG.TP"), S("lblTestPeriod"), 1, 168, S("HoursSuffix"));
    forms.Text(S("TSTR:CFG.TS.DISPLAY"), S("lblTestTime"))->setMaximumWidth(120);

    forms.Group(S("lcgTime"), columns.Right());
    // This size policy keeps long time-zone names from widening the combo box beyond its minimum
    // content length.
    forms.Lookup(S("SYS:DATE.TZI"), S("lblTimeZone"), main.mdTimeZones(), S("ID"), S("NAME"))
        ->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // What the time zone brings with it: shown, set by the zone's rule.
    forms.Text(S("SYS:DATE.TZ"), S("lblUtcOffset"))->setMaximumWidth(120);
    forms.Switch(S("SYS:DATE.DLEN"), S("lblDaylightSaving"));
    forms.Text(S("SYS:DATE.DLSUM"), S("lblDaylightStart"));
    forms.Text(S("SYS:DATE.DLWIN"), S("lblDaylightEnd"));
    forms.Lookup(S("SYS:DATE.FMT"), S("lblDateFormat"), main.mdDateFormat(), S("KEY"));
    forms.Text(S("NTP:CFG.H1"), S("lblNtp1"));
    forms.Text(S("NTP:CFG.H2"), S("lblNtp2"));

    forms.Group(S("lcgArming"), columns.Right());
    // Lookup returns the arm-mode combo box, which goes straight to the rule. The host window
    // becomes the parent of the rule's question.
    AttachArmModeRule(forms.Binder(), forms.Lookup(S("ARM:CFG.MODE"), S("lblArmMode"), main.mdArmModes()), main,
        m_Context.Models.dmInEvents(), m_Context.Host.HostWindow());
    forms.Number(S("ARM:CFG.ATIM"), S("lblArmTime"), 0, 600, S("SecondsSuffix"));
    forms.Number(S("ARM:CFG.ACNT"), S("lblArmCount"), 0, 99);

    forms.Group(S("lcgPower"), columns.Right());
    // Decimal takes a minimum, a maximum, a further numeric argument and a suffix; here 9.5 to 30
    // with the volt suffix.
    forms.Decimal(S("ERR:CFG.P1L.DISPLAY"), S("lblPowerLow"), 9.5, 30, 1, S("VoltSuffix"));
    forms.Decimal(S("ERR:CFG.P1H.DISPLAY"), S("lblPowerRestore"), 10, 30, 1, S("VoltSuffix"));

    forms.Group(S("lcgOnline"), columns.Right());
    forms.Lookup(S("SYS:CONF.SMODE"), S("lblOnlineMode"), main.mdGsmMode());
    forms.Text(S("REM:IPR1.IP"), S("lblCloudAddress"));
    forms.Text(S("REM:IPR1.PORT"), S("lblCloudPort"))->setMaximumWidth(120);
    columns.Finish();
    return columns.Page();
}

QStringList TGeneralPage::ToolbarActions() const
{
    // Only this page lists export and import as its toolbar actions.
    return { S("actExport"), S("actImport") };
}

void TGeneralPage::StateChanged()
{
    TdmMain &main = m_Context.Main;
    TFieldBinder &binder = m_Context.PropertyForms.Binder();
    const bool pro = ProVersion();
    const bool powerUser = main.Setting(S("POWER_USER")).AsBoolean();
    // The whole parent widget of the online-mode editor is hidden, and with it everything in that
    // form, the cloud rows included. When pro is false, those rows stay hidden whatever powerUser
    // says.
    if (QWidget *online = binder.Editor(S("SYS:CONF.SMODE")))
        online->parentWidget()->setVisible(pro);
    for (const char *field : { "REM:IPR1.IP", "REM:IPR1.PORT" }) {
        // Each cloud row's editor and its form label are shown or hidden together. If the parent's
        // layout is not a QFormLayout, qobject_cast returns null and only the editor changes.
        if (QWidget *editor = binder.Editor(S(field))) {
            editor->setVisible(powerUser);
            if (auto *form = qobject_cast<QFormLayout *>(editor->parentWidget()->layout()))
                if (QWidget *caption = form->labelForField(editor))
                    caption->setVisible(powerUser);
        }
    }
}
