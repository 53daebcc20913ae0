#include "Connection/Channel.h"
#include "Connection/Frame.h"
#include "FakeHIDDevice.h"
#include "HID/HIDConnector.h"
#include "LogCapture.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using KonfexTest::WaitUntil;

namespace {

const QByteArray OK("\r\nOK\r\n");

// Frames as the module sends them, with their own sequence.
QByteArray ModuleFrames(quint16 _Channel, const QByteArray &_Text)
{
    static TFrameSequence sequence;
    return BuildFrames(_Channel, _Text, sequence);
}

class HIDConnectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Connector.AttachChannel(m_Data);
        m_Connector.AttachChannel(m_Information);
    }

    void Connect()
    {
        m_Connector.Open(TConnectorConfig());
        ASSERT_TRUE(m_Connector.IsConnected());
    }

    // Reads the next message of _Channel, waiting for it to arrive.
    static QString NextMessage(TChannel &_Channel)
    {
        QString message;
        EXPECT_TRUE(WaitUntil([&] { return _Channel.Read(message) || (_Channel.WaitForData(50), false); }));
        return message;
    }

    TLogCapture m_Log;
    std::shared_ptr<TFakeHIDDevice> m_Device = std::make_shared<TFakeHIDDevice>();
    THIDConnector m_Connector { std::make_shared<TFakeHIDBackend>(m_Device) };
    std::shared_ptr<TChannel> m_Data = std::make_shared<TChannel>(DataChannelIndex, smData, &m_Connector);
    std::shared_ptr<TChannel> m_Information
        = std::make_shared<TChannel>(InformationChannelIndex, smInformation, &m_Connector);
};

TEST_F(HIDConnectorTest, OpenFindsTheDeviceAndLogs)
{
    Connect();
    EXPECT_EQ(m_Connector.DeviceInfo().SymLink, TFakeHIDDevice::SymLink);
    const QStringList expected {
        QStringLiteral("0|Open (HID.Connector)|Open device.."),
        QStringLiteral("0|Open (HID.Connector)|Device found"),
        QStringLiteral("0|Open (HID.Connector)|Connection opened"),
    };
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Open (HID.Connector)")), expected);
    EXPECT_FALSE(m_Connector.ConnectionFailed());
}

TEST_F(HIDConnectorTest, MissingDeviceIsReportedOnce)
{
    m_Device->Unplug();
    m_Connector.Open(TConnectorConfig());
    EXPECT_FALSE(m_Connector.IsConnected());
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Open (HID.Connector)")),
        (QStringList { QStringLiteral("0|Open (HID.Connector)|Open device.."),
            QStringLiteral("0|Open (HID.Connector)|Device not found") }));
    EXPECT_TRUE(m_Connector.ConnectionFailed());
    EXPECT_FALSE(m_Connector.ConnectionFailed());
}

// The bus is scanned at most once a second while a device is missing, but a deliberate close
// (the user's disconnect) does not hold back the next open: a reconnect finds the device at
// once instead of waiting out the scan interval.
TEST_F(HIDConnectorTest, ReopenAfterCloseScansAtOnceWhileAMissingDeviceWaits)
{
    Connect();
    m_Connector.Close();
    m_Connector.Open(TConnectorConfig());
    EXPECT_TRUE(m_Connector.IsConnected());

    m_Connector.Close();
    m_Device->Unplug();
    m_Connector.Open(TConnectorConfig());
    EXPECT_FALSE(m_Connector.IsConnected());
    m_Log.Clear();
    // Within the interval a missing device is not looked for again.
    m_Connector.Open(TConnectorConfig());
    EXPECT_TRUE(m_Log.Matching(QStringLiteral("Open device..")).isEmpty());
}

