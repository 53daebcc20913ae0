// The monitoring receiver mode against the simulated receiver with the default module behind
// it, on loopback TCP: the client alone (handshake, session, link, refusals, hostile packets,
// the ping and the windows on a clock moved by hand) and through the module session (a full
// read equal to one over USB, a write read back, lost and damaged packets, a wrong password, a
// silent receiver declared lost and the link taken up again).
#include "Cli/CliSession.h"
#include "Config/ConfigSnapshot.h"
#include "Connection/Channel.h"
#include "Connection/ConnectionManager.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemField.h"
#include "LogCapture.h"
#include "ManualMonotonicClock.h"
#include "NivoMon/NivoMonClient.h"
#include "NivoMon/NivoMonConnector.h"
#include "NivoMon/NivoMonProtocol.h"
#include "NivoMon/NivoMonTransport.h"
#include "SimDefaultModule.h"
#include "SimNivoMonServer.h"
#include "SimProcessPort.h"
#include "SimTables.h"
#include "RemoteSessionChecks.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

using KonfexTest::ExpectReadEqualsUsbAndWriteLands;
using KonfexTest::ExpectReadSurvives;
using KonfexTest::WaitUntil;
using namespace std::chrono_literals;

namespace {

// Turns a UTF-8 literal into a QString, so non-ASCII text such as 'ő' or "Éjjeliőr NIVO" keeps its
// characters rather than being read as Latin-1.
QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// The client's own hardware address; the handshake check below expects it verbatim as the HID
// field.
const QString c_OwnAddress = S("0a:0b:0c:0d:0e:0f");

// Each test gets a fresh simulated module with the default tables installed and a receiver in
// front of it; the manual clock is shared with every client, so the client's timers move only when
// a test calls Advance.
class NivoMonFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Module = std::make_shared<TSimModule>();
        m_Tables = TSimDefaultModule::Install(*m_Module);
        m_Server = std::make_unique<TSimNivoMonServer>(m_Module);
        QString error;
        // Port 0 lets the system choose a free loopback port; Config reads the chosen one back
        // through Port().
        ASSERT_TRUE(m_Server->Start(0, &error)) << error.toStdString();
    }
    void TearDown() override
    {
        // What both sides said, when something went wrong.
        if (HasFailure()) {
            // Only the lines of the client, the simulated receiver and the manager are printed, so
            // a failure shows both sides of the exchange.
            for (const QString &entry : m_Log.Entries().filter(S("(NivoMon."))
                    + m_Log.Entries().filter(S("|SimNivoMon")) + m_Log.Entries().filter(S("Manager")))
                std::cout << entry.toStdString() << '\n';
        }
    }
    // Builds the settings every client here starts from. PartnerIdentifier "0000" reappears as
    // UID=0000 in the handshake, and ModuleMacAddress is the address the receiver serves by
    // default, so a receiver switched to another address refuses the link.
    TConnectorConfig Config() const
    {
        TConnectorConfig config;
        config.ServerAddress = S("127.0.0.1");
        config.ServerPort = m_Server->Port();
        config.OwnMacAddress = c_OwnAddress;
        config.PartnerIdentifier = S("0000");
        config.ModuleMacAddress = QString::fromLatin1(TSimNivoMonServer::DefaultModuleAddress);
        return config;
    }

    TLogCapture m_Log;
    std::shared_ptr<TManualMonotonicClock> m_Clock = std::make_shared<TManualMonotonicClock>();
    std::shared_ptr<TSimModule> m_Module;
    std::shared_ptr<TSimTables> m_Tables;
    std::unique_ptr<TSimNivoMonServer> m_Server;
};

// ---------------------------------------------------------------------------------------------
// The client alone

