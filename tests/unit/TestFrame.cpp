// The link frame: checksums, cutting messages into frames, and finding frames in a stream.
#include "Common/LogType.h"
#include "Connection/Checksum.h"
#include "Connection/Frame.h"
#include "Connection/FrameScanner.h"

#include <QList>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <vector>

namespace {

std::string Hex(const QByteArray &_Bytes)
{
    return _Bytes.toHex(' ').toStdString();
}

quint16 CRC16Of(const QByteArray &_Bytes, quint16 _Initial = 0)
{
    return CRC16(reinterpret_cast<const quint8 *>(_Bytes.constData()), _Bytes.size(), _Initial);
}

// The frame of channel 6 carrying "ID:U" with sequence 1; its CRC is 0x5E28.
const char *const IdFrameHex = "55 aa 01 04 06 00 49 44 3a 55 00 00 00 00 00 00 00 00 00 00 00 00 28 5e";

// ---------------------------------------------------------------------------------------
// Checksums

TEST(TestChecksum, CRC16MatchesPublishedCheckValueAndChains)
{
    EXPECT_EQ(CRC16Of("123456789"), 0x31C3);
    EXPECT_EQ(CRC16Of(""), 0x0000);
    // A caller checking data in pieces carries the CRC over as the initial value.
    EXPECT_EQ(CRC16Of("6789", CRC16Of("12345")), 0x31C3);
}

TEST(TestChecksum, CRC8ChecksUtf8Bytes)
{
    EXPECT_EQ(CRC8(QStringLiteral("123456789")), 0xBC);
    EXPECT_EQ(CRC8(QString()), 0x00);
    // Non-ASCII characters count with their UTF-8 bytes (C5 90 3A C3 A9), not one byte each.
    EXPECT_EQ(CRC8(QStringLiteral("\u0150:\u00E9")), 0x2E);
}

TEST(TestChecksum, StringCRC16AsHexReadsDigitPairsHighHalfFirst)
{
    struct TCase
    {
        const char *Text;
        QByteArray Bytes;
    };
    const TCase cases[] = {
        { "0102", QByteArray("\x01\x02", 2) },
        { "313233343536373839", QByteArray("123456789") },
        { "0a0B", QByteArray("\x0A\x0B", 2) }, // lower-case digits read like upper-case ones
        { "FF00", QByteArray("\xFF\x00", 2) },
        { "", QByteArray() },
    };
    for (const TCase &c : cases) {
        bool ok = false;
        EXPECT_EQ(StringCRC16(QString::fromLatin1(c.Text), scmAsHex, &ok), CRC16Of(c.Bytes)) << c.Text;
        EXPECT_TRUE(ok) << c.Text;
    }
}

TEST(TestChecksum, StringCRC16RejectsWhatIsNotHex)
{
    // Each of these would give a nonzero CRC if its readable prefix were checked.
    const char *const texts[] = { "010", "0102G3", "01 2", "0x01", "01\xC3\xA9", "-1" };
    for (const char *text : texts) {
        bool ok = true;
        EXPECT_EQ(StringCRC16(QString::fromUtf8(text), scmAsHex, &ok), 0) << text;
        EXPECT_FALSE(ok) << text;
    }
    // The flag is optional.
    EXPECT_EQ(StringCRC16(QStringLiteral("0"), scmAsHex), 0);
}

TEST(TestChecksum, StringCRC16AsTextUsesOneByteACharacter)
{
    bool ok = false;
    EXPECT_EQ(StringCRC16(QStringLiteral("123456789"), scmAsText, &ok), 0x31C3);
    EXPECT_TRUE(ok);
    // U+0151 is the single byte F5 in the program's code page (it has no Latin-1 byte and
    // takes two in UTF-8), so only a one-byte code page conversion gives this CRC.
    EXPECT_EQ(StringCRC16(QStringLiteral("\u0151"), scmAsText), CRC16Of(QByteArray("\xF5")));
}

// ---------------------------------------------------------------------------------------
// Building frames

TEST(TestFrameBuild, LaysOutOneFrameByteByByte)
{
    TFrameSequence sequence;
    EXPECT_EQ(Hex(BuildFrames(6, QByteArrayLiteral("ID:U"), sequence)), IdFrameHex);
}

TEST(TestFrameBuild, WritesChannelLittleEndianAndTextAsUtf8)
{
    TFrameSequence sequence;
    const QByteArray frames = BuildFrames(0x0A01, QStringLiteral("\u00E9"), sequence);
    ASSERT_EQ(frames.size(), TFrame::Size);
    EXPECT_EQ(Hex(frames.left(TFrame::DataOffset + 3)), "55 aa 01 02 01 0a c3 a9 00");
}

TEST(TestFrameBuild, CutsMessagesIntoPiecesOfSixteen)
{
    struct TCase
    {
        qsizetype MessageSize;
        std::vector<int> Lengths;
    };
    const TCase cases[] = {
        { 0, {} },
        { 1, { 1 } },
        { 16, { 16 } },
        { 17, { 16, 1 } },
        { 32, { 16, 16 } },
        { 40, { 16, 16, 8 } },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.MessageSize);
        QByteArray message(c.MessageSize, '\0');
        for (qsizetype i = 0; i < message.size(); ++i)
            message[i] = char('a' + i % 26);

        TFrameSequence sequence;
        const QByteArray frames = BuildFrames(6, message, sequence);
        ASSERT_EQ(frames.size(), qsizetype(c.Lengths.size()) * TFrame::Size);

        QByteArray joined;
        for (size_t f = 0; f < c.Lengths.size(); ++f) {
            const QByteArray frame = frames.mid(qsizetype(f) * TFrame::Size, TFrame::Size);
            const int length = c.Lengths[f];
            EXPECT_EQ(quint8(frame[TFrame::SequenceOffset]), f + 1);
            EXPECT_EQ(quint8(frame[TFrame::LengthOffset]), length);
            EXPECT_EQ(frame.mid(TFrame::DataOffset + length, TFrame::DataSize - length),
                QByteArray(TFrame::DataSize - length, '\0'));
            const quint16 crc = quint8(frame[TFrame::CRCOffset]) | quint8(frame[TFrame::CRCOffset + 1]) << 8;
            EXPECT_EQ(crc, CRC16Of(frame.left(TFrame::CRCOffset)));
            joined += frame.mid(TFrame::DataOffset, length);
        }
        EXPECT_EQ(joined, message);
    }
}

