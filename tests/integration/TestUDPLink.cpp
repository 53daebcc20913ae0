// The direct IP client against the simulated module's UDP side, on loopback: the datagram
// block rule, the key exchange and its local port, keep-alive and failure windows on a clock
// moved by hand, faults and hostile datagrams, masking of password digests, the goodbye.
#include "Common/LogType.h"
#include "LogCapture.h"
#include "ManualMonotonicClock.h"
#include "SimProcessPort.h"
#include "SimUdpPeer.h"
#include "UDP/UDPClient.h"
#include "UDP/UDPPacket.h"
#include "UDP/UDPSocket.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

using KonfexTest::WaitUntil;
using namespace std::chrono_literals;

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// Each expected size is 2 plus 16 per block, where the blocks must hold the text plus 4 header
// bytes. For 0 and 12 bytes, 4 and 16 fit one block, giving 18. For 13 bytes, 17 needs two blocks,
// giving 34. For 1000 bytes, 1004 needs 63 blocks (1008), giving 1010.
TEST(UDPPacket, DatagramSizesFollowTheBlockRule)
{
    // A fresh random key each run, so the sizes and the round trip cannot depend on one particular
    // key.
    const QByteArray key = UDPPacket::RandomKey();
    const struct
    {
        int TextBytes;
        int DatagramBytes;
    } cases[] = { { 0, 18 }, { 12, 18 }, { 13, 34 }, { 28, 34 }, { 29, 50 }, { 1000, 1010 } };
    for (const auto &test : cases) {
        const QByteArray text(test.TextBytes, 'x');
        const QByteArray datagram = UDPPacket::DataDatagram(text, key);
        EXPECT_EQ(datagram.size(), test.DatagramBytes) << test.TextBytes;
        // The random prefix is never 0-4, so a data datagram never looks like a key or a goodbye.
        EXPECT_GE(quint8(datagram.at(0)), 5);
        EXPECT_GE(quint8(datagram.at(1)), 5);
        QByteArray decoded;
        // ASSERT ends the whole test at the first case that fails to decode, so a broken decoder
        // reports one case rather than seven.
        ASSERT_EQ(UDPPacket::DecodeData(datagram, key, decoded), UDPPacket::drOk);
        EXPECT_EQ(decoded, text);
    }
}

TEST(UDPPacket, DecodingRefusesWhatTheBlockCannotHold)
{
    const QByteArray key = UDPPacket::RandomKey();
    // Builds _Blocks plain 16-byte blocks with a little-endian length in bytes 2 and 3. For 60000
    // (0xEA60), byte 2 is 0x60 and byte 3 is 0xEA, far beyond the 28 bytes that two blocks can
    // hold.
    const auto block = [](int _Length, int _Blocks) {
        QByteArray bytes(_Blocks * UDPPacket::BlockSize, 'a');
        bytes[2] = char(_Length & 0xFF);
        bytes[3] = char(_Length >> 8);
        return bytes;
    };
    // The first three sizes are not 2 plus a multiple of 16 (10 is two prefix bytes and half a
    // block). The next two declare more text than their blocks hold (12 per block, less 4 per
    // extra). The last two sit exactly at that capacity and must pass. The filler byte 7 is above
    // the 0–4 range the previous test keeps data prefixes out of.
    const struct
    {
        const char *Name;
        QByteArray Datagram;
        UDPPacket::TDecodeResult Result;
    } cases[] = {
        { "2 bytes", QByteArray(2, '\x07'), UDPPacket::drWrongSize },
        { "17 bytes", QByteArray(17, '\x07'), UDPPacket::drWrongSize },
        { "header only plus half a block", QByteArray(10, '\x07'), UDPPacket::drWrongSize },
        { "length 13 in one block", UDPPacket::EncryptBlock(block(13, 1), key), UDPPacket::drBadLength },
        { "length 60000 in two blocks", UDPPacket::EncryptBlock(block(60000, 2), key),
            UDPPacket::drBadLength },
        { "length 12 fills one block", UDPPacket::EncryptBlock(block(12, 1), key), UDPPacket::drOk },
        { "length 28 fills two blocks", UDPPacket::EncryptBlock(block(28, 2), key), UDPPacket::drOk },
    };
    for (const auto &test : cases) {
        QByteArray text;
        // Only the result code is compared; the decoded text is thrown away.
        EXPECT_EQ(UDPPacket::DecodeData(test.Datagram, key, text), test.Result) << test.Name;
    }
}