class NivoMonLink : public NivoMonFixture
{
protected:
    // Opens a client and returns at once without waiting, for tests that watch a refusal or a
    // failure happen.
    std::unique_ptr<TNivoMonClient> Opened(const TConnectorConfig &_Config)
    {
        auto client = std::make_unique<TNivoMonClient>(TNivoMonClientOptions { m_Clock });
        client->Open(_Config);
        return client;
    }
    // Waits until the client is linked to the module; the check is EXPECT rather than ASSERT, so
    // on a timeout the test goes on with the client and fails at its later checks.
    std::unique_ptr<TNivoMonClient> Connected()
    {
        std::unique_ptr<TNivoMonClient> client = Opened(Config());
        EXPECT_TRUE(
            WaitUntil([&] { return client->ConnectionStatus() == TNivoMonClient::csConnectedToModule; }));
        return client;
    }
    // Collects short reads until the text contains _Until. The whole buffer is decoded again each
    // time, so a multi-byte character split across two reads is judged only once both halves are
    // in. When the wait gives up, whatever arrived so far is returned.
    static QString ReadText(TNivoMonClient &_Client, const QString &_Until)
    {
        QByteArray bytes;
        WaitUntil([&] {
            QByteArray more;
            if (_Client.Read(more, 5))
                bytes += more;
            return QString::fromUtf8(bytes).contains(_Until);
        });
        return QString::fromUtf8(bytes);
    }
    // The client's packets from the log, as it wrote them.
    QStringList SentPackets() const
    {
        QStringList packets;
        for (const QString &entry : m_Log.Matching(S("SendPacket (NivoMon.Client)|Data = ")))
            packets << entry.mid(entry.indexOf(S("Data = ")) + 7);
        return packets;
    }
};

TEST_F(NivoMonLink, HandshakesLinksAndCarriesTheModulesTextBothWays)
{
    std::unique_ptr<TNivoMonClient> client = Connected();
    // The handshake fields are '#'-separated; the FW field is the manager's default program major
    // version, so the expectation follows that constant rather than a fixed number.
    EXPECT_EQ(m_Server->LastHandshake(),
        QByteArray("HID=0a:0b:0c:0d:0e:0f#REMCON=1#UID=0000#TMPV=1.00#GID=#FW=")
            + QByteArray::number(TConnectionManagerOptions::DefaultProgramMajor()) + "#HW=Konfex#LFQ=60#");
    // The session in the receiver's tag is adopted and carried in the client's own tags.
    EXPECT_EQ(client->SessionIdentifier(), m_Server->Session());
    EXPECT_NE(client->SessionIdentifier(), NivoMonProtocol::NoSession);
    EXPECT_FALSE(
        m_Log.Matching(S("Authenticated, the new session ID is ") + QString::fromLatin1(m_Server->Session()))
            .isEmpty());
    EXPECT_FALSE(m_Log.Matching(S("Module present.")).isEmpty());

    // Short and long texts, with characters of more than one byte; 500 bytes go out in three
    // packets, each with its own counter value.
    for (const int size : { 3, 500, 700 }) {
        SCOPED_TRACE(size);
        QString value;
        for (int i = 0; i < size; ++i)
            value += i % 7 == 0 ? QChar(u'ő') : QChar(u'a' + i % 26);
        const QString command = S("PROP => SMSC4:CFG.NAME=") + value + S("\r\n");
        // Clearing the log makes SentPackets count only this command's packets.
        m_Log.Clear();
        ASSERT_TRUE(client->Write(command.toUtf8()));
        // The answer (a refusal for the longer names) ends the command.
        const QString answer = ReadText(*client, S("\r\n"));
        EXPECT_TRUE(answer.endsWith(S("OK\r\n")) || answer.endsWith(S("ERROR\r\n"))) << answer.toStdString();
        ASSERT_FALSE(m_Module->CommandHistory().isEmpty());
        // The module records the command without its line end, hence the trimmed comparison.
        EXPECT_EQ(m_Module->CommandHistory().last(), command.trimmed());
        const qsizetype bytes = command.toUtf8().size();
        // Ceiling division by 240: only packets carrying module text (REM=) are counted.
        EXPECT_EQ(SentPackets().filter(S("REM=<")).size(), (bytes + 239) / 240);

        // The value is set on the module directly, so the read-back checks the carrying of long
        // text even when the write above was refused.
        m_Module->SetProperty(S("SMSC4:CFG.NAME"), value);
        ASSERT_TRUE(client->Write(QByteArray("PROP => SMSC4:CFG.NAME?\r\n")));
        const QString reply = ReadText(*client, S("OK\r\n"));
        EXPECT_TRUE(reply.contains(S("SMSC4:CFG.NAME=") + value + S("\r\nOK\r\n"))) << reply.toStdString();
    }
    EXPECT_FALSE(client->GetConnectionFailed());
}

