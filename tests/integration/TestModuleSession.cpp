// The module session and its transport registry against the simulated module in this process:
// which modes have a connector and which are refused, the parameters each mode builds from its
// settings, the demo module plugging in through a session's registry only, and the tear-down
// of a session that is connected and busy.
#include "Common/MD5.h"
#include "Connection/ConnectionManager.h"
#include "Connection/Connector.h"
#include "Connection/TransportRegistry.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemField.h"
#include "DataModules/ReadWriteChain.h"
#include "HID/HIDConnector.h"
#include "HID/HIDControl.h"
#include "HID/HIDTransport.h"
#include "LogCapture.h"
#include "QStringPrinter.h"
#include "Session/ModuleSession.h"
#include "SessionOptions.h"
#include "SimDefaultModule.h"
#include "SimDemo.h"
#include "SimHIDBackend.h"
#include "SimModule.h"
#include "SimTables.h"
#include "SimUsbDevice.h"

#include <QDir>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// The threads of this process, from the system's own list.
qsizetype ThreadCount()
{
    return QDir(S("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// A connector that never links: it stands in for a transport that is registered but not used.
class TIdleConnector final : public TConnector
{
public:
    ~TIdleConnector() override { DoBeforeDestroy(); }
    void Write(quint16, const QByteArray &) override { }
};

class ModuleSession : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (HasFailure())
            std::cerr
                << m_Log.Entries().mid(qMax(0, int(m_Log.Entries().size()) - 80)).join(u'\n').toStdString()
                << std::endl;
    }

    // A session with no transport of its own (each test plugs in what it needs), its settings
    // files in a folder of its own.
    std::unique_ptr<TModuleSession> NewSession()
    {
        TModuleSession::TOptions options
            = KonfexTest::SessionOptions(m_Root.filePath(QString::number(++m_Sessions)));
        options.DataSlotTimeOuts.TableMs = 3000;
        options.DataSlotTimeOuts.OtherMs = 3000;
        options.DataSlotTimeOuts.WaitingRequestUsbMs = 1000;
        return std::make_unique<TModuleSession>(options);
    }

    static bool ConnectAsAdmin(TModuleSession &_Session)
    {
        _Session.Main().DoBeforeConnect();
        _Session.Manager().Connect(TSimDefaultModule::AdminDigest(), TConnectorConfig());
        return QTest::qWaitFor([&] { return _Session.Manager().Ready(); }, 15000);
    }

    TLogCapture m_Log;
    QTemporaryDir m_Root;
    int m_Sessions = 0;
};

TEST_F(ModuleSession, TheRegistryDecidesWhichModesHaveAConnector)
{
    const auto device = std::make_shared<TSimUsbDevice>();
    const std::shared_ptr<TSimTables> tables = TSimDefaultModule::Install(device->Module());
    const std::unique_ptr<TModuleSession> session = NewSession();
    TTransportRegistry &transports = session->Transports();
    TConnectionManager &manager = session->Manager();

    // What the registry takes: a mode with a connector, nothing for "no mode" or without one.
    EXPECT_FALSE(transports.Register(cmNone, [] { return std::make_shared<TIdleConnector>(); }));
    EXPECT_FALSE(transports.Register(TTransportDescriptor::ForMode(cmZax)));
    EXPECT_TRUE(transports.Register(HIDTransport(std::make_shared<TSimHIDBackend>(device))));
    EXPECT_TRUE(transports.Register(cmUDP, [] { return std::make_shared<TIdleConnector>(); }));
    EXPECT_EQ(transports.Modes(), (QList<TConnectionMode> { cmUSB, cmUDP }));

    session->Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.Connector() != nullptr; }, 5000));
    const std::shared_ptr<TConnector> usb = manager.Connector();
    EXPECT_NE(std::dynamic_pointer_cast<THIDConnector>(usb), nullptr);

    struct TCase
    {
        TConnectionMode Mode;
        bool Registered;
    };
    const QList<TCase> cases = {
        { cmZax, false },
        { cmNivoMon, false },
        { cmDaveZav, false },
        { cmUDP, true },
        { cmUSB, true },
    };
    for (const TCase &mode : cases) {
        SCOPED_TRACE(TConnectionManager::ModeName(mode.Mode).toStdString());
        const std::shared_ptr<TConnector> before = manager.Connector();
        const TConnectionMode modeBefore = manager.ConnectionMode();
        EXPECT_EQ(manager.HasConnectorFor(mode.Mode), mode.Registered);
        EXPECT_EQ(manager.SetConnectionMode(mode.Mode), mode.Registered);
        if (!mode.Registered) {
            // Refused with nothing changed: the mode and its connector stay, the log says why.
            EXPECT_EQ(manager.ConnectionMode(), modeBefore);
            EXPECT_EQ(manager.Connector(), before);
            EXPECT_FALSE(m_Log
                             .Matching(S("No connector for the connection mode ")
                                 + TConnectionManager::ModeName(mode.Mode))
                             .isEmpty());
            continue;
        }
        // The registered mode's own connector takes the place of the old one.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return manager.Connector() != nullptr && manager.Connector() != before; }, 5000));
        EXPECT_EQ(
            std::dynamic_pointer_cast<TIdleConnector>(manager.Connector()) != nullptr, mode.Mode == cmUDP);
    }

    // Back on USB the module is reached through the registered transport.
    EXPECT_TRUE(ConnectAsAdmin(*session));
    EXPECT_EQ(manager.ConnectedModuleType(), S("Kestrel4_S_RUVU"));
}