// A session of one client with the simulated module's UDP side.
class UDPLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Module = std::make_shared<TSimModule>();
        m_Module->SetProperty(S("ID:UID"), S("00A1B2C3D4"));
        m_Peer = std::make_unique<TSimUdpPeer>(m_Module);
        QString error;
        // Port 0 lets Start pick the port; the fixture reads it back through Port() for the client
        // options.
        ASSERT_TRUE(m_Peer->Start(0, &error)) << error.toStdString();
        // A range of its own for each run, so parallel runs rarely meet.
        m_Options.PortBase = quint16(20000 + QRandomGenerator::global()->bounded(40) * 1000);
        // bounded(40) gives 0 to 39, so the base is one of 20000, 21000 … 59000. With a span of
        // 1000 the highest port a client may use is 59999.
        m_Options.PortSpan = 1000;
        m_Options.ModulePort = m_Peer->Port();
        // The client reads time from this clock, so keep-alive and failure windows move only when
        // a test calls Advance.
        m_Options.Clock = m_Clock;
    }
    void TearDown() override
    {
        // The client goes first, so the goodbye it sends on destruction (see
        // CloseSaysGoodbyeAndReleasesThePort) is sent while the peer still exists.
        m_Client.reset();
        m_Peer.reset();
    }

    // Replaces any earlier client and copies m_Options as they stand now, so a test that changes
    // options, such as the simulator port, must do so before this call.
    TUDPClient &MakeClient()
    {
        m_Client = std::make_unique<TUDPClient>(m_Options);
        return *m_Client;
    }
    // Only the module address is set; the port comes from m_Options.ModulePort.
    TConnectorConfig Config() const
    {
        TConnectorConfig config;
        config.ModuleIpAddress = S("127.0.0.1");
        return config;
    }
    // A client with a session.
    TUDPClient &Connected()
    {
        TUDPClient &client = MakeClient();
        client.Open(Config());
        // EXPECT rather than ASSERT, so the client is returned even when the session never comes
        // up and later checks fail on their own.
        EXPECT_TRUE(WaitUntil([&] { return client.Authenticated(); }));
        return client;
    }
    // Writes _Command and waits for its reply.
    QString RoundTrip(TUDPClient &_Client, const QString &_Command, int _WaitMs = 2000)
    {
        EXPECT_TRUE(_Client.Write(_Command, true));
        QString reply;
        // The result of Read is ignored; when nothing arrives within _WaitMs the reply stays
        // empty, which is what the lost-reply checks compare against.
        _Client.Read(reply, _WaitMs);
        return reply;
    }
    // Nothing reaches the reader for a while.
    static bool NothingDelivered(TUDPClient &_Client)
    {
        QString text;
        // 150 ms is the whole window: a false Read means nothing reached the reader.
        return !_Client.Read(text, 150);
    }

    // Captures log lines for the length of the test; the tests wait on Matching to learn that the
    // client has acted on a datagram.
    TLogCapture m_Log;
    std::shared_ptr<TManualMonotonicClock> m_Clock = std::make_shared<TManualMonotonicClock>();
    std::shared_ptr<TSimModule> m_Module;
    std::unique_ptr<TSimUdpPeer> m_Peer;
    TUDPClientOptions m_Options;
    std::unique_ptr<TUDPClient> m_Client;
};