// Each fault gives a different outcome: a refused program, a refused link or an unknown module
// block the client; an offline module fails it without blocking. Status shows how far the client
// got before the refusal.
TEST_F(NivoMonLink, RefusalsBlockOrFailAndCloseClearsTheBlock)
{
    const struct
    {
        const char *Name;
        std::function<void(TSimNivoMonServer &)> Fault;
        const char *LogLine;
        bool Blocked;
        bool Failed;
        TNivoMonClient::TConnectionStatus Status;
    } cases[] = {
        { "program refused", [](TSimNivoMonServer &_S) { _S.SetRefuseProgram(true); },
            "Not authenticated, unauthorized.", true, false, TNivoMonClient::csWaitingForHandshake },
        { "link refused", [](TSimNivoMonServer &_S) { _S.SetRefuseLink(true); }, "Module access denied.",
            true, false, TNivoMonClient::csConnectingToModule },
        { "unknown module", [](TSimNivoMonServer &_S) { _S.SetModuleAddress("02:00:00:00:00:01"); },
            "Module access denied.", true, false, TNivoMonClient::csConnectingToModule },
        { "module offline", [](TSimNivoMonServer &_S) { _S.SetModuleOffline(true); }, "Module is offline.",
            false, true, TNivoMonClient::csConnectingToModule },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Faults and the module address are reset first, because the previous case changed them on
        // the same receiver.
        m_Server->ClearFaults();
        m_Server->SetModuleAddress(TSimNivoMonServer::DefaultModuleAddress);
        c.Fault(*m_Server);
        m_Log.Clear();
        std::unique_ptr<TNivoMonClient> client = Opened(Config());
        ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S(c.LogLine)).isEmpty(); }));
        EXPECT_EQ(client->Blocked(), c.Blocked);
        EXPECT_EQ(client->GetConnectionFailed(), c.Failed);
        EXPECT_EQ(client->ConnectionStatus(), c.Status);
        // Nothing goes to the module, and a blocked client sends no test reports.
        EXPECT_FALSE(client->Write(QByteArray("PROP => ID:UID?\r\n")));
        const int reports = m_Server->Statistics().TestReports;
        // The clock jumps well past the test-report interval and the real sleep gives the client
        // time to act on it; only blocked clients are required to stay silent.
        m_Clock->Advance(50s);
        std::this_thread::sleep_for(30ms);
        if (c.Blocked) {
            EXPECT_EQ(m_Server->Statistics().TestReports, reports);
        }
        // Close lifts the block, so the same client object could be opened again.
        client->Close();
        EXPECT_FALSE(client->Blocked());
    }
}

