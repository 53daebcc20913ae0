// The cloud relay mode against the simulated relay with the default module behind it, on
// loopback TCP: the client alone (login, both channels, refusals, hostile and broken frames,
// failure reports, pings and reply windows on a clock moved by hand, a refused connect tried
// again) and through the module session (a full read equal to one over USB, a write read
// back, lost and damaged messages, a wrong password, a silent relay declared lost and the
// link taken up again).
#include "Cli/CliSession.h"
#include "Config/ConfigSnapshot.h"
#include "Connection/ConnectionManager.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemField.h"
#include "DaveZav/DaveZavClient.h"
#include "DaveZav/DaveZavProtocol.h"
#include "DaveZav/DaveZavTransport.h"
#include "LogCapture.h"
#include "ManualMonotonicClock.h"
#include "SimDaveZavRelay.h"
#include "SimDefaultModule.h"
#include "SimProcessPort.h"
#include "SimTables.h"
#include "RemoteSessionChecks.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

using KonfexTest::ExpectReadEqualsUsbAndWriteLands;
using KonfexTest::ExpectReadSurvives;
using KonfexTest::WaitUntil;
using namespace std::chrono_literals;

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

class DaveZavFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Module = std::make_shared<TSimModule>();
        m_Tables = TSimDefaultModule::Install(*m_Module);
        m_Relay = std::make_unique<TSimDaveZavRelay>(m_Module);
        QString error;
        ASSERT_TRUE(m_Relay->Start(0, &error)) << error.toStdString();
    }
    void TearDown() override
    {
        // What both sides said, when something went wrong.
        if (HasFailure()) {
            for (const QString &entry : m_Log.Entries().filter(S("TCP"))
                    + m_Log.Entries().filter(S("|SimDaveZav")) + m_Log.Entries().filter(S("Manager")))
                std::cout << entry.toStdString() << '\n';
        }
    }

    TLogCapture m_Log;
    std::shared_ptr<TManualMonotonicClock> m_Clock = std::make_shared<TManualMonotonicClock>();
    std::shared_ptr<TSimModule> m_Module;
    std::shared_ptr<TSimTables> m_Tables;
    std::unique_ptr<TSimDaveZavRelay> m_Relay;
};

// ---------------------------------------------------------------------------------------------
// The client alone

class DaveZavLink : public DaveZavFixture
{
protected:
    std::unique_ptr<TTCPClient> Opened()
    {
        auto client = std::make_unique<TTCPClient>(TTCPClientOptions { m_Clock });
        client->Open(S("127.0.0.1"), m_Relay->Port(), TSimDaveZavRelay::DefaultSimIdentifier);
        return client;
    }
    static QString ReadCM(TTCPClient &_Client)
    {
        QByteArray text;
        WaitUntil([&] { return _Client.ReadFromCM(text, 5); });
        return QString::fromUtf8(text);
    }
    // Moves the clock in steps, so that the worker sees each one.
    void Advance(std::chrono::seconds _By)
    {
        for (auto left = _By; left > 0s; left -= 1s) {
            m_Clock->Advance(1s);
            std::this_thread::sleep_for(2ms);
        }
        std::this_thread::sleep_for(20ms);
    }
};

TEST_F(DaveZavLink, LogsInCarriesBothChannelsAndClosesThem)
{
    std::unique_ptr<TTCPClient> client = Opened();
    ASSERT_TRUE(WaitUntil([&] { return client->IsAuthenticated(); }));
    EXPECT_EQ(m_Relay->SelectedModule(), TSimDaveZavRelay::DefaultSimIdentifier);
    EXPECT_EQ(m_Relay->Statistics().Logins, 1);
    EXPECT_EQ(m_Relay->Statistics().Proofs, 1);
    // The proof never reaches the log.
    static const QRegularExpression proof(S("SRCAUTH=[0-9A-F]{4}"));
    EXPECT_TRUE(m_Log.Entries().filter(proof).isEmpty());

    // Commands and answers, with text beyond ASCII.
    const QString name = S("Őrház \"B\" épület");
    m_Module->SetProperty(S("SMSC4:CFG.NAME"), name);
    ASSERT_TRUE(client->WriteToCM("PROP => SMSC4:CFG.NAME?\r\n"));
    EXPECT_EQ(ReadCM(*client), S("SMSC4:CFG.NAME=") + name + S("\r\nOK\r\n"));
    ASSERT_TRUE(client->WriteToCM(QString(S("PROP => SMSC4:CFG.NAME=Új\r\n")).toUtf8()));
    EXPECT_FALSE(ReadCM(*client).isEmpty());
    ASSERT_FALSE(m_Module->CommandHistory().isEmpty());
    EXPECT_EQ(m_Module->CommandHistory().last(), S("PROP => SMSC4:CFG.NAME=Új"));

    // The status channel both ways.
    m_Relay->SendStatus("ALARM 3");
    QByteArray status;
    ASSERT_TRUE(WaitUntil([&] { return client->ReadFromST(status); }));
    EXPECT_EQ(status, QByteArray("ALARM 3"));
    ASSERT_TRUE(client->WriteToST("ACK"));
    EXPECT_TRUE(WaitUntil([&] { return m_Relay->Statistics().StatusFromProgram == 1; }));

    // A command answered late is not taken for the answer of the next one.
    m_Relay->SendRaw(DaveZavProtocol::Frame("CMlate answer"));
    ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S("CM data = late answer")).isEmpty(); }));
    ASSERT_TRUE(client->WriteToCM("PROP => ID:UID?\r\n"));
    EXPECT_TRUE(ReadCM(*client).startsWith(S("ID:UID=")));
    EXPECT_FALSE(m_Log.Matching(S("Clear buffer before send")).isEmpty());

    client->Close();
    EXPECT_TRUE(WaitUntil([&] { return m_Relay->Statistics().Closes == 2; }));
    EXPECT_FALSE(client->WriteToCM("PROP => ID:UID?\r\n"));
    EXPECT_FALSE(client->GetConnectionFailed());
}

