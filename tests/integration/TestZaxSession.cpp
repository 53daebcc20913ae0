// The central server mode against the simulated server with the default module behind it, on
// loopback TCP: the client alone (authentication, the module probe, refusal, hostile records,
// windows on a clock moved by hand) and through the module session (a full read equal to one
// over USB, a write read back, lost and damaged records, a wrong password, a silent server
// declared lost and the link taken up again).
#include "Cli/CliSession.h"
#include "Common/MD5.h"
#include "Config/ConfigSnapshot.h"
#include "Connection/ConnectionManager.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemField.h"
#include "LogCapture.h"
#include "ManualMonotonicClock.h"
#include "SimDefaultModule.h"
#include "SimDemo.h"
#include "SimProcessPort.h"
#include "SimTables.h"
#include "SimZaxServer.h"
#include "RemoteSessionChecks.h"
#include "WaitUntil.h"
#include "Zax/ZaxClient.h"
#include "Zax/ZaxProtocol.h"
#include "Zax/ZaxTransport.h"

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

constexpr quint32 c_Own = 0x1A2FFE;

class ZaxFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Module = std::make_shared<TSimModule>();
        m_Tables = TSimDefaultModule::Install(*m_Module);
        m_Server = std::make_unique<TSimZaxServer>(m_Module);
        QString error;
        ASSERT_TRUE(m_Server->Start(0, &error)) << error.toStdString();
    }
    void TearDown() override
    {
        // What both sides said, when something went wrong.
        if (HasFailure()) {
            for (const QString &entry : m_Log.Entries().filter(S("(ZAX."))
                    + m_Log.Entries().filter(S("|SimZax")) + m_Log.Entries().filter(S("Manager")))
                std::cout << entry.toStdString() << '\n';
        }
    }
    TConnectorConfig Config() const
    {
        TConnectorConfig config;
        config.ServerAddress = S("127.0.0.1");
        config.ServerPort = m_Server->Port();
        config.OwnIdentifier = c_Own;
        config.ModuleIdentifier = m_Server->ModuleIdentifier();
        return config;
    }

    TLogCapture m_Log;
    std::shared_ptr<TManualMonotonicClock> m_Clock = std::make_shared<TManualMonotonicClock>();
    std::shared_ptr<TSimModule> m_Module;
    std::shared_ptr<TSimTables> m_Tables;
    std::unique_ptr<TSimZaxServer> m_Server;
};

// ---------------------------------------------------------------------------------------------
// The client alone

class ZaxLink : public ZaxFixture
{
protected:
    std::unique_ptr<TZaxClient> Opened()
    {
        auto client = std::make_unique<TZaxClient>(TZaxClientOptions { m_Clock });
        client->Open(Config());
        return client;
    }
    // Every frame's data of channel 6 in _Bytes, joined.
    static QString Channel6(const QByteArray &_Bytes)
    {
        TFrameScanner scanner;
        QByteArray text;
        scanner.Feed(_Bytes, [&](const TFrame &_Frame) {
            if (_Frame.Channel == 6)
                text += _Frame.Data;
        });
        return QString::fromUtf8(text);
    }
    QString ReadText(TZaxClient &_Client, const QString &_Until)
    {
        QByteArray bytes;
        WaitUntil([&] {
            QByteArray more;
            if (_Client.Read(more, 5))
                bytes += more;
            return Channel6(bytes).contains(_Until);
        });
        return Channel6(bytes);
    }
};

TEST_F(ZaxLink, AuthenticatesFindsTheModuleAndCarriesLongAndVeryLongMessages)
{
    std::unique_ptr<TZaxClient> client = Opened();
    ASSERT_TRUE(WaitUntil([&] { return client->GetIsConnected(); }));
    EXPECT_TRUE(client->Authenticated());
    EXPECT_EQ(m_Server->ClientIdentifier(), c_Own);
    EXPECT_EQ(m_Server->Statistics().Authentications, 1);
    // The probe's answer that proved the module reaches the reader too.
    EXPECT_TRUE(ReadText(*client, S("OK")).contains(S("Version:HW_Description=")));

    // Commands and answers of one long message, or very long ones in parts.
    for (const int size : { 3, 200, 700 }) {
        SCOPED_TRACE(size);
        QString value;
        for (int i = 0; i < size; ++i)
            value += i % 7 == 0 ? QChar(u'ő') : QChar(u'a' + i % 26);
        const QString command = S("PROP => SMSC4:CFG.NAME=") + value + S("\r\n");
        ASSERT_TRUE(client->Write(6, command.toUtf8()));
        ReadText(*client, S("\r\n"));
        ASSERT_FALSE(m_Module->CommandHistory().isEmpty());
        EXPECT_EQ(m_Module->CommandHistory().last(), command.trimmed());

        m_Module->SetProperty(S("SMSC4:CFG.NAME"), value);
        ASSERT_TRUE(client->Write(6, QByteArray("PROP => SMSC4:CFG.NAME?\r\n")));
        const QString answer = ReadText(*client, S("OK\r\n"));
        EXPECT_TRUE(answer.contains(S("SMSC4:CFG.NAME=") + value + S("\r\nOK\r\n"))) << answer.toStdString();
    }
    EXPECT_FALSE(client->GetConnectionFailed());
}