TEST_F(NivoMonLink, BadPacketsAreDroppedAndTheLinkGoesOn)
{
    std::unique_ptr<TNivoMonClient> client = Connected();
    QByteArray drained;
    // Drains whatever the connection itself left pending, so the reads below see only the injected
    // bytes.
    client->Read(drained, 50);
    const QByteArray forged = QByteArrayLiteral("REM=") + QByteArray("forged\r\nOK\r\n").toBase64() + '#';
    // The forged text is sealed by the receiver with a valid tag; each bad variant below is
    // derived from this good packet.
    const QByteArray good = m_Server->SealForClient(forged);
    QByteArray wrongTag = good;
    // Overwrites the four tag characters after "CRC=", keeping the packet otherwise intact.
    wrongTag.replace(wrongTag.indexOf("CRC=") + 4, 4, "0000");
    // A wrong tag, a changed field, a tag in lower case, no tag, and text without an end
    // beyond the bound, between which the stream stays in step.
    const qsizetype tag = good.indexOf("CRC=") + 4;
    m_Server->SendRaw(wrongTag + QByteArray(good).replace("REM=", "rEM=") + good.left(tag)
        + good.mid(tag).toLower() + forged + "##" + QByteArray(NivoMonProtocol::PacketLimit + 10, 'x'));
    QByteArray bytes;
    EXPECT_FALSE(client->Read(bytes, 200));
    // Four of the five pieces fail the tag check; the over-long tail is reported separately.
    EXPECT_GE(m_Log.Matching(S("CRC error (")).size(), 4);
    EXPECT_FALSE(m_Log.Matching(S("Data without packet end over")).isEmpty());
    EXPECT_EQ(client->ConnectionStatus(), TNivoMonClient::csConnectedToModule);

    // Damaged and wrong-tagged packets from the receiver are dropped the same way; the module
    // still answers.
    m_Server->SendRaw("##");
    m_Server->WrongTagNext(1);
    ASSERT_TRUE(client->Write(QByteArray("PROP => ID:UID?\r\n")));
    EXPECT_FALSE(client->Read(bytes, 200));
    m_Server->DamageNext(1);
    ASSERT_TRUE(client->Write(QByteArray("PROP => ID:UID?\r\n")));
    EXPECT_FALSE(client->Read(bytes, 200));
    ASSERT_TRUE(client->Write(QByteArray("PROP => ID:UID?\r\n")));
    EXPECT_TRUE(ReadText(*client, S("OK")).contains(S("ID:UID=")));
}

TEST_F(NivoMonLink, AnotherSessionOrASessionErrorForcesANewHandshake)
{
    // A STATUS=OK under a session other than the adopted one, and an explicit invalid-session
    // status, must both drop the link and clear the session.
    for (const QByteArray &fields :
        { QByteArrayLiteral("STATUS=OK#"), QByteArrayLiteral("STATUS=INVALID SESSION#") }) {
        SCOPED_TRACE(fields.toStdString());
        std::unique_ptr<TNivoMonClient> client = Connected();
        const int handshakes = m_Server->Statistics().Handshakes;
        m_Server->SendRaw(m_Server->SealForClient(fields, "0BADCAFE"));
        ASSERT_TRUE(WaitUntil([&] { return client->ConnectionStatus() == TNivoMonClient::csDisconnceted; }));
        EXPECT_EQ(client->SessionIdentifier(), NivoMonProtocol::NoSession);
        // Connects again at most 10 seconds after the last attempt, with a new handshake.
        m_Clock->Advance(10s);
        ASSERT_TRUE(
            WaitUntil([&] { return client->ConnectionStatus() == TNivoMonClient::csConnectedToModule; }));
        EXPECT_EQ(m_Server->Statistics().Handshakes, handshakes + 1);
        client->Close();
    }
    EXPECT_FALSE(m_Log.Matching(S("Invalid session, reconnect..")).isEmpty());
    EXPECT_FALSE(m_Log.Matching(S("Not authenticated, invalid session, reconnect..")).isEmpty());
}

TEST_F(NivoMonLink, ThePingsAnswerStaysWithTheClientAndAnUnansweredPingFails)
{
    std::unique_ptr<TNivoMonClient> client = Connected();
    m_Module->ClearCommandHistory();
    // Idle for 30 seconds: the module is pinged; its answer does not reach the reader, the
    // answer of a command written right after it does.
    m_Clock->Advance(31s);
    ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S("Ping module..")).isEmpty(); }));
    ASSERT_TRUE(client->Write(QByteArray("PROP => ID:UID?\r\n")));
    const QString text = ReadText(*client, S("OK\r\n"));
    // The ping's answer is consumed by the client, so the reader sees only the command's reply.
    EXPECT_FALSE(text.contains(S("HW_Description"))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(S("ID:UID="))) << text.toStdString();
    // Two commands reached the module since the history was cleared: the ping and the property
    // read.
    EXPECT_EQ(m_Module->CommandHistory().size(), 2);

    // A module that stops answering: the next ping is unanswered for more than 30 seconds.
    m_Server->SetModuleSilent(true);
    m_Clock->Advance(31s);
    ASSERT_TRUE(WaitUntil([&] { return m_Log.Matching(S("Ping module..")).size() == 2; }));
    m_Clock->Advance(30s);
    EXPECT_FALSE(client->GetConnectionFailed());
    m_Clock->Advance(1s);
    EXPECT_TRUE(client->GetConnectionFailed());
}

