// TfrmMain: the module registry's commands of the window — connecting straight to the focused
// registered module, the desktop shortcut that starts the program connected to it, and the
// start command's remote modes, which connect to a registered module the same way.
#include "Main.h"
#include "MessageDlg.h"

#include "GridView.h"
#include "RegistrySelectors.h"

#include "Common/ArgumentManager.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Common/ShortcutCreator.h"
#include "Connection/ConnectionManager.h"
#include "DataModules/MemData.h"
#include "DataModules/ModuleDatabase.h"
#include "DataModules/ModuleManagerDM.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTimer>

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// The start command's names of the remote modes.
const QList<std::pair<TConnectionMode, const char *>> &StartModeNames()
{
    static const QList<std::pair<TConnectionMode, const char *>> names
        = { { cmDaveZav, "DaveZav" }, { cmNivoMon, "NivoMon" }, { cmZax, "Zax" }, { cmUDP, "DirectIP" } };
    return names;
}

} // namespace

TConnectionMode TfrmMain::StartMode(const QString &_Name)
{
    for (const auto &[mode, name] : StartModeNames()) {
        if (_Name == QLatin1String(name))
            return mode;
    }
    return cmNone;
}

QString TfrmMain::StartModeName(const TServerParameters &_Server)
{
    // The mode follows the server's type as connecting to the module would choose it; a
    // cloud-directory server decides per module, so its shortcut only opens the program.
    TConnectionMode mode = cmNone;
    if (_Server.ConfigType == TModuleDatabase::CloudServerType)
        mode = cmDaveZav;
    else if (_Server.ConfigType == TModuleDatabase::NivoMonServerType)
        mode = _Server.Protocol == 1 ? cmZax : cmNivoMon;
    else if (_Server.ConfigType == TModuleDatabase::NetworkServerType)
        mode = cmUDP;
    for (const auto &[known, name] : StartModeNames()) {
        if (known == mode)
            return S(name);
    }
    return QString();
}

void TfrmMain::CreateRegistryActions()
{
    actDirectConnect = CreateAction("actDirectConnect", "actDirectConnect", S("media-playback-start"),
        [this] { actDirectConnectExecute(); });
    actCreateModuleShortcut = CreateAction("actCreateModuleShortcut", "actCreateModuleShortcut",
        S("user-desktop"), [this] { actCreateModuleShortcutExecute(); });
    actGetQivNextModules = CreateAction("actGetQivNextModules", "actGetQivNextModules", S("folder-download"),
        [this] { actGetQivNextModulesExecute(); });
    // What the registry tells the user of its cloud directory work.
    if (m_Context.Registry) {
        connect(m_Context.Registry, &TdmModuleManager::UserMessage, this, [this](bool _Warning, const QString &_Text) {
            if (_Warning)
                TfrmMessageDlg::Instance().ShowWarning(this, _Text);
            else
                TfrmMessageDlg::Instance().ShowInformation(this, _Text);
        });
    }
}

void TfrmMain::SetRegistryActionsEnableds()
{
    if (!actDirectConnect)
        return;
    const TPage *page = ActivePage();
    const bool rows = m_Context.Registry && page && page->ActionName() == QLatin1String("actModuleManager")
        && page->Grid() && page->Grid()->SortModel().rowCount() > 0;
    const auto enable = [this](QAction *_Action, bool _Enabled) {
        _Action->setEnabled(_Enabled && !m_TakenActions.contains(_Action));
    };
    enable(actDirectConnect, !m_Disabled && !m_Connected && rows);
    enable(actCreateModuleShortcut, !m_Disabled && rows);
    // The device list import: a cloud-directory account focused on the servers page.
    const bool account = m_Context.Registry && page && page->ActionName() == QLatin1String("actServers")
        && !m_Context.Registry->cdsServer().IsEmpty()
        && m_Context.Registry->cdsServer().FieldByName(S("UID_SERVER_TYPE")).AsString()
            == TModuleDatabase::QivNextServerType;
    enable(actGetQivNextModules, !m_Disabled && account);
}

