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
// The demo plugs in through a session's transport registry: only the connection
// managers of that registry reach its module.
#include <QString>
#include <QTimer>

#include <memory>

class TSimDaveZavRelay;
class TSimNivoMonServer;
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
    static constexpr const char *ModuleAddress = "127.0.0.1";

private:
    TSimDemo();

    std::shared_ptr<TSimUsbDevice> m_Device;
    std::shared_ptr<TSimTables> m_Tables;
    std::unique_ptr<TSimUdpPeer> m_UdpPeer;
    std::unique_ptr<TSimZaxServer> m_ZaxServer;
    std::unique_ptr<TSimDaveZavRelay> m_DaveZavRelay;
    std::unique_ptr<TSimNivoMonServer> m_NivoMonServer;
    std::unique_ptr<QTimer> m_Activity;
    int m_Step = 0;
    QString m_UndeliveredEvent;
};