// Commands go out as frames packed into 60-byte report streams; frames run on across report
// boundaries and the sequence numbers belong to the connector, continuing from command to
// command.
TEST_F(HIDConnectorTest, PacksFramesIntoReports)
{
    struct TCase
    {
        int CommandSize;
        std::vector<int> Counts;
    };
    const TCase cases[] = {
        { 16, { 24 } },
        { 24, { 48 } },
        { 64, { 60, 36 } },
        { 80, { 60, 60 } },
        { 1, { 24 } },
    };
    Connect();
    TFrameSequence expectedSequence;
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.CommandSize);
        m_Device->ClearOutputs();
        QByteArray command(test.CommandSize, 'c');
        for (int i = 0; i < test.CommandSize; ++i)
            command[i] = char('A' + i % 26);
        m_Data->Write(QString::fromLatin1(command));

        const QByteArray frames = BuildFrames(DataChannelIndex, command, expectedSequence);
        const std::vector<THIDBuffer> reports = m_Device->Outputs();
        ASSERT_EQ(reports.size(), test.Counts.size());
        qsizetype offset = 0;
        for (size_t r = 0; r < reports.size(); ++r) {
            const THIDBuffer &report = reports[r];
            const int count = test.Counts[r];
            EXPECT_EQ(report[0], 0);
            EXPECT_EQ(report[1], 1);
            EXPECT_EQ(report[2], count);
            EXPECT_EQ(report[3], 0);
            EXPECT_EQ(report[4], 0);
            const QByteArray stream(reinterpret_cast<const char *>(report.data() + 5), 60);
            EXPECT_EQ(stream.left(count), frames.mid(offset, count));
            EXPECT_EQ(stream.mid(count), QByteArray(60 - count, '\0'));
            offset += count;
        }
        EXPECT_EQ(offset, frames.size());
    }
    const QStringList firstReport = m_Log.Matching(QStringLiteral("WriteToHID (HIDConnector)"));
    ASSERT_FALSE(firstReport.isEmpty());
    EXPECT_EQ(firstReport.first(),
        QStringLiteral("3|WriteToHID (HIDConnector)|_Data = 01 18 00 00 55 AA 01 10 06 00 41 42 43 44 45 46 "
                       "47 48 49 4A 4B 4C "));
}

TEST_F(HIDConnectorTest, DeliversEachChannelItsOwnFrames)
{
    Connect();
    // A reply on channel 6 and a status message on channel 10, interleaved and spread over
    // reports at odd boundaries.
    // Built one after the other, so the frames carry the module's numbering in stream order.
    QByteArray stream = ModuleFrames(DataChannelIndex, "PROP=1");
    stream += ModuleFrames(InformationChannelIndex, "STATE:1\x03");
    stream += ModuleFrames(DataChannelIndex, OK);
    m_Device->PushReport(TFakeHIDDevice::MakeReport(stream.left(7)));
    m_Device->PushReport(TFakeHIDDevice::MakeReport(stream.mid(7, 60)));
    m_Device->PushReport(TFakeHIDDevice::MakeReport(stream.mid(67)));

    EXPECT_EQ(NextMessage(*m_Data), QStringLiteral("PROP=1"));
    EXPECT_EQ(NextMessage(*m_Information), QStringLiteral("STATE:1"));
    QString message;
    EXPECT_FALSE(m_Data->Read(message));
    EXPECT_FALSE(m_Information->Read(message));
}

