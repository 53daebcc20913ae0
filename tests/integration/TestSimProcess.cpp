// The simulator as its own process: the program's USB connector reaches konfex-sim over its
// socket exactly as it reaches the in-process device, and the tool's cable commands typed on
// its standard input pull and put back the simulated USB cable.
#include "Connection/Channel.h"
#include "HID/HIDConnector.h"
#include "HID/HIDSocketBackend.h"
#include "LogCapture.h"
#include "SimDefaultModule.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using KonfexTest::WaitUntil;

namespace {

// Fixture that runs konfex-sim from the test binary's own directory as a child process and serves
// it on a socket in a fresh temporary directory. SetUp waits until the tool prints "listening".
// Connect then opens the program's USB connector over that socket and attaches one data channel,
// which Ask uses. The cable commands go to the tool's standard input. TearDown closes the
// connector before it sends "quit", so the tool is still running while the host side shuts down.
class SimProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        m_SocketPath = m_Dir.filePath(QStringLiteral("module.sock"));
        m_Process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/konfex-sim"));
        m_Process.setArguments({QStringLiteral("--socket"), m_SocketPath});
        // Standard error passes straight through to the test's output, while standard output stays
        // captured for WaitForOutput to scan.
        m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_Process.start();
        ASSERT_TRUE(m_Process.waitForStarted(5000)) << m_Process.errorString().toStdString();
        // Connecting before this line is printed could find no socket yet at m_SocketPath.
        ASSERT_TRUE(WaitForOutput("listening"));
    }

    void TearDown() override
    {
        // The connector is only created by Connect, so a test that never connected has nothing to
        // close here.
        if (m_Connector) {
            m_Connector->Close();
            m_Connector->DoBeforeDestroy();
        }
        Type("quit\n");
        // Five seconds after "quit", a tool that has not exited is killed so the test run cannot
        // hang.
        if (!m_Process.waitForFinished(5000))
            m_Process.kill();
        // The captured log is printed only for a failed test, keeping passing runs quiet.
        if (HasFailure())
            std::cerr << m_Log.Entries().join(u'\n').toStdString() << std::endl;
    }

    bool WaitForOutput(const char *_Text)
    {
        return WaitUntil([&] {
            m_Process.waitForReadyRead(20);
            // Output piles up in m_Output across calls, so text that arrived during an earlier
            // wait still counts as seen.
            m_Output += m_Process.readAllStandardOutput();
            return m_Output.contains(_Text);
        });
    }

    // QProcess writes from its event loop; without one, wait until the line has gone out.
    void Type(const char *_Line)
    {
        m_Process.write(_Line);
        m_Process.waitForBytesWritten(2000);
    }

    void Connect()
    {
        m_Connector = std::make_unique<THIDConnector>(std::make_shared<THIDSocketBackend>(m_SocketPath));
        // m_Data is declared after m_Connector, so the fixture drops its channel reference before
        // the connector is destroyed.
        m_Data = std::make_shared<TChannel>(DataChannelIndex, smData, m_Connector.get());
        m_Connector->AttachChannel(m_Data);
        m_Connector->Open(TConnectorConfig());
    }

    QString Ask(const QString &_Command)
    {
        m_Data->Write(_Command + QStringLiteral("\r\n"));
        QString message;
        // A successful Read ends the wait. Otherwise the comma operator waits up to 50 ms for data
        // and yields false, so WaitUntil polls again. On timeout the expectation fails and an
        // empty text is returned.
        EXPECT_TRUE(WaitUntil([&] { return m_Data->Read(message) || (m_Data->WaitForData(50), false); }));
        return message;
    }

    TLogCapture m_Log;
    QTemporaryDir m_Dir;
    QString m_SocketPath;
    QProcess m_Process;
    QByteArray m_Output;
    std::unique_ptr<THIDConnector> m_Connector;
    std::shared_ptr<TChannel> m_Data;
};

TEST_F(SimProcess, ConnectorTalksToTheToolAndFollowsTheCable)
{
    Connect();
    ASSERT_TRUE(m_Connector->IsConnected());
    // Only the prefix is checked, since the UID value belongs to the simulated module.
    EXPECT_TRUE(Ask(QStringLiteral("PROP => ID:UID?")).startsWith(QStringLiteral("ID:UID=")));
    // A write needs the login.
    EXPECT_EQ(Ask(QStringLiteral("PROP => PERM:AP1=") + TSimDefaultModule::AdminDigest()), QString());
    // An empty text is the reply to a successful write; a timeout would also give empty, but that
    // already fails inside Ask.
    EXPECT_EQ(Ask(QStringLiteral("PROP => TEST:KEY=érték")), QString());
    EXPECT_EQ(Ask(QStringLiteral("PROP => TEST:KEY?")), QStringLiteral("TEST:KEY=érték"));

    Type("unplug\n");
    // The connector must notice the pulled cable by itself; nothing on the host side is closed.
    ASSERT_TRUE(WaitUntil([&] { return m_Connector->ConnectionFailed(); }));
    EXPECT_FALSE(m_Connector->IsConnected());

    Type("replug\n");
    ASSERT_TRUE(WaitUntil([&] { return m_Connector->IsConnected(); }));
    // The value written before the unplug is read back after reconnecting, so the module's state
    // survived the cable being pulled.
    EXPECT_EQ(Ask(QStringLiteral("PROP => TEST:KEY?")), QStringLiteral("TEST:KEY=érték"));
}

} // namespace
