#pragma once

// The long-lived objects of one program run, created and wired in order and torn down in the
// reverse order: the configuration model dmMain with its settings, the record-table models, the
// transport registry, the connection manager (its thread suspended until Start) wired both ways
// to dmMain, and the read/write chain. The window, the command-line tool and the tests all
// start from it, so they run the same objects joined the same way.
//
// Start resumes the manager, which then makes its slots and the connector of its mode; a front
// end registers its own transports (a socket, the demo module) on Transports() before Start.
// Stop ends any connection, stops the manager's threads and joins them, and unwires; only then
// are the objects freed, the chain first and dmMain last. Main thread only.
#include "Connection/DataSlot.h"
#include "DataModules/SettingsDM.h"
#include "QivNext/QivNextClient.h"

#include <QString>

#include <functional>
#include <memory>

class TConnectionManager;
class TEventModels;
class TLocalizer;
class TReadWriteChain;
class TdmStatusAndDebug;
class TTransportRegistry;
class TdmMain;
class TdmModuleManager;

class TModuleSession
{
public:
    struct TOptions
    {
        TSettingsPaths Paths;
        // The installation's data files; empty: the models' own default.
        QString CommonDataPath;
        // The user's folder of what the maker's programs share (the registry's working copy);
        // empty: no registry file, an empty registry.
        QString UserCommonDataPath;
        // The models' texts; null: the process-wide localiser.
        TLocalizer *Localizer = nullptr;
        TDataSlotTimeOuts DataSlotTimeOuts;
        // The program's major version, which a fully supported module shares.
        int ProgramMajor;
        // USB on the process-wide HID backend is registered first; a front end may replace it.
        bool DefaultTransports = true;
        // The cloud directory client's certificates and bounds.
        TQivNextClientOptions QivNext;

        TOptions();
    };

    // How long Stop waits for a connection to end before it cuts the link.
    static constexpr int DisconnectWaitMs = 5000;

    explicit TModuleSession(const TOptions &_Options);
    // Stop, then the objects in the reverse order of their creation.
    ~TModuleSession();

    TModuleSession(const TModuleSession &) = delete;
    TModuleSession &operator=(const TModuleSession &) = delete;

    TTransportRegistry &Transports() const { return *m_Transports; }
    TdmMain &Main() const { return *m_Main; }
    TEventModels &Models() const { return *m_Models; }
    TConnectionManager &Manager() const { return *m_Manager; }
    TReadWriteChain &Chain() const { return *m_Chain; }
    TdmModuleManager &ModuleManager() const { return *m_ModuleManager; }
    TdmStatusAndDebug &StatusAndDebug() const { return *m_StatusAndDebug; }
    TQivNextClient &QivNext() const { return *m_QivNext; }

    // Resumes the connection manager (it switches to USB unless another mode was chosen), then
    // runs the after-creation hooks: _FrontEnd's (the main window's) first, then dmMain's.
    void Start(const std::function<void()> &_FrontEnd = {});
    bool Started() const { return m_Started; }
    // Ends the connection (waiting for its disconnect sequence while the link is up), stops
    // and joins the manager's threads and undoes the wiring. Idempotent.
    void Stop();

private:
    std::unique_ptr<TQivNextClient> m_QivNext;
    std::unique_ptr<TdmMain> m_Main;
    std::unique_ptr<TEventModels> m_Models;
    std::unique_ptr<TdmModuleManager> m_ModuleManager;
    std::shared_ptr<TTransportRegistry> m_Transports;
    std::unique_ptr<TConnectionManager> m_Manager;
    std::unique_ptr<TReadWriteChain> m_Chain;
    std::unique_ptr<TdmStatusAndDebug> m_StatusAndDebug;
    bool m_Started = false;
    bool m_Stopped = false;
};
