/*
 * TChannel takes bytes through GetDataFromConnector, cuts them into messages by its split mode and
 * hands them out one per Read. A table-driven test feeds each case's bytes step by step and checks
 * every Read's flag and text, covering reply markers in data mode, ETX-ended messages in
 * information mode, the log and status modes, markers and UTF-8 characters split over deliveries,
 * and buffer overflow. The remaining tests check writing through a recording connector, the exact
 * log entries, WaitForData with its wakeup and Interrupt, and delivery from a second thread while
 * the reader drains messages.
 */
#include "Connection/Channel.h"
#include "Connection/Connector.h"
#include "LogCapture.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace {

using TRead = std::optional<QString>; // nullopt: Read returned false

// Bytes arriving from the connector, then the results of consecutive Read calls.
struct TStep
{
    // Delivered in full, in 16-byte pieces, before the step's first Read.
    QByteArray Received;
    // A string means Read must return true with exactly that text; nullopt means it must return
    // false and leave the message empty.
    std::vector<TRead> Reads;
    bool ClearFirst = false; // ClearOutBuffer before the bytes arrive (a new command)
};

struct TSplitCase
{
    const char *Name;
    // The mode also picks the channel index, which appears in each log entry the case expects.
    TSplitMode Mode;
    std::vector<TStep> Steps;
    const char *LoggedText = nullptr; // an entry that must have been written
};

// Lets GoogleTest print a case by its label instead of dumping the struct's bytes.
void PrintTo(const TSplitCase &_Case, std::ostream *_Stream)
{
    *_Stream << _Case.Name;
}

QByteArray Bytes(qsizetype _Count, char _Byte)
{
    return QByteArray(_Count, _Byte);
}

// In data mode this ends a reply; its leading "\r\n" belongs to the marker, so "PROP=1\r\nOK\r\n"
// reads as "PROP=1".
const QByteArray OK("\r\nOK\r\n");
const QByteArray ETX("\x03");

// The connector side delivers a frame's bytes at a time; large test streams are cut the same way.
void Deliver(TChannel &_Channel, const QByteArray &_Bytes)
{
    // With 16-byte pieces, a marker or multibyte character near a boundary arrives split over two
    // calls.
    for (qsizetype i = 0; i < _Bytes.size(); i += 16)
        _Channel.GetDataFromConnector(_Channel.Index(), _Bytes.mid(i, 16));
}

