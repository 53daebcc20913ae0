// The cloud relay mode through the real window, offscreen: the mode button, the relay
// selector, the SIM identifier and password fields, connect, a read, and disconnect, against
// the simulated relay with the window's module behind it on loopback.
#include "DataModules/ModuleManagerDM.h"
#include "DaveZav/DaveZavTransport.h"
#include "MainWindowFixture.h"
#include "SimDaveZavRelay.h"
#include "WaitUntil.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>

using namespace KonfexTest;

namespace {

class CloudRelayWindow : public MainWindowFixture
{
protected:
    // The registry with its built-in servers, the cloud relay among them.
    void AdjustOptions(TModuleSession::TOptions &_Options) override
    {
        _Options.CommonDataPath = QFileInfo(S(KONFEX_DATABASE_TEMPLATE)).path();
        _Options.UserCommonDataPath = m_Root.filePath(S("usercommon"));
    }
    void PlugIn(TTransportRegistry &_Transports) override
    {
        m_Relay = std::make_unique<TSimDaveZavRelay>(m_Device->SharedModule());
        QString error;
        ASSERT_TRUE(m_Relay->Start(0, &error)) << error.toStdString();
        TDaveZavTransportOptions options;
        options.ServerAddress = S("127.0.0.1");
        options.ServerPort = m_Relay->Port();
        _Transports.Register(DaveZavTransport(options));
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        m_Relay.reset();
    }

    // Saves a picture of the window where a developer looks at it (KONFEX_SCREENSHOTS).
    void Screenshot(const char *_Name)
    {
        const QString folder = qEnvironmentVariable("KONFEX_SCREENSHOTS");
        if (!folder.isEmpty() && QDir().mkpath(folder))
            m_Window->grab().save(folder + u'/' + S(_Name) + S(".png"));
    }

    std::unique_ptr<TSimDaveZavRelay> m_Relay;
};

TEST_F(CloudRelayWindow, ConnectReadAndDisconnectThroughTheWidgets)
{
    ASSERT_TRUE(Action("actSetConnectionModeDaveZav")->isEnabled());
    Action("actSetConnectionModeDaveZav")->trigger();
    ASSERT_EQ(m_Manager->ConnectionMode(), cmDaveZav);
    auto *password = Widget<QLineEdit>(S("DAVEZAV_PASSWORD"));
    ASSERT_NE(password, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return password->isVisible(); }, 2000));
    EXPECT_FALSE(Widget<QLineEdit>(S("meAdminPassword"))->isVisible());
    EXPECT_EQ(Widget<QLabel>(S("lblConnectionHint"))->text(), Text("ConnectionHintDaveZav"));

    // The relay service comes from the registry: its built-in relay is offered.
    auto *relay = Widget<QComboBox>(S("DAVEZAV_SERVER"));
    ASSERT_NE(relay, nullptr);
    EXPECT_TRUE(relay->isEnabled());
    const int builtIn = relay->findData(TdmModuleManager::CloudServerUid);
    ASSERT_GE(builtIn, 0);
    relay->setCurrentIndex(builtIn);

    // The relay knows the module by its SIM identifier.
    Type(S("DAVEZAV_IDENTIFIER"), TSimDaveZavRelay::DefaultSimIdentifier);
    password->setFocus();
    TypeKeys(password, S(TSimDefaultModule::SuperAdminPassword));
    QTest::qWait(300);
    Screenshot("cloud-relay-connection");
    for (int i = 0; i < 3; ++i)
        TfrmMessageDlg::SetNextAnswer(mrCancel);
    Action("actConnect")->trigger();
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(m_Relay->SelectedModule(), TSimDaveZavRelay::DefaultSimIdentifier);
    EXPECT_EQ(Setting("ADMIN_PASSWORD_LEVEL").AsInteger(), 2);

    ShowPage("actGeneralSettings");
    ASSERT_TRUE(Run("actRead").Success);
    EXPECT_EQ(
        Widget<QLineEdit>(S("IPC1:CFG.IP"))->text(), Module().Property(S("IPC1:CFG.IP")).value_or(QString()));

    Action("actDisconnect")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_Window->IsConnected(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_Relay->Statistics().Closes == 2; }, 5000));
}

} // namespace
