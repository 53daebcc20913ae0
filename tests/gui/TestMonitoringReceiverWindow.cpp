// The monitoring receiver mode through the real window, offscreen: the mode button, the
// module's hardware address and password fields, connect, a read, and disconnect, against the
// simulated receiver with the window's module behind it on loopback.
#include "MainWindowFixture.h"
#include "NivoMon/NivoMonTransport.h"
#include "SimNivoMonServer.h"
#include "WaitUntil.h"

#include <QDir>

using namespace KonfexTest;

namespace {

class MonitoringReceiverWindow : public MainWindowFixture
{
protected:
    void PlugIn(TTransportRegistry &_Transports) override
    {
        m_Server = std::make_unique<TSimNivoMonServer>(m_Device->SharedModule());
        QString error;
        ASSERT_TRUE(m_Server->Start(0, &error)) << error.toStdString();
        TNivoMonTransportOptions options;
        options.ServerAddress = S("127.0.0.1");
        options.ServerPort = m_Server->Port();
        _Transports.Register(NivoMonTransport(options));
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

    std::unique_ptr<TSimNivoMonServer> m_Server;
};

TEST_F(MonitoringReceiverWindow, ConnectReadAndDisconnectThroughTheWidgets)
{
    Action("actSetConnectionModeNivomon")->trigger();
    ASSERT_EQ(m_Manager->ConnectionMode(), cmNivoMon);
    auto *password = Widget<QLineEdit>(S("NIVOMON_PASSWORD"));
    ASSERT_NE(password, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return password->isVisible(); }, 2000));
    EXPECT_TRUE(Widget<QWidget>(S("NIVOMON_SERVER"))->isVisible());
    EXPECT_FALSE(Widget<QLineEdit>(S("meAdminPassword"))->isVisible());
    EXPECT_EQ(Widget<QLabel>(S("lblConnectionHint"))->text(), Text("ConnectionHintNivoMon"));

    // The module's hardware address: the receiver links to the module by it.
    Type(S("NIVOMON_IDENTIFIER"), QString::fromLatin1(TSimNivoMonServer::DefaultModuleAddress));
    password->setFocus();
    TypeKeys(password, S(TSimDefaultModule::SuperAdminPassword));
    QTest::qWait(300);
    Screenshot("monitoring-receiver-connection");
    for (int i = 0; i < 3; ++i)
        TfrmMessageDlg::SetNextAnswer(mrCancel);
    Action("actConnect")->trigger();
    ASSERT_TRUE(WaitConnected());
    EXPECT_TRUE(m_Server->LastHandshake().contains("UID=0000#"));
    EXPECT_EQ(Setting("ADMIN_PASSWORD_LEVEL").AsInteger(), 2);

    ShowPage("actGeneralSettings");
    ASSERT_TRUE(Run("actRead").Success);
    EXPECT_EQ(
        Widget<QLineEdit>(S("IPC1:CFG.IP"))->text(), Module().Property(S("IPC1:CFG.IP")).value_or(QString()));

    Action("actDisconnect")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_Window->IsConnected(); }, 5000));
}

} // namespace
