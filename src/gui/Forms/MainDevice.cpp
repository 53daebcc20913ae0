// TfrmMain's module commands of the connection, channels, mobile devices and advanced pages:
// the password changes, the restart and the factory reset, the operator search, the data
// traffic calculator, the mobile device QR code and the offline configurator; and when each
// is shown and enabled. The work itself is the core's: the window asks and hands over.
#include "DataTrafficDlg.h"
#include "Main.h"
#include "MessageDlg.h"
#include "PasswordDlgs.h"
#include "QrCodeDlg.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Connection/ConnectionManager.h"
#include "DataModules/EventModels.h"
#include "DataModules/GsmOperatorsDM.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/StatusAndDebugDM.h"

#include <QAction>
#include <QPointer>
#include <QTimer>

namespace {

QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

QString Text(const char *_Constant)
{
    return TLocalizer::Instance().TextOr(S(_Constant), S(_Constant));
}

} // namespace

// Builds the eight device actions; each lambda calls its Execute method, and the two password
// actions share one method that is told which privilege level it serves.
void TfrmMain::CreateDeviceActions()
{
    actChangeAdminPassword = CreateAction("actChangeAdminPassword", "actChangeAdminPassword",
        S("dialog-password"), [this] { actChangePasswordExecute(plAdmin); });
    actChangeSuperAdminPassword = CreateAction("actChangeSuperAdminPassword", "actChangeSuperAdminPassword",
        S("dialog-password"), [this] { actChangePasswordExecute(plSuperAdmin); });
    actRestartModule = CreateAction(
        "actRestartModule", "actRestartModule", S("system-reboot"), [this] { actRestartModuleExecute(); });
    actFactoryReset = CreateAction(
        "actFactoryReset", "actFactoryReset", S("edit-clear-all"), [this] { actFactoryResetExecute(); });
    actScanGsmOperators = CreateAction("actScanGsmOperators", "actScanGsmOperators", S("network-wireless"),
        [this] { actScanGsmOperatorsExecute(); });
    actDataTrafficCalculator = CreateAction("actDataTrafficCalculator", "actDataTrafficCalculator",
        S("accessories-calculator"), [this] { actDataTrafficCalculatorExecute(); });
    actGenerateQrCode = CreateAction(
        "actGenerateQrCode", "actGenerateQrCode", S("insert-image"), [this] { actGenerateQrCodeExecute(); });
    actConfigurator = CreateAction(
        "actConfigurator", "actConfigurator", S("document-new"), [this] { actConfiguratorExecute(); });
}

void TfrmMain::SetDeviceActionsVisibilities()
{
    // With no active page the name is empty, which matches no page name below, so every action
    // here is hidden.
    const TPage *page = ActivePage();
    const QString name = page ? page->ActionName() : QString();
    const bool c = m_Connected;
    const bool connection = name == S("actConnectionParameters");
    const bool usb = m_Connection && m_Connection->ConnectionMode() == cmUSB;
    // On the connection page the configurator shows only while disconnected and the module
    // commands only while connected, so the two groups never appear together.
    actConfigurator->setVisible(connection && !c);
    actChangeAdminPassword->setVisible(connection && c && m_HasAdminPrivileges);
    actChangeSuperAdminPassword->setVisible(connection && c && m_HasSuperAdminPrivileges);
    actRestartModule->setVisible(connection && c && m_HasAdminPrivileges);
    // Factory reset also needs a USB connection, and its visibility asks for no privilege.
    actFactoryReset->setVisible(connection && c && usb);
    actGenerateQrCode->setVisible(
        name == S("actAppids") && c && m_Main.Setting(S("IS_PRO_VERSION")).AsBoolean());
    actDataTrafficCalculator->setVisible(name == S("actChannels"));
    actScanGsmOperators->setVisible(name == S("actAdvancedOptions") && c);
}

void TfrmMain::SetDeviceActionsEnableds()
{
    const bool d = m_Disabled;
    const bool a = m_HasAdminPrivileges;
    // An action listed in m_TakenActions stays disabled whatever its own condition is.
    const auto enable = [this](QAction *_Action, bool _Enabled) {
        _Action->setEnabled(_Enabled && !m_TakenActions.contains(_Action));
    };
    enable(actChangeAdminPassword, !d && a);
    enable(actScanGsmOperators, !d && a);
    enable(actChangeSuperAdminPassword, !d && m_HasSuperAdminPrivileges);
    enable(actRestartModule, !d && a);
    // Reset, calculator and configurator need no privilege, so only m_Disabled turns them off.
    enable(actFactoryReset, !d);
    enable(actDataTrafficCalculator, !d);
    enable(actConfigurator, !d);
    // The code carries the module's cloud relay address: only a module that uses it has one.
    enable(actGenerateQrCode, !d && a && m_Main.Property(S("SYS:CONF.SMODE")).AsString() == S("NET"));
}

