#pragma once

// The registry of modules and of the servers through which they are reached, on top of the
// shared database "ModuleManager.mm3" (TModuleDatabase): the modules of this program's type,
// the servers of the four types this program uses, the lookup lists the connection page
// offers, the connection parameters of a registered module, and the registration of a module
// after a remote connection.
//
// The tables are in-memory copies of the database rows; every write goes to the database first
// (one transaction) and reaches the in-memory table only when it succeeded, so a failed save
// (a lock by another program) leaves the edit pending for the dialog to retry. The lookup lists
// are derived data, rebuilt after every write. Main thread only.
#include "BaseDM.h"
#include "Connection/ConnectionContext.h"
#include "Connection/ConnectorConfig.h"
#include "DataModules/ModuleDatabase.h"
#include "DataModules/Operation.h"
#include "QivNext/QivNextTypes.h"

#include <QString>

#include <functional>
#include <memory>

class TMemData;
class TdmSettings;
class TQivNextClient;

// A server of the registry as a connection needs it; all empty for an unknown server.
struct TServerParameters
{
    QString Uid;
    QString Name;
    QString ConfigType; // the server type's UID
    int Protocol = 0;
    QString ServerPassword;
    QString Address;
    int Port = 0;
    QString Company;
    QString User;
    QString Password;
};

class TdmModuleManager : public TdmBase
{
    Q_OBJECT
public:
    // The built-in servers, recreated whenever they are missing.
    static inline const QString CloudServerUid = QStringLiteral("0DE49ECCC5");
    static inline const QString DefaultNetworkUid = QStringLiteral("A04ACE9D1E");
    static constexpr int CloudServerPort = 2020;
    // The server types this program shows and uses, in the order of their lists.
    static const QStringList ServerTypes;

    // What the registry reads from the running program: a module status value ("TID",
    // "SIMID"; empty when no module is connected) and the connection manager's current mode.
    using TStatusValue = std::function<QString(const QString &_Name)>;
    using TConnectionModeQuery = std::function<TConnectionMode()>;

    // _Settings: the connection settings a module's parameters go to and come from.
    explicit TdmModuleManager(
        TdmSettings &_Settings, QObject *_Parent = nullptr, TLocalizer *_Localizer = nullptr);
    ~TdmModuleManager() override;

    void SetStatusValue(TStatusValue _Value) { m_StatusValue = std::move(_Value); }
    void SetConnectionModeQuery(TConnectionModeQuery _Query) { m_ConnectionMode = std::move(_Query); }
    // The built-in cloud-relay server's address.
    void SetCloudRelayAddress(const QString &_Address) { m_CloudRelayAddress = _Address; }

    // Prepares the working copy from the installation's template (only when it is missing) and
    // opens the registry. Without a file, or with a file another program holds locked, the
    // registry stays empty and the failure is logged; Refresh tries again.
    void DataModuleCreate(const QString &_CommonDataPath, const QString &_UserCommonDataPath);
    // (Re)opens the registry, keeping the focused module. False when the database could not be
    // opened (the lists are then empty).
    bool Refresh();
    bool IsOpen() const { return m_Database.IsOpen(); }
    TModuleDatabase &Database() { return m_Database; }
    void Localize() override;

    // --- The tables. Modules and servers keep the database's column names; the servers
    // carry ADDRESS and PORT of their configuration for the grid. Each configuration table
    // shows only the row of the focused server.
    TMemData &cdsModule() const { return *m_Modules; }
    TMemData &cdsServer() const { return *m_Servers; }
    TMemData &cdsCloudConfig() const { return *m_CloudConfig; }
    TMemData &cdsNivomonConfig() const { return *m_NivomonConfig; }
    TMemData &cdsQivNextConfig() const { return *m_QivNextConfig; }
    // The configuration table of a server type; null for a type without one.
    TMemData *ConfigOf(const QString &_ServerType) const;

    // --- The lookup lists.
    TMemData &mdCloud() const { return *m_CloudList; }
    TMemData &mdNivomon() const { return *m_NivomonList; }
    TMemData &mdZax() const { return *m_ZaxList; }
    TMemData &mdUdp() const { return *m_UdpList; }
    TMemData &mdCloudModule() const { return *m_CloudModules; }
    TMemData &mdNivomonModule() const { return *m_NivomonModules; }
    TMemData &mdZaxModule() const { return *m_ZaxModules; }
    TMemData &mdUdpModule() const { return *m_UdpModules; }
    TMemData &mdProtocols() const { return *m_Protocols; }
    TMemData &mdServerType() const { return *m_ServerTypeNames; }
    // The server list and the module list of a remote connection mode; null for another mode.
    TMemData *ServerListOf(TConnectionMode _Mode) const;
    TMemData *ModuleListOf(TConnectionMode _Mode) const;

    // "A1F00C" → "A1F/00C"; anything but six characters → empty.
    static QString IdentifierDisplay(const QString &_Identifier);

    // --- Modules. Each edit operation sets the operation the next PostModule writes.
    void AppendModule();
    bool CloneModule();
    void ModifyModule();
    // Deletes the focused module from the database and the table. Throws EDatabaseError.
    void DeleteModule();
    // Writes the pending module edit in one transaction, then keeps it in the table and
    // rebuilds the module lists. Throws EDatabaseError, the edit still pending.
    void PostModule();
    void CancelModule();