TEST_F(UDPLink, KeyExchangeFromTheLocalRangeThenCommandsAndTheirSizes)
{
    TUDPClient &client = Connected();
    const quint16 port = client.LocalPort();
    EXPECT_GE(port, m_Options.PortBase);
    EXPECT_LT(port, m_Options.PortBase + m_Options.PortSpan);
    // The peer saw the key request come from the same port the client reports.
    EXPECT_EQ(m_Peer->Client().Port, port);
    EXPECT_EQ(m_Peer->Statistics().KeyExchanges, 1);

    EXPECT_EQ(RoundTrip(client, S("PROP => ID:UID?")), S("ID:UID=00A1B2C3D4\r\nOK\r\n"));
    // 12 and 13 bytes of text: one block, then two.
    RoundTrip(client, S("PROP => A=1\r"));
    RoundTrip(client, S("PROP => AB=1\r"));
    // The test expects one entry per command written (three), so the sizes of the second and third
    // commands are at indexes 1 and 2. "PROP => A=1\r" is 12 characters and "PROP => AB=1\r" is
    // 13.
    const QList<int> sizes = m_Peer->DataSizes();
    ASSERT_EQ(sizes.size(), 3);
    EXPECT_EQ(sizes.at(1), 18);
    EXPECT_EQ(sizes.at(2), 34);
}

TEST_F(UDPLink, ATakenLocalPortMovesToAnotherOfTheRange)
{
    TUDPClient &client = MakeClient();
    TUDPSocket squatter;
    QString error;
    // The squatter holds the preferred port on loopback before Open, so the client must find it
    // taken.
    ASSERT_TRUE(squatter.Bind(TUDPAddress::Loopback, client.PreferredPort(), error)) << error.toStdString();
    client.Open(Config());
    ASSERT_TRUE(WaitUntil([&] { return client.Authenticated(); }));
    EXPECT_NE(client.LocalPort(), client.PreferredPort());
    EXPECT_GE(client.LocalPort(), m_Options.PortBase);
    EXPECT_LT(client.LocalPort(), m_Options.PortBase + m_Options.PortSpan);
    EXPECT_FALSE(m_Log.Matching(S("is taken, trying another")).isEmpty());
    EXPECT_EQ(RoundTrip(client, S("PROP => ID:UID?")), S("ID:UID=00A1B2C3D4\r\nOK\r\n"));
}

TEST_F(UDPLink, KeepAliveAfterFifteenIdleSecondsIsAnsweredButNotDelivered)
{
    TUDPClient &client = Connected();
    RoundTrip(client, S("PROP => ID:UID?"));
    // Clears the round trip's command so that any later entry can only come from the keep-alive.
    m_Module->ClearCommandHistory();
    // One second short of the 15-second idle mark: no keep-alive may go out yet.
    m_Clock->Advance(14s);
    EXPECT_TRUE(NothingDelivered(client));
    EXPECT_TRUE(m_Module->CommandHistory().isEmpty());

    m_Clock->Advance(1s);
    ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S("Ping answer package received.")).isEmpty(); }));
    // The keep-alive is a state query sent to the module; its answer is logged and then kept from
    // the reader.
    EXPECT_EQ(m_Module->CommandHistory(), QStringList { S("PROP => REM:STATE?") });
    EXPECT_TRUE(NothingDelivered(client));
    EXPECT_FALSE(client.GetConnectionFailed());
    // The session goes on.
    EXPECT_EQ(RoundTrip(client, S("PROP => ID:UID?")), S("ID:UID=00A1B2C3D4\r\nOK\r\n"));
}