TEST_F(DaveZavLink, ARefusedLoginIsTriedAgainFiveSecondsLater)
{
    const struct
    {
        const char *Name;
        std::function<void(TSimDaveZavRelay &)> Fault;
        const char *Logged;
    } cases[] = {
        { "wrong proof", [](TSimDaveZavRelay &_Relay) { _Relay.SetRefuseLogin(true); }, "refused the login" },
        { "unknown module", [](TSimDaveZavRelay &_Relay) { _Relay.SetSimIdentifier(S("1111")); },
            "did not take the module" },
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        m_Relay->ClearFaults();
        m_Relay->SetSimIdentifier(TSimDaveZavRelay::DefaultSimIdentifier);
        test.Fault(*m_Relay);
        const int logins = m_Relay->Statistics().Logins;
        std::unique_ptr<TTCPClient> client = Opened();
        ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S(test.Logged)).isEmpty(); }));
        ASSERT_TRUE(WaitUntil([&] { return m_Relay->Statistics().Logins == logins + 1; }));
        std::this_thread::sleep_for(30ms);
        EXPECT_FALSE(client->IsAuthenticated());
        EXPECT_EQ(m_Relay->Statistics().Logins, logins + 1);

        m_Relay->ClearFaults();
        m_Relay->SetSimIdentifier(TSimDaveZavRelay::DefaultSimIdentifier);
        Advance(5s);
        ASSERT_TRUE(WaitUntil([&] { return client->IsAuthenticated(); }));
        EXPECT_EQ(m_Relay->Statistics().Logins, logins + 2);
        m_Log.Clear();
    }
}

