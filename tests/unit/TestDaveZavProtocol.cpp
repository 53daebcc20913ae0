// The cloud relay's wire format: the checksum, framing, the frame reader over a stream cut
// anywhere and spoiled in the ways a link spoils it, the relay's answers as the login reads
// them, the login proof, and the proof text setting.
#include "DaveZav/DaveZavProtocol.h"
#include "DaveZav/DaveZavSettings.h"

#include <gtest/gtest.h>

using namespace DaveZavProtocol;

namespace {

// The delimiters come from the protocol header, so the test streams use the same bytes that Frame
// emits.
const char c_Start = FrameStart;
const char c_End = FrameEnd;

QByteArray B(const char *_Text)
{
    return QByteArray(_Text);
}

TEST(DaveZavProtocol, ChecksumAndFraming)
{
    // The CRC-8 check value, and frames worked out by hand.
    EXPECT_EQ(Crc8(B("123456789")), 0xBC);
    EXPECT_EQ(Crc8(QByteArray()), 0x00);
    // A frame is the start byte, the body, the body's checksum as two upper-case hex digits, then
    // the end byte. Ping's body SRPING=90 gets DC.
    EXPECT_EQ(Frame(Ping()), c_Start + B("SRPING=90DC") + c_End);
    EXPECT_EQ(Frame(CommandAcknowledgement()), c_Start + B("CMOKB2") + c_End);
    // A body that would break the framing, or one too long, is not framed.
    EXPECT_TRUE(Frame(B("CMa") + c_End + B("b")).isEmpty());
    EXPECT_TRUE(Frame(B("CMa") + c_Start).isEmpty());
    EXPECT_TRUE(Frame(QByteArray(BodyLimit + 1, 'a')).isEmpty());
    EXPECT_FALSE(Frame(QByteArray(BodyLimit, 'a')).isEmpty());
}

TEST(DaveZavProtocol, TheReaderJoinsFramesCutAnywhere)
{
    const QList<QByteArray> bodies { B("SRSID=1A2B3C4D"), B("CMPROP => ID:UID=42\r\nOK\r\n"),
        QString::fromUtf8("CMŐrház\r\nOK\r\n").toUtf8(), B("STALARM") };
    QByteArray stream;
    for (const QByteArray &body : bodies)
        stream += Frame(body);
    // Every cut of the stream into two reads, and the stream a byte at a time.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        TFrameReader reader;
        QStringList dropped;
        QList<QByteArray> found = reader.Feed(stream.left(cut), dropped);
        found += reader.Feed(stream.mid(cut), dropped);
        EXPECT_EQ(found, bodies);
        EXPECT_TRUE(dropped.isEmpty()) << dropped.join(u'|').toStdString();
    }
    TFrameReader reader;
    QStringList dropped;
    QList<QByteArray> found;
    for (const char byte : stream)
        found += reader.Feed(QByteArray(1, byte), dropped);
    EXPECT_EQ(found, bodies);
}

TEST(DaveZavProtocol, TheReaderDropsWhatIsSpoiledAndKeepsWhatFollows)
{
    const QByteArray good = Frame(B("CMgood"));
    QByteArray badSum = Frame(B("CMdamaged"));
    // Overwrites the first body byte after "CM", so the stored checksum no longer matches the
    // body.
    badSum[3] = 'X';
    const struct
    {
        const char *Name;
        QByteArray Stream;
        const char *Reason;
    } cases[] = {
        { "wrong checksum", badSum, "wrong checksum" },
        { "lower-case checksum", c_Start + B("SRPING=90dc") + c_End, "wrong checksum" },
        { "no checksum", c_Start + B("C") + c_End, "wrong checksum" },
        { "empty frame", c_Start + QByteArray() + c_End, "wrong checksum" },
        { "bytes between frames", B("noise"), "5 bytes outside a frame" },
        { "a frame cut short by the next", c_Start + B("CMhalf"), "without its end" },
        { "an end without a start", B("CMx00") + c_End, "outside a frame" },
        { "a frame too long", c_Start + QByteArray(BodyLimit + 10, 'a') + B("00") + c_End, "longer than" },
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        TFrameReader reader;
        QStringList dropped;
        // Each spoiled stream is followed by a good frame. Exactly one drop reason must be
        // reported, and the good frame must still come through.
        EXPECT_EQ(reader.Feed(test.Stream + good, dropped), QList<QByteArray> { B("CMgood") });
        ASSERT_EQ(dropped.size(), 1) << dropped.join(u'|').toStdString();
        EXPECT_TRUE(dropped.front().contains(QLatin1String(test.Reason))) << dropped.front().toStdString();
    }
    // A reset forgets a frame left open.
    TFrameReader reader;
    QStringList dropped;
    reader.Feed(c_Start + B("CMhal"), dropped);
    // Reset discards the half-read frame, so the rest of it, arriving later, yields nothing.
    reader.Reset();
    EXPECT_TRUE(reader.Feed(B("f00") + c_End, dropped).isEmpty());
}

