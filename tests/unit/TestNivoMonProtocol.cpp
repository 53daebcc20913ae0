// The monitoring receiver's packet format: the checksum, the tag and its check, the field
// split, the packet cut over a stream, the counter and the REM pieces.
#include "Common/Base64.h"
#include "NivoMon/NivoMonProtocol.h"
#include "NivoMon/NivoMonSettings.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace NivoMonProtocol;

namespace {

const QByteArray c_Session = QByteArrayLiteral("1A2B3C4D");

TEST(NivoMonProtocol, TheChecksumIsCrc16ArcOverNamesAndValues)
{
    // The algorithm's published check value.
    EXPECT_EQ(Crc16(QByteArrayLiteral("123456789"), 0), 0xBB3D);
    // Names and values count, the separators do not; no fields give the initial value.
    const quint16 initial = TNivoMonSettings::CrcInitial();
    EXPECT_EQ(Checksum({}), initial);
    EXPECT_EQ(Checksum({ { "AB", "12" }, { "C", "3" } }), Crc16(QByteArrayLiteral("AB12C3"), initial));
}

TEST(NivoMonProtocol, ASealedPacketChecksAndCarriesItsSession)
{
    const QByteArray sealed = Seal(QByteArrayLiteral("STATUS=OK#"), 7, c_Session);
    ASSERT_TRUE(sealed.startsWith("STATUS=OK#CRC="));
    ASSERT_TRUE(sealed.endsWith("##"));
    QString why;
    const std::optional<TPacket> packet = Parse(sealed.chopped(2), why);
    ASSERT_TRUE(packet) << why.toStdString();
    EXPECT_EQ(packet->Value("STATUS"), "OK");
    EXPECT_EQ(packet->Tag.size(), TagDigits);
    EXPECT_EQ(packet->Tag, packet->Tag.toUpper());
    QByteArray session;
    ASSERT_TRUE(CheckTag(*packet, session));
    EXPECT_EQ(session, c_Session);
    // The random byte makes two tags of the same packet differ.
    QSet<QByteArray> tags;
    for (int i = 0; i < 8; ++i)
        tags.insert(Seal(QByteArrayLiteral("STATUS=OK#"), 7, c_Session));
    EXPECT_GT(tags.size(), 1);
}

// A packet sealed outside the program with the built-in values (as the receiver holds them):
// the checksum, the block's layout, the key and the cipher agree with it.
TEST(NivoMonProtocol, APacketOfTheReceiverWithTheBuiltInValuesChecks)
{
    QString why;
    const std::optional<TPacket> packet = Parse("STATUS=OK#CRC=BA4B86F97243C87DF0A5DA1239DE1376", why);
    ASSERT_TRUE(packet) << why.toStdString();
    QByteArray session;
    ASSERT_TRUE(CheckTag(*packet, session));
    EXPECT_EQ(session, c_Session);
}

TEST(NivoMonProtocol, AChangedPacketFailsItsCheckOrItsParse)
{
    const QByteArray good = Seal(QByteArrayLiteral("REM=UFJPUA==#"), 1, c_Session).chopped(2);
    const qsizetype tag = good.indexOf("CRC=") + 4;
    const QByteArray lowerTag = good.left(tag) + good.mid(tag).toLower();
    QByteArray flipped = good;
    flipped[tag] = flipped.at(tag) == 'A' ? 'B' : 'A';
    const struct
    {
        const char *Name;
        QByteArray Text;
        bool Parses;
    } cases[] = {
        { "value changed", QByteArray(good).replace("UFJPUA==", "UFJPUB=="), true },
        { "name changed", QByteArray(good).replace("REM=", "rEM="), true },
        { "tag digit changed", flipped, true },
        { "tag in lower case", lowerTag, true },
        { "tag under another checksum", QByteArrayLiteral("REM=x#") + good.mid(good.indexOf("CRC=")), true },
        { "no tag", QByteArrayLiteral("REM=UFJPUA=="), false },
        { "short tag", good.chopped(1), false },
        { "tag not last", good + QByteArrayLiteral("#X=1"), false },
        { "tag alone", good.mid(good.indexOf("CRC=")), false },
        { "field without name", QByteArrayLiteral("=1#") + good, false },
        { "field without value sign", QByteArrayLiteral("X#") + good, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QString why;
        const std::optional<TPacket> packet = Parse(c.Text, why);
        ASSERT_EQ(packet.has_value(), c.Parses) << why.toStdString();
        if (packet) {
            QByteArray session;
            EXPECT_FALSE(CheckTag(*packet, session));
        }
    }
    // A tag checked under other built-in values fails too.
    TNivoMonSettings::SetCrcInitial(quint16(TNivoMonSettings::CrcInitial() + 1));
    QString why;
    QByteArray session;
    EXPECT_FALSE(CheckTag(*Parse(good, why), session));
    TNivoMonSettings::ResetToDefaults();
    EXPECT_TRUE(CheckTag(*Parse(good, why), session));
}

TEST(NivoMonProtocol, HexTextTakesUpperCaseDigitsOnly)
{
    EXPECT_EQ(HexBytes("00FFA1"), QByteArray::fromHex("00ffa1"));
    EXPECT_FALSE(HexBytes("00ffa1"));
    EXPECT_FALSE(HexBytes("0G"));
    EXPECT_FALSE(HexBytes("ABC"));
}

TEST(NivoMonProtocol, TheStreamIsCutAtEachPacketEndAndOverlongTextIsDropped)
{
    const QByteArray first = Seal("STATUS=OK#", 1, c_Session);
    const QByteArray second = Seal("REMDEVICEPRESENT=1#", 2, c_Session);
    TPacketCutter cutter;
    QByteArray packet;
    // Split inside a packet and inside its end mark, then two in one chunk.
    EXPECT_TRUE(cutter.Feed(first.left(10)));
    EXPECT_FALSE(cutter.Next(packet));
    EXPECT_TRUE(cutter.Feed(first.mid(10, first.size() - 11)));
    EXPECT_FALSE(cutter.Next(packet));
    EXPECT_TRUE(cutter.Feed(first.right(1) + second + first));
    QList<QByteArray> found;
    while (cutter.Next(packet))
        found << packet;
    EXPECT_EQ(found, (QList<QByteArray> { first.chopped(2), second.chopped(2), first.chopped(2) }));

    // Text without an end beyond the bound goes; whole packets before it stay, and the cut
    // takes up again with the next packet.
    EXPECT_FALSE(cutter.Feed(second + QByteArray(PacketLimit + 1, 'x')));
    ASSERT_TRUE(cutter.Next(packet));
    EXPECT_EQ(packet, second.chopped(2));
    EXPECT_FALSE(cutter.Next(packet));
    EXPECT_EQ(cutter.Pending(), 0);
    EXPECT_TRUE(cutter.Feed(first));
    ASSERT_TRUE(cutter.Next(packet));
    EXPECT_EQ(packet, first.chopped(2));
}

TEST(NivoMonProtocol, WritesArePiecesOf240BytesAndTheCounterSkipsZero)
{
    QByteArray text;
    for (int i = 0; i < 500; ++i)
        text.append(char('a' + i % 26));
    const QList<QByteArray> fields = RemFields(text);
    ASSERT_EQ(fields.size(), 3);
    QByteArray joined;
    QList<qsizetype> sizes;
    for (const QByteArray &field : fields) {
        ASSERT_TRUE(field.startsWith("REM=") && field.endsWith('#'));
        const QByteArray piece = TBase64Encoder::DecodeBytes(field.mid(4).chopped(1));
        sizes << piece.size();
        joined += piece;
    }
    EXPECT_EQ(sizes, (QList<qsizetype> { 240, 240, 20 }));
    EXPECT_EQ(joined, text);

    TPackageCounter counter;
    EXPECT_EQ(counter.Next(), 1);
    for (int i = 2; i < 65535; ++i)
        counter.Next();
    EXPECT_EQ(counter.Next(), 65535);
    EXPECT_EQ(counter.Next(), 1);
    counter.Reset();
    EXPECT_EQ(counter.Next(), 1);
}

TEST(NivoMonProtocol, BuiltInValuesOfTheWrongSizeAreRefused)
{
    EXPECT_FALSE(TNivoMonSettings::SetTagConstant(QByteArray(6, 'x')));
    EXPECT_FALSE(TNivoMonSettings::SetTagKey(QByteArray(15, 'x')));
    const QByteArray before = Seal("LFQ=60#", 1, c_Session).chopped(2);
    ASSERT_TRUE(TNivoMonSettings::SetTagKey(QByteArray(14, 'k')));
    QString why;
    QByteArray session;
    EXPECT_FALSE(CheckTag(*Parse(before, why), session));
    EXPECT_TRUE(CheckTag(*Parse(Seal("LFQ=60#", 1, c_Session).chopped(2), why), session));
    TNivoMonSettings::ResetToDefaults();
}

} // namespace
