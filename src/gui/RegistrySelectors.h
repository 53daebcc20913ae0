#pragma once

// The connection page's module and server selectors of the remote modes, bound to the module
// registry: each module selector lists the registered modules of its mode, each server
// selector the servers of its mode, both following the registry's changes. Picking a module
// fills the mode's connection settings from the registry (server, identifiers, password) and
// keeps the choice in its backup setting. After a remote connection, Register puts the
// connected module into the registry and selects it.
#include "Connection/ConnectionContext.h"

#include <QObject>
#include <QStringList>

class QCheckBox;
class QWidget;
class TFieldBinder;
class TdmModuleManager;
class TdmSettings;

class TRegistrySelectors : public QObject
{
    Q_OBJECT
public:
    // _Page holds the selectors (named after their settings: "ZAX_MODULE", "ZAX_SERVER", …);
    // _Binder binds the connection settings to the page's editors.
    TRegistrySelectors(
        TdmModuleManager &_Registry, TdmSettings &_Settings, TFieldBinder &_Binder, QWidget *_Page);

    // A module was picked in the selector of _Mode: its parameters go to the settings. The
    // empty entry clears the mode's server, identifiers and password instead.
    void ModulePicked(TConnectionMode _Mode);
    // Puts _Module into the selector of _Mode as if the user had picked it.
    void Select(TConnectionMode _Mode, const QString &_Module);
    // Before a remote connection: when the password is not to be kept but the registry holds
    // one for the selected module, asks whether to drop it ("No" ticks _StorePassword again);
    // then registers the module (Register).
    void BeforeConnect(TConnectionMode _Mode, QCheckBox *_StorePassword);
    // Registers the module of the current remote connection (_StorePassword: the password is
    // kept with it) and selects it in its mode's selector; false when nothing was registered.
    // A failed write is logged and shown.
    bool Register(TConnectionMode _Mode, bool _StorePassword);

private:
    // The settings of _Mode that a registered module fills: server and identifiers.
    static QStringList ModeFields(TConnectionMode _Mode);
    bool HasRegisteredModule(TConnectionMode _Mode) const;
    // The server selector and the identifier editors are enabled only while no registered
    // module is selected.
    void ApplyModuleState(TConnectionMode _Mode);

    TdmModuleManager &m_Registry;
    TdmSettings &m_Settings;
    TFieldBinder &m_Binder;
    QWidget *m_Page;
};
