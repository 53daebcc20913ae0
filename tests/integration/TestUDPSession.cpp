// The direct IP mode through the module session (connection manager, engine, models, the
// read/write chain) against the simulated default module on loopback UDP: a full read equal to
// one over USB, a write read back, the goodbye, a silent module's link loss in the middle of a
// read, and the log file free of password digests.
#include "Cli/CliSession.h"
#include "Common/AES.h"
#include "Common/CipherKeys.h"
#include "Common/Logger.h"
#include "Common/MD5.h"
#include "Config/ConfigSnapshot.h"
#include "Connection/ConnectionManager.h"
#include "LogCapture.h"
#include "ManualMonotonicClock.h"
#include "SimDefaultModule.h"
#include "SimDemo.h"
#include "SimTables.h"
#include "SimUdpPeer.h"
#include "UDP/UDPPacket.h"
#include "UDP/UDPTransport.h"
#include "UsbReference.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using KonfexTest::UsbReference;
using KonfexTest::WaitUntil;
using namespace std::chrono_literals;

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

class UDPSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Module = std::make_shared<TSimModule>();
        // Installs the default module's content; the tables it returns are kept alive for the
        // whole test.
        m_Tables = TSimDefaultModule::Install(*m_Module);
        m_Peer = std::make_unique<TSimUdpPeer>(m_Module);
        QString error;
        ASSERT_TRUE(m_Peer->Start(0, &error)) << error.toStdString();
    }

    std::unique_ptr<TCliSession> MakeSession()
    {
        TCliSession::TOptions options;
        options.Mode = cmUDP;
        options.ModuleAddress = S("127.0.0.1");
        options.TimeOuts.TableMs = 3000;
        options.TimeOuts.OtherMs = 3000;
        // Registers the UDP transport aimed at the fixture's peer and driven by the manual clock,
        // so tests can move the link's failure windows.
        options.PlugIn = [this](TTransportRegistry &_Transports) {
            TUDPClientOptions udp;
            udp.ModulePort = m_Peer->Port();
            udp.Clock = m_Clock;
            _Transports.Register(UDPTransport(udp));
        };
        return std::make_unique<TCliSession>(options);
    }
    std::unique_ptr<TCliSession> Connected(const char *_Password = TSimDefaultModule::AdminPassword)
    {
        std::unique_ptr<TCliSession> session = MakeSession();
        QString message;
        // EXPECT rather than ASSERT, so the session is returned even when Connect fails and the
        // caller's own checks report it.
        EXPECT_EQ(session->Connect(S(_Password), message), TCliSession::crConnected) << message.toStdString();
        return session;
    }

    TLogCapture m_Log;
    std::shared_ptr<TManualMonotonicClock> m_Clock = std::make_shared<TManualMonotonicClock>();
    std::shared_ptr<TSimModule> m_Module;
    std::shared_ptr<TSimTables> m_Tables;
    std::unique_ptr<TSimUdpPeer> m_Peer;
};

TEST_F(UDPSession, ReadEqualsTheModuleThenAWriteIsReadBackAndDisconnectSaysGoodbye)
{
    const TConfigSnapshot reference = UsbReference();
    std::unique_ptr<TCliSession> session = Connected();
    ASSERT_EQ(m_Peer->Statistics().KeyExchanges, 1);
    // No log channels over the network: the connect sequence leaves them alone.
    for (const QString &command : m_Module->CommandHistory()) {
        EXPECT_FALSE(command.startsWith(S("PROP => SLOG:"))) << command.toStdString();
        EXPECT_FALSE(command.startsWith(S("PROP => REM:STATE="))) << command.toStdString();
    }
    QString message;
    ASSERT_TRUE(session->Read(message)) << message.toStdString();
    // An empty diff means the UDP read produced the same configuration as the USB reference.
    EXPECT_EQ(TConfigSnapshot::Diff(reference, session->Snapshot()), QStringList());

    ASSERT_TRUE(session->SetProperty(S("SMSC4:CFG.NAME"), S("Éjjeliőr UDP"), message))
        << message.toStdString();
    ASSERT_TRUE(session->WriteProperties(message)) << message.toStdString();
    // The non-ASCII name must reach the module unchanged after the write.
    EXPECT_EQ(m_Module->Property(S("SMSC4:CFG.NAME")), S("Éjjeliőr UDP"));
    // Changing the value on the module side, then reading, shows that Read fetches from the module
    // instead of keeping the written value.
    m_Module->SetProperty(S("SMSC4:CFG.NAME"), S("changed on the module"));
    ASSERT_TRUE(session->Read(message)) << message.toStdString();
    QString value;
    ASSERT_TRUE(session->GetProperty(S("SMSC4:CFG.NAME"), value));
    EXPECT_EQ(value, S("changed on the module"));

    ASSERT_TRUE(session->Manager().DisconnectAndWait(5000));
    // DisconnectAndWait must end with exactly one goodbye reaching the peer.
    EXPECT_TRUE(WaitUntil([&] { return m_Peer->Statistics().Goodbyes == 1; }));
}