    // --- Servers.
    void AppendServer();
    bool CloneServer();
    void ModifyServer();
    // Deletes the focused server and its configuration row. Throws EDatabaseError.
    void DeleteServer();
    // Writes the pending server edit with the configuration row of its type. Throws
    // EDatabaseError, the edit still pending.
    void PostServer();
    void CancelServer();
    // The configuration row of _ServerType for the server being edited, in edit (or insert,
    // when the server has none yet) state: where a dialog writes the address and port.
    TMemData *EditServerConfig(const QString &_ServerType);
    // False while a module of this program or of another program sharing the database uses
    // the focused server.
    bool CanDeleteServer();
    TOperation Operation() const { return m_Operation; }

    // --- Connections.
    TServerParameters GetServerParameters(const QString &_UID);
    // Copies a registered module's parameters into the connection settings and gives the mode
    // its server asks for (_ConnectionMode unchanged for a server of another type). False when
    // the module is not registered.
    bool GetModuleFromManager(const QString &_Module, TConnectionMode &_ConnectionMode);
    // Registers the module of the current remote connection from the connection settings: the
    // module with the same identifier on the same server is changed, otherwise one is added.
    // Throws EDatabaseError when the write fails.
    bool AddModuleToManager(bool _StorePassword, QString &_Module);
    bool HasStoredPassword(const QString &_Module);
    // The cloud-relay server with this address and port, added when missing; empty for an
    // empty address. _Password is not used.
    QString GetCloudUID(const QString &_Address, int _Port, const QString &_Password = QString());

    // --- The cloud directory (through the client set here; without one both fail).
    void SetQivNextClient(TQivNextClient *_Client) { m_QivNextClient = _Client; }
    TQivNextClient *QivNextClient() const { return m_QivNextClient; }
    // The server endpoint and the program's own identifier for the module _Identifier (its
    // cloud device identifier) of the cloud-directory account _UidServer. Waits for the answer
    // at most QivNextWaitMs while the main thread's events run. False after a warning
    // (UserMessage) naming the reason.
    bool GetQivNextConnectionParameters(const QString &_Identifier, const QString &_UidServer,
        TQivNextConnectionParameters &_ConnectionParameters);
    // Starts the device-list import of the focused cloud-directory account and returns at once;
    // GetQivNextModulesCallbackProcedure completes it on the main thread. False when the
    // focused server is no such account or there is no client.
    bool GetQivNextModules();
    void GetQivNextModulesCallbackProcedure();
    // For a connection in _Mode (central server or receiver) through a cloud-directory account
    // (the server named by the mode's server setting): fetches the module's connection
    // parameters and puts the endpoint, and for the central server the program's own
    // identifier, into _Config. True, with nothing changed, for a server of another type; false
    // when the fetch failed (a warning went out).
    bool ApplyQivNextParameters(TConnectionMode _Mode, const std::function<QString(const QString &)> &_Setting,
        TConnectorConfig &_Config);
    static constexpr int QivNextWaitMs = 3000;

signals:
    // The registry was opened again or written: the lists changed.
    void RegistryChanged();
    // A message for the user over the main window: a warning, or an information.
    void UserMessage(bool _Warning, const QString &_Text);

private:
    void CreateTables();
    void CloseTables();
    void LoadTables();
    void InitDefaultCloud();
    void InitServerTypeNames();
    void InitServerLookups();
    void InitModuleLookups();
    // Makes the configuration tables show the focused server's row.
    void FollowServer();
    // The configuration row of _ConfigUid in the table of _ServerType, read without moving
    // anything; empty values when there is none.
    QVariant ConfigValue(const QString &_ServerType, const QString &_ConfigUid, const QString &_Field) const;
    QString ServerTypeName(const QString &_Type) const;
    QString Setting(const QString &_Name) const;
    // A cloud directory outcome as the user reads it: its text constant, else the text itself.
    QString QivNextMessage(const QString &_Sender, const QString &_Key, const QString &_Outcome) const;
    void SetSetting(const QString &_Name, const QString &_Value);

    TdmSettings &m_Settings;
    TModuleDatabase m_Database;
    QString m_CommonDataPath;
    QString m_UserCommonDataPath;
    QString m_CloudRelayAddress;
    TStatusValue m_StatusValue;
    TConnectionModeQuery m_ConnectionMode;
    TOperation m_Operation = opNone;
    bool m_CanScroll = false;
    // The configuration row the configuration tables show.
    QString m_ConfigUid;
    TQivNextClient *m_QivNextClient = nullptr;
    // The account whose device list is on its way.
    QString m_QivNextImportServer;

    TMemData *m_Modules;
    TMemData *m_Servers;
    TMemData *m_CloudConfig;
    TMemData *m_NivomonConfig;
    TMemData *m_QivNextConfig;
    TMemData *m_CloudList;
    TMemData *m_NivomonList;
    TMemData *m_ZaxList;
    TMemData *m_UdpList;
    TMemData *m_CloudModules;
    TMemData *m_NivomonModules;
    TMemData *m_ZaxModules;
    TMemData *m_UdpModules;
    TMemData *m_Protocols;
    TMemData *m_ServerTypeNames;
};