TEST_F(UDPLink, ASilentModuleFailsAfterTheWindow)
{
    const struct
    {
        const char *Name;
        bool WithData; // an unanswered command, or only the keep-alive
        std::chrono::seconds BeforeWindow;
    } cases[] = { { "unanswered command", true, 0s }, { "unanswered keep-alive", false, 15s } };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        // The log is cleared so the keep-alive line waited for below belongs to this case and not
        // to the previous one.
        m_Log.Clear();
        // Each case gets a new client; MakeClient drops the previous one.
        TUDPClient &client = Connected();
        m_Peer->SetSilent(true);
        if (test.WithData) {
            ASSERT_TRUE(client.Write(S("PROP => ID:UID?"), true));
        }
        m_Clock->Advance(test.BeforeWindow);
        if (!test.WithData) {
            // Waits until the keep-alive has really been sent, so the 20 and 21 seconds that
            // follow are counted from it.
            ASSERT_TRUE(
                WaitUntil([&] { return !m_Log.Matching(S("Sending test report message..")).isEmpty(); }));
        }
        m_Clock->Advance(20s);
        EXPECT_FALSE(client.GetConnectionFailed());
        m_Clock->Advance(1s);
        EXPECT_TRUE(client.GetConnectionFailed());
        // A new opening starts the windows afresh.
        m_Peer->SetSilent(false);
        client.Close();
        client.Open(Config());
        ASSERT_TRUE(WaitUntil([&] { return client.Authenticated(); }));
        EXPECT_FALSE(client.GetConnectionFailed());
        EXPECT_EQ(RoundTrip(client, S("PROP => ID:UID?")), S("ID:UID=00A1B2C3D4\r\nOK\r\n"));
    }
}

TEST_F(UDPLink, HostileDatagramsAreDroppedWithALogLineAndTheSessionGoesOn)
{
    TUDPClient &client = Connected();
    // One plain block declaring _Length bytes of text; 300 is far over the 12 that a single block
    // holds.
    const auto lengthBlock = [](int _Length) {
        QByteArray block(UDPPacket::BlockSize, 'z');
        block[2] = char(_Length & 0xFF);
        block[3] = char(_Length >> 8);
        return block;
    };
    enum TFrom { fmPeer, fmOtherPort, fmOtherAddress };
    const struct
    {
        const char *Name;
        QByteArray Datagram;
        TFrom From;
        const char *LogLine;
    } cases[] = {
        { "wrong size", QByteArray(33, '\x09'), fmPeer, "Wrong package received. Size = 33" },
        { "2 bytes", QByteArray(2, '\x09'), fmPeer, "Wrong package received. Size = 2" },
        { "length beyond the block", m_Peer->EncryptForClient(lengthBlock(300)), fmPeer,
            "exceeds its 16-byte block" },
        { "data from another port", m_Peer->EncryptForClient(lengthBlock(4)), fmOtherPort,
            "from another sender" },
        { "data from another address", m_Peer->EncryptForClient(lengthBlock(4)), fmOtherAddress,
            "from another sender" },
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        m_Log.Clear();
        if (test.From == fmPeer) {
            ASSERT_TRUE(m_Peer->SendToClient(test.Datagram));
        } else {
            TUDPSocket stranger;
            QString error;
            const quint32 address
                = test.From == fmOtherAddress ? TUDPAddress::Loopback + 1 : TUDPAddress::Loopback;
            ASSERT_TRUE(stranger.Bind(address, 0, error)) << error.toStdString();
            ASSERT_TRUE(stranger.SendTo({ TUDPAddress::Loopback, client.LocalPort() }, test.Datagram, error));
        }
        ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S(test.LogLine)).isEmpty(); }));
        // Besides the log line, nothing may be queued for the reader.
        EXPECT_TRUE(NothingDelivered(client));
        // The same session still answers after each refusal, with no new key exchange.
        EXPECT_EQ(RoundTrip(client, S("PROP => ID:UID?")), S("ID:UID=00A1B2C3D4\r\nOK\r\n"));
    }
}