TEST_F(DaveZavLink, SilenceAfterAPingOrACommandFailsTheLinkAfterThirtySeconds)
{
    std::unique_ptr<TTCPClient> client = Opened();
    ASSERT_TRUE(WaitUntil([&] { return client->IsAuthenticated(); }));

    // A link quiet for a minute pings; the relay's answer keeps it good.
    Advance(61s);
    ASSERT_TRUE(WaitUntil([&] { return m_Relay->Statistics().Pings == 1; }));
    Advance(31s);
    EXPECT_FALSE(client->GetConnectionFailed());

    // The module behind the relay does not answer: the relay's acknowledgement is no answer.
    m_Relay->SetModuleAbsent(true);
    ASSERT_TRUE(client->WriteToCM("PROP => ID:UID?\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S("Command taken by the relay")).isEmpty(); }));
    Advance(30s);
    EXPECT_FALSE(client->GetConnectionFailed());
    Advance(2s);
    EXPECT_TRUE(client->GetConnectionFailed());

    // A silent relay: the ping goes unanswered.
    client->Close();
    m_Relay->ClearFaults();
    client->Open(S("127.0.0.1"), m_Relay->Port(), TSimDaveZavRelay::DefaultSimIdentifier);
    ASSERT_TRUE(WaitUntil([&] { return client->IsAuthenticated(); }));
    EXPECT_FALSE(client->GetConnectionFailed());
    m_Relay->SetSilent(true);
    const qsizetype pings = m_Log.Matching(S("Ping..")).size();
    Advance(61s);
    ASSERT_TRUE(WaitUntil([&] { return m_Log.Matching(S("Ping..")).size() > pings; }));
    Advance(29s);
    EXPECT_FALSE(client->GetConnectionFailed());
    Advance(3s);
    EXPECT_TRUE(client->GetConnectionFailed());
}

TEST_F(DaveZavLink, BrokenAndHostileInputIsDroppedAndAFailureReportStartsAgain)
{
    std::unique_ptr<TTCPClient> client = Opened();
    ASSERT_TRUE(WaitUntil([&] { return client->IsAuthenticated(); }));

    // Noise, a damaged frame, a message of no known kind and a ping answer reach nobody; a
    // frame split between two reads is joined.
    QByteArray damaged = DaveZavProtocol::Frame("CMforged\r\nOK\r\n");
    damaged[4] = 'X';
    m_Relay->SendRaw(QByteArray("garbage\x1b") + damaged + DaveZavProtocol::Frame("XXhello")
        + DaveZavProtocol::Frame("SRPING=90"));
    const QByteArray split = DaveZavProtocol::Frame("CMsplit\r\nOK\r\n");
    m_Relay->SendRaw(split.left(5));
    std::this_thread::sleep_for(30ms);
    m_Relay->SendRaw(split.mid(5));
    EXPECT_EQ(ReadCM(*client), S("split\r\nOK\r\n"));
    QByteArray more;
    EXPECT_FALSE(client->ReadFromCM(more, 50));
    EXPECT_FALSE(m_Log.Matching(S("wrong checksum")).isEmpty());
    EXPECT_FALSE(m_Log.Matching(S("Message of unknown kind dropped")).isEmpty());

    // The relay reports a failure: the stream is closed and opened again within 5 seconds.
    m_Relay->SendRaw(DaveZavProtocol::Frame("SRSTATUS=7"));
    ASSERT_TRUE(WaitUntil([&] { return !client->IsAuthenticated(); }));
    EXPECT_FALSE(m_Log.Matching(S("Connection or authentication failed")).isEmpty());
    Advance(5s);
    ASSERT_TRUE(WaitUntil([&] { return client->IsAuthenticated(); }));
    EXPECT_EQ(m_Relay->Statistics().Connections, 2);
    // The relay gave the session back to the program that kept it.
    ASSERT_TRUE(client->WriteToCM("PROP => ID:UID?\r\n"));
    EXPECT_TRUE(ReadCM(*client).startsWith(S("ID:UID=")));
}

TEST_F(DaveZavLink, ARefusedConnectIsTriedAgainEveryFiveSeconds)
{
    const quint16 port = m_Relay->Port();
    m_Relay->Stop();
    TTCPClient client(TTCPClientOptions { m_Clock });
    client.Open(S("127.0.0.1"), port, TSimDaveZavRelay::DefaultSimIdentifier);
    ASSERT_TRUE(WaitUntil([&] { return m_Log.Matching(S("Connect failed")).size() == 1; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(m_Log.Matching(S("Connect failed")).size(), 1);
    Advance(5s);
    ASSERT_TRUE(WaitUntil([&] { return m_Log.Matching(S("Connect failed")).size() == 2; }));
    EXPECT_FALSE(client.GetConnectionFailed());

    QString error;
    ASSERT_TRUE(m_Relay->Start(port, &error)) << error.toStdString();
    Advance(5s);
    EXPECT_TRUE(WaitUntil([&] { return client.IsAuthenticated(); }));
}

// konfex-sim --davezav serves the same relay as its own process; its standard input plays faults.
TEST_F(DaveZavLink, TheSimulatorProcessServesTheRelayAndRefusesOnRequest)
{
    QProcess sim;
    const quint16 port = KonfexTest::StartSimulator(
        sim, { S("--davezav"), S("0"), S("--davezav-module"), S("4455") }, S("cloud relay on"));
    ASSERT_NE(port, 0u);
    TTCPClient client(TTCPClientOptions { m_Clock });
    client.Open(S("127.0.0.1"), port, S("4455"));
    ASSERT_TRUE(WaitUntil([&] { return client.IsAuthenticated(); }));
    client.Close();

    sim.write("davezav-refuse on\n");
    ASSERT_TRUE(sim.waitForBytesWritten(5000));
    ASSERT_TRUE(WaitUntil([&] {
        sim.waitForReadyRead(10);
        return sim.readAllStandardOutput().contains("ok");
    }));
    client.Open(S("127.0.0.1"), port, S("4455"));
    EXPECT_TRUE(WaitUntil([&] { return !m_Log.Matching(S("refused the login")).isEmpty(); }));
    EXPECT_FALSE(client.IsAuthenticated());
    client.DoBeforeDestroy();
    sim.terminate();
    EXPECT_TRUE(sim.waitForFinished(5000));
}

// ---------------------------------------------------------------------------------------------
// Through the module session

class DaveZavSession : public DaveZavFixture
{
protected:
    std::unique_ptr<TCliSession> MakeSession(int _ConnectTimeoutMs = 15000)
    {
        TCliSession::TOptions options;
        options.Mode = cmDaveZav;
        options.ConnectTimeoutMs = _ConnectTimeoutMs;
        options.Settings = { { S("DAVEZAV_IDENTIFIER"), TSimDaveZavRelay::DefaultSimIdentifier } };
        options.TimeOuts.TableMs = 3000;
        options.TimeOuts.OtherMs = 3000;
        options.PlugIn = [this](TTransportRegistry &_Transports) {
            TDaveZavTransportOptions relay;
            relay.Client.Clock = m_Clock;
            relay.ServerAddress = S("127.0.0.1");
            relay.ServerPort = m_Relay->Port();
            _Transports.Register(DaveZavTransport(relay));
        };
        return std::make_unique<TCliSession>(options);
    }
    std::unique_ptr<TCliSession> Connected(const char *_Password = TSimDefaultModule::AdminPassword)
    {
        std::unique_ptr<TCliSession> session = MakeSession();
        QString message;
        EXPECT_EQ(session->Connect(S(_Password), message), TCliSession::crConnected) << message.toStdString();
        return session;
    }
};

TEST_F(DaveZavSession, ReadEqualsTheModuleOverUsbAndAWriteIsReadBack)
{
    std::unique_ptr<TCliSession> session = Connected();
    EXPECT_GT(session->Main().Setting(S("ADMIN_PASSWORD_LEVEL")).AsInteger(), 0);
    // A status message of the module goes to channel 4, which nothing reads: it changes nothing.
    m_Relay->SendStatus("ALARM 3");
    ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S("ST data = ALARM 3")).isEmpty(); }));
    ExpectReadEqualsUsbAndWriteLands(*session, *m_Module, S("Éjjeliőr felhő"));
    EXPECT_TRUE(WaitUntil([&] { return m_Relay->Statistics().Closes == 2; }));
}

TEST_F(DaveZavSession, LostAndDamagedMessagesAreSurvivedByTheRetries)
{
    std::unique_ptr<TCliSession> session = Connected();
    // The acknowledgement and the answer of one command, then two frames spoilt.
    ExpectReadSurvives(
        *session, *m_Module, { [&] { m_Relay->DropNext(2); }, [&] { m_Relay->DamageNext(2); } });
    EXPECT_EQ(m_Relay->Statistics().FramesLost, 2);
    EXPECT_FALSE(m_Log.Matching(S("wrong checksum")).isEmpty());
}

TEST_F(DaveZavSession, AWrongPasswordConnectsReadOnlyAndARefusingRelayIsNoConnection)
{
    {
        std::unique_ptr<TCliSession> session = MakeSession();
        QString message;
        EXPECT_EQ(session->Connect(S("not the password"), message), TCliSession::crConnected);
        EXPECT_EQ(session->Main().Setting(S("ADMIN_PASSWORD_LEVEL")).AsInteger(), 0);
        EXPECT_TRUE(message.contains(S("read only"))) << message.toStdString();
    }
    m_Relay->SetRefuseLogin(true);
    std::unique_ptr<TCliSession> session = MakeSession(3000);
    QString message;
    EXPECT_EQ(session->Connect(S(TSimDefaultModule::AdminPassword), message), TCliSession::crNoDevice);
    EXPECT_FALSE(session->Manager().Connected());
    EXPECT_FALSE(m_Log.Matching(S("refused the login")).isEmpty());
}

TEST_F(DaveZavSession, ASilentRelayIsDeclaredLostAndTheLinkIsTakenUpAgain)
{
    std::unique_ptr<TCliSession> session = Connected();
    const int logins = m_Relay->Statistics().Logins;
    m_Relay->SetSilent(true);
    // Quiet for a minute: a ping goes out, unanswered; 31 seconds later the manager closes
    // the link and opens it again.
    m_Clock->Advance(61s);
    ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S("Ping..")).isEmpty(); }));
    std::this_thread::sleep_for(50ms);
    m_Clock->Advance(31s);
    ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S("Connection lost, reconnecting")).isEmpty(); }));
    m_Relay->SetSilent(false);
    // The manager tells the models on this thread: it is served while waiting.
    ASSERT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            m_Clock->Advance(1s);
            return m_Relay->Statistics().Logins > logins && session->Manager().Connected();
        },
        10000));
    QString message;
    EXPECT_TRUE(session->Read(message)) << message.toStdString();
}

} // namespace
