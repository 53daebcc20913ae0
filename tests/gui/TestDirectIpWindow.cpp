// The direct IP mode through the real window, offscreen: the mode button, the address and
// password fields, connect, read, an edit written to the module, and the goodbye on
// disconnect, against the simulated module's UDP side on loopback.
#include "DirectIpPeer.h"
#include "MainWindowFixture.h"
#include "WaitUntil.h"

#include <QDir>

using namespace KonfexTest;

namespace {

class DirectIpWindow : public MainWindowFixture
{
protected:
    void PlugIn(TTransportRegistry &_Transports) override
    {
        m_Peer = PlugInDirectIpPeer(_Transports, m_Device->SharedModule());
        ASSERT_NE(m_Peer, nullptr);
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        m_Peer.reset();
    }

    // Saves a picture of the window where a developer looks at it (KONFEX_SCREENSHOTS).
    void Screenshot(const char *_Name)
    {
        const QString folder = qEnvironmentVariable("KONFEX_SCREENSHOTS");
        if (!folder.isEmpty() && QDir().mkpath(folder))
            m_Window->grab().save(folder + u'/' + S(_Name) + S(".png"));
    }

    std::unique_ptr<TSimUdpPeer> m_Peer;
};

TEST_F(DirectIpWindow, ConnectReadWriteAndDisconnectThroughTheWidgets)
{
    Action("actSetConnectionModeUDP")->trigger();
    ASSERT_EQ(m_Manager->ConnectionMode(), cmUDP);
    auto *address = Widget<QLineEdit>(S("UDP_MODULE_IP"));
    auto *password = Widget<QLineEdit>(S("UDP_PASSWORD"));
    ASSERT_NE(address, nullptr);
    ASSERT_NE(password, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return address->isVisible() && password->isVisible(); }, 2000));
    EXPECT_FALSE(Widget<QLineEdit>(S("meAdminPassword"))->isVisible());
    EXPECT_EQ(Widget<QLabel>(S("lblConnectionHint"))->text(), Text("ConnectionHintUDP"));

    // Without a password the window refuses to connect over the network.
    Type(S("UDP_MODULE_IP"), S("127.0.0.1"));
    TfrmMessageDlg::SetNextAnswer(mrOk);
    Action("actConnect")->trigger();
    EXPECT_TRUE(ShownTexts().contains(Text("MissingPassword")));
    EXPECT_EQ(m_Peer->Statistics().KeyExchanges, 0);

    password->setFocus();
    TypeKeys(password, S(TSimDefaultModule::SuperAdminPassword));
    QTest::qWait(300);
    Screenshot("direct-ip-connection");
    for (int i = 0; i < 3; ++i)
        TfrmMessageDlg::SetNextAnswer(mrCancel);
    Action("actConnect")->trigger();
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(m_Peer->Statistics().KeyExchanges, 1);
    EXPECT_EQ(Setting("ADMIN_PASSWORD_LEVEL").AsInteger(), 2);

    ShowPage("actGeneralSettings");
    ASSERT_TRUE(Run("actRead").Success);
    EXPECT_EQ(
        Widget<QLineEdit>(S("IPC1:CFG.IP"))->text(), Module().Property(S("IPC1:CFG.IP")).value_or(QString()));
    const QStringList before = ModuleState();

    ShowPage("actChannels");
    Type(S("SMSC4:CFG.NAME"), S("Direkt IP"));
    Screenshot("direct-ip-channels");
    const TReadWriteChain::TOutcome write = Run("actWrite");
    ASSERT_TRUE(write.Success) << write.Message.toStdString();
    QStringList expected { S("+PROP SMSC4:CFG.NAME=Direkt IP") };
    for (const QString &line : before) {
        if (line.startsWith(S("PROP SMSC4:CFG.NAME=")))
            expected << u'-' + line;
    }
    expected.sort();
    EXPECT_EQ(Difference(before, ModuleState()), expected);

    Action("actDisconnect")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_Peer->Statistics().Goodbyes == 1; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_Window->IsConnected(); }, 5000));
}

} // namespace