// For example DataInBufferOverflow sends BufferCapacity - 2 bytes plus the six-byte OK marker,
// four more than the buffer holds, so four bytes are dropped and logged; neither that reply nor
// "late" is read, and only after ClearOutBuffer does "fresh" come out. ErrorDropsTextBeforeIt
// shows an ERROR marker discarding the text before it and reading as "#ERROR#0#".
const TSplitCase SplitCases[] = {
    // Replies to commands.
    { "ReplyOverTwoFrames", smData,
        { { "PROP=1\r\nO", { std::nullopt } }, { "K\r\n", { "PROP=1", std::nullopt } } } },
    { "BareOkIsEmptyMessage", smData, { { OK, { QString(), std::nullopt } } } },
    { "ErrorDropsTextBeforeIt", smData, { { "half a reply\r\nERROR\r\n", { "#ERROR#0#", std::nullopt } } },
        "Index = 6, Data =  #ERROR#0#" },
    { "TwoRepliesOldestFirst", smData, { { "A=1" + OK + "B=2" + OK, { "A=1", "B=2", std::nullopt } } } },
    { "ErrorMarkerBeforeItsLastBytes", smData,
        { { "x\r\nERRO", { std::nullopt } }, { "R\r\n", { "#ERROR#0#" } },
            { "next" + OK, { "next", std::nullopt } } } },
    { "MarkerCutAfterItsFirstBytes", smData,
        { { "\r\nER", { std::nullopt } }, { "ROR\r\nY" + OK, { "#ERROR#0#", "Y" } } } },
    { "OkMarkerWithoutLastByte", smData, { { "abc\r\nOK\r", { std::nullopt } }, { "\n", { "abc" } } } },
    { "Utf8CharacterOverFrames", smData,
        { { "\xC3", { std::nullopt } }, { "\xA1" + OK, { QStringLiteral(u"\u00E1") } } } },
    { "TextBehindLastMarkerWaits", smData,
        { { "R1" + OK + "R2 part", { "R1", std::nullopt } }, { OK, { "R2 part" } } } },

    // What the module sends unasked.
    { "StatusAndDebugMessages", smInformation,
        { { "STATE:ARMED" + ETX + "DEBUG:line" + ETX, { "STATE:ARMED", "DEBUG:line", std::nullopt } } } },
    { "LeadingEtxDroppedFirst", smInformation,
        { { ETX + "STATE:1" + ETX, { std::nullopt, "STATE:1", std::nullopt } } },
        "Index = 10, clean garbage #3.." },
    { "DoubleEtx", smInformation,
        { { "A" + ETX + ETX + "B" + ETX, { "A", std::nullopt, "B", std::nullopt } } },
        "Index = 10, garbage #3 found" },
    { "InformationOverFrames", smInformation,
        { { "STA", { std::nullopt } }, { "TE:1" + ETX, { "STATE:1" } } } },

    // The two modes no channel of the program uses.
    { "LogLines", smLog,
        { { "line1\rline2\rpart", { "line1", "line2", std::nullopt } }, { "\r", { "part" } } } },
    { "StatusBraces", smStatus, { { "xx{a}yy{b}no}{c", { "a", "b", std::nullopt } }, { "}", { "c" } } } },

    // Overflow: nothing is written past a buffer, the loss is logged, and no message is
    // glued together from the pieces on either side of the gap.
    { "DataInBufferOverflow", smData,
        { { Bytes(TChannel::BufferCapacity - 2, 'a') + "\r\nOK\r\n", { std::nullopt } },
            { "late" + OK, { std::nullopt } }, { "fresh" + OK, { "fresh", std::nullopt }, true } },
        "Index = 6, In buffer full, 4 bytes dropped" },
    { "DataWorkingBufferOverflow", smData,
        { { Bytes(40000, 'x'), { std::nullopt } }, { Bytes(40000, 'y') + OK, { std::nullopt } },
            { "Z" + OK, { "Z" }, true } },
        "Index = 6, Buffer full" },
    { "InformationInBufferOverflow", smInformation,
        { { "M1" + ETX + "partial", { "M1", std::nullopt } },
            { Bytes(TChannel::BufferCapacity + 100, 'x'), {} },
            { "tail" + ETX + "M2" + ETX, { "M2", std::nullopt } } },
        "Index = 10, In buffer full" },
    { "InformationOverflowUntilEtx", smInformation,
        { { Bytes(TChannel::BufferCapacity + 1, 'x'), {} }, { "still lost", { std::nullopt } },
            { "tail" + ETX + "M3" + ETX, { "M3", std::nullopt } } } },
    { "InformationWorkingBufferOverflow", smInformation,
        { { Bytes(40000, 'x'), { std::nullopt } },
            { Bytes(40000, 'y') + ETX + "M4" + ETX, { "M4", std::nullopt } } },
        "Index = 10, Buffer full" },
};

class ChannelSplitTest : public ::testing::TestWithParam<TSplitCase>
{
};

TEST_P(ChannelSplitTest, CutsMessages)
{
    const TSplitCase &test = GetParam();
    TLogCapture log;
    const quint16 index = test.Mode == smInformation ? InformationChannelIndex : DataChannelIndex;
    TChannel channel(index, test.Mode, nullptr);

    for (size_t s = 0; s < test.Steps.size(); ++s) {
        const TStep &step = test.Steps[s];
        // A case uses this to show that reading resumes normally after an overflow once the held
        // data is cleared.
        if (step.ClearFirst)
            channel.ClearOutBuffer();
        Deliver(channel, step.Received);
        for (size_t r = 0; r < step.Reads.size(); ++r) {
            // Preset to "stale" so a Read returning false is caught if it leaves the old text in
            // place.
            QString message = QStringLiteral("stale");
            const bool got = channel.Read(message);
            SCOPED_TRACE(testing::Message() << "step " << s << ", read " << r);
            // ASSERT rather than EXPECT: once a Read disagrees on whether a message came, the
            // later reads of the case can no longer be matched up.
            ASSERT_EQ(got, step.Reads[r].has_value());
            EXPECT_EQ(message, step.Reads[r].value_or(QString()));
        }
    }
    if (test.LoggedText) {
        EXPECT_FALSE(log.Matching(QString::fromUtf8(test.LoggedText)).isEmpty())
            << log.Entries().join(u'\n').toStdString();
    }
}

