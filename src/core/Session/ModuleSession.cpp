#include "ModuleSession.h"

#include "Connection/ConnectionManager.h"
#include "Connection/TransportRegistry.h"
#include "DataModules/ConnectionWiring.h"
#include "DataModules/DataFiles.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/ModuleManagerDM.h"
#include "DataModules/ReadWriteChain.h"
#include "DataModules/StatusAndDebugDM.h"
#include "DaveZav/DaveZavTransport.h"
#include "HID/HIDTransport.h"
#include "NivoMon/NivoMonTransport.h"
#include "UDP/UDPTransport.h"
#include "Zax/ZaxTransport.h"

#include <QDir>

namespace {

// The central server: a server of the receiver and central server type.
bool IsZaxServer(const TServerParameters &_Server)
{
    return _Server.ConfigType == TModuleDatabase::NivoMonServerType;
}

// The cloud relay: a server of the cloud relay type.
bool IsDaveZavServer(const TServerParameters &_Server)
{
    return _Server.ConfigType == TModuleDatabase::CloudServerType;
}

// The monitoring receiver: a receiver entry of the plain type.
bool IsNivoMonServer(const TServerParameters &_Server)
{
    return _Server.ConfigType == TModuleDatabase::NivoMonServerType && _Server.Protocol == 0;
}

// A transport's endpoint from the registry: the server entry the module names, when _Accept
// takes it and it has an address. A cloud-directory account is taken without an address when
// _FromDirectory: the connect asks the directory for the endpoint.
template <typename TTransportOptions>
TTransportOptions RegistryServerLookup(
    TdmModuleManager &_Registry, bool (*_Accept)(const TServerParameters &), bool _FromDirectory)
{
    TTransportOptions options;
    options.ServerLookup = [registry = &_Registry, _Accept, _FromDirectory](
                               const QString &_Uid, QString &_Address, quint16 &_Port) {
              const TServerParameters server = registry->GetServerParameters(_Uid);
              if (server.ConfigType == TModuleDatabase::QivNextServerType)
                  return _FromDirectory;
              if (!_Accept(server) || server.Address.isEmpty())
                  return false;
              _Address = server.Address;
              _Port = quint16(server.Port);
              return true;
          };
    return options;
}

} // namespace

TModuleSession::TOptions::TOptions()
    : ProgramMajor(TConnectionManagerOptions::DefaultProgramMajor())
{
    QivNext.ExtraCaCertificates = TQivNextClientOptions::CaFromEnvironment();
}

TModuleSession::TModuleSession(const TOptions &_Options)
{
    // The cloud directory client starts first and stops last.
    m_QivNext = std::make_unique<TQivNextClient>(_Options.QivNext);
    m_Main = std::make_unique<TdmMain>(_Options.Paths, nullptr, _Options.Localizer);
    m_Main->DataModuleCreate(_Options.CommonDataPath);
    m_Models = std::make_unique<TEventModels>(*m_Main, _Options.Localizer);
    m_ModuleManager = std::make_unique<TdmModuleManager>(*m_Main, nullptr, _Options.Localizer);
    m_ModuleManager->SetCloudRelayAddress(m_Main->CloudServerAddress());
    m_ModuleManager->SetQivNextClient(m_QivNext.get());
    m_ModuleManager->DataModuleCreate(_Options.CommonDataPath, _Options.UserCommonDataPath);
    // The cloud server the module reports is shown as a registry server, and a registry server
    // chosen there gives the module its address.
    m_Main->SetCloudUidLookup([registry = m_ModuleManager.get()](const QString &_Address, const QString &_Port) {
        return registry->GetCloudUID(_Address, _Port.toInt());
    });
    m_Main->SetCloudServerLookup(
        [registry = m_ModuleManager.get()](const QString &_Uid, QString &_Address, QString &_Port) {
            const TServerParameters server = registry->GetServerParameters(_Uid);
            if (server.Uid.isEmpty())
                return false;
            _Address = server.Address;
            _Port = QString::number(server.Port);
            return true;
        });
    // The code finder's list, beside the time zones.
    if (!_Options.CommonDataPath.isEmpty())
        m_Models->dmEventLists().LoadCidList(QDir(_Options.CommonDataPath).filePath(TDataFiles::CidCodeFileName()));

    m_Transports = std::make_shared<TTransportRegistry>();
    if (_Options.DefaultTransports) {
        m_Transports->Register(HIDTransport());
        m_Transports->Register(UDPTransport());
        m_Transports->Register(
            ZaxTransport(RegistryServerLookup<TZaxTransportOptions>(*m_ModuleManager, IsZaxServer, true)));
        m_Transports->Register(
            DaveZavTransport(RegistryServerLookup<TDaveZavTransportOptions>(*m_ModuleManager, IsDaveZavServer, false)));
        m_Transports->Register(
            NivoMonTransport(RegistryServerLookup<TNivoMonTransportOptions>(*m_ModuleManager, IsNivoMonServer, true)));
    }
    TConnectionManagerOptions managerOptions;
    managerOptions.Transports = m_Transports;
    managerOptions.DataSlotTimeOuts = _Options.DataSlotTimeOuts;
    managerOptions.ProgramMajor = _Options.ProgramMajor;
    m_Manager = std::make_unique<TConnectionManager>(managerOptions);
    WireConnectionManager(*m_Manager, *m_Main);
    m_ModuleManager->SetConnectionModeQuery([manager = m_Manager.get()] { return manager->ConnectionMode(); });

    m_Chain = std::make_unique<TReadWriteChain>(*m_Main, *m_Models);

    // The status and logs take what the module sends unasked.
    m_StatusAndDebug = std::make_unique<TdmStatusAndDebug>(nullptr, _Options.Localizer);
    m_StatusAndDebug->AttachMain(m_Main.get());
    m_StatusAndDebug->Init();
    m_Manager->SetInformationTarget(m_StatusAndDebug->InformationTarget());
}

TModuleSession::~TModuleSession()
{
    Stop();
    m_StatusAndDebug.reset();
    m_Chain.reset();
    m_Manager.reset();
    m_Transports.reset();
    m_ModuleManager.reset();
    m_Models.reset();
    m_Main.reset();
    m_QivNext.reset();
}

void TModuleSession::Start(const std::function<void()> &_FrontEnd)
{
    if (m_Started || m_Stopped)
        return;
    m_Started = true;
    m_Manager->Start();
    if (_FrontEnd)
        _FrontEnd();
    m_Main->DoAfterCreated();
}

void TModuleSession::Stop()
{
    if (m_Stopped)
        return;
    m_Stopped = true;
    if (m_Manager->Connected() || m_Manager->Connecting())
        m_Manager->DisconnectAndWait(DisconnectWaitMs);
    m_Manager->DoBeforeDestroy();
    m_Manager->SetInformationTarget(TInformationTarget());
    UnwireConnectionManager(*m_Manager, *m_Main);
    m_Main->SetCloudUidLookup({});
    m_Main->SetCloudServerLookup({});
    m_QivNext->DoBeforeDestroy();
}