TEST_F(ZaxLink, ARefusalBlocksUntilCloseAndAModuleThatNeverAnswersFailsTheDataWindow)
{
    m_Server->SetRefuseAuthentication(true);
    std::unique_ptr<TZaxClient> client = Opened();
    ASSERT_TRUE(WaitUntil([&] { return client->Blocked(); }));
    EXPECT_FALSE(m_Log.Matching(S("Blocked.")).isEmpty());
    // No more handshakes while blocked, however long it waits.
    for (int i = 0; i < 5; ++i) {
        m_Clock->Advance(4s);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(m_Server->Statistics().Authentications, 1);
    EXPECT_FALSE(client->Authenticated());

    // Close clears the block; the next opening authenticates, but the module stays silent.
    client->Close();
    EXPECT_FALSE(client->Blocked());
    m_Server->ClearFaults();
    m_Server->SetModuleAbsent(true);
    client->Open(Config());
    ASSERT_TRUE(WaitUntil([&] { return client->Authenticated(); }));
    // The probe has gone out (its window started before this line was logged).
    ASSERT_TRUE(
        WaitUntil([&] { return !m_Log.Matching(S("Write PROP => Version:HW_Description?")).isEmpty(); }));
    EXPECT_FALSE(client->GetIsConnected());
    m_Clock->Advance(29s);
    EXPECT_FALSE(client->GetConnectionFailed());
    m_Clock->Advance(2s);
    EXPECT_TRUE(client->GetConnectionFailed());
    EXPECT_FALSE(client->GetIsConnected());
}

TEST_F(ZaxLink, ASilentServerFailsTheTestReportWindowAndALostStreamIsTakenUpAgain)
{
    std::unique_ptr<TZaxClient> client = Opened();
    ASSERT_TRUE(WaitUntil([&] { return client->GetIsConnected(); }));
    m_Server->SetSilent(true);
    const int reports = int(m_Log.Matching(S("Sending test report message type $05")).size());
    // An idle link reports after 45 seconds; unanswered for 14 it has failed.
    m_Clock->Advance(46s);
    ASSERT_TRUE(WaitUntil([&] {
        return m_Log.Matching(S("Sending test report message type $05")).size() > qsizetype(reports);
    }));
    m_Clock->Advance(13s);
    EXPECT_FALSE(client->GetConnectionFailed());
    m_Clock->Advance(1s);
    EXPECT_TRUE(client->GetConnectionFailed());
    EXPECT_FALSE(
        m_Log.Matching(S("Connection failed, elapsed time is 0 sec (data), 14 sec (test).")).isEmpty());

    // The server drops the stream: the client connects again one second later.
    m_Server->SetSilent(false);
    m_Server->DropConnection();
    ASSERT_TRUE(WaitUntil([&] { return !client->GetIsConnected(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(m_Server->Statistics().Connections, 1);
    m_Clock->Advance(1s);
    ASSERT_TRUE(WaitUntil([&] { return client->GetIsConnected(); }));
    EXPECT_EQ(m_Server->Statistics().Connections, 2);
}

TEST_F(ZaxLink, HostileRecordsAreDroppedAndTheLinkGoesOn)
{
    std::unique_ptr<TZaxClient> client = Opened();
    ASSERT_TRUE(WaitUntil([&] { return client->GetIsConnected(); }));
    QByteArray drained;
    client->Read(drained, 50);

    using namespace ZaxProtocol;
    TRecordCounter counter;
    TFrameSequence sequence;
    const QByteArray frames = BuildFrames(6, QByteArray("PROP => X=forged\r\nOK\r\n"), sequence);
    QByteArray hostile = QByteArray(7, '{') + QByteArray(3, '}');
    // A message in the module's name from another party, parts without a start, a record
    // under another key, and garbage between records.
    for (const QByteArray &block : MessageBlocks(frames, 0x777777, c_Own, counter))
        hostile += m_Server->SealForClient(block) + "}{";
    const QList<QByteArray> parts = MessageBlocks(frames, m_Server->ModuleIdentifier(), c_Own, counter);
    for (qsizetype i = 1; i < parts.size(); ++i)
        hostile += m_Server->SealForClient(parts[i]);
    hostile += Seal(parts.front(), QByteArray(16, '\x33'));
    m_Server->SendRaw(hostile);
    QByteArray bytes;
    EXPECT_FALSE(client->Read(bytes, 200));
    EXPECT_FALSE(m_Log.Matching(S("Message from 777777 dropped")).isEmpty());
    EXPECT_FALSE(m_Log.Matching(S("Message part without its start dropped")).isEmpty());

    // The real module still answers.
    ASSERT_TRUE(client->Write(6, QByteArray("PROP => ID:UID?\r\n")));
    EXPECT_TRUE(ReadText(*client, S("OK")).contains(S("ID:UID=")));
}

// konfex-sim --zax serves the same server as its own process; its standard input plays faults.
TEST_F(ZaxLink, TheSimulatorProcessServesTheCentralServerAndRefusesOnRequest)
{
    QProcess sim;
    TConnectorConfig config = Config();
    config.ServerPort = KonfexTest::StartSimulator(
        sim, { S("--zax"), S("0"), S("--zax-module"), S("0A0B0C") }, S("central server on"));
    ASSERT_NE(config.ServerPort, 0u);
    config.ModuleIdentifier = 0x0A0B0C;
    TZaxClient client(TZaxClientOptions { m_Clock });
    client.Open(config);
    ASSERT_TRUE(WaitUntil([&] { return client.GetIsConnected(); }));
    client.Close();

    sim.write("zax-refuse on\n");
    ASSERT_TRUE(sim.waitForBytesWritten(5000));
    ASSERT_TRUE(WaitUntil([&] {
        sim.waitForReadyRead(10);
        return sim.readAllStandardOutput().contains("ok");
    }));
    client.Open(config);
    EXPECT_TRUE(WaitUntil([&] { return client.Blocked(); }));
    client.DoBeforeDestroy();
    sim.terminate();
    EXPECT_TRUE(sim.waitForFinished(5000));
}

// ---------------------------------------------------------------------------------------------
// Through the module session

class ZaxSession : public ZaxFixture
{
protected:
    std::unique_ptr<TCliSession> MakeSession(int _ConnectTimeoutMs = 15000)
    {
        TCliSession::TOptions options;
        options.Mode = cmZax;
        options.ConnectTimeoutMs = _ConnectTimeoutMs;
        options.Settings = { { S("ZAX_GROUP_IDENTIFIER"), S("1A2") }, { S("ZAX_IDENTIFIER"), S("B3C") } };
        options.TimeOuts.TableMs = 3000;
        options.TimeOuts.OtherMs = 3000;
        options.PlugIn = [this](TTransportRegistry &_Transports) {
            TZaxTransportOptions zax;
            zax.Client.Clock = m_Clock;
            zax.ServerAddress = S("127.0.0.1");
            zax.ServerPort = m_Server->Port();
            _Transports.Register(ZaxTransport(zax));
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

TEST_F(ZaxSession, ReadEqualsTheModuleOverUsbAndAWriteIsReadBack)
{
    std::unique_ptr<TCliSession> session = Connected();
    EXPECT_EQ(m_Server->ClientIdentifier(), c_Own);
    EXPECT_GT(session->Main().Setting(S("ADMIN_PASSWORD_LEVEL")).AsInteger(), 0);
    ExpectReadEqualsUsbAndWriteLands(*session, *m_Module, S("Éjjeliőr ZAX"));
}

TEST_F(ZaxSession, LostAndDamagedRecordsAreSurvivedByTheRetries)
{
    std::unique_ptr<TCliSession> session = Connected();
    ExpectReadSurvives(
        *session, *m_Module, { [&] { m_Server->DropNext(1); }, [&] { m_Server->DamageNext(1); } });
    EXPECT_EQ(m_Server->Statistics().RecordsLost, 1);
}

TEST_F(ZaxSession, AWrongPasswordConnectsReadOnlyAndARefusingServerIsNoConnection)
{
    {
        std::unique_ptr<TCliSession> session = MakeSession();
        QString message;
        EXPECT_EQ(session->Connect(S("not the password"), message), TCliSession::crConnected);
        EXPECT_EQ(session->Main().Setting(S("ADMIN_PASSWORD_LEVEL")).AsInteger(), 0);
        EXPECT_TRUE(message.contains(S("read only"))) << message.toStdString();
    }
    m_Server->SetRefuseAuthentication(true);
    std::unique_ptr<TCliSession> session = MakeSession(3000);
    QString message;
    EXPECT_EQ(session->Connect(S(TSimDefaultModule::AdminPassword), message), TCliSession::crNoDevice);
    EXPECT_FALSE(session->Manager().Connected());
    EXPECT_FALSE(m_Log.Matching(S("Blocked.")).isEmpty());
}

TEST_F(ZaxSession, ASilentServerIsDeclaredLostAndTheLinkIsTakenUpAgain)
{
    std::unique_ptr<TCliSession> session = Connected();
    const int authentications = m_Server->Statistics().Authentications;
    m_Server->SetSilent(true);
    // Idle for 45 seconds: a test report goes out, unanswered; 14 seconds later the manager
    // closes the link and opens it again.
    m_Clock->Advance(46s);
    ASSERT_TRUE(
        WaitUntil([&] { return !m_Log.Matching(S("Sending test report message type $05")).isEmpty(); }));
    std::this_thread::sleep_for(50ms);
    m_Clock->Advance(14s);
    ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S("Connection lost, reconnecting")).isEmpty(); }));
    m_Server->SetSilent(false);
    // The manager tells the models on this thread: it is served while waiting.
    ASSERT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            m_Clock->Advance(1s);
            return m_Server->Statistics().Authentications > authentications && session->Manager().Connected();
        },
        10000));
    // The engine works on the new link.
    QString message;
    EXPECT_TRUE(session->Read(message)) << message.toStdString();
}

} // namespace
