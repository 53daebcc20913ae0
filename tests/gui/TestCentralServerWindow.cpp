// The central server mode through the real window, offscreen: the mode button, the group,
// identifier and password fields, connect, a read, and disconnect, against the simulated
// central server with the window's module behind it on loopback.
#include "MainWindowFixture.h"
#include "SimZaxServer.h"
#include "WaitUntil.h"
#include "Zax/ZaxTransport.h"

#include <QDir>

using namespace KonfexTest;

namespace {

class CentralServerWindow : public MainWindowFixture
{
protected:
    void PlugIn(TTransportRegistry &_Transports) override
    {
        m_Server = std::make_unique<TSimZaxServer>(m_Device->SharedModule());
        QString error;
        ASSERT_TRUE(m_Server->Start(0, &error)) << error.toStdString();
        TZaxTransportOptions options;
        options.ServerAddress = S("127.0.0.1");
        options.ServerPort = m_Server->Port();
        _Transports.Register(ZaxTransport(options));
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        m_Server.reset();
    }

    // Saves a picture of the window where a developer looks at it (KONFEX_SCREENSHOTS).
    void Screenshot(const char *_Name)
    {
        const QString folder = qEnvironmentVariable("KONFEX_SCREENSHOTS");
        if (!folder.isEmpty() && QDir().mkpath(folder))
            m_Window->grab().save(folder + u'/' + S(_Name) + S(".png"));
    }

    std::unique_ptr<TSimZaxServer> m_Server;
};

TEST_F(CentralServerWindow, ConnectReadAndDisconnectThroughTheWidgets)
{
    Action("actSetConnectionModeZax")->trigger();
    ASSERT_EQ(m_Manager->ConnectionMode(), cmZax);
    auto *password = Widget<QLineEdit>(S("ZAX_PASSWORD"));
    ASSERT_NE(password, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return password->isVisible(); }, 2000));
    EXPECT_FALSE(Widget<QLineEdit>(S("meAdminPassword"))->isVisible());
    EXPECT_EQ(Widget<QLabel>(S("lblConnectionHint"))->text(), Text("ConnectionHintZax"));

    // The module's group and identifier: the server knows the module by them.
    Type(S("ZAX_GROUP_IDENTIFIER"), S("1A2"));
    Type(S("ZAX_IDENTIFIER"), S("B3C"));
    password->setFocus();
    TypeKeys(password, S(TSimDefaultModule::SuperAdminPassword));
    QTest::qWait(300);
    Screenshot("central-server-connection");
    for (int i = 0; i < 3; ++i)
        TfrmMessageDlg::SetNextAnswer(mrCancel);
    Action("actConnect")->trigger();
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(m_Server->ClientIdentifier(), 0x1A2FFEu);
    EXPECT_EQ(Setting("ADMIN_PASSWORD_LEVEL").AsInteger(), 2);

    ShowPage("actGeneralSettings");
    ASSERT_TRUE(Run("actRead").Success);
    EXPECT_EQ(
        Widget<QLineEdit>(S("IPC1:CFG.IP"))->text(), Module().Property(S("IPC1:CFG.IP")).value_or(QString()));

    Action("actDisconnect")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_Window->IsConnected(); }, 5000));
}

} // namespace
