// The program's USB link (connector, HID control, channels) against the simulated module,
// once through the in-process device seam and once through the simulator's socket, the way
// the program reaches a simulator process.
#include "Connection/Channel.h"
#include "HID/HIDConnector.h"
#include "HID/HIDSocketBackend.h"
#include "LogCapture.h"
#include "SimHIDBackend.h"
#include "SimSocketServer.h"
#include "SimUsbDevice.h"
#include "WaitUntil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using KonfexTest::WaitUntil;

namespace {

enum class TMedium { InProcess, Socket };

class HIDLink : public ::testing::TestWithParam<TMedium>
{
protected:
    void SetUp() override
    {
        std::shared_ptr<THIDBackend> backend;
        if (GetParam() == TMedium::Socket) {
            ASSERT_TRUE(m_Dir.isValid());
            const QString path = m_Dir.filePath(QStringLiteral("module.sock"));
            QString error;
            ASSERT_TRUE(m_Server.Start(path, &error)) << error.toStdString();
            backend = std::make_shared<THIDSocketBackend>(path);
        } else {
            backend = std::make_shared<TSimHIDBackend>(m_Device);
        }
        // The test's own keys, so that it does not depend on the simulator's default data.
        m_Device->Module().SetProperty(QStringLiteral("TEST:UID"), QStringLiteral("3A7F0C91B2"));
        m_Device->Module().SetAcceptUnknownKeys(true);
        m_Device->SetAnnounceOnOpen(false);
        m_Connector = std::make_unique<THIDConnector>(backend);
        m_Data = std::make_shared<TChannel>(DataChannelIndex, smData, m_Connector.get());
        m_Information = std::make_shared<TChannel>(InformationChannelIndex, smInformation, m_Connector.get());
        m_Connector->AttachChannel(m_Data);
        m_Connector->AttachChannel(m_Information);
        m_Connector->Open(TConnectorConfig());
        ASSERT_TRUE(m_Connector->IsConnected());
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << m_Log.Entries().join(u'\n').toStdString() << std::endl;
        if (m_Connector) {
            m_Connector->Close();
            m_Connector->DoBeforeDestroy();
        }
        m_Server.Stop();
    }

    // Sends a command and waits for its reply, as the request engine does.
    QString Ask(const QString &_Command)
    {
        m_Data->Write(_Command + QStringLiteral("\r\n"));
        return NextMessage(*m_Data);
    }

    static QString NextMessage(TChannel &_Channel)
    {
        QString message;
        EXPECT_TRUE(WaitUntil([&] { return _Channel.Read(message) || (_Channel.WaitForData(50), false); }));
        return message;
    }

    TLogCapture m_Log;
    QTemporaryDir m_Dir;
    std::shared_ptr<TSimUsbDevice> m_Device = std::make_shared<TSimUsbDevice>();
    TSimSocketServer m_Server { m_Device };
    std::unique_ptr<THIDConnector> m_Connector;
    std::shared_ptr<TChannel> m_Data;
    std::shared_ptr<TChannel> m_Information;
};

TEST_P(HIDLink, CommandsAndReplies)
{
    EXPECT_EQ(Ask(QStringLiteral("PROP => TEST:UID?")), QStringLiteral("TEST:UID=3A7F0C91B2"));
    // A command over several frames and reports, then one whose refusal comes as the error text.
    EXPECT_EQ(Ask(QStringLiteral("PROP => TEST:APN=net.example.org")), QString());
    EXPECT_EQ(Ask(QStringLiteral("PROP => TEST:APN?")), QStringLiteral("TEST:APN=net.example.org"));
    EXPECT_EQ(Ask(QStringLiteral("PROP => NO:SUCHKEY?")), QStringLiteral("#ERROR#0#"));
}

TEST_P(HIDLink, UnaskedMessagesReachTheInformationChannelOnly)
{
    // The simulator's socket attaches the module only when it accepts the connection, which
    // may be after Open returned; a first exchange makes sure the module knows its host.
    ASSERT_EQ(Ask(QStringLiteral("PROP => TEST:UID?")), QStringLiteral("TEST:UID=3A7F0C91B2"));
    m_Device->Module().SendUnasked(QStringLiteral("STATE:ARM=1"));
    EXPECT_EQ(NextMessage(*m_Information), QStringLiteral("STATE:ARM=1"));
    QString message;
    EXPECT_FALSE(m_Data->Read(message));
}

TEST_P(HIDLink, UnplugAndReplug)
{
    m_Device->Unplug();
    ASSERT_TRUE(WaitUntil([&] { return m_Connector->ConnectionFailed(); }));
    EXPECT_TRUE(WaitUntil([&] { return !m_Connector->IsConnected(); }));
    m_Device->Replug();
    ASSERT_TRUE(WaitUntil([&] { return m_Connector->IsConnected(); }));
    EXPECT_FALSE(m_Connector->ConnectionFailed());
    EXPECT_EQ(Ask(QStringLiteral("PROP => TEST:UID?")), QStringLiteral("TEST:UID=3A7F0C91B2"));
}

INSTANTIATE_TEST_SUITE_P(Media, HIDLink, ::testing::Values(TMedium::InProcess, TMedium::Socket),
    [](const ::testing::TestParamInfo<TMedium> &_Info) {
        return std::string(_Info.param == TMedium::Socket ? "Socket" : "InProcess");
    });

} // namespace