// Test names come from the case labels, which is why these are plain identifiers without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, ChannelSplitTest, ::testing::ValuesIn(SplitCases),
    [](const ::testing::TestParamInfo<TSplitCase> &_Info) { return std::string(_Info.param.Name); });

TEST(ChannelTest, OverflowIsLoggedAsError)
{
    TLogCapture log;
    TChannel channel(DataChannelIndex, smData, nullptr);
    // Ten bytes beyond capacity are delivered; exactly one entry about it is expected, carrying
    // that excess of 10 as its count.
    Deliver(channel, Bytes(TChannel::BufferCapacity + 10, 'a'));
    EXPECT_EQ(log.Matching(QStringLiteral("In buffer full")),
        QStringList {
            QStringLiteral("2|GetDataFromConnector (Channel)|Index = 6, In buffer full, 10 bytes dropped") });
}

TEST(ChannelTest, IgnoresOtherChannelsAndEmptyData)
{
    TChannel channel(DataChannelIndex, smData, nullptr);
    // Data tagged with another channel's index is ignored and an empty delivery changes nothing,
    // so no message is waiting and WaitForData(0) returns false at once.
    channel.GetDataFromConnector(InformationChannelIndex, "STATE:1\r\nOK\r\n");
    channel.GetDataFromConnector(DataChannelIndex, QByteArray());
    QString message;
    EXPECT_FALSE(channel.Read(message));
    EXPECT_FALSE(channel.WaitForData(0));
}

// Records what a channel sends.
class TRecordingConnector final : public TConnector
{
public:
    ~TRecordingConnector() override { DoBeforeDestroy(); }
    // Keeps the channel index with the bytes, so a test can check which channel a write went out
    // for.
    void Write(quint16 _Index, const QByteArray &_Data) override { Sent.push_back({ _Index, _Data }); }
    std::vector<std::pair<quint16, QByteArray>> Sent;
};

TEST(ChannelTest, WriteVoidsUnreadReplyAndSendsUtf8)
{
    TLogCapture log;
    TRecordingConnector connector;
    TChannel channel(DataChannelIndex, smData, &connector);
    channel.GetDataFromConnector(DataChannelIndex, "late reply" + OK + "and a part");

    channel.Write(QStringLiteral(u"PROP => NAME=\u00C1rp\u00E1d"));

    ASSERT_EQ(connector.Sent.size(), 1u);
    EXPECT_EQ(connector.Sent[0].first, DataChannelIndex);
    // "Á" and "á" become C3 81 and C3 A1; the literal is split before the final "d" so it is not
    // read as another hex digit of the \xA1 escape.
    EXPECT_EQ(connector.Sent[0].second,
        QByteArray("PROP => NAME=\xC3\x81rp\xC3\xA1"
                   "d"));
    QString message;
    // Write discarded both the unread reply and the partial one, so nothing is left to read.
    EXPECT_FALSE(channel.Read(message));
    // The next reply is read whole, with nothing of the void one in front of it.
    channel.GetDataFromConnector(DataChannelIndex, "NAME=1" + OK);
    EXPECT_TRUE(channel.Read(message));
    EXPECT_EQ(message, QStringLiteral("NAME=1"));
    // 26 is the length of the delivery above: 10 bytes of "late reply", the 6-byte marker and 10
    // of "and a part".
    EXPECT_FALSE(log.Matching(QStringLiteral("Index = 6, Data count (in) = 26")).isEmpty());
}

TEST(ChannelTest, WriteWithoutConnectorSendsNothing)
{
    TLogCapture log;
    TRecordingConnector connector;
    TChannel channel(DataChannelIndex, smData, &connector);
    // With the connector detached, Write sends nothing and leaves one log entry instead.
    channel.SetConnector(nullptr);
    channel.Write(QStringLiteral("Version:HW_Description?"));
    EXPECT_TRUE(connector.Sent.empty());
    EXPECT_EQ(log.Matching(QStringLiteral("Connector is not assigned")),
        QStringList { QStringLiteral("3|Write (Channel)|Index = 6, Connector is not assigned") });
}