TEST_F(UDPLink, AForgedKeepAliveAnswerDoesNotHideASilentModule)
{
    TUDPClient &client = Connected();
    m_Peer->SetSilent(true);
    m_Clock->Advance(15s);
    ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S("Sending test report message..")).isEmpty(); }));
    TUDPSocket forger;
    QString error;
    ASSERT_TRUE(forger.Bind(TUDPAddress::Loopback, 0, error));
    // 18 bytes is the size of a one-block datagram and 0x33 is above the 0–4 range, so the
    // datagram has the form of a keep-alive answer; only the foreign source port gives it away.
    ASSERT_TRUE(forger.SendTo({ TUDPAddress::Loopback, client.LocalPort() }, QByteArray(18, '\x33'), error));
    ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S("from another sender")).isEmpty(); }));
    // The forged datagram must not count as the answer, so the failure window keeps running from
    // the keep-alive.
    EXPECT_TRUE(m_Log.Matching(S("Ping answer package received.")).isEmpty());
    m_Clock->Advance(21s);
    EXPECT_TRUE(client.GetConnectionFailed());
}

TEST_F(UDPLink, AFakeKeyAnswerFromAnotherPortIsNotAdopted)
{
    // The silent peer leaves the first key request unanswered, so the forged answer is the only
    // one that arrives.
    m_Peer->SetSilent(true);
    TUDPClient &client = MakeClient();
    client.Open(Config());
    // A nonzero local port means the socket is bound and the forger has somewhere to send.
    ASSERT_TRUE(WaitUntil([&] { return client.LocalPort() != 0; }));
    TUDPSocket forger;
    QString error;
    ASSERT_TRUE(forger.Bind(TUDPAddress::Loopback, 0, error));
    // A well-formed key answer built from two random keys; it is refused only because it comes
    // from another port.
    ASSERT_TRUE(forger.SendTo({ TUDPAddress::Loopback, client.LocalPort() },
        UDPPacket::KeyAnswer(UDPPacket::RandomKey(), UDPPacket::RandomKey()), error));
    ASSERT_TRUE(WaitUntil([&] { return !m_Log.Matching(S("from another sender")).isEmpty(); }));
    EXPECT_FALSE(client.Authenticated());

    // The module wakes up; the next key request (30 s later) gets the real key.
    m_Peer->SetSilent(false);
    m_Clock->Advance(29s);
    // The 100 ms limit makes this a check that authentication does not happen at 29 s.
    EXPECT_FALSE(WaitUntil([&] { return client.Authenticated(); }, 100));
    m_Clock->Advance(1s);
    ASSERT_TRUE(WaitUntil([&] { return client.Authenticated(); }));
    EXPECT_EQ(RoundTrip(client, S("PROP => ID:UID?")), S("ID:UID=00A1B2C3D4\r\nOK\r\n"));
}

TEST_F(UDPLink, LostDamagedAndLateRepliesLeaveTheSessionWorking)
{
    TUDPClient &client = Connected();
    const QString good = S("ID:UID=00A1B2C3D4\r\nOK\r\n");
    // The dropped reply leaves the 200 ms read empty, and only this drop is counted in Lost at the
    // end.
    m_Peer->DropNext(1);
    EXPECT_EQ(RoundTrip(client, S("PROP => ID:UID?"), 200), QString());
    m_Peer->DamageNext(1);
    EXPECT_EQ(RoundTrip(client, S("PROP => ID:UID?"), 200), QString());
    // The damaged reply decodes to a length its block cannot hold, which is logged and dropped.
    EXPECT_FALSE(m_Log.Matching(S("exceeds its")).isEmpty());
    m_Peer->DelayNext(1, 300);
    // The reply arrives 300 ms late, which is still inside the 2000 ms read.
    EXPECT_EQ(RoundTrip(client, S("PROP => ID:UID?"), 2000), good);
    EXPECT_EQ(RoundTrip(client, S("PROP => ID:UID?")), good);
    EXPECT_EQ(m_Peer->Statistics().Lost, 1);
}