TEST(TestFrameBuild, SequenceRunsFrom1To254AndIsSharedAcrossMessages)
{
    TFrameSequence sequence;
    for (int round = 0; round < 3; ++round) {
        for (int expected = 1; expected <= 254; ++expected)
            ASSERT_EQ(sequence.Next(), expected) << "round " << round;
    }

    // A message of two frames takes two numbers; the next message goes on from there.
    TFrameSequence shared;
    const QByteArray first = BuildFrames(6, QByteArray(17, 'x'), shared);
    const QByteArray second = BuildFrames(10, QByteArrayLiteral("y"), shared);
    EXPECT_EQ(quint8(first[TFrame::Size + TFrame::SequenceOffset]), 2);
    EXPECT_EQ(quint8(second[TFrame::SequenceOffset]), 3);
}

// ---------------------------------------------------------------------------------------
// Scanning

class TCapturedLog : public TLogTarget
{
public:
    struct TEntry
    {
        TLogType Type;
        QString Sender;
        QString Text;
    };

    void Log(TLogType _LogType, const QString &_Sender, const QString &_Text) override
    {
        m_Entries.append({ _LogType, _Sender, _Text });
    }
    void LogSimple(const QString &_Text) override { m_Entries.append({ ltInfo, QString(), _Text }); }

    QList<TEntry> m_Entries;
};

class TFrameScannerTest : public ::testing::Test
{
protected:
    void SetUp() override { ProgramLog::Install(&m_Log); }
    void TearDown() override { ProgramLog::Install(nullptr); }

    QList<TFrame> Scan(const QByteArray &_Stream)
    {
        QList<TFrame> frames;
        m_Scanner.Feed(_Stream, [&](const TFrame &_Frame) { frames.append(_Frame); });
        return frames;
    }

    static QByteArray Frame(quint16 _Channel, const QByteArray &_Data)
    {
        TFrameSequence sequence;
        return BuildFrames(_Channel, _Data, sequence);
    }

    TCapturedLog m_Log;
    TFrameScanner m_Scanner;
};

TEST_F(TFrameScannerTest, FindsFramesAfterStrayBytesAndBackToBack)
{
    // Stray bytes that look like the start of a frame must not hide the real one.
    const QByteArray stray = QByteArray::fromHex("00 55 55 aa aa 55 13");
    const QList<TFrame> frames
        = Scan(stray + QByteArray::fromHex(IdFrameHex) + Frame(10, QByteArrayLiteral("second")));

    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].Channel, 6);
    EXPECT_EQ(frames[0].Data, QByteArrayLiteral("ID:U"));
    EXPECT_EQ(frames[1].Channel, 10);
    EXPECT_EQ(frames[1].Data, QByteArrayLiteral("second"));
    EXPECT_TRUE(m_Log.m_Entries.isEmpty());
}