TEST(ChannelTest, LogsItsOperations)
{
    TLogCapture log;
    {
        TChannel channel(DataChannelIndex, smData, nullptr);
        channel.GetDataFromConnector(DataChannelIndex, "A=1" + OK + "B=2" + OK);
        QString message;
        channel.Read(message);
        channel.ClearOutBuffer();
    }
    // Both replies are cut before Read logs its result: the 18 buffered bytes shrink to 9 after
    // "A=1" and to 0 after "B=2". ClearOutBuffer then drops the one message still waiting, and
    // destruction logs its start and end.
    const QStringList expected {
        QStringLiteral("3|RefreshOutBufferSplitAsData (Channel)|Index = 6, BufferSize = 9 Data = \r\nA=1"),
        QStringLiteral("3|RefreshOutBufferSplitAsData (Channel)|Index = 6, BufferSize = 0 Data = \r\nB=2"),
        QStringLiteral("3|Read (Channel)|Index = 6, Data = A=1"),
        QStringLiteral("3|ClearOutBuffer (Channel)|Index = 6, Data count (out) = 1"),
        QStringLiteral("3|Destroy (Channel)|Index = 6.."),
        QStringLiteral("3|Destroy (Channel)|Index = 6 Done."),
    };
    EXPECT_EQ(log.Entries(), expected);
}

TEST(ChannelTest, WaitForDataWakesWhenBytesArrive)
{
    TChannel channel(DataChannelIndex, smData, nullptr);
    // Nothing has arrived, so the wait runs its full 20 ms and returns false.
    EXPECT_FALSE(channel.WaitForData(20));

    std::thread connector([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        channel.GetDataFromConnector(DataChannelIndex, "R" + OK);
    });
    QString message;
    // Once the reply arrives from the other thread, WaitForData must return well before its 5 s
    // limit, and Read then yields it.
    ASSERT_TRUE(KonfexTest::WaitUntil([&] { return channel.WaitForData(5000) && channel.Read(message); }));
    // Joined before the thread object is destroyed, since destroying a joinable std::thread
    // terminates the program.
    connector.join();
    EXPECT_EQ(message, QStringLiteral("R"));
}

TEST(ChannelTest, WaitForDataSeesQueuedMessagesAndInterrupt)
{
    TChannel channel(InformationChannelIndex, smInformation, nullptr);
    // After a leading ETX the next message is already here but cut only by the next Read.
    channel.GetDataFromConnector(InformationChannelIndex, ETX + "STATE:1" + ETX);
    QString message;
    ASSERT_FALSE(channel.Read(message));
    // WaitForData counts bytes not yet cut as waiting data, not only cut messages; once that
    // message is read, nothing remains and it reports none.
    EXPECT_TRUE(channel.WaitForData(0));
    ASSERT_TRUE(channel.Read(message));
    EXPECT_FALSE(channel.WaitForData(0));

    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Interrupt from another thread ends the 60-second wait early with false instead of
        // letting it run out.
        channel.Interrupt();
    });
    EXPECT_FALSE(channel.WaitForData(60000));
    canceller.join();
}

// The connector thread keeps delivering while the reader reads: every reply arrives whole,
// once, in order.
TEST(ChannelTest, ConcurrentDeliveryAndReading)
{
    TChannel channel(DataChannelIndex, smData, nullptr);
    constexpr int replies = 2000;
    std::thread connector([&] {
        // Each reply is delivered in 16-byte pieces, so the reader keeps meeting replies that are
        // only partly there.
        for (int i = 0; i < replies; ++i)
            Deliver(channel, "REPLY " + QByteArray::number(i) + OK);
    });
    int next = 0;
    QString message;
    const bool allRead = KonfexTest::WaitUntil(
        [&] {
            // Drains every message available now; each must carry the next number, so a lost,
            // repeated, merged or reordered reply fails.
            while (channel.Read(message)) {
                EXPECT_EQ(message, QStringLiteral("REPLY %1").arg(next));
                ++next;
            }
            return next == replies;
        },
        30000);
    connector.join();
    EXPECT_TRUE(allRead);
}

} // namespace