TEST_F(UDPLink, NoPasswordDigestInTheLogNotEvenInHex)
{
    TUDPClient &client = Connected();
    const QString digest = S("0123456789ABCDEF0123456789ABCDEF");
    // Sets the module's first digest so that the PERM:AP1 write is accepted with OK.
    m_Module->SetPasswordDigests(digest, QString());
    EXPECT_TRUE(RoundTrip(client, S("PROP => PERM:AP1=") + digest + S("\r\n")).endsWith(S("OK\r\n")));
    const QString log = m_Log.Entries().join(u'\n');
    EXPECT_TRUE(log.contains(S("Write data. Data = PROP => PERM:AP1=********")));
    EXPECT_FALSE(log.contains(digest, Qt::CaseInsensitive));
    // Besides the digest text, the hex of its bytes and of its first 8 characters must be absent,
    // so a hex dump of the datagram, whole or cut short, is caught too.
    EXPECT_FALSE(log.contains(UDPPacket::Hex(digest.toLatin1()), Qt::CaseInsensitive));
    EXPECT_FALSE(log.contains(UDPPacket::Hex(digest.toLatin1().left(8)), Qt::CaseInsensitive));
}

TEST_F(UDPLink, CloseSaysGoodbyeAndReleasesThePort)
{
    TUDPClient &client = Connected();
    const quint16 port = client.LocalPort();
    client.Close();
    EXPECT_TRUE(WaitUntil([&] { return m_Peer->Statistics().Goodbyes == 1; }));
    EXPECT_FALSE(client.Authenticated());
    // Close resets the local port to 0 and ends authentication.
    EXPECT_EQ(client.LocalPort(), 0);
    TUDPSocket again;
    QString error;
    EXPECT_TRUE(again.Bind(TUDPAddress::Loopback, port, error)) << error.toStdString();
    // The test socket frees the port again, so the next Open does not find its port taken.
    again.Close();
    // Freed while open: the client says goodbye and joins its worker.
    client.Open(Config());
    ASSERT_TRUE(WaitUntil([&] { return client.Authenticated(); }));
    // Destroying an open client must send a second goodbye without an explicit Close.
    m_Client.reset();
    EXPECT_TRUE(WaitUntil([&] { return m_Peer->Statistics().Goodbyes == 2; }));
}

// konfex-sim --udp serves the same module as its own process; its standard input plays faults.
TEST_F(UDPLink, TheSimulatorProcessServesDirectIpAndFallsSilentOnRequest)
{
    QProcess sim;
    // The fixture's own peer is not used here. The module port is taken from the simulator
    // process, and the test treats 0 as a failed start. It is set before Connected because
    // MakeClient copies the options.
    m_Options.ModulePort = KonfexTest::StartSimulator(sim, { S("--udp"), S("0") }, S("direct IP on"));
    ASSERT_NE(m_Options.ModulePort, 0);
    TUDPClient &client = Connected();
    EXPECT_TRUE(RoundTrip(client, S("PROP => ID:UID?")).startsWith(S("ID:UID=")));

    sim.write("udp-silent on\n");
    ASSERT_TRUE(sim.waitForBytesWritten(5000));
    // Polls standard output in 10 ms steps until the simulator confirms the command with "ok".
    ASSERT_TRUE(WaitUntil([&] {
        sim.waitForReadyRead(10);
        return sim.readAllStandardOutput().contains("ok");
    }));
    EXPECT_EQ(RoundTrip(client, S("PROP => ID:UID?"), 300), QString());
    sim.write("udp-silent off\n");
    ASSERT_TRUE(sim.waitForBytesWritten(5000));
    // No confirmation is awaited for "off", so the query is repeated until a reply comes through.
    EXPECT_TRUE(
        WaitUntil([&] { return RoundTrip(client, S("PROP => ID:UID?"), 300).startsWith(S("ID:UID=")); }));

    // The client is destroyed while the simulator process still runs, before it is terminated.
    m_Client.reset();
    sim.terminate();
    EXPECT_TRUE(sim.waitForFinished(5000));
}

} // namespace
