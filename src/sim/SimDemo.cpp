#include "SimDemo.h"

#include "Connection/TransportRegistry.h"
#include "HID/HIDTransport.h"
#include "SimDefaultModule.h"
#include "SimHIDBackend.h"
#include "SimTables.h"
#include "SimUdpPeer.h"
#include "SimUsbDevice.h"
#include "SimZaxServer.h"
#include "UDP/UDPTransport.h"
#include "Zax/ZaxTransport.h"

#include "Common/LogType.h"

TSimDemo::TSimDemo()
    : m_Device(std::make_shared<TSimUsbDevice>())
{
    m_Tables = TSimDefaultModule::Install(m_Device->Module());
    m_UdpPeer = std::make_unique<TSimUdpPeer>(m_Device->SharedModule());
    QString error;
    if (!m_UdpPeer->Start(0, &error)) {
        Log(ltError, QStringLiteral("TSimDemo"), QStringLiteral("No direct IP demo: ") + error);
        m_UdpPeer.reset();
    }
    m_ZaxServer = std::make_unique<TSimZaxServer>(m_Device->SharedModule());
    m_ZaxServer->SetModuleIdentifier(TSimZaxServer::AnyModule);
    if (!m_ZaxServer->Start(0, &error)) {
        Log(ltError, QStringLiteral("TSimDemo"), QStringLiteral("No central server demo: ") + error);
        m_ZaxServer.reset();
    }
}

std::unique_ptr<TSimDemo> TSimDemo::Install(TTransportRegistry &_Transports)
{
    std::unique_ptr<TSimDemo> demo(new TSimDemo());
    _Transports.Register(HIDTransport(std::make_shared<TSimHIDBackend>(demo->m_Device)));
    if (demo->m_UdpPeer) {
        TUDPClientOptions options;
        options.ModulePort = demo->m_UdpPeer->Port();
        TTransportDescriptor udp = UDPTransport(options);
        // The network setting is still asked for, as in the real mode; the address is the demo's.
        udp.Settings.removeIf([](const TTransportSetting &_Setting) {
            return _Setting.Name == QLatin1String("UDP_MODULE_IP");
        });
        udp.BuildConfig = [](const TSettingLookup &, TConnectorConfig &_Config) {
            _Config.ModuleIpAddress = QString::fromLatin1(ModuleAddress);
        };
        _Transports.Register(std::move(udp));
    }
    if (demo->m_ZaxServer) {
        TZaxTransportOptions options;
        options.ServerAddress = QString::fromLatin1(ModuleAddress);
        options.ServerPort = demo->m_ZaxServer->Port();
        _Transports.Register(ZaxTransport(options));
    }
    return demo;
}

TSimDemo::~TSimDemo()
{
    // The tables are held by the module's handlers too; the device (and with it the module)
    // goes last.
    m_ZaxServer.reset();
    m_UdpPeer.reset();
    m_Tables.reset();
    m_Device.reset();
}