TEST_F(UDPSession, ASilentModuleInTheMiddleOfAReadIsReconnectedAndTheReadCompletesTheSame)
{
    std::unique_ptr<TCliSession> session = Connected();
    QString message;
    ASSERT_TRUE(session->Read(message)) << message.toStdString();
    const TConfigSnapshot undisturbed = session->Snapshot();

    // While the next read runs, the module falls silent after a few commands; the window
    // passes, the manager reconnects with a new key exchange once the module speaks again.
    m_Module->ClearCommandHistory();
    std::atomic<bool> interrupted { false };
    std::thread fault([&] {
        // Waiting for 20 commands puts the fault inside the read. If they never come within 20 s,
        // the thread returns without setting interrupted and the ASSERT below fails.
        if (!WaitUntil([&] { return m_Module->CommandHistory().size() >= 20; }, 20000))
            return;
        m_Peer->SetSilent(true);
        std::this_thread::sleep_for(50ms);
        // 21 seconds is past the 20-second window that UDPLink shows still holds, so the link is
        // failed.
        m_Clock->Advance(21s);
        // The manager sees the failure, closes and opens again; the key request goes unheard.
        WaitUntil([&] { return m_Log.Matching(S("Connection failed, elapsed time")).size() > 0; });
        std::this_thread::sleep_for(200ms);
        m_Peer->SetSilent(false);
        // 30 seconds is the spacing of key requests, so the next request arrives after the module
        // speaks again.
        m_Clock->Advance(30s);
        interrupted = true;
    });
    const bool read = session->Read(message);
    // Joined before any ASSERT, so the thread never outlives the locals its lambda references.
    fault.join();
    ASSERT_TRUE(interrupted);
    ASSERT_TRUE(read) << message.toStdString();
    // One exchange from Connect and one from the reconnect during the read.
    EXPECT_EQ(m_Peer->Statistics().KeyExchanges, 2);
    // The closing log line proves the manager really closed the connection and did not just wait
    // it out.
    EXPECT_FALSE(m_Log.Matching(S("Kapcsolat bezárva")).isEmpty());
    // The interrupted read must give the same snapshot as the undisturbed one.
    EXPECT_EQ(TConfigSnapshot::Diff(undisturbed, session->Snapshot()), QStringList());
}

TEST_F(UDPSession, NoPasswordDigestInTheLogFileExpertModeOnOrOff)
{
    // The digest the module expects for the admin password; neither it nor a hex piece of it may
    // appear in the file.
    const QString digest = THasherMD5::HashMD5(S(TSimDefaultModule::AdminPassword));
    for (const bool expert : { false, true }) {
        SCOPED_TRACE(expert ? "expert mode on" : "expert mode off");
        QTemporaryDir folder;
        {
            TLogger logger(folder.path(), S("konfex.log"), S("konfex"), QString());
            logger.SetParameters(expert, true);
            // The logger is installed for the session only and the previous target restored, so
            // other tests keep their log. The session's inner scope ends first, so all its lines
            // reach the file.
            TLogTarget *previous = ProgramLog::Current();
            ProgramLog::Install(&logger);
            {
                std::unique_ptr<TCliSession> session = Connected();
                ASSERT_TRUE(session->Manager().DisconnectAndWait(5000));
            }
            ProgramLog::Install(previous);
            // Flush before the scope ends, so the file is complete when it is reopened.
            logger.Flush();
        }
        QFile file(folder.filePath(S("konfex.log")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        if (expert) {
            // Only expert mode writes the masked write line in plain text; the check below
            // decrypts hidden lines, so it applies in both modes.
            EXPECT_FALSE(lines.filter(S("Write data. Data = PROP => PERM:AP1=********")).isEmpty());
        }
        // Hidden entries are read as the developer reads them, decrypted.
        QStringList shown;
        for (const QString &line : lines) {
            // Text after the 5-character "| @@ " marker is an encrypted entry. It is decrypted
            // with the log hiding key, so a digest hidden there is still found.
            const qsizetype hidden = line.indexOf(S("| @@ "));
            shown << (hidden < 0 ? line
                                 : TEncryptionAES::DecryptStringECBAES(
                                     line.mid(hidden + 5).trimmed(), TCipherKeys::LogHidingKey()));
        }
        const QString text = shown.join(u'\n');
        EXPECT_TRUE(text.contains(S("PERM:AP1=********")));
        EXPECT_FALSE(text.contains(digest, Qt::CaseInsensitive));
        EXPECT_FALSE(text.contains(UDPPacket::Hex(digest.toLatin1().left(8)), Qt::CaseInsensitive));
    }
}

} // namespace