TEST_F(NivoMonLink, ASilentReceiverFailsTheTestReportWindowAndALostStreamIsTakenUpAgain)
{
    std::unique_ptr<TNivoMonClient> client = Connected();
    m_Server->SetSilent(true);
    const qsizetype reports = m_Log.Matching(S("Sending test report message..")).size();
    // 46 seconds of idleness sends a test report that the silent receiver never answers; failure
    // comes only after more than 15 further seconds.
    m_Clock->Advance(46s);
    ASSERT_TRUE(
        WaitUntil([&] { return m_Log.Matching(S("Sending test report message..")).size() > reports; }));
    m_Clock->Advance(15s);
    EXPECT_FALSE(client->GetConnectionFailed());
    m_Clock->Advance(1s);
    EXPECT_TRUE(client->GetConnectionFailed());

    m_Server->SetSilent(false);
    // After the dropped connection the client must open a second TCP connection (Connections == 2)
    // and relink without the clock being moved.
    m_Server->DropConnection();
    // The last attempt was long ago: the client connects again at once.
    ASSERT_TRUE(WaitUntil([&] {
        return m_Server->Statistics().Connections == 2
            && client->ConnectionStatus() == TNivoMonClient::csConnectedToModule;
    }));
    EXPECT_FALSE(m_Log.Matching(S("Connection lost: ")).isEmpty());
}

TEST_F(NivoMonLink, TheConnectorDeliversEverythingOnTheDataChannel)
{
    TNivoMonConnector connector(TNivoMonClientOptions { m_Clock });
    // The status names are compared as the connector spells them.
    EXPECT_EQ(connector.GetConnectionStatus(), S("Disconnceted"));
    // While the receiver links to the module, the progress says so.
    m_Server->SetModuleOffline(true);
    connector.Open(Config());
    ASSERT_TRUE(WaitUntil([&] { return connector.GetConnectionStatus() == S("ConnectingToModule"); }));
    EXPECT_FALSE(connector.IsConnected());
    EXPECT_EQ(connector.CustomProgressbarTextConst(), S("ConnectingToModule"));
    // The module's text before the receiver reported it present reaches nobody.
    m_Server->SendRaw(
        m_Server->SealForClient(QByteArrayLiteral("REM=") + QByteArray("early\r\nOK\r\n").toBase64() + '#'));
    ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S("Unhandled data = REM=<")).isEmpty(); }));
    QByteArray early;
    EXPECT_FALSE(connector.Client().Read(early, 20));
    // An offline module ends in a failed connection, as in the refusal cases above.
    EXPECT_TRUE(WaitUntil([&] { return connector.ConnectionFailed(); }));
    connector.Close();

    // The same connector object is reopened after Close, with the faults cleared.
    m_Server->ClearFaults();
    connector.Open(Config());
    ASSERT_TRUE(WaitUntil([&] { return connector.IsConnected(); }));
    EXPECT_EQ(connector.GetConnectionStatus(), S("ConnectedToModule"));
    // Everything the module says arrives on the data channel.
    auto data = std::make_shared<TChannel>(DataChannelIndex, smData, &connector);
    auto information = std::make_shared<TChannel>(InformationChannelIndex, smInformation, &connector);
    connector.AttachChannel(data);
    connector.AttachChannel(information);
    data->Write(S("PROP => ID:UID?\r\n"));
    QString reply;
    ASSERT_TRUE(WaitUntil([&] { return data->Read(reply); }));
    EXPECT_TRUE(reply.contains(S("ID:UID="))) << reply.toStdString();
    EXPECT_EQ(information->BytesReceived(), 0u);
    connector.Close();
    EXPECT_FALSE(connector.IsConnected());
    // Writing without a link is logged, not raised.
    connector.Write(6, QByteArray("PROP => ID:UID?\r\n"));
    EXPECT_FALSE(m_Log.Matching(S("ErrorCode=-1")).isEmpty());
}

