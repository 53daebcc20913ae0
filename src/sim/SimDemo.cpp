/*
 * Builds the demo's simulated module and the loopback services that reach it, then hands a
 * session's registry the transports for them. The constructor installs the default module's tables
 * on the USB device and starts the UDP peer, central server, cloud relay and monitoring receiver;
 * any that fails to start is dropped. Every later step checks the pointer first: StartDirectory
 * lists only the services that started, and Register adds transports only for them. A timer drives
 * ActivityStep, which changes the module's status values and lists and delivers events through the
 * shared tables. The destructor frees the services before the tables and the device.
 */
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

#include "Common/AES.h"
#include "Common/LogType.h"
#include "DataModules/MemData.h"
#include "DataModules/ModuleDatabase.h"
#include "DataModules/ModuleManagerDM.h"
#include "QivNext/QivNextClient.h"
#include "QivNext/QivNextJson.h"
#include "QivNext/SimCertificates.h"
#include "QivNext/SimQivNextServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <exception>

namespace {

// Turns the header's Latin-1 constants into QString.
QString L1(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

} // namespace

TSimDemo::TSimDemo()
    : m_Device(std::make_shared<TSimUsbDevice>())
{
    // The tables are kept so ActivityStep can change events later; the destructor frees them just
    // before the device.
    m_Tables = TSimDefaultModule::Install(m_Device->Module());
    m_UdpPeer = std::make_unique<TSimUdpPeer>(m_Device->SharedModule());
    QString error;
    // Each service is started with 0 as its port, and the port it gets is read back with Port()
    // when transports are registered. A failed service is reset to null, so Register and
    // StartDirectory skip it.
    if (!m_UdpPeer->Start(0, &error)) {
        Log(ltError, QStringLiteral("TSimDemo"), QStringLiteral("No direct IP demo: ") + error);
        m_UdpPeer.reset();
    }
    m_ZaxServer = std::make_unique<TSimZaxServer>(m_Device->SharedModule());
    // With AnyModule the server answers whatever module identifier the client enters; the relay
    // and receiver below are set the same way for their own identifiers.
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
    // The directory starts last because it lists only the central server and receiver that did
    // start.
    StartDirectory();
}

void TSimDemo::StartDirectory()
{
    try {
        // If certificate creation or the server's construction throws, m_Directory stays null, and
        // AddDirectoryAccount then returns an empty UID.
        const TSimCertificates certificates = MakeSimCertificates(QStringLiteral("Konfex demo CA"));
        // Only the CA is kept, for AddDirectoryAccount to give to clients so they accept the
        // directory's certificate.
        m_DirectoryCa = { QSslCertificate(certificates.CaPem, QSsl::Pem) };
        m_Directory = std::make_unique<TSimQivNextServer>(certificates);
    } catch (const std::exception &e) {
        Log(ltError, QStringLiteral("TSimDemo"),
            QStringLiteral("No cloud directory demo: ") + QString::fromUtf8(e.what()));
        return;
    }
    // If it cannot listen, both the server and its CA are dropped, so later callers see no
    // directory at all.
    if (!m_Directory->Listen()) {
        Log(ltError, QStringLiteral("TSimDemo"), QStringLiteral("No cloud directory demo: no loopback port"));
        m_Directory.reset();
        m_DirectoryCa.clear();
        return;
    }
    m_Directory->SetAccount(L1(DirectoryCompany), L1(DirectoryUser), L1(DirectoryPassword));
    // The module behind each peer the demo has; the directory names the demo's own endpoints.
    QJsonArray devices;
    // Appends one device entry and tells the directory which identifier, loopback address and port
    // reach it; both entries share the device type, firmware and account number and differ only in
    // ICC.
    const auto add = [&](const QString &_Id, const QString &_Icc, const QString &_KonfexId, int _Port) {
        devices.append(QJsonObject { { QStringLiteral("id"), _Id },
            { QStringLiteral("deviceType"), QStringLiteral("Kestrel4_RUVU") },
            { QStringLiteral("firmwareVersion"), QStringLiteral("v1.0") },
            { QStringLiteral("connectionInfos"),
                QJsonArray { QJsonObject { { QStringLiteral("accountNumber"), QStringLiteral("1234") },
                    { QStringLiteral("icc"), _Icc } } } } });
        m_Directory->SetConnectionParameters(_Id, _KonfexId, L1(ModuleAddress), _Port);
    };
    // When both services started, the module is listed twice, once for each path.
    if (m_ZaxServer)
        add(QivNextIdentifiers::CentralServerDevice(L1(DirectoryGroupCode), L1(DirectoryIdentifier)),
            QStringLiteral("8936000000000000001"), L1(DirectoryKonfexId), m_ZaxServer->Port());
    if (m_NivoMonServer)
        add(QivNextIdentifiers::ReceiverDevice(L1(DirectoryMac)), QStringLiteral("8936000000000000002"),
            QStringLiteral("0"), m_NivoMonServer->Port());
    // The list is handed over only after it holds every entry that was added.
    m_Directory->SetDevices(devices);
}

QString TSimDemo::RegistryFolder()
{
    // The folder is made on the first call and kept for the demo's lifetime. A failure is logged
    // only at that creation; from then on every call returns an empty path.
    if (!m_RegistryFolder) {
        m_RegistryFolder = std::make_unique<QTemporaryDir>();
        if (!m_RegistryFolder->isValid())
            Log(ltError, QStringLiteral("TSimDemo"),
                QStringLiteral("No registry folder for the demo: ") + m_RegistryFolder->errorString());
    }
    return m_RegistryFolder->isValid() ? m_RegistryFolder->path() : QString();
}

QString TSimDemo::AddDirectoryAccount(TdmModuleManager &_Registry, TQivNextClient &_Client) const
{
    // With no directory or a closed registry, nothing is written and the UID is empty.
    if (!m_Directory || !_Registry.IsOpen())
        return QString();
    // The client is given the CA before the registry is touched, so it keeps trusting the
    // directory even if the write below fails.
    _Client.AddCaCertificates(m_DirectoryCa);
    try {
        // AppendServer opens a new server record; the fields and the server-type config are posted
        // together by PostServer, and any exception cancels the pending record instead.
        _Registry.AppendServer();
        TMemData &server = _Registry.cdsServer();
        server.FieldByName(QStringLiteral("NAME")).SetAsString(QString::fromUtf8("Qiv.Next (demó)"));
        server.FieldByName(QStringLiteral("UID_SERVER_TYPE")).SetAsString(TModuleDatabase::QivNextServerType);
        server.FieldByName(QStringLiteral("BUILT_IN")).SetAsInteger(1);
        // The config points the account at the loopback directory with the demo credentials; the
        // password is stored encrypted, not as entered.
        TMemData *config = _Registry.EditServerConfig(TModuleDatabase::QivNextServerType);
        config->FieldByName(QStringLiteral("ADDRESS")).SetAsString(L1(ModuleAddress));
        config->FieldByName(QStringLiteral("PORT")).SetAsInteger(m_Directory->Port());
        config->FieldByName(QStringLiteral("COMPANY")).SetAsString(L1(DirectoryCompany));
        config->FieldByName(QStringLiteral("USER_NAME")).SetAsString(L1(DirectoryUser));
        config->FieldByName(QStringLiteral("USER_PASSWORD"))
            .SetAsString(TEncryptionAES::EncryptPassword(L1(DirectoryPassword)));
        // The UID is read from the pending record before it is posted.
        const QString uid = server.FieldByName(QStringLiteral("UID")).AsString();
        _Registry.PostServer();
        return uid;
    } catch (const std::exception &e) {
        _Registry.CancelServer();
        Log(ltError, QStringLiteral("TSimDemo"),
            QStringLiteral("No cloud directory account: ") + QString::fromUtf8(e.what()));
        return QString();
    }
}

std::unique_ptr<TSimDemo> TSimDemo::Install(TTransportRegistry &_Transports)
{
    // Create and Register in one step, for a front end that needs nothing between them.
    std::unique_ptr<TSimDemo> demo = Create();
    demo->Register(_Transports);
    return demo;
}

std::unique_ptr<TSimDemo> TSimDemo::Create()
{
    // A plain new is used because the constructor is private, which std::make_unique cannot reach.
    return std::unique_ptr<TSimDemo>(new TSimDemo());
}

void TSimDemo::Register(TTransportRegistry &_Transports)
{
    // The USB transport is always registered; its backend shares the device, and with it the
    // module, with the demo.
    _Transports.Register(HIDTransport(std::make_shared<TSimHIDBackend>(m_Device)));
    if (m_UdpPeer) {
        TUDPClientOptions options;
        options.ModulePort = m_UdpPeer->Port();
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
    if (m_ZaxServer) {
        // Each server transport gets the loopback address and the port its simulated server was
        // given.
        TZaxTransportOptions options;
        options.ServerAddress = QString::fromLatin1(ModuleAddress);
        options.ServerPort = m_ZaxServer->Port();
        _Transports.Register(ZaxTransport(options));
    }
    if (m_DaveZavRelay) {
        TDaveZavTransportOptions options;
        options.ServerAddress = QString::fromLatin1(ModuleAddress);
        options.ServerPort = m_DaveZavRelay->Port();
        _Transports.Register(DaveZavTransport(options));
    }
    if (m_NivoMonServer) {
        TNivoMonTransportOptions options;
        options.ServerAddress = QString::fromLatin1(ModuleAddress);
        options.ServerPort = m_NivoMonServer->Port();
        _Transports.Register(NivoMonTransport(options));
    }
}

TSimDemo::~TSimDemo()
{
    // The tables are held by the module's handlers too; the device (and with it the module)
    // goes last.
    m_Activity.reset();
    // The timer goes first, so no ActivityStep can run while the services or tables are being
    // freed.
    m_Directory.reset();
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
        // The timer is made and connected only once; later calls restart it with the new interval.
        m_Activity = std::make_unique<QTimer>();
        QObject::connect(m_Activity.get(), &QTimer::timeout, [this] { ActivityStep(); });
    }
    m_Activity->start(_IntervalMs);
}

void TSimDemo::ActivityStep()
{
    // If the module has no status handler, the step does nothing and m_Step does not advance.
    const std::shared_ptr<TSimStatus> status = TSimStatus::Of(m_Device->Module());
    if (!status)
        return;
    ++m_Step;
    // The signal wanders between fair and excellent, the supply by a few tens of millivolts.
    static const char *const levels[] = { "3", "4", "5", "4" };
    // The level cycles every four steps: step 1 gives "4", step 2 "5", step 3 "4" and step 4 "3".
    status->SetValue(QStringLiteral("RFP"), QString::fromLatin1(levels[m_Step % 4]));
    // PWR stays between 12150 and 12349: step 1 gives 12150 + 37 = 12187, and step 6 gives 12150 +
    // 222 % 200 = 12172.
    status->SetValue(QStringLiteral("PWR"), QString::number(12150 + (m_Step * 37) % 200));
    // The counter grows by one each step; a value that does not read as a number counts as 0.
    status->SetValue(
        QStringLiteral("GTRA"), QString::number(status->Value(QStringLiteral("GTRA")).toInt() + 1));
    status->SendDebug(QStringLiteral("DEBUG"),
        QStringLiteral("GSM: registered, signal level %1, cycle %2")
            .arg(QString::fromLatin1(levels[m_Step % 4]))
            .arg(m_Step));
    // Every third step an event is listed; the step after, its first channel delivers it.
    if (!m_UndeliveredEvent.isEmpty()) {
        // Steps 3, 6, 9 … list an event and the following step delivers it, so steps 4, 7 … never
        // list one. If ListEvent returns empty, nothing is pending.
        m_Tables->ChangeEvent(m_UndeliveredEvent, QStringLiteral("m1"), QStringLiteral("*"));
        m_UndeliveredEvent.clear();
    } else if (m_Step % 3 == 0) {
        m_UndeliveredEvent = status->ListEvent(
            QString::fromUtf8("Bemenet aktív (demó)"), QStringLiteral("130"), QStringLiteral("1"));
    }
}