TEST_F(ModuleSession, EachModeBuildsItsParametersFromItsSettings)
{
    TTransportRegistry transports;
    for (const TConnectionMode mode : { cmUSB, cmZax, cmNivoMon, cmDaveZav, cmUDP })
        ASSERT_TRUE(transports.Register(mode, [] { return std::make_shared<TIdleConnector>(); }));

    using TSettings = QMap<QString, QString>;
    const TSettings complete = {
        { S("ZAX_SERVER"), S("zax.example") },
        { S("ZAX_GROUP_IDENTIFIER"), S("G1") },
        { S("ZAX_IDENTIFIER"), S("4711") },
        { S("NIVOMON_SERVER"), S("receiver.example") },
        { S("NIVOMON_IDENTIFIER"), S("00:11:22:33:44:55") },
        { S("DAVEZAV_SERVER"), S("relay.example") },
        { S("DAVEZAV_IDENTIFIER"), S("8936000000000000001") },
        { S("UDP_SERVER"), S("10.0.0.0/24") },
        { S("UDP_MODULE_IP"), S("10.0.0.7") },
    };
    const auto without = [&complete](std::initializer_list<const char *> _Names) {
        TSettings settings = complete;
        for (const char *name : _Names)
            settings.remove(S(name));
        return settings;
    };

    struct TCase
    {
        const char *Name;
        TConnectionMode Mode;
        TSettings Settings;
        // Empty: the parameters are built.
        QString Missing;
        TConnectorConfig Expected;
    };
    TConnectorConfig nivoMon;
    nivoMon.PartnerIdentifier = S("0000");
    nivoMon.ModuleMacAddress = S("00:11:22:33:44:55");
    TConnectorConfig daveZav;
    daveZav.SimIdentifier = S("8936000000000000001");
    TConnectorConfig udp;
    udp.ModuleIpAddress = S("10.0.0.7");
    const QList<TCase> cases = {
        { "USB needs nothing", cmUSB, {}, {}, {} },
        { "Zax complete", cmZax, complete, {}, {} },
        { "Zax without server: the first missing is named", cmZax,
            without({ "ZAX_SERVER", "ZAX_IDENTIFIER" }), S("MissingServerAddress"), {} },
        { "Zax without group", cmZax, without({ "ZAX_GROUP_IDENTIFIER" }), S("MissingZaxGroupIdentifier"),
            {} },
        { "Zax without identifier", cmZax, without({ "ZAX_IDENTIFIER" }), S("MissingModuleIdentifier"), {} },
        { "NivoMon complete", cmNivoMon, complete, {}, nivoMon },
        { "NivoMon without receiver", cmNivoMon, without({ "NIVOMON_SERVER" }), S("MissingReceiverAddress"),
            {} },
        { "NivoMon without identifier", cmNivoMon, without({ "NIVOMON_IDENTIFIER" }),
            S("MissingModuleIdentifier"), {} },
        { "DaveZav complete", cmDaveZav, complete, {}, daveZav },
        { "DaveZav without server", cmDaveZav, without({ "DAVEZAV_SERVER" }), S("MissingServerAddress"), {} },
        { "UDP complete", cmUDP, complete, {}, udp },
        { "UDP without network", cmUDP, without({ "UDP_SERVER" }), S("MissingDirectIPNetwork"), {} },
        { "UDP without module address", cmUDP, without({ "UDP_MODULE_IP" }), S("MissingModuleIpAddress"),
            {} },
    };
    for (const TCase &mode : cases) {
        SCOPED_TRACE(mode.Name);
        TConnectorConfig config;
        config.ServerAddress = S("left over");
        QString missing;
        const bool built = transports.BuildConfig(
            mode.Mode, [&mode](const QString &_Name) { return mode.Settings.value(_Name); }, config, missing);
        EXPECT_EQ(built, mode.Missing.isEmpty());
        EXPECT_EQ(missing, mode.Missing);
        if (!built)
            continue;
        EXPECT_EQ(config.ServerAddress, QString());
        EXPECT_EQ(config.PartnerIdentifier, mode.Expected.PartnerIdentifier);
        EXPECT_EQ(config.ModuleMacAddress, mode.Expected.ModuleMacAddress);
        EXPECT_EQ(config.SimIdentifier, mode.Expected.SimIdentifier);
        EXPECT_EQ(config.ModuleIpAddress, mode.Expected.ModuleIpAddress);
    }

    // A mode without a transport builds nothing and names no setting.
    transports.Unregister(cmUDP);
    TConnectorConfig config;
    QString missing = S("stale");
    EXPECT_FALSE(transports.BuildConfig(
        cmUDP, [&complete](const QString &_Name) { return complete.value(_Name); }, config, missing));
    EXPECT_EQ(missing, QString());
}