// Reports that must deliver nothing. Each is followed by a good reply; once that reply is
// in, everything the bad report could have delivered would be in as well.
TEST_F(HIDConnectorTest, IgnoresBadReports)
{
    QByteArray corrupted = ModuleFrames(DataChannelIndex, "BAD" + OK);
    corrupted[10] = 'X';
    THIDBuffer notOurs = TFakeHIDDevice::MakeReport(ModuleFrames(DataChannelIndex, "BAD" + OK));
    notOurs[1] = 2;
    struct TCase
    {
        const char *Name;
        THIDBuffer Report;
        const char *LoggedText;
    };
    const TCase cases[] = {
        { "NoStreamBytes", TFakeHIDDevice::MakeReport(ModuleFrames(DataChannelIndex, "BAD" + OK), 0),
            nullptr },
        { "MoreThan60", TFakeHIDDevice::MakeReport(ModuleFrames(DataChannelIndex, "BAD" + OK), 61),
            "Stream byte count = 61 (max 60), report ignored" },
        { "Byte1Not1", notOurs, nullptr },
        { "CorruptedFrame", TFakeHIDDevice::MakeReport(corrupted), "CRC error! " },
    };
    Connect();
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        m_Log.Clear();
        m_Device->PushReport(test.Report);
        m_Device->PushStream(ModuleFrames(DataChannelIndex, "GOOD" + OK));
        EXPECT_EQ(NextMessage(*m_Data), QStringLiteral("GOOD"));
        QString message;
        EXPECT_FALSE(m_Data->Read(message)) << message.toStdString();
        if (test.LoggedText) {
            EXPECT_EQ(m_Log.Matching(QString::fromUtf8(test.LoggedText)).size(), 1);
        }
    }
}

TEST_F(HIDConnectorTest, OtherReadErrorsAreLoggedAndReadingGoesOn)
{
    Connect();
    m_Device->PushReadError(5);
    m_Device->PushStream(ModuleFrames(DataChannelIndex, "AFTER" + OK));
    EXPECT_EQ(NextMessage(*m_Data), QStringLiteral("AFTER"));
    EXPECT_EQ(m_Log.Matching(QStringLiteral("ErrorCode")),
        QStringList { QStringLiteral("2|ReadDataFromUnderLayer (HID.Connector)|ErrorCode = 5") });
    EXPECT_TRUE(m_Connector.IsConnected());
    EXPECT_FALSE(m_Connector.ConnectionFailed());
}

// Unplugged during use: the failure is reported once, the device is searched for about once
// a second, and after the replug the link works again.
TEST_F(HIDConnectorTest, UnplugAndReplug)
{
    Connect();
    m_Device->Unplug();
    ASSERT_TRUE(WaitUntil([&] { return m_Connector.ConnectionFailed(); }));
    EXPECT_TRUE(WaitUntil([&] { return !m_Connector.IsConnected(); }));
    EXPECT_EQ(m_Log.Matching(QStringLiteral("ErrorCode = 1167")).size(), 1);

    const int scansBefore = m_Device->EnumerateCount();
    bool reportedAgain = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < end) {
        reportedAgain = reportedAgain || m_Connector.ConnectionFailed();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int scans = m_Device->EnumerateCount() - scansBefore;
    EXPECT_FALSE(reportedAgain);
    EXPECT_GE(scans, 1);
    EXPECT_LE(scans, 4);

    m_Device->Plug();
    ASSERT_TRUE(WaitUntil([&] { return m_Connector.IsConnected(); }));
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Connection opened")).size(), 2);
    m_Device->PushStream(ModuleFrames(DataChannelIndex, "BACK" + OK));
    EXPECT_EQ(NextMessage(*m_Data), QStringLiteral("BACK"));
    EXPECT_FALSE(m_Device->ClosedDuringIo());
}

TEST_F(HIDConnectorTest, CloseWhileTheReaderWaits)
{
    Connect();
    // Let the connector thread settle into its wait for a report.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    m_Connector.Close();
    EXPECT_FALSE(m_Connector.IsConnected());
    EXPECT_FALSE(m_Connector.Active());
    const QStringList expected {
        QStringLiteral("0|Close (HID.Connector)|Connection closing.."),
        QStringLiteral("3|CloseHID (HIDControl)|Close read handle.."),
        QStringLiteral("3|CloseHID (HIDControl)|Read handle closed."),
        QStringLiteral("3|CloseHID (HIDControl)|Close write handle.."),
        QStringLiteral("3|CloseHID (HIDControl)|Write handle closed."),
        QStringLiteral("0|Close (HID.Connector)|Connection closed."),
    };
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Close")), expected);

    // Writing to a closed device sends nothing and says so.
    m_Data->Write(QStringLiteral("ID:UID?"));
    EXPECT_TRUE(m_Device->Outputs().empty());
    EXPECT_EQ(m_Log.Matching(QStringLiteral("WriteToHID (HID.Connector)")),
        QStringList { QStringLiteral("2|WriteToHID (HID.Connector)|ErrorCode = 1167") });

    m_Connector.DoBeforeDestroy();
    EXPECT_TRUE(m_Connector.Terminated());
    EXPECT_FALSE(m_Device->ClosedDuringIo());
}