// konfex-sim --nivomon serves the same receiver as its own process; its standard input plays
// faults.
TEST_F(NivoMonLink, TheSimulatorProcessServesTheReceiverAndRefusesOnRequest)
{
    QProcess sim;
    TConnectorConfig config = Config();
    // StartSimulator waits for the given line on the simulator's output and returns the port it
    // serves, or 0 on failure. "any" lets the receiver accept the unfamiliar module address set
    // below.
    config.ServerPort = KonfexTest::StartSimulator(
        sim, { S("--nivomon"), S("0"), S("--nivomon-module"), S("any") }, S("monitoring receiver on"));
    ASSERT_NE(config.ServerPort, 0u);
    config.ModuleMacAddress = S("02:99:88:77:66:55");
    TNivoMonClient client(TNivoMonClientOptions { m_Clock });
    client.Open(config);
    ASSERT_TRUE(WaitUntil([&] { return client.ConnectionStatus() == TNivoMonClient::csConnectedToModule; }));
    ASSERT_TRUE(client.Write(QByteArray("PROP => ID:UID?\r\n")));
    EXPECT_TRUE(NivoMonLink::ReadText(client, S("OK")).contains(S("ID:UID=")));
    client.Close();

    // The command goes in on standard input; "ok" on standard output confirms it before the client
    // opens again.
    sim.write("nivo-refuse on\n");
    ASSERT_TRUE(sim.waitForBytesWritten(5000));
    ASSERT_TRUE(WaitUntil([&] {
        sim.waitForReadyRead(10);
        return sim.readAllStandardOutput().contains("ok");
    }));
    client.Open(config);
    EXPECT_TRUE(WaitUntil([&] { return client.Blocked(); }));
    // The client is shut down before the simulator process is terminated.
    client.DoBeforeDestroy();
    sim.terminate();
    EXPECT_TRUE(sim.waitForFinished(5000));
}

// ---------------------------------------------------------------------------------------------
// Through the module session

class NivoMonSession : public NivoMonFixture
{
protected:
    // A command-line session in receiver mode whose transport is registered only in its own
    // registry and points at the loopback receiver with the manual clock. The connect timeout is a
    // parameter so the refusal case can give up after 3 seconds instead of 15.
    std::unique_ptr<TCliSession> MakeSession(int _ConnectTimeoutMs = 15000)
    {
        TCliSession::TOptions options;
        options.Mode = cmNivoMon;
        options.ConnectTimeoutMs = _ConnectTimeoutMs;
        options.Settings
            = { { S("NIVOMON_IDENTIFIER"), QString::fromLatin1(TSimNivoMonServer::DefaultModuleAddress) } };
        options.TimeOuts.TableMs = 3000;
        options.TimeOuts.OtherMs = 3000;
        options.PlugIn = [this](TTransportRegistry &_Transports) {
            TNivoMonTransportOptions nivomon;
            nivomon.Client.Clock = m_Clock;
            nivomon.ServerAddress = S("127.0.0.1");
            nivomon.ServerPort = m_Server->Port();
            _Transports.Register(NivoMonTransport(nivomon));
        };
        return std::make_unique<TCliSession>(options);
    }
    // Connects with the given password; a result other than crConnected is reported with the
    // session's message, but the session is returned anyway.
    std::unique_ptr<TCliSession> Connected(const char *_Password = TSimDefaultModule::AdminPassword)
    {
        std::unique_ptr<TCliSession> session = MakeSession();
        QString message;
        EXPECT_EQ(session->Connect(S(_Password), message), TCliSession::crConnected) << message.toStdString();
        return session;
    }
};