TEST_F(ModuleSession, TheDemoPlugsIntoOneSessionOnly)
{
    const std::unique_ptr<TModuleSession> demoSession = NewSession();
    const std::unique_ptr<TSimDemo> demo = TSimDemo::Install(demoSession->Transports());
    ASSERT_TRUE(demoSession->Transports().Has(cmUSB));

    // Nothing process-wide changed: the USB default and another session's registry do not
    // reach the demo module.
    EXPECT_EQ(std::dynamic_pointer_cast<TSimHIDBackend>(THIDControl::DefaultBackend()), nullptr);
    const std::unique_ptr<TModuleSession> plainSession = NewSession();
    EXPECT_FALSE(plainSession->Transports().Has(cmUSB));
    EXPECT_FALSE(plainSession->Manager().SetConnectionMode(cmUSB));

    demoSession->Start();
    ASSERT_TRUE(ConnectAsAdmin(*demoSession));
    EXPECT_EQ(demoSession->Manager().IsIdentifiedModuleType(), miYes);
    EXPECT_EQ(demoSession->Manager().ConnectedModuleType(), S("Kestrel4_S_RUVU"));
    EXPECT_EQ(demoSession->Main().Setting(S("UID_NEW")).AsString(), S(TSimDefaultModule::UID));
    EXPECT_FALSE(demo->Device().Module().CommandHistory().isEmpty());
}

TEST_F(ModuleSession, TearsDownInOrderWhileConnectedAndReading)
{
    const auto device = std::make_shared<TSimUsbDevice>();
    const std::shared_ptr<TSimTables> tables = TSimDefaultModule::Install(device->Module());
    const auto run = [&](bool _StopFirst) {
        std::unique_ptr<TModuleSession> session = NewSession();
        session->Transports().Register(HIDTransport(std::make_shared<TSimHIDBackend>(device)));
        session->Start();
        if (!ConnectAsAdmin(*session))
            return false;
        // A read under way, its job in the engine, the module answering slowly.
        device->SetReplyDelay(5);
        TReadWriteChain &chain = session->Chain();
        EXPECT_TRUE(chain.Start(TReadWriteChain::opRead));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                chain.Tick();
                return chain.LastStartedStatus() >= 5;
            },
            15000));
        device->Module().ClearCommandHistory();
        if (_StopFirst) {
            session->Stop();
            // Stopped: the threads are joined, the connector is gone and the model no longer
            // reaches the manager, while every object is still there.
            EXPECT_TRUE(session->Manager().IsTerminated());
            EXPECT_EQ(session->Manager().Connector(), nullptr);
            EXPECT_EQ(session->Manager().DataSlot(), nullptr);
            EXPECT_EQ(session->Main().Connection(), nullptr);
        }
        session.reset();
        device->SetReplyDelay(0);
        // The module was told the program leaves.
        EXPECT_FALSE(device->Module().CommandHistory().filter(S("REM:STOP=1")).isEmpty());
        return true;
    };

    // The first run brings up what the process keeps (Qt's own helpers, which may also end on
    // their own); the runs after it must give back every thread they started.
    ASSERT_TRUE(run(true));
    const qsizetype threads = ThreadCount();
    for (const bool stopFirst : { true, false }) {
        SCOPED_TRACE(stopFirst ? "Stop, then free" : "free at once");
        ASSERT_TRUE(run(stopFirst));
        // A thread that has been joined may stay listed for a moment while the system reaps
        // it; one that stays is a leak.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ThreadCount() <= threads; }, 5000))
            << ThreadCount() << " threads, " << threads << " before";
    }
}

} // namespace
