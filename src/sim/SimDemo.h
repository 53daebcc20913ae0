#pragma once

// The program's demo mode ("--demo"): the USB transport finds an in-process simulated module,
// the simulator's default Kestrel4 RUVU with its configuration and tables, instead of a real
// device. Everything that works over USB works against it, so the windows can be tried and
// shown without hardware. The same module also answers the direct IP mode on a loopback UDP
// port of its own; the demo's direct IP always dials that port on 127.0.0.1, whatever address
// is entered. Likewise a simulated central server on a loopback TCP port relays the central
// server mode to it, whatever server is chosen and whatever module identifier is entered, and
// a simulated cloud relay the cloud relay mode, whatever relay and SIM identifier are chosen,
// and a simulated monitoring receiver links the receiver mode to it, whatever module is named.
// A simulated cloud directory on loopback HTTPS holds a demo account whose device list names
// the module twice, once behind the central server and once behind the receiver, and gives the
// demo's own endpoints for them. Its CA is made at start-up and trusted only by the clients the
// demo is given (AddDirectoryAccount); the account goes into a registry of the demo's own
// (RegistryFolder), so neither reaches the user's registry.
// The demo plugs in through a session's transport registry: only the connection
// managers of that registry reach its module.
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QTimer>

#include <memory>

class QTemporaryDir;
class TdmModuleManager;
class TQivNextClient;
class TSimDaveZavRelay;
class TSimNivoMonServer;
class TSimQivNextServer;
class TSimTables;
class TSimUdpPeer;
class TSimZaxServer;
class TSimUsbDevice;
class TTransportRegistry;

class TSimDemo
{
public:
    // Registers the simulated module as the USB transport of _Transports (replacing the real
    // devices there). Install it before the connection manager makes its first connector.
    static std::unique_ptr<TSimDemo> Install(TTransportRegistry &_Transports);
    // The same in two steps, for a front end that needs RegistryFolder before its session.
    static std::unique_ptr<TSimDemo> Create();
    void Register(TTransportRegistry &_Transports);
    // The registry keeps its USB descriptor, whose connectors hold the device; free the demo
    // after the session all the same, so the module's tables go last.
    ~TSimDemo();

    TSimDemo(const TSimDemo &) = delete;
    TSimDemo &operator=(const TSimDemo &) = delete;

    TSimUsbDevice &Device() const { return *m_Device; }
    TSimTables &Tables() const { return *m_Tables; }
    // The module lives by itself: every _IntervalMs its signal, supply and counters move, it
    // sends a debug line, and now and then it lists an event and delivers it.
    void StartActivity(int _IntervalMs);
    // One step of that life (the timer's).
    void ActivityStep();
    // The module's direct IP side; null when no loopback port could be bound.
    TSimUdpPeer *UdpPeer() const { return m_UdpPeer.get(); }
    // The central server; null when no loopback port could be had.
    TSimZaxServer *ZaxServer() const { return m_ZaxServer.get(); }
    // The cloud relay; null when no loopback port could be had.
    TSimDaveZavRelay *DaveZavRelay() const { return m_DaveZavRelay.get(); }
    // The monitoring receiver; null when no loopback port could be had.
    TSimNivoMonServer *NivoMonServer() const { return m_NivoMonServer.get(); }
    // The cloud directory; null when it could not be started.
    TSimQivNextServer *Directory() const { return m_Directory.get(); }
    // A folder that lives as long as the demo, for the session's registry (its user common
    // data folder): the demo starts from a fresh copy of the installation's template, and its
    // account and what is imported through it go with the folder.
    QString RegistryFolder();
    // Lets _Client trust the directory's CA and adds the demo account to _Registry as a
    // built-in cloud-directory server; its UID, empty when there is no directory or the
    // registry cannot be written. Only for a session whose registry is in RegistryFolder.
    QString AddDirectoryAccount(TdmModuleManager &_Registry, TQivNextClient &_Client) const;
    static constexpr const char *ModuleAddress = "127.0.0.1";
    static constexpr const char *DirectoryCompany = "Demo";
    static constexpr const char *DirectoryUser = "demo";
    static constexpr const char *DirectoryPassword = "demo";
    // The module as the directory lists it: the central server's group code and identifier,
    // and the receiver's MAC.
    static constexpr const char *DirectoryGroupCode = "1A2";
    static constexpr const char *DirectoryIdentifier = "B3C";
    static constexpr const char *DirectoryMac = "02:1A:2B:3C:4D:5E";
    // The program's own identifier the directory gives for the central server.
    static constexpr const char *DirectoryKonfexId = "11D01";

private:
    TSimDemo();
    void StartDirectory();

    std::shared_ptr<TSimUsbDevice> m_Device;
    std::shared_ptr<TSimTables> m_Tables;
    std::unique_ptr<TSimUdpPeer> m_UdpPeer;
    std::unique_ptr<TSimZaxServer> m_ZaxServer;
    std::unique_ptr<TSimDaveZavRelay> m_DaveZavRelay;
    std::unique_ptr<TSimNivoMonServer> m_NivoMonServer;
    std::unique_ptr<TSimQivNextServer> m_Directory;
    QList<QSslCertificate> m_DirectoryCa;
    std::unique_ptr<QTemporaryDir> m_RegistryFolder;
    std::unique_ptr<QTimer> m_Activity;
    int m_Step = 0;
    QString m_UndeliveredEvent;
};