bool TfrmMain::SelectRegisteredModule(TConnectionMode _Mode, const QString &_Module)
{
    auto *selectors = m_ConnectionPage ? m_ConnectionPage->findChild<TRegistrySelectors *>() : nullptr;
    if (!selectors || !m_Connection)
        return false;
    // As a press of the mode's button.
    SetConnectionModeExecute(_Mode);
    if (m_Connection->ConnectionMode() != _Mode) {
        Log(ltInfo, Sender(S("SelectRegisteredModule")),
            S("Connection mode not available: ") + TConnectionManager::ModeName(_Mode));
        return false;
    }
    selectors->Select(_Mode, _Module);
    return true;
}

void TfrmMain::actDirectConnectExecute()
{
    if (!Prologue(actDirectConnect) || !m_Context.Registry)
        return;
    TdmModuleManager &registry = *m_Context.Registry;
    if (registry.cdsModule().IsEmpty())
        return;
    const QString module = registry.cdsModule().FieldByName(S("UID")).AsString();
    ShowPage(actConnectionParameters);
    // The mode follows the module's server; a module whose server names no mode of this
    // program keeps the current one.
    TConnectionMode mode = cmNone;
    if (!registry.GetModuleFromManager(module, mode))
        return;
    if (mode != cmNone && !SelectRegisteredModule(mode, module))
        return;
    ConnectWhenModeApplied();
}

void TfrmMain::ConnectWhenModeApplied(int _Rounds)
{
    if (!m_Connection || m_Closing)
        return;
    // The manager thread replaces the connector on its next round; a connect before that
    // would go to the old mode's connector, and the switch would end it.
    if (!m_Connection->ModeApplied() && _Rounds > 0) {
        QTimer::singleShot(20, this, [this, _Rounds] { ConnectWhenModeApplied(_Rounds - 1); });
        return;
    }
    QCoreApplication::processEvents();
    actConnect->trigger();
}

void TfrmMain::actGetQivNextModulesExecute()
{
    if (!Prologue(actGetQivNextModules) || !m_Context.Registry)
        return;
    // The import ends on its own: the registry reports it (UserMessage) and its lists change.
    m_Context.Registry->GetQivNextModules();
}

void TfrmMain::actCreateModuleShortcutExecute()
{
    if (!Prologue(actCreateModuleShortcut) || !m_Context.Registry)
        return;
    TdmModuleManager &registry = *m_Context.Registry;
    TMemData &modules = registry.cdsModule();
    if (modules.IsEmpty())
        return;
    const QString uid = modules.FieldByName(S("UID")).AsString();
    const QString name = modules.FieldByName(S("NAME")).AsString();
    const QString identifier = modules.FieldByName(S("IDENTIFIER")).AsString();
    const TServerParameters server
        = registry.GetServerParameters(modules.FieldByName(S("UID_SERVER")).AsString());

    TArgumentManager arguments;
    arguments.AddOrSet(S("UID"), uid);
    if (const QString mode = StartModeName(server); !mode.isEmpty())
        arguments.AddOrSet(S("CM"), mode);
    const QString program = QCoreApplication::applicationFilePath();
    const QString fileName
        = TShortcutCreator::CreateDesktopShortcut(name + u'[' + server.Name + u']', program,
            arguments.ToString(), QDir::homePath(), S("Kestrel4 - ") + identifier + S(" - ") + name, program);
    if (fileName.isEmpty())
        TfrmMessageDlg::Instance().ShowWarning(
            this, TLocalizer::Instance().TextOr(S("ShortcutNotCreated"), S("ShortcutNotCreated")));
    else
        Log(ltInfo, Sender(S("actCreateModuleShortcutExecute")), S("Shortcut: ") + fileName);
}