void TfrmMain::actChangePasswordExecute(TPrivilegeLevel _Level)
{
    // When Prologue returns false, the command ends before anything is asked.
    if (!Prologue(_Level == plSuperAdmin ? actChangeSuperAdminPassword : actChangeAdminPassword))
        return;
    // The dialog is created once and reused, so the level has to be set on every call: the same
    // instance serves both password actions.
    if (!m_ChangePasswordDlg)
        m_ChangePasswordDlg = new TfrmChangePasswordDlg(m_Main, this);
    m_ChangePasswordDlg->SetRequiredPasswordLevel(_Level);
    m_ChangePasswordDlg->ShowModal(this);
}

void TfrmMain::actRestartModuleExecute()
{
    if (!Prologue(actRestartModule))
        return;
    // Any answer other than Yes leaves the module untouched.
    if (TfrmMessageDlg::Instance().ShowQuestion(this, Text("ModuleRestartQuestion")) != mrYes)
        return;
    // The link ends once the module has had the command (a disconnect before it would drop
    // the command with the link).
    const QPointer<TfrmMain> self(this);
    // The QPointer lets the callback notice that the window is gone. singleShot(0) moves the
    // disconnect out of the core's callback into the event loop, and the m_Connected check skips
    // it when the link has already ended.
    m_Main.RestartModule([self] {
        QTimer::singleShot(0, self, [self] {
            if (self && self->m_Connected)
                self->ForceDisconnect();
        });
    });
}

void TfrmMain::actFactoryResetExecute()
{
    if (!Prologue(actFactoryReset))
        return;
    TfrmMessageDlg &messages = TfrmMessageDlg::Instance();
    if (messages.ShowQuestion(this, Text("ModuleFactoryResetQuestion")) != mrYes)
        return;
    // The user dismisses this information before the reset is handed to the core.
    messages.ShowInformation(this, Text("ModuleFactoryResetInfo"));
    m_Main.FactoryResestModule();
    // Enabled states are recomputed once the reset has been handed over.
    SetActionsEnableds();
}

void TfrmMain::actScanGsmOperatorsExecute()
{
    if (!Prologue(actScanGsmOperators))
        return;
    if (TfrmMessageDlg::Instance().ShowQuestion(this, Text("ScanGsmOperatorsInfo")) != mrYes)
        return;
    // The scan itself belongs to the GSM operators data module; the window only asks for it.
    m_Models.dmGsmOperators().ScanGsmOperators();
}

void TfrmMain::actDataTrafficCalculatorExecute()
{
    if (!Prologue(actDataTrafficCalculator))
        return;
    // A fresh calculator dialog is built on the stack each time and destroyed when it closes.
    TfrmDataTrafficCalculatorDlg dialog(m_Main, this);
    dialog.ShowModal(this);
}

void TfrmMain::actGenerateQrCodeExecute()
{
    if (!Prologue(actGenerateQrCode))
        return;
    // Like the calculator, the QR code dialog is a new stack instance for each run.
    TfrmGenerateQrCodeDlg dialog(m_Main, this);
    dialog.ShowModal(this);
}

void TfrmMain::actConfiguratorExecute()
{
    // The configurator refuses to run while connected, even when the action is triggered some
    // other way.
    if (!Prologue(actConfigurator) || m_Connected)
        return;
    if (TfrmMessageDlg::Instance().ShowQuestion(this, Text("ReConfigureQuestion")) != mrYes)
        return;
    // A configuration of the program's own module type, without a module: edited and exported.
    if (m_Connection)
        m_Connection->SetConnectedModuleType(S("Kestrel4_S"));
    // The core is set to the pro and modem variants and reinitialised before its inputs are
    // configured; the status is reset after that, then the current page's properties and the
    // action states.
    m_Main.SetProVersion();
    m_Main.SetModemVersion();
    m_Main.Init(true);
    m_Main.ConfigureInputs(6);
    // Without a status module, only the page and the actions are refreshed.
    if (m_Context.Status)
        m_Context.Status->InitModuleStatus2();
    SetCustomProperties(CurrentPage());
    SetActionsEnableds();
}
