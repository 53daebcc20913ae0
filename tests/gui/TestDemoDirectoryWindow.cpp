// The demo's cloud directory through the main window, as a newcomer meets it: the demo's own
// registry holds the demo account as a built-in server, "Modullista" on the servers page imports
// the modules of its device list, and each of them connects from the registry page through the
// directory to the demo's central server or receiver. Nothing but the demo's own peers on
// loopback is involved.
#include "MainWindowFixture.h"
#include "RegistryDirectConnect.h"

#include "DataModules/ModuleManagerDM.h"
#include "QivNext/SimQivNextServer.h"
#include "SimDemo.h"
#include "SimZaxServer.h"

#include <QFileInfo>

namespace {

using namespace KonfexTest;

class DemoDirectoryWindow : public MainWindowFixture
{
protected:
    void AdjustOptions(TModuleSession::TOptions &_Options) override
    {
        m_Demo = TSimDemo::Create();
        _Options.CommonDataPath = QFileInfo(S(KONFEX_DATABASE_TEMPLATE)).path();
        _Options.UserCommonDataPath = m_Demo->RegistryFolder();
        _Options.QivNext.PassIntervalMs = 10;
    }
    void PlugIn(TTransportRegistry &_Transports) override { m_Demo->Register(_Transports); }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        m_Demo.reset();
    }

    TdmModuleManager &Registry() const { return m_Session->ModuleManager(); }
    bool Shown(const char *_Constant) const { return ShownTexts().contains(Text(_Constant)); }
    void Grab(QWidget *_Widget, const char *_Name) const
    {
        if (const QString folder = qEnvironmentVariable("KONFEX_TEST_SCREENSHOTS"); !folder.isEmpty())
            _Widget->grab().save(folder + u'/' + S(_Name));
    }
    // The identifier requests the directory answered, by device.
    QStringList AskedDevices() const
    {
        QStringList devices;
        for (const TSimQivNextServer::TRequest &request : m_Demo->Directory()->Requests())
            if (request.Path == TSimQivNextServer::IdentifierPath)
                devices << request.Body.value(S("deviceId")).toString();
        return devices;
    }

    std::unique_ptr<TSimDemo> m_Demo;
};

TEST_F(DemoDirectoryWindow, DemoAccountImportsTheDemoModulesThatThenConnectThroughIt)
{
    ASSERT_NE(m_Demo->Directory(), nullptr);
    ASSERT_TRUE(Registry().IsOpen());
    const QString account = m_Demo->AddDirectoryAccount(Registry(), m_Session->QivNext());
    ASSERT_FALSE(account.isEmpty());

    // The account is built in: it stays whatever the user presses.
    ShowPage("actServers");
    ASSERT_TRUE(Registry().cdsServer().Locate(S("UID"), account));
    m_Window->ActivePage()->Grid()->SelectCurrentRecord();
    TfrmMessageDlg::SetNextAnswer(mrOk);
    Action("actDelete")->trigger();
    EXPECT_TRUE(Shown("DefaultServerInfo"));
    ASSERT_TRUE(Registry().cdsServer().Locate(S("UID"), account));

    // "Modullista" fetches the device list with the demo's account and password.
    m_Window->ActivePage()->Grid()->SelectCurrentRecord();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("actGetQivNextModules")->isEnabled(); }, 2000));
    TfrmMessageDlg::SetNextAnswer(mrOk);
    Action("actGetQivNextModules")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown("QivNextGetDeviceListSuccess"); }, 10000));
    Grab(m_Window.get(), "demo-servers-page.png");
    ShowPage("actModuleManager");
    EXPECT_EQ(m_Window->ActivePage()->Grid()->SortModel().rowCount(), 2);
    QTest::qWait(50);
    Grab(m_Window.get(), "demo-registry.png");

    // Each imported module connects through the directory, which names the demo's peer.
    const struct
    {
        const char *Name;
        const char *Column;
        QString Key;
        QString Device;
        TConnectionMode Mode;
    } cases[] = {
        { "central server", "IDENTIFIER", S("1A2B3C"), S("010000001A2B3C"), cmZax },
        { "receiver", "MAC_IDENTIFIER", S(TSimDemo::DirectoryMac), S("02021A2B3C4D5E"), cmNivoMon },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(Registry().cdsModule().Locate({ S("UID_SERVER"), S(c.Column) }, { account, c.Key }));
        ASSERT_NO_FATAL_FAILURE(DirectConnectCurrentModule(*m_Window, Registry()));
        ASSERT_TRUE(WaitConnected());
        EXPECT_EQ(m_Manager->ConnectionMode(), c.Mode);
        EXPECT_EQ(AskedDevices().value(AskedDevices().size() - 1), c.Device);
        if (c.Mode == cmZax) {
            EXPECT_EQ(
                m_Demo->ZaxServer()->ClientIdentifier(), S(TSimDemo::DirectoryKonfexId).toUInt(nullptr, 16));
        }
        Action("actDisconnect")->trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !m_Window->IsConnected() && Action("actConnect")->isEnabled(); }, 10000));
        ShowPage("actModuleManager");
    }
    // Every session the program opened at the directory was closed again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_Demo->Directory()->OpenSessions() == 0; }, 5000));
}

} // namespace