TEST_F(NivoMonSession, ReadEqualsTheModuleOverUsbAndAWriteIsReadBack)
{
    std::unique_ptr<TCliSession> session = Connected();
    // The session's partner identifier reaches the receiver as UID=0000.
    EXPECT_TRUE(m_Server->LastHandshake().contains("UID=0000#"));
    // A positive level shows the admin password was accepted.
    EXPECT_GT(session->Main().Setting(S("ADMIN_PASSWORD_LEVEL")).AsInteger(), 0);
    ExpectReadEqualsUsbAndWriteLands(*session, *m_Module, S("Éjjeliőr NIVO"));
}

TEST_F(NivoMonSession, LostAndDamagedPacketsAreSurvivedByTheRetries)
{
    std::unique_ptr<TCliSession> session = Connected();
    // One dropped, one damaged and one wrong-tagged packet are each played during a read, which
    // must still complete through the retries.
    ExpectReadSurvives(*session, *m_Module,
        { [&] { m_Server->DropNext(1); }, [&] { m_Server->DamageNext(1); },
            [&] { m_Server->WrongTagNext(1); } });
    EXPECT_EQ(m_Server->Statistics().PacketsLost, 1);
    // The damaged and the wrong-tagged packet each fail the tag check; the dropped one only counts
    // as lost.
    EXPECT_GE(m_Log.Matching(S("CRC error (")).size(), 2);
}

TEST_F(NivoMonSession, AWrongPasswordConnectsReadOnlyAndARefusingReceiverIsNoConnection)
{
    {
        std::unique_ptr<TCliSession> session = MakeSession();
        QString message;
        // A wrong password still connects, but with password level 0 and a read-only message.
        EXPECT_EQ(session->Connect(S("not the password"), message), TCliSession::crConnected);
        EXPECT_EQ(session->Main().Setting(S("ADMIN_PASSWORD_LEVEL")).AsInteger(), 0);
        EXPECT_TRUE(message.contains(S("read only"))) << message.toStdString();
    }
    m_Server->SetRefuseProgram(true);
    std::unique_ptr<TCliSession> session = MakeSession(3000);
    QString message;
    // A receiver that refuses the program never connects; within the shorter timeout Connect
    // reports that no device was reached.
    EXPECT_EQ(session->Connect(S(TSimDefaultModule::AdminPassword), message), TCliSession::crNoDevice);
    EXPECT_FALSE(session->Manager().Connected());
    EXPECT_FALSE(m_Log.Matching(S("Not authenticated, unauthorized.")).isEmpty());
}

TEST_F(NivoMonSession, ASilentReceiverIsDeclaredLostAndTheLinkIsTakenUpAgain)
{
    std::unique_ptr<TCliSession> session = Connected();
    const int handshakes = m_Server->Statistics().Handshakes;
    m_Server->SetSilent(true);
    // Idle for 45 seconds: a test report goes out, unanswered; 16 seconds later the manager
    // closes the link and opens it again.
    m_Clock->Advance(46s);
    ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S("Sending test report message..")).isEmpty(); }));
    // The real pause lets the test report go out before the clock moves again.
    std::this_thread::sleep_for(50ms);
    // 16 seconds without an answer exceeds the test-report window, so the manager closes the link
    // and reconnects.
    m_Clock->Advance(16s);
    ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S("Connection lost, reconnecting")).isEmpty(); }));
    m_Server->SetSilent(false);
    // Each poll runs pending events and moves the clock one second, so the reconnect delays elapse
    // on the manual clock until a new handshake succeeds.
    ASSERT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            m_Clock->Advance(1s);
            return m_Server->Statistics().Handshakes > handshakes && session->Manager().Connected();
        },
        10000));
    QString message;
    // A successful read shows the link taken up again carries module text.
    EXPECT_TRUE(session->Read(message)) << message.toStdString();
}

} // namespace