TEST(DaveZavProtocol, TheRelaysAnswersAsTheLoginReadsThem)
{
    EXPECT_EQ(Login(NoSession, B("1.2.3.4")), B("SRID=CLIENT,00000000,Kestrel4,V1.2.3.4"));
    EXPECT_EQ(SessionOf(B("SRSID=1A2B3C4D,SID")), B("1A2B3C4D"));
    EXPECT_EQ(SessionOf(B("SRSID=1A2B3C4D")), B("1A2B3C4D"));
    // A session ID must be exactly eight characters, optionally followed by a comma and more text.
    // Four characters, or a comma inside the eight, are refused, as is a reply of another kind.
    EXPECT_FALSE(SessionOf(B("SRSID=1A2B")));
    EXPECT_FALSE(SessionOf(B("SRSID=1A2B,C4D")));
    EXPECT_FALSE(SessionOf(B("SRSTATUS=0")));

    QByteArray seed1;
    QByteArray seed2;
    // Both seeds must be eight characters; a short second seed fails the whole reply.
    EXPECT_TRUE(SeedsOf(B("SRDEVSEED=ABCDEFGH,12345678"), seed1, seed2));
    EXPECT_EQ(seed1, B("ABCDEFGH"));
    EXPECT_EQ(seed2, B("12345678"));
    EXPECT_FALSE(SeedsOf(B("SRDEVSEED=ABCDEFGH,1234"), seed1, seed2));
    EXPECT_FALSE(SeedsOf(B("SRSTATUS=4"), seed1, seed2));

    // Only a status of exactly 0, optionally followed by a comma, is success, while "01" or an
    // empty status is a failure. Replies that report no status, such as PING or SID, are neither
    // success nor failure.
    const struct
    {
        const char *Reply;
        bool Success;
        bool Failure;
    } statuses[] = {
        { "SRSTATUS=0", true, false },
        { "SRSTATUS=0,CM", true, false },
        { "SRSTATUS=01", false, true },
        { "SRSTATUS=4", false, true },
        { "SRSTATUS=", false, true },
        { "SROPENECHO=FAILED", false, true },
        { "SRPING=90", false, false },
        { "SRSID=00000000", false, false },
    };
    for (const auto &test : statuses) {
        SCOPED_TRACE(test.Reply);
        EXPECT_EQ(IsSuccess(B(test.Reply)), test.Success);
        EXPECT_EQ(IsFailureReport(B(test.Reply)), test.Failure);
    }
    // The kind is read from the prefix: SR is control, CM is command, ST is status, and a lone S
    // is unknown.
    EXPECT_EQ(Kind(B("SRPING=90")), mkControl);
    EXPECT_EQ(Kind(B("CM")), mkCommand);
    EXPECT_EQ(Kind(B("STx")), mkStatus);
    EXPECT_EQ(Kind(B("S")), mkUnknown);
}

TEST(DaveZavProtocol, TheLoginProofAndItsSharedText)
{
    // Digests worked out apart from the program.
    EXPECT_EQ(ProofAnswer(B("abc"), B("12345678"), B("ABCDEFGH")), B("561030D2B4658E968D1A4BD9E6C1A848"));

    // The settings are static, so resetting before and after keeps a changed proof text from
    // leaking into other tests.
    TDaveZavSettings::ResetToDefaults();
    const QByteArray builtIn = TDaveZavSettings::ProofText();
    EXPECT_EQ(builtIn.size(), TDaveZavSettings::ProofTextSize);
    // Each refused text, whether it has the wrong length, a ':' or a blank, or is empty, leaves
    // the stored text as it was.
    for (const char *bad : { "ab", "abcd", "a:b", "a b", "" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(TDaveZavSettings::SetProofText(B(bad)));
        EXPECT_EQ(TDaveZavSettings::ProofText(), builtIn);
    }
    EXPECT_TRUE(TDaveZavSettings::SetProofText(B("x#9")));
    EXPECT_EQ(TDaveZavSettings::ProofText(), B("x#9"));
    TDaveZavSettings::ResetToDefaults();
    EXPECT_EQ(TDaveZavSettings::ProofText(), builtIn);
}

} // namespace
