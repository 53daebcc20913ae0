#include "SimDemo.h"

#include "Connection/TransportRegistry.h"
#include "DaveZav/DaveZavTransport.h"
#include "HID/HIDTransport.h"
#include "SimDaveZavRelay.h"
#include "NivoMon/NivoMonTransport.h"
#include "SimDefaultModule.h"
#include "SimHIDBackend.h"
#include "SimNivoMonServer.h"
#include "SimStatus.h"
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
    m_DaveZavRelay = std::make_unique<TSimDaveZavRelay>(m_Device->SharedModule());
    m_DaveZavRelay->SetSimIdentifier(TSimDaveZavRelay::AnyModule);
    if (!m_DaveZavRelay->Start(0, &error)) {
        Log(ltError, QStringLiteral("TSimDemo"), QStringLiteral("No cloud relay demo: ") + error);
        m_DaveZavRelay.reset();
    }
    m_NivoMonServer = std::make_unique<TSimNivoMonServer>(m_Device->SharedModule());
    m_NivoMonServer->SetModuleAddress(TSimNivoMonServer::AnyModule);
    if (!m_NivoMonServer->Start(0, &error)) {
        Log(ltError, QStringLiteral("TSimDemo"), QStringLiteral("No monitoring receiver demo: ") + error);
        m_NivoMonServer.reset();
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
    if (demo->m_DaveZavRelay) {
        TDaveZavTransportOptions options;
        options.ServerAddress = QString::fromLatin1(ModuleAddress);
        options.ServerPort = demo->m_DaveZavRelay->Port();
        _Transports.Register(DaveZavTransport(options));
    }
    if (demo->m_NivoMonServer) {
        TNivoMonTransportOptions options;
        options.ServerAddress = QString::fromLatin1(ModuleAddress);
        options.ServerPort = demo->m_NivoMonServer->Port();
        _Transports.Register(NivoMonTransport(options));
    }
    return demo;
}

TSimDemo::~TSimDemo()
{
    // The tables are held by the module's handlers too; the device (and with it the module)
    // goes last.
    m_Activity.reset();
    m_DaveZavRelay.reset();
    m_NivoMonServer.reset();
    m_ZaxServer.reset();
    m_UdpPeer.reset();
    m_Tables.reset();
    m_Device.reset();
}

void TSimDemo::StartActivity(int _IntervalMs)
{
    if (!m_Activity) {
        m_Activity = std::make_unique<QTimer>();
        QObject::connect(m_Activity.get(), &QTimer::timeout, [this] { ActivityStep(); });
    }
    m_Activity->start(_IntervalMs);
}

void TSimDemo::ActivityStep()
{
    const std::shared_ptr<TSimStatus> status = TSimStatus::Of(m_Device->Module());
    if (!status)
        return;
    ++m_Step;
    // The signal wanders between fair and excellent, the supply by a few tens of millivolts.
    static const char *const levels[] = { "3", "4", "5", "4" };
    status->SetValue(QStringLiteral("RFP"), QString::fromLatin1(levels[m_Step % 4]));
    status->SetValue(QStringLiteral("PWR"), QString::number(12150 + (m_Step * 37) % 200));
    status->SetValue(
        QStringLiteral("GTRA"), QString::number(status->Value(QStringLiteral("GTRA")).toInt() + 1));
    status->SendDebug(QStringLiteral("DEBUG"),
        QStringLiteral("GSM: registered, signal level %1, cycle %2")
            .arg(QString::fromLatin1(levels[m_Step % 4]))
            .arg(m_Step));
    // Every third step an event is listed; the step after, its first channel delivers it.
    if (!m_UndeliveredEvent.isEmpty()) {
        m_Tables->ChangeEvent(m_UndeliveredEvent, QStringLiteral("m1"), QStringLiteral("*"));
        m_UndeliveredEvent.clear();
    } else if (m_Step % 3 == 0) {
        m_UndeliveredEvent = status->ListEvent(
            QString::fromUtf8("Bemenet aktív (demó)"), QStringLiteral("130"), QStringLiteral("1"));
    }
}