TEST_F(TFrameScannerTest, RecognisesAFrameWhenItsLastByteArrives)
{
    const QByteArray frame = QByteArray::fromHex(IdFrameHex);
    EXPECT_TRUE(Scan(frame.left(5)).isEmpty());
    EXPECT_TRUE(Scan(frame.mid(5, 18)).isEmpty());
    const std::optional<TFrame> last = m_Scanner.Feed(quint8(frame.back()));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->Data, QByteArrayLiteral("ID:U"));
}

TEST_F(TFrameScannerTest, FalseStartInsideDataCostsOnlyALogEntry)
{
    // The first frame's data hold 55 AA with a plausible length byte: a window starting there
    // is a candidate whose CRC fails. With a length byte over 16 it is not even checked.
    const QByteArray plausible = QByteArray::fromHex("55aa0705") + "abc";
    const QByteArray implausible = QByteArray::fromHex("55aa0711") + "abc";
    const QList<TFrame> frames = Scan(Frame(6, plausible) + Frame(6, implausible) + Frame(6, "tail"));

    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[0].Data, plausible);
    EXPECT_EQ(frames[1].Data, implausible);
    EXPECT_EQ(frames[2].Data, QByteArrayLiteral("tail"));
    ASSERT_EQ(m_Log.m_Entries.size(), 1);
    EXPECT_TRUE(m_Log.m_Entries[0].Text.startsWith(QStringLiteral("CRC error! ")));
}

TEST_F(TFrameScannerTest, DropsACorruptFrameWithOneErrorEntry)
{
    QByteArray frame = QByteArray::fromHex(IdFrameHex);
    frame[9] = 'V';

    EXPECT_TRUE(Scan(frame).isEmpty());
    ASSERT_EQ(m_Log.m_Entries.size(), 1);
    EXPECT_EQ(m_Log.m_Entries[0].Type, ltError);
    EXPECT_EQ(m_Log.m_Entries[0].Sender, QStringLiteral("CheckIncomingData (Connector)"));
    EXPECT_EQ(m_Log.m_Entries[0].Text,
        QStringLiteral("CRC error! 5E28 <> 918D | 55 AA 01 04 06 00 49 44 3A 56 00 00 00 00 "
                       "00 00 00 00 00 00 00 00 28 5E "));

    // The scanner is not thrown off: the next good frame comes through.
    const QList<TFrame> frames = Scan(QByteArray::fromHex(IdFrameHex));
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].Data, QByteArrayLiteral("ID:U"));
}

TEST_F(TFrameScannerTest, LengthZeroDeliversNothingAndLengthOverSixteenIsIgnored)
{
    QByteArray empty = QByteArray::fromHex("55 aa 07 00 0a 00") + QByteArray(TFrame::DataSize, '\0');
    empty += QByteArray::fromHex("5c 64");
    const QList<TFrame> frames = Scan(empty);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].Channel, 10);
    EXPECT_TRUE(frames[0].Data.isEmpty());

    // Length 17 with a matching CRC: not a frame, and not worth a log entry either.
    QByteArray tooLong = QByteArray::fromHex("55 aa 07 11 0a 00") + QByteArray(TFrame::DataSize, 'z');
    const quint16 crc = CRC16Of(tooLong);
    tooLong += char(crc & 0xFF);
    tooLong += char(crc >> 8);
    EXPECT_TRUE(Scan(tooLong).isEmpty());
    EXPECT_TRUE(m_Log.m_Entries.isEmpty());
}

TEST_F(TFrameScannerTest, RandomMessagesSurviveTheRoundTrip)
{
    const quint32 seed = 20240611;
    QRandomGenerator random(seed);
    TFrameSequence sequence;
    QByteArray stream;
    QList<TFrame> expected;

    for (int m = 0; m < 300; ++m) {
        const auto channel = quint16(random.bounded(0x10000));
        // Bytes drawn mostly from the frame's own start and length values, to provoke false starts.
        QByteArray message(random.bounded(80), '\0');
        const char alphabet[] = { '\x55', '\xAA', '\x00', '\x05', '\x10', '\x11', 'A' };
        for (char &byte : message)
            byte = random.bounded(2) ? alphabet[random.bounded(int(sizeof alphabet))]
                                     : char(random.bounded(256));

        stream += BuildFrames(channel, message, sequence);
        for (qsizetype i = 0; i < message.size(); i += TFrame::DataSize)
            expected.append({ channel, message.mid(i, TFrame::DataSize) });
    }

    // Fed in pieces of random size, as reports arrive.
    QList<TFrame> frames;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype piece = qMin<qsizetype>(random.bounded(1, 61), stream.size() - at);
        frames += Scan(stream.mid(at, piece));
        at += piece;
    }

    ASSERT_EQ(frames.size(), expected.size()) << "seed " << seed;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].Channel, expected[i].Channel) << "frame " << i;
        ASSERT_EQ(frames[i].Data, expected[i].Data) << "frame " << i;
    }
}

} // namespace