TEST_F(HIDConnectorTest, ConcurrentOpensOpenTheDeviceOnce)
{
    m_Device->SetEnumerateDelay(50);
    std::vector<std::thread> openers;
    for (int i = 0; i < 4; ++i)
        openers.emplace_back([&] { m_Connector.Open(TConnectorConfig()); });
    for (std::thread &opener : openers)
        opener.join();
    EXPECT_TRUE(m_Connector.IsConnected());
    // The connector thread, woken by the first Open, has been through its rounds once this
    // arrives; it must not have reopened the device either.
    m_Device->PushStream(ModuleFrames(DataChannelIndex, "SETTLED" + OK));
    EXPECT_EQ(NextMessage(*m_Data), QStringLiteral("SETTLED"));
    EXPECT_EQ(m_Device->OpenCount(), 1);
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Connection opened")).size(), 1);
}

TEST_F(HIDConnectorTest, DetachedOrFreedChannelReceivesNothing)
{
    Connect();
    m_Connector.DetachChannel(m_Data.get());
    m_Information.reset(); // freed without detaching
    auto sentinel = std::make_shared<TChannel>(4, smInformation, &m_Connector);
    m_Connector.AttachChannel(sentinel);

    QByteArray stream = ModuleFrames(DataChannelIndex, "LOST" + OK);
    stream += ModuleFrames(InformationChannelIndex, "X\x03");
    stream += ModuleFrames(4, "S\x03");
    m_Device->PushStream(stream);
    // The stream is delivered in order: once the sentinel is in, the rest has been handled.
    EXPECT_EQ(NextMessage(*sentinel), QStringLiteral("S"));
    QString message;
    EXPECT_FALSE(m_Data->Read(message));
}

// The base class: what every transport inherits.
class TThrowingConnector final : public TConnector
{
public:
    ~TThrowingConnector() override { DoBeforeDestroy(); }
    bool GetIsConnected() override { return true; }
    void ReadDataFromUnderLayer() override
    {
        if (++Rounds == 1)
            throw std::runtime_error("medium broke");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Write(quint16, const QByteArray &) override { }
    void Report(const QString &_Name) { SetCustomProgressbarTextConst(_Name); }
    std::atomic<int> Rounds { 0 };
};

TEST(ConnectorTest, WorkerSurvivesExceptionsAndStops)
{
    TLogCapture log;
    TThrowingConnector connector;
    connector.Open(TConnectorConfig());
    EXPECT_TRUE(WaitUntil([&] { return connector.Rounds > 3; }));
    EXPECT_EQ(log.Matching(QStringLiteral("Execute (Connector)")),
        QStringList { QStringLiteral("2|Execute (Connector)|medium broke") });
    connector.DoBeforeDestroy();
    EXPECT_TRUE(connector.Terminated());
}

TEST(ConnectorTest, PublishedProperties)
{
    TThrowingConnector first;
    TThrowingConnector second;
    EXPECT_NE(first.Identifier(), second.Identifier());
    EXPECT_FALSE(first.Identifier().isNull());

    first.Report(QStringLiteral("ConnectingToModule"));
    EXPECT_EQ(first.CustomProgressbarTextConst(), QStringLiteral("ConnectingToModule"));
    EXPECT_EQ(first.CustomProgressbarTextConst(), QString());

    first.Open(TConnectorConfig());
    EXPECT_TRUE(first.Active());
    first.SetConnectionFailed(true);
    EXPECT_FALSE(first.Active());
    EXPECT_TRUE(first.ConnectionFailed());
    EXPECT_FALSE(first.ConnectionFailed());
}

} // namespace
